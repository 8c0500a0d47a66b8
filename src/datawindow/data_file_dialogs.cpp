// Data-file open and save dialogs.
#include "datawindow/data_file_dialogs.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/file_boxes.h"
#include "common/messages.h"
#include "common/paths.h"
#include "datawindow/data_listings.h"
#include "records/data_rebuild.h"

namespace {

// Lets the operator choose data files and refuses unsuitable ones with a message before any caller
// uses them. A single choice goes through the dialog, the suffix check, the comparison with the
// open data file and then, depending on the mode, a test that the file exists or can be created. A
// multiple choice is split into names, each checked in turn. Rebuilding uses the single choice in
// save mode when a new file is to be written, then hands the work on together with the record
// logic callback.
void ErrorBox(HWND hwnd, DWORD err) {
    char hex[40];
    snprintf(hex, sizeof hex, "Hex error number %lx", (unsigned long)err);
    ShowMessageBox(hwnd, "Data file name error", hex, MB_OK | MB_ICONEXCLAMATION);
}

// A folder of that name counts as not existing, and so does a path whose attributes cannot be
// read.
bool Exists(const char* path) {
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

int CheckDataFileSuffix(HWND hwnd, int fixedFormat, const char* path) {
    size_t len = strlen(path);
    // Only a dot exactly four characters from the end counts: data.cba gives cba, while data.cbax
    // or a bare name gives an empty extension and is refused.
    const char* ext = len >= 4 && path[len - 4] == '.' ? path + len - 3 : "";
    if (fixedFormat) {
        if (_stricmp(ext, "asc") == 0 || _stricmp(ext, "uni") == 0) return 0;
        ShowMessageBox(hwnd, "You must use the correct suffix for fixed format data files (.asc or .uni)",
                       path, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (_stricmp(ext, "cba") == 0) return 0;
    ShowMessageBox(hwnd, "You must use the correct suffix for binary data files (*.cba)", path,
                   MB_OK | MB_ICONEXCLAMATION);
    return -1;
}

int ChooseDataFile(HWND hwnd, int fixedFormat, int mode, const char* initialDir, const char* currentDataFile,
                   char* path, char* title) {
    // Modes 0 and 2 propose only a file that is already there; modes 1 and 3 keep a new name as
    // the proposal.
    if ((mode == 0 || mode == 2) && !Exists(path)) path[0] = 0;
    title[0] = 0;
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter =
        fixedFormat ? "Fixed format data file (asc,uni)\0*.asc;*.uni\0" : "Binary data file (cba)\0*.cba\0";
    ofn.lpstrDefExt = fixedFormat ? "asc" : "cba";
    ofn.lpstrFile = path;
    ofn.nMaxFile = 260;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 260;
    ofn.lpstrInitialDir = initialDir;
    bool save = mode >= 2;
    ofn.lpstrTitle = save ? "Save ZARPO Data file" : "Open ZARPO Data file";
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (mode == 0) ofn.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (save) ofn.Flags |= OFN_OVERWRITEPROMPT;
    for (int attempt = 0;; ++attempt) {
        BOOL ok = save ? SaveFileBox(&ofn) : OpenFileBox(&ofn);
        if (ok) break;
        DWORD err = FileBoxError();
        // The dialog fails at once if the proposed name is invalid. The name is cleared and the
        // dialog tried once more; a second failure is reported like other errors.
        if (err == FNERR_INVALIDFILENAME && attempt == 0) {
            path[0] = 0;
            continue;
        }
        // An error of zero ends the choice without a message.
        if (err != 0) ErrorBox(hwnd, err);
        return -1;
    }
    if (CheckDataFileSuffix(hwnd, fixedFormat, path) != 0) return -1;
    if (currentDataFile != nullptr && _stricmp(path, currentDataFile) == 0) {
        MessageShowText(hwnd, 130, path, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (mode == 0) {
        if (Exists(path)) return 0;
        MessageShowText(hwnd, 106, path, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    // Mode 3 returns here, before the file system is touched.
    if (mode == 3) return 0;
    for (;;) {
        // Opening is the real test of the name. OPEN_ALWAYS creates a missing file but keeps the
        // contents of an existing one; CREATE_ALWAYS empties it, so in mode 2 the old contents are
        // gone once this succeeds.
        HANDLE h = mode == 1
                       ? CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr)
                       : CreateFileA(path, 0, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return 0;
        }
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return -1;
    }
}

int CheckDataFileSelection(HWND hwnd, const char* currentDataFile, const char* buffer) {
    const char* first = buffer;
    const char* next = first + strlen(first) + 1;
    std::string folder;
    std::vector<std::string> names;
    // A second zero right after the first string means one full path. Otherwise the first string
    // is the folder and the names follow, each zero-terminated, up to an empty one.
    if (*next == 0) {
        char dir[261], name[261], ext[261];
        SplitPathName(first, dir, sizeof dir, name, sizeof name, ext, sizeof ext);
        folder = dir;
        names.push_back(ext[0] ? std::string(name) + "." + ext : std::string(name));
    } else {
        folder = first;
        for (; *next; next += strlen(next) + 1)
            names.push_back(next);
    }
    for (const std::string& name : names) {
        std::string joined = folder + "\\" + name;
        if (currentDataFile != nullptr && _stricmp(joined.c_str(), currentDataFile) == 0) {
            MessageShowText(hwnd, 130, joined.c_str(), MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        // The first name that fails rejects the whole selection, so a positive result means that
        // all names passed.
        if (DataFilePath(hwnd, joined.c_str()) != 0) return -1;
    }
    return (int)names.size();
}

int ChooseDataFiles(HWND hwnd, const char* initialDir, const char* currentDataFile, char* buffer, int size) {
    memset(buffer, 0, size);
    bool ascii = lpads->cSwitch[6] == 'A';
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = ascii ? "ASCII data file (asc)\0*.asc\0" : "Binary data file (cba)\0*.cba\0";
    ofn.lpstrDefExt = ascii ? "asc" : "cba";
    ofn.lpstrFile = buffer;
    // The buffer was zeroed and the dialog is told one byte less, so the last byte remains zero
    // and the walk over the names finds its end.
    ofn.nMaxFile = size - 1;
    ofn.lpstrInitialDir = initialDir;
    ofn.lpstrTitle = "Open one or more ZARPO data files";
    // OFN_EXPLORER makes the dialog separate the names with zeros, which CheckDataFileSelection
    // relies on; the old style separates them with spaces.
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST |
                OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!OpenFileBox(&ofn)) {
        DWORD err = FileBoxError();
        if (err != 0) ErrorBox(hwnd, err);
        return -1;
    }
    return CheckDataFileSelection(hwnd, currentDataFile, buffer);
}

int RebuildDataFile(HWND hwnd, DDS* dds, int how) {
    char newPath[261] = "";
    // For other values of how, newPath is passed on empty.
    if (how == 2) {
        char title[261] = "";
        if (ChooseDataFile(hwnd, dds->bAsciiData, 2, dds->szStartDir, dds->szDataFile, newPath, title) != 0)
            return -1;
        // The dialog made the file to test the name.
        if (GetFileAttributesA(newPath) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(newPath))
            MessageShowFile(hwnd, MSG_FILE_DELETE, newPath, MB_OK | MB_ICONEXCLAMATION);
    }
    return RebuildDataFileTo(hwnd, dds, how, newPath, RecordLogicPass);
}
