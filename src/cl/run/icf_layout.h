// Layouts of the internal control file (.ICF) and internal label file (.ILF) that the compilation
// writes and the execution, print and export phases read. Positions in both files are 1-based byte
// positions of the work-file store; numbers are little-endian, 32-bit values low word first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

enum : int32_t {
    ICF_HEADER_SIZE = 2048,
    ILF_HEADER_SIZE = 2048,
    ICF_FIRST_FREE = 2049, // write position after either header
    ICF_LAYOUT = 4,        // layout version written at .ICF offset 276
    ICF_MAX_STAGES = 442,
    ICF_STAGE_HEADER_SIZE = 192,
    ICF_VAR_ENTRY_SIZE = 80, // var directory entry as written
    ICF_VAR_ENTRY_WORDS = 40,
    ICF_TABLE_ENTRY_SIZE = 80,
    ICF_TABLE_ENTRY_WORDS = 40,
    ICF_SERIAL_COLUMNS = 26,
    ICF_CARD_COLUMNS = 7, // card-number columns a stage header holds
    ICF_SPECIAL_TEXTS = 50,
    ILF_END_MARK = -5,
};

// Stage kinds (stage header names "DATA" .. "DECK").
enum : int16_t {
    STAGE_DATA = 1,
    STAGE_TABLES = 2,
    STAGE_MANIP = 3,
    STAGE_PRINT = 4,
    STAGE_SHEETS = 5,
    STAGE_DECK = 6,
};

// Error levels of the headers: 3 while a compilation is incomplete.
enum : int16_t {
    CL_LEVEL_NONE = 0,
    CL_LEVEL_WARNING = 1,
    CL_LEVEL_FAULT = 2,
    CL_LEVEL_ABORT = 3,
    CL_LEVEL_PROGRAM = 4,
};

// Record modes of a DATA stage header (offset 120).
enum : int16_t {
    RECORD_CARDS = 1,
    RECORD_LONG = 2,
    RECORD_LONG_BINARY = 3,
};

// Variable types of a var directory entry.
enum : int16_t {
    VAR_SINGLE = 1,
    VAR_MULTI = 2,
    VAR_REAL = 3,
    VAR_INTEGER = 4,
    VAR_PUNCH = 5,
    VAR_FIELD = 6,
    VAR_TEXT = 7,
    VAR_INT64 = 8,
};

// Cell kinds of a table directory entry.
enum : int16_t {
    CELL_SINGLE = 1,          // 4 bytes
    CELL_SINGLE_WEIGHTED = 2, // 8
    CELL_DOUBLE = 3,          // 8
    CELL_DOUBLE_WEIGHTED = 4, // 16
    CELL_DOUBLE_BASE = 5,     // 24
};

#pragma pack(push, 1)

// .ICF header, 2,048 bytes at position 1.
struct ICFHEADER {
    char cTag[16];                        // "ZAR.....CODE...."
    char cVersion[8];                     // "20" + program version, "." padded, no terminator
    char cFormat[4];                      // "0256"
    char cDots[4];                        // "...."
    char cZero1[112];                     //
    char cTitle[80];                      // run title, blank-padded
    char cZero2[32];                      //
    int16_t nErrorLevel;                  // 3 while incomplete, then the highest severity reported
    char cZero3[6];                       //
    int32_t nMinShow;                     //
    int32_t nTableDir;                    // position of the table directory, 0 without tables
    int16_t nTables;                      // entries of the table directory
    int16_t nTablesTaken;                 // of those, taken over from another script's control file
    int16_t nLayout;                      // ICF_LAYOUT
    int16_t nStages;                      // 1 .. 442
    int32_t nStageHeader[ICF_MAX_STAGES]; // position of each stage header; 0 past the last
};

