// Output file viewing: outside programs named in the settings, else the view window.
#pragma once
#include <windows.h>

#include <cstdint>

// Starts "program" "file" shown normally; 0 when it started, -1 when not.
int StartProgramOnFile(const char* program, const char* file);
// The command line that StartProgramOnFile uses: program and file each in double quotes.
void ProgramCommandLine(const char* program, const char* file, char* out, int size);

struct ADS;

// The folders and programs a view of a file works with.
struct ViewPlaces {
    const char* programDir;
    const char* helpFile;
    const char* printStyleDir;
    const char* startDir;
    const char* editProgram;
    const char* viewProgram;
};
// The program's own: its folders (empty without an application record), its help file, and the print
// style folder and programs of the settings.
ViewPlaces ProgramViewPlaces(const ADS* ads);

void ViewOutputFile(HWND hwnd, HINSTANCE hInstance, int kind, const ViewPlaces& places, const char* path,
                    int viewSettings);

// The view window's services, registered by the program that contains the view window.
typedef HWND (*ViewFileService)(HWND owner, HINSTANCE hInstance, int kind, const ViewPlaces& places,
                                const char* path, int32_t* hintFlags);
typedef void (*DefinePrintStyleService)(HWND owner, const char* helpFile, const char* printStyleDir,
                                        const char* startDir);
void SetViewServices(ViewFileService view, DefinePrintStyleService define);
