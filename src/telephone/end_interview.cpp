// DATAENDBOX, DATAFAILBOX and the quota notes of a record.
#include "telephone/end_interview.h"

#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "routing/entry_logic.h"
#include "questionnaire/project.h"
#include "records/system_entries.h"
#include "common/program.h"
#include "shell_ids.h"
#include "telephone/call_lists.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/dialers/trellan.h"
#include "records/quota_file.h"
#include "telephone/call_history.h"
#include "telephone/appoint_dialog.h"
#include "telephone_ids.h"
#include "telephone/list_margins.h"

namespace {

const char* OutcomeText(int outcome) {
    switch (outcome) {
    case 1:
        return "Successful interview";
    case 2:
        return "*** OUT OF QUOTA ***";
    case 3:
        return "*** NOT ELIGIBLE ***";
    case 4:
        return "*** ABORTED INTERVIEW ***";
    case 5:
        return "*** PARTIAL INTERVIEW ***";
    case 10:
        return "*** ABANDONED INTERVIEW ***";
    default:
        return "*** UNKNOWN STATUS***";
    }
}

bool InRange(int code, int from, int to) {
    return from > 0 && code >= from && code <= to;
}

int SelectedReason(HWND hdlg) {
    return (int)SendDlgItemMessageA(hdlg, IDD_FAILLIST, LB_GETCURSEL, 0, 0);
}

void StoreReason(HWND hdlg, DDS* dds) {
    int sel = SelectedReason(hdlg);
    if (sel < 0) return;
    if (TrellanInUse(dds)) {
        dds->nTrellanCode = TrellanOfferedCode(sel);
        return;
    }
    CallFlowOf(dds)->nContactResult = sel + 2;
    dds->nContactResult = sel + 2;
}

void FailButtonsEnable(HWND hdlg, DDS* dds) {
    int sel = SelectedReason(hdlg);
    BOOL dead = FALSE, appoint = FALSE, sample = FALSE;
    if (sel >= 0 && TrellanInUse(dds)) {
        appoint = TrellanAppointmentCode(TrellanOfferedCode(sel)) > 1;
        sample = dds->key.nFileKind == SERIAL_FILE_SAMPLE && !CallFlowOf(dds)->bAppointmentMade;
        dead = TRUE;
    } else if (sel >= 0) {
        int reason = sel + 2;
        bool a = InRange(reason, projset.nApptFrom, projset.nApptTo);
        bool d = InRange(reason, projset.nDeadFrom, projset.nDeadTo);
        bool complete = dds->nOutcome == 1;
        dead = d || !a;
        appoint = (a || !d) && !complete;
        sample = !a && !d && dds->key.nFileKind == SERIAL_FILE_SAMPLE && dds->nChanged == RECORD_UNCHANGED &&
                 !projset.bNoSample;
    }
    EnableWindow(GetDlgItem(hdlg, IDD_DEAD), dead);
    EnableWindow(GetDlgItem(hdlg, IDD_APPOINT), appoint);
    EnableWindow(GetDlgItem(hdlg, IDD_SAMPLE), sample);
}

// A button pressed by a command message while it is disabled is refused like a click on it.
bool ButtonOn(HWND hdlg, int id) {
    if (IsWindowEnabled(GetDlgItem(hdlg, id))) return true;
    MessageBeep(MB_ICONHAND);
    return false;
}

} // namespace

INT_PTR CALLBACK DataEnd(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = CallFlowDialogOpen(hdlg, lParam, true);
        ListMarginsKeep(hdlg, IDD_SOFARLIST);
        SetDlgItemTextA(hdlg, IDD_HOW, OutcomeText(dds->nOutcome));
        if (dds->nOutcome == 2 || dds->nOutcome == 3)
            SetDlgItemTextA(hdlg, IDD_FAIL, dds->vovev.szQuotaMessage);
        int def = dds->bPaperLook ? IDD_SAVE : IDD_REVIEW;
        int other = def == IDD_SAVE ? IDD_REVIEW : IDD_SAVE;
        SendDlgItemMessageA(hdlg, other, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        SendMessageA(hdlg, DM_SETDEFID, def, 0);
        SendDlgItemMessageA(hdlg, def, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        ShowWindow(GetDlgItem(hdlg, IDD_FINISHOFF), TrellanInUse(dds) ? SW_SHOW : SW_HIDE);
        RecordDataListFill(hdlg, dds);
        SetFocus(GetDlgItem(hdlg, def));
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
        case IDOK:
            // Enter saves only with the paper look.
            if (dds->bPaperLook) EndDialog(hdlg, 0);
            return TRUE;
        case IDD_SAVE:
            EndDialog(hdlg, 0);
            return TRUE;
        case IDD_REVIEW:
        case IDCANCEL:
            EndDialog(hdlg, -1);
            return TRUE;
        case IDD_HELP:
            ShowHelpTopic(hdlg, HELP_DATAENDBOX);
            return TRUE;
        case IDD_FINISHOFF: {
            if (!TrellanInUse(dds)) return TRUE;
            if (dds->nOutcome == 1) dds->nTrellanCode = 99;
            if (dds->nOutcome == 2) dds->nTrellanCode = 98;
            if (dds->nOutcome == 3) dds->nTrellanCode = 97;
            TrellanComplete(hdlg, dds, "Happened here: DataEnd");
            if (dds->hwnd != nullptr && CallFlowOf(dds)->window.pfnLayout != nullptr)
                CallFlowOf(dds)->window.pfnLayout(dds->hwnd, dds);
            EndDialog(hdlg, -1);
            return TRUE;
        }
        }
        return FALSE;
    }
    }
    return FALSE;
}

