// The start-of-interview dialog DATASTARTBOX / DATASTARTBOXS.
#include "telephone/start_record.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "routing/conditions_eval.h"
#include "routing/entry_order.h"
#include "datawindow_ids.h"
#include "questionnaire/entry_texts.h"
#include "questionnaire/project.h"
#include "records/record_clear.h"
#include "records/record_locks.h"
#include "records/serial_index.h"
#include "records/serial_issue.h"
#include "records/side_files.h"
#include "records/system_entries.h"
#include "records/usage_log.h"
#include "common/program.h"
#include "shell_ids.h"
#include "telephone/call_notes.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/dialers/dialler_view.h"
#include "telephone/dialers/trellan.h"
#include "telephone/quota_todo.h"
#include "telephone/quota_view.h"
#include "records/quota_file.h"
#include "records/partial_file.h"
#include "records/sample_index.h"
#include "records/sample_select.h"
#include "questionnaire/entry_store.h"
#include "telephone/suspended.h"
#include "telephone/appointments.h"
#include "telephone/todo_list.h"
#include "telephone_ids.h"

namespace {

// Decides which record an interviewer works on next: a new serial, a sample record, a partial
// interview or a call delivered by a dialler. DataStart hands each message to a helper. One that
// obtains a record ends the dialog with a START_ code or the negative result of the retrieval, and
// a refusal leaves the dialog open for another choice. Sample points, look-ahead and list filters
// are kept in the session's CallFlowState, from which DataStartRefresh redraws counts, quotas and
// lists. Code that writes the serial field itself raises nRefreshGuard first, so that
// SerialEditChanged ignores the change.
void SerialBox(HWND hwnd, int n, int64_t serial) {
    char text[64];
    snprintf(text, sizeof text, "Serial number %lld", (long long)serial);
    MessageShowText(hwnd, n, text, MB_OK | MB_ICONEXCLAMATION);
}

// The combo row is kept as nLookAhead, so the order gives that number its meaning: 3 is 1 hour, 13
// is Ever. Reordering would change what a kept choice stands for.
const char* const kAhead[14] = {"5 minutes", "15 minutes", "30 minutes", "1 hour", "2 hours",
                                "4 hours",   "8 hours",    "16 hours",   "1 day",  "2 days",
                                "4 days",    "1 week",     "2 weeks",    "Ever"};

// A name alone is not enough: it may be set before the file exists, so the disk is asked each
// time.
bool PartialFileThere(DDS* dds) {
    return dds->szPartialFile[0] != 0 && GetFileAttributesA(dds->szPartialFile) != INVALID_FILE_ATTRIBUTES;
}

// Used both to show the PDS button and to let PdsPress act, so the two cannot disagree.
bool DiallerShown(DDS* dds) {
    return CallFlowOf(dds)->bDiallerInUse && projset.nDiallerKind > 0 && !projset.bNoPDS;
}

// Governs only the Sample button. A project may hide the button and still use its sample, so
// counts and sample point combos ask bHasSample alone.
bool SampleShown(DDS* dds) {
    return dds->vovev.bHasSample && !projset.bNoSample;
}

// Passes at once when Trellan is not in use. On false the user has already been told, so callers
// simply return with the dialog unchanged.
bool LogonCheck(HWND hdlg, DDS* dds) {
    if (!TrellanInUse(dds) || CallFlowOf(dds)->bLogonDone) return true;
    ShowMessageBox(hdlg, "Trellan logon not completed yet", "Waiting for logon", MB_OK | MB_ICONWARNING);
    return false;
}

// These three arrays run in parallel: index j is the same sample point in each, and in
// nSamplePointRow and nPointSel.
const int kPointSel[4] = {IDD_POINTSEL1, IDD_POINTSEL2, IDD_POINTSEL3, IDD_POINTSEL4};
const int kPointToDo[4] = {IDD_POINTTODO1, IDD_POINTTODO2, IDD_POINTTODO3, IDD_POINTTODO4};
const int kPointCurr[4] = {IDD_POINTCURR1, IDD_POINTCURR2, IDD_POINTCURR3, IDD_POINTCURR4};

// "{any}" and the responses of sample point entry j; the stored choice clamped and selected.
int SamplePointComboFill(HWND hdlg, DDS* dds, HWND combo, int j) {
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    int row = dds->nSamplePointRow[j];
    EDS entry{};
    // The row is range-checked before it indexes pdsAll. On -1 the combo stays empty and
    // StartDialogOpen disables it.
    if (row < 0 || row >= dds->nPdsAll || EntryGetByNumber(dds->pdsAll[row].nEntry, &entry) < 0) return -1;
    // "{any}" takes row 0, so row n is response n and the selected row can be stored directly as
    // the choice.
    SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM) "{any}");
    for (int n = 1; n <= entry.nResponses; ++n) {
        char text[256] = "";
        GetResponseText(hdlg, &entry, n, 0, text, sizeof text);
        SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)text);
    }
    int32_t& choice = CallFlowOf(dds)->nPointSel[j];
    // The choice is a reference into the kept state, so the correction lasts. With 5 responses a
    // kept 7 becomes 5, and -1 becomes 0, which is "{any}".
    if (choice < 0 || choice > entry.nResponses) choice = choice < 0 ? 0 : entry.nResponses;
    SendMessageA(combo, CB_SETCURSEL, choice, 0);
    return 0;
}

