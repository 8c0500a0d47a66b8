// The interpreter of compiled CL code: the instruction cycle, the record cycle of a DATA stage,
// the pass loop of a TABLES stage, and the jump, record and format instructions.
#include "cl/execute/interp.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <map>
#include <cstdio>
#include <cstring>

#include "cl/execute/arith.h"
#include "cl/execute/data_in.h"
#include "cl/execute/csv_fields.h"
#include "cl/execute/data_out.h"
#include "cl/execute/faults.h"
#include "cl/execute/output.h"
#include "cl/execute/pass_cells.h"
#include "cl/execute/opcode_routines.h"
#include "cl/execute/rim.h"
#include "cl/execute/table_blocks.h"
#include "cl/execute/tables.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_words.h"
#include "common/fill.h"

namespace {

// Word p (1-based) of the code.
const int16_t* At(TXCOMM* tx, int32_t p) {
    return tx->lpCode + (p - 1);
}

int32_t SlotWord32(TXCOMM* tx, int32_t w) {
    const int32_t at = tx->nRecordBase + w;
    if (tx->lpVars != nullptr && at >= 1 && at < tx->nVarBlockWords) {
        // the two words, low first
        int32_t v;
        memcpy(&v, tx->lpVars + (at - 1), 4);
        return v;
    }
    return txwords::Get32(tx->nRecordBase + w);
}

void SetSlotWord32(TXCOMM* tx, int32_t w, int32_t v) {
    txwords::Put32(tx->nRecordBase + w, v);
}

// Waiting messages are let through at most every 20 ms: a look at the queue costs more than a
// record, and a look at the clock more than a check, so the clock is read every 16th.
bool StopCheckClock(clvars* run) {
    static DWORD last = 0;
    const DWORD now = GetTickCount();
    if (now - last >= 20 || now < last) {
        last = now;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return run->nStop != CL_RUNNING;
}

inline bool StopCheck() {
    clvars* run = TxRun();
    if (run == nullptr) return true;
    if (run->nStop == CL_STOPPED) return true;
    static uint32_t checks = 0;
    if (++checks % 16 != 0) return run->nStop != CL_RUNNING;
    return StopCheckClock(run);
}

// A jump to an absolute destination; false (after the fault) when it lies outside the code.
bool Jump(TXCOMM* tx, int32_t d, const char* label) {
    if (d < 1 || d > tx->nCodeWords) {
        ProgramError(label);
        return false;
    }
    if (tx->nStageKind == STAGE_TABLES && tx->bBlock) {
        txBlockJump(d);
        return true;
    }
    if (tx->nStageKind == STAGE_MANIP) SetSlotWord32(tx, 1, d);
    tx->nPos = d;
    return true;
}

// GO OUT: pushes the return position. False after the errors that end the stage.
bool GoOut(TXCOMM* tx, int32_t back) {
    if (tx->bSlotReturn) {
        if (SlotWord32(tx, 3) != 0) {
            LogErrorNumberCL(lpads, 416);
            LogErrorNumberCL(lpads, 437);
            tx->nStageLevel = 3;
            ++tx->nFaults;
            return false;
        }
        SetSlotWord32(tx, 3, back);
        return true;
    }
    if (tx->nReturnDepth >= TX_RETURN_DEPTH) {
        LogErrorNumberCL(lpads, 416);
        LogErrorNumberCL(lpads, 437);
        tx->nStageLevel = 3;
        ++tx->nFaults;
        return false;
    }
    tx->nReturn[tx->nReturnDepth++] = back;
    return true;
}

// The record's words and columns are a few: filled here by loops, not the runtime's memset.
#pragma GCC push_options
#pragma GCC optimize("no-tree-loop-distribute-patterns")

void ZeroWords(int16_t* to, int32_t n) {
    FillWords(to, 0, (size_t)std::max(n, 0));
}

// The words of the record a new one zeroes: calls zero(first, count) with 1-based words.
template <class Zero> void RecordWords(TXCOMM* tx, Zero zero) {
    const int32_t from = tx->nRecordBase + 5;
    const int32_t to = std::min(tx->nRecordBase + tx->nWordsPerRecord, tx->nVarBlockWords);
    if (tx->lpVars == nullptr || from < 1 || to < from) return;
    // A DATA record: the temporary words variables reach, then the .IDF part.
    const int32_t skipFrom = from + std::max(tx->nTempUsedWords, 0);
    const int32_t skipTo = tx->nRecordBase + tx->nIdfFirstWord - 1;
    if (tx->nTempUsedWords >= 0 && tx->nRecordBase == 0 && skipTo >= skipFrom && skipTo <= to) {
        zero(from, skipFrom - from);
        zero(skipTo + 1, to - skipTo);
    } else {
        zero(from, to - from + 1);
    }
}

// The words a DATA record zeroes, less the preserved ones, as runs for the stage.
void MakeClearRuns(TXCOMM* tx) {
    std::vector<int32_t>& runs = tx->clearRuns;
    runs.clear();
    std::vector<bool> zeroed((size_t)std::max(tx->nVarBlockWords, 0) + 1, false);
    RecordWords(tx, [&](int32_t first, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            zeroed[(size_t)(first + i)] = true;
    });
    for (size_t i = 0; i < tx->preserveVar.size(); ++i) {
        const int32_t address = tx->vars[(size_t)tx->preserveVar[i] - 1].nAddress;
        if (address < 0 || address >= (int32_t)tx->index.size()) continue;
        for (int32_t k = 0; k < tx->preserveWords[i]; ++k) {
            const int32_t x = tx->index[(size_t)address] + k + tx->nRecordBase;
            if (x >= 1 && x <= tx->nVarBlockWords) zeroed[(size_t)x] = false;
        }
    }
    for (int32_t w = 1; w <= tx->nVarBlockWords; ++w) {
        if (!zeroed[(size_t)w]) continue;
        int32_t n = 1;
        while (w + n <= tx->nVarBlockWords && zeroed[(size_t)(w + n)])
            ++n;
        runs.push_back(w - 1);
        runs.push_back(n);
        w += n;
    }
    // Under UNDEFINED the record's own numbers (those the per-record reset takes) start undefined.
    tx->undefinedAt.clear();
    if (!lpads->bUndefined) return;
    // Record numbers only, each at its own words. A temporary array's entry (marked by the compiler)
    // holds a place in the array area, which may share its number with a record position. A code file
    // compiled without the mark may still name record words through an array entry: a number whose
    // words another unmarked entry names is then left alone, as before.
    auto wordsOf = [&](const VARDIRENTRY& v, int32_t* first) -> int32_t {
        if (v.nReserved == VAR_ARRAY_MARK || v.nType < VAR_SINGLE || v.nType > VAR_INT64 ||
            v.nType == VAR_PUNCH || v.nType == VAR_FIELD || v.nAddress < 0 ||
            v.nAddress >= (int32_t)tx->index.size())
            return 0;
        *first = tx->index[(size_t)v.nAddress];
        switch (v.nType) {
        case VAR_INTEGER:
            return 2;
        case VAR_REAL:
        case VAR_INT64:
            return 4;
        case VAR_MULTI:
            return (v.nFirstBit + std::max<int32_t>(v.nCount, 1) + 15) / 16;
        default:
            return (v.nFirstBit + std::max<int32_t>(v.nWidth, 1) + 15) / 16;
        }
    };
    const size_t words = (size_t)std::max(tx->nVarBlockWords, 0) + 1;
    std::vector<int64_t> named(words, -1); // (first << 8 | count) of the entry naming a word; -2 several
    for (const VARDIRENTRY& v : tx->vars) {
        int32_t first = 0;
        const int32_t count = wordsOf(v, &first);
        const int64_t key = (int64_t)first << 8 | count;
        for (int32_t k = first; count > 0 && k < first + count && k >= 1 && (size_t)k < words; ++k)
            named[(size_t)k] = named[(size_t)k] == -1 || named[(size_t)k] == key ? key : -2;
    }
    for (size_t n = 1; n <= tx->vars.size(); ++n) {
        const VARDIRENTRY& v = tx->vars[n - 1];
        if (v.nOrigin != 1 || v.nReserved == VAR_ARRAY_MARK ||
            (v.nType != VAR_REAL && v.nType != VAR_INTEGER && v.nType != VAR_INT64))
            continue;
        if (std::find(tx->preserveVar.begin(), tx->preserveVar.end(), (int32_t)n) != tx->preserveVar.end())
            continue;
        int32_t w = 0;
        const int32_t count = wordsOf(v, &w);
        if (w < 1 || (size_t)(w + count) > words) continue;
        bool alone = true;
        for (int32_t k = w; k < w + count; ++k)
            alone = alone && named[(size_t)k] == ((int64_t)w << 8 | count);
        if (!alone) continue;
        tx->undefinedAt.push_back(w - 1);
        tx->undefinedAt.push_back(v.nType);
    }
}

// The undefined marker of each variable of undefinedAt, in its words (low word first).
void UndefineVariables(TXCOMM* tx) {
    const int32_t* at = tx->undefinedAt.data();
    for (size_t k = 0; k < tx->undefinedAt.size(); k += 2) {
        int16_t* to = tx->lpVars + at[k];
        if (at[k + 1] == VAR_INTEGER) {
            to[0] = 0;
            to[1] = (int16_t)0x8000;
        } else {
            uint64_t bits = 0x8000000000000000ull;
            if (at[k + 1] == VAR_REAL) {
                const double m = -DBL_MAX;
                memcpy(&bits, &m, 8);
            }
            for (int i = 0; i < 4; ++i)
                to[i] = (int16_t)(bits >> (16 * i));
        }
    }
}

void ClearRecord(TXCOMM* tx, bool saveRestore) {
    if (tx->nStageKind == STAGE_DATA && tx->nRecordBase == 0) {
        // preserved words kept as they are
        const int32_t* runs = tx->clearRuns.data();
        for (size_t k = 0; k < tx->clearRuns.size(); k += 2)
            ZeroWords(tx->lpVars + runs[k], runs[k + 1]);
        UndefineVariables(tx);
        return;
    }
    if (saveRestore && !tx->preserveVar.empty()) txPreserve(1);
    RecordWords(tx, [&](int32_t first, int32_t count) { ZeroWords(tx->lpVars + (first - 1), count); });
    if (saveRestore && !tx->preserveVar.empty()) txPreserve(2);
}

void StartRecord(TXCOMM* tx) {
    tx->nCheckpoint = 0;
    tx->nCurrentColumn = 0;
    if (tx->sysSlot[SV_XCNTSD] != 0) txCountEvent(SV_XCNTSD);
    if (tx->lpRaw != nullptr && tx->nRawCols > 0) {
        if (tx->nRecordKind == RK_WIDE)
            FillWords(tx->lpRaw + 1, (uint16_t)L' ', (size_t)tx->nRawCols);
        else if (tx->nRecordKind == RK_NARROW)
            FillBytes((char*)tx->lpRaw + 1, ' ', (size_t)tx->nRawCols);
        else
            FillWords(tx->lpRaw + 1, 0, (size_t)tx->nRawCols);
    }
    tx->bRawBlank = tx->lpRaw != nullptr && tx->nRecordKind == RK_NARROW;
    ClearRecord(tx, true);
    if (tx->sysSlot[SV_XIERR] != 0)
        txSysSet(SV_XIERR, 0);
    else
        tx->nInputErrors = 0;
    // Only the card types counted since the last record.
    for (int32_t k = 1; k <= tx->nCardsCounted; ++k)
        tx->cardCount[k] = 0;
    tx->nCardsCounted = 0;
    if (tx->nHoldLevels > 0) txWriteMark(2);
    tx->nReturnDepth = 0;
    txResetStacks();
    tx->nPos = 1;
}

#pragma GCC pop_options

// The word of variable address v in the record, 0 when it has none (TxWord then gives the spare).
int32_t VariableAt(TXCOMM* tx, int32_t v) {
    return v < 0 || v >= (int32_t)tx->index.size() ? 0 : tx->index[(size_t)v] + tx->nRecordBase;
}

// Register A, as a whole expression (no operands nor operators waiting), into the 4-byte variable
// of the store x; false when the expression has company or the value does not fit.
bool IntStore(TXCOMM* tx, const int16_t* x) {
    const double r = tx->llA == INT64_MIN ? -DBL_MAX : (double)tx->llA;
    if (!tx->operands.empty() || tx->operators.size() != 1 || tx->operators[0] != 0 ||
        (r != -DBL_MAX && std::fabs(r) > 1e9))
        return false;
    tx->dR = r;
    const int32_t v = r == -DBL_MAX ? INT32_MIN : (int32_t)r, at = VariableAt(tx, ClLong(x + 1));
    txwords::Put32(at, v);
    return true;
}

} // namespace

// Jumps, conditions, blocks and no-operations.
int txFlowOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    int code = TXC_GO;
    switch (op) {
    case OP_NOP:
    case OP_NOP99:
        tx->nPos = next;
        return TXC_GO;
    case OP_BLOCKSTART:
        code = txBlockStart(w);
        if (code == TXC_GO) return TXC_GO;
        if (code == TXC_FAULT) return TX_STOP;
        return code;
    case OP_BLOCKEND:
        if (tx->bBlock)
            txBlockNextRecord();
        else
            tx->nPos = next;
        return TXC_GO;
    case OP_GOTO:
        if (!Jump(tx, ClLong(w + 1), "GOTO")) return TX_STOP;
        return TXC_GO;
    case OP_IFNOT:
        if (tx->truth.size() != 1) {
            ProgramError("LOGIC 56");
            return TX_STOP;
        }
        {
            const bool value = tx->truth[0] != 0;
            txResetStacks();
            if (value) {
                tx->nPos = next;
            } else {
                txCountFalse(next);
                if (!Jump(tx, tx->nPos + 1 + (uint16_t)w[1], "IF")) return TX_STOP;
            }
        }
        return TXC_GO;
    case OP_GOOUT:
        if (ClLong(w + 1) < 1 || ClLong(w + 1) > tx->nCodeWords) {
            ProgramError("GO OUT");
            return TX_STOP;
        }
        if (!GoOut(tx, next)) return TX_STOP;
        Jump(tx, ClLong(w + 1), "GO OUT");
        return TXC_GO;
    case OP_GOBACK: {
        int32_t back = 0;
        if (tx->bSlotReturn) {
            back = SlotWord32(tx, 3);
            SetSlotWord32(tx, 3, 0);
        } else if (tx->nReturnDepth > 0) {
            back = tx->nReturn[--tx->nReturnDepth];
        }
        if (back == 0) {
            LogErrorNumberCL(lpads, 417);
            LogErrorNumberCL(lpads, 437);
            tx->nStageLevel = 3;
            ++tx->nFaults;
            return TX_STOP;
        }
        if (!Jump(tx, back, "GO BACK")) return TX_STOP;
        return TXC_GO;
    }
    case OP_GOTOINDEX:
    case OP_GOOUTINDEX: {
        const int32_t n = w[1];
        const int32_t count = (n - 1) / 2;
        if (n < 1 || (n - 1) % 2 != 0) {
            ProgramError(op == OP_GOTOINDEX ? "GOTOINDEX" : "GOOUTINDEX");
            return TX_STOP;
        }
        if (tx->llA < 1) {
            tx->nPos = next;
            return TXC_GO;
        }
        if (tx->llA > count) {
            ProgramError(op == OP_GOTOINDEX ? "GOTOINDEX" : "GOOUTINDEX");
            return TX_STOP;
        }
        const int32_t d = ClLong(w + 2 + 2 * (tx->llA - 1));
        if (d < 1 || d > tx->nCodeWords) {
            ProgramError(op == OP_GOTOINDEX ? "GOTOINDEX" : "GOOUTINDEX");
            return TX_STOP;
        }
        if (op == OP_GOOUTINDEX && !GoOut(tx, next)) return TX_STOP;
        Jump(tx, d, "GOTOINDEX");
        return TXC_GO;
    }
    default:
        return TX_NOT_MINE;
    }
}

