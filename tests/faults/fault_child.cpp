// One running copy of the program for the fault-injection tests, killed at any moment by the test:
//   fault_child append DATA SERIAL_FILE COUNT LOG   issues serials and saves a record for each
//   fault_child rebuild DATA COUNT LOG              sorts and compacts the data file again and again
//   fault_child save MASTER COUNT LOG               saves the master file again and again
// Every record whose save reported success is logged ("serial" lines, flushed); a save that failed is
// logged as "FAIL" with the message the operator saw.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../records/fixtures/recio/session_fixture.h"
#include "common/messages.h"
#include "datawindow/data_file_dialogs.h"
#include "questionnaire/master_writer.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "records/data_rebuild.h"
#include "records/record_io.h"
#include "records/serial_index.h"
#include "records/serial_issue.h"
#include "records/serial_scan.h"
#include "records/side_files.h"

namespace {

std::string g_lastBox;
HANDLE g_log = INVALID_HANDLE_VALUE;

void Log(const std::string& line) {
    std::string text = line + "\n";
    DWORD put = 0;
    WriteFile(g_log, text.data(), (DWORD)text.size(), &put, nullptr);
    FlushFileBuffers(g_log);
}

// The session of a copy: the test fixture's record layout on the named data file, scanned.
bool OpenData(recio::Session& s, const char* data) {
    DDS* dds = s.dds;
    strcpy(dds->szDataFile, data);
    strcpy(lpads->szStartDir, data);
    *strrchr(lpads->szStartDir, '\\') = 0;
    VerbatimFileName(dds);
    HistoryFileName(nullptr, dds);
    if (DataOpen(nullptr, dds) != 0) return false;
    if (dds->DataRead == nullptr) dds->DataRead = (char*)malloc(DATA_READ_SIZE);
    if (SerialScanMain(nullptr, dds, 1) != 0) return false;
    if (dds->szScanReport[0]) DeleteFileA(dds->szScanReport);
    return true;
}

int Append(const char* data, const char* serialFile, int count) {
    recio::Session s(true, false);
    DDS* dds = s.dds;
    if (!OpenData(s, data)) return 3;
    dds->vovev.nSerialMethod = SERIAL_ISSUE;
    strcpy(dds->vovev.szSerialFile, serialFile);
    if (SerialFileOpen(nullptr, &dds->vovev, 0, 1) != 0) return 4;
    for (int i = 0; i < count; ++i) {
        int64_t serial = SerialIssueNext(nullptr, dds);
        if (serial < 0) {
            Log("FAIL issue " + g_lastBox);
            return 5;
        }
        s.NewKey(serial);
        s.Set(recio::ValuesFor(serial));
        if (PackRecord(nullptr, dds) != 0) return 6;
        g_lastBox.clear();
        if (WriteRecord(nullptr, dds, SERIAL_FILE_MAIN, 0) != 0) {
            Log("FAIL " + std::to_string((long long)serial) + " " + g_lastBox);
            return 7;
        }
        SerialListUpdate(nullptr, dds);
        Log(std::to_string((long long)serial));
    }
    DataClose(nullptr, dds, 1);
    SerialFileClose(nullptr, &dds->vovev, 1);
    return 0;
}

int Rebuild(const char* data, int count) {
    recio::Session s(true, false);
    for (int i = 0; i < count; ++i) {
        if (!OpenData(s, data)) return 3;
        if (RebuildDataFile(nullptr, s.dds, 0) != 0) return 4;
        Log("rebuilt");
    }
    return 0;
}

int Save(const char* master, int count) {
    std::string path = master;
    lstrcpynA(szProjectPath, path.c_str(), sizeof szProjectPath);
    size_t slash = path.find_last_of('\\');
    lstrcpynA(szProjectName, path.substr(slash + 1).c_str(), sizeof szProjectName);
    lstrcpynA(lpads->szStartDir, path.substr(0, slash).c_str(), sizeof lpads->szStartDir);
    strcpy(lpads->szShortVersion, "25.1");
    if (MasterFileLoad(nullptr, 0) != 0) return 3;
    for (int i = 0; i < count; ++i) {
        // Two versions in turn, the second much longer, so that a cut file cannot pass for either.
        snprintf(projset.szTitle, sizeof projset.szTitle, "%s", i % 2 ? std::string(200, 'B').c_str() : "A");
        if (wqnewq(nullptr, nullptr, -1) != 0) return 4;
        Log("saved");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    SetHostCallbacks(nullptr, [](const char* text, UINT type) -> const char* {
        g_lastBox = text;
        for (char& c : g_lastBox)
            if (c == '\n' || c == '\r') c = ' ';
        if (strstr(text, "Unable to lock") != nullptr) return "R";
        // A failed write is not retried: the test counts it as the operator would see it.
        return (type & 0xF) == MB_RETRYCANCEL ? "C" : "O";
    });
    strcpy(lpads->szLogin, "fault");
    std::string log = argv[argc - 1];
    const char* mode = argv[1];
    int count = atoi(argv[argc - 2]);
    g_log = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (strcmp(mode, "append") == 0 && argc == 6) return Append(argv[2], argv[3], count);
    if (strcmp(mode, "rebuild") == 0 && argc == 5) return Rebuild(argv[2], count);
    if (strcmp(mode, "save") == 0 && argc == 5) return Save(argv[2], count);
    return 2;
}
