// Answer validation: the answer of the entry shown is read from its control, checked and stored.
#include "datawindow/entry/validation.h"

#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/numbers.h"
#include "routing/conditions_eval.h"
#include "datawindow/entry/entry_texts.h"
#include "datawindow/entry/key_input.h"
#include "datawindow/entry/verify.h"
#include "datawindow/modes.h"
#include "datawindow/window_state.h"
#include "questionnaire/entry_store.h"
#include "records/items.h"
#include "records/system_entries.h"

namespace {

// Moves one answer from the list, edit or picker on screen into the item's value slot.
// AcceptResponse drives it: the response count and the range are checked on what the controls
// show, then ReadAnswer writes the slot, and the empty-answer check follows because ReadAnswer is
// what finds out whether something was entered. In verify mode VerifyCompare runs next, as it
// compares filled slots. Last come the item's state, the furthest-item marks and the last answered
// name and text, all kept in the session and the window state. A refusal ends the run at the step
// where it occurs.
enum : int { MAX_SELECTED = 30000, EDIT_TEXT_SIZE = 129, VERBATIM_EDIT_SIZE = 5001 };

// nBeeps goes up in quiet mode too, so it counts refusals and not sounds.
void Refuse(DDS* dds) {
    if (!dds->bQuiet) MessageBeep(MB_ICONHAND);
    dds->nBeeps++;
}

// Selected rows of the response list, in list order.
std::vector<int> SelectedRows(const DataWindowState* w) {
    std::vector<int> rows;
    if (w->hwndRespList == nullptr) return rows;
    // LB_GETSELCOUNT gives LB_ERR, a negative number, for a list that is not multiple-selection,
    // so the test below covers that case as well as no selection.
    LRESULT n = SendMessageA(w->hwndRespList, LB_GETSELCOUNT, 0, 0);
    if (n <= 0) return rows;
    if (n > MAX_SELECTED) n = MAX_SELECTED;
    rows.resize(n);
    n = SendMessageA(w->hwndRespList, LB_GETSELITEMS, n, (LPARAM)rows.data());
    // The second message returns how many rows it really copied; cutting the vector to that keeps
    // unfilled zeros from passing as row 0.
    rows.resize(n > 0 ? n : 0);
    return rows;
}

// Turns a list row into a zero-based response index through nListResponse. A row outside that
// table stands for itself, so with an empty table row 4 is response 4.
int RowResponse(const DataWindowState* w, int row) {
    return row >= 0 && row < (int)w->nListResponse.size() ? w->nListResponse[row] : row;
}

// The picker's value as yyyymmdd or hhmmss; false when it holds none.
bool PickerValue(const DataWindowState* w, bool date, int32_t* value) {
    // Anything but GDT_VALID, such as a picker whose check box is cleared, returns false and
    // leaves *value as the caller set it. 5 March 2024 gives 2024 * 10000 + 3 * 100 + 5 =
    // 20240305, and 14:07:30 gives 140730.
    SYSTEMTIME st;
    if (w->hwndPicker == nullptr ||
        SendMessageA(w->hwndPicker, DTM_GETSYSTEMTIME, 0, (LPARAM)&st) != GDT_VALID)
        return false;
    *value = date ? st.wYear * 10000 + st.wMonth * 100 + st.wDay
                  : st.wHour * 10000 + st.wMinute * 100 + st.wSecond;
    return true;
}

// A null edit reads as empty text, and at most 128 characters are taken.
std::string EditText(HWND edit) {
    char text[EDIT_TEXT_SIZE] = "";
    if (edit != nullptr) GetWindowTextA(edit, text, sizeof text);
    return text;
}

bool IsUndefinedText(const std::string& text) {
    return text == "u" || text == "U";
}

// The value to check against the limits; false when the check is skipped.
bool RangeValue(HWND hwnd, DDS* dds, const DataWindowState* w, double* v) {
    *v = MISSING_DOUBLE;
    switch (w->nCurrentType) {
    case VALUE_DATE:
    case VALUE_TIME: {
        int32_t value;
        if (PickerValue(w, w->nCurrentType == VALUE_DATE, &value))
            *v = value;
        else if (w->bEmptyAllowed)
            return false;
        return true;
    }
    case VALUE_REAL:
    case VALUE_INTEGER: {
        std::string text = EditText(w->hwndRespEdit);
        // An empty number is not a range error; AcceptResponse refuses it later if the entry may
        // not be empty.
        if (text.empty()) return false;
        // For a lone "u" the check is skipped where empty answers are allowed; otherwise it runs
        // with v still at MISSING_DOUBLE.
        if (IsUndefinedText(text)) return !w->bEmptyAllowed;
        char buffer[EDIT_TEXT_SIZE];
        lstrcpynA(buffer, text.c_str(), sizeof buffer);
        if (w->nCurrentType == VALUE_REAL) {
            *v = CheckNumberText(hwnd, dds, buffer, w->nCurrentDecimals, w->nCurrentWidth);
        } else {
            // The integer marker for missing becomes the double one, so both number types report a
            // missing value to the range check in the same way.
            int64_t n = TypedNumberValue64(hwnd, !dds->bQuiet, buffer, w->nCurrentWidth);
            *v = n == MISSING_INT64 ? MISSING_DOUBLE : (double)n;
        }
        return true;
    }
    default:
        return true;
    }
}

// Bytes of the slot that the shown entry's value takes.
int ShownSlotBytes(const DataWindowState* w) {
    switch (w->nCurrentType) {
    case VALUE_SINGLE:
    case VALUE_VERBATIM:
    case VALUE_DATE:
    case VALUE_TIME:
        return 4;
    case VALUE_MULTIPLE:
        // One bit per response, rounded up to whole bytes: width 8 gives 7 / 8 + 1 = 1 byte, width
        // 9 gives 8 / 8 + 1 = 2.
        return w->nCurrentWidth > 0 ? (w->nCurrentWidth - 1) / 8 + 1 : 0;
    case VALUE_REAL:
    case VALUE_INTEGER:
        return 8;
    case VALUE_TEXT:
        // The extra byte holds the terminating zero.
        return w->nCurrentWidth + 1;
    default:
        return 0;
    }
}

// READ_EMPTY still means that the slot was written, with the default code, an empty text or a
// missing value; with READ_REFUSED nothing was.
enum : int { READ_REFUSED = -1, READ_EMPTY = 0, READ_ANSWERED = 1 };

// Reads the control into the item's slot. An item whose slot is not of the shown entry's type and
// size takes nothing (READ_REFUSED, after an internal-error message).
int ReadAnswer(HWND hwnd, DDS* dds, DataWindowState* w, int item) {
    unsigned char* slot = ValueSlotFor(hwnd, dds, item, w->nCurrentType, ShownSlotBytes(w));
    if (slot == nullptr) return READ_REFUSED;
    const IDS& d = dds->pdsAll[item];
    bool answered = false;
    switch (w->nCurrentType) {
    case VALUE_SINGLE: {
        // Codes are stored one-based: a row that maps to response 7 is stored as 8, and 0 means
        // neither a selection nor a default. A default code is stored, but the entry still counts
        // as not answered.
        std::vector<int> rows = SelectedRows(w);
        int32_t code = 0;
        if (!rows.empty())
            code = RowResponse(w, rows[0]) + 1;
        else if (w->nDefaultCode > 0)
            code = w->nDefaultCode;
        SlotPut32(slot, code);
        answered = !rows.empty();
        break;
    }
    case VALUE_MULTIPLE: {
        std::vector<int> rows = SelectedRows(w);
        std::vector<int> responses;
        for (int row : rows)
            responses.push_back(RowResponse(w, row));
        // nDefaultCode is one-based and the list holds zero-based responses, so default 3 goes in
        // as 2.
        if (rows.empty() && w->nDefaultCode > 0) responses.push_back(w->nDefaultCode - 1);
        SlotPutResponses(slot, d.nExtent, responses);
        answered = !rows.empty();
        break;
    }
    case VALUE_REAL: {
        std::string typed = EditText(w->hwndRespEdit);
        char buffer[EDIT_TEXT_SIZE];
        lstrcpynA(buffer, typed.c_str(), sizeof buffer);
        double v = CheckNumberText(hwnd, dds, buffer, w->nCurrentDecimals, w->nCurrentWidth);
        SlotPutReal(slot, v);
        // CheckNumberText may have changed the buffer, in which case the edit is rewritten from
        // it.
        if (typed != buffer) SetWindowTextA(w->hwndRespEdit, buffer); // show what is stored
        // The typed text decides, not the number found, so a text without a usable number still
        // counts as an answer.
        answered = !typed.empty();
        break;
    }
    case VALUE_INTEGER: {
        std::string typed = EditText(w->hwndRespEdit);
        char buffer[EDIT_TEXT_SIZE];
        lstrcpynA(buffer, typed.c_str(), sizeof buffer);
        int64_t v = TypedNumberValue64(hwnd, !dds->bQuiet, buffer, w->nCurrentWidth);
        SlotPut64(slot, v);
        answered = !typed.empty();
        break;
    }
    case VALUE_TEXT: {
        std::vector<char> text(d.nWidth + 1, 0);
        if (w->hwndRespEdit != nullptr) GetWindowTextA(w->hwndRespEdit, text.data(), d.nWidth + 1);
        // Trimming comes before the test of the first character, so a text of blanks alone counts
        // as empty.
        TrimTrailingBlanks(text.data());
        SlotPutText(slot, d.nWidth, text.data());
        answered = text[0] != 0;
        break;
    }
    case VALUE_VERBATIM: {
        std::vector<wchar_t> text(VERBATIM_EDIT_SIZE, 0);
        // Verbatim answers are read as wide characters, up to 5000 of them, and handed over by
        // item number, not written through slot.
        if (w->hwndRespVerb != nullptr) GetWindowTextW(w->hwndRespVerb, text.data(), VERBATIM_EDIT_SIZE);
        TrimTrailingBlanksW(text.data());
        StoreVerbatimText(hwnd, dds, item, text.data());
        answered = text[0] != 0;
        break;
    }
    case VALUE_DATE:
    case VALUE_TIME: {
        // PickerValue leaves this preset alone when the picker holds no value, so MISSING_LONG is
        // what gets stored then.
        int32_t value = MISSING_LONG;
        answered = PickerValue(w, w->nCurrentType == VALUE_DATE, &value);
        SlotPut32(slot, value);
        break;
    }
    default:
        break;
    }
    return answered ? READ_ANSWERED : READ_EMPTY;
}

// The current row is an entry row showing the item: on the end row (whose current item is the last
// listed one) or before the first row nothing is there to be answered.
bool EntryRowShown(const RoutingState* rs, int item) {
    return rs->nCurrentRow >= 0 && rs->nCurrentRow < (int)rs->rows.size() &&
           rs->rows[rs->nCurrentRow] != END_ROW_DATA && rs->rows[rs->nCurrentRow] == item;
}

} // namespace

