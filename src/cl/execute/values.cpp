// Values of CL variables at run time and the table increment.
#include "cl/execute/values.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "cl/execute/txcomm.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_words.h"
#include "cl/run/csv_readers.h"
#include "common/numbers.h"
#include "common/punch_codes.h"

using namespace txwords;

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

namespace {

// A text as the .IDF layouts 1 and 2 hold it: one byte per character, the two bytes of every word
// swapped, blanks after the text and no NUL. 1 when a put's text was shorter than the range.
int OldLayoutText(TXCOMM* tx, int type, int32_t first, int32_t width, int32_t from, int32_t n) {
    auto place = [&](int32_t i, int* shift) {
        *shift = i % 2 == 0 ? 8 : 0;
        return first + i / 2;
    };
    if (type == 1) {
        std::string bytes;
        for (int32_t i = from - 1; i < from - 1 + n && i < width; ++i) {
            int shift;
            const int32_t w = place(i, &shift);
            const char b = (char)(((uint16_t)TxWord(w) >> shift) & 0xFF);
            bytes.push_back(b == 0 ? ' ' : b);
        }
        std::wstring out(bytes.size(), L' ');
        const int m = bytes.empty() ? 0
                                    : MultiByteToWideChar(CP_ACP, 0, bytes.data(), (int)bytes.size(), &out[0],
                                                          (int)out.size());
        out.resize(m > 0 ? m : 0);
        out.resize(n, L' ');
        if (n >= TX_TEXT1) out.resize(TX_TEXT1 - 1);
        wcscpy(tx->text1, out.c_str());
        return 0;
    }
    const std::wstring text(tx->text1);
    std::string bytes(text.size() * 2 + 1, 0);
    const int m = text.empty() ? 0
                               : WideCharToMultiByte(CP_ACP, 0, text.data(), (int)text.size(), &bytes[0],
                                                     (int)bytes.size(), nullptr, nullptr);
    bytes.resize(m > 0 ? m : 0);
    const int shorter = (int32_t)bytes.size() < n ? 1 : 0;
    bytes.resize(n, ' ');
    for (int32_t k = 0; k < n && from - 1 + k < width; ++k) {
        int shift;
        const int32_t w = place(from - 1 + k, &shift);
        const uint16_t keep = (uint16_t)TxWord(w) & (uint16_t)(shift == 8 ? 0x00FF : 0xFF00);
        TxWord(w) = (int16_t)(keep | (uint16_t)(uint8_t)bytes[(size_t)k] << shift);
    }
    return shorter;
}

} // namespace

int txColumnText(int type, int32_t first, int32_t width, int32_t from, int32_t to) {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    const int32_t n = to - from + 1;
    if (n < 1) {
        if (type == 1) tx->text1[0] = 0;
        return 0;
    }
    // Values read from an .IDF of layout 1 or 2.
    if (tx->nStageKind == STAGE_TABLES && (tx->nIdfLayout == 1 || tx->nIdfLayout == 2))
        return OldLayoutText(tx, type, first, width, from, n);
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
    std::vector<int32_t>& places = tx->preserveAt;
    if (places.empty()) {
        for (size_t i = 0; i < tx->preserveVar.size(); ++i) {
            const VARDIRENTRY& v = tx->vars[tx->preserveVar[i] - 1];
            for (int32_t k = 0; k < tx->preserveWords[i]; ++k)
                places.push_back(tx->index[v.nAddress] + k);
        }
    }
    if (tx->preserveSave.size() < places.size()) tx->preserveSave.resize(places.size());
    int16_t* save = tx->preserveSave.data();
    int16_t* vars = tx->lpVars;
    const int32_t last = vars != nullptr ? tx->nVarBlockWords : 0, base = tx->nRecordBase;
    // Words outside the variable data save as 0 and are not restored (as TxWord has them).
    for (size_t j = 0; j < places.size(); ++j) {
        const int32_t x = places[j] + base;
        const bool inside = x >= 1 && x <= last;
        if (type == 1)
            save[j] = inside ? vars[x - 1] : (int16_t)0;
        else if (inside)
            vars[x - 1] = save[j];
    }
}

int TXDIS(int code, int32_t position) {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    if (code == ITF_FLUSH) return ItfCacheFlush(&tx->cache, run);
    if (code < 0) return 0;
    return ItfCacheAccess(&tx->cache, run, code, position);
}

namespace {

// Adds v to the cells of the rows of list A by the columns of list B (each with its total first when
// asked) of the table part of shape p at word partAt, nRows by nCols of them: through the cache when
// a cell's page is not the one used last, else there straight, as the cache would (the register set
// as it sets it).
template <class T>
void AddCells(TXCOMM* tx, T v, int32_t partAt, const TxPartShape& p, int32_t nRows, int32_t nCols) {
    const int32_t rows = p.rows, cols = p.cols;
    const bool rowTotal = p.rowTotal, colTotal = p.colTotal;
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
                if (ItfCacheLastCell(cache, pos) == nullptr) {
                    TXDIS(isFloat ? ITF_ADD_FLOAT : ITF_ADD_DOUBLE, pos);
                    const int32_t last = cache->nLastSlot;
                    const bool there = cache->bSetUp && last >= 0 && pos >= 1 &&
                                       cache->lpPage[last] == (pos - 1) / ITF_PAGE_WORDS;
                    pageFirst = there ? cache->lpPage[last] * ITF_PAGE_WORDS + 1 : 0;
                    page = there ? cache->lpSlots + (size_t)last * ITF_PAGE_SIZE : nullptr;
                    continue;
                }
                // the page used last, marked changed: the cell is added there
                pageFirst = cache->lpPage[cache->nLastSlot] * ITF_PAGE_WORDS + 1;
                page = cache->lpSlots + (size_t)cache->nLastSlot * ITF_PAGE_SIZE;
            }
            BYTE* cell = page + (pos - pageFirst) * 2;
            T sum;
            memcpy(&sum, cell, sizeof sum);
            sum += v;
            memcpy(cell, &sum, sizeof sum);
        }
    }
}

