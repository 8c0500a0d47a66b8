// The output statements of the execution phase (LIST, LIST CSV, SHOW, ELIST, CHECK, HOLD, REPLY,
// ACCEPT), the column display and column counts, the value display and formatting, label items,
// the list summary at the end of a stage, and the hold command editor.
#include "cl/execute/output.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cl/execute/display.h"
#include "cl/execute/faults.h"
#include "cl/execute/opcode_routines.h"
#include "cl/execute/report.h"
#include "cl/execute/tables.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_words.h"
#include "cl/run/itf_cache.h"
#include "cl/run/work_store.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/punch_codes.h"

namespace {

// Format settings read here (1-based numbers), and the label file's unit.
enum : int {
    UNIT_ILF = 52,
    F_BRS = 9,
    F_CAZ = 13,
    F_CIT = 20,
    F_CNZ = 25,
    F_CUV = 32,
    F_DPR = 37,
    F_DPT = 38,
    F_PCS = 85,
    F_PCZ = 87,
    F_PNN = 90,
    F_PRC = 91,
    F_RTT = 109,
    F_VNL = 136,
    F_VWL = 137,
    F_ZBD = 147,
};

// Stands for an undefined real value and is recognised by exact comparison, so it must be stored
// and passed on unchanged; a value that has been through arithmetic would print as an ordinary
// number.
constexpr double kMissing = -DBL_MAX;
const wchar_t kRuler[] =
    L"....+....1....+....2....+....3....+....4....+....5....+....6....+....7....+....8...."
    L"+....9....+....0";

// k must lie in 1..SETFMT_COUNT, as it is not checked here; F_BRS = 9, for example, reads
// nSetfmtValue[8].
int Setting(int k) {
    return lpads->nSetfmtValue[k - 1];
}

// A setting of 0 means a blank, which differs from the character '0': TXFORMATVALUE takes L'0' in
// its caz, cnz and cuv arguments as "no replacement, print the figure".
wchar_t SettingChar(int k) {
    const int v = Setting(k);
    return v == 0 ? L' ' : (wchar_t)(uint16_t)v;
}

// The state of the statement being run. OutStart fills it, the item instructions read it and
// OutEnd closes it. kind may be turned into another one or into 0 (nothing shown), while compiled
// keeps what the code asked for, or -1 during the list summary.
struct OutState {
    int16_t kind = 0;     // after the run settings
    int16_t compiled = 0; // as compiled
    bool active = false;
    // x selects a tab instead of a comma between CSV cells. r1 and r2 ask for a header pass with
    // label texts and one with names; OutEnd clears them one after the other as the passes are
    // done.
    int32_t x = 0, r1 = 0, r2 = 0;
    // Header passes still to run before the pass with the values; OutEnd counts it down.
    int pending = 0;
    // Set when the header passes are finished. It keeps OutStart from loading r1 and r2 again, so
    // later records get no header until txOutputReset clears the state.
    bool repeatDone = false;
    // start is the position of the OUTSTART itself, for header passes that go through OutStart
    // again. restart is the position behind it, for asking again without counting another
    // occurrence.
    int32_t restart = 0, start = 0;
    int16_t locKind = 0;
    int32_t locFirst = 0, locLast = 0;
    bool said405 = false;
    bool listsExecuted = false;
    bool csvFirstCell = true;
    bool repeating = false;
    int displayOption = 0;
};

// One instance serves the whole program, so a statement's state lasts from one instruction to the
// next and also across records. txOutputReset is what brings it back to its initial values.
OutState& Out() {
    static OutState s;
    return s;
}

// ---- The output line ---------------------------------------------------------------------------

void Append(const std::wstring& text) {
    // Text beyond TX_LINE_MAX is dropped without a message. The terminator can land at index
    // TX_LINE_MAX, so lpLine must have room for TX_LINE_MAX + 1 characters.
    TXCOMM* tx = TxComm();
    if (tx->lpLine == nullptr) return;
    for (wchar_t c : text) {
        if (tx->nLineLength >= TX_LINE_MAX) break;
        tx->lpLine[tx->nLineLength++] = c;
    }
    tx->lpLine[tx->nLineLength] = 0;
}

// Goes by the compiled kind and not by the one in force, so a CSV statement keeps its cell layout
// when its kind was changed. In the list summary compiled is -1, which sends labels through the
// ordinary line.
bool Csv() {
    return Out().active && Out().compiled == 7;
}

// The width a list line may take: the report's usable width, or a CSV record's.
int32_t LineWidth() {
    // The 20 taken off are the blanks txFlushLine puts in front of a report line unless the report
    // is stripped. With 132 characters a line, 112 remain for the text; a very narrow report still
    // gets 20.
    if (Csv()) return TX_LINE_MAX;
    const int32_t width = lpads->nRptSpl - (lpads->bStripRpt ? 0 : 20);
    return std::clamp(width, (int32_t)20, (int32_t)TX_LINE_MAX);
}

wchar_t Separator() {
    return Out().x != 0 ? L'\t' : L',';
}

// One CSV cell: the separator before every cell but the first of the record.
void Cell(const std::wstring& text, bool quoted) {
    OutState& o = Out();
    // The flag, not the line length, decides about the separator, so an empty first cell is still
    // followed by one. OutStart sets the flag again for each pass.
    if (!o.csvFirstCell) Append(std::wstring(1, Separator()));
    o.csvFirstCell = false;
    if (quoted) {
        // The text is cut to the buffer first and its quotation marks are doubled in place, then
        // the outer marks are added: a"b becomes "a""b".
        wchar_t buffer[TX_LINE_MAX];
        const size_t n = std::min(text.size(), (size_t)TX_LINE_MAX - 1);
        memcpy(buffer, text.data(), n * sizeof(wchar_t));
        buffer[n] = 0;
        const int len = TXQUOTEDOUBLE(buffer, TX_LINE_MAX);
        Append(L"\"" + std::wstring(buffer, (size_t)len) + L"\"");
    } else {
        Append(text);
    }
}

// Takes the bytes one by one without a code page. The cast through uint8_t keeps a byte such as
// 0xE9 at U+00E9; a signed char would be extended to 0xFFE9.
std::wstring Widen(const char* text) {
    std::wstring out;
    for (const char* p = text; *p; ++p)
        out.push_back((wchar_t)(uint8_t)*p);
    return out;
}

// Text wider than the field is returned whole, so a long figure pushes the rest of its line to the
// right instead of losing digits.
std::wstring RightIn(const std::wstring& text, size_t width) {
    return text.size() >= width ? text : std::wstring(width - text.size(), L' ') + text;
}

std::wstring TrimRight(std::wstring s) {
    while (!s.empty() && s.back() == L' ')
        s.pop_back();
    return s;
}

// ---- Label items -------------------------------------------------------------------------------

struct LabelReader {
    int32_t pos = 0;
    bool opened = false;
    // How the last group ended: 2 to 4 is the digit of the tag on its last item, 5 means the set
    // is at its end or could not be read. Once it is 5, no more groups come.
    int state = 0;
    std::vector<std::wstring> items;
};

bool GetWord(int32_t* at, int16_t* w) {
    return flgetw(lpads, UNIT_ILF, *at, w, at) == 0;
}

// Reads the next group of items.
void LabelGroup(LabelReader& r) {
    // The first call checks that the position really begins a label set. If it does not, message
    // 228 is logged, a fault is counted and the reader is left in state 5 without items, which the
    // callers take as an empty set.
    if (!r.opened) {
        r.opened = true;
        int16_t tag = 0;
        if (r.pos <= 0 || !GetWord(&r.pos, &tag) || tag != ILF_TAG_SET) {
            LogErrorCL(lpads, 228, ".ILF", 4);
            ++TxComm()->nFaults;
            r.state = 5;
            r.items.clear();
            return;
        }
    } else {
        if (r.state == 5) return;
        // The previous call had to read one tag too far to find the end of its group; these two
        // bytes go back so that the tag is read again as the first of this group.
        r.pos -= 2;
    }
    r.items.clear();
    r.state = 0;
    for (;;) {
        int16_t tag = 0;
        if (!GetWord(&r.pos, &tag)) {
            r.state = 5;
            return;
        }
        // A section tagged '<' '>' is not label text: its word count n follows, and 2 * n bytes
        // are skipped. Several may stand in a row, hence a loop.
        while (tag == IlfTag('<', '>')) {
            int16_t n = 0;
            if (!GetWord(&r.pos, &n)) {
                r.state = 5;
                return;
            }
            r.pos += 2 * (n > 0 ? n : 0);
            if (!GetWord(&r.pos, &tag)) {
                r.state = 5;
                return;
            }
        }
        // The item before this tag closed the group, so the tag belongs to the next one. The test
        // must come after the sections are skipped, because the step back of two bytes at the next
        // call has to land on an item tag.
        if (r.state != 0) return;
        // An item tag is '*' in the high byte and a digit 1 to 4 in the low byte. Something else
        // ends the set; items already read in this group are kept and come back together with
        // state 5.
        const int digit = (tag & 0xFF) - '0';
        if (((uint16_t)tag >> 8) != '*' || digit < 1 || digit > 4) {
            r.state = 5;
            return;
        }
        // Digit 1 lets the group go on. A digit from 2 up marks this item as its last, but the
        // item's text must still be read before the loop returns at the next tag.
        if (digit >= 2) r.state = digit;
        int16_t length = 0;
        if (!GetWord(&r.pos, &length)) {
            r.state = 5;
            return;
        }
        // Texts are stored in whole words: a length of 5 takes 3 words, so 6 bytes are read and
        // passed over. The position moves on by the full stored length even when the text is cut
        // to TX_LABEL_ITEM_MAX, or the next tag would be missed.
        const int32_t n = (uint16_t)length;
        const int32_t words = (n + 1) / 2;
        const int32_t keep = std::min(n, (int32_t)TX_LABEL_ITEM_MAX);
        std::string bytes((size_t)words * 2, ' ');
        if (words > 0 && flgetchars(lpads, UNIT_ILF, r.pos, &bytes[0], words * 2, nullptr) != 0) {
            r.state = 5;
            return;
        }
        r.pos += words * 2;
        bytes.resize((size_t)keep);
        // Trailing blanks go, but only one leading blank; further ones are kept as indentation of
        // the text.
        while (!bytes.empty() && bytes.back() == ' ')
            bytes.pop_back();
        if (!bytes.empty() && bytes[0] == ' ') bytes.erase(0, 1);
        std::wstring text(bytes.size() + 1, L' ');
        const int m =
            MultiByteToWideChar(CP_ACP, 0, bytes.data(), (int)bytes.size(), &text[0], (int)text.size());
        text.resize(m > 0 ? (size_t)m : 0);
        // A literal '<' is kept written "<<" in the label file.
        for (size_t at = 0; (at = text.find(L"<<", at)) != std::wstring::npos; ++at)
            text.erase(at, 1);
        r.items.push_back(text);
    }
}

// The response groups of a label set, each group's items joined by blanks.
std::vector<std::wstring> LabelTexts(int32_t position, size_t most) {
    // A group without items in state 5 is the bare end of the set and is not returned, while one
    // with items in state 5 is the last real group. The result's index is therefore the group's
    // number less one, which CodeLabelList relies on.
    std::vector<std::wstring> out;
    LabelReader r;
    r.pos = position;
    while (out.size() < most) {
        LabelGroup(r);
        if (r.items.empty() && r.state == 5) break;
        std::wstring joined;
        for (size_t i = 0; i < r.items.size(); ++i)
            joined += (i ? L" " : L"") + r.items[i];
        out.push_back(joined);
        if (r.state == 5) break;
    }
    return out;
}

} // namespace

