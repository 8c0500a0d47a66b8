// View files and the questionnaire reports written to them.
#pragma once
#include <windows.h>

#include "common/ads.h"

// Creates the next free view file "view001" to "view999" in the folder (type 1 ".txt",
// 2 ".csv"); the invalid handle after message 136.
HANDLE CreateViewFile(HWND hwnd, const char* folder, int type, char* outPath);

// The report line writer: n -1 starts a report, -2 ends and shows it, 0 or less writes the
// extra text as a line, above 0 report text n followed by ": " and the extra text.
int ReportLine(ADS* ads, int n, const char* extra);
// Path of the report being written or written last.
const char* ReportPath();

void ViewGlobalSettings(ADS* ads);
void ViewEntryList(HWND hwnd, int dataOnly);
// Writes the entries-in-words report to a view file and shows it: entry `which`, every entry (-1),
// or the saved entry-list rows (-2; rows that are not entries are skipped).
void ViewEntryDetails(int which, const int32_t* rows = nullptr, int count = 0);
