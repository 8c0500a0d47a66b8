// Text conversions into fixed-size buffers (locale code page, UTF-8, UTF-16), wide dialog calls, tag removal.
// Outputs are cleared first and cut so that their last unit stays zero; sizes are in the output's units.
#pragma once
#include <windows.h>

#include <cstdint>

// Characters written, including the terminating zero when the whole text fitted.
int LocaleStringToWide(const char* text, wchar_t* out, int size);
// Always 0; the last character of out is zero.
int UTF8StringToWide(const char* text, wchar_t* out, int size);
// Message 102 when memory runs out (the output stays empty).
void LocaleStringToUTF8String(HWND hwnd, const char* text, char* out, int size);
// Bytes written, including the terminating zero when the whole text fitted; -1 when memory runs out.
int LocaleStringToUTF8Len(const char* text, char* out, int size);
void UTF8StringToLocaleString(HWND hwnd, const char* text, char* out, int size);
int UTF8StringToLocaleLen(const char* text, char* out, int size);
int WideStringToLocale(HWND hwnd, const wchar_t* text, char* out, int size);
void WideStringToUTF8(const wchar_t* text, char* out, int size);

// Counted texts: no terminator is read or added. Results are the units written.
int LocaleCharsToWide(const char* text, int count, wchar_t* out, int outSize);
int UTF8CharsToWide(const char* text, int count, wchar_t* out, int outSize);
// out must hold count bytes.
int WideCharsToLocale(const wchar_t* text, int count, char* out);

// One UTF-16 character as zero-terminated UTF-8.
void WideCharToUTF8(wchar_t ch, char* out, int size);
// The UTF-8 bytes (1 to 4) of the UTF-16 character at text, of left units, into b (a pair of surrogates
// is one character, a lone one U+FFFD); the UTF-16 units it takes.
int WideCharUTF8(const wchar_t* text, int64_t left, char* b, int& bytes);
// The character when its UTF-8 form is one byte, else '?'.
char WideCharToAscii(wchar_t ch);

// Modeless dialog from a template named in locale text, created with the UTF-16 call.
HWND CreateDialogWide(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc, LPARAM param);
// Sets a control's text from locale text with the UTF-16 call.
BOOL SetDlgItemTextWide(HWND dialog, int control, const char* text);

// Removes every occurrence of sub from text, in place.
void RemoveSubstringW(wchar_t* text, const wchar_t* sub);
