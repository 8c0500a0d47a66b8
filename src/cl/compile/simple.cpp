// Simple statements (codes 1 to 99): data handling, display and dialogue, jumps and labels, SELECT,
// FORMAT=, IGNORE and the arithmetic assignments; the table statements go to rttabstmt.
#include "cl/compile/simple.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/expressions.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/backend/numbers.h"
#include "cl/compile/backend/variables.h"
#include "cl/compile/directories.h"
#include "cl/compile/formats.h"
#include "cl/compile/listing.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/statement.h"
#include "cl/compile/tables.h"
#include "cl/compile/texts.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_words.h"

namespace {

// Refuses a statement outside the DATA stage by leaving fault 47 in nError. Callers return at
// once, and EndComma then reads nothing more.
bool DataOnly(rtcomm* rt) {
    if (rt->nStageKind == STAGE_DATA) return true;
    Pending(47);
    return false;
}

// A letter in parentheses: (X). Returns 1 for A up to `last`, 0 when there are no parentheses,
// -1 on a fault.
int FileLetter(rtcomm* rt, char last) {
    // Zero means nothing was read, so the caller can apply its own default. A result of -1 sets no
    // fault here; the caller must do that. With (C) the result is 'C' - 'A' + 1 = 3.
    if (rt->cChar != '(') return 0;
    rtchar(1);
    char c = rt->cUpper;
    if (c < 'A' || c > last) return -1;
    rtchar(1);
    if (rt->cChar != ')') return -1;
    rtchar(1);
    return c - 'A' + 1;
}

// A record mode of 0 or more is a card count, so the card's columns apply; the negative modes have
// one record length instead.
int32_t CardLength() {
    return RT()->nRecordMode >= 0 ? lpads->nCardCols : RT()->nRecordLength;
}

void Checkpoint(rtcomm* rt) {
    if (DataOnly(rt)) OBJECT0(OP_CHECKPOINT);
}

// Loads the SELECT WR weight into W1 (none: W1 stays 1).
void LoadWeight(rtcomm* rt) {
    if (!rt->bSelWR) return;
    const VARENTRY& w = rt->selWR;
    // A real weight loads as it stands; an integer one goes through a conversion that must be told
    // its size, 4 or 8 bytes.
    if (w.d.nType == VAR_REAL)
        OBJECTL(OP_LOADREAL, {w.d.nAddress}, {});
    else
        OBJECTL(OP_INTTOR, {w.d.nAddress}, {w.d.nType == VAR_INTEGER ? 4 : 8});
    OBJECT0(OP_SETW1);
}

void Count(rtcomm* rt) {
    if (!DataOnly(rt)) return;
    int32_t location = 0, length = 0;
    if (rtbuffer(&location, &length) != 0) return;
    if (rt->cChar == '.') rtchar(1);
    int32_t text = 0;
    if (rttxit(2, &text) != 0) return;
    // The reset comes before LoadWeight, which emits nothing when no weight is selected; an
    // earlier weight would otherwise stay in force.
    OBJECT0(OP_RESETWEIGHTS);
    LoadWeight(rt);
    // Rounds the position up to the next 4k + 1: 1 stays 1, 2 becomes 5, 6 becomes 9. The amount
    // reserved below is a multiple of 4, so it keeps this alignment; 80 columns take 72 * 80 + 12
    // = 5772.
    rt->nDisplayItems = (rt->nDisplayItems + 2) / 4 * 4 + 1;
    OBJECTL(OP_COLCOUNTS, {location, length, rt->nDisplayItems, text}, {});
    rt->nDisplayItems += 72 * length + 12;
}

// One variable of a display statement: 148, or 146 for a data location.
void ShowVariable(const VARENTRY& v, int a, int b) {
    // Column and width are split into low and high halves because this operand list holds 16-bit
    // words: column 70000 goes out as 4464 and 1. The flags a and b reach only the OP_SHOWVAR
    // form.
    if (v.nClass == 1 && v.d.nType == VAR_PUNCH)
        OBJECTL(OP_SHOWLOC, {}, {3, (int16_t)(v.nColumn & 0xFFFF), (int16_t)(v.nColumn >> 16), 0, 0});
    else if (v.nClass == 1 && v.d.nType == VAR_FIELD)
        OBJECTL(OP_SHOWLOC, {},
                {4, (int16_t)(v.nColumn & 0xFFFF), (int16_t)(v.nColumn >> 16),
                 (int16_t)(v.nColWidth & 0xFFFF), (int16_t)(v.nColWidth >> 16)});
    else
        OBJECT(OP_SHOWVAR, 3, std::vector<int32_t>{v.nNumber, a, b}.data());
}

void TextItem(int32_t position) {
    // The cast to unsigned keeps the shift from spreading a sign bit into the high half.
    OBJECT2(OP_LISTLABELS, position & 0xFFFF, (int32_t)((uint32_t)position >> 16));
}

// Opens an output at the next display position and moves that position on by 4. The items follow,
// and the caller must close the output with OP_OUTEND.
void Start(rtcomm* rt, int kind, int x, int r1, int r2) {
    OBJECTL(OP_OUTSTART, {rt->nDisplayItems}, {kind, x, r1, r2});
    rt->nDisplayItems += 4;
}

// LIST, LIST CSV, SHOW and ELIST.
void Display(rtcomm* rt, int kind) {
    int t = 0, h = 0, q = 0;
    // Only LIST tries the word CSV, which turns kind 1 into 7. The flags must be known before
    // Start, because they are operands of the opening instruction.
    if (kind == 1 && rt->cUpper == 'C' && rtkeyw("CSV")) {
        kind = 7;
        if (rt->cChar == '(') {
            rtchar(1);
            // Letters may come in any order and may repeat, parted by commas: (H,Q) sets h and q
            // and leaves t at 0. Empty parentheses end in fault 35, since a letter is expected
            // first.
            for (;;) {
                if (rt->cUpper == 'H')
                    h = 1;
                else if (rt->cUpper == 'T')
                    t = 1;
                else if (rt->cUpper == 'Q')
                    q = 1;
                else {
                    Pending(35);
                    return;
                }
                rtchar(1);
                if (rt->cChar == ',') {
                    rtchar(1);
                    continue;
                }
                if (!Want(rt, ')', 40)) return;
                break;
            }
        }
    }
    Start(rt, kind, t, h, q);
    for (;;) {
        if (rt->cChar == '\'' || rt->cChar == '"') {
            int32_t position = 0;
            if (rttxit(1, &position) != 0) return;
            TextItem(position);
        } else if (rt->cChar == '#') {
            // Only LIST and LIST CSV take a table; SHOW and ELIST end in fault 35.
            if (kind != 1 && kind != 7) {
                Pending(35);
                return;
            }
            rtchar(1);
            char name[9];
            if (rtnamep(name) != 0) {
                Pending(51);
                return;
            }
            TABLEDIRENTRY e;
            // The directory name is a fixed field of eight characters, padded with blanks and
            // without a closing zero, so the name is copied over a blank field.
            memset(&e, 0, sizeof e);
            memset(e.cName, ' ', 8);
            memcpy(e.cName, name, strlen(name));
            if (rttabf(1, &e, 1) != 1) {
                Pending(65);
                return;
            }
            // Ten words describe the table: two for its start, then columns, rows, four words of
            // name and the two kinds. They are widened afterwards because OBJECT takes 32-bit
            // operands.
            int16_t w[10];
            ClPutLong(w, e.nStart);
            w[2] = e.nCols;
            w[3] = e.nRows;
            memcpy(w + 4, e.cName, 8);
            w[8] = e.nCellKind;
            w[9] = e.nKind;
            int32_t ops[10];
            for (int i = 0; i < 10; ++i)
                ops[i] = w[i];
            OBJECT(OP_PRINTARRAY, 10, ops);
        } else if (rt->cChar == '$' || rt->cChar == '&' || rt->cChar == '*') {
            int a = 0, b = 0;
            // The marks & and * may stand in either order before the variable, and repeating one
            // changes nothing.
            while (rt->cChar == '&' || rt->cChar == '*') {
                (rt->cChar == '&' ? a : b) = 1;
                rtchar(1);
            }
            if (rtvarr(0) != 0) return;
            ShowVariable(rt->opnd, a, b);
        } else if (rtkeyw("BELL")) {
            OBJECT1(OP_DISPLAYWORD, 1);
        } else if (rtkeyw("CLEAR")) {
            OBJECT1(OP_DISPLAYWORD, 2);
        } else if (rtkeyw("SERIAL")) {
            OBJECT1(OP_DISPLAYWORD, 3);
        } else {
            Pending(35);
            return;
        }
        if (rt->cChar != '.') break;
        rtchar(1);
    }
    OBJECT0(OP_OUTEND);
}

// HOLD, REPLY and ACCEPT: a variable, then '.' and the question.
void Dialogue(rtcomm* rt, int kind) {
    if (!DataOnly(rt)) return;
    int type = rtdefv(1, 0, nullptr);
    if (rt->nError != 0 || type < 0) return;
    // Taken as a copy because rt->targ is a shared work entry and the question is still to be read
    // before the variable is used.
    VARENTRY v = rt->targ;
    // The target needs a directory number unless it is a data location (class 1), which is
    // addressed by its columns.
    if (v.nNumber <= 0 && v.nClass != 1) {
        Pending(6);
        return;
    }
    int16_t t = v.d.nType;
    // REPLY takes only single-coded and integer variables. HOLD and ACCEPT refuse reals and
    // repeated fields, and allow coded variables up to 26 codes; 27 give fault 7.
    if (kind == 4) {
        if (t != VAR_SINGLE && t != VAR_INTEGER && t != VAR_INT64) {
            Pending(3);
            return;
        }
    } else {
        if (t == VAR_REAL || (v.d.nType == VAR_FIELD && v.nRepeat > 0)) {
            Pending(3);
            return;
        }
        if ((t == VAR_SINGLE || t == VAR_MULTI) && v.d.nCount > 26) {
            Pending(7);
            return;
        }
    }
    if (!Want(rt, '.', 35)) return;
    int32_t text = 0;
    if (rttxit(1, &text) != 0) return;
    // The output is opened only after variable and question have passed their checks, so no fault
    // above can leave it without its OP_OUTEND.
    Start(rt, kind, 0, 0, 0);
    ShowVariable(v, 0, 0);
    TextItem(text);
    OBJECT0(OP_OUTEND);
}

// GOTO and GOOUTTO: a label, or $v(label, ...).
void Jump(rtcomm* rt, bool out) {
    if (rt->cChar != '$') {
        rtposn(out ? OP_GOOUT : OP_GOTO, 1, 1);
        // After a plain GOTO the next statement cannot be reached by falling through. GOOUTTO and
        // the indexed form below leave the flag alone.
        if (rt->nError == 0 && !out) rt->bInaccessible = 1;
        return;
    }
    if (rtvarr(0) != 0) return;
    VARENTRY v = rt->opnd;
    if (v.d.nType != VAR_SINGLE || v.nArray == 1) {
        Pending(3);
        return;
    }
    if (!Want(rt, '(', 40)) return;
    if (v.nArray == 2)
        OBJECTL(OP_LOADCODECOL, {v.nColumn}, {});
    else
        rtload(v);
    // The length operand counts two words for each label reference and one more: a variable with 3
    // codes gives 7. It is written from the code count before the labels are read, which is why
    // their number is compared with that count at the end.
    OBJECT1(out ? OP_GOOUTINDEX : OP_GOTOINDEX, 2 * v.d.nCount + 1);
    int n = 0;
    for (;;) {
        rtposn(-1, 1, 1);
        if (rt->nError != 0) return;
        ++n;
        if (rt->cChar != ',') break;
        rtchar(1);
    }
    if (!Want(rt, ')', 40)) return;
    if (n != v.d.nCount) Pending(32);
}

void Label(rtcomm* rt) {
    rtposn(0, 2, 1);
    if (rt->nError != 0) return;
    // In a manipulation stage the start of the pass moves to the word that follows the label.
    if (rt->nStageKind == STAGE_MANIP) rt->nPassStart = rt->nCodePos;
    // Control can arrive here by a jump as well as from the statement above, so the formats are
    // handled at the label too, not only after FORMAT= in rtsimple.
    rtfmtx();
}

// PRINT and PUNCH: ALL (each card) or a data area.
void PrintPunch(rtcomm* rt, bool punch) {
    if (!DataOnly(rt)) return;
    int b = 0, file = 1;
    if (punch) {
        file = FileLetter(rt, 'Z');
        if (file < 0) {
            Pending(172);
            return;
        }
        if (file == 0) file = 1;
    } else if (rt->cUpper == 'B' && !IsNameChar(rt->cNext)) {
        // cNext is the next non-blank character, so B counts as the option only when no name
        // character follows it; otherwise the letter is left for the area below.
        b = 1;
        rtchar(1);
    }
    auto emit = [&](int32_t location, int32_t length) {
        if (punch)
            OBJECTL(OP_WRITE, {location}, {file, (int16_t)(length & 0xFFFF), (int16_t)(length >> 16)});
        else
            OBJECTL(OP_SHOWCOLS, {location, length}, {b});
    };
    if (rt->cUpper == 'A' && rtkeyw("ALL")) {
        // With several cards each one gets its own instruction, starting at card * 100 + 1, so
        // card 3 starts at 301. Otherwise one area from column 1 covers the whole record.
        if (rt->nRecordMode > 0)
            for (int card = 1; card <= rt->nCards; ++card)
                emit(card * 100 + 1, CardLength());
        else
            emit(1, rt->nRecordMode == 0 ? CardLength() : rt->nRecordLength);
        return;
    }
    int32_t location = 0, length = 0;
    if (rtbuffer(&location, &length) != 0) return;
    emit(location, length);
}

// A label reference of EREC= or EFIL=, or two zero words.
void EndLabel(rtcomm* rt, const char* word) {
    if (rt->cUpper == word[0] && rtkeyw(word)) {
        rtposn(-1, 1, 1);
        if (rt->cChar == '.') rtchar(1);
        return;
    }
    // The zero words hold the place of the absent reference, so what follows in the instruction
    // keeps its position.
    int16_t zero[2] = {0, 0};
    OBJWORDS(zero, 2);
}

void Read(rtcomm* rt) {
    if (!DataOnly(rt)) return;
    rt->bReadStmt = 1;
    int mode = 0;
    if (rt->cUpper == 'N' && rtkeyw("NEXT"))
        mode = 1;
    else if (rt->cUpper == 'R' && rtkeyw("REWIND"))
        mode = 2;
    int file = FileLetter(rt, 'D');
    if (file == 0) file = 1; // no letter: file A
    // File 1 cannot be rewound, and since a missing letter means file 1, REWIND without a letter
    // is refused as well. REWIND(B) selects file 2.
    if (file < 0 || (mode == 2 && file == 1)) {
        Pending(173);
        return;
    }
    if (mode == 2) {
        OBJECT1(OP_SELECTFILE, file);
        return;
    }
    int32_t location = 0, length = 0;
    if (rtbuffer(&location, &length) != 0) return;
    if (rt->cChar == '.') rtchar(1);
    OBJECTL(OP_READ2, {location}, {mode, file, (int16_t)(length & 0xFFFF), (int16_t)(length >> 16)});
    // The order is fixed: EREC= first, then EFIL=. An EREC= written after EFIL= is not read here
    // and ends in the missing-comma fault.
    EndLabel(rt, "EREC=");
    if (rt->nError == 0) EndLabel(rt, "EFIL=");
}

// The bit range of a WRITE BACK variable: first bit counted from the start of the variables, and bits.
bool BitRange(const VARENTRY& v, int64_t* first, int64_t* bits) {
    // Addresses count 16-bit words from 1: address 3 with first bit 5 starts at 2 * 16 + 5 = 37. A
    // multi-coded variable takes one bit per code. For an unlisted type the outputs stay
    // untouched.
    int64_t width = 0;
    switch (v.d.nType) {
    case VAR_SINGLE:
        width = v.d.nWidth;
        break;
    case VAR_MULTI:
        width = v.d.nCount;
        break;
    case VAR_REAL:
    case VAR_INTEGER:
    case VAR_INT64:
    case VAR_TEXT:
        width = v.d.nWidth;
        break;
    default:
        return false;
    }
    *first = (int64_t)(v.d.nAddress - 1) * 16 + v.d.nFirstBit;
    *bits = width;
    return true;
}

void Write(rtcomm* rt) {
    // MARK and BACK are accepted in other stages too; only the plain WRITE is tied to the DATA
    // stage.
    bool mark = rt->cUpper == 'M' && rtkeyw("MARK");
    bool back = !mark && rt->cUpper == 'B' && rtkeyw("BACK");
    if (!mark && !back) {
        if (!DataOnly(rt)) return;
        OBJECT0(OP_WRITEBACK);
        rt->bWriteback = 1;
        return;
    }
    // Without parentheses the number is 1. Numbers run from 0 to 9999 and are kept plus one, so
    // that 0 stays free to mean none.
    int32_t n = 1;
    if (rt->cChar == '(') {
        rtchar(1);
        n = rtnum16();
        if (rt->nError != 0) return;
        if (n < 0 || n > 9999) {
            Pending(36);
            return;
        }
        if (!Want(rt, ')', 40)) return;
    }
    if (mark) {
        OBJECT1(OP_WRITEMARK, n + 1);
        if (n + 1 > rt->nWriteMarkTop) rt->nWriteMarkTop = n + 1;
        return;
    }
    std::vector<std::pair<int64_t, int64_t>> ranges; // first bit, end bit (exclusive)
    while (rt->cChar == '$') {
        if (rtvarr(0) != 0) return;
        const VARENTRY& v = rt->opnd;
        bool systemX = v.d.nOrigin == -1 && rt->nStageKind == STAGE_DATA && !lpads->bCsvData;
        int64_t first = 0, bits = 0;
        if (v.nClass != 0 || systemX || v.nArray != 0 || !BitRange(v, &first, &bits)) {
            Pending(3);
            return;
        }
        ranges.push_back({first, first + bits});
        if (rt->cChar != '.') break;
        rtchar(1);
    }
    // Sorting by first bit lets each range be compared with just the last merged one.
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    bool overlap = false;
    for (const auto& r : ranges) {
        // Ranges that only touch are joined silently: 0-16 and 16-32 become 0-32. With 0-16 and
        // 8-24 the result is 0-24 and the overlap is noted. The maximum keeps the longer end when
        // one range lies inside another.
        if (!merged.empty() && r.first <= merged.back().second) {
            if (r.first < merged.back().second) overlap = true;
            merged.back().second = std::max(merged.back().second, r.second);
        } else {
            merged.push_back(r);
        }
    }
    // The limit applies after merging, so more than 100 variables can pass when their bits adjoin.
    if (merged.size() > 100) {
        Pending(105);
        return;
    }
    // Reported through rterror and not as the statement's fault here; the merged ranges are still
    // written.
    if (overlap) rterror(29);
    // Each range takes four words, first bit and bit count with the low half first, so 3 ranges
    // announce 12 words.
    OBJECT2(OP_UPDATEHELD, n + 1, 4 * (int32_t)merged.size());
    for (const auto& r : merged) {
        int32_t first = (int32_t)r.first, bits = (int32_t)(r.second - r.first);
        int16_t w[4] = {(int16_t)(first & 0xFFFF), (int16_t)((uint32_t)first >> 16), (int16_t)(bits & 0xFFFF),
                        (int16_t)((uint32_t)bits >> 16)};
        OBJWORDS(w, 4);
    }
    // Zero counts as not yet set; without that test no number could ever become the lowest.
    if (rt->nWriteBackLow == 0 || n + 1 < rt->nWriteBackLow) rt->nWriteBackLow = n + 1;
}

void Zero(rtcomm* rt) {
    if (!DataOnly(rt)) return;
    if (rt->cUpper == 'T' && rtkeyw("TOFINISH")) {
        // The operand is the number of variables known at this point of the compilation.
        OBJECT1(OP_RESETVARS, rt->nVars);
        return;
    }
    if (rt->cChar != '$') {
        OBJECT0(OP_CLEARRECORD);
        return;
    }
    for (;;) {
        if (rtvarr(0) != 0) return;
        const VARENTRY& v = rt->opnd;
        // The array test comes first. Among data locations a punch is always one column, while a
        // field blanks its full width; the rest are zeroed by number.
        if (v.nArray == 1)
            OBJECTL(OP_CLEARARRAY, {v.d.nAddress - 1, v.nDim[1]}, {});
        else if (v.nClass == 1 && v.d.nType == VAR_PUNCH)
            OBJECTL(OP_BLANKCOLS, {v.nColumn, 1}, {});
        else if (v.nClass == 1)
            OBJECTL(OP_BLANKCOLS, {v.nColumn, v.nColWidth}, {});
        else
            OBJECT1(OP_ZERO, v.nNumber);
        if (rt->cChar != '.') break;
        rtchar(1);
    }
}

void Unload(rtcomm* rt) {
    if (!DataOnly(rt)) return;
    int32_t n = rtnum16();
    if (rt->nError != 0) return;
    if (n < 1 || n > rt->nCards) {
        Pending(8);
        return;
    }
    // The card's type is checked only when card columns have been given. A valid card 2 is placed
    // from 201.
    if (rt->nCardColCount > 0 && rt->nCardType[n] == 0) {
        Pending(114);
        return;
    }
    OBJECTL(OP_PLACECARD, {n * 100 + 1}, {});
}

// A weight of SELECT WR or WQ: 1 (none) or a variable of type W, I or J.
void Weight(rtcomm* rt, int32_t* set, VARENTRY* entry) {
    // Choosing 1 clears only the flag; the old entry stays but LoadWeight tests the flag first. On
    // a fault neither is changed, so the former weight remains in force.
    if (rt->cChar == '1') {
        rtchar(1);
        *set = 0;
        return;
    }
    if (rt->cChar != '$') {
        Pending(42);
        return;
    }
    if (rtvarr(0) != 0) return;
    int16_t t = rt->opnd.d.nType;
    if ((t != VAR_REAL && t != VAR_INTEGER && t != VAR_INT64) || rt->opnd.nClass != 0) {
        Pending(3);
        return;
    }
    *set = 1;
    *entry = rt->opnd;
}

// STUB and BANNER: 0 or a variable of type S or M.
void Axis(rtcomm* rt, int16_t* number) {
    if (rt->cChar == '0') {
        rtchar(1);
        *number = 0;
        return;
    }
    if (rtvarr(0) != 0) return;
    int16_t t = rt->opnd.d.nType;
    if ((t != VAR_SINGLE && t != VAR_MULTI) || rt->opnd.nClass != 0) {
        Pending(3);
        return;
    }
    *number = rt->opnd.nNumber;
}

void Select(rtcomm* rt) {
    for (;;) {
        // Each option takes effect as soon as it is read, so those before a faulty one stay set.
        if (rtkeyw("BUFFER")) {
            if (!DataOnly(rt)) return;
            int32_t n = rtnum16();
            if (rt->nError != 0) return;
            if (n < 0 || n > rt->nCards) {
                Pending(8);
                return;
            }
            if (n > 0 && rt->nCardType[n] == 0) {
                Pending(114);
                return;
            }
            // Card 0 names no single card; with card data it is reported but still accepted.
            if (n == 0 && rt->nCards > 0) rterror(39);
            rt->nSelBuffer = n;
        } else if (rtkeyw("LEVEL")) {
            int bits = 0;
            for (;;) {
                int32_t n = rtnum16();
                if (rt->nError != 0) return;
                if (n < 1 || n > 16) {
                    Pending(35);
                    return;
                }
                // Levels are gathered in a local value, so LEVEL 1.3 combines masks 0 and 2 and
                // replaces the former setting instead of adding to it.
                bits |= rt->nMaskBit[n - 1];
                // A '.' followed by a digit goes on with the levels; otherwise it parts the options.
                if (rt->cChar != '.' || rt->cNext < '0' || rt->cNext > '9') break;
                rtchar(1);
            }
            rt->nSelLevel = (int16_t)bits;
        } else if (rtkeyw("WR")) {
            Weight(rt, &rt->bSelWR, &rt->selWR);
        } else if (rtkeyw("WQ")) {
            Weight(rt, &rt->bSelWQ, &rt->selWQ);
        } else if (rtkeyw("STUB")) {
            Axis(rt, &rt->nSelStub);
        } else if (rtkeyw("BANNER")) {
            Axis(rt, &rt->nSelBanner);
        } else {
            Pending(35);
            return;
        }
        if (rt->nError != 0 || rt->cChar != '.') return;
        rtchar(1);
    }
}

void Format(rtcomm* rt) {
    if (rt->bCondPending) {
        Pending(28);
        return;
    }
    rtfmt(1);
    if (rt->nError != 0) return;
    // Only marks the change. rtsimple sends the formats when the first other statement arrives, so
    // a run of FORMAT= statements is sent once.
    rt->bFormatSwitch = 1;
}

void Ignore(rtcomm* rt) {
    bool off = rt->cUpper == 'O' && rtkeyw("OFF");
    for (;;) {
        char name[5] = "";
        int n = 0;
        bool special = rt->cChar == '%';
        if (special) {
            name[n++] = '%';
            rtchar(1);
        }
        // Takes exactly three name characters after the optional %. The five bytes of name hold
        // the longest case, % and three, with its closing zero.
        for (int i = 0; i < 3; ++i) {
            if (special && i == 2 && !IsNameChar(rt->cChar)) {
                name[n++] = ' '; // a special text of two letters ("%JH ")
                break;
            }
            if (!IsNameChar(rt->cChar)) {
                Pending(special ? 74 : 71);
                return;
            }
            name[n++] = rt->cUpper;
            rtchar(1);
        }
        if (IsNameChar(rt->cChar)) {
            Pending(special ? 74 : 71);
            return;
        }
        int at = -1;
        for (int i = 0; i < rt->nIgnore; ++i)
            if (strcmp(rt->cIgnore[i], name) == 0) at = i;
        if (off) {
            if (at >= 0) {
                // Closes the gap, five bytes a name: removing entry 1 of 4 moves two names, 10
                // bytes. Taking off an absent name does nothing, and adding a present one is
                // skipped, so the list holds no duplicates.
                memmove(rt->cIgnore[at], rt->cIgnore[at + 1], 5 * (size_t)(rt->nIgnore - at - 1));
                --rt->nIgnore;
            }
        } else if (at < 0) {
            if (rt->nIgnore >= 100) {
                Pending(105);
                return;
            }
            strcpy(rt->cIgnore[rt->nIgnore++], name);
        }
        if (rt->cChar != '.') return;
        rtchar(1);
    }
}

// One statement, up to and past its comma.
void Statement(rtcomm* rt) {
    // The kinds given to Display and Dialogue end up in OP_OUTSTART: 1 LIST, 2 SHOW, 3 HOLD, 4
    // REPLY, 5 ACCEPT, 6 ELIST.
    switch (rt->nCode) {
    case ST_ACCEPT:
        Dialogue(rt, 5);
        break;
    case ST_CHECKPOINT:
        Checkpoint(rt);
        break;
    case ST_COUNT:
        Count(rt);
        break;
    case ST_MANIP:
    case ST_TABULATE:
    case ST_PLUSTAB:
        memcpy(rt->nFmtBefore, lpads->nSetfmtValue, sizeof rt->nFmtBefore);
        rt->bFmtTable = 1;
        rttabstmt();
        // A table statement's own formats stay with the table.
        memcpy(lpads->nSetfmtValue, rt->nFmtBefore, sizeof rt->nFmtBefore);
        rt->bFmtTable = 0;
        // Leaves without EndComma, so the closing comma of a table statement is not looked for
        // here.
        return;
    case ST_ELIST:
        Display(rt, 6);
        break;
    case ST_SELECT:
        Select(rt);
        break;
    case ST_FORMAT:
        Format(rt);
        break;
    case ST_GOTO:
    case ST_GOOUTTO:
        Jump(rt, rt->nCode == ST_GOOUTTO);
        break;
    case ST_GOBACK:
        OBJECT0(OP_GOBACK);
        break;
    case ST_HOLD:
        Dialogue(rt, 3);
        break;
    case ST_LIST:
        Display(rt, 1);
        break;
    case ST_LABEL:
        Label(rt);
        break;
    case ST_PRINT:
        PrintPunch(rt, false);
        break;
    case ST_PUNCH:
        PrintPunch(rt, true);
        break;
    case ST_READ:
        Read(rt);
        break;
    case ST_REPLY:
        Dialogue(rt, 4);
        break;
    case ST_SHOW:
        Display(rt, 2);
        break;
    case ST_STOP:
        OBJECT0(OP_STOP);
        break;
    case ST_UNLOADTO:
        Unload(rt);
        break;
    case ST_WRITE:
        Write(rt);
        break;
    case ST_ZERO:
        Zero(rt);
        break;
    case ST_ASSIGNI:
    case ST_ASSIGNW:
        rtassign();
        break;
    case ST_IGNORE:
        Ignore(rt);
        break;
    default:
        Pending(43);
        break;
    }
    EndComma(rt);
}

} // namespace

