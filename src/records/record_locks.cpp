// Byte-range locks shared with other copies of the program.
#include "records/record_locks.h"

#include "common/messages.h"
#include "common/settings.h"

namespace {

// Waits in milliseconds between six tries, indexed by the number of the try that just failed. The
// sixth failure ends the round without a wait, so a full round sleeps 200+400+600+800+1000 = 3000
// ms before ScaledWait adjusts the steps.
const DWORD kDataSleeps[5] = {200, 400, 600, 800, 1000};
const DWORD kHistorySleeps[4] = {50, 100, 150, 200};

// On failure the caller's end value stays untouched, so a false result must be checked before the
// value is used.
bool FileEnd(HANDLE h, int32_t* end) {
    LARGE_INTEGER size;
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) return false;
    *end = (int32_t)size.QuadPart;
    return true;
}

// LockFile returns at once when the range is taken, so the waiting is done by the callers' loops.
// Windows allows a range beyond the end of the file, which lets an append lock the bytes it is
// about to write.
bool TryLock(HANDLE h, int32_t first, int32_t length) {
    return LockFile(h, (DWORD)first, 0, (DWORD)length, 0) != 0;
}

// One unlock, repeated on Retry of message 147.
int UnlockRetry(HWND hwnd, HANDLE h, int32_t first, int32_t length, const char* file) {
    // Retry runs the same unlock again; any other answer gives up with -1.
    while (!UnlockFile(h, (DWORD)first, 0, (DWORD)length, 0)) {
        if (MessageShowFile(hwnd, MSG_FILE_UNLOCK, file, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return -1;
    }
    return 0;
}

// An end position, not a length: with last 0 and first 500 the range is 1999999500 bytes long.
const int32_t kPartialToEnd = 2000000000;

} // namespace

// Both ends are inclusive, so 101 to 300 locks 200 bytes. Failure is reported by -1 alone, without
// a message.
int LockPartialRange(HWND, DDS* dds, int32_t first, int32_t last, int append) {
    if (dds->hPartialFile == INVALID_HANDLE_VALUE) return -1;
    int32_t length = last == 0 ? kPartialToEnd - first : last - first + 1;
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (TryLock(dds->hPartialFile, first, length)) return 0;
        if (attempt == 5) break;
        Sleep(ScaledWait(kDataSleeps[attempt]));
        // Another copy may have added data during the wait. The range keeps its length but moves
        // to the new end, and the key moves with it: an end of 1000 and a length of 200 give 1000
        // to 1199.
        if (append) {
            if (!FileEnd(dds->hPartialFile, &first)) return -1;
            dds->key.nFirst = first;
            dds->key.nLast = first + length - 1;
        }
    }
    return -1;
}

int UnlockPartialRange(HWND hwnd, DDS* dds, int32_t first, int32_t last) {
    if (dds->hPartialFile == INVALID_HANDLE_VALUE) return -1;
    // Must give the same length as LockPartialRange, because Windows releases a range only when
    // offset and length match the lock exactly.
    int32_t length = last == 0 ? kPartialToEnd - first : last - first + 1;
    return UnlockRetry(hwnd, dds->hPartialFile, first, length, dds->szPartialFile);
}

