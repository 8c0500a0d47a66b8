// Card punch codes and their conversions.
#include "common/punch_codes.h"

#include <cstring>

#include "common/ads.h"

namespace {

// Converts card columns between 16-bit codes, characters, two-character pairs and a packed form.
// The rows sit in bits 15 to 4, so shifting a code right by 4 gives a 12-bit pattern, which
// indexes cPunchInverse; the way back from a character is a lookup in kPunchCode. PunchTableInit
// has to run first, because the routines that turn codes into characters read the inverse table
// and the pair reader compares with nBlankPunch. The pair and packed forms are pure bit moves and
// lose no row.
inline char CodeChar(const ADS* ads, uint16_t code) {
    return ads->cPunchInverse[code >> 4];
}

} // namespace

// Hollerith codes (ANSI X3.26) with LF as rows 12, 4 and 9; 128 to 255 are 0 to 127 with rows 4, 5
// and 6 inverted.
const uint16_t kPunchCode[256] = {
    0xB030, 0x9010, 0x8810, 0x8410, 0x0050, 0x2130, 0x20B0, 0x2070,
    0x4090, 0x8110, 0x8210, 0x8430, 0x8230, 0x8130, 0x80B0, 0x8070, // 0-15
    0xD030, 0x5010, 0x4810, 0x4410, 0x0230, 0x0130, 0x0810, 0x2090,
    0x4030, 0x5030, 0x0070, 0x2050, 0x4230, 0x4130, 0x40B0, 0x4070, // 16-31
    0x0000, 0x8060, 0x0060, 0x0420, 0x4420, 0x2220, 0x8000, 0x0120,
    0x8120, 0x4120, 0x4220, 0x80A0, 0x2420, 0x4000, 0x8420, 0x3000, // 32-47
    0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x0040,
    0x0020, 0x0010, 0x0820, 0x40A0, 0x8220, 0x00A0, 0x20A0, 0x2060, // 48-63
    0x0220, 0x9000, 0x8800, 0x8400, 0x8200, 0x8100, 0x8080, 0x8040,
    0x8020, 0x8010, 0x5000, 0x4800, 0x4400, 0x4200, 0x4100, 0x4080, // 64-79
    0x4040, 0x4020, 0x4010, 0x2800, 0x2400, 0x2200, 0x2100, 0x2080,
    0x2040, 0x2020, 0x2010, 0x8820, 0x2820, 0x4820, 0x4060, 0x2120, // 80-95
    0x1020, 0xB000, 0xA800, 0xA400, 0xA200, 0xA100, 0xA080, 0xA040,
    0xA020, 0xA010, 0xD000, 0xC800, 0xC400, 0xC200, 0xC100, 0xC080, // 96-111
    0xC040, 0xC020, 0xC010, 0x6800, 0x6400, 0x6200, 0x6100, 0x6080,
    0x6040, 0x6020, 0x6010, 0xA000, 0xC000, 0x6000, 0x7000, 0x8050, // 112-127
    0xB3B0, 0x9390, 0x8B90, 0x8790, 0x03D0, 0x22B0, 0x2330, 0x23F0,
    0x4310, 0x8290, 0x8190, 0x87B0, 0x81B0, 0x82B0, 0x8330, 0x83F0, // 128-143
    0xD3B0, 0x5390, 0x4B90, 0x4790, 0x01B0, 0x02B0, 0x0B90, 0x2310,
    0x43B0, 0x53B0, 0x03F0, 0x23D0, 0x41B0, 0x42B0, 0x4330, 0x43F0, // 144-159
    0x0380, 0x83E0, 0x03E0, 0x07A0, 0x47A0, 0x21A0, 0x8380, 0x02A0,
    0x82A0, 0x42A0, 0x41A0, 0x8320, 0x27A0, 0x4380, 0x87A0, 0x3380, // 160-175
    0x2380, 0x1380, 0x0B80, 0x0780, 0x0180, 0x0280, 0x0300, 0x03C0,
    0x03A0, 0x0390, 0x0BA0, 0x4320, 0x81A0, 0x0320, 0x2320, 0x23E0, // 176-191
    0x01A0, 0x9380, 0x8B80, 0x8780, 0x8180, 0x8280, 0x8300, 0x83C0,
    0x83A0, 0x8390, 0x5380, 0x4B80, 0x4780, 0x4180, 0x4280, 0x4300, // 192-207
    0x43C0, 0x43A0, 0x4390, 0x2B80, 0x2780, 0x2180, 0x2280, 0x2300,
    0x23C0, 0x23A0, 0x2390, 0x8BA0, 0x2BA0, 0x4BA0, 0x43E0, 0x22A0, // 208-223
    0x13A0, 0xB380, 0xAB80, 0xA780, 0xA180, 0xA280, 0xA300, 0xA3C0,
    0xA3A0, 0xA390, 0xD380, 0xCB80, 0xC780, 0xC180, 0xC280, 0xC300, // 224-239
    0xC3C0, 0xC3A0, 0xC390, 0x6B80, 0x6780, 0x6180, 0x6280, 0x6300,
    0x63C0, 0x63A0, 0x6390, 0xA380, 0xC380, 0x6380, 0x7380, 0x83D0, // 240-255
};

