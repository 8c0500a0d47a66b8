// Card punch codes: one 16-bit code per card column, bits 15 to 4 the rows 12, 11, 0, 1 ... 9.
// Conversions between codes, characters, the two-character column form and the packed form.
#pragma once
#include <cstdint>

struct ADS;

enum : uint16_t {
    PUNCH_ROW12 = 0x8000,
    PUNCH_ROW11 = 0x4000,
    PUNCH_ROW0 = 0x2000,
    PUNCH_ROW9 = 0x0010,
    PUNCH_BLANK_PAIR = 0x2020, // two blanks: a blank column in two-character form, a blank display cell
};

// Character-to-code table: the punch code of every character byte.
extern const uint16_t kPunchCode[256];

// Row letters by row index (0 row 12, 1 row 11, 2 row 0, 3 to 11 rows 1 to 9).
extern const char kPunchRowLetters[13];

// The punch code of row index r (0 to 11).
inline uint16_t PunchRowCode(int r) {
    return (uint16_t)(PUNCH_ROW12 >> r);
}

// Builds the code-to-character table and the blank pair of the application record.
void PunchTableInit(ADS* ads);

// n characters for n codes (a code 0 a blank), ended after the last non-blank one; returns that length.
// text must hold n + 1 bytes.
int PunchToText(const ADS* ads, const uint16_t* codes, int n, char* text);
// Exactly n characters and a terminator.
void PunchToTextFixed(const ADS* ads, const uint16_t* codes, int n, char* text);
// The first min(strlen(text), n) characters as codes, the rest of the n codes 0.
void TextToPunch(const char* text, uint16_t* codes, int n);
// n characters, no terminator; returns n.
int PunchToChars(const ADS* ads, const uint16_t* codes, int n, char* bytes);
// n codes for n bytes; returns n.
int CharsToPunch(const char* bytes, int n, uint16_t* codes);
// The code of the low byte of each 16-bit character; codes may be the input array.
void WideCharsToPunch(const uint16_t* chars, int n, uint16_t* codes);
// Display cells: low byte the code's character, high byte a blank.
void PunchToCells(const ADS* ads, const uint16_t* codes, int n, uint16_t* cells);
// Two-character column form (first character in the low byte) to codes, in place; returns the
// number of columns up to the last non-blank one.
int PunchFromPairs(const ADS* ads, uint16_t* words, int n);
// Codes of columns first.. first + columns - 1 (from 1) of a line of length bytes in the two-character
// form; columns past the line are blank.
void PunchFromPairLine(const ADS* ads, const char* line, int length, int first, int columns, uint16_t* codes);
// Codes to the two-character column form (first character in the low byte), in place; returns the
// number of columns up to the last non-zero code.
int PunchToPairs(const ADS* ads, uint16_t* codes, int n);
// Unpacks n / 4 groups of three words into four codes each.
void PackedToPunch(int n, const uint16_t* packed, uint16_t* codes);
// Packs n / 4 groups of four codes into three words each.
void PunchToPacked(int n, const uint16_t* codes, uint16_t* packed);
// Reverses bits 0 to 5 and, separately, bits 8 to 13 of each word.
void ReverseRowBits(int n, uint16_t* words);
// A card of 80 columns as 12 lines of 80 cells: each column's row letters from the top down.
// picture holds 12 * 80 cells; lines gets the deepest line written + 1 (1 for a blank card).
void PunchCardPicture(const ADS* ads, const uint16_t* codes, uint16_t* picture, int* lines);
