// The data window's view options dialog, and the answer and completion-code lists of the call dialogs.
#pragma once
#include <windows.h>

#include "records/session.h"

// Runs DATAVIEWBOX and applies changed fonts and the layout: 0 after OK, -1 after Cancel.
int DataViewOptions(HWND hwnd, DDS* dds);
// Dialog procedure of DATAVIEWBOX; the creation parameter is the session record.
INT_PTR CALLBACK DataViewBox(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Fills the start-at combo of DATAVIEWBOX.
int FillViewEntryCombo(HWND hdlg, DDS* dds);
// Fills list box 1252 of a call dialog with the answers of the current record.
int RecordDataListFill(HWND hdlg, DDS* dds);
// Fills a list box with the completion codes offered for the current call.
int TrellanCodeListFill(DDS* dds, HWND hwndList);
