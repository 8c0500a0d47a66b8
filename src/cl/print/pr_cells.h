// Numbers of the text tables as right-aligned figures, character display widths and quantile names.
#pragma once
#include <cstdint>

// Settings of a table that shape its figures.
struct PrNumberStyle {
    bool pnn = false; // negatives in parentheses (page only)
    bool pcz = true;  // "%" after a zero or nearly-zero character
    bool cit = false; // thousands separated by ","
    bool zbd = false; // "0" before the point of a value below 1
    bool dpl = true;  // drop decimals before overflowing
    bool page = true; // the text page (not the CSV file)
};

// Counts and footnote flags a table's figures raise.
struct PrNumberFlags {
    int undefinedPrinted = 0;
    int zeroPrinted = 0;
    int nearlyZeroPrinted = 0;
    int decimalsDiscarded = 0;
};

// Writes value into out[0 .. width - 1] right-aligned; may write out[width] ("%" or ")"), so out
// holds width + 1 characters. special: 1 seconds as h:mm:ss, 2 seconds as h:mm. Returns 0, or 1 when
// the number does not fit (">>" in the last two places).
int PR_NumberToText(const PrNumberStyle& style, PrNumberFlags* flags, double value, wchar_t* out, int width,
                    int decimals, int percent, wchar_t zeroChar, wchar_t nearChar, wchar_t undefChar,
                    int special);

// Display columns of one UTF-16 character: 0, 1, 2, or -1 for a control character.
int PR_CharWidth(wchar_t c);
// The same, but 2 for the East Asian ambiguous-width characters (CJK text).
int PR_CharWidthCJK(wchar_t c);
// Sum of the widths of at most count characters, stopping at a 0; -1 as soon as one gives -1.
int PR_TextWidth(const wchar_t* text, int count);
// The same with the CJK widths.
int PR_TextWidthCJK(const wchar_t* text, int count);
// The word put before a quantile level.
const char* PR_QuantileName(int level);
// A significance level as text: 1 to 99 the number, 100 "99.9", other values empty. Returns the length.
int PR_SigLevelText(int level, char* buffer);
