// Shared helpers of the CL run tests: a scratch folder and a run record made current.
#pragma once
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cl/run/cl_messages.h"
#include "cl/run/clvars.h"
#include "questionnaire/line_io.h"
#include "common/ads.h"
#include "support/scratch.h"

// A fresh folder under the temporary folder, removed with everything in it.
class ClScratch {
  public:
    explicit ClScratch(const char* tag) {
        char base[MAX_PATH + 1];
        GetTempPathA(sizeof base, base);
        dir_ = std::string(base) + "clrun_" + tag + "_" + std::to_string(GetCurrentProcessId()) + "_" +
               std::to_string(GetTickCount());
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    ~ClScratch() { Remove(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
    const std::string& Dir() const { return dir_; }

    static void Remove(const std::string& dir) { RemoveTree(dir); }

  private:
    std::string dir_;
};

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    PutFile(path, bytes);
}
inline std::string ReadFileBytes(const std::string& path) {
    return GetFile(path);
}
inline bool FileExists(const std::string& path) {
    return FileThere(path);
}

// A zeroed run record made current in the application record for the life of the object.
class CurrentRun {
  public:
    explicit CurrentRun(int mode = 0) {
        run_ = static_cast<clvars*>(calloc(1, sizeof(clvars)));
        run_->hLog = INVALID_HANDLE_VALUE;
        for (HANDLE& h : run_->hInternal)
            h = INVALID_HANDLE_VALUE;
        run_->nOutputEncoding = 3;
        run_->cListSeparator = ',';
        run_->nBackground = mode;
        strcpy(run_->szVersion, "25.1");
        strcpy(run_->szDialect, "ZARPO CL 32");
        saved_ = lpads->lpclvars;
        lpads->lpclvars = run_;
        pfnCodedLineLog = LogErrorCL;
    }
    ~CurrentRun() {
        if (run_->hLog != INVALID_HANDLE_VALUE) CloseHandle(run_->hLog);
        for (HANDLE h : run_->hInternal)
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        lpads->lpclvars = saved_;
        pfnCodedLineLog = nullptr;
        free(run_);
    }
    clvars* operator->() { return run_; }
    clvars* get() { return run_; }

  private:
    clvars* run_;
    void* saved_;
};

// Lines of a UTF-8 log without its mark, split at CR LF.
inline std::vector<std::string> LogLines(const std::string& path) {
    std::string bytes = ReadFileBytes(path);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}