// Stage header, 192 bytes, written as zeros when a stage opens and filled when it closes.
struct STAGEHEADER {
    char cName[8];            // "DATA", "TABLES", "MANIP", "PRINT", "SHEETS", "DECK", zero-terminated
    char cVersion[8];         // "20" + program version, zero-terminated
    int32_t nCodeStart;       // position of the first code word
    int32_t nVarDir;          // var directory block (DATA: every entry)
    int32_t nTableDir;        // table directory (set in every header at the end)
    int32_t nLastWord;        // last word written for the stage
    int32_t nTableSpaceStart; // table-value space of the tables defined in this stage
    int32_t nTableSpaceEnd;   // last byte position used so far
    int32_t nCardTypes;       // DATA: position of the card-type letters
    int32_t nIdfVarDir;       // IDF var directory block
    int32_t nCodeEnd;         // code position at the end, plus one
    int32_t nWordsPerRecord;  //
    int32_t nDisplaySlots;    // display-item slots used
    int32_t nWorkArea;        // largest table work area, bytes
    int32_t nIdfWords;        // DATA: words per IDF record
    int32_t nRecordLength;    // DATA: characters per record or card
    int32_t nTempWords;       // DATA: temporary words
    int32_t nArrayTempBytes;  // DATA
    int32_t nPassWindow;      // TABLES: tables-pass window in bytes
    int32_t nDataWords;       // TABLES: words per record of the DATA stage
    int32_t nLargestCode;     // DATA, TABLES, MANIP: largest statement or pass block, words
    char cZero1[8];           //
    int16_t nErrorLevel;      // stage error level
    int16_t nVarEntries;      // var directory entries of the stage
    int16_t nTables;          // tables defined so far
    int16_t bFormat150;       // format 150 was sent to execution
    int16_t nTablesEarlier;   // tables of earlier stages
    int16_t nCardTypeCount;   // DATA: card-type letters
    int16_t nIdfVars;         // DATA: entries kept in the intermediate data record
    int16_t nWriteMark;       // highest WRITE MARK number + 1, 0 when none
    int16_t nWriteBack;       // lowest WRITE BACK number + 1, 19,999 when none
    int16_t bPreserve;        // DATA: PRESERVE TEMPORARY
    int16_t nRecordMode;      // DATA: RECORD_CARDS, RECORD_LONG, RECORD_LONG_BINARY
    int16_t nSerialCount;     // DATA: + SERIAL NUMBER columns, - SERIAL IDENTIFIER columns
    int16_t nCardColCount;    // DATA: card-number columns
    int16_t nSerialCol[ICF_SERIAL_COLUMNS];
    int16_t nCardCol[2];
    union {
        int16_t nCardColMore[ICF_CARD_COLUMNS - 2]; // DATA: card-number columns 3 to 7
        int16_t nTakenVars;                         // TABLES: variables taken over from the DATA stage
    };
};

// Var directory entry as the .ICF holds it (the first 80 bytes of the compiler's 120-byte entry).
struct VARDIRENTRY {
    char cName[32];       // at most 30 characters, zero-terminated
    int32_t nText[7];     // .ILF positions of the text sets V, H, VT, HT, BT, FT, FL
    int32_t nAddress;     // word offset in the record of values
    int16_t nType;        // VAR_SINGLE .. VAR_INT64
    int16_t nCount;       // values or elements
    int16_t nFirstBit;    // 0 .. 15 from the high bit
    int16_t nWidth;       // bits of one code or element
    int16_t nSelectLevel; // SELECT LEVEL bits at the definition
    int16_t nOrigin;      // -1 system variable, 1 taken over or given space here without an earlier IDF
    int16_t bReferenced;  //
    int16_t nReserved;    // VAR_ARRAY_MARK for a temporary array (its address is in the array area), else 0
};

// The word at offset 78 of an entry that a temporary array makes: its address is 1 + its byte offset in
// the temporary array area, not a place in the record.
constexpr int16_t VAR_ARRAY_MARK = 1;

// The compiler's own var directory entry: the file part and the fields kept in memory only.
struct VARENTRY {
    VARDIRENTRY d;
    int32_t nColumn;    // data location column
    int32_t nColWidth;  // data location width
    int32_t nDim[2];    // array dimensions
    int16_t nNumber;    // own 1-based number in the directory
    int16_t nClass;     // storage class
    int32_t nRepeat;    // repeat count
    int16_t bTemporary; // temporary flag
    int16_t nArray;     // 1 an array, 2 a punch column read as single-coded (BIN)
    char cSpare[12];
};

// Text set positions in VARDIRENTRY::nText.
enum : int {
    VTEXT_V = 0,
    VTEXT_H = 1,
    VTEXT_VT = 2,
    VTEXT_HT = 3,
    VTEXT_BT = 4,
    VTEXT_FT = 5,
    VTEXT_FL = 6,
};

// Table directory entry, 80 bytes.
struct TABLEDIRENTRY {
    char cName[8];        // blank-padded, compared without case
    int16_t nStats;       // statistics entries
    int16_t nPairTests;   // pairwise-test count
    int32_t nStart;       // start offset of the cells in the table-value space (8k + 1)
    int16_t nRows;        // total row included
    int16_t nCols;        // total column included
    int16_t nKind;        // 1 count, 2 '@' rows, 13/14 statistics, 17/18/19 text distributions
    int16_t nCellKind;    // CELL_SINGLE .. CELL_DOUBLE_BASE
    int16_t nRowVar;      // var directory numbers, 0 when none
    int16_t nColVar;      //
    int16_t nFilter;      // FILTER in force at the definition
    int16_t nStage;       // defining stage, 0 for a table taken over
    int32_t nLabelBase;   // added to each .ILF position below
    int32_t nRowTexts;    // V
    int32_t nColTexts;    // H
    int32_t nVT;          //
    int32_t nHT;          //
    int32_t nBT;          //
    int32_t nFT;          //
    int32_t nIT;          //
    int32_t nId;          // ID text
    int32_t nFormats;     // the table's own "%F" record
    int32_t nSpecials;    // "%D" record in force at the definition
    int32_t nColVarTexts; // the column variable's V texts
};

