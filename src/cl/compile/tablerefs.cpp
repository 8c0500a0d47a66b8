// Table references (#name), the parts that select their cells, table cells and table functions as
// operands, and the print-table statements of a PRINT stage.
#include "cl/compile/tablerefs.h"

#include <cstring>
#include <string>

#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/backend/numbers.h"
#include "cl/compile/backend/variables.h"
#include "cl/compile/directories.h"
#include "cl/compile/formats.h"
#include "cl/compile/label_file.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/statement.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_words.h"
#include "cl/run/work_store.h"
#include "common/seeds.h"

namespace {

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

int PartCellBytes(int kind) {
    return kind == CELL_SINGLE_WEIGHTED || kind == CELL_DOUBLE_WEIGHTED ? 16
           : kind == CELL_DOUBLE_BASE                                   ? 24
                                                                        : 8;
}

// One end of a part range, 1-based, within 1 .. limit: n (0-based), $ (the last), $-n, or an integer
// variable (held as minus its address). *variable tells which.
int Bound(rtcomm* rt, int32_t limit, int32_t* out, bool* variable) {
    *variable = false;
    if (Digit(rt->cChar)) {
        int32_t n = rtnum32();
        if (rt->nError != 0) return rt->nError;
        if (n < 0 || n >= limit) return Pending(87);
        *out = n + 1;
        return 0;
    }
    if (rt->cChar != '$') return Pending(86);
    if (IsNameChar(rt->cNext) && !Digit(rt->cNext)) {
        if (rtvarr(0) != 0) return rt->nError;
        const VARENTRY& v = rt->opnd;
        if ((v.d.nType != VAR_INTEGER && v.d.nType != VAR_INT64) || v.nArray != 0 || v.nClass != 0)
            return Pending(3);
        *out = -v.d.nAddress;
        *variable = true;
        return 0;
    }
    rtchar(1);
    int32_t n = 0;
    if (rt->cChar == '-' && Digit(rt->cNext)) {
        rtchar(1);
        n = rtnum32();
        if (rt->nError != 0) return rt->nError;
    }
    if (n < 0 || n >= limit) return Pending(87);
    *out = limit - n;
    return 0;
}

// A start and an optional '-' end (none after a variable start). The count of the range is 1 when
// either end is a variable.
int Range(rtcomm* rt, int32_t limit, int32_t* first, int32_t* last, int32_t* count) {
    bool variable = false;
    if (Bound(rt, limit, first, &variable) != 0) return rt->nError;
    *last = *first;
    if (!variable && rt->cChar == '-') {
        rtchar(1);
        if (Bound(rt, limit, last, &variable) != 0) return rt->nError;
        if (!variable && *last < *first) return Pending(76);
    }
    *count = variable ? 1 : *last - *first + 1;
    return 0;
}

// The reference of the current table and its part, ready for a load, combine or store.
void EmitReference(rtcomm* rt) {
    OBJECTL(OP_TABLEREF, {rt->tab.nStart}, {rt->nEffCols, rt->tab.nRows, rt->tab.nCellKind});
    if (rt->nPartLayer != 0) OBJECT1(OP_PARTSET, rt->nPartLayer);
    if (rt->nPartKind == 1)
        OBJECTL(OP_PARTRANGE, {rt->nPartFirst[0], rt->nPartFirst[1]}, {rt->nPartLast[0], rt->nPartLast[1]});
    else if (rt->nPartKind == 2)
        OBJECTL(OP_PARTELEMENTS, {rt->nPartFirst[0], rt->nPartLast[0]}, {});
}

// "(KEY=" at the scanner: passed, true.
bool Option(rtcomm* rt, const char* key) {
    if (rt->cChar != '(' || rt->cNext != key[0]) return false;
    return rtkeyw((std::string("(") + key).c_str());
}

int PrintTable(rtcomm* rt) {
    if (rttabr() < 0) return -1;
    TABLEDIRENTRY e = rt->tab;
    int32_t number = rt->nTab;
    char id[20];
    memset(id, ' ', sizeof id);
    memcpy(id, e.cName, 8);
    if (Option(rt, "ID")) {
        if (rt->cChar != '=') return Pending(182);
        rtchar(1);
        char quote = rt->cChar;
        if (quote != '\'' && quote != '"') return Pending(38);
        std::string text;
        rtchar(0);
        for (;;) {
            if (RtStopped() || rt->cChar == 0x1A) return Pending(38);
            if (rt->cChar == quote) {
                rtchar(0);
                if (rt->cChar != quote) break;
            }
            text += rt->cChar;
            rtchar(0);
        }
        if (rt->cChar == ' ') rtchar(1);
        if (text.empty()) return Pending(38);
        memset(id, ' ', sizeof id);
        memcpy(id, text.data(), text.size() < 20 ? text.size() : 20);
        if (rt->cChar != ')') return Pending(40);
        rtchar(1);
    }
    rt->nStmtFmtCount = 0;
    if (Option(rt, "F")) {
        rtkeyw("ORMAT");
        if (rt->cChar != '=') return Pending(182);
        rtchar(1);
        rtfmt(0);
        if (rt->nError != 0) return rt->nError;
        if (rt->cChar != ')') return Pending(40);
        rtchar(1);
    }
    if (Option(rt, "RS")) {
        if (rt->cChar != '=') return Pending(182);
        rtchar(1);
        int32_t pos[ICF_SPECIAL_TEXTS];
        memcpy(pos, rt->nSpecialPos, sizeof pos);
        if (e.nSpecials != 0) {
            int16_t count = 0;
            int32_t next = 0;
            flgetw(lpads, UNIT_ILF, e.nLabelBase + e.nSpecials + 2, &count, &next);
            if (count >= 0 && count <= 100) {
                int16_t words[100];
                flgetwords(lpads, UNIT_ILF, next, words, count, &next);
                for (int i = 0; i < count / 2; ++i)
                    pos[i] = ClLong(words + 2 * i);
            }
        }
        for (;;) {
            if (rt->cChar != '%') return Pending(74);
            rtchar(1);
            char name[4] = {0, 0, 0, 0};
            if (rtnames(name) != 0) return Pending(74);
            int found = -1;
            for (int i = 0; i < ICF_SPECIAL_TEXTS && found < 0; ++i)
                if (strncmp(rt->cSpecialName[i], name, 3) == 0) found = i;
            if (found < 0) return Pending(74);
            pos[found] = rt->nSpecialPos[found] - e.nLabelBase;
            if (rt->cChar == ')') break;
            if (rt->cChar != '/') return Pending(187);
            rtchar(1);
        }
        rtchar(1);
        int16_t words[100];
        for (int i = 0; i < ICF_SPECIAL_TEXTS; ++i) {
            ClPutLong(words + 2 * i, pos[i]);
        }
        int32_t at = 0;
        KATEXT(6, words, 100, &at);
        e.nSpecials = at - e.nLabelBase;
        rt->lpTables[number - 1] = e;
    }
    int16_t head[1 + 4 + 10 + 1];
    head[0] = 201;
    memcpy(head + 1, e.cName, 8);
    memcpy(head + 5, id, 20);
    head[15] = (int16_t)rt->nStmtFmtCount;
    OBJWORDS(head, 16);
    OBJWORDS(rt->nStmtFmt, rt->nStmtFmtCount);
    if (rt->cChar != ',') return Pending(44);
    rtchar(1);
    return 0;
}

} // namespace

