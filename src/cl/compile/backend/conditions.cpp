// Condition compiler: code tests, value tests and comparisons joined by logical operators.
#include "cl/compile/backend/conditions.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/expressions.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/backend/locations.h"
#include "cl/compile/backend/numbers.h"
#include "cl/compile/backend/variables.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/tablerefs.h"
#include "cl/compile/texts.h"
#include "cl/run/cl_opcodes.h"
#include "common/numbers.h"

namespace {

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

bool InDefineList() {
    return RT()->nCode == 101 || RT()->nCode == 107;
}

const char kPunches[] = "VX0123456789";

// Operand held as a list of codes ($$ or CT().
const int16_t CLASS_LIST = 3;
const int16_t CLASS_CELL = 4; // a table cell loaded as a double

bool EndsCondition(char a, char b) {
    if (a == 0 || strchr("%+@ADHILOPWZ", a) != nullptr) return true;
    static const char* const pairs[] = {"CO", "CH", "CK", "EL", "EN", "SH",
                                        "ST", "SE", "MA", "M$", "BT", "RE"};
    for (const char* p : pairs)
        if (a == p[0] && b == p[1]) return true;
    if ((a == 'T' || a == 'F') && b != ',' && b != ':' && b != '*') return true;
    if (InDefineList() && (a == 'V' || a == 'X') &&
        (b == '=' || b == '$' || b == '#' || b == 'T' || b == '%'))
        return true;
    return false;
}

// Loads the current operand for a test.
int LoadForTest(rtcomm* rt) {
    const VARENTRY& v = rt->opnd;
    rt->bCountLoaded = 0;
    if (v.nArray == 1) {
        // The element is addressed and, unless it holds codes, read into the registers.
        VARENTRY array = v;
        if (rtelement(array, 1) != 0) return rt->nError;
        if (array.d.nType != VAR_MULTI) OBJECT1(OP_ELEMENT, 1);
        rt->opnd = array;
        return 0;
    }
    if (v.nClass == 0 && v.d.nAddress == 0 && v.d.nType != VAR_MULTI) return Pending(179);
    if (v.nClass == 0 && v.d.nAddress == 0 && v.d.nType == VAR_MULTI && v.d.cName[0] != 0)
        return Pending(179);
    switch (v.d.nType) {
    case VAR_SINGLE:
        if (v.nClass == 2)
            OBJECT2(OP_CURRENT, v.nNumber, 8);
        else if (v.nArray == 2)
            OBJECTL(OP_LOADCODECOL, {v.nColumn}, {});
        else
            rtload(v);
        break;
    case VAR_REAL:
        if (v.nClass == 2) {
            OBJECT2(OP_CURRENT, v.nNumber, 3);
            OBJECT0(OP_ATOR);
        } else {
            OBJECTL(OP_LOADREAL, {v.d.nAddress}, {});
        }
        break;
    case VAR_INTEGER:
    case VAR_INT64:
        if (v.nClass == 2)
            OBJECT2(OP_CURRENT, v.nNumber, 8);
        else
            OBJECTL(OP_LOADINT, {v.d.nAddress}, {v.d.nType});
        break;
    case VAR_TEXT:
        // Loaded when compared: only its substring is read here.
        rt->nSubStart = 1;
        rt->nSubEnd = v.d.nCount;
        if (v.nClass != 2 && rt->cChar == '(' && rtsubs() != 0) return rt->nError;
        rt->nTextFirst = rt->nSubStart;
        rt->nTextLast = rt->nSubEnd;
        break;
    case VAR_FIELD:
        if (v.nClass == 2) {
            OBJECT2(OP_CURRENT, v.nNumber, 2);
        } else if (v.nRepeat > 0) {
            OBJECTL(OP_FIELDSTOLISTB, {v.nColumn, v.nColWidth}, {v.nRepeat});
        } else if (v.nColWidth <= 15) {
            OBJECTL(OP_COLSTOINT, {v.nColumn, v.nColWidth}, {});
        } else if (v.nColWidth <= 99) {
            OBJECTL(OP_COLSTOREAL, {v.nColumn, v.nColWidth}, {});
        } else {
            rtloaddouble(MISSING_DOUBLE);
        }
        break;
    default:
        break;
    }
    return 0;
}

// Reads a signed whole number of a test.
int64_t Whole(rtcomm* rt) {
    bool negative = false;
    if (rt->cChar == '-' || rt->cChar == '+') {
        negative = rt->cChar == '-';
        rtchar(1);
    }
    if (!Digit(rt->cChar)) {
        Pending(18);
        return 0;
    }
    int64_t v = 0;
    int digits = 0;
    while (Digit(rt->cChar) && !RtStopped()) {
        if (v != 0 || rt->cChar != '0') ++digits;
        if (digits <= 18) v = v * 10 + (rt->cChar - '0');
        rtchar(1);
    }
    if (digits > 18) {
        Pending(36);
        return 0;
    }
    return negative ? -v : v;
}

bool RangeDots(rtcomm* rt) {
    if (rt->cChar == '.' && rt->cNext == '.') {
        rtchar(1);
        rtchar(1);
        return true;
    }
    return false;
}

// Integer range test of the value in A.
void IntegerRange(int64_t low, int64_t high) {
    if (low >= 0 && high <= 32000) {
        if (low < 128 && high < 128)
            OBJECT1(OP_TESTRANGE8, (int32_t)(low * 256 + high));
        else
            OBJECT2(OP_TESTRANGE16, (int32_t)low, (int32_t)high);
        return;
    }
    int32_t w[8];
    for (int i = 0; i < 4; ++i) {
        w[i] = (int16_t)((uint64_t)low >> (16 * i));
        w[4 + i] = (int16_t)((uint64_t)high >> (16 * i));
    }
    OBJECT(OP_TESTRANGE64, 8, w);
}

void DoubleWords(double d, int32_t* w) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    for (int i = 0; i < 4; ++i)
        w[i] = (int16_t)(bits >> (16 * i));
}

