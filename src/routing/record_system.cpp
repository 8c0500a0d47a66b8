// Filling the system entries of the current record and counting it against the quota lines.
#include "routing/record_system.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/text_fields.h"
#include "routing/conditions_eval.h"
#include "records/items.h"
#include "records/record_io.h"
#include "records/system_entries.h"
#include "records/quota_file.h"

namespace {

// A number into a code (type 1), integer (type 4, widened with its marker) or date/time slot.
void PutNumber(DDS* dds, int row, int32_t value) {
    if (dds->pdsAll[row].nValueType == VALUE_INTEGER)
        SlotPut64(ItemSlot(dds, row), ValueWiden(value));
    else
        SlotPut32(ItemSlot(dds, row), value);
}

void PutText(DDS* dds, int row, const char* text, bool keepEnd) {
    const IDS& d = dds->pdsAll[row];
    int size = d.nWidth + 1;
    if (keepEnd)
        CopyTextTail((char*)ItemSlot(dds, row), size, text);
    else
        SlotPutText(ItemSlot(dds, row), d.nWidth, text);
}

bool Named(const IDS& d, const char* name) {
    return lstrcmpiA(d.szName, name) == 0;
}

int LastRowOf(DDS* dds, int lastRow) {
    if (lastRow < 0) lastRow = RoutingOf(dds)->nPreviousItem;
    if (lastRow >= dds->nPdsAll) lastRow = dds->nPdsAll - 1;
    return lastRow;
}

void NoteOutcome(DDS* dds, int result) {
    if (dds->nOutcome <= 1) {
        dds->nOutcome = result;
        RoutingState* rs = RoutingOf(dds);
        rs->nResumeRow = rs->nPreviousItem - 1;
    }
}

void FreeQuotaLines(VovevDef* def) {
    if (def->hglbQuotaLines != nullptr) GlobalFree(def->hglbQuotaLines);
    def->hglbQuotaLines = nullptr;
    def->nQuotaLines = 0;
}

// Adds a claim of the record; false when the claim list has no room left.
bool AddClaim(DDS* dds, int stage, int entry, int code) {
    VovevDef& v = dds->vovev;
    if (v.nQuotaClaims < 0) v.nQuotaClaims = 0;
    if (v.nQuotaClaims >= MAX_QUOTA_CLAIMS) return false;
    v.nClaimStage[v.nQuotaClaims] = stage;
    v.nClaimEntry[v.nQuotaClaims] = entry;
    v.nClaimCode[v.nQuotaClaims] = code;
    v.nQuotaClaims++;
    return true;
}

void RefuseClaim(HWND hwnd, const QuotaLine& q) {
    char text[300];
    snprintf(
        text, sizeof text,
        "This record already counts on %d quota lines, the most one record can hold.\nQuota line %s/%d is "
        "not counted for it.",
        (int)MAX_QUOTA_CLAIMS, q.szEntry, (int)q.nResponse);
    ShowMessageBox(hwnd, text, "ZARPO quotas", MB_OK | MB_ICONEXCLAMATION);
}

// The record whose operator chose to complete it out of quota: its save does not ask again.
struct Agreed {
    const DDS* dds;
    int64_t serial;
} g_agreed = {nullptr, 0};

// The out-of-quota refusal chosen at the save of a record: its cell's Rejected counts when the record
// is written, so a save whose data write fails leaves it for the next save of the same record.
struct Refusal {
    const DDS* dds;
    int64_t serial;
    int32_t entry;
    int32_t code;
} g_refusal = {nullptr, 0, 0, 0};

// Adds 1 to Rejected of the target line of the cell, in the lines read.
void CountRejected(VovevDef& def, int32_t entry, int32_t code) {
    QuotaLine* lines = def.hglbQuotaLines ? (QuotaLine*)GlobalLock(def.hglbQuotaLines) : nullptr;
    for (int n = 0; lines != nullptr && n < def.nQuotaLines; ++n)
        if (lines[n].nKind == QUOTA_TARGET && lines[n].nEntry == entry && lines[n].nResponse == code) {
            lines[n].nRejected++;
            break;
        }
    if (lines != nullptr) GlobalUnlock(def.hglbQuotaLines);
}

struct QuotaPass {
    HWND hwnd;
    DDS* dds;
    VovevDef& def;
    bool changed = false;
    bool locked = false;

