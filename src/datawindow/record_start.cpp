// The start loop of a record and the next-serial dialog DATANEXTBOX.
#include "datawindow/record_start.h"

#include <cstdio>
#include <cstring>

#include "common/ads.h"
#include "common/numbers.h"
#include "datawindow/entry/show_entry.h"
#include "datawindow/layout.h"
#include "datawindow/modes.h"
#include "datawindow/record_reset.h"
#include "datawindow/window_state.h"
#include "datawindow_ids.h"
#include "common/text_fields.h"
#include "datawindow/record_end.h"
#include "records/items.h"
#include "records/sample_index.h"
#include "records/system_entries.h"
#include "routing/entry_logic.h"
#include "routing/record_system.h"
#include "records/record_locks.h"
#include "records/serial_index.h"
#include "routing/conditions_eval.h"
#include "routing/entry_order.h"
#include "shell_ids.h"
#include "telephone/call_dialog.h"
#include "telephone/call_notes.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/dialers/trellan.h"
#include "telephone/start_record.h"
#include "telephone_ids.h"

namespace {

void ClearKey(DDS* dds) {
    memset(&dds->key, 0, sizeof dds->key);
}

// A new record with the next serial: the start of an interview.
void NewRecordKey(HWND hwnd, DDS* dds, int issued) {
    ResetRecord(hwnd, dds);
    ClearKey(dds);
    dds->key.nSerial = dds->nNextSerial;
    dds->bSerialIssued = issued;
    datawindow::NameListCopy(hwnd, dds);
    int telnum = dds->nTelNumRow[0];
    if (dds->szTelNum[0] != 0 && ItemPresent(dds, telnum)) ItemPutText(dds, telnum, dds->szTelNum);
    TriesTodayCheck(hwnd, dds);
    CallNotesUpdate(hwnd, dds, 1);
}

// Close: the window stays open in view mode on the record of the key, or on the current index row.
int CloseToView(HWND hwnd, DDS* dds) {
    DataWindowOf(dds)->bRecordActive = 0;
    SetVovevMode(hwnd, dds, 5);
    int row = dds->key.nSerial > 0 ? SerialFind(hwnd, dds, dds->key.nSerial, 0) : -1;
    if (row < 0) {
        ClearKey(dds);
        datawindow::NameListCopy(hwnd, dds);
        RoutingOf(dds)->nMoveKind = MOVE_FORWARD;
        ShowEntry(hwnd, dds, 0);
        ShowRecordStatus(hwnd, dds);
        if (dds->nSerialMain > 0 && dds->nSerialRow >= 0 && dds->nSerialRow < dds->nSerialMain)
            row = dds->nSerialRow;
    }
    if (row >= 0) {
        ResetRecord(hwnd, dds);
        if (SerialIndexSelect(hwnd, dds, row) == 0) BeginRecordVovev(hwnd, dds);
    }
    bool loggedOff = TrellanInUse(dds) && TrellanLinkOf().nLogoffWait >= 100;
    if (loggedOff || dds->vovev.nSerialMethod == SERIAL_ISSUE || (!dds->bMenu && !dds->bToolbar))
        PostMessageA(hwnd, WM_COMMAND, IDM_EXIT, 0);
    return -1;
}

// Verify, update and view: the serial to open next.
int NextSerialChoose(HWND hwnd, DDS* dds) {
    RoutingState* rs = RoutingOf(dds);
    DataWindowState* dw = DataWindowOf(dds);
    if (dds->vovev.nSerialMethod == SERIAL_ISSUE) {
        ClearKey(dds);
        datawindow::NameListCopy(hwnd, dds);
        StatusBarLayout(hwnd, dds);
        DataWindowLayout(hwnd, dds);
        dw->bRecordActive = 0;
        rs->nMoveKind = MOVE_FORWARD;
        ShowEntry(hwnd, dds, 0);
        ShowRecordStatus(hwnd, dds);
        return -1;
    }
    dds->nNextSerial = dds->key.nSerial;
    if ((dds->bUpdate || dds->bVerify) && rs->bListExists && rs->nListMode == dds->nMode &&
        dds->hglbSerialMain != nullptr && dds->nSerialRow >= 0 && dds->nSerialRow < dds->nSerialMain) {
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
        // The index row still on the record just worked on moves on to the next record; a row the
        // verify or update command has placed elsewhere is the record to open.
        if (rows != nullptr && rows[dds->nSerialRow].nSerial == dds->key.nSerial &&
            dds->nSerialRow + 1 < dds->nSerialMain) {
            dds->nSerialRow++;
            dds->nNextSerial = rows[dds->nSerialRow].nSerial;
        } else if (rows != nullptr && rows[dds->nSerialRow].nSerial != dds->key.nSerial) {
            dds->nNextSerial = rows[dds->nSerialRow].nSerial;
        }
        if (rows != nullptr) GlobalUnlock(dds->hglbSerialMain);
    }
    int result = (int)CallFlowDialog(hwnd, dds, "DATANEXTBOX", DataNext);
    if (result != 0) {
        ClearKey(dds);
        datawindow::NameListCopy(hwnd, dds);
        StatusBarLayout(hwnd, dds);
        DataWindowLayout(hwnd, dds);
        rs->nMoveKind = MOVE_FORWARD;
        ShowEntry(hwnd, dds, 0);
        return result;
    }
    int row = SerialFind(hwnd, dds, dds->nNextSerial, 0);
    if (row < 0 || SerialIndexSelect(hwnd, dds, row) != 0) {
        ClearKey(dds);
        dds->key.nSerial = dds->nNextSerial;
    }
    datawindow::NameListCopy(hwnd, dds);
    TriesTodayCheck(hwnd, dds);
    return 0;
}

// The furthest item reached becomes current and the entry logic runs up to it.
void RunToFurthest(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    w->nCurrentItem = w->nFurthestItem;
    RunEntryLogic(hwnd, dds, 0, w->nFurthestItem, 1);
}

int StartInterview(HWND hwnd, DDS* dds) {
    dds->nOutcome = OUTCOME_NONE;
    RunToFurthest(hwnd, dds);
    return 0;
}

// A retrieved record closed with an outcome (aborted or partial): 0 when it stays on screen for
// keying, 1 when it was saved and let go.
int CloseWithOutcome(HWND hwnd, DDS* dds, int outcome) {
    dds->nOutcome = outcome;
    int end = dds->nSysRow[SYS_ZZZEND];
    if (end >= 0 && end < dds->nPdsAll) {
        ItemPutCode(dds, end, outcome);
        RoutingState* r = RoutingOf(dds);
        for (int row = 0; row < (int)r->rows.size(); ++row) {
            if (r->rows[row] == END_ROW_DATA || r->rows[row] < end) continue;
            r->nMoveKind = MOVE_FORWARD;
            if (ShowEntry(hwnd, dds, row) <= 0) {
                ShowEntryValue(hwnd, dds);
                return 0;
            }
        }
    }
    if (RecordSaveCheck(hwnd, dds, SAVE_REASON_DECIDED) > 0) return StartInterview(hwnd, dds);
    UnlockDataRecord(hwnd, dds, &dds->key);
    ClearKey(dds);
    return 1;
}

// The login and user number of the caller, the call result in the sample status and the record
// written back to the sample file; the index entry let go.
void SampleCallWrite(HWND hwnd, DDS* dds, int result) {
    RunToFurthest(hwnd, dds);
    QuotaWithdrawRecord(hwnd, dds, 1);
    if (int row = dds->nSysRow[SYS_ZZZUNM];
        row >= 0 && row < dds->nPdsAll && dds->pdsAll[row].nValueType == VALUE_TEXT) {
        IDS& d = dds->pdsAll[row];
        unsigned char* slot = dds->lpValues + d.nValueOffset;
        memset(slot, 0, d.nWidth + 1);
        CopyTextTail((char*)slot, d.nWidth + 1, lpads->szLogin);
        d.nState = 3;
    }
    if (int row = dds->nSysRow[SYS_ZZZUSM];
        row >= 0 && row < dds->nPdsAll && dds->pdsAll[row].nValueType == VALUE_INTEGER)
        ItemPutCode(dds, row, lpads->nUser);
    int n = dds->nSampleRecord;
    SerialItem before = dds->key;
    SampleStatusWrite(hwnd, dds, n, result);
    SampleRecordSave(hwnd, dds, result);
    if (before.nFirst != dds->key.nFirst || before.nLast != dds->key.nLast) SampleIndexWrite(hwnd, dds, n);
    SampleIndexUnlock(hwnd, dds, n);
}

// A partial or sample record retrieved by the start dialog: the call dialog and its result. 0 when
// the record is ready for keying, 1 to offer the next record, -1 to stop.
int RetrievedRecord(HWND hwnd, DDS* dds, int kind) {
    CallFlowState* cf = CallFlowOf(dds);
    DataWindowOf(dds)->bRecordActive = 1;
    ShowRecordStatus(hwnd, dds);
    int resumed = RecordResume(hwnd, dds);
    // A record the Trellan dialler did not offer is previewed to it.
    if (TrellanInUse(dds) && cf->nTrellanProcess == 0) {
        const char* number = dds->szTelNum;
        for (int k = 0; k < 5 && number[0] == 0; ++k)
            number = dds->szTelNums[k];
        TrellanPreview(hwnd, dds, dds->key.nSerial, number);
    }
    if (resumed != 0) {
        if (kind == START_PARTIAL) {
            PostMessageA(hwnd, WM_COMMAND, IDME_ABANDONQUICKLY, 0);
            return -1;
        }
        SampleIndexUnlock(hwnd, dds, dds->nSampleRecord);
        ClearKey(dds);
        return 1;
    }
    TelNumsFromRecord(hwnd, dds);
    TriesTodayCheck(hwnd, dds);
    int result = (int)CallFlowDialog(hwnd, dds, "DATADIALBOX", DataDial);
    cf->hwndDialDialog = nullptr;
    if (result >= 1) CallNotesUpdate(hwnd, dds, result == CALL_INTERVIEW ? 1 : 0);
    if (kind == START_PARTIAL) {
        switch (result) {
        case CALL_INTERVIEW:
        case CALL_LEAVE:
            return StartInterview(hwnd, dds);
        case CALL_APPOINTMENT:
            return CloseWithOutcome(hwnd, dds, OUTCOME_PARTIAL);
        case CALL_DEAD:
            return CloseWithOutcome(hwnd, dds, OUTCOME_ABORTED);
        default:
            UnlockDataRecord(hwnd, dds, &dds->key);
            ClearKey(dds);
            return 1;
        }
    }
    if (result < CALL_INTERVIEW || result > CALL_LEAVE) {
        SampleIndexUnlock(hwnd, dds, dds->nSampleRecord);
        ClearKey(dds);
        return 1;
    }
    SampleCallWrite(hwnd, dds, result);
    if (result == CALL_INTERVIEW) return StartInterview(hwnd, dds);
    if (result == CALL_APPOINTMENT) return CloseWithOutcome(hwnd, dds, OUTCOME_PARTIAL);
    ClearKey(dds);
    return 1;
}

int64_t TypedSerial(HWND hdlg) {
    char text[64] = "";
    GetDlgItemTextA(hdlg, IDD_SERIAL, text, sizeof text);
    return TypedNumberValue64(hdlg, 0, text, SerialWidth());
}

} // namespace

