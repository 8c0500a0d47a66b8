// Conditional, definition and assignment statements (codes 101 to 112).
#include "cl/compile/logic.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cl/compile/backend/conditions.h"
#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/expressions.h"
#include "cl/compile/backend/jumps.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/backend/locations.h"
#include "cl/compile/backend/numbers.h"
#include "cl/compile/backend/variables.h"
#include "cl/compile/directories.h"
#include "cl/compile/label_file.h"
#include "cl/compile/listing.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/simple.h"
#include "cl/compile/statement.h"
#include "cl/compile/tablerefs.h"
#include "cl/compile/texts.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/work_store.h"

namespace {

const char kPunches[] = "VX0123456789";

// After the condition of IF, UNLESS, ELSEIF and ELSE,UNLESS: THEN opens a block, otherwise the
// jump skips the next statement.
void Branch(rtcomm* rt, bool newLevel) {
    if (!Want(rt, ',', 41)) return;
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

// No condition waits for the one statement it skips (fault 33).
bool NoCondPending(rtcomm* rt) {
    if (rt->bCondPending) Pending(33);
    return !rt->bCondPending;
}

// ELSE and ENDIF stand inside an IF block (fault 48), not after a condition that skips one statement.
bool InIfBlock(rtcomm* rt) {
    if (rt->nIfLevel <= 0) {
        Pending(48);
        return false;
    }
    return NoCondPending(rt);
}

void If(rtcomm* rt, bool unless) {
    if (!NoCondPending(rt)) return;
    Condition(rt, unless);
    if (rt->nError == 0) Branch(rt, true);
}

void Else(rtcomm* rt, int16_t code) {
    if (!InIfBlock(rt)) return;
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
    if (!InIfBlock(rt)) return;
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
    if (!Want(rt, '/', 187)) return;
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

void Check(rtcomm* rt) {
    if (rt->nStageKind != STAGE_DATA) {
        Pending(47);
        return;
    }
    int32_t message = 0, statement = 0;
    if (rt->cChar == '\'' || rt->cChar == '"') {
        if (rttxit(1, &message) != 0) return;
        if (rt->cChar == '.') rtchar(1);
    }
    if (FMT(FMT_CKT)) {
        // The statement's text up to its comma, as one label line.
        std::string text;
        for (int i = rt->nPos; i <= rt->nStmtLen && rt->cStmt[i] != ',' && text.size() < 2000; ++i)
            text += rt->cStmt[i];
        KATEXT(7, nullptr, 0, &statement);
        rtlabel(text.data(), (int)text.size(), 3);
        KATEXT(2, nullptr, 0, nullptr);
    }
    rt->nCheckWords = 0;
    rt->bInCheck = 1;
    Condition(rt, false);
    rt->bInCheck = 0;
    if (rt->nError != 0) return;
    OBJECT0(OP_INVERT);
    rtposi(OP_IFNOT, 1, 5);
    OBJECTL(OP_OUTSTART, {rt->nDisplayItems, 6, 0}, {});
    rt->nDisplayItems += 4;
    for (int32_t text : {statement, message})
        if (text != 0) OBJECT2(OP_LISTLABELS, text & 0xFFFF, (int32_t)((uint32_t)text >> 16));
    OBJWORDS(rt->nCheckList, rt->nCheckWords);
    OBJECT0(OP_OUTEND);
    rtposi(0, 2, 5);
    EndComma(rt);
}

// The text register 1 from a variable or data location operand; false when the operand has no text.
bool LoadText(rtcomm* rt, const VARENTRY& v, int32_t* length) {
    if (v.nClass == 2) {
        OBJECT2(OP_CURRENT, v.nNumber, 7);
        *length = v.d.nCount;
        return true;
    }
    if (v.nClass == 1) {
        int32_t width = v.d.nType == VAR_PUNCH ? 1 : v.nColWidth;
        OBJECTL(OP_COLSTOTEXT, {v.nColumn, width}, {});
        *length = width;
        return true;
    }
    if (v.d.nType != VAR_TEXT) return false;
    int32_t a = 1, b = v.d.nCount;
    *length = v.d.nCount;
    if (rt->cChar == '(') {
        rt->opnd = v;
        if (rtsubs() != 0) return true;
        a = rt->nSubStart;
        b = rt->nSubEnd;
        // A bound held in a variable leaves the length open: the whole text's length counts.
        if (rt->nSubLen > 0) *length = rt->nSubLen;
    }
    OBJECTL(OP_VARTOTEXT, {v.d.nAddress}, {a, b, v.d.nCount});
    return true;
}

// A C target: %function or a concatenation of items separated by //.
void DefineText(rtcomm* rt, VARENTRY t, int32_t start, int32_t end) {
    if (rt->cChar == '%') {
        if (rtfunc() != 0) return;
        int code = rt->nFunc;
        if (code < 201 || code > 249) {
            Pending(195);
            return;
        }
        if (t.nNumber <= 0) {
            Pending(81);
            return;
        }
        if (rt->cChar == '$') {
            if (rtvarr(2) != 0) return;
            const VARENTRY& v = rt->opnd;
            int32_t length = 0;
            if (v.nArray == 2)
                OBJECTL(OP_LOADCODECOL, {v.nColumn}, {});
            else if (v.d.nType == VAR_SINGLE && v.nClass == 0)
                rtload(v);
            else if ((v.d.nType == VAR_INTEGER || v.d.nType == VAR_INT64) && v.nClass != 2)
                OBJECTL(OP_LOADINT, {v.d.nAddress}, {v.d.nType == VAR_INTEGER ? 4 : 8});
            else if (v.d.nType == VAR_FIELD && v.nClass == 1)
                OBJECTL(OP_COLSTOINT, {v.nColumn, v.nColWidth}, {});
            else if (!LoadText(rt, v, &length)) {
                Pending(3);
                return;
            }
        } else {
            int64_t n = rtnum64();
            if (rt->nError != 0) return;
            OBJCONST(n, 3);
        }
        if (rt->nError != 0) return;
        OBJECT1(OP_TEXTFUNC, code);
        if (!Want(rt, ')', 40)) return;
    } else {
        int32_t total = 0;
        for (int item = 0;; ++item) {
            int32_t length = 0;
            if (rt->cChar == '\'') {
                int n = rttlit();
                if (n < 0) return;
                length = n;
            } else if (rt->cChar == '#') {
                // A table cell: its first 8 characters.
                if (rtcell() != 0) return;
                OBJECT0(OP_CELLTOTEXT);
                length = 8;
            } else if (rt->cChar == '$') {
                if (rtvarr(2) != 0) return;
                if (!LoadText(rt, rt->opnd, &length)) {
                    Pending(3);
                    return;
                }
                if (rt->nError != 0) return;
            } else {
                Pending(112);
                return;
            }
            total += length;
            if (total > 2000) {
                Pending(37);
                return;
            }
            bool more = rt->cChar == '/' && rt->cNext == '/';
            if (item == 0 && more) OBJECT0(OP_TEXTTOT2);
            if (item > 0) OBJECT0(OP_CONCAT);
            if (!more) break;
            rtchar(1);
            rtchar(1);
            if (item > 0) OBJECT0(OP_TEXTTOT2);
        }
        if (t.nNumber <= 0) {
            t.d.nCount = (int16_t)total;
            if (rtidfs(&t) != 0) return;
            rtvarf(&t, 0);
            rt->targ = t;
            start = 1;
            end = total;
        }
    }
    OBJECTL(OP_TEXTTOVAR, {t.d.nAddress}, {start, end, t.d.nCount});
}

// The operand after '=' starts a data location followed directly by ',': a column move.
bool PlainLocation(rtcomm* rt) {
    if (rt->cChar != '$' || rt->cNext < '0' || rt->cNext > '9') return false;
    int i = rt->nPos + 1;
    while (i <= rt->nStmtLen &&
           (isdigit((unsigned char)rt->cStmt[i]) || rt->cStmt[i] == '-' || rt->cStmt[i] == ' '))
        ++i;
    return i <= rt->nStmtLen && rt->cStmt[i] == ',';
}

// The type of the variable named after '$' at the scanner, 0 when it is not a defined name.
int16_t NamedType(rtcomm* rt) {
    if (rt->cChar != '$') return 0;
    char name[32];
    int n = 0;
    for (int i = rt->nPos + 1; i <= rt->nStmtLen && n < 31 && IsNameChar(rt->cStmt[i]); ++i)
        name[n++] = rt->cStmt[i];
    name[n] = 0;
    if (n == 0) return 0;
    for (int v = 1; v <= rt->nVars; ++v)
        if (_stricmp(rt->lpVars[v - 1].d.cName, name) == 0) return rt->lpVars[v - 1].d.nType;
    return 0;
}

// A column-field target. Returns false when the right side is an arithmetic expression.
bool DefineField(rtcomm* rt, const VARENTRY& t) {
    int32_t width = t.d.nType == VAR_PUNCH ? 1 : t.nColWidth;
    if (t.nRepeat > 0) {
        if (rtvarr(0) != 0) return true;
        const VARENTRY& v = rt->opnd;
        if (v.d.nType != VAR_MULTI || v.nClass != 0) {
            Pending(3);
            return true;
        }
        OBJECT0(OP_NEWLIST);
        OBJECTL(OP_FIELDTOLIST, {v.d.nAddress}, {v.d.nFirstBit, v.d.nCount});
        OBJECT0(OP_ENDLIST);
        OBJECTL(OP_LISTTOFIELDS, {t.nColumn, width}, {(int32_t)t.nRepeat});
        return true;
    }
    if (rt->cChar == '\'') {
        int n = rttlit();
        if (n < 0) return true;
        if (n != width) {
            Pending(20);
            return true;
        }
        OBJECTL(OP_TEXTTOCOLS, {t.nColumn, width}, {});
        return true;
    }
    if (rt->cUpper == 'E' && rtkeyw("EXP(")) {
        if (rtvarr(0) != 0) return true;
        const VARENTRY& v = rt->opnd;
        if (v.nClass != 1 || (v.d.nType != VAR_PUNCH && !(v.d.nType == VAR_FIELD && v.nColWidth == 1))) {
            Pending(3);
            return true;
        }
        OBJECTL(OP_SPREADPUNCHES, {v.nColumn, t.nColumn, width}, {});
        if (!Want(rt, ')', 40)) return true;
        return true;
    }
    if (PlainLocation(rt)) {
        if (rtvarr(0) != 0) return true;
        const VARENTRY& v = rt->opnd;
        int32_t from = v.d.nType == VAR_PUNCH ? 1 : v.nColWidth;
        if (from != width) {
            Pending(20);
            return true;
        }
        OBJECTL(OP_MOVECOLS, {v.nColumn, t.nColumn, width}, {});
        return true;
    }
    if (NamedType(rt) == VAR_TEXT) {
        if (rtvarr(0) != 0) return true;
        int32_t length = 0;
        LoadText(rt, rt->opnd, &length);
        if (rt->nError == 0) OBJECTL(OP_TEXTTOCOLS, {t.nColumn, width}, {});
        return true;
    }
    return false;
}

bool Fault(int n) {
    Pending(n);
    return false;
}

// A punch column's item: B blanks it, else one punch (any punches in binary data) set or unset.
bool MakePunch(rtcomm* rt, const VARENTRY& v, bool unset, bool blank, bool binary) {
    if (blank) {
        if (unset) return Fault(17);
        rtchar(1);
        if (binary)
            OBJECTL(OP_ANDCOL, {v.nColumn}, {0});
        else
            OBJECTL(OP_BLANKCOLS, {v.nColumn, 1}, {});
        return true;
    }
    int taken[12] = {};
    int mask = rtpnch(taken);
    if (rt->nError != 0) return false;
    if (binary) {
        if (unset)
            OBJECTL(OP_ANDCOL, {v.nColumn}, {(int16_t)~mask});
        else
            OBJECTL(OP_ORCOL, {v.nColumn}, {(int16_t)mask});
        return true;
    }
    if ((mask & (mask - 1)) != 0) return Fault(188);
    if (unset) return Fault(271);
    int row = 0;
    while ((0x8000 >> row) != mask)
        ++row;
    char c = row == 0 ? '+' : row == 1 ? '-' : (char)('0' + row - 2);
    OBJECT2(OP_LOADTEXT, 1, 1);
    int16_t w = (int16_t)((uint8_t)c | (' ' << 8));
    OBJWORDS(&w, 1);
    OBJECTL(OP_TEXTTOCOLS, {v.nColumn, 1}, {});
    return true;
}

// A multi-coded variable's item (expression): the code the expression gives, set or unset.
bool MakeComputed(rtcomm* rt, const VARENTRY& v, bool unset) {
    rtchar(1);
    memset(&rt->opnd, 0, sizeof rt->opnd);
    // One expression up to the ')' opened here.
    rtexpr(1);
    if (rt->nError != 0) return false;
    if (!Want(rt, ')', 40)) return false;
    OBJECT0(OP_RESULT);
    OBJECTL(OP_SETCODEBIT, {v.d.nAddress}, {v.d.nFirstBit, v.d.nCount, unset ? 1 : 0});
    return true;
}

// A code of a single- or multi-coded variable set or unset; B (code 0) clears the variable.
bool MakeCode(rtcomm* rt, const VARENTRY& v, bool unset, bool blank) {
    int32_t code = 0;
    if (blank) {
        rtchar(1);
    } else {
        code = rtnum16();
        if (rt->nError != 0) return false;
    }
    if (unset && code == 0) return Fault(17);
    if (code < 0 || code > v.d.nCount) return Fault(11);
    if (v.d.nType == VAR_SINGLE) {
        int shift = 16 - v.d.nFirstBit - v.d.nWidth;
        int keep = ~(((1 << v.d.nWidth) - 1) << shift) & 0xFFFF;
        if (unset) {
            rtload(v);
            OBJECTL(OP_CLEARIFEQ, {v.d.nAddress}, {(int16_t)keep, code});
        } else {
            OBJECTL(OP_STOREFIELD, {v.d.nAddress}, {shift, (int16_t)keep, code});
        }
    } else if (code == 0) {
        OBJECT0(OP_NEWLIST);
        OBJECT2(OP_CONSTTOLIST, 0, v.d.nCount);
        OBJECTL(OP_STOREMULTI, {v.d.nAddress}, {v.d.nFirstBit, v.d.nCount});
    } else {
        int32_t place = v.d.nFirstBit + code - 1;
        int16_t mask = (int16_t)(0x8000u >> (place % 16));
        if (unset)
            OBJECTL(OP_ANDWORD, {v.d.nAddress + place / 16}, {(int16_t)~mask});
        else
            OBJECTL(OP_ORWORD, {v.d.nAddress + place / 16}, {mask});
    }
    return true;
}

// One item after '/' or '.': N before it unsets.
bool MakeItem(rtcomm* rt, const VARENTRY& v, bool punch, bool binary) {
    bool unset = false;
    if (rt->cUpper == 'N' &&
        (rt->cNext == 'B' || rt->cNext == 'b' || rt->cNext == '(' ||
         strchr("VXvx0123456789", rt->cNext) != nullptr) &&
        rt->cNext != 0) {
        unset = true;
        rtchar(1);
    }
    bool blank = rt->cUpper == 'B' && !IsNameChar(rt->cNext);
    if (punch) return MakePunch(rt, v, unset, blank, binary);
    if (v.d.nType == VAR_MULTI && rt->cChar == '(') return MakeComputed(rt, v, unset);
    return MakeCode(rt, v, unset, blank);
}

// MAKE: $v/codes items; N before a code unsets it.
void Make(rtcomm* rt) {
    for (;;) {
        if (rt->cChar != '$') {
            Pending(184);
            return;
        }
        if (rtvarr(0) != 0) return;
        VARENTRY v = rt->opnd;
        bool binary = lpads->bBinaryData != 0;
        bool punch = v.nClass == 1 &&
                     (v.d.nType == VAR_PUNCH || (v.d.nType == VAR_FIELD && v.nColWidth == 1 && !binary));
        if (v.nArray == 1 ||
            (!punch && (v.nClass != 0 || (v.d.nType != VAR_SINGLE && v.d.nType != VAR_MULTI)))) {
            Pending(3);
            return;
        }
        if (!Want(rt, '/', 187)) return;
        for (;;) {
            if (!MakeItem(rt, v, punch, binary)) return;
            if (rt->cChar != '.') return;
            rtchar(1);
            if (rt->cChar == '$') break;
        }
    }
}

// ARRAYTEMP: a type, a name, one to three dimensions and, for S and M, the code count.
void ArrayTemp(rtcomm* rt) {
    if (rt->nStageKind != STAGE_DATA) {
        Pending(47);
        return;
    }
    int type = rtdefv(0, 0, nullptr);
    if (rt->nError != 0) return;
    VARENTRY t = rt->targ;
    if (type <= 0 || type == VAR_TEXT || type == VAR_FIELD || type == VAR_PUNCH) {
        Pending(3);
        return;
    }
    if (!Want(rt, '(', 40)) return;
    int dims[3] = {1, 1, 1}, n = 0;
    for (;;) {
        int32_t d = rtnum16();
        if (rt->nError != 0) return;
        if (d < 1) {
            Pending(6);
            return;
        }
        dims[n++] = d;
        if (rt->cChar == ')') break;
        if (rt->cChar != ',' || n == 3) {
            Pending(n == 3 ? 40 : 186);
            return;
        }
        rtchar(1);
    }
    rtchar(1);
    int32_t codes = 1;
    if (type == VAR_SINGLE || type == VAR_MULTI) {
        if (!Want(rt, '(', 40)) return;
        codes = rtnum16();
        if (rt->nError != 0) return;
        if (codes < 1) {
            Pending(6);
            return;
        }
        if (!Want(rt, ')', 40)) return;
    }
    int32_t bytes = 0, bits = 0;
    switch (type) {
    case VAR_SINGLE:
        bytes = codes < 256 ? 1 : 2;
        bits = 8 * bytes;
        break;
    case VAR_MULTI:
        bytes = (codes + 15) / 8;
        bits = codes;
        break;
    case VAR_INTEGER:
        bytes = 4;
        bits = 32;
        break;
    default:
        bytes = 8;
        bits = 64;
        break;
    }
    int64_t size = (int64_t)bytes * dims[0] * dims[1] * dims[2];
    if (size > 0x7FFFFFFF - rt->nArrayBytes) {
        Pending(7);
        return;
    }
    t.nArray = 1;
    t.d.nType = (int16_t)type;
    t.d.nCount = (int16_t)codes;
    t.d.nWidth = (int16_t)bits;
    t.d.nAddress = rt->nArrayBytes + 1; // 1 + the byte offset in the temporary array area
    // Compiler-only fields of an array: element size, dimension count and sizes, bytes in all.
    t.nColWidth = bytes;
    t.nDim[0] = n + 65536 * dims[0];
    t.nDim[1] = (int32_t)size;
    t.nRepeat = dims[1] | (dims[2] << 16);
    if (t.d.nOrigin == 0 && lpads->nInternalNames == 0) t.d.nOrigin = 1;
    rt->nArrayBytes += (int32_t)size;
    rtvarf(&t, 0);
}

// Store of a DEFINE list's codes into the target.
void Store(const VARENTRY& t, int32_t codes) {
    if (t.nArray == 1) {
        OBJECT1(OP_ELEMENT, 2);
        return;
    }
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

// One operand of a multi-coded product loaded as a new list A. Returns its code count, or -1.
// A one-column field is a punch column unless the data is column-binary.
bool IsPunchOperand(const VARENTRY& v) {
    return v.nClass == 1 && (v.d.nType == VAR_PUNCH ||
                             (v.d.nType == VAR_FIELD && v.nColWidth == 1 && lpads->bBinaryData == 0));
}

// The code count of a list operand (S, M or a punch column), or -1 with error 3.
int32_t OperandCodes(const VARENTRY& v) {
    if (v.nArray != 0) return -Pending(3);
    if (IsPunchOperand(v)) return 12;
    if (v.nClass != 0 || (v.d.nType != VAR_SINGLE && v.d.nType != VAR_MULTI)) return -Pending(3);
    return v.d.nCount;
}

int32_t LoadProductOperand(const VARENTRY& v) {
    const int32_t n = OperandCodes(v);
    if (n < 0) return -1;
    if (IsPunchOperand(v))
        OBJECTL(OP_PUNCHESTOLIST, {v.nColumn}, {1, 12, 0});
    else if (v.d.nType == VAR_SINGLE)
        OBJECTL(OP_SINGLETOLIST, {v.d.nAddress}, {v.d.nFirstBit, 16 - v.d.nWidth, v.d.nCount});
    else
        OBJECTL(OP_FIELDTOLIST, {v.d.nAddress}, {v.d.nFirstBit, v.d.nCount});
    return n;
}

// True when the right side is [.NOT.]$A followed by .AND., .OR. or .EOR. (looked at, not read).
bool CombinationAhead(rtcomm* rt) {
    auto next = [&](const char* text) {
        for (const char* p = text; *p; ++p) {
            rtchar(3);
            if (rt->cPeekUpper != *p) return false;
        }
        return true;
    };
    rtchar(2);
    if (rt->cUpper == '.') {
        if (!next("NOT.$")) return false;
    } else if (rt->cUpper != '$') {
        return false;
    }
    rtchar(3);
    if (!IsNameChar(rt->cPeek)) return false;
    while (IsNameChar(rt->cPeek))
        rtchar(3);
    if (rt->cPeekUpper != '.') return false;
    const int at = rt->nPeek;
    for (const char* op : {"AND.", "OR.", "EOR."}) {
        rt->nPeek = at;
        if (next(op)) return true;
    }
    return false;
}

int LogicOperator() {
    if (rtkeyw(".AND.")) return OP_LISTAND;
    if (rtkeyw(".OR.")) return OP_LISTOR;
    if (rtkeyw(".EOR.")) return OP_LISTEOR;
    return 0;
}

// [.NOT.]$A .AND.|.OR.|.EOR. [.NOT.]$B ... into a multi-coded target or a punch column. An operand
// of one code meets one of n codes as all n codes when it is set. Returns the code count, or -1.
int32_t Combination(rtcomm* rt) {
    bool negated = rtkeyw(".NOT.") != 0;
    if (rtvarr(3) != 0) return -1;
    int32_t n = LoadProductOperand(rt->opnd);
    if (n < 0) return -1;
    if (negated) OBJECT1(OP_LISTNOT, n);
    for (int op = LogicOperator(); op != 0; op = LogicOperator()) {
        negated = rtkeyw(".NOT.") != 0;
        if (rtvarr(3) != 0) return -1;
        const VARENTRY v = rt->opnd;
        int32_t m = OperandCodes(v);
        if (m < 0) return -1;
        if (m != n && m != 1 && n != 1) return -Pending(6);
        if (n == 1 && m > 1) OBJECT1(OP_ALLCODES, m);
        OBJECT0(OP_LISTATOB);
        OBJECT0(OP_NEWLIST);
        LoadProductOperand(v);
        if (negated) OBJECT1(OP_LISTNOT, m);
        if (m == 1 && n > 1) OBJECT1(OP_ALLCODES, n);
        n = std::max(n, m);
        OBJECT1(op, n);
    }
    return n;
}

// $A .BY. $B [.BY. ...] into a multi-coded target, with $A read: code (a - 1) * n + b for the
// codes a of the product so far and b of the next operand of n codes. Returns the product, or -1.
int32_t ListProduct(rtcomm* rt) {
    int32_t product = LoadProductOperand(rt->opnd);
    if (product < 0) return -1;
    do {
        if (rtvarr(3) != 0) return -1;
        const VARENTRY v = rt->opnd;
        int32_t n = v.nArray != 0 ? 0 : IsPunchOperand(v) ? 12 : v.d.nCount;
        if (n > 0 && (int64_t)product * n > 30000) return -Pending(7);
        OBJECT0(OP_LISTATOB);
        OBJECT0(OP_NEWLIST);
        n = LoadProductOperand(v);
        if (n < 0) return -1;
        OBJECT1(OP_LISTPRODUCT, n);
        product *= n;
    } while (rtkeyw(".BY."));
    return product;
}

// The code texts of a DEFINE list: one scratch unit per label kind named (X when none).
struct CodeTexts {
    int count = 0;            // kinds
    int kinds[3] = {0, 0, 0}; // 0 X, 1 FL, 2 V, 3 H
    int items[3] = {0, 0, 0};
    bool seen = false;
};

void ItemsLine(rtcomm* rt, int items, int codes) {
    char line[120];
    snprintf(line, sizeof line, "%d items, $%s has %d", items, rt->targ.d.cName, codes);
    rtlistline(line);
}

// ':' or ';' and one quoted text per kind, each written to its kind's scratch unit.
int ReadCodeTexts(rtcomm* rt, CodeTexts* t, int32_t codes) {
    int given = 0;
    while (rt->cChar == ':' || rt->cChar == ';') {
        rtchar(1);
        if (rt->cChar != '\'' && rt->cChar != '"') return Pending(38);
        if (given >= t->count) return Pending(128);
        int unit = 14 + given;
        if (!t->seen || rt->nScratchPos[given] == 0) {
            if (FLOPEN(lpads, unit, " ", 1, FL_TEMPORARY) != 0) return Pending(128);
            rt->nScratchPos[given] = 1;
        }
        int savedUnit = rt->nIlfUnit;
        int32_t savedPos = rt->nIlfPos;
        rt->nIlfUnit = unit;
        rt->nIlfPos = rt->nScratchPos[given];
        int fault = rttxit(3, nullptr);
        rt->nScratchPos[given] = rt->nIlfPos;
        rt->nIlfUnit = savedUnit;
        rt->nIlfPos = savedPos;
        if (fault != 0) return fault;
        t->items[given] += rt->nTextItems;

        if (t->items[given] != codes) {
            ItemsLine(rt, t->items[given], codes);
            return Pending(242);
        }
        ++given;
    }
    t->seen = true;
    if (given < t->count) return Pending(38);
    return 0;
}

// Copies each kind's code texts to the label file as one set and gives the target its texts.
int FinishCodeTexts(rtcomm* rt, CodeTexts* t, int32_t codes, VARENTRY* target) {
    if (!t->seen) return 0;
    int fault = 0;
    for (int k = 0; k < t->count; ++k) {
        int unit = 14 + k;
        if (fault == 0 && t->items[k] != codes) {
            ItemsLine(rt, t->items[k], codes);
            fault = Pending(242);
        }
        if (fault == 0) {
            int32_t position = rt->nIlfPos, next = 0;
            for (int32_t at = 1; at < rt->nScratchPos[k];) {
                int16_t w = 0;
                flgetw(lpads, unit, at, &w, &at);
                flputw(lpads, UNIT_ILF, rt->nIlfPos, w, &next);
                rt->nIlfPos = next;
            }
            KATEXT(2, nullptr, 0, nullptr);
            switch (t->kinds[k]) {
            case 0:
                target->d.nText[VTEXT_V] = target->d.nText[VTEXT_H] = target->d.nText[VTEXT_FL] = position;
                break;
            case 1:
                target->d.nText[VTEXT_FL] = position;
                break;
            case 2:
                target->d.nText[VTEXT_V] = position;
                break;
            default:
                target->d.nText[VTEXT_H] = position;
                break;
            }
        }
        flclose(lpads, unit);
        rt->nScratchPos[k] = 0;
    }
    return fault;
}

// A range of values a-b of the operand in register A (b below a counts down): its codes from the
// counter. Bounds of 32 bits go in one instruction; wider bounds are tested value by value, so that
// no bound is cut. Returns the number of codes, or -1 with the fault pending.
int32_t ValueRange(rtcomm* rt) {
    const VARENTRY& v = rt->opnd;
    const int64_t low = rt->nValueLow, high = rt->nValueHigh;
    const uint64_t span = (uint64_t)(high >= low ? high - low : low - high) + 1;
    if (span > 32767) { // more codes than a variable holds
        Pending(7);
        return -1;
    }
    const bool narrow = low >= INT32_MIN && low <= INT32_MAX && high >= INT32_MIN && high <= INT32_MAX;
    if (v.d.nType == VAR_FIELD && v.nRepeat > 0) {
        // values read into a list of codes, which holds no value past 32 bits
        if (!narrow) {
            Pending(11);
            return -1;
        }
        OBJECTL(OP_RECODEB, {(int32_t)low, (int32_t)high}, {});
        return (int32_t)span;
    }
    // A field of more than 15 columns is read as a real number, not into register A.
    if (v.d.nType == VAR_FIELD && v.nClass != 2 && v.nColWidth > 15) {
        Pending(10);
        return -1;
    }
    if (narrow) {
        OBJECTL(OP_RANGECODE32, {(int32_t)low, (int32_t)high}, {});
        return (int32_t)span;
    }
    const int64_t step = high >= low ? 1 : -1;
    for (uint64_t i = 0; i < span; ++i) {
        OBJCONST(low + step * (int64_t)i, 0);
        OBJECT0(OP_CODEIFTRUE);
    }
    return (int32_t)span;
}

// The items of a DEFINE list; returns the number of codes, or -1. *ended: the list ended at the
// next statement, whose comma-separated start has been reached.
int32_t List(rtcomm* rt, CodeTexts* texts, bool* ended) {
    int32_t codes = 0;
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
            const int32_t span = ValueRange(rt);
            if (span < 0) return -1;
            codes += span;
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
                if (v.nArray == 1) {
                    int32_t ops[3] = {3, rt->nPosFirst, rt->nPosCount};
                    OBJECT(OP_TESTELEMENT, 3, ops);
                } else {
                    OBJECTL(OP_FIELDTOLIST, {v.d.nAddress + place / 16}, {place % 16, rt->nPosCount});
                }
            }
            codes += abs(rt->nPosCount);
            break;
        }
        default:
            break;
        }
        if ((rt->cChar == ':' || rt->cChar == ';') && ReadCodeTexts(rt, texts, codes) != 0) return -1;
        if (rt->cChar != ',') return codes;
        rtchar(1);
        if (rt->cChar == 0x1A) {
            *ended = true;
            return codes;
        }
    }
}

