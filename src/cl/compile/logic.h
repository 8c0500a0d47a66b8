// Conditional, definition and assignment statements (codes 101 to 112).
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

void rtlogic();
