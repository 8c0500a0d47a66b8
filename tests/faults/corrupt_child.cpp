// Reads one project file of a class as the program does and says what the operator was told:
//   corrupt_child CLASS FOLDER
// CLASS: zif, zdf, data, zsn, ci3, sss, xml, quantum. Prints "accepted" or "refused", the number of
// boxes and the first box's text (line ends as " | ").
#include <cstdio>
#include <cstring>
#include <string>

#include "../records/fixtures/recio/session_fixture.h"
#include "common/messages.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/import/import_ci3.h"
#include "questionnaire/import/import_quantum.h"
#include "questionnaire/import/import_sss.h"
#include "questionnaire/project.h"
#include "questionnaire/reference_check.h"
#include "records/data_files.h"
#include "records/project_files.h"
#include "records/serial_scan.h"
#include "records/side_files.h"
#include "records/vovev_file.h"

namespace {

int g_boxes = 0;
std::string g_first;

bool Zif(const std::string& dir) {
    VovevDef def = {};
    snprintf(def.szVovevPath, sizeof def.szVovevPath, "%s\\Demo.zif", dir.c_str());
    snprintf(def.szQuestionnaire, sizeof def.szQuestionnaire, "%s", def.szVovevPath);
    return ReadVovevFile(nullptr, &def) == 0 && ProjectFilesDistinct(nullptr, &def) == 0;
}

// As the data window loads the questionnaire: the master file, its check, and at least one entry.
bool Zdf(const std::string& dir) {
    std::string path = dir + "\\Study.zdf";
    lstrcpynA(szProjectPath, path.c_str(), sizeof szProjectPath);
    strcpy(szProjectName, "Study.zdf");
    lstrcpynA(lpads->szStartDir, dir.c_str(), sizeof lpads->szStartDir);
    strcpy(lpads->szShortVersion, "25.1");
    if (!MasterFileExists()) {
        MessageShowText(nullptr, 135, szProjectPath, MB_OK);
        return false;
    }
    if (MasterFileLoad(nullptr, 0) != 0 || ScanEntryReferences(nullptr, 0) > 1) return false;
    if (nEntries == 0) {
        MessageShow(nullptr, 413, MB_OK);
        return false;
    }
    return true;
}

bool Data(const std::string& dir) {
    recio::Session s(true, false);
    DDS* dds = s.dds;
    snprintf(dds->szDataFile, sizeof dds->szDataFile, "%s\\Main.asc", dir.c_str());
    lstrcpynA(lpads->szStartDir, dir.c_str(), sizeof lpads->szStartDir);
    VerbatimFileName(dds);
    HistoryFileName(nullptr, dds);
    if (DataOpen(nullptr, dds) != 0) return false;
    dds->DataRead = (char*)malloc(DATA_READ_SIZE);
    bool ok = SerialScanMain(nullptr, dds, 1) == 0;
    if (ok) ReportScanFaults(nullptr, dds);
    DataClose(nullptr, dds, 0);
    return ok;
}

bool Zsn(const std::string& dir) {
    VovevDef def = {};
    def.hSerialFile = INVALID_HANDLE_VALUE;
    def.nSerialMethod = SERIAL_ISSUE;
    snprintf(def.szSerialFile, sizeof def.szSerialFile, "%s\\Demo.zsn", dir.c_str());
    if (SerialFileOpen(nullptr, &def, 0, 1) != 0) return false;
    bool ok = SerialFileLock(nullptr, &def) == 0 && SerialFileRead(nullptr, &def) >= 0;
    SerialFileUnlock(nullptr, &def);
    SerialFileClose(nullptr, &def, 0);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    SetHostCallbacks(nullptr, [](const char* text, UINT type) -> const char* {
        if (g_boxes++ == 0) {
            g_first = text;
            for (char& c : g_first)
                if (c == '\n' || c == '\r') c = '|';
        }
        UINT buttons = type & 0xF;
        if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) return "N";
        return buttons == MB_RETRYCANCEL || buttons == MB_OKCANCEL ? "C" : "O";
    });
    strcpy(lpads->szLogin, "corrupt");
    std::string kind = argv[1], dir = argv[2];
    std::string master = dir + "\\proj.zdf";
    bool accepted = false;
    if (kind == "zif")
        accepted = Zif(dir);
    else if (kind == "zdf")
        accepted = Zdf(dir);
    else if (kind == "data")
        accepted = Data(dir);
    else if (kind == "zsn")
        accepted = Zsn(dir);
    else if (kind == "ci3")
        accepted = ImportCi3File(nullptr, master.c_str(), (dir + "\\set.alp").c_str()) == 0;
    else if (kind == "sss")
        accepted = ImportSSSFile(nullptr, master.c_str(), (dir + "\\survey.sss").c_str()) == 0;
    else if (kind == "xml")
        accepted = ImportSSSFile(nullptr, master.c_str(), (dir + "\\survey.xml").c_str()) == 0;
    else if (kind == "quantum")
        accepted = ImportQuantumFile(nullptr, master.c_str(), (dir + "\\spec.q").c_str(), 1) == 0;
    else
        return 2;
    printf("%s %d %s\n", accepted ? "accepted" : "refused", g_boxes, g_first.c_str());
    fflush(stdout);
    return 0;
}
