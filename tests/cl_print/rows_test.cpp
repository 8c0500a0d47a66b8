// Figure lines of printed rows: settings a column carries, horizontal percentages against base columns,
// indices, counts beside percentages, figure names, bottom-aligned and underlined labels, scores beside
// the labels, check limits and the rows of DIS.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cl/print/pr_print.h"
#include "print_phase_fixture.h"

namespace {

// Builds the three words that give one item a setting of its own: the "T=" tag, the format number,
// then the value. Number and value are cast to int16_t, so both must fit in 16 bits.
std::vector<int16_t> Pair(int format, int value) {
    return {TagWord('T', '='), (int16_t)format, (int16_t)value};
}
// Chains control words, so that one item can carry several settings. The left side is taken by
// value and serves as the result, so neither operand of the caller changes, and the words keep
// their left-to-right order.
std::vector<int16_t> operator+(std::vector<int16_t> a, const std::vector<int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Puts the raw eight bytes of the double into the four words after the control word. memcpy avoids
// reading the double through an int16_t pointer; the bytes stay in the machine's own order, and
// the four zero words must match the size of a double.
std::vector<int16_t> Score(double v) {
    std::vector<int16_t> w = {Ctl('V'), 0, 0, 0, 0};
    memcpy(&w[1], &v, sizeof v);
    return w;
}

// Each column differs from its neighbours in one respect, so a setting that leaked into another
// column would shift or remove a figure in the expected lines. Places in At() count from 1.
TEST_F(PrintPhase, ColumnsCarryTheirOwnSettings) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.cols.clear();
    // Yes: no column percentages, a right margin of 1. No: its count in the percentage line, "%" after
    // its counts. Maybe: no counts; its own row percentages add no line to a table without them.
    t.colItems = {{"Yes", Pair(FMT_RTV, 0) + Pair(FMT_MRC, 1)},
                  {"No", std::vector<int16_t>{Ctl('Y')} + Pair(FMT_PCT, 1)},
                  {"Maybe", std::vector<int16_t>{Ctl('X')} + Pair(FMT_RTH, 1)}};
    t.formats = {{FMT_SPL, 60}};
    files.Write({t});
    // A nonzero result ends the test here and shows the log, before any printed lines are
    // compared.
    ASSERT_EQ(Print(), 0) << Log();
    // Yes stands one place further left than in the other tests (5 at 35, not 36) because of its
    // margin, and has no percentage. No has "3%" for its count and repeats the 3 before its 10%.
    // Maybe is blank beside the counts but still has its column percentage at 47.
    std::vector<std::string> expected = {At({{1, "Total"}, {28, "100"}, {34, "50"}, {41, "30%"}}),
                                         "",
                                         At({{1, "One"}, {29, "10"}, {35, "5"}, {42, "3%"}}),
                                         At({{29, "10%"}, {42, "3"}, {47, "10%"}}),
                                         "",
                                         At({{1, "Two"}, {29, "20"}, {34, "10"}, {42, "6%"}})};
    EXPECT_EQ(LinesFrom(Tables(), "Total    ", 6), expected) << Tables();
}

TEST_F(PrintPhase, RowPercentagesAgainstBaseColumns) {
    // Both cases share the count line; only the percentage line below it differs.
    struct Case {
        int crh;
        std::string line;
    } cases[] = {
        {0, At({{28, "100%"}, {35, "40%"}, {41, "60%"}, {53, "25%"}})},
        {1, At({{28, "100%"}, {35, "40%"}, {40, "100%"}, {53, "25%"}})}, // cumulated across
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crh);
        PrintRunFiles files(run.get(), dir.Dir());
        TableSpec t;
        t.name = "T1";
        t.rows = {"One"};
        // "All" is a base column: "Part" takes its percentage of All, All none (no RBL).
        t.colItems = {{"Yes", {}}, {"No", {}}, {"All", {Ctl('B')}}, {"Part", {}}};
        // The total row comes first, then One, each starting with its total column. Yes is 4/10 =
        // 40%, No 6/10 = 60% and Part 2/8 = 25%. With CRH 1, No becomes 40 + 60 = 100%, while Part
        // stays at 25% because the base column before it starts a new sum.
        t.cells = {10, 4, 6, 8, 2, 10, 4, 6, 8, 2};
        t.formats = {{FMT_SPL, 60}, {FMT_RTV, 0}, {FMT_RTH, 1}, {FMT_CRH, c.crh}};
        files.Write({t});
        ASSERT_EQ(Print(), 0) << Log();
        std::vector<std::string> expected = {
            At({{1, "One"}, {29, "10"}, {36, "4"}, {42, "6"}, {48, "8"}, {54, "2"}}), c.line};
        EXPECT_EQ(LinesFrom(Tables(), "One ", 2), expected) << Tables();
        // A test that prints more than once calls Again() before the next Print().
        Again();
    }
}

