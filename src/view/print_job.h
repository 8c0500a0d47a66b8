// The print job record and its printer: the job's creation, the style file read for printing, the
// printer's device context and metrics, the logo bitmap and the printer blocks as moveable memory.
#pragma once
#include <windows.h>

#include <commdlg.h>

#include <cstdint>
#include <vector>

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

// A new job record with the default style; null (after message 102) when out of memory.
SDS* PrintJobCreate(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir);
// Frees a job record and its printer device context.
void PrintJobFree(HWND owner, SDS* sds);
// Records the instance for the dialogs and forgets the last style file read for printing.
void PrintStyleReset(HINSTANCE hInstance);
// Reads an A4 style file for printing; an empty path asks for one. 0 read, 1 not.
int PrintStyleRead(HWND owner, SDS* sds, char* stylePath, int* spacesPerLine, int* linesPerPage);
// A style chosen by the user (PrintStyleRead's box) for another program's pages: its path (260 bytes,
// empty when none was read), spaces per line and lines per page. 0 read, 1 not, -1 no job record.
int PrintStyleSize(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir,
                   char* stylePath, int* spacesPerLine, int* linesPerPage);
// Takes over the print setup's blocks and creates the printer's device context. 0 or -1.
int PrinterCreateDC(HWND owner, SDS* sds, HGLOBAL devMode, HGLOBAL devNames);
// Forgets the printer blocks of the job's style.
void PrinterReleaseSetup(HWND owner, SDS* sds);
// The page's metrics from the printer.
void PrinterMetrics(HWND owner, SDS* sds);
// The main font's face and sizes on the printer.
void PrintFontMetrics(HWND owner, SDS* sds);
// The lines of a page and the spaces of a line from the metrics.
void PrintLinePositions(HWND owner, SDS* sds);

// Loads the bitmap of a logo file: a .bmp file, or a bitmap resource of a .dll loaded as data only.
// 0, or a failure: 1 not .bmp or .dll, 2 the file not loaded, 3 no such bitmap.
int LoadLogoBitmap(const char* file, const char* resource, HDC hdc, HBITMAP* out);
// Builds the printer blocks of a print setup as moveable memory (for the print boxes).
HGLOBAL BlockToGlobal(const std::vector<uint8_t>& block);
// The bytes of a moveable memory block (empty for none).
std::vector<uint8_t> GlobalToBlock(HGLOBAL h);
// A warning box titled with the error number of a common dialog.
void PrintErrorBox(HWND owner, const char* text, DWORD code);
// The open-file box of text and output files (file: 260 bytes), to view or to print one.
OPENFILENAMEA TextFileBox(HWND owner, const char* title, char* file, char* fileTitle, int fileTitleSize,
                          const char* folder);
// After an open-file box that gave no file: message 106 with the box's error number, when it failed.
void OpenBoxFailed(HWND owner);
// The instance whose resources the print dialogs come from.
HINSTANCE PrintInstance();
