// Key input of the entry shown: keys matched against the response keys, the first key of a number, text
// or verbatim answer, the keypad, typed dates and times, the empty answer and select-all.
#include "datawindow/entry/key_input.h"

#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/numbers.h"
#include "routing/conditions_eval.h"
#include "datawindow/entry/show_entry.h"
#include "datawindow/status_fields.h"
#include "datawindow/window_state.h"
#include "datawindow_ids.h"
#include "questionnaire/entry_store.h"
#include "records/record_clear.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/value_text.h"

namespace {

// The refusal beep; quiet passes only count it.
void Refuse(DDS* dds) {
    WarningBeep(dds);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A copied mark in bCopiedKeep takes precedence over the item's own nAnswerMark. The value 2 is
// the one that matters here: EntryKeyTyped and SetEntryEmpty both refuse to change such an entry.
int KeepMark(const DataWindowState* w) {
    return w->bCopiedKeep != 0 ? w->bCopiedKeep : w->CurrentItem.nAnswerMark;
}

bool AnswerEntry(const DataWindowState* w) {
    return w->nCurrentKind == KIND_GRID || w->nCurrentKind == KIND_QUESTION;
}

// The item shown, -1 when no entry row is current.
int CurrentItemOf(DDS* dds, const DataWindowState* w) {
    // The last list row is the end row and holds no entry, so with 5 rows only rows 0 to 3 give an
    // item. The index is also checked against nPdsAll, because SetEntryEmpty writes to pdsAll with
    // the result.
    const RoutingState* rs = RoutingOf(dds);
    if (rs->nCurrentRow < 0 || (rs->nListRows > 0 && rs->nCurrentRow >= rs->nListRows - 1)) return -1;
    if (w->nCurrentItem < 0 || w->nCurrentItem >= dds->nPdsAll) return -1;
    return w->nCurrentItem;
}

// The count and both buffers are reset together, since CodeKey and DateTimeKey append at
// nTypedKeys and rely on the terminator there.
void ClearTypedKeys(DataWindowState* w) {
    w->nTypedKeys = 0;
    w->szTypedKeys[0] = 0;
    w->wszTypedKeys[0] = 0;
}

// The length -1 makes the conversion include the terminator. If it fails, for instance because the
// text is too long for the buffer, an empty echo is shown instead of unset characters.
void EchoNarrow(DDS* dds, const char* text) {
    wchar_t wide[TYPED_KEYS_SIZE];
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, TYPED_KEYS_SIZE) == 0) wide[0] = 0;
    ShowEchoText(dds, wide);
}

// The first change of a record locks its region (outside verify mode); false when the lock failed.
bool LockForChange(HWND hwnd, DDS* dds, bool onlyInUpdate) {
    // With onlyInUpdate the lock is taken only when bUpdate is set, but the record is marked as
    // typed either way. The mark is set after the lock succeeds, so a failed lock leaves the
    // record unchanged and the next key tries again.
    if (dds->bVerify || dds->nChanged != RECORD_UNCHANGED) return true;
    if (!onlyInUpdate || dds->bUpdate) {
        if (LockDataRecord(hwnd, dds, &dds->key, 0) != 0) return false;
    }
    dds->nChanged = RECORD_TYPED;
    return true;
}

// Rows of the response list and the response of a row.
int ListRows(const DataWindowState* w) {
    // The list box answers errors with a negative number, which is turned into an empty list here
    // so that callers can loop without a check.
    if (w->hwndRespList == nullptr) return 0;
    LRESULT n = SendMessageA(w->hwndRespList, LB_GETCOUNT, 0, 0);
    return n > 0 ? (int)n : 0;
}

// List rows and responses differ when the order is random or some responses are left out, so a row
// must be translated before bExclusive or the response texts are looked up. A row without an entry
// in nListResponse stands for itself.
int RowResponse(const DataWindowState* w, int row) {
    return row >= 0 && row < (int)w->nListResponse.size() ? w->nListResponse[row] : row;
}

bool RowExclusive(const DataWindowState* w, int row) {
    int r = RowResponse(w, row);
    return r >= 0 && r < (int)w->bExclusive.size() && w->bExclusive[r] != 0;
}