// The statement's head: the target, the kinds of its code texts, and its '='. False when the
// statement ends there.
bool DefineHead(rtcomm* rt, bool orDefine, VARENTRY* t, bool* exists, CodeTexts* texts) {
    int kinds[3];
    int type = rtdefv(1, 1, kinds);
    for (int k = 0; k < 3; ++k)
        if (kinds[k] >= 0) texts->kinds[texts->count++] = kinds[k];
    if (texts->count == 0) texts->count = 1; // X texts
    if (rt->nError != 0 || type < 0) return false;
    if (rt->nStageKind == STAGE_TABLES && FMT(FMT_WVT)) rterror(248);
    *t = rt->targ;
    *exists = rt->bTargExists != 0;
    if (orDefine) {
        if (*exists && t->d.nType != VAR_MULTI && t->d.nType != VAR_PUNCH) {
            Pending(4);
            return false;
        }
        if (!*exists) rterror(62);
    }
    if (rt->cChar == ',' && !*exists) {
        if (t->nNumber <= 0) Pending(t->d.nType == VAR_TEXT ? 81 : 6);
        return false;
    }
    rt->nSubStart = rt->nSubEnd = 0;
    if (t->d.nType == VAR_TEXT && rt->cChar == '(') {
        rt->opnd = *t;
        if (rtsubs() != 0) return false;
    }
    return Want(rt, '=', 182);
}

