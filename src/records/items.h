// Item descriptors (IDS) and the value buffer of the session.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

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

// Value slots: where a value becomes the bytes of lpValues and is read back from them. The item
// forms take an item the caller has checked (a row of pdsAll with its slot inside the buffer).
unsigned char* ItemSlot(DDS* dds, int item);
int32_t SlotGet32(const unsigned char* slot); // single code, date, time, verbatim position
int64_t SlotGet64(const unsigned char* slot);
double SlotGetReal(const unsigned char* slot);
void SlotPut32(unsigned char* slot, int32_t value);
void SlotPut64(unsigned char* slot, int64_t value);
void SlotPutReal(unsigned char* slot, double value);
// A text slot of width + 1 bytes: cleared, then at most width bytes of the text.
void SlotPutText(unsigned char* slot, int width, const char* text);
// A multiple-response slot of extent bits: cleared, then the bit of each response (0 based) within it.
void SlotPutResponses(unsigned char* slot, int extent, const std::vector<int>& responses);
int32_t ItemGet32(DDS* dds, int item);
// A number: the 64-bit slot of an integer item, the 32-bit slot widened with its missing marker otherwise.
int64_t ItemGetNumber(DDS* dds, int item);
// Store a number (narrowed with its marker for a 32-bit slot) or a text and mark the item answered.
void ItemSetNumber(DDS* dds, int item, int64_t value);
void ItemSetText(DDS* dds, int item, const char* text);
