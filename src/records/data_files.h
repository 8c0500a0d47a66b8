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

// What must go before lines appended to a CSV file whose last write was cut short: "" when the file
// ends whole, CR LF after a line cut short, a quote and CR LF when the cut fell inside a quoted field.
// Quotes are counted from `from`, a place known to be a line start outside quotes (0 for the whole
// file), to `end`. False when the file could not be read.
bool CsvTailClosing(HANDLE file, int32_t from, int32_t end, std::string* closing);
// Tells that a file's cut last line was ended before lines were appended (message naming file and offset).
void ReportTailClosed(HWND hwnd, const char* path, int32_t offset);
