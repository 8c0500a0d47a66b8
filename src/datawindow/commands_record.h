// The record chain of the data window's private commands, and the small steps the window shares with
// it.
#pragma once
#include <windows.h>

#include "records/session.h"

struct DataWindowState;

namespace win {

// Lays out the status bar and the window.
void LayOut(HWND hwnd, DDS* dds);
// View options of the paper look (test: toolbar and menu on as well), and of the CAPI look.
void ApplyPaperLook(DDS* dds, bool test);
void ApplyCapiLook(DDS* dds);

} // namespace win

// The record's road: start-up, the next step, new, test and finished records.
void CommandStartup(HWND hwnd, DDS* dds, int id, int notify, HWND control);       // IDME_STARTUP
void CommandStartupTwo(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // IDME_STARTUP2
void CommandNextDo(HWND hwnd, DDS* dds, int id, int notify, HWND control);        // IDME_NEXTDO
void CommandAnotherSerial(HWND hwnd, DDS* dds, int id, int notify, HWND control); // IDME_ANOTHERSERIAL
void CommandNewRecord(HWND hwnd, DDS* dds, int id, int notify, HWND control);     // 142, IDME_ADDCAI
void CommandTestRecord(HWND hwnd, DDS* dds, int id, int notify, HWND control);    // 139, IDME_TESTCAI
void CommandEndRecord(HWND hwnd, DDS* dds, int id, int notify, HWND control); // 131, 357, IDME_ABANDONQUICKLY

// The command posted after a finished record, by input type, serial method, mode and look; 0 none.
int NextRecordCommand(DDS* dds);
