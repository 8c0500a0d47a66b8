// The raw record buffer that a data file read in fixed lengths needs.
#pragma once
#include <windows.h>

// Bytes of the raw buffer for the named data file (its fixed-length mark stripped); 0 when the file
// is not read in fixed lengths.
int txRawBufferSize(HWND hwnd, char* name);
