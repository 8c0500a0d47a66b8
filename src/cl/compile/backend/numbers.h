// Number readers of the compiler: 16-, 32- and 64-bit whole numbers at the scanner.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

// Fault 18 or 36 left pending; the result is then 0.
int32_t rtnum16();
int32_t rtnum32();
int64_t rtnum64();
