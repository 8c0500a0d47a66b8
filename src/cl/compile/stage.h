// Compilation part 2: a stage opens; the DATA stage's preamble statements.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

void rtstage();
