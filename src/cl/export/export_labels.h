// Label records of the export: entry texts, their attributes, and the map.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "cl/export/excomm.h"

void ResetEntryAttributesCL(HWND owner, EXCOMM* ex);
int ReadEntryTextCL(HWND owner, EXCOMM* ex, const char* entry, int check, char* text);
void DigitOfCL(int32_t number, int n, int32_t* result);
int WriteExportMapCL(HWND owner, EXCOMM* ex);

// Writes a text of the given kind to the export's output file; a failure is reported by RunWriteText
// and sets *failed, after which nothing more is written. Returns !*failed.
bool ExportPutCL(HWND owner, EXCOMM* ex, bool* failed, const std::string& text, int kind);
