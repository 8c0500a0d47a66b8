#include "import_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ads.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/project.h"
#include "questionnaire/reference_check.h"
#include "support/box_host.h"

std::string Fixture(const char* name) {
    return GetFile(std::string(ZARPO_SOURCE_DIR) + "/tests/questionnaire_import/fixtures/" + name);
}

std::string FolderList(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            if (n == "." || n == "..") continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) n += "\\";
            names.push_back(n);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (auto& n : names)
        out += (out.empty() ? "" : ",") + n;
    return out;
}

LoadResult LoadAndCheck(const std::string& masterPath) {
    LoadResult r;
    if (hMasterFile != INVALID_HANDLE_VALUE) CloseHandle(hMasterFile);
    hMasterFile = INVALID_HANDLE_VALUE;
    bProjectChanged = 0;
    FreeProjectMemory(nullptr);
    memset(lpads, 0, sizeof *lpads);
    strcpy(lpads->szShortVersion, "25.1");
    strcpy(lpads->szVersion, "25.1h");
    memset(&projset, 0, sizeof projset);
    SetGlobalDefaults(lpads);
    lstrcpynA(szProjectPath, masterPath.c_str(), sizeof szProjectPath);
    size_t slash = masterPath.find_last_of('\\');
    lstrcpynA(szProjectName, masterPath.substr(slash + 1).c_str(), sizeof szProjectName);
    lstrcpynA(lpads->szStartDir, masterPath.substr(0, slash).c_str(), sizeof lpads->szStartDir);
    {
        BoxHost quiet({"OK", "OK", "OK"});
        r.load = MasterFileLoad(nullptr, 0);
        if (r.load == 0) r.check = ScanEntryReferences(nullptr, 0);
        for (size_t i = 0; i < quiet.Count(); i++)
            r.boxes += quiet.Text(i) + "|";
    }
    r.entries = nEntries;
    for (int i = 0; i < nEntries; i++) {
        EDS eds{};
        if (EntryGetByNumber(i, &eds) < 0) continue;
        r.summary += std::string(eds.szName) + " " + std::to_string(eds.nKind) + "/" +
                     std::to_string(eds.nResponses) + "\n";
    }
    FreeProjectMemory(nullptr);
    if (hMasterFile != INVALID_HANDLE_VALUE) CloseHandle(hMasterFile);
    hMasterFile = INVALID_HANDLE_VALUE;
    szProjectPath[0] = 0;
    return r;
}
