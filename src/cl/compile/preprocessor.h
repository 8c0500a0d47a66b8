// Preprocessor variables as the run control sets them before compilation, and the value dialog.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/run/clvars.h"

// Prepares the preprocessor for the run (once; later calls keep its state); 0 ready.
int PPInit(clvars* run); // cl/compile/pp/pp_state.cpp
// Index of a variable by name (at most 30 characters, any case); use 0 makes a new one.
int PPFindName(clvars* run, const char* name, int use);
// Set state of the variable (above 0 when it has a value); -1 for no such index.
int PPIndexIsSet(clvars* run, int index);
// Non-zero state: the whole-number value; state 0: not set. The index, or -1.
int PPSetIndexNumber(clvars* run, int index, int state, int32_t value);
// The variable the value dialog asks for (a number).
void PPSetAskIndex(clvars* run, int index);
// Procedure of CLASKPPBOX; the run record is its parameter. Ends with 0 after OK, -1 after Cancel.
INT_PTR CALLBACK DialogPPAsk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