std::string RowKey(DDS* dds, const DataWindowState* w, int row) {
    std::string key, text;
    if (!ResponseLineTexts(dds, RowResponse(w, row), &key, &text)) return std::string();
    return key;
}

// An error from LB_GETSEL is negative and therefore counts as not selected.
bool RowSelected(const DataWindowState* w, int row) {
    return SendMessageA(w->hwndRespList, LB_GETSEL, row, 0) > 0;
}

// LB_SETSEL works on multiple-selection list boxes only. The list itself thus does not hold a
// single-code entry to one choice; CodeKey does that by deselecting first.
void SelectRow(const DataWindowState* w, int row, bool on) {
    SendMessageA(w->hwndRespList, LB_SETSEL, on ? TRUE : FALSE, row);
}

void DeselectAll(const DataWindowState* w) {
    if (ListRows(w) > 0) SendMessageA(w->hwndRespList, LB_SETSEL, FALSE, -1);
}

int SelectedCount(const DataWindowState* w) {
    LRESULT n = SendMessageA(w->hwndRespList, LB_GETSELCOUNT, 0, 0);
    return n > 0 ? (int)n : 0;
}

// Two prefixes steer the code keys. nPlusMinus is 1 to add the next code and 2 to take it away,
// and applies to one code. nSlashState is 1 after a slash has emptied the list and 2 once a first
// code has followed; it stays set, so further codes are added until something else resets it.
void CodeKey(HWND hwnd, DDS* dds, DataWindowState* w, char key) {
    const bool multi = w->nCurrentType == VALUE_MULTIPLE;
    if (key == '+' || key == '-') {
        // A sign is accepted only as the first key of an input. After another sign, a slash or
        // part of a key it is refused, and the pending sign and slash state are dropped.
        if (w->nPlusMinus != 0 || w->nTypedKeys > 0 || w->nSlashState != 0) {
            Refuse(dds);
            w->nPlusMinus = 0;
        } else {
            w->nPlusMinus = key == '+' ? 1 : 2;
        }
        w->nSlashState = 0;
        return;
    }
    if (key == '/') {
        if (dds->bHoldQuestions) {
            Refuse(dds);
            return;
        }
        // The slash starts a fresh answer, so it is accepted for multiple codes only and before
        // any part of a key is typed. A second slash is refused and ends the sequence.
        if (multi && w->nSlashState == 0 && w->nTypedKeys == 0) {
            w->nBusy++;
            DeselectAll(w);
            w->nBusy--;
            w->nSlashState = 1;
        } else {
            Refuse(dds);
            w->nSlashState = 0;
        }
        w->nPlusMinus = 0;
        return;
    }
    // A full buffer is emptied before the key is appended, which keeps room for the terminator.
    if (w->nTypedKeys >= TYPED_KEYS_SIZE - 1) ClearTypedKeys(w);
    w->szTypedKeys[w->nTypedKeys++] = key;
    w->szTypedKeys[w->nTypedKeys] = 0;

    // The keys typed so far must equal a whole response key, and the first matching row wins. With
    // the keys 01 to 12, typing 0 matches nothing and waits, and typing 1 after it selects 01.
    const int rows = ListRows(w);
    int match = -1;
    for (int row = 0; row < rows && match < 0; ++row)
        if (RowKey(dds, w, row) == w->szTypedKeys) match = row;
    if (match < 0) {
        // nLongestKey is set while the response list is built. Once that many keys are typed
        // without a match no further key can help, so the input is refused and starts again.
        if (w->nTypedKeys >= w->nLongestKey) {
            Refuse(dds);
            ClearTypedKeys(w);
        }
        return;
    }

    // nBusy is raised around changes the program itself makes to the controls, and must be lowered
    // again on every path.
    w->nBusy++;
    SendMessageA(w->hwndRespList, LB_SETCARETINDEX, match, FALSE);
    if (!RowSelected(w, match)) {
        if (w->nPlusMinus == 2) {
            Refuse(dds);
        } else {
            // A plain code replaces the earlier answer. Earlier codes stay only for a
            // multiple-code entry that is held, has a plus before the code, or is past the first
            // code after a slash.
            if (!multi || !(w->nSlashState == 2 || dds->bHoldQuestions || w->nPlusMinus == 1)) DeselectAll(w);
            if (w->nSlashState == 1) w->nSlashState = 2;
            // With nothing else selected even an exclusive response can be taken. Otherwise an
            // exclusive one is refused, and an ordinary one pushes out the exclusive responses
            // selected before it, with a beep if there were any.
            if (!multi || SelectedCount(w) == 0) {
                SelectRow(w, match, true);
            } else if (RowExclusive(w, match)) {
                Refuse(dds);
            } else {
                bool dropped = false;
                for (int row = 0; row < rows; ++row)
                    if (row != match && RowExclusive(w, row) && RowSelected(w, row)) {
                        SelectRow(w, row, false);
                        dropped = true;
                    }
                if (dropped) Refuse(dds);
                SelectRow(w, match, true);
            }
        }
    } else if (w->nPlusMinus == 1) {
        Refuse(dds);
    } else if (w->nPlusMinus == 2) {
        SelectRow(w, match, false);
    } else if (dds->bHoldQuestions || (multi && w->nSlashState != 0)) {
        Refuse(dds);
    } else {
        // A plain key on a response already chosen reduces the answer to that response: with 1, 2
        // and 3 selected, typing 2 leaves only 2.
        DeselectAll(w);
        SelectRow(w, match, true);
    }
    w->nBusy--;

    // A held, slash or signed input stays on the entry and refreshes the echo; any other moves on.
    // The move is posted so that it runs after this key is finished. nPlusMinus is cleared only
    // after this test, or a signed code would move on as well.
    ClearTypedKeys(w);
    if (dds->bHoldQuestions || w->nSlashState != 0 || w->nPlusMinus != 0)
        ResponseEchoShow(hwnd, dds);
    else
        PostMessageA(hwnd, WM_COMMAND, IDM_MOVEDOWN, 0);
    w->nPlusMinus = 0;
}

