// Clearing the current record to its missing markers.
#include "records/record_clear.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "questionnaire/entry_store.h"
#include "records/items.h"
#include "records/record_io.h"
#include "records/system_entries.h"

void ClearEntryValue(HWND, DDS* dds, int item) {
    if (dds->pdsAll == nullptr || dds->lpValues == nullptr || item < 0 || item >= dds->nPdsAll) return;
    IDS& d = dds->pdsAll[item];
    // State 0 also keeps the item out of WriteVerbatimLines, which takes only verbatim items in
    // state 3.
    d.nState = 0;
    SetItemMissing(dds, d);
}

void ClearRecordValues(HWND hwnd, DDS* dds) {
    dds->bHistoryShifted = 0;
    dds->nVerbatimUsed = 0;
    if (dds->hglbVerbatim != nullptr) {
        if (void* store = GlobalLock(dds->hglbVerbatim)) {
            // Zeroes the block to its full allocated size, so no text of the previous record stays
            // behind; the block stays allocated.
            memset(store, 0, GlobalSize(dds->hglbVerbatim));
            GlobalUnlock(dds->hglbVerbatim);
        }
    }
    for (int i = 0; i < dds->nPdsAll; ++i) {
        ClearEntryValue(hwnd, dds, i);
        dds->pdsAll[i].nMinusOne = -1; // first-reached seconds belong to one record
    }
    // Must follow the loop, which would otherwise set the freshly filled entries back to missing.
    FillSystemEntries(hwnd, dds);
}
