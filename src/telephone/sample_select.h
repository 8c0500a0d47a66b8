// Retrieving a record to call: by serial, by telephone number, the next sample record.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

// -3 a partial record was locked and read, -4 a sample record, 0 otherwise (the reason shown).
int RecordRetrieveBySerial(HWND hdlg, DDS* dds, int64_t serial);
// Copies the session's five telephone numbers back into the record's TELNUM entries.
void TelNumsToRecord(HWND hwnd, DDS* dds);
// Counts the record's non-empty telephone numbers and sets the chosen number position.
int TelNumCount(DDS* dds);