// Reads like LabelTexts, but keeps the items apart and hands on the state that closed the group.
// ListResponses needs both: it skips groups by state and joins the items in its own way.
std::vector<TxLabelGroup> TxLabelGroups(int32_t position, size_t most) {
    std::vector<TxLabelGroup> out;
    LabelReader r;
    r.pos = position;
    while (out.size() < most) {
        LabelGroup(r);
        if (r.items.empty() && r.state == 5) break;
        out.push_back({r.items, r.state});
        if (r.state == 5) break;
    }
    return out;
}

namespace {

// A label set as list output (145): the first item may join the pending line.
void ListLabels(int32_t position) {
    TXCOMM* tx = TxComm();
    LabelReader r;
    r.pos = position;
    bool first = true;
    for (;;) {
        LabelGroup(r);
        for (const std::wstring& item : r.items) {
            if (Csv()) {
                Cell(item, true);
                continue;
            }
            // Items after the first start a new line each. The first one stays on the pending line
            // unless it and its leading blank would pass the line width.
            if (!first || tx->nLineLength + 1 + (int32_t)item.size() > LineWidth()) txFlushLine();
            first = false;
            Append(L" " + item);
        }
        if (r.state == 5) break;
    }
}

// ---- Tables as lists ---------------------------------------------------------------------------

// One line of a printed table: through the line flush, or a record of the list output file.
void ArrayLine(const std::wstring& text) {
    TXCOMM* tx = TxComm();
    if (Csv()) {
        TxWriteListText((text + L"\r\n").c_str());
        return;
    }
    // A blank line is written directly, as txFlushLine prints nothing for a line of length zero.
    if (text.empty()) {
        if (!lpads->bNoRpt) {
            txPageHeading(1);
            txReportLine(L"");
        }
        return;
    }
    tx->nLineLength = 0;
    Append(text);
    txFlushLine();
}

// A table's cells by rows (the first layer), or the values of a list table, as "( v, v, ... ),"
// with five values a line (147).
void PrintArray(const int16_t* w) {
    TXCOMM* tx = TxComm();
    const int32_t start = ClLong(w + 1);
    const int32_t cols = w[3], rows = w[4];
    char name[9];
    memcpy(name, w + 5, 8);
    name[8] = 0;
    const int cellKind = w[9], tableKind = w[10];
    // Whatever is pending must go out first, because ArrayLine starts by setting the line length
    // to zero and would lose it.
    txFlushLine();
    if (!lpads->bStripRpt) {
        ArrayLine(L"");
        ArrayLine(L"  #" + Widen(name));
    }
    // Three decimals in 14 places, zeros printed as figures and undefined values as U. The cell
    // behind the width, meant for a percent sign, is taken off again.
    auto number = [](double v) {
        std::wstring cells;
        TXFORMATVALUE(v, &cells, 14, 3, false, L'0', L'0', L'U', 0);
        cells.pop_back();
        return cells;
    };
    std::vector<std::vector<std::wstring>> table;
    bool overflow = false;
    // per is the size of one value in bytes; a table kind of 11 or more that is not among these
    // prints nothing more.
    if (tableKind >= 11) {
        // A list table: the values found, as its own header in front of the cells counts them.
        const int per = tableKind == 13 || tableKind == 14 ? 8
                        : tableKind == 17                  ? 40
                        : tableKind == 18                  ? 200
                        : tableKind == 19                  ? 500
                                                           : 0;
        if (per == 0) return;
        // start is a byte position just behind the list, which has room for rows - 1 values after
        // an 8-byte header. For 8-byte values, rows = 11 and start = 101, the header lies 88 bytes
        // back and base is word (101 - 88 + 1) / 2 = 7.
        const int32_t base = (start - (per * (rows - 1) + 8) + 1) / 2;
        TXDIS(ITF_GET_32, base);
        // The header's first 32-bit number is the count of values found. It is limited to the room
        // in the list, so a wrong count cannot lead the loop past it.
        const int32_t n = std::clamp(tx->cache.nReg32, (int32_t)0, (int32_t)std::max(rows - 1, 0));
        // The second header number is above zero when values found no room; the values themselves
        // start at base + 4.
        TXDIS(ITF_GET_32, base + 2);
        overflow = tx->cache.nReg32 > 0;
        // Text values are stored as 16-bit characters: 40 bytes are 20 characters, and consecutive
        // values lie 20 words apart.
        const int width = per / 2;
        std::vector<std::wstring> values;
        for (int32_t i = 1; i <= n; ++i) {
            if (tableKind == 13) {
                TXDIS(ITF_GET_DOUBLE, base + 4 + 4 * (i - 1));
                values.push_back(number(tx->cache.dReg64));
            } else if (tableKind == 14) {
                // An undefined integer has its own mark, INT64_MIN, which must become the mark for
                // reals before formatting; otherwise it would print as a huge negative number
                // instead of U.
                TXDIS(ITF_GET_64, base + 4 + 4 * (i - 1));
                values.push_back(
                    number(tx->cache.llReg64 == INT64_MIN ? kMissing : (double)tx->cache.llReg64));
            } else {
                std::wstring text;
                for (int c = 0; c < width; ++c) {
                    TXDIS(ITF_GET_16, base + 4 + (i - 1) * width + c);
                    text.push_back((wchar_t)(uint16_t)tx->cache.nReg16);
                }
                values.push_back(text);
            }
        }
        table.push_back(values);
    } else {
        // Cells of kinds 1 and 2 take two words, others four. start is a byte position, so byte
        // 101 is word 51, and cell (r, c) lies r * cols + c cells further on.
        const int words = cellKind == 1 || cellKind == 2 ? 2 : 4;
        const int32_t base = (start + 1) / 2;
        for (int32_t r = 0; r < rows; ++r) {
            std::vector<std::wstring> values;
            for (int32_t c = 0; c < cols; ++c)
                values.push_back(number(txTableCell(tx, base + (r * cols + c) * words, cellKind)));
            table.push_back(values);
        }
    }
    // Seven values give a first line with "( " and five values, and a second with two blanks, the
    // last two values and "),". A row without values prints "( ),".
    for (const std::vector<std::wstring>& values : table) {
        std::wstring line = L"( ";
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0 && i % 5 == 0) {
                ArrayLine(line);
                line = L"  ";
            }
            line += values[i] + (i + 1 < values.size() ? L", " : L"),");
        }
        if (values.empty()) line += L"),";
        ArrayLine(line);
    }
    // Values the list had no room for are missing from it.
    if (overflow) ReportErrorNumberCL(nullptr, 188);
}

// ---- Values ------------------------------------------------------------------------------------

using txwords::Get32;
using txwords::Get64;

// Bits are counted from the high end of the word: b = 17 tests 0x4000 in the second word from at.
bool Bit(int32_t at, int32_t b) {
    return (TxWord(at + b / 16) & (0x8000 >> (b % 16))) != 0;
}

// Columns count from 1, and one outside the record reads as a blank. Callers can therefore run
// over the end of a short record without checks of their own.
wchar_t RawChar(int32_t c) {
    TXCOMM* tx = TxComm();
    if (tx->lpRaw == nullptr || c < 1 || c > tx->nRawCols) return L' ';
    if (tx->nRecordKind == RK_WIDE) return (wchar_t)tx->lpRaw[c];
    if (tx->nRecordKind == RK_NARROW) return (wchar_t)(uint8_t)((char*)tx->lpRaw)[c];
    uint16_t cell = L' ';
    PunchToCells(lpads, &tx->lpRaw[c], 1, &cell);
    return (wchar_t)(cell & 0xFF);
}

// The twelve rows are the top bits of the cell, '&' at 0x8000 down to '9' at 0x0010. A cell of
// 0x9000 gives "&/1"; the low four bits are ignored.
std::wstring PunchText(int32_t c) {
    TXCOMM* tx = TxComm();
    if (tx->lpRaw == nullptr || c < 1 || c > tx->nRawCols) return L"blank";
    const uint16_t col = tx->lpRaw[c];
    static const wchar_t rows[] = L"&-0123456789";
    std::wstring out;
    for (int k = 1; k <= 12; ++k)
        if (col & (1u << (16 - k))) {
            if (!out.empty()) out += L"/";
            out.push_back(rows[k - 1]);
        }
    return out.empty() ? L"blank" : out;
}

// The codes set in a multi-coded variable.
std::vector<int> MultiCodes(TXCOMM* tx) {
    // Codes come out in ascending order, which CodeLabelList needs, since it takes the last one as
    // the highest.
    std::vector<int> codes;
    for (int i = 0; i < tx->nVarCount; ++i)
        if (Bit(tx->nVarFirst, tx->nVarBit + i)) codes.push_back(i + 1);
    return codes;
}

int SingleCode(TXCOMM* tx) {
    // The code lies within one 16-bit word. The left shift, cut back to 16 bits, drops what stands
    // before it and the right shift drops what follows: word 0x0A50 with bit 4 and width 4 becomes
    // 0xA500 and then 10.
    const uint16_t word = (uint16_t)TxWord(tx->nVarFirst);
    const int width = tx->nVarWidth > 0 && tx->nVarWidth <= 16 ? tx->nVarWidth : 16;
    return (uint16_t)((uint16_t)(word << tx->nVarBit) >> (16 - width));
}

