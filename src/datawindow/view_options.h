// The data window's view options dialog.
#pragma once
#include <windows.h>

#include "records/session.h"

// Runs DATAVIEWBOX over OWNER (the box it is opened from; nullptr: the window) and applies changed fonts
// and the layout to the window HWND: 0 after OK, -1 after Cancel.
int DataViewOptions(HWND hwnd, DDS* dds, HWND owner = nullptr);
// Dialog procedure of DATAVIEWBOX; the creation parameter is the session record.
INT_PTR CALLBACK DataViewBox(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Fills the start-at combo of DATAVIEWBOX.
int FillViewEntryCombo(HWND hdlg, DDS* dds);
