// Project load, the master-file hold and the progress box of loads and saves.
#include "questionnaire/project.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/fault_messages.h"
#include "common/line_scan.h"
#include "common/messages.h"
#include "common/text_files.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/leftovers.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "resources/questionnaire_ids.h"

char szProjectPath[261] = "";
char szProjectName[262] = "";
int32_t bProjectChanged = 0;
int32_t nRefScan = 4;
FILETIME ftAtLoad = {};
int32_t nEncodingFound = 1;
HWND hwndRebuild = nullptr;

namespace {

HCURSOR hcurBefore = nullptr;

} // namespace

INT_PTR CALLBACK DialogRebuild(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

int RebuildBoxOpen(HWND hwnd, const char* operation) {
    int opened = 0;
    if (hwndRebuild == nullptr) {
        HINSTANCE hinst = lpads->hInstance != nullptr ? lpads->hInstance : GetModuleHandleA(nullptr);
        hwndRebuild = CreateDialogParamA(hinst, "REBUILDBOX", hwnd, DialogRebuild, 0);
        hcurBefore = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        opened = 1;
    }
    if (hwndRebuild != nullptr) SetDlgItemTextA(hwndRebuild, IDC_REBUILD_OPERATION, operation);
    return opened;
}

void RebuildBoxStage(const char* stage) {
    if (hwndRebuild == nullptr) return;
    SetDlgItemTextA(hwndRebuild, IDC_REBUILD_STAGE, stage);
    UpdateWindow(hwndRebuild);
}

void RebuildBoxEntry(const char* name) {
    // Showing every entry's name would cost more than reading the entries: a few a second are enough.
    static DWORD lastShown = 0;
    DWORD now = GetTickCount();
    if (hwndRebuild == nullptr || now - lastShown < 100) return;
    lastShown = now;
    RebuildBoxStage(name);
}

void RebuildBoxClose(int opened) {
    if (!opened) return;
    if (hwndRebuild != nullptr) DestroyWindow(hwndRebuild);
    hwndRebuild = nullptr;
    SetCursor(hcurBefore);
}

int MasterFileExists() {
    if (szProjectPath[0] == 0) return 0;
    DWORD a = GetFileAttributesA(szProjectPath);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int MasterFileLock(HWND hwnd, int prompt) {
    if (hMasterFile != INVALID_HANDLE_VALUE) return 0;
    MasterWriteName(szProjectPath);
    bool exists = MasterFileExists() != 0;
    for (;;) {
        HANDLE h = CreateFileA(szProjectPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               exists ? OPEN_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            if (exists) {
                FILETIME written{};
                GetFileTime(h, nullptr, nullptr, &written);
                if (CompareFileTime(&written, &ftAtLoad) > 0) {
                    if (prompt) MessageShowText(hwnd, 306, szProjectPath, MB_OK | MB_ICONINFORMATION);
                    CloseHandle(h);
                    return -1;
                }
            }
            hMasterFile = h;
            return exists ? 0 : 1;
        }
        if (!prompt) return -2;
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, szProjectPath, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            return -2;
    }
}

int FreeProjectMemory(HWND hwnd) {
    FreeGlobalHandle(hwnd, &hglbZWF, "hglbZWF");
    nZWFSize = 0;
    EntryIndexFree(hwnd);
    ClipTextsFree(hwnd);
    flterm(lpads);
    return 0;
}

int SetProjectChanged(HWND hwnd, int on, int prompt) {
    nRefScan = 4;
    if (on) {
        if (bProjectChanged) return 0;
        if (szProjectPath[0] != 0) {
            int rc = MasterFileLock(hwnd, prompt);
            if (rc < 0) return rc;
        }
        bProjectChanged = 1;
    } else {
        if (!bProjectChanged) return 0;
        if (hMasterFile != INVALID_HANDLE_VALUE) CloseHandle(hMasterFile);
        hMasterFile = INVALID_HANDLE_VALUE;
        bProjectChanged = 0;
    }
    if (lpads->hwndMain != nullptr) InvalidateRect(lpads->hwndMain, nullptr, TRUE);
    return 0;
}

int HoldProjectFile(HWND hwnd, int hold) {
    if (bProjectChanged) return 0;
    if (hold) return MasterFileLock(hwnd, 1) < 0 ? -1 : 0;
    if (hMasterFile != INVALID_HANDLE_VALUE) CloseHandle(hMasterFile);
    hMasterFile = INVALID_HANDLE_VALUE;
    return 0;
}

int SetGlobalDefaults(ADS* a) {
    memcpy(a->nLineCodeC, kLineCodeC, sizeof a->nLineCodeC);
    memcpy(a->nLineCodeK, kLineCodeK, sizeof a->nLineCodeK);
    memcpy(a->nLineCodeFirst, kLineCodeFirst, sizeof a->nLineCodeFirst);
    strcpy(a->szCodeOrder, "1234567890");
    static const int32_t page[PAGE_SETTING_COUNT] = {78, 62, 1, 120, 46, 5, 0};
    memcpy(a->nPage, page, sizeof page);
    a->nRecordLength = 80;
    a->nJobLocation = 0;
    a->nSerialLocation = a->nSerialWidth = 0;
    a->nCardLocation = a->nCardWidth = 0;
    a->nZWFLength = 0;
    memset(a->nCardType, 0, sizeof a->nCardType);
    projset.szTemplateT[0] = projset.szTemplateQ[0] = 0;
    projset.szFootnote[0] = projset.szTitle[0] = 0;
    projset.szJobNumber[0] = projset.szJobTitle[0] = 0;
    memset(a->cSwitch, ' ', sizeof a->cSwitch);
    a->cSwitch[6] = 'A';
    a->cSwitch[7] = 'Q';
    a->cSwitch[9] = 'E';
    a->cSwitch[11] = 'S';
    a->cSwitch[13] = 'F';
    if (GetProgramKind() == 21) {
        a->cSwitch[2] = 'M';
    } else {
        a->nSerialLocation = 1;
        a->nSerialWidth = 5;
        a->nCardLocation = 6;
        a->nCardWidth = 2;
        a->nCardType[0] = CARD_NEEDED;
    }
    nEncodingFound = 1;
    return 0;
}

namespace {

// The first line feed or zero byte at or after from, else n; eight bytes at a time.
size_t LineFeedOrZero(const unsigned char* b, size_t from, size_t n) {
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull, feeds = ones * '\n';
    size_t i = from;
    for (uint64_t w; i + 8 <= n; i += 8) {
        memcpy(&w, b + i, 8);
        uint64_t f = w ^ feeds;
        if ((((w - ones) & ~w) | ((f - ones) & ~f)) & highs) break;
    }
    while (i < n && b[i] != '\n' && b[i] != 0)
        ++i;
    return i;
}

// A master file that cannot be read line by line as it is: UTF-16 big-endian or without its mark (zero
// bytes, which no text master file has), a UTF-8 file with bytes that are not UTF-8, a line longer than a
// master-file line can be, or a file cut short before its end line. Looks at the bytes as read, after
// the mark (mark: the file's kind). One message names the file and what was found; true when refused.
bool MasterEncodingRefused(HWND hwnd, int mark, const char* bytes, int length) {
    if (mark == TEXT_UTF16) return false; // read and converted as it is
    const unsigned char* b = (const unsigned char*)bytes;
    size_t n = length > 0 ? (size_t)length : 0;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return false; // too short for its mark to be read as one
    char found[200] = "";
    bool utf8 = mark == TEXT_UTF8;
    int line = 1;
    size_t lineStart = 0;
    // The last line with text, without its line end and trailing blanks.
    size_t lastFrom = 0, lastTo = 0;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        snprintf(found, sizeof found, "Encoding found: UTF-16 (big-endian)");
    // Lines need their own UTF-8 check only when the text as a whole fails it.
    bool lineUtf8 = utf8 && found[0] == 0 && !CheckUTF8Text(b, (int)n, nullptr);
    if (found[0] == 0 && !lineUtf8 && LinesPlain(b, n, 2049)) {
        // Nothing to find line by line: only the last line with text is looked at.
        lineStart = n;
        size_t to = n;
        while (to > 0 && (b[to - 1] == '\n' || b[to - 1] == '\r' || b[to - 1] == ' '))
            --to;
        if (to > 0) {
            lastTo = to;
            lastFrom = to - 1;
            while (lastFrom > 0 && b[lastFrom - 1] != '\n')
                --lastFrom;
        }
    }
    while (found[0] == 0 && lineStart < n) {
        size_t end = LineFeedOrZero(b, lineStart, n);
        if (end < n && b[end] == 0) {
            snprintf(found, sizeof found, "Encoding found: binary (zero bytes), line %d", line);
            break;
        }
        if (end < n) {
            if (end - lineStart > 2049)
                snprintf(found, sizeof found, "Line %d is longer than 2,048 characters", line);
            if (lineUtf8 && found[0] == 0 && !CheckUTF8Text(b + lineStart, (int)(end - lineStart), nullptr))
                snprintf(found, sizeof found, "Encoding found: UTF-8 with bytes that are not UTF-8, line %d",
                         line);
        }
        size_t to = end;
        while (to > lineStart && (b[to - 1] == '\r' || b[to - 1] == ' '))
            --to;
        if (to > lineStart) lastFrom = lineStart, lastTo = to;
        ++line;
        lineStart = end + 1;
    }
    // The program writes its master files in UTF-8 with the mark, always ending with the end line.
    if (found[0] == 0 && utf8 && !(lastTo - lastFrom == 1 && b[lastFrom] == 'Z'))
        snprintf(found, sizeof found, "The file does not end with its end line (Z): it has been cut short");
    if (found[0] == 0) return false;
    char extra[600];
    snprintf(extra, sizeof extra, "%s\n%s", szProjectPath, found);
    MessageShowText(hwnd, MSG_MASTER_ENCODING, extra, MB_OK | MB_ICONSTOP);
    return true;
}

// The lines of the master-file image from a position that can begin an entry: about as many entries
// as a load will add.
int EntryLinesFrom(int32_t from) {
    if (hglbZWF == nullptr || from < 0 || from >= nZWFSize) return 0;
    const unsigned char* b = (const unsigned char*)GlobalLock(hglbZWF);
    if (b == nullptr) return 0;
    size_t n = (size_t)nZWFSize;
    int count = 0;
    // The first line, then the lines after each LF up to a zero byte.
    uint32_t starts[1024];
    starts[0] = (uint32_t)from;
    size_t have = 1, next = (size_t)from;
    for (;;) {
        for (size_t k = 0; k < have; ++k) {
            size_t i = starts[k];
            if (i + 1 >= n) continue;
            unsigned char c = b[i];
            if (b[i + 1] == ' ' && (c == 'P' || c == 'M' ||
                                    (i + 2 < n && b[i + 2] == 'B' &&
                                     (c == 'F' || c == 'G' || c == 'K' || c == 'Q' || c == 'V'))))
                ++count;
        }
        if (next >= n) break;
        have = LineStarts(b, next, n, starts, sizeof starts / sizeof *starts, &next);
    }
    GlobalUnlock(hglbZWF);
    return count;
}

// The 1-based line of a position of the master-file image.
int ZWFLineNumber(int32_t position) {
    int line = 1;
    if (hglbZWF == nullptr) return line;
    const char* text = (const char*)GlobalLock(hglbZWF);
    for (int32_t i = 0; i < position && i < nZWFSize; ++i)
        if (text[i] == '\n') ++line;
    GlobalUnlock(hglbZWF);
    return line;
}

} // namespace

int MasterFileLoad(HWND hwnd, int codePageFlag) {
    SetProjectChanged(hwnd, 0, 0);
    int opened = RebuildBoxOpen(hwnd, lpads->cSwitch[2] == 'M' ? "Loading from the Corvane file"
                                                               : "Loading from the master file (zdf)");
    RebuildBoxStage("Startup");
    SetGlobalDefaults(lpads);
    EntryIndexEmpty(hwnd);
    nZWFSize = -1;
    if (!MasterFileExists()) {
        FreeGlobalHandle(hwnd, &hglbZWF, "hglbZWF");
        ZWFAllocate(0);
        RebuildBoxStage("All done");
        RebuildBoxClose(opened);
        return 0;
    }
    MasterLeftoversRemove(hwnd, szProjectPath);
    // The file is read once, into the old image's block when that is about as large.
    FileBytes bytes;
    FILETIME ft{};
    int found = 1;
    HGLOBAL spare = hglbZWF;
    hglbZWF = nullptr;
    if (spare != nullptr && (GlobalFlags(spare) & GMEM_LOCKCOUNT) != 0)
        MessageShowText(hwnd, 98, "hglbZWF", MB_OK | MB_ICONEXCLAMATION);
    int length = ReadWholeFileBytes(hwnd, szProjectPath, TEXT_LOCALE, &found, INVALID_HANDLE_VALUE, spare,
                                    &bytes, &ft);
    if (length >= 0 && MasterEncodingRefused(hwnd, bytes.mark, bytes.bytes, bytes.length)) {
        GlobalUnlock(bytes.block);
        GlobalFree(bytes.block);
        nZWFSize = 0;
        RebuildBoxStage("Failed");
        RebuildBoxClose(opened);
        return -1;
    }
    HGLOBAL hglb = nullptr;
    if (length >= 0) length = FileBytesToText(szProjectPath, codePageFlag, &bytes, &hglb);
    if (length < 0) {
        if (hglb != nullptr) GlobalFree(hglb);
        nZWFSize = 0;
        RebuildBoxStage("Failed");
        RebuildBoxClose(opened);
        return -1;
    }
    hglbZWF = hglb;
    nZWFSize = (int32_t)GlobalSize(hglb);
    nEncodingFound = found;
    ftAtLoad = ft;
    int32_t pos = 0;
    if (length > 0) {
        RebuildBoxStage("Global");
        lstrcpynA(lpads->szProjectVersion, lpads->szShortVersion[0] ? lpads->szShortVersion : "25.1",
                  sizeof lpads->szProjectVersion);
        lpads->nSerialLocation = lpads->nSerialWidth = 0;
        lpads->nCardLocation = lpads->nCardWidth = 0;
        lpads->nCardType[0] = CARD_UNDEFINED;
        int more = ReadControlSection(hwnd, SOURCE_ZWF, nullptr, &pos);
        if (lpads->cSwitch[2] == 'M' && lpads->nCardWidth == 0) lpads->nCardType[0] = CARD_NEEDED;
        if (lpads->cSwitch[11] == 'S') lpads->nCardLocation = lpads->nCardWidth = 0;
        if (more == 0) {
            RebuildBoxStage("Entries");
            EntryIndexReserve(EntryLinesFrom(pos));
            // One lock of the image for the entries rather than one an entry.
            const char* image = (const char*)GlobalLock(hglbZWF);
            while (pos < nZWFSize) {
                EDS work{};
                int32_t before = pos;
                int rc = EntryIndexReadIn(hwnd, image, &pos, &work);
                if (rc == -2) break;
                if (rc == 0) {
                    EDS index = work;
                    index.hglbFDS = index.hglbGDS = index.hglbQDS = nullptr;
                    index.hglbRDS = index.hglbTDS = index.hglbSYN = nullptr;
                    EntryStorageFree(hwnd, &work);
                    RebuildBoxEntry(index.szName);
                    if (index.nKind != KIND_SET && index.szName[0] != 0 &&
                        EntryFindByName(index.szName, nullptr) >= 0) {
                        // Two entries of one name: which one the program would use is anybody's guess.
                        char extra[600];
                        snprintf(extra, sizeof extra, "%s\nEntry %s, line %d", szProjectPath, index.szName,
                                 ZWFLineNumber(before));
                        if (image != nullptr) GlobalUnlock(hglbZWF);
                        MessageShowText(hwnd, MSG_DUPLICATE_ENTRY, extra, MB_OK | MB_ICONSTOP);
                        RebuildBoxStage("Failed");
                        RebuildBoxClose(opened);
                        return -1;
                    }
                    if (EntryAppendUnique(hwnd, &index) != 0) break;
                    continue;
                }
                if (pos <= before) {
                    // Never stand still on a faulty line.
                    char skip[LINE_SIZE];
                    pos = before;
                    if (ZWFLineIn(&pos, skip, sizeof skip) < 0) break;
                }
                if (SkipToNextEntry(hwnd, hglbZWF, &pos, 1) != 0) break;
            }
            if (image != nullptr) GlobalUnlock(hglbZWF);
        }
    }
    lpads->nZWFLength = pos;
    RebuildBoxStage("All done");
    RebuildBoxClose(opened);
    return 0;
}
