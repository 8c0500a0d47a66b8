// The interpreter of compiled CL code: the instruction cycle, the record cycle of a DATA stage,
// the pass loop of a TABLES stage, and the jump, record and format instructions.
#include "cl/execute/interp.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "cl/execute/arith.h"
#include "cl/execute/data_in.h"
#include "cl/execute/data_out.h"
#include "cl/execute/output.h"
#include "cl/execute/records.h"
#include "cl/execute/rim.h"
#include "cl/execute/table_blocks.h"
#include "cl/execute/tables.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"

namespace {

int32_t Long(const int16_t* w) {
    return (int32_t)((uint32_t)(uint16_t)w[0] | (uint32_t)(uint16_t)w[1] << 16);
}

// Word p (1-based) of the code.
const int16_t* At(TXCOMM* tx, int32_t p) {
    return tx->lpCode + (p - 1);
}

int32_t SlotWord32(TXCOMM* tx, int32_t w) {
    return (int32_t)((uint32_t)(uint16_t)TxWord(tx->nRecordBase + w) |
                     (uint32_t)(uint16_t)TxWord(tx->nRecordBase + w + 1) << 16);
}

void SetSlotWord32(TXCOMM* tx, int32_t w, int32_t v) {
    TxWord(tx->nRecordBase + w) = (int16_t)(v & 0xFFFF);
    TxWord(tx->nRecordBase + w + 1) = (int16_t)((uint32_t)v >> 16);
}

bool StopCheck() {
    clvars* run = TxRun();
    if (run == nullptr) return true;
    if (run->nStop == CL_STOPPED) return true;
    // Waiting messages are let through at most every 20 ms: a look at the queue costs more than a
    // record.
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

// Program error 433 with a label, then the fault report.
void ProgramError(const char* label) {
    LogErrorCL(lpads, 433, label, (int)strlen(label));
    txFault();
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

void ClearRecord(TXCOMM* tx, bool saveRestore) {
    if (saveRestore && !tx->preserveVar.empty()) txPreserve(1);
    const int32_t from = tx->nRecordBase + 5;
    const int32_t to = std::min(tx->nRecordBase + tx->nWordsPerRecord, tx->nVarBlockWords);
    if (tx->lpVars != nullptr && from >= 1 && to >= from) {
        // A DATA record: the temporary words variables reach, then the .IDF part.
        const int32_t skipFrom = from + std::max(tx->nTempUsedWords, 0);
        const int32_t skipTo = tx->nRecordBase + tx->nIdfFirstWord - 1;
        if (tx->nTempUsedWords >= 0 && tx->nRecordBase == 0 && skipTo >= skipFrom && skipTo <= to) {
            memset(tx->lpVars + (from - 1), 0, (size_t)(skipFrom - from) * 2);
            memset(tx->lpVars + skipTo, 0, (size_t)(to - skipTo) * 2);
        } else {
            memset(tx->lpVars + (from - 1), 0, (size_t)(to - from + 1) * 2);
        }
    }
    if (saveRestore && !tx->preserveVar.empty()) txPreserve(2);
}

void StartRecord(TXCOMM* tx) {
    tx->nCheckpoint = 0;
    tx->nCurrentColumn = 0;
    txCountEvent(SV_XCNTSD);
    if (!tx->preserveVar.empty()) txPreserve(1);
    if (tx->lpRaw != nullptr && tx->nRawCols > 0) {
        if (tx->nRecordKind == RK_WIDE)
            std::fill(tx->lpRaw + 1, tx->lpRaw + tx->nRawCols + 1, (uint16_t)L' ');
        else if (tx->nRecordKind == RK_NARROW)
            memset((char*)tx->lpRaw + 1, ' ', (size_t)tx->nRawCols);
        else
            std::fill(tx->lpRaw + 1, tx->lpRaw + tx->nRawCols + 1, (uint16_t)0);
    }
    ClearRecord(tx, false);
    if (!tx->preserveVar.empty()) txPreserve(2);
    if (tx->sysSlot[SV_XIERR] != 0)
        txSysSet(SV_XIERR, 0);
    else
        tx->nInputErrors = 0;
    memset(tx->cardCount, 0, sizeof tx->cardCount);
    if (tx->nHoldLevels > 0) txWriteMark(2);
    tx->nReturnDepth = 0;
    txResetStacks();
    tx->nPos = 1;
}

// The common code-list instructions, which go straight to their routine.
bool DirectListOp(int op) {
    switch (op) {
    case OP_NEWLIST:
    case OP_TABLESTART:
    case OP_NEWLISTB:
    case OP_SETELSE:
    case OP_ENDLIST:
    case OP_SINGLETOLIST:
    case OP_SINGLETOLISTEND:
    case OP_CONSTTOLIST:
    case OP_RANGECODE:
    case OP_RANGECODE32:
    case OP_LISTATOB:
    case OP_STORESINGLE:
    case OP_NEWLISTFOR:
    case OP_SAVELIST:
    case OP_RESTORELIST:
    case OP_BITSTOLIST:
    case OP_FIELDTOLIST:
    case OP_RECODEB:
    case OP_ALLCODES:
    case OP_LISTAND:
    case OP_LISTOR:
    case OP_LISTEOR:
    case OP_LISTNOT:
    case OP_LISTPRODUCT:
    case OP_GRIDCODE:
    case OP_COUNTCODES:
    case OP_COUNTB:
    case OP_STOREMULTI:
        return true;
    default:
        return false;
    }
}

// Instructions that may go in a straight run: the list instructions, the table increment and the
// loads of runs of code tests and of column numbers.
bool StraightOp(int op) {
    if (DirectListOp(op)) return true;
    switch (op) {
    case OP_TABULATE:
    case OP_COLSTOINT:
    case OP_LOADINT:
    case OP_CURRENT:
    case OP_ATOR:
    case OP_ATOB:
    case OP_RTOR2:
    case OP_OPERAND:
    case OP_RESULT:
    case OP_STOREINT:
    case OP_LOADREAL:
    case OP_STOREREAL:
        return true;
    default:
        return false;
    }
}

// A handler's word for the interpreter to stop, as a bare return does.
constexpr int kStop = -2;

// Jumps, conditions, blocks and no-operations.
int FlowOp(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    int code = TXC_GO;
    switch (op) {
    case OP_NOP:
    case OP_NOP99:
        tx->nPos = next;
        return TXC_GO;
    case OP_BLOCKSTART:
        code = txBlockStart(w);
        if (code == TXC_GO) return TXC_GO;
        if (code == TXC_FAULT) return kStop;
        return code;
    case OP_BLOCKEND:
        if (tx->bBlock)
            txBlockNextRecord();
        else
            tx->nPos = next;
        return TXC_GO;
    case OP_GOTO:
        if (!Jump(tx, Long(w + 1), "GOTO")) return kStop;
        return TXC_GO;
    case OP_IFNOT:
        if (tx->truth.size() != 1) {
            ProgramError("LOGIC 56");
            return kStop;
        }
        {
            const bool value = tx->truth[0] != 0;
            txResetStacks();
            if (value) {
                tx->nPos = next;
            } else {
                txCountFalse(next);
                if (!Jump(tx, tx->nPos + 1 + (uint16_t)w[1], "IF")) return kStop;
            }
        }
        return TXC_GO;
    case OP_GOOUT:
        if (Long(w + 1) < 1 || Long(w + 1) > tx->nCodeWords) {
            ProgramError("GO OUT");
            return kStop;
        }
        if (!GoOut(tx, next)) return kStop;
        Jump(tx, Long(w + 1), "GO OUT");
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
            return kStop;
        }
        if (!Jump(tx, back, "GO BACK")) return kStop;
        return TXC_GO;
    }
    case OP_GOTOINDEX:
    case OP_GOOUTINDEX: {
        const int32_t n = w[1];
        const int32_t count = (n - 1) / 2;
        if (n < 1 || (n - 1) % 2 != 0) {
            ProgramError(op == OP_GOTOINDEX ? "GOTOINDEX" : "GOOUTINDEX");
            return kStop;
        }
        if (tx->llA < 1) {
            tx->nPos = next;
            return TXC_GO;
        }
        if (tx->llA > count) {
            ProgramError(op == OP_GOTOINDEX ? "GOTOINDEX" : "GOOUTINDEX");
            return kStop;
        }
        const int32_t d = Long(w + 2 + 2 * (tx->llA - 1));
        if (d < 1 || d > tx->nCodeWords) {
            ProgramError(op == OP_GOTOINDEX ? "GOTOINDEX" : "GOOUTINDEX");
            return kStop;
        }
        if (op == OP_GOOUTINDEX && !GoOut(tx, next)) return kStop;
        Jump(tx, d, "GOTOINDEX");
        return TXC_GO;
    }
    default:
        return TX_NOT_MINE;
    }
}

// Registers, weights, format settings and the current field.
int SettingOp(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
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
    case OP_FORMAT: {
        const int n = w[1];
        const int16_t id = w[2];
        if (tx->bBlock && tx->nBlockClass != 0) {
            tx->nPos = next;
            return TXC_GO;
        }
        if (id != tx->nOptionId) {
            for (int k = 0; k < SETFMT_COUNT && k < (int)tx->formats.size(); ++k)
                lpads->nSetfmtValue[k] = tx->formats[k];
            for (int i = 0; i < (n - 1) / 2; ++i) {
                const int k = w[3 + 2 * i];
                if (k >= 1 && k <= SETFMT_COUNT) lpads->nSetfmtValue[k - 1] = w[4 + 2 * i];
            }
            tx->nOptionId = id;
        }
        tx->nPos = next;
        return TXC_GO;
    }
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
        (op == OP_SETW1 ? tx->dW1 : tx->dW2) = tx->dR;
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

// Reading, accepting, writing and ending records.
int RecordFlowOp(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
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
        if (StopCheck()) return kStop;
        code = lpads->bCsvData ? txReadCSV() : txReadCards();
        if (code == TXC_GO) {
            const int32_t d = SlotWord32(tx, 1);
            if (!Jump(tx, d, "READ")) return kStop;
            return TXC_GO;
        }
        return code;
    case OP_WRITEBACK:
        if (StopCheck()) return kStop;
        code = txAcceptRecord();
        if (code == TXC_GO) return TXC_GO;
        return code;
    case OP_CLEARRECORD:
        ClearRecord(tx, true);
        tx->nPos = next;
        return TXC_GO;
    case OP_WRITE:
        if (StopCheck()) return kStop;
        code = txWrite();
        if (code == TXC_GO) return TXC_GO;
        txFault();
        return kStop;
    case OP_STOP:
        ReportErrorNumberCL(nullptr, 436);
        return kStop;
    case OP_WRITEMARK:
        txWriteMark(w[1]);
        tx->nPos = next;
        return TXC_GO;
    case OP_UPDATEHELD:
        if (txUpdateHeld() != TXC_GO) return kStop;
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
                return kStop;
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
        return code;
    default:
        return TX_NOT_MINE;
    }
}

// Table and statistics increments and rim weighting.
int TableIncrementOp(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_TABULATE:
        txIncrementTable();
        return TXC_GO;
    case OP_INCSTATS:
        txIncrementStats();
        return TXC_GO;
    case OP_RIM:
        if (txRim(w) != TXC_GO) return kStop;
        tx->nPos = next;
        return TXC_GO;
    default:
        return TX_NOT_MINE;
    }
}

} // namespace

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

