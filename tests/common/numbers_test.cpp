// Missing markers, number texts and fields, parsing, blanks and format characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/numbers.h"

// The missing marker is the lowest value of each width, so widening has to map it: plain sign
// extension would turn INT32_MIN into -2147483648, an ordinary 64-bit number. Narrowing maps
// INT64_MIN back, whose low word alone would be 0.
TEST(Missing, WidenAndNarrowCarryTheMarker) {
    EXPECT_EQ(ValueWiden(INT32_MIN), INT64_MIN);
    EXPECT_EQ(ValueWiden(-5), -5);
    EXPECT_EQ(ValueWiden(INT32_MAX), INT32_MAX);
    EXPECT_EQ(ValueNarrow(INT64_MIN), INT32_MIN);
    // Only the full 64-bit marker is mapped; other values keep their low word.
    EXPECT_EQ(ValueNarrow(static_cast<int64_t>(0x0000000180000000ULL)), INT32_MIN);
    EXPECT_EQ(ValueNarrow(-5), -5);
    EXPECT_EQ(ValueNarrow(0x100000007LL), 7);
    // The marker for doubles is a finite number, so unlike a NaN it can be found with a plain ==
    // comparison.
    EXPECT_EQ(MISSING_DOUBLE, -DBL_MAX);
}

TEST(NumberText, RoundToText) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {2.675, 2, "2.67"}, // 267.4999... rounds down
        {-0.0, 1, "0.0"},
        {-0.004, 2, "0.00"}, // rounds to zero: no minus
        {2.5, 0, "3"},
        {-2.5, 0, "-3"}, // half away from zero
        {0.125, 2, "0.13"},
        {-0.125, 2, "-0.13"},
        {1234.5, 3, "1234.500"},
        {1e300, 30, "1000000000000000052504760255204"}, // cut at 31, no overflow to "inf"
    };
    for (const Case& c : cases) {
        char out[64];
        // The length returned is that of the text as written, after any cut, without the
        // terminating zero.
        int len = RoundToText(c.value, c.decimals, out);
        EXPECT_STREQ(out, c.text) << c.value << " " << c.decimals;
        EXPECT_EQ(len, static_cast<int>(strlen(c.text)));
    }
}

// Fifteen significant digits are kept: the nine integer digits of 123456789.123456789 leave room
// for six decimals. Trailing zeros are dropped, but a whole number keeps one decimal, as in "3.0".
// Zeros directly after the point do not use up digits, so 1e-20 still shows its 1.
TEST(NumberText, DoubleToText) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {2.5, "2.5"},
        {3, "3.0"},
        {1.0 / 3, "0.333333333333333"},
        {123456789.123456789, "123456789.123457"},
        {-1234.5678, "-1234.5678"},
        {0.1, "0.1"},
        {-0.0, "0.0"},
        {-2.0 / 3, "-0.666666666666667"},
        {1e-20, "0.00000000000000000001"},
        {1.0 / 3 * 1e-5, "0.00000333333333333333"},
        {1e40, "100000000000000003037860284270"}, // integer part beyond the limit: first 30 characters
    };
    for (const Case& c : cases) {
        char out[64];
        DoubleToText(c.value, out);
        EXPECT_STREQ(out, c.text) << c.value;
    }
}

