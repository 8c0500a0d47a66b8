// Compilation phase of a CL run: the script, as the preprocessor expands it, becomes the internal
// control file (.ICF) and the internal label file (.ILF).
#include "cl/compile/compile.h"

#include <cstring>
#include <string>
#include <sqlext.h>

#include "cl/compile/backend/deck.h"
#include "cl/compile/finish.h"
#include "cl/compile/label_store.h"
#include "cl/compile/listing.h"
#include "cl/compile/logic.h"
#include "cl/compile/pp/pp.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/simple.h"
#include "cl/compile/stage.h"
#include "cl/compile/startup.h"
#include "cl/compile/statement.h"
#include "cl/compile/tablerefs.h"
#include "cl/compile/texts.h"
#include "cl/run/cl_messages.h"
#include "cl/run/work_store.h"
#include "common/messages.h"

namespace {

// Drives one compilation from start to release. COMRTI allocates the work area the phase shares
// through lpads, then either runs the preprocessor alone or repeats a cycle: rtstage opens a
// stage, Statements hands its statements to their handlers by code range, and rtfinish closes it.
// The cycle goes on while rtfinish leaves ST_START in nCode and ends as soon as nStop is set.
// Every way out of the cycle leads to the same release part, which closes the files and settles
// the result.
void PhaseLine(clvars* run, const char* words) {
    std::string line = std::string(run->szDialect) + " version " + lpads->szVersion + words;
    RunListLine(run, LIST_SUMMARY, line.c_str());
}

// An abort or program error reported anywhere ends the compilation at the next check.
void RunErrorCheck(rtcomm* rt, clvars* run) {
    if (rt->nRunLevel >= CL_LEVEL_PROGRAM) run->nStop = CL_FAILED;
}

// MEM_RELEASE takes a size of 0 and the base address of the reservation, and frees all of it at
// once.
void Release(void** base) {
    if (*base != nullptr) VirtualFree(*base, 0, MEM_RELEASE);
    *base = nullptr;
}

// The work area is freed; one still locked is named first (message 98).
void FreeWorkArea(HWND owner, HGLOBAL* block, const char* name) {
    if (*block == nullptr) return;
    if (GlobalFlags(*block) & GMEM_LOCKCOUNT) MessageTextCL(owner, 98, name, MB_OK | MB_ICONWARNING);
    GlobalFree(*block);
    *block = nullptr;
}

void Statements(rtcomm* rt, clvars* run) {
    // nCode holds the statement to handle next, so a handler has to leave a new code behind or the
    // loop would repeat the same one.
    while (run->nStop == 0 && rt->nCode < 600 && rt->nCode != ST_FINISH && rt->nCode != ST_DONE) {
        int16_t code = rt->nCode;
        if (code >= 1 && code <= 99)
            rtsimple();
        else if (code >= 101 && code <= 199)
            rtlogic();
        else if (code >= 201 && code <= 299)
            rttext(0);
        else if (code >= 301 && code <= 399)
            rtprnt();
        else if (code >= 501 && code <= 599)
            rtdeck();
        else {
            // No handler (START inside a stage, WSHEET, TCH ...): the statement is passed over.
            rt->nError = 90;
            rtstmt();
        }
        if (rt->nError == 91 || rt->nError == -91) {
            RunListLine(run, LIST_MESSAGE, "Allocated space for table values exceeded limit");
            RunListLine(run, LIST_MESSAGE, "Either there's too many tables or too many pages to be printed");
            RunListLine(run, LIST_MESSAGE, "Please split stp file into 2 separate table stage runs");
        }
        // A handler's faults stop the loop only from CL_LEVEL_PROGRAM up; milder ones let the
        // remaining statements be compiled and reported.
        RunErrorCheck(rt, run);
    }
}

} // namespace

int COMRTI(HWND owner) {
    clvars* run = CurrentRunCL(lpads);
    if (run == nullptr) return -1;
    PhaseLine(run, " compilation phase startup");
    // The zeroed block matters at the end: Release skips null pointers and the scratch loop skips
    // unit 0, so an early stop releases only what was opened.
    HGLOBAL hglbcomrti = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(rtcomm));
    if (hglbcomrti == nullptr) {
        ShowMessageBox(nullptr, "Out of memory", "CL COMRTI", MB_OK | MB_ICONWARNING);
        return -1;
    }
    rtcomm* rt = static_cast<rtcomm*>(GlobalLock(hglbcomrti));
    lpads->lprtcomm = rt;
    rtstart();

    if (run->nPpOnly != 0) {
        PPOnlyRun(run);
    } else {
        rtmn0();
        RunErrorCheck(rt, run);
        if (run->nStop == 0) {
            // The first character and statement are read ahead of the cycle, since rtstage and
            // Statements work on a statement already in nCode.
            rtchar(1);
            if (run->nStop == 0) rtstmt();
        }
        while (run->nStop == 0) {
            rtstage();
            RunErrorCheck(rt, run);
            if (run->nStop != 0) break;
            Statements(rt, run);
            if (run->nStop != 0) break;
            rtfinish();
            RunErrorCheck(rt, run);
            if (rt->nCode != ST_START) break;
        }
    }

    // Part 4: everything the compiler held is released, whatever happened.
    StatusTextCL(nullptr, 2, "Part 4");
    if (run->bOdbcConnected && run->hOdbcEnv != nullptr) {
        SQLFreeHandle(SQL_HANDLE_ENV, run->hOdbcEnv);
        run->hOdbcEnv = nullptr;
        run->bOdbcConnected = 0;
    }
    RTPOSD(-1, nullptr, nullptr, nullptr);
    flclose(lpads, UNIT_ICF);
    flclose(lpads, UNIT_ILF);
    Release(reinterpret_cast<void**>(&rt->lpJumps));
    Release(reinterpret_cast<void**>(&rt->lpDests));
    Release(reinterpret_cast<void**>(&rt->lpTables));
    Release(reinterpret_cast<void**>(&rt->lpVars));
    if (lpads->bXref) flclose(lpads, UNIT_XREF);
    rtlist(2, nullptr, 0);
    for (int unit : rt->nScratch)
        if (unit != 0) flclose(lpads, unit);
    PPEnd(run);
    // Errors below CL_LEVEL_PROGRAM never stopped the cycle, so they become a failure here, while
    // rt may still be read.
    if (rt->nRunLevel > CL_LEVEL_WARNING) run->nStop = CL_FAILED;
    // The shared pointer is cleared before the block goes, and the unlock pairs with the
    // GlobalLock above, so FreeWorkArea warns only of a lock held elsewhere.
    lpads->lprtcomm = nullptr;
    GlobalUnlock(hglbcomrti);
    FreeWorkArea(owner, &hglbcomrti, "hglbcomrti");
    PhaseLine(run, " compilation phase completed");
    StatusTextCL(nullptr, 1, "");
    StatusTextCL(nullptr, 2, "");
    return run->nStop != 0 ? -1 : 0;
}
