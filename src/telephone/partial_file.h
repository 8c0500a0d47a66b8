// The partial-interview file: closing, loading a record and the share of a record reached.
#pragma once
#include <windows.h>

#include "records/session.h"

int PartialFileClose(HWND hwnd, DDS* dds, int flush);
// Locks and reads the record of the current key from the partial file.
int PartialRecordLoad(HWND hwnd, DDS* dds);
// Percentage of the questionnaire's questions up to the named entry; 0 when it cannot be worked out.
double PercentCompleted(DDS* dds, const char* name);
