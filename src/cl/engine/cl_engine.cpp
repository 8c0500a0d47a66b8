// The CL engine as a host uses it. InitCL lives here, above the phases, so that every host gets the
// real phase entries by default while the run driver below them knows only the table.
#include "cl/engine/cl_engine.h"

#include <cstdlib>
#include <cstring>

#include "cl/compile/compile.h"
#include "cl/compile/preprocessor.h"
#include "cl/execute/execute.h"
#include "cl/export/export.h"
#include "cl/print/print.h"
#include "cl/run/format_table.h"
#include "cl/run/run_driver.h"
#include "cl/run/work_store.h"
#include "cl/run/data_convert.h"
#include "common/paths.h"

namespace {

const CLPHASES kPhases = {COMRTI,     COMTXI,       COMPRI,           ExportCL,      DataConvert, PPInit,
                          PPFindName, PPIndexIsSet, PPSetIndexNumber, PPSetAskIndex, DialogPPAsk};

// The application record made by the entry points below (the program's own record is static).
ADS* g_record = nullptr;

ADS* NewRecord() {
    FreeAppRecordCL();
    g_record = static_cast<ADS*>(calloc(1, sizeof(ADS)));
    if (g_record != nullptr) lpads = g_record;
    return g_record;
}

} // namespace

const CLPHASES& DefaultPhasesCL() {
    return kPhases;
}

int InitCL(ADS* ads, const char* helpFile) {
    return InitEngineCL(ads, helpFile, &kPhases);
}

int NewAppRecordCL() {
    ADS* ads = NewRecord();
    if (ads == nullptr) return 0;
    strcpy(ads->szShortVersion, "25.1");
    strcpy(ads->szVersion, "25.1h");
    ads->nProgramKind = GetProgramKind();
    return ads->nProgramKind;
}

void NewAppRecordPathCL() {
    ADS* ads = NewRecord();
    if (ads == nullptr) return;
    char module[MAX_PATH + 1] = "";
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    SplitPathName(module, ads->szProgramDir, sizeof ads->szProgramDir, nullptr, 0, nullptr, 0);
}

void FreeAppRecordCL() {
    if (g_record == nullptr) return;
    if (lpads == g_record) lpads = nullptr;
    free(g_record);
    g_record = nullptr;
}

int RunScriptCL(const char* rcpText, int mode, const char* scriptPath) {
    if (mode > 2 && scriptPath != nullptr) {
        strncpy(lpads->szScriptPath, scriptPath, sizeof lpads->szScriptPath - 1);
        lpads->szScriptPath[sizeof lpads->szScriptPath - 1] = 0;
    }
    RunCL(lpads, mode, GetFocus(), RUN_OPTION_JOB, rcpText, mode > 2 ? scriptPath : nullptr);
    return 0;
}

void InitStoreCL() {
    flinit(lpads);
}

int LoadSettingsCL(const char* text) {
    if (text == nullptr) return 0;
    if (text[0] == 'C') flinit(lpads);
    if (strlen(text) == 3) LoadFormatTableCL();
    return 0;
}

void EndStoreCL(const char* text) {
    if (text != nullptr && strlen(text) == 7) flterm(lpads);
}

int OpenStoreFileCL(int unit, const char* name, int nameLength, int mode) {
    return FLOPEN(lpads, unit, name, nameLength, mode);
}
