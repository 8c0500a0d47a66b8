// The application record ADS: one static block for the whole run, reached through lpads.
// It lives in memory only; nothing writes it to a file, so its layout is free.
#pragma once
#include <windows.h>
#include <cstdint>

enum : int {
    SETFMT_COUNT = 220,    // settings in the SETFMT table
    CARD_TYPE_COUNT = 999, // cards 1 to 999
    SWITCH_COUNT = 20,     // letters of the "C U" line
    PAGE_SETTING_COUNT = 7,
    FL_UNITS = 65, // work units 0..64 (4..64 usable)
    FL_PAGES = 64, // pages in the store's block
    FL_PAGE_SIZE = 4096,
    CL_PUNCH_FILES = 12,
    CL_IDF_FILES = 16,
    CL_DATA_NAMES = 16,
};

// Kinds of SETFMT settings as kept in nSetfmtType (any other value is logical).
enum : int16_t {
    SETFMT_NUMERIC = 1,
    SETFMT_CHARACTER = 2,
    SETFMT_LOGICAL = 3,
};

// Card types in nCardType.
enum : int32_t {
    CARD_UNDEFINED = 0,
    CARD_NEEDED = 1,
    CARD_OPTIONAL = 2,
};

// Page settings of the "S P" line, index into nPage.
enum : int {
    PAGE_W = 0, // questionnaire page width
    PAGE_L = 1, // questionnaire page length
    PAGE_C = 2, // columns on the page
    PAGE_S = 3, // report or table page width
    PAGE_R = 4, // report or table page length
    PAGE_G = 5, // grid column width
    PAGE_N = 6, // not stored from the file
};

// One unit of the paged work-file store (units 4 to 64 can be opened).
struct FLUNIT {
    char szName[261];   // full name of the file; empty when the unit is free
    HANDLE hFile;       // the open file
    int32_t nMode;      // 0 free, 1 read, 2 create, 3 open or create, 13 temporary, 21/22 attached
    int32_t bOwnHandle; // handle opened by the store (closed by flclose)
    int32_t nPages;     // 4,096-byte pages the file is known to hold
    int32_t nLastSlot;  // page slot of the unit's last access
    int32_t bCached;    // set once any page of the unit has been loaded
};

// One page slot of the store's block, slots 1 to 64 (index 0 unused).
struct FLPAGE {
    int32_t nState; // 0 free, 1 loaded, 2 new zero page, 3 changed
    int32_t nPage;  // page number in the unit's file, from 1
    int32_t nUnit;  // owning unit, 0 when free
    int32_t nNewer; // least-recently-used list links (slot numbers, 0 at the ends)
    int32_t nOlder;
};

// Paged work-file store of the CL engine.
struct FLSTORE {
    FLUNIT unit[FL_UNITS];
    FLPAGE page[FL_PAGES + 1];
    int32_t nHead;      // most recently used slot
    int32_t nTail;      // least recently used slot, the next to be reused
    int32_t nCurSlot;   // slot found by the last page lookup
    int32_t nCurOffset; // offset of the position in that page
    BYTE* lpCur;        // address of the position
    HGLOBAL hglbPages;  // FL_PAGES * FL_PAGE_SIZE bytes, moveable, zeroed
    BYTE* lpPages;      // the block, locked for the store's lifetime
};

struct ADS {
    // Engine and window slots.
    void* lpclvars;       // CL run record clvars; empty in the data-entry kinds
    HWND hwndMain;        // main window; owner of boxes without a better owner
    HINSTANCE hInstance;  // program instance
    HWND hwndRunProgress; // "CL run in progress" box while a report script is written
    int32_t nDisplay[2];  // state of the CL display window
    void* lprtcomm;       // compilation work area
    void* lptxcomm;       // execution work area
    void* lpprcomm;       // print work area
    int32_t nMinShow;     // "C M" project restriction; above 0 forbids data lists and exports
    int32_t nStation;     // station number; above 0 when known
    int32_t nUser;        // operator's user number; below 1 when none
    int32_t nUserLookup;  // user number found for the login name
    int32_t nCLMode;      // build kind read by the CL engine as its mode letter ('I', 'H', 'F')

    // Punch-code tables.
    int16_t nBlankPunch;      // blank punch pair, 0x2020
    char cPunchInverse[4096]; // character of each 12-bit punch code

