// Values of CL variables at run time, CSV field values, and the table increment.
#include "cl/execute/values.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "cl/execute/arith.h"
#include "cl/execute/txcomm.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/csv_readers.h"
#include "common/numbers.h"
#include "common/punch_codes.h"

namespace {

enum : int {
    FMT_ANF = 3,
    FMT_IFB = 56,
    FMT_IFF = 57,
    FMT_ADF = 148,
    FMT_ABF = 187,
    FMT_MISSING = -12345,
};

int16_t Fmt(int k) {
    return lpads->nSetfmtValue[k - 1];
}

int32_t Get32(int32_t w) {
    uint32_t lo = (uint16_t)TxWord(w), hi = (uint16_t)TxWord(w + 1);
    return (int32_t)(lo | hi << 16);
}

void Put32(int32_t w, int32_t v) {
    TxWord(w) = (int16_t)(v & 0xFFFF);
    TxWord(w + 1) = (int16_t)((uint32_t)v >> 16);
}

void Put64(int32_t w, uint64_t v) {
    for (int i = 0; i < 4; ++i)
        TxWord(w + i) = (int16_t)((v >> (16 * i)) & 0xFFFF);
}

} // namespace

const char* const kSystemVarNames[TX_SYSVARS] = {
    "IOBS",   "XIERR",  "XRPTJH", "XRPTJF", "XRPTPG", "XRPTLN", "XERRMS", "XERRDZ", "XERRMK", "XERRET",
    "XERRNT", "XERRRI", "XCNTCA", "XCNTCB", "XCNTPA", "XCNTPB", "XCNTWA", "XCNTWR", "XCNTSD"};

int16_t& TxSpareWord() {
    static int16_t spare = 0;
    spare = 0;
    return spare;
}

void txLoadVar(int n) {
    TXCOMM* tx = TxComm();
    tx->nVarNumber = n;
    tx->nVarKind = SK_NONE;
    if (n < 1 || n > (int)tx->vars.size()) return;
    const VARDIRENTRY& v = tx->vars[n - 1];
    static const int16_t kinds[9] = {SK_NONE, SK_FIELD, SK_MULTI, SK_REAL, SK_INT32,
                                     SK_NONE, SK_NONE,  SK_TEXT,  SK_INT64};
    tx->nVarType = v.nType;
    tx->nVarKind = v.nType >= 1 && v.nType <= 8 ? kinds[v.nType] : (int16_t)SK_NONE;
    tx->nVarCount = v.nCount;
    tx->nVarBit = v.nFirstBit;
    tx->nVarWidth = v.nWidth;
    if (!tx->index.empty() && v.nAddress >= 0 && v.nAddress < (int32_t)tx->index.size()) {
        tx->nVarFirst = tx->index[v.nAddress] + tx->nRecordBase;
        tx->nVarLast = tx->nVarFirst + v.nCount - 1;
    }
}

