// TABULATE, +TABULATE and MANIPTABLE: the table directory entry, its span of the table-value space,
// the increment and manipulation code, and the SELECT LEVEL test of table variables.
#include "cl/compile/tables.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/expressions.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/backend/numbers.h"
#include "cl/compile/backend/variables.h"
#include "cl/compile/directories.h"
#include "cl/compile/formats.h"
#include "cl/compile/label_file.h"
#include "cl/compile/listing.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/statement.h"
#include "cl/compile/tablerefs.h"
#include "cl/compile/texts.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/work_store.h"
#include "common/messages.h"
#include "common/seeds.h"

namespace {

const int64_t kMinWindow = 30720;
const int64_t kSpaceLimit = 2147483647;

int CellMultiple(int kind) {
    switch (kind) {
    case CELL_SINGLE_WEIGHTED:
    case CELL_DOUBLE:
        return 2;
    case CELL_DOUBLE_WEIGHTED:
        return 4;
    case CELL_DOUBLE_BASE:
        return 6;
    default:
        return 1;
    }
}

// Columns with the pairwise space.
int32_t Effective(const TABLEDIRENTRY& e) {
    return e.nCols + (e.nPairTests >= 2 ? PairCount(e.nPairTests) : 0);
}

int64_t StatisticsBytes(const TABLEDIRENTRY& e);

int64_t CellBytes(const TABLEDIRENTRY& e) {
    return (int64_t)Effective(e) * e.nRows * 4 * CellMultiple(e.nCellKind);
}

// Allots the table's cells: its start is the next offset of the form 8k + 1. Past the 32-bit space
// the run ends with the box.
int TableSpace(rtcomm* rt, TABLEDIRENTRY* e) {
    int64_t start = (rt->nTableSpace < 1 ? 1 : rt->nTableSpace) + StatisticsBytes(*e);
    start = (start - 1 + 7) / 8 * 8 + 1;
    int64_t bytes = CellBytes(*e);
    if (start + bytes - 1 > kSpaceLimit) {
        const char* title = lpads->nCLMode == 'I'   ? "Tenvale"
                            : lpads->nCLMode == 'H' ? "KESCL"
                            : lpads->nCLMode == 'F' ? "Harbinet CL"
                                                    : "ZARPO CL";
        ShowMessageBox(nullptr, "Too much table space used for a tables stage, run terminated", title,
                       MB_OK | MB_ICONSTOP);
        RUN()->nStop = 2;
        rt->nError = 91;
        return -1;
    }
    e->nStart = (int32_t)start;
    rt->nTableSpace = start + bytes;
    return 0;
}

// Keeps the table inside the window of the current pass of a TABLES stage.
void TableWindow(rtcomm* rt, const TABLEDIRENTRY& e) {
    if (rt->nStageKind != STAGE_TABLES || lpads->bNoLoop) return;
    if (rt->nCodePos != rt->nStmtCode) {
        rterror(49);
        return;
    }
    int64_t first = e.nStart - StatisticsBytes(e), last = e.nStart + CellBytes(e) - 1;
    if (rt->nWindowLast > 0 && first >= rt->nWindowFirst && last <= rt->nWindowLast) return;
    // rtfmtx sends the formats in force before the statement with the new pass, not the table's own.
    if (rt->nCodePos != rt->nPassBody) {
        rtpass(2);
        rtpass(1);
    }
    rt->nWindowFirst = first;
    rt->nWindowLast = first + std::max(kMinWindow, last - first + 1) - 1;
    rt->nWindowMost = std::max(rt->nWindowMost, rt->nWindowLast - first + 1);
    rt->nStmtStart = rt->nStmtCode = rt->nCodePos;
}

// Emits the load of a weight or value operand into the real register.
void LoadValue(const VARENTRY& v) {
    switch (v.d.nType) {
    case VAR_SINGLE:
        if (v.nArray == 2)
            OBJECTL(OP_LOADCODECOL, {v.nColumn}, {});
        else
            rtload(v);
        OBJECT0(OP_ATOR);
        break;
    case VAR_REAL:
        OBJECTL(OP_LOADREAL, {v.d.nAddress}, {});
        break;
    default:
        OBJECTL(OP_INTTOR, {v.d.nAddress}, {v.d.nType});
        break;
    }
}

// One side of a count table: a variable, or a number of rows or columns without one.
struct Axis {
    VARENTRY v;
    int32_t number; // rows or columns given by a number, else 0
    int32_t count;  // values, or statistics entries
    int kind;       // table kind the rows make: 1 counts, 2 values, 13 .. 19 statistics
    bool none;      // no variable: the total alone
};

// Statistics kind of a variable's values: 13 real, 14 integer, 17 .. 19 texts by length.
int StatisticsKind(const VARENTRY& v) {
    switch (v.d.nType) {
    case VAR_REAL:
        return 13;
    case VAR_INTEGER:
    case VAR_INT64:
        return 14;
    case VAR_TEXT:
        return v.d.nCount <= 20 ? 17 : v.d.nCount <= 100 ? 18 : 19;
    default:
        return 0;
    }
}

// Bytes of the statistics area in front of a statistics table's cells.
int64_t StatisticsBytes(const TABLEDIRENTRY& e) {
    int per = e.nKind == 13 || e.nKind == 14 ? 8
              : e.nKind == 17                ? 40
              : e.nKind == 18                ? 200
              : e.nKind == 19                ? 500
                                             : 0;
    return per == 0 ? 0 : (int64_t)per * e.nStats + 8;
}

int ReadAxis(rtcomm* rt, bool redefine, bool rows, Axis* a) {
    memset(a, 0, sizeof *a);
    if (rt->cChar >= '0' && rt->cChar <= '9') {
        int32_t n = rtnum16();
        if (rt->nError != 0) return rt->nError;
        if (!redefine && !FMT(FMT_CON)) return Pending(68);
        if (n < 1) return Pending(3);
        a->number = a->count = n;
        return 0;
    }
    a->kind = 1;
    if (rows && rt->cChar == '@') {
        // Rows given by a value: the table keeps its count, sums and sums of squares.
        rtchar(1);
        if (rtvarr(0) != 0) return rt->nError;
        a->v = rt->opnd;
        int t = a->v.d.nType;
        if (a->v.nClass != 0 || a->v.nArray == 1 ||
            (t != VAR_SINGLE && t != VAR_REAL && t != VAR_INTEGER && t != VAR_INT64))
            return Pending(3);
        if (!rtlevelok(a->v)) return Pending(64);
        a->kind = 2;
        a->count = 3;
        return 0;
    }
    bool empty = rows ? rt->cChar == '*' : rt->cChar == ',' || rt->cChar == '+';
    int16_t selected = empty ? (rows ? rt->nSelStub : rt->nSelBanner) : 0;
    if (empty && (selected <= 0 || selected > rt->nVars)) {
        // No STUB or BANNER in force: no variable on this side.
        a->none = true;
        return 0;
    }
    if (selected > 0 && selected <= rt->nVars) {
        // The STUB or BANNER variable of SELECT.
        if (rows) rtchar(1);
        a->v = rt->lpVars[selected - 1];
    } else {
        if (rt->cChar != '$') return Pending(3);
        if (rtvarr(0) != 0) return rt->nError;
        a->v = rt->opnd;
    }
    if (!rtlevelok(a->v)) return Pending(64);
    if (a->v.nClass != 0 || a->v.nArray == 1) return Pending(3);
    int stats = StatisticsKind(a->v);
    if (rows && rt->cChar == '(') {
        // $v(n): statistics of n entries.
        if (stats == 0) return Pending(3);
        rtchar(1);
        int32_t n = rtnum16();
        if (rt->nError != 0) return rt->nError;
        if (n < 1) return Pending(3);
        if (rt->cChar != ')') return Pending(40);
        rtchar(1);
        a->kind = stats;
        a->count = n;
        return 0;
    }
    if (rows && (a->v.d.nType == VAR_TEXT)) {
        a->kind = stats;
        a->count = 1000;
        return 0;
    }
    if (rows && stats != 0) {
        a->kind = 2;
        a->count = 3;
        return 0;
    }
    if (a->v.d.nType != VAR_SINGLE && a->v.d.nType != VAR_MULTI) return Pending(3);
    a->count = a->v.d.nCount;
    return 0;
}

void AxisCode(const Axis& a, int32_t total) {
    if (a.number > 0) {
        OBJECT2(OP_CONSTTOLIST, a.number, total);
        OBJECT0(OP_ENDLIST);
    } else if (a.none) {
        OBJECT0(OP_ENDLIST);
    } else if (a.v.d.nType == VAR_SINGLE) {
        OBJECTL(OP_SINGLETOLISTEND, {a.v.d.nAddress}, {a.v.d.nFirstBit, 16 - a.v.d.nWidth, a.v.d.nCount});
    } else {
        OBJECTL(OP_BITSTOLIST, {a.v.d.nAddress}, {a.v.d.nFirstBit, a.v.d.nCount});
    }
}

// The table's weight: + a variable or a number, else the SELECT WQ weight. Fault 42 for another.
struct Weight {
    VARENTRY v{};
    double constant = 0;
    bool weighted = false;
};

int ReadWeight(rtcomm* rt, Weight* w) {
    if (rt->cChar != '+') {
        if (rt->bSelWQ) {
            w->v = rt->selWQ;
            w->weighted = true;
        }
        return 0;
    }
    rtchar(1);
    w->weighted = true;
    if (rt->cChar == '$') {
        if (rtvarr(0) != 0) return Pending(42);
        w->v = rt->opnd;
        int t = w->v.d.nType;
        if (w->v.nClass != 0 || w->v.nArray == 1 ||
            (t != VAR_SINGLE && t != VAR_REAL && t != VAR_INTEGER && t != VAR_INT64))
            return Pending(42);
        return 0;
    }
    if ((rt->cChar >= '0' && rt->cChar <= '9') || rt->cChar == '.') {
        w->constant = rtnumb();
        if (rt->nError != 0) return Pending(42);
        return 0;
    }
    return Pending(42);
}

// A new table's entry: its kind, size, variables and cells, and its space.
int NewTableEntry(rtcomm* rt, TABLEDIRENTRY* e, const Axis& rows, const Axis& cols, int32_t pairs,
                  bool weighted) {
    e->nKind = (int16_t)rows.kind;
    e->nStats = (int16_t)(rows.kind >= 13 ? rows.count : 0);
    e->nRows = (int16_t)(rows.count + 1);
    e->nCols = (int16_t)(cols.count + 1);
    e->nPairTests = (int16_t)pairs;
    e->nRowVar = rows.v.nNumber;
    e->nColVar = cols.v.nNumber;
    e->nFilter = (int16_t)rt->nFilterVar;
    // Weighted sums in float cells lose counts long before a large survey's totals: a weighted
    // count table keeps double cells.
    if (weighted && e->nCellKind == CELL_SINGLE && rows.kind != 2) e->nCellKind = CELL_DOUBLE;
    return TableSpace(rt, e);
}

// The weights: the SELECT WR weight to W1 (the table start sets both weights to 1), the table's to W2.
void LoadWeights(rtcomm* rt, const Weight& w) {
    if (rt->bSelWR) {
        LoadValue(rt->selWR);
        OBJECT0(OP_SETW1);
    }
    if (w.weighted) {
        if (w.v.d.nType != 0)
            LoadValue(w.v);
        else
            rtloaddouble(w.constant);
        OBJECT0(OP_SETW2);
    }
}

// The row: its code, a value for statistics, or a value looked up in the table's list of values.
void RowCode(const TABLEDIRENTRY& e, const Axis& rows, int32_t r) {
    const VARENTRY& v = rows.v;
    if (rows.kind == 1) {
        AxisCode(rows, r);
        return;
    }
    if (rows.kind == 2) {
        LoadValue(v);
        OBJECT0(OP_RTOSTAT);
        return;
    }
    if (rows.kind == 13)
        OBJECTL(OP_LOADREAL, {v.d.nAddress}, {});
    else if (rows.kind == 14)
        OBJECTL(OP_LOADINT, {v.d.nAddress}, {v.d.nType});
    else
        OBJECTL(OP_VARTOTEXT, {v.d.nAddress},
                {1, v.d.nCount,
                 rows.kind == 17   ? 20
                 : rows.kind == 18 ? 100
                                   : 250});
    OBJECTL(OP_LISTLOOKUP, {(int32_t)(e.nStart - StatisticsBytes(e))},
            {e.nKind, e.nStats, FMT(FMT_ICT), FMT(FMT_ANV)});
    OBJECT0(OP_ENDLIST);
}

// TABULATE rows * columns [+ weight].
int Tabulate(rtcomm* rt, TABLEDIRENTRY* e, bool redefine, const TABLEDIRENTRY& old) {
    Axis rows, cols;
    if (ReadAxis(rt, redefine, true, &rows) != 0) return -1;
    if (rt->cChar != '*') return Pending(69);
    rtchar(1);
    if (ReadAxis(rt, redefine, false, &cols) != 0) return -1;
    int32_t r = rows.count + 1, c = cols.count + 1;
    if (r > 30001) return Pending(57);
    bool tests = FMT(FMT_SIG) > 4 || FMT(FMT_TTV) == 3;
    if (c > 5001 || (tests && c > 91)) return Pending(58);
    int32_t pairs = tests && c > 2 ? std::min(c - 1, 90) : 0;
    if (redefine) {
        if (old.nKind != rows.kind) return Pending(52);
        if (old.nRows != r || old.nCols != c) return Pending(53);
    } else if (FMT(FMT_CON) && rt->nTables > 0 && rt->lpTables[rt->nTables - 1].nCols != c) {
        rterror(67);
        lpads->nSetfmtValue[FMT_CON - 1] = 0;
    }
    Weight weight;
    if (ReadWeight(rt, &weight) != 0) return rt->nError;
    if (!redefine) {
        if (NewTableEntry(rt, e, rows, cols, pairs, weight.weighted) != 0) return -1;
    } else {
        e->nRows = old.nRows;
        e->nCols = old.nCols;
    }

    TableWindow(rt, *e);
    OBJECT0(OP_TABLESTART);
    LoadWeights(rt, weight);
    RowCode(*e, rows, r);
    OBJECT0(OP_NEWLISTB);
    AxisCode(cols, c);
    if (e->nPairTests > 1) OBJECT2(OP_EXPANDPAIRS, c, e->nPairTests);
    int flags =
        (FMT(FMT_ITC) ? 1 : 0) | (FMT(FMT_ITR) ? 2 : 0) | (FMT(FMT_ANV) ? 4 : 0) | (FMT(FMT_TLT) ? 8 : 0);
    OBJECTL(e->nKind == 2 ? OP_INCSTATS : OP_TABULATE, {e->nStart},
            {Effective(*e), e->nRows, e->nCellKind, FMT(FMT_ANC), FMT(FMT_ANR), flags});
    return 0;
}

// The part of rtcomm's current table, kept across the operands of a statement.
struct Part {
    TABLEDIRENTRY tab;
    int32_t effCols, kind, layer, first[2], last[2], cells;
};

Part SavePart(rtcomm* rt) {
    return {rt->tab,
            rt->nEffCols,
            rt->nPartKind,
            rt->nPartLayer,
            {rt->nPartFirst[0], rt->nPartFirst[1]},
            {rt->nPartLast[0], rt->nPartLast[1]},
            rt->nPartCells};
}

void RestorePart(rtcomm* rt, const Part& p) {
    rt->tab = p.tab;
    rt->nEffCols = p.effCols;
    rt->nPartKind = p.kind;
    rt->nPartLayer = p.layer;
    for (int i = 0; i < 2; ++i) {
        rt->nPartFirst[i] = p.first[i];
        rt->nPartLast[i] = p.last[i];
    }
    rt->nPartCells = p.cells;
}

// The whole of a table as the current table and part.
void WholeTable(rtcomm* rt, const TABLEDIRENTRY& e) {
    rt->tab = e;
    rt->nEffCols = Effective(e);
    rt->nPartKind = rt->nPartLayer = 0;
    rt->nPartCells = rt->nEffCols * e.nRows;
}

bool DoubleCells(int kind) {
    return kind >= CELL_DOUBLE;
}

// A new table takes the shape of its first table operand (or of the part of it).
void ShapeFrom(rtcomm* rt, TABLEDIRENTRY* e) {
    e->nKind = rt->tab.nKind;
    e->nCellKind = rt->tab.nCellKind;
    if (rt->nPartKind == 0) {
        e->nRows = rt->tab.nRows;
        e->nCols = rt->tab.nCols;
        e->nPairTests = rt->tab.nPairTests;
    } else if (rt->nPartKind == 2 || rt->nPartFirst[0] < 0 || rt->nPartFirst[1] < 0 || rt->nPartLast[0] < 0 ||
               rt->nPartLast[1] < 0) {
        e->nRows = (int16_t)rt->nPartCells;
        e->nCols = 1;
    } else {
        e->nCols = (int16_t)(rt->nPartLast[0] - rt->nPartFirst[0] + 1);
        e->nRows = (int16_t)(rt->nPartLast[1] - rt->nPartFirst[1] + 1);
    }
}

// MANIPTABLE #T = (v, v, ...): the values as doubles in a "%R" record.
int Literal(rtcomm* rt, TABLEDIRENTRY* e, bool redefine, int32_t* cells) {
    rtchar(1);
    std::vector<int16_t> words;
    int32_t count = 0;
    for (;;) {
        bool negative = rt->cChar == '-';
        if (negative || rt->cChar == '+') rtchar(1);
        double v = rtnumb();
        if (rt->nError != 0) return rt->nError;
        if (negative) v = -v;
        uint64_t bits;
        memcpy(&bits, &v, 8);
        for (int i = 0; i < 4; ++i)
            words.push_back((int16_t)(bits >> (16 * i)));
        ++count;
        if (rt->cChar == ')') break;
        if (rt->cChar != ',') return Pending(40);
        rtchar(1);
    }
    rtchar(1);
    if (redefine) {
        if (count != *cells) return Pending(53);
    } else {
        e->nKind = 1;
        e->nRows = (int16_t)count;
        e->nCols = 1;
        e->nCellKind = CELL_DOUBLE;
        *cells = count;
    }
    int32_t position = 0;
    if (KATEXT(5, words.data(), (int)words.size(), &position) != 0) return -1;
    OBJECTL(OP_LOADCONSTANTS, {position, count}, {redefine ? (int)rt->tab.nCellKind : (int)CELL_DOUBLE});
    return 0;
}

// The data cells of the current whole table: its rows and columns after the total row and column.
void DataGrid(rtcomm* rt) {
    rt->nPartKind = 1;
    rt->nPartFirst[0] = rt->nPartFirst[1] = 2;
    rt->nPartLast[0] = rt->tab.nCols;
    rt->nPartLast[1] = rt->tab.nRows;
    rt->nPartCells = (rt->tab.nCols - 1) * (rt->tab.nRows - 1);
}

// %RIM(#actual, #rim, #rim, ...): the weights of the actual table's cells. A whole actual table
// gives its data cells (not the total row and column); a new or whole weights table then takes the
// weights in its data cells too (*grid set).
int Rim(rtcomm* rt, TABLEDIRENTRY* e, bool redefine, int32_t* cells, const Part& target, bool* grid) {
    if (rttabr() < 0 || rtpart() != 0) return rt->nError;
    *grid = false;
    if (rt->nPartKind == 0) {
        if (!redefine) ShapeFrom(rt, e);
        DataGrid(rt);
        *grid = !redefine || target.kind == 0;
    }
    Part actual = SavePart(rt);
    int64_t wanted = (int64_t)(actual.tab.nRows - 1) * (actual.tab.nCols - 1);
    std::vector<int32_t> counts, starts;
    int64_t product = 1;
    while (rt->cChar == ',') {
        rtchar(1);
        if (rttabr() < 0) return rt->nError;
        if (rt->tab.nCols != 1) return Pending(198);
        if (!DoubleCells(rt->tab.nCellKind)) return Pending(70);
        if (counts.size() >= 100) return Pending(197);
        counts.push_back(rt->tab.nRows - 1);
        starts.push_back(rt->tab.nStart);
        product *= rt->tab.nRows - 1;
    }
    if (counts.empty()) return Pending(197);
    if (product != wanted) return Pending(178);
    if (rt->cChar != ')') return Pending(40);
    rtchar(1);
    RestorePart(rt, actual);
    if (!redefine) {
        if (!*grid) ShapeFrom(rt, e);
        e->nCellKind = CELL_DOUBLE; // the weights as computed
        *cells = rt->nPartCells;
    } else if (*grid ? (int64_t)(target.tab.nRows - 1) * (target.tab.nCols - 1) != rt->nPartCells
                     : *cells != rt->nPartCells) {
        return Pending(99);
    }
    rttabref();
    OBJECT0(OP_LOADPART);
    // No desired total is given: 0 makes the weights total the actual count.
    OBJECT1(OP_LOADRK16, 0);
    OBJECT0(OP_OPERAND);
    int32_t words[1 + 100 + 200];
    int n = 0;
    words[n++] = (int32_t)counts.size();
    for (int32_t k : counts)
        words[n++] = k;
    for (int32_t p : starts) {
        words[n++] = (int16_t)(p & 0xFFFF);
        words[n++] = (int16_t)((uint32_t)p >> 16);
    }
    int16_t code[1 + 1 + 100 + 200];
    code[0] = OP_RIM;
    for (int i = 0; i < n; ++i)
        code[i + 1] = (int16_t)words[i];
    OBJWORDS(code, n + 1);
    return 0;
}

// A value spread over the cells of the expression.
void Spread(int32_t cells, int kind, bool first, int op) {
    OBJECTL(OP_PARTCOLUMN, {cells}, {kind});
    if (first)
        OBJECT0(OP_LOADPART);
    else
        OBJECT1(OP_COMBINEPART, op);
}

// The expression of tables, values and table functions on the right of MANIPTABLE.
struct ManipExpr {
    TABLEDIRENTRY* e;
    bool redefine;
    const Part& target;
    int32_t cells;
    int kind;
    bool first;
    bool shaped;
    int op;                // the operator before the term: 1 + 2 - 3 * 4 /
    int result = 0;        // what Manip returns when the expression stops
    int workKind = 0;      // cell kind of the running result's layers
    TABLEDIRENTRY saved{}; // where the running result waits while a function loads its table

