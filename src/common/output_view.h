// Output file viewing: outside programs named in the settings, else the view window.
#pragma once
#include <windows.h>

// Starts "program" "file" shown normally; 0 when it started, -1 when not.
int StartProgramOnFile(const char* program, const char* file);
// The command line that StartProgramOnFile uses: program and file each in double quotes.
void ProgramCommandLine(const char* program, const char* file, char* out, int size);

void ViewOutputFile(HWND hwnd, HINSTANCE hInstance, int kind, const char* programDir, const char* helpFile,
                    const char* printStyleDir, const char* startDir, const char* editProgram,
                    const char* viewProgram, const char* path, int viewSettings);

// LEAST FORM of the view window's ViewFile until the view window is built: shows the file in the
// outside view program of the settings.
void ViewFile(HWND hwnd, HINSTANCE hInstance, int kind, const char* programDir, const char* helpFile,
              const char* printStyleDir, const char* startDir, const char* editProgram,
              const char* viewProgram, const char* path, int viewSettings);
