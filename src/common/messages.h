// Numbered messages and the one message box.
#pragma once
#include <windows.h>
#include <cstdint>

// File-error message numbers (shown with MessageShowFile, box type 53).
enum : int {
    MSG_FILE_OPEN = 136,
    MSG_FILE_WRITE = 137,
    MSG_FILE_READ = 141,
    MSG_FILE_DELETE = 142,
    MSG_FILE_MOVE = 143,
    MSG_FILE_CLOSE = 144,
    MSG_FILE_FLUSH = 145,
    MSG_FILE_LOCK = 146,
    MSG_FILE_UNLOCK = 147,
};

// Host callbacks: an output line, and a box that answers with a reply text (nullptr for none).
typedef void (*OutputLineCallback)(const char* line);
typedef const char* (*MessageBoxCallback)(const char* text, UINT type);

int MessageGetText(int n, char* buffer, int size);
int MessageShow(HWND hwnd, int n, UINT type);
int MessageShowText(HWND hwnd, int n, const char* extra, UINT type);
int MessageShowValue(HWND hwnd, int n, int64_t value, UINT type);
int MessageShowFile(HWND hwnd, int n, const char* file, UINT type);
int SystemErrorBox(HWND hwnd, const char* extra);
int ShowMessageBox(HWND hwnd, const char* text, const char* title, UINT type);
// The title of the box the host callback is answering (empty outside a callback).
const char* HostBoxTitle();
int ReplyToButton(const char* reply, UINT type);
int OutputLine(const char* line);
void SetHostCallbacks(OutputLineCallback output, MessageBoxCallback box);
int ConsolePrompt(char* reply, int kind);
int OpenForReadRetry(HWND hwnd, const char* file, HANDLE* out);
