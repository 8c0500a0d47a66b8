// Start-up checks of the project's files: two names for one file, faults found by the scan, files
// left by a rebuild that did not finish.
#include "records/project_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/fault_messages.h"
#include "common/messages.h"
#include "records/serial_scan.h"

namespace {

bool FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}

std::string FullPath(const char* path) {
    char full[1024] = "";
    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    return n > 0 && n < sizeof full ? std::string(full) : std::string(path);
}

} // namespace

bool SameFile(const char* a, const char* b) {
    if (a == nullptr || b == nullptr || a[0] == 0 || b[0] == 0) return false;
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (FileIdentity(a, &ia) && FileIdentity(b, &ib))
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
               ia.nFileIndexLow == ib.nFileIndexLow;
    return lstrcmpiA(FullPath(a).c_str(), FullPath(b).c_str()) == 0;
}

int ProjectFilesDistinct(HWND hwnd, const VovevDef* def) {
    struct Named {
        const char* key;
        const char* path;
    } files[] = {
        {"Input definition", def->szVovevPath},
        {"QuestionnaireFile=", def->szQuestionnaire},
        {"VovevDataFile=", def->szDataFile},
        {"SerialNumberFile=", def->szSerialFile},
        {"VovevSampleFile=", def->bHasSample ? def->szSampleFile : ""},
        {"Sample index", def->bHasSample ? def->szSampleIndex : ""},
        {"VovevQuotaFile=", def->bHasQuotas ? def->szQuotaFile : ""},
    };
    const int n = (int)(sizeof files / sizeof files[0]);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (!SameFile(files[i].path, files[j].path)) continue;
            char extra[1200];
            snprintf(extra, sizeof extra, "%s\n%s %s\n%s %s", def->szVovevPath, files[i].key, files[i].path,
                     files[j].key, files[j].path);
            MessageShowText(hwnd, MSG_SAME_FILE, extra, MB_OK | MB_ICONSTOP);
            return -1;
        }
    }
    return 0;
}

void ReportScanFaults(HWND hwnd, DDS* dds) {
    std::string first;
    long faults = SerialScanFaults(dds, &first);
    if (faults <= 0) return;
    char extra[1400];
    snprintf(extra, sizeof extra, "%s\nFaults found: %ld\nFirst: %s\nReport: %s", dds->szDataFile, faults,
             first.c_str(), dds->szScanReport[0] ? dds->szScanReport : "(none)");
    MessageShowText(hwnd, MSG_DATA_FILE_FAULTS, extra, MB_OK | MB_ICONEXCLAMATION);
}

void RebuildTempName(const char* dataFile, char* out, int size) {
    snprintf(out, size, "%s.rebuild", dataFile);
}

int RebuildLeftoverCheck(HWND hwnd, const char* dataFile) {
    char temp[300];
    RebuildTempName(dataFile, temp, sizeof temp);
    if (GetFileAttributesA(temp) == INVALID_FILE_ATTRIBUTES) return 0;
    char extra[700];
    snprintf(extra, sizeof extra, "%s\nData file in use: %s", temp, dataFile);
    MessageShowText(hwnd, MSG_LEFTOVER_KEPT, extra, MB_OK | MB_ICONEXCLAMATION);
    return 1;
}
