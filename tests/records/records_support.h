// Helpers of the session-store tests: a fresh questionnaire store loaded from master-file text.
#pragma once
#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/ads.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/project.h"
#include "records/session.h"
#include "support/box_host.h"
#include "support/scratch.h"

// Resets ADS and the store as a fresh program has them (kind 31).
inline void FreshStore() {
    if (hMasterFile != INVALID_HANDLE_VALUE) CloseHandle(hMasterFile);
    hMasterFile = INVALID_HANDLE_VALUE;
    bProjectChanged = 0;
    FreeProjectMemory(nullptr);
    memset(lpads, 0, sizeof *lpads);
    strcpy(lpads->szShortVersion, "25.1");
    strcpy(lpads->szVersion, "25.1h");
    strcpy(lpads->szLogin, "tester");
    strcpy(lpads->szComputer, "BENCH");
    memset(&projset, 0, sizeof projset);
    szProjectPath[0] = szProjectName[0] = 0;
    SetGlobalDefaults(lpads);
}

// Writes the text as a master file in the folder and loads it; true when the load worked without boxes.
inline bool LoadMasterText(const ScratchDir& dir, const std::string& name, const std::string& text) {
    FreshStore();
    std::string path = dir.Path(name);
    WriteBytes(path, text);
    lstrcpynA(szProjectPath, path.c_str(), sizeof szProjectPath);
    lstrcpynA(szProjectName, name.c_str(), sizeof szProjectName);
    lstrcpynA(lpads->szStartDir, dir.Dir().c_str(), sizeof lpads->szStartDir);
    BoxHost host;
    return MasterFileLoad(nullptr, 0) == 0 && host.Count() == 0;
}

inline std::string RecordsFixture(const char* name) {
    std::ifstream in(std::string(ZARPO_SOURCE_DIR) + "/tests/records/fixtures/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // Master files keep CR LF line ends.
    std::string text, raw = s.str();
    for (char c : raw) {
        if (c == '\n' && (text.empty() || text.back() != '\r')) text += '\r';
        text += c;
    }
    return text;
}
