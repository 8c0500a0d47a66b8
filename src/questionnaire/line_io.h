// Line sources and targets of the master-file reader and writer, and the ZWF image.
#pragma once
#include <windows.h>
#include <cstdint>

struct ADS;

enum : int {
    LINE_SIZE = 2049,       // a logical line holds at most 2,048 characters
    LINE_OUT_MAX = 2069,    // longest line written
    SOURCE_MEMORY = 0,      // memory image (block and position)
    TARGET_MASTER_FILE = 8, // held master file
    SOURCE_ZWF = 12,        // ZWF image
    TARGET_CLIPBOARD = 91,  // clipboard output block
    SOURCE_CLIPBOARD = 92,  // text taken from the clipboard
};

extern HGLOBAL hglbZWF;    // master-file text in the locale code page, zero-filled beyond the text
extern int32_t nZWFSize;   // block size: the reading limit; -1 while a load reads the file
extern HGLOBAL hglbClipIn; // text taken from the clipboard
extern HANDLE hMasterFile; // the held master file, or INVALID_HANDLE_VALUE

int EntryLineIn(HWND hwnd, int source, HGLOBAL hglb, int* position, char* line, int size);
int EntryLineOut(HWND hwnd, int target, HGLOBAL* phglb, int* position, const char* line);
int FileLineIn(HGLOBAL hglb, int* position, char* line, int size);
int FileLineOut(HWND hwnd, HGLOBAL* phglb, int* position, const char* line);
int MasterFileWrite(HWND hwnd, const char* text);
int ZWFAllocate(int size);
int ZWFLineIn(int* position, char* line, int size);
// ZWFLineIn on the image the caller holds locked.
int ZWFLineInLocked(const char* image, int* position, char* line, int size);
int ZWFOutText(const char* text);
int ZWFNextCodedLine(int* position, char* text, int size);
// Where ZWFNextCodedLine logs the first faulty line while a CL run record exists: set by the run
// together with lpads->lpclvars, null otherwise.
extern int (*pfnCodedLineLog)(ADS* ads, int n, const char* text, int length);
int ClipToMem(HWND hwnd, HGLOBAL* phglb);
int ClipLineIn(int* position, char* line, int size);
int ClipOutText(const char* text);
// Releases the clipboard texts taken and collected.
void ClipTextsFree(HWND hwnd);
// The text collected for the clipboard so far (nullptr when none).
HGLOBAL ClipOutBlock();
// The path that message 137 names when a write of the master file fails.
void MasterWriteName(const char* path);