int PunchRow(char upper) {
    const char* p = upper != 0 ? strchr(kPunches, upper) : nullptr;
    return p != nullptr ? (int)(p - kPunches) + 1 : 0;
}

// A DEFINE-list range a-b over the punch positions of a punch column; false when none is here.
bool PunchShorter(rtcomm* rt, const VARENTRY&) {
    int a = PunchRow(rt->cUpper);
    if (a == 0 || rt->cNext != '-') return false;
    rtchar(1);
    rtchar(1);
    int b = PunchRow(rt->cUpper);
    if (b == 0) {
        Pending(16);
        return true;
    }
    rtchar(1);
    rt->nPosFirst = a;
    rt->nPosCount = b >= a ? b - a + 1 : b - a - 1;
    rt->nCondStatus = 4;
    return true;
}

// A code or code range of a single-coded operand; in a DEFINE list a-b is a code range.
int SingleTest(rtcomm* rt, const VARENTRY& v, bool list) {
    int64_t n = Whole(rt);
    if (rt->nError) return rt->nError;
    int32_t most = v.nArray == 2 ? 4095 : v.d.nCount;
    if (n < 0 || n > most) return Pending(11);
    if (RangeDots(rt)) {
        int64_t m = Whole(rt);
        if (rt->nError) return rt->nError;
        if (m < 0 || m > most) return Pending(11);
        if (m < n) return Pending(12);
        IntegerRange(n, m);
    } else if (list && rt->cChar == '-' && Digit(rt->cNext)) {
        rtchar(1);
        int64_t m = Whole(rt);
        if (rt->nError) return rt->nError;
        if (m < 0 || m > most) return Pending(11);
        rt->nCodeLow = (int32_t)n;
        rt->nCodeHigh = (int32_t)m;
        rt->nCondStatus = 2;
    } else {
        OBJCONST(n, 0);
    }
    return 0;
}

// A code or code range of a multi-coded operand; in a DEFINE list a-b is a range of positions.
int MultiTest(rtcomm* rt, const VARENTRY& v, bool list) {
    int64_t n = Whole(rt);
    if (rt->nError) return rt->nError;
    if (n < 1 || n > v.d.nCount) return Pending(11);
    int32_t place = v.d.nFirstBit + (int32_t)n - 1;
    bool dots = RangeDots(rt);
    bool shorter = !dots && list && rt->cChar == '-' && Digit(rt->cNext);
    if (shorter) rtchar(1);
    if (dots || shorter) {
        int64_t m = Whole(rt);
        if (rt->nError) return rt->nError;
        if (m < 1 || m > v.d.nCount) return Pending(11);
        if (shorter) {
            rt->nPosFirst = (int32_t)n;
            rt->nPosCount = m >= n ? (int32_t)(m - n + 1) : (int32_t)(m - n - 1);
            rt->nCondStatus = 4;
            return 0;
        }
        if (m < n) return Pending(12);
        if (v.nArray == 1)
            OBJECT(OP_TESTELEMENT, 3, std::vector<int32_t>{2, (int32_t)n, (int32_t)(m - n + 1)}.data());
        else if (v.nClass == CLASS_LIST)
            OBJECTL(OP_TESTBITS, {0}, {(int32_t)n, (int32_t)(m - n + 1)});
        else
            OBJECTL(OP_TESTBITS, {v.d.nAddress + place / 16}, {place % 16, (int32_t)(m - n + 1)});
        return 0;
    }
    if (v.nArray == 1)
        OBJECT(OP_TESTELEMENT, 3, std::vector<int32_t>{1, (int32_t)n, 1}.data());
    else if (v.nClass == CLASS_LIST)
        OBJECTL(OP_TESTBITS, {0}, {(int32_t)n, 1});
    else
        OBJECTL(OP_TESTWORD, {v.d.nAddress + place / 16}, {(int16_t)(0x8000u >> (place % 16))});
    return 0;
}

