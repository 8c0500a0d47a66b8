// Settings files of the program: where they live, the program settings, the station number file and
// the recent-project lists. Their boxes are plain boxes titled with the file's path.
#include "common/settings.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/file_boxes.h"
#include "common/file_bytes.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/program.h"
#include "shell_ids.h"

// Reads and writes small text files in one settings folder, which GetSettingsFolder takes from
// IniWhere.txt in the program folder, with a built-in default to fall back on. ProgramSettings(1)
// fills iniSettings with defaults and lays the file's values over them; ProgramSettings(2) writes
// the fields back, so a change is made between the two, as ChooseProgram does. The station number
// travels through lpads->nStation, and lpads must be set before the folder is looked up. The last
// functions scale waiting times by a percentage kept for the run.
IniSettings iniSettings;

namespace {

// Null counts as an empty text, and a text that is too long is cut to size - 1 characters plus the
// terminator. The two buffers must not overlap.
void CopyText(char* out, int size, const char* text) {
    snprintf(out, size, "%s", text ? text : "");
}

std::string InFolder(const char* folder, const char* name) {
    return std::string(folder) + "\\" + name;
}

int Box(HWND hwnd, const char* text, const std::string& path, UINT type) {
    return ShowMessageBox(hwnd, text, path.c_str(), type);
}

const char* YesNo(int on) {
    return on ? "Yes" : "No";
}

// The value of the key's first occurrence, up to the next CR; false when the key or the CR is missing.
bool FindValue(const std::string& text, const char* key, std::string* value) {
    size_t at = text.find(key);
    if (at == std::string::npos) return false;
    // The keys are passed with their '=', so the value begins right behind the key.
    size_t start = at + strlen(key);
    size_t cr = text.find('\r', start);
    if (cr == std::string::npos) return false;
    *value = text.substr(start, cr - start);
    return true;
}

// Only the beginning has to match, in either case, so "YES" and "yes " both count as Yes.
bool StartsWithNoCase(const std::string& value, const char* word) {
    size_t n = strlen(word);
    return value.size() >= n && _strnicmp(value.c_str(), word, n) == 0;
}

// szUseForHarbinet gets no default: it keeps what it held, which is empty on the first load of a
// run.
void SetDefaults(const char* folder) {
    CopyText(iniSettings.szProjectDir, sizeof iniSettings.szProjectDir, folder);
    CopyText(iniSettings.szPrintStyleDir, sizeof iniSettings.szPrintStyleDir, folder);
    CopyText(iniSettings.szUseForView, sizeof iniSettings.szUseForView, "notepad.exe");
    CopyText(iniSettings.szUseForEdit, sizeof iniSettings.szUseForEdit, "notepad.exe");
    CopyText(iniSettings.szUseForCSV, sizeof iniSettings.szUseForCSV, "notepad.exe");
    // ProgramSettings looks only for the word that differs from each of these three values, so
    // they have to be set before the file is read.
    iniSettings.bUseDirectEdit = 0;
    iniSettings.bUseDirectCSV = 0;
    iniSettings.bUseTablesGlobal = 1;
}

void WriteSettingsFile() {
    char folder[261];
    GetSettingsFolder(folder, sizeof folder);
    std::string path = InFolder(folder, SettingsFileName(GetProgramKind()));
    std::string text;
    // The keys must match those ProgramSettings searches for, and the CR is needed as well, since
    // FindValue takes a value only when a CR ends it.
    text += std::string("ProjectDirectory=") + iniSettings.szProjectDir + "\r\n";
    text += std::string("PrintStyleDirectory=") + iniSettings.szPrintStyleDir + "\r\n";
    text += std::string("UseForEdit=") + iniSettings.szUseForEdit + "\r\n";
    text += std::string("UseForView=") + iniSettings.szUseForView + "\r\n";
    text += std::string("UseForCSV=") + iniSettings.szUseForCSV + "\r\n";
    text += std::string("UseDirectEdit=") + YesNo(iniSettings.bUseDirectEdit) + "\r\n";
    text += std::string("UseTablesGlobal=") + YesNo(iniSettings.bUseTablesGlobal) + "\r\n";
    text += std::string("UseDirectCSV=") + YesNo(iniSettings.bUseDirectCSV) + "\r\n";
    text += std::string("UseForHarbinet=") + iniSettings.szUseForHarbinet + "\r\n";

    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // The first attempt may have failed because the folder does not exist yet. Creating it and
        // trying once more covers that case; CreateDirectoryA makes only the last level of the
        // path.
        CreateDirectoryA(folder, nullptr);
        h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        Box(nullptr, "Unable to create file", path, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!WriteAllBytes(h, text)) Box(nullptr, "Unable to write file", path, MB_OK | MB_ICONEXCLAMATION);
    CloseHandle(h);
}

// Opens a file for reading, asking Retry/Cancel while it cannot be opened; false after Cancel.
bool OpenWithRetry(HWND hwnd, const std::string& path, HANDLE* out) {
    for (;;) {
        *out = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (*out != INVALID_HANDLE_VALUE) return true;
        if (Box(hwnd, "Unable to open file", path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return false;
    }
}

// Reads up to max bytes, asking Retry/Cancel on a failed read; false after Cancel.
bool ReadWithRetry(HWND hwnd, HANDLE h, const std::string& path, char* buffer, DWORD max, DWORD* got) {
    for (;;) {
        // Each attempt starts at byte 0 again, so a retry doesn't depend on where the failed read
        // left the file pointer.
        SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        if (ReadFile(h, buffer, max, got, nullptr)) return true;
        if (Box(hwnd, "Unable to read file", path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return false;
    }
}

} // namespace

// For the kinds with a row in the build kinds' table these names equal szIniName plus ".txt". Kind
// 1 has a file of its own, and the rest, kind 11 among them, share IniZAR.txt.
const char* SettingsFileName(int kind) {
    switch (kind) {
    case 31:
    case 32:
        return "IniVovev.txt";
    case 21:
        return "IniCorvane.txt";
    case 10:
        return "IniCati.txt";
    case 12:
        return "IniVask.txt";
    case 1:
        return "IniView.txt";
    default:
        return "IniZAR.txt";
    }
}

// Programs that open the same type of project share a list: 31 and 32 use one, 21 has its own, and
// the other kinds use the third.
const char* RecentListName(int kind) {
    if (kind == 31 || kind == 32) return "IniZIF.txt";
    if (kind == 21) return "IniZRFX.txt";
    return "IniZDF.txt";
}

void GetSettingsFolder(char* folder, int size) {
    // The default goes in first, so each early return below leaves the caller with a usable
    // folder.
    CopyText(folder, size, SETTINGS_DEFAULT_FOLDER);
    std::string path = InFolder(lpads->szProgramDir, "IniWhere.txt");
    HANDLE h;
    for (;;) {
        h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        // Only a missing file leads to creating it; other errors, such as a sharing conflict, go
        // to the Retry box. The error code has to be read before another system call can replace
        // it.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            // A new installation: name the default folder, so that later starts find it.
            HANDLE w = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
            // If the file cannot be created either, for instance in a folder without write access,
            // control falls through to the same Retry box.
            if (w != INVALID_HANDLE_VALUE) {
                bool ok = WriteAllBytes(w, SETTINGS_DEFAULT_FOLDER "\r\n");
                CloseHandle(w);
                if (ok) return;
                Box(nullptr, "Unable to write file", path, MB_OK | MB_ICONEXCLAMATION);
                return;
            }
        }
        if (Box(nullptr, "Unable to open file", path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) return;
    }
    char text[260] = "";
    DWORD got = 0;
    // One byte less than the buffer is requested, which leaves room for the terminator at
    // text[got].
    bool read = ReadWithRetry(nullptr, h, path, text, 259, &got);
    CloseHandle(h);
    if (!read) return;
    text[got] = 0;
    // Only the first line counts; whatever follows the first CR or LF is ignored.
    size_t len = strcspn(text, "\r\n");
    text[len] = 0;
    // A length equal to size is refused too, because the terminator would no longer fit.
    if (len == 0 || (int)len >= size) {
        Box(nullptr, "Faulty path in file", path, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // InFolder adds its own backslash, so one at the end is dropped: "D:\Set\" becomes "D:\Set".
    if (text[len - 1] == '\\') text[len - 1] = 0;
    CopyText(folder, size, text);
}

// Type 1 loads, type 2 saves, and other values do nothing.
void ProgramSettings(int type) {
    if (type == 2) {
        WriteSettingsFile();
        return;
    }
    if (type != 1) return;
    char folder[261];
    GetSettingsFolder(folder, sizeof folder);
    std::string path = InFolder(folder, SettingsFileName(GetProgramKind()));
    // The defaults come before the file, so a key that is absent, or a file that cannot be read,
    // leaves usable values.
    SetDefaults(folder);

    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without a file to open, one is written from the defaults just set, which gives the user
    // something to edit.
    if (h == INVALID_HANDLE_VALUE) {
        WriteSettingsFile();
        return;
    }
    char buffer[2001];
    DWORD got = 0;
    BOOL ok = ReadFile(h, buffer, 2000, &got, nullptr);
    CloseHandle(h);
    if (!ok) {
        Box(nullptr, "Unable to read file", path, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The string takes its length from got, so the buffer needs no terminator. Text beyond the
    // first 2000 bytes is not looked at.
    std::string text(buffer, got);
    const struct {
        const char* key;
        char* field;
        size_t size;
    } texts[] = {
        {"ProjectDirectory=", iniSettings.szProjectDir, sizeof iniSettings.szProjectDir},
        {"PrintStyleDirectory=", iniSettings.szPrintStyleDir, sizeof iniSettings.szPrintStyleDir},
        {"UseForView=", iniSettings.szUseForView, sizeof iniSettings.szUseForView},
        {"UseForEdit=", iniSettings.szUseForEdit, sizeof iniSettings.szUseForEdit},
        {"UseForCSV=", iniSettings.szUseForCSV, sizeof iniSettings.szUseForCSV},
        {"UseForHarbinet=", iniSettings.szUseForHarbinet, sizeof iniSettings.szUseForHarbinet},
    };
    std::string value;
    // A key that is present with nothing after its '=' replaces the default with an empty text;
    // only a missing key keeps it.
    for (const auto& t : texts)
        if (FindValue(text, t.key, &value)) CopyText(t.field, (int)t.size, value.c_str());
    if (FindValue(text, "UseDirectEdit=", &value) && StartsWithNoCase(value, "Yes"))
        iniSettings.bUseDirectEdit = 1;
    if (FindValue(text, "UseDirectCSV=", &value) && StartsWithNoCase(value, "Yes"))
        iniSettings.bUseDirectCSV = 1;
    if (FindValue(text, "UseTablesGlobal=", &value) && StartsWithNoCase(value, "No"))
        iniSettings.bUseTablesGlobal = 0;
}

std::string StationFilePath() {
    char folder[261];
    GetSettingsFolder(folder, sizeof folder);
    return InFolder(folder, "IniStn.txt");
}

// True means that lpads->nStation holds a number above 0. A missing file gives false without a
// box; Cancel or a faulty number also gives false, and after a faulty number nStation holds the
// rejected value.
bool ReadStationNumber(HWND hwnd) {
    std::string path = StationFilePath();
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        HANDLE h;
        if (OpenWithRetry(hwnd, path, &h)) {
            char text[50] = "";
            DWORD got = 0;
            bool read = ReadWithRetry(hwnd, h, path, text, 49, &got);
            CloseHandle(h);
            if (read) {
                text[got] = 0;
                // strtol stops at the first character that is not a digit, so "12" with its line
                // end gives 12. A text without a number gives 0, which the next test rejects.
                lpads->nStation = (int32_t)strtol(text, nullptr, 10);
                if (lpads->nStation > 0) return true;
                Box(hwnd, "Faulty station number in file", path, MB_OK | MB_ICONINFORMATION);
            }
        }
    }
    return false;
}

void WriteStationNumber(HWND hwnd) {
    std::string path = StationFilePath();
    HANDLE h;
    for (;;) {
        // CREATE_ALWAYS empties an existing file, so no digits of a longer old number remain
        // behind the new one.
        h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        // Cancel keeps the number for this run only.
        if (Box(hwnd, "Unable to create file", path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) return;
    }
    char line[32];
    snprintf(line, sizeof line, "%d\r\n", (int)lpads->nStation);
    if (!WriteAllBytes(h, line)) Box(hwnd, "Unable to write file", path, MB_OK | MB_ICONEXCLAMATION);
    CloseHandle(h);
}

void AddRecentProject(const char* path) {
    char folder[261];
    GetSettingsFolder(folder, sizeof folder);
    std::string file = InFolder(folder, RecentListName(GetProgramKind()));
    std::string line = std::string(path) + "\r\n";

    // CREATE_NEW succeeds only when there is no list yet, so this path cannot overwrite entries;
    // an existing list goes on to the append below.
    HANDLE h =
        CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        bool ok = WriteAllBytes(h, line);
        CloseHandle(h);
        if (ok) return;
        // A partly written new list is appended to below like any other.
    }

    HANDLE watch = INVALID_HANDLE_VALUE;
    for (;;) {
        for (int tries = 0; tries < 10; ++tries) {
            // Sharing for reading only keeps other writers out while the line is appended, so
            // lines from two running programs cannot mix. The open fails while another program is
            // writing, hence the repeated tries.
            h = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                if (watch != INVALID_HANDLE_VALUE) FindCloseChangeNotification(watch);
                for (;;) {
                    // An opened file starts at byte 0, so without this move the new line would
                    // overwrite the oldest entries.
                    SetFilePointer(h, 0, nullptr, FILE_END);
                    if (WriteAllBytes(h, line)) break;
                    if (MessageShowFile(nullptr, MSG_FILE_WRITE, file.c_str(),
                                        MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
                        break;
                }
                CloseHandle(h);
                return;
            }
            // The first failure starts watching the folder and later ones re-arm the watch. Each
            // wait ends at a write in the folder, at new input or after 100 ms, so the ten tries
            // wait about a second at most before the user is asked.
            if (watch == INVALID_HANDLE_VALUE)
                watch = FindFirstChangeNotificationA(folder, FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
            else
                FindNextChangeNotification(watch);
            if (watch != INVALID_HANDLE_VALUE)
                MsgWaitForMultipleObjects(1, &watch, FALSE, 100, QS_ALLINPUT);
            else
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        }
        // The watch is closed before the box appears, and the reset makes the next round start a
        // fresh one instead of re-arming a closed handle.
        if (watch != INVALID_HANDLE_VALUE) FindCloseChangeNotification(watch);
        watch = INVALID_HANDLE_VALUE;
        if (MessageShowText(nullptr, 123, file.c_str(), MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return;
    }
}

int CALLBACK BrowseFolderCallback(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data) {
    if (msg == BFFM_INITIALIZED) {
        // data is the lParam set by ChooseFolder, the current setting; TRUE tells the box that it
        // is a path text and not an item list.
        SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, data);
    } else if (msg == BFFM_SELCHANGED) {
        char path[MAX_PATH] = "";
        // An item without a file system path fails here, and the status text stays as it was.
        if (SHGetPathFromIDListA((LPCITEMIDLIST)lParam, path))
            SendMessageA(hwnd, BFFM_SETSTATUSTEXTA, 0, (LPARAM)path);
    }
    return 0;
}

int ChooseFolder(HWND hwnd, int which) {
    // The setting is picked by which: 1 is the project folder, any other value the print style
    // folder.
    char* setting = which == 1 ? iniSettings.szProjectDir : iniSettings.szPrintStyleDir;
    char display[MAX_PATH] = "";
    BROWSEINFOA bi = {};
    bi.hwndOwner = hwnd;
    bi.pszDisplayName = display;
    bi.lpszTitle = which == 1 ? "ZARPO - initial folder for project searches"
                              : "ZARPO - initial folder for print style (PRS) searches";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    bi.lpfn = BrowseFolderCallback;
    bi.lParam = (LPARAM)setting;
    LPITEMIDLIST list = SHBrowseForFolderA(&bi);
    if (list != nullptr) {
        char path[MAX_PATH] = "";
        // Cancel gives a null list and leaves the setting alone, as does an empty path. The result
        // is the same 0 in each case, and saving is left to the caller.
        if (SHGetPathFromIDListA(list, path) && path[0]) CopyText(setting, 260, path);
        // The shell allocated the item list and the caller owns it, so it is freed even when no
        // path came out of it.
        CoTaskMemFree(list);
    }
    return 0;
}

void ChooseProgram(HWND hwnd, int command) {
    // Loading first matters because the save at the end writes all the settings: without it,
    // fields changed in the file since the last load would be overwritten.
    ProgramSettings(1);
    const struct {
        int command;
        const char* title;
        char* setting;
    } programs[] = {
        {IDM_OPVIEW, "Program for view", iniSettings.szUseForView},
        {IDM_OPEDIT, "Program for edit", iniSettings.szUseForEdit},
        {IDM_OPCSV, "Program for CSV", iniSettings.szUseForCSV},
        {IDM_OPHARBINET, "ZARPO Harbinet program", iniSettings.szUseForHarbinet},
    };
    const char* title = nullptr;
    char* setting = nullptr;
    for (const auto& p : programs) {
        if (p.command != command) continue;
        title = p.title;
        setting = p.setting;
    }
    if (command == IDD_OPDIREC) ChooseFolder(hwnd, 1);
    if (command == IDM_OPPRS) ChooseFolder(hwnd, 2);
    // For a folder command or an unknown one no row matched, setting is still null, and no file
    // box opens.
    if (setting != nullptr) {
        char file[260];
        // The box edits a copy, so Cancel or an error leaves the setting unchanged.
        CopyText(file, sizeof file, setting);
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = hwnd;
        // The list of filter pairs must end with two zero bytes; the literal's own terminator
        // supplies the second.
        ofn.lpstrFilter = "Windows program (exe)\0*.exe\0DOS program (pif)\0*.pif\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrTitle = title;
        ofn.lpstrDefExt = "exe";
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        if (OpenFileBox(&ofn)) {
            CopyText(setting, 260, file);
        } else {
            DWORD err = FileBoxError();
            if (err != 0) {
                char hex[40];
                snprintf(hex, sizeof hex, "Hex error number %lx", (unsigned long)err);
                ShowMessageBox(hwnd, "Program file name error", hex, MB_OK | MB_ICONEXCLAMATION);
            }
        }
    }
    // This runs after a Cancel too and then writes back the values just loaded.
    ProgramSettings(2);
}

namespace {
// -1 means not yet determined; WaitPercent replaces it on its first call.
int g_waitPercent = -1;
}

int WaitPercent() {
    if (g_waitPercent < 0) {
        char text[16] = "";
        DWORD n = GetEnvironmentVariableA("ZARPO_WAIT_PERCENT", text, sizeof text);
        // n is 0 when the variable is not set, and at least the buffer size when its text doesn't
        // fit. Both give 0, which is out of range and becomes 100, the full wait.
        int value = n > 0 && n < sizeof text ? atoi(text) : 0;
        g_waitPercent = value >= 1 && value <= 100 ? value : 100;
    }
    return g_waitPercent;
}

void SetWaitPercent(int percent) {
    // A value set here before the first WaitPercent call keeps the environment variable from being
    // read at all.
    g_waitPercent = percent >= 1 && percent <= 100 ? percent : 100;
}

DWORD ScaledWait(DWORD ms) {
    if (ms == 0) return 0;
    // The 64-bit product keeps long waits from overflowing: at 100 percent, 32 bits would fail
    // from about 43 million ms. At 10 percent, 250 ms becomes 25.
    DWORD scaled = (DWORD)((uint64_t)ms * (uint64_t)WaitPercent() / 100);
    // A short wait may round down to 0, as 5 ms at 10 percent does; it becomes 1, so only a
    // requested 0 means no wait.
    return scaled > 0 ? scaled : 1;
}
