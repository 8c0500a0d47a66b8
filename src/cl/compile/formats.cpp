// Format options: FORMAT= and the format lists of table statements (rtfmt), and the format sets
// sent to the execution phase (rtfmtx); a table's own formats (rttfmt).
#include "cl/compile/formats.h"

#include <cctype>
#include <cstring>

#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/backend/numbers.h"
#include "cl/compile/listing.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/work_store.h"
#include "common/numbers.h"

namespace {

// Reads format options and passes their values on to the execution phase. rtfmt parses a list of
// names and values, either into the settings in lpads or into the statement's own list of pairs.
// rtfmtx compares the settings with those last sent and emits a format instruction, and rttfmt
// rebuilds the settings from the start values and a table's format record in the label file.
// Format numbers count from 1, while the arrays behind them count from 0. A fault is left pending
// and ends the reading of the list.
const int16_t kUndefined = -12345;

bool TableStatement(int16_t code) {
    return code == ST_MANIP || code == ST_TABULATE || code == ST_PLUSTAB;
}

// 1-based format number of a three-letter name, 0 when there is none.
int FindFormat(const char* name) {
    // Names are packed three letters each without separators, so the name of format f + 1 starts
    // at 3 * f. Entries of type 0 are skipped.
    for (int f = 0; f < SETFMT_COUNT; ++f)
        if (lpads->nSetfmtType[f] != 0 && _strnicmp(lpads->cSetfmtName + 3 * f, name, 3) == 0) return f + 1;
    return 0;
}

bool Ignored(rtcomm* rt, const char* name) {
    for (int i = 0; i < rt->nIgnore; ++i)
        if (rt->cIgnore[i][0] != '%' && _strnicmp(rt->cIgnore[i], name, 3) == 0) return true;
    return false;
}

bool NegativeAllowed(int f) {
    return f == 2 || f == 4 || f == 56 || f == 57 || f == 70 || f == 73 || f == 170;
}

bool OffAllowed(int f) {
    return f == 2 || f == 4 || f == 19 || f == 106 || f == 115 || f == 127 || f == 193;
}

bool Ends(char c) {
    return c == ')' || c == ',' || c == '>' || c == '/';
}

// A character format's value: one character or a quoted text of up to four characters.
int ReadCharacter(rtcomm* rt, int f, int16_t* value) {
    char text[8] = "";
    if (rt->cChar == '\'' || rt->cChar == '"') {
        char quote = rt->cChar;
        int n = 0;
        rtchar(0);
        while (rt->cChar != quote && rt->cChar != 0x1A && !RtStopped()) {
            if (n >= 4) return Pending(72);
            text[n++] = rt->cChar;
            rtchar(0);
        }
        if (rt->cChar != quote) return Pending(72);
        rtchar(1);
        text[n] = 0;
    } else {
        if (rt->cChar == 0x1A) return Pending(72);
        text[0] = rt->cChar;
        text[1] = 0;
        rtchar(1);
    }
    *value = (int16_t)FormatCharFromText(RUN()->bUnitext, f - 1, text);
    // A result of 0 means the text gave no usable character, so 0 cannot be set this way.
    if (*value == 0) return Pending(72);
    return 0;
}

} // namespace

int rtfmt(int mode) {
    rtcomm* rt = RT();
    // Mode 0 starts the statement's list afresh, mode 1 changes the settings themselves, and other
    // modes add to the list.
    if (mode == 0) rt->nStmtFmtCount = 0;
    for (;;) {
        bool off = false;
        char name[5] = "";
        int letters = 0;
        // A blank after the third letter ends the name, so "SHG U" is SHG with the value U.
        while (isalpha((unsigned char)rt->cChar) && letters < 4) {
            name[letters++] = rt->cUpper;
            rtchar(letters >= 3 ? 0 : 1);
        }
        bool spaced = rt->cChar == ' ';
        if (spaced) rtchar(1);
        name[letters] = 0;
        // A leading N switches a format off: NSHG is read as SHG with off set. Other names of four
        // letters fail the length test below.
        if (letters == 4 && name[0] == 'N') {
            off = true;
            memmove(name, name + 1, 4);
            letters = 3;
        }
        bool valueU = spaced && rt->cUpper == 'U' && !IsNameChar(rt->cNext);
        if (letters != 3 || (isalpha((unsigned char)rt->cChar) && !valueU)) return Pending(71);
        // An ignored format is skipped together with its value, up to the next delimiter, and
        // nothing is stored or checked.
        if (Ignored(rt, name)) {
            while (!Ends(rt->cChar) && rt->cChar != 0x1A && !RtStopped())
                rtchar(1);
        } else {
            int f = FindFormat(name);
            if (f == 0) return Pending(71);
            int16_t type = lpads->nSetfmtType[f - 1];
            // Besides logical formats only those in OffAllowed may be switched off, and they then
            // take the value 0.
            if (off && type != SETFMT_LOGICAL && !OffAllowed(f)) return Pending(71);
            if (valueU && (off || type != SETFMT_NUMERIC)) return Pending(71);
            bool tableStmt = TableStatement(rt->nCode) || rt->nCode == ST_PRINTTABLE;
            if ((f == 117 || f == 119) && !tableStmt) return Pending(85);
            if (f == 150 && TableStatement(rt->nCode)) return Pending(121);
            int16_t value = 0;
            if (type == SETFMT_LOGICAL) {
                value = off ? 0 : 1;
            } else if (off) {
                value = 0;
            } else if (type == SETFMT_CHARACTER) {
                if (ReadCharacter(rt, f, &value) != 0) return rt->nError;
            } else {
                if (rt->cUpper == 'U' && !IsNameChar(rt->cNext)) {
                    rtchar(1);
                    value = kUndefined;
                } else {
                    int32_t v = rtnum16();
                    if (rt->nError != 0) return rt->nError;
                    if (v < 0 && !NegativeAllowed(f)) return Pending(72);
                    // Format 170 stores any negative number as 3.
                    if (v < 0 && f == 170) v = 3;
                    if (f == 58 && v > 100) return Pending(72);
                    value = (int16_t)v;
                }
                // Format 71 may not lie below format 72: with FMT(72) at 10, a 71 of 5 gives fault
                // 75, while U passes.
                if (f == 71 && value != kUndefined && value < FMT(72)) return Pending(75);
                if (f == 72 && FMT(71) < value) return Pending(75);
            }
            if (mode == 1) {
                // Setting a format to the value it already has is reported with 60 but is
                // otherwise harmless.
                if (lpads->nSetfmtValue[f - 1] == value) rterror(60);
                lpads->nSetfmtValue[f - 1] = value;
                rt->bFormatStmt = 1;
            } else if (rt->nStmtFmtCount + 2 <= (int)(sizeof rt->nStmtFmt / sizeof rt->nStmtFmt[0])) {
                rt->nStmtFmt[rt->nStmtFmtCount++] = (int16_t)f;
                rt->nStmtFmt[rt->nStmtFmtCount++] = value;
            }
        }
        char c = rt->cChar;
        // The closing delimiter is returned and stays the current character, so the caller can
        // tell how the list ended; a slash leads to the next format.
        if (c == ')' || c == ',' || c == '>') return c;
        if (c != '/') return Pending(187);
        rtchar(1);
    }
}

