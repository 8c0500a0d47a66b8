// Texts of stored values: fitting a typed number to its field, the verbatim texts and placing field
// texts into the output record.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "records/session.h"

enum : int {
    VERBATIM_TEXT_SIZE = 5001, // a verbatim text: at most 5,000 characters and the terminator
};

// A wide text in the code page (CP_ACP, CP_UTF8).
std::string WideToCodePage(const std::wstring& text, UINT codePage);
// The warning beep of a refused or changed value (none in a quiet session); counted in nBeeps.
void WarningBeep(DDS* dds);
// The number typed for a field of the width and decimals, rounded or cut to fit and written back to
// the text; MISSING_DOUBLE for an empty or faulty text. A refused or changed number beeps.
double CheckNumberText(HWND hwnd, DDS* dds, char* text, int decimals, int width);
// The item's verbatim text (out holds VERBATIM_TEXT_SIZE characters); empty when it has none.
void GetVerbatimTextWide(HWND hwnd, DDS* dds, int item, wchar_t* out);
// The same in the locale's code page (out holds VERBATIM_TEXT_SIZE bytes).
void GetVerbatimText(HWND hwnd, DDS* dds, int item, char* out);
// Puts count characters of the text into the output record from the column.
void PutRecordText(DDS* dds, int32_t column, const char* text, int count);
