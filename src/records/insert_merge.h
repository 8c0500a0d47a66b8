// Insert-file merge and serial change.
#pragma once
#include <windows.h>

#include "records/session.h"

// One pass of inserting the data file named in the session: 11 scan, 12 copy; below 0 on failure.
int InsertDataFile(HWND hwnd, DDS* dds, int pass);
// DATACHANGEBOX: 0 when a new serial was stored, 1 in input mode, -1 cancelled or failed.
INT_PTR CALLBACK DataChange(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
