// Open data file: choose another data file of the project, open it with its side files, scan it
// and show its first record.
#include "datawindow/open_data_file.h"

#include <cstdio>
#include <cstring>

#include "common/ads.h"
#include "common/messages.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "datawindow/modes.h"
#include "records/serial_index.h"
#include "records/serial_scan.h"
#include "datawindow/data_file_dialogs.h"

// Switches the data window to another data file: a path is proposed and chosen, then recorded in
// the settings and the session, and the file is opened and scanned into the serial index. The
// order matters, because the scan needs the open file and a record begins only once a list row has
// been selected. A failed scan empties the index and closes the file again before giving -1. A
// file without rows still succeeds, but no record is begun.
int OpenChosenDataFile(HWND hwnd, DDS* dds, const char* path) {
    snprintf(lpads->szLastDataFile, sizeof lpads->szLastDataFile, "%s", path);
    snprintf(dds->szDataFile, sizeof dds->szDataFile, "%s", path);
    size_t len = strlen(path);
    // The name test looks at the last 11 characters, which are "Partial." plus a three-letter
    // extension, in either case. Something must precede them, so a bare "Partial.cba" does not
    // match but "C:\Partial.cba" does.
    dds->bPartialData =
        lpads->cSwitch[10] == 'F' || (len > 11 && _strnicmp(path + len - 11, "Partial.", 8) == 0);
    VerbatimFileName(dds);
    HistoryFileName(hwnd, dds);
    if (lpads->cSwitch[0] != 'D') MessageShowFile(hwnd, 463, szProjectPath, MB_OK | MB_ICONEXCLAMATION);
    // The files of the data open before are closed first.
    if (dds->hDataFile != INVALID_HANDLE_VALUE || dds->hHistoryFile != INVALID_HANDLE_VALUE)
        DataClose(hwnd, dds, 1);
    dds->nSerialMain = dds->nListCount = 0;
    dds->nHighSerial = 0;
    if (DataOpen(hwnd, dds) != 0) return -1;
    if (SerialScanMain(hwnd, dds, 1) != 0) {
        SerialIndexReset(hwnd, dds);
        DataClose(hwnd, dds, 0);
        return -1;
    }
    dds->bDataEmpty = dds->nSerialMain == 0;
    SetDataWindowTitle(hwnd, dds);
    if (dds->nSerialMain > 0) {
        SetVovevMode(hwnd, dds, 5);
        if (SerialListSelect(hwnd, dds, 1) == 0) BeginRecordVovev(hwnd, dds);
    }
    return 0;
}

int OpenDataFile(HWND hwnd, DDS* dds) {
    char proposed[261];
    if (lpads->szLastDataFile[0] != 0) {
        snprintf(proposed, sizeof proposed, "%s", lpads->szLastDataFile);
    } else {
        snprintf(proposed, sizeof proposed, "%s", szProjectPath);
        size_t len = strlen(proposed);
        // The three letters are overwritten in place, so the length and terminator stay as they
        // are: "Shop.xyz" becomes "Shop.cba".
        if (len >= 3) memcpy(proposed + len - 3, lpads->cSwitch[6] == 'A' ? "asc" : "cba", 3);
    }
    char path[261], title[261] = "";
    snprintf(path, sizeof path, "%s", proposed);
    // An empty path counts as no choice, even when the dialog reports success, and nothing open is
    // touched.
    if (ChooseDataFile(hwnd, lpads->cSwitch[6] == 'A' ? 1 : 0, 0, lpads->szStartDir, dds->szDataFile, path,
                       title) != 0 ||
        path[0] == 0)
        return -1;
    return OpenChosenDataFile(hwnd, dds, path);
}
