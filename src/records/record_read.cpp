// Reading a record from its byte range, unpacking it into the value buffer and packing it back.
#include "records/record_read.h"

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
#include "records/value_text.h"
#include "records/verbatim_line.h"
#include "records/record_locks.h"
#include "records/serial_scan.h"
#include "records/system_entries.h"

namespace {

// The index is the row number: row 0 is '&', row 1 is '-', and digit d stands at row d + 2, so row
// 5 is '3'. PutPunch and HasPunch must use the same table, or answers would be read back as other
// responses.
const char kRowChars[] = "&-0123456789";

// Locations holds pairs, so index 3 uses elements 6 (position) and 7 (row).
int32_t LocPosition(const DDS* dds, int index) {
    return dds->Locations[2 * index];
}
// A negative row is a field width instead: -8 means that the entry takes 8 columns from its
// position.
int32_t LocRow(const DDS* dds, int index) {
    return dds->Locations[2 * index + 1];
}

void BlankBuffer(DDS* dds) {
    // Positions count from 1, hence one element more than the number of columns.
    int n = dds->nColumnExtent + 1;
    if (dds->bAsciiData)
        memset(dds->lpOutside, ' ', n);
    else
        memset(dds->lpOutsidePunch, 0, n * sizeof(uint16_t));
}

// A line's columns (ASCII, or the two-character form) as characters or codes into the buffer.
void LineToBuffer(DDS* dds, const char* line, int length, int32_t position, int columns) {
    if (dds->bAsciiData) {
        // A longer line is cut at the given columns. A shorter one leaves the rest as BlankBuffer
        // set it, so the buffer must be blanked before the first line goes in.
        int n = length < columns ? length : columns;
        memcpy(dds->lpOutside + position, line, n);
        return;
    }
    PunchFromPairLine(lpads, line, length, 1, columns, dds->lpOutsidePunch + position);
}

// Characters of a field of a line (ASCII, or the two-character form).
std::string LineField(DDS* dds, const char* line, int length, int first, int width) {
    std::string out;
    if (dds->bAsciiData) {
        // Columns count from 1, and those past the end of the line read as blanks, so a short line
        // gives a field of full width.
        for (int c = first; c < first + width; ++c)
            out += c <= length ? line[c - 1] : ' ';
        return out;
    }
    std::vector<uint16_t> codes(width);
    PunchFromPairLine(lpads, line, length, first, width, codes.data());
    std::vector<char> chars(width + 1, 0);
    PunchToChars(lpads, codes.data(), width, chars.data());
    return std::string(chars.data(), width);
}

bool ParseField(const std::string& text, int64_t* value) {
    char buffer[40];
    lstrcpynA(buffer, text.c_str(), sizeof buffer);
    int64_t v = TypedNumberValue64(nullptr, 0, buffer, 32);
    // The value is left as it was when the field holds no number; ReadRecord then uses 0.
    if (v == MISSING_INT64) return false;
    *value = v;
    return true;
}

bool BlankLine(const char* p, int n) {
    // An empty line counts as blank too.
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ') return false;
    return true;
}

// The decimal number right-aligned in the field, padded with zeros, a minus sign in the first
// column; false when it needs more columns than the field has.
bool NumberField(const char* number, int width, std::string* out) {
    // The sign takes a column of its own: "-42" in 5 columns leaves room for 4 digits and gives
    // "-0042", while "12345" in 4 columns is refused.
    bool minus = number[0] == '-';
    std::string digits = minus ? number + 1 : number;
    int room = width - (minus ? 1 : 0);
    if ((int)digits.size() > room) return false;
    out->assign(minus ? 1 : 0, '-');
    out->append(room - digits.size(), '0');
    out->append(digits);
    return true;
}

// This just tells the user; the caller still has to return -1 to stop the save.
void RefuseValue(HWND hwnd, const IDS& d, const char* value, int width) {
    char text[400];
    snprintf(text, sizeof text,
             "The value %s of entry %s needs more than the %d columns of its field.\nThe record has not been "
             "saved; please correct the value.",
             value, d.szName, width);
    ShowMessageBox(hwnd, text, "ZARPO", MB_OK | MB_ICONEXCLAMATION);
}

bool BitSet(const unsigned char* bits, int i) {
    // Response n is bit n - 1, counted from the lowest bit of the first byte: response 10 is bit 1
    // of byte 1.
    return (bits[i / 8] >> (i % 8)) & 1;
}

void PutPunch(DDS* dds, int32_t position, int row) {
    // In ASCII data a column holds one character, so a second punch replaces the first. Punch
    // codes are combined with OR, so several rows can share a column, which also means that old
    // punches stay until BlankBuffer clears them.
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
    // The extra element holds the closing zero. The returned string ends at the first zero, so it
    // can be shorter than the width.
    std::vector<char> text(width + 1, 0);
    RecordFieldText(dds, position, text.data(), width);
    return std::string(text.data());
}

// Stores a whole number in an item's slot by its value type.
void StoreNumber(DDS* dds, const IDS& d, int64_t value) {
    // Slots are read and written with memcpy throughout, so an offset in the value buffer need not
    // suit the alignment of the type.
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
        // Each type's own missing mark becomes MISSING_INT64, so callers test a single value.
        // Other real values lose their decimals here.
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
    // Gives -1 for an entry the questionnaire does not have, so callers must test the row before
    // using it as an index.
    return row >= 0 && row < dds->nPdsAll ? row : -1;
}

} // namespace

