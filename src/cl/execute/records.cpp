// The instructions of compiled CL code that work on the data record's columns, the text registers,
// the temporary array area and the record-list forms of code lists, and the column and bit tests.
#include "cl/execute/opcode_routines.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cl/execute/operands.h"
#include "cl/execute/arith.h"
#include "cl/execute/faults.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "common/punch_codes.h"
#include "common/text_convert.h"
#include "common/text_files.h"

using namespace txops;

namespace {

// Each public routine is a switch over one group of opcodes: it takes the operands from the
// instruction words w, does the work on the state in TXCOMM and goes on to the next instruction
// through Done, or returns TX_NOT_MINE for an opcode of another group. Registers link the
// instructions: OP_ARRAY leaves an element's place, type and size for a later OP_ELEMENT or
// OP_TESTELEMENT, and the code lists, the counter, llA, dR and the two texts carry values onwards.
// Columns and array places are checked against their limits before the record or the area is
// touched.
constexpr double M = -DBL_MAX;
// Marks an undefined integer in llA, as M marks an undefined real in dR. A 4-byte array element
// holds INT32_MIN for it instead, so the marker has to be changed when such an element is read.
constexpr int64_t kUndef64 = INT64_MIN;
// The longest text a register takes. The closing zero is written at index 2000, so the registers
// need 2001 places.
constexpr int32_t kTextMax = 2000;
// The twelve punch rows are the top bits of a column's word, from row 12 at 0x8000 down to row 9
// at 0x0010; the low four bits are no punches.
constexpr uint16_t kPunchBits = 0xFFF0;

// Callers pass 1 or 0 or the masked bits themselves, so a truth can be any 16-bit value, negative
// ones included. When the push fails, the instruction ends as a fault and does not move on.
int Test(TXCOMM* tx, int16_t truth, int32_t next) {
    if (!txPushTruth(truth)) return TXC_FAULT;
    return Done(tx, next);
}

// Each turn clears the lowest bit still set, so the loop runs once per set bit: 0xA000 becomes
// 0x8000, then 0, and the result is 2.
int PopCount(uint16_t v) {
    int n = 0;
    for (; v != 0; v = (uint16_t)(v & (v - 1)))
        ++n;
    return n;
}

// ---- Data record columns ----------------------------------------------------------------------

bool Blank(TXCOMM* tx, int32_t c) {
    switch (tx->nRecordKind) {
    case RK_NARROW:
        // lpRaw points to 16-bit words, but a narrow record has one byte per column; without the
        // cast, c would step over two columns at a time.
        return ((const char*)tx->lpRaw)[c] == ' ';
    case RK_WIDE:
        return tx->lpRaw[c] == L' ';
    default:
        return (tx->lpRaw[c] & kPunchBits) == 0;
    }
}

void SetBlank(TXCOMM* tx, int32_t c) {
    switch (tx->nRecordKind) {
    case RK_NARROW:
        ((char*)tx->lpRaw)[c] = ' ';
        break;
    case RK_WIDE:
        tx->lpRaw[c] = L' ';
        break;
    default:
        // No punches is the word 0. The space character 0x20 would leave a bit of the punch rows
        // set, and Blank would call the column filled.
        tx->lpRaw[c] = 0;
        break;
    }
}

// Copies n columns from c1 to c2; the runs may overlap.
void MoveColumns(TXCOMM* tx, int32_t c1, int32_t c2, int32_t n) {
    if (tx->nRecordKind == RK_NARROW)
        memmove((char*)tx->lpRaw + c2, (const char*)tx->lpRaw + c1, (size_t)n);
    else
        memmove(tx->lpRaw + c2, tx->lpRaw + c1, (size_t)n * 2);
}

// The n columns from c as text.
std::wstring ColumnsText(TXCOMM* tx, int32_t c, int32_t n) {
    n = std::min(n, kTextMax);
    std::wstring out;
    if (n <= 0) return out;
    if (tx->nRecordKind == RK_WIDE) {
        out.assign((const wchar_t*)(tx->lpRaw + c), (size_t)n);
    } else if (tx->nRecordKind == RK_NARROW) {
        const char* bytes = (const char*)tx->lpRaw + c;
        // Bytes that pass the check are read as UTF-8, others in the ANSI code page. UTF-8 never
        // gives more wide characters than it has bytes, so n places are enough; the text is then
        // cut to the m characters made, and a failed conversion gives an empty text.
        const UINT page = CheckUTF8Text(bytes, n, nullptr) ? CP_UTF8 : CP_ACP;
        out.assign((size_t)n, L' ');
        const int m = MultiByteToWideChar(page, 0, bytes, n, &out[0], n);
        out.resize(m > 0 ? (size_t)m : 0);
    } else {
        std::string chars((size_t)n, ' ');
        PunchToChars(lpads, tx->lpRaw + c, n, &chars[0]);
        out.assign((size_t)n, L' ');
        const int m = MultiByteToWideChar(CP_ACP, 0, chars.data(), n, &out[0], n);
        out.resize(m > 0 ? (size_t)m : 0);
    }
    // A zero inside the text would end it early when SetText1 copies it as a C string, so it turns
    // into a space.
    for (wchar_t& ch : out)
        if (ch == 0) ch = L' ';
    return out;
}

// wcsncpy writes no closing zero when the text has 2000 characters or more, so the last place is
// set by hand.
void SetText1(TXCOMM* tx, const std::wstring& text) {
    wcsncpy(tx->text1, text.c_str(), kTextMax);
    tx->text1[kTextMax] = 0;
}

// ---- Text variables ---------------------------------------------------------------------------

// A character position operand: f below 0 names an integer variable holding it.
int32_t TextPosition(TXCOMM* tx, int32_t f, int32_t n) {
    int64_t value = f;
    if (f < 0) {
        const int32_t address = -f;
        // The directory entry at this address tells whether the integer has 4 or 8 bytes; without
        // a matching integer entry it is read as 4.
        int size = 4;
        for (const VARDIRENTRY& v : tx->vars)
            if (v.nAddress == address && (v.nType == 4 || v.nType == 8)) {
                size = v.nType == 8 ? 8 : 4;
                break;
            }
        const int32_t at = VarWord(tx, address);
        uint64_t bits = 0;
        // The lowest word comes first: words 5 and 1 give 0x00010005, or 65541. The cast to
        // uint16_t keeps a negative word from setting the bits above its own.
        for (int i = 0; i < size / 2; ++i)
            bits |= (uint64_t)(uint16_t)TxWord(at + i) << (16 * i);
        value = size == 8 ? (int64_t)bits : (int64_t)(int32_t)(uint32_t)bits;
    }
    // A position outside the text moves to the nearer end: with n = 10, -3 gives 1 and 15 gives
    // 10. The marker of an undefined integer is negative and so gives 1 as well.
    if (value < 1) return 1;
    if (value > n) return n;
    return (int32_t)value;
}

// ---- Temporary arrays -------------------------------------------------------------------------

// The element at byte position `at` of `size` bytes lies in the area.
bool ElementInside(TXCOMM* tx, int32_t at, int32_t size) {
    // The end is added up in 64 bits, so a large start cannot wrap round and seem to lie inside.
    // Callers rely on this test before they touch lpArray, also for a missing area.
    return tx->lpArray != nullptr && at >= 0 && size >= 1 && (int64_t)at + size <= tx->sh.nArrayTempBytes;
}

// The codes of a set-of-codes element.
std::vector<int32_t> ElementCodes(TXCOMM* tx, int32_t at, int32_t size) {
    std::vector<int32_t> codes;
    if (!ElementInside(tx, at, size)) return codes;
    const BYTE* p = tx->lpArray + at;
    // The first byte tells the form: 0 for no codes, 255 for a bit map, any other value for the
    // number of codes listed after it.
    const int first = p[0];
    if (first == 0) return codes;
    if (first == 255) {
        // Code 1 is the top bit of byte 1, so the bit 0x40 in byte 2 is (2 - 1) * 8 + 1 + 1 = code
        // 10.
        for (int32_t byte = 1; byte < size; ++byte)
            for (int bit = 0; bit < 8; ++bit)
                if (p[byte] & (0x80 >> bit)) codes.push_back((byte - 1) * 8 + bit + 1);
        return codes;
    }
    // Below 32 bytes a listed code takes one byte, otherwise two with the low byte first.
    // PutElementCodes decides by the same limit; changing it in one place alone would make stored
    // lists unreadable.
    const int each = size < 32 ? 1 : 2;
    // The second condition ends the walk at the element's edge even when the first byte names more
    // codes than fit.
    for (int32_t i = 0; i < first && 1 + (i + 1) * each <= size; ++i)
        codes.push_back(each == 1 ? p[1 + i] : (int32_t)(p[1 + 2 * i] | p[2 + 2 * i] << 8));
    return codes;
}

// Stores the codes in a form ElementCodes can read: a list when they fit as one, otherwise the bit
// map. It does not check the place itself, so the caller has to do so with ElementInside first.
void PutElementCodes(TXCOMM* tx, int32_t at, int32_t size, const std::vector<int16_t>& codes) {
    BYTE* p = tx->lpArray + at;
    memset(p, 0, (size_t)size);
    const int32_t count = (int32_t)codes.size();
    if (count == 0) return;
    bool small = true;
    for (int16_t c : codes)
        if (c < 1 || c > 255) small = false;
    // One byte is the count, so an element of 8 bytes lists up to 7 codes. An eighth code, or one
    // above 255, leads to the bit map, which has places for codes 1 to 56 in that size.
    if (size < 32 && count < size && small) {
        p[0] = (BYTE)count;
        for (int32_t i = 0; i < count; ++i)
            p[1 + i] = (BYTE)codes[i];
        return;
    }
    // An element of 32 bytes lists up to 15 codes, 1 + 2 * 15 = 31 bytes. A count of 255 is not
    // allowed here, as that first byte means the bit map.
    if (size >= 32 && count < 255 && count < size / 2) {
        p[0] = (BYTE)count;
        for (int32_t i = 0; i < count; ++i) {
            p[1 + 2 * i] = (BYTE)(codes[i] & 0xFF);
            p[2 + 2 * i] = (BYTE)((uint16_t)codes[i] >> 8);
        }
        return;
    }
    p[0] = 255;
    for (int16_t k : codes) {
        // A code without a bit in the element has no place.
        if (k < 1 || (k - 1) / 8 + 1 >= size) continue;
        // Code 20 goes into byte 19 / 8 + 1 = 3 with the mask 0x80 >> 3 = 0x10.
        p[(k - 1) / 8 + 1] = (BYTE)(p[(k - 1) / 8 + 1] | (0x80 >> ((k - 1) % 8)));
    }
}

// OP_ARRAY modes 1 and 2: the subscripts on the operand stack address an element.
int AddressElement(TXCOMM* tx, const int16_t* w) {
    const int mode = w[1], type = w[2], dims = w[6];
    const int32_t p = ClLong(w + 3), size = w[5];
    // The operand stack must hold the subscripts and nothing else, because they are read from its
    // bottom and the whole stack is cleared afterwards.
    if (dims < 1 || dims > 3 || (int)tx->operands.size() != dims) return txCodeFault("ARITH 140");
    int64_t L = 0;
    for (int i = 0; i < dims; ++i) {
        const int32_t dim = w[7 + i];
        const double x = tx->operands[(size_t)i];
        double k = 0;
        // An undefined, negative or huge subscript leaves k at 0 and so fails the range test
        // below. The upper limit also keeps k small enough for the cast to an integer.
        if (x != M && x >= 0 && x <= 1e9) k = RoundHalf(x);
        // A subscript out of range is recorded as error 500 and replaced by 1, so the address
        // stays within the array's own dimensions.
        if (k < 1 || k > dim) {
            txRecordError(500, SV_XERRRI);
            k = 1;
        }
        // The last subscript runs fastest: for dimensions 3 and 4, subscripts 2 and 3 give 1 and
        // then 1 * 4 + 3 - 1 = 6, the seventh element.
        L = L * dim + (int64_t)k - 1;
    }
    // The subscripts' own marks are taken: the operators and truth values of a condition around
    // the element stay.
    tx->operands.clear();
    const int64_t at = (int64_t)p + (int64_t)size * L;
    // An element outside the area: never read or written past it.
    if (at > INT32_MAX || !ElementInside(tx, (int32_t)at, size)) return txCodeFault("ARITH 140");
    // Reads and writes have separate places, so addressing an element to read leaves the one
    // waiting to be written as it was.
    if (mode == 1) {
        tx->nReadType = (int16_t)type;
        tx->nReadSize = (int16_t)size;
        tx->nReadAt = (int32_t)at;
    } else {
        tx->nWriteType = (int16_t)type;
        tx->nWriteSize = (int16_t)size;
        tx->nWriteAt = (int32_t)at;
    }
    return TXC_GO;
}

// Integer value of R for an integer element: halves away from zero; the marker when undefined or
// out of range, with error 460 for the latter.
int64_t WholeOfR(TXCOMM* tx, int size) {
    const double r = tx->dR;
    const int64_t marker = size == 4 ? (int64_t)INT32_MIN : kUndef64;
    if (r == M) return marker;
    // The limits come before the cast, which C++ leaves undefined for a double that does not fit.
    // Exactly 1e9 still passes for 4 bytes; for 8 bytes the limit is 2 to the 63rd, already one
    // too many, hence the >=.
    if ((size == 4 && std::fabs(r) > 1e9) || (size == 8 && std::fabs(r) >= 9.223372036854776e18)) {
        txRecordError(460, SV_XERRRI);
        return marker;
    }
    return (int64_t)RoundHalf(r);
}

// Moves a value between the registers and the element that AddressElement placed: mode 1 reads
// into llA or dR, mode 2 writes from the codes or from R. A type without a case here, or an
// element too small for its type, breaks out of the switch and ends as a fault.
int Element(TXCOMM* tx, int mode) {
    if (mode == 1) {
        const int32_t at = tx->nReadAt, size = tx->nReadSize;
        if (!ElementInside(tx, at, size)) return txCodeFault("ARITH 140");
        const BYTE* p = tx->lpArray + at;
        switch (tx->nReadType) {
        case 1:
            // A single byte is read without sign, up to 255; two bytes are joined low byte first
            // into a signed 16-bit value.
            tx->llA = size == 1 ? (int64_t)p[0] : (int64_t)(int16_t)(p[0] | p[1] << 8);
            return TXC_GO;
        case 3:
            if (size < 8) break;
            memcpy(&tx->dR, p, 8);
            return TXC_GO;
        case 4: {
            if (size < 4) break;
            const int32_t v = ClGet32(p, 0);
            // The 4-byte marker has to become the 64-bit one, or an undefined element would go on
            // as the number -2147483648.
            tx->llA = v == INT32_MIN ? kUndef64 : v;
            return TXC_GO;
        }
        case 8:
            if (size < 8) break;
            memcpy(&tx->llA, p, 8);
            return TXC_GO;
        default:
            break;
        }
        txFault();
        return TXC_FAULT;
    }
    if (mode != 2) {
        txFault();
        return TXC_FAULT;
    }
    const int32_t at = tx->nWriteAt, size = tx->nWriteSize;
    if (!ElementInside(tx, at, size)) return txCodeFault("ARITH 140");
    BYTE* p = tx->lpArray + at;
    switch (tx->nWriteType) {
    case 1: {
        bool several = false;
        const int32_t code = txSingleCode(&several);
        p[0] = (BYTE)(code & 0xFF);
        if (size >= 2) p[1] = (BYTE)((code >> 8) & 0xFF);
        return TXC_GO;
    }
    case 2: {
        std::vector<int16_t> codes = tx->listA;
        // With list A empty, nElseCode is the one code stored; when that is 0 too, the element is
        // written as an empty set.
        if (codes.empty() && tx->nElseCode != 0) codes.push_back((int16_t)tx->nElseCode);
        PutElementCodes(tx, at, size, codes);
        return TXC_GO;
    }
    case 3:
        if (size < 8) break;
        memcpy(p, &tx->dR, 8);
        return TXC_GO;
    case 4:
    case 8: {
        // An assignment leaves its value in R: it is stored as the integer variables store it.
        const int bytes = tx->nWriteType;
        if (size < bytes) break;
        const int64_t v = WholeOfR(tx, bytes);
        if (bytes == 4) {
            const int32_t v32 = (int32_t)v;
            memcpy(p, &v32, 4);
        } else {
            memcpy(p, &v, 8);
        }
        return TXC_GO;
    }
    default:
        break;
    }
    txFault();
    return TXC_FAULT;
}

// OP_TESTELEMENT.
int TestElement(TXCOMM* tx, const int16_t* w, int32_t next) {
    const int mode = w[1];
    const int32_t k = w[2], n = w[3];
    // Mode 4 looks at the element addressed for writing, the other modes at the one addressed for
    // reading.
    const bool forWriting = mode == 4;
    const int32_t at = forWriting ? tx->nWriteAt : tx->nReadAt;
    const int32_t size = forWriting ? tx->nWriteSize : tx->nReadSize;
    if (!ElementInside(tx, at, size)) return txCodeFault("ARITH 140");
    const std::vector<int32_t> codes = ElementCodes(tx, at, size);
    switch (mode) {
    case 1:
    case 2: {
        bool any = false;
        // Some code must lie in k to k + n - 1: with k = 5 and n = 3, one of 5, 6 or 7.
        for (int32_t c : codes)
            if (c >= k && c < k + n) any = true;
        return Test(tx, any ? 1 : 0, next);
    }
    case 5: {
        // In this mode the range starts at the code in llA, and k is the highest code allowed. An
        // undefined llA is negative and is caught here too.
        if (tx->llA < 1 || tx->llA > k) {
            // The test has no answer: false, so that the condition still ends.
            txRecordError(311, SV_XERRMK);
            return Test(tx, 0, next);
        }
        bool any = false;
        for (int32_t c : codes)
            if (c >= tx->llA && c < tx->llA + n) any = true;
        return Test(tx, any ? 1 : 0, next);
    }
    case 3:
    case 4: {
        // The codes found are renumbered from the counter: with a counter of 10 and k = 3, code 5
        // is appended as 12. The counter then moves on by n whatever was found, so the next range
        // gets numbers of its own.
        const int32_t base = tx->nCounter;
        for (int32_t c : codes)
            if (c >= k && c < k + n && !txAppendCode(base + c - k)) break;
        tx->nCounter += n;
        return Done(tx, next);
    }
    default:
        txFault();
        return TXC_FAULT;
    }
}

// ---- Bit fields -------------------------------------------------------------------------------

// OP_TESTBITS over a field: the first non-zero part of the n bits from bit s of the word at, or 0.
int16_t FieldBits(int32_t at, int32_t s, int32_t n) {
    // Bits count from the top of a word and may run on into the next. For s = 14 and n = 5 the
    // first mask is 0x0003 for two bits, the second 0xE000 for the other three.
    at += s / 16;
    s %= 16;
    while (n > 0) {
        const int32_t here = std::min(n, 16 - s);
        const uint16_t mask = (uint16_t)(((1u << here) - 1) << (16 - s - here));
        const uint16_t part = (uint16_t)((uint16_t)TxWord(at) & mask);
        // The part is returned as it stands in its word, so bit 0 gives a negative number; compare
        // the result with 0 and not with 1.
        if (part != 0) return (int16_t)part;
        n -= here;
        s = 0;
        ++at;
    }
    return 0;
}

// ---- Number fields ----------------------------------------------------------------------------

int ListToFields(TXCOMM* tx, const int16_t* w) {
    const int32_t c = ClLong(w + 1), width = ClLong(w + 3), n = w[5];
    // The product is tried in 64 bits first, so that width * n is computed in 32 bits only when it
    // fits.
    if (width < 1 || n < 0 || (int64_t)width * n > INT32_MAX || !ColumnsInside(tx, c, width * n))
        return txCodeFault("COLUMNS");
    // Blanked before any value is written, so the fields beyond the end of the list are left
    // blank.
    for (int32_t i = 0; i < width * n; ++i)
        SetBlank(tx, c + i);
    // The count can be lower than the vector's size, since ZeroVariable sets the count to 0 and
    // leaves the vector alone; the smaller of the two is used.
    const int32_t count = std::min<int32_t>(tx->nListACount, (int32_t)tx->listA.size());
    char text[160];
    for (int32_t i = 0; i < count; ++i) {
        const int code = tx->listA[(size_t)i];
        char digits[16];
        const int len = snprintf(digits, sizeof digits, "%d", code);
        // The first value without a field, or too long for one, is reported and ends the work; the
        // fields before it stay written.
        if (i >= n || len > width) {
            if (i >= n)
                snprintf(text, sizeof text, "No room left for value %d in $%ld-%ld*%d", code, (long)c,
                         (long)(c + width - 1), n);
            else
                snprintf(text, sizeof text, "Value %d too big for $%ld-%ld*%d", code, (long)c,
                         (long)(c + width - 1), n);
            RunListLine(TxRun(), LIST_NORMAL, text);
            ++tx->nStageErrors;
            break;
        }
        const int32_t first = c + i * width;
        // Digits stand at the right with zeros before them: 42 in a field of width 4 becomes 0042.
        for (int32_t j = 0; j < width; ++j)
            SetColumnChar(tx, first + j, j < width - len ? '0' : digits[j - (width - len)]);
    }
    return TXC_GO;
}

int FieldsToListB(TXCOMM* tx, const int16_t* w) {
    const int32_t c = ClLong(w + 1), width = ClLong(w + 3), n = w[5];
    // n is a 16-bit word, so a width of at most 32 keeps width * n well within 32 bits.
    if (width < 1 || width > 32 || n < 0 || !ColumnsInside(tx, c, width * n)) return txCodeFault("COLUMNS");
    tx->listB.clear();
    tx->nListBCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t first = c + i * width;
        bool blank = true;
        for (int32_t j = 0; j < width; ++j)
            if (!Blank(tx, first + j)) blank = false;
        if (blank) continue;
        double v = 0;
        // A field that is no code (faulty, undefined, out of the 16-bit codes) is passed over.
        if (!txColumnsNumber(first, width, false, &v) || v < 1 || v > 32767) continue;
        const int16_t code = (int16_t)v;
        // Each code goes in at its sorted place and only once, so list B comes out ascending:
        // fields 7, 3 and 7 give 3, 7.
        auto it = std::lower_bound(tx->listB.begin(), tx->listB.end(), code);
        if (it == tx->listB.end() || *it != code) tx->listB.insert(it, code);
    }
    tx->nListBCount = (int32_t)tx->listB.size();
    return TXC_GO;
}

