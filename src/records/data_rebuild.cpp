// Rewrites the records of the open data file, in serial order and without wasted lines, into a new file.
#include "records/data_rebuild.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "datawindow/window_state.h"
#include "questionnaire/master_writer.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "records/data_listings.h"
#include "records/record_io.h"
#include "records/serial_index.h"
#include "shell/data_file_dialogs.h"

namespace {

bool IsOpen(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

void CloseFile(HANDLE* h) {
    if (IsOpen(*h)) CloseHandle(*h);
    *h = INVALID_HANDLE_VALUE;
}

// Opens the archive copy for reading only, not shared (Retry of message 136): false on Cancel.
bool OpenArchiveCopy(HWND hwnd, DDS* dds) {
    for (;;) {
        dds->hDataFile = CreateFileA(dds->szDataFile, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (dds->hDataFile != INVALID_HANDLE_VALUE) return true;
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, dds->szDataFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            return false;
    }
}

// After a sort and compact that did not finish: the original data (now the archive copy) goes back under
// the data file's own name, and the session's data files are opened on it again, so that nobody keys into
// an incomplete file. The incomplete file is removed only when this rebuild made it.
void KeepOriginal(HWND hwnd, DDS* dds, const char* original, const char* archive, bool madeNew) {
    CloseFile(&dds->hDataFile);
    DataClose(hwnd, dds, 0);
    bool restored = false;
    if (!madeNew || DeleteFileA(original)) restored = CopyFileA(archive, original, TRUE) != 0;
    char text[1200];
    if (restored) {
        lstrcpynA(dds->szDataFile, original, sizeof dds->szDataFile);
        snprintf(
            text, sizeof text,
            "The new data file could not be completed, so the original data file has been put back under "
            "its own name:\n%s\n\nIts copy stays in the archive:\n%s",
            original, archive);
    } else {
        // The name is taken by a file this rebuild must not use: go on with the archive copy.
        lstrcpynA(dds->szDataFile, archive, sizeof dds->szDataFile);
        snprintf(text, sizeof text,
                 "The new data file could not be completed and the original data file could not be put back "
                 "under its own name:\n%s\n\nThe original data is the archive copy, which is now the data "
                 "file in use:\n%s\n\nDo not use the file under the original name.",
                 original, archive);
    }
    ShowMessageBox(hwnd, text, "ZARPO", MB_OK | MB_ICONEXCLAMATION);
    // The verbatim and History files were not moved: the session keeps their names.
    if (DataOpen(hwnd, dds) != 0) {
        DataClose(hwnd, dds, 0);
        dds->bDataOpen = 0;
    }
}

// Kind 1: the record goes through the entry logic before it is written again.
int CleanRecord(HWND hwnd, DDS* dds) {
    int quiet = dds->bQuiet;
    dds->bQuiet = 1;
    DataWindowOf(dds)->nRecordStatus = 6;
    int result = RecordLogicPass(hwnd, dds);
    if (result == 0) result = PackRecord(hwnd, dds);
    dds->bQuiet = quiet;
    return result;
}

} // namespace

int RebuildDataFile(HWND hwnd, DDS* dds, int how) {
    char newPath[261] = "";
    if (how == 2) {
        char title[261] = "";
        if (ChooseDataFile(hwnd, dds->bAsciiData, 2, dds->szStartDir, dds->szDataFile, newPath, title) != 0)
            return -1;
        // The dialog made the file to test the name.
        if (GetFileAttributesA(newPath) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(newPath))
            MessageShowFile(hwnd, MSG_FILE_DELETE, newPath, MB_OK | MB_ICONEXCLAMATION);
    }
    if (how == 1 && MessageShow(hwnd, 421, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return -1;

    char original[261] = "", archive[261] = "";
    bool sorting = how == 0 || how == 1;
    if (sorting) {
        lstrcpynA(original, dds->szDataFile, sizeof original);
        DataClose(hwnd, dds, 0);
        if (CopyToArchive(hwnd, original, archive, INVALID_HANDLE_VALUE) != 0) return -1;
        MessageShowText(hwnd, 420, archive, MB_OK | MB_ICONINFORMATION);
        lstrcpynA(dds->szDataFile, archive, sizeof dds->szDataFile);
        if (!OpenArchiveCopy(hwnd, dds)) {
            KeepOriginal(hwnd, dds, original, archive, false);
            return -1;
        }
        lstrcpynA(newPath, original, sizeof newPath);
    }

    lstrcpynA(dds->szRebuildFile, newPath, sizeof dds->szRebuildFile);
    for (;;) {
        dds->hRebuildFile = CreateFileA(newPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (dds->hRebuildFile != INVALID_HANDLE_VALUE) break;
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, newPath, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
            dds->hRebuildFile = INVALID_HANDLE_VALUE;
            if (sorting) KeepOriginal(hwnd, dds, original, archive, false);
            return -1;
        }
    }

    int opened = RebuildBoxOpen(hwnd, "Writing new data file");
    RebuildBoxStage("Startup");
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    bool complete = true;
    for (int row = 0; row < dds->nSerialMain; ++row) {
        SerialIndexSelect(hwnd, dds, row);
        if (how == 2 && !dds->key.bOnList) continue;
        char stage[32];
        snprintf(stage, sizeof stage, "%lld", (long long)dds->key.nSerial);
        RebuildBoxStage(stage);
        // ReadRecord names the serial (message 442) when the record is not there.
        if (ReadRecord(hwnd, dds, SERIAL_FILE_MAIN) != 0) {
            complete = false;
            break;
        }
        if (how == 1 && CleanRecord(hwnd, dds) != 0) {
            complete = false;
            break;
        }
        if (WriteRecord(hwnd, dds, SERIAL_FILE_REBUILD, 0) != 0) {
            complete = false;
            break;
        }
    }
    RebuildBoxClose(opened);
    if (IsOpen(dds->hRebuildFile) && !FlushFileBuffers(dds->hRebuildFile)) {
        MessageShowFile(hwnd, MSG_FILE_FLUSH, newPath, MB_OK | MB_ICONEXCLAMATION);
        complete = false;
    }
    CloseFile(&dds->hRebuildFile);
    memset(&dds->key, 0, sizeof dds->key);
    SetCursor(cursor);
    if (!complete) {
        if (sorting) {
            KeepOriginal(hwnd, dds, original, archive, true);
        } else {
            MessageShowText(hwnd, 414, newPath, MB_OK | MB_ICONEXCLAMATION);
        }
        return -1;
    }
    if (sorting) {
        CloseFile(&dds->hDataFile);
        lstrcpynA(dds->szDataFile, original, sizeof dds->szDataFile);
    }
    return 0;
}
