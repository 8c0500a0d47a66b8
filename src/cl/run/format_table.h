// The table format settings (SETFMT) from the string table, and the engine's project defaults.
#pragma once
#include <windows.h>

#include "common/ads.h"

void LoadFormatTableCL();
// One line of the format table into setting f: 0 loaded, 1 left unloaded, -1 faulty (reported).
int FormatLineCL(ADS* ads, int f, const wchar_t* line, int unitext);
void SetGlobalDefaultsCL();