std::wstring VarText(TXCOMM* tx) {
    // The text is delivered in tx->text1, a buffer that other instructions use too, so it is
    // copied at once and the buffer's former content is gone.
    txColumnText(1, tx->nVarFirst, tx->nVarCount, 1, tx->nVarCount);
    return std::wstring(tx->text1);
}

std::wstring VarName(TXCOMM* tx) {
    // Variable numbers start at 1. A column location has number 0 and therefore an empty name.
    if (tx->nVarNumber < 1 || tx->nVarNumber > (int)tx->vars.size()) return L"";
    return Widen(tx->vars[tx->nVarNumber - 1].cName);
}

// The response texts of codes, each group joined by blanks; "{n}" for a response without text.
std::vector<std::wstring> CodeLabelList(TXCOMM* tx, const std::vector<int>& codes) {
    std::vector<std::wstring> texts;
    // Reading stops at the highest code asked for, which must be the last in the list. Codes 2 and
    // 5 with only three texts in the set give the second text and "{5}".
    if (tx->nVarNumber >= 1 && tx->nVarNumber <= (int)tx->vars.size() &&
        tx->vars[tx->nVarNumber - 1].nText[0] > 0)
        texts = LabelTexts(tx->vars[tx->nVarNumber - 1].nText[0], codes.empty() ? 0 : (size_t)codes.back());
    std::vector<std::wstring> out;
    for (const int c : codes) {
        if (c >= 1 && c <= (int)texts.size() && !texts[c - 1].empty())
            out.push_back(texts[c - 1]);
        else
            out.push_back(L"{" + std::to_wstring(c) + L"}");
    }
    return out;
}

// The same texts joined by the separator.
std::wstring CodeLabels(TXCOMM* tx, const std::vector<int>& codes, wchar_t separator) {
    const std::vector<std::wstring> labels = CodeLabelList(tx, codes);
    std::wstring out;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i) out.push_back(separator);
        out += labels[i];
    }
    return out;
}

// The value text of the current variable by its storage kind; empty marks empty, blank or
// undefined values in CSV.
std::wstring ValueText(TXCOMM* tx, bool csv, bool* undefined) {
    // CSV takes the unpadded form whatever the VWL setting is. The undefined flag is separate from
    // the text because some undefined values have words such as "empty" or "blank", which
    // TXSHOWVAR replaces by an empty cell.
    const bool vwl = csv || Setting(F_VWL) != 0;
    *undefined = false;
    const int32_t w = tx->nVarFirst;
    switch (tx->nVarKind) {
    case SK_INT32:
    case SK_INT64: {
        // The 32-bit mark for undefined is widened to the 64-bit one, so that a single comparison
        // serves both kinds.
        const int64_t v =
            tx->nVarKind == SK_INT32 ? (Get32(w) == INT32_MIN ? INT64_MIN : Get32(w)) : Get64(w);
        *undefined = v == INT64_MIN;
        if (vwl) return *undefined ? L"undefined " : std::to_wstring(v);
        return RightIn(*undefined ? L"?" : std::to_wstring(v), tx->nVarKind == SK_INT32 ? 10 : 20);
    }
    case SK_FIELD: {
        const int code = SingleCode(tx);
        *undefined = code == 0;
        if (!vwl) return RightIn(std::to_wstring(code), 5);
        return code == 0 ? L"empty" : std::to_wstring(code);
    }
    case SK_PUNCH: {
        // Column locations have no variable behind them; their place comes from the preceding
        // SHOWLOC through the shared state.
        std::wstring t = PunchText(Out().locFirst);
        *undefined = t == L"blank";
        return t;
    }
    case SK_COLTEXT: {
        std::wstring t;
        for (int32_t c = Out().locFirst; c <= Out().locLast && t.size() < 2000; ++c)
            t.push_back(RawChar(c));
        *undefined = TrimRight(t).empty();
        if (*undefined && vwl) return L"blank";
        return t;
    }
    case SK_REAL: {
        uint64_t bits = (uint64_t)Get64(w);
        double d;
        memcpy(&d, &bits, 8);
        *undefined = d == kMissing;
        if (vwl) {
            if (*undefined) return L"undefined ";
            wchar_t text[64];
            DoubleToTextW(d, text, 64);
            return text;
        }
        std::wstring cells;
        TXFORMATVALUE(d, &cells, 15, 4, false, L'0', L'0', L'?', 0);
        return TrimRight(cells);
    }
    case SK_MULTI: {
        const std::vector<int> codes = MultiCodes(tx);
        *undefined = codes.empty();
        std::wstring out;
        if (vwl) {
            for (size_t i = 0; i < codes.size(); ++i)
                out += (i ? L";" : L"") + std::to_wstring(codes[i]);
            return out;
        }
        // The fixed layout has exactly three places of five characters. Codes 3 and 7 show as 3, 7
        // and 0 in their places, and codes after the third are left out.
        for (int i = 0; i < 3; ++i)
            out += RightIn(std::to_wstring(i < (int)codes.size() ? codes[i] : 0), 5);
        return out;
    }
    case SK_TEXT: {
        std::wstring t = VarText(tx);
        if (vwl) t = TrimRight(t);
        *undefined = t.empty();
        return t.empty() ? L" " : t;
    }
    default:
        return L"";
    }
}

// The CSV header cell(s) of the current variable.
void HeaderCells(TXCOMM* tx, bool perResponse, bool withLabels) {
    // The location kinds must be dealt with first: SHOWLOC sets the variable number to 0, and the
    // lines below index the variable directory with number - 1.
    switch (tx->nVarKind) {
    case SK_COLTEXT:
        Cell(std::to_wstring(Out().locFirst) + L"-" + std::to_wstring(Out().locLast), false);
        return;
    case SK_PUNCH:
        Cell(std::to_wstring(Out().locFirst), false);
        return;
    default:
        break;
    }
    if (_stricmp(tx->vars[tx->nVarNumber - 1].cName, "IOBS") == 0) {
        Cell(L"SERIAL", false);
        return;
    }
    // The response texts, one cell each, or the question's heading text.
    const VARDIRENTRY& v = tx->vars[tx->nVarNumber - 1];
    if (withLabels && perResponse && (tx->nVarKind == SK_FIELD || tx->nVarKind == SK_MULTI) &&
        v.nText[0] > 0) {
        for (const std::wstring& t : LabelTexts(v.nText[0], (size_t)tx->nVarCount))
            Cell(t, true);
        return;
    }
    if (withLabels && v.nText[1] > 0) {
        const std::vector<std::wstring> first = LabelTexts(v.nText[1], 1);
        if (!first.empty()) {
            Cell(first[0], true);
            return;
        }
    }
    Cell(L"$" + VarName(tx), false);
}

} // namespace

// ---- Formatting --------------------------------------------------------------------------------

