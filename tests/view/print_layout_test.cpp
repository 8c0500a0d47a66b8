#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/print_layout.h"

namespace {

// Blocks as "start:text" with a trailing "_" for underlined ones.
std::vector<std::wstring> Blocks(const std::wstring& line) {
    static PrintLineBlocks b;
    PrintSplitLine(&b, line.c_str(), (int)line.size());
    std::vector<std::wstring> out;
    for (int j = 0; j < b.count; ++j)
        out.push_back(std::to_wstring(b.start[j]) + L":" + std::wstring(b.text + b.start[j], b.length[j]) +
                      (b.underlined[j] ? L"_" : L""));
    return out;
}

} // namespace

TEST(PrintSplitLineTest, BlocksOfALine) {
    struct Case {
        std::wstring line;
        std::vector<std::wstring> want;
    } cases[] = {
        {L"Total   |  12%", {L"0:Total", L"8:|", L"11:12", L"13:%"}},
        {L"Name\r____", {L"0:Name_"}},
        {L"Name  Age\r____", {L"0:Name_", L"6:Age"}},
        {L"a b  c", {L"0:a b", L"5:c"}},
        {L"   x", {L"3:x"}},
        {L"", {}},
        {L"-----  ---", {L"0:-----", L"7:---"}},
        // Underscores in the text over underscores below become blanks of an underlined block.
        {L"ab__\r  __", {L"0:ab", L"2:  _"}},
        // Underlining under blanks starts a block there.
        {L"  x\r___", {L"0:  x_"}},
        // An underlined block followed by plain text starts a plain block.
        {L"Abc\r_", {L"0:A_", L"1:bc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Blocks(c.line), c.want) << std::string(c.line.begin(), c.line.end());
}

TEST(PrintSplitLineTest, EightyBlocksAtMostTheLastTakesTheRest) {
    std::wstring line;
    for (int i = 0; i < 100; ++i)
        line += L"|x";
    static PrintLineBlocks b;
    PrintSplitLine(&b, line.c_str(), (int)line.size());
    ASSERT_EQ(b.count, PRINT_BLOCKS);
    EXPECT_EQ(b.start[79], 158);
    EXPECT_EQ(b.length[79], 200 - 158);
    // Lines are taken at most 2,000 characters long.
    std::wstring longLine(2500, L'y');
    PrintSplitLine(&b, longLine.c_str(), (int)longLine.size());
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.length[0], 2000);
}

TEST(PrintTextTest, LineStartsAndStyleLine) {
    std::wstring t = L"ab\r\n\r\nc";
    EXPECT_EQ(TextLineStarts(t.c_str(), (int)t.size()), (std::vector<int32_t>{0, 4, 6, 7}));
    t = L"ab\r\n";
    EXPECT_EQ(TextLineStarts(t.c_str(), (int)t.size()), (std::vector<int32_t>{0, 4}));
    std::wstring prs200 = L"PRS=style.prs\r\n" + std::wstring(185, L'x');
    std::wstring prs300 = L"PRS=style.prs\r\n" + std::wstring(285, L'x');
    EXPECT_EQ(PrintTextStart(prs200.c_str(), (int)prs200.size()), 0);
    EXPECT_EQ(PrintTextStart(prs300.c_str(), (int)prs300.size()), 15);
    std::wstring other = L"PRT=" + std::wstring(300, L'x');
    EXPECT_EQ(PrintTextStart(other.c_str(), (int)other.size()), 0);
}

namespace {

PrintGeometry SmallPage() {
    PrintGeometry g;
    g.deviceHeight = 400;
    g.top = g.bottom = 31;
    g.lineHeight = 50;
    PrintStyle s;
    PrintStyleDefaults(&s);
    PrintPageLines(s, &g); // 31 + 50 * 6 = 331 <= 338: six lines
    return g;
}

// Runs a composer over lines (true = form feed) and writes one letter per line: P printed on the open
// sheet, N printed on a new sheet, S skipped, D dropped, O overflow asked, X stop.
std::string Compose(PageComposer& c, const std::vector<bool>& lines, char answer, std::vector<int>* pages) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        PageComposer::Step s = c.Next(i == 0 || lines[i]);
        if (s.action == PageComposer::OVERFLOW) {
            out += 'O';
            s = c.Overflow(answer);
        }
        switch (s.action) {
        case PageComposer::SKIP:
            out += 'S';
            break;
        case PageComposer::STOP:
            out += 'X';
            return out;
        case PageComposer::DROP:
            out += 'D';
            break;
        default:
            out += s.newSheet ? 'N' : 'P';
            if (s.newSheet && pages) pages->push_back(s.page);
        }
    }
    return out;
}

} // namespace

