// The compiler's work area rtcomm. Every compiler routine reaches the area through the application
// record's compilation slot (RT()).
#pragma once
#include <windows.h>
#include <cstdint>
#include <initializer_list>

#include "cl/run/clvars.h"
#include "cl/run/icf_layout.h"
#include "cl/run/set_formats.h"
#include "common/ads.h"

enum : int32_t {
    RT_RING = 20,       // source-line ring slots
    RT_LINE_MAX = 3000, // characters of one source line
    RT_STMT_MAX = 6001, // statement text held at once
    RT_HISTORY = 50,    // characters remembered for error reports
    RT_MAX_TABLES = 32000,
    RT_MAX_VARS = 32000,
    RT_MAX_JUMPS = 2000000, // jump origins and internal destinations per stage
    RT_JUMP_RANGE = 16000000,
    RT_DEST_RANGE = 8000000,
    RT_TABLE_RANGE = 2560000,
    RT_VAR_RANGE = 3840000,
    RT_MAX_CARD = 999,
    RT_CARD_COLUMNS = 9, // accepted by CARD NUMBER; the stage header keeps ICF_CARD_COLUMNS
    RT_MAX_RECORD = 350000,
    RT_LABELS_RAM = 20000, // label names kept in memory
    RT_LABEL_SLOTS = 1000, // destinations and references kept in memory
    RT_IF_LEVELS = 17,     // block-IF levels 0 .. 16
    RT_SLOTS = 10,         // numbered destination slots
    RT_EMIT_MAX = 2000000000,
    RT_SYSTEM_NAMES = 18,
};

// Statement codes: 1-99 simple statements, 101-199 logic, 201-299 texts, 301-399 table references,
// 401-499 stage ends, 501-599 print-stage slides; below 0 the DATA preamble's words.
enum : int16_t {
    ST_SERIALNUMBERIN = -1,
    ST_SERIALIDENTIFIERIN = -2,
    ST_CARDNUMBER = -4,
    ST_ORDER = -5,
    ST_TEMPORARY = -6,
    ST_CARDCHARACTERS = -9,
    ST_CARDBINARY = -10,
    ST_PRESERVE = -11,
    ST_START = 0,
    ST_ACCEPT = 1,
    ST_CHECKPOINT = 2,
    ST_COUNT = 3,
    ST_MANIP = 4,
    ST_ELIST = 5,
    ST_SELECT = 6,
    ST_FORMAT = 8,
    ST_GOTO = 9,
    ST_GOOUTTO = 10,
    ST_GOBACK = 11,
    ST_HOLD = 12,
    ST_LIST = 13,
    ST_LABEL = 14,
    ST_PRINT = 15,
    ST_PUNCH = 16,
    ST_READ = 17,
    ST_REPLY = 18,
    ST_SHOW = 19,
    ST_STOP = 20,
    ST_TABULATE = 21,
    ST_UNLOADTO = 22,
    ST_WRITE = 23,
    ST_ZERO = 24,
    ST_PLUSTAB = 25,
    ST_ASSIGNI = 26,
    ST_ASSIGNW = 27,
    ST_IGNORE = 51,
    ST_DEFINE = 101,
    ST_IF = 102,
    ST_MAKE = 103,
    ST_UNLESS = 104,
    ST_CHECK = 105,
    ST_FILTER = 106,
    ST_ORDEFINE = 107,
    ST_ELSE = 108,
    ST_ELSEIF = 109,
    ST_ELSEUNLESS = 110,
    ST_ENDIF = 111,
    ST_ARRAYTEMP = 112,
    ST_HT = 201,
    ST_BT = 202,
    ST_FT = 203, // 203-211: the texts a print stage takes
    ST_H = 204,
    ST_VT = 205,
    ST_V = 206,
    ST_X = 207,
    ST_XT = 208,
    ST_IT = 209,
    ST_FL = 210,
    ST_PERCENT = 211,
    ST_GLOBALHT = 251,
    ST_GLOBALBT = 252,
    ST_GLOBALFT = 253,
    ST_GLOBALH = 254,
    ST_GLOBALVT = 255,
    ST_GLOBALV = 256,
    ST_GLOBALX = 257,
    ST_GLOBALXT = 258,
    ST_GLOBALIT = 259,
    ST_GLOBALFL = 260,
    ST_PRINTTABLE = 301,
    ST_FINISH = 401,
    ST_WSHEET = 410,
    ST_TCH = 411,
    ST_DONE = 499,
    ST_DECK = 501,
    ST_SLIDE = 502,
    ST_SH = 503,
};

// One line of the source-line ring.
struct RTLINE {
    PPPOS pos;       // where the preprocessor read it
    int32_t nLength; // text length, the added blank included
    int32_t nFirst;  // first non-blank column, 1-based
    int32_t bFilled;
    char cText[RT_LINE_MAX + 8];
};

struct rtcomm {
    // Masks of the back end's bit-field code, and the names of system variables 2 to 19.
    uint16_t nMaskBit[16], nMaskLead[16], nPower[16], nMaskOnes[16], nMaskLow[16];
    char cSysName[RT_SYSTEM_NAMES][31];
    int32_t nSysNames;

