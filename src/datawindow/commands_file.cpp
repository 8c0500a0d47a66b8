// Commands of the File and List menus: data files, imports and exports, serial lists.
#include "datawindow/commands_file.h"

#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/output_view.h"
#include "common/settings.h"
#include "datawindow/absent_modules.h"
#include "datawindow/command_support.h"
#include "datawindow/data_file_dialogs.h"
#include "datawindow/data_listings.h"
#include "datawindow/layout.h"
#include "datawindow/modes.h"
#include "datawindow/open_data_file.h"
#include "datawindow/record_end.h"
#include "datawindow/record_reset.h"
#include "datawindow/record_start.h"
#include "datawindow/station_box.h"
#include "datawindow_ids.h"
#include "questionnaire/master_writer.h"
#include "questionnaire/project.h"
#include "questionnaire/reports.h"
#include "records/data_files.h"
#include "records/insert_merge.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/serial_index.h"
#include "records/serial_scan.h"
#include "telephone/user_box.h"
#include "routing/entry_order.h"

using namespace cmd;

namespace {

// Mode 5, list member 1 current, and input begins (or only the status when the list is empty).
void BeginAtFirstMember(HWND hwnd, DDS* dds) {
    SetVovevMode(hwnd, dds, 5);
    // A result of 0 means a member was selected. Only then is there a record to clear and begin,
    // in that order.
    if (SerialListSelect(hwnd, dds, 1) == 0) {
        ResetRecord(hwnd, dds);
        BeginRecordVovev(hwnd, dds);
    } else {
        ShowRecordStatus(hwnd, dds);
    }
}

// Closes the open data file: serial index emptied, files closed, title, status and row 0 refreshed.
void CloseOpenData(HWND hwnd, DDS* dds) {
    // With no file open nothing is touched, so a caller need not test for one first.
    if (!dds->bDataOpen) return;
    SerialIndexReset(hwnd, dds);
    DataClose(hwnd, dds, 1);
    // The flag drops before the title, status and row are redrawn, so the redraw happens with the
    // file already marked closed.
    dds->bDataOpen = 0;
    SetDataWindowTitle(hwnd, dds);
    ShowRecordStatus(hwnd, dds);
    ShowRow(hwnd, dds, 0);
}

} // namespace

// Serves both CSV directions by id: the current record is left, the position in the questionnaire
// is cleared, the import or export runs with bQuiet set, and input starts again at list member 1.
void CommandCsv(HWND hwnd, DDS* dds, int id, int, HWND) {
    DataWindowState* w = W(dds);
    RoutingState* r = R(dds);
    // A nonzero answer means the record may not be left, and the routine ends before it changes
    // anything itself. The other commands in these menus keep the same rule.
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    SetVovevMode(hwnd, dds, 4);
    // The record just left must count as unchanged and inactive while the data file is worked on,
    // so its move kind, change flag, row and item are cleared here.
    r->nMoveKind = MOVE_NONE;
    dds->nChanged = RECORD_UNCHANGED;
    r->nCurrentRow = 0;
    r->nPreviousItem = 0;
    w->bRecordActive = 0;
    ShowRecordStatus(hwnd, dds);
    dds->bQuiet = 1;
    if (id == IDM_CSVIN) {
        // No skips the copy and goes straight to the import. Any other answer copies the data file
        // to the archive first, and a nonzero result from the copy ends the command before the
        // import starts.
        if (MessageShow(hwnd, 468, MB_YESNO | MB_ICONQUESTION) != IDNO &&
            CopyToArchive(hwnd, dds->szDataFile, nullptr, dds->hDataFile) != 0) {
            dds->bQuiet = 0;
            return;
        }
        UpdateFromCSV(hwnd);
    } else {
        ExportPortableCSV(hwnd, dds);
    }
    dds->bQuiet = 0;
    BeginAtFirstMember(hwnd, dds);
}

void CommandSampleBuild(HWND hwnd, DDS* dds, int, int, HWND) {
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    SampleIndexBuild(hwnd, dds);
}

