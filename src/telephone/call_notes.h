// Call notes kept in the record's system entries.
#pragma once
#include <windows.h>

#include "records/session.h"

// starting 1: a call begins an interview; 0: a call ended without one.
int CallNotesUpdate(HWND hwnd, DDS* dds, int starting);
