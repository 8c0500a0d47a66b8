// Application shell: program entry, window classes and the message loop.
#pragma once
#include <windows.h>
#include <cstdint>

#include "common/program.h"
#include "datawindow/splash.h"
#include "shell_ids.h"

// Program entry, in steps that tests can run one by one.
int ProgramMain(HINSTANCE hInstance, HINSTANCE hPrev, LPSTR cmdLine, int show, int kind);
// The start up to the main window: gives 0 to go on to the main window, otherwise 1 with the exit code set.
int ProgramStart(HINSTANCE hInstance, const char* cmdLine, int kind, int* exitCode);
// The end: releases the shared objects and closes the engine where it runs.
void ProgramEnd();
// The file named by the command line, quotes stripped and trailing blanks cut.
void CommandLineFile(const char* cmdLine, char* out, int size);
// The start-up folder from the current folder.
void StartupFolderFrom(const char* current, char* out, int size);
// Login and computer names, "{unknown}" when not available.
void ReadOperatorNames();
// Shared drawing objects and the accelerator table.
void LoadSharedObjects(HINSTANCE hInstance);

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
