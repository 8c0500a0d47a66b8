// Item descriptors built from the loaded questionnaire, and the value-buffer slots.
#include "records/items.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "common/numbers.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"

namespace {

// lstrcpynA counts the terminator in its 32, so at most 31 characters of the name are kept and the
// result is terminated.
void CopyName(char* out, const char* name) {
    lstrcpynA(out, name, 32);
}

// Reads an entry's definition from the ZWF image into a working record; 0 when read.
int ReadEntry(HWND hwnd, const EDS& index, EDS* work, int withResponses) {
    // Zeroed first, so a handle that EntryReadIn does not set is null when the callers test it.
    memset(work, 0, sizeof *work);
    // EntryReadIn takes the position by address, so it gets a copy and the index entry keeps its
    // own offset.
    int32_t position = index.nLineOffset;
    if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, work, &index, withResponses) != 0) {
        // A failed read frees its storage here; callers free the working record only after a 0.
        EntryStorageFree(hwnd, work);
        return -1;
    }
    return 0;
}

// Clears row n (0 based) and numbers it from 1, so that an nRow of 0 means a row not built. A
// first location of -1 means the item has no place in the data record.
IDS* NewRow(DDS* dds, int n) {
    if (n >= dds->nStatusAsZDF) return nullptr;
    IDS* p = &dds->StatusAsZDF[n];
    memset(p, 0, sizeof *p);
    p->nRow = n + 1;
    p->nFirstLocation = -1;
    p->nMinusOne = -1;
    return p;
}

// The next row for an entry, counted in n; nullptr when the rows are full.
IDS* AddRow(DDS* dds, int& n, int entry, const EDS& e, int kind, int32_t offset, const char* name) {
    IDS* p = NewRow(dds, n);
    if (p == nullptr) return nullptr;
    ++n;
    p->nEntry = entry;
    p->nValueOffset = offset;
    p->nEntryText = e.nLineOffset;
    p->nKind = kind;
    CopyName(p->szName, name);
    return p;
}

// The extent is the number of responses for coded types and a width for the others. ItemSlotSize
// reads it only for multiple-response items, where it is the number of bits.
int ValueExtent(int type, int width, int responses) {
    switch (type) {
    case VALUE_SINGLE:
    case VALUE_MULTIPLE:
        return responses;
    case VALUE_REAL:
    case VALUE_INTEGER:
    case VALUE_TEXT:
    case VALUE_DATE:
    case VALUE_TIME:
        return width;
    case VALUE_VERBATIM:
        return 9;
    default:
        return 0;
    }
}

} // namespace

// BuildStatusItems lays out the buffer with these sizes, and ValueSlotFor and SetItemMissing check
// against them. They must stay in step with the byte counts the Slot functions copy. A kind or
// type with no slot gives 0.
int ItemSlotSize(int kind, int valueType, int width, int extent) {
    if (kind == KIND_FILTER) return 1;
    if (kind == KIND_GRID) {
        if (valueType == VALUE_SINGLE) return 4;
        if (valueType == VALUE_MULTIPLE) return (extent - 1) / 8 + 1;
        return 0;
    }
    if (kind != KIND_QUESTION && kind != KIND_VARIABLE) return 0;
    switch (valueType) {
    case VALUE_SINGLE:
        return 4;
    case VALUE_MULTIPLE:
        // One bit per response, rounded up to whole bytes: 8 responses take 1 byte, 9 take 2. An
        // extent of 0 still gives 1, since -1 / 8 truncates to 0.
        return (extent - 1) / 8 + 1;
    case VALUE_REAL:
    case VALUE_INTEGER:
        return 8;
    case VALUE_TEXT:
        // The extra byte keeps a terminator behind a text that fills its whole width.
        return width + 1;
    case VALUE_VERBATIM:
    case VALUE_DATE:
    case VALUE_TIME:
        return 4;
    default:
        return 0;
    }
}

// Returns the row counted from 1, or 0 when there is none, ignoring case. BuildStatusItems calls
// it while still adding rows, so a search then sees only the rows built so far.
int FindItemByName(HWND, DDS* dds, const char* name) {
    if (name == nullptr || name[0] == 0 || dds->StatusAsZDF == nullptr) return 0;
    for (int i = 0; i < dds->nStatusAsZDF; ++i) {
        if (dds->StatusAsZDF[i].nRow == 0) break; // rows not built yet
        if (lstrcmpiA(dds->StatusAsZDF[i].szName, name) == 0) return i + 1;
    }
    return 0;
}

