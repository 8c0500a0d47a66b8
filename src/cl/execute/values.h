// Values of CL variables at run time, CSV field values, and the table increment.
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
void TXCSVFIELD(int variable, int type);
// A CSV field of bare digits (at most 15) up to the separator or the line's end: its value.
bool txCsvBareDigits(const wchar_t* text, wchar_t separator, int64_t* value);
int TXDIS(int code, int32_t position);
int16_t& TxSpareWord(); // a zeroed word that stands for words outside the variable data

// Absolute 1-based word of the variable data (called for most instructions: kept inline).
inline int16_t& TxWord(int32_t w) {
    TXCOMM* tx = TxComm();
    if (tx == nullptr || tx->lpVars == nullptr || w < 1 || w > tx->nVarBlockWords) return TxSpareWord();
    return tx->lpVars[w - 1];
}

void txIncrementTable();
void txIncrementStats();
void txExpandPairs();
void txPunchRecord();
