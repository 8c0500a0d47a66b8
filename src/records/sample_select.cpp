// The next sample record to call: fitting, free, least tried and not held by another station; and the
// retrieval of a record by serial or telephone number, the partial file first.
#include "records/sample_select.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/seeds.h"
#include "records/items.h"
#include "records/partial_file.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/sample_index.h"
#include "records/system_entries.h"

namespace {

// Attempts above 10 group with 10; the status bytes keep their count.
int Group(const SampleStatusEntry& s) {
    return s.nAttempts > 10 ? 10 : s.nAttempts;
}

bool Free(const SampleStatusEntry& s) {
    return s.nState == SAMPLE_FREE;
}

// Puts the session back to no current record: SampleIndexLock has already made the entry the
// current key, so each path of TakeRecord that gives the entry up after locking it must come
// through here.
void ClearKey(HWND hwnd, DDS* dds) {
    ShowLockStatus(hwnd, dds, "");
    memset(&dds->key, 0, sizeof dds->key);
}

// After a sample record was read: its numbers into the session's slots.
void NumbersFromRecord(HWND hwnd, DDS* dds) {
    UnpackRecord(hwnd, dds);
    TelNumsFromRecord(hwnd, dds);
    // Position 0 means not yet chosen; TelNumCount then picks the first slot that is not blank.
    dds->nTelNumChosen = 0;
    lstrcpynA(dds->szTelNum, dds->szTelNums[0], sizeof dds->szTelNum);
}

// Takes record n: index entry lock, its status still in the state seen (another station may have
// finished it since the status area was read), data lock, read. 0 when taken (the index entry stays
// locked); -1 the entry is held elsewhere, -2 its state changed, -3 the record could not be read.
int TakeRecord(HWND hwnd, DDS* dds, int n, int state) {
    if (SampleIndexLock(hwnd, dds, n) != 0) return -1;
    SampleStatusEntry now{};
    // The status area in memory may date from before the lock, so the entry is read again now that
    // no other station can hold it.
    bool fresh = SampleStatusReread(hwnd, dds, n) == 0;
    if (SampleStatusEntry* s = SampleStatusAt(dds, n)) {
        now = *s;
        GlobalUnlock(dds->hglbSampleStatus);
    }
    // Example: an entry seen as SAMPLE_FREE that another station has since set to SAMPLE_USED
    // fails here, and the record is not offered twice.
    if (!fresh || now.nState != state) {
        SampleIndexUnlock(hwnd, dds, n);
        ClearKey(hwnd, dds);
        return -2;
    }
    // The data lock covers the read alone. Whatever fails from here on releases the locks in
    // reverse order of taking, so -3 leaves neither the data record nor the index entry held.
    if (LockDataRecord(hwnd, dds, &dds->key, 0) != 0) {
        SampleIndexUnlock(hwnd, dds, n);
        ClearKey(hwnd, dds);
        return -3;
    }
    if (ReadRecord(hwnd, dds, SERIAL_FILE_SAMPLE) != 0) {
        UnlockDataRecord(hwnd, dds, &dds->key);
        SampleIndexUnlock(hwnd, dds, n);
        ClearKey(hwnd, dds);
        return -3;
    }
    // From here the index entry lock alone keeps other stations off the record; the caller must
    // let it go when the call is over.
    UnlockDataRecord(hwnd, dds, &dds->key);
    ShowLockStatus(hwnd, dds, "Index locked");
    NumbersFromRecord(hwnd, dds);
    return 0;
}

} // namespace

// Tests each sample point in turn and stops at the first that refuses. A selected code must match
// exactly; without one, a quota-controlled point accepts only responses that still need
// interviews. With selection 3 only code 3 passes; with selection 0 on a controlled point, code 2
// passes while pNeeded[j][1] is above 0.
bool SampleFits(DDS* dds, const SampleSelection* selection, int n) {
    const SampleFixed3* f = SampleFixedAt(dds, n);
    if (f == nullptr) return false;
    int16_t codes[4];
    // The codes are copied out so that the area is unlocked before the several returns below.
    memcpy(codes, f->nPoints, sizeof codes);
    GlobalUnlock(dds->hglbSampleFixed);
    int points = SampleHeaderOf(dds)->nPoints;
    const SampleToDo* todo = selection->pToDo;
    for (int j = 0; j < points && j < 4; ++j) {
        int code = codes[j];
        if (selection->nPoint[j] > 0) {
            if (code != selection->nPoint[j]) return false;
            continue;
        }
        if (todo == nullptr || todo->nRows == 0 || !todo->bControlled[j]) continue;
        // The range test must come before the look-up, since codes count from 1 and the table from
        // 0: code 0 or one above nResponses would read outside it.
        if (code <= 0 || code > todo->nResponses[j] || todo->pNeeded[j] == nullptr ||
            todo->pNeeded[j][code - 1] <= 0)
            return false;
    }
    return true;
}

