// The data window's Questions and Responses menu commands.
#pragma once
#include <windows.h>

#include "records/session.h"

// Declares handlers with one common signature, of which CommandDelete and CommandPage use the id
// to choose between their variants, while the others ignore it and none of them reads notify or
// control.
void CommandCancel(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // Esc
void CommandMoveDown(HWND hwnd, DDS* dds, int id, int notify, HWND control);  // 143, OK
void CommandMoveUp(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 144
void CommandMoveLast(HWND hwnd, DDS* dds, int id, int notify, HWND control);  // 169
void CommandMoveFirst(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 271
void CommandEmpty(HWND hwnd, DDS* dds, int id, int notify, HWND control);     // 132
void CommandDelete(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 147, 148
void CommandPage(HWND hwnd, DDS* dds, int id, int notify, HWND control);      // 173, 174, 175, 178
void CommandSelectAll(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 299
