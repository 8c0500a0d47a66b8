// The compiler's character reader, error reporter and compile listing.
#include <cstdio>
#include <cstring>

#include "cl/compile/pp/pp.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/cl_messages.h"
#include "common/paths.h"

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

void rtlist(int action, const char* text, int length) {
    rtcomm* rt = RT();
    clvars* run = RUN();
    if (action == 1) {
        rt->hList = INVALID_HANDLE_VALUE;
        if (lpads->bNoLst) return;
        const char* base = lpads->szOutputBase[0] ? lpads->szOutputBase : lpads->szScriptPath;
        ListingFileName(nullptr, base, run->bOldNames, rt->szList);
        DeleteFileA(rt->szList);
        HANDLE h = INVALID_HANDLE_VALUE;
        if (RunCreateFile(run, rt->szList, TEXT_UTF8, FILE_SHARE_READ, &h) != 0) {
            MessageFileCL(RunBoxOwner(run), 137, rt->szList, MB_ICONWARNING | MB_OK);
            rt->hList = INVALID_HANDLE_VALUE;
            return;
        }
        rt->hList = h;
        return;
    }
    if (action == 2) {
        if (rt->hList != INVALID_HANDLE_VALUE) CloseHandle(rt->hList);
        rt->hList = INVALID_HANDLE_VALUE;
        return;
    }
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == 0))
        --length;
    if (rt->hList != INVALID_HANDLE_VALUE) {
        int kind = Utf8() ? TEXT_UTF8 : TEXT_LOCALE;
        RunWriteText(run, rt->hList, rt->szList, kind, TEXT_UTF8, text, length);
        RunWriteText(run, rt->hList, rt->szList, TEXT_LOCALE, TEXT_UTF8, "\r\n", 2);
    } else {
        char line[RT_LINE_MAX + 1];
        int n = length < RT_LINE_MAX ? length : RT_LINE_MAX;
        memcpy(line, text, n);
        line[n] = 0;
        RunListLine(run, LIST_NORMAL, line);
    }
}

void rtlistline(const char* text) {
    rtlist(0, text, (int)strlen(text));
}

namespace {

int Severity(char letter) {
    switch (letter) {
    case 'W':
        return 1;
    case 'F':
        return 2;
    case 'A':
        return 3;
    case 'P':
        return 4;
    default:
        return 0;
    }
}

// Format that switches a warning off, 0 for the others.
int WarningFormat(int n) {
    switch (n) {
    case 29:
        return FMT_WBJ;
    case 39:
        return FMT_WBZ;
    case 45:
        return FMT_WRV;
    case 60:
        return FMT_WFS;
    case 61:
        return FMT_WRT;
    case 62:
        return FMT_WOF;
    case 161:
        return FMT_WBP;
    default:
        return 0;
    }
}

// Steps shared by a report and the "Too many errors" report: the error line, the run listing,
// and the stop for an abort or program error. Returns the severity.
int ReportLine(int n, int* stopped) {
    char field[81];
    ErrorLineCL(lpads, 300 + n, field, 80);
    field[80] = 0;
    int severity = Severity(field[0]);
    int length = 80;
    while (length > 0 && field[length - 1] == ' ')
        --length;
    field[length] = 0;
    char line[90];
    snprintf(line, sizeof line, ">>%s", field);
    rtlistline(line);
    clvars* run = RUN();
    rtcomm* rt = RT();
    *stopped = 0;
    if (severity >= 2) ReportErrorNumberCL(RunBoxOwner(run), 300 + n);
    if (severity >= 3) {
        if (rt->nStageLevel < severity) rt->nStageLevel = (int16_t)severity;
        if (rt->nRunLevel < severity) rt->nRunLevel = (int16_t)severity;
    }
    if (severity == 4) {
        LogErrorNumberCL(lpads, 147);
        run->nStop = CL_FAILED;
        *stopped = 1;
    } else if (severity == 3) {
        run->nStop = CL_FAILED;
        *stopped = 1;
    }
    return severity;
}

} // namespace

void rterror(int n) {
    clvars* run = RUN();
    rtcomm* rt = RT();
    if (run->nStop != 0) return;
    char field[81];
    ErrorLineCL(lpads, 300 + n, field, 80);
    int severity = Severity(field[0]);
    int format = WarningFormat(n);
    if (format != 0 && !FMT(format)) return;

    if (lpads->bNoLst) {
        RunListLine(run, LIST_DETAIL, "");
        if (rt->nLastReport != rt->nSourceLines) {
            char text[RT_STMT_MAX + 1];
            int end = rt->nPos + 20 < rt->nStmtLen ? rt->nPos + 20 : rt->nStmtLen;
            int k = end > 0 ? end : 0;
            memcpy(text, rt->cStmt + 1, k);
            text[k] = 0;
            RunListLine(run, LIST_NORMAL, text);
        }
    }
    // Where the current line came from: a script line, or text made by substitution.
    if (PPV(run) != nullptr && rt->curPos.nLine > 0) {
        char line[600];
        const char* word = severity <= 1 ? "Warning" : "Error";
        if (rt->curPos.nScript > 0)
            snprintf(line, sizeof line, ">>  %s at line %ld in %s", word, (long)rt->curPos.nLine,
                     PPScriptName(run, rt->curPos.nScript));
        else
            snprintf(line, sizeof line, ">>  %s in substituted text", word);
        rtlistline(line);
    }
    char history[RT_HISTORY + 1];
    int count = rt->nHistoryCount;
    int start = (rt->nHistory - count + RT_HISTORY) % RT_HISTORY;
    for (int i = 0; i < count; ++i)
        history[i] = rt->cHistory[(start + i) % RT_HISTORY];
    history[count] = 0;
    char line[120];
    snprintf(line, sizeof line, ">>  Last few chars parsed were {%s}", history);
    rtlistline(line);

    int stopped = 0;
    ReportLine(n, &stopped);
    if (stopped) return;
    if (severity == 1) ++rt->nStageWarnings;
    if (severity == 2) ++rt->nStageFaults;
    int emu = FMT(FMT_EMU);
    if (rt->nStageFaults > emu) {
        ReportLine(162, &stopped);
        return;
    }
    if (rt->nStageLevel < severity) rt->nStageLevel = (int16_t)severity;
    rt->nLastReport = rt->nSourceLines;
}