SampleSelection CurrentSelection(DDS* dds) {
    CallFlowState* cf = CallFlowOf(dds);
    SampleSelection sel{};
    for (int j = 0; j < 4; ++j)
        sel.nPoint[j] = cf->nPointSel[j];
    // Points into the kept to-do table and is not a copy, so the selection must be made after
    // QuotaToDoRefresh and not be used across another one.
    sel.pToDo = cf->toDo.table.nRows > 0 ? &cf->toDo.table : nullptr;
    return sel;
}

// Reads the quota file and fills the to-do table and the To do / Current fields.
void QuotaToDoRefresh(HWND hdlg, DDS* dds) {
    // The fields are blanked before anything can fail, so an early return shows nothing and not
    // the figures of an earlier choice.
    for (int j = 0; j < 4; ++j) {
        SetDlgItemTextA(hdlg, kPointToDo[j], "");
        SetDlgItemTextA(hdlg, kPointCurr[j], "");
    }
    QuotaToDo& toDo = CallFlowOf(dds)->toDo;
    // Emptied ahead of the early returns for the same reason: SampleTake and SampleCountsRefresh
    // go on to use this table whether or not the quotas could be read.
    toDo = QuotaToDo{};
    VovevDef* def = &dds->vovev;
    if (!def->bHasSample || !def->bHasQuotas || dds->nSamplePoints == 0) return;
    if (QuotaFileLock(hdlg, def) != 0) return;
    if (QuotaFileRead(hdlg, def, 1) != 0) return;
    QuotaToDoFill(dds, CallFlowOf(dds)->nPointSel, &toDo);
    for (int j = 0; j < toDo.table.nRows; ++j) {
        // A point without quota control stays blank, which tells it apart from a controlled one
        // with 0 to do.
        if (!toDo.table.bControlled[j]) continue;
        // The last argument makes the number signed: a sum of -3 is shown as -3 and not as a huge
        // positive number.
        SetDlgItemInt(hdlg, kPointToDo[j], (UINT)toDo.nSumToDo[j], TRUE);
        SetDlgItemInt(hdlg, kPointCurr[j], (UINT)toDo.nSumCurrent[j], TRUE);
    }
}

// The counts callback gets a single context pointer, so the dialog and the session travel together
// in this.
struct CountsTarget {
    HWND hdlg;
    DDS* dds;
};

void SampleCountsToDialog(void* context, const SampleCounts* counts) {
    const CountsTarget* to = (const CountsTarget*)context;
    HWND hdlg = to->hdlg;
    SetDlgItemInt(hdlg, IDD_STOTAL, (UINT)counts->nTotal, FALSE);
    // With Trellan in use only the total is shown. Left and Fresh keep what they held, which is
    // blank after SampleCountsRefresh.
    if (TrellanInUse(to->dds)) return;
    SetDlgItemInt(hdlg, IDD_SREMAI, (UINT)counts->nLeft, FALSE);
    SetDlgItemInt(hdlg, IDD_SFRESH, (UINT)counts->nGroup[0], FALSE);
}

// The sample part of the display: Total, Left and Fresh for the chosen sample points.
void SampleCountsRefresh(HWND hdlg, DDS* dds) {
    for (int id : {IDD_STOTAL, IDD_SREMAI, IDD_SFRESH})
        SetDlgItemTextA(hdlg, id, "");
    // Must come before CurrentSelection, which points into the to-do table rebuilt here.
    QuotaToDoRefresh(hdlg, dds);
    if (!dds->vovev.bHasSample || SampleStatusRead(hdlg, dds) != 0) return;
    SampleSelection sel = CurrentSelection(dds);
    SampleCounts counts;
    SampleCount(dds, &sel, &counts);
    CountsTarget to{hdlg, dds};
    SampleCountsToDialog(&to, &counts);
}

// A negative row means the questionnaire lacks this system entry. The upper bound keeps out a row
// beyond the entries loaded.
bool HasEntry(DDS* dds, int slot) {
    return dds->nSysRow[slot] >= 0 && dds->nSysRow[slot] < dds->nPdsAll;
}

// The display: sample counts and quota to do, the appointment controls, the priority counts and the
// to-do list; with reread the partial file is scanned and the appointments built afresh.
void DataStartRefresh(HWND hdlg, DDS* dds, bool reread) {
    DiallerViewMessage(dds, "@SR start");
    // The wait cursor stays up through the file reading below, and the previous one is put back at
    // the end.
    HCURSOR cursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    SampleCountsRefresh(hdlg, dds);
    bool partials = PartialFileThere(dds);
    bool pri = HasEntry(dds, SYS_ZZZPRI), date = HasEntry(dds, SYS_ZZZADT);
    // Either of the two entries is enough to make the Any and Other filters usable.
    bool users = HasEntry(dds, SYS_ZZZUSA) || HasEntry(dds, SYS_ZZZUNF);
    EnableWindow(GetDlgItem(hdlg, IDD_PARTIAL), partials);
    EnableWindow(GetDlgItem(hdlg, IDD_APPCOUNTS), partials && pri);
    EnableWindow(GetDlgItem(hdlg, IDD_LISTANY), partials && users);
    EnableWindow(GetDlgItem(hdlg, IDD_LISTOTHER), partials && users);
    EnableWindow(GetDlgItem(hdlg, IDD_AHEAD), partials && date);
    EnableWindow(GetDlgItem(hdlg, IDD_APPDETAILS), partials && date);
    HWND list = GetDlgItem(hdlg, IDD_APPLIST);
    AppointCounts& appCounts = CallFlowOf(dds)->appCounts;
    if (partials) {
        AppointChoice choice;
        AppointChoiceOf(dds, &choice);
        if (reread) {
            MyAppointsBuild(hdlg, dds, &choice, &appCounts);
        } else {
            // Counted afresh over the items kept: the counts must agree with the list they head.
            appCounts = AppointCounts{};
            MyAppointsRefresh(hdlg, dds, &choice, &appCounts);
        }
    } else {
        // Items kept from an earlier scan are dropped together with their counts, so that the two
        // still agree.
        dds->nMyAppoints = 0;
        appCounts = AppointCounts{};
        // With neither a partial file nor a sample there is no stored record that a typed serial
        // could fetch.
        if (!dds->vovev.bHasSample) EnableWindow(GetDlgItem(hdlg, IDD_GETSERIAL), FALSE);
    }
    AppCountsFill(hdlg, dds, GetDlgItem(hdlg, IDD_APPCOUNTS), &appCounts, CallFlowOf(dds)->nPriorityChoice);
    SYSTEMTIME now;
    // Taken once after the appointments are settled, so the whole list is filled against the same
    // moment.
    GetLocalTime(&now);
    ToDoListFill(hdlg, dds, list, &now);
    ShowWindow(list, partials ? SW_SHOW : SW_HIDE);
    if (!partials) EnableWindow(list, FALSE);
    SetCursor(cursor);
    DiallerViewMessage(dds, "@SR end");
}

