// Stand-in until the export writers are built: takes its callers' arguments, writes one listing
// line and succeeds (result 0), so that a run with export requests still completes.
#include "cl/export/export.h"

#include "cl/run/cl_messages.h"
#include "cl/run/clvars.h"

int ExportCL(HWND, int, const int32_t[68], int) {
    clvars* run = CurrentRunCL(lpads);
    if (run != nullptr) RunListLine(run, LIST_MESSAGE, "Data export is not in this build");
    return 0;
}
