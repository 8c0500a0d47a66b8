#include "common/line_scan.h"

#include <windows.h>

#include <emmintrin.h>

namespace {

#if defined(__x86_64__)
#define LINE_SSE2
const bool g_sse2 = true;
#else
// The 32-bit product enters SSE2 code through these only, on a stack aligned for it.
#define LINE_SSE2 __attribute__((target("sse2"), force_align_arg_pointer, noinline))
const bool g_sse2 = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0;
#endif

// Bits of the bytes of the 16 at p equal to c.
#if !defined(__x86_64__)
__attribute__((target("sse2")))
#endif
inline unsigned Equal16(const unsigned char* p, __m128i c) {
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)p), c));
}

LINE_SSE2 bool LinesPlainWide(const unsigned char* b, size_t n, size_t longest, size_t* done,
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

LINE_SSE2 size_t LineStartsWide(const unsigned char* b, size_t from, size_t n, uint32_t* at, size_t room,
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

LINE_SSE2 int RunEndWide(const char* b, int p, int limit) {
    const __m128i crs = _mm_set1_epi8('\r'), feeds = _mm_set1_epi8('\n'), zeros = _mm_setzero_si128();
    for (; p + 16 <= limit; p += 16) {
        const __m128i w = _mm_loadu_si128((const __m128i*)(b + p));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, crs), _mm_cmpeq_epi8(w, feeds)), _mm_cmpeq_epi8(w, zeros));
        const unsigned m = (unsigned)_mm_movemask_epi8(hit);
        if (m != 0) return p + __builtin_ctz(m);
    }
    while (p < limit && b[p] != '\r' && b[p] != '\n' && b[p] != 0)
        ++p;
    return p;
}

} // namespace

int RunEndOfLine(const char* b, int p, int limit) {
    if (g_sse2) return RunEndWide(b, p, limit);
    while (p < limit && b[p] != '\r' && b[p] != '\n' && b[p] != 0)
        ++p;
    return p;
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