// A target that takes no list of codes: a number, text or column field, or a punch column set
// from a one-character literal. True when the statement has been compiled here.
bool DefineOther(rtcomm* rt, const VARENTRY& t) {
    switch (t.d.nType) {
    case VAR_REAL:
    case VAR_INTEGER:
    case VAR_INT64:
        rt->nCode = t.d.nType == VAR_REAL ? 27 : 26;
        rt->targ = t;
        rtassign();
        return true;
    case VAR_TEXT:
        DefineText(rt, t, t.nNumber > 0 ? (rt->nSubStart > 0 ? rt->nSubStart : 1) : 1,
                   t.nNumber > 0 ? (rt->nSubEnd > 0 ? rt->nSubEnd : t.d.nCount) : 0);
        return true;
    case VAR_FIELD:
        if (!DefineField(rt, t)) {
            rt->nCode = 26;
            rt->targ = t;
            rtassign();
        }
        return true;
    default:
        break;
    }
    if (t.nClass != 1 || t.d.nType != VAR_PUNCH || rt->cChar != '\'') return false;
    int n = rttlit();
    if (n < 0) return true;
    if (n != 1) {
        Pending(20);
        return true;
    }
    OBJECTL(OP_TEXTTOCOLS, {t.nColumn, 1}, {});
    return true;
}

