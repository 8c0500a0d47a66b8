// Listings of the data file and the list filter.
#pragma once
#include <windows.h>

#include "records/session.h"

// Writes the contents of the current record (0), the list members (1) or all records (2) to a view file
// and shows it.
void ViewRecordContents(HWND hwnd, DDS* dds, int which);
void ViewSerialPositions(HWND hwnd, DDS* dds);
void ViewMissingSerials(HWND hwnd, DDS* dds);
// DATAFILTERBOX: makes a serial list by a filter condition; the session is its parameter.
INT_PTR CALLBACK DataFilter(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);

// After a record is read: clears the values, unpacks the record, builds its entry order and runs the
// entry logic over every item without stopping at unanswered entries. 0, or -1 after a message.
int RecordLogicPass(HWND hwnd, DDS* dds);