    // Paged work-file store.
    FLSTORE flstore;

    // Project control settings (SetGlobalDefaults, control section).
    int32_t nJobLocation;               // "C G"; 0 none
    int32_t nSerialLocation;            // "C S"; 0 none
    int32_t nSerialWidth;               // columns of the serial number
    int32_t nCardLocation;              // "C C"
    int32_t nCardWidth;                 // columns of the card number
    int32_t nZWFLength;                 // bytes of text in the master-file image
    int32_t nPage[PAGE_SETTING_COUNT];  // "S P": W, L, C, S, R, G, N
    int32_t nCardType[CARD_TYPE_COUNT]; // card n at [n - 1]: CARD_UNDEFINED, CARD_NEEDED, CARD_OPTIONAL

    // CL run settings, rewritten by each CL control step.
    int32_t bStepC, bStepE, bStepP, bStepX; // run steps; non-zero = the phase runs
    int32_t bIntprt;
    int32_t bInfo;
    int32_t bBig;       // large table cache
    int32_t bMemReport; // memory report
    // Words the shell writes for the report writer.
    int32_t
        nReportKind; // 1 codes+filters, 2 locations, 3 response numbers, 4 topline, 5 holecount, 6 frequency
    int32_t bReportBlankLines; // blank lines in grids
    int32_t bReportFilterText; // filter usage text
    int32_t bReportPercent;    // percentages (topline)
    int32_t bReportUnderline;  // underlines
    // Further settings of the run control parameters.
    int32_t nCsvTables;    // 3 on, 0 off
    int32_t bCsvOption[7]; // G, I, L, M, R, Z, E
    int32_t bCsvStopped;   // CSV output has stopped
    int32_t nDecimals[3];  // figure, percentage, other: decimals + 1, 0 not given
    int32_t nCardCols;     // CARDCOLS=, default 80
    int32_t nMaxIdf;       // MAXIDF=
    int32_t nMaxRec;       // MAXREC=
    int32_t nRptLpp;       // RPTLPP=
    int32_t nRptSpl;       // RPTSPL=
    int32_t nRptPage;      // report page number
    int16_t nMaxPpOut;     // MAXPPOUT=, default 255
    int32_t bAddTab, bAddWrt, bBra, bBrp, bFixedRead, bBinaryData, bCsvData, bInx, bToc, bIntEd, bInteractive;
    int32_t bStripRpt, bTerse, bUpc, bUndefined, bXref, bRoundToEven, bNoDis, bNoWrite, bNoLoop, bNoLsum;
    int32_t bNoLst, bNoPrintItf, bNoRpt, bNoTab, bIdfAnew, bNewTabOff;
    int32_t bIcList;    // IC= "(LIST)"
    int32_t nMarkerSep; // MARKERSEP, default 1
    int32_t bMarkerSepGiven;
    int32_t bUnitext;                     // UNITEXT: character format settings in 16-bit characters
    int32_t bHold;                        // hold command F
    int32_t bHoldError;                   // HOLD program error
    char cIC[100];                        // IC= pattern, blank-padded
    char cPrinter[8];                     // printer control, blank-padded, "STANDARD"
    char cPrintStyle;                     // 'S' form feeds, 'F' carriage control, other plain
    char cRunDate[10];                    // yyyy:mm:dd, no terminator
    char cRunTime[8];                     // hh:mm:ss, no terminator
    char cPunchFile[CL_PUNCH_FILES][260]; // WRITE/PUNCH files, blank-padded
    int32_t bPunchAnew[CL_PUNCH_FILES];   // default 1
    char cIdfFile[CL_IDF_FILES][260];     // IDF files, blank-padded, rows from 1
    int16_t nIdfCount;
    int16_t nIdfCurrent;                 // default 1
    char cItfFile[260];                  // ITF= tables file, blank-padded
    char cDataNameA[CL_DATA_NAMES][271]; // C(A) names
    char cDataNameB[CL_DATA_NAMES][271]; // C(B) names
    int16_t nDataCountA, nDataCountB;    // names, or minus the rows of a list file
    char* lpDataListA;                   // list-file texts (C runtime heap)
    char* lpDataListB;
    int32_t* lpDataRowsA; // row positions in the list texts (C runtime heap)
    int32_t* lpDataRowsB;
    int32_t bDataHeadingA, bDataHeadingB; // DATAFILE heading
    int16_t nDataIndexA, nDataIndexB;     // current list index
    char cDataNameC[271];
    char cDataNameD[271];
    int32_t nExecCount[3]; // execution counters
    int16_t nExecShort[2];
    int32_t nInfoLines;     // INFO diagnostic lines of the current run
    int32_t nStatLines[2];  // statistics report lines, at most 100 of each kind
    int32_t nDataLinesRead; // end counts of a run
    int32_t nRecordsAccepted;
    int32_t nIdfRecords;
    int32_t nTablePages;
    int16_t nTotalTables;
    int16_t nStageKind;         // 0 none, 1 DATA, 2 TABLES, 3 MANIP, 4 PRINT, 5 SHEET, 6 DECK
    int32_t bNoRead;            // DATA (NOREAD)
    int32_t nDialogX, nDialogY; // position of the CL edit dialogs