// ---- Zeroing variables ------------------------------------------------------------------------

// ZERO of variable n; false after the fault for a kind that has no zero.
bool ZeroVariable(TXCOMM* tx, int n) {
    txLoadVar(n);
    const bool undefined = lpads->bUndefined != 0;
    const int64_t a = tx->llA;
    const double r = tx->dR;
    const int32_t counter = tx->nCounter, count = tx->nListACount;
    switch (tx->nVarKind) {
    case SK_INT32:
    case SK_INT64:
        // With bUndefined set, integers and reals get the undefined marker in place of 0; fields,
        // multi-coded variables and texts are emptied either way.
        tx->llA = undefined ? kUndef64 : 0;
        break;
    case SK_FIELD:
        tx->nCounter = 0;
        break;
    case SK_REAL:
        tx->dR = undefined ? M : 0.0;
        break;
    case SK_MULTI:
        tx->nListACount = 0;
        break;
    case SK_TEXT: {
        wchar_t saved[TX_TEXT1];
        // The store takes the text from text1, so its content is set aside and put back. The four
        // registers saved above are not touched in this case, hence the early return.
        wmemcpy(saved, tx->text1, TX_TEXT1);
        tx->text1[0] = 0;
        TXSTV();
        wmemcpy(tx->text1, saved, TX_TEXT1);
        return true;
    }
    default:
        txCodeFault("ZERO");
        return false;
    }
    // The value to store is in the register just changed, so the registers may be put back only
    // after this call.
    TXSTV();
    tx->llA = a;
    tx->dR = r;
    tx->nCounter = counter;
    tx->nListACount = count;
    return true;
}

} // namespace

