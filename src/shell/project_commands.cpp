// Commands of the project window's menus, toolbar and own posts: one table gives the routine of each
// command id.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "cl/run/run_driver.h"
#include "common/ads.h"
#include "cl/run/data_convert.h"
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
#include "shell/project_commands.h"
#include "shell/project_dialogs.h"
#include "shell/project_state.h"
#include "view/printing.h"
#include "view/view_window.h"

namespace {

// The build kind of this program.
int Kind() {
    return GetProgramKind();
}

// The Corvane build kind.
bool Corvane() {
    return Kind() == 21;
}

// The program's module.
HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

// Posts a command to the window.
void Post(HWND hwnd, int command) {
    PostMessageA(hwnd, WM_COMMAND, command, 0);
}

// Gives the entry list the focus.
void FocusList() {
    if (hwndEntryList != nullptr) SetFocus(hwndEntryList);
}

// The help file's table of contents, through the help control when it is there.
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
// No data list and no data window open.
int SmallW(HWND hwnd) {
    return CheckNoDataList(hwnd) != 0 || CheckNoDataWindow(hwnd) != 0 ? -1 : 0;
}
// No data list, data window, quick table or tables window open.
int SmallWPlus(HWND hwnd) {
    if (SmallW(hwnd) != 0) return -1;
    return CheckNoQuickTable(hwnd) != 0 || CheckNoTablesWindow(hwnd) != 0 ? -1 : 0;
}
// A project is open.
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

// A project without a name gets one first (chosen now); 0 or -1.
int NameFirst(HWND hwnd) {
    if (szProjectPath[0] != 0) return 0;
    if (ChooseProjectFile(hwnd, Kind(), 2) != 0) return -1;
    if (OpenProjectFile(hwnd, 1) != 0) return -1;
    AdoptChosenFile();
    return 0;
}

// A changed project is saved first, after asking; 0 to go on, -1 not.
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

// Refills the entry list and the status fields.
void RefreshAll(HWND hwnd) {
    EntryListRefresh(hwnd);
    UpdateProjectStatus(hwnd);
}

// Opens the chosen project here when none is open, else starts the family program on it.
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

// Starts the Harbinet program on the project, ending this window when it starts.
void StartHarbinet(HWND hwnd) {
    const char* program = iniSettings.szUseForHarbinet;
    if (StartProgram(hwnd, HarbinetCommandLine(program, szProjectPath), program) == 0) DestroyWindow(hwnd);
}

// Imports a questionnaire of another format into an empty project.
void Import(HWND hwnd, int command) {
    if (nEntries > 0) {
        MessageShow(hwnd, 321, MB_OK | MB_ICONEXCLAMATION);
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

// Opens the data window for data entry or a test input, after a save.
void DataEntry(HWND hwnd, int command) {
    if (N(hwnd) != 0 || Corvane() || W(hwnd) != 0) return;
    if (SaveFirst(hwnd, "ZARPO - you must save before entering data") != 0) return;
    if (R2(hwnd) != 0) return;
    ShowAdvice(hwnd, ADVICE_DATAENTRY);
    int mode = command == IDM_TESTPAPER ? 1 : command == IDM_TESTCAPI ? 2 : command == IDM_TESTTEL ? 3 : 4;
    if (mode == 4 && SetDataFilesExist(hwnd) < 0) return;
    CreateDataWindow(hwnd, mode);
}

// Turns one of the checked options over and saves the settings.
void FlipSetting(HWND hwnd, int command) {
    ProgramSettings(1);
    int32_t* flag = command == IDM_OPDIRECTEDIT  ? &iniSettings.bUseDirectEdit
                    : command == IDM_OPDIRECTCSV ? &iniSettings.bUseDirectCSV
                                                 : &iniSettings.bUseTablesGlobal;
    *flag = !*flag;
    CheckMenuItem(GetMenu(hwnd), command, MF_BYCOMMAND | (*flag ? MF_CHECKED : MF_UNCHECKED));
    ProgramSettings(2);
}

// Saves (naming the project first when it has no name), keeping the selection.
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

// Ends with unsaved changes: saves and ends, discards and ends, or stays.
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

// Hands the project to the Harbinet program, saving or discarding changes first.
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

// Reloads the master file, dropping the changes after asking.
void AbandonCommand(HWND hwnd, int codePageFlag) {
    if (W(hwnd) != 0) return;
    if (bProjectChanged && MessageShow(hwnd, 309, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    MasterFileLoad(hwnd, codePageFlag);
    RefreshAll(hwnd);
    if (nRefScan > 0) nRefScan = ScanEntryReferences(hwnd, 0);
}

// The entry rows selected in the list (the "{end}" row left out).
std::vector<int32_t> SelectedEntryRows(HWND hwnd) {
    ListSelection saved{};
    GetListSelected(hwnd, &saved);
    std::vector<int32_t> rows;
    for (int i = 0; i < saved.nSaved; ++i)
        if (saved.lpItems[i].nRow < nEntries) rows.push_back(saved.lpItems[i].nRow);
    FreeListSelected(hwnd, &saved);
    return rows;
}

// Shows the details of the selected entries.
void SelectedEntriesView(HWND hwnd) {
    if (CheckNoDefinitionDialogs(hwnd) != 0) return;
    std::vector<int32_t> rows = SelectedEntryRows(hwnd);
    if (rows.empty()) {
        MessageBeep(MB_OK);
        return;
    }
    ViewEntryDetails(-2, rows.data(), (int)rows.size());
}

// Names the project's data file, marking the project changed.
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

// Cancels every open definition dialog.
void CloseDefinitionDialogs() {
    for (int i = shell.nWindowList - 1; i >= 0; --i)
        if (i < shell.nWindowList && shell.windowList[i].nExtra == 1)
            SendMessageA(shell.windowList[i].hwnd, WM_COMMAND, IDCANCEL, 0);
}

// Runs a modal dialog with the data window's accelerators held off.
int RunDialog(HWND hwnd, const char* name, DLGPROC proc) {
    ++nModalDepth;
    INT_PTR r = DialogBoxParamA(Instance(), name, hwnd, proc, 0);
    --nModalDepth;
    return (int)r;
}

// Toolbar buttons send the menu command of the same meaning.
const struct {
    int button, command;
} kButtonCommands[] = {
    {IDR_OPENMY, IDM_OPENMY},
    {IDR_OPENRECENT, IDM_OPENRECENT},
    {IDR_PDS, IDM_PDS},
    {IDR_HARBINET, IDM_HARBINET},
    {IDR_PDG, IDM_PDG},
    {IDR_QUESTION, IDM_QUESTION},
    {IDR_FILTER, IDM_FILTER},
    {IDR_GRID, IDM_GRID},
    {IDR_VARIABLE, IDM_VARIABLE},
    {IDR_ENTRYU, IDM_ENTRYU},
    {IDR_ENTRYCUT, IDM_ENTRYCUT},
    {IDR_ENTRYCOPY, IDM_ENTRYCOPY},
    {IDR_ENTRYPASTE, IDM_ENTRYPASTE},
    {IDR_ENTRYPASTESP, IDM_ENTRYPASTESP},
    {IDR_SCAN, IDM_SCAN},
    {IDR_PROC, IDM_PROC},
    {IDR_DATI, IDM_DATI},
    {IDR_DATDL, IDM_DATDL},
    {IDR_DATEXCORVANE, IDM_DATEXCORVANE},
    {IDR_TABE, IDM_TABE},
    {IDR_TABQ, IDM_TABQ},
    {IDR_TABD, IDM_TABD},
    {IDR_HELPMENU, IDM_HELPMENU},
};

// File menu: opens a project chosen from the folders (here or in the family program).
void CmdOpenMy(HWND hwnd, int) {
    int kind = Kind();
    if (ChooseProjectFile(hwnd, kind, kind == 21 || kind == 31 || kind == 32 ? 0 : 1) == 0)
        OpenOrLaunch(hwnd);
}

// File menu: opens a project of the recent list.
void CmdOpenRecent(HWND hwnd, int) {
    if (ChooseRecentProject(hwnd) == 0) OpenOrLaunch(hwnd);
}

// File menu: abandons the changes, reloading the master file (the old-project command by code page).
void CmdAbandon(HWND hwnd, int command) {
    AbandonCommand(hwnd, command == ID_FILE_OPENOLDPROJECT ? 1 : 0);
}

// File menu: saves the project.
void CmdSave(HWND hwnd, int) {
    if (W(hwnd) == 0) SaveCommand(hwnd);
}

// File menu: saves the project under a name chosen now.
void CmdSaveAs(HWND hwnd, int) {
    if (W(hwnd) != 0) return;
    if (szProjectPath[0] == 0) {
        SaveCommand(hwnd);
        return;
    }
    if (ChooseProjectFile(hwnd, Kind(), 2) != 0) return;
    SetProjectChanged(hwnd, 0, 0);
    OpenProjectFile(hwnd, 1);
    AdoptChosenFile();
    SendMessageA(hwnd, WM_COMMAND, IDME_DOSAVE, 0);
}

// File menu: prints a text file with a print style.
void CmdPrint(HWND hwnd, int) {
    PrintFile(hwnd, szHelpFile, iniSettings.szPrintStyleDir, lpads->szStartDir);
}

// File menu: shows a chosen file in the view window.
void CmdView(HWND hwnd, int) {
    char path[261] = "";
    if (SelectFileToView(hwnd, lpads->szStartDir, path) == 0) ShowProjectFile(hwnd, path);
}

// File menu: hands the project to the Harbinet program.
void CmdHarbinet(HWND hwnd, int) {
    HarbinetCommand(hwnd);
}

// File menu: ends the program, asking first about unsaved changes.
void CmdExit(HWND hwnd, int) {
    if (W(hwnd) != 0) return;
    if (bProjectChanged)
        Post(hwnd, IDME_PDEXIT);
    else
        DestroyWindow(hwnd);
}

// The project settings dialog.
void CmdProjectSettings(HWND hwnd, int) {
    if (Corvane() || W(hwnd) != 0) return;
    ProjectSettingsDialog(hwnd);
    UpdateProjectStatus(hwnd);
}

// Inserts a question (or a grid) before the selected entry.
void CmdInsertQuestion(HWND hwnd, int command) {
    if (CheckNoQuickTable(hwnd) != 0 || CheckNoTablesWindow(hwnd) != 0 || SmallW(hwnd) != 0) return;
    ShowAdvice(hwnd, ADVICE_QUESTIONNAIRES);
    InsertEntry(hwnd, command == IDM_QUESTION ? 2 : 1);
}

// Inserts a filter (or a variable) before the selected entry.
void CmdInsertFilter(HWND hwnd, int command) {
    if (SmallW(hwnd) != 0) return;
    ShowAdvice(hwnd, ADVICE_QUESTIONNAIRES);
    InsertEntry(hwnd, command == IDM_FILTER ? 3 : 4);
}

// Opens the selected entry for change.
void CmdUpdateEntry(HWND hwnd, int) {
    if (SmallW(hwnd) != 0) return;
    DeselectListEnd();
    UpdateEntry(hwnd);
}

// Cuts the selected entries to the clipboard.
void CmdCut(HWND hwnd, int) {
    if (SmallWPlus(hwnd) != 0) return;
    int top = GetListTopIndex(hwnd);
    DeselectListEnd();
    if (CopyEntries(hwnd) >= 0) {
        DeleteEntries(hwnd, 1);
        SetListTopIndex(hwnd, top);
    }
    FocusList();
}

// Copies the selected entries to the clipboard.
void CmdCopy(HWND hwnd, int) {
    DeselectListEnd();
    CopyEntries(hwnd);
    FocusList();
}

// Pastes entries from the clipboard (the special paste asks how).
void CmdPaste(HWND hwnd, int command) {
    if (SmallW(hwnd) != 0) return;
    SelectListItem(hwnd, -1);
    PasteEntries(hwnd, command == IDM_ENTRYPASTESP);
    FocusList();
}

// Deletes the selected entries.
void CmdDelete(HWND hwnd, int) {
    if (SmallWPlus(hwnd) != 0) return;
    int top = GetListTopIndex(hwnd);
    DeselectListEnd();
    DeleteEntries(hwnd, 2);
    SetListTopIndex(hwnd, top);
    FocusList();
}

// Puts a filter on (or takes it off) the selected entries.
void CmdApplyFilter(HWND hwnd, int command) {
    if (W(hwnd) != 0) return;
    int top = GetListTopIndex(hwnd);
    DeselectListEnd();
    ApplyFilterToEntries(hwnd, command == IDM_APPLYFILTON ? 1 : 2);
    SetListTopIndex(hwnd, top);
    FocusList();
}

// Random question order of the selected entries.
void CmdRandom(HWND hwnd, int) {
    if (SmallWPlus(hwnd) == 0) RandomQuestionOrder(hwnd);
}

// Selects entries by the select box.
void CmdSelect(HWND hwnd, int) {
    EntryListSelectBox(hwnd);
    UpdateProjectStatus(hwnd);
    FocusList();
}

// Clears the selection.
void CmdClearSelection(HWND hwnd, int) {
    SelectListItem(hwnd, -1);
    UpdateProjectStatus(hwnd);
    FocusList();
}

// Selects every entry (not the row after the last).
void CmdSelectAll(HWND hwnd, int) {
    SelectListItem(hwnd, -1);
    LVITEMA lv = {};
    lv.stateMask = lv.state = LVIS_SELECTED;
    for (int n = 0; n < nEntries; ++n)
        SendMessageA(hwndEntryList, LVM_SETITEMSTATE, n, (LPARAM)&lv);
    UpdateProjectStatus(hwnd);
    FocusList();
}

// Renumbers the entries after a save.
void CmdRenumber(HWND hwnd, int) {
    if (Corvane() || N(hwnd) != 0 || W(hwnd) != 0) return;
    int top = GetListTopIndex(hwnd);
    if (SaveFirst(hwnd, "ZARPO - you must save before renumber") != 0) return;
    RenumberEntries(hwnd);
    RefreshAll(hwnd);
    if (nRefScan > 0) nRefScan = ScanEntryReferences(hwnd, 0);
    SetListTopIndex(hwnd, top);
}

// Scans the entries' references, reporting what it finds.
void CmdScan(HWND hwnd, int) {
    nRefScan = ScanEntryReferences(hwnd, 1);
}

// Writes the entry texts to a CSV file.
void CmdTextOut(HWND hwnd, int) {
    if (W(hwnd) == 0) OutputEntryTextToCSV(hwnd);
}

// Updates the entry texts from a CSV file.
void CmdTextFromCsv(HWND hwnd, int) {
    if (W(hwnd) != 0) return;
    UpdateEntryTextFromCSV(hwnd);
    RefreshAll(hwnd);
}

// Runs the questionnaire report (QUESTPBOX) on the saved, held project file.
void CmdQuestionnaire(HWND hwnd, int) {
    if (N(hwnd) != 0 || Corvane() || W(hwnd) != 0) return;
    if (SaveFirst(hwnd, "ZARPO - you must save before creating the questionnaire") != 0) return;
    if (HoldProjectFile(hwnd, 1) != 0) return;
    RunDialog(hwnd, "QUESTPBOX", QuestionnaireReport);
    HoldProjectFile(hwnd, 0);
}

// Closes every open definition dialog.
void CmdCloseDefinitions(HWND, int) {
    CloseDefinitionDialogs();
}

// Starts data entry or one of the test inputs.
void CmdDataEntry(HWND hwnd, int command) {
    DataEntry(hwnd, command);
}

// Names the project's data file.
void CmdDataName(HWND hwnd, int) {
    DataNameCommand(hwnd);
}

// The global settings dialog at its data page.
void CmdDataSettings(HWND hwnd, int) {
    if (W(hwnd) != 0) return;
    GlobalSettingsDialog(hwnd, 1);
    UpdateProjectStatus(hwnd);
}

// Runs the data reports (REPORTBOX) on the held project file.
void CmdDataReports(HWND hwnd, int) {
    if (N(hwnd) != 0 || Corvane() || W(hwnd) != 0 || R2(hwnd) != 0) return;
    if (HoldProjectFile(hwnd, 1) != 0) return;
    RunDialog(hwnd, "REPORTBOX", DataReports);
    HoldProjectFile(hwnd, 0);
}

// Lists the data (not while minimised runs are asked for).
void CmdDataList(HWND hwnd, int) {
    if (N(hwnd) != 0 || W(hwnd) != 0 || R2(hwnd) != 0) return;
    if (lpads->nMinShow > 0)
        MessageShowText(hwnd, 384, "Data lists", MB_OK | MB_ICONEXCLAMATION);
    else
        ListData(hwnd, 1, Corvane(), szProjectPath);
}

// Converts a data file.
void CmdDataConvert(HWND hwnd, int) {
    if (Corvane()) return;
    DataConvert(hwnd, Kind(), szHelpFile, lpads->szStartDir);
}

// Exports the data after a save.
void CmdExport(HWND hwnd, int command) {
    if (N(hwnd) != 0 || W(hwnd) != 0) return;
    if (command == IDM_DATEX && lpads->nMinShow > 0) {
        MessageShowText(hwnd, 384, "Exports", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (SaveFirst(hwnd, "ZARPO - you must save before export") != 0) return;
    ShowAdvice(hwnd, ADVICE_EXPORT);
    ExportData(hwnd, command);
}

// Easy tables or quick tables.
void CmdEasyQuickTables(HWND hwnd, int command) {
    if (N(hwnd) != 0 || W(hwnd) != 0 || R2(hwnd) != 0) return;
    ShowAdvice(hwnd, ADVICE_EASYQUICK, command == IDM_TABQ);
    if (command == IDM_TABE)
        EasyTables(hwnd);
    else
        QuickTables(hwnd);
}

// Runs a tables file (or the topline count).
void CmdTables(HWND hwnd, int command) {
    if (N(hwnd) != 0 || W(hwnd) != 0 || R2(hwnd) != 0) return;
    ShowAdvice(hwnd, ADVICE_TABLES);
    TablesFile(hwnd, command == IDM_TABTOP, lpads->szStartDir);
}

// The global settings dialog at its tables page.
void CmdTablesSettings(HWND hwnd, int) {
    if (W(hwnd) == 0) GlobalSettingsDialog(hwnd, 2);
}

// Chooses the start-up folder, after asking.
void CmdStartupFolder(HWND hwnd, int) {
    if (MessageShow(hwnd, 362, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
        ChooseProgram(hwnd, 1098);
}

// Chooses the program used for one purpose.
void CmdChooseProgram(HWND hwnd, int command) {
    ChooseProgram(hwnd, command);
}

// Chooses the print style.
void CmdPrintStyle(HWND hwnd, int) {
    ChoosePrintStyle(hwnd);
}

// Shows the global settings.
void CmdViewGlobal(HWND, int) {
    ViewGlobalSettings(lpads);
}

// Shows the details of the selected entries.
void CmdViewSelected(HWND hwnd, int) {
    SelectedEntriesView(hwnd);
}

// Shows the entry list (or the quick data list).
void CmdViewList(HWND hwnd, int command) {
    if (CheckNoDefinitionDialogs(hwnd) == 0) ViewEntryList(hwnd, command == IDM_PDVQDL);
}

// Shows the data locations.
void CmdViewLocations(HWND hwnd, int) {
    if (CheckNoDefinitionDialogs(hwnd) == 0) ViewDataLocations(hwnd);
}

// Sets up the networked (or distributed) input files.
void CmdInputFiles(HWND hwnd, int command) {
    if (N(hwnd) == 0 && W(hwnd) == 0) VovevFileSetup(hwnd, command == IDM_INPUTFILENET ? 1 : 2);
}

// The quota commands, numbered from 1 in menu order.
void CmdQuota(HWND hwnd, int command) {
    if (N(hwnd) != 0 || W(hwnd) != 0) return;
    ShowAdvice(hwnd, ADVICE_QUOTA, command == IDM_QUOTATIDY);
    const int order[] = {IDM_QUOTANAME, IDM_QUOTACREATE, IDM_QUOTATIDY, IDM_QUOTAEDIT, IDM_QUOTAVIEW};
    for (int i = 0; i < 5; ++i)
        if (order[i] == command) QuotaCommand(hwnd, i + 1);
    UpdateProjectStatus(hwnd);
}

// Views (or lists) the sample file.
void CmdSample(HWND hwnd, int command) {
    if (N(hwnd) != 0 || W(hwnd) != 0) return;
    ShowAdvice(hwnd, ADVICE_SAMPLE);
    SampleCommand(hwnd, command == IDM_SAMPLEVIEW ? 1 : 2);
    UpdateProjectStatus(hwnd);
}

// Lists the appointments.
void CmdAppointments(HWND hwnd, int) {
    if (N(hwnd) == 0 && W(hwnd) == 0) AppointmentList(hwnd);
}

// The serial history commands, numbered from 1 in menu order.
void CmdSerialHistory(HWND hwnd, int command) {
    if (N(hwnd) != 0 || W(hwnd) != 0) return;
    const int order[] = {IDM_SERHISTALL, IDM_SERHISTCUR, IDM_SERHISTRES, IDM_SERCOPYCUR};
    for (int i = 0; i < 4; ++i)
        if (order[i] == command) SerialHistory(hwnd, i + 1);
}

// The help's table of contents.
void CmdHelpContents(HWND hwnd, int) {
    ShowHelpContents(hwnd);
}

// The help topic of this program.
void CmdHelpTopic(HWND hwnd, int) {
    ShowHelpTopic(hwnd, Corvane() ? 4002 : 4001);
}

// The about window.
void CmdAbout(HWND hwnd, int) {
    CreateSplashWindow(hwnd, 1);
}

// Shows the questionnaire report file.
void CmdViewQuestionnaireReport(HWND hwnd, int) {
    char path[300] = "";
    QuestionnaireFileName(hwnd, szProjectPath, path);
    ShowProjectFile(hwnd, path);
}

// Shows the data report file.
void CmdViewDataReport(HWND hwnd, int) {
    char path[300] = "";
    ReportFileName(hwnd, szProjectPath, 1, path);
    ShowProjectFile(hwnd, path);
}

// Saves after a name was chosen (posted by save-as).
void CmdDoSave(HWND hwnd, int) {
    if (NameFirst(hwnd) != 0) return;
    RewriteAndReload(hwnd);
    RefreshAll(hwnd);
}

// Ends the program with unsaved changes: save, discard or stay.
void CmdExitChanged(HWND hwnd, int) {
    ExitCommand(hwnd);
}

// Refills the entry list.
void CmdListUpdate(HWND hwnd, int) {
    EntryListRefresh(hwnd);
}

// Updates the status fields.
void CmdStatusUpdate(HWND hwnd, int) {
    UpdateProjectStatus(hwnd);
}

typedef void (*ProjectCommandRoutine)(HWND hwnd, int command);

// The routine of each command id (several ids may share one).
const struct {
    int id;
    ProjectCommandRoutine routine;
} kCommands[] = {
    {IDM_OPENMY, CmdOpenMy},
    {IDM_OPENRECENT, CmdOpenRecent},
    {IDM_PDA, CmdAbandon},
    {ID_FILE_OPENOLDPROJECT, CmdAbandon},
    {IDM_PDS, CmdSave},
    {IDM_SAVEAS, CmdSaveAs},
    {IDM_IMPORTSSS, Import},
    {IDM_IMPORTQUSA, Import},
    {IDM_IMPORTQUSB, Import},
    {IDM_IMPORTCSV, Import},
    {IDM_IMPORTCI3, Import},
    {IDM_PRINT, CmdPrint},
    {IDM_VIEW, CmdView},
    {IDM_HARBINET, CmdHarbinet},
    {IDM_EXIT, CmdExit},
    {IDM_PDG, CmdProjectSettings},
    {IDM_QUESTION, CmdInsertQuestion},
    {IDM_GRID, CmdInsertQuestion},
    {IDM_FILTER, CmdInsertFilter},
    {IDM_VARIABLE, CmdInsertFilter},
    {IDM_ENTRYU, CmdUpdateEntry},
    {IDM_ENTRYCUT, CmdCut},
    {IDM_ENTRYCOPY, CmdCopy},
    {IDM_ENTRYPASTE, CmdPaste},
    {IDM_ENTRYPASTESP, CmdPaste},
    {IDM_ENTRYD, CmdDelete},
    {IDM_APPLYFILTON, CmdApplyFilter},
    {IDM_APPLYFILTOFF, CmdApplyFilter},
    {IDM_RANDOM, CmdRandom},
    {IDM_SELECT, CmdSelect},
    {IDM_ENTRYCLEAR, CmdClearSelection},
    {IDM_ENTRYSELECTALL, CmdSelectAll},
    {IDM_NUMBER, CmdRenumber},
    {IDM_SCAN, CmdScan},
    {IDM_ENTRYTEXTOUT, CmdTextOut},
    {IDM_ENTRYTEXTCSV, CmdTextFromCsv},
    {IDM_PROC, CmdQuestionnaire},
    {IDM_CLOSEALLDEF, CmdCloseDefinitions},
    {IDM_TESTPAPER, CmdDataEntry},
    {IDM_TESTCAPI, CmdDataEntry},
    {IDM_TESTTEL, CmdDataEntry},
    {IDM_DATI, CmdDataEntry},
    {IDM_DATANAME, CmdDataName},
    {IDM_DATG, CmdDataSettings},
    {IDM_DATR, CmdDataReports},
    {IDM_DATDL, CmdDataList},
    {IDM_DATDC, CmdDataConvert},
    {IDM_DATEXCORVANE, CmdExport},
    {IDM_DATEX, CmdExport},
    {IDM_TABE, CmdEasyQuickTables},
    {IDM_TABQ, CmdEasyQuickTables},
    {IDM_TABD, CmdTables},
    {IDM_TABTOP, CmdTables},
    {IDM_TABG, CmdTablesSettings},
    {IDM_STARTUPDIR, CmdStartupFolder},
    {IDM_OPPRS, CmdChooseProgram},
    {IDM_OPVIEW, CmdChooseProgram},
    {IDM_OPEDIT, CmdChooseProgram},
    {IDM_OPCSV, CmdChooseProgram},
    {IDM_OPHARBINET, CmdChooseProgram},
    {IDM_OPSTYL, CmdPrintStyle},
    {IDM_OPDIRECTEDIT, FlipSetting},
    {IDM_OPDIRECTCSV, FlipSetting},
    {IDM_OPTABLESGLOBAL, FlipSetting},
    {IDM_PDVG, CmdViewGlobal},
    {IDM_PDVS, CmdViewSelected},
    {IDM_PDVL, CmdViewList},
    {IDM_PDVQDL, CmdViewList},
    {IDM_PDVRDL, CmdViewLocations},
    {IDM_INPUTFILENET, CmdInputFiles},
    {IDM_INPUTFILEDIS, CmdInputFiles},
    {IDM_QUOTANAME, CmdQuota},
    {IDM_QUOTACREATE, CmdQuota},
    {IDM_QUOTATIDY, CmdQuota},
    {IDM_QUOTAEDIT, CmdQuota},
    {IDM_QUOTAVIEW, CmdQuota},
    {IDM_SAMPLEVIEW, CmdSample},
    {IDM_SAMPLELIST, CmdSample},
    {IDM_APPLIST, CmdAppointments},
    {IDM_SERHISTALL, CmdSerialHistory},
    {IDM_SERHISTCUR, CmdSerialHistory},
    {IDM_SERHISTRES, CmdSerialHistory},
    {IDM_SERCOPYCUR, CmdSerialHistory},
    {IDM_HELPMENU, CmdHelpContents},
    {IDM_HELPMAIN, CmdHelpTopic},
    {IDM_HELPCORVANE, CmdHelpTopic},
    {IDM_ABOUT, CmdAbout},
    {IDME_VIEWQPR, CmdViewQuestionnaireReport},
    {IDME_VIEWRPT, CmdViewDataReport},
    {IDME_DOSAVE, CmdDoSave},
    {IDME_PDEXIT, CmdExitChanged},
    {IDME_LISTUPDATE, CmdListUpdate},
    {IDME_BOTTOMUPDATE, CmdStatusUpdate},
};

} // namespace

int MenuCommandOf(int id) {
    if (id == IDR_HELPMAIN) return GetProgramKind() == 21 ? IDM_HELPCORVANE : IDM_HELPMAIN;
    for (const auto& b : kButtonCommands)
        if (b.button == id) return b.command;
    return id;
}

void ProjectMenuGrey(HWND hwnd, HMENU popup) {
    // Deleting entries is not in this build; the selected entries' view needs a selection.
    EnableMenuItem(popup, IDM_ENTRYD, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(popup, IDM_PDVS,
                   MF_BYCOMMAND | (SelectedEntryRows(hwnd).empty() ? MF_GRAYED : MF_ENABLED));
}

void ProjectCommand(HWND hwnd, int command) {
    for (const auto& c : kCommands) {
        if (c.id == command) {
            c.routine(hwnd, command);
            return;
        }
    }
}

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

int SaveChangedProject(HWND hwnd) {
    // The entry editors are not part of this build, so every change that can be made here (the data
    // file's name, the data-files switch) lives in the settings and the image: the writer saves them.
    return RewriteAndReload(hwnd);
}
