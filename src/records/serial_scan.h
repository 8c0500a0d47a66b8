// The serial scan of the main data file into the serial index, with its report.
#pragma once
#include <windows.h>

#include "records/session.h"

enum : int { DATA_READ_SIZE = 350003, SCAN_PIECE = 350002 };

int SerialScanMain(HWND hwnd, DDS* dds, int mode);
