// Table blocks of the TABLES stage: each block of code runs for every record in memory before the
// code after it; a record that jumps out of the block waits at its destination.
#pragma once
#include <cstdint>

#include "cl/execute/txcomm.h"

// Table blocks of the TABLES stage.
int txBlockStart(const int16_t* w);
void txBlockJump(int32_t d);
void txBlockNextRecord();
int txBlockEndRecord();
