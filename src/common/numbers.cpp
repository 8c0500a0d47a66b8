// Numbers with missing markers, fixed-width fields, number parsing and blank removal.
#include "common/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "common/text_convert.h"

namespace {

constexpr int TEXT_MAX = 31; // number texts are cut at 31 characters

// "%.*f" of the value into out (at least 32 bytes), cut at 31 characters; returns the length.
int FixedText(double value, int decimals, char* out) {
    char work[400];
    auto res = std::to_chars(work, work + sizeof(work) - 1, value, std::chars_format::fixed, decimals);
    int len = res.ec == std::errc() ? static_cast<int>(res.ptr - work) : 0;
    if (len > TEXT_MAX) len = TEXT_MAX;
    memcpy(out, work, len);
    out[len] = 0;
    return len;
}

// Ten to the power n, exact where the double can hold it (up to 10^22).
double PowerOfTen(int n) {
    double p = 1.0;
    for (int i = 0; i < n && i < 22; i++)
        p *= 10.0;
    return n <= 22 ? p : p * std::pow(10.0, n - 22);
}

// Compares the exact decimal digits of the value after the given decimal with a half:
// -1 below, 0 exactly half, 1 above.
int ExactDigitsAfter(double value, int decimals) {
    char work[1600];
    auto res = std::to_chars(work, work + sizeof(work) - 1, std::fabs(value), std::chars_format::fixed, 1100);
    if (res.ec != std::errc()) return 0;
    *res.ptr = 0;
    const char* point = strchr(work, '.');
    if (point == nullptr) return 0;
    const char* p = point + 1 + decimals;
    if (p >= res.ptr) return -1;
    if (*p != '5') return *p < '5' ? -1 : 1;
    for (p++; p < res.ptr; p++)
        if (*p != '0') return 1;
    return 0;
}

// Drops trailing zeros after a point, keeping one digit after it.
int StripZeros(char* text, int len) {
    const char* point = strchr(text, '.');
    if (point == nullptr) return len;
    int keep = static_cast<int>(point - text) + 2;
    if (keep > len) return len;
    while (len > keep && text[len - 1] == '0')
        len--;
    text[len] = 0;
    return len;
}

template <typename Ch> int ParseStrict(const Ch* text, int64_t* value) {
    *value = 0;
    if (text == nullptr) return 0;
    const Ch* p = text;
    while (*p == ' ')
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
        if (*p == '+' || *p == '-') return -1;
    }
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v > 1000000000000000LL) return -1;
        v = v * 10 + (*p - '0');
        p++;
    }
    if (*p == '+' || *p == '-') return -1;
    if (*p == '.') {
        p++;
        while (*p == '0')
            p++;
    }
    while (*p == ' ')
        p++;
    if (*p != 0) return -1;
    *value = negative ? -v : v;
    return 0;
}

// Right-aligns a number text in a field of the width, or fills it with '>' when it is wider.
int NumberToField(const char* text, int width, char* out) {
    if (width <= 0) {
        out[0] = 0;
        return 0;
    }
    int len = static_cast<int>(strlen(text));
    if (len > width) {
        memset(out, '>', width);
    } else {
        memset(out, ' ', width - len);
        memcpy(out + width - len, text, len);
    }
    out[width] = 0;
    return width;
}

} // namespace

int64_t ValueWiden(int32_t value) {
    if (value == MISSING_LONG) return MISSING_INT64;
    return value;
}

