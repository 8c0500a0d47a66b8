// RCP application of the control step: defaults, checked values, the echo of every RCP in force,
// export requests, the internal files of the run and its data, punch, setup and output files.
#pragma once
#include <windows.h>

#include "cl/run/clvars.h"
#include "cl/run/rcp.h"

int ControlRCPsCL(HWND owner, CLPENTRY* clp);
int EchoRCPCL(HWND ignored, const CLPENTRY* clp, const char* label, int entry);
int EchoSettingCL(HWND ignored, const char* label, const char* text);
// Reads an EXPORT= value into the run's requests; 0 or -1 after run message 601 to 604.
int ExportRequestsCL(clvars* run, const char* value);