// Column and bit tests.
int txColumnTestOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_TESTBITS: {
        const int32_t v = ClLong(w + 1), s = w[3], n = w[4];
        // A v above 0 names a variable whose bits are tested; otherwise the codes of list A are.
        if (v > 0) return Test(tx, FieldBits(VarWord(tx, v), s, n), next);
        bool any = false;
        for (int16_t c : tx->listA) {
            // The first code not below s decides, which needs list A in ascending order: for s = 5
            // and n = 3, the list 2, 9 stops at 9 and gives false.
            if (c < s) continue;
            any = c < s + n;
            break;
        }
        return Test(tx, any ? 1 : 0, next);
    }
    case OP_TESTCODE: {
        const int32_t v = ClLong(w + 1), b = w[3], most = w[4];
        if (tx->llA < 1 || tx->llA > most) {
            // The test has no answer: false, so that the condition still ends.
            txRecordError(311, SV_XERRMK);
            return Test(tx, 0, next);
        }
        // Codes start at 1 and bits at 0, so code 1 tests bit b itself.
        return Test(tx, FieldBits(VarWord(tx, v), b + (int32_t)tx->llA - 1, 1), next);
    }
    case OP_TESTCOLS: {
        const int32_t c1 = ClLong(w + 1), c2 = ClLong(w + 3), n = ClLong(w + 5);
        // No columns to compare counts as equal, whatever c1 and c2 are.
        if (n == 0) return Test(tx, 1, next);
        if (!ColumnsInside(tx, c1, n) || !ColumnsInside(tx, c2, n)) return txCodeFault("COLUMNS");
        const bool same =
            tx->nRecordKind == RK_NARROW
                ? memcmp((const char*)tx->lpRaw + c1, (const char*)tx->lpRaw + c2, (size_t)n) == 0
                : memcmp(tx->lpRaw + c1, tx->lpRaw + c2, (size_t)n * 2) == 0;
        return Test(tx, same ? 1 : 0, next);
    }
    case OP_TESTCURCOL:
        // The column is the one left in nCurrentColumn, which OP_TESTCOL sets, so further masks
        // can be tried on it without naming it again.
        if (!ColumnsInside(tx, tx->nCurrentColumn, 1)) return txCodeFault("COLUMNS");
        return Test(tx, (int16_t)(tx->lpRaw[tx->nCurrentColumn] & (uint16_t)w[1]), next);
    case OP_TESTCOL: {
        const int32_t c = ClLong(w + 1);
        if (!ColumnsInside(tx, c, 1)) return txCodeFault("COLUMNS");
        tx->nCurrentColumn = c;
        return Test(tx, (int16_t)(tx->lpRaw[c] & (uint16_t)w[3]), next);
    }
    case OP_TESTCOLBITS: {
        // Positions from 0 (row 12) to 11 (row 9).
        const int32_t c = ClLong(w + 1), s = w[3], n = w[4];
        if (!ColumnsInside(tx, c, 1)) return txCodeFault("COLUMNS");
        uint16_t mask = 0;
        // Positions outside 0 to 11 are left out: s = -1 and n = 3 keep positions 0 and 1, the
        // mask 0xC000.
        for (int32_t p = std::max(s, 0); p < s + n && p < 12; ++p)
            mask = (uint16_t)(mask | (0x8000u >> p));
        return Test(tx, (int16_t)(tx->lpRaw[c] & mask), next);
    }
    default:
        return TX_NOT_MINE;
    }
}

