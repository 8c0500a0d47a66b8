// Clearing the current record and taking up a partial or sample record again.
#pragma once
#include <windows.h>

#include "records/session.h"

// Sets the item's value to its missing marker and its state to 0.
void ClearEntryValue(HWND hwnd, DDS* dds, int item);
// Every value to its missing marker, start-of-record system entries filled afresh.
void ClearRecord(HWND hwnd, DDS* dds);
// The window's per-record state and the record cleared; 0.
int ResetRecord(HWND hwnd, DDS* dds);
// Rebuilds the state of a record just read: 0 to go on, -1 when it is out of quota or not eligible.
int RecordResume(HWND hwnd, DDS* dds);
