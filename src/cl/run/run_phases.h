// The table of phase and preprocessor entries that the run driver and the RCP parser call.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/run/clvars.h"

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