int StartNextRecord(HWND hwnd, DDS* dds) {
    ResetRecord(hwnd, dds);
    SetDataWindowTitle(hwnd, dds);
    if (!dds->bInput) return NextSerialChoose(hwnd, dds);
    CallFlowState* cf = CallFlowOf(dds);
    while (dds->bInput) {
        ResetRecord(hwnd, dds);
        dds->szTelNum[0] = 0;
        for (auto& slot : dds->szTelNums)
            slot[0] = 0;
        const char* box = dds->vovev.bHasSample ? "DATASTARTBOXS" : "DATASTARTBOX";
        int result = (int)CallFlowDialog(hwnd, dds, box, DataStart);
        cf->hwndStartDialog = nullptr;
        switch (result) {
        case START_PARTIAL:
        case START_SAMPLE: {
            int next = RetrievedRecord(hwnd, dds, result);
            if (next <= 0) return next;
            continue;
        }
        case START_TEST:
            ClearKey(dds);
            PostMessageA(hwnd, WM_COMMAND, dds->vovev.nVovevType < VOVEV_CAPI ? IDM_TESTPAPER : IDME_TESTCAI,
                         0);
            TriesTodayCheck(hwnd, dds);
            return -1;
        case START_CLOSE:
            return CloseToView(hwnd, dds);
        default: {
            int issued = dds->vovev.nSerialMethod == SERIAL_ISSUE && result == START_NEW_SERIAL;
            NewRecordKey(hwnd, dds, issued);
            return 0;
        }
        }
    }
    return -1;
}