void SampleTake(HWND hdlg, DDS* dds) {
    if (!LogonCheck(hdlg, dds)) return;
    // The quotas are read again just before the check, since the figures on display may be older
    // than the file.
    QuotaToDoRefresh(hdlg, dds);
    if (!QuotaToDoCheck(hdlg, &CallFlowOf(dds)->toDo)) return;
    SampleSelection sel = CurrentSelection(dds);
    CountsTarget to{hdlg, dds};
    // The same callback as the display uses lets the counts be shown from within the search. Any
    // result but 0 leaves the dialog open.
    if (SampleGetNext(hdlg, dds, &sel, SampleCountsToDialog, &to) == 0) EndDialog(hdlg, START_SAMPLE);
}

int64_t TypedSerial(HWND hdlg) {
    char text[64] = "";
    GetDlgItemTextA(hdlg, IDD_SERIAL, text, sizeof text);
    return TypedNumberValue64(hdlg, 0, text, SerialWidth());
}

void SerialEditShow(HWND hdlg, DDS* dds, int64_t serial) {
    CallFlowState* cf = CallFlowOf(dds);
    char text[32];
    snprintf(text, sizeof text, "%lld", (long long)serial);
    // Setting the text sends EN_CHANGE before the call returns, and that would run
    // SerialEditChanged on text just written. A counter is used and not a flag, so that guarded
    // steps can nest.
    ++cf->nRefreshGuard;
    SetDlgItemTextA(hdlg, IDD_SERIAL, text);
    // Selects the whole number, so that the next key typed replaces it.
    SendDlgItemMessageA(hdlg, IDD_SERIAL, EM_SETSEL, 0, -1);
    --cf->nRefreshGuard;
}

// The typed serial for a new or retrieved record: 0 or less gives message 411, one already in the main
// data file 402. Returns the serial, or 0 when refused.
int64_t TypedSerialCheck(HWND hdlg, DDS* dds) {
    int64_t serial = TypedSerial(hdlg);
    if (serial <= 0) {
        MessageBeep(MB_ICONHAND);
        // INT64_MIN is shown as 0 in the message, not as a 20-character negative number.
        SerialBox(hdlg, 411, serial == INT64_MIN ? 0 : serial);
        return 0;
    }
    // A position of 0 or more means the serial was found, and 0 is a valid place, so the test is
    // not for non-zero.
    if (SerialFind(hdlg, dds, serial, -1) >= 0) {
        MessageBeep(MB_ICONHAND);
        SerialBox(hdlg, 402, serial);
        return 0;
    }
    return serial;
}

void AddNewSerial(HWND hdlg, DDS* dds) {
    if (!LogonCheck(hdlg, dds)) return;
    // Telephone numbers of the previous record are cleared first, or the new record would start
    // with them.
    dds->szTelNum[0] = 0;
    for (auto& slot : dds->szTelNums)
        slot[0] = 0;
    VovevDef* def = &dds->vovev;
    if (def->nSerialMethod == SERIAL_ISSUE) {
        // No serial issued (its box has told why): the start box stays for another choice.
        int64_t issued = SerialIssueNext(hdlg, dds);
        if (issued < 0) return;
        dds->nNextSerial = issued;
    } else {
        int64_t serial = TypedSerialCheck(hdlg, dds);
        if (serial <= 0) {
            // Offers the serial after the highest known: with nHighSerial at 1204 the field shows
            // 1205, selected for overtyping.
            SerialEditShow(hdlg, dds, dds->nHighSerial + 1);
            SetFocus(GetDlgItem(hdlg, IDD_SERIAL));
            return;
        }
        char digits[32];
        snprintf(digits, sizeof digits, "%lld", (long long)serial);
        // The digits are counted on the number itself. With a width of 4, serial 12345 has 5
        // digits and is refused with message 355.
        if ((int)strlen(digits) > SerialWidth()) {
            SerialBox(hdlg, 355, serial);
            return;
        }
        // The serial goes to the serial file under its lock before it is used, since the next
        // opening proposes the stored number plus one.
        if (def->nSerialMethod == SERIAL_REMEMBER) {
            if (SerialFileLock(hdlg, def) != 0) return;
            int64_t written = SerialFileWrite(hdlg, def, serial);
            SerialFileUnlock(hdlg, def);
            // Tested only after the unlock, so that a failed write does not leave the file locked.
            if (written < 0) return;
        }
        dds->nNextSerial = serial;
    }
    // For telephone work a second dialog must be confirmed. Any result but 0 returns to the start
    // box, and by then an issued or remembered serial has already been taken.
    if (def->nVovevType == VOVEV_TELEPHONE && CallFlowDialog(hdlg, dds, "DATANEWSERIAL", DataNewSerial) != 0)
        return;
    PartialFileClose(hdlg, dds, 0);
    EndDialog(hdlg, START_NEW_SERIAL);
}

