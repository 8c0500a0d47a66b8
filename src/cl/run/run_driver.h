// The CL engine's frame: initialisation and shutdown, and the run driver that moves one run through
// its phases.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/run/clvars.h"
#include "cl/run/run_phases.h"
#include "common/ads.h"

// Run results.
enum : int32_t {
    RUN_STOPPED = -1,
    RUN_FINISHED = 0,
    RUN_FAILED_CONTROL = 1,
    RUN_FAILED_COMPILE = 2,
    RUN_FAILED_EXECUTE = 3,
    RUN_FAILED_PRINT = 4,
    RUN_FAILED_EXPORT = 5,
};

// Options of RunCL.
enum : int {
    RUN_OPTION_JOB = 0,
    RUN_OPTION_EXPORT_ONLY = 1,
    RUN_OPTION_CONVERT = 2,
};

// Starts the engine with the given phase table: InitCL's work, for hosts that choose their phases.
int InitEngineCL(ADS* ads, const char* helpFile, const CLPHASES* phases);
int CloseCL(const char* text);
// scriptPath: the run's script (null: the session's script path); every output named after the
// script takes its name from it.
int RunCL(ADS* ads, int mode, HWND owner, int option, const char* rcpText, const char* scriptPath = nullptr);

// The modeless progress box of runs in modes below 0 and 4 (null when it cannot be made).
HWND CreateRunBoxCL(clvars* run, HWND owner, int programKind, const char* scriptPath);
