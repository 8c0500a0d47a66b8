// The end of a record: the save decision in each mode, the end and leave checks, and the system entries
// that belong to the end of an interview.
#include "datawindow/record_end.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/text_fields.h"
#include "routing/conditions_eval.h"
#include "datawindow/entry/show_entry.h"
#include "datawindow/entry/validation.h"
#include "routing/entry_logic.h"
#include "routing/record_system.h"
#include "datawindow/modes.h"
#include "datawindow/window_state.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"
#include "datawindow/record_reset.h"
#include "records/record_clear.h"
#include "records/record_io.h"
#include "records/items.h"
#include "records/partial_file.h"
#include "records/record_locks.h"
#include "records/serial_index.h"
#include "records/system_entries.h"
#include "records/usage_log.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/end_interview.h"
#include "records/quota_file.h"
#include "records/sample_select.h"

namespace {

bool Usable(DDS* dds, int row) {
    return row >= 0 && row < dds->nPdsAll && dds->pdsAll != nullptr && dds->lpValues != nullptr;
}

// Something was changed in the record: typed by the operator or set by the entry logic.
bool Changed(DDS* dds) {
    return dds->nChanged == RECORD_TYPED || dds->nChanged == RECORD_LOGIC_CHANGED;
}

bool AppointmentMade(DDS* dds) {
    return CallFlowOf(dds)->bAppointmentMade || dds->bAppointment;
}

// The entry-list row that shows the item (the end row when none does).
int RowOfItem(DDS* dds, int item) {
    RoutingState* rs = RoutingOf(dds);
    for (int r = 0; r < (int)rs->rows.size(); ++r)
        if (rs->rows[r] >= item) return r;
    return rs->rows.empty() ? 0 : (int)rs->rows.size() - 1;
}

bool NumberSlot(DDS* dds, int row) {
    int t = dds->pdsAll[row].nValueType;
    return t == VALUE_SINGLE || t == VALUE_INTEGER || t == VALUE_DATE || t == VALUE_TIME;
}

int Digits(int responses) {
    return responses <= 9 ? 1 : responses <= 99 ? 2 : responses <= 999 ? 3 : responses <= 9999 ? 4 : 5;
}

// Characters of the item's verbatim text.
int VerbatimLength(DDS* dds, int row) {
    int32_t at = ItemGet32(dds, row);
    if (at < 0 || at >= dds->nVerbatimAlloc || dds->hglbVerbatim == nullptr) return 0;
    const wchar_t* store = (const wchar_t*)GlobalLock(dds->hglbVerbatim);
    if (store == nullptr) return 0;
    int n = 0;
    while (at + n < dds->nVerbatimAlloc && store[at + n] != 0)
        ++n;
    GlobalUnlock(dds->hglbVerbatim);
    return n;
}

// The end-of-interview dialog: 0 save, anything else back to the record.
INT_PTR EndOfInterview(HWND hwnd, DDS* dds) {
    return CallFlowDialog(hwnd, dds, "DATAENDBOX", DataEnd);
}

// Back to the record after a refused save: at the row the operator had reached, or at its last entry
// when the end had been reached.
void BackToRememberedRow(DDS* dds, int row) {
    RoutingState* rs = RoutingOf(dds);
    const int last = (int)rs->rows.size() - 2;
    rs->nCurrentRow = row > last ? (last > 0 ? last : 0) : (row > 0 ? row : 0);
    dds->nRecordStatus = RECORD_STATUS_BACK;
}

// The packed record is blank: told, and not written.
bool NothingButSerial(HWND hwnd, DDS* dds) {
    if (!PackedRecordBlank(dds)) return false;
    char text[200];
    snprintf(text, sizeof text, "Serial number %lld: the record holds no answers and has not been saved.",
             (long long)dds->key.nSerial);
    ShowMessageBox(hwnd, text, "ZARPO", MB_OK | MB_ICONEXCLAMATION);
    return true;
}

// Withdraws the record's claims and counts a complete record as saved on its quota lines.
void QuotaSaved(HWND hwnd, DDS* dds) {
    VovevDef& def = dds->vovev;
    if (QuotaFileLock(hwnd, &def) != 0) return;
    if (QuotaFileRead(hwnd, &def, 0) != 0) {
        QuotaFileUnlock(hwnd, &def);
        return;
    }
    QuotaWithdrawRecord(hwnd, dds, 0);
    dds->vovev.nQuotaClaims = 0;
    if (dds->nOutcome == OUTCOME_COMPLETE && !dds->bTest && def.hglbQuotaLines != nullptr) {
        QuotaLine* lines = (QuotaLine*)GlobalLock(def.hglbQuotaLines);
        for (int n = 0; n < def.nQuotaLines; ++n) {
            QuotaLine& q = lines[n];
            if (q.nKind != QUOTA_ALL && q.nKind != QUOTA_TARGET) continue;
            for (int i = 0; i < dds->nPdsAll; ++i) {
                const IDS& d = dds->pdsAll[i];
                if (d.nEntry == q.nEntry && d.nValueType == VALUE_SINGLE &&
                    ItemGet32(dds, i) == q.nResponse) {
                    q.nSaved++;
                    break;
                }
            }
        }
        GlobalUnlock(def.hglbQuotaLines);
    }
    QuotaFileWrite(hwnd, &def);
    GlobalFree(def.hglbQuotaLines);
    def.hglbQuotaLines = nullptr;
    def.nQuotaLines = 0;
    QuotaFileUnlock(hwnd, &def);
}

int SaveInput(HWND hwnd, DDS* dds, int reason) {
    RoutingState* rs = RoutingOf(dds);
    bool trellan = TrellanInUse(dds);

    // The outcome, confirmed in the end-of-interview dialog.
    if (AppointmentMade(dds)) {
        dds->nOutcome = OUTCOME_PARTIAL;
        if (trellan && Changed(dds) && EndOfInterview(hwnd, dds) != 0) {
            dds->nRecordStatus = RECORD_STATUS_BACK;
            return 1;
        }
    } else if (reason != SAVE_REASON_DECIDED) {
        int earlier = dds->nOutcome;
        if (dds->nOutcome == OUTCOME_NONE) {
            if (reason == SAVE_REASON_NOW || reason == SAVE_REASON_LEAVE) {
                dds->nOutcome = OUTCOME_PARTIAL;
                PartialRecordStamp(hwnd, dds);
            } else {
                dds->nOutcome = OUTCOME_COMPLETE;
            }
        }
        if (EndOfInterview(hwnd, dds) != 0) {
            dds->nOutcome = earlier;
            if (earlier != OUTCOME_NONE) rs->nPreviousItem = rs->nResumeRow;
            int end = dds->nSysRow[SYS_ZZZEND];
            if (end < 0) {
                dds->nOutcome = OUTCOME_NONE;
            } else if (rs->nResumeRow < end) {
                rs->nCurrentRow = RowOfItem(dds, rs->nResumeRow);
                dds->nOutcome = OUTCOME_NONE;
            }
            dds->nRecordStatus = RECORD_STATUS_BACK;
            return 1;
        }
        rs->nResumeRow = rs->nPreviousItem;
    }
    if (dds->nOutcome == OUTCOME_ABANDONED) dds->nOutcome = OUTCOME_ABORTED;
    bool partial = dds->nOutcome == OUTCOME_PARTIAL;

    // System entries of the end of an interview.
    if (dds->nSysRow[SYS_ZZZQWA] >= 0 || dds->nSysRow[SYS_ZZZKSN] >= 0 || dds->nSysRow[SYS_ZZZKSC] >= 0)
        RecordAnswerCounts(hwnd, dds);
    int stu = dds->nSysRow[SYS_ZZZSTU];
    if (Usable(dds, stu) && projset.szStudyName[0] && dds->pdsAll[stu].nValueType == VALUE_TEXT)
        ItemSetText(dds, stu, projset.szStudyName);
    // The call ends with the interview: the dialler hears of it now, not when the program closes.
    if (CallFlowOf(dds)->bDiallerInUse && projset.nDiallerKind == 1 && dds->nDiallerState == 2) {
        DiallerHangUp(hwnd, dds, dds->szTelNum[0] ? dds->szTelNum : CallFlowOf(dds)->szDialNumber);
        CallFlowOf(dds)->nTcpDialState = 0;
    }
    if (CallFlowOf(dds)->bDiallerInUse && projset.nDiallerKind == 1 && projset.bCallEndInfo) {
        HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        char text[101] = "";
        int got = DiallerFinished(hwnd, dds, dds->szTelNums[0], text, sizeof text);
        SetCursor(cursor);
        int cei = dds->nSysRow[SYS_ZZZCEI];
        if (got > 0 && Usable(dds, cei) && dds->pdsAll[cei].nValueType == VALUE_TEXT)
            ItemSetText(dds, cei, text);
    }
    if (partial && dds->key.nFileKind == SERIAL_FILE_SAMPLE) {
        TelNumsToRecord(hwnd, dds);
        if (Usable(dds, dds->nEncryptRow)) {
            const IDS& d = dds->pdsAll[dds->nEncryptRow];
            SlotPutText(ItemSlot(dds, dds->nEncryptRow), d.nWidth, "");
        }
    }

    // The quota check and count of a saved interview go under one hold of the quota file's lock, taken
    // here and let go once the record is written (QuotaSaveEnd).
    bool quotaCounted = dds->vovev.bHasQuotas && !partial;
    bool quotaHeld = quotaCounted && QuotaSaveBegin(hwnd, dds) == 0;

    // 6 and 7. Packed; a value that does not fit keeps the operator in the record, and so does a record
    // that would hold nothing but its serial (such a line is no interview).
    if (PackRecord(hwnd, dds) != 0 || NothingButSerial(hwnd, dds)) {
        if (quotaHeld) QuotaSaveEnd(hwnd, dds, false);
        dds->nRecordStatus = RECORD_STATUS_BACK;
        return 1;
    }
    if (trellan) {
        if (dds->nOutcome == OUTCOME_COMPLETE) dds->nTrellanCode = 99;
        if (dds->nOutcome == OUTCOME_OUT_OF_QUOTA) dds->nTrellanCode = 98;
        if (dds->nOutcome == OUTCOME_NOT_ELIGIBLE) dds->nTrellanCode = 97;
        TrellanComplete(hwnd, dds, "Happened here: RecordSaveCheck");
    }

    // 9 and 10. Backup, then the data file: a partial interview to the partial file.
    int target = partial ? SERIAL_FILE_PARTIAL : SERIAL_FILE_MAIN;
    int backup = partial ? 2 : 1;
    bool fromPartial = dds->key.nFileKind == SERIAL_FILE_PARTIAL;
    if (projset.bRecordBackup) RecordBackup(hwnd, dds, backup, 1);
    if (WriteRecord(hwnd, dds, target, 1) != 0) {
        if (quotaHeld) QuotaSaveEnd(hwnd, dds, false);
        // Not on the data file: the backup keeps the keyed data.
        if (!projset.bRecordBackup) RecordBackup(hwnd, dds, backup, 1);
        return 1;
    }
    bool quotaWritten = quotaHeld && QuotaSaveEnd(hwnd, dds, true) == 0;
    dds->nSavedInput++;
    if (partial) {
        if (!fromPartial) SerialInsertPart(hwnd, dds);
    } else {
        SerialListUpdate(hwnd, dds);
    }

    // Quota counts: a file the operator gave up at the save is not asked for again.
    if (quotaCounted && !quotaWritten)
        QuotaNotCounted(hwnd, dds);
    else if (dds->vovev.bHasQuotas && !quotaHeld)
        QuotaSaved(hwnd, dds);

    // Ready for the next questionnaire.
    int64_t serial = dds->key.nSerial;
    dds->nChanged = RECORD_UNCHANGED;
    dds->bSerialIssued = 0;
    SetDataWindowTitle(hwnd, dds);
    ClearRecord(hwnd, dds);
    ShowRecordStatus(hwnd, dds);
    dds->nNextSerial = serial + 1;
    return 0;
}

int SaveUpdate(HWND hwnd, DDS* dds, int reason) {
    RoutingState* rs = RoutingOf(dds);
    const int reached = rs->nCurrentRow;
    bool save = reason != SAVE_REASON_DECIDED;
    if (save && reason != SAVE_REASON_NOW && dds->nChanged != RECORD_LOGIC_CHANGED) {
        int answer = MessageShow(hwnd, 408, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) return 1;
        if (answer == IDNO) save = false;
    }
    if (save) {
        dds->nRecordStatus = RECORD_STATUS_SAVING;
        int last = rs->nItemsListed - 1;
        if (last >= 0 && RunEntryLogic(hwnd, dds, 0, last, 1) > 1 &&
            MessageShow(hwnd, 409, MB_YESNO | MB_ICONQUESTION) == IDNO) {
            BackToRememberedRow(dds, reached);
            return 1;
        }
        if (dds->bVerify) {
            char head[200];
            snprintf(head, sizeof head, "Serial number %lld, Changed entries = %i",
                     (long long)dds->key.nSerial, (int)dds->nDiffPass);
            if (MessageShowText(hwnd, 473, head, MB_YESNO | MB_ICONQUESTION) == IDNO) {
                BackToRememberedRow(dds, reached);
                return 1;
            }
        }
        // Packing takes the verified values over the keyed ones: kept to be put back when the record is
        // refused, so the operator finds it as it was.
        std::vector<unsigned char> keyed;
        std::vector<int32_t> states;
        if (dds->bVerify && dds->lpVerify != nullptr) {
            keyed.assign(dds->lpValues, dds->lpValues + dds->nValueSize);
            for (int i = 0; i < dds->nPdsAll; ++i)
                states.push_back(dds->pdsAll[i].nState);
        }
        if (PackRecord(hwnd, dds) != 0 || WriteRecord(hwnd, dds, SERIAL_FILE_MAIN, 1) != 0) {
            if (!keyed.empty()) {
                memcpy(dds->lpValues, keyed.data(), keyed.size());
                for (int i = 0; i < dds->nPdsAll && i < (int)states.size(); ++i)
                    dds->pdsAll[i].nState = states[i];
            }
            // The next save check asks question 408 again, so the operator may also leave unsaved.
            dds->nChanged = RECORD_TYPED;
            BackToRememberedRow(dds, reached);
            return 1;
        }
        // Counted only once the record is on the data file.
        SerialListStore(hwnd, dds);
        if (dds->bVerify)
            dds->nSavedVerify++;
        else
            dds->nSavedUpdate++;
    }
    dds->nRecordStatus = RECORD_STATUS_NONE;
    dds->nChanged = RECORD_UNCHANGED;
    rs->nPreviousItem = 0;
    rs->nCurrentRow = 0;
    dds->bSerialIssued = 0;
    ShowRecordStatus(hwnd, dds);
    return 0;
}

} // namespace

