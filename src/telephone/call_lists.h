// The lists of the call dialogs: the record's answers so far, the completion codes offered and an
// entry's responses.
#pragma once
#include <windows.h>

#include "records/session.h"

// Fills list box 1252 of a call dialog with the answers of the current record.
int RecordDataListFill(HWND hdlg, DDS* dds);
// Fills a list box with the completion codes offered for the current call.
int TrellanCodeListFill(DDS* dds, HWND hwndList);
// Fills the list box with the item's response texts; returns the rows added.
int ResponseListFill(HWND hwnd, DDS* dds, int item, int skipFirst, HWND list);
