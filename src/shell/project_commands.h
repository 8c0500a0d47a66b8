// Commands of the project window's menus, toolbar and own posts: one table (inside ProjectCommand) gives
// the routine of each command id; and the starts of the family programs.
#pragma once
#include <windows.h>

#include <string>

// One command of the menus, the toolbar or the window's own posts.
void ProjectCommand(HWND hwnd, int command);
// The menu command a toolbar button sends (other ids unchanged).
int MenuCommandOf(int id);
// Greys the commands of a pop-up menu about to open that would do nothing now.
void ProjectMenuGrey(HWND hwnd, HMENU popup);
// Saving a changed project: the master file rewritten from its image and reloaded; 0 or -1.
int SaveChangedProject(HWND hwnd);

// Program starts: the command lines, quoted, and the start itself (reported when it fails).
std::string LaunchCommandLine(const char* program, const char* file);
std::string HarbinetCommandLine(const char* program, const char* projectPath);
int StartProgram(HWND hwnd, const std::string& commandLine, const char* program);
// The family program of a build kind ("zarcati.exe" ...).
const char* FamilyProgram(int kind);
