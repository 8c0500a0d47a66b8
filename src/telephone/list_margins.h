// A dialog's list that follows the dialog's size, keeping its right and bottom margins.
#pragma once

#include <windows.h>

void ListMarginsKeep(HWND hdlg, int listId);
void ListFollowSize(HWND hdlg, int listId, int width, int height);
void ListMarginsForget(HWND hdlg);
