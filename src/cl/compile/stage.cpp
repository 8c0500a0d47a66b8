// Compilation part 2: a stage opens; the DATA stage's preamble statements.
#include "cl/compile/stage.h"

#include <cstdio>
#include <cstring>

#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/backend/variables.h"
#include "cl/compile/directories.h"
#include "cl/compile/formats.h"
#include "cl/compile/label_file.h"
#include "cl/compile/listing.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/statement.h"
#include "cl/compile/statement.h"
#include "cl/compile/texts.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_words.h"
#include "cl/run/run_files.h"
#include "cl/run/work_store.h"
#include "common/paths.h"

namespace {

// The index is the stage kind that rtstage stores in nStageKind. Slot 0 stays empty because kind 0
// there means that no stage word matched. kStageListed runs parallel, so a new stage needs an
// entry at the same index in both arrays.
const char* const kStageWords[] = {"", "DATA", "TABLES", "MANIP", "PRINT", "SHEETS", "DECK"};
const char* const kStageListed[] = {"", "(data)", "(tables)", "(manip)", "(print)", "(sheets)", "(deck)"};

// A column count of zero or less falls back to 80. The column checks of CardNumber and Serial use
// this as their upper bound for card data.
int CardLength() {
    return lpads->nCardCols > 0 ? lpads->nCardCols : 80;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A whole number at the current character; false when there is none.
bool ReadNumber(int32_t* value) {
    rtcomm* rt = RT();
    if (!IsDigit(rt->cChar)) return false;
    int64_t v = 0;
    while (IsDigit(rt->cChar) && !RtStopped()) {
        // The sum stops growing once it reaches 100000000000, but the digits are still consumed,
        // so a long number cannot overflow 64 bits or leave digits behind. The result is then
        // capped: 4294967297 comes back as 2147483647 and fails the caller's range check, where a
        // plain cast would have turned it into 1.
        if (v < 100000000000LL) v = v * 10 + (rt->cChar - '0');
        rtchar(1);
    }
    *value = v > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)v;
    return true;
}

// Ends a preamble statement: its comma, then the next statement. A fault is left for rtstmt.
void EndStatement(int fault = 0) {
    rtcomm* rt = RT();
    // A missing comma is reported only when neither the caller nor an earlier step has a fault, so
    // the first cause is kept. The comma is consumed only on a clean statement; rtstmt is called
    // in both cases.
    if (fault == 0 && rt->nError == 0 && rt->cChar != ',') fault = 44;
    if (fault != 0)
        rt->nError = (int16_t)fault;
    else if (rt->nError == 0)
        rtchar(1);
    rtstmt();
}

// Runs at the start of each stage, before the stage word is read. The stage's faults and level
// must be folded into the run's totals before they are cleared, or they would be lost.
void ResetStage(rtcomm* rt) {
    // Faults reported while the reader was ahead of the stage (a line read before START) stay counted.
    rt->nRunFaults += rt->nStageFaults;
    // The run's level only rises here: run level 1 and stage level 2 give 2, while run level 2 and
    // stage level 1 stay at 2.
    if (rt->nRunLevel < rt->nStageLevel) rt->nRunLevel = rt->nStageLevel;
    rt->nStageLevel = 0;
    rt->nStageWarnings = rt->nStageFaults = 0;
    rt->nJumps = rt->nDests = 0;
    rt->nIfLevel = 0;
    rt->bCondPending = rt->bInaccessible = rt->bFilter = rt->bWriteback = 0;
    memset(rt->nBranchSlot, 0, sizeof rt->nBranchSlot);
    memset(rt->nEndSlot, 0, sizeof rt->nEndSlot);
    memset(rt->nSlot, 0, sizeof rt->nSlot);
    // Code positions count from 1, not 0, and the statement and pass starts below have to agree
    // with it.
    rt->nCodePos = 1;
    rt->nLargestCode = 0;
    rt->nStmtStart = rt->nStmtCode = rt->nPassStart = 1;
    rt->bPassOpen = 0;
    rt->nWindowFirst = rt->nWindowLast = rt->nWindowMost = 0;
    rt->nWorkArea = 0;
    rt->nStageTables = 0;
    rt->nVars = rt->nIdfVars = rt->nOtherVars = 0;
    rt->nLabels = rt->nRefs = 0;
    rt->nTakenVars = 0;
    // One word is only the starting value. EndPreamble sets the real record size for a DATA stage
    // and TakeOverVariables for a TABLES stage.
    rt->nWordsPerRecord = 1;
    rt->nRecordBits = 0;
    rt->nDataWords = 0;
    rt->nTempWords = 0;
    rt->nTempPos = 1;
    rt->nTempBits = 0;
    rt->nCurCard = 0;
    rt->nDisplayItems = 1;
    rt->bFormatSwitch = rt->bFormatStmt = rt->bFormat150 = 0;
    rt->nWriteMarkTop = rt->nWriteBackLow = 0;
    rt->nArrayBytes = 0;
    rt->nSelBuffer = 0;
    rt->nSelLevel = rt->nSelStub = rt->nSelBanner = 0;
    rt->bSelWR = rt->bSelWQ = 0;
    // The size comes from the destination, so nSetfmtStartValue must be at least as large as
    // nFmtSent.
    memcpy(rt->nFmtSent, lpads->nSetfmtStartValue, sizeof rt->nFmtSent);
}

// Called for a DATA stage only; rtstage leaves the card and record description alone when it opens
// a stage of another kind.
void ClearData(rtcomm* rt) {
    rt->nRecordMode = 0;
    rt->bRecordModeSet = 0;
    rt->nCards = 0;
    memset(rt->nCardType, 0, sizeof rt->nCardType);
    rt->nRecordLength = 0;
    rt->nCardColCount = 0;
    rt->nSerialCount = 0;
    rt->bSerialSet = 0;
    rt->nTempWords = 0;
    rt->bTempSet = rt->bPreserve = 0;
    rt->bOrderSet = 0;
    // The default order puts each row in its own place. ORDER replaces all twelve entries when it
    // succeeds, and EndPreamble relies on the places being a permutation of 1 to 12.
    for (int i = 1; i <= 12; ++i)
        rt->nOrder[i] = i;
    rt->bReadStmt = 0;
}

// Trailing blanks of a blank-padded field cut; the text copied into out.
void FieldText(const char* field, int width, char* out) {
    // Zero bytes are cut as well as blanks, and blanks inside the text stay. A field of width 4
    // holding "AB  " ends with n = 2. The caller's buffer needs width + 1 bytes for the
    // terminator.
    int n = width;
    while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == 0))
        --n;
    memcpy(out, field, n);
    out[n] = 0;
}

