// Data copy and convert: a survey data file previewed as text and copied record by record into a
// new file of any data-file type, with its own record length.
#pragma once
#include <windows.h>
#include <cstdint>

#include "common/data_file_types.h"

enum : int {
    CONVERT_PREVIEW_RECORDS = 1000, // records listed before "{...}"
    CONVERT_PREVIEW_COLUMNS = 100,  // columns of a record shown in the list
    CONVERT_KIND_CL = 71,           // caller kind of a CL run
};

// The work block of one dialog (memory only).
struct ConvertWork {
    HFONT hFont; // the preview list's font
    int32_t bInputChosen;
    int32_t bOutputChosen;
    int32_t nInputType;
    int32_t nOutputType;
    int32_t nOutputRow; // row of the output type in kDataFileTypeList
    int32_t nColumns;   // input columns, 1 to 350,000
    int32_t bBlanks;    // "Blank lines OK"
    int32_t nPadding;   // bytes skipped after each input record
    int32_t nColumnsOut;
    int32_t bMulti; // "Multi per input"
    int32_t nKind;  // caller kind: the build kind, or 71 from a CL run
    int32_t nQuiet; // above 0 while the dialog writes its own fields
    // One record; the second half keeps the last output record of a long record inside the buffer.
    uint16_t codes[2 * DATA_MAX_COLUMNS];
    char szInput[MAX_PATH];
    char szOutput[MAX_PATH];
    char szHelpFile[MAX_PATH];
    char szFolder[MAX_PATH];
};

// Runs DATACONVERTBOX: 0, or -1 when the work block cannot be had (message 102).
int DataConvert(HWND hwnd, int kind, const char* helpFile, const char* folder);
INT_PTR CALLBACK DataConvertDialog(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);

// The work block with its defaults and font (nullptr after message 102); DataConvertEnd frees it.
ConvertWork* DataConvertBegin(HWND hwnd, int kind, const char* helpFile, const char* folder);
void DataConvertEnd(ConvertWork* work);

// Convert 0: fills the preview list of hwnd (when it has one) from the input. 1: converts the input
// into the output file, written beside it under a temporary name and renamed when complete.
// 0 when done, -1 on failure (reported).
int CopyData(HWND hwnd, int convert, ConvertWork* work);

// The typed number when it is all digits and within low to high.
bool ConvertNumberValid(const char* text, int low, int high, int32_t* value);
// The two names are the same file: full paths compared without regard to case.
bool ConvertSameFile(const char* a, const char* b);
// A chosen output name: its doubled extension repaired; not the input (message 130), ending in the
// output type's extension (message 111). 0 when it can be used.
int ConvertCheckOutput(HWND hwnd, const ConvertWork* work, char* path);
