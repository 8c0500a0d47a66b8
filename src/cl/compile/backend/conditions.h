// Condition compiler: code tests, value tests and comparisons joined by logical operators.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

int rtcond();

// Clears the test state and the loaded-operand caches before a condition.
void rtcondreset();