    QuotaLine* Lines() { return def.hglbQuotaLines ? (QuotaLine*)GlobalLock(def.hglbQuotaLines) : nullptr; }
    void Unlines() {
        if (def.hglbQuotaLines) GlobalUnlock(def.hglbQuotaLines);
    }
    bool Open() {
        if (QuotaFileLock(hwnd, &def) != 0) return false;
        locked = true;
        if (QuotaFileRead(hwnd, &def, 0) != 0) {
            Close(false);
            return false;
        }
        return true;
    }
    // Writes the lines back when asked and changed, frees them and unlocks.
    void Close(bool write) {
        if (write && changed && def.hglbQuotaLines != nullptr && def.hQuotaFile != INVALID_HANDLE_VALUE)
            QuotaFileWrite(hwnd, &def);
        changed = false;
        FreeQuotaLines(&def);
        if (locked) QuotaFileUnlock(hwnd, &def);
        locked = false;
    }
    void Withdraw() {
        if (dds->vovev.nQuotaClaims > 0 && def.hglbQuotaLines != nullptr) {
            QuotaWithdrawRecord(hwnd, dds, 0);
            changed = true;
        }
        dds->vovev.nQuotaClaims = 0;
    }
};

} // namespace

int SetSystemEntry(HWND hwnd, DDS* dds, int row) {
    if (dds->pdsAll == nullptr || dds->lpValues == nullptr || row < 0 || row >= dds->nPdsAll) return -1;
    IDS& d = dds->pdsAll[row];
    bool before = d.nState >= 3;
    d.nState = 3;
    int type = d.nValueType;
    bool code = type == VALUE_SINGLE || type == VALUE_INTEGER;

    if (Named(d, "ZZZSEC")) {
        if (type != VALUE_INTEGER) return -1;
        if (!before) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            PutNumber(dds, row, ElapsedSeconds(hwnd, dds, &dds->stSeconds, &now));
            dds->stSeconds = now;
        }
        return 0;
    }
    if (_strnicmp(d.szName, "ZZZQC", 5) == 0) {
        if (!code) return -1;
        int stage = Named(d, "ZZZQCP")   ? QUOTA_STAGE_PROGRESS
                    : Named(d, "ZZZQCF") ? QUOTA_STAGE_FINISHED
                                         : QUOTA_STAGE_CHECK;
        int result = QuotaCheckRecord(hwnd, dds, stage, row);
        PutNumber(dds, row, result);
        return result;
    }
    if (Named(d, "ZZZEND")) {
        if (!code) return -1;
        if (dds->nOutcome <= 5) {
            dds->nOutcome = 1;
            RoutingState* rs = RoutingOf(dds);
            rs->nResumeRow = rs->nPreviousItem - 1;
        }
        if (dds->vovev.bHasQuotas && dds->nSysRow[SYS_ZZZQCF] < 0)
            QuotaCheckRecord(hwnd, dds, QUOTA_STAGE_FINISHED, row);
        PutNumber(dds, row, dds->nOutcome);
        return 0;
    }
    struct TextRule {
        const char* name;
        const char* value;
    } texts[] = {{"ZZZUNA", lpads->szLogin}, {"ZZZCNA", lpads->szComputer}};
    for (const TextRule& t : texts) {
        if (!Named(d, t.name)) continue;
        if (type != VALUE_TEXT) return -1;
        if (!before) PutText(dds, row, t.value, true);
        return 0;
    }
    if (Named(d, "ZZZSTA") || Named(d, "ZZZUSE")) {
        if (type != VALUE_INTEGER) return -1;
        if (!before) PutNumber(dds, row, Named(d, "ZZZSTA") ? lpads->nStation : lpads->nUser);
        return 0;
    }
    if (Named(d, "ZZZVER")) {
        if (type != VALUE_INTEGER && type != VALUE_TEXT) return -1;
        if (before) return 0;
        if (type == VALUE_INTEGER) {
            PutNumber(dds, row, 20251);
        } else {
            char text[32];
            snprintf(text, sizeof text, "20%s", lpads->szVersion);
            PutText(dds, row, text, false);
        }
        return 0;
    }
    bool date = Named(d, "ZZZYMD");
    if (date || Named(d, "ZZZHMS")) {
        if (type != VALUE_INTEGER && type != (date ? VALUE_DATE : VALUE_TIME)) return -1;
        if (!before) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            PutNumber(dds, row,
                      date ? now.wYear * 10000 + now.wMonth * 100 + now.wDay
                           : now.wHour * 10000 + now.wMinute * 100 + now.wSecond);
        }
        return 0;
    }
    return 0;
}

