// The CL run record clvars: one per engine, reached through the application record's first word.
// It lives in memory only; its layout is free.
#pragma once
#include <windows.h>
#include <cstdint>
#include <cstdio>

#include "common/ads.h"

enum : int {
    CL_INTERNAL_FILES = 4, // 1 .ICF, 2 .ILF, 3 .IDF, 4 .ITF (index kind - 1)
    CL_EXPORT_REQUESTS = 10,
    CL_EXPORT_WORDS = 68,
    CL_PATH = 261,
};

// Internal file kinds.
enum : int {
    KFILE_ICF = 1,
    KFILE_ILF = 2,
    KFILE_IDF = 3,
    KFILE_ITF = 4,
};

// Line kinds of the run listing.
enum : int {
    LIST_DETAIL = 0,
    LIST_NORMAL = 1,
    LIST_MESSAGE = 2,
    LIST_SUMMARY = 3,
};

// Stop flag values.
enum : int32_t {
    CL_RUNNING = 0,
    CL_STOPPED = 1,
    CL_FAILED = 2,
};

// Reading position of the preprocessor: copied whole wherever a place in the input is remembered.
struct PPPOS {
    const char* lpText; // text being read
    int32_t nLine;      // 1 at the start of a text, +1 per LF
    int32_t nLineStart; // read position after the last LF, plus one
    int32_t nRead;      // index of the next byte to read
    int32_t nLast;      // index of the last byte (length - 1)
    int32_t nScript;    // 1-based in the script table; 0 before any, -1 a pushed text
    int32_t bSubst;     // brackets are evaluated
    int32_t bQuote;     // inside a quoted PP string
    int32_t nChar;      // byte last read
};

struct clvars {
    HINSTANCE hInstance;                 // application instance
    HINSTANCE hResInstance;              // module of the engine's dialogs and string tables
    HWND hwndBoxOwner;                   // owner of question and error boxes; 0: the focus window
    HWND hwndList;                       // list box of the run listing
    HWND hwndPhase;                      // static showing the phase name
    HWND hwndStatus1;                    // status text 1
    HWND hwndTitle;                      // run title (UTF-16)
    HWND hwndStatus0;                    // status text 0
    HWND hwndStatus2;                    // status text 2
    HWND hwndProgress;                   // "Progress" line of RUNCLBOX while shown
    HANDLE hLog;                         // run log; INVALID_HANDLE_VALUE when closed
    HANDLE hInternal[CL_INTERNAL_FILES]; // .ICF, .ILF, .IDF, .ITF; INVALID_HANDLE_VALUE when closed
    void* hOdbcEnv;                      // preprocessor's ODBC environment
    int32_t nCompileWords[4];
    char* lpScript;      // whole script text (C runtime heap)
    int32_t nRunTime[9]; // seconds, minutes, hours, day, month, year, weekday, day of year, summer time
    int32_t nScriptLength;
    int32_t nMinShow;
    int32_t nRunResult; // 0 finished, -1 stopped, 1..5 failing phase
    int32_t bDeleteOnClose[CL_INTERNAL_FILES];
    int32_t bTidy;       // internal files are temporary
    int32_t nBackground; // mode argument of RunCL
    int32_t bInfo;
    int32_t bFirstPage;
    int32_t nOutputEncoding; // 3 UTF-8, 2 UTF-16
    int32_t bUnitext;
    int32_t nStop; // CL_RUNNING, CL_STOPPED, CL_FAILED
    int32_t nPpOnly;
    int32_t bNoPpInDb, bNoPpInCsv;
    int32_t bInfoCopy;
    int32_t bOldNames;
    int32_t bOldWq, bXNotTemp, bXtabml, bShortCharTest;
    int32_t nXtabmlRounding;
    int32_t nCharSet;
    int32_t nCompileWords2[3];
    int32_t nListCount[4]; // lines of each kind now in the listing window
    int32_t bFirstThinning;
    int32_t nVisibleLines;
    int32_t nExportCount;
    int32_t nExecWord;
    int16_t cListSeparator;
    char szScriptDir[CL_PATH];
    char szScriptName[CL_PATH];
    char szHelpFile[CL_PATH];
    char szInitialScript[CL_PATH];
    char szScriptPath[CL_PATH]; // the run's script, a full path after the start-up step
    char szOutputBase[CL_PATH]; // the base of the run's output names: the script, or OUTPUT=
    char szLogFile[CL_PATH];
    char szInternal[CL_INTERNAL_FILES][CL_PATH];
    char szVersion[21];
    char szDialect[22];
    int32_t nExport[CL_EXPORT_REQUESTS][CL_EXPORT_WORDS];
    // Preprocessor: its state block (CLPPVARS), reading position, pending formspec scripts of the
    // script folder and the program folder (script numbers, 0 none), and whether an ODBC connection
    // was made.
    void* lpPP;
    PPPOS ppPos;
    int32_t nFormspecScript;
    int32_t nFormspecProgram;
    int32_t bOdbcConnected;
    int32_t bListCsvMade; // the execution phase wrote the list output file
};

// The current run record, or null when the engine is not started.
inline clvars* CurrentRunCL(ADS* ads) {
    return ads != nullptr ? static_cast<clvars*>(ads->lpclvars) : nullptr;
}

// The path the run's output files are named from.
inline const char* OutputBaseCL(const clvars* run) {
    return run->szOutputBase[0] != 0 ? run->szOutputBase : run->szScriptPath;
}

// The run's output base, kept in the application record too (the export phase names its files
// from it there).
inline void SetOutputBaseCL(ADS* ads, clvars* run, const char* path) {
    snprintf(run->szOutputBase, sizeof run->szOutputBase, "%s", path);
    snprintf(ads->szOutputBase, sizeof ads->szOutputBase, "%s", path);
}
