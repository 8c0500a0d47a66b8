// Byte-range locks of the main data file, the verbatim CSV file and the History file, and the
// record-level lock that dispatches on the record's file kind.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

enum : int32_t {
    DATA_LOCK_DEFAULT = 200000,  // main data file, when no last byte is given
    VERBATIM_LOCK_BYTES = 10000, // verbatim file
    HISTORY_LOCK_BYTES = 1000,   // History file
};

int LockDataRecord(HWND hwnd, DDS* dds, SerialItem* key, int append);
int UnlockDataRecord(HWND hwnd, DDS* dds, SerialItem* key);
int LockDataRange(HWND hwnd, DDS* dds, int32_t first, int32_t last, int append);
int UnlockDataRange(HWND hwnd, DDS* dds, int32_t first, int32_t last);
int LockVerbatimRange(HWND hwnd, DDS* dds, int32_t* position);
int UnlockVerbatimRange(HWND hwnd, DDS* dds, int32_t position);
int LockHistoryRange(HWND hwnd, DDS* dds);
int UnlockHistoryRange(HWND hwnd, DDS* dds);

// The partial-record file's ranges.
int LockPartialRange(HWND hwnd, DDS* dds, int32_t first, int32_t last, int append);
int UnlockPartialRange(HWND hwnd, DDS* dds, int32_t first, int32_t last);

// The data window's lock status field ("Main locked", "Partial locked" or empty).
void ShowLockStatus(HWND hwnd, DDS* dds, const char* text);
const char* LockStatusText(DDS* dds);
