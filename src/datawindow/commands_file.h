// The data window's File and List menu commands.
#pragma once
#include <windows.h>

#include "records/session.h"

// notify and control are there to fit the command table's routine type; none of these routines
// uses them.
void CommandExit(HWND hwnd, DDS* dds, int id, int notify, HWND control);        // 102
// IDM_CSVIN imports, the other id exports.
void CommandCsv(HWND hwnd, DDS* dds, int id, int notify, HWND control);         // 185, 258
void CommandSampleBuild(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 268
void CommandOpenFile(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 140
void CommandInsert(HWND hwnd, DDS* dds, int id, int notify, HWND control);      // 108
void CommandList(HWND hwnd, DDS* dds, int id, int notify, HWND control);        // 157, 158, 159, 167, 168
// IDM_DATAS passes 0 to RebuildDataFile, the other id 1.
void CommandRebuild(HWND hwnd, DDS* dds, int id, int notify, HWND control);     // 364, 365