namespace {

// Register R as weight W1 or W2 (op OP_SETW1 or OP_SETW2).
void SetWeight(TXCOMM* tx, int op) {
    (op == OP_SETW1 ? tx->dW1 : tx->dW2) = tx->dR;
}

// The format settings of the instruction w in force, unless a plain table block runs.
void Format(TXCOMM* tx, const int16_t* w) {
    const int n = w[1];
    const int16_t id = w[2];
    if ((tx->bBlock && tx->nBlockClass != 0) || id == tx->nOptionId) return;
    for (int k = 0; k < SETFMT_COUNT && k < (int)tx->formats.size(); ++k)
        lpads->nSetfmtValue[k] = tx->formats[k];
    for (int i = 0; i < (n - 1) / 2; ++i) {
        const int k = w[3 + 2 * i];
        if (k >= 1 && k <= SETFMT_COUNT) lpads->nSetfmtValue[k - 1] = w[4 + 2 * i];
    }
    tx->nOptionId = id;
}

} // namespace

// Registers, weights, format settings and the current field.
int txSettingOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_LOADK:
        tx->llA = w[1];
        tx->nPos = next;
        return TXC_GO;
    case OP_LOADK64: {
        uint64_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= (uint64_t)(uint16_t)w[1 + i] << (16 * i);
        tx->llA = (int64_t)v;
        tx->nPos = next;
        return TXC_GO;
    }
    case OP_CLEARA:
        tx->llA = 0;
        tx->nPos = next;
        return TXC_GO;
    case OP_FORMAT:
        Format(tx, w);
        tx->nPos = next;
        return TXC_GO;
    case OP_CHECKPOINT:
        tx->nCheckpoint = next;
        tx->nPos = next;
        return TXC_GO;
    case OP_RESETWEIGHTS:
        tx->dW1 = tx->dW2 = 1.0;
        tx->nPos = next;
        return TXC_GO;
    case OP_SETW1:
    case OP_SETW2:
        SetWeight(tx, op);
        tx->nPos = next;
        return TXC_GO;
    case OP_RTOSTAT:
        tx->dStat = tx->dR;
        tx->nPos = next;
        return TXC_GO;
    case OP_CURRENT:
        TXCSVFIELD(w[1], w[2]);
        tx->nPos = next;
        return TXC_GO;
    default:
        return TX_NOT_MINE;
    }
}

namespace {

// A service's continuation code for the interpreter: its fault reported.
int ServiceCode(int code) {
    if (code == TXC_FAULT) txFault();
    return code;
}

} // namespace

// Reading, accepting, writing and ending records.
int txRecordFlowOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    int code = TXC_GO;
    switch (op) {
    case OP_SELECTFILE: {
        const int k = w[1];
        tx->nSelectedFile = k;
        if (k >= 1 && k <= 4 && tx->bDataOpen[k] && tx->units[30 + k] != nullptr &&
            tx->units[30 + k]->lpUnit != nullptr)
            TX_RawData(nullptr, 12, 30 + k, nullptr, nullptr, 0);
        tx->nPos = next;
        return TXC_GO;
    }
    case OP_READ:
    case OP_READ2:
        if (StopCheck()) return TX_STOP;
        code = lpads->bCsvData ? txReadCSV() : txReadCards();
        if (code == TXC_GO) {
            const int32_t d = SlotWord32(tx, 1);
            if (!Jump(tx, d, "READ")) return TX_STOP;
            return TXC_GO;
        }
        return ServiceCode(code);
    case OP_WRITEBACK:
        if (StopCheck()) return TX_STOP;
        return ServiceCode(txAcceptRecord());
    case OP_CLEARRECORD:
        ClearRecord(tx, true);
        tx->nPos = next;
        return TXC_GO;
    case OP_WRITE:
        if (StopCheck()) return TX_STOP;
        code = txWrite();
        if (code == TXC_GO) return TXC_GO;
        txFault();
        return TX_STOP;
    case OP_STOP:
        ReportErrorNumberCL(nullptr, 436);
        return TX_STOP;
    case OP_WRITEMARK:
        txWriteMark(w[1]);
        tx->nPos = next;
        return TXC_GO;
    case OP_UPDATEHELD:
        if (txUpdateHeld() != TXC_GO) return TX_STOP;
        return TXC_GO;
    case OP_EXPANDPAIRS:
        txExpandPairs();
        return TXC_GO;
    case OP_PUNCHLIST:
        txPunchRecord();
        return TXC_GO;
    case OP_ENDRECORD:
        if (tx->nStageKind == STAGE_DATA) {
            ++tx->nRecords;
            if (lpads->nMaxRec > 0 && tx->nRecords == lpads->nMaxRec) {
                ReportErrorNumberCL(nullptr, 434);
                return TX_STOP;
            }
            code = TXC_NEXT_RECORD;
        } else if (tx->nStageKind == STAGE_TABLES) {
            if (lpads->bNoLoop) {
                SetSlotWord32(tx, 1, TX_FINISHED_SLOT);
                code = TXC_NEXT_PASS;
            } else {
                code = txBlockEndRecord();
            }
        } else {
            code = TXC_END_STAGE;
        }
        return ServiceCode(code);
    default:
        return TX_NOT_MINE;
    }
}

// Table and statistics increments and rim weighting.
int txIncrementOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_TABULATE:
        txIncrementTable();
        return TXC_GO;
    case OP_INCSTATS:
        txIncrementStats();
        return TXC_GO;
    case OP_RIM:
        if (txRim(w) != TXC_GO) return TX_STOP;
        tx->nPos = next;
        return TXC_GO;
    default:
        return TX_NOT_MINE;
    }
}

namespace {

// Length of the instruction at each position once its checks have passed (0: not yet checked),
// with kNeedsPunch when it also needs punch records: the code and the stage kind stay the same
// for the whole stage, so each position is checked once.
constexpr int32_t kNeedsPunch = 1 << 30;

// The load of a code test, a whole-number load, a test of it against a constant and the next code
// when true; load 0 the same as the test's before.
struct CodeTest {
    int32_t load;
    int16_t k;
};
// The tests of one load; sequential when their constants go up by one from k0.
struct CodeGroup {
    int32_t load, first, count;
    int16_t k0;
    bool sequential;
    int32_t column;   // the column of a load of one column, else 0
    int32_t variable; // the address of a load of a 4-byte variable, else -1
};
struct CodeRun {
    int32_t first, count, end;
    int32_t firstGroup, groups;
};
// Steps of straight runs: one instruction, a run of code tests, or a common shape of definitions
// and tables in one step. kFormat: format settings; kBlockEnd: the end of a table block (the last
// step of its run); kCell: a table cell as a value; kWeight: a weight from register R. kIntStore:
// register A as a whole expression stored in a 4-byte variable; kCellStore: the table cell of a
// single-coded variable's code, as a whole expression, stored in a real variable. From kSingle on,
// each begins a new list: kSingle a number from columns, a range of codes and the store of a
// single-coded variable; kSingleTests a run of code tests and the same store; kMulti a run of code
// tests and the store of a multi-coded variable; kCross a table's start, its weight when it has one,
// the rows and, on a new list, the columns (each a single-coded variable or the bits of a
// multi-coded one) and the increment; kProduct the code of single-coded variables by one another
// (.BY.) as a range of codes and its store.
enum : int16_t {
    kList,
    kTabulate,
    kColumns,
    kField,
    kValue,
    kTests,
    kFormat,
    kBlockEnd,
    kCell,
    kWeight,
    kIntStore,
    kCellStore,
    kSingle,
    kSingleTests,
    kMulti,
    kProduct,
    kCross
};
// A table's parts in a kCross step (positions): its weight's loads and setting (0 none), rows,
// new list of columns, columns and increment.
enum { kWeightLoad, kWeightMore, kWeightSet, kRows, kNewColumns, kColumnsAt, kIncrement, kParts };
struct Step {
    int16_t kind;
    int32_t pos, next, run;
    int32_t at[kParts] = {}; // the positions of the instructions of a step of several after the first
    uint64_t reciprocal = 0; // kCellStore: its table's reciprocal (txCellOfReciprocal)
};
struct StraightRun {
    int32_t first, count;
    bool defines; // its steps kSingle, each with a load of columns, kProduct and kFormat only
    bool tables;  // its steps kCross and kFormat, then kBlockEnd
};
// A single-coded variable of a kSingle or kProduct step, decoded when the step is found: its word
// in a record less the record's base (has: it has one), and its bits (a load's shifts up and down, a
// store's shift and the bits it keeps).
struct FieldForm {
    int32_t word = 0;
    bool has = false;
    int16_t up = 0, down = 0;
};
// The range of codes and the store of such a step: its codes from k1 (ascending or not) over the
// values lo to hi, span codes in all.
struct RangeForm {
    int32_t k1 = 0, lo = 0, hi = 0, span = 0;
    bool ascending = true;
    FieldForm store;
};
struct ShapeForm {
    RangeForm range;
    FieldForm loads[5];   // kProduct: the first load and the further ones
    int32_t grid[5] = {}; // the grid size of each further load
    // kField: the word of the 4-byte integer variable it stores in; kSingleTests: of the one
    // variable its tests load, their codes a range; -1 none
    int32_t fieldWord = -1;
    // kSingle: the columns of its load, first and count (0: a load of another kind)
    int32_t column = 0, width = 0;
    // kMulti whose tests each load one column: its groups of tests in digitGroups (from digitFirst;
    // digitCount 0: of another kind), its codes in all, and its store, bits s to s + n - 1 from the
    // variable's word
    int32_t digitFirst = 0, digitCount = 0, codes = 0;
    FieldForm bits;
    int16_t s = 0, n = 0;
};
// A group of code tests of one column of a kMulti step: per digit, the codes that are true, as bits
// from the most significant (code 1).
struct DigitGroup {
    int32_t column;
    uint64_t codes[10];
};
// A straight run of definitions each from digits of one column (single-coded variables of one column
// and kMulti steps of one-column groups, no two of them storing in the same bits) as one plan: each
// variable's bits cleared (keeps: a word of the record, less its base, and the bits it keeps), then
// the bits each column's digit sets (puts, a word and its bits, of column k and digit d from
// put[10 * k + d] to put[10 * k + d + 1]). state: 0 not made yet, 1 made, -1 not of that kind.
struct DigitPlan {
    int8_t state = 0;
    std::vector<int32_t> columns, put;
    std::vector<std::pair<int32_t, uint16_t>> keeps, puts;
    int32_t lastShape = -1, lastMulti = -1, firstShape = -1; // steps of the run
};
// A straight run of definitions from whole-number CSV fields (kField steps, and kSingleTests and kMulti
// steps whose tests each load a variable a kField step of the run stored before them, of constants 0
// to 9, no two steps storing in the same bits) as a plan like DigitPlan's: fields, each kField step's
// variable and word in turn; field k's value v (10 for any above 9) sets the bits from
// put[11 * k + v] to put[11 * k + v + 1]. last: the last kMulti step's groups, each its field and its
// codes per value as bits from the most significant; single: the field of the last step when it is
// a kSingleTests step.
struct CsvPlan {
    int8_t state = 0;
    std::vector<std::pair<int32_t, int32_t>> fields;
    std::vector<int32_t> put;
    std::vector<std::pair<int32_t, uint16_t>> keeps, puts;
    std::vector<std::pair<int32_t, int32_t>>
        zeros;                    // runs of words (first, count) all of whose bits it stores
    std::vector<int32_t> formats; // its kFormat steps
    std::vector<std::pair<int32_t, std::array<uint64_t, 11>>> last;
    int32_t firstShape = -1, lastShape = -1, lastField = -1, single = -1; // steps of the run; a field
};
// The rows or the columns of a kCross step from a single-coded variable, read straight from the
// record: its word in a record (index), whether it has one, and its bits and codes as the
// instruction has them.
struct TableList {
    bool direct;
    bool indexed;
    int32_t word;
    int16_t up, down, n;
};
struct TableLists {
    TableList rows, cols;
};

// One stage's run of the code: the instruction cycle and what it learns of the code on the way.
class Interpreter {
  public:
    Interpreter(TXCOMM* tx, clvars* run)
        : tx(tx), run(run), checked((size_t)std::max<int32_t>(tx->nCodeWords, 0) + 1, 0),
          runAt(checked.size(), 0), straightAt(checked.size(), 0) {}
    bool NextPass();
    int StraightAt(int32_t pos);
    int32_t Checked(const int16_t* w);
    bool Continue(int code);

