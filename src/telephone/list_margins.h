// A dialog's list that follows the dialog's size, keeping its right and bottom margins.
#pragma once

#include <windows.h>

void ListMarginsKeep(HWND hdlg, int listId);
void ListFollowSize(HWND hdlg, int listId, int width, int height);
void ListMarginsForget(HWND hdlg);
// WM_SIZE and WM_DESTROY of a dialog whose list follows its size; true when the message was one of them.
bool ListMarginsMessage(HWND hdlg, UINT msg, LPARAM lParam, int listId);
