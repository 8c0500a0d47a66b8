// Faults of the compiled code, and the reset of the truth and operator stacks.
#include "cl/execute/faults.h"

#include <cstdio>
#include <cstring>

#include "cl/execute/txcomm.h"
#include "cl/run/cl_messages.h"

namespace {

// Word p (1-based) of the code.
const int16_t* At(TXCOMM* tx, int32_t p) {
    return tx->lpCode + (p - 1);
}

} // namespace

// Program error 433 with a label, then the fault report.
void ProgramError(const char* label) {
    LogErrorCL(lpads, 433, label, (int)strlen(label));
    txFault();
}

void txFault() {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    char text[120];
    if (tx->nStageKind == STAGE_DATA) {
        snprintf(text, sizeof text, "Data lines %ld", (long)tx->nLinesRead);
        RunStatusText(run, 1, text);
        if (tx->nRecords > 0) {
            snprintf(text, sizeof text, "Records %ld", (long)tx->nRecords);
            RunStatusText(run, 2, text);
        }
    }
    const int op = tx->nPos >= 1 && tx->nPos <= tx->nCodeWords ? *At(tx, tx->nPos) : 0;
    snprintf(text, sizeof text, "Faulty code at position %ld, instruction is %d", (long)tx->nPos, op);
    ErrorBoxCL(nullptr, 1, text, "Faulty compiled code");
    tx->nStageLevel = 3;
    ++tx->nFaults;
}

int txCodeFault(const char* label) {
    ProgramError(label);
    return TXC_FAULT;
}

void txResetStacks() {
    TXCOMM* tx = TxComm();
    // as a record mostly leaves them: already reset
    if (tx->truth.empty() && tx->operators.size() == 1 && tx->operators[0] == 0) return;
    tx->truth.clear();
    tx->operators.resize(1);
    tx->operators[0] = 0;
}