  private:
    int32_t PlainLength(int32_t p);
    int32_t FindRun(int32_t p);
    __attribute__((always_inline)) void LoadValue(const int16_t* x, int64_t* a);
    void RunTests(const CodeRun& run, std::vector<int16_t>& list);
    int32_t FindStraight(int32_t p);
    bool FindShape(int32_t p, Step* step);
    bool FindTable(int32_t p, Step* step);
    bool FindProduct(int32_t p, Step* step);
    int RunStraight(const StraightRun& straight, int32_t from = 0, bool fresh = false);
    int RunDefines(const StraightRun& straight);
    void EndDefines(bool multi, uint64_t list, int32_t code, int32_t span, int64_t a, int32_t count);
    bool MakeDigitPlan(const StraightRun& straight, DigitPlan* plan);
    template <class Plan>
    bool SetPlanBits(const StraightRun& straight, const Plan& plan, const uint8_t* slot, size_t n,
                     size_t stride);
    int RunDigitPlan(const StraightRun& straight, const DigitPlan& plan);
    bool MakeCsvPlan(const StraightRun& straight, CsvPlan* plan);
    int RunCsvPlan(const StraightRun& straight, const CsvPlan& plan);
    int RunFields(const StraightRun& straight);
    bool MultiDigits(const ShapeForm& f, const uint8_t* raw, uint64_t* codes, uint32_t* digit);
    int RunRecords(const StraightRun& straight);
    int FlowAt(int32_t pos, int op, int32_t* code);
    int RunShape(const Step& step, bool fresh);
    __attribute__((always_inline)) int RunCross(const Step& step, bool fresh);
    int RunTables(const StraightRun& straight);
    __attribute__((always_inline)) bool RunDefine(const Step& step, const ShapeForm& form, bool fresh);
    void DecodeShapes(int32_t first);
    void DecodeMulti(const Step& step, ShapeForm* form);
    int32_t FindBlockPair(int32_t r);
    int RunBlockPair(int32_t k, StraightRun first, StraightRun second);
    bool PassCells(int32_t k, const StraightRun* stores, const StraightRun& tables);
    bool PassListOf(const int16_t* x, PassList* l);