// Walks the entries in number order and gives each value the current size as its offset, then adds
// its slot size. Slots adjoin without alignment: a filter at offset 4 takes one byte and an
// integer question after it starts at 5. That is why slots are read and written with memcpy.
int BuildStatusItems(HWND hwnd, DDS* dds) {
    // Value slots start at offset 4; set rows, which hold no value, are given offset 0.
    int32_t size = 4;
    int n = 0;
    for (int entry = 0; entry < nEntries; ++entry) {
        EDS e{};
        // A skipped entry leaves no gap in the rows, so row and entry numbers can differ; nEntry
        // keeps the link.
        if (EntryGetByNumber(entry, &e) < 0) continue;
        EDS work{};
        bool detail = e.nKind == KIND_GRID || e.nKind == KIND_QUESTION || e.nKind == KIND_VARIABLE;
        if (detail && ReadEntry(hwnd, e, &work, 0) != 0) continue;
        const QDS* q = detail && work.hglbQDS != nullptr ? (const QDS*)GlobalLock(work.hglbQDS) : nullptr;
        if (e.nKind == KIND_GRID) {
            // Runs on across the questions of the grid: with 2 and 3 elements the rows are named
            // %a, %b, then %c, %d, %e. QuestionLocations works back from that letter to the
            // question and element.
            int counter = -1;
            int type = e.nSubtype;
            for (int qn = 0; q != nullptr && qn < work.nQuestions; ++qn) {
                for (int el = 0; el < q[qn].nElements; ++el) {
                    char name[64];
                    wsprintfA(name, "%s%%%c", e.szName, 'a' + counter + 1);
                    IDS* p = AddRow(dds, n, entry, e, KIND_GRID, size, name);
                    if (p == nullptr) break;
                    ++counter;
                    p->nValueType = type;
                    p->nWidth = e.nWidth;
                    p->nNumberFields = q[qn].nRepeat;
                    p->nExtent = e.nResponses;
                    size += ItemSlotSize(KIND_GRID, type, p->nWidth, p->nExtent);
                }
            }
        } else if (e.nKind == KIND_SET) {
            IDS* p = AddRow(dds, n, entry, e, KIND_SET, 0, e.szName);
            if (p != nullptr) {
                p->nRespLocations = e.nVariant;
                // The linked entry is found only if its row is already built; otherwise the link
                // is 0.
                p->nLinkedRow = FindItemByName(hwnd, dds, e.szName2);
            }
        } else if (e.nKind == KIND_FILTER) {
            IDS* p = AddRow(dds, n, entry, e, KIND_FILTER, size, e.szName);
            if (p != nullptr) {
                p->nValueType = VALUE_SINGLE;
                p->nExtent = 1;
                p->nWidth = 1;
                p->nRespLocations = e.nVariant;
                size += 1;
            }
        } else if (e.nKind == KIND_QUESTION || e.nKind == KIND_VARIABLE) {
            IDS* p = AddRow(dds, n, entry, e, e.nKind, size, e.szName);
            if (p != nullptr) {
                p->nValueType = e.nSubtype;
                p->nWidth = e.nWidth;
                if (q != nullptr) {
                    if (e.nKind == KIND_QUESTION) {
                        p->nNumberFields = q->nRepeat;
                        if (q->nOption[OPT_C]) p->nAnswerMark = 1;
                    }
                    // Two independent bits, so both options together give 3. They are kept only
                    // for single-response items; others get message 608 and no marks.
                    int marks = (q->nOption[OPT_S] ? 1 : 0) | (q->nOption[OPT_Q] ? 2 : 0);
                    if (marks != 0 && e.nSubtype != VALUE_SINGLE) {
                        MessageShowText(hwnd, 608, e.szName, MB_OK | MB_ICONEXCLAMATION);
                        marks = 0;
                    }
                    p->nMarks = (int16_t)marks;
                    p->nDecimals = (int16_t)q->nDecimals;
                    // The response order's seed entry.
                    if (q->szRandom[0] != 0) p->nLinkedRow = FindItemByName(hwnd, dds, q->szRandom);
                }
                // The slot size below depends on the type, width and extent, so all three must be
                // set before it is asked for.
                p->nExtent = ValueExtent(p->nValueType, p->nWidth, e.nResponses);
                size += ItemSlotSize(p->nKind, p->nValueType, p->nWidth, p->nExtent);
            }
        } else {
            // Other kinds get a row but add nothing to the size, so the next value starts at the
            // same offset.
            AddRow(dds, n, entry, e, e.nKind, size, e.szName);
        }
        if (q != nullptr) GlobalUnlock(work.hglbQDS);
        if (detail) EntryStorageFree(hwnd, &work);
    }
    dds->nValueSize = size;
    return 0;
}

