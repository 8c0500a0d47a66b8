// Interviews still to do and expected, by sample-point response.
#include "telephone/quota_todo.h"

#include "common/messages.h"
#include "questionnaire/entry_store.h"
#include "records/quota_file.h"

void QuotaToDoFill(DDS* dds, const int32_t choice[4], QuotaToDo* out) {
    *out = QuotaToDo{};
    int points = dds->nSamplePoints < 4 ? dds->nSamplePoints : 4;
    const VovevDef* def = &dds->vovev;
    if (points == 0 || !def->bHasSample || !def->bHasQuotas) return;
    for (int j = 0; j < points; ++j) {
        int row = dds->nSamplePointRow[j];
        EDS entry{};
        int responses = 0;
        if (row >= 0 && row < dds->nPdsAll && EntryGetByNumber(dds->pdsAll[row].nEntry, &entry) >= 0)
            responses = entry.nResponses;
        out->toDo[j].assign(responses, 0);
        out->current[j].assign(responses, 0);
        out->table.nResponses[j] = responses;
    }
    const QuotaLine* lines =
        def->hglbQuotaLines != nullptr ? (const QuotaLine*)GlobalLock(def->hglbQuotaLines) : nullptr;
    for (int i = 0; lines != nullptr && i < def->nQuotaLines; ++i) {
        const QuotaLine& q = lines[i];
        if (q.nKind != QUOTA_TARGET && q.nKind != QUOTA_NONE) continue;
        for (int j = 0; j < points; ++j) {
            int row = dds->nSamplePointRow[j];
            if (row < 0 || row >= dds->nPdsAll || lstrcmpiA(q.szEntry, dds->pdsAll[row].szName) != 0)
                continue;
            out->table.bControlled[j] = 1;
            if (q.nKind != QUOTA_TARGET || q.nWanted < 1 || q.nResponse < 1 ||
                q.nResponse > (int)out->toDo[j].size())
                continue;
            int32_t expected = (q.nFinished * q.nFinishedPercent + q.nProgress * q.nProgressPercent) / 100;
            int32_t toDo = q.nWanted - q.nSaved - expected;
            out->toDo[j][q.nResponse - 1] += toDo > 0 ? toDo : 0;
            out->current[j][q.nResponse - 1] += expected;
        }
    }
    if (lines != nullptr) GlobalUnlock(def->hglbQuotaLines);
    for (int j = 0; j < points; ++j) {
        out->table.pNeeded[j] = out->toDo[j].data();
        for (size_t r = 0; r < out->toDo[j].size(); ++r) {
            if (choice[j] > 0 && choice[j] != (int32_t)r + 1) continue;
            out->nSumToDo[j] += out->toDo[j][r];
            out->nSumCurrent[j] += out->current[j][r];
        }
    }
    out->table.nRows = points;
}

bool QuotaToDoCheck(HWND hwnd, const QuotaToDo* todo) {
    for (int j = 0; j < todo->table.nRows; ++j) {
        if (!todo->table.bControlled[j] || todo->nSumToDo[j] >= 1) continue;
        if (todo->nSumCurrent[j] < 1) {
            MessageShow(hwnd, 452, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        if (MessageShow(hwnd, 453, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
    }
    return true;
}
