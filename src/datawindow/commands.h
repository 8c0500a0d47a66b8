// Commands of the data window's menus, accelerators, toolbar and panels: one table (kDataCommands)
// gives each command id its routine and when it may run, and the window hands every command to it.
#pragma once
#include <windows.h>

#include "datawindow/command_support.h"
#include "datawindow/commands_file.h"
#include "datawindow/commands_panel.h"
#include "datawindow/commands_questions.h"
#include "datawindow/commands_record.h"
#include "datawindow/commands_serial.h"
#include "datawindow/commands_view.h"
#include "records/session.h"

// True when the id is one of these commands (result set), false for ids it does not handle.
bool DataWindowCommand(HWND hwnd, DDS* dds, WPARAM wParam, LPARAM lParam, LRESULT* result);

// The routine that carries out a command id (several ids may share one), null for ids not handled
// here. notify is the notification code of a control's command, control its window.
typedef void (*DataCommandRoutine)(HWND hwnd, DDS* dds, int id, int notify, HWND control);
DataCommandRoutine DataCommandRoutineOf(int id);
// When a command may run; null: always. A refused command does nothing and its menu item is grey.
typedef bool (*DataCommandRule)(DDS* dds);
// One row of the command table.
struct DataCommandRow {
    int id;
    DataCommandRoutine routine;
    DataCommandRule enabled;
};
// The row of a command id, null for ids without one (toolbar buttons run the command they stand for).
const DataCommandRow* DataCommandRowOf(int id);
bool DataCommandEnabled(DDS* dds, int id);
// Greys the items of a menu about to open whose commands may not run now, and enables the others.
void SerialCommandsGrey(HMENU menu, DDS* dds);

// Record commands run one at a time. A command posted to the window (not a control's notice) or a typed
// key that reaches it while another of its commands runs, or while a box is open over it, would work
// on a record that is being saved or reset: it is set aside (true) and posted again once the running
// commands have ended and the window is enabled. The window procedure wraps its commands, keys and
// notices in DataWindowCommandBegin and DataWindowCommandEnd, and calls DataWindowEnabled on WM_ENABLE.
bool DataWindowSetAside(HWND hwnd, DDS* dds, UINT msg, WPARAM wParam, LPARAM lParam);
void DataWindowCommandBegin(DDS* dds);
void DataWindowCommandEnd(HWND hwnd);
void DataWindowEnabled(HWND hwnd, DDS* dds);
// After a box or dialog of the window closes, WM_RETAKE_KEYBOARD (posted by DataWindowEnabled) asks for
// the keyboard again (DataWindowRetakeKeyboard); DataWindowActivated notes the control that held it.
constexpr UINT WM_RETAKE_KEYBOARD = WM_APP + 1;
void DataWindowActivated(HWND hwnd, DDS* dds, WPARAM wParam);
void DataWindowRetakeKeyboard(HWND hwnd, DDS* dds);
// What the window does then: the window in front takes its focus off its control and back (a new
// request for the keyboard), with nothing in front it comes to the front, else nothing; a window
// disabled (a further box), hidden or minimised does nothing.
enum class KeyboardRetake { None, Refocus, ToFront };
KeyboardRetake KeyboardRetakeFor(bool usable, HWND front, HWND self, HWND desktop);
