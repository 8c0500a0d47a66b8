// The interpreter of compiled CL code: the instruction cycle, the record cycle of a DATA stage,
// the pass loop of a TABLES stage, and the jump, record and format instructions.
#pragma once
#include <cstdint>

#include "cl/execute/txcomm.h"

void txInterpret();
