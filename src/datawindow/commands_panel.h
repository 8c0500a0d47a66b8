// The data window's toolbar buttons and panel controls.
#pragma once
#include <windows.h>

#include "records/session.h"

void CommandToolbar(HWND hwnd, DDS* dds, int id, int notify, HWND control);
void CommandPanel(HWND hwnd, DDS* dds, int id, int notify, HWND control);
