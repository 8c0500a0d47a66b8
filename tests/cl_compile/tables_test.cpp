// Table statements: the table directory entry, its cells in the table-value space, the increment
// code, the pass blocks of a TABLES stage and the table-space limit.
#include "backend_fixture.h"
#include "cl/compile/backend/conditions.h"
#include "cl/compile/backend/expressions.h"
#include "cl/compile/formats.h"
#include "cl/compile/reader.h"
#include "cl/compile/statement.h"
#include "cl/compile/tablerefs.h"
#include "cl/compile/tables.h"
#include "cl/run/format_table.h"
#include "support/box_host.h"

namespace {

class Tables : public Vars {
  protected:
    void Stage(const std::string& text, int16_t kind) {
        Data(text);
        rt->nStageKind = kind;
        rt->nStages = 2;
        rt->nTableSpace = 1;
    }
    // Compiles the next table statement at or after the scanner.
    void Table() {
        while (rt->cUpper != 'T' && rt->cUpper != '+' && rt->cUpper != 'M')
            rtchar(1);
        rt->nCode = rt->cUpper == '+' ? 25 : rt->cUpper == 'M' ? 4 : 21;
        while (rt->cChar != '#')
            rtchar(1);
        rt->nStmtStart = rt->nStmtCode = rt->nCodePos;
        rttabstmt();
    }
    const TABLEDIRENTRY& Last() { return rt->lpTables[rt->nTables - 1]; }
    static std::vector<int16_t> Long(int32_t v) {
        return {(int16_t)(v & 0xFFFF), (int16_t)((uint32_t)v >> 16)};
    }
};

std::vector<int16_t> operator+(std::vector<int16_t> a, const std::vector<int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Tables, CountTableEntryAndCode) {
    Stage("S $Q1(5),S $Q2(3),M $M(4),W $W,TABULATE #T1 = $Q1 * $Q2,TABULATE #T2 = $Q1 * $Q2,"
          "TABULATE #T3 = $M * $Q2 + $W,TABULATE #T4 = $Q1 * $M + 2.5,",
          STAGE_DATA);
    Space q1 = Define(), q2 = Define(), m = Define(), w = Define();
    const std::vector<int16_t> rowsQ1 = {
        41, (int16_t)q1.address, 0, (int16_t)q1.bit, (int16_t)(16 - q1.width), 5};
    const std::vector<int16_t> colsQ2 = {
        41, (int16_t)q2.address, 0, (int16_t)q2.bit, (int16_t)(16 - q2.width), 3};
    const std::vector<int16_t> multiM = {1, (int16_t)m.address, 0, (int16_t)m.bit, 4};
    const struct {
        int16_t dbl, cellKind, rows, cols;
        int32_t start, bytes;
        std::vector<int16_t> head, axes;
    } cases[] = {
        {0, CELL_SINGLE, 6, 4, 1, 96, {30}, rowsQ1 + std::vector<int16_t>{45} + colsQ2},
        {1, CELL_DOUBLE, 6, 4, 97, 192, {30}, rowsQ1 + std::vector<int16_t>{45} + colsQ2},
        // A weight variable is loaded before W2 is set; a constant weight is a double. Weighted
        // tables keep double cells.
        {0,
         CELL_DOUBLE,
         5,
         4,
         289,
         160,
         {30, 133, (int16_t)w.address, 0, 195},
         multiM + std::vector<int16_t>{45} + colsQ2},
        {0,
         CELL_DOUBLE,
         6,
         5,
         449,
         240,
         {30, 135, 0, 0, 0, 0x4004, 195},
         rowsQ1 + std::vector<int16_t>{45} + multiM},
    };
    for (const auto& c : cases) {
        lpads->nSetfmtValue[35 - 1] = c.dbl; // DBL
        lpads->nSetfmtValue[60 - 1] = 1;     // ITC
        lpads->nSetfmtValue[61 - 1] = 1;     // ITR
        int32_t at = rt->nCodePos;
        int64_t space = rt->nTableSpace;
        Table();
        ASSERT_EQ(rt->nError, 0);
        const TABLEDIRENTRY& e = Last();
        EXPECT_EQ(e.nRows, c.rows);
        EXPECT_EQ(e.nCols, c.cols);
        EXPECT_EQ(e.nKind, 1);
        EXPECT_EQ(e.nCellKind, c.cellKind);
        EXPECT_EQ(e.nStart, c.start);
        EXPECT_EQ(e.nStage, 2);
        EXPECT_EQ(rt->nTableSpace - space, c.bytes + (c.start - space));
        std::vector<int16_t> expect = c.head + c.axes + std::vector<int16_t>{19} + Long(c.start) +
                                      std::vector<int16_t>{c.cols, c.rows, c.cellKind, 0, 0, 3};
        EXPECT_EQ(Code(at), expect) << e.cName;
        // The table's own formats are not left in force after the statement.
        EXPECT_EQ(lpads->nSetfmtValue[35 - 1], c.dbl);
    }
}

// Significance tests: 90 columns compared pairwise give 4,005 further cells per row.
TEST_F(Tables, PairwiseColumns) {
    Stage("S $R(2),M $C(90),S $D(2),TABULATE #A = $R * $C,TABULATE #B = $R * $D,", STAGE_DATA);
    Define();
    Define();
    Define();
    lpads->nSetfmtValue[115 - 1] = 5; // SIG
    Table();
    ASSERT_EQ(rt->nError, 0);
    EXPECT_EQ(Last().nPairTests, 90);
    EXPECT_EQ(rt->nTableSpace - 1, (91 + 4005) * 3 * 4);
    std::vector<int16_t> code = Code(1);
    ASSERT_GE(code.size(), 9u);
    // 57 with the columns and the pairwise count, then 19 with the effective columns.
    EXPECT_EQ(std::vector<int16_t>(code.end() - 12, code.end() - 9), (std::vector<int16_t>{57, 91, 90}));
    EXPECT_EQ(code[code.size() - 6], 91 + 4005);
    // Two value columns compared: one pair, one column of pairwise space.
    int32_t at = rt->nCodePos;
    Table();
    EXPECT_EQ(Last().nPairTests, 2);
    EXPECT_EQ(CodeWord(rt->nCodePos - 6), 3 + 1);
    EXPECT_EQ(Code(at).size(), 1u + 6 + 1 + 6 + 3 + 9);
}

// A TABLES stage: a table outside the pass window closes the pass block and opens the next.
TEST_F(Tables, PassBlocks) {
    Stage("S $A(5),S $B(3),S $C(200),S $D(100),TABULATE #T1 = $A * $B,TABULATE #T2 = $C * $D,"
          "TABULATE #T3 = $A * $B,TABULATE #T4 = $A * $B,FINISH,",
          STAGE_TABLES);
    for (int i = 0; i < 4; ++i)
        Define();
    rtpass(1);
    EXPECT_EQ(Code(1), (std::vector<int16_t>{105, 0, 0, 40, 1, 0})); // the block opens with the formats
    Table(); // the first table goes into the empty first block
    int32_t firstEnd = rt->nCodePos;
    Table(); // 81,204 bytes from 97: outside the first window
    int32_t secondStart = firstEnd + 1;
    EXPECT_EQ(CodeWord(firstEnd), 106);
    EXPECT_EQ(CodeWord(1 + 1), firstEnd - 1); // length: from the 105 to the 106
    EXPECT_EQ(CodeWord(secondStart), 105);
    int32_t secondEnd = rt->nCodePos;
    Table(); // after the window of the second table: the third block
    EXPECT_EQ(CodeWord(secondEnd), 106);
    EXPECT_EQ(CodeWord(secondStart + 1), secondEnd - secondStart);
    EXPECT_EQ(CodeWord(secondEnd + 1), 105);
    int32_t fourth = rt->nCodePos;
    Table(); // inside the third window: no new block
    EXPECT_EQ(CodeWord(fourth), 30);
    EXPECT_EQ(rt->nWindowFirst, rt->lpTables[2].nStart);
    EXPECT_EQ(rt->nWindowLast, rt->lpTables[2].nStart + 30720 - 1);
    rtpass(2);
    EXPECT_EQ(rt->nStageLevel, 0) << Log();
    rtpass(2);
    EXPECT_EQ(rt->nStageLevel, CL_LEVEL_PROGRAM) << "closing a closed pass is program error 49";
}

// The table-value space is a 32-bit offset: a table past 2,147,483,647 bytes ends the run.
TEST_F(Tables, TableSpaceLimit) {
    BoxHost boxes({"OK"});
    Stage("S $A(5),S $B(3),TABULATE #T1 = $A * $B,TABULATE #T2 = $A * $B,", STAGE_DATA);
    Define();
    Define();
    rt->nTableSpace = 2147483647LL - 96 - 7; // 96 bytes from here end at 2,147,483,640
    Table();
    EXPECT_EQ(rt->nError, 0);
    EXPECT_EQ(Last().nStart, 2147483545);
    EXPECT_EQ(boxes.Count(), 0u);
    rt->nTableSpace = 2147483553LL; // 8k + 1; its last byte would be 2,147,483,648
    Table();
    EXPECT_EQ(rt->nError, 91);
    EXPECT_EQ(RUN()->nStop, 2);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Text(0), "Too much table space used for a tables stage, run terminated");
    EXPECT_EQ(rt->nTables, 1);
}

