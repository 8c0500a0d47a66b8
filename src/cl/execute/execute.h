// Execution phase of a CL run: the compiled stages over the survey data.
#pragma once
#include <windows.h>

// Runs the compiled stages; 0 done, non-zero (or the stop flag set) failed.
int COMTXI(HWND owner);

int txPrepareStage();
