// Insert-file merge.
#pragma once
#include <windows.h>

#include "records/session.h"

// One pass of inserting the data file named in the session: 11 scan, 12 copy; below 0 on failure.
int InsertDataFile(HWND hwnd, DDS* dds, int pass);
