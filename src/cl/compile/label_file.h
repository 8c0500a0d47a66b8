// Records of the internal label file: text parts and control records.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

int rtlabel(const char* text, int length, int kind);

// Moves the .ICF write position to the next position of the form 4k + 1 (a zero word between), so
// the 32-bit fields of the block written there lie where 32-bit values are read.
void rtalign();

// count: words of a "%F" (1) or "%R" (5) record; the other kinds have fixed contents.
int KATEXT(int kind, const int16_t* words, int count, int32_t* position);
// The formats that differ from the run's, as a "%F" record; its position, 0 when none differ.
int32_t FormatRecord();