// The list of codes: an expression, a combination, a product (.BY.) or a list of conditions; *codes
// -1 when faulted. False when the statement is left at once (a faulty variable).
bool DefineCodes(rtcomm* rt, const VARENTRY& t, CodeTexts* texts, bool* ended, int32_t* codes) {
    if (t.d.nType == VAR_SINGLE && FMT(FMT_EMS))
        OBJECT1(OP_NEWLISTFOR, t.nNumber > 0 ? t.nNumber : rt->nVars + 1);
    else
        OBJECT0(OP_NEWLIST);
    rt->bDefList = t.d.nType == VAR_MULTI;
    rt->bDefListEnd = 0;
    rt->bElseSeen = 0;
    rtcondreset();
    *codes = -1;
    if (rt->cChar == '%') {
        rt->nItems = 0;
        rtexpr(0);
        if (rt->nError == 0) {
            OBJECT0(OP_RESULT);
            *codes = rt->nItems;
        }
        return true;
    }
    if (t.d.nType != VAR_SINGLE && CombinationAhead(rt)) {
        *codes = Combination(rt);
        return true;
    }
    bool held = false;
    if (rt->cChar == '$') {
        if (rtvarr(3) != 0) return false;
        held = true;
        if (rtkeyw(".BY.")) {
            *codes = t.d.nType == VAR_SINGLE ? Product(rt) : ListProduct(rt);
            held = false;
        }
    }
    if (*codes < 0 && rt->nError == 0) {
        if (!held) memset(&rt->opnd, 0, sizeof rt->opnd);
        *codes = List(rt, texts, ended);
    }
    return true;
}

