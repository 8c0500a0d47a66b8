// The partial-record file: open and close, range locks, its serial list and its records.
#include <cstring>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/settings.h"
#include "records/partial_file.h"
#include "records/partial_tail.h"
#include "records/record_read.h"
#include "records/record_locks.h"
#include "records/system_entries.h"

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

int SerialAddPart(HWND hwnd, DDS* dds) {
    if (dds->hglbSerialPart != nullptr && dds->nSerialPartAlloc - dds->nSerialPart >= 100) return 0;
    int32_t grown = dds->hglbSerialPart == nullptr ? 512 : dds->nSerialPartAlloc + 512;
    HGLOBAL h =
        dds->hglbSerialPart == nullptr
            ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, grown * sizeof(SerialItem))
            : GlobalReAlloc(dds->hglbSerialPart, grown * sizeof(SerialItem), GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (h == nullptr) {
        MessageShowText(hwnd, 102, dds->hglbSerialPart == nullptr ? "SerialAddPart 1" : "SerialAddPart 2",
                        MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    dds->hglbSerialPart = h;
    dds->nSerialPartAlloc = grown;
    return 0;
}

// Rows in descending serial order; rows of records that could not be read (serial below 0) stay at
// the end, where they were put.
int SerialInsertPart(HWND hwnd, DDS* dds) {
    if (SerialAddPart(hwnd, dds) != 0) return -1;
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
    int at = dds->nSerialPart;
    if (dds->key.nSerial >= 0) {
        at = 0;
        for (int r = 0; r < dds->nSerialPart; ++r) {
            if (rows[r].nSerial < 0) continue;
            if (rows[r].nSerial == dds->key.nSerial) {
                GlobalUnlock(dds->hglbSerialPart);
                return 1;
            }
            if (rows[r].nSerial < dds->key.nSerial) break;
            at = r + 1;
        }
    }
    memmove(&rows[at + 1], &rows[at], (dds->nSerialPart - at) * sizeof(SerialItem));
    rows[at] = dds->key;
    rows[at].bLocked = 0;
    rows[at].nFileKind = SERIAL_FILE_PARTIAL;
    dds->nSerialPart++;
    GlobalUnlock(dds->hglbSerialPart);
    if (dds->key.nSerial > dds->nHighPartial) dds->nHighPartial = dds->key.nSerial;
    return 0;
}

int SerialDeletePart(HWND, DDS* dds, int row) {
    if (row < 0 || row >= dds->nSerialPart || dds->hglbSerialPart == nullptr) return -1;
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
    memmove(&rows[row], &rows[row + 1], (dds->nSerialPart - row - 1) * sizeof(SerialItem));
    memset(&rows[dds->nSerialPart - 1], 0, sizeof(SerialItem));
    dds->nSerialPart--;
    GlobalUnlock(dds->hglbSerialPart);
    return 0;
}

std::vector<SerialItem> SerialPartRows(DDS* dds) {
    std::vector<SerialItem> rows;
    if (dds->hglbSerialPart != nullptr) {
        SerialItem* p = (SerialItem*)GlobalLock(dds->hglbSerialPart);
        rows.assign(p, p + dds->nSerialPart);
        GlobalUnlock(dds->hglbSerialPart);
    }
    return rows;
}

int SerialFindPart(DDS* dds, int64_t value, bool byPhone) {
    if (dds->hglbSerialPart == nullptr) return -1;
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
    int found = -1;
    for (int r = 0; r < dds->nSerialPart && found < 0; ++r)
        if ((byPhone ? rows[r].nSecond : rows[r].nSerial) == value && rows[r].nSerial > 0) found = r;
    GlobalUnlock(dds->hglbSerialPart);
    return found;
}

namespace {

// Reads the partial record of the key's range under its lock (6 attempts, no message): 0 read (the
// key's serial is the record's, 0 for a finished partial), -1 not locked, -2 not read.
int ReadLockedPartial(HWND hwnd, DDS* dds) {
    if (LockPartialRange(hwnd, dds, dds->key.nFirst, dds->key.nLast, 0) != 0) return -1;
    dds->key.bLocked = 1; // reading mark
    int64_t wanted = dds->key.nSerial;
    dds->key.nSerial = -1;
    int read = ReadRecord(hwnd, dds, SERIAL_FILE_PARTIAL);
    if (read != 0) dds->key.nSerial = wanted;
    dds->key.bLocked = 0;
    UnlockPartialRange(hwnd, dds, dds->key.nFirst, dds->key.nLast);
    return read == 0 ? 0 : -2;
}

// The telephone-number key of the record in the buffer (its first TELNUM entry).
int64_t BufferTelKey(HWND hwnd, DDS* dds) {
    int row = dds->nTelNumRow[0];
    if (row < 0 || row >= dds->nPdsAll || dds->pdsAll[row].nFirstLocation < 0 || dds->Locations == nullptr)
        return 0;
    const IDS& d = dds->pdsAll[row];
    char text[64] = "";
    int width = d.nWidth < 40 ? d.nWidth : 40;
    RecordFieldText(dds, dds->Locations[2 * d.nFirstLocation], text, width);
    bool digits = false;
    for (const char* p = text; *p; ++p)
        digits = digits || (*p >= '0' && *p <= '9');
    return digits ? TelNumKey(hwnd, dds, text) : 0;
}

} // namespace

int SerialScanPart(HWND hwnd, DDS* dds) {
    if (PartialFileOpen(hwnd, dds, 1) != 0) return -1;
    // A cut last line is told; the records before it are scanned as they are.
    PartialTailCheck(hwnd, dds, nullptr);
    SerialItem keep = dds->key;
    int bufferBytes = dds->bAsciiData ? dds->nColumnExtent + 1 : dds->nColumnExtent * 2 + 2;
    std::vector<char> buffer;
    if (dds->lpOutside != nullptr) buffer.assign(dds->lpOutside, dds->lpOutside + bufferBytes);
    if (SerialAddPart(hwnd, dds) != 0) return -1;
    int32_t size = PartialRecordSize(dds);
    LARGE_INTEGER fileSize;
    if (size <= 0 || !GetFileSizeEx(dds->hPartialFile, &fileSize)) return -1;
    int32_t records = (int32_t)(fileSize.QuadPart / size);
    if (records < dds->nPartScanned) {
        // The file was cut: start again from its first record.
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
        memset(rows, 0, dds->nSerialPartAlloc * sizeof(SerialItem));
        GlobalUnlock(dds->hglbSerialPart);
        dds->nSerialPart = 0;
        dds->nPartScanned = 0;
        dds->nPartUnusable = 0;
    }

    // Rows that could not be read before are tried again.
    for (bool again = true; again;) {
        again = false;
        for (int r = 0; r < dds->nSerialPart; ++r) {
            SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
            SerialItem row = rows[r];
            GlobalUnlock(dds->hglbSerialPart);
            if (row.nSerial >= 0 || row.nLast <= 0 || row.bLocked != 0) continue;
            dds->key = row;
            if (ReadLockedPartial(hwnd, dds) != 0 || dds->key.nSerial == -1) continue;
            SerialDeletePart(hwnd, dds, r);
            if (dds->key.nSerial != 0) {
                dds->key.nSecond = BufferTelKey(hwnd, dds);
                SerialInsertPart(hwnd, dds);
            }
            if (dds->nPartUnusable > 0) dds->nPartUnusable--;
            again = true;
            break;
        }
    }

    int32_t r = dds->nPartScanned;
    for (; r < records; ++r) {
        if (SerialAddPart(hwnd, dds) != 0) break;
        memset(&dds->key, 0, sizeof dds->key);
        dds->key.nSerial = -1;
        dds->key.nFirst = r * size;
        dds->key.nLast = r * size + size - 1;
        dds->key.nFileKind = SERIAL_FILE_PARTIAL;
        int read = ReadLockedPartial(hwnd, dds);
        if (read == -1) {
            dds->key.nSerial = -1;
            dds->nPartUnusable++;
            SerialInsertPart(hwnd, dds);
            continue;
        }
        if (read == -2) break;
        if (dds->key.nSerial == 0) continue;
        if (dds->key.nSerial == -1) {
            dds->nPartUnusable++;
            SerialInsertPart(hwnd, dds);
            continue;
        }
        dds->key.nSecond = BufferTelKey(hwnd, dds);
        SerialInsertPart(hwnd, dds);
    }
    dds->nPartScanned = r;
    dds->key = keep;
    if (!buffer.empty()) memcpy(dds->lpOutside, buffer.data(), buffer.size());
    return 0;
}

int PartialRecordLoad(HWND hwnd, DDS* dds) {
    if (dds->key.nSerial == 0) return -1;
    int64_t wanted = dds->key.nSerial;
    dds->key.nFileKind = SERIAL_FILE_PARTIAL;
    dds->key.bLocked = 0;
    if (LockDataRecord(hwnd, dds, &dds->key, 0) != 0) {
        dds->key.nSerial = -1;
        return -2;
    }
    dds->key.nSerial = -1;
    if (ReadRecord(hwnd, dds, SERIAL_FILE_PARTIAL) != 0) {
        UnlockDataRecord(hwnd, dds, &dds->key);
        dds->key.nSerial = -1;
        return -3;
    }
    if (dds->key.nSerial == 0) {
        UnlockDataRecord(hwnd, dds, &dds->key);
        return -4;
    }
    if (dds->key.nSerial != wanted) {
        // Another record now lies at that place.
        UnlockDataRecord(hwnd, dds, &dds->key);
        dds->key.nSerial = -1;
        return -5;
    }
    return 0;
}

int MyAppointsAdd(HWND hwnd, DDS* dds, const MyAppoint* item) {
    if (dds->hglbMyAppoints == nullptr || dds->nMyAppoints >= dds->nMyAppointsAlloc) {
        int32_t grown = dds->nMyAppointsAlloc + 128;
        HGLOBAL h = dds->hglbMyAppoints == nullptr
                        ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, grown * sizeof(MyAppoint))
                        : GlobalReAlloc(dds->hglbMyAppoints, grown * sizeof(MyAppoint),
                                        GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (h == nullptr) {
            MessageShowText(hwnd, 102, "MyAppointsAdd", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        dds->hglbMyAppoints = h;
        dds->nMyAppointsAlloc = grown;
    }
    MyAppoint* items = (MyAppoint*)GlobalLock(dds->hglbMyAppoints);
    items[dds->nMyAppoints++] = *item;
    GlobalUnlock(dds->hglbMyAppoints);
    return 0;
}

double PercentCompleted(DDS* dds, const char* name) {
    int count = 0, place = -1;
    for (int i = 0; i < dds->nPdsAll; ++i) {
        const IDS& d = dds->pdsAll[i];
        if (lstrcmpiA(d.szName, "ZZZEND") == 0) break;
        if (d.nMarks & 1) count = 0;
        bool counted = _strnicmp(d.szName, "ZZZ", 3) != 0 && d.nKind < 3 && d.nValueType != VALUE_DISPLAY;
        int before = count;
        if (counted) ++count;
        if (place < 0 && name != nullptr && lstrcmpiA(d.szName, name) == 0) place = counted ? count : before;
    }
    if (place <= 0 || count <= 0) return 0;
    return place * 100.0 / count;
}

int PartialFileClose(HWND hwnd, DDS* dds, int flush) {
    if (dds->hPartialFile == nullptr || dds->hPartialFile == INVALID_HANDLE_VALUE) {
        dds->hPartialFile = INVALID_HANDLE_VALUE;
        return 0;
    }
    int result = 0;
    while (flush && !FlushFileBuffers(dds->hPartialFile)) {
        if (MessageShowFile(hwnd, MSG_FILE_FLUSH, dds->szPartialFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY) {
            result = -1;
            break;
        }
    }
    while (!CloseHandle(dds->hPartialFile)) {
        if (MessageShowFile(hwnd, MSG_FILE_CLOSE, dds->szPartialFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            return -1;
    }
    dds->hPartialFile = INVALID_HANDLE_VALUE;
    return result;
}
