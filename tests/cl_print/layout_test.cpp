// Row loading, percentages, scores, ranking, minimum percentages and the CON/JUX grid.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "cl/print/pr_print.h"
#include "common/numbers.h"

namespace {

const double M = MISSING_DOUBLE;

RowLabel Row(int row, double sort, int rank) {
    RowLabel r{};
    r.low = r.value = r.high = M;
    r.sort = sort;
    r.row = row;
    r.rank = rank;
    r.kind = 1;
    return r;
}

std::vector<int> Order(const std::vector<RowLabel>& rows) {
    std::vector<int> out;
    for (const RowLabel& r : rows)
        out.push_back(r.row);
    return out;
}

TEST(Ranking, BlocksSortByValueWithUnvaluedRowsLast) {
    // Total row first, then four ranked rows 1, 0, 0, 2.
    std::vector<RowLabel> rows = {Row(1, PR_NO_SORT, 0), Row(2, 10, 1), Row(3, 40, 0), Row(4, PR_NO_SORT, 0),
                                  Row(5, 20, 2)};
    std::vector<RowLabel> down = rows;
    PR_RankRows(down, 0, 5, 0);
    EXPECT_EQ(Order(down), (std::vector<int>{1, 3, 5, 2, 4}));
    std::vector<RowLabel> up = rows;
    PR_RankRows(up, 0, 5, 1);
    EXPECT_EQ(Order(up), (std::vector<int>{1, 2, 5, 3, 4}));
}

TEST(Ranking, MovingRowsStayWithTheirRankedRow) {
    // Row 4 moves with the row before it (digit 4); row 5 ends the block.
    std::vector<RowLabel> rows = {Row(2, 10, 1), Row(3, 30, 0), Row(4, 99, 4), Row(5, 20, 2), Row(6, 99, 0)};
    PR_RankRows(rows, 0, 5, 0);
    EXPECT_EQ(Order(rows), (std::vector<int>{3, 4, 5, 2, 6}));
    EXPECT_EQ(PR_RankDigit(1203, 1), 3);
    EXPECT_EQ(PR_RankDigit(1203, 3), 2);
}

TEST(Scores, DerivedLowsHighsAndValues) {
    std::vector<RowLabel> rows(4, Row(2, 0, 0));
    rows[0].value = 5; // only a value
    rows[1].high = 10;
    rows[2].high = 20;
    rows[3].high = 30;
    std::vector<RowLabel> highs(rows.begin() + 1, rows.end());
    EXPECT_EQ(PR_FillScores(rows, 0, 1), nullptr);
    EXPECT_EQ(rows[0].low, 5);
    EXPECT_EQ(rows[0].high, 5);
    PR_FillScores(highs, 0, 3);
    EXPECT_EQ(highs[0].low, M);
    EXPECT_EQ(highs[1].low, 10);
    EXPECT_EQ(highs[2].low, 20);
    EXPECT_EQ(highs[2].value, 25) << "low and high without a value give their mean";
    std::vector<RowLabel> bad(1, Row(2, 0, 0));
    bad[0].low = 9;
    bad[0].value = 3;
    bad[0].high = 12;
    EXPECT_STREQ(PR_FillScores(bad, 0, 1), "<L><V>");
}

TEST(MinimumPercent, ThresholdInHundredthsOfAPercent) {
    EXPECT_EQ(PR_BelowMinPercent(49, 1000, 500), 1); // 4.9%
    EXPECT_EQ(PR_BelowMinPercent(50, 1000, 500), 0); // 5%
    EXPECT_EQ(PR_BelowMinPercent(0, 1000, 500), 1);  // zero
    EXPECT_EQ(PR_BelowMinPercent(49, 0, 500), 0);    // no base
    EXPECT_EQ(PR_BelowMinPercent(-5, 1000, 500), 0); // negative
    EXPECT_EQ(PR_BelowMinPercent(49, 1000, 0), 0);   // no threshold
}

struct Area {
    std::unique_ptr<PrComm> pc = std::make_unique<PrComm>();
    PrPart part{};
};

TEST(RowLoad, EffectiveBaseOfKindFive) {
    Area a;
    PrPart& p = a.part;
    p.e.nCellKind = 5;
    p.e.nRows = 1;
    p.e.nCols = 2;
    p.stride = 2;
    p.values = 2;
    // Sums of weights, unweighted counts, sums of squared weights.
    p.cells = {10, 6, 8, 5, 25, 9};
    PR_LoadRow(a.pc.get(), &p, 1);
    EXPECT_EQ(a.pc->work[0][1], 10);
    EXPECT_EQ(a.pc->work[1][1], 8);
    EXPECT_EQ(a.pc->work[2][1], 4); // 10 * 10 / 25
    EXPECT_EQ(a.pc->work[2][2], 4); // 6 * 6 / 9
    EXPECT_EQ(a.pc->work[0][0], 8); // slot 0: the unweighted total
    p.fmt[FMT_UNE - 1] = 1;
    PR_LoadRow(a.pc.get(), &p, 1);
    EXPECT_EQ(a.pc->work[1][1], 4);
}

TEST(RowLoad, CumulativeColumnPercentages) {
    Area a;
    a.part.fmt[FMT_SFR - 1] = 100;
    a.part.fmt[FMT_CRV - 1] = 1;
    double bases[2] = {200, 50};
    double out[2];
    double r1[2] = {50, 10}, r2[2] = {100, M};
    PR_Percentages(a.pc.get(), &a.part, r1, bases, out, 1, 2);
    EXPECT_EQ(out[0], 25);
    PR_Percentages(a.pc.get(), &a.part, r2, bases, out, 1, 2);
    EXPECT_EQ(out[0], 75);
    EXPECT_EQ(out[1], M);
}

// The row labels of tables of values: reals with the decimals asked for, whole values 10 wide below
// 10,000,000,000 (and above -1,000,000,000), else 15, texts without their padding; missing values -1.
TEST(ValueLabels, RealsWholesAndTexts) {
    PrPart p{};
    p.rowValues.resize(3);
    p.rowValues[0].real = 2.5;
    p.rowValues[1].real = M;
    p.rowValues[2].real = -1234567.125;
    std::wstring out;
    p.e.nKind = 13;
    EXPECT_EQ(PR_ValueLabel(&p, 2, 2, 0, &out), 1);
    EXPECT_EQ(out, L"                2.50");
    EXPECT_EQ(PR_ValueLabel(&p, 3, 2, 0, &out), -1);
    EXPECT_EQ(PR_ValueLabel(&p, 4, 0, 0, &out), 1);
    EXPECT_EQ(out, L"            -1234567");
    EXPECT_EQ(PR_ValueLabel(&p, 5, 2, 0, &out), 0); // no such value
    p.e.nKind = 14;
    struct {
        int64_t whole;
        int width;
        const wchar_t* label;
    } wholes[] = {{9999999999LL, 0, L"9999999999"}, {10000000000LL, 0, L"    10000000000"},
                  {-999999999LL, 0, L"-999999999"}, {-1000000000LL, 0, L"    -1000000000"},
                  {42, 15, L"             42"},     {123456789012LL, 10, L"123456789012"}};
    for (auto& c : wholes) {
        p.rowValues[0].whole = c.whole;
        EXPECT_EQ(PR_ValueLabel(&p, 2, 2, c.width, &out), 1);
        EXPECT_EQ(out, c.label) << c.whole;
    }
    p.rowValues[0].whole = MISSING_INT64;
    EXPECT_EQ(PR_ValueLabel(&p, 2, 2, 0, &out), -1);
    p.e.nKind = 17;
    p.rowValues[0].text = L"Lee" + std::wstring(17, L' ');
    EXPECT_EQ(PR_ValueLabel(&p, 2, 2, 0, &out), 1);
    EXPECT_EQ(out, L"Lee");
    p.e.nKind = 1; // a table of codes has no value labels
    EXPECT_EQ(PR_ValueLabel(&p, 2, 2, 0, &out), 0);
}

TEST(Grid, ConAndJuxFormGrids) {
    // T1, T2 JUX, T3 JUX, T4 CON, T5 JUX, T6 JUX: three across, two down.
    PrGrid g;
    int flags[6][2] = {{0, 0}, {0, 1}, {0, 1}, {1, 0}, {0, 1}, {0, 1}};
    for (auto& f : flags)
        ASSERT_EQ(PR_GridAdd(&g, f[0], f[1]), 0);
    ASSERT_EQ(PR_GridClose(&g), 0);
    EXPECT_EQ(g.across, 3);
    EXPECT_EQ(g.down, 2);
    PrGrid both;
    PR_GridAdd(&both, 0, 0);
    EXPECT_EQ(PR_GridAdd(&both, 1, 1), 805);
    PrGrid ends;
    PR_GridAdd(&ends, 0, 0);
    EXPECT_EQ(PR_GridAdd(&ends, 0, 0), 1) << "a table with neither starts the next group";
    // A JUX that would start a new grid row is refused.
    PrGrid row;
    PR_GridAdd(&row, 0, 0);
    PR_GridAdd(&row, 0, 1);
    PR_GridAdd(&row, 1, 0);
    EXPECT_EQ(PR_GridAdd(&row, 0, 1), 0);
    EXPECT_EQ(PR_GridAdd(&row, 0, 1), 805);
    PrGrid column;
    PR_GridAdd(&column, 0, 0);
    PR_GridAdd(&column, 1, 0);
    PR_GridAdd(&column, 1, 0);
    ASSERT_EQ(PR_GridClose(&column), 0);
    EXPECT_EQ(column.across, 1);
    EXPECT_EQ(column.down, 3);
}

TEST(CumulativeReach, ThreeShapesOfTriple) {
    struct {
        double x, y, z;
        int cum;
        double rx, ry, rz;
    } cases[] = {
        {50, 20, 10, 3, 20, 30, 36.25}, // between: the curve
        {10, 0, 5, 3, 5, 5, 5},         // h at most g
        {100, 40, 0, 3, 20, 40, 60},    // h at least 2g: m times g
        {100, 40, 0, 9, 100, 40, 0},    // more than five insertions: nothing
    };
    for (auto& c : cases) {
        double row[5] = {0, 0, c.x, c.y, c.z};
        PR_CumulativeReach(row, 4, c.cum);
        EXPECT_DOUBLE_EQ(row[2], c.rx);
        EXPECT_DOUBLE_EQ(row[3], c.ry);
        EXPECT_DOUBLE_EQ(row[4], c.rz);
    }
}

TEST(LevelFootnote, LevelsNotSetAreCutAndMarkersPutIn) {
    std::wstring text = L"SLA% lower case or M, SLB% UPPER CASE or MM, SLC% add +, SLD% add ++";
    int levels[4] = {95, 99, 101, 101};
    EXPECT_EQ(PR_EditLevelFootnote(text, levels, L'+', L'+'), L"95% lower case or +, 99% UPPER CASE or ++");
    EXPECT_EQ(PR_EditLevelFootnote(text, levels, L'+', L'*'), L"95% lower case or +, 99% UPPER CASE or *");
    int all[4] = {90, 95, 99, 100};
    EXPECT_EQ(PR_EditLevelFootnote(text, all, L'+', L'+'),
              L"90% lower case or +, 95% UPPER CASE or ++, 99% add +, 99.9% add ++");
}

TEST(ShowLimits, MinimumShowAndMcb) {
    struct {
        int minShow, mcb;
        wchar_t cms;
        double ubase, wbase, row, cell;
        int kind;
        const wchar_t* text;
    } cases[] = {
        {50, 0, L'D', 40, 90, 100, 60, 0, L"<<"},
        {50, 0, L'~', 40, 90, 100, 60, 0, L"~ "},
        {50, 0, L'D', 60, 90, 100, 60, 0, L""},
        {50, 0, L'D', 60, 90, 100, 20, 4, L"<<"}, // the cell's own figure
        {50, 0, L'D', 60, 90, 100, 20, 8, L""},   // not for statistics
        {50, 0, L'D', 0, 0, 100, 60, 0, L""},     // no base at all is never below
        {50, 0, L'D', 0, 30, 100, 60, 0, L"<<"},  // the weighted base stands in
        {0, 30, L'D', 30, 90, 100, 60, 0, L"**"},
        {0, 30, L'D', 31, 90, 100, 60, 0, L""},
    };
    for (auto& c : cases)
        EXPECT_EQ(PR_ShowLimitText(c.minShow, c.mcb, c.cms, {c.ubase, c.wbase, c.row, c.cell}, c.kind),
                  c.text)
            << c.minShow << " " << c.ubase << " " << c.cell;
}
} // namespace

