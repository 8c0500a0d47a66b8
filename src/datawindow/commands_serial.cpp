// Commands of the Serial and Action menus: moving between records, updating, verifying and deleting them.
#include "datawindow/commands_serial.h"

#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "datawindow/command_support.h"
#include "datawindow/modes.h"
#include "datawindow/record_end.h"
#include "datawindow/record_reset.h"
#include "datawindow/record_start.h"
#include "datawindow/serial_change.h"
#include "datawindow_ids.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/serial_index.h"
#include "records/system_entries.h"
#include "routing/entry_order.h"

using namespace cmd;

namespace {

// The value of an integer item, the missing marker when it has none.
int64_t IntegerValue(DDS* dds, int row) {
    // INT64_MIN is below any real value, so a caller that tests for zero or less treats a missing
    // value like an unset one.
    if (!ItemValid(dds, row) || dds->lpValues == nullptr) return INT64_MIN;
    const IDS& item = dds->pdsAll[row];
    // All 8 bytes must lie inside the value buffer: with a size of 100, offset 92 is read and 93
    // is not. Offset 0 counts as having no value.
    if (item.nValueOffset <= 0 || item.nValueOffset + 8 > dds->nValueSize) return INT64_MIN;
    int64_t v;
    // Copied bytewise, since the offset need not be aligned for a 64-bit integer.
    memcpy(&v, dds->lpValues + item.nValueOffset, 8);
    return v;
}

// Text of nothing but spaces counts as empty, and so does an item that does not exist. Callers who
// need to tell these apart must check ItemValid first, as FindUnverified does.
bool TextEmpty(DDS* dds, int row) {
    if (!ItemValid(dds, row) || dds->lpValues == nullptr) return true;
    const IDS& item = dds->pdsAll[row];
    if (item.nValueOffset <= 0 || item.nValueOffset >= dds->nValueSize) return true;
    const char* text = (const char*)dds->lpValues + item.nValueOffset;
    for (int i = 0; i <= item.nWidth && item.nValueOffset + i < dds->nValueSize && text[i]; ++i)
        if (text[i] != ' ') return false;
    return true;
}

// Verify mode: the first record not yet verified becomes current.
void FindUnverified(HWND hwnd, DDS* dds) {
    int usv = dds->nSysRow[SYS_ZZZUSV], unv = dds->nSysRow[SYS_ZZZUNV];
    int n = IndexRowCount(dds);
    // On a hit the index selection, nSerialRow and the unpacked values stay on that record, which
    // CommandUpdateVerify relies on.
    for (int r = 0; r < n; ++r) {
        SerialIndexSelect(hwnd, dds, r);
        dds->nSerialRow = r;
        // Clears the values of the record looked at before, so they cannot pass for those of this
        // one.
        ClearRecord(hwnd, dds);
        // A record that cannot be read ends the search with a message; later rows are not tried.
        if (ReadRecord(hwnd, dds, SERIAL_FILE_MAIN) != 0) {
            char text[64];
            SerialText(dds, text, sizeof text);
            MessageShowText(hwnd, 442, text, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        UnpackRecord(hwnd, dds);
        // One sign is enough: a blank text in ZZZUNV or a number of zero or less in ZZZUSV. An
        // entry that is absent or of another type says nothing.
        bool unverified =
            (ItemValid(dds, unv) && dds->pdsAll[unv].nValueType == VALUE_TEXT && TextEmpty(dds, unv)) ||
            (ItemValid(dds, usv) && dds->pdsAll[usv].nValueType == VALUE_INTEGER &&
             IntegerValue(dds, usv) <= 0);
        if (unverified) return;
    }
    MessageShow(hwnd, 461, MB_OK | MB_ICONINFORMATION);
    SerialIndexSelect(hwnd, dds, 0);
    dds->nSerialRow = 0;
}

} // namespace

void CommandListStep(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    // Read before the mode is set to 0, so that the same mode can be restored once the row is
    // chosen.
    int mode = dds->bUpdate ? 4 : 5;
    SetVovevMode(hwnd, dds, 0);
    int row = NextListRow(dds, id == IDM_DOWNLIST ? 1 : -1);
    // A negative row means there is no record in that direction. The position then stays, and the
    // current record is begun again after the beep, unless the list is empty.
    if (row >= 0) {
        dds->nListPos += id == IDM_DOWNLIST ? 1 : -1;
        dds->nSerialRow = row;
    } else {
        Beep();
        if (dds->nListCount <= 0) {
            ListEmptied(hwnd, dds, mode);
            return;
        }
    }
    // A failed selection leaves an all-zero key instead of that of the record just left.
    if (SerialIndexSelect(hwnd, dds, dds->nSerialRow) != 0) memset(&dds->key, 0, sizeof dds->key);
    SetVovevMode(hwnd, dds, mode);
    BeginRecordVovev(hwnd, dds);
}

void CommandListEnd(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    if (dds->nListCount <= 0) return;
    if (!dds->bUpdate) SetVovevMode(hwnd, dds, 5);
    // List positions count from 1: in a list of 12 the first is 1 and the last is 12.
    SerialListSelect(hwnd, dds, id == IDM_SERIALFIRST ? 1 : dds->nListCount);
    ResetRecord(hwnd, dds);
    BeginRecordVovev(hwnd, dds);
}

void CommandSerialFind(HWND hwnd, DDS* dds, int, int, HWND) {
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    // A nonzero result means no record was chosen, so entry does not begin.
    if (StartNextRecord(hwnd, dds) == 0) BeginRecordVovev(hwnd, dds);
}

void CommandUpdateVerify(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    if (IndexRowCount(dds) == 0) {
        MessageShowText(hwnd, 401, dds->szDataFile, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    bool verifierEntries = dds->nSysRow[SYS_ZZZUSV] >= 0 || dds->nSysRow[SYS_ZZZUNV] >= 0;
    if (id == IDM_UPDATESERIAL) {
        SetVovevMode(hwnd, dds, 4);
    } else {
        SetVovevMode(hwnd, dds, 3);
        if (verifierEntries) FindUnverified(hwnd, dds);
    }
    // Starts at the first index row, except where FindUnverified has just chosen one; resetting
    // then would lose its result.
    if ((!verifierEntries || id == IDM_UPDATESERIAL) && dds->nOrderBuiltFor <= 2) {
        SerialIndexSelect(hwnd, dds, 0);
        dds->nSerialRow = 0;
    }
    datawindow::NameListCopy(hwnd, dds);
    Post(hwnd, IDM_SERIALFIND);
}

void CommandChangeSerial(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowState* w = W(dds);
    if (!w->bNoNotice428) {
        // Yes goes on and asks again next time, No goes on and silences the notice through
        // bNoNotice428, and Cancel stops.
        int rc = MessageShow(hwnd, 428, MB_YESNOCANCEL | MB_ICONINFORMATION);
        if (rc == IDCANCEL) return;
        if (rc == IDNO) w->bNoNotice428 = 1;
    }
    // In mode 2, which NewRecord sets, the serial is changed without the leave check.
    if (dds->nMode != 2 && RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    if (ModalDialog(hwnd, "DATACHANGEBOX", DataChange, dds) != 0) {
        ShowAgain(hwnd, dds);
        return;
    }
    ResetRecord(hwnd, dds);
    BeginRecordVovev(hwnd, dds);
}

void CommandDeleteRecord(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowState* w = W(dds);
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    EmptyTypedKeys(dds);
    if (!w->bNoNotice423) {
        char text[64];
        SerialText(dds, text, sizeof text);
        int rc = MessageShowText(hwnd, 423, text, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
        if (rc == IDCANCEL) return;
        if (rc == IDNO) w->bNoNotice423 = 1;
    }
    SetVovevMode(hwnd, dds, 0);
    // The wipe happens under the lock, so a record that cannot be locked is left in the file and
    // in the index.
    if (LockDataRecord(hwnd, dds, &dds->key, 0) != 0) return;
    WipeRecord(hwnd, dds, &dds->key);
    UnlockDataRecord(hwnd, dds, &dds->key);
    // The index row goes after the stored record is wiped; then the list chooses what is shown
    // next.
    SerialIndexRemoveRow(hwnd, dds);
    RecordCleared(hwnd, dds);
    BeginChosenRecord(hwnd, dds);
}

void CommandInputType(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    // Set before posting, because NewRecord compares the type with the command under MainKind. Ids
    // other than the two CAPI ones mean telephone.
    dds->vovev.nVovevType = (id == IDM_TESTCAPI || id == IDM_ADDCAPI) ? VOVEV_CAPI : VOVEV_TELEPHONE;
    Post(hwnd, (id == IDM_TESTCAPI || id == IDM_TESTTEL) ? IDME_TESTCAI : IDME_ADDCAI);
}