// Code lists from and into the record.
int txRecordCodeOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_PUNCHESTOLIST: {
        // Codes 1 (row 12, the top bit) to 12 (row 9); n below 0 walks downwards from s.
        const int32_t c = ClLong(w + 1), s = w[3], n = ClLong(w + 4);
        if (!ColumnsInside(tx, c, 1)) return txCodeFault("COLUMNS");
        const uint16_t column = tx->lpRaw[c];
        // Negated in 64 bits, because the lowest 32-bit number has no positive counterpart in 32.
        const int64_t count = n < 0 ? -(int64_t)n : n;
        const int32_t base = tx->nCounter;
        // The counter moves past all the positions before the walk, so the numbers are used up
        // also for rows without a punch, rows outside 1 to 12 and an append that stops the loop.
        tx->nCounter = (int32_t)(base + count);
        if (n >= 0) {
            // Row k gets the code base + k - s: with s = 3, n = 4 and base 20, rows 3 to 6 stand
            // for codes 20 to 23.
            for (int64_t k = std::max(s, 1); k <= std::min<int64_t>(s + count - 1, 12); ++k)
                if ((column & (0x8000u >> (k - 1))) && !txAppendCode((int32_t)(base + k - s))) break;
        } else {
            // Downwards the numbering turns round: with s = 5 and n = -3, rows 5, 4 and 3 stand
            // for base, base + 1 and base + 2.
            for (int64_t k = std::min(s, 12); k >= std::max<int64_t>(s - count + 1, 1); --k)
                if ((column & (0x8000u >> (k - 1))) && !txAppendCode((int32_t)(base + s - k))) break;
        }
        return Done(tx, next);
    }
    case OP_FLAGSTOLIST: {
        const int32_t c = ClLong(w + 1), n = ClLong(w + 3);
        if (!ColumnsInside(tx, c, n)) return txCodeFault("COLUMNS");
        for (int32_t i = 0; i < n; ++i) {
            if (ColumnChar(tx, c + i) == '1' && !txAppendCode(tx->nCounter)) {
                // After an append that fails, the counter skips the columns still to come and ends
                // where a full walk would have left it.
                tx->nCounter += n - i;
                return Done(tx, next);
            }
            ++tx->nCounter;
        }
        return Done(tx, next);
    }
    case OP_LISTTOFIELDS: {
        const int rc = ListToFields(tx, w);
        return rc == TXC_GO ? Done(tx, next) : rc;
    }
    case OP_FIELDSTOLISTB: {
        const int rc = FieldsToListB(tx, w);
        return rc == TXC_GO ? Done(tx, next) : rc;
    }
    case OP_PUTCODECOL: {
        const int32_t c = ClLong(w + 1);
        if (!ColumnsInside(tx, c, 1)) return txCodeFault("COLUMNS");
        bool several = false;
        const int32_t code = txSingleCode(&several);
        // The code is shifted over the four low bits into the punch rows, code 5 becoming 0x0050;
        // OP_LOADCODECOL shifts it back.
        tx->lpRaw[c] = (uint16_t)((code << 4) & kPunchBits);
        return Done(tx, next);
    }
    case OP_SETCODEBIT: {
        const int32_t v = ClLong(w + 1), b = w[3], most = w[4];
        const double r = tx->dR;
        // An undefined or huge R becomes 0, which fails the range test below before anything is
        // cast to an integer.
        const double k = r == M || std::fabs(r) > 1e9 ? 0 : RoundHalf(r);
        if (k < 1 || k > most) {
            txRecordError(311, SV_XERRMK);
            return Done(tx, next);
        }
        // With b = 4 and k = 15 this is bit 18: the second word of the variable, mask 0x2000.
        const int32_t bit = b + (int32_t)k - 1;
        int16_t& word = TxWord(VarWord(tx, v) + bit / 16);
        const uint16_t mask = (uint16_t)(0x8000u >> (bit % 16));
        // A w[5] of 0 sets the bit, any other value clears it.
        word = w[5] == 0 ? (int16_t)(word | mask) : (int16_t)(word & ~mask);
        return Done(tx, next);
    }
    default:
        return TX_NOT_MINE;
    }
}

