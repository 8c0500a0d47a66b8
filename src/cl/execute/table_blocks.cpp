// Table blocks of the TABLES stage: each block of code runs for every record in memory before the
// code after it; a record that jumps out of the block waits at its destination.
#include "cl/execute/table_blocks.h"

#include <cstdio>
#include <cstring>

#include "cl/execute/faults.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_words.h"
#include "cl/run/run_startup.h"

namespace {

int32_t Register(TXCOMM* tx) {
    const int32_t w = tx->nRecordBase + 1;
    if (tx->lpVars != nullptr && w >= 1 && w + 1 <= tx->nVarBlockWords)
        return ClJoin32(tx->lpVars[w - 1], tx->lpVars[w]);
    return txwords::Get32(w);
}

void SetRegister(TXCOMM* tx, int32_t v) {
    txwords::Put32(tx->nRecordBase + 1, v);
}

bool Within(const TXCOMM* tx, int32_t d) {
    return d >= tx->nBlockFirst && d <= tx->nBlockLast;
}

// The current record goes on at its jump register's destination: true, or false when it waits.
bool Resume(TXCOMM* tx) {
    const int32_t d = Register(tx);
    if (d == 0) {
        tx->nPos = tx->nBlockFirst;
    } else if (Within(tx, d)) {
        SetRegister(tx, 0);
        tx->nPos = d;
        ++tx->nResumed;
    } else {
        return false;
    }
    tx->nReturnDepth = 0;
    // (mostly as the record left them: already reset)
    if (!tx->truth.empty() || tx->operators.size() != 1 || tx->operators[0] != 0) txResetStacks();
    return true;
}

// Instructions that make a block not plain: they change record values or write.
bool NotPlain(int op) {
    switch (op) {
    case 30:
    case 38:
    case 42:
    case 63:
    case 64:
    case 65:
    case 66:
    case 74:
    case 75:
    case 76:
    case 81:
    case 90:
    case 91:
    case 96:
    case 129:
    case 131:
    case 176:
    case 177:
    case 178:
        return true;
    default:
        return (op >= 140 && op <= 148) || (op >= 183 && op <= 187);
    }
}

} // namespace

int txBlockClass(int32_t at) {
    TXCOMM* tx = TxComm();
    int cls = 2;
    for (int32_t p = at;;) {
        if (p < 1 || p > tx->nCodeWords) return -1;
        const int op = tx->lpCode[p - 1];
        if (op == OP_BLOCKEND) return cls;
        const int32_t step = ClInstructionLength(tx->lpCode + p - 1, tx->nCodeWords - p + 1);
        if (step == 0) return -1;
        if (op != OP_FORMAT && cls != 0) cls = NotPlain(op) ? 0 : 1;
        p += step;
    }
}

int txBlockStart(const int16_t* w) {
    TXCOMM* tx = TxComm();
    const int32_t at = tx->nPos;
    if (tx->nStageKind != STAGE_TABLES) return txCodeFault("BLOCK");
    if (lpads->bNoLoop) {
        tx->nPos = at + 3;
        return TXC_GO;
    }
    CheckStopCL();
    if (TxRun() != nullptr && TxRun()->nStop != CL_RUNNING) return TXC_END_STAGE;
    const int32_t len = ClJoin32(w[1], w[2]);
    tx->nBlockFirst = at + 3;
    tx->nBlockLast = at + len;
    const int cls = txBlockClass(at);
    if (cls < 0) return txCodeFault("BLOCK");
    tx->nBlockClass = (int16_t)cls;
    tx->bBlock = true;
    tx->nBlockRecord = 1;
    tx->nRecordBase = 0;
    if (!Resume(tx)) txBlockNextRecord();
    return TXC_GO;
}

void txBlockNextRecord() {
    TXCOMM* tx = TxComm();
    while (++tx->nBlockRecord <= tx->nPassRecords) {
        tx->nRecordBase = (tx->nBlockRecord - 1) * tx->nWordsPerRecord;
        if (Resume(tx)) return;
    }
    tx->nPos = tx->nBlockLast + 1;
    tx->nBlockClass = 0;
    tx->bBlock = false;
    tx->nRecordBase = (tx->nPassRecords > 0 ? tx->nPassRecords - 1 : 0) * tx->nWordsPerRecord;
}

void txBlockPairEnd(int32_t first, int32_t last) {
    TXCOMM* tx = TxComm();
    CheckStopCL();
    tx->nBlockFirst = first;
    tx->nBlockLast = last;
    tx->nBlockRecord = tx->nPassRecords;
    txBlockNextRecord();
}

void txBlockJump(int32_t d) {
    TXCOMM* tx = TxComm();
    SetRegister(tx, d);
    if (Within(tx, d)) {
        SetRegister(tx, 0);
        tx->nPos = d;
        return;
    }
    txBlockNextRecord();
}

// End of the stage code: records that wait at a destination run the code again (98), once some
// record was resumed since the last start; the others are finished.
int txBlockEndRecord() {
    TXCOMM* tx = TxComm();
    bool waiting = false;
    for (int32_t r = 0; r < tx->nPassRecords; ++r) {
        tx->nRecordBase = r * tx->nWordsPerRecord;
        int16_t* words = tx->lpVars + tx->nRecordBase; // the register's two words, when in the data
        if (tx->lpVars == nullptr || tx->nRecordBase < 0 || tx->nRecordBase + 2 > tx->nVarBlockWords) {
            const int32_t d = Register(tx);
            if (d < 1)
                SetRegister(tx, TX_FINISHED_SLOT);
            else
                waiting = true;
        } else if (ClJoin32(words[0], words[1]) < 1) {
            ClPutLong(words, TX_FINISHED_SLOT);
        } else {
            waiting = true;
        }
    }
    // A rerun in which no record went on would wait for ever: its records are finished.
    if (waiting && tx->bRerun && tx->nResumed == 0) waiting = false;
    tx->bBlock = false;
    tx->nRecordBase = 0;
    tx->bRerun = waiting;
    tx->nResumed = 0;
    return waiting ? TXC_RERUN_PASS : TXC_NEXT_PASS;
}
