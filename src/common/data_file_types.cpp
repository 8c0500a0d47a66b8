// Data-file types, the buffered reader of a raw data unit, and per-type record reading and writing.
#include "common/data_file_types.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/punch_codes.h"

// Converts survey records of many file formats to and from one common form, a 16-bit code per
// column whose twelve punch rows fill the top twelve bits. udread takes a line or fixed record
// from DataUnitRead, which slides a buffer over the file, and decodes it by the unit's type;
// udwrite encodes codes and appends the record at the file's end. UDGECI and UDGECO convert the
// two-byte column forms. A RawDataUnit carries handle, buffer, offsets and counters between calls,
// so DataUnitOpen must precede reads and writes, and DataUnitClose must precede DataUnitFree.
const char kDataFileSlots[22][5] = {"....", ".cbu", ".asc", ".csv", ".cbi", ".cbj", ".cba", ".cbc",
                                    ".csi", ".csj", ".csu", ".cbt", ".cst", ".csa", ".cbd", ".cbr",
                                    ".cbe", ".cbg", ".csg", ".uni", "....", ".dts"};

// Rows stand in the order of the list, not by number, so a row's index is not its type; types 1
// and 4 have no row.
const DataFileTypeRow kDataFileTypeList[18] = {
    {7, ".cba", "Velto Binary data (cba)", "7  .cba Velto Binary data (cba)"},
    {3, ".asc", "ASCII character (asc)", "3  .asc ASCII character (asc)"},
    {9, ".csi", "IBM swapped (csi)", "9  .csi IBM swapped (csi)"},
    {5, ".cbi", "IBM (cbi)", "5  .cbi IBM (cbi)"},
    {17, ".cbe", "Quantum (cbe)", "17 .cbe Quantum (cbe)"},
    {8, ".cbc", "Column expanded (cbc)", "8  .cbc Column expanded (cbc)"},
    {16, ".cbr", "Packed 120 byte (cbr)", "16 .cbr Packed 120 byte (cbr)"},
    {15, ".cbd", "ASCII 80 byte (cbd)", "15 .cbd ASCII 80 byte (cbd)"},
    {12, ".cbt", "At added (cbt)", "12 .cbt At added (cbt)"},
    {6, ".cbj", "Top 12 (cbj)", "6  .cbj Top 12 (cbj)"},
    {2, ".cbu", "Bottom 12 (cbu)", "2  .cbu Bottom 12 (cbu)"},
    {18, ".cbg", "Gyrated (cbg)", "18 .cbg Gyrated (cbg)"},
    {14, ".csa", "Swapped cba (csa)", "14 .csa Swapped cba (csa)"},
    {13, ".cst", "Swapped cbt (cst)", "13 .cst Swapped cbt (cst)"},
    {10, ".csj", "Swapped cbj (csj)", "10 .csj Swapped cbj (csj)"},
    {11, ".csu", "Swapped cbu (csu)", "11 .csu Swapped cbu (csu)"},
    {19, ".csg", "Swapped cbg (csg)", "19 .csg Swapped cbg (csg)"},
    {20, ".uni", "Unicode (uni)", "20 .uni Unicode (uni)"},
};

