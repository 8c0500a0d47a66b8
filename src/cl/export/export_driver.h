// The export driver: makes one export of a type, its files, map and data.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "cl/export/excomm.h"

// 0 made or cancelled by the user, -1 failed (reported).
int ExportDataCL(HWND owner, EXCOMM* ex, int type, int version, int measure, int dtvUsage);
// The path with its extension (after the last point of the file name) replaced.
std::string ExportWithExtensionCL(const std::string& path, const char* extension);
