// Checks of texts a questionnaire designer types: arithmetic definitions, new entry names and
// lists of table format settings.
#pragma once
#include <windows.h>

// Checks an arithmetic definition and writes its normal form (execution form when the flag is set).
// 0 valid, 1 empty (out text "0"), -1 after a message.
int ParseArithmetic(HWND hwnd, const char* text, int executionForm, char* out, int outSize);

// Checks and cleans a name typed for a new entry (at least 31 characters of room).
// 0 acceptable, -1 after a message; the cleaned name then also goes to the edit control.
int EntryNameCheck(HWND hwnd, HWND hwndEdit, char* name);

// Checks a list of SETFMT settings; mode 2 allows only ITB, ITC, ITR and WFS. 0 valid, -1 not.
// Trailing "/" and blanks are cut off the list in place.
int CheckFormatList(HWND hwnd, int mode, char* list);
