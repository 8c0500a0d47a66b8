// Data-file rebuild.
#pragma once
#include <windows.h>

#include "records/session.h"

// 0 sort and compact, 1 clean, sort and compact, 2 output the list members to the chosen file (a
// path of up to 260 characters, ignored by the others); 0 on success. Cleaning runs each record
// through logicPass (the entry logic over a record just read: 0, or -1 after a message).
int RebuildDataFileTo(HWND hwnd, DDS* dds, int how, const char* chosenPath, int (*logicPass)(HWND, DDS*));
