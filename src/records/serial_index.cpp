// Serial index rows kept in ascending serial order, 512 rows more at a time (by half once large);
// look-ups and insertions find their row by halving.
#include "records/serial_index.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/messages.h"

namespace {

// The smallest growth step, and the multiple to which larger steps are rounded down.
const int32_t kGrowRows = 512;

// Locks the movable block for the life of the object. The pointer ends with the scope, so none of
// these may be alive when the index is reallocated.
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

// The first of the n rows (in serial order) whose serial is not below the serial.
int LowerRow(const SerialItem* rows, int n, int64_t serial) {
    // Gives n when every serial is lower, so the result is also the place to insert. Among 10, 20,
    // 30 the serial 20 gives row 1 and 25 gives row 2. Correct only while the rows are in order.
    int lo = 0, hi = n;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (rows[mid].nSerial < serial)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The row of the serial, or -1. Rows out of order (a serial changed in place) are walked in turn.
int RowOf(DDS* dds, const SerialItem* rows, int64_t serial) {
    int n = dds->nSerialMain;
    // One row or none cannot be out of order, so halving may be used again.
    if (n <= 1) dds->bSerialUnordered = 0;
    if (!dds->bSerialUnordered) {
        int r = LowerRow(rows, n, serial);
        return r < n && rows[r].nSerial == serial ? r : -1;
    }
    for (int r = 0; r < n; ++r)
        if (rows[r].nSerial == serial) return r;
    return -1;
}

// The list members among rows 0 to row.
int MembersThrough(const DDS* dds, const SerialItem* rows, int row) {
    // With every row on the list the position follows from the row, without a walk.
    if (dds->nListCount == dds->nSerialMain) return row + 1;
    int members = 0;
    for (int r = 0; r <= row; ++r)
        if (rows[r].bOnList) ++members;
    return members;
}

} // namespace

// Grows by half, rounded down to 512 rows, but by at least 512. From 1024 the step is 512; from
// 2048 it is 1024, so a need for 2049 rows gives 3072. The 64-bit sum cannot overflow before the
// cap is applied.
int32_t SerialIndexCapacity(int32_t allocated, int32_t rows) {
    int64_t have = allocated;
    while (have < rows) {
        int64_t step = have / 2 / kGrowRows * kGrowRows;
        have += step > kGrowRows ? step : kGrowRows;
    }
    return have > INT32_MAX ? INT32_MAX : (int32_t)have;
}

bool SerialIndexGrow(DDS* dds, int32_t rows) {
    if (rows <= dds->nSerialMainAlloc && dds->hglbSerialMain != nullptr) return true;
    int32_t grown = SerialIndexCapacity(dds->nSerialMainAlloc, rows);
    HGLOBAL h = nullptr;
    // Keeps the byte count from wrapping where SIZE_T has 32 bits; a size too large leaves h null,
    // as a failed allocation does.
    if ((int64_t)grown * (int64_t)sizeof(SerialItem) <= (int64_t)(SIZE_MAX / 2))
        h = dds->hglbSerialMain == nullptr
                ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)grown * sizeof(SerialItem))
                : GlobalReAlloc(dds->hglbSerialMain, (SIZE_T)grown * sizeof(SerialItem),
                                GMEM_MOVEABLE | GMEM_ZEROINIT);
    // A failed reallocation leaves the old block valid, and the session still holds its handle and
    // row count.
    if (h == nullptr) return false;
    dds->hglbSerialMain = h;
    dds->nSerialMainAlloc = grown;
    return true;
}

int SerialIndexReserve(HWND hwnd, DDS* dds, int32_t rows) {
    if (SerialIndexGrow(dds, rows)) return 0;
    MessageShowText(hwnd, 102, "Serial list", MB_OK | MB_ICONEXCLAMATION);
    return -1;
}

