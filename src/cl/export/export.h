// Export phase of a CL run: one call per export request.
#pragma once
#include <windows.h>
#include <cstdint>

// Writes the export the request describes; modeLetter is the run's mode letter, encoding the
// output encoding. 0 done, non-zero (or the stop flag set) failed.
int ExportCL(HWND owner, int modeLetter, const int32_t request[68], int encoding);
