// Writing a record in place or at the end of its file, and wiping old copies.
#include "records/record_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/fault_messages.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/punch_codes.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "records/partial_file.h"
#include "records/partial_tail.h"
#include "records/record_locks.h"
#include "records/serial_scan.h"
#include "records/system_entries.h"
#include "records/value_text.h"
#include "records/verbatim_line.h"

namespace {
bool FileEnd(HANDLE h, int32_t* end) {
    LARGE_INTEGER size;
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) return false;
    *end = (int32_t)size.QuadPart;
    return true;
}

bool WriteBytesAt(HANDLE h, int32_t position, const char* bytes, int length) {
    LARGE_INTEGER at;
    at.QuadPart = position;
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return false;
    // A short write is followed by another for the rest, which fails with the system's real reason
    // (a full disk) instead of leaving "success" as the error to report.
    for (int done = 0; done < length;) {
        DWORD written = 0;
        if (!WriteFile(h, bytes + done, length - done, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += (int)written;
    }
    return true;
}

// Cuts the file back to where a failed append began, keeping the write's error for the message.
void CutBack(HANDLE h, int32_t first) {
    DWORD err = GetLastError();
    LARGE_INTEGER size, at;
    at.QuadPart = first;
    if (GetFileSizeEx(h, &size) && size.QuadPart > first && SetFilePointerEx(h, at, nullptr, FILE_BEGIN))
        SetEndOfFile(h);
    SetLastError(err);
}

// True when the file's last byte is not a line end: a record cut short by a crash or a full disk.
bool TornTail(HANDLE h, int32_t end) {
    if (end <= 0) return false;
    LARGE_INTEGER at;
    at.QuadPart = end - 1;
    char last = '\n';
    DWORD got = 0;
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !ReadFile(h, &last, 1, &got, nullptr) || got != 1)
        return false;
    return last != '\n' && last != '\r';
}

// The bytes that bring the partial file's `end` to whole records (empty when it ends on one), where they
// go, and where the incomplete record begins; false when its end could not be read.
bool PartialFill(HANDLE h, DDS* dds, int32_t end, std::string* fill, int32_t* at, int32_t* start) {
    fill->clear();
    *at = *start = end;
    const int32_t slot = PartialRecordSize(dds);
    if (slot <= 0 || end % slot == 0) return true;
    *start = end - end % slot;
    std::string remains(end % slot, ' ');
    LARGE_INTEGER from;
    from.QuadPart = *start;
    DWORD got = 0;
    if (!SetFilePointerEx(h, from, nullptr, FILE_BEGIN) ||
        !ReadFile(h, remains.data(), (DWORD)remains.size(), &got, nullptr) || got != remains.size())
        return false;
    const int32_t line = CardLayout() ? lpads->nRecordLength * (dds->bAsciiData ? 1 : 2) + 2 : slot;
    *fill = PartialTailFill(end, slot, line, remains, at);
    return true;
}

// The torn last line, from its first byte to `end`, blanked out and ended: it is passed over as deleted
// space, never read as a record. Where the line began is given in `start`.
bool CloseTornTail(HANDLE h, int32_t end, int32_t* start) {
    int32_t from = end;
    char buf[4096];
    bool found = false;
    while (from > 0 && !found) {
        int32_t n = from < (int32_t)sizeof buf ? from : (int32_t)sizeof buf;
        LARGE_INTEGER at;
        at.QuadPart = from - n;
        DWORD got = 0;
        if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !ReadFile(h, buf, (DWORD)n, &got, nullptr) ||
            got != (DWORD)n)
            return false;
        for (int32_t i = n - 1; i >= 0; --i) {
            if (buf[i] == '\n' || buf[i] == '\r') {
                from = from - n + i + 1;
                found = true;
                break;
            }
        }
        if (!found) from -= n;
    }
    *start = from;
    std::string blanks((size_t)(end - from), ' ');
    blanks += "\r\n";
    return WriteBytesAt(h, from, blanks.data(), (int)blanks.size());
}