INT_PTR CALLBACK DataFail(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = CallFlowDialogOpen(hdlg, lParam, true);
        EnableWindow(GetDlgItem(hdlg, IDD_HISTORY), CallHistoryPresent(dds));
        int str = dds->nSysRow[SYS_ZZZSTR];
        if (ItemPresent(dds, str)) {
            int calls = ItemCode(dds, str);
            char text[100];
            if (calls <= 0)
                snprintf(text, sizeof text, "No previous calls");
            else
                snprintf(text, sizeof text, "%li previous calls", (long)calls);
            int today = ItemCode(dds, dds->nSysRow[SYS_ZZZSTD]);
            if (today > 0)
                snprintf(text + strlen(text), sizeof text - strlen(text), " (%li today)", (long)today);
            SetDlgItemTextA(hdlg, IDD_NUMCALLSBEFORE, text);
        }
        EnableWindow(GetDlgItem(hdlg, IDD_SAMPLE), FALSE);
        EnableWindow(GetDlgItem(hdlg, IDD_APPOINT), FALSE);
        EnableWindow(GetDlgItem(hdlg, IDD_DEAD), FALSE);
        HWND list = GetDlgItem(hdlg, IDD_FAILLIST);
        int reasons = dds->nSysRow[SYS_ZZZSR];
        if (TrellanInUse(dds)) {
            // Continue later offers the appointment codes, Terminate the failure codes, a failed
            // contact from the call dialog (or after a redial) all of them.
            TrellanCodeSituation(CallFlowOf(dds)->nTrellanCallKind);
            TrellanCodeListFill(dds, list);
            SendMessageA(list, LB_SETCURSEL,
                         dds->nTrellanCode != 0 ? (WPARAM)TrellanCodeIndex(dds) : (WPARAM)-1, 0);
        } else {
            if (ItemPresent(dds, reasons)) ResponseListFill(hdlg, dds, reasons, 1, list);
            int current = CallFlowOf(dds)->nContactResult;
            SendMessageA(list, LB_SETCURSEL, current >= 2 ? (WPARAM)(current - 2) : (WPARAM)-1, 0);
        }
        FailButtonsEnable(hdlg, dds);
        SetFocus(list);
        return FALSE;
    }
    case WM_COMMAND: {
        DDS* dds = CallFlowDialogSession(hdlg);
        if (dds == nullptr) return FALSE;
        int id = LOWORD(wParam);
        if (id == IDD_FAILLIST) {
            if (HIWORD(wParam) == LBN_SELCHANGE) FailButtonsEnable(hdlg, dds);
            return TRUE;
        }
        if (id == IDCANCEL) {
            StoreReason(hdlg, dds);
            EndDialog(hdlg, -1);
            return TRUE;
        }
        if (id == IDD_HELP) {
            ShowHelpTopic(hdlg, HELP_DATAFAILBOX);
            return TRUE;
        }
        if (id == IDD_HISTORY) {
            CallFlowDialog(hdlg, dds, "DATAHISTORYBOX", DataHistory);
            return TRUE;
        }
        if (id != IDOK && id != IDD_APPOINT && id != IDD_DEAD && id != IDD_SAMPLE) return FALSE;
        int sel = SelectedReason(hdlg);
        if (sel < 0) {
            MessageBeep(MB_ICONHAND);
            if (id == IDOK) FailButtonsEnable(hdlg, dds);
            return TRUE;
        }
        StoreReason(hdlg, dds);
        int reason = sel + 2;
        switch (id) {
        case IDOK:
            // Only a button that is enabled is pressed: a completed interview gets no appointment.
            if (InRange(reason, projset.nApptFrom, projset.nApptTo) &&
                PressEnabledButton(hdlg, IDD_APPOINT) == 0)
                return TRUE;
            if (InRange(reason, projset.nDeadFrom, projset.nDeadTo) &&
                PressEnabledButton(hdlg, IDD_DEAD) == 0)
                return TRUE;
            if (PressEnabledButton(hdlg, IDD_SAMPLE) == 0) return TRUE;
            MessageBeep(MB_ICONHAND);
            return TRUE;
        case IDD_APPOINT:
            if (!ButtonOn(hdlg, id)) return TRUE;
            if (dds->vovev.nVovevType == VOVEV_TELEPHONE && AppointEntriesPresent(dds) &&
                CallFlowDialog(hdlg, dds, "DATAAPPOINTBOX", DataAppoint) == -1)
                return TRUE;
            EndDialog(hdlg, 2);
            return TRUE;
        case IDD_DEAD:
            if (ButtonOn(hdlg, id)) EndDialog(hdlg, 3);
            return TRUE;
        case IDD_SAMPLE:
            if (ButtonOn(hdlg, id)) EndDialog(hdlg, 4);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}
