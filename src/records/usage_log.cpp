// Usage log lines and per-study record backups in the program-data folder ("Velto Ltd").
#include "records/usage_log.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/file_bytes.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "questionnaire/project.h"
#include "records/verbatim_line.h"
#include "records/record_io.h"

namespace {

// Appends log lines to a daily file per user, and copies of records to backup files per study,
// below the program-data folder. VovevLogWrite and RecordBackup each build their folder path level
// by level on first use and keep it in the DDS, so later calls go straight to the file. Files are
// opened, extended and closed again within each call. RecordBackup writes verbatims before the
// fixed-column record, and a failure in the first part doesn't stop the second.
const char kCompany[] = "Velto Ltd";
const char kVerbatimHeader[] =
    "Serial,<Date>,<Time>,<User>,<Which>,Entry,Value,<Verbatim>,<VerbatimEntry>\r\n";

// Returns -1 so that callers can show the message and leave in one statement.
int Warn(HWND hwnd, const char* text) {
    ShowMessageBox(hwnd, text, "ZARPO", MB_OK | MB_ICONWARNING);
    return -1;
}

// A plain file with this name doesn't count as the folder.
bool FolderThere(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder exists afterwards (made when missing).
bool EnsureFolder(const std::string& path) {
    // The second look covers another program making the folder between the first look and the
    // creation. CreateDirectoryA makes one level, so callers must ensure the parent first.
    return FolderThere(path) || CreateDirectoryA(path.c_str(), nullptr) || FolderThere(path);
}

bool ProgramDataFolder(std::string* out) {
    char buffer[MAX_PATH + 1] = "";
    DWORD n = GetEnvironmentVariableA("PROGRAMDATA", buffer, sizeof buffer);
    // 0 means the variable is missing or empty; a result as large as the buffer means that the
    // value didn't fit.
    if (n == 0 || n >= sizeof buffer) return false;
    *out = buffer;
    // Callers add their own backslash, so trailing separators are cut here.
    while (!out->empty() && (out->back() == '\\' || out->back() == '/'))
        out->pop_back();
    return !out->empty();
}

// The study name as a single folder name inside DataBackup: characters that would name another folder
// or a drive (separators, colon) and those no file name may hold become "_"; trailing blanks and dots,
// which the file system drops, are cut. Empty when nothing usable is left (e.g. "..").
std::string StudyFolderName(const char* study) {
    std::string out;
    for (const char* p = study; *p; ++p) {
        // As a signed char, a letter above 127 would be negative and be taken for a control
        // character. By these rules "A/B:1. " becomes "A_B_1".
        unsigned char c = (unsigned char)*p;
        out += c < 32 || strchr("\\/:*?\"<>|", c) != nullptr ? '_' : (char)c;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    size_t start = out.find_first_not_of(' ');
    out = start == std::string::npos ? std::string() : out.substr(start);
    if (out.find_first_not_of('.') == std::string::npos) out.clear();
    return out;
}

// Opens for appending (created when missing); *created tells whether it is new.
HANDLE OpenAppend(const char* path, bool* created) {
    // With append access alone, each write goes to the current end of the file, so copies sharing
    // the file don't write over one another's lines.
    HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_ALWAYS reports an existing file through the last error even on success, so it must be
    // read before another call changes it.
    if (created != nullptr) *created = h != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
    return h;
}

bool VerbatimValuePresent(DDS* dds, const IDS& d) {
    int32_t v;
    // Copying the bytes works at any offset, also one that isn't aligned for a 32-bit read.
    memcpy(&v, dds->lpValues + d.nValueOffset, 4);
    return v != MISSING_LONG;
}

} // namespace

int VovevLogWrite(const char* text, const char* tag) {
    DDS* dds = lpdds;
    // Having no session, or a dialler logoff, counts as success with nothing logged.
    if (dds == nullptr || dds->bDiallerLogoff) return 0;
    HWND hwnd = dds->hwnd;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char head[64];
    // A line looks like "24/03/09 14:05:07 [tag] text".
    snprintf(head, sizeof head, "%02d/%02d/%02d %02d:%02d:%02d [", now.wYear % 100, now.wMonth, now.wDay,
             now.wHour, now.wMinute, now.wSecond);
    std::string line = std::string(head) + (tag ? tag : "") + "] " + (text ? text : "") + "\n";

    // The path is built once and reused while it stays set, so a session running past midnight
    // goes on in the file of its first logged day. A failed folder step leaves it empty, and the
    // next call tries again.
    if (dds->szUsageFile[0] == 0) {
        std::string folder;
        if (!ProgramDataFolder(&folder)) return Warn(hwnd, "Unable to get Program Data folder");
        folder += std::string("\\") + kCompany;
        if (!EnsureFolder(folder)) return Warn(hwnd, "Unable to create Velto Ltd folder in Program Data");
        folder += "\\VovevLogs";
        if (!EnsureFolder(folder)) return Warn(hwnd, "Unable to create VovevLogs folder in Program Data");
        char month[16];
        snprintf(month, sizeof month, "\\%04d %02d", now.wYear, now.wMonth);
        folder += month;
        if (!EnsureFolder(folder))
            return Warn(hwnd, "Unable to create VovevLogs monthly folder in Program Data");
        // On 9 March 2024 the file name starts with "2024 03 09 " and lies in the folder "2024
        // 03".
        char day[32];
        snprintf(day, sizeof day, "\\%04d %02d %02d ", now.wYear, now.wMonth, now.wDay);
        std::string file = folder + day + lpads->szLogin + ".log";
        lstrcpynA(dds->szUsageFolder, folder.c_str(), sizeof dds->szUsageFolder);
        lstrcpynA(dds->szUsageFile, file.c_str(), sizeof dds->szUsageFile);
    }
    if (dds->bDiallerLogoff) return 0;
    HANDLE h = OpenAppend(dds->szUsageFile, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Warn(hwnd, "Unable to open VovevLogs file");
    bool ok = WriteAllBytes(h, line);
    CloseHandle(h);
    return ok ? 0 : Warn(hwnd, "Unable to write to VovevLogs file");
}

int RecordBackup(HWND hwnd, DDS* dds, int target, int verbatim) {
    // These cases return -1 without a message: an unknown target, no study name, or data that
    // isn't in ASCII form.
    if ((target != 1 && target != 2) || projset.szStudyName[0] == 0 || !dds->bAsciiData) return -1;
    if (dds->szBackupFolder[0] == 0) {
        std::string folder;
        if (!ProgramDataFolder(&folder)) return Warn(hwnd, "Unable to get Program Data folder");
        folder += std::string("\\") + kCompany;
        if (!EnsureFolder(folder))
            return Warn(hwnd, "Unable to create Velto Ltd data backup folder in Program Data");
        folder += "\\DataBackup";
        if (!EnsureFolder(folder)) return Warn(hwnd, "Unable to create DataBackup folder in Program Data");
        // The study name comes from the master file: it must stay one folder inside DataBackup.
        std::string study = StudyFolderName(projset.szStudyName);
        if (study.empty()) return Warn(hwnd, "Unable to create backup study folder in Program Data");
        folder += "\\" + study;
        if (!EnsureFolder(folder)) return Warn(hwnd, "Unable to create backup study folder in Program Data");
        lstrcpynA(dds->szBackupFolder, folder.c_str(), sizeof dds->szBackupFolder);
    }
    // Target 1 gives the "Main" files and target 2 the "Appt" files.
    std::string base = std::string(dds->szBackupFolder) + (target == 1 ? "\\Main" : "\\Appt");
    int result = 0;

    std::string serialField;
    int width = lpads->nSerialWidth;
    // The field is brought to exactly nSerialWidth characters, which the copy into the record
    // below relies on: serial 42 with width 6 becomes "000042".
    if (width > 0) {
        char digits[32];
        snprintf(digits, sizeof digits, "%lld", (long long)dds->key.nSerial);
        serialField = digits;
        if ((int)serialField.size() < width)
            serialField.insert(0, width - serialField.size(), '0');
        else
            serialField.resize(width);
    }

    if (verbatim == 1 && dds->bHasVerbatim) {
        bool created = false;
        std::string path = base + " Verbatim.csv";
        HANDLE h = OpenAppend(path.c_str(), &created);
        if (h == INVALID_HANDLE_VALUE) {
            result = Warn(hwnd, "Unable to backup verbatims");
        } else {
            bool ok = true;
            // The header goes in just when this call made the file. If it can't be written, ok
            // skips the lines below, but the handle is still closed.
            if (created && !WriteAllBytes(h, kVerbatimHeader)) {
                result = Warn(hwnd, "Unable to write backup verbatims header");
                ok = false;
            }
            SYSTEMTIME now;
            GetLocalTime(&now);
            char date[64] = "", time[16];
            GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, sizeof date);
            snprintf(time, sizeof time, "%02d:%02d", now.wHour, now.wMinute);
            char field[40] = "", text[40] = "";
            if (ok && SerialToField(hwnd, dds, field, text) != 0) {
                result = -1;
                ok = false;
            }
            std::vector<char> line(VERBATIM_LINE_SIZE);
            for (int i = 0; ok && i < dds->nPdsAll; ++i) {
                const IDS& d = dds->pdsAll[i];
                // Rows count here when they are verbatims in state 3 and hold something other than
                // MISSING_LONG.
                if (d.nValueType != VALUE_VERBATIM || d.nState != 3 || !VerbatimValuePresent(dds, d))
                    continue;
                int n = VerbatimLineBuild(hwnd, dds, i, text, date, time, line.data(), VERBATIM_LINE_SIZE);
                // A length of 0 or less adds no line and isn't reported here. A failed write ends
                // the loop through ok.
                if (n > 0 && !WriteAllBytes(h, std::string(line.data(), n))) {
                    result = Warn(hwnd, "Unable to write backup verbatims");
                    ok = false;
                }
            }
            CloseHandle(h);
        }
    }

    char* buffer = dds->lpOutside;
    int jobLength = (int)strlen(projset.szJobNumber);
    // Columns count from 1, so column 1 lies at buffer + 1. A job number of 3 characters at
    // location 5 fills columns 5 to 7 and needs an extent of at least 7; otherwise it is left out.
    if (lpads->nJobLocation > 0 && jobLength > 0 && lpads->nJobLocation + jobLength - 1 <= dds->nColumnExtent)
        memcpy(buffer + lpads->nJobLocation, projset.szJobNumber, jobLength);
    // Both copies change the record text in lpOutside itself, so the job number and serial remain
    // there after the backup.
    if (width > 0 && lpads->nSerialLocation > 0 && lpads->nSerialLocation + width - 1 <= dds->nColumnExtent)
        memcpy(buffer + lpads->nSerialLocation, serialField.data(), width);
    // Taken by length rather than up to a terminator, so each record has the full nColumnExtent
    // characters before its line end.
    std::string data(buffer + 1, dds->nColumnExtent);
    data += "\r\n";
    std::string path = base + ".asc";
    HANDLE h = OpenAppend(path.c_str(), nullptr);
    if (h == INVALID_HANDLE_VALUE) return Warn(hwnd, "Unable to backup data");
    bool ok = WriteAllBytes(h, data);
    CloseHandle(h);
    if (!ok) return Warn(hwnd, "Unable to write backup data");
    // Still -1 when the verbatim part failed, although the record itself has been written.
    return result;
}
