// Expression compiler: stack-machine code for CL arithmetic, function names and numeric literals.
#include "cl/compile/backend/expressions.h"

#include <cstdlib>
#include <cstring>

#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/backend/locations.h"
#include "cl/compile/backend/variables.h"
#include "cl/compile/listing.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/tablerefs.h"
#include "cl/run/cl_opcodes.h"
#include "common/numbers.h"

namespace {

struct Function {
    const char* name;
    int code;
};

// In match order: EXP10 and LOG10 before EXP and LOG.
const Function kFunctions[] = {
    {"EXP10", 2},  {"EXP", 1},     {"LOG10", 4},  {"LOG", 3},    {"SQRT", 5},   {"RAND", 6},    {"SIN", 7},
    {"COS", 8},    {"ATAN", 9},    {"FRP", 10},   {"TRUN", 11},  {"ROUND", 12}, {"VALUE", 13},  {"JUL", 14},
    {"CAL", 15},   {"MAX", 16},    {"MIN", 17},   {"SIGD", 18},  {"SIGE", 19},  {"SIGI", 20},   {"RNK", 51},
    {"STA", 52},   {"TSTA", 53},   {"TEX", 54},   {"TNEG", 56},  {"TVAL", 55},  {"RIM", 57},    {"WMAX", 86},
    {"WMIN", 87},  {"TSUM", 101},  {"TAVG", 102}, {"TMAX", 103}, {"TMIN", 104}, {"TMODE", 105}, {"TMED", 106},
    {"CLEN", 151}, {"INDEX", 152}, {"STR", 201},
};

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

struct Level {
    int code;  // 0 plain parenthesis or one-argument function, 16/17/86/87 pair levels, else a function
    int count; // arguments still expected
    bool function;
};

bool PairCode(int code) {
    return code == 16 || code == 17 || code == 86 || code == 87;
}

// $v(#t): the cell of table t for the code of v (the table's totals passed over).
int TableCell(rtcomm* rt, const VARENTRY& v) {
    if (v.d.nType != VAR_SINGLE) return Pending(3);
    rtchar(1); // past '('
    if (rttabr() < 0) return rt->nError;
    const TABLEDIRENTRY& t = rt->tab;
    if (t.nKind != 1) return Pending(52);
    if ((int64_t)(t.nCols - 1) * (t.nRows - 1) != v.d.nCount) return Pending(53);
    if (v.nArray == 2)
        OBJECTL(OP_LOADCODECOL, {v.nColumn}, {});
    else
        rtload(v);
    OBJECTL(OP_CELLOF, {t.nStart}, {t.nCols, t.nRows, t.nCellKind});
    if (rt->cChar != ')') return Pending(40);
    rtchar(1);
    return 0;
}

// A value list $v(x1, ...) after a single- or multi-coded variable.
int ValueList(rtcomm* rt, const VARENTRY& v) {
    if (rt->cNext == '#') return TableCell(rt, v);
    if (v.d.nType == VAR_SINGLE) {
        if (v.nArray == 2)
            OBJECTL(OP_LOADCODECOL, {v.nColumn}, {});
        else
            rtload(v);
    } else {
        OBJECT0(OP_NEWLIST);
        OBJECTL(OP_FIELDTOLIST, {v.d.nAddress}, {v.d.nFirstBit, v.d.nCount});
        OBJECT0(OP_ENDLIST);
    }
    OBJECT1(v.d.nType == VAR_SINGLE ? OP_VALUEOF : OP_VALUEOFMULTI, 4 * v.d.nCount + 1);
    rtchar(1); // past '('
    for (int i = 0; i < v.d.nCount; ++i) {
        if (i > 0) {
            if (rt->cChar != ',') return Pending(31);
            rtchar(1);
        }
        bool negative = rt->cChar == '-';
        if (negative) rtchar(1);
        double d = rtnumb();
        if (rt->nError != 0) return rt->nError;
        if (negative) d = -d;
        int16_t w[4];
        memcpy(w, &d, 8);
        OBJWORDS(w, 4);
    }
    if (rt->cChar == ',') return Pending(31);
    if (rt->cChar != ')') return Pending(40);
    rtchar(1);
    return 0;
}

// Compiles the variable in the operand descriptor as an operand.
int Variable(rtcomm* rt) {
    VARENTRY v = rt->opnd;
    if (rt->targ.d.cName[0] != 0 && !rt->bTargExists && v.nClass != 2 &&
        _stricmp(v.d.cName, rt->targ.d.cName) == 0)
        return Pending(2);
    if (v.nArray == 1) return Pending(3); // an element is read by rtexpr itself
    switch (v.d.nType) {
    case VAR_SINGLE:
        if (rt->cChar == '(') return ValueList(rt, v);
        if (v.nArray == 2)
            OBJECTL(OP_LOADCODECOL, {v.nColumn}, {});
        else
            rtload(v);
        OBJECT0(OP_ATOR);
        return 0;
    case VAR_REAL:
        rt->bIntArith = 0;
        if (v.nClass == 2)
            OBJECT2(OP_CURRENT, rt->targ.nNumber, 3);
        else
            OBJECTL(OP_LOADREAL, {v.d.nAddress}, {});
        return 0;
    case VAR_INTEGER:
    case VAR_INT64:
        if (v.nClass == 2) {
            OBJECT2(OP_CURRENT, rt->targ.nNumber, 8);
            OBJECT0(OP_ATOR);
        } else {
            OBJECTL(OP_INTTOR, {v.d.nAddress}, {v.d.nType});
        }
        return 0;
    case VAR_FIELD:
        if (v.nClass == 2) return Pending(3);
        if (v.nColWidth > 99) return Pending(10);
        if (v.nColWidth > 15) rt->bIntArith = 0;
        OBJECTL(OP_COLSTOREAL, {v.nColumn, v.nColWidth}, {});
        return 0;
    case VAR_MULTI:
        if (rt->cChar == '(') return ValueList(rt, v);
        return Pending(3);
    default:
        return Pending(3);
    }
}

} // namespace

