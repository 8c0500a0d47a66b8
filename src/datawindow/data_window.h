// The data window: its window procedure; the record chain of private commands is in commands_record.h.
#pragma once
#include <windows.h>

#include "datawindow/commands_record.h"
#include "records/session.h"

LRESULT CALLBACK Main(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
