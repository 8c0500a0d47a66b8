// Values of CL variables at run time and the table increment.
#pragma once
#include <cstdint>

#include "cl/execute/txcomm.h"
#include "cl/run/cl_words.h"

void txLoadVar(int n);
void TXSTV();
int txColumnText(int type, int32_t first, int32_t width, int32_t from, int32_t to);
void txCountEvent(int slot);

// A system variable's value (fallback when the stage has none) and its setting.
int32_t txSysValue(int slot, int32_t fallback);
void txSysSet(int slot, int32_t value);
void txPreserve(int type);
int TXDIS(int code, int32_t position);
int16_t& TxSpareWord(); // a zeroed word that stands for words outside the variable data

// Absolute 1-based word of the variable data (called for most instructions: kept inline).
inline int16_t& TxWord(int32_t w) {
    TXCOMM* tx = TxComm();
    if (tx == nullptr || tx->lpVars == nullptr || w < 1 || w > tx->nVarBlockWords) return TxSpareWord();
    return tx->lpVars[w - 1];
}

// The 32- and 64-bit values in the words from absolute word w.
namespace txwords {

inline int32_t Get32(int32_t w) {
    return ClJoin32(TxWord(w), TxWord(w + 1));
}

inline int64_t Get64(int32_t w) {
    uint64_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= (uint64_t)(uint16_t)TxWord(w + i) << (16 * i);
    return (int64_t)v;
}

inline void Put32(int32_t w, int32_t v) {
    TxWord(w) = (int16_t)(v & 0xFFFF);
    TxWord(w + 1) = (int16_t)((uint32_t)v >> 16);
}

inline void Put64(int32_t w, uint64_t v) {
    for (int i = 0; i < 4; ++i)
        TxWord(w + i) = (int16_t)((v >> (16 * i)) & 0xFFFF);
}

} // namespace txwords

void txIncrementTable();

// The shape of one part of a table: rows by cols, each with its total first when asked.
struct TxPartShape {
    int32_t rows, cols;
    bool rowTotal, colTotal;
};
// The cells of one part of a table of shape p that an increment adds to for codes a and b of lists
// A and B of at most one code each (-1 none): rows r[0] and, when nr is 2, r[1] (the total first) by
// columns c[0] and c[1] likewise; false for none.
struct TxFewCells {
    int32_t r[2], c[2];
    int nr, nc;
};
inline bool txFewCellsOf(const TxPartShape& p, int32_t a, int32_t b, TxFewCells* f) {
    const bool rowCode = a >= 0 && a < p.rows, colCode = b >= 0 && b < p.cols;
    if (!(p.rowTotal || rowCode) || !(p.colTotal || colCode)) return false;
    *f = {{p.rowTotal ? 0 : a, a},
          {p.colTotal ? 0 : b, b},
          p.rowTotal && rowCode ? 2 : 1,
          p.colTotal && colCode ? 2 : 1};
    return true;
}
// The same for the increment of a table of one part whose operand words are op, for nA and nB codes
// (at most one each), its checks first (a code outside the checked range, or no code where a total
// does not stand for it, adds nothing).
inline bool txFewCells(const int16_t* op, int32_t nA, int32_t a, int32_t nB, int32_t b, TxFewCells* f) {
    const int32_t cols = op[2], rows = op[3];
    const int16_t ccheck = op[5], rcheck = op[6], flags = op[7];
    const bool rowTotal = (flags & 2) != 0, colTotal = (flags & 1) != 0;
    if ((nA == 0 && (!rowTotal || rcheck != 0)) || ((rcheck & 0x8000) && nA > 0 && a >= rows + rcheck) ||
        (nB == 0 && (!colTotal || ccheck != 0)) || (ccheck < 0 && b >= cols + ccheck))
        return false;
    return txFewCellsOf({rows, cols, rowTotal, colTotal}, nA > 0 ? a : -1, nB > 0 ? b : -1, f);
}

void txIncrementStats();
void txPunchRecord();
