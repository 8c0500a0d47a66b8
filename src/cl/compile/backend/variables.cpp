// Variable definitions and references, record space, substrings and the CHECK list.
#include "cl/compile/backend/variables.h"

#include <cctype>
#include <cstring>

#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/expressions.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/backend/locations.h"
#include "cl/compile/backend/numbers.h"
#include "cl/compile/directories.h"
#include "cl/compile/listing.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_words.h"

namespace {

const char* const kSystemNames[] = {"XIERR",  "XRPTJH", "XRPTJF", "XRPTPG", "XRPTLN", "XERRMS",
                                    "XERRDZ", "XERRMK", "XERRET", "XERRNT", "XERRRI", "XCNTCA",
                                    "XCNTCB", "XCNTPA", "XCNTPB", "XCNTWA", "XCNTWR", "XCNTSD"};

int16_t TypeOfLetter(char c) {
    switch (c) {
    case 'S':
        return VAR_SINGLE;
    case 'M':
        return VAR_MULTI;
    case 'W':
        return VAR_REAL;
    case 'I':
        return VAR_INTEGER;
    case 'C':
        return VAR_TEXT;
    case 'J':
        return VAR_INT64;
    default:
        return 0;
    }
}

// Texts are stored as the execution stores them: UTF-16 under UNITEXT.
bool UnicodeTexts() {
    return RUN()->bUnitext != 0;
}

// Defines a system variable on its first reference; false when the name is not one.
bool DefineSystem(const char* name, VARENTRY* out) {
    for (const char* s : kSystemNames) {
        if (_stricmp(s, name) != 0) continue;
        memset(out, 0, sizeof *out);
        strcpy(out->d.cName, s);
        bool text = strcmp(s, "XRPTJH") == 0 || strcmp(s, "XRPTJF") == 0;
        out->d.nType = text ? VAR_TEXT : VAR_INTEGER;
        out->d.nCount = (int16_t)(text ? 255 : 1);
        out->d.nOrigin = -1;
        out->bTemporary = 1;
        if (rtidfs(out) != 0) return true;
        rtvarf(out, 1);
        return true;
    }
    return false;
}

} // namespace

int SingleBits(int32_t n) {
    // 32,767 codes would need a 16th bit, which an S variable never takes.
    if (n < 0 || n > 32766) return -1;
    int b = 1;
    while (n >= (1 << b))
        ++b;
    return b;
}

int TextWords(int32_t n) {
    return UnicodeTexts() ? n + 1 : (n + 2) / 2;
}

