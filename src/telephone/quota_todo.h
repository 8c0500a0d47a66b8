// Interviews still to do and expected, by sample-point response, from the quota lines in memory.
#pragma once
#include <cstdint>
#include <vector>

#include "records/sample_select.h"
#include "records/session.h"

struct QuotaToDo {
    SampleToDo table{};           // handed to the sample choice; nRows 0 when absent
    std::vector<int32_t> toDo[4]; // [response - 1]
    std::vector<int32_t> current[4];
    int32_t nSumToDo[4] = {}, nSumCurrent[4] = {};
};

// Fills the table from the session's quota lines for the sample-point choices (0 any).
void QuotaToDoFill(DDS* dds, const int32_t choice[4], QuotaToDo* out);
// The check before taking a sample record: 452 when a chosen cell needs nothing and none are in
// progress, else 453 asked while others are. True when the choice may go on.
bool QuotaToDoCheck(HWND hwnd, const QuotaToDo* todo);
