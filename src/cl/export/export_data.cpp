// The export data pass: each packed .IDF record unpacked against the one before and written as one
// output record, or, in the measuring pass, only measured.
#include "cl/export/export_data.h"

#include <algorithm>
#include <atomic>
#include <cfloat> // _control87
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "cl/export/export_fields.h"
#include "cl/run/cl_messages.h"
#include "cl/run/idf_file.h"
#include "cl/run/run_files.h"
#include "common/file_bytes.h"
#include "common/fill.h"
#include "common/numbers.h"
#include "common/text_convert.h"

// Short copies and fills stay loops here: the runtime's memcpy and memset cost more than the few
// characters of a field.
#pragma GCC optimize("no-tree-loop-distribute-patterns")

namespace {

inline void CopyChars(char* to, const char* from, int n) {
    for (int i = 0; i < n; ++i)
        to[i] = from[i];
}

inline void CopyWords(int16_t* to, const int16_t* from, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        to[i] = from[i];
}

inline void FillChars(char* to, char c, int n) {
    FillBytes(to, c, (size_t)std::max(n, 0));
}

enum : uint16_t {
    CTL_ZERO = 0x4000,
    CTL_COPY = 0x2000,
    CTL_LAST = 0x8000,
    CTL_LENGTH = 0x1FFF,
};

enum : int32_t {
    WRITE_BLOCK = 1048576,
    IDF_READ_BLOCK = 262144,
    TEXT_MAX_UTF8 = 6000,
};

// All n bytes written at the file's position; the system's reason kept in *error when they are not
// (the write may run on another thread than the message that reports it).
bool WriteAll(HANDLE file, const char* bytes, size_t n, DWORD* error) {
    const void* rest = bytes;
    DWORD left = (DWORD)n;
    if (WriteOnBytes(file, &rest, &left)) return true;
    *error = GetLastError();
    return false;
}

// Puts a file's bytes on the disk on a thread of its own while more are written, so that the flush
// at the file's close finds only the last ones left. A flush that fails fails the file.
class FLUSHER {
  public:
    explicit FLUSHER(HANDLE file) : file_(file) {}
    FLUSHER(const FLUSHER&) = delete;
    FLUSHER& operator=(const FLUSHER&) = delete;
    ~FLUSHER() { End(nullptr); }

    // bytes more were written: a flush every FLUSH_STEP of them, unless one is still going.
    void Wrote(size_t bytes) {
        pending_ += bytes;
        if (pending_ < FLUSH_STEP) return;
        pending_ = 0;
        if (thread_ == nullptr && (off_ || !Start())) return;
        SetEvent(wake_);
    }
    // Waits for the flush going: false when one failed (*error the system's reason).
    bool End(DWORD* error) {
        if (thread_ != nullptr) {
            quit_ = true;
            SetEvent(wake_);
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            CloseHandle(wake_);
            thread_ = wake_ = nullptr;
        }
        if (failed_ && error != nullptr) *error = error_;
        return !failed_;
    }

  private:
    enum : size_t { FLUSH_STEP = 8388608 };

    bool Start() {
        wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (wake_ != nullptr) thread_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
        if (thread_ != nullptr) return true;
        if (wake_ != nullptr) CloseHandle(wake_);
        wake_ = nullptr;
        off_ = true; // the close flushes it all
        return false;
    }
    static DWORD WINAPI Main(void* self) {
        FLUSHER* f = static_cast<FLUSHER*>(self);
        for (;;) {
            WaitForSingleObject(f->wake_, INFINITE);
            if (f->quit_) break;
            if (!FlushFileBuffers(f->file_)) {
                f->error_ = GetLastError();
                f->failed_ = true;
                break;
            }
        }
        return 0;
    }

    HANDLE file_;
    HANDLE thread_ = nullptr, wake_ = nullptr;
    size_t pending_ = 0;
    bool off_ = false;
    std::atomic<bool> quit_{false}, failed_{false};
    DWORD error_ = 0;
};

// Output gathered in one buffer and written in blocks of 1 MiB; lines of another encoding go
// through RunWriteText. Lines may be built in place at Room() and then committed.
struct SINK {
    EXCOMM* ex;
    HANDLE file;
    const char* name;
    char* buf = nullptr;
    size_t used = 0; // below WRITE_BLOCK between lines
    size_t room = 0; // bytes of the buffer past WRITE_BLOCK: the longest line it takes at once
    std::vector<wchar_t> wide;
    bool failed = false;
    bool quiet = false;      // a failed write is left to the caller to show
    bool unreported = false; // a failed write not shown
    DWORD error = 0;         // the system's reason of the failed write

    FLUSHER* flusher = nullptr; // puts the bytes written on the disk as the pass goes

    bool Put(const char* bytes, size_t n) {
        if (WriteAll(file, bytes, n, &error)) {
            if (flusher != nullptr) flusher->Wrote(n);
        } else {
            if (quiet) {
                unreported = true;
            } else {
                Report();
            }
            failed = true;
        }
        return !failed;
    }
    // Waits for the flushes: false when one failed (left to the caller to show where quiet).
    bool EndFlushes() {
        DWORD reason = 0;
        if (flusher == nullptr || flusher->End(&reason)) return true;
        if (!failed) {
            failed = true;
            error = reason;
            if (quiet) {
                unreported = true;
            } else {
                Report();
            }
        }
        return false;
    }
    // Message 114 naming the file, with the system's reason.
    void Report() {
        SetLastError(error);
        MessageFileCL(ex->hwndOwner, 114, name, MB_OK | MB_ICONSTOP);
    }
    bool Flush() {
        if (used > 0 && !failed) Put(buf, used);
        used = 0;
        return !failed;
    }
    char* Room() { return buf + used; }
    // n bytes were put at Room(): whole blocks go out and the rest moves to the front.
    void Commit(size_t n) {
        used += n;
        if (used < WRITE_BLOCK) return;
        const size_t at = used - used % WRITE_BLOCK;
        if (!failed) Put(buf, at);
        memmove(buf, buf + at, used - at);
        used -= at;
    }
    bool Line(const char* text, size_t length, int kind) {
        if (failed) return false;
        if (kind == ex->nFileEncoding) {
            CopyChars(buf + used, text, (int)length);
            Commit(length);
            return !failed;
        }
        // UTF-8 lines of a locale file are converted into the buffer: a locale character never
        // takes more bytes than the same character in UTF-8.
        if (kind == TEXT_UTF8 && ex->nFileEncoding == TEXT_LOCALE && length <= room) {
            bool ascii = true;
            for (size_t i = 0; i < length && ascii; ++i)
                ascii = (unsigned char)text[i] < 0x80;
            if (ascii) {
                CopyChars(buf + used, text, (int)length);
                Commit(length);
                return !failed;
            }
            if (wide.size() < length) wide.resize(length);
            const int chars = MultiByteToWideChar(CP_UTF8, 0, text, (int)length, wide.data(), (int)length);
            const int bytes = chars > 0 ? WideCharToMultiByte(CP_ACP, 0, wide.data(), chars, buf + used,
                                                              (int)room, nullptr, nullptr)
                                        : 0;
            if (bytes > 0 || length == 0) {
                Commit((size_t)bytes);
                return !failed;
            }
        }
        if (!Flush()) return false;
        if (RunWriteText(CurrentRunCL(lpads), file, name, kind, ex->nFileEncoding, text, (int)length) < 0)
            failed = true;
        return !failed;
    }
};

// "00" to "99".
const char kPairs[] = "0001020304050607080910111213141516171819"
                      "2021222324252627282930313233343536373839"
                      "4041424344454647484950515253545556575859"
                      "6061626364656667686970717273747576777879"
                      "8081828384858687888990919293949596979899";

// Decimal digits of v ending at end; the first digit.
inline char* Digits32(uint32_t v, char* end) {
    while (v >= 100) {
        const uint32_t q = v / 100;
        const uint32_t r = 2 * (v - q * 100);
        end -= 2;
        end[0] = kPairs[r];
        end[1] = kPairs[r + 1];
        v = q;
    }
    if (v >= 10) {
        end -= 2;
        end[0] = kPairs[2 * v];
        end[1] = kPairs[2 * v + 1];
    } else {
        *--end = (char)('0' + v);
    }
    return end;
}

// Decimal digits of v at the end of buf (24 bytes); the count.
int UnsignedDigits(uint64_t v, char* end) {
    char* at = end;
    // Nine digits at a time with 32-bit arithmetic: 64-bit division is a library call on 32-bit builds.
    while (v > 0xFFFFFFFFu) {
        uint64_t q;
        uint32_t low;
#if defined(__i386__)
        // One divl where the quotient fits 32 bits (the library's 64-bit division is much slower).
        if ((uint32_t)(v >> 32) < 1000000000u) {
            uint32_t q32;
            __asm__("divl %4"
                    : "=a"(q32), "=d"(low)
                    : "a"((uint32_t)v), "d"((uint32_t)(v >> 32)), "rm"(1000000000u));
            q = q32;
        } else
#endif
        {
            q = v / 1000000000u;
            low = (uint32_t)(v - q * 1000000000u);
        }
        char* first = Digits32(low, at);
        at -= 9;
        while (first > at)
            *--first = '0';
        v = q;
    }
    return (int)(end - Digits32((uint32_t)v, at));
}

// Characters of a whole number's text.
int IntegerText(int64_t v) {
    char buf[24];
    return UnsignedDigits(v < 0 ? 0 - (uint64_t)v : (uint64_t)v, buf + 24) + (v < 0 ? 1 : 0);
}

// A number's text right-aligned in width, '>' across the width when it does not fit (as LongToField).
int IntegerField(int64_t v, int width, char* out) {
    char buf[24];
    const uint64_t a = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    int n = UnsignedDigits(a, buf + 24);
    if (v < 0) buf[24 - ++n] = '-';
    if (n > width) {
        FillChars(out, '>', width);
    } else {
        FillChars(out, ' ', width - n);
        CopyChars(out + width - n, buf + 24 - n, n);
    }
    out[width] = 0;
    return width;
}

// Scaled values below 2^51 are: rounded to the nearest whole number by adding 1.5 * 2^52,
// whose last bits then hold it (no conversion to a 64-bit integer, which is slow on x87).
constexpr double kRoundingShift = 6755399441055744.0;
constexpr double kShiftLimit = 2251799813685248.0; // 2^51

} // namespace

// The same text as RoundToText: whole numbers of the scaled value formatted directly where the
// scaled value is well inside the exact range and not on a half; RoundToText otherwise.
namespace {

// A real below this magnitude, rounded at the decimals, takes at most width characters (a sign,
// the whole digits, the point and the decimals); 0 when no value is sure to.
double RealFits(int32_t width, int32_t decimals) {
    const int32_t whole = width - (decimals > 0 ? decimals + 1 : 0) - 1;
    if (decimals < 0 || whole < 1 || whole > 15) return 0.0;
    double limit = 1.0;
    for (int32_t i = 0; i < whole; ++i)
        limit *= 10.0;
    return limit - 1.0;
}

} // namespace