// The total takes in fitting records of whatever state, nLeft and the groups only the free ones,
// so the eleven groups add up to nLeft. SampleCandidates relies on that sum and on applying the
// same tests.
void SampleCount(DDS* dds, const SampleSelection* selection, SampleCounts* counts) {
    memset(counts, 0, sizeof *counts);
    int records = SampleHeaderOf(dds)->nRecords;
    for (int n = 0; n < records; ++n) {
        if (!SampleFits(dds, selection, n)) continue;
        counts->nTotal++;
        SampleStatusEntry* s = SampleStatusAt(dds, n);
        if (s == nullptr) continue;
        SampleStatusEntry status = *s;
        GlobalUnlock(dds->hglbSampleStatus);
        if (!Free(status)) continue;
        counts->nLeft++;
        counts->nGroup[Group(status)]++;
    }
}

// Prefers the least tried records. U is the lowest group at which the running count reaches W, C
// the count up to it, K the number to take. Groups up to L are taken whole; the remainder comes
// from the groups above L up to U, as a run from a random start. With 3, 4 and 10 free records in
// groups 0, 1 and 2 and W = 5: U = 1, C = 7, K = 5, L = 0, so three are taken outright and two
// drawn from the four in group 1.
int SampleCandidates(HWND hwnd, DDS* dds, const SampleSelection* selection, const SampleCounts* counts,
                     const SampleDraw& draw, const SampleDrawn& drawn) {
    const int W = draw.W;
    int32_t* out = drawn.out;
    // U starts at 99, above every group, and stays there when fewer than W records are free; C is
    // then the count of them all.
    SampleWindow w{W, 99, 0, 0, -1};
    int sum = 0;
    for (int g = 0; g <= 10; ++g)
        sum += counts->nGroup[g];
    w.C = sum;
    sum = 0;
    for (int g = 0; g <= 10; ++g) {
        sum += counts->nGroup[g];
        if (sum >= W) {
            w.U = g;
            w.C = sum;
            break;
        }
    }
    // K never exceeds C, so the run drawn below is never longer than the records it is drawn from.
    // The limit of 20 is lifted when all is set, but the size of the caller's array still holds.
    w.K = W < w.C ? W : w.C;
    if (w.K > 20) w.K = 20;
    if (draw.all) w.K = w.C;
    if (w.K > drawn.size) w.K = drawn.size;
    sum = 0;
    for (int g = 0; g <= 10; ++g) {
        sum += counts->nGroup[g];
        if (sum >= w.K) break;
        // L stays -1 while the groups so far are empty or the first filled one already reaches K;
        // then no group is taken whole.
        if (sum > 0) w.L = g;
    }
    if (drawn.window != nullptr) *drawn.window = w;

    int records = SampleHeaderOf(dds)->nRecords;
    auto status = [&](int n, SampleStatusEntry* s) {
        SampleStatusEntry* p = SampleStatusAt(dds, n);
        if (p == nullptr) return false;
        *s = *p;
        GlobalUnlock(dds->hglbSampleStatus);
        return true;
    };
    int taken = 0;
    SampleStatusEntry s;
    if (w.L >= 0) {
        for (int n = 0; n < records && taken < w.K; ++n)
            if (status(n, &s) && Free(s) && Group(s) <= w.L && SampleFits(dds, selection, n))
                out[taken++] = n;
    }
    int R = w.K - taken;
    if (R > 0) {
        // M is what the window holds beyond the records already taken, that is, the free fitting
        // records in groups L + 1 to U.
        int M = w.C - taken;
        int P = 0;
        if (M > 0) {
            RandomList list{};
            list.nSeed1 = draw.seed1;
            list.nSeed2 = draw.seed2;
            list.nItems = M;
            GetRandomList(hwnd, RANDOM_CREATE, &list);
            P = GetRandomList(hwnd, RANDOM_NEXT, &list);
            GetRandomList(hwnd, RANDOM_FREE, &list);
            // A draw outside 0 to M - 1 falls back to 0, and the run begins at the first eligible
            // record.
            if (P < 0 || P >= M) P = 0;
        }
        // The part of the run that passes the end of the M records continues at their beginning.
        // With M = 4, R = 2 and P = 3, wrap is 1: records 0 and 3 are taken. As R is at most M,
        // wrap is at most P and no record is taken twice.
        int wrap = P + R > M ? P + R - M : 0;
        int number = 0;
        for (int n = 0; n < records && taken < w.K; ++n) {
            if (!status(n, &s) || !Free(s) || Group(s) <= w.L || Group(s) > w.U ||
                !SampleFits(dds, selection, n))
                continue;
            if (wrap > 0) {
                out[taken++] = n;
                --wrap;
            } else if (number >= P) {
                out[taken++] = n;
            }
            ++number;
        }
    }
    return taken;
}