double rtnumb() {
    rtcomm* rt = RT();
    if (rt->cUpper == 'U' && !IsNameChar(rt->cNext)) {
        rtchar(1);
        return MISSING_DOUBLE;
    }
    char text[104];
    int n = 0;
    if (rt->cChar == '+' || rt->cChar == '-') {
        text[n++] = rt->cChar;
        rtchar(1);
    }
    if (!Digit(rt->cChar) && !(rt->cChar == '.' && Digit(rt->cNext))) {
        Pending(18);
        return 0;
    }
    bool point = false;
    while (!RtStopped()) {
        if (Digit(rt->cChar)) {
        } else if (rt->cChar == '.' && !point && Digit(rt->cNext)) {
            point = true;
        } else {
            break;
        }
        if (n >= 100) {
            Pending(36);
            return 0;
        }
        text[n++] = rt->cChar;
        rtchar(1);
    }
    text[n] = 0;
    return strtod(text, nullptr);
}

int rtfunc() {
    rtcomm* rt = RT();
    rtchar(1); // past '%'
    rt->nFunc = 0;
    for (const Function& f : kFunctions) {
        if (rt->cUpper != f.name[0] || !rtkeyw(f.name)) continue;
        if (IsNameChar(rt->cChar)) {
            // A longer name that begins with this one (TMAXX) is not it.
            return Pending(193);
        }
        rt->nFunc = f.code;
        if (rt->cChar != '(') return Pending(40);
        rtchar(1);
        return 0;
    }
    return Pending(193);
}

void rtloaddouble(double value) {
    int32_t w[4];
    uint64_t bits;
    memcpy(&bits, &value, 8);
    for (int i = 0; i < 4; ++i)
        w[i] = (int16_t)(bits >> (16 * i));
    OBJECT(OP_LOADRK, 4, w);
}

