// The in-memory questionnaire: entry index (EDS) and per-entry detail blocks.
// Records live in memory only (moveable global blocks); none is written to a file as it is.
#pragma once
#include <windows.h>
#include <cstdint>

enum : int {
    MAX_ENTRIES = 32000,
    ENTRY_GROWTH = 50,
    NAME_SIZE = 31,  // entry names: at most 30 characters
    TEXT_SIZE = 501, // question, response, grid, filter texts
    DEF_SIZE = 2049, // definitions ("Y" lines)
    NOTE_SIZE = 1001,
    RESP_NOTE_SIZE = 101,
    ADD_TEXT_SIZE = 504, // additional text item (500 used)
    SYN_SIZE = 501,      // CL syntax text
    MAX_CONDITIONS = 10,
    OPTION_COUNT = 19, // "S E" letters
    RESP_FLAG_COUNT = 8,
    TABLE_OPT_COUNT = 10,
    LAYOUT_COUNT = 3,
    TABLE_TEXT_KINDS = 8,
};

// Entry kinds.
enum : int32_t {
    KIND_GRID = 1,
    KIND_QUESTION = 2,
    KIND_FILTER = 3,
    KIND_VARIABLE = 4,
    KIND_SET = 5,
    KIND_SYNTAX = 70,
    KIND_TABLE = 80,
};

// Value types (the "T" letter of questions and variables).
enum : int32_t {
    VTYPE_SINGLE = 1,
    VTYPE_MULTIPLE = 2,
    VTYPE_WEIGHT = 3,
    VTYPE_INTEGER = 4,
    VTYPE_CHARACTER = 5,
    VTYPE_TEXT = 6,
    VTYPE_VERBATIM = 7,
    VTYPE_DATE = 8,
    VTYPE_TIME = 9,
};

// Short forms; the date type has none because the system headers already use VT_DATE.
enum : int32_t {
    VT_SINGLE = VTYPE_SINGLE,
    VT_MULTIPLE = VTYPE_MULTIPLE,
    VT_WEIGHT = VTYPE_WEIGHT,
    VT_INTEGER = VTYPE_INTEGER,
    VT_CHARACTER = VTYPE_CHARACTER,
    VT_TEXT = VTYPE_TEXT,
    VT_VERBATIM = VTYPE_VERBATIM,
    VT_TIME = VTYPE_TIME,
};

// Subtypes of CL syntax entries and tables.
enum : int32_t {
    SYN_TEXT = 72,  // "M T"
    SYN_MACRO = 73, // "M M"
    TABLE_STANDARD = 81,
    TABLE_ARITHMETIC = 82,
    TABLE_C = 83,
    TABLE_TEMPLATE = 89,
};

// Letter tables of the master file.
extern const char kValueTypeLetters[]; // "SMWICTVYH"
extern const char kOptionLetters[];    // "BRULVFESQIZPADOXMCY"
extern const char kAddLetters[];       // "BAPRQIC"
extern const char kRespFlagLetters[];  // "SRUPFIKD"
extern const char kTableOptLetters[];  // "BREPVZSCQX"
extern const char kLayoutLetters[];    // "BDU"
extern const char kPageLetters[];      // "WLCSRGN"

// "S E" options, index into QDS::nOption.
enum : int {
    OPT_B,
    OPT_R,
    OPT_U,
    OPT_L,
    OPT_V,
    OPT_F,
    OPT_E,
    OPT_S,
    OPT_Q,
    OPT_I,
    OPT_Z,
    OPT_P,
    OPT_A,
    OPT_D,
    OPT_O,
    OPT_X,
    OPT_M,
    OPT_C,
    OPT_Y,
};

// Response flags ("T" letters of responses), index into RDS::nFlag.
enum : int { RF_S, RF_R, RF_U, RF_P, RF_F, RF_I, RF_K, RF_D };

// Table options ("O" letters), index into RDS::nTableOpt.
enum : int { TO_B, TO_R, TO_E, TO_P, TO_V, TO_Z, TO_S, TO_C, TO_Q, TO_X };

// Route kinds.
enum : int32_t {
    ROUTE_NONE = 0,
    ROUTE_CLOSE = 1,
    ROUTE_INELIGIBLE = 2,
    ROUTE_ENTRY = 3, // "X Q"
    ROUTE_TEXT = 4,  // "X R"
};

// Table text kinds, 1 to 8 (TDS::nTextPos[kind - 1]).
enum : int {
    TT_ROW_TITLE = 1,
    TT_COL_TITLE = 2,
    TT_ARITHMETIC = 3,
    TT_OPTIONS = 4,
    TT_BASE_DEF = 5,
    TT_BASE_TEXT = 6,
    TT_TITLE = 7,
    TT_FOOTNOTE = 8,
};

// Missing marker of the 64-bit bounds.
constexpr int64_t MISSING64 = INT64_MIN;

// Entry index record.
struct EDS {
    HGLOBAL hglbFDS;     // filter detail
    HGLOBAL hglbGDS;     // grid detail
    HGLOBAL hglbQDS;     // question details, nQuestions of them
    HGLOBAL hglbRDS;     // responses, nResponsesAlloc allocated
    HGLOBAL hglbTDS;     // table detail
    HGLOBAL hglbSYN;     // CL syntax text
    int32_t nLineOffset; // byte offset of the entry's first line in the ZWF image
    int32_t nKind;
    int32_t nSubtype;
    int32_t nVariant;
    int32_t nWidth;
    int32_t nResponses;
    int32_t nResponsesAlloc;
    int32_t nQuestions;
    int32_t nElements;
    int32_t nElement; // 1 to 26 when found by a grid element name
    char szName[NAME_SIZE];
    char szName2[NAME_SIZE]; // sets only
};

