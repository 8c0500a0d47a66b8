// End of interview, failed contact and the quota side of a record.
#pragma once
#include <windows.h>

#include "records/session.h"

// DATAENDBOX: 0 save, -1 back to the questionnaire.
INT_PTR CALLBACK DataEnd(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// DATAFAILBOX: -1 cancel, 2 appointment, 3 dead, 4 leave as sample.
INT_PTR CALLBACK DataFail(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);

// The note of the quota cell that stopped the record ("%s/%d  %s", or "%s is empty" for code 0 or
// less); the entry name also goes to ZZZQFE. Always 0.
int QuotaFailNote(HWND hwnd, DDS* dds, const char* name, int code, const char* description);
// Takes the record's pending claims off the quota lines; with the file flag under the quota file
// lock, read afresh and written back. Always 0.
int QuotaWithdrawRecord(HWND hwnd, DDS* dds, int withFile);
