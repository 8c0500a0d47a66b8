// Merging an insert file into the open main data file (scan and copy passes with their report), and the
// serial-change dialog.
#include "records/insert_merge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/punch_codes.h"
#include "questionnaire/project.h"
#include "questionnaire/reports.h"

#include "records/record_io.h"
#include "records/record_locks.h"
#include "records_lists_ids.h"
#include "records/serial_index.h"
#include "records/serial_scan.h"
#include "common/program.h"
#include "shell_ids.h"

namespace {

// Merges an insert file into the main data file in two kinds of pass: the scan counts records and
// lists duplicate serials, the copy writes the records. InsertDataFile reads the file in pieces
// and gives each line to TakeLine, which gathers neighbouring lines of one serial into a pending
// record. FinishRecord handles that record when the next one begins, so it is called once more at
// the end of the file. Copied rows may wait in memory until EnterRows merges them into the serial
// index. The DDS carries the current key, the record buffer and the counts between these steps.
enum { PASS_SCAN = 11, PASS_COPY = 12 };

bool IsOpen(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// State of one pass over one insert file. InsertDataFile sets the window, DDS, pass, report and
// layout flags before the first line is taken.
struct Merge {
    HWND hwnd;
    DDS* dds;
    int pass;
    HANDLE report = INVALID_HANDLE_VALUE;
    std::string out;    // report text not yet written
    bool cards = false; // card layout with a card-number field
    // Card layout with or without a card-number field; cards is set only when this is.
    bool layoutCards = false;
    // Counts blank and refused lines too, so the numbers in the report match the lines of the
    // file.
    long line = 0;
    // True while the record of serial has accepted lines that FinishRecord has not yet handled.
    bool pending = false;
    int64_t serial = 0;
    std::string serialText;
    long lastLine = 0;
    // Indexed by the card number itself, 1 to 999; element 0 stays unused.
    char seen[1000] = {};
    int64_t runningSerial = 0;
    bool writeFailed = false;
    // Rows of the records copied so far, entered into the serial index together (EnterRows): one insert
    // at a time would move every row above it each time.
    bool batch = false;
    std::vector<SerialItem> rows;
    // Serials of the waiting rows, so that a repeat is noticed before the index knows them.
    std::unordered_set<int64_t> rowSerials;

    void Line(const std::string& text) {
        out += text;
        out += "\r\n";
        if (out.size() >= 65536) Flush();
    }
    void Flush() {
        if (out.empty()) return;
        DWORD written = 0;
        WriteFile(report, out.data(), (DWORD)out.size(), &written, nullptr);
        out.clear();
    }

    void BlankBuffer() {
        // Columns count from 1, so the buffer has one element more than the extent.
        int n = dds->nColumnExtent + 1;
        if (dds->bAsciiData)
            memset(dds->lpOutside, ' ', n);
        else
            memset(dds->lpOutsidePunch, 0, n * sizeof(uint16_t));
    }

    // The characters of a field of a line (ASCII, or the two-character column form).
    std::string Field(const char* text, int length, int first, int width) const {
        return LineFieldText(dds, text, length, first, width);
    }

    // The line's columns into the record buffer at the card's place.
    void CopyLine(const char* text, int length, int card) {
        int32_t position = 1;
        int columns = dds->nColumnExtent;
        if (layoutCards) {
            // Each card has a stride of 100 columns: card 2 starts at position 201.
            position = card * 100 + 1;
            columns = lpads->nRecordLength;
        }
        // Cuts the line at the end of the record: with an extent of 250, card 2 of 80 columns
        // starts at 201 and keeps 50. A card that starts beyond the extent is dropped below.
        if (position + columns - 1 > dds->nColumnExtent) columns = dds->nColumnExtent - position + 1;
        if (columns <= 0) return;
        if (dds->bAsciiData) {
            int n = length < columns ? length : columns;
            memcpy(dds->lpOutside + position, text, n);
            // Padding clears the rest of the card's place, so a shorter repeat of a card leaves
            // nothing of the earlier one behind.
            if (n < columns) memset(dds->lpOutside + position + n, ' ', columns - n);
            return;
        }
        PunchFromPairLine(lpads, text, length, 1, columns, dds->lpOutsidePunch + position);
    }

    // direct: the row goes into the index now (a serial given by the operator may be anywhere).
    void WriteCurrent(const std::string& note, bool direct) {
        if (WriteRecord(hwnd, dds, SERIAL_FILE_MAIN, 0) != 0) {
            // Stops the pass: TakeLine returns early and the reading loop ends. The note is not
            // reported, as the record was not written.
            writeFailed = true;
            return;
        }
        if (!note.empty()) Line(note);
        dds->nInsertCopied++;
        if (batch && !direct) {
            SerialItem row = dds->key;
            row.bOnList = 1;
            row.nFileKind = SERIAL_FILE_MAIN;
            rows.push_back(row);
            rowSerials.insert(row.nSerial);
        } else {
            // Waiting rows go in first, so the index is complete before this single row is placed.
            EnterRows();
            SerialListUpdate(hwnd, dds);
        }
        memset(&dds->key, 0, sizeof dds->key);
    }

    // Enters the rows kept so far as SerialListUpdate would one by one (none of their serials is in the
    // index, nor two alike): merged in from the back, each row moved once.
    void EnterRows() {
        if (rows.empty()) return;
        int32_t n = dds->nSerialMain, k = (int32_t)rows.size();
        if (!SerialIndexGrow(dds, n + k)) {
            // No room for all: one at a time, each refusal shown as before.
            SerialItem key = dds->key;
            // SerialListUpdate takes its row from dds->key, so the key is lent to each row and put
            // back afterwards.
            for (const SerialItem& row : rows) {
                dds->key = row;
                SerialListUpdate(hwnd, dds);
            }
            dds->key = key;
            rows.clear();
            rowSerials.clear();
            return;
        }
        // Taken before the sort: the record copied last becomes the current row, wherever its
        // serial lands.
        int64_t last = rows.back().nSerial;
        std::sort(rows.begin(), rows.end(),
                  [](const SerialItem& a, const SerialItem& b) { return a.nSerial < b.nSerial; });
        SerialItem* p = (SerialItem*)GlobalLock(dds->hglbSerialMain);
        // Filling from the back never overwrites an index row that is still to be moved. Index 10,
        // 20, 40 with new rows 15, 30: 40 goes to slot 4, 30 to 3, 20 to 2, 15 to 1, and 10 stays.
        // The index has to be in ascending order.
        int32_t i = n - 1, j = k - 1, w = n + k - 1, lastRow = 0;
        while (j >= 0) {
            if (i >= 0 && p[i].nSerial > rows[j].nSerial) {
                p[w--] = p[i--];
            } else {
                if (rows[j].nSerial == last) lastRow = w;
                p[w--] = rows[j--];
            }
        }
        GlobalUnlock(dds->hglbSerialMain);
        dds->nSerialMain = n + k;
        dds->nListCount += k;
        dds->nSerialRow = lastRow;
        dds->nListPos = dds->nListCount;
        // After the sort the last row has the highest serial of the batch.
        if (rows.back().nSerial > dds->nHighSerial) dds->nHighSerial = rows.back().nSerial;
        rows.clear();
        rowSerials.clear();
    }

    void FinishRecord() {
        if (!pending) return;
        pending = false;
        char text[300];
        // Missing cards are only reported; the record is still counted or copied.
        if (cards) {
            for (int c = 1; c <= 999; ++c) {
                if (lpads->nCardType[c - 1] == CARD_NEEDED && !seen[c]) {
                    snprintf(text, sizeof text, "Serial %s at line %ld is missing card %d",
                             serialText.c_str(), lastLine, c);
                    Line(text);
                }
            }
        }
        // Waiting rows are not in the index yet, so both places have to be searched.
        bool duplicate = SerialFind(hwnd, dds, serial, -1) >= 0 || rowSerials.count(serial) != 0;
        if (pass == PASS_SCAN) {
            dds->nInsertRecords++;
            if (duplicate) {
                dds->nInsertDuplicates++;
                Line("Duplicate serial " + serialText);
            }
        } else {
            memset(&dds->key, 0, sizeof dds->key);
            dds->key.nSerial = serial;
            dds->key.nFileKind = SERIAL_FILE_NONE;
            if (!duplicate) {
                WriteCurrent("", false);
            } else {
                // Stays -1 when new serials are not wanted or there is no dialog, and the record
                // is then ignored.
                INT_PTR given = -1;
                if (dds->bInsertNewSerial && dds->pfnNewSerial != nullptr) {
                    // The dialog sees the index as it would be after the records copied so far.
                    SerialItem key = dds->key;
                    EnterRows();
                    dds->key = key;
                    dds->bChangeStoreOnly = 1;
                    // On 0 the serial to use is in dds->key, which the note and the write below
                    // both take.
                    given = dds->pfnNewSerial(hwnd, dds);
                    dds->bChangeStoreOnly = 0;
                }
                if (given == 0) {
                    snprintf(text, sizeof text, "Duplicate serial %s replaced by %lld", serialText.c_str(),
                             (long long)dds->key.nSerial);
                    WriteCurrent(text, true);
                } else {
                    dds->nInsertIgnored++;
                    Line("Duplicate serial " + serialText + " ignored");
                    memset(&dds->key, 0, sizeof dds->key);
                }
            }
            // Otherwise a following record that lacks a card would keep this record's columns
            // there.
            BlankBuffer();
        }
        memset(seen, 0, sizeof seen);
    }

    // One line of the insert file, its ending not included in length.
    void TakeLine(const char* text, int length) {
        line++;
        if (length < dds->nMinLine || LineAllBlank(text, length)) return;
        char note[400];
        int64_t value;
        std::string field;
        if (lpads->nSerialWidth > 0) {
            int width = lpads->nSerialWidth > 32 ? 32 : lpads->nSerialWidth;
            field = Field(text, length, lpads->nSerialLocation, width);
            // Only this line is dropped; the pending record stays open and can still receive later
            // lines.
            if (!ParseFieldNumber(field, &value) || value <= 0) {
                snprintf(note, sizeof note, "Faulty serial [%s] ignored at line %ld", field.c_str(), line);
                Line(note);
                return;
            }
        } else {
            // Without a serial field every accepted line gets the next number and so becomes a
            // record of its own.
            value = ++runningSerial;
            field = std::to_string((long long)value);
        }
        // Without a card-number field every line counts as card 2, the card whose repeat starts a
        // new record.
        int card = 2;
        if (cards) {
            int width = lpads->nCardWidth > 128 ? 128 : lpads->nCardWidth;
            int64_t number = 0;
            if (!ParseFieldNumber(Field(text, length, lpads->nCardLocation, width), &number)) number = 0;
            // The range is tested first because the number indexes nCardType. Text that isn't a
            // number was set to 0 and is refused here.
            if (number < 1 || number > 999 || lpads->nCardType[number - 1] == CARD_UNDEFINED) {
                snprintf(note, sizeof note, "Faulty card %d for serial %s ignored at line %ld", (int)number,
                         field.c_str(), line);
                Line(note);
                return;
            }
            card = (int)number;
        }
        // The same serial continues the record unless card 2 comes a second time; that line begins
        // a new record, which is then checked as a duplicate. Any other repeated card replaces the
        // earlier one.
        if (pending && value == serial && !(card == 2 && seen[2])) {
            if (seen[card]) {
                snprintf(note, sizeof note, "Duplicate card %d for serial %s at line %ld - previous ignored",
                         card, field.c_str(), line);
                Line(note);
            }
        } else {
            // Must run before serial changes and before CopyLine, since it still needs the
            // previous record's serial and buffer.
            FinishRecord();
            if (writeFailed) return;
            pending = true;
            serial = value;
            serialText = field;
        }
        seen[card] = 1;
        lastLine = line;
        // In a card layout without card numbers the line goes to the place of card 1, although it
        // is marked in seen as card 2.
        if (pass == PASS_COPY) CopyLine(text, length, layoutCards && !cards ? 1 : card);
    }
};

// Opens the insert file for reading, shared for reading (Retry of message 136): invalid on Cancel.
HANDLE OpenInsertFile(HWND hwnd, const char* path) {
    for (;;) {
        HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return INVALID_HANDLE_VALUE;
    }
}

} // namespace

int InsertDataFile(HWND hwnd, DDS* dds, int pass) {
    // Done before the key is cleared, as the unlock works from the key.
    if (dds->key.bLocked) UnlockDataRecord(hwnd, dds, &dds->key);
    memset(&dds->key, 0, sizeof dds->key);
    dds->nInsertRecords = dds->nInsertCopied = dds->nInsertDuplicates = dds->nInsertIgnored = 0;
    HANDLE file = OpenInsertFile(hwnd, dds->szInsertFile);
    if (file == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) size.QuadPart = 0;
    // With a report already open, this file's part is added to it, and the handle is left open for
    // the caller.
    bool shared = IsOpen(dds->hInsertReport);
    if (size.QuadPart == 0) {
        MessageShowFile(hwnd, 134, dds->szInsertFile, MB_OK | MB_ICONEXCLAMATION);
        // A report that other files of the command share keeps its name.
        if (!shared) dds->szInsertReport[0] = 0;
        CloseHandle(file);
        return 0;
    }

    Merge m;
    m.hwnd = hwnd;
    m.dds = dds;
    m.pass = pass;
    m.layoutCards = CardLayout();
    m.cards = m.layoutCards && lpads->nCardWidth > 0;
    if (pass == PASS_COPY) m.BlankBuffer();
    // EnterRows merges by serial order, so with an unordered index each row is entered singly.
    m.batch = pass == PASS_COPY && !dds->bSerialUnordered;
    if (shared) {
        m.report = dds->hInsertReport;
        m.out = pass == PASS_SCAN ? "\r\n====================\r\n" : "\r\n";
    } else {
        m.report = CreateViewFile(hwnd, lpads->szStartDir, 1, dds->szInsertReport);
        if (m.report == INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return -1;
        }
    }
    m.Line(dds->szInsertFile);
    m.Line("");

    int opened = RebuildBoxOpen(hwnd, pass == PASS_SCAN ? "Scanning insert file for serial numbers"
                                                        : "Copying data from insert file");
    RebuildBoxStage(pass == PASS_SCAN ? "Start scan" : "Start copy");
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));

    int result = 0;
    std::vector<char> piece(SCAN_PIECE + 1);
    char* buf = piece.data();
    LONGLONG offset = 0;
    while (!m.writeFailed) {
        LARGE_INTEGER at;
        // Reading restarts after the last line taken. If a piece of 1000 bytes has its last
        // complete line ending at 940, the next read begins there and gets the other 60 bytes
        // again.
        at.QuadPart = offset;
        if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
            MessageShowFile(hwnd, MSG_FILE_OPEN, dds->szInsertFile, MB_OK | MB_ICONEXCLAMATION);
            result = -1;
            break;
        }
        DWORD got = 0;
        if (!ReadFile(file, buf, SCAN_PIECE, &got, nullptr)) {
            if (MessageShowFile(hwnd, MSG_FILE_READ, dds->szInsertFile,
                                MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY)
                continue;
            result = -1;
            break;
        }
        if (got == 0) break;
        int n = (int)got;
        // A read shorter than asked is taken as the end of the file, so a last line without an
        // ending can be accepted.
        bool lastPiece = n < SCAN_PIECE;
        // Null bytes become blanks, so they can't cut short the text of a field.
        for (char* z = (char*)memchr(buf, 0, n); z != nullptr; z = (char*)memchr(z, 0, buf + n - z))
            *z = ' ';
        int pos = 0;
        while (pos < n && !m.writeFailed) {
            const char* start = buf + pos;
            int length;
            bool unended;
            int next = LineInPiece(buf, n, pos, lastPiece, &length, &unended);
            if (next < 0) break;
            m.TakeLine(start, length);
            pos = next;
        }
        offset += pos;
        if (lastPiece && pos >= n) break;
    }
    // No later line closes the last record. After a read error it is left out, since some of its
    // lines may not have been read.
    if (result == 0 && !m.writeFailed) m.FinishRecord();
    // Runs even after a failure: the records written so far are in the main file and have to be in
    // the index.
    m.EnterRows();
    char text[128];
    m.Line("");
    if (pass == PASS_SCAN) {
        snprintf(text, sizeof text, "Records on insert file %lld", (long long)dds->nInsertRecords);
        m.Line(text);
        m.Line("");
        snprintf(text, sizeof text, "Duplicate serial numbers %lld", (long long)dds->nInsertDuplicates);
        m.Line(text);
    } else {
        snprintf(text, sizeof text, "Records copied from insert file %lld", (long long)dds->nInsertCopied);
        m.Line(text);
        m.Line("");
        snprintf(text, sizeof text, "Duplicate serial numbers ignored %lld", (long long)dds->nInsertIgnored);
        m.Line(text);
    }
    m.Flush();
    if (!shared) {
        FlushFileBuffers(m.report);
        CloseHandle(m.report);
    }
    RebuildBoxStage("All Done");
    RebuildBoxClose(opened);
    SetCursor(cursor);
    CloseHandle(file);
    memset(&dds->key, 0, sizeof dds->key);
    // A failed write has been shown to the operator; the pass did not complete.
    return result == 0 && m.writeFailed ? -1 : result;
}
