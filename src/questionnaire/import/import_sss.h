// Triple-S import: the plain keyword form and the XML form into a new master file.
#pragma once
#include <windows.h>

#include "questionnaire/import/import_area.h"

// Lets the operator choose the source, then imports it into the master file at the path.
void ImportSSS(HWND hwnd, const char* masterPath);
// The import of a source already chosen. Returns 0 when the new master file took the old one's place.
int ImportSSSFile(HWND hwnd, const char* masterPath, const char* sourcePath);

int ImportLineInPacked(HWND hwnd, ImportArea* area, int file, char* buffer, int size);
int ImportTagIn(HWND hwnd, ImportArea* area, int file, char* buffer, int size);
int ImportElementText(HWND hwnd, ImportArea* area, int file, const char* name, char* buffer, int size);
int ImportAttribute(HWND hwnd, ImportArea* area, const char* tag, const char* name, char* buffer, int size);
int ImportQuotedText(HWND hwnd, const char* text, char* buffer, int size);
