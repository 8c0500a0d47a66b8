// The compiler's character reader: the statement ring filled from the preprocessor's lines.
#include "cl/compile/reader.h"

#include <cstdio>
#include <cstring>

#include "cl/compile/listing.h"
#include "cl/compile/pp/pp.h"
#include "cl/compile/rtcomm.h"

namespace {

bool Utf8() {
    return RUN()->bUnitext != 0;
}

// A lead byte of a locale double-byte character escapes the byte after it (outside UTF-8).
bool LeadByte(unsigned char c) {
    return !Utf8() && IsDBCSLeadByte(c);
}

char Upper(char c) {
    unsigned char u = (unsigned char)c;
    if (u < 0x80) return (char)(u >= 'a' && u <= 'z' ? u - 32 : u);
    if (Utf8()) return c;
    return (char)(uint8_t)(uintptr_t)CharUpperA((LPSTR)(uintptr_t)u);
}

// Gets the next line from the preprocessor into the slot at the write index. Returns 1 when a slot
// was filled, 0 when the line was passed over, -1 when nothing more comes.
int ReadLine(rtcomm* rt) {
    clvars* run = RUN();
    RTLINE& slot = rt->line[rt->nWrite];
    char text[PP_LINE_SIZE + 8];
    PPPOS pos{};
    int end = PPNextLine(run, &pos, text);
    if (end != 0) rt->bEnd = 1;
    int n = (int)strlen(text);
    if (n == 0 && end != 0) return -1;
    ++rt->nSourceLines;
    if (n > RT_LINE_MAX) {
        // Reported against the line being read, not the statement being delivered.
        PPPOS current = rt->curPos;
        rt->curPos = pos;
        rterror(128);
        rt->curPos = current;
        n = RT_LINE_MAX;
        // Never leave half a UTF-8 character at the cut.
        if (Utf8()) {
            int k = n;
            while (k > 0 && ((unsigned char)text[k - 1] & 0xC0) == 0x80)
                --k;
            if (k > 0 && (unsigned char)text[k - 1] >= 0xC0) {
                int need = (unsigned char)text[k - 1] >= 0xF0   ? 4
                           : (unsigned char)text[k - 1] >= 0xE0 ? 3
                                                                : 2;
                if (n - (k - 1) < need) n = k - 1;
            }
        }
        text[n] = 0;
    }
    while (n > 0 && text[n - 1] == ' ')
        --n;
    if (n == 0) return 0;
    text[n++] = ' ';
    text[n] = 0;
    int first = 0;
    bool escaped = false;
    for (int i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (escaped) {
            escaped = false;
        } else if (c == '\t') {
            text[i] = ' ';
            c = ' ';
        } else if (c == '`' || LeadByte(c)) {
            escaped = true;
        }
        if (first == 0 && c != ' ') first = i + 1;
    }
    if (first == 0) return 0;
    slot.pos = pos;
    slot.nLength = n;
    slot.nFirst = first;
    slot.bFilled = 1;
    memcpy(slot.cText, text, n + 1);
    return 1;
}

void Refill(rtcomm* rt) {
    while (rt->nQueued < RT_RING - 1 && rt->nStmtLen - rt->nLineEnd <= 40) {
        RTLINE& slot = rt->line[rt->nWrite];
        if (!slot.bFilled) {
            if (rt->bEnd || RtStopped()) return;
            int r = ReadLine(rt);
            if (r < 0) return;
            if (r == 0) continue;
        }
        int part = slot.nLength - slot.nFirst + 1;
        if (rt->nStmtLen + part + 1 >= RT_STMT_MAX + 1) return;
        memcpy(rt->cStmt + rt->nStmtLen + 1, slot.cText + slot.nFirst - 1, part);
        rt->nStmtLen += part;
        rt->cStmt[rt->nStmtLen + 1] = 0;
        ++rt->nQueued;
        rt->nWrite = (rt->nWrite + 1) % RT_RING;
        rt->line[rt->nWrite].bFilled = 0;
    }
}

void ListSource(rtcomm* rt, const RTLINE& slot) {
    if (rt->hList == INVALID_HANDLE_VALUE || !FMT(FMT_LST)) return;
    char text[RT_LINE_MAX + 40];
    int n = slot.nLength - 1; // without the added blank
    if (lpads->bXref) {
        // The line's own number in its script: the number the author sees in the file.
        int k = snprintf(text, sizeof text, "   %8ld   ", (long)slot.pos.nLine);
        memcpy(text + k, slot.cText, n);
        n += k;
    } else {
        memcpy(text, slot.cText, n);
    }
    rtlist(0, text, n);
}

// Starts the next line: its part becomes the current line's part; its comment is cut off.
// Returns false at the end of the script.
bool StartLine(rtcomm* rt) {
    int drop = rt->nLineEnd;
    if (drop > 0) {
        memmove(rt->cStmt + 1, rt->cStmt + 1 + drop, rt->nStmtLen - drop + 1);
        rt->nStmtLen -= drop;
        rt->nPos -= drop;
    }
    rt->nLineEnd = 0;
    Refill(rt);
    RTLINE& slot = rt->line[rt->nRead];
    if (rt->nQueued <= 0 || RtStopped()) {
        if (!RtStopped()) rterror(95);
        rt->cChar = rt->cUpper = rt->cNext = 0x1A;
        rt->bEnd = 2;
        return false;
    }
    int part = slot.nLength - slot.nFirst + 1;
    rt->nLineEnd = part;
    rt->nLineFirst = slot.nFirst;
    rt->curPos = slot.pos;
    ListSource(rt, slot);
    slot.bFilled = 0;
    --rt->nQueued;
    rt->nRead = (rt->nRead + 1) % RT_RING;
    // Comment: the rest of the line from the first unescaped comment character.
    char cpc = (char)FMT(FMT_CPC);
    if (cpc != 0) {
        bool escaped = false;
        for (int i = 1; i <= part; ++i) {
            unsigned char c = (unsigned char)rt->cStmt[i];
            if (escaped) {
                escaped = false;
                continue;
            }
            if (c == '`' || LeadByte(c)) {
                escaped = true;
                continue;
            }
            if ((char)c == cpc) {
                int cut = part - (i - 1);
                memmove(rt->cStmt + i, rt->cStmt + i + cut, rt->nStmtLen - (i - 1) - cut + 1);
                rt->nStmtLen -= cut;
                rt->nLineEnd = i - 1;
                break;
            }
        }
    }
    return true;
}

void Deliver(rtcomm* rt) {
    char c = rt->cStmt[rt->nPos];
    rt->cChar = c;
    rt->cUpper = Upper(c);
    rt->cHistory[rt->nHistory] = c;
    rt->nHistory = (rt->nHistory + 1) % RT_HISTORY;
    if (rt->nHistoryCount < RT_HISTORY) ++rt->nHistoryCount;
    rt->cNext = 0;
    for (int i = rt->nPos + 1; i <= rt->nStmtLen; ++i)
        if (rt->cStmt[i] != ' ') {
            rt->cNext = Upper(rt->cStmt[i]);
            break;
        }
}

} // namespace

