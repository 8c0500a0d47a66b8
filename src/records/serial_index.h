// The serial index of the main data file and the serial list of records being worked through.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

int SerialFind(HWND hwnd, DDS* dds, int64_t serial, int mode);
int SerialIndexClear(HWND hwnd, DDS* dds);
int SerialListSelect(HWND hwnd, DDS* dds, int n);
int SerialIndexSelect(HWND hwnd, DDS* dds, int row);
int SerialListUpdate(HWND hwnd, DDS* dds);
int SerialListStore(HWND hwnd, DDS* dds);