// Closes the current file before the station and user numbers are asked for, so giving up in
// either box leaves the window in mode 0 with no file open.
void CommandOpenFile(HWND hwnd, DDS* dds, int, int, HWND) {
    if (MainKind()) return;
    if (RecordLeaveCheck(hwnd, dds, 0) != 0) return;
    SetVovevMode(hwnd, dds, 0);
    CloseOpenData(hwnd, dds);
    // The number is asked for only when stations are in use and none is known yet (0 or below).
    // The user number below follows the same pattern.
    if (lpads->nStation <= 0 && dds->bHasStation && GetStationNumber(hwnd) != 0) return;
    if (lpads->nUser <= 0 && dds->bHasUsers) {
        // The depth is lowered again before the result is tested, so both ways on from here leave
        // it as it was.
        ++nModalDepth;
        int rc = DataGetUserNumber(hwnd, dds);
        --nModalDepth;
        if (rc != 0) return;
    }
    OpenDataFile(hwnd, dds);
    StatusBarLayout(hwnd, dds);
    DataWindowLayout(hwnd, dds);
    ShowRecordStatus(hwnd, dds);
    // Posted, so the scan report comes up after this command has ended and the new layout is in
    // place.
    Post(hwnd, IDM_DATASCAN);
}

// Merges the chosen files one by one, with two calls of InsertDataFile for each: step 11 comes
// first, after which the number of duplicates is read, and step 12 follows once the operator has
// said what to do with them.
void CommandInsert(HWND hwnd, DDS* dds, int, int, HWND) {
    DataWindowState* w = W(dds);
    if (MainKind()) return;
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    SetVovevMode(hwnd, dds, 0);
    // After one answer other than No the question is not asked again for this window. A No leaves
    // it to be asked next time.
    if (!w->bNoInsertWarning) {
        if (MessageShowText(hwnd, 425, dds->szDataFile, MB_YESNO | MB_ICONQUESTION) == IDNO) return;
        w->bNoInsertWarning = 1;
    }
    std::vector<char> chosen(32768, 0);
    int files = ChooseDataFiles(hwnd, lpads->szStartDir, dds->szDataFile, chosen.data(), (int)chosen.size());
    if (files <= 0) return;
    // The selection is one full path, or the folder followed by the names.
    std::vector<std::string> paths;
    const char* p = chosen.data();
    if (files == 1) {
        paths.push_back(p);
    } else {
        std::string folder = p;
        // The names follow the folder one after another, each with its own null, and an empty
        // string ends them. The folder C:\data followed by a and b gives C:\data\a and C:\data\b.
        for (p += strlen(p) + 1; *p; p += strlen(p) + 1)
            paths.push_back(folder + "\\" + p);
    }
    // A report is made only when two or more files were chosen.
    if (paths.size() > 1)
        dds->hInsertReport = CreateViewFile(hwnd, lpads->szStartDir, 1, dds->szInsertReport);
    dds->bQuiet = 1;
    for (const std::string& path : paths) {
        snprintf(dds->szInsertFile, sizeof dds->szInsertFile, "%s", path.c_str());
        // A negative result from the first step skips this file and goes on with the next.
        if (InsertDataFile(hwnd, dds, 11) < 0) continue;
        // Cleared for each file, so a Yes given for one file's duplicates does not carry over to
        // the next.
        dds->bInsertNewSerial = 0;
        if (dds->nInsertDuplicates > 0) {
            char text[400];
            snprintf(text, sizeof text, "%lld duplicates in %s", (long long)dds->nInsertDuplicates,
                     path.c_str());
            // Cancel leaves out this file only. Yes sets bInsertNewSerial, No leaves it 0, and
            // both go on to the second step.
            int rc = MessageShowText(hwnd, 422, text, MB_YESNOCANCEL | MB_ICONQUESTION);
            if (rc == IDCANCEL) continue;
            dds->bInsertNewSerial = rc == IDYES;
        }
        InsertDataFile(hwnd, dds, 12);
    }
    dds->bQuiet = 0;
    if (dds->hInsertReport != nullptr && dds->hInsertReport != INVALID_HANDLE_VALUE) {
        CloseHandle(dds->hInsertReport);
        // Marked invalid once closed, so a later insert of a single file, which makes no report,
        // does not close or show this one again.
        dds->hInsertReport = INVALID_HANDLE_VALUE;
        ViewOutputFile(hwnd, lpads->hInstance, 0, ProgramViewPlaces(lpads), dds->szInsertReport, 0);
    }
    BeginAtFirstMember(hwnd, dds);
}