    // Reader.
    RTLINE line[RT_RING];
    int32_t nWrite, nRead, nQueued;
    char cStmt[RT_STMT_MAX + 8]; // from index 1
    int32_t nStmtLen, nPos, nLineEnd, nLineFirst;
    PPPOS curPos;
    int32_t bStarted;
    char cChar, cUpper, cNext;
    int32_t nPeek;
    char cPeek, cPeekUpper;
    char cHistory[RT_HISTORY];
    int32_t nHistory, nHistoryCount;
    int32_t nSourceLines;
    int32_t bEnd;

    // Reporter and listing.
    int32_t nStageWarnings, nStageFaults, nRunFaults;
    int16_t nStageLevel, nRunLevel;
    int32_t nLastReport;
    HANDLE hList;
    char szList[MAX_PATH + 20];

    // Internal files.
    ICFHEADER icf;
    int32_t nIcfPos, nIlfPos;
    int32_t nStages;
    int16_t nStageKind;
    int32_t nStageHeader; // position of the current stage header
    int32_t nFormatsRecord, nPunchOrderRecord, nSpecialsRecord;

    // Statements.
    int16_t nCode, nError, nPrevCode;
    int32_t bInaccessible, bCondPending, nIfLevel, bFilter, bWriteback;

    // Reserved ranges.
    int32_t* lpJumps; // pairs (origin word, destination)
    int32_t nJumpBytes, nJumps;
    int32_t* lpDests;
    int32_t nDestBytes, nDests;
    TABLEDIRENTRY* lpTables;
    int32_t nTableBytes, nTables, nStageTables, nTablesTaken;
    char cTableCache[8];
    int32_t nTableCache;
    VARENTRY* lpVars;
    int32_t nVarBytes, nVars, nIdfVars, nOtherVars;

    // Code of the current stage.
    int32_t nCodeStart; // byte position of word 1
    int32_t nCodePos;   // number of the next word
    int32_t nLargestCode, nStmtStart, nPassStart;
    int32_t nStmtCode;   // where the statement's own code begins, after formats sent before it
    int64_t nTableSpace; // next table-value byte position
    int32_t nStageSpaceStart;

    // DATA-stage settings.
    int32_t nRecordMode; // card count (0 or more), -1 long records, -2 binary
    int32_t bRecordModeSet;
    int32_t nCards;
    uint8_t nCardType[RT_MAX_CARD + 1];
    int32_t nRecordLength;
    int32_t nCardCols[RT_CARD_COLUMNS];
    int32_t nCardColCount;
    int32_t nSerialCols[ICF_SERIAL_COLUMNS];
    int32_t nSerialCount; // signed: + SERIAL NUMBER, - SERIAL IDENTIFIER
    int32_t bSerialSet;
    int32_t nTempWords, bTempSet, bPreserve;
    int32_t nOrder[13]; // place of rows 1..12
    int32_t bOrderSet;
    int32_t bNoRead, bReadStmt;
    int32_t nWordsPerRecord, nDataWords, nTakenVars, nRecordBits;
    int32_t nDisplayItems;

    // Statement work entry.
    VARENTRY work;

    // Formats.
    int32_t bFormatSwitch, bFormatStmt;
    int16_t nFmtSent[SETFMT_COUNT];
    int32_t nFmtList;
    int16_t nFmtWords[400];
    char cSpecialName[ICF_SPECIAL_TEXTS][4];
    int32_t nSpecialPos[ICF_SPECIAL_TEXTS];
    int32_t nFmtSet;                    // format-set number last given out
    int32_t bFmtTable;                  // inside a table statement: nFmtBefore holds the formats before it
    int16_t nFmtBefore[SETFMT_COUNT];   //
    int32_t bFormat150;                 // format 150 was sent in this stage
    int32_t nStmtFmtCount;              // (format, value) words a table statement's list collected (rtfmt 0)
    int16_t nStmtFmt[2 * SETFMT_COUNT]; //
    char cIgnore[100][5];               // IGNORE names: three characters, or '%' and three
    int32_t nIgnore;                    //

    // Texts: lines and items of the text rttxit read last; characters of the last literal (rttlit);
    // the global texts of variables and of tables by slot (VTEXT_, 7 the IT text) and their items;
    // the write positions of the scratch units of a DEFINE list's code texts.
    int32_t nTextLines, nTextItems, nLitChars;
    int32_t nGlobalVar[8], nGlobalVarItems[8], nGlobalTab[8], nGlobalTabItems[8];
    int32_t nScratchPos[3];
    int32_t nTextFirst, nTextLast; // substring of a text operand loaded for a test
    int32_t nTextCache[4];         // text operand last loaded: kind (0 none), position, first, last
    int32_t nArrayBytes;           // bytes of the temporary array area used by ARRAYTEMP

