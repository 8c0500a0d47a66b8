// Compilation part 3: a stage closes; after the last stage the internal files are completed.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

void rtfinish();

// Fills the stage's jumps: GOTO references from the label store, then the internal jumps.
void rtfilljumps();