    // Record length and kind.
    int32_t nRecordLength; // "C L": long-record length, or card length; at most 350,000
    int32_t nProgramKind;  // as returned by GetProgramKind
    int32_t nControlELine; // "C E" number, 0 to 1,000; 0 writes no line
    int32_t nCLWords[8];   // further CL words

    // Master-file line-code tables, one entry per letter A to Z.
    int16_t nLineCodeC[26];     // "C" lines by second letter (201..216)
    int16_t nLineCodeK[26];     // "K" lines by second letter (301..314)
    int16_t nLineCodeFirst[26]; // first letters (1 leads to C, 7 to K, -1 A and I)

    // CL arrays of dialect and compile settings.
    int16_t nCLArrays[64];

    // SETFMT table, first part.
    int16_t nSetfmtValue[SETFMT_COUNT];      // current values (LoadFormatTableCL)
    int16_t nSetfmtType[SETFMT_COUNT];       // 1 numeric, 2 character, other logical; 0 not loaded
    int16_t nSetfmtStartValue[SETFMT_COUNT]; // the run's starting values

    // Operator and machine.
    char szLogin[257];   // login name, or "{unknown}"
    char szComputer[16]; // computer name, or "{unknown}"

    // SETFMT table, second part: packed 3-character fields, no terminators.
    char cSetfmtName[SETFMT_COUNT * 3];
    char cSetfmtPhase[SETFMT_COUNT * 3];

    // Project switch letters of the "C U" line, blank when off.
    char cSwitch[SWITCH_COUNT];

    // Versions and codes.
    char szVersion[7];        // "25.1h"
    char szShortVersion[7];   // "25.1"
    char szProjectVersion[7]; // "C V"
    char szCodeOrder[13];     // "C O", default "1234567890"
    char szUserName[51];      // operator chosen in the user dialog

    // Folders and files.
    char szProgramDir[261];   // folder of the program file, no trailing backslash
    char szStartDir[261];     // current project folder
    char szScriptPath[261];   // CL script (.stp)
    char szLastDataFile[261]; // project's data file / data file chosen last
    char szDataDir[261];      // remembered data-file folder
    char szTitle[257];        // run title
    char szOutputBase[261];   // output base path of a CL run
    char szPrintSource[261];  // source script of a print-only run
    char szAddToScript[261];  // earlier script whose tables a compilation adds to
    int32_t nInternalNames;   // count of the run's internal data file names
    char* lpInternalNames;    // their list (C runtime heap)
};

extern ADS* lpads;

// Code numbers of the master-file line-code tables (letters A to Z).
extern const int16_t kLineCodeC[26];
extern const int16_t kLineCodeK[26];
extern const int16_t kLineCodeFirst[26];

// The build kind fixed by the program entry: 31 data entry, 32 telephone, 10 to 12 menus, 21 Corvane.
int GetProgramKind();
// Called first thing by the program entry (and by a host of the CL engine).
void SetProgramKind(int kind);

// -1 when the column lies in the data record of the loaded project, else 0.
int ValidDataColumn(int column);

// The work store's page block in the application record: made (again) by flinit, released by
// flterm. 0, or -1 after the out-of-memory box.
int flinit(ADS* ads);
int flterm(ADS* ads);

// Columns of a typed serial number: the project's serial width, 15 when it has none.
int SerialWidth();
// The data-entry kinds (31, 32), whose main window is the data window.
bool MainKind();