    TXCOMM* tx;
    clvars* run;
    std::vector<int32_t> checked;
    // Runs of code tests, as code lists of values compile: a run goes in one step; a load the same
    // as the one before it is not made again (it has no other effects, and nothing in between
    // changes what it reads). Per position: its run + 1, -1 none, 0 not looked at yet.
    std::vector<CodeGroup> groups;
    std::vector<int32_t> runAt;
    std::vector<CodeRun> runs;
    std::vector<CodeTest> tests;
    // Straight runs: list instructions, table increments, column numbers, CSV fields, register and
    // variable moves, expression operands and results, and runs of code tests one after another,
    // none of which jumps (the moves end in the next instruction or a fault). They go in one step of
    // the loop. Per position: its run + 1, -1 none, 0 not looked at yet.
    std::vector<int32_t> straightAt;
    std::vector<StraightRun> straights;
    std::vector<Step> steps;
    std::vector<ShapeForm> forms; // per step: what a kSingle or kProduct step's instructions give
    std::vector<DigitGroup> digitGroups;
    std::vector<DigitPlan> digitPlans; // per straight run
    std::vector<CsvPlan> csvPlans;     // per straight run
    // kCross steps: their lists (the step's run - 1)
    std::vector<TableLists> tableLists;
    // Per straight run: the straight run + 1 of the block that goes record by record with its own
    // (FindBlockPair), -1 none, 0 not looked at yet.
    std::vector<int32_t> pairAt;
    // Per straight run of table statements (or of cell stores, the first of a pair): what
    // txPassCells takes of it and its pair's second; fits: 0 not looked at yet, 1 yes, -1 no.
    struct PassSteps {
        int8_t fits = 0;
        std::vector<PassStore> stores;
        std::vector<PassTable> tables;
    };
    std::vector<PassSteps> passSteps;
};

// Loads the next block of .IDF records; false when none is left or the run stops.
bool Interpreter::NextPass() {
    if (run->nStop != CL_RUNNING) return false;
    const int32_t before = tx->nIdfReadSoFar;
    txReadIDF();
    const int32_t passRecords = tx->nIdfReadSoFar - before;
    if (passRecords <= 0 || run->nStop != CL_RUNNING) return false;
    if (!lpads->bNoLoop) {
        ++tx->nPass;
        char title[64];
        snprintf(title, sizeof title, "Tables pass %ld of %ld", (long)tx->nPass, (long)tx->nPasses);
        RunStatusText(run, 2, title);
        RunStatusText(run, 0, title);
    }
    tx->nPassRecords = passRecords;
    tx->bBlock = tx->bRerun = false;
    tx->nResumed = 0;
    tx->nRecordBase = 0;
    tx->nReturnDepth = 0;
    txResetStacks();
    tx->nPos = 1;
    return true;
}

// The length of the instruction at p when it passes its checks and needs no punch records; 0
// otherwise (the instruction then reports its fault when it runs).
int32_t Interpreter::PlainLength(int32_t p) {
    if (p < 1 || p > tx->nCodeWords) return 0;
    const int16_t* x = At(tx, p);
    const ClOpInfo* info = x[0] < 0 ? nullptr : ClOpcodeInfo(x[0]);
    if (info == nullptr || (info->flags & OPF_PUNCH) ||
        ((info->flags & OPF_DATA) && tx->nStageKind != STAGE_DATA) ||
        ((info->flags & OPF_TABLES) && tx->nStageKind != STAGE_TABLES) ||
        ((info->flags & OPF_NOT_TABLES) && tx->nStageKind == STAGE_TABLES))
        return 0;
    return ClInstructionLength(x, tx->nCodeWords - p + 1);
}

int32_t Interpreter::FindRun(int32_t p) {
    const int32_t first = (int32_t)tests.size();
    int32_t at = p, prevAt = 0, prevLen = 0;
    for (;;) {
        const int32_t l1 = PlainLength(at);
        if (l1 == 0 || !txIntLoadValue(At(tx, at), nullptr)) break;
        const int32_t l2 = PlainLength(at + l1);
        if (l2 == 0 || At(tx, at + l1)[0] != OP_TESTEQ) break;
        const int32_t l3 = PlainLength(at + l1 + l2);
        if (l3 == 0 || At(tx, at + l1 + l2)[0] != OP_CODEIFTRUE) break;
        const bool same =
            prevAt != 0 && prevLen == l1 && memcmp(At(tx, prevAt), At(tx, at), (size_t)l1 * 2) == 0;
        tests.push_back({same ? 0 : at, At(tx, at + l1)[1]});
        prevAt = at;
        prevLen = l1;
        at += l1 + l2 + l3;
    }
    const int32_t count = (int32_t)tests.size() - first;
    if (count == 0) return -1;
    const int32_t firstGroup = (int32_t)groups.size();
    for (int32_t i = first; i < first + count; ++i) {
        const CodeTest& t = tests[(size_t)i];
        if (t.load != 0) {
            const int16_t* x = At(tx, t.load);
            const bool one = x[0] == OP_COLSTOINT && ClLong(x + 1) >= 1 && ClLong(x + 3) == 1;
            const bool four = x[0] == OP_LOADINT && x[3] == 4;
            groups.push_back({t.load, i, 1, t.k, true, one ? ClLong(x + 1) : 0, four ? ClLong(x + 1) : -1});
            continue;
        }
        CodeGroup& g = groups.back();
        if (t.k != g.k0 + g.count) g.sequential = false;
        ++g.count;
    }
    runs.push_back({first, count, at, firstGroup, (int32_t)groups.size() - firstGroup});
    return (int32_t)runs.size();
}

// The load of a code test: the common cases here, the others as the instruction has them.
inline void Interpreter::LoadValue(const int16_t* x, int64_t* a) {
    if (x[0] == OP_COLSTOINT) {
        // Columns of digits only.
        const int32_t c = ClLong(x + 1), n = ClLong(x + 3);
        if (tx->nRecordKind == RK_NARROW && tx->lpRaw != nullptr && n >= 1 && n <= 9 && c >= 1 &&
            c + n - 1 <= tx->nRawCols) {
            const uint8_t* raw = (const uint8_t*)tx->lpRaw + c;
            int32_t whole = 0, i = 0;
            for (; i < n && raw[i] >= '0' && raw[i] <= '9'; ++i)
                whole = whole * 10 + (raw[i] - '0');
            if (i == n) {
                *a = whole;
                return;
            }
        }
    } else if (x[3] == 4) {
        // A 4-byte variable inside the variable data.
        const int32_t v = ClLong(x + 1);
        if (v >= 0 && v < (int32_t)tx->index.size() && tx->lpVars != nullptr) {
            const int32_t at = tx->index[(size_t)v] + tx->nRecordBase;
            if (at >= 1 && at + 1 <= tx->nVarBlockWords) {
                const int32_t i = ClLong(tx->lpVars + (at - 1));
                *a = i == INT32_MIN ? INT64_MIN : i;
                return;
            }
        }
    }
    txIntLoadValue(x, a);
}

// The codes of the true tests onto the list (which has room for all of them); of sequential tests
// at most one is true, the one the value picks.
void Interpreter::RunTests(const CodeRun& codeRun, std::vector<int16_t>& list) {
    int64_t a = tx->llA;
    int32_t counter = tx->nCounter;
    // a digit of one column of a byte record straight from the record
    const uint8_t* raw = tx->nRecordKind == RK_NARROW ? (const uint8_t*)tx->lpRaw : nullptr;
    for (int32_t j = 0; j < codeRun.groups; ++j) {
        const CodeGroup& g = groups[(size_t)(codeRun.firstGroup + j)];
        const uint32_t digit =
            raw != nullptr && g.column >= 1 && g.column <= tx->nRawCols ? raw[g.column] - (uint32_t)'0' : 10;
        const int32_t at = g.variable >= 0 ? VariableAt(tx, g.variable) : 0;
        if (digit < 10) {
            a = digit;
        } else if (at >= 1 && at + 1 <= tx->nVarBlockWords && tx->lpVars != nullptr) {
            const int32_t i = ClJoin32(tx->lpVars[at - 1], tx->lpVars[at]);
            a = i == INT32_MIN ? INT64_MIN : i;
        } else {
            LoadValue(At(tx, g.load), &a);
        }
        if (g.sequential) {
            if (a >= g.k0 && a < (int64_t)g.k0 + g.count) list.push_back((int16_t)(counter + (a - g.k0)));
            counter += g.count;
            continue;
        }
        for (int32_t i = 0; i < g.count; ++i, ++counter)
            if (a == tests[(size_t)(g.first + i)].k) list.push_back((int16_t)counter);
    }
    tx->llA = a;
    tx->nCounter = counter;
}

int32_t Interpreter::FindStraight(int32_t p) {
    const int32_t first = (int32_t)steps.size();
    for (int32_t at = p;;) {
        const int32_t len = PlainLength(at);
        if (len == 0) break;
        const int op = At(tx, at)[0];
        const TxStraight how = txOpRow(op).straight;
        if (how == TXS_NONE) break;
        Step shape{};
        if ((op == OP_NEWLIST || op == OP_TABLESTART || op == OP_ATOR || op == OP_LOADFIELD) &&
            FindShape(at, &shape)) {
            steps.push_back(shape);
            at = shape.next;
            continue;
        }
        if (op == OP_COLSTOINT || op == OP_LOADINT) {
            int32_t& r = runAt[(size_t)at];
            if (r == 0) r = FindRun(at);
            if (r > 0) {
                steps.push_back({kTests, at, runs[(size_t)r - 1].end, r - 1});
                at = runs[(size_t)r - 1].end;
                continue;
            }
            if (op == OP_LOADINT)
                steps.push_back({kValue, at, at + len, 0});
            else if (tx->nStageKind == STAGE_DATA)
                steps.push_back({kColumns, at, at + len, 0});
            else
                break;
        } else if (how == TXS_BLOCKEND) {
            // the next record of the block goes on from its first instruction
            steps.push_back({kBlockEnd, at, at + len, 0});
            break;
        } else {
            static const int16_t kStepOf[] = {0,      kList,   kValue, kColumns, kTabulate,
                                              kField, kFormat, kCell,  kWeight};
            steps.push_back({kStepOf[how], at, at + len, 0});
        }
        at += len;
    }
    const int32_t count = (int32_t)steps.size() - first;
    if (count == 0) return -1;
    DecodeShapes(first);
    bool defines = true;
    for (int32_t i = first; i < first + count; ++i)
        defines = defines && (steps[(size_t)i].kind == kProduct || steps[(size_t)i].kind == kFormat ||
                              (steps[(size_t)i].kind == kSingle && forms[(size_t)i].width > 0) ||
                              (steps[(size_t)i].kind == kMulti && forms[(size_t)i].digitCount > 0));
    bool tables = count >= 2 && steps[(size_t)(first + count - 1)].kind == kBlockEnd;
    for (int32_t i = first; i + 1 < first + count; ++i)
        tables = tables && (steps[(size_t)i].kind == kCross || steps[(size_t)i].kind == kFormat);
    straights.push_back({first, count, defines, tables});
    return (int32_t)straights.size();
}

namespace {

// The code of the single-coded variable of OP_LOADFIELD x.
int64_t FieldCode(TXCOMM* tx, const int16_t* x) {
    const uint16_t word = (uint16_t)TxWord(VariableAt(tx, ClLong(x + 1)));
    return (uint16_t)((uint16_t)(word << x[3]) >> x[4]);
}

// A kCellStore step: false when it stops short, at the expression's operand (the expression has
// company, or the run stops), for the instructions from there to go one by one.
bool CellStore(TXCOMM* tx, clvars* run, const Step& step) {
    tx->llA = FieldCode(tx, At(tx, step.pos));
    tx->nPos = step.at[0];
    txCellOf(tx, At(tx, step.at[0]), step.reciprocal);
    if (run->nStop != CL_RUNNING || !tx->operands.empty() || tx->operators.size() != 1 ||
        tx->operators[0] != 0) {
        tx->nPos = step.at[1];
        return false;
    }
    const double r = tx->dR;
    const int32_t at = VariableAt(tx, ClLong(At(tx, step.at[2]) + 1));
    if (tx->lpVars != nullptr && at >= 1 && at + 3 <= tx->nVarBlockWords) {
        memcpy(tx->lpVars + (at - 1), &r, 8);
    } else {
        uint64_t bits;
        memcpy(&bits, &r, 8);
        txwords::Put64(at, bits);
    }
    tx->nPos = step.next;
    return true;
}

} // namespace

namespace {

// A CSV field of bare digits, at most 10^9, stored in the 4-byte integer variable at word (in a
// record) as TXCSVFIELD stores it; false (nothing done) for any other field.
inline bool CsvStoreInt(TXCOMM* tx, int variable, int32_t word) {
    const int letter = tx->nSelectedFile == 2 ? 2 : 1;
    const TXLETTER& L = tx->letters[letter];
    const TXUNIT* unit = tx->units[30 + letter];
    if (unit == nullptr || unit->text.lpBuf == nullptr || variable >= (int)L.column.size()) return false;
    const int col = L.column[(size_t)variable];
    int64_t value = 0;
    if (col < 0 || col >= L.nFields || col >= (int)L.digits.size() || (value = L.digits[(size_t)col]) < 0 ||
        value > 1000000000)
        return false;
    const int32_t whole = (int32_t)value, at = word + tx->nRecordBase;
    tx->llA = whole;
    tx->dR = (double)whole;
    if (at >= 1 && at < tx->nVarBlockWords && tx->lpVars != nullptr)
        memcpy(&tx->lpVars[at - 1], &whole, 4);
    else
        txwords::Put32(at, whole);
    return true;
}

// The next record of the block, as txBlockNextRecord has it when the record has no jump waiting and
// its register lies in the variable data; else through it.
inline void NextBlockRecord(TXCOMM* tx) {
    const int32_t r = tx->nBlockRecord + 1, base = (r - 1) * tx->nWordsPerRecord, w = base + 1;
    if (r <= tx->nPassRecords && tx->lpVars != nullptr && w >= 1 && w + 1 <= tx->nVarBlockWords &&
        tx->lpVars[w - 1] == 0 && tx->lpVars[w] == 0) {
        tx->nBlockRecord = r;
        tx->nRecordBase = base;
        tx->nPos = tx->nBlockFirst;
        tx->nReturnDepth = 0;
        if (!tx->truth.empty() || tx->operators.size() != 1 || tx->operators[0] != 0) txResetStacks();
        return;
    }
    txBlockNextRecord();
}

} // namespace

// Runs a straight run from its step from: 1 when the loop goes on, 0 when it stops, -1 when its
// first step cannot go this way (the instruction then goes alone).
int Interpreter::RunStraight(const StraightRun& straight, int32_t from, bool fresh) {
    // fresh: whether a step of a common shape before this one began its list through the code-list
    // routine with nothing since but such steps and steps that leave the code-list routine's state
    // alone (the record's next start in a block among them): a new list is then made here.
    const int32_t start = steps[(size_t)straight.first].pos;
    for (int32_t i = from; i < straight.count; ++i) {
        const Step& step = steps[(size_t)(straight.first + i)];
        const bool shapeAfterShape = fresh;
        if (step.kind >= kSingle)
            fresh = true;
        else if (step.kind == kList || step.kind == kColumns || step.kind == kField || step.kind == kValue ||
                 step.kind == kTests)
            fresh = false;
        if (i > 0 && run->nStop != CL_RUNNING) return 0;
        const int16_t* x = At(tx, step.pos);
        switch (step.kind) {
        case kList:
        case kColumns:
        case kValue:
            tx->nPos = step.pos;
            if (txOpRow(x[0]).routine(tx, x, x[0], step.next) != TXC_GO) return 0;
            break;
        case kField: {
            const int32_t word = forms[(size_t)(straight.first + i)].fieldWord;
            if (word < 0 || !CsvStoreInt(tx, x[1], word)) {
                tx->nPos = step.pos;
                TXCSVFIELD(x[1], x[2]);
            }
            tx->nPos = step.next;
            break;
        }
        case kTabulate:
            tx->nPos = step.pos;
            txIncrementTable();
            if (tx->nPos != step.next) return 1;
            break;
        case kIntStore:
            if (!IntStore(tx, At(tx, step.at[0]))) {
                tx->nPos = step.pos;
                return i == 0 ? -1 : 1;
            }
            tx->nPos = step.next;
            break;
        case kFormat:
            Format(tx, x);
            tx->nPos = step.next;
            break;
        case kCell:
            txCellOf(tx, x);
            tx->nPos = step.next;
            break;
        case kWeight:
            SetWeight(tx, x[0]);
            tx->nPos = step.next;
            break;
        case kCellStore:
            if (!CellStore(tx, run, step)) return 1;
            break;
        case kBlockEnd:
            if (!tx->bBlock) {
                tx->nPos = step.next;
                break;
            }
            NextBlockRecord(tx);
            if (tx->nPos != start || run->nStop != CL_RUNNING) return 1;
            // the next record from the run's start
            i = -1;
            continue;
        case kSingle:
        case kProduct:
            if (!RunDefine(step, forms[(size_t)(straight.first + i)], shapeAfterShape)) return 0;
            break;
        case kSingleTests:
        case kMulti:
        case kCross: {
            const int rc = RunShape(step, shapeAfterShape);
            if (rc <= 0) return 0;
            if (tx->nPos != step.next) return 1;
            break;
        }
        default: {
            const CodeRun& codeRun = runs[(size_t)step.run];
            std::vector<int16_t>& list = tx->nCurrentList == 2 ? tx->listB : tx->listA;
            // From the state the tests leave behind (no truth values, the bottom operator alone)
            // and with room on the list for every code; otherwise they go one by one.
            if (!tx->truth.empty() || tx->operators.size() != 1 || tx->operators[0] != 0 ||
                list.size() + (size_t)codeRun.count >= (size_t)TX_LIST_MAX) {
                tx->nPos = step.pos;
                return i == 0 ? -1 : 1;
            }
            RunTests(codeRun, list);
            tx->nPos = step.next;
            break;
        }
        }
    }
    return 1;
}

// A common shape at p (a new list or a table's start): true with its step.
bool Interpreter::FindShape(int32_t p, Step* step) {
    // at[i]: where instruction i begins (and i - 1 ends); ops[i] its opcode, -1 a run of code tests
    int32_t at[7] = {p};
    int ops[6] = {};
    int n = 0;
    for (int32_t q = p; n < 6; ++n) {
        at[n] = q;
        const int32_t len = PlainLength(q);
        if (len == 0) break;
        ops[n] = At(tx, q)[0];
        q += len;
        if (n == 1 && (ops[n] == OP_COLSTOINT || ops[n] == OP_LOADINT)) {
            int32_t& r = runAt[(size_t)at[n]];
            if (r == 0) r = FindRun(at[n]);
            if (r > 0) {
                ops[n] = -1;
                q = runs[(size_t)r - 1].end;
            }
        }
        at[n + 1] = q;
    }
    const bool data = tx->nStageKind == STAGE_DATA;
    *step = Step{};
    if (n >= 4 && ops[0] == OP_NEWLIST && ops[1] == OP_COLSTOINT && data &&
        (ops[2] == OP_RANGECODE32 || ops[2] == OP_RANGECODE) && ops[3] == OP_STORESINGLE)
        *step = Step{kSingle, p, at[4], 0, {at[1], at[2], at[3], 0}};
    else if (n >= 3 && ops[0] == OP_NEWLIST && ops[1] == -1 && ops[2] == OP_STOREMULTI)
        *step = Step{kMulti, p, at[3], runAt[(size_t)at[1]] - 1, {at[1], at[2], 0, 0}};
    else if (n >= 4 && ops[0] == OP_ATOR && ops[1] == OP_OPERAND && ops[2] == OP_RESULT &&
             ops[3] == OP_STOREINT && At(tx, at[3])[3] == 4)
        *step = Step{kIntStore, p, at[4], 0, {at[3], 0, 0, 0}};
    else if (n >= 3 && ops[0] == OP_NEWLIST && ops[1] == -1 && ops[2] == OP_STORESINGLE)
        *step = Step{kSingleTests, p, at[3], runAt[(size_t)at[1]] - 1, {at[1], at[2], 0, 0}};
    else if (n >= 5 && ops[0] == OP_LOADFIELD && ops[1] == OP_CELLOF && ops[2] == OP_OPERAND &&
             ops[3] == OP_RESULT && ops[4] == OP_STOREREAL) {
        *step = Step{kCellStore, p, at[5], 0, {at[1], at[2], at[4]}};
        step->reciprocal = txCellOfReciprocal(At(tx, at[1]));
    } else if (n >= 3 && ops[0] == OP_NEWLIST && ops[1] == OP_LOADFIELD && ops[2] == OP_ATOB) {
        return FindProduct(p, step);
    } else if (ops[0] == OP_TABLESTART)
        return FindTable(p, step);
    return step->kind != kList;
}

// A product at p (a new list, a single-coded variable's code, then each further one's by the codes
// so far, as a range of codes stored in a single-coded variable): true with its step, at[0] the
// first load, at[1..4] the further loads, each followed by its grid code, at[5] the range and at[6]
// the store; run the number of further loads.
bool Interpreter::FindProduct(int32_t p, Step* step) {
    int32_t at[kParts] = {}, q = p + PlainLength(p), more = 0;
    auto is = [&](int32_t r, int op) { return PlainLength(r) != 0 && At(tx, r)[0] == op; };
    if (!is(q, OP_LOADFIELD) || PlainLength(q) != 5) return false;
    at[0] = q;
    q += 5;
    if (!is(q, OP_ATOB)) return false;
    for (q += PlainLength(q); is(q, OP_LOADFIELD) && PlainLength(q) == 5 && is(q + 5, OP_GRIDCODE); ++more) {
        if (more == 4) return false;
        at[1 + more] = q;
        q += 5 + PlainLength(q + 5);
    }
    if (more == 0 || !(is(q, OP_RANGECODE) || is(q, OP_RANGECODE32))) return false;
    at[5] = q;
    q += PlainLength(q);
    if (!is(q, OP_STORESINGLE)) return false;
    at[6] = q;
    *step = Step{kProduct, p, q + PlainLength(q), more};
    std::copy(at, at + kParts, step->at);
    return true;
}

// A table statement at p (its start): true with its step.
bool Interpreter::FindTable(int32_t p, Step* step) {
    int32_t at[kParts] = {}, q = p + 1;
    auto take = [&](int part, std::initializer_list<int> ops) {
        const int32_t len = PlainLength(q);
        if (len == 0 || std::find(ops.begin(), ops.end(), At(tx, q)[0]) == ops.end()) return false;
        at[part] = q;
        q += len;
        return true;
    };
    // the weight: a constant or a variable's value into R (a single-coded variable's code through
    // register A), then W1 or W2
    if (take(kWeightLoad, {OP_LOADREAL, OP_INTTOR, OP_LOADRK16, OP_LOADRK, OP_LOADFIELD}) &&
        ((At(tx, at[kWeightLoad])[0] == OP_LOADFIELD && !take(kWeightMore, {OP_ATOR})) ||
         !take(kWeightSet, {OP_SETW1, OP_SETW2})))
        return false;
    if (!take(kRows, {OP_SINGLETOLISTEND, OP_BITSTOLIST}) || !take(kNewColumns, {OP_NEWLISTB}) ||
        !take(kColumnsAt, {OP_SINGLETOLISTEND, OP_BITSTOLIST}) || !take(kIncrement, {OP_TABULATE}))
        return false;
    auto list = [&](int32_t r) {
        const int16_t* x = At(tx, r);
        const int32_t v = ClLong(x + 1);
        const bool indexed = v >= 0 && v < (int32_t)tx->index.size();
        return TableList{
            x[0] == OP_SINGLETOLISTEND, indexed, indexed ? tx->index[(size_t)v] : 0, x[3], x[4], x[5]};
    };
    tableLists.push_back({list(at[kRows]), list(at[kColumnsAt])});
    *step = Step{kCross, p, q, (int32_t)tableLists.size()};
    std::copy(at, at + kParts, step->at);
    return true;
}

namespace {

// The word of variable address v in the record (the spare word when it has none).
int16_t& VariableWord(TXCOMM* tx, int32_t v) {
    return TxWord(VariableAt(tx, v));
}

// The code-list instruction at pos through its routine, the position left there: false when it
// stops the run.
bool ListOp(TXCOMM* tx, int32_t pos) {
    tx->nPos = pos;
    const int16_t* x = At(tx, pos);
    return txOpRow(x[0]).routine(tx, x, x[0], pos) == TXC_GO;
}

// A new list at pos through the code-list routine, or, fresh, what that routine does when it has done
// it once: false when the run stops.
inline bool NewList(TXCOMM* tx, int32_t pos, bool fresh) {
    if (!fresh) return ListOp(tx, pos);
    tx->nCurrentList = 1;
    tx->listA.clear();
    tx->nCounter = 1;
    tx->nElseCode = 0;
    return true;
}

// A range of codes from the value of register A onto list A, as a new list's first instruction.
void RangeCode(TXCOMM* tx, const int16_t* x) {
    const int64_t k1 = x[0] == OP_RANGECODE ? x[1] : ClLong(x + 1);
    const int64_t k2 = x[0] == OP_RANGECODE ? x[2] : ClLong(x + 3);
    const int64_t a = tx->llA;
    if (k1 <= k2 && a >= k1 && a <= k2) tx->listA.push_back((int16_t)(tx->nCounter + (a - k1)));
    if (k1 > k2 && a >= k2 && a <= k1) tx->listA.push_back((int16_t)(tx->nCounter + (k1 - a)));
    tx->nCounter += (int32_t)(std::llabs(k2 - k1) + 1);
}

// List A's one code, or none (its else code), in a single-coded variable; false when it has more.
// The code in the single-coded variable of the store x.
void StoreCode(TXCOMM* tx, const int16_t* x, int16_t code) {
    int16_t& word = VariableWord(tx, ClLong(x + 1));
    word = (int16_t)(((uint16_t)((uint16_t)code << x[3]) & (uint16_t)~x[4]) | (word & x[4]));
}

bool StoreSingle(TXCOMM* tx, const int16_t* x) {
    if (tx->listA.size() > 1) return false;
    StoreCode(tx, x, tx->listA.empty() ? (int16_t)tx->nElseCode : tx->listA[0]);
    return true;
}

// The variable of OP_LOADFIELD or OP_STORESINGLE x, decoded.
FieldForm FieldOf(TXCOMM* tx, const int16_t* x) {
    FieldForm f;
    const int32_t v = ClLong(x + 1);
    f.has = v >= 0 && v < (int32_t)tx->index.size();
    f.word = f.has ? tx->index[(size_t)v] : 0;
    f.up = x[3];
    f.down = x[4];
    return f;
}

// The range of codes of OP_RANGECODE or OP_RANGECODE32 x and the store y, decoded.
RangeForm RangeOf(TXCOMM* tx, const int16_t* x, const int16_t* y) {
    RangeForm f;
    const int32_t k1 = x[0] == OP_RANGECODE ? x[1] : ClLong(x + 1);
    const int32_t k2 = x[0] == OP_RANGECODE ? x[2] : ClLong(x + 3);
    f.k1 = k1;
    f.lo = std::min(k1, k2);
    f.hi = std::max(k1, k2);
    f.ascending = k1 <= k2;
    f.span = (int32_t)(std::llabs((int64_t)k2 - k1) + 1);
    f.store = FieldOf(tx, y);
    return f;
}

// The word of a decoded variable in the record (the spare word when it has none), as TxWord has it.
int16_t& FormWord(TXCOMM* tx, const FieldForm& f) {
    const int32_t at = f.has ? f.word + tx->nRecordBase : 0;
    return tx->lpVars != nullptr && at >= 1 && at <= tx->nVarBlockWords ? tx->lpVars[at - 1] : TxSpareWord();
}

// The code of a decoded single-coded variable (as FieldCode).
int64_t FormCode(TXCOMM* tx, const FieldForm& f) {
    const uint16_t word = (uint16_t)FormWord(tx, f);
    return (uint16_t)((uint16_t)(word << f.up) >> f.down);
}

// The range of codes f (at p) from the value of register A onto list A, and the store (at q) of list
// A's code in a single-coded variable: on an empty list, its one code or none straight to the
// variable. False when the run stops.
__attribute__((noinline)) bool RangeStoreListed(TXCOMM* tx, int32_t p, int32_t q) {
    RangeCode(tx, At(tx, p));
    tx->nPos = q;
    return StoreSingle(tx, At(tx, q)) || ListOp(tx, q);
}

inline bool RangeStore(TXCOMM* tx, const RangeForm& f, int32_t p, int32_t q) {
    if (!tx->listA.empty()) return RangeStoreListed(tx, p, q);
    const int64_t a = tx->llA;
    int16_t code = (int16_t)tx->nElseCode;
    // lo <= a <= hi
    if ((uint64_t)a - (uint64_t)(int64_t)f.lo <= (uint64_t)((int64_t)f.hi - f.lo)) {
        code = (int16_t)(tx->nCounter + (f.ascending ? (int32_t)a - f.k1 : f.k1 - (int32_t)a));
        tx->listA.push_back(code);
    }
    tx->nCounter += f.span;
    tx->nPos = q;
    int16_t& word = FormWord(tx, f.store);
    word = (int16_t)(((uint16_t)((uint16_t)code << f.store.up) & (uint16_t)~f.store.down) |
                     (word & f.store.down));
    return true;
}

// The codes of list A, ascending from 1 to at most n, in the bits of a multi-coded variable of at
// most four words; false when the list or the bits are not of that common kind.
bool StoreMulti(TXCOMM* tx, const int16_t* x) {
    const int32_t v = ClLong(x + 1), s = x[3], n = x[4];
    const std::vector<int16_t>& list = tx->listA;
    const int32_t at = VariableAt(tx, v), lo = s & 15;
    if (list.empty() || list.front() < 1 || list.back() > n || tx->lpVars == nullptr || at < 1 || s < 0 ||
        n < 1 || lo + n > 64 || (int64_t)at + (s + (int64_t)n - 1) / 16 > tx->nVarBlockWords)
        return false;
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i] <= list[i - 1]) return false;
    tx->nListACount = (int32_t)list.size();
    // The variable's bits from the most significant of a window of 64: its words as one number.
    uint16_t* words = (uint16_t*)tx->lpVars + (at - 1) + (s >> 4);
    const int32_t count = (lo + n + 15) / 16;
    uint64_t bits = 0;
    for (int32_t k = 0; k < 4; ++k)
        bits = bits << 16 | (k < count ? words[k] : 0u);
    bits &= ~((n >= 64 ? ~0ull : ~(~0ull >> n)) >> lo);
    for (int16_t c : list)
        bits |= 0x8000000000000000ull >> (lo + c - 1);
    for (int32_t k = 0; k < count; ++k)
        words[k] = (uint16_t)(bits >> (48 - 16 * k));
    return true;
}