TEST_F(PrintPhase, IndicesAndCountsBesidePercentages) {
    {
        SCOPED_TRACE("RTI");
        PrintRunFiles files(run.get(), dir.Dir());
        TableSpec t = T1();
        t.formats = {{FMT_SPL, 60}, {FMT_RTV, 0}, {FMT_RTI, 1}};
        files.Write({t});
        ASSERT_EQ(Print(), 0) << Log();
        // Four: 25% of all; Yes 24% (96), No 26.7% (107), Maybe 25% (100). No index on the total row.
        std::vector<std::string> expected = {"Four                        25    12     8     5",
                                             At({{28, "100"}, {35, "96"}, {40, "107"}, {46, "100"}})};
        EXPECT_EQ(LinesFrom(Tables(), "Four", 2), expected) << Tables();
        EXPECT_EQ(LinesFrom(Tables(), "Total    ", 2)[1], "");
    }
    Again();
    {
        SCOPED_TRACE("HAL");
        PrintRunFiles files(run.get(), dir.Dir());
        TableSpec t = T1();
        // With CLW 9 the columns stand ten places apart. In the first one the percentage's digits
        // take places 32 to 34 and its sign 35, while the count ends at 30, leaving one blank. The
        // last percentage ends at 65, hence an SPL above the 60 used elsewhere.
        t.formats = {{FMT_SPL, 70}, {FMT_CLW, 9}, {FMT_HAL, 1}};
        files.Write({t});
        ASSERT_EQ(Print(), 0) << Log();
        // The count stands HLS before the percentage's three places; the total row keeps its counts.
        std::vector<std::string> expected = {
            At({{1, "Total"}, {32, "100"}, {43, "50"}, {53, "30"}, {63, "20"}}), "",
            At({{1, "One"},
                {29, "10"},
                {33, "10%"},
                {40, "5"},
                {43, "10%"},
                {50, "3"},
                {53, "10%"},
                {60, "2"},
                {63, "10%"}}),
            ""};
        EXPECT_EQ(LinesFrom(Tables(), "Total    ", 4), expected) << Tables();
    }
}

