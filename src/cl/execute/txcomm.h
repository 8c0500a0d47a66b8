// The execution common area txcomm, reached by every file of the execution phase.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "cl/execute/data_pieces.h"
#include "cl/run/clvars.h"
#include "cl/run/icf_layout.h"
#include "cl/run/idf_file.h"
#include "cl/run/itf_cache.h"
#include "cl/run/set_formats.h"
#include "common/ads.h"
#include "common/data_file_types.h"

enum : int32_t {
    TX_SYSVARS = 19,
    TX_UNITS = 64,
    TX_LIST_MAX = 30010,
    TX_RETURN_DEPTH = 20,
    TX_CARD_TYPES = 999,
    TX_TEXT1 = 2001,
    TX_TEXT2 = 4001,
    TX_LINE_MAX = 10240,
    TX_NO_FLUSH = 19999,
    TX_FINISHED_SLOT = -999999,
};

// A table format setting's value (SETFMT), by its number; FMT_MISSING is the value a format gives
// for a missing value.
const int FMT_MISSING = -12345;
inline int16_t Fmt(int k) {
    return lpads->nSetfmtValue[k - 1];
}

// Continuation codes of the execution services.
enum : int {
    TXC_GO = 0,
    TXC_NEXT_PASS = 95,
    TXC_NEXT_RECORD = 96,
    TXC_END_STAGE = 97,
    TXC_RERUN_PASS = 98,
    TXC_FAULT = 99,
};

// System variable slots, 1-based.
enum : int {
    SV_IOBS = 1,
    SV_XIERR,
    SV_XRPTJH,
    SV_XRPTJF,
    SV_XRPTPG,
    SV_XRPTLN,
    SV_XERRMS,
    SV_XERRDZ,
    SV_XERRMK,
    SV_XERRET,
    SV_XERRNT,
    SV_XERRRI,
    SV_XCNTCA,
    SV_XCNTCB,
    SV_XCNTPA,
    SV_XCNTPB,
    SV_XCNTWA,
    SV_XCNTWR,
    SV_XCNTSD,
};
extern const char* const kSystemVarNames[TX_SYSVARS];

// Storage kinds of the current variable.
enum : int16_t {
    SK_NONE = 0,
    SK_INT32 = 1,
    SK_FIELD = 2,
    SK_PUNCH = 3,
    SK_COLTEXT = 4,
    SK_REAL = 5,
    SK_MULTI = 6,
    SK_TEXT = 7,
    SK_INT64 = 8,
};

// Record kinds of the raw data record.
enum : int {
    RK_PUNCH = 0,
    RK_NARROW = 1,
    RK_WIDE = 2,
};

// A raw data unit slot of the execution phase.
struct TXIDFWRITER;

struct TXUNIT {
    RawDataUnit* lpUnit; // record files read or written through udread/udwrite
    int32_t nAction;     // 3, 4, 10; 0 not open
    int32_t nType;       // data file type; 20 narrow text, 21 wide text read whole
    char szName[260];
    // Text files, read in pieces (small ones whole).
    TXPIECES text;
    int32_t nLength; // characters of a CSV text before its end (memory report)
    wchar_t cSeparator;
    int32_t nColumns;
    int32_t nRead, nBlank, nWritten;
};

