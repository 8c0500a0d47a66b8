// Small routines shared by several subsystems.
#pragma once
#include <windows.h>
#include <cstdint>

// Comma-separated fields.
int CSVGetField(HWND hwnd, const char* line, int* position, char* field, int size);
void CSVGetFieldW(HWND hwnd, const wchar_t* line, int* position, int last, wchar_t* field, int size);

// Keeps the end of a text too long for the field.
void CopyTextTail(char* field, int size, const char* text);

// Seeds and pair numbering.
uint32_t TextHash(const char* text);
uint32_t TextHashTicks(const char* text);
int PairCount(int n);
int PairNumber(int n, int b, int c);

// A .bmp file as a bitmap compatible with the device context.
int LoadBitmapFile(const char* file, HDC hdc, HBITMAP* bitmap, int* width, int* height);

// Questions about the loaded project.
int HasVerbatimEntry(HWND hwnd);
int ValidDataColumn(int column);

// The program instance for the data copy-and-convert dialog.
extern HINSTANCE hinstConvert;
void SetConvertInstance(HINSTANCE hinst);