// .ILF header, 2,048 bytes at position 1.
struct ILFHEADER {
    char cTag[16];       // "ZAR.....LABELS.."
    char cVersion[8];    // as in the .ICF header
    char cFormat[4];     // "0256"
    char cDots[4];       // "...."
    char cBlanks[96];    //
    char cZero1[16];     //
    char cTitle[80];     // run title, blank-padded
    char cZero2[32];     //
    int16_t nErrorLevel; // 3 while incomplete
    int16_t nZero3;      //
    int32_t nEndMark;    // position of the end marker less 2
    int32_t nFormats;    // "%F" record of formats changed at the end of the script, 0 when none
    int32_t nZero4;      //
    int32_t nPunchOrder; // "%O" record
    int32_t nSpecials;   // "%D" record of the special texts
    char cZero5[1768];
};

#pragma pack(pop)

static_assert(sizeof(ICFHEADER) == ICF_HEADER_SIZE, "ICF header");
static_assert(offsetof(ICFHEADER, cVersion) == 16 && offsetof(ICFHEADER, cFormat) == 24);
static_assert(offsetof(ICFHEADER, cTitle) == 144 && offsetof(ICFHEADER, nErrorLevel) == 256);
static_assert(offsetof(ICFHEADER, nMinShow) == 264 && offsetof(ICFHEADER, nTableDir) == 268);
static_assert(offsetof(ICFHEADER, nTables) == 272 && offsetof(ICFHEADER, nTablesTaken) == 274);
static_assert(offsetof(ICFHEADER, nLayout) == 276 && offsetof(ICFHEADER, nStages) == 278);
static_assert(offsetof(ICFHEADER, nStageHeader) == 280);

static_assert(sizeof(STAGEHEADER) == ICF_STAGE_HEADER_SIZE, "stage header");
static_assert(offsetof(STAGEHEADER, cVersion) == 8 && offsetof(STAGEHEADER, nCodeStart) == 16);
static_assert(offsetof(STAGEHEADER, nVarDir) == 20 && offsetof(STAGEHEADER, nTableDir) == 24);
static_assert(offsetof(STAGEHEADER, nLastWord) == 28 && offsetof(STAGEHEADER, nTableSpaceStart) == 32);
static_assert(offsetof(STAGEHEADER, nTableSpaceEnd) == 36 && offsetof(STAGEHEADER, nCardTypes) == 40);
static_assert(offsetof(STAGEHEADER, nIdfVarDir) == 44 && offsetof(STAGEHEADER, nCodeEnd) == 48);
static_assert(offsetof(STAGEHEADER, nWordsPerRecord) == 52 && offsetof(STAGEHEADER, nDisplaySlots) == 56);
static_assert(offsetof(STAGEHEADER, nWorkArea) == 60 && offsetof(STAGEHEADER, nIdfWords) == 64);
static_assert(offsetof(STAGEHEADER, nRecordLength) == 68 && offsetof(STAGEHEADER, nTempWords) == 72);
static_assert(offsetof(STAGEHEADER, nArrayTempBytes) == 76 && offsetof(STAGEHEADER, nPassWindow) == 80);
static_assert(offsetof(STAGEHEADER, nDataWords) == 84 && offsetof(STAGEHEADER, nLargestCode) == 88);
static_assert(offsetof(STAGEHEADER, nErrorLevel) == 100 && offsetof(STAGEHEADER, nVarEntries) == 102);
static_assert(offsetof(STAGEHEADER, nTables) == 104 && offsetof(STAGEHEADER, bFormat150) == 106);
static_assert(offsetof(STAGEHEADER, nTablesEarlier) == 108 && offsetof(STAGEHEADER, nCardTypeCount) == 110);
static_assert(offsetof(STAGEHEADER, nIdfVars) == 112 && offsetof(STAGEHEADER, nWriteMark) == 114);
static_assert(offsetof(STAGEHEADER, nWriteBack) == 116 && offsetof(STAGEHEADER, bPreserve) == 118);
static_assert(offsetof(STAGEHEADER, nRecordMode) == 120 && offsetof(STAGEHEADER, nSerialCount) == 122);
static_assert(offsetof(STAGEHEADER, nCardColCount) == 124 && offsetof(STAGEHEADER, nSerialCol) == 126);
static_assert(offsetof(STAGEHEADER, nCardCol) == 178 && offsetof(STAGEHEADER, nTakenVars) == 182);

