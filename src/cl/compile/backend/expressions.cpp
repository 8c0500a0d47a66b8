// Expression compiler: stack-machine code for CL arithmetic, function names and numeric literals,
// and the code count CT( of a list of variables.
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
#include "cl/compile/texts.h"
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

namespace {

// The brackets, functions and array subscripts open in an expression.
struct Levels {
    Level level[101];
    int depth = 0;
    int n;         // arguments wanted at the outer level; 0: one, ended by what follows it
    int count = 1; // arguments begun at the outer level
};

// What the expression reads next: an operand, what follows an operand, or nothing (it ends).
struct Step {
    enum { kOperand, kAfter, kEnd } next;
    int result; // with kEnd: what rtexpr returns
};

Step WantOperand() {
    return {Step::kOperand, 0};
}

Step OperandRead() {
    return {Step::kAfter, 0};
}

Step End(int result) {
    return {Step::kEnd, result};
}

Step OpenBracket(rtcomm* rt, Levels& l) {
    if (l.depth >= 100) return End(Pending(40));
    l.level[++l.depth] = {0, 0, false};
    OBJECT0(OP_OPEN);
    rt->bIntArith = 0;
    rtchar(1);
    return WantOperand();
}

// The two levels of %MAX, %MIN, %WMAX and %WMIN: an outer bracket and the pair.
void OpenPair(Levels& l, int code) {
    l.level[++l.depth] = {0, 0, true};
    l.level[++l.depth] = {code, 0, true};
    OBJECT0(OP_OPEN);
}

// Functions 1 to 20: one argument, MAX and MIN pairs, SIGD/SIGE four and SIGI three.
Step NumberFunction(Levels& l, int code) {
    bool pair = code == 16 || code == 17;
    if (pair) {
        OpenPair(l, code);
    } else {
        int args = code == 18 || code == 19 ? 4 : code == 20 ? 3 : 0;
        l.level[++l.depth] = {args ? code : 0, args, true};
    }
    OBJECT1(OP_FUNCTION, pair ? 13 : code);
    OBJECT0(OP_OPEN);
    return WantOperand();
}

// %WMAX and %WMIN: for a multi-coded or punched target only.
Step WeightedPair(rtcomm* rt, Levels& l, int code) {
    if (rt->targ.d.nType != VAR_MULTI && rt->targ.d.nType != VAR_PUNCH) return End(Pending(196));
    OpenPair(l, code);
    OBJECT1(OP_FUNCTION, 88);
    OBJECT0(OP_OPEN);
    return WantOperand();
}

// A text argument: a column field, a text variable with its substring, or a quoted text.
Step TextArgument(rtcomm* rt) {
    if (rt->cChar == '\'') return rttlit() < 0 ? End(rt->nError) : OperandRead();
    if (rt->cChar != '$') return End(Pending(196));
    if (rtvarr(2) != 0) return End(rt->nError);
    VARENTRY v = rt->opnd;
    if (v.d.nType == VAR_FIELD || v.d.nType == VAR_PUNCH) {
        if (v.nClass == 2) return End(Pending(3));
        OBJECTL(OP_COLSTOTEXT, {v.nColumn, v.nColWidth}, {});
        return OperandRead();
    }
    if (v.d.nType != VAR_TEXT) return End(Pending(196));
    int32_t a = 1, b = v.d.nCount;
    if (rt->cChar == '(') {
        if (rtsubs() != 0) return End(rt->nError);
        a = rt->nSubStart;
        b = rt->nSubEnd;
    }
    // The last operand is the variable's own length: the field read.
    OBJECTL(OP_VARTOTEXT, {v.d.nAddress}, {a, b, v.d.nCount});
    return OperandRead();
}

// %CLEN (one text) and %INDEX (two), read whole.
Step TextFunction(rtcomm* rt, int code) {
    for (int arg = 0; arg < (code == 152 ? 2 : 1); ++arg) {
        if (arg == 1) {
            if (rt->cChar != ',') return End(Pending(196));
            rtchar(1);
            OBJECT0(OP_TEXTTOT2);
        }
        Step s = TextArgument(rt);
        if (s.next == Step::kEnd) return s;
    }
    OBJECT1(OP_TEXTFUNC, code);
    OBJECT0(OP_ATOR);
    if (rt->cChar != ')') return End(Pending(40));
    rtchar(1);
    memset(&rt->opnd, 0, sizeof rt->opnd);
    return OperandRead();
}

// A function from its '%'.
Step FunctionOperand(rtcomm* rt, Levels& l) {
    rt->bIntArith = 0;
    if (rtfunc() != 0) return End(rt->nError);
    int code = rt->nFunc;
    if (l.depth + 2 > 100) return End(Pending(40));
    if (code >= 1 && code <= 20) return NumberFunction(l, code);
    if (code == 86 || code == 87) return WeightedPair(rt, l, code);
    if (code == 151 || code == 152) return TextFunction(rt, code);
    if (code >= 101 && code <= 106) return rttabfunc(code) != 0 ? End(rt->nError) : OperandRead();
    return End(Pending(195));
}

Step NumberOperand(rtcomm* rt) {
    double d = rtnumb();
    if (rt->nError != 0) return End(rt->nError);
    if (d > -32000 && d < 32000 && d == (double)(int32_t)d)
        OBJECT1(OP_LOADRK16, (int32_t)d);
    else
        rtloaddouble(d);
    return OperandRead();
}

// An array element: 140 pushes the array and its reduction; the subscripts follow as a level.
Step ArrayElement(rtcomm* rt, Levels& l) {
    if (rt->cChar != '(') return End(Pending(40));
    if (l.depth >= 100) return End(Pending(40));
    int dims = rt->opnd.nDim[0] & 0xFFFF;
    l.level[++l.depth] = {301, dims, false};
    rtarrayop(rt->opnd, 3);
    OBJECT0(OP_OPEN);
    rt->bIntArith = 0;
    rtchar(1);
    memset(&rt->opnd, 0, sizeof rt->opnd);
    return WantOperand();
}

Step VariableOperand(rtcomm* rt, Levels& l) {
    if (rtvarr(2) != 0) return End(rt->nError);
    if (rt->opnd.nArray == 1) return ArrayElement(rt, l);
    return Variable(rt) != 0 ? End(rt->nError) : OperandRead();
}

Step ReadOperand(rtcomm* rt, Levels& l) {
    char c = rt->cChar;
    if (c == '(') return OpenBracket(rt, l);
    if (c == '-') {
        OBJECT0(OP_NEG);
        rtchar(1);
        return WantOperand();
    }
    if (c == '%') return FunctionOperand(rt, l);
    if (Digit(c) || rt->cUpper == 'U' || (c == '.' && Digit(rt->cNext))) return NumberOperand(rt);
    if (c == '$') return VariableOperand(rt, l);
    if (c == '#') return rtcell() != 0 ? End(rt->nError) : OperandRead();
    if (rt->cUpper == 'C' && rt->cNext == 'T' && rtkeyw("CT(")) {
        if (rtcntl() < 0) return End(rt->nError);
        OBJECT0(OP_ATOR);
        return OperandRead();
    }
    return End(Pending(18));
}

// A ')': closes the innermost level (a pair closes its two), or ends the expression at the outer level.
Step CloseLevel(rtcomm* rt, Levels& l) {
    if (l.depth == 0) {
        if (l.n == 0) return End(Pending(40));
        return End(l.count == l.n ? 0 : Pending(161));
    }
    Level& top = l.level[l.depth];
    if (PairCode(top.code)) {
        OBJECT0(OP_CLOSE);
        --l.depth;
        ++rt->nItems;
    } else if (top.code != 0 && top.count != 1) {
        return End(Pending(161));
    }
    if (l.level[l.depth].function) ++rt->nItems;
    OBJECT0(OP_CLOSE);
    --l.depth;
    rtchar(1);
    return OperandRead();
}

// A ',': the next argument of the innermost level, or of the outer level (or the end).
Step Comma(rtcomm* rt, Levels& l) {
    if (l.depth == 0) {
        if (l.n == 0 || ++l.count > l.n) return End(0);
        rtchar(1);
        OBJECT0(OP_OPEN);
        return WantOperand();
    }
    Level& top = l.level[l.depth];
    if (top.code == 0) return End(Pending(40));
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
    return WantOperand();
}

// What follows an operand: closing brackets, then an operator, a comma or the end.
Step AfterOperand(rtcomm* rt, Levels& l) {
    OBJECT0(OP_OPERAND);
    if (rt->bIntArith) OBJECT0(OP_TRUNCATE);
    while (rt->cChar == ')') {
        Step s = CloseLevel(rt, l);
        if (s.next == Step::kEnd) return s;
    }
    char c = rt->cChar;
    if (c == '+' || c == '-' || c == '*' || c == '/') {
        if (c == '/' && rt->bIntArith) rterror(100);
        OBJECT0(c == '+' ? OP_ADD : c == '-' ? OP_SUB : c == '*' ? OP_MUL : OP_DIV);
        rtchar(1);
        return WantOperand();
    }
    if (c == ',') return Comma(rt, l);
    return End(l.depth > 0 ? Pending(40) : 0);
}

} // namespace