// Without RBA the last line of a label stands beside the first line of figures, so "One" gets a
// line to itself and "more" joins the counts. With RBA it stands beside the last line of figures,
// the percentages. The PTP names are right-aligned: both end at place 24.
TEST_F(PrintPhase, FigureNamesBottomAlignedAndUnderlinedLabels) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> formats;
        std::vector<std::string> lines; // from the line beginning "One"
    } cases[] = {
        {"PTP",
         {{FMT_PTP, 1}},
         {"One", At({{9, "Absolute figures"}, {29, "10"}, {36, "5"}, {42, "3"}, {48, "2"}}),
          At({{7, "Column percentages"}, {29, "10%"}, {35, "10%"}, {41, "10%"}, {47, "10%"}}), ""}},
        {"RBA",
         {{FMT_RBA, 1}},
         {At({{1, "One"}, {29, "10"}, {36, "5"}, {42, "3"}, {48, "2"}}),
          At({{1, "more"}, {29, "10%"}, {35, "10%"}, {41, "10%"}, {47, "10%"}}), ""}},
        {"neither",
         {},
         {"One", At({{1, "more"}, {29, "10"}, {36, "5"}, {42, "3"}, {48, "2"}}),
          At({{29, "10%"}, {35, "10%"}, {41, "10%"}, {47, "10%"}}), ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrintRunFiles files(run.get(), dir.Dir());
        TableSpec t = T1();
        t.rows.clear();
        // "*" breaks the label into two lines, which the alignment cases need; the PTP case keeps
        // a single line. The empty() test must come first, as formats[0] does not exist in the
        // "neither" case. "Group", with its 3, is a heading that uses up no row of cells, so One
        // still gets 10.
        t.rowItems = {
            {"Group", {}, 3}, {c.formats.empty() || c.formats[0].first == FMT_RBA ? "One*more" : "One", {}},
            {"Two", {}},      {"Three", {}},
            {"Four", {}},     {"Five", {}}};
        t.formats = {{FMT_SPL, 60}, {FMT_URH, 1}};
        for (auto f : c.formats)
            t.formats.push_back(f);
        files.Write({t});
        ASSERT_EQ(Print(), 0) << Log();
        EXPECT_EQ(LinesFrom(Tables(), "One", (int)c.lines.size()), c.lines) << Tables();
        // URH underlines the row heading.
        EXPECT_EQ(LinesFrom(Tables(), "Group", 3), (std::vector<std::string>{"Group", "-----", ""}))
            << Tables();
        Again();
    }
}

// With CTU set, the underline is no line of its own: a carriage return and the underscores follow
// on the same line, to be printed over the label. For Two they come after the figures but cover
// only the three letters of the label. One, which has no Ctl('U'), stays plain.
TEST_F(PrintPhase, RowLabelsUnderlinedThroughTheirCharacters) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.rows.clear();
    t.rowItems = {{"Group", {}, 3}, {"One", {}},  {"Two", {Ctl('U')}},
                  {"Three", {}},    {"Four", {}}, {"Five", {}}};
    t.formats = {{FMT_SPL, 60}, {FMT_URH, 1}, {FMT_CTU, '_'}};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::string b = Tables();
    EXPECT_EQ(LinesFrom(b, "Group", 1)[0], "Group\r_____") << b;
    EXPECT_EQ(LinesFrom(b, "Two", 1)[0], "Two                         20    10     6     4\r___") << b;
    EXPECT_EQ(LinesFrom(b, "One", 1)[0], "One                         10     5     3     2") << b;
}

// The scores are right-aligned in their field: "(1.0)" and "(-12.0)" both end at place 23, and the
// counts keep their usual places.
TEST_F(PrintPhase, ScoresBesideTheRowLabels) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.rows.clear();
    t.rowItems = {{"One", Score(1)}, {"Two", Score(2.5)}, {"Three", Score(-12)}, {"Four", {}}, {"Five", {}}};
    // PSD 1: 7 places, and two more for -12 (120 > 9.4 twice).
    t.formats = {{FMT_SPL, 60}, {FMT_RTV, 0}, {FMT_PSV, 1}, {FMT_PSD, 1}};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::string b = Tables();
    EXPECT_EQ(LinesFrom(b, "One", 1)[0],
              At({{1, "One"}, {19, "(1.0)"}, {29, "10"}, {36, "5"}, {42, "3"}, {48, "2"}}))
        << b;
    EXPECT_EQ(LinesFrom(b, "Three", 1)[0],
              At({{1, "Three"}, {17, "(-12.0)"}, {29, "30"}, {35, "15"}, {42, "9"}, {48, "6"}}))
        << b;
    EXPECT_EQ(LinesFrom(b, "Four", 1)[0], "Four                        25    12     8     5")
        << "no score, no field";
}

