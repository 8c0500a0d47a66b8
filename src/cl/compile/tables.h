// TABULATE, +TABULATE and MANIPTABLE: the table directory entry, its span of the table-value space,
// the increment and manipulation code; the pass blocks of a TABLES stage and a table's formats.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

// Compiles one table statement (codes 4, 21, 25) up to and past its comma, faults left pending.
void rttabstmt();
void rtpass(int action);
void rttfmt(const TABLEDIRENTRY* entry);
