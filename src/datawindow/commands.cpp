// Commands of the data window's menus, accelerators, toolbar and panel controls.
#include "datawindow/commands.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "common/text_convert.h"
#include "routing/conditions_eval.h"
#include "datawindow/entry/key_input.h"
#include "datawindow/entry/show_entry.h"
#include "datawindow/entry/validation.h"
#include "routing/entry_order.h"
#include "datawindow/layout.h"
#include "datawindow/modes.h"
#include "datawindow/outside_program.h"
#include "datawindow/view_options.h"
#include "datawindow/window_state.h"
#include "datawindow_ids.h"
#include "questionnaire/master_writer.h"
#include "questionnaire/project.h"
#include "questionnaire/reports.h"
#include "records/data_files.h"
#include "datawindow/data_listings.h"
#include "records/data_rebuild.h"
#include "datawindow/serial_change.h"
#include "records/insert_merge.h"
#include "datawindow/open_data_file.h"
#include "datawindow/record_reset.h"
#include "records/record_clear.h"
#include "datawindow/record_end.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/serial_index.h"
#include "records/serial_scan.h"
#include "records/system_entries.h"
#include "records/users.h"
#include "datawindow/absent_modules.h"
#include "datawindow/data_file_dialogs.h"
#include "common/output_view.h"
#include "datawindow/select_entry.h"
#include "common/program.h"
#include "datawindow/splash.h"
#include "shell_ids.h"
#include "telephone/call_dialog.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/sample_select.h"
#include "datawindow/record_start.h"

