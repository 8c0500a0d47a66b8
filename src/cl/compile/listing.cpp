// The compiler's error reporter and compile listing.
#include "cl/compile/listing.h"

#include <cstdio>
#include <cstring>

#include "cl/compile/pp/pp.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/cl_messages.h"
#include "common/paths.h"

namespace {

// Reports compile errors and writes the compile listing. rtlist with action 1 opens the listing
// file, 2 closes it, and other actions write one line, which goes to the run listing when no file
// is open. rterror writes the context of an error through rtlistline, then lets ReportLine write
// the message and stop the run if it is severe enough. Both share the stage counters and levels in
// rtcomm and the nStop flag.
bool Utf8() {
    return RUN()->bUnitext != 0;
}

} // namespace

void rtlist(int action, const char* text, int length) {
    rtcomm* rt = RT();
    clvars* run = RUN();
    if (action == 1) {
        rt->hList = INVALID_HANDLE_VALUE;
        // hList is already invalid here, so later lines go to the run listing.
        if (lpads->bNoLst) return;
        const char* base = OutputBaseCL(run);
        ListingFileName(nullptr, base, run->bOldNames, rt->szList);
        HANDLE h = INVALID_HANDLE_VALUE;
        // A file that cannot be created only brings a warning box; compilation goes on with its
        // lines in the run listing.
        if (RunCreateOutput(run, rt->szList, TEXT_UTF8, FILE_SHARE_READ, &h) != 0) {
            MessageFileCL(RunBoxOwner(run), 137, rt->szList, MB_ICONWARNING | MB_OK);
            rt->hList = INVALID_HANDLE_VALUE;
            return;
        }
        rt->hList = h;
        return;
    }
    if (action == 2) {
        // The listing tells what the compilation found, also when it failed: kept once written whole.
        if (rt->hList != INVALID_HANDLE_VALUE) {
            RunCloseOutput(run, &rt->hList);
            RunKeepOutputs(run, rt->szList);
        }
        rt->hList = INVALID_HANDLE_VALUE;
        return;
    }
    // Callers can pass blank-padded fields whole; text of blanks alone becomes an empty line.
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == 0))
        --length;
    if (rt->hList != INVALID_HANDLE_VALUE) {
        int kind = Utf8() ? TEXT_UTF8 : TEXT_LOCALE;
        RunWriteText(run, rt->hList, rt->szList, kind, TEXT_UTF8, text, length);
        RunWriteText(run, rt->hList, rt->szList, TEXT_LOCALE, TEXT_UTF8, "\r\n", 2);
    } else {
        char line[RT_LINE_MAX + 1];
        // Only the run listing cuts a line at RT_LINE_MAX; the file gets it in full.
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

// The first letter of a message ranks it: 1 and 2 are counted, 3 and 4 stop the run, and 0 is
// neither.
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
    // Compile messages are numbered from 300, so error 63 reads message 363.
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
    // Levels for stopping errors are raised here because rterror returns right after them; it
    // raises the stage level for the milder ones itself.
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
    // Once the run is stopped, further errors are dropped, so follow-on errors add nothing to the
    // listing.
    if (run->nStop != 0) return;
    char field[81];
    ErrorLineCL(lpads, 300 + n, field, 80);
    int severity = Severity(field[0]);
    int format = WarningFormat(n);
    // A warning switched off leaves before anything is written or counted.
    if (format != 0 && !FMT(format)) return;

    if (lpads->bNoLst) {
        RunListLine(run, LIST_DETAIL, "");
        // Without a listing file the statement is shown with the error, but not again for a
        // further error at the same source line count.
        if (rt->nLastReport != rt->nSourceLines) {
            char text[RT_STMT_MAX + 1];
            // Shows up to 20 characters past the scanner: at position 50 of a 60-character
            // statement the end is 60, not 70. cStmt counts from 1, hence the + 1 in the copy.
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
    // The history is a ring and nHistory is where its newest part ends. With nHistory 1 and count
    // 3, start is RT_HISTORY - 2 and reading wraps through 0; adding RT_HISTORY keeps the
    // remainder from going negative.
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
    // FMT_EMU is the number of faults allowed: with 10, the eleventh brings report 162. ReportLine
    // is called directly, so the context lines are not written a second time.
    if (rt->nStageFaults > emu) {
        ReportLine(162, &stopped);
        return;
    }
    if (rt->nStageLevel < severity) rt->nStageLevel = (int16_t)severity;
    rt->nLastReport = rt->nSourceLines;
}
