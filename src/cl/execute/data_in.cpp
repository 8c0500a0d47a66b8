// Raw data units and the readers of survey data: CSV files with a header, and card images from
// fixed-column text, UTF-16 text and column-binary files.
#include "cl/execute/data_in.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cl/execute/csv_fields.h"
#include "cl/execute/output.h"
#include "cl/execute/raw_buffer.h"
#include "cl/execute/report.h"
#include "cl/execute/txcomm.h"
#include "cl/run/cl_words.h"
#include "cl/run/data_files.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "cl/run/csv_readers.h"
#include "cl/run/run_files.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/punch_codes.h"

// A line's columns and serial are a few characters: their copies stay loops here, as the runtime's
// memcpy and memset cost more than the characters.
#pragma GCC optimize("no-tree-loop-distribute-patterns")

namespace {

enum : int {
    TYPE_TEXT = 20,
    TYPE_WIDE = 21,
};

void SetContinue(int32_t position) {
    TXCOMM* tx = TxComm();
    if (tx->lpVars != nullptr && tx->nVarBlockWords >= 2) {
        // words 1 and 2, low first
        memcpy(tx->lpVars, &position, 4);
        return;
    }
    txwords::Put32(1, position);
}

std::string Trimmed(const char* field, size_t size) {
    std::string s(field, strnlen(field, size));
    while (!s.empty() && (s.back() == ' ' || s.back() == 0))
        s.pop_back();
    return s;
}

bool IsAbsolute(const std::string& name) {
    return name.size() > 1 && (name[1] == ':' || (name[0] == '\\' && name[1] == '\\'));
}

std::string FromScript(const std::string& name) {
    clvars* run = TxRun();
    if (name.empty() || IsAbsolute(name) || run == nullptr || run->szScriptDir[0] == 0) return name;
    std::string dir = run->szScriptDir;
    if (dir.back() != '\\') dir += '\\';
    return dir + name;
}

// Records in the report (page control) and the listing: one of the reader's lines.
void ReportAndList(const char* text) {
    if (!lpads->bNoRpt) txReportWrite(text);
}

void CountError() {
    TXCOMM* tx = TxComm();
    ++tx->nStageErrors;
}

// Data that could not be read whole fails the stage: tables of part of the data are no result.
int ReadingFailed() {
    TXCOMM* tx = TxComm();
    ++tx->nStageErrors;
    if (tx->nStageLevel < 2) tx->nStageLevel = 2;
    return TXC_END_STAGE;
}

// True when the file begins with the UTF-16 mark.
bool MarkedUtf16(const std::string& name) {
    uint8_t head[2] = {0, 0};
    DWORD got = 0;
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (!ReadFile(h, head, sizeof head, &got, nullptr)) got = 0;
    CloseHandle(h);
    return got == 2 && head[0] == 0xFF && head[1] == 0xFE;
}

// A text data file holding a NUL is not read (UTF-16 without its mark or big-endian is named as such).
// True when the text is fit to read.
bool TextReadable(const std::string& name, const void* text, int length, bool wide) {
    char fault[200];
    if (wide ? RunTextFaultW(name.c_str(), (const wchar_t*)text, length, fault, sizeof fault) == 0
             : RunTextFault(name.c_str(), (const char*)text, length, fault, sizeof fault) == 0)
        return true;
    RunListLine(TxRun(), LIST_MESSAGE, (name + " " + fault).c_str());
    ReportErrorCL(nullptr, 451, name.c_str(), (int)name.size());
    return false;
}

// The serial in IOBS, its variable made the current one as a store through register A leaves it.
void StoreSerial(TXCOMM* tx, int64_t serial) {
    txLoadVar(tx->preserveVar[tx->sysSlot[SV_IOBS] - 1]);
    tx->llA = serial;
    const int32_t w = tx->nVarFirst;
    if (tx->nVarKind == SK_INT64 && tx->lpVars != nullptr && w >= 1 && w + 3 <= tx->nVarBlockWords)
        memcpy(tx->lpVars + (w - 1), &serial, 8);
    else
        TXSTV();
}

// The serial variable as txLoadVar and StoreSerial leave it, kept from a stage's first line of card
// images on (the variable's place is the same for every record of the stage).
struct KeptSerial {
    const TXCOMM* tx = nullptr;
    const void* vars = nullptr;
    const void* index = nullptr;
    int32_t number = 0, base = 0, first = 0, last = 0;
    int16_t kind = 0, type = 0, count = 0, bit = 0, width = 0;
};
KeptSerial gKeptSerial;

void ForgetSerialPlace() {
    gKeptSerial.tx = nullptr;
}

void StoreSerialKept(TXCOMM* tx, int64_t serial) {
    KeptSerial& k = gKeptSerial;
    const int32_t n = tx->preserveVar[tx->sysSlot[SV_IOBS] - 1];
    if (k.tx == tx && k.number == n && k.base == tx->nRecordBase && k.vars == tx->vars.data() &&
        k.index == tx->index.data() && tx->lpVars != nullptr && k.first + 3 <= tx->nVarBlockWords) {
        tx->nVarNumber = n;
        tx->nVarKind = k.kind;
        tx->nVarType = k.type;
        tx->nVarCount = k.count;
        tx->nVarBit = k.bit;
        tx->nVarWidth = k.width;
        tx->nVarFirst = k.first;
        tx->nVarLast = k.last;
        tx->llA = serial;
        memcpy(tx->lpVars + (k.first - 1), &serial, 8);
        return;
    }
    StoreSerial(tx, serial);
    // Kept when the variable's place came from the index and the value went straight to its words.
    const bool placed = n >= 1 && n <= (int32_t)tx->vars.size() && tx->vars[n - 1].nAddress >= 0 &&
                        tx->vars[n - 1].nAddress < (int32_t)tx->index.size();
    if (!placed || tx->nVarKind != SK_INT64 || tx->lpVars == nullptr || tx->nVarFirst < 1 ||
        tx->nVarFirst + 3 > tx->nVarBlockWords)
        return;
    k = {tx,
         tx->vars.data(),
         tx->index.data(),
         n,
         tx->nRecordBase,
         tx->nVarFirst,
         tx->nVarLast,
         tx->nVarKind,
         tx->nVarType,
         tx->nVarCount,
         tx->nVarBit,
         tx->nVarWidth};
}

void RaiseRecordError() {
    TXCOMM* tx = TxComm();
    if (tx->sysSlot[SV_XIERR] != 0)
        txSysSet(SV_XIERR, txSysValue(SV_XIERR, 0) + 1);
    else
        ++tx->nInputErrors;
}

// The status lines of the lines and records read.
void LinesStatus(TXCOMM* tx) {
    clvars* run = TxRun();
    if (run == nullptr || run->nBackground == 3) return; // no status windows in the background
    char text[48];
    snprintf(text, sizeof text, "Data lines %ld", (long)tx->nLinesRead);
    RunStatusText(run, 1, text);
    if (tx->nRecords > 0) {
        snprintf(text, sizeof text, "Records %ld", (long)tx->nRecords);
        RunStatusText(run, 2, text);
    }
}

inline void LineCounted(int letter) {
    TXCOMM* tx = TxComm();
    ++lpads->nDataLinesRead;
    ++tx->nLinesRead;
    const int event = letter == 1 ? SV_XCNTCA : SV_XCNTCB;
    if (tx->sysSlot[event] != 0) txCountEvent(event);
    if (tx->nLinesRead % 100 == 0) LinesStatus(tx);
}

// The next data file name of letter A or B, with the values of its CSV list row. False when the
// list is used up.
bool NextFileName(int letter, std::string& name, int* number) {
    TXCOMM* tx = TxComm();
    TXLETTER& L = tx->letters[letter];
    int16_t& index = letter == 1 ? lpads->nDataIndexA : lpads->nDataIndexB;
    const int16_t count = letter == 1 ? lpads->nDataCountA : lpads->nDataCountB;
    if (count >= 0) {
        if (index >= count || index >= CL_DATA_NAMES) return false;
        const char* field = letter == 1 ? lpads->cDataNameA[index] : lpads->cDataNameB[index];
        name = FromScript(Trimmed(field, 271));
        *number = index + 1;
        return true;
    }
    const char* text = letter == 1 ? lpads->lpDataListA : lpads->lpDataListB;
    const int32_t* rows = letter == 1 ? lpads->lpDataRowsA : lpads->lpDataRowsB;
    const int32_t heading = letter == 1 ? lpads->bDataHeadingA : lpads->bDataHeadingB;
    if (text == nullptr || rows == nullptr) return false;
    if (heading && index == 0) index = 1;
    for (; index < -count; ++index) {
        int at = rows[index];
        char field[300] = "";
        CSVFileField(nullptr, text, &at, field, sizeof field);
        if (field[0] == 0) continue;
        name = FromScript(field);
        *number = index + 1;
        if (heading && !L.listVar.empty()) {
            at = rows[index];
            int fields = 0;
            int32_t* starts = nullptr;
            CSVFileLine(nullptr, ',', text, &at, &fields, &starts);
            for (size_t c = 1; c < L.listVar.size(); ++c) {
                L.listValue[c] = INT64_MIN;
                if (L.listVar[c] == 0 || starts == nullptr || (int)c >= fields) continue;
                int p = starts[c];
                char value[64] = "";
                CSVFileField(nullptr, text, &p, value, sizeof value);
                int64_t v = 0;
                if (TextToInt64(value, &v) == 0) L.listValue[c] = v;
            }
            free(starts);
        }
        return true;
    }
    return false;
}

void NextIndex(int letter) {
    int16_t& index = letter == 1 ? lpads->nDataIndexA : lpads->nDataIndexB;
    ++index;
}

TXUNIT* Unit(int unit) {
    TXCOMM* tx = TxComm();
    if (tx->units[unit] == nullptr) {
        tx->units[unit] = new (std::nothrow) TXUNIT();
        if (tx->units[unit] == nullptr) {
            MessageTextCL(nullptr, 102, "TX_RawData", MB_OK);
            return nullptr;
        }
        strcpy(tx->units[unit]->szName, "UNKNOWN");
    }
    return tx->units[unit];
}

void FreeTexts(TXUNIT* u) {
    txPiecesClose(u->text);
    u->nLength = 0;
}

// Opens a text data file into the unit's text, in pieces (small files, and files holding a NUL that
// its checks name, whole): 0 open, 1 empty (reported and counted), 2 failed (the stage fails).
// *units: the text's length as a whole reading gives it.
int OpenText(TXUNIT* u, const std::string& name, int form, int64_t* units) {
    const int64_t got = txPiecesOpen(u->text, name.c_str(), form, lpads->bInfo != 0);
    *units = got;
    if (got >= 0) return 0;
    if (got == -1) {
        ReportErrorCL(nullptr, 451, name.c_str(), (int)name.size());
        ReadingFailed();
        return 2;
    }
    const bool wide = form == PIECES_WIDE || form == PIECES_CSV;
    void* text = nullptr;
    const int length = ReadWholeFileCL(TxRun(), name.c_str(),
                                       wide                    ? TEXT_UTF16
                                       : form == PIECES_LOCALE ? TEXT_LOCALE
                                                               : -1,
                                       &text);
    const bool readable = text == nullptr || TextReadable(name, text, length, wide);
    if (length < 0 || !readable) {
        if (length < 0) ReportErrorCL(nullptr, 451, name.c_str(), (int)name.size());
        free(text);
        ReadingFailed();
        return 2;
    }
    if (length == 0 || text == nullptr) {
        free(text);
        ReportErrorCL(nullptr, 451, name.c_str(), (int)name.size());
        CountError();
        return 1;
    }
    *units = length;
    // Readable text holds no NUL but perhaps one at its end.
    const bool zero = wide && static_cast<const wchar_t*>(text)[length - 1] == 0;
    txPiecesAdopt(u->text, text, zero ? length - 1 : length, wide);
    return 0;
}

// The next piece of a unit's text: false at its end, or after a failed read (the stage fails).
bool MoreText(TXUNIT* u, bool* fatal) {
    if (txPiecesMore(u->text, u->szName)) return true;
    if (u->text.bFailed) {
        ReportErrorCL(nullptr, 451, u->szName, (int)strlen(u->szName));
        ReadingFailed();
        *fatal = true;
    }
    return false;
}

} // namespace

