// CSV field values: a field of the current CSV line read into register A or R, and stored.
#pragma once
#include <cstdint>

void TXCSVFIELD(int variable, int type);
// A CSV field of bare digits (at most 15) up to the separator or the line's end: its value.
bool txCsvBareDigits(const wchar_t* text, wchar_t separator, int64_t* value);