int rtexpr(int n) {
    rtcomm* rt = RT();
    Levels l;
    l.n = n;
    // An operand the caller has read already.
    bool held = rt->opnd.d.nType != 0;
    for (;;) {
        Step s = !held ? ReadOperand(rt, l) : Variable(rt) != 0 ? End(rt->nError) : OperandRead();
        held = false;
        if (s.next == Step::kOperand) continue;
        if (s.next == Step::kEnd) return s.result;
        memset(&rt->opnd, 0, sizeof rt->opnd);
        s = AfterOperand(rt, l);
        if (s.next == Step::kEnd) return s.result;
    }
}

namespace {

int Bits(int mask) {
    int n = 0;
    for (; mask != 0; mask &= mask - 1)
        ++n;
    return n;
}

} // namespace

int rtcntl() {
    rtcomm* rt = RT();
    OBJECT0(OP_CLEARA);
    int total = 0;
    for (;;) {
        if (rtvarr(2) != 0) return -1;
        VARENTRY v = rt->opnd;
        if (v.nArray == 1) return -Pending(3);
        if (v.nClass == 0 && v.d.nAddress == 0) return -Pending(179);
        if (v.d.nType == VAR_MULTI) {
            if (rt->cChar == ':') return -Pending(3);
            OBJECTL(OP_COUNTCODES, {v.d.nAddress}, {v.d.nFirstBit, v.d.nCount});
            total += v.d.nCount;
        } else if (v.d.nType == VAR_PUNCH && v.nClass == 1) {
            if (rt->cChar == ':') {
                rtchar(1);
                int taken[12] = {};
                int mask = rtpnch(taken);
                if (rt->nError != 0) return -1;
                OBJECTL(OP_COUNTMASK, {v.nColumn}, {(int16_t)mask});
                total += Bits(mask);
            } else {
                OBJECTL(OP_COUNTFILLED, {v.nColumn, 1}, {});
                total += 12;
            }
        } else if (v.d.nType == VAR_FIELD && v.nClass == 1) {
            OBJECTL(OP_COUNTFILLED, {v.nColumn, v.nColWidth}, {});
            total += 12 * v.nColWidth;
        } else {
            return -Pending(3);
        }
        if (rt->cChar == ',') {
            rtchar(1);
            continue;
        }
        if (rt->cChar != ')') return -Pending(40);
        rtchar(1);
        return total;
    }
}
