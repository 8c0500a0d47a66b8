// Compilation part 3: a stage closes; after the last stage the internal files are completed.
#include "cl/compile/finish.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/jumps.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/label_file.h"
#include "cl/compile/label_store.h"
#include "cl/compile/listing.h"
#include "cl/compile/pp/pp.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/statement.h"
#include "cl/compile/xref.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_messages.h"
#include "cl/run/work_store.h"

namespace {

// Closes a stage and writes what follows its code into the internal control file. rtfinish checks
// the END statement, adds the last instructions, and for the stages up to MANIP has the jumps
// filled and the texts and variable directories written. nIcfPos moves on with each block, while
// the stage header collects their positions and is written last, at the place kept in
// nStageHeader. Then either Complete finishes both internal files or NextStage looks for the next
// START. The work area carries the state between these steps, so their order is fixed.
const char* const kStageWords[] = {"", "DATA", "TABLES", "MANIP", "PRINT", "SHEETS", "DECK"};

const char* VersionText() {
    clvars* run = RUN();
    return run->szVersion[0] ? run->szVersion : lpads->szShortVersion;
}

int CardLength() {
    return lpads->nCardCols > 0 ? lpads->nCardCols : 80;
}

// Only blanks and comments are left of the script.
bool RestIsEmpty(rtcomm* rt) {
    // What is unread in the statement buffer comes first, then the lines still queued in the ring,
    // starting at nRead and wrapping round.
    for (int i = rt->nPos + 1; i <= rt->nLineEnd; ++i)
        if (rt->cStmt[i] != ' ') return false;
    char cpc = (char)FMT(FMT_CPC);
    for (int q = 0; q < rt->nQueued; ++q) {
        const RTLINE& slot = rt->line[(rt->nRead + q) % RT_RING];
        bool escaped = false;
        for (int i = slot.nFirst - 1; i < slot.nLength; ++i) {
            char c = slot.cText[i];
            if (escaped) {
                escaped = false;
                continue;
            }
            // A backtick and the character after it are both passed over, so an escaped comment
            // sign does not end the line's scan.
            if (c == '`') {
                escaped = true;
                continue;
            }
            if (cpc != 0 && c == cpc) break;
            if (c != ' ') return false;
        }
    }
    return true;
}

// Statement text left after the last stage: a statement cut at the end of the script.
bool TextLeft(rtcomm* rt) {
    for (int i = rt->nPos + 1; i <= rt->nLineEnd && i <= rt->nStmtLen; ++i)
        if (rt->cStmt[i] != ' ' && rt->cStmt[i] != ',') return true;
    return !RestIsEmpty(rt);
}

// With the script at its end, 20 or fewer unread characters count as the end even when they are
// not blank; rtfinish then has TextLeft check them. For example, nStmtLen 60 and nPos 45 leave 15,
// so this is the last stage.
bool LastStage(rtcomm* rt) {
    if (!rt->bEnd) return false;
    return rt->nStmtLen - rt->nPos <= 20 || RestIsEmpty(rt);
}

// The low half goes into the first word: 70000 is stored as 4464 and 1, as 65536 + 4464 = 70000.
// The unsigned shift keeps the sign bits out of the high half.
void Put32(int32_t word, int32_t value) {
    rtfill(word, (int16_t)(value & 0xFFFF));
    rtfill(word + 1, (int16_t)((uint32_t)value >> 16));
}

// Builds the read instruction for a data stage that has none of its own.
void AutomaticRead(rtcomm* rt) {
    // opcode, first column:32, look-ahead, file letter, line length:32, record end:32, end of data:32
    int16_t w[11] = {0};
    int32_t length;
    if (rt->nCardColCount > 0) {
        w[0] = OP_READ;
        length = 0;
    } else {
        w[0] = OP_READ2;
        // A negative record mode means long records, whose length is cut to RT_MAX_RECORD;
        // otherwise the card length applies.
        length = rt->nRecordMode < 0 ? (rt->nRecordLength > RT_MAX_RECORD ? RT_MAX_RECORD : rt->nRecordLength)
                                     : CardLength();
    }
    w[1] = 1;
    w[4] = 1; // file A
    w[5] = (int16_t)(length & 0xFFFF);
    w[6] = (int16_t)((uint32_t)length >> 16);
    int32_t next = 0;
    // The 11 words go to the very start of the code, over what stands there, so the stage must
    // keep these words free for them.
    flputwords(lpads, UNIT_ICF, rt->nCodeStart, w, 11, &next);
}

void NamedJumps(rtcomm* rt) {
    StatusTextCL(nullptr, 2, "Part 3b");
    for (int32_t r = 1; r <= rt->nRefs && !RtStopped(); ++r) {
        // The reference number goes in and the code word to fill comes back in the same variable;
        // ref[0] receives the label, whose name and destination the second call fetches.
        int32_t word = r;
        int32_t ref[2] = {0, 0};
        RTPOSD(3, &word, nullptr, ref);
        int32_t label = ref[0];
        char name[9] = "        ";
        int32_t dest = 0;
        RTPOSD(0, &label, name, &dest);
        name[8] = 0;
        // Destination 0 means that the label was never set. The fault is listed with the jump's
        // code word, and the other references are still filled.
        if (dest == 0) {
            rterror(25);
            char line[40];
            snprintf(line, sizeof line, "%8ld: Jump to %.8s", (long)word, name);
            rtlistline(line);
            continue;
        }
        // A named jump takes the full destination in two words, unlike an internal jump, which
        // holds a distance in one.
        Put32(word, dest);
    }
}

void InternalJumps(rtcomm* rt) {
    StatusTextCL(nullptr, 2, "Part 3c1");
    for (int32_t j = 0; j < rt->nJumps && !RtStopped(); ++j) {
        // Jumps are stored in pairs, the code word to fill and a destination number counted from
        // 1, which lpDests turns into a code word.
        int32_t w = rt->lpJumps[2 * j];
        int32_t d = rt->lpJumps[2 * j + 1];
        int16_t value = 0;
        int32_t next = 0;
        // Code words count from 1 and take two bytes, so word 5 lies 8 bytes after nCodeStart.
        flgetw(lpads, UNIT_ICF, rt->nCodeStart + 2 * (w - 1), &value, &next);
        char line[60];
        // A word awaiting its jump still holds 0; any other value means something else was written
        // there, and it is left alone.
        if (value != 0) {
            rterror(25);
            snprintf(line, sizeof line, "%8ld: Jump origin faulty", (long)w);
            rtlistline(line);
            continue;
        }
        int32_t p = d >= 1 && d <= rt->nDests ? rt->lpDests[d - 1] : 0;
        if (p == 0) {
            // After earlier faults in the stage a missing destination is probably their
            // consequence, so it is passed over without another message.
            if (rt->nStageLevel < 2) {
                rterror(25);
                snprintf(line, sizeof line, "%8ld: Jump origin unset destination", (long)w);
                rtlistline(line);
            }
            continue;
        }
        // The unsigned distance catches backward jumps as well: from word 40 to 100 it is 60, but
        // from 100 to 40 it wraps to over four thousand million and fails the limit. 32000 also
        // fits the signed word.
        uint32_t distance = (uint32_t)(p - w);
        if (distance > 32000) {
            rterror(96);
            snprintf(line, sizeof line, "%8ld: Jump origin jump too far", (long)w);
            rtlistline(line);
            continue;
        }
        rtfill(w, (int16_t)distance);
    }
}

// Writes the variable directory, without the temporary variables when idf is set, and returns its
// position, or 0 when no entry was written.
int32_t WriteVarBlock(rtcomm* rt, bool idf, int* count) {
    if (rt->nVars > 0) rtalign();
    int32_t start = rt->nIcfPos;
    *count = 0;
    for (int n = 1; n <= rt->nVars; ++n) {
        VARENTRY& e = rt->lpVars[n - 1];
        if (idf && e.bTemporary > 0) continue;
        VARDIRENTRY d = e.d;
        d.nReserved = e.nArray == 1 ? VAR_ARRAY_MARK : 0;
        // Without the temporary words at the front of the record, addresses move down: with 10
        // such words, address 14 becomes 4. Only the copy is changed, so the directory in memory
        // keeps its addresses.
        if (idf && rt->nStageKind == STAGE_DATA) d.nAddress -= rt->nTempWords;
        int32_t next = 0;
        flputchars(lpads, UNIT_ICF, rt->nIcfPos, &d, sizeof d, &next);
        rt->nIcfPos = next;
        ++*count;
    }
    return *count > 0 ? start : 0;
}

void ListCounts(rtcomm* rt, int missing) {
    if (missing) ListLongCL(nullptr, LIST_MESSAGE, " Missing text sets", missing);
    if (rt->nStageWarnings) ListLongCL(nullptr, LIST_MESSAGE, " Warnings", rt->nStageWarnings);
    // The stage's faults pass into the run's total and the counters start again from zero, so this
    // may run only once for a stage.
    rt->nRunFaults += rt->nStageFaults;
    if (rt->nRunFaults) ListLongCL(nullptr, LIST_MESSAGE, " Errors so far", rt->nRunFaults);
    if (rt->nRunLevel < rt->nStageLevel) rt->nRunLevel = rt->nStageLevel;
    rt->nStageFaults = rt->nStageWarnings = 0;
}

void Complete(rtcomm* rt) {
    clvars* run = RUN();
    int32_t next = 0;
    ICFHEADER& h = rt->icf;
    h.nErrorLevel = rt->nRunLevel;
    h.nMinShow = run->nMinShow;
    h.nTables = (int16_t)rt->nTables;
    h.nTablesTaken = (int16_t)rt->nTablesTaken;
    h.nLayout = ICF_LAYOUT;
    h.nStages = (int16_t)rt->nStages;
    // The table directory's position is known only after the last stage, so it is written into the
    // stage headers already in the file, 24 bytes from the start of each.
    for (int s = 0; s < rt->nStages && s < ICF_MAX_STAGES; ++s)
        flputchars(lpads, UNIT_ICF, h.nStageHeader[s] + 24, &h.nTableDir, 4, &next);
    flputchars(lpads, UNIT_ICF, 1, &h, sizeof h, &next);

    StatusTextCL(nullptr, 2, "Part 3j");
    char head[256];
    flgetchars(lpads, UNIT_ILF, 1, head, sizeof head, &next);
    // A fault pending from the label file is reported now and may raise the level, so this comes
    // before the level is written at 257.
    if (rt->nError != 0) {
        rterror(rt->nError);
        rt->nError = 0;
        if (rt->nRunLevel < rt->nStageLevel) rt->nRunLevel = rt->nStageLevel;
    }
    flputw(lpads, UNIT_ILF, 257, rt->nRunLevel, &next);
    int16_t mark[5];
    // The end record is five words: the mark and eight characters copied from the file's head.
    mark[0] = ILF_END_MARK;
    memcpy(mark + 1, head + 2, 8);
    int32_t end = rt->nIlfPos;
    flputwords(lpads, UNIT_ILF, end, mark, 5, &next);
    rt->nIlfPos = next;
    flputl(lpads, UNIT_ILF, 261, end - 2, &next);
    flputl(lpads, UNIT_ILF, 265, rt->nFormatsRecord, &next);
    flputl(lpads, UNIT_ILF, 273, rt->nPunchOrderRecord, &next);
    flputl(lpads, UNIT_ILF, 277, rt->nSpecialsRecord, &next);
    PPEnd(run);
    // This code ends the cycle in COMRTI, which goes on only for ST_START.
    rt->nCode = ST_DONE;
}

// The stage's END statement: an open filter closed, the changed formats kept, then the stage word.
void EndStatement(rtcomm* rt, int kind) {
    rtposn(0, 2, 0);
    if (rt->nSlot[6] != 0) {
        rterror(150);
        rtposi(0, 2, 6);
        rt->nFilterVar = rt->nFilterCode = 0;
    }
    if (rt->bFormatStmt) rt->nFormatsRecord = FormatRecord();
    // The word must name the open stage, so kStageWords has to stay in the order of the stage
    // kinds. A wrong word gives fault 139, a right one without its comma fault 44.
    if (!rtkeyw(kStageWords[kind])) {
        rterror(139);
    } else if (rt->cChar != ',') {
        rterror(44);
    }
}

// The code's last instructions.
void EndCode(rtcomm* rt, int kind) {
    if (kind == STAGE_DATA && !rt->bWriteback) OBJECT0(OP_WRITEBACK);
    if (kind == STAGE_TABLES) rtpass(2);
    OBJECT0(OP_ENDRECORD);
    // The last statement's code is measured here, with the closing instructions included, because
    // no later statement follows to do it.
    int32_t span = rt->nCodePos - rt->nStmtStart;
    if (span > rt->nLargestCode) rt->nLargestCode = span;
    // The last record word counts only when a bit of it is used.
    if (kind == STAGE_DATA && rt->nRecordBits == 0 && rt->nWordsPerRecord > rt->nTempWords)
        --rt->nWordsPerRecord;
}

// The letters of the card types after the code, padded to an even count.
void CardTypes(rtcomm* rt, STAGEHEADER& sh) {
    StatusTextCL(nullptr, 2, "Part 3c2");
    // An odd count is rounded up, so 5 card types are written as 6 letters, the last an I; whole
    // words keep what follows on an even position.
    int count = rt->nCards + (rt->nCards & 1);
    char letters[RT_MAX_CARD + 2];
    for (int c = 1; c <= count; ++c)
        letters[c - 1] = c <= rt->nCards ? kCardTypeLetters[rt->nCardType[c]] : 'I';
    sh.nCardTypes = rt->nIcfPos;
    sh.nCardTypeCount = (int16_t)count;
    int32_t next = 0;
    flputchars(lpads, UNIT_ICF, rt->nIcfPos, letters, count, &next);
    rt->nIcfPos = next;
}

// A code stage's jumps filled and its card types and variable directories written after the code;
// the number of missing text sets.
int WriteCodeStage(rtcomm* rt, int kind, STAGEHEADER& sh, int* idfCount) {
    if (kind == STAGE_DATA && !rt->bNoRead && !rt->bReadStmt) AutomaticRead(rt);
    rtfilljumps();
    // nCodePos is the next free word, so with nCodePos 101 the next block starts 200 bytes after
    // nCodeStart.
    rt->nIcfPos = rt->nCodeStart + 2 * (rt->nCodePos - 1);
    if (kind == STAGE_DATA && rt->nCards > 0) CardTypes(rt, sh);
    StatusTextCL(nullptr, 2, "Part 3d");
    int missing = rttexts();
    StatusTextCL(nullptr, 2, "Part 3e");
    int all = 0;
    // A data stage gets two directories, one with all variables and one without the temporary
    // ones; the other stages point both header fields at a single directory.
    if (kind == STAGE_DATA) sh.nVarDir = WriteVarBlock(rt, false, &all);
    sh.nIdfVarDir = WriteVarBlock(rt, true, idfCount);
    if (kind != STAGE_DATA) sh.nVarDir = sh.nIdfVarDir;
    return missing;
}

// After the last stage: the table directory.
void WriteTableDir(rtcomm* rt) {
    rtalign();
    rt->icf.nTableDir = rt->nIcfPos;
    for (int t = 0; t < rt->nTables; ++t) {
        int32_t next = 0;
        flputchars(lpads, UNIT_ICF, rt->nIcfPos, &rt->lpTables[t], sizeof(TABLEDIRENTRY), &next);
        rt->nIcfPos = next;
    }
}

// The data stage's record layout: words, serial and card-type columns.
void DataHeader(rtcomm* rt, STAGEHEADER& sh, int idfCount) {
    // The record's words include the temporary ones, which are not part of the data kept for each
    // record.
    sh.nIdfWords = rt->nWordsPerRecord - rt->nTempWords;
    sh.nRecordLength = rt->nRecordLength;
    sh.nTempWords = rt->nTempWords;
    sh.nArrayTempBytes = rt->nArrayBytes;
    sh.nIdfVars = (int16_t)idfCount;
    sh.bPreserve = (int16_t)rt->bPreserve;
    sh.nRecordMode = rt->nRecordMode == -2 ? RECORD_LONG_BINARY
                     : rt->nRecordMode < 0 ? RECORD_LONG
                                           : RECORD_CARDS;
    sh.nSerialCount = (int16_t)rt->nSerialCount;
    // The count may be negative; the header keeps the sign while the columns are copied by its
    // absolute value, so -2 still copies two. With CSV data a column of 0 ends the list.
    int serials = rt->nSerialCount < 0 ? -rt->nSerialCount : rt->nSerialCount;
    for (int i = 0; i < serials && i < ICF_SERIAL_COLUMNS && !(lpads->bCsvData && rt->nSerialCols[i] == 0);
         ++i)
        sh.nSerialCol[i] = (int16_t)rt->nSerialCols[i];
    sh.nCardColCount = (int16_t)rt->nCardColCount;
    // The seven columns run on from nCardCol into nCardColMore.
    for (int i = 0; i < rt->nCardColCount && i < ICF_CARD_COLUMNS; ++i) {
        int16_t column = (int16_t)rt->nCardCols[i];
        memcpy(reinterpret_cast<char*>(&sh) + offsetof(STAGEHEADER, nCardCol) + 2 * i, &column, 2);
    }
}

void TablesHeader(rtcomm* rt, STAGEHEADER& sh) {
    sh.nPassWindow = (int32_t)std::max<int64_t>(30720, rt->nWindowMost);
    sh.nDataWords = rt->nDataWords;
    sh.nTakenVars = (int16_t)rt->nTakenVars;
    sh.nIdfVars = 0;
}

// The stage header's fields, written at its place.
void WriteStageHeader(rtcomm* rt, int kind, STAGEHEADER& sh, int idfCount) {
    strcpy(sh.cName, StageNameCL(kind));
    char version[16] = "";
    // The version is given its century when it lacks one, so 23.1 becomes 2023.1, and is cut to
    // seven characters.
    snprintf(version, sizeof version, "%s%s", strncmp(VersionText(), "20", 2) == 0 ? "" : "20",
             VersionText());
    version[7] = 0;
    memcpy(sh.cVersion, version, strlen(version));
    sh.nCodeStart = rt->nCodeStart;
    // The last word written so far, so the header has to be filled after the directories, the
    // table directory included.
    sh.nLastWord = rt->nIcfPos - 2;
    sh.nCodeEnd = rt->nCodePos;
    sh.nWordsPerRecord = rt->nWordsPerRecord;
    sh.nDisplaySlots = rt->nDisplayItems - 1;
    sh.nErrorLevel = rt->nStageLevel;
    sh.nVarEntries = (int16_t)rt->nVars;
    sh.nWriteBack = (int16_t)(rt->nWriteBackLow > 0 ? rt->nWriteBackLow : 19999);
    sh.nWriteMark = (int16_t)rt->nWriteMarkTop;
    sh.bFormat150 = (int16_t)rt->bFormat150;
    if (kind <= STAGE_MANIP) sh.nLargestCode = rt->nLargestCode;
    if (kind <= STAGE_MANIP) sh.nWorkArea = rt->nWorkArea;
    if (rt->nTables > 0 && kind <= STAGE_PRINT) {
        sh.nTables = (int16_t)rt->nTables;
        // Tables of earlier stages: 12 in all with 5 from this stage give 7.
        sh.nTablesEarlier = (int16_t)(rt->nTables - rt->nStageTables);
    }
    if (rt->nStageTables > 0 && kind <= STAGE_PRINT) {
        sh.nTableSpaceStart = rt->nStageSpaceStart;
        sh.nTableSpaceEnd = (int32_t)(rt->nTableSpace - 1);
    }
    if (kind == STAGE_DATA) DataHeader(rt, sh, idfCount);
    if (kind == STAGE_TABLES) TablesHeader(rt, sh);
    int32_t next = 0;
    flputchars(lpads, UNIT_ICF, rt->nStageHeader, &sh, sizeof sh, &next);
}

// The INFO listing of the stage's sizes.
void ListSizes(rtcomm* rt, int kind, const STAGEHEADER& sh) {
    ListLongCL(nullptr, LIST_NORMAL, "Words per record", rt->nWordsPerRecord);
    if (kind == STAGE_TABLES) ListLongCL(nullptr, LIST_NORMAL, "Entries", rt->nVars);
    if (kind == STAGE_DATA) {
        ListLongCL(nullptr, LIST_NORMAL, "Entries", rt->nVars);
        ListLongCL(nullptr, LIST_NORMAL, "Words per record", sh.nIdfWords);
        ListLongCL(nullptr, LIST_NORMAL, "Array temp bytes", sh.nArrayTempBytes);
    }
    if (rt->nTables > 0) ListLongCL(nullptr, LIST_NORMAL, "Tables", rt->nTables);
}

// Another stage follows: its START statement, what stands before it faulted and passed over.
void NextStage(rtcomm* rt) {
    rtchar(1);
    while (!RtStopped() && !rtkeyw("START")) {
        // Each stretch of foreign text up to a comma costs one fault 90, then START is tried
        // again.
        rterror(90);
        while (!RtStopped() && rt->cChar != ',' && rt->cChar != 0x1A)
            rtchar(1);
        if (rt->cChar == ',') rtchar(1);
    }
    rt->nCode = ST_START;
}

} // namespace

