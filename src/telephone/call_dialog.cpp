// DATADIALBOX, the call of a retrieved record, and DATADIALNUMBER, the choice of its number.
#include "telephone/call_dialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "common/program.h"
#include "questionnaire/project.h"
#include "records/items.h"
#include "records/sample_select.h"
#include "records/system_entries.h"
#include "records/users.h"
#include "telephone/call_lists.h"
#include "telephone/call_notes.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/dialers/trellan.h"
#include "telephone/end_interview.h"
#include "telephone/call_history.h"
#include "telephone_ids.h"
#include "telephone/list_margins.h"

namespace {

const int kDialButtons[5] = {IDD_DIAL1, IDD_DIAL2, IDD_DIAL3, IDD_DIAL4, IDD_DIAL5};
const int kNumberEdits[5] = {IDD_NUMBER1, IDD_NUMBER2, IDD_NUMBER3, IDD_NUMBER4, IDD_NUMBER5};

int Sys(DDS* dds, int slot) {
    int row = dds->nSysRow[slot];
    return row >= 0 && row < dds->nPdsAll ? row : -1;
}

bool OutsideDialler(DDS* dds) {
    return CallFlowOf(dds)->bDiallerInUse && projset.nDiallerKind > 0;
}

bool NumbersHidden(DDS* dds) {
    return projset.bHideNumbers || dds->bHideNumbers;
}

// Slot k (1 to 5) without its blanks, at most 32 characters.
std::string SlotNumber(DDS* dds, int k) {
    std::string text;
    if (k < 1 || k > 5) return text;
    for (const char* p = dds->szTelNums[k - 1]; *p && text.size() < 32; ++p)
        if (*p != ' ') text += *p;
    return text;
}

bool NotTriedAllowed(DDS* dds) {
    return CallFlowOf(dds)->nTrellanProcess == 0 && !projset.bNoNotTried;
}

void Enable(HWND hdlg, std::initializer_list<int> ids, bool on) {
    for (int id : ids)
        EnableWindow(GetDlgItem(hdlg, id), on);
}

void CommentToRecord(HWND hdlg, DDS* dds) {
    int row = Sys(dds, SYS_ZZZCOM);
    if (row < 0 || dds->pdsAll[row].nValueType != VALUE_TEXT) return;
    char text[1000] = "";
    GetDlgItemTextA(hdlg, IDD_SHORT, text, sizeof text);
    ItemPutText(dds, row, text);
}

void CommentToEdit(HWND hdlg, DDS* dds) {
    int row = Sys(dds, SYS_ZZZCOM);
    if (row < 0 || dds->pdsAll[row].nValueType != VALUE_TEXT) {
        EnableWindow(GetDlgItem(hdlg, IDD_SHORT), FALSE);
        return;
    }
    std::string text(dds->pdsAll[row].nWidth + 1, '\0');
    ItemText(dds, row, &text[0], (int)text.size());
    SendDlgItemMessageA(hdlg, IDD_SHORT, EM_LIMITTEXT, dds->pdsAll[row].nWidth, 0);
    SetDlgItemTextA(hdlg, IDD_SHORT, text.c_str());
}

// The first number on the clipboard as text with CR LF.
void NumberToClipboard(HWND hdlg, const std::string& number) {
    std::string text = number + "\r\n";
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (h == nullptr) {
        MessageShowText(hdlg, 102, "TELNUM", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
    GlobalUnlock(h);
    if (!OpenClipboard(hdlg)) {
        GlobalFree(h);
        return;
    }
    EmptyClipboard();
    if (SetClipboardData(CF_TEXT, h) == nullptr) GlobalFree(h);
    CloseClipboard();
}

// Dials the number to dial: TAPI without an outside dialler, else through the dialler.
int DialNumber(HWND hwnd, DDS* dds, int tapiOperation) {
    CallFlowState* cf = CallFlowOf(dds);
    lstrcpynA(cf->szDialNumber, dds->szTelNum, sizeof cf->szDialNumber);
    dds->nCallsDialled++;
    if (OutsideDialler(dds)) return DialCurrentNumber(hwnd, dds);
    int result = TapiCall(hwnd, dds, tapiOperation);
    // The line's own end of the call (busy, no answer, rejected) is the reason offered on Failure.
    if (dds->nContactResult > 1) cf->nContactResult = dds->nContactResult;
    return result;
}

void HangUpCall(HWND hwnd, DDS* dds) {
    CallFlowState* cf = CallFlowOf(dds);
    cf->bHungUp = 1;
    if (OutsideDialler(dds) && TrellanInUse(dds)) {
        if (TrellanLinkOf().nReadyWait > 0) TrellanUnready(hwnd, dds);
        TrellanHangUp(hwnd, dds);
    } else if (OutsideDialler(dds) && cf->nTcpDialState == 2) {
        DiallerHangUp(hwnd, dds, cf->szDialNumber);
    } else {
        TapiCall(hwnd, dds, 5);
    }
    cf->nTcpDialState = 0;
    cf->nContactResult = 0;
    dds->nContactResult = 0;
}

const char kProceed[] = "Can the interview proceed?";
const char kByHand[] = "Dial by hand, then:";

const int kCallButtons[6] = {IDD_DROP, IDD_DIAL, IDD_DIALWAIT, IDD_NOT, IDD_SUCCESS, IDD_FAILURE};

void CallButtons(HWND hdlg, DDS* dds, bool dial, bool answer) {
    Enable(hdlg, {IDD_DROP}, true);
    Enable(hdlg, {IDD_DIAL, IDD_DIALWAIT}, dial);
    Enable(hdlg, {IDD_NOT}, answer && NotTriedAllowed(dds));
    Enable(hdlg, {IDD_SUCCESS, IDD_FAILURE}, answer);
}

void Dial(HWND hdlg, DDS* dds, bool wait) {
    CallFlowState* cf = CallFlowOf(dds);
    for (int id : kCallButtons)
        EnableWindow(GetDlgItem(hdlg, id), FALSE);
    cf->nWaitKind = wait ? 30 : 10;
    int count = TelNumCount(dds);
    if (count < 2) {
        std::string number = SlotNumber(dds, dds->nTelNumChosen);
        if (number.empty()) {
            MessageBeep(MB_ICONHAND);
            CallButtons(hdlg, dds, true, true);
            return;
        }
        lstrcpynA(dds->szTelNum, number.c_str(), sizeof dds->szTelNum);
        cf->bHungUp = 0;
        if (DialNumber(hdlg, dds, wait ? 2 : 1) < 0 && OutsideDialler(dds) && !wait) {
            // The dialler did not dial: Dial stays off until Hangup, and the operator dials by hand
            // and says how the call went.
            Enable(hdlg, {IDD_DROP}, true);
            Enable(hdlg, {IDD_NOT}, NotTriedAllowed(dds));
            Enable(hdlg, {IDD_SUCCESS, IDD_FAILURE}, true);
            SetDlgItemTextA(hdlg, IDD_PROCEED, kByHand);
            SendMessageA(hdlg, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(hdlg, IDD_SUCCESS), TRUE);
            return;
        }
        if (TrellanInUse(dds)) SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    } else if (CallFlowDialog(hdlg, dds, "DATADIALNUMBER", DataDialNumber) == -1) {
        CallButtons(hdlg, dds, true, true);
        return;
    }
    Enable(hdlg, {IDD_DROP}, true);
    if (!cf->bHungUp) {
        Enable(hdlg, {IDD_NOT}, NotTriedAllowed(dds));
        Enable(hdlg, {IDD_SUCCESS, IDD_FAILURE}, true);
    }
}

void HangUpButton(HWND hdlg, DDS* dds) {
    for (int id : kCallButtons)
        EnableWindow(GetDlgItem(hdlg, id), FALSE);
    HangUpCall(hdlg, dds);
    SetDlgItemTextA(hdlg, IDD_PROCEED, kProceed);
    CallButtons(hdlg, dds, true, true);
    if (TrellanInUse(dds) && TrellanLinkOf().nDialWait > 0) EnableWindow(GetDlgItem(hdlg, IDD_NOT), FALSE);
}

// Failure, Cancel and closing: the failed-contact reason, then the call hung up and ended.
void Failure(HWND hdlg, DDS* dds, bool button) {
    CallFlowState* cf = CallFlowOf(dds);
    if (button) {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        const TrellanLink& link = TrellanLinkOf();
        bool undone = link.nDialWait > 0 || !link.bConnected;
        if (TrellanInUse(dds) && cf->nTrellanProcess == 0 && undone &&
            ShowMessageBox(hdlg, "Do you want to fail this record before contact?",
                           "You have not completed a dial for this record",
                           MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
    }
    CommentToRecord(hdlg, dds);
    INT_PTR result = 2;
    if (Sys(dds, SYS_ZZZSR) < 0 && Sys(dds, SYS_ZZZLR) < 0) {
        cf->nContactResult = 1;
        dds->nContactResult = 1;
    } else {
        cf->nTrellanCallKind = 3;
        result = CallFlowDialog(hdlg, dds, "DATAFAILBOX", DataFail);
        if (result <= 0) return;
    }
    cf->hwndDialDialog = nullptr;
    if (OutsideDialler(dds) && TrellanInUse(dds)) {
        TrellanHangUp(hdlg, dds);
        TrellanComplete(hdlg, dds, "Happened here: DataDial");
    } else if (OutsideDialler(dds) && cf->nTcpDialState == 2) {
        DiallerHangUp(hdlg, dds, cf->szDialNumber);
    } else {
        TapiCall(hdlg, dds, 5);
    }
    cf->bHungUp = 1;
    cf->nTcpDialState = 0;
    dds->nCallsFailed++;
    EndDialog(hdlg, result);
}

void Open(HWND hdlg, DDS* dds) {
    CallFlowState* cf = CallFlowOf(dds);
    cf->hwndDialDialog = hdlg;
    if (TrellanInUse(dds)) {
        TrellanLink& link = TrellanLinkOf();
        link.nDialWait = link.nConnectWait = 0;
        link.bConnected = 0;
    }
    if (!NotTriedAllowed(dds)) EnableWindow(GetDlgItem(hdlg, IDD_NOT), FALSE);
    if (TelNumCount(dds) == 0) {
        Enable(hdlg, {IDD_DIAL, IDD_DIALWAIT}, false);
    } else if (!NumbersHidden(dds)) {
        // A hidden number is not handed to other programs either.
        NumberToClipboard(hdlg, SlotNumber(dds, dds->nTelNumChosen));
    }
    HWND list = GetDlgItem(hdlg, IDD_SOFARLIST);
    ListMarginsKeep(hdlg, IDD_SOFARLIST);
    EnableWindow(GetDlgItem(hdlg, IDD_HISTORY), FALSE);
    if (Sys(dds, SYS_ZZZSR) >= 0 || Sys(dds, SYS_ZZZLR) >= 0) {
        char text[600];
        EnableWindow(GetDlgItem(hdlg, IDD_HISTORY), DialLastCallText(hdlg, dds, text, sizeof text));
        SetDlgItemTextA(hdlg, IDD_LASTCALL, text);
    }
    char calls[100] = "";
    int32_t ever = Sys(dds, SYS_ZZZSTR) >= 0 ? ItemCode(dds, Sys(dds, SYS_ZZZSTR)) : 0;
    int32_t today = Sys(dds, SYS_ZZZSTD) >= 0 ? ItemCode(dds, Sys(dds, SYS_ZZZSTD)) : 0;
    if (ever > 0) {
        snprintf(calls, sizeof calls, "%li calls so far", (long)ever);
        if (today > 0)
            snprintf(calls + strlen(calls), sizeof calls - strlen(calls), " (%li today)", (long)today);
    }
    SetDlgItemTextA(hdlg, IDD_NUMCALLS, calls);
    CommentToEdit(hdlg, dds);
    RecordDataListFill(hdlg, dds);
    SetFocus(list);
}

} // namespace

bool DialLastCallText(HWND hwnd, DDS* dds, char* out, int size) {
    char result[300] = "";
    if (int lr = Sys(dds, SYS_ZZZLR); lr >= 0) ItemText(dds, lr, result, sizeof result);
    int sr = Sys(dds, SYS_ZZZSR);
    int32_t code = sr >= 0 ? ItemCode(dds, sr) : 0;
    if (result[0] == 0 && code >= 1) OutcomeResponseText(hwnd, dds, code, result);
    if (result[0] == 0 && code < 1) {
        snprintf(out, size, "No completed calls yet");
        return false;
    }
    int dt = Sys(dds, SYS_ZZZDT), tm = Sys(dds, SYS_ZZZTM);
    int32_t date = dt >= 0 ? ItemCode(dds, dt) : 0, time = tm >= 0 ? ItemCode(dds, tm) : 0;
    std::string text = "Last call  ";
    if (date > 0 || time > 0) {
        char when[200] = "";
        CallHistoryWhen(date, time, when, sizeof when);
        text += when;
    }
    text += std::string("  ") + result;
    if (int unm = Sys(dds, SYS_ZZZUNM); unm >= 0) {
        char name[200] = "";
        ItemText(dds, unm, name, sizeof name);
        text += std::string("  by ") + name;
    }
    if (int usm = Sys(dds, SYS_ZZZUSM); usm >= 0) {
        int32_t user = ItemCode(dds, usm);
        text += "  by " + std::to_string(user);
        char login[120] = "";
        if (dds->pUsers != nullptr && dds->nUsers > 0 &&
            DataGetUserName(hwnd, dds, user, login, sizeof login) == 0)
            text += std::string(" ") + login;
    }
    snprintf(out, size, "%s", text.c_str());
    return true;
}

int DialCurrentNumber(HWND hwnd, DDS* dds) {
    if (TrellanInUse(dds)) return TrellanDial(hwnd, dds);
    int result = DiallerDial(hwnd, dds, dds->szTelNum);
    if (result >= 0) CallFlowOf(dds)->nTcpDialState = 2;
    return result;
}

INT_PTR CALLBACK DataDial(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        Open(hdlg, CallFlowDialogOpen(hdlg, lParam, true));
        return FALSE;
    case WM_SIZE:
        ListFollowSize(hdlg, IDD_SOFARLIST, LOWORD(lParam), HIWORD(lParam));
        return FALSE;
    case WM_DESTROY: {
        DDS* dds = CallFlowDialogSession(hdlg);
        if (dds != nullptr && CallFlowOf(dds)->hwndDialDialog == hdlg)
            CallFlowOf(dds)->hwndDialDialog = nullptr;
        ListMarginsForget(hdlg);
        return FALSE;
    }
    case WM_COMMAND: {
        DDS* dds = CallFlowDialogSession(hdlg);
        if (dds == nullptr) return FALSE;
        switch (LOWORD(wParam)) {
        case IDD_HELP:
            ShowHelpTopic(hdlg, HELP_DATADIALBOX);
            return TRUE;
        case IDD_HISTORY:
            CallFlowDialog(hdlg, dds, "DATAHISTORYBOX", DataHistory);
            CommentToEdit(hdlg, dds);
            return TRUE;
        case IDD_DIAL:
        case IDD_DIALWAIT:
            if (IsWindowEnabled(GetDlgItem(hdlg, LOWORD(wParam))))
                Dial(hdlg, dds, LOWORD(wParam) == IDD_DIALWAIT);
            return TRUE;
        case IDD_DROP:
            HangUpButton(hdlg, dds);
            return TRUE;
        case IDDE_HANGUPON:
            Enable(hdlg, {IDD_DROP}, true);
            return TRUE;
        case IDM_BADNUMBERTRELLAN:
        case IDM_FAILEDDIALTRELLAN:
            SetCursor(LoadCursorA(nullptr, IDC_ARROW));
            Enable(hdlg, {IDD_DROP, IDD_DIAL, IDD_DIALWAIT, IDD_SUCCESS, IDD_FAILURE}, true);
            return TRUE;
        case IDD_SUCCESS:
        case IDOK:
            if (!IsWindowEnabled(GetDlgItem(hdlg, IDD_SUCCESS))) {
                MessageBeep(MB_ICONHAND);
                return TRUE;
            }
            CommentToRecord(hdlg, dds);
            dds->nCallsInterview++;
            CallFlowOf(dds)->hwndDialDialog = nullptr;
            EndDialog(hdlg, 1);
            return TRUE;
        case IDD_NOT:
            if (!IsWindowEnabled(GetDlgItem(hdlg, IDD_NOT))) {
                MessageBeep(MB_ICONHAND);
                return TRUE;
            }
            CommentToRecord(hdlg, dds);
            CallFlowOf(dds)->hwndDialDialog = nullptr;
            EndDialog(hdlg, 0);
            return TRUE;
        case IDD_FAILURE:
            if (IsWindowEnabled(GetDlgItem(hdlg, IDD_FAILURE))) Failure(hdlg, dds, true);
            return TRUE;
        case IDCANCEL:
            Failure(hdlg, dds, false);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}

INT_PTR CALLBACK DataDialNumber(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = (DDS*)lParam;
        SetWindowLongPtrA(hdlg, DWLP_USER, (LONG_PTR)dds);
        for (int k = 1; k <= 5; ++k) {
            std::string number = SlotNumber(dds, k);
            SetDlgItemTextA(hdlg, kNumberEdits[k - 1],
                            number.empty()       ? ""
                            : NumbersHidden(dds) ? "{hidden}"
                                                 : number.c_str());
            EnableWindow(GetDlgItem(hdlg, kDialButtons[k - 1]), !number.empty());
        }
        int first = dds->nTelNumChosen >= 1 && dds->nTelNumChosen <= 5 ? dds->nTelNumChosen : 1;
        SetFocus(GetDlgItem(hdlg, kDialButtons[first - 1]));
        return FALSE;
    }
    case WM_COMMAND: {
        DDS* dds = (DDS*)GetWindowLongPtrA(hdlg, DWLP_USER);
        if (dds == nullptr) return FALSE;
        int id = LOWORD(wParam);
        for (int k = 1; k <= 5; ++k) {
            if (id != kDialButtons[k - 1]) continue;
            std::string number = SlotNumber(dds, k);
            if (number.empty()) {
                MessageBeep(MB_ICONHAND);
                return TRUE;
            }
            CallFlowState* cf = CallFlowOf(dds);
            cf->bHungUp = 0;
            dds->nTelNumChosen = k;
            lstrcpynA(dds->szTelNum, number.c_str(), sizeof dds->szTelNum);
            DialNumber(hdlg, dds, cf->nWaitKind < 21 ? 1 : 2);
            EndDialog(hdlg, k);
            MessageBeep(MB_OK);
            return TRUE;
        }
        switch (id) {
        case IDD_DROP:
            HangUpCall(hdlg, dds);
            return TRUE;
        case IDOK:
            MessageBeep(MB_ICONHAND);
            return TRUE;
        default:
            return DialogCancelOrHelp(hdlg, id, IDD_HELP, HELP_DATADIALBOX);
        }
        return FALSE;
    }
    }
    return FALSE;
}
