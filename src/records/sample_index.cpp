// The sample index file (.zsp): header check, status and fixed areas, index entry locks and the
// writes after a call.
#include "records/sample_index.h"

#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "common/settings.h"
#include "questionnaire/entry_store.h"
#include "records/items.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/system_entries.h"

namespace {

// End of the range that RangeLength uses when no last byte is given. It lies below
// kInterviewMarks, so a lock "to the end" does not touch the interview bytes.
const int64_t kToEnd = 2000000000;

// A view of the header bytes kept in dds, not a copy: what SampleIndexCheck writes through it is
// what the later calls read.
SampleHeader3* Header(DDS* dds) {
    return (SampleHeader3*)dds->vovev.SampleHeader;
}

// Both ends are inclusive, and last == 0 means up to kToEnd. Bytes 224 to 231 give 8; first 100
// with last 0 gives 1999999900. The cast comes before the subtraction so that the sum is done in
// 64 bits.
int64_t RangeLength(int32_t first, int32_t last) {
    return last == 0 ? kToEnd - first : (int64_t)last - first + 1;
}

// Reading past the end of the file is a success for ReadFile with a smaller count, so true alone
// does not mean that all the bytes came; *got has to be looked at for that.
bool ReadAt(HANDLE h, int64_t at, void* bytes, DWORD length, DWORD* got) {
    LARGE_INTEGER pos;
    pos.QuadPart = at;
    *got = 0;
    return SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) && ReadFile(h, bytes, length, got, nullptr);
}