void rtfmtx() {
    rtcomm* rt = RT();
    bool forStatement = rt->bFormatSwitch != 0;
    bool changed = false;
    int16_t pairs[2 * SETFMT_COUNT];
    int count = 0;
    for (int f = 0; f < SETFMT_COUNT; ++f) {
        // Only formats with an E among their three phase letters concern the execution phase.
        if (memchr(lpads->cSetfmtPhase + 3 * f, 'E', 3) == nullptr) continue;
        // For a table with its own formats the earlier values count, unless this call serves a
        // statement's format switch.
        int16_t value = rt->bFmtTable && !forStatement ? rt->nFmtBefore[f] : lpads->nSetfmtValue[f];
        if (value != rt->nFmtSent[f]) {
            rt->nFmtSent[f] = value;
            changed = true;
            if (f + 1 == 150) rt->bFormat150 = 1;
        }
        // The pairs hold every value that differs from its start value, not just the latest
        // changes, so each set is complete in itself.
        if (value != lpads->nSetfmtStartValue[f]) {
            pairs[count++] = (int16_t)(f + 1);
            pairs[count++] = value;
        }
    }
    // A new set number is taken only for changed, non-empty sets; an unchanged set is sent again
    // under its old number.
    if (changed && count > 0) {
        if (++rt->nFmtSet > 30000) {
            rterror(163);
            rt->nError = 163;
            return;
        }
    }
    // A statement's switch that changes nothing emits no code. Otherwise no pairs give set 0,
    // while three formats give six words and a length of 7, the set number included.
    if (!(forStatement && !changed)) {
        if (count == 0)
            OBJECT2(OP_FORMAT, 1, 0);
        else {
            OBJECT2(OP_FORMAT, count + 1, rt->nFmtSet);
            OBJWORDS(pairs, count);
        }
    }
    rt->bFormatSwitch = 0;
}

// Returns the number of words read, 0 for a table without formats, or -1 with the run stopped when
// the stored count is outside 0 to 400, the room the caller's array has.
int ReadFormatRecord(const TABLEDIRENTRY& e, int16_t* words) {
    if (e.nFormats == 0) return 0;
    int16_t count = 0;
    int32_t next = 0;
    flgetw(lpads, UNIT_ILF, e.nLabelBase + e.nFormats + 2, &count, &next);
    if (count < 0 || count > 400) {
        LogErrorCL(lpads, 228, "Formats", 7);
        RUN()->nStop = 2;
        return -1;
    }
    flgetwords(lpads, UNIT_ILF, next, words, count, &next);
    return count;
}

void rttfmt(const TABLEDIRENTRY* entry) {
    // Starting from the start values keeps formats of a table handled earlier from carrying over;
    // a null entry stops at this reset.
    memcpy(lpads->nSetfmtValue, lpads->nSetfmtStartValue, sizeof lpads->nSetfmtValue);
    if (entry == nullptr) return;
    int16_t words[400];
    int count = ReadFormatRecord(*entry, words);
    // The words are pairs of format number and value; a count of -1 or 0 skips the loop, and
    // numbers outside the table are passed over.
    for (int i = 0; i + 1 < count; i += 2)
        if (words[i] >= 1 && words[i] <= SETFMT_COUNT) lpads->nSetfmtValue[words[i] - 1] = words[i + 1];
}
