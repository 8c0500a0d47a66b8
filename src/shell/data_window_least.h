// LEAST FORM of the data window: its class procedure Main, creation and the start-up order with
// what is built so far. The data window's own module replaces this file.
#pragma once
#include <windows.h>

struct DDS;

LRESULT CALLBACK Main(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Creates a data window from another window; message 118 when it cannot be created.
void CreateDataWindow(HWND hwndOwner, int startMode);
// The reading part of the IDME_STARTUP command: 0, or -1 after a reported failure (the caller then
// destroys the window).
int DataWindowStartup(HWND hwnd, DDS* dds);
// The input definition's path: the start-up folder joined with the command-line name and ".zif".
void VovevPathFromCommand(const char* startDir, const char* name, char* out, int size);
// Asks for the input-definition file when none was named; 0 with szFileToOpen set, -1 cancelled.
int ChooseVovevFile(HWND hwnd);
