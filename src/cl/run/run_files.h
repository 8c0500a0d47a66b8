// Run-context file services of the CL engine: text files in the three encodings with retry on the
// user's word, whole-file reading, line splitting, and the word order of the internal files.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/run/clvars.h"
#include "common/text_files.h" // encoding kinds TEXT_LOCALE, TEXT_UTF16, TEXT_UTF8

// Run messages of the file services (strings 50000 + n).
enum : int {
    RUN_MSG_RESOURCE = 111,
    RUN_MSG_READ = 112,
    RUN_MSG_WRITE = 113,
};

int RunCreateFile(clvars* run, const char* name, int kind, DWORD share, HANDLE* out);
int RunOpenAppend(clvars* run, const char* name, int kind, DWORD share, HANDLE* out);
int RunOpenRead(clvars* run, const char* name, HANDLE* out);
int RunOpenUpdate(clvars* run, const char* name, HANDLE* out);
int RunWriteMark(clvars* run, const char* name, int kind, HANDLE* handle);
// length: characters of the text's own kind; -1 for a zero-terminated text.
int RunWriteText(clvars* run, HANDLE handle, const char* name, int textKind, int fileKind, const void* text,
                 int length);
int RunWriteFileCL(clvars* run, const char* name, int fileKind, const char* text, int length);
// wanted: 1 locale, 2 UTF-16, 3 UTF-8, 0 bytes as stored, below 0 bytes without the mark.
// The text is C runtime heap (FreeHeapCL); none for an empty file.
int ReadWholeFileCL(clvars* run, const char* name, int wanted, void** out);
// A NUL in a text read whole (a terminator counted at its end aside): UTF-16 without its mark or
// big-endian is named as such (judged from the file's first bytes), any other NUL by its line and
// column. 0 when there is none; else 1 with "line N, column C: ..." in out.
int RunTextFault(const char* name, const char* text, int length, char* out, int size);
int RunTextFaultW(const char* name, const wchar_t* text, int length, char* out, int size);
int RunFileExists(const char* path);
int RunNextLine(const char* text, int length, int* position, char* buffer, int size);
int RunNextLineW(const wchar_t* text, int length, int* position, wchar_t* buffer, int size);
int RunStringToWide(clvars* run, const char* text, wchar_t* buffer, int size);
int RunTextToWide(clvars* run, const char* text, int count, wchar_t* buffer, int size);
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
