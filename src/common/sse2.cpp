/*
 * Asks Windows at program start whether the processor has SSE2.
 */
#include "common/sse2.h"

#include <windows.h>

#if !defined(__SSE2__)
const bool g_sse2 = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0;
#endif
