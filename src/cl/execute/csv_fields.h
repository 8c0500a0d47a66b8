// CSV field values: a field of the current CSV line read into register A or R, and stored.
#pragma once
#include <cstdint>

void TXCSVFIELD(int variable, int type);
// A CSV field of bare digits (at most 15) up to the separator or the line's end: its value.
bool txCsvBareDigits(const wchar_t* text, wchar_t separator, int64_t* value);
// The word in a record of the 4-byte integer variable a field's store writes, -1 when it has none.
int32_t txCsvIntWord(int variable);
// A field of at most nine bare digits stored in the variable at word (txCsvIntWord), as TXCSVFIELD
// stores it; false (nothing done) for any other field.
bool txCsvStoreInt(int variable, int32_t word);