int ExportRealTextCL(double value, int decimals, char* out) {
    static const double kScale[10] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals < 1 || decimals > 9) return RoundToText(value, decimals, out);
    volatile double product = value * kScale[decimals];
    const double p = product;
    int64_t whole;
    if (p > -kShiftLimit && p < kShiftLimit) {
        volatile double shifted = p + kRoundingShift;
        const double t = shifted;
        // p - the rounded value is exact; it passes a half only where x87 rounded twice.
        const double rest = p - (t - kRoundingShift);
        // A half exactly is left to RoundToText, which looks at the exact digits.
        if (rest == 0.5 || rest == -0.5) return RoundToText(value, decimals, out);
        uint64_t bits;
        memcpy(&bits, &t, 8);
        whole = (int64_t)(bits & 0xFFFFFFFFFFFFFull) - (int64_t)0x8000000000000ull;
        if (rest > 0.5) ++whole;
        if (rest < -0.5) --whole;
    } else {
        if (!(p > -4e15 && p < 4e15)) return RoundToText(value, decimals, out);
        // Round half away from zero.
        whole = (int64_t)p;
        const double rest = p - (double)whole;
        if (rest == 0.5 || rest == -0.5) return RoundToText(value, decimals, out);
        if (rest > 0.5) ++whole;
        if (rest < -0.5) --whole;
    }
    // The digits of the scaled whole number, at least one before the point, then the point put in.
    const uint64_t a = whole < 0 ? 0 - (uint64_t)whole : (uint64_t)whole;
    char buf[48];
    char* end = buf + sizeof buf;
    if (a <= 0xFFFFFFFFu) {
        // The decimals (their leading zeros too), the point, then the whole part.
        const uint32_t scale = (uint32_t)kScale[decimals], whole32 = (uint32_t)a / scale;
        char* first = Digits32((uint32_t)a - whole32 * scale, end);
        while (first > end - decimals)
            *--first = '0';
        *--first = '.';
        first = Digits32(whole32, first);
        if (whole < 0) *--first = '-';
        const int n = (int)(end - first);
        CopyChars(out, first, n);
        out[n] = 0;
        return n;
    }
    char* first = end - UnsignedDigits(a, end);
    while (first > end - decimals - 1)
        *--first = '0';
    char* point = end - decimals;
    for (char* c = first - 1; c < point - 1; ++c)
        c[0] = c[1];
    *--point = '.';
    --first;
    if (whole < 0) *--first = '-';
    const int n = (int)(end - first);
    CopyChars(out, first, n);
    out[n] = 0;
    return n;
}

namespace {

int RealField(double value, int width, int decimals, char* out) {
    char text[48];
    const int n = ExportRealTextCL(value, decimals, text);
    if (n > width || width <= 0) return DoubleToField(value, width, decimals, out);
    FillChars(out, ' ', width - n);
    CopyChars(out + width - n, text, n);
    out[width] = 0;
    return width;
}

// Sign and digits of v ending at end; the first character.
inline char* SignedText(int64_t v, char* end) {
    const uint64_t a = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    char* first = a <= 0xFFFFFFFFu ? Digits32((uint32_t)a, end) : end - UnsignedDigits(a, end);
    if (v < 0) *--first = '-';
    return first;
}

// A whole number right-aligned in width (>= 1) at out, without a terminator; '>' across the width
// when it does not fit. The same characters as IntegerField.
inline void IntegerPadded(int64_t v, int width, char* out) {
    char buf[24];
    const char* first = SignedText(v, buf + 24);
    const int n = (int)(buf + 24 - first);
    if (n > width) {
        FillChars(out, '>', width);
        return;
    }
    FillChars(out, ' ', width - n);
    CopyChars(out + width - n, first, n);
}

// 10^w for widths w of 0 to 19; the last stands for widths of 20 or more, which every 64-bit
// number fits.
struct POWERS {
    uint64_t of[21];
    constexpr POWERS() : of() {
        uint64_t p = 1;
        for (int w = 0; w < 20; ++w, p *= 10)
            of[w] = p;
        of[20] = UINT64_MAX;
    }
};
constexpr POWERS kPowers;

// IntegerPadded over columns that already hold blanks: the digits written where they end, or '>'
// across the width. fits and fitsNegative bound the magnitudes that fit: kPowers of the width, and
// of the width less the sign.
inline void IntegerOverBlanks(int64_t v, int width, uint64_t fits, uint64_t fitsNegative, char* out) {
    const uint64_t a = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    if (a >= (v < 0 ? fitsNegative : fits)) {
        FillChars(out, '>', width);
        return;
    }
    char* end = out + width;
    char* first = a <= 0xFFFFFFFFu ? Digits32((uint32_t)a, end) : end - UnsignedDigits(a, end);
    if (v < 0) first[-1] = '-';
}

// The same without the blanks (IntegerField's text trimmed): the characters written.
inline int IntegerTrimmed(int64_t v, int width, char* out) {
    char buf[24];
    const char* first = SignedText(v, buf + 24);
    const int n = (int)(buf + 24 - first);
    if (n > width) {
        FillChars(out, '>', width);
        return width;
    }
    CopyChars(out, first, n);
    return n;
}

// How each field of the real pass is written: straight into the output record, or (OP_GENERIC)
// through the work buffer.
enum : uint8_t {
    OP_GENERIC = 0,
    OP_SINGLE,
    OP_ELEMENTS, // consecutive codes of a spread multi-coded variable: '1' or '0' each
    OP_CODES,    // all codes of a multi-coded variable in one field: '1' or '0' each
    OP_INT32,
    OP_INT64,
    OP_REAL, // when its text fits the width; else through the work buffer
    OP_TEXT, // locale bytes; delimited ones of ASCII only, else through the work buffer
};

struct FIELDOP {
    uint8_t kind;
    int32_t field;  // first field of the op
    int32_t count;  // fields (OP_ELEMENTS), else 1
    int32_t word;   // 0-based word of the value
    int32_t start;  // fixed: 0-based column
    int32_t width;  // characters of one value
    int32_t bit;    // OP_SINGLE: right shift of the code; OP_ELEMENTS, OP_CODES: bit of the first code
    int32_t extent; // OP_SINGLE: mask; OP_CODES: codes; OP_REAL: decimals; OP_TEXT: bytes (fixed: columns)
    // Whole numbers: magnitudes below these fit the width, positive and negative (kPowers).
    uint64_t fits, fitsNegative;
};

bool Bit(const int16_t* record, int32_t word, int32_t bit) {
    return ((uint16_t)record[word + bit / 16] >> (15 - bit % 16)) & 1;
}

// Bits set in x (below 2^16), without the runtime's call for it.
inline int32_t Ones16(uint32_t x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return (int32_t)((x + (x >> 8)) & 0x1Fu);
}

// Codes set among count bits from bit on (the first in the high bit of its word).
int32_t BitsSet(const int16_t* record, int32_t word, int32_t bit, int32_t count) {
    int32_t set = 0;
    const int16_t* w = record + word + bit / 16;
    int32_t from = bit % 16;
    while (count > 0) {
        const int32_t take = count < 16 - from ? count : 16 - from;
        const uint32_t mask = ((1u << take) - 1) << (16 - from - take);
        set += Ones16((uint16_t)*w & mask);
        count -= take;
        from = 0;
        ++w;
    }
    return set;
}

// Characters of four codes (the first in the high bit): '1' or '0' each, or each followed by a
// separator.
struct CODECHARS {
    char plain[16][4];
    char separated[16][8];
    explicit CODECHARS(char sep) {
        for (int n = 0; n < 16; ++n)
            for (int i = 0; i < 4; ++i) {
                const char c = (char)('0' + ((n >> (3 - i)) & 1));
                plain[n][i] = c;
                separated[n][2 * i] = c;
                separated[n][2 * i + 1] = sep;
            }
    }
};

// '1' or '0' for count codes from bit on (each followed by a separator when separated); whether any
// code is set. Reads one word past the codes (the record buffers have room).
inline bool CodeDigits(const CODECHARS& chars, const int16_t* record, int32_t word, int32_t bit,
                       int32_t count, char* at, bool separated) {
    const uint16_t* w = reinterpret_cast<const uint16_t*>(record + word + bit / 16);
    const int shift = bit % 16;
    const int step = separated ? 8 : 4;
    uint32_t any = 0;
    for (int32_t i = 0; i < count; i += 16, ++w) {
        // The next 16 codes, the first in the high bit.
        uint32_t codes = ((((uint32_t)w[0] << 16) | w[1]) << shift) >> 16;
        const int32_t take = count - i < 16 ? count - i : 16;
        codes &= 0xFFFFu << (16 - take);
        any |= codes;
        int32_t q = 0;
        for (; q + 4 <= take; q += 4, at += step) {
            const uint32_t n = (codes >> (12 - q)) & 15;
            memcpy(at, separated ? chars.separated[n] : chars.plain[n], separated ? 8 : 4);
        }
        if (q < take) {
            // The last one to three codes.
            const uint32_t n = (codes >> (12 - q)) & 15;
            const char* from = separated ? chars.separated[n] : chars.plain[n];
            const int rest = (take - q) * (separated ? 2 : 1);
            for (int c = 0; c < rest; ++c)
                at[c] = from[c];
            at += rest;
        }
    }
    return any != 0;
}

// Unpacks n packed words against previous into current (W words); -1 when they do not make one
// record.
int UnpackWords(const int16_t* packed, int32_t n, int16_t* current, const int16_t* previous, int32_t W) {
    int32_t p = 0, k = 0;
    while (p < W) {
        if (k >= n) return -1;
        const uint16_t c = (uint16_t)packed[k];
        const int32_t r = c & CTL_LENGTH;
        if (r > W - p) return -1;
        if (!(c & CTL_ZERO)) {
            if (k + r >= n) return -1;
            CopyWords(current + p, packed + k + 1, r);
            k += r;
        } else if (c & CTL_COPY) {
            CopyWords(current + p, previous + p, r);
        } else {
            for (int32_t i = 0; i < r; ++i)
                current[p + i] = 0;
        }
        p += r;
        k += 1;
        if (c & CTL_LAST) {
            const int32_t rest = W - p;
            if (k + rest > n) return -1;
            CopyWords(current + p, packed + k, rest);
            p = W;
        }
    }
    return 0;
}

// Words copied sixteen at a time: up to fifteen words past n are read and written.
inline void CopyWordsBy16(int16_t* to, const int16_t* from, int32_t n) {
    for (int32_t i = 0; i < n; i += 16) {
        uint64_t x[4];
        memcpy(x, from + i, 32);
        memcpy(to + i, x, 32);
    }
}

// UnpackWords for the data pass, with fewer branches: reads up to fifteen words past each run of
// packed and previous words and writes up to fifteen past W; the pass's buffers have that room.
// With open, the words each record sets are noted there (as record).
int UnpackWordsWide(const int16_t* packed, int32_t n, int16_t* current, const int16_t* previous, int32_t W,
                    IdfOpenWords* open = nullptr, int32_t record = 0) {
    static const int16_t kZeros[IDF_RUN_MAX + 16] = {};
    int32_t p = 0, k = 0;
    while (p < W) {
        if (k >= n) return -1;
        const uint32_t c = (uint16_t)packed[k];
        const int32_t r = (int32_t)(c & CTL_LENGTH);
        if (r > W - p) return -1;
        const bool literal = !(c & CTL_ZERO);
        if (literal && k + r >= n) return -1;
        const bool copy = !literal && (c & CTL_COPY);
        const int16_t* from = literal ? packed + k + 1 : copy ? previous + p : kZeros;
        CopyWordsBy16(current + p, from, r);
        if (open != nullptr && !copy && open->left > 0) open->Set(p, r, record);
        p += r;
        k += 1 + (literal ? r : 0);
        if (c & CTL_LAST) {
            const int32_t rest = W - p;
            if (k + rest > n) return -1;
            CopyWordsBy16(current + p, packed + k, rest);
            if (open != nullptr && open->left > 0) open->Set(p, rest, record);
            p = W;
        }
    }
    return 0;
}

// Reads the next packed record and unpacks it into current against previous (UnpackWordsWide's
// room in both): 0, or the message that ends the export.
int ReadRecord(EXREADER* idf, int16_t* packedCopy, int32_t W, int32_t blockWords, int16_t* current,
               const int16_t* previous) {
    int32_t n = 0;
    if (const char* at = ExReaderSpan(idf, 4)) {
        memcpy(&n, at, 4);
    } else if (!ExReaderRead(idf, &n, 4)) {
        return 141;
    }
    if (n < 1) return 751;
    if (n > blockWords) return 113;
    // The packed words where they lie whole in the read buffer, else copied out of it.
    const int16_t* packed = reinterpret_cast<const int16_t*>(ExReaderSpan(idf, n * 2));
    if (packed == nullptr) {
        if (!ExReaderRead(idf, packedCopy, n * 2)) return 141;
        packed = packedCopy;
    }
    return UnpackWordsWide(packed, n, current, previous, W) != 0 ? 113 : 0;
}

// The text of the real at word of rec at its decimals (*d the value): its length, -1 when missing.
inline int RealText(const int16_t* rec, int32_t word, int decimals, double* d, char* text) {
    memcpy(d, rec + word, 8);
    if (*d == MISSING_DOUBLE) return -1;
    return ExportRealTextCL(*d, decimals, text);
}

// Copies the bytes of raw before its first NUL (at most extent) to at: how many.
inline int TextUpToNul(const char* raw, int extent, char* at) {
    int c = 0;
    // Four bytes at a time up to the four that hold a NUL.
    for (; c + 4 <= extent; c += 4) {
        uint32_t x;
        memcpy(&x, raw + c, 4);
        if ((x - 0x01010101u) & ~x & 0x80808080u) break;
        memcpy(at + c, &x, 4);
    }
    while (c < extent && raw[c] != 0) {
        at[c] = raw[c];
        ++c;
    }
    return c;
}

// A fixed record whose fields are all ops and share no column: blanks, each field's characters over
// them, CR LF. work takes a real too wide for its field (EX_FIELD_TEXT + 64 bytes).
void BlankedRecord(const FIELDOP* ops, size_t nOps, const CODECHARS& chars, const int16_t* rec,
                   int32_t length, char* work, char* out) {
    FillChars(out, ' ', length);
    for (size_t i = 0; i < nOps; ++i) {
        const FIELDOP& op = ops[i];
        const int32_t w0 = op.word;
        char* at = out + op.start;
        switch (op.kind) {
        case OP_ELEMENTS:
            CodeDigits(chars, rec, w0, op.bit, op.count, at, false);
            break;
        case OP_CODES:
            if (!CodeDigits(chars, rec, w0, op.bit, op.extent, at, false)) FillChars(at, ' ', op.extent);
            break;
        case OP_SINGLE: {
            const uint32_t code = ((uint32_t)(uint16_t)rec[w0] >> op.bit) & (uint32_t)op.extent;
            if (code != 0) IntegerOverBlanks(code, op.width, op.fits, op.fitsNegative, at);
            break;
        }
        case OP_INT32: {
            int32_t v;
            memcpy(&v, rec + w0, 4);
            if (v != MISSING_LONG) IntegerOverBlanks(v, op.width, op.fits, op.fitsNegative, at);
            break;
        }
        case OP_INT64: {
            int64_t v;
            memcpy(&v, rec + w0, 8);
            if (v != MISSING_INT64) IntegerOverBlanks(v, op.width, op.fits, op.fitsNegative, at);
            break;
        }
        case OP_REAL: {
            double d;
            char text[48];
            const int n = RealText(rec, w0, op.extent, &d, text);
            if (n < 0) break;
            if (n > op.width) {
                DoubleToField(d, op.width, op.extent, work);
                CopyChars(at, work, op.width);
            } else {
                CopyChars(at + op.width - n, text, n);
            }
            break;
        }
        case OP_TEXT: {
            TextUpToNul(reinterpret_cast<const char*>(rec + w0), op.extent, at);
            break;
        }
        default:
            break;
        }
    }
    out[length] = '\r';
    out[length + 1] = '\n';
}

// Records in batches of consecutive records: the data pass reads and unpacks each batch, workers
// format batches side by side and a writer thread takes them in record order. With no threads the
// data pass does all three itself.
class BATCHES {
  public:
    struct BATCH {
        int16_t* records = nullptr; // stride words a record
        size_t recordBytes = 0;     // held at records
        char* out = nullptr;        // the formatted records
        size_t used = 0;            // bytes of out
        size_t capacity = 0;
        std::vector<int32_t> lines; // lengths of the lines in out, where they are written one by one
        int32_t count = 0;
        bool formatted = false;
        bool noMemory = false; // out could not grow: the batch is not to be written
        bool ascii = false;    // out holds no byte above 127
        // Batches the measuring pass marked: the packed records, unpacked by the worker against
        // the record before them (stride words), and the message of one that could not be.
        char* packed = nullptr;
        size_t packedBytes = 0, packedCapacity = 0;
        int16_t* previous = nullptr;
        int message = 0;
        // Packed records read with no record before them known: unpacked, then completed in turn
        // from the record before them (left in previous).
        bool open = false;
        int64_t seq = 0; // batches submitted before it
    };
    // Formats a batch with the buffers of the worker (0 the data pass itself, 1 to Workers()).
    using FORMAT = std::function<void(BATCH&, int32_t worker)>;
    // Writes a formatted batch; false when that failed (nothing more is written).
    using PUT = std::function<bool(BATCH&)>;

