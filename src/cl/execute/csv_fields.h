// CSV field values: a field of the current CSV line read into register A or R, and stored.
#pragma once
#include <cstdint>

#include "cl/execute/data_pieces.h"

void TXCSVFIELD(int variable, int type);
// A CSV field of bare digits (at most 15) up to the separator or the line's end: its value. Its
// value does not hang on the formats.
template <typename Ch> inline bool txCsvBareDigitsOf(const Ch* t, unsigned separator, int64_t* value) {
    uint32_t low = 0; // the first nine digits in 32 bits
    int digits = 0;
    while (digits < 9 && t[digits] >= '0' && t[digits] <= '9')
        low = low * 10 + (uint32_t)(t[digits++] - '0');
    int64_t m = low;
    while (digits < 16 && t[digits] >= '0' && t[digits] <= '9')
        m = m * 10 + (t[digits++] - '0');
    const unsigned end = t[digits];
    if (digits == 0 || digits > 15 ||
        !(end == separator || (end == '\r' && (t[digits + 1] == '\n' || t[digits + 1] == 0)) || end == '\n' ||
          end == 0))
        return false;
    *value = m;
    return true;
}
// The same of the field at unit pos of a CSV text held as bytes or UTF-16.
inline bool txCsvBareDigits(const TXPIECES& text, int32_t pos, wchar_t separator, int64_t* value) {
    if (text.nUnit == 2)
        return txCsvBareDigitsOf(reinterpret_cast<const wchar_t*>(text.lpBuf) + pos, separator, value);
    return txCsvBareDigitsOf(reinterpret_cast<const unsigned char*>(text.lpBuf) + pos, separator, value);
}

// The text of the CSV field at unit pos of the text held as UTF-16 (quotes taken off, at most size - 1
// characters, at most 2,049; leading and trailing blanks dropped): its length.
int txCsvFieldWide(const TXPIECES& text, wchar_t separator, int32_t pos, wchar_t* out, int size);

// The word in a record of the 4-byte integer variable a field's store writes, -1 when it has none.
int32_t txCsvIntWord(int variable);
