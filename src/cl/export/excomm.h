// The export work area and the output field list shared by the export driver and its writers.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "cl/run/clvars.h"
#include "cl/run/icf_layout.h"

enum : int {
    EX_CONVERTED_SIZE = 8192, // a converted label text: 1,024 bytes with entities
};

// Export types.
enum : int32_t {
    EXPORT_NONE = 0,
    EXPORT_FIXED80 = 1,
    EXPORT_FIXED = 2,
    EXPORT_CSV = 3,
    EXPORT_SPSS = 4,
    EXPORT_SAS = 5,
    EXPORT_QUANTUM = 6,
    EXPORT_DTV = 8,
    EXPORT_CORVANE = 9,
    EXPORT_ZDF = 10,
    EXPORT_SSS = 11,
    EXPORT_TSXE = 12,
};

// Output kinds beyond the value types: a multi-coded variable written as a list of codes.
enum : int32_t {
    KIND_CODE_LIST = 9,
};

enum : int32_t {
    EX_NAME_SIZE = 36,
    EX_FIELD_NAME_SIZE = 39,
    EX_TRIPLES = 100,
    EX_TEXT_MAX = 1024,    // bytes of one label text record kept
    EX_FIELD_TEXT = 30000, // work buffer of one field's text
    EX_LABEL_MAX = 4991,   // characters of a gathered Triple-S label
    FIXED80_DATA_COLUMNS = 73,
    FIXED80_MAX_RECORDS = 99999,
    FIXED80_MAX_CARDS = 99,
    EX_LINE_LIMIT = 350000,
};

#pragma pack(push, 1)
// One output field.
struct EXFIELD {
    int32_t nVarPos;    // 1-based .ICF position of the variable's entry
    int32_t nStart;     // column (fixed) or ordinal (delimited), 1-based
    int32_t nWordPos;   // 1-based word of the value in the unpacked record
    int32_t nCount;     // codes or text length; 1 for an element of kind 2
    int32_t nBitCount;  //
    int32_t nBitOffset; //
    int32_t bWhole;     // a multi-coded variable of several codes as one field
    int32_t nElement;   // element of a spread variable; decimals of a real
    int32_t nLargest;   // kind 9: codes the field holds
    int32_t nWidth;     // characters of one value
    int32_t nRunMark;   // spread elements: 1 first, 3 middle, 2 last
    int32_t nType;      // value type of the variable
    int32_t nKind;      // output kind: the value type, or KIND_CODE_LIST
    char cValueFormat;  // set by the SAS writer
    char szBase[EX_NAME_SIZE];
    char szName[EX_FIELD_NAME_SIZE];
};
#pragma pack(pop)
static_assert(sizeof(EXFIELD) == 128, "export field");
static_assert(offsetof(EXFIELD, nKind) == 48 && offsetof(EXFIELD, cValueFormat) == 52);
static_assert(offsetof(EXFIELD, szBase) == 53 && offsetof(EXFIELD, szName) == 89);

// Format triple of a label: kind 1 T=, 2 K=, 3 F=, and its two values.
struct EXTRIPLE {
    int16_t nKind, nFirst, nSecond;
};

// Buffered reader of an internal file at 1-based byte positions.
struct EXREADER {
    HANDLE hFile;
    int64_t llBase;  // file offset of buf[0]
    int32_t nFilled; // bytes valid in buf
    int32_t nAt;     // read index in buf
    char* lpBuf;
    int32_t nSize;
};

// Where the measuring pass found each batch of records, for the real pass, and the threads and
// buffers the passes share (export_data.cpp).
struct EXMARKS;
struct EXPASSES;

// The export work area: one per ExportCL call.
struct EXCOMM {
    HWND hwndOwner;
    HINSTANCE hInstance;
    ICFHEADER icf;
    STAGEHEADER stage;
    EXTRIPLE triples[EX_TRIPLES];
    EXFIELD* lpFields; // field list (count + 1 records)
    int16_t* lpPrevious;
    int16_t* lpPacked;
    int16_t* lpCurrent;
    char* lpOutput; // output record
    int32_t nOutputSize;
    HANDLE hMap; // INVALID_HANDLE_VALUE when closed
    HANDLE hOutput;
    double dH, dL, dV;  // entry values, MISSING_DOUBLE when absent
    int32_t nLineLimit; // then the record length of fixed types
    int32_t nFields;
    int32_t nVarListPos;
    int32_t nRenames;
    int32_t nType, nVersion, nDtvUsage;
    int32_t nAnswer753, nAnswer754;
    int32_t nReqType, nReqVersion;
    int32_t bOneColumn;
    int32_t bSpread;
    int32_t bMeasureWanted;
    int32_t nReqDtvUsage;
    int32_t bLowerNames;
    int32_t nModeLetter;
    int32_t nRunEncoding;
    int32_t nFileEncoding; // of the file being written: the main file, then the data file beside it
    int32_t nMapEncoding;  // of the map, the main file's as it was created
    int32_t bMeasuring;
    int32_t nSplitCount, nSplitNameLength;
    int32_t bTypeGiven;
    int32_t bCancelled; // the user cancelled the export (its save box): not a failure
    int32_t nIdfLayout;
    int32_t nTriples;
    int32_t nLetter[26];
    int32_t nTextEncoding;
    int16_t nCurType, nCurCount;
    char bFixed;
    char cSeparator;
    int32_t nWordsPerRecord;
    int32_t nRecords;
    char* lpDtvText; // the .dtv read before any output was made; C runtime heap
    int32_t nDtvLength;
    EXREADER ilf;       // label records
    EXMARKS* lpMarks;   // batches of records found by the measuring pass, or nullptr
    EXPASSES* lpPasses; // the data passes' threads and buffers, or nullptr
    char szCurName[EX_NAME_SIZE];
    char szScriptDir[CL_PATH];
    char szDtvPath[CL_PATH];
    char szOutputPath[CL_PATH];
    char szMapPath[CL_PATH];
    char szDataPath[CL_PATH]; // the file the data pass writes: the main file or the data file beside it
    char szDefaultPath[CL_PATH];
    char szHelpFile[CL_PATH];
    char szScriptBase[CL_PATH];
};