void GetSerial(HWND hdlg, DDS* dds) {
    if (!LogonCheck(hdlg, dds)) return;
    int64_t serial = TypedSerialCheck(hdlg, dds);
    if (serial <= 0) return;
    int result = RecordRetrieveBySerial(hdlg, dds, serial);
    // A negative result is passed on unchanged as the dialog's own result. Otherwise no record was
    // obtained, and the focus goes back to the serial for another try.
    if (result < 0)
        EndDialog(hdlg, result);
    else
        SetFocus(GetDlgItem(hdlg, IDD_SERIAL));
}

void StartDialogOpen(HWND hdlg, DDS* dds) {
    CallFlowState* cf = CallFlowOf(dds);
    VovevDef* def = &dds->vovev;
    cf->hwndStartDialog = hdlg;
    DiallerViewMessage(dds, "@SI start");
    // Reset to a known state, so a count left from an earlier dialog cannot keep SerialEditChanged
    // switched off.
    cf->nRefreshGuard = 0;
    cf->nTrellanProcess = 0;
    if (cf->window.pfnListCheck != nullptr) cf->window.pfnListCheck(dds);
    // Held until the end of the opening, so that filling the serial field below does not trigger
    // the edit handling.
    ++cf->nRefreshGuard;
    SendDlgItemMessageA(hdlg, IDD_SERIAL, EM_LIMITTEXT, SerialWidth(), 0);

    bool pds = DiallerShown(dds), sample = SampleShown(dds), add = !projset.bNoAddSerial;
    ShowWindow(GetDlgItem(hdlg, IDD_PDS), pds ? SW_SHOW : SW_HIDE);
    EnableWindow(GetDlgItem(hdlg, IDD_PDS), pds);
    // The Sample button may be missing from the dialog template, so it is looked up before use.
    if (GetDlgItem(hdlg, IDD_SAMPLE) != nullptr) {
        ShowWindow(GetDlgItem(hdlg, IDD_SAMPLE), sample ? SW_SHOW : SW_HIDE);
        EnableWindow(GetDlgItem(hdlg, IDD_SAMPLE), sample);
    }
    ShowWindow(GetDlgItem(hdlg, IDD_ADDSERIAL), add ? SW_SHOW : SW_HIDE);
    // Stays disabled during the opening and is enabled near the end only if the partial file has
    // serials.
    EnableWindow(GetDlgItem(hdlg, IDD_NOREFRESH), FALSE);
    CheckDlgButton(hdlg, IDD_NOREFRESH, cf->nAutoRefresh == 3 ? BST_CHECKED : BST_UNCHECKED);
    bool sampleOk = false;
    if (def->bHasSample) {
        SetDlgItemTextA(hdlg, IDD_SAMPLEFILE, def->szSampleFile);
        bool indexOk = SampleIndexCheck(hdlg, dds) == 0;
        sampleOk = indexOk;
        // Posted, not sent: the dialog is still being set up, and the cancel is handled once that
        // is over, through the normal closing path.
        if (!indexOk) PostMessageA(hdlg, WM_COMMAND, IDCANCEL, 0);
        for (int j = 0; j < 4; ++j) {
            HWND combo = GetDlgItem(hdlg, kPointSel[j]);
            // The order of the tests matters: a combo is filled only when the index is good and
            // the point is in use. With 2 sample points, j of 2 and 3 are disabled along with
            // their quota fields.
            bool there = indexOk && j < dds->nSamplePoints && SamplePointComboFill(hdlg, dds, combo, j) == 0;
            EnableWindow(combo, there);
            EnableWindow(GetDlgItem(hdlg, kPointToDo[j]), there && def->bHasQuotas);
            EnableWindow(GetDlgItem(hdlg, kPointCurr[j]), there && def->bHasQuotas);
        }
    }
    if (def->bHasQuotas) SetDlgItemTextA(hdlg, IDD_QUOTAFILE, def->szQuotaFile);
    EnableWindow(GetDlgItem(hdlg, IDD_VIEWQUOTAS), def->bHasQuotas != 0);
    bool partials = PartialFileThere(dds);

    if (add) {
        if (def->nSerialMethod == SERIAL_ISSUE) {
            SetDlgItemTextA(hdlg, IDD_ISSUE, "New serials issued");
            // When serials are issued and there is nothing to retrieve, a typed serial would serve
            // no purpose.
            if (!partials && !def->bHasSample) EnableWindow(GetDlgItem(hdlg, IDD_SERIAL), FALSE);
        } else if (def->nSerialMethod == SERIAL_REMEMBER) {
            // Starts at -1 so that a failed lock and a failed read both end in the cancel below. A
            // stored 1200 makes 1201 the next serial.
            int64_t stored = -1;
            if (SerialFileLock(hdlg, def) == 0) {
                stored = SerialFileRead(hdlg, def);
                SerialFileUnlock(hdlg, def);
            }
            if (stored < 0)
                PostMessageA(hdlg, WM_COMMAND, IDCANCEL, 0);
            else
                dds->nNextSerial = stored + 1;
        }
        char text[32];
        snprintf(text, sizeof text, "%lld", (long long)dds->nNextSerial);
        SetDlgItemTextA(hdlg, IDD_SERIAL, text);
        SendDlgItemMessageA(hdlg, IDD_SERIAL, EM_SETSEL, 0, -1);
    }

    HWND ahead = GetDlgItem(hdlg, IDD_AHEAD);
    SendMessageA(ahead, CB_RESETCONTENT, 0, 0);
    // The look-ahead combo stays empty without the date entry, as there are no appointment times
    // to limit.
    if (dds->nSysRow[SYS_ZZZADT] >= 0) {
        for (const char* text : kAhead)
            SendMessageA(ahead, CB_ADDSTRING, 0, (LPARAM)text);
        SendMessageA(ahead, CB_SETCURSEL, cf->nLookAhead, 0);
    }
    // Without either user entry the list cannot be split by user, so Any is forced on and Other
    // off, whatever was kept.
    if (dds->nSysRow[SYS_ZZZUSA] < 0 && dds->nSysRow[SYS_ZZZUNF] < 0) {
        cf->bListAny = 1;
        cf->bListOther = 0;
    }
    CheckDlgButton(hdlg, IDD_LISTANY, cf->bListAny ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hdlg, IDD_LISTOTHER, cf->bListOther ? BST_CHECKED : BST_UNCHECKED);

    HWND list = GetDlgItem(hdlg, IDD_APPLIST);
    ViewAddColumn(hdlg, list, 0, 90, 1, "Serial");
    ViewAddColumn(hdlg, list, 1, 100, 0, "When");
    ViewAddColumn(hdlg, list, 2, 80, 0, "Priority");
    ViewAddColumn(hdlg, list, 3, 100, 0, "Comment");
    ViewAddColumn(hdlg, list, 4, 80, 0, "Who");
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)AppointImageList());

    bool reread = true;
    // nAutoRefresh moves on with each opening. The first turns 0 into 1 and scans. The second
    // turns 1 into 2 and scans, or into 3 without a scan if the date entry is missing. A value of
    // 2 has no case and scans each time, while 3 never scans here.
    switch (cf->nAutoRefresh) {
    case 0:
        cf->nAutoRefresh = 1;
        break;
    case 1:
        cf->nAutoRefresh = dds->nSysRow[SYS_ZZZADT] < 0 ? 3 : 2;
        reread = cf->nAutoRefresh == 2;
        break;
    case 3:
        reread = false;
        break;
    }
    // Skipped when the sample index failed its check, as the cancel posted above is about to close
    // the dialog.
    if (!def->bHasSample || sampleOk) DataStartRefresh(hdlg, dds, reread);

    // The first available of PDS, Sample and Add serial gets the focus, the same order in which
    // IDOK tries the buttons. Add serial counts only if serials are issued; otherwise the user has
    // to type one first.
    int focus = IDD_SERIAL;
    if (pds)
        focus = IDD_PDS;
    else if (sample)
        focus = IDD_SAMPLE;
    else if (add && def->nSerialMethod == SERIAL_ISSUE)
        focus = IDD_ADDSERIAL;
    SetFocus(GetDlgItem(hdlg, focus));
    // Makes the focused button the default one, so that Enter presses it. The serial field is no
    // button and is left out.
    if (focus == IDD_ADDSERIAL || focus == IDD_SAMPLE || focus == IDD_PDS)
        SendMessageA(hdlg, DM_SETDEFID, focus, 0);
    if (dds->nSerialPart > 0) EnableWindow(GetDlgItem(hdlg, IDD_NOREFRESH), TRUE);
    DiallerViewMessage(dds, "@SI end");
    InvalidateRect(hdlg, nullptr, TRUE);
    --cf->nRefreshGuard;
    DiallerViewMessage(dds, "@");
}