// An earlier compilation's internal file: the name given, taken relative to the script's folder
// with the extension, or the same name in the kfile folder when there is no such file.
void EarlierFile(const char* given, const char* extension, bool kfileOnly, char* out) {
    clvars* run = RUN();
    char field[PATH_LENGTH + 1];
    out[0] = 0;
    int dirLength = (int)strlen(run->szScriptDir), givenLength = (int)strlen(given);
    // Only this first candidate is tested for existence. The kfile name is returned untested, so a
    // missing file shows up when OpenEarlier tries it; out stays empty when no name could be
    // built.
    if (!kfileOnly &&
        BuildFileName(run->szScriptDir, dirLength, given, givenLength, extension, field, PATH_LENGTH) == 0) {
        FieldText(field, PATH_LENGTH, out);
        if (RunFileExists(out)) return;
    }
    if (BuildKfileName(run->szScriptDir, dirLength, given, givenLength, extension, field, PATH_LENGTH) == 0)
        FieldText(field, PATH_LENGTH, out);
}

// Opens an earlier file as a read-only unit and checks its tag; message 228 otherwise.
bool OpenEarlier(int unit, const char* name, const char* tag, void* header, int size) {
    int32_t next = 0;
    // The tag is compared over exactly eight bytes at offset 8 of the header, so callers pass tags
    // padded to eight characters and a header of at least 16 bytes. After a failure the unit is
    // already closed; after success the caller must close it.
    if (FLOPEN(lpads, unit, name, (int)strlen(name), FL_READ) != 0 ||
        flgetchars(lpads, unit, 1, header, size, &next) != 0 ||
        memcmp(static_cast<char*>(header) + 8, tag, 8) != 0) {
        LogErrorCL(lpads, 228, name, (int)strlen(name));
        RT()->nRunLevel = CL_LEVEL_PROGRAM;
        flclose(lpads, unit);
        return false;
    }
    return true;
}

void WriteSpecials(rtcomm* rt) {
    int16_t words[100];
    for (int i = 0; i < ICF_SPECIAL_TEXTS; ++i) {
        // Each position is a long that takes two of the 16-bit words, so the array has room for at
        // most 50 special texts.
        ClPutLong(words + 2 * i, rt->nSpecialPos[i]);
    }
    KATEXT(6, words, 100, &rt->nSpecialsRecord);
}

