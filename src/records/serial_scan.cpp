// Reads the whole main data file once, piece by piece under a range lock, and builds the serial index.
#include "records/serial_scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/punch_codes.h"
#include "questionnaire/reports.h"
#include "records/record_locks.h"
#include "records/serial_index.h"

namespace {

struct Scan {
    HWND hwnd;
    DDS* dds;
    std::string report;
    bool worth = false;
    bool cards = false; // card layout with a card-number field
    bool layoutCards = false;
    long line = 0;
    int64_t prevSerial = 0;
    bool havePrev = false;
    bool pending = false;
    SerialItem key = {};
    char seen[1000] = {};
    int64_t runningSerial = 0;
    int64_t wasted = 0;

    long pendingLine = 0; // the pending record's last line
    bool torn = false;    // the file's last line, now being taken, has no line end
    long faults = 0;
    std::string firstFault;

    void Line(const char* text) {
        report += text;
        report += "\r\n";
    }
    void Fault(const char* text) {
        // A file of garbage is not copied line for line into its report.
        if (faults < 1000) Line(text);
        worth = true;
        if (faults++ == 0) firstFault = text;
    }
};

long g_scanFaults = 0;
std::string g_scanFirstFault;

// lineNo: the line reported for the record, the line before the one that ends it.
void FinishPending(Scan& s, long lineNo) {
    if (!s.pending) return;
    char text[200];
    if (s.cards) {
        for (int c = 1; c <= 999; ++c) {
            if (lpads->nCardType[c - 1] == CARD_NEEDED && !s.seen[c]) {
                snprintf(text, sizeof text, "Serial %lld at line %ld is missing card %d",
                         (long long)s.key.nSerial, lineNo, c);
                s.Fault(text);
            }
        }
    }
    s.dds->key = s.key;
    if (SerialListUpdate(s.hwnd, s.dds) == 1) {
        if (s.torn) {
            // A line cut short never hides a whole copy of its record.
            snprintf(text, sizeof text, "Duplicate serial %lld at line %ld without line end - ignored",
                     (long long)s.key.nSerial, lineNo);
            s.Fault(text);
        } else {
            snprintf(text, sizeof text, "Duplicate serial %lld at line %ld - earlier ignored",
                     (long long)s.key.nSerial, lineNo);
            s.Fault(text);
            SerialListStore(s.hwnd, s.dds);
        }
    }
    s.pending = false;
}

// One line of the file, its ending not included in length.
void TakeLine(Scan& s, const char* line, int length, int32_t offset, int32_t end) {
    DDS* dds = s.dds;
    s.line++;
    if (length < dds->nMinLine || LineAllBlank(line, length)) {
        s.wasted += end - offset + 1;
        return;
    }
    char text[400];
    int64_t serial;
    if (lpads->nSerialWidth > 0) {
        int width = lpads->nSerialWidth > 32 ? 32 : lpads->nSerialWidth;
        std::string field = LineFieldText(dds, line, length, lpads->nSerialLocation, width);
        if (!ParseFieldNumber(field, &serial) || serial <= 0) {
            snprintf(text, sizeof text, "Faulty serial [%s] ignored at line %ld", field.c_str(), s.line);
            s.Fault(text);
            return;
        }
    } else {
        serial = ++s.runningSerial;
    }
    int card = 2;
    if (s.cards) {
        int width = lpads->nCardWidth > 128 ? 128 : lpads->nCardWidth;
        std::string field = LineFieldText(dds, line, length, lpads->nCardLocation, width);
        int64_t number = 0;
        if (!ParseFieldNumber(field, &number)) number = 0;
        if (number < 1 || number > 999 || lpads->nCardType[number - 1] == CARD_UNDEFINED) {
            snprintf(text, sizeof text, "Faulty card %d for serial %lld ignored at line %ld", (int)number,
                     (long long)serial, s.line);
            s.Fault(text);
            return;
        }
        card = (int)number;
    }
    if (s.pending && serial == s.prevSerial && !(card == 2 && s.seen[2])) {
        if (s.seen[card]) {
            snprintf(text, sizeof text, "Duplicate card %d for serial %lld at line %ld - previous ignored",
                     card, (long long)serial, s.line);
            s.Fault(text);
        }
        s.key.nLast = end;
        s.pendingLine = s.line;
        s.seen[card] = 1;
        return;
    }
    FinishPending(s, s.line - 1);
    memset(s.seen, 0, sizeof s.seen);
    s.key = SerialItem{};
    s.key.nSerial = serial;
    s.key.nFirst = offset;
    s.key.nLast = end;
    s.key.nFileKind = SERIAL_FILE_MAIN;
    s.pending = true;
    s.pendingLine = s.line;
    s.prevSerial = serial;
    s.seen[card] = 1;
}

} // namespace

