// Figures of the text tables, display widths and quantile names.
#include <gtest/gtest.h>

#include <string>

#include "cl/print/pr_cells.h"
#include "common/numbers.h"

namespace {

// One conversion as the tests compare it. The text is one character longer than the field, because
// a percent sign or closing parenthesis can land in the place after it.
struct Cell {
    std::wstring text; // the field and the place after it
    int result;
};

// Converts one value and keeps width + 1 characters, so the width must stay below 64, the size of
// the buffer.
Cell Format(double value, int width, int decimals, PrNumberStyle style = {}, PrNumberFlags* flags = nullptr,
            int percent = 0, wchar_t zero = L'-', wchar_t nearly = L'*', wchar_t undef = L'-',
            int special = 0) {
    wchar_t out[64];
    // Blanks go in first, so places the call leaves untouched compare as spaces. The string is
    // then built by count and needs no terminator.
    for (wchar_t& c : out)
        c = L' ';
    int r = PR_NumberToText(style, flags, value, out, width, decimals, percent, zero, nearly, undef, special);
    return {std::wstring(out, (size_t)width + 1), r};
}

TEST(CellFormat, NumbersAsTheyArePlaced) {
    PrNumberStyle plain;
    // With dpl off, 1234.5 at one decimal cannot shorten itself to fit five places: the field
    // shows ">>" and the result is 1. The next test runs the same number with the default style.
    plain.dpl = false;
    PrNumberStyle cit = plain;
    cit.cit = true;
    PrNumberStyle pnn = plain;
    // Without a percent sign the closing parenthesis stands after the field: -12.5 in width 7
    // gives eight characters ending in ")".
    pnn.pnn = true;
    PrNumberStyle csv = pnn;
    // With page off, pnn is still set, yet the negative number is expected with a minus sign.
    csv.page = false;
    PrNumberStyle zbd = plain;
    zbd.zbd = true;
    struct Case {
        double value;
        int width, decimals;
        PrNumberStyle style;
        const wchar_t* field; // width + 1 characters
        int result;
    } cases[] = {
        {1234.5, 5, 1, plain, L"   >> ", 1},  {-12.5, 7, 1, pnn, L"  (12.5)", 0},
        {-12.5, 7, 1, csv, L"  -12.5 ", 0},   {1234567, 10, 0, cit, L" 1,234,567 ", 0},
        {99.95, 6, 1, plain, L" 100.0 ", 0},  {0.04, 5, 1, zbd, L"  0.0 ", 0},
        {7, 4, 0, plain, L"   7 ", 0},        {-3.14159, 8, 2, plain, L"   -3.14 ", 0},
        {999.96, 6, 1, plain, L"1000.0 ", 0},
    };
    // Two values gain a digit by rounding: 99.95 becomes 100.0, and 999.96 becomes 1000.0, which
    // fills all six places. The fit therefore depends on the rounded number.
    for (const Case& c : cases) {
        // 0.04 rounds to 0.0 at one decimal. Its nearly-zero character is "0" so that the zbd
        // style can show the zero with its decimals.
        wchar_t nz = c.value == 0.04 ? L'0' : L'*';
        Cell got = Format(c.value, c.width, c.decimals, c.style, nullptr, 0, L'-', nz);
        EXPECT_EQ(got.text, c.field) << c.value;
        EXPECT_EQ(got.result, c.result) << c.value;
    }
}

TEST(CellFormat, DroppedDecimalsAreCountedOnce) {
    PrNumberStyle dpl;
    PrNumberFlags flags;
    Cell got = Format(1234.5, 5, 1, dpl, &flags);
    EXPECT_EQ(got.text, L" 1235 ");
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(flags.decimalsDiscarded, 1);
    // One that fits asks for nothing.
    Format(12.5, 5, 1, dpl, &flags);
    EXPECT_EQ(flags.decimalsDiscarded, 1);
}

TEST(CellFormat, SpecialCharactersAndTheirFootnotes) {
    PrNumberFlags flags;
    // The same flags go through three calls, and each call raises a different counter.
    EXPECT_EQ(Format(MISSING_DOUBLE, 4, 0, {}, &flags).text, L"   - ");
    EXPECT_EQ(flags.undefinedPrinted, 1);
    EXPECT_EQ(Format(0, 4, 0, {}, &flags, 1).text, L"   -%");
    EXPECT_EQ(flags.zeroPrinted, 1);
    EXPECT_EQ(Format(0.04, 5, 1, {}, &flags).text, L"    * ");
    EXPECT_EQ(flags.nearlyZeroPrinted, 1);
    // An undefined character "0" prints the value as zero.
    EXPECT_EQ(Format(MISSING_DOUBLE, 4, 0, {}, nullptr, 0, L'0', L'*', L'0').text, L"   0 ");
    // Percent sign after the field; parenthesised negative percentage keeps ")" inside.
    EXPECT_EQ(Format(12.5, 6, 1, {}, nullptr, 1).text, L"  12.5%");
    PrNumberStyle pnn;
    pnn.pnn = true;
    EXPECT_EQ(Format(-12.5, 7, 1, pnn, nullptr, 1).text, L" (12.5)%");
}

TEST(CellFormat, SecondsAsClockTimes) {
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. Special 1 shows all three parts, special 2
    // leaves the seconds out.
    EXPECT_EQ(Format(3725, 8, 0, {}, nullptr, 0, L'-', L'*', L'-', 1).text, L" 1:02:05 ");
    EXPECT_EQ(Format(3725, 8, 0, {}, nullptr, 0, L'-', L'*', L'-', 2).text, L"    1:02 ");
}

TEST(DisplayWidth, CharactersAndTexts) {
    struct {
        wchar_t c;
        int width;
    } cases[] = {{0x4E00, 2}, {0x0301, 0}, {0x00E9, 1}, {0x0007, -1}, {0x303F, 1},
                 {0xAC00, 2}, {0x0000, 0}, {0x200B, 0}, {0xFF01, 2},  {0x0085, -1}};
    for (auto& c : cases)
        EXPECT_EQ(PR_CharWidth(c.c), c.width) << std::hex << (int)c.c;
    // The widths add up as 1 + 2 + 0, since the combining accent takes no place of its own.
    EXPECT_EQ(PR_TextWidth(L"a\x4E00\x0301", 10), 3);
    // One control character makes the whole text -1; it is not skipped or counted as zero.
    EXPECT_EQ(PR_TextWidth(L"a\x0007z", 10), -1);
}

TEST(QuantileNames, ByLevel) {
    EXPECT_STREQ(PR_QuantileName(3), "Tercile ");
    EXPECT_STREQ(PR_QuantileName(4), "Quartile ");
    EXPECT_STREQ(PR_QuantileName(5), "Quantile ");
    EXPECT_STREQ(PR_QuantileName(100), "Percentile ");
    char buf[8];
    EXPECT_EQ(PR_SigLevelText(95, buf), 2);
    // The return value is the length of the text: 95 gives two characters, 100 is written as
    // "99.9" with four, and 101 gives 0.
    EXPECT_EQ(PR_SigLevelText(100, buf), 4);
    EXPECT_STREQ(buf, "99.9");
    EXPECT_EQ(PR_SigLevelText(101, buf), 0);
}

} // namespace