// Takes over an earlier label file's formats and special-text positions, and copies its label data
// to the end of this compilation's label file. Returns the displacement of the copy, -1 on failure.
int32_t CopyLabels(rtcomm* rt, int unit, const ILFHEADER& h, bool formats) {
    int32_t next = 0;
    // The label data is copied as one block, so every position in it moves by the same amount.
    // With the write position at 5,001 and the first free position 2,049, the displacement is
    // 2,952. It has to be taken before the copy below moves nIlfPos.
    int32_t displacement = rt->nIlfPos - ICF_FIRST_FREE;
    if (formats) {
        rt->nFmtList = 0;
        if (h.nFormats > 0) {
            int16_t head[2] = {0, 0};
            flgetwords(lpads, unit, h.nFormats, head, 2, &next);
            // The count comes from the file, so it is checked before that many words are read into
            // nFmtWords.
            if (head[1] < 0 || head[1] > 400) {
                LogErrorCL(lpads, 228, "formats", 7);
                rt->nRunLevel = CL_LEVEL_PROGRAM;
                return -1;
            }
            flgetwords(lpads, unit, next, rt->nFmtWords, head[1], &next);
            rt->nFmtList = head[1];
            rt->nFormatsRecord = h.nFormats + displacement;
        }
        if (h.nSpecials > 0) {
            int16_t words[102];
            flgetwords(lpads, unit, h.nSpecials, words, 102, &next);
            for (int i = 0; i < ICF_SPECIAL_TEXTS; ++i) {
                // The first two words of the record are skipped; the positions follow, two words
                // each. A position of 0 means no text and must stay 0, so the displacement is
                // added only to positive ones.
                int32_t p = ClLong(words + 2 + 2 * i);
                rt->nSpecialPos[i] = p > 0 ? p + displacement : 0;
            }
            rt->nSpecialsRecord = h.nSpecials + displacement;
        }
    }
    // The label data: from 2,049 up to the end marker.
    int32_t words = (h.nEndMark + 2 - ICF_FIRST_FREE) / 2;
    int16_t block[256];
    for (int32_t done = 0; done < words;) {
        int n = words - done < 256 ? words - done : 256;
        // A failed read returns -1 with the blocks copied so far left in place and nIlfPos already
        // past them.
        if (flgetwords(lpads, unit, ICF_FIRST_FREE + 2 * done, block, n, &next) != 0) return -1;
        flputwords(lpads, UNIT_ILF, rt->nIlfPos, block, n, &next);
        rt->nIlfPos = next;
        done += n;
    }
    return displacement;
}

// The earlier compilation the run names (the first of its internal data file names), "" when none.
void EarlierName(char* out) {
    out[0] = 0;
    if (lpads->nIdfCount > 0) FieldText(lpads->cIdfFile[0], (int)sizeof lpads->cIdfFile[0], out);
}

