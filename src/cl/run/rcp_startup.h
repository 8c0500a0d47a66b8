// RCP application of the start-up step (before the run log exists) and of the look-only step.
#pragma once
#include <windows.h>

#include "cl/run/rcp.h"

int StartupRCPsCL(HWND owner, CLPENTRY* clp);
int LookRCPsCL(HWND owner, CLPENTRY* clp);