    // Batches of records of W words for the passes of one export, which keep its threads and buffers.
    explicit BATCHES(int32_t W) : w_(W) {
        // Room for UnpackWordsWide and CodeDigits past each record.
        stride_ = ((size_t)W + 16 + 3) & ~(size_t)3;
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        workers_ = std::min<int32_t>(std::max<int32_t>((int32_t)si.dwNumberOfProcessors - 1, 1), MAX_WORKERS);
        InitializeSRWLock(&lock_);
        InitializeConditionVariable(&filledCv_);
        InitializeConditionVariable(&formattedCv_);
        InitializeConditionVariable(&freeCv_);
        InitializeConditionVariable(&turnCv_);
        chain_.assign(stride_, 0);
    }
    BATCHES(const BATCHES&) = delete;
    BATCHES& operator=(const BATCHES&) = delete;
    ~BATCHES() {
        Finish();
        FreeBuffers();
    }

    int32_t W() const { return w_; }
    // Worker threads there may be, each with buffers of its own.
    int32_t Workers() const { return workers_; }

    // A pass: its buffers, how it formats and writes a batch, and the threads (started for the first
    // pass); false when out of memory. Threads that do not start leave the work to the caller, as do
    // threads told to end.
    // outPerRecord: the bytes of output a record is expected to take (out grows past it); perBatch
    // the records of a batch, or 0 for about BATCH_BYTES of them.
    bool Start(size_t outPerRecord, FORMAT format, PUT put, int32_t perBatch = 0, size_t slack = 0) {
        if (quit_) Finish();
        outPerRecord_ = outPerRecord;
        format_ = std::move(format);
        put_ = std::move(put);
        const size_t perRecord = outPerRecord + 2 * stride_;
        perBatch_ = perBatch > 0 ? perBatch : (int32_t)std::max<size_t>(1, BATCH_BYTES / perRecord);
        ring_.resize((size_t)workers_ + 3);
        // Buffers of a pass before are kept where they are large enough.
        for (BATCH& b : ring_) {
            const size_t recordBytes = (size_t)perBatch_ * stride_ * 2,
                         outBytes = outPerRecord > 0 ? (size_t)perBatch_ * outPerRecord + slack : 0;
            if (b.recordBytes < recordBytes) {
                free(b.records);
                b.records = static_cast<int16_t*>(malloc(recordBytes));
                b.recordBytes = b.records != nullptr ? recordBytes : 0;
            }
            if (b.capacity < outBytes) {
                free(b.out);
                b.out = static_cast<char*>(malloc(outBytes));
                b.capacity = b.out != nullptr ? outBytes : 0;
            }
            if (b.previous == nullptr) b.previous = static_cast<int16_t*>(malloc(stride_ * 2));
            if (b.records == nullptr || b.capacity < outBytes || b.previous == nullptr) return false;
        }
        failed_ = false;
        turn_ = filled_;
        std::fill(chain_.begin(), chain_.end(), 0);
        StartThreads();
        return true;
    }

    // The threads, unless started before: started as soon as the export knows its records, so that
    // they are ready by its first pass. The caller starts the writer and the first worker, which
    // starts the others before its work (a thread takes Wine milliseconds to start).
    void StartThreads() {
        if (tried_) return;
        tried_ = true;
        fpControl_ = _control87(0, 0);
        HANDLE writer = CreateThread(nullptr, 0, WriterMain, this, 0, nullptr);
        if (writer != nullptr) threads_.push_back(writer);
        HANDLE first =
            writer != nullptr ? CreateThread(nullptr, 0, FirstWorkerMain, this, 0, nullptr) : nullptr;
        if (first != nullptr) threads_.push_back(first);
        // The writer and at least one worker, or nothing.
        if (threads_.size() < 2) Finish();
    }

    // Lets the threads end once every batch submitted is written, without waiting for them: no pass
    // follows (one that did would run on the caller). Finish waits for them.
    void Quit() {
        if (threads_.empty()) return;
        AcquireSRWLockExclusive(&lock_);
        quit_ = true;
        ReleaseSRWLockExclusive(&lock_);
        WakeAllConditionVariable(&filledCv_);
        WakeAllConditionVariable(&formattedCv_);
    }

    // Ends a pass once every batch submitted is written: whether a write failed. The threads wait
    // for the next pass.
    bool End() {
        const bool failed = Settle();
        format_ = nullptr;
        put_ = nullptr;
        return failed;
    }

    int32_t PerBatch() const { return perBatch_; }
    size_t Stride() const { return stride_; }

    // Batches take turns in record order: the record before the batch's first (zeros before the
    // first batch) once every batch before it has ended its turn.
    const int16_t* AwaitTurn(const BATCH& b) {
        if (threads_.empty()) return chain_.data();
        AcquireSRWLockExclusive(&lock_);
        while (turn_ < b.seq)
            SleepConditionVariableSRW(&turnCv_, &lock_, INFINITE, 0);
        ReleaseSRWLockExclusive(&lock_);
        return chain_.data();
    }
    // Ends the batch's turn: last (W words) is the record before the next batch's first.
    void EndTurn(const int16_t* last) {
        if (last != chain_.data()) CopyWords(chain_.data(), last, w_);
        if (threads_.empty()) return;
        AcquireSRWLockExclusive(&lock_);
        ++turn_;
        ReleaseSRWLockExclusive(&lock_);
        WakeAllConditionVariable(&turnCv_);
    }

    // Room for bytes more at the end of the batch's output; when it cannot grow, the batch is marked
    // and spare (of bytes) is given instead.
    static char* Room(BATCH& b, size_t bytes, char* spare) {
        if (b.noMemory) return spare;
        if (b.used + bytes > b.capacity) {
            const size_t capacity = std::max(b.capacity * 2, b.used + bytes);
            char* grown = static_cast<char*>(realloc(b.out, capacity));
            if (grown == nullptr) {
                b.noMemory = true;
                return spare;
            }
            b.out = grown;
            b.capacity = capacity;
        }
        return b.out + b.used;
    }

    // The next batch to fill once it is free; nullptr when a write failed (nothing more is written).
    BATCH* Next() {
        AcquireSRWLockExclusive(&lock_);
        while (filled_ - written_ >= (int64_t)ring_.size())
            SleepConditionVariableSRW(&freeCv_, &lock_, INFINITE, 0);
        const bool failed = failed_;
        ReleaseSRWLockExclusive(&lock_);
        return failed ? nullptr : &ring_[(size_t)(filled_ % (int64_t)ring_.size())];
    }

    // The batch from Next holds count records: formatted and written in turn.
    void Submit(int32_t count) {
        BATCH& b = ring_[(size_t)(filled_ % (int64_t)ring_.size())];
        b.count = count;
        b.used = 0;
        b.lines.clear();
        b.noMemory = false;
        b.message = 0;
        b.seq = filled_;
        if (threads_.empty()) {
            format_(b, 0);
            ++filled_;
            if (!failed_ && !put_(b)) failed_ = true;
            ++written_;
            return;
        }
        AcquireSRWLockExclusive(&lock_);
        b.formatted = false;
        ++filled_;
        ReleaseSRWLockExclusive(&lock_);
        WakeConditionVariable(&filledCv_);
    }

    // Waits until every batch submitted is written: whether a write failed.
    bool Settle() {
        AcquireSRWLockExclusive(&lock_);
        while (written_ < filled_)
            SleepConditionVariableSRW(&freeCv_, &lock_, INFINITE, 0);
        const bool failed = failed_;
        ReleaseSRWLockExclusive(&lock_);
        return failed;
    }

    // Ends the threads once every batch is written: whether a write failed.
    bool Finish() {
        if (!threads_.empty()) {
            Quit();
            WaitForMultipleObjects((DWORD)threads_.size(), threads_.data(), TRUE, INFINITE);
            for (HANDLE h : threads_)
                CloseHandle(h);
            threads_.clear();
            // Set by the first worker, which has ended.
            for (HANDLE& h : more_)
                if (h != nullptr) {
                    WaitForSingleObject(h, INFINITE);
                    CloseHandle(h);
                    h = nullptr;
                }
        }
        return failed_;
    }