// The limits are compared with the unweighted figures, not with the printed ones. Yes has 5, at
// most 10, and gets "<<"; No has 20, at most 30, and gets "<". Maybe prints 20 but has 40
// unweighted answers, so it gets no mark.
TEST_F(PrintPhase, CheckLimitsMarkCellsOfFewAnswers) {
    struct Case {
        int sms;
        std::vector<std::string> lines;
    } cases[] = {
        // At most LMB answers: the CLM character twice, right after the cell; at most LMA: once.
        {0,
         {At({{1, "One"},
              {28, "100"},
              {35, "50"},
              {37, "<<"},
              {41, "30"},
              {43, "<"},
              {47, "20"}})}}, // the last line of the file
        // SMS 99: on a line of their own under the cells.
        {99,
         {At({{1, "One"}, {28, "100"}, {35, "50"}, {41, "30"}, {47, "20"}}), At({{35, "<<"}, {42, "<"}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sms);
        PrintRunFiles files(run.get(), dir.Dir());
        TableSpec t;
        t.name = "T1";
        t.rows = {"One"};
        t.cols = {"Yes", "No", "Maybe"};
        t.cellKind = 4;
        t.cells = {200, 100, 60, 40, 100, 50, 30, 20};
        // Laid out like cells: four figures for the total row, then four for One.
        t.sets2 = {130, 65, 40, 45, 65, 5, 20, 40}; // unweighted: Yes 5, No 20, Maybe 40
        t.formats = {{FMT_SPL, 60}, {FMT_RTV, 0},  {FMT_UNR, 0},    {FMT_UNC, 0},
                     {FMT_LMA, 30}, {FMT_LMB, 10}, {FMT_SMS, c.sms}};
        files.Write({t});
        ASSERT_EQ(Print(), 0) << Log();
        // Two lines are asked for in both cases. With SMS 0 only one is expected, which also
        // checks that no separate line of marks follows.
        EXPECT_EQ(LinesFrom(Tables(), "One", 2), c.lines) << Tables();
        Again();
    }
}

// The counts 5, 3 and 2 disappear from the first line, yet the percentages made from them (5/50,
// 3/30, 2/20) still print in their columns.
TEST_F(PrintPhase, CountsInTheTotalColumnOnly) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.formats = {{FMT_SPL, 60}, {FMT_PRC, 0}, {FMT_FTC, 1}};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::vector<std::string> expected = {At({{1, "One"}, {29, "10"}}),
                                         "                            10%   10%   10%   10%"};
    EXPECT_EQ(LinesFrom(Tables(), "One", 2), expected) << Tables();
}

TEST_F(PrintPhase, DistributionSwitchAndItsMarkedItems) {
    // The strings are looked for anywhere in the output, so an absent label must not occur in any
    // other text of the table either.
    struct Case {
        int dis;
        std::vector<const char*> shown, absent;
    } cases[] = {
        // Items marked "<E" are no code texts: they take no row number, so Three and Five are rows 3 and 4.
        {1,
         {"Group", "One", "Three                       20", "Five                        30"},
         {"Two", "Note", "Four"}},
        {0, {"One", "Two", "Note", "Four"}, {"Group", "Three", "Five", "Two                         20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dis);
        PrintRunFiles files(run.get(), dir.Dir());
        TableSpec t = T1();
        t.rows.clear();
        // Figures go to the unmarked items in turn: One takes 10, Three 20 and Five 30, though T1
        // itself has 20 for Two. That is why the expected strings join label and count. With DIS
        // 0, Two appears but without the 20.
        t.rowItems = {{"Group", {}, 3},        {"One", {}},          {"Two", {Ctl('E')}}, {"Three", {}},
                      {"Note", {Ctl('E')}, 3}, {"Four", {Ctl('E')}}, {"Five", {}}};
        t.formats = {{FMT_SPL, 60}, {FMT_RTV, 0}, {FMT_DIS, c.dis}};
        files.Write({t});
        ASSERT_EQ(Print(), 0) << Log();
        std::string b = Tables();
        for (const char* s : c.shown)
            EXPECT_NE(b.find(s), std::string::npos) << s << "\n" << b;
        for (const char* s : c.absent)
            EXPECT_EQ(b.find(s), std::string::npos) << s << "\n" << b;
        Again();
    }
}

} // namespace