int TXFORMATVALUE(double value, std::wstring* out, int width, int decimals, bool percent, wchar_t caz,
                  wchar_t cnz, wchar_t cuv, int timeMode) {
    // The result has width + 1 cells: the figure is right-aligned in the first width, and the last
    // one is for a percent sign or a closing parenthesis. The return value is 1 when the figure
    // does not fit even without decimals, and the result then shows ">>".
    if (width < 1) width = 1;
    out->assign((size_t)width + 1, L' ');
    const bool pcz = Setting(F_PCZ) != 0;
    auto single = [&](wchar_t c, bool withPercent) {
        (*out)[(size_t)width - 1] = c;
        if (withPercent && percent && pcz && c != L' ') (*out)[(size_t)width] = L'%';
        return 0;
    };
    bool zeroRule = true;
    // With cuv '0' an undefined value is printed as a zero. zeroRule is cleared so that caz does
    // not replace it, as it would replace a true zero.
    if (value == kMissing) {
        if (cuv != L'0') return single(cuv, false);
        value = 0;
        zeroRule = false;
    }
    if (value == 0 && zeroRule && caz != L'0') return single(caz, true);
    if (decimals < 0) decimals = 0;
    const bool negative = value < 0;
    double a = std::fabs(value);
    // The value is in seconds and becomes a number whose digits are the clock reading, with the
    // colons put in later. In mode 1, 3725 gives 10205 and then 1:02:05; in mode 2 it gives 102.08
    // and, without decimals, 1:02.
    if (timeMode == 1 || timeMode == 2) {
        const double h = std::floor(a / 3600), rest = a - h * 3600;
        const double m = std::floor(rest / 60), s = rest - m * 60;
        a = timeMode == 1 ? h * 10000 + m * 100 + s : h * 100 + m + s / 60;
    }
    // Fifteen significant digits: d.dddd * 10^e.
    char sci[40];
    snprintf(sci, sizeof sci, "%.14e", a);
    std::string digits;
    for (const char* p = sci; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    const int e = a == 0 ? 0 : atoi(strchr(sci, 'e') + 1);
    // cnz stands for a value that is not zero but would print as zero. With one decimal, 0.04 is
    // replaced, while 0.06 rounds up to 0.1 and is printed.
    if (a != 0 && cnz != L'0') {
        // The first significant digit's place behind the point is -e.
        if (-e > decimals + 1 || (-e == decimals + 1 && digits[0] < '5')) return single(cnz, true);
    }
    const bool pnn = Setting(F_PNN) != 0, cit = Setting(F_CIT) != 0 && timeMode == 0,
               zbd = Setting(F_ZBD) != 0;
    // Decimals are given up one at a time until the figure fits: 1234.56 with two decimals in five
    // places is tried as 1234.56, then 1234.6, and goes out as 1235. Rounding starts afresh from
    // the digits each time, so 1.45 ends as 1 and not, by way of 1.5, as 2.
    for (int dec = decimals; dec >= 0; --dec) {
        // Digits at the places 10^e .. 10^-dec, rounded half up at the next place.
        std::string number;       // all places from the highest, as an integer of units 10^-dec
        const int last = e + dec; // index of the last kept digit
        if (a != 0 && last >= 0) {
            for (int i = 0; i <= last; ++i)
                number.push_back(i < (int)digits.size() ? digits[(size_t)i] : '0');
            if (last + 1 < (int)digits.size() && digits[(size_t)last + 1] >= '5') {
                // The carry runs to the left over nines and may add a digit: 9.96 with one decimal
                // is 99, becomes 100 and prints as 10.0.
                int i = (int)number.size() - 1;
                while (i >= 0 && number[(size_t)i] == '9')
                    number[(size_t)i--] = '0';
                if (i >= 0)
                    ++number[(size_t)i];
                else
                    number.insert(number.begin(), '1');
            }
        } else if (a != 0 && last == -1 && digits[0] >= '5') {
            // The first digit stands just behind the last place kept, so rounding up gives one
            // unit of that place: 0.06 with one decimal is 1, padded below to 01.
            number = "1";
        }
        // Places: number holds units of 10^-dec; pad on the left to at least dec + 1 digits.
        if ((int)number.size() < dec + 1) number.insert(0, (size_t)(dec + 1 - (int)number.size()), '0');
        if (e < -1 && a != 0 && (int)number.size() > dec + 1) {
        }
        std::string whole = number.substr(0, number.size() - (size_t)dec);
        const std::string frac = number.substr(number.size() - (size_t)dec);
        size_t lead = whole.find_first_not_of('0');
        whole = lead == std::string::npos ? "0" : whole.substr(lead);
        std::string text;
        if (timeMode != 0) {
            std::string t = whole;
            const int marks = timeMode == 1 ? 2 : 1;
            for (int k = 1; k <= marks; ++k) {
                // Marks are counted from the right, two digits apart, and the second offset allows
                // for the colon already inserted: 10205 becomes 102:05 and then 1:02:05.
                const size_t at = (size_t)(2 * k + (k - 1));
                if (t.size() > at) t.insert(t.size() - at, ":");
            }
            whole = t;
        } else if (cit && whole.size() > 3) {
            std::string t;
            for (size_t i = 0; i < whole.size(); ++i) {
                if (i > 0 && (whole.size() - i) % 3 == 0) t.push_back(',');
                t.push_back(whole[i]);
            }
            whole = t;
        }
        if (dec > 0) {
            // Without the ZBD setting, a zero before the point is left out, which gives .5 instead
            // of 0.5 and saves a place.
            if (whole == "0" && !zbd) whole.clear();
            text = whole + "." + frac;
        } else {
            text = whole;
        }
        // In parenthesis style the closing mark normally takes the extra cell and costs no width.
        // With a percent sign that cell is occupied, so the mark joins the text and counts towards
        // the width test.
        const bool closing = negative && pnn;
        if (negative) text.insert(text.begin(), pnn ? '(' : '-');
        if (closing && percent) text.push_back(')');
        if ((int)text.size() > width) continue;
        for (size_t i = 0; i < text.size(); ++i)
            (*out)[(size_t)width - text.size() + i] = (wchar_t)(uint8_t)text[i];
        if (percent)
            (*out)[(size_t)width] = L'%';
        else if (closing)
            (*out)[(size_t)width] = L')';
        return 0;
    }
    out->assign((size_t)width + 1, L' ');
    (*out)[(size_t)width - 1] = L'>';
    if (width >= 2) (*out)[(size_t)width - 2] = L'>';
    return 1;
}

// Doubles quotation marks in place and returns the new length. size is the whole buffer with its
// terminator, so at most size - 1 characters are kept and the rest is cut off.
int TXQUOTEDOUBLE(wchar_t* text, int size) {
    const int n = (int)wcslen(text);
    int q = 0;
    for (int i = 0; i < n; ++i)
        if (text[i] == L'"') ++q;
    if (q == 0) return n;
    std::wstring out;
    for (int i = 0; i < n; ++i) {
        out.push_back(text[i]);
        if (text[i] == L'"') out.push_back(L'"');
    }
    if ((int)out.size() > size - 1) out.resize((size_t)(size - 1));
    memcpy(text, out.c_str(), (out.size() + 1) * sizeof(wchar_t));
    return (int)out.size();
}

void TXSHOWVAR(bool perResponse, int mode) {
    TXCOMM* tx = TxComm();
    OutState& o = Out();
    if (Csv()) {
        // As long as r1 or r2 is set the statement is on a header pass, and the same item
        // instructions write headings instead of values.
        const bool header = o.r1 != 0 || o.r2 != 0;
        if (header) {
            HeaderCells(tx, perResponse, o.r1 != 0);
            return;
        }
        bool undefined = false;
        std::wstring value = ValueText(tx, true, &undefined);
        const bool coded = tx->nVarKind == SK_FIELD || tx->nVarKind == SK_MULTI;
        if (perResponse && coded) {
            std::vector<int> codes = tx->nVarKind == SK_MULTI ? MultiCodes(tx) : std::vector<int>();
            if (tx->nVarKind == SK_FIELD && SingleCode(tx) != 0) codes.push_back(SingleCode(tx));
            // One quoted cell per code set; a blank cell when none is.
            if (undefined || codes.empty()) {
                Cell(L"", false);
                return;
            }
            for (const std::wstring& label : CodeLabelList(tx, codes))
                Cell(label, true);
            return;
        }
        const bool quoted = tx->nVarKind == SK_TEXT || tx->nVarKind == SK_COLTEXT;
        Cell(undefined ? L"" : value, quoted && !undefined);
        return;
    }
    std::wstring prefix;
    // Mode 0 writes "is", mode 2 "set to", and mode 1 the name without a verb. In mode 0 the name
    // is left out altogether unless the VNL setting asks for it.
    if (mode != 0 || Setting(F_VNL) != 0) {
        if (tx->nVarKind == SK_PUNCH) {
            prefix = L" $" + std::to_wstring(o.locFirst) + (mode != 1 ? L" is " : L"");
        } else if (tx->nVarKind == SK_COLTEXT) {
            prefix = L" $(" + std::to_wstring(o.locFirst) + L"-" + std::to_wstring(o.locLast) + L") " +
                     (mode != 1 ? L"are " : L"");
        } else {
            prefix = L" $" + VarName(tx) + L" " + (mode == 0 ? L"is " : mode == 2 ? L"set to " : L"");
        }
    } else {
        prefix = L" ";
    }
    bool undefined = false;
    std::wstring value = ValueText(tx, false, &undefined);
    if (tx->nVarKind == SK_MULTI && Setting(F_VWL) != 0) {
        // The codes go on on a new line when the line is full.
        Append(prefix);
        const std::vector<int> codes = MultiCodes(tx);
        for (size_t i = 0; i < codes.size(); ++i) {
            const std::wstring piece = std::to_wstring(codes[i]) + (i + 1 < codes.size() ? L";" : L"");
            if (tx->nLineLength > 0 && tx->nLineLength + (int32_t)piece.size() > LineWidth()) txFlushLine();
            Append(piece);
        }
        // The codes are already on the line, so prefix and value are emptied; only the labels
        // added below may still follow.
        prefix.clear();
        value.clear();
    }
    if (perResponse && (tx->nVarKind == SK_FIELD || tx->nVarKind == SK_MULTI) && !undefined) {
        std::vector<int> codes = tx->nVarKind == SK_MULTI ? MultiCodes(tx) : std::vector<int>{SingleCode(tx)};
        value += L" " + CodeLabels(tx, codes, L';');
    }
    Append(prefix + value);
}

// ---- Output statements -------------------------------------------------------------------------

void txOutputReset() {
    Out() = OutState();
    lpads->bHold = lpads->bHoldError = 0;
}

// A reference, because txFlushLine both reads the option and puts it back to 1 after use.
int& TxDisplayOption() {
    return Out().displayOption;
}

namespace {

// Slot (1-based, 32-bit) of the count-and-list area.
int32_t* CountSlot(int32_t slot) {
    // The area is addressed in 16-bit words and a counter takes two of them. Without the area, or
    // with a slot outside it, the result is null and callers simply do not count.
    TXCOMM* tx = TxComm();
    if (tx->lpList == nullptr || slot < 1 || (int64_t)slot * 2 > tx->nListWords) return nullptr;
    return reinterpret_cast<int32_t*>(tx->lpList) + (slot - 1);
}

double* DoubleSlot(int32_t slot, int32_t count) {
    TXCOMM* tx = TxComm();
    // Checks the whole run of count doubles, four words each, so a caller can index freely within
    // the number it asked for.
    if (tx->lpList == nullptr || slot < 1 || ((int64_t)slot - 1 + count) * 4 > tx->nListWords) return nullptr;
    return reinterpret_cast<double*>(tx->lpList) + (slot - 1);
}

void RecordErrorCount() {
    TXCOMM* tx = TxComm();
    // The count goes to the system variable XIERR when the run has a place for it, and otherwise
    // to a counter of the interpreter.
    if (tx->sysSlot[SV_XIERR] != 0)
        txSysSet(SV_XIERR, txSysValue(SV_XIERR, 0) + 1);
    else
        ++tx->nInputErrors;
}

// The run shows no display window: NODIS, a run without boxes, or holds ended by hold command F.
bool NoDisplay() {
    return !TxInteractive();
}

int OutStart(const int16_t* w, int32_t next) {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    OutState& o = Out();
    const int32_t id = ClLong(w + 1);
    int kind = w[3];
    if (kind < 1 || kind > 7) return txCodeFault("OUTSTART");
    o.compiled = (int16_t)kind;
    o.x = w[4];
    o.active = true;
    if (o.pending == 0 && !o.repeatDone) {
        // The first time, r1 = r2 = 1 gives pending 2: a pass with labels, one with names, then
        // one with values. On the way back from OutEnd pending or repeatDone is set, so the two
        // switches are left as OutEnd changed them.
        o.r1 = w[5];
        o.r2 = w[6];
        o.pending = o.r1 > 0 ? (o.r2 > 0 ? 2 : 1) : (o.r2 > 0 ? 1 : 0);
    }
    // With a minimum show level the statement shows nothing; message 405 tells this once, until
    // the state is reset.
    if (run != nullptr && run->nMinShow >= 1) {
        kind = 0;
        if (!o.said405) {
            o.said405 = true;
            RunErrorMessage(run, 405, nullptr);
        }
    } else {
        // A repeat of the statement (its header record) is not another occurrence.
        if (!lpads->bNoLsum && !o.repeating)
            if (int32_t* count = CountSlot((id + 1) / 2)) ++*count;
        if (kind == 1 || kind == 7) o.listsExecuted = true;
        tx->nLineLength = 0;
        if (tx->lpLine) tx->lpLine[0] = 0;
        const bool nodis = lpads->bNoDis || NoDisplay();
        const bool inted = lpads->bIntEd && !NoDisplay();
        // Without a display, showing falls back to the report (2 to 1), the hold to a counted
        // error (3 to 6), and questions are dropped. This comes before the report tests below, so
        // a kind 2 that became 1 still ends as 0 when there is no report either.
        if (nodis && kind == 2) kind = 1;
        if (nodis && kind == 3) kind = 6;
        if (nodis && (kind == 4 || kind == 5)) kind = 0;
        if (kind == 1 && inted)
            kind = 2;
        else if (kind == 1 && lpads->bNoRpt)
            kind = 0;
        else if (kind == 6 && inted)
            kind = 3;
        else if (kind == 6 && lpads->bNoRpt)
            kind = 0;
    }
    o.locKind = 0;
    o.locFirst = o.locLast = 0;
    tx->nVarKind = SK_NONE;
    o.restart = next;
    o.start = tx->nPos;
    o.repeating = false;
    if (kind == 6) {
        // Kind 6 is an ordinary list that also counts an input error; from here on it goes as kind
        // 1.
        kind = 1;
        RecordErrorCount();
    }
    o.kind = (int16_t)kind;
    o.csvFirstCell = true;
    tx->nLineMode = kind == 7 ? 7 : kind >= 2 ? kind : 1;
    tx->nPos = next;
    return TXC_GO;
}

// Cancel in a dialog: on to the next checkpoint, else (message 257) the statement again.
int Escape(int32_t next) {
    TXCOMM* tx = TxComm();
    // Walks the compiled code from instruction to instruction without running it. A length of zero
    // or an unknown opcode must stop the walk, as there is no way to find the next instruction,
    // and the end of the record limits it.
    for (int32_t p = next; p >= 1 && p <= tx->nCodeWords;) {
        const int16_t* w = tx->lpCode + (p - 1);
        const int32_t len = ClInstructionLength(w, tx->nCodeWords - p + 1);
        if (len <= 0 || ClOpcodeInfo(w[0]) == nullptr) return TXC_FAULT;
        if (w[0] == OP_CHECKPOINT) {
            tx->nPos = p;
            return TXC_GO;
        }
        if (w[0] == OP_ENDRECORD) break;
        p += len;
    }
    LogErrorCL(lpads, 257, "ESCAPE", 6);
    // The position behind OUTSTART, so the kind and the count of occurrences stay as they are.
    // active must be set again because OutEnd has already cleared it.
    tx->nPos = Out().restart;
    Out().active = true;
    return TXC_GO;
}

// The hold editor, REPLY and ACCEPT at the end of their statement.
int Hold(int32_t next) {
    TXCOMM* tx = TxComm();
    OutState& o = Out();
    if (o.kind == 4) Append(L"? ");
    txFlushLine();
    int state = 1;
    // State 1 asks again straight away. The position is set before each call because the hold
    // editor may move it to a checkpoint, and state 3 then leaves it there.
    while (state == 1) {
        tx->nPos = next;
        if (TXHOLD(o.kind, o.locFirst, o.locLast) != 0) {
            // A nonzero answer from TXHOLD is a cancelled dialog; TxHoldState tells how to go on
            // only after a zero.
            tx->nLineLength = 0;
            return Escape(next);
        }
        state = TxHoldState();
    }
    tx->nLineLength = 0;
    if (tx->lpLine) tx->lpLine[0] = 0;
    if (state == 2) {
        // Asked again: the statement's items run again into the same place.
        tx->nPos = o.restart;
        o.active = true;
        return TXC_GO;
    }
    tx->nLineMode = 1;
    // State 3 goes on wherever the position stands, 4 with the next statement, 5 does the same
    // after counting an input error, and 6 ends the stage.
    switch (state) {
    case 3: // where TXHOLD left the position
        return TXC_GO;
    case 4:
        tx->nPos = next;
        return TXC_GO;
    case 5:
        RecordErrorCount();
        tx->nPos = next;
        return TXC_GO;
    case 6:
        return TXC_END_STAGE;
    default:
        return txCodeFault("HOLD");
    }
}

int OutEnd(int32_t next) {
    TXCOMM* tx = TxComm();
    OutState& o = Out();
    o.active = false;
    switch (o.kind) {
    case 0:
        break;
    case 1:
    case 2:
    case 7:
        // txFlushLine writes a CSV line without a line end, so the record is ended here. An empty
        // record still gets its line end.
        if (o.kind == 7) {
            txFlushLine();
            TxWriteListText(L"\r\n");
        }
        tx->nLineMode = o.kind == 2 ? 2 : 1;
        txFlushLine();
        if (o.r1 != 0)
            o.r1 = 0;
        else if (o.r2 != 0)
            o.r2 = 0;
        // With both header switches, pending goes 2, 1, 0 and the statement runs three times.
        // repeating tells OutStart that the new pass is no further occurrence.
        if (o.pending > 0) {
            if (--o.pending == 0) o.repeatDone = true;
            tx->nPos = o.start;
            tx->nLineLength = 0;
            o.repeating = true;
            return TXC_GO;
        }
        break;
    default:
        return Hold(next);
    }
    tx->nLineMode = 1;
    tx->nLineLength = 0;
    if (tx->lpLine) tx->lpLine[0] = 0;
    tx->nPos = next;
    return TXC_GO;
}

// Kinds 4 and 5 are not among these: during a question only label items are written, which the
// LISTLABELS case allows for itself.
bool Shown() {
    const int k = Out().kind;
    return Out().active && (k == 1 || k == 2 || k == 3 || k == 7);
}

// The columns as a card picture: each column's punch rows from the top down, a report line per
// picture row, 80 columns a picture.
void CardPicture(int32_t c, int32_t n) {
    TXCOMM* tx = TxComm();
    for (int32_t from = 0; from < n; from += 80) {
        uint16_t codes[80] = {};
        const int32_t count = std::min(n - from, (int32_t)80);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t col = c + from + i;
            // Punch columns are drawn as they are, while characters are first turned into their
            // punch codes. Columns past the end of the record come out without punches.
            if (tx->nRecordKind == RK_PUNCH) {
                codes[i] = tx->lpRaw != nullptr && col >= 1 && col <= tx->nRawCols ? tx->lpRaw[col] : 0;
            } else {
                const char ch = (char)(uint8_t)RawChar(col);
                CharsToPunch(&ch, 1, &codes[i]);
            }
        }
        uint16_t picture[12 * 80];
        int lines = 1;
        PunchCardPicture(lpads, codes, picture, &lines);
        for (int l = 0; l < lines; ++l) {
            // The 19 blanks equal the 18 blanks and the quotation mark of ShowColumns, so a column
            // stands at the same print position in both displays.
            std::wstring line(19, L' ');
            for (int32_t i = 0; i < count; ++i)
                line.push_back((wchar_t)(picture[l * 80 + i] & 0xFF));
            txPageHeading(1);
            txReportLine(TrimRight(line).c_str());
        }
    }
}

void ShowColumns(int32_t c, int32_t n, int picture) {
    TXCOMM* tx = TxComm();
    if (lpads->bNoRpt) return;
    n = std::clamp(n, (int32_t)1, (int32_t)100);
    if (picture != 0) {
        CardPicture(c, n);
        return;
    }
    std::wstring line(18, L' ');
    line += L"'";
    for (int32_t i = 0; i < n; ++i)
        line.push_back(RawChar(c + i));
    line += L"'";
    // The ruler comes first when more than five lines were shown since the last one.
    txPageHeading(1);
    // txFlushLine sets the counter to 99 when it starts a new record, so the ruler comes again
    // with the first columns shown of that record.
    if (tx->nRuler > 5) {
        txReportLine(kRuler);
        tx->nRuler = 0;
        txPageHeading(1);
    }
    txReportLine(line.c_str());
}

void ColumnCounts(int32_t c, int32_t n, int32_t t) {
    TXCOMM* tx = TxComm();
    tx->bHasColumnCounts = true;
    if (lpads->bNoLsum) return;
    // The area holds the number of occurrences, the sum of weights, and then 18 figures per
    // column: the third column starts at d + 38. t is a word position, so t = 5 is the second
    // double.
    double* d = DoubleSlot((t + 3) / 4, 2 + 18 * n);
    if (d == nullptr) return;
    // An undefined weight adds nothing to the weighted figures, yet the occurrence itself is
    // counted in d[0].
    const double w1 = tx->dW1 == kMissing ? 0 : tx->dW1;
    d[0] += 1;
    d[1] += w1;
    for (int32_t i = 0; i < n; ++i) {
        double* k = d + 2 + 18 * i;
        const int32_t col = c + i;
        if (tx->nRecordKind == RK_PUNCH) {
            const uint16_t bits =
                tx->lpRaw != nullptr && col >= 1 && col <= tx->nRawCols ? tx->lpRaw[col] : 0;
            int punches = 0;
            for (int r = 1; r <= 12; ++r)
                if (bits & (1u << (16 - r))) {
                    k[r - 1] += w1;
                    ++punches;
                }
            // Figures 12 to 15 count columns with no, one, two, and three or more punches. Two
            // punches at weight 1.5 add 1.5 to figure 14, 3 to the punch sum in 16 and 1.5 to the
            // non-blank count in 17.
            k[12 + std::min(punches, 3)] += w1;
            k[16] += w1 * punches;
            if (punches > 0) k[17] += w1;
        } else {
            // Character records use 15 of the 18 figures: plus, minus, the ten digits, other
            // characters, non-blank and blank. ColumnTable prints them in this order, so both must
            // change together.
            const wchar_t ch = RawChar(col);
            if (ch == L'+')
                k[0] += w1;
            else if (ch == L'-')
                k[1] += w1;
            else if (ch >= L'0' && ch <= L'9')
                k[2 + (ch - L'0')] += w1;
            else if (ch != L' ')
                k[12] += w1;
            if (ch != L' ')
                k[13] += w1;
            else
                k[14] += w1;
        }
    }
}

} // namespace