// A value or value range of a real operand.
int RealTest(rtcomm* rt) {
    double a = rtnumb();
    if (rt->nError) return rt->nError;
    int32_t w[8];
    DoubleWords(a, w);
    if (RangeDots(rt)) {
        double b = rtnumb();
        if (rt->nError) return rt->nError;
        if (b < a) return Pending(12);
        DoubleWords(b, w + 4);
        OBJECT(OP_TESTRRANGE, 8, w);
    } else {
        OBJECT(OP_TESTREQ, 4, w);
    }
    return 0;
}

// A value that a column field's width can hold (with room for a sign below zero).
bool FieldHolds(const VARENTRY& v, int64_t x) {
    if (v.d.nType == VAR_FIELD && v.nClass != 2 && x < 0 && v.nColWidth < 2) return false;
    // A CSV field read as codes ($* of an M variable) has no column width to bound its values.
    if (v.d.nType != VAR_FIELD || v.nColWidth >= 18 || v.nClass == 2) return true;
    if (x == FMT(FMT_IFB) || x == FMT(FMT_IFF)) return true;
    return (double)x <= std::pow(10.0, v.nColWidth) - 0.9;
}

// A value or value range of a whole-number operand or column field; in a DEFINE list a-b is a
// value range.
int WholeTest(rtcomm* rt, const VARENTRY& v, bool list) {
    if (v.d.nType == VAR_FIELD && v.nColWidth > 99) return Pending(10);
    int64_t a = Whole(rt);
    if (rt->nError) return rt->nError;
    if (!FieldHolds(v, a)) return Pending(11);
    bool dots = RangeDots(rt);
    bool values = !dots && list && rt->cChar == '-' && Digit(rt->cNext);
    if (values) rtchar(1);
    const bool repeated = v.d.nType == VAR_FIELD && v.nRepeat > 0;
    if (dots || values) {
        int64_t b = Whole(rt);
        if (rt->nError) return rt->nError;
        if (!FieldHolds(v, b)) return Pending(11);
        if (values) {
            rt->nValueLow = a;
            rt->nValueHigh = b;
            rt->nCondStatus = 3;
            return 0;
        }
        if (b < a) return Pending(12);
        if (repeated)
            OBJECTL(OP_TESTBRANGE, {ValueNarrow(a), ValueNarrow(b)}, {});
        else
            IntegerRange(a, b);
        return 0;
    }
    if (repeated)
        OBJECTL(OP_TESTBHAS, {ValueNarrow(a)}, {});
    else
        OBJCONST(a, 0);
    return 0;
}

// Punch positions of a punch column, the column kept in the cache for the next test.
int PunchTest(rtcomm* rt, const VARENTRY& v, bool list) {
    if (list && PunchShorter(rt, v)) return rt->nError;
    int taken[12] = {};
    int mask = rtpnch(taken);
    if (rt->nError) return rt->nError;
    if (rt->nCachedColumn == v.nColumn) {
        OBJECT1(OP_TESTCURCOL, (int16_t)mask);
    } else {
        OBJECTL(OP_TESTCOL, {v.nColumn}, {(int16_t)mask});
        rt->nCachedColumn = v.nColumn;
    }
    return 0;
}

// A test of codes or values on the current operand (state 1 or 2).
int NumberTest(rtcomm* rt) {
    const VARENTRY& v = rt->opnd;
    bool list = InDefineList();
    switch (v.d.nType) {
    case VAR_SINGLE:
        return SingleTest(rt, v, list);
    case VAR_MULTI:
        return MultiTest(rt, v, list);
    case VAR_REAL:
        return RealTest(rt);
    case VAR_INTEGER:
    case VAR_INT64:
    case VAR_FIELD:
        return WholeTest(rt, v, list);
    case VAR_PUNCH:
        return PunchTest(rt, v, list);
    default:
        return Pending(14);
    }
}

