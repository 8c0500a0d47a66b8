// Settings files: IniWhere.txt beside the program, and in the settings folder the program settings
// Ini<kind>.txt, the station number IniStn.txt and the recent-project lists.
#pragma once
#include <windows.h>
#include <cstdint>

#define SETTINGS_DEFAULT_FOLDER "C:\\My Projects"

// The program settings, read at start and held for the whole run.
struct IniSettings {
    char szProjectDir[260];     // "ProjectDirectory="
    char szPrintStyleDir[260];  // "PrintStyleDirectory="
    char szUseForView[260];     // "UseForView="
    char szUseForEdit[260];     // "UseForEdit="
    char szUseForCSV[260];      // "UseForCSV="
    char szUseForHarbinet[260]; // "UseForHarbinet="
    int32_t bUseDirectEdit;     // "UseDirectEdit="
    int32_t bUseDirectCSV;      // "UseDirectCSV="
    int32_t bUseTablesGlobal;   // "UseTablesGlobal="
};
extern IniSettings iniSettings;

// File names of the build kind, without folder: "IniVovev.txt", "IniZIF.txt".
const char* SettingsFileName(int kind);
const char* RecentListName(int kind);

// The settings folder named by IniWhere.txt; "C:\My Projects" when that file cannot be used.
void GetSettingsFolder(char* folder, int size);
// Type 1 reads, type 2 writes the settings file of the build kind; other types do nothing.
void ProgramSettings(int type);
// The station number file IniStn.txt of the settings folder. Reading puts its number into ADS: true
// when it is above 0 (a faulty number is told). Writing puts the number of ADS into it; the operator
// may cancel a file that cannot be made, which keeps the number for this run only.
bool ReadStationNumber(HWND hwnd);
void WriteStationNumber(HWND hwnd);
// Appends the path to the build kind's recent-project list.
void AddRecentProject(const char* path);
// The settings commands: program for view, edit, CSV, Harbinet, the two folders.
void ChooseProgram(HWND hwnd, int command);
int ChooseFolder(HWND hwnd, int which);
int CALLBACK BrowseFolderCallback(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data);
// Opens the print style dialog for the current print style.
void ChoosePrintStyle(HWND hwnd);

// The waits the program makes of its own accord (between lock attempts, the first splash), as a
// percentage of their built-in lengths: 100, or the environment variable ZARPO_WAIT_PERCENT (1 to 100)
// with which test runs shorten them.
int WaitPercent();
void SetWaitPercent(int percent);
// A built-in wait of ms milliseconds at that percentage (at least 1 ms when ms is not 0).
DWORD ScaledWait(DWORD ms);