// The record kind of a data file for the card reader.
int txRecordKindOf(const char* name) {
    if (lpads->bBinaryData) return RK_PUNCH;
    const int type = DataFileType(name);
    if (type == DFT_UNI) return RK_WIDE;
    if (type == 2 || (type >= 5 && type <= 19)) return RK_PUNCH;
    return RK_NARROW;
}

int TX_RawData(HWND hwnd, int action, int unit, const char* name, uint16_t* buffer, int count) {
    TXCOMM* tx = TxComm();
    if (unit < 1 || unit > TX_UNITS) {
        MessageTextCL(hwnd, 99, "TX_RawData nUnitNum", MB_OK);
        return 999;
    }
    if (tx->units[unit] == nullptr && action == 11) return 0;
    TXUNIT* u = Unit(unit);
    if (u == nullptr) return 2;
    switch (action) {
    case 1:
    case 2: {
        if (u->lpUnit == nullptr || !u->lpUnit->bOpen) {
            MessageTextCL(hwnd, action == 1 ? 108 : 114, u->szName, MB_OK);
            return 999;
        }
        if (action == 1) {
            const int rc = udread(hwnd, lpads, u->lpUnit, buffer, count);
            if (rc == 0) ++u->nRead;
            return rc;
        }
        const int rc = udwrite(hwnd, lpads, u->lpUnit, buffer, count);
        if (rc == 0) ++u->nWritten;
        return rc == 0 ? 0 : 999;
    }
    case 3:
    case 4:
    case 10: {
        if (u->nAction != 0) {
            MessageTextCL(hwnd, 99, "TX_RawData open", MB_OK);
            return 999;
        }
        FreeTexts(u);
        u->nRead = u->nBlank = u->nWritten = 0;
        strncpy(u->szName, name != nullptr ? name : "", sizeof u->szName - 1);
        int type = DataFileType(u->szName);
        if (lpads->bBinaryData) {
            if (!(type == 2 || type == 3 || (type >= 5 && type <= 19))) {
                MessageTextCL(hwnd, 111, u->szName, MB_OK);
                return 999;
            }
        } else if (lpads->bCsvData) {
            if (type == 0) type = DFT_CSV;
            if (type != DFT_CSV) {
                MessageTextCL(hwnd, 111, u->szName, MB_OK);
                return 999;
            }
        } else if (type == 0) {
            type = DFT_ASC;
        }
        u->nType = type;
        if (u->lpUnit == nullptr) u->lpUnit = DataUnitAlloc();
        if (u->lpUnit == nullptr) return 2;
        const int mode = action == 3 ? DATA_UNIT_APPEND : action == 4 ? DATA_UNIT_CREATE : DATA_UNIT_READ;
        if (DataUnitOpen(hwnd, u->lpUnit, u->szName, type, mode, action == 10 ? count : 0) != 0) return 999;
        u->nAction = action;
        return 0;
    }
    case 11:
        if (u->lpUnit != nullptr) {
            if (u->lpUnit->bOpen) DataUnitClose(hwnd, u->lpUnit);
            DataUnitFree(u->lpUnit);
        }
        FreeTexts(u);
        delete u;
        tx->units[unit] = nullptr;
        return 0;
    case 12: {
        if (u->nAction == 0 && u->text.lpBuf == nullptr && u->text.hFile == INVALID_HANDLE_VALUE) {
            MessageTextCL(hwnd, 110, "TX_RawData rewind", MB_OK);
            return 999;
        }
        txPiecesRewind(u->text);
        u->nRead = u->nBlank = 0;
        if (u->lpUnit != nullptr && u->lpUnit->bOpen) {
            SetFilePointer(u->lpUnit->hFile, 0, nullptr, FILE_BEGIN);
            u->lpUnit->llOffset = 0;
            u->lpUnit->nInBuffer = u->lpUnit->nPosition = 0;
            u->lpUnit->bEnd = 0;
        }
        return 0;
    }
    default:
        MessageTextCL(hwnd, 99, "TX_RawData nAction", MB_OK);
        return 999;
    }
}