// The set bits of a multi-coded variable of at most two words onto the new current list, closed;
// false when the bits lie outside the variable data or further.
bool BitsToList(TXCOMM* tx, const int16_t* x) {
    const int32_t v = ClLong(x + 1), s = x[3], n = x[4];
    const int32_t at = v <= 0 ? 0 : VariableAt(tx, v), lo = s & 15;
    if (tx->lpVars == nullptr || at < 1 || s < 0 || n < 1 || lo + n > 32 ||
        (int64_t)at + (s + (int64_t)n - 1) / 16 > tx->nVarBlockWords)
        return false;
    const uint16_t* words = (const uint16_t*)tx->lpVars + (at - 1) + (s >> 4);
    uint32_t bits = ((uint32_t)words[0] << 16 | (lo + n > 16 ? words[1] : 0u)) << lo;
    bits &= n >= 32 ? ~0u : ~(~0u >> n);
    const bool columns = tx->nCurrentList == 2;
    std::vector<int16_t>& list = columns ? tx->listB : tx->listA;
    while (bits != 0) {
        const int32_t i = __builtin_clz(bits);
        list.push_back((int16_t)(tx->nCounter + i));
        bits &= ~(0x80000000u >> i);
    }
    tx->nCounter += n;
    (columns ? tx->nListBCount : tx->nListACount) = (int32_t)list.size();
    return true;
}

// Register R from the real variable of OP_LOADREAL x, straight from the variable data: false when
// its words lie outside them.
bool LoadReal(TXCOMM* tx, const int16_t* x) {
    const int32_t at = VariableAt(tx, ClLong(x + 1));
    if (tx->lpVars == nullptr || at < 1 || at + 3 > tx->nVarBlockWords) return false;
    double r;
    memcpy(&r, tx->lpVars + (at - 1), 8);
    tx->dR = r;
    return true;
}

// The rows or the columns of a table step at p onto the new current list, list (its count set): a
// single-coded variable's code straight from the record, as the code-list routine puts it there.
// False when the run stops.
__attribute__((noinline)) bool BitsOrListOp(TXCOMM* tx, int32_t p) {
    return BitsToList(tx, At(tx, p)) || ListOp(tx, p);
}

inline bool TableCodes(TXCOMM* tx, int32_t p, const TableList& from, std::vector<int16_t>& list,
                       int32_t* count) {
    tx->nPos = p;
    if (from.direct) {
        const int32_t at = from.word + tx->nRecordBase;
        const uint16_t word = from.indexed && tx->lpVars != nullptr && at >= 1 && at <= tx->nVarBlockWords
                                  ? (uint16_t)tx->lpVars[at - 1]
                                  : 0;
        const int32_t code = (uint16_t)((uint16_t)(word << from.up) >> from.down);
        if (code >= 1 && code <= from.n) list.push_back((int16_t)(tx->nCounter + code - 1));
        tx->nCounter += from.n;
        *count = (int32_t)list.size();
        return true;
    }
    return BitsOrListOp(tx, p);
}

} // namespace

// The variables and ranges of the kField, kSingle and kProduct steps from first on.
void Interpreter::DecodeShapes(int32_t first) {
    forms.resize(steps.size());
    for (size_t i = (size_t)first; i < steps.size(); ++i) {
        const Step& step = steps[i];
        ShapeForm& form = forms[i];
        if (step.kind == kField) {
            const int16_t* x = At(tx, step.pos);
            if (x[2] == CURRENT_STORE_WHOLE) form.fieldWord = txCsvIntWord(x[1]);
        } else if (step.kind == kSingleTests) {
            // one group of sequential tests of a 4-byte variable: a range of codes of its value
            const CodeRun& codeRun = runs[(size_t)step.run];
            const CodeGroup& g = groups[(size_t)codeRun.firstGroup];
            if (codeRun.groups == 1 && g.sequential && g.variable >= 0 &&
                g.variable < (int32_t)tx->index.size()) {
                form.fieldWord = tx->index[(size_t)g.variable];
                RangeForm& range = form.range;
                range.k1 = range.lo = g.k0;
                range.hi = g.k0 + g.count - 1;
                range.span = g.count;
                range.store = FieldOf(tx, At(tx, step.at[1]));
            }
        } else if (step.kind == kMulti) {
            DecodeMulti(step, &form);
        } else if (step.kind == kSingle) {
            form.range = RangeOf(tx, At(tx, step.at[1]), At(tx, step.at[2]));
            const int16_t* x = At(tx, step.at[0]);
            const int32_t c = ClLong(x + 1), n = ClLong(x + 3);
            if (c >= 1 && n >= 1 && n <= 9) {
                form.column = c;
                form.width = n;
            }
        } else if (step.kind == kProduct) {
            form.loads[0] = FieldOf(tx, At(tx, step.at[0]));
            for (int32_t k = 1; k <= step.run; ++k) {
                form.loads[k] = FieldOf(tx, At(tx, step.at[k]));
                form.grid[k] = At(tx, step.at[k] + 5)[2];
            }
            form.range = RangeOf(tx, At(tx, step.at[5]), At(tx, step.at[6]));
        }
    }
}

// A kMulti step's tests as groups of one column each, when every load is of one column and its codes
// fit the store; digitCount stays 0 otherwise.
void Interpreter::DecodeMulti(const Step& step, ShapeForm* form) {
    const CodeRun& codeRun = runs[(size_t)step.run];
    const int16_t* x = At(tx, step.at[1]);
    const int32_t v = ClLong(x + 1), s = x[3], n = x[4];
    if (codeRun.count > n || codeRun.count + 1 >= TX_LIST_MAX || v < 0 || v >= (int32_t)tx->index.size() ||
        s < 0 || n < 1 || (s & 15) + n > 64)
        return;
    const int32_t first = (int32_t)digitGroups.size();
    int32_t code = 0;
    for (int32_t j = 0; j < codeRun.groups; ++j) {
        const CodeGroup& g = groups[(size_t)(codeRun.firstGroup + j)];
        if (g.column < 1) {
            digitGroups.resize((size_t)first);
            return;
        }
        DigitGroup d{g.column, {}};
        for (int32_t i = 0; i < g.count; ++i, ++code) {
            const int16_t k = tests[(size_t)(g.first + i)].k;
            if (k >= 0 && k <= 9) d.codes[k] |= 0x8000000000000000ull >> code;
        }
        digitGroups.push_back(d);
    }
    form->digitFirst = first;
    form->digitCount = codeRun.groups;
    form->codes = codeRun.count;
    form->bits = FieldOf(tx, x);
    form->s = (int16_t)s;
    form->n = (int16_t)n;
}

namespace {

// The whole number of the n columns of digits at raw into whole; false when one is not a digit.
inline bool Digits(const uint8_t* raw, int32_t n, int32_t* whole) {
    int32_t v = 0, i = 0;
    for (; i < n && (uint32_t)(raw[i] - '0') < 10; ++i)
        v = v * 10 + (raw[i] - '0');
    *whole = v;
    return i == n;
}

// The code of a kProduct step (its further loads): each further load's grid code of its value and
// the product so far, in 32 bits while it fits (a code is 16 bits, a grid size too).
inline int64_t ProductCode(TXCOMM* tx, const ShapeForm& form, int32_t further) {
    int64_t b = FormCode(tx, form.loads[0]);
    for (int32_t k = 1; k <= further; ++k) {
        const int64_t a = FormCode(tx, form.loads[k]);
        if (a <= 0 || b <= 0)
            b = 0;
        else if (b <= 32768)
            b = (int32_t)(b - 1) * form.grid[k] + (int32_t)a;
        else
            b = (b - 1) * form.grid[k] + a;
    }
    return b;
}

} // namespace

// A kSingle or kProduct step, its form decoded: false when the run stops.
inline bool Interpreter::RunDefine(const Step& step, const ShapeForm& form, bool fresh) {
    if (!NewList(tx, step.pos, fresh)) return false;
    if (step.kind == kSingle) {
        // columns of digits only straight from a byte record, else as LoadValue has them
        const int32_t c = form.column, n = form.width;
        int32_t whole;
        if (n > 0 && tx->nRecordKind == RK_NARROW && tx->lpRaw != nullptr && c + n - 1 <= tx->nRawCols &&
            Digits((const uint8_t*)tx->lpRaw + c, n, &whole))
            tx->llA = whole;
        else
            LoadValue(At(tx, step.at[0]), &tx->llA);
        if (!RangeStore(tx, form.range, step.at[1], step.at[2])) return false;
        tx->nPos = step.next;
        return true;
    }
    tx->llA = tx->llB = ProductCode(tx, form, step.run);
    if (!RangeStore(tx, form.range, step.at[5], step.at[6])) return false;
    tx->nPos = step.next;
    return true;
}

// The codes of a kMulti step of one-column groups f, from the digits of a byte record, into its
// variable's bits: false, having done nothing, when a column is not a digit or the bits lie outside the
// variable data. codes: its codes as bits from the most significant (code 1); digit: the last.
inline bool Interpreter::MultiDigits(const ShapeForm& f, const uint8_t* raw, uint64_t* codes,
                                     uint32_t* digit) {
    const DigitGroup* g = &digitGroups[(size_t)f.digitFirst];
    uint64_t bits = 0;
    uint32_t d = 0;
    for (int32_t j = 0; j < f.digitCount; ++j) {
        if (g[j].column > tx->nRawCols || (d = raw[g[j].column] - (uint32_t)'0') > 9) return false;
        bits |= g[j].codes[d];
    }
    const int32_t at = f.bits.has ? f.bits.word + tx->nRecordBase : 0, lo = f.s & 15;
    if (tx->lpVars == nullptr || at < 1 || (int64_t)at + (f.s + f.n - 1) / 16 > tx->nVarBlockWords)
        return false;
    // the variable's words as one number from its first bit, the most significant: its n bits set
    uint16_t* w = (uint16_t*)tx->lpVars + (at - 1) + (f.s >> 4);
    const int32_t words = (lo + f.n + 15) / 16;
    uint64_t now = 0;
    for (int32_t k = 0; k < 4; ++k)
        now = now << 16 | (k < words ? w[k] : 0u);
    const uint64_t mask = (f.n >= 64 ? ~0ull : ~(~0ull >> f.n)) >> lo;
    now = (now & ~mask) | bits >> lo;
    for (int32_t k = 0; k < words; ++k)
        w[k] = (uint16_t)(now >> (48 - 16 * k));
    *codes = bits;
    *digit = d;
    return true;
}

