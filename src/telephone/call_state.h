// State of the call flow kept beside the session record: the dialler and the call, the open call
// dialogs, the choices of the start dialog and the result of the last failed contact.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/items.h"
#include "records/session.h"
#include "telephone/appoint_counts.h"
#include "telephone/quota_todo.h"

// What the call dialogs ask of the window they run over; set by that window when it is made, and
// nothing is asked while a hook is not set.
struct CallWindow {
    int (*pfnLayout)(HWND hwnd, DDS* dds); // lays the window out again
    void (*pfnListCheck)(DDS* dds);        // lays it out when its entry list shows though turned off
    int (*pfnViewOptions)(HWND hwnd, DDS* dds, HWND owner); // the window's view options dialog over OWNER
};

// What the diallers show in the window: the dialler status field and the message field; set by the
// window when its dialler starts.
struct DiallerView {
    void (*pfnStatus)(DDS* dds, const char* text);  // shows and repaints the dialler status field
    void (*pfnMessage)(DDS* dds, const char* text); // shows a line in the message field
};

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
    int32_t nPointSel[4];    // sample point choices, 0 any
    char szChosenSerial[33]; // the serial clicked in the appointment list details

    // The dialler and the call.
    int32_t bDiallerInUse;
    int32_t nCallState; // 1 yellow, 2 green (connected), 3 red
    int32_t bTapiOpen;
    char szDialNumber[41];
    int32_t bTrellanSent;
    int32_t nCallWord;
    int32_t bAppointmentMade;
    int32_t nWaitKind;                  // 10 after Dial, 30 after Dial and Wait
    int32_t bHungUp;                    // set by a hang-up, cleared by a dial
    int32_t nTcpDialState;              // 2 while the TCP dialler has a call out
    UINT_PTR hTcpSocket = ~(UINT_PTR)0; // the TCP dialler's open connection (a SOCKET); ~0 none
    int32_t bTcpUnreachable;            // the last connection to the TCP dialler failed (shown)
    int32_t nAppointDate;               // of the appointment made: yyyymmdd
    int32_t nAppointTime;               // hhmmss

    CallWindow window;       // the hooks of the window the calls run over
    DiallerView view;        // the dialler fields of that window
    QuotaToDo toDo;          // the quota to-do table of the open start dialog
    AppointCounts appCounts; // the appointment counts of the start dialog's last refresh
};

// The block of a session, made zeroed on first use (one shared block for no session).
CallFlowState* CallFlowOf(DDS* dds);
void CallFlowForget(DDS* dds);

// Runs a call-flow dialog over the window with nModalDepth raised; the session is its parameter.
INT_PTR CallFlowDialog(HWND hwnd, DDS* dds, const char* name, DLGPROC proc);
// WM_INITDIALOG of a call-flow dialog: keeps the session as user data and, with serialInTitle, shows
// the record's serial in brackets at the end of the title.
DDS* CallFlowDialogOpen(HWND hdlg, LPARAM lParam, bool serialInTitle);
DDS* CallFlowDialogSession(HWND hdlg);
// Presses a dialog button from code, only when it is shown and enabled; 0 when pressed, else -1.
int PressEnabledButton(HWND hdlg, int id);
// The Trellan dialler is the dialler in use.
bool TrellanInUse(DDS* dds);