// Each cycle reads the statuses afresh, widens the window by 5 and tries its candidates in
// shuffled order until one can be taken. With 12 free records the cycles run with W = 5, 10 and
// 15, the last one covering them all. On 0 the index entry is still locked.
int SampleGetNext(HWND hwnd, DDS* dds, const SampleSelection* selection, SampleCountsShown shown,
                  void* context) {
    for (int W = 5;; W += 5) {
        if (SampleStatusRead(hwnd, dds) != 0) return -1;
        SampleCounts counts;
        SampleCount(dds, selection, &counts);
        if (shown != nullptr) shown(context, &counts);
        if (counts.nLeft == 0) {
            MessageShow(hwnd, 454, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        // Once the window covers every free fitting record, one cycle tries them all; after it the
        // choice gives up instead of cycling for ever over records no station can take.
        bool all = W >= counts.nLeft;
        // 20 is the limit SampleCandidates puts on K unless all is set; both must change together.
        std::vector<int32_t> candidates(all ? counts.nLeft : 20);
        int found = SampleCandidates(hwnd, dds, selection, &counts,
                                     {W, all, TextHashTicks(lpads->szLogin), TextHash(lpads->szComputer)},
                                     {candidates.data(), (int)candidates.size(), nullptr});
        if (found == 0) return -1;
        RandomList order{};
        order.nSeed1 = TextHash(lpads->szLogin);
        order.nSeed2 = TextHashTicks(lpads->szComputer);
        order.nItems = found;
        order.nPermute = 1;
        // One candidate needs no shuffling, and when the list cannot be made the candidates are
        // tried in the order found.
        bool permuted = found > 1 && GetRandomList(hwnd, RANDOM_CREATE, &order) == 0;
        int taken = -1;
        for (int i = 0; i < found && taken < 0; ++i) {
            int n = candidates[permuted ? GetRandomList(hwnd, RANDOM_NEXT, &order) : i];
            // A failed attempt has released its own locks, so the next candidate can be tried at
            // once.
            if (TakeRecord(hwnd, dds, n, SAMPLE_FREE) == 0) taken = n;
        }
        if (permuted) GetRandomList(hwnd, RANDOM_FREE, &order);
        if (taken >= 0) return 0;
        if (all) {
            ShowMessageBox(
                hwnd,
                "None of the free sample records for your sample point selections could be taken: "
                "each is being called at another station or cannot be read.  Please try again later.",
                "Sample selection", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
    }
}

namespace {

enum class Looked { Serial, Number };

// A retrieval by serial or by number, the partial file first; the prefix is "Serial n " or "Number text ".
int Retrieve(HWND hdlg, DDS* dds, Looked how, int64_t value, const char* prefix, const char* number) {
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // Every return below goes through here, directly or by giveUp, or the wait cursor would stay.
    auto done = [&](int result) {
        SetCursor(cursor);
        return result;
    };
    auto box = [&](int n, const char* what, UINT type = MB_OK | MB_ICONEXCLAMATION) {
        char text[400];
        snprintf(text, sizeof text, "%s%s", prefix, what);
        return MessageShowText(hdlg, n, text, type);
    };
    auto notFound = [&]() {
        if (how == Looked::Number) {
            char text[300];
            snprintf(text, sizeof text, "Number %s was not found", number);
            MessageShowText(hdlg, 459, text, MB_OK | MB_ICONEXCLAMATION);
        } else if (dds->nSerialPart == 0) {
            box(459, "is not found");
        } else {
            box(458, "is not found or busy");
        }
    };
    bool byPhone = how == Looked::Number;
    // Code 96 is set for a serial that was found but not retrieved, 95 further down for one not
    // found. A search by number leaves nTrellanCode as it was.
    auto giveUp = [&]() {
        if (!byPhone) dds->nTrellanCode = 96;
        return done(0);
    };

    bool partials =
        dds->szPartialFile[0] != 0 && GetFileAttributesA(dds->szPartialFile) != INVALID_FILE_ATTRIBUTES;
    if (partials && SerialScanPart(hdlg, dds) == 0) {
        int row = SerialFindPart(dds, value, byPhone);
        // Once a partial row matches, the outcome is settled here: a partial that cannot be loaded
        // does not lead on to the sample.
        if (row >= 0) {
            SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
            dds->key = rows[row];
            GlobalUnlock(dds->hglbSerialPart);
            // The mark is taken before the partial is loaded. If another station holds it, the
            // serial becomes -1 so that the key copied above no longer names that record.
            if (!SamplePartialMark(hdlg, dds, dds->key.nSerial)) {
                dds->key.nSerial = -1;
                box(458, "partial locked");
                return giveUp();
            }
            int loaded = PartialRecordLoad(hdlg, dds);
            if (loaded == 0) {
                dds->nPartRow = row;
                return done(-3);
            }
            if (loaded == -1)
                MessageBeep(MB_ICONHAND);
            else if (loaded == -2)
                box(458, "partial locked");
            else if (loaded == -4)
                box(458, "partial done");
            else if (loaded == -5)
                box(458, "partial error");
            return giveUp();
        }
    }
    int n = -1;
    // Without a sample, or when its statuses cannot be read, n stays -1 and the record is reported
    // as not found.
    if (dds->vovev.bHasSample && SampleStatusRead(hdlg, dds) == 0)
        n = byPhone ? SampleFindByPhone(hdlg, dds, value) : SampleFindBySerial(hdlg, dds, value);
    if (n < 0) {
        notFound();
        if (!byPhone) dds->nTrellanCode = 95;
        return done(0);
    }
    SampleStatusEntry status{};
    if (SampleStatusEntry* s = SampleStatusAt(dds, n)) {
        status = *s;
        GlobalUnlock(dds->hglbSampleStatus);
    }
    // A dead record can still be called after a yes. TakeRecord is then given SAMPLE_DEAD as the
    // state to find again under the lock.
    if (status.nState == SAMPLE_DEAD) {
        char text[300];
        snprintf(text, sizeof text, "%s", prefix);
        if (MessageShowText(hdlg, 460, text, MB_YESNO | MB_ICONQUESTION) != IDYES) return giveUp();
    } else if (status.nState == SAMPLE_USED) {
        box(458, "sample record not found or busy");
        return giveUp();
    } else if (status.nState != SAMPLE_FREE) {
        box(459, "sample record in use or error");
        return giveUp();
    }
    // The state seen must still hold once the entry is ours.
    int taken = TakeRecord(hdlg, dds, n, status.nState);
    if (taken == 0) return done(-4);
    if (taken == -1) box(459, "sample record in use");
    if (taken == -2) box(458, "sample record not found or busy");
    return giveUp();
}

} // namespace

// Only a mark that could not be taken gives false. No sample, an unreadable status area or a
// serial outside the sample gives true, as there is then no mark to respect.
bool SamplePartialMark(HWND hwnd, DDS* dds, int64_t serial) {
    if (!dds->vovev.bHasSample || SampleStatusRead(hwnd, dds) != 0) return true;
    int n = SampleFindBySerial(hwnd, dds, serial);
    return n < 0 || SampleInterviewMark(dds, n) == 0;
}

int RecordRetrieveBySerial(HWND hdlg, DDS* dds, int64_t serial) {
    char prefix[40];
    snprintf(prefix, sizeof prefix, "Serial %lld ", (long long)serial);
    return Retrieve(hdlg, dds, Looked::Serial, serial, prefix, nullptr);
}

int RecordRetrieveByNumber(HWND hdlg, DDS* dds, const char* number) {
    int64_t key = TelNumKey(hdlg, dds, number);
    bool digits = false;
    for (const char* p = number; *p; ++p)
        digits = digits || (*p >= '0' && *p <= '9');
    // Text without a digit, or one whose key is not positive, is turned away before the files are
    // searched.
    if (!digits || key <= 0) {
        char text[300];
        snprintf(text, sizeof text, "Number %s was not found", number);
        MessageShowText(hdlg, 459, text, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    char prefix[300];
    snprintf(prefix, sizeof prefix, "Number %s ", number);
    return Retrieve(hdlg, dds, Looked::Number, key, prefix, number);
}

// Positions count from 1 and slots holding only spaces are passed over: with slots 2 and 4 filled
// the count is 2 and the chosen position becomes 2. A position already chosen is kept.
int TelNumCount(DDS* dds) {
    int count = 0, first = 0;
    for (int k = 0; k < 5; ++k) {
        bool any = false;
        for (const char* p = dds->szTelNums[k]; *p; ++p)
            any = any || *p != ' ';
        if (!any) continue;
        ++count;
        if (first == 0) first = k + 1;
    }
    if (count == 0)
        dds->nTelNumChosen = 0;
    else if (dds->nTelNumChosen == 0)
        dds->nTelNumChosen = first;
    return count;
}

void TelNumsToRecord(HWND, DDS* dds) {
    for (int k = 0; k < 5; ++k) {
        int row = dds->nTelNumRow[k];
        // A slot whose row lies outside the record's entries is skipped; the others are written
        // even when empty, which clears a removed number.
        if (row >= 0 && row < dds->nPdsAll) ItemPutText(dds, row, dds->szTelNums[k]);
    }
}
