// The report file of the execution phase: its lines, line count and page headings.
#pragma once
#include <cstdint>

void txReportLine(const wchar_t* text);
void txReportLineA(const char* text);
int txLineCount(int type, int32_t* value);
void txPageHeading(int type);
void txReportWrite(const char* text); // page check, then the line
