// The data-location report: every column of the data record mapped to the entries that use it.
#pragma once
#include <windows.h>
#include <cstdint>

enum : int {
    LOCATION_MAP_MAX = 350000,
    ENTRY_JOB = -3,
    ENTRY_SERIAL = -2,
    ENTRY_CARD = -1,
};

// One row of the map, in column order.
struct LocationItem {
    int32_t nColumn; // long record: the column; cards: card * 100 + column
    int32_t bDuplicate;
    int32_t nEntry;     // entry number, or ENTRY_JOB, ENTRY_SERIAL, ENTRY_CARD
    int32_t nPunch[12]; // 1 for each code-order position used
    int32_t nWhole;     // 2 whole column, 1 multi-coded response in character data, 0 punch code
    char szName[32];
};
static_assert(sizeof(LocationItem) == 96, "one map item is 96 bytes");

// Items in reserved address space, committed as the map grows.
struct LocationMap {
    LocationItem* items = nullptr;
    int32_t count = 0;
    SIZE_T committed = 0; // bytes
};

int LocationMapReserve(LocationMap* map);
int LocationMapRelease(LocationMap* map);
// Inserts or merges one item keeping column order; -1 after message 102.
int ViewDataLocationsAdd(HWND hwnd, LocationMap* map, const LocationItem* item);
// One whole-column item per column of a field; nothing for a width below 1.
int ViewDataLocationsField(HWND hwnd, LocationMap* map, int entry, const char* name, int first, int width);
// Builds the map of the loaded project (project fields, then every data entry).
int BuildDataLocations(HWND hwnd, LocationMap* map);
// Writes and shows the report.
void ViewDataLocations(HWND hwnd);
