// The CL display window and the four edit dialogs.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

#include "cl/execute/hold_commands.h"

// Opens the display window when it is not open; 0.
int TXDISPLAYOPEN();
// A line to the run listing and the display window; 0.
int TXDISPLAYLINE(const wchar_t* text);
int TXDISPLAYTEXT(const char* text);
// Empties the window (the display word CLEAR).
void TxClearDisplay();
// The edit dialogs: 0 and the reply, or -1 on Cancel.
int TXASKTEXT(const char* prompt, std::wstring* reply, int most);
int TXASKINT(const char* prompt, int32_t* value);
int TXASKREAL(const char* prompt, double* value);
int TXASKYESNO(const char* prompt, int32_t* answer);

// Whether this run may show the display window and its dialogs: a foreground run, or a console
// run with INTERACTIVE; never under NODIS or once hold command F has ended the holds.
bool TxInteractive();
// The window (nullptr when closed) and its lines.
HWND TxDisplayWindow();
const DisplayRing& TxDisplayRing();
// True when the last edit dialog could not be shown.
bool TxDialogUnshown();
