// Call notes kept in the record's system entries.
#pragma once
#include <windows.h>

#include "records/session.h"

// starting 1: a call begins an interview; 0: a call ended without one. Always 0.
int CallNotesUpdate(HWND hwnd, DDS* dds, int starting);
// The text (at most 30 characters) of response code of ZZZSR0; 1 when it has one, else 0.
int OutcomeResponseText(HWND hwnd, DDS* dds, int code, char* text);