void txDataLines(int unit) {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    if (unit < 1 || unit > TX_UNITS) {
        MessageTextCL(nullptr, 99, "txDataLines", MB_OK);
        return;
    }
    TXUNIT* u = tx->units[unit];
    if (u == nullptr) return;
    char name[MAX_PATH] = "";
    RelativeFileName(name, sizeof name, u->szName, run->szScriptDir);
    const int32_t blank = u->nBlank + (u->lpUnit != nullptr ? u->lpUnit->nBlank : 0);
    const int32_t skipped = u->lpUnit != nullptr ? u->lpUnit->nSkipped : 0;
    char line[MAX_PATH + 100];
    if (blank == 0)
        snprintf(line, sizeof line, " %ld lines read from %s", (long)u->nRead, name);
    else
        snprintf(line, sizeof line, " %ld lines (plus %ld blank lines) read from %s", (long)u->nRead,
                 (long)blank, name);
    ReportAndList(line);
    RunListLine(run, LIST_NORMAL, line);
    if (skipped > 0) {
        snprintf(line, sizeof line, " %ld records skipped because locked from %s", (long)skipped, name);
        ReportAndList(line);
        RunListLine(run, LIST_NORMAL, line);
    }
    if (u->nWritten > 0) {
        snprintf(line, sizeof line, " %ld lines written to %s", (long)u->nWritten, name);
        ReportAndList(line);
        RunListLine(run, LIST_NORMAL, line);
    }
}

// ---- CSV data ------------------------------------------------------------------------------