void CommandList(HWND hwnd, DDS* dds, int id, int, HWND) {
    DataWindowState* w = W(dds);
    if (MainKind()) return;
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    // The deleting case counts again after its loop, because it removes rows.
    int n = IndexRowCount(dds);
    switch (id) {
    case IDM_LISTWHOLE: {
        HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        // The serial index is a global memory block: its rows can be reached only while it is
        // locked, and it is unlocked only when the lock succeeded.
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
        dds->nListCount = 0;
        for (int r = 0; rows != nullptr && r < n; ++r) {
            rows[r].bOnList = 1;
            ++dds->nListCount;
            // The position in the list counts from 1. With serials 10, 20 and 30 and serial 20
            // current it becomes 2. A current serial that is not in the index leaves it unchanged.
            if (rows[r].nSerial == dds->key.nSerial) dds->nListPos = dds->nListCount;
        }
        if (rows != nullptr) GlobalUnlock(dds->hglbSerialMain);
        SetCursor(old);
        ShowRecordStatus(hwnd, dds);
        break;
    }
    case IDM_OFFLIST: {
        // The mode to return to is worked out before the switch to mode 0.
        int mode = dds->bUpdate ? 4 : 5;
        SetVovevMode(hwnd, dds, 0);
        if (!w->bNoNotice418) {
            char text[64];
            SerialText(dds, text, sizeof text);
            int rc = MessageShowText(hwnd, 418, text, MB_YESNOCANCEL | MB_ICONINFORMATION);
            if (rc == IDCANCEL) return;
            // No silences this notice from now on but still takes the record off the list. Only
            // Cancel stops the command.
            if (rc == IDNO) w->bNoNotice418 = 1;
        }
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
        // A row number outside the index is passed over, and a row already off the list does not
        // lower the count a second time.
        if (rows != nullptr && dds->nSerialRow >= 0 && dds->nSerialRow < n && rows[dds->nSerialRow].bOnList) {
            rows[dds->nSerialRow].bOnList = 0;
            --dds->nListCount;
        }
        if (rows != nullptr) GlobalUnlock(dds->hglbSerialMain);
        // The search goes forward first. The member found there moves up into the removed one's
        // place, so the position stays; only a step back to an earlier member lowers it. Taking
        // off member 3 of 5 leaves position 3, taking off member 5 gives position 4.
        int row = NextListRow(dds, 1);
        if (row < 0) {
            row = NextListRow(dds, -1);
            if (row >= 0) --dds->nListPos;
        }
        if (row < 0) {
            Beep();
            // Nothing was found either way. With the count at zero ListEmptied takes over with the
            // saved mode; otherwise the current row is simply selected again.
            if (dds->nListCount <= 0) {
                ListEmptied(hwnd, dds, mode);
                return;
            }
        } else {
            dds->nSerialRow = row;
        }
        SerialIndexSelect(hwnd, dds, dds->nSerialRow);
        SetVovevMode(hwnd, dds, mode);
        BeginRecordVovev(hwnd, dds);
        break;
    }
    case IDM_DELETELIST: {
        SetVovevMode(hwnd, dds, 0);
        char text[64];
        snprintf(text, sizeof text, "Questionnaires to be deleted %d", dds->nListCount);
        // The second button is the default, so Enter alone answers No and no record is deleted.
        if (MessageShowText(hwnd, 424, text, MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION) == IDNO) return;
        HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        int opened = RebuildBoxOpen(hwnd, "Deleting records on list");
        RebuildBoxStage("startup");
        // Member 1 is taken each time, because removing its row makes the next member the first.
        // The loop ends when the count reaches zero, when no member can be selected, or at the
        // first record that cannot be locked.
        while (dds->nListCount > 0 && SerialListSelect(hwnd, dds, 1) == 0) {
            char serial[64];
            SerialText(dds, serial, sizeof serial);
            RebuildBoxStage(serial);
            if (LockDataRecord(hwnd, dds, &dds->key, 0) != 0) break;
            WipeRecord(hwnd, dds, &dds->key);
            UnlockDataRecord(hwnd, dds, &dds->key);
            // Removed last: the lock, the wipe and the unlock all work from dds->key, which
            // belongs to the row still selected.
            SerialIndexRemoveRow(hwnd, dds);
        }
        n = IndexRowCount(dds);
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
        // Every row left in the index is put on the list and counted afresh, so the list is the
        // whole remaining file afterwards, including members the loop did not reach.
        dds->nListCount = 0;
        for (int r = 0; rows != nullptr && r < n; ++r) {
            rows[r].bOnList = 1;
            ++dds->nListCount;
        }
        if (rows != nullptr) GlobalUnlock(dds->hglbSerialMain);
        RebuildBoxClose(opened);
        SetCursor(old);
        RecordCleared(hwnd, dds);
        BeginChosenRecord(hwnd, dds);
        break;
    }
    case IDM_MAKELIST:
        SetVovevMode(hwnd, dds, 5);
        R(dds)->nMoveKind = MOVE_SERIAL_LIST;
        ModalDialog(hwnd, "DATAFILTERBOX", DataFilter, dds);
        BeginChosenRecord(hwnd, dds);
        break;
    case IDM_OUTPUTLIST:
        // The last argument chooses the job: 2 for this list output, 0 or 1 from CommandRebuild.
        RebuildDataFile(hwnd, dds, 2);
        break;
    }
}

