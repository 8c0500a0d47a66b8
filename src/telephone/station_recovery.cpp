// The start of a station: sample records and quota counts left half-done by a station that died.
#include "telephone/station_recovery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "records/items.h"
#include "records/partial_file.h"
#include "records/quota_file.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/sample_index.h"
#include "records/serial_index.h"
#include "records/serial_scan.h"
#include "records/system_entries.h"
#include "records/usage_log.h"

void (*g_stationRecoveryBetweenScans)() = nullptr;

namespace {

// The main file's serial index read afresh (an empty file has none).
int MainScan(HWND hwnd, DDS* dds) {
    LARGE_INTEGER size;
    if (dds->hDataFile != INVALID_HANDLE_VALUE && GetFileSizeEx(dds->hDataFile, &size) &&
        size.QuadPart == 0) {
        SerialIndexClear(hwnd, dds);
        return 0;
    }
    return SerialScanMain(hwnd, dds, 1);
}

bool OnPartialFile(DDS* dds, int64_t serial) {
    return dds->nSerialPart > 0 && SerialFindPart(dds, serial, false) >= 0;
}

// With no other station running nothing is in progress: the Finished and Progress claims on the file
// are what a station that stopped mid-interview left, and they are withdrawn. Saved and Rejected change
// only when a record is checked or saved, so they stay as the file holds them (a count kept by hand
// included). The lines set right are named; a file with no claims left is not written.
void QuotaRecover(HWND hwnd, DDS* dds, StationRecovery* out) {
    VovevDef* def = &dds->vovev;
    if (QuotaFileLock(hwnd, def) != 0) return;
    // Alone under the lock: a station that comes later claims nothing before the lock is let go.
    out->bAlone = QuotaStationAlone(def);
    if (!out->bAlone || QuotaFileRead(hwnd, def, 0) != 0) {
        QuotaFileUnlock(hwnd, def);
        return;
    }
    int n = def->nQuotaLines;
    QuotaLine* lines = n > 0 ? (QuotaLine*)GlobalLock(def->hglbQuotaLines) : nullptr;
    for (int q = 0; lines != nullptr && q < n; ++q) {
        QuotaLine& line = lines[q];
        if (line.nKind != QUOTA_ALL && line.nKind != QUOTA_TARGET) continue;
        if (line.nFinished == 0 && line.nProgress == 0) continue;
        char text[200];
        snprintf(text, sizeof text, "%s/%d: Finished %ld, Progress %ld (were %ld, %ld)", line.szEntry,
                 (int)line.nResponse, 0L, 0L, (long)line.nFinished, (long)line.nProgress);
        out->quotaFixed.push_back(text);
        line.nFinished = line.nProgress = 0;
    }
    if (lines != nullptr) GlobalUnlock(def->hglbQuotaLines);
    if (!out->quotaFixed.empty()) QuotaFileWrite(hwnd, def);
    if (def->hglbQuotaLines != nullptr) GlobalFree(def->hglbQuotaLines);
    def->hglbQuotaLines = nullptr;
    def->nQuotaLines = 0;
    QuotaFileUnlock(hwnd, def);
}

void Tell(HWND hwnd, DDS* dds, const StationRecovery& r) {
    if (r.handedBack.empty() && r.quotaFixed.empty()) return;
    std::string text;
    if (!r.handedBack.empty()) {
        char head[200];
        snprintf(head, sizeof head,
                 "%d sample record(s) were marked as called with no interview saved (a station stopped "
                 "mid-interview). They are free to be called again. Serials:",
                 (int)r.handedBack.size());
        text += head;
        int shown = 0;
        for (int64_t serial : r.handedBack) {
            if (shown++ == 50) {
                text += " ...";
                break;
            }
            char one[32];
            snprintf(one, sizeof one, " %lld", (long long)serial);
            text += one;
        }
    }
    if (!r.quotaFixed.empty()) {
        if (!text.empty()) text += "\r\n\r\n";
        text += "Quota claims of interviews in progress were left on the quota file (a station stopped "
                "mid-interview) and have been withdrawn:";
        for (const std::string& line : r.quotaFixed)
            text += "\r\n" + line;
    }
    if (dds->vovev.bLogUsage) VovevLogWrite(text.c_str(), "Station start");
    ShowMessageBox(hwnd, text.c_str(), "Station start", MB_OK | MB_ICONINFORMATION);
}

} // namespace

