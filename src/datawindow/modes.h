// Modes of the data window, its title and record status, and how input begins on a record.
#pragma once
#include <windows.h>

#include <string>

#include "records/session.h"

// Sets the mode (0 none, 1 test, 2 input, 3 verify, 4 update, 5 view, 6 saving), its flags and text.
void SetVovevMode(HWND hwnd, DDS* dds, int mode);
// The bracketed part of the window title: test, no data file, or none.
void SetDataWindowTitle(HWND hwnd, DDS* dds);
// The four fields of the middle status row: data file, serial, record count and position.
void ShowRecordStatus(HWND hwnd, DDS* dds);
// Begins input on the record named by the record key, reading it in the view, update and verify modes.
void BeginRecordVovev(HWND hwnd, DDS* dds);
// Starts a test record on screen.
void StartRecordEntry(HWND hwnd, DDS* dds);
// Once-per-record call time and the tries-today count; returns 0.
int TriesTodayCheck(HWND hwnd, DDS* dds);
// -1 (after a warning beep, dropping it) while keyed input is pending, else 0.
int KeyVovevPending(HWND hwnd, DDS* dds);
// The echo field (last field of the top status row); cut to 200 characters and "...".
void ShowEchoText(DDS* dds, const wchar_t* text);
// The code texts of the selected response rows in the echo field.
void ResponseEchoShow(HWND hwnd, DDS* dds);
// Stores a verbatim answer in the session's verbatim text store.
void StoreVerbatimText(HWND hwnd, DDS* dds, int item, const wchar_t* text);
// Empties the serial index (SerialIndexClear) and makes the entry list rows afresh; 0.
int SerialIndexReset(HWND hwnd, DDS* dds);
// Removes the current serial index row after its record was deleted.
void SerialIndexRemoveRow(HWND hwnd, DDS* dds);
// Sets the start-of-record system entries below the furthest item to unset.
void ClearStartOfRecordEntries(DDS* dds);

// Texts of the status fields, as shown.
std::string ModeText(int mode);
std::string DataWindowText(int id);