// Labels and tables of earlier compilations, at the first stage.
void TakeOverLabels(rtcomm* rt) {
    char given[PATH_LENGTH + 1];
    EarlierName(given);
    bool earlier = given[0] != 0;
    char addTo[PATH_LENGTH + 1];
    FieldText(lpads->szAddToScript, (int)strnlen(lpads->szAddToScript, PATH_LENGTH), addTo);
    int32_t next = 0;
    rt->nTableSpace = 1;
    if (earlier) {
        char name[MAX_PATH + 1];
        EarlierFile(given, "ilf", false, name);
        ILFHEADER h;
        if (!OpenEarlier(UNIT_EARLIER_ILF, name, "LABELS..", &h, sizeof h)) return;
        // Formats come from the earlier file only when no script is being added to; otherwise the
        // script's label file supplies them in the second copy. That copy gets its own
        // displacement, since nIlfPos has moved by then.
        CopyLabels(rt, UNIT_EARLIER_ILF, h, addTo[0] == 0);
        flclose(lpads, UNIT_EARLIER_ILF);
    }
    if (addTo[0] != 0) {
        char name[MAX_PATH + 1];
        EarlierFile(addTo, "ilf", true, name);
        ILFHEADER h;
        if (!OpenEarlier(UNIT_SCRIPT_ILF, name, "LABELS..", &h, sizeof h)) return;
        int32_t displacement = CopyLabels(rt, UNIT_SCRIPT_ILF, h, true);
        flclose(lpads, UNIT_SCRIPT_ILF);
        if (displacement < 0) return;
        // The record just copied still holds the positions of the old file, so a new one is
        // written with the displaced positions.
        WriteSpecials(rt);
        EarlierFile(addTo, "icf", true, name);
        ICFHEADER ih;
        if (!OpenEarlier(UNIT_SCRIPT_ICF, name, "CODE....", &ih, sizeof ih)) return;
        STAGEHEADER sh{};
        // Layouts 0 and 1 store a shorter stage header, which is converted so that the code below
        // can work with one structure.
        if (ih.nLayout <= 1) {
            char old[STAGE_HEADER_OLD];
            flgetchars(lpads, UNIT_SCRIPT_ICF, ih.nStageHeader[0], old, sizeof old, &next);
            ConvertStageHeaderCL(old, &sh);
        } else {
            flgetchars(lpads, UNIT_SCRIPT_ICF, ih.nStageHeader[0], &sh, sizeof sh, &next);
        }
        if (sh.nErrorLevel > rt->nRunLevel) rt->nRunLevel = sh.nErrorLevel;
        // Level 1 is accepted and only raises the run's level. Anything higher refuses the
        // script's tables and ends the compilation.
        if (sh.nErrorLevel > 1) {
            rterror(30);
            rt->nRunLevel = CL_LEVEL_PROGRAM;
            flclose(lpads, UNIT_SCRIPT_ICF);
            return;
        }
        if (ih.nTables <= 0) {
            rterror(56);
            flclose(lpads, UNIT_SCRIPT_ICF);
            return;
        }
        // New tables must start behind the space the script's tables occupy: an end of 500 gives a
        // start of 502. rtstage later takes this value as the stage's starting point.
        rt->nTableSpace = sh.nTableSpaceEnd + 2;
        int32_t at = ih.nTableDir;
        for (int t = 0; t < ih.nTables && !RtStopped(); ++t) {
            TABLEDIRENTRY e;
            flgetchars(lpads, UNIT_SCRIPT_ICF, at, &e, sizeof e, &next);
            at = next;
            e.nStage = 0;
            // The table's labels were moved by CopyLabels, so its label base needs the same
            // displacement or it would point at other labels.
            e.nLabelBase += displacement;
            if (rttabf(2, &e, 0) != 0) break;
            ++rt->nTablesTaken;
        }
        rt->nStageTables = 0; // they are tables of no stage of this compilation
        flclose(lpads, UNIT_SCRIPT_ICF);
        return;
    }
    // Neither: the special texts' record is written again so the header names the last one written.
    if (!earlier && rt->nSpecialsRecord != 0) WriteSpecials(rt);
}