namespace {

void CsvSerial(int letter) {
    TXCOMM* tx = TxComm();
    TXLETTER& L = tx->letters[letter];
    TXUNIT* u = tx->units[30 + letter];
    wchar_t field[64] = L"";
    int64_t serial = 0;
    const bool column = L.nSerialColumn >= 0 && L.nSerialColumn < L.nFields;
    if (column && L.nSerialColumn < (int)L.digits.size() && L.digits[(size_t)L.nSerialColumn] >= 0) {
        serial = L.digits[(size_t)L.nSerialColumn]; // the common serial: bare digits
    } else {
        if (column) txCsvFieldWide(u->text, u->cSeparator, L.fields[L.nSerialColumn], field, 64);
        if (field[0] != 0 && field[0] != L'u' && field[0] != L'U') {
            if (TextToInt64W(field, &serial) != 0) serial = 0;
        }
    }
    L.llSerial = serial;
    if (tx->sysSlot[SV_IOBS] != 0) StoreSerialKept(tx, serial);
}

// The eight bytes of x (the first at the lowest address) as one-digit fields each ended by the
// separator: the bits that break that form (none for four such fields, none in the low half for two),
// and in *y the digits as the low bytes of its 16-bit parts (byte text on a little-endian machine;
// sep a byte).
inline uint64_t DigitFieldFaults(uint64_t x, unsigned sep, uint64_t* y) {
    *y = x ^ (0x0030003000300030ull | 0x0100010001000100ull * sep);
    return (*y & 0xFF00FF00FF00FF00ull) | ((*y + 0x0076007600760076ull) & 0x0180018001800180ull);
}

// The line from `pos` in one pass, as CSVFileLineW reads it: `pos` after the line, `blank` when no
// field holds more than blanks, and per field (`count` of them) its start in `starts` and in `digits`
// its value when it is 1 to 15 bare digits up to the separator or the line's end, else -1 (both kept
// from line to line, only grown). CSV_FIELD never; CSV_LINE or CSV_END. Text of bytes or UTF-16 units,
// `at` units of it at hand.
template <typename Ch>
int CsvLine(const Ch* text, int at, unsigned separator, int* pos, std::vector<int32_t>& starts,
            std::vector<int64_t>& digits, int* count, bool* blank) {
    int p = *pos;
    bool empty = true;
    size_t k = 0, room = std::min(starts.size(), digits.size());
    int32_t* startAt = starts.data();
    int64_t* digitsAt = digits.data();
    auto end = [&](int rc) {
        *pos = p;
        *blank = empty;
        *count = (int)k;
        return rc;
    };
    // one-digit fields eight or four bytes at a time, tried after a one-digit field and at the line's
    // start
    const bool byFours = sizeof(Ch) == 1 && separator < 256 && separator - '0' > 9u;
    bool fours = byFours;
    for (;;) {
        if constexpr (sizeof(Ch) == 1) {
            while (fours && p + 8 <= at && k + 4 <= room) {
                uint64_t x, d;
                memcpy(&x, text + p, 8);
                const uint64_t faults = DigitFieldFaults(x, separator, &d);
                const int n = faults == 0 ? 4 : (uint32_t)faults == 0 ? 2 : 0;
                for (int i = 0; i < n; ++i) {
                    startAt[k] = p + 2 * i;
                    digitsAt[k++] = (int64_t)((d >> (16 * i)) & 0xFF);
                }
                p += 2 * n;
                if (n > 0) empty = false;
                if (n < 4) break;
            }
        }
        const int start = p;
        // The common field first: plain characters (no blank, quote or control) up to the separator,
        // their value taken on the way in case they are all digits.
        unsigned first;
        uint64_t value = 0;
        bool other = false;
        while ((first = text[p]) != separator && first > ' ' && first != '"') {
            const unsigned digit = first - '0';
            other |= digit > 9;
            value = value * 10 + digit;
            ++p;
        }
        const int n = p - start;
        const bool ends = first == separator || first == '\n' || first == 0 || first == '\r';
        if (k == room) {
            room = room * 2 + 32;
            starts.resize(room);
            digits.resize(room);
            startAt = starts.data();
            digitsAt = digits.data();
        }
        startAt[k] = start;
        digitsAt[k++] = !other && n >= 1 && n <= 15 && ends ? (int64_t)value : -1;
        if (n > 0) empty = false;
        if (first == separator) {
            fours = byFours && n == 1;
            ++p;
            continue;
        }
        bool quoted = false, begun = n > 0;
        for (;;) {
            const unsigned c = text[p];
            if (c == 0) return end(CSV_END);
            ++p;
            if (c == '\r' && !txLoneCR(text, p - 1)) continue;
            if (c == '\n' || c == '\r') {
                if (quoted) {
                    begun = true;
                    continue;
                }
                return end(text[p] != 0 ? CSV_LINE : CSV_END);
            }
            if (!quoted && c == separator) break;
            if (!quoted && c == ' ' && !begun) continue;
            begun = true;
            if (c == '"') {
                if (quoted && text[p] == '"') {
                    empty = false;
                    ++p;
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            if (c != ' ') empty = false;
        }
    }
}

// The CSV line from the unit's position, whole: a line that reaches the end of the text at hand may
// go on in the next piece, and is read again with it. *pos: after the line.
int CsvLineWhole(TXUNIT* u, int* pos, std::vector<int32_t>& starts, std::vector<int64_t>& digits, int* count,
                 bool* blank, bool* fatal) {
    TXPIECES& p = u->text;
    for (;;) {
        *pos = p.nPos;
        const unsigned sep = u->cSeparator;
        const int rc = p.nUnit == 2 ? CsvLine(reinterpret_cast<const wchar_t*>(p.lpBuf), p.nEnd, sep, pos,
                                              starts, digits, count, blank)
                                    : CsvLine(reinterpret_cast<const unsigned char*>(p.lpBuf), p.nEnd, sep,
                                              pos, starts, digits, count, blank);
        if (rc != CSV_END || !MoreText(u, fatal)) return rc;
    }
}

// The header of a CSV file just opened: its separator, its columns mapped to the stage's variables
// and the serial column; the position after it. False when it cannot be read (451 counted).
bool CsvHeader(int letter, TXUNIT* u, const std::string& name, bool* fatal) {
    TXCOMM* tx = TxComm();
    TXLETTER& L = tx->letters[letter];
    TXPIECES& p = u->text;
    if (p.nEnd == 0) MoreText(u, fatal);
    if (*fatal) return false;
    // The first line whole at hand (as far as it goes with quotes); byte text's read as UTF-16.
    int after = 0;
    std::vector<int32_t> first;
    std::vector<int64_t> digits;
    int count = 0;
    bool blank = true;
    u->cSeparator = L',';
    if (p.nEnd > 0) CsvLineWhole(u, &after, first, digits, &count, &blank, fatal);
    if (*fatal) return false;
    // The header line alone (a line that ends in a CR alone would run on in the field reader).
    std::wstring line;
    const wchar_t* text = nullptr;
    if (p.nUnit == 2 && p.lpBuf != nullptr) {
        line.assign(reinterpret_cast<const wchar_t*>(p.lpBuf), (size_t)after);
        text = line.c_str();
    } else if (p.nUnit == 1) {
        const int n = after > 0 ? MultiByteToWideChar(p.nCodePage, 0, p.lpBuf, after, nullptr, 0) : 0;
        line.assign((size_t)n + 1, 0);
        if (n > 0) MultiByteToWideChar(p.nCodePage, 0, p.lpBuf, after, &line[0], n);
        text = line.c_str();
    }
    L.column.assign(tx->vars.size() + 1, -1);
    u->cSeparator = text != nullptr ? (wchar_t)CSVFileSeparatorW(nullptr, text) : L',';
    int pos = 0, fields = 0;
    int32_t* starts = nullptr;
    if (text == nullptr || CSVFileLineW(nullptr, text, u->cSeparator, &pos, &fields, &starts) < 0 ||
        starts == nullptr) {
        free(starts);
        ReportErrorCL(nullptr, 451, name.c_str(), (int)name.size());
        CountError();
        return false;
    }
    u->nColumns = fields;
    if (lpads->bInfo) RunListLong(TxRun(), LIST_DETAIL, "Columns in CSV data file", fields);
    for (int c = 0; c < fields; ++c) {
        int at = starts[c];
        wchar_t head[40] = L"";
        CSVFileFieldW(nullptr, text, u->cSeparator, &at, head, 33);
        if (_wcsicmp(head, L"SERIAL") == 0 || _wcsicmp(head, L"IOBS") == 0) {
            L.nSerialColumn = c;
            continue;
        }
        for (size_t v = 0; v < tx->vars.size(); ++v) {
            wchar_t wide[40] = L"";
            MultiByteToWideChar(CP_ACP, 0, tx->vars[v].cName, -1, wide, 33);
            if (head[0] != 0 && _wcsicmp(wide, head) == 0) {
                L.column[v + 1] = (int16_t)c;
                break;
            }
        }
    }
    free(starts);
    p.nPos = after;
    return true;
}

// Opens the next CSV file of the letter: 0 open, 1 the list is used up, 97 a file missing.
int OpenCsv(int letter) {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    TXLETTER& L = tx->letters[letter];
    for (;;) {
        std::string name;
        int number = 0;
        if (!NextFileName(letter, name, &number)) return 1;
        RunListLong(run, LIST_NORMAL,
                    letter == 1 ? "Now opening CSV file (A) number" : "Now opening CSV file (B) number",
                    number);
        RunListLine(run, LIST_NORMAL, name.c_str());
        if (DataFileThereCL(nullptr, name.c_str(), name.c_str()) != 0) return ReadingFailed();
        TXUNIT* u = Unit(30 + letter);
        if (u == nullptr) return 97;
        FreeTexts(u);
        u->nRead = u->nBlank = u->nWritten = 0;
        strncpy(u->szName, name.c_str(), sizeof u->szName - 1);
        int64_t length = 0;
        const int rc = OpenText(u, name, PIECES_CSV, &length);
        if (rc == 2) return TXC_END_STAGE;
        if (rc == 1) {
            NextIndex(letter);
            continue;
        }
        // Characters before the end: all of UTF-16 text, converted text without its zero.
        u->nLength = (int32_t)(u->text.bWhole ? u->text.nEnd : u->text.nUnit == 2 ? length : length - 1);
        if (lpads->bInfo) {
            RunListLong(run, LIST_DETAIL, "Characters in CSV data file", (int32_t)length);
            RunListLong(run, LIST_DETAIL, "Usable characters in CSV data file", u->nLength);
        }
        bool fatal = false;
        if (!CsvHeader(letter, u, name, &fatal)) {
            if (fatal) return TXC_END_STAGE;
            NextIndex(letter);
            continue;
        }
        L.bOpen = 1;
        tx->bDataOpen[letter] = true;
        ForgetSerialPlace();
        return 0;
    }
}

void CloseCsv(int letter) {
    TXCOMM* tx = TxComm();
    TXLETTER& L = tx->letters[letter];
    txDataLines(30 + letter);
    L.bOpen = 0;
    tx->bDataOpen[letter] = false;
    TX_RawData(nullptr, 11, 30 + letter, nullptr, nullptr, 0);
    NextIndex(letter);
}

} // namespace

int txReadCSV() {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    if (tx->nStageKind != STAGE_DATA) return TXC_FAULT;
    const int16_t* w = tx->lpCode + (tx->nPos - 1);
    const int letter = w[4] == 2 ? 2 : 1;
    const int32_t endOfData = ClLong(w + 9);
    const int32_t after = tx->nPos + 11;
    TXLETTER& L = tx->letters[letter];
    while (!L.bEnded) {
        if (!L.bOpen) {
            const int rc = OpenCsv(letter);
            if (rc == 1) {
                L.bEnded = 1;
                break;
            }
            if (rc != 0) return TXC_END_STAGE;
        }
        TXUNIT* u = tx->units[30 + letter];
        bool fatal = false;
        if (u->text.nPos >= u->text.nEnd && !MoreText(u, &fatal)) {
            if (fatal) return TXC_END_STAGE;
            if (lpads->bInfo) RunListLong(run, LIST_DETAIL, "CSV data file reading finished at", u->nLength);
            CloseCsv(letter);
            continue;
        }
        int pos = 0;
        bool blank = true;
        int fields = 0;
        const int rc = CsvLineWhole(u, &pos, L.fields, L.digits, &fields, &blank, &fatal);
        if (fatal) return TXC_END_STAGE;
        if (++L.nLineStamp == 0) L.nLineStamp = 1;
        const int32_t lineStart = u->text.nPos;
        u->text.nPos = rc == CSV_END ? u->text.nEnd : pos;
        L.nFields = fields;
        if (blank) {
            ++u->nBlank;
            ++tx->nBlankLines;
            continue;
        }
        L.nLineStart = lineStart;
        ++u->nRead;
        if (fields > u->nColumns) {
            ReportErrorCL(nullptr, 550, u->szName, (int)strlen(u->szName));
            CountError();
        }
        CsvSerial(letter);
        LineCounted(letter);
        // Values of the CSV list row are set with every line.
        for (size_t c = 1; c < L.listVar.size(); ++c) {
            if (L.listVar[c] == 0) continue;
            txLoadVar(L.listVar[c]);
            tx->llA = L.listValue[c];
            TXSTV();
        }
        SetContinue(after);
        return TXC_GO;
    }
    ++tx->nEndsReached;
    if (endOfData < 1) return TXC_END_STAGE;
    SetContinue(endOfData);
    return TXC_GO;
}

// ---- Card images ---------------------------------------------------------------------------

namespace {

enum : int {
    LINE_READ = 0,
    LINE_ENDED = 1,
    LINE_FATAL = 2,
};

int SerialWidth(const TXCOMM* tx) {
    return tx->nSerialCount < 0 ? -tx->nSerialCount : tx->nSerialCount;
}

// The text of the serial columns of a line (punch columns as their characters) into text.
// (Out of the reader, as its loops want registers.)
__attribute__((noinline)) void SerialText(const std::vector<uint16_t>& line, std::wstring& text) {
    TXCOMM* tx = TxComm();
    const int n = SerialWidth(tx);
    if ((int)text.size() != n) text.resize((size_t)n);
    wchar_t* to = &text[0];
    const uint16_t* from = line.data();
    const int size = (int)line.size();
    const bool punch = tx->nRecordKind == RK_PUNCH;
    for (int i = 0; i < n; ++i) {
        const int c = tx->serialCols[i];
        const uint16_t v = c >= 1 && c < size ? from[c] : 0;
        if (punch) {
            char ch[2] = "";
            PunchToTextFixed(lpads, &v, 1, ch);
            to[i] = (wchar_t)(uint8_t)ch[0];
        } else {
            to[i] = (wchar_t)v;
        }
    }
}

// True when the n serial characters at(0) .. at(n - 1) differ from was; *digits: the serial when
// they are one to nine digits, else -1.
template <typename At> bool SerialDiffers(int n, At at, const std::wstring& was, int64_t* digits) {
    *digits = -1;
    if (n >= 1 && n <= 9) {
        uint32_t whole = 0;
        int i = 0;
        for (uint32_t digit; i < n && (digit = (uint32_t)at(i) - L'0') <= 9; ++i)
            whole = whole * 10 + digit;
        if (i == n) *digits = whole;
    }
    if ((int)was.size() != n) return true;
    // from the last: a serial's last digit changes most
    const wchar_t* before = was.data();
    for (int i = n - 1; i >= 0; --i)
        if ((wchar_t)at(i) != before[i]) return true;
    return false;
}

// True when the serial columns of a line differ from the text was (*digits as above). Text lines
// are read in place; punch columns are made characters in scratch first.
__attribute__((noinline)) bool SerialChanged(const std::vector<uint16_t>& line, const std::wstring& was,
                                             std::wstring& scratch, int64_t* digits) {
    TXCOMM* tx = TxComm();
    const int n = SerialWidth(tx);
    if (tx->nRecordKind == RK_PUNCH) {
        SerialText(line, scratch);
        const wchar_t* text = scratch.data();
        return SerialDiffers(
            n, [text](int i) { return text[i]; }, was, digits);
    }
    const uint16_t* from = line.data();
    const int size = (int)line.size();
    const int16_t* cols = tx->serialCols;
    return SerialDiffers(
        n,
        [from, size, cols](int i) {
            const int c = cols[i];
            return (wchar_t)(c >= 1 && c < size ? from[c] : 0);
        },
        was, digits);
}

// Serial from the serial columns: digits with blanks only before or after them (the common serial,
// nine digits at most and no blanks, SerialChanged reads as it goes).
__attribute__((noinline)) bool ParseSerial(const std::wstring& text, int64_t* serial) {
    // nine digits in 32 bits, any further in 64 (as the 64-bit number would have them all)
    uint32_t head = 0;
    uint64_t value = 0;
    int digits = 0;
    int state = 0; // 0 leading blanks, 1 digits, 2 trailing blanks
    for (wchar_t ch : text) {
        if (ch >= L'0' && ch <= L'9') {
            if (state == 2) return false;
            state = 1;
            if (++digits <= 9) {
                head = head * 10 + (uint32_t)(ch - L'0');
            } else {
                if (digits == 10) value = head;
                value = value * 10 + (uint64_t)(ch - L'0');
            }
        } else if (ch == L' ' || ch == 0) {
            if (state == 1) state = 2;
        } else {
            return false;
        }
    }
    if (state == 0) return false;
    *serial = digits <= 9 ? (int64_t)head : (int64_t)value;
    return true;
}

std::string LineText(const std::vector<uint16_t>& line, int n) {
    TXCOMM* tx = TxComm();
    std::string text;
    for (int c = 1; c <= n && c < (int)line.size(); ++c) {
        if (tx->nRecordKind == RK_PUNCH) {
            char ch[2] = "";
            PunchToTextFixed(lpads, &line[c], 1, ch);
            text.push_back(ch[0]);
        } else if (tx->nRecordKind == RK_WIDE) {
            char bytes[8] = "";
            wchar_t wc = (wchar_t)line[c];
            int m = WideCharToMultiByte(CP_UTF8, 0, &wc, 1, bytes, sizeof bytes, nullptr, nullptr);
            text.append(bytes, m > 0 ? m : 0);
        } else {
            text.push_back((char)line[c]);
        }
    }
    return text;
}

__attribute__((noinline, cold)) void ReportDataError(int n, const std::vector<uint16_t>& line, int lineLength,
                                                     bool raise = true) {
    TXCOMM* tx = TxComm();
    if (!lpads->bNoRpt) {
        const int width = lpads->nCardCols >= 10 ? lpads->nCardCols : 80;
        std::string field((size_t)width, ' ');
        ErrorLineCL(lpads, n, &field[0], width);
        while (!field.empty() && field.back() == ' ')
            field.pop_back();
        char tail[48];
        snprintf(tail, sizeof tail, "' position=%ld", (long)tx->nLinesRead);
        txReportWrite((field + "'" + LineText(line, lineLength) + tail).c_str());
    }
    if (raise) RaiseRecordError();
}

__attribute__((noinline, cold)) void Ask(int question, bool* again) {
    TXCOMM* tx = TxComm();
    if (!*again) return;
    char text[40];
    snprintf(text, sizeof text, "(line %d)", (int)tx->nLinesRead);
    if (RunQuestion(TxRun(), question, text) != IDYES) *again = false;
}

// Opens the next file of letter L: 0 open, 1 no file left, 2 fatal.
__attribute__((noinline, cold)) int OpenCards(int letter) {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    const int unit = 30 + letter;
    for (;;) {
        std::string name;
        int number = 1;
        if (letter <= 2) {
            if (letter == 2 && lpads->nDataCountB == 0) {
                ReportErrorNumberCL(nullptr, 452);
                CountError();
                return 1;
            }
            if (!NextFileName(letter, name, &number)) return 1;
            RunListLong(run, LIST_NORMAL,
                        letter == 1 ? "Now opening file (A) number" : "Now opening file (B) number", number);
            RunListLine(run, LIST_NORMAL, name.c_str());
        } else {
            if (tx->letters[letter].nHeldLength < 0) return 1; // the single file was read already
            name = FromScript(Trimmed(letter == 3 ? lpads->cDataNameC : lpads->cDataNameD, 271));
            if (name.empty()) {
                const char* label = letter == 3 ? "CARDS(C)" : "CARDS(D)";
                ReportErrorCL(nullptr, 195, label, (int)strlen(label));
                CountError();
                return 1;
            }
        }
        const int kind = letter <= 2 ? txRecordKindOf(name.c_str()) : RK_PUNCH;
        if (kind == RK_PUNCH) {
            char field[MAX_PATH];
            strncpy(field, name.c_str(), sizeof field - 1);
            field[sizeof field - 1] = 0;
            const int size = txRawBufferSize(nullptr, field);
            if (TX_RawData(nullptr, 10, unit, field, nullptr, size > 0 ? size : 0) != 0) {
                ReportErrorCL(nullptr, 451, name.c_str(), (int)name.size());
                ReadingFailed();
                if (letter <= 2) TX_RawData(nullptr, 11, unit, nullptr, nullptr, 0);
                return 2;
            }
            if (size > 0) tx->units[unit]->lpUnit->nStride = size;
        } else {
            TXUNIT* u = Unit(unit);
            if (u == nullptr) return 2;
            FreeTexts(u);
            u->nRead = u->nBlank = 0;
            strncpy(u->szName, name.c_str(), sizeof u->szName - 1);
            // Text with the UTF-16 mark is read as such whatever its name.
            const bool marked = kind == RK_NARROW && MarkedUtf16(name);
            int64_t units = 0;
            const int rc = OpenText(u, name,
                                    kind == RK_WIDE ? PIECES_WIDE
                                    : marked        ? PIECES_LOCALE
                                                    : PIECES_BYTES,
                                    &units);
            if (rc == 2) return 2;
            if (rc == 1) {
                NextIndex(letter);
                continue;
            }
            u->nType = kind == RK_WIDE ? TYPE_WIDE : TYPE_TEXT;
        }
        tx->nRecordKind = kind;
        tx->letters[letter].bOpen = 1;
        tx->bDataOpen[letter] = true;
        return 0;
    }
}

// A line skipped for its first columns, in the report.
__attribute__((noinline, cold)) void ReportSkipped(const std::vector<uint16_t>& line) {
    TXCOMM* tx = TxComm();
    const int width = lpads->nCardCols >= 10 ? lpads->nCardCols : 80;
    char tail[48];
    snprintf(tail, sizeof tail, "' position=%ld", (long)tx->nLinesRead);
    txReportWrite((std::string(20, ' ') + LineText(line, width) + tail).c_str());
}

// The next line of a unit's text into the hold area, as RunNextLine reads it: a line that reaches
// the end of the text at hand may go on in the next piece, and is read again with it (the hold
// area then holds its characters and blanks as the first reading left them).
int TextLine(TXUNIT* u, uint16_t* hold, int size, int blankFrom, int blankTo, bool* fatal) {
    TXPIECES& p = u->text;
    for (;;) {
        int pos = p.nPos;
        const int got = p.nUnit == 2 ? RunNextLineW(reinterpret_cast<const wchar_t*>(p.lpBuf), p.nEnd, &pos,
                                                    hold, size, blankFrom, blankTo)
                                     : RunNextLine(p.lpBuf, p.nEnd, &pos, hold, size, blankFrom, blankTo);
        if (pos < p.nEnd || !MoreText(u, fatal)) {
            p.nPos = pos;
            return got;
        }
    }
}

// Reads the next data line of the letter into its hold area.
int NextLine(int letter, int lineLength) {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    TXLETTER& L = tx->letters[letter];
    const int unit = 30 + letter;
    for (;;) {
        if (!L.bOpen) {
            const int rc = OpenCards(letter);
            if (rc != 0) return rc == 1 ? LINE_ENDED : LINE_FATAL;
        }
        TXUNIT* u = tx->units[unit];
        if ((int)L.hold.size() < lineLength + 2) {
            L.hold.assign((size_t)lineLength + 2, 0);
            L.nLineChars = L.nLineBlankTo = 0;
        }
        int got = -1;
        // the blanks of the line before, which stay
        const int blankFrom = L.nLineChars, blankTo = L.nLineBlankTo;
        L.nLineChars = L.nLineBlankTo = 0;
        if (u->nType == TYPE_TEXT || u->nType == TYPE_WIDE) {
            // Straight into the hold area, blanks past the line (all blank when no line is left).
            bool fatal = false;
            got = TextLine(u, &L.hold[1], lineLength, blankFrom, blankTo, &fatal);
            if (fatal) return LINE_FATAL;
            L.nLineChars = std::max(got, 0);
            L.nLineBlankTo = lineLength;
        } else {
            const int rc = TX_RawData(nullptr, 1, unit, nullptr, &L.hold[1], lineLength);
            if (rc > 1) {
                ReportErrorCL(nullptr, 228, "CARDS(C or D)", 13);
                CountError();
            }
            got = rc == 0 ? lineLength : -1;
            if (rc == 0) --u->nRead; // counted below as a data line
        }
        if (got < 0) {
            txDataLines(unit);
            TX_RawData(nullptr, 11, unit, nullptr, nullptr, 0);
            L.bOpen = 0;
            tx->bDataOpen[letter] = false;
            if (letter > 2) {
                L.nHeldLength = -1;
                return LINE_ENDED;
            }
            NextIndex(letter);
            continue;
        }
        // A line read.
        ++u->nRead;
        LineCounted(letter == 1 ? 1 : 2);
        if (!tx->skipW.empty()) {
            bool match = true;
            for (size_t i = 0; i < tx->skipW.size() && match; ++i) {
                const uint16_t v = (int)i + 1 < (int)L.hold.size() ? L.hold[i + 1] : 0;
                match = tx->nRecordKind == RK_PUNCH ? v == tx->skipPunch[i] : v == (uint16_t)tx->skipW[i];
            }
            if (match) {
                if (lpads->bIcList && !lpads->bNoRpt) ReportSkipped(L.hold);
                continue;
            }
        }
        if (!lpads->bBra) {
            bool blank = true;
            for (int c = 1; c <= lineLength && blank; ++c)
                blank = tx->nRecordKind == RK_PUNCH ? L.hold[c] == 0 : (L.hold[c] == ' ' || L.hold[c] == 0);
            if (blank) {
                // still a data line read; the file's own count shows it apart
                --u->nRead;
                ++u->nBlank;
                ++tx->nBlankLines;
                continue;
            }
        }
        (void)run;
        return LINE_READ;
    }
}

// Columns c to last of a line as bytes (their low bytes), sixteen or four a store.
void NarrowColumns(char* to, const uint16_t* from, int c, int last) {
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0xFF);
    for (; c + 15 <= last; c += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + c));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + c + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + c),
                         _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
    }
