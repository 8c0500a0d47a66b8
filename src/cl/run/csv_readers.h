// CSV readers of the CL engine over a whole text in memory, narrow (locale or UTF-8 bytes) and UTF-16.
// Positions are 0-based indexes into the text.
#pragma once
#include <windows.h>
#include <cstdint>

// Field result codes.
enum : int {
    CSV_FIELD = 1, // the separator ended the field; more fields follow on the line
    CSV_LINE = 2,  // the line ended and more text follows
    CSV_END = 3,   // the text ended
};

int CSVFileField(HWND hwnd, const char* text, int* position, char* buffer, int size);
int CSVFileFieldW(HWND hwnd, const wchar_t* text, wchar_t separator, int* position, wchar_t* buffer,
                  int size);
// positions (optional): start of each field, ended by -1; C runtime heap, freed by the caller.
int CSVFileLine(HWND hwnd, char separator, const char* text, int* position, int* count, int32_t** positions);
// The wide form first frees the caller's previous array.
int CSVFileLineW(HWND hwnd, const wchar_t* text, wchar_t separator, int* position, int* count,
                 int32_t** positions);
int CSVFileRows(HWND hwnd, const char* text, int* width, int* rows, int32_t** rowStarts);
int CSVFileRowsW(HWND hwnd, const wchar_t* text, wchar_t separator, int* width, int* rows,
                 int32_t** rowStarts);
int CSVFileSeparator(HWND hwnd, const char* text);
int CSVFileSeparatorW(HWND hwnd, const wchar_t* text);
int StripFixedLenCL(char* name);
