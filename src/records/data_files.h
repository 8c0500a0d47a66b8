// The main data file, the verbatim CSV file and the History file of a data session.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "records/session.h"

void HistoryFileName(HWND hwnd, DDS* dds);
int DataOpen(HWND hwnd, DDS* dds);
int ReopenDataFile(HWND hwnd, DDS* dds);
int OpenVerbatimFile(HWND hwnd, DDS* dds);
int DataClose(HWND hwnd, DDS* dds, int flush);
int DataBuffersAlloc(HWND hwnd, DDS* dds);
DWORD TicksSince(DWORD start);

// The verbatim file's path: the data file's path without its extension and " Verbatim.csv".
void VerbatimFileName(DDS* dds);
// A CSV field in double quotes, every inner double quote doubled.
std::string CsvQuoted(const std::string& text);
// Appends bytes at the file's end (offering Retry of message 137): 0, or -1 when dropped.
int AppendToFile(HWND hwnd, HANDLE file, const char* path, const char* bytes, int length);