// Loads a punch column, column field or text operand into text register 2 (171 or 172, then 175),
// unless the same text is loaded already. False for other operands.
bool TextLoad(rtcomm* rt, const VARENTRY& v) {
    int32_t kind = 0, at = 0, first = 0, last = 0;
    if (v.nClass == 1 && (v.d.nType == VAR_PUNCH || v.d.nType == VAR_FIELD)) {
        kind = 1;
        at = v.nColumn;
        last = v.d.nType == VAR_PUNCH ? 1 : v.nColWidth;
    } else if (v.d.nType == VAR_TEXT && v.nClass == 0) {
        kind = 2;
        at = v.d.nAddress;
        first = rt->nTextFirst;
        last = rt->nTextLast;
    } else if (v.d.nType == VAR_TEXT && v.nClass == 2) {
        kind = 3;
        at = v.nNumber;
    } else {
        return false;
    }
    if (rt->nTextCache[0] == kind && rt->nTextCache[1] == at && rt->nTextCache[2] == first &&
        rt->nTextCache[3] == last)
        return true;
    if (kind == 1)
        OBJECTL(OP_COLSTOTEXT, {at, last}, {});
    else if (kind == 2)
        OBJECTL(OP_VARTOTEXT, {at}, {first, last, v.d.nCount});
    else
        OBJECT2(OP_CURRENT, at, 7);
    OBJECT0(OP_TEXTTOT2);
    rt->nTextCache[0] = kind;
    rt->nTextCache[1] = at;
    rt->nTextCache[2] = first;
    rt->nTextCache[3] = last;
    return true;
}

int FieldWidth(const VARENTRY& v) {
    return v.d.nType == VAR_PUNCH ? 1 : v.nColWidth;
}

// The operand against a quoted text: the text load, the literal, then 176 (or 177, 178).
int TextAgainstLiteral(rtcomm* rt, const VARENTRY& v, int base, bool negate) {
    if (!TextLoad(rt, v)) return Pending(3);
    int n = rttlit();
    if (n < 0) return rt->nError;
    if (v.nClass == 1 && n != FieldWidth(v) && !RUN()->bShortCharTest) return Pending(20);
    if (negate) OBJECT0(OP_NOT);
    OBJECT0(base == 1 ? OP_TEXTEQ : base == 2 ? OP_TEXTGT : OP_TEXTLT);
    return 0;
}

bool IsIntegerLike(const VARENTRY& v, int widest) {
    return v.d.nType == VAR_SINGLE || v.d.nType == VAR_INTEGER || v.d.nType == VAR_INT64 ||
           (v.d.nType == VAR_FIELD && v.nColWidth <= widest);
}

void RightLoad(const VARENTRY& r) {
    if (r.d.nType == VAR_SINGLE) {
        if (r.nArray == 2)
            OBJECTL(OP_LOADCODECOL, {r.nColumn}, {});
        else
            rtload(r);
    } else if (r.d.nType == VAR_REAL) {
        OBJECTL(OP_LOADREAL, {r.d.nAddress}, {});
    } else {
        OBJECTL(OP_LOADINT, {r.d.nAddress}, {r.d.nType});
    }
}

const int kIntOps[] = {0, OP_CMPEQ, OP_CMPGT, OP_CMPLT};
const int kRealOps[] = {0, OP_CMPREQ, OP_CMPRGT, OP_CMPRLT};

bool Fault(int n) {
    Pending(n);
    return false;
}

// The comparison's last codes: NOT for .NE., .LE. and .GE., then the compare.
void Compare(bool negate, int code) {
    if (negate) OBJECT0(OP_NOT);
    OBJECT0(code);
}

bool RealLike(const VARENTRY& v) {
    return v.d.nType == VAR_REAL || (v.d.nType == VAR_FIELD && v.nColWidth >= 10 && v.nColWidth <= 99);
}

bool TextLike(const VARENTRY& v) {
    return v.d.nType == VAR_TEXT || (v.nClass == 1 && v.d.nType == VAR_PUNCH);
}

// A number on the right: compared as a whole number or as a real.
bool NumberRight(rtcomm* rt, const VARENTRY& left, int base, bool negate) {
    bool whole = IsIntegerLike(left, 9);
    if (!whole && !RealLike(left)) return Fault(3);
    double d = rtnumb();
    if (rt->nError) return false;
    if (whole) {
        OBJECT0(OP_ATOB);
        OBJCONST(d == MISSING_DOUBLE ? MISSING_INT64 : (int64_t)d, 3);
        Compare(negate, kIntOps[base]);
    } else {
        OBJECT0(OP_RTOR2);
        rtloaddouble(d);
        Compare(negate, kRealOps[base]);
    }
    return true;
}

// A table cell on the right: the left value goes to R2 as a double first.
bool CellRight(const VARENTRY& left, int base, bool negate) {
    if (TextLike(left) || left.d.nType == VAR_MULTI) return Fault(3);
    if (!RealLike(left)) OBJECT0(OP_ATOR);
    OBJECT0(OP_RTOR2);
    if (rtcell() != 0) return false;
    Compare(negate, kRealOps[base]);
    return true;
}

