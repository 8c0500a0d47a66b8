// Text and file services of the CL engine that report nothing: text faults, line splitting, files
// that exist, bitmap files, and the word order and stage header of the internal files.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

// A NUL in a text read whole (a terminator counted at its end aside): UTF-16 without its mark or
// big-endian is named as such (judged from the file's first bytes), any other NUL by its line and
// column. 0 when there is none; else 1 with "line N, column C: ..." in out.
int RunTextFault(const char* name, const char* text, int length, char* out, int size);
int RunTextFaultW(const char* name, const wchar_t* text, int length, char* out, int size);
// 0 also for a name the system reserves for a device: never a file.
int RunFileExists(const char* path);
// The device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in capitals) when the last part of
// path names one, whatever its extension; else 0 and device empty. device holds 8 bytes.
int RunDeviceName(const char* path, char* device);
// A file name of UTF-16 text in the form the file functions take (the locale code page): the name
// itself when the locale holds it (0); else, completed against folder, the short form of the file it
// names when it is there (1), or for a file still to be made a stand-in for its last part that
// RunWideName gives back (2); else the locale's nearest form (-1). out holds size bytes. A base (a
// name other names are made from, as OUTPUT=) never takes the short form: always a stand-in.
int RunNameFromWide(const char* folder, const wchar_t* name, char* out, int size, bool base = false);
// The text in the locale code page; false when the locale does not hold every character.
bool RunLocaleText(const std::wstring& text, std::string& out);
// The UTF-16 form of a name of the run (locale text), with the names its stand-ins stand for.
std::wstring RunWideName(const char* name);
// The same as UTF-8 text.
std::string RunNameUTF8(const char* name);
// Each stand-in in a text replaced by the name it stands for.
void RunExpandStandIns(std::wstring& text);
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