// Decimals are given up before the field counts as too narrow, and they are cut, not rounded
// again: 12345.678 becomes "12345.68", and width 7 leaves "12345.6". Once the integer part itself
// does not fit, the whole width is filled with '>', so a shortened number can't pass for a smaller
// one. Width 0 gives an empty text.
TEST(NumberText, FieldsRightAlignOrShowOverflow) {
    char out[64];
    struct DCase {
        double value;
        int width, decimals;
        const char* field;
    } dcases[] = {
        {12345.678, 7, 2, "12345.6"}, // cut, losing decimals
        {12345.678, 4, 2, ">>>>"},
        {12345.678, 5, 2, "12345"},
        {12345.678, 6, 2, "12345."},
        {1.5, 6, 1, "   1.5"},
        {-1.25, 6, 1, "  -1.3"},
        {99999, 4, 0, ">>>>"},
        {1.0, 0, 2, ""},
    };
    for (const DCase& c : dcases) {
        DoubleToField(c.value, c.width, c.decimals, out);
        EXPECT_STREQ(out, c.field) << c.value << " " << c.width;
    }
    // The same rows go through the 32-bit and the 64-bit form, which must agree. The sign takes a
    // place: -12345 needs six characters and overflows a width of 5.
    struct LCase {
        int64_t value;
        int width;
        const char* field;
    } lcases[] = {
        {-12345, 5, ">>>>>"}, {-12345, 8, "  -12345"}, {0, 1, "0"}, {7, 0, ""}, {123, 3, "123"},
    };
    for (const LCase& c : lcases) {
        LongToField(static_cast<int32_t>(c.value), c.width, out);
        EXPECT_STREQ(out, c.field) << c.value << " " << c.width;
        Int64ToField(c.value, c.width, out);
        EXPECT_STREQ(out, c.field) << c.value << " " << c.width;
    }
    // INT64_MIN itself is the missing marker, so the lowest ordinary value is one above it; its
    // sign and 19 digits fill the 20 places exactly.
    Int64ToField(INT64_MIN + 1, 20, out);
    EXPECT_STREQ(out, "-9223372036854775807");
    // Ten to the tenth has eleven digits, one more than the width.
    Int64ToField(10000000000LL, 10, out);
    EXPECT_STREQ(out, ">>>>>>>>>>");
}

TEST(NumberText, WideFormsMatchByteForms) {
    wchar_t out[40];
    DoubleToTextW(1.0 / 3, out, 40);
    EXPECT_STREQ(out, L"0.333333333333333");
    RoundToTextW(-2.675, 2, out, 40);
    EXPECT_STREQ(out, L"-2.67");
    // A small buffer always ends with a zero character.
    wchar_t small[3] = {L'x', L'x', L'x'};
    // The size counts characters with the terminating zero, so three leave room for two digits. A
    // short buffer cuts the text; it does not fill it with '>' as a field does.
    RoundToTextW(12345.0, 0, small, 3);
    EXPECT_STREQ(small, L"12");
}