// Set rows are left out, so a row's index in pdsAll can differ from its index in StatusAsZDF:
// after a question and a set, the third row lands at index 1, with nRow still 3. The rows are
// copies, so later changes to one table do not reach the other.
int CopyStatusItems(HWND, DDS* dds) {
    int n = 0;
    for (int i = 0; i < dds->nStatusAsZDF; ++i) {
        if (dds->StatusAsZDF[i].nKind == KIND_SET) continue;
        if (n < dds->nPdsAll) dds->pdsAll[n] = dds->StatusAsZDF[i];
        ++n;
    }
    dds->nOrderBuiltFor = 0;
    dds->nModeCopy = dds->nMode;
    return 0;
}

unsigned char* ValueSlotFor(HWND hwnd, DDS* dds, int item, int valueType, int bytes) {
    if (dds->lpValues == nullptr || dds->pdsAll == nullptr || item < 0 || item >= dds->nPdsAll)
        return nullptr;
    const IDS& d = dds->pdsAll[item];
    const int size = ItemSlotSize(d.nKind, d.nValueType, d.nWidth, d.nExtent);
    // Type, size and bounds must all agree before the slot is handed out. The test for bytes above
    // 0 keeps out items without a slot, whose size 0 would match a request for 0 bytes.
    if (d.nValueType == valueType && size == bytes && bytes > 0 && d.nValueOffset >= 0 &&
        d.nValueOffset + bytes <= dds->nValueSize)
        return dds->lpValues + d.nValueOffset;
    char text[160];
    snprintf(text, sizeof text,
             "Entry %.31s: a value of type %d (%d bytes) was not stored in its slot of type %d (%d bytes).",
             d.szName, valueType, bytes, d.nValueType, size);
    MessageShowText(hwnd, 99, text, MB_OK | MB_ICONSTOP);
    return nullptr;
}

// Zero bytes are the missing marker for coded and text values and for all grid and filter slots.
// The remaining types get the lowest value of their range, because zero is a valid answer there.
void SetItemMissing(DDS* dds, const IDS& d) {
    int bytes = ItemSlotSize(d.nKind, d.nValueType, d.nWidth, d.nExtent);
    if (bytes <= 0 || d.nValueOffset < 0 || d.nValueOffset + bytes > dds->nValueSize) return;
    unsigned char* slot = dds->lpValues + d.nValueOffset;
    memset(slot, 0, bytes);
    if (d.nKind != KIND_QUESTION && d.nKind != KIND_VARIABLE) return;
    if (d.nValueType == VALUE_REAL) {
        double v = -DBL_MAX;
        memcpy(slot, &v, 8);
    } else if (d.nValueType == VALUE_INTEGER) {
        int64_t v = INT64_MIN;
        memcpy(slot, &v, 8);
    } else if (d.nValueType == VALUE_VERBATIM || d.nValueType == VALUE_DATE || d.nValueType == VALUE_TIME) {
        // Read back as a signed 32-bit number this is INT32_MIN, which ItemCode turns into 0.
        uint32_t v = 0x80000000u;
        memcpy(slot, &v, 4);
    }
}

int SetMissingValues(HWND, DDS* dds) {
    if (dds->lpValues == nullptr || dds->StatusAsZDF == nullptr) return 0;
    for (int i = 0; i < dds->nStatusAsZDF; ++i)
        SetItemMissing(dds, dds->StatusAsZDF[i]);
    return 0;
}

namespace {
unsigned char* PresentSlot(DDS* dds, int item) {
    if (!ItemPresent(dds, item)) return nullptr;
    const IDS& d = dds->pdsAll[item];
    // An item without a slot at the very end of the buffer has an offset equal to nValueSize and
    // so gets nullptr.
    if (d.nValueOffset < 0 || d.nValueOffset >= dds->nValueSize) return nullptr;
    return dds->lpValues + d.nValueOffset;
}
} // namespace

bool ItemPresent(DDS* dds, int item) {
    return item >= 0 && item < dds->nPdsAll && dds->pdsAll != nullptr && dds->lpValues != nullptr;
}

int32_t ItemCode(DDS* dds, int item) {
    unsigned char* s = PresentSlot(dds, item);
    if (s == nullptr) return 0;
    int type = dds->pdsAll[item].nValueType;
    if (type == VALUE_SINGLE || type == VALUE_DATE || type == VALUE_TIME) {
        int32_t v;
        memcpy(&v, s, 4);
        return v == INT32_MIN ? 0 : v;
    }
    if (type == VALUE_INTEGER) {
        int64_t v;
        memcpy(&v, s, 8);
        // A number that does not fit 32 bits gives 0 instead of being cut: 3000000000 returns 0.
        // INT32_MIN is excluded as well, being the 32-bit missing marker.
        if (v == INT64_MIN || v > INT32_MAX || v < -INT32_MAX) return 0;
        return (int32_t)v;
    }
    return 0;
}

