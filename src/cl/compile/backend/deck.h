// SHEETS and DECK statements: DECK, SLIDE and SH are checked for their form; no code is compiled.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

void rtdeck();
