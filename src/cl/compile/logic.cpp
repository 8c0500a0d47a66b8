// Conditional, definition and assignment statements (codes 101 to 112).
#include <cstdlib>
#include <cstring>

#include "cl/compile/rtcomm.h"
#include "cl/run/cl_opcodes.h"

namespace {

const int FMT_WVT = 205;
const char kPunches[] = "VX0123456789";

int Pending(int n) {
    RT()->nError = (int16_t)n;
    return n;
}

// The statement's closing comma; fault 44 when it is missing.
void EndComma(rtcomm* rt) {
    if (rt->nError != 0) return;
    if (rt->cChar != ',')
        Pending(44);
    else
        rtchar(1);
}

// After the condition of IF, UNLESS, ELSEIF and ELSE,UNLESS: THEN opens a block, otherwise the
// jump skips the next statement.
void Branch(rtcomm* rt, bool newLevel) {
    if (rt->cChar != ',') {
        Pending(41);
        return;
    }
    rtchar(1);
    if (rt->cUpper == 'T' && rtkeyw("THEN")) {
        if (rt->cChar != ',') {
            Pending(44);
            return;
        }
        if (newLevel) {
            if (rt->nIfLevel >= RT_IF_LEVELS - 1) {
                Pending(92);
                return;
            }
            ++rt->nIfLevel;
        }
        rtchar(1);
        rtposi(OP_IFNOT, 1, -1);
        return;
    }
    rtposi(OP_IFNOT, 1, 1);
    rt->bCondPending = 1;
}

void Condition(rtcomm* rt, bool unless) {
    rtcondreset();
    rtcond();
    if (rt->nError != 0) return;
    if (unless) OBJECT0(OP_INVERT);
}

void If(rtcomm* rt, bool unless) {
    if (rt->bCondPending) {
        Pending(33);
        return;
    }
    Condition(rt, unless);
    if (rt->nError == 0) Branch(rt, true);
}

void Else(rtcomm* rt, int16_t code) {
    if (rt->nIfLevel <= 0) {
        Pending(48);
        return;
    }
    if (rt->bCondPending) {
        Pending(33);
        return;
    }
    OBJECT0(OP_FALSE);
    rtposi(OP_IFNOT, 1, -2);
    rtposi(0, 2, -1);
    if (code == ST_ELSE) {
        EndComma(rt);
        return;
    }
    Condition(rt, code == ST_ELSEUNLESS);
    if (rt->nError == 0) Branch(rt, false);
}

void EndIf(rtcomm* rt) {
    if (rt->nIfLevel <= 0) {
        Pending(48);
        return;
    }
    if (rt->bCondPending) {
        Pending(33);
        return;
    }
    if (rt->nBranchSlot[rt->nIfLevel] != 0) rtposi(0, 2, -1);
    if (rt->nEndSlot[rt->nIfLevel] != 0) rtposi(0, 2, -2);
    --rt->nIfLevel;
    EndComma(rt);
}

void Filter(rtcomm* rt) {
    if (rt->nSlot[6] != 0) rtposi(0, 2, 6);
    if (rt->cUpper == 'O' && rtkeyw("OFF")) {
        rt->nFilterVar = rt->nFilterCode = 0;
        EndComma(rt);
        return;
    }
    if (rtvarr(0) != 0) return;
    VARENTRY v = rt->opnd;
    if (v.nArray == 1) {
        Pending(3);
        return;
    }
    if (rt->cChar != '/') {
        Pending(187);
        return;
    }
    rtchar(1);
    int32_t code = 0;
    if (v.d.nType == VAR_SINGLE || v.d.nType == VAR_MULTI) {
        code = rtnum16();
        if (rt->nError != 0) return;
        if (code < 1 || code > v.d.nCount) {
            Pending(11);
            return;
        }
        if (v.d.nType == VAR_SINGLE) {
            rtload(v);
            OBJCONST(code, 0);
        } else {
            int32_t place = v.d.nFirstBit + code - 1;
            OBJECTL(OP_TESTWORD, {v.d.nAddress + place / 16}, {(int16_t)(0x8000u >> (place % 16))});
        }
    } else if (v.d.nType == VAR_PUNCH) {
        const char* p = rt->cUpper != 0 ? strchr(kPunches, rt->cUpper) : nullptr;
        if (p == nullptr) {
            Pending(188);
            return;
        }
        code = (int32_t)(p - kPunches) + 1;
        rtchar(1);
        OBJECTL(OP_TESTCOL, {v.nColumn}, {(int16_t)(0x8000u >> (code - 1))});
    } else {
        Pending(3);
        return;
    }
    rtposi(OP_IFNOT, 1, 6);
    if (v.d.nText[VTEXT_FL] == 0) {
        if (v.d.nText[VTEXT_V] == 0) {
            rterror(55);
            EndComma(rt);
            return;
        }
        rterror(26);
    }
    rt->nFilterVar = v.nNumber;
    rt->nFilterCode = code;
    EndComma(rt);
}

// Passes over a quoted text (texts are compiled by the label-text compiler).
bool SkipQuoted(rtcomm* rt) {
    if (rt->cChar != '\'') return false;
    rtchar(0);
    while (!RtStopped() && rt->cChar != '\'' && rt->cChar != 0x1A)
        rtchar(0);
    if (rt->cChar == '\'') rtchar(1);
    return true;
}

void Check(rtcomm* rt) {
    if (rt->nStageKind != STAGE_DATA) {
        Pending(47);
        return;
    }
    if (SkipQuoted(rt) && rt->cChar == '.') rtchar(1);
    rt->nCheckWords = 0;
    rt->bInCheck = 1;
    Condition(rt, false);
    rt->bInCheck = 0;
    if (rt->nError != 0) return;
    OBJECT0(OP_INVERT);
    rtposi(OP_IFNOT, 1, 5);
    OBJECTL(OP_OUTSTART, {rt->nDisplayItems, 6, 0}, {});
    rt->nDisplayItems += 4;
    OBJWORDS(rt->nCheckList, rt->nCheckWords);
    OBJECT0(OP_OUTEND);
    rtposi(0, 2, 5);
    EndComma(rt);
}

// Store of a DEFINE list's codes into the target.
void Store(const VARENTRY& t, int32_t codes) {
    switch (t.d.nType) {
    case VAR_SINGLE: {
        if (t.nArray == 2) {
            OBJECTL(OP_PUTCODECOL, {t.nColumn}, {});
            break;
        }
        int shift = 16 - t.d.nFirstBit - t.d.nWidth;
        int keep = ~(((1 << t.d.nWidth) - 1) << shift) & 0xFFFF;
        OBJECTL(OP_STORESINGLE, {t.d.nAddress}, {shift, (int16_t)keep});
        break;
    }
    case VAR_MULTI:
        OBJECTL(OP_STOREMULTI, {t.d.nAddress}, {t.d.nFirstBit, codes});
        break;
    case VAR_PUNCH:
        OBJECTL(OP_PUNCHLIST, {t.nColumn}, {codes});
        break;
    default:
        break;
    }
}

// $A .BY. $B [.BY. ...] with $A read. Returns the product, or -1.
int32_t Product(rtcomm* rt) {
    if (rt->opnd.d.nType != VAR_SINGLE) return -Pending(3);
    rtload(rt->opnd);
    OBJECT0(OP_ATOB);
    int32_t product = rt->opnd.d.nCount;
    do {
        if (rtvarr(3) != 0) return -1;
        if (rt->opnd.d.nType != VAR_SINGLE) return -Pending(3);
        if ((int64_t)product * rt->opnd.d.nCount > 30000) return -Pending(7);
        rtload(rt->opnd);
        OBJECT2(OP_GRIDCODE, product, rt->opnd.d.nCount);
        product *= rt->opnd.d.nCount;
    } while (rtkeyw(".BY."));
    OBJECT2(OP_RANGECODE, 1, product);
    return product;
}

// The items of a DEFINE list; returns the number of codes, or -1. *ended: the list ended at the
// next statement, whose comma-separated start has been reached.
int32_t List(rtcomm* rt, bool* ended) {
    int32_t codes = 0;
    bool textsSeen = false;
    for (;;) {
        rt->nDefCodes = codes;
        rtcond();
        if (rt->nError != 0) return -1;
        switch (rt->nCondStatus) {
        case -1:
            *ended = true;
            return codes;
        case 1:
            codes += rt->nRepeatCodes;
            break;
        case 2:
            OBJECT2(OP_RANGECODE, rt->nCodeLow, rt->nCodeHigh);
            codes += abs(rt->nCodeHigh - rt->nCodeLow) + 1;
            break;
        case 3: {
            bool repeated = rt->opnd.d.nType == VAR_FIELD && rt->opnd.nRepeat > 0;
            OBJECTL(repeated ? OP_RECODEB : OP_RANGECODE32, {(int32_t)rt->nValueLow, (int32_t)rt->nValueHigh},
                    {});
            codes += (int32_t)llabs(rt->nValueHigh - rt->nValueLow) + 1;
            break;
        }
        case 4: {
            const VARENTRY& v = rt->opnd;
            if (v.d.nType == VAR_PUNCH) {
                OBJECTL(OP_PUNCHESTOLIST, {v.nColumn},
                        {rt->nPosFirst, rt->nPosCount & 0xFFFF, rt->nPosCount >> 16});
            } else {
                if (rt->nPosCount < 0) return -Pending(19);
                int32_t place = v.d.nFirstBit + rt->nPosFirst - 1;
                OBJECTL(OP_FIELDTOLIST, {v.d.nAddress + place / 16}, {place % 16, rt->nPosCount});
            }
            codes += abs(rt->nPosCount);
            break;
        }
        default:
            break;
        }
        if (rt->cChar == ':' || rt->cChar == ';') {
            rtchar(1);
            if (!SkipQuoted(rt)) return -Pending(38);
            while (rt->cChar == ';' || rt->cChar == ':') {
                rtchar(1);
                if (!SkipQuoted(rt)) return -Pending(38);
            }
            textsSeen = true;
        }
        if (rt->cChar != ',') {
            if (textsSeen) rtlistline("Code texts of a DEFINE list are not kept in this build");
            return codes;
        }
        rtchar(1);
        if (rt->cChar == 0x1A) {
            *ended = true;
            return codes;
        }
    }
}

// DEFINE and ORDEFINE. *ended: the comma has been read already.
void Define(rtcomm* rt, bool orDefine, bool* ended) {
    int kinds[3];
    int type = rtdefv(1, 1, kinds);
    if (rt->nError != 0 || type < 0) return;
    if (rt->nStageKind == STAGE_TABLES && FMT(FMT_WVT)) rterror(248);
    VARENTRY t = rt->targ;
    bool exists = rt->bTargExists != 0;
    if (orDefine) {
        if (exists && t.d.nType != VAR_MULTI && t.d.nType != VAR_PUNCH) {
            Pending(4);
            return;
        }
        if (!exists) rterror(62);
    }
    if (rt->cChar == ',' && !exists) {
        if (t.nNumber <= 0) Pending(t.d.nType == VAR_TEXT ? 81 : 6);
        return;
    }
    if (t.d.nType == VAR_TEXT && rt->cChar == '(') {
        rt->opnd = t;
        if (rtsubs() != 0) return;
    }
    if (rt->cChar != '=') {
        Pending(182);
        return;
    }
    rtchar(1);
    int32_t codes = -1;
    switch (t.d.nType) {
    case VAR_REAL:
    case VAR_INTEGER:
    case VAR_INT64:
        rt->nCode = t.d.nType == VAR_REAL ? 27 : 26;
        rt->targ = t;
        rtassign();
        return;
    case VAR_SINGLE:
    case VAR_MULTI:
    case VAR_PUNCH:
        break;
    default:
        rtpassover(false);
        rtlistline("Statement not compiled in this build: definition of a text or column field");
        return;
    }
    OBJECT0(OP_NEWLIST);
    rt->bDefList = t.d.nType == VAR_MULTI;
    rt->bDefListEnd = 0;
    rt->bElseSeen = 0;
    rtcondreset();
    if (rt->cChar == '%') {
        rt->nItems = 0;
        rtexpr(0);
        if (rt->nError == 0) {
            OBJECT0(OP_RESULT);
            codes = rt->nItems;
        }
    } else {
        bool held = false;
        if (rt->cChar == '$') {
            if (rtvarr(3) != 0) return;
            held = true;
            if (rtkeyw(".BY.")) {
                codes = Product(rt);
                held = false;
            }
        }
        if (codes < 0 && rt->nError == 0) {
            if (!held) memset(&rt->opnd, 0, sizeof rt->opnd);
            codes = List(rt, ended);
        }
    }
    rt->bDefList = 0;
    if (rt->nError != 0 || codes < 0) return;
    // The target's entry as it stands now (its texts may have changed).
    if (exists) {
        if (t.d.nType != VAR_PUNCH && t.d.nCount != codes && !orDefine) {
            Pending(4);
            return;
        }
        if (orDefine) {
            OBJECT0(OP_LISTATOB);
            OBJECT0(OP_NEWLIST);
            if (t.d.nType == VAR_MULTI) OBJECTL(OP_FIELDTOLIST, {t.d.nAddress}, {t.d.nFirstBit, t.d.nCount});
            OBJECT1(OP_LISTOR, codes);
        }
    } else {
        t.d.nCount = (int16_t)codes;
        if (rtidfs(&t) != 0) return;
        if (t.d.nText[VTEXT_FL] == 0) t.d.nText[VTEXT_FL] = t.d.nText[VTEXT_V];
        rtvarf(&t, 0);
        rt->targ = t;
    }
    Store(t, codes);
}

} // namespace

void rtlogic() {
    rtcomm* rt = RT();
    for (;;) {
        int16_t code = rt->nCode;
        bool ended = false;
        switch (code) {
        case 101:
            Define(rt, false, &ended);
            if (!ended) EndComma(rt);
            break;
        case 107:
            Define(rt, true, &ended);
            if (!ended) EndComma(rt);
            break;
        case ST_IF:
            If(rt, false);
            break;
        case ST_UNLESS:
            If(rt, true);
            break;
        case ST_ELSE:
        case ST_ELSEIF:
        case ST_ELSEUNLESS:
            Else(rt, code);
            break;
        case ST_ENDIF:
            EndIf(rt);
            break;
        case ST_FILTER:
            Filter(rt);
            break;
        case 105:
            Check(rt);
            break;
        default:
            if (code < 101 || code > 112) {
                Pending(43);
            } else {
                // MAKE and ARRAYTEMP are not in this build.
                rtpassover(true);
                if (RtStopped() || rt->nCode < 101 || rt->nCode > 199) return;
                continue;
            }
        }
        rtstmt();
        if (RtStopped() || rt->nCode < 101 || rt->nCode > 199) return;
    }
}