namespace {

constexpr UINT kWarn = MB_OK | MB_ICONEXCLAMATION;
constexpr UINT kAsk = MB_OKCANCEL | MB_ICONEXCLAMATION;
constexpr UINT kRetry = MB_RETRYCANCEL | MB_ICONEXCLAMATION;

// Rows of the .cbc single-punch characters, by row index.
constexpr char kCbcRows[] = "&-0123456789";

// Rows that .cbe files carry under characters the table gives other codes.
constexpr uint16_t kCbeGrave = 0x9020;  // rows 12, 1, 8
constexpr uint16_t kCbeExclam = 0x4820; // rows 11, 2, 8
constexpr uint16_t kCbeBar = 0x8820;    // rows 12, 2, 8

uint16_t Swap(uint16_t w) {
    return (uint16_t)((w >> 8) | (w << 8));
}
// Rows run from bit 15 down to bit 4, so this takes the first six (12, 11, 0, 1, 2, 3) and Bottom
// the last six (4 to 9). Code 0x9020, rows 12, 1 and 8, gives Top 0x24 and Bottom 0x02.
uint16_t Top(uint16_t c) {
    return (uint16_t)((c >> 10) & 0x3F);
}
uint16_t Bottom(uint16_t c) {
    return (uint16_t)((c >> 4) & 0x3F);
}
// Undoes Top and Bottom: 0x24 and 0x02 give 0x9020. The masks let callers pass whole words or
// characters, as bits above the low six drop out.
uint16_t FromRows(unsigned top, unsigned bottom) {
    return (uint16_t)(((top & 0x3F) << 10) | ((bottom & 0x3F) << 4));
}
uint16_t Reversed(uint16_t w) {
    ReverseRowBits(1, &w);
    return w;
}

// These types hold one 16-bit word a column, low byte first, in records of fixed length without
// line ends.
bool IsFixedBinary(int type) {
    switch (type) {
    case DFT_CBU:
    case DFT_CBI:
    case DFT_CBJ:
    case DFT_CSI:
    case DFT_CSJ:
    case DFT_CSU:
    case DFT_CBG:
    case DFT_CSG:
        return true;
    default:
        return false;
    }
}

// Index of the only row punched in code, or -1 when none or several.
int SingleRow(uint16_t code) {
    int row = -1;
    for (int r = 0; r < 12; ++r) {
        if ((code & PunchRowCode(r)) == 0) continue;
        if (row >= 0) return -1;
        row = r;
    }
    return row;
}

int RowOfCbcChar(char ch) {
    // strchr also matches the terminator, so a zero byte is excluded first; it would otherwise
    // come back as index 12, past the last row index of 11.
    const char* p = ch == 0 ? nullptr : strchr(kCbcRows, ch);
    return p == nullptr ? -1 : (int)(p - kCbcRows);
}

// Columns up to the last non-zero code.
int LastUsed(const uint16_t* codes, int n) {
    int m = n;
    while (m > 0 && (codes[m - 1] & 0xFFF0) == 0)
        --m;
    return m;
}

// Counts a record read as blank or non-blank.
void CountRecord(RawDataUnit* unit, bool nonBlank) {
    if (nonBlank)
        ++unit->nRead;
    else
        ++unit->nBlank;
}

bool AllZero(const uint16_t* codes, int n) {
    for (int i = 0; i < n; ++i)
        if (codes[i] != 0) return false;
    return true;
}

// A faulty record: the count goes up, and while it was at most 10 the operator is asked.
// false when the operator cancels.
bool FaultAsk(HWND hwnd, RawDataUnit* unit) {
    // The test sees the count before the increment: 0 to 10 show the box, so the first eleven
    // faults ask and later ones are accepted silently.
    if (unit->nFaulty++ > DATA_UNIT_FAULT_BOXES) return true;
    return MessageShowText(hwnd, 113, unit->szFileName, kAsk) != IDCANCEL;
}

// Reads the buffer anew from consumed bytes past its current start (wanted: the fixed record length,
// 0 for lines). 0 with data, -1 at the end (end flag set) or after a failure.
int Refill(HWND hwnd, RawDataUnit* unit, char* buf, int64_t consumed, int wanted) {
    // The offset moves first, so bytes not yet used are read again to the buffer's start; that is
    // how a record cut by the buffer's end becomes whole. Pointers to earlier records are stale
    // afterwards.
    unit->llOffset += consumed;
    unit->nInBuffer = 0;
    unit->nPosition = 0;
    unit->nRecordStart = 0;
    DWORD got = 0;
    for (;;) {
        bool done = false;
        // Up to five tries, with pauses of 50, 100, 150 and 200 ms between them, come before the
        // operator is asked. Each try seeks again, so it does not depend on where a failed read
        // left the file pointer.
        for (int attempt = 0; attempt < 5 && !done; ++attempt) {
            if (attempt > 0) Sleep(50 * attempt);
            LARGE_INTEGER at;
            at.QuadPart = unit->llOffset;
            if (!SetFilePointerEx(unit->hFile, at, nullptr, FILE_BEGIN)) {
                MessageShowFile(hwnd, MSG_FILE_OPEN, unit->szFileName, kWarn);
                return -1;
            }
            done = ReadFile(unit->hFile, buf, (DWORD)unit->nCapacity, &got, nullptr) != FALSE;
        }
        if (done) break;
        if (MessageShowFile(hwnd, MSG_FILE_READ, unit->szFileName, kRetry) != IDRETRY) return -1;
    }
    // A closing Ctrl-Z is not data, unless it ends a whole number of fixed records (binary data).
    if (got > 0 && got < (DWORD)unit->nCapacity && buf[got - 1] == 26 && (wanted <= 0 || got % wanted != 0))
        --got;
    // With 80-byte records, 161 bytes ending in 26 were cut to 160 above, while 160 bytes ending
    // in 26 stay whole. The next refill meets the dropped byte alone, cuts it again and so arrives
    // here with 0.
    if (got == 0) {
        unit->bEnd = 1;
        return -1;
    }
    unit->nInBuffer = (int32_t)got;
    // Zeros after the data: a short last fixed record reads as zeros.
    memset(buf + got, 0, (size_t)unit->nCapacity + 1 - got);
    return 0;
}

// Length of the line at rec (up to LF or len), without one trailing CR.
int LineIn(const char* rec, int len) {
    const void* lf = memchr(rec, '\n', (size_t)len);
    int n = lf == nullptr ? len : (int)((const char*)lf - rec);
    // Only one CR goes: "AB" followed by CR CR LF has length 3.
    if (n > 0 && rec[n - 1] == '\r') --n;
    return n;
}

// One record at each stride step; unreadable records below the end are skipped and counted.
int ReadStride(HWND hwnd, RawDataUnit* unit, int wanted, char* buf) {
    int len = std::min(wanted > 0 ? wanted : unit->nStride, (int)unit->nCapacity);
    // A positive nPosition means the last call returned a record, so its stride is stepped over
    // now; the first call starts at llOffset as it stands. With a stride of 100, records start at
    // 0, 100, 200, whatever length was wanted.
    if (unit->nPosition > 0) {
        unit->llOffset += unit->nStride;
        unit->nPosition = 0;
    }
    for (;;) {
        if (unit->bEnd) return -1;
        LARGE_INTEGER at;
        at.QuadPart = unit->llOffset;
        if (!SetFilePointerEx(unit->hFile, at, nullptr, FILE_BEGIN)) {
            MessageShowFile(hwnd, MSG_FILE_OPEN, unit->szFileName, kWarn);
            unit->bEnd = 1;
            return -1;
        }
        DWORD got = 0;
        if (!ReadFile(unit->hFile, buf, (DWORD)len, &got, nullptr)) {
            LARGE_INTEGER size;
            // An error below the file's size costs one record and the loop goes on a stride
            // further; at or past the size it counts as the end.
            if (GetFileSizeEx(unit->hFile, &size) && unit->llOffset < size.QuadPart) {
                ++unit->nSkipped;
                unit->llOffset += unit->nStride;
                continue;
            }
            unit->bEnd = 1;
            return -1;
        }
        if (got == 0) {
            unit->bEnd = 1;
            return -1;
        }
        memset(buf + got, 0, (size_t)len + 1 - got);
        unit->nInBuffer = (int32_t)got;
        unit->nPosition = (int32_t)got;
        unit->nRecordStart = 0;
        // A short fixed record is still returned with its full length, the missing bytes being
        // zero. In line mode only the first line of the stride is returned.
        return wanted > 0 ? wanted : LineIn(buf, (int)got);
    }
}

// Writes one whole record at the remembered offset, with Retry/Cancel on failure.
int WriteRawRecord(HWND hwnd, RawDataUnit* unit, const void* data, size_t size) {
    for (;;) {
        DWORD put = 0;
        // A partial write counts as a failure. The retry goes back to llOffset, which udwrite set,
        // and overwrites the part already written instead of adding a second copy behind it.
        if (WriteFile(unit->hFile, data, (DWORD)size, &put, nullptr) && put == size) return 0;
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, unit->szFileName, kRetry) != IDRETRY) return -1;
        LARGE_INTEGER at;
        at.QuadPart = unit->llOffset;
        if (!SetFilePointerEx(unit->hFile, at, nullptr, FILE_BEGIN)) {
            MessageShowFile(hwnd, MSG_FILE_OPEN, unit->szFileName, kWarn);
            return -1;
        }
    }
}