// List A, its counter, register A and the count of list A as a straight run of definitions leaves them:
// the last one's codes (multi: bits from the most significant, code 1; else its one code, 0 none),
// its codes in all (span) and its value; count: of the last multi-coded one's list, -1 none.
void Interpreter::EndDefines(bool multi, uint64_t list, int32_t code, int32_t span, int64_t a,
                             int32_t count) {
    tx->nCurrentList = 1;
    tx->listA.clear();
    if (multi) {
        for (; list != 0; list &= list - 1)
            tx->listA.push_back((int16_t)(64 - __builtin_ctzll(list)));
        std::reverse(tx->listA.begin(), tx->listA.end());
    } else if (code != 0) {
        tx->listA.push_back((int16_t)code);
    }
    tx->nCounter = 1 + span;
    tx->nElseCode = 0;
    tx->llA = a;
    if (count >= 0) tx->nListACount = count;
}

// The plan of a straight run of definitions: false when it is not of that kind.
bool Interpreter::MakeDigitPlan(const StraightRun& straight, DigitPlan* plan) {
    // per column, per digit: (word, bits) to set; per word: the bits stored in
    std::map<int32_t, std::array<std::vector<std::pair<int32_t, uint16_t>>, 10>> sets;
    std::map<int32_t, uint16_t> stored;
    auto store = [&](int32_t word, uint16_t bits) {
        if (word < 1 || word > tx->nVarBlockWords || (stored[word] & bits) != 0) return false;
        stored[word] |= bits;
        return true;
    };
    for (int32_t i = 0; i < straight.count; ++i) {
        const Step& step = steps[(size_t)(straight.first + i)];
        const ShapeForm& f = forms[(size_t)(straight.first + i)];
        if (step.kind == kFormat) continue;
        if (plan->firstShape < 0) plan->firstShape = i;
        plan->lastShape = i;
        if (step.kind == kSingle && f.width == 1 && f.range.store.has) {
            const FieldForm& to = f.range.store;
            if (!store(to.word, (uint16_t)~to.down)) return false;
            for (int32_t d = 0; d < 10; ++d) {
                const RangeForm& r = f.range;
                const int32_t code = d >= r.lo && d <= r.hi ? 1 + (r.ascending ? d - r.k1 : r.k1 - d) : 0;
                const uint16_t bits = (uint16_t)((uint16_t)code << to.up) & (uint16_t)~to.down;
                if (bits != 0) sets[f.column][(size_t)d].push_back({to.word, bits});
            }
        } else if (step.kind == kMulti && f.digitCount > 0 && f.bits.has) {
            plan->lastMulti = i;
            // the variable's words as one number from its first bit, the most significant
            const int32_t first = f.bits.word + (f.s >> 4), lo = f.s & 15, words = (lo + f.n + 15) / 16;
            const uint64_t mask = (f.n >= 64 ? ~0ull : ~(~0ull >> f.n)) >> lo;
            for (int32_t k = 0; k < words; ++k)
                if (!store(first + k, (uint16_t)(mask >> (48 - 16 * k)))) return false;
            for (int32_t j = 0; j < f.digitCount; ++j) {
                const DigitGroup& g = digitGroups[(size_t)(f.digitFirst + j)];
                for (int32_t d = 0; d < 10; ++d)
                    for (int32_t k = 0; k < words; ++k) {
                        const uint16_t bits = (uint16_t)((g.codes[d] >> lo) >> (48 - 16 * k));
                        if (bits != 0) sets[g.column][(size_t)d].push_back({first + k, bits});
                    }
            }
        } else {
            return false;
        }
    }
    if (plan->firstShape < 0) return false;
    for (const auto& w : stored)
        plan->keeps.push_back({w.first, (uint16_t)~w.second});
    for (const auto& c : sets) {
        plan->columns.push_back(c.first);
        for (const auto& d : c.second) {
            plan->put.push_back((int32_t)plan->puts.size());
            plan->puts.insert(plan->puts.end(), d.begin(), d.end());
        }
    }
    plan->put.push_back((int32_t)plan->puts.size());
    return true;
}

// A plan's first list, its format steps and its bits for value slot[k] of its k-th column or field
// (stride values each); false when the first list fails.
template <class Plan>
bool Interpreter::SetPlanBits(const StraightRun& straight, const Plan& plan, const uint8_t* slot, size_t n,
                              size_t stride) {
    const Step* step = &steps[(size_t)straight.first];
    // the first list as the code-list routine makes it
    if (!ListOp(tx, step[plan.firstShape].pos)) return false;
    int16_t* vars = tx->lpVars - 1; // vars[w]: word w
    if constexpr (requires { plan.formats; }) {
        for (const int32_t i : plan.formats)
            Format(tx, At(tx, step[i].pos));
        for (const auto& z : plan.zeros)
            for (int32_t w = z.first; w < z.first + z.second; ++w)
                vars[w] = 0;
    } else {
        for (int32_t i = 0; i < straight.count; ++i)
            if (step[i].kind == kFormat) Format(tx, At(tx, step[i].pos));
    }
    for (const auto& k : plan.keeps)
        vars[k.first] &= (int16_t)k.second;
    const std::pair<int32_t, uint16_t>* puts = plan.puts.data();
    const int32_t* put = plan.put.data();
    for (size_t k = 0; k < n; ++k)
        for (int32_t p = put[stride * k + slot[k]], e = put[stride * k + slot[k] + 1]; p < e; ++p)
            vars[puts[p].first] |= (int16_t)puts[p].second;
    return true;
}

// A straight run of definitions by its plan, as RunDefines has it: -1 (nothing done) when a column is
// not a digit or lies outside a byte record.
int Interpreter::RunDigitPlan(const StraightRun& straight, const DigitPlan& plan) {
    const uint8_t* raw = tx->nRecordKind == RK_NARROW ? (const uint8_t*)tx->lpRaw : nullptr;
    const bool plain = tx->truth.empty() && tx->operators.size() == 1 && tx->operators[0] == 0;
    if (raw == nullptr || tx->lpVars == nullptr || tx->nRecordBase != 0 || (plan.lastMulti >= 0 && !plain))
        return -1;
    uint8_t digits[256];
    const size_t columns = plan.columns.size();
    if (columns > sizeof digits) return -1;
    for (size_t k = 0; k < columns; ++k) {
        const int32_t c = plan.columns[k];
        const uint32_t d = c <= tx->nRawCols ? raw[c] - (uint32_t)'0' : 10;
        if (d > 9) return -1;
        digits[k] = (uint8_t)d;
    }
    if (!SetPlanBits(straight, plan, digits, columns, 10)) return 0;
    const Step* step = &steps[(size_t)straight.first];
    // the digit of a column of the plan
    auto digit = [&](int32_t column) {
        return (uint32_t)
            digits[std::lower_bound(plan.columns.begin(), plan.columns.end(), column) - plan.columns.begin()];
    };
    // the codes of a kMulti step as bits from the most significant, and its last digit
    auto multi = [&](const ShapeForm& f, uint32_t* last) {
        uint64_t bits = 0;
        for (int32_t j = 0; j < f.digitCount; ++j) {
            const DigitGroup& g = digitGroups[(size_t)(f.digitFirst + j)];
            *last = digit(g.column);
            bits |= g.codes[*last];
        }
        return bits;
    };
    uint32_t d = 0;
    const int32_t count =
        plan.lastMulti >= 0
            ? __builtin_popcountll(multi(forms[(size_t)(straight.first + plan.lastMulti)], &d))
            : -1;
    const ShapeForm& f = forms[(size_t)(straight.first + plan.lastShape)];
    if (step[plan.lastShape].kind == kMulti) {
        const uint64_t bits = multi(f, &d);
        EndDefines(true, bits, 0, f.codes, d, count);
    } else {
        const RangeForm& r = f.range;
        d = digit(f.column);
        const int32_t code = (int32_t)d >= r.lo && (int32_t)d <= r.hi
                                 ? 1 + (r.ascending ? (int32_t)d - r.k1 : r.k1 - (int32_t)d)
                                 : 0;
        EndDefines(false, 0, code, r.span, d, count);
    }
    tx->nPos = step[straight.count - 1].next;
    return 1;
}

// The plan of a straight run of definitions from CSV fields: false when it is not of that kind.
bool Interpreter::MakeCsvPlan(const StraightRun& straight, CsvPlan* plan) {
    std::map<int32_t, uint16_t> stored; // per word: the bits stored in
    std::map<int32_t, int32_t> fieldAt; // a kField step's word: its field
    std::vector<std::array<std::vector<std::pair<int32_t, uint16_t>>, 11>> sets; // per field, value
    auto store = [&](int32_t word, uint16_t bits) {
        if (word < 1 || word > tx->nVarBlockWords || (stored[word] & bits) != 0) return false;
        stored[word] |= bits;
        return true;
    };
    auto field = [&](int32_t word) {
        const auto it = fieldAt.find(word);
        return it == fieldAt.end() ? -1 : it->second;
    };
    for (int32_t i = 0; i < straight.count; ++i) {
        const Step& step = steps[(size_t)(straight.first + i)];
        const ShapeForm& f = forms[(size_t)(straight.first + i)];
        if (step.kind == kFormat) {
            plan->formats.push_back(i);
            continue;
        }
        if (step.kind == kField) {
            const int32_t w = f.fieldWord;
            if (w < 0 || !store(w, 0xFFFF) || !store(w + 1, 0xFFFF) || plan->fields.size() >= 256)
                return false;
            fieldAt[w] = (int32_t)plan->fields.size();
            plan->fields.push_back({At(tx, step.pos)[1], w});
            sets.emplace_back();
            plan->lastField = i;
            continue;
        }
        if (plan->firstShape < 0) plan->firstShape = i;
        plan->lastShape = i;
        plan->single = -1;
        if (step.kind == kSingleTests && f.fieldWord >= 0) {
            const RangeForm& r = f.range;
            const FieldForm& to = r.store;
            const int32_t k = field(f.fieldWord);
            if (k < 0 || r.lo < 0 || r.hi > 9 || !to.has || !store(to.word, (uint16_t)~to.down)) return false;
            for (int32_t d = r.lo; d <= r.hi; ++d) {
                const uint16_t bits = (uint16_t)((uint16_t)(1 + d - r.k1) << to.up) & (uint16_t)~to.down;
                if (bits != 0) sets[(size_t)k][(size_t)d].push_back({to.word, bits});
            }
            plan->single = k;
        } else if (step.kind == kMulti) {
            const CodeRun& codeRun = runs[(size_t)step.run];
            const int16_t* x = At(tx, step.at[1]);
            const int32_t v = ClLong(x + 1), s = x[3], n = x[4];
            if (codeRun.count > n || codeRun.count + 1 >= TX_LIST_MAX || v < 0 ||
                v >= (int32_t)tx->index.size() || s < 0 || n < 1 || (s & 15) + n > 64)
                return false;
            // the variable's words as one number from its first bit, the most significant
            const int32_t first = tx->index[(size_t)v] + (s >> 4), lo = s & 15, words = (lo + n + 15) / 16;
            const uint64_t mask = (n >= 64 ? ~0ull : ~(~0ull >> n)) >> lo;
            for (int32_t k = 0; k < words; ++k)
                if (!store(first + k, (uint16_t)(mask >> (48 - 16 * k)))) return false;
            plan->last.clear();
            for (int32_t j = 0, code = 0; j < codeRun.groups; ++j) {
                const CodeGroup& g = groups[(size_t)(codeRun.firstGroup + j)];
                const int32_t k = g.column < 1 && g.variable >= 0 && g.variable < (int32_t)tx->index.size()
                                      ? field(tx->index[(size_t)g.variable])
                                      : -1;
                if (k < 0) return false;
                std::array<uint64_t, 11> codes{};
                for (int32_t t = 0; t < g.count; ++t, ++code) {
                    const int16_t c = tests[(size_t)(g.first + t)].k;
                    if (c < 0 || c > 9) return false;
                    codes[(size_t)c] |= 0x8000000000000000ull >> code;
                }
                plan->last.push_back({k, codes});
                for (int32_t d = 0; d < 10; ++d)
                    for (int32_t w = 0; w < words; ++w) {
                        const uint16_t bits = (uint16_t)((codes[(size_t)d] >> lo) >> (48 - 16 * w));
                        if (bits != 0) sets[(size_t)k][(size_t)d].push_back({first + w, bits});
                    }
            }
        } else {
            return false;
        }
    }
    if (plan->firstShape < 0) return false;
    for (const auto& w : stored) {
        if (field(w.first) >= 0 || field(w.first - 1) >= 0) continue;
        if (w.second != 0xFFFF)
            plan->keeps.push_back({w.first, (uint16_t)~w.second});
        else if (!plan->zeros.empty() && plan->zeros.back().first + plan->zeros.back().second == w.first)
            ++plan->zeros.back().second;
        else
            plan->zeros.push_back({w.first, 1});
    }
    // each value's bits a word at a time, every value of a field as many words (the missing ones no bits
    // of a word it has or of the field's own), so that storing them takes the same branches for any value
    for (size_t k = 0; k < sets.size(); ++k) {
        std::array<std::map<int32_t, uint16_t>, 11> words;
        size_t most = 0;
        for (size_t d = 0; d < words.size(); ++d) {
            for (const auto& b : sets[k][d])
                words[d][b.first] |= b.second;
            most = std::max(most, words[d].size());
        }
        for (const auto& d : words) {
            plan->put.push_back((int32_t)plan->puts.size());
            plan->puts.insert(plan->puts.end(), d.begin(), d.end());
            const int32_t none = d.empty() ? plan->fields[k].second : d.begin()->first;
            plan->puts.resize((size_t)plan->put.back() + most, {none, 0});
        }
    }
    plan->put.push_back((int32_t)plan->puts.size());
    return true;
}

