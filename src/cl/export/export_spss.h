// The SPSS and SAS syntax writers.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/export/excomm.h"

void WriteSpssSasCL(HWND owner, EXCOMM* ex);

// Bytes of the longest prefix of at most limit bytes that ends on a whole character (UTF-8, or the
// locale's double-byte code page).
int ExportWholeCharsCL(const char* text, int length, int limit, bool utf8);
