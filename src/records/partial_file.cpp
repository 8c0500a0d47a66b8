// The partial-record file: open and close, range locks and its serial list.
#include <cstring>

#include "common/messages.h"
#include "common/settings.h"
#include "records/partial_tail.h"
#include "records/record_locks.h"

namespace {
const int32_t kPartialToEnd = 2000000000;
const DWORD kSleeps[5] = {200, 400, 600, 800, 1000};
} // namespace

int PartialFileOpen(HWND hwnd, DDS* dds, int create) {
    if (dds->hPartialFile != INVALID_HANDLE_VALUE) return 0;
    for (;;) {
        dds->hPartialFile =
            CreateFileA(dds->szPartialFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, create == 1 ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (dds->hPartialFile != INVALID_HANDLE_VALUE) return 0;
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, dds->szPartialFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            return -1;
    }
}

int LockPartialRange(HWND, DDS* dds, int32_t first, int32_t last, int append) {
    if (dds->hPartialFile == INVALID_HANDLE_VALUE) return -1;
    int32_t length = last == 0 ? kPartialToEnd - first : last - first + 1;
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (LockFile(dds->hPartialFile, (DWORD)first, 0, (DWORD)length, 0)) return 0;
        if (attempt == 5) break;
        Sleep(ScaledWait(kSleeps[attempt]));
        if (append) {
            LARGE_INTEGER size;
            if (!GetFileSizeEx(dds->hPartialFile, &size)) return -1;
            first = (int32_t)size.QuadPart;
            dds->key.nFirst = first;
            dds->key.nLast = first + length - 1;
        }
    }
    return -1;
}

int UnlockPartialRange(HWND hwnd, DDS* dds, int32_t first, int32_t last) {
    if (dds->hPartialFile == INVALID_HANDLE_VALUE) return -1;
    int32_t length = last == 0 ? kPartialToEnd - first : last - first + 1;
    while (!UnlockFile(dds->hPartialFile, (DWORD)first, 0, (DWORD)length, 0)) {
        if (MessageShowFile(hwnd, MSG_FILE_UNLOCK, dds->szPartialFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            return -1;
    }
    return 0;
}

// Least form: the list starts empty; records saved in this session are inserted. A cut last line is told.
int SerialScanPart(HWND hwnd, DDS* dds) {
    PartialTailCheck(hwnd, dds, nullptr);
    dds->nSerialPart = 0;
    return 0;
}

int SerialInsertPart(HWND hwnd, DDS* dds) {
    if (dds->nSerialPart >= dds->nSerialPartAlloc) {
        int32_t grown = dds->nSerialPartAlloc + 512;
        HGLOBAL h = dds->hglbSerialPart == nullptr
                        ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, grown * sizeof(SerialItem))
                        : GlobalReAlloc(dds->hglbSerialPart, grown * sizeof(SerialItem),
                                        GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (h == nullptr) {
            MessageShowText(hwnd, 102, "Serial list", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        dds->hglbSerialPart = h;
        dds->nSerialPartAlloc = grown;
    }
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
    int at = 0;
    while (at < dds->nSerialPart && rows[at].nSerial < dds->key.nSerial)
        ++at;
    if (at < dds->nSerialPart && rows[at].nSerial == dds->key.nSerial) {
        GlobalUnlock(dds->hglbSerialPart);
        return 1;
    }
    memmove(&rows[at + 1], &rows[at], (dds->nSerialPart - at) * sizeof(SerialItem));
    rows[at] = dds->key;
    rows[at].bLocked = 0;
    rows[at].nFileKind = SERIAL_FILE_PARTIAL;
    dds->nSerialPart++;
    GlobalUnlock(dds->hglbSerialPart);
    return 0;
}

int SerialDeletePart(HWND, DDS* dds, int row) {
    if (row < 0 || row >= dds->nSerialPart || dds->hglbSerialPart == nullptr) return -1;
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
    memmove(&rows[row], &rows[row + 1], (dds->nSerialPart - row - 1) * sizeof(SerialItem));
    dds->nSerialPart--;
    GlobalUnlock(dds->hglbSerialPart);
    return 0;
}

int PartialFileClose(HWND, DDS* dds, int flush) {
    if (dds->hPartialFile != nullptr && dds->hPartialFile != INVALID_HANDLE_VALUE) {
        if (flush) FlushFileBuffers(dds->hPartialFile);
        CloseHandle(dds->hPartialFile);
    }
    dds->hPartialFile = INVALID_HANDLE_VALUE;
    return 0;
}
