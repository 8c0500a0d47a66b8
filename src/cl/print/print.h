// Print phase of a CL run: the tables of the .ITF as paged text, CSV and XtabML.
#pragma once
#include <windows.h>

// Prints the run's tables; 0 done, non-zero (or the stop flag set) failed.
int COMPRI(HWND owner);