// Empty or blank text and a lone "-" are accepted as 0. Decimals pass only when they are zeros, so
// "42.000" is 42 but "42.5" is refused. Leading zeros do not count towards the size limit, and a
// tab is not taken as a blank.
TEST(Parse, TextToInt64Strict) {
    struct Case {
        const char* text;
        int result;
        int64_t value;
    } cases[] = {
        {"  -42  ", 0, -42},
        {"42.000", 0, 42},
        {"42.", 0, 42},
        {"+7", 0, 7},
        {"", 0, 0},
        {"   ", 0, 0},
        {"-", 0, 0},
        {"42.5", -1, 0},
        {"4 2", -1, 0},
        {"+-4", -1, 0},
        {"4-", -1, 0},
        {"12a", -1, 0},
        {"\t5", -1, 0},
        {"10000000000000009", 0, 10000000000000009LL}, // 10^16 + 9
        {"10000000000000010", -1, 0},                  // 10^16 + 10
        {"-10000000000000009", 0, -10000000000000009LL},
        {"000000000000000000000001", 0, 1},
    };
    for (const Case& c : cases) {
        // Starting from 99 proves that a refused text sets the value to 0 rather than leaving it
        // as it was.
        int64_t v = 99;
        EXPECT_EQ(TextToInt64(c.text, &v), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        // Copying byte by byte into wide characters is enough because these texts are plain ASCII.
        std::wstring wide(c.text, c.text + strlen(c.text));
        v = 99;
        EXPECT_EQ(TextToInt64W(wide.c_str(), &v), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// Reading stops at the first character that does not belong, so "+3.9" is 3, and a text without a
// leading number is 0. The ends of the range differ: 2147483647 is read in full, while -2147483648
// gives 0.
TEST(Parse, TextToLongLenient) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"  12abc", 12},           {"-7", -7}, {"x", 0}, {"", 0}, {"+3.9", 3}, {"-2147483648", 0},
        {"2147483647", INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextToLong(c.text), c.value) << c.text;
}

// The text is edited in place down to its acceptable start. Once a character has been refused the
// value is missing, even if a number is left: "12x4" leaves "12" but does not return 12. A single
// "u" or "U" may stay and also means missing; a second one empties the text.
TEST(Parse, TypedNumberValue) {
    struct Case {
        const char* typed;
        int32_t value;
        const char* left;
    } cases[] = {
        {"12x4", MISSING_LONG, "12"}, {" -7", -7, " -7"},        {"7 ", MISSING_LONG, "7"},
        {"", MISSING_LONG, ""},       {"u", MISSING_LONG, "u"},  {"U", MISSING_LONG, "U"},
        {"uu", MISSING_LONG, ""},     {"-", MISSING_LONG, "-"},  {"   ", MISSING_LONG, "   "},
        {"--5", MISSING_LONG, "-"},   {"5-", MISSING_LONG, "5"}, {"+5", MISSING_LONG, ""},
        {"0042", 42, "0042"},
    };
    for (const Case& c : cases) {
        char text[64];
        strcpy(text, c.typed);
        EXPECT_EQ(TypedNumberValue(nullptr, text), c.value) << c.typed;
        EXPECT_STREQ(text, c.left) << c.typed;
    }
    // Longer than 32 characters: cut to 32 in place.
    char text[64];
    // The text has 34 characters, so the cut takes the final "34". Unlike a refused character,
    // this cut still returns the value of what is left, here 12.
    strcpy(text, "0000000000000000000000000000001234");
    EXPECT_EQ(TypedNumberValue(nullptr, text), 12);
    EXPECT_EQ(strlen(text), 32u);
}

// The width is held against the number's plain form, not the typed text: "  007" has five
// characters but passes a width of 1 as "7". A number too wide is cut to the width and counts as
// missing, so "-1234" at width 3 leaves "-12".
TEST(Parse, TypedNumberValue64) {
    struct Case {
        const char* typed;
        int width;
        int64_t value;
        const char* left;
    } cases[] = {
        {"-1234", 3, MISSING_INT64, "-12"},
        {"-1234", 5, -1234, "-1234"},
        {"  007", 1, 7, "  007"}, // plain form "7" fits
        {"123456789012345", 15, 123456789012345LL, "123456789012345"},
        {"12a", 10, MISSING_INT64, "12"},
        {"U", 10, MISSING_INT64, "U"},
        {"", 10, MISSING_INT64, ""},
        {"5", 0, MISSING_INT64, ""},
    };
    for (const Case& c : cases) {
        char text[300];
        strcpy(text, c.typed);
        EXPECT_EQ(TypedNumberValue64(nullptr, 0, text, c.width), c.value) << c.typed;
        EXPECT_STREQ(text, c.left) << c.typed;
    }
    char text[300];
    memset(text, '1', 290);
    text[290] = 0;
    // The text is cut to 256 digits, far beyond 64 bits, and the value stops at INT64_MAX instead
    // of wrapping round.
    EXPECT_EQ(TypedNumberValue64(nullptr, 0, text, 300), INT64_MAX);
    EXPECT_EQ(strlen(text), 256u);
}

TEST(Fields, BlankPaddedWithoutTerminator) {
    char field[8];
    memset(field, '#', sizeof(field));
    // The result counts the characters copied, without the padding. The last two bytes of the
    // buffer lie outside the width of 6 and must keep their '#'.
    EXPECT_EQ(StringToField("abc", field, 6), 3);
    EXPECT_EQ(std::string(field, 8), "abc   ##"); // no terminator written
    EXPECT_EQ(StringToField("abcdefgh", field, 6), 6);
    EXPECT_EQ(std::string(field, 8), "abcdef##");
    EXPECT_EQ(StringToField("", field, 6), 0);
    EXPECT_EQ(std::string(field, 8), "      ##");

    struct Case {
        const char* field;
        int width;
        const char* text;
    } cases[] = {
        {"ab  cd  XYZ", 8, "ab  cd"}, // inner blanks stay, trailing go
        {"abc\0def", 7, "abc"},       // a zero byte ends the text
        {"        ", 8, ""},          {"abcdefgh", 8, "abcdefgh"}, {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        EXPECT_EQ(FieldToString(out, c.field, c.width), static_cast<int>(strlen(c.text)));
        EXPECT_STREQ(out, c.text);
    }
    wchar_t wout[16];
    // The five characters taken are the euro sign, a blank, x and two blanks; trimming leaves
    // three, and "yz" lies beyond the width.
    EXPECT_EQ(FieldToStringW(wout, L"\x20ac x  yz", 5), 3);
    EXPECT_STREQ(wout, L"\x20ac x");
}

// Bytes from 0x80 up widen with their sign, so 0xE9 becomes 0xFFE9 and not 0x00E9. Code that
// compares such characters has to expect the 0xFF upper byte.
TEST(Fields, CharacterCodesSignExtend) {
    EXPECT_EQ(CharToCode('A'), 0x41);
    EXPECT_EQ(CharToCode('\x80'), 0xFF80);
    EXPECT_EQ(CharToCode('\xFF'), 0xFFFF);
    uint16_t codes[8];
    memset(codes, 0x55, sizeof(codes));
    EXPECT_EQ(TextToCodes("a\xE9z", 3, codes), 3);
    EXPECT_EQ(codes[1], 0xFFE9);
    EXPECT_EQ(codes[3], 0x5555); // nothing past the count
    // Here the 4 is the room with the closing zero, so three codes fit; TextToCodes above takes a
    // count and writes no zero.
    EXPECT_EQ(StringToCodes("abcdef", codes, 4), 3);
    EXPECT_EQ(codes[2], 'c');
    EXPECT_EQ(codes[3], 0);
    EXPECT_EQ(StringToCodes("", codes, 4), 0);
    EXPECT_EQ(codes[0], 0);
}

// Blanks and tabs go only outside quotes. Inside one kind of quote the other kind is an ordinary
// character, and a quote that is never closed protects the rest of the text, trailing blanks
// included.
TEST(Blanks, RemoveAndTrim) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b 'c d' \"e 'f\" g", "ab'c d'\"e 'f\"g"},
        {" \tx\t y ", "xy"},
        {"'open to end  ", "'open to end  "},
        {"\"a ' b\" ' c \" d'", "\"a ' b\"' c \" d'"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char text[64];
        strcpy(text, c.in);
        EXPECT_EQ(RemoveBlanks(text), static_cast<int>(strlen(c.out))) << c.in;
        EXPECT_STREQ(text, c.out) << c.in;
    }
    char text[32] = "ab \t  ";
    EXPECT_EQ(TrimTrailingBlanks(text), 4); // tabs stay
    EXPECT_STREQ(text, "ab \t");
    strcpy(text, "   ");
    EXPECT_EQ(TrimTrailingBlanks(text), 0);
    wchar_t wide[16] = L"x y  ";
    EXPECT_EQ(TrimTrailingBlanksW(wide), 3);
    EXPECT_STREQ(wide, L"x y");
}

TEST(FormatChars, ValueAndText) {
    // Delimiter and comment formats are single bytes whatever UNITEXT says.
    for (int format : {13, 14, 15, 16, 17, 26}) {
        EXPECT_EQ(FormatCharValue(1, format, 0x20AC), 0xFFAC) << format;
        EXPECT_EQ(FormatCharFromText(1, format, "ab"), 0) << format;
        EXPECT_EQ(FormatCharFromText(1, format, "|"), '|') << format;
    }
    // Format 12 follows the UNITEXT switch, the first argument: with it 0x20AC stays whole,
    // without it the low byte 0xAC is kept and sign-extended to 0xFFAC.
    EXPECT_EQ(FormatCharValue(1, 12, 0x20AC), 0x20AC);
    EXPECT_EQ(FormatCharValue(0, 12, 0x20AC), 0xFFAC);
    EXPECT_EQ(FormatCharValue(0, 12, 'x'), 'x');

    // The text must be exactly one character; none or several give 0. With UNITEXT it is read as
    // UTF-8, so C3 A9 is the one character U+00E9, while without it the same bytes count as two.
    EXPECT_EQ(FormatCharFromText(0, 14, "ab"), 0);
    EXPECT_EQ(FormatCharFromText(0, 12, ""), 0);
    EXPECT_EQ(FormatCharFromText(0, 12, "\xE9"), 0xFFE9);
    EXPECT_EQ(FormatCharFromText(0, 12, "\xC3\xA9"), 0); // two bytes without UNITEXT
    EXPECT_EQ(FormatCharFromText(1, 12, "\xC3\xA9"), 0x00E9);
    EXPECT_EQ(FormatCharFromText(1, 12, "\xE2\x82\xAC"), 0x20AC);
    EXPECT_EQ(FormatCharFromText(1, 12, "ab"), 0);
    EXPECT_EQ(FormatCharFromText(1, 12, "\xF0\x9F\x98\x80"), 0); // a surrogate pair is two characters
    EXPECT_EQ(FormatCharFromText(1, 12, ""), 0);
}
