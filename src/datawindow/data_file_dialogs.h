// Data-file open and save dialogs: only the project's data kind, never the open data file, and
// files about to be written are checked at once.
#pragma once
#include <windows.h>

#include "records/session.h"

// mode 0 open existing, 1 open or create (checked), 2 save (created, checked), 3 save (unchecked).
// path: proposed name in, chosen path out (260 characters); title: the chosen file's title.
// Returns 0, or -1 when cancelled or refused (each refusal is shown).
int ChooseDataFile(HWND hwnd, int fixedFormat, int mode, const char* initialDir, const char* currentDataFile,
                   char* path, char* title);
// Several files of the project's data kind in one folder; the buffer gets the selection in the
// system's form. Returns the number of files, or -1.
int ChooseDataFiles(HWND hwnd, const char* initialDir, const char* currentDataFile, char* buffer, int size);
// Checks a selection in the system's form (one full path, or the folder and then the names):
// none may be the open data file (message 130) and each must pass DataFilePath.
int CheckDataFileSelection(HWND hwnd, const char* currentDataFile, const char* buffer);
// Checks a chosen name's extension against the data kind: 0, or -1 after the warning.
int CheckDataFileSuffix(HWND hwnd, int fixedFormat, const char* path);

// Rebuild of the open data file (see RebuildDataFileTo); for the list members (2) the operator first
// chooses the file to write. 0 on success.
int RebuildDataFile(HWND hwnd, DDS* dds, int how);