#endif
    for (uint32_t a, b; c + 3 <= last; c += 4) {
        memcpy(&a, from + c, 4);
        memcpy(&b, from + c + 2, 4);
        const uint32_t four = (a & 0xFFu) | (a >> 8 & 0xFF00u) | (b & 0xFFu) << 16 | (b << 8 & 0xFF000000u);
        memcpy(to + c, &four, 4);
    }
    for (; c <= last; ++c)
        to[c] = (char)from[c];
}

// rawBlank: the record's columns are all blanks (those the line's blanks go to are not written).
void CopyToRaw(const TXLETTER& L, int32_t first, int lineLength, bool rawBlank) {
    TXCOMM* tx = TxComm();
    if (tx->lpRaw == nullptr || first < 1) return;
    // Columns first .. first + lineLength - 1 that lie in the record.
    const int last = (int)std::min<int64_t>(lineLength, (int64_t)tx->nRawCols - first + 1);
    const uint16_t* from = L.hold.data();
    if (tx->nRecordKind == RK_NARROW) {
        char* to = (char*)tx->lpRaw + first - 1;
        // The blanks the reader put past the line go as blanks, eight a store.
        const int blankFrom = std::min(L.nLineChars, last) + 1, blankTo = std::min(L.nLineBlankTo, last);
        NarrowColumns(to, from, 1, blankFrom - 1);
        int c = blankFrom;
        if (rawBlank)
            c = std::max(c, blankTo + 1);
        else
            for (; c + 7 <= blankTo; c += 8)
                memcpy(to + c, "        ", 8);
        NarrowColumns(to, from, c, last);
    } else {
        uint16_t* to = tx->lpRaw + first - 1;
        for (int c = 1; c <= last; ++c)
            to[c] = from[c];
    }
}