  private:
    enum : int32_t {
        BATCH_BYTES = 262144, // a batch's records and output, about
        MAX_WORKERS = 8,
    };

    static DWORD WINAPI FirstWorkerMain(void* self) {
        BATCHES* b = static_cast<BATCHES*>(self);
        for (int32_t k = 0; k + 1 < b->workers_; ++k) {
            b->more_[k] = CreateThread(nullptr, 0, WorkerMain, self, 0, nullptr);
            if (b->more_[k] == nullptr) break;
        }
        b->Work();
        return 0;
    }
    static DWORD WINAPI WorkerMain(void* self) {
        static_cast<BATCHES*>(self)->Work();
        return 0;
    }
    static DWORD WINAPI WriterMain(void* self) {
        static_cast<BATCHES*>(self)->Write();
        return 0;
    }

    void Work() {
        // The data pass's rounding and precision.
#if defined(__i386__)
        _control87(fpControl_, _MCW_RC | _MCW_PC);
#else
        _control87(fpControl_, _MCW_RC);
#endif
        AcquireSRWLockExclusive(&lock_);
        const int32_t me = ++workerIds_;
        for (;;) {
            while (!quit_ && claimed_ == filled_)
                SleepConditionVariableSRW(&filledCv_, &lock_, INFINITE, 0);
            if (claimed_ == filled_) break;
            BATCH& b = ring_[(size_t)(claimed_++ % (int64_t)ring_.size())];
            ReleaseSRWLockExclusive(&lock_);
            format_(b, me);
            AcquireSRWLockExclusive(&lock_);
            b.formatted = true;
            WakeConditionVariable(&formattedCv_);
        }
        ReleaseSRWLockExclusive(&lock_);
    }

    void Write() {
        AcquireSRWLockExclusive(&lock_);
        for (;;) {
            while (written_ < filled_ ? !ring_[(size_t)(written_ % (int64_t)ring_.size())].formatted : !quit_)
                SleepConditionVariableSRW(&formattedCv_, &lock_, INFINITE, 0);
            if (written_ == filled_) break;
            BATCH& b = ring_[(size_t)(written_ % (int64_t)ring_.size())];
            const bool skip = failed_;
            ReleaseSRWLockExclusive(&lock_);
            // Nothing is written after a failed write.
            const bool ok = skip || put_(b);
            AcquireSRWLockExclusive(&lock_);
            if (!ok) failed_ = true;
            b.formatted = false;
            ++written_;
            WakeConditionVariable(&freeCv_);
        }
        ReleaseSRWLockExclusive(&lock_);
        // Every batch is written and no pass follows (one that did would take buffers anew): they
        // are freed here while the export ends.
        FreeBuffers();
    }

    void FreeBuffers() {
        for (BATCH& b : ring_) {
            free(b.records);
            free(b.out);
            free(b.packed);
            free(b.previous);
            b.records = b.previous = nullptr;
            b.out = b.packed = nullptr;
            b.recordBytes = b.capacity = b.packedCapacity = 0;
        }
    }

    size_t outPerRecord_ = 0;
    FORMAT format_;
    PUT put_;
    const int32_t w_;
    size_t stride_;
    int32_t perBatch_;
    int32_t workers_;
    unsigned fpControl_ = 0;
    std::vector<BATCH> ring_;
    std::vector<HANDLE> threads_;
    SRWLOCK lock_;
    CONDITION_VARIABLE filledCv_, formattedCv_, freeCv_, turnCv_;
    // Batches filled, taken by a worker, written and through their turn, counted from the start; all
    // under lock_.
    int64_t filled_ = 0, claimed_ = 0, written_ = 0, turn_ = 0;
    std::vector<int16_t> chain_;    // the record before the batch whose turn it is
    bool tried_ = false;            // the threads started (for the first pass)
    HANDLE more_[MAX_WORKERS] = {}; // the workers the first one started
    int32_t workerIds_ = 0;         // worker threads given their number
    bool failed_ = false, quit_ = false;
};

// What one data pass works from; its workers only read it.
struct PASS {
    EXCOMM* ex;
    const char* idfName;
    int32_t W;
    int32_t blockWords; // words of the longest packed record
    bool measuring, fixed, fixed80, spssNew, sas;
    bool bare; // SPSS reads explicitly delimited data without quotes: texts go bare, the separator blanked
    bool unitext;
    char sep;
    char blank; // a delimited field with nothing in it
    int32_t recordLength, lineLimit;
    // The output block: a whole fixed record, or a delimited line and one field past the limit.
    int64_t outSize;
    int lineKind; // the encoding lines are made in
    bool inPlace; // lines in the file's own encoding are built in the write buffer (not Fixed80's cards)
    std::vector<int32_t> wideTexts; // fixed output under UNITEXT: the text fields, laid over each line
    std::vector<int32_t> codes;     // of each multi-coded field's variable
    std::vector<char> inside;       // the field's value lies inside the record (else it is left empty)
    std::vector<FIELDOP> ops;       // how each field of the real pass is written
    bool blanked = false;           // fixed records BlankedRecord writes
    CODECHARS chars;

    PASS(EXCOMM* e, clvars* run) : ex(e), chars(e->cSeparator) {
        idfName = run->szInternal[KFILE_IDF - 1];
        W = ex->nWordsPerRecord;
        blockWords = W + W / IDF_RUN_MAX + 3;
        measuring = ex->bMeasuring != 0;
        fixed = ex->bFixed != 0;
        fixed80 = ex->nType == EXPORT_FIXED80;
        spssNew = ex->nType == EXPORT_SPSS && ex->nVersion >= 2;
        sas = ex->nType == EXPORT_SAS;
        bare = ex->nType == EXPORT_SPSS && ex->cSeparator != ',';
        unitext = run->bUnitext != 0;
        sep = ex->cSeparator;
        blank = ex->nType == EXPORT_SPSS && ex->nVersion == 1 ? '.' : ' ';
        recordLength = lineLimit = ex->nLineLimit;
        outSize = (fixed ? (int64_t)recordLength : (int64_t)ex->nLineLimit + EX_FIELD_TEXT + 80) + 3;
        // Under UNITEXT a fixed record is ASCII but for its texts, which are laid over it in UTF-8.
        lineKind = fixed && !unitext ? TEXT_LOCALE : TEXT_UTF8;
        if (fixed && unitext && !measuring)
            for (int32_t k = 0; k < ex->nFields; ++k)
                if (ex->lpFields[k].nType == VAR_TEXT) wideTexts.push_back(k);
        inPlace = !measuring && !fixed80 && lineKind == ex->nFileEncoding && wideTexts.empty();
    }
};

// A worker's buffers for fields that go through the work buffer.
// count values left as they are: their pages are not touched before a field needs them.
template <class T> struct BLOCK {
    std::unique_ptr<T[]> at;
    size_t n;
    explicit BLOCK(size_t count) : at(new T[count]), n(count) {}
    T* data() const { return at.get(); }
    size_t size() const { return n; }
};

struct SCRATCH {
    BLOCK<char> work, bytes, spare;
    BLOCK<wchar_t> wide;
    IdfOpenWords open;
    explicit SCRATCH(size_t spareBytes)
        : work(EX_FIELD_TEXT + 64), bytes(EX_FIELD_TEXT * 3 + 8), spare(spareBytes), wide(EX_FIELD_TEXT + 8) {
    }
};

// The scratch of the data pass and of each worker.
std::vector<SCRATCH> Scratches(const BATCHES& batches, size_t spareBytes) {
    std::vector<SCRATCH> all;
    all.reserve((size_t)batches.Workers() + 1);
    for (int32_t i = 0; i <= batches.Workers(); ++i)
        all.emplace_back(spareBytes);
    return all;
}

} // namespace

// Batches of records as the measuring pass read them: the real pass's workers unpack each from its
// packed bytes and the record before it, side by side.
struct EXMARKS {
    int32_t W = 0;
    std::vector<int64_t> position; // 1-based .IDF position of the batch's first packed record
    std::vector<int64_t> bytes;    // of its packed records
    std::vector<int32_t> count;    // its records
    std::vector<int16_t> previous; // W words a batch: the record before its first
};

// The batches of an export's passes, with their threads.
struct EXPASSES {
    BATCHES batches;
    explicit EXPASSES(int32_t W) : batches(W) {}
};

namespace {

// Widths and code counts found by a measuring worker.
struct MEASURE {
    std::vector<int32_t> width, largest;
    // Below these magnitudes a value's text fits the width found so far, positive and negative:
    // reals (its decimals) and whole numbers.
    std::vector<double> realFits, realFitsNegative;
    std::vector<uint64_t> wholeFits, wholeFitsNegative;

