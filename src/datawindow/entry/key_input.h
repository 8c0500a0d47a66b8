// Key input of the entry shown.
#pragma once
#include <windows.h>

#include "records/session.h"
#include "records/value_text.h"

// Handles one key; the wide character is used for verbatim entries only.
void EntryKeyTyped(HWND hwnd, DDS* dds, int key, wchar_t wide, int fromKeypad);
// 0 when the entry was made empty (or nothing needed doing), -1 with a beep when refused.
int SetEntryEmpty(HWND hwnd, DDS* dds);
// 1 when the controls of the entry shown hold input, else 0.
int EntryHasVovev(HWND hwnd, DDS* dds);
// Non-zero when code bit n (0-based) of the bit set is on.
int CodeBitTest(const unsigned char* bits, int n);
// Selects every response of the multi-code entry shown that may be chosen; 0, or -1 with a beep.
int SelectAllResponses(HWND hwnd, DDS* dds);
