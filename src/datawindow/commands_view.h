// The data window's View, Options and Help menu commands.
#pragma once
#include <windows.h>

#include "records/session.h"

// Declares handlers with one common argument list, so that the caller can treat them alike. Where
// one handler serves several commands, the id argument decides which listing, report or setting is
// meant; handlers for a single command ignore it. None returns a result, so refusals are shown to
// the operator directly.
void CommandViewSerial(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 294
void CommandViewContents(HWND hwnd, DDS* dds, int id, int notify, HWND control);  // 296, 298
void CommandSerialReports(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 345, 358
void CommandViewOptions(HWND hwnd, DDS* dds, int id, int notify, HWND control);   // 165
void CommandEntryReports(HWND hwnd, DDS* dds, int id, int notify, HWND control);  // 116, 176, 177, 179
void CommandSettings(HWND hwnd, DDS* dds, int id, int notify, HWND control);      // 133, 134, 284, 367, 503
void CommandHelp(HWND hwnd, DDS* dds, int id, int notify, HWND control);          // 164, 181, 198
void CommandAbout(HWND hwnd, DDS* dds, int id, int notify, HWND control);         // 111
void CommandScanReport(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 2000
