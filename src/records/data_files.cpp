// Data, verbatim and History files: names, open and close with their headers and lines.
#include "records/data_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <vector>

#include "common/ads.h"
#include "common/fault_messages.h"
#include "common/messages.h"
#include "questionnaire/verbatim_entry.h"
#include "questionnaire/project.h"
#include "records/record_locks.h"

namespace {

// Derives the verbatim and History paths from the data file's path, opens the three files with
// Retry prompts, and keeps their handles, counters and offsets in the DDS. DataBuffersAlloc sets
// bHasVerbatim, which DataOpen reads, so it and the two name functions have to run before
// DataOpen. DataOpen checks or writes the CSV headers and logs the opening in the History file;
// DataClose logs the duration and the counts, then closes. Appends to the History file go through
// HistoryAppend, which holds the History lock while it writes.
const char kVerbatimHeader[] =
    "Serial,<Date>,<Time>,<User>,<Which>,Entry,Value,<Verbatim>,<VerbatimEntry>\r\n";
const char kHistoryHeader[] = "Date,Time,User,Action,Serial,Value,Extra1,Extra2,Extra3\r\n";

// Shares reading and writing, so other programs can have the same file open at once; the header
// check and the History appends rely on range locks instead. Delete sharing is not given, so the
// file can't be renamed or deleted while it is open.
HANDLE OpenShared(const char* path, DWORD disposition) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens with Retry of message 136; -1 on Cancel.
int OpenRetry(HWND hwnd, const char* path, DWORD disposition, HANDLE* out) {
    for (;;) {
        *out = OpenShared(path, disposition);
        if (*out != INVALID_HANDLE_VALUE) return 0;
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return -1;
    }
}

// Sets the position again on every try, so a Retry after a partial write puts the same bytes over
// the same place instead of adding them twice.
int WriteAt(HWND hwnd, HANDLE file, const char* path, int32_t position, const char* bytes, int length) {
    for (;;) {
        LARGE_INTEGER at;
        at.QuadPart = position;
        DWORD written = 0;
        // A write that stores fewer bytes than asked counts as a failure too.
        if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
            WriteFile(file, bytes, length, &written, nullptr) && (int)written == length)
            return 0;
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return -1;
    }
}

LONGLONG FileSize(HANDLE file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return -1;
    return size.QuadPart;
}

// Quoted local date (short form) and time (24 hours with seconds), and the quoted login.
std::string HistoryStart(const char* action) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char date[64] = "";
    // The short date follows the user's regional settings and may hold any separator, which is why
    // it is quoted like the other fields.
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, sizeof date);
    char time[16];
    snprintf(time, sizeof time, "%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
    // Fills the first four of the nine History columns and ends without a comma, so the text a
    // caller adds has to start with one.
    return CsvQuoted(date) + "," + CsvQuoted(time) + "," + CsvQuoted(lpads->szLogin) + "," +
           CsvQuoted(action);
}

// Appends lines under the History lock, after ending a last line that an earlier write left cut short;
// -1 when the end could not be locked or the lines were not written.
int HistoryAppend(HWND hwnd, DDS* dds, const std::string& lines) {
    if (LockHistoryRange(hwnd, dds) != 0) return -1;
    // The append offset is read only once the lock is held; before that another program could
    // still move the end of the file.
    int32_t at = dds->nHistoryLock;
    std::string closing;
    // Only the bytes after this session's last good append are scanned. With nHistoryWhole 900 and
    // the end at 1000, 100 bytes are read; if the end is now below nHistoryWhole, the scan starts
    // at 0. When the file can't be read, the lines are appended without a closing.
    if (!CsvTailClosing(dds->hHistoryFile, dds->nHistoryWhole <= at ? dds->nHistoryWhole : 0, at, &closing))
        closing.clear();
    std::string all = closing + lines;
    int result = WriteAt(hwnd, dds->hHistoryFile, dds->szHistoryFile, at, all.c_str(), (int)all.size());
    if (result == 0) dds->nHistoryWhole = at + (int32_t)all.size();
    // The lock is released before the message below, so other programs don't wait for the operator
    // to answer it.
    UnlockHistoryRange(hwnd, dds);
    if (result == 0 && !closing.empty()) ReportTailClosed(hwnd, dds->szHistoryFile, at);
    return result;
}