TEST(PageComposerTest, PagesSheetsAndRanges) {
    PrintGeometry g = SmallPage();
    ASSERT_EQ(g.linesPerPage, 6);
    std::vector<bool> feeds(10, false);
    feeds[3] = feeds[6] = true;
    struct Case {
        const char* name;
        std::vector<bool> lines;
        int first, last;
        char answer;
        std::string want;
        std::vector<int> pages;
    } cases[] = {
        {"form feeds start pages", feeds, 1, 9999, 'Y', "NPPNPPNPPP", {1, 2, 3}},
        {"pages 2 to 2", feeds, 2, 2, 'Y', "SSSNPPX", {2}},
        // 6 lines fit; the 7th reaches 381 > 369: asked once, Yes makes sheets of the same page.
        {"overflow Yes", std::vector<bool>(14, false), 1, 9999, 'Y', "NPPPPPONPPPPPNP", {1, 1, 1}},
        {"overflow No", std::vector<bool>(10, false), 1, 9999, 'N', "NPPPPPODDDD", {1}},
    };
    for (Case& c : cases) {
        PageComposer pc(g, c.first, c.last);
        std::vector<int> pages;
        std::string got = Compose(pc, c.lines, c.answer, &pages);
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(pages, c.pages) << c.name;
    }
}

TEST(PrintPlacement, AlignmentFontAndDashes) {
    // Left, centred, right; kept inside the right limit and after the current x.
    EXPECT_EQ(PrintBlockX(-1, 100, 200, 40, 1000, 0), 100);
    EXPECT_EQ(PrintBlockX(0, 100, 200, 40, 1000, 0), 130);
    EXPECT_EQ(PrintBlockX(1, 100, 200, 40, 1000, 0), 160);
    EXPECT_EQ(PrintBlockX(-1, 100, 200, 40, 120, 0), 80);
    EXPECT_EQ(PrintBlockX(-1, 100, 200, 40, 1000, 150), 150);

    PrintStyle s;
    PrintStyleDefaults(&s);
    bool usable[PRS_EXTRA_FONTS];
    for (bool& u : usable)
        u = true;
    s.area.extraFontLength[2] = 60;
    s.extra[2] = PrsExtraFont{140, 1, 2, 1, 1, 1, 60, 1000};
    int align = 9;
    struct Case {
        int line, block, column, font, align;
    } cases[] = {{1, 1, 0, 2, 1}, {2, 1, 5, 2, 1}, {3, 1, 0, -1, -1}, {1, 2, 10, -1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(PrintBlockFont(s, usable, c.line, c.block, c.column, &align), c.font) << c.line << c.block;
        EXPECT_EQ(align, c.align) << c.line << c.block;
    }
    usable[2] = false;
    EXPECT_EQ(PrintBlockFont(s, usable, 1, 1, 0, &align), -1);

    EXPECT_TRUE(PrintIsDashBlock(L"---", 3));
    EXPECT_FALSE(PrintIsDashBlock(L"--", 2));
    EXPECT_FALSE(PrintIsDashBlock(L"-=-", 3));
}
