// The serial change dialog.
#pragma once
#include <windows.h>

#include "records/session.h"

// DATACHANGEBOX: 0 when a new serial was stored, 1 in input mode, -1 cancelled or failed.
INT_PTR CALLBACK DataChange(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// The same dialog for a duplicate serial of an insert file (DDS::pfnNewSerial).
INT_PTR AskNewSerial(HWND hwnd, DDS* dds);