bool LineAllBlank(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ') return false;
    return true;
}

// The characters of columns first..first+width-1 of a line (ASCII or two-character column form).
std::string LineFieldText(const DDS* dds, const char* line, int length, int first, int width) {
    std::string out;
    if (width <= 0 || first <= 0) return out;
    if (dds->bAsciiData) {
        for (int c = first; c < first + width && c <= length; ++c)
            out += line[c - 1];
        return out;
    }
    std::vector<uint16_t> words(width, PUNCH_BLANK_PAIR);
    for (int i = 0; i < width; ++i) {
        int at = 2 * (first - 1 + i);
        if (at + 1 < length) memcpy(&words[i], line + at, 2);
    }
    PunchFromPairs(lpads, words.data(), width);
    std::vector<char> chars(width + 1, 0);
    PunchToChars(lpads, words.data(), width, chars.data());
    out.assign(chars.data(), width);
    return out;
}

// A signed decimal number with blanks around; false for anything else.
bool ParseFieldNumber(const std::string& text, int64_t* value) {
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool minus = false;
    if (i < n && text[i] == '-') minus = true, ++i;
    size_t digits = 0;
    int64_t v = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        if (v > (INT64_MAX - 9) / 10) return false;
        v = v * 10 + (text[i] - '0');
        ++i, ++digits;
    }
    while (i < n && text[i] == ' ')
        ++i;
    if (digits == 0 || i != n) return false;
    *value = minus ? -v : v;
    return true;
}

long SerialScanFaults(std::string* first) {
    if (first != nullptr) *first = g_scanFirstFault;
    return g_scanFaults;
}

int LineInPiece(const char* buf, int n, int pos, bool lastPiece, int* length, bool* unended) {
    const char* start = buf + pos;
    const char* cr = (const char*)memchr(start, '\r', n - pos);
    const char* lf = (const char*)memchr(start, '\n', (cr ? cr : buf + n) - start);
    *unended = false;
    if (lf != nullptr) {
        // A lone LF ends a line too.
        *length = (int)(lf - start);
        return (int)(lf - buf) + 1;
    }
    if (cr != nullptr) {
        *length = (int)(cr - start);
        int e = (int)(cr - buf);
        while (e < n && buf[e] == '\r')
            ++e;
        if (e < n && buf[e] == '\n') ++e;
        // The ending may go on in the next piece.
        if (e == n && !lastPiece && pos > 0) return -1;
        return e;
    }
    if (!lastPiece && pos > 0) return -1;
    *unended = true;
    *length = n - pos;
    return n;
}

