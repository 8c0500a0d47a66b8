// Program-wide state that every floor reads: versions, build kinds, the window list, the help file,
// the modal depth and the shared drawing objects. The program entry sets it.
#pragma once
#include <windows.h>
#include <cstdint>

// Versions held in ADS.
#define ZARPO_VERSION "25.1h"
#define ZARPO_SHORT_VERSION "25.1"

// Window class names.
#define CLASS_DATA_WINDOW "ZARPODataWindow"
#define CLASS_MENUS_WINDOW "ZARPOMenusWindow"
#define CLASS_CORVANE_WINDOW "ZARPOCorvaneWindow"
#define CLASS_TABLES_WINDOW "ZARPOTablesWindow"
#define CLASS_SPLASH_WINDOW "ZARPO32Splash25.1"
#define CLASS_FULL_WINDOW "ZARPO32Full25.1"

// What the entry and the shell select for one build kind.
struct KindInfo {
    int nKind;
    const char* szClass;      // main window class, null when the kind has none
    const char* szTitle;      // main window title
    const char* szHelpFile;   // help file name, after the program folder
    const char* szIniName;    // settings file name without extension
    int nClassIcon;           // icon of the main window class
    const char* szSplashFile; // splash picture, after the program folder
    int nSplashDelay;         // milliseconds the first splash stays
    const char* szEdition;    // edition name in the splash title
};

// The kind's row; kinds without a row of their own get a row with no main window class.
const KindInfo* GetKindInfo(int kind);

// Entry of the window list.
struct WindowListItem {
    HWND hwnd;
    int32_t nKind;  // 100 or more: a modeless dialog that the message loop serves
    int32_t nExtra; // 1: an open definition dialog of the menus program
};

enum : int {
    WINDOW_LIST_SIZE = 110,
};

// Shell globals: cleared by the entry before it sets any of them.
struct ShellGlobals {
    WindowListItem windowList[WINDOW_LIST_SIZE];
    int nWindowList;
    int bSplashShown;     // set by the first splash window of the run
    int nSplashDelay;     // pending delay, consumed when the splash timer starts
    HWND hwndSplash;      // the splash window while it exists
    HINSTANCE hInstShell; // instance for dialogs and child windows
    HANDLE hMutexSecond;  // kind 32: held for the whole run
};
extern ShellGlobals shell;

extern char szHelpFile[261];
extern char szFileToOpen[261];
extern int nDataWindows;
extern int nModalDepth;
extern HWND hwndAccel;
extern HACCEL haccelVovev;
extern UINT nMsWheelMessage;

// Shared drawing objects, alive until the program ends.
extern HBITMAP hbmpLogo;
extern HICON hiconShell[4]; // icons 128 to 131
extern HFONT hfontDialog;
extern HBRUSH hbrushRed;

int AddWindowToList(HWND hwndOwner, HWND hwnd, int kind, int extra);
int DelWindowFromList(HWND hwndOwner, HWND hwnd);

// Opens a topic of the program's help file.
void ShowHelpTopic(HWND hwnd, int topic);
// A dialog's Cancel (the dialog ends with -1) and help button (the topic is shown): TRUE when the
// command was one of them.
INT_PTR DialogCancelOrHelp(HWND hdlg, int command, int helpButton, int topic);
// Opens a topic of the given help file.
void ShowHelpFileTopic(HWND hwnd, const char* file, int topic);

// The program instance for the data copy-and-convert dialog.
extern HINSTANCE hinstConvert;
void SetConvertInstance(HINSTANCE hinst);