namespace {

// The quota check over the items up to lastRow. Counting, the record's claims are replaced by claims at
// its new stage and a refused line is counted as rejected; without counting, the lines are only
// looked at (a resumed record).
int QuotaRun(HWND hwnd, DDS* dds, int stage, int lastRow, bool count) {
    if (!dds->vovev.bHasQuotas) return QUOTA_FITS;
    dds->vovev.szQuotaMessage[0] = 0;
    QuotaPass pass{hwnd, dds, dds->vovev};
    if (!pass.Open()) return QUOTA_FITS;
    lastRow = LastRowOf(dds, lastRow);
    int newStage = stage > dds->nQuotaStage ? stage : dds->nQuotaStage;
    pass.Withdraw();
    if (count) dds->nQuotaStage = newStage;
    // The record is counted afresh: a refusal left from an unwritten save is not counted again.
    if (count && g_refusal.dds == dds) g_refusal = Refusal{nullptr, 0, 0, 0};
    bool counting = count && !dds->bTest;

    int result = QUOTA_FITS;
    bool refused = false;
    for (int n = 0; result == QUOTA_FITS && n < dds->vovev.nQuotaLines; ++n) {
        QuotaLine* lines = pass.Lines();
        if (lines == nullptr) break;
        QuotaLine q = lines[n];
        pass.Unlines();
        if (q.nKind == QUOTA_OFF) continue;
        // The line's entry among the record's items: the first unanswered one, or one with its code.
        int decided = -1;
        for (int i = 0; i <= lastRow && decided < 0; ++i) {
            const IDS& d = dds->pdsAll[i];
            if (d.nEntry != q.nEntry || d.nValueType != VALUE_SINGLE) continue;
            int32_t value = ItemGet32(dds, i);
            if (value <= 0) {
                QuotaFailNote(hwnd, dds, d.szName, 0, nullptr);
                pass.Withdraw();
                result = QUOTA_INELIGIBLE;
                break;
            }
            if (value == q.nResponse) decided = i;
        }
        if (result != QUOTA_FITS) break;
        if (decided < 0) continue;

        int line = QUOTA_FITS;
        if (q.nKind == QUOTA_NONE || (q.nKind == QUOTA_TARGET && q.nWanted <= 0)) line = QUOTA_INELIGIBLE;
        if (line == QUOTA_FITS && q.nKind == QUOTA_TARGET) {
            int64_t likely =
                (int64_t)q.nSaved +
                ((int64_t)q.nFinishedPercent * q.nFinished + (int64_t)q.nProgressPercent * q.nProgress) / 100;
            if (likely >= q.nWanted) {
                if (count && newStage < QUOTA_STAGE_FINISHED) {
                    line = QUOTA_OUT;
                } else {
                    // Asked with the file unlocked so that the other stations are not held up.
                    QuotaFailNote(hwnd, dds, q.szEntry, q.nResponse, q.szDescription);
                    pass.Close(true);
                    int answer =
                        MessageShowText(hwnd, 439, dds->vovev.szQuotaMessage, MB_YESNO | MB_ICONQUESTION);
                    line = answer == IDYES ? QUOTA_FITS : QUOTA_OUT;
                    if (answer == IDYES) g_agreed = Agreed{dds, dds->key.nSerial};
                    if (!pass.Open()) {
                        result = line;
                        break;
                    }
                }
            }
        }
        lines = pass.Lines();
        if (lines == nullptr || n >= dds->vovev.nQuotaLines) {
            pass.Unlines();
            result = line;
            break;
        }
        QuotaLine& live = lines[n];
        if (line != QUOTA_FITS) {
            if (counting) {
                live.nRejected++;
                pass.changed = true;
            }
            pass.Unlines();
            QuotaFailNote(hwnd, dds, q.szEntry, q.nResponse, q.szDescription);
            if (count) pass.Withdraw();
            result = line;
            break;
        }
        if (counting && newStage > 0) {
            if (AddClaim(dds, newStage, q.nEntry, q.nResponse)) {
                if (newStage == QUOTA_STAGE_PROGRESS) live.nProgress++;
                if (newStage == QUOTA_STAGE_FINISHED) live.nFinished++;
                pass.changed = true;
            } else if (!refused) {
                refused = true;
                pass.Unlines();
                RefuseClaim(hwnd, q);
                continue;
            }
        }
        pass.Unlines();
    }
    pass.Close(true);
    return result;
}

} // namespace

