// Number readers of the compiler: 16-, 32- and 64-bit whole numbers at the scanner.
#include "cl/compile/backend/numbers.h"

#include "cl/compile/backend/keywords.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "common/numbers.h"

namespace {

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads [+|-]digits; U gives the missing marker. most: significant digits allowed. Faults 18 and
// 36 are left pending and give 0.
int64_t ReadWhole(int most, int64_t missing, bool allowMissing) {
    rtcomm* rt = RT();
    if (rt->cUpper == 'U' && !IsNameChar(rt->cNext)) {
        rtchar(1);
        if (!allowMissing) {
            rt->nError = 18;
            return 0;
        }
        return missing;
    }
    bool negative = false;
    if (rt->cChar == '+' || rt->cChar == '-') {
        negative = rt->cChar == '-';
        rtchar(1);
    }
    if (!Digit(rt->cChar)) {
        rt->nError = 18;
        return 0;
    }
    int64_t v = 0;
    int significant = 0;
    while (Digit(rt->cChar) && !RtStopped()) {
        if (v != 0 || rt->cChar != '0') ++significant;
        if (significant <= most) v = v * 10 + (rt->cChar - '0');
        rtchar(1);
    }
    if (significant > most) {
        rt->nError = 36;
        return 0;
    }
    return negative ? -v : v;
}

} // namespace

int32_t rtnum16() {
    int64_t v = ReadWhole(5, 0, false);
    if (v < -32767 || v > 32767) {
        RT()->nError = 36;
        return 0;
    }
    return (int32_t)v;
}

int32_t rtnum32() {
    return (int32_t)ReadWhole(9, MISSING_LONG, true);
}

int64_t rtnum64() {
    return ReadWhole(15, MISSING_INT64, true);
}
