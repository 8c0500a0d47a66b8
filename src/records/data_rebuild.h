// Data-file rebuild.
#pragma once
#include <windows.h>

#include "records/session.h"

// 0 sort and compact, 1 clean, sort and compact, 2 output the list members; 0 on success.
int RebuildDataFile(HWND hwnd, DDS* dds, int how);