int RecordSaveCheck(HWND hwnd, DDS* dds, int reason) {
    if (dds->bInput) return SaveInput(hwnd, dds, reason);
    if (dds->bUpdate || dds->bVerify) return SaveUpdate(hwnd, dds, reason);
    return 0;
}

int RecordEndCheck(HWND hwnd, DDS* dds, int reason) {
    if (dds->bVerify || dds->bUpdate) {
        if (Changed(dds)) {
            if (RecordSaveCheck(hwnd, dds, reason) > 0) return -1;
        } else if (dds->bUpdate && reason == SAVE_REASON_END) {
            return 0;
        }
        UnlockDataRecord(hwnd, dds, &dds->key);
        return 0;
    }
    if (dds->bView) return 0;
    if (dds->bTest) {
        if (reason > 0) return 0;
        return MessageShow(hwnd, 412, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDNO ? 1 : 0;
    }
    if (dds->bInput) {
        if (Changed(dds) || AppointmentMade(dds) || dds->key.nFileKind == SERIAL_FILE_PARTIAL ||
            dds->key.nFileKind == SERIAL_FILE_SAMPLE) {
            if (RecordSaveCheck(hwnd, dds, reason) > 0) return -1;
            return 0;
        }
        UnlockDataRecord(hwnd, dds, &dds->key);
    }
    return 0;
}

int RecordLeaveCheck(HWND hwnd, DDS* dds, int needsData) {
    if (needsData && !dds->bDataOpen) {
        MessageShow(hwnd, 437, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (dds->bTest) {
        dds->nChanged = RECORD_UNCHANGED;
        return 0;
    }
    if (KeyVovevPending(hwnd, dds) != 0) return -1;
    RoutingState* rs = RoutingOf(dds);
    if (rs->nCurrentRow >= 0 && rs->nCurrentRow < (int)rs->rows.size() - 1) {
        dds->nRecordStatus = RECORD_STATUS_BACK;
        AcceptResponse(hwnd, dds, 1);
    }
    if (Changed(dds) || (dds->bSerialIssued && dds->vovev.nSerialMethod == SERIAL_ISSUE)) {
        if (RecordSaveCheck(hwnd, dds, SAVE_REASON_LEAVE) > 0) {
            rs->nMoveKind = MOVE_RESHOW;
            ShowEntry(hwnd, dds, rs->nCurrentRow);
            ShowEntryValue(hwnd, dds);
            return -1;
        }
    }
    UnlockDataRecord(hwnd, dds, &dds->key);
    return 0;
}

void PartialRecordStamp(HWND, DDS* dds) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    int adt = dds->nSysRow[SYS_ZZZADT];
    if (Usable(dds, adt) && NumberSlot(dds, adt)) {
        int64_t v = ItemGetNumber(dds, adt);
        if (v == MISSING_INT64 || v == 0) v = now.wYear * 10000 + now.wMonth * 100 + now.wDay;
        ItemSetNumber(dds, adt, v);
    }
    int atm = dds->nSysRow[SYS_ZZZATM];
    if (Usable(dds, atm) && NumberSlot(dds, atm)) {
        int64_t v = ItemGetNumber(dds, atm);
        if (v == MISSING_INT64 || v == 0) v = now.wHour * 10000 + now.wMinute * 100 + now.wSecond;
        ItemSetNumber(dds, atm, v);
    }
    int pri = dds->nSysRow[SYS_ZZZPRI];
    if (Usable(dds, pri) && NumberSlot(dds, pri)) {
        int64_t v = ItemGetNumber(dds, pri);
        if (v == MISSING_INT64 || v == 0) ItemSetNumber(dds, pri, 1);
    }
    int unm = dds->nSysRow[SYS_ZZZUNM];
    if (Usable(dds, unm) && dds->pdsAll[unm].nValueType == VALUE_TEXT) {
        CopyTextTail((char*)ItemSlot(dds, unm), dds->pdsAll[unm].nWidth + 1, lpads->szLogin);
        dds->pdsAll[unm].nState = 3;
    }
}

void RecordAnswerCounts(HWND hwnd, DDS* dds) {
    int64_t a = 0, n = 0, c = 0;
    for (int i = 0; i < dds->nPdsAll; ++i) {
        const IDS& d = dds->pdsAll[i];
        if (d.nKind == KIND_FILTER || d.nState < 3 || _strnicmp(d.szName, "ZZZ", 3) == 0) continue;
        if (d.nFirstLocation < 0 && d.nValueType != VALUE_VERBATIM) continue;
        bool missing = EntryValueMissing(hwnd, dds, i) != 0;
        const unsigned char* slot = ItemSlot(dds, i);
        switch (d.nValueType) {
        case VALUE_SINGLE:
            if (missing) {
                n += 1;
            } else {
                a += 1;
                n += Digits(d.nExtent);
            }
            break;
        case VALUE_MULTIPLE: {
            int chosen = 0;
            for (int r = 0; r < d.nExtent; ++r)
                if ((slot[r / 8] >> (r % 8)) & 1) ++chosen;
            if (chosen == 0) {
                n += 1;
            } else {
                a += 1;
                n += (int64_t)Digits(d.nExtent) * chosen + (chosen >= 2 ? 2 : 0);
            }
            break;
        }
        case VALUE_REAL: {
            double v = SlotGetReal(slot);
            if (missing) {
                n += 1;
            } else {
                char text[64];
                a += 1;
                n += DoubleToText(v, text) + 1;
            }
            break;
        }
        case VALUE_INTEGER: {
            int64_t v = SlotGet64(slot);
            if (missing) {
                n += 1;
            } else {
                char text[32];
                a += 1;
                n += snprintf(text, sizeof text, "%lld", (long long)v) + 1;
            }
            break;
        }
        case VALUE_TEXT: {
            size_t len = strnlen((const char*)slot, d.nWidth + 1);
            if (len > 0) {
                a += 1;
                c += (int64_t)len;
            }
            n += 1;
            break;
        }
        case VALUE_VERBATIM:
            if (!missing) c += VerbatimLength(dds, i);
            n += 1;
            break;
        case VALUE_DATE:
        case VALUE_TIME:
            if (!missing) {
                a += 1;
                c += d.nValueType == VALUE_DATE ? 8 : 5;
            }
            n += 1;
            break;
        default:
            break;
        }
    }
    const int slots[] = {SYS_ZZZQWA, SYS_ZZZKSN, SYS_ZZZKSC};
    const int64_t values[] = {a, n, c};
    for (int k = 0; k < 3; ++k) {
        int row = dds->nSysRow[slots[k]];
        if (Usable(dds, row) && NumberSlot(dds, row)) ItemSetNumber(dds, row, values[k]);
    }
}
