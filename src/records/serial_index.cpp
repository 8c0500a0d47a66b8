// Serial index rows kept in ascending serial order, 512 rows more at a time.
#include "records/serial_index.h"

#include <cstdio>
#include <cstring>

#include "common/messages.h"

namespace {

const int32_t kGrowRows = 512;

struct Rows {
    HGLOBAL h;
    SerialItem* p;
    explicit Rows(HGLOBAL block) : h(block), p(block ? (SerialItem*)GlobalLock(block) : nullptr) {}
    ~Rows() {
        if (p != nullptr) GlobalUnlock(h);
    }
};

int ShowSerialBox(HWND hwnd, int n, int64_t serial, UINT type) {
    char head[64];
    snprintf(head, sizeof head, "Serial number %lld", (long long)serial);
    return MessageShowText(hwnd, n, head, type);
}

} // namespace

int SerialFind(HWND hwnd, DDS* dds, int64_t serial, int mode) {
    if (serial <= dds->nHighSerial && dds->nSerialMain > 0) {
        Rows rows(dds->hglbSerialMain);
        int members = 0;
        for (int r = 0; r < dds->nSerialMain; ++r) {
            if (rows.p[r].bOnList) ++members;
            if (rows.p[r].nSerial != serial) continue;
            if (!rows.p[r].bOnList && mode > 0) {
                if (ShowSerialBox(hwnd, 416, serial, MB_YESNO | MB_ICONQUESTION) != IDYES) return -1;
                rows.p[r].bOnList = 1;
                dds->nListCount++;
                dds->nSerialRow = r;
                dds->nListPos = members + 1;
            } else if (mode >= 0) {
                dds->nSerialRow = r;
                dds->nListPos = members;
            }
            return r;
        }
    }
    if (mode > 0) {
        MessageBeep(MB_ICONEXCLAMATION);
        ShowSerialBox(hwnd, 410, serial, MB_OK | MB_ICONEXCLAMATION);
    }
    return -2;
}

int SerialIndexClear(HWND, DDS* dds) {
    dds->nSerialMain = 0;
    dds->nListCount = 0;
    dds->nHighSerial = 0;
    dds->nSerialRow = 0;
    dds->nListPos = 0;
    memset(&dds->key, 0, sizeof dds->key);
    dds->bSerialIssued = 0;
    return 0;
}

int SerialListSelect(HWND, DDS* dds, int n) {
    if (n < 1 || n > dds->nListCount) return -1;
    Rows rows(dds->hglbSerialMain);
    int members = 0;
    for (int r = 0; r < dds->nSerialMain; ++r) {
        if (!rows.p[r].bOnList) continue;
        if (++members == n) {
            dds->key = rows.p[r];
            dds->nSerialRow = r;
            dds->nListPos = n;
            return 0;
        }
    }
    return -1;
}

int SerialIndexSelect(HWND, DDS* dds, int row) {
    if (row < 0 || row >= dds->nSerialMain) {
        memset(&dds->key, 0, sizeof dds->key);
        return -1;
    }
    Rows rows(dds->hglbSerialMain);
    dds->key.nSerial = rows.p[row].nSerial;
    dds->key.nSecond = rows.p[row].nSecond;
    dds->key.nFirst = rows.p[row].nFirst;
    dds->key.nLast = rows.p[row].nLast;
    dds->key.bOnList = rows.p[row].bOnList;
    dds->key.nFileKind = rows.p[row].nFileKind;
    dds->key.bLocked = rows.p[row].bLocked;
    return 0;
}

int SerialListUpdate(HWND hwnd, DDS* dds) {
    int at = dds->nSerialMain;
    if (dds->key.nSerial <= dds->nHighSerial && dds->nSerialMain > 0) {
        Rows rows(dds->hglbSerialMain);
        at = 0;
        for (int r = 0; r < dds->nSerialMain; ++r) {
            if (rows.p[r].nSerial == dds->key.nSerial) {
                dds->nSerialRow = r;
                return 1;
            }
            if (rows.p[r].nSerial < dds->key.nSerial) at = r + 1;
        }
    }
    dds->nSerialRow = at;
    dds->nListPos = dds->nListCount + 1;
    if (dds->nSerialMain >= dds->nSerialMainAlloc) {
        // 512 rows at a time; a large index grows by half its size (in whole steps of 512) so that
        // scanning a big file does not copy the index over and over.
        int32_t step = dds->nSerialMainAlloc / 2 / kGrowRows * kGrowRows;
        int32_t grown = dds->nSerialMainAlloc + (step > kGrowRows ? step : kGrowRows);
        HGLOBAL h = dds->hglbSerialMain == nullptr
                        ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)grown * sizeof(SerialItem))
                        : GlobalReAlloc(dds->hglbSerialMain, (SIZE_T)grown * sizeof(SerialItem),
                                        GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (h == nullptr) {
            MessageShowText(hwnd, 102, "Serial list", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        dds->hglbSerialMain = h;
        dds->nSerialMainAlloc = grown;
    }
    Rows rows(dds->hglbSerialMain);
    memmove(&rows.p[at + 1], &rows.p[at], (size_t)(dds->nSerialMain - at) * sizeof(SerialItem));
    rows.p[at] = dds->key;
    rows.p[at].bOnList = 1;
    rows.p[at].nFileKind = SERIAL_FILE_MAIN;
    dds->nSerialMain++;
    dds->nListCount++;
    if (dds->key.nSerial > dds->nHighSerial) dds->nHighSerial = dds->key.nSerial;
    return 0;
}

int SerialListStore(HWND, DDS* dds) {
    if (dds->nSerialRow < 0 || dds->nSerialRow >= dds->nSerialMain) return -1;
    Rows rows(dds->hglbSerialMain);
    SerialItem& row = rows.p[dds->nSerialRow];
    row.nSerial = dds->key.nSerial;
    row.nFirst = dds->key.nFirst;
    row.nLast = dds->key.nLast;
    row.bLocked = dds->key.bLocked;
    row.nFileKind = SERIAL_FILE_MAIN;
    return 0;
}