// Reads a data area: a field variable, a card number or nothing, which means the whole record or
// card from column 1. Returns 0 or the fault. The defaults are stored before the card is checked,
// so the outputs count only when the result is 0.
int rtbuffer(int32_t* location, int32_t* length) {
    rtcomm* rt = RT();
    if (rt->cChar == '$') {
        if (rtvarr(0) != 0) return rt->nError;
        if (rt->opnd.d.nType != VAR_FIELD || rt->opnd.nClass != 1) return Pending(3);
        *location = rt->opnd.nColumn;
        *length = rt->opnd.nColWidth;
        return 0;
    }
    *location = 1;
    *length = CardLength();
    if (rt->cChar >= '0' && rt->cChar <= '9') {
        int32_t n = rtnum16();
        if (rt->nError != 0) return rt->nError;
        if (n > rt->nCards) return Pending(8);
        if (n >= 1 && rt->nCardType[n] == 0) return Pending(114);
        if (n == 0 && rt->nCards > 0) rterror(39);
        *location = n * 100 + 1;
    }
    return 0;
}

namespace {

// `$*` alone into an integer variable from CSV data: the field's whole number read and stored by one
// instruction, as the expression would store it.
bool FieldStoredWhole(rtcomm* rt, const VARENTRY& t) {
    if (rt->cChar != '$' || rt->cNext != '*' || !lpads->bCsvData || t.nClass != 0 || t.nArray != 0 ||
        t.nNumber <= 0 || (t.d.nType != VAR_INTEGER && t.d.nType != VAR_INT64))
        return false;
    // Looks ahead without consuming: the peek starts at $, the first step meets * and the second
    // what follows. Anything but a comma, as in $*+1, returns false with the reader still at $ for
    // rtexpr. On a match two real steps stop at the comma that EndComma expects.
    rtchar(2);
    rtchar(3);
    rtchar(3);
    if (rt->cPeek != ',') return false;
    rtchar(1);
    rtchar(1);
    OBJECT2(OP_CURRENT, t.nNumber, CURRENT_STORE_WHOLE);
    return true;
}

} // namespace

