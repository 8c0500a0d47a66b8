// The data window's procedure: creation and teardown, owner-drawn lists, keys, notifications and
// colours; the private commands that carry a record on are in commands_record.cpp.
#include "datawindow/data_window.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"

#include "datawindow/commands.h"
#include "datawindow/command_support.h"
#include "datawindow/commands_record.h"
#include "datawindow/commands_serial.h"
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

using namespace win;

// Main turns the window's messages into calls on the handlers above it, which share one session
// per window: OnCreate stores the dds pointer in GWLP_USERDATA and OnDestroy clears it, and
// without it a message gets default handling. Startup is staged by nStartupStage: sizing, owner
// drawing and control colours begin above stage 2, typed keys and notifications above stage 3.
// Commands, characters and notifications run between DataWindowCommandBegin and
// DataWindowCommandEnd. The owner-drawn rows carry an index in their item data, through which the
// drawing code finds the entry or response in the session.
const int kDefaultRowHeight = 24;

// ---------------------------------------------------------------------------------------------
// Creation and teardown.

// The start dialog opens over a window whose entry list the view options have turned off.
void EntryListHiddenCheck(DDS* dds) {
    // A new layout is asked for only while the list is still visible although bShowList is off, so
    // repeated calls after it has gone cost nothing.
    DataWindowState* w = DataWindowOf(dds);
    if (!dds->bShowList && w->hwndNameList != nullptr && IsWindowVisible(w->hwndNameList) &&
        dds->hwnd != nullptr)
        DataWindowLayout(dds->hwnd, dds);
}

// Returning -1 makes the window's creation fail, which happens when no session can be allocated.
// The creation parameter is a pointer to an int and is read only here, so the caller's variable
// need not outlive the creation call; without one the start mode is 0.
LRESULT OnCreate(HWND hwnd, LPARAM lParam) {
    CREATESTRUCTA* cs = (CREATESTRUCTA*)lParam;
    int startMode = cs != nullptr && cs->lpCreateParams != nullptr ? *(const int*)cs->lpCreateParams : 0;
    DDS* dds = DataStructureAlloc(hwnd);
    if (dds == nullptr) return -1;
    dds->pfnNewSerial = AskNewSerial;
    dds->pfnVerbatimQuestion = VerbatimQuestion;
    CallFlowOf(dds)->window = {DataWindowLayout, EntryListHiddenCheck, DataViewOptions};
    // Both Forget calls come before the window state and the routing state are filled in below.
    // OnDestroy makes the same pair of calls before the session is freed.
    DataWindowForget(dds);
    RoutingForget(dds);
    RoutingOf(dds)->pfnTextSubstitute = TextSubstitute;
    // From here on Main can find the session. Messages sent earlier during creation, such as
    // WM_NCCREATE, still see a null pointer and go to DefWindowProcA.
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
    // Stage 1 keeps the handlers for size, drawing, colours and keys out of action, since the
    // controls and fonts they use are not set up in this function.
    w->nStartupStage = 1;
    // The startup is posted, not called, so that window creation can finish and return its handle
    // before the startup work begins.
    cmd::Post(hwnd, IDME_STARTUP);
    return 0;
}

