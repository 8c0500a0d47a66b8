// The Triple-S and TSXE metadata writer.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/export/excomm.h"

void WriteTripleSCL(HWND owner, EXCOMM* ex);
