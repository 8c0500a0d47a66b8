// Start-up of the data window: the input definition and its files, the questionnaire, the session
// set-up, station and user, the data files, the controls and the start picture.
#include "datawindow/startup.h"
#include "questionnaire/project_choice.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/ads.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/bitmaps.h"
#include "routing/entry_order.h"
#include "datawindow/layout.h"
#include "datawindow/modes.h"
#include "datawindow/station_box.h"
#include "datawindow/window_state.h"
#include "datawindow_core_ids.h"
#include "questionnaire/project.h"
#include "questionnaire/reference_check.h"
#include "records/data_files.h"
#include "records/project_files.h"
#include "datawindow/record_reset.h"
#include "records/record_clear.h"
#include "records/serial_index.h"
#include "records/serial_scan.h"
#include "records/setup.h"
#include "records/side_files.h"
#include "records/system_entries.h"
#include "records/usage_log.h"
#include "telephone/user_box.h"
#include "records/vovev_file.h"
#include "common/program.h"
#include "datawindow/splash.h"
#include "shell_ids.h"
#include "telephone/station_recovery.h"
#include "telephone/call_state.h"
#include "telephone/dialers/dialler_view.h"
#include "telephone/dialers.h"

namespace {

void SetField(DataWindowState* w, int field, const std::string& text) {
    if (w->hwndStatus[field] != nullptr) SetWindowTextA(w->hwndStatus[field], text.c_str());
}

std::string Numbered(int id, long long n) {
    char buf[80];
    snprintf(buf, sizeof buf, DataWindowText(id).c_str(), n);
    return buf;
}

// The station, user number and user name fields of the bottom status row.
void ShowOperator(DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    SetField(w, STATUS_STATION,
             dds->bHasStation ? Numbered(IDS_DW_STATION, lpads->nStation) : lpads->szComputer);
    if (dds->bHasUsers) {
        SetField(w, STATUS_USERNO, Numbered(IDS_DW_USER, lpads->nUser));
        SetField(w, STATUS_USERNAME, lpads->szUserName);
    } else if (lpads->nUserLookup > 0) {
        SetField(w, STATUS_USERNO, Numbered(IDS_DW_USER, lpads->nUserLookup));
        SetField(w, STATUS_USERNAME, lpads->szLogin);
    }
}

// The full-screen start picture; IDME_STARTUP2 follows when it closes or cannot be loaded.
void ShowStartPicture(HWND hwnd, DDS* dds) {
    PictureRecord& pic = DataWindowOf(dds)->startPicture;
    char path[300];
    snprintf(path, sizeof path, "%s\\VovevS.bmp", lpads->szProgramDir);
    pic = PictureRecord{};
    pic.hwndOwner = hwnd;
    pic.hdc = GetDC(nullptr);
    HBITMAP bmp = nullptr;
    int width = 0, height = 0;
    if (LoadBitmapFile(path, pic.hdc, &bmp, &width, &height) != 0) {
        ReleaseDC(nullptr, pic.hdc);
        pic.hdc = nullptr;
        PostMessageA(hwnd, WM_COMMAND, IDME_STARTUP2, 0);
        return;
    }
    pic.hbmp = bmp;
    pic.nWidth = width;
    pic.nHeight = height;
    HWND full = CreateFullScreenWindow(hwnd, &pic);
    if (full == nullptr) {
        DeleteObject(pic.hbmp);
        ReleaseDC(nullptr, pic.hdc);
        pic = PictureRecord{};
        PostMessageA(hwnd, WM_COMMAND, IDME_STARTUP2, 0);
    }
}

// The dialler status goes beside the mode in the mode and call-state field, coloured by the dialling
// state; the dialler's notes go to the message field (the data file field of the middle row).
void DiallerStatusShow(DDS* dds, const char* text) {
    if (dds == nullptr || dds->hwnd == nullptr) return;
    CallFlowOf(dds)->nCallState = dds->nDiallerState >= 1 && dds->nDiallerState <= 3 ? dds->nDiallerState : 0;
    HWND field = DataWindowOf(dds)->hwndStatus[STATUS_MODE];
    if (field == nullptr) return;
    std::string line = ModeText(dds->nMode);
    if (text != nullptr && text[0] != 0) line += std::string("  ") + text;
    SetWindowTextA(field, line.c_str());
    InvalidateRect(field, nullptr, TRUE);
    UpdateWindow(field);
}

void DiallerMessageShow(DDS* dds, const char* text) {
    if (dds == nullptr || dds->hwnd == nullptr) return;
    HWND field = DataWindowOf(dds)->hwndStatus[STATUS_DATAFILE];
    if (field == nullptr) return;
    SetWindowTextA(field, text);
    InvalidateRect(field, nullptr, TRUE);
    UpdateWindow(field);
}

// The dialler of the project, when one is in use: 0, or -1 to end the start-up.
int StartDialler(HWND hwnd, DDS* dds) {
    CallFlowOf(dds)->view = {DiallerStatusShow, DiallerMessageShow};
    if (!CallFlowOf(dds)->bDiallerInUse) return 0;
    if (projset.nDiallerKind == 2) {
        int rc = TrellanReadExtension(hwnd, dds);
        if (rc == -2) {
            ShowMessageBox(hwnd, DataWindowText(IDS_DW_NOTRELLAN).c_str(),
                           DataWindowText(IDS_DW_NOTRELLAN_TITLE).c_str(), MB_OK | MB_ICONINFORMATION);
            CallFlowOf(dds)->bDiallerInUse = 0;
            projset.nDiallerKind = 0;
            return 0;
        }
        if (rc < 0) return -1;
        return TrellanStart(hwnd, dds) < 0 ? -1 : 0;
    }
    if (projset.nDiallerKind == 1) {
        if (DiallerInit(hwnd, dds) < 0) return -1;
        // A server that does not answer is only shown: the operator can still dial by hand.
        DiallerStart(hwnd, dds);
    }
    return 0;
}

// The progress box kept from the master-file load to the end of the data file's scan: the load, the
// data locations and the scan each name their operation in it instead of making a box of their own.
int startupBox = 0;

void CloseStartupBox() {
    RebuildBoxClose(startupBox);
    startupBox = 0;
}

struct StartupBoxCloser {
    ~StartupBoxCloser() { CloseStartupBox(); }
};

// Everything of IDME_STARTUP after the reading part; -1 when the window must be destroyed.
int StartupSteps(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    StartupBoxCloser closer;
    if (MainKind()) {
        if (DataWindowStartup(hwnd, dds) != 0) return -1;
        VovevLogWrite(DataWindowText(IDS_DW_VERSION).c_str(), "Starting");
        VovevLogWrite(szProjectPath, "Opening");
    } else {
        SetWindowTextA(hwnd, projset.szTitle);
        // The menus and database programs count their data as changed from the start, so that Exit
        // always offers to compact a partial file or rebuild a sample index.
        dds->bDataWritten = 1;
    }
    if (DataStructureSetup(hwnd, dds, 2) != 0) return -1;
    if (DataBuffersAlloc(hwnd, dds) != 0) return -1;
    if (dds->nStartMode < 1 || dds->nStartMode > 3) {
        if (lpads->nStation <= 0 && dds->bHasStation) {
            CloseStartupBox();
            ++nModalDepth;
            int rc = GetStationNumber(hwnd);
            --nModalDepth;
            if (rc != 0) return -1;
        }
        if (lpads->nUser <= 0 && dds->bHasUsers) {
            CloseStartupBox();
            ++nModalDepth;
            int rc = DataGetUserNumber(hwnd, dds);
            --nModalDepth;
            if (rc != 0) return -1;
        }
    }
    GetLocalTime(&w->stWorkStart);
    if (MainKind()) {
        RebuildLeftoverCheck(hwnd, dds->szDataFile);
        if (DataOpen(hwnd, dds) != 0) return -1;
        // Also with issued serials: each issued serial is checked against the index, and a damaged
        // data file is told at start-up.
        dds->szScanReport[0] = 0;
        LARGE_INTEGER size{};
        bool empty = GetFileSizeEx(dds->hDataFile, &size) && size.QuadPart == 0;
        if (!(empty && dds->vovev.nSerialMethod == SERIAL_ISSUE) && SerialScanMain(hwnd, dds, 1) < 0) {
            SerialIndexReset(hwnd, dds);
            DataClose(hwnd, dds, 0);
            return -1;
        }
        CloseStartupBox();
        ReportScanFaults(hwnd, dds);
        // A telephone station's start finds what a station that stopped mid-interview left.
        if (dds->vovev.nVovevType == VOVEV_TELEPHONE && (dds->vovev.bHasSample || dds->vovev.bHasQuotas)) {
            StationRecovery found;
            StationStartRecover(hwnd, dds, &found);
        }
    }
    SetDataWindowTitle(hwnd, dds);
    w->hMenu = LoadMenuA(GetModuleHandleA(nullptr), MainKind() ? "INPUTMENU" : "DATAMENU");
    if (GetProgramKind() == 32 && projset.szDiallerPort[0] != 0) CallFlowOf(dds)->bDiallerInUse = 1;

    CreateDataWindowFonts(hwnd, dds);
    CreateStatusControls(hwnd, dds);
    CreatePanelControls(hwnd, dds);
    w->nStartupStage = 3;
    CreateDataToolbar(hwnd, dds);
    ShowOperator(dds);
    EntryListFill(hwnd, dds);
    StatusBarLayout(hwnd, dds);
    DataWindowLayout(hwnd, dds);

    if (MainKind() && dds->vovev.nSerialMethod == SERIAL_ISSUE) {
        SetVovevMode(hwnd, dds, 0);
    } else if (MainKind() && dds->nSerialMain > 0) {
        SetVovevMode(hwnd, dds, 5);
        if (SerialListSelect(hwnd, dds, dds->nListCount) == 0) {
            ResetRecord(hwnd, dds);
            BeginRecordVovev(hwnd, dds);
        }
    } else if (MainKind()) {
        w->bNoInsertWarning = 1;
    } else {
        SetVovevMode(hwnd, dds, 0);
    }
    SetDataWindowTitle(hwnd, dds);
    ShowRecordStatus(hwnd, dds);

    if (projset.szStudyName[0] == 0 && dds->vovev.szVovevPath[0] != 0) {
        int row = dds->nSysRow[SYS_ZZZSTU];
        int width = row >= 0 && row < dds->nPdsAll ? dds->pdsAll[row].nWidth : 0;
        StudyNameFromPath(dds->vovev.szVovevPath, width, projset.szStudyName, sizeof projset.szStudyName);
    }
    if (StartDialler(hwnd, dds) != 0) return -1;
    ShowStartPicture(hwnd, dds);
    return 0;
}

} // namespace

