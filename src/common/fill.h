// Short runs of words or bytes filled eight bytes at a time by loops, not by the runtime's memset,
// whose call costs more than such a run (the 32-bit product would otherwise store word by word).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/sse2.h"

#pragma GCC push_options
#pragma GCC optimize("no-tree-loop-distribute-patterns")

// n words of the value w.
inline void FillWords(void* at, uint16_t w, size_t n) {
    const uint64_t four = 0x0001000100010001ull * w;
    char* to = (char*)at;
    for (; n >= 4; n -= 4, to += 8)
        memcpy(to, &four, 8);
    for (; n > 0; --n, to += 2)
        memcpy(to, &w, 2);
}

// n bytes of the value c.
inline void FillBytes(void* at, char c, size_t n) {
    const uint64_t eight = 0x0101010101010101ull * (uint8_t)c;
    char* to = (char*)at;
    for (; n >= 8; n -= 8, to += 8)
        memcpy(to, &eight, 8);
    for (; n > 0; --n)
        *to++ = c;
}

#if defined(__SSE2__) || defined(__i386__)
// n >= 16 zero bytes, 16 at a time; the last store ends at the run's end.
SSE2_ENTRY inline void ClearWide(void* at, size_t n) {
    char* to = (char*)at;
    const __m128i zero = _mm_setzero_si128();
    for (size_t k = 0; k + 16 <= n; k += 16)
        _mm_storeu_si128((__m128i*)(to + k), zero);
    _mm_storeu_si128((__m128i*)(to + n - 16), zero);
}
#endif

// n zero bytes: records of a few hundred bytes cleared again and again.
inline void ClearBytes(void* at, size_t n) {
#if defined(__SSE2__) || defined(__i386__)
    if (g_sse2 && n >= 16) {
        ClearWide(at, n);
        return;
    }
#endif
    FillBytes(at, 0, n);
}

#pragma GCC pop_options
