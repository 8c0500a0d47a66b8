// CL messages, error boxes and the run listing and log.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/run/clvars.h"

enum : int {
    CL_LINE_MAX = 3000,       // characters of one listing line
    CL_LIST_LIMIT = 2500,     // listing window lines before thinning
    CL_TITLE_SIZE = 200,      // out buffer of RunTitleCL
    CL_FILE_ERROR_SIZE = 1280 // out buffer of RunFileErrorText
};

// Listing and status.
int RunListLine(clvars* run, int kind, const char* text);
int RunListLineW(clvars* run, int kind, const wchar_t* text);
int RunListLong(clvars* run, int kind, const char* label, int32_t value);
int RunListDouble(clvars* run, int kind, const char* label, double value);
int ListLongCL(HWND ignored, int kind, const char* label, int32_t value);
void StatusTextCL(HWND ignored, int n, const char* text);
void RunListReset(clvars* run);
void RunListStamp(clvars* run);
void RunStatusText(clvars* run, int n, const char* text);
void PhaseTextCL(HWND ignored, const char* text);
void RunWindowTitle(clvars* run, HWND hwnd, const char* text);

// Numbered messages of the main module (30000 + n) during a run.
int MessageLoadCL(int n, char* buffer, int size);
int MessageCL(HWND owner, int n, UINT type);
int MessageFileCL(HWND owner, int n, const char* file, UINT type);
int MessageTextCL(HWND owner, int n, const char* extra, UINT type);

// CL numbered messages (34000 + n).
int ErrorLineCL(ADS* ads, int n, char* field, int width);
int ErrorBoxCL(HWND owner, int ask, const char* text1, const char* text2);
int LogErrorCL(ADS* ads, int n, const char* text, int length);
int LogErrorNumberCL(ADS* ads, int n);
int ReportErrorCL(HWND hwnd, int n, const char* text, int length);
int ReportErrorNumberCL(HWND hwnd, int n);

// Run messages (50000 + n).
int RunMessageText(clvars* run, int n, char* buffer, int size);
void RunSystemText(clvars* run, char* buffer, int size);
void RunTitleCL(clvars* run, int n, const char* label, char* title);
int RunErrorMessage(clvars* run, int n, const char* text);
int RunSystemError(clvars* run, int n, const char* text);
int RunQuestion(clvars* run, int n, const char* text);
void RunFileErrorText(clvars* run, int n, const char* file, char* out);

// Owner of a run's boxes: the box owner window, else the focus window.
HWND RunBoxOwner(clvars* run);
// A run is in background (no boxes) when its mode is above 0.
inline bool RunInBackground(clvars* run) {
    return run != nullptr && run->nBackground > 0;
}
