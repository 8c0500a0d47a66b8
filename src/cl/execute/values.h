// Values of CL variables at run time and the table increment.
#pragma once
#include <cstdint>

#include "cl/execute/txcomm.h"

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
    uint32_t lo = (uint16_t)TxWord(w), hi = (uint16_t)TxWord(w + 1);
    return (int32_t)(lo | hi << 16);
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
void txIncrementStats();
void txPunchRecord();
