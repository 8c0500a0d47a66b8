// Statement recogniser: the keyword that opens a statement gives its statement code; the pass
// blocks of a TABLES stage.
#include "cl/compile/statement.h"

#include <cstring>

#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/jumps.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/listing.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/formats.h"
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
    {"%", ST_PERCENT},
    {"+MANIPTABLE", ST_MANIP},
    {"+MT", ST_MANIP},
    {"+TABULATE", ST_PLUSTAB},
    {"+T", ST_PLUSTAB},
    {"@", ST_LABEL},
    {"ACCEPT", ST_ACCEPT},
    {"ARRAYTEMP", ST_ARRAYTEMP},
    {"A", ST_ACCEPT},
    {"BT", ST_BT},
    {"CARDCHARACTERSBINARY", kCardBinary},
    {"CARDCHARACTERS", ST_CARDCHARACTERS},
    {"CARDNUMBER", ST_CARDNUMBER},
    {"CHECKPOINT", ST_CHECKPOINT},
    {"CP", ST_CHECKPOINT},
    {"CHECK", ST_CHECK},
    {"CK", ST_CHECK},
    {"COUNT", ST_COUNT},
    {"DEFINE", ST_DEFINE},
    {"DECK", ST_DECK},
    {"DK", ST_DECK},
    {"D", ST_DEFINE},
    {"ELIST", ST_ELIST},
    {"ELSEIF", ST_ELSEIF},
    {"ELSE,UNLESS", ST_ELSEUNLESS},
    {"ELSE,UL", ST_ELSEUNLESS},
    {"ELSE", ST_ELSE},
    {"EL", ST_ELIST},
    {"ENDIF", ST_ENDIF},
    {"ENDUL", ST_ENDIF},
    {"ENDUNLESS", ST_ENDIF},
    {"FILTER", ST_FILTER},
    {"FINISH", ST_FINISH},
    {"FL", ST_FL},
    {"FORMAT=", ST_FORMAT},
    {"F=", ST_FORMAT},
    {"FT", ST_FT},
    {"GLOBALHT", ST_GLOBALHT},
    {"GLOBALBT", ST_GLOBALBT},
    {"GLOBALFT", ST_GLOBALFT},
    {"GLOBALH", ST_GLOBALH},
    {"GLOBALVT", ST_GLOBALVT},
    {"GLOBALV", ST_GLOBALV},
    {"GLOBALXT", ST_GLOBALXT},
    {"GLOBALX", ST_GLOBALX},
    {"GLOBALIT", ST_GLOBALIT},
    {"GLOBALFL", ST_GLOBALFL},
    {"GOTO", ST_GOTO},
    {"GOOUTTO", ST_GOOUTTO},
    {"GOBACK", ST_GOBACK},
    {"HOLD", ST_HOLD},
    {"HT", ST_HT},
    {"H", ST_H},
    {"IF", ST_IF},
    {"IGNORE", ST_IGNORE},
    {"IT", ST_IT},
    {"LIST", ST_LIST},
    {"L", ST_LIST},
    {"MANIPTABLE", ST_MANIP},
    {"MT", ST_MANIP},
    {"MAKE", ST_MAKE},
    {"M", ST_MAKE},
    {"ORDER", ST_ORDER},
    {"ORDEFINE", ST_ORDEFINE},
    {"ORD", ST_ORDEFINE},
    {"O", ST_ORDEFINE},
    {"PRESERVE", ST_PRESERVE},
    {"PRINTTABLE", ST_PRINTTABLE},
    {"PRINT", ST_PRINT},
    {"PT", ST_PRINTTABLE},
    {"PUNCH", ST_PUNCH},
    {"READ", ST_READ},
    {"RECORDLENGTH", kRecordLength},
    {"REPLY", ST_REPLY},
    {"SELECT", ST_SELECT},
    {"SERIALIDENTIFIERINCOLUMNS", ST_SERIALIDENTIFIERIN},
    {"SERIALIDENTIFIERIN", ST_SERIALIDENTIFIERIN},
    {"SERIALNUMBERINCOLUMNS", ST_SERIALNUMBERIN},
    {"SERIALNUMBERIN", ST_SERIALNUMBERIN},
    {"SERIALNUMBER", ST_SERIALNUMBERIN},
    {"SHOW", ST_SHOW},
    {"START", ST_START},
    {"STOP", ST_STOP},
    {"SH", ST_SH},
    {"SLIDE", ST_SLIDE},
    {"S", ST_SLIDE},
    {"TEMPORARY", ST_TEMPORARY},
    {"THEN", kThen},
    {"TABULATE", ST_TABULATE},
    {"TCH", ST_TCH},
    {"T", ST_TABULATE},
    {"UNLOADTO", ST_UNLOADTO},
    {"UNLESS", ST_UNLESS},
    {"UL", ST_UNLESS},
    {"VT", ST_VT},
    {"V", ST_V},
    {"WRITE", ST_WRITE},
    {"WSHEET", ST_WSHEET},
    {"XT", ST_XT},
    {"X", ST_X},
    {"ZERO", ST_ZERO},
    {"Z", ST_ZERO},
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
            if (lpads->bBinaryData) return ST_CARDBINARY;
            RunListLine(
                RUN(), LIST_NORMAL,
                "You must use RCP BINARYDATA to set binary mode, BINARY ignored on the CARD CHARACTERS "
                "command, ");
            return ST_CARDCHARACTERS;
        }
        if (k.code == kRecordLength) return lpads->bBinaryData ? ST_CARDBINARY : ST_CARDCHARACTERS;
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
        if (rt->nStageKind == STAGE_PRINT && !(code >= ST_FT && code <= ST_PERCENT) && code < ST_PRINTTABLE) {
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

void rtpass(int action) {
    rtcomm* rt = RT();
    if (action == 1) {
        if (rt->bPassOpen) {
            rterror(49);
            return;
        }
        rt->nPassStart = rt->nCodePos;
        OBJECTL(OP_BLOCKSTART, {0}, {});
        rt->nPassWord = rt->nPassStart + 1;
        rt->bPassOpen = 1;
        rtfmtx();
        rt->nPassBody = rt->nCodePos;
        return;
    }
    if (!rt->bPassOpen) {
        rterror(49);
        return;
    }
    int32_t length = rt->nCodePos - rt->nPassStart;
    rtfill(rt->nPassWord, (int16_t)(length & 0xFFFF));
    rtfill(rt->nPassWord + 1, (int16_t)((uint32_t)length >> 16));
    if (length + 1 > rt->nLargestCode) rt->nLargestCode = length + 1;
    OBJECT0(OP_BLOCKEND);
    rt->bPassOpen = 0;
}
