// The per-record entry order (random blocks) and the entry list rows.
#pragma once
#include <windows.h>

#include "records/session.h"

namespace datawindow {
// Builds the record's item rows and refills the entry list; 0, or -1 after a message.
int NameListCopy(HWND hwnd, DDS* dds);
} // namespace datawindow

// Refills the entry list rows from the item rows; returns 0.
int EntryListFill(HWND hwnd, DDS* dds);
