// Window classes, the main window of the build kind, the one message loop and the window list.
#include <windows.h>

#include <cstring>

#include "common/ads.h"
#include "common/messages.h"
#include "datawindow/data_window.h"
#include "shell/project_window.h"
#include "common/program.h"
#include "datawindow/splash.h"
#include "shell/main_window.h"
#include "shell_ids.h"

namespace {

const char kMutexName[] = "{B10E4E6A-F012-49C6-BDEC-6C442BC71DAD}";

// Start mode of the data window as the main window of the data-entry program.
int nMainStartMode = 0;

// Registers one window class with its icon, a system colour background and a menu.
bool RegisterOne(HINSTANCE hInstance, const char* name, WNDPROC proc, UINT style, int extra, int icon,
                 int background, const char* menu) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(hInstance, MAKEINTRESOURCEA(icon));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(INT_PTR)(background + 1);
    wc.lpszMenuName = menu;
    wc.lpszClassName = name;
    if (RegisterClassExA(&wc)) return true;
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

int RegisterShellClasses(HINSTANCE hInstance, int kind) {
    bool ok = true;
    if (kind == 21)
        ok &= RegisterOne(hInstance, CLASS_CORVANE_WINDOW, ProjectWindow, CS_BYTEALIGNWINDOW | CS_OWNDC, 0,
                          129, COLOR_MENU, nullptr);
    else if (kind >= 10 && kind <= 12)
        ok &= RegisterOne(hInstance, CLASS_MENUS_WINDOW, ProjectWindow, CS_BYTEALIGNWINDOW | CS_OWNDC, 0, 128,
                          COLOR_MENU, nullptr);
    if (kind != 21)
        ok &= RegisterOne(hInstance, CLASS_DATA_WINDOW, Main,
                          CS_BYTEALIGNCLIENT | CS_OWNDC | (kind == 32 ? CS_NOCLOSE : 0), 4, 130, COLOR_MENU,
                          nullptr);
    if (kind != 31 && kind != 32)
        ok &= RegisterOne(hInstance, CLASS_TABLES_WINDOW, TablesWndProc, CS_BYTEALIGNCLIENT | CS_OWNDC, 4,
                          131, COLOR_MENU, "TABLEMENU");
    int splashIcon = kind == 21 ? 129 : (kind == 31 || kind == 32) ? 130 : 128;
    ok &= RegisterOne(hInstance, CLASS_SPLASH_WINDOW, SplashWndProc, CS_HREDRAW | CS_VREDRAW, 0, splashIcon,
                      COLOR_WINDOW, nullptr);
    ok &= RegisterOne(hInstance, CLASS_FULL_WINDOW, FullScreenWndProc, CS_DBLCLKS, 4, 128, COLOR_WINDOW,
                      nullptr);
    return ok ? 0 : -1;
}

int CheckSecondCopy() {
    HANDLE h = CreateMutexA(nullptr, TRUE, kMutexName);
    DWORD err = GetLastError();
    if (h != nullptr && err != ERROR_ALREADY_EXISTS) {
        shell.hMutexSecond = h;
        return 1;
    }
    int answer =
        ShowMessageBox(GetFocus(), "You are already running ZARPO Fonra, do you want to run a second copy?",
                       "ZARPO Fonra already running", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer != IDYES) {
        if (h != nullptr) {
            ReleaseMutex(h);
            CloseHandle(h);
        }
        return 0;
    }
    shell.hMutexSecond = h;
    return 1;
}

void ReleaseSecondCopy() {
    if (shell.hMutexSecond == nullptr) return;
    ReleaseMutex(shell.hMutexSecond);
    CloseHandle(shell.hMutexSecond);
    shell.hMutexSecond = nullptr;
}

int CreateMainWindow(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
    int kind = GetProgramKind();
    if (kind == 32 && !CheckSecondCopy()) return 0;
    RegisterShellClasses(hInstance, kind);

    const KindInfo* info = GetKindInfo(kind);
    HWND hwnd = nullptr;
    if (info->szClass != nullptr) {
        void* param = (kind == 31 || kind == 32) ? &nMainStartMode : nullptr;
        nMainStartMode = 0;
        hwnd = CreateWindowExA(0, info->szClass, info->szTitle, WS_OVERLAPPEDWINDOW | WS_MAXIMIZE, 4, 4, 630,
                               460, nullptr, nullptr, hInstance, param);
    }
    lpads->hwndMain = hwnd;
    if (hwnd == nullptr) {
        MessageShow(nullptr, 118, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    // The project window makes its splash while it is created: showing the window must not hide it.
    if (shell.hwndSplash != nullptr && IsWindow(shell.hwndSplash))
        SetWindowPos(shell.hwndSplash, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    return 1;
}

int LoopPreTranslate(MSG* msg) {
    // The about window has a dialog frame but is no dialog: Escape gives it the Cancel command that a
    // dialog would get.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
        char cls[64] = "";
        GetClassNameA(msg->hwnd, cls, sizeof cls);
        if (strcmp(cls, CLASS_SPLASH_WINDOW) == 0) {
            SendMessageA(msg->hwnd, WM_COMMAND, IDCANCEL, 0);
            return 1;
        }
    }
    for (int i = 0; i < shell.nWindowList; ++i) {
        const WindowListItem& item = shell.windowList[i];
        if (item.nKind >= 100 && IsWindow(item.hwnd) && IsDialogMessageA(item.hwnd, msg)) return 1;
    }
    if (nDataWindows > 0 && nModalDepth == 0 && hwndAccel != nullptr && haccelVovev != nullptr &&
        (msg->hwnd == hwndAccel || IsChild(hwndAccel, msg->hwnd)) &&
        TranslateAcceleratorA(hwndAccel, haccelVovev, msg))
        return 1;
    return 0;
}

int RunMessageLoop(HINSTANCE) {
    MSG msg = {};
    for (;;) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) break;
        if (got == -1) return 0;
        if (LoopPreTranslate(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}

LRESULT CALLBACK TablesWndProc(HWND, UINT, WPARAM, LPARAM) {
    return -1;
}
