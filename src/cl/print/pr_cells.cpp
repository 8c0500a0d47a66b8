/*
 * Turns numbers into right-aligned table figures and significance levels into short strings.
 * PR_NumberToText first settles missing, zero and nearly zero values with single characters, then
 * reduces the rest to 15 significant digits and a decimal exponent. WriteDigits rounds and lays
 * out those digits, while its caller places the sign, parentheses and percent sign around them.
 * When the figure does not fit, the caller tries again with one decimal less if the style allows
 * it, and otherwise writes the overflow mark.
 */
#include "cl/print/pr_cells.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/numbers.h"

namespace {

// Writes the magnitude with the given decimals into buf (right-aligned, ending at buf[end]);
// returns the count of characters written, or -1 when more than room would be needed.
int WriteDigits(const PrNumberStyle& style, const char digits[15], int point, int decimals, int special,
                wchar_t* field, int room) {
    // Rounding on the digit after the last kept one; a carry past the first digit adds a leading 1.
    char d[17];
    d[0] = '0';
    memcpy(d + 1, digits, 15);
    d[16] = '0';
    int p = point + 1; // decimal position counted with the extra leading digit
    // Index of the first digit to drop. For 9.96 with one decimal it is 3; the 6 there carries
    // through both nines into the spare leading zero, giving 10.0.
    int keep = p + decimals;
    if (keep < 0) {
        memset(d, '0', sizeof d);
    } else if (keep < 16) {
        bool up = d[keep] >= '5';
        for (int i = keep; i < 16; ++i)
            d[i] = '0';
        for (int i = keep - 1; up && i >= 0; --i) {
            if (d[i] == '9') {
                d[i] = '0';
            } else {
                d[i] = (char)(d[i] + 1);
                up = false;
            }
        }
    }
    // Places outside the array read as zero, which supplies the zeros after the point of a small
    // value and those beyond the 15 digits.
    auto digitAt = [&](int i) -> wchar_t { return (i >= 0 && i < 17) ? (wchar_t)d[i] : L'0'; };
    int first = 0;
    while (first < p && digitAt(first) == '0')
        ++first;
    // Built backwards from the last character, then copied from the right end of the field.
    wchar_t tmp[80];
    int n = 0;
    for (int k = decimals; k >= 1; --k)
        tmp[n++] = digitAt(p + k - 1);
    if (decimals > 0) tmp[n++] = L'.';
    int whole = 0;
    for (int i = p - 1; i >= first; --i) {
        // Times arrive as one whole number, so 12345 becomes 1:23:45 with a colon after every two
        // digits and never a comma.
        if (whole > 0 && whole % 3 == 0 && style.cit && special == 0) tmp[n++] = L',';
        if (whole > 0 && whole % 2 == 0 && special != 0) tmp[n++] = L':';
        tmp[n++] = digitAt(i);
        ++whole;
        if (n > 70) return -1;
    }
    if (whole == 0 && (style.zbd || decimals == 0)) tmp[n++] = L'0';
    if (n > room) return -1;
    for (int i = 0; i < n; ++i)
        field[room - 1 - i] = tmp[i];
    return n;
}

} // namespace

int PR_NumberToText(const PrNumberStyle& style, PrNumberFlags* flags, double value, wchar_t* out, int width,
                    int decimals, int percent, wchar_t zeroChar, wchar_t nearChar, wchar_t undefChar,
                    int special) {
    if (width <= 0) return 1;
    PrNumberFlags dummy;
    if (flags == nullptr) flags = &dummy;
    for (int i = 0; i < width; ++i)
        out[i] = L' ';
    if (decimals < 0) decimals = 0;
    // With '0' as the character for undefined, the value goes on as a zero and may still be
    // replaced by zeroChar below.
    if (value == MISSING_DOUBLE || std::isnan(value)) {
        if (undefChar != L'0') {
            out[width - 1] = undefChar;
            if (undefChar != L' ') flags->undefinedPrinted = 1;
            return 0;
        }
        value = 0;
    }
    if (value == 0 && zeroChar != L'0') {
        out[width - 1] = zeroChar;
        if (percent && style.pcz) out[width] = L'%';
        if (zeroChar != L' ') flags->zeroPrinted = 1;
        return 0;
    }
    if (special == 1 || special == 2) {
        double secs = std::fabs(value);
        // Fractions of a second are cut off. 3725 seconds give 10205, printed as 1:02:05, or 102
        // in the short form, printed as 1:02.
        long long h = (long long)(secs / 3600);
        long long m = (long long)((secs - (double)h * 3600) / 60);
        long long s = (long long)(secs - (double)h * 3600 - (double)m * 60);
        double v = special == 1 ? (double)(h * 10000 + m * 100 + s) : (double)(h * 100 + m);
        value = value < 0 ? -v : v;
        decimals = 0;
    }
    double mag = std::fabs(value);
    char digits[15];
    int point = 0; // value = 0.d1d2... x 10^point
    if (mag == 0) {
        memset(digits, '0', sizeof digits);
    } else {
        char buf[40];
        snprintf(buf, sizeof buf, "%.14e", mag);
        digits[0] = buf[0];
        memcpy(digits + 1, buf + 2, 14);
        // The exponent goes up by one because the digits are read as 0.d1d2: 123.45 has exponent 2
        // and point 3.
        point = atoi(strchr(buf, 'e') + 1) + 1;
    }
    // True when the value would round to zero at these decimals. With one decimal, 0.04 is nearly
    // zero but 0.05 prints as a figure.
    if (mag != 0 && nearChar != L'0' && (point < -decimals || (point == -decimals && digits[0] <= '4'))) {
        out[width - 1] = nearChar;
        if (nearChar != L' ') {
            if (percent && style.pcz) out[width] = L'%';
            flags->nearlyZeroPrinted = 1;
        }
        return 0;
    }
    bool negative = value < 0;
    bool paren = negative && style.pnn && style.page;
    int wanted = decimals;
    for (;;) {
        for (int i = 0; i < width; ++i)
            out[i] = L' ';
        int room = width;
        if (paren && percent) room = width - 1; // ")" takes the last place, "%" goes after
        int signRoom = negative ? 1 : 0;
        int n = room - signRoom > 0
                    ? WriteDigits(style, digits, point, decimals, special, out + signRoom, room - signRoom)
                    : -1;
        if (n >= 0) {
            // The place kept free by signRoom lets the sign stand directly left of the first
            // digit.
            if (signRoom) out[room - 1 - n] = paren ? L'(' : L'-';
            if (paren) {
                if (percent) {
                    out[width - 1] = L')';
                    out[width] = L'%';
                } else {
                    out[width] = L')';
                }
            } else if (percent) {
                out[width] = L'%';
            }
            // Counts figures that lost decimals, not the decimals lost.
            if (decimals < wanted) flags->decimalsDiscarded++;
            return 0;
        }
        // Each try rounds the original digits afresh, so errors do not add up. In width 5, 1234.56
        // fails with two decimals and with one, then fits as 1235.
        if (style.dpl && decimals > 0) {
            --decimals;
            continue;
        }
        for (int i = 0; i < width; ++i)
            out[i] = L' ';
        out[width - 1] = L'>';
        if (width >= 2) out[width - 2] = L'>';
        return 1;
    }
}

int PR_SigLevelText(int level, char* buffer) {
    buffer[0] = 0;
    // The buffer must hold 8 characters, the limit passed here.
    if (level >= 1 && level <= 99)
        snprintf(buffer, 8, "%d", level);
    else if (level == 100)
        strcpy(buffer, "99.9");
    return (int)strlen(buffer);
}
