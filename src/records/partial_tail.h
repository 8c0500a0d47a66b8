// The partial (appointments) file's last record cut short: found, told once per place, and filled out
// to a whole record before the next append.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "records/session.h"

// True when the open partial file ends in an incomplete record: its size is not a whole number of
// records, or its last line has no line end (a write cut short). The first time it is found at a place,
// a message names the file and the offset. `offset` (may be null) gets where that record begins.
bool PartialTailCheck(HWND hwnd, DDS* dds, int32_t* offset);
// The message of PartialTailCheck for an incomplete record at `start`, shown once per place.
void PartialTailTell(HWND hwnd, DDS* dds, int32_t start);
// What brings a file of `end` bytes to whole records of `slot` bytes (lines of `line` bytes, CR LF
// ended), given `remains`, the bytes past its last whole record. When the remains lie as a record's
// lines would, the place is blanked whole, as a finished record's place is (*at = the place); otherwise
// (the file is not in records of this size) blanks are only added after the end (*at = end). Empty when
// the file already ends on a whole record.
std::string PartialTailFill(int32_t end, int32_t slot, int32_t line, const std::string& remains, int32_t* at);
