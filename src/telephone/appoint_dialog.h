// The appointment dialog DATAAPPOINTBOX and its time arithmetic.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

// Local date and time as 100-nanosecond units, and back (the weekday set).
int64_t TimeUnits(const SYSTEMTIME& t);
SYSTEMTIME TimeOfUnits(int64_t units);
constexpr int64_t UNITS_MINUTE = 600000000LL, UNITS_HOUR = 36000000000LL, UNITS_DAY = 864000000000LL;

// The appointment the dialog opens with: the stored ZZZADT/ZZZATM when later than now (truncated
// to the minute) plus 2 minutes, with the stored delay; else now plus 2 minutes and a delay of 2.
void AppointOpening(DDS* dds, const SYSTEMTIME& now, SYSTEMTIME* at, int32_t* delay);
// A delay shown as whole days (unit 2), whole hours (1) or minutes (0).
void AppointDelayShown(int32_t minutes, int32_t* value, int* unit);

// DATAAPPOINTBOX: 2 the appointment was made, -1 Cancel. The session is its parameter.
INT_PTR CALLBACK DataAppoint(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// The project has any of the appointment entries the dialog writes.
bool AppointEntriesPresent(DDS* dds);