int rttabr() {
    rtcomm* rt = RT();
    if (rt->cChar != '#') return -Pending(185);
    rtchar(1);
    char name[9];
    if (rtnamep(name) != 0) return -Pending(51);
    TABLEDIRENTRY e;
    memset(&e, 0, sizeof e);
    memset(e.cName, ' ', 8);
    memcpy(e.cName, name, strlen(name));
    if (rttabf(1, &e, 0) != 1) return -Pending(65);
    rt->tab = e;
    rt->nTab = rt->nTableCache;
    rt->nEffCols = e.nCols + (e.nPairTests >= 2 ? PairCount(e.nPairTests) : 0);
    rt->nPartKind = rt->nPartLayer = 0;
    rt->nPartCells = rt->nEffCols * e.nRows;
    return rt->nTab;
}

int rtpart() {
    rtcomm* rt = RT();
    rt->nPartKind = rt->nPartLayer = 0;
    rt->nPartCells = rt->nEffCols * rt->tab.nRows;
    if (rt->cChar == '(') {
        rtchar(1);
        bool done = false;
        if (rt->cUpper == 'W' && (rt->cNext == 'U' || rt->cNext == 'W')) {
            rt->nPartLayer = rt->cNext == 'U' ? 1 : 2;
            rtchar(1);
            rtchar(1);
            if (rt->cChar == ')')
                done = true;
            else if (rt->cChar == ',')
                rtchar(1);
            else
                return Pending(40);
        }
        if (!done && rt->cUpper == 'E') {
            rtchar(1);
            rt->nPartKind = 2;
            if (Range(rt, rt->nEffCols * rt->tab.nRows, &rt->nPartFirst[0], &rt->nPartLast[0],
                      &rt->nPartCells) != 0)
                return rt->nError;
        } else if (!done) {
            rt->nPartKind = 1;
            bool seen[2] = {false, false};
            int32_t counts[2] = {rt->nEffCols, rt->tab.nRows};
            rt->nPartFirst[0] = rt->nPartFirst[1] = 1;
            rt->nPartLast[0] = rt->nEffCols;
            rt->nPartLast[1] = rt->tab.nRows;
            for (;;) {
                int side = rt->cUpper == 'C' ? 0 : rt->cUpper == 'R' ? 1 : -1;
                if (side < 0 || seen[side]) return Pending(86);
                seen[side] = true;
                rtchar(1);
                int32_t limit = side == 0 ? rt->tab.nCols : rt->tab.nRows;
                if (Range(rt, limit, &rt->nPartFirst[side], &rt->nPartLast[side], &counts[side]) != 0)
                    return rt->nError;
                if (rt->cChar != ',') break;
                rtchar(1);
            }
            rt->nPartCells = counts[0] * counts[1];
        }
        if (rt->cChar != ')') return Pending(40);
        rtchar(1);
    }
    int32_t bytes = rt->nPartCells * PartCellBytes(rt->tab.nCellKind);
    if (bytes > rt->nWorkArea) rt->nWorkArea = bytes;
    return 0;
}