int32_t ValueNarrow(int64_t value) {
    if (value == MISSING_INT64) return MISSING_LONG;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

int RoundToText(double value, int decimals, char* out) {
    if (decimals < 0) decimals = 0;
    double rounded;
    if (decimals == 0) {
        rounded = std::round(value);
    } else {
        double scale = PowerOfTen(decimals);
        volatile double product = value * scale; // a plain double on every build
        if (std::isfinite(product)) {
            double whole = std::round(product);
            // A product that lands on a half may have been rounded there; the exact digits decide.
            if (std::fabs(product - std::trunc(product)) == 0.5 && ExactDigitsAfter(value, decimals) < 0)
                whole = std::trunc(product);
            rounded = whole / scale;
        } else {
            // Beyond the double range the digits are exact already.
            rounded = value;
        }
    }
    if (rounded == 0) rounded = 0.0; // no "-0"
    return FixedText(rounded, decimals, out);
}

int DoubleToText(double value, char* out) {
    int len = RoundToText(value, 30, out);
    len = StripZeros(out, len);
    if (len <= 16) return len;
    const char* point = strchr(out, '.');
    if (point == nullptr) {
        if (len > 30) out[30] = 0;
        return static_cast<int>(strlen(out));
    }
    int pointPos = static_cast<int>(point - out);
    int decimals;
    if (strncmp(out, "0.", 2) == 0 || strncmp(out, "-0.", 3) == 0) {
        int zeros = 0;
        while (point[1 + zeros] == '0')
            zeros++;
        decimals = zeros + 15;
        if (decimals > 30 - pointPos) decimals = 30 - pointPos;
    } else {
        int before = pointPos - (out[0] == '-' ? 1 : 0);
        decimals = 15 - before;
        if (decimals < 0) decimals = 0;
    }
    len = RoundToText(value, decimals, out);
    return StripZeros(out, len);
}

int DoubleToField(double value, int width, int decimals, char* out) {
    if (width <= 0) {
        out[0] = 0;
        return 0;
    }
    char text[40];
    int len = RoundToText(value, decimals, text);
    if (len <= width) return NumberToField(text, width, out);
    const char* point = strchr(text, '.');
    int integerPart = point ? static_cast<int>(point - text) : len;
    if (integerPart > width) {
        memset(out, '>', width);
    } else {
        memcpy(out, text, width);
    }
    out[width] = 0;
    return width;
}

int Int64ToField(int64_t value, int width, char* out) {
    char text[32];
    auto res = std::to_chars(text, text + sizeof(text) - 1, value);
    *res.ptr = 0;
    return NumberToField(text, width, out);
}

int LongToField(int32_t value, int width, char* out) {
    return Int64ToField(value, width, out);
}

int DoubleToTextW(double value, wchar_t* out, int size) {
    char text[40];
    DoubleToText(value, text);
    if (out == nullptr || size <= 0) return 0;
    UTF8StringToWide(text, out, size);
    return static_cast<int>(wcslen(out));
}

int RoundToTextW(double value, int decimals, wchar_t* out, int size) {
    char text[40];
    RoundToText(value, decimals, text);
    if (out == nullptr || size <= 0) return 0;
    UTF8StringToWide(text, out, size);
    return static_cast<int>(wcslen(out));
}

int TextToInt64(const char* text, int64_t* value) {
    return ParseStrict(text, value);
}

int TextToInt64W(const wchar_t* text, int64_t* value) {
    return ParseStrict(text, value);
}

int32_t TextToLong(const char* text) {
    if (text == nullptr) return 0;
    long v = strtol(text, nullptr, 10);
    if (v == MISSING_LONG) return 0;
    return static_cast<int32_t>(v);
}

namespace {

// Checks typed text: blanks before the number, one '-' before the digits, digits. Cuts the text at
// the first character out of place and returns -1 then; otherwise whether digits were seen (1 or 0).
int CheckTyped(char* text) {
    bool started = false, sign = false, digits = false;
    for (char* p = text; *p != 0; p++) {
        char c = *p;
        bool ok;
        if (c == ' ') {
            ok = !started;
        } else if (c == '-') {
            ok = !sign && !digits;
            sign = started = true;
        } else if (c >= '0' && c <= '9') {
            ok = true;
            digits = started = true;
        } else {
            ok = false;
        }
        if (!ok) {
            *p = 0;
            return -1;
        }
    }
    return digits ? 1 : 0;
}

bool IsUndefined(const char* text) {
    return (text[0] == 'u' || text[0] == 'U') && text[1] == 0;
}

} // namespace

int32_t TypedNumberValue(HWND, char* text) {
    if (text == nullptr || text[0] == 0) return MISSING_LONG;
    if (strlen(text) > 32) text[32] = 0;
    if (IsUndefined(text)) return MISSING_LONG;
    int check = CheckTyped(text);
    if (check < 0) {
        MessageBeep(MB_ICONHAND);
        return MISSING_LONG;
    }
    if (check == 0) return MISSING_LONG;
    long long v = strtoll(text, nullptr, 10);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<int32_t>(v);
}

int64_t TypedNumberValue64(HWND, int beep, char* text, int maxWidth) {
    if (text == nullptr || text[0] == 0) return MISSING_INT64;
    if (strlen(text) > 256) text[256] = 0;
    if (IsUndefined(text)) return MISSING_INT64;
    int check = CheckTyped(text);
    if (check < 0) {
        if (beep) MessageBeep(MB_ICONHAND);
        return MISSING_INT64;
    }
    if (check == 0) return MISSING_INT64;
    int64_t v = strtoll(text, nullptr, 10);
    if (maxWidth > 256) maxWidth = 256;
    if (maxWidth < 0) maxWidth = 0;
    char plain[32];
    auto res = std::to_chars(plain, plain + sizeof(plain) - 1, v);
    *res.ptr = 0;
    if (static_cast<int>(strlen(plain)) > maxWidth) {
        plain[maxWidth] = 0;
        strcpy(text, plain);
        return MISSING_INT64;
    }
    return v;
}

int FieldToString(char* out, const char* field, int width) {
    int len = 0;
    while (len < width && field[len] != 0) {
        out[len] = field[len];
        len++;
    }
    while (len > 0 && out[len - 1] == ' ')
        len--;
    out[len] = 0;
    return len;
}

int FieldToStringW(wchar_t* out, const wchar_t* field, int width) {
    int len = 0;
    while (len < width && field[len] != 0) {
        out[len] = field[len];
        len++;
    }
    while (len > 0 && out[len - 1] == L' ')
        len--;
    out[len] = 0;
    return len;
}

int StringToField(const char* text, char* field, int width) {
    if (width <= 0) return 0;
    memset(field, ' ', width);
    int n = 0;
    if (text != nullptr)
        for (; n < width && text[n] != 0; n++)
            field[n] = text[n];
    return n;
}

uint16_t CharToCode(char c) {
    return static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
}

int TextToCodes(const char* text, int count, uint16_t* codes) {
    for (int i = 0; i < count; i++)
        codes[i] = CharToCode(text[i]);
    return count;
}

int StringToCodes(const char* text, uint16_t* codes, int capacity) {
    if (capacity <= 0) return 0;
    int n = 0;
    for (; n < capacity - 1 && text[n] != 0; n++)
        codes[n] = CharToCode(text[n]);
    codes[n] = 0;
    return n;
}

int RemoveBlanks(char* text) {
    char quote = 0;
    char* out = text;
    for (const char* p = text; *p != 0; p++) {
        char c = *p;
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ' ' || c == '\t') {
            continue;
        }
        *out++ = c;
    }
    *out = 0;
    return static_cast<int>(out - text);
}

