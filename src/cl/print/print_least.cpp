// Stand-in until the print phase is built: each entry takes its callers' arguments, writes one
// listing line saying the phase is not in this build, and fails (result 2), as the run driver
// expects of a phase that could not run.
#include "cl/print/print.h"

#include "cl/run/cl_messages.h"
#include "cl/run/clvars.h"

int COMPRI(HWND) {
    clvars* run = CurrentRunCL(lpads);
    if (run == nullptr) return 2;
    RunListLine(run, LIST_MESSAGE, "The print phase is not in this build");
    run->nStop = CL_FAILED;
    return 2;
}
