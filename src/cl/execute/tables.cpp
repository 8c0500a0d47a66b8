// Table references and parts, the work array of table manipulation (load, combine, store, constants,
// %TEX, %TVAL, %TNEG), cells as values and the value lists of list tables.
#include "cl/execute/tables.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cwctype>
#include <string>

#include "cl/execute/faults.h"
#include "cl/execute/opcode_routines.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_words.h"
#include "cl/run/run_startup.h"
#include "cl/run/work_store.h"

namespace {

// Undefined in double cells and in the work array, tested by exact equality, so it must reach
// those tests without having passed through arithmetic or a narrower type.
constexpr double kUndefined = -DBL_MAX;
// Undefined for 64-bit whole numbers. It is below 1, so range checks for codes and cell numbers
// turn it away as well.
constexpr int64_t kUndefined64 = INT64_MIN;
// LIST_OVERFLOW_MAX bounds the count of values a full list turned away: it still rises at 10000
// and then stays at 10001.
enum : int { UNIT_ILF = 52, LIST_OVERFLOW_MAX = 10000 };

bool FloatKind(int kind) {
    return kind == 1 || kind == 2;
}

// Layers lie one after another in the table, each columns times rows cells long, and the work
// array keeps the same order.
int Layers(int kind) {
    return kind == 5 ? 3 : (kind == 2 || kind == 4) ? 2 : 1;
}

// Positions count 16-bit words, so a 4-byte float cell takes 2 and an 8-byte double takes 4.
int CellWords(int kind) {
    return FloatKind(kind) ? 2 : 4;
}

// The cell at word position pos: a float cell for the float kinds, else a double. Read straight
// from the page used last, or the one used before it, when it holds the cell, as the cache would
// read it there.
double CellGet(TXCOMM* tx, int32_t pos, int kind) {
    // Without a table position the value comes from dCellMemory, where TXTABLEPART puts dR for the
    // work form. Position -1 would also end here, so callers that must tell a missing layer apart
    // test for it first.
    if (pos <= 0) return tx->dCellMemory;
    ITFCACHE* cache = &tx->cache;
    const int32_t slot = ItfCacheNearSlot(cache, pos);
    const BYTE* cell = slot >= 0
                           ? cache->lpSlots + (size_t)slot * ITF_PAGE_SIZE + ((pos - 1) % ITF_PAGE_WORDS) * 2
                           : nullptr;
    if (FloatKind(kind)) {
        float f;
        if (cell != nullptr) {
            memcpy(&f, cell, 4);
            // The register is set as the cache call would have set it, so both ways of reading
            // leave the same state behind.
            cache->fReg32 = f;
        } else {
            TXDIS(ITF_GET_32, pos);
            f = cache->fReg32;
        }
        // A float cell marks undefined with the bits of minus infinity. Widening it to kUndefined
        // lets callers test one value for both cell sizes.
        uint32_t bits;
        memcpy(&bits, &f, 4);
        return bits == 0xFF800000u ? kUndefined : (double)f;
    }
    if (cell == nullptr) {
        TXDIS(ITF_GET_DOUBLE, pos);
        return cache->dReg64;
    }
    double d;
    memcpy(&d, cell, 8);
    cache->dReg64 = d;
    return d;
}

// The counterpart of CellGet: the value goes into the cache register first, because TXDIS stores
// what the register holds.
void CellPut(TXCOMM* tx, int32_t pos, int kind, double v) {
    if (pos <= 0) {
        tx->dCellMemory = v;
        return;
    }
    if (FloatKind(kind)) {
        // Undefined is translated before the cast, since -DBL_MAX lies outside the range of a
        // float.
        if (v == kUndefined)
            tx->cache.fReg32 = tx->fUndefined;
        else
            tx->cache.fReg32 = (float)v;
        TXDIS(ITF_PUT_32, pos);
    } else {
        tx->cache.dReg64 = v;
        TXDIS(ITF_PUT_DOUBLE, pos);
    }
}

// The value of a whole-number variable at data address a, plus 1; 0 when it is undefined.
int64_t VariablePlusOne(TXCOMM* tx, int32_t address) {
    // An address without a directory entry is read as a 32-bit integer.
    int type = VAR_INTEGER;
    for (const VARDIRENTRY& v : tx->vars)
        if (v.nAddress == address) {
            type = v.nType;
            break;
        }
    // 0 serves as the failure result too: callers accept 1 and up, so a bad address and an
    // undefined value end in the same out-of-range report.
    if (address < 0 || address >= (int32_t)tx->index.size()) return 0;
    const int32_t w = tx->index[(size_t)address] + tx->nRecordBase;
    if (type == VAR_INT64) {
        // Four words, lowest first. The cast through uint16_t keeps a word with its top bit set
        // from filling the higher words with ones.
        uint64_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= (uint64_t)(uint16_t)TxWord(w + i) << (16 * i);
        return (int64_t)v == kUndefined64 ? 0 : (int64_t)v + 1;
    }
    // The sum is made in 64 bits, so the largest 32-bit value does not overflow. A stored 4 gives
    // 5, the fifth cell, column or row.
    const int32_t v = ClJoin32(TxWord(w), TxWord(w + 1));
    return v == INT32_MIN ? 0 : (int64_t)v + 1;
}

// Visits the cells of the selected part in work-array order: f(i, position, kind) for i from 0;
// position 0 is the cell of a part without a table, -1 a missing layer.
template <class F> void EachCell(TXCOMM* tx, int32_t count, F f) {
    const int kind = tx->bRefWorkForm ? tx->nWorkKind : tx->nRefKind;
    const int32_t s = CellWords(kind);
    // The fallback of 1 here and for the columns keeps the divisions below valid when the part is
    // empty.
    const int32_t perLayer = tx->nPartCells > 0 ? tx->nPartCells : 1;
    const int32_t cols = tx->nPartCols > 0 ? tx->nPartCols : 1;
    for (int32_t i = 0; i < count; ++i) {
        // Example: a part 3 columns wide in a table of 5 columns, float cells. Entry 4 is row 1,
        // column 1 of the part, counted from 0, so it lies (1 * 5 + 1) * 2 = 12 words after the
        // layer's start.
        const int32_t layer = i / perLayer, k = i % perLayer;
        const int32_t start = layer < 3 ? tx->nPartStart[layer] : -1;
        const int32_t pos = start > 0   ? start + ((k / cols) * tx->nPartRow + k % cols) * s
                            : start < 0 ? -1
                                        : 0;
        f(i, pos, kind);
    }
}

} // namespace

