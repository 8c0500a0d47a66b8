// LEAST FORM of the data window's record services used by the record and data-file routines.
// The data window's own module replaces datawindow_least.cpp.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

enum : int { VERBATIM_LINE_SIZE = 11601 };

void PutRecordText(DDS* dds, int32_t position, const char* text, int length);
double CheckNumberText(HWND hwnd, DDS* dds, char* text, int decimals, int width);
int GetVerbatimText(HWND hwnd, DDS* dds, int item, char* out);
int VerbatimLineBuild(HWND hwnd, DDS* dds, int item, const char* serial, const char* date, const char* time,
                      char* line, int size);
void SetVovevMode(HWND hwnd, DDS* dds, int mode);
void SetDataWindowTitle(HWND hwnd, DDS* dds);
void BeginRecordVovev(HWND hwnd, DDS* dds);
