// The data window's Serial and Action menu commands.
#pragma once
#include <windows.h>

#include "records/session.h"

// Declares command handlers that all take the same arguments: the window, its session data, the
// command id, the notification code and the control. Because the id is passed in, one handler can
// serve several commands and branch on it.
void CommandListStep(HWND hwnd, DDS* dds, int id, int notify, HWND control);     // 155, 156
void CommandListEnd(HWND hwnd, DDS* dds, int id, int notify, HWND control);      // 162, 163
void CommandSerialFind(HWND hwnd, DDS* dds, int id, int notify, HWND control);   // 161
void CommandUpdateVerify(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 152, 154
void CommandChangeSerial(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 166
void CommandDeleteRecord(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 149
void CommandInputType(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 265, 310, 311, 312
