// The CL engine as a host uses it: InitCL with the real phases, and the library entry points.
#pragma once
#include <windows.h>

#include "cl/run/run_phases.h"

// The phase table of this build: the compiler, execution, print and export phases and the
// preprocessor entries the run control uses.
const CLPHASES& DefaultPhasesCL();
// Starts the engine with the phase table of this build; 0 or -1.
int InitCL(ADS* ads, const char* helpFile);

// Library entry points; each works on the one application record of the process.
int NewAppRecordCL();
void NewAppRecordPathCL();
void FreeAppRecordCL();
int RunScriptCL(const char* rcpText, int mode, const char* scriptPath);
void InitStoreCL();
int LoadSettingsCL(const char* text);
void EndStoreCL(const char* text);
int OpenStoreFileCL(int unit, const char* name, int nameLength, int mode);
