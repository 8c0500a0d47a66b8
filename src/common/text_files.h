// Whole text files in three encodings: reading with byte-order mark recognition, and writing with marks.
#pragma once
#include <windows.h>
#include <cstdint>

// Text kinds of files and texts in memory.
enum : int {
    TEXT_BYTES = 0,  // the bytes as stored
    TEXT_LOCALE = 1, // locale code page, no mark
    TEXT_UTF16 = 2,  // UTF-16 little-endian, mark FF FE
    TEXT_UTF8 = 3,   // UTF-8, mark EF BB BF
};

// 1 when the bytes are well-formed UTF-8, else 0; allAscii (optional) is 1 when no byte is 80 or above.
int CheckUTF8Text(const void* bytes, int length, int* allAscii);

// Reads the whole file into a new moveable global block (unlocked, two zero bytes after the text).
// wantedKind 0 gives the stored bytes, 1 locale text; kindFound is 2 for a marked file, 1 otherwise.
// hFile INVALID_HANDLE_VALUE: opened and closed here; else read from its start and left open.
// Returns the text length or -1; the caller frees *out in both cases.
int ReadWholeFile(HWND hwnd, const char* file, int codePageFlag, int wantedKind, int* kindFound, HANDLE hFile,
                  HGLOBAL* out, FILETIME* fileTime);

// What ReadWholeFile has read before it makes text of it: the bytes after the mark, two zero bytes after
// them, in a locked moveable block.
struct FileBytes {
    HGLOBAL block = nullptr;
    char* bytes = nullptr;
    int length = 0;
    int mark = TEXT_LOCALE; // TEXT_UTF16 or TEXT_UTF8 after that mark
    int wantedKind = TEXT_LOCALE;
};

// ReadWholeFile in two steps, for a caller that looks at the stored bytes before they become text. The
// first reads them (into spare, a block of the caller's it takes over, when that is about as large);
// returns their count or -1 after its message. The second makes them ReadWholeFile's text and block
// (*out unlocked, the caller frees it in both cases), with its messages.
int ReadWholeFileBytes(HWND hwnd, const char* file, int wantedKind, int* kindFound, HANDLE hFile,
                       HGLOBAL spare, FileBytes* out, FILETIME* fileTime);
int FileBytesToText(const char* file, int codePageFlag, FileBytes* in, HGLOBAL* out);

// Reads the whole file into heap text of kind 1, 2 or 3 (below 0: stored bytes, mark skipped).
// Returns the length (0 for an empty file, no text handed back) or -1. Free with FreeTextBuffer.
int ReadWholeFileConvert(HWND hwnd, const char* file, int wantedKind, void** out, FILETIME* fileTime);

// Frees heap text of these readers and clears the pointer.
void FreeTextBuffer(void** text);

// Reads the whole file and converts it to kind 1, 2 or 3; kindFound 2 for FF FE, 3 for EF BB BF, else 1.
// Returns the length (characters for UTF-16) or -1. Free with FreeTextBuffer.
int ReadWholeFileMB(HWND hwnd, const char* file, HANDLE hFile, int wantedKind, void** out, int* kindFound);

// Converts zero-terminated text between kinds 1, 2 and 3 into new heap text. Returns the length including
// the terminating zero (characters for UTF-16), or -1 without a message.
int ConvertStringEncoding(HWND hwnd, int fromKind, int toKind, const void* text, void** out);

// Writes the mark of kind 2 or 3 at the start of the open file. -1: cancelled, the file has been closed.
int WriteTextMark(HWND hwnd, const char* file, int kind, HANDLE hFile);

// Creates (replaces) the file for reading and writing and writes the mark of its kind.
int CreateTextFile(HWND hwnd, const char* file, int kind, DWORD shareMode, HANDLE* out);

// Writes text of one kind into a file of another or the same kind. With equal kinds count is in
// characters (UTF-16) or bytes; with different kinds the text must be zero-terminated and count is unused.
int WriteTextMB(HWND hwnd, HANDLE hFile, const char* file, int textKind, int fileKind, const void* text,
                int count);

// Writes a complete text file with its mark, cut at the written length, flushed and closed.
int WriteWholeFileMB(HWND hwnd, const char* file, int textKind, const void* text, int count, int fileKind);