const char kPunchRowLetters[13] = "VX0123456789";

void PunchTableInit(ADS* ads) {
    // Patterns that belong to no character keep the '?' and read back as such; the loop overwrites
    // the others.
    memset(ads->cPunchInverse, '?', sizeof ads->cPunchInverse);
    for (int c = 0; c < 256; ++c)
        ads->cPunchInverse[kPunchCode[c] >> 4] = (char)c;
    ads->nBlankPunch = (int16_t)PUNCH_BLANK_PAIR;
}

int PunchToText(const ADS* ads, const uint16_t* codes, int n, char* text) {
    int len = 0;
    for (int i = 0; i < n; ++i) {
        char c = codes[i] == 0 ? ' ' : CodeChar(ads, codes[i]);
        text[i] = c;
        // Blanks inside the text stay and trailing ones are cut by the place of the terminator: A,
        // blank, B, blank gives length 3.
        if (c != ' ') len = i + 1;
    }
    text[len] = 0;
    return len;
}

void PunchToTextFixed(const ADS* ads, const uint16_t* codes, int n, char* text) {
    for (int i = 0; i < n; ++i)
        text[i] = codes[i] == 0 ? ' ' : CodeChar(ads, codes[i]);
    // A negative n still leaves a valid empty string.
    text[n < 0 ? 0 : n] = 0;
}

void TextToPunch(const char* text, uint16_t* codes, int n) {
    int i = 0;
    // The count is tested before the character, so a text of n or more characters is never read
    // past its first n.
    for (; i < n && text[i] != 0; ++i)
        codes[i] = kPunchCode[(unsigned char)text[i]];
    for (; i < n; ++i)
        codes[i] = 0;
}

int PunchToChars(const ADS* ads, const uint16_t* codes, int n, char* bytes) {
    for (int i = 0; i < n; ++i)
        bytes[i] = CodeChar(ads, codes[i]);
    return n;
}

int CharsToPunch(const char* bytes, int n, uint16_t* codes) {
    for (int i = 0; i < n; ++i)
        codes[i] = kPunchCode[(unsigned char)bytes[i]];
    return n;
}

void WideCharsToPunch(const uint16_t* chars, int n, uint16_t* codes) {
    for (int i = 0; i < n; ++i)
        codes[i] = kPunchCode[chars[i] & 0xFF];
}

void PunchToCells(const ADS* ads, const uint16_t* codes, int n, uint16_t* cells) {
    for (int i = 0; i < n; ++i)
        cells[i] = (uint16_t)(0x2000 | (unsigned char)CodeChar(ads, codes[i]));
}

int PunchFromPairs(const ADS* ads, uint16_t* words, int n) {
    int last = 0;
    for (int i = 0; i < n; ++i) {
        uint16_t w = words[i];
        // A blank column must skip the update of last, or trailing blanks would count towards the
        // returned length.
        if (w == (uint16_t)ads->nBlankPunch) {
            words[i] = 0;
            continue;
        }
        // Taking 0x20 off both bytes leaves six row bits in each: the low byte holds rows 12 to 3,
        // the high byte rows 4 to 9. For 0x2130, d is 0x0110, the low part gives 0x4000, the high
        // part 0x0010, and the code is 0x4010.
        uint16_t d = (uint16_t)(w - 0x2020);
        words[i] = (uint16_t)(((d & 0x3F) << 10) | (((d >> 8) & 0x3F) << 4));
        last = i + 1;
    }
    return last;
}

