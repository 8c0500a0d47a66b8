// Commands of the data window's menus, accelerators, toolbar and panels: one table
// (DataCommandRoutineOf) gives the routine of each command id, and the window hands every command to it.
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
