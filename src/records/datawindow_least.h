// LEAST FORM of the data window's record services used by the record and data-file routines.
// The data window's own module replaces datawindow_least.cpp.
#pragma once
#include <windows.h>
#include <cstdint>

#include "datawindow/entry/entry_texts.h"
#include "datawindow/modes.h"
#include "records/session.h"

double CheckNumberText(HWND hwnd, DDS* dds, char* text, int decimals, int width);
