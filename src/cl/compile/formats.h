// Format options: FORMAT= and the format lists of table statements (rtfmt), and the format sets
// sent to the execution phase (rtfmtx); a table's own formats (rttfmt).
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

// Reads format options: mode 1 sets the current formats (FORMAT=), mode 0 collects the pairs in
// nStmtFmt. Returns the character that ended the list, or the fault left pending.
int rtfmt(int mode);
void rtfmtx();
// The pairs of a table's own "%F" record: their word count, -1 after a read fault.
int ReadFormatRecord(const TABLEDIRENTRY& e, int16_t* words);
// The start formats, then those of the table's own record (none for null).
void rttfmt(const TABLEDIRENTRY* entry);
