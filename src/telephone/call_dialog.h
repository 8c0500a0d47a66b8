// The retrieved-serial call dialog and the choice of the number to dial.
#pragma once
#include <windows.h>

#include "records/session.h"

// Sends the number to dial to the outside dialler in use; below 0 on failure.
int DialCurrentNumber(HWND hwnd, DDS* dds);
// DATADIALNUMBER: 1 to 5 the slot dialled, -1 Cancel; the session is its parameter.
INT_PTR CALLBACK DataDialNumber(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// DATADIALBOX: 0 not tried, 1 interview, 2 appointment, 3 dead, 4 leave as sample.
INT_PTR CALLBACK DataDial(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// The dial dialog's "Last call" line; true when the record has a call to show in its history.
bool DialLastCallText(HWND hwnd, DDS* dds, char* out, int size);