int QuotaCheckRecord(HWND hwnd, DDS* dds, int stage, int lastRow) {
    int result = QuotaRun(hwnd, dds, stage, lastRow, true);
    if (result == QUOTA_OUT || result == QUOTA_INELIGIBLE) NoteOutcome(dds, result);
    return result;
}

namespace {

// The record's code on an entry: the first of its single-code items that holds the code.
bool RecordHolds(DDS* dds, int entry, int code) {
    for (int i = 0; i < dds->nPdsAll; ++i) {
        const IDS& d = dds->pdsAll[i];
        if (d.nEntry != entry || d.nValueType != VALUE_SINGLE) continue;
        int32_t value = ItemGet32(dds, i);
        if (value == code) return true;
    }
    return false;
}

} // namespace

int QuotaSaveBegin(HWND hwnd, DDS* dds) {
    VovevDef& def = dds->vovev;
    if (!def.bHasQuotas) return -1;
    bool complete = dds->nOutcome == OUTCOME_COMPLETE && !dds->bTest;
    bool agreed = g_agreed.dds == dds && g_agreed.serial == dds->key.nSerial;
    g_agreed = Agreed{nullptr, 0};
    // This record refused at a save that was not written, still out of quota and still in the refused
    // cell: counted with this one.
    bool refused = g_refusal.dds == dds && g_refusal.serial == dds->key.nSerial &&
                   dds->nOutcome == OUTCOME_OUT_OF_QUOTA && !dds->bTest &&
                   RecordHolds(dds, g_refusal.entry, g_refusal.code);
    if (!refused) g_refusal = Refusal{nullptr, 0, 0, 0};
    for (;;) {
        if (QuotaFileLock(hwnd, &def) != 0) return -1;
        if (QuotaFileRead(hwnd, &def, 0) != 0) {
            QuotaFileUnlock(hwnd, &def);
            return -1;
        }
        if (refused) {
            CountRejected(def, g_refusal.entry, g_refusal.code);
            return 0;
        }
        // A cell this record would take past its target, the other stations' saves counted.
        QuotaLine* lines = def.hglbQuotaLines ? (QuotaLine*)GlobalLock(def.hglbQuotaLines) : nullptr;
        int full = -1;
        for (int n = 0; complete && !agreed && lines != nullptr && n < def.nQuotaLines && full < 0; ++n)
            if (lines[n].nKind == QUOTA_TARGET && lines[n].nSaved >= lines[n].nWanted &&
                RecordHolds(dds, lines[n].nEntry, lines[n].nResponse))
                full = n;
        if (full < 0) {
            if (lines != nullptr) GlobalUnlock(def.hglbQuotaLines);
            return 0;
        }
        QuotaLine q = lines[full];
        GlobalUnlock(def.hglbQuotaLines);
        QuotaFailNote(hwnd, dds, q.szEntry, q.nResponse, q.szDescription);
        FreeQuotaLines(&def);
        QuotaFileUnlock(hwnd, &def);
        // Asked with the file unlocked; the answer is counted under a new hold, the file read again.
        if (MessageShowText(hwnd, 439, def.szQuotaMessage, MB_YESNO | MB_ICONQUESTION) == IDYES) {
            agreed = true;
            continue;
        }
        // Out of quota as the operator chose, whether or not its rejection can be counted.
        dds->nOutcome = OUTCOME_OUT_OF_QUOTA;
        int end = dds->nSysRow[SYS_ZZZEND];
        if (end >= 0 && end < dds->nPdsAll) ItemPutCode(dds, end, OUTCOME_OUT_OF_QUOTA);
        g_refusal = Refusal{dds, dds->key.nSerial, q.nEntry, q.nResponse};
        if (QuotaFileLock(hwnd, &def) != 0) return -1;
        if (QuotaFileRead(hwnd, &def, 0) != 0) {
            QuotaFileUnlock(hwnd, &def);
            return -1;
        }
        CountRejected(def, q.nEntry, q.nResponse);
        return 0;
    }
}

