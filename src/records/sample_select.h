// Choosing the next sample record to call, retrieving a record by serial or telephone number, and
// the record's telephone numbers in the session.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

// Quota to-do table of the start dialog: for each sample-point entry whether quotas control it and,
// for each of its responses, the interviews still needed. Absent when nRows is 0.
struct SampleToDo {
    int32_t nRows;
    int32_t bControlled[4];
    int32_t nResponses[4];
    const int32_t* pNeeded[4]; // [response - 1]
};

// The start dialog's sample-point selection (a code of 0 or less accepts any) and the to-do table.
struct SampleSelection {
    int32_t nPoint[4];
    const SampleToDo* pToDo;
};

// The counting pass: fitting records, the free ones among them, and the free ones by attempts
// (group 10 for ten or more).
struct SampleCounts {
    int32_t nTotal;
    int32_t nLeft;
    int32_t nGroup[11];
};

// The candidate window of one cycle: wanted W, upper group U with its count C, candidates K, lower
// group L.
struct SampleWindow {
    int32_t W, U, C, K, L;
};

bool SampleFits(DDS* dds, const SampleSelection* selection, int n);
void SampleCount(DDS* dds, const SampleSelection* selection, SampleCounts* counts);
// One cycle's draw: W wanted (at most 20; every free fitting record when all is set) and the two seed parts.
struct SampleDraw {
    int W;
    bool all;
    uint32_t seed1, seed2;
};

// Where a draw's candidates go (at most size of them) and its window (may be null).
struct SampleDrawn {
    int32_t* out;
    int size;
    SampleWindow* window;
};

// The candidates of a cycle. Returns how many were put in drawn.out.
int SampleCandidates(HWND hwnd, DDS* dds, const SampleSelection* selection, const SampleCounts* counts,
                     const SampleDraw& draw, const SampleDrawn& drawn);

// Called with the counts of each cycle (the start dialog shows them).
typedef void (*SampleCountsShown)(void* context, const SampleCounts* counts);
// 0 when a record's index entry is locked and the record read and current; -1 when none was taken.
int SampleGetNext(HWND hwnd, DDS* dds, const SampleSelection* selection, SampleCountsShown shown,
                  void* context);

// Before a partial record is held: an appointment from the sample is marked as being interviewed here, as
// a call on the sample marks it (see SampleInterviewMark). False when another station holds its mark (its
// interview runs there, or a station's start is checking it): the record is busy.
bool SamplePartialMark(HWND hwnd, DDS* dds, int64_t serial);

// -3 a partial record was locked and read, -4 a sample record, 0 otherwise (the reason shown).
int RecordRetrieveBySerial(HWND hdlg, DDS* dds, int64_t serial);
int RecordRetrieveByNumber(HWND hdlg, DDS* dds, const char* number);

// Counts the record's non-empty telephone numbers and sets the chosen number position.
int TelNumCount(DDS* dds);
// Copies the session's five telephone numbers back into the record's TELNUM entries.
void TelNumsToRecord(HWND hwnd, DDS* dds);