void rtfilljumps() {
    rtcomm* rt = RT();
    NamedJumps(rt);
    InternalJumps(rt);
}

void rtfinish() {
    rtcomm* rt = RT();
    StatusTextCL(nullptr, 2, "Part 3a");
    int kind = rt->nStageKind;
    EndStatement(rt, kind);
    if (RtStopped()) return;
    EndCode(rt, kind);

    STAGEHEADER sh{};
    int idfCount = 0;
    int missing = 0;
    // Stages after MANIP have no jumps, texts or variable directories to write here; their
    // position is only moved behind the code.
    if (kind <= STAGE_MANIP) {
        missing = WriteCodeStage(rt, kind, sh, &idfCount);
    } else {
        rt->nIcfPos = rt->nCodeStart + 2 * (rt->nCodePos - 1);
        StatusTextCL(nullptr, 2, "Part 3d");
    }

    StatusTextCL(nullptr, 2, "Part 3f");
    // A stopped run counts as the last stage too, so it goes to Complete and no further START is
    // sought.
    bool last = LastStage(rt) || RtStopped();
    if (last && !RtStopped() && TextLeft(rt)) rterror(44);
    if (last && rt->nTables > 0) WriteTableDir(rt);

    StatusTextCL(nullptr, 2, "Part 3g");
    WriteStageHeader(rt, kind, sh, idfCount);
    if (RUN()->bInfo && kind <= STAGE_PRINT) ListSizes(rt, kind, sh);
    if (kind == STAGE_DATA) {
        // The words the temporary variables take; the last only when a bit of it is in use.
        int32_t used = rt->nTempPos - (rt->nTempBits == 0 ? 1 : 0);
        if (sh.nTempWords > 0 && used > 0) ListLongCL(nullptr, LIST_NORMAL, "Temporary words used", used);
    }

    if (lpads->bXref) {
        StatusTextCL(nullptr, 2, "Part 3h");
        rtxref();
    }
    StatusTextCL(nullptr, 2, "Part 3i");
    // The counts come before Complete, which writes the run level raised here into both files.
    ListCounts(rt, missing);

    // A DECK stage ends the compilation even when more script follows.
    if (last || kind == STAGE_DECK)
        Complete(rt);
    else
        NextStage(rt);
    StatusTextCL(nullptr, 2, "Part 3z");
}