int TrimTrailingBlanks(char* text) {
    int len = static_cast<int>(strlen(text));
    while (len > 0 && text[len - 1] == ' ')
        len--;
    text[len] = 0;
    return len;
}

int TrimTrailingBlanksW(wchar_t* text) {
    int len = static_cast<int>(wcslen(text));
    while (len > 0 && text[len - 1] == L' ')
        len--;
    text[len] = 0;
    return len;
}

namespace {

bool ByteOnlyFormat(int unitext, int format) {
    return !unitext || (format >= SETFMT_CDH && format <= SETFMT_CDS) || format == SETFMT_CPC;
}

} // namespace

uint16_t FormatCharValue(int unitext, int format, int16_t value) {
    if (ByteOnlyFormat(unitext, format)) return CharToCode(static_cast<char>(value & 0xFF));
    return static_cast<uint16_t>(value);
}

uint16_t FormatCharFromText(int unitext, int format, const char* text) {
    if (text == nullptr || text[0] == 0) return 0;
    if (ByteOnlyFormat(unitext, format)) {
        if (text[1] != 0) return 0;
        return CharToCode(text[0]);
    }
    wchar_t wide[4];
    UTF8StringToWide(text, wide, 4);
    return wide[1] == 0 ? static_cast<uint16_t>(wide[0]) : 0;
}
