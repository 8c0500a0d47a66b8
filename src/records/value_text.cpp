// Texts of stored values: fitting a typed number to its field, the verbatim texts and placing field
// texts into the output record.
#include "records/value_text.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/numbers.h"
#include "common/punch_codes.h"
#include "questionnaire/entry_store.h"

namespace {

// Stored in place of a position when the item has no verbatim text.
constexpr uint32_t NO_VERBATIM = 0x80000000u;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool ValidItem(DDS* dds, int item) {
    return item >= 0 && item < dds->nPdsAll && dds->pdsAll != nullptr && dds->lpValues != nullptr;
}

} // namespace

std::string WideToCodePage(const std::wstring& text, UINT codePage) {
    // With length -1 the count includes the terminator, so n is 0 on failure and 1 for an empty
    // text. The string is made one shorter, and the second call puts its terminator on the
    // string's own.
    int n = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(n - 1, 0);
    WideCharToMultiByte(codePage, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// A quiet session still counts the beep; without a session it sounds but cannot be counted.
void WarningBeep(DDS* dds) {
    if (dds == nullptr || !dds->bQuiet) MessageBeep(MB_ICONHAND);
    if (dds != nullptr) dds->nBeeps++;
}

// Checks the characters, formats the value, cuts and rounds it to the width, then rewrites the
// text only if it has to change. The buffer must have room for the rewritten text, up to 32
// characters and a terminator.
double CheckNumberText(HWND, DDS* dds, char* text, int decimals, int width) {
    int length = (int)strlen(text);
    if (length == 0) return MISSING_DOUBLE;
    bool tooLong = length > width || (length == width && text[0] == '.');
    if (length > 32) {
        text[32] = 0;
        length = 32;
    }
    // A lone u is a way to enter a missing value, so it does not beep.
    if ((text[0] == 'u' || text[0] == 'U') && text[1] == 0) return MISSING_DOUBLE;

    // Blanks before the number, one minus before its digits, one point, digits.
    bool started = false, minus = false, digits = false;
    int points = 0;
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        bool ok;
        if (c == ' ')
            ok = !started;
        else if (c == '-')
            ok = !minus && !digits && points == 0;
        else if (c == '.')
            ok = points == 0;
        else
            ok = IsDigit(c);
        if (!ok) {
            WarningBeep(dds);
            // The text keeps its good beginning: "12a" becomes "12", though the value returned is
            // missing.
            text[i] = 0;
            return MISSING_DOUBLE;
        }
        // Once anything but a blank is seen, a further blank is refused, so "1 2" is cut to "1"
        // and a blank.
        started = started || c != ' ';
        minus = minus || c == '-';
        points += c == '.';
        digits = digits || IsDigit(c);
    }
    // Blanks alone, "-" or "." pass the loop but hold no number.
    if (!digits) return MISSING_DOUBLE;
    const double typed = strtod(text, nullptr);

    char formatted[160];
    if (decimals < 1) {
        DoubleToText(typed, formatted);
    } else {
        RoundToText(typed, decimals, formatted);
        if ((int)strlen(formatted) > width) tooLong = true;
    }
    std::string t = formatted;

    if ((int)t.size() > width) {
        // Cut to the width, rounding on the first digit dropped. A whole part wider than the field
        // cannot be shown: the text stays as typed, so that it is refused where it is stored.
        size_t point = t.find('.');
        size_t whole = point == std::string::npos ? t.size() : point;
        if ((int)whole > width) {
            WarningBeep(dds);
            return typed;
        }
        std::string kept = t.substr(0, width);
        char dropped = '0';
        // Looks past the point for the digit: 123.6 at width 3 keeps 123, drops 6 and becomes 124.
        for (size_t i = width; i < t.size(); ++i)
            if (IsDigit(t[i])) {
                dropped = t[i];
                break;
            }
        // The carry steps over the point: 12.96 at width 4 keeps 12.9, and the 6 makes it 13.0.
        // The sign is no digit, so negative numbers round by size, -1.25 to -1.3.
        if (dropped >= '5') {
            bool carry = true;
            for (int i = width - 1; i >= 0 && carry; --i) {
                char& c = kept[i];
                if (!IsDigit(c)) continue;
                if (c == '9') {
                    c = '0';
                } else {
                    ++c;
                    carry = false;
                }
            }
            // All kept digits were 9. 99.97 at width 4 turns to 00.0, then 100.0 after the insert,
            // and loses its last character to give "100.". 999.6 at width 3 would need four
            // places, so the typed value is returned.
            if (carry) {
                if ((int)whole + 1 > width) {
                    WarningBeep(dds);
                    return typed;
                }
                kept.insert(kept[0] == '-' ? 1 : 0, 1, '1');
                kept.pop_back();
            }
        }
        t = kept;
    }

    size_t last = t.find_last_not_of("0 ");
    if (last != std::string::npos && (int)last + 1 >= width) tooLong = true;
    size_t point = t.find('.');
    // A point in the field's last column has no room for a decimal and is dropped with what
    // follows it.
    const bool pointInside = point != std::string::npos && (int)point != width - 1;
    // Nothing was lost, so the operator's own spelling stays in the text.
    if (pointInside && !tooLong && strtod(t.c_str(), nullptr) == typed) return typed;

    // The text shown: the whole part when no decimals fit, else without trailing zeros.
    std::string shown;
    if (!pointInside) {
        shown = t.substr(0, point == std::string::npos ? t.size() : point);
    } else {
        shown = t;
        while (!shown.empty() && (shown.back() == '0' || shown.back() == ' '))
            shown.pop_back();
        // The point is at least one column before the end here, so the added 0 still fits the
        // width.
        if (!shown.empty() && shown.back() == '.') shown += '0';
    }
    if (shown.empty() || shown == "-" || shown.size() > 32) return typed;
    const double value = strtod(shown.c_str(), nullptr);
    if (value != typed) WarningBeep(dds); // the operator hears that the number was changed to fit
    memcpy(text, shown.c_str(), shown.size() + 1);
    return value;
}

// The item's value is a 4-byte position in the shared verbatim block, counted in wide characters,
// not bytes. The text ends at its null, the end of the block or 5,000 characters, whichever comes
// first.
void GetVerbatimTextWide(HWND, DDS* dds, int item, wchar_t* out) {
    out[0] = 0;
    if (!ValidItem(dds, item) || dds->hglbVerbatim == nullptr) return;
    const IDS& d = dds->pdsAll[item];
    if (d.nValueType != VALUE_VERBATIM || d.nKind == KIND_FILTER) return;
    uint32_t at;
    // Copied bytewise, as the offset into the values need not be aligned for a 32-bit read.
    memcpy(&at, dds->lpValues + d.nValueOffset, 4);
    if (at == NO_VERBATIM) return;
    SIZE_T chars = GlobalSize(dds->hglbVerbatim) / sizeof(wchar_t);
    if (at >= chars) return;
    const wchar_t* store = (const wchar_t*)GlobalLock(dds->hglbVerbatim);
    if (store == nullptr) return;
    int n = 0;
    for (SIZE_T i = at; i < chars && store[i] != 0 && n < VERBATIM_TEXT_SIZE - 1; ++i)
        out[n++] = store[i];
    out[n] = 0;
    GlobalUnlock(dds->hglbVerbatim);
}

void GetVerbatimText(HWND hwnd, DDS* dds, int item, char* out) {
    // The static buffer keeps 5,001 wide characters off the stack; two threads must not call this
    // at once.
    static wchar_t wide[VERBATIM_TEXT_SIZE];
    GetVerbatimTextWide(hwnd, dds, item, wide);
    out[0] = 0;
    std::string text = WideToCodePage(wide, CP_ACP);
    // In a double-byte code page 3,000 characters can take 6,000 bytes. CharNextA steps over whole
    // characters, so 2,500 of them are kept and none is split.
    if ((int)text.size() > VERBATIM_TEXT_SIZE - 1) {
        // Cut at a character boundary of the code page.
        int n = 0;
        for (const char* p = text.c_str(); *p != 0;) {
            const char* next = CharNextA(p);
            if (next - text.c_str() > VERBATIM_TEXT_SIZE - 1) break;
            n = (int)(next - text.c_str());
            p = next;
        }
        text.resize(n);
    }
    memcpy(out, text.c_str(), text.size() + 1);
}

// The column is an offset from 0 in either buffer. No terminator is written and nothing is bounded
// here: the caller must keep column plus count within the record and supply count characters.
void PutRecordText(DDS* dds, int32_t column, const char* text, int count) {
    if (dds->bAsciiData)
        memcpy(dds->lpOutside + column, text, count);
    else
        CharsToPunch(text, count, dds->lpOutsidePunch + column);
}
