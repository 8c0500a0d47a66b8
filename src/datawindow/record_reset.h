// The data window's side of clearing and taking up a record.
#pragma once
#include <windows.h>

#include "records/session.h"

// The record's values cleared (ClearRecordValues) and the entry list repainted.
void ClearRecord(HWND hwnd, DDS* dds);
// The window's per-record state and the record cleared; 0.
int ResetRecord(HWND hwnd, DDS* dds);
// Rebuilds the state of a record just read: 0 to go on, -1 when it is out of quota or not eligible.
int RecordResume(HWND hwnd, DDS* dds);
