// Line ends and whole-text passes over lines, sixteen bytes at a time where the processor has SSE2.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/sse2.h"

#if defined(__SSE2__) || defined(__i386__)
// The bits of the 16 bytes of v that are CR or LF (and, with Zero, byte 0).
template <bool Zero> SSE2_CODE inline __attribute__((always_inline)) unsigned LineEndBits(__m128i v) {
    __m128i hit =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    if (Zero) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    return (unsigned)_mm_movemask_epi8(hit);
}

// 16 bytes at a time: the first CR or LF (and, with Zero, byte 0) in [p, end), or where fewer than 16
// bytes are left.
template <bool Zero> SSE2_ENTRY const char* LineEndWide(const char* p, const char* end) {
    for (; end - p >= 16; p += 16) {
        unsigned m = LineEndBits<Zero>(_mm_loadu_si128((const __m128i*)p));
        if (m != 0) return p + __builtin_ctz(m);
    }
    return p;
}

// Copies the line at s to out 16 bytes at a time while its end is looked for. When a CR or LF ends it
// within [s, end), no zero byte before, and the copy stays within room bytes of out: its length, out
// holding its bytes, then zero bytes to the next multiple of 16. Else -1, and out may hold whole blocks of
// the line's first bytes.
SSE2_ENTRY inline int LineCopyWide(const char* s, const char* end, char* out, size_t room) {
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (size_t k = 0; (size_t)(end - s) - k >= 16 && k + 16 <= room; k += 16) {
        __m128i v = _mm_loadu_si128((const __m128i*)(s + k));
        unsigned m = LineEndBits<true>(v);
        if (m == 0) {
            _mm_storeu_si128((__m128i*)(out + k), v);
            continue;
        }
        const int at = __builtin_ctz(m);
        if (s[k + (size_t)at] == 0) return -1;
        _mm_storeu_si128((__m128i*)(out + k),
                         _mm_and_si128(v, _mm_cmplt_epi8(index, _mm_set1_epi8((char)at))));
        return (int)k + at;
    }
    return -1;
}
#endif

// A word of four bytes holds CR or LF (or, with Zero, byte 0) when a byte of it XOR the mark is 0.
template <bool Zero> inline const char* LineEndWords(const char* p, const char* end) {
    for (; end - p >= 4; p += 4) {
        uint32_t w;
        memcpy(&w, p, 4);
        uint32_t a = w ^ 0x0D0D0D0Du, b = w ^ 0x0A0A0A0Au;
        uint32_t hit = ((a - 0x01010101u) & ~a) | ((b - 0x01010101u) & ~b);
        if (Zero) hit |= (w - 0x01010101u) & ~w;
        if (hit & 0x80808080u) break;
    }
    return p;
}

// The first CR or LF (and, with Zero, byte 0) in [p, end), or end.
template <bool Zero> inline const char* LineEndOf(const char* p, const char* end) {
#if defined(__SSE2__) || defined(__i386__)
    if (g_sse2)
        p = LineEndWide<Zero>(p, end);
    else
#endif
        p = LineEndWords<Zero>(p, end);
    while (p < end && *p != '\r' && *p != '\n' && (!Zero || *p != 0))
        ++p;
    return p;
}

// True when the bytes hold no zero byte and no line ended by an LF runs over `longest` bytes before
// it (its CR counted). A last line without an LF is not measured.
bool LinesPlain(const unsigned char* b, size_t n, size_t longest);

// The positions just after the LFs from `from` on, in order, up to `room` of them; the count. The
// search stops at a zero byte or at n: *next is where the next call goes on, n when done.
size_t LineStarts(const unsigned char* b, size_t from, size_t n, uint32_t* at, size_t room, size_t* next);

// The first CR, LF or zero byte at or after p, else limit.
int RunEndOfLine(const char* b, int p, int limit);