// Tables of a MANIP stage: #A and #B (6 x 4 single cells) and the rim tables #R1 and #R2, with the
// label file on a temporary unit.
class Manip : public Tables {
  protected:
    void SetUp() override {
        Tables::SetUp();
        Stage("S $Q1(5),S $Q2(3),S $X(3),S $Y(2),W $W,TABULATE #A = $Q1 * $Q2,TABULATE #B = $Q1 * $Q2,"
              "TABULATE #C = $X * $Y," +
                  script_,
              STAGE_DATA);
        ASSERT_EQ(FLOPEN(lpads, UNIT_ILF, " ", 1, FL_TEMPORARY), 0);
        rt->nIlfUnit = UNIT_ILF;
        rt->nIlfPos = 2049;
        for (int i = 0; i < 5; ++i)
            Define();
        Table();
        Table();
        Table();
        rt->nStageKind = STAGE_MANIP;
        a = rt->lpTables[0];
        b = rt->lpTables[1];
        c = rt->lpTables[2];
    }
    void TearDown() override {
        if (rt != nullptr) flclose(lpads, UNIT_ILF);
        Tables::TearDown();
    }
    std::vector<int16_t> Ilf(int32_t position, int words) {
        std::vector<int16_t> w(words);
        int32_t next = 0;
        flgetwords(lpads, UNIT_ILF, position, w.data(), words, &next);
        return w;
    }
    static std::vector<int16_t> Ref(const TABLEDIRENTRY& t, int16_t cols) {
        return std::vector<int16_t>{128} + Long(t.nStart) + std::vector<int16_t>{cols, t.nRows, t.nCellKind};
    }
    // Compiles the next MANIPTABLE statement; the code it emitted.
    std::vector<int16_t> Statement() {
        int32_t at = rt->nCodePos;
        rt->nError = 0;
        Table();
        return Code(at);
    }
    std::string script_ =
        "MT #R1 = (100, 50, 30, 20),MT #R2 = (100, 60, 40),MT #L = (1, 2.5, -3),MT #L = (4, 5),"
        "MT #D = #A + #B * 2,MT #A(C1-$,R1) = #B(C1-$,R2),MT #W = %RIM(#C, #R1, #R2),"
        "MT #E = 2 + #A,MT #E = #A + #C,MT #E = %WMAX(#A),MT #E = %RIM(#C, #R1),MT #E = %RIM(#C),"
        "MT #E = %RIM(#C, #A),MT #E = #A(C0,C1),MT #E = #A(E3-1),MT #E = #A(C9),"
        "MT #L = %TVAL(#L, 0, 10, -1),MT #L = %TEX(#L, 'None', 0, 0),MT #E = %TEX(#A, 'x', 0, 1),"
        "MT #F = %TSUM(#A) + #A,FINISH,";
    TABLEDIRENTRY a{}, b{}, c{};
};