// Returns the row, -1 when the user declines to add it to the list, -2 when not found. A mode
// above 0 asks and reports, 0 moves the current row and list position silently, and a negative one
// only looks.
int SerialFind(HWND hwnd, DDS* dds, int64_t serial, int mode) {
    if (serial <= dds->nHighSerial && dds->nSerialMain > 0) {
        Rows rows(dds->hglbSerialMain);
        int r = RowOf(dds, rows.p, serial);
        if (r >= 0) {
            if (!rows.p[r].bOnList && mode > 0) {
                // Counted before the row joins the list, hence the 1 added below: two members
                // ahead of it make it the third.
                int members = MembersThrough(dds, rows.p, r);
                if (ShowSerialBox(hwnd, 416, serial, MB_YESNO | MB_ICONQUESTION) != IDYES) return -1;
                rows.p[r].bOnList = 1;
                dds->nListCount++;
                dds->nSerialRow = r;
                dds->nListPos = members + 1;
            } else if (mode >= 0) {
                dds->nSerialRow = r;
                dds->nListPos = MembersThrough(dds, rows.p, r);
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

// The block and nSerialMainAlloc stay for reuse; the old rows merely fall outside the count.
int SerialIndexClear(HWND, DDS* dds) {
    dds->nSerialMain = 0;
    dds->nListCount = 0;
    dds->nHighSerial = 0;
    dds->bSerialUnordered = 0;
    dds->nSerialRow = 0;
    dds->nListPos = 0;
    memset(&dds->key, 0, sizeof dds->key);
    dds->bSerialIssued = 0;
    return 0;
}

// Here n counts list members from 1, not rows: with rows 0 and 2 on the list, n = 2 selects row 2.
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

// Fills the key only; nSerialRow and nListPos keep their values, unlike in SerialListSelect. A row
// outside the index clears the key.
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

// Inserts the key at its place in serial order. Returns 0 when inserted, 1 when the serial is
// already there (its row becomes current but is not changed), -1 without memory.
int SerialListUpdate(HWND hwnd, DDS* dds) {
    int at = dds->nSerialMain;
    if (dds->key.nSerial <= dds->nHighSerial && dds->nSerialMain > 0) {
        Rows rows(dds->hglbSerialMain);
        int r = RowOf(dds, rows.p, dds->key.nSerial);
        if (r >= 0) {
            dds->nSerialRow = r;
            return 1;
        }
        if (!dds->bSerialUnordered) {
            at = LowerRow(rows.p, dds->nSerialMain, dds->key.nSerial);
        } else {
            // After the last row of a lower serial.
            at = 0;
            for (int i = 0; i < dds->nSerialMain; ++i)
                if (rows.p[i].nSerial < dds->key.nSerial) at = i + 1;
        }
    }
    dds->nSerialRow = at;
    dds->nListPos = dds->nListCount + 1;
    // Runs after the Rows of the search has gone out of scope, because growing may move the block;
    // it is locked anew below.
    if (dds->nSerialMain >= dds->nSerialMainAlloc && SerialIndexReserve(hwnd, dds, dds->nSerialMain + 1) != 0)
        return -1;
    Rows rows(dds->hglbSerialMain);
    // The ranges overlap, so memmove is needed. With three rows and at = 1 two rows move up; at
    // the end nothing moves.
    memmove(&rows.p[at + 1], &rows.p[at], (size_t)(dds->nSerialMain - at) * sizeof(SerialItem));
    rows.p[at] = dds->key;
    rows.p[at].bOnList = 1;
    rows.p[at].nFileKind = SERIAL_FILE_MAIN;
    dds->nSerialMain++;
    dds->nListCount++;
    if (dds->key.nSerial > dds->nHighSerial) dds->nHighSerial = dds->key.nSerial;
    return 0;
}

// Writes the key over row nSerialRow, which an earlier find, select or update must have set. The
// row keeps its own nSecond and bOnList.
int SerialListStore(HWND, DDS* dds) {
    if (dds->nSerialRow < 0 || dds->nSerialRow >= dds->nSerialMain) return -1;
    Rows rows(dds->hglbSerialMain);
    SerialItem& row = rows.p[dds->nSerialRow];
    if (row.nSerial != dds->key.nSerial && !dds->bSerialUnordered) {
        // A changed serial that no longer sits between its neighbours leaves the rows out of order.
        int r = dds->nSerialRow;
        // Between 10 and 30 a change from 20 to 25 keeps the order; a change to 30 sets the flag,
        // and RowOf then walks the rows until the index is cleared or holds at most one.
        if ((r > 0 && rows.p[r - 1].nSerial >= dds->key.nSerial) ||
            (r + 1 < dds->nSerialMain && rows.p[r + 1].nSerial <= dds->key.nSerial))
            dds->bSerialUnordered = 1;
    }
    row.nSerial = dds->key.nSerial;
    row.nFirst = dds->key.nFirst;
    row.nLast = dds->key.nLast;
    row.bLocked = dds->key.bLocked;
    row.nFileKind = SERIAL_FILE_MAIN;
    return 0;
}
