// SSE2 code: always in the 64-bit build; in the 32-bit product only where the processor has it.
#pragma once

#if defined(__SSE2__) || defined(__i386__)
#include <emmintrin.h>
#endif

// SSE2_CODE functions run only where g_sse2 holds, entered through SSE2_ENTRY functions, which align the
// stack for them.
#if defined(__SSE2__)
#define SSE2_CODE
#define SSE2_ENTRY
#elif defined(__i386__)
#define SSE2_CODE __attribute__((target("sse2")))
#define SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer, noinline))
#endif

// Whether SSE2 code may run here.
#if defined(__SSE2__)
inline constexpr bool g_sse2 = true;
#else
extern const bool g_sse2;
#endif