void ListRowToSerial(HWND hdlg, DDS* dds, LPARAM lParam, bool doubleClick) {
    NMITEMACTIVATE* hit = (NMITEMACTIVATE*)lParam;
    // A click in the list but beside any row gives -1.
    if (hit->iItem < 0) return;
    char text[33] = "";
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendDlgItemMessageA(hdlg, IDD_APPLIST, LVM_GETITEMTEXTA, hit->iItem, (LPARAM)&item);
    CallFlowState* cf = CallFlowOf(dds);
    ++cf->nRefreshGuard;
    SetDlgItemTextA(hdlg, IDD_SERIAL, text);
    --cf->nRefreshGuard;
    // A double click goes through the same checks as Get serial, including the logon and the main
    // file.
    if (doubleClick) GetSerial(hdlg, dds);
}

void PartialList(HWND hdlg, DDS* dds) {
    if (!LogonCheck(hdlg, dds)) return;
    // 0 means that a partial interview was chosen and retrieved. Any other result keeps the start
    // box open.
    if (CallFlowDialog(hdlg, dds, "DATAPARTIALBOX", DataPartial) == 0) EndDialog(hdlg, START_PARTIAL);
}

void AppointmentDetailsShow(HWND hdlg, DDS* dds) {
    CallFlowState* cf = CallFlowOf(dds);
    // Emptied before the call, so a serial chosen on an earlier visit is not taken for a new
    // choice.
    cf->szChosenSerial[0] = 0;
    INT_PTR result = CallFlowDialog(hdlg, dds, "DATAAPPLISTBOX", DataAppList);
    if (cf->szChosenSerial[0] != 0) {
        ++cf->nRefreshGuard;
        SetDlgItemTextA(hdlg, IDD_SERIAL, cf->szChosenSerial);
        --cf->nRefreshGuard;
    }
    // Two separate outcomes: a chosen serial is put in the field in any case, and only a non-zero
    // result also fetches it. The field must be set first, because GetSerial reads the number from
    // there.
    if (result != 0) GetSerial(hdlg, dds);
}

