// Stand-in until the compilation phase is built: each entry takes its callers' arguments, writes one
// listing line saying the phase is not in this build, and fails (result 2), as the run driver
// expects of a phase that could not run.
#include "cl/compile/compile.h"

#include "cl/run/cl_messages.h"
#include "cl/run/clvars.h"

int COMRTI(HWND) {
    clvars* run = CurrentRunCL(lpads);
    if (run == nullptr) return 2;
    RunListLine(run, LIST_MESSAGE, "The compilation phase is not in this build");
    run->nStop = CL_FAILED;
    return 2;
}
