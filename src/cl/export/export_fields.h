// The export's field list, its type table and internal-file reader, and export names.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/export/excomm.h"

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
// The variable entry of a field, its name ended; a read fault is reported (message 141).
bool ExReadFieldEntryCL(HWND owner, const EXFIELD* f, VARDIRENTRY* v);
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

// The current variable name made valid for SPSS or SAS (renamed, and the renaming mapped).
void ExportNameCL(HWND owner, EXCOMM* ex);
// Writes a text of the given kind to the map file; the result of RunWriteText.
int ExMapText(EXCOMM* ex, const char* text);