// After Sample, PDS or a cancelled wait: Sample, Partial list and the to-do list enabled again.
void StartTail(HWND hdlg, DDS* dds) {
    if (GetDlgItem(hdlg, IDD_SAMPLE) != nullptr && SampleShown(dds))
        EnableWindow(GetDlgItem(hdlg, IDD_SAMPLE), TRUE);
    if (PartialFileThere(dds)) {
        EnableWindow(GetDlgItem(hdlg, IDD_PARTIAL), TRUE);
        EnableWindow(GetDlgItem(hdlg, IDD_APPLIST), TRUE);
    }
}

void PdsWaitControls(HWND hdlg) {
    // The handle is tested because the Sample button may not be on this template.
    for (int id : {IDD_SAMPLE, IDD_PARTIAL, IDD_APPLIST})
        if (HWND h = GetDlgItem(hdlg, id)) EnableWindow(h, FALSE);
}

// Ends the start dialog with a retrieved or dialled record, the windows brought to the top first.
void EndToTop(HWND hdlg, DDS* dds, int result) {
    // The main window is raised before the dialog, so the dialog stays above it until it ends.
    if (dds->hwnd != nullptr) BringWindowToTop(dds->hwnd);
    BringWindowToTop(hdlg);
    EndDialog(hdlg, result);
}

// A Trellan Ready withdrawn: Unready, HangUp and the PDS button as it was.
void TrellanReadyCancel(HWND hdlg, DDS* dds) {
    TrellanUnready(hdlg, dds);
    TrellanHangUp(hdlg, dds);
    SetDlgItemTextA(hdlg, IDD_PDS, "&PDS...");
    EnableWindow(GetDlgItem(hdlg, IDD_PDS), TRUE);
    StartTail(hdlg, dds);
}

void PdsTrellan(HWND hdlg, DDS* dds) {
    if (!LogonCheck(hdlg, dds)) return;
    // The button has two roles: while a Ready is outstanding, nReadyWait is above 0 and a press
    // withdraws it.
    if (TrellanLinkOf().nReadyWait > 0) {
        TrellanReadyCancel(hdlg, dds);
        return;
    }
    PdsWaitControls(hdlg);
    // Time waited for an earlier Ready must not count towards giving up on this one.
    TrellanLinkOf().nReadyWaitTotal = 0;
    TrellanReady(hdlg, dds);
    SetDlgItemTextA(hdlg, IDD_PDS, "Cancel PDS");
}

void PdsTcp(HWND hdlg, DDS* dds) {
    char number[33] = "";
    // Without a number from the dialler nothing has been changed yet, so there is nothing to
    // restore.
    if (DiallerReady(hdlg, dds, number, sizeof number) != 0) return;
    lstrcpynA(dds->szTelNum, number, sizeof dds->szTelNum);
    EnableWindow(GetDlgItem(hdlg, IDD_PDS), FALSE);
    PdsWaitControls(hdlg);
    HCURSOR cursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    PartialFileClose(hdlg, dds, 0);
    // With no sample there is no record to look up, and the number copied to szTelNum starts a new
    // one.
    if (!dds->vovev.bHasSample) {
        SetCursor(cursor);
        EndToTop(hdlg, dds, START_DIALLED_NEW);
        return;
    }
    int found = RecordRetrieveByNumber(hdlg, dds, number);
    SetCursor(cursor);
    if (found < 0) {
        // The same mark that a connected Trellan call gets.
        CallFlowOf(dds)->nTrellanProcess = 1;
        EndToTop(hdlg, dds, found);
        return;
    }
    // No record belongs to the number: the buttons switched off above come back and the dialog
    // stays open.
    EnableWindow(GetDlgItem(hdlg, IDD_PDS), TRUE);
    StartTail(hdlg, dds);
}

void PdsPress(HWND hdlg, DDS* dds) {
    if (!DiallerShown(dds)) return;
    QuotaToDoRefresh(hdlg, dds);
    // A failed quota check stops the request before any dialler is asked for a call.
    if (!QuotaToDoCheck(hdlg, &CallFlowOf(dds)->toDo)) return;
    // Trellan is tested first. Of the other diallers only kind 1 is handled, and for the rest a
    // press does nothing.
    if (TrellanInUse(dds))
        PdsTrellan(hdlg, dds);
    else if (projset.nDiallerKind == 1)
        PdsTcp(hdlg, dds);
}

// IDM_WAITINGFORTRELLAN: the reply to Ready is overdue; the second report gives up.
void TrellanWaitReport(HWND hdlg, DDS* dds) {
    TrellanLink& link = TrellanLinkOf();
    DiallerViewMessage(dds, ">> Waiting for Trellan Ready reply");
    if (dds->vovev.bLogUsage) VovevLogWrite("Long wait for Trellan confirmation of Ready", "Trellan PDS");
    // Waits are added up across reports. With no wait set the limit is 90: a first report at 91 is
    // within 100 and waits on, and a second one at 91 brings 182 and cancels.
    link.nReadyWaitTotal += link.nReadyWait;
    int limit = projset.nDiallerWait > 0 ? projset.nDiallerWait : 90;
    if (link.nReadyWaitTotal <= limit + 10) {
        // Restarts the count at 1 and not 0, because 0 would make PdsTrellan take the Ready as no
        // longer outstanding.
        link.nReadyWait = 1;
        return;
    }
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    TrellanReadyCancel(hdlg, dds);
    ShowMessageBox(hdlg, "PDS request cancelled", "PDS took too long", MB_OK | MB_ICONWARNING);
}