// A key from the keyboard starts a new value: it replaces the content, and the focus goes to the
// edit control, which receives the following keys itself. A keypad key is inserted at the
// selection instead, since the value may already be partly entered.
void NumberKey(HWND hwnd, DDS* dds, DataWindowState* w, char key, int fromKeypad) {
    HWND edit = w->hwndRespEdit;
    if (!fromKeypad) {
        char text[2] = {key, 0};
        w->nBusy++;
        SetWindowTextA(edit, text);
        EchoNarrow(dds, text);
        w->nBusy--;
        SetFocus(edit);
        SendMessageA(edit, EM_SETSEL, 1, 1);
        ClearTypedKeys(w);
    } else {
        char typed[2] = {key, 0};
        w->nBusy++;
        SendMessageA(edit, EM_REPLACESEL, TRUE, (LPARAM)typed);
        // The caret position is read before the number check rewrites the text. It is then put
        // back, limited to the new length because the check may have shortened the text.
        DWORD end = 0;
        SendMessageA(edit, EM_GETSEL, 0, (LPARAM)&end);
        char text[130] = "";
        GetWindowTextA(edit, text, sizeof text);
        CharUpperA(text);
        if (w->nCurrentType == VALUE_REAL)
            CheckNumberText(hwnd, dds, text, w->nCurrentDecimals, w->nCurrentWidth);
        else
            TypedNumberValue64(hwnd, 1, text, w->nCurrentWidth);
        SetWindowTextA(edit, text);
        EchoNarrow(dds, text);
        int caret = (int)end;
        if (caret > (int)strlen(text)) caret = (int)strlen(text);
        SendMessageA(edit, EM_SETSEL, caret, caret);
        w->nBusy--;
        SetFocus(edit);
    }
    // An entry one character wide is complete after one key, so it moves on by itself unless
    // questions are held.
    if (!dds->bHoldQuestions && w->nCurrentWidth == 1) PostMessageA(hwnd, WM_COMMAND, IDM_MOVEDOWN, 0);
}