void ReportTornTail(HWND hwnd, const char* path, int32_t end) {
    char extra[400];
    snprintf(extra, sizeof extra, "%s\nOffset %ld", path, (long)end);
    MessageShowText(hwnd, MSG_DATA_TAIL_CLOSED, extra, MB_OK | MB_ICONINFORMATION);
}

// Write with Retry of message 137: true when written.
bool WriteRetry(HWND hwnd, HANDLE h, const char* path, int32_t position, const char* bytes, int length) {
    for (;;) {
        if (WriteBytesAt(h, position, bytes, length)) return true;
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return false;
    }
}

bool ColumnsBlank(DDS* dds, int32_t position, int columns) {
    for (int i = 0; i < columns; ++i) {
        if (dds->bAsciiData ? dds->lpOutside[position + i] != ' ' : dds->lpOutsidePunch[position + i] != 0)
            return false;
    }
    return true;
}

void AddLine(DDS* dds, std::string& out, int32_t position, int columns, bool full) {
    if (dds->bAsciiData) {
        int n = columns;
        if (!full)
            while (n > 0 && dds->lpOutside[position + n - 1] == ' ')
                --n;
        out.append(dds->lpOutside + position, n);
    } else {
        std::vector<uint16_t> words(dds->lpOutsidePunch + position, dds->lpOutsidePunch + position + columns);
        int n = PunchToPairs(lpads, words.data(), columns);
        if (full) n = columns;
        for (int i = 0; i < n; ++i) {
            out += (char)(words[i] & 0xFF);
            out += (char)(words[i] >> 8);
        }
    }
    out += "\r\n";
}

void PutKeyFields(DDS* dds, int32_t base, const char* serialField, int card) {
    const char* job = projset.szJobNumber;
    int jobLength = (int)strlen(job);
    if (lpads->nJobLocation > 0 && jobLength > 0)
        PutRecordText(dds, base + lpads->nJobLocation, job, jobLength);
    if (lpads->nSerialWidth > 0 && lpads->nSerialLocation > 0)
        PutRecordText(dds, base + lpads->nSerialLocation, serialField, lpads->nSerialWidth);
    if (card > 0 && lpads->nCardWidth > 0 && lpads->nCardLocation > 0) {
        char number[16];
        snprintf(number, sizeof number, "%0*d", lpads->nCardWidth, card);
        int n = (int)strlen(number);
        PutRecordText(dds, base + lpads->nCardLocation, number + n - lpads->nCardWidth, lpads->nCardWidth);
    }
}

std::string BuildLines(DDS* dds, const char* serialField, bool full) {
    std::string out;
    if (!CardLayout()) {
        PutKeyFields(dds, 0, serialField, 0);
        AddLine(dds, out, 1, dds->nColumnExtent, full);
        return out;
    }
    int length = lpads->nRecordLength;
    int firstUsed = 0;
    for (int c = 1; c <= 999; ++c) {
        int flag = lpads->nCardType[c - 1];
        if (flag == CARD_UNDEFINED) continue;
        if (firstUsed == 0) firstUsed = c;
        if (flag == CARD_OPTIONAL && !full && ColumnsBlank(dds, c * 100 + 1, length)) continue;
        PutKeyFields(dds, c * 100, serialField, c);
        AddLine(dds, out, c * 100 + 1, length, full);
    }
    if (out.empty() && firstUsed > 0) {
        // A record always has at least one line.
        PutKeyFields(dds, firstUsed * 100, serialField, firstUsed);
        AddLine(dds, out, firstUsed * 100 + 1, length, full);
    }
    return out;
}

int OutputSize(DDS* dds) {
    return dds->nOutputSize > 2 ? dds->nOutputSize : 1000;
}

