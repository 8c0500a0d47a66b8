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
// The item's value slot for a value of the given type taking the given bytes; nullptr, after internal
// error 99 naming the entry, when the item holds another type or its slot another size.
unsigned char* ValueSlotFor(HWND hwnd, DDS* dds, int item, int valueType, int bytes);
// Puts the item's value slot to the missing marker of its type.
void SetItemMissing(DDS* dds, const IDS& d);
// Puts every slot of the value buffer to its missing marker.
int SetMissingValues(HWND hwnd, DDS* dds);

// Values of the record's items (item = row of pdsAll, -1 none).
bool ItemPresent(DDS* dds, int item);
int32_t ItemCode(DDS* dds, int item);                  // single code or 32-bit number; 0 when none or missing
int64_t ItemInteger(DDS* dds, int item);               // integer value; the missing marker when none
int ItemText(DDS* dds, int item, char* out, int size); // text value; its length, 0 when none
void ItemPutText(DDS* dds, int item, const char* text);
void ItemPutCode(DDS* dds, int item, int64_t value); // single code, integer or date/time