double txTableCell(TXCOMM* tx, int32_t pos, int kind) {
    return CellGet(tx, pos, kind);
}

// The reciprocal is 2^32 / (cols - 1) rounded up; rounding down would make exact multiples fall
// one short. For 4 columns it is 1431655766: times 3, shifted right by 32, gives 1, while
// 1431655765 would give 0. The result is 0 when there are fewer than two columns.
uint64_t txCellOfReciprocal(const int16_t* w) {
    const int32_t cols = w[3];
    if (cols < 2) return 0;
    const uint64_t whole = (uint64_t)1 << 32;
    return whole / (uint32_t)(cols - 1) + (whole % (uint32_t)(cols - 1) != 0 ? 1 : 0);
}

// Maps the code in llA to a cell and leaves its value in dR. The codes run row by row through the
// table without its first row and first column, so each row takes cols - 1 codes.
void txCellOf(TXCOMM* tx, const int16_t* w, uint64_t reciprocal) {
    const int32_t base = (ClLong(w + 1) + 1) / 2;
    const int32_t cols = w[3];
    const int kind = w[5] & 0xFF;
    // An undefined llA is negative and is caught here; fewer than two columns would make the
    // divisor zero or less.
    if (tx->llA < 1 || cols < 2) {
        tx->dR = kUndefined;
        return;
    }
    const int64_t a = tx->llA;
    // (a - 1) / (cols - 1): below 2^16 by the reciprocal (exact, the columns being fewer than 2^16),
    // a code of a coded variable in 32 bits
    int64_t row;
    if (reciprocal != 0 && a <= 65536)
        row = (int64_t)(((uint64_t)(a - 1) * reciprocal) >> 32);
    else if (a <= INT32_MAX)
        row = (int64_t)((uint32_t)(a - 1) / (uint32_t)(cols - 1));
    else
        row = (a - 1) / (cols - 1);
    // The offset from the first cell skips one full row, and one more first column for each row
    // passed. With 4 columns, code 5 has row 1 and offset 5 + 4 + 1 = 10: third row, third column.
    const int64_t cell = a + cols + row;
    tx->dR = CellGet(tx, base + (int32_t)cell * CellWords(kind), kind);
}

