// The start of input on a record, its verbatim texts and the serial index rows of the entry list.
#include "datawindow/modes.h"

#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "routing/conditions_eval.h"
#include "datawindow/entry/show_entry.h"
#include "datawindow/status_fields.h"
#include "routing/entry_logic.h"
#include "routing/entry_order.h"
#include "datawindow/window_state.h"
#include "datawindow_core_ids.h"
#include "datawindow_ids.h"
#include "questionnaire/entry_texts.h"
#include "records/items.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/serial_index.h"
#include "records/system_entries.h"
#include "datawindow/record_reset.h"
#include "records/record_clear.h"

namespace {

// The verbatim text store as UTF-16 characters, null while it is missing.
wchar_t* VerbatimStore(DDS* dds) {
    // Callers get null both when the store does not exist yet and when the lock fails. Each
    // successful call must be paired with GlobalUnlock, because the block is moveable and
    // StoreVerbatimText may resize it later.
    if (dds->hglbVerbatim == nullptr) return nullptr;
    return (wchar_t*)GlobalLock(dds->hglbVerbatim);
}

// Length of the item's current verbatim text, -1 when it has none.
int StoredVerbatimLength(DDS* dds, int32_t at) {
    // A slot without text holds 0x80000000, which is negative as an int32_t, so it ends here
    // together with offsets beyond the used part of the store.
    if (at < 0 || at >= dds->nVerbatimUsed) return -1;
    wchar_t* store = VerbatimStore(dds);
    if (store == nullptr) return -1;
    int n = 0;
    // The allocated size bounds the scan, so a text whose terminator is missing cannot lead it
    // past the block.
    while (at + n < dds->nVerbatimAlloc && store[at + n] != 0)
        ++n;
    GlobalUnlock(dds->hglbVerbatim);
    return n;
}

// Writes the four bytes at the item's offset in the shared value buffer with memcpy, as that
// offset need not be aligned. A bad index or a missing buffer leaves everything unchanged.
void PutValue32(DDS* dds, int item, int32_t value) {
    if (dds->lpValues == nullptr || item < 0 || item >= dds->nPdsAll) return;
    memcpy(dds->lpValues + dds->pdsAll[item].nValueOffset, &value, 4);
}

} // namespace

// Shows the current row (0 or more) and its value.
static void ShowCurrentRow(HWND hwnd, DDS* dds) {
    RoutingState* r = RoutingOf(dds);
    if (r->nCurrentRow < 0) r->nCurrentRow = 0;
    ShowEntry(hwnd, dds, r->nCurrentRow);
    ShowEntryValue(hwnd, dds);
}

// The record key must be selected beforehand, since ReadRecord works from it. With bTest or bInput
// set nothing is read and only the rows are made. Otherwise the record is read, unpacked and run
// through the entry logic, and the start entry is looked up. All paths end by showing a row, the
// failing ones too, with bRecordActive back at 0 and row 0 current.
void BeginRecordVovev(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    RoutingState* r = RoutingOf(dds);
    w->bRecordActive = 1;
    r->nRecordSeed = 0;
    ShowRecordStatus(hwnd, dds);
    if (dds->bTest || dds->bInput) {
        datawindow::NameListCopy(hwnd, dds);
    } else if (ReadRecord(hwnd, dds, dds->key.nFileKind) != 0) {
        w->bRecordActive = 0;
        r->nCurrentRow = 0;
    } else {
        UnpackRecord(hwnd, dds);
        if (dds->bVerify) {
            // In verify mode the unpacked answers are cleared again before the rows are made and
            // the logic runs.
            ClearRecord(hwnd, dds);
            r->nMoveKind = MOVE_NONE;
        } else {
            r->nMoveKind = MOVE_SERIAL_LIST;
        }
        datawindow::NameListCopy(hwnd, dds);
        // The range is inclusive, hence the minus 1, and an empty list is skipped because it would
        // give the range 0 to -1.
        if (r->nItemsListed > 0) RunEntryLogic(hwnd, dds, 0, r->nItemsListed - 1, 1);
        if (w->szStartEntry[0]) {
            r->nCurrentRow = 0;
            int item = -1;
            for (int i = 0; i < r->nItemsListed && i < dds->nPdsAll; ++i)
                if (_stricmp(dds->pdsAll[i].szName, w->szStartEntry) == 0) {
                    item = i;
                    break;
                }
            // The start entry may have no row of its own, so the first row whose item is not
            // before it is taken. With item 12 and rows holding items 3, 9 and 14, row 2 becomes
            // current. If no row qualifies, or the name is unknown, row 0 stays.
            if (item >= 0)
                for (int row = 0; row < (int)r->rows.size(); ++row)
                    if (r->rows[row] >= item) {
                        r->nCurrentRow = row;
                        break;
                    }
        }
        if (dds->bVerify) {
            // The lock is taken only after the record has been read and prepared. When it is
            // refused the record is not active and the display falls back to row 0.
            if (LockDataRecord(hwnd, dds, &dds->key, 0) != 0) {
                w->bRecordActive = 0;
                r->nCurrentRow = 0;
            } else {
                dds->nChanged = RECORD_LOGIC_CHANGED; // saved at its end without question 408
            }
        }
    }
    ShowCurrentRow(hwnd, dds);
}

