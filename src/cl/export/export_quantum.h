// The Quantum spec writer.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/export/excomm.h"

void WriteQuantumCL(HWND owner, EXCOMM* ex);