bool RangeFails(double v, int64_t low, int64_t high, int allowedCount, const int64_t* allowed) {
    const bool hasLow = low != MISSING_INT64, hasHigh = high != MISSING_INT64;
    // Both limits are inclusive. With neither limit set, fails starts out true, so that just the
    // allowed values can pass.
    bool fails = (hasHigh && v > (double)high) || (hasLow && v < (double)low) || (!hasLow && !hasHigh);
    // An allowed value rescues a number outside the limits: with 1 to 10 and 99 allowed, 99 fails
    // the high limit and then passes here. At most three values are looked at, whatever the count
    // says.
    for (int i = 0; fails && i < allowedCount && i < 3; ++i)
        if (v == (double)allowed[i]) fails = false;
    return fails;
}

std::string RangeRefusalText(int64_t low, int64_t high, int allowedCount, const int64_t* allowed) {
    const bool hasLow = low != MISSING_INT64, hasHigh = high != MISSING_INT64;
    std::string text;
    if (hasLow && hasHigh)
        text = "Value must be between " + std::to_string(low) + " and " + std::to_string(high);
    else if (hasLow)
        text = "Value must be " + std::to_string(low) + " or more";
    else if (hasHigh)
        text = "Value must be up to " + std::to_string(high);
    else
        text = "Value must be ";
    for (int i = 0; i < allowedCount && i < 3; ++i) {
        // "Value must be " is 14 characters long, so a longer text already holds a limit or a
        // value and needs the joining word: "Value must be between 1 and 10 or 99", but "Value
        // must be 1 or 5" without limits.
        if (text.size() > 14) text += " or ";
        text += std::to_string(allowed[i]);
    }
    return text;
}

