// Format options: FORMAT= and the format lists of table statements (rtfmt), and the format sets
// sent to the execution phase (rtfmtx).
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

// Reads format options: mode 1 sets the current formats (FORMAT=), mode 0 collects the pairs in
// nStmtFmt. Returns the character that ended the list, or the fault left pending.
int rtfmt(int mode);
void rtfmtx();