    // SELECT settings in force for the table statements that follow.
    int32_t nSelBuffer;           // card buffer
    int16_t nSelLevel;            // level bits
    int16_t nSelStub, nSelBanner; // var directory numbers, 0 none
    int32_t bSelWR, bSelWQ;       // a weight is in force
    VARENTRY selWR, selWQ;        // the weight variables' entries
    int32_t nWriteMarkTop;        // highest WRITE MARK number + 1 of the stage, 0 none
    int32_t nWriteBackLow;        // lowest WRITE BACK number + 1, 19,999 none

    // Back-end scratch units and the label unit.
    int32_t nScratch[3];
    int32_t nIlfUnit;

    // Destination slots of rtposi.
    int32_t nBranchSlot[RT_IF_LEVELS], nEndSlot[RT_IF_LEVELS], nSlot[RT_SLOTS];

    // Label positions (RTPOSD).
    HGLOBAL hglbLabels;
    char* lpLabelNames;
    int32_t nLabelDest[RT_LABEL_SLOTS + 1];
    int32_t nRef[RT_LABEL_SLOTS + 1][3]; // label number, source line, code word
    int32_t nLabels, nRefs;
    int32_t bLabelSpill;
    char cLabelName[8];

    // Cross reference: switched off for a while; the next record position on its unit.
    int32_t bXrefOff;
    int32_t nXrefPos;

    // Variables: the operand just referenced and the target being defined or assigned.
    VARENTRY opnd, targ;
    int32_t bTargExists; // the target was found in the var directory
    int32_t nTempPos;    // current word of the temporary area
    int32_t nTempBits;   // bits used in it
    int32_t bIdfNear;    // the IDF-size warning line has been listed
    int32_t nCurCard;    // current card of a multi-card layout, 0 none
    int32_t nDefCodes;   // codes a DEFINE list has produced so far
    int32_t bDefList;    // inside a DEFINE list of a multi-coded target
    int32_t bDefListEnd; // the list's E item has been read
    int32_t bInCheck;    // reading the condition of a CHECK statement
    int32_t nCheckWords; // words of the CHECK list
    int16_t nCheckList[1000];
    int32_t nSubStart, nSubEnd, nSubLen; // last substring read by rtsubs

    // Expressions.
    int32_t bIntArith; // integer arithmetic (TRU) while no operand has turned it off
    int32_t nFunc;     // function code set by rtfunc
    int32_t nItems;    // function closings and argument separators

    // Conditions.
    int32_t nTestState;  // 0 none, 1 variable and '/', 2 code test made, 3 other test made
    int32_t nCondStatus; // -1 keyword, 0, 1 ended at , : ;, 2 codes, 3 values, 4 positions
    int32_t nCodeLow, nCodeHigh;
    int64_t nValueLow, nValueHigh;
    int32_t nPosFirst, nPosCount;
    int32_t nCachedColumn;           // punch column last loaded, 0 none
    int32_t bCountLoaded;            // the operand's code count is in A (after B, S, M or C)
    int32_t bElseSeen;               // the E item of the current DEFINE list
    int32_t nRepeatCodes;            // codes of a T*n or F*n item
    int32_t nFilterVar, nFilterCode; // FILTER in force: variable number and code

    // Tables: the current table of rttabr and the part of rtpart.
    TABLEDIRENTRY tab;
    int32_t nTab;                        // its number
    int32_t nEffCols;                    // columns with the pairwise space
    int32_t nPartKind;                   // 0 whole, 1 columns and rows, 2 elements
    int32_t nPartLayer;                  // 0 none, 1 WU, 2 WW
    int32_t nPartFirst[2], nPartLast[2]; // column and row, or element in [0]; 1-based, -address of a variable
    int32_t nPartCells;                  // cells selected
    int32_t nWorkArea;                   // largest part in bytes met in the stage
    int32_t bPassOpen, nPassWord, nPassBody; // a pass block is open; its length word; its first statement
    int64_t nWindowFirst, nWindowLast, nWindowMost; // table-value bytes of the current pass, 0 0 when none
};

// The work area of the compilation in progress.
inline rtcomm* RT() {
    return static_cast<rtcomm*>(lpads->lprtcomm);
}
inline clvars* RUN() {
    return CurrentRunCL(lpads);
}
inline int16_t FMT(int number) {
    return lpads->nSetfmtValue[number - 1];
}
inline bool RtStopped() {
    return RUN()->nStop != 0;
}

// Work units.
enum : int {
    UNIT_ICF = 50,
    UNIT_ILF = 52,
    UNIT_LABELS = 47,
    UNIT_XREF = 56,
    UNIT_EARLIER_ICF = 59,
    UNIT_SCRIPT_ICF = 60,
    UNIT_EARLIER_ILF = 61,
    UNIT_SCRIPT_ILF = 62,
};

// The source line of the statement being compiled (the listing's number of the line the scanner is
// on; the reader may have read further lines ahead).
inline int32_t rtsourceline() {
    rtcomm* rt = RT();
    return rt->curPos.nLine > 0 ? rt->curPos.nLine : rt->nSourceLines - 1;
}

// Sets the fault the statement ends with; returns it.
inline int Pending(int n) {
    RT()->nError = (int16_t)n;
    return n;
}