TEST_F(Manip, LiteralTables) {
    const double values[][4] = {{100, 50, 30, 20}, {100, 60, 40}, {1, 2.5, -3}};
    const int counts[] = {4, 3, 3};
    for (int t = 0; t < 3; ++t) {
        int32_t record = rt->nIlfPos;
        std::vector<int16_t> code = Statement();
        ASSERT_EQ(rt->nError, 0);
        const TABLEDIRENTRY& e = Last();
        EXPECT_EQ(e.nRows, counts[t]);
        EXPECT_EQ(e.nCols, 1);
        EXPECT_EQ(e.nCellKind, CELL_DOUBLE);
        EXPECT_EQ(code, (std::vector<int16_t>{120} + Long(record) + Long(counts[t]) +
                         std::vector<int16_t>{3} + Ref(e, 1) + std::vector<int16_t>{126}));
        std::vector<int16_t> w = Ilf(record, 4 + 4 * counts[t]);
        EXPECT_EQ(std::vector<int16_t>(w.begin(), w.begin() + 4),
                  (std::vector<int16_t>{IlfTag('%', 'R'), 0, 0, 0}));
        for (int i = 0; i < counts[t]; ++i) {
            double d;
            memcpy(&d, w.data() + 4 + 4 * i, 8);
            EXPECT_EQ(d, values[t][i]);
        }
    }
    Statement(); // three values into the 3 cells of #L again
    EXPECT_EQ(rt->nError, 53);
}

TEST_F(Manip, ExpressionsPartsAndRim) {
    for (int t = 0; t < 4; ++t)
        Statement();
    std::vector<int16_t> code = Statement();
    ASSERT_EQ(rt->nError, 0);
    const TABLEDIRENTRY& d = Last();
    EXPECT_EQ(d.nRows, 6);
    EXPECT_EQ(d.nCols, 4);
    EXPECT_EQ(d.nCellKind, CELL_SINGLE);
    // #A loaded, #B added, 2.0 spread over the 24 cells and multiplied, the result stored into #D.
    EXPECT_EQ(code, (Ref(a, 4) + std::vector<int16_t>{121} + Ref(b, 4) + std::vector<int16_t>{122, 1} +
                     std::vector<int16_t>{135, 0, 0, 0, 0x4000, 180} + Long(24) +
                     std::vector<int16_t>{1, 122, 3} + Ref(d, 4) + std::vector<int16_t>{126}));

    // Parts: columns 1 to the last of row 2 into those of row 1 (1-based 2..4, 3 and 2).
    code = Statement();
    ASSERT_EQ(rt->nError, 0);
    EXPECT_EQ(code,
              (Ref(b, 4) + std::vector<int16_t>{124} + Long(2) + Long(3) + std::vector<int16_t>{4, 3, 121} +
               Ref(a, 4) + std::vector<int16_t>{124} + Long(2) + Long(2) + std::vector<int16_t>{4, 2, 126}));

    // %RIM: the 3 x 2 data cells of #C (columns and rows 1-based 2..) against rims of 3 and 2
    // categories; 0 as the desired total. #W, shaped as #C with double cells, takes the weights in
    // its data cells.
    code = Statement();
    ASSERT_EQ(rt->nError, 0);
    const TABLEDIRENTRY& r1 = rt->lpTables[3];
    const TABLEDIRENTRY& r2 = rt->lpTables[4];
    const std::vector<int16_t> grid =
        std::vector<int16_t>{124} + Long(2) + Long(2) + std::vector<int16_t>{3, 4};
    EXPECT_EQ(Last().nCellKind, CELL_DOUBLE);
    EXPECT_EQ(code, (Ref(c, 3) + grid + std::vector<int16_t>{121, 137, 0, 189, 156, 2, 3, 2} +
                     Long(r1.nStart) + Long(r2.nStart) + Ref(Last(), 3) + grid + std::vector<int16_t>{126}));

    const int faults[] = {65, 99, 195, 178, 197, 198, 86, 76, 87};
    for (int f : faults) {
        Statement();
        EXPECT_EQ(rt->nError, f);
        Next();
    }
}

