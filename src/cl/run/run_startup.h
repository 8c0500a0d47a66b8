// Run start-up: the RCP words of the RCP text and of the script's control section, the script text,
// its title and stage header; the message pump with the stop test.
#pragma once
#include <windows.h>

// Start-up (step 1), control (step 2) or look-only (step 0) pass over the RCPs; 0 or -1.
int StartupCL(HWND owner, int step, const char* rcpText);
// Runs the waiting window messages; the run's stop state (CL_STOPPED once stopped).
int CheckStopCL();

// Splits an RCP text into its words (blanks and '/' separate; double quotes keep both).
int SplitRCPWordsCL(const char* text, char*** words);
void FreeRCPWordsCL(char** words, int count);

// Frees a global memory block, with a warning when it is still locked.
int FreeGlobalCL(HWND owner, HGLOBAL* handle, const char* label);