// Flush then close with their Retry prompts; the handle is always marked closed.
int FlushClose(HWND hwnd, HANDLE* file, const char* path, int flush) {
    int result = 0;
    if (flush) {
        while (!FlushFileBuffers(*file)) {
            if (MessageShowFile(hwnd, MSG_FILE_FLUSH, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
                result = -1;
                break;
            }
        }
    }
    // Reached after a cancelled flush as well: the handle still has to be closed, and result keeps
    // the -1.
    while (!CloseHandle(*file)) {
        if (MessageShowFile(hwnd, MSG_FILE_CLOSE, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
            result = -1;
            break;
        }
    }
    *file = INVALID_HANDLE_VALUE;
    return result;
}

// The verbatim header is checked or written under the lock of its first 10,000 bytes.
int VerbatimHeader(HWND hwnd, DDS* dds) {
    int32_t position = 0;
    if (LockVerbatimRange(hwnd, dds, &position) != 0) {
        // Say which file stays locked rather than ending the start-up unexplained.
        SetLastError(ERROR_LOCK_VIOLATION);
        MessageShowFile(hwnd, MSG_FILE_LOCK, dds->szVerbatimFile, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    int result = 0;
    LONGLONG size = FileSize(dds->hVerbatimFile);
    // Three bytes or fewer hold at most the byte order mark, so the header is written from offset
    // 0. A size of -1 goes to the other branch, where the file is read.
    if (size >= 0 && size <= 3) {
        std::string start = "\xEF\xBB\xBF";
        start += kVerbatimHeader;
        result = WriteAt(hwnd, dds->hVerbatimFile, dds->szVerbatimFile, 0, start.c_str(), (int)start.size());
        if (result == 0) {
            SetEndOfFile(dds->hVerbatimFile);
            dds->bVerbatimUtf8 = 1;
        }
    } else {
        unsigned char mark[3] = {};
        DWORD got = 0;
        LARGE_INTEGER zero = {};
        if (!SetFilePointerEx(dds->hVerbatimFile, zero, nullptr, FILE_BEGIN) ||
            !ReadFile(dds->hVerbatimFile, mark, 3, &got, nullptr) || got != 3) {
            MessageShowFile(hwnd, MSG_FILE_READ, dds->szVerbatimFile, MB_OK | MB_ICONEXCLAMATION);
            result = -1;
        } else if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
            dds->bVerbatimUtf8 = 1;
        } else {
            // A missing mark is only a warning: result stays 0 and the file is used with
            // bVerbatimUtf8 off.
            dds->bVerbatimUtf8 = 0;
            ShowMessageBox(
                hwnd,
                "The verbatim file must be UTF-8 with BOM to store all languages correctly, use Notepad "
                "to change",
                "Verbatim file check", MB_OK | MB_ICONEXCLAMATION);
        }
    }
    UnlockVerbatimRange(hwnd, dds, 0);
    return result;
}

// Kinds 31 and 32 keep the verbatim file that exists; the others create it.
DWORD VerbatimDisposition() {
    int kind = GetProgramKind();
    // With OPEN_EXISTING a missing file leads to the Retry prompt of OpenRetry instead of a new
    // empty file.
    return kind == 31 || kind == 32 ? OPEN_EXISTING : OPEN_ALWAYS;
}

} // namespace

// For example, the text 5" pipe becomes "5"" pipe".
std::string CsvQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

int AppendToFile(HWND hwnd, HANDLE file, const char* path, const char* bytes, int length) {
    LONGLONG end = FileSize(file);
    // A size that can't be read gives -1 without a message, unlike a failed write.
    if (end < 0) return -1;
    return WriteAt(hwnd, file, path, (int32_t)end, bytes, length);
}

void VerbatimFileName(DDS* dds) {
    snprintf(dds->szVerbatimFile, sizeof dds->szVerbatimFile, "%s", dds->szDataFile);
    char* dot = strrchr(dds->szVerbatimFile, '.');
    char* sep = strrchr(dds->szVerbatimFile, '\\');
    // A dot counts only after the last backslash, so C:\v1.2\Main keeps its folder name.
    // C:\Jobs\Main.asc gives C:\Jobs\Main Verbatim.csv.
    if (dot != nullptr && (sep == nullptr || dot > sep)) *dot = 0;
    // 13 is the length of the suffix; the strict comparison leaves room for the terminating null.
    if (strlen(dds->szVerbatimFile) + 13 < sizeof dds->szVerbatimFile)
        strcat(dds->szVerbatimFile, " Verbatim.csv");
}

void HistoryFileName(HWND, DDS* dds) {
    char folder[261];
    snprintf(folder, sizeof folder, "%s", dds->szDataFile);
    char* sep = strrchr(folder, '\\');
    const char* name = dds->szDataFile;
    if (sep != nullptr) {
        name = dds->szDataFile + (sep - folder) + 1;
        sep[1] = 0;
    } else {
        folder[0] = 0;
    }
    std::string history = std::string(folder) + "History";
    DWORD attr = GetFileAttributesA(history.c_str());
    // A plain file named History does not count as the folder. When the folder can't be created
    // either, the History file goes beside the data file.
    bool usable = attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
    if (!usable) usable = CreateDirectoryA(history.c_str(), nullptr) != 0;
    std::string dir = usable ? history + "\\" : std::string(folder);
    // C:\Jobs\Main.asc ends as C:\Jobs\History\Main asc History.csv. The dot is found by place,
    // fourth from the end, which fits a three-letter extension.
    std::string file = name;
    // Main.asc and Main.cba keep separate files: the dot becomes a blank.
    if (file.size() >= 4) file[file.size() - 4] = ' ';
    file += " History.csv";
    snprintf(dds->szHistoryFile, sizeof dds->szHistoryFile, "%s%s", dir.c_str(), file.c_str());
}

// Tracks whether the end lies inside quotes by flipping a flag at each quote. A doubled inner
// quote flips it twice and so changes nothing.
bool CsvTailClosing(HANDLE file, int32_t from, int32_t end, std::string* closing) {
    closing->clear();
    if (end <= 0) return true;
    if (from < 0 || from > end) from = 0;
    bool quoted = false;
    // Starts as a line end, so an empty range (from equal to end) needs no closing.
    char last = '\n';
    std::vector<char> buffer(65536);
    for (int32_t at = from; at < end;) {
        LARGE_INTEGER place;
        place.QuadPart = at;
        DWORD want = (DWORD)std::min<int32_t>(end - at, (int32_t)buffer.size()), got = 0;
        if (!SetFilePointerEx(file, place, nullptr, FILE_BEGIN) ||
            !ReadFile(file, buffer.data(), want, &got, nullptr) || got == 0)
            return false;
        for (DWORD i = 0; i < got; ++i)
            if (buffer[i] == '"') quoted = !quoted;
        last = buffer[got - 1];
        // Advances by what was really read, so a short read just leads to another one.
        at += (int32_t)got;
    }
    // Tested before the last character, because a line break inside an open quoted field does not
    // end the line. "a","b has three quotes and gets a quote and CR LF; "a","b" has four and gets
    // CR LF only.
    if (quoted)
        *closing = "\"\r\n";
    else if (last != '\n' && last != '\r')
        *closing = "\r\n";
    return true;
}

void ReportTailClosed(HWND hwnd, const char* path, int32_t offset) {
    char extra[400];
    snprintf(extra, sizeof extra, "%s\nOffset %ld", path, (long)offset);
    MessageShowText(hwnd, MSG_FILE_TAIL_CLOSED, extra, MB_OK | MB_ICONINFORMATION);
}

// On -1 the files opened so far stay open, and the caller has to run DataClose, as KeepOriginal
// does.
int DataOpen(HWND hwnd, DDS* dds) {
    if (OpenRetry(hwnd, dds->szDataFile, OPEN_EXISTING, &dds->hDataFile) != 0) return -1;
    dds->nVerbatimWhole = 0;
    if (dds->bHasVerbatim) {
        if (OpenRetry(hwnd, dds->szVerbatimFile, VerbatimDisposition(), &dds->hVerbatimFile) != 0) return -1;
        if (VerbatimHeader(hwnd, dds) != 0) return -1;
    }
    for (;;) {
        dds->hHistoryFile = OpenShared(dds->szHistoryFile, OPEN_ALWAYS);
        if (dds->hHistoryFile != INVALID_HANDLE_VALUE) break;
        // The History file is optional: on Cancel the session goes on with an invalid handle,
        // which DataClose checks for.
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, dds->szHistoryFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            break;
    }
    // Nothing is known about this file's content yet, so the first append scans it from the start.
    dds->nHistoryWhole = 0;
    if (dds->hHistoryFile != INVALID_HANDLE_VALUE) {
        if (FileSize(dds->hHistoryFile) == 0) HistoryAppend(hwnd, dds, kHistoryHeader);
        DWORD ticks = GetTickCount();
        // The four commas leave Serial, Value and Extra1 empty, which puts the computer in Extra2
        // and the project path in Extra3.
        std::string line = HistoryStart("Data open") + ",,,," + CsvQuoted(lpads->szComputer) + "," +
                           CsvQuoted(szProjectPath) + "\r\n";
        if (HistoryAppend(hwnd, dds, line) == 0) dds->dwOpenTicks = ticks;
    }
    // These counts cover one opening of the files; DataClose writes them to the History file.
    dds->nSavedInput = dds->nSavedUpdate = dds->nSavedVerify = 0;
    dds->nCallsDialled = dds->nCallsInterview = dds->nCallsFailed = 0;
    dds->bDataOpen = 1;
    return 0;
}

int ReopenDataFile(HWND, DDS* dds) {
    // The old handle is overwritten, so it must be closed beforehand. The verbatim and History
    // files and the counts are left as they are.
    dds->hDataFile = OpenShared(dds->szDataFile, OPEN_EXISTING);
    return dds->hDataFile == INVALID_HANDLE_VALUE ? -1 : 0;
}

int OpenVerbatimFile(HWND hwnd, DDS* dds) {
    return OpenRetry(hwnd, dds->szVerbatimFile, VerbatimDisposition(), &dds->hVerbatimFile);
}

int DataClose(HWND hwnd, DDS* dds, int flush) {
    int result = 0;
    dds->bDataOpen = 0;
    // Noted now because FlushClose marks the handle closed. Without an open data file no closing
    // lines are logged, as when KeepOriginal has closed it first.
    bool dataWasOpen = dds->hDataFile != INVALID_HANDLE_VALUE;
    if (dataWasOpen && FlushClose(hwnd, &dds->hDataFile, dds->szDataFile, flush) != 0) result = -1;
    if (dds->hVerbatimFile != INVALID_HANDLE_VALUE &&
        FlushClose(hwnd, &dds->hVerbatimFile, dds->szVerbatimFile, flush) != 0)
        result = -1;
    if (dds->hHistoryFile == INVALID_HANDLE_VALUE) return result;
    if (dataWasOpen) {
        char line[256];
        // Serial stays empty, Value takes the seconds and the three extras the saved counts.
        // Adding 500 rounds to the nearest second: 12,600 ms gives 13.
        snprintf(line, sizeof line, ",,%lu,%d,%d,%d\r\n",
                 (unsigned long)((TicksSince(dds->dwOpenTicks) + 500) / 1000), dds->nSavedInput,
                 dds->nSavedUpdate, dds->nSavedVerify);
        std::string lines = HistoryStart("Data close") + line;
        if (dds->nCallsDialled > 0) {
            snprintf(line, sizeof line, ",,,%d,%d,%d\r\n", dds->nCallsDialled, dds->nCallsInterview,
                     dds->nCallsFailed);
            lines += HistoryStart("Calls made") + line;
        }
        HistoryAppend(hwnd, dds, lines);
    }
    if (FlushClose(hwnd, &dds->hHistoryFile, dds->szHistoryFile, flush) != 0) result = -1;
    return result;
}

int DataBuffersAlloc(HWND hwnd, DDS* dds) {
    if (HasVerbatimEntry(hwnd)) {
        dds->hglbVerbatim = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10240);
        if (dds->hglbVerbatim == nullptr) {
            MessageShow(hwnd, 102, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        dds->bHasVerbatim = 1;
        dds->nVerbatimUsed = 0;
        dds->nVerbatimAlloc = 5120;
    }
    // At least one byte is asked for, since calloc of zero bytes may return null and would look
    // like a lack of memory.
    dds->lpVerify = (char*)calloc(dds->nValueSize > 0 ? dds->nValueSize : 1, 1);
    if (dds->lpVerify == nullptr) {
        MessageShowText(hwnd, 102, "Verify buffer", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    dds->nOutputSize = dds->nRecordBytes + 1000;
    dds->lpOutput = (char*)calloc(dds->nOutputSize, 1);
    if (dds->lpOutput == nullptr) {
        MessageShowText(hwnd, 102, "Output buffer", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    dds->hglbRespAllText = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 500000);
    if (dds->hglbRespAllText == nullptr) {
        MessageShowText(hwnd, 102, "RespAllText", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    return 0;
}

DWORD TicksSince(DWORD start) {
    DWORD now = GetTickCount();
    // A tick counter that has wrapped since start is smaller than start, and the result is then 0
    // instead of a wrapped difference.
    return now < start ? 0 : now - start;
}
