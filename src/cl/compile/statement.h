// Statement recogniser: the keyword that opens a statement gives its statement code.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

void rtstmt();
