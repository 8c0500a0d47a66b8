// Printing text files with a print style, and the print style dialogs.
#pragma once
#include <windows.h>

#include "view/print_style.h"

// The print job record: one print or style edit.
struct SDS {
    HWND hwndProgress;
    HDC hdcPrinter;
    PrintStyle style;
    LOGFONTA savedMainFont;
    PrintGeometry geo;
    int screenRes;
    int firstPage, lastPage, pageNumber;
    int currentExtra, dialogBusy, editedExtra, savedFontSize;
    int releaseOnClose;
    int16_t savedLineSpacing;
    bool printerChosen, fontChosen, aborted;
    char szStyleDir[260];
    char szHelpFile[260];
    char szStartDir[260];
    char szFontFace[32];
    char szStyleFile[260];
    char szStyleTitle[260];
    char szPrintFile[260];
    char szPrintTitle[263];
};

SDS* PrintJobCreate(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir);
void PrintJobFree(HWND owner, SDS* sds);
// Records the instance for the dialogs and forgets the last style file read for printing.
void PrintStyleReset(HINSTANCE hInstance);
// Reads an A4 style file for printing; an empty path asks for one. 0 read, 1 not.
int PrintStyleRead(HWND owner, SDS* sds, char* stylePath, int* spacesPerLine, int* linesPerPage);
// Takes over the print setup's blocks and creates the printer's device context. 0 or -1.
int PrinterCreateDC(HWND owner, SDS* sds, HGLOBAL devMode, HGLOBAL devNames);
void PrinterReleaseSetup(HWND owner, SDS* sds);
void PrinterMetrics(HWND owner, SDS* sds);
void PrintFontMetrics(HWND owner, SDS* sds);
void PrintLinePositions(HWND owner, SDS* sds);

int SelectFileToPrint(HWND owner, SDS* sds);
int ChooseStyleAndPrinter(HWND owner, SDS* sds, const char* stylePath);
int PrintTextFile(HWND owner, SDS* sds);
void PrintFile(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir);
void PrintViewFile(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir,
                   const char* path);

// The style dialog STYLEBOX on its own, to define styles without printing.
void DefinePrintStyle(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir);
// STYLEBOX on a job record (printing opens it when no style was chosen).
INT_PTR RunStyleBox(HWND owner, SDS* sds);
// Loads the bitmap of a logo file: a .bmp file, or a bitmap resource of a .dll loaded as data only.
// 0, or a failure: 1 not .bmp or .dll, 2 the file not loaded, 3 no such bitmap.
int LoadLogoBitmap(const char* file, const char* resource, HDC hdc, HBITMAP* out);
// Builds the printer blocks of a print setup as moveable memory (for the print boxes).
HGLOBAL BlockToGlobal(const std::vector<uint8_t>& block);
std::vector<uint8_t> GlobalToBlock(HGLOBAL h);
HINSTANCE PrintInstance();