// Builds a .cbc line. false when the line would pass 350,000 characters (nothing is then written).
bool BuildCbcLine(const uint16_t* codes, int m, std::string& line, bool& lateGroup) {
    lateGroup = false;
    // A column without punches becomes a space, one row its character from kCbcRows, and several
    // rows a group between slashes: row indexes 0, 3 and 10 give "/&18/".
    for (int i = 0; i < m; ++i) {
        uint16_t c = (uint16_t)(codes[i] & 0xFFF0);
        char single[2] = {' ', 0};
        std::string group;
        const char* piece = single;
        size_t size = 1;
        if (c != 0) {
            int r = SingleRow(c);
            if (r >= 0) {
                single[0] = kCbcRows[r];
            } else {
                // Groups begin by the 1,023rd character; a later one is still written whole, but the
                // record counts as faulty.
                if (line.size() > DATA_CBC_GROUP_LIMIT) lateGroup = true;
                group = "/";
                for (int k = 0; k < 12; ++k)
                    if (c & PunchRowCode(k)) group += kCbcRows[k];
                group += "/";
                piece = group.c_str();
                size = group.size();
            }
        }
        // Checked before the append, so a group is never cut in two. The CR LF that udwrite adds
        // later is not counted.
        if (line.size() + size > DATA_MAX_COLUMNS) return false;
        line.append(piece, size);
    }
    return true;
}