void rtassign() {
    rtcomm* rt = RT();
    VARENTRY t = rt->targ;
    memset(&rt->opnd, 0, sizeof rt->opnd);
    if (FieldStoredWhole(rt, t)) return;
    // Must be set before rtexpr, which works under it, and is cleared before the fault test so
    // that it never outlasts the assignment.
    rt->bIntArith = rt->nCode == ST_ASSIGNI && t.d.nType != VAR_REAL && FMT(FMT_TRU) != 0;
    rtexpr(0);
    rt->bIntArith = 0;
    if (rt->nError != 0) return;
    OBJECT0(OP_RESULT);
    // The order matters: an array element and a data location are stored in their own way whatever
    // their type, and only then does the type choose between real and integer, the latter with 4
    // or 8 bytes.
    if (t.nArray == 1)
        OBJECT1(OP_ELEMENT, 2);
    else if (t.nClass == 1)
        OBJECTL(OP_REALTOCOLS, {t.nColumn, t.nColWidth}, {});
    else if (t.d.nType == VAR_REAL)
        OBJECTL(OP_STOREREAL, {t.d.nAddress}, {});
    else
        OBJECTL(OP_STOREINT, {t.d.nAddress}, {t.d.nType == VAR_INTEGER ? 4 : 8});
}

// Expects nCode to hold a statement already recognised. Each round compiles it and has rtstmt
// fetch the next; a code outside 1 to 99 is left in nCode for the caller.
void rtsimple() {
    rtcomm* rt = RT();
    for (;;) {
        Statement(rt);
        rtstmt();
        if (RtStopped()) return;
        if (rt->bFormatSwitch && rt->nCode != ST_FORMAT) {
            rtfmtx();
            // The formats just sent belong to no statement, so the new statement's own code is
            // taken to begin after them.
            rt->nStmtCode = rt->nCodePos;
        }
        if (rt->nCode < 1 || rt->nCode > 99) return;
    }
}
