// Project load and the master-file hold.
#pragma once
#include <windows.h>
#include <cstdint>

#include "common/ads.h"
#include "questionnaire/project_settings.h"

extern char szProjectPath[261];
extern char szProjectName[262];
extern int32_t bProjectChanged;
extern int32_t nRefScan;  // 4 when a reference check is due, else the worst level found
extern FILETIME ftAtLoad; // last-write time of the master file at load
extern int32_t nEncodingFound;
extern HWND hwndRebuild; // REBUILDBOX while a load or save runs

int MasterFileExists();
int MasterFileLock(HWND hwnd, int prompt);
int FreeProjectMemory(HWND hwnd);
int SetProjectChanged(HWND hwnd, int on, int prompt);
int HoldProjectFile(HWND hwnd, int hold);
int MasterFileLoad(HWND hwnd, int codePageFlag);
int SetGlobalDefaults(ADS* lpadsRecord);

// Progress box REBUILDBOX: opens it when none is open (returns 1 then), sets its texts.
int RebuildBoxOpen(HWND hwnd, const char* operation);
void RebuildBoxStage(const char* stage);
void RebuildBoxEntry(const char* name); // an entry's name as the stage, a few times a second
void RebuildBoxClose(int opened);
INT_PTR CALLBACK DialogRebuild(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