// Teardown runs from the outside in: the telephone line, then the data files, then controls and
// drawing objects, and last the session itself. The earlier steps take dds as an argument, so
// freeing it has to stay at the end.
void OnDestroy(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    CallFlowState* call = CallFlowOf(dds);
    // Kind 2 is hung up unless bTrellanSent is already set; kind 1 only when nCallState is 2, the
    // state that OnColorStatic paints green.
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
    // The serial, sample and quota files are closed only where MainKind() holds, the same
    // condition that ends the message loop at the bottom.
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
    // The dialler is closed only now because the hang-up at the top still needed it. WSACleanup
    // follows DiallerClose, as sockets cannot be used once Winsock has been shut down.
    if (call->bDiallerInUse && projset.nDiallerKind == 1) {
        DiallerClose(hwnd, dds);
        call->bDiallerInUse = 0;
        WSACleanup();
    }
    DestroyPanelControls(hwnd, dds);
    DestroyStatusControls(hwnd, dds);
    DeleteDataWindowFonts(hwnd, dds);
    // The colour handlers lend these brushes to Windows without giving them away, so they are
    // deleted here, once, and set to null.
    for (HBRUSH* b : {&w->hbrDarkRed, &w->hbrRed, &w->hbrGreen, &w->hbrYellow}) {
        if (*b != nullptr) DeleteObject(*b);
        *b = nullptr;
    }
    // Windows destroys a menu that is still attached to a window along with that window. Detaching
    // it first leaves DestroyMenu as the only call that frees it.
    if (w->hMenu != nullptr) {
        if (GetMenu(hwnd) == w->hMenu) SetMenu(hwnd, nullptr);
        DestroyMenu(w->hMenu);
        w->hMenu = nullptr;
    }
    // The pointer is cleared before the memory goes: WM_NCDESTROY still arrives after this
    // handler, and Main must then see null and not a freed session.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    // The pointers w and call must not be used from here on, and dds not after DataStructureFree.
    DataWindowForget(dds);
    RoutingForget(dds);
    DataStructureFree(hwnd, dds);
    --nDataWindows;
    // Only a window of the main kind ends the message loop; another data window can close while
    // the program keeps running.
    if (MainKind()) {
        FreeProjectMemory(hwnd);
        PostQuitMessage(0);
    }
}

// ---------------------------------------------------------------------------------------------
// Size, owner-drawn lists, keys, notifications, colours.

