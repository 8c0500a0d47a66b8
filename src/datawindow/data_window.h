// The data window: its window procedure and the record chain of private commands.
#pragma once
#include <windows.h>

#include "records/session.h"

LRESULT CALLBACK Main(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The command posted after a finished record, by input type, serial method, mode and look; 0 none.
int NextRecordCommand(DDS* dds);
