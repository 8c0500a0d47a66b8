// The project window around the open project: open, reset, the data-files switch, the command
// checks, the status fields, the layout and the toolbar.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "cl/run/format_table.h"
#include "common/ads.h"
#include "common/messages.h"
#include "common/toolbar_buttons.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/program.h"
#include "common/settings.h"
#include "questionnaire/entry_list.h"
#include "questionnaire/entry_texts.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_writer.h"
#include "questionnaire/project.h"
#include "questionnaire/reference_check.h"
#include "shell/project_state.h"

int nDataLists;
int nQuickTables;
int nTablesWindows;
ProjectWindowState projectWindow;

namespace {

// The Corvane build kind.
bool Corvane() {
    return GetProgramKind() == 21;
}

// The script file's path from the project's name in the start-up folder.
void ScriptPathFromProject() {
    char name[261] = "";
    SplitPathName(szProjectPath, nullptr, 0, name, sizeof name, nullptr, 0);
    char out[261];
    if (BuildFileName(lpads->szStartDir, (int)strlen(lpads->szStartDir), name, (int)strlen(name), "stp", out,
                      260) == 0) {
        out[260] = 0;
        TrimTrailingBlanks(out);
        snprintf(lpads->szScriptPath, sizeof lpads->szScriptPath, "%s", out);
    }
}

} // namespace

const char* ProjectExtension(const char* file) {
    int kind = GetProgramKind();
    if (kind == 31 || kind == 32) return "zif";
    if (kind != 21) return "zdf";
    size_t n = strlen(file);
    return n >= 4 && _stricmp(file + n - 4, ".zrf") == 0 ? "zrf" : "zrfx";
}