// IDM_READYDONETRELLAN: the link offered a call (after Ready) or a preview; its record is retrieved.
void TrellanCallOffered(HWND hdlg, DDS* dds) {
    TrellanLink& link = TrellanLinkOf();
    CallFlowState* cf = CallFlowOf(dds);
    // Kind 1 is a connected call after Ready; any other kind is treated as a preview.
    bool ready = link.nCallKind == 1;
    if (dds->vovev.bLogUsage)
        VovevLogWrite(ready ? "Trellan Ready process" : "Trellan Preview process",
                      ready ? "Trellan Ready process" : "Trellan Preview process");
    DiallerViewStatus(dds, ready ? "Connected" : "Preview");
    cf->nTrellanProcess = ready ? 1 : 2;
    PartialFileClose(hdlg, dds, 0);
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    // Only a connected call may start a new record without a sample. A preview goes on to look up
    // its serial.
    if (ready && !dds->vovev.bHasSample) {
        EndToTop(hdlg, dds, START_DIALLED_NEW);
        return;
    }
    int found = RecordRetrieveBySerial(hdlg, dds, link.nCallSerial);
    if (found < 0) {
        EndToTop(hdlg, dds, found);
        return;
    }
    // The offered record could not be retrieved, so the call is hung up and completed, and the
    // dialog returns to its state before PDS was pressed.
    TrellanHangUp(hdlg, dds);
    TrellanComplete(hdlg, dds, "Happened here: DataStart");
    SetDlgItemTextA(hdlg, IDD_PDS, "&PDS...");
    EnableWindow(GetDlgItem(hdlg, IDD_PDS), TRUE);
    StartTail(hdlg, dds);
}

} // namespace

void SerialEditChanged(HWND hdlg, DDS* dds) {
    CallFlowState* cf = CallFlowOf(dds);
    // The change came from the program itself, not from the user.
    if (cf->nRefreshGuard > 0) return;
    char text[64] = "", typed[64];
    GetDlgItemTextA(hdlg, IDD_SERIAL, text, sizeof text);
    // The conversion rewrites text in place, so a copy is kept to see whether anything changed.
    memcpy(typed, text, sizeof typed);
    TypedNumberValue64(hdlg, 1, text, SerialWidth());
    // Text that is already right is not written back, which leaves the user's caret and selection
    // alone.
    if (strcmp(text, typed) == 0) return;
    DWORD caret = 0;
    SendDlgItemMessageA(hdlg, IDD_SERIAL, EM_GETSEL, (WPARAM)&caret, 0);
    ++cf->nRefreshGuard;
    SetDlgItemTextA(hdlg, IDD_SERIAL, text);
    // The caret keeps its place unless the text became shorter: if 5 characters shrink to 3, a
    // caret at 5 moves to 3.
    int at = (int)caret < (int)strlen(text) ? (int)caret : (int)strlen(text);
    SendDlgItemMessageA(hdlg, IDD_SERIAL, EM_SETSEL, at, at);
    --cf->nRefreshGuard;
}

