// Numbers with missing markers, fixed-width fields, number parsing and blank removal.
#pragma once
#include <windows.h>
#include <cfloat>
#include <cstdint>

// Missing markers live inside the value.
constexpr int32_t MISSING_LONG = INT32_MIN;
constexpr int64_t MISSING_INT64 = INT64_MIN;
constexpr double MISSING_DOUBLE = -DBL_MAX;

// SETFMT settings whose character is always a single byte (delimiters and the comment character).
enum : int {
    SETFMT_CDH = 13,
    SETFMT_CDI = 14,
    SETFMT_CDL = 15,
    SETFMT_CDO = 16,
    SETFMT_CDS = 17,
    SETFMT_CPC = 26,
};

// Missing values.
int64_t ValueWiden(int32_t value);
int32_t ValueNarrow(int64_t value);

// Formatting. Byte outputs of the text forms hold at least 32 characters.
int RoundToText(double value, int decimals, char* out);
int DoubleToText(double value, char* out);
int DoubleToField(double value, int width, int decimals, char* out);
int Int64ToField(int64_t value, int width, char* out);
int LongToField(int32_t value, int width, char* out);
int DoubleToTextW(double value, wchar_t* out, int size);
int RoundToTextW(double value, int decimals, wchar_t* out, int size);

// Parsing.
int TextToInt64(const char* text, int64_t* value);
int TextToInt64W(const wchar_t* text, int64_t* value);
int32_t TextToLong(const char* text);
int32_t TypedNumberValue(HWND hwnd, char* text);
int64_t TypedNumberValue64(HWND hwnd, int beep, char* text, int maxWidth);

// Blank-padded fields (no terminator) and CL character codes.
int FieldToString(char* out, const char* field, int width);
int FieldToStringW(wchar_t* out, const wchar_t* field, int width);
int StringToField(const char* text, char* field, int width);
uint16_t CharToCode(char c);
int TextToCodes(const char* text, int count, uint16_t* codes);
int StringToCodes(const char* text, uint16_t* codes, int capacity);

// Blanks.
int RemoveBlanks(char* text);
int TrimTrailingBlanks(char* text);
int TrimTrailingBlanksW(wchar_t* text);

// Character-valued table format settings.
uint16_t FormatCharValue(int unitext, int format, int16_t value);
uint16_t FormatCharFromText(int unitext, int format, const char* text);
