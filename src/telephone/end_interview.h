// End of interview and failed contact.
#pragma once
#include <windows.h>

#include "records/session.h"

// DATAENDBOX: 0 save, -1 back to the questionnaire.
INT_PTR CALLBACK DataEnd(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// DATAFAILBOX: -1 cancel, 2 appointment, 3 dead, 4 leave as sample.
INT_PTR CALLBACK DataFail(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
