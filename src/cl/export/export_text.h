// Label-text conversion for the export formats: escapes and print-code markup.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "cl/export/excomm.h"

void ExportEscapeCL(HWND owner, EXCOMM* ex, char ch, std::string& out);
int ExportMarkupCL(HWND owner, EXCOMM* ex, int unused, const char* text, std::string& markup);
void ExportLabelTextCL(HWND owner, EXCOMM* ex, int unused, const char* text, std::string& out);