// The cells f of one part of a table, when every cell lies in the page used last or the one used
// before it: added there straight (the register set as the cache sets it); false, having done
// nothing, otherwise.
template <class T> bool AddFewCells(TXCOMM* tx, T v, int32_t partAt, int32_t cols, const TxFewCells& f) {
    constexpr int32_t s = sizeof(T) == 4 ? 2 : 4;
    // the first row and the last, the first column and the last (a total, code 0, first)
    const int32_t r0 = f.r[0], r1 = f.r[f.nr - 1], c0 = f.c[0], c1 = f.c[f.nc - 1];
    const int32_t first = partAt + (r0 * cols + c0) * s, last = partAt + (r1 * cols + c1) * s;
    ITFCACHE* cache = &tx->cache;
    if (first < 1 || (first - 1) / ITF_PAGE_WORDS != (last - 1) / ITF_PAGE_WORDS) return false;
    const int32_t slot = ItfCacheNearSlot(cache, first);
    if (slot < 0) return false;
    if constexpr (sizeof(T) == 4)
        cache->fReg32 = v;
    else
        cache->dReg64 = v;
    cache->lpState[slot] = 2; // changed, as an add through the cache marks it
    BYTE* cell =
        cache->lpSlots + (size_t)slot * ITF_PAGE_SIZE + (size_t)((uint32_t)(first - 1) % ITF_PAGE_WORDS) * 2;
    const int32_t rowBytes = (r1 - r0) * cols * s * 2, colBytes = (c1 - c0) * s * 2;
    for (int i = 0; i < f.nr; ++i, cell += rowBytes)
        for (int j = 0; j < f.nc; ++j) {
            T sum;
            memcpy(&sum, cell + j * colBytes, sizeof sum);
            sum += v;
            memcpy(cell + j * colBytes, &sum, sizeof sum);
        }
    return true;
}

// The increment of a table of one part (kinds 1 and 3) by lists A and B of at most one code each,
// as the general increment makes it: false, having done nothing, when a cell lies outside the pages
// used last and before it.
inline bool IncrementFew(TXCOMM* tx, const int16_t* op) {
    const int32_t base = (ClJoin32(op[0], op[1]) + 1) / 2;
    const double undef = -DBL_MAX;
    if (tx->dW1 == undef || tx->dW2 == undef) return true;
    const double v = tx->dW1 * tx->dW2;
    const int32_t nA = tx->nListACount, nB = tx->nListBCount;
    TxFewCells f;
    if (v == 0 || !txFewCells(op, nA, nA > 0 ? tx->listA[0] : -1, nB, nB > 0 ? tx->listB[0] : -1, &f))
        return true;
    return op[4] == 1 ? AddFewCells<float>(tx, (float)v, base, op[2], f)
                      : AddFewCells<double>(tx, v, base, op[2], f);
}

// The increment of every part of the table of the operand words op.
void IncrementParts(TXCOMM* tx, const int16_t* op) {
    const int32_t start = ClJoin32(op[0], op[1]);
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
        const bool few = tx->nListACount <= 1 && tx->nListBCount <= 1;
        TxFewCells f;
        const TxPartShape shape{rows, cols, rowTotal, colTotal};
        if (few && !txFewCellsOf(shape, tx->nListACount == 1 ? tx->listA[0] : -1,
                                 tx->nListBCount == 1 ? tx->listB[0] : -1, &f)) {
        } else if (few && (isFloat ? AddFewCells<float>(tx, (float)v, partAt, cols, f)
                                   : AddFewCells<double>(tx, v, partAt, cols, f))) {
        } else if (isFloat) {
            AddCells<float>(tx, (float)v, partAt, shape, nRows, nCols);
        } else {
            AddCells<double>(tx, v, partAt, shape, nRows, nCols);
        }
        if (isFloat && p >= 1) break;
    }
}

} // namespace

void txIncrementTable() {
    TXCOMM* tx = TxComm();
    const int16_t* op = tx->lpCode + tx->nPos; // operand words 0..7
    tx->nPos += 9;
    if (tx->bNoTabulate) return;
    if ((op[4] == 1 || op[4] == 3) && (op[7] & 8) == 0 && tx->nListACount <= 1 && tx->nListBCount <= 1 &&
        IncrementFew(tx, op))
        return;
    IncrementParts(tx, op);
}

void txPunchRecord() {
    TXCOMM* tx = TxComm();
    const int16_t* op = tx->lpCode + tx->nPos;
    tx->nPos += 4;
    const int32_t first = ClJoin32(op[0], op[1]);
    const int32_t m = op[2];
    // The list's live count: a DEFINE list is stored without being closed first.
    tx->nListACount = (int32_t)tx->listA.size();
    std::vector<int16_t> codes(tx->listA.begin(), tx->listA.end());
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
    const int32_t start = ClJoin32(op[0], op[1]);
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