// Unlike BeginRecordVovev this reads nothing, runs no entry logic and does not look up the start
// entry. The current row is kept as it stands, apart from a negative one, which becomes 0.
void StartRecordEntry(HWND hwnd, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    w->bRecordActive = 1;
    RoutingOf(dds)->nRecordSeed = 0;
    ShowRecordStatus(hwnd, dds);
    datawindow::NameListCopy(hwnd, dds);
    ShowCurrentRow(hwnd, dds);
}

int TriesTodayCheck(HWND, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    // The clock is read once while bCallTimeTaken stays set. Later calls reuse the same time, so
    // stRecord does not drift during a record.
    if (!w->bCallTimeTaken) {
        w->bCallTimeTaken = 1;
        GetLocalTime(&w->stCallTime);
    }
    dds->stRecord = w->stCallTime;
    w->nDialTries[0] = w->nDialTries[1] = 0;
    // The date becomes one decimal number, year first, so month 3 and day 7 end it in 0307. The
    // stored value must have the same form for the comparison below to match.
    int32_t today = w->stCallTime.wYear * 10000 + w->stCallTime.wMonth * 100 + w->stCallTime.wDay;
    int dateRow = dds->nSysRow[SYS_ZZZDT];
    int32_t stored = 0;
    bool same = false;
    if (dateRow >= 0 && dateRow < dds->nPdsAll && dds->lpValues != nullptr) {
        memcpy(&stored, dds->lpValues + dds->pdsAll[dateRow].nValueOffset, 4);
        same = stored == today;
    }
    int triesRow = dds->nSysRow[SYS_ZZZSTD];
    // The count survives only when the stored date equals today's. A project without the date row
    // leaves same false, so its count is zeroed on each call. The tries value takes eight bytes,
    // the date value four, and the date row itself is not written here.
    if (!same && triesRow >= 0 && triesRow < dds->nPdsAll && dds->lpValues != nullptr) {
        int64_t zero = 0;
        memcpy(dds->lpValues + dds->pdsAll[triesRow].nValueOffset, &zero, 8);
    }
    return 0;
}

int KeyVovevPending(HWND, DDS* dds) {
    DataWindowState* w = DataWindowOf(dds);
    // A "/" with no response picked yet is pending; a pick under way is complete.
    if (w->nTypedKeys > 0 || w->nSlashState == 1 || w->nPlusMinus != 0) {
        MessageBeep(MB_ICONEXCLAMATION);
        w->nTypedKeys = 0;
        w->szTypedKeys[0] = 0;
        w->wszTypedKeys[0] = 0;
        w->nSlashState = 0;
        w->nPlusMinus = 0;
        return -1;
    }
    w->nSlashState = 0;
    return 0;
}

