// The data window's status rows: the mode, the title's bracket, the record status and the echo field,
// and the texts they show.
#pragma once
#include <windows.h>

#include <string>

#include "records/session.h"

// Sets the mode (0 none, 1 test, 2 input, 3 verify, 4 update, 5 view, 6 saving), its flags and text.
void SetVovevMode(HWND hwnd, DDS* dds, int mode);
// The bracketed part of the window title: test, no data file, or none.
void SetDataWindowTitle(HWND hwnd, DDS* dds);
// The four fields of the middle status row: data file, serial, record count and position.
void ShowRecordStatus(HWND hwnd, DDS* dds);
// The echo field (last field of the top status row); cut to 200 characters and "...".
void ShowEchoText(DDS* dds, const wchar_t* text);
// The code texts of the selected response rows in the echo field.
void ResponseEchoShow(HWND hwnd, DDS* dds);
// Texts of the status fields, as shown.
std::string ModeText(int mode);
std::string DataWindowText(int id);
