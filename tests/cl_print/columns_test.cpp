// Column headings of printed tables: heading levels over the columns, hidden headings, column pages
// that keep or repeat their headings, column ranking and the settings a column carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cl/print/pr_print.h"
#include "print_phase_fixture.h"

namespace {

// Sex over Men and Women, Age over Young and Old; Total 100.
TableSpec Banner() {
    TableSpec t;
    t.name = "T1";
    t.rows = {"One", "Two"};
    t.colItems = {{"Sex", {}, 3}, {"Men", {}}, {"Women", {}}, {"Age", {}, 3}, {"Young", {}}, {"Old", {}}};
    t.vt = "Question 1";
    t.cells = {100, 48, 52, 60, 40, //
               30,  10, 20, 25, 5,  //
               70,  38, 32, 35, 35};
    t.formats = {{FMT_SPL, 60}, {FMT_RTV, 0}};
    return t;
}

const std::string kColumns = At({{26, "Total"}, {34, "Men"}, {38, "Women"}, {44, "Young"}, {52, "Old"}});

TEST_F(PrintPhase, HeadingLevelsStandOverTheirColumns) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = Banner();
    t.colItems.insert(t.colItems.begin(), Item{"Demographics", {}, 4});
    t.formats.push_back({FMT_UCH, 1});
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    // Each heading is centred over its columns, CHG in from the gap before them, and underlined (UCH).
    std::vector<std::string> expected = {
        At({{38, "Demographics"}}),
        At({{38, "------------"}}),
        At({{37, "Sex"}, {49, "Age"}}),
        At({{37, "---"}, {49, "---"}}),
        kColumns,
        "",
        At({{1, "Total"}, {28, "100"}, {35, "48"}, {41, "52"}, {47, "60"}, {53, "40"}})};
    EXPECT_EQ(LinesFrom(Tables(), At({{38, "Demographics"}}), 7), expected) << Tables();
}

TEST_F(PrintPhase, HeadingUnderlinedThroughItsCharacters) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = Banner();
    t.colItems[0].controls = {Ctl('U')}; // Sex underlined by its item, Age not
    t.formats.push_back({FMT_CTU, '_'});
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::vector<std::string> expected = {At({{37, "Sex"}, {49, "Age"}}) + "\r" + At({{37, "___"}}), kColumns};
    EXPECT_EQ(LinesFrom(Tables(), At({{37, "Sex"}}), 2), expected) << Tables();
}

TEST_F(PrintPhase, HeadingIndentJustificationAndSplitWarning) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = Banner();
    t.colItems[0] = Item{"Sex<JL>", {Ctl('I'), 1}, 3}; // left in its span, one place further in
    t.colItems[3] = Item{"Age groups", {}, 3};         // two lines in a span of nine
    t.formats.push_back({FMT_WST, 1});
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::vector<std::string> expected = {At({{49, "Age"}}), At({{35, "Sex"}, {47, "groups"}}), kColumns};
    EXPECT_EQ(LinesFrom(Tables(), At({{49, "Age"}}), 3), expected) << Tables();
    EXPECT_NE(Log().find("429"), std::string::npos) << Log();
    EXPECT_NE(Log().find("H="), std::string::npos) << Log();
}

TEST_F(PrintPhase, HeadingOverHiddenColumnsIsHidden) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> formats;
        std::vector<double> cells;
    };
    const Case cases[] = {
        {"BCS, Young and Old empty", {{FMT_BCS, 1}}, {100, 48, 52, 0, 0, 30, 10, 20, 0, 0, 70, 38, 32, 0, 0}},
        {"MCS 35, Young 30 and Old 20 answers",
         {{FMT_MCS, 35}},
         {100, 48, 52, 30, 20, 30, 10, 20, 10, 5, 70, 38, 32, 20, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrintRunFiles files(run.get(), dir.Dir());
        TableSpec t = Banner();
        t.cells = c.cells;
        for (auto f : c.formats)
            t.formats.push_back(f);
        files.Write({t});
        ASSERT_EQ(Print(), 0) << Log();
        std::vector<std::string> expected = {At({{37, "Sex"}}),
                                             At({{26, "Total"}, {34, "Men"}, {38, "Women"}})};
        EXPECT_EQ(LinesFrom(Tables(), At({{37, "Sex"}}), 2), expected) << Tables();
        EXPECT_EQ(Tables().find("Age"), std::string::npos);
        Again();
    }
}

TEST_F(PrintPhase, ColumnPagesKeepGroupsOrRepeatTheirHeadings) {
    // SPL 50 holds the total and three columns: Old does not fit.
    struct Case {
        int phg;
        std::vector<std::string> first, second; // heading lines of the two column pages
        bool outer = false;                     // "People" over Sex and Age
    };
    const Case cases[] = {
        // The Age group moves whole to the second column page.
        {1,
         {At({{37, "Sex"}}), At({{26, "Total"}, {34, "Men"}, {38, "Women"}})},
         {At({{37, "Age"}}), At({{26, "Total"}, {32, "Young"}, {40, "Old"}})}},
        // Without PHG the page takes Young, and the second repeats Age over Old.
        {0,
         {At({{37, "Sex"}, {46, "Age"}}), At({{26, "Total"}, {34, "Men"}, {38, "Women"}, {44, "Young"}})},
         {At({{34, "Age"}}), At({{26, "Total"}, {34, "Old"}})}},
        // An outer heading over both groups keeps the columns that stay and stands again over the
        // group that moved.
        {1,
         {At({{35, "People"}}), At({{37, "Sex"}}), At({{26, "Total"}, {34, "Men"}, {38, "Women"}})},
         {At({{35, "People"}}), At({{37, "Age"}}), At({{26, "Total"}, {32, "Young"}, {40, "Old"}})},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phg);
        PrintRunFiles files(run.get(), dir.Dir());
        TableSpec t = Banner();
        if (c.outer) t.colItems.insert(t.colItems.begin(), Item{"People", {}, 4});
        t.formats = {{FMT_SPL, 50}, {FMT_RTV, 0}, {FMT_PHG, c.phg}};
        files.Write({t});
        ASSERT_EQ(Print(), 0) << Log();
        std::string b = Tables();
        size_t second = b.find('\f', 1);
        ASSERT_NE(second, std::string::npos) << b;
        EXPECT_EQ(LinesFrom(b.substr(0, second), c.first[0], (int)c.first.size()), c.first) << b;
        EXPECT_EQ(LinesFrom(b.substr(second), c.second[0], (int)c.second.size()), c.second) << b;
        Again();
    }
}

} // namespace

namespace {

TEST_F(PrintPhase, RankedColumnsFollowTheirTotals) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.cols.clear();
    t.colItems = {{"Yes", {Ctl('G'), 1}}, {"No", {Ctl('G'), 0}}, {"Maybe", {Ctl('G'), 2}}};
    t.formats = {{FMT_SPL, 60}, {FMT_RTV, 0}, {FMT_RNA, 1}};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::vector<std::string> expected = {"                         Total Maybe    No   Yes", "",
                                         "Total                      100    20    30    50", "",
                                         "One                         10     2     3     5"};
    EXPECT_EQ(LinesFrom(Tables(), "                         Total", 5), expected) << Tables();
}

} // namespace
