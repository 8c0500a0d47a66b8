// The compiler's character reader: the statement ring filled from the preprocessor's lines.
#pragma once
#include <cstdint>

#include "cl/compile/rtcomm.h"

void rtstart();
void rtchar(int type);

// The statement's closing comma; fault 44 when it is missing.
inline void EndComma(rtcomm* rt) {
    if (rt->nError != 0) return;
    if (rt->cChar != ',')
        Pending(44);
    else
        rtchar(1);
}

// Passes the character c; fault n when it is not there.
inline bool Want(rtcomm* rt, char c, int n) {
    if (rt->cChar != c) {
        Pending(n);
        return false;
    }
    rtchar(1);
    return true;
}
