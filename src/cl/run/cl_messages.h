// CL messages, error boxes and the run listing and log, and the run's text files in the three
// encodings with retry on the user's word. The two need each other: the log is written through the
// files, and a failed file operation is reported through the messages.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/run/clvars.h"
#include "common/text_files.h" // encoding kinds TEXT_LOCALE, TEXT_UTF16, TEXT_UTF8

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
// The run title in the run's title window, when there is one.
void ShowRunTitleCL(HWND ignored, const char* text);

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

// Run messages of the file services (strings 50000 + n).
enum : int {
    RUN_MSG_RESOURCE = 111,
    RUN_MSG_READ = 112,
    RUN_MSG_WRITE = 113,
};

// 1 when name names a device (CON, NUL, COM1 ..., whatever its extension): refused with message 113
// naming it, before anything opens it (a port may never answer); else 0.
int RunRefuseDevice(clvars* run, const char* name);
int RunCreateFile(clvars* run, const char* name, int kind, DWORD share, HANDLE* out);
int RunOpenAppend(clvars* run, const char* name, int kind, DWORD share, HANDLE* out);
int RunOpenRead(clvars* run, const char* name, HANDLE* out);
int RunOpenUpdate(clvars* run, const char* name, HANDLE* out);
int RunWriteMark(clvars* run, const char* name, int kind, HANDLE* handle);
// length: characters of the text's own kind; -1 for a zero-terminated text.
int RunWriteText(clvars* run, HANDLE handle, const char* name, int textKind, int fileKind, const void* text,
                 int length);
int RunWriteFileCL(clvars* run, const char* name, int fileKind, const char* text, int length);

// Outputs written whole or not at all. RunCreateOutput is RunCreateFile for a file written under a
// temporary name in its folder; RunWriteText writes it, RunCloseOutput closes it, and RunKeepOutputs
// gives every output made since the last keep or drop its own name (replacing the old file), or
// RunDropOutputs removes them and leaves the old files as they were. An output whose write failed
// (its mark too) is reported once, written no more and never kept, and the run stops. The run holds
// its temporaries open until they are kept or dropped; those no run holds (left by a killed run) are
// removed when a run first makes an output in their folder, or by RunSweepOutputs.
int RunCreateOutput(clvars* run, const char* name, int kind, DWORD share, HANDLE* out);
void RunCloseOutput(clvars* run, HANDLE* handle);
// A file written whole under temp (RunOutputTempName) by other means, kept or dropped with the rest.
int RunAddOutput(clvars* run, const char* temp, const char* name);
void RunOutputTempName(const char* name, char* out, int size);
int RunOutputFailed(HANDLE handle);
// 0, or -1 when one could not be kept (reported; the old file stays). With only, the output of that
// name alone.
int RunKeepOutputs(clvars* run, const char* only = nullptr);
// Each output on its own: the whole ones replace the old files, a failed one leaves its old file.
int RunKeepEachOutput(clvars* run);
void RunDropOutputs(clvars* run);
void RunSweepOutputs(const char* folder);
// Whether the folder takes new files (a Retry/Cancel box naming it, with the system's reason, when
// not): 0 or -1. Also sweeps it.
int RunCheckOutputFolder(clvars* run, const char* folder);
// wanted: 1 locale, 2 UTF-16, 3 UTF-8, 0 bytes as stored, below 0 bytes without the mark.
// The text is C runtime heap (FreeHeapCL); none for an empty file.
int ReadWholeFileCL(clvars* run, const char* name, int wanted, void** out);
// Opens a file to read and takes its size: 0, or -1 after the failure was reported (a file over
// 2 GB included). The caller closes the handle.
int RunOpenSizedCL(clvars* run, const char* name, HANDLE* out, int64_t* bytes);
// Text of the run's code page (UTF-8 under UNITEXT) into UTF-16, cut to the buffer.
int RunStringToWide(clvars* run, const char* text, wchar_t* buffer, int size);
int RunTextToWide(clvars* run, const char* text, int count, wchar_t* buffer, int size);