// Returns the address of the handle inside dds, so the caller works on the shared handle itself.
// For an unknown kind the result is null, but the path is still set, to an empty string.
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

// With 'S' a record is one line across all columns; with any other setting it is spread over lines
// of one card each.
bool CardLayout() {
    return lpads->cSwitch[11] != 'S';
}

int32_t PartialRecordSize(DDS* dds) {
    int perColumn = dds->bAsciiData ? 1 : 2;
    if (!CardLayout()) return dds->nColumnExtent * perColumn + 2;
    int cards = 0;
    for (int c = 0; c < CARD_TYPE_COUNT; ++c)
        if (lpads->nCardType[c] != CARD_UNDEFINED) ++cards;
    // Each defined card counts as one line plus two bytes. Three cards of 80 columns take 3 * (80
    // + 2) = 246 bytes as ASCII, and 3 * (160 + 2) = 486 in the two-character form.
    return cards * (lpads->nRecordLength * perColumn + 2);
}

void RecordFieldText(DDS* dds, int32_t position, char* text, int width) {
    if (dds->bAsciiData) {
        memcpy(text, dds->lpOutside + position, width);
        text[width] = 0;
    } else {
        PunchToTextFixed(lpads, dds->lpOutsidePunch + position, width, text);
    }
}

// Gathers the lines between key.nFirst and key.nLast into the column buffer, from which
// UnpackRecord then fills the values. Returns 0 on success, 1 when the record could not be locked
// or found, and -1 for a file kind it does not read. A key serial of -1 accepts whatever serial
// the first usable line has and stores it in the key.
int ReadRecord(HWND hwnd, DDS* dds, int fileKind) {
    const char* path;
    HANDLE* file = TargetHandle(dds, fileKind, &path);
    if (file == nullptr || fileKind == SERIAL_FILE_REBUILD) {
        MessageShowText(hwnd, 99, "ReadRecord", MB_OK | MB_ICONSTOP);
        return -1;
    }
    // The loop below is left by break, not by return, so that the unlock after it is reached on
    // read errors too.
    if (fileKind == SERIAL_FILE_MAIN && LockDataRecord(hwnd, dds, &dds->key, 0) != 0) return 1;
    // The read buffer is allocated once and kept in dds for later calls. If that fails, the loop
    // is skipped and the record counts as not found.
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
        // Zero bytes become blanks, so stretches of them are skipped like blank lines.
        for (int i = 0; i < n; ++i)
            if (buf[i] == 0) buf[i] = ' ';
        // True for the last piece, when either the range or the file ends here. A final line
        // without a line end is then complete rather than cut off.
        bool rangeDone = offset + n >= rangeEnd || (int)got < want;
        int pos = 0;
        while (pos < n && !stop) {
            const char* start = buf + pos;
            int e = pos;
            while (e < n && buf[e] != '\r' && buf[e] != '\n')
                ++e;
            int length = e - pos;
            bool ended = e < n;
            // Accepts CR LF, LF alone and CR alone. If a piece ends between CR and LF, the next
            // one starts with an empty line, which is skipped further down.
            while (e < n && buf[e] == '\r')
                ++e;
            if (e < n && buf[e] == '\n') ++e;
            // The line goes on in the next piece. Since pos still points to its start, the next
            // read begins there: with a piece of 1000 bytes and lines of 82, twelve lines (984
            // bytes) are used and the last 16 bytes are read again.
            if (!ended && !rangeDone && pos > 0) break;
            int next = e;
            if (firstLine) {
                firstLine = false;
                // A blank first line means that no record stands here, and nothing after it is
                // looked at.
                if (BlankLine(start, length)) {
                    stop = true;
                    found = false;
                    break;
                }
            }
            pos = next;
            // Skipped before the serial check, because a blank or short line would read as serial
            // 0 and end the record.
            if (length < dds->nMinLine || BlankLine(start, length)) continue;
            if (serialField) {
                // The cap matches the 32 characters that ParseField passes on for conversion.
                int width = lpads->nSerialWidth > 32 ? 32 : lpads->nSerialWidth;
                int64_t serial = 0;
                if (!ParseField(LineField(dds, start, length, lpads->nSerialLocation, width), &serial))
                    serial = 0;
                // A line of another serial makes the whole read fail, even if earlier lines
                // matched. With -1 in the key the first line sets the serial, and the following
                // lines must agree with it.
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
            // Without a card number field every line is taken as card 1.
            if (cardField) {
                int64_t number = 0;
                if (!ParseField(LineField(dds, start, length, lpads->nCardLocation, lpads->nCardWidth),
                                &number))
                    number = 0;
                card = (int)number;
            }
            // A second card 2 ends the reading, but what was gathered so far is kept and counts as
            // found.
            if (card == 2) {
                if (seenCard2) {
                    stop = true;
                    break;
                }
                seenCard2 = true;
            }
            // Tested before the copy because the card number decides where in the buffer the line
            // goes; an undefined card is passed over and reading continues.
            if (card < 1 || card > 999 || lpads->nCardType[card - 1] == CARD_UNDEFINED) continue;
            // Card c starts at position c * 100 + 1, so column 25 of card 3 lands at 325.
            LineToBuffer(dds, start, length, card * 100 + 1, cardLength);
            found = true;
            // Without serials nothing shows where the next record begins, so the first accepted
            // line is the whole record.
            if (!serialField) stop = true;
        }
        if (pos == 0) break; // a line longer than a piece: take what was gathered
        offset += pos;
        if (rangeDone && pos >= n) break;
    }
    if (fileKind == SERIAL_FILE_MAIN) UnlockDataRecord(hwnd, dds, &dds->key);
    if (!found) {
        if (fileKind == SERIAL_FILE_PARTIAL) {
            // For the partial file, a missing record is normal when no particular serial was asked
            // for: the call succeeds with serial 0. If one was asked for, it returns 1 without a
            // message.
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

// Turns the column buffer into typed values in lpValues, entry by entry, and must follow
// ReadRecord. Columns that hold no usable answer give the type's missing value, as tested by
// EntryValueMissing. The difference counts and the phone number are then taken from the fresh
// values, and for verification a copy of them all is set aside.
void UnpackRecord(HWND hwnd, DDS* dds) {
    int beep = !dds->bQuiet;
    for (int i = 0; i < dds->nPdsAll; ++i) {
        IDS& d = dds->pdsAll[i];
        // Entries of kind 3 keep their slot and state: PackRecord writes them as "1" or "0", but
        // they are not read back here.
        if (d.nFirstLocation < 0 || d.nKind == 3) continue;
        // PackRecord writes entries in state 3 and leaves the columns of all others blank, so
        // after unpacking an entry has to be set to 3 again before its value can be stored.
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
                // A code outside 1 to nExtent leaves 0, which counts as missing.
                if (n >= 1 && n <= d.nExtent) value = n;
            } else {
                // The first punched location wins if the column data holds several for a single
                // response.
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
            // One bit per response, rounded up to whole bytes: 10 responses take (10 - 1) / 8 + 1
            // = 2 bytes. Clearing them first matters because the bits are only added below.
            memset(slot, 0, (d.nExtent - 1) / 8 + 1);
            if (d.nWidth > 0) {
                for (int f = 0; f < d.nNumberFields; ++f) {
                    // The number fields lie side by side: with width 2 the third field starts at
                    // position + 4. Blank or invalid fields add no bit.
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
            // A blank field is missing, not zero, so it is caught before the text is converted.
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
            // PackRecord pads text with blanks to the full width; they are taken off again here,
            // so blanks typed at the end of a text do not survive storing.
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            // Clearing width + 1 bytes removes the rest of a longer earlier text and leaves the
            // closing zero that other code relies on.
            memset(slot, 0, width + 1);
            memcpy(slot, text.c_str(), text.size());
            // This entry goes to state 3 at once, so PackRecord writes it back even if nobody
            // touches it.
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
    // The missing test comes first, because LoadNumber would otherwise hand back its missing mark
    // as a count.
    if (vfc >= 0 && !EntryValueMissing(hwnd, dds, vfc))
        dds->nDiffTotal = (int32_t)LoadNumber(dds, dds->pdsAll[vfc]);
    int tel = dds->nTelNumRow[0];
    if (tel >= 0 && tel < dds->nPdsAll && dds->pdsAll[tel].nValueType == VALUE_TEXT) {
        lstrcpynA(dds->szTelNum, (const char*)dds->lpValues + dds->pdsAll[tel].nValueOffset,
                  sizeof dds->szTelNum);
        RemoveBlanks(dds->szTelNum);
        // The flag says that the questionnaire has a text entry for the number, not that the
        // number is filled in.
        dds->bHasFirstNumber = 1;
    } else {
        dds->bHasFirstNumber = 0;
    }
    // Taken last, when all slots are filled; PackRecord puts this copy back before it stores a
    // verified record.
    if (dds->bVerify && dds->lpVerify != nullptr) memcpy(dds->lpVerify, dds->lpValues, dds->nValueSize);
}

// The tests must match the values UnpackRecord stores for empty columns: 0 for a single response,
// no bits for a multiple one, an empty string for text, and the type's missing mark for numbers,
// dates and times. Display entries are never missing, unknown types always are.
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
    // Starting from the caller's time keeps the half that is not set here, so one call with kind 1
    // and one with another kind fill both date and time of the same structure.
    if (st != nullptr)
        t = *st;
    else
        GetLocalTime(&t);
    if (kind == 1) {
        // The number is packed in decimal: 20240315 gives year 2024, month 3, day 15. In the other
        // branch 93005 gives 09:30:05.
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
    // Dates are not compared; a negative difference is taken as one passed midnight. From 23:59:30
    // (86370) to 00:00:15 (15) gives -86355 + 86400 = 45 seconds. Spans of a day or more come out
    // too short by whole days.
    return d < 0 ? d + 86400 : d;
}

int SerialToField(HWND hwnd, DDS* dds, char* field, char* text) {
    int width = lpads->nSerialWidth;
    text[0] = 0;
    // Without a serial field this succeeds with an empty text and leaves the field untouched.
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
    // Right-aligned with leading zeros: serial 42 in 6 columns gives "000042". The field gets no
    // closing zero, as it may lie inside a longer line; text does, and so needs width + 1 bytes.
    memset(field, '0', width);
    memcpy(field + width - n, digits, n);
    memcpy(text, field, width);
    text[width] = 0;
    return 0;
}

bool PackedRecordBlank(const DDS* dds) {
    // Covers the same elements as BlankBuffer, so a buffer that was blanked and not written to
    // since is reported as blank. A buffer that is not allocated counts as blank as well.
    int n = dds->nColumnExtent + 1;
    if (dds->bAsciiData) {
        for (int i = 0; dds->lpOutside != nullptr && i < n; ++i)
            if (dds->lpOutside[i] != ' ') return false;
    } else {
        for (int i = 0; dds->lpOutsidePunch != nullptr && i < n; ++i)
            if (dds->lpOutsidePunch[i] != 0) return false;
    }
    return true;
}

// Builds the column buffer from the values, the reverse of UnpackRecord. It returns -1 after a
// message when a value does not fit; the buffer is then only partly filled and must not be written
// to a file.
int PackRecord(HWND hwnd, DDS* dds) {
    if (dds->bVerify && dds->lpVerify != nullptr) {
        // The values set aside by UnpackRecord replace those entered while verifying. All entries
        // go to state 3, as the buffer is rebuilt from nothing and any other state would leave its
        // columns blank.
        memcpy(dds->lpValues, dds->lpVerify, dds->nValueSize);
        for (int i = 0; i < dds->nPdsAll; ++i)
            dds->pdsAll[i].nState = 3;
        int vfc = SysRow(dds, SYS_ZZZVFC);
        // Has to follow the copy, which would overwrite the new count with the old one.
        if (vfc >= 0) StoreNumber(dds, dds->pdsAll[vfc], dds->nDiffTotal);
    }
    int sit = SysRow(dds, SYS_ZZZSIT);
    if (dds->bInput && sit >= 0) {
        IDS& d = dds->pdsAll[sit];
        d.nState = 3;
        int64_t seconds = LoadNumber(dds, d);
        // No time stored yet counts as 0 seconds, so that the mark is not added to.
        if (seconds == MISSING_INT64) seconds = 0;
        SYSTEMTIME now;
        GetLocalTime(&now);
        seconds += ElapsedSeconds(hwnd, dds, &dds->stInterview, &now);
        StoreNumber(dds, d, seconds);
        // The clock restarts here, so packing the same record again adds only the time since: 300
        // stored seconds plus 45 give 345, and the next call counts on from there.
        dds->stInterview = now;
    }
    // Missing values are skipped below and punches are combined with OR, so both depend on an
    // empty buffer.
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
            // Leaves the switch, not the loop: a missing answer keeps its columns blank and the
            // next entry follows.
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
                // The response code itself is stored: code 7 in 2 columns becomes "07", which
                // UnpackRecord reads back as 7.
                std::string number = std::to_string(value);
                if (!NumberField(number.c_str(), d.nWidth, &field)) {
                    RefuseValue(hwnd, d, number.c_str(), d.nWidth);
                    return -1;
                }
                PutRecordText(dds, position, field.c_str(), d.nWidth);
            } else if (value <= d.nRespLocations) {
                int32_t p = LocPosition(dds, first + value - 1);
                // A position of 0 or less means that the response has no column, so nothing is
                // stored for it; UnpackRecord skips such locations in the same way.
                if (p > 0) PutPunch(dds, p, LocRow(dds, first + value - 1));
            }
            break;
        }
        case VALUE_MULTIPLE: {
            int fieldNo = 0;
            for (int r = 0; r < d.nExtent; ++r) {
                // Chosen responses fill the number fields from the left in ascending order: 2, 5
                // and 9 go to fields 0, 1 and 2, and fields left over stay blank.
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
            // Keeps the text as it was, because CheckNumberText works on the buffer it is given.
            // The two are then compared as numbers, so a different spelling of the same value
            // passes while a changed value is refused.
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
            // LoadNumber widens all three types to 64 bits with one missing mark. The leading
            // zeros matter for times: 90500 in 6 columns is stored as "090500".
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
            // Padding to the full width gives PutRecordText all the columns it is told to write.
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