static_assert(sizeof(VARDIRENTRY) == ICF_VAR_ENTRY_SIZE, "var directory entry");
static_assert(offsetof(VARDIRENTRY, nText) == 32 && offsetof(VARDIRENTRY, nAddress) == 60);
static_assert(offsetof(VARDIRENTRY, nType) == 64 && offsetof(VARDIRENTRY, nCount) == 66);
static_assert(offsetof(VARDIRENTRY, nFirstBit) == 68 && offsetof(VARDIRENTRY, nWidth) == 70);
static_assert(offsetof(VARDIRENTRY, nSelectLevel) == 72 && offsetof(VARDIRENTRY, nOrigin) == 74);
static_assert(offsetof(VARDIRENTRY, bReferenced) == 76 && offsetof(VARDIRENTRY, nReserved) == 78);
static_assert(sizeof(VARENTRY) == 120, "compiler var entry");

static_assert(sizeof(TABLEDIRENTRY) == ICF_TABLE_ENTRY_SIZE, "table directory entry");
static_assert(offsetof(TABLEDIRENTRY, nStats) == 8 && offsetof(TABLEDIRENTRY, nStart) == 12);
static_assert(offsetof(TABLEDIRENTRY, nRows) == 16 && offsetof(TABLEDIRENTRY, nKind) == 20);
static_assert(offsetof(TABLEDIRENTRY, nCellKind) == 22 && offsetof(TABLEDIRENTRY, nRowVar) == 24);
static_assert(offsetof(TABLEDIRENTRY, nFilter) == 28 && offsetof(TABLEDIRENTRY, nStage) == 30);
static_assert(offsetof(TABLEDIRENTRY, nLabelBase) == 32 && offsetof(TABLEDIRENTRY, nRowTexts) == 36);
static_assert(offsetof(TABLEDIRENTRY, nBT) == 52 && offsetof(TABLEDIRENTRY, nId) == 64);
static_assert(offsetof(TABLEDIRENTRY, nSpecials) == 72 && offsetof(TABLEDIRENTRY, nColVarTexts) == 76);

static_assert(sizeof(ILFHEADER) == ILF_HEADER_SIZE, "ILF header");
static_assert(offsetof(ILFHEADER, cBlanks) == 32 && offsetof(ILFHEADER, cZero1) == 128);
static_assert(offsetof(ILFHEADER, cTitle) == 144 && offsetof(ILFHEADER, nErrorLevel) == 256);
static_assert(offsetof(ILFHEADER, nEndMark) == 260 && offsetof(ILFHEADER, nFormats) == 264);
static_assert(offsetof(ILFHEADER, nPunchOrder) == 272 && offsetof(ILFHEADER, nSpecials) == 276);

// Record tags of the .ILF: two characters at the start of each record, read as one 16-bit word.
constexpr int16_t IlfTag(char a, char b) {
    return (int16_t)((uint8_t)a | ((uint8_t)b << 8));
}
enum : int16_t {
    ILF_TAG_FORMATS = IlfTag('%', 'F'),  // count, then (format, value) pairs
    ILF_TAG_END_SET = IlfTag('%', 'E'),  // ends a text set
    ILF_TAG_ORDER = IlfTag('%', 'O'),    // 12 words: punch order
    ILF_TAG_RESERVED = IlfTag('%', 'C'), // not written
    ILF_TAG_REALS = IlfTag('%', 'R'),    // three zero words, then doubles
    ILF_TAG_SPECIALS = IlfTag('%', 'D'), // 100, then 50 positions
    ILF_TAG_SET = IlfTag('%', 'H'),      // opens a text set
};
// Text part "0*" .. "5*": 16-bit length, the bytes, padded to an even count.
constexpr int16_t IlfPartTag(int kind) {
    return IlfTag((char)('0' + kind), '*');
}

// Card-type letters of a DATA stage, by card type 0 .. 4.
inline constexpr char kCardTypeLetters[] = "IFOTP";

// Stage names by stage kind 1 .. 6.
inline const char* StageNameCL(int kind) {
    static const char* const names[] = {"", "DATA", "TABLES", "MANIP", "PRINT", "SHEETS", "DECK"};
    return kind >= 1 && kind <= 6 ? names[kind] : "";
}

// The 8-byte version field of the headers: "20" and the program's version, "." padded. A version
// that already begins with "20" is taken as it is.
inline void IcfVersionText(const char* version, char out[8]) {
    memset(out, '.', 8);
    size_t at = 0;
    if (strncmp(version, "20", 2) != 0) {
        memcpy(out, "20", 2);
        at = 2;
    }
    for (size_t i = 0; version[i] != 0 && at < 8; ++i)
        out[at++] = version[i];
}
