// Cross reference of a stage and the check of the texts its tables need for printing.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

void rtxref();
int rttexts();
