/*
 * Checks the conversions between characters and 12-row card columns. A column is a 16-bit code
 * whose top 12 bits stand for rows 12, 11 and 0 to 9, highest bit first, while the low four bits
 * carry no row. The fixture sets up the shared lpads before each test, since the conversions from
 * codes back to characters take it as an argument. The later tests take the same 12 bits through
 * other forms: two printable characters, a packed form and a printed card picture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/punch_codes.h"

namespace {

class PunchCodes : public ::testing::Test {
  protected:
    void SetUp() override { PunchTableInit(lpads); }
};

uint16_t Rows(std::initializer_list<int> rows) { // rows 12, 11, 0 to 9 by their card names
    uint16_t c = 0;
    // Rows({12, 1}) gives 0x8000 | 0x1000 = 0x9000. Row 9 gives 0x2000 >> 9 = 0x0010, so the low
    // four bits stay clear.
    for (int r : rows)
        c |= r == 12 ? 0x8000 : r == 11 ? 0x4000 : (uint16_t)(0x2000 >> r);
    return c;
}

} // namespace

TEST_F(PunchCodes, TableAndInverseAgreeOnEveryCharacter) {
    std::set<uint16_t> seen;
    int agree = 0;
    for (int c = 0; c < 256; ++c) {
        uint16_t code = kPunchCode[c];
        // The inverse is indexed by code >> 4, so a bit set down here would be lost in the lookup
        // and two codes could share one entry.
        EXPECT_EQ(code & 0x000F, 0) << c;
        seen.insert(code);
        if ((unsigned char)lpads->cPunchInverse[code >> 4] == c) ++agree;
        if (c >= 128) {
            // 0x0380 is rows 4, 5 and 6. The XOR flips them rather than adding them: "4" is
            // 0x0200, so character 180 is 0x0180, with row 4 cleared.
            EXPECT_EQ(code, kPunchCode[c - 128] ^ 0x0380) << c;
        }
    }
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(agree, 256);
    // Every other pattern has no character.
    int question = 0;
    for (int p = 0; p < 4096; ++p)
        if (lpads->cPunchInverse[p] == '?') ++question;
    EXPECT_EQ(question, 4096 - 256 + 1); // "?" is one of the 256
    EXPECT_EQ(lpads->cPunchInverse[0], ' ');
    EXPECT_EQ((uint16_t)lpads->nBlankPunch, 0x2020);
    printf("punch table: 256 codes all different; the 4,096-entry inverse gives back all %d characters; "
           "the other %d patterns give '?'\n",
           agree, question - 1);
}

TEST_F(PunchCodes, HollerithLayoutOfDigitsLettersAndSigns) {
    for (int d = 0; d <= 9; ++d)
        EXPECT_EQ(kPunchCode['0' + d], Rows({d})) << d;
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(kPunchCode['A' + k], Rows({12, k + 1}));
        EXPECT_EQ(kPunchCode['J' + k], Rows({11, k + 1}));
        EXPECT_EQ(kPunchCode['a' + k], Rows({12, 0, k + 1}));
        EXPECT_EQ(kPunchCode['j' + k], Rows({12, 11, k + 1}));
    }
    // This group has eight letters, not nine, and starts at row 2: "S" is rows 0 and 2, "Z" (k =
    // 7) rows 0 and 9.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(kPunchCode['S' + k], Rows({0, k + 2}));
        EXPECT_EQ(kPunchCode['s' + k], Rows({11, 0, k + 2}));
    }
    EXPECT_EQ(kPunchCode[' '], 0);
    EXPECT_EQ(kPunchCode['&'], Rows({12}));
    EXPECT_EQ(kPunchCode['-'], Rows({11}));
    EXPECT_EQ(kPunchCode['\n'], Rows({12, 4, 9}));
    EXPECT_EQ(kPunchCode[193], 0x9380); // "A" with rows 4, 5, 6 added
}

TEST_F(PunchCodes, TextConversions) {
    // Starting from 1 instead of 0 shows that the unused columns are really written as blanks.
    uint16_t codes[4] = {1, 1, 1, 1};
    TextToPunch("A1", codes, 4);
    EXPECT_EQ(codes[0], 0x9000);
    EXPECT_EQ(codes[1], 0x1000);
    EXPECT_EQ(codes[2], 0);
    EXPECT_EQ(codes[3], 0);
    char text[8];
    EXPECT_EQ(PunchToText(lpads, codes, 4, text), 2);
    EXPECT_STREQ(text, "A1");

    // codes[3] is still 0 from the first call; writing past the count would put the code of "D"
    // there.
    TextToPunch("ABCDEF", codes, 3); // only n codes
    EXPECT_EQ(codes[2], kPunchCode['C']);
    EXPECT_EQ(codes[3], 0);

    struct Case {
        std::vector<uint16_t> codes;
        const char* text;
        int len;
        const char* fixed;
    } cases[] = {
        {{0x9800}, "?", 1, "?"}, // rows 12, 1, 2: no character
        {{0, 0x2000, 0}, " 0", 2, " 0 "},
        {{0, 0, 0}, "", 0, "   "},
        {{0x9000, 0x9003}, "AA", 2, "AA"}, // bits 3 to 0 are not rows
    };
    // PunchToText drops trailing blanks but keeps leading ones, and its result is the length left;
    // PunchToTextFixed keeps one character per column. So {0, 0x2000, 0} gives " 0" with length 2
    // in one and " 0 " in the other.
    for (const Case& c : cases) {
        char out[16];
        EXPECT_EQ(PunchToText(lpads, c.codes.data(), (int)c.codes.size(), out), c.len);
        EXPECT_STREQ(out, c.text);
        PunchToTextFixed(lpads, c.codes.data(), (int)c.codes.size(), out);
        EXPECT_STREQ(out, c.fixed);
    }
}

TEST_F(PunchCodes, CharsWideCharsAndCells) {
    char bytes[256];
    for (int c = 0; c < 256; ++c)
        bytes[c] = (char)c;
    uint16_t codes[256];
    EXPECT_EQ(CharsToPunch(bytes, 256, codes), 256);
    char back[256];
    EXPECT_EQ(PunchToChars(lpads, codes, 256, back), 256);
    // The first byte is zero, so a string comparison would stop at once; memcmp covers all 256.
    EXPECT_EQ(memcmp(bytes, back, 256), 0);

    uint16_t wide[3] = {L'A', 0x0141, L'0'}; // only the low byte counts
    WideCharsToPunch(wide, 3, wide);         // in place
    EXPECT_EQ(wide[0], 0x9000);
    EXPECT_EQ(wide[1], kPunchCode[0x41]);
    EXPECT_EQ(wide[2], 0x2000);

    // A cell holds 0x20 in its high byte and the character in its low byte. The blank column
    // becomes two spaces, and 0x9800, which has no character, becomes "?" (0x3F).
    uint16_t in[3] = {0x9000, 0, 0x9800}, cells[3];
    PunchToCells(lpads, in, 3, cells);
    EXPECT_EQ(cells[0], 0x2041);
    EXPECT_EQ(cells[1], 0x2020);
    EXPECT_EQ(cells[2], 0x203F);
}

TEST_F(PunchCodes, TwoCharacterForm) {
    struct Case {
        uint16_t code;
        unsigned char first, second;
    } cases[] = {
        {0x1000, 0x24, 0x20},                       // digit 1
        {0x0010, 0x20, 0x21},                       // row 9
        {0x0000, 0x20, 0x20}, {0x9000, 0x44, 0x20}, // "A"
        {0xFFF0, 0x5F, 0x5F},
    };
    // Rows 12 to 3 form the first six-bit value and rows 4 to 9 the second, each with 0x20 added.
    // For 0x9000 the top six bits are 0x24, giving 0x44, and the lower six are 0, giving 0x20. The
    // first character sits in the low byte of the word.
    for (const Case& c : cases) {
        uint16_t w = c.code;
        PunchToPairs(lpads, &w, 1);
        EXPECT_EQ(w & 0xFF, c.first) << std::hex << c.code;
        EXPECT_EQ(w >> 8, c.second) << std::hex << c.code;
        PunchFromPairs(lpads, &w, 1);
        EXPECT_EQ(w, c.code);
    }
    // Every pattern survives the round trip; the results count up to the last used column.
    std::vector<uint16_t> all(4096 + 3, 0);
    for (int p = 0; p < 4096; ++p)
        all[p] = (uint16_t)(p << 4);
    std::vector<uint16_t> work = all;
    // The last punched column is index 4095, so the count is 4096. The three blanks after it are
    // not counted but must still come back as 0.
    EXPECT_EQ(PunchToPairs(lpads, work.data(), (int)work.size()), 4096);
    EXPECT_EQ(PunchFromPairs(lpads, work.data(), (int)work.size()), 4096);
    EXPECT_EQ(work, all);
}

TEST_F(PunchCodes, PackedForm) {
    const uint16_t codes[4] = {0xFFF0, 0x0010, 0x8000, 0x1230};
    uint16_t words[3] = {0, 0, 0};
    PunchToPacked(4, codes, words);
    EXPECT_EQ(words[0], 0xFFF0); // column 1 and the top 4 bits of column 2
    EXPECT_EQ(words[1], 0x0180); // low 8 bits of column 2, top 8 bits of column 3
    EXPECT_EQ(words[2], 0x0123); // low 4 bits of column 3, column 4

    uint16_t out[6] = {7, 7, 7, 7, 7, 7};
    const uint16_t packed[6] = {0xFFF0, 0x0180, 0x0123, 0xFFFF, 0xFFFF, 0xFFFF};
    PackedToPunch(6, packed, out); // only whole groups of four
    EXPECT_EQ(std::vector<uint16_t>(out, out + 6),
              (std::vector<uint16_t>{0xFFF0, 0x0010, 0x8000, 0x1230, 7, 7}));

    // Four 12-bit codes fill three 16-bit words, so 4,096 codes need 3 * 1024. As 1031 is odd, the
    // multiplication modulo 4,096 yields each pattern once, out of order, which mixes the
    // neighbours within a group.
    std::vector<uint16_t> all(4096), back(4096), pw(3 * 1024);
    for (int p = 0; p < 4096; ++p)
        all[p] = (uint16_t)(((p * 1031) % 4096) << 4);
    PunchToPacked(4096, all.data(), pw.data());
    PackedToPunch(4096, pw.data(), back.data());
    EXPECT_EQ(back, all);
}

TEST_F(PunchCodes, ReverseRowBits) {
    struct Case {
        uint16_t in, out;
    } cases[] = {{0x0001, 0x0020}, {0x0100, 0x2000}, {0xC0C0, 0xC0C0}, {0x0203, 0x1030}, {0x3F3F, 0x3F3F}};
    // Within each byte the low six bits swap ends and the top two stay. For 0x0203 the high byte
    // 0x02 becomes 0x10 and the low byte 0x03 becomes 0x30.
    for (const Case& c : cases) {
        uint16_t w = c.in;
        ReverseRowBits(1, &w);
        EXPECT_EQ(w, c.out) << std::hex << c.in;
    }
}

TEST_F(PunchCodes, CardPicture) {
    uint16_t codes[80] = {};
    uint16_t picture[12 * 80];
    int lines = 0;
    PunchCardPicture(lpads, codes, picture, &lines);
    EXPECT_EQ(lines, 1);
    for (uint16_t cell : picture)
        EXPECT_EQ(cell, 0x2020);

    codes[0] = 0x9000;            // rows 12 and 1
    codes[1] = Rows({12, 11, 0}); // three punches
    codes[79] = Rows({9});        // a single row 9
    PunchCardPicture(lpads, codes, picture, &lines);
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(picture[0 * 80 + 0], 0x2000 | 'V');
    EXPECT_EQ(picture[1 * 80 + 0], 0x2000 | '1');
    EXPECT_EQ(picture[2 * 80 + 0], 0x2020);
    EXPECT_EQ(picture[0 * 80 + 1], 0x2000 | 'V');
    EXPECT_EQ(picture[1 * 80 + 1], 0x2000 | 'X');
    EXPECT_EQ(picture[2 * 80 + 1], 0x2000 | '0');
    EXPECT_EQ(picture[0 * 80 + 79], 0x2000 | '9');
    EXPECT_EQ(picture[1 * 80 + 79], 0x2020);
}
