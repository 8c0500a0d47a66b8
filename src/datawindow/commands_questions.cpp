// Commands of the Questions and Responses menus: moving within a record and changing its answers.
#include "datawindow/commands_questions.h"

#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "datawindow/command_support.h"
#include "datawindow/entry/key_input.h"
#include "datawindow/entry/show_entry.h"
#include "datawindow/entry/validation.h"
#include "datawindow/modes.h"
#include "datawindow/outside_program.h"
#include "datawindow/record_end.h"
#include "datawindow/record_reset.h"
#include "datawindow_ids.h"
#include "records/record_clear.h"

using namespace cmd;

namespace {

// Handles moving within the active record and emptying, deleting, paging and selecting its
// answers. Moves set nMoveKind in the routing state before a row is shown. A step down or an empty
// answer is posted as IDME_NEXTDO and carried out later by NextDo, while up, last and first show
// their row directly after passing the typed response to AcceptResponse. Running off the last
// entry leads to RecordEndCheck, and a record that passes it is handed on with IDME_ANOTHERSERIAL.
const int kDefaultRowHeight = 24;

} // namespace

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
        // Suppose row 7 is current, row 6 is of kind 3 and row 5 of kind 1: the first pass shows 6
        // and goes on, the second shows 5 and stops.
        int from = r->nCurrentRow;
        r->nMoveKind = MOVE_BACK;
        if (OnEntry(dds)) AcceptResponse(hwnd, dds, 1);
        int rc = ShowEntry(hwnd, dds, from - 1);
        ShowEntryValue(hwnd, dds);
        int kind = W(dds)->nCurrentKind;
        // The last test ends the loop when ShowEntry reports success but the row has not gone
        // down; without it the same row would be tried forever.
        if (rc != 0 || (kind != 3 && kind != 4) || r->nCurrentRow >= from) break;
    }
}

void CommandMoveLast(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowState* w = W(dds);
    RoutingState* r = R(dds);
    PictureRelease(hwnd, dds);
    if (w->hwndPicture != nullptr) {
        // With a picture window open, the move goes on after closing it. A display entry whose
        // picture is not open takes one ordinary step instead.
        PictureWindowDestroy(hwnd, dds);
    } else if (w->nCurrentType == VALUE_DISPLAY && w->szPicturePath[0] != 0) {
        Post(hwnd, IDME_NEXTDO);
        return;
    }
    if (!w->bRecordActive) return;
    KeyVovevPending(hwnd, dds);
    r->nMoveKind = MOVE_END;
    const bool onEntry = OnEntry(dds);
    // Kept because ShowEntry can change nCurrentRow, and RefuseEndPastUnanswered needs the row
    // that was left.
    const int leftRow = r->nCurrentRow;
    if (onEntry && AcceptResponse(hwnd, dds, 1) < 0) {
        ShowAgain(hwnd, dds);
        return;
    }
    if (dds->bView || dds->bUpdate) {
        // With 40 items listed, 12 becomes 13 and the last row is shown below; 39 becomes 40, is
        // set back to 39, and the record goes to the end check.
        if (++r->nPreviousItem >= r->nItemsListed) {
            r->nPreviousItem = r->nItemsListed - 1;
            if (RecordEndCheck(hwnd, dds, 0) != 0)
                ShowAgain(hwnd, dds);
            else
                Post(hwnd, IDME_ANOTHERSERIAL);
            return;
        }
    }
    // Zero means an entry was shown, so the record is not at its end yet.
    if (ShowEntry(hwnd, dds, r->nListRows - 1) == 0) {
        ShowEntryValue(hwnd, dds);
        return;
    }
    // The entry left without an answer is the next one that needs one.
    if (onEntry && RefuseEndPastUnanswered(hwnd, dds, leftRow)) return;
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
        // NextDo accepts the response before it sets MOVE_FORWARD, so this kind is still in force
        // when the response is accepted.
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
    // The lock comes before the record is marked as changed, so a refused lock leaves values and
    // mark as they were.
    if (!LockForChange(hwnd, dds, true)) return;
    dds->nChanged = RECORD_TYPED;
    if (id == IDM_DELREST) {
        // A negative row or item means no entry is current yet; starting at 0 keeps the loop below
        // from indexing before the first item.
        if (r->nCurrentRow < 0) r->nCurrentRow = 0;
        if (w->nCurrentItem < 0) w->nCurrentItem = 0;
        if (OnEntry(dds) && w->nCurrentItem < r->nItemsListed) {
            // Clears from the current item to the end of the list: at item 5 of 12 listed, items 5
            // to 11 go and 0 to 4 stay.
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
    // Rows without a recorded positive height keep the default: with 10 rows and 8 recorded
    // heights, the last two count as 24 each.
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