void rtstart() {
    rtcomm* rt = RT();
    rt->nRead = rt->nWrite = rt->nQueued = 0;
    rt->nStmtLen = rt->nLineEnd = 0;
    rt->nPos = 1;
    rt->bStarted = 0;
    rt->hList = INVALID_HANDLE_VALUE;
}

void rtchar(int type) {
    rtcomm* rt = RT();
    if (type == 2) {
        rt->nPeek = rt->nPos;
        rt->cPeek = rt->cPeekUpper = 0;
        return;
    }
    if (type == 3) {
        int i = rt->nPeek + 1;
        while (i <= rt->nStmtLen && rt->cStmt[i] == ' ')
            ++i;
        rt->nPeek = i;
        if (i <= rt->nStmtLen) {
            rt->cPeek = rt->cStmt[i];
            rt->cPeekUpper = Upper(rt->cPeek);
        } else {
            rt->cPeek = rt->cPeekUpper = 0;
        }
        return;
    }
    if (rt->bEnd == 2) {
        rt->cChar = rt->cUpper = rt->cNext = 0x1A;
        return;
    }
    bool advanced = false;
    if (!rt->bStarted) {
        rt->bStarted = 1;
        advanced = true;
    }
    while (!RtStopped()) {
        Refill(rt);
        if (!advanced) {
            ++rt->nPos;
            advanced = true;
        }
        if (rt->nPos > rt->nLineEnd) {
            if (!StartLine(rt)) return;
            continue;
        }
        if (type == 1 && rt->cStmt[rt->nPos] == ' ') {
            ++rt->nPos;
            continue;
        }
        Deliver(rt);
        return;
    }
    rt->cChar = rt->cUpper = rt->cNext = 0x1A;
}
