// Operands of compiled CL instructions and the data record's columns, for the instruction families
// of the interpreter.
#pragma once
#include <cmath>
#include <cstdint>

#include "cl/execute/txcomm.h"
#include "cl/run/cl_words.h"
#include "common/punch_codes.h"

namespace txops {

// Halves away from zero.
inline double RoundHalf(double x) {
    double i = std::trunc(x);
    const double f = x - i;
    if (f >= 0.5) i += 1;
    if (f <= -0.5) i -= 1;
    return i;
}

// Word of variable address v in the current record; 0 when v has no place.
inline int32_t VarWord(TXCOMM* tx, int32_t v) {
    if (v < 0 || v >= (int32_t)tx->index.size()) return 0;
    return tx->index[v] + tx->nRecordBase;
}

// The instruction is done: on to the next.
inline int Done(TXCOMM* tx, int32_t next) {
    tx->nPos = next;
    return TXC_GO;
}

// The n columns from c lie in the data record.
inline bool ColumnsInside(TXCOMM* tx, int32_t c, int32_t n) {
    return tx->lpRaw != nullptr && c >= 1 && n >= 0 && (int64_t)c + n - 1 <= tx->nRawCols;
}

// Column c as a character; a punch column through the punch table.
inline char ColumnChar(TXCOMM* tx, int32_t c) {
    if (tx->nRecordKind == RK_NARROW) return ((const char*)tx->lpRaw)[c];
    if (tx->nRecordKind == RK_WIDE) return tx->lpRaw[c] < 128 ? (char)tx->lpRaw[c] : '?';
    char ch = ' ';
    PunchToChars(lpads, &tx->lpRaw[c], 1, &ch);
    return ch;
}

// One character of the locale code page into column c.
inline void SetColumnChar(TXCOMM* tx, int32_t c, char ch) {
    if (tx->nRecordKind == RK_NARROW)
        ((char*)tx->lpRaw)[c] = ch;
    else if (tx->nRecordKind == RK_WIDE)
        tx->lpRaw[c] = (uint8_t)ch;
    else
        CharsToPunch(&ch, 1, &tx->lpRaw[c]);
}

} // namespace txops