void TXSTV() {
    TXCOMM* tx = TxComm();
    const int32_t w = tx->nVarFirst;
    switch (tx->nVarKind) {
    case SK_INT32:
        Put32(w, ValueNarrow(tx->llA));
        break;
    case SK_FIELD: {
        const int c = tx->nVarBit, d = tx->nVarWidth;
        const int low = 16 - c - d;
        if (low < 0) break;
        uint16_t word = (uint16_t)TxWord(w);
        const uint16_t keepHigh = c > 0 ? (uint16_t)(0xFFFF << (16 - c)) : 0;
        const uint16_t keepLow = (uint16_t)((1u << low) - 1);
        word = (uint16_t)(word & (keepHigh | keepLow));
        word = (uint16_t)(word | (uint16_t)(tx->nCounter << low));
        TxWord(w) = (int16_t)word;
        break;
    }
    case SK_PUNCH: {
        if (tx->nRecordKind != RK_PUNCH || tx->lpRaw == nullptr || w < 1 || w > tx->nRawCols) {
            LogErrorCL(lpads, 433, "TXSTV", 5);
            break;
        }
        uint16_t col = 0;
        for (int32_t i = 0; i < tx->nListACount; ++i) {
            const int k = tx->listA[i];
            if (k >= 1 && k <= 12) col = (uint16_t)(col | (1u << (16 - k)));
        }
        tx->lpRaw[w] = col;
        break;
    }
    case SK_COLTEXT: {
        const int32_t first = tx->nVarFirst, last = tx->nVarLast;
        if (tx->lpRaw == nullptr || first < 1 || last > tx->nRawCols || last < first) break;
        const int32_t n = last - first + 1;
        const int32_t len = (int32_t)wcsnlen(tx->text1, n);
        if (tx->nRecordKind == RK_WIDE) {
            for (int32_t i = 0; i < n; ++i)
                tx->lpRaw[first + i] = i < len ? tx->text1[i] : L' ';
        } else {
            std::string bytes(n, ' ');
            WideCharToMultiByte(CP_ACP, 0, tx->text1, len, &bytes[0], n, nullptr, nullptr);
            if (tx->nRecordKind == RK_NARROW) {
                char* raw = (char*)tx->lpRaw;
                memcpy(raw + first, bytes.data(), (size_t)n);
            } else {
                std::string cut(tx->text1, tx->text1 + len);
                std::vector<uint16_t> codes((size_t)n);
                std::string conv((size_t)len, ' ');
                WideCharToMultiByte(CP_ACP, 0, tx->text1, len, &conv[0], len, nullptr, nullptr);
                TextToPunch(conv.c_str(), codes.data(), n);
                memcpy(tx->lpRaw + first, codes.data(), (size_t)n * 2);
            }
        }
        break;
    }
    case SK_REAL: {
        uint64_t bits;
        memcpy(&bits, &tx->dR, 8);
        Put64(w, bits);
        break;
    }
    case SK_MULTI: {
        const int32_t start = tx->nVarBit, count = tx->nVarCount;
        for (int32_t b = start; b < start + count; ++b)
            TxWord(w + b / 16) = (int16_t)((uint16_t)TxWord(w + b / 16) & ~(1u << (15 - b % 16)));
        for (int32_t i = 0; i < tx->nListACount; ++i) {
            const int32_t k = tx->listA[i];
            if (k < 1 || k > count) continue;
            const int32_t pos = start + k - 1;
            TxWord(w + pos / 16) = (int16_t)((uint16_t)TxWord(w + pos / 16) | (1u << (15 - pos % 16)));
        }
        break;
    }
    case SK_TEXT:
        txColumnText(2, w, tx->nVarCount, 1, tx->nVarCount);
        break;
    case SK_INT64:
        Put64(w, (uint64_t)tx->llA);
        break;
    default:
        LogErrorCL(lpads, 433, "TXSTV", 5);
        break;
    }
}

int txColumnText(int type, int32_t first, int32_t width, int32_t from, int32_t to) {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    const int32_t n = to - from + 1;
    if (n < 1) {
        if (type == 1) tx->text1[0] = 0;
        return 0;
    }
    const bool wide = run != nullptr && run->bUnitext;
    // The field as characters.
    std::wstring field;
    for (int32_t i = 0; i < width; ++i) {
        wchar_t ch;
        if (wide) {
            ch = (wchar_t)(uint16_t)TxWord(first + i);
        } else {
            const int16_t word = TxWord(first + i / 2);
            ch = (wchar_t)(uint8_t)(i % 2 == 0 ? (word & 0xFF) : ((uint16_t)word >> 8));
        }
        if (ch == 0) break;
        field.push_back(ch);
    }
    if (!wide && !field.empty()) {
        std::string bytes(field.begin(), field.end());
        std::wstring converted(bytes.size(), L' ');
        int m = MultiByteToWideChar(CP_ACP, 0, bytes.data(), (int)bytes.size(), &converted[0],
                                    (int)converted.size());
        converted.resize(m > 0 ? m : 0);
        field = converted;
    }
    if (type == 1) {
        std::wstring out;
        if ((int32_t)field.size() >= from) out = field.substr(from - 1, n);
        out.resize(n, L' ');
        if (n >= TX_TEXT1) out.resize(TX_TEXT1 - 1);
        wcscpy(tx->text1, out.c_str());
        return 0;
    }
    std::wstring text(tx->text1);
    std::wstring result;
    if (from == 1 && to == width) {
        result = text.substr(0, width);
    } else {
        result = field;
        if ((int32_t)result.size() < from - 1) result.resize(from - 1, L' ');
        std::wstring put = text.substr(0, n);
        if ((int32_t)field.size() > to) put.resize(n, L' ');
        result = result.substr(0, from - 1) + put;
        if ((int32_t)result.size() > width) result.resize(width);
    }
    // Store with its NUL: the field has room for width characters and the NUL.
    if (wide) {
        for (int32_t i = 0; i <= width; ++i)
            TxWord(first + i) = i < (int32_t)result.size() ? (int16_t)result[i] : 0;
    } else {
        std::string bytes(result.size() * 2 + 1, 0);
        int m = WideCharToMultiByte(CP_ACP, 0, result.data(), (int)result.size(), &bytes[0],
                                    (int)bytes.size(), nullptr, nullptr);
        bytes.resize(m > width ? width : (m > 0 ? m : 0));
        const int32_t words = (width + 2) / 2;
        for (int32_t i = 0; i < words; ++i) {
            const uint8_t lo = 2 * i < (int32_t)bytes.size() ? (uint8_t)bytes[2 * i] : 0;
            const uint8_t hi = 2 * i + 1 < (int32_t)bytes.size() ? (uint8_t)bytes[2 * i + 1] : 0;
            TxWord(first + i) = (int16_t)(lo | hi << 8);
        }
    }
    return 0;
}