    bool Stop(int r) {
        result = r;
        return false;
    }
    // The first table part read gives the expression its cells.
    void Shape(rtcomm* rt) {
        if (shaped) return;
        ShapeFrom(rt, e);
        cells = rt->nPartCells;
        kind = e->nCellKind;
        shaped = true;
    }
};

// A table part #t: its cells and kind those of the expression.
bool TableTerm(rtcomm* rt, ManipExpr& m) {
    if (rttabr() < 0 || rtpart() != 0) return m.Stop(rt->nError);
    if (!m.shaped)
        m.Shape(rt);
    else if (rt->nPartCells != m.cells)
        return m.Stop(Pending(99));
    else if (rt->tab.nKind != (m.redefine ? m.target.tab.nKind : m.e->nKind))
        return m.Stop(Pending(52));
    rttabref();
    if (m.first) {
        m.workKind = rt->tab.nCellKind;
        OBJECT0(OP_LOADPART);
    } else {
        OBJECT1(OP_COMBINEPART, m.op);
    }
    return true;
}

// Cells of doubles with the layers of a cell kind.
int DoubleKind(int kind) {
    return kind == CELL_SINGLE ? CELL_DOUBLE : kind == CELL_SINGLE_WEIGHTED ? CELL_DOUBLE_WEIGHTED : kind;
}

// A span of the table-value space, outside any table, for the cells of a work array.
int ScratchCells(rtcomm* rt, int32_t cells, int kind, TABLEDIRENTRY* s) {
    memset(s, 0, sizeof *s);
    int32_t n = std::max<int32_t>(cells, 1);
    s->nKind = 1;
    s->nCols = (int16_t)std::min<int32_t>(n, 30000);
    s->nRows = (int16_t)((n + s->nCols - 1) / s->nCols);
    s->nCellKind = (int16_t)DoubleKind(kind);
    return TableSpace(rt, s);
}

// A scratch span as the reference: its first cells, in order.
void ScratchRef(const TABLEDIRENTRY& s, int32_t cells) {
    OBJECTL(OP_TABLEREF, {s.nStart}, {s.nCols, s.nRows, s.nCellKind});
    OBJECTL(OP_PARTELEMENTS, {1, cells}, {});
}

// Before a function loads its own table: the running result is kept aside.
bool SaveRunning(rtcomm* rt, ManipExpr& m) {
    if (m.saved.nStart == 0 && ScratchCells(rt, m.cells, m.workKind, &m.saved) != 0) return m.Stop(-1);
    ScratchRef(m.saved, m.cells);
    OBJECT0(OP_STOREPART);
    return true;
}

bool TableFunctionRest(rtcomm* rt, ManipExpr& m, int code);

// The table a function of one table part needs: 0, or the fault.
int FunctionTableFault(const rtcomm* rt, int code) {
    if (code == 52 && (rt->tab.nKind != 2 || rt->tab.nCellKind != CELL_SINGLE)) return 52;
    if (code == 53 && rt->tab.nKind != 1) return 52;
    if (code == 54 && !DoubleCells(rt->tab.nCellKind)) return 70;
    return 0;
}

// A function of a table part as a later operand: its cells are kept aside in turn, the running result
// comes back and is combined with them.
bool LaterCellFunction(rtcomm* rt, ManipExpr& m, int code) {
    if (!SaveRunning(rt, m)) return false;
    if (rttabr() < 0 || rtpart() != 0) return m.Stop(rt->nError);
    if (rt->nPartCells != m.cells) return m.Stop(Pending(99));
    if (rt->tab.nKind != (m.redefine ? m.target.tab.nKind : m.e->nKind)) return m.Stop(Pending(52));
    if (int fault = FunctionTableFault(rt, code)) return m.Stop(Pending(fault));
    int16_t kind = rt->tab.nCellKind;
    rttabref();
    OBJECT0(OP_LOADPART);
    if (!TableFunctionRest(rt, m, code)) return false;
    if (rt->cChar != ')') return m.Stop(Pending(40));
    rtchar(1);
    TABLEDIRENTRY values;
    if (ScratchCells(rt, m.cells, kind, &values) != 0) return m.Stop(-1);
    ScratchRef(values, m.cells);
    OBJECT0(OP_STOREPART);
    ScratchRef(m.saved, m.cells);
    OBJECT0(OP_LOADPART);
    ScratchRef(values, m.cells);
    OBJECT1(OP_COMBINEPART, m.op);
    return true;
}

// What follows the table of a table function: %TEX its text and range, %TVAL and %TNEG their values.
bool TableFunctionRest(rtcomm* rt, ManipExpr& m, int code) {
    int16_t cellKind = rt->tab.nCellKind;
    if (code == 54) {
        // %TEX(#t, 'text', low, high): cells from low to high show the text.
        if (rt->cChar != ',') return m.Stop(Pending(40));
        rtchar(1);
        int32_t text = 0;
        if (rttxit(1, &text) != 0) return m.Stop(rt->nError);
        if (rt->cChar != ',') return m.Stop(Pending(40));
        rtchar(1);
        memset(&rt->opnd, 0, sizeof rt->opnd);
        if (rtexpr(2) != 0) return m.Stop(rt->nError);
        OBJECTL(OP_TEX, {m.cells}, {text & 0xFFFF, (int32_t)((uint32_t)text >> 16), cellKind});
        return true;
    }
    if (code == 55 || code == 56) {
        if (rt->cChar != ',') return m.Stop(Pending(40));
        rtchar(1);
        memset(&rt->opnd, 0, sizeof rt->opnd);
        if (rtexpr(code == 55 ? 3 : 2) != 0) return m.Stop(rt->nError);
        OBJECTL(code == 55 ? OP_TVAL : OP_TNEG, {m.cells}, {cellKind});
        return true;
    }
    OBJECTL(OP_ARRAYFUNC, {m.cells}, {code, cellKind});
    return true;
}

// Cell-by-cell functions (1 to 15) and functions 51 to 56 of one table part as the first term.
bool TableFunction(rtcomm* rt, ManipExpr& m, int code) {
    if (!m.first) return m.Stop(Pending(99));
    if (rttabr() < 0 || rtpart() != 0) return m.Stop(rt->nError);
    m.Shape(rt);
    m.workKind = rt->tab.nCellKind;
    if (rt->nPartCells != m.cells) return m.Stop(Pending(99));
    if (m.redefine && rt->tab.nKind != m.target.tab.nKind) return m.Stop(Pending(52));
    if (int fault = FunctionTableFault(rt, code)) return m.Stop(Pending(fault));
    rttabref();
    OBJECT0(OP_LOADPART);
    if (!TableFunctionRest(rt, m, code)) return false;
    if (rt->cChar != ')') return m.Stop(Pending(40));
    rtchar(1);
    return true;
}

// A function; read: its name has been read already.
bool FunctionTerm(rtcomm* rt, ManipExpr& m, bool read) {
    if (!read && rtfunc() != 0) return m.Stop(rt->nError);
    int code = rt->nFunc;
    // %TEX gives texts, which no arithmetic takes: only as the first term.
    bool ofPart = (code >= 1 && code <= 15) || (code >= 51 && code <= 56);
    if (ofPart && !m.first && code != 54) return LaterCellFunction(rt, m, code);
    if (ofPart) return TableFunction(rt, m, code);
    if (code < 101 || code > 106) return m.Stop(Pending(195));
    if (!m.shaped) return m.Stop(Pending(65));
    // One number of a part of a table: the running result waits aside while the part is loaded.
    if (!m.first && !SaveRunning(rt, m)) return false;
    if (rttabfunc(code) != 0) return m.Stop(rt->nError);
    if (!m.first) {
        ScratchRef(m.saved, m.cells);
        OBJECT0(OP_LOADPART);
    }
    Spread(m.cells, m.kind, m.first, m.op);
    return true;
}

// A variable's value (a text for cells of two doubles) spread over the cells.
bool VariableTerm(rtcomm* rt, ManipExpr& m) {
    if (!m.shaped) return m.Stop(Pending(65));
    if (rtvarr(0) != 0) return m.Stop(rt->nError);
    VARENTRY v = rt->opnd;
    int t = v.d.nType;
    if (v.nClass != 0 || v.nArray == 1) return m.Stop(Pending(3));
    if (t == VAR_TEXT) {
        if (!DoubleCells(m.kind)) return m.Stop(Pending(70));
        OBJECTL(OP_VARTOTEXT, {v.d.nAddress}, {1, v.d.nCount, v.d.nCount});
        OBJECT0(OP_TEXTTOCELL);
    } else if (t == VAR_SINGLE || t == VAR_REAL || t == VAR_INTEGER || t == VAR_INT64) {
        LoadValue(v);
    } else {
        return m.Stop(Pending(3));
    }
    Spread(m.cells, m.kind, m.first, m.op);
    return true;
}

bool NumberTerm(rtcomm* rt, ManipExpr& m) {
    if (!m.shaped) return m.Stop(Pending(65));
    double v = rtnumb();
    if (rt->nError != 0) return m.Stop(rt->nError);
    rtloaddouble(v);
    Spread(m.cells, m.kind, m.first, m.op);
    return true;
}

// The terms joined by + - * /; function: the first is a function whose name has been read.
bool Terms(rtcomm* rt, ManipExpr& m, bool function) {
    for (;;) {
        bool read;
        if (!function && rt->cChar == '#')
            read = TableTerm(rt, m);
        else if (function || rt->cChar == '%')
            read = FunctionTerm(rt, m, function);
        else if (rt->cChar == '$')
            read = VariableTerm(rt, m);
        else if ((rt->cChar >= '0' && rt->cChar <= '9') || rt->cChar == '.' || rt->cUpper == 'U')
            read = NumberTerm(rt, m);
        else
            read = m.Stop(Pending(m.redefine || !m.first ? 18 : 65));
        if (!read) return false;
        function = false;
        m.first = false;
        char c = rt->cChar;
        if (c != '+' && c != '-' && c != '*' && c != '/') return true;
        m.op = c == '+' ? 1 : c == '-' ? 2 : c == '*' ? 3 : 4;
        rtchar(1);
    }
}

// The right-hand side of MANIPTABLE: a literal table, %RIM, or an expression of tables, values and
// table functions. The result is stored into the table (its part, for a redefinition).
int Manip(rtcomm* rt, TABLEDIRENTRY* e, bool redefine, const Part& target) {
    ManipExpr m{e,    redefine, target, redefine ? target.cells : -1, redefine ? target.tab.nCellKind : 0,
                true, redefine, 0};
    m.workKind = m.kind;
    bool function = false, grid = false;
    if (rt->cChar == '%') {
        if (rtfunc() != 0) return rt->nError;
        function = true;
    }
    if (rt->cChar == '(' && !function) {
        if (Literal(rt, e, redefine, &m.cells) != 0) return -1;
    } else if (function && rt->nFunc == 57) {
        if (Rim(rt, e, redefine, &m.cells, target, &grid) != 0) return -1;
    } else if (!Terms(rt, m, function)) {
        return m.result;
    }
    if (!redefine) {
        if (TableSpace(rt, e) != 0) return -1;
        WholeTable(rt, *e);
    } else {
        RestorePart(rt, target);
    }
    if (grid) DataGrid(rt);
    rttabref();
    OBJECT0(OP_STOREPART);
    return 0;
}

// "(F=" or "(FORMAT=" at the scanner: passed, true.
bool FormatsFollow(rtcomm* rt) {
    if (rt->cChar != '(' || (rt->cNext != 'F' && rt->cNext != 'f')) return false;
    rtchar(1);
    rtchar(1);
    rtkeyw("ORMAT");
    return true;
}

// "(F=" formats of a table statement: mode 1 sets them, mode 0 (a redefinition) checks them
// against the table's own record.
int TableFormats(rtcomm* rt, int mode, const TABLEDIRENTRY& old) {
    if (rt->cChar != '=') return Pending(182);
    rtchar(1);
    rt->nStmtFmtCount = 0;
    rtfmt(mode);
    if (rt->nError != 0) return rt->nError;
    if (mode == 0) {
        int16_t own[400];
        int count = ReadFormatRecord(old, own);
        if (count < 0) return -1;
        for (int i = 0; i + 1 < rt->nStmtFmtCount; i += 2) {
            int f = rt->nStmtFmt[i];
            int16_t v = rt->nStmtFmt[i + 1];
            bool free = (f >= 59 && f <= 61) || f == 141;
            for (int k = 0; k + 1 < count && !free; k += 2)
                if (own[k] == f && own[k + 1] != v) return Pending(138);
            if (f >= 1 && f <= SETFMT_COUNT) lpads->nSetfmtValue[f - 1] = v;
        }
    }
    if (rt->cChar != ')') return Pending(40);
    rtchar(1);
    return 0;
}

// "(ID=" and a quoted text: its text set; the position in *id.
int IdText(rtcomm* rt, int32_t* id) {
    if (!(rt->cChar == '(' && (rt->cNext == 'I' || rt->cNext == 'i'))) return 0;
    if (!rtkeyw("(ID")) return 0;
    if (rt->cChar != '=') return Pending(182);
    rtchar(1);
    if (rttxit(4, id) != 0) return rt->nError;
    if (rt->cChar != ')') return Pending(40);
    rtchar(1);
    return 0;
}

void Statement(rtcomm* rt, int16_t code) {
    if (code == 4 ? rt->nStageKind != STAGE_MANIP
                  : rt->nStageKind != STAGE_DATA && rt->nStageKind != STAGE_TABLES &&
                        rt->nStageKind != STAGE_MANIP) {
        Pending(47);
        return;
    }
    // A TABULATE in a MANIP stage is read as one (a +TABULATE's CON included) and compiled as
    // MANIPTABLE.
    bool manip = code == 4 || rt->nStageKind == STAGE_MANIP;
    if (code != 4 && manip) rterror(100);
    TABLEDIRENTRY e;
    memset(&e, 0, sizeof e);
    memset(e.cName, ' ', 8);
    e.nKind = 1;
    if (rt->cChar == '#') rtchar(1);
    char name[9];
    if (rtnamep(name) != 0) {
        Pending(51);
        return;
    }
    memcpy(e.cName, name, strlen(name));
    TABLEDIRENTRY old = e;
    bool redefine = rttabf(1, &old, 0) == 1;
    int32_t number = redefine ? rt->nTableCache : 0;
    Part target{};
    if (redefine) {
        rterror(61);
        e = old;
        if (!manip) {
            static const int keep[] = {59, 60, 61, 79, 115, 143, 150, 192};
            int16_t present[8];
            for (int i = 0; i < 8; ++i)
                present[i] = FMT(keep[i]);
            rttfmt(&old);
            for (int i = 0; i < 8; ++i)
                lpads->nSetfmtValue[keep[i] - 1] = present[i];
        }
        if (FormatsFollow(rt) && TableFormats(rt, 0, old) != 0) return;
        if (IdText(rt, &e.nId) != 0) return;
        if (e.nId != 0) e.nId -= e.nLabelBase;
        WholeTable(rt, old);
        if (rt->cChar == '(' && rtpart() != 0) return;
        target = SavePart(rt);
    } else {
        if (code == 25) lpads->nSetfmtValue[FMT_CON - 1] = 1;
        e.nSpecials = rt->nSpecialsRecord;
        if (FormatsFollow(rt) && TableFormats(rt, 1, old) != 0) return;
        e.nCellKind = rt->bSelWR ? CELL_DOUBLE_BASE : FMT(FMT_DBL) == 1 ? CELL_DOUBLE : CELL_SINGLE;
        if (IdText(rt, &e.nId) != 0) return;
    }
    if (!Want(rt, '=', 182)) return;
    if (manip ? Manip(rt, &e, redefine, target) != 0 : Tabulate(rt, &e, redefine, old) != 0) return;
    if (!redefine) {
        e.nStage = (int16_t)rt->nStages;
        e.nFormats = FormatRecord();
        if (rttabf(2, &e, 0) != 0) return;
    } else {
        rt->lpTables[number - 1] = e;
    }
    if (rt->cChar != ',')
        Pending(44);
    else
        rtchar(1);
}

} // namespace

bool rtlevelok(const VARENTRY& v) {
    int16_t level = RT()->nSelLevel;
    return level == 0 || v.d.nSelectLevel == 0 || (v.d.nSelectLevel & level) != 0;
}

void rttabstmt() {
    Statement(RT(), RT()->nCode);
}