// Builds a .cbe line. false when the pairs would reach 349,999 characters (nothing is then written).
bool BuildCbeLine(const ADS* ads, const uint16_t* codes, int m, std::string& line) {
    std::string pairs;
    for (int i = 0; i < m; ++i) {
        uint16_t c = (uint16_t)(codes[i] & 0xFFF0);
        // With the low four bits cleared, c >> 4 lies in 0 to 4095, one index for each combination
        // of the twelve rows.
        unsigned char ch = (unsigned char)ads->cPunchInverse[c >> 4];
        // A real star also goes to the pairs, so each star in the line owns exactly one pair and
        // the reader can match them by order. The test below 32 comes first because strchr would
        // match a zero.
        if (ch < 32 || ch >= 127 || strchr("*?[]^`!|", ch) != nullptr) {
            line += '*';
            // Both characters lie in 64 to 127. Code 0x9020 gives 64 + 36 and 64 + 2, the pair
            // "dB".
            pairs += (char)(64 + Top(c));
            pairs += (char)(64 + Bottom(c));
        } else {
            line += (char)ch;
        }
    }
    if (pairs.empty()) return true;
    if (line.size() + 1 + pairs.size() >= DATA_CBE_PAIR_LIMIT) return false;
    // Column characters end at 126, so the first 127 in a line is the separator, even where a pair
    // contains 127 itself, as it does for a column with all six top rows.
    line += (char)127;
    line += pairs;
    return true;
}

// Reads a .cbc line into n codes. false when the operator cancels at a faulty record.
bool ReadCbcLine(HWND hwnd, RawDataUnit* unit, const char* rec, int len, uint16_t* codes, int n) {
    int col = 0;
    bool inGroup = false;
    uint16_t cur = 0;
    for (int i = 0; i < len && col < n; ++i) {
        char ch = rec[i];
        int r = RowOfCbcChar(ch);
        if (ch == '/') {
            // A group is stored only at its closing slash: one still open at the end of the record
            // gives no column, and "//" gives an empty one.
            if (inGroup) codes[col++] = cur;
            inGroup = !inGroup;
            cur = 0;
        } else if (ch == ' ') {
            if (!inGroup) codes[col++] = 0;
        } else if (r >= 0) {
            if (inGroup)
                cur = (uint16_t)(cur | PunchRowCode(r));
            else
                codes[col++] = PunchRowCode(r);
        } else if (!inGroup) {
            // Outside a group, any other character, such as a letter, takes one column with its
            // code from the character table.
            codes[col++] = kPunchCode[(unsigned char)ch];
        } else {
            // Inside a group only row characters and spaces are accepted. The open group is
            // dropped here, while the columns before it stay.
            if (!FaultAsk(hwnd, unit)) return false;
            break; // the rest of the record is zeroed
        }
    }
    for (int i = col; i < n; ++i)
        codes[i] = 0;
    return true;
}

// Decodes the columns before the first 127, then replaces the stars from left to right by the
// pairs behind it. Pairs carry no column number, so their order is all that ties them to a star:
// "*A*", 127, "dBA@" gives 0x9020 in the first column and 0x0400 in the third.
void ReadCbeLine(const char* rec, int len, uint16_t* codes, int n) {
    const char* del = (const char*)memchr(rec, 127, (size_t)len);
    int cols = del == nullptr ? len : (int)(del - rec);
    int m = std::min(cols, n);
    for (int i = 0; i < m; ++i) {
        char ch = rec[i];
        // BuildCbeLine sends columns with these three characters through pairs, so it never writes
        // them in the column part itself.
        codes[i] = ch == '`'   ? kCbeGrave
                   : ch == '!' ? kCbeExclam
                   : ch == '|' ? kCbeBar
                               : kPunchCode[(unsigned char)ch];
    }
    for (int i = m; i < n; ++i)
        codes[i] = 0;
    if (del == nullptr) return;
    const char* p = del + 1;
    const char* end = rec + len;
    // Both characters of a pair must be present. When the pairs run out, the remaining stars keep
    // the table's code for a star, as they do in a line without a separator.
    for (int i = 0; i < m && p + 1 < end; ++i) {
        if (rec[i] != '*') continue;
        codes[i] = FromRows((unsigned char)p[0], (unsigned char)p[1]);
        p += 2;
    }
}

} // namespace

// The match ignores case, and the slot number + 1 is the type: "JOB.CSI" matches slot 8 and gives
// 9, DFT_CSI. The order of the slots must therefore stay in step with the type numbers.
int DataFileType(const char* name) {
    size_t len = name == nullptr ? 0 : strlen(name);
    if (len < 4) return 0;
    const char* tail = name + len - 4;
    for (int slot = 0; slot < 22; ++slot) {
        if (_strnicmp(tail, kDataFileSlots[slot], 4) != 0) continue;
        // Type 1 is never returned, since its slot holds this placeholder; a caller that wants
        // packed data has to choose it.
        if (strcmp(kDataFileSlots[slot], "....") == 0) return -1;
        if (strcmp(kDataFileSlots[slot], ".dts") == 0) return DFT_CBA;
        return slot + 1;
    }
    return 0;
}

