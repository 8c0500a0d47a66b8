// The data-location table of the session: one entry per response location or field.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

// One entry of Locations: position and row (0..11) or minus the field width; (0, 0) an empty slot.
struct DataLocation {
    int32_t nPosition;
    int32_t nRowOrWidth;
};

int CountDataLocations(HWND hwnd, DDS* dds);
int ScanDataLocations(HWND hwnd, DDS* dds);
