// Reading a record from its byte range, unpacking it into the value buffer, packing it back,
// writing it in place or at the end of its file, and wiping old copies.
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
#include "records/value_text.h"
#include "records/verbatim_line.h"
#include "records/record_locks.h"
#include "records/serial_scan.h"
#include "records/system_entries.h"

namespace {

const char kRowChars[] = "&-0123456789";

int32_t LocPosition(const DDS* dds, int index) {
    return dds->Locations[2 * index];
}
int32_t LocRow(const DDS* dds, int index) {
    return dds->Locations[2 * index + 1];
}

HANDLE* TargetHandle(DDS* dds, int kind, const char** path) {
    switch (kind) {
    case SERIAL_FILE_MAIN:
        *path = dds->szDataFile;
        return &dds->hDataFile;
    case SERIAL_FILE_PARTIAL:
        *path = dds->szPartialFile;
        return &dds->hPartialFile;
    case SERIAL_FILE_SAMPLE:
        *path = dds->vovev.szSampleFile;
        return &dds->vovev.hSampleFile;
    case SERIAL_FILE_REBUILD:
        *path = dds->szRebuildFile;
        return &dds->hRebuildFile;
    default:
        *path = "";
        return nullptr;
    }
}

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

void BlankBuffer(DDS* dds) {
    int n = dds->nColumnExtent + 1;
    if (dds->bAsciiData)
        memset(dds->lpOutside, ' ', n);
    else
        memset(dds->lpOutsidePunch, 0, n * sizeof(uint16_t));
}

// A line's columns (ASCII, or the two-character form) as characters or codes into the buffer.
void LineToBuffer(DDS* dds, const char* line, int length, int32_t position, int columns) {
    if (dds->bAsciiData) {
        int n = length < columns ? length : columns;
        memcpy(dds->lpOutside + position, line, n);
        return;
    }
    uint16_t* codes = dds->lpOutsidePunch + position;
    for (int i = 0; i < columns; ++i) {
        uint16_t w = PUNCH_BLANK_PAIR;
        if (2 * i + 1 < length) memcpy(&w, line + 2 * i, 2);
        codes[i] = w;
    }
    PunchFromPairs(lpads, codes, columns);
}

// Characters of a field of a line (ASCII, or the two-character form).
std::string LineField(DDS* dds, const char* line, int length, int first, int width) {
    std::string out;
    if (dds->bAsciiData) {
        for (int c = first; c < first + width; ++c)
            out += c <= length ? line[c - 1] : ' ';
        return out;
    }
    std::vector<uint16_t> codes(width, PUNCH_BLANK_PAIR);
    for (int i = 0; i < width; ++i) {
        int at = 2 * (first - 1 + i);
        if (at + 1 < length) memcpy(&codes[i], line + at, 2);
    }
    PunchFromPairs(lpads, codes.data(), width);
    std::vector<char> chars(width + 1, 0);
    PunchToChars(lpads, codes.data(), width, chars.data());
    return std::string(chars.data(), width);
}

bool ParseField(const std::string& text, int64_t* value) {
    char buffer[40];
    lstrcpynA(buffer, text.c_str(), sizeof buffer);
    int64_t v = TypedNumberValue64(nullptr, 0, buffer, 32);
    if (v == MISSING_INT64) return false;
    *value = v;
    return true;
}

bool BlankLine(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ') return false;
    return true;
}

// The decimal number right-aligned in the field, padded with zeros, a minus sign in the first
// column; false when it needs more columns than the field has.
bool NumberField(const char* number, int width, std::string* out) {
    bool minus = number[0] == '-';
    std::string digits = minus ? number + 1 : number;
    int room = width - (minus ? 1 : 0);
    if ((int)digits.size() > room) return false;
    out->assign(minus ? 1 : 0, '-');
    out->append(room - digits.size(), '0');
    out->append(digits);
    return true;
}

void RefuseValue(HWND hwnd, const IDS& d, const char* value, int width) {
    char text[400];
    snprintf(text, sizeof text,
             "The value %s of entry %s needs more than the %d columns of its field.\nThe record has not been "
             "saved; please correct the value.",
             value, d.szName, width);
    ShowMessageBox(hwnd, text, "ZARPO", MB_OK | MB_ICONEXCLAMATION);
}

bool BitSet(const unsigned char* bits, int i) {
    return (bits[i / 8] >> (i % 8)) & 1;
}

void PutPunch(DDS* dds, int32_t position, int row) {
    if (dds->bAsciiData)
        dds->lpOutside[position] = kRowChars[row];
    else
        dds->lpOutsidePunch[position] |= PunchRowCode(row);
}

bool HasPunch(DDS* dds, int32_t position, int row) {
    if (dds->bAsciiData) return dds->lpOutside[position] == kRowChars[row];
    return (dds->lpOutsidePunch[position] & PunchRowCode(row)) != 0;
}

std::string BufferField(DDS* dds, int32_t position, int width) {
    std::vector<char> text(width + 1, 0);
    RecordFieldText(dds, position, text.data(), width);
    return std::string(text.data());
}

// Stores a whole number in an item's slot by its value type.
void StoreNumber(DDS* dds, const IDS& d, int64_t value) {
    unsigned char* slot = dds->lpValues + d.nValueOffset;
    switch (d.nValueType) {
    case VALUE_REAL: {
        double v = (double)value;
        memcpy(slot, &v, 8);
        break;
    }
    case VALUE_INTEGER:
        memcpy(slot, &value, 8);
        break;
    case VALUE_SINGLE:
    case VALUE_DATE:
    case VALUE_TIME: {
        int32_t v = (int32_t)value;
        memcpy(slot, &v, 4);
        break;
    }
    default:
        break;
    }
}

int64_t LoadNumber(DDS* dds, const IDS& d) {
    const unsigned char* slot = dds->lpValues + d.nValueOffset;
    switch (d.nValueType) {
    case VALUE_REAL: {
        double v;
        memcpy(&v, slot, 8);
        return v == MISSING_DOUBLE ? MISSING_INT64 : (int64_t)v;
    }
    case VALUE_INTEGER: {
        int64_t v;
        memcpy(&v, slot, 8);
        return v;
    }
    case VALUE_SINGLE:
    case VALUE_DATE:
    case VALUE_TIME: {
        int32_t v;
        memcpy(&v, slot, 4);
        return v == MISSING_LONG ? MISSING_INT64 : v;
    }
    default:
        return MISSING_INT64;
    }
}

int SysRow(DDS* dds, int slot) {
    int row = dds->nSysRow[slot];
    return row >= 0 && row < dds->nPdsAll ? row : -1;
}

} // namespace

