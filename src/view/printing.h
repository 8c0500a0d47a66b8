// Printing text files with a print style: the file and the style and printer chosen, then the print.
#pragma once
#include <windows.h>

#include "view/print_job.h"
#include "view/style_dialogs.h"

// Asks for the file to print; 0 chosen, 1 not.
int SelectFileToPrint(HWND owner, SDS* sds);
// Reads the style (asking for one, or opening STYLEBOX when none is read), then the printer; 0 or 1.
int ChooseStyleAndPrinter(HWND owner, SDS* sds, const char* stylePath);
// The printer's abort procedure: an error code from the spooler shows "Print aborted" and cancels the
// job; without one the print's progress box takes its messages, and FALSE once it was cancelled.
BOOL CALLBACK PrintAbortProc(HDC hdc, int code);
// Prints the job's file on its printer with its style; 0 printed or abandoned, 1 not started.
int PrintTextFile(HWND owner, SDS* sds);
// The print command: a file, a style and a printer chosen, then the print.
void PrintFile(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir);
// Prints the file of a view window.
void PrintViewFile(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir,
                   const char* path);
