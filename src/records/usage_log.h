// The station's usage log and the per-study backups of saved records, under the program-data folder.
#pragma once
#include <windows.h>

#include "records/session.h"

// Appends "yy/MM/dd HH:mm:ss [tag] text" and a LF to the day's usage log of the session.
// 0, or -1 after a warning.
int VovevLogWrite(const char* text, const char* tag);

// Appends the current (packed) record, and with verbatim 1 its verbatim lines, to the backup files of
// the target (1 main, 2 appointments). 0, or -1 when there is nothing to do or after a warning.
int RecordBackup(HWND hwnd, DDS* dds, int target, int verbatim);