// Table cells and table functions as operands of an expression; the parts that select cells.
TEST_F(Tables, CellsAndPartsInExpressions) {
    Stage("S $Q1(5),S $Q2(3),I $N,TABULATE #A = $Q1 * $Q2,"
          "#A(C1,R2);#A(C$,R$);#A(E0);#A(E$-1);#A(WU,C0,R0);#A(R1,C$-1);#A(C$N,R0);%TSUM(#A);"
          "%TMED(#A(C1-$,R1));#A(C0);#A(C0,C1);#A(E3-1);#A(C4,R0);#A(E24);#A(X1);#Z(E0);%TAVG($N);",
          STAGE_DATA);
    Define();
    Define();
    Space n = Define();
    Table();
    const TABLEDIRENTRY a = Last();
    auto ref = [&](std::vector<int16_t> rest) {
        return std::vector<int16_t>{128} + Long(a.nStart) + std::vector<int16_t>{4, 6, 1} + rest;
    };
    auto range = [&](int32_t c1, int32_t r1, int16_t c2, int16_t r2) {
        return std::vector<int16_t>{124} + Long(c1) + Long(r1) + std::vector<int16_t>{c2, r2};
    };
    const std::vector<int16_t> cell = {121, 127, 189};
    const std::vector<std::vector<int16_t>> expected = {
        ref(range(2, 3, 2, 3) + cell),
        ref(range(4, 6, 4, 6) + cell),
        ref(std::vector<int16_t>{125} + Long(1) + Long(1) + cell),
        ref(std::vector<int16_t>{125} + Long(23) + Long(23) + cell),
        ref(std::vector<int16_t>{123, 1} + range(1, 1, 1, 1) + cell),
        ref(range(3, 2, 3, 2) + cell),
        ref(range(-n.address, 1, (int16_t)-n.address, 1) + cell),
        ref(std::vector<int16_t>{121, 129} + Long(24) + std::vector<int16_t>{101, 1, 189}),
        ref(range(2, 2, 4, 2) + std::vector<int16_t>{121, 129} + Long(3) + std::vector<int16_t>{106, 1, 189}),
    };
    for (const auto& e : expected) {
        int32_t at = rt->nCodePos;
        rt->nError = 0;
        memset(&rt->opnd, 0, sizeof rt->opnd);
        EXPECT_EQ(rtexpr(0), 0);
        EXPECT_EQ(Code(at), e);
        EXPECT_EQ(rt->cChar, ';');
        rtchar(1);
    }
    EXPECT_EQ(rt->nWorkArea, 24 * 8);
    for (int fault : {86, 86, 76, 87, 87, 86, 65, 196}) {
        rt->nError = 0;
        memset(&rt->opnd, 0, sizeof rt->opnd);
        EXPECT_EQ(rtexpr(0), fault);
        while (rt->cChar != ';')
            rtchar(1);
        rtchar(1);
    }
}

// A table cell on either side of a relational comparison is a double.
TEST_F(Tables, CellsInConditions) {
    Stage("S $Q1(5),S $Q2(3),W $W,TABULATE #A = $Q1 * $Q2,#A(C1,R1).GT.2.5,$W.NE.#A(E0),$Q1.EQ.#A(E1),"
          "#A(C1).EQ.1,",
          STAGE_DATA);
    Space q1 = Define();
    Define();
    Space w = Define();
    Table();
    const TABLEDIRENTRY a = Last();
    auto ref = [&](std::vector<int16_t> part) {
        return std::vector<int16_t>{128} + Long(a.nStart) + std::vector<int16_t>{4, 6, 1} + part +
               std::vector<int16_t>{121, 127};
    };
    const std::vector<int16_t> expected[] = {
        ref(std::vector<int16_t>{124} + Long(2) + Long(2) + std::vector<int16_t>{2, 2}) +
            std::vector<int16_t>{136, 135, 0, 0, 0, 0x4004, 166},
        std::vector<int16_t>{133} + Long(w.address) + std::vector<int16_t>{136} +
            ref(std::vector<int16_t>{125} + Long(1) + Long(1)) + std::vector<int16_t>{23, 165},
        std::vector<int16_t>{31} + Long(q1.address) +
            std::vector<int16_t>{(int16_t)q1.bit, (int16_t)(16 - q1.width), 132, 136} +
            ref(std::vector<int16_t>{125} + Long(2) + Long(2)) + std::vector<int16_t>{165},
    };
    for (const auto& e : expected) {
        int32_t at = rt->nCodePos;
        rt->nError = 0;
        rtcondreset();
        memset(&rt->opnd, 0, sizeof rt->opnd);
        EXPECT_EQ(rtcond(), 0);
        EXPECT_EQ(Code(at), e);
        Next();
    }
    rtcondreset();
    memset(&rt->opnd, 0, sizeof rt->opnd);
    EXPECT_EQ(rtcond(), 86) << "a column of 6 rows is not one cell";
}