// Expects words as udread builds them, with the first file byte in the low half. An unknown type
// fails at the first word, before anything is changed; with n at 0 or below the type is not
// checked and the result is 0.
int UDGECI(const ADS* ads, int type, int n, uint16_t* words) {
    const uint16_t blank = (uint16_t)ads->nBlankPunch;
    for (int i = 0; i < n; ++i) {
        uint16_t w = words[i];
        uint16_t c = 0;
        switch (type) {
        case DFT_CBU:
            // The rows fill the low twelve bits: 0x0902 becomes 0x9020, and the bits above them
            // are shifted out.
            c = (uint16_t)(w << 4);
            break;
        case DFT_CBI:
            // Each byte holds six rows, the top ones in the high byte: 0x2402 becomes 0x9020.
            // DFT_CSI has the halves the other way round, 0x0224 for the same column.
            c = FromRows(w >> 8, w);
            break;
        case DFT_CBJ:
            c = (uint16_t)(w & 0xFFF0);
            break;
        case DFT_CSI:
            c = FromRows(w, w >> 8);
            break;
        case DFT_CSJ:
            c = (uint16_t)(Swap(w) & 0xFFF0);
            break;
        case DFT_CSU:
            c = (uint16_t)(Swap(w) << 4);
            break;
        case DFT_CBA:
        case DFT_CSA:
            if (w != blank) {
                // The subtraction takes the offset off both characters at once. With a blank pair
                // of 0x2020, the characters D and double quote arrive as 0x2244, leave 0x0224 and
                // give 0x9020.
                uint16_t d = (uint16_t)(w - blank);
                c = type == DFT_CBA ? FromRows(d, d >> 8) : FromRows(d >> 8, d);
            }
            break;
        case DFT_CBT:
        case DFT_CSG:
            // Blanks need their own test, because the mask alone would turn two spaces, 0x2020,
            // into 0x8200, two punches the column does not have.
            if (w != blank) {
                if (type == DFT_CSG) w = Reversed(w);
                c = FromRows(w, w >> 8);
            }
            break;
        case DFT_CST:
        case DFT_CBG:
            if (w != blank) {
                if (type == DFT_CBG) w = Reversed(w);
                c = FromRows(w >> 8, w);
            }
            break;
        default:
            MessageShowText(nullptr, 112, "UDGECI", kWarn);
            return -1;
        }
        words[i] = c;
    }
    return 0;
}

// Unlike UDGECI this cannot work in place: words is cleared before codes is read, so the two
// arrays must not overlap.
int UDGECO(const ADS* ads, int type, int n, const uint16_t* codes, uint16_t* words) {
    (void)ads;
    for (int i = 0; i < n; ++i)
        words[i] = 0;
    for (int i = 0; i < n; ++i) {
        uint16_t c = (uint16_t)(codes[i] & 0xFFF0);
        uint16_t t = Top(c), b = Bottom(c);
        uint16_t w = 0;
        switch (type) {
        case DFT_CBU:
            w = (uint16_t)(c >> 4);
            break;
        case DFT_CBI:
            w = (uint16_t)(b | (t << 8));
            break;
        case DFT_CBJ:
            w = c;
            break;
        case DFT_CSI:
            w = (uint16_t)(t | (b << 8));
            break;
        case DFT_CSJ:
            w = Swap(c);
            break;
        case DFT_CSU:
            w = Swap((uint16_t)(c >> 4));
            break;
        // Two-character line types: the high byte is the column's first character.
        case DFT_CBA:
            // Each character lies in 0x20 to 0x5F, so none can be a CR or LF that would break the
            // line. Code 0x9020 gives 0x4422, written as D and double quote. UDGECI wants the
            // first character in the low byte, so this word must not go to it unswapped.
            w = (uint16_t)(((0x20 + t) << 8) | (0x20 + b));
            break;
        case DFT_CSA:
            w = (uint16_t)(((0x20 + b) << 8) | (0x20 + t));
            break;
        case DFT_CBT:
            w = (uint16_t)(((0x40 | t) << 8) | (0x40 | b));
            break;
        case DFT_CST:
            w = (uint16_t)(((0x40 | b) << 8) | (0x40 | t));
            break;
        case DFT_CBG:
            // The reversal comes before the mask and the fixed bits; UDGECI reverses again before
            // it splits the halves. The added 0x4040 means that even a column without punches is
            // not a zero word.
            w = (uint16_t)((Reversed((uint16_t)(b | (t << 8))) & 0x3F3F) | 0x4040);
            break;
        case DFT_CSG:
            w = (uint16_t)((Reversed((uint16_t)(t | (b << 8))) & 0x3F3F) | 0x4040);
            break;
        default:
            MessageShowText(nullptr, 112, "UDGECO", kWarn);
            return -1;
        }
        words[i] = w;
    }
    return 0;
}