// Per data letter A to D.
struct TXLETTER {
    int32_t bOpen;
    int32_t bEnded;
    int32_t nState; // 0 reading, 1 a line held, 2 ended with a record pending, 3 ended
    int32_t bFirst;
    int32_t bLookAhead;
    int64_t llSerial, llHeldSerial;
    std::wstring sSerialText, sHeldSerialText;
    std::vector<uint16_t> hold; // the current line, record-kind form (narrow as bytes)
    int32_t nLineChars = 0;     // hold columns nLineChars + 1 to nLineBlankTo are blanks the reader
    int32_t nLineBlankTo = 0;   // put past the line (none known when not after nLineChars)
    int32_t nHeldLength;        // -1: the single file of C or D has been read
    int32_t nHeldErrors;        // record errors of the held line
    // CSV.
    std::vector<int16_t> column; // per variable (1-based): its CSV column, -1 none
    int32_t nSerialColumn;
    // The current line's nFields fields: their starts, and their values when bare digits, else -1 (the
    // reader fills both; they may hold more entries, kept from longer lines before).
    std::vector<int32_t> fields;
    std::vector<int64_t> digits;
    int32_t nFields;
    int32_t nLineStart;
    std::vector<int16_t> listVar;   // CSV list: variable of each list column (0 none)
    std::vector<int64_t> listValue; // values of the current row
    // Numbers already read from the current line's fields: each field is converted once a line.
    struct CsvNumber {
        uint32_t nStamp;
        int32_t nPos;
        const void* lpText;
        int16_t fmt[5];
        double dR;
        int64_t llA;
    };
    uint32_t nLineStamp = 0;           // bumped with every line read
    std::vector<CsvNumber> csvNumbers; // per column and kind (real, integer)
};

struct TXCOMM {
    // Per-stage blocks.
    HGLOBAL hRaw = nullptr;
    uint16_t* lpRaw = nullptr; // 1-based columns; punch codes or UTF-16
    int32_t nRawCols = 0;
    int nRecordKind = RK_PUNCH;
    bool bRawBlank = false; // lpRaw as a new record of narrow lines left it: all blanks
    HGLOBAL hVars = nullptr;
    int16_t* lpVars = nullptr; // word w (1-based) at lpVars[w - 1]
    int32_t nVarBlockWords = 0;
    HGLOBAL hArray = nullptr;
    BYTE* lpArray = nullptr;
    HGLOBAL hList = nullptr;
    int16_t* lpList = nullptr;
    int32_t nListWords = 0;
    HGLOBAL hManip = nullptr;
    BYTE* lpManip = nullptr;
    HGLOBAL hCode = nullptr;
    int16_t* lpCode = nullptr; // position p (1-based) at lpCode[p - 1]
    int32_t nCodeWords = 0;
    bool bCodeInMemory = false;
    HGLOBAL hWork = nullptr;
    wchar_t* lpLine = nullptr; // pending display line (txwork)
    int32_t nLineLength = 0;
    int32_t nLineMode = 1;

    // Stage.
    ICFHEADER icf{};
    STAGEHEADER sh{};
    int32_t nStage = 0;
    int16_t nStageKind = 0;
    int16_t nStageLevel = 0;
    int32_t nPos = 0;
    int32_t nStageErrors = 0, nErrorsSoFar = 0;
    int32_t nInputErrors = 0; // record errors when XIERR is not bound
    int32_t nFaults = 0;
    bool bOneRecord = true, bSlotReturn = false;
    int32_t nWordsPerRecord = 0; // TABLES: Z
    int32_t nRecordsPerPass = 1;
    int32_t nRecordBase = 0;
    int32_t nIdfFirstWord = 5, nIdfLastWord = 4; // DATA: .IDF part of the record
    int32_t nTempUsedWords = -1;                 // DATA: temporary words any variable reaches (-1: all)
    int32_t nHoldSize = 0;
    int32_t nLinesPerRecord = 1;
    int32_t nPasses = 0, nPass = 0;

    // Counters.
    int32_t nLinesRead = 0, nBlankLines = 0, nRecords = 0, nAccepted = 0, nRejected = 0;
    int32_t nWrites = 0, nBlankPunched = 0, nIdfRecords = 0, nEndsReached = 0;
    int32_t nLineCount = 0, nLineSum = 0;
    int16_t nRuler = 99;

    // Variables.
    std::vector<VARDIRENTRY> vars; // 1-based through txLoadVar
    std::vector<int32_t> index;    // data index, entries 0..varWords+1
    int32_t nVarWords = 0;