// The scratch files of the code texts closed and forgotten.
void DropCodeTexts(rtcomm* rt) {
    for (int k = 0; k < 3; ++k)
        if (rt->nScratchPos[k] != 0) {
            flclose(lpads, 14 + k);
            rt->nScratchPos[k] = 0;
        }
}

// An existing target: its count checked, its entry rewritten for new texts; ORDEFINE ors the list
// into it.
bool UpdateTarget(rtcomm* rt, bool orDefine, VARENTRY& t, const CodeTexts& texts, int32_t codes) {
    if (t.d.nType != VAR_PUNCH && t.d.nCount != codes && !orDefine) {
        Pending(4);
        return false;
    }
    if (texts.seen) {
        if (t.d.nText[VTEXT_FL] == 0) t.d.nText[VTEXT_FL] = t.d.nText[VTEXT_V];
        rtvarf(&t, 0);
        rt->targ = t;
    }
    if (orDefine) {
        OBJECT0(OP_LISTATOB);
        OBJECT0(OP_NEWLIST);
        if (t.d.nType == VAR_MULTI) OBJECTL(OP_FIELDTOLIST, {t.d.nAddress}, {t.d.nFirstBit, t.d.nCount});
        if (t.d.nType == VAR_PUNCH) OBJECTL(OP_PUNCHESTOLIST, {t.nColumn}, {1, 12, 0});
        OBJECT1(OP_LISTOR, codes);
    }
    return true;
}

