// Simple statements (codes 1 to 99): data handling, display and dialogue, jumps and labels, SELECT,
// FORMAT=, IGNORE and the arithmetic assignments; the table statements go to rttabstmt.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

void rtsimple();

// Compiles an arithmetic assignment (codes 26, 27) to the target rt->targ: the expression, 181, the store.
void rtassign();

// The data area of COUNT, PRINT, PUNCH and READ: location and length. 0, or the fault left pending.
int rtbuffer(int32_t* location, int32_t* length);
