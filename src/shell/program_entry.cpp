// Program entry: application record, build kind, folders, settings, command line, shared objects.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/punch_codes.h"
#include "common/program.h"
#include "common/settings.h"
#include "cl/engine/cl_engine.h"
#include "cl/run/run_driver.h"
#include "shell/project_state.h"
#include "datawindow/splash.h"
#include "shell/main_window.h"
#include "shell/program_entry.h"
#include "shell_ids.h"
#include "view/view_window.h"

namespace {

// Copies a text (none as empty) into a field of the given size.
void CopyText(char* out, int size, const char* text) {
    if (size <= 0) return;
    snprintf(out, size, "%s", text ? text : "");
}

} // namespace

void CommandLineFile(const char* cmdLine, char* out, int size) {
    if (size <= 0) return;
    memset(out, 0, size);
    if (cmdLine == nullptr) return;
    const char* start = cmdLine;
    size_t len;
    if (*start == '"') {
        ++start;
        const char* close = strchr(start, '"');
        len = close ? (size_t)(close - start) : strlen(start);
    } else {
        len = strlen(start);
    }
    // Longer than a path: cut to the buffer (the tail would name a different file anyway).
    if (len > (size_t)size - 1) len = size - 1;
    memcpy(out, start, len);
    out[len] = 0;
    TrimTrailingBlanks(out);
}

void StartupFolderFrom(const char* current, char* out, int size) {
    CopyText(out, size, current);
    size_t n = strlen(out);
    if (n > 1 && out[n - 1] == '\\') out[n - 1] = 0;
}

void ReadOperatorNames() {
    DWORD n = sizeof lpads->szLogin;
    if (!GetUserNameA(lpads->szLogin, &n) || lpads->szLogin[0] == 0) strcpy(lpads->szLogin, "{unknown}");
    n = sizeof lpads->szComputer;
    if (!GetComputerNameA(lpads->szComputer, &n) || lpads->szComputer[0] == 0)
        strcpy(lpads->szComputer, "{unknown}");
}

void LoadSharedObjects(HINSTANCE hInstance) {
    hbmpLogo = LoadBitmapA(hInstance, "SMALLZAR");
    for (int i = 0; i < 4; ++i)
        hiconShell[i] =
            (HICON)LoadImageA(hInstance, MAKEINTRESOURCEA(128 + i), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE);
    haccelVovev = LoadAcceleratorsA(hInstance, "ACCELINPUT");
    if (haccelVovev == nullptr)
        ShowMessageBox(nullptr, "ZARPO load error", "Vovev Accelerator keys not found",
                       MB_OK | MB_ICONEXCLAMATION);
    LOGFONTA lf = {};
    lf.lfHeight = -14;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    strcpy(lf.lfFaceName, "MS Shell Dlg");
    hfontDialog = CreateFontIndirectA(&lf);
    hbrushRed = CreateSolidBrush(RGB(255, 0, 0));
}

int ProgramStart(HINSTANCE hInstance, const char* cmdLine, int kind, int* exitCode) {
    *exitCode = 0;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    InitCommonControlsEx(&icc);

    memset(lpads, 0, sizeof *lpads);
    lpads->nCLMode = kind;
    SetProgramKind(kind);
    PunchTableInit(lpads);
    SetConvertInstance(hInstance);
    RegisterViewServices();

    lpads->hInstance = hInstance;
    strcpy(lpads->szVersion, ZARPO_VERSION);
    strcpy(lpads->szShortVersion, ZARPO_SHORT_VERSION);
    strcpy(lpads->szProjectVersion, ZARPO_SHORT_VERSION);

    char exe[261] = "";
    GetModuleFileNameA(nullptr, exe, 260);
    SplitPathName(exe, lpads->szProgramDir, sizeof lpads->szProgramDir, nullptr, 0, nullptr, 0);

    lpads->nProgramKind = kind;
    if (kind < 10 || kind > 32) {
        ShowMessageBox(nullptr, "ZARPO fatal error", "Configuration error", MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }

    memset(&shell, 0, sizeof shell);
    memset(szHelpFile, 0, sizeof szHelpFile);
    memset(szFileToOpen, 0, sizeof szFileToOpen);
    nDataWindows = 0;
    nModalDepth = 0;
    hwndAccel = nullptr;
    haccelVovev = nullptr;
    shell.hInstShell = hInstance;

    char current[261] = "";
    GetCurrentDirectoryA(260, current);
    StartupFolderFrom(current, lpads->szStartDir, sizeof lpads->szStartDir);

    snprintf(szHelpFile, sizeof szHelpFile, "%s%s", lpads->szProgramDir, GetKindInfo(kind)->szHelpFile);

    if (kind != 31 && kind != 32 && InitCL(lpads, szHelpFile) != 0) {
        *exitCode = -1;
        return 1;
    }

    ProgramSettings(1);

    CommandLineFile(cmdLine, szFileToOpen, sizeof szFileToOpen);
    if (szFileToOpen[0] == 0) CopyText(lpads->szStartDir, sizeof lpads->szStartDir, iniSettings.szProjectDir);

    nMsWheelMessage = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    LoadSharedObjects(hInstance);
    ReadOperatorNames();
    return 0;
}

void ProgramEnd() {
    if (hbmpLogo) DeleteObject(hbmpLogo);
    if (hfontDialog) DeleteObject(hfontDialog);
    if (hbrushRed) DeleteObject(hbrushRed);
    for (HICON& icon : hiconShell) {
        if (icon) DestroyIcon(icon);
        icon = nullptr;
    }
    hbmpLogo = nullptr;
    hfontDialog = nullptr;
    hbrushRed = nullptr;
    ReleaseSecondCopy();
    if (projectWindow.hMenu != nullptr) DestroyMenu(projectWindow.hMenu);
    projectWindow.hMenu = nullptr;
    int kind = GetProgramKind();
    if (kind != 31 && kind != 32) CloseCL("X");
}

int ProgramMain(HINSTANCE hInstance, HINSTANCE hPrev, LPSTR cmdLine, int show, int kind) {
    int exitCode = 0;
    if (ProgramStart(hInstance, cmdLine, kind, &exitCode) != 0) return exitCode;
    if (CreateMainWindow(hInstance, hPrev, cmdLine, show)) exitCode = RunMessageLoop(hInstance);
    ProgramEnd();
    return exitCode;
}