int txOutputOps(TXCOMM* tx, const int16_t* w, int op, int32_t next) {
    OutState& o = Out();
    switch (op) {
    case OP_OUTSTART:
        return OutStart(w, next);
    case OP_OUTEND:
        return OutEnd(next);
    case OP_SHOWCOLS:
        ShowColumns(ClLong(w + 1), ClLong(w + 3), w[5]);
        tx->nPos = next;
        return TXC_GO;
    case OP_SHOWLOC: {
        const int kind = w[1];
        const int32_t c = ClLong(w + 2), width = ClLong(w + 4);
        if (kind != 3 && kind != 4) return txCodeFault("SHOWLOC");
        // The location is kept even if nothing is shown, because Hold passes it to TXHOLD when the
        // statement ends.
        o.locKind = (int16_t)kind;
        o.locFirst = c;
        o.locLast = kind == 4 ? c + width - 1 : c;
        tx->nVarKind = kind == 3 ? SK_PUNCH : SK_COLTEXT;
        tx->nVarNumber = 0;
        if (Shown()) TXSHOWVAR(false, 0);
        tx->nPos = next;
        return TXC_GO;
    }
    case OP_SHOWVAR:
        // The variable is loaded even when it is not shown: REPLY and ACCEPT store their answer
        // into the current variable at the end of the statement.
        txLoadVar(w[1]);
        if (Shown() && tx->nVarKind != SK_NONE) TXSHOWVAR(w[2] != 0, w[3] != 0 ? 1 : 0);
        tx->nPos = next;
        return TXC_GO;
    case OP_LISTLABELS:
        if (Shown() || (o.active && (o.kind == 4 || o.kind == 5))) ListLabels(ClJoin32(w[1], w[2]));
        tx->nPos = next;
        return TXC_GO;
    case OP_PRINTARRAY:
        if (Shown()) PrintArray(w);
        tx->nPos = next;
        return TXC_GO;
    case OP_DISPLAYWORD:
        if (w[1] == 1)
            MessageBeep(MB_ICONEXCLAMATION);
        else if (w[1] == 2 || w[1] == 3)
            o.displayOption = w[1];
        tx->nPos = next;
        return TXC_GO;
    case OP_COLCOUNTS:
        ColumnCounts(ClLong(w + 1), ClLong(w + 3), ClLong(w + 5));
        tx->nPos = next;
        return TXC_GO;
    default:
        return TX_NOT_MINE;
    }
}

