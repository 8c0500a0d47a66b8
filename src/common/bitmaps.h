// Bitmap files.
#pragma once
#include <windows.h>

// A .bmp file as a bitmap compatible with the device context.
int LoadBitmapFile(const char* file, HDC hdc, HBITMAP* bitmap, int* width, int* height);