void txInterpret() {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    tx->nOptionId = 0;
    tx->nReturnDepth = 0;
    int32_t passRecords = 0;
    // Loads the next block of .IDF records; false when none is left or the run stops.
    auto nextPass = [&]() -> bool {
        if (run->nStop != CL_RUNNING) return false;
        const int32_t before = tx->nIdfReadSoFar;
        txReadIDF();
        passRecords = tx->nIdfReadSoFar - before;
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
    };
    switch (tx->nStageKind) {
    case STAGE_DATA:
        RunStatusText(run, 0, "Reading data");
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
        if (!nextPass()) return;
        break;
    }

    // Length of the instruction at each position once its checks have passed (0: not yet
    // checked), with kNeedsPunch when it also needs punch records: the code and the stage kind
    // stay the same for the whole stage, so each position is checked once.
    constexpr int32_t kNeedsPunch = 1 << 30;
    std::vector<int32_t> checked((size_t)std::max<int32_t>(tx->nCodeWords, 0) + 1, 0);
    // The length of the instruction at p when it passes its checks and needs no punch records; 0
    // otherwise (the instruction then reports its fault when it runs).
    auto plainLength = [&](int32_t p) -> int32_t {
        if (p < 1 || p > tx->nCodeWords) return 0;
        const int16_t* x = At(tx, p);
        const ClOpInfo* info = x[0] < 0 ? nullptr : ClOpcodeInfo(x[0]);
        if (info == nullptr || (info->flags & OPF_PUNCH) ||
            ((info->flags & OPF_DATA) && tx->nStageKind != STAGE_DATA) ||
            ((info->flags & OPF_TABLES) && tx->nStageKind != STAGE_TABLES) ||
            ((info->flags & OPF_NOT_TABLES) && tx->nStageKind == STAGE_TABLES))
            return 0;
        return ClInstructionLength(x, tx->nCodeWords - p + 1);
    };
    // Runs of code tests, as code lists of values compile: a whole-number load, a test of it against
    // a constant, and the next code when true. A run goes in one step; a load the same as the one
    // before it is not made again (it has no other effects, and nothing in between changes what it
    // reads). Per position: its run + 1, -1 none, 0 not looked at yet.
    struct CodeTest {
        int32_t load; // position of the load, 0 the same as the test's before
        int16_t k;
    };
    // The tests of one load; sequential when their constants go up by one from k0.
    struct CodeGroup {
        int32_t load, first, count;
        int16_t k0;
        bool sequential;
    };
    struct CodeRun {
        int32_t first, count, end;
        int32_t firstGroup, groups;
    };
    std::vector<CodeGroup> groups;
    std::vector<int32_t> runAt((size_t)std::max<int32_t>(tx->nCodeWords, 0) + 1, 0);
    std::vector<CodeRun> runs;
    std::vector<CodeTest> tests;
    auto findRun = [&](int32_t p) -> int32_t {
        const int32_t first = (int32_t)tests.size();
        int32_t at = p, prevAt = 0, prevLen = 0;
        for (;;) {
            const int32_t l1 = plainLength(at);
            if (l1 == 0 || !txIntLoadValue(At(tx, at), nullptr)) break;
            const int32_t l2 = plainLength(at + l1);
            if (l2 == 0 || At(tx, at + l1)[0] != OP_TESTEQ) break;
            const int32_t l3 = plainLength(at + l1 + l2);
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
                groups.push_back({t.load, i, 1, t.k, true});
                continue;
            }
            CodeGroup& g = groups.back();
            if (t.k != g.k0 + g.count) g.sequential = false;
            ++g.count;
        }
        runs.push_back({first, count, at, firstGroup, (int32_t)groups.size() - firstGroup});
        return (int32_t)runs.size();
    };
    // The load of a code test: the common cases here, the others as the instruction has them.
    auto loadValue = [&](const int16_t* x, int64_t* a) {
        if (x[0] == OP_COLSTOINT) {
            // Columns of digits only.
            const int32_t c = Long(x + 1), n = Long(x + 3);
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
            const int32_t v = Long(x + 1);
            if (v >= 0 && v < (int32_t)tx->index.size() && tx->lpVars != nullptr) {
                const int32_t at = tx->index[(size_t)v] + tx->nRecordBase;
                if (at >= 1 && at + 1 <= tx->nVarBlockWords) {
                    const int32_t i = (int32_t)((uint32_t)(uint16_t)tx->lpVars[at - 1] |
                                                (uint32_t)(uint16_t)tx->lpVars[at] << 16);
                    *a = i == INT32_MIN ? INT64_MIN : i;
                    return;
                }
            }
        }
        txIntLoadValue(x, a);
    };
    // The codes go on the list without a branch on each test (the list has room for all of them);
    // of sequential tests at most one is true, the one the value picks.
    auto runTests = [&](const CodeRun& run, std::vector<int16_t>& list) {
        int64_t a = tx->llA;
        int32_t counter = tx->nCounter;
        const size_t had = list.size();
        list.resize(had + (size_t)run.count);
        int16_t* out = list.data() + had;
        size_t added = 0;
        for (int32_t j = 0; j < run.groups; ++j) {
            const CodeGroup& g = groups[(size_t)(run.firstGroup + j)];
            loadValue(At(tx, g.load), &a);
            if (g.sequential) {
                if (a >= g.k0 && a < (int64_t)g.k0 + g.count) out[added++] = (int16_t)(counter + (a - g.k0));
                counter += g.count;
                continue;
            }
            for (int32_t i = 0; i < g.count; ++i) {
                out[added] = (int16_t)counter;
                added += a == tests[(size_t)(g.first + i)].k ? 1 : 0;
                ++counter;
            }
        }
        list.resize(had + added);
        tx->llA = a;
        tx->nCounter = counter;
    };
    // Straight runs: list instructions, table increments, column numbers, CSV fields, register and
    // variable moves, expression operands and results, and runs of code tests one after another,
    // none of which jumps (the moves end in the next instruction or a fault). They go in one step of the
    // loop. Per position: its run + 1, -1 none, 0 not looked at yet.
    enum : int16_t { kList, kTabulate, kColumns, kField, kValue, kTests };
    struct Step {
        int16_t kind;
        int32_t pos, next, run;
    };
    struct Straight {
        int32_t first, count;
    };
    std::vector<int32_t> straightAt(runAt.size(), 0);
    std::vector<Straight> straights;
    std::vector<Step> steps;
    auto findStraight = [&](int32_t p) -> int32_t {
        const int32_t first = (int32_t)steps.size();
        for (int32_t at = p;;) {
            const int32_t len = plainLength(at);
            if (len == 0) break;
            const int op = At(tx, at)[0];
            if (op == OP_COLSTOINT || op == OP_LOADINT) {
                int32_t& r = runAt[(size_t)at];
                if (r == 0) r = findRun(at);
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
            } else if (op == OP_TABULATE) {
                steps.push_back({kTabulate, at, at + len, 0});
            } else if (op == OP_CURRENT) {
                steps.push_back({kField, at, at + len, 0});
            } else if (op == OP_ATOR || op == OP_ATOB || op == OP_RTOR2 || op == OP_OPERAND ||
                       op == OP_RESULT || op == OP_STOREINT || op == OP_LOADREAL || op == OP_STOREREAL) {
                steps.push_back({kValue, at, at + len, 0});
            } else if (op != OP_COLSTOREAL && StraightOp(op)) {
                steps.push_back({kList, at, at + len, 0});
            } else {
                break;
            }
            at += len;
        }
        const int32_t count = (int32_t)steps.size() - first;
        if (count == 0) return -1;
        straights.push_back({first, count});
        return (int32_t)straights.size();
    };
    // Runs a straight run: 1 when the loop goes on, 0 when it stops, -1 when its first step cannot
    // go this way (the instruction then goes alone).
    auto runStraight = [&](const Straight& straight) -> int {
        for (int32_t i = 0; i < straight.count; ++i) {
            const Step& step = steps[(size_t)(straight.first + i)];
            if (i > 0 && run->nStop != CL_RUNNING) return 0;
            const int16_t* x = At(tx, step.pos);
            switch (step.kind) {
            case kList:
                tx->nPos = step.pos;
                if (txListOp(x, x[0]) != TXC_GO) return 0;
                tx->nPos = step.next;
                break;
            case kColumns:
                tx->nPos = step.pos;
                if (txColumnsOp(x, x[0]) != TXC_GO) return 0;
                tx->nPos = step.next;
                break;
            case kField:
                tx->nPos = step.pos;
                TXCSVFIELD(x[1], x[2]);
                tx->nPos = step.next;
                break;
            case kValue:
                tx->nPos = step.pos;
                if (txValueOp(x, x[0], step.next) != TXC_GO) return 0;
                break;
            case kTabulate:
                tx->nPos = step.pos;
                txIncrementTable();
                if (tx->nPos != step.next) return 1;
                break;
            default: {
                const CodeRun& tests = runs[(size_t)step.run];
                std::vector<int16_t>& list = tx->nCurrentList == 2 ? tx->listB : tx->listA;
                // From the state the tests leave behind (no truth values, the bottom operator alone)
                // and with room on the list for every code; otherwise they go one by one.
                if (!tx->truth.empty() || tx->operators.size() != 1 || tx->operators[0] != 0 ||
                    list.size() + (size_t)tests.count >= (size_t)TX_LIST_MAX) {
                    tx->nPos = step.pos;
                    return i == 0 ? -1 : 1;
                }
                runTests(tests, list);
                tx->nPos = step.next;
                break;
            }
            }
        }
        return 1;
    };
    for (;;) {
        if (run->nStop != CL_RUNNING) return;
        if (tx->nPos < 1 || tx->nPos > tx->nCodeWords) {
            ProgramError("POSITION");
            return;
        }
        const int16_t* w = At(tx, tx->nPos);
        const int op = w[0];
        if (StraightOp(op)) {
            int32_t& r = straightAt[(size_t)tx->nPos];
            if (r == 0) r = findStraight(tx->nPos);
            if (r > 0) {
                const int rc = runStraight(straights[(size_t)r - 1]);
                if (rc == 0) return;
                if (rc > 0) continue;
            }
        }
        int32_t len = checked[(size_t)tx->nPos];
        if (len == 0) {
            if (op < 0) {
                char label[24];
                snprintf(label, sizeof label, "INDO= %d", op >> 4);
                LogErrorCL(lpads, 433, label, (int)strlen(label));
                ErrorBoxCL(nullptr, 1, "Code not valid if UNITEXT RCP is used", "Faulty compiled code");
                txFault();
                return;
            }
            const ClOpInfo* info = ClOpcodeInfo(op);
            if (info == nullptr) {
                txFault();
                return;
            }
            len = ClInstructionLength(w, tx->nCodeWords - tx->nPos + 1);
            if (len == 0) {
                ProgramError("INSTRUCTION");
                return;
            }
            if (((info->flags & OPF_DATA) && tx->nStageKind != STAGE_DATA) ||
                ((info->flags & OPF_TABLES) && tx->nStageKind != STAGE_TABLES) ||
                ((info->flags & OPF_NOT_TABLES) && tx->nStageKind == STAGE_TABLES)) {
                txFault();
                return;
            }
            if (info->flags & OPF_PUNCH) len |= kNeedsPunch;
            checked[(size_t)tx->nPos] = len;
        }
        if ((len & kNeedsPunch) && tx->nRecordKind != RK_PUNCH) {
            ErrorBoxCL(nullptr, 1, "Code not valid if UNITEXT RCP is used", "Faulty compiled code");
            txFault();
            return;
        }
        len &= ~kNeedsPunch;
        int code = TXC_GO;
        const int32_t next = tx->nPos + len;
        switch (op) {
        case OP_NOP:
        case OP_NOP99:
        case OP_BLOCKSTART:
        case OP_BLOCKEND:
        case OP_GOTO:
        case OP_IFNOT:
        case OP_GOOUT:
        case OP_GOBACK:
        case OP_GOTOINDEX:
        case OP_GOOUTINDEX:
            code = FlowOp(tx, w, op, next);
            if (code == TXC_GO) continue;
            if (code == kStop) return;
            break;
        case OP_LOADK:
        case OP_LOADK64:
        case OP_CLEARA:
        case OP_FORMAT:
        case OP_CHECKPOINT:
        case OP_RESETWEIGHTS:
        case OP_SETW1:
        case OP_SETW2:
        case OP_RTOSTAT:
        case OP_CURRENT:
            code = SettingOp(tx, w, op, next);
            if (code == TXC_GO) continue;
            if (code == kStop) return;
            break;
        case OP_SELECTFILE:
        case OP_READ:
        case OP_READ2:
        case OP_WRITEBACK:
        case OP_CLEARRECORD:
        case OP_WRITE:
        case OP_STOP:
        case OP_WRITEMARK:
        case OP_UPDATEHELD:
        case OP_EXPANDPAIRS:
        case OP_PUNCHLIST:
        case OP_ENDRECORD:
            code = RecordFlowOp(tx, w, op, next);
            if (code == TXC_GO) continue;
            if (code == kStop) return;
            break;
        case OP_TABULATE:
        case OP_INCSTATS:
        case OP_RIM:
            code = TableIncrementOp(tx, w, op, next);
            if (code == TXC_GO) continue;
            if (code == kStop) return;
            break;
        // The column instructions of a DATA stage go straight to their routine.
        case OP_COLSTOINT:
        case OP_COLSTOREAL:
            if (tx->nStageKind == STAGE_DATA) {
                if (txColumnsOp(w, op) != TXC_GO) return;
                tx->nPos = next;
                continue;
            }
            [[fallthrough]];
        default: {
            if (DirectListOp(op)) {
                if (txListOp(w, op) != TXC_GO) return;
                tx->nPos = next;
                continue;
            }
            int rc = txTableOp(w, op, next);
            if (rc == TX_NOT_MINE) rc = txValueOp(w, op, next);
            if (rc == TX_NOT_MINE) rc = txRecordOp(w, op, next);
            if (rc == TX_NOT_MINE) rc = txOutputOp(w, op, next);
            if (rc == TXC_GO) continue;
            if (rc == TX_NOT_MINE) {
                // Instructions whose effects this build does not carry.
                txFault();
                return;
            }
            if (rc == TXC_FAULT) return;
            code = rc;
            break;
        }
        }

        // Continuation codes.
        switch (code) {
        case TXC_NEXT_RECORD:
            if (StopCheck()) return;
            StartRecord(tx);
            continue;
        case TXC_END_STAGE:
            return;
        case TXC_NEXT_PASS:
            if (!nextPass()) return;
            continue;
        case TXC_RERUN_PASS: {
            char title[64];
            snprintf(title, sizeof title, "Tables pass %ld of %ld", (long)tx->nPass, (long)tx->nPasses);
            RunStatusText(run, 2, title);
            RunStatusText(run, 0, title);
            tx->nRecordBase = 0;
            tx->nReturnDepth = 0;
            txResetStacks();
            tx->nPos = 1;
            continue;
        }
        default:
            txFault();
            return;
        }
    }
}