int QuotaSaveEnd(HWND hwnd, DDS* dds, bool written) {
    VovevDef& def = dds->vovev;
    int result = 0;
    if (written) g_refusal = Refusal{nullptr, 0, 0, 0};
    if (written && def.hglbQuotaLines != nullptr) {
        // The claims go; a complete record counts on each of its cells.
        const int32_t claims = def.nQuotaClaims;
        QuotaWithdrawRecord(hwnd, dds, 0);
        def.nQuotaClaims = 0;
        bool complete = dds->nOutcome == OUTCOME_COMPLETE && !dds->bTest;
        QuotaLine* lines = (QuotaLine*)GlobalLock(def.hglbQuotaLines);
        for (int n = 0; complete && lines != nullptr && n < def.nQuotaLines; ++n)
            if ((lines[n].nKind == QUOTA_ALL || lines[n].nKind == QUOTA_TARGET) &&
                RecordHolds(dds, lines[n].nEntry, lines[n].nResponse))
                lines[n].nSaved++;
        if (lines != nullptr) GlobalUnlock(def.hglbQuotaLines);
        if (QuotaFileWrite(hwnd, &def) != 0) {
            def.nQuotaClaims = claims; // not withdrawn in the file either
            result = -1;
        }
    }
    FreeQuotaLines(&def);
    QuotaFileUnlock(hwnd, &def);
    return result;
}

void QuotaNotCounted(HWND hwnd, DDS* dds) {
    const VovevDef& def = dds->vovev;
    if (!def.bHasQuotas || dds->nOutcome != OUTCOME_COMPLETE || dds->bTest) return;
    // Its cells as its claims name them; the claims themselves come off at the next hold of the file.
    std::string cells;
    for (int c = 0; c < def.nQuotaClaims && c < MAX_QUOTA_CLAIMS; ++c) {
        const char* name = nullptr;
        for (int i = 0; i < dds->nPdsAll && name == nullptr; ++i)
            if (dds->pdsAll[i].nEntry == def.nClaimEntry[c]) name = dds->pdsAll[i].szName;
        char cell[64];
        snprintf(cell, sizeof cell, "%s%s/%d", cells.empty() ? "" : ", ", name != nullptr ? name : "?",
                 (int)def.nClaimCode[c]);
        cells += cell;
    }
    char text[1400];
    snprintf(text, sizeof text,
             "%s\nSerial number %lld is saved but not counted in the quota file shown above.\n%s%s",
             def.szQuotaFile, (long long)dds->key.nSerial,
             cells.empty() ? "Its cells are the quota lines its answers meet; add 1 to Saved in each."
                           : "Add 1 to Saved in its cells: ",
             cells.c_str());
    ShowMessageBox(hwnd, text, "ZARPO quotas", MB_OK | MB_ICONEXCLAMATION);
}