int64_t ItemInteger(DDS* dds, int item) {
    unsigned char* s = PresentSlot(dds, item);
    if (s == nullptr || dds->pdsAll[item].nValueType != VALUE_INTEGER) return INT64_MIN;
    int64_t v;
    memcpy(&v, s, 8);
    return v;
}

int ItemText(DDS* dds, int item, char* out, int size) {
    // Done before any test, so the caller gets a terminated string even when there is no value;
    // size must be at least 1.
    out[0] = 0;
    unsigned char* s = PresentSlot(dds, item);
    if (s == nullptr || dds->pdsAll[item].nValueType != VALUE_TEXT) return 0;
    int width = dds->pdsAll[item].nWidth;
    int n = 0;
    while (n < width && n < size - 1 && s[n] != 0) {
        out[n] = (char)s[n];
        ++n;
    }
    out[n] = 0;
    // A text of blanks counts as none.
    int end = n;
    while (end > 0 && out[end - 1] == ' ')
        --end;
    // Trailing blanks count in the length unless there is nothing else: "AB" and two blanks give
    // 4, four blanks give 0, though out then still holds them.
    return end == 0 ? 0 : n;
}

void ItemPutText(DDS* dds, int item, const char* text) {
    unsigned char* s = PresentSlot(dds, item);
    if (s == nullptr || dds->pdsAll[item].nValueType != VALUE_TEXT) return;
    SlotPutText(s, dds->pdsAll[item].nWidth, text);
    dds->pdsAll[item].nState = 3;
}

void ItemPutCode(DDS* dds, int item, int64_t value) {
    unsigned char* s = PresentSlot(dds, item);
    if (s == nullptr) return;
    int type = dds->pdsAll[item].nValueType;
    if (type == VALUE_INTEGER) {
        memcpy(s, &value, 8);
    } else if (type == VALUE_SINGLE || type == VALUE_DATE || type == VALUE_TIME) {
        int32_t v = (int32_t)value;
        memcpy(s, &v, 4);
    } else {
        // Other types are left as they are, and their state is not changed to answered.
        return;
    }
    dds->pdsAll[item].nState = 3;
}

unsigned char* ItemSlot(DDS* dds, int item) {
    return dds->lpValues + dds->pdsAll[item].nValueOffset;
}

int32_t SlotGet32(const unsigned char* slot) {
    int32_t v;
    memcpy(&v, slot, 4);
    return v;
}

int64_t SlotGet64(const unsigned char* slot) {
    int64_t v;
    memcpy(&v, slot, 8);
    return v;
}

double SlotGetReal(const unsigned char* slot) {
    double v;
    memcpy(&v, slot, 8);
    return v;
}

void SlotPut32(unsigned char* slot, int32_t value) {
    memcpy(slot, &value, 4);
}

void SlotPut64(unsigned char* slot, int64_t value) {
    memcpy(slot, &value, 8);
}

void SlotPutReal(unsigned char* slot, double value) {
    memcpy(slot, &value, 8);
}

void SlotPutText(unsigned char* slot, int width, const char* text) {
    // Clearing the byte after the width as well keeps the text terminated when it is cut: width 3
    // and "ABCDE" leave "ABC" and a zero.
    memset(slot, 0, (size_t)width + 1);
    size_t n = strlen(text);
    memcpy(slot, text, n < (size_t)width ? n : (size_t)width);
}

void SlotPutResponses(unsigned char* slot, int extent, const std::vector<int>& responses) {
    // With an extent of 12 this clears 2 bytes; response 9 then sets bit 1 of the second byte.
    // Responses outside the extent are dropped.
    memset(slot, 0, (size_t)((extent - 1) / 8 + 1));
    for (int r : responses)
        if (r >= 0 && r < extent) slot[r / 8] |= (unsigned char)(1 << (r % 8));
}

int32_t ItemGet32(DDS* dds, int item) {
    return SlotGet32(ItemSlot(dds, item));
}

// Types other than integer are read as 4 bytes, so the item must have a slot of 4 or 8 bytes
// holding a whole number.
int64_t ItemGetNumber(DDS* dds, int item) {
    if (dds->pdsAll[item].nValueType == VALUE_INTEGER) return SlotGet64(ItemSlot(dds, item));
    return ValueWiden(ItemGet32(dds, item));
}

void ItemSetNumber(DDS* dds, int item, int64_t value) {
    if (dds->pdsAll[item].nValueType == VALUE_INTEGER)
        SlotPut64(ItemSlot(dds, item), value);
    else
        SlotPut32(ItemSlot(dds, item), ValueNarrow(value));
    dds->pdsAll[item].nState = 3;
}

void ItemSetText(DDS* dds, int item, const char* text) {
    SlotPutText(ItemSlot(dds, item), dds->pdsAll[item].nWidth, text);
    dds->pdsAll[item].nState = 3;
}