void VovevPathFromCommand(const char* startDir, const char* name, char* out, int size) {
    char joined[600];
    bool absolute = name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
    if (absolute)
        snprintf(joined, sizeof joined, "%s", name);
    else
        snprintf(joined, sizeof joined, "%s\\%s", startDir, name);
    // The extension becomes .zif.
    char* dot = strrchr(joined, '.');
    char* sep = strrchr(joined, '\\');
    char* sep2 = strrchr(joined, '/');
    if (sep2 > sep) sep = sep2;
    if (dot != nullptr && (sep == nullptr || dot > sep)) *dot = 0;
    strcat(joined, ".zif");
    snprintf(out, size, "%s", joined);
}

void StudyNameFromPath(const char* vovevPath, int studyWidth, char* out, int size) {
    const char* name = vovevPath;
    for (const char* p = vovevPath; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    std::string s = name;
    size_t dot = s.rfind('.');
    if (dot != std::string::npos) s.resize(dot);
    size_t limit = studyWidth > 0 && studyWidth <= 100 ? (size_t)(studyWidth - 1) : 100;
    if (s.size() > limit) s.resize(limit);
    snprintf(out, size, "%s", s.c_str());
}

bool PartialDataFileName(const char* path) {
    size_t len = strlen(path);
    return len >= 11 && _strnicmp(path + len - 11, "Partial.", 8) == 0;
}

int DataWindowStartup(HWND hwnd, DDS* dds) {
    shell.hwndSplash = CreateSplashWindow(hwnd, 0);
    if (shell.hwndSplash == nullptr) return -1;
    if (szFileToOpen[0] == 0 && ChooseProjectFile(hwnd, GetProgramKind(), 0) != 0) return -1;

    VovevDef* def = &dds->vovev;
    char name[261] = "";
    VovevPathFromCommand(lpads->szStartDir, szFileToOpen, def->szVovevPath, sizeof def->szVovevPath);
    SplitPathName(def->szVovevPath, lpads->szStartDir, sizeof lpads->szStartDir, name, sizeof name, nullptr,
                  0);
    ComposePath(szProjectPath, sizeof szProjectPath, lpads->szStartDir, name, "zif");
    snprintf(szProjectName, sizeof szProjectName, "%s.zif", name);
    lpads->hwndMain = hwnd;
    lpads->hInstance = shell.hInstShell;
    strcpy(lpads->szVersion, ZARPO_VERSION);
    strcpy(lpads->szShortVersion, ZARPO_SHORT_VERSION);
    lpads->szDataDir[0] = 0;
    if (flinit(lpads) != 0) return -1;

    SetWindowTextA(hwnd, def->szVovevPath);
    snprintf(def->szQuestionnaire, sizeof def->szQuestionnaire, "%s", def->szVovevPath);
    if (ReadVovevFile(hwnd, def) != 0) return -1;
    if (ProjectFilesDistinct(hwnd, def) != 0) return -1;
    if (SerialFileOpen(hwnd, def, 0, 1) != 0) return -1;
    if (def->bHasSample && (SampleIndexOpen(hwnd, def, 0, 1) != 0 || SampleFileOpen(hwnd, def, 0, 1) != 0))
        return -1;
    if (def->bHasQuotas && QuotaFileOpen(hwnd, def, 0, 1) != 0) return -1;

    snprintf(szProjectPath, sizeof szProjectPath, "%s", def->szQuestionnaire);
    SplitPathName(szProjectPath, lpads->szStartDir, sizeof lpads->szStartDir, name, sizeof name, nullptr, 0);
    snprintf(szProjectName, sizeof szProjectName, "%s.zdf", name);
    if (!MasterFileExists()) {
        MessageShowText(hwnd, 135, szProjectPath, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    SetWindowTextA(hwnd, def->szTitle);
    snprintf(dds->szTitle, sizeof dds->szTitle, "%s", def->szTitle);
    snprintf(dds->szDataFile, sizeof dds->szDataFile, "%s", def->szDataFile);
    dds->bPartialData = lpads->cSwitch[10] == 'F' || PartialDataFileName(dds->szDataFile);
    VerbatimFileName(dds);
    HistoryFileName(hwnd, dds);

    SetGlobalDefaults(lpads);
    SetProjectChanged(hwnd, 0, 0);
    startupBox = RebuildBoxOpen(hwnd, ""); // the load names its operation
    if (MasterFileLoad(hwnd, 0) != 0) return -1;
    if (ScanEntryReferences(hwnd, 0) > 1) return -1;
    if (lpads->cSwitch[0] != 'D') {
        CloseStartupBox();
        MessageShowText(hwnd, 463, szProjectPath, MB_OK | MB_ICONEXCLAMATION);
    }
    return 0;
}

int DataWindowStartupCommand(HWND hwnd, DDS* dds) {
    DataWindowOf(dds)->nStartupStage = 2;
    if (StartupSteps(hwnd, dds) != 0) {
        DestroyWindow(hwnd);
        return -1;
    }
    return 0;
}