__attribute__((noinline)) void SetListVars(int letter) {
    TXCOMM* tx = TxComm();
    if (letter > 2) return;
    TXLETTER& L = tx->letters[letter];
    for (size_t c = 1; c < L.listVar.size(); ++c) {
        if (L.listVar[c] == 0) continue;
        txLoadVar(L.listVar[c]);
        tx->llA = L.listValue[c];
        TXSTV();
    }
}

__attribute__((noinline)) void MissingFixedCards() {
    TXCOMM* tx = TxComm();
    if (tx->nCardCols == 0) return;
    for (int k = 1; k <= TX_CARD_TYPES; ++k) {
        if (tx->cardDecl[k] != 1 || tx->cardCount[k] > 0) continue;
        if (!lpads->bStripRpt) {
            txFlushLine();
            char text[48];
            snprintf(text, sizeof text, "Missing card type %ld", (long)k);
            txReportWrite(text);
        }
        RaiseRecordError();
    }
}

__attribute__((noinline)) int CardNumber(const std::vector<uint16_t>& line) {
    TXCOMM* tx = TxComm();
    int value = 0;
    for (int i = 0; i < tx->nCardCols; ++i) {
        const int c = tx->cardCols[i];
        const uint16_t v = c >= 1 && c < (int)line.size() ? line[c] : 0;
        int digit = -1;
        if (tx->nRecordKind == RK_PUNCH) {
            if (v == 0)
                digit = 0;
            else
                for (int d = 0; d <= 9; ++d) {
                    uint16_t code = 0;
                    char ch[2] = {(char)('0' + d), 0};
                    TextToPunch(ch, &code, 1);
                    if (code == v) digit = d;
                }
        } else if (v >= '0' && v <= '9') {
            digit = v - '0';
        }
        if (digit < 0) return -1;
        value = value * 10 + digit;
    }
    return value;
}

