// The data window's surface: its child controls, fonts, status rows and toolbar, and their layout.
#pragma once
#include <windows.h>

#include "records/session.h"

// Opens a data window owned by another window (start mode 1 to 4); message 118 when it cannot.
void CreateDataWindow(HWND hwndOwner, int startMode);

// A hidden child push button in the information font; null after message 102.
HWND CreateButton(HWND hwnd, DDS* dds, int id, const char* text);
// A visible sunken static in the information font; null after message 102.
HWND CreateStatic(HWND hwnd, DDS* dds, DWORD extraStyle);

// Start-up, in this order; each returns 0.
int CreateDataWindowFonts(HWND hwnd, DDS* dds);
int CreateStatusControls(HWND hwnd, DDS* dds);
int CreatePanelControls(HWND hwnd, DDS* dds);
int CreateDataToolbar(HWND hwnd, DDS* dds);

// Puts the four fonts on their controls again (after the view options changed one).
int SetDataWindowFonts(HWND hwnd, DDS* dds);

// Layout after a change of size, fonts, view options or look: status rows first, then the rest.
int StatusBarLayout(HWND hwnd, DDS* dds);
int DataWindowLayout(HWND hwnd, DDS* dds);

// Places and shows (show 1) or hides (show 0) the on-screen keypad or the paging buttons.
int KeypadLayout(HWND hwnd, DDS* dds, int show);
int PagingButtonsLayout(HWND hwnd, DDS* dds, int show);

// Teardown, in this order.
int DestroyPanelControls(HWND hwnd, DDS* dds);
int DestroyStatusControls(HWND hwnd, DDS* dds);
int DeleteDataWindowFonts(HWND hwnd, DDS* dds);
// Pixel width of an n-character status field.
int FieldPixelWidth(DDS* dds, int n);