// The DATA stage whose variables a TABLES stage uses: this compilation's first stage, or the first
// stage of the earlier compilation the run names.
void TakeOverVariables(rtcomm* rt) {
    int unit = UNIT_ICF;
    // rtstage has already stored this stage's own position. If the TABLES stage is the first one
    // and no earlier compilation is named, the header read here is its own, still all zeros; its
    // name is not DATA and fault 54 follows.
    int32_t first = rt->icf.nStageHeader[0];
    int16_t layout = ICF_LAYOUT;
    char given[PATH_LENGTH + 1];
    EarlierName(given);
    bool earlier = given[0] != 0;
    char name[MAX_PATH + 1] = "";
    int32_t next = 0;
    if (earlier) {
        EarlierFile(given, "icf", false, name);
        ICFHEADER h{};
        if (!OpenEarlier(UNIT_EARLIER_ICF, name, "CODE....", &h, sizeof h)) return;
        unit = UNIT_EARLIER_ICF;
        first = h.nStageHeader[0];
        layout = h.nLayout;
    }
    StatusTextCL(nullptr, 2, "Part 2b1");
    STAGEHEADER sh{};
    if (layout <= 1) {
        char old[STAGE_HEADER_OLD];
        flgetchars(lpads, unit, first, old, sizeof old, &next);
        ConvertStageHeaderCL(old, &sh);
    } else if (first > 0) {
        flgetchars(lpads, unit, first, &sh, sizeof sh, &next);
    }
    if (first <= 0 || strcmp(sh.cName, "DATA") != 0) {
        rterror(54);
        if (earlier) flclose(lpads, UNIT_EARLIER_ICF);
        return;
    }
    if (sh.nErrorLevel > rt->nRunLevel) rt->nRunLevel = sh.nErrorLevel;
    if (sh.nErrorLevel > 1) {
        rterror(66);
        rt->nRunLevel = CL_LEVEL_ABORT;
    }
    rt->nDataWords = sh.nIdfWords;
    // A record is five words longer than its data words: 20 data words give 25.
    rt->nWordsPerRecord = sh.nIdfWords + 5;
    StatusTextCL(nullptr, 2, "Part 2b2");
    if (layout > 4) {
        rterror(249);
        rt->nRunLevel = CL_LEVEL_PROGRAM;
    } else if (layout < 0) {
        rterror(143);
        rt->nRunLevel = CL_LEVEL_PROGRAM;
    } else {
        int32_t at = sh.nIdfVarDir;
        int count = sh.nIdfVars;
        for (int i = 0; i < count && at > 0 && !RtStopped(); ++i) {
            // The entry is zeroed for each variable, so fields that the older layouts do not hold
            // are 0 and nothing carries over from the previous variable.
            VARENTRY e{};
            if (layout == 0) {
                int16_t w[32];
                flgetwords(lpads, unit, at, w, 32, &next);
                at = next;
                memcpy(e.d.cName, w, 8);
                e.d.nType = w[6];
                e.d.nCount = w[7];
                // The word is signed, so the cast matters for high addresses: a stored 40,000
                // would otherwise read as -25,536.
                e.d.nAddress = (uint16_t)w[8];
                e.d.nFirstBit = w[9];
                e.d.nWidth = w[10];
                memcpy(e.d.nText, reinterpret_cast<char*>(w) + 28, 28);
            } else if (layout == 1) {
                // Layout 1 widens the name from 8 to 32 bytes, which moves the text to byte 32 and
                // the numeric fields to words 31 to 35. From layout 2 on, the entry is read
                // straight into the structure.
                int16_t w[40];
                flgetwords(lpads, unit, at, w, 40, &next);
                at = next;
                memcpy(e.d.cName, w, 32);
                memcpy(e.d.nText, reinterpret_cast<char*>(w) + 32, 28);
                e.d.nType = w[31];
                e.d.nCount = w[32];
                e.d.nAddress = (uint16_t)w[33];
                e.d.nFirstBit = w[34];
                e.d.nWidth = w[35];
            } else {
                flgetchars(lpads, unit, at, &e.d, sizeof e.d, &next);
                at = next;
            }
            // A name may fill all 32 bytes in the file, so the terminator is forced before rtvarf
            // gets it.
            e.d.cName[31] = 0;
            e.d.nOrigin = 1;
            e.nNumber = 0;
            if (rtvarf(&e, 0) != 0) break;
            ++rt->nTakenVars;
        }
    }
    if (earlier) flclose(lpads, UNIT_EARLIER_ICF);
}