// A text variable (its substring) or column field on the right of a text.
bool TextRight(rtcomm* rt, const VARENTRY& left, const VARENTRY& right, int base, bool negate) {
    int32_t first = 1, last = right.d.nCount;
    if (right.d.nType == VAR_TEXT && right.nClass != 2 && rt->cChar == '(') {
        if (rtsubs() != 0) return false;
        first = rt->nSubStart;
        last = rt->nSubEnd;
    }
    if (!TextLoad(rt, left)) return Fault(3);
    if (right.d.nType == VAR_FIELD)
        OBJECTL(OP_COLSTOTEXT, {right.nColumn, right.nColWidth}, {});
    else if (right.nClass == 2)
        OBJECT2(OP_CURRENT, right.nNumber, 7);
    else
        OBJECTL(OP_VARTOTEXT, {right.d.nAddress}, {first, last, right.d.nCount});
    Compare(negate, base == 1 ? OP_TEXTEQ : base == 2 ? OP_TEXTGT : OP_TEXTLT);
    return true;
}

// Two multi-coded variables: their lists equal.
void ListsEqual(const VARENTRY& left, const VARENTRY& right, bool negate) {
    OBJECT0(OP_SAVELIST);
    OBJECT0(OP_NEWLIST);
    OBJECTL(OP_FIELDTOLIST, {left.d.nAddress}, {left.d.nFirstBit, left.d.nCount});
    OBJECT0(OP_LISTATOB);
    OBJECT0(OP_NEWLIST);
    OBJECTL(OP_FIELDTOLIST, {right.d.nAddress}, {right.d.nFirstBit, right.d.nCount});
    Compare(negate, OP_LISTSEQUAL);
    OBJECT0(OP_RESTORELIST);
}

// Two column fields of one width: their columns equal, or their whole numbers compared.
bool FieldsCompare(const VARENTRY& left, const VARENTRY& right, int base, bool negate) {
    if (right.nClass == 2) return Fault(3);
    if (left.nColWidth != right.nColWidth) return Fault(20);
    if (base == 1) {
        if (negate) OBJECT0(OP_NOT);
        OBJECTL(OP_TESTCOLS, {left.nColumn, right.nColumn, left.nColWidth}, {});
        return true;
    }
    if (right.nColWidth > 15) return Fault(10);
    OBJECT0(OP_ATOB);
    OBJECTL(OP_COLSTOINT, {right.nColumn, right.nColWidth}, {});
    Compare(negate, kIntOps[base]);
    return true;
}

// A variable of values on the right: the pair of types gives the compare.
bool ValueRight(const VARENTRY& left, const VARENTRY& right, int base, bool negate) {
    const int l = left.d.nType, r = right.d.nType;
    const bool rightInt = r == VAR_SINGLE || r == VAR_INTEGER || r == VAR_INT64;
    if (l == VAR_FIELD && left.nColWidth > 15 && (rightInt || r == VAR_REAL)) return Fault(10);
    if (IsIntegerLike(left, 15) && rightInt) {
        OBJECT0(OP_ATOB);
        RightLoad(right);
        Compare(negate, kIntOps[base]);
    } else if (IsIntegerLike(left, 15) && r == VAR_REAL) {
        OBJECT0(OP_ATOR);
        OBJECT0(OP_RTOR2);
        RightLoad(right);
        Compare(negate, kRealOps[base]);
    } else if (l == VAR_REAL && rightInt) {
        RightLoad(right);
        OBJECT0(OP_RTOR2);
        OBJECT0(OP_ATOR);
        Compare(negate, kRealOps[base]);
    } else if (l == VAR_REAL && r == VAR_REAL) {
        OBJECT0(OP_RTOR2);
        RightLoad(right);
        Compare(negate, kRealOps[base]);
    } else if (l == VAR_MULTI && r == VAR_MULTI) {
        ListsEqual(left, right, negate);
    } else if (l == VAR_PUNCH && r == VAR_PUNCH) {
        if (base != 1) return Fault(3);
        if (negate) OBJECT0(OP_NOT);
        OBJECTL(OP_TESTCOLS, {left.nColumn, right.nColumn, 1}, {});
    } else if (l == VAR_FIELD && r == VAR_FIELD) {
        return FieldsCompare(left, right, base, negate);
    } else {
        return Fault(3);
    }
    return true;
}

bool VariableRight(rtcomm* rt, const VARENTRY& left, int base, bool negate) {
    if (rtvarr(2) != 0) return false;
    VARENTRY right = rt->opnd;
    if (right.nClass == 0 && right.d.nAddress == 0) return Fault(179);
    if (right.d.nType == VAR_TEXT || (TextLike(left) && right.d.nType == VAR_FIELD))
        return TextRight(rt, left, right, base, negate);
    return ValueRight(left, right, base, negate);
}

