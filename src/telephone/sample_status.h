// The sample index entry and sample status of the current sample record.
#pragma once
#include <windows.h>

#include "records/session.h"

int SampleIndexLock(HWND hwnd, DDS* dds);
int SampleIndexUnlock(HWND hwnd, DDS* dds);
int SampleIndexWrite(HWND hwnd, DDS* dds);
int SampleStatusWrite(HWND hwnd, DDS* dds, int code);
int SampleRecordSave(HWND hwnd, DDS* dds);
