// Text and file services of the CL engine that report nothing: text faults, line splitting, files
// that exist, bitmap files, and the word order and stage header of the internal files.
#pragma once
#include <windows.h>
#include <cstdint>

// A NUL in a text read whole (a terminator counted at its end aside): UTF-16 without its mark or
// big-endian is named as such (judged from the file's first bytes), any other NUL by its line and
// column. 0 when there is none; else 1 with "line N, column C: ..." in out.
int RunTextFault(const char* name, const char* text, int length, char* out, int size);
int RunTextFaultW(const char* name, const wchar_t* text, int length, char* out, int size);
int RunFileExists(const char* path);
int RunNextLine(const char* text, int length, int* position, char* buffer, int size);
int RunNextLineW(const wchar_t* text, int length, int* position, wchar_t* buffer, int size);
// The same into 16-bit columns (the bytes of a narrow line as 0-255); buffer[blankFrom] to
// buffer[blankTo - 1] are known to be blanks already and are not written.
int RunNextLine(const char* text, int length, int* position, uint16_t* buffer, int size, int blankFrom = 0,
                int blankTo = 0);
int RunNextLineW(const wchar_t* text, int length, int* position, uint16_t* buffer, int size,
                 int blankFrom = 0, int blankTo = 0);
void FreeHeapCL(HWND ignored, void** pointer);
BYTE TextXorCL(const char* text);
int LoadBitmapFileCL(HWND ignored, const char* name, HDC hdc, HBITMAP* bitmap, int* width, int* height);

// Word order of the internal files: 16-bit words, most significant first.
int32_t SwapLongWords(int32_t value);
int32_t WordsToLong(int16_t high, int16_t low);
void LongToWords(int32_t value, int16_t* words);
double WordsToDouble(const int16_t* words);
void DoubleToWords(uint64_t bits, int16_t* words);

enum : int {
    STAGE_HEADER_OLD = 512,
    STAGE_HEADER_NEW = 192,
};
void ConvertStageHeaderCL(const void* oldHeader, void* newHeader);