namespace {

ColumnLabel Column(int col, const char* marker, const char* against, int rank = 0, double sort = PR_NO_SORT) {
    ColumnLabel c{};
    c.col = col;
    c.kind = 1;
    c.rank = rank;
    c.sort = sort;
    snprintf(c.marker, sizeof c.marker, "%s", marker);
    snprintf(c.against, sizeof c.against, "%s", against);
    return c;
}

TEST(ColumnMarkers, LettersFromTheLastBracketsAndTheListBetweenPlusSigns) {
    struct Case {
        const wchar_t* text;
        int m;
        const char *marker, *against;
        int upper;
    } cases[] = {
        {L"Men (a)", 1, "a", "", 0},       {L"Men (ab)", 1, "", "", 0}, // more letters than MARKERSEP allows
        {L"Men (ab)", 2, "ab", "", 0},     {L"Men (A) +bc+", 1, "A", "bc", 1},
        {L"Men (A) +b c+", 1, "A", "", 1}, // a list holds no blank
        {L"Aged (1)", 1, "", "", 0},       {L"Men (x) or (b)", 1, "b", "", 0},
        {L"Men (a.)", 4, "", "", 0},       {L"Men (a)", 0, "", "", 0},
    };
    for (const Case& c : cases) {
        ColumnLabel cl{};
        PR_ColumnMarker(c.text, c.m, &cl);
        EXPECT_STREQ(cl.marker, c.marker) << c.text << " m=" << c.m;
        EXPECT_STREQ(cl.against, c.against) << c.text;
        EXPECT_EQ(cl.upper, c.upper) << c.text;
    }
}

TEST(ColumnMarkers, MarkersArePassedOnToTheColumnsTestedAgainst) {
    std::vector<ColumnLabel> cols = {Column(2, "", ""),   Column(3, "a", "b"), Column(4, "b", "x"),
                                     Column(5, "c", "?"), Column(6, "d", ""),  Column(7, "e", "?"),
                                     Column(8, "f", "e"), Column(9, "g", "")};
    PR_PassMarkers(cols, 0, (int)cols.size());
    EXPECT_STREQ(cols[2].against, "ax"); // in front of its own list
    EXPECT_STREQ(cols[4].against, "c");  // '?' reaches every later column ...
    EXPECT_STREQ(cols[5].against, "?");  // ... up to one whose list holds '?'
    EXPECT_STREQ(cols[6].against, "e");  // already holds the marker
    EXPECT_STREQ(cols[7].against, "e");
}

TEST(Ranking, ColumnsRankAfterTheTotals) {
    std::vector<ColumnLabel> cols = {Column(2, "", ""), Column(3, "", "", 1, 10), Column(4, "", "", 0, 40),
                                     Column(5, "", "", 0, PR_NO_SORT), Column(6, "", "", 2, 20)};
    auto order = [](const std::vector<ColumnLabel>& c) {
        std::vector<int> out;
        for (const ColumnLabel& x : c)
            out.push_back(x.col);
        return out;
    };
    std::vector<ColumnLabel> down = cols, up = cols;
    PR_RankColumns(down, 0, 5, 0);
    PR_RankColumns(up, 0, 5, 1);
    EXPECT_EQ(order(down), (std::vector<int>{2, 4, 6, 3, 5}));
    EXPECT_EQ(order(up), (std::vector<int>{2, 3, 6, 4, 5}));
}

} // namespace