// Counts a run in which the statement's condition did not hold. position must be that of its
// OUTSTART; at another instruction nothing is counted. The summary takes the two counts together
// as the number of tests.
void txCountFalse(int32_t position) {
    TXCOMM* tx = TxComm();
    if (lpads->bNoLsum || position < 1 || position > tx->nCodeWords) return;
    const int16_t* w = tx->lpCode + (position - 1);
    if (w[0] != OP_OUTSTART) return;
    if (int32_t* count = CountSlot((ClLong(w + 1) + 1) / 2 + 1)) ++*count;
}

void txOutputToDisplay() {
    TXCOMM* tx = TxComm();
    OutState& o = Out();
    tx->nLineLength = 0;
    if (tx->lpLine) tx->lpLine[0] = 0;
    // The display window only in a run that shows it; a statement that shows nothing stays so.
    const bool shown = o.active && o.kind != 0 && TxInteractive();
    tx->nLineMode = shown ? 2 : 1;
    // A kind of 0 is left alone, and compiled is not touched, so Csv() answers as before.
    if (o.kind != 0) o.kind = shown ? 2 : 1;
}

void txErrorLine(const char* text) {
    if (lpads->bIntEd && !NoDisplay()) {
        TXDISPLAYOPEN();
        TXDISPLAYTEXT(text);
    } else if (!lpads->bNoRpt) {
        txReportWrite(text);
    }
}

// The mark is set by txListSummary. It makes txFlushLine write to the report whatever the line
// mode, and without the record lines.
bool txInListSummary() {
    return Out().active && Out().compiled == -1;
}

// ---- The list output file ----------------------------------------------------------------------

bool TxWriteListText(const wchar_t* text) {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    // The file is made at the first text written, so a run without CSV output creates none. A run
    // must be current, as its names and stop code are used here.
    if (tx->hListFile == INVALID_HANDLE_VALUE) {
        char name[MAX_PATH] = "";
        const char* base = OutputBaseCL(run);
        ReportCSVFileName(nullptr, base, run->bOldNames, name);
        // A name that is one of the run's data files is refused: the file is never deleted.
        char full[MAX_PATH] = "";
        GetFullPathNameA(name, MAX_PATH, full, nullptr);
        // Units 31 to 34 are compared by full path without regard to case, so a different spelling
        // of the same file is found too.
        for (int l = 1; l <= 4; ++l) {
            TXUNIT* u = tx->units[30 + l];
            if (u == nullptr) continue;
            char other[MAX_PATH] = "";
            GetFullPathNameA(u->szName, MAX_PATH, other, nullptr);
            if (_stricmp(full, other) == 0) {
                MessageFileCL(nullptr, 137, name, MB_OK);
                run->nStop = CL_FAILED;
                return false;
            }
        }
        if (RunCreateOutput(run, name, TEXT_UTF8, FILE_SHARE_READ, &tx->hListFile) != 0) {
            tx->hListFile = INVALID_HANDLE_VALUE;
            MessageFileCL(nullptr, 137, name, MB_OK);
            // The failure stops the run through its stop code; the return value alone would be
            // lost, as the callers here do not look at it.
            run->nStop = CL_FAILED;
            return false;
        }
        strcpy(tx->szListFile, name);
        run->bListCsvMade = 1;
    }
    RunWriteText(run, tx->hListFile, tx->szListFile, TEXT_UTF16, TEXT_UTF8, text, (int)wcslen(text));
    return true;
}

// ---- The list summary --------------------------------------------------------------------------

namespace {

// A count right-aligned in six cells (five and the "%" with percentage signs).
std::wstring Figure(double v, int decimals, bool percent) {
    std::wstring cells;
    TXFORMATVALUE(v, &cells, percent ? 5 : 6, decimals, percent, SettingChar(F_CAZ), SettingChar(F_CNZ),
                  SettingChar(F_CUV), 0);
    if (!percent) cells.pop_back();
    return cells;
}

// A base without trailing zeros and point.
std::wstring Plain(double v) {
    wchar_t text[64];
    swprintf(text, 64, L"%.6f", v);
    std::wstring t(text);
    // 12.500000 becomes 12.5 and 100.000000 becomes 100: the point stops the loop, so zeros of the
    // whole part stay.
    while (!t.empty() && t.back() == L'0')
        t.pop_back();
    if (!t.empty() && t.back() == L'.') t.pop_back();
    return t;
}

void ColumnTable(TXCOMM* tx, int32_t c, int32_t n, int32_t t, int32_t title) {
    const double* d = DoubleSlot((t + 3) / 4, 2 + 18 * n);
    if (d == nullptr) return;
    const bool rtt = Setting(F_RTT) != 0, prc = Setting(F_PRC) != 0;
    // With counts and percentages together a column takes two lines, so fewer columns go into a
    // block.
    const int block = rtt && prc ? 16 : 20;
    const bool punch = tx->nRecordKind == RK_PUNCH;
    const int counts = punch ? 18 : 15;
    std::wstring titleText;
    if (title > 0) {
        const std::vector<std::wstring> groups = LabelTexts(title, 100);
        for (size_t i = 0; i < groups.size(); ++i)
            titleText += (i ? L" " : L"") + groups[i];
    }
    for (int32_t from = 0; from < n; from += block) {
        txPageHeading(2);
        std::wstring head = L" Occurrences " + Plain(d[0]);
        // The sum of weights is printed only where it differs from the number of occurrences.
        if (d[1] != d[0]) head += L". Total " + Plain(d[1]);
        head += L"   " + titleText;
        txReportWrite("");
        txPageHeading(1);
        txReportLine(head.c_str());
        txPageHeading(1);
        txReportLine(
            punch
                ? L"  COL      V     X     0     1     2     3     4     5     6     7     8     9    C0    "
                  L"C1 "
                  L"   C2   C3+    SUM    NB   COL"
                : L"  COL     '+'   '-'    0     1     2     3     4     5     6     7     8     9    OTH   "
                  L"ANY   BL   COL");
        for (int32_t i = from; i < n && i < from + block; ++i) {
            const double* k = d + 2 + 18 * i;
            auto line = [&](bool percent) {
                std::wstring text = RightIn(std::to_wstring(c + i), 6);
                for (int j = 0; j < counts; ++j) {
                    // Percentages are based on the sum of weights: 30 out of 120 gives 25. With a
                    // sum of zero the plain figure is printed, and without a percent sign, which
                    // avoids a division by zero.
                    const double v = percent ? (d[1] != 0 ? k[j] * 100 / d[1] : k[j]) : k[j];
                    // The punch sum stands a cell wider, under its heading.
                    if (punch && j == 16) text += L" ";
                    text += Figure(v, percent ? Setting(F_DPR) : Setting(F_DPT),
                                   percent && d[1] != 0 && Setting(F_PCS) != 0);
                }
                text += RightIn(std::to_wstring(c + i), 6);
                txPageHeading(1);
                txReportLine(text.c_str());
            };
            // Counts are printed unless percentages alone are wanted; with both settings the
            // percentage line follows the count line.
            if (!rtt || prc) line(false);
            if (rtt) line(true);
        }
        txPageHeading(1);
        txReportLine(L"");
    }
}

} // namespace

