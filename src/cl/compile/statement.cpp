// Statement recogniser: the keyword that opens a statement gives its statement code.
#include <cstring>

#include "cl/compile/rtcomm.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_messages.h"

namespace {

const int16_t kThen = 9999;
const int16_t kCardBinary = 9998;
const int16_t kRecordLength = 9997;

struct Keyword {
    const char* text;
    int16_t code;
};

// Keywords in match order; the first that matches wins.
const Keyword kKeywords[] = {
    {"%", 211},
    {"+MANIPTABLE", 4},
    {"+MT", 4},
    {"+TABULATE", 25},
    {"+T", 25},
    {"@", 14},
    {"ACCEPT", 1},
    {"ARRAYTEMP", 112},
    {"A", 1},
    {"BT", 202},
    {"CARDCHARACTERSBINARY", kCardBinary},
    {"CARDCHARACTERS", -9},
    {"CARDNUMBER", -4},
    {"CHECKPOINT", 2},
    {"CP", 2},
    {"CHECK", 105},
    {"CK", 105},
    {"COUNT", 3},
    {"DEFINE", 101},
    {"DECK", 501},
    {"DK", 501},
    {"D", 101},
    {"ELIST", 5},
    {"ELSEIF", 109},
    {"ELSE,UNLESS", 110},
    {"ELSE,UL", 110},
    {"ELSE", 108},
    {"EL", 5},
    {"ENDIF", 111},
    {"ENDUL", 111},
    {"ENDUNLESS", 111},
    {"FILTER", 106},
    {"FINISH", 401},
    {"FL", 210},
    {"FORMAT=", 8},
    {"F=", 8},
    {"FT", 203},
    {"GLOBALHT", 251},
    {"GLOBALBT", 252},
    {"GLOBALFT", 253},
    {"GLOBALH", 254},
    {"GLOBALVT", 255},
    {"GLOBALV", 256},
    {"GLOBALXT", 258},
    {"GLOBALX", 257},
    {"GLOBALIT", 259},
    {"GLOBALFL", 260},
    {"GOTO", 9},
    {"GOOUTTO", 10},
    {"GOBACK", 11},
    {"HOLD", 12},
    {"HT", 201},
    {"H", 204},
    {"IF", 102},
    {"IGNORE", 51},
    {"IT", 209},
    {"LIST", 13},
    {"L", 13},
    {"MANIPTABLE", 4},
    {"MT", 4},
    {"MAKE", 103},
    {"M", 103},
    {"ORDER", -5},
    {"ORDEFINE", 107},
    {"ORD", 107},
    {"O", 107},
    {"PRESERVE", -11},
    {"PRINTTABLE", 301},
    {"PRINT", 15},
    {"PT", 301},
    {"PUNCH", 16},
    {"READ", 17},
    {"RECORDLENGTH", kRecordLength},
    {"REPLY", 18},
    {"SELECT", 6},
    {"SERIALIDENTIFIERINCOLUMNS", -2},
    {"SERIALIDENTIFIERIN", -2},
    {"SERIALNUMBERINCOLUMNS", -1},
    {"SERIALNUMBERIN", -1},
    {"SERIALNUMBER", -1},
    {"SHOW", 19},
    {"START", 0},
    {"STOP", 20},
    {"SH", 503},
    {"SLIDE", 502},
    {"S", 502},
    {"TEMPORARY", -6},
    {"THEN", kThen},
    {"TABULATE", 21},
    {"TCH", 411},
    {"T", 21},
    {"UNLOADTO", 22},
    {"UNLESS", 104},
    {"UL", 104},
    {"VT", 205},
    {"V", 206},
    {"WRITE", 23},
    {"WSHEET", 410},
    {"XT", 208},
    {"X", 207},
    {"ZERO", 24},
    {"Z", 24},
};

// Passes over the rest of a faulty statement, past its comma.
void SkipStatement(rtcomm* rt) {
    while (!RtStopped() && rt->cChar != ',' && rt->cChar != 0x1A)
        rtchar(1);
    if (rt->cChar == ',') rtchar(1);
}

// Matches the keywords of the current character; -32768 when none matches.
int16_t Match(rtcomm* rt) {
    for (const Keyword& k : kKeywords) {
        if (k.text[0] != rt->cUpper) continue;
        if (!rtkeyw(k.text)) continue;
        if (k.code == kCardBinary) {
            if (lpads->bBinaryData) return -10;
            RunListLine(
                RUN(), LIST_NORMAL,
                "You must use RCP BINARYDATA to set binary mode, BINARY ignored on the CARD CHARACTERS "
                "command, ");
            return -9;
        }
        if (k.code == kRecordLength) return lpads->bBinaryData ? -10 : -9;
        return k.code;
    }
    return -32768;
}

} // namespace

void rtstmt() {
    rtcomm* rt = RT();
    int16_t previous = rt->nCode;
    for (;;) {
        if (RtStopped()) break;
        if (rt->nError != 0) {
            // Each faulty statement is reported, also when several follow one another.
            rterror(rt->nError);
            rt->bInaccessible = 0;
            SkipStatement(rt);
            rt->nError = 0;
            continue;
        }
        if (previous != ST_IF && previous != ST_UNLESS && rt->bCondPending) {
            rt->bCondPending = 0;
            rtposi(0, 2, 1);
            if (rt->nError != 0) continue;
        }
        if (rt->cChar == ' ') rtchar(1);
        if (RtStopped()) break;
        int16_t code = Match(rt);
        if (code == -32768) {
            rt->nError = 43;
            continue;
        }
        if (code == kThen) {
            bool after = previous == ST_IF || previous == ST_UNLESS || previous == ST_ELSEIF ||
                         previous == ST_ELSEUNLESS;
            if (!after) {
                rt->nError = 13;
                continue;
            }
            if (rt->cChar != ',') {
                rt->nError = 44;
                continue;
            }
            rtchar(1);
            if (previous == ST_IF || previous == ST_UNLESS) ++rt->nIfLevel;
            rt->bCondPending = 0;
            rtposi(OP_IFNOT, 1, -1);
            previous = 0;
            continue;
        }
        if (rt->nStageKind == STAGE_PRINT && !(code >= 203 && code <= 211) && code < 300) {
            rt->nError = 47;
            continue;
        }
        rt->nCode = code;
        switch (code) {
        case ST_CHECKPOINT:
        case ST_LABEL:
        case ST_FILTER:
        case ST_ELSE:
        case ST_ELSEIF:
        case ST_ELSEUNLESS:
        case ST_ENDIF:
        case ST_FINISH:
            rt->bInaccessible = 0;
            break;
        default:
            if (rt->bInaccessible && code < 200 && code != ST_FORMAT && code != ST_SELECT) {
                rterror(27);
                rt->bInaccessible = 0;
            }
        }
        break;
    }
    memset(&rt->work, 0, sizeof rt->work);
    // A table-space overflow stays pending for the driver's lines after the stop.
    if (!(RtStopped() && rt->nError == 91)) rt->nError = 0;
    if (rt->nStageKind == STAGE_TABLES && rt->nCodePos - rt->nPassStart > 10000 && !RtStopped()) {
        int16_t code = rt->nCode;
        rt->nCode = 0;
        rtpass(2);
        rtpass(1);
        rt->nCode = code;
    }
    int32_t span = rt->nCodePos - rt->nStmtStart;
    if (span > rt->nLargestCode) rt->nLargestCode = span;
    rt->nStmtStart = rt->nStmtCode = rt->nCodePos;
    if (RtStopped()) {
        rt->nCode = ST_FINISH;
        rt->bEnd = 2;
    }
}
