// The data window's procedure: creation and teardown, owner-drawn lists, keys, notifications and
// colours, and the private commands that carry a record from start-up to the next record.
#include "datawindow/data_window.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"

#include "datawindow/commands.h"
#include "routing/conditions_eval.h"
#include "datawindow/entry/key_input.h"
#include "datawindow/entry/entry_texts.h"
#include "datawindow/entry/show_entry.h"
#include "datawindow/entry/validation.h"
#include "routing/entry_logic.h"
#include "routing/entry_order.h"
#include "datawindow/layout.h"
#include "datawindow/modes.h"
#include "datawindow/outside_program.h"
#include "datawindow/startup.h"
#include "datawindow/view_options.h"
#include "datawindow/serial_change.h"
#include "datawindow/window_state.h"
#include "datawindow_core_ids.h"
#include "datawindow_ids.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "datawindow/record_reset.h"
#include "records/record_clear.h"
#include "datawindow/record_end.h"
#include "records/record_io.h"
#include "records/sample_index.h"
#include "records/record_locks.h"
#include "records/serial_index.h"
#include "records/side_files.h"
#include "records/system_entries.h"
#include "common/program.h"
#include "shell_ids.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/end_interview.h"
#include "records/partial_file.h"
#include "datawindow/record_start.h"
#include "telephone/suspended.h"

namespace {

const int kDefaultRowHeight = 24;

void Beep() {
    MessageBeep(MB_ICONHAND);
}

// The current row holds an entry (not the end row, not before the first).
bool OnEntry(DDS* dds) {
    RoutingState* r = RoutingOf(dds);
    return r->nCurrentRow >= 0 && r->nCurrentRow < (int)r->rows.size() &&
           r->rows[r->nCurrentRow] != END_ROW_DATA;
}

void EmptyTypedKeys(DataWindowState* w) {
    w->nTypedKeys = 0;
    w->szTypedKeys[0] = 0;
    w->wszTypedKeys[0] = 0;
}

// Shows the current entry again (nMoveKind 3).
void ShowAgain(HWND hwnd, DDS* dds) {
    RoutingState* r = RoutingOf(dds);
    r->nMoveKind = MOVE_RESHOW;
    ShowEntry(hwnd, dds, r->nCurrentRow);
    ShowEntryValue(hwnd, dds);
}

void Post(HWND hwnd, int command) {
    PostMessageA(hwnd, WM_COMMAND, command, 0);
}

void LayOut(HWND hwnd, DDS* dds) {
    StatusBarLayout(hwnd, dds);
    DataWindowLayout(hwnd, dds);
}

// View options of the paper look (test: toolbar and menu on as well).
void ApplyPaperLook(DDS* dds, bool test) {
    RoutingState* r = RoutingOf(dds);
    dds->bShowList = 1;
    dds->bUpDown = 0;
    dds->bHistory = 1;
    r->bShowDisplay = 0;
    dds->bHoldQuestions = 0;
    dds->bNoneOption = 1;
    dds->bShowInvalid = 1;
    if (test) dds->bToolbar = dds->bMenu = 1;
    dds->bPaperLook = 1;
    r->bCapiLook = 0;
}

void ApplyCapiLook(DDS* dds) {
    RoutingState* r = RoutingOf(dds);
    dds->bShowList = 0;
    dds->bUpDown = 1;
    dds->bHistory = 0;
    dds->bShowFilters = dds->bShowVariables = 0;
    r->bShowDisplay = 1;
    dds->bHoldQuestions = 1;
    dds->bToolbar = dds->bMenu = 0;
    dds->bNoneOption = 0;
    dds->bShowInvalid = 0;
    r->bCapiLook = 1;
    dds->bPaperLook = 0;
}

// ---------------------------------------------------------------------------------------------
// Creation and teardown.

// The start dialog opens over a window whose entry list the view options have turned off.
void EntryListHiddenCheck(DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    if (!dds->bShowList && w->hwndNameList != nullptr && IsWindowVisible(w->hwndNameList) &&
        dds->hwnd != nullptr)
        DataWindowLayout(dds->hwnd, dds);
}

LRESULT OnCreate(HWND hwnd, LPARAM lParam) {
    CREATESTRUCTA* cs = (CREATESTRUCTA*)lParam;
    int startMode = cs != nullptr && cs->lpCreateParams != nullptr ? *(const int*)cs->lpCreateParams : 0;
    DDS* dds = DataStructureAlloc(hwnd);
    if (dds == nullptr) return -1;
    dds->pfnNewSerial = AskNewSerial;
    dds->pfnVerbatimQuestion = VerbatimQuestion;
    CallFlowOf(dds)->window = {DataWindowLayout, EntryListHiddenCheck, DataViewOptions};
    DataWindowForget(dds);
    RoutingForget(dds);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)dds);
    dds->nStartMode = startMode;
    DataWindowState* w = DataWindowOf(dds);
    w->hbrDarkRed = CreateSolidBrush(RGB(128, 0, 0));
    w->hbrRed = CreateSolidBrush(RGB(255, 0, 0));
    w->hbrGreen = CreateSolidBrush(RGB(0, 255, 0));
    w->hbrYellow = CreateSolidBrush(RGB(255, 255, 0));
    w->nFurthestAnswered = -1;
    ++nDataWindows;
    nModalDepth = 0;
    hwndAccel = hwnd;
    w->nStartupStage = 1;
    Post(hwnd, IDME_STARTUP);
    return 0;
}