// The first character replaces the old answer, and the caret is set behind it so that typing
// continues in the control.
void VerbatimKey(DDS* dds, DataWindowState* w, wchar_t wide) {
    wchar_t text[2] = {wide, 0};
    w->nBusy++;
    SetWindowTextW(w->hwndRespVerb, text);
    ShowEchoText(dds, text);
    w->nBusy--;
    SetFocus(w->hwndRespVerb);
    SendMessageW(w->hwndRespVerb, EM_SETSEL, 1, 1);
}

// Dates are typed as yyyymmdd and times as hhmmss; the complete value goes into the picker.
void DateTimeKey(HWND hwnd, DDS* dds, DataWindowState* w, char key) {
    if (!IsDigit(key)) {
        Refuse(dds);
        return;
    }
    const bool date = w->nCurrentType == VALUE_DATE;
    const int need = date ? 8 : 6;
    // Digits collect in szTypedKeys and are echoed until 8 are there for a date or 6 for a time;
    // only then is the value examined.
    if (w->nTypedKeys >= need) ClearTypedKeys(w);
    w->szTypedKeys[w->nTypedKeys++] = key;
    w->szTypedKeys[w->nTypedKeys] = 0;
    if (w->nTypedKeys < need) {
        EchoNarrow(dds, w->szTypedKeys);
        return;
    }
    int32_t number = atoi(w->szTypedKeys);
    ClearTypedKeys(w);
    SYSTEMTIME st;
    // The part that is not typed comes from the clock: a date gets the time of now, a time gets
    // today's date. The picker needs a complete SYSTEMTIME in both cases.
    GetLocalTime(&st);
    st.wMilliseconds = 0;
    if (date) {
        // 20240315 splits into year 2024, month 3 and day 15. A time splits in the same way below:
        // 143005 gives 14, 30 and 5.
        st.wYear = (WORD)(number / 10000);
        st.wMonth = (WORD)(number / 100 % 100);
        st.wDay = (WORD)(number % 100);
    } else {
        st.wHour = (WORD)(number / 10000);
        st.wMinute = (WORD)(number / 100 % 100);
        st.wSecond = (WORD)(number % 100);
    }
    FILETIME ft;
    // File times begin in 1601, so earlier years are refused. SystemTimeToFileTime also fails for
    // days that do not exist, such as 30 February.
    bool valid = st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wYear >= 1601 &&
                 SystemTimeToFileTime(&st, &ft);
    if (valid && date) {
        // SystemTimeToFileTime takes the day of the week on trust: derive it from the date.
        FileTimeToSystemTime(&ft, &st);
        // The date read back must give the number typed, which confirms that the conversion has
        // not moved it to another day.
        valid = st.wYear * 10000 + st.wMonth * 100 + st.wDay == number;
    }
    if (!valid || w->hwndPicker == nullptr) {
        Refuse(dds);
        EchoNarrow(dds, "");
        return;
    }
    w->nBusy++;
    SendMessageA(w->hwndPicker, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&st);
    char text[128] = "";
    DateTimeText(hwnd, dds, date ? 1 : 2, number, text, sizeof text, nullptr);
    EchoNarrow(dds, text);
    w->nBusy--;
}

} // namespace

// All refusals come before the lock, so a refused key neither locks the record nor marks it as
// changed. The case rule is applied to the narrow character of text entries here; a verbatim entry
// gets the wide character as typed.
void EntryKeyTyped(HWND hwnd, DDS* dds, int key, wchar_t wide, int fromKeypad) {
    DataWindowState* w = DataWindowOf(dds);
    const int type = w->nCurrentType;
    if (dds->bView || type == VALUE_DISPLAY || KeepMark(w) == 2 || !AnswerEntry(w)) {
        Refuse(dds);
        return;
    }
    if (!LockForChange(hwnd, dds, false)) return;
    char c = (char)key;
    if (type == VALUE_TEXT && w->nCaseRule != 0) {
        char one[2] = {c, 0};
        if (w->nCaseRule == 1)
            CharUpperBuffA(one, 1);
        else
            CharLowerBuffA(one, 1);
        c = one[0];
    }
    switch (type) {
    case VALUE_SINGLE:
    case VALUE_MULTIPLE:
        CodeKey(hwnd, dds, w, c);
        break;
    case VALUE_REAL:
    case VALUE_INTEGER:
    case VALUE_TEXT:
        NumberKey(hwnd, dds, w, c, fromKeypad);
        break;
    case VALUE_VERBATIM:
        VerbatimKey(dds, w, wide);
        break;
    case VALUE_DATE:
    case VALUE_TIME:
        DateTimeKey(hwnd, dds, w, c);
        break;
    default:
        Refuse(dds);
        break;
    }
}

