// The user dialog USERBOX and the user lists of the call dialogs.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

// Fills a list box (mode 1) or combo box (mode 2) with the users; selects the one of *number,
// or sets *number to 0 when no user has it.
int DataFillUserList(HWND hwnd, DDS* dds, int mode, int32_t* number, HWND control);
// Asks for the user with USERBOX until one is given; -1 when the box could not open.
int DataGetUserNumber(HWND hwnd, DDS* dds);
INT_PTR CALLBACK DataUser(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
