// Suspended input, call history and new serial information.
#pragma once
#include <windows.h>

#include <string>

#include "records/session.h"

// DATAABORTBOX: -1 return to the questionnaire, 2 continue later, 3 terminate, 4 leave as sample,
// 10 discard.
INT_PTR CALLBACK DataAbort(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// DATAHISTORYBOX: 0.
INT_PTR CALLBACK DataHistory(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// DATANEWSERIAL: 0 start the interview, -1 cancel.
INT_PTR CALLBACK DataNewSerial(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);

// ZZZLR0 holds a text or ZZZSR0 a code above 0: the record has a call history to show.
BOOL CallHistoryPresent(DDS* dds);
// The "Called" text of one call from its stored date (yyyymmdd) and time (hhmmss); "Unknown" when
// both are missing.
void CallHistoryWhen(int32_t date, int32_t time, char* out, int size);
// The weekday name, two blanks and the long date of the user's locale; the weekday only once where
// the locale's long date names it already.
std::string WeekdayLongDate(const SYSTEMTIME& day);
