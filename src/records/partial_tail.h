// A cut last line of the partial (appointments) file: found and told once per place.
#pragma once
#include <windows.h>

#include "records/session.h"

// True when the open partial file's last line has no line end (a write cut short); the first time a cut
// is found at a place, a message names the file and the line's offset. `offset` (may be null) gets the
// offset where the cut line begins.
bool PartialTailCheck(HWND hwnd, DDS* dds, int32_t* offset);
