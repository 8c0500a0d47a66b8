// The project window of the menus and Corvane programs: the window procedure, its creation and end.
#include "shell/project_window.h"

#include <commctrl.h>

#include <cstdio>

#include "common/ads.h"
#include "common/program.h"
#include "common/settings.h"
#include "datawindow/splash.h"
#include "questionnaire/entry_list.h"
#include "questionnaire/line_io.h"
#include "questionnaire/project.h"
#include "shell/project_commands.h"
#include "shell/project_state.h"

namespace {

// The Corvane build kind.
bool Corvane() {
    return GetProgramKind() == 21;
}

// The program's module.
HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

// Posts a command to the window.
void Post(HWND hwnd, int command) {
    PostMessageA(hwnd, WM_COMMAND, command, 0);
}

// Creation: the menu with its checks, the toolbar, the status fields, the entry list and the project
// named on the command line.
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
    // A named project that is not there fails as a failed open does, with an empty image.
    bool failed = szFileToOpen[0] != 0 && CommandLineProject(hwnd) != 0;
    if (failed) szFileToOpen[0] = 0;
    if (szFileToOpen[0] == 0) {
        if (ZWFAllocate(0) != 0) return -1;
    } else {
        failed = OpenProjectFile(hwnd, 0) != 0;
    }
    if (failed) {
        szProjectPath[0] = 0;
        snprintf(lpads->szStartDir, sizeof lpads->szStartDir, "%s", iniSettings.szProjectDir);
        SetWindowTextA(hwnd, "{unknown}");
        UpdateProjectStatus(hwnd);
    }
    return 0;
}

// End: the child windows and the project memory go, the message loop ends.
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

// A click on a status field sends the command that field stands for.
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
    case WM_INITMENUPOPUP:
        ProjectMenuGrey(hwnd, (HMENU)wParam);
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
