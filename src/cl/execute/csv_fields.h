// CSV field values: a field of the current CSV line read into register A or R, and stored.
#pragma once
#include <cstdint>

void TXCSVFIELD(int variable, int type);
// A CSV field of bare digits (at most 15) up to the separator or the line's end: its value. Its
// value does not hang on the formats.
inline bool txCsvBareDigits(const wchar_t* t, wchar_t separator, int64_t* value) {
    uint32_t low = 0; // the first nine digits in 32 bits
    int digits = 0;
    while (digits < 9 && t[digits] >= L'0' && t[digits] <= L'9')
        low = low * 10 + (uint32_t)(t[digits++] - L'0');
    int64_t m = low;
    while (digits < 16 && t[digits] >= L'0' && t[digits] <= L'9')
        m = m * 10 + (t[digits++] - L'0');
    const wchar_t end = t[digits];
    if (digits == 0 || digits > 15 ||
        !(end == separator || (end == L'\r' && (t[digits + 1] == L'\n' || t[digits + 1] == 0)) ||
          end == L'\n' || end == 0))
        return false;
    *value = m;
    return true;
}

// The word in a record of the 4-byte integer variable a field's store writes, -1 when it has none.
int32_t txCsvIntWord(int variable);
