// Call notes: the outcome, text, date, time and interviewer of a record's last ten calls, and its
// call counters, in its system entries.
#include "telephone/call_notes.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/text_fields.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "records/items.h"
#include "records/system_entries.h"
#include "telephone/call_state.h"
#include "telephone/dialers/trellan.h"

namespace {

int Row(DDS* dds, int slot) {
    int row = dds->nSysRow[slot];
    return row >= 0 && row < dds->nPdsAll ? row : -1;
}

bool IsText(DDS* dds, int row) {
    return row >= 0 && dds->pdsAll[row].nValueType == VALUE_TEXT;
}

bool IsInteger(DDS* dds, int row) {
    return row >= 0 && dds->pdsAll[row].nValueType == VALUE_INTEGER;
}

// Copies one item's value and state to another of the same kind of slot.
void CopyValue(DDS* dds, int from, int to, int bytes) {
    memcpy(ItemSlot(dds, to), ItemSlot(dds, from), bytes);
    dds->pdsAll[to].nState = dds->pdsAll[from].nState;
}

void CopyText(DDS* dds, int from, int to) {
    char text[1024] = "";
    ItemText(dds, from, text, sizeof text);
    IDS& d = dds->pdsAll[to];
    memset(ItemSlot(dds, to), 0, d.nWidth + 1);
    CopyTextTail((char*)ItemSlot(dds, to), d.nWidth + 1, text);
    d.nState = dds->pdsAll[from].nState;
}

void PutText(DDS* dds, int row, const char* text) {
    if (!IsText(dds, row)) return;
    IDS& d = dds->pdsAll[row];
    memset(ItemSlot(dds, row), 0, d.nWidth + 1);
    CopyTextTail((char*)ItemSlot(dds, row), d.nWidth + 1, text);
    d.nState = 3;
}

int Responses(DDS* dds, int row) {
    EDS e;
    if (EntryGetByNumber(dds->pdsAll[row].nEntry, &e) < 0) return 0;
    return e.nResponses;
}

// Moves the ten call slots on by one (slot 9 is lost) and counts the call.
void ShiftSlots(DDS* dds) {
    for (int k = 8; k >= 0; --k) {
        for (int base : {SYS_ZZZLR, SYS_ZZZUN}) {
            int from = Row(dds, base + k), to = Row(dds, base + k + 1);
            if (IsText(dds, from) && IsText(dds, to)) CopyText(dds, from, to);
        }
        int from = Row(dds, SYS_ZZZUS + k), to = Row(dds, SYS_ZZZUS + k + 1);
        if (IsInteger(dds, from) && IsInteger(dds, to)) CopyValue(dds, from, to, 8);
        for (int base : {SYS_ZZZSR, SYS_ZZZDT, SYS_ZZZTM}) {
            from = Row(dds, base + k);
            to = Row(dds, base + k + 1);
            if (from >= 0 && to >= 0) CopyValue(dds, from, to, 4);
        }
    }
    if (int row = Row(dds, SYS_ZZZSTR); row >= 0) {
        if (dds->pdsAll[row].nValueType == VALUE_SINGLE) {
            int32_t count = ItemCode(dds, row);
            if (count < Responses(dds, row)) ItemPutCode(dds, row, count + 1);
        } else if (IsInteger(dds, row)) {
            int64_t count = ItemInteger(dds, row);
            ItemPutCode(dds, row, (count == MISSING64 ? 0 : count) + 1);
        }
    }
    if (int row = Row(dds, SYS_ZZZSTD); IsInteger(dds, row)) {
        int64_t count = ItemInteger(dds, row);
        ItemPutCode(dds, row, (count == MISSING64 ? 0 : count) + 1);
    }
}

// The number of the ZZZSR0 response (not the first) whose text is the completion text; 0 when none.
int ResponseOfText(HWND hwnd, DDS* dds, int row, const char* text) {
    if (text[0] == 0) return 0;
    EDS e;
    if (EntryGetByNumber(dds->pdsAll[row].nEntry, &e) < 0) return 0;
    for (int n = 2; n <= e.nResponses; ++n) {
        char response[256];
        if (GetResponseText(hwnd, &e, n, 0, response, sizeof response) == 0 && lstrcmpiA(response, text) == 0)
            return n;
    }
    return 0;
}

} // namespace

int OutcomeResponseText(HWND hwnd, DDS* dds, int code, char* text) {
    text[0] = 0;
    int row = Row(dds, SYS_ZZZSR);
    if (row < 0) return 0;
    const IDS& d = dds->pdsAll[row];
    if (d.nValueType != VALUE_SINGLE && d.nValueType != VALUE_MULTIPLE) {
        MessageShowText(hwnd, 607, d.szName, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    EDS e;
    if (EntryGetByNumber(d.nEntry, &e) < 0 || code < 1 || code > e.nResponses) return 0;
    char response[256];
    if (GetResponseText(hwnd, &e, code, 0, response, sizeof response) != 0) return 0;
    lstrcpynA(text, response, 31);
    return 1;
}

int CallNotesUpdate(HWND hwnd, DDS* dds, int starting) {
    if (!dds->bHistoryShifted) {
        dds->bHistoryShifted = 1;
        ShiftSlots(dds);
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (int row = Row(dds, SYS_ZZZDT); row >= 0)
        ItemPutCode(dds, row, now.wYear * 10000 + now.wMonth * 100 + now.wDay);
    if (int row = Row(dds, SYS_ZZZTM); row >= 0)
        ItemPutCode(dds, row, now.wHour * 10000 + now.wMinute * 100 + now.wSecond);

    bool trellan = TrellanInUse(dds);
    char completion[256] = "";
    if (starting == 0 && trellan && dds->nTrellanCode > 0) TrellanCodeText(dds->nTrellanCode, completion);
    int lr = Row(dds, SYS_ZZZLR);
    if (starting > 0)
        PutText(dds, lr, "Interview in progress");
    else if (trellan) {
        if (completion[0] != 0) PutText(dds, lr, completion);
    } else if (IsText(dds, lr)) {
        PutText(dds, lr, "");
    }
    int sr = Row(dds, SYS_ZZZSR);
    if (sr >= 0) {
        int code = starting > 0 ? 1
                   : trellan    ? ResponseOfText(hwnd, dds, sr, completion)
                                : dds->nContactResult;
        ItemPutCode(dds, sr, code);
    }
    if (!trellan && starting == 0) {
        char text[31];
        if (OutcomeResponseText(hwnd, dds, dds->nContactResult, text)) PutText(dds, lr, text);
    }
    PutText(dds, Row(dds, SYS_ZZZUN), lpads->szLogin);
    if (int row = Row(dds, SYS_ZZZUS); IsInteger(dds, row)) {
        SlotPut64(ItemSlot(dds, row), ValueWiden(lpads->nUser));
        dds->pdsAll[row].nState = 3;
    }
    return 0;
}
