// Helpers shared by the command files of the data window.
#include "datawindow/command_support.h"

#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "datawindow/entry/show_entry.h"
#include "datawindow/modes.h"
#include "datawindow/record_reset.h"
#include "datawindow/record_start.h"
#include "datawindow_ids.h"
#include "records/record_locks.h"

namespace cmd {

DataWindowState* W(DDS* dds) {
    return DataWindowOf(dds);
}

RoutingState* R(DDS* dds) {
    return RoutingOf(dds);
}

void Beep() {
    MessageBeep(MB_ICONHAND);
}

void Post(HWND hwnd, int command) {
    PostMessageA(hwnd, WM_COMMAND, command, 0);
}

void Send(HWND hwnd, int command) {
    // Carried out now, inside the command that sends it (DataWindowSetAside).
    DDS* dds = (DDS*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    if (dds != nullptr) DataWindowOf(dds)->nDirectCommand = command;
    SendMessageA(hwnd, WM_COMMAND, command, 0);
    dds = IsWindow(hwnd) ? (DDS*)GetWindowLongPtrA(hwnd, GWLP_USERDATA) : nullptr;
    if (dds != nullptr && DataWindowOf(dds)->nDirectCommand == command) DataWindowOf(dds)->nDirectCommand = 0;
}

// Serials issued from the serial number file: such a file is keyed forward only.
bool SerialsIssued(DDS* dds) {
    return dds->vovev.nSerialMethod == SERIAL_ISSUE;
}

// The current row holds an entry (not the end row, not before the first).
bool OnEntry(DDS* dds) {
    RoutingState* r = R(dds);
    return r->nCurrentRow >= 0 && r->nCurrentRow < (int)r->rows.size() &&
           r->rows[r->nCurrentRow] != END_ROW_DATA;
}

bool RefuseEndPastUnanswered(HWND hwnd, DDS* dds, int leftRow) {
    RoutingState* r = R(dds);
    if (dds->bView || dds->bUpdate || dds->bQuiet || leftRow < 0 || leftRow >= (int)r->rows.size())
        return false;
    const int item = r->rows[leftRow];
    // Only the last listed item: the end reached from an earlier one is the entry logic's own ending.
    const int listed = r->nItemsListed < dds->nPdsAll ? r->nItemsListed : dds->nPdsAll;
    if (item == END_ROW_DATA || !ItemValid(dds, item) || item < listed - 1) return false;
    const IDS& d = dds->pdsAll[item];
    // Display entries and system entries pass.
    if ((d.nKind != KIND_GRID && d.nKind != KIND_QUESTION) || d.nValueType == VALUE_DISPLAY ||
        _strnicmp(d.szName, "ZZZ", 3) == 0 || d.nState >= 2)
        return false;
    Beep();
    dds->nBeeps++;
    r->nMoveKind = MOVE_RESHOW;
    ShowEntry(hwnd, dds, leftRow);
    ShowEntryValue(hwnd, dds);
    return true;
}

bool ItemValid(DDS* dds, int item) {
    return item >= 0 && item < dds->nPdsAll && dds->pdsAll != nullptr;
}

void EmptyTypedKeys(DDS* dds) {
    DataWindowState* w = W(dds);
    w->nTypedKeys = 0;
    w->szTypedKeys[0] = 0;
    w->wszTypedKeys[0] = 0;
}

void ShowRow(HWND hwnd, DDS* dds, int row) {
    ShowEntry(hwnd, dds, row);
    ShowEntryValue(hwnd, dds);
}

// Shows the current entry again (nMoveKind 3).
void ShowAgain(HWND hwnd, DDS* dds) {
    R(dds)->nMoveKind = MOVE_RESHOW;
    ShowRow(hwnd, dds, R(dds)->nCurrentRow);
}

void RepaintEntryList(DDS* dds) {
    if (W(dds)->hwndNameList != nullptr) InvalidateRect(W(dds)->hwndNameList, nullptr, TRUE);
}

// In update mode the record is locked before its first change; a refused lock sends the operator
// back to choosing a record. True when the change may go on.
bool LockForChange(HWND hwnd, DDS* dds, bool verifyToo) {
    bool need = dds->bUpdate || (verifyToo && dds->bVerify);
    if (need && dds->nChanged == RECORD_UNCHANGED && LockDataRecord(hwnd, dds, &dds->key, 0) != 0) {
        Post(hwnd, IDM_SERIALFIND);
        return false;
    }
    return true;
}

void SerialText(DDS* dds, char* out, int size) {
    snprintf(out, size, "Serial number %lld", (long long)dds->key.nSerial);
}

int IndexRowCount(DDS* dds) {
    return dds->hglbSerialMain != nullptr ? dds->nSerialMain : 0;
}

// Runs a dialog of the data window with the accelerators held off.
INT_PTR ModalDialog(HWND hwnd, const char* name, DLGPROC proc, DDS* dds) {
    ++nModalDepth;
    INT_PTR rc =
        DialogBoxParamA((HINSTANCE)GetWindowLongPtrA(hwnd, GWLP_HINSTANCE), name, hwnd, proc, (LPARAM)dds);
    --nModalDepth;
    return rc;
}

// Finds the next (step 1) or previous (step -1) serial index row on the list from the current row.
int NextListRow(DDS* dds, int step) {
    int n = IndexRowCount(dds);
    if (n == 0) return -1;
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
    if (rows == nullptr) return -1;
    int found = -1;
    for (int r = dds->nSerialRow + step; r >= 0 && r < n; r += step) {
        if (rows[r].bOnList) {
            found = r;
            break;
        }
    }
    GlobalUnlock(dds->hglbSerialMain);
    return found;
}

// The record is made inactive and cleared, the window shows row 0 and the status.
void RecordCleared(HWND hwnd, DDS* dds) {
    W(dds)->bRecordActive = 0;
    SetDataWindowTitle(hwnd, dds);
    ClearRecord(hwnd, dds);
    ShowRow(hwnd, dds, 0);
    ShowRecordStatus(hwnd, dds);
}

// No record is left on the list: the call flow chooses one and keeps its key; begun in the mode.
void ListEmptied(HWND hwnd, DDS* dds, int mode) {
    RecordCleared(hwnd, dds);
    if (StartNextRecord(hwnd, dds) != 0) return;
    SetVovevMode(hwnd, dds, mode);
    BeginRecordVovev(hwnd, dds);
}

// Mode 5 and the record chosen by the call flow.
void BeginChosenRecord(HWND hwnd, DDS* dds) {
    SetVovevMode(hwnd, dds, 5);
    if (StartNextRecord(hwnd, dds) == 0) BeginRecordVovev(hwnd, dds);
}

} // namespace cmd

using namespace cmd;

// ---------------------------------------------------------------------------------------------
// Pure helpers.

int ToolbarCommand(int id, int capiLook) {
    switch (id) {
    case IDTB_UPLIST:
        return IDM_UPLIST;
    case IDTB_DOWNLIST:
        return IDM_DOWNLIST;
    case IDTB_ADD:
        return capiLook ? IDME_ADDCAI : IDM_ADDSERIAL;
    case IDTB_VERIFY:
        return IDM_VERIFYSERIAL;
    case IDTB_UPDATE:
        return IDM_UPDATESERIAL;
    case IDTB_MOVEUP:
        return IDM_MOVEUP;
    case IDTB_MOVEDOWN:
        return IDM_MOVEDOWN;
    case IDTB_MOVELAST:
        return IDM_MOVELAST;
    case IDTB_SAVE:
        return IDM_SAVESERIAL;
    case IDTB_ABANDON:
        return IDM_ABANDONSERIAL;
    case IDTB_OPTIONS:
        return IDM_VIEWOPTIONS;
    case IDTB_HELPINPUT:
        return IDM_HELPINPUT;
    case IDTB_HELPMENU:
        return IDM_HELPMENU;
    }
    return 0;
}

int ResponsePageTop(int command, const std::vector<int32_t>& heights, int top, int listHeight) {
    int rows = (int)heights.size();
    int last = rows - 1;
    if (rows <= 0) return 0;
    int newTop = 0;
    switch (command) {
    case IDM_HOME:
        newTop = 0;
        break;
    case IDM_PAGEUP: {
        int sum = 0;
        newTop = 0;
        for (int r = top < last ? top : last; r >= 0; --r) {
            sum += heights[r];
            if (sum >= listHeight) {
                newTop = r + 2 < top - 1 ? r + 2 : top - 1;
                break;
            }
        }
        break;
    }
    case IDM_PAGEDOWN: {
        newTop = last;
        if (top > last) break;
        int sum = 0;
        for (int r = top < 0 ? 0 : top; r <= last; ++r) {
            sum += heights[r];
            if (sum >= listHeight) {
                newTop = r - 2 > top + 1 ? r - 2 : top + 1;
                break;
            }
        }
        break;
    }
    case IDM_END: {
        int sum = 0;
        newTop = 0;
        for (int r = last; r >= 0; --r) {
            sum += heights[r];
            if (sum >= listHeight) {
                newTop = r + 3;
                break;
            }
        }
        break;
    }
    default:
        newTop = top;
    }
    if (newTop > last) newTop = last;
    if (newTop < 0) newTop = 0;
    return newTop;
}

bool DataFileNameEnds(const char* path, const char* word) {
    size_t n = strlen(path), w = strlen(word);
    if (n < w + 3) return false;
    const char* at = path + n - 3 - w;
    if (_strnicmp(at, word, w) != 0) return false;
    for (int i = 0; i < 3; ++i) {
        char c = path[n - 3 + i];
        if (c == '.' || c == '\\' || c == '/' || c == 0) return false;
    }
    return true;
}
