// The quota file (QUOTA V2): lock, read and write of its lines.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/file_boxes.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/text_fields.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"
#include "records/side_files.h"
#include "records/quota_file.h"

namespace {
const DWORD kQuotaLockBytes = 1000;

bool TryLock(VovevDef* def) {
    static const DWORD waits[] = {0, 200, 400, 600, 800, 0};
    for (DWORD wait : waits) {
        if (def->hQuotaFile != INVALID_HANDLE_VALUE && LockFile(def->hQuotaFile, 0, 0, kQuotaLockBytes, 0))
            return true;
        if (wait) Sleep(ScaledWait(wait));
    }
    return false;
}

int32_t FieldNumber(const char* line, int* at, int size) {
    char field[32] = "";
    CSVGetField(nullptr, line, at, field, size + 1 < (int)sizeof field ? size + 1 : (int)sizeof field);
    return field[0] ? (int32_t)atol(field) : 0;
}

void FreeLines(VovevDef* def) {
    if (def->hglbQuotaLines != nullptr) GlobalFree(def->hglbQuotaLines);
    def->hglbQuotaLines = nullptr;
    def->nQuotaLines = 0;
    if (def->hglbQuotaKept != nullptr) GlobalFree(def->hglbQuotaKept);
    def->hglbQuotaKept = nullptr;
    def->nQuotaKept = 0;
}

// A faulty line as read: the number of good lines before it, its length and its bytes.
struct KeptHead {
    int32_t nBefore;
    int32_t nLength;
};

// Keeps the faulty lines aside so that the next write puts them back where they were: a line this
// station cannot use may be another station's (a newer project), and must not vanish from the file.
bool KeepLines(HWND hwnd, VovevDef* def, const std::vector<std::pair<int32_t, std::string>>& kept) {
    if (kept.empty()) return true;
    size_t bytes = 0;
    for (const auto& k : kept)
        bytes += sizeof(KeptHead) + k.second.size();
    def->hglbQuotaKept = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (def->hglbQuotaKept == nullptr) {
        MessageShowText(hwnd, 102, "Quota line details", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    char* p = (char*)GlobalLock(def->hglbQuotaKept);
    for (const auto& k : kept) {
        KeptHead head{k.first, (int32_t)k.second.size()};
        memcpy(p, &head, sizeof head);
        memcpy(p + sizeof head, k.second.data(), k.second.size());
        p += sizeof head + k.second.size();
    }
    GlobalUnlock(def->hglbQuotaKept);
    def->nQuotaKept = (int32_t)kept.size();
    return true;
}

// The kept lines that stood before good line n, each with its CR LF.
std::string KeptBefore(const VovevDef* def, int32_t n) {
    std::string out;
    if (def->hglbQuotaKept == nullptr) return out;
    const char* p = (const char*)GlobalLock(def->hglbQuotaKept);
    for (int i = 0; i < def->nQuotaKept; ++i) {
        KeptHead head;
        memcpy(&head, p, sizeof head);
        if (head.nBefore == n) out.append(p + sizeof head, head.nLength).append("\r\n");
        p += sizeof head + head.nLength;
    }
    GlobalUnlock(def->hglbQuotaKept);
    return out;
}
// Reads the whole file: 0 read, 1 empty, 2 no memory for it, -1 failed (the system's reason as the last
// error). The bytes past
// the lock's are held shared while they are read, so that a range another program has locked refuses the
// read wherever the file is (Windows refuses it by itself).
int ReadWhole(VovevDef* def, std::string* bytes) {
    LARGE_INTEGER size;
    if (def->hQuotaFile == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (!GetFileSizeEx(def->hQuotaFile, &size)) return -1;
    if (size.QuadPart == 0) {
        SetLastError(ERROR_SUCCESS);
        return 1;
    }
    try {
        if ((uint64_t)size.QuadPart >= MAXDWORD) throw std::bad_alloc();
        bytes->assign((size_t)size.QuadPart, 0);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    OVERLAPPED past = {};
    past.Offset = kQuotaLockBytes;
    const DWORD pastLength = size.QuadPart > kQuotaLockBytes ? (DWORD)(size.QuadPart - kQuotaLockBytes) : 0;
    if (pastLength > 0 && !LockFileEx(def->hQuotaFile, LOCKFILE_FAIL_IMMEDIATELY, 0, pastLength, 0, &past))
        return -1;
    DWORD got = 0;
    SetFilePointer(def->hQuotaFile, 0, nullptr, FILE_BEGIN);
    BOOL ok = ReadFile(def->hQuotaFile, bytes->data(), (DWORD)bytes->size(), &got, nullptr);
    DWORD error = ok ? ERROR_HANDLE_EOF : GetLastError();
    if (pastLength > 0) UnlockFileEx(def->hQuotaFile, 0, pastLength, 0, &past);
    if (ok && got == bytes->size()) return 0;
    SetLastError(error);
    return -1;
}

// A fault of the file's own, with no system error behind it (a box shown before may have left one).
void FileFault(HWND hwnd, VovevDef* def, int n) {
    SetLastError(ERROR_SUCCESS);
    MessageShowFile(hwnd, n, def->szQuotaFile, MB_OK | MB_ICONEXCLAMATION);
}
} // namespace

namespace {
// Each running station holds one byte of the presence range, past the lock's bytes, on a handle of its
// own: a station that can lock the rest of the range is the only one running.
const DWORD kPresenceFirst = 1000000000, kPresenceSlots = 4096;
HANDLE g_presence = INVALID_HANDLE_VALUE;
DWORD g_presenceSlot = 0;
char g_presencePath[MAX_PATH] = "";
} // namespace

int QuotaStationPresent(VovevDef* def) {
    if (g_presence != INVALID_HANDLE_VALUE && lstrcmpiA(g_presencePath, def->szQuotaFile) == 0) return 0;
    // Another quota file (another project): present there instead.
    if (g_presence != INVALID_HANDLE_VALUE) CloseHandle(g_presence);
    g_presence = INVALID_HANDLE_VALUE;
    HANDLE h =
        CreateFileA(def->szQuotaFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    for (DWORD slot = 0; slot < kPresenceSlots; ++slot) {
        if (LockFile(h, kPresenceFirst + slot, 0, 1, 0)) {
            g_presence = h;
            g_presenceSlot = slot;
            lstrcpynA(g_presencePath, def->szQuotaFile, sizeof g_presencePath);
            return 0;
        }
    }
    CloseHandle(h);
    return -1;
}

bool QuotaStationAlone(VovevDef* def) {
    if (g_presence == INVALID_HANDLE_VALUE || lstrcmpiA(g_presencePath, def->szQuotaFile) != 0) return false;
    const DWORD before = g_presenceSlot, after = kPresenceSlots - g_presenceSlot - 1;
    bool alone = true;
    if (before > 0 && !LockFile(g_presence, kPresenceFirst, 0, before, 0)) alone = false;
    if (alone && after > 0 && !LockFile(g_presence, kPresenceFirst + g_presenceSlot + 1, 0, after, 0)) {
        alone = false;
        if (before > 0) UnlockFile(g_presence, kPresenceFirst, 0, before, 0);
    } else if (alone) {
        if (before > 0) UnlockFile(g_presence, kPresenceFirst, 0, before, 0);
        if (after > 0) UnlockFile(g_presence, kPresenceFirst + g_presenceSlot + 1, 0, after, 0);
    }
    return alone;
}

int QuotaFileLock(HWND hwnd, VovevDef* def) {
    for (;;) {
        if (TryLock(def)) return 0;
        QuotaFileClose(hwnd, def, 0);
        if (QuotaFileOpen(hwnd, def, 0, 1) != 0) return -1;
        if (TryLock(def)) return 0;
        if (MessageShowFile(hwnd, MSG_FILE_LOCK, def->szQuotaFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            return -1;
    }
}

int QuotaFileUnlock(HWND, VovevDef* def) {
    if (def->hQuotaFile == INVALID_HANDLE_VALUE) return -1;
    UnlockFile(def->hQuotaFile, 0, 0, kQuotaLockBytes, 0);
    return 0;
}

int QuotaFileRead(HWND hwnd, VovevDef* def, int unlock) {
    std::string bytes;
    for (;;) {
        int read = ReadWhole(def, &bytes);
        if (read == 0) break;
        if (read == 1) {
            if (unlock) QuotaFileUnlock(hwnd, def);
            SetLastError(ERROR_SUCCESS);
            MessageShowFile(hwnd, 134, def->szQuotaFile, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        if (read == 2) {
            if (unlock) QuotaFileUnlock(hwnd, def);
            MessageShowText(hwnd, 102, "Quota file area", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        if (MessageShowFile(hwnd, MSG_FILE_READ, def->szQuotaFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY) {
            if (unlock) QuotaFileUnlock(hwnd, def);
            return -1;
        }
    }
    if (unlock) QuotaFileUnlock(hwnd, def);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    char first[64] = "";
    int at = 0;
    CSVGetField(hwnd, lines.empty() ? "" : lines[0].c_str(), &at, first, sizeof first);
    if (lstrcmpiA(first, "QUOTA V2") != 0) FileFault(hwnd, def, 138);
    if (lines.size() < 2) {
        FileFault(hwnd, def, 134);
        return -1;
    }
    FreeLines(def);
    std::vector<QuotaLine> good;
    std::vector<std::pair<int32_t, std::string>> kept;
    for (size_t n = 1; n < lines.size(); ++n) {
        if (lines[n].empty()) continue;
        const char* line = lines[n].c_str();
        QuotaLine q{};
        char field[257] = "";
        at = 0;
        CSVGetField(hwnd, line, &at, field, sizeof field);
        if (_strnicmp(field, "ALL", 3) == 0)
            q.nKind = QUOTA_ALL;
        else if (lstrcmpiA(field, "YES") == 0 || _strnicmp(field, "TARGET", 6) == 0)
            q.nKind = QUOTA_TARGET;
        else if (_strnicmp(field, "NONE", 4) == 0)
            q.nKind = QUOTA_NONE;
        CSVGetField(hwnd, line, &at, q.szEntry, sizeof q.szEntry);
        q.nResponse = FieldNumber(line, &at, 4);
        CSVGetField(hwnd, line, &at, q.szDescription, sizeof q.szDescription);
        q.nWanted = FieldNumber(line, &at, 9);
        q.nSaved = FieldNumber(line, &at, 9);
        q.nRejected = FieldNumber(line, &at, 9);
        q.nFinished = FieldNumber(line, &at, 9);
        q.nFinishedPercent = FieldNumber(line, &at, 3);
        q.nProgress = FieldNumber(line, &at, 9);
        q.nProgressPercent = FieldNumber(line, &at, 3);
        EDS e;
        int entry = EntryFindByName(q.szEntry, &e);
        if (entry < 0 || e.nKind != KIND_QUESTION || e.nSubtype != VTYPE_SINGLE || q.nResponse < 1 ||
            q.nResponse > e.nResponses) {
            FileFault(hwnd, def, 113);
            kept.emplace_back((int32_t)good.size(), lines[n]);
            continue;
        }
        q.nEntry = entry;
        good.push_back(q);
    }
    if (!good.empty()) {
        def->hglbQuotaLines = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, good.size() * sizeof(QuotaLine));
        if (def->hglbQuotaLines == nullptr) {
            MessageShowText(hwnd, 102, "Quota line details", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        memcpy(GlobalLock(def->hglbQuotaLines), good.data(), good.size() * sizeof(QuotaLine));
        GlobalUnlock(def->hglbQuotaLines);
    }
    def->nQuotaLines = (int32_t)good.size();
    return KeepLines(hwnd, def, kept) ? 0 : -1;
}

int QuotaFileWrite(HWND hwnd, VovevDef* def) {
    std::string out =
        "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,Progress,"
        "Progress %\r\n";
    QuotaLine* lines = def->hglbQuotaLines ? (QuotaLine*)GlobalLock(def->hglbQuotaLines) : nullptr;
    for (int i = 0; lines != nullptr && i < def->nQuotaLines; ++i) {
        QuotaLine& q = lines[i];
        for (char* p = q.szDescription; *p; ++p)
            if (*p == '"') *p = ' ';
        static const char* const kinds[] = {"OFF", "ALL", "TARGET", "NONE"};
        char row[800];
        snprintf(row, sizeof row, "%s,\"%s\",%i,\"%s\",%li,%li,%li,%li,%i,%li,%i\r\n",
                 kinds[q.nKind >= 0 && q.nKind <= 3 ? q.nKind : 0], q.szEntry, (int)q.nResponse,
                 q.szDescription, (long)q.nWanted, (long)q.nSaved, (long)q.nRejected, (long)q.nFinished,
                 (int)q.nFinishedPercent, (long)q.nProgress, (int)q.nProgressPercent);
        out += KeptBefore(def, i);
        out += row;
    }
    out += KeptBefore(def, def->nQuotaLines);
    if (lines != nullptr) GlobalUnlock(def->hglbQuotaLines);
    for (;;) {
        DWORD put = 0;
        if (def->hQuotaFile != INVALID_HANDLE_VALUE &&
            SetFilePointer(def->hQuotaFile, 0, nullptr, FILE_BEGIN) == 0 &&
            WriteFile(def->hQuotaFile, out.data(), (DWORD)out.size(), &put, nullptr) && put == out.size() &&
            SetEndOfFile(def->hQuotaFile))
            return 0;
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, def->szQuotaFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            return -1;
    }
}

int QuotaFileChoose(HWND hwnd, VovevDef* def, int save) {
    // The name offered: the quota file named already, else the project's path with " Quota.csv" for its
    // extension.
    char path[261] = "";
    if (def->szQuotaFile[0] != 0) {
        lstrcpynA(path, def->szQuotaFile, sizeof path);
    } else if (szProjectPath[0] != 0) {
        std::string offered(szProjectPath);
        offered.resize(offered.size() > 4 ? offered.size() - 4 : 0);
        offered += " Quota.csv";
        if (offered.size() < sizeof path) lstrcpynA(path, offered.c_str(), sizeof path);
    }
    char folder[261] = "";
    lstrcpynA(folder, szProjectPath, sizeof folder);
    char* slash = strrchr(folder, '\\');
    if (slash != nullptr) *slash = 0;
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = "Quota file (csv)\0*.csv\0";
    ofn.lpstrDefExt = "csv";
    ofn.lpstrFile = path;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = folder[0] != 0 ? folder : nullptr;
    ofn.lpstrTitle = save ? "Save ZARPO quota file" : "Open ZARPO quota file";
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    ofn.Flags |= save ? OFN_CREATEPROMPT : OFN_FILEMUSTEXIST;
    for (;;) {
        if (save ? SaveFileBox(&ofn) : OpenFileBox(&ofn)) break;
        DWORD err = FileBoxError();
        if (err == FNERR_INVALIDFILENAME) {
            path[0] = 0; // the box again, emptied
            continue;
        }
        if (err != 0) {
            char hex[40];
            snprintf(hex, sizeof hex, "Hex error number %lx", (unsigned long)err);
            MessageShowText(hwnd, 119, hex, MB_OK | MB_ICONEXCLAMATION);
        }
        return -1;
    }
    const char* dot = strrchr(path, '.');
    if (dot == nullptr || strchr(dot, '\\') != nullptr || _stricmp(dot, ".csv") != 0) {
        MessageShowText(hwnd, 111, path, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    lstrcpynA(def->szQuotaFile, path, sizeof def->szQuotaFile);
    return 0;
}
