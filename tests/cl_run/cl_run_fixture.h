// Shared helpers of the CL run tests: a scratch folder and a run record made current.
#pragma once
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cl/run/clvars.h"
#include "common/ads.h"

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

    static void Remove(const std::string& dir) {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string name = fd.cFileName;
                if (name == "." || name == "..") continue;
                std::string full = dir + "\\" + name;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(full);
                else
                    DeleteFileA(full.c_str());
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryA(dir.c_str());
    }

  private:
    std::string dir_;
};

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(h);
}

inline std::string ReadFileBytes(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string("<missing>");
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        out.append(buf, got);
    CloseHandle(h);
    return out;
}

inline bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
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
    }
    ~CurrentRun() {
        if (run_->hLog != INVALID_HANDLE_VALUE) CloseHandle(run_->hLog);
        for (HANDLE h : run_->hInternal)
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        lpads->lpclvars = saved_;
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
