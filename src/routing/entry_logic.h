// The routing engine of a record: filters, variables, skips, record end and hold input.
#pragma once
#include <windows.h>

#include "routing/record_system.h"
#include "records/session.h"

// 0 go on; 1 nTargetRow (and nMoveKind) changed; 2 an earlier entry needs an answer.
int RunEntryLogic(HWND hwnd, DDS* dds, int first, int last, int check);
