// Statement recogniser: the keyword that opens a statement gives its statement code; the pass
// blocks of a TABLES stage.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

void rtstmt();
// Opens (1) or closes (2) a pass block of a TABLES stage.
void rtpass(int action);