int SerialScanMain(HWND hwnd, DDS* dds, int) {
    dds->szScanReport[0] = 0;
    g_scanFaults = 0;
    g_scanFirstFault.clear();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(dds->hDataFile, &size)) size.QuadPart = 0;
    if (size.QuadPart == 0) {
        MessageShowFile(hwnd, 134, dds->szDataFile, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    if (dds->DataRead == nullptr) {
        dds->DataRead = (char*)malloc(DATA_READ_SIZE);
        if (dds->DataRead == nullptr) {
            MessageShowText(hwnd, 102, "DataRead", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
    }
    char reportPath[261] = "";
    HANDLE report = CreateViewFile(hwnd, lpads->szStartDir, 1, reportPath);
    if (report == INVALID_HANDLE_VALUE) return -1;
    snprintf(dds->szScanReport, sizeof dds->szScanReport, "%s", reportPath);

    dds->nSerialMain = dds->nListCount = 0;
    dds->nHighSerial = 0;
    Scan s;
    s.hwnd = hwnd;
    s.dds = dds;
    s.layoutCards = lpads->cSwitch[11] != 'S';
    s.cards = s.layoutCards && lpads->nCardWidth > 0;
    s.report = std::string(dds->szDataFile) + "\r\n\r\n";
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));

    int result = 0;
    int32_t offset = 0;
    char* buf = dds->DataRead;
    for (;;) {
        if (LockDataRange(hwnd, dds, offset, offset + SCAN_PIECE - 1, 0) != 0) {
            result = -1;
            break;
        }
        DWORD got = 0;
        bool failed = false;
        for (;;) {
            LARGE_INTEGER at;
            at.QuadPart = offset;
            if (!SetFilePointerEx(dds->hDataFile, at, nullptr, FILE_BEGIN)) {
                MessageShowFile(hwnd, MSG_FILE_OPEN, dds->szDataFile, MB_OK | MB_ICONEXCLAMATION);
                failed = true;
                break;
            }
            if (ReadFile(dds->hDataFile, buf, SCAN_PIECE, &got, nullptr)) break;
            if (MessageShowFile(hwnd, MSG_FILE_READ, dds->szDataFile, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
                IDRETRY) {
                failed = true;
                break;
            }
        }
        UnlockDataRange(hwnd, dds, offset, offset + SCAN_PIECE - 1);
        if (failed) {
            result = -1;
            break;
        }
        if (got == 0) break;
        int n = (int)got;
        bool lastPiece = n < SCAN_PIECE;
        // Zero bytes are read as blanks, and the lines that hold them are reported: no program writes them.
        std::vector<int> zeros;
        for (char* z = (char*)memchr(buf, 0, n); z != nullptr; z = (char*)memchr(z, 0, buf + n - z)) {
            zeros.push_back((int)(z - buf));
            *z = ' ';
        }
        size_t zi = 0;
        int pos = 0;
        while (pos < n) {
            const char* start = buf + pos;
            int length;
            bool unended;
            int next = LineInPiece(buf, n, pos, lastPiece, &length, &unended);
            if (next < 0) break;
            if (unended && lastPiece && !LineAllBlank(start, length)) {
                // The file's last line lacks its end: a write cut short, or a file from elsewhere.
                char text[160];
                snprintf(text, sizeof text, "Line %ld at offset %ld has no line end (a write cut short?)",
                         s.line + 1, (long)(offset + pos));
                s.Fault(text);
                s.torn = true;
            }
            if (zi < zeros.size() && zeros[zi] < next) {
                char text[160];
                snprintf(text, sizeof text, "Line %ld at offset %ld holds zero bytes (read as blanks)",
                         s.line + 1, (long)(offset + pos));
                s.Fault(text);
                while (zi < zeros.size() && zeros[zi] < next)
                    ++zi;
            }
            TakeLine(s, start, length, offset + pos, offset + next - 1);
            pos = next;
        }
        offset += pos;
        if (lastPiece && pos >= n) break;
    }
    FinishPending(s, s.pendingLine);
    g_scanFaults = s.faults;
    g_scanFirstFault = s.firstFault;
    char text[128];
    s.report += "\r\n";
    snprintf(text, sizeof text, "Records on file %ld", (long)dds->nSerialMain);
    s.Line(text);
    double share = 0;
    if (size.QuadPart > 0 && s.wasted > 0) {
        share = (double)s.wasted / (double)size.QuadPart * 100.0;
        snprintf(text, sizeof text, "Space wasted (updated/deleted) %4.2f%%", share);
        s.Line(text);
    }
    if (share >= 33.3 && dds->nSerialMain > 10) s.worth = true;
    DWORD written = 0;
    WriteFile(report, s.report.data(), (DWORD)s.report.size(), &written, nullptr);
    FlushFileBuffers(report);
    CloseHandle(report);
    if (!s.worth) {
        DeleteFileA(reportPath);
        dds->szScanReport[0] = 0;
    }
    SetCursor(cursor);
    return result;
}
