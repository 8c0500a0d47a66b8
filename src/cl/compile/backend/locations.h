// Data locations and punch lists.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

int rtdloc(int repeat);
int rtpnch(int taken[12]);