// Card numbers and their columns.
int CardNumber(rtcomm* rt) {
    // Card statements may be repeated, each adding cards, until one of them has given columns.
    // Long records, which have a negative mode, exclude cards altogether.
    if (rt->nCardColCount > 0) return 78;
    if (rt->nRecordMode < 0) return 79;
    if (rt->cUpper == 'S') rtchar(1);
    bool bracketed = false;
    for (;;) {
        char open = rt->cChar;
        char close = open == '(' ? ')' : open == '<' ? '>' : open == '/' ? '/' : 0;
        // The brackets choose the card type: "1,(3),<4>" sets types 1, 2 and 3 for cards 1, 3 and
        // 4 and leaves nCards at 4. nCards is the highest number, not the count.
        int type = open == '(' ? 2 : open == '<' ? 3 : open == '/' ? 4 : 1;
        if (close != 0) {
            bracketed = true;
            rtchar(1);
        }
        int32_t card = 0;
        if (!ReadNumber(&card)) return 80;
        if (close != 0) {
            if (rt->cChar != close) return 80;
            rtchar(1);
        }
        if (card < 1 || card > RT_MAX_CARD) return 80;
        if (rt->nCardType[card] != 0) return 79;
        rt->nCardType[card] = (uint8_t)type;
        if (card > rt->nCards) rt->nCards = card;
        // A comma separates card numbers only when another one follows.
        if (rt->cChar == ',') {
            if (IsDigit(rt->cNext) || rt->cNext == '(' || rt->cNext == '<' || rt->cNext == '/') {
                rtchar(1);
                continue;
            }
            break;
        }
        // The comma may be left out where a bracket separates the numbers, as in "(1)(2)".
        if (IsDigit(rt->cChar) || rt->cChar == '(' || rt->cChar == '<' || rt->cChar == '/') continue;
        break;
    }
    // The positive mode is what makes a later long-record statement fail with fault 79.
    rt->nRecordMode = rt->nCards;
    // Bracketed cards need the column clause, because without it the statement is a fault; plain
    // numbers may stand alone.
    if (!rtkeyw("INCOLUMN")) return bracketed ? 43 : 0;
    if (rt->cUpper == 'S') rtchar(1);
    int32_t a = 0, b = 0;
    if (!ReadNumber(&a)) return 82;
    int count = 0;
    int32_t cols[RT_CARD_COLUMNS + 1];
    // The columns are either one range or a list of single columns. "5-7" gives 5, 6 and 7; in
    // "5,7-9" the list ends at 7, and EndStatement then meets the hyphen and reports the missing
    // comma.
    if (rt->cChar == '-') {
        rtchar(1);
        if (!ReadNumber(&b)) return 82;
        if (b < a || a < 1 || b > CardLength()) return 82;
        if (b - a + 1 > RT_CARD_COLUMNS) return 10;
        if (b - a + 1 > ICF_CARD_COLUMNS) return 290;
        for (int32_t c = a; c <= b; ++c)
            cols[count++] = c;
    } else {
        int most = rt->nRecordLength > 0 ? rt->nRecordLength : CardLength();
        for (;;) {
            if (a < 1 || a > most) return 82;
            if (count >= RT_CARD_COLUMNS) return 10;
            if (count >= ICF_CARD_COLUMNS) return 290;
            cols[count++] = a;
            if (rt->cChar == ',' && IsDigit(rt->cNext)) {
                rtchar(1);
                ReadNumber(&a);
                continue;
            }
            break;
        }
    }
    // The columns are stored only after the whole clause has passed, so a faulty one leaves
    // nCardColCount at 0.
    for (int i = 0; i < count; ++i)
        rt->nCardCols[i] = cols[i];
    rt->nCardColCount = count;
    return 0;
}

// The sign picks the kind of serial: 1 allows 19 columns and leads to a numeric IOBS, -1 allows 26
// and leads to a text one. It is kept in nSerialCount, where columns 1-5 with sign -1 give -5.
int Serial(rtcomm* rt, int sign) {
    if (rt->bSerialSet) return 78;
    // Set before the columns are read, so a second statement gets fault 78 even when the first one
    // was faulty.
    rt->bSerialSet = 1;
    // With CSV data the columns may be omitted. The count is then 19 either way, with only the
    // sign telling the kinds apart, and nSerialCols is not filled.
    if (lpads->bCsvData && rt->cChar == ',') {
        rt->nSerialCount = 19 * sign;
        return 0;
    }
    if (rt->cChar == '$') rtchar(1);
    int limit = sign > 0 ? 19 : 26;
    // Columns beyond the card length are accepted only if the long-record statement came first,
    // since the bound is read at this moment.
    int most = rt->nRecordMode < 0 ? rt->nRecordLength : CardLength();
    int count = 0;
    int32_t cols[ICF_SERIAL_COLUMNS];
    int32_t a = 0, b = 0;
    if (!ReadNumber(&a)) return 82;
    if (rt->cChar == '-') {
        rtchar(1);
        if (!ReadNumber(&b) || b < a) return 82;
    } else {
        b = a;
    }
    // Only the first item can be a range: "1-3,8" gives columns 1, 2, 3 and 8. The limit is tested
    // before each store, so ICF_SERIAL_COLUMNS must not be less than 26.
    for (;;) {
        for (int32_t c = a; c <= b; ++c) {
            if (c < 1 || c > most) return 82;
            if (count >= limit) return 10;
            cols[count++] = c;
        }
        if (rt->cChar == ',' && IsDigit(rt->cNext)) {
            rtchar(1);
            ReadNumber(&a);
            b = a;
            continue;
        }
        break;
    }
    for (int i = 0; i < count; ++i)
        rt->nSerialCols[i] = cols[i];
    rt->nSerialCount = count * sign;
    return 0;
}