// Turns the reference set up by txTableOps into layer starts, row stride and counts that EachCell
// walks. It must run before each walk, since variable bounds are read from the current record. The
// storing flag matters only when a single layer is selected.
void TXTABLEPART(bool storing) {
    TXCOMM* tx = TxComm();
    tx->nPartStart[0] = tx->nPartStart[1] = 0;
    tx->nPartStart[2] = -1;
    // The work form has no table behind it: with the starts at 0, EachCell passes position 0 and
    // CellGet returns dR for each entry, so one number acts as a whole part.
    if (tx->bRefWorkForm) {
        tx->nPartStart[2] = 0;
        tx->nPartCells = tx->nRefWorkCount;
        tx->nPartWork = tx->nRefWorkCount * Layers(tx->nWorkKind);
        tx->nPartRow = tx->nPartCols = tx->nRefWorkCount;
        if (!tx->operands.empty()) tx->operands[0] = tx->dR;
        tx->dCellMemory = tx->dR;
        return;
    }
    const int32_t C = tx->nRefCols, R = tx->nRefRows;
    const int kind = tx->nRefKind;
    const int32_t s = CellWords(kind);
    // The reference start is halved to a word position: 1 becomes 1, 3 becomes 2.
    const int32_t base = (tx->nRefStart + 1) / 2;
    int32_t firstCell = 1, cells = C * R;
    // A bad range reports the error and leaves a part of zero cells, so the load, combine or store
    // that follows touches no cell and the stage goes on.
    auto outOfRange = [&]() {
        ReportErrorNumberCL(nullptr, 387);
        ++tx->nStageErrors;
        tx->nPartStart[0] = 0;
        tx->nPartStart[1] = 0;
        tx->nPartCells = tx->nPartWork = 0;
        if (!tx->operands.empty()) tx->operands[0] = kUndefined;
    };
    if (tx->bRefPart && tx->bRefOneDim) {
        int32_t first = tx->nRefFirst[0], last = tx->nRefLast[0];
        // A negative bound is the negated data address of a variable. A variable start selects a
        // single cell and overrides the range's end.
        if (first < 0) {
            const int64_t v = VariablePlusOne(tx, -first);
            if (v < 1 || v > (int64_t)C * R) return outOfRange();
            first = last = (int32_t)v;
        } else if (last < 0) {
            // A range ending at a variable's value.
            const int64_t v = VariablePlusOne(tx, -last);
            if (v < 1 || v > (int64_t)C * R) return outOfRange();
            last = (int32_t)v;
        }
        if (first < 1 || last > C * R || last < first) return outOfRange();
        firstCell = first;
        cells = last - first + 1;
        // Treating the whole table as one row makes the walk run straight on over row ends.
        tx->nPartRow = tx->nPartCols = C * R;
    } else {
        int32_t c1 = 1, c2 = C, r1 = 1, r2 = R;
        if (tx->bRefPart) {
            c1 = tx->nRefFirst[0];
            c2 = tx->nRefLast[0];
            r1 = tx->nRefFirst[1];
            r2 = tx->nRefLast[1];
            // A variable start selects one column or row; a variable end closes a range.
            if (c1 < 0 || c2 < 0) {
                // When both bounds are negative, the start's variable decides both.
                const int64_t v = VariablePlusOne(tx, c1 < 0 ? -c1 : -c2);
                if (v < 1 || v > C) return outOfRange();
                if (c1 < 0) c1 = (int32_t)v;
                c2 = (int32_t)v;
            }
            if (r1 < 0 || r2 < 0) {
                const int64_t v = VariablePlusOne(tx, r1 < 0 ? -r1 : -r2);
                if (v < 1 || v > R) return outOfRange();
                if (r1 < 0) r1 = (int32_t)v;
                r2 = (int32_t)v;
            }
            if (c1 < 1 || c2 > C || c2 < c1 || r1 < 1 || r2 > R || r2 < r1) return outOfRange();
        }
        // Cells are numbered from 1 along the rows: row 2, column 3 of a table with 5 columns is
        // cell 8.
        firstCell = (r1 - 1) * C + c1;
        cells = (r2 - r1 + 1) * (c2 - c1 + 1);
        tx->nPartRow = C;
        tx->nPartCols = c2 - c1 + 1;
    }
    const int32_t start = base + (firstCell - 1) * s;
    const int32_t layer = C * R * s;
    tx->nPartStart[0] = start;
    // For kinds with a single layer the second start repeats the first, so selecting a layer below
    // changes nothing for them.
    tx->nPartStart[1] = kind == 2 || kind == 4 || kind == 5 ? start + layer : start;
    tx->nPartStart[2] = kind == 5 ? start + 2 * layer : -1;
    tx->nPartCells = cells;
    tx->nPartWork = cells * Layers(kind);
    // With one layer selected, both starts point at it, so loading a two-layer part fills both
    // halves of the work array from the same cells.
    if (tx->nRefLayer == 1)
        tx->nPartStart[0] = tx->nPartStart[1];
    else if (tx->nRefLayer == 2)
        tx->nPartStart[1] = tx->nPartStart[0];
    // A store into one layer writes the first half of the work array only; the second half would
    // otherwise overwrite the same cells.
    if (tx->nRefLayer != 0 && storing) tx->nPartWork = cells;
}

