// The export phase of a CL run: the request, the export dialog, then the export.

#include "cl/export/export.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cl/export/export_dialogs.h"
#include "cl/export/export_driver.h"
#include "cl/export/export_fields.h"
#include "cl/run/cl_messages.h"

namespace {

void PhaseLine(clvars* run, const char* what) {
    std::string line = std::string(run->szDialect) + " version " + lpads->szVersion + what;
    RunListLine(run, LIST_SUMMARY, line.c_str());
}

} // namespace

int ExportCL(HWND owner, int modeLetter, const int32_t request[68], int encoding) {
    clvars* run = CurrentRunCL(lpads);
    if (run == nullptr) return -1;
    PhaseLine(run, " export phase startup");
    EXCOMM* ex = static_cast<EXCOMM*>(calloc(1, sizeof(EXCOMM)));
    if (ex == nullptr) {
        MessageCL(owner, 102, MB_OK | MB_ICONSTOP);
        return -1;
    }
    ex->hwndOwner = owner;
    ex->hInstance = run->hInstance;
    ex->nRunEncoding = encoding;
    ex->hMap = ex->hOutput = INVALID_HANDLE_VALUE;
    ex->nReqType = EXPORT_NONE;
    ex->nReqVersion = 1;
    ex->bMeasureWanted = 1;
    ex->nReqDtvUsage = 1;
    ex->nModeLetter = modeLetter;
    ex->nTextEncoding = run->bUnitext ? TEXT_UTF8 : TEXT_LOCALE;
    snprintf(ex->szHelpFile, sizeof ex->szHelpFile, "%s", run->szHelpFile);
    const std::string initial = run->szInitialScript;
    const size_t slash = initial.find_last_of("\\/:");
    const std::string file = slash == std::string::npos ? initial : initial.substr(slash + 1);
    snprintf(ex->szScriptBase, sizeof ex->szScriptBase, "%s", ExportWithExtensionCL(file, "").c_str());
    snprintf(ex->szScriptDir, sizeof ex->szScriptDir, "%s",
             slash == std::string::npos ? "" : initial.substr(0, slash).c_str());
    snprintf(ex->szDtvPath, sizeof ex->szDtvPath, "%s", ExportWithExtensionCL(initial, ".dtv").c_str());

    if (request != nullptr) {
        char dtv[(CL_EXPORT_WORDS - 2) * 4 + 1];
        memcpy(dtv, request + 2, sizeof dtv - 1);
        dtv[sizeof dtv - 1] = 0;
        if (dtv[0] != 0) {
            snprintf(ex->szDtvPath, sizeof ex->szDtvPath, "%s", dtv);
            ex->bMeasureWanted = 0;
            ex->nReqDtvUsage = 3;
        }
    }
    if (request != nullptr && request[0] != 0) {
        ex->nReqType = request[0];
        ex->bTypeGiven = 1;
        ex->nReqVersion = request[1] > 0 ? request[1] : 1;
    } else if (run->nBackground == 3) {
        ex->bTypeGiven = 1;
        ex->nReqType = EXPORT_CORVANE;
        ex->nReqVersion = 1;
    } else {
        ExportDialogCL(owner, ex);
    }
    bool failed = false; // an export asked for and not made: the run fails in this phase
    if (ex->nReqType != EXPORT_NONE) {
        const EXPORTTYPE* t = ExportTypeCL(ex->nReqType, ex->nReqVersion, modeLetter);
        if (t == nullptr) {
            char line[120];
            snprintf(line, sizeof line, "Export type %d version %d is not known: nothing written",
                     (int)ex->nReqType, (int)ex->nReqVersion);
            RunListLine(run, LIST_MESSAGE, line);
            failed = true;
        } else if (ExportDataCL(owner, ex, ex->nReqType, ex->nReqVersion, ex->bMeasureWanted,
                                ex->nReqDtvUsage) != 0) {
            failed = true;
        }
    }
    free(ex);
    PhaseLine(run, " export phase completed");
    StatusTextCL(nullptr, 1, "");
    StatusTextCL(nullptr, 2, "");
    return failed ? 1 : 0;
}