void txCountEvent(int slot) {
    TXCOMM* tx = TxComm();
    if (slot < 1 || slot > TX_SYSVARS || tx->sysSlot[slot] == 0) return;
    const int var = tx->preserveVar[tx->sysSlot[slot] - 1];
    const VARDIRENTRY& v = tx->vars[var - 1];
    if (v.nAddress < 0 || v.nAddress >= (int32_t)tx->index.size()) return;
    const int32_t w = tx->index[v.nAddress] + tx->nRecordBase;
    Put32(w, (int32_t)((uint32_t)Get32(w) + 1));
}

// Value of a bound 32-bit system variable; `fallback` when unbound.
int32_t txSysValue(int slot, int32_t fallback);
int32_t txSysValue(int slot, int32_t fallback) {
    TXCOMM* tx = TxComm();
    if (tx->sysSlot[slot] == 0) return fallback;
    const VARDIRENTRY& v = tx->vars[tx->preserveVar[tx->sysSlot[slot] - 1] - 1];
    return Get32(tx->index[v.nAddress] + tx->nRecordBase);
}
void txSysSet(int slot, int32_t value);
void txSysSet(int slot, int32_t value) {
    TXCOMM* tx = TxComm();
    if (tx->sysSlot[slot] == 0) return;
    const VARDIRENTRY& v = tx->vars[tx->preserveVar[tx->sysSlot[slot] - 1] - 1];
    Put32(tx->index[v.nAddress] + tx->nRecordBase, value);
}

void txPreserve(int type) {
    TXCOMM* tx = TxComm();
    size_t at = 0;
    for (size_t i = 0; i < tx->preserveVar.size(); ++i) {
        const VARDIRENTRY& v = tx->vars[tx->preserveVar[i] - 1];
        const int32_t w = tx->index[v.nAddress] + tx->nRecordBase;
        for (int32_t k = 0; k < tx->preserveWords[i]; ++k, ++at) {
            if (at >= tx->preserveSave.size()) tx->preserveSave.resize(at + 1);
            if (type == 1)
                tx->preserveSave[at] = TxWord(w + k);
            else
                TxWord(w + k) = tx->preserveSave[at];
        }
    }
}

