// Suspended input and new serial information; the call history they show is in call_history.h.
#pragma once
#include <windows.h>

#include "records/session.h"
#include "telephone/call_history.h"

// DATAABORTBOX: -1 return to the questionnaire, 2 continue later, 3 terminate, 4 leave as sample,
// 10 discard.
INT_PTR CALLBACK DataAbort(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// DATANEWSERIAL: 0 start the interview, -1 cancel.
INT_PTR CALLBACK DataNewSerial(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