void QuotaRefusalDrop(const DDS* dds) {
    if (g_refusal.dds == dds) g_refusal = Refusal{nullptr, 0, 0, 0};
}

int QuotaCheckResume(HWND hwnd, DDS* dds, int lastRow) {
    return QuotaRun(hwnd, dds, QUOTA_STAGE_CHECK, lastRow, false);
}

int QuotaFailNote(HWND, DDS* dds, const char* name, int code, const char* description) {
    char* note = dds->vovev.szQuotaMessage;
    if (code <= 0)
        snprintf(note, 257, "%s is empty", name);
    else
        snprintf(note, 257, "%s/%d  %s", name, code, description != nullptr ? description : "");
    int qfe = dds->nSysRow[SYS_ZZZQFE];
    if (ItemPresent(dds, qfe)) ItemPutText(dds, qfe, name);
    return 0;
}

// The entry logic's note of a response that ends the record: the response text is the note.
void QuotaFailNote(HWND, DDS* dds, int, const char* text) {
    snprintf(dds->vovev.szQuotaMessage, 257, "%s", text != nullptr ? text : "");
}

int QuotaWithdrawRecord(HWND hwnd, DDS* dds, int withFile) {
    VovevDef* def = &dds->vovev;
    if (!def->bHasQuotas || def->nQuotaClaims <= 0) return 0;
    if (withFile) {
        if (QuotaFileLock(hwnd, def) != 0) return 0;
        if (QuotaFileRead(hwnd, def, 0) != 0) {
            QuotaFileUnlock(hwnd, def);
            return 0;
        }
    }
    if (def->hglbQuotaLines == nullptr || def->nQuotaLines <= 0) {
        MessageShowText(hwnd, 102, "Quota line details", MB_OK | MB_ICONEXCLAMATION);
        if (withFile) QuotaFileUnlock(hwnd, def);
        return 0;
    }
    QuotaLine* lines = (QuotaLine*)GlobalLock(def->hglbQuotaLines);
    int claims = def->nQuotaClaims < 100 ? def->nQuotaClaims : 100;
    for (int i = 0; lines != nullptr && i < def->nQuotaLines; ++i) {
        QuotaLine& q = lines[i];
        if (q.nKind == QUOTA_OFF || q.nKind == QUOTA_NONE) continue;
        for (int c = 0; c < claims; ++c) {
            if (def->nClaimEntry[c] != q.nEntry || def->nClaimCode[c] != q.nResponse) continue;
            if (def->nClaimStage[c] == 1) q.nProgress -= 1;
            if (def->nClaimStage[c] == 2) q.nFinished -= 1;
        }
    }
    if (lines != nullptr) GlobalUnlock(def->hglbQuotaLines);
    def->nQuotaClaims = 0;
    if (withFile) {
        QuotaFileWrite(hwnd, def);
        GlobalFree(def->hglbQuotaLines);
        def->hglbQuotaLines = nullptr;
        def->nQuotaLines = 0;
        QuotaFileUnlock(hwnd, def);
    }
    return 0;
}

// The entry logic withdraws under the quota file lock.
void QuotaWithdrawRecord(HWND hwnd, DDS* dds) {
    QuotaWithdrawRecord(hwnd, dds, 1);
}
