// Rewrites the records of the open data file, in serial order and without wasted lines, into a new file.
#include "records/data_rebuild.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "questionnaire/master_writer.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "records/project_files.h"
#include "records/record_io.h"
#include "records/serial_index.h"

namespace {

bool IsOpen(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

void CloseFile(HANDLE* h) {
    if (IsOpen(*h)) CloseHandle(*h);
    *h = INVALID_HANDLE_VALUE;
}

// Opens the data file for reading, letting other programs read it but not change it while the rebuild
// reads (Retry of message 136): false on Cancel.
bool OpenForRebuild(HWND hwnd, DDS* dds) {
    for (;;) {
        dds->hDataFile = CreateFileA(dds->szDataFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (dds->hDataFile != INVALID_HANDLE_VALUE) return true;
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, dds->szDataFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            return false;
    }
}

// After a sort and compact that did not finish: the data file under its own name was never touched;
// the session's files are opened on it again.
void KeepOriginal(HWND hwnd, DDS* dds, const char* original, const char* archive) {
    CloseFile(&dds->hDataFile);
    DataClose(hwnd, dds, 0);
    lstrcpynA(dds->szDataFile, original, sizeof dds->szDataFile);
    char text[1200];
    snprintf(
        text, sizeof text,
        "The new data file could not be completed.  The original data file is still in use under its own "
        "name, unchanged:\n%s\n\nIts copy stays in the archive:\n%s",
        original, archive);
    ShowMessageBox(hwnd, text, "ZARPO", MB_OK | MB_ICONEXCLAMATION);
    if (DataOpen(hwnd, dds) != 0) {
        DataClose(hwnd, dds, 0);
        dds->bDataOpen = 0;
    }
}

// Kind 1: the record goes through the entry logic before it is written again.
int CleanRecord(HWND hwnd, DDS* dds, int (*logicPass)(HWND, DDS*)) {
    int quiet = dds->bQuiet;
    dds->bQuiet = 1;
    dds->nRecordStatus = 6;
    int result = logicPass != nullptr ? logicPass(hwnd, dds) : 0;
    if (result == 0) result = PackRecord(hwnd, dds);
    dds->bQuiet = quiet;
    return result;
}

} // namespace

int RebuildDataFileTo(HWND hwnd, DDS* dds, int how, const char* chosenPath, int (*logicPass)(HWND, DDS*)) {
    char newPath[261] = "";
    if (how == 2) lstrcpynA(newPath, chosenPath != nullptr ? chosenPath : "", sizeof newPath);
    if (how == 1 && MessageShow(hwnd, 421, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return -1;

    char original[261] = "", archive[261] = "", target[261] = "";
    bool sorting = how == 0 || how == 1;
    if (sorting) {
        lstrcpynA(original, dds->szDataFile, sizeof original);
        DataClose(hwnd, dds, 0);
        if (!OpenForRebuild(hwnd, dds)) {
            DataOpen(hwnd, dds);
            return -1;
        }
        // The archive takes a copy: the data file keeps its name until the new one is complete.
        if (CopyToArchive(hwnd, original, archive, dds->hDataFile) != 0) {
            KeepOriginal(hwnd, dds, original, archive);
            return -1;
        }
        MessageShowText(hwnd, 420, archive, MB_OK | MB_ICONINFORMATION);
        lstrcpynA(target, original, sizeof target);
    } else {
        lstrcpynA(target, newPath, sizeof target);
    }

    // The new file is built under a name of its own beside the target and takes the target's name only
    // when it is complete and flushed, so that a rebuild cut short never leaves a part file in its place.
    RebuildTempName(target, newPath, sizeof newPath);
    lstrcpynA(dds->szRebuildFile, newPath, sizeof dds->szRebuildFile);
    for (;;) {
        dds->hRebuildFile = CreateFileA(newPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (dds->hRebuildFile != INVALID_HANDLE_VALUE) break;
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, newPath, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
            dds->hRebuildFile = INVALID_HANDLE_VALUE;
            if (sorting) KeepOriginal(hwnd, dds, original, archive);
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
        if (how == 1 && CleanRecord(hwnd, dds, logicPass) != 0) {
            complete = false;
            break;
        }
        if (WriteRecord(hwnd, dds, SERIAL_FILE_REBUILD, 0) != 0) {
            complete = false;
            break;
        }
    }
    RebuildBoxClose(opened);
    if (complete && IsOpen(dds->hRebuildFile) && !FlushFileBuffers(dds->hRebuildFile)) {
        MessageShowFile(hwnd, MSG_FILE_FLUSH, newPath, MB_OK | MB_ICONEXCLAMATION);
        complete = false;
    }
    CloseFile(&dds->hRebuildFile);
    memset(&dds->key, 0, sizeof dds->key);
    SetCursor(cursor);
    if (complete) {
        if (sorting) CloseFile(&dds->hDataFile);
        while (!MoveFileExA(newPath, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            if (MessageShowFile(hwnd, MSG_FILE_MOVE, target, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
                IDRETRY) {
                complete = false;
                break;
            }
        }
    }
    if (!complete) {
        DeleteFileA(newPath);
        if (sorting) {
            KeepOriginal(hwnd, dds, original, archive);
        } else {
            MessageShowText(hwnd, 414, target, MB_OK | MB_ICONEXCLAMATION);
        }
        return -1;
    }
    if (sorting) lstrcpynA(dds->szDataFile, original, sizeof dds->szDataFile);
    return 0;
}
