// DATAABORTBOX, DATAHISTORYBOX and DATANEWSERIAL.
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

BOOL CallHistoryPresent(DDS* dds) {
    char text[300];
    if (ItemText(dds, dds->nSysRow[SYS_ZZZLR], text, sizeof text) > 0) return TRUE;
    return ItemCode(dds, dds->nSysRow[SYS_ZZZSR]) > 0;
}

std::string WeekdayLongDate(const SYSTEMTIME& day) {
    char weekday[80] = "", longDate[120] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, &day, "dddd", weekday, sizeof weekday);
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &day, nullptr, longDate, sizeof longDate);
    if (weekday[0] != 0 && strstr(longDate, weekday) != nullptr) return longDate;
    return std::string(weekday) + "  " + longDate;
}

void CallHistoryWhen(int32_t date, int32_t time, char* out, int size) {
    out[0] = 0;
    if (date <= 0 && time <= 0) {
        snprintf(out, size, "Unknown");
        return;
    }
    SYSTEMTIME st{};
    st.wYear = 2000;
    st.wMonth = 1;
    st.wDay = 1;
    YmdHmsToSystemTime(nullptr, date > 0 ? date : -1, time > 0 ? time : -1, &st);
    FILETIME ft;
    if (SystemTimeToFileTime(&st, &ft)) FileTimeToSystemTime(&ft, &st); // sets the weekday
    std::string text;
    if (date > 0) {
        text = WeekdayLongDate(st);
    }
    if (time > 0) {
        char hm[40] = "";
        GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, "HH':'mm", hm, sizeof hm);
        text += std::string("  ") + hm;
    }
    snprintf(out, size, "%s", text.c_str());
}

INT_PTR CALLBACK DataAbort(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = CallFlowDialogOpen(hdlg, lParam);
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
        ListFollowSize(hdlg, IDD_SOFARLIST, LOWORD(lParam), HIWORD(lParam));
        return FALSE;
    case WM_DESTROY:
        ListMarginsForget(hdlg);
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

INT_PTR CALLBACK DataHistory(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = CallFlowDialogOpen(hdlg, lParam);
        HWND list = GetDlgItem(hdlg, IDD_LIST);
        ViewAddColumn(hdlg, list, 0, 200, 0, "Called");
        ViewAddColumn(hdlg, list, 1, 200, 0, "Result");
        EDS reasons{};
        bool haveReasons = false;
        int sr0 = dds->nSysRow[SYS_ZZZSR];
        if (ItemPresent(dds, sr0)) haveReasons = EntryGetByNumber(dds->pdsAll[sr0].nEntry, &reasons) >= 0;
        int row = 0;
        for (int call = 9; call >= 0; --call) {
            char result[600] = "";
            if (ItemText(dds, dds->nSysRow[SYS_ZZZLR + call], result, sizeof result) == 0) {
                int code = ItemCode(dds, dds->nSysRow[SYS_ZZZSR + call]);
                if (code >= 1 && haveReasons) GetResponseText(hdlg, &reasons, code, 0, result, sizeof result);
            }
            if (result[0] == 0) continue;
            char when[200];
            CallHistoryWhen(ItemCode(dds, dds->nSysRow[SYS_ZZZDT + call]),
                            ItemCode(dds, dds->nSysRow[SYS_ZZZTM + call]), when, sizeof when);
            LVITEMA item{};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            item.pszText = when;
            int at = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
            item.iItem = at;
            item.iSubItem = 1;
            item.pszText = result;
            SendMessageA(list, LVM_SETITEMTEXTA, at, (LPARAM)&item);
            ++row;
        }
        char name[300];
        if (ItemText(dds, dds->nSysRow[SYS_ZZZLQN], name, sizeof name) > 0) {
            double share = PercentCompleted(dds, name);
            char text[400];
            if (share > 0)
                snprintf(text, sizeof text, "%4.0f%% completed\r\n", share);
            else
                snprintf(text, sizeof text, "%s", name);
            SetDlgItemTextA(hdlg, IDD_PERCENT, text);
        }
        const int edits[2] = {IDD_SHORT, IDD_LONG};
        const int slots[2] = {SYS_ZZZCOM, SYS_ZZZDET};
        for (int k = 0; k < 2; ++k) {
            int item = dds->nSysRow[slots[k]];
            if (!ItemPresent(dds, item) || dds->pdsAll[item].nValueType != VALUE_TEXT) {
                EnableWindow(GetDlgItem(hdlg, edits[k]), FALSE);
                continue;
            }
            SendDlgItemMessageA(hdlg, edits[k], EM_LIMITTEXT, dds->pdsAll[item].nWidth, 0);
            std::string text(dds->pdsAll[item].nWidth + 1, '\0');
            ItemText(dds, item, text.data(), (int)text.size());
            SetDlgItemTextA(hdlg, edits[k], text.c_str());
        }
        return TRUE;
    }
    case WM_COMMAND: {
        DDS* dds = CallFlowDialogSession(hdlg);
        if (dds == nullptr) return FALSE;
        int id = LOWORD(wParam);
        if (id != IDOK && id != IDCANCEL) return FALSE;
        const int edits[2] = {IDD_SHORT, IDD_LONG};
        const int slots[2] = {SYS_ZZZCOM, SYS_ZZZDET};
        for (int k = 0; k < 2; ++k) {
            int item = dds->nSysRow[slots[k]];
            if (!ItemPresent(dds, item) || dds->pdsAll[item].nValueType != VALUE_TEXT) continue;
            std::string text(dds->pdsAll[item].nWidth + 1, '\0');
            GetDlgItemTextA(hdlg, edits[k], text.data(), (int)text.size());
            char old[2];
            // An empty edit leaves an entry without a value as it was.
            if (text.c_str()[0] == 0 && dds->pdsAll[item].nState == 0 && ItemText(dds, item, old, 2) == 0)
                continue;
            ItemPutText(dds, item, text.c_str());
        }
        EndDialog(hdlg, 0);
        return TRUE;
    }
    }
    return FALSE;
}

INT_PTR CALLBACK DataNewSerial(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = CallFlowDialogOpen(hdlg, lParam);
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
        case IDCANCEL:
            EndDialog(hdlg, -1);
            return TRUE;
        case IDD_HELP:
            ShowHelpTopic(hdlg, HELP_DATANEWSERIAL);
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
        }
        return FALSE;
    }
    }
    return FALSE;
}