// Reads length bytes at a position, with the Retry/Cancel prompt 141. A file that ends before them
// reads as far as it goes: *got tells how far.
int IndexRead(HWND hwnd, DDS* dds, int64_t at, void* bytes, DWORD length, DWORD* got = nullptr) {
    DWORD n = 0;
    for (;;) {
        if (ReadAt(dds->vovev.hSampleIndex, at, bytes, length, &n)) {
            if (got != nullptr) *got = n;
            return 0;
        }
        if (MessageShowFile(hwnd, MSG_FILE_READ, dds->vovev.szSampleIndex,
                            MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return -1;
    }
}

// A write that puts fewer bytes than asked counts as a failure. Each retry sets the position again
// and writes the whole block from its start, so a part already written is overwritten, not
// continued.
int IndexWrite(HWND hwnd, DDS* dds, int64_t at, const void* bytes, DWORD length) {
    for (;;) {
        LARGE_INTEGER pos;
        pos.QuadPart = at;
        DWORD put = 0;
        if (SetFilePointerEx(dds->vovev.hSampleIndex, pos, nullptr, FILE_BEGIN) &&
            WriteFile(dds->vovev.hSampleIndex, bytes, length, &put, nullptr) && put == length)
            return 0;
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, dds->vovev.szSampleIndex,
                            MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return -1;
    }
}

// Returns -1 in every case, so that a check can show its message and fail in one return statement.
int Problem(HWND hwnd, const char* text) {
    ShowMessageBox(hwnd, text, "Sample index problem", MB_OK | MB_ICONWARNING);
    return -1;
}

int Faulty(HWND hwnd, const char* reason) {
    char text[200];
    snprintf(text, sizeof text, "Faulty sample index file, please rebuild\r\n%s", reason);
    return Problem(hwnd, text);
}

// False for a file with no records too, which SampleIndexCheck lets through: the area reads then
// give up before they ask for a block of zero bytes.
bool AreaSizes(const SampleHeader3* h) {
    return h->nRecords > 0 && h->nIndexSize > 0 && h->nStatusSize > 0 && h->nFixedSize > 0;
}

// The areas follow one another: header, index entries, status entries, fixed entries. With a
// header of 200 bytes and 1000 records, the 8-byte index entries fill 200 to 8199 and the status
// area starts at 8200.
int64_t StatusAt(const SampleHeader3* h) {
    return (int64_t)h->nHeaderSize + (int64_t)h->nRecords * h->nIndexSize;
}

// Continuing that example, 1000 status entries of 4 bytes put the fixed area at 8200 + 4000 =
// 12200. The products are widened to 64 bits before multiplying.
int64_t FixedAt(const SampleHeader3* h) {
    return StatusAt(h) + (int64_t)h->nRecords * h->nStatusSize;
}

// Replaces an area block by one of the size; false after message 102.
bool AreaAlloc(HWND hwnd, HGLOBAL* block, int32_t* size, int32_t bytes, const char* what) {
    // A block of the right size is kept with its old contents, so the caller must fill it.
    // Otherwise the old block is freed, and pointers taken from it are no longer valid. After a
    // failed allocation the size is 0, which makes the size tests in SampleStatusAt and
    // SampleFixedAt refuse the area.
    if (*block != nullptr && *size == bytes) return true;
    if (*block != nullptr) GlobalFree(*block);
    *block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    *size = *block != nullptr ? bytes : 0;
    if (*block == nullptr) MessageShowText(hwnd, 102, what, MB_OK | MB_ICONEXCLAMATION);
    return *block != nullptr;
}

// LockFile does not wait: it fails at once when the range overlaps a locked one, even one locked
// through this same handle. It takes the offset and the length as 32-bit halves, and the range may
// lie past the end of the file.
bool TryLock(HANDLE h, int64_t first, int64_t length) {
    return LockFile(h, (DWORD)first, (DWORD)(first >> 32), (DWORD)length, (DWORD)(length >> 32)) != 0;
}

// UnlockFile needs exactly the range that was locked; a part of it or a joined range fails.
// Callers therefore work out the same first byte and length again.
bool Unlock(HANDLE h, int64_t first, int64_t length) {
    return UnlockFile(h, (DWORD)first, (DWORD)(first >> 32), (DWORD)length, (DWORD)(length >> 32)) != 0;
}

// The first item row of an entry, -1 when it has none.
int FirstItemOf(DDS* dds, int entry) {
    // Rows are searched in pdsAll order, so an entry with several items gives its lowest row.
    for (int i = 0; i < dds->nPdsAll; ++i)
        if (dds->pdsAll[i].nEntry == entry) return i;
    return -1;
}

// A station interviewing sample record n holds byte kInterviewMarks + n of the sample index (past any
// range the file's own locks reach) from the call's status write until it takes another record or ends:
// a record marked used whose byte is free and whose serial is on no data file was left by a station
// that died mid-interview.
const int64_t kInterviewMarks = 0x80000000LL;
// The one interview byte this process holds. The handle is kept with the number because the same
// number in another sample index is a different record.
struct InterviewMark {
    HANDLE file = INVALID_HANDLE_VALUE;
    int n = -1;
} g_mark;

// Setting g_mark back to its defaults makes a second call harmless: with n at -1 there is nothing
// to unlock.
void MarkRelease() {
    if (g_mark.n >= 0 && g_mark.file != INVALID_HANDLE_VALUE)
        Unlock(g_mark.file, kInterviewMarks + g_mark.n, 1);
    g_mark = InterviewMark{};
}

} // namespace

int SampleInterviewMark(DDS* dds, int n) {
    // The former mark goes first, whatever happens next: a process keeps one mark at most, and
    // taking the same byte again while holding it would fail. After a return of -1 no mark is
    // held.
    MarkRelease();
    if (n < 0 || !TryLock(dds->vovev.hSampleIndex, kInterviewMarks + n, 1)) return -1;
    g_mark.file = dds->vovev.hSampleIndex;
    g_mark.n = n;
    return 0;
}

bool SampleInterviewLive(DDS* dds, int n) {
    // The station's own mark is answered from g_mark, without trying the lock.
    if (g_mark.n == n && g_mark.file == dds->vovev.hSampleIndex) return true;
    // The test is to take the byte: if that fails, for whatever reason, the record counts as live.
    // If it succeeds, the byte is given back at once, so the answer holds for that moment only;
    // SampleInterviewHold is the call that keeps it.
    if (!TryLock(dds->vovev.hSampleIndex, kInterviewMarks + n, 1)) return true;
    Unlock(dds->vovev.hSampleIndex, kInterviewMarks + n, 1);
    return false;
}

// Takes the byte and keeps it, so that other stations see the record as live while the caller
// works on it. True must be followed by SampleInterviewLetGo with the same n. The station's own
// interview gives false, since its byte is already held as the mark.
bool SampleInterviewHold(DDS* dds, int n) {
    if (n < 0 || (g_mark.n == n && g_mark.file == dds->vovev.hSampleIndex)) return false;
    return TryLock(dds->vovev.hSampleIndex, kInterviewMarks + n, 1);
}

void SampleInterviewLetGo(DDS* dds, int n) {
    // The same test as in SampleInterviewHold, so that this call cannot drop the byte of the
    // station's own running interview.
    if (n < 0 || (g_mark.n == n && g_mark.file == dds->vovev.hSampleIndex)) return;
    Unlock(dds->vovev.hSampleIndex, kInterviewMarks + n, 1);
}

const SampleHeader3* SampleHeaderOf(const DDS* dds) {
    return (const SampleHeader3*)dds->vovev.SampleHeader;
}

int SampleIndexCheck(HWND hwnd, DDS* dds) {
    SampleHeader3* h = Header(dds);
    // Cleared before anything is read: if the check fails before the header is copied in, nRecords
    // is 0 and the area reads and lookups refuse to work.
    memset(h, 0, sizeof *h);
    // The first two numbers, header size and version, are read alone, because the version decides
    // how many bytes the full header must have.
    int32_t start[2] = {0, 0};
    DWORD got = 0;
    if (IndexRead(hwnd, dds, 0, start, sizeof start, &got) != 0) return -1;
    if (got < sizeof start) return Faulty(hwnd, "Header too short");
    int32_t version = start[1];
    if (version <= 1)
        return Problem(hwnd,
                       "The sample index file should be rebuilt\r\nOld sample index version number found");
    if (version >= 4)
        return Problem(hwnd, "You need to use a later version of this program\r\nNewer sample index version "
                             "number found");
    // A header shorter than its own fields, or a file shorter than its header, cannot be trusted.
    int32_t need = version == 2 ? (int32_t)sizeof(SampleHeader2) : (int32_t)sizeof(SampleHeader3);
    if (start[0] < need) return Faulty(hwnd, "Header too short");
    unsigned char image[sizeof(SampleHeader3)] = {};
    if (IndexRead(hwnd, dds, 0, image, need, &got) != 0) return -1;
    if ((int32_t)got < need) return Faulty(hwnd, "Header too short");
    // The two layouts agree up to szPoints, so that part is copied as it stands. The two fields
    // version 2 lacks get one TELNUM and numbers not hidden, and the names are copied separately
    // to their own place.
    if (version == 2) {
        const SampleHeader2* v2 = (const SampleHeader2*)image;
        memcpy(h, v2, offsetof(SampleHeader2, szPoints));
        h->nTelNums = 1;
        h->bHideNumbers = 0;
        memcpy(h->szPoints, v2->szPoints, sizeof h->szPoints);
    } else {
        memcpy(h, image, sizeof *h);
    }
    // The names come from the file and may lack a terminator; they are cut to 30 characters before
    // EntryFindByName reads them as strings.
    for (auto& name : h->szPoints)
        name[30] = 0;
    // A version 2 file serves a project with no TELNUM entry or one; version 3 must have exactly
    // the project's number.
    if (version == 2 ? dds->nTelNums > 1 : dds->nTelNums != h->nTelNums)
        return Faulty(hwnd, "Number of TELNUM entries does not match project");
    dds->bHideNumbers = h->bHideNumbers;
    // The sizes are fixed because later code counts on them: status entries are addressed by 4
    // bytes, and the fixed entry is 24 bytes in version 2 and 40 in version 3.
    if (h->nStatusSize != 4) return Faulty(hwnd, "Status size incorrect");
    if (h->nIndexSize != 8) return Faulty(hwnd, "Record size incorrect");
    if (h->nFixedSize != (version == 2 ? 24 : 40)) return Faulty(hwnd, "Fixed entry size incorrect");
    if (h->nRecords < 0) return Faulty(hwnd, "Number of sample records incorrect");
    if (h->nPoints < 0 || h->nPoints > 4) return Faulty(hwnd, "Number of sample point entries incorrect");
    LARGE_INTEGER size;
    if (!GetFileSizeEx(dds->vovev.hSampleIndex, &size)) {
        MessageShowFile(hwnd, MSG_FILE_READ, dds->vovev.szSampleIndex, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    // The fixed area is the last one, so its end proves that the other areas fit too. 1000 version
    // 3 records with a 200-byte header need 12200 + 40000 = 52200 bytes; a longer file is
    // accepted.
    if (FixedAt(h) + (int64_t)h->nRecords * h->nFixedSize > size.QuadPart)
        return Faulty(hwnd, "The file ends before its areas");

    // Sample-point entries: those the project marks must be the header's, in its order.
    int marked[4] = {-1, -1, -1, -1}, nMarked = 0;
    for (int i = 0; i < dds->nPdsAll && nMarked < 4; ++i)
        if (dds->pdsAll[i].nMarks & 1) marked[nMarked++] = i;
    // A project that marks no entries is not compared at all and takes the header's entries as
    // they are. With marks, equal counts also make marked[j] valid for each j in the loop below.
    if (nMarked > 0 && nMarked != h->nPoints) {
        MessageShowText(hwnd, 464, dds->vovev.szSampleIndex, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    int rows[4] = {-1, -1, -1, -1};
    for (int j = 0; j < h->nPoints; ++j) {
        EDS e;
        int entry = EntryFindByName(h->szPoints[j], &e);
        int item = entry >= 0 ? FirstItemOf(dds, entry) : -1;
        // An entry of the wrong type is reported but does not fail the check: its row stays -1 and
        // the order test below is skipped for it.
        if (item >= 0 && (dds->pdsAll[item].nValueType != VALUE_SINGLE || dds->pdsAll[item].nKind == 1)) {
            MessageShowText(hwnd, 608, dds->pdsAll[item].szName, MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        // The order counts, not just the set: header name j must belong to the j-th marked row of
        // pdsAll. Without marks a name the project lacks is let through with row -1.
        if (nMarked > 0 && item != marked[j]) {
            MessageShowText(hwnd, 464, dds->vovev.szSampleIndex, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        rows[j] = item;
    }
    // Stored after all entries have passed, so a failed comparison leaves the previous rows in
    // dds.
    for (int j = 0; j < 4; ++j)
        dds->nSamplePointRow[j] = rows[j];
    dds->nSamplePoints = h->nPoints;
    return 0;
}

// Needs a header that SampleIndexCheck has filled. Reads the whole status area in one piece, so
// 1000 records take 4000 bytes.
int SampleStatusRead(HWND hwnd, DDS* dds) {
    SampleHeader3* h = Header(dds);
    if (!AreaSizes(h)) return -1;
    int32_t bytes = h->nRecords * 4;
    if (!AreaAlloc(hwnd, &dds->hglbSampleStatus, &dds->nSampleStatusSize, bytes, "Sample status area"))
        return -1;
    void* area = GlobalLock(dds->hglbSampleStatus);
    int result = IndexRead(hwnd, dds, StatusAt(h), area, bytes);
    GlobalUnlock(dds->hglbSampleStatus);
    if (result != 0) return -1;
    // The fixed area is loaded along with the status when its size does not suit the record count;
    // a block of the right size is kept without reading it again.
    if (dds->nSampleFixedSize != h->nRecords * 40) return SampleFixedAreaRead(hwnd, dds);
    return 0;
}

// Entries in memory have the 40-byte version 3 form whatever the file holds, so lookups need not
// know the version.
int SampleFixedAreaRead(HWND hwnd, DDS* dds) {
    SampleHeader3* h = Header(dds);
    if (!AreaSizes(h)) return -1;
    int32_t n = h->nRecords;
    if (!AreaAlloc(hwnd, &dds->hglbSampleFixed, &dds->nSampleFixedSize, n * 40, "Sample fixed area"))
        return -1;
    SampleFixed3* area = (SampleFixed3*)GlobalLock(dds->hglbSampleFixed);
    int result = 0;
    if (h->nVersion == 3) {
        result = IndexRead(hwnd, dds, FixedAt(h), area, n * 40);
    } else {
        // Version 2 entries are shorter and cannot be read straight into the area. They go through
        // a temporary block and are widened one by one, the single telephone key becoming the
        // first of nKeys.
        HGLOBAL temp = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)n * sizeof(SampleFixed2));
        if (temp == nullptr) {
            MessageShowText(hwnd, 102, "Sample fixed area (temporary)", MB_OK | MB_ICONEXCLAMATION);
            result = -1;
        } else {
            SampleFixed2* old = (SampleFixed2*)GlobalLock(temp);
            result = IndexRead(hwnd, dds, FixedAt(h), old, n * (DWORD)sizeof(SampleFixed2));
            // The result in the loop condition keeps entries from being converted after a failed
            // read.
            for (int i = 0; result == 0 && i < n; ++i) {
                area[i] = SampleFixed3{};
                area[i].nSerial = old[i].nSerial;
                memcpy(area[i].nPoints, old[i].nPoints, sizeof area[i].nPoints);
                area[i].nKeys[0] = old[i].nKey;
            }
            GlobalUnlock(temp);
            GlobalFree(temp);
        }
    }
    GlobalUnlock(dds->hglbSampleFixed);
    return result;
}

// Refreshes one entry from the file, so that changes by other stations show without reading the
// whole area. The file is read before the area is touched, so a failed read leaves the old entry
// in place.
int SampleStatusReread(HWND hwnd, DDS* dds, int n) {
    SampleHeader3* h = Header(dds);
    SampleStatusEntry entry;
    if (n < 0 || n >= h->nRecords || dds->nSampleStatusSize != h->nRecords * 4) return -1;
    if (IndexRead(hwnd, dds, StatusAt(h) + (int64_t)n * 4, &entry, 4) != 0) return -1;
    SampleStatusEntry* area = (SampleStatusEntry*)GlobalLock(dds->hglbSampleStatus);
    area[n] = entry;
    GlobalUnlock(dds->hglbSampleStatus);
    return 0;
}

// A pointer that is not null comes with the block locked: the caller must call GlobalUnlock on
// hglbSampleStatus when done. Null locks nothing. The size test refuses a block that was made for
// another record count.
SampleStatusEntry* SampleStatusAt(DDS* dds, int n) {
    const SampleHeader3* h = SampleHeaderOf(dds);
    if (dds->hglbSampleStatus == nullptr || n < 0 || n >= h->nRecords ||
        dds->nSampleStatusSize != h->nRecords * 4)
        return nullptr;
    return (SampleStatusEntry*)GlobalLock(dds->hglbSampleStatus) + n;
}

// The same agreement as SampleStatusAt, with hglbSampleFixed as the block to unlock.
const SampleFixed3* SampleFixedAt(DDS* dds, int n) {
    const SampleHeader3* h = SampleHeaderOf(dds);
    if (dds->hglbSampleFixed == nullptr || n < 0 || n >= h->nRecords ||
        dds->nSampleFixedSize != h->nRecords * 40)
        return nullptr;
    return (const SampleFixed3*)GlobalLock(dds->hglbSampleFixed) + n;
}

namespace {
template <typename Match> int FindFixed(HWND hwnd, DDS* dds, Match match) {
    const SampleHeader3* h = SampleHeaderOf(dds);
    if (h->nRecords <= 0 || dds->nSampleFixedSize != h->nRecords * 40) {
        SampleFixedAreaRead(hwnd, dds);
        return -1;
    }
    const SampleFixed3* area = (const SampleFixed3*)GlobalLock(dds->hglbSampleFixed);
    int found = -1;
    // Stops at the first match, so among duplicates the lowest record number is returned. The
    // block is unlocked whether or not one is found.
    for (int i = 0; i < h->nRecords && found < 0; ++i)
        if (match(area[i])) found = i;
    GlobalUnlock(dds->hglbSampleFixed);
    return found;
}
} // namespace

int SampleFindBySerial(HWND hwnd, DDS* dds, int64_t serial) {
    return FindFixed(hwnd, dds, [serial](const SampleFixed3& f) { return f.nSerial == serial; });
}

int SampleFindByPhone(HWND hwnd, DDS* dds, int64_t key) {
    return FindFixed(hwnd, dds, [key](const SampleFixed3& f) {
        for (int64_t k : f.nKeys)
            if (k > 0 && k == key) return true;
        return false;
    });
}

int SampleIndexLockRange(HWND hwnd, DDS* dds, int retry, int32_t first, int32_t last) {
    HANDLE file = dds->vovev.hSampleIndex;
    int64_t length = RangeLength(first, last);
    // Without retry there is one attempt and no message, for callers that can go on to something
    // else when the range is taken.
    if (!retry) return TryLock(file, first, length) ? 0 : -1;
    // Eight attempts per round, the first at once. The waits grow from 40 to 280 and add up to
    // 1120, before ScaledWait adjusts them; then the operator is asked, and Retry starts a new
    // round.
    static const DWORD waits[8] = {0, 40, 80, 120, 160, 200, 240, 280};
    for (;;) {
        for (DWORD wait : waits) {
            if (wait) Sleep(ScaledWait(wait));
            if (TryLock(file, first, length)) return 0;
        }
        if (MessageShowFile(hwnd, MSG_FILE_LOCK, dds->vovev.szSampleIndex,
                            MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return -1;
    }
}

namespace {
// Unlocks the range, asking Retry/Cancel while it cannot be; -1 after Cancel.
int UnlockWithRetry(HWND hwnd, HANDLE file, const char* name, int32_t first, int32_t last) {
    int64_t length = RangeLength(first, last);
    while (!Unlock(file, first, length)) {
        if (MessageShowFile(hwnd, MSG_FILE_UNLOCK, name, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return -1;
    }
    return 0;
}
} // namespace

// first and last must be the values given when locking, including a last of 0, or the unlock fails
// and the operator is asked.
int SampleIndexUnlockRange(HWND hwnd, DDS* dds, int32_t first, int32_t last) {
    return UnlockWithRetry(hwnd, dds->vovev.hSampleIndex, dds->vovev.szSampleIndex, first, last);
}

// One attempt without a message. Failure is 1 here, not the -1 of SampleIndexLockRange, so test
// for nonzero.
int SampleFileLockRange(HWND, DDS* dds, int32_t first, int32_t last) {
    return TryLock(dds->vovev.hSampleFile, first, RangeLength(first, last)) ? 0 : 1;
}

int SampleFileUnlockRange(HWND hwnd, DDS* dds, int32_t first, int32_t last) {
    return UnlockWithRetry(hwnd, dds->vovev.hSampleFile, dds->vovev.szSampleFile, first, last);
}

// Takes sample record n for this station and makes it the current one in dds. The lock is tried
// once, so an entry held elsewhere gives -1 without a message. After success it stays until
// SampleIndexUnlock; with a 200-byte header, record 3 holds bytes 224 to 231.
int SampleIndexLock(HWND hwnd, DDS* dds, int n) {
    const SampleHeader3* h = SampleHeaderOf(dds);
    if (n < 0 || n >= h->nRecords) return -1;
    int32_t at = h->nHeaderSize + n * h->nIndexSize;
    if (SampleIndexLockRange(hwnd, dds, 0, at, at + h->nIndexSize - 1) != 0) return -1;
    SampleIndexEntry entry{};
    // Read after locking, so that the positions are those left by the last holder. If the read
    // fails, the lock is given back, since the caller gets -1 and would not release it.
    if (IndexRead(hwnd, dds, at, &entry, sizeof entry) != 0) {
        SampleIndexUnlock(hwnd, dds, n);
        return -1;
    }
    dds->nSampleRecord = n;
    memset(&dds->key, 0, sizeof dds->key);
    // Serial and telephone key come from the area in memory; if it is not loaded they stay 0 from
    // the memset.
    if (const SampleFixed3* fixed = SampleFixedAt(dds, n)) {
        dds->key.nSerial = fixed->nSerial;
        dds->key.nSecond = fixed->nKeys[0];
        GlobalUnlock(dds->hglbSampleFixed);
    }
    dds->key.nFirst = entry.nFirst;
    dds->key.nLast = entry.nLast;
    dds->key.nFileKind = SERIAL_FILE_SAMPLE;
    ShowLockStatus(hwnd, dds, "Index locked");
    return 0;
}

// Works out the range from n as SampleIndexLock did. n is not checked here, so it must be one that
// was locked.
int SampleIndexUnlock(HWND hwnd, DDS* dds, int n) {
    const SampleHeader3* h = SampleHeaderOf(dds);
    int32_t at = h->nHeaderSize + n * h->nIndexSize;
    return SampleIndexUnlockRange(hwnd, dds, at, at + h->nIndexSize - 1);
}

// Changes the entry in memory first, then writes it to the file. Cancelling the lock or the write
// gives -1 with the memory already changed and the attempt counted.
int SampleStatusWrite(HWND hwnd, DDS* dds, int n, int result) {
    const SampleHeader3* h = SampleHeaderOf(dds);
    SampleStatusEntry* s = SampleStatusAt(dds, n);
    if (s == nullptr) {
        MessageShowText(hwnd, 99, "SampleStatusWrite", MB_OK | MB_ICONSTOP);
        return -1;
    }
    // Must come before the branches, which overwrite nOutcome. For a result that none of them
    // handles, just this field and the attempt count change.
    s->nPrevious = s->nOutcome;
    // The count stops at SAMPLE_ATTEMPTS_MAX instead of running over.
    if (s->nAttempts < SAMPLE_ATTEMPTS_MAX) s->nAttempts++;
    if (result == CALL_INTERVIEW || result == CALL_APPOINTMENT) {
        s->nOutcome = 1;
        s->nState = SAMPLE_USED;
    } else if (result == CALL_DEAD) {
        s->nOutcome = (uint8_t)dds->nContactResult;
        s->nState = SAMPLE_DEAD;
    } else if (result == CALL_LEAVE) {
        s->nOutcome = (uint8_t)dds->nContactResult;
        s->nState = SAMPLE_FREE;
    }
    // Copied so that the block can be unlocked before the file work, which may wait for the
    // operator; s must not be used after the unlock.
    SampleStatusEntry entry = *s;
    GlobalUnlock(dds->hglbSampleStatus);
    // Marked before the status says used, so that no moment shows a used record with nobody on it.
    if (result == CALL_INTERVIEW || result == CALL_APPOINTMENT)
        SampleInterviewMark(dds, n);
    else if (g_mark.n == n && g_mark.file == dds->vovev.hSampleIndex)
        MarkRelease();
    int32_t at = (int32_t)(StatusAt(h) + (int64_t)n * 4);
    // These 4 bytes lie in the status area, apart from the index entry, so the lock does not
    // collide with one held by SampleIndexLock.
    if (SampleIndexLockRange(hwnd, dds, 1, at, at + 3) != 0) return -1;
    int written = IndexWrite(hwnd, dds, at, &entry, 4);
    SampleIndexUnlockRange(hwnd, dds, at, at + 3);
    return written;
}

// Returns 1 when a used record was set free, 0 when the file shows it in another state, -1 on
// failure. The state is read under the lock, not taken from memory, since another station may have
// changed it. Outcome and attempts are kept.
int SampleStatusFree(HWND hwnd, DDS* dds, int n) {
    const SampleHeader3* h = SampleHeaderOf(dds);
    if (n < 0 || n >= h->nRecords) return -1;
    int32_t at = (int32_t)(StatusAt(h) + (int64_t)n * 4);
    if (SampleIndexLockRange(hwnd, dds, 1, at, at + 3) != 0) return -1;
    SampleStatusEntry entry{};
    int result = IndexRead(hwnd, dds, at, &entry, 4);
    if (result == 0 && entry.nState == SAMPLE_USED) {
        entry.nState = SAMPLE_FREE;
        result = IndexWrite(hwnd, dds, at, &entry, 4) == 0 ? 1 : -1;
    }
    SampleIndexUnlockRange(hwnd, dds, at, at + 3);
    // Memory follows the file only after a successful write, so the two do not part when the write
    // fails.
    if (result == 1)
        if (SampleStatusEntry* s = SampleStatusAt(dds, n)) {
            *s = entry;
            GlobalUnlock(dds->hglbSampleStatus);
        }
    return result;
}

// The status code has to be in its item before PackRecord, which builds the record from the
// values. Interview and appointment give 1, dead gives 2, other results 0. The item is skipped
// when the project has no such row.
int SampleRecordSave(HWND hwnd, DDS* dds, int result) {
    int row = dds->nSysRow[SYS_ZZZSST];
    if (row >= 0 && row < dds->nPdsAll) {
        int value = result == CALL_INTERVIEW || result == CALL_APPOINTMENT ? 1 : result == CALL_DEAD ? 2 : 0;
        ItemPutCode(dds, row, value);
    }
    if (PackRecord(hwnd, dds) != 0) return -1;
    return WriteRecord(hwnd, dds, SERIAL_FILE_SAMPLE, 0) == 0 ? 0 : -1;
}

// Writes the positions in dds->key, so the key must still belong to record n. It takes no lock
// itself; the one from SampleIndexLock covers this entry.
int SampleIndexWrite(HWND hwnd, DDS* dds, int n) {
    const SampleHeader3* h = SampleHeaderOf(dds);
    if (n < 0 || n >= h->nRecords) return -1;
    SampleIndexEntry entry{dds->key.nFirst, dds->key.nLast};
    return IndexWrite(hwnd, dds, h->nHeaderSize + (int64_t)n * h->nIndexSize, &entry, sizeof entry);
}

void TelNumText(int64_t key, char* text, int size) {
    if (size <= 0) return;
    text[0] = 0;
    if (key == 0) return;
    char digits[32];
    snprintf(digits, sizeof digits, "%lld", (long long)key);
    // The first digit of the key is dropped: 10123 gives "0123", which keeps a leading zero that a
    // number alone would lose. lstrcpynA cuts the text to size - 1 characters and terminates it.
    lstrcpynA(text, digits + 1, size);
}