RawDataUnit* DataUnitAlloc() {
    RawDataUnit* unit = new (std::nothrow) RawDataUnit{};
    if (unit == nullptr) {
        MessageShowText(nullptr, 102, "DataUnitAlloc", kWarn);
        return nullptr;
    }
    // Zero is not the Win32 value for no file, so the handle is set apart from the zeroed fields.
    unit->hFile = INVALID_HANDLE_VALUE;
    return unit;
}

void DataUnitFree(RawDataUnit* unit) {
    // The file is not closed here; freeing a unit that is still open would lose its handle.
    if (unit == nullptr) return;
    delete[] unit->lpBuffer;
    delete unit;
}

int DataUnitOpen(HWND hwnd, RawDataUnit* unit, const char* path, int type, int mode, int capacity,
                 int stride) {
    if (unit == nullptr || path == nullptr) {
        MessageShowText(hwnd, 99, "DataUnitOpen", kWarn);
        return -1;
    }
    // An open unit is refused, since the reset below would overwrite its handle.
    if (unit->bOpen) {
        MessageShowText(hwnd, 99, "DataUnitOpen", kWarn);
        return -1;
    }
    delete[] unit->lpBuffer;
    // Clears the fields declared before bWork, so a new field that must start at zero belongs
    // above it. The buffer is freed first because its pointer is cleared as well.
    memset((void*)unit, 0, offsetof(RawDataUnit, bWork));
    unit->hFile = INVALID_HANDLE_VALUE;
    lstrcpynA(unit->szFileName, path, sizeof unit->szFileName);
    unit->nType = type;
    // Writing opens the file unshared and without a buffer. Nothing seeks to the end here, as
    // udwrite does that for each record.
    DWORD access = GENERIC_WRITE, share = 0,
          disposition = mode == DATA_UNIT_CREATE ? CREATE_ALWAYS : OPEN_ALWAYS;
    if (mode == DATA_UNIT_READ) {
        access = GENERIC_READ;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        disposition = OPEN_EXISTING;
        unit->nCapacity = capacity > 0 ? capacity : DATA_UNIT_CAPACITY;
        unit->nStride = stride > 0 ? stride : 0;
        unit->lpBuffer = new (std::nothrow) char[(size_t)unit->nCapacity + 1];
        if (unit->lpBuffer == nullptr) {
            MessageShowText(hwnd, 102, "DataUnitOpen", kWarn);
            return -1;
        }
        unit->lpBuffer[0] = 0;
    }
    for (;;) {
        unit->hFile = CreateFileA(unit->szFileName, access, share, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (unit->hFile != INVALID_HANDLE_VALUE) break;
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, unit->szFileName, kRetry) != IDRETRY) {
            delete[] unit->lpBuffer;
            unit->lpBuffer = nullptr;
            return -1;
        }
    }
    unit->bOpen = 1;
    return 0;
}

int DataUnitClose(HWND hwnd, RawDataUnit* unit) {
    if (unit == nullptr) return 0;
    int result = 0;
    if (unit->bOpen) {
        // Cleared before the close, so a close the operator cancelled is not tried again by a
        // later call.
        unit->bOpen = 0;
        while (!CloseHandle(unit->hFile)) {
            if (MessageShowFile(hwnd, MSG_FILE_CLOSE, unit->szFileName, kRetry) != IDRETRY) {
                result = -1;
                break;
            }
        }
        unit->hFile = INVALID_HANDLE_VALUE;
    }
    delete[] unit->lpBuffer;
    unit->lpBuffer = nullptr;
    return result;
}

