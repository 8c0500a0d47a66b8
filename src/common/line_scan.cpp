#include "common/line_scan.h"

namespace {

// Bits of the bytes of the 16 at p equal to c.
SSE2_CODE inline unsigned Equal16(const unsigned char* p, __m128i c) {
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)p), c));
}

SSE2_ENTRY bool LinesPlainWide(const unsigned char* b, size_t n, size_t longest, size_t* done,
                               ptrdiff_t* lastFeed) {
    const __m128i feeds = _mm_set1_epi8('\n'), zeros = _mm_setzero_si128();
    ptrdiff_t last = -1;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        if (Equal16(b + i, zeros) != 0) return false;
        const unsigned f = Equal16(b + i, feeds);
        if (f == 0) continue;
        const ptrdiff_t first = (ptrdiff_t)i + __builtin_ctz(f);
        if ((size_t)(first - last - 1) > longest) return false;
        last = (ptrdiff_t)i + 31 - __builtin_clz(f);
    }
    *done = i;
    *lastFeed = last;
    return true;
}

SSE2_ENTRY size_t LineStartsWide(const unsigned char* b, size_t from, size_t n, uint32_t* at, size_t room,
                                 size_t* next) {
    const __m128i feeds = _mm_set1_epi8('\n'), zeros = _mm_setzero_si128();
    size_t count = 0, i = from;
    for (; i + 16 <= n && count + 16 <= room; i += 16) {
        const unsigned z = Equal16(b + i, zeros);
        unsigned f = Equal16(b + i, feeds);
        if (z != 0) f &= (1u << __builtin_ctz(z)) - 1; // the LFs before the zero byte
        for (; f != 0; f &= f - 1)
            at[count++] = (uint32_t)(i + __builtin_ctz(f) + 1);
        if (z != 0) {
            *next = n;
            return count;
        }
    }
    *next = i;
    return count;
}

} // namespace

int RunEndOfLine(const char* b, int p, int limit) {
    return (int)(LineEndOf<true>(b + p, b + limit) - b);
}

bool LinesPlain(const unsigned char* b, size_t n, size_t longest) {
    size_t i = 0;
    ptrdiff_t last = -1;
    if (g_sse2 && !LinesPlainWide(b, n, longest, &i, &last)) return false;
    for (; i < n; ++i) {
        if (b[i] == 0) return false;
        if (b[i] != '\n') continue;
        if ((size_t)((ptrdiff_t)i - last - 1) > longest) return false;
        last = (ptrdiff_t)i;
    }
    return true;
}

size_t LineStarts(const unsigned char* b, size_t from, size_t n, uint32_t* at, size_t room, size_t* next) {
    size_t count = 0, i = from;
    if (g_sse2) {
        count = LineStartsWide(b, from, n, at, room, &i);
        if (i >= n) {
            *next = n;
            return count;
        }
    }
    // The last bytes, or all of them without SSE2.
    for (; i < n && count < room; ++i) {
        if (b[i] == 0) {
            *next = n;
            return count;
        }
        if (b[i] == '\n') at[count++] = (uint32_t)(i + 1);
    }
    *next = i;
    return count;
}