int rtexpr(int n) {
    rtcomm* rt = RT();
    Level level[101];
    int depth = 0;
    int count = 1;
    bool held = rt->opnd.d.nType != 0;
    for (;;) {
        // Expecting an operand.
        if (held) {
            held = false;
            if (Variable(rt) != 0) return rt->nError;
        } else if (rt->cChar == '(') {
            if (depth >= 100) return Pending(40);
            level[++depth] = {0, 0, false};
            OBJECT0(OP_OPEN);
            rt->bIntArith = 0;
            rtchar(1);
            continue;
        } else if (rt->cChar == '-') {
            OBJECT0(OP_NEG);
            rtchar(1);
            continue;
        } else if (rt->cChar == '%') {
            rt->bIntArith = 0;
            if (rtfunc() != 0) return rt->nError;
            int code = rt->nFunc;
            if (depth + 2 > 100) return Pending(40);
            if (code >= 1 && code <= 20) {
                if (code == 16 || code == 17) {
                    level[++depth] = {0, 0, true};
                    level[++depth] = {code, 0, true};
                    OBJECT0(OP_OPEN);
                } else {
                    int args = code == 18 || code == 19 ? 4 : code == 20 ? 3 : 0;
                    level[++depth] = {args ? code : 0, args, true};
                }
                OBJECT1(OP_FUNCTION, code == 16 || code == 17 ? 13 : code);
                OBJECT0(OP_OPEN);
                continue;
            }
            if (code == 86 || code == 87) {
                if (rt->targ.d.nType != VAR_MULTI && rt->targ.d.nType != VAR_PUNCH) return Pending(196);
                level[++depth] = {0, 0, true};
                level[++depth] = {code, 0, true};
                OBJECT0(OP_OPEN);
                OBJECT1(OP_FUNCTION, 88);
                OBJECT0(OP_OPEN);
                continue;
            }
            if (code == 151 || code == 152) {
                // Text arguments: a column field or a text variable.
                for (int arg = 0; arg < (code == 152 ? 2 : 1); ++arg) {
                    if (arg == 1) {
                        if (rt->cChar != ',') return Pending(196);
                        rtchar(1);
                        OBJECT0(OP_TEXTTOT2);
                    }
                    if (rt->cChar != '$') return Pending(196);
                    if (rtvarr(2) != 0) return rt->nError;
                    VARENTRY v = rt->opnd;
                    if (v.d.nType == VAR_FIELD || v.d.nType == VAR_PUNCH) {
                        if (v.nClass == 2) return Pending(3);
                        OBJECTL(OP_COLSTOTEXT, {v.nColumn, v.nColWidth}, {});
                    } else if (v.d.nType == VAR_TEXT) {
                        int32_t a = 1, b = v.d.nCount;
                        if (rt->cChar == '(') {
                            if (rtsubs() != 0) return rt->nError;
                            a = rt->nSubStart;
                            b = rt->nSubEnd;
                        }
                        // The last operand is the variable's own length: the field read.
                        OBJECTL(OP_VARTOTEXT, {v.d.nAddress}, {a, b, v.d.nCount});
                    } else {
                        return Pending(196);
                    }
                }
                OBJECT1(OP_TEXTFUNC, code);
                OBJECT0(OP_ATOR);
                if (rt->cChar != ')') return Pending(40);
                rtchar(1);
                memset(&rt->opnd, 0, sizeof rt->opnd);
            } else if (code >= 101 && code <= 106) {
                if (rttabfunc(code) != 0) return rt->nError;
            } else {
                return Pending(195);
            }
        } else if (Digit(rt->cChar) || rt->cUpper == 'U' || (rt->cChar == '.' && Digit(rt->cNext))) {
            double d = rtnumb();
            if (rt->nError != 0) return rt->nError;
            if (d > -32000 && d < 32000 && d == (double)(int32_t)d)
                OBJECT1(OP_LOADRK16, (int32_t)d);
            else
                rtloaddouble(d);
        } else if (rt->cChar == '$') {
            if (rtvarr(2) != 0) return rt->nError;
            if (rt->opnd.nArray == 1) {
                // An element: 140 pushes the array and its reduction; the subscripts follow.
                if (rt->cChar != '(') return Pending(40);
                if (depth >= 100) return Pending(40);
                int dims = rt->opnd.nDim[0] & 0xFFFF;
                level[++depth] = {301, dims, false};
                rtarrayop(rt->opnd, 3);
                OBJECT0(OP_OPEN);
                rt->bIntArith = 0;
                rtchar(1);
                memset(&rt->opnd, 0, sizeof rt->opnd);
                continue;
            }
            if (Variable(rt) != 0) return rt->nError;
        } else if (rt->cChar == '#') {
            if (rtcell() != 0) return rt->nError;
        } else if (rt->cUpper == 'C' && rt->cNext == 'T' && rtkeyw("CT(")) {
            if (rtcntl() < 0) return rt->nError;
            OBJECT0(OP_ATOR);
        } else {
            return Pending(18);
        }
        memset(&rt->opnd, 0, sizeof rt->opnd);

        // After an operand.
        OBJECT0(OP_OPERAND);
        if (rt->bIntArith) OBJECT0(OP_TRUNCATE);
        while (rt->cChar == ')') {
            if (depth == 0) {
                if (n == 0) return Pending(40);
                if (count == n) return 0;
                return Pending(161);
            }
            Level& top = level[depth];
            if (PairCode(top.code)) {
                OBJECT0(OP_CLOSE);
                --depth;
                ++rt->nItems;
            } else if (top.code != 0 && top.count != 1) {
                return Pending(161);
            }
            if (level[depth].function) ++rt->nItems;
            OBJECT0(OP_CLOSE);
            --depth;
            rtchar(1);
        }
        char c = rt->cChar;
        if (c == '+' || c == '-' || c == '*' || c == '/') {
            if (c == '/' && rt->bIntArith) rterror(100);
            OBJECT0(c == '+' ? OP_ADD : c == '-' ? OP_SUB : c == '*' ? OP_MUL : OP_DIV);
            rtchar(1);
            continue;
        }
        if (c == ',') {
            if (depth == 0) {
                if (n == 0) return 0;
                if (++count > n) return 0;
                rtchar(1);
                OBJECT0(OP_OPEN);
                continue;
            }
            Level& top = level[depth];
            if (top.code == 0) return Pending(40);
            if (top.code != 301) ++rt->nItems;
            if (PairCode(top.code)) {
                OBJECT0(OP_CLOSE);
                OBJECT1(OP_FUNCTION, top.code);
                OBJECT0(OP_OPEN);
            } else {
                --top.count;
                OBJECT0(OP_OPEN);
            }
            rtchar(1);
            continue;
        }
        if (depth > 0) return Pending(40);
        return 0;
    }
}