// The serial check of a new line of letter A: true when its serial ends the record before it (ends:
// the READ can end a record), the line then held for the next READ.
__attribute__((noinline)) bool SerialStartsRecord(TXLETTER& L, int lineLength, bool ends) {
    TXCOMM* tx = TxComm();
    // The serial's text when it is wanted (no line is held here).
    std::wstring& text = L.sHeldSerialText;
    int64_t digits;
    if (!SerialChanged(L.hold, L.sSerialText, text, &digits) && !L.bFirst) return false;
    int64_t serial = 0;
    int errors = 0;
    const bool holds = !L.bFirst && ends;
    bool parsed = tx->nSerialCount <= 0;
    if (!parsed && digits >= 0) {
        serial = digits;
        parsed = true;
    } else if (!parsed) {
        SerialText(L.hold, text);
        parsed = ParseSerial(text, &serial);
    }
    if (!parsed) {
        serial = 0;
        Ask(401, &tx->bAsk401);
        ReportDataError(277, L.hold, lineLength, !holds);
        ++tx->nStageErrors;
        errors = 1;
    }
    if (L.bFirst) {
        L.bFirst = 0;
        ForgetSerialPlace();
    } else if (ends) {
        // The record is complete; the line waits for the next READ.
        // The faulty serial's error is counted in the record it starts.
        L.llHeldSerial = serial;
        L.nHeldErrors = errors;
        L.nState = 1;
        return true;
    }
    // Without a record-end position the line is a further card of the record, and its serial the
    // current one.
    L.llSerial = serial;
    SerialText(L.hold, L.sSerialText);
    return false;
}

} // namespace

