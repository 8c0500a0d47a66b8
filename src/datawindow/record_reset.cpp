// The data window's side of clearing and taking up a record: its per-record state, the entry list
// and the resume point of a partial or sample record.
#include "datawindow/record_reset.h"

#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "datawindow/status_fields.h"
#include "datawindow/window_state.h"
#include "questionnaire/entry_store.h"
#include "records/items.h"
#include "records/record_clear.h"
#include "records/record_io.h"
#include "records/system_entries.h"
#include "routing/conditions_eval.h"
#include "routing/entry_logic.h"
#include "routing/entry_order.h"
#include "routing/record_system.h"
#include "telephone/call_state.h"

namespace {

bool IsSystemName(const char* name) {
    return _strnicmp(name, "ZZZ", 3) == 0;
}

bool Passed(const IDS& d) {
    return d.nKind == KIND_FILTER || d.nKind == KIND_VARIABLE || d.nKind == KIND_SET;
}

} // namespace

void ClearRecord(HWND hwnd, DDS* dds) {
    ClearRecordValues(hwnd, dds);
    HWND list = DataWindowOf(dds)->hwndNameList;
    if (!dds->bQuiet && list != nullptr) InvalidateRect(list, nullptr, TRUE);
}

int ResetRecord(HWND hwnd, DDS* dds) {
    DataWindowState* dw = DataWindowOf(dds);
    if (dw->hwndRespList != nullptr) SendMessageA(dw->hwndRespList, LB_RESETCONTENT, 0, 0);
    dw->nTypedKeys = 0;
    dw->szTypedKeys[0] = 0;
    dw->wszTypedKeys[0] = 0;
    dds->nRecordStatus = RECORD_STATUS_NONE;
    CallFlowOf(dds)->bAppointmentMade = 0;
    dw->bCallTimeTaken = 0;
    RoutingState* rs = RoutingOf(dds);
    rs->nCurrentRow = 0;
    rs->nTargetRow = 0;
    rs->nPreviousItem = 0;
    rs->nResumeRow = 0;
    rs->nPendingQuotaItem = -1;
    rs->nIneligibleItem = -1;
    // Claims of a record that is given up would stay on the quota lines for good.
    if (dds->vovev.bHasQuotas && dds->vovev.nQuotaClaims > 0) QuotaWithdrawRecord(hwnd, dds, 1);
    QuotaRefusalDrop(dds);
    dds->nChanged = RECORD_UNCHANGED;
    dds->nOutcome = 0;
    dds->nQuotaStage = 0;
    dds->nLastRow = dds->nLastRowSaved = 0;
    dds->bAppointment = 0;
    dds->bSerialIssued = 0;
    ClearRecord(hwnd, dds);
    ShowRecordStatus(hwnd, dds);
    return 0;
}

int RecordResume(HWND hwnd, DDS* dds) {
    RoutingState* rs = RoutingOf(dds);
    ClearRecord(hwnd, dds);
    UnpackRecord(hwnd, dds);
    datawindow::NameListCopy(hwnd, dds);

    dds->nOutcome = 0;
    int end = dds->nSysRow[SYS_ZZZEND];
    if (end >= 0 && end < dds->nPdsAll) ClearEntryValue(hwnd, dds, end);
    rs->nCurrentRow = 0;
    rs->nResumeRow = 0;

    char last[32] = "";
    int lqn = dds->nSysRow[SYS_ZZZLQN];
    bool hasLqn = lqn >= 0 && lqn < dds->nPdsAll && dds->pdsAll[lqn].nValueType == VALUE_TEXT;
    if (hasLqn) lstrcpynA(last, (const char*)dds->lpValues + dds->pdsAll[lqn].nValueOffset, sizeof last);

    // The resume point: walking back from the end, the last entry answered, the entry ZZZLQN names or a
    // sample-point entry, whichever comes first.
    int point = -1;
    int from = end >= 0 && end < dds->nPdsAll ? end - 1 : dds->nPdsAll - 1;
    for (int i = from; i >= 0; --i) {
        IDS& d = dds->pdsAll[i];
        if (point >= 0) {
            if (d.nKind == KIND_QUESTION || d.nKind == KIND_GRID) d.nState = 3;
            continue;
        }
        bool found = (d.nMarks & 1) != 0;
        if (!found) {
            if (Passed(d)) continue;
            bool missing = EntryValueMissing(hwnd, dds, i) != 0;
            if (d.nKind == KIND_QUESTION && d.nAnswerMark != 0) d.nAnswerMark = (int16_t)(missing ? 1 : 2);
            if (d.nValueType == VALUE_DISPLAY) continue;
            found = (last[0] != 0 && lstrcmpiA(d.szName, last) == 0) || (!missing && !IsSystemName(d.szName));
        }
        if (!found) continue;
        point = i;
        if (hasLqn) {
            const IDS& l = dds->pdsAll[lqn];
            char* slot = (char*)dds->lpValues + l.nValueOffset;
            memset(slot, 0, l.nWidth + 1);
            lstrcpynA(slot, d.szName, l.nWidth + 1);
            dds->pdsAll[lqn].nState = 3;
        }
        int rows = (int)rs->rows.size();
        int position = -1;
        for (int r = 0; r < rows && position < 0; ++r)
            if (rs->rows[r] >= point) position = r;
        if (position >= 0) rs->nCurrentRow = position + 1 < rows ? position + 1 : position;
        d.nState = 3;
    }

    int resume = point + 1;
    while (resume < dds->nPdsAll && Passed(dds->pdsAll[resume]))
        ++resume;
    rs->nResumeRow = resume;

    // Filters and holds see the stored answers.
    if (rs->nItemsListed > 0) {
        int current = rs->nCurrentRow, move = rs->nMoveKind;
        rs->nMoveKind = MOVE_SERIAL_LIST;
        RunEntryLogic(hwnd, dds, 0, resume < dds->nPdsAll ? resume : dds->nPdsAll - 1, 0);
        rs->nCurrentRow = current;
        rs->nMoveKind = move;
    }

    // The quota cells see the answers up to the resume point; the entry to resume at is not answered yet.
    int result = point >= 0 ? QuotaCheckResume(hwnd, dds, point) : QUOTA_FITS;
    dds->nRecordStatus = RECORD_STATUS_RESUME;
    if (result == QUOTA_INELIGIBLE) {
        char head[600];
        snprintf(head, sizeof head, "Serial number %lld  %s", (long long)dds->key.nSerial,
                 dds->vovev.szQuotaMessage);
        MessageShowText(hwnd, 451, head, MB_OK | MB_ICONEXCLAMATION);
        dds->nOutcome = OUTCOME_NOT_ELIGIBLE;
        return -1;
    }
    if (result == QUOTA_OUT) {
        dds->nOutcome = OUTCOME_OUT_OF_QUOTA;
        return -1;
    }
    return 0;
}
