// The my-appointments list built from the partial file: which appointments are listed, their order.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/partial_file.h"
#include "records/session.h"
#include "telephone/appoint_counts.h"

// The start dialog's choices the list follows, and the station's own.
struct AppointChoice {
    int32_t nPoint[4];      // sample-point selection, 0 or less any
    int32_t nPriorityLimit; // above 0: higher priorities are not listed
    int32_t nLookAhead;     // 0 to 12: 5 minutes to 2 weeks ahead; other values list all
    int32_t bListAny;       // appointments without an owner
    int32_t bListOther;     // appointments of other interviewers
    int32_t nLateMinutes;   // another interviewer's appointment is listed once this late; -1 not set
    int32_t nUser;          // this station's user number, 0 none
    SYSTEMTIME stNow;
};

// The choices of the call flow's start dialog and the project ("C T M": minutes late, stored + 1).
void AppointChoiceOf(DDS* dds, AppointChoice* choice);
// Minutes from now to the appointment, laid over today's date and time where it has none.
int64_t AppointMinutesToGo(const MyAppoint* item, const SYSTEMTIME* now);
// The listing test of an item whose key part is filled; counts it when it passes the sample points.
bool AppointListed(const MyAppoint* item, const AppointChoice* choice, bool hasDate, AppointCounts* counts);
// Below 0 when a comes first.
int MyAppointsCompare(const MyAppoint* a, const MyAppoint* b, const AppointChoice* choice);
void MyAppointsSort(DDS* dds, const AppointChoice* choice);
// The key part and the detail part of an item from the current record and key.
void AppointmentKeyFill(DDS* dds, MyAppoint* item);
void AppointmentDetails(DDS* dds, MyAppoint* item);
// Builds the list afresh from the partial serial list (scanned first); 0, or -1 after a message.
int MyAppointsBuild(HWND hwnd, DDS* dds, const AppointChoice* choice, AppointCounts* counts);
// Reads every item's record again: updated, or dropped when it is gone, finished or no longer listed.
int MyAppointsRefresh(HWND hwnd, DDS* dds, const AppointChoice* choice, AppointCounts* counts = nullptr);
