// Data and setup files of a CL run: the checks, the file choosers and the data files of the input
// streams C(A) to C(D).
#pragma once
#include <windows.h>

#include "common/ads.h"

int CheckDataFileCL(HWND owner, const char* folder, const char* name);
// Whether path is a file that can be read as data: 0, or -1 after a message naming it as shown with
// the real reason: not found (message 135), a device, or the system's reason.
int DataFileThereCL(HWND owner, const char* path, const char* shown);
int CheckSetupFileCL(HWND owner, int mode, const char* name);
int ChooseDataFileCL(HWND owner, const char* title, int mode, char* name, int size);
int ChooseOutputFileCL(HWND owner, const char* title, char* name, int size);
int ChooseSetupFileCL(HWND owner, const char* title, int mode, char* name, int size);
int DataFilesACL(HWND owner, const char* value);
int DataFilesBCL(HWND owner, const char* value);
int DataFileCCL(HWND owner, const char* value);
int DataFileDCL(HWND owner, const char* value);

// Frees the C(A) and C(B) list texts and row arrays that the application record holds.
void FreeDataListsCL(ADS* ads);