// A straight run of definitions from CSV fields by its plan, as RunStraight has it: -1 (nothing done)
// when a field is not bare digits of at most 10^9.
int Interpreter::RunCsvPlan(const StraightRun& straight, const CsvPlan& plan) {
    const bool plain = tx->truth.empty() && tx->operators.size() == 1 && tx->operators[0] == 0;
    if (tx->lpVars == nullptr || tx->nRecordBase != 0 || !plain) return -1;
    int32_t values[256];
    uint8_t slot[256];
    const size_t fields = plan.fields.size();
    // each field's bare digits (as CsvStoreInt takes them), all of them before any is stored
    const TXLETTER& L = tx->letters[tx->nSelectedFile == 2 ? 2 : 1];
    const TXUNIT* unit = tx->units[tx->nSelectedFile == 2 ? 32 : 31];
    if (unit == nullptr || unit->text.lpBuf == nullptr) return -1;
    const int32_t columns = (int32_t)L.column.size(),
                  known = std::min<int32_t>(L.nFields, (int32_t)L.digits.size());
    for (size_t k = 0; k < fields; ++k) {
        const int32_t variable = plan.fields[k].first, w = plan.fields[k].second;
        const int32_t col = variable < columns ? L.column[(size_t)variable] : -1;
        const int64_t value = col >= 0 && col < known ? L.digits[(size_t)col] : -1;
        if (value < 0 || value > 1000000000 || w < 1 || w >= tx->nVarBlockWords) return -1;
        values[k] = (int32_t)value;
        slot[k] = (uint8_t)(value <= 9 ? value : 10);
    }
    for (size_t k = 0; k < fields; ++k)
        memcpy(tx->lpVars + (plan.fields[k].second - 1), &values[k], 4);
    if (fields > 0) {
        tx->llA = values[fields - 1];
        tx->dR = (double)values[fields - 1];
    }
    if (!SetPlanBits(straight, plan, slot, fields, 11)) return 0;
    const Step* step = &steps[(size_t)straight.first];
    // the last kMulti step's codes and its last group's value
    uint64_t bits = 0;
    int32_t a = 0;
    for (const auto& g : plan.last) {
        bits |= g.second[slot[g.first]];
        a = values[g.first];
    }
    const int32_t count = plan.last.empty() ? -1 : __builtin_popcountll(bits);
    const Step& last = step[plan.lastShape];
    if (plan.single < 0) {
        EndDefines(true, bits, 0, runs[(size_t)last.run].count, a, count);
    } else {
        const RangeForm& r = forms[(size_t)(straight.first + plan.lastShape)].range;
        const int32_t v = values[plan.single];
        EndDefines(false, 0, v >= r.lo && v <= r.hi ? 1 + v - r.k1 : 0, r.span, v, count);
    }
    if (plan.lastField > plan.lastShape) tx->llA = values[fields - 1];
    tx->nPos = step[straight.count - 1].next;
    return 1;
}

// A straight run by its plan of definitions from CSV fields when it has one and the record fits it,
// else step by step.
int Interpreter::RunFields(const StraightRun& straight) {
    const size_t k = (size_t)(&straight - straights.data());
    if (k >= csvPlans.size()) csvPlans.resize(k + 1);
    CsvPlan& plan = csvPlans[k];
    if (plan.state == 0) plan.state = MakeCsvPlan(straight, &plan) ? 1 : -1;
    if (plan.state > 0) {
        const int rc = RunCsvPlan(straight, plan);
        if (rc >= 0) return rc;
    }
    return RunStraight(straight);
}

// A straight run of definitions (RunDefine's steps, kMulti steps of one-column groups and format
// settings): each code straight to its variable, and list A, its counter, registers A and B and the
// position set once, as the last step leaves them. From a step whose columns are not all digits or
// lie outside a byte record, RunStraight goes on.
int Interpreter::RunDefines(const StraightRun& straight) {
    const size_t k = (size_t)(&straight - straights.data());
    if (k >= digitPlans.size()) digitPlans.resize(k + 1);
    DigitPlan& plan = digitPlans[k];
    if (plan.state == 0) plan.state = MakeDigitPlan(straight, &plan) ? 1 : -1;
    if (plan.state > 0) {
        const int rc = RunDigitPlan(straight, plan);
        if (rc >= 0) return rc;
    }
    const Step* step = &steps[(size_t)straight.first];
    const ShapeForm* form = &forms[(size_t)straight.first];
    const uint8_t* raw = tx->nRecordKind == RK_NARROW ? (const uint8_t*)tx->lpRaw : nullptr;
    const int32_t cols = tx->nRawCols;
    const bool plain = tx->truth.empty() && tx->operators.size() == 1 && tx->operators[0] == 0;
    int64_t a = tx->llA;
    // the last list: a kMulti step's codes as bits from the most significant (code 1), else its one
    // code when listed; its codes in all
    uint64_t list = 0, multiList = 0;
    int32_t code = 0, span = 0, i = 0, shapes = 0;
    bool listed = false, multi = false, anyMulti = false, stopped = false;
    for (; i < straight.count; ++i) {
        if (i > 0 && run->nStop != CL_RUNNING) {
            stopped = true;
            break;
        }
        if (step[i].kind == kFormat) {
            Format(tx, At(tx, step[i].pos));
            continue;
        }
        // the first list as the code-list routine makes it
        if (shapes == 0 && !ListOp(tx, step[i].pos)) return 0;
        const ShapeForm& f = form[i];
        if (step[i].kind == kMulti) {
            // from the state the tests leave behind, as RunShape has them
            uint32_t digit;
            if (raw == nullptr || !plain || !MultiDigits(f, raw, &list, &digit)) break;
            a = digit;
            span = f.codes;
            multi = anyMulti = true;
            multiList = list;
            ++shapes;
            continue;
        }
        // the step's value, v when it fits in 32 bits
        int32_t v;
        bool fits = true;
        if (step[i].kind == kSingle) {
            if (raw == nullptr || f.column + f.width - 1 > cols || !Digits(raw + f.column, f.width, &v))
                break;
            a = v;
        } else {
            a = tx->llB = ProductCode(tx, f, step[i].run);
            v = (int32_t)a;
            fits = v == a;
        }
        // as RangeStore on a new list
        const RangeForm& range = f.range;
        listed = fits && (uint32_t)v - (uint32_t)range.lo <= (uint32_t)range.hi - (uint32_t)range.lo;
        code = listed ? 1 + (range.ascending ? v - range.k1 : range.k1 - v) : 0;
        multi = false;
        span = range.span;
        int16_t& word = FormWord(tx, range.store);
        word = (int16_t)(((uint16_t)((uint16_t)code << range.store.up) & (uint16_t)~range.store.down) |
                         (word & range.store.down));
        ++shapes;
    }
    if (shapes > 0)
        EndDefines(multi, list, listed ? code : 0, span, a, anyMulti ? __builtin_popcountll(multiList) : -1);
    if (i > 0) tx->nPos = step[i - 1].next;
    if (stopped) return 0;
    return i == straight.count ? 1 : RunStraight(straight, i, shapes > 0);
}

// A step of a common shape: 1 when the loop goes on (at the position it leaves), 0 when it stops.
int Interpreter::RunShape(const Step& step, bool fresh) {
    if (step.kind == kCross) return RunCross(step, fresh);
    if (!NewList(tx, step.pos, fresh)) return 0;
    const CodeRun& codeRun = runs[(size_t)step.run];
    if (!tx->truth.empty() || tx->operators.size() != 1 || tx->operators[0] != 0 ||
        tx->listA.size() + (size_t)codeRun.count >= (size_t)TX_LIST_MAX) {
        tx->nPos = step.at[0];
        return 1;
    }
    const ShapeForm& form = forms[(size_t)(&step - steps.data())];
    const int32_t at = form.fieldWord + tx->nRecordBase;
    if (step.kind == kSingleTests && form.fieldWord >= 0 && tx->listA.empty() && tx->lpVars != nullptr &&
        at >= 1 && at + 1 <= tx->nVarBlockWords) {
        int32_t i;
        memcpy(&i, tx->lpVars + (at - 1), 4);
        tx->llA = i == INT32_MIN ? INT64_MIN : i;
        RangeStore(tx, form.range, 0, step.at[1]);
        tx->nPos = step.next;
        return 1;
    }
    RunTests(codeRun, tx->listA);
    tx->nPos = step.at[1];
    const int16_t* store = At(tx, step.at[1]);
    if (!(step.kind == kMulti ? StoreMulti(tx, store) : StoreSingle(tx, store)) && !ListOp(tx, step.at[1]))
        return 0;
    tx->nPos = step.next;
    return 1;
}

// A kCross step, its table's start as RunShape has a list's: 1 when the loop goes on, 0 when it stops.
inline int Interpreter::RunCross(const Step& step, bool fresh) {
    if (!NewList(tx, step.pos, fresh)) return 0;
    if (fresh) tx->dW1 = tx->dW2 = 1.0; // as a table's start sets them
    if (step.at[kWeightLoad] != 0) {
        // the weight's load, its second instruction when it has one, and its setting
        const int32_t load[2] = {step.at[kWeightLoad], step.at[kWeightMore]};
        for (int k = 0; k < 2 && load[k] != 0; ++k) {
            const int16_t* y = At(tx, load[k]);
            if (y[0] == OP_LOADREAL && LoadReal(tx, y)) continue;
            tx->nPos = load[k];
            const int32_t after = k == 0 && load[1] != 0 ? load[1] : step.at[kWeightSet];
            if (txOpRow(y[0]).routine(tx, y, y[0], after) != TXC_GO) return 0;
        }
        SetWeight(tx, At(tx, step.at[kWeightSet])[0]);
    }
    const TableLists& lists = tableLists[(size_t)step.run - 1];
    if (!TableCodes(tx, step.at[kRows], lists.rows, tx->listA, &tx->nListACount)) return 0;
    tx->nCurrentList = 2;
    tx->listB.clear();
    tx->nCounter = 1;
    tx->nElseCode = 0;
    if (!TableCodes(tx, step.at[kColumnsAt], lists.cols, tx->listB, &tx->nListBCount)) return 0;
    tx->nPos = step.at[kIncrement];
    txIncrementTable();
    return 1;
}

// A straight run of table statements and format settings to its block's end, record after record as
// RunStraight has them: 1 when the loop goes on, 0 when it stops.
int Interpreter::RunTables(const StraightRun& straight) {
    const Step* step = &steps[(size_t)straight.first];
    const int32_t n = straight.count - 1, start = step[0].pos;
    if (tx->bBlock && tx->nBlockFirst == start &&
        !PassCells((int32_t)(&straight - straights.data()), nullptr, straight))
        return 0;
    bool fresh = false;
    for (;;) {
        for (int32_t i = 0; i < n; ++i) {
            if (i > 0 && run->nStop != CL_RUNNING) return 0;
            if (step[i].kind == kFormat) {
                Format(tx, At(tx, step[i].pos));
                tx->nPos = step[i].next;
                continue;
            }
            const bool shapeAfterShape = fresh;
            fresh = true;
            if (RunCross(step[i], shapeAfterShape) <= 0) return 0;
            if (tx->nPos != step[i].next) return 1;
        }
        if (run->nStop != CL_RUNNING) return 0;
        if (!tx->bBlock) {
            tx->nPos = step[n].next;
            return 1;
        }
        NextBlockRecord(tx);
        if (tx->nPos != start || run->nStop != CL_RUNNING) return 1;
    }
}

// The straight run at pos: 1 when the loop goes on, 0 when it stops, -1 when there is none (or its
// first step cannot go this way).
int Interpreter::StraightAt(int32_t pos) {
    int32_t& r = straightAt[(size_t)pos];
    if (r == 0) r = FindStraight(pos);
    if (r <= 0) return -1;
    // a pass's first block from the code's start, its records untouched: with the block after it
    // when they go together (the cache then holds every page of the tables)
    const ITFCACHE& cache = tx->cache;
    // (the expression stacks as a cell's store leaves them, so it stops short only when the run
    // stops: the records of the pair cannot go back to one by one)
    if (pos == 4 && tx->bBlock && tx->nBlockFirst == 4 && tx->nBlockRecord == 1 && !tx->bRerun &&
        tx->operands.empty() && tx->operators.size() == 1 && tx->operators[0] == 0 && cache.bSetUp &&
        (int64_t)cache.nBlocks * ITF_BLOCK / ITF_PAGE_SIZE + 2 <= cache.nSlots) {
        const int32_t k = r - 1;
        if ((size_t)k >= pairAt.size()) pairAt.resize((size_t)k + 1, 0);
        if (pairAt[(size_t)k] == 0) pairAt[(size_t)k] = FindBlockPair(k);
        if (pairAt[(size_t)k] > 0)
            return RunBlockPair(k, straights[(size_t)k], straights[(size_t)pairAt[(size_t)k] - 1]);
    }
    const StraightRun& straight = straights[(size_t)r - 1];
    if (tx->nStageKind == STAGE_DATA) return RunRecords(straight);
    if (straight.tables) return RunTables(straight);
    return straight.defines ? RunDefines(straight) : RunStraight(straight);
}

// The record-flow instruction op at pos as the main loop runs it, when it is there and passed its
// checks on an earlier record: 1 with its code, else 0 (the main loop then goes on from pos).
inline int Interpreter::FlowAt(int32_t pos, int op, int32_t* code) {
    const int32_t len = checked[(size_t)pos];
    if (len <= 0 || (len & kNeedsPunch) || At(tx, pos)[0] != op) return 0;
    *code = txOpRow(op).routine(tx, At(tx, pos), op, pos + len);
    return 1;
}