// Finds the current value in a list, adds it when new and there is room, and puts its item number
// on listA. At base stands the 32-bit item count, at base + 2 the overflow count, and the items
// start at base + 4.
int TXLISTLOOKUP(const int16_t* w) {
    TXCOMM* tx = TxComm();
    const int32_t base = (ClLong(w + 1) + 1) / 2;
    // The table kinds of list tables (13 numbers, 14 whole numbers) name the same lists.
    const int kind = w[3] == 13 || w[3] == 14 ? w[3] - 10 : w[3];
    const int most = w[4], caseMode = w[5], missingSwitch = w[6];
    tx->bNotFound = false;
    // Text items have a fixed width in characters, one word per character; width 0 marks the
    // numeric kinds.
    const int width = kind == 17 ? 20 : kind == 18 ? 100 : kind == 19 ? 250 : 0;
    if (kind != 3 && kind != 4 && width == 0) return 0;
    if (missingSwitch > 0 &&
        ((kind == 3 && tx->dR == kUndefined) || (kind == 4 && tx->llA == kUndefined64))) {
        tx->bNotFound = true;
        return 0;
    }
    TXDIS(ITF_GET_32, base);
    const int32_t n = tx->cache.nReg32;
    // The value as the list holds it.
    std::wstring text;
    if (width > 0) {
        // Modes 2 and 3 change text1 itself, so the converted text is what gets stored and what
        // later code finds there.
        if (caseMode == 2 || caseMode == 3)
            for (wchar_t* c = tx->text1; *c != 0; ++c)
                *c = caseMode == 2 ? (wchar_t)towupper(*c) : (wchar_t)towlower(*c);
        text.assign(tx->text1, wcsnlen(tx->text1, TX_TEXT1));
        // Cut or padded with blanks to the item width, so the comparison runs over a fixed length
        // and trailing blanks make no difference.
        if ((int)text.size() > width) text.resize((size_t)width);
        text.resize((size_t)width, L' ');
    }
    // Items count from 1: the third number is at base + 12, the third text of width 20 at base +
    // 44.
    auto itemAt = [&](int32_t i) { return base + 4 + (i - 1) * (width > 0 ? width : 4); };
    int32_t found = 0;
    for (int32_t i = 1; i <= n && found == 0; ++i) {
        const int32_t at = itemAt(i);
        if (kind == 3) {
            TXDIS(ITF_GET_DOUBLE, at);
            if (tx->cache.dReg64 == tx->dR) found = i;
        } else if (kind == 4) {
            TXDIS(ITF_GET_64, at);
            if (tx->cache.llReg64 == tx->llA) found = i;
        } else {
            bool same = true;
            for (int c = 0; c < width && same; ++c) {
                TXDIS(ITF_GET_16, at + c);
                wchar_t a = (wchar_t)(uint16_t)tx->cache.nReg16, b = text[(size_t)c];
                // Mode 1 ignores case when comparing but stores a new text as it was given.
                if (caseMode >= 1) {
                    a = (wchar_t)towupper(a);
                    b = (wchar_t)towupper(b);
                }
                same = a == b;
            }
            if (same) found = i;
        }
    }
    if (found == 0 && n < most) {
        // A new item goes at the end, so item numbers handed out earlier stay valid.
        found = n + 1;
        tx->cache.nReg32 = found;
        TXDIS(ITF_PUT_32, base);
        const int32_t at = itemAt(found);
        if (kind == 3) {
            tx->cache.dReg64 = tx->dR;
            TXDIS(ITF_PUT_DOUBLE, at);
        } else if (kind == 4) {
            tx->cache.llReg64 = tx->llA;
            TXDIS(ITF_PUT_64, at);
        } else {
            for (int c = 0; c < width; ++c) {
                tx->cache.nReg16 = (int16_t)text[(size_t)c];
                TXDIS(ITF_PUT_16, at + c);
            }
        }
    }
    if (found == 0) {
        TXDIS(ITF_GET_32, base + 2);
        const int32_t over = tx->cache.nReg32;
        // The fault is counted and the question asked when this list first overflows. Answering No
        // sets bNo804, which silences the question for other lists too.
        if (over == 0) {
            ++tx->nFaults;
            if (!tx->bNo804 && MessageCL(nullptr, 804, MB_YESNO | MB_ICONQUESTION) == IDNO) tx->bNo804 = true;
        }
        if (over <= LIST_OVERFLOW_MAX) {
            tx->cache.nReg32 = over + 1;
            TXDIS(ITF_PUT_32, base + 2);
        }
        // A value the full list turned away puts nothing on listA.
        return 0;
    }
    tx->nCounter += most;
    // The item goes onto the code list the record began, whose count may still be the last record's.
    if (tx->listA.size() < (size_t)TX_LIST_MAX) {
        // Beyond TX_LIST_MAX entries the item number is dropped, though the value stays in the
        // list.
        tx->listA.push_back((int16_t)found);
        tx->nListACount = (int32_t)tx->listA.size();
    }
    return 0;
}

