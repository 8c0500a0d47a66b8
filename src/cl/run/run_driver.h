// The CL engine's frame: initialisation and shutdown, the run driver that moves one run through its
// phases, and the table of phase and preprocessor entries the driver calls.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/run/clvars.h"
#include "common/ads.h"

// Run results.
enum : int32_t {
    RUN_STOPPED = -1,
    RUN_FINISHED = 0,
    RUN_FAILED_CONTROL = 1,
    RUN_FAILED_COMPILE = 2,
    RUN_FAILED_EXECUTE = 3,
    RUN_FAILED_PRINT = 4,
    RUN_FAILED_EXPORT = 5,
};

// Options of RunCL.
enum : int {
    RUN_OPTION_JOB = 0,
    RUN_OPTION_EXPORT_ONLY = 1,
    RUN_OPTION_CONVERT = 2,
};

// Entries of the phases above the run floor. The engine installs the real ones (InitCL); a host or
// a test may replace any of them. An entry left null counts as a phase that failed to run.
struct CLPHASES {
    int (*compile)(HWND owner); // preprocessor and compiler: 0 done
    int (*execute)(HWND owner); // execution: 0 done
    int (*print)(HWND owner);   // tables print: 0 done
    // One export request of 68 words; 0 done (a failed export that was reported is still 0).
    int (*exportData)(HWND owner, int modeLetter, const int32_t request[CL_EXPORT_WORDS], int encoding);
    // Data copy-and-convert dialog (caller kind, help file path, starting folder).
    int (*dataConvert)(HWND owner, int kind, const char* helpFile, const char* folder);

    // Preprocessor variables that RCP words of the form PPname=value set before compilation.
    int (*ppInit)(clvars* run);                                                // 0 ready
    int (*ppFindName)(clvars* run, const char* name, int use);                 // index, below 0 none
    int (*ppIndexIsSet)(clvars* run, int index);                               // above 0 has a value
    int (*ppSetIndexNumber)(clvars* run, int index, int state, int32_t value); // index or -1
    void (*ppSetAskIndex)(clvars* run, int index); // the variable the value dialog asks for
    DLGPROC ppAskDialog;                           // procedure of CLASKPPBOX (run record as parameter)
};

// The table the driver calls through.
CLPHASES& PhaseTableCL();

// Starts the engine with the given phase table: InitCL's work, for hosts that choose their phases.
int InitEngineCL(ADS* ads, const char* helpFile, const CLPHASES* phases);
int CloseCL(const char* text);
// scriptPath: the run's script (null: the session's script path); every output named after the
// script takes its name from it.
int RunCL(ADS* ads, int mode, HWND owner, int option, const char* rcpText, const char* scriptPath = nullptr);
int FreeGlobalCL(HWND owner, HGLOBAL* handle, const char* label);

// Frees the C(A) and C(B) list texts and row arrays that the application record holds.
void FreeDataListsCL(ADS* ads);

// The modeless progress box of runs in modes below 0 and 4 (null when it cannot be made).
HWND CreateRunBoxCL(clvars* run, HWND owner, int programKind, const char* scriptPath);
