// Table and variable directories of the compilation.
#include "cl/compile/directories.h"

#include <cstring>

#include "cl/compile/backend/emit.h"
#include "cl/compile/listing.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/cl_messages.h"
#include "cl/run/work_store.h"

namespace {

// Keeps the table and variable directories, two arrays in the shared work area whose entries are
// numbered from 1, entry n standing at index n - 1. rttabf adds, fetches or replaces a table,
// rtvarfind looks a variable up by name, and rtvarf stores one. Room is committed before an entry
// is written and the count raised after that, so a failed commit leaves the directory as it was.
// Uses are also appended to the cross-reference file when one is wanted.
void XrefRecord(int kind, int number) {
    rtcomm* rt = RT();
    if (!lpads->bXref || rt->bXrefOff) return;
    int16_t words[2] = {(int16_t)kind, (int16_t)number};
    int32_t line = rtsourceline();
    // File positions count from 1, so the zero of a fresh work area is moved to the first one.
    if (rt->nXrefPos < 1) rt->nXrefPos = 1;
    int32_t next = 0;
    flputwords(lpads, UNIT_XREF, rt->nXrefPos, words, 2, &next);
    flputl(lpads, UNIT_XREF, next, line, &next);
    rt->nXrefPos = next;
}

bool SameName8(const char* a, const char* b) {
    return _strnicmp(a, b, 8) == 0;
}

} // namespace

int rttabf(int action, TABLEDIRENTRY* entry, int xref) {
    rtcomm* rt = RT();
    // Action 2 adds without a search when xref is 0 or less; with a positive xref it goes on to
    // the search and replaces the entry found, storing nothing when there is none.
    if (action == 2 && xref <= 0) {
        if (rt->nTables >= RT_MAX_TABLES) {
            rterror(107);
            return -1;
        }
        int n = rt->nTables + 1;
        if (rtcommit(rt->lpTables, &rt->nTableBytes, n * (int32_t)sizeof(TABLEDIRENTRY),
                     128 * (int32_t)sizeof(TABLEDIRENTRY)) != 0) {
            MessageTextCL(RunBoxOwner(RUN()), 102, "rttabf", 0x30);
            rterror(107);
            return -1;
        }
        rt->lpTables[n - 1] = *entry;
        rt->nTables = n;
        ++rt->nStageTables;
        memcpy(rt->cTableCache, entry->cName, 8);
        rt->nTableCache = n;
        if (xref == 0) XrefRecord(2, n);
        return 0;
    }
    int found = 0;
    // The table last added or found is tried first, which saves the scan when statements name the
    // same table repeatedly.
    if (rt->nTableCache > 0 && SameName8(rt->cTableCache, entry->cName)) {
        found = rt->nTableCache;
    } else {
        for (int n = 1; n <= rt->nTables; ++n)
            if (SameName8(rt->lpTables[n - 1].cName, entry->cName)) {
                found = n;
                memcpy(rt->cTableCache, rt->lpTables[n - 1].cName, 8);
                rt->nTableCache = n;
                break;
            }
    }
    if (found == 0) return 0;
    if (action == 1)
        *entry = rt->lpTables[found - 1];
    else
        rt->lpTables[found - 1] = *entry;
    if (xref >= 0) XrefRecord(2, found);
    return 1;
}

// Returns the variable's number, 0 with a cleared entry when the name is unknown, or -1 once the
// run has stopped. Names are compared whole and without regard to case.
int rtvarfind(const char* name, VARENTRY* out) {
    rtcomm* rt = RT();
    if (RtStopped()) return -1;
    for (int n = 1; n <= rt->nVars; ++n) {
        VARENTRY& e = rt->lpVars[n - 1];
        if (_stricmp(e.d.cName, name) == 0) {
            e.d.bReferenced = 1;
            *out = e;
            out->nNumber = (int16_t)n;
            XrefRecord(1, n);
            return n;
        }
    }
    memset(out, 0, sizeof *out);
    return 0;
}

int rtvarf(VARENTRY* entry, int reference) {
    rtcomm* rt = RT();
    if (RtStopped()) return -1;
    // A positive nNumber overwrites that entry; otherwise the entry is appended, and only then do
    // the limit and the counters apply.
    int n = entry->nNumber > 0 ? entry->nNumber : rt->nVars + 1;
    if (entry->nNumber <= 0) {
        if (n > RT_MAX_VARS) {
            rterror(104);
            return -1;
        }
    }
    if (rtcommit(rt->lpVars, &rt->nVarBytes, n * (int32_t)sizeof(VARENTRY), 64 * (int32_t)sizeof(VARENTRY)) !=
        0) {
        MessageTextCL(RunBoxOwner(RUN()), 102, "rtvarf", 0x30);
        rterror(104);
        return -1;
    }
    if (entry->nNumber <= 0) {
        if (entry->bTemporary <= 0 && rt->nStageKind == STAGE_DATA)
            ++rt->nIdfVars;
        else
            ++rt->nOtherVars;
        rt->nVars = n;
    }
    entry->nNumber = (int16_t)n;
    // The mark is set before the entry is copied into the directory, so the stored copy carries it
    // too.
    if (reference > 0) {
        entry->d.bReferenced = 1;
        XrefRecord(1, n);
    }
    rt->lpVars[n - 1] = *entry;
    return 0;
}
