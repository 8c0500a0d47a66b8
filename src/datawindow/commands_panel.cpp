// Commands of the toolbar buttons and the panel controls.
#include "datawindow/commands_panel.h"

#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/numbers.h"
#include "common/text_convert.h"
#include "datawindow/command_support.h"
#include "datawindow/commands_questions.h"
#include "datawindow/entry/key_input.h"
#include "datawindow/entry/show_entry.h"
#include "datawindow/entry/validation.h"
#include "datawindow/modes.h"
#include "datawindow_ids.h"
#include "questionnaire/project.h"
#include "telephone/call_dialog.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "records/sample_select.h"

using namespace cmd;

namespace {

// The response edit and the verbatim edit apply to their own value types, outside view mode, when
// the item shown takes key input.
bool EditApplies(DDS* dds, int id) {
    DataWindowState* w = W(dds);
    // The types from VALUE_REAL to VALUE_TEXT are tested as a range, so this depends on the order
    // of those constants.
    bool type = id == IDDE_RESPVERB ? w->nCurrentType == VALUE_VERBATIM
                                    : (w->nCurrentType >= VALUE_REAL && w->nCurrentType <= VALUE_TEXT);
    return type && w->nCurrentKind != 4 && !dds->bView && w->bRecordActive && ItemValid(dds, w->nCurrentItem);
}

// The typed text of a number or text entry normalised as typed and echoed.
void ResponseEditUpdate(HWND hwnd, DDS* dds, HWND edit) {
    DataWindowState* w = W(dds);
    char text[129] = "";
    GetWindowTextA(edit, text, sizeof text);
    // SetWindowTextA below makes the edit send EN_UPDATE again. With nBusy above 0 EditNotify
    // returns at once, so the rewrite does not start a second round.
    ++w->nBusy;
    if (w->nCurrentType == VALUE_REAL || w->nCurrentType == VALUE_INTEGER) {
        char before[129];
        memcpy(before, text, sizeof text);
        if (w->nCurrentType == VALUE_REAL)
            CheckNumberText(hwnd, dds, text, w->nCurrentDecimals, w->nCurrentWidth);
        else
            TypedNumberValue64(hwnd, !dds->bQuiet, text, w->nCurrentWidth);
        // The edit is rewritten only when the check changed the text, which leaves the caret alone
        // during ordinary typing.
        if (strcmp(before, text) != 0) {
            DWORD start = 0, end = 0;
            SendMessageA(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
            SetWindowTextA(edit, text);
            DWORD len = (DWORD)strlen(text);
            // Setting the text loses the selection, so the old one is put back, cut to the new
            // length: a caret at 5 lands at 3 when the text has shrunk to 3 characters.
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
    // False tells the caller to go on with the change itself.
    if (!focusLeaving) return false;
    R(dds)->nMoveKind = MOVE_RESHOW;
    AcceptResponse(hwnd, dds, 0);
    RepaintEntryList(dds);
    return true;
}

// Notifications of the response edit (3001) and the verbatim edit (3028).
void EditNotify(HWND hwnd, DDS* dds, int id, int notify, HWND control) {
    DataWindowState* w = W(dds);
    // While nBusy is above 0 the program is changing the controls itself, so their notices are not
    // the operator's input.
    if (w->nBusy > 0) return;
    if (ControlLeftOrRefused(hwnd, dds, EditApplies(dds, id), notify == EN_KILLFOCUS)) return;
    if (notify != EN_UPDATE) return;
    // In verify mode the record is neither locked nor marked as typed here. Otherwise the lock
    // comes first, and without it the record stays unmarked.
    if (!dds->bVerify) {
        if (!LockForChange(hwnd, dds, false)) return;
        dds->nChanged = RECORD_TYPED;
    }
    if (id == IDDE_RESPVERB) {
        // Room for 5000 characters and the closing null; longer text is cut in the echo.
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
    // A response without line texts is not barred. Keys such as "--" and "--3" are, "-3" is not.
    return ResponseLineTexts(dds, response, &key, &text) && key.compare(0, 2, "--") == 0;
}

// An exclusive response may only stand alone in a multiple answer. A number outside the table
// counts as not exclusive.
bool RowExclusive(DDS* dds, int response) {
    const std::vector<int32_t>& ex = W(dds)->bExclusive;
    return response >= 0 && response < (int)ex.size() && ex[response] != 0;
}

// Turns a list row into its response number. A row the map does not cover stands for itself: with
// an empty map row 4 is response 4.
int RowResponse(DDS* dds, int row) {
    const std::vector<int32_t>& map = W(dds)->nListResponse;
    return row >= 0 && row < (int)map.size() ? map[row] : row;
}

// Notifications of the response list (3003).
void ResponseListNotify(HWND hwnd, DDS* dds, int notify, HWND list) {
    DataWindowState* w = W(dds);
    if (w->nBusy > 0) return;
    if (notify != LBN_SELCHANGE && notify != LBN_KILLFOCUS) return;
    // Called before the type and item are read, so whether the list applies is judged by what
    // holds afterwards.
    KeyVovevPending(hwnd, dds);
    bool applies = (w->nCurrentType == VALUE_SINGLE || w->nCurrentType == VALUE_MULTIPLE) &&
                   w->nCurrentKind != 4 && !dds->bView && w->bRecordActive && ItemValid(dds, w->nCurrentItem);
    if (ControlLeftOrRefused(hwnd, dds, applies, notify == LBN_KILLFOCUS)) return;
    if (!dds->bVerify) {
        if (!LockForChange(hwnd, dds, false)) return;
        dds->nChanged = RECORD_TYPED;
    }
    // The notice does not say which row changed, so the caret row is taken as the one just clicked
    // or keyed.
    int caret = (int)SendMessageA(list, LB_GETCARETINDEX, 0, 0);
    bool selected = SendMessageA(list, LB_GETSEL, caret, 0) > 0;
    int count = (int)SendMessageA(list, LB_GETSELCOUNT, 0, 0);
    int response = RowResponse(dds, caret);
    bool single = w->nCurrentType == VALUE_SINGLE;
    ++w->nBusy;
    // The new choice is taken back when it is barred, or when it is exclusive and others are
    // selected already. With rows 1 and 2 selected, adding exclusive row 9 makes the count 3: row
    // 9 goes off again, 1 and 2 stay.
    if (selected && (RowBarred(dds, response) || (!single && RowExclusive(dds, response) && count > 1))) {
        SendMessageA(list, LB_SETSEL, FALSE, caret);
        // Row -1 means all rows, so a barred choice leaves a single answer empty.
        if (single) SendMessageA(list, LB_SETSEL, FALSE, -1);
        --w->nBusy;
        Beep();
        ResponseEchoShow(hwnd, dds);
        return;
    }
    // The list allows several selected rows even for a single answer, so the earlier choice is
    // cleared by hand and the caret row selected again.
    if (single && count > 1) {
        SendMessageA(list, LB_SETSEL, FALSE, -1);
        SendMessageA(list, LB_SETSEL, TRUE, caret);
    } else if (!single && count > 1) {
        int rows = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
        // Here an ordinary response has joined an exclusive one, and the exclusive one gives way:
        // with row 9 exclusive and selected, choosing row 2 leaves only row 2.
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
    // The answer on the entry being left is taken first. A negative result keeps the operator
    // there, and ShowAgain shows that entry again instead of the chosen one.
    if (OnEntry(dds) && AcceptResponse(hwnd, dds, 1) < 0) {
        ShowAgain(hwnd, dds);
        return;
    }
    int row = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives -1 when no row is selected; the current row is then shown again.
    if (row < 0) row = R(dds)->nCurrentRow;
    ShowRow(hwnd, dds, row);
}

// Empties the typed keys, the echo, the response edit and the item's state together. nBusy is held
// up throughout, because clearing the edit and moving the focus send notices that would otherwise
// be handled as typing or as an answer.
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

// Does nothing while no dialler is in use. Kind 2 has its own routine; any other kind is handed
// the dialled number.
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
    // With several numbers the operator chooses in a box. A single number, or a number already
    // held when the list has none, is dialled at once; with neither there is only a beep.
    if (numbers > 1)
        ModalDialog(hwnd, "DATADIALNUMBER", DataDialNumber, dds);
    else if (numbers == 1 || CallFlowOf(dds)->szDialNumber[0] != 0)
        DialCurrentNumber(hwnd, dds);
    else
        Beep();
}

} // namespace

void CommandToolbar(HWND hwnd, DDS* dds, int id, int, HWND) {
    int command = ToolbarCommand(id, R(dds)->bCapiLook);
    if (command == 0) return;
    // A posted command waits in the queue until this one has ended, while a sent one runs before
    // this routine returns.
    if (id == IDTB_ADD)
        Post(hwnd, command);
    else
        Send(hwnd, command);
}

void CommandPanel(HWND hwnd, DDS* dds, int id, int notify, HWND control) {
    DataWindowState* w = W(dds);
    switch (id) {
    case IDOK:
        // Comes back through this routine as the move down button, whose click code BN_CLICKED is
        // 0.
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
        // These controls take no typing, so the focus goes straight back to the window.
        if (notify == EN_SETFOCUS || notify == STN_CLICKED) SetFocus(hwnd);
        return;
    case IDDE_PICTURE:
        if (notify == STN_CLICKED || notify == STN_DBLCLK) Post(hwnd, IDME_NEXTDO);
        return;
    }
    // The controls with notification codes of their own have returned above; from here on only
    // button clicks count.
    if (notify != BN_CLICKED) return;
    // Buttons standing for a command of the window, the focus given back to the window first; a command
    // without a routine here is sent to the window.
    using Command = void (*)(HWND, DDS*, int, int, HWND);
    static const struct {
        int button, command;
        Command run;
    } kCommandButtons[] = {
        {IDDE_EMPTY, IDM_EMPTY, CommandEmpty},
        {IDDE_MOVEUP, IDM_MOVEUP, CommandMoveUp},
        {IDDE_MOVEDOWN, IDM_MOVEDOWN, CommandMoveDown},
        {IDDE_MOVELAST, IDM_MOVELAST, CommandMoveLast},
        {IDDE_PAGEUP, IDM_PAGEUP, nullptr},
        {IDDE_PAGEDOWN, IDM_PAGEDOWN, nullptr},
        {IDDE_HOME, IDM_HOME, nullptr},
        {IDDE_END, IDM_END, nullptr},
    };
    for (const auto& b : kCommandButtons) {
        if (b.button != id) continue;
        SetFocus(hwnd);
        if (b.run != nullptr)
            b.run(hwnd, dds, b.command, 0, nullptr);
        else
            Send(hwnd, b.command);
        return;
    }
    switch (id) {
    case IDDE_NUMBERCLEAR:
        NumberClear(hwnd, dds);
        return;
    case IDDE_NUMBERDOT:
        // A verbatim entry gets the wide character itself, other types a space in its place. The
        // digit buttons below do the same.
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
        // The digit ids must be consecutive: IDDE_NUMBER0 + 7 gives the key '7'.
        char key = (char)('0' + id - IDDE_NUMBER0);
        EntryKeyTyped(hwnd, dds, key, w->nCurrentType == VALUE_VERBATIM ? (wchar_t)key : L' ', 1);
    }
}
