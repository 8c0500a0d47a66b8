// Window classes, the main window of the build kind and the one message loop.
#pragma once
#include <windows.h>

// Window classes, main window and the message loop.
int RegisterShellClasses(HINSTANCE hInstance, int kind);
int CreateMainWindow(HINSTANCE hInstance, HINSTANCE hPrev, LPSTR cmdLine, int show);
int RunMessageLoop(HINSTANCE hInstance);
// One message of the loop before translation: 1 when a modeless dialog or the accelerators took it.
int LoopPreTranslate(MSG* msg);
// Kind 32: holds the named mutex, asking before a second copy runs; 1 to go on, 0 to end.
int CheckSecondCopy();
void ReleaseSecondCopy();

// The empty tables window of this build.
LRESULT CALLBACK TablesWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
