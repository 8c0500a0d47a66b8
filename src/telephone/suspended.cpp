// DATAABORTBOX and DATANEWSERIAL.
#include "telephone/suspended.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/numbers.h"
#include "routing/conditions_eval.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "records/serial_index.h"
#include "records/system_entries.h"
#include "common/program.h"
#include "shell_ids.h"
#include "telephone/appoint_dialog.h"
#include "telephone/call_dialog.h"
#include "telephone/call_lists.h"
#include "telephone/dialers.h"
#include "questionnaire/project.h"
#include "telephone/call_notes.h"
#include "telephone/call_state.h"
#include "telephone/quota_view.h"
#include "telephone/end_interview.h"
#include "records/partial_file.h"
#include "telephone_ids.h"
#include "telephone/list_margins.h"

namespace {

// "Continue later": the reason of the call comes from the failed-contact dialog unless the interview
// has begun; then the record becomes a partial.
void ContinueLater(HWND hdlg, DDS* dds) {
    if (!IsWindowEnabled(GetDlgItem(hdlg, IDD_PARTIAL))) {
        MessageBeep(MB_ICONHAND);
        return;
    }
    if (dds->nSysRow[SYS_ZZZSR] < 0 && dds->nSysRow[SYS_ZZZLR] < 0) {
        EndDialog(hdlg, 2);
        return;
    }
    CallFlowState* cf = CallFlowOf(dds);
    INT_PTR result = 2;
    if (dds->nChanged == RECORD_UNCHANGED || TrellanInUse(dds)) {
        cf->nTrellanCallKind = 1;
        result = CallFlowDialog(hdlg, dds, "DATAFAILBOX", DataFail);
        if (result == -1) return;
    } else {
        cf->nContactResult = 1;
        dds->nContactResult = 1;
    }
    CallNotesUpdate(hdlg, dds, 0);
    int kind = GetProgramKind();
    if ((kind == 10 || kind == 32) && !cf->bAppointmentMade && AppointEntriesPresent(dds) &&
        CallFlowDialog(hdlg, dds, "DATAAPPOINTBOX", DataAppoint) == -1)
        return;
    EndDialog(hdlg, result);
}

void Terminate(HWND hdlg, DDS* dds) {
    if (dds->nSysRow[SYS_ZZZSR] < 0 && dds->nSysRow[SYS_ZZZLR] < 0) {
        EndDialog(hdlg, 3);
        return;
    }
    CallFlowState* cf = CallFlowOf(dds);
    cf->nTrellanCallKind = cf->bRedialed ? 3 : 2;
    INT_PTR result = CallFlowDialog(hdlg, dds, "DATAFAILBOX", DataFail);
    if (result == -1) return;
    if (result == 2) {
        // An appointment turns the call into Continue later, when that button may be used.
        if (PressEnabledButton(hdlg, IDD_PARTIAL) != 0) MessageBeep(MB_ICONHAND);
        return;
    }
    CallNotesUpdate(hdlg, dds, 0);
    EndDialog(hdlg, result);
}

} // namespace

