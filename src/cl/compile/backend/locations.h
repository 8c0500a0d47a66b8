// Data locations, punch lists and the code count CT( of a list of variables.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

int rtdloc(int repeat);
int rtpnch(int taken[12]);
int rtcntl();