// The item's value slot holds a character offset into the shared store, not the text itself. A new
// text overwrites the old one if it fits and is otherwise appended at nVerbatimUsed, leaving the
// old characters unused. An empty or null text only marks the slot as having none.
void StoreVerbatimText(HWND hwnd, DDS* dds, int item, const wchar_t* text) {
    if (item < 0 || item >= dds->nPdsAll || dds->lpValues == nullptr) return;
    // Another type's slot holds no text offset: read as one, it would lead the text over another's.
    if (ValueSlotFor(hwnd, dds, item, VALUE_VERBATIM, 4) == nullptr) return;
    int len = text != nullptr ? (int)wcslen(text) : 0;
    if (len == 0) {
        PutValue32(dds, item, (int32_t)0x80000000u);
        return;
    }
    int32_t at;
    memcpy(&at, dds->lpValues + dds->pdsAll[item].nValueOffset, 4);
    int old = StoredVerbatimLength(dds, at);
    // With 10 characters stored at offset 200, a new text of 7 goes to 200 and its terminator to
    // 207. The length is then measured as 7, so a later text of 9 is appended although the old
    // space would have held it. A slot without text gives -1 and never passes this test.
    if (old >= len) {
        wchar_t* store = VerbatimStore(dds);
        if (store != nullptr) {
            memcpy(store + at, text, (len + 1) * sizeof(wchar_t));
            GlobalUnlock(dds->hglbVerbatim);
        }
        return;
    }
    // The extra character is the terminator. With 5100 used of 5120, a text of 30 needs 5131, and
    // the loop below raises the allocation to 10240.
    int need = dds->nVerbatimUsed + len + 1;
    if (need > dds->nVerbatimAlloc || dds->hglbVerbatim == nullptr) {
        int alloc = dds->nVerbatimAlloc > 0 ? dds->nVerbatimAlloc : 0;
        while (alloc < need)
            alloc += 5120;
        // The result goes into a separate variable because a failed GlobalReAlloc leaves the old
        // block valid. The texts stored earlier therefore survive, and only this item is marked as
        // having none.
        HGLOBAL grown = dds->hglbVerbatim == nullptr
                            ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)alloc * sizeof(wchar_t))
                            : GlobalReAlloc(dds->hglbVerbatim, (SIZE_T)alloc * sizeof(wchar_t),
                                            GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (grown == nullptr) {
            MessageShowText(hwnd, 102, DataWindowText(IDS_DW_VERBATIM).c_str(), MB_OK | MB_ICONEXCLAMATION);
            PutValue32(dds, item, (int32_t)0x80000000u);
            return;
        }
        dds->hglbVerbatim = grown;
        dds->nVerbatimAlloc = alloc;
    }
    wchar_t* store = VerbatimStore(dds);
    if (store == nullptr) return;
    int32_t offset = dds->nVerbatimUsed;
    memcpy(store + offset, text, (len + 1) * sizeof(wchar_t));
    GlobalUnlock(dds->hglbVerbatim);
    // The offset is published and the used count advanced only after the copy has succeeded, so a
    // failed lock above leaves both as they were.
    PutValue32(dds, item, offset);
    dds->nVerbatimUsed += len + 1;
}

// Deletes the row from the index array, then selects a neighbour that is on the entry list, so
// that the key no longer names the deleted record. With no listed row left the key is blanked
// instead.
void SerialIndexRemoveRow(HWND hwnd, DDS* dds) {
    int row = dds->nSerialRow;
    if (dds->hglbSerialMain == nullptr || row < 0 || row >= dds->nSerialMain) return;
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
    if (rows == nullptr) return;
    if (rows[row].bOnList) --dds->nListCount;
    // The source and target overlap, so memmove is required. For the last row the byte count is 0.
    memmove(rows + row, rows + row + 1, (size_t)(dds->nSerialMain - row - 1) * sizeof(SerialItem));
    --dds->nSerialMain;
    int found = -1;
    // Removing position 5 of 5 leaves 4, so the position steps back to 4 and the search runs
    // backwards. Removing position 3 of 5 keeps position 3, and the search starts at the same
    // index, where the following row has just moved.
    if (dds->nListCount < dds->nListPos) {
        --dds->nListPos;
        for (int r = row - 1; r >= 0 && found < 0; --r)
            if (rows[r].bOnList) found = r;
    } else {
        for (int r = row; r < dds->nSerialMain && found < 0; ++r)
            if (rows[r].bOnList) found = r;
    }
    GlobalUnlock(dds->hglbSerialMain);
    if (dds->nListCount <= 0 || found < 0) {
        dds->key = SerialItem{};
        return;
    }
    SerialIndexSelect(hwnd, dds, found);
}

void ClearStartOfRecordEntries(DDS* dds) {
    static const char* const names[] = {"ZZZYMD", "ZZZHMS", "ZZZUNA", "ZZZCNA", "ZZZUSE", "ZZZSTA"};
    int last = DataWindowOf(dds)->nFurthestItem;
    // The furthest item itself is excluded, and the bound on nPdsAll protects the array if the
    // furthest item lies beyond it.
    for (int i = 0; i < last && i < dds->nPdsAll; ++i) {
        IDS& d = dds->pdsAll[i];
        if (d.nValueType == VALUE_DISPLAY) continue;
        for (const char* n : names)
            if (_stricmp(d.szName, n) == 0) d.nState = 0;
    }
}

int SerialIndexReset(HWND hwnd, DDS* dds) {
    SerialIndexClear(hwnd, dds);
    datawindow::NameListCopy(hwnd, dds);
    return 0;
}