// Returns records out of the buffer and refills it when the next one is not whole there. A record
// is valid only until the next call. A caller's own buffer must hold nCapacity + 1 bytes and,
// without a stride, be the same on each call, since unread data waits in it.
int DataUnitRead(HWND hwnd, RawDataUnit* unit, int wanted, char* buffer) {
    char* buf = buffer != nullptr ? buffer : unit->lpBuffer;
    if (buf == nullptr || !unit->bOpen) return -1;
    if (wanted > unit->nCapacity) { // a record must fit the buffer
        MessageShowText(hwnd, 99, "DataUnitRead", kWarn);
        return -1;
    }
    if (unit->nStride > 0) return ReadStride(hwnd, unit, wanted, buf);
    for (;;) {
        if (unit->nPosition >= unit->nInBuffer) {
            if (unit->bEnd) return -1;
            // After a short last record nPosition lies past nInBuffer; the offset then passes the
            // file's end and the refill reports it.
            if (Refill(hwnd, unit, buf, unit->nPosition, wanted) < 0) return -1;
        }
        int pos = unit->nPosition;
        int avail = unit->nInBuffer - pos;
        if (wanted > 0) {
            // At position 0 a refill can bring no more, so a short record is returned with its
            // zeros. Elsewhere the remainder moves to the front: with a capacity of 200 and
            // records of 80, the third starts at 160 with 40 bytes present, and reading resumes
            // from there.
            if (avail >= wanted || pos == 0) {
                unit->nRecordStart = pos;
                unit->nPosition = pos + wanted;
                return wanted;
            }
            if (Refill(hwnd, unit, buf, pos, wanted) < 0) return -1;
            continue;
        }
        const char* lf = (const char*)memchr(buf + pos, '\n', (size_t)avail);
        if (unit->bLongLine) { // the rest of a line longer than the buffer
            if (lf == nullptr) {
                unit->nPosition = unit->nInBuffer;
                continue;
            }
            unit->bLongLine = 0;
            unit->nPosition = (int32_t)(lf - buf) + 1;
            continue;
        }
        // The line may go on in the file, so it is moved to the buffer's start and searched again
        // from position 0.
        if (lf == nullptr && pos != 0) {
            if (Refill(hwnd, unit, buf, pos, wanted) < 0) return -1;
            continue;
        }
        unit->nRecordStart = pos;
        if (lf != nullptr) {
            unit->nPosition = (int32_t)(lf - buf) + 1;
        } else {
            unit->nPosition = unit->nInBuffer;
            // A full buffer without LF is returned as the line, and the flag makes the next call
            // discard the rest, so a long line does not come back as several records.
            if (unit->nInBuffer == unit->nCapacity) unit->bLongLine = 1;
        }
        return LineIn(buf + pos, lf != nullptr ? (int)(lf - buf) - pos : avail);
    }
}

// Fixed types take their record length from n, so n must equal the column count the file was
// written with, or every later record starts at the wrong byte. Line types accept any n: longer
// lines are cut and shorter ones filled with blank columns.
int udread(HWND hwnd, const ADS* ads, RawDataUnit* unit, uint16_t* codes, int n) {
    if (unit == nullptr || unit->lpBuffer == nullptr || codes == nullptr) {
        MessageShowText(hwnd, 102, "udread", kWarn);
        return 1;
    }
    int type = unit->nType;
    if (type < DFT_PACKED || type > DFT_CSG) {
        MessageShowText(hwnd, 99, "udread", kWarn);
        return 1;
    }
    if (n < 0) n = 0;
    char* buf = unit->lpBuffer;

    if (IsFixedBinary(type) || type == DFT_PACKED || type == DFT_CBR || type == DFT_CBD) {
        // 80 columns take 80 bytes in .cbd, 160 in the two-byte types and 120 packed.
        int wanted = type == DFT_CBD ? n : IsFixedBinary(type) ? 2 * n : n * 3 / 2;
        // Nothing is read and the file position stays, so a loop with n at 0 never meets the end.
        if (wanted == 0) {
            CountRecord(unit, false);
            return 0;
        }
        if (DataUnitRead(hwnd, unit, wanted, buf) < 0) return 1;
        // Unsigned, so a byte of 0x80 or above does not spread its sign into the other half of the
        // word.
        const unsigned char* rec = (const unsigned char*)buf + unit->nRecordStart;
        if (type == DFT_CBD) {
            CharsToPunch((const char*)rec, n, codes);
        } else if (IsFixedBinary(type)) {
            for (int i = 0; i < n; ++i)
                codes[i] = (uint16_t)(rec[2 * i] | (rec[2 * i + 1] << 8));
            UDGECI(ads, type, n, codes);
        } else {
            std::vector<uint16_t> packed((size_t)(wanted + 1) / 2);
            for (int j = 0; j < wanted; ++j)
                packed[j / 2] |= (uint16_t)(rec[j] << (j % 2 ? 8 : 0));
            for (int i = 0; i < n; ++i)
                codes[i] = 0;
            PackedToPunch(n, packed.data(), codes);
        }
        CountRecord(unit, !AllZero(codes, n));
        return 0;
    }

    int len = DataUnitRead(hwnd, unit, 0, buf);
    if (len < 0) return 1;
    const char* rec = buf + unit->nRecordStart;
    // The codes are left untouched and neither record counter rises.
    if (type == DFT_CSV) return 0; // the caller takes the line as it is
    if (len == 0) {
        for (int i = 0; i < n; ++i)
            codes[i] = 0;
        CountRecord(unit, false);
        return 0;
    }
    switch (type) {
    case DFT_ASC: {
        int m = std::min(len, n);
        CharsToPunch(rec, m, codes);
        for (int i = m; i < n; ++i)
            codes[i] = 0;
        // A line with characters counts as non-blank even if it holds only spaces; the
        // two-character types below judge by the decoded codes instead.
        CountRecord(unit, true);
        return 0;
    }
    case DFT_CBC:
        if (!ReadCbcLine(hwnd, unit, rec, len, codes, n)) return 1;
        CountRecord(unit, true);
        return 0;
    case DFT_CBE:
        ReadCbeLine(rec, len, codes, n);
        CountRecord(unit, true);
        return 0;
    default: { // two characters a column, first character in the low byte
        // Columns past the end of the line keep the blank pair, and an odd last character is
        // joined with the pair's high byte.
        for (int i = 0; i < n; ++i)
            codes[i] = PUNCH_BLANK_PAIR;
        int m = (int)std::min<int64_t>(2LL * n, len);
        for (int j = 0; j < m; ++j) {
            uint16_t ch = (unsigned char)rec[j];
            codes[j / 2] =
                (uint16_t)(j % 2 ? (codes[j / 2] & 0x00FF) | (ch << 8) : (codes[j / 2] & 0xFF00) | ch);
        }
        UDGECI(ads, type, n, codes);
        CountRecord(unit, !AllZero(codes, n));
        return 0;
    }
    }
}

