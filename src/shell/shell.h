// Application shell: program entry, window classes, the message loop, the window list, splash and
// full-screen picture windows.
#pragma once
#include <windows.h>
#include <cstdint>

#include "shell_ids.h"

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
    SPLASH_TIMER = 201,
};

// Picture record of the full-screen window: kept alive by its creator while the window exists.
struct PictureRecord {
    HWND hwndOwner; // receives IDME_STARTUP2 when the window closes
    HDC hdc;        // device context the bitmap was loaded for
    HBITMAP hbmp;
    int32_t nWidth;
    int32_t nHeight;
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

// Program entry, in steps that tests can run one by one.
int ProgramMain(HINSTANCE hInstance, HINSTANCE hPrev, LPSTR cmdLine, int show, int kind);
// Steps 1 to 17: gives 0 to go on to the main window, otherwise 1 with the exit code set.
int ProgramStart(HINSTANCE hInstance, const char* cmdLine, int kind, int* exitCode);
// Steps 19 and 20: releases the shared objects and closes the engine where it runs.
void ProgramEnd();
// Step 12: the file named by the command line, quotes stripped and trailing blanks cut.
void CommandLineFile(const char* cmdLine, char* out, int size);
// Step 8: the start-up folder from the current folder.
void StartupFolderFrom(const char* current, char* out, int size);
// Step 17: login and computer names, "{unknown}" when not available.
void ReadOperatorNames();
// Step 15 and 16: shared drawing objects and the accelerator table.
void LoadSharedObjects(HINSTANCE hInstance);

// Window classes, main window and the message loop.
int RegisterShellClasses(HINSTANCE hInstance, int kind);
int CreateMainWindow(HINSTANCE hInstance, HINSTANCE hPrev, LPSTR cmdLine, int show);
int RunMessageLoop(HINSTANCE hInstance);
// One message of the loop before translation: 1 when a modeless dialog or the accelerators took it.
int LoopPreTranslate(MSG* msg);
int AddWindowToList(HWND hwndOwner, HWND hwnd, int kind, int extra);
int DelWindowFromList(HWND hwndOwner, HWND hwnd);
// Kind 32: holds the named mutex, asking before a second copy runs; 1 to go on, 0 to end.
int CheckSecondCopy();
void ReleaseSecondCopy();

// Splash, about and full-screen picture windows.
LRESULT CALLBACK SplashWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FullScreenWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HWND CreateSplashWindow(HWND hwndOwner, int about);
HWND CreateFullScreenWindow(HWND hwndOwner, PictureRecord* picture);
// The empty tables window of this build.
LRESULT CALLBACK TablesWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Opens a topic of the program's help file.
void ShowHelpTopic(HWND hwnd, int topic);
