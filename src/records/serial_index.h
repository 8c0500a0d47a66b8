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

// The rows allocated after growing an index of `allocated` rows, 512 rows at a time and by half its
// size once large, until `rows` fit.
int32_t SerialIndexCapacity(int32_t allocated, int32_t rows);
// Grows the index in those steps, with one reallocation, until `rows` fit; -1 after message 102.
int SerialIndexReserve(HWND hwnd, DDS* dds, int32_t rows);
// The same without a message: false when there is no room.
bool SerialIndexGrow(DDS* dds, int32_t rows);
