// Select-entry dialog: the operator picks one entry of the loaded questionnaire.
#pragma once
#include <windows.h>

// Allowed letters: g grids, q questions, f filters, v variables; s, m, w, i, c questions and
// variables of value type 1 to 5 (s and m also the elements of grids of that type).
// Gives the entry number, -1 when cancelled, or the negative look-up result when the chosen
// name is not found. The out name (32 characters) may be null.
int SelectEntry(HWND hwnd, const char* prompt, const char* letters, char* outName);
INT_PTR CALLBACK SelectEntryDialog(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