namespace {

// The text of the CSV field from `pos` (quotes taken off, leading and trailing blanks dropped) as
// CSVFileFieldW reads it, without clearing the buffer first: its length.
int CsvFieldText(const wchar_t* text, wchar_t separator, int pos, wchar_t* out, int size) {
    int stored = 0;
    bool quoted = false, begun = false;
    for (;;) {
        const wchar_t c = text[pos];
        if (c == 0) break;
        if (c == L'\r') {
            ++pos;
            continue;
        }
        if (c == L'\n') {
            if (!quoted) break;
            if (stored < size - 1) out[stored++] = L' ';
            begun = true;
            ++pos;
            continue;
        }
        if (!quoted && (c == separator || (c == L' ' && !begun))) {
            if (c == separator) break;
            ++pos;
            continue;
        }
        begun = true;
        if (c == L'"') {
            if (quoted && text[pos + 1] == L'"') {
                if (stored < size - 1) out[stored++] = L'"';
                pos += 2;
            } else {
                quoted = !quoted;
                ++pos;
            }
            continue;
        }
        if (stored < size - 1) out[stored++] = c;
        ++pos;
    }
    while (stored > 0 && out[stored - 1] == L' ')
        --stored;
    out[stored] = 0;
    return stored;
}

// A plain decimal of at most 15 digits ("12", "-3", "4.25"): its value, correctly rounded as wcstod
// gives it, without the C runtime's locale lock. False for anything else (the caller's full reading).
// Both sides of the division are exact doubles, so one rounding gives the nearest value; where
// doubles are worked out in the wider x87 registers the quotient would be rounded twice, and a
// decimal fraction is left to the runtime.
bool PlainDecimal(const wchar_t* f, int len, bool* point, double* value) {
    static const double kTens[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    int i = 0;
    const bool minus = len > 0 && f[0] == L'-';
    if (len > 0 && (f[0] == L'-' || f[0] == L'+')) i = 1;
    int64_t m = 0;
    int digits = 0, decimals = -1;
    for (; i < len; ++i) {
        const wchar_t c = f[i];
        if (c >= L'0' && c <= L'9') {
            m = m * 10 + (c - L'0');
            if (++digits > 15) return false;
            if (decimals >= 0) ++decimals;
        } else if (c == L'.' && decimals < 0) {
            decimals = 0;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
    if (decimals > 0) return false;
#endif
    *point = decimals >= 0;
    const double v = decimals > 0 ? (double)m / kTens[decimals] : (double)m;
    *value = minus ? -v : v;
    return true;
}

// A field of bare digits (at most 15) up to the separator or the line's end: its value. Its value
// does not hang on the formats.
inline bool BareDigits(const wchar_t* t, wchar_t separator, int64_t* value) {
    uint32_t low = 0; // the first nine digits in 32 bits
    int digits = 0;
    while (digits < 9 && t[digits] >= L'0' && t[digits] <= L'9')
        low = low * 10 + (uint32_t)(t[digits++] - L'0');
    int64_t m = low;
    while (digits < 16 && t[digits] >= L'0' && t[digits] <= L'9')
        m = m * 10 + (t[digits++] - L'0');
    const wchar_t end = t[digits];
    if (digits == 0 || digits > 15 ||
        !(end == separator || (end == L'\r' && (t[digits + 1] == L'\n' || t[digits + 1] == 0)) ||
          end == L'\n' || end == 0))
        return false;
    *value = m;
    return true;
}

} // namespace

bool txCsvBareDigits(const wchar_t* text, wchar_t separator, int64_t* value) {
    return BareDigits(text, separator, value);
}

namespace {

// The value as a double; through a 32-bit integer where it fits, which x87 code loads without a
// stall.
double ToDouble(int64_t v) {
    return v == (int32_t)v ? (double)(int32_t)v : (double)v;
}

inline void Store32(int32_t w, int32_t v) {
    TXCOMM* tx = TxComm();
    if (w >= 1 && w < tx->nVarBlockWords && tx->lpVars != nullptr)
        memcpy(&tx->lpVars[w - 1], &v, 4);
    else
        Put32(w, v);
}

// The whole number just read (tx->llA, at most 10^18 or missing) stored in the variable as an
// assignment of it stores it.
void StoreWhole(int variable) {
    TXCOMM* tx = TxComm();
    const int64_t a = tx->llA;
    tx->dR = a == INT64_MIN ? -DBL_MAX : ToDouble(a);
    if (variable < 1 || variable > (int)tx->vars.size()) return;
    const VARDIRENTRY& v = tx->vars[variable - 1];
    const int32_t w = v.nAddress >= 0 && v.nAddress < (int32_t)tx->index.size()
                          ? tx->index[v.nAddress] + tx->nRecordBase
                          : 0;
    if (v.nType != VAR_INTEGER) {
        // beyond 2^53 the value goes through the double, as the assignment's does
        Put64(w, (uint64_t)(a == INT64_MIN || (a < (1LL << 53) && a > -(1LL << 53)) ? a : (int64_t)tx->dR));
    } else if (a == INT64_MIN || a > 1000000000 || a < -1000000000) {
        Store32(w, INT32_MIN);
        if (a != INT64_MIN) txRecordError(460, SV_XERRRI);
    } else {
        Store32(w, (int32_t)a);
    }
}

void ReadField(int variable, int type);

} // namespace

void TXCSVFIELD(int variable, int type) {
    const bool store = type == CURRENT_STORE_WHOLE;
    if (store) type = 8;
    TXCOMM* tx = TxComm();
    const int letter = tx->nSelectedFile == 2 ? 2 : 1;
    const TXLETTER& L = tx->letters[letter];
    const TXUNIT* unit = tx->units[30 + letter];
    int64_t bare = 0;
    int col = -1;
    if ((type == 3 || type == 8) && unit != nullptr && unit->lpTextW != nullptr && variable >= 1 &&
        variable < (int)L.column.size())
        col = L.column[variable];
    if (col >= 0 && col < L.nFields && BareDigits(unit->lpTextW + L.fields[col], unit->cSeparator, &bare)) {
        if (type == 3)
            tx->dR = ToDouble(bare);
        else
            tx->llA = bare;
    } else {
        ReadField(variable, type);
    }
    if (store) StoreWhole(variable);
}

namespace {

// The field's value as any form of it is read (the bare digits above aside).
__attribute__((noinline)) void ReadField(int variable, int type) {
    if (type != 2 && type != 3 && type != 7 && type != 8) return; // nothing taken from the field
    TXCOMM* tx = TxComm();
    const int letter = tx->nSelectedFile == 2 ? 2 : 1;
    TXLETTER& L = tx->letters[letter];
    TXUNIT* unit = tx->units[30 + letter];
    wchar_t field[2049];
    size_t len = 0;
    field[0] = 0;
    TXLETTER::CsvNumber* known = nullptr; // where this field's number is kept for the line
    int16_t fmt[5] = {};
    if (unit != nullptr && unit->lpTextW != nullptr && variable >= 1 && variable < (int)L.column.size()) {
        const int col = L.column[variable];
        if (col >= 0 && col < L.nFields) {
            const int32_t pos = L.fields[col];
            if (type == 3 || type == 8) {
                const size_t slot = (size_t)col * 2 + (type == 8 ? 1 : 0);
                if (slot >= L.csvNumbers.size()) L.csvNumbers.resize(slot + 1, TXLETTER::CsvNumber{});
                known = &L.csvNumbers[slot];
                fmt[0] = Fmt(FMT_ANF);
                fmt[1] = Fmt(FMT_ADF);
                fmt[2] = Fmt(FMT_ABF);
                fmt[3] = Fmt(FMT_IFB);
                fmt[4] = Fmt(FMT_IFF);
                if (known->nStamp == L.nLineStamp && L.nLineStamp != 0 && known->nPos == pos &&
                    known->lpText == unit->lpTextW && memcmp(known->fmt, fmt, sizeof fmt) == 0) {
                    if (type == 3)
                        tx->dR = known->dR;
                    else
                        tx->llA = known->llA;
                    return;
                }
                known->nStamp = 0;
                known->nPos = pos;
                known->lpText = unit->lpTextW;
                memcpy(known->fmt, fmt, sizeof fmt);
            }
            len = (size_t)CsvFieldText(unit->lpTextW, unit->cSeparator, pos, field, 2049);
        }
    }
    switch (type) {
    case 2: {
        tx->listB.clear();
        if (len > 0 && field[0] != L'u' && field[0] != L'U') {
            const wchar_t* p = field;
            while (*p) {
                wchar_t* end = nullptr;
                long v = wcstol(p, &end, 10);
                if (end == p) {
                    ++p;
                } else {
                    if (v > 0) {
                        auto it = tx->listB.begin();
                        while (it != tx->listB.end() && *it < v)
                            ++it;
                        if (it == tx->listB.end() || *it != v) tx->listB.insert(it, (int16_t)v);
                    }
                    p = end;
                    if (*p) ++p;
                }
            }
        }
        tx->nListBCount = (int32_t)tx->listB.size();
        break;
    }
    case 7:
        wcsncpy(tx->text1, field, TX_TEXT1 - 1);
        tx->text1[TX_TEXT1 - 1] = 0;
        break;
    case 3:
    case 8: {
        bool missing = false, point = false;
        double value = 0;
        if (PlainDecimal(field, (int)len, &point, &value) && (field[0] != L'-' || Fmt(FMT_ANF)) &&
            !(type == 8 && point && !Fmt(FMT_ADF))) {
            // the common case: a plain number, read without the runtime
        } else {
            std::wstring f(field, len);
            if (f.empty()) {
                const int16_t ifb = Fmt(FMT_IFB);
                missing = ifb == FMT_MISSING;
                value = ifb;
            } else if (f[0] == L'u' || f[0] == L'U') {
                missing = true;
            } else {
                if (f.size() == 10 && f[2] == L'/' && f[5] == L'/')
                    f = f.substr(6, 4) + f.substr(3, 2) + f.substr(0, 2);
                else if (f.size() == 8 && f[2] == L':' && f[5] == L':')
                    f = f.substr(0, 2) + f.substr(3, 2) + f.substr(6, 2);
                while (!f.empty() && f.back() == L' ')
                    f.pop_back();
                bool faulty = false;
                if (!Fmt(FMT_ABF) && f.find(L' ') != std::wstring::npos) faulty = true;
                if (!Fmt(FMT_ANF) && f.find(L'-') != std::wstring::npos) faulty = true;
                if (type == 8 && !Fmt(FMT_ADF) && f.find_first_of(L".dDeE") != std::wstring::npos)
                    faulty = true;
                if (!faulty) {
                    wchar_t* end = nullptr;
                    value = wcstod(f.c_str(), &end);
                    if (f.empty() || end == nullptr || *end != 0) faulty = true;
                }
                if (faulty) {
                    const int16_t iff = Fmt(FMT_IFF);
                    missing = iff == FMT_MISSING;
                    value = iff;
                }
            }
        }
        if (type == 3) {
            tx->dR = missing ? -DBL_MAX : value;
        } else if (missing || !(std::fabs(value) <= 1e18)) {
            tx->llA = INT64_MIN;
        } else {
            tx->llA = (int64_t)std::trunc(value);
        }
        if (known != nullptr) {
            known->dR = tx->dR;
            known->llA = tx->llA;
            known->nStamp = L.nLineStamp;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

int TXDIS(int code, int32_t position) {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    if (code == ITF_FLUSH) return ItfCacheFlush(&tx->cache, run);
    if (code < 0) return 0;
    return ItfCacheAccess(&tx->cache, run, code, position);
}

namespace {

// Adds v to the cells of the rows of list A by the columns of list B (each with its total first when
// asked) of the table part at word partAt: through the cache when a cell's page is not the one
// used last, else there straight, as the cache would.
template <class T>
void AddCells(TXCOMM* tx, T v, int32_t partAt, int32_t rows, int32_t cols, bool rowTotal, bool colTotal,
              int32_t nRows, int32_t nCols) {
    constexpr bool isFloat = sizeof(T) == 4;
    constexpr int32_t s = isFloat ? 2 : 4;
    ITFCACHE* cache = &tx->cache;
    const int16_t* listA = tx->listA.data();
    const int16_t* listB = tx->listB.data();
    int32_t pageFirst = 0; // the first word of the page used last, 0 none
    BYTE* page = nullptr;
    for (int32_t i = 0; i < nRows; ++i) {
        const int32_t r = rowTotal ? (i == 0 ? 0 : listA[i - 1]) : listA[i];
        if (r < 0 || r >= rows) continue;
        const int32_t rowAt = partAt + r * cols * s;
        for (int32_t j = 0; j < nCols; ++j) {
            const int32_t c = colTotal ? (j == 0 ? 0 : listB[j - 1]) : listB[j];
            if (c < 0 || c >= cols) continue;
            const int32_t pos = rowAt + c * s;
            if (pageFirst == 0 || (uint32_t)(pos - pageFirst) >= (uint32_t)ITF_PAGE_WORDS) {
                if constexpr (isFloat)
                    cache->fReg32 = v;
                else
                    cache->dReg64 = v;
                TXDIS(isFloat ? ITF_ADD_FLOAT : ITF_ADD_DOUBLE, pos);
                const int32_t last = cache->nLastSlot;
                const bool there = cache->bSetUp && last >= 0 && pos >= 1 &&
                                   cache->lpPage[last] == (pos - 1) / ITF_PAGE_WORDS;
                pageFirst = there ? cache->lpPage[last] * ITF_PAGE_WORDS + 1 : 0;
                page = there ? cache->lpSlots + (size_t)last * ITF_PAGE_SIZE : nullptr;
                continue;
            }
            BYTE* cell = page + (pos - pageFirst) * 2;
            T sum;
            memcpy(&sum, cell, sizeof sum);
            sum += v;
            memcpy(cell, &sum, sizeof sum);
        }
    }
}

} // namespace

void txIncrementTable() {
    TXCOMM* tx = TxComm();
    const int16_t* op = tx->lpCode + tx->nPos; // operand words 0..7
    tx->nPos += 9;
    if (tx->bNoTabulate) return;
    const int32_t start = (int32_t)((uint16_t)op[0] | (uint32_t)(uint16_t)op[1] << 16);
    const int32_t base = (start + 1) / 2;
    const int32_t cols = op[2], rows = op[3], kind = op[4];
    const int16_t ccheck = op[5], rcheck = op[6], flags = op[7];
    if (flags & 8) {
        tx->listA.resize((size_t)tx->nListACount);
        tx->listA.push_back(tx->nListACount == 0 ? 1 : 2);
        ++tx->nListACount;
    }
    const bool isFloat = kind == 1 || kind == 2;
    const int s = isFloat ? 2 : 4;
    const int parts = kind == 5 ? 3 : (kind == 2 || kind == 4 ? 2 : 1);
    const double undef = -DBL_MAX;
    const bool wUndef = tx->dW1 == undef || tx->dW2 == undef;
    const bool rowTotal = (flags & 2) != 0, colTotal = (flags & 1) != 0;
    double v = wUndef ? 0 : tx->dW1 * tx->dW2;
    for (int p = 0; p < parts; ++p) {
        if (p == 1) {
            v = 1;
            clvars* run = TxRun();
            if (run != nullptr && run->bOldWq && lpads->nMinShow == 0) v = tx->dW2 == undef ? 0 : tx->dW2;
        } else if (p == 2) {
            v = wUndef ? 0 : (tx->dW1 * tx->dW2) * (tx->dW1 * tx->dW2);
        }
        if (v == 0) continue;
        const int32_t nRows = tx->nListACount + (rowTotal ? 1 : 0);
        if (nRows == 0) continue;
        if (rcheck != 0 && tx->nListACount == 0) continue;
        if ((rcheck & 0x8000) && tx->nListACount > 0 && tx->listA[0] >= rows + rcheck) continue;
        if (!colTotal && tx->nListBCount == 0) continue;
        if (ccheck != 0 && tx->nListBCount == 0) continue;
        if (ccheck < 0 && tx->listB[0] >= cols + ccheck) continue;
        const int32_t nCols = tx->nListBCount + (colTotal ? 1 : 0);
        const int32_t partAt = base + p * rows * cols * s;
        if (isFloat)
            AddCells<float>(tx, (float)v, partAt, rows, cols, rowTotal, colTotal, nRows, nCols);
        else
            AddCells<double>(tx, v, partAt, rows, cols, rowTotal, colTotal, nRows, nCols);
        if (isFloat && p >= 1) break;
    }
}

void txExpandPairs() {
    TXCOMM* tx = TxComm();
    const int16_t* op = tx->lpCode + tx->nPos;
    tx->nPos += 3;
    const int32_t value = (int32_t)((uint16_t)op[0] | (uint32_t)(uint16_t)op[1] << 16);
    const int32_t n = (int32_t)((uint32_t)value >> 16), first = value & 0xFFFF;
    const int32_t count = std::min<int32_t>(tx->nListBCount, (int32_t)tx->listB.size());
    if (count < 2) return;
    std::vector<int16_t> codes(tx->listB.begin(), tx->listB.begin() + count);
    tx->listB.resize((size_t)count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t a = codes[i];
        if (a < 1 || a > n - 1) continue;
        for (int32_t j = i + 1; j < count; ++j) {
            const int32_t b = codes[j];
            if (b > n || b <= a) continue;
            if ((int32_t)tx->listB.size() >= TX_LIST_MAX) {
                txRecordError(467, SV_XERRMK);
                tx->nListBCount = (int32_t)tx->listB.size();
                return;
            }
            // Pairs (1,2) = 1, (1,3) = 2, ..., (n-1,n).
            const int32_t number = (a - 1) * n - a * (a - 1) / 2 + (b - a);
            tx->listB.push_back((int16_t)(first + number - 1));
        }
    }
    tx->nListBCount = (int32_t)tx->listB.size();
}

void txPunchRecord() {
    TXCOMM* tx = TxComm();
    const int16_t* op = tx->lpCode + tx->nPos;
    tx->nPos += 4;
    const int32_t first = (int32_t)((uint16_t)op[0] | (uint32_t)(uint16_t)op[1] << 16);
    const int32_t m = op[2];
    std::vector<int16_t> codes(tx->listA.begin(), tx->listA.begin() + tx->nListACount);
    if (codes.empty() && tx->nElseCode != 0) codes.push_back((int16_t)tx->nElseCode);
    if (tx->lpRaw == nullptr || tx->nRecordKind != RK_PUNCH) return;
    auto col = [&](int32_t c) -> uint16_t* {
        static uint16_t spare;
        return c >= 1 && c <= tx->nRawCols ? &tx->lpRaw[c] : &spare;
    };
    for (int32_t i = 0; i < m / 12; ++i)
        *col(first + i) = 0;
    if (m % 12 > 0) *col(first + m / 12) &= (uint16_t) ~(0xFFFFu << (16 - m % 12));
    for (int16_t k : codes) {
        if (k < 1) continue;
        const int32_t j = (k - 1) % 12 + 1;
        *col(first + (k - 1) / 12) |= (uint16_t)(1u << (16 - j));
    }
}

void txIncrementStats() {
    TXCOMM* tx = TxComm();
    const int16_t* op = tx->lpCode + tx->nPos; // operand words 0..7
    tx->nPos += 9;
    if (tx->bNoTabulate) return;
    const int32_t start = (int32_t)((uint16_t)op[0] | (uint32_t)(uint16_t)op[1] << 16);
    const int32_t m = op[2], sets = op[3], kind = op[4], lim = op[5], flags = op[7];
    const double undef = -DBL_MAX;
    const double x = tx->dStat;
    if (x == undef && (flags & 4)) return;
    const int32_t countB = std::min<int32_t>(tx->nListBCount, (int32_t)tx->listB.size());
    if (lim != 0 && countB == 0) return;
    if (lim < 0 && tx->listB[0] >= m + lim) return;
    std::vector<int32_t> codes;
    if (flags & 1) codes.push_back(0);
    for (int32_t i = 0; i < countB; ++i)
        codes.push_back(tx->listB[i]);
    if (codes.empty()) return;
    const bool isFloat = kind == 1 || kind == 2;
    const int s = isFloat ? 2 : 4;
    const int count = kind == 5 ? 3 : (kind == 2 || kind == 4) ? 2 : 1;
    const bool wUndef = tx->dW1 == undef || tx->dW2 == undef;
    clvars* run = TxRun();
    int32_t base = (start + 1) / 2;
    for (int set = 0; set < count; ++set, base += m * sets * s) {
        double w = wUndef ? 0 : tx->dW1 * tx->dW2;
        if (set == 1) {
            if (isFloat || (run != nullptr && run->bOldWq && lpads->nMinShow == 0))
                w = tx->dW2 == undef ? 0 : tx->dW2;
            else
                w = 1.0;
        } else if (set == 2) {
            w = w * w;
        }
        if (w == 0) continue;
        const double values[4] = {w, x == undef ? 0 : w, x == undef ? 0 : w * x, x == undef ? 0 : w * x * x};
        for (int32_t c : codes) {
            if (c < 0 || c >= m) continue; // a code outside the part has no cell
            for (int k = 0; k < 4; ++k) {
                const int32_t pos = base + (c + k * m) * s;
                if (isFloat) {
                    tx->cache.fReg32 = (float)values[k];
                    TXDIS(ITF_ADD_FLOAT, pos);
                } else {
                    tx->cache.dReg64 = values[k];
                    TXDIS(ITF_ADD_DOUBLE, pos);
                }
            }
        }
    }
}