int CommandLineProject(HWND hwnd) {
    // A name given relative to the working folder (the program started in the project's folder).
    char full[MAX_PATH] = "";
    DWORD n = GetFullPathNameA(szFileToOpen, sizeof full, full, nullptr);
    if (n > 0 && n < sizeof full) snprintf(szFileToOpen, sizeof szFileToOpen, "%s", full);
    char folder[261] = "", name[261] = "", path[300] = "";
    SplitPathName(szFileToOpen, folder, sizeof folder, name, sizeof name, nullptr, 0);
    ComposePath(path, sizeof path, folder, name, ProjectExtension(szFileToOpen));
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        MessageShowFile(hwnd, 135, path, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    return 0;
}

int OpenProjectFile(HWND hwnd, int reopen) {
    const char* ext = ProjectExtension(szFileToOpen);
    char name[261] = "";
    SplitPathName(szFileToOpen, lpads->szStartDir, sizeof lpads->szStartDir, name, sizeof name, nullptr, 0);
    ComposePath(szProjectPath, sizeof szProjectPath, lpads->szStartDir, name, ext);
    snprintf(szProjectName, sizeof szProjectName, "%s.%s", name, ext);
    SetWindowTextA(hwnd, szProjectName);
    AddRecentProject(szProjectPath);
    if (!reopen) {
        SetGlobalDefaults(lpads);
        SetProjectChanged(hwnd, 0, 0);
        if (MasterFileLoad(hwnd, 0) != 0) return -1;
    }
    SetCurrentDirectoryA(lpads->szStartDir);
    if (Corvane()) lpads->cSwitch[2] = 'M';
    ScriptPathFromProject();
    EntryListRefresh(hwnd);
    SetListFocus(hwnd, -1);
    UpdateProjectStatus(hwnd);
    if (!reopen) nRefScan = ScanEntryReferences(hwnd, 0);
    return 0;
}

int ResetProject(HWND hwnd) {
    nRefScan = 4;
    lpads->szLastDataFile[0] = 0;
    lpads->szScriptPath[0] = 0;
    szProjectPath[0] = 0;
    szProjectName[0] = 0;
    if (hMasterFile != INVALID_HANDLE_VALUE) CloseHandle(hMasterFile);
    hMasterFile = INVALID_HANDLE_VALUE;
    if (Corvane()) lpads->cSwitch[2] = 'M';
    flinit(lpads);
    SetWindowTextA(hwnd, "{unknown}");
    SetGlobalDefaults(lpads);
    EntryIndexFree(hwnd);
    FreeGlobalHandle(hwnd, &hglbZWF, "hglbZWF");
    nZWFSize = 0;
    LoadFormatTableCL();
    SetProjectChanged(hwnd, 0, 0);
    return 0;
}

std::string ProjectModeText() {
    if (Corvane()) return "Corvane";
    std::string s = lpads->cSwitch[6] == 'A' ? "A" : "B";
    if (lpads->cSwitch[1] == 'L') s += " L";
    if (lpads->cSwitch[0] == 'D') s += " D";
    return s;
}

std::string ProjectSelectionText(int selected, int entries) {
    char text[80];
    snprintf(text, sizeof text, "%d selected out of %d", selected, entries);
    return text;
}

std::string ProjectStatusText(int field) {
    switch (field) {
    case STATUS_MODE:
        return ProjectModeText();
    case STATUS_SELECTION:
        return ProjectSelectionText(EntryListSelectedCount(), nEntries);
    case STATUS_CHANGED:
        return bProjectChanged ? "Changes not saved" : "";
    case STATUS_PATH:
        return std::string(" ") + szProjectPath;
    case STATUS_TITLE:
        return std::string(" ") + projset.szTitle;
    }
    return "";
}

void UpdateProjectStatus(HWND hwnd) {
    for (int f = 0; f < 5; ++f)
        if (projectWindow.hwndStatus[f] != nullptr)
            SetWindowTextA(projectWindow.hwndStatus[f], ProjectStatusText(f).c_str());
    SetTitleBracket(hwnd, bProjectChanged ? "Changes not saved" : "", 0);
}

int SetDataFilesExist(HWND hwnd) {
    if (lpads->cSwitch[0] == 'D') return 0;
    int zzz = 0;
    for (int n = 0; n < nEntries && zzz < 3; ++n) {
        EDS e{};
        EntryGetByNumber(n, &e);
        if (_strnicmp(e.szName, "ZZZ", 3) == 0) ++zzz;
    }
    if (zzz < 2) MessageShow(hwnd, 469, MB_OK | MB_ICONEXCLAMATION);
    auto switchOn = [&]() {
        lpads->cSwitch[0] = 'D';
        int saved = wqnewq(hwnd, nullptr, -1);
        MasterFileLoad(hwnd, 0);
        EntryListRefresh(hwnd);
        UpdateProjectStatus(hwnd);
        if (saved == 0 && lpads->cSwitch[0] == 'D') MessageShow(hwnd, 369, MB_OK | MB_ICONINFORMATION);
    };
    int rc = SetProjectChanged(hwnd, 1, 0);
    if (rc >= 0) {
        switchOn();
    } else if (rc == -1) {
        MasterFileLoad(hwnd, 0);
    }
    if (lpads->cSwitch[0] != 'D') {
        if (SetProjectChanged(hwnd, 1, 1) >= 0) {
            switchOn();
            if (lpads->cSwitch[0] == 'D') return 1;
        }
        MessageShow(hwnd, 307, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    return 1;
}

void LayoutProjectWindow(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    int width = rc.right, height = rc.bottom;
    int bar = 0;
    if (projectWindow.hwndToolbar != nullptr) {
        RECT tb;
        GetWindowRect(projectWindow.hwndToolbar, &tb);
        bar = tb.bottom - tb.top;
    }
    UINT flags = SWP_NOACTIVATE | SWP_NOZORDER;
    if (hwndEntryList != nullptr)
        SetWindowPos(hwndEntryList, nullptr, 0, bar + 6, width, height - bar - 54, flags);
    const int place[5][4] = {{10, height - 22, 50, 18},
                             {70, height - 44, 140, 18},
                             {70, height - 22, 140, 18},
                             {220, height - 44, width - 230, 18},
                             {220, height - 22, width - 230, 18}};
    for (int f = 0; f < 5; ++f)
        if (projectWindow.hwndStatus[f] != nullptr)
            SetWindowPos(projectWindow.hwndStatus[f], nullptr, place[f][0], place[f][1], place[f][2],
                         place[f][3], flags);
}

int CreateProjectToolbar(HWND hwnd) {
    struct Button {
        int image, command;
        bool notCorvane;
    };
    // A separator has image -1.
    const Button table[] = {
        {-1, 0, false},
        {0, IDR_OPENMY, false},
        {1, IDR_OPENRECENT, false},
        {2, IDR_PDS, false},
        {-1, 0, false},
        {23, IDR_HARBINET, true},
        {-1, 0, true},
        {3, IDR_PDG, true},
        {-1, 0, true},
        {4, IDR_QUESTION, true},
        {5, IDR_FILTER, false},
        {6, IDR_GRID, true},
        {7, IDR_VARIABLE, false},
        {-1, 0, false},
        {8, IDR_ENTRYU, false},
        {9, IDR_ENTRYCUT, false},
        {10, IDR_ENTRYCOPY, false},
        {11, IDR_ENTRYPASTE, false},
        {12, IDR_ENTRYPASTESP, false},
        {-1, 0, false},
        {13, IDR_SCAN, false},
        {14, IDR_PROC, true},
        {-1, 0, true},
        {15, IDR_DATI, true},
        {-1, 0, false},
        {16, IDR_DATDL, false},
        {17, IDR_DATEXCORVANE, true},
        {-1, 0, false},
        {18, IDR_TABE, false},
        {19, IDR_TABQ, false},
        {20, IDR_TABD, false},
        {-1, 0, false},
        {21, IDR_HELPMAIN, false},
        {22, IDR_HELPMENU, false},
    };
    TBBUTTON buttons[40] = {};
    int count = 0;
    for (const Button& b : table) {
        if (b.notCorvane && Corvane()) continue;
        buttons[count++] = ToolbarButton(b.image, b.command);
    }
    projectWindow.hwndToolbar = CreateToolbarEx(
        hwnd, WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | TBSTYLE_WRAPABLE, IDC_PROJECTTOOLBAR, 24,
        GetModuleHandleA(nullptr), IDR_ZARMAIN, buttons, count, 24, 22, 18, 16, sizeof(TBBUTTON));
    if (projectWindow.hwndToolbar == nullptr) return -1;
    SendMessageA(projectWindow.hwndToolbar, TB_SETBITMAPSIZE, 0, MAKELONG(18, 16));
    SendMessageA(projectWindow.hwndToolbar, TB_AUTOSIZE, 0, 0);
    return 0;
}

int CheckProjectState(HWND hwnd, int need) {
    if (need && szProjectPath[0] == 0) {
        MessageShow(hwnd, bProjectChanged ? 151 : 150, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    return 0;
}

int CheckNoDefinitionDialogs(HWND hwnd) {
    for (;;) {
        int open = 0;
        for (int i = 0; i < shell.nWindowList; ++i)
            if (shell.windowList[i].nExtra == 1) ++open;
        if (open == 0) return 0;
        if (MessageShow(hwnd, 298, MB_YESNO | MB_ICONQUESTION) != IDYES) return -1;
        SendMessageA(lpads->hwndMain ? lpads->hwndMain : hwnd, WM_COMMAND, IDM_CLOSEALLDEF, 0);
    }
}

namespace {

// Refuses with the message while the count of open windows is above 0.
int Refuse(HWND hwnd, int count, int message) {
    if (count <= 0) return 0;
    MessageShow(hwnd, message, MB_OK | MB_ICONEXCLAMATION);
    return -1;
}

} // namespace

int CheckNoDataList(HWND hwnd) {
    return Refuse(hwnd, nDataLists, 300);
}
int CheckNoQuickTable(HWND hwnd) {
    return Refuse(hwnd, nQuickTables, 299);
}
int CheckNoTablesWindow(HWND hwnd) {
    return Refuse(hwnd, nTablesWindows, 301);
}
int CheckNoDataWindow(HWND hwnd) {
    return Refuse(hwnd, nDataWindows, 302);
}

int CheckNoOpenWindows(HWND hwnd) {
    if (CheckNoDefinitionDialogs(hwnd) != 0 || CheckNoDataList(hwnd) != 0 || CheckNoQuickTable(hwnd) != 0 ||
        CheckNoTablesWindow(hwnd) != 0 || CheckNoDataWindow(hwnd) != 0)
        return -1;
    return 0;
}