namespace {

// The append path moves the range with the file's end and keeps the key that follows it up to date.
int LockDataRangeFor(HWND hwnd, DDS* dds, int32_t first, int32_t last, int append, SerialItem* follow) {
    int32_t length = last == 0 ? DATA_LOCK_DEFAULT : last - first + 1;
    // Each pass is a full round of six tries; Retry in the message starts another one.
    for (;;) {
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (TryLock(dds->hDataFile, first, length)) return 0;
            if (attempt == 5) break;
            Sleep(ScaledWait(kDataSleeps[attempt]));
            if (append) {
                // The record goes where it is locked: follow the file's end.
                int32_t end;
                if (!FileEnd(dds->hDataFile, &end)) return -1;
                first = end;
                follow->nFirst = first;
                follow->nLast = first + length - 1;
            }
        }
        // A failed append returns without a message, so telling the user is left to the caller.
        if (append) return -1;
        // In these two modes the message offers no Retry, and the lock fails after one round.
        if (dds->bUpdate || dds->bVerify) {
            MessageShowFile(hwnd, MSG_FILE_LOCK, dds->szDataFile, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        if (MessageShowFile(hwnd, MSG_FILE_LOCK, dds->szDataFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            return -1;
    }
}

} // namespace

int LockDataRange(HWND hwnd, DDS* dds, int32_t first, int32_t last, int append) {
    return LockDataRangeFor(hwnd, dds, first, last, append, &dds->key);
}

int UnlockDataRange(HWND hwnd, DDS* dds, int32_t first, int32_t last) {
    int32_t length = last == 0 ? DATA_LOCK_DEFAULT : last - first + 1;
    return UnlockRetry(hwnd, dds->hDataFile, first, length, dds->szDataFile);
}

// An already locked key, a key without a last byte and kind SERIAL_FILE_NONE count as success with
// nothing locked. In the last two cases bLocked is not set here, so a later UnlockDataRecord has
// nothing to release.
int LockDataRecord(HWND hwnd, DDS* dds, SerialItem* key, int append) {
    if (key->bLocked || key->nLast <= 0 || key->nFileKind == SERIAL_FILE_NONE) return 0;
    switch (key->nFileKind) {
    case SERIAL_FILE_MAIN:
        if (LockDataRangeFor(hwnd, dds, key->nFirst, key->nLast, append, key) != 0) return -1;
        ShowLockStatus(hwnd, dds, "Main locked");
        key->bLocked = 1;
        return 0;
    case SERIAL_FILE_PARTIAL:
        if (LockPartialRange(hwnd, dds, key->nFirst, key->nLast, append) != 0) return -1;
        ShowLockStatus(hwnd, dds, "Partial locked");
        key->bLocked = 1;
        return 0;
    // No bytes are locked for the sample file; the flag just keeps lock and unlock calls paired.
    case SERIAL_FILE_SAMPLE:
        key->bLocked = 1;
        return 0;
    default:
        MessageShowText(hwnd, 99, "LockDataRecord", MB_OK | MB_ICONSTOP);
        return -1;
    }
}

int UnlockDataRecord(HWND hwnd, DDS* dds, SerialItem* key) {
    if (!key->bLocked) return 0;
    // The flag and the status text are cleared before the unlock is tried, so after a failure a
    // second call returns 0 without trying again.
    key->bLocked = 0;
    ShowLockStatus(hwnd, dds, "");
    switch (key->nFileKind) {
    case SERIAL_FILE_MAIN:
        return UnlockDataRange(hwnd, dds, key->nFirst, key->nLast);
    case SERIAL_FILE_PARTIAL:
        return UnlockPartialRange(hwnd, dds, key->nFirst, key->nLast);
    case SERIAL_FILE_SAMPLE:
        return 0;
    default:
        MessageShowText(hwnd, 99, "UnlockDataRecord", MB_OK | MB_ICONSTOP);
        return -1;
    }
}

// The position is both input and output: a retry may move it to the file's end, and
// UnlockVerbatimRange must get the moved value.
int LockVerbatimRange(HWND, DDS* dds, int32_t* position) {
    if (!dds->bHasVerbatim || dds->hVerbatimFile == INVALID_HANDLE_VALUE) return -1;
    // The header at position 0 is tried once only.
    int tries = *position == 0 ? 1 : 6;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (TryLock(dds->hVerbatimFile, *position, VERBATIM_LOCK_BYTES)) return 0;
        if (attempt == tries - 1) break;
        Sleep(ScaledWait(kDataSleeps[attempt]));
        int32_t end;
        if (!FileEnd(dds->hVerbatimFile, &end)) return -1;
        *position = end;
    }
    return -1;
}

int UnlockVerbatimRange(HWND hwnd, DDS* dds, int32_t position) {
    return UnlockRetry(hwnd, dds->hVerbatimFile, position, VERBATIM_LOCK_BYTES, dds->szVerbatimFile);
}

int LockHistoryRange(HWND hwnd, DDS* dds) {
    for (;;) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            int32_t end;
            // The end is read again before each try, since other copies may have added to the
            // file. Failing to read it counts as a failed try. The position is kept in
            // nHistoryLock for UnlockHistoryRange.
            if (FileEnd(dds->hHistoryFile, &end)) {
                dds->nHistoryLock = end;
                if (TryLock(dds->hHistoryFile, end, HISTORY_LOCK_BYTES)) return 0;
            }
            if (attempt < 4) Sleep(ScaledWait(kHistorySleeps[attempt]));
        }
        if (MessageShowFile(hwnd, MSG_FILE_LOCK, dds->szHistoryFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY) {
            // A negative position makes UnlockHistoryRange refuse, so a range that was not
            // obtained is not unlocked.
            dds->nHistoryLock = -1;
            return -1;
        }
    }
}

int UnlockHistoryRange(HWND hwnd, DDS* dds) {
    if (dds->nHistoryLock < 0) return -1;
    return UnlockRetry(hwnd, dds->hHistoryFile, dds->nHistoryLock, HISTORY_LOCK_BYTES, dds->szHistoryFile);
}

void ShowLockStatus(HWND, DDS* dds, const char* text) {
    // The callback gets the stored copy, cut to the field's size, rather than the caller's
    // pointer.
    char* shown = RecordsOf(dds)->szLockStatus;
    lstrcpynA(shown, text, sizeof RecordsState::szLockStatus);
    if (dds != nullptr && dds->pfnLockShown != nullptr) dds->pfnLockShown(dds, shown);
}

const char* LockStatusText(DDS* dds) {
    return RecordsOf(dds)->szLockStatus;
}