INT_PTR CALLBACK DataStart(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        // No record is chosen yet: the key still holds the last one's serial.
        DDS* dds = CallFlowDialogOpen(hdlg, lParam, false);
        StartDialogOpen(hdlg, dds);
        // FALSE tells Windows that the focus has been set already. TRUE would move it to the first
        // control.
        return FALSE;
    }
    case WM_DESTROY: {
        DDS* dds = CallFlowDialogSession(hdlg);
        if (dds != nullptr) CallFlowOf(dds)->hwndStartDialog = nullptr;
        CallFlowOf(dds)->toDo = QuotaToDo{};
        HIMAGELIST images =
            (HIMAGELIST)SendDlgItemMessageA(hdlg, IDD_APPLIST, LVM_GETIMAGELIST, LVSIL_SMALL, 0);
        if (images != nullptr) ImageList_Destroy(images);
        return FALSE;
    }
    case WM_NOTIFY: {
        DDS* dds = CallFlowDialogSession(hdlg);
        NMHDR* hdr = (NMHDR*)lParam;
        if (dds == nullptr || hdr->idFrom != IDD_APPLIST) return FALSE;
        if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK)
            ListRowToSerial(hdlg, dds, lParam, hdr->code == NM_DBLCLK);
        return TRUE;
    }
    case WM_COMMAND: {
        DDS* dds = CallFlowDialogSession(hdlg);
        if (dds == nullptr) return FALSE;
        CallFlowState* cf = CallFlowOf(dds);
        // The notification code matters for the edit field and the combos, which also report
        // events other than a change.
        int id = LOWORD(wParam), code = HIWORD(wParam);
        switch (id) {
        case IDOK:
            // Enter tries PDS, Sample and Add serial in turn. A result of 0 means the button was
            // pressed; if none can be, it beeps.
            if (projset.nDiallerKind > 0 && PressEnabledButton(hdlg, IDD_PDS) == 0) return TRUE;
            if (dds->vovev.bHasSample && PressEnabledButton(hdlg, IDD_SAMPLE) == 0) return TRUE;
            if (PressEnabledButton(hdlg, IDD_ADDSERIAL) != 0) MessageBeep(MB_ICONHAND);
            return TRUE;
        case IDCANCEL:
        case IDD_CLOSE:
            if (dds->vovev.bLogUsage) VovevLogWrite("Start of interview closed", "Closing");
            PartialFileClose(hdlg, dds, 0);
            // The logoff comes before EndDialog, while the dialog window can still be passed to
            // it.
            if (TrellanInUse(dds)) TrellanLogoff(hdlg, dds);
            EndDialog(hdlg, START_CLOSE);
            return TRUE;
        case IDD_HELP:
            ShowHelpTopic(hdlg, HELP_DATASTARTBOX);
            return TRUE;
        case IDD_OPTIONS:
            if (CallFlowOf(dds)->window.pfnViewOptions != nullptr)
                CallFlowOf(dds)->window.pfnViewOptions(dds->hwnd != nullptr ? dds->hwnd : hdlg, dds, hdlg);
            return TRUE;
        case IDD_SERIAL:
            if (code == EN_CHANGE) SerialEditChanged(hdlg, dds);
            return TRUE;
        case IDD_GETSERIAL:
            GetSerial(hdlg, dds);
            return TRUE;
        case IDD_SAMPLE:
            // Without a sample this button does the work of Add serial.
            if (!dds->vovev.bHasSample)
                AddNewSerial(hdlg, dds);
            else
                SampleTake(hdlg, dds);
            return TRUE;
        case IDD_POINTSEL1:
        case IDD_POINTSEL2:
        case IDD_POINTSEL3:
        case IDD_POINTSEL4:
            if (code == CBN_SELCHANGE) {
                int sel = (int)SendDlgItemMessageA(hdlg, id, CB_GETCURSEL, 0, 0);
                // The subtraction relies on the four ids being consecutive: IDD_POINTSEL3 gives
                // index 2. No selection is reported as -1 and stored as 0, "{any}".
                cf->nPointSel[id - IDD_POINTSEL1] = sel < 0 ? 0 : sel;
                // The dialler link is told of the new sample point as well.
                if (TrellanInUse(dds))
                    TrellanSamplePoint(hdlg, dds, id - IDD_POINTSEL1, cf->nPointSel[id - IDD_POINTSEL1]);
                DataStartRefresh(hdlg, dds, true);
            }
            return TRUE;
        case IDD_ADDSERIAL:
            // The command can arrive while the button is hidden, so a project that bars adding
            // serials is respected here too.
            if (IsWindowVisible(GetDlgItem(hdlg, IDD_ADDSERIAL))) AddNewSerial(hdlg, dds);
            return TRUE;
        case IDD_TEST:
            PartialFileClose(hdlg, dds, 0);
            EndDialog(hdlg, START_TEST);
            return TRUE;
        case IDD_AHEAD:
            if (code == CBN_SELCHANGE) {
                int sel = (int)SendDlgItemMessageA(hdlg, IDD_AHEAD, CB_GETCURSEL, 0, 0);
                sel = sel < 0 ? 0 : sel;
                // Choosing the same row again skips the rescan of the partial file.
                if (sel != cf->nLookAhead) {
                    cf->nLookAhead = sel;
                    DataStartRefresh(hdlg, dds, true);
                }
            }
            return TRUE;
        case IDD_APPCOUNTS:
            if (code == CBN_SELCHANGE) {
                int sel = (int)SendDlgItemMessageA(hdlg, IDD_APPCOUNTS, CB_GETCURSEL, 0, 0);
                cf->nPriorityChoice = sel < 0 ? 0 : sel;
                DataStartRefresh(hdlg, dds, true);
            }
            return TRUE;
        case IDD_LISTANY:
            cf->bListAny = IsDlgButtonChecked(hdlg, IDD_LISTANY) == BST_CHECKED;
            DataStartRefresh(hdlg, dds, true);
            return TRUE;
        case IDD_LISTOTHER:
            cf->bListOther = IsDlgButtonChecked(hdlg, IDD_LISTOTHER) == BST_CHECKED;
            DataStartRefresh(hdlg, dds, true);
            return TRUE;
        case IDD_NOREFRESH:
            // Ticked stores 3, which stops the scan on opening. Unticked stores 2 and refreshes at
            // once, as the list may be out of date by then.
            cf->nAutoRefresh = IsDlgButtonChecked(hdlg, IDD_NOREFRESH) == BST_CHECKED ? 3 : 2;
            if (cf->nAutoRefresh == 2) DataStartRefresh(hdlg, dds, true);
            return TRUE;
        case IDD_VIEWQUOTAS:
            if (dds->vovev.bHasQuotas) ShowQuotaView(hdlg, &dds->vovev);
            return TRUE;
        case IDD_REFRESH:
            DataStartRefresh(hdlg, dds, true);
            return TRUE;
        case IDD_PARTIAL:
            PartialList(hdlg, dds);
            return TRUE;
        case IDD_APPDETAILS:
            AppointmentDetailsShow(hdlg, dds);
            return TRUE;
        case IDD_PDS:
            PdsPress(hdlg, dds);
            return TRUE;
        case IDM_WAITINGFORTRELLAN:
            // Messages from the link are ignored once Trellan is no longer in use.
            if (TrellanInUse(dds)) TrellanWaitReport(hdlg, dds);
            return TRUE;
        case IDM_READYDONETRELLAN:
            if (TrellanInUse(dds)) TrellanCallOffered(hdlg, dds);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}
