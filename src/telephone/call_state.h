// State of the call flow kept beside the session record: the open call dialogs, the choices of the
// start dialog and the result of the last failed contact.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/items.h"
#include "records/session.h"

struct CallFlowState {
    HWND hwndOwner;           // data window the block was made for; a new window starts afresh
    HWND hwndStartDialog;     // DATASTARTBOX while open
    HWND hwndDialDialog;      // DATADIALBOX while open
    int32_t nContactResult;   // reason of the last failed contact: list position + 2; 1 continue later
    int32_t nTrellanCallKind; // 1 continue later, 2 terminate, 3 failed contact or terminate after a redial
    int32_t bRedialed;        // a number was dialled again from the data window during the interview
    int32_t nRefreshGuard;    // the serial edit ignores its own change notices while above 0
    int32_t nTrellanProcess;  // 1 call offered after Ready, 2 a previewed call
    int64_t nTrellanSerial;
    int32_t bLogonDone;
    int32_t nAutoRefresh; // 0 first start, 1 started, 2 refresh on each start, 3 no automatic refresh
    int32_t nLookAhead;
    int32_t nPriorityChoice;
    int32_t bListAny, bListOther;
    int32_t nPointSel[4]; // sample point choices, 0 any
};

// The block of a session, made zeroed on first use.
CallFlowState* CallFlowOf(DDS* dds);
void CallFlowForget(DDS* dds);

// Runs a call-flow dialog over the window with nModalDepth raised; the session is its parameter.
INT_PTR CallFlowDialog(HWND hwnd, DDS* dds, const char* name, DLGPROC proc);
// WM_INITDIALOG of a call-flow dialog: keeps the session as user data and shows the record's serial
// in brackets at the end of the title.
DDS* CallFlowDialogOpen(HWND hdlg, LPARAM lParam);
DDS* CallFlowDialogSession(HWND hdlg);
// Presses a dialog button from code, only when it is shown and enabled; 0 when pressed, else -1.
int PressEnabledButton(HWND hdlg, int id);
// The Trellan dialler is the dialler in use.
bool TrellanInUse(DDS* dds);