INT_PTR CALLBACK DataNext(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = CallFlowDialogOpen(hdlg, lParam, false);
        CallFlowState* cf = CallFlowOf(dds);
        ++cf->nRefreshGuard;
        SendDlgItemMessageA(hdlg, IDD_SERIAL, EM_LIMITTEXT, SerialWidth(), 0);
        const int modes[3] = {IDD_VERIFY, IDD_UPDATE, IDD_VIEW};
        for (int id : modes)
            CheckDlgButton(hdlg, id, BST_UNCHECKED);
        if (dds->bTest) {
            for (int id : modes)
                ShowWindow(GetDlgItem(hdlg, id), SW_HIDE);
        } else {
            CheckDlgButton(hdlg,
                           dds->nMode == 3   ? IDD_VERIFY
                           : dds->nMode == 4 ? IDD_UPDATE
                                             : IDD_VIEW,
                           BST_CHECKED);
        }
        char serial[32];
        snprintf(serial, sizeof serial, "%lld", (long long)dds->nNextSerial);
        SetDlgItemTextA(hdlg, IDD_SERIAL, serial);
        SendDlgItemMessageA(hdlg, IDD_SERIAL, EM_SETSEL, 0, -1);
        SetFocus(GetDlgItem(hdlg, IDD_SERIAL));
        --cf->nRefreshGuard;
        return FALSE;
    }
    case WM_COMMAND: {
        DDS* dds = CallFlowDialogSession(hdlg);
        if (dds == nullptr) return FALSE;
        switch (LOWORD(wParam)) {
        case IDD_SERIAL: {
            if (HIWORD(wParam) == EN_CHANGE) SerialEditChanged(hdlg, dds);
            return TRUE;
        }
        case IDOK: {
            int64_t serial = TypedSerial(hdlg);
            if (dds->bTest && RoutingOf(dds)->bCapiLook) {
                dds->nNextSerial = serial;
                EndDialog(hdlg, 0);
                return TRUE;
            }
            int mode = IsDlgButtonChecked(hdlg, IDD_VERIFY) == BST_CHECKED   ? 3
                       : IsDlgButtonChecked(hdlg, IDD_UPDATE) == BST_CHECKED ? 4
                       : IsDlgButtonChecked(hdlg, IDD_VIEW) == BST_CHECKED   ? 5
                                                                             : 0;
            if (mode == 0) {
                MessageBeep(MB_ICONHAND);
                CheckDlgButton(hdlg, IDD_VIEW, BST_CHECKED);
                mode = 5;
            }
            if (serial <= 0 || SerialFind(hdlg, dds, serial, 1) < 0) {
                SendDlgItemMessageA(hdlg, IDD_SERIAL, EM_SETSEL, 0, -1);
                SetFocus(GetDlgItem(hdlg, IDD_SERIAL));
                return TRUE;
            }
            SetVovevMode(dds->hwnd, dds, mode);
            dds->nNextSerial = serial;
            EndDialog(hdlg, 0);
            return TRUE;
        }
        case IDCANCEL: {
            SetVovevMode(dds->hwnd, dds, 5);
            int64_t serial = TypedSerial(hdlg);
            if (serial > 0 && SerialFind(hdlg, dds, serial, -1) >= 0) {
                dds->nNextSerial = serial;
                EndDialog(hdlg, 0);
            } else {
                dds->nNextSerial = 0;
                EndDialog(hdlg, -1);
            }
            return TRUE;
        }
        case IDD_HELP:
            ShowHelpTopic(hdlg, HELP_DATANEXTBOX);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}
