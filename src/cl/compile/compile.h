// Compilation phase of a CL run: preprocessor and compiler, from the script to the .ICF and .ILF.
#pragma once
#include <windows.h>

// Compiles the run's script; 0 done, non-zero (or the stop flag set) failed.
int COMRTI(HWND owner);