// A new target: its entry made with the count of codes.
bool NewTarget(rtcomm* rt, VARENTRY& t, int32_t codes) {
    if (codes > 32767) { // a count the entry cannot hold
        Pending(7);
        return false;
    }
    t.d.nCount = (int16_t)codes;
    if (rtidfs(&t) != 0) return false;
    if (t.d.nText[VTEXT_FL] == 0) t.d.nText[VTEXT_FL] = t.d.nText[VTEXT_V];
    rtvarf(&t, 0);
    rt->targ = t;
    return true;
}

// DEFINE and ORDEFINE. *ended: the comma has been read already.
void Define(rtcomm* rt, bool orDefine, bool* ended) {
    VARENTRY t{};
    bool exists = false;
    CodeTexts texts;
    if (!DefineHead(rt, orDefine, &t, &exists, &texts)) return;
    if (DefineOther(rt, t)) return;
    int32_t codes = -1;
    if (!DefineCodes(rt, t, &texts, ended, &codes)) return;
    rt->bDefList = 0;
    if (rt->nError != 0 || codes < 0 || FinishCodeTexts(rt, &texts, codes, &t) != 0) {
        DropCodeTexts(rt);
        return;
    }
    // The target's entry as it stands now (its texts may have changed).
    if (exists ? UpdateTarget(rt, orDefine, t, texts, codes) : NewTarget(rt, t, codes)) Store(t, codes);
}

} // namespace

void rtlogic() {
    rtcomm* rt = RT();
    for (;;) {
        int16_t code = rt->nCode;
        bool ended = false;
        switch (code) {
        case ST_DEFINE:
            Define(rt, false, &ended);
            if (!ended) EndComma(rt);
            break;
        case ST_ORDEFINE:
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
        case ST_CHECK:
            Check(rt);
            break;
        default:
            if (code < ST_DEFINE || code > ST_ARRAYTEMP) {
                Pending(43);
            } else if (code == ST_MAKE) {
                Make(rt);
                EndComma(rt);
            } else if (code == ST_ARRAYTEMP) {
                ArrayTemp(rt);
                EndComma(rt);
            } else {
                Pending(43);
            }
        }
        rtstmt();
        if (RtStopped() || rt->nCode < ST_DEFINE || rt->nCode > 199) return;
    }
}