    // The current variable.
    int32_t nVarFirst = 0, nVarLast = 0;
    int16_t nVarKind = 0, nVarType = 0, nVarCount = 0, nVarBit = 0, nVarWidth = 0;
    int32_t nVarNumber = 0;

    // Interpreter registers.
    int64_t llA = 0, llB = 0;
    double dR = 0, dR2 = 0, dStat = 0, dW1 = 1.0, dW2 = 1.0;
    std::vector<int16_t> listA, listB;
    int32_t nListACount = 0, nListBCount = 0;
    int16_t nCurrentList = 0;
    int32_t nCounter = 1;
    int32_t nElseCode = 0;
    std::vector<int16_t> truth;
    int32_t nCurrentColumn = 0; // punch column of the last column test
    // Array elements addressed for reading and for writing: type, size and byte position.
    int16_t nReadType = 0, nReadSize = 0, nWriteType = 0, nWriteSize = 0;
    int32_t nReadAt = -1, nWriteAt = -1;
    int32_t nReturn[TX_RETURN_DEPTH] = {};
    int32_t nReturnDepth = 0;
    int16_t nOptionId = 0;
    int32_t nCheckpoint = 0;
    bool bNoTabulate = false;
    int32_t nSelectedFile = 1;
    std::vector<int16_t> formats; // the stage's 220 settings
    int16_t savedFormats[SETFMT_COUNT] = {};
    wchar_t text1[TX_TEXT1] = {};
    wchar_t text2[TX_TEXT2] = {};
    float fUndefined = 0;

    // System variables: slot -> preserved-variable index + 1 (0 unbound).
    char sysNames[TX_SYSVARS][31] = {};
    int32_t sysSlot[TX_SYSVARS + 1] = {};
    std::vector<int32_t> preserveVar; // variable numbers
    std::vector<int32_t> preserveWords;
    std::vector<int16_t> preserveSave;
    std::vector<int32_t> preserveAt; // their words' places in a record, made on first use
    // DATA: the words a new record zeroes, preserved ones apart: runs of (first index, count) in
    // lpVars, made at the stage's start
    std::vector<int32_t> clearRuns;
    // DATA under UNDEFINED: the variables a new record makes undefined, as (first index in lpVars,
    // variable type) pairs, made with clearRuns
    std::vector<int32_t> undefinedAt;

