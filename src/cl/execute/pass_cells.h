// The records of a TABLES pass through a block of plain table statements (and, before it, a block of
// table cells stored in real variables), one record after another with their cells added straight
// in the pages of the tables, while every page of the table space fits the cache.
#pragma once
#include <cstdint>
#include <vector>

#include "cl/execute/txcomm.h"
#include "cl/run/clvars.h"

// The codes of a table's rows or columns from the record: a single-coded variable's code (its
// bits up and down, codes 1 to n) or, bits, the set bits of a multi-coded variable, n of them from
// bit lo of its word (lo + n at most 64). Word 0: none (no code).
struct PassList {
    bool bits = false;
    int32_t word = 0;
    int16_t up = 0, down = 0, lo = 0, n = 0;
};
// A table statement of one part (cell kinds 1 and 3) by its rows and its columns, each read from the
// record, with no weight or the value of a real variable as weight W1 or W2. Words are a record's,
// less its base.
struct PassTable {
    int32_t weightWord = 0; // 0 none
    bool weightW1 = true;
    PassList rows, cols;
    const int16_t* increment = nullptr; // the operand words of its OP_TABULATE
};
// A table cell stored in a real variable: the cell of OP_CELLOF cell for the code of the
// single-coded variable at fieldWord (its bits up and down), into the real variable at storeWord.
struct PassStore {
    int32_t fieldWord = 0;
    int16_t up = 0, down = 0;
    const int16_t* cell = nullptr;
    uint64_t reciprocal = 0;
    int32_t storeWord = 0;
};

// x0 after k adds of 1 to a float or double cell, each add rounded as the cell keeps it.
float txAddOnes(float x0, uint64_t k);
double txAddOnes(double x0, uint64_t k);
// Whether a table statement's increment can go this way: one part, kind 1 or 3, no added code.
bool txPassTableFits(const int16_t* increment);
// From the block's record, each record whose next record goes on without a jump waiting: its cells
// stored, then its tables' cells added, as the statements one by one have them; the block then
// stands at the first record left (the last of the pass, or one before a jump), for the statements to
// take it and those after it. The stores' cells must not be among those the tables add to. False
// when the run stops.
bool txPassCells(TXCOMM* tx, clvars* run, const std::vector<PassStore>& stores,
                 const std::vector<PassTable>& tables);
