// The data window's Open data file command.
#pragma once
#include <windows.h>

#include "records/session.h"

int OpenDataFile(HWND hwnd, DDS* dds);
// The steps after the choice: names, open, scan and the first record. 0 or -1.
int OpenChosenDataFile(HWND hwnd, DDS* dds, const char* path);