    // Files.
    HANDLE hIdf = INVALID_HANDLE_VALUE;
    std::vector<int16_t> idfReadBuf;        // read-ahead of hIdf in the TABLES stage
    size_t nIdfReadAt = 0, nIdfReadLen = 0; // bytes
    int nIdfLayout = IDF_LAYOUT;
    bool bOwnIdf = false;
    bool bWriteIdf = false;
    bool bIdfCreated = false; // the DATA stage's .IDF was made anew by this run (not added to)
    int32_t nIdfRecordsBefore = 0;
    int64_t llIdfTotalWords = 0;
    int32_t nIdfToRead = 0, nIdfReadSoFar = 0, nIdfFileRecords = 0, nIdfFileRead = 0, nIdfFile = 0;
    std::vector<std::string> idfList; // .IDF files of the run's list of scripts, read in turn
    std::vector<int16_t> idfPrevious, idfPacked;
    TXIDFWRITER* lpIdfWriter = nullptr; // packs and writes the DATA stage's records (data_out.cpp)
    HANDLE hIdfFlush = nullptr;         // the thread flushing the written .IDF to disk (data_out.cpp)
    HANDLE hReport = INVALID_HANDLE_VALUE;
    char szReport[MAX_PATH] = "";
    HANDLE hListFile = INVALID_HANDLE_VALUE;
    char szListFile[MAX_PATH] = "";
    ITFCACHE cache{};
    TXUNIT* units[TX_UNITS + 1] = {};
    TXLETTER letters[5];
    bool bDataOpen[5] = {};
    bool bWriteOpen[13] = {};
    bool bWriteFailed[13] = {};
    HANDLE hWrite[13] = {};
    // Hold file of WRITEBACK.
    HANDLE hHold = INVALID_HANDLE_VALUE;
    char szHold[MAX_PATH] = "";
    int32_t nHoldLevels = 0, nFlushLevel = TX_NO_FLUSH;
    std::vector<int64_t> markPos;
    std::vector<int32_t> markCount;
    int64_t llHoldPos = 0;
    int32_t nHeld = 0;
    // Card images.
    int16_t cardDecl[TX_CARD_TYPES + 1] = {};
    int16_t cardCount[TX_CARD_TYPES + 1] = {};
    int32_t nCardsCounted = 0; // the highest card type counted in cardCount, 0 none
    int32_t nSerialCount = 0;
    int16_t serialCols[ICF_SERIAL_COLUMNS] = {};
    int32_t nCardCols = 0;
    int16_t cardCols[ICF_CARD_COLUMNS] = {};
    bool bAsk401 = true, bAsk402 = true, bAsk403 = true;
    std::wstring sLastSerial;
    std::wstring sLastDisplaySerial; // the record last named in the display window
    // Skip pattern of IC=.
    std::wstring skipW;
    std::vector<uint16_t> skipPunch;
    bool bHasColumnCounts = false;
    // Expression and condition stacks, the work array of table parts and the run's generator.
    std::vector<double> operands;
    std::vector<int16_t> operators{0};
    std::vector<double> work;
    int16_t nWorkKind = 1;
    std::vector<int32_t> rimCounts, rimStarts; // categories and target table of each rim
    // Table block of the TABLES stage: its first and last positions, the record running it
    // (1-based among the records in memory) and its class (2 preparing, 1 plain, 0 not plain).
    bool bBlock = false;
    int32_t nBlockFirst = 0, nBlockLast = 0, nBlockRecord = 0;
    int16_t nBlockClass = 0;
    int32_t nPassRecords = 0; // records in memory for this pass
    int32_t nResumed = 0;     // records resumed in a block since the code was started
    bool bRerun = false;      // the code runs again for waiting records
    // Table reference and the part it selects (manipulation, cells as values, rim weighting).
    int32_t nRefStart = 0; // byte position
    int16_t nRefCols = 0, nRefRows = 0, nRefKind = 1;
    bool bRefPart = false, bRefOneDim = false, bRefWorkForm = false;
    int16_t nRefLayer = 0; // 0 none, 1 the second layer as the first, 2 the first as the second
    int32_t nRefFirst[2] = {}, nRefLast[2] = {}; // columns and rows, or first and last cell
    int32_t nRefWorkCount = 0;
    // Results of the part: starts (word positions) per layer, cells per layer, work count, row
    // length and columns of the part.
    int32_t nPartStart[3] = {}, nPartCells = 0, nPartWork = 0, nPartRow = 0, nPartCols = 0;
    double dCellMemory = 0; // the cell of a part without a table
    bool bNo804 = false;    // the operator said no to message 804
    bool bNotFound = false; // the value looked up in a value list was missing
    bool bRandSeeded = false;
    uint32_t nRandState = 0;
};

// The common area of the running phase (called for almost every instruction: kept inline).
inline TXCOMM* TxComm() {
    return lpads != nullptr ? static_cast<TXCOMM*>(lpads->lptxcomm) : nullptr;
}
// The run record of the running phase.
inline clvars* TxRun() {
    return CurrentRunCL(lpads);
}

// Interpreter stack depth, the answer of an instruction family that does not run the instruction,
// and an instruction's word for the interpreter to stop (its cause reported, or none to report).
enum : int {
    TX_STACK_DEPTH = 256,
    TX_NOT_MINE = -1,
    TX_STOP = -2,
};