// Data columns: counts, moves and punches.
int txDataColumnOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_COUNTFILLED: {
        const int32_t c = ClLong(w + 1), n = ClLong(w + 3);
        if (!ColumnsInside(tx, c, n)) return txCodeFault("COLUMNS");
        // Adds to llA without clearing it, so counts over several column ranges sum up. In a punch
        // record each punch counts, so a column with two punches adds 2; in other records a filled
        // column adds 1.
        for (int32_t i = 0; i < n; ++i)
            tx->llA += tx->nRecordKind == RK_PUNCH ? PopCount(tx->lpRaw[c + i] & kPunchBits)
                                                   : (Blank(tx, c + i) ? 0 : 1);
        return Done(tx, next);
    }
    case OP_COUNTMASK: {
        const int32_t c = ClLong(w + 1);
        if (!ColumnsInside(tx, c, 1)) return txCodeFault("COLUMNS");
        tx->llA += PopCount((uint16_t)(tx->lpRaw[c] & (uint16_t)w[3] & kPunchBits));
        return Done(tx, next);
    }
    case OP_MOVECOLS: {
        const int32_t c1 = ClLong(w + 1), c2 = ClLong(w + 3), n = ClLong(w + 5);
        if (!ColumnsInside(tx, c1, n) || !ColumnsInside(tx, c2, n)) return txCodeFault("COLUMNS");
        MoveColumns(tx, c1, c2, n);
        return Done(tx, next);
    }
    case OP_PLACECARD: {
        const int32_t c = ClLong(w + 1), n = lpads->nCardCols;
        if (n < 1 || !ColumnsInside(tx, 1, n) || !ColumnsInside(tx, c, n)) return txCodeFault("COLUMNS");
        MoveColumns(tx, 1, c, n);
        return Done(tx, next);
    }
    case OP_LOADCODECOL: {
        const int32_t c = ClLong(w + 1);
        if (!ColumnsInside(tx, c, 1)) return txCodeFault("COLUMNS");
        tx->llA = tx->lpRaw[c] >> 4;
        return Done(tx, next);
    }
    case OP_ORCOL:
    case OP_ANDCOL: {
        const int32_t c = ClLong(w + 1);
        if (!ColumnsInside(tx, c, 1)) return txCodeFault("COLUMNS");
        const uint16_t m = (uint16_t)w[3];
        tx->lpRaw[c] = op == OP_ORCOL ? (uint16_t)(tx->lpRaw[c] | m) : (uint16_t)(tx->lpRaw[c] & m);
        return Done(tx, next);
    }
    case OP_SPREADPUNCHES: {
        const int32_t c1 = ClLong(w + 1), c2 = ClLong(w + 3), n = ClLong(w + 5);
        if (!ColumnsInside(tx, c1, 1) || !ColumnsInside(tx, c2, n)) return txCodeFault("COLUMNS");
        // Read before the target columns are cleared, since c1 may be one of them.
        const uint16_t column = tx->lpRaw[c1];
        for (int32_t i = 0; i < n; ++i)
            tx->lpRaw[c2 + i] = 0;
        int32_t at = 0;
        // One punch per column from row 12 down: 0x8400 with n = 3 gives 0x8000, 0x0400 and an
        // empty column.
        for (int bit = 15; bit >= 4; --bit) {
            if (!(column & (1u << bit))) continue;
            // A punch without a column left is recorded as error 446, and the ones after it are
            // dropped too.
            if (at >= n) {
                txRecordError(446, SV_XERRET);
                break;
            }
            tx->lpRaw[c2 + at++] = (uint16_t)(1u << bit);
        }
        return Done(tx, next);
    }
    default:
        return TX_NOT_MINE;
    }
}

