// The project window of the menus and Corvane programs: its window procedure.
#pragma once
#include <windows.h>

// The window procedure of the project window's classes.
LRESULT CALLBACK ProjectWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
