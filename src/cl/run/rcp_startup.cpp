// RCP application of the start-up step (before the run log exists) and of the look-only step.
#include "cl/run/rcp_startup.h"

#include <cstring>

#include "cl/run/cl_messages.h"
#include "cl/run/rcp_control.h"
#include "cl/run/rcp_words.h"
#include "common/numbers.h"

namespace {

// Applies the recorded RCP entries to the run before the control step. The start-up path first
// puts the step, print, CSV, export and encoding settings back to their defaults, then lets the
// entries change them; the look-only path sets just two flags and the minimum count. Both write to
// the shared ADS record and to the run record found through it, which must exist before either is
// called. Later tests override earlier ones, so the order of the step decisions matters.
enum : int {
    CL_UNWANTED_RCP = 149,
    RUN_MSG_CSV2 = 502,
};

// The RCP can raise the minimum but not lower it: with nMinShow 5, MINSHOW=3 leaves 5 and
// MINSHOW=8 gives 8.
int MinShowFrom(const CLPENTRY* clp, ADS* ads) {
    int32_t minShow = ads->nMinShow;
    if (clp[RCP_MINSHOW].nState != 0) {
        int32_t given = RCPNumberCL(clp[RCP_MINSHOW].szText);
        if (given < 0) given = 0;
        if (given > minShow) minShow = given;
    }
    return minShow;
}

void ClearEntry(CLPENTRY& e) {
    e.nState = 0;
    e.szText[0] = 0;
}

// Decimals setting from the number after an option letter: decimals + 1 when 0 to 15, else 0.
int32_t DecimalsAfter(const char* letter) {
    // The added 1 keeps 0 free for a missing or unusable number: F0 is stored as 1 and F2 as 3.
    int32_t n = TextToLong(letter + 1) + 1;
    return n >= 1 && n <= 16 ? n : 0;
}

} // namespace

int LookRCPsCL(HWND, CLPENTRY* clp) {
    ADS* ads = lpads;
    clvars* run = CurrentRunCL(ads);
    run->bUnitext = clp[RCP_UNITEXT].nState != 0;
    run->bOldNames = clp[RCP_OLDNAMES].nState != 0;
    run->nMinShow = MinShowFrom(clp, ads);
    return 0;
}

int StartupRCPsCL(HWND, CLPENTRY* clp) {
    ADS* ads = lpads;
    clvars* run = CurrentRunCL(ads);
    // Reset first, because the entries below mostly switch settings on and would leave old ones
    // standing.
    ads->bStepC = ads->bStepE = ads->bStepP = ads->bStepX = 0;
    ads->bIntprt = ads->bInfo = 0;
    ads->nCsvTables = 0;
    memset(ads->bCsvOption, 0, sizeof ads->bCsvOption);
    memset(ads->nDecimals, 0, sizeof ads->nDecimals);
    run->bXtabml = run->nXtabmlRounding = 0;
    run->bUnitext = 0;
    run->nOutputEncoding = 3;
    run->cListSeparator = ',';
    run->nExportCount = 0;

    // Interactive RCPs have no use in a run with its own windows.
    if (run->nBackground <= 0 &&
        (clp[RCP_INTERACTIVE].nState != 0 || clp[RCP_INTED].nState != 0 || clp[RCP_INTPRT].nState != 0)) {
        LogErrorCL(ads, CL_UNWANTED_RCP, "Interactive input", 17);
        // Cleared before the INTPRT test further down, so that bIntprt stays 0 in such a run.
        ClearEntry(clp[RCP_INTERACTIVE]);
        ClearEntry(clp[RCP_INTED]);
        ClearEntry(clp[RCP_INTPRT]);
    }

    // UNICODE and UNICODE16 share one entry, so the recorded text has to tell them apart.
    if (EchoRCPCL(nullptr, clp, "", RCP_UNICODE) != 0 && strcmp(clp[RCP_UNICODE].szText, "UNICODE16") == 0) {
        run->nOutputEncoding = 2;
        run->cListSeparator = '\t';
    }

    // Run steps.
    if (clp[RCP_STEPS].nState != 0) {
        for (const char* s = clp[RCP_STEPS].szText; *s; ++s) {
            if (*s == 'C') ads->bStepC = 1;
            if (*s == 'E') ads->bStepE = 1;
            if (*s == 'P') ads->bStepP = 1;
            if (*s == 'X') ads->bStepX = 1;
        }
    }
    if (!ads->bStepC && !ads->bStepE && !ads->bStepP && !ads->bStepX) {
        ads->bStepC = ads->bStepE = ads->bStepP = 1;
        if (clp[RCP_EXPORT].nState != 0) ads->bStepX = 1;
    }
    // Comes after the defaults, so it removes E whether it was given or assumed.
    if (ads->nStageKind == 4) ads->bStepE = 0;
    // Overrides all the step choices above, and makes the STEPS text agree with the one step left.
    if (clp[RCP_PPONLY].nState != 0) {
        strcpy(clp[RCP_STEPS].szText, "C");
        ads->bStepC = 1;
        ads->bStepE = ads->bStepP = ads->bStepX = 0;
    }
    if (clp[RCP_INTPRT].nState != 0) ads->bIntprt = 1;
    if (clp[RCP_INFO].nState != 0) ads->bInfo = 1;

    // CSV tables output and its options.
    if (clp[RCP_CSV].nState != 0) {
        const char* text = clp[RCP_CSV].szText;
        if (strchr(text, '2') == nullptr)
            RunErrorMessage(run, RUN_MSG_CSV2, "RCPs CSV[PMTF] and MAT are discontinued");
        ads->nCsvTables = 3;
        // A letter's place here is its index in bCsvOption: G sets element 0 and E element 6.
        const char kOptions[] = "GILMRZE";
        for (int i = 0; i < 7; ++i)
            if (strchr(text, kOptions[i]) != nullptr) ads->bCsvOption[i] = 1;
        // CSV2F1P0 gives 2, 1 and 0 in nDecimals, the last because O is absent.
        const char kDecimals[] = "FPO";
        for (int i = 0; i < 3; ++i) {
            const char* letter = strchr(text, kDecimals[i]);
            if (letter != nullptr) ads->nDecimals[i] = DecimalsAfter(letter);
        }
    }
    if (clp[RCP_XTABML].nState != 0) {
        run->bXtabml = 1;
        // The keyword itself holds no R, so one found here comes from the text after it.
        if (strchr(clp[RCP_XTABML].szText, 'R') != nullptr) run->nXtabmlRounding = 1;
    }
    // The run log is named before the control step: its name follows this run's OLDNAMES.
    run->bUnitext = clp[RCP_UNITEXT].nState != 0;
    run->bOldNames = clp[RCP_OLDNAMES].nState != 0;
    return 0;
}
