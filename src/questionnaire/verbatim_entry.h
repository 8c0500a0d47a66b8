// Questions about the loaded questionnaire's entries.
#pragma once
#include <windows.h>

// 1 when the questionnaire has a verbatim entry, else 0.
int HasVerbatimEntry(HWND hwnd);
