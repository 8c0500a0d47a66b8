// How input begins on a record, its verbatim texts and the serial index rows of the entry list; the
// status rows are in status_fields.h.
#pragma once
#include <windows.h>

#include <string>

#include "datawindow/status_fields.h"
#include "records/session.h"

// Begins input on the record named by the record key, reading it in the view, update and verify modes.
void BeginRecordVovev(HWND hwnd, DDS* dds);
// Starts a test record on screen.
void StartRecordEntry(HWND hwnd, DDS* dds);
// Once-per-record call time and the tries-today count; returns 0.
int TriesTodayCheck(HWND hwnd, DDS* dds);
// -1 (after a warning beep, dropping it) while keyed input is pending, else 0.
int KeyVovevPending(HWND hwnd, DDS* dds);
// Stores a verbatim answer in the session's verbatim text store.
void StoreVerbatimText(HWND hwnd, DDS* dds, int item, const wchar_t* text);
// Empties the serial index (SerialIndexClear) and makes the entry list rows afresh; 0.
int SerialIndexReset(HWND hwnd, DDS* dds);
// Removes the current serial index row after its record was deleted.
void SerialIndexRemoveRow(HWND hwnd, DDS* dds);
// Sets the start-of-record system entries below the furthest item to unset.
void ClearStartOfRecordEntries(DDS* dds);