// Tables of values and statistics: the row part loads the value; statistics keep an area in front of
// their cells.
TEST_F(Tables, ValueAndStatisticsTables) {
    Stage("S $Q(3),W $W,I $I,C $T(30),TABULATE #V = @$W * $Q,TABULATE #S = $I(10) * $Q,"
          "TABULATE #D = $T * $Q,TABULATE #E = $W * $Q,TABULATE #F = $Q(4) * $Q,TABULATE #G = @$T * $Q,",
          STAGE_DATA);
    Space q = Define(), w = Define(), i = Define(), t = Define();
    const std::vector<int16_t> cols = {45, 41, (int16_t)q.address, 0, (int16_t)q.bit, (int16_t)(16 - q.width),
                                       3};
    auto tail = [&](int16_t op, const TABLEDIRENTRY& e) {
        return cols + std::vector<int16_t>{op} + Long(e.nStart) +
               std::vector<int16_t>{4, e.nRows, 1, 0, 0, 3};
    };
    lpads->nSetfmtValue[60 - 1] = 1; // ITC
    lpads->nSetfmtValue[61 - 1] = 1; // ITR

    // @$W: table kind 2, four rows of sums; the value goes to the statistic register.
    int32_t at = rt->nCodePos;
    Table();
    ASSERT_EQ(rt->nError, 0);
    TABLEDIRENTRY e = Last();
    EXPECT_EQ(e.nKind, 2);
    EXPECT_EQ(e.nRows, 4);
    EXPECT_EQ(e.nStart, 1);
    EXPECT_EQ(Code(at),
              (std::vector<int16_t>{30, 133} + Long(w.address) + std::vector<int16_t>{161} + tail(101, e)));

    // $I(10): 10 statistics entries of an integer, 88 bytes of statistics before the cells.
    int64_t space = rt->nTableSpace;
    at = rt->nCodePos;
    Table();
    ASSERT_EQ(rt->nError, 0);
    e = Last();
    EXPECT_EQ(e.nKind, 14);
    EXPECT_EQ(e.nStats, 10);
    EXPECT_EQ(e.nRows, 11);
    EXPECT_EQ(e.nStart, space + 88);
    EXPECT_EQ(Code(at), (std::vector<int16_t>{30, 82} + Long(i.address) + std::vector<int16_t>{4, 143} +
                         Long(e.nStart - 88) + std::vector<int16_t>{14, 10, 0, 0, 42} + tail(19, e)));

    // A text of 30 characters: a distribution of 1,000 entries, 40,008 bytes in front.
    space = rt->nTableSpace;
    at = rt->nCodePos;
    Table();
    ASSERT_EQ(rt->nError, 0);
    e = Last();
    EXPECT_EQ(e.nKind, 18);
    EXPECT_EQ(e.nStats, 1000);
    EXPECT_EQ(e.nStart, (space + 200 * 1000 + 8 - 1 + 7) / 8 * 8 + 1);
    EXPECT_EQ(Code(at),
              (std::vector<int16_t>{30, 172} + Long(t.address) + std::vector<int16_t>{1, 30, 100, 143} +
               Long((int32_t)(e.nStart - 200008)) + std::vector<int16_t>{18, 1000, 0, 0, 42} + tail(19, e)));

    // $W without '@' is a table of values too; a single-coded variable has no statistics; '@' wants a number.
    Table();
    EXPECT_EQ(rt->nError, 0);
    EXPECT_EQ(Last().nKind, 2);
    const int faults[] = {3, 3};
    for (int f : faults) {
        rt->nError = 0;
        Table();
        EXPECT_EQ(rt->nError, f);
    }
}

// SELECT: the WQ weight of tables without their own, the WR weight and cell kind, the STUB and BANNER
// variables.
TEST_F(Tables, SelectSettings) {
    Stage(
        "S $Q1(5),S $Q2(3),W $W,I $N,TABULATE #A = * * $Q2,TABULATE #B = $Q1 *,TABULATE #C = $Q1 * $Q2 + 2,",
        STAGE_DATA);
    Space q1 = Define();
    Define();
    Space w = Define();
    Space n = Define();
    rt->nSelStub = rt->lpVars[0].nNumber;
    rt->nSelBanner = rt->lpVars[1].nNumber;
    rt->bSelWQ = rt->bSelWR = 1;
    rt->selWQ = rt->lpVars[2];
    rt->selWR = rt->lpVars[3];
    int32_t at = rt->nCodePos;
    Table();
    ASSERT_EQ(rt->nError, 0);
    EXPECT_EQ(Last().nRows, 6);
    EXPECT_EQ(Last().nCols, 4);
    EXPECT_EQ(Last().nCellKind, CELL_DOUBLE_BASE);
    EXPECT_EQ(rt->nTableSpace - 1, 6 * 4 * 4 * 6);
    std::vector<int16_t> code = Code(at);
    EXPECT_EQ(std::vector<int16_t>(code.begin(), code.begin() + 11),
              (std::vector<int16_t>{30, 159, (int16_t)n.address, 0, VAR_INTEGER, 194, 133, (int16_t)w.address,
                                    0, 195, 41}))
        << "WR into W1, WQ into W2";
    EXPECT_EQ(code[11], q1.address);
    Table();
    ASSERT_EQ(rt->nError, 0);
    EXPECT_EQ(Last().nCols, 4) << "the BANNER variable";
    at = rt->nCodePos;
    Table();
    ASSERT_EQ(rt->nError, 0);
    code = Code(at);
    EXPECT_EQ(
        std::vector<int16_t>(code.begin(), code.begin() + 12),
        (std::vector<int16_t>{30, 159, (int16_t)n.address, 0, VAR_INTEGER, 194, 135, 0, 0, 0, 0x4000, 195}))
        << "the table's own weight replaces WQ, not WR";
}