int rtidfs(VARENTRY* e) {
    rtcomm* rt = RT();
    bool temporary = e->bTemporary > 0 && rt->nTempWords > 0;
    int32_t* word = temporary ? &rt->nTempPos : &rt->nWordsPerRecord;
    int32_t* bits = temporary ? &rt->nTempBits : &rt->nRecordBits;
    if (*word < 1) *word = 1;
    int32_t before = rt->nWordsPerRecord - rt->nTempWords;
    int32_t n = e->d.nCount;
    auto fresh = [&]() {
        if (*bits > 0) {
            ++*word;
            *bits = 0;
        }
    };
    switch (e->d.nType) {
    case VAR_SINGLE: {
        int b = SingleBits(n);
        if (b < 0) return Pending(7);
        if (*bits + b > 15) {
            ++*word;
            *bits = 0;
        }
        e->d.nAddress = *word;
        e->d.nFirstBit = (int16_t)*bits;
        e->d.nWidth = (int16_t)b;
        *bits += b;
        break;
    }
    case VAR_MULTI: {
        if (n < 0) return Pending(7);
        if (*bits >= 16) {
            ++*word;
            *bits = 0;
        }
        e->d.nAddress = *word;
        e->d.nFirstBit = (int16_t)*bits;
        e->d.nWidth = 1;
        int32_t total = *bits + n;
        *word += total / 16;
        *bits = total % 16;
        break;
    }
    case VAR_REAL:
    case VAR_INT64:
    case VAR_INTEGER: {
        int words = e->d.nType == VAR_INTEGER ? 2 : 4;
        fresh();
        e->d.nAddress = *word;
        e->d.nFirstBit = 0;
        e->d.nWidth = (int16_t)(16 * words);
        *word += words;
        break;
    }
    case VAR_TEXT: {
        if (n < 0 || n > 2000) return Pending(7);
        if (n == 0) return 0;
        fresh();
        int words = TextWords(n);
        e->d.nAddress = *word;
        e->d.nFirstBit = 0;
        e->d.nWidth = (int16_t)(16 * words);
        *word += words;
        break;
    }
    default:
        return Pending(3);
    }
    if (temporary && *word - (*bits == 0 ? 1 : 0) > rt->nTempWords) return Pending(5);
    if (e->d.nSelectLevel == 0) e->d.nSelectLevel = rt->nSelLevel;
    if (e->d.nType == VAR_SINGLE || e->d.nType == VAR_MULTI || e->d.nType == VAR_TEXT) {
        // The global texts in force: V, H and FL when their items match the codes, titles always.
        for (int slot : {VTEXT_V, VTEXT_H, VTEXT_FL})
            if (e->d.nText[slot] == 0 && rt->nGlobalVar[slot] != 0 && rt->nGlobalVarItems[slot] == n)
                e->d.nText[slot] = rt->nGlobalVar[slot];
        for (int slot : {VTEXT_VT, VTEXT_HT, VTEXT_BT, VTEXT_FT})
            if (e->d.nText[slot] == 0) e->d.nText[slot] = rt->nGlobalVar[slot];
    }
    if (e->d.nOrigin == 0 && lpads->nInternalNames == 0) e->d.nOrigin = 1;
    if (rt->nStageKind == STAGE_DATA) {
        if (before > 300000) return Pending(73);
        if (before > 250000 && !rt->bIdfNear) {
            rt->bIdfNear = 1;
            RunListLine(RUN(), LIST_MESSAGE, "Warning: IDF size is approaching the maximum allowed");
        }
    }
    return 0;
}

int rtnamev(char* out) {
    return rtnamel(out, 30);
}