int SetEntryEmpty(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    int item = CurrentItemOf(dds, w);
    if (!AnswerEntry(w) || item < 0 || KeepMark(w) == 2) {
        Refuse(dds);
        return -1;
    }
    // Half-finished input is cancelled first, with a beep, and the stored value stays. Only a
    // further call, with nothing pending, empties the entry.
    if (w->nTypedKeys > 0 || w->nSlashState != 0 || w->nPlusMinus != 0) {
        ClearTypedKeys(w);
        w->nSlashState = 0;
        w->nPlusMinus = 0;
        Refuse(dds);
        return -1;
    }
    if (!LockForChange(hwnd, dds, true)) return 0;
    ClearEntryValue(hwnd, dds, item);
    // State 3 marks the entry as having been dealt with although its value is empty.
    // ShowEntryValue then reads the cleared value back into the controls.
    dds->pdsAll[item].nState = 3;
    ShowEntryValue(hwnd, dds);
    return 0;
}

// This looks at the controls and not at the stored value, so input not yet taken over counts too.
// Even a part of a response key that matches nothing so far gives 1.
int EntryHasVovev(HWND, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    if (w->nCurrentKind == KIND_FILTER || w->nCurrentKind == KIND_VARIABLE ||
        w->nCurrentType == VALUE_DISPLAY)
        return 0;
    if (w->nTypedKeys > 0) return 1;
    switch (w->nCurrentType) {
    case VALUE_SINGLE:
    case VALUE_MULTIPLE:
        return w->hwndRespList != nullptr && SelectedCount(w) > 0 ? 1 : 0;
    case VALUE_REAL:
    case VALUE_INTEGER:
    case VALUE_TEXT:
        return w->hwndRespEdit != nullptr && GetWindowTextLengthA(w->hwndRespEdit) > 0 ? 1 : 0;
    case VALUE_VERBATIM:
        return w->hwndRespVerb != nullptr && GetWindowTextLengthW(w->hwndRespVerb) > 0 ? 1 : 0;
    case VALUE_DATE:
    case VALUE_TIME: {
        if (w->hwndPicker == nullptr) return 0;
        SYSTEMTIME st;
        return SendMessageA(w->hwndPicker, DTM_GETSYSTEMTIME, 0, (LPARAM)&st) == GDT_VALID ? 1 : 0;
    }
    default:
        return 0;
    }
}

// Bit 10 is bit 2 of byte 1. The size of the set is not known here, so the caller must keep n
// within it.
int CodeBitTest(const unsigned char* bits, int n) {
    if (bits == nullptr || n < 0) return 0;
    return (bits[n / 8] >> (n % 8)) & 1;
}

int SelectAllResponses(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    if (!AnswerEntry(w) || w->nCurrentType != VALUE_MULTIPLE || CurrentItemOf(dds, w) < 0 || dds->bView) {
        Refuse(dds);
        return -1;
    }
    if (!LockForChange(hwnd, dds, true)) return 0;
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    w->nBusy++;
    const int rows = ListRows(w);
    int first = 0;
    bool runOn = false;
    // Neighbouring rows with the same outcome are set with one message. With 5 rows of which row 3
    // is exclusive, rows 0 to 2 are selected, row 3 is deselected and row 4 is selected. The extra
    // turn at row == rows sends the last run; an empty list sends nothing.
    for (int row = 0; row <= rows; ++row) {
        bool on = false;
        if (row < rows) on = !RowExclusive(w, row) && RowKey(dds, w, row).compare(0, 3, "---") != 0;
        if (row > 0 && (row == rows || on != runOn)) {
            SendMessageA(w->hwndRespList, LB_SELITEMRANGE, runOn ? TRUE : FALSE, MAKELPARAM(first, row - 1));
            first = row;
        }
        runOn = on;
    }
    w->nBusy--;
    SetCursor(previous);
    return 0;
}
