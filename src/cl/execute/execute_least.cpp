// Stand-in until the execution phase is built: each entry takes its callers' arguments, writes one
// listing line saying the phase is not in this build, and fails (result 2), as the run driver
// expects of a phase that could not run.
#include "cl/execute/execute.h"

#include "cl/run/cl_messages.h"
#include "cl/run/clvars.h"

int COMTXI(HWND) {
    clvars* run = CurrentRunCL(lpads);
    if (run == nullptr) return 2;
    RunListLine(run, LIST_MESSAGE, "The execution phase is not in this build");
    run->nStop = CL_FAILED;
    return 2;
}
