// Forward jumps of the compiler: their origins and destinations, with the format set in force at
// each destination.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

int rtposi(int opcode, int mode, int slot);