// Without a STUB or BANNER in force a side may have no variable: the total alone, an empty list.
TEST_F(Tables, SidesWithoutVariables) {
    Stage("S $Q1(5),S $Q2(3),W $W,TABULATE #A = * $Q2,TABULATE #B = $Q1 *,TABULATE #C = $Q1 * + $W,"
          "TABULATE #D = *,",
          STAGE_DATA);
    Space q1 = Define(), q2 = Define(), w = Define();
    const std::vector<int16_t> rowsQ1 = {
        41, (int16_t)q1.address, 0, (int16_t)q1.bit, (int16_t)(16 - q1.width), 5};
    const std::vector<int16_t> colsQ2 = {
        41, (int16_t)q2.address, 0, (int16_t)q2.bit, (int16_t)(16 - q2.width), 3};
    const std::vector<int16_t> none = {42};
    const struct {
        int16_t rows, cols, cellKind;
        std::vector<int16_t> head, axes;
    } cases[] = {
        {1, 4, CELL_SINGLE, {30}, none + std::vector<int16_t>{45} + colsQ2},
        {6, 1, CELL_SINGLE, {30}, rowsQ1 + std::vector<int16_t>{45} + none},
        {6, 1, CELL_DOUBLE, {30, 133, (int16_t)w.address, 0, 195}, rowsQ1 + std::vector<int16_t>{45} + none},
        {1, 1, CELL_SINGLE, {30}, none + std::vector<int16_t>{45} + none},
    };
    for (const auto& c : cases) {
        int32_t at = rt->nCodePos;
        Table();
        ASSERT_EQ(rt->nError, 0) << c.rows << " x " << c.cols;
        const TABLEDIRENTRY& e = Last();
        EXPECT_EQ(e.nRows, c.rows) << e.cName;
        EXPECT_EQ(e.nCols, c.cols) << e.cName;
        std::vector<int16_t> expect = c.head + c.axes + std::vector<int16_t>{19} + Long(e.nStart) +
                                      std::vector<int16_t>{c.cols, c.rows, c.cellKind, 0, 0, 0};
        EXPECT_EQ(Code(at), expect) << e.cName;
    }
}

// A redefinition may name a part of the table; the increment code is the table's own, its cells
// are not allotted again.
TEST_F(Tables, RedefinitionWithAPart) {
    Stage("S $Q1(5),S $Q2(3),TABULATE #T1 = $Q1 * $Q2,TABULATE #T1(C1-$,R1) = $Q1 * $Q2,"
          "TABULATE #T1(ID='Second')(E0-3) = $Q1 * $Q2,TABULATE #T1(C9) = $Q1 * $Q2,"
          "TABULATE #T1(C1,C2) = $Q1 * $Q2,",
          STAGE_DATA);
    Define();
    Define();
    int32_t at = rt->nCodePos;
    Table();
    ASSERT_EQ(rt->nError, 0);
    std::vector<int16_t> first = Code(at);
    int64_t space = rt->nTableSpace;
    for (int i = 0; i < 2; ++i) {
        at = rt->nCodePos;
        Table();
        ASSERT_EQ(rt->nError, 0) << i;
        EXPECT_EQ(Code(at), first) << i;
        EXPECT_EQ(rt->nTables, 1);
        EXPECT_EQ(rt->nTableSpace, space);
    }
    for (int fault : {87, 86}) {
        Table();
        EXPECT_EQ(rt->nError, fault);
        Next();
    }
}

TEST_F(Tables, PrintTableRecords) {
    Stage("S $Q1(5),S $Q2(3),TABULATE #T1 = $Q1 * $Q2,"
          "PT #T1,PRINTTABLE #t1(ID='Age by sex and region, all'),PT T1,PT #T9,FINISH,",
          STAGE_DATA);
    Define();
    Define();
    Table();
    rt->nStageKind = STAGE_PRINT;
    while (rt->cUpper != 'P')
        rtchar(1);
    rtstmt();
    ASSERT_EQ(rt->nCode, 301);
    int32_t at = rt->nCodePos;
    rtprnt();
    auto text = [](const char* t, int n) {
        std::string s(t);
        s.resize(n, ' ');
        std::vector<int16_t> w(n / 2);
        memcpy(w.data(), s.data(), n);
        return w;
    };
    std::vector<int16_t> code = Code(at);
    std::vector<int16_t> first =
        std::vector<int16_t>{201} + text("T1", 8) + text("T1", 20) + std::vector<int16_t>{0};
    EXPECT_EQ(code, (first + std::vector<int16_t>{201} + text("T1", 8) + text("Age by sex and regio", 20) +
                     std::vector<int16_t>{0}));
    EXPECT_EQ(rt->nCode, 401);
    EXPECT_EQ(rt->nStageFaults, 2) << "no '#' (185), #T9 not defined (65)";
}

class ManipStage : public Manip {
  public:
    ManipStage() { script_ = "TABULATE #N = #A + #B,+TABULATE #P = #A,FINISH,"; }
};

