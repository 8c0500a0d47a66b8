// Table references and parts, the work array of table manipulation (load, combine, store, constants,
// %TEX, %TVAL, %TNEG), cells as values and the value lists of list tables.
#pragma once
#include <cstdint>

#include "cl/execute/txcomm.h"

void TXTABLEPART(bool storing = false);
int TXLISTLOOKUP(const int16_t* w);

// A table cell at its word position by the table's cell kind (floats for kinds 1 and 2).
double txTableCell(TXCOMM* tx, int32_t pos, int kind);
// R := the table cell of code A (OP_CELLOF with its operand words from w); with the reciprocal of
// txCellOfReciprocal(w), a code below 65,537 finds its row by a multiplication.
void txCellOf(TXCOMM* tx, const int16_t* w, uint64_t reciprocal = 0);
// 2^32 / (the columns of OP_CELLOF w less 1), rounded up; 0 when it has less than 2 columns.
uint64_t txCellOfReciprocal(const int16_t* w);
