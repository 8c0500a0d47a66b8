// Whole-buffer reads and writes on an open file handle.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// Writes all the bytes; false on a system error or a short write.
bool WriteAllBytes(HANDLE h, const void* data, DWORD bytes);
bool WriteAllBytes(HANDLE h, const std::string& bytes);
// Writes on from data, leaving data and bytes at what is still to be written when it fails, so that
// a retry neither repeats nor skips bytes.
bool WriteOnBytes(HANDLE h, const void** data, DWORD* bytes);
// The same at the offset from the file's start.
bool WriteAllBytesAt(HANDLE h, int64_t offset, const void* data, DWORD bytes);
// Reads up to the bytes asked for, fewer at the end of the file; got is what was read.
// False on a system error.
bool ReadUpTo(HANDLE h, void* data, DWORD bytes, DWORD* got);
// The same from the offset from the file's start.
bool ReadUpToAt(HANDLE h, int64_t offset, void* data, DWORD bytes, DWORD* got);
