// The start dialog's to-do list and priority counts, the appointment list details DATAAPPLISTBOX
// and the partial interviews list DATAPARTIALBOX.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "records/partial_file.h"
#include "records/session.h"
#include "telephone/appointments.h"

// An amount of minutes as the to-do list writes it: "=", "%ld mins", "%ld hours" or "%ld days".
std::string AppointAmountText(int64_t minutes);
// The delay as the details list writes it: "%d mins", "%ld hours" or "%ld days".
std::string AppointDelayText(int32_t minutes);

// The texts of one to-do row and its image (0 to 6).
struct ToDoRow {
    std::string serial, when, priority, comment, who;
    int image;
};
ToDoRow ToDoRowOf(HWND hwnd, DDS* dds, const MyAppoint* item, const SYSTEMTIME* now);
// The columns of one details row: Serial, When, Priority, Comment, Who, Done, Today, Ever, Last call
// and one per sample-point entry; the image in *image.
std::vector<std::string> AppListRowOf(HWND hwnd, DDS* dds, const MyAppoint* item, const SYSTEMTIME* now,
                                      int* image);

// The seven images of the appointment lists.
HIMAGELIST AppointImageList();
// IDD_APPCOUNTS: the totals and the counts of each priority, the choice selected.
void AppCountsFill(HWND hwnd, DDS* dds, HWND combo, const AppointCounts* counts, int choice);
// The to-do list view: a row per appointment and "{end}"; disabled when empty.
void ToDoListFill(HWND hwnd, DDS* dds, HWND list, const SYSTEMTIME* now);

// DATAAPPLISTBOX: 1 after a double-click on a row, 0 after OK, Cancel or Close. The session is its
// parameter; a clicked row's serial is kept in the call-flow state.
INT_PTR CALLBACK DataAppList(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// DATAPARTIALBOX: 0 a partial record was loaded into the record key, -1 cancel.
INT_PTR CALLBACK DataPartial(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// "%ld%%" of the partial file's records that no listed serial uses.
long PartialWastedPercent(long records, long listed);
