// Starting each record of the data window: the start loop over the start-of-interview dialog, and the
// choice of the next serial in the verify, update and view modes.
#pragma once
#include <windows.h>

#include "records/session.h"

// 0 when a record is ready for keying, -1 when none is (the window cleared, or a command posted to it).
int StartNextRecord(HWND hwnd, DDS* dds);
// DATANEXTBOX: 0 the next serial and the mode are set, -1 nothing chosen.
INT_PTR CALLBACK DataNext(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
