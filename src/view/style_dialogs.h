// The print style dialog STYLEBOX and its sub-dialogs.
#pragma once
#include <windows.h>

#include "view/print_job.h"

// The style dialog STYLEBOX on its own, to define styles without printing.
void DefinePrintStyle(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir);
// STYLEBOX on a job record (printing opens it when no style was chosen).
INT_PTR RunStyleBox(HWND owner, SDS* sds);