int rtcell() {
    rtcomm* rt = RT();
    if (rttabr() < 0) return rt->nError;
    if (rtpart() != 0) return rt->nError;
    if (rt->nPartCells != 1) return Pending(86);
    EmitReference(rt);
    OBJECT0(OP_LOADPART);
    OBJECT0(OP_FIRSTCELL);
    return 0;
}

int rttabfunc(int code) {
    rtcomm* rt = RT();
    if (rt->cChar != '#') return Pending(196);
    if (rttabr() < 0) return rt->nError;
    if (rtpart() != 0) return rt->nError;
    EmitReference(rt);
    OBJECT0(OP_LOADPART);
    // A range that ends at a variable has its cells counted when it is loaded: 0 says so.
    bool counted = false;
    for (int i = 0; i < (rt->nPartKind == 1 ? 2 : rt->nPartKind == 2 ? 1 : 0); ++i)
        if (rt->nPartLast[i] < 0 && rt->nPartFirst[i] > 0) counted = true;
    OBJECTL(OP_ARRAYFUNC, {counted ? 0 : rt->nPartCells}, {code, rt->tab.nCellKind});
    if (rt->cChar != ')') return Pending(40);
    rtchar(1);
    return 0;
}

void rttabref() {
    EmitReference(RT());
}

void rtprnt() {
    rtcomm* rt = RT();
    while (!RtStopped() && rt->nCode >= 300 && rt->nCode <= 399) {
        PrintTable(rt);
        rtstmt();
    }
}