// left .op. right, with the left operand loaded. op: 1 EQ, 2 GT, 3 LT, 4 NE, 5 LE, 6 GE.
int Comparison(rtcomm* rt, int op) {
    VARENTRY left = rt->opnd;
    bool negate = op >= 4;
    int base = op == 4 ? 1 : op == 5 ? 2 : op == 6 ? 3 : op;
    if (left.d.nType == VAR_MULTI && base != 1) return Pending(3);
    bool done;
    if (Digit(rt->cChar) || rt->cChar == '-' || rt->cChar == '+' || rt->cChar == '.' || rt->cUpper == 'U')
        done = NumberRight(rt, left, base, negate);
    else if (rt->cChar == '#')
        done = CellRight(left, base, negate);
    else if (rt->cChar == '\'')
        done = TextAgainstLiteral(rt, left, base, negate) == 0;
    else if (rt->cChar == '$')
        done = VariableRight(rt, left, base, negate);
    else
        done = Fault(3);
    if (!done) return rt->nError;
    memset(&rt->opnd, 0, sizeof rt->opnd);
    rt->nTestState = 3;
    return 0;
}

// The relational operator after '.', and its closing '.'. 0 with a fault pending.
int Operator(rtcomm* rt) {
    static const char* const names[] = {"EQ", "GT", "LT", "NE", "LE", "GE"};
    rtchar(1); // past '.'
    for (int i = 0; i < 6; ++i) {
        if (rtkeyw(names[i])) {
            if (!Want(rt, '.', 272)) return 0;
            return i + 1;
        }
    }
    Pending(190);
    return 0;
}

// The number of codes of a multi-coded variable, punch column or column field into A.
int CountLoad(rtcomm* rt, const VARENTRY& v) {
    if (v.d.nType != VAR_MULTI && v.d.nType != VAR_PUNCH && v.d.nType != VAR_FIELD) return Pending(3);
    if (v.d.nType == VAR_FIELD && v.nClass == 2) return Pending(3);
    OBJECT0(OP_CLEARA);
    if (v.d.nType == VAR_MULTI)
        OBJECTL(OP_COUNTCODES, {v.d.nAddress}, {v.d.nFirstBit, v.d.nCount});
    else if (v.d.nType == VAR_PUNCH)
        OBJECTL(OP_COUNTFILLED, {v.nColumn, 1}, {});
    else if (v.nRepeat > 0)
        OBJECT0(OP_COUNTB);
    else
        OBJECTL(OP_COUNTFILLED, {v.nColumn, v.nColWidth}, {});
    rt->bCountLoaded = 1;
    return 0;
}

// Cn or Cn..m: the number of codes set compared with n or the range (the count loaded once for
// the tests of one operand).
int CodeCountTest(rtcomm* rt) {
    const VARENTRY& v = rt->opnd;
    if (v.d.nType != VAR_MULTI && v.d.nType != VAR_PUNCH && v.d.nType != VAR_FIELD) return Pending(3);
    rtchar(1);
    if (!rt->bCountLoaded && CountLoad(rt, v) != 0) return rt->nError;
    int64_t n = Whole(rt);
    if (rt->nError) return rt->nError;
    if (RangeDots(rt)) {
        int64_t m = Whole(rt);
        if (rt->nError) return rt->nError;
        if (m < n) return Pending(12);
        IntegerRange(n, m);
    } else {
        OBJCONST(n, 0);
    }
    return 0;
}

// B (blank), S (one code) and M (more than one) tests.
int CountTest(rtcomm* rt, char kind) {
    const VARENTRY& v = rt->opnd;
    rtchar(1);
    if (kind == 'B') {
        switch (v.d.nType) {
        case VAR_SINGLE:
        case VAR_INTEGER:
        case VAR_INT64:
            OBJCONST(0, 0);
            return 0;
        case VAR_REAL: {
            int32_t w[4];
            DoubleWords(0, w);
            OBJECT(OP_TESTREQ, 4, w);
            return 0;
        }
        case VAR_TEXT:
            TextLoad(rt, v);
            OBJECT2(OP_LOADTEXT, 0, 0);
            OBJECT0(OP_TEXTEQ);
            return 0;
        default:
            break;
        }
    }
    if (CountLoad(rt, v) != 0) return rt->nError;
    if (kind == 'M')
        OBJCONST(1, 1);
    else
        OBJCONST(kind == 'B' ? 0 : 1, 0);
    return 0;
}

// R, E, T and F items of a DEFINE list.
int ListItem(rtcomm* rt, char c, bool negated) {
    if (!InDefineList() || negated) return Pending(17);
    rtchar(1);
    rt->nTestState = 3;
    if (c == 'R') {
        OBJECT0(OP_TESTEMPTY);
        return 0;
    }
    if (c == 'E') {
        if (rt->bElseSeen) return Pending(180);
        rt->bElseSeen = 1;
        rt->bDefListEnd = 1;
        OBJECT0(OP_FALSE);
        OBJECT0(OP_SETELSE);
        return 0;
    }
    int32_t times = 1;
    if (rt->cChar == '*') {
        rtchar(1);
        if (rt->cChar == '-') return Pending(273);
        times = rtnum16();
        if (rt->nError) return rt->nError;
    }
    // An item of `times` codes, 21 between them; the last 21 ends the item. 0 skips the item.
    for (int32_t i = 0; i < times; ++i) {
        OBJECT0(c == 'T' ? OP_TRUE : OP_FALSE);
        if (i + 1 < times) OBJECT0(OP_CODEIFTRUE);
    }
    rt->nRepeatCodes = times;
    rt->nCondStatus = times == 0 ? 5 : 0;
    return 0;
}