int Order(rtcomm* rt) {
    static const char rows[] = "VX0123456789";
    int place = 0;
    int seen[13] = {0};
    while (!RtStopped() && rt->cChar != ',' && rt->cChar != 0x1A) {
        const char* p = strchr(rows, rt->cUpper);
        // strchr also finds the terminating zero, so a zero character needs the second test to be
        // refused.
        if (p == nullptr || *p == 0 || place >= 12) return 84;
        int row = (int)(p - rows) + 1;
        if (seen[row]) return 84;
        seen[row] = 1;
        // nOrder maps row to place. For "0123456789VX", 0 is row 3 and gets place 1, while V is
        // row 1 and gets place 11. All twelve rows must occur once, or the statement is fault 84.
        rt->nOrder[row] = ++place;
        rtchar(1);
    }
    if (place != 12) return 84;
    rt->bOrderSet = 1;
    return 0;
}

// Long records (binary or not) of n characters; the fault, 0 when none.
int LongRecords(rtcomm* rt, bool binary) {
    // Cards and long records exclude each other, and only one long-record statement is allowed.
    // The negative mode set below is what CardNumber and Serial test.
    if (rt->bRecordModeSet || rt->nRecordMode > 0) return 79;
    int32_t length = 0;
    if (!ReadNumber(&length) || length < 1 || length > RT_MAX_RECORD) return 91;
    rt->bRecordModeSet = 1;
    rt->nRecordMode = binary ? -2 : -1;
    rt->nRecordLength = length;
    rtkeyw("CHARACTERS");
    return 0;
}

// /n/: the record words kept for temporary variables; the fault, 0 when none.
int TempWords(rtcomm* rt) {
    if (rt->bTempSet) return 78;
    int32_t words = 0;
    if (rt->cChar != '/') return 187;
    rtchar(1);
    if (!ReadNumber(&words) || words < 1) return 18;
    if (rt->cChar != '/') return 187;
    rtchar(1);
    // Set only once the closing slash has been read, so a faulty statement does not block a later
    // correct one, and nTempWords keeps 0 for the default in EndPreamble.
    rt->bTempSet = 1;
    rt->nTempWords = words;
    return 0;
}

// Works on the statement rtstmt last read, so nCode must be set on entry. It returns with the
// first statement of code 0 or higher still unprocessed, or when the compilation stops.
void Preamble(rtcomm* rt) {
    for (;;) {
        if (RtStopped()) return;
        int16_t code = rt->nCode;
        if (code == ST_FORMAT) {
            rtfmt(1);
            rt->bFormatSwitch = 1;
            EndStatement();
            continue;
        }
        // rtfmtx runs once after a row of FORMAT statements, when the first other statement
        // arrives, rather than after each of them.
        if (rt->bFormatSwitch) {
            rtfmtx();
            rt->bFormatSwitch = 0;
        }
        if (code == ST_PERCENT || (code >= 251 && code <= 260)) {
            // There is no EndStatement on this path, so rttext has to move on to the next
            // statement itself; otherwise the loop would meet the same code again.
            rttext(1);
            continue;
        }
        if (code >= 0) return;
        int fault = 0;
        switch (code) {
        case -11:
            if (!rtkeyw("TEMPORARY"))
                fault = 43;
            else if (rt->bPreserve)
                fault = 78;
            else
                rt->bPreserve = 1;
            break;
        case -9:
        case -10:
            fault = LongRecords(rt, code == -10);
            break;
        case -6:
            fault = TempWords(rt);
            break;
        case -5:
            fault = Order(rt);
            break;
        case -4:
            fault = CardNumber(rt);
            break;
        case -1:
            fault = Serial(rt, 1);
            break;
        case -2:
            fault = Serial(rt, -1);
            break;
        // These two codes have no operands to handle here; EndStatement still checks their comma.
        case -7:
        case -8:
            break;
        default:
            fault = 43;
            break;
        }
        EndStatement(fault);
    }
}

void EndPreamble(rtcomm* rt) {
    int16_t order[12];
    for (int row = 1; row <= 12; ++row)
        order[rt->nOrder[row] - 1] = (int16_t)row;
    KATEXT(3, order, 12, &rt->nPunchOrderRecord);
    // The switch is on only while IOBS is entered, and the old setting is put back afterwards.
    int saved = rt->bXrefOff;
    rt->bXrefOff = 1;
    // The defaults wait until the preamble is over, because its statements come in no fixed order.
    // Three cards give a record length of 400. The temporary words must be settled before the
    // record size, which becomes 10,001 by default.
    if (rt->nRecordLength == 0) rt->nRecordLength = rt->nCards * 100 + 100;
    if (rt->nTempWords == 0) rt->nTempWords = 10000;
    rt->nWordsPerRecord = rt->nTempWords + 1;
    if (rt->nSerialCount != 0) {
        VARENTRY e{};
        strcpy(e.d.cName, "IOBS");
        e.d.nType = rt->nSerialCount > 0 ? VAR_INT64 : VAR_TEXT;
        // A numeric serial is one value whatever its number of columns; a text serial is as long
        // as its columns, so -5 becomes 5.
        e.d.nCount = (int16_t)(rt->nSerialCount > 0 ? 1 : -rt->nSerialCount);
        e.d.nOrigin = -1;
        rtidfs(&e);
        rtvarf(&e, 0);
    }
    rt->bXrefOff = saved;
    // Tested only here because the serial statement may follow the card statement.
    if (rt->nCardColCount > 0 && rt->nSerialCount == 0) rterror(89);
}

} // namespace