namespace {

const int kDefaultRowHeight = 24;
const int kHelpTopicWindow = 4005;

DataWindowState* W(DDS* dds) {
    return DataWindowOf(dds);
}
RoutingState* R(DDS* dds) {
    return RoutingOf(dds);
}

void Beep() {
    MessageBeep(MB_ICONHAND);
}

void Post(HWND hwnd, int command) {
    PostMessageA(hwnd, WM_COMMAND, command, 0);
}

void Send(HWND hwnd, int command) {
    SendMessageA(hwnd, WM_COMMAND, command, 0);
}

// Serials issued from the serial number file: such a file is keyed forward only.
bool SerialsIssued(DDS* dds) {
    return dds->vovev.nSerialMethod == SERIAL_ISSUE;
}

// The current row holds an entry (not the end row, not before the first).
bool OnEntry(DDS* dds) {
    RoutingState* r = R(dds);
    return r->nCurrentRow >= 0 && r->nCurrentRow < (int)r->rows.size() &&
           r->rows[r->nCurrentRow] != END_ROW_DATA && r->rows[r->nCurrentRow] < W(dds)->nItems;
}

bool ItemValid(DDS* dds, int item) {
    return item >= 0 && item < dds->nPdsAll && dds->pdsAll != nullptr;
}

void EmptyTypedKeys(DDS* dds) {
    DataWindowState* w = W(dds);
    w->nTypedKeys = 0;
    w->szTypedKeys[0] = 0;
    w->wszTypedKeys[0] = 0;
}

void ShowRow(HWND hwnd, DDS* dds, int row) {
    ShowEntry(hwnd, dds, row);
    ShowEntryValue(hwnd, dds);
}

// Shows the current entry again (nMoveKind 3).
void ShowAgain(HWND hwnd, DDS* dds) {
    R(dds)->nMoveKind = MOVE_RESHOW;
    ShowRow(hwnd, dds, R(dds)->nCurrentRow);
}

void RepaintEntryList(DDS* dds) {
    if (W(dds)->hwndNameList != nullptr) InvalidateRect(W(dds)->hwndNameList, nullptr, TRUE);
}

// In update mode the record is locked before its first change; a refused lock sends the operator
// back to choosing a record. True when the change may go on.
bool LockForChange(HWND hwnd, DDS* dds, bool verifyToo) {
    bool need = dds->bUpdate || (verifyToo && dds->bVerify);
    if (need && dds->nChanged == RECORD_UNCHANGED && LockDataRecord(hwnd, dds, &dds->key, 0) != 0) {
        Post(hwnd, IDM_SERIALFIND);
        return false;
    }
    return true;
}

void SerialText(DDS* dds, char* out, int size) {
    snprintf(out, size, "Serial number %lld", (long long)dds->key.nSerial);
}

int IndexRowCount(DDS* dds) {
    return dds->hglbSerialMain != nullptr ? dds->nSerialMain : 0;
}

// Runs a dialog of the data window with the accelerators held off.
INT_PTR ModalDialog(HWND hwnd, const char* name, DLGPROC proc, DDS* dds) {
    ++nModalDepth;
    INT_PTR rc =
        DialogBoxParamA((HINSTANCE)GetWindowLongPtrA(hwnd, GWLP_HINSTANCE), name, hwnd, proc, (LPARAM)dds);
    --nModalDepth;
    return rc;
}

// The help file's table of contents.
void ShowHelpContents(HWND hwnd) {
    typedef HWND(WINAPI * HtmlHelpFn)(HWND, LPCSTR, UINT, DWORD_PTR);
    static HMODULE lib = LoadLibraryA("hhctrl.ocx");
    if (lib == nullptr) return;
    HtmlHelpFn fn = (HtmlHelpFn)(void*)GetProcAddress(lib, "HtmlHelpA");
    const UINT HH_DISPLAY_TOC_ = 0x0001;
    if (fn != nullptr) fn(hwnd, szHelpFile, HH_DISPLAY_TOC_, 0);
}

// Finds the next (step 1) or previous (step -1) serial index row on the list from the current row.
int NextListRow(DDS* dds, int step) {
    int n = IndexRowCount(dds);
    if (n == 0) return -1;
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
    if (rows == nullptr) return -1;
    int found = -1;
    for (int r = dds->nSerialRow + step; r >= 0 && r < n; r += step) {
        if (rows[r].bOnList) {
            found = r;
            break;
        }
    }
    GlobalUnlock(dds->hglbSerialMain);
    return found;
}

// The record is made inactive and cleared, the window shows row 0 and the status.
void RecordCleared(HWND hwnd, DDS* dds) {
    W(dds)->bRecordActive = 0;
    SetDataWindowTitle(hwnd, dds);
    ClearRecord(hwnd, dds);
    ShowRow(hwnd, dds, 0);
    ShowRecordStatus(hwnd, dds);
}

// Mode 5, list member 1 current, and input begins (or only the status when the list is empty).
void BeginAtFirstMember(HWND hwnd, DDS* dds) {
    SetVovevMode(hwnd, dds, 5);
    if (SerialListSelect(hwnd, dds, 1) == 0) {
        ResetRecord(hwnd, dds);
        BeginRecordVovev(hwnd, dds);
    } else {
        ShowRecordStatus(hwnd, dds);
    }
}

// Mode 5 and the record chosen by the call flow.
void BeginChosenRecord(HWND hwnd, DDS* dds) {
    SetVovevMode(hwnd, dds, 5);
    if (StartNextRecord(hwnd, dds) == 0) BeginRecordVovev(hwnd, dds);
}

// Closes the open data file: serial index emptied, files closed, title, status and row 0 refreshed.
void CloseOpenData(HWND hwnd, DDS* dds) {
    if (!dds->bDataOpen) return;
    SerialIndexReset(hwnd, dds);
    DataClose(hwnd, dds, 1);
    dds->bDataOpen = 0;
    SetDataWindowTitle(hwnd, dds);
    ShowRecordStatus(hwnd, dds);
    ShowRow(hwnd, dds, 0);
}

// The value of an integer item, the missing marker when it has none.
int64_t IntegerValue(DDS* dds, int row) {
    if (!ItemValid(dds, row) || dds->lpValues == nullptr) return INT64_MIN;
    const IDS& item = dds->pdsAll[row];
    if (item.nValueOffset <= 0 || item.nValueOffset + 8 > dds->nValueSize) return INT64_MIN;
    int64_t v;
    memcpy(&v, dds->lpValues + item.nValueOffset, 8);
    return v;
}

bool TextEmpty(DDS* dds, int row) {
    if (!ItemValid(dds, row) || dds->lpValues == nullptr) return true;
    const IDS& item = dds->pdsAll[row];
    if (item.nValueOffset <= 0 || item.nValueOffset >= dds->nValueSize) return true;
    const char* text = (const char*)dds->lpValues + item.nValueOffset;
    for (int i = 0; i <= item.nWidth && item.nValueOffset + i < dds->nValueSize && text[i]; ++i)
        if (text[i] != ' ') return false;
    return true;
}

// Verify mode: the first record not yet verified becomes current.
void FindUnverified(HWND hwnd, DDS* dds) {
    int usv = dds->nSysRow[SYS_ZZZUSV], unv = dds->nSysRow[SYS_ZZZUNV];
    int n = IndexRowCount(dds);
    for (int r = 0; r < n; ++r) {
        SerialIndexSelect(hwnd, dds, r);
        dds->nSerialRow = r;
        ClearRecord(hwnd, dds);
        if (ReadRecord(hwnd, dds, SERIAL_FILE_MAIN) != 0) {
            char text[64];
            SerialText(dds, text, sizeof text);
            MessageShowText(hwnd, 442, text, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        UnpackRecord(hwnd, dds);
        bool unverified =
            (ItemValid(dds, unv) && dds->pdsAll[unv].nValueType == VALUE_TEXT && TextEmpty(dds, unv)) ||
            (ItemValid(dds, usv) && dds->pdsAll[usv].nValueType == VALUE_INTEGER &&
             IntegerValue(dds, usv) <= 0);
        if (unverified) return;
    }
    MessageShow(hwnd, 461, MB_OK | MB_ICONINFORMATION);
    SerialIndexSelect(hwnd, dds, 0);
    dds->nSerialRow = 0;
}

// The response edit and the verbatim edit apply to their own value types, outside view mode, when
// the item shown takes key input.
bool EditApplies(DDS* dds, int id) {
    DataWindowState* w = W(dds);
    bool type = id == IDDE_RESPVERB ? w->nCurrentType == VALUE_VERBATIM
                                    : (w->nCurrentType >= VALUE_REAL && w->nCurrentType <= VALUE_TEXT);
    return type && w->nCurrentKind != 4 && !dds->bView && w->bRecordActive && ItemValid(dds, w->nCurrentItem);
}

// The typed text of a number or text entry normalised as typed and echoed.
void ResponseEditUpdate(HWND hwnd, DDS* dds, HWND edit) {
    DataWindowState* w = W(dds);
    char text[129] = "";
    GetWindowTextA(edit, text, sizeof text);
    ++w->nBusy;
    if (w->nCurrentType == VALUE_REAL || w->nCurrentType == VALUE_INTEGER) {
        char before[129];
        memcpy(before, text, sizeof text);
        if (w->nCurrentType == VALUE_REAL)
            CheckNumberText(hwnd, dds, text, w->nCurrentDecimals, w->nCurrentWidth);
        else
            TypedNumberValue64(hwnd, !dds->bQuiet, text, w->nCurrentWidth);
        if (strcmp(before, text) != 0) {
            DWORD start = 0, end = 0;
            SendMessageA(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
            SetWindowTextA(edit, text);
            DWORD len = (DWORD)strlen(text);
            SendMessageA(edit, EM_SETSEL, start < len ? start : len, end < len ? end : len);
        }
    }
    wchar_t wide[130] = L"";
    LocaleStringToWide(text, wide, 130);
    ShowEchoText(dds, wide);
    --w->nBusy;
}

// A control's focus leaving or change: refused with a beep where the control does not apply (a focus
// leaving needs nothing), else a focus leaving takes the answer as it stands. True when handled.
bool ControlLeftOrRefused(HWND hwnd, DDS* dds, bool applies, bool focusLeaving) {
    if (!applies) {
        if (!focusLeaving) {
            Beep();
            SetFocus(hwnd);
        }
        return true;
    }
    if (!focusLeaving) return false;
    R(dds)->nMoveKind = MOVE_RESHOW;
    AcceptResponse(hwnd, dds, 0);
    RepaintEntryList(dds);
    return true;
}

// Notifications of the response edit (3001) and the verbatim edit (3028).
void EditNotify(HWND hwnd, DDS* dds, int id, int notify, HWND control) {
    DataWindowState* w = W(dds);
    if (w->nBusy > 0) return;
    if (ControlLeftOrRefused(hwnd, dds, EditApplies(dds, id), notify == EN_KILLFOCUS)) return;
    if (notify != EN_UPDATE) return;
    if (!dds->bVerify) {
        if (!LockForChange(hwnd, dds, false)) return;
        dds->nChanged = RECORD_TYPED;
    }
    if (id == IDDE_RESPVERB) {
        std::vector<wchar_t> text(5001, 0);
        GetWindowTextW(control, text.data(), (int)text.size());
        ++w->nBusy;
        ShowEchoText(dds, text.data());
        --w->nBusy;
    } else {
        ResponseEditUpdate(hwnd, dds, control);
    }
}

// The key text of a response list row begins "--": a response that may not be chosen.
bool RowBarred(DDS* dds, int response) {
    std::string key, text;
    return ResponseLineTexts(dds, response, &key, &text) && key.compare(0, 2, "--") == 0;
}

bool RowExclusive(DDS* dds, int response) {
    const std::vector<int32_t>& ex = W(dds)->bExclusive;
    return response >= 0 && response < (int)ex.size() && ex[response] != 0;
}

int RowResponse(DDS* dds, int row) {
    const std::vector<int32_t>& map = W(dds)->nListResponse;
    return row >= 0 && row < (int)map.size() ? map[row] : row;
}

// Notifications of the response list (3003).
void ResponseListNotify(HWND hwnd, DDS* dds, int notify, HWND list) {
    DataWindowState* w = W(dds);
    if (w->nBusy > 0) return;
    if (notify != LBN_SELCHANGE && notify != LBN_KILLFOCUS) return;
    KeyVovevPending(hwnd, dds);
    bool applies = (w->nCurrentType == VALUE_SINGLE || w->nCurrentType == VALUE_MULTIPLE) &&
                   w->nCurrentKind != 4 && !dds->bView && w->bRecordActive && ItemValid(dds, w->nCurrentItem);
    if (ControlLeftOrRefused(hwnd, dds, applies, notify == LBN_KILLFOCUS)) return;
    if (!dds->bVerify) {
        if (!LockForChange(hwnd, dds, false)) return;
        dds->nChanged = RECORD_TYPED;
    }
    int caret = (int)SendMessageA(list, LB_GETCARETINDEX, 0, 0);
    bool selected = SendMessageA(list, LB_GETSEL, caret, 0) > 0;
    int count = (int)SendMessageA(list, LB_GETSELCOUNT, 0, 0);
    int response = RowResponse(dds, caret);
    bool single = w->nCurrentType == VALUE_SINGLE;
    ++w->nBusy;
    if (selected && (RowBarred(dds, response) || (!single && RowExclusive(dds, response) && count > 1))) {
        SendMessageA(list, LB_SETSEL, FALSE, caret);
        if (single) SendMessageA(list, LB_SETSEL, FALSE, -1);
        --w->nBusy;
        Beep();
        ResponseEchoShow(hwnd, dds);
        return;
    }
    if (single && count > 1) {
        SendMessageA(list, LB_SETSEL, FALSE, -1);
        SendMessageA(list, LB_SETSEL, TRUE, caret);
    } else if (!single && count > 1) {
        int rows = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
        for (int r = 0; r < rows; ++r) {
            if (SendMessageA(list, LB_GETSEL, r, 0) > 0 && RowExclusive(dds, RowResponse(dds, r))) {
                SendMessageA(list, LB_SETSEL, FALSE, r);
                Beep();
            }
        }
    }
    --w->nBusy;
    ResponseEchoShow(hwnd, dds);
}

// The entry list's selection moves to another entry.
void EntryListSelect(HWND hwnd, DDS* dds, HWND list) {
    if (W(dds)->nBusy > 0) return;
    KeyVovevPending(hwnd, dds);
    R(dds)->nMoveKind = MOVE_RESHOW;
    if (OnEntry(dds) && AcceptResponse(hwnd, dds, 1) < 0) {
        ShowAgain(hwnd, dds);
        return;
    }
    int row = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (row < 0) row = R(dds)->nCurrentRow;
    ShowRow(hwnd, dds, row);
}

void NumberClear(HWND hwnd, DDS* dds) {
    DataWindowState* w = W(dds);
    ++w->nBusy;
    EmptyTypedKeys(dds);
    ShowEchoText(dds, L"");
    if (w->hwndRespEdit != nullptr) {
        SetWindowTextA(w->hwndRespEdit, "");
        SendMessageA(w->hwndRespEdit, EM_SETSEL, 0, 0);
        SetFocus(w->hwndRespEdit);
    }
    --w->nBusy;
    if (ItemValid(dds, w->nCurrentItem)) dds->pdsAll[w->nCurrentItem].nState = 0;
    RepaintEntryList(dds);
    (void)hwnd;
}

void HangUp(HWND hwnd, DDS* dds) {
    if (!CallFlowOf(dds)->bDiallerInUse) return;
    if (projset.nDiallerKind == 2)
        TrellanHangUp(hwnd, dds);
    else
        DiallerHangUp(hwnd, dds, CallFlowOf(dds)->szDialNumber);
}

void Redial(HWND hwnd, DDS* dds) {
    if (!CallFlowOf(dds)->bDiallerInUse) return;
    int numbers = TelNumCount(dds);
    CallFlowOf(dds)->bRedialed = 1;
    if (numbers > 1)
        ModalDialog(hwnd, "DATADIALNUMBER", DataDialNumber, dds);
    else if (numbers == 1 || CallFlowOf(dds)->szDialNumber[0] != 0)
        DialCurrentNumber(hwnd, dds);
    else
        Beep();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pure helpers.

int ToolbarCommand(int id, int capiLook) {
    switch (id) {
    case IDTB_UPLIST:
        return IDM_UPLIST;
    case IDTB_DOWNLIST:
        return IDM_DOWNLIST;
    case IDTB_ADD:
        return capiLook ? IDME_ADDCAI : IDM_ADDSERIAL;
    case IDTB_VERIFY:
        return IDM_VERIFYSERIAL;
    case IDTB_UPDATE:
        return IDM_UPDATESERIAL;
    case IDTB_MOVEUP:
        return IDM_MOVEUP;
    case IDTB_MOVEDOWN:
        return IDM_MOVEDOWN;
    case IDTB_MOVELAST:
        return IDM_MOVELAST;
    case IDTB_SAVE:
        return IDM_SAVESERIAL;
    case IDTB_ABANDON:
        return IDM_ABANDONSERIAL;
    case IDTB_OPTIONS:
        return IDM_VIEWOPTIONS;
    case IDTB_HELPINPUT:
        return IDM_HELPINPUT;
    case IDTB_HELPMENU:
        return IDM_HELPMENU;
    }
    return 0;
}

int ResponsePageTop(int command, const std::vector<int32_t>& heights, int top, int listHeight) {
    int rows = (int)heights.size();
    int last = rows - 1;
    if (rows <= 0) return 0;
    int newTop = 0;
    switch (command) {
    case IDM_HOME:
        newTop = 0;
        break;
    case IDM_PAGEUP: {
        int sum = 0;
        newTop = 0;
        for (int r = top < last ? top : last; r >= 0; --r) {
            sum += heights[r];
            if (sum >= listHeight) {
                newTop = r + 2 < top - 1 ? r + 2 : top - 1;
                break;
            }
        }
        break;
    }
    case IDM_PAGEDOWN: {
        newTop = last;
        if (top > last) break;
        int sum = 0;
        for (int r = top < 0 ? 0 : top; r <= last; ++r) {
            sum += heights[r];
            if (sum >= listHeight) {
                newTop = r - 2 > top + 1 ? r - 2 : top + 1;
                break;
            }
        }
        break;
    }
    case IDM_END: {
        int sum = 0;
        newTop = 0;
        for (int r = last; r >= 0; --r) {
            sum += heights[r];
            if (sum >= listHeight) {
                newTop = r + 3;
                break;
            }
        }
        break;
    }
    default:
        newTop = top;
    }
    if (newTop > last) newTop = last;
    if (newTop < 0) newTop = 0;
    return newTop;
}

bool DataFileNameEnds(const char* path, const char* word) {
    size_t n = strlen(path), w = strlen(word);
    if (n < w + 3) return false;
    const char* at = path + n - 3 - w;
    if (_strnicmp(at, word, w) != 0) return false;
    for (int i = 0; i < 3; ++i) {
        char c = path[n - 3 + i];
        if (c == '.' || c == '\\' || c == '/' || c == 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Moving within a record.

void CommandCancel(HWND hwnd, DDS* dds, int, int, HWND) {
    if (!OnEntry(dds) || dds->bView) return;
    if (EntryHasVovev(hwnd, dds)) {
        ClearEntryValue(hwnd, dds, W(dds)->nCurrentItem);
        ShowEntryValue(hwnd, dds);
    }
}

void CommandMoveDown(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowState* w = W(dds);
    R(dds)->nMoveKind = MOVE_FORWARD;
    // Assume none: an unset entry counts as answered with nothing.
    if (w->bRecordActive && dds->bAssumeNone && ItemValid(dds, w->nCurrentItem) &&
        dds->pdsAll[w->nCurrentItem].nState < 3)
        dds->pdsAll[w->nCurrentItem].nState = 3;
    Post(hwnd, IDME_NEXTDO);
}

void CommandMoveUp(HWND hwnd, DDS* dds, int, int, HWND) {
    PictureRelease(hwnd, dds);
    PictureWindowDestroy(hwnd, dds);
    if (!W(dds)->bRecordActive || KeyVovevPending(hwnd, dds) != 0) return;
    RoutingState* r = R(dds);
    // Up skips back over filters and variables.
    while (r->nCurrentRow > 0) {
        int from = r->nCurrentRow;
        r->nMoveKind = MOVE_BACK;
        if (OnEntry(dds)) AcceptResponse(hwnd, dds, 1);
        int rc = ShowEntry(hwnd, dds, from - 1);
        ShowEntryValue(hwnd, dds);
        int kind = W(dds)->nCurrentKind;
        if (rc != 0 || (kind != 3 && kind != 4) || r->nCurrentRow >= from) break;
    }
}

void CommandMoveLast(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowState* w = W(dds);
    RoutingState* r = R(dds);
    PictureRelease(hwnd, dds);
    if (w->hwndPicture != nullptr) {
        PictureWindowDestroy(hwnd, dds);
    } else if (w->nCurrentType == VALUE_DISPLAY && w->szPicturePath[0] != 0) {
        Post(hwnd, IDME_NEXTDO);
        return;
    }
    if (!w->bRecordActive) return;
    KeyVovevPending(hwnd, dds);
    r->nMoveKind = MOVE_END;
    if (OnEntry(dds) && AcceptResponse(hwnd, dds, 1) < 0) {
        ShowAgain(hwnd, dds);
        return;
    }
    if (dds->bView || dds->bUpdate) {
        if (++r->nPreviousItem >= r->nItemsListed) {
            r->nPreviousItem = r->nItemsListed - 1;
            if (RecordEndCheck(hwnd, dds, 0) != 0)
                ShowAgain(hwnd, dds);
            else
                Post(hwnd, IDME_ANOTHERSERIAL);
            return;
        }
    }
    if (ShowEntry(hwnd, dds, r->nListRows - 1) == 0) {
        ShowEntryValue(hwnd, dds);
        return;
    }
    if (RecordEndCheck(hwnd, dds, 0) != 0) {
        ShowAgain(hwnd, dds);
    } else {
        Post(hwnd, IDME_ANOTHERSERIAL);
        ShowEntryValue(hwnd, dds);
    }
}

void CommandMoveFirst(HWND hwnd, DDS* dds, int, int, HWND) {
    if (!W(dds)->bRecordActive) return;
    KeyVovevPending(hwnd, dds);
    R(dds)->nMoveKind = MOVE_END;
    if (OnEntry(dds) && AcceptResponse(hwnd, dds, 1) < 0) {
        ShowAgain(hwnd, dds);
        return;
    }
    ShowRow(hwnd, dds, 0);
}

void CommandEmpty(HWND hwnd, DDS* dds, int, int, HWND) {
    if (dds->bView || !W(dds)->bEmptyAllowed) {
        Beep();
        return;
    }
    if (SetEntryEmpty(hwnd, dds) == 0) {
        R(dds)->nMoveKind = MOVE_EMPTY;
        Post(hwnd, IDME_NEXTDO);
    }
}

void CommandDelete(HWND hwnd, DDS* dds, int id, int, HWND) {
    DataWindowState* w = W(dds);
    RoutingState* r = R(dds);
    if (!w->bRecordActive) return;
    EmptyTypedKeys(dds);
    if (dds->bView) {
        Beep();
        return;
    }
    if (!LockForChange(hwnd, dds, true)) return;
    dds->nChanged = RECORD_TYPED;
    if (id == IDM_DELREST) {
        if (r->nCurrentRow < 0) r->nCurrentRow = 0;
        if (w->nCurrentItem < 0) w->nCurrentItem = 0;
        if (OnEntry(dds) && w->nCurrentItem < r->nItemsListed) {
            for (int item = w->nCurrentItem; item < r->nItemsListed; ++item)
                ClearEntryValue(hwnd, dds, item);
            RepaintEntryList(dds);
            ShowEntryValue(hwnd, dds);
        }
        return;
    }
    ClearRecord(hwnd, dds);
    r->nMoveKind = MOVE_NONE;
    ShowRow(hwnd, dds, 0);
}

void CommandPage(HWND, DDS* dds, int id, int, HWND) {
    DataWindowState* w = W(dds);
    if (!w->bRecordActive || (w->nCurrentType != VALUE_SINGLE && w->nCurrentType != VALUE_MULTIPLE)) return;
    HWND list = w->hwndRespList;
    if (list == nullptr) return;
    int rows = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    if (rows <= 0) return;
    std::vector<int32_t> heights(rows, kDefaultRowHeight);
    for (int i = 0; i < rows && i < (int)w->rowHeights.size(); ++i)
        if (w->rowHeights[i] > 0) heights[i] = w->rowHeights[i];
    RECT client;
    GetClientRect(list, &client);
    int top = (int)SendMessageA(list, LB_GETTOPINDEX, 0, 0);
    SendMessageA(list, LB_SETTOPINDEX, ResponsePageTop(id, heights, top, client.bottom - client.top), 0);
}

void CommandSelectAll(HWND hwnd, DDS* dds, int, int, HWND) {
    SelectAllResponses(hwnd, dds);
}

// ---------------------------------------------------------------------------------------------
// Moving between records.

void CommandListStep(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (SerialsIssued(dds) || RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    int mode = dds->bUpdate ? 4 : 5;
    SetVovevMode(hwnd, dds, 0);
    int row = NextListRow(dds, id == IDM_DOWNLIST ? 1 : -1);
    if (row >= 0) {
        dds->nListPos += id == IDM_DOWNLIST ? 1 : -1;
        dds->nSerialRow = row;
    } else {
        Beep();
        if (dds->nListCount <= 0) {
            // No record left on the list: the call flow chooses one and keeps its key.
            RecordCleared(hwnd, dds);
            if (StartNextRecord(hwnd, dds) != 0) return;
            SetVovevMode(hwnd, dds, mode);
            BeginRecordVovev(hwnd, dds);
            return;
        }
    }
    if (SerialIndexSelect(hwnd, dds, dds->nSerialRow) != 0) memset(&dds->key, 0, sizeof dds->key);
    SetVovevMode(hwnd, dds, mode);
    BeginRecordVovev(hwnd, dds);
}

void CommandListEnd(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (SerialsIssued(dds) || RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    if (dds->nListCount <= 0) return;
    if (!dds->bUpdate) SetVovevMode(hwnd, dds, 5);
    SerialListSelect(hwnd, dds, id == IDM_SERIALFIRST ? 1 : dds->nListCount);
    ResetRecord(hwnd, dds);
    BeginRecordVovev(hwnd, dds);
}

void CommandSerialFind(HWND hwnd, DDS* dds, int, int, HWND) {
    if (SerialsIssued(dds) || RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    if (StartNextRecord(hwnd, dds) == 0) BeginRecordVovev(hwnd, dds);
}

void CommandUpdateVerify(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (SerialsIssued(dds) || RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    if (IndexRowCount(dds) == 0) {
        MessageShowText(hwnd, 401, dds->szDataFile, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    bool verifierEntries = dds->nSysRow[SYS_ZZZUSV] >= 0 || dds->nSysRow[SYS_ZZZUNV] >= 0;
    if (id == IDM_UPDATESERIAL) {
        SetVovevMode(hwnd, dds, 4);
    } else {
        SetVovevMode(hwnd, dds, 3);
        if (verifierEntries) FindUnverified(hwnd, dds);
    }
    if ((!verifierEntries || id == IDM_UPDATESERIAL) && dds->nOrderBuiltFor <= 2) {
        SerialIndexSelect(hwnd, dds, 0);
        dds->nSerialRow = 0;
    }
    datawindow::NameListCopy(hwnd, dds);
    Post(hwnd, IDM_SERIALFIND);
}

void CommandChangeSerial(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowState* w = W(dds);
    if (SerialsIssued(dds)) return;
    if (!w->bNoNotice428) {
        int rc = MessageShow(hwnd, 428, MB_YESNOCANCEL | MB_ICONINFORMATION);
        if (rc == IDCANCEL) return;
        if (rc == IDNO) w->bNoNotice428 = 1;
    }
    if (dds->nMode != 2 && RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    if (ModalDialog(hwnd, "DATACHANGEBOX", DataChange, dds) != 0) {
        ShowAgain(hwnd, dds);
        return;
    }
    ResetRecord(hwnd, dds);
    BeginRecordVovev(hwnd, dds);
}

void CommandDeleteRecord(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowState* w = W(dds);
    if (SerialsIssued(dds) || RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    EmptyTypedKeys(dds);
    if (!w->bNoNotice423) {
        char text[64];
        SerialText(dds, text, sizeof text);
        int rc = MessageShowText(hwnd, 423, text, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
        if (rc == IDCANCEL) return;
        if (rc == IDNO) w->bNoNotice423 = 1;
    }
    SetVovevMode(hwnd, dds, 0);
    if (LockDataRecord(hwnd, dds, &dds->key, 0) != 0) return;
    WipeRecord(hwnd, dds, &dds->key);
    UnlockDataRecord(hwnd, dds, &dds->key);
    SerialIndexRemoveRow(hwnd, dds);
    RecordCleared(hwnd, dds);
    BeginChosenRecord(hwnd, dds);
}

void CommandInputType(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    dds->vovev.nVovevType = (id == IDM_TESTCAPI || id == IDM_ADDCAPI) ? VOVEV_CAPI : VOVEV_TELEPHONE;
    Post(hwnd, (id == IDM_TESTCAPI || id == IDM_TESTTEL) ? IDME_TESTCAI : IDME_ADDCAI);
}

// ---------------------------------------------------------------------------------------------
// Views, options and help.

void CommandViewSerial(HWND hwnd, DDS* dds, int, int, HWND) {
    if (KeyVovevPending(hwnd, dds) == 0) ViewRecordContents(hwnd, dds, 0);
}

void CommandViewContents(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    if (!dds->bView) {
        MessageShow(hwnd, 431, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    int position = dds->nListPos;
    ViewRecordContents(hwnd, dds, id == IDM_VIEWSERIALLIST ? 1 : 2);
    if (dds->nListCount > 0) {
        SerialListSelect(hwnd, dds, position);
        ResetRecord(hwnd, dds);
        BeginRecordVovev(hwnd, dds);
    }
}

void CommandSerialReports(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (id == IDM_DTVSM && SerialsIssued(dds)) return;
    if (!dds->bDataOpen) {
        MessageShow(hwnd, 437, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (id == IDM_DTVSL)
        ViewSerialPositions(hwnd, dds);
    else
        ViewMissingSerials(hwnd, dds);
}

void CommandViewOptions(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowState* w = W(dds);
    RoutingState* r = R(dds);
    int noted = -1;
    if (w->hwndNameList != nullptr) {
        int sel = (int)SendMessageA(w->hwndNameList, LB_GETCURSEL, 0, 0);
        if (sel >= 0 && sel < (int)r->rows.size()) noted = r->rows[sel];
    }
    if (DataViewOptions(hwnd, dds) != 0) return;
    if (dds->bNoneOption && (w->nCurrentType == VALUE_SINGLE || w->nCurrentType == VALUE_MULTIPLE)) {
        w->bEmptyAllowed = 1;
        if (dds->bUpDown && w->hwndEmpty != nullptr) ShowWindow(w->hwndEmpty, SW_SHOW);
    }
    EntryListFill(hwnd, dds);
    if (w->nCurrentKind == 1 || w->nCurrentKind == 2 || w->nCurrentKind == 4)
        ShowResponseControls(hwnd, dds, 1);
    if (noted >= 0) {
        for (int row = 0; row < (int)r->rows.size(); ++row) {
            if (r->rows[row] >= noted) {
                if (w->hwndNameList != nullptr) {
                    ++w->nBusy;
                    SendMessageA(w->hwndNameList, LB_SETCURSEL, row, 0);
                    --w->nBusy;
                }
                r->nCurrentRow = row;
                break;
            }
        }
    }
    if (w->bKeypadShown) KeypadLayout(hwnd, dds, 1);
    if (w->bPagingShown) PagingButtonsLayout(hwnd, dds, 1);
}

void CommandEntryReports(HWND hwnd, DDS*, int id, int, HWND) {
    switch (id) {
    case IDM_PDVS: {
        char name[64] = "";
        int entry = SelectEntry(hwnd, "Select entry to view", "gqfv", name);
        if (entry >= 0) ViewEntryDetails(entry, nullptr);
        break;
    }
    case IDM_PDVA:
        ViewEntryDetails(-1, nullptr);
        break;
    case IDM_PDVL:
        ViewEntryList(hwnd, 0);
        break;
    case IDM_PDVG:
        ViewGlobalSettings(lpads);
        break;
    }
}

void CommandSettings(HWND hwnd, DDS*, int id, int, HWND) {
    switch (id) {
    case IDM_OPEDIT:
    case IDM_OPVIEW:
    case IDM_OPPRS:
        ChooseProgram(hwnd, id);
        break;
    case IDM_OPSTYL:
        ChoosePrintStyle(hwnd);
        break;
    case IDM_STARTUPDIR:
        if (MessageShow(hwnd, 362, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES)
            ChooseProgram(hwnd, IDD_OPDIREC);
        break;
    }
}

void CommandHelp(HWND hwnd, DDS*, int id, int, HWND) {
    if (id == IDM_HELPMENU)
        ShowHelpContents(hwnd);
    else
        ShowHelpTopic(hwnd, kHelpTopicWindow);
}

void CommandAbout(HWND hwnd, DDS*, int, int, HWND) {
    CreateSplashWindow(hwnd, 1);
}

void CommandScanReport(HWND hwnd, DDS* dds, int, int, HWND) {
    if (dds->szScanReport[0] == 0) return;
    ViewOutputFile(hwnd, lpads->hInstance, 0, lpads->szProgramDir, szHelpFile, iniSettings.szPrintStyleDir,
                   lpads->szStartDir, iniSettings.szUseForEdit, iniSettings.szUseForView, dds->szScanReport,
                   0);
}

void CommandExit(HWND hwnd, DDS* dds, int, int, HWND) {
    if (RecordLeaveCheck(hwnd, dds, 0) != 0) return;
    if (dds->bDataWritten) {
        if (DataFileNameEnds(dds->szDataFile, "Partial.")) {
            if (MessageShowText(hwnd, 466, dds->szDataFile, MB_YESNO | MB_ICONQUESTION) == IDYES) {
                dds->bDataWritten = 0;
                Send(hwnd, IDM_DATAS);
                return;
            }
        } else if (DataFileNameEnds(dds->szDataFile, "Sample.")) {
            if (projset.szEncryptKey[0] != 0) {
                ShowMessageBox(
                    hwnd,
                    "If this is a CATI sample file you must rebuild the index with the ZARPO Harbinet "
                    "after saving",
                    "Encrypted CATI sample file", MB_OK | MB_ICONINFORMATION);
            } else if (MessageShowText(hwnd, 467, dds->szDataFile, MB_YESNO | MB_ICONQUESTION) == IDYES) {
                dds->bDataWritten = 0;
                Send(hwnd, IDM_SAMPBUILD);
                return;
            }
        }
    }
    SetVovevMode(hwnd, dds, 0);
    dds->bDataOpen = 0;
    dds->nSerialMain = 0;
    memset(&dds->key, 0, sizeof dds->key);
    datawindow::NameListCopy(hwnd, dds);
    SetDataWindowTitle(hwnd, dds);
    DestroyWindow(hwnd);
}

// ---------------------------------------------------------------------------------------------
// File commands.

void CommandCsv(HWND hwnd, DDS* dds, int id, int, HWND) {
    DataWindowState* w = W(dds);
    RoutingState* r = R(dds);
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    SetVovevMode(hwnd, dds, 4);
    r->nMoveKind = MOVE_NONE;
    dds->nChanged = RECORD_UNCHANGED;
    r->nCurrentRow = 0;
    r->nPreviousItem = 0;
    w->bRecordActive = 0;
    ShowRecordStatus(hwnd, dds);
    dds->bQuiet = 1;
    if (id == IDM_CSVIN) {
        if (MessageShow(hwnd, 468, MB_YESNO | MB_ICONQUESTION) != IDNO &&
            CopyToArchive(hwnd, dds->szDataFile, nullptr, dds->hDataFile) != 0) {
            dds->bQuiet = 0;
            return;
        }
        UpdateFromCSV(hwnd);
    } else {
        ExportPortableCSV(hwnd, dds);
    }
    dds->bQuiet = 0;
    BeginAtFirstMember(hwnd, dds);
}

void CommandSampleBuild(HWND hwnd, DDS* dds, int, int, HWND) {
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    SampleIndexBuild(hwnd, dds);
}

void CommandOpenFile(HWND hwnd, DDS* dds, int, int, HWND) {
    if (MainKind()) return;
    if (RecordLeaveCheck(hwnd, dds, 0) != 0) return;
    SetVovevMode(hwnd, dds, 0);
    CloseOpenData(hwnd, dds);
    if (lpads->nStation <= 0 && dds->bHasStation && GetStationNumber(hwnd) != 0) return;
    if (lpads->nUser <= 0 && dds->bHasUsers) {
        ++nModalDepth;
        int rc = DataGetUserNumber(hwnd, dds);
        --nModalDepth;
        if (rc != 0) return;
    }
    OpenDataFile(hwnd, dds);
    StatusBarLayout(hwnd, dds);
    DataWindowLayout(hwnd, dds);
    ShowRecordStatus(hwnd, dds);
    Post(hwnd, IDM_DATASCAN);
}

void CommandInsert(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowState* w = W(dds);
    if (MainKind()) return;
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    SetVovevMode(hwnd, dds, 0);
    if (!w->bNoInsertWarning) {
        if (MessageShowText(hwnd, 425, dds->szDataFile, MB_YESNO | MB_ICONQUESTION) == IDNO) return;
        w->bNoInsertWarning = 1;
    }
    std::vector<char> chosen(32768, 0);
    int files = ChooseDataFiles(hwnd, lpads->szStartDir, dds->szDataFile, chosen.data(), (int)chosen.size());
    if (files <= 0) return;
    // The selection is one full path, or the folder followed by the names.
    std::vector<std::string> paths;
    const char* p = chosen.data();
    if (files == 1) {
        paths.push_back(p);
    } else {
        std::string folder = p;
        for (p += strlen(p) + 1; *p; p += strlen(p) + 1)
            paths.push_back(folder + "\\" + p);
    }
    if (paths.size() > 1)
        dds->hInsertReport = CreateViewFile(hwnd, lpads->szStartDir, 1, dds->szInsertReport);
    dds->bQuiet = 1;
    for (const std::string& path : paths) {
        snprintf(dds->szInsertFile, sizeof dds->szInsertFile, "%s", path.c_str());
        if (InsertDataFile(hwnd, dds, 11) < 0) continue;
        dds->bInsertNewSerial = 0;
        if (dds->nInsertDuplicates > 0) {
            char text[400];
            snprintf(text, sizeof text, "%lld duplicates in %s", (long long)dds->nInsertDuplicates,
                     path.c_str());
            int rc = MessageShowText(hwnd, 422, text, MB_YESNOCANCEL | MB_ICONQUESTION);
            if (rc == IDCANCEL) continue;
            dds->bInsertNewSerial = rc == IDYES;
        }
        InsertDataFile(hwnd, dds, 12);
    }
    dds->bQuiet = 0;
    if (dds->hInsertReport != nullptr && dds->hInsertReport != INVALID_HANDLE_VALUE) {
        CloseHandle(dds->hInsertReport);
        dds->hInsertReport = INVALID_HANDLE_VALUE;
        ViewOutputFile(hwnd, lpads->hInstance, 0, lpads->szProgramDir, szHelpFile,
                       iniSettings.szPrintStyleDir, lpads->szStartDir, iniSettings.szUseForEdit,
                       iniSettings.szUseForView, dds->szInsertReport, 0);
    }
    BeginAtFirstMember(hwnd, dds);
}

void CommandList(HWND hwnd, DDS* dds, int id, int, HWND) {
    DataWindowState* w = W(dds);
    if (MainKind()) return;
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    int n = IndexRowCount(dds);
    switch (id) {
    case IDM_LISTWHOLE: {
        HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
        dds->nListCount = 0;
        for (int r = 0; rows != nullptr && r < n; ++r) {
            rows[r].bOnList = 1;
            ++dds->nListCount;
            if (rows[r].nSerial == dds->key.nSerial) dds->nListPos = dds->nListCount;
        }
        if (rows != nullptr) GlobalUnlock(dds->hglbSerialMain);
        SetCursor(old);
        ShowRecordStatus(hwnd, dds);
        break;
    }
    case IDM_OFFLIST: {
        int mode = dds->bUpdate ? 4 : 5;
        SetVovevMode(hwnd, dds, 0);
        if (!w->bNoNotice418) {
            char text[64];
            SerialText(dds, text, sizeof text);
            int rc = MessageShowText(hwnd, 418, text, MB_YESNOCANCEL | MB_ICONINFORMATION);
            if (rc == IDCANCEL) return;
            if (rc == IDNO) w->bNoNotice418 = 1;
        }
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
        if (rows != nullptr && dds->nSerialRow >= 0 && dds->nSerialRow < n && rows[dds->nSerialRow].bOnList) {
            rows[dds->nSerialRow].bOnList = 0;
            --dds->nListCount;
        }
        if (rows != nullptr) GlobalUnlock(dds->hglbSerialMain);
        int row = NextListRow(dds, 1);
        if (row < 0) {
            row = NextListRow(dds, -1);
            if (row >= 0) --dds->nListPos;
        }
        if (row < 0) {
            Beep();
            if (dds->nListCount <= 0) {
                RecordCleared(hwnd, dds);
                if (StartNextRecord(hwnd, dds) != 0) return;
                SetVovevMode(hwnd, dds, mode);
                BeginRecordVovev(hwnd, dds);
                return;
            }
        } else {
            dds->nSerialRow = row;
        }
        SerialIndexSelect(hwnd, dds, dds->nSerialRow);
        SetVovevMode(hwnd, dds, mode);
        BeginRecordVovev(hwnd, dds);
        break;
    }
    case IDM_DELETELIST: {
        SetVovevMode(hwnd, dds, 0);
        char text[64];
        snprintf(text, sizeof text, "Questionnaires to be deleted %d", dds->nListCount);
        if (MessageShowText(hwnd, 424, text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION) == IDNO) return;
        HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        int opened = RebuildBoxOpen(hwnd, "Deleting records on list");
        RebuildBoxStage("startup");
        while (dds->nListCount > 0 && SerialListSelect(hwnd, dds, 1) == 0) {
            char serial[64];
            SerialText(dds, serial, sizeof serial);
            RebuildBoxStage(serial);
            if (LockDataRecord(hwnd, dds, &dds->key, 0) != 0) break;
            WipeRecord(hwnd, dds, &dds->key);
            UnlockDataRecord(hwnd, dds, &dds->key);
            SerialIndexRemoveRow(hwnd, dds);
        }
        n = IndexRowCount(dds);
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
        dds->nListCount = 0;
        for (int r = 0; rows != nullptr && r < n; ++r) {
            rows[r].bOnList = 1;
            ++dds->nListCount;
        }
        if (rows != nullptr) GlobalUnlock(dds->hglbSerialMain);
        RebuildBoxClose(opened);
        SetCursor(old);
        RecordCleared(hwnd, dds);
        BeginChosenRecord(hwnd, dds);
        break;
    }
    case IDM_MAKELIST:
        SetVovevMode(hwnd, dds, 5);
        R(dds)->nMoveKind = MOVE_SERIAL_LIST;
        ModalDialog(hwnd, "DATAFILTERBOX", DataFilter, dds);
        BeginChosenRecord(hwnd, dds);
        break;
    case IDM_OUTPUTLIST:
        RebuildDataFile(hwnd, dds, 2);
        break;
    }
}

void CommandRebuild(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (MainKind()) return;
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    SetVovevMode(hwnd, dds, 6);
    if (RebuildDataFile(hwnd, dds, id == IDM_DATAS ? 0 : 1) == 0) {
        SerialIndexReset(hwnd, dds);
        dds->bDataOpen = 0;
        SetVovevMode(hwnd, dds, 0);
        SetDataWindowTitle(hwnd, dds);
        ShowRecordStatus(hwnd, dds);
        ShowRow(hwnd, dds, 0);
        if (DataOpen(hwnd, dds) != 0) return;
        dds->szScanReport[0] = 0;
        if (SerialScanMain(hwnd, dds, 1) != 0) {
            SerialIndexReset(hwnd, dds);
            DataClose(hwnd, dds, 0);
            return;
        }
    }
    SetDataWindowTitle(hwnd, dds);
    if (IndexRowCount(dds) > 0)
        BeginAtFirstMember(hwnd, dds);
    else
        ShowRecordStatus(hwnd, dds);
    StatusBarLayout(hwnd, dds);
    DataWindowLayout(hwnd, dds);
    ShowRecordStatus(hwnd, dds);
    SetFocus(hwnd);
    Post(hwnd, IDM_DATASCAN);
}

// ---------------------------------------------------------------------------------------------
// Toolbar and panel controls.

void CommandToolbar(HWND hwnd, DDS* dds, int id, int, HWND) {
    int command = ToolbarCommand(id, R(dds)->bCapiLook);
    if (command == 0) return;
    if (id == IDTB_ADD)
        Post(hwnd, command);
    else
        Send(hwnd, command);
}

void CommandPanel(HWND hwnd, DDS* dds, int id, int notify, HWND control) {
    DataWindowState* w = W(dds);
    switch (id) {
    case IDOK:
        Send(hwnd, IDDE_MOVEDOWN);
        return;
    case IDDE_RESPEDIT:
    case IDDE_RESPVERB:
        EditNotify(hwnd, dds, id, notify, control);
        return;
    case IDDE_NAMELIST:
        if (notify == LBN_SELCHANGE) EntryListSelect(hwnd, dds, control);
        return;
    case IDDE_RESPLIST:
        ResponseListNotify(hwnd, dds, notify, control);
        return;
    case IDDE_QUESTION:
    case IDDE_PUNCHER:
    case IDDE_MULTIFLAG:
        if (notify == EN_SETFOCUS || notify == STN_CLICKED) SetFocus(hwnd);
        return;
    case IDDE_PICTURE:
        if (notify == STN_CLICKED || notify == STN_DBLCLK) Post(hwnd, IDME_NEXTDO);
        return;
    }
    if (notify != BN_CLICKED) return;
    switch (id) {
    case IDDE_EMPTY:
        SetFocus(hwnd);
        CommandEmpty(hwnd, dds, IDM_EMPTY, 0, nullptr);
        return;
    case IDDE_MOVEUP:
        SetFocus(hwnd);
        CommandMoveUp(hwnd, dds, IDM_MOVEUP, 0, nullptr);
        return;
    case IDDE_MOVEDOWN:
        SetFocus(hwnd);
        CommandMoveDown(hwnd, dds, IDM_MOVEDOWN, 0, nullptr);
        return;
    case IDDE_MOVELAST:
        SetFocus(hwnd);
        CommandMoveLast(hwnd, dds, IDM_MOVELAST, 0, nullptr);
        return;
    case IDDE_PAGEUP:
        SetFocus(hwnd);
        Send(hwnd, IDM_PAGEUP);
        return;
    case IDDE_PAGEDOWN:
        SetFocus(hwnd);
        Send(hwnd, IDM_PAGEDOWN);
        return;
    case IDDE_HOME:
        SetFocus(hwnd);
        Send(hwnd, IDM_HOME);
        return;
    case IDDE_END:
        SetFocus(hwnd);
        Send(hwnd, IDM_END);
        return;
    case IDDE_NUMBERCLEAR:
        NumberClear(hwnd, dds);
        return;
    case IDDE_NUMBERDOT:
        EntryKeyTyped(hwnd, dds, '.', w->nCurrentType == VALUE_VERBATIM ? L'.' : L' ', 1);
        return;
    case IDDE_MAINHANGUP:
        HangUp(hwnd, dds);
        return;
    case IDDE_MAINREDIAL:
        Redial(hwnd, dds);
        return;
    }
    if (id >= IDDE_NUMBER0 && id <= IDDE_NUMBER9) {
        char key = (char)('0' + id - IDDE_NUMBER0);
        EntryKeyTyped(hwnd, dds, key, w->nCurrentType == VALUE_VERBATIM ? (wchar_t)key : L' ', 1);
    }
}

// ---------------------------------------------------------------------------------------------

DataCommandRoutine DataCommandRoutineOf(int id) {
    switch (id) {
    case IDCANCEL:
        return CommandCancel;
    case IDM_MOVEDOWN:
        return CommandMoveDown;
    case IDM_MOVEUP:
        return CommandMoveUp;
    case IDM_MOVELAST:
        return CommandMoveLast;
    case IDM_MOVEFIRST:
        return CommandMoveFirst;
    case IDM_EMPTY:
        return CommandEmpty;
    case IDM_DELREST:
    case IDM_DELALL:
        return CommandDelete;
    case IDM_HOME:
    case IDM_PAGEUP:
    case IDM_PAGEDOWN:
    case IDM_END:
        return CommandPage;
    case IDM_SELECTALL:
        return CommandSelectAll;
    case IDM_DOWNLIST:
    case IDM_UPLIST:
        return CommandListStep;
    case IDM_SERIALFIRST:
    case IDM_SERIALLAST:
        return CommandListEnd;
    case IDM_SERIALFIND:
        return CommandSerialFind;
    case IDM_UPDATESERIAL:
    case IDM_VERIFYSERIAL:
        return CommandUpdateVerify;
    case IDM_CHANGE:
        return CommandChangeSerial;
    case IDM_DELRECORD:
        return CommandDeleteRecord;
    case IDM_TESTCAPI:
    case IDM_TESTTEL:
    case IDM_ADDCAPI:
    case IDM_ADDTEL:
        return CommandInputType;
    case IDM_VIEWSERIAL:
        return CommandViewSerial;
    case IDM_VIEWSERIALLIST:
    case IDM_VIEWSERIALALL:
        return CommandViewContents;
    case IDM_DTVSL:
    case IDM_DTVSM:
        return CommandSerialReports;
    case IDM_VIEWOPTIONS:
        return CommandViewOptions;
    case IDM_PDVS:
    case IDM_PDVA:
    case IDM_PDVL:
    case IDM_PDVG:
        return CommandEntryReports;
    case IDM_OPEDIT:
    case IDM_OPVIEW:
    case IDM_OPPRS:
    case IDM_OPSTYL:
    case IDM_STARTUPDIR:
        return CommandSettings;
    case IDM_HELPINPUT:
    case IDM_HELP:
    case IDM_HELPMENU:
        return CommandHelp;
    case IDM_ABOUT:
        return CommandAbout;
    case IDM_DATASCAN:
        return CommandScanReport;
    case IDM_EXIT:
        return CommandExit;
    case IDM_CSVIN:
    case IDM_CSVOUT:
        return CommandCsv;
    case IDM_SAMPBUILD:
        return CommandSampleBuild;
    case IDM_OPENFILE:
        return CommandOpenFile;
    case IDM_DATAI:
        return CommandInsert;
    case IDM_OFFLIST:
    case IDM_DELETELIST:
    case IDM_MAKELIST:
    case IDM_LISTWHOLE:
    case IDM_OUTPUTLIST:
        return CommandList;
    case IDM_DATAS:
    case IDM_DATAC:
        return CommandRebuild;
    case IDOK:
    case IDDE_RESPEDIT:
    case IDDE_NAMELIST:
    case IDDE_RESPLIST:
    case IDDE_EMPTY:
    case IDDE_MOVEUP:
    case IDDE_MOVEDOWN:
    case IDDE_NUMBERCLEAR:
    case IDDE_NUMBERDOT:
    case IDDE_QUESTION:
    case IDDE_PUNCHER:
    case IDDE_PAGEUP:
    case IDDE_PAGEDOWN:
    case IDDE_HOME:
    case IDDE_END:
    case IDDE_MULTIFLAG:
    case IDDE_MOVELAST:
    case IDDE_RESPVERB:
    case IDDE_PICTURE:
    case IDDE_MAINHANGUP:
    case IDDE_MAINREDIAL:
        return CommandPanel;
    }
    if (id >= IDDE_NUMBER0 && id <= IDDE_NUMBER9) return CommandPanel;
    if (ToolbarCommand(id, 0) != 0) return CommandToolbar;
    return nullptr;
}

bool DataWindowCommand(HWND hwnd, DDS* dds, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    DataCommandRoutine routine = DataCommandRoutineOf(LOWORD(wParam));
    if (routine == nullptr || dds == nullptr) return false;
    routine(hwnd, dds, LOWORD(wParam), HIWORD(wParam), (HWND)lParam);
    if (result != nullptr) *result = 0;
    return true;
}
