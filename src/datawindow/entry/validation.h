// Taking and checking the answer of the entry shown.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "records/session.h"

// Takes the answer from the controls into the value buffer. 0 taken (or nothing to take); -2 refused
// after a message or beep; -1 in verify mode when the difference was cancelled or the record could not
// be locked. With check 0 the count, range and empty-answer checks are left out.
int AcceptResponse(HWND hwnd, DDS* dds, int check);

// The refusal text of the range check: "Value must be ..." with the limits (INT64_MIN for none) and
// the allowed values.
std::string RangeRefusalText(int64_t low, int64_t high, int allowedCount, const int64_t* allowed);
// True when v fails the limits and is none of the allowed values.
bool RangeFails(double v, int64_t low, int64_t high, int allowedCount, const int64_t* allowed);
