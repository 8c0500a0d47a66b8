// Table references (#name), the parts that select their cells, table cells and table functions as
// operands, and the print-table statements of a PRINT stage.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

// Table references: '#name' made current (its number, or -1 with the fault pending); the part that
// follows it; a table cell as an operand; the table functions TSUM .. TMED after their '('.
int rttabr();
int rtpart();
int rtcell();
int rttabfunc(int code);

// Emits the reference (128, and 123 .. 125 for a part) of the current table and part.
void rttabref();
void rtprnt();
