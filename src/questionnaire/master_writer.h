// Master-file writer and archive copies.
#pragma once
#include <windows.h>
#include <cstdint>

#include "questionnaire/entry_store.h"

// Declares output routines that share a target, a memory handle and a position, the last two
// passed by address so that one call can change them for the next.
int wqnewq(HWND hwnd, const char* newFile, int count);
int WriteOutControl(HWND hwnd, int target, HGLOBAL* phglb, int32_t* position);
int EntryWriteTo(HWND hwnd, EDS* lpeds, int target, HGLOBAL* phglb, int32_t* position);
int WriteOutFilter(HWND hwnd, EDS* lpeds, int target, HGLOBAL* phglb, int32_t* position);
int WriteOutGrid(HWND hwnd, EDS* lpeds, int target, HGLOBAL* phglb, int32_t* position);
// Takes no EDS, so the caller must pass the kind and value type alongside the QDS.
int WriteOutQuestion(HWND hwnd, int kind, int valueType, QDS* lpqds, int target, HGLOBAL* phglb,
                     int32_t* position);
int WriteOutElement(HWND hwnd, const char* element, int target, HGLOBAL* phglb, int32_t* position);
int WriteOutTable(HWND hwnd, EDS* lpeds, int target, HGLOBAL* phglb, int32_t* position);
// No size is passed for out, so the caller's buffer must already fit the longest text.
int ResponseLocationText(int kind, int column, int punch, char* out);
int CopyToArchive(HWND hwnd, const char* path, char* copyName, HANDLE hFile);