int txReadCards() {
    TXCOMM* tx = TxComm();
    if (tx->nStageKind != STAGE_DATA) return TXC_FAULT;
    const int16_t* w = tx->lpCode + (tx->nPos - 1);
    const bool read1 = w[0] == 63;
    if (read1 && tx->nCardCols == 0) return TXC_FAULT;
    const int32_t firstCol = ClLong(w + 1);
    const bool look = w[3] != 0;
    const int letter = w[4];
    int32_t lineLength = ClLong(w + 5);
    const int32_t recordEnd = ClLong(w + 7);
    const int32_t endOfData = ClLong(w + 9);
    const int32_t after = tx->nPos + 11;
    // The first instruction of a record finds its columns as the record's start left them.
    bool rawBlank = tx->bRawBlank && tx->nPos == 1;
    tx->bRawBlank = false;
    if (letter < 1 || letter > 4) {
        ReportErrorCL(nullptr, 136, "txd065", 6);
        CountError();
        return TXC_END_STAGE;
    }
    if (lineLength <= 0) lineLength = tx->nHoldSize > 0 ? tx->nHoldSize : 80;
    TXLETTER& L = tx->letters[letter];
    const bool reuse = L.bLookAhead != 0;
    L.bLookAhead = look ? 1 : 0;
    const bool serials = letter == 1 && tx->nSerialCount != 0;
    auto copy = [&](int32_t first) {
        CopyToRaw(L, first, lineLength, rawBlank);
        rawBlank = false;
    };
    auto endOfDataReached = [&]() -> int {
        if (!look) L.nState = 3;
        ++tx->nEndsReached;
        if (read1 || endOfData < 1) {
            if (look) {
                copy(firstCol);
                SetContinue(after);
                return TXC_GO;
            }
            return TXC_END_STAGE;
        }
        SetContinue(endOfData);
        return TXC_GO;
    };
    auto recordComplete = [&]() -> int {
        if (tx->nCardCols != 0) MissingFixedCards();
        if (read1) {
            SetContinue(after);
            return TXC_GO;
        }
        SetContinue(recordEnd);
        return TXC_GO;
    };
    bool taken = false; // a line is at hand in the hold area
    if (reuse && L.nState == 0) taken = true;
    for (;;) {
        if (!taken) {
            if (L.nState == 3) return endOfDataReached();
            if (L.nState == 2) {
                L.nState = 3;
                return endOfDataReached();
            }
            if (L.nState == 1) {
                L.nState = 0;
                L.llSerial = L.llHeldSerial;
                // the held line is still in the hold area
                SerialText(L.hold, L.sSerialText);
                // Errors of the held line's serial belong to the record it starts.
                for (; L.nHeldErrors > 0; --L.nHeldErrors)
                    RaiseRecordError();
            } else {
                const int rc = NextLine(letter, lineLength);
                if (rc == LINE_FATAL) return TXC_END_STAGE;
                if (rc == LINE_ENDED) {
                    for (int c = 1; c < (int)L.hold.size(); ++c)
                        L.hold[c] = tx->nRecordKind == RK_PUNCH ? 0 : ' ';
                    L.nLineChars = L.nLineBlankTo = 0;
                    const bool pending = serials && !L.bFirst;
                    if (!look) L.nState = 2;
                    if (pending && (read1 || recordEnd > 0)) return recordComplete();
                    if (!look) L.nState = 3;
                    return endOfDataReached();
                }
                // Serial check.
                if (serials && SerialStartsRecord(L, lineLength, read1 || recordEnd > 0))
                    return recordComplete();
            }
        }
        taken = false;
        if (serials && tx->sysSlot[SV_IOBS] != 0) StoreSerialKept(tx, L.llSerial);
        // Card type.
        if (tx->nCardCols == 0) {
            copy(firstCol);
            if (!look && letter <= 2 && tx->letters[letter].listVar.size() > 1) SetListVars(letter);
            SetContinue(after);
            return TXC_GO;
        }
        const int k = CardNumber(L.hold);
        int error = 0;
        if (k < 1 || k > TX_CARD_TYPES || (tx->cardDecl[k] != 1 && tx->cardDecl[k] != 2)) {
            Ask(402, &tx->bAsk402);
            error = 7;
        } else if (tx->cardCount[k] > 0) {
            Ask(403, &tx->bAsk403);
            error = 278;
        }
        if (error != 0) {
            ReportErrorNumberCL(nullptr, error);
            ReportDataError(error, L.hold, lineLength);
            ++tx->nStageErrors;
            if (read1) continue;
            copy(firstCol);
            if (!look) SetListVars(letter);
            SetContinue(after);
            return TXC_GO;
        }
        ++tx->cardCount[k];
        tx->nCardsCounted = std::max(tx->nCardsCounted, k);
        copy(k * 100 + 1);
        SetListVars(letter);
    }
}
