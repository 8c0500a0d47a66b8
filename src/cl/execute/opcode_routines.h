// Which routine runs each instruction of compiled CL code: one row per opcode, from which the
// interpreter makes its dispatch and its straight runs' steps.
#pragma once
#include <cstdint>

#include "cl/execute/txcomm.h"
#include "cl/run/cl_opcodes.h"

// A family's routine: runs instruction w (opcode op) and moves the instruction position, to next
// for all but jumps. Returns TXC_GO, a continuation code for the interpreter, TXC_FAULT (the fault
// already reported) or TX_STOP.
typedef int (*TxOpRoutine)(TXCOMM* tx, const int16_t* w, int op, int32_t next);

// How an instruction goes in a straight run of the interpreter (TXS_NONE: it ends the run).
enum TxStraight : uint8_t {
    TXS_NONE,
    TXS_LIST,     // through its routine
    TXS_VALUE,    // through its routine
    TXS_COLUMNS,  // through its routine, in a DATA stage
    TXS_TABULATE, // the table increment
    TXS_FIELD,    // a CSV field's value
    TXS_FORMAT,   // format settings
    TXS_CELL,     // a table cell as a value
    TXS_WEIGHT,   // W1 or W2 from register R
    TXS_BLOCKEND, // the end of a table block (the last step of its run)
};

struct TxOpRow {
    int16_t op;
    TxOpRoutine routine;
    TxStraight straight;
};

// One row per opcode, in opcode order; the codes without an instruction (and those out of range)
// have a routine that reports the fault.
extern const TxOpRow kTxOpRows[CL_OPCODE_COUNT];
extern const TxOpRow kTxNoOpRow;
inline const TxOpRow& txOpRow(int op) {
    return op >= 0 && op < CL_OPCODE_COUNT ? kTxOpRows[op] : kTxNoOpRow;
}
// Runs instruction w by its row (the continuation code, as its routine answers).
int txRunOp(const int16_t* w, int op, int32_t next);

// The families, each defined beside the instructions it runs.
// interp.cpp: jumps, conditions' ends, blocks, no-operations
int txFlowOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// interp.cpp: registers, weights, format settings and the current field
int txSettingOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// interp.cpp: reading, accepting, writing and ending records
int txRecordFlowOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// interp.cpp: table and statistics increments, rim weighting
int txIncrementOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// arith.cpp: code lists
int txListOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// arith.cpp: numbers in data columns (DATA stage)
int txColumnOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// arith.cpp: logical operators and parentheses of conditions
int txConditionOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// arith.cpp: code and value tests
int txTestOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// arith.cpp: register loads and moves
int txRegisterOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// arith.cpp: variable loads and stores
int txVariableOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// arith.cpp: text functions and the second text register
int txTextFunctionOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// arith.cpp: expressions and array functions
int txExpressionOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// records.cpp: column tests
int txColumnTestOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// records.cpp: code lists from and into the record
int txRecordCodeOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// records.cpp: data columns' counts, moves and punches
int txDataColumnOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// records.cpp: texts from and into columns, variables and cells
int txTextOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// records.cpp: temporary arrays
int txArrayOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// records.cpp: zeroing of variables
int txZeroOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// tables.cpp: table references, parts, manipulation and value lists
int txTableOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
// output.cpp: output statements
int txOutputOps(TXCOMM* tx, const int16_t* w, int op, int32_t next);