void txListSummary() {
    TXCOMM* tx = TxComm();
    clvars* run = TxRun();
    OutState& o = Out();
    if (!lpads->bNoLsum && o.listsExecuted && !lpads->bStripRpt && tx->lpCode != nullptr) {
        txPageHeading(2);
        txReportWrite(" List summary");
        bool percent = false, inList = false;
        // -1 marks the summary for txInListSummary and also makes Csv() false, so the labels of a
        // CSV statement are listed like others. Both marks are taken back after the walk.
        o.compiled = -1;
        o.active = true;
        o.kind = 1;
        // The compiled code is read through once more without being run. Only the instructions
        // between OUTSTART and OUTEND give text, and the names of the items stand in place of
        // their values.
        for (int32_t p = 1; p <= tx->nCodeWords && run->nStop == CL_RUNNING;) {
            const int16_t* w = tx->lpCode + (p - 1);
            const int op = w[0];
            const int32_t len = ClInstructionLength(w, tx->nCodeWords - p + 1);
            if (len <= 0 || ClOpcodeInfo(op) == nullptr) {
                char text[80];
                snprintf(text, sizeof text, "Faulty code at position %ld, instruction is %d", (long)p, op);
                ErrorBoxCL(nullptr, 1, text, "Faulty compiled code");
                LogErrorCL(lpads, 433, "SUMMARY", 7);
                break;
            }
            if (op == OP_ENDRECORD && !inList) break;
            if (op == OP_FORMAT) {
                // The run's settings first, then the instruction's pairs, as when it was executed.
                for (int k = 0; k < SETFMT_COUNT && k < (int)tx->formats.size(); ++k)
                    lpads->nSetfmtValue[k] = tx->formats[k];
                // w[1] gives the size of the list, with pairs of setting number and value from
                // w[3] on: 5 means two pairs, in w[3] to w[6]. Numbers outside the table are
                // passed over.
                for (int i = 0; i < (w[1] - 1) / 2; ++i) {
                    const int k = w[3 + 2 * i];
                    if (k >= 1 && k <= SETFMT_COUNT) lpads->nSetfmtValue[k - 1] = w[4 + 2 * i];
                }
            } else if (op == OP_IFNOT || op == 57) {
                // A test stands before the list, so its share of the tests is worth printing. The
                // flag holds until the end of the next list.
                percent = true;
            } else if (op == OP_OUTSTART) {
                const int32_t id = ClLong(w + 1);
                const int32_t* count = CountSlot((id + 1) / 2);
                const int32_t* other = CountSlot((id + 1) / 2 + 1);
                const int32_t occurrences = count ? *count : 0, others = other ? *other : 0;
                // With the BRS setting, lists that did not occur are left out. The walk must go
                // past OUTEND here, or their items would be taken one by one.
                if (occurrences == 0 && Setting(F_BRS) != 0) {
                    // Passed over with its items, up to and with its end.
                    while (p <= tx->nCodeWords && tx->lpCode[p - 1] != OP_OUTEND) {
                        const int32_t l = ClInstructionLength(tx->lpCode + (p - 1), tx->nCodeWords - p + 1);
                        if (l <= 0) break;
                        p += l;
                    }
                    percent = false;
                    const int32_t end = p <= tx->nCodeWords ? ClInstructionLength(tx->lpCode + (p - 1),
                                                                                  tx->nCodeWords - p + 1)
                                                            : 0;
                    if (end <= 0) break;
                    p += end;
                    continue;
                } else {
                    inList = true;
                    std::wstring text = L" Occurrences " + std::to_wstring(occurrences);
                    if (percent && tx->nStageKind == STAGE_DATA) {
                        const int64_t total = (int64_t)occurrences + others;
                        // Rounds to the nearest whole percent in integers, halves up: 2 of 3 gives
                        // (400 + 3) / 6 = 67 and 1 of 8 gives (200 + 8) / 16 = 13.
                        const int64_t pc =
                            total == 0 ? 0 : ((int64_t)occurrences * 200 + total) / (2 * total);
                        text += L" (" + std::to_wstring(pc) + L"%). Tests " + std::to_wstring(total);
                    }
                    text += L" -";
                    int32_t two = 2, lines = 0;
                    txLineCount(3, &lines);
                    if (lines + two > lpads->nRptLpp) txPageHeading(2);
                    tx->nLineLength = 0;
                    Append(text);
                }
            } else if (op == OP_LISTLABELS && inList) {
                ListLabels(ClJoin32(w[1], w[2]));
            } else if (op == OP_SHOWLOC && inList) {
                const int32_t c = ClLong(w + 2), width = ClLong(w + 4);
                Append(w[1] == 3
                           ? L" $" + std::to_wstring(c)
                           : L" $(" + std::to_wstring(c) + L"-" + std::to_wstring(c + width - 1) + L")");
            } else if (op == OP_SHOWVAR && inList) {
                txLoadVar(w[1]);
                Append(L" $" + VarName(tx));
            } else if (op == OP_OUTEND && inList) {
                txFlushLine();
                inList = false;
                percent = false;
            }
            p += len;
        }
        o.active = false;
        o.compiled = 0;
        tx->nLineLength = 0;
    }
    if (tx->nStageKind == STAGE_DATA && !o.listsExecuted && !lpads->bNoLsum && !lpads->bTerse)
        RunListLine(run, LIST_NORMAL, "No list summary, no lists executed");
    if (tx->nStageKind == STAGE_DATA && !lpads->bNoRpt && !lpads->bNoLsum && tx->bHasColumnCounts &&
        tx->lpCode != nullptr) {
        for (int32_t p = 1; p <= tx->nCodeWords;) {
            const int16_t* w = tx->lpCode + (p - 1);
            const int32_t len = ClInstructionLength(w, tx->nCodeWords - p + 1);
            if (len <= 0) break;
            if (w[0] == OP_COLCOUNTS)
                ColumnTable(tx, ClLong(w + 1), ClLong(w + 3), ClLong(w + 5), ClLong(w + 7));
            p += len;
        }
    }
    // Adds this stage's figures to the totals kept in lpads, so the function must run once per
    // stage; a second call would count them twice.
    lpads->nExecCount[0] += tx->nLinesRead;
    lpads->nExecCount[1] += tx->nWrites;
    o.listsExecuted = false;
}

void txFlushLine() {
    TXCOMM* tx = TxComm();
    if (tx->lpLine == nullptr) return;
    // CSV text goes to the list file as it stands, without indentation and line end; OutEnd writes
    // the line end.
    if (tx->nLineMode == 7) {
        if (tx->nLineLength > 0) {
            std::wstring line(tx->lpLine, (size_t)tx->nLineLength);
            TxWriteListText(line.c_str());
        }
        tx->lpLine[0] = 0;
        tx->nLineLength = 0;
        return;
    }
    if (tx->nLineMode != 1 && !txInListSummary()) {
        // The display window, opened when needed; the record line when the serial changed or the
        // display asks for it.
        TXDISPLAYOPEN();
        int& option = TxDisplayOption();
        if (option == 2) TxClearDisplay();
        if (tx->nSerialCount > 0) {
            const int l = tx->nSelectedFile >= 1 && tx->nSelectedFile <= 4 ? tx->nSelectedFile : 1;
            const std::wstring& serial = tx->letters[l].sSerialText;
            // The display remembers its own last serial, apart from the report's sLastSerial, so a
            // record is announced in each of the two places.
            if (serial != tx->sLastDisplaySerial || option == 3) {
                TXDISPLAYLINE((L" Record " + serial).c_str());
                tx->sLastDisplaySerial = serial;
            }
        }
        // Options 2 and 3 hold for one flush only.
        option = 1;
        if (tx->nLineLength > 0) TXDISPLAYLINE(std::wstring(tx->lpLine, (size_t)tx->nLineLength).c_str());
        tx->lpLine[0] = 0;
        tx->nLineLength = 0;
        return;
    }
    if (lpads->bNoRpt) {
        tx->lpLine[0] = 0;
        tx->nLineLength = 0;
        return;
    }
    if (!lpads->bStripRpt && !txInListSummary() && tx->nSerialCount > 0) {
        const int l = tx->nSelectedFile >= 1 && tx->nSelectedFile <= 4 ? tx->nSelectedFile : 1;
        const std::wstring& serial = tx->letters[l].sSerialText;
        if (serial != tx->sLastSerial) {
            txPageHeading(1);
            txReportLine((L" Record " + serial).c_str());
            tx->sLastSerial = serial;
            // A value above the limit of five in ShowColumns, so the ruler is printed again for
            // the new record.
            tx->nRuler = 99;
        }
    }
    if (tx->nLineLength > 0) {
        std::wstring line(tx->lpLine, (size_t)tx->nLineLength);
        // The 20 blanks are the ones LineWidth subtracts; a change to one needs the same change to
        // the other.
        if (!lpads->bStripRpt) line = std::wstring(20, L' ') + line;
        txPageHeading(1);
        txReportLine(line.c_str());
    }
    tx->lpLine[0] = 0;
    tx->nLineLength = 0;
}

void txCodeError(int n) {
    TXCOMM* tx = TxComm();
    // The pending line goes out first, so that the error stands behind the output that came before
    // it.
    txFlushLine();
    char text[24];
    snprintf(text, sizeof text, "%ld", (long)tx->nPos);
    ReportErrorCL(nullptr, n, text, (int)strlen(text));
}

// ---- ACCEPT, HOLD replies and the hold command editor ------------------------------------------

