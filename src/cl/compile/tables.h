// TABULATE, +TABULATE and MANIPTABLE: the table directory entry, its span of the table-value space,
// the increment and manipulation code, and the SELECT LEVEL test of table variables.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

// Compiles one table statement (codes 4, 21, 25) up to and past its comma, faults left pending.
void rttabstmt();
// True when the variable is available at the SELECT LEVEL in force.
bool rtlevelok(const VARENTRY& v);
