// Serials for new records from the serial number file, checked against the data file.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

// Issues the next serial (method ISSUE): serials already in the serial index are passed over, and a
// serial wider than the serial field is refused before it is written. The serial, or -1 after the
// operator has been told.
int64_t SerialIssueNext(HWND hwnd, DDS* dds);