// A TABULATE in a MANIP stage is compiled as MANIPTABLE; a +TABULATE keeps its continuation format.
TEST_F(ManipStage, TabulateCompiledAsManip) {
    std::vector<int16_t> code = Statement();
    ASSERT_EQ(rt->nError, 0);
    EXPECT_EQ(code, (Ref(a, 4) + std::vector<int16_t>{121} + Ref(b, 4) + std::vector<int16_t>{122, 1} +
                     Ref(Last(), 4) + std::vector<int16_t>{126}));
    EXPECT_EQ(Last().nFormats, 0);
    code = Statement();
    ASSERT_EQ(rt->nError, 0);
    EXPECT_EQ(code, (Ref(a, 4) + std::vector<int16_t>{121} + Ref(Last(), 4) + std::vector<int16_t>{126}));
    ASSERT_NE(Last().nFormats, 0);
    rttfmt(&Last());
    EXPECT_EQ(lpads->nSetfmtValue[26 - 1], 1); // CON
}

TEST_F(Manip, TableFunctions) {
    for (int t = 0; t < 16; ++t) {
        Statement();
        if (rt->nError != 0) Next();
    }
    const TABLEDIRENTRY l = rt->lpTables[5];
    ASSERT_EQ(std::string(l.cName, 2), "L ");
    const std::vector<int16_t> ref = Ref(l, 1);
    // %TVAL: low, high and the value on the stack, then 118 over the 3 cells.
    std::vector<int16_t> code = Statement();
    ASSERT_EQ(rt->nError, 0);
    EXPECT_EQ(code,
              (ref + std::vector<int16_t>{121, 137, 0, 189, 182, 137, 10, 189, 182, 183, 137, 1, 189, 118} +
               Long(3) + std::vector<int16_t>{3} + ref + std::vector<int16_t>{126}));
    // %TEX: the text's set in the label file names it.
    int32_t text = rt->nIlfPos;
    code = Statement();
    ASSERT_EQ(rt->nError, 0);
    EXPECT_EQ(code, (ref + std::vector<int16_t>{121, 137, 0, 189, 182, 137, 0, 189, 117} + Long(3) +
                     Long(text) + std::vector<int16_t>{3} + ref + std::vector<int16_t>{126}));
    EXPECT_EQ(Ilf(text, 1)[0], IlfTag('%', 'H'));
    Statement();
    EXPECT_EQ(rt->nError, 70) << "%TEX needs double cells";
    Statement();
    EXPECT_EQ(rt->nError, 65) << "a new table begins with a table";
}

TEST_F(Compile, TableSizeLimits) {
    const std::string head =
        "START CONTROL,\r\n*Tables,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
        "DEFINE S $R(30000),\r\nDEFINE S $S(30001),\r\nDEFINE S $C(91),\r\n"
        "DEFINE M $D(90),\r\nDEFINE S $E(3),\r\nDEFINE S $F(4),\r\nFINISH DATA,\r\nSTART TABLES,\r\n";
    SetFormat(115, 5); // SIG: significance tests
    const struct {
        std::string tables;
        int result;
        std::string line;
    } cases[] = {
        {"TABULATE #A = $R * $D,", 0, ""},
        {"TABULATE #A = $S * $D,", -1, ">>F 357 "},
        {"TABULATE #A = $R * $C,", -1, ">>F 358 "},
        {"TABULATE #A = $R $C,", -1, ">>F 369 "},
        {"TABULATE #A = 3 * $C,", -1, ">>F 368 "},
        {"TABULATE #A = $E * $F,\r\nTABULATE #A = $E * $F,", 0, ">>W 361 "},
        {"TABULATE #A = $E * $F,\r\nTABULATE #A = $E * $E,", -1, ">>F 353 "},
        {"TABULATE #A = $E * $F,\r\n+TABULATE #B = $F * $E,", 0, ">>W 367 "},
        {"TABULATE #A = $E * $F,\r\n+TABULATE #B = 2 * $F,", 0, ""},
        {"TABULATE #A = $E * $F + X,", -1, ">>F 342 "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(head + c.tables + "\r\nFINISH TABLES,\r\n"), c.result) << c.tables << Listing();
        if (!c.line.empty()) {
            EXPECT_TRUE(Has(Listing(), c.line)) << c.tables << "\n" << Listing();
        }
    }
}

// TABULATE and +TABULATE in a MANIP stage are compiled as MANIPTABLE (the +TABULATE keeps its
// continuation format); a TABULATE redefinition names a part.
TEST_F(Compile, TableStatementForms) {
    const std::string head =
        "START CONTROL,\r\n*Tables,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
        "DEFINE S $E(3),\r\nDEFINE S $F(4),\r\nFINISH DATA,\r\nSTART TABLES,\r\n"
        "TABULATE #A = $E * $F,\r\n";
    const struct {
        std::string tables, manip;
        int result;
        std::string line;
    } cases[] = {
        {"", "TABULATE #N = #A + #A,\r\n+TABULATE #P = #A * 2,", 0, ">>W 400 Obsolete syntax"},
        {"", "TABULATE #N = 2 + #A,", -1, ">>F 365 "},
        {"TABULATE #A(C1-$,R1) = $E * $F,", "", 0, ">>W 361 "},
        {"TABULATE #A(C9) = $E * $F,", "", -1, ">>F 387 "},
        {"TABULATE #G = * $F,\r\nTABULATE #H = $E *,", "", 0, ""},
    };
    for (const auto& c : cases) {
        std::string script = head + c.tables + "\r\nFINISH TABLES,\r\n";
        if (!c.manip.empty()) script += "START MANIP,\r\n" + c.manip + "\r\nFINISH MANIP,\r\n";
        EXPECT_EQ(Run(script), c.result) << c.tables << c.manip << Listing();
        if (!c.line.empty()) {
            EXPECT_TRUE(Has(Listing(), c.line)) << c.tables << c.manip << "\n" << Listing();
        }
        EXPECT_FALSE(Has(Listing(), "not compiled")) << Listing();
    }
}