// Texts from and into columns, variables and cells.
int txTextOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_LOADTEXT: {
        const int32_t words = w[1], n = w[2];
        if (words < 1 || n <= 0) {
            tx->text1[0] = 0;
            return Done(tx, next);
        }
        // The bytes lie in the instruction.
        if (n > 2 * words) return txCodeFault("TEXT");
        std::vector<wchar_t> wide((size_t)n + 1);
        int m = RunTextToWide(TxRun(), (const char*)(w + 3), n, wide.data(), n + 1);
        if (m < 0) m = 0;
        SetText1(tx, std::wstring(wide.data(), (size_t)std::min(m, n)));
        return Done(tx, next);
    }
    case OP_COLSTOTEXT: {
        const int32_t c = ClLong(w + 1), n = ClLong(w + 3);
        if (!ColumnsInside(tx, c, n)) return txCodeFault("COLUMNS");
        std::wstring text = ColumnsText(tx, c, n);
        // Trailing spaces are dropped only under this flag; otherwise the text keeps the length of
        // the columns.
        if (TxRun() != nullptr && TxRun()->bShortCharTest)
            while (!text.empty() && text.back() == L' ')
                text.pop_back();
        SetText1(tx, text);
        return Done(tx, next);
    }
    case OP_VARTOTEXT:
    case OP_TEXTTOVAR: {
        const int32_t v = ClLong(w + 1), n = w[5];
        const int32_t f = TextPosition(tx, w[3], n), l = TextPosition(tx, w[4], n);
        // Without any characters in the variable there is nothing to store, and a load gives an
        // empty text.
        if (n >= 1)
            txColumnText(op == OP_VARTOTEXT ? 1 : 2, VarWord(tx, v), n, f, l);
        else if (op == OP_VARTOTEXT)
            tx->text1[0] = 0;
        return Done(tx, next);
    }
    case OP_TEXTTOCOLS: {
        const int32_t c = ClLong(w + 1), n = ClLong(w + 3);
        if (!ColumnsInside(tx, c, n)) return txCodeFault("COLUMNS");
        // The line breaks are replaced in text1 itself, so the register holds the spaces
        // afterwards as well.
        for (wchar_t* p = tx->text1; *p; ++p)
            if (*p == L'\r' || *p == L'\n') *p = L' ';
        for (int32_t i = 0; i < n; ++i)
            SetBlank(tx, c + i);
        const int32_t len = (int32_t)wcslen(tx->text1);
        if (tx->nRecordKind == RK_WIDE) {
            for (int32_t i = 0; i < n && i < len; ++i)
                tx->lpRaw[c + i] = tx->text1[i];
        } else if (tx->nRecordKind == RK_NARROW && TxRun() != nullptr && TxRun()->bUnitext) {
            // UNITEXT byte columns hold UTF-8, as they are read: the whole characters that fit.
            int32_t col = 0;
            for (int32_t u = 0; u < len;) {
                char b[4];
                int bytes = 0;
                u += WideCharUTF8(tx->text1 + u, len - u, b, bytes);
                // A character that fits only in part ends the copy, and the blanks set above stay:
                // with n = 4, two characters of 3 bytes leave the first one and a blank column.
                if (col + bytes > n) break;
                for (int k = 0; k < bytes; ++k)
                    SetColumnChar(tx, c + col + k, b[k]);
                col += bytes;
            }
        } else {
            const int32_t take = std::min(n, len);
            // Room for two bytes per character in the ANSI code page. A failed conversion gives 0
            // bytes and leaves the columns blank.
            std::string bytes((size_t)take * 2 + 8, ' ');
            int m = WideCharToMultiByte(CP_ACP, 0, tx->text1, take, &bytes[0], (int)bytes.size(), nullptr,
                                        nullptr);
            if (m < 0) m = 0;
            for (int32_t i = 0; i < n && i < m; ++i)
                SetColumnChar(tx, c + i, bytes[(size_t)i]);
        }
        return Done(tx, next);
    }
    case OP_CONCAT: {
        // text2 comes first. The result, cut to 2000 characters, goes into both registers, so
        // another OP_CONCAT can add to it once text1 has new text.
        std::wstring joined = std::wstring(tx->text2) + tx->text1;
        if ((int32_t)joined.size() > kTextMax) joined.resize(kTextMax);
        wcsncpy(tx->text2, joined.c_str(), kTextMax);
        tx->text2[kTextMax] = 0;
        SetText1(tx, joined);
        return Done(tx, next);
    }
    case OP_CELLTOTEXT: {
        char bytes[9] = {};
        if (!tx->work.empty()) memcpy(bytes, &tx->work[0], 8);
        // A text of eight bytes has no closing zero in its cell, so the length is looked for in
        // eight bytes at most.
        const int len = (int)strnlen(bytes, 8);
        wchar_t wide[9] = {};
        const int m = len > 0 ? MultiByteToWideChar(CP_ACP, 0, bytes, len, wide, 8) : 0;
        SetText1(tx, std::wstring(wide, (size_t)(m > 0 ? m : 0)));
        return Done(tx, next);
    }
    case OP_TEXTTOCELL: {
        char bytes[8] = {};
        const int len = (int)std::min<size_t>(wcslen(tx->text1), 8);
        // Eight characters can take more than eight bytes, and a buffer too short would make the
        // whole conversion fail; the result is cut to the cell's eight bytes afterwards, with
        // zeros behind a shorter one.
        char out[32] = {};
        const int m =
            len > 0 ? WideCharToMultiByte(CP_ACP, 0, tx->text1, len, out, sizeof out, nullptr, nullptr) : 0;
        memcpy(bytes, out, (size_t)std::min(std::max(m, 0), 8));
        if (tx->work.empty()) tx->work.resize(1);
        memcpy(&tx->work[0], bytes, 8);
        return Done(tx, next);
    }
    default:
        return TX_NOT_MINE;
    }
}

