// Data locations and punch lists.
#include "cl/compile/backend/locations.h"

#include <cstring>

#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/listing.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/cl_opcodes.h"

namespace {

const char kPunches[] = "VX0123456789";

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

int64_t Whole() {
    rtcomm* rt = RT();
    int64_t v = 0;
    while (Digit(rt->cChar) && !RtStopped()) {
        if (v < 100000000) v = v * 10 + (rt->cChar - '0');
        rtchar(1);
    }
    return v;
}

int CardWidth() {
    return lpads->nCardCols > 0 ? lpads->nCardCols : 80;
}

// Reads one location: card x 100 + column in card layout, the column otherwise. -1 on a fault.
int32_t Location(int32_t* card) {
    rtcomm* rt = RT();
    if (!Digit(rt->cChar)) {
        Pending(18);
        return -1;
    }
    int64_t n = Whole();
    *card = 0;
    if (rt->nRecordMode >= 0) {
        int64_t c = (n - 1) / 100;
        if (n < 1) c = 0;
        if (c == 0) {
            n += (int64_t)rt->nCurCard * 100;
            c = rt->nCurCard;
        }
        if (c > RT_MAX_CARD) {
            Pending(8);
            return -1;
        }
        if (c == 0 && rt->nCards > 0) rterror(39);
        int64_t column = n - c * 100;
        if (column < 1 || column > CardWidth()) {
            Pending(82);
            return -1;
        }
        if (c >= 1 && (rt->nCards == 0 || rt->nCardType[c] == 0)) rterror(114);
        *card = (int32_t)c;
        return (int32_t)n;
    }
    if (n < 1 || n > rt->nRecordLength || n > RT_MAX_RECORD) {
        Pending(8);
        return -1;
    }
    return (int32_t)n;
}

int PunchRow(char upper) {
    const char* p = upper != 0 ? strchr(kPunches, upper) : nullptr;
    return p != nullptr ? (int)(p - kPunches) + 1 : 0;
}

} // namespace

int rtdloc(int repeat) {
    rtcomm* rt = RT();
    if (rt->nStageKind != STAGE_DATA) return -Pending(34);
    VARENTRY& v = rt->opnd;
    memset(&v, 0, sizeof v);
    bool cards = rt->nRecordMode >= 0;
    int32_t card = 0;
    int32_t first = Location(&card);
    if (first < 0) return -1;
    v.nClass = 1;
    v.nColumn = first;
    v.nRepeat = 0;
    // $7--1: a range ending at a negative column, refused as any range that ends before it starts.
    if (rt->cChar == '-' && rt->nPos + 2 <= rt->nStmtLen && rt->cStmt[rt->nPos + 1] == '-' &&
        Digit(rt->cStmt[rt->nPos + 2]))
        return -Pending(9);
    if (rt->cChar == '-' && Digit(rt->cNext)) {
        rtchar(1);
        int32_t endCard = 0;
        int32_t last = Location(&endCard);
        if (last < 0) return -1;
        if (cards && endCard != card) return -Pending(10);
        if (last < first) return -Pending(9);
        int32_t width = last - first + 1;
        v.d.nType = VAR_FIELD;
        v.nColWidth = width;
        if (width < 2048) {
            v.d.nCount = (int16_t)width;
            v.d.nWidth = (int16_t)(16 * width);
        }
        if (repeat && rt->cChar == '*') {
            rtchar(1);
            if (width > 9) return -Pending(9);
            int64_t r = Digit(rt->cChar) ? Whole() : 0;
            if (r < 1 || r > 10000) return -Pending(8);
            int64_t end = first + width * r - 1;
            if (cards) {
                if ((end - 1) / 100 != card) return -Pending(10);
                if (end - (int64_t)card * 100 > CardWidth()) return -Pending(82);
            } else if (end > rt->nRecordLength || end > RT_MAX_RECORD) {
                return -Pending(8);
            }
            v.nRepeat = (int32_t)r;
        }
        return 16;
    }
    v.nColWidth = 1;
    if (cards && rtkeyw("BIN")) {
        v.d.nType = VAR_SINGLE;
        v.d.nCount = 4095;
        v.d.nWidth = 12;
        v.nArray = 2;
        return 12;
    }
    bool binary = cards ? lpads->bBinaryData != 0 : rt->nRecordMode == -2;
    if (binary) {
        v.d.nType = VAR_PUNCH;
        v.d.nCount = 12;
        v.d.nWidth = 12;
        return 12;
    }
    v.d.nType = VAR_FIELD;
    v.d.nCount = 1;
    v.d.nWidth = 16;
    return 16;
}

int rtpnch(int taken[12]) {
    rtcomm* rt = RT();
    int mask = 0;
    int previous = 0;
    bool any = false;
    for (;;) {
        if (rt->cChar == '.' && rt->cNext == '.' && previous != 0) {
            rtchar(1);
            rtchar(1);
            int end = PunchRow(rt->cUpper);
            if (end == 0) return Pending(188), 0;
            rtchar(1);
            int from = rt->nOrder[previous], to = rt->nOrder[end];
            if (to < from) return Pending(12), 0;
            for (int row = 1; row <= 12; ++row) {
                int place = rt->nOrder[row];
                if (place <= from || place > to) continue;
                if (taken[row - 1]) return Pending(194), 0;
                taken[row - 1] = 1;
                mask |= 0x8000 >> (row - 1);
            }
            previous = 0;
            continue;
        }
        int row = PunchRow(rt->cUpper);
        if (row == 0) break;
        if (taken[row - 1]) return Pending(194), 0;
        taken[row - 1] = 1;
        mask |= 0x8000 >> (row - 1);
        any = true;
        previous = row;
        rtchar(1);
    }
    if (!any) return Pending(188), 0;
    return mask;
}
