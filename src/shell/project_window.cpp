// The project window of the menus and Corvane programs: the window procedure and its commands.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "cl/run/run_driver.h"
#include "common/ads.h"
#include "common/data_convert.h"
#include "common/messages.h"
#include "common/output_view.h"
#include "common/paths.h"
#include "common/program.h"
#include "common/settings.h"
#include "datawindow/absent_modules.h"
#include "datawindow/data_file_dialogs.h"
#include "datawindow/layout.h"
#include "datawindow/splash.h"
#include "questionnaire/data_locations.h"
#include "questionnaire/entry_list.h"
#include "questionnaire/import/import_ci3.h"
#include "questionnaire/import/import_quantum.h"
#include "questionnaire/import/import_sss.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_writer.h"
#include "questionnaire/project.h"
#include "questionnaire/project_choice.h"
#include "questionnaire/reference_check.h"
#include "questionnaire/reports.h"
#include "questionnaire/select_entries.h"
#include "shell/project.h"
#include "view/printing.h"
#include "view/view_window.h"

namespace {

int Kind() {
    return GetProgramKind();
}

bool Corvane() {
    return Kind() == 21;
}

HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

void Post(HWND hwnd, int command) {
    PostMessageA(hwnd, WM_COMMAND, command, 0);
}

void FocusList() {
    if (hwndEntryList != nullptr) SetFocus(hwndEntryList);
}

void ShowFile(HWND hwnd, const char* path) {
    ViewOutputFile(hwnd, lpads->hInstance, 0, lpads->szProgramDir, szHelpFile, iniSettings.szPrintStyleDir,
                   lpads->szStartDir, iniSettings.szUseForEdit, iniSettings.szUseForView, path, 0);
}

void ShowHelpContents(HWND hwnd) {
    typedef HWND(WINAPI * HtmlHelpFn)(HWND, LPCSTR, UINT, DWORD_PTR);
    static HMODULE lib = LoadLibraryA("hhctrl.ocx");
    if (lib == nullptr) return;
    HtmlHelpFn fn = (HtmlHelpFn)(void*)GetProcAddress(lib, "HtmlHelpA");
    if (fn != nullptr) fn(hwnd, szHelpFile, 0x0001 /* table of contents */, 0);
}

// The checks of the command table.
int W(HWND hwnd) {
    return CheckNoOpenWindows(hwnd);
}
int SmallW(HWND hwnd) {
    return CheckNoDataList(hwnd) != 0 || CheckNoDataWindow(hwnd) != 0 ? -1 : 0;
}
int SmallWPlus(HWND hwnd) {
    if (SmallW(hwnd) != 0) return -1;
    return CheckNoQuickTable(hwnd) != 0 || CheckNoTablesWindow(hwnd) != 0 ? -1 : 0;
}
int N(HWND hwnd) {
    return CheckProjectState(hwnd, 1);
}

// R1: faulty references ask before a save.
int R1(HWND hwnd) {
    if (nRefScan <= 0) return 0;
    nRefScan = ScanEntryReferences(hwnd, 0);
    if (nRefScan <= 0) return 0;
    return MessageShow(hwnd, 316, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES ? 0 : -1;
}

// R2: errors in the references end the command.
int R2(HWND hwnd) {
    if (nRefScan < 2) return 0;
    nRefScan = ScanEntryReferences(hwnd, 0);
    return nRefScan >= 2 ? -1 : 0;
}

// A file chosen to save into may exist already (the operator agreed to replace it): the hold takes it
// as the project's file, and the writer archives it when it replaces it.
void AdoptChosenFile() {
    WIN32_FILE_ATTRIBUTE_DATA fa;
    if (GetFileAttributesExA(szProjectPath, GetFileExInfoStandard, &fa)) ftAtLoad = fa.ftLastWriteTime;
}

int NameFirst(HWND hwnd) {
    if (szProjectPath[0] != 0) return 0;
    if (ChooseProjectFile(hwnd, Kind(), 2) != 0) return -1;
    if (OpenProjectFile(hwnd, 1) != 0) return -1;
    AdoptChosenFile();
    return 0;
}

int SaveFirst(HWND hwnd, const char* title) {
    if (!bProjectChanged) return 0;
    if (ShowMessageBox(hwnd, "Do you wish to save now?", title, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return -1;
    if (R1(hwnd) != 0) return -1;
    return SaveChangedProject(hwnd);
}

// Rewrites the master file from its image and reloads it.
int RewriteAndReload(HWND hwnd) {
    int rc = wqnewq(hwnd, nullptr, -1);
    if (rc == 0) MasterFileLoad(hwnd, 0);
    return rc == 0 ? 0 : -1;
}

void RefreshAll(HWND hwnd) {
    EntryListRefresh(hwnd);
    UpdateProjectStatus(hwnd);
}

void OpenOrLaunch(HWND hwnd) {
    if (!bProjectChanged && szProjectPath[0] == 0) {
        if (W(hwnd) != 0) return;
        if (OpenProjectFile(hwnd, 0) != 0) {
            szProjectPath[0] = 0;
            SetWindowTextA(hwnd, "{unknown}");
            UpdateProjectStatus(hwnd);
        }
        return;
    }
    char program[400];
    snprintf(program, sizeof program, "%s\\%s", lpads->szProgramDir, FamilyProgram(Kind()));
    StartProgram(hwnd, LaunchCommandLine(program, szFileToOpen), program);
}

void StartHarbinet(HWND hwnd) {
    const char* program = iniSettings.szUseForHarbinet;
    if (StartProgram(hwnd, HarbinetCommandLine(program, szProjectPath), program) == 0) DestroyWindow(hwnd);
}

void Import(HWND hwnd, int command) {
    if (nEntries > 0) {
        MessageShow(nullptr, 321, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (W(hwnd) != 0 || NameFirst(hwnd) != 0) return;
    switch (command) {
    case IDM_IMPORTSSS:
        ImportSSS(hwnd, szProjectPath);
        break;
    case IDM_IMPORTQUSA:
        ImportQuantum(hwnd, szProjectPath, 1);
        break;
    case IDM_IMPORTQUSB:
        ImportQuantum(hwnd, szProjectPath, 2);
        break;
    case IDM_IMPORTCSV:
        ImportCSV(hwnd, lpads->hInstance, szProjectPath);
        break;
    case IDM_IMPORTCI3:
        ImportCi3(hwnd, szProjectPath);
        break;
    }
    MasterFileLoad(hwnd, 0);
    RefreshAll(hwnd);
}

void DataEntry(HWND hwnd, int command) {
    if (N(hwnd) != 0 || Corvane() || W(hwnd) != 0) return;
    if (SaveFirst(hwnd, "ZARPO - you must save before entering data") != 0) return;
    if (R2(hwnd) != 0) return;
    ShowAdvice(hwnd, ADVICE_DATAENTRY);
    int mode = command == IDM_TESTPAPER ? 1 : command == IDM_TESTCAPI ? 2 : command == IDM_TESTTEL ? 3 : 4;
    if (mode == 4 && SetDataFilesExist(hwnd) < 0) return;
    CreateDataWindow(hwnd, mode);
}

void FlipSetting(HWND hwnd, int command) {
    ProgramSettings(1);
    int32_t* flag = command == IDM_OPDIRECTEDIT  ? &iniSettings.bUseDirectEdit
                    : command == IDM_OPDIRECTCSV ? &iniSettings.bUseDirectCSV
                                                 : &iniSettings.bUseTablesGlobal;
    *flag = !*flag;
    CheckMenuItem(GetMenu(hwnd), command, MF_BYCOMMAND | (*flag ? MF_CHECKED : MF_UNCHECKED));
    ProgramSettings(2);
}

void SaveCommand(HWND hwnd) {
    ListSelection keep{};
    GetListSelected(hwnd, &keep);
    if (R1(hwnd) == 0) {
        if (szProjectPath[0] == 0) {
            if (NameFirst(hwnd) == 0) SaveChangedProject(hwnd);
        } else if (!bProjectChanged) {
            RewriteAndReload(hwnd);
        } else {
            SaveChangedProject(hwnd);
        }
    }
    EntryListRefresh(hwnd);
    SetListSelected(hwnd, &keep);
    FreeListSelected(hwnd, &keep);
    UpdateProjectStatus(hwnd);
    FocusList();
    SetForegroundWindow(hwnd);
}

void ExitCommand(HWND hwnd) {
    if (MessageShow(hwnd, 310, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        if (MessageShow(hwnd, 309, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
            SetProjectChanged(hwnd, 0, 0);
            Post(hwnd, IDM_EXIT);
        }
        return;
    }
    if (R1(hwnd) != 0 || NameFirst(hwnd) != 0) return;
    if (SaveChangedProject(hwnd) == 0) Post(hwnd, IDM_EXIT);
}

void HarbinetCommand(HWND hwnd) {
    const char* program = iniSettings.szUseForHarbinet;
    if (program[0] == 0 || GetFileAttributesA(program) == INVALID_FILE_ATTRIBUTES) {
        ShowMessageBox(hwnd,
                       "You must first use [Options] [ZARPO Harbinet program] to select the program to use",
                       "", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (W(hwnd) != 0) return;
    if (!bProjectChanged) {
        StartHarbinet(hwnd);
        return;
    }
    if (MessageShow(hwnd, 310, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        if (MessageShow(hwnd, 309, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
            SetProjectChanged(hwnd, 0, 0);
            StartHarbinet(hwnd);
        }
        return;
    }
    if (R1(hwnd) != 0 || NameFirst(hwnd) != 0) return;
    if (SaveChangedProject(hwnd) == 0) StartHarbinet(hwnd);
}

void AbandonCommand(HWND hwnd, int codePageFlag) {
    if (W(hwnd) != 0) return;
    if (bProjectChanged && MessageShow(hwnd, 309, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    MasterFileLoad(hwnd, codePageFlag);
    RefreshAll(hwnd);
    if (nRefScan > 0) nRefScan = ScanEntryReferences(hwnd, 0);
}

void SelectedEntriesView(HWND hwnd) {
    if (CheckNoDefinitionDialogs(hwnd) != 0) return;
    ListSelection saved{};
    GetListSelected(hwnd, &saved);
    std::vector<int32_t> rows;
    for (int i = 0; i < saved.nSaved; ++i)
        if (saved.lpItems[i].nRow < nEntries) rows.push_back(saved.lpItems[i].nRow);
    FreeListSelected(hwnd, &saved);
    if (rows.empty()) {
        MessageBeep(MB_OK);
        return;
    }
    ViewEntryDetails(-2, rows.data(), (int)rows.size());
}

void DataNameCommand(HWND hwnd) {
    if (Corvane() || N(hwnd) != 0 || W(hwnd) != 0) return;
    char path[261] = "", title[261] = "";
    snprintf(path, sizeof path, "%s", lpads->szLastDataFile);
    if (ChooseDataFile(hwnd, lpads->cSwitch[6] == 'A', 3, lpads->szStartDir, lpads->szLastDataFile, path,
                       title) != 0)
        return;
    if (DataFilePath(hwnd, path) != 0) return;
    snprintf(lpads->szLastDataFile, sizeof lpads->szLastDataFile, "%s", path);
    if (SetProjectChanged(hwnd, 1, 1) == 0) UpdateProjectStatus(hwnd);
}

void CloseDefinitionDialogs() {
    for (int i = shell.nWindowList - 1; i >= 0; --i)
        if (i < shell.nWindowList && shell.windowList[i].nExtra == 1)
            SendMessageA(shell.windowList[i].hwnd, WM_COMMAND, IDCANCEL, 0);
}

int RunDialog(HWND hwnd, const char* name, DLGPROC proc) {
    ++nModalDepth;
    INT_PTR r = DialogBoxParamA(Instance(), name, hwnd, proc, 0);
    --nModalDepth;
    return (int)r;
}

// Toolbar buttons send the menu command of the same meaning.
int MenuCommandOf(int id) {
    switch (id) {
    case IDR_OPENMY:
        return IDM_OPENMY;
    case IDR_OPENRECENT:
        return IDM_OPENRECENT;
    case IDR_PDS:
        return IDM_PDS;
    case IDR_HARBINET:
        return IDM_HARBINET;
    case IDR_PDG:
        return IDM_PDG;
    case IDR_QUESTION:
        return IDM_QUESTION;
    case IDR_FILTER:
        return IDM_FILTER;
    case IDR_GRID:
        return IDM_GRID;
    case IDR_VARIABLE:
        return IDM_VARIABLE;
    case IDR_ENTRYU:
        return IDM_ENTRYU;
    case IDR_ENTRYCUT:
        return IDM_ENTRYCUT;
    case IDR_ENTRYCOPY:
        return IDM_ENTRYCOPY;
    case IDR_ENTRYPASTE:
        return IDM_ENTRYPASTE;
    case IDR_ENTRYPASTESP:
        return IDM_ENTRYPASTESP;
    case IDR_SCAN:
        return IDM_SCAN;
    case IDR_PROC:
        return IDM_PROC;
    case IDR_DATI:
        return IDM_DATI;
    case IDR_DATDL:
        return IDM_DATDL;
    case IDR_DATEXCORVANE:
        return IDM_DATEXCORVANE;
    case IDR_TABE:
        return IDM_TABE;
    case IDR_TABQ:
        return IDM_TABQ;
    case IDR_TABD:
        return IDM_TABD;
    case IDR_HELPMAIN:
        return Corvane() ? IDM_HELPCORVANE : IDM_HELPMAIN;
    case IDR_HELPMENU:
        return IDM_HELPMENU;
    }
    return id;
}

LRESULT OnCreate(HWND hwnd) {
    projectWindow = {};
    projectWindow.hwnd = hwnd;
    CreateSplashWindow(hwnd, 0);
    ResetProject(hwnd);
    projectWindow.hMenu = LoadMenuA(Instance(), Corvane() ? "CORVANEMENU" : "PROJECTMENU");
    SetMenu(hwnd, projectWindow.hMenu);
    CheckMenuItem(projectWindow.hMenu, IDM_OPDIRECTEDIT,
                  iniSettings.bUseDirectEdit ? MF_CHECKED : MF_UNCHECKED);
    CheckMenuItem(projectWindow.hMenu, IDM_OPDIRECTCSV,
                  iniSettings.bUseDirectCSV ? MF_CHECKED : MF_UNCHECKED);
    CheckMenuItem(projectWindow.hMenu, IDM_OPTABLESGLOBAL,
                  iniSettings.bUseTablesGlobal ? MF_CHECKED : MF_UNCHECKED);
    CreateProjectToolbar(hwnd);
    for (int f = 0; f < 5; ++f) {
        DWORD align = f < 3 ? SS_CENTER : SS_LEFT;
        projectWindow.hwndStatus[f] =
            CreateWindowExA(WS_EX_STATICEDGE, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_NOPREFIX | align, 0, 0,
                            0, 0, hwnd, nullptr, Instance(), nullptr);
        SendMessageA(projectWindow.hwndStatus[f], WM_SETFONT, (WPARAM)hfontDialog, 0);
    }
    if (EntryListCreate(hwnd) != 0) return -1;
    LayoutProjectWindow(hwnd);
    EntryListRefresh(hwnd);
    SetListFocus(hwnd, -1);
    UpdateProjectStatus(hwnd);
    if (szFileToOpen[0] != 0 && CommandLineProject(hwnd) != 0) szFileToOpen[0] = 0;
    if (szFileToOpen[0] == 0) {
        if (ZWFAllocate(0) != 0) return -1;
    } else if (OpenProjectFile(hwnd, 0) != 0) {
        szProjectPath[0] = 0;
        snprintf(lpads->szStartDir, sizeof lpads->szStartDir, "%s", iniSettings.szProjectDir);
        SetWindowTextA(hwnd, "{unknown}");
        UpdateProjectStatus(hwnd);
    }
    return 0;
}

void OnDestroy(HWND hwnd) {
    EntryListDestroy();
    for (HWND& h : projectWindow.hwndStatus) {
        if (h) DestroyWindow(h);
        h = nullptr;
    }
    // The program entry destroys the menu at the end.
    SetMenu(hwnd, nullptr);
    FreeProjectMemory(hwnd);
    projectWindow.hwnd = nullptr;
    PostQuitMessage(0);
}

void OnLeftButton(HWND hwnd, LPARAM lParam) {
    POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
    for (int f = 0; f < 5; ++f) {
        HWND h = projectWindow.hwndStatus[f];
        if (h == nullptr) continue;
        RECT r;
        GetWindowRect(h, &r);
        MapWindowPoints(nullptr, hwnd, (POINT*)&r, 2);
        if (!PtInRect(&r, pt)) continue;
        if (f == STATUS_SELECTION) SendMessageA(hwnd, WM_COMMAND, IDM_ENTRYCLEAR, 0);
        if ((f == STATUS_MODE || f == STATUS_TITLE) && !Corvane()) SendMessageA(hwnd, WM_COMMAND, IDM_PDG, 0);
        if (f == STATUS_CHANGED && bProjectChanged) SendMessageA(hwnd, WM_COMMAND, IDM_PDS, 0);
        return;
    }
}

} // namespace

const char* FamilyProgram(int kind) {
    switch (kind) {
    case 10:
        return "zarcati.exe";
    case 11:
        return "brevant.exe";
    case 12:
        return "zarvask.exe";
    case 21:
        return "corvane.exe";
    case 31:
        return "vovev.exe";
    case 32:
        return "fonra.exe";
    }
    return "";
}

std::string LaunchCommandLine(const char* program, const char* file) {
    return std::string("\"") + program + "\" \"" + file + "\"";
}

std::string HarbinetCommandLine(const char* program, const char* projectPath) {
    std::string line = std::string("\"") + program + "\"";
    if (projectPath != nullptr && projectPath[0] != 0) line += std::string(" \"") + projectPath + "\"";
    return line;
}

int StartProgram(HWND hwnd, const std::string& commandLine, const char* program) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        MessageShowFile(hwnd, 106, program, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}

void ShowAdvice(HWND hwnd, int group, int variant) {
    static const char* const texts[8][2] = {
        {"We recommend that ZARPO Harbinet is used to set up questionnaires. Existing ZDFs will work without "
         "change in Harbinet",
         nullptr},
        {"We recommend that ZARPO Harbinet is used to set up tables. Existing ZTFs including grids will work "
         "without change in Harbinet",
         nullptr},
        {"We recommend that ZARPO Harbinet Drill Down is used for easy tables",
         "We recommend that ZARPO Harbinet Drill Down is used for quick tables"},
        {"Use ZARPO Harbinet [CATI] menu for sample files", nullptr},
        {"Use ZARPO Harbinet [CATI] menu for quota files", "Use ZARPO Harbinet [CATI] menu quota files"},
        {"We recommend that ZARPO Harbinet [Answers] menu is used for data testing and input", nullptr},
        {"We recommend that ZARPO Harbinet is used for exporting.", nullptr},
        {"Topline count does not work with some new style questions. Use ZARPO Harbinet [Analysi] [Summary "
         "report] or [Analysis] [Data drill down] instead.",
         nullptr},
    };
    if (group < 0 || group >= 8 || projectWindow.bAdvice[group]) return;
    projectWindow.bAdvice[group] = 1;
    const char* text = variant == 1 && texts[group][1] != nullptr ? texts[group][1] : texts[group][0];
    ShowMessageBox(hwnd, text, "ZARPO upgrade advice", MB_OK | MB_ICONINFORMATION);
}

int SaveChangedProject(HWND hwnd) {
    // The entry editors are not part of this build, so every change that can be made here (the data
    // file's name, the data-files switch) lives in the settings and the image: the writer saves them.
    return RewriteAndReload(hwnd);
}

void ProjectCommand(HWND hwnd, int command) {
    int kind = Kind();
    switch (command) {
    case IDM_OPENMY:
        if (ChooseProjectFile(hwnd, kind, kind == 21 || kind == 31 || kind == 32 ? 0 : 1) == 0)
            OpenOrLaunch(hwnd);
        break;
    case IDM_OPENRECENT:
        if (ChooseRecentProject(hwnd) == 0) OpenOrLaunch(hwnd);
        break;
    case IDM_PDA:
        AbandonCommand(hwnd, 0);
        break;
    case ID_FILE_OPENOLDPROJECT:
        AbandonCommand(hwnd, 1);
        break;
    case IDM_PDS:
        if (W(hwnd) == 0) SaveCommand(hwnd);
        break;
    case IDM_SAVEAS:
        if (W(hwnd) != 0) break;
        if (szProjectPath[0] == 0) {
            SaveCommand(hwnd);
            break;
        }
        if (ChooseProjectFile(hwnd, kind, 2) != 0) break;
        SetProjectChanged(hwnd, 0, 0);
        OpenProjectFile(hwnd, 1);
        AdoptChosenFile();
        SendMessageA(hwnd, WM_COMMAND, IDME_DOSAVE, 0);
        break;
    case IDM_IMPORTSSS:
    case IDM_IMPORTQUSA:
    case IDM_IMPORTQUSB:
    case IDM_IMPORTCSV:
    case IDM_IMPORTCI3:
        Import(hwnd, command);
        break;
    case IDM_PRINT:
        PrintFile(hwnd, szHelpFile, iniSettings.szPrintStyleDir, lpads->szStartDir);
        break;
    case IDM_VIEW: {
        char path[261] = "";
        if (SelectFileToView(hwnd, lpads->szStartDir, path) == 0) ShowFile(hwnd, path);
        break;
    }
    case IDM_HARBINET:
        HarbinetCommand(hwnd);
        break;
    case IDM_EXIT:
        if (W(hwnd) != 0) break;
        if (bProjectChanged)
            Post(hwnd, IDME_PDEXIT);
        else
            DestroyWindow(hwnd);
        break;
    case IDM_PDG:
        if (Corvane() || W(hwnd) != 0) break;
        ProjectSettingsDialog(hwnd);
        UpdateProjectStatus(hwnd);
        break;
    case IDM_QUESTION:
    case IDM_GRID:
        if (CheckNoQuickTable(hwnd) != 0 || CheckNoTablesWindow(hwnd) != 0 || SmallW(hwnd) != 0) break;
        ShowAdvice(hwnd, ADVICE_QUESTIONNAIRES);
        InsertEntry(hwnd, command == IDM_QUESTION ? 2 : 1);
        break;
    case IDM_FILTER:
    case IDM_VARIABLE:
        if (SmallW(hwnd) != 0) break;
        ShowAdvice(hwnd, ADVICE_QUESTIONNAIRES);
        InsertEntry(hwnd, command == IDM_FILTER ? 3 : 4);
        break;
    case IDM_ENTRYU:
        if (SmallW(hwnd) != 0) break;
        DeselectListEnd();
        UpdateEntry(hwnd);
        break;
    case IDM_ENTRYCUT: {
        if (SmallWPlus(hwnd) != 0) break;
        int top = GetListTopIndex(hwnd);
        DeselectListEnd();
        if (CopyEntries(hwnd) >= 0) {
            DeleteEntries(hwnd, 1);
            SetListTopIndex(hwnd, top);
        }
        FocusList();
        break;
    }
    case IDM_ENTRYCOPY:
        DeselectListEnd();
        CopyEntries(hwnd);
        FocusList();
        break;
    case IDM_ENTRYPASTE:
    case IDM_ENTRYPASTESP:
        if (SmallW(hwnd) != 0) break;
        SelectListItem(hwnd, -1);
        PasteEntries(hwnd, command == IDM_ENTRYPASTESP);
        FocusList();
        break;
    case IDM_ENTRYD: {
        if (SmallWPlus(hwnd) != 0) break;
        int top = GetListTopIndex(hwnd);
        DeselectListEnd();
        DeleteEntries(hwnd, 2);
        SetListTopIndex(hwnd, top);
        FocusList();
        break;
    }
    case IDM_APPLYFILTON:
    case IDM_APPLYFILTOFF: {
        if (W(hwnd) != 0) break;
        int top = GetListTopIndex(hwnd);
        DeselectListEnd();
        ApplyFilterToEntries(hwnd, command == IDM_APPLYFILTON ? 1 : 2);
        SetListTopIndex(hwnd, top);
        FocusList();
        break;
    }
    case IDM_RANDOM:
        if (SmallWPlus(hwnd) == 0) RandomQuestionOrder(hwnd);
        break;
    case IDM_SELECT:
        EntryListSelectBox(hwnd);
        UpdateProjectStatus(hwnd);
        FocusList();
        break;
    case IDM_ENTRYCLEAR:
        SelectListItem(hwnd, -1);
        UpdateProjectStatus(hwnd);
        FocusList();
        break;
    case IDM_ENTRYSELECTALL: {
        SelectListItem(hwnd, -1);
        LVITEMA lv = {};
        lv.stateMask = lv.state = LVIS_SELECTED;
        for (int n = 0; n < nEntries; ++n)
            SendMessageA(hwndEntryList, LVM_SETITEMSTATE, n, (LPARAM)&lv);
        UpdateProjectStatus(hwnd);
        FocusList();
        break;
    }
    case IDM_NUMBER: {
        if (Corvane() || N(hwnd) != 0 || W(hwnd) != 0) break;
        int top = GetListTopIndex(hwnd);
        if (SaveFirst(hwnd, "ZARPO - you must save before renumber") != 0) break;
        RenumberEntries(hwnd);
        RefreshAll(hwnd);
        if (nRefScan > 0) nRefScan = ScanEntryReferences(hwnd, 0);
        SetListTopIndex(hwnd, top);
        break;
    }
    case IDM_SCAN:
        nRefScan = ScanEntryReferences(hwnd, 1);
        break;
    case IDM_ENTRYTEXTOUT:
        if (W(hwnd) == 0) OutputEntryTextToCSV(hwnd);
        break;
    case IDM_ENTRYTEXTCSV:
        if (W(hwnd) != 0) break;
        UpdateEntryTextFromCSV(hwnd);
        RefreshAll(hwnd);
        break;
    case IDM_PROC:
        if (N(hwnd) != 0 || Corvane() || W(hwnd) != 0) break;
        if (SaveFirst(hwnd, "ZARPO - you must save before creating the questionnaire") != 0) break;
        if (HoldProjectFile(hwnd, 1) != 0) break;
        RunDialog(hwnd, "QUESTPBOX", QuestionnaireReport);
        HoldProjectFile(hwnd, 0);
        break;
    case IDM_CLOSEALLDEF:
        CloseDefinitionDialogs();
        break;
    case IDM_TESTPAPER:
    case IDM_TESTCAPI:
    case IDM_TESTTEL:
    case IDM_DATI:
        DataEntry(hwnd, command);
        break;
    case IDM_DATANAME:
        DataNameCommand(hwnd);
        break;
    case IDM_DATG:
        if (W(hwnd) != 0) break;
        GlobalSettingsDialog(hwnd, 1);
        UpdateProjectStatus(hwnd);
        break;
    case IDM_DATR:
        if (N(hwnd) != 0 || Corvane() || W(hwnd) != 0 || R2(hwnd) != 0) break;
        if (HoldProjectFile(hwnd, 1) != 0) break;
        RunDialog(hwnd, "REPORTBOX", DataReports);
        HoldProjectFile(hwnd, 0);
        break;
    case IDM_DATDL:
        if (N(hwnd) != 0 || W(hwnd) != 0 || R2(hwnd) != 0) break;
        if (lpads->nMinShow > 0)
            MessageShowText(hwnd, 384, "Data lists", MB_OK | MB_ICONEXCLAMATION);
        else
            ListData(hwnd, 1, Corvane(), szProjectPath);
        break;
    case IDM_DATDC:
        if (Corvane()) break;
        DataConvert(hwnd, kind, szHelpFile, lpads->szStartDir);
        break;
    case IDM_DATEXCORVANE:
    case IDM_DATEX:
        if (N(hwnd) != 0 || W(hwnd) != 0) break;
        if (command == IDM_DATEX && lpads->nMinShow > 0) {
            MessageShowText(hwnd, 384, "Exports", MB_OK | MB_ICONEXCLAMATION);
            break;
        }
        if (SaveFirst(hwnd, "ZARPO - you must save before export") != 0) break;
        ShowAdvice(hwnd, ADVICE_EXPORT);
        ExportData(hwnd, command);
        break;
    case IDM_TABE:
    case IDM_TABQ:
        if (N(hwnd) != 0 || W(hwnd) != 0 || R2(hwnd) != 0) break;
        ShowAdvice(hwnd, ADVICE_EASYQUICK, command == IDM_TABQ);
        if (command == IDM_TABE)
            EasyTables(hwnd);
        else
            QuickTables(hwnd);
        break;
    case IDM_TABD:
    case IDM_TABTOP:
        if (N(hwnd) != 0 || W(hwnd) != 0 || R2(hwnd) != 0) break;
        ShowAdvice(hwnd, ADVICE_TABLES);
        TablesFile(hwnd, command == IDM_TABTOP, lpads->szStartDir);
        break;
    case IDM_TABG:
        if (W(hwnd) == 0) GlobalSettingsDialog(hwnd, 2);
        break;
    case IDM_STARTUPDIR:
        if (MessageShow(hwnd, 362, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
            ChooseProgram(hwnd, 1098);
        break;
    case IDM_OPPRS:
    case IDM_OPVIEW:
    case IDM_OPEDIT:
    case IDM_OPCSV:
    case IDM_OPHARBINET:
        ChooseProgram(hwnd, command);
        break;
    case IDM_OPSTYL:
        ChoosePrintStyle(hwnd);
        break;
    case IDM_OPDIRECTEDIT:
    case IDM_OPDIRECTCSV:
    case IDM_OPTABLESGLOBAL:
        FlipSetting(hwnd, command);
        break;
    case IDM_PDVG:
        ViewGlobalSettings(lpads);
        break;
    case IDM_PDVS:
        SelectedEntriesView(hwnd);
        break;
    case IDM_PDVL:
    case IDM_PDVQDL:
        if (CheckNoDefinitionDialogs(hwnd) == 0) ViewEntryList(hwnd, command == IDM_PDVQDL);
        break;
    case IDM_PDVRDL:
        if (CheckNoDefinitionDialogs(hwnd) == 0) ViewDataLocations(hwnd);
        break;
    case IDM_INPUTFILENET:
    case IDM_INPUTFILEDIS:
        if (N(hwnd) == 0 && W(hwnd) == 0) VovevFileSetup(hwnd, command == IDM_INPUTFILENET ? 1 : 2);
        break;
    case IDM_QUOTANAME:
    case IDM_QUOTACREATE:
    case IDM_QUOTATIDY:
    case IDM_QUOTAEDIT:
    case IDM_QUOTAVIEW: {
        if (N(hwnd) != 0 || W(hwnd) != 0) break;
        ShowAdvice(hwnd, ADVICE_QUOTA, command == IDM_QUOTATIDY);
        const int order[] = {IDM_QUOTANAME, IDM_QUOTACREATE, IDM_QUOTATIDY, IDM_QUOTAEDIT, IDM_QUOTAVIEW};
        for (int i = 0; i < 5; ++i)
            if (order[i] == command) QuotaCommand(hwnd, i + 1);
        UpdateProjectStatus(hwnd);
        break;
    }
    case IDM_SAMPLEVIEW:
    case IDM_SAMPLELIST:
        if (N(hwnd) != 0 || W(hwnd) != 0) break;
        ShowAdvice(hwnd, ADVICE_SAMPLE);
        SampleCommand(hwnd, command == IDM_SAMPLEVIEW ? 1 : 2);
        UpdateProjectStatus(hwnd);
        break;
    case IDM_APPLIST:
        if (N(hwnd) == 0 && W(hwnd) == 0) AppointmentList(hwnd);
        break;
    case IDM_SERHISTALL:
    case IDM_SERHISTCUR:
    case IDM_SERHISTRES:
    case IDM_SERCOPYCUR: {
        if (N(hwnd) != 0 || W(hwnd) != 0) break;
        const int order[] = {IDM_SERHISTALL, IDM_SERHISTCUR, IDM_SERHISTRES, IDM_SERCOPYCUR};
        for (int i = 0; i < 4; ++i)
            if (order[i] == command) SerialHistory(hwnd, i + 1);
        break;
    }
    case IDM_HELPMENU:
        ShowHelpContents(hwnd);
        break;
    case IDM_HELPMAIN:
    case IDM_HELPCORVANE:
        ShowHelpTopic(hwnd, Corvane() ? 4002 : 4001);
        break;
    case IDM_ABOUT:
        CreateSplashWindow(hwnd, 1);
        break;
    case IDME_VIEWQPR: {
        char path[300] = "";
        QuestionnaireFileName(hwnd, szProjectPath, path);
        ShowFile(hwnd, path);
        break;
    }
    case IDME_VIEWRPT: {
        char path[300] = "";
        ReportFileName(hwnd, szProjectPath, 1, path);
        ShowFile(hwnd, path);
        break;
    }
    case IDME_DOSAVE:
        if (NameFirst(hwnd) != 0) break;
        RewriteAndReload(hwnd);
        RefreshAll(hwnd);
        break;
    case IDME_PDEXIT:
        ExitCommand(hwnd);
        break;
    case IDME_LISTUPDATE:
        EntryListRefresh(hwnd);
        break;
    case IDME_BOTTOMUPDATE:
        UpdateProjectStatus(hwnd);
        break;
    }
}

LRESULT CALLBACK ProjectWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        return OnCreate(hwnd);
    case WM_CLOSE:
        if (CheckNoOpenWindows(hwnd) != 0) return 0;
        Post(hwnd, bProjectChanged ? IDME_PDEXIT : IDM_EXIT);
        return 0;
    case WM_DESTROY:
        OnDestroy(hwnd);
        return 0;
    case WM_SIZE:
        if (projectWindow.hwndToolbar) SendMessageA(projectWindow.hwndToolbar, TB_AUTOSIZE, 0, 0);
        if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) LayoutProjectWindow(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_CTLCOLORSTATIC:
        if ((HWND)lParam == projectWindow.hwndStatus[STATUS_CHANGED] && bProjectChanged) {
            HDC dc = (HDC)wParam;
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkColor(dc, RGB(255, 0, 0));
            return (LRESULT)hbrushRed;
        }
        break;
    case WM_LBUTTONDOWN:
        OnLeftButton(hwnd, lParam);
        return 0;
    case WM_NOTIFY: {
        NMHDR* n = reinterpret_cast<NMHDR*>(lParam);
        if (n->code == TTN_GETDISPINFOA) {
            NMTTDISPINFOA* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
            info->hinst = Instance();
            info->lpszText = MAKEINTRESOURCEA(n->idFrom);
            return 0;
        }
        if (n->hwndFrom == hwndEntryList && n->code == LVN_ITEMCHANGED) {
            UpdateProjectStatus(hwnd);
            return 0;
        }
        if (n->hwndFrom == hwndEntryList && n->code == NM_DBLCLK) {
            Post(hwnd, IDM_ENTRYU);
            return 0;
        }
        break;
    }
    case WM_COMMAND:
        ProjectCommand(hwnd, MenuCommandOf(LOWORD(wParam)));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