void CommandRebuild(HWND hwnd, DDS* dds, int id, int, HWND) {
    if (MainKind()) return;
    if (RecordLeaveCheck(hwnd, dds, 1) != 0) return;
    SetVovevMode(hwnd, dds, 6);
    // On 0 the file is opened and scanned again from the start. Any other result skips that and
    // goes on with the index as it stands.
    if (RebuildDataFile(hwnd, dds, id == IDM_DATAS ? 0 : 1) == 0) {
        // The index describes the file as it was before the rebuild, so it is emptied before the
        // new file is opened and scanned.
        SerialIndexReset(hwnd, dds);
        dds->bDataOpen = 0;
        SetVovevMode(hwnd, dds, 0);
        SetDataWindowTitle(hwnd, dds);
        ShowRecordStatus(hwnd, dds);
        ShowRow(hwnd, dds, 0);
        if (DataOpen(hwnd, dds) != 0) return;
        // Emptied before the scan, so the text of an earlier scan does not remain.
        dds->szScanReport[0] = 0;
        // When the scan fails, the index is emptied and the file closed again, so a partly filled
        // index is not left beside an open file.
        if (SerialScanMain(hwnd, dds, 1) != 0) {
            SerialIndexReset(hwnd, dds);
            DataClose(hwnd, dds, 0);
            return;
        }
    }
    SetDataWindowTitle(hwnd, dds);
    if (IndexRowCount(dds) > 0)
        BeginAtFirstMember(hwnd, dds);
    else
        ShowRecordStatus(hwnd, dds);
    StatusBarLayout(hwnd, dds);
    DataWindowLayout(hwnd, dds);
    ShowRecordStatus(hwnd, dds);
    SetFocus(hwnd);
    Post(hwnd, IDM_DATASCAN);
}

// Leaves the record, may offer a rebuild for a file that was written to, then clears the session
// and destroys the window. When the rebuild is accepted the window stays open, and the operator
// has to exit again.
void CommandExit(HWND hwnd, DDS* dds, int, int, HWND) {
    if (RecordLeaveCheck(hwnd, dds, 0) != 0) return;
    if (dds->bDataWritten) {
        if (DataFileNameEnds(dds->szDataFile, "Partial.")) {
            if (MessageShowText(hwnd, 466, dds->szDataFile, MB_YESNO | MB_ICONQUESTION) == IDYES) {
                // Cleared before the rebuild is sent, so the next exit does not repeat the
                // question unless data has been written since.
                dds->bDataWritten = 0;
                Send(hwnd, IDM_DATAS);
                return;
            }
        } else if (DataFileNameEnds(dds->szDataFile, "Sample.")) {
            if (projset.szEncryptKey[0] != 0) {
                ShowMessageBox(
                    hwnd,
                    "If this is a CATI sample file you must rebuild the index with the ZARPO Harbinet "
                    "after saving",
                    "Encrypted CATI sample file", MB_OK | MB_ICONINFORMATION);
            } else if (MessageShowText(hwnd, 467, dds->szDataFile, MB_YESNO | MB_ICONQUESTION) == IDYES) {
                dds->bDataWritten = 0;
                Send(hwnd, IDM_SAMPBUILD);
                return;
            }
        }
    }
    SetVovevMode(hwnd, dds, 0);
    // DestroyWindow sends its messages before it returns, so the open flag, the serial and the key
    // are cleared first. The session may be gone afterwards, and nothing below the call may use
    // dds.
    dds->bDataOpen = 0;
    dds->nSerialMain = 0;
    memset(&dds->key, 0, sizeof dds->key);
    datawindow::NameListCopy(hwnd, dds);
    SetDataWindowTitle(hwnd, dds);
    DestroyWindow(hwnd);
}