LRESULT OnSize(HWND hwnd, DDS* dds, WPARAM wParam, LPARAM lParam) {
    DataWindowState* w = DataWindowOf(dds);
    // The toolbar is resized before the early returns, so it follows each size message that
    // reaches this handler.
    if (w->hwndToolbar != nullptr) SendMessageA(w->hwndToolbar, TB_AUTOSIZE, 0, 0);
    // Minimising and the notices about other windows being maximised or restored need no layout
    // here.
    if (wParam != SIZE_RESTORED && wParam != SIZE_MAXIMIZED)
        return DefWindowProcA(hwnd, WM_SIZE, wParam, lParam);
    int cx = LOWORD(lParam), cy = HIWORD(lParam);
    // The smallest client area leaves 240 pixels beside the panel and 240 besides the status
    // height. With nPanelLeft at 200 the width must be at least 440.
    int minX = w->nPanelLeft + 240;
    int minY = w->nStatusHeight + 240;
    // A dialler adds two button rows with a gap of 2 each: a button height of 24 raises the
    // minimum height by 2 * 26 = 52.
    if (CallFlowOf(dds)->bDiallerInUse) minY += 2 * (w->nButtonHeight + 2);
    if (cx < minX || cy < minY) {
        // cx and cy measure the client area but SetWindowPos takes the outer size, so only the
        // shortfall is added to the outer rectangle. A client width of 400 where 440 is needed
        // turns a 416 wide window into one of 456. The layout is left to the WM_SIZE that this
        // change of size brings.
        RECT rc;
        GetWindowRect(hwnd, &rc);
        int growX = cx < minX ? minX - cx : 0;
        int growY = cy < minY ? minY - cy : 0;
        SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left + growX, rc.bottom - rc.top + growY,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    LayOut(hwnd, dds);
    // The record is shown again only after LayOut, so that it is drawn into the new positions.
    if (w->bRecordActive) cmd::ShowAgain(hwnd, dds);
    if (w->hwndPicture != nullptr) {
        RECT rc;
        GetWindowRect(hwnd, &rc);
        MoveWindow(w->hwndPicture, 0, 0, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
}

// A list with variable row heights asks for each row as it is added, so rowHeights has to be
// filled before the rows are. A row without a positive height there falls back to 24.
void OnMeasureItem(DDS* dds, MEASUREITEMSTRUCT* mi) {
    DataWindowState* w = DataWindowOf(dds);
    if (mi->CtlID == IDDE_NAMELIST) {
        // A font that has not been measured has height 0; 16 then keeps the rows from collapsing.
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

// The first call only measures. Its count includes the closing zero, so "abc" gives 4 and a string
// of 3 characters; 1 (empty text) or 0 (failure) gives an empty string.
std::wstring Widen(const char* text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring out(n - 1, 0);
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    return out;
}

void DrawEntryRow(DDS* dds, DRAWITEMSTRUCT* di) {
    // An item number of -1 is how Windows asks for the focus of an empty list, so there is no row
    // to draw.
    if (di->itemID == (UINT)-1) return;
    // The entry comes from the item data, not the row number, so the list need not show the
    // entries in step with pdsAll. An index outside the entries draws the closing row.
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
            // The format is a text of the program, so it must hold exactly one field that fits a
            // long long. The buffer cuts the result at 63 characters.
            snprintf(buf, sizeof buf, DataWindowText(IDS_DW_SECONDS).c_str(), (long long)d.nMinusOne);
            text += buf;
        }
        // State 3 has the normal text colour, states 1 and 2 a shaded background, and other states
        // keep the grey set above. Selection is tested afterwards and overrides them all.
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
    // ETO_OPAQUE fills the whole row rectangle with the background colour, which also wipes out an
    // earlier selection bar, so no separate fill is needed.
    ExtTextOutW(di->hDC, di->rcItem.left + 2, di->rcItem.top, ETO_OPAQUE, &di->rcItem, wide.c_str(),
                (UINT)wide.size(), nullptr);
    SetTextColor(di->hDC, oldFg);
    SetBkColor(di->hDC, oldBg);
}

// A row reaches its texts in two steps: the item data picks an element of nListResponse, and that
// response number picks an offset in nRespLine. If a step is out of range, both texts stay empty
// and the row is only filled.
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
            // Code and text lie one after the other in the store, each closed by a zero. A code
            // "A1" at offset 10 puts its text at 10 + 2 + 1 = 13.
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
    // The wide copies are made while the store is locked, because code and text point into it.
    std::wstring wcode = Widen(code), wtext = Widen(text);
    RECT rc = di->rcItem;
    rc.left += 2;
    DrawTextW(di->hDC, wcode.c_str(), (int)wcode.size(), &rc, DT_SINGLELINE | DT_NOPREFIX);
    rc = di->rcItem;
    // The text starts at the key column, or at 40 pixels while that is not set. It wraps at words,
    // so the height given by OnMeasureItem has to allow for all its lines.
    rc.left += w->nKeyColumn > 0 ? w->nKeyColumn : 40;
    DrawTextW(di->hDC, wtext.c_str(), (int)wtext.size(), &rc, DT_WORDBREAK | DT_NOPREFIX);
    if (store != nullptr) GlobalUnlock(dds->hglbRespAllText);
    SetTextColor(di->hDC, oldFg);
    SetBkColor(di->hDC, oldBg);
}

// Puts the typed keys into the edit and the echo field after a backspace.
void RefreshTypedKeys(DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    // Setting the text of an edit control can make it send a change notice at once. The raised
    // nBusy marks such notices as the program's own and must be lowered again on the way out.
    ++w->nBusy;
    // This range test depends on the order of the VALUE_ constants: a type placed between these
    // two would be treated as typed text as well.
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
    // False hands the character back: Main then gives WM_CHAR its default handling and lets the
    // list box treat the key itself.
    if (w->nStartupStage <= 3 || !w->bRecordActive) return false;
    int key = (int)(code & 0xFF);
    // Only verbatim entries take the full 16-bit character; for other types a blank goes along and
    // the low byte alone counts.
    wchar_t wide = w->nCurrentType == VALUE_VERBATIM ? (wchar_t)(code & 0xFFFF) : L' ';
    if (key == VK_BACK) {
        // With nothing left to delete, or off the entry, the key is still used up: it beeps and
        // the typed keys are emptied.
        if (!cmd::OnEntry(dds) || w->nTypedKeys <= 0) {
            cmd::Beep();
            cmd::EmptyTypedKeys(dds);
            return true;
        }
        --w->nTypedKeys;
        w->szTypedKeys[w->nTypedKeys] = 0;
        // The wide text is shortened by its own length, since it may be empty while szTypedKeys is
        // not.
        size_t wl = wcslen(w->wszTypedKeys);
        if (wl > 0) w->wszTypedKeys[wl - 1] = 0;
        RefreshTypedKeys(dds);
        return true;
    }
    // A star empties the entry only as the first key. After other keys it is passed on like any
    // character.
    if (key == '*' && w->nTypedKeys == 0) {
        cmd::Post(hwnd, IDM_EMPTY);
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
            cmd::Beep();
        } else if (!dds->bVerify && dds->nChanged == RECORD_UNCHANGED) {
            if (LockDataRecord(hwnd, dds, &dds->key, 0) == 0) dds->nChanged = RECORD_TYPED;
        }
        return 0;
    }
    // A picker without a valid date gets the current local time when it takes the focus, so there
    // is something to edit. While nBusy is set the focus was moved during the program's own work
    // and the picker is left as it is.
    if (nm->code == NM_SETFOCUS && dateEntry && nm->hwndFrom == w->hwndPicker && w->nBusy == 0) {
        SYSTEMTIME st;
        if (DateTime_GetSystemtime(nm->hwndFrom, &st) != GDT_VALID) {
            GetLocalTime(&st);
            DateTime_SetSystemtime(nm->hwndFrom, GDT_VALID, &st);
        }
        return 0;
    }
    // The id of the tool doubles as the number of its string resource; with hinst set, the tooltip
    // loads the text itself. The ANSI and the wide request need the same answer in their own
    // structure.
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
    // The mode field shows the call: 1 yellow, 2 green, 3 red. Text background and brush must have
    // the same colour, or the text would stand in a box of another shade.
    if (ctl != nullptr && ctl == w->hwndStatus[STATUS_MODE] && call >= 1 && call <= 3) {
        HBRUSH brush = call == 1 ? w->hbrYellow : call == 2 ? w->hbrGreen : w->hbrRed;
        COLORREF colour = call == 1 ? RGB(255, 255, 0) : call == 2 ? RGB(0, 255, 0) : RGB(255, 0, 0);
        SetTextColor(hdc, RGB(0, 0, 0));
        SetBkColor(hdc, colour);
        return (LRESULT)brush;
    }
    if (ctl != nullptr && ctl == w->hwndStatus[STATUS_DATAFILE]) {
        // Four bytes are enough, because only the two leading characters are tested and
        // GetWindowTextA cuts the rest.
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
    // The instruction colour is used only when both brush and colour are set; otherwise the field
    // looks like any other edit.
    if (ctl != nullptr && ctl == w->hwndPuncher && w->hbrInstruction != nullptr &&
        w->crInstruction != CLR_INVALID) {
        SetTextColor(hdc, RGB(0, 0, 0));
        SetBkColor(hdc, w->crInstruction);
        return (LRESULT)w->hbrInstruction;
    }
    return DefWindowProcA(hwnd, WM_CTLCOLOREDIT, wParam, lParam);
}

// The line is chosen by what is in use: TAPI without a dialler, otherwise the dialler's kind.
void HangUpFromStatus(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    CallFlowState* call = CallFlowOf(dds);
    if (!call->bDiallerInUse)
        TapiCall(hwnd, dds, 5);
    else if (projset.nDiallerKind == 2)
        TrellanHangUp(hwnd, dds);
    else
        DiallerHangUp(hwnd, dds, call->szDialNumber);
    // The call state is reset before the field is repainted, since OnColorStatic reads it during
    // the painting; UpdateWindow makes that happen at once.
    call->nCallState = 0;
    dds->nTrellanCode = 0;
    call->bTrellanSent = 0;
    call->nCallWord = 0;
    if (w->hwndStatus[STATUS_MODE] != nullptr) {
        InvalidateRect(w->hwndStatus[STATUS_MODE], nullptr, TRUE);
        UpdateWindow(w->hwndStatus[STATUS_MODE]);
    }
}

LRESULT OnCommand(HWND hwnd, DDS* dds, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (DataWindowCommand(hwnd, dds, wParam, lParam, &result)) return result;
    return DefWindowProcA(hwnd, WM_COMMAND, wParam, lParam);
}

} // namespace

LRESULT CALLBACK Main(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_CREATE is handled before the lookup because the session does not exist until OnCreate has
    // made it.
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
        // The window is not destroyed here; closing takes the same way as the exit command.
        cmd::Post(hwnd, IDM_EXIT);
        return 0;
    case WM_ERASEBKGND:
        if (dds->bTest && w->hbrDarkRed != nullptr) {
            RECT rc;
            GetClipBox((HDC)wParam, &rc);
            FillRect((HDC)wParam, &rc, w->hbrDarkRed);
            // The value 1 tells Windows that the background has been painted, so it does not erase
            // it again.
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
        // For a list box, -2 means that the key has been dealt with entirely. The high word is the
        // caret position, which sends the default action to the current item.
        if (OnTypedKey(hwnd, dds, LOWORD(wParam))) return -2;
        return HIWORD(wParam);
    case WM_CHAR: {
        if (DataWindowSetAside(hwnd, dds, msg, wParam, lParam)) return 0;
        DataWindowCommandBegin(dds);
        bool typed = OnTypedKey(hwnd, dds, (unsigned)wParam);
        DataWindowCommandEnd(hwnd);
        if (typed) return 0;
        break;
    }
    case WM_NOTIFY: {
        DataWindowCommandBegin(dds);
        LRESULT result = OnNotify(hwnd, dds, wParam, lParam);
        DataWindowCommandEnd(hwnd);
        return result;
    }
    case WM_COMMAND: {
        if (DataWindowSetAside(hwnd, dds, msg, wParam, lParam)) return 0;
        // Begin and End must stay paired around the call. End is given the window and not dds, so
        // no session pointer fetched before the command is used after it.
        DataWindowCommandBegin(dds);
        LRESULT result = OnCommand(hwnd, dds, wParam, lParam);
        DataWindowCommandEnd(hwnd);
        return result;
    }
    case WM_ENABLE:
        if (wParam) DataWindowEnabled(hwnd, dds);
        break;
    case WM_ACTIVATE:
        DataWindowActivated(hwnd, dds, wParam);
        break;
    case WM_RETAKE_KEYBOARD:
        DataWindowRetakeKeyboard(hwnd, dds);
        return 0;
    case WM_INITMENUPOPUP:
        SerialCommandsGrey((HMENU)wParam, dds);
        break;
    case WM_CTLCOLOREDIT:
        if (w->nStartupStage <= 2) break;
        return OnColorEdit(hwnd, dds, wParam, lParam);
    case WM_CTLCOLORSTATIC:
        if (w->nStartupStage <= 2) break;
        return OnColorStatic(hwnd, dds, wParam, lParam);
    // A click on the mode field hangs up. A plain static control lets mouse clicks through to its
    // parent, so the position is compared here in client coordinates.
    case WM_LBUTTONDOWN: {
        HWND field = w->hwndStatus[STATUS_MODE];
        if (field == nullptr) break;
        RECT rc;
        GetWindowRect(field, &rc);
        MapWindowPoints(nullptr, hwnd, (POINT*)&rc, 2);
        // The casts to short keep coordinates left of or above the client area negative.
        POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        if (!PtInRect(&rc, pt)) break;
        HangUpFromStatus(hwnd, dds);
        return 0;
    }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
