// Compilation part 1: listing, internal file headers, reserved ranges, special texts and the pass
// over the control section.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

void rtmn0();
void rtspec();