// In a DATA stage: the straight run, then, while the record takes the common path, its acceptance
// and end, the next record's start and read, and the same run again, each as the main loop has it:
// 1 when the main loop goes on from the position, 0 when it stops, -1 when the run's first step
// cannot go this way.
int Interpreter::RunRecords(const StraightRun& straight) {
    const Step& last = steps[(size_t)(straight.first + straight.count - 1)];
    const int32_t start = steps[(size_t)straight.first].pos, accept = last.next, end = accept + 1;
    for (;;) {
        const int rc = straight.defines ? RunDefines(straight) : RunFields(straight);
        if (rc <= 0) return rc;
        int32_t code = 0;
        if (run->nStop != CL_RUNNING) return 0;
        if (tx->nPos != accept || !FlowAt(accept, OP_WRITEBACK, &code)) return 1;
        if (code != TXC_GO) return !Continue(code) ? 0 : 1;
        if (run->nStop != CL_RUNNING) return 0;
        if (tx->nPos != end || !FlowAt(end, OP_ENDRECORD, &code)) return 1;
        if (code == TXC_GO) return 1;
        if (!Continue(code)) return 0;
        if (run->nStop != CL_RUNNING) return 0;
        if (tx->nPos != 1 || !(FlowAt(1, OP_READ2, &code) || FlowAt(1, OP_READ, &code))) return 1;
        if (code != TXC_GO) return !Continue(code) ? 0 : 1;
        if (run->nStop != CL_RUNNING) return 0;
        if (tx->nPos != start) return 1;
    }
}

// The rows or the columns of a table statement, the list instruction x (a single-coded variable's
// code, or the bits of a multi-coded one of at most four words), as txPassCells reads them: false
// when they are of another kind.
bool Interpreter::PassListOf(const int16_t* x, PassList* l) {
    const int32_t v = ClLong(x + 1);
    const bool indexed = v >= 0 && v < (int32_t)tx->index.size();
    if (indexed && tx->index[(size_t)v] < 1) return false;
    if (x[0] == OP_SINGLETOLISTEND) {
        *l = PassList{false, indexed ? tx->index[(size_t)v] : 0, x[3], x[4], 0, x[5]};
        return true;
    }
    // bits s to s + n - 1 from the variable's word
    const int32_t s = x[3], n = x[4];
    if (x[0] != OP_BITSTOLIST || v <= 0 || !indexed || s < 0 || n < 1 || (s & 15) + n > 64) return false;
    *l = PassList{true, tx->index[(size_t)v] + (s >> 4), 0, 0, (int16_t)(s & 15), (int16_t)n};
    return true;
}

// The records of the pass from the block's record through the straight run of table statements
// tables (after the cell stores of stores, the first of a pair, when given) by txPassCells, when
// every step fits it (format settings aside, which the records left take up): false when the run
// stops. k: the first run's straight run.
bool Interpreter::PassCells(int32_t k, const StraightRun* stores, const StraightRun& tables) {
    if ((size_t)k >= passSteps.size()) passSteps.resize((size_t)k + 1);
    PassSteps& pass = passSteps[(size_t)k];
    if (pass.fits == 0) {
        pass.fits = -1;
        // a variable's word in a record, 0 when it has none
        auto word = [&](const int16_t* x) {
            const int32_t v = ClLong(x + 1);
            return v >= 0 && v < (int32_t)tx->index.size() && tx->index[(size_t)v] >= 1 ? tx->index[(size_t)v]
                                                                                        : 0;
        };
        for (int32_t i = 0; stores != nullptr && i + 1 < stores->count; ++i) {
            const Step& step = steps[(size_t)(stores->first + i)];
            if (step.kind == kFormat) continue;
            if (step.kind != kCellStore) return true;
            const int16_t* load = At(tx, step.pos);
            PassStore s{word(load),         load[3],         load[4],
                        At(tx, step.at[0]), step.reciprocal, word(At(tx, step.at[2]))};
            if (s.fieldWord == 0 || s.storeWord == 0) return true;
            pass.stores.push_back(s);
        }
        for (int32_t i = 0; i + 1 < tables.count; ++i) {
            const Step& step = steps[(size_t)(tables.first + i)];
            if (step.kind == kFormat) continue;
            if (step.kind != kCross) return true;
            PassTable t;
            if (step.at[kWeightLoad] != 0) {
                const int16_t* y = At(tx, step.at[kWeightLoad]);
                if (y[0] != OP_LOADREAL || step.at[kWeightMore] != 0 || word(y) == 0) return true;
                t.weightWord = word(y);
                t.weightW1 = At(tx, step.at[kWeightSet])[0] == OP_SETW1;
            }
            if (!PassListOf(At(tx, step.at[kRows]), &t.rows) ||
                !PassListOf(At(tx, step.at[kColumnsAt]), &t.cols))
                return true;
            t.increment = At(tx, step.at[kIncrement]) + 1;
            if (!txPassTableFits(t.increment)) return true;
            pass.tables.push_back(t);
        }
        pass.fits = 1;
    }
    if (pass.fits < 0) return true;
    return txPassCells(tx, run, pass.stores, pass.tables);
}

// Whether the straight run r, a whole block from the code's start, goes record by record with the
// whole block just after it: the straight run + 1 of the second block, -1 when not. Each step of the
// first a format setting or a table cell stored in a real variable, of the second a format setting or
// a table statement, and no cell the first may read among those the second adds to: the first then
// changes nothing but its own record's variables, which the second reads for the same record alone,
// so records that go through both in turn leave what the blocks one after the other leave.
int32_t Interpreter::FindBlockPair(int32_t r) {
    const StraightRun one = straights[(size_t)r];
    const Step end = steps[(size_t)(one.first + one.count - 1)];
    if (one.count < 2 || PlainLength(1) != 3 || At(tx, 1)[0] != OP_BLOCKSTART || end.kind != kBlockEnd ||
        1 + ClLong(At(tx, 2)) != end.pos || PlainLength(end.next) != 3 ||
        At(tx, end.next)[0] != OP_BLOCKSTART || end.next + 3 > tx->nCodeWords || txBlockClass(end.next) < 0)
        return -1;
    const int32_t first = end.next + 3, last = end.next + ClLong(At(tx, end.next + 1));
    int32_t& r2 = straightAt[(size_t)first];
    if (r2 == 0) r2 = FindStraight(first);
    if (r2 <= 0) return -1;
    const StraightRun two = straights[(size_t)r2 - 1];
    if (two.count < 2 || steps[(size_t)(two.first + two.count - 1)].kind != kBlockEnd ||
        steps[(size_t)(two.first + two.count - 1)].pos != last)
        return -1;
    // the words of the cells read and of those added to
    std::vector<std::pair<int64_t, int64_t>> read, added;
    for (int32_t i = 0; i + 1 < one.count; ++i) {
        const Step& step = steps[(size_t)(one.first + i)];
        if (step.kind == kFormat) continue;
        if (step.kind != kCellStore) return -1;
        const int16_t *load = At(tx, step.pos), *x = At(tx, step.at[0]);
        const int64_t cols = x[3], base = (ClLong(x + 1) + 1) / 2,
                      s = (x[5] & 0xFF) == 1 || (x[5] & 0xFF) == 2 ? 2 : 4;
        if (load[4] < 0) return -1;
        const int64_t most = load[4] >= 16 ? 0 : 0xFFFF >> load[4];
        if (cols >= 2)
            read.push_back({base, base + (most + cols + (most > 0 ? (most - 1) / (cols - 1) : 0) + 1) * s});
    }
    for (int32_t i = 0; i + 1 < two.count; ++i) {
        const Step& step = steps[(size_t)(two.first + i)];
        if (step.kind == kFormat) continue;
        if (step.kind != kCross) return -1;
        const int16_t* y = At(tx, step.at[kIncrement]);
        const int64_t base = (ClLong(y + 1) + 1) / 2, kind = y[5];
        const int64_t parts = kind == 5                ? 3
                              : kind == 2 || kind == 4 ? 2
                                                       : 1,
                      s = kind == 1 || kind == 2 ? 2 : 4;
        added.push_back({base, base + parts * y[3] * y[4] * s});
    }
    for (const auto& a : read)
        for (const auto& b : added)
            if (a.first < b.second && b.first < a.second) return -1;
    return r2;
}

// The records of the pass through the blocks of FindBlockPair, each through both in turn: 1 when the
// loop goes on after the second, 0 when it stops.
int Interpreter::RunBlockPair(int32_t k, StraightRun one, StraightRun two) {
    if (!PassCells(k, &one, two)) return 0;
    const int16_t classOne = tx->nBlockClass;
    const int32_t at = steps[(size_t)(one.first + one.count - 1)].next;
    const int16_t classTwo = (int16_t)txBlockClass(at);
    bool fresh = false;
    for (;;) {
        tx->nBlockClass = classOne;
        for (int32_t i = 0; i + 1 < one.count; ++i) {
            const Step& step = steps[(size_t)(one.first + i)];
            if (i > 0 && run->nStop != CL_RUNNING) return 0;
            if (step.kind == kFormat) {
                Format(tx, At(tx, step.pos));
                tx->nPos = step.next;
            } else if (!CellStore(tx, run, step)) {
                return 0;
            }
        }
        tx->nBlockClass = classTwo;
        for (int32_t i = 0; i + 1 < two.count; ++i) {
            const Step& step = steps[(size_t)(two.first + i)];
            if (run->nStop != CL_RUNNING) return 0;
            if (step.kind == kFormat) {
                Format(tx, At(tx, step.pos));
                tx->nPos = step.next;
            } else {
                if (RunCross(step, fresh) <= 0) return 0;
                fresh = true;
            }
        }
        if (run->nStop != CL_RUNNING) return 0;
        if (tx->nBlockRecord >= tx->nPassRecords) break;
        NextBlockRecord(tx);
    }
    txBlockPairEnd(at + 3, at + ClLong(At(tx, at + 1)));
    return run->nStop == CL_RUNNING ? 1 : 0;
}

// The length of the instruction w at the position, its checks passed; 0 after its fault.
int32_t Interpreter::Checked(const int16_t* w) {
    int32_t len = checked[(size_t)tx->nPos];
    const int op = w[0];
    if (len == 0) {
        if (op < 0) {
            char label[24];
            snprintf(label, sizeof label, "INDO= %d", op >> 4);
            LogErrorCL(lpads, 433, label, (int)strlen(label));
            ErrorBoxCL(nullptr, 1, "Code not valid if UNITEXT RCP is used", "Faulty compiled code");
            txFault();
            return 0;
        }
        const ClOpInfo* info = ClOpcodeInfo(op);
        if (info == nullptr) {
            txFault();
            return 0;
        }
        len = ClInstructionLength(w, tx->nCodeWords - tx->nPos + 1);
        if (len == 0) {
            ProgramError("INSTRUCTION");
            return 0;
        }
        if (((info->flags & OPF_DATA) && tx->nStageKind != STAGE_DATA) ||
            ((info->flags & OPF_TABLES) && tx->nStageKind != STAGE_TABLES) ||
            ((info->flags & OPF_NOT_TABLES) && tx->nStageKind == STAGE_TABLES)) {
            txFault();
            return 0;
        }
        if (info->flags & OPF_PUNCH) len |= kNeedsPunch;
        checked[(size_t)tx->nPos] = len;
    }
    if ((len & kNeedsPunch) && tx->nRecordKind != RK_PUNCH) {
        ErrorBoxCL(nullptr, 1, "Code not valid if UNITEXT RCP is used", "Faulty compiled code");
        txFault();
        return 0;
    }
    return len & ~kNeedsPunch;
}

// After an instruction's continuation code: true when the loop goes on.
bool Interpreter::Continue(int code) {
    switch (code) {
    case TX_STOP:
    case TXC_FAULT: // reported where it arose
        return false;
    case TXC_NEXT_RECORD:
        if (StopCheck()) return false;
        StartRecord(tx);
        return true;
    case TXC_NEXT_PASS:
        return NextPass();
    case TXC_RERUN_PASS: {
        char title[64];
        snprintf(title, sizeof title, "Tables pass %ld of %ld", (long)tx->nPass, (long)tx->nPasses);
        RunStatusText(run, 2, title);
        RunStatusText(run, 0, title);
        tx->nRecordBase = 0;
        tx->nReturnDepth = 0;
        txResetStacks();
        tx->nPos = 1;
        return true;
    }
    case TXC_END_STAGE:
        return false;
    default:
        txFault();
        return false;
    }
}

} // namespace

void txInterpret() {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    tx->nOptionId = 0;
    tx->nReturnDepth = 0;
    Interpreter interpreter(tx, run);
    switch (tx->nStageKind) {
    case STAGE_DATA:
        RunStatusText(run, 0, "Reading data");
        MakeClearRuns(tx);
        StartRecord(tx);
        break;
    case STAGE_MANIP:
        RunStatusText(run, 0, "Manipulating tables");
        tx->nPos = 1;
        break;
    case STAGE_SHEETS:
    case STAGE_DECK:
        return;
    default:
        RunStatusText(run, 0, "Incrementing tables");
        tx->nPass = 0;
        if (!interpreter.NextPass()) return;
        break;
    }
    // the rows' routines and whether each may go in a straight run, looked up once
    static const std::array<TxOpRoutine, CL_OPCODE_COUNT> handlers = [] {
        std::array<TxOpRoutine, CL_OPCODE_COUNT> t{};
        for (int op = 0; op < (int)t.size(); ++op)
            t[(size_t)op] = txOpRow(op).routine;
        return t;
    }();
    static const std::array<bool, 512> straight = [] {
        std::array<bool, 512> t{};
        for (int op = 0; op < (int)t.size(); ++op)
            t[(size_t)op] = txOpRow(op).straight != TXS_NONE;
        return t;
    }();
    for (;;) {
        if (run->nStop != CL_RUNNING) return;
        if (tx->nPos < 1 || tx->nPos > tx->nCodeWords) {
            ProgramError("POSITION");
            return;
        }
        const int16_t* w = At(tx, tx->nPos);
        const int op = w[0];
        if (op >= 0 && op < (int)straight.size() && straight[(size_t)op]) {
            const int rc = interpreter.StraightAt(tx->nPos);
            if (rc == 0) return;
            if (rc > 0) continue;
        }
        const int32_t len = interpreter.Checked(w);
        if (len == 0) return;
        const int code = handlers[(size_t)op](tx, w, op, tx->nPos + len);
        if (code == TXC_GO) continue;
        if (!interpreter.Continue(code)) return;
    }
}