int rtdefv(int location, int labelKinds, int* kinds) {
    rtcomm* rt = RT();
    memset(&rt->targ, 0, sizeof rt->targ);
    rt->bTargExists = 0;
    bool arraytemp = rt->nCode == 112;
    int16_t type = 0;
    if (rt->cChar != '$') {
        type = TypeOfLetter(rt->cUpper);
        if (type != 0) rtchar(1);
    }
    if (kinds != nullptr) kinds[0] = kinds[1] = kinds[2] = -1;
    int nKinds = 0;
    if (labelKinds && (type == VAR_SINGLE || type == VAR_MULTI)) {
        bool seen[4] = {};
        while (rt->cChar != '$' && !RtStopped()) {
            int kind = -1;
            if (rtkeyw("FL"))
                kind = 1;
            else if (rt->cUpper == 'V' || rt->cUpper == 'H' || rt->cUpper == 'X') {
                kind = rt->cUpper == 'V' ? 2 : rt->cUpper == 'H' ? 3 : 0;
                rtchar(1);
            }
            if (kind < 0 || seen[kind] || nKinds >= 3) return Pending(184);
            seen[kind] = true;
            if (kinds != nullptr) kinds[nKinds] = kind;
            ++nKinds;
        }
    }
    if (rt->cChar != '$') return Pending(184);
    rtchar(1);
    if (rt->cChar >= '0' && rt->cChar <= '9') {
        if (arraytemp || !location) return Pending(4);
        if (rtdloc(1) < 0) return rt->nError;
        rt->targ = rt->opnd;
        rt->bTargExists = 1;
        return rt->targ.d.nType;
    }
    char name[32];
    if (rtnamev(name) != 0) return Pending(1);
    int found = rtvarfind(name, &rt->targ);
    if (found < 0) return -1;
    if (found == 0) {
        if (type == 0) return Pending(3);
        strcpy(rt->targ.d.cName, name);
        rt->targ.d.nType = type;
        if (toupper((unsigned char)name[0]) == 'X' && rt->nStageKind == STAGE_DATA && !RUN()->bXNotTemp)
            rt->targ.bTemporary = 1;
        if (arraytemp) {
            rt->targ.nArray = 1;
            return type;
        }
        if (type == VAR_REAL || type == VAR_INTEGER || type == VAR_INT64) {
            rt->targ.d.nCount = 1;
            if (rtidfs(&rt->targ) != 0) return rt->nError;
            rtvarf(&rt->targ, 0);
        }
        if (rt->cChar == '(') {
            if (type != VAR_SINGLE && type != VAR_MULTI && type != VAR_TEXT) return Pending(182);
            rtchar(1);
            int32_t size = rtnum16();
            if (rt->nError != 0) return rt->nError;
            if (rt->cChar != ')') return Pending(40);
            // A coded variable of no codes would be tabulated as nothing.
            if (size < 1 && type != VAR_TEXT) return Pending(7);
            rtchar(1);
            if (rt->nCode == 1 || rt->nCode == 18) {
                if (rt->cChar != '.') return Pending(35);
            } else if (rt->cChar != ',') {
                return Pending(44);
            }
            rt->targ.d.nCount = (int16_t)size;
            if (rtidfs(&rt->targ) != 0) return rt->nError;
            rtvarf(&rt->targ, 0);
        }
        return type;
    }
    rt->bTargExists = 1;
    rterror(45);
    if (arraytemp || (type != 0 && type != rt->targ.d.nType)) return Pending(4);
    rtvarf(&rt->targ, 1);
    if (rt->targ.nArray == 1) {
        VARENTRY array = rt->targ;
        if (rtelement(array, 2) != 0) return rt->nError;
        rt->targ = array;
        rt->bTargExists = 1;
    }
    return rt->targ.d.nType;
}

int rtvarr(int mode) {
    rtcomm* rt = RT();
    memset(&rt->opnd, 0, sizeof rt->opnd);
    if (rt->cChar != '$') return Pending(184);
    rtchar(1);
    if (rt->cChar == '$') {
        if (!rt->bDefList || rt->bDefListEnd) return Pending(179);
        rtchar(1);
        rt->opnd.d.nType = VAR_MULTI;
        rt->opnd.d.nCount = (int16_t)rt->nDefCodes;
        rt->opnd.d.nWidth = 1;
        return 0;
    }
    if (rt->cChar == '*') {
        if (mode < 2 || !lpads->bCsvData || rt->targ.nClass == 1 || rt->targ.nNumber <= 0) return Pending(1);
        rtchar(1);
        OBJECT2(OP_CURRENT, rt->targ.nNumber, 0);
        rt->opnd = rt->targ;
        int16_t t = rt->targ.d.nType;
        if (t == VAR_SINGLE || t == VAR_INTEGER) {
            rt->opnd.d.nType = VAR_INT64;
        } else if (t == VAR_MULTI) {
            rt->opnd.d.nType = VAR_FIELD;
            rt->opnd.nRepeat = 9999;
        }
        rt->opnd.nClass = 2;
        return 0;
    }
    if (rt->cChar >= '0' && rt->cChar <= '9') {
        if (rtdloc(mode == 1 || mode == 3) < 0) return rt->nError;
    } else {
        char name[32];
        if (rtnamev(name) != 0) return Pending(1);
        int found = rtvarfind(name, &rt->opnd);
        if (found < 0) return -1;
        if (found == 0 && !DefineSystem(name, &rt->opnd)) return Pending(2);
        if (rt->nError != 0) return rt->nError;
    }
    if (rt->bInCheck) rtchki();
    return 0;
}

