// Routines of the export phase shared by the driver, the field list, the label reader, the
// Triple-S writer and the data pass.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "cl/export/excomm.h"

enum : int {
    EX_CONVERTED_SIZE = 8192, // a converted label text: 1,024 bytes with entities
};

// Value-type letters of .dtv files and the map listing, by value type or output kind.
extern const char kExportTypeLetters[12];
char ExportTypeLetterCL(int kind);

// Type table.
struct EXPORTTYPE {
    const char* label;     // " Fixed80"
    const char* extension; // ".asc"
    const char* filter;    // save-box filter, bars for NULs
    int32_t lineLimit;
    int32_t fixed;
};
const EXPORTTYPE* ExportTypeCL(int type, int version, int modeLetter);

// Internal file reading at 1-based byte positions.
bool ExReadAt(HANDLE file, int64_t position, void* buffer, int32_t bytes);
bool ExReaderInit(EXREADER* r, HANDLE file, int32_t size);
void ExReaderFree(EXREADER* r);
void ExReaderSeek(EXREADER* r, int64_t position);
int64_t ExReaderTell(const EXREADER* r);
bool ExReaderRead(EXREADER* r, void* out, int32_t bytes);
// The next bytes where they lie whole in the buffer (and past them), else nullptr (nothing read).
// 32 bytes after them may be read (the buffer has that room past its end).
const char* ExReaderSpan(EXREADER* r, int32_t bytes);

// Field list.
int BuildExportFieldsCL(HWND owner, EXCOMM* ex);
void LayoutExportFieldsCL(HWND owner, EXCOMM* ex);
int ExportFieldSpanCL(const EXFIELD* f);
// One .dtv line of the field (59 characters, CR LF and a NUL) into out (at least 514 bytes).
int DtvLineCL(const EXFIELD* f, char* out);

// Label records, names and the map.
void ResetEntryAttributesCL(HWND owner, EXCOMM* ex);
int ReadEntryTextCL(HWND owner, EXCOMM* ex, const char* entry, int check, char* text);
void ExportNameCL(HWND owner, EXCOMM* ex);
void DigitOfCL(int32_t number, int n, int32_t* result);
int WriteExportMapCL(HWND owner, EXCOMM* ex);
// Writes a text of the given kind to the map file; the result of RunWriteText.
int ExMapText(EXCOMM* ex, const char* text);

// Writes a text of the given kind to the export's output file; a failure shows 114 naming the file
// and sets *failed, after which nothing more is written. Returns !*failed.
bool ExportPutCL(HWND owner, EXCOMM* ex, bool* failed, const std::string& text, int kind);

// Bytes of the longest prefix of at most limit bytes that ends on a whole character (UTF-8, or the
// locale's double-byte code page).
int ExportWholeCharsCL(const char* text, int length, int limit, bool utf8);

// Label-text conversion and the Triple-S writer.
void ExportEscapeCL(HWND owner, EXCOMM* ex, char ch, std::string& out);
int ExportMarkupCL(HWND owner, EXCOMM* ex, int unused, const char* text, std::string& markup);
void ExportLabelTextCL(HWND owner, EXCOMM* ex, int unused, const char* text, std::string& out);
void WriteTripleSCL(HWND owner, EXCOMM* ex);

// Driver and data pass. ExportDataCL: 0 made or cancelled by the user, -1 failed (reported).
int ExportDataCL(HWND owner, EXCOMM* ex, int type, int version, int measure, int dtvUsage);
// 0, or -1 when the packed record does not fit the record (runs past W words or past the words read).
int UnpackIdfRecordCL(HWND owner, EXCOMM* ex, int32_t W, int32_t packedWords);
// 0 done, -1 the export ends (its message given).
int ExportDataPassCL(HWND owner, EXCOMM* ex);
void CompactExportFieldsCL(EXCOMM* ex);
// Frees the batches the measuring pass marked.
void FreeExportMarksCL(EXCOMM* ex);
// A real rounded to decimals as RoundToText writes it, into out (48 bytes); the characters.
int ExportRealTextCL(double value, int decimals, char* out);