    // The width of field k is now width, of a real at decimals or of a whole number.
    void Widen(size_t k, int32_t to, bool real, int32_t decimals) {
        width[k] = to;
        if (real) {
            // Without a sign, a digit more.
            realFits[k] = RealFits(to + 1, decimals);
            realFitsNegative[k] = RealFits(to, decimals);
        } else {
            wholeFits[k] = to >= 1 ? kPowers.of[std::min(to, 20)] : 0;
            wholeFitsNegative[k] = to >= 1 ? kPowers.of[std::min(to - 1, 20)] : 0;
        }
    }
};

// A field's characters made in the work buffer.
struct FIELDTEXT {
    int len = 0;             // characters in work
    bool empty = true;       // nothing put in the field
    bool placedWide = false; // fixed: len characters placed instead of the width
};

// A single-coded field: its code.
FIELDTEXT SingleFieldText(const EXFIELD& f, const int16_t* rec, char* work) {
    FIELDTEXT t;
    const int32_t shift = 16 - f.nBitOffset - f.nBitCount;
    const uint32_t word = (uint16_t)rec[f.nWordPos - 1];
    const uint32_t code =
        shift >= 0 && f.nBitCount > 0 && f.nBitCount < 17 ? (word >> shift) & ((1u << f.nBitCount) - 1) : 0;
    if (code != 0) {
        t.len = IntegerField(code, f.nWidth, work);
        t.empty = false;
    }
    return t;
}

// A multi-coded field: all its codes as digits or a list (whole), the element-th code set (a code
// list), or one code's digit (spread).
FIELDTEXT MultiFieldText(const PASS& p, int32_t k, const int16_t* rec, char* work) {
    FIELDTEXT t;
    const EXFIELD& f = p.ex->lpFields[k];
    const bool fixed = p.fixed;
    const int32_t w0 = f.nWordPos - 1;
    const int32_t count = p.codes[(size_t)k];
    int& len = t.len;
    if (f.bWhole) {
        int32_t set = 0;
        for (int32_t c = 0; c < count; ++c)
            set += Bit(rec, w0, f.nBitOffset + c);
        if (set == 0) return t;
        t.empty = false;
        t.placedWide = true;
        if (!fixed) work[len++] = '"';
        if (f.nKind == VAR_MULTI) {
            for (int32_t c = 0; c < count && len < EX_FIELD_TEXT; ++c)
                work[len++] = Bit(rec, w0, f.nBitOffset + c) ? '1' : '0';
            if (!fixed) work[len++] = '~';
        } else {
            int32_t written = 0;
            for (int32_t c = 0; c < count && len + f.nWidth + 4 < EX_FIELD_TEXT; ++c) {
                if (!Bit(rec, w0, f.nBitOffset + c)) continue;
                if (fixed && written >= f.nLargest) break;
                if (!fixed && written > 0) work[len++] = ';';
                len += IntegerField(c + 1, f.nWidth, work + len);
                ++written;
            }
        }
        if (!fixed) work[len++] = '"';
    } else if (f.nKind == KIND_CODE_LIST) {
        int32_t seen = 0;
        for (int32_t c = 0; c < count; ++c) {
            if (!Bit(rec, w0, f.nBitOffset + c)) continue;
            if (++seen == f.nElement) {
                len = IntegerField(c + 1, f.nWidth, work);
                t.empty = false;
                break;
            }
        }
    } else {
        work[0] = Bit(rec, w0, f.nBitOffset + f.nElement - 1) ? '1' : '0';
        len = 1;
        t.empty = false;
    }
    return t;
}

// A number of the field's type (real, 32- or 64-bit whole) unless it is missing.
FIELDTEXT NumberFieldText(const EXFIELD& f, const int16_t* rec, char* work) {
    FIELDTEXT t;
    const int16_t* at = rec + f.nWordPos - 1;
    if (f.nType == VAR_REAL) {
        double d;
        memcpy(&d, at, 8);
        if (d == MISSING_DOUBLE) return t;
        t.len = RealField(d, f.nWidth, f.nElement, work);
    } else if (f.nType == VAR_INTEGER) {
        int32_t v;
        memcpy(&v, at, 4);
        if (v == MISSING_LONG) return t;
        t.len = IntegerField(v, f.nWidth, work);
    } else {
        int64_t v;
        memcpy(&v, at, 8);
        if (v == MISSING_INT64) return t;
        t.len = IntegerField(v, f.nWidth, work);
    }
    t.empty = false;
    return t;
}

// A text field: the stored text (UTF-16 with UNITEXT, else locale bytes two to a word), padded to
// its length (fixed) or quoted with its quotes (and SAS's or bare SPSS's separators) blanked.
FIELDTEXT TextFieldText(const PASS& p, SCRATCH& s, const EXFIELD& f, const int16_t* rec, char* work) {
    FIELDTEXT t;
    const bool fixed = p.fixed;
    const int32_t w0 = f.nWordPos - 1;
    char* bytes = s.bytes.data();
    int nb = 0;
    if (p.unitext) {
        const wchar_t* wide = reinterpret_cast<const wchar_t*>(rec + w0);
        int chars = 0;
        while (chars < f.nCount && wide[chars] != 0)
            ++chars;
        nb = WideCharToMultiByte(fixed ? CP_ACP : CP_UTF8, 0, wide, chars, bytes, (int)s.bytes.size() - 1,
                                 nullptr, nullptr);
        if (nb < 0) nb = 0;
    } else {
        const char* raw = reinterpret_cast<const char*>(rec + w0);
        while (nb < f.nCount && raw[nb] != 0)
            ++nb;
        CopyChars(bytes, raw, nb);
        bool ascii = true;
        for (int i = 0; i < nb && ascii; ++i)
            ascii = (unsigned char)raw[i] < 0x80;
        if (!fixed && nb > 0 && !ascii) {
            wchar_t* wide = s.wide.data();
            const int nw = MultiByteToWideChar(CP_ACP, 0, raw, nb, wide, EX_FIELD_TEXT);
            nb = WideCharToMultiByte(CP_UTF8, 0, wide, nw, bytes, (int)s.bytes.size() - 1, nullptr, nullptr);
            if (nb < 0) nb = 0;
        }
    }
    bytes[nb] = 0;
    t.empty = false;
    if (fixed) {
        const int width = f.nCount < EX_FIELD_TEXT ? f.nCount : EX_FIELD_TEXT;
        FillChars(work, ' ', width);
        CopyChars(work, bytes, nb < width ? nb : width);
        t.len = width;
        return t;
    }
    if (nb > TEXT_MAX_UTF8) {
        nb = TEXT_MAX_UTF8;
        while (nb > 0 && ((unsigned char)bytes[nb] & 0xC0) == 0x80)
            --nb;
    }
    for (int i = 0; i < nb; ++i)
        if (bytes[i] == '"' || ((p.sas || p.bare) && bytes[i] == p.sep)) bytes[i] = ' ';
    while (nb > 0 && (bytes[nb - 1] == ' ' || bytes[nb - 1] == 0))
        --nb;
    int& len = t.len;
    if (!p.bare) work[len++] = '"';
    CopyChars(work + len, bytes, nb);
    len += nb;
    if (!p.bare) work[len++] = '"';
    return t;
}

// One field through the work buffer: into the fixed record at out, or at the end of the delimited
// line of line characters at out.
void GenericField(const PASS& p, SCRATCH& s, int32_t k, const int16_t* rec, char* out, int64_t& line) {
    const EXFIELD& f = p.ex->lpFields[k];
    char* work = s.work.data();
    FIELDTEXT t;
    if (p.inside[(size_t)k]) {
        switch (f.nType) {
        case VAR_SINGLE:
            t = SingleFieldText(f, rec, work);
            break;
        case VAR_MULTI:
            t = MultiFieldText(p, k, rec, work);
            break;
        case VAR_REAL:
        case VAR_INTEGER:
        case VAR_INT64:
            t = NumberFieldText(f, rec, work);
            break;
        case VAR_TEXT:
            t = TextFieldText(p, s, f, rec, work);
            break;
        default:
            break;
        }
    }
    if (p.fixed) {
        if (t.empty) return;
        int32_t take = t.placedWide ? t.len : f.nKind == VAR_TEXT ? f.nCount : f.nWidth;
        if (take > t.len) take = t.len;
        const int64_t at = (int64_t)f.nStart - 1;
        if (at < 0 || at >= p.recordLength) return;
        if (at + take > p.recordLength) take = (int32_t)(p.recordLength - at);
        CopyChars(out + at, work, take);
        return;
    }
    int a = 0, b = t.len;
    if (!t.empty) {
        while (a < b && work[a] == ' ')
            ++a;
        while (b > a && work[b - 1] == ' ')
            --b;
    }
    if (t.empty || a == b) {
        out[line++] = p.blank;
    } else {
        CopyChars(out + line, work + a, b - a);
        line += b - a;
    }
    out[line++] = p.sep;
}

// Measures one record: the widest text of each number and the most codes set of each multi-coded
// field.
void MeasureRecord(const PASS& p, const int16_t* rec, MEASURE& m) {
    char text[48];
    for (int32_t k = 0; k < p.ex->nFields; ++k) {
        const EXFIELD& f = p.ex->lpFields[k];
        if (!p.inside[(size_t)k]) continue;
        const int32_t w0 = f.nWordPos - 1;
        int32_t& width = m.width[(size_t)k];
        switch (f.nType) {
        case VAR_MULTI:
            if (f.nElement <= 1) {
                const int32_t set = BitsSet(rec, w0, f.nBitOffset, p.codes[(size_t)k]);
                if (set > m.largest[(size_t)k]) m.largest[(size_t)k] = set;
            }
            break;
        case VAR_REAL: {
            double d;
            memcpy(&d, rec + w0, 8);
            // A value well inside the width found so far cannot widen it: not formatted.
            if (d != MISSING_DOUBLE && !(d < m.realFits[(size_t)k] && d > -m.realFitsNegative[(size_t)k])) {
                const int len = ExportRealTextCL(d, f.nElement, text);
                if (len > width) m.Widen((size_t)k, len, true, f.nElement);
            }
            break;
        }
        case VAR_INTEGER:
        case VAR_INT64: {
            int64_t v;
            if (f.nType == VAR_INTEGER) {
                int32_t v32;
                memcpy(&v32, rec + w0, 4);
                if (v32 == MISSING_LONG) break;
                v = v32;
            } else {
                memcpy(&v, rec + w0, 8);
                if (v == MISSING_INT64) break;
            }
            // Digits and sign: only a value past the width found so far is counted.
            const uint64_t a = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
            if (a >= (v < 0 ? m.wholeFitsNegative[(size_t)k] : m.wholeFits[(size_t)k])) {
                const int len = IntegerText(v);
                if (len > width) m.Widen((size_t)k, len, false, 0);
            }
            break;
        }
        default:
            break;
        }
    }
}

// Whether the n bytes hold none above 127.
bool AllAscii(const char* bytes, size_t n) {
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        memcpy(&x, bytes + i, 8);
        high |= x;
    }
    for (; i < n; ++i)
        high |= (unsigned char)bytes[i];
    return (high & 0x8080808080808080ull) == 0;
}

// Ends a delimited line of line characters at out: SPSS's last-field rules and CR LF; the length.
inline int64_t EndDelimitedLine(const PASS& p, char* out, int64_t line) {
    if (p.spssNew && out[line - 1] == p.sep) --line;
    // A blank last field would be no field at all to SPSS: it is written as a point.
    if (p.spssNew && !p.bare && out[line - 1] == ' ' && (line == 1 || out[line - 2] == p.sep))
        out[line - 1] = '.';
    out[line++] = '\r';
    out[line++] = '\n';
    return line;
}

// The whole number of an OP_SINGLE, OP_INT32 or OP_INT64 field; false when it is missing.
inline bool WholeValue(const FIELDOP& op, const int16_t* rec, int64_t* value) {
    const int32_t w0 = op.word;
    if (op.kind == OP_SINGLE) {
        *value = ((uint32_t)(uint16_t)rec[w0] >> op.bit) & (uint32_t)op.extent;
        return *value != 0;
    }
    if (op.kind == OP_INT32) {
        int32_t v;
        memcpy(&v, rec + w0, 4);
        *value = v;
        return v != MISSING_LONG;
    }
    memcpy(value, rec + w0, 8);
    return *value != MISSING_INT64;
}

// Delimited fields, each with its separator at the end of the line of line characters at out: the
// line's new length.

// All codes of a multi-coded variable: quoted digits and '~', or blank when none is set.
inline int64_t DelimitedCodes(const PASS& p, const FIELDOP& op, const int16_t* rec, char* out, int64_t line) {
    out[line] = '"';
    if (CodeDigits(p.chars, rec, op.word, op.bit, op.extent, out + line + 1, false)) {
        char* at = out + line + 1 + op.extent;
        at[0] = '~';
        at[1] = '"';
        line += op.extent + 3;
    } else {
        out[line++] = p.blank;
    }
    out[line++] = p.sep;
    return line;
}

// A whole number without blanks, or blank when missing.
inline int64_t DelimitedWhole(const PASS& p, const FIELDOP& op, const int16_t* rec, char* out, int64_t line) {
    int64_t value;
    if (WholeValue(op, rec, &value)) {
        line += IntegerTrimmed(value, op.width, out + line);
    } else {
        out[line++] = p.blank;
    }
    out[line++] = p.sep;
    return line;
}

// A real at its decimals without blanks, blank when missing; through the work buffer when too wide.
inline int64_t DelimitedReal(const PASS& p, SCRATCH& s, const FIELDOP& op, const int16_t* rec, char* out,
                             int64_t line) {
    double d;
    char text[48];
    const int n = RealText(rec, op.word, op.extent, &d, text);
    if (n < 0) {
        out[line++] = p.blank;
        out[line++] = p.sep;
        return line;
    }
    if (n > op.width) {
        GenericField(p, s, op.field, rec, out, line);
        return line;
    }
    int a = 0, e = n;
    while (a < e && text[a] == ' ')
        ++a;
    while (e > a && text[e - 1] == ' ')
        --e;
    if (a == e) {
        out[line++] = p.blank;
    } else {
        CopyChars(out + line, text + a, e - a);
        line += e - a;
    }
    out[line++] = p.sep;
    return line;
}

// An ASCII text quoted, its quotes (and SAS's separators) blanked and trailing ones dropped; other
// texts through the work buffer.
inline int64_t DelimitedText(const PASS& p, SCRATCH& s, const FIELDOP& op, const int16_t* rec, char* out,
                             int64_t line) {
    const char* raw = reinterpret_cast<const char*>(rec + op.word);
    const char sep = p.sep;
    const bool sas = p.sas;
    int nb = 0;
    unsigned char high = 0;
    while (nb < op.extent && raw[nb] != 0)
        high |= (unsigned char)raw[nb++];
    if (high >= 0x80) {
        GenericField(p, s, op.field, rec, out, line);
        return line;
    }
    while (nb > 0 && (raw[nb - 1] == ' ' || raw[nb - 1] == '"' || (sas && raw[nb - 1] == sep)))
        --nb;
    char* at = out + line;
    *at++ = '"';
    for (int i = 0; i < nb; ++i) {
        const char c = raw[i];
        at[i] = c == '"' || (sas && c == sep) ? ' ' : c;
    }
    at += nb;
    *at++ = '"';
    *at++ = sep;
    return at - out;
}