namespace {

// Loads, combines with or stores the work array from the selected part of a table: TXC_GO, or
// TXC_END_STAGE when the run was stopped.
int PartOp(TXCOMM* tx, const int16_t* w, int op) {
    switch (op) {
    case OP_LOADPART: {
        if (CheckStopCL() != 0 && TxRun() != nullptr && TxRun()->nStop != CL_RUNNING) return TXC_END_STAGE;
        TXTABLEPART();
        const int32_t count = tx->nPartWork;
        tx->work.assign((size_t)(count > 0 ? count : 0), 0.0);
        // The work form keeps the kind that OP_PARTCOLUMN already set.
        if (!tx->bRefWorkForm) tx->nWorkKind = tx->nRefKind;
        EachCell(tx, count, [&](int32_t i, int32_t pos, int kind) {
            // A missing layer loads as 0, not as undefined, and likewise enters a combination as
            // 0.
            tx->work[(size_t)i] = pos < 0 ? 0.0 : CellGet(tx, pos, kind);
        });
        return TXC_GO;
    }
    case OP_COMBINEPART: {
        const int how = w[1];
        TXTABLEPART();
        // The shorter of part and work array sets the limit, so a mismatch in size leaves the
        // remaining entries as they were.
        const int32_t count = std::min<int32_t>(tx->nPartWork, (int32_t)tx->work.size());
        EachCell(tx, count, [&](int32_t i, int32_t pos, int kind) {
            double& a = tx->work[(size_t)i];
            const double v = pos < 0 ? 0.0 : CellGet(tx, pos, kind);
            // Undefined on either side makes the result undefined. This comes before the
            // arithmetic, which would turn the marker into an ordinary number.
            if (a == kUndefined || v == kUndefined) {
                a = kUndefined;
            } else if (how == 1) {
                a += v;
            } else if (how == 2) {
                a -= v;
            } else if (how == 3) {
                a *= v;
            } else if (how == 4) {
                // A zero numerator stays 0 whatever the divisor, so 0 / 0 is no error. The return
                // leaves only this cell's visit; the walk goes on.
                if (a == 0) return;
                if (v == 0) {
                    a = kUndefined;
                    char text[16];
                    // The message names the entry counted from 1 through the work array, layers
                    // included.
                    snprintf(text, sizeof text, "%ld", (long)(i + 1));
                    ReportErrorCL(nullptr, 377, text, (int)strlen(text));
                    ++tx->nStageErrors;
                    return;
                }
                a /= v;
            }
        });
        return TXC_GO;
    }
    case OP_STOREPART: {
        TXTABLEPART(true);
        const int32_t count = std::min<int32_t>(tx->nPartWork, (int32_t)tx->work.size());
        EachCell(tx, count, [&](int32_t i, int32_t pos, int kind) {
            // Positions 0 and -1 are passed over: neither the work form nor a missing layer has a
            // cell to store into.
            if (pos > 0) CellPut(tx, pos, kind, tx->work[(size_t)i]);
        });
        return TXC_GO;
    }
    default:
        return TXC_GO;
    }
}

// %TEX, %TVAL and %TNEG over the work array: TXC_GO, or TXC_FAULT after the fault report.
int MarkOp(TXCOMM* tx, const int16_t* w, int op) {
    switch (op) {
    case OP_TEX:
    case OP_TVAL:
    case OP_TNEG: {
        const int32_t n = ClLong(w + 1);
        const int kind = op == OP_TEX ? w[5] : w[3];
        const size_t want = op == OP_TVAL ? 3 : 2;
        const char* label = op == OP_TEX ? "%TEX" : op == OP_TVAL ? "%TVAL" : "%TNEG";
        // The operand count must match exactly: low and high, plus the new value for %TVAL.
        if (tx->operands.size() != want) return txCodeFault(label);
        const double low = tx->operands[0], high = tx->operands[1];
        const double value = want == 3 ? tx->operands[2] : 0;
        // The operands are cleared only after their values have been copied out above.
        tx->operands.clear();
        txResetStacks();
        const int32_t count = std::min<int32_t>(n * Layers(kind), (int32_t)tx->work.size());
        // The mark is a NaN by its top 16 bits, with w[3] in bits 16 to 31 and w[4] in bits 32 to
        // 47. For 7 and 2 it is 0xFFFF00020007FFFF.
        uint64_t reference = 0xFFFF000000000000ull | 0xFFFFull;
        reference |= (uint64_t)(uint16_t)w[3] << 16 | (uint64_t)(uint16_t)w[4] << 32;
        for (int32_t i = 0; i < count; ++i) {
            double& e = tx->work[(size_t)i];
            uint64_t bits;
            memcpy(&bits, &e, 8);
            // Entries already carrying a mark are left alone, so a later operation cannot replace
            // an earlier reference.
            if ((bits & 0xFFFF) == 0xFFFF && bits >> 48 == 0xFFFF) continue;
            // Both ends belong to the range. Written as a negation, the test also passes over
            // other NaN entries, for which each comparison is false.
            if (!(e >= low && e <= high)) continue;
            // The mark is copied as bytes, because its bits and not a numeric value carry the
            // reference.
            if (op == OP_TEX)
                memcpy(&e, &reference, 8);
            else if (op == OP_TVAL)
                e = value;
            else
                e = -e;
        }
        return TXC_GO;
    }
    default:
        return TXC_GO;
    }
}

} // namespace

