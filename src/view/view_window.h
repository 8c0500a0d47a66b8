// The view window: a read-only text file in a frame with a menu, a toolbar and a scrolling text area.
#pragma once
#include <windows.h>

#include <cstdint>

#include "common/output_view.h"

// The view record, one per view window.
struct VDS {
    HINSTANCE hInstance;
    HWND hwndOwner;
    HWND hwndToolbar;
    HWND hwndArea;
    HFONT hFont;
    RECT client;
    wchar_t* text;
    int32_t* lines; // line starts, then the text length
    int32_t linesCapacity;
    int32_t lineCount;
    int32_t* hintFlags;
    int32_t textLength;
    int32_t scrollUnit;
    int32_t firstLine;
    int32_t widest;
    int32_t hMax;
    int32_t hRangeSet;
    int32_t hPos;
    int32_t vMax;
    int32_t vRangeSet;
    int32_t vPos;
    int32_t loaded;
    int32_t lineHeight;
    int32_t charWidth;
    int32_t closeAction; // 0 keep, 1 keep the view file and delete its run files, 2 delete both
    int32_t copyAtOnce;
    int32_t busy;
    char szPath[260];
    char szProgramDir[260];
    char szStyleDir[260];
    char szHelpFile[260];
    char szStartDir[260];
    char szEditProgram[260];
    char szViewProgram[260];
};

// Opens a view window on the file: kind 0 an ordinary file, 1 temporary run output, 2 run output copied
// at once as spreadsheet text. The frame, or null when nothing opened.
HWND ViewFile(HWND owner, HINSTANCE hInstance, int kind, const ViewPlaces& places, const char* path,
              int32_t* hintFlags);
// The open-file box "Select file to view": 0 with the path, 1 when nothing was chosen.
int SelectFileToView(HWND owner, const char* startFolder, char* outPath);
// The view record of a frame or text area window (tests look inside).
VDS* ViewRecord(HWND hwnd);

// Loads the file as wide text with its line list (saying why when it cannot).
void ViewLoadFile(HWND owner, VDS* vds);
// The area's size and the font's line height and character width; the widest line again.
void ViewSetMetrics(HWND hwnd, VDS* vds);
// The widest line in the font, and the horizontal scroll range from it.
void ViewMeasureLines(HWND hwnd, VDS* vds);
// Sets both scroll bars' ranges and positions (message 115 when nothing was loaded).
void ViewSetScrollBars(HWND hwnd, VDS* vds);
// Deletes the run files of a temporary view by its close action.
void ViewDeleteRunFiles(HWND owner, const char* path, int closeAction);
// Copies the tables as spreadsheet text (type 1) or SPSS text, then the hint.
void ViewCopyTables(HWND hwnd, VDS* vds, int type);
// Puts Unicode text on the clipboard; false when the clipboard could not be opened.
bool ViewPutClipboard(HWND hwnd, const wchar_t* text, size_t length);

// The view window's frame, with its menu and toolbar.
LRESULT CALLBACK ViewFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The text area: painting, scrolling and the keys.
LRESULT CALLBACK ViewAreaProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Registers ViewFile and DefinePrintStyle as the program's view window services.
void RegisterViewServices();
