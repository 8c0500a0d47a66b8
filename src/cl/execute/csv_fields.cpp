// CSV field values: a field of the current CSV line read into register A or R, and stored.
#include "cl/execute/csv_fields.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "cl/execute/arith.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_opcodes.h"

using namespace txwords;

namespace {

// The text of the CSV field from `pos` (quotes taken off, leading and trailing blanks dropped) as
// CSVFileFieldW reads it, without clearing the buffer first: its length. Trailing blanks stay when
// trim is off (byte text whose characters are cut after its conversion).
template <typename Ch>
int CsvFieldText(const Ch* text, unsigned separator, int pos, Ch* out, int size, bool trim = true) {
    int stored = 0;
    bool quoted = false, begun = false;
    for (;;) {
        const unsigned c = text[pos];
        if (c == 0) break;
        if (c == '\r' && !txLoneCR(text, pos)) {
            ++pos;
            continue;
        }
        if (c == '\n' || c == '\r') {
            if (!quoted) break;
            if (stored < size - 1) out[stored++] = (Ch)' ';
            begun = true;
            ++pos;
            continue;
        }
        if (!quoted && (c == separator || (c == ' ' && !begun))) {
            if (c == separator) break;
            ++pos;
            continue;
        }
        begun = true;
        if (c == '"') {
            if (quoted && (unsigned)text[pos + 1] == '"') {
                if (stored < size - 1) out[stored++] = (Ch)'"';
                pos += 2;
            } else {
                quoted = !quoted;
                ++pos;
            }
            continue;
        }
        if (stored < size - 1) out[stored++] = (Ch)c;
        ++pos;
    }
    while (trim && stored > 0 && out[stored - 1] == (Ch)' ')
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

// A field of a sign and digits only whose value lies within +-10^18: that value, exactly.
bool WholeDigits(const std::wstring& f, int64_t* value) {
    size_t i = f.size() > 0 && (f[0] == L'-' || f[0] == L'+') ? 1 : 0;
    if (i == f.size()) return false;
    while (i + 1 < f.size() && f[i] == L'0')
        ++i;
    if (f.size() - i > 19) return false;
    uint64_t m = 0;
    for (; i < f.size(); ++i) {
        if (f[i] < L'0' || f[i] > L'9') return false;
        m = m * 10 + (uint64_t)(f[i] - L'0');
    }
    if (m > 1000000000000000000ULL) return false;
    *value = f[0] == L'-' ? -(int64_t)m : (int64_t)m;
    return true;
}

} // namespace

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

int txCsvFieldWide(const TXPIECES& text, wchar_t separator, int32_t pos, wchar_t* out, int size) {
    if (text.nUnit == 2)
        return CsvFieldText(reinterpret_cast<const wchar_t*>(text.lpBuf), separator, pos, out, size);
    // Byte text: its bytes, enough for size - 1 characters, converted, cut and then trimmed.
    char bytes[2049 * 4 + 8];
    const int room = std::min<int>((int)sizeof bytes, size * 4 + 8);
    const int n = CsvFieldText(text.lpBuf, separator, pos, bytes, room, false);
    int w = 0;
    bool ascii = true;
    for (int i = 0; i < n && ascii; ++i)
        ascii = (signed char)bytes[i] >= 0;
    if (ascii) {
        for (w = 0; w < n && w < size - 1; ++w)
            out[w] = (wchar_t)bytes[w];
    } else {
        w = n > 0 ? MultiByteToWideChar(text.nCodePage, 0, bytes, n, nullptr, 0) : 0;
        if (w <= size - 1) {
            if (w > 0) MultiByteToWideChar(text.nCodePage, 0, bytes, n, out, w);
        } else {
            std::wstring all((size_t)w, L' ');
            MultiByteToWideChar(text.nCodePage, 0, bytes, n, &all[0], w);
            w = size - 1;
            wmemcpy(out, all.data(), (size_t)w);
        }
    }
    while (w > 0 && out[w - 1] == L' ')
        --w;
    out[w] = 0;
    return w;
}

int32_t txCsvIntWord(int variable) {
    const TXCOMM* tx = TxComm();
    if (variable < 1 || variable > (int)tx->vars.size()) return -1;
    const VARDIRENTRY& v = tx->vars[(size_t)variable - 1];
    if (v.nType != VAR_INTEGER || v.nAddress < 0 || v.nAddress >= (int32_t)tx->index.size()) return -1;
    return tx->index[(size_t)v.nAddress];
}

void TXCSVFIELD(int variable, int type) {
    const bool store = type == CURRENT_STORE_WHOLE;
    if (store) type = 8;
    TXCOMM* tx = TxComm();
    const int letter = tx->nSelectedFile == 2 ? 2 : 1;
    const TXLETTER& L = tx->letters[letter];
    const TXUNIT* unit = tx->units[30 + letter];
    int64_t bare = 0;
    int col = -1;
    if ((type == 3 || type == 8) && unit != nullptr && unit->text.lpBuf != nullptr && variable >= 1 &&
        variable < (int)L.column.size())
        col = L.column[variable];
    if (col >= 0 && col < L.nFields && col < (int)L.digits.size() && (bare = L.digits[(size_t)col]) >= 0) {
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
    if (unit != nullptr && unit->text.lpBuf != nullptr && variable >= 1 && variable < (int)L.column.size()) {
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
                    known->lpText == unit->text.lpBuf && memcmp(known->fmt, fmt, sizeof fmt) == 0) {
                    if (type == 3)
                        tx->dR = known->dR;
                    else
                        tx->llA = known->llA;
                    return;
                }
                known->nStamp = 0;
                known->nPos = pos;
                known->lpText = unit->text.lpBuf;
                memcpy(known->fmt, fmt, sizeof fmt);
            }
            len = (size_t)txCsvFieldWide(unit->text, unit->cSeparator, pos, field, 2049);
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
                    // a code the 16-bit list cannot hold is no code of any variable
                    if (v > 0 && v <= INT16_MAX) {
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
        bool missing = false, point = false, exact = false;
        double value = 0;
        int64_t whole = 0;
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
                // Only a decimal number: no hexadecimal, inf or nan, and none beyond the doubles.
                if (!faulty && txDecimalText(f.data(), f.size())) {
                    wchar_t* end = nullptr;
                    value = wcstod(f.c_str(), &end);
                    if (end == nullptr || *end != 0 || !std::isfinite(value)) faulty = true;
                } else {
                    faulty = true;
                }
                // A whole number of more digits than a double holds exactly keeps them all.
                if (!faulty && type == 8) exact = WholeDigits(f, &whole);
                if (faulty) {
                    const int16_t iff = Fmt(FMT_IFF);
                    missing = iff == FMT_MISSING;
                    value = iff;
                }
            }
        }
        if (type == 3) {
            tx->dR = missing ? -DBL_MAX : value;
        } else if (exact && !missing) {
            tx->llA = whole;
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