// A table cell, held as a double; a relational comparison follows.
int CellTest(rtcomm* rt) {
    if (rtcell() != 0) return rt->nError;
    memset(&rt->opnd, 0, sizeof rt->opnd);
    rt->opnd.d.nType = VAR_REAL;
    rt->opnd.nClass = CLASS_CELL;
    if (rt->cChar != '.') return Pending(41);
    int op = Operator(rt);
    if (op == 0) return rt->nError;
    return Comparison(rt, op);
}

// <n or >n: a value below or above n.
int BoundTest(rtcomm* rt, const VARENTRY& v, char c) {
    rtchar(1);
    if (v.d.nType == VAR_REAL) {
        double d = rtnumb();
        if (rt->nError) return rt->nError;
        int32_t w[4];
        DoubleWords(d, w);
        OBJECT(c == '<' ? OP_TESTRLT : OP_TESTRGT, 4, w);
        return 0;
    }
    if (v.d.nType != VAR_SINGLE && v.d.nType != VAR_INTEGER && v.d.nType != VAR_INT64 &&
        v.d.nType != VAR_FIELD)
        return Pending(3);
    if (v.d.nType == VAR_FIELD && v.nColWidth > 15) return Pending(10);
    int64_t n = Whole(rt);
    if (rt->nError) return rt->nError;
    if (v.d.nType == VAR_SINGLE && (n < 0 || n > v.d.nCount)) return Pending(11);
    OBJCONST(n, c == '<' ? 2 : 1);
    return 0;
}

// What follows the '/' after an operand (c its first character): a count test, a bound, codes or
// values, or a text.
int SlashTest(rtcomm* rt, char c, bool list) {
    if (rt->nTestState != 1 && rt->nTestState != 2) return Pending(41);
    const VARENTRY& v = rt->opnd;
    if (v.d.nType == VAR_FIELD && v.nColWidth > 99 && c != 'B' && !(list && rt->targ.d.nType == VAR_MULTI))
        return Pending(10);
    if (c == 'B' || ((c == 'S' || c == 'M') && !Digit(rt->cNext))) {
        if (CountTest(rt, c) != 0) return rt->nError;
    } else if (c == 'C' && Digit(rt->cNext)) {
        if (CodeCountTest(rt) != 0) return rt->nError;
    } else if (c == '<' || c == '>') {
        if (BoundTest(rt, v, c) != 0) return rt->nError;
    } else if (v.d.nType != VAR_PUNCH && (c == 'V' || c == 'X')) {
        return Pending(15);
    } else if (Digit(c) || c == '-' || c == '.' || (v.d.nType == VAR_PUNCH && (c == 'V' || c == 'X'))) {
        if (NumberTest(rt) != 0) return rt->nError;
    } else if (rt->cChar == '\'' || rt->cChar == '"') {
        if (TextAgainstLiteral(rt, v, 1, false) != 0) return rt->nError;
    } else {
        return Pending(41);
    }
    rt->nTestState = 2;
    return 0;
}

// A variable (or the operand in hand): a comparison, a column field as a DEFINE list item, or a
// test after its '/'.
int VariableTest(rtcomm* rt, char c, bool list) {
    if (c == '$' && rtvarr(3) != 0) return rt->nError;
    if (rt->opnd.nClass == 0 && rt->opnd.d.nAddress == 0 && rt->opnd.d.nType == VAR_MULTI &&
        rt->opnd.d.cName[0] == 0)
        rt->opnd.nClass = CLASS_LIST; // $$
    // A column field standing alone as an item of a multi-coded DEFINE list: each of its columns
    // that holds 1 gives its code.
    const VARENTRY& f = rt->opnd;
    if (list && rt->targ.d.nType == VAR_MULTI && f.nClass == 1 && f.d.nType == VAR_FIELD && f.nRepeat <= 0 &&
        (rt->cChar == ',' || rt->cChar == ':')) {
        OBJECTL(OP_FLAGSTOLIST, {f.nColumn, f.nColWidth}, {});
        rt->nRepeatCodes = f.nColWidth;
        rt->nCondStatus = 1;
        rt->nTestState = 3;
        return 0;
    }
    if (LoadForTest(rt) != 0) return rt->nError;
    if (rt->cChar == '.') {
        int op = Operator(rt);
        if (op == 0) return rt->nError;
        return Comparison(rt, op);
    }
    if (rt->cChar != '/') return Pending(187);
    rtchar(1);
    rt->nTestState = 1;
    return SlashTest(rt, rt->cUpper, list);
}