bool CardLayout() {
    return lpads->cSwitch[11] != 'S';
}

void RecordFieldText(DDS* dds, int32_t position, char* text, int width) {
    if (dds->bAsciiData) {
        memcpy(text, dds->lpOutside + position, width);
        text[width] = 0;
    } else {
        PunchToTextFixed(lpads, dds->lpOutsidePunch + position, width, text);
    }
}

int ReadRecord(HWND hwnd, DDS* dds, int fileKind) {
    const char* path;
    HANDLE* file = TargetHandle(dds, fileKind, &path);
    if (file == nullptr || fileKind == SERIAL_FILE_REBUILD) {
        MessageShowText(hwnd, 99, "ReadRecord", MB_OK | MB_ICONSTOP);
        return -1;
    }
    if (fileKind == SERIAL_FILE_MAIN && LockDataRecord(hwnd, dds, &dds->key, 0) != 0) return 1;
    if (dds->DataRead == nullptr) dds->DataRead = (char*)malloc(DATA_READ_SIZE);
    BlankBuffer(dds);
    bool cards = CardLayout();
    int cardLength = lpads->nRecordLength;
    bool serialField = lpads->nSerialWidth > 0;
    bool cardField = serialField && lpads->nCardWidth > 0;
    bool found = false, stop = false, firstLine = true;
    bool seenCard2 = false;
    int32_t offset = dds->key.nFirst;
    int32_t rangeEnd = dds->key.nLast + 1;
    char* buf = dds->DataRead;
    while (!stop && offset < rangeEnd && dds->DataRead != nullptr) {
        int want = rangeEnd - offset < RECORD_READ_PIECE ? rangeEnd - offset : RECORD_READ_PIECE;
        LARGE_INTEGER at;
        at.QuadPart = offset;
        DWORD got = 0;
        if (!SetFilePointerEx(*file, at, nullptr, FILE_BEGIN) || !ReadFile(*file, buf, want, &got, nullptr)) {
            MessageShowFile(hwnd, MSG_FILE_READ, path, MB_OK | MB_ICONEXCLAMATION);
            found = false;
            break;
        }
        if (got == 0) break;
        int n = (int)got;
        for (int i = 0; i < n; ++i)
            if (buf[i] == 0) buf[i] = ' ';
        bool rangeDone = offset + n >= rangeEnd || (int)got < want;
        int pos = 0;
        while (pos < n && !stop) {
            const char* start = buf + pos;
            int e = pos;
            while (e < n && buf[e] != '\r' && buf[e] != '\n')
                ++e;
            int length = e - pos;
            bool ended = e < n;
            while (e < n && buf[e] == '\r')
                ++e;
            if (e < n && buf[e] == '\n') ++e;
            if (!ended && !rangeDone && pos > 0) break;
            int next = e;
            if (firstLine) {
                firstLine = false;
                if (BlankLine(start, length)) {
                    stop = true;
                    found = false;
                    break;
                }
            }
            pos = next;
            if (length < dds->nMinLine || BlankLine(start, length)) continue;
            if (serialField) {
                int width = lpads->nSerialWidth > 32 ? 32 : lpads->nSerialWidth;
                int64_t serial = 0;
                if (!ParseField(LineField(dds, start, length, lpads->nSerialLocation, width), &serial))
                    serial = 0;
                if (dds->key.nSerial != -1 && serial != dds->key.nSerial) {
                    found = false;
                    stop = true;
                    break;
                }
                dds->key.nSerial = serial;
            }
            if (!cards) {
                LineToBuffer(dds, start, length, 1, dds->nColumnExtent);
                found = true;
                stop = true;
                break;
            }
            int card = 1;
            if (cardField) {
                int64_t number = 0;
                if (!ParseField(LineField(dds, start, length, lpads->nCardLocation, lpads->nCardWidth),
                                &number))
                    number = 0;
                card = (int)number;
            }
            if (card == 2) {
                if (seenCard2) {
                    stop = true;
                    break;
                }
                seenCard2 = true;
            }
            if (card < 1 || card > 999 || lpads->nCardType[card - 1] == CARD_UNDEFINED) continue;
            LineToBuffer(dds, start, length, card * 100 + 1, cardLength);
            found = true;
            if (!serialField) stop = true;
        }
        if (pos == 0) break; // a line longer than a piece: take what was gathered
        offset += pos;
        if (rangeDone && pos >= n) break;
    }
    if (fileKind == SERIAL_FILE_MAIN) UnlockDataRecord(hwnd, dds, &dds->key);
    if (!found) {
        if (fileKind == SERIAL_FILE_PARTIAL) {
            if (dds->key.nSerial != -1 && dds->key.nSerial != 0) return 1;
            dds->key.nSerial = 0;
            return 0;
        }
        char head[64];
        snprintf(head, sizeof head, "Serial number %lld", (long long)dds->key.nSerial);
        MessageShowText(hwnd, 442, head, MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    return 0;
}

void UnpackRecord(HWND hwnd, DDS* dds) {
    int beep = !dds->bQuiet;
    for (int i = 0; i < dds->nPdsAll; ++i) {
        IDS& d = dds->pdsAll[i];
        if (d.nFirstLocation < 0 || d.nKind == 3) continue;
        d.nState = 0;
        unsigned char* slot = dds->lpValues + d.nValueOffset;
        int first = d.nFirstLocation;
        int32_t position = LocPosition(dds, first);
        int width = LocRow(dds, first) < 0 ? -LocRow(dds, first) : 0;
        switch (d.nValueType) {
        case VALUE_SINGLE: {
            int32_t value = 0;
            if (d.nWidth > 0) {
                std::string text = BufferField(dds, position, d.nWidth);
                int64_t v = TypedNumberValue64(hwnd, beep, text.data(), 32);
                int32_t n = ValueNarrow(v);
                if (n >= 1 && n <= d.nExtent) value = n;
            } else {
                for (int r = 0; r < d.nRespLocations; ++r) {
                    int32_t p = LocPosition(dds, first + r);
                    if (p > 0 && HasPunch(dds, p, LocRow(dds, first + r))) {
                        value = r + 1;
                        break;
                    }
                }
            }
            memcpy(slot, &value, 4);
            break;
        }
        case VALUE_MULTIPLE: {
            memset(slot, 0, (d.nExtent - 1) / 8 + 1);
            if (d.nWidth > 0) {
                for (int f = 0; f < d.nNumberFields; ++f) {
                    std::string text = BufferField(dds, position + f * d.nWidth, d.nWidth);
                    int32_t n = ValueNarrow(TypedNumberValue64(hwnd, beep, text.data(), 32));
                    if (n >= 1 && n <= d.nExtent) slot[(n - 1) / 8] |= (unsigned char)(1 << ((n - 1) % 8));
                }
            } else {
                for (int r = 0; r < d.nRespLocations; ++r) {
                    int32_t p = LocPosition(dds, first + r);
                    if (p > 0 && HasPunch(dds, p, LocRow(dds, first + r)))
                        slot[r / 8] |= (unsigned char)(1 << (r % 8));
                }
            }
            break;
        }
        case VALUE_REAL: {
            std::string text = BufferField(dds, position, width);
            char buffer[64];
            lstrcpynA(buffer, text.c_str(), sizeof buffer);
            double v = BlankLine(buffer, (int)strlen(buffer))
                           ? MISSING_DOUBLE
                           : CheckNumberText(hwnd, dds, buffer, d.nDecimals, width);
            memcpy(slot, &v, 8);
            break;
        }
        case VALUE_INTEGER: {
            std::string text = BufferField(dds, position, width);
            int64_t v = TypedNumberValue64(hwnd, beep, text.data(), 32);
            memcpy(slot, &v, 8);
            break;
        }
        case VALUE_TEXT: {
            std::string text = BufferField(dds, position, width);
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            memset(slot, 0, width + 1);
            memcpy(slot, text.c_str(), text.size());
            if (i == dds->nEncryptRow && width >= 24 && !text.empty()) d.nState = 3;
            break;
        }
        case VALUE_DATE:
        case VALUE_TIME: {
            std::string text = BufferField(dds, position, width);
            int32_t v = ValueNarrow(TypedNumberValue64(hwnd, beep, text.data(), 32));
            memcpy(slot, &v, 4);
            break;
        }
        default:
            break;
        }
    }
    // The record's own count: none stored is 0, not the count of the record unpacked before.
    dds->nDiffPass = 0;
    dds->nDiffTotal = 0;
    int vfc = SysRow(dds, SYS_ZZZVFC);
    if (vfc >= 0 && !EntryValueMissing(hwnd, dds, vfc))
        dds->nDiffTotal = (int32_t)LoadNumber(dds, dds->pdsAll[vfc]);
    int tel = dds->nTelNumRow[0];
    if (tel >= 0 && tel < dds->nPdsAll && dds->pdsAll[tel].nValueType == VALUE_TEXT) {
        lstrcpynA(dds->szTelNum, (const char*)dds->lpValues + dds->pdsAll[tel].nValueOffset,
                  sizeof dds->szTelNum);
        RemoveBlanks(dds->szTelNum);
        dds->bHasFirstNumber = 1;
    } else {
        dds->bHasFirstNumber = 0;
    }
    if (dds->bVerify && dds->lpVerify != nullptr) memcpy(dds->lpVerify, dds->lpValues, dds->nValueSize);
}

int EntryValueMissing(HWND, DDS* dds, int item) {
    const IDS& d = dds->pdsAll[item];
    const unsigned char* slot = dds->lpValues + d.nValueOffset;
    switch (d.nValueType) {
    case VALUE_SINGLE: {
        int32_t v;
        memcpy(&v, slot, 4);
        return v == 0;
    }
    case VALUE_MULTIPLE:
        for (int r = 0; r < d.nExtent; ++r)
            if (BitSet(slot, r)) return 0;
        return 1;
    case VALUE_REAL: {
        double v;
        memcpy(&v, slot, 8);
        return v == MISSING_DOUBLE;
    }
    case VALUE_INTEGER: {
        int64_t v;
        memcpy(&v, slot, 8);
        return v == MISSING_INT64;
    }
    case VALUE_TEXT:
        return slot[0] == 0;
    case VALUE_VERBATIM:
    case VALUE_DATE:
    case VALUE_TIME: {
        int32_t v;
        memcpy(&v, slot, 4);
        return v == MISSING_LONG;
    }
    case VALUE_DISPLAY:
        return 0;
    default:
        return 1;
    }
}

int DateTimeText(HWND, DDS*, int kind, int32_t number, char* text, int size, SYSTEMTIME* st) {
    SYSTEMTIME t;
    if (st != nullptr)
        t = *st;
    else
        GetLocalTime(&t);
    if (kind == 1) {
        t.wYear = (WORD)(number / 10000);
        t.wMonth = (WORD)(number / 100 % 100);
        t.wDay = (WORD)(number % 100);
        if (text != nullptr && size > 0) {
            text[0] = 0;
            GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, text, size);
        }
    } else {
        t.wHour = (WORD)(number / 10000);
        t.wMinute = (WORD)(number / 100 % 100);
        t.wSecond = (WORD)(number % 100);
        if (text != nullptr && size > 0)
            snprintf(text, size, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
    }
    if (st != nullptr) *st = t;
    return 0;
}

int32_t ElapsedSeconds(HWND, DDS*, const SYSTEMTIME* start, const SYSTEMTIME* end) {
    int32_t s = (start->wHour * 60 + start->wMinute) * 60 + start->wSecond;
    int32_t e = (end->wHour * 60 + end->wMinute) * 60 + end->wSecond;
    int32_t d = e - s;
    return d < 0 ? d + 86400 : d;
}

int SerialToField(HWND hwnd, DDS* dds, char* field, char* text) {
    int width = lpads->nSerialWidth;
    text[0] = 0;
    if (width <= 0) return 0;
    char digits[32];
    snprintf(digits, sizeof digits, "%lld", (long long)dds->key.nSerial);
    int n = (int)strlen(digits);
    if (n > width) {
        // Cutting digits would store another record's serial.
        char message[300];
        snprintf(
            message, sizeof message,
            "The serial number %s needs more than the %d columns of the serial field.\nThe record has not "
            "been saved.",
            digits, width);
        ShowMessageBox(hwnd, message, "ZARPO", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    memset(field, '0', width);
    memcpy(field + width - n, digits, n);
    memcpy(text, field, width);
    text[width] = 0;
    return 0;
}

int PackRecord(HWND hwnd, DDS* dds) {
    if (dds->bVerify && dds->lpVerify != nullptr) {
        memcpy(dds->lpValues, dds->lpVerify, dds->nValueSize);
        for (int i = 0; i < dds->nPdsAll; ++i)
            dds->pdsAll[i].nState = 3;
        int vfc = SysRow(dds, SYS_ZZZVFC);
        if (vfc >= 0) StoreNumber(dds, dds->pdsAll[vfc], dds->nDiffTotal);
    }
    int sit = SysRow(dds, SYS_ZZZSIT);
    if (dds->bInput && sit >= 0) {
        IDS& d = dds->pdsAll[sit];
        d.nState = 3;
        int64_t seconds = LoadNumber(dds, d);
        if (seconds == MISSING_INT64) seconds = 0;
        SYSTEMTIME now;
        GetLocalTime(&now);
        seconds += ElapsedSeconds(hwnd, dds, &dds->stInterview, &now);
        StoreNumber(dds, d, seconds);
        dds->stInterview = now;
    }
    BlankBuffer(dds);
    for (int i = 0; i < dds->nPdsAll; ++i) {
        const IDS& d = dds->pdsAll[i];
        if (d.nFirstLocation < 0 || d.nState != 3) continue;
        const unsigned char* slot = dds->lpValues + d.nValueOffset;
        int first = d.nFirstLocation;
        int32_t position = LocPosition(dds, first);
        int width = LocRow(dds, first) < 0 ? -LocRow(dds, first) : 0;
        std::string field;
        if (d.nKind == 3) {
            PutRecordText(dds, position, slot[0] ? "1" : "0", 1);
            continue;
        }
        switch (d.nValueType) {
        case VALUE_SINGLE: {
            int32_t value;
            memcpy(&value, slot, 4);
            if (value <= 0) break;
            if (value > d.nExtent) {
                // No response has this code: leaving its columns blank would lose the answer unseen.
                char text[400];
                snprintf(
                    text, sizeof text,
                    "The value %ld of entry %s is above its %d responses.\nThe record has not been saved; "
                    "please correct the value.",
                    (long)value, d.szName, (int)d.nExtent);
                ShowMessageBox(hwnd, text, "ZARPO", MB_OK | MB_ICONEXCLAMATION);
                return -1;
            }
            if (d.nWidth > 0) {
                std::string number = std::to_string(value);
                if (!NumberField(number.c_str(), d.nWidth, &field)) {
                    RefuseValue(hwnd, d, number.c_str(), d.nWidth);
                    return -1;
                }
                PutRecordText(dds, position, field.c_str(), d.nWidth);
            } else if (value <= d.nRespLocations) {
                int32_t p = LocPosition(dds, first + value - 1);
                if (p > 0) PutPunch(dds, p, LocRow(dds, first + value - 1));
            }
            break;
        }
        case VALUE_MULTIPLE: {
            int fieldNo = 0;
            for (int r = 0; r < d.nExtent; ++r) {
                if (!BitSet(slot, r)) continue;
                if (d.nWidth > 0) {
                    std::string number = std::to_string(r + 1);
                    if (fieldNo >= d.nNumberFields) {
                        // Dropping chosen responses would store a different answer.
                        char text[400];
                        snprintf(
                            text, sizeof text,
                            "Entry %s has more responses chosen than its %d number fields can hold (response "
                            "%s does not fit).\nThe record has not been saved; please correct the answer.",
                            d.szName, d.nNumberFields, number.c_str());
                        ShowMessageBox(hwnd, text, "ZARPO", MB_OK | MB_ICONEXCLAMATION);
                        return -1;
                    }
                    if (!NumberField(number.c_str(), d.nWidth, &field)) {
                        RefuseValue(hwnd, d, number.c_str(), d.nWidth);
                        return -1;
                    }
                    PutRecordText(dds, position + fieldNo * d.nWidth, field.c_str(), d.nWidth);
                    ++fieldNo;
                } else if (r < d.nRespLocations) {
                    int32_t p = LocPosition(dds, first + r);
                    if (p > 0) PutPunch(dds, p, LocRow(dds, first + r));
                }
            }
            break;
        }
        case VALUE_REAL: {
            double v;
            memcpy(&v, slot, 8);
            if (v == MISSING_DOUBLE) break;
            char text[64];
            if (d.nDecimals > 0)
                RoundToText(v, d.nDecimals, text);
            else
                DoubleToText(v, text);
            // A number that only fits its field by losing digits is refused, not stored changed.
            char typed[64];
            memcpy(typed, text, sizeof typed);
            CheckNumberText(hwnd, dds, text, d.nDecimals, width);
            if (strtod(text, nullptr) != strtod(typed, nullptr) || !NumberField(text, width, &field)) {
                RefuseValue(hwnd, d, typed, width);
                return -1;
            }
            PutRecordText(dds, position, field.c_str(), width);
            break;
        }
        case VALUE_INTEGER:
        case VALUE_DATE:
        case VALUE_TIME: {
            int64_t v = LoadNumber(dds, d);
            if (v == MISSING_INT64) break;
            std::string number = std::to_string((long long)v);
            if (!NumberField(number.c_str(), width, &field)) {
                RefuseValue(hwnd, d, number.c_str(), width);
                return -1;
            }
            PutRecordText(dds, position, field.c_str(), width);
            break;
        }
        case VALUE_TEXT: {
            std::string text((const char*)slot);
            if ((int)text.size() > width) text.resize(width);
            text.resize(width, ' ');
            PutRecordText(dds, position, text.c_str(), width);
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

namespace {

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
    if (lockOld && LockDataRecord(hwnd, dds, &dds->key, 0) != 0) return -1;
    bool full = dds->bPartialData || target == SERIAL_FILE_PARTIAL;
    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));

    SYSTEMTIME now;
    GetLocalTime(&now);
    char date[64] = "", time[16];
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, sizeof date);
    snprintf(time, sizeof time, "%02d:%02d", now.wHour, now.wMinute);

    int result = 0;
    if (dds->bHasVerbatim && verbatim == 1 && !WriteVerbatimLines(hwnd, dds, serialText, date, time))
        result = -1;

    std::string lines = BuildLines(dds, serialField, full);
    int32_t length = (int32_t)lines.size();
    int32_t oldLength = dds->key.nLast - dds->key.nFirst + 1;

    if (target == dds->key.nFileKind && dds->key.nLast > 0 && length <= oldLength) {
        int size = OutputSize(dds);
        if (oldLength <= size && length < oldLength) {
            // Fill the old range exactly: the last line takes trailing blanks before its CR LF.
            lines.resize(length - 2);
            lines.append(oldLength - length, ' ');
            lines += "\r\n";
        }
        if (!WriteRetry(hwnd, *file, path, dds->key.nFirst, lines.data(), (int)lines.size()))
            result = -1;
        else if (oldLength > size && length < oldLength)
            BlankRange(hwnd, dds, *file, path, dds->key.nFirst + length, dds->key.nLast);
        if (lockOld) UnlockDataRecord(hwnd, dds, &dds->key);
        SetCursor(cursor);
        return result;
    }

    SerialItem old = dds->key;
    dds->key.bLocked = 0;
    dds->key.nFileKind = target;
    bool written = false;
    bool reconnected = false;
    for (;;) {
        int32_t end;
        bool haveEnd = FileEnd(*file, &end);
        if (haveEnd) {
            dds->key.nFirst = end;
            dds->key.nLast = end + length - 1;
        }
        if (target == SERIAL_FILE_REBUILD) {
            if (haveEnd && WriteBytesAt(*file, dds->key.nFirst, lines.data(), length)) {
                written = true;
                break;
            }
            if (haveEnd) CutBack(*file, dds->key.nFirst);
            if (MessageShowFile(hwnd, MSG_FILE_WRITE, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
                break;
            continue;
        }
        if (haveEnd && LockDataRecord(hwnd, dds, &dds->key, 1) == 0) {
            // Another copy may have appended between finding the end and taking the lock.
            int32_t now;
            if (target != SERIAL_FILE_SAMPLE && (!FileEnd(*file, &now) || now != dds->key.nFirst)) {
                UnlockDataRecord(hwnd, dds, &dds->key);
                continue;
            }
            if (target == SERIAL_FILE_PARTIAL) {
                // The partial file is read in whole records: the remains of one cut short are filled
                // out to a whole (blank, passed over) record first, so the new one takes its own place.
                std::string fill;
                int32_t at = 0, start = 0;
                bool read = PartialFill(*file, dds, dds->key.nFirst, &fill, &at, &start);
                if (read && fill.empty()) {
                    // Whole records: append below.
                } else {
                    bool filled = read && WriteBytesAt(*file, at, fill.data(), (int)fill.size());
                    if (!filled) CutBack(*file, dds->key.nFirst);
                    UnlockDataRecord(hwnd, dds, &dds->key);
                    if (filled) {
                        PartialTailTell(hwnd, dds, start);
                        dds->nPartialCutTold = 0;
                        continue;
                    }
                    if (MessageShowFile(hwnd, MSG_FILE_WRITE, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
                        IDRETRY)
                        break;
                    continue;
                }
            } else if (TornTail(*file, dds->key.nFirst)) {
                // Never glue a record onto a line left without its end, nor let the line pass for a
                // record: blank it out and end it first.
                int32_t lineStart = dds->key.nFirst;
                bool ended = CloseTornTail(*file, dds->key.nFirst, &lineStart);
                if (!ended) CutBack(*file, dds->key.nFirst);
                UnlockDataRecord(hwnd, dds, &dds->key);
                if (ended) {
                    ReportTornTail(hwnd, path, lineStart);
                    continue;
                }
                if (MessageShowFile(hwnd, MSG_FILE_WRITE, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
                    IDRETRY)
                    break;
                continue;
            }
            if (WriteBytesAt(*file, dds->key.nFirst, lines.data(), length)) {
                UnlockDataRecord(hwnd, dds, &dds->key);
                written = true;
                break;
            }
            CutBack(*file, dds->key.nFirst);
            bool retry =
                MessageShowFile(hwnd, MSG_FILE_WRITE, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
            UnlockDataRecord(hwnd, dds, &dds->key);
            if (!retry) break;
            continue;
        }
        if (!reconnected) {
            reconnected = true;
            if (*file != INVALID_HANDLE_VALUE) CloseHandle(*file);
            *file = INVALID_HANDLE_VALUE;
            ShowMessageBox(hwnd, LostText(target), "ZARPO", MB_OK | MB_ICONEXCLAMATION);
            if (ReopenTarget(hwnd, dds, target) != 0) break;
            continue;
        }
        char head[300];
        snprintf(head, sizeof head, "%s", path);
        if (MessageShowText(hwnd, 449, head, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) break;
        reconnected = false;
    }
    if (!written) result = -1;
    if (written && lockOld) {
        WipeRecord(hwnd, dds, &old);
        if (old.nFileKind == SERIAL_FILE_PARTIAL && target != SERIAL_FILE_PARTIAL &&
            dds->hglbSerialPart != nullptr) {
            SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
            int row = -1;
            for (int r = 0; r < dds->nSerialPart && row < 0; ++r)
                if (rows[r].nSerial == old.nSerial) row = r;
            GlobalUnlock(dds->hglbSerialPart);
            if (row >= 0) SerialDeletePart(hwnd, dds, row);
        }
    }
    if (lockOld) UnlockDataRecord(hwnd, dds, &old);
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
    return BlankRange(hwnd, dds, *file, path, key->nFirst, key->nLast) ? 0 : -1;
}
