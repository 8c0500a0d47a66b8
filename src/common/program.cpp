// Program-wide state and the build kinds' table.
#include "common/program.h"

#include <cstring>

#include "common/messages.h"

// Holds the shared globals and the fixed table that gives a build kind its window class, help file
// and splash settings. GetKindInfo falls back to a common row, so a lookup never yields null. The
// window list is kept packed: AddWindowToList appends, DelWindowFromList closes the gap, and both
// return 0 on success or -1 after a message box. A dialog's help button goes through
// DialogCancelOrHelp and ShowHelpTopic, which supplies szHelpFile, to ShowHelpFileTopic.
ShellGlobals shell;
char szHelpFile[261];
char szFileToOpen[261];
int nDataWindows;
int nModalDepth;
HWND hwndAccel;
HACCEL haccelVovev;
UINT nMsWheelMessage;

HBITMAP hbmpLogo;
HICON hiconShell[4];
HFONT hfontDialog;
HBRUSH hbrushRed;
HINSTANCE hinstConvert = nullptr;

namespace {

const KindInfo kKinds[] = {
    {10, CLASS_MENUS_WINDOW, "ZARPO menus", "\\zarpo.chm", "IniCati", 128, "\\ZARCatiF.bmp", 2000,
     "ZARPO CATI"},
    {11, CLASS_MENUS_WINDOW, "ZARPO menus", "\\zarpo.chm", "IniZAR", 128, "\\ZARF.bmp", 2000,
     "ZARPO Brevant"},
    {12, CLASS_MENUS_WINDOW, "ZARPO menus", "\\zarpo.chm", "IniVask", 128, "\\ZARVaskF.bmp", 2000,
     "ZARPO Vask"},
    {21, CLASS_CORVANE_WINDOW, "ZARPO Corvane", "\\Corvane.chm", "IniCorvane", 129, "\\CorvaneF.bmp", 4000,
     "ZARPO Corvane"},
    {31, CLASS_DATA_WINDOW, "ZARPO Data", "\\Vovev.chm", "IniVovev", 130, "\\VovevF.bmp", 3000,
     "ZARPO Vovev"},
    {32, CLASS_DATA_WINDOW, "ZARPO Data", "\\Vovev.chm", "IniVovev", 130, "\\FonraF.bmp", 5000,
     "ZARPO Fonra"},
};

// Kinds without a row of their own: no main window class.
const KindInfo kOtherKind = {0, nullptr, "ZARPO", "\\zarpo.chm", "IniZAR", 128, "\\ZARF.bmp", 2000, "ZARPO"};

} // namespace

const KindInfo* GetKindInfo(int kind) {
    for (const KindInfo& k : kKinds)
        if (k.nKind == kind) return &k;
    return &kOtherKind;
}

int AddWindowToList(HWND hwndOwner, HWND hwnd, int kind, int extra) {
    // The test comes before the append, so the count never passes the size of the array.
    if (shell.nWindowList >= WINDOW_LIST_SIZE) {
        MessageShow(hwndOwner, 201, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    shell.windowList[shell.nWindowList++] = {hwnd, kind, extra};
    return 0;
}

int DelWindowFromList(HWND hwndOwner, HWND hwnd) {
    for (int i = 0; i < shell.nWindowList; ++i) {
        if (shell.windowList[i].hwnd != hwnd) continue;
        // The later entries slide down one slot and keep their order; with 5 entries and i = 1,
        // three move. For the last entry the size is 0.
        memmove(&shell.windowList[i], &shell.windowList[i + 1],
                (shell.nWindowList - i - 1) * sizeof(WindowListItem));
        --shell.nWindowList;
        // The slot freed at the end is cleared, since the move leaves a stale copy there.
        shell.windowList[shell.nWindowList] = {};
        return 0;
    }
    MessageShowText(hwndOwner, 102, "DelWindowFromList", MB_OK | MB_ICONEXCLAMATION);
    return -1;
}

void ShowHelpFileTopic(HWND hwnd, const char* file, int topic) {
    typedef HWND(WINAPI * HtmlHelpFn)(HWND, LPCSTR, UINT, DWORD_PTR);
    // The static is set on the first call only: the library is loaded once, and after a failed
    // load help stays silent for the rest of the run.
    static HMODULE lib = LoadLibraryA("hhctrl.ocx");
    if (lib == nullptr) return;
    HtmlHelpFn fn = (HtmlHelpFn)(void*)GetProcAddress(lib, "HtmlHelpA");
    const UINT HH_HELP_CONTEXT_ = 0x000F;
    if (fn != nullptr) fn(hwnd, file, HH_HELP_CONTEXT_, (DWORD_PTR)topic);
}

void ShowHelpTopic(HWND hwnd, int topic) {
    ShowHelpFileTopic(hwnd, szHelpFile, topic);
}

INT_PTR DialogCancelOrHelp(HWND hdlg, int command, int helpButton, int topic) {
    if (command == IDCANCEL) {
        EndDialog(hdlg, -1);
        return TRUE;
    }
    if (command == helpButton) {
        ShowHelpTopic(hdlg, topic);
        return TRUE;
    }
    return FALSE;
}

void SetConvertInstance(HINSTANCE hinst) {
    hinstConvert = hinst;
}
