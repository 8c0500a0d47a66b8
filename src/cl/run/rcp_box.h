// RCPBOX: the run steps and a few switches confirmed before a foreground run goes on.
#pragma once
#include <windows.h>

int RcpBoxCL();
INT_PTR CALLBACK RcpBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