int StationStartRecover(HWND hwnd, DDS* dds, StationRecovery* out) {
    *out = StationRecovery{};
    VovevDef* def = &dds->vovev;
    if (def->bHasQuotas) QuotaStationPresent(def);
    const SerialItem keep = dds->key;
    const int keepRecord = dds->nSampleRecord;

    // Used records that no station holds, seen before the data files are read: one held then is let go only
    // once its interview is saved, so it is on them.
    std::vector<int> candidates;
    if (def->bHasSample && SampleIndexCheck(hwnd, dds) == 0 && SampleStatusRead(hwnd, dds) == 0) {
        int records = SampleHeaderOf(dds)->nRecords;
        for (int n = 0; n < records; ++n) {
            SampleStatusEntry* s = SampleStatusAt(dds, n);
            if (s == nullptr) break;
            bool used = s->nState == SAMPLE_USED;
            GlobalUnlock(dds->hglbSampleStatus);
            if (used && !SampleInterviewLive(dds, n)) candidates.push_back(n);
        }
    }
    // The partial file before the main file: a record taken from the first is written to the second
    // before its place in the first is let go, so it is on one of them as read.
    auto scan = [&]() {
        bool partials =
            dds->szPartialFile[0] != 0 && GetFileAttributesA(dds->szPartialFile) != INVALID_FILE_ATTRIBUTES;
        if (partials && SerialScanPart(hwnd, dds) != 0) return -1;
        return MainScan(hwnd, dds) != 0 ? -1 : 0;
    };
    auto onFiles = [&](int64_t serial) {
        return SerialFind(hwnd, dds, serial, -1) >= 0 || OnPartialFile(dds, serial);
    };
    int result = candidates.empty() ? 0 : scan();
    if (g_stationRecoveryBetweenScans != nullptr) g_stationRecoveryBetweenScans();
    // A station may have taken one up from the partial file since (its record held there, unread by the
    // scan) and saved it after. Each left is held: its index entry, so that no call starts on it, then its
    // interview mark, so that no station takes it up. A mark let go before that was let go after its
    // interview was on a data file, so the files read again show it.
    struct Held {
        int n;
        int64_t serial;
    };
    std::vector<Held> held;
    for (int n : candidates) {
        if (result != 0) break;
        const SampleFixed3* f = SampleFixedAt(dds, n);
        if (f == nullptr) continue;
        int64_t serial = f->nSerial;
        GlobalUnlock(dds->hglbSampleFixed);
        if (onFiles(serial) || SampleIndexLock(hwnd, dds, n) != 0) continue;
        if (SampleInterviewHold(dds, n))
            held.push_back({n, serial});
        else
            SampleIndexUnlock(hwnd, dds, n);
    }
    if (!held.empty()) result = scan();
    for (const Held& h : held) {
        if (result == 0 && !onFiles(h.serial) && SampleStatusFree(hwnd, dds, h.n) == 1)
            out->handedBack.push_back(h.serial);
        // The mark before the entry: a call that takes the entry next finds the mark free.
        SampleInterviewLetGo(dds, h.n);
        SampleIndexUnlock(hwnd, dds, h.n);
    }
    if (result == 0 && def->bHasQuotas && QuotaStationAlone(def)) QuotaRecover(hwnd, dds, out);
    dds->key = keep;
    dds->nSampleRecord = keepRecord;
    Tell(hwnd, dds, *out);
    return result;
}