void OnDestroy(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    CallFlowState* call = CallFlowOf(dds);
    if (call->bDiallerInUse) {
        if (projset.nDiallerKind == 2) {
            if (!call->bTrellanSent) TrellanHangUp(hwnd, dds);
        } else if (projset.nDiallerKind == 1 && call->nCallState == 2) {
            DiallerHangUp(hwnd, dds, call->szDialNumber);
        }
    }
    if (call->bTapiOpen) TapiCall(hwnd, dds, 9);
    PartialFileClose(hwnd, dds, 1);
    if (w->nStartupStage > 3) SerialIndexReset(hwnd, dds);
    DataClose(hwnd, dds, 1);
    if (MainKind()) {
        SerialFileClose(hwnd, &dds->vovev, 1);
        if (dds->vovev.bHasSample) {
            SampleIndexClose(hwnd, &dds->vovev, 1);
            SampleFileClose(hwnd, &dds->vovev, 1);
        }
        if (dds->vovev.bHasQuotas) QuotaFileClose(hwnd, &dds->vovev, 1);
    }
    hwndAccel = nullptr;
    nModalDepth = 1;
    if (call->bDiallerInUse && projset.nDiallerKind == 1) {
        DiallerClose(hwnd, dds);
        call->bDiallerInUse = 0;
        WSACleanup();
    }
    DestroyPanelControls(hwnd, dds);
    DestroyStatusControls(hwnd, dds);
    DeleteDataWindowFonts(hwnd, dds);
    for (HBRUSH* b : {&w->hbrDarkRed, &w->hbrRed, &w->hbrGreen, &w->hbrYellow}) {
        if (*b != nullptr) DeleteObject(*b);
        *b = nullptr;
    }
    if (w->hMenu != nullptr) {
        if (GetMenu(hwnd) == w->hMenu) SetMenu(hwnd, nullptr);
        DestroyMenu(w->hMenu);
        w->hMenu = nullptr;
    }
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    DataWindowForget(dds);
    RoutingForget(dds);
    DataStructureFree(hwnd, dds);
    --nDataWindows;
    if (MainKind()) {
        FreeProjectMemory(hwnd);
        PostQuitMessage(0);
    }
}

// ---------------------------------------------------------------------------------------------
// Size, owner-drawn lists, keys, notifications, colours.