// One record as delimited lines at the end of the batch's output.
void DelimitedRecord(const PASS& p, SCRATCH& s, const int16_t* rec, BATCHES::BATCH& b) {
    const size_t room = (size_t)p.outSize;
    char* out = BATCHES::Room(b, room, s.spare.data());
    int64_t line = 0;
    auto endLine = [&]() {
        if (line == 0) return;
        line = EndDelimitedLine(p, out, line);
        if (!b.noMemory) {
            b.used += (size_t)line;
            b.lines.push_back((int32_t)line);
        }
        out = BATCHES::Room(b, room, s.spare.data());
        line = 0;
    };
    for (const FIELDOP& op : p.ops) {
        // A line ends before a field that would reach the limit.
        if (line > 0 &&
            line + op.width + (op.kind == OP_ELEMENTS ? 2 * (int64_t)(op.count - 1) : 0) >= p.lineLimit) {
            if (op.kind != OP_ELEMENTS) {
                endLine();
            } else {
                // Codes one by one, the line ending where one would reach the limit.
                for (int32_t i = 0; i < op.count; ++i) {
                    if (line > 0 && line + op.width >= p.lineLimit) endLine();
                    out[line++] = Bit(rec, op.word, op.bit + i) ? '1' : '0';
                    out[line++] = p.sep;
                }
                continue;
            }
        }
        switch (op.kind) {
        case OP_ELEMENTS:
            CodeDigits(p.chars, rec, op.word, op.bit, op.count, out + line, true);
            line += 2 * op.count;
            break;
        case OP_CODES:
            line = DelimitedCodes(p, op, rec, out, line);
            break;
        case OP_SINGLE:
        case OP_INT32:
        case OP_INT64:
            line = DelimitedWhole(p, op, rec, out, line);
            break;
        case OP_REAL:
            line = DelimitedReal(p, s, op, rec, out, line);
            break;
        case OP_TEXT:
            line = DelimitedText(p, s, op, rec, out, line);
            break;
        default:
            GenericField(p, s, op.field, rec, out, line);
            break;
        }
    }
    endLine();
}

// One fixed record into out (recordLength columns): blanks, card numbers, then each field.
void FixedRecord(const PASS& p, SCRATCH& s, const int16_t* rec, int32_t record, char* out) {
    FillChars(out, ' ', p.recordLength);
    if (p.fixed80 && p.recordLength > 100) {
        for (int32_t c = 1; 100 * c < p.recordLength; ++c) {
            char card[32];
            snprintf(card, sizeof card, "%05ld%02ld", (long)record, (long)c);
            memcpy(out + 100 * c, card, 7);
        }
    }
    int64_t unused = 0;
    for (const FIELDOP& op : p.ops) {
        const int32_t w0 = op.word;
        switch (op.kind) {
        case OP_ELEMENTS:
            CodeDigits(p.chars, rec, w0, op.bit, op.count, out + op.start, false);
            break;
        case OP_CODES:
            if (!CodeDigits(p.chars, rec, w0, op.bit, op.extent, out + op.start, false))
                FillChars(out + op.start, ' ', op.extent);
            break;
        case OP_SINGLE:
        case OP_INT32:
        case OP_INT64: {
            int64_t value;
            if (WholeValue(op, rec, &value)) IntegerPadded(value, op.width, out + op.start);
            break;
        }
        case OP_REAL: {
            double d;
            char text[48];
            const int n = RealText(rec, w0, op.extent, &d, text);
            if (n < 0) break;
            if (n > op.width) {
                GenericField(p, s, op.field, rec, out, unused);
            } else {
                char* at = out + op.start;
                FillChars(at, ' ', op.width - n);
                CopyChars(at + op.width - n, text, n);
            }
            break;
        }
        case OP_TEXT: {
            char* at = out + op.start;
            const int i = TextUpToNul(reinterpret_cast<const char*>(rec + w0), op.extent, at);
            FillChars(at + i, ' ', op.extent - i);
            break;
        }
        default:
            GenericField(p, s, op.field, rec, out, unused);
            break;
        }
    }
}

// Code counts of the variables of multi-coded fields, and which fields lie inside the record.
void FindFieldExtents(PASS& p, clvars* run) {
    const EXCOMM* ex = p.ex;
    p.codes.assign((size_t)ex->nFields + 1, 0);
    p.inside.assign((size_t)ex->nFields + 1, 0);
    for (int32_t k = 0; k < ex->nFields; ++k) {
        const EXFIELD& f = ex->lpFields[k];
        int32_t& codes = p.codes[(size_t)k];
        codes = f.nCount;
        int32_t words = 1;
        switch (f.nType) {
        case VAR_MULTI: {
            VARDIRENTRY v;
            if (!f.bWhole && ExReadAt(run->hInternal[KFILE_ICF - 1], f.nVarPos, &v, sizeof v))
                codes = v.nCount;
            words = (f.nBitOffset + codes + 15) / 16;
            break;
        }
        case VAR_REAL:
        case VAR_INT64:
            words = 4;
            break;
        case VAR_INTEGER:
            words = 2;
            break;
        case VAR_TEXT:
            words = p.unitext ? f.nCount : (f.nCount + 1) / 2;
            break;
        default:
            break;
        }
        p.inside[(size_t)k] = f.nWordPos >= 1 && codes >= 0 && (int64_t)f.nWordPos - 1 + words <= p.W;
    }
}

// How each field is written: fields of one number, one code or a locale text that lie inside the
// record and (fixed) inside the output record go straight into the output; consecutive codes of a
// spread variable as one op.
void BuildFieldOps(PASS& p) {
    const EXCOMM* ex = p.ex;
    const bool fixed = p.fixed;
    std::vector<FIELDOP>& ops = p.ops;
    for (int32_t k = 0; k < ex->nFields; ++k) {
        const EXFIELD& f = ex->lpFields[k];
        const int32_t codes = p.codes[(size_t)k];
        FIELDOP op{OP_GENERIC, k, 1, f.nWordPos - 1, f.nStart - 1, f.nWidth, 0, 0, 0, 0};
        if (f.nWidth >= 1) {
            op.fits = kPowers.of[f.nWidth < 20 ? f.nWidth : 20];
            op.fitsNegative = kPowers.of[f.nWidth - 1 < 20 ? f.nWidth - 1 : 20];
        }
        const int32_t shift = 16 - f.nBitOffset - f.nBitCount;
        int64_t span = f.nWidth;
        if (!p.inside[(size_t)k] || f.nWidth < 1) {
        } else if (f.nType == VAR_SINGLE && shift >= 0 && f.nBitCount > 0 && f.nBitCount < 17) {
            op.kind = OP_SINGLE;
            op.bit = shift;
            op.extent = (int32_t)((1u << f.nBitCount) - 1);
        } else if (f.nType == VAR_MULTI && !f.bWhole && f.nKind != KIND_CODE_LIST && f.nElement >= 1) {
            op.kind = OP_ELEMENTS;
            op.bit = f.nBitOffset + f.nElement - 1;
            span = 1;
        } else if (f.nType == VAR_MULTI && f.bWhole && f.nKind == VAR_MULTI && codes >= 1 &&
                   codes < EX_FIELD_TEXT) {
            op.kind = OP_CODES;
            op.bit = f.nBitOffset;
            span = op.extent = codes;
        } else if (f.nType == VAR_INTEGER) {
            op.kind = OP_INT32;
        } else if (f.nType == VAR_INT64) {
            op.kind = OP_INT64;
        } else if (f.nType == VAR_REAL) {
            op.kind = OP_REAL;
            op.extent = f.nElement;
        } else if (f.nType == VAR_TEXT && !p.unitext && f.nCount >= 1 && f.nCount <= TEXT_MAX_UTF8 &&
                   (fixed || !p.bare)) {
            op.kind = OP_TEXT;
            op.extent = f.nCount;
            // Fixed: the text and its blanks over the smaller of the text length and the field width.
            if (fixed) span = op.extent = f.nKind == VAR_TEXT || f.nWidth > f.nCount ? f.nCount : f.nWidth;
        }
        if (fixed && op.kind != OP_GENERIC && (f.nStart < 1 || (int64_t)f.nStart - 1 + span > p.recordLength))
            op.kind = OP_GENERIC;
        if (op.kind == OP_ELEMENTS && !ops.empty()) {
            FIELDOP& last = ops.back();
            const EXFIELD& first = ex->lpFields[last.field];
            if (last.kind == OP_ELEMENTS && last.word == op.word && last.width == op.width &&
                first.nBitOffset == f.nBitOffset && last.bit + last.count == op.bit &&
                (!fixed || last.start + last.count == op.start)) {
                ++last.count;
                continue;
            }
        }
        ops.push_back(op);
    }
}