// Temporary arrays.
int txArrayOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_ARRAY: {
        const int mode = w[1], dims = w[6];
        if (mode == 3) {
            if (dims < 1 || dims > 3) return txCodeFault("ARITH 140");
            // Mode 3 only puts the element's description on the stacks: type, place, size and
            // dimensions as operands, the number of dimensions and the mark 17 as operators. Room
            // for all of it is tested first, so the stacks are never left with half of it.
            if ((int)tx->operators.size() + 2 > TX_STACK_DEPTH ||
                (int)tx->operands.size() + 3 + dims > TX_STACK_DEPTH)
                return txCodeFault("STACK OPERAND");
            tx->operators.push_back((int16_t)dims);
            tx->operators.push_back(17);
            tx->operands.push_back(w[2]);
            tx->operands.push_back(ClLong(w + 3));
            tx->operands.push_back(w[5]);
            for (int i = 0; i < dims; ++i)
                tx->operands.push_back(w[7 + i]);
            return Done(tx, next);
        }
        if (mode != 1 && mode != 2) {
            txFault();
            return TXC_FAULT;
        }
        const int rc = AddressElement(tx, w);
        return rc == TXC_GO ? Done(tx, next) : rc;
    }
    case OP_ELEMENT: {
        const int rc = Element(tx, w[1]);
        return rc == TXC_GO ? Done(tx, next) : rc;
    }
    case OP_CLEARARRAY: {
        const int32_t p = ClLong(w + 1), n = ClLong(w + 3);
        // Has to come before the check, as ElementInside takes a size of 0 for outside.
        if (n == 0) return Done(tx, next);
        if (!ElementInside(tx, p, n)) return txCodeFault("ARITH 140");
        memset(tx->lpArray + p, 0, (size_t)n);
        return Done(tx, next);
    }
    case OP_TESTELEMENT:
        return TestElement(tx, w, next);
    default:
        return TX_NOT_MINE;
    }
}

// Zeroing of variables.
int txZeroOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    switch (op) {
    case OP_ZERO:
        return ZeroVariable(tx, w[1]) ? Done(tx, next) : TXC_FAULT;
    case OP_RESETVARS:
        // Variables up to number w[1] keep their values: 3 starts with variable 4, and a negative
        // number counts as 0. Numbers run from 1, the vector from 0.
        for (int n = std::max<int>(w[1], 0) + 1; n <= (int)tx->vars.size(); ++n) {
            const VARDIRENTRY& v = tx->vars[(size_t)n - 1];
            if (v.nOrigin != 1) continue;
            // Passed over here, because ZeroVariable ends the run of the instruction with a fault
            // for a kind it has no zero for.
            if (v.nType < 1 || v.nType > 8 || v.nType == 5 || v.nType == 6) continue;
            if (!ZeroVariable(tx, n)) return TXC_FAULT;
        }
        return Done(tx, next);
    default:
        return TX_NOT_MINE;
    }
}