// Opens the stage at the current statement: it resets the counters, reads the stage word, reserves
// the header, takes over variables and labels, and reads the first statement. For a DATA stage it
// also works through the preamble. The order matters, because the later steps use positions that
// the earlier ones set.
void rtstage() {
    rtcomm* rt = RT();
    clvars* run = RUN();
    ResetStage(rt);
    int kind = 0;
    for (int k = 1; k <= 6; ++k)
        if (rtkeyw(kStageWords[k])) {
            kind = k;
            break;
        }
    rt->bNoRead = 0;
    if (kind == STAGE_DATA && rt->cChar == '(' && rtkeyw("(NOREAD)")) rt->bNoRead = 1;
    if (kind == 0 || rt->cChar != ',') {
        // A stage that is not opened has no header or code start of its own: compiling on would
        // write over the previous stage's header, so the compilation ends here.
        rterror(kind == 0 ? 43 : 44);
        rt->nRunLevel = CL_LEVEL_PROGRAM;
        return;
    }
    rtchar(1);
    rt->nStageKind = (int16_t)kind;
    lpads->nStageKind = (int16_t)kind;
    ++rt->nStages;
    char line[40];
    snprintf(line, sizeof line, "Stage %ld %s", (long)rt->nStages, kStageListed[kind]);
    RunListLine(run, LIST_SUMMARY, line);
    StatusTextCL(nullptr, 2, "Part 2a");
    // Checked before the header position is stored, so nStages - 1 stays inside the header table.
    if (rt->nStages > ICF_MAX_STAGES) {
        rterror(199);
        return;
    }
    rtalign();
    rt->nStageHeader = rt->nIcfPos;
    rt->icf.nStageHeader[rt->nStages - 1] = rt->nStageHeader;
    char zeros[ICF_STAGE_HEADER_SIZE] = {0};
    int32_t next = 0;
    // A zeroed header reserves the space, and the stage's code starts directly behind it.
    // TakeOverVariables may read this header before it has been filled in.
    flputchars(lpads, UNIT_ICF, rt->nIcfPos, zeros, sizeof zeros, &next);
    rt->nIcfPos = next;
    rt->nCodeStart = next;

    StatusTextCL(nullptr, 2, "Part 2b");
    switch (kind) {
    case STAGE_DATA:
        ClearData(rt);
        break;
    case STAGE_TABLES:
        TakeOverVariables(rt);
        break;
    default:
        rt->nTempWords = 0;
        rt->nDataWords = 0;
        rt->nWordsPerRecord = 1;
        break;
    }
    if (RtStopped()) return;

    StatusTextCL(nullptr, 2, "Part 2c");
    if (rt->nStages == 1) {
        TakeOverLabels(rt);
        if (RtStopped() || rt->nRunLevel >= CL_LEVEL_PROGRAM) return;
    }
    // Taken after TakeOverLabels, which moves nTableSpace past the tables of a script being added
    // to.
    if (kind <= STAGE_MANIP) rt->nStageSpaceStart = (int32_t)rt->nTableSpace;
    if (kind == STAGE_DATA) {
        // Room for the read instruction that the end of the stage writes here.
        int32_t zero[10] = {0};
        OBJECT(OP_NOP, 10, zero);
        rtfmtx();
    } else if (kind == STAGE_TABLES) {
        rtpass(1);
    } else if (kind == STAGE_MANIP) {
        rtfmtx();
    }
    // The first statement starts behind whatever was written above, such as the ten-word
    // placeholder of a DATA stage.
    rt->nStmtStart = rt->nStmtCode = rt->nCodePos;
    StatusTextCL(nullptr, 2, "Part 2d");
    rtstmt();
    if (kind != STAGE_DATA) return;
    Preamble(rt);
    if (!RtStopped()) EndPreamble(rt);
}