INT_PTR CALLBACK DataAbort(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = CallFlowDialogOpen(hdlg, lParam, true);
        ListMarginsKeep(hdlg, IDD_SOFARLIST);
        RecordDataListFill(hdlg, dds);
        EnableWindow(GetDlgItem(hdlg, IDD_HISTORY), CallHistoryPresent(dds));
        int kind = dds->key.nFileKind;
        EnableWindow(GetDlgItem(hdlg, IDD_DISCARD),
                     dds->nOutcome == 10 && (kind == 0 || kind == SERIAL_FILE_MAIN));
        EnableWindow(GetDlgItem(hdlg, IDD_PARTIAL), dds->nOutcome != 1);
        EnableWindow(GetDlgItem(hdlg, IDD_VIEWQUOTAS), dds->vovev.bHasQuotas != 0);
        SetFocus(GetDlgItem(hdlg, IDD_REVIEW));
        return FALSE;
    }
    case WM_SIZE:
    case WM_DESTROY:
        ListMarginsMessage(hdlg, msg, lParam, IDD_SOFARLIST);
        return FALSE;
    case WM_COMMAND: {
        DDS* dds = CallFlowDialogSession(hdlg);
        if (dds == nullptr) return FALSE;
        switch (LOWORD(wParam)) {
        case IDD_REVIEW:
        case IDOK:
        case IDCANCEL:
            EndDialog(hdlg, -1);
            return TRUE;
        case IDD_HELP:
            ShowHelpTopic(hdlg, HELP_DATAABORTBOX);
            return TRUE;
        case IDD_HISTORY:
            CallFlowDialog(hdlg, dds, "DATAHISTORYBOX", DataHistory);
            return TRUE;
        case IDD_VIEWQUOTAS:
            if (dds->vovev.bHasQuotas) ShowQuotaView(hdlg, &dds->vovev);
            return TRUE;
        case IDD_DISCARD:
            if (IsWindowEnabled(GetDlgItem(hdlg, IDD_DISCARD)))
                EndDialog(hdlg, 10);
            else
                MessageBeep(MB_ICONHAND);
            return TRUE;
        case IDD_PARTIAL:
            ContinueLater(hdlg, dds);
            return TRUE;
        case IDD_ABORT:
            Terminate(hdlg, dds);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}

INT_PTR CALLBACK DataNewSerial(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = CallFlowDialogOpen(hdlg, lParam, false);
        char serial[32];
        snprintf(serial, sizeof serial, "%lld", (long long)dds->nNextSerial);
        SetDlgItemTextA(hdlg, IDD_NEWSERIAL, serial);
        SendDlgItemMessageA(hdlg, IDD_NEWTELNUM, EM_LIMITTEXT, 32, 0);
        SetDlgItemTextA(hdlg, IDD_NEWTELNUM, dds->szTelNum);
        return TRUE;
    }
    case WM_COMMAND: {
        DDS* dds = CallFlowDialogSession(hdlg);
        if (dds == nullptr) return FALSE;
        char number[33] = "";
        GetDlgItemTextA(hdlg, IDD_NEWTELNUM, number, sizeof number);
        int telnum = dds->nTelNumRow[0];
        switch (LOWORD(wParam)) {
        case IDOK:
            if (ItemPresent(dds, telnum)) {
                ItemPutText(dds, telnum, number);
                snprintf(dds->szTelNum, sizeof dds->szTelNum, "%s", number);
                snprintf(dds->szTelNums[0], sizeof dds->szTelNums[0], "%s", number);
            }
            EndDialog(hdlg, 0);
            return TRUE;
        case IDD_NEWDIAL:
            if (strlen(number) <= 3) {
                SetFocus(GetDlgItem(hdlg, IDD_NEWTELNUM));
                return TRUE;
            }
            if (ItemPresent(dds, telnum)) {
                ItemPutText(dds, telnum, number);
                snprintf(dds->szTelNums[0], sizeof dds->szTelNums[0], "%s", number);
                dds->bHasFirstNumber = 1;
            } else {
                dds->bHasFirstNumber = 0;
            }
            snprintf(dds->szTelNum, sizeof dds->szTelNum, "%s", number);
            lstrcpynA(CallFlowOf(dds)->szDialNumber, number, sizeof CallFlowOf(dds)->szDialNumber);
            if (CallFlowOf(dds)->bDiallerInUse && projset.nDiallerKind > 0)
                DialCurrentNumber(hdlg, dds);
            else
                TapiCall(hdlg, dds, 1);
            return TRUE;
        case IDD_NEWHANGUP:
            if (CallFlowOf(dds)->bDiallerInUse && projset.nDiallerKind == 2)
                TrellanHangUp(hdlg, dds);
            else if (CallFlowOf(dds)->bDiallerInUse && projset.nDiallerKind == 1 &&
                     CallFlowOf(dds)->nTcpDialState == 2)
                DiallerHangUp(hdlg, dds, CallFlowOf(dds)->szDialNumber);
            else if (!(CallFlowOf(dds)->bDiallerInUse && projset.nDiallerKind > 0) &&
                     CallFlowOf(dds)->bTapiOpen)
                TapiCall(hdlg, dds, 9);
            return TRUE;
        default:
            return DialogCancelOrHelp(hdlg, LOWORD(wParam), IDD_HELP, HELP_DATANEWSERIAL);
        }
        return FALSE;
    }
    }
    return FALSE;
}
