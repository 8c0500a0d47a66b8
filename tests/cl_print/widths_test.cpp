// Character display widths with and without the East Asian ambiguous-width characters, the limit
// on the characters of a column page's heading pieces, and a summary group side by side.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cl/print/pr_cells.h"
#include "print_phase_fixture.h"

namespace {

TEST(DisplayWidth, OneCharacterOfEachIntervalClass) {
    // Expected widths from the Unicode classes of each character (East Asian Width and general
    // category), not from the tables under test.
    const struct {
        const char* what;
        wchar_t c;
        int width, cjk;
    } cases[] = {
        {"NUL", 0x0000, 0, 0},
        {"control BEL", 0x0007, -1, -1},
        {"control DEL", 0x007F, -1, -1},
        {"control NEL (C1)", 0x0085, -1, -1},
        {"Latin A", 0x0041, 1, 1},
        {"cent sign (narrow, before the first ambiguous)", 0x00A2, 1, 1},
        {"inverted exclamation (ambiguous, first interval)", 0x00A1, 1, 2},
        {"degree sign (ambiguous)", 0x00B0, 1, 2},
        {"e acute (ambiguous)", 0x00E9, 1, 2},
        {"multiplication sign (ambiguous)", 0x00D7, 1, 2},
        {"Greek capital alpha (ambiguous)", 0x0391, 1, 2},
        {"Greek final sigma (between two ambiguous intervals)", 0x03C2, 1, 1},
        {"Cyrillic capital A (ambiguous)", 0x0410, 1, 2},
        {"Cyrillic capital IO (ambiguous)", 0x0401, 1, 2},
        {"Cyrillic capital DJE (narrow)", 0x0402, 1, 1},
        {"left single quotation mark (ambiguous)", 0x2018, 1, 2},
        {"euro sign (ambiguous)", 0x20AC, 1, 2},
        {"circled digit one (ambiguous)", 0x2460, 1, 2},
        {"black square (ambiguous)", 0x25A0, 1, 2},
        {"dingbat negative circled one (ambiguous, last BMP symbol interval)", 0x2776, 1, 2},
        {"private use (ambiguous)", 0xE000, 1, 2},
        {"replacement character (ambiguous)", 0xFFFD, 1, 2},
        {"combining acute accent (non-spacing)", 0x0301, 0, 0},
        {"combining grave accent, first non-spacing", 0x0300, 0, 0},
        {"Hangul jungseong filler (non-spacing)", 0x1160, 0, 0},
        {"zero-width space (non-spacing)", 0x200B, 0, 0},
        {"combining half mark (non-spacing)", 0xFE20, 0, 0},
        {"byte order mark (non-spacing)", 0xFEFF, 0, 0},
        {"Hangul choseong kiyeok (wide)", 0x1100, 2, 2},
        {"left-pointing angle bracket (wide)", 0x2329, 2, 2},
        {"ideographic space (wide)", 0x3000, 2, 2},
        {"ideographic half fill space (narrow in the wide range)", 0x303F, 1, 1},
        {"CJK ideograph one (wide)", 0x4E00, 2, 2},
        {"Hangul syllable ga (wide)", 0xAC00, 2, 2},
        {"CJK compatibility ideograph (wide)", 0xF900, 2, 2},
        {"presentation form vertical comma (wide)", 0xFE10, 2, 2},
        {"fullwidth exclamation (wide)", 0xFF01, 2, 2},
        {"halfwidth ideographic full stop (narrow)", 0xFF61, 1, 1},
        {"fullwidth cent sign (wide)", 0xFFE0, 2, 2},
    };
    printf("%-6s %-70s %5s %5s\n", "char", "class", "width", "CJK");
    for (const auto& c : cases) {
        printf("U+%04X %-70s %5d %5d\n", (unsigned)c.c, c.what, PR_CharWidth(c.c), PR_CharWidthCJK(c.c));
        EXPECT_EQ(PR_CharWidth(c.c), c.width) << c.what;
        EXPECT_EQ(PR_CharWidthCJK(c.c), c.cjk) << c.what;
    }
    // Texts: a, degree sign, ideograph, combining accent; the count limit and the closing 0; a control.
    const wchar_t text[] = L"a\x00B0\x4E00\x0301";
    EXPECT_EQ(PR_TextWidth(text, 10), 4);
    EXPECT_EQ(PR_TextWidthCJK(text, 10), 5);
    EXPECT_EQ(PR_TextWidthCJK(text, 2), 3);
    EXPECT_EQ(PR_TextWidthCJK(L"\x0391\x0000\x4E00", 3), 2);
    EXPECT_EQ(PR_TextWidthCJK(L"\x00B0\x0007", 5), -1);
    EXPECT_EQ(PR_TextWidth(L"\x00B0\x0007", 1), 1);
}

// A table of 13 columns of width 40 whose labels are two lines each: 12 labels of 40 + 40 characters,
// and a last one of 40 + `tail`, so that the page's heading pieces hold 1,000 + tail characters.
TableSpec WideHeadings(int tail) {
    TableSpec t;
    t.name = "T1";
    t.rows = {"One"};
    for (int k = 0; k < 13; ++k) {
        std::string first(40, (char)('A' + k)), second(k < 12 ? 40 : tail, (char)('a' + k));
        t.colItems.push_back({first + "*" + second, {}});
    }
    t.cells.assign(2 * 14, 1);
    t.formats = {{FMT_SPL, 1001}, {FMT_CLW, 40}, {FMT_PTC, 0}, {FMT_RTV, 0}};
    return t;
}

TEST_F(PrintPhase, HeadingPiecesStopAt1022Characters) {
    for (int tail : {22, 23}) {
        if (tail != 22) Again();
        PrintRunFiles files(run.get(), dir.Dir());
        files.Write({WideHeadings(tail)});
        ASSERT_EQ(Print(), 0) << Log();
        std::string text = Tables(), log = Log();
        bool warned = log.find("428") != std::string::npos && log.find("H=") != std::string::npos;
        bool lastLine = text.find(std::string((size_t)tail, 'm')) != std::string::npos;
        size_t at = log.find("428");
        std::string line = at == std::string::npos ? "" : log.substr(at, log.find('\r', at) - at);
        printf("heading pieces of %d characters: warning 428 %s, the last label's second line %s%s%s\n",
               1000 + tail, warned ? "given" : "not given", lastLine ? "printed" : "dropped",
               line.empty() ? "" : "; the log: ", line.c_str());
        EXPECT_EQ(warned, tail == 23) << log;
        EXPECT_EQ(lastLine, tail == 22) << text;
        // Every other piece is printed.
        EXPECT_NE(text.find(std::string(40, 'M')), std::string::npos);
        EXPECT_NE(text.find(std::string(40, 'l')), std::string::npos);
    }
}

// A summary group side by side (JUX): T1 to T3 ranked by their first row's figure in their first
// column (RNC 1) move with their columns.
TEST_F(PrintPhase, SummaryPartsSideBySideMoveWithTheirColumns) {
    PrintRunFiles files(run.get(), dir.Dir());
    const char* names[4] = {"T0", "T1", "T2", "T3"};
    const char* labels[4] = {"Base", "Apple", "Berry", "Cress"};
    const double aware[4] = {20, 5, 9, 7};
    std::vector<TableSpec> tables;
    for (int k = 0; k < 4; ++k) {
        TableSpec t;
        t.name = names[k];
        t.rows = {"Aware"};
        t.cols = {labels[k]};
        t.cells = {40, 30, aware[k] + 1, aware[k]};
        t.formats = {{FMT_RTV, 0}, {FMT_SPL, 120}};
        if (k == 0) t.formats.insert(t.formats.end(), {{FMT_RNS, 1}, {FMT_RNC, 1}});
        if (k > 0) t.formats.push_back({FMT_JUX, 1});
        tables.push_back(t);
    }
    files.Write(tables);
    lpads->nCsvTables = 3;
    ASSERT_EQ(Print(), 0) << Log();
    lpads->nCsvTables = 0;
    std::string csv = ReadFileBytes(dir.Path("t1 Tables.csv"));
    // Largest first: Berry (9), Cress (7), Apple (5); the base part stays first.
    EXPECT_NE(
        csv.find(
            "\"CL\",,\"Total\",\"Base\",\"Total\",\"Berry\",\"Total\",\"Cress\",\"Total\",\"Apple\"\r\n"),
        std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\"RW\",\"Aware\",21,20,10,9,8,7,6,5\r\n"), std::string::npos) << csv;
    std::string text = Tables();
    size_t berry = text.find("Berry"), cress = text.find("Cress"), apple = text.find("Apple");
    EXPECT_TRUE(berry < cress && cress < apple) << text;
}

} // namespace
