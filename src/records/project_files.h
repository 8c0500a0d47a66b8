// Checks at start-up that the project's files are what they claim to be.
#pragma once
#include <windows.h>

#include "records/session.h"

// True when the two paths name one file: the same file on disk, or the same full path.
bool SameFile(const char* a, const char* b);
// Refuses an input definition that names one file for two of the project's files (the input
// definition, master file, data file, serial number, sample, sample index and quota files).
// 0, or -1 after the operator has been told which two.
int ProjectFilesDistinct(HWND hwnd, const VovevDef* def);
// After the start-up scan: faults found are told in one message (their count, the first of them and
// the report file).
void ReportScanFaults(HWND hwnd, DDS* dds);
// The name under which a rebuild writes the new data file beside the data file.
void RebuildTempName(const char* dataFile, char* out, int size);
// A leftover of a rebuild that did not finish is reported (and kept). 1 when one was found, else 0.
int RebuildLeftoverCheck(HWND hwnd, const char* dataFile);
