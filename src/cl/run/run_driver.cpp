// The CL engine's frame: InitEngineCL, CloseCL and the run driver RunCL.
#include "cl/run/rcp_box.h"
#include "cl/run/run_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cl/run/cl_messages.h"
#include "cl/run/data_files.h"
#include "cl/run/internal_files.h"
#include "cl/run/run_files.h"
#include "cl/run/run_startup.h"
#include "cl_run_ids.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/punch_codes.h"
#include "questionnaire/line_io.h"

namespace {

// CL messages of the driver.
enum : int {
    CL_FILE_NOT_FOUND = 59,
    CL_FAULTY_STEPS = 141,
};

// Null text gives an empty string, and text that is too long is cut to fit with its closing null
// kept.
void CopyText(char* out, size_t size, const char* text) {
    snprintf(out, size, "%s", text != nullptr ? text : "");
}

const char* DialectName(int modeLetter) {
    switch (modeLetter) {
    case 'I':
        return "TenvaleCL";
    case 'H':
        return "KESCL";
    case 'F':
        return "Harbinet CL";
    default:
        return "ZARPO CL";
    }
}

void ProgressText(clvars* run, const char* text) {
    if (run->hwndProgress != nullptr && IsWindow(run->hwndProgress)) SetWindowTextA(run->hwndProgress, text);
}

// FALSE leaves every message to the dialog manager. The driver writes to the box's controls
// itself.
INT_PTR CALLBACK RunBoxProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// Runs one phase entry as a timed step; 0 or the phase's failure result.
int RunPhase(clvars* run, HWND owner, int (*entry)(HWND), const char* progress, const char* phase,
             int failure) {
    RunListStamp(run);
    ProgressText(run, progress);
    PhaseTextCL(nullptr, phase);
    clock_t start = clock();
    // A phase without an entry counts as failed instead of being passed over.
    int result = entry != nullptr ? entry(owner) : -1;
    double seconds = (double)(clock() - start) * 1000.0 / CLOCKS_PER_SEC / 1000.0;
    char line[64];
    RoundToText(seconds, 3, line);
    strcat(line, " seconds processing");
    RunListLine(run, LIST_SUMMARY, line);
    // A phase may return 0 although the run was stopped during it, so nStop is tested too. RunCL
    // later turns a stop by the user into its own result.
    return result != 0 || run->nStop != CL_RUNNING ? failure : 0;
}

// Opens the file instead of asking for its attributes, so a script that cannot be read counts as
// absent. The share flags let another program keep it open for reading or writing.
bool ScriptThere(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// Opens the run log named from the run's script path; 0 or -1.
int OpenRunLog(ADS* ads, clvars* run, int mode) {
    char name[PATH_LENGTH + 32];
    LogFileName(nullptr, run->szScriptPath, run->bOldNames, name);
    // A name as long as the field would leave no room for the closing null, so it is refused
    // before the strcpy.
    if (strlen(name) >= sizeof run->szLogFile) {
        RunListLine(run, LIST_MESSAGE, name);
        LogErrorNumberCL(ads, CL_FILE_NOT_FOUND);
        return -1;
    }
    strcpy(run->szLogFile, name);
    // A negative mode adds to the log that is there; the other modes start a new one.
    if (mode >= 0) return RunCreateFile(run, run->szLogFile, TEXT_UTF8, FILE_SHARE_READ, &run->hLog);
    return RunOpenAppend(run, run->szLogFile, TEXT_UTF8, FILE_SHARE_READ, &run->hLog);
}

// The folders the run's steps write in must take new files: checked before any work is done. The
// output base's folder (listing, report, tables, exports), and the kfile folder when the run compiles
// or executes into it.
bool OutputPlacesReady(ADS* ads, clvars* run) {
    std::vector<std::string> folders;
    const std::string base = OutputBaseCL(run);
    const size_t at = base.find_last_of("\\/");
    // The last slash is kept. A base without a folder gives an empty string, which is checked like
    // the others.
    folders.push_back(at != std::string::npos ? base.substr(0, at + 1) : std::string());
    if ((ads->bStepC || ads->bStepE) && !run->bTidy) {
        std::string kfile = run->szScriptDir;
        if (!kfile.empty() && kfile.back() != '\\') kfile += '\\';
        kfile += "kfile\\";
        // Leaves the kfile folder out when the outputs go there too, so that it is not checked
        // twice. Letter case does not count.
        if (_stricmp(kfile.c_str(), folders[0].c_str()) != 0) folders.push_back(kfile);
    }
    for (const std::string& f : folders)
        if (RunCheckOutputFolder(run, f.c_str()) != 0) return false;
    return true;
}

// The totals are listed only for a finished run, and a total of zero is left out.
void EndLines(ADS* ads, clvars* run, int result) {
    if (result == RUN_STOPPED) {
        RunListLine(run, LIST_MESSAGE, "CL run stopped by user");
        PhaseTextCL(nullptr, "Stopped");
    } else if (result != RUN_FINISHED) {
        RunListLine(run, LIST_MESSAGE, "CL run failed and aborted");
        PhaseTextCL(nullptr, "Failed");
    } else {
        RunListLine(run, LIST_SUMMARY, "CL run completed");
        PhaseTextCL(nullptr, "Finished");
        if (ads->nDataLinesRead > 0) ListLongCL(nullptr, LIST_NORMAL, "Data lines read", ads->nDataLinesRead);
        if (ads->nIdfRecords > 0) ListLongCL(nullptr, LIST_NORMAL, "IDF data records", ads->nIdfRecords);
        if (ads->nTablePages > 0) ListLongCL(nullptr, LIST_NORMAL, "Table pages", ads->nTablePages);
        if ((ads->nCLMode == 'H' || ads->nCLMode == 'I') && ads->nTablePages > 0)
            ListLongCL(nullptr, LIST_NORMAL, "Total tables", ads->nTotalTables);
    }
}

} // namespace

int InitEngineCL(ADS* ads, const char* helpFile, const CLPHASES* phases) {
    // Must come first, because CloseCL finds the old run record through lpads.
    lpads = ads;
    // Frees the record of an earlier run before a new one takes its place. The text must not be
    // empty, as CloseCL does nothing without one.
    if (ads->lpclvars != nullptr) CloseCL("CL");
    // Without a new table, the phases given earlier stay in force.
    if (phases != nullptr) PhaseTableCL() = *phases;
    PunchTableInit(ads);
    clvars* run = static_cast<clvars*>(calloc(1, sizeof(clvars)));
    if (run == nullptr) {
        ShowMessageBox(nullptr, "Out of memory for clvars struct", "CL", MB_OK | MB_ICONWARNING);
        return -1;
    }
    run->hResInstance = GetModuleHandleA(nullptr);
    run->hInstance = ads->hInstance;
    // calloc has set these to zero, but a failed or unopened file is marked by
    // INVALID_HANDLE_VALUE, so each handle is set here.
    run->hLog = INVALID_HANDLE_VALUE;
    for (HANDLE& h : run->hInternal)
        h = INVALID_HANDLE_VALUE;
    run->nOutputEncoding = TEXT_UTF8;
    run->cListSeparator = ',';
    CopyText(run->szVersion, sizeof run->szVersion, ads->szShortVersion);
    CopyText(run->szInitialScript, sizeof run->szInitialScript, ads->szScriptPath);
    snprintf(run->szDialect, sizeof run->szDialect, "%s 32", DialectName(ads->nCLMode));
    CopyText(run->szHelpFile, sizeof run->szHelpFile, helpFile);
    ads->lpclvars = run;
    // Master-file lines the line source cannot read go to this run's listing (CL message 2).
    pfnCodedLineLog = LogErrorCL;
    return 0;
}

// Does nothing when the text is null or empty or there is no run. Otherwise it closes the internal
// files and the log, then frees the script text before the record that holds its pointer.
int CloseCL(const char* text) {
    if (text == nullptr || text[0] == 0 || lpads == nullptr) return 0;
    clvars* run = CurrentRunCL(lpads);
    if (run == nullptr) return 0;
    for (int kind = KFILE_ICF; kind <= KFILE_ITF; ++kind)
        CloseInternalFileCL(run, kind);
    if (run->hLog != INVALID_HANDLE_VALUE && run->hLog != nullptr) CloseHandle(run->hLog);
    free(run->lpScript);
    free(run);
    // Without this, the next InitEngineCL would take the freed record for a live one.
    lpads->lpclvars = nullptr;
    return 0;
}

// Returns null when the box cannot be made. RunCL then goes on without one, and progress texts
// have nowhere to go.
HWND CreateRunBoxCL(clvars* run, HWND owner, int programKind, const char* scriptPath) {
    HWND box = CreateDialogParamA(run->hResInstance, "RUNCLBOX", owner, RunBoxProc, 0);
    if (box == nullptr) return nullptr;
    if (programKind == 70) {
        SetWindowTextA(box, "Harbinet CL run in progress");
        SetDlgItemTextA(box, IDD_RUNSCRIPT, scriptPath);
    }
    run->hwndProgress = GetDlgItem(box, IDD_PROGRESS);
    ProgressText(run, "Starting");
    return box;
}

// Runs one script from start-up to closing lines. The first StartupCL call comes before the log is
// opened and the second after it; then the phases C, E, P and X run in that order, each only when
// its flag is set. A failure sets the result and jumps to the end, where one cleanup serves every
// outcome. Only a missing run record and a conversion return earlier, before there is anything to
// clean up.
int RunCL(ADS* ads, int mode, HWND owner, int option, const char* rcpText, const char* scriptPath) {
    const CLPHASES& phases = PhaseTableCL();
    lpads = ads;
    clvars* run = CurrentRunCL(ads);
    if (run == nullptr) return RUN_FAILED_CONTROL;
    run->nBackground = mode;
    // The run's own script, whenever the run record was made: the run's outputs are named from it.
    CopyText(run->szScriptPath, sizeof run->szScriptPath,
             scriptPath != nullptr ? scriptPath : ads->szScriptPath);
    CopyText(run->szInitialScript, sizeof run->szInitialScript, run->szScriptPath);

    if (option >= RUN_OPTION_CONVERT) {
        if (phases.dataConvert != nullptr) phases.dataConvert(owner, 71, rcpText, run->szScriptDir);
        return 0;
    }

    int result = RUN_FINISHED;
    run->nStop = CL_RUNNING;
    // The run reads its own script: a text left by a look-only start-up is not used.
    FreeHeapCL(nullptr, reinterpret_cast<void**>(&run->lpScript));
    run->nScriptLength = 0;
    // End counts belong to this run only.
    ads->nDataLinesRead = ads->nIdfRecords = ads->nTablePages = 0;
    ads->nTotalTables = 0;
    // Declared ahead of the first goto, since C++ does not let a jump to the end pass an
    // initialised variable of the same scope.
    HWND box = nullptr;
    if (mode < 0 || mode == 4) box = CreateRunBoxCL(run, owner, ads->nProgramKind, run->szScriptPath);
    // The run's boxes stand over its run box, the window the run blocks.
    const HWND boxOwnerBefore = run->hwndBoxOwner;
    if (box != nullptr) run->hwndBoxOwner = box;

    PhaseTextCL(nullptr, "Startup");
    SetOutputBaseCL(ads, run, run->szScriptPath);

    // Start-up, the run control box, the log and the control step.
    ProgressText(run, "Checking startup");
    if (StartupCL(owner, 1, rcpText) != 0) {
        PhaseTextCL(nullptr, "");
        result = RUN_FAILED_CONTROL;
        goto end;
    }
    // The box is shown only for a job in mode 0, once the first start-up step has succeeded; a
    // negative answer ends the run before a log is opened.
    if (mode == 0 && option == RUN_OPTION_JOB && RcpBoxCL() < 0) {
        PhaseTextCL(nullptr, "");
        result = RUN_FAILED_CONTROL;
        goto end;
    }
    run->bInfo = run->bInfoCopy = ads->bInfo;
    RunListReset(run);
    if (OpenRunLog(ads, run, mode) != 0) {
        result = RUN_FAILED_CONTROL;
        goto end;
    }
    RunListStamp(run);
    if (mode != 0) RunListLine(run, LIST_SUMMARY, "Running in background mode");
    if (!ScriptThere(run->szScriptPath)) {
        LogErrorCL(ads, CL_FILE_NOT_FOUND, run->szScriptPath, 64);
        result = RUN_FAILED_CONTROL;
        goto end;
    }
    PhaseTextCL(nullptr, "Control");
    if (StartupCL(owner, 2, rcpText) != 0 || run->nStop != CL_RUNNING) {
        result = RUN_FAILED_CONTROL;
        goto end;
    }
    FreeHeapCL(nullptr, reinterpret_cast<void**>(&run->lpScript));
    run->nScriptLength = 0;
    ads->nInfoLines = 0;
    ads->nStatLines[0] = ads->nStatLines[1] = 0;

    // Replaces whatever steps the RCPs chose by one export with a zeroed request.
    if (option == RUN_OPTION_EXPORT_ONLY) {
        ads->bStepC = ads->bStepE = ads->bStepP = 0;
        ads->bStepX = 1;
        ads->nCsvTables = 0;
        memset(run->nExport, 0, sizeof run->nExport);
        run->nExportCount = 1;
    } else if (!ads->bStepC && !ads->bStepE && !ads->bStepP && !ads->bStepX) {
        LogErrorNumberCL(ads, CL_FAULTY_STEPS);
        result = RUN_FAILED_CONTROL;
        goto end;
    }
    // Made before the check below, which may include this folder.
    if (!run->bTidy) MakeKfileFolderCL(run->szScriptDir);
    if (!OutputPlacesReady(ads, run)) {
        result = RUN_FAILED_CONTROL;
        goto end;
    }

    // The phases by the run steps.
    if (ads->bStepC && (result = RunPhase(run, owner, phases.compile, "Checking CL script", "Compile",
                                          RUN_FAILED_COMPILE)) != 0)
        goto end;
    // A phase that succeeds puts 0 in result, so RUN_FINISHED has to be 0 for a good run to be
    // reported as finished.
    if (ads->bStepE && (result = RunPhase(run, owner, phases.execute, "Starting execution", "Execute",
                                          RUN_FAILED_EXECUTE)) != 0)
        goto end;
    // The lists are released before printing starts. The call after the end label also covers runs
    // that jump past this one.
    FreeDataListsCL(ads);
    if (ads->bStepP &&
        (result = RunPhase(run, owner, phases.print, "Producing tables", "Print", RUN_FAILED_PRINT)) != 0)
        goto end;
    if (ads->bStepX) {
        RunListStamp(run);
        ProgressText(run, "Exporting data");
        PhaseTextCL(nullptr, "Export");
        clock_t start = clock();
        // An export without requests of its own gets a single zeroed one.
        if (run->nExportCount <= 0) {
            memset(run->nExport, 0, sizeof run->nExport);
            run->nExportCount = 1;
        }
        // Bounded by the array size as well as the count, so a larger count cannot read past
        // nExport.
        for (int i = 0; i < run->nExportCount && i < CL_EXPORT_REQUESTS; ++i) {
            int r = phases.exportData != nullptr ? phases.exportData(ads->hwndMain, ads->nCLMode,
                                                                     run->nExport[i], run->nOutputEncoding)
                                                 : -1;
            // The first failed request ends the export, but the time line below is still written.
            if (r != 0 || run->nStop != CL_RUNNING) {
                result = RUN_FAILED_EXPORT;
                break;
            }
        }
        char line[64];
        RoundToText((double)(clock() - start) * 1000.0 / CLOCKS_PER_SEC / 1000.0, 3, line);
        strcat(line, " seconds processing");
        RunListLine(run, LIST_SUMMARY, line);
    }

end:
    // A stop by the user replaces any failure the phases returned, so it must be settled before
    // the result is shown or listed.
    if (run->nStop == CL_STOPPED) result = RUN_STOPPED;
    ProgressText(run, result == RUN_STOPPED    ? "Stopped by user"
                      : result != RUN_FINISHED ? "Failed"
                                               : "Finished run, tidying up");
    for (int kind = KFILE_ICF; kind <= KFILE_ITF; ++kind)
        CloseInternalFileCL(run, kind);
    FreeDataListsCL(ads);
    // What a phase left unfinished does not replace the old files.
    RunDropOutputs(run);
    // The closing lines and the stamp come before the log handle is closed.
    EndLines(ads, run, result);
    RunListStamp(run);
    if (run->hLog != INVALID_HANDLE_VALUE && run->hLog != nullptr) CloseHandle(run->hLog);
    // Marks the log as closed, so that a later CloseCL does not close the same handle again.
    run->hLog = INVALID_HANDLE_VALUE;
    run->hwndBoxOwner = boxOwnerBefore;
    if (box != nullptr) {
        DestroyWindow(box);
        // The control went with its box, so the handle must not be used for later progress texts.
        run->hwndProgress = nullptr;
        if (owner != nullptr) SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    free(run->lpScript);
    // Set to null because CloseCL frees this pointer again, which is harmless only for null.
    run->lpScript = nullptr;
    run->nScriptLength = 0;
    run->nRunResult = result;
    return result;
}