LRESULT OnSize(HWND hwnd, DDS* dds, WPARAM wParam, LPARAM lParam) {
    DataWindowState* w = DataWindowOf(dds);
    if (w->hwndToolbar != nullptr) SendMessageA(w->hwndToolbar, TB_AUTOSIZE, 0, 0);
    if (wParam != SIZE_RESTORED && wParam != SIZE_MAXIMIZED)
        return DefWindowProcA(hwnd, WM_SIZE, wParam, lParam);
    int cx = LOWORD(lParam), cy = HIWORD(lParam);
    int minX = w->nPanelLeft + 240;
    int minY = w->nStatusHeight + 240;
    if (CallFlowOf(dds)->bDiallerInUse) minY += 2 * (w->nButtonHeight + 2);
    if (cx < minX || cy < minY) {
        RECT rc;
        GetWindowRect(hwnd, &rc);
        int growX = cx < minX ? minX - cx : 0;
        int growY = cy < minY ? minY - cy : 0;
        SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left + growX, rc.bottom - rc.top + growY,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    LayOut(hwnd, dds);
    if (w->bRecordActive) ShowAgain(hwnd, dds);
    if (w->hwndPicture != nullptr) {
        RECT rc;
        GetWindowRect(hwnd, &rc);
        MoveWindow(w->hwndPicture, 0, 0, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
}

void OnMeasureItem(DDS* dds, MEASUREITEMSTRUCT* mi) {
    DataWindowState* w = DataWindowOf(dds);
    if (mi->CtlID == IDDE_NAMELIST) {
        mi->itemHeight = w->tmFont[DWFONT_RESPONSE].tmHeight > 0 ? w->tmFont[DWFONT_RESPONSE].tmHeight : 16;
    } else if (mi->CtlID == IDDE_RESPLIST) {
        int row = (int)mi->itemID;
        mi->itemHeight = row >= 0 && row < (int)w->rowHeights.size() && w->rowHeights[row] > 0
                             ? w->rowHeights[row]
                             : kDefaultRowHeight;
    } else {
        mi->itemHeight = kDefaultRowHeight;
    }
}

std::wstring Widen(const char* text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring out(n - 1, 0);
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    return out;
}

void DrawEntryRow(DDS* dds, DRAWITEMSTRUCT* di) {
    if (di->itemID == (UINT)-1) return;
    int item = (int)di->itemData;
    std::string text;
    COLORREF fg = GetSysColor(COLOR_GRAYTEXT), bg = GetSysColor(COLOR_WINDOW);
    if (item < 0 || item >= dds->nPdsAll || dds->pdsAll == nullptr) {
        text = DataWindowText(IDS_DW_END);
    } else {
        const IDS& d = dds->pdsAll[item];
        text = d.szName;
        if (dds->nOutcome > 0 && d.nMinusOne >= 0) {
            char buf[64];
            snprintf(buf, sizeof buf, DataWindowText(IDS_DW_SECONDS).c_str(), (long long)d.nMinusOne);
            text += buf;
        }
        if (d.nState == 3) {
            fg = GetSysColor(COLOR_WINDOWTEXT);
        } else if (d.nState == 1 || d.nState == 2) {
            fg = GetSysColor(COLOR_BTNTEXT);
            bg = GetSysColor(COLOR_BTNSHADOW);
        }
    }
    if (di->itemState & ODS_SELECTED) {
        fg = GetSysColor(COLOR_HIGHLIGHTTEXT);
        bg = GetSysColor(COLOR_HIGHLIGHT);
    }
    COLORREF oldFg = SetTextColor(di->hDC, fg);
    COLORREF oldBg = SetBkColor(di->hDC, bg);
    std::wstring wide = Widen(text.c_str());
    ExtTextOutW(di->hDC, di->rcItem.left + 2, di->rcItem.top, ETO_OPAQUE, &di->rcItem, wide.c_str(),
                (UINT)wide.size(), nullptr);
    SetTextColor(di->hDC, oldFg);
    SetBkColor(di->hDC, oldBg);
}

void DrawResponseRow(DDS* dds, DRAWITEMSTRUCT* di) {
    if (di->itemID == (UINT)-1) return;
    DataWindowState* w = DataWindowOf(dds);
    int row = (int)di->itemData;
    const char* code = "";
    const char* text = "";
    const char* store =
        dds->hglbRespAllText != nullptr ? (const char*)GlobalLock(dds->hglbRespAllText) : nullptr;
    if (store != nullptr && row >= 0 && row < (int)w->nListResponse.size()) {
        int response = w->nListResponse[row];
        if (response >= 0 && response < (int)w->nRespLine.size() && w->nRespLine[response] >= 0) {
            code = store + w->nRespLine[response];
            text = code + strlen(code) + 1;
        }
    }
    bool unset = strncmp(code, "---", 3) == 0;
    bool selected = (di->itemState & ODS_SELECTED) != 0;
    COLORREF fg =
        selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(unset ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
    COLORREF bg = selected ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_WINDOW);
    COLORREF oldFg = SetTextColor(di->hDC, fg);
    COLORREF oldBg = SetBkColor(di->hDC, bg);
    HBRUSH brush = CreateSolidBrush(bg);
    FillRect(di->hDC, &di->rcItem, brush);
    DeleteObject(brush);
    std::wstring wcode = Widen(code), wtext = Widen(text);
    RECT rc = di->rcItem;
    rc.left += 2;
    DrawTextW(di->hDC, wcode.c_str(), (int)wcode.size(), &rc, DT_SINGLELINE | DT_NOPREFIX);
    rc = di->rcItem;
    rc.left += w->nKeyColumn > 0 ? w->nKeyColumn : 40;
    DrawTextW(di->hDC, wtext.c_str(), (int)wtext.size(), &rc, DT_WORDBREAK | DT_NOPREFIX);
    if (store != nullptr) GlobalUnlock(dds->hglbRespAllText);
    SetTextColor(di->hDC, oldFg);
    SetBkColor(di->hDC, oldBg);
}

// Puts the typed keys into the edit and the echo field after a backspace.
void RefreshTypedKeys(DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    ++w->nBusy;
    if (w->nCurrentType >= VALUE_REAL && w->nCurrentType <= VALUE_TEXT) {
        if (w->hwndRespEdit != nullptr) SetWindowTextA(w->hwndRespEdit, w->szTypedKeys);
        std::wstring echo = Widen(w->szTypedKeys);
        ShowEchoText(dds, echo.c_str());
    } else if (w->nCurrentType == VALUE_VERBATIM) {
        if (w->hwndRespVerb != nullptr) SetWindowTextW(w->hwndRespVerb, w->wszTypedKeys);
        ShowEchoText(dds, w->wszTypedKeys);
    } else if (w->nCurrentType == VALUE_DATE || w->nCurrentType == VALUE_TIME) {
        // The digits typed towards the date or time are only in the echo field.
        std::wstring echo = Widen(w->szTypedKeys);
        ShowEchoText(dds, echo.c_str());
    }
    --w->nBusy;
}

// A typed character; false when keys are not taken now.
bool OnTypedKey(HWND hwnd, DDS* dds, unsigned code) {
    DataWindowState* w = DataWindowOf(dds);
    if (w->nStartupStage <= 3 || !w->bRecordActive) return false;
    int key = (int)(code & 0xFF);
    wchar_t wide = w->nCurrentType == VALUE_VERBATIM ? (wchar_t)(code & 0xFFFF) : L' ';
    if (key == VK_BACK) {
        if (!OnEntry(dds) || w->nTypedKeys <= 0) {
            Beep();
            EmptyTypedKeys(w);
            return true;
        }
        --w->nTypedKeys;
        w->szTypedKeys[w->nTypedKeys] = 0;
        size_t wl = wcslen(w->wszTypedKeys);
        if (wl > 0) w->wszTypedKeys[wl - 1] = 0;
        RefreshTypedKeys(dds);
        return true;
    }
    if (key == '*' && w->nTypedKeys == 0) {
        Post(hwnd, IDM_EMPTY);
        return true;
    }
    if (key >= 32 && key <= 127) EntryKeyTyped(hwnd, dds, key, wide, 0);
    return true;
}

LRESULT OnNotify(HWND hwnd, DDS* dds, WPARAM wParam, LPARAM lParam) {
    DataWindowState* w = DataWindowOf(dds);
    NMHDR* nm = (NMHDR*)lParam;
    if (w->nStartupStage <= 3 || nm == nullptr) return DefWindowProcA(hwnd, WM_NOTIFY, wParam, lParam);
    bool dateEntry = w->nCurrentType == VALUE_DATE || w->nCurrentType == VALUE_TIME;
    if (nm->code == DTN_DATETIMECHANGE && dateEntry) {
        if (dds->bView) {
            Beep();
        } else if (!dds->bVerify && dds->nChanged == RECORD_UNCHANGED) {
            if (LockDataRecord(hwnd, dds, &dds->key, 0) == 0) dds->nChanged = RECORD_TYPED;
        }
        return 0;
    }
    if (nm->code == NM_SETFOCUS && dateEntry && nm->hwndFrom == w->hwndPicker) {
        SYSTEMTIME st;
        if (DateTime_GetSystemtime(nm->hwndFrom, &st) != GDT_VALID) {
            GetLocalTime(&st);
            DateTime_SetSystemtime(nm->hwndFrom, GDT_VALID, &st);
        }
        return 0;
    }
    if (nm->code == TTN_NEEDTEXTA) {
        NMTTDISPINFOA* tt = (NMTTDISPINFOA*)lParam;
        tt->hinst = GetModuleHandleA(nullptr);
        tt->lpszText = MAKEINTRESOURCEA(tt->hdr.idFrom);
        return 0;
    }
    if (nm->code == TTN_NEEDTEXTW) {
        NMTTDISPINFOW* tt = (NMTTDISPINFOW*)lParam;
        tt->hinst = GetModuleHandleA(nullptr);
        tt->lpszText = MAKEINTRESOURCEW(tt->hdr.idFrom);
        return 0;
    }
    return DefWindowProcA(hwnd, WM_NOTIFY, wParam, lParam);
}

LRESULT OnColorStatic(HWND hwnd, DDS* dds, WPARAM wParam, LPARAM lParam) {
    DataWindowState* w = DataWindowOf(dds);
    HDC hdc = (HDC)wParam;
    HWND ctl = (HWND)lParam;
    const int call = CallFlowOf(dds)->nCallState;
    if (ctl != nullptr && ctl == w->hwndStatus[STATUS_MODE] && call >= 1 && call <= 3) {
        HBRUSH brush = call == 1 ? w->hbrYellow : call == 2 ? w->hbrGreen : w->hbrRed;
        COLORREF colour = call == 1 ? RGB(255, 255, 0) : call == 2 ? RGB(0, 255, 0) : RGB(255, 0, 0);
        SetTextColor(hdc, RGB(0, 0, 0));
        SetBkColor(hdc, colour);
        return (LRESULT)brush;
    }
    if (ctl != nullptr && ctl == w->hwndStatus[STATUS_DATAFILE]) {
        char text[4] = "";
        GetWindowTextA(ctl, text, sizeof text);
        if (text[0] == '>' && text[1] == '>') {
            SetTextColor(hdc, RGB(255, 0, 0));
            SetBkColor(hdc, GetSysColor(COLOR_DESKTOP));
            return (LRESULT)GetSysColorBrush(COLOR_DESKTOP);
        }
    }
    return DefWindowProcA(hwnd, WM_CTLCOLORSTATIC, wParam, lParam);
}

LRESULT OnColorEdit(HWND hwnd, DDS* dds, WPARAM wParam, LPARAM lParam) {
    DataWindowState* w = DataWindowOf(dds);
    HDC hdc = (HDC)wParam;
    HWND ctl = (HWND)lParam;
    if (ctl != nullptr && ctl == w->hwndQuestion) {
        SetTextColor(hdc, w->crQuestion);
        SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
        return (LRESULT)(w->hbrWindow != nullptr ? w->hbrWindow : GetSysColorBrush(COLOR_WINDOW));
    }
    if (ctl != nullptr && ctl == w->hwndPuncher && w->hbrInstruction != nullptr &&
        w->crInstruction != CLR_INVALID) {
        SetTextColor(hdc, RGB(0, 0, 0));
        SetBkColor(hdc, w->crInstruction);
        return (LRESULT)w->hbrInstruction;
    }
    return DefWindowProcA(hwnd, WM_CTLCOLOREDIT, wParam, lParam);
}

void HangUpFromStatus(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    CallFlowState* call = CallFlowOf(dds);
    if (!call->bDiallerInUse)
        TapiCall(hwnd, dds, 5);
    else if (projset.nDiallerKind == 2)
        TrellanHangUp(hwnd, dds);
    else
        DiallerHangUp(hwnd, dds, call->szDialNumber);
    call->nCallState = 0;
    dds->nTrellanCode = 0;
    call->bTrellanSent = 0;
    call->nCallWord = 0;
    if (w->hwndStatus[STATUS_MODE] != nullptr) {
        InvalidateRect(w->hwndStatus[STATUS_MODE], nullptr, TRUE);
        UpdateWindow(w->hwndStatus[STATUS_MODE]);
    }
}

// ---------------------------------------------------------------------------------------------
// The record chain.

void NextDo(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    RoutingState* r = RoutingOf(dds);
    if (!w->bRecordActive || KeyVovevPending(hwnd, dds) != 0) return;
    // A display entry's clip plays and its picture is shown before the entry is left.
    if (DisplayEntryMedia(hwnd, dds) != 0) return;
    if (OnEntry(dds) && AcceptResponse(hwnd, dds, 1) < 0) {
        ShowAgain(hwnd, dds);
        return;
    }
    r->nMoveKind = MOVE_FORWARD;
    int shown = ShowEntry(hwnd, dds, r->nCurrentRow + 1);
    if (shown == 1) {
        if (RecordEndCheck(hwnd, dds, 0) != 0) {
            ShowAgain(hwnd, dds);
            return;
        }
        Post(hwnd, IDME_ANOTHERSERIAL);
    }
    ShowEntryValue(hwnd, dds);
}

void AnotherSerial(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    w->bRecordActive = 0;
    ClearRecord(hwnd, dds);
    // The finished record (saved or discarded) no longer holds changes or a new serial: the next
    // record's leave check must not offer to save it again.
    dds->nChanged = RECORD_UNCHANGED;
    dds->bSerialIssued = 0;
    ShowRecordStatus(hwnd, dds);
    RoutingOf(dds)->nMoveKind = MOVE_NONE;
    ShowEntry(hwnd, dds, 0);
    int next = NextRecordCommand(dds);
    if (next != 0) Post(hwnd, next);
}

void StartupTwo(HWND hwnd, DDS* dds) {
    DataWindowOf(dds)->nStartupStage = 4;
    if (MainKind()) {
        Post(hwnd, dds->vovev.nVovevType < VOVEV_CAPI ? IDM_ADDSERIAL : IDME_ADDCAI);
        return;
    }
    if (dds->nStartMode == 2 || dds->nStartMode == 3) {
        dds->vovev.nVovevType = dds->nStartMode;
        Post(hwnd, IDME_TESTCAI);
    } else {
        dds->vovev.nVovevType = VOVEV_PAPER;
        Post(hwnd, dds->nStartMode == 1 ? IDM_TESTPAPER : IDM_OPENFILE);
    }
}

void NewRecord(HWND hwnd, DDS* dds, int command) {
    RoutingState* r = RoutingOf(dds);
    bool capi = command == IDME_ADDCAI;
    if (MainKind() && (capi ? dds->vovev.nVovevType <= VOVEV_PAPER : dds->vovev.nVovevType > VOVEV_PAPER))
        return;
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    SetVovevMode(hwnd, dds, 2);
    if (capi && !r->bCapiLook) {
        ApplyCapiLook(dds);
        LayOut(hwnd, dds);
    } else if (!capi && !dds->bPaperLook) {
        ApplyPaperLook(dds, false);
        LayOut(hwnd, dds);
    }
    if (StartNextRecord(hwnd, dds) != 0) return;
    BeginRecordVovev(hwnd, dds);
}

void TestRecord(HWND hwnd, DDS* dds, int command) {
    RoutingState* r = RoutingOf(dds);
    bool capi = command == IDME_TESTCAI;
    if (RecordLeaveCheck(hwnd, dds, 0) != 0) return;
    if (!MainKind() && dds->bDataOpen) {
        SerialIndexReset(hwnd, dds);
        DataClose(hwnd, dds, 1);
        SetDataWindowTitle(hwnd, dds);
        ShowRecordStatus(hwnd, dds);
        ShowEntry(hwnd, dds, 0);
    }
    ResetRecord(hwnd, dds);
    if (capi && !r->bCapiLook) {
        ApplyCapiLook(dds);
        LayOut(hwnd, dds);
    } else if (!capi && !dds->bPaperLook) {
        ApplyPaperLook(dds, true);
        LayOut(hwnd, dds);
    }
    SetVovevMode(hwnd, dds, 1);
    if (!capi) {
        datawindow::NameListCopy(hwnd, dds);
    } else if (MainKind()) {
        int64_t previous = dds->key.nSerial;
        dds->key = SerialItem{};
        dds->key.nSerial = previous + 1;
    } else {
        dds->key = SerialItem{};
        dds->key.nSerial = 1;
        if (StartNextRecord(hwnd, dds) != 0) {
            r->bCapiLook = 0;
            return;
        }
    }
    LayOut(hwnd, dds);
    TriesTodayCheck(hwnd, dds);
    SetDataWindowTitle(hwnd, dds);
    StartRecordEntry(hwnd, dds);
    SetFocus(hwnd);
}

void UnlockAndForget(HWND hwnd, DDS* dds) {
    RoutingState* r = RoutingOf(dds);
    UnlockDataRecord(hwnd, dds, &dds->key);
    r->nCurrentRow = 0;
    r->nPreviousItem = 0;
}

void TrellanEnd(HWND hwnd, DDS* dds, const char* place, bool always) {
    if (!CallFlowOf(dds)->bDiallerInUse || projset.nDiallerKind != 2) return;
    TrellanHangUp(hwnd, dds);
    if (always || dds->nTrellanCode != 0) TrellanComplete(hwnd, dds, place);
}

std::string SerialExtra(DDS* dds) {
    char buf[80];
    snprintf(buf, sizeof buf, DataWindowText(IDS_DW_SERIALNUMBER).c_str(), (long long)dds->key.nSerial);
    return buf;
}

// IDM_ABANDONSERIAL, IDM_SAVESERIAL and IDME_ABANDONQUICKLY.
void EndRecord(HWND hwnd, DDS* dds, int command) {
    DataWindowState* w = DataWindowOf(dds);
    RoutingState* r = RoutingOf(dds);
    int saved = dds->nOutcome;
    if (!dds->bTest && !dds->bDataOpen) {
        MessageShow(hwnd, 437, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (dds->bView) {
        Beep();
        return;
    }
    if (command == IDME_ABANDONQUICKLY) {
        dds->nChanged = RECORD_UNCHANGED;
        EmptyTypedKeys(w);
    } else if (command == IDM_ABANDONSERIAL) {
        if ((dds->bUpdate || dds->bVerify) &&
            (dds->nChanged != RECORD_UNCHANGED || dds->vovev.nSerialMethod == SERIAL_ISSUE)) {
            if (MessageShowText(hwnd, 407, SerialExtra(dds).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
            dds->nChanged = RECORD_UNCHANGED;
        }
        EmptyTypedKeys(w);
        dds->nOutcome = 10;
    } else if (KeyVovevPending(hwnd, dds) != 0) {
        return;
    }
    if (OnEntry(dds)) {
        r->nMoveKind = MOVE_RESHOW;
        if (AcceptResponse(hwnd, dds, command == IDM_SAVESERIAL && saved == 1 ? 1 : 0) < -1) {
            ShowAgain(hwnd, dds);
            dds->nOutcome = saved;
            return;
        }
    }
    int endRow = dds->nSysRow[SYS_ZZZEND];
    bool pastEnd = endRow >= 0 && r->nPreviousItem > endRow;
    if (command == IDM_SAVESERIAL) {
        if ((saved == 1 || saved >= 4) && endRow >= 0 && !pastEnd) {
            dds->nOutcome = 0;
            Post(hwnd, IDM_MOVELAST);
            return;
        }
        if (!(saved != 0 && endRow >= 0 && pastEnd)) dds->nOutcome = 5;
    }
    if (!dds->bInput && !dds->bTest) {
        if (RecordEndCheck(hwnd, dds, 2) != 0) {
            ShowAgain(hwnd, dds);
            return;
        }
        TrellanEnd(hwnd, dds, "Happened here: Main, end update", false);
        Post(hwnd, IDME_ANOTHERSERIAL);
        return;
    }
    if (saved == 1 && pastEnd) {
        dds->nOutcome = 1;
    } else if (CallFlowOf(dds)->bAppointmentMade && saved != 1) {
        dds->nOutcome = 5;
    } else if (command != IDME_ABANDONQUICKLY) {
        ++nModalDepth;
        INT_PTR result =
            DialogBoxParamA(GetModuleHandleA(nullptr), "DATAABORTBOX", hwnd, DataAbort, (LPARAM)dds);
        --nModalDepth;
        if (result == 4 && dds->key.nFileKind == SERIAL_FILE_SAMPLE) {
            SampleIndexLock(hwnd, dds, dds->nSampleRecord);
            DataWindowOf(dds)->nCurrentItem = w->nFurthestItem;
            RunEntryLogic(hwnd, dds, 0, w->nFurthestItem, 1);
            SampleStatusWrite(hwnd, dds, dds->nSampleRecord, CALL_LEAVE);
            SerialItem before = dds->key;
            SampleRecordSave(hwnd, dds, CALL_LEAVE);
            if (before.nFirst != dds->key.nFirst || before.nLast != dds->key.nLast)
                SampleIndexWrite(hwnd, dds, dds->nSampleRecord);
            SampleIndexUnlock(hwnd, dds, dds->nSampleRecord);
            dds->key = SerialItem{};
            r->nCurrentRow = 0;
            r->nPreviousItem = 0;
            TrellanEnd(hwnd, dds, "Happened here: Main, abandon quickly", true);
            Post(hwnd, IDME_ANOTHERSERIAL);
            return;
        }
        if (result == 2 || result == 3 || result == 10) {
            dds->nOutcome = result == 2 ? 5 : result == 3 ? 4 : 10;
            r->nPendingQuotaItem = -1;
        } else {
            ShowAgain(hwnd, dds);
            dds->nOutcome = saved;
            return;
        }
    }
    QuotaWithdrawRecord(hwnd, dds, 1);
    if (dds->nOutcome == 10) {
        if (dds->key.nFileKind == SERIAL_FILE_PARTIAL &&
            MessageShowText(hwnd, 450, SerialExtra(dds).c_str(),
                            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
            WipeRecord(hwnd, dds, &dds->key);
            SerialDeletePart(hwnd, dds, dds->nPartRow);
        }
        UnlockAndForget(hwnd, dds);
        TrellanEnd(hwnd, dds, "Happened here: Main, discarded", true);
        Post(hwnd, IDME_ANOTHERSERIAL);
        return;
    }
    if (endRow >= 0 && dds->lpValues != nullptr) {
        IDS& end = dds->pdsAll[endRow];
        int32_t value = dds->nOutcome;
        memcpy(dds->lpValues + end.nValueOffset, &value, 4);
        end.nState = 3;
        if (!pastEnd) r->nPreviousItem = endRow + 1;
        if (command != IDME_ABANDONQUICKLY) {
            for (int row = 0; row < (int)r->rows.size(); ++row) {
                if (r->rows[row] == END_ROW_DATA || r->rows[row] < endRow) continue;
                r->nMoveKind = MOVE_FORWARD;
                if (ShowEntry(hwnd, dds, row) == 0) {
                    ShowEntryValue(hwnd, dds);
                    return;
                }
                break;
            }
        }
    }
    if (dds->bInput && RecordSaveCheck(hwnd, dds, 2) > 0) {
        ShowAgain(hwnd, dds);
        dds->nOutcome = saved;
        return;
    }
    UnlockAndForget(hwnd, dds);
    TrellanEnd(hwnd, dds, "Happened here: Main, end record", false);
    Post(hwnd, IDME_ANOTHERSERIAL);
}

LRESULT OnCommand(HWND hwnd, DDS* dds, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (DataWindowCommand(hwnd, dds, wParam, lParam, &result)) return result;
    return DefWindowProcA(hwnd, WM_COMMAND, wParam, lParam);
}

} // namespace

void CommandStartup(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowStartupCommand(hwnd, dds);
}

void CommandStartupTwo(HWND hwnd, DDS* dds, int, int, HWND) {
    StartupTwo(hwnd, dds);
}

void CommandNextDo(HWND hwnd, DDS* dds, int, int, HWND) {
    NextDo(hwnd, dds);
}

void CommandAnotherSerial(HWND hwnd, DDS* dds, int, int, HWND) {
    AnotherSerial(hwnd, dds);
}

void CommandNewRecord(HWND hwnd, DDS* dds, int id, int, HWND) {
    NewRecord(hwnd, dds, id);
}

void CommandTestRecord(HWND hwnd, DDS* dds, int id, int, HWND) {
    TestRecord(hwnd, dds, id);
}

void CommandEndRecord(HWND hwnd, DDS* dds, int id, int, HWND) {
    EndRecord(hwnd, dds, id);
}

int NextRecordCommand(DDS* dds) {
    bool capiLook = RoutingOf(dds)->bCapiLook != 0;
    if (dds->vovev.nSerialMethod == SERIAL_ISSUE) {
        if (dds->vovev.nVovevType == VOVEV_PAPER) return IDM_ADDSERIAL;
        if (dds->vovev.nVovevType == VOVEV_CAPI || dds->vovev.nVovevType == VOVEV_TELEPHONE)
            return IDME_ADDCAI;
        return 0;
    }
    if (dds->bTest) return capiLook ? IDME_TESTCAI : IDM_TESTPAPER;
    if (dds->bView) return IDM_SERIALFIND;
    if (dds->bInput) return capiLook ? IDME_ADDCAI : IDM_ADDSERIAL;
    if (dds->bUpdate) return IDM_UPDATESERIAL;
    if (dds->bVerify) return IDM_VERIFYSERIAL;
    return 0;
}

LRESULT CALLBACK Main(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return OnCreate(hwnd, lParam);
    DDS* dds = (DDS*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    if (dds == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    DataWindowState* w = DataWindowOf(dds);
    switch (msg) {
    case WM_DESTROY:
        OnDestroy(hwnd, dds);
        return 0;
    case WM_SIZE:
        if (w->nStartupStage <= 2) break;
        return OnSize(hwnd, dds, wParam, lParam);
    case WM_CLOSE:
        // While a modal dialog of the window is open, its caller still works on the session.
        if (!IsWindowEnabled(hwnd)) {
            MessageBeep(MB_ICONHAND);
            return 0;
        }
        Post(hwnd, IDM_EXIT);
        return 0;
    case WM_ERASEBKGND:
        if (dds->bTest && w->hbrDarkRed != nullptr) {
            RECT rc;
            GetClipBox((HDC)wParam, &rc);
            FillRect((HDC)wParam, &rc, w->hbrDarkRed);
            return 1;
        }
        break;
    case WM_MEASUREITEM:
        if (w->nStartupStage <= 2) break;
        OnMeasureItem(dds, (MEASUREITEMSTRUCT*)lParam);
        return TRUE;
    case WM_DRAWITEM: {
        if (w->nStartupStage <= 2) break;
        DRAWITEMSTRUCT* di = (DRAWITEMSTRUCT*)lParam;
        if (di->CtlID == IDDE_NAMELIST)
            DrawEntryRow(dds, di);
        else if (di->CtlID == IDDE_RESPLIST)
            DrawResponseRow(dds, di);
        else
            break;
        return TRUE;
    }
    case WM_CHARTOITEM:
        if (OnTypedKey(hwnd, dds, LOWORD(wParam))) return -2;
        return HIWORD(wParam);
    case WM_CHAR:
        if (OnTypedKey(hwnd, dds, (unsigned)wParam)) return 0;
        break;
    case WM_NOTIFY:
        return OnNotify(hwnd, dds, wParam, lParam);
    case WM_COMMAND:
        return OnCommand(hwnd, dds, wParam, lParam);
    case WM_CTLCOLOREDIT:
        if (w->nStartupStage <= 2) break;
        return OnColorEdit(hwnd, dds, wParam, lParam);
    case WM_CTLCOLORSTATIC:
        if (w->nStartupStage <= 2) break;
        return OnColorStatic(hwnd, dds, wParam, lParam);
    case WM_LBUTTONDOWN: {
        HWND field = w->hwndStatus[STATUS_MODE];
        if (field == nullptr) break;
        RECT rc;
        GetWindowRect(field, &rc);
        MapWindowPoints(nullptr, hwnd, (POINT*)&rc, 2);
        POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        if (!PtInRect(&rc, pt)) break;
        HangUpFromStatus(hwnd, dds);
        return 0;
    }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