// The TABLES stage header's pass window: 30,720 bytes, or the span of the largest table.
TEST_F(Compile, PassWindowOfTheStage) {
    const std::string head =
        "START CONTROL,\r\n*Tables,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
        "DEFINE S $A(5),\r\nDEFINE S $B(3),\r\nDEFINE S $C(200),\r\nDEFINE S $D(100),\r\nFINISH DATA,\r\n"
        "START TABLES,\r\n";
    const struct {
        std::string tables;
        int32_t window;
    } cases[] = {{"TABULATE #T1 = $A * $B,", 30720},
                 {"TABULATE #T1 = $A * $B,\r\nTABULATE #T2 = $C * $D,", 201 * 101 * 4}};
    for (const auto& c : cases) {
        ASSERT_EQ(Run(head + c.tables + "\r\nFINISH TABLES,\r\n"), 0) << Listing();
        std::string icf = Kfile("icf");
        int32_t tables = Long(icf, 284);
        EXPECT_EQ(Long(icf, tables - 1 + 80), c.window) << c.tables;
    }
}

// FORMAT statements of their own before table statements: their formats are sent ahead of the
// table's code, also when the table opens a new pass.
TEST_F(Compile, FormatStatementsBeforeTables) {
    LoadFormatTableCL(); // the format names and phases; the starting values stay the fixture's
    const std::string head =
        "START CONTROL,\r\n*Tables,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
        "DEFINE S $E(3),\r\nDEFINE S $F(4),\r\nDEFINE S $C(200),\r\nDEFINE S $D(100),\r\nFINISH DATA,\r\n"
        "START TABLES,\r\n";
    const char* cases[] = {
        "FORMAT=DPR 2,\r\nTABULATE #A = $E * $F,",
        "TABULATE #A = $E * $F,\r\nFORMAT=DBL,\r\nFORMAT=DPT 4,\r\nTABULATE #B = $E * $F,",
        "TABULATE #A = $E * $F,\r\nFORMAT=DPR 1/NPCS,\r\n+TABULATE #B = $F * $E,",
        "TABULATE #A = $E * $F,\r\nFORMAT=DPR 3,\r\nTABULATE #B = $C * $D,\r\nFORMAT=DPR 0,\r\n"
        "TABULATE #C = $E * $F,",
    };
    for (const char* tables : cases) {
        EXPECT_EQ(Run(head + tables + "\r\nFINISH TABLES,\r\n"), 0) << tables << "\n" << Listing();
        EXPECT_FALSE(Has(Listing(), ">>P 349")) << tables << "\n" << Listing();
    }
}

// Two tables of 1.2 GB each: the second passes the 32-bit space; box, stop and the driver's lines.
TEST_F(Compile, TableSpaceOverflowEndsTheRun) {
    BoxHost boxes({"OK"});
    SetFormat(35, 1); // DBL
    std::string script =
        "START CONTROL,\r\n*Tables,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
        "DEFINE S $R(30000),\r\nDEFINE S $C(5000),\r\nFINISH DATA,\r\nSTART TABLES,\r\n"
        "TABULATE #A = $R * $C,\r\nTABULATE #B = $R * $C,\r\nFINISH TABLES,\r\n";
    EXPECT_EQ(Run(script), -1);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Text(0), "Too much table space used for a tables stage, run terminated");
    std::string log = Log();
    EXPECT_TRUE(Has(log, "Allocated space for table values exceeded limit")) << log;
    EXPECT_TRUE(Has(log, "Please split stp file into 2 separate table stage runs")) << log;
}

} // namespace

namespace {

// The first survey script compiled whole, with its cross reference.
TEST_F(Compile, FirstSurveyWithCrossReference) {
    lpads->bXref = 1;
    EXPECT_EQ(Run("START CONTROL,\r\n*Survey,\r\nC(A)=survey.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                  "RECORD LENGTH 80,\r\nDEFINE S $Q1 = $5/1-5,\r\nDEFINE S $Q2 = $6/1-3,\r\n"
                  "X $Q1='One;Two;Three;Four;Five',\r\nX $Q2='Yes;No;Maybe',\r\nVT $Q1='Question 1',\r\n"
                  "FINISH DATA,\r\nSTART TABLES,\r\nTABULATE #T1 = $Q1 * $Q2,\r\nFINISH TABLES,\r\n"),
              0);
    std::string list = Listing();
    lpads->bXref = 0;
    EXPECT_FALSE(Has(list, ">>")) << list;
    // Each stage's cross reference: type, values, address and first bit, and the lines of the
    // references; the TABLES stage reads the variables from the record of the intermediate file.
    std::vector<std::string> lines = ListingLines();
    const char* const expected[] = {
        "Name     T   Len   Address",
        "      Q1 S     5 10001/  0      9     11",
        "      Q2 S     3 10001/  3     10",
        "      Q1 S     5     1/  0      9     11     14",
        "      Q2 S     3     1/  3     10     14",
        "Name     Type  Len   Address",
        "T1       S/U    24         1     14",
    };
    size_t at = 0;
    for (const char* e : expected) {
        while (at < lines.size() && lines[at] != e)
            ++at;
        EXPECT_LT(at, lines.size()) << e << "\n" << list;
    }
}

} // namespace