// Runs one table instruction. OP_TABLEREF begins a reference, the part instructions narrow it, and
// load, combine or store then use it; the reference stays in force until replaced. The position
// moves to next only on success, and an opcode not handled here returns TX_NOT_MINE.
int txTableOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    auto done = [&]() {
        tx->nPos = next;
        return (int)TXC_GO;
    };
    switch (op) {
    case OP_TABLEREF:
        tx->nRefStart = ClLong(w + 1);
        tx->nRefCols = w[3];
        tx->nRefRows = w[4];
        tx->nRefKind = w[5];
        // Clears what an earlier reference selected; without this an old range or layer would
        // apply to the new table.
        tx->bRefPart = tx->bRefOneDim = tx->bRefWorkForm = false;
        tx->nRefLayer = 0;
        return done();
    case OP_PARTSET:
        tx->nRefLayer = w[1];
        return done();
    case OP_PARTRANGE:
        tx->bRefPart = true;
        tx->bRefOneDim = false;
        tx->nRefFirst[0] = ClLong(w + 1);
        tx->nRefFirst[1] = ClLong(w + 3);
        tx->nRefLast[0] = w[5];
        tx->nRefLast[1] = w[6];
        return done();
    case OP_PARTELEMENTS:
        tx->bRefPart = tx->bRefOneDim = true;
        tx->nRefFirst[0] = ClLong(w + 1);
        tx->nRefLast[0] = ClLong(w + 3);
        return done();
    case OP_PARTCOLUMN:
        tx->bRefWorkForm = true;
        tx->nRefWorkCount = ClLong(w + 1);
        tx->nWorkKind = w[3];
        return done();
    case OP_LOADPART:
    case OP_COMBINEPART:
    case OP_STOREPART:
        if (PartOp(tx, w, op) != TXC_GO) return TXC_END_STAGE;
        return done();
    case OP_FIRSTCELL:
        tx->dR = tx->work.empty() ? kUndefined : tx->work[0];
        return done();
    case OP_LOADCONSTANTS: {
        const int32_t p = ClLong(w + 1), n = ClLong(w + 3);
        const int kind = w[5];
        // Kinds 2, 4 and 5 carry two values per constant: n = 3 of kind 4 reads 6 doubles, 48
        // bytes.
        const int runs = kind == 2 || kind == 4 || kind == 5 ? 2 : 1;
        int16_t head[4] = {};
        std::vector<double> values((size_t)(n > 0 ? n : 0) * runs);
        // The four-word head is read and its tag checked even when n is 0; the values follow 8
        // bytes after it.
        if (n < 0 || flgetwords(lpads, UNIT_ILF, p, head, 4, nullptr) != 0 || head[0] != IlfTag('%', 'R') ||
            (n > 0 &&
             flgetchars(lpads, UNIT_ILF, p + 8, values.data(), (int32_t)(values.size() * 8), nullptr) != 0)) {
            LogErrorCL(lpads, 228, "CONSTANTS", 9);
            txFault();
            return TXC_FAULT;
        }
        // The work array is replaced only once both reads have succeeded, so a failure leaves the
        // old contents.
        tx->work = values;
        tx->nWorkKind = (int16_t)kind;
        return done();
    }
    case OP_TEX:
    case OP_TVAL:
    case OP_TNEG:
        if (MarkOp(tx, w, op) != TXC_GO) return TXC_FAULT;
        return done();
    case OP_CELLOF:
        txCellOf(tx, w);
        return done();
    case OP_LISTLOOKUP:
        if (TXLISTLOOKUP(w) != 0) return TXC_END_STAGE;
        return done();
    default:
        return TX_NOT_MINE;
    }
}
