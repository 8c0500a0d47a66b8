// Comma-separated fields and fitting a text into a field.
#pragma once
#include <windows.h>

#include <string>

// Comma-separated fields.
int CSVGetField(HWND hwnd, const char* line, int* position, char* field, int size);
void CSVGetFieldW(HWND hwnd, const wchar_t* line, int* position, int last, wchar_t* field, int size);

// The text in double quotes, its own double quotes doubled.
std::wstring DoubleQuoted(const std::wstring& text);

// Keeps the end of a text too long for the field.
void CopyTextTail(char* field, int size, const char* text);