int rtsubs() {
    rtcomm* rt = RT();
    VARENTRY saved = rt->opnd;
    int32_t length = saved.d.nCount;
    int32_t a = 1, b = length;
    bool fixedA = true, fixedB = true;
    auto bound = [&](int32_t* value, bool* fixed) -> int {
        if (rt->cChar == '$') {
            if (rtvarr(0) != 0) return rt->nError;
            if ((rt->opnd.d.nType != VAR_INTEGER && rt->opnd.d.nType != VAR_INT64) || rt->opnd.nArray == 1)
                return Pending(3);
            *value = -rt->opnd.d.nAddress;
            *fixed = false;
            return 0;
        }
        *value = rtnum16();
        return rt->nError;
    };
    rtchar(1); // past '('
    if (rt->cChar != ':' && bound(&a, &fixedA) != 0) return rt->nError;
    if (rt->cChar != ':') return Pending(183);
    rtchar(1);
    if (rt->cChar != ')' && bound(&b, &fixedB) != 0) return rt->nError;
    if (rt->cChar != ')') return Pending(40);
    rtchar(1);
    rt->opnd = saved;
    if ((fixedA && (a < 1 || a > length)) || (fixedB && (b < 1 || b > length)) || (fixedA && fixedB && a > b))
        return Pending(88);
    rt->nSubStart = a;
    rt->nSubEnd = b;
    rt->nSubLen = fixedA && fixedB ? b - a + 1 : 0;
    return 0;
}

void rtchki() {
    rtcomm* rt = RT();
    const VARENTRY& v = rt->opnd;
    int16_t w[8];
    int n = 0;
    if (v.d.nType == VAR_PUNCH && v.nClass == 1) {
        w[0] = OP_SHOWLOC;
        w[1] = 3;
        ClPutLong(w + 2, v.nColumn);
        ClPutLong(w + 4, 0);
        n = 6;
    } else if (v.d.nType == VAR_FIELD && v.nClass == 1) {
        w[0] = OP_SHOWLOC;
        w[1] = 4;
        ClPutLong(w + 2, v.nColumn);
        ClPutLong(w + 4, v.nColWidth);
        n = 6;
    } else {
        w[0] = OP_SHOWVAR;
        w[1] = v.nNumber;
        w[2] = w[3] = 0;
        n = 4;
    }
    if (rt->nCheckWords + n > 999) {
        Pending(83);
        return;
    }
    memcpy(rt->nCheckList + rt->nCheckWords, w, n * sizeof(int16_t));
    rt->nCheckWords += n;
}

void rtarrayop(const VARENTRY& v, int mode) {
    int32_t p = v.d.nAddress - 1;
    int32_t ops[9] = {mode,           v.d.nType,          p & 0xFFFF,      (int32_t)((uint32_t)p >> 16),
                      v.nColWidth,    v.nDim[0] & 0xFFFF, v.nDim[0] >> 16, v.nRepeat & 0xFFFF,
                      v.nRepeat >> 16};
    OBJECT(OP_ARRAY, 9, ops);
}

int rtelement(const VARENTRY& v, int mode) {
    rtcomm* rt = RT();
    if (rt->cChar != '(') return Pending(40);
    rtchar(1);
    int dims = v.nDim[0] & 0xFFFF;
    // The subscripts as expressions separated by ',', each after a mark of its own that its first
    // operand takes: the operand stack ends with one value each and the operators pending in a
    // condition or expression around the element stay as they were.
    for (int i = 0; i < dims; ++i) {
        if (i > 0) {
            if (rt->cChar != ',') return Pending(186);
            rtchar(1);
        }
        OBJECT0(OP_OPEN);
        VARENTRY saved = rt->targ;
        memset(&rt->opnd, 0, sizeof rt->opnd);
        int32_t items = rt->nItems;
        rtexpr(1);
        rt->nItems = items;
        rt->targ = saved;
        if (rt->nError != 0) return rt->nError;
    }
    if (rt->cChar != ')') return Pending(40);
    rtchar(1);
    rtarrayop(v, mode);
    return 0;
}

void rtload(const VARENTRY& v) {
    OBJECTL(OP_LOADFIELD, {v.d.nAddress}, {v.d.nFirstBit, 16 - v.d.nWidth});
}