int udwrite(HWND hwnd, const ADS* ads, RawDataUnit* unit, const uint16_t* codes, int n) {
    if (unit == nullptr) {
        MessageShowText(hwnd, 102, "udwrite", kWarn);
        return UDWRITE_FAILED;
    }
    int type = unit->nType;
    if (type < DFT_PACKED || type > DFT_CSG || type == DFT_CSV) {
        MessageShowText(hwnd, 99, "udwrite", kWarn);
        return UDWRITE_FAILED;
    }
    // The limit protects bWork: 350,000 columns of two bytes fill its 700,000 bytes exactly.
    n = std::clamp(n, 0, (int)DATA_MAX_COLUMNS);
    if (codes == nullptr) n = 0;

    LARGE_INTEGER zero, end;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(unit->hFile, zero, &end, FILE_END)) {
        MessageShowFile(hwnd, MSG_FILE_OPEN, unit->szFileName, kWarn);
        return UDWRITE_FAILED;
    }
    // WriteRawRecord returns to this offset when a write has to be repeated.
    unit->llOffset = end.QuadPart;

    std::string line; // line types, CR LF included
    const void* data = nullptr;
    size_t size = 0;
    // Used by .cbc and the two-character lines, which drop trailing blank columns; fixed types
    // write all n.
    int m = std::max(LastUsed(codes, n), std::min(n, 1)); // at least one column where there is one

    if (IsFixedBinary(type) || type == DFT_PACKED || type == DFT_CBR) {
        std::vector<uint16_t> words((size_t)n + 1);
        if (IsFixedBinary(type)) {
            UDGECO(ads, type, n, codes, words.data());
            size = 2 * (size_t)n;
        } else {
            PunchToPacked(n, codes, words.data());
            size = (size_t)n * 3 / 2;
        }
        // Low half first, the order in which udread joins the bytes again.
        for (size_t j = 0; j < size; ++j)
            unit->bWork[j] = (uint8_t)(words[j / 2] >> (j % 2 ? 8 : 0));
        data = unit->bWork;
    } else if (type == DFT_CBD) {
        PunchToChars(ads, codes, n, (char*)unit->bWork);
        data = unit->bWork;
        size = (size_t)n;
    } else {
        switch (type) {
        case DFT_ASC:
            line.resize((size_t)n + 1);
            line.resize((size_t)PunchToText(ads, codes, n, line.data()));
            break;
        case DFT_CBC: {
            bool lateGroup = false;
            if (!BuildCbcLine(codes, m, line, lateGroup)) {
                // A cut line would lose columns: the record is reported and not written.
                ++unit->nFaulty;
                MessageShowText(hwnd, 113, unit->szFileName, kWarn);
                return UDWRITE_FAILED;
            }
            // The line is complete in spite of the fault, so it is written unless the operator
            // cancels.
            if (lateGroup && !FaultAsk(hwnd, unit)) return UDWRITE_FAILED;
            break;
        }
        case DFT_CBE:
            // Takes the count without the minimum of one column, so a blank record becomes an
            // empty line, which udread counts as blank.
            if (!BuildCbeLine(ads, codes, LastUsed(codes, n), line)) {
                // Pairs left off would lose columns: the record is reported and not written.
                ++unit->nFaulty;
                MessageShowText(hwnd, 113, unit->szFileName, kWarn);
                return UDWRITE_FAILED;
            }
            break;
        default: { // two characters a column, each word's high byte first
            std::vector<uint16_t> words((size_t)m + 1);
            UDGECO(ads, type, m, codes, words.data());
            line.resize(2 * (size_t)m);
            for (int i = 0; i < m; ++i) {
                line[2 * i] = (char)(words[i] >> 8);
                line[2 * i + 1] = (char)(words[i] & 0xFF);
            }
            break;
        }
        }
        line += "\r\n";
        data = line.data();
        size = line.size();
    }
    if (WriteRawRecord(hwnd, unit, data, size) < 0) return UDWRITE_FAILED;
    // Counted only after the whole record is in the file.
    ++unit->nWritten;
    return 0;
}