// Fixed records whose fields are all written by ops and share no column (nor a card number): the
// record's blanks are the fields' blanks, so each field writes only its characters.
bool AllFieldsBlanked(const PASS& p) {
    if (!p.fixed || p.fixed80) return false;
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (const FIELDOP& op : p.ops) {
        if (op.kind == OP_GENERIC) return false;
        const int32_t span = op.kind == OP_ELEMENTS                      ? op.count
                             : op.kind == OP_CODES || op.kind == OP_TEXT ? op.extent
                                                                         : op.width;
        spans.emplace_back(op.start, op.start + span);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return false;
    return true;
}

// Packed records read straight from the file into the batches' buffers; the bytes read past a
// batch's last record begin the next batch.
struct PACKEDFEED {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::vector<char> carry;
    int64_t bytes = 0, records = 0; // taken so far
};

// Room for bytes of packed records in the batch and for UnpackWordsWide past them.
bool PackedRoom(BATCHES::BATCH& b, size_t bytes) {
    if (b.packedCapacity >= bytes + 64) return true;
    const size_t capacity = std::max(bytes + 64, b.packedCapacity * 2);
    char* grown = static_cast<char*>(realloc(b.packed, capacity));
    if (grown == nullptr) return false;
    b.packed = grown;
    b.packedCapacity = capacity;
    return true;
}

// More bytes at the end of the batch's packed ones (*have of them): at least need, about hint. 0, or
// the message: 102 no memory, 141 the file has no more or cannot be read.
int ReadMorePacked(PACKEDFEED& f, BATCHES::BATCH& b, size_t* have, size_t need, size_t hint) {
    const size_t want = std::max(need, std::min<size_t>(std::max<size_t>(hint, 16384), 4194304));
    if (!PackedRoom(b, *have + want)) return 102;
    size_t got = 0;
    while (got < need) {
        DWORD n = 0;
        if (!ReadFile(f.file, b.packed + *have + got, (DWORD)(want - got), &n, nullptr) || n == 0) return 141;
        got += n;
    }
    *have += got;
    return 0;
}

// Up to want packed records into the batch, each checked for its count: how many; *message set
// when one could not be read.
int32_t ReadPackedRecords(const PASS& p, PACKEDFEED& f, BATCHES::BATCH& b, int32_t want, int* message) {
    size_t have = 0, at = 0;
    if (!PackedRoom(b, f.carry.size())) {
        *message = 102;
        return 0;
    }
    if (!f.carry.empty()) memcpy(b.packed, f.carry.data(), f.carry.size());
    have = f.carry.size();
    const size_t average = f.records > 0 ? (size_t)(f.bytes / f.records) + 1 : (size_t)p.W * 2 + 8;
    int32_t count = 0;
    for (; count < want; ++count) {
        const size_t hint = (size_t)(want - count) * average;
        if (have - at < 4) *message = ReadMorePacked(f, b, &have, 4 - (have - at), hint);
        if (*message != 0) break;
        int32_t n = 0;
        memcpy(&n, b.packed + at, 4);
        *message = n < 1 ? 751 : n > p.blockWords ? 113 : 0;
        if (*message != 0) break;
        const size_t bytes = 4 + (size_t)n * 2;
        if (have - at < bytes) *message = ReadMorePacked(f, b, &have, bytes - (have - at), hint);
        if (*message != 0) break;
        at += bytes;
    }
    f.carry.assign(b.packed + at, b.packed + have);
    b.packedBytes = at;
    f.bytes += (int64_t)at;
    f.records += count;
    return count;
}

// Reads every record into batches, their packed bytes to be unpacked by the workers in turn, and
// submits them: 0, or -1 when a record could not be read (its message shown) or a batch could not be
// written (writeFailed called). With marks, where each batch lies.
int FeedBatches(HWND owner, const PASS& p, EXREADER* idf, BATCHES& batches,
                const std::function<void()>& writeFailed, EXMARKS* marks = nullptr) {
    PACKEDFEED f;
    f.file = idf->hFile;
    int64_t position = ExReaderTell(idf);
    LARGE_INTEGER at;
    at.QuadPart = position - 1;
    int message = SetFilePointerEx(f.file, at, nullptr, FILE_BEGIN) ? 0 : 141;
    for (int32_t record = 1; record <= p.ex->nRecords && message == 0;) {
        BATCHES::BATCH* b = batches.Next();
        if (b == nullptr) {
            writeFailed();
            return -1;
        }
        const int32_t count =
            ReadPackedRecords(p, f, *b, std::min(batches.PerBatch(), p.ex->nRecords - record + 1), &message);
        if (marks != nullptr) {
            marks->position.push_back(position);
            marks->bytes.push_back((int64_t)b->packedBytes);
            marks->count.push_back(count);
        }
        position += (int64_t)b->packedBytes;
        record += count;
        b->open = true;
        if (count > 0) batches.Submit(count);
    }
    if (message == 0) return 0;
    // A record before the bad one that could not be unpacked, or a write that failed, ends the
    // export first.
    if (batches.Settle()) {
        writeFailed();
    } else if (message == 102) {
        MessageCL(owner, 102, MB_OK | MB_ICONSTOP);
    } else {
        MessageFileCL(owner, message, p.idfName, MB_OK | MB_ICONSTOP);
    }
    return -1;
}

// Hands each batch the measuring pass marked to the workers, its packed bytes read: 0, or -1 when
// one could not be read (its message shown) or a batch could not be written (failed called).
int FeedMarkedBatches(HWND owner, const PASS& p, EXREADER* idf, BATCHES& batches, const EXMARKS& marks,
                      const std::function<void()>& failed) {
    for (size_t i = 0; i < marks.count.size(); ++i) {
        BATCHES::BATCH* b = batches.Next();
        if (b == nullptr) {
            failed();
            return -1;
        }
        // UnpackWordsWide reads up to fifteen words past the packed ones.
        const size_t bytes = (size_t)marks.bytes[i];
        if (!PackedRoom(*b, bytes)) {
            MessageCL(owner, 102, MB_OK | MB_ICONSTOP);
            return -1;
        }
        // Read straight into the batch.
        LARGE_INTEGER at;
        at.QuadPart = marks.position[i] - 1;
        bool read = SetFilePointerEx(idf->hFile, at, nullptr, FILE_BEGIN) != 0;
        for (size_t got = 0; read && got < bytes;) {
            DWORD n = 0;
            read = ReadFile(idf->hFile, b->packed + got, (DWORD)(bytes - got), &n, nullptr) && n > 0;
            got += n;
        }
        if (!read) {
            if (batches.Settle()) {
                failed();
            } else {
                MessageFileCL(owner, 141, p.idfName, MB_OK | MB_ICONSTOP);
            }
            return -1;
        }
        CopyWords(b->previous, &marks.previous[i * (size_t)p.W], p.W);
        b->packedBytes = bytes;
        b->open = false;
        batches.Submit(marks.count[i]);
    }
    return 0;
}

// A batch's records unpacked from its packed bytes (the room UnpackWordsWide needs lies past them and
// past its previous record), the words each sets noted in open where given: how many; b.message set
// when one could not be.
int32_t UnpackBatch(const PASS& p, BATCHES::BATCH& b, size_t stride, IdfOpenWords* open = nullptr) {
    const char* at = b.packed;
    const char* end = b.packed + b.packedBytes;
    const int16_t* previous = b.previous;
    int16_t* rec = b.records;
    for (int32_t i = 0; i < b.count; ++i, rec += stride) {
        int32_t n = 0;
        if (end - at >= 4) memcpy(&n, at, 4);
        b.message = end - at < 4                      ? 141
                    : n < 1                           ? 751
                    : n > p.blockWords                ? 113
                    : end - at - 4 < (ptrdiff_t)n * 2 ? 141
                                                      : 0;
        if (b.message == 0 &&
            UnpackWordsWide(reinterpret_cast<const int16_t*>(at + 4), n, rec, previous, p.W, open, i) != 0)
            b.message = 113;
        if (b.message != 0) return i;
        at += 4 + (size_t)n * 2;
        previous = rec;
    }
    return b.count;
}

// The batch's records from its packed bytes: against the record before it where the measuring pass
// marked it; else against zeros, then, in the batch's turn, the words no record had set taken from
// the record before it (kept in b.previous) for the last record, which the next batch needs, and
// after the turn for the others.
void UnpackFed(const PASS& p, BATCHES& batches, BATCHES::BATCH& b, IdfOpenWords& open) {
    const size_t stride = batches.Stride();
    if (!b.open) {
        b.count = UnpackBatch(p, b, stride);
        return;
    }
    open.Reset(p.W, b.count);
    FillWords(b.previous, 0, (size_t)std::max(p.W, 0));
    b.count = UnpackBatch(p, b, stride, &open);
    const int16_t* before = batches.AwaitTurn(b);
    CopyWords(b.previous, before, p.W);
    if (b.count == 0) {
        batches.EndTurn(before);
        return;
    }
    int16_t* last = b.records + (size_t)(b.count - 1) * stride;
    for (int32_t w = 0; w < p.W; ++w)
        if (open.first[(size_t)w] >= b.count) last[w] = before[w];
    batches.EndTurn(last);
    for (int32_t w = 0; w < p.W; ++w) {
        const int32_t until = std::min(open.first[(size_t)w], b.count - 1);
        int16_t* word = b.records + w;
        for (int32_t i = 0; i < until; ++i, word += stride)
            *word = b.previous[w];
    }
}

// The records of the largest batch marked, or 0.
int32_t LargestBatch(const EXMARKS* marks) {
    int32_t largest = 0;
    for (size_t i = 0; marks != nullptr && i < marks->count.size(); ++i)
        largest = std::max(largest, marks->count[i]);
    return largest;
}

// The measuring pass: each field's widest value and most codes, by workers side by side; the
// batches it read marked for the real pass.
int MeasurePass(HWND owner, const PASS& p, EXREADER* idf, BATCHES& batches) {
    EXCOMM* ex = p.ex;
    MEASURE first;
    const size_t n = (size_t)ex->nFields;
    first.width.assign(n, 0);
    first.realFits.assign(n, 0.0);
    first.realFitsNegative.assign(n, 0.0);
    first.wholeFits.assign(n, 0);
    first.wholeFitsNegative.assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
        const EXFIELD& f = ex->lpFields[k];
        first.largest.push_back(f.nLargest);
        first.Widen(k, f.nWidth, f.nType == VAR_REAL, f.nElement);
    }
    std::vector<MEASURE> found;
    std::vector<IdfOpenWords> open;
    EXMARKS* marks = new (std::nothrow) EXMARKS;
    if (marks != nullptr) marks->W = p.W;
    bool marksLost = false;
    int readMessage = 0; // a record that could not be unpacked
    found.assign((size_t)batches.Workers() + 1, first);
    open.resize((size_t)batches.Workers() + 1);
    const bool started = batches.Start(
        0,
        [&](BATCHES::BATCH& b, int32_t worker) {
            UnpackFed(p, batches, b, open[(size_t)worker]);
            const int16_t* rec = b.records;
            for (int32_t i = 0; i < b.count; ++i, rec += batches.Stride())
                MeasureRecord(p, rec, found[(size_t)worker]);
        },
        [&](BATCHES::BATCH& b) {
            // The record before each batch, in turn, for the real pass (which does without them
            // where they find no memory).
            try {
                if (marks != nullptr && !marksLost)
                    marks->previous.insert(marks->previous.end(), b.previous, b.previous + p.W);
            } catch (const std::bad_alloc&) {
                marksLost = true;
            }
            readMessage = b.message;
            return b.message == 0;
        });
    if (!started) {
        delete marks;
        MessageCL(owner, 102, MB_OK | MB_ICONSTOP);
        return -1;
    }
    auto failed = [&]() { MessageFileCL(owner, readMessage, p.idfName, MB_OK | MB_ICONSTOP); };
    int result = FeedBatches(owner, p, idf, batches, failed, marks);
    if (batches.End() && result == 0) {
        failed();
        result = -1;
    }
    FreeExportMarksCL(ex);
    if (result == 0 && !marksLost) {
        ex->lpMarks = marks;
    } else {
        delete marks;
    }
    for (const MEASURE& m : found)
        for (int32_t k = 0; k < ex->nFields; ++k) {
            EXFIELD& f = ex->lpFields[k];
            f.nWidth = std::max(f.nWidth, m.width[(size_t)k]);
            f.nLargest = std::max(f.nLargest, m.largest[(size_t)k]);
        }
    return result;
}

// Fixed records BlankedRecord writes, formatted by workers side by side (and unpacked by them where
// the measuring pass marked the batches).
int BlankedPass(HWND owner, const PASS& p, EXREADER* idf, SINK& sink, const EXMARKS* marks,
                BATCHES& batches) {
    const size_t length = (size_t)p.recordLength + 2;
    std::vector<SCRATCH> scratch = Scratches(batches, 0);
    int readMessage = 0; // a marked record that could not be unpacked
    // The writer thread's failures are shown here.
    sink.quiet = true;
    const bool started = batches.Start(
        length,
        [&](BATCHES::BATCH& b, int32_t worker) {
            UnpackFed(p, batches, b, scratch[(size_t)worker].open);
            const int16_t* rec = b.records;
            char* out = b.out;
            for (int32_t i = 0; i < b.count; ++i, rec += batches.Stride(), out += length)
                BlankedRecord(p.ops.data(), p.ops.size(), p.chars, rec, p.recordLength,
                              scratch[(size_t)worker].work.data(), out);
            b.used = (size_t)b.count * length;
        },
        [&](BATCHES::BATCH& b) {
            if (!sink.Put(b.out, b.used)) return false;
            readMessage = b.message;
            return b.message == 0;
        },
        LargestBatch(marks));
    if (!started) {
        MessageCL(owner, 102, MB_OK | MB_ICONSTOP);
        return -1;
    }
    bool reported = false; // the failed write's message shown
    auto writeFailed = [&]() {
        if (!reported) {
            if (readMessage != 0) {
                MessageFileCL(owner, readMessage, p.idfName, MB_OK | MB_ICONSTOP);
            } else {
                sink.Report();
            }
        }
        reported = true;
    };
    int result = marks != nullptr ? FeedMarkedBatches(owner, p, idf, batches, *marks, writeFailed)
                                  : FeedBatches(owner, p, idf, batches, writeFailed);
    const bool failed = batches.End();
    const bool flushed = sink.EndFlushes();
    if (failed || (!flushed && result == 0)) {
        writeFailed();
        result = -1;
    }
    return result;
}

