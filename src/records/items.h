// Item descriptors (IDS) and the value buffer of the session.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

int BuildStatusItems(HWND hwnd, DDS* dds);
int CopyStatusItems(HWND hwnd, DDS* dds);
int FindItemByName(HWND hwnd, DDS* dds, const char* name);

// Bytes of an item's slot in lpValues (kind and value type as in IDS).
int ItemSlotSize(int kind, int valueType, int width, int extent);
// Puts the item's value slot to the missing marker of its type.
void SetItemMissing(DDS* dds, const IDS& d);
// Puts every slot of the value buffer to its missing marker.
int SetMissingValues(HWND hwnd, DDS* dds);