// Blanks [first, last] of a file in pieces: blanks ended by CR LF, a single LF for one byte.
bool BlankRange(HWND hwnd, DDS* dds, HANDLE h, const char* path, int32_t first, int32_t last) {
    bool ok = true;
    int size = OutputSize(dds);
    std::string piece;
    for (int32_t at = first; at <= last;) {
        int n = last - at + 1 < size ? last - at + 1 : size;
        piece.assign(n == 1 ? 0 : n - 2, ' ');
        piece.append(n == 1 ? "\n" : "\r\n");
        if (!WriteRetry(hwnd, h, path, at, piece.c_str(), n)) ok = false;
        at += n;
    }
    return ok;
}

// The record's verbatim lines appended at the verbatim file's end; false when they were not.
bool WriteVerbatimLines(HWND hwnd, DDS* dds, const char* serialText, const char* date, const char* time) {
    std::string all;
    std::vector<char> line(VERBATIM_LINE_SIZE);
    for (int i = 0; i < dds->nPdsAll; ++i) {
        const IDS& d = dds->pdsAll[i];
        if (d.nValueType != VALUE_VERBATIM || d.nState != 3) continue;
        int n = VerbatimLineBuild(hwnd, dds, i, serialText, date, time, line.data(), VERBATIM_LINE_SIZE);
        if (n > 0) all.append(line.data(), n);
    }
    if (all.empty()) return true;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, all.size());
    if (block == nullptr) {
        MessageShow(hwnd, 102, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    char* p = (char*)GlobalLock(block);
    memcpy(p, all.data(), all.size());
    bool ok = false;
    bool reconnected = false;
    for (;;) {
        int32_t end;
        bool locked = false;
        if (FileEnd(dds->hVerbatimFile, &end)) {
            if (end == 0) end = 1; // position 0 is the header's single try
            int32_t position = end;
            if (LockVerbatimRange(hwnd, dds, &position) == 0) {
                locked = true;
                int32_t lockedAt = position, now = position;
                FileEnd(dds->hVerbatimFile, &now);
                // A record's lines are never glued to a line (or a quoted text) that a write left cut short.
                std::string closing;
                if (!CsvTailClosing(dds->hVerbatimFile, dds->nVerbatimWhole <= now ? dds->nVerbatimWhole : 0,
                                    now, &closing))
                    closing.clear();
                int32_t at = now;
                ok = closing.empty() || WriteRetry(hwnd, dds->hVerbatimFile, dds->szVerbatimFile, at,
                                                   closing.c_str(), (int)closing.size());
                if (ok) {
                    at += (int32_t)closing.size();
                    ok = WriteRetry(hwnd, dds->hVerbatimFile, dds->szVerbatimFile, at, p, (int)all.size());
                }
                if (ok) dds->nVerbatimWhole = at + (int32_t)all.size();
                UnlockVerbatimRange(hwnd, dds, lockedAt);
                if (ok && !closing.empty()) ReportTailClosed(hwnd, dds->szVerbatimFile, now);
            }
        }
        if (locked) break;
        if (!reconnected) {
            reconnected = true;
            if (dds->hVerbatimFile != INVALID_HANDLE_VALUE) CloseHandle(dds->hVerbatimFile);
            dds->hVerbatimFile = INVALID_HANDLE_VALUE;
            ShowMessageBox(
                hwnd, "Unable to access the verbatim file, please check the connection and then press OK",
                "ZARPO", MB_OK | MB_ICONEXCLAMATION);
            if (OpenVerbatimFile(hwnd, dds) != 0) break;
            continue;
        }
        if (MessageShowFile(hwnd, MSG_FILE_LOCK, dds->szVerbatimFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
            IDRETRY)
            break;
        reconnected = false;
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return ok;
}

int ReopenTarget(HWND hwnd, DDS* dds, int target) {
    switch (target) {
    case SERIAL_FILE_MAIN:
        return ReopenDataFile(hwnd, dds);
    case SERIAL_FILE_PARTIAL:
        return PartialFileOpen(hwnd, dds, 1);
    default: {
        dds->vovev.hSampleFile = CreateFileA(dds->vovev.szSampleFile, GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
        return dds->vovev.hSampleFile == INVALID_HANDLE_VALUE ? -1 : 0;
    }
    }
}

const char* LostText(int target) {
    switch (target) {
    case SERIAL_FILE_PARTIAL:
        return "Unable to access the appointments data file, please check the connection and then press OK";
    case SERIAL_FILE_SAMPLE:
        return "Unable to access the sample data file, please check the connection and then press OK";
    default:
        return "Unable to access the main data file, please check the connection and then press OK";
    }
}

// The time stamp of the verbatim lines: the short date and "hh:mm".
void StampNow(char* date, int dateSize, char* time, int timeSize) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, dateSize);
    snprintf(time, (size_t)timeSize, "%02d:%02d", now.wHour, now.wMinute);
}

// A record no longer than its old copy keeps the old place. 0 or -1.
int RewriteInPlace(HWND hwnd, DDS* dds, HANDLE file, const char* path, std::string& lines) {
    int32_t length = (int32_t)lines.size();
    int32_t oldLength = dds->key.nLast - dds->key.nFirst + 1;
    int size = OutputSize(dds);
    if (oldLength <= size && length < oldLength) {
        // Fill the old range exactly: the last line takes trailing blanks before its CR LF.
        lines.resize(length - 2);
        lines.append(oldLength - length, ' ');
        lines += "\r\n";
    }
    if (!WriteRetry(hwnd, file, path, dds->key.nFirst, lines.data(), (int)lines.size())) return -1;
    if (oldLength > size && length < oldLength)
        BlankRange(hwnd, dds, file, path, dds->key.nFirst + length, dds->key.nLast);
    return 0;
}

// What one try at appending the record came to.
enum class Attempt { kWritten, kAgain, kGiveUp, kGoOn };

Attempt AskWriteAgain(HWND hwnd, const char* path) {
    return MessageShowFile(hwnd, MSG_FILE_WRITE, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY
               ? Attempt::kAgain
               : Attempt::kGiveUp;
}

// A rebuilt file is written by this program alone: no locks.
Attempt AppendRebuild(HWND hwnd, DDS* dds, HANDLE file, const char* path, const std::string& lines,
                      bool haveEnd) {
    if (haveEnd && WriteBytesAt(file, dds->key.nFirst, lines.data(), (int)lines.size()))
        return Attempt::kWritten;
    if (haveEnd) CutBack(file, dds->key.nFirst);
    return AskWriteAgain(hwnd, path);
}

// The partial file is read in whole records: the remains of one cut short are filled out to a whole
// (blank, passed over) record first, so the new one takes its own place. kGoOn when it ends in whole
// records.
Attempt FillPartialTail(HWND hwnd, DDS* dds, HANDLE file, const char* path) {
    std::string fill;
    int32_t at = 0, start = 0;
    bool read = PartialFill(file, dds, dds->key.nFirst, &fill, &at, &start);
    if (read && fill.empty()) return Attempt::kGoOn;
    bool filled = read && WriteBytesAt(file, at, fill.data(), (int)fill.size());
    if (!filled) CutBack(file, dds->key.nFirst);
    UnlockDataRecord(hwnd, dds, &dds->key);
    if (!filled) return AskWriteAgain(hwnd, path);
    PartialTailTell(hwnd, dds, start);
    dds->nPartialCutTold = 0;
    return Attempt::kAgain;
}

// Never glue a record onto a line left without its end, nor let the line pass for a record: blank it
// out and end it first. kGoOn when the file ends with a whole line.
Attempt EndTornTail(HWND hwnd, DDS* dds, HANDLE file, const char* path) {
    if (!TornTail(file, dds->key.nFirst)) return Attempt::kGoOn;
    int32_t lineStart = dds->key.nFirst;
    bool ended = CloseTornTail(file, dds->key.nFirst, &lineStart);
    if (!ended) CutBack(file, dds->key.nFirst);
    UnlockDataRecord(hwnd, dds, &dds->key);
    if (!ended) return AskWriteAgain(hwnd, path);
    ReportTornTail(hwnd, path, lineStart);
    return Attempt::kAgain;
}

// With the place at the file's end locked: the record goes there once the file's tail is whole.
Attempt AppendLocked(HWND hwnd, DDS* dds, int target, HANDLE file, const char* path,
                     const std::string& lines) {
    // Another copy may have appended between finding the end and taking the lock.
    int32_t now;
    if (target != SERIAL_FILE_SAMPLE && (!FileEnd(file, &now) || now != dds->key.nFirst)) {
        UnlockDataRecord(hwnd, dds, &dds->key);
        return Attempt::kAgain;
    }
    Attempt tail = target == SERIAL_FILE_PARTIAL ? FillPartialTail(hwnd, dds, file, path)
                                                 : EndTornTail(hwnd, dds, file, path);
    if (tail != Attempt::kGoOn) return tail;
    if (WriteBytesAt(file, dds->key.nFirst, lines.data(), (int)lines.size())) {
        UnlockDataRecord(hwnd, dds, &dds->key);
        return Attempt::kWritten;
    }
    CutBack(file, dds->key.nFirst);
    Attempt again = AskWriteAgain(hwnd, path);
    UnlockDataRecord(hwnd, dds, &dds->key);
    return again;
}

// The file cannot be read or locked: it is reopened once, then message 449 asks before each further try.
Attempt Reconnect(HWND hwnd, DDS* dds, int target, HANDLE* file, const char* path, bool* reconnected) {
    if (!*reconnected) {
        *reconnected = true;
        if (*file != INVALID_HANDLE_VALUE) CloseHandle(*file);
        *file = INVALID_HANDLE_VALUE;
        ShowMessageBox(hwnd, LostText(target), "ZARPO", MB_OK | MB_ICONEXCLAMATION);
        return ReopenTarget(hwnd, dds, target) != 0 ? Attempt::kGiveUp : Attempt::kAgain;
    }
    char head[300];
    snprintf(head, sizeof head, "%s", path);
    if (MessageShowText(hwnd, 449, head, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
        return Attempt::kGiveUp;
    *reconnected = false;
    return Attempt::kAgain;
}

// Another copy holds the file's end (appending at the same moment) past the lock's tries: the file is
// there and busy, so it is said so, with the system's reason, and tried again on Retry.
Attempt EndBusy(HWND hwnd, const char* path) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return MessageShowFile(hwnd, MSG_FILE_LOCK, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY
               ? Attempt::kAgain
               : Attempt::kGiveUp;
}

// Appends the record at the target file's end, its key taking the new place; true when written.
bool AppendRecord(HWND hwnd, DDS* dds, int target, HANDLE* file, const char* path, const std::string& lines) {
    int32_t length = (int32_t)lines.size();
    bool reconnected = false;
    for (;;) {
        int32_t end;
        bool haveEnd = FileEnd(*file, &end);
        if (haveEnd) {
            dds->key.nFirst = end;
            dds->key.nLast = end + length - 1;
        }
        Attempt attempt;
        if (target == SERIAL_FILE_REBUILD) {
            attempt = AppendRebuild(hwnd, dds, *file, path, lines, haveEnd);
        } else if (haveEnd && LockDataRecord(hwnd, dds, &dds->key, 1) == 0) {
            attempt = AppendLocked(hwnd, dds, target, *file, path, lines);
        } else if (haveEnd && GetLastError() == ERROR_LOCK_VIOLATION) {
            attempt = EndBusy(hwnd, path);
        } else {
            attempt = Reconnect(hwnd, dds, target, file, path, &reconnected);
        }
        if (attempt != Attempt::kAgain) return attempt == Attempt::kWritten;
    }
}

// The record moved: its old copy is wiped, and a partial one leaves the partial serial list.
void DropOldCopy(HWND hwnd, DDS* dds, SerialItem* old, int target) {
    WipeRecord(hwnd, dds, old);
    if (old->nFileKind != SERIAL_FILE_PARTIAL || target == SERIAL_FILE_PARTIAL ||
        dds->hglbSerialPart == nullptr)
        return;
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
    int row = -1;
    for (int r = 0; r < dds->nSerialPart && row < 0; ++r)
        if (rows[r].nSerial == old->nSerial) row = r;
    GlobalUnlock(dds->hglbSerialPart);
    if (row >= 0) SerialDeletePart(hwnd, dds, row);
}

} // namespace

int WriteRecord(HWND hwnd, DDS* dds, int target, int verbatim) {
    const char* path;
    HANDLE* file = TargetHandle(dds, target, &path);
    if (file == nullptr) {
        MessageShowText(hwnd, 99, "WriteRecord", MB_OK | MB_ICONSTOP);
        return -1;
    }
    if (target == SERIAL_FILE_MAIN) dds->bDataWritten = 1;
    if (target == SERIAL_FILE_PARTIAL && dds->hPartialFile == INVALID_HANDLE_VALUE) {
        if (PartialFileOpen(hwnd, dds, 1) != 0 || SerialScanPart(hwnd, dds) != 0) return -1;
    }
    char serialField[40] = "", serialText[40] = "";
    if (SerialToField(hwnd, dds, serialField, serialText) != 0) return -1;

    bool lockOld = target != SERIAL_FILE_REBUILD && dds->key.nLast > 0 &&
                   !(dds->key.nFileKind == SERIAL_FILE_SAMPLE && target != SERIAL_FILE_SAMPLE);
    // A record the caller holds locked stays locked when it is not written: the operator stays in it.
    const bool heldBefore = dds->key.bLocked != 0;
    if (lockOld && LockDataRecord(hwnd, dds, &dds->key, 0) != 0) return -1;
    bool full = dds->bPartialData || target == SERIAL_FILE_PARTIAL;
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));

    char date[64] = "", time[16];
    StampNow(date, sizeof date, time, sizeof time);
    int result = 0;
    if (dds->bHasVerbatim && verbatim == 1 && !WriteVerbatimLines(hwnd, dds, serialText, date, time))
        result = -1;

    std::string lines = BuildLines(dds, serialField, full);
    int32_t oldLength = dds->key.nLast - dds->key.nFirst + 1;
    if (target == dds->key.nFileKind && dds->key.nLast > 0 && (int32_t)lines.size() <= oldLength) {
        bool rewritten = RewriteInPlace(hwnd, dds, *file, path, lines) == 0;
        if (!rewritten) result = -1;
        if (lockOld && (rewritten || !heldBefore)) UnlockDataRecord(hwnd, dds, &dds->key);
        SetCursor(cursor);
        return result;
    }

    SerialItem old = dds->key;
    dds->key.bLocked = 0;
    dds->key.nFileKind = target;
    bool written = AppendRecord(hwnd, dds, target, file, path, lines);
    if (!written) result = -1;
    if (written && lockOld) DropOldCopy(hwnd, dds, &old, target);
    if (lockOld && (written || !heldBefore)) UnlockDataRecord(hwnd, dds, &old);
    // Not written: the record is still where it was, held as it was. A key left at the file's end would
    // have a later save write over whatever another station appends there.
    if (!written) dds->key = old;
    SetCursor(cursor);
    return result;
}

int WipeRecord(HWND hwnd, DDS* dds, SerialItem* key) {
    if (key->nFileKind == SERIAL_FILE_NONE) return 0;
    const char* path;
    HANDLE* file = key->nFileKind == SERIAL_FILE_REBUILD ? nullptr : TargetHandle(dds, key->nFileKind, &path);
    if (file == nullptr) {
        MessageShowText(hwnd, 99, "WipeRecord", MB_OK | MB_ICONSTOP);
        return -1;
    }
    if (key->nLast <= 0) return 0;
    if (key->nFileKind == SERIAL_FILE_MAIN) dds->bDataWritten = 1; // a deleted record changes the file too
    return BlankRange(hwnd, dds, *file, path, key->nFirst, key->nLast) ? 0 : -1;
}
