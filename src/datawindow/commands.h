// Commands of the data window's menus, accelerators, toolbar and panels: one table
// (DataCommandRoutineOf) gives the routine of each command id, and the window hands every command to it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "records/session.h"

// True when the id is one of these commands (result set), false for ids it does not handle.
bool DataWindowCommand(HWND hwnd, DDS* dds, WPARAM wParam, LPARAM lParam, LRESULT* result);

// The routine that carries out a command id (several ids may share one), null for ids not handled
// here. notify is the notification code of a control's command, control its window.
typedef void (*DataCommandRoutine)(HWND hwnd, DDS* dds, int id, int notify, HWND control);
DataCommandRoutine DataCommandRoutineOf(int id);

// The record's road (data_window.cpp): start-up, the next step, new, test and finished records.
void CommandStartup(HWND hwnd, DDS* dds, int id, int notify, HWND control);       // IDME_STARTUP
void CommandStartupTwo(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // IDME_STARTUP2
void CommandNextDo(HWND hwnd, DDS* dds, int id, int notify, HWND control);        // IDME_NEXTDO
void CommandAnotherSerial(HWND hwnd, DDS* dds, int id, int notify, HWND control); // IDME_ANOTHERSERIAL
void CommandNewRecord(HWND hwnd, DDS* dds, int id, int notify, HWND control);     // 142, IDME_ADDCAI
void CommandTestRecord(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 139, IDME_TESTCAI
void CommandEndRecord(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 131, 357, IDME_ABANDONQUICKLY
// Questions and Responses menus (commands_questions.cpp).
void CommandCancel(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // Esc
void CommandMoveDown(HWND hwnd, DDS* dds, int id, int notify, HWND control);  // 143, OK
void CommandMoveUp(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 144
void CommandMoveLast(HWND hwnd, DDS* dds, int id, int notify, HWND control);  // 169
void CommandMoveFirst(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 271
void CommandEmpty(HWND hwnd, DDS* dds, int id, int notify, HWND control);     // 132
void CommandDelete(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 147, 148
void CommandPage(HWND hwnd, DDS* dds, int id, int notify, HWND control);      // 173, 174, 175, 178
void CommandSelectAll(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 299
// Serial and Action menus (commands_serial.cpp).
void CommandListStep(HWND hwnd, DDS* dds, int id, int notify, HWND control);     // 155, 156
void CommandListEnd(HWND hwnd, DDS* dds, int id, int notify, HWND control);      // 162, 163
void CommandSerialFind(HWND hwnd, DDS* dds, int id, int notify, HWND control);   // 161
void CommandUpdateVerify(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 152, 154
void CommandChangeSerial(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 166
void CommandDeleteRecord(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 149
void CommandInputType(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 265, 310, 311, 312
// View, Options and Help menus (commands_view.cpp).
void CommandViewSerial(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 294
void CommandViewContents(HWND hwnd, DDS* dds, int id, int notify, HWND control);  // 296, 298
void CommandSerialReports(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 345, 358
void CommandViewOptions(HWND hwnd, DDS* dds, int id, int notify, HWND control);   // 165
void CommandEntryReports(HWND hwnd, DDS* dds, int id, int notify, HWND control);  // 116, 176, 177, 179
void CommandSettings(HWND hwnd, DDS* dds, int id, int notify, HWND control);      // 133, 134, 284, 367, 503
void CommandHelp(HWND hwnd, DDS* dds, int id, int notify, HWND control);          // 164, 181, 198
void CommandAbout(HWND hwnd, DDS* dds, int id, int notify, HWND control);         // 111
void CommandScanReport(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 2000
// File and List menus (commands_file.cpp).
void CommandExit(HWND hwnd, DDS* dds, int id, int notify, HWND control);        // 102
void CommandCsv(HWND hwnd, DDS* dds, int id, int notify, HWND control);         // 185, 258
void CommandSampleBuild(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 268
void CommandOpenFile(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 140
void CommandInsert(HWND hwnd, DDS* dds, int id, int notify, HWND control);      // 108
void CommandList(HWND hwnd, DDS* dds, int id, int notify, HWND control);        // 157, 158, 159, 167, 168
void CommandRebuild(HWND hwnd, DDS* dds, int id, int notify, HWND control);     // 364, 365
// Toolbar buttons and panel controls (commands_panel.cpp).
void CommandToolbar(HWND hwnd, DDS* dds, int id, int notify, HWND control);
void CommandPanel(HWND hwnd, DDS* dds, int id, int notify, HWND control);

// The command a toolbar button sends (IDTB_ADD by the look), 0 for other ids.
int ToolbarCommand(int id, int capiLook);
// The new top row of the response list for Home, Page Up, Page Down and End, from the row heights,
// the current top row and the list's client height.
int ResponsePageTop(int command, const std::vector<int32_t>& heights, int top, int listHeight);
// True when the file name ends with the word (e.g. "Partial.") and a three-letter extension.
bool DataFileNameEnds(const char* path, const char* word);
