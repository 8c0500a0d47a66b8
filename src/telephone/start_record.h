// The start-of-interview dialog and what it gives its caller.
#pragma once
#include <windows.h>

#include "records/session.h"

// Results of the start-of-interview dialog.
enum : int {
    START_NEW_SERIAL = 0,  // new record with the next serial
    START_CLOSE = -1,      // Close or Cancel: no record
    START_TEST = -2,       // test input
    START_PARTIAL = -3,    // a partial interview was retrieved into the record key
    START_SAMPLE = -4,     // a sample record was retrieved and locked
    START_DIALLED_NEW = -5 // a dialler delivered a number without a sample: new record with that number
};

// DATASTARTBOX and DATASTARTBOXS.
// The serial field of a start or next-serial dialog after a change: the typed text made a serial
// number of the project's width, the caret kept.
void SerialEditChanged(HWND hdlg, DDS* dds);
INT_PTR CALLBACK DataStart(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
