// Entry and response texts by name or number, and small routines of the store.
#pragma once
#include <windows.h>
#include <cstdint>
#include <cstdio>

#include "questionnaire/entry_store.h"

int GetEntryText(HWND hwnd, int withName, const char* name, char* out, int size);
// A result of 0 does not prove that a text was found: an entry of any other kind also returns 0,
// with out empty.
int GetResponseText(HWND hwnd, const EDS* lpeds, int n, int withKey, char* out, int size);
int FilterConditionText(HWND hwnd, int count, const FilterCondition* conditions, char* out, int size);
int PrintSettingLetters(HWND hwnd, const int32_t* page, char* out, int size);
int SetTitleBracket(HWND hwnd, const char* text, int flag);
int ReadFileToBuffer(HWND hwnd, const char* path, char* buffer, int size);
// Returns 1 for a field read, 0 at the end of the line and -1 for a field that is empty or no
// number.
int CSVReadInt64(HWND hwnd, const char* line, int* position, int width, int64_t* value);
int YmdHmsToSystemTime(HWND hwnd, int32_t date, int32_t time, SYSTEMTIME* out);
int ViewAddColumn(HWND hwnd, HWND hwndList, int column, int width, int alignment, const char* title);
// The one size holds for both buffers, and either may be null.
int EntryFilterCondition(HWND hwnd, const char* name, char* condition, char* description, int size);
int FillLevelCombo(HWND hwnd, HWND hwndCombo);
int FileWriteConverted(HWND hwnd, FILE* stream, const char* name, int fromKind, int toKind, const char* text);
