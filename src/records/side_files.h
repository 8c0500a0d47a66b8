// The serial number file and the other side files named by the input definition.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

int SerialFileOpen(HWND hwnd, VovevDef* def, int create, int share);
int SampleFileOpen(HWND hwnd, VovevDef* def, int create, int share);
int SampleIndexOpen(HWND hwnd, VovevDef* def, int create, int share);
int QuotaFileOpen(HWND hwnd, VovevDef* def, int create, int share);
int SerialFileClose(HWND hwnd, VovevDef* def, int flush);
int SampleFileClose(HWND hwnd, VovevDef* def, int flush);
int SampleIndexClose(HWND hwnd, VovevDef* def, int flush);
int QuotaFileClose(HWND hwnd, VovevDef* def, int flush);

int SerialFileLock(HWND hwnd, VovevDef* def);
int64_t SerialFileRead(HWND hwnd, VovevDef* def);
int64_t SerialFileWrite(HWND hwnd, VovevDef* def, int64_t serial);
int SerialFileUnlock(HWND hwnd, VovevDef* def);

// A serial number file's value: digits with an optional sign and blanks around; false for anything
// else (empty, letters, a number beyond 64 bits).
bool SerialValueText(const char* text, int64_t* value);

// Lock, read, write the value plus 1, unlock: the serial issued, or -1.
int64_t SerialFileIssue(HWND hwnd, VovevDef* def);