// Delimited records (CSV, SPSS and SAS data), formatted by workers side by side (and unpacked by them
// where the measuring pass marked the batches); the writer thread puts the lines through the sink.
int DelimitedPass(HWND owner, const PASS& p, EXREADER* idf, SINK& sink, const EXMARKS* marks,
                  BATCHES& batches) {
    // Expected bytes of a record: its fields at their widths and their separators.
    int64_t perRecord = 2;
    for (int32_t k = 0; k < p.ex->nFields; ++k)
        perRecord += std::max<int32_t>(p.ex->lpFields[k].nWidth, 1) + 3;
    perRecord = std::min<int64_t>(perRecord, p.outSize);
    bool noMemory = false;
    int readMessage = 0; // a marked record that could not be unpacked
    std::vector<SCRATCH> scratch = Scratches(batches, (size_t)p.outSize);
    // The writer thread's failures are shown here.
    sink.quiet = true;
    const bool started = batches.Start((size_t)perRecord,
                                       [&](BATCHES::BATCH& b, int32_t worker) {
                                           UnpackFed(p, batches, b, scratch[(size_t)worker].open);
                                           const int16_t* rec = b.records;
                                           for (int32_t i = 0; i < b.count; ++i, rec += batches.Stride())
                                               DelimitedRecord(p, scratch[(size_t)worker], rec, b);
                                           b.ascii = !b.noMemory && AllAscii(b.out, b.used);
                                       },
                                       [&](BATCHES::BATCH& b) {
                                           if (b.noMemory) {
                                               noMemory = true;
                                               return false;
                                           }
                                           // Lines in the file's encoding, or of ASCII alone, go out as they
                                           // are; others are converted one by one.
                                           if (p.lineKind == p.ex->nFileEncoding ||
                                               (b.ascii && p.ex->nFileEncoding == TEXT_LOCALE)) {
                                               if (!sink.Flush() || !sink.Put(b.out, b.used)) return false;
                                           } else {
                                               const char* line = b.out;
                                               for (int32_t n : b.lines) {
                                                   if (!sink.Line(line, (size_t)n, p.lineKind)) return false;
                                                   line += n;
                                               }
                                           }
                                           readMessage = b.message;
                                           return b.message == 0;
                                       },
                                       LargestBatch(marks), (size_t)p.outSize);
    if (!started) {
        MessageCL(owner, 102, MB_OK | MB_ICONSTOP);
        return -1;
    }
    bool reported = false;
    auto writeFailed = [&]() {
        if (reported) return;
        reported = true;
        if (noMemory) {
            MessageCL(owner, 102, MB_OK | MB_ICONSTOP);
        } else if (readMessage != 0) {
            MessageFileCL(owner, readMessage, p.idfName, MB_OK | MB_ICONSTOP);
        } else if (sink.unreported) {
            sink.Report();
        }
    };
    int result = marks != nullptr ? FeedMarkedBatches(owner, p, idf, batches, *marks, writeFailed)
                                  : FeedBatches(owner, p, idf, batches, writeFailed);
    const bool failed = batches.End() || !sink.Flush();
    const bool flushed = sink.EndFlushes();
    if (failed || (!flushed && result == 0)) {
        writeFailed();
        result = -1;
    }
    return result;
}

// The columns from to from + n of a fixed record at out (ASCII under UNITEXT) as a UTF-8 line with
// CR LF, each UTF-16 text laid over its own columns. A column is a byte, as the engine's data reader
// and Quantum read it: a text keeps the whole characters whose UTF-8 fits its width, blank-padded, and
// a character that would cross the columns from to from + n is left out. Triple-S and TSXE count
// their positions in characters: there a column holds a character.
void WideTextLine(const PASS& p, const int16_t* rec, const char* out, int32_t from, int32_t n,
                  std::string& line) {
    const bool characters = p.ex->nType == EXPORT_SSS || p.ex->nType == EXPORT_TSXE;
    std::wstring wide;
    if (characters) {
        wide.assign((size_t)n + 2, L' ');
        for (int32_t i = 0; i < n; ++i)
            wide[(size_t)i] = (wchar_t)(unsigned char)out[from + i];
        wide[(size_t)n] = L'\r';
        wide[(size_t)n + 1] = L'\n';
    } else {
        line.assign(out + from, (size_t)n);
        line.append("\r\n");
    }
    for (const int32_t k : p.wideTexts) {
        const EXFIELD& f = p.ex->lpFields[k];
        const int64_t at = (int64_t)f.nStart - 1;
        const int64_t take = f.nCount < EX_FIELD_TEXT ? f.nCount : EX_FIELD_TEXT;
        if (!p.inside[(size_t)k] || at < 0 || at >= p.recordLength || at + take <= from || at >= from + n)
            continue;
        const wchar_t* text = reinterpret_cast<const wchar_t*>(rec + f.nWordPos - 1);
        if (!characters) {
            const int64_t width = std::min<int64_t>(take, (int64_t)p.recordLength - at);
            for (int64_t c = std::max<int64_t>(at, from); c < std::min<int64_t>(at + width, from + n); ++c)
                line[(size_t)(c - from)] = ' ';
            int64_t col = at;
            for (int64_t u = 0; u < take && text[u] != 0;) {
                char b[4];
                int bytes = 0;
                u += WideCharUTF8(text + u, take - u, b, bytes);
                if (col + bytes > at + width) break;
                if (col >= from && col + bytes <= from + n)
                    memcpy(&line[(size_t)(col - from)], b, (size_t)bytes);
                col += bytes;
            }
            continue;
        }
        bool ended = false;
        for (int64_t c = 0; c < take && at + c < p.recordLength; ++c) {
            ended = ended || text[c] == 0;
            const int64_t col = at + c - from;
            if (col >= 0 && col < n) wide[(size_t)col] = ended ? L' ' : text[c];
        }
    }
    if (!characters) return;
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
    line.resize(bytes > 0 ? (size_t)bytes : 0);
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), &line[0], bytes, nullptr, nullptr);
}

// Fixed records one by one: fields through the work buffer, Fixed80's cards, or lines converted to
// another encoding.
int FixedPass(HWND owner, const PASS& p, EXREADER* idf, SINK& sink) {
    EXCOMM* ex = p.ex;
    SCRATCH scratch(0);
    char* out = p.inPlace ? sink.Room() : ex->lpOutput;
    int16_t* cur = ex->lpCurrent;
    int16_t* prev = ex->lpPrevious;
    std::string wideLine;
    int result = 0;
    for (int32_t record = 1; record <= ex->nRecords; ++record) {
        if (const int message = ReadRecord(idf, ex->lpPacked, p.W, p.blockWords, cur, prev)) {
            MessageFileCL(owner, message, p.idfName, MB_OK | MB_ICONSTOP);
            result = -1;
            break;
        }
        // The record just unpacked is the previous one of the next.
        const int16_t* rec = cur;
        std::swap(cur, prev);
        if (p.blanked) {
            BlankedRecord(p.ops.data(), p.ops.size(), p.chars, rec, p.recordLength, scratch.work.data(), out);
        } else {
            FixedRecord(p, scratch, rec, record, out);
            out[p.recordLength] = '\r';
            out[p.recordLength + 1] = '\n';
        }
        if (p.fixed80) {
            for (int32_t c = 1; 100 * c < p.recordLength; ++c) {
                char* card = out + 100 * c;
                if (!p.wideTexts.empty()) {
                    WideTextLine(p, rec, out, 100 * c, 80, wideLine);
                    sink.Line(wideLine.data(), wideLine.size(), TEXT_UTF8);
                    continue;
                }
                char keep[2] = {card[80], card[81]};
                card[80] = '\r';
                card[81] = '\n';
                sink.Line(card, 82, p.lineKind);
                card[80] = keep[0];
                card[81] = keep[1];
            }
        } else if (p.inPlace) {
            sink.Commit((size_t)p.recordLength + 2);
            out = sink.Room();
        } else if (!p.wideTexts.empty()) {
            WideTextLine(p, rec, out, 0, p.recordLength, wideLine);
            sink.Line(wideLine.data(), wideLine.size(), TEXT_UTF8);
        } else {
            sink.Line(out, (size_t)p.recordLength + 2, p.lineKind);
        }
        if (sink.failed) {
            result = -1;
            break;
        }
    }
    // The buffers stay the driver's to free.
    ex->lpCurrent = cur;
    ex->lpPrevious = prev;
    if (!sink.Flush() || !sink.EndFlushes()) result = -1;
    return result;
}

} // namespace

int UnpackIdfRecordCL(HWND, EXCOMM* ex, int32_t W, int32_t n) {
    if (UnpackWords(ex->lpPacked, n, ex->lpCurrent, ex->lpPrevious, W) != 0) return -1;
    CopyWords(ex->lpPrevious, ex->lpCurrent, W);
    return 0;
}

void FreeExportMarksCL(EXCOMM* ex) {
    delete ex->lpMarks;
    ex->lpMarks = nullptr;
}

void StartExportPassesCL(EXCOMM* ex) {
    if (ex->lpPasses == nullptr) ex->lpPasses = new (std::nothrow) EXPASSES(ex->nWordsPerRecord);
    if (ex->lpPasses != nullptr) ex->lpPasses->batches.StartThreads();
}

void StopExportPassesCL(EXCOMM* ex) {
    if (ex->lpPasses != nullptr) ex->lpPasses->batches.Quit();
}

void FreeExportPassesCL(EXCOMM* ex) {
    delete ex->lpPasses;
    ex->lpPasses = nullptr;
}

void CompactExportFieldsCL(EXCOMM* ex) {
    int32_t limit = 1, kept = 0;
    for (int32_t k = 0; k < ex->nFields; ++k) {
        const EXFIELD& f = ex->lpFields[k];
        if (f.nElement <= 1) limit = f.nLargest > 0 ? f.nLargest : 1;
        if (f.nKind == KIND_CODE_LIST && f.nElement > 1 && f.nElement > limit) continue;
        ex->lpFields[kept++] = f;
    }
    if (kept < ex->nFields) memset(&ex->lpFields[kept], 0, sizeof(EXFIELD));
    ex->nFields = kept;
}

// The data pass: the pass's facts, its buffers, then the pass of its kind.
int ExportDataPassCL(HWND owner, EXCOMM* ex) {
    clvars* run = CurrentRunCL(lpads);
    // A data file whose first write (its mark) failed has been reported: it is written no more.
    if (!ex->bMeasuring && RunOutputFailed(ex->hOutput)) return -1;
    PASS p(ex, run);
    // Record buffers: the words of a packed record or of a record, and room for UnpackWordsWide.
    const size_t bufferWords = (size_t)p.blockWords + 16;
    free(ex->lpPrevious);
    free(ex->lpPacked);
    free(ex->lpCurrent);
    free(ex->lpOutput);
    ex->lpPrevious = static_cast<int16_t*>(calloc(bufferWords, 2));
    ex->lpPacked = static_cast<int16_t*>(calloc(bufferWords, 2));
    ex->lpCurrent = static_cast<int16_t*>(calloc(bufferWords, 2));
    ex->lpOutput = static_cast<char*>(calloc((size_t)p.outSize, 1));
    SINK sink{ex, ex->hOutput, ex->szDataPath, nullptr, 0, 0, {}, false};
    sink.buf = p.measuring ? nullptr : static_cast<char*>(malloc((size_t)(WRITE_BLOCK + p.outSize)));
    sink.room = (size_t)p.outSize;
    FLUSHER flusher(ex->hOutput);
    if (!p.measuring) sink.flusher = &flusher;
    EXREADER idf{};
    if (ex->lpPrevious == nullptr || ex->lpPacked == nullptr || ex->lpCurrent == nullptr ||
        ex->lpOutput == nullptr || (!p.measuring && sink.buf == nullptr) ||
        !ExReaderInit(&idf, run->hInternal[KFILE_IDF - 1], IDF_READ_BLOCK)) {
        free(sink.buf);
        ExReaderFree(&idf);
        MessageCL(owner, 102, MB_OK | MB_ICONSTOP);
        return -1;
    }
    ExReaderSeek(&idf, IDF_HEADER_SIZE + 1);

    FindFieldExtents(p, run);
    if (!p.measuring) BuildFieldOps(p);
    p.blanked = AllFieldsBlanked(p);
    // The batches a measuring pass just marked, read again by the real pass.
    const EXMARKS* marks =
        !p.measuring && ex->lpMarks != nullptr && ex->lpMarks->W == p.W ? ex->lpMarks : nullptr;
    // The threads and buffers of the batches serve every pass of the export.
    if (ex->lpPasses != nullptr && ex->lpPasses->batches.W() != p.W) FreeExportPassesCL(ex);
    if (ex->lpPasses == nullptr) ex->lpPasses = new (std::nothrow) EXPASSES(p.W);
    if (ex->lpPasses == nullptr) {
        free(sink.buf);
        ExReaderFree(&idf);
        MessageCL(owner, 102, MB_OK | MB_ICONSTOP);
        return -1;
    }
    BATCHES& batches = ex->lpPasses->batches;
    const int result = p.measuring              ? MeasurePass(owner, p, &idf, batches)
                       : p.blanked && p.inPlace ? BlankedPass(owner, p, &idf, sink, marks, batches)
                       : p.fixed                ? FixedPass(owner, p, &idf, sink)
                                                : DelimitedPass(owner, p, &idf, sink, marks, batches);
    if (!p.measuring) FreeExportMarksCL(ex);
    free(sink.buf);
    ExReaderFree(&idf);
    return result;
}
