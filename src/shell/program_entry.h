// Program entry: the start in steps that tests can run one by one, and the end.
#pragma once
#include <windows.h>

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