namespace {

// Where the hold commands stand.
struct Holds {
    // What Hold does next: 1 asks again, 2 runs the statement's items again, 3 goes on where the
    // position stands, 4 goes on behind the statement, 5 also counts an error, 6 ends the stage.
    int state = 3;
    HoldLocation at{1, 1};
    const void* stageOf = nullptr; // the stage the location belongs to
    int32_t stage = 0;
};

Holds& H() {
    static Holds h;
    return h;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out.push_back(c < 256 ? (char)c : '?');
    return out;
}

std::string HoldVarName(TXCOMM* tx) {
    if (tx->nVarNumber < 1 || tx->nVarNumber > (int)tx->vars.size()) return "";
    return tx->vars[tx->nVarNumber - 1].cName;
}

// The hold switches after the HOLD program error and a confirmed F.
void EndHolds() {
    lpads->bHold = 1;
    lpads->bHoldError = 0;
}

// A dialog answered with Cancel: 1 (the escape). One that could not be shown ends the holds and
// the run goes on, so that nothing asks again in a loop.
int Cancelled() {
    if (!TxDialogUnshown()) return 1;
    MessageCL(nullptr, 256, MB_ICONEXCLAMATION);
    EndHolds();
    H().state = 4;
    return 0;
}

void Reject(int n) {
    // n is the nonzero answer of one of the Accept checks. State 2 repeats the statement's items,
    // so the question's text appears again before the next try.
    TXDISPLAYLINE(AcceptRejection(n));
    H().state = 2;
}

// The responses of a coded variable, one "[A] " line each.
void ListResponses(TXCOMM* tx) {
    if (tx->nVarNumber < 1 || tx->nVarNumber > (int)tx->vars.size()) return;
    const VARDIRENTRY& v = tx->vars[tx->nVarNumber - 1];
    // Without response texts, the groups of the heading text are listed instead.
    const int32_t position = v.nText[0] > 0 ? v.nText[0] : v.nText[1];
    if (position <= 0) return;
    const size_t cut = std::min<size_t>(77, lpads->nCardCols >= 10 ? (size_t)lpads->nCardCols : 80);
    int letter = 0;
    for (const TxLabelGroup& g : TxLabelGroups(position, 1000)) {
        if (letter >= tx->nVarCount) break;
        // Groups that ended with tag digit 3 or 4 get no letter, so they must be skipped before
        // the letter is advanced.
        if (g.state == 3 || g.state == 4) continue;
        std::wstring line = L"[";
        line.push_back((wchar_t)(L'A' + letter++));
        line += L"] ";
        std::wstring texts;
        for (size_t i = 0; i < g.items.size(); ++i)
            texts += (i ? L"*" : L"") + g.items[i];
        line += texts.substr(0, cut);
        TXDISPLAYLINE(line.c_str());
    }
}

int Reply(TXCOMM* tx) {
    Holds& d = H();
    d.state = 3;
    TXDISPLAYOPEN();
    if (tx->nVarKind != SK_INT32 && tx->nVarKind != SK_INT64 && tx->nVarKind != SK_FIELD) {
        LogErrorCL(lpads, 433, "HOLD", 4);
        EndHolds();
        return 0;
    }
    // The answer is put where TXSTV looks for a value of the variable's kind: llA for integers,
    // nCounter for a coded field.
    tx->llA = 0;
    int32_t answer = 0;
    if (TXASKYESNO(("Give reply for $" + HoldVarName(tx)).c_str(), &answer) != 0) return Cancelled();
    tx->llA = answer;
    if (tx->nVarKind == SK_FIELD) tx->nCounter = answer;
    TXSTV();
    return 0;
}

int Accept(TXCOMM* tx, int32_t first, int32_t last) {
    Holds& d = H();
    d.state = 3;
    TXDISPLAYOPEN();
    const std::string name = HoldVarName(tx), location = std::to_string(first);
    int kind = tx->nVarKind;
    if (kind < SK_INT32 || kind > SK_INT64) {
        LogErrorCL(lpads, 433, "ACCEPT", 6);
        kind = SK_FIELD;
    }
    std::wstring reply;
    switch (kind) {
    case SK_INT32:
    case SK_INT64: {
        int32_t value = 0;
        if (TXASKINT(("Give value for ivar $" + name).c_str(), &value) != 0) return Cancelled();
        // The dialog works with 32 bits, so its mark for a missing value has to be replaced by the
        // 64-bit one.
        tx->llA = value == MISSING_LONG ? MISSING_INT64 : value;
        break;
    }
    case SK_FIELD: {
        ListResponses(tx);
        if (TXASKTEXT(("Give response letter for svar $" + name).c_str(), &reply, 2000) != 0)
            return Cancelled();
        int code = 0;
        if (const int n = AcceptLetter(TrimUpper(reply), tx->nVarCount, &code)) {
            Reject(n);
            return 0;
        }
        tx->nCounter = code;
        break;
    }
    case SK_PUNCH: {
        if (TXASKTEXT(("Give col codes for $" + location).c_str(), &reply, 2000) != 0) return Cancelled();
        std::vector<int> rows;
        if (const int n = AcceptPunches(TrimUpper(reply), &rows)) {
            Reject(n);
            return 0;
        }
        tx->listA.assign(rows.begin(), rows.end());
        tx->nListACount = (int32_t)rows.size();
        // The answer goes to the record column, so the store position is set to the location and
        // not to a variable's place.
        tx->nVarFirst = first;
        break;
    }
    case SK_COLTEXT: {
        if (TXASKTEXT(("Give field values for $" + location).c_str(), &reply, 2000) != 0) return Cancelled();
        reply = TrimUpper(reply);
        // A reply longer than the field is refused with message 188 and asked again rather than
        // cut.
        if ((int32_t)reply.size() > last - first + 1) {
            LogErrorCL(lpads, 188, nullptr, 0);
            d.state = 2;
            return 0;
        }
        wcsncpy(tx->text1, reply.c_str(), TX_TEXT1 - 1);
        tx->text1[TX_TEXT1 - 1] = 0;
        tx->nVarFirst = first;
        tx->nVarLast = last;
        break;
    }
    case SK_REAL: {
        double value = 0;
        if (TXASKREAL(("Give value for wvar $" + name).c_str(), &value) != 0) return Cancelled();
        tx->dR = value;
        break;
    }
    case SK_MULTI: {
        ListResponses(tx);
        if (TXASKTEXT(("Give response letter(s) for mvar $" + name).c_str(), &reply, 2000) != 0)
            return Cancelled();
        std::vector<int> codes;
        if (const int n = AcceptLetters(TrimUpper(reply), tx->nVarCount, &codes)) {
            Reject(n);
            return 0;
        }
        tx->listA.assign(codes.begin(), codes.end());
        tx->nListACount = (int32_t)codes.size();
        break;
    }
    default: { // text
        if (TXASKTEXT(("Give text for cvar $" + name).c_str(), &reply, tx->nVarCount) != 0)
            return Cancelled();
        wcsncpy(tx->text1, reply.c_str(), TX_TEXT1 - 1);
        tx->text1[TX_TEXT1 - 1] = 0;
        break;
    }
    }
    // The cases above only fill the register of their kind; the store is common. Refused or
    // cancelled replies have returned before it, so the old value stays.
    TXSTV();
    return 0;
}

// The current record as the hold commands see it.
HoldRecord CurrentRecord(TXCOMM* tx) {
    // The functions in the result work on the interpreter's record itself, not on a copy, so a
    // hold command's change is seen at once. Columns are handed over as punch codes, whatever the
    // record kind.
    HoldRecord r;
    r.cards = tx->sh.nRecordMode == RECORD_CARDS;
    r.cardWidth = lpads->nCardCols >= 10 ? lpads->nCardCols : 80;
    // A card takes 100 columns in the record, also when fewer of them are used.
    r.cardCount = tx->nRawCols / 100;
    r.length = tx->nRawCols;
    for (int i = 0; i < tx->nSerialCount && i < ICF_SERIAL_COLUMNS; ++i)
        r.rColumns.push_back(tx->serialCols[i]);
    for (int i = 0; i < tx->nCardCols && i < ICF_CARD_COLUMNS; ++i)
        r.cColumns.push_back(tx->cardCols[i]);
    r.get = [tx](int32_t c) -> uint16_t {
        if (tx->lpRaw == nullptr || c < 1 || c > tx->nRawCols) return 0;
        if (tx->nRecordKind == RK_PUNCH) return tx->lpRaw[c];
        const unsigned ch = tx->nRecordKind == RK_WIDE ? tx->lpRaw[c] : (uint8_t)((char*)tx->lpRaw)[c];
        return ch < 256 ? kPunchCode[ch] : 0;
    };
    r.set = [tx](int32_t c, uint16_t code) {
        if (tx->lpRaw == nullptr || c < 1 || c > tx->nRawCols) return false;
        if (tx->nRecordKind == RK_PUNCH) {
            tx->lpRaw[c] = code;
            return true;
        }
        const char ch = code == 0 ? ' ' : lpads->cPunchInverse[(code >> 4) & 0xFFF];
        // A code is stored in a character record only if its character leads back to the very same
        // code. Other punch combinations are refused with false and the column stays unchanged.
        if (ch == 0 || kPunchCode[(uint8_t)ch] != code) return false;
        if (tx->nRecordKind == RK_WIDE)
            tx->lpRaw[c] = (uint8_t)ch;
        else
            ((char*)tx->lpRaw)[c] = ch;
        return true;
    };
    r.character = [](uint16_t code) -> wchar_t {
        const char ch = lpads->cPunchInverse[(code >> 4) & 0xFFF];
        return ch != 0 ? (wchar_t)(uint8_t)ch : L'?';
    };
    r.showVariable = [tx](const std::wstring& name) {
        const std::string wanted = Narrow(name);
        for (size_t v = 0; v < tx->vars.size(); ++v) {
            if (_stricmp(tx->vars[v].cName, wanted.c_str()) != 0) continue;
            // This makes the shown variable the current one, and the text is built in the shared
            // output line, which is emptied afterwards.
            txLoadVar((int)v + 1);
            tx->nLineLength = 0;
            TXSHOWVAR(true, 0);
            TXDISPLAYLINE(std::wstring(tx->lpLine, (size_t)tx->nLineLength).c_str());
            tx->nLineLength = 0;
            tx->lpLine[0] = 0;
            return true;
        }
        return false;
    };
    return r;
}

int HoldEditor(TXCOMM* tx) {
    Holds& d = H();
    // The data location is remembered from record to record within a stage and starts anew when
    // the interpreter's data or the stage changes.
    if (d.stageOf != tx || d.stage != tx->nStage) {
        TxHoldReset();
        d.stageOf = tx;
        d.stage = tx->nStage;
    }
    for (;;) {
        TXDISPLAYOPEN();
        d.state = 1;
        HoldRecord record = CurrentRecord(tx);
        std::wstring reply;
        const std::string prompt =
            "Enter hold command, current data location is $" + Narrow(HoldLocationText(record, d.at));
        if (TXASKTEXT(prompt.c_str(), &reply, 2000) != 0) return Cancelled();
        reply = TrimUpper(reply);
        reply.erase(0, reply.find_first_not_of(L' ') == std::wstring::npos ? reply.size()
                                                                           : reply.find_first_not_of(L' '));
        // An empty reply sets state 2, which runs the statement's items again and so shows them
        // once more.
        if (reply.empty()) {
            d.state = 2;
            return 0;
        }
        const HoldOutcome o = HoldCommandLine(reply, record, d.at, tx->nCheckpoint != 0);
        for (const std::wstring& line : o.shown)
            TXDISPLAYLINE(line.c_str());
        if (o.message != 0) {
            LogErrorCL(lpads, o.message, o.messageText.c_str(), (int)o.messageText.size());
            // After a command with an error, Hold sees state 1 and calls the editor again at once;
            // the data location is kept.
            d.state = 1;
            return 0;
        }
        d.state = o.state;
        // Ending the holds lets an interactive run go on with the next statement, while another
        // run ends its stage.
        if (o.finish) d.state = lpads->bIntEd || lpads->bInteractive ? 4 : 6;
        if (o.toCheckpoint) tx->nPos = tx->nCheckpoint;
        if (!o.confirm) return 0;
        int32_t answer = 0;
        const int asked = TXASKYESNO("Proceed with requested action?", &answer);
        if (asked != 0 && TxDialogUnshown()) return Cancelled();
        if (asked == 0 && answer == 1) {
            if (o.finish) EndHolds();
            return 0;
        }
        d.at.card = 0;
    }
}

} // namespace

// Returns 1 for a cancelled dialog. With 0, TxHoldState() tells how to go on and must be read
// before the next call changes it.
int TXHOLD(int kind, int32_t first, int32_t last) {
    TXCOMM* tx = TxComm();
    if (kind == 4) return Reply(tx);
    if (kind == 5) return Accept(tx, first, last);
    return HoldEditor(tx);
}

int TxHoldState() {
    return H().state;
}

void TxHoldReset() {
    TXCOMM* tx = TxComm();
    // Card records start at card 1, column 1. Other records have no cards, which the location
    // shows by card 0.
    H().at = tx != nullptr && tx->sh.nRecordMode == RECORD_CARDS ? HoldLocation{1, 1} : HoldLocation{0, 1};
    H().state = 3;
}