int AcceptResponse(HWND hwnd, DDS* dds, int check) {
    DataWindowState* w = DataWindowOf(dds);
    RoutingState* rs = RoutingOf(dds);
    const int item = w->nCurrentItem;
    // The range test on item has to come before pdsAll is indexed below. Having nothing to take is
    // reported as 0, the same as success.
    if (!w->bRecordActive || (w->nCurrentKind != KIND_GRID && w->nCurrentKind != KIND_QUESTION) || item < 0 ||
        item >= dds->nPdsAll || !EntryRowShown(rs, item))
        return 0;
    IDS& d = dds->pdsAll[item];
    if (w->nCurrentType == VALUE_DISPLAY) {
        d.nState = 3;
        return 0;
    }

    if (check) {
        // A limit of 0 fields means that the number of responses is not checked.
        if (w->nCurrentType == VALUE_MULTIPLE && d.nNumberFields > 0 &&
            (int)SelectedRows(w).size() > d.nNumberFields) {
            std::string text = "Only " + std::to_string(d.nNumberFields) + " responses allowed";
            MessageShowText(hwnd, 457, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
            return -2;
        }
        double v;
        // The order matters: v is set by RangeValue and may be read by RangeFails only after that
        // returned true.
        if (w->bRangeCheck && RangeValue(hwnd, dds, w, &v) &&
            RangeFails(v, w->llLowLimit, w->llHighLimit, w->nAllowedValues, w->llAllowedValue)) {
            std::string text =
                RangeRefusalText(w->llLowLimit, w->llHighLimit, w->nAllowedValues, w->llAllowedValue);
            MessageShowText(hwnd, 448, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
            return -2;
        }
    }

    w->nBusy++;
    const int read = ReadAnswer(hwnd, dds, w, item);
    w->nBusy--;
    if (read == READ_REFUSED) return -2;
    const bool answered = read == READ_ANSWERED;
    // An entry holding just its default code is refused here too, since answered needs a real
    // selection. Verbatim entries may stay empty whatever bEmptyAllowed says.
    if (check && !answered && w->nCurrentType != VALUE_VERBATIM && !w->bEmptyAllowed) {
        Refuse(dds);
        return -2;
    }

    // Moving back or showing the entry again does not ask the operator to settle differences.
    int result = 0;
    if (dds->bVerify && rs->nMoveKind != MOVE_BACK && rs->nMoveKind != MOVE_RESHOW)
        result = VerifyCompare(hwnd, dds);

    // Both marks only grow here, so going back to an earlier item leaves them as they are.
    if (item > w->nFurthestItem) w->nFurthestItem = item;
    if (answered && item > w->nFurthestAnswered) {
        w->nFurthestAnswered = item;
        const int lqn = dds->nSysRow[SYS_ZZZLQN], end = dds->nSysRow[SYS_ZZZEND];
        // An end of -1 means there is no such entry to stop at; otherwise just items before it are
        // recorded.
        if ((dds->bInput || dds->bTest) && lqn >= 0 && lqn < dds->nPdsAll && (end < 0 || item < end)) {
            IDS& q = dds->pdsAll[lqn];
            if (q.nValueType == VALUE_TEXT && q.nWidth > 0) {
                SlotPutText(ItemSlot(dds, lqn), q.nWidth, d.szName);
                q.nState = 3; // saved with the record: a partial interview resumes from it
            }
        }
    }

    // After a cancelled verify the state and the last answered texts stay as they were.
    if (result == 0) {
        // An empty entry still gets state 3 when the move was MOVE_EMPTY or its state was already
        // 2 or more.
        if (answered || rs->nMoveKind == MOVE_EMPTY || d.nState >= 2)
            d.nState = 3;
        else
            d.nState = 0;
        if (d.nState >= 3) {
            lstrcpynA(w->szLastAnsweredName, d.szName, sizeof w->szLastAnsweredName);
            char texts[RESPONSE_TEXTS_SIZE] = "";
            CurrentResponseTexts(hwnd, dds, 0, texts);
            // The tabs that may separate response parts become blanks, making one plain line for
            // szLastAnsweredText.
            for (char* p = texts; *p != 0; ++p)
                if (*p == '\t') *p = ' ';
            lstrcpynA(w->szLastAnsweredText, texts, sizeof w->szLastAnsweredText);
        }
    }
    return result;
}
