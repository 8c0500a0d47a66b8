// Helpers shared by the command files of the data window (commands*.cpp).
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "datawindow/window_state.h"
#include "records/session.h"
#include "routing/conditions_eval.h"

namespace cmd {

// The window's and the routing's state of the session.
DataWindowState* W(DDS* dds);
RoutingState* R(DDS* dds);
// The refusal beep.
void Beep();
// A command posted or sent to the window.
void Post(HWND hwnd, int command);
void Send(HWND hwnd, int command);
// Serials issued from the serial number file: such a file is keyed forward only.
bool SerialsIssued(DDS* dds);
// The current row holds an entry (not the end row, not before the first).
bool OnEntry(DDS* dds);
bool ItemValid(DDS* dds, int item);
// Drops the keys typed into the current entry.
void EmptyTypedKeys(DDS* dds);
// Shows the row's entry and its value.
void ShowRow(HWND hwnd, DDS* dds, int row);
// Shows the current entry again (nMoveKind 3).
void ShowAgain(HWND hwnd, DDS* dds);
// A forward move from the entry row left reached the end: when that row holds the last listed item, a
// question or grid element with no answer where the entry logic stops a move at an earlier one (input,
// test and verify modes), the move is refused with a beep and the row shown again. True when refused.
bool RefuseEndPastUnanswered(HWND hwnd, DDS* dds, int leftRow);
void RepaintEntryList(DDS* dds);
// In update mode the record is locked before its first change; a refused lock sends the operator
// back to choosing a record. True when the change may go on.
bool LockForChange(HWND hwnd, DDS* dds, bool verifyToo);
// "Serial number n" of the record key.
void SerialText(DDS* dds, char* out, int size);
// Rows of the serial index, 0 when there is none.
int IndexRowCount(DDS* dds);
// Runs a dialog of the data window with the accelerators held off.
INT_PTR ModalDialog(HWND hwnd, const char* name, DLGPROC proc, DDS* dds);
// Finds the next (step 1) or previous (step -1) serial index row on the list from the current row.
int NextListRow(DDS* dds, int step);
// The record is made inactive and cleared, the window shows row 0 and the status.
void RecordCleared(HWND hwnd, DDS* dds);
// No record is left on the list: the record is cleared and the one the call flow chooses is begun
// in the mode.
void ListEmptied(HWND hwnd, DDS* dds, int mode);
// Mode 5 and the record chosen by the call flow.
void BeginChosenRecord(HWND hwnd, DDS* dds);

} // namespace cmd

// The command a toolbar button sends (IDTB_ADD by the look), 0 for other ids.
int ToolbarCommand(int id, int capiLook);
// The new top row of the response list for Home, Page Up, Page Down and End, from the row heights,
// the current top row and the list's client height.
int ResponsePageTop(int command, const std::vector<int32_t>& heights, int top, int listHeight);
// True when the file name ends with the word (e.g. "Partial.") and a three-letter extension.
bool DataFileNameEnds(const char* path, const char* word);
