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
    auto digitAt = [&](int i) -> wchar_t { return (i >= 0 && i < 17) ? (wchar_t)d[i] : L'0'; };
    int first = 0;
    while (first < p && digitAt(first) == '0')
        ++first;
    wchar_t tmp[80];
    int n = 0;
    for (int k = decimals; k >= 1; --k)
        tmp[n++] = digitAt(p + k - 1);
    if (decimals > 0) tmp[n++] = L'.';
    int whole = 0;
    for (int i = p - 1; i >= first; --i) {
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
        point = atoi(strchr(buf, 'e') + 1) + 1;
    }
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
            if (decimals < wanted) flags->decimalsDiscarded++;
            return 0;
        }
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

namespace {

struct Interval {
    unsigned short first, last;
};

// Non-spacing characters of the 16-bit range.
const Interval kCombining[] = {
    {0x0300, 0x036F}, {0x0483, 0x0486}, {0x0488, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF},
    {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0600, 0x0603}, {0x0610, 0x0615},
    {0x064B, 0x065E}, {0x0670, 0x0670}, {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
    {0x070F, 0x070F}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3},
    {0x0901, 0x0902}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0954},
    {0x0962, 0x0963}, {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD},
    {0x09E2, 0x09E3}, {0x0A01, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42}, {0x0A47, 0x0A48},
    {0x0A4B, 0x0A4D}, {0x0A70, 0x0A71}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5},
    {0x0AC7, 0x0AC8}, {0x0ACD, 0x0ACD}, {0x0AE2, 0x0AE3}, {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C},
    {0x0B3F, 0x0B3F}, {0x0B41, 0x0B43}, {0x0B4D, 0x0B4D}, {0x0B56, 0x0B56}, {0x0B82, 0x0B82},
    {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D},
    {0x0C55, 0x0C56}, {0x0CBC, 0x0CBC}, {0x0CBF, 0x0CBF}, {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD},
    {0x0CE2, 0x0CE3}, {0x0D41, 0x0D43}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA}, {0x0DD2, 0x0DD4},
    {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1},
    {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35},
    {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84}, {0x0F86, 0x0F87},
    {0x0F90, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030}, {0x1032, 0x1032},
    {0x1036, 0x1037}, {0x1039, 0x1039}, {0x1058, 0x1059}, {0x1160, 0x11FF}, {0x135F, 0x135F},
    {0x1712, 0x1714}, {0x1732, 0x1734}, {0x1752, 0x1753}, {0x1772, 0x1773}, {0x17B4, 0x17B5},
    {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x17DD, 0x17DD}, {0x180B, 0x180D},
    {0x18A9, 0x18A9}, {0x1920, 0x1922}, {0x1927, 0x1928}, {0x1932, 0x1932}, {0x1939, 0x193B},
    {0x1A17, 0x1A18}, {0x1B00, 0x1B03}, {0x1B34, 0x1B34}, {0x1B36, 0x1B3A}, {0x1B3C, 0x1B3C},
    {0x1B42, 0x1B42}, {0x1B6B, 0x1B73}, {0x1DC0, 0x1DCA}, {0x1DFE, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2063}, {0x206A, 0x206F}, {0x20D0, 0x20EF}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xA806, 0xA806}, {0xA80B, 0xA80B}, {0xA825, 0xA826}, {0xFB1E, 0xFB1E},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
};

bool InTable(unsigned c, const Interval* table, int count) {
    if (c < table[0].first || c > table[count - 1].last) return false;
    int lo = 0, hi = count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (c > table[mid].last)
            lo = mid + 1;
        else if (c < table[mid].first)
            hi = mid - 1;
        else
            return true;
    }
    return false;
}

} // namespace

int PR_CharWidth(wchar_t ch) {
    unsigned c = (unsigned)(unsigned short)ch;
    if (c == 0) return 0;
    if (c < 32 || (c >= 0x7F && c < 0xA0)) return -1;
    if (InTable(c, kCombining, (int)(sizeof kCombining / sizeof kCombining[0]))) return 0;
    bool wide = (c >= 0x1100 && c <= 0x115F) || c == 0x2329 || c == 0x232A ||
                (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) || (c >= 0xAC00 && c <= 0xD7A3) ||
                (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE19) ||
                (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
    return wide ? 2 : 1;
}

int PR_TextWidth(const wchar_t* text, int count) {
    int total = 0;
    for (int i = 0; i < count && text[i] != 0; ++i) {
        int w = PR_CharWidth(text[i]);
        if (w < 0) return -1;
        total += w;
    }
    return total;
}

const char* PR_QuantileName(int level) {
    switch (level) {
    case 3:
        return "Tercile ";
    case 4:
        return "Quartile ";
    case 10:
        return "Decile ";
    case 20:
        return "Vigintile ";
    case 100:
        return "Percentile ";
    default:
        return "Quantile ";
    }
}

int PR_SigLevelText(int level, char* buffer) {
    buffer[0] = 0;
    if (level >= 1 && level <= 99)
        snprintf(buffer, 8, "%d", level);
    else if (level == 100)
        strcpy(buffer, "99.9");
    return (int)strlen(buffer);
}
