// Records of the data files: writing one in place or at the end of its file, and wiping old copies;
// reading, unpacking and packing are in record_read.h.
#pragma once
#include <windows.h>

#include "records/record_read.h"
#include "records/session.h"

int WriteRecord(HWND hwnd, DDS* dds, int target, int verbatim);
int WipeRecord(HWND hwnd, DDS* dds, SerialItem* key);