// One filter condition of a question: "QT", "QF", "RT" or "RF", then the filter name.
struct FilterCondition {
    char szCode[3];
    char szName[NAME_SIZE];
};

// One question (a grid holds one per grid question).
struct QDS {
    HGLOBAL hglbADD;  // additional texts, nAdd items of ADDITEM
    HGLOBAL hglbGEDS; // grid elements, nElements texts of TEXT_SIZE
    int32_t nInstruction;
    int64_t nMinimum;
    int64_t nMaximum;
    int64_t nFurther[3];
    int32_t nFurtherCount;
    int32_t nAdd;
    int32_t nElements;
    int32_t nConditions;
    int32_t nType;
    int32_t bLocation;
    int32_t nLocation;
    int32_t nWidth;
    int32_t nRepeat;
    int32_t nDecimals;
    int32_t nGridWidth;
    int32_t nRoute; // ROUTE_ENTRY, ROUTE_TEXT or 0
    int32_t nPage[7];
    int32_t nOption[OPTION_COUNT];
    int32_t bValueList;
    char szProgram[21];
    char szName[NAME_SIZE];
    char szCodeTo[NAME_SIZE];
    char szSelect[NAME_SIZE];
    char szRandom[NAME_SIZE];
    char szRoute[NAME_SIZE];
    char szText[TEXT_SIZE];
    char szInstruction[TEXT_SIZE];
    char szDefinition[DEF_SIZE];
    FilterCondition cond[MAX_CONDITIONS];
    char szDescription[TEXT_SIZE];
    char szFile[261];
    char szNote[NOTE_SIZE];
};

// One response.
struct RDS {
    HGLOBAL hglbADD;
    double dScore; // -DBL_MAX when missing
    int32_t nAdd;
    int32_t nColumn;
    int32_t nPunch;
    int32_t nRoute;
    int32_t nLayout[LAYOUT_COUNT];
    int32_t nFlag[RESP_FLAG_COUNT];
    int32_t nTableOpt[TABLE_OPT_COUNT];
    char szKey[6];
    char szRoute[NAME_SIZE];
    char szText[TEXT_SIZE];
    char szDefinition[DEF_SIZE];
    char szFilter[NAME_SIZE];
    char szNote[RESP_NOTE_SIZE];
};

// One grid.
struct GDS {
    int32_t nOrientation; // 1 vertical, 2 horizontal
    int32_t nPage[7];
    char szName[NAME_SIZE];
    char szText[TEXT_SIZE];
};

// One filter.
struct FDS {
    int32_t bHorizontal;
    int32_t bLocation;
    int32_t nLocation;
    char szName[NAME_SIZE];
    char szText[TEXT_SIZE];
    char szDefinition[DEF_SIZE];
    char szNote[NOTE_SIZE];
};

// One table: this header, then the text area in the same block.
struct TDS {
    int32_t nTextLength;
    int32_t nTextPos[TABLE_TEXT_KINDS]; // from 1, 0 absent
    int32_t nColumnCount;
    int32_t nRowNumber;
    int32_t nLevel;
    int32_t nColumns;
    int32_t nRows;
    int32_t nRowFilter;
    int32_t nColFilter;
    char szRowEntry[NAME_SIZE];
    char szColEntry[NAME_SIZE];
    char szWeight[NAME_SIZE];
};

// The text of one kind in a locked table detail, or "" when absent.
inline const char* TableText(const TDS* lptds, int kind) {
    if (lptds == nullptr || kind < 1 || kind > TABLE_TEXT_KINDS || lptds->nTextPos[kind - 1] <= 0) return "";
    return reinterpret_cast<const char*>(lptds + 1) + lptds->nTextPos[kind - 1] - 1;
}

// Additional-text kinds: 1 B, 2 A, 3 P, 4 R, 5 Q, 6 I, 7 C.
struct ADDITEM {
    int32_t nKind;
    char szText[ADD_TEXT_SIZE];
};

// Store state.
extern HGLOBAL hglbEDS;
extern int32_t nEntries;
extern int32_t nEntriesAlloc;

int FreeGlobalHandle(HWND hwnd, HGLOBAL* phglb, const char* name);
int EntryStorageInit(HWND hwnd, EDS* lpeds, int kind);
int EntryStorageFree(HWND hwnd, EDS* lpeds);
int FreeQuestionBlocks(HWND hwnd, EDS* lpeds);
int FreeResponseBlocks(HWND hwnd, EDS* lpeds);
int ResponseAllocate(HWND hwnd, EDS* lpeds, int count);
int EntryGetByNumber(int n, EDS* lpeds);
int EntryFindByName(const char* name, EDS* lpeds);
int addent(HWND hwnd, int position, const EDS* lpeds);
// addent at the end for an entry the caller has already looked for by name and not found.
int EntryAppendUnique(HWND hwnd, const EDS* lpeds);
int repent(HWND hwnd, int n, const EDS* lpeds);
int delent(HWND hwnd, int n);
TDS* TableTextAdd(HWND hwnd, EDS* lpeds, TDS* lptds, int kind, const char* text);
int TableTextDel(HWND hwnd, TDS* lptds, int kind);
// Frees the entry index (project load and end of run).
void EntryIndexFree(HWND hwnd);
// Empties the index and keeps its block for the entries of the next load.
void EntryIndexEmpty(HWND hwnd);
// Room for about count entries in an empty index (an emptied block resized for them), so that a load
// does not grow it step by step; without the room the additions grow it as before.
void EntryIndexReserve(int count);
