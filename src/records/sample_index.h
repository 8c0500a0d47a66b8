// The sample index file (.zsp): its header, the status and fixed areas in memory, the locks on its
// index entries and the writes after a call.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "records/session.h"

#pragma pack(push, 1)
// Header of version 3: 160 bytes. Kept widened to this form in VovevDef::SampleHeader.
struct SampleHeader3 {
    int32_t nHeaderSize; // where the index area begins
    int32_t nVersion;
    int32_t nRecords;
    int32_t nIndexSize;  // 8
    int32_t nStatusSize; // 4
    int32_t nFixedSize;  // 40
    int32_t nPoints;     // sample-point entries, 0 to 4
    int32_t nTelNums;    // TELNUM keys held in the fixed area, at most 3
    int32_t bHideNumbers;
    char szPoints[4][31];
};
// Header of version 2: 152 bytes, one TELNUM key and no hide-numbers flag.
struct SampleHeader2 {
    int32_t nHeaderSize;
    int32_t nVersion;
    int32_t nRecords;
    int32_t nIndexSize;
    int32_t nStatusSize;
    int32_t nFixedSize; // 24
    int32_t nPoints;
    char szPoints[4][31];
};
struct SampleIndexEntry {
    int32_t nFirst; // first byte of the sample record in the sample data file
    int32_t nLast;  // its last byte
};
struct SampleStatusEntry {
    uint8_t nState; // SAMPLE_FREE, SAMPLE_USED, SAMPLE_DEAD
    uint8_t nAttempts;
    uint8_t nOutcome;
    uint8_t nPrevious;
};
struct SampleFixed3 {
    int64_t nSerial;
    int16_t nPoints[4];
    int64_t nKeys[3];
};
struct SampleFixed2 {
    int64_t nSerial;
    int64_t nKey;
    int16_t nPoints[4];
};
#pragma pack(pop)
static_assert(sizeof(SampleHeader3) == 160, "version 3 header");
static_assert(offsetof(SampleHeader3, nRecords) == 8 && offsetof(SampleHeader3, nFixedSize) == 20 &&
                  offsetof(SampleHeader3, nTelNums) == 28 && offsetof(SampleHeader3, bHideNumbers) == 32 &&
                  offsetof(SampleHeader3, szPoints) == 36,
              "version 3 header fields");
static_assert(sizeof(SampleHeader2) == 152, "version 2 header");
static_assert(offsetof(SampleHeader2, nPoints) == 24 && offsetof(SampleHeader2, szPoints) == 28,
              "version 2 header fields");
static_assert(sizeof(SampleIndexEntry) == 8 && offsetof(SampleIndexEntry, nLast) == 4, "index entry");
static_assert(sizeof(SampleStatusEntry) == 4 && offsetof(SampleStatusEntry, nAttempts) == 1 &&
                  offsetof(SampleStatusEntry, nOutcome) == 2 && offsetof(SampleStatusEntry, nPrevious) == 3,
              "status entry");
static_assert(sizeof(SampleFixed3) == 40 && offsetof(SampleFixed3, nPoints) == 8 &&
                  offsetof(SampleFixed3, nKeys) == 16,
              "version 3 fixed entry");
static_assert(sizeof(SampleFixed2) == 24 && offsetof(SampleFixed2, nKey) == 8 &&
                  offsetof(SampleFixed2, nPoints) == 16,
              "version 2 fixed entry");
static_assert(sizeof(((VovevDef*)nullptr)->SampleHeader) >= sizeof(SampleHeader3), "header image fits");

enum : uint8_t { SAMPLE_FREE = 0, SAMPLE_USED = 1, SAMPLE_DEAD = 2 };
enum : int { SAMPLE_ATTEMPTS_MAX = 100 };
// Call results of the call dialog.
enum : int { CALL_INTERVIEW = 1, CALL_APPOINTMENT = 2, CALL_DEAD = 3, CALL_LEAVE = 4 };

// The header image kept in the session.
const SampleHeader3* SampleHeaderOf(const DDS* dds);

// All take the owner window and the session; 0 success, -1 a failure already reported, unless said.
int SampleIndexCheck(HWND hwnd, DDS* dds);
int SampleStatusRead(HWND hwnd, DDS* dds);
int SampleFixedAreaRead(HWND hwnd, DDS* dds);
// Re-reads one record's status entry from the file into memory (after its index entry was locked).
int SampleStatusReread(HWND hwnd, DDS* dds, int n);
// The first sample record of the serial, or of a telephone-number key; -1 when none.
int SampleFindBySerial(HWND hwnd, DDS* dds, int64_t serial);
int SampleFindByPhone(HWND hwnd, DDS* dds, int64_t key);
// Record n's entry in memory, its area locked (GlobalUnlock of the area when done); nullptr outside it.
SampleStatusEntry* SampleStatusAt(DDS* dds, int n);
const SampleFixed3* SampleFixedAt(DDS* dds, int n);

// Locks record n's index entry without waiting (-1 at once, no message, when another station holds
// it), reads it and makes n the current sample record and key.
int SampleIndexLock(HWND hwnd, DDS* dds, int n);
int SampleIndexUnlock(HWND hwnd, DDS* dds, int n);
// A last byte of 0 means up to byte 2,000,000,000.
int SampleIndexLockRange(HWND hwnd, DDS* dds, int retry, int32_t first, int32_t last);
int SampleIndexUnlockRange(HWND hwnd, DDS* dds, int32_t first, int32_t last);
// One attempt: 0, or 1 when the range is held elsewhere.
int SampleFileLockRange(HWND hwnd, DDS* dds, int32_t first, int32_t last);
int SampleFileUnlockRange(HWND hwnd, DDS* dds, int32_t first, int32_t last);

// The interview mark of sample record n (see sample_index.cpp): taken by SampleStatusWrite for an
// interview or appointment, the one mark of the station before it let go. SampleInterviewLive: a station
// holds it.
int SampleInterviewMark(DDS* dds, int n);
bool SampleInterviewLive(DDS* dds, int n);
// Mark n held for a moment by a station that is not interviewing it (its own mark left as it is): false
// when a station holds it. SampleInterviewLetGo lets such a hold go.
bool SampleInterviewHold(DDS* dds, int n);
void SampleInterviewLetGo(DDS* dds, int n);

// After a call: the status entry, the record in the sample data file, the index entry.
int SampleStatusWrite(HWND hwnd, DDS* dds, int n, int result);
int SampleRecordSave(HWND hwnd, DDS* dds, int result);
// Record n's status made free again when the file still says used (its attempts and outcome kept):
// 1 done, 0 not used, -1 a failure already reported.
int SampleStatusFree(HWND hwnd, DDS* dds, int n);
int SampleIndexWrite(HWND hwnd, DDS* dds, int n);

// The telephone number of a key made by TelNumKey; empty for 0.
void TelNumText(int64_t key, char* text, int size);
