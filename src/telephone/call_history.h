// The call history of a record: DATAHISTORYBOX and the texts of its calls.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "records/session.h"

// DATAHISTORYBOX: 0.
INT_PTR CALLBACK DataHistory(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// ZZZLR0 holds a text or ZZZSR0 a code above 0: the record has a call history to show.
BOOL CallHistoryPresent(DDS* dds);
// The "Called" text of one call from its stored date (yyyymmdd) and time (hhmmss); "Unknown" when
// both are missing.
void CallHistoryWhen(int32_t date, int32_t time, char* out, int size);
// The weekday name, two blanks and the long date of the user's locale; the weekday only once where
// the locale's long date names it already.
std::string WeekdayLongDate(const SYSTEMTIME& day);