void PunchFromPairLine(const ADS* ads, const char* line, int length, int first, int columns,
                       uint16_t* codes) {
    for (int i = 0; i < columns; ++i) {
        uint16_t w = PUNCH_BLANK_PAIR;
        // Two bytes per column, with first counted from 1: first = 3 starts at byte 4. A pair that
        // is only half inside the line stays blank.
        int at = 2 * (first - 1 + i);
        if (at + 1 < length) memcpy(&w, line + at, 2);
        codes[i] = w;
    }
    PunchFromPairs(ads, codes, columns);
}

int PunchToPairs(const ADS* ads, uint16_t* codes, int n) {
    (void)ads;
    int last = 0;
    for (int i = 0; i < n; ++i) {
        uint16_t c = codes[i];
        if (c != 0) last = i + 1;
        // The inverse of PunchFromPairs: 0x4010 becomes 0x2130, and code 0 becomes the blank pair
        // 0x2020. The added 0x20 keeps each byte between 0x20 and 0x5F.
        codes[i] = (uint16_t)((0x20 + ((c >> 10) & 0x3F)) | ((0x20 + ((c >> 4) & 0x3F)) << 8));
    }
    return last;
}

void PackedToPunch(int n, const uint16_t* packed, uint16_t* codes) {
    // Four 12-bit patterns fill exactly three 16-bit words. When n is not a multiple of 4, the
    // remaining n % 4 codes are left untouched.
    for (int g = 0; g < n / 4; ++g) {
        const uint16_t* w = packed + 3 * g;
        uint16_t* c = codes + 4 * g;
        c[0] = (uint16_t)(w[0] & 0xFFF0);
        // The second and third codes straddle word borders, so each is joined from two words; the
        // masks keep bits 3 to 0 of every code zero.
        c[1] = (uint16_t)(((w[0] & 0x000F) << 12) | ((w[1] >> 4) & 0x0FF0));
        c[2] = (uint16_t)(((w[1] & 0x00FF) << 8) | ((w[2] >> 8) & 0x00F0));
        c[3] = (uint16_t)((w[2] & 0x0FFF) << 4);
    }
}

void PunchToPacked(int n, const uint16_t* codes, uint16_t* packed) {
    for (int g = 0; g < n / 4; ++g) {
        const uint16_t* c = codes + 4 * g;
        uint16_t p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = (uint16_t)(c[k] >> 4); // 12-bit row patterns
        uint16_t* w = packed + 3 * g;
        // Patterns 0x123, 0x456, 0x789 and 0xABC become the words 0x1234, 0x5678 and 0x9ABC.
        w[0] = (uint16_t)((p[0] << 4) | (p[1] >> 8));
        w[1] = (uint16_t)(((p[1] & 0xFF) << 8) | (p[2] >> 4));
        w[2] = (uint16_t)(((p[2] & 0x0F) << 12) | p[3]);
    }
}

void ReverseRowBits(int n, uint16_t* words) {
    for (int i = 0; i < n; ++i) {
        uint16_t w = words[i];
        // Bits 6, 7, 14 and 15 stay in place; the loop mirrors the two six-bit groups, so 0x0001
        // becomes 0x0020. A second call restores the word.
        uint16_t out = (uint16_t)(w & 0xC0C0);
        for (int b = 0; b < 6; ++b) {
            if (w & (1u << b)) out |= (uint16_t)(1u << (5 - b));
            if (w & (1u << (8 + b))) out |= (uint16_t)(1u << (13 - b));
        }
        words[i] = out;
    }
}

void PunchCardPicture(const ADS* ads, const uint16_t* codes, uint16_t* picture, int* lines) {
    for (int i = 0; i < 12 * 80; ++i)
        picture[i] = (uint16_t)ads->nBlankPunch;
    int deepest = 0;
    for (int col = 0; col < 80; ++col) {
        int line = 0; // the cells above this line are filled
        for (int r = 0; r < 12; ++r) {
            if ((codes[col] & PunchRowCode(r)) == 0) continue;
            picture[line * 80 + col] = (uint16_t)(0x2000 | (unsigned char)kPunchRowLetters[r]);
            ++line;
            if (line > deepest) deepest = line;
        }
    }
    *lines = deepest == 0 ? 1 : deepest;
}