// CT(...)/: the count of a list, tested as a single-coded value.
int CountListTest(rtcomm* rt, bool list) {
    if (!rtkeyw("CT(")) return Pending(41);
    int total = rtcntl();
    if (total < 0) return rt->nError;
    memset(&rt->opnd, 0, sizeof rt->opnd);
    rt->bCountLoaded = 0;
    rt->opnd.d.nType = VAR_SINGLE;
    rt->opnd.d.nCount = (int16_t)(total > 32767 ? 32767 : total);
    rt->opnd.nClass = CLASS_LIST;
    if (rt->cChar != '/') return Pending(41);
    rtchar(1);
    rt->nTestState = 1;
    return SlashTest(rt, rt->cUpper, list);
}

// GPn: the last n codes of the DEFINE list.
int GroupTest(rtcomm* rt) {
    rtchar(1);
    rtchar(1);
    int32_t n = rtnum16();
    if (rt->nError) return rt->nError;
    if (n < 1 || n > rt->nDefCodes) return Pending(11);
    OBJECTL(OP_TESTBITS, {0}, {rt->nDefCodes - n + 1, n});
    rt->nTestState = 3;
    return 0;
}

// One test at the scanner.
int Test(rtcomm* rt, bool negated) {
    char c = rt->cUpper;
    bool list = InDefineList();
    if (c == '#') return CellTest(rt);
    if (c == '$' || (rt->nTestState == 0 && rt->opnd.d.nType != 0)) return VariableTest(rt, c, list);
    if (c == 'C' && rt->cNext == 'T') return CountListTest(rt, list);
    if (c == 'R' || c == 'E' ||
        ((c == 'T' || c == 'F') &&
         (rt->cNext == ',' || rt->cNext == ':' || rt->cNext == '*' || rt->cNext == 0)))
        return ListItem(rt, c, negated);
    if (c == 'G' && rt->cNext == 'P') return GroupTest(rt);
    return SlashTest(rt, c, list);
}

} // namespace

void rtcondreset() {
    rtcomm* rt = RT();
    rt->nTestState = 0;
    rt->nCachedColumn = 0;
    rt->bCountLoaded = 0;
    memset(rt->nTextCache, 0, sizeof rt->nTextCache);
    memset(&rt->opnd, 0, sizeof rt->opnd);
}

int rtcond() {
    rtcomm* rt = RT();
    int depth = 0;
    rt->nCondStatus = 0;
    rt->nRepeatCodes = 1;
    for (;;) {
        bool negated = false;
        for (;;) {
            if (rt->cUpper == 'N' && (rt->cNext == '(' || rt->cNext == '$' || rt->cNext == 'N')) {
                OBJECT0(OP_NOT);
                negated = true;
                rtchar(1);
            } else if (rt->cChar == '(' && !(rt->nTestState == 0 && rt->opnd.nArray == 1)) {
                // (An array read by the caller is followed by its subscripts, not by a group.)
                if (depth >= 100) return Pending(40);
                OBJECT0(OP_LPAREN);
                ++depth;
                rtchar(1);
            } else {
                break;
            }
        }
        bool codeTest =
            rt->nTestState == 1 || (rt->nTestState == 2 && (Digit(rt->cUpper) || rt->cChar == '-'));
        if (rt->cUpper != '$' && !codeTest && EndsCondition(rt->cUpper, rt->cNext)) {
            if (negated || rt->nTestState < 2) return Pending(189);
            if (depth > 0) return Pending(40);
            if (InDefineList()) {
                rt->nCondStatus = -1;
                return 0;
            }
            return Pending(22);
        }
        rt->nCondStatus = 0;
        rt->nRepeatCodes = 1;
        if (Test(rt, negated) != 0) return rt->nError;
        while (rt->cChar == ')') {
            if (depth == 0) return Pending(40);
            OBJECT0(OP_RPAREN);
            --depth;
            rtchar(1);
        }
        char c = rt->cChar;
        if (c == ',' || c == ':' || c == ';' || c == 0x1A) {
            if (depth > 0) return Pending(40);
            if (InDefineList() && rt->nCondStatus == 0) OBJECT0(OP_CODEIFTRUE);
            if (rt->nCondStatus == 0) rt->nCondStatus = 1;
            return 0;
        }
        if (rt->nCondStatus >= 2) return Pending(41); // a shorter stands alone in its item
        int op = c == '+' ? OP_OR : c == '.' ? OP_AND : c == '*' ? OP_EOR : c == '=' ? OP_EQV : 0;
        if (op == 0) return Pending(191);
        OBJECT0(op);
        rtchar(1);
    }
}
