// The common file boxes (open and save) with comdlg32 loaded on the first box, not at the program's
// start: with what it pulls in, comdlg32 costs a start more than all the other system libraries.
#pragma once

#include <windows.h>
#include <commdlg.h>

// GetOpenFileNameA, GetSaveFileNameA and CommDlgExtendedError; FALSE, and CDERR_INITIALIZATION as
// the error, when comdlg32 cannot be loaded.
BOOL OpenFileBox(OPENFILENAMEA* box);
BOOL SaveFileBox(OPENFILENAMEA* box);
DWORD FileBoxError();
