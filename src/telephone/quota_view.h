// The quota view (QUOTAVIEWBOX): the quota file's lines with their counts, refreshed each minute.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/quota_file.h"
#include "records/session.h"

enum : int { QUOTA_COLUMNS = 11 };

// Image 0 to 9 of a line.
int QuotaRowImage(const QuotaLine* q);
// The texts of the line's columns ("Text" to "Response").
void QuotaRowTexts(const QuotaLine* q, char texts[QUOTA_COLUMNS][40]);
// Order of two lines (their places in the file given) for the stored sort column: below 0 when a
// comes first.
int QuotaCompare(const QuotaLine* a, int placeA, const QuotaLine* b, int placeB, int sortColumn);
// The stored sort column after a click on a column (0 to 8); -1 for a column that does not sort.
int QuotaSortClick(int stored, int column);

int QuotaListAddColumn(HWND hdlg, HWND list, int column, int width, int alignment, const char* title);
// Shows QUOTAVIEWBOX over the owner; 0.
int ShowQuotaView(HWND hwnd, VovevDef* def);
INT_PTR CALLBACK DialogQuotaView(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
