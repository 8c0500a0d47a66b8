// CSV field values: a field of the current CSV line read into register A or R, and stored.
#pragma once
#include <cstdint>

#include "cl/execute/data_pieces.h"

void TXCSVFIELD(int variable, int type);

// True when the CR at text[at] ends a CSV data line on its own: no LF follows it (after further CRs).
// A CR that the text at hand ends in is not one (the line is read again with more text).
template <typename Ch> inline bool txLoneCR(const Ch* text, int at) {
    while (text[at] == (Ch)'\r')
        ++at;
    return text[at] != (Ch)'\n' && text[at] != 0;
}

// The text of the CSV field at unit pos of the text held as UTF-16 (quotes taken off, at most size - 1
// characters, at most 2,049; leading and trailing blanks dropped): its length.
int txCsvFieldWide(const TXPIECES& text, wchar_t separator, int32_t pos, wchar_t* out, int size);

// The word in a record of the 4-byte integer variable a field's store writes, -1 when it has none.
int32_t txCsvIntWord(int variable);
