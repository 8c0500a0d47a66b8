// Clearing the current record to its missing markers.
#pragma once
#include <windows.h>

#include "records/session.h"

// Sets the item's value to its missing marker and its state to 0.
void ClearEntryValue(HWND hwnd, DDS* dds, int item);
// Every value to its missing marker, start-of-record system entries filled afresh.
void ClearRecordValues(HWND hwnd, DDS* dds);
