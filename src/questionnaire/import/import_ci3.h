// Ci3 import: a DATA LIST with its data (.tab), question texts and labels (.alp) and roster lines
// (.asc) into a new master file and a data file.
#pragma once
#include <windows.h>

// Lets the operator choose the .alp file, then imports the set.
void ImportCi3(HWND hwnd, const char* masterPath);
// The import of a set already chosen (the path of its .alp file). Returns 0 when the new master
// file took the old one's place and the data were written without error.
int ImportCi3File(HWND hwnd, const char* masterPath, const char* alpPath);
