// Table blocks of the TABLES stage: each block of code runs for every record in memory before the
// code after it; a record that jumps out of the block waits at its destination.
#pragma once
#include <cstdint>

#include "cl/execute/txcomm.h"

// Table blocks of the TABLES stage.
int txBlockStart(const int16_t* w);
// The class of the block whose start is at position at (0 it changes record values or writes, 1
// plain, 2 format settings alone); -1 when its end is not reached.
int txBlockClass(int32_t at);
void txBlockJump(int32_t d);
void txBlockNextRecord();
// The end of two blocks that went record by record together, the second from first to last: the
// stop looked at, as the second block's start does, and the records left as its end leaves them.
void txBlockPairEnd(int32_t first, int32_t last);
int txBlockEndRecord();
