// Comma-separated fields and fitting a text into a field.
#pragma once
#include <windows.h>

// Comma-separated fields.
int CSVGetField(HWND hwnd, const char* line, int* position, char* field, int size);
void CSVGetFieldW(HWND hwnd, const wchar_t* line, int* position, int last, wchar_t* field, int size);

// Keeps the end of a text too long for the field.
void CopyTextTail(char* field, int size, const char* text);
