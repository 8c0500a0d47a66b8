// Text tables: page heads, headings, column pages, rows with their figure lines and page breaks.
#include "cl/print/pr_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "cl/print/pr_layout.h"
#include "cl/print/pr_page.h"
#include "cl/print/pr_tablestats.h"
#include "cl/run/cl_messages.h"
#include "cl/run/run_files.h"
#include "cl/run/work_store.h"
#include "common/numbers.h"

namespace {

// Composes the label item at a position of the table's labels.
void ComposeAt(PrComm* pc, PrPart* part, int32_t position, int mode) {
    PR_ComposeAt(pc, part, position, mode);
}

// Prepares the composer for the part's texts at width.
void SetupCompose(PrComm* pc, PrPart* part, int width) {
    PR_SetupCompose(pc, part, width);
}

// Writes the composed lines at offset, centred when asked.
void Place(PrComm* pc, PrPart* part, int width, int offset, bool centre) {
    if (centre) PR_CentreLines(pc);
    PR_EmitLine(pc, part, 0, 99, width, offset);
}

// Composes print code n (mode 0) into a reset block; false when the table has no text n.
bool Code(PrComm* pc, PrPart* part, int n) {
    return PR_ComposeCode(pc, part, n);
}

struct Column {
    int label; // index in pc->cols
    int first, last;
};

struct TableState {
    std::vector<Column> page; // columns of the current column page
    int nextLabel = 0;        // first column label of the next column page
    int headingLines = 0;
    struct Piece {
        int col;
        std::wstring text;
        bool under; // underlined through the attributes (CTU '_')
    };
    std::vector<std::vector<Piece>> headings; // per heading line
    // The unweighted figures of the row and the column bases of the grid row's parts, by grid column.
    std::vector<const double*> unweighted, ubases, wbases;
    std::vector<const double*> counts;   // the weighted figures of the row
    std::map<int, std::wstring> pending; // markers waiting for the markers line (SMS 99), by column label
    int belowMinAll = 0;                 // the table as a whole is below the minimum-show setting
};

// One figure line of a row.
struct FigureLine {
    int kind;       // 0 to 3 counts, 4 to 7 percentages, 9 unweighted or effective figures
    int code;       // print code of its label under PTP (0 "Effective sample size")
    int decimals;   // the line's default decimals
    bool alongside; // the counts stand beside these percentages (HAL)
    int beside = 0; // counts after HAL's percentages: the kind of those, whose columns are skipped
};

// Whether a figure line of this kind prints a cell in column cl (figureInstead: a "<Y" column prints its
// count in the percentage lines).
bool LinePrints(const PrPart* part, const ColumnLabel& cl, int kind, size_t parts, bool* figureInstead) {
    *figureInstead = false;
    if (cl.part < 0 || cl.part >= (int)parts) return false;
    // The cells a line leaves empty.
    if ((kind <= 3 || kind == 9) && cl.x != 0) return false;
    // FTC without PRC: counts in the total columns only.
    if (kind <= 3 && cl.col > 2 && PR_Format(part, FMT_PRC) == 0 && PR_Format(part, FMT_FTC) != 0)
        return false;
    if (kind >= 4 && kind <= 7) {
        if (!PR_PercentShown(part, cl, kind)) return false;
        *figureInstead = cl.y != 0;
    }
    // Test values and probabilities leave the total columns empty.
    bool test = kind == 10 || kind == 11 || (kind >= 13 && kind <= 15);
    return !(test && cl.col <= 2);
}

// How a figure line is laid out: measured only (nothing placed or counted), the values of the cells
// that overflow kept in overflow, the row's decimals rowD, the check-limit markers' lines returned in
// below, and the significance marks sig of the cells.
struct CellLineWay {
    bool measure = false;
    std::vector<double>* overflow = nullptr;
    int rowD = 0;
    std::vector<std::wstring>* below = nullptr;
    const std::map<int, std::wstring>* sig = nullptr;
};

// One figure line of a row laid out across the column page: the settings it takes from the part, and a
// step for each thing a cell may show.
struct CellLine {
    CellLine(PrComm* comm, PrPart* p, TableState& state, const FigureLine& l, const CellLineWay& way)
        : pc(comm), part(p), ts(state), line(l), kind(l.kind), measure(way.measure), overflow(way.overflow),
          rowD(way.rowD) {
        style.pnn = PR_Format(part, FMT_PNN) != 0;
        style.pcz = PR_Format(part, FMT_PCZ) != 0;
        style.cit = PR_Format(part, FMT_CIT) != 0;
        style.zbd = PR_Format(part, FMT_ZBD) != 0;
        style.dpl = PR_Format(part, FMT_DPL) != 0;
        pct = kind >= 4 && kind <= 6;
        signs = PR_Format(part, FMT_PCS) != 0 && PR_Format(part, FMT_SFR) == 100;
        sfx = part->sfx != 0 ? part->sfx : 1;
        int ck = part->e.nCellKind;
        lma = ck != 1 && ck != 3 ? PR_Format(part, FMT_LMA) : 0;
        lmb = ck != 1 && ck != 3 ? PR_Format(part, FMT_LMB) : 0;
        clm = PR_FormatChar(part, FMT_CLM, L'<');
        hls = PR_Format(part, FMT_HLS);
    }
    PrComm* pc;
    PrPart* part;
    TableState& ts;
    const FigureLine& line;
    const int kind;
    const bool measure;
    std::vector<double>* overflow;
    const int rowD;
    PrNumberStyle style;
    PrNumberFlags flags;
    bool pct, signs;
    double sfx;
    int lma, lmb, hls;
    wchar_t clm;
    std::vector<std::pair<const Column*, std::wstring>> markers; // markers to place after their cells

    // Whether the line prints a cell in column cl (figureInstead: a "<Y" column prints its count in
    // the percentage lines).
    bool Prints(const ColumnLabel& cl, size_t parts, bool* figureInstead) const {
        bool dummy = false;
        // The counts after HAL's percentages leave out the columns that had them beside a percentage.
        if (line.beside != 0 && LinePrints(part, cl, line.beside, parts, &dummy)) return false;
        return LinePrints(part, cl, kind, parts, figureInstead);
    }

    // Decimals: the row's "<D" for all but percentages, then the column's own for counts or percentages.
    int Decimals(const ColumnLabel& cl, bool figureInstead) const {
        int decimals = line.decimals;
        if (rowD > 0 && !(kind >= 4 && kind <= 7)) decimals = rowD - 1;
        if ((kind <= 3 || figureInstead) && cl.dpt > 0) decimals = cl.dpt - 1;
        if (figureInstead && cl.dpt == 0) decimals = PR_Format(part, FMT_DPT);
        if (kind >= 4 && kind <= 7 && !figureInstead && cl.dpr > 0) decimals = cl.dpr - 1;
        return decimals;
    }

    // Check limits on the cell's unweighted figure set the column's marker: 5 LMA, 6 LMB, 0 none.
    int CheckLimit(const ColumnLabel& cl, int c, double v) const {
        int slot = 0;
        if (kind <= 9 && kind != 8 && cl.q == 0 && v != 0 && v != MISSING_DOUBLE &&
            (size_t)cl.part < ts.unweighted.size()) {
            double u = ts.unweighted[(size_t)cl.part][c];
            if (u != MISSING_DOUBLE) {
                if (lma > 0 && u - 0.000001 <= lma) slot = 5;
                if (lmb > 0 && u - 0.000001 <= lmb) slot = 6;
            }
        }
        return slot;
    }

    // The mark of a cell under the minimum-show setting or MCB, shown instead of its figure; empty
    // when the figure shows.
    std::wstring ShowLimit(const ColumnLabel& cl, int c) const {
        int minShow = pc->run != nullptr ? pc->run->nMinShow : 0;
        if (ts.belowMinAll && minShow > 0) return L"<<";
        if ((size_t)cl.part < ts.ubases.size() && (size_t)cl.part < ts.unweighted.size())
            return PR_ShowLimitText(minShow, PR_Format(part, FMT_MCB), PR_FormatChar(part, FMT_CMS, L'D'),
                                    {ts.ubases[(size_t)cl.part][c], ts.wbases[(size_t)cl.part][c],
                                     ts.unweighted[(size_t)cl.part][0], ts.unweighted[(size_t)cl.part][c]},
                                    kind);
        return std::wstring();
    }

    // The figure of a cell into out (width characters, the place after them for a '%' or ')'); 1 when
    // it did not fit.
    int Figure(double v, wchar_t* out, int width, int decimals, bool percent, bool figureInstead) {
        out[width] = L' ';
        wchar_t zero =
            pct && !figureInstead ? PR_FormatChar(part, FMT_CZP, L'-') : PR_FormatChar(part, FMT_CAZ, L'-');
        wchar_t nearly = PR_FormatChar(part, FMT_CNZ, L'*'), undefined = PR_FormatChar(part, FMT_CUV, L'-');
        // Statistics print zero and nearly zero as digits; probabilities and t values leave undefined
        // cells blank, and t values print zero as "-".
        if (kind >= 10) zero = nearly = L'0';
        if (kind == 10 || kind == 15) undefined = L' ';
        if (kind == 15) zero = L'-';
        // Times (PNS) for counts, statistics, unweighted figures and distribution statistics only.
        const bool times = kind == 0 || kind == 1 || kind == 8 || kind == 9 || kind == 12;
        int r = PR_NumberToText(style, &flags, v, out, width, decimals, percent ? 1 : 0, zero, nearly,
                                undefined, times ? PR_Format(part, FMT_PNS) : 0);
        if (r == 1 && overflow != nullptr) overflow->push_back(v);
        return r;
    }

    // Under HAL the count of the cell in full, ending HLS places before the percentage's width at the
    // end of the cell; a count that would start before the page is dropped.
    void SideCount(const Column& col, const ColumnLabel& cl, double count, int width, int decimals) {
        int pw = decimals > 0 ? decimals + 4 : 3;
        int end = col.first + width - pw - hls - 1; // last place of the count
        double n = count != MISSING_DOUBLE ? count / sfx : count;
        int cd = cl.dpt > 0 ? cl.dpt - 1 : rowD > 0 ? rowD - 1 : PR_Format(part, FMT_DPT);
        const int room = 40;
        wchar_t side[room + 2];
        side[room] = L' ';
        int r = PR_NumberToText(style, &flags, n, side, room, cd, 0, PR_FormatChar(part, FMT_CAZ, L'-'),
                                PR_FormatChar(part, FMT_CNZ, L'*'), PR_FormatChar(part, FMT_CUV, L'-'),
                                PR_Format(part, FMT_PNS));
        if (r == 1) {
            if (overflow != nullptr) overflow->push_back(n);
            pc->tooBig++;
            return;
        }
        int first = 0;
        while (first < room && side[first] == L' ')
            ++first;
        int start = end - (room - first) + 1;
        if (first == room || start < 1 || end > PR_PAGE_WIDTH) return;
        // A count that would write over the label or another cell's figure shows ">>" as a number too
        // big for its place.
        bool blank = true;
        for (int k = start; k <= end && blank; ++k)
            blank = pc->page[k] == L' ';
        if (!blank) {
            if (overflow != nullptr) overflow->push_back(n);
            pc->tooBig++;
            if (end >= 2 && pc->page[end - 1] == L' ' && pc->page[end] == L' ')
                PR_PlaceText(pc, end - 1, L">>", 2);
            return;
        }
        PR_PlaceText(pc, start, side + first, room - first);
        if (side[room] == L')' && end + 1 <= PR_PAGE_WIDTH) pc->page[end + 1] = L')';
    }

    // One cell of the line in column col.
    void Cell(const Column& col, const std::vector<const double*>& values,
              const std::map<int, std::wstring>* sig) {
        const ColumnLabel& cl = pc->cols[(size_t)col.label];
        bool figureInstead = false;
        if (!Prints(cl, values.size(), &figureInstead)) return;
        int c = cl.col - 1;
        double v = values[(size_t)cl.part][c];
        // Tests within header groups print in the columns that hold a result.
        int shg = PR_Format(part, FMT_SHG);
        if (kind == 11 && shg != 0 && shg != 10 && v == MISSING_DOUBLE) return;
        double count = (size_t)cl.part < ts.counts.size() ? ts.counts[(size_t)cl.part][c] : MISSING_DOUBLE;
        if (figureInstead) v = count;
        bool scaled = kind <= 3 || figureInstead;
        // A %TEX cell shows its label text; measuring needs no look-up (and reports nothing).
        bool isText = scaled && PR_ValueClass(v) == -3;
        std::wstring text = isText && !measure ? PR_CellText(pc, part, v) : std::wstring();
        if (scaled && v != MISSING_DOUBLE) v /= sfx;
        int mrc = cl.mrc != 0 ? cl.mrc - 1 : PR_Format(part, FMT_MRC);
        int width = col.last - col.first + 1 - mrc;
        if (width < 1) width = 1;
        int decimals = Decimals(cl, figureInstead);
        int pctOwn = cl.pct != 0 ? cl.pct - 1 : PR_Format(part, FMT_PCT);
        bool percent = signs && ((kind <= 2 && pctOwn != 0) || (pct && !figureInstead));
        int slot = CheckLimit(cl, c, v);
        std::wstring limit = ShowLimit(cl, c);
        if (!limit.empty()) {
            wchar_t mark[PR_PAGE_WIDTH + 2];
            for (int k = 0; k < width; ++k)
                mark[k] = L' ';
            // A mark wider than the cell keeps its first characters.
            const size_t shown = std::min(limit.size(), (size_t)width);
            for (size_t k = 0; k < shown; ++k)
                mark[(size_t)width - shown + k] = limit[k];
            PR_PlaceText(pc, col.first, mark, width);
            return;
        }
        if (isText) {
            if ((int)text.size() > width) text.resize((size_t)width);
            std::wstring cell((size_t)width - text.size(), L' ');
            cell += text;
            PR_PlaceText(pc, col.first, cell.data(), width);
            return;
        }
        wchar_t out[PR_PAGE_WIDTH + 2];
        int r = Figure(v, out, width, decimals, percent, figureInstead);
        bool after = out[width] == L'%' || out[width] == L')';
        if (slot != 0) markers.push_back({&col, slot == 5 ? std::wstring(1, clm) : std::wstring(2, clm)});
        if (sig != nullptr) {
            auto m = sig->find(col.label);
            if (m != sig->end() && !m->second.empty()) {
                markers.push_back({&col, m->second});
                if (!measure) pc->sigPrinted = 1;
            }
        }
        if (r == 1) pc->tooBig++;
        PR_PlaceText(pc, col.first, out, width);
        if (after && col.first + width <= PR_PAGE_WIDTH) pc->page[col.first + width] = out[width];
        bool countFigure = false;
        if (line.alongside && !figureInstead && LinePrints(part, cl, 0, values.size(), &countFigure))
            SideCount(col, cl, count, width, decimals);
    }

    // Markers go right after their cells (after a "%" there) when the place is blank, else below; with
    // SMS 99 they wait for the row's markers line.
    void Markers(std::vector<std::wstring>* below) {
        int sms = PR_Format(part, FMT_SMS);
        if (sms == 99) {
            for (const auto& m : markers)
                ts.pending[m.first->label] = m.second;
            markers.clear();
        }
        std::wstring under;
        for (const auto& m : markers) {
            const Column& col = *m.first;
            int mrc = pc->cols[(size_t)col.label].mrc != 0 ? pc->cols[(size_t)col.label].mrc - 1
                                                           : PR_Format(part, FMT_MRC);
            int end = col.last - mrc; // last place of the figure
            int from = end + 1;
            if (from <= PR_PAGE_WIDTH && (pc->page[from] == L'%' || pc->page[from] == L')')) ++from;
            from += sms;
            bool room = from + (int)m.second.size() - 1 <= part->width;
            for (int k = 0; room && k < (int)m.second.size(); ++k)
                room = pc->page[from + k] == L' ';
            if (room) {
                PR_PlaceText(pc, from, m.second.data(), (int)m.second.size());
            } else {
                int at = col.last - (int)m.second.size() + 1;
                if (at < 1) at = 1;
                if ((int)under.size() < at - 1) under.resize((size_t)at - 1, L' ');
                under.replace((size_t)at - 1, std::wstring::npos, m.second);
            }
        }
        if (below != nullptr && !under.empty()) below->push_back(under);
    }

    // What the printed figures tell the end of the phase (discarded decimals, characters printed).
    void Tally() {
        pc->discarded += flags.decimalsDiscarded;
        if (flags.undefinedPrinted) pc->undefinedPrinted = 1;
        if (flags.zeroPrinted) pc->zeroPrinted = 1;
        if (flags.nearlyZeroPrinted) pc->nearlyZeroPrinted = 1;
    }
};

// Places one figure line of the row into the page buffer at the page's columns, with the check-limit
// markers beside the cells or on the lines returned in way.below. With way.measure set nothing is
// placed or counted; the values of the cells that overflow go to way.overflow.
void FormatCell(PrComm* pc, PrPart* part, TableState& ts, const std::vector<const double*>& values,
                const FigureLine& line, const CellLineWay& way = {}) {
    const bool measure = way.measure;
    // Measuring lays the line out on the page as printing would, then puts the page back.
    wchar_t savedPage[PR_PAGE_WIDTH + 2];
    int16_t savedAttr[PR_PAGE_WIDTH + 2];
    int savedTooBig = pc->tooBig;
    if (measure) {
        memcpy(savedPage, pc->page, sizeof savedPage);
        memcpy(savedAttr, pc->pageAttr, sizeof savedAttr);
    }
    CellLine cells(pc, part, ts, line, way);
    for (const Column& col : ts.page)
        cells.Cell(col, values, way.sig);
    cells.Markers(way.below);
    if (measure) {
        memcpy(pc->page, savedPage, sizeof savedPage);
        memcpy(pc->pageAttr, savedAttr, sizeof savedAttr);
        pc->tooBig = savedTooBig;
        return;
    }
    cells.Tally();
}

// The full values of overflowing cells, separated by blanks and wrapped at the page width.
std::vector<std::wstring> OverflowLines(const std::vector<double>& values, int width) {
    std::vector<std::wstring> lines;
    std::wstring line;
    for (double v : values) {
        char text[64];
        DoubleToText(v, text);
        size_t n = strlen(text);
        if (n > 0 && text[n - 1] == '.') strcat(text, "0");
        std::wstring w(text, text + strlen(text));
        if (!line.empty() && (int)(line.size() + 1 + w.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += L' ';
        line += w;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Line k of the composed block as the page takes it: a wide character keeps the zero-width space after
// it, so the line has one page column per display column.
std::wstring PageText(const PrCompose* c, int k) {
    const ComposedLine& l = c->line[k];
    return std::wstring(c->text + l.start - 1, (size_t)(l.length < PR_PAGE_WIDTH ? l.length : PR_PAGE_WIDTH));
}

// Cuts s to width page columns; a wide character whose space would be cut goes too.
void CutToWidth(std::wstring& s, int width) {
    if ((int)s.size() <= width) return;
    s.resize((size_t)(width > 0 ? width : 0));
    if (!s.empty() && PR_CharWidth(s.back()) == 2) s.pop_back();
}

// The lines of one column or heading label composed whole and split to width: a closing "+?+" blanked,
// the composer's own underline line left out (the headings draw their own). just takes the first
// line's justification.
std::vector<std::wstring> LabelText(PrComm* pc, PrPart* part, const ColumnLabel& cl, int width, int* just,
                                    int warnFormat) {
    PrCompose* c = pc->compose;
    SetupCompose(pc, part, 1000);
    if (cl.text < 0) {
        Code(pc, part, -cl.text); // 34 the total column, 35 the unweighted one
    } else if (cl.text > 0) {
        ComposeAt(pc, part, cl.text, 1);
    } else {
        PR_ComposeReset(c);
        wchar_t num[16];
        swprintf(num, 16, L"%5d", cl.col - 2);
        PR_ComposeText(c, num, -1, 0, 0);
    }
    *just = c->nLines > 0 ? c->line[0].just : PR_JUST_NONE;
    int n = c->nLines;
    if (cl.text > 0 && c->counter['U' - 'A'] != 0 && PR_FormatChar(part, FMT_CTU, L'-') != L'_' && n > 1) --n;
    std::vector<std::wstring> whole;
    for (int k = 0; k < n; ++k) {
        wchar_t buf[PR_PAGE_WIDTH + 1];
        PR_LineText(c, k, buf, PR_PAGE_WIDTH);
        whole.push_back(buf);
    }
    if (!whole.empty()) {
        std::wstring& tail = whole.back();
        if (tail.size() > 3 && _wcsicmp(tail.c_str() + tail.size() - 3, L"+?+") == 0)
            tail.replace(tail.size() - 3, 3, L"   ");
    }
    PR_ComposeReset(c);
    c->width = width < 1 ? 1 : width;
    for (size_t k = 0; k < whole.size(); ++k)
        PR_ComposeText(c, whole[k].c_str(), (int)whole[k].size(), 0, 0);
    if (c->nLines > (int)whole.size() && PR_Format(part, warnFormat) != 0)
        PR_TableMessage(pc, part, 429, "H=");
    std::vector<std::wstring> lines;
    for (int k = 0; k < c->nLines; ++k) {
        std::wstring s2 = PageText(c, k);
        CutToWidth(s2, width);
        lines.push_back(s2);
    }
    while (lines.size() > 1 && lines.back().find_first_not_of(L' ') == std::wstring::npos)
        lines.pop_back();
    return lines;
}

// Characters of the heading pieces of one column page.
const int kHeadingChars = 1022;

// Lays the column labels of a part out on one column page and composes the heading texts over them.
struct HeadingPage {
    HeadingPage(PrComm* comm, PrPart* p, TableState& state)
        : pc(comm), part(p), ts(state), rlw(PR_Format(p, FMT_RLW)), clg(PR_Format(p, FMT_CLG)),
          chg(PR_Format(p, FMT_CHG)), ctu(PR_FormatChar(p, FMT_CTU, L'-')), at(rlw) {}
    struct Open {
        int label;
        int first = -1, last = -1; // its columns on this page (indices in ts.page)
    };
    struct Piece {
        std::vector<std::wstring> lines;
        int just, first, last, level;
        bool under;
    };
    PrComm* pc;
    PrPart* part;
    TableState& ts;
    const int rlw, clg, chg;
    const wchar_t ctu;
    int at;                                // last used page column
    std::vector<Open> heads;               // the headings over the page's columns
    int cur[6] = {-1, -1, -1, -1, -1, -1}; // the open heading of each level (index in heads)
    std::vector<Piece> pieces;
    int band[6] = {0, 0, 0, 0, 0, 0}; // heading lines of each level (2 the column labels)
    // The heading pieces of a column page hold at most 1,022 characters in all: a piece that would pass
    // that is dropped (its line stays, blank), with one warning for the page.
    int pieceChars = 0;
    bool tooMuch = false;

    // Opens a heading label; it closes those of its level and the inner ones.
    void OpenHeading(int label) {
        int level = pc->cols[(size_t)label].level;
        for (int l = 3; l <= level; ++l)
            cur[l] = -1;
        heads.push_back({label});
        cur[level] = (int)heads.size() - 1;
    }
    // Closes every heading level (a new part begins).
    void CloseAll() {
        for (int l = 3; l <= 5; ++l)
            cur[l] = -1;
    }

    // Places a column after the last one; the open headings span it.
    void PlaceColumn(int label) {
        const ColumnLabel& cl = pc->cols[(size_t)label];
        int first = at + clg + 1;
        int last = first + cl.width - 1;
        ts.page.push_back({label, first, last});
        at = last;
        for (int l = 3; l <= 5; ++l)
            if (cur[l] >= 0) {
                Open& h = heads[(size_t)cur[l]];
                if (h.first < 0) h.first = (int)ts.page.size() - 1;
                h.last = (int)ts.page.size() - 1;
            }
    }

    // The headings still open where a column page beginning at start begins are placed again.
    void ReopenHeadings(int start, int lastCol) {
        int was[6] = {-1, -1, -1, -1, -1, -1};
        int prevPart = -1;
        for (int i = part->firstCol; i < start; ++i) {
            const ColumnLabel& cl = pc->cols[(size_t)i];
            if (cl.part != prevPart) {
                for (int l = 3; l <= 5; ++l)
                    was[l] = -1;
                prevPart = cl.part;
            }
            if (cl.level == 0) continue;
            for (int l = 3; l <= cl.level; ++l)
                was[l] = -1;
            if (cl.state == 0) was[cl.level] = i;
        }
        if (start < lastCol && pc->cols[(size_t)start].part == prevPart)
            for (int l = 5; l >= 3; --l)
                if (was[l] >= 0) OpenHeading(was[l]);
    }

    // The columns from start on that fit the page, and the headings over them; ts.nextLabel the first
    // label of the next page (0 none). A group of the PHG level that does not fit moves whole.
    void PlaceColumns(int start, int lastCol) {
        const int avail = part->width - rlw - 2 * clg;
        const int group = PR_Format(part, FMT_PHG) + 2; // heading level whose groups stay on one page
        int placed = 0;                                 // data columns of this page
        bool afterColumn = false;
        struct Mark {
            int label = -1;
            size_t pageSize = 0, heads = 0;
        } mark;
        int prevPart = start < lastCol ? pc->cols[(size_t)start].part : -1;
        for (int i = start; i < lastCol; ++i) {
            const ColumnLabel& cl = pc->cols[(size_t)i];
            if (cl.part != prevPart) {
                CloseAll();
                prevPart = cl.part;
            }
            if (cl.level != 0) {
                if (cl.state != 0) {
                    for (int l = 3; l <= cl.level; ++l)
                        cur[l] = -1;
                    continue;
                }
                if (group >= 3 && group <= 5 && cl.level >= group && placed > 0 && afterColumn)
                    mark = {i, ts.page.size(), heads.size()};
                afterColumn = false;
                OpenHeading(i);
                continue;
            }
            if (cl.first && cl.part == 0) continue; // repeated at the front of every column page
            if (cl.state != 0) continue;
            if (cl.pageBreak && placed > 0) {
                ts.nextLabel = i;
                return;
            }
            if (at + clg + cl.width - rlw > avail && placed > 0) {
                ts.nextLabel = i;
                if (mark.label >= 0) { // the open group moves whole to the next page
                    ts.page.resize(mark.pageSize);
                    heads.resize(mark.heads);
                    ts.nextLabel = mark.label;
                    for (Open& h : heads) { // the outer headings keep only the columns that stay
                        if (h.first >= (int)ts.page.size()) h.first = h.last = -1;
                        if (h.last >= (int)ts.page.size()) h.last = (int)ts.page.size() - 1;
                    }
                }
                return;
            }
            PlaceColumn(i);
            ++placed;
            afterColumn = true;
        }
    }

    // Takes a piece of text within the page's character limit, with its underline line.
    void Add(Piece p) {
        for (std::wstring& line : p.lines) {
            if (pieceChars + (int)line.size() <= kHeadingChars) {
                pieceChars += (int)line.size();
                continue;
            }
            if (!tooMuch) PR_TableMessage(pc, part, 428, "H=");
            tooMuch = true;
            line.clear();
        }
        if (p.under && ctu != L'_') p.lines.push_back(std::wstring(p.lines.back().size(), ctu));
        int n = (int)p.lines.size();
        if (n > band[p.level]) band[p.level] = n;
        pieces.push_back(std::move(p));
    }

    // The texts: column labels split to their widths, headings to their spans.
    void ComposePieces() {
        bool uch = PR_Format(part, FMT_UCH) != 0;
        for (const Column& col : ts.page) {
            const ColumnLabel& cl = pc->cols[(size_t)col.label];
            Piece p;
            p.lines = LabelText(pc, part, cl, cl.width, &p.just, FMT_WSH);
            p.first = col.first;
            p.last = col.last;
            p.level = 2;
            p.under = cl.underline != 0 && !p.lines.empty();
            Add(std::move(p));
        }
        for (const Open& h : heads) {
            if (h.first < 0) continue;
            const ColumnLabel& cl = pc->cols[(size_t)h.label];
            int s = ts.page[(size_t)h.first].first, e = ts.page[(size_t)h.last].last;
            int from = s - clg + chg + cl.indent;
            if (from > e) from = e;
            if (from < 1) from = 1;
            Piece p;
            p.lines = LabelText(pc, part, cl, e - from + 1, &p.just, FMT_WST);
            p.first = from;
            p.last = e;
            p.level = cl.level;
            size_t len = 0;
            for (const std::wstring& l : p.lines)
                len = l.find_last_not_of(L' ') == std::wstring::npos ? len : l.find_last_not_of(L' ') + 1;
            p.under = !p.lines.empty() && (cl.underline != 0 || (uch && len >= 2));
            Add(std::move(p));
        }
    }

    // At most 16 heading lines: the column labels keep theirs first, then the innermost levels.
    int FitBands() {
        int total = band[2] + band[3] + band[4] + band[5];
        if (total <= 16) return total;
        PR_TableMessage(pc, part, 422, "H=");
        if (band[2] > 16) band[2] = 16;
        for (int l = 5; l >= 3 && band[2] + band[3] + band[4] + band[5] > 16; --l) {
            int over = band[2] + band[3] + band[4] + band[5] - 16;
            band[l] = band[l] > over ? band[l] - over : 0;
        }
        return band[2] + band[3] + band[4] + band[5];
    }

    // The pieces into the heading lines of ts, each level in its band (5 at the top).
    void PlacePieces(int total) {
        int top[6] = {0, 0, 0, 0, 0, 0};
        top[5] = 0;
        top[4] = band[5];
        top[3] = top[4] + band[4];
        top[2] = top[3] + band[3];
        ts.headingLines = total;
        ts.headings.assign((size_t)total, {});
        bool bal = PR_Format(part, FMT_BAL) != 0;
        for (const Piece& p : pieces) {
            int n = (int)p.lines.size() < band[p.level] ? (int)p.lines.size() : band[p.level];
            // Column labels stand at the top of their band (at the bottom with BAL), headings at the bottom.
            int skip = (p.level == 2 && !bal) ? 0 : band[p.level] - n;
            int from = p.level == 2 ? 0 : (int)p.lines.size() - n; // headings cut from the top
            if (p.level == 2 && (int)p.lines.size() > n) from = 0;
            int width = p.last - p.first + 1;
            for (int l = 0; l < n; ++l) {
                std::wstring s = p.lines[(size_t)(from + l)];
                if ((int)s.size() > width) s.resize((size_t)width);
                int col;
                if (p.level == 2)
                    col = p.just == PR_JUST_LEFT     ? p.first
                          : p.just == PR_JUST_CENTRE ? p.first + (width - (int)s.size()) / 2
                                                     : p.last - (int)s.size() + 1;
                else
                    col = p.just == PR_JUST_LEFT    ? p.first
                          : p.just == PR_JUST_RIGHT ? p.last - (int)s.size() + 1
                                                    : p.first + (width - (int)s.size()) / 2;
                bool under = p.under && ctu == L'_' && from + l == (int)p.lines.size() - 1;
                ts.headings[(size_t)(top[p.level] + skip + l)].push_back({col, s, under});
            }
        }
    }
};

// Lays the column labels of the part out on one column page from ts.nextLabel on, with the heading
// levels over them: kind 3 headings just above the column labels, then 4, then 5 at the top.
void ComposeHeadings(PrComm* pc, PrPart* part, TableState& ts, int lastCol) {
    ts.page.clear();
    ts.headings.clear();
    int start = ts.nextLabel;
    ts.nextLabel = 0;
    HeadingPage h(pc, part, ts);
    // Totals on every column page unless TTR.
    for (int i = part->firstCol; i < part->lastCol; ++i)
        if (pc->cols[(size_t)i].first && pc->cols[(size_t)i].state == 0) h.PlaceColumn(i);
    h.ReopenHeadings(start, lastCol);
    h.PlaceColumns(start, lastCol);
    h.ComposePieces();
    h.PlacePieces(h.FitBands());
}

// Page lines of the composed block: a line joined to the next (J+) shares its page line.
int BlockPageLines(const PrCompose* c) {
    int n = 0;
    for (int k = 0; k < c->nLines; ++k)
        if (!c->line[k].join || k + 1 == c->nLines) ++n;
    return n;
}

// The notes on undefined values, zeros and nearly zeros asked for (codes 27 to 29) on one line split to
// width; false when none is composed.
bool ComposeValueNotes(PrComm* pc, PrPart* part, int width, bool fuv, bool faz, bool fnz) {
    SetupCompose(pc, part, width);
    PR_ComposeReset(pc->compose);
    const bool on[3] = {fuv, faz, fnz};
    bool any = false;
    for (int k = 0; k < 3; ++k)
        if (on[k] && part->special[27 + k] != 0) {
            PR_RunPrintCode(pc, part, 27 + k);
            any = true;
        }
    if (any) PR_SplitLastLine(pc->compose);
    return any;
}

// The later parts of part's group whose footnotes follow its own: the group being printed, or the
// group printed last when part is its copy.
std::vector<PrPart*> LaterNoteParts(PrComm* pc, PrPart* part) {
    std::vector<PrPart*> later;
    if (part == &pc->lastPrinted) {
        for (PrPart& p : pc->laterNotes)
            later.push_back(&p);
    } else if (!pc->parts.empty() && part == &pc->parts.front()) {
        for (size_t i = 1; i < pc->parts.size(); ++i)
            if (pc->parts[i].e.nFT != 0) later.push_back(&pc->parts[i]);
    }
    return later;
}

// The table's footnote after its prefix (%FTP), split to width.
void ComposeTableNote(PrComm* pc, PrPart* part, int width) {
    PrCompose* c = pc->compose;
    SetupCompose(pc, part, width);
    PR_ComposeReset(c);
    if (part->special[26] != 0) PR_RunPrintCode(pc, part, 26);
    c->position = part->e.nLabelBase + part->e.nFT;
    c->mode = part->special[26] != 0 ? 2 : 0;
    PR_ComposeItem(c, 0);
    // Text added onto the prefix's line is left whole by the composer.
    if (c->mode == 3) PR_SplitLastLine(c);
}

// The job footer (%JF) composed at width; its page lines, 0 when it is a single blank or missing.
int ComposeFooter(PrComm* pc, PrPart* part, int width) {
    if (part->special[21] == 0) return 0;
    PrCompose* c = pc->compose;
    SetupCompose(pc, part, width);
    Code(pc, part, 21);
    if (c->nLines == 1 && c->line[0].length == 0) return 0;
    return BlockPageLines(c);
}

struct Writer {
    PrComm* pc = nullptr;
    PrPart* part = nullptr; // the part whose settings shape the pages: the first of the group
    TableState ts;
    int continuation = 0;
    std::vector<PrPart*> rowParts;     // the parts of the grid row being printed, by grid column
    PrGridFigures fig;                 // their figures: column bases, CRV sums, the row being printed
    std::set<const RowLabel*> printed; // rows of the grid row printed: one printed again adds no sums
    std::map<const RowLabel*, std::vector<std::vector<double>>> sumsBefore; // CRV sums at a row's first print
    int percentDecimals[8] = {};

    // Starts grid row: its parts, their bases from their total rows, running sums cleared.
    void SetRow(const std::vector<PrPart*>& parts) {
        rowParts = parts;
        ts.wbases.clear();
        ts.ubases.clear();
        ts.unweighted.clear();
        ts.counts.clear();
        // The figure lines follow the grid row's own formats (a continuation part's below the first).
        PrPart* lead = RowPart();
        for (int kind = 4; kind <= 7; ++kind) {
            // The decimals of a percentage kind: those its print code's label asks for, else DPR.
            percentDecimals[kind] = PR_Format(lead, FMT_DPR);
            if (lead->special[kind] != 0) {
                SetupCompose(pc, lead, Width());
                Code(pc, lead, kind);
                if (pc->compose->counter['D' - 'A'] > 0)
                    percentDecimals[kind] = pc->compose->counter['D' - 'A'] - 1;
            }
        }
        fig.Start(pc, parts);
        printed.clear();
        sumsBefore.clear();
        for (size_t g = 0; g < parts.size(); ++g) {
            ts.wbases.push_back(fig.bases[g].data());
            ts.ubases.push_back(fig.ubases[g].data());
            ts.unweighted.push_back(fig.u[g].data());
            ts.counts.push_back(fig.w[g].data());
        }
        ts.belowMinAll = parts.empty() ? 0 : parts[0]->belowMin;
    }

    // The first part of the grid row being printed (the group's first before any row is set).
    PrPart* RowPart() { return rowParts.empty() ? part : rowParts[0]; }

    // The page width of the group.
    int Width() { return part->width; }

    // Begins a page: the tables file opened with the first, else a page break by the print style.
    void PageHead() {
        if (pc->pageCount == 0 && !pc->tablesOpen) {
            PR_OpenPrintFile(pc, 1);
        } else if (pc->pageCount > 0) {
            if (pc->style == 'S') PR_WriteOut(pc, L"\f\r\n");
            if (pc->style == 'F') PR_WriteOut(pc, L"1\r\n");
        }
        pc->pageCount++;
        pc->tags.page = pc->pageBase + pc->pageCount;
        pc->line = 0;
        pc->pageOpen = 1;
        pc->lpp = PR_Format(part, FMT_LPP);
        char status[40];
        snprintf(status, sizeof status, "Page %ld", (long)pc->pageCount);
        if (pc->run != nullptr) RunStatusText(pc->run, 1, status);
        PR_SkipLines(pc, part, PR_Format(part, FMT_LBJ));
        bool centre = PR_Format(part, FMT_CNT) != 0;
        SetupCompose(pc, part, Width());
        if (PR_Format(part, FMT_DAT) != 0 && Code(pc, part, 32)) Place(pc, part, Width(), 1, centre);
        if (PR_Format(part, FMT_PGN) != 0 && Code(pc, part, 30)) Place(pc, part, Width(), 1, false);
        int iaj = PR_Format(part, FMT_IAJ), ibj = PR_Format(part, FMT_IBJ);
        int w = Width() - iaj - ibj;
        if (w < 1) w = Width();
        SetupCompose(pc, part, w);
        if (Code(pc, part, 20)) Place(pc, part, w, ibj + 1, centre);
        if (pc->held) PR_FlushPage(pc, part);
        Room();
    }

    // The last line the body may use: the LPP the page began with less the job footer and the lines the
    // footnotes the page may need split into (the significance note also when the table above left it due).
    void Room() {
        int lpp = pc->lpp;
        PrCompose* c = pc->compose;
        int width = Width() - PR_Format(part, FMT_IBF);
        pc->footerLines = ComposeFooter(pc, part, width);
        int notes = 0;
        bool marks = PR_Format(part, FMT_SIG) != 0 || pc->sigPrinted != 0;
        for (const PrPart& p : pc->parts)
            marks = marks || !p.stats.empty();
        if (marks && PR_Format(part, FMT_FSL) != 0 && part->special[49]) {
            SetupCompose(pc, part, width);
            Code(pc, part, 49);
            notes += BlockPageLines(c);
        }
        if (ComposeValueNotes(pc, part, width, PR_Format(part, FMT_FUV) != 0, PR_Format(part, FMT_FAZ) != 0,
                              PR_Format(part, FMT_FNZ) != 0))
            notes += BlockPageLines(c);
        if (part->e.nFT != 0) {
            ComposeTableNote(pc, part, width);
            notes += BlockPageLines(c);
        }
        for (PrPart* p : LaterNoteParts(pc, part)) {
            ComposeTableNote(pc, p, width);
            notes += BlockPageLines(c);
        }
        int room = lpp - pc->footerLines - notes;
        if (notes > 0 || pc->footerLines > 0) room -= PR_Format(part, FMT_LBF);
        pc->room = lpp < 10 ? 32000 : room;
    }

    // INX: the table's line in the index file, with its first page.
    void Index() {
        if (pc->hIndex == INVALID_HANDLE_VALUE) return;
        char name[9];
        memcpy(name, part->e.cName, 8);
        name[8] = 0;
        char line[120];
        snprintf(line, sizeof line, " pt #%-8.8s (id='%-20.20s') (f=spn%d),\r\n", name, part->ident,
                 pc->tags.page);
        RunWriteText(pc->run, pc->hIndex, pc->szIndex, TEXT_LOCALE, TEXT_UTF8, line, -1);
    }

    // A title line: print code `code` before the label item at position.
    void TitleWith(int code, int32_t position) {
        PrCompose* c = pc->compose;
        SetupCompose(pc, part, Width() - PR_Format(part, FMT_IBH));
        PR_ComposeReset(c);
        if (part->special[code] != 0) {
            PR_RunPrintCode(pc, part, code);
        }
        if (position != 0) {
            c->position = part->e.nLabelBase + position;
            c->mode = part->special[code] != 0 ? 2 : 0;
            PR_ComposeItem(c, 0);
            if (c->mode == 3) PR_SplitLastLine(c);
        }
        Place(pc, part, c->width, PR_Format(part, FMT_IBH) + 1, PR_Format(part, FMT_CNT) != 0);
    }

    // The table's heading: its identifier (TID) and its title.
    void Heading() {
        pc->compose->continuation = continuation;
        bool centre = PR_Format(part, FMT_CNT) != 0;
        SetupCompose(pc, part, Width() - PR_Format(part, FMT_IBH));
        if (PR_Format(part, FMT_TID) != 0 && Code(pc, part, 31))
            Place(pc, part, pc->compose->width, PR_Format(part, FMT_IBH) + 1, centre);
        if (part->e.nIT != 0) TitleWith(22, part->e.nIT);
        if (PR_Format(part, FMT_PVT) != 0 && part->e.nVT != 0) TitleWith(23, part->e.nVT);
        if (PR_Format(part, FMT_PHT) != 0 && part->e.nHT != 0) TitleWith(24, part->e.nHT);
        if (PR_Format(part, FMT_PBT) != 0 && part->e.nBT != 0) TitleWith(25, part->e.nBT);
        // What the figures are, one line each.
        if (PR_Format(part, FMT_TPC) != 0 && part->e.nKind != 13 && part->e.nKind != 14) {
            auto line = [&](int code) {
                SetupCompose(pc, part, Width() - PR_Format(part, FMT_IBH));
                if (Code(pc, part, code))
                    Place(pc, part, pc->compose->width, PR_Format(part, FMT_IBH) + 1, centre);
            };
            if (PR_Format(part, FMT_PUC) != 0) line(33);
            if (PR_Format(part, FMT_PEC) != 0) {
                const wchar_t* text = L"Effective sample size";
                PR_PlaceText(pc, PR_Format(part, FMT_IBH) + 1, text, (int)wcslen(text));
                PR_FlushPage(pc, part);
            }
            if (PR_Format(part, FMT_PRC) != 0 || PR_Format(part, FMT_FTC) != 0) line(3);
            if (PR_Format(part, FMT_RTV) != 0) line(4);
            if (PR_Format(part, FMT_RTH) != 0) line(5);
            if (PR_Format(part, FMT_RTT) != 0) line(6);
            if (PR_Format(part, FMT_RTI) != 0) line(7);
        }
    }

    // A line of "-" under every column's span (UCB), or of "%" at every column's end (PCB).
    void ColumnMarks(wchar_t mark) {
        if (pc->line + 1 > pc->room) return;
        for (const Column& col : ts.page) {
            if (mark == L'-') {
                for (int k = col.first + 1; k <= col.last; ++k)
                    pc->page[k] = L'-';
            } else if (pc->cols[(size_t)col.label].col >= 2) {
                pc->page[col.last] = L'%';
            }
        }
        PR_FlushPage(pc, part);
    }

    // The heading lines of the column page, UCL marks and the MCF flags of low bases.
    void ColumnHeadings() {
        PR_SkipLines(pc, part, PR_Format(part, FMT_LBH));
        for (const auto& line : ts.headings) {
            for (const auto& piece : line) {
                PR_PlaceText(pc, piece.col, piece.text.data(), (int)piece.text.size());
                if (piece.under)
                    for (size_t k = 0; k < piece.text.size(); ++k)
                        if (piece.col + (int)k <= PR_PAGE_WIDTH && piece.text[k] != L' ')
                            pc->pageAttr[piece.col + (int)k] = 1;
            }
            PR_FlushPage(pc, part);
        }
        if (PR_Format(part, FMT_UCL) != 0) ColumnMarks(L'-');
        // Low bases flagged: "***" ending at the column's end where its base is at most MCF.
        int mcf = PR_Format(part, FMT_MCF);
        if (mcf > 0) {
            PR_WriteBlankLine(pc, part);
            for (const Column& col : ts.page) {
                const ColumnLabel& cl = pc->cols[(size_t)col.label];
                if (cl.col < 2 || (size_t)cl.part >= fig.bases.size()) continue;
                double base = fig.bases[(size_t)cl.part][cl.col - 1];
                if (base == MISSING_DOUBLE || base <= mcf)
                    for (int k = 0; k < 3; ++k)
                        if (col.last - k >= 1) pc->page[col.last - k] = L'*';
            }
            PR_FlushPage(pc, part);
        }
        PR_SkipLines(pc, part, PR_Format(part, FMT_LAH));
    }

    std::vector<std::vector<char>> labelAttr; // the underlined characters of each label line

    int LabelLines(const RowLabel& r, std::vector<std::wstring>& lines) {
        PrCompose* c = pc->compose;
        int w = (r.row == 0 ? PR_Format(part, FMT_RHW) : PR_Format(part, FMT_RLW) - part->psvWidth) -
                PR_Format(part, FMT_IBR);
        if (w < 1) w = 1;
        SetupCompose(pc, part, w);
        c->rowLabel = 1;
        // A label that moves with a ranked label is indented by RNI for each level it moves at.
        for (int level = 4; level >= 1 && r.rank != 0; --level)
            if (PR_RankDigit(r.rank, level) > 2) {
                c->indent = PR_Format(part, FMT_RNI) * level;
                break;
            }
        if (r.text < 0) {
            Code(pc, part, -r.text); // a print code: 1 the total row, 2 the unweighted row
        } else if (r.text > 0) {
            ComposeAt(pc, part, r.text, 1);
        } else if (r.kind == 3) {
            PR_ComposeReset(c);
            PR_ComposeText(c, L"Effective sample size", -1, 0, 0);
        } else {
            PR_ComposeReset(c);
            // A table of values shows the row's value; other rows their ordinal.
            const PrPart* lead = rowParts.empty() ? part : rowParts[0];
            int dpw = PR_Format(part, FMT_DPW);
            std::wstring value;
            int found = PR_ValueLabel(lead, r.row, dpw >= 0 && dpw <= 10 ? dpw : 5, 0, &value);
            if (found < 0) {
                Code(pc, part, 50); // undefined
            } else if (found > 0 && lead->e.nKind >= 17) {
                // A text as it is, a zero-width space after each double-width character, cut to the width.
                std::wstring line;
                int used = 0;
                for (wchar_t ch : value) {
                    int cw = PR_CharWidth(ch);
                    if (used + cw > w) break;
                    used += cw;
                    line += ch;
                    if (cw == 2) line += (wchar_t)0x200B;
                }
                lines.assign(1, line);
                labelAttr.assign(1, std::vector<char>());
                c->indent = 0;
                return 1;
            } else {
                if (found == 0) {
                    wchar_t num[16];
                    swprintf(num, 16, L"%5d", r.row - 1);
                    value = num;
                }
                PR_ComposeText(c, value.c_str(), -1, 0, 0);
            }
        }
        lines.clear();
        labelAttr.clear();
        int rmx = PR_Format(part, FMT_RMX);
        for (int k = 0; k < c->nLines && (rmx <= 0 || k < rmx); ++k) {
            const ComposedLine& cl = c->line[k];
            int left = cl.left > 0 && cl.left < w ? cl.left : 0;
            // The zero-width space after a wide character stays: one page column per display column, so the
            // figures stand under their headings. Which characters are underlined (CTU '_' underlines
            // through the attributes).
            std::wstring text((size_t)left, L' ');
            std::vector<char> a((size_t)left, 0);
            for (int i = 0; i < cl.length && (int)text.size() < PR_PAGE_WIDTH; ++i) {
                text.push_back(c->text[cl.start - 1 + i]);
                a.push_back(c->attr[cl.start - 1 + i] != 0 ? 1 : 0);
            }
            lines.push_back(text);
            labelAttr.push_back(a);
        }
        c->indent = 0;
        // Row headings underlined under URH (unless their item underlines them itself).
        if (r.kind >= 91 && PR_Format(part, FMT_URH) != 0 && c->counter['U' - 'A'] == 0 && !lines.empty()) {
            wchar_t ctu = PR_FormatChar(part, FMT_CTU, L'-');
            const std::wstring& last = lines.back();
            size_t from = last.find_first_not_of(L' '), to = last.find_last_not_of(L' ');
            if (from != std::wstring::npos) {
                if (ctu == L'_') {
                    std::vector<char>& a = labelAttr.back();
                    a.resize(last.size(), 0);
                    for (size_t x = from; x <= to; ++x)
                        a[x] = last[x] != L' ' ? 1 : 0;
                } else {
                    lines.push_back(std::wstring(from, L' ') + std::wstring(to - from + 1, ctu));
                    labelAttr.push_back({});
                }
            }
        }
        return (int)lines.size();
    }

    // The label of print code n for a figure line under PTP (0 "Effective sample size"), in width.
    std::wstring FigureLabel(int code, int width) {
        if (code == 0) return L"Effective sample size";
        if (part->special[code] == 0) {
            PR_TableMessage(pc, part, 228, ".ILF PTP");
            return L"";
        }
        SetupCompose(pc, part, width);
        Code(pc, part, code);
        PrCompose* c = pc->compose;
        std::wstring text = PageText(c, 0);
        CutToWidth(text, width);
        if (c->nLines > 0 && c->line[0].just == PR_JUST_RIGHT)
            text.insert(0, (size_t)(width - (int)text.size()), L' ');
        if (c->nLines > 0 && c->line[0].just == PR_JUST_CENTRE)
            text.insert(0, (size_t)((width - (int)text.size()) / 2), L' ');
        return text;
    }

    // The score of a row beside its label (PSV): "(value)" ending two places before the label area's end.
    void PlaceScore(const RowLabel& r) {
        int w = part->psvWidth;
        if (w < 3 || r.value == MISSING_DOUBLE) return;
        PrNumberStyle style;
        style.pnn = false;
        style.zbd = true;
        style.cit = false;
        PrNumberFlags flags;
        wchar_t out[64];
        for (wchar_t& ch : out)
            ch = L' ';
        int width = w - 2;
        PR_NumberToText(style, &flags, r.value, out, width, PR_Format(part, FMT_PSD), 0, L'0', L'0', L' ', 0);
        out[width] = L')';
        out[width + 1] = L' ';
        int first = 0;
        while (first < width && out[first] == L' ')
            ++first;
        if (first > 0) out[--first] = L'(';
        if (first > 0 && r.value > 0 && PR_Format(part, FMT_PSP) != 0) out[--first] = L'+';
        PR_PlaceText(pc, PR_Format(part, FMT_RLW) - w + 1, out, w);
    }

    // The figure lines of a row: unweighted and effective figures, counts and the percentages the
    // table prints ("<X" no counts, "<R" no percentages); under HAL the counts stand beside the first
    // percentages.
    std::vector<FigureLine> FigureLines(const RowLabel& r, bool totalRow) {
        PrPart* own = RowPart();
        int dpt = PR_Format(own, FMT_DPT);
        std::vector<FigureLine> lines;
        if (r.kind == 2 || r.kind == 3) {
            lines.push_back({9, r.kind == 2 ? 33 : 0, dpt, false});
            return lines;
        }
        if (r.row == 0) return lines;
        if (PR_Format(own, FMT_PUC) != 0) lines.push_back({9, 33, dpt, false});
        if (PR_Format(own, FMT_PEC) != 0) lines.push_back({9, 0, dpt, false});
        // A base row ("<B") prints its counts too.
        bool counts = totalRow || r.base || PR_Format(own, FMT_PRC) != 0 || PR_Format(own, FMT_FTC) != 0;
        size_t countLine = lines.size();
        if (counts && r.x == 0) lines.push_back({totalRow ? 1 : 0, 3, dpt, false});
        bool kinds[PR_PCT_KINDS] = {};
        fig.Kinds(r, kinds);
        for (int k = 0; k < PR_PCT_KINDS; ++k)
            if (kinds[k]) lines.push_back({4 + k, 4 + k, percentDecimals[4 + k], false});
        bool prc = PR_Format(own, FMT_PRC) != 0 || PR_Format(own, FMT_FTC) != 0;
        if (PR_Format(own, FMT_HAL) != 0 && prc && counts && r.x == 0 && lines.size() > countLine + 1) {
            FigureLine count = lines[countLine];
            lines.erase(lines.begin() + (long)countLine);
            lines[countLine].alongside = true;
            // Columns without that percentage ("<R", their own setting off) get their counts last.
            count.beside = lines[countLine].kind;
            bool rest = false, figure = false;
            for (const Column& col : ts.page) {
                const ColumnLabel& cl = pc->cols[(size_t)col.label];
                if (LinePrints(part, cl, 0, rowParts.size(), &figure) &&
                    !LinePrints(part, cl, count.beside, rowParts.size(), &figure))
                    rest = true;
            }
            if (rest) lines.push_back(count);
        }
        return lines;
    }

    // The figures of each line and grid column of row r (by line, then grid column); the running sums
    // of CRV move on.
    std::vector<std::vector<std::vector<double>>> LoadFigures(const RowLabel& r,
                                                              const std::vector<FigureLine>& lines) {
        const size_t f = lines.size(), parts = rowParts.size();
        std::vector<std::vector<std::vector<double>>> figures(f, std::vector<std::vector<double>>(parts));
        if (f == 0) return figures;
        bool kinds[PR_PCT_KINDS] = {};
        for (const FigureLine& fl : lines)
            if (fl.kind >= 4 && fl.kind <= 7) kinds[fl.kind - 4] = true;
        fig.Load(r, kinds);
        for (size_t g = 0; g < parts; ++g) {
            const size_t cols = (size_t)rowParts[g]->stride + 1;
            for (size_t i = 0; i < f; ++i) {
                const FigureLine& fl = lines[i];
                const std::vector<double>& from = fl.kind >= 4 && fl.kind <= 7 ? fig.pct[fl.kind - 4][g]
                                                  : fl.kind != 9               ? fig.w[g]
                                                  : fl.code == 33              ? fig.u[g]
                                                                               : fig.e[g];
                figures[i][g].assign(cols + 8, MISSING_DOUBLE);
                std::copy(from.begin(), from.begin() + (long)std::min(cols, from.size()),
                          figures[i][g].begin());
            }
        }
        return figures;
    }

    // Prints one row; 1 when it does not fit on the page. With check set nothing is printed: 10 and more
    // (10 plus the lines it takes) when it fits.
    int Row(const RowLabel& r, bool totalRow, bool check = false, int extra = 0) {
        std::vector<std::wstring> label;
        int k = LabelLines(r, label);
        int s = totalRow ? PR_Format(part, FMT_LBB) : PR_Format(part, FMT_LBR);
        if (k < PR_Format(part, FMT_RMN)) s += PR_Format(part, FMT_RMN) - k;
        std::vector<FigureLine> lines = FigureLines(r, totalRow);
        int f = (int)lines.size();
        // The running sums of CRV are kept back until the row is printed.
        std::vector<std::vector<double>> savedSums = fig.sums;
        // A row printed again on a later page shows the figures it showed the first time.
        auto first = sumsBefore.find(&r);
        if (first != sumsBefore.end()) fig.sums = first->second;
        const auto figures = LoadFigures(r, lines);
        auto byPart = [&](int i) {
            std::vector<const double*> v;
            for (const std::vector<double>& g : figures[(size_t)i])
                v.push_back(g.data());
            return v;
        };
        // Lines under the figure lines count against the page's room: the full values of overflowing
        // cells (PNL) and the markers that find no place beside their cells.
        // SIG markers of the row stand beside its first figure line, in every part of the grid row.
        const std::map<int, std::wstring>* sig = nullptr;
        auto found = pc->rowMarkers.find((int)(&r - pc->rows.data()));
        if (found != pc->rowMarkers.end()) sig = &found->second;
        std::vector<std::vector<std::wstring>> extraLines((size_t)f);
        int under = 0;
        bool pnl = PR_Format(part, FMT_PNL) != 0;
        for (int i = 0; i < f; ++i) {
            std::vector<double> over;
            std::vector<std::wstring> marks;
            FormatCell(pc, part, ts, byPart(i), lines[(size_t)i],
                       {.measure = true,
                        .overflow = &over,
                        .rowD = r.d,
                        .below = &marks,
                        .sig = i == 0 ? sig : nullptr});
            if (pnl) extraLines[(size_t)i] = OverflowLines(over, Width());
            for (const std::wstring& m : marks)
                extraLines[(size_t)i].push_back(m);
            under += (int)extraLines[(size_t)i].size();
        }
        // With SMS 99 the markers of the row's cells stand on a line of their own after the figures.
        int markerLine = ts.pending.empty() ? 0 : 1;
        ts.pending.clear();
        under += markerLine;
        bool ptp = PR_Format(part, FMT_PTP) != 0 && f > 0;
        bool rba = PR_Format(part, FMT_RBA) != 0 && !ptp;
        int body = ptp ? k + f : rba ? (k > f ? k : f) : (f > 0 ? f + (k > 0 ? k - 1 : 0) : k);
        int end = pc->line + extra + s + body + under;
        if (end > pc->room || check) {
            fig.sums = savedSums;
            if (end > pc->room) return 1;
            return 10 + end - pc->line; // 10 and more: it fits
        }
        // A total or "<O" row printed again on a later page leaves the running sums of CRV as they were.
        if (!printed.insert(&r).second)
            fig.sums = savedSums;
        else
            sumsBefore.emplace(&r, savedSums);
        PR_SkipLines(pc, part, s);
        int offset = PR_Format(part, FMT_IBR) + 1;
        // Label lines: before the figures (PTP), beside them from the top, or ending with them (RBA).
        int labelFrom = rba && f > k ? f - k : 0; // body line of the first label line
        int figureFrom = ptp ? k : rba ? (k > f ? k - f : 0) : (k > 0 ? k - 1 : 0);
        int labelWidth = PR_Format(part, FMT_RLW) - part->psvWidth - PR_Format(part, FMT_IBR);
        if (labelWidth < 1) labelWidth = 1;
        int bodyLines = f == 0 ? k : body;
        for (int l = 0; l < bodyLines; ++l) {
            int li = l - labelFrom;
            if (li >= 0 && li < k) LabelLine(label[(size_t)li], labelAttr[(size_t)li], offset);
            int fi = l - figureFrom;
            if (f > 0 && fi >= 0 && fi < f) {
                if (ptp) {
                    std::wstring fl = FigureLabel(lines[(size_t)fi].code, labelWidth);
                    PR_PlaceText(pc, offset, fl.data(), (int)fl.size());
                }
                if (fi == 0 && r.kind == 1 && r.row >= 2 && part->psvWidth > 0) PlaceScore(r);
                FormatCell(pc, part, ts, byPart(fi), lines[(size_t)fi],
                           {.rowD = r.d, .sig = fi == 0 ? sig : nullptr});
                PR_FlushPage(pc, part);
                for (const std::wstring& x : extraLines[(size_t)fi]) {
                    PR_PlaceText(pc, 1, x.data(), (int)x.size());
                    PR_FlushPage(pc, part);
                }
            } else {
                PR_FlushPage(pc, part);
            }
        }
        PendingMarkers();
        return 0;
    }

    // One line of a row label placed at offset, with its underlined characters.
    void LabelLine(const std::wstring& text, const std::vector<char>& a, int offset) {
        PR_PlaceText(pc, offset, text.data(), (int)text.size());
        for (size_t x = 0; x < a.size() && x < text.size(); ++x)
            if (a[x] && offset + (int)x <= PR_PAGE_WIDTH) pc->pageAttr[offset + (int)x] = 1;
    }

    // With SMS 99 the markers of the row's cells stand on a line of their own.
    void PendingMarkers() {
        if (ts.pending.empty()) return;
        for (const Column& col : ts.page) {
            auto m = ts.pending.find(col.label);
            if (m == ts.pending.end()) continue;
            const ColumnLabel& cl = pc->cols[(size_t)col.label];
            int end = col.last - (cl.mrc != 0 ? cl.mrc - 1 : PR_Format(part, FMT_MRC));
            PR_PlaceText(pc, end - (int)m->second.size() + 1, m->second.data(), (int)m->second.size());
        }
        ts.pending.clear();
        PR_FlushPage(pc, part);
    }

    size_t statNext = 0; // the next line of a statistics block cut by a page break

    // The label lines of a statistics line, and the decimals its label asks for (-1 none).
    std::vector<std::wstring> StatLabel(const PrStatLine& sl, const RowLabel* own, int* labelDecimals) {
        std::vector<std::wstring> lines;
        *labelDecimals = -1;
        if (own != nullptr) {
            LabelLines(*own, lines);
            return lines;
        }
        int w = PR_Format(part, FMT_RLW) - PR_Format(part, FMT_IBR);
        if (w < 1) w = 1;
        SetupCompose(pc, part, w);
        PrCompose* c = pc->compose;
        c->rowLabel = 1;
        if (sl.code > 0) {
            Code(pc, part, sl.code);
            if (c->counter['D' - 'A'] > 0) *labelDecimals = c->counter['D' - 'A'] - 1;
        } else {
            PR_ComposeReset(c);
            PR_ComposeText(c, sl.text.c_str(), -1, 0, 0);
        }
        for (int k = 0; k < c->nLines; ++k) {
            int left = c->line[k].left > 0 && c->line[k].left < w ? c->line[k].left : 0;
            lines.push_back(std::wstring((size_t)left, L' ') + PageText(c, k));
        }
        return lines;
    }

    // One statistics line of the grid row; 1 when it does not fit on the page.
    int StatLine(const PrStatLine& sl, const RowLabel* own) {
        std::vector<std::vector<double>> values(rowParts.size(),
                                                std::vector<double>(PR_WORK, MISSING_DOUBLE));
        bool any = false;
        for (size_t g = 0; g < rowParts.size(); ++g) {
            if (rowParts[g]->stats.empty()) continue;
            int n = rowParts[g]->e.nCols + 1;
            PR_StatisticRow(rowParts[g], sl.stat, values[g].data(), n < PR_WORK ? n : PR_WORK);
            any = true;
        }
        if (!any) return 0;
        int labelDecimals = -1;
        std::vector<std::wstring> label = StatLabel(sl, own, &labelDecimals);
        if (label.empty()) label.push_back(L"");
        int decimals = sl.decimals >= 0 ? sl.decimals : labelDecimals >= 0 ? labelDecimals : sl.fallback;
        std::vector<const double*> v;
        for (const auto& x : values)
            v.push_back(x.data());
        FigureLine fl{sl.kind, sl.code, decimals, false};
        // The mean carries the markers of the t tests of means.
        std::map<int, std::wstring> marks;
        if (sl.stat == 4)
            for (size_t g = 0; g < rowParts.size(); ++g)
                for (const auto& m : PR_MeanMarkers(pc, rowParts[g], (int)g))
                    marks.insert(m);
        const std::map<int, std::wstring>* sig = marks.empty() ? nullptr : &marks;
        std::vector<std::wstring> below;
        FormatCell(pc, part, ts, v, fl, {.measure = true, .below = &below, .sig = sig});
        int markerLine = ts.pending.empty() ? 0 : 1;
        ts.pending.clear();
        int lbs = PR_Format(part, FMT_LBS);
        if (pc->line + lbs + (int)label.size() + (int)below.size() + markerLine > pc->room) return 1;
        PR_SkipLines(pc, part, lbs);
        int offset = PR_Format(part, FMT_IBR) + 1;
        for (size_t k = 0; k < label.size(); ++k) {
            PR_PlaceText(pc, offset, label[k].data(), (int)label[k].size());
            if (k + 1 < label.size()) PR_FlushPage(pc, part);
        }
        below.clear();
        FormatCell(pc, part, ts, v, fl, {.below = &below, .sig = sig});
        PR_FlushPage(pc, part);
        for (const std::wstring& x : below) {
            PR_PlaceText(pc, 1, x.data(), (int)x.size());
            PR_FlushPage(pc, part);
        }
        PendingMarkers();
        return 0;
    }

    // One row of a block of tests between columns: its label, the test values and probabilities by grid
    // column and slot, and the markers of its t values by column label.
    struct MatrixRow {
        std::wstring label;
        std::vector<std::vector<double>> t, p;
        std::map<int, std::wstring> marks;
        bool gap = false; // an empty line before the row
    };

    // A matrix row with every value missing.
    MatrixRow EmptyMatrixRow() const {
        MatrixRow r;
        r.t.assign(rowParts.size(), std::vector<double>(PR_WORK, MISSING_DOUBLE));
        r.p = r.t;
        return r;
    }

    // The label of a matrix row: the column's own text, else its ordinal in the block.
    std::wstring MatrixLabel(const ColumnLabel& cl, int ordinal) {
        std::wstring label;
        if (cl.text > 0) {
            SetupCompose(pc, part, PR_PAGE_WIDTH - 5);
            ComposeAt(pc, part, cl.text, 1);
            label = PageText(pc->compose, pc->compose->nLines - 1);
            size_t lead = label.find_first_not_of(L' ');
            label = lead == std::wstring::npos ? std::wstring() : label.substr(lead);
        } else {
            wchar_t num[16];
            swprintf(num, 16, L"%5d", ordinal);
            label = num;
        }
        int w = PR_Format(part, FMT_RLW) - PR_Format(part, FMT_IBR);
        if (w > 0) CutToWidth(label, w);
        return label;
    }

    // One row per table column of the page with its tests (t, or K-S) against every column of its part.
    std::vector<MatrixRow> ColumnMatrixRows(bool ks) {
        std::vector<MatrixRow> rows;
        int ordinal = 0;
        for (const Column& col : ts.page) {
            const ColumnLabel& cl = pc->cols[(size_t)col.label];
            if (cl.level != 0 || cl.col < 3 || (size_t)cl.part >= rowParts.size()) continue;
            const PrPart* q = rowParts[(size_t)cl.part];
            const auto& m = ks ? q->kstest : q->ttest;
            size_t i = (size_t)cl.col - 1;
            ++ordinal;
            if (i >= m.size()) continue;
            MatrixRow r = EmptyMatrixRow();
            PrStatSettings st = PR_StatSettings(q);
            for (const Column& other : ts.page) {
                const ColumnLabel& ol = pc->cols[(size_t)other.label];
                size_t j = (size_t)ol.col - 1;
                if (ol.level != 0 || ol.col < 3 || ol.part != cl.part || j >= m[i].size()) continue;
                r.t[(size_t)cl.part][j] = m[i][j][0];
                r.p[(size_t)cl.part][j] = m[i][j][1];
                double t = m[i][j][0], p = m[i][j][1];
                if (!ks && t != MISSING_DOUBLE && t != 0 && p != MISSING_DOUBLE) {
                    std::wstring mark = PR_MarkerTotal(st, PR_Level(p), t < 0 ? -1 : 1);
                    if (!mark.empty()) r.marks[other.label] = mark;
                }
            }
            r.label = MatrixLabel(cl, ordinal);
            rows.push_back(std::move(r));
        }
        return rows;
    }

    // TTT 2: row p sets the p-th column of each header group against itself and the later columns of
    // its group.
    std::vector<MatrixRow> GroupMatrixRows() {
        std::vector<MatrixRow> rows;
        std::vector<std::vector<std::vector<size_t>>> groups(rowParts.size());
        size_t largest = 0;
        for (size_t g = 0; g < rowParts.size(); ++g) {
            const PrPart* q = rowParts[g];
            for (size_t k = 0; k < q->groupStart.size(); ++k) {
                size_t end = k + 1 < q->groupStart.size() ? (size_t)q->groupStart[k + 1] : q->ttest.size();
                std::vector<size_t> in;
                for (size_t j = (size_t)q->groupStart[k]; j < end && j < q->ttest.size(); ++j)
                    in.push_back(j);
                if (in.size() < 2) continue;
                largest = std::max(largest, in.size());
                groups[g].push_back(in);
            }
        }
        auto labelOf = [&](size_t g, size_t slot) {
            for (const Column& col : ts.page) {
                const ColumnLabel& cl = pc->cols[(size_t)col.label];
                if (cl.level == 0 && cl.part == (int)g && (size_t)cl.col - 1 == slot) return col.label;
            }
            return -1;
        };
        for (size_t at = 0; at < largest; ++at) {
            MatrixRow r = EmptyMatrixRow();
            r.gap = true;
            for (size_t g = 0; g < rowParts.size(); ++g) {
                PrStatSettings st = PR_StatSettings(rowParts[g]);
                for (const std::vector<size_t>& in : groups[g]) {
                    if (at >= in.size()) continue;
                    size_t i = in[at];
                    for (size_t x = at; x < in.size(); ++x) {
                        size_t j = in[x];
                        double t = rowParts[g]->ttest[i][j][0], p = rowParts[g]->ttest[i][j][1];
                        r.t[g][j] = t;
                        r.p[g][j] = p;
                        int label = labelOf(g, j);
                        if (label >= 0 && t != MISSING_DOUBLE && t != 0 && p != MISSING_DOUBLE) {
                            std::wstring mark = PR_MarkerTotal(st, PR_Level(p), t < 0 ? -1 : 1);
                            if (!mark.empty()) r.marks[label] = mark;
                        }
                    }
                }
            }
            rows.push_back(std::move(r));
        }
        return rows;
    }

    // Prints a matrix row: its label and values with their markers, then under PRO its probabilities.
    void PrintMatrixRow(MatrixRow& r, const FigureLine& line, const std::vector<std::wstring>* proLabel,
                        int offset) {
        std::vector<const double*> tv, pv;
        for (size_t g = 0; g < rowParts.size(); ++g) {
            tv.push_back(r.t[g].data());
            pv.push_back(r.p[g].data());
        }
        if (r.gap) PR_FlushPage(pc, part);
        PR_PlaceText(pc, offset, r.label.data(), (int)r.label.size());
        std::vector<std::wstring> below;
        FormatCell(pc, part, ts, tv, line, {.below = &below, .sig = r.marks.empty() ? nullptr : &r.marks});
        PR_FlushPage(pc, part);
        for (const std::wstring& x : below) {
            PR_PlaceText(pc, 1, x.data(), (int)x.size());
            PR_FlushPage(pc, part);
        }
        PendingMarkers();
        if (proLabel == nullptr) return;
        for (size_t k = 0; k < proLabel->size(); ++k) {
            PR_PlaceText(pc, offset, (*proLabel)[k].data(), (int)(*proLabel)[k].size());
            if (k + 1 < proLabel->size()) PR_FlushPage(pc, part);
        }
        FormatCell(pc, part, ts, pv, FigureLine{10, 45, 4, false});
        PR_FlushPage(pc, part);
    }

    // The t tests (or K-S tests) between columns: the label's lines, then one row per table column of
    // the page with its tests against every column; t values carry their markers. 1 when it does not fit.
    int MatrixBlock(const PrStatLine& sl) {
        bool ks = sl.stat == PR_STAT_KS;
        int labelDecimals = -1;
        std::vector<std::wstring> title = StatLabel(sl, nullptr, &labelDecimals);
        int decimals = labelDecimals >= 0 ? labelDecimals : sl.fallback;
        bool pro = PR_Format(part, FMT_PRO) != 0;
        PrStatLine proLine{45, L"", 0, 10, 4, 0};
        int proDecimals = 0;
        std::vector<std::wstring> proLabel =
            pro ? StatLabel(proLine, nullptr, &proDecimals) : std::vector<std::wstring>();
        std::vector<MatrixRow> rows = ColumnMatrixRows(ks);
        if (!ks && PR_Format(part, FMT_TTT) == 2) rows = GroupMatrixRows();
        if (rows.empty()) return 0;
        int lbs = PR_Format(part, FMT_LBS);
        int need = lbs + (int)title.size() + (int)rows.size() * (1 + (pro ? (int)proLabel.size() : 0));
        for (const MatrixRow& r : rows)
            need += r.gap ? 1 : 0;
        if (pc->line + need > pc->room) return 1;
        PR_SkipLines(pc, part, lbs);
        int offset = PR_Format(part, FMT_IBR) + 1;
        for (const std::wstring& x : title) {
            PR_PlaceText(pc, offset, x.data(), (int)x.size());
            PR_FlushPage(pc, part);
        }
        for (MatrixRow& r : rows)
            PrintMatrixRow(r, FigureLine{sl.kind, sl.code, decimals, false}, pro ? &proLabel : nullptr,
                           offset);
        return 0;
    }

    // Block 1, the statistics rows at a text-only or closing label (own: the text-only label, the label
    // of the mean), or block 2, the distribution statistics; 1 when the page is full (statNext resumes).
    int StatBlock(int block, const RowLabel* own) {
        bool any = false;
        for (const PrPart* p : rowParts)
            any = any || !p->stats.empty();
        if (!any) return 0;
        std::vector<PrStatLine> lines = PR_StatLines(part, block, false);
        size_t ownLine = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].stat == 4) ownLine = i;
        for (; statNext < lines.size(); ++statNext) {
            const PrStatLine& sl = lines[statNext];
            if (sl.stat < 0 ? MatrixBlock(sl) != 0 : StatLine(sl, statNext == ownLine ? own : nullptr) != 0)
                return 1;
        }
        statNext = 0;
        return 0;
    }

    // Ends a page with the table's footnotes (last: the table's last page).
    void EndPage(bool last) {
        PR_TableFootnotes(pc, part, last ? 1 : 0);
        pc->pageOpen = 0;
    }
};

// The footnotes of a table where its page ends (last: the table's last page; under FTL only there):
// the significance levels when due, the notes on the values printed, the table's footnote.
void TableNotes(PrComm* pc, PrPart* part, int last) {
    if (pc->held) PR_FlushPage(pc, part);
    if (!last && PR_Format(part, FMT_FTL) != 0) return;
    int width = part->width - PR_Format(part, FMT_IBF);
    int offset = PR_Format(part, FMT_IBF) + 1;
    bool centre = PR_Format(part, FMT_CNF) != 0;
    bool due = false;
    auto place = [&]() {
        if (!due) PR_SkipLines(pc, part, PR_Format(part, FMT_LBF));
        due = true;
        if (centre) PR_CentreLines(pc);
        PR_EmitLine(pc, part, 0, 99, width, offset);
    };
    if (pc->sigPrinted && PR_Format(part, FMT_FSL) != 0 && part->special[49]) {
        SetupCompose(pc, part, width);
        Code(pc, part, 49);
        place();
    }
    if (ComposeValueNotes(pc, part, width, PR_Format(part, FMT_FUV) != 0 && pc->undefinedPrinted,
                          PR_Format(part, FMT_FAZ) != 0 && pc->zeroPrinted,
                          PR_Format(part, FMT_FNZ) != 0 && pc->nearlyZeroPrinted))
        place();
    if (part->e.nFT != 0) {
        ComposeTableNote(pc, part, width);
        place();
    }
    // Each later part of the group its own footnote, in part order, at the first part's margins.
    for (PrPart* p : LaterNoteParts(pc, part)) {
        ComposeTableNote(pc, p, width);
        place();
    }
    // What a page without its footnotes printed stays due for the table's last page.
    pc->undefinedPrinted = pc->zeroPrinted = pc->nearlyZeroPrinted = pc->sigPrinted = 0;
}

// The lines a table's footnotes take under it, counted without writing them.
int TableNoteLines(PrComm* pc, PrPart* part) {
    if (pc->held) PR_FlushPage(pc, part);
    int line = pc->line, suppress = pc->suppress;
    int flags[4] = {pc->undefinedPrinted, pc->zeroPrinted, pc->nearlyZeroPrinted, pc->sigPrinted};
    pc->suppress = 1;
    TableNotes(pc, part, 1);
    if (pc->held) PR_FlushPage(pc, part);
    int n = pc->line - line;
    pc->line = line;
    pc->suppress = suppress;
    pc->undefinedPrinted = flags[0];
    pc->zeroPrinted = flags[1];
    pc->nearlyZeroPrinted = flags[2];
    pc->sigPrinted = flags[3];
    return n;
}

} // namespace

void PR_TableFootnotes(PrComm* pc, PrPart* part, int last) {
    TableNotes(pc, part, last);
    // The job footer at the page's foot.
    int width = part->width - PR_Format(part, FMT_IBF);
    int lines = ComposeFooter(pc, part, width);
    if (lines == 0) return;
    int skip = pc->lpp - pc->line - lines;
    PR_SkipLines(pc, part, skip > 0 ? skip : 0);
    if (PR_Format(part, FMT_CNF) != 0) PR_CentreLines(pc);
    PR_EmitLine(pc, part, 0, 99, width, PR_Format(part, FMT_IBF) + 1);
    if (pc->held) PR_FlushPage(pc, part);
}

namespace {

// The counts of a table's printing reported at its end: decimals discarded, values too big (message 819
// unless the operator said no or the run is in the background), horizontal overflow.
void TableReports(PrComm* pc) {
    const char* name = pc->parts.empty() ? "" : pc->parts[0].outputAs;
    char line[200];
    if (pc->discarded > 0) {
        snprintf(line, sizeof line, "%s, decimal places discarded, %d occurences", name, pc->discarded);
        if (pc->run != nullptr) RunListLine(pc->run, LIST_MESSAGE, line);
        pc->warnings++;
    }
    if (pc->tooBig > 0) {
        snprintf(line, sizeof line, "%s, value too big, %d occurences", name, pc->tooBig);
        if (RunInBackground(pc->run) || pc->askTooBig) {
            if (pc->run != nullptr) RunListLine(pc->run, LIST_MESSAGE, line);
        } else if (MessageTextCL(pc->owner, 819, line, MB_YESNO | MB_ICONEXCLAMATION) == IDNO) {
            pc->askTooBig = 1;
        }
        pc->errors++;
    }
    if (pc->horizontal > 0) {
        snprintf(line, sizeof line, "%s, horizontal overflow, %d occurences", name, pc->horizontal);
        if (pc->run != nullptr) RunListLine(pc->run, LIST_MESSAGE, line);
        pc->warnings++;
    }
}

// One text table printed: each column page, each grid row of it, page by page.
struct TablePrint {
    TablePrint(PrComm* comm, int before)
        : pc(comm), across(comm->across > 0 ? comm->across : 1), down(comm->down > 0 ? comm->down : 1),
          lead(PR_GridPart(comm, 0, 0)), linesBefore(before) {
        w.pc = pc;
        w.part = lead;
        ttb = PR_Format(lead, FMT_TTB) != 0;
    }
    PrComm* pc;
    const int across, down;
    PrPart* lead; // the first part, whose settings shape the pages
    const int linesBefore;
    Writer w;
    bool ttb;
    bool firstPage = true;
    bool below = false;   // the table goes below the one before it on the open page
    bool needHead = true; // a page head is due before the next row
    // The grid row being printed.
    std::vector<size_t> order;    // its rows: totals first, or last under TTB
    std::vector<size_t> repeated; // rows marked "<O" n, printed again on later pages
    bool totalsMarked = false, distDone = false;
    size_t next = 0;

    // The last column label of every part of the first grid row.
    int LastColumn() const {
        int lastCol = lead->lastCol;
        for (int gc = 0; gc < across; ++gc)
            if (PR_GridPart(pc, 0, gc) != nullptr && PR_GridPart(pc, 0, gc)->lastCol > lastCol)
                lastCol = PR_GridPart(pc, 0, gc)->lastCol;
        return lastCol;
    }

    // The UCB and PCB lines under the total rows.
    void ColumnMarkLines() {
        if (PR_Format(lead, FMT_UCB) != 0) w.ColumnMarks(L'-');
        if (PR_Format(lead, FMT_PCB) != 0) w.ColumnMarks(L'%');
    }

    // The lines of the heading and column headings, counted without writing them.
    int HeadLines() {
        int line = pc->line, suppress = pc->suppress;
        pc->suppress = 1;
        w.Heading();
        w.ColumnHeadings();
        if (pc->held) PR_FlushPage(pc, lead);
        int n = pc->line - line;
        pc->line = line;
        pc->suppress = suppress;
        return n;
    }

    // The first page of the table: below the table before when asked (linesBefore) and there is room
    // for that table's footnotes, the lines between and this one's heading and first line, else a new page.
    void PlaceBelow() {
        below = firstPage && linesBefore > 0 && pc->pageOpen;
        if (!below) return;
        w.Room();
        int from = pc->line + TableNoteLines(pc, &pc->lastPrinted);
        if (from + linesBefore + 2 <= pc->room && from + linesBefore + HeadLines() + 1 <= pc->room) {
            TableNotes(pc, &pc->lastPrinted, 1);
            PR_SkipLines(pc, lead, linesBefore);
        } else {
            // The page left ends with the footnotes of the table printed on it.
            PR_TableFootnotes(pc, &pc->lastPrinted, 1);
            pc->pageOpen = 0;
            below = false;
        }
    }

    // A page's head, the table's heading and column headings; a continued page repeats the total rows,
    // then the "<O" rows printed so far.
    void Head() {
        if (!below) {
            w.PageHead();
            if (firstPage) w.Index();
        } else {
            w.Room();
        }
        below = false;
        w.Heading();
        if (firstPage && PR_Format(lead, FMT_TOC) != 0) PR_ContentsEntry(pc, lead, 1);
        firstPage = false;
        w.ColumnHeadings();
        needHead = false;
        if (!w.continuation || ttb || !totalsMarked) return;
        for (size_t i : order)
            if (pc->rows[i].row == 1 && pc->rows[i].state == 0) w.Row(pc->rows[i], true);
        ColumnMarkLines();
        for (int n = 1; n <= 5; ++n)
            for (size_t i : repeated)
                if (pc->rows[i].o == n) w.Row(pc->rows[i], false);
    }

    // The rows of the grid row from `next` on that fit the page, then its distribution statistics; true
    // when the page is full.
    bool Rows() {
        for (; next < order.size(); ++next) {
            const RowLabel& r = pc->rows[order[next]];
            if (!totalsMarked && r.row != 1 && !ttb) {
                totalsMarked = true;
                ColumnMarkLines();
            }
            if (r.kind == 52 || (r.kind == 51 && r.text != 0)) {
                const PrPart* own = w.RowPart();
                if (PR_StatsAtLabel(pc, own->firstRow, own->lastRow, (int)order[next]) &&
                    w.StatBlock(1, r.kind == 51 ? &r : nullptr) != 0)
                    return true;
                continue;
            }
            if (r.state != 0) continue;
            if (r.kind >= 91) {
                // A heading stays on the page of the row after it.
                size_t after = next + 1;
                while (after < order.size() && pc->rows[order[after]].state != 0)
                    ++after;
                if (after < order.size() && pc->rows[order[after]].kind < 51) {
                    int need = w.Row(r, false, true);
                    if (need == 1 || w.Row(pc->rows[order[after]], false, true, need - 10) == 1) return true;
                }
            }
            if (w.Row(r, r.row == 1) != 0) return true;
            if (r.o >= 1 && r.o <= 5) repeated.push_back(order[next]);
        }
        // The distribution statistics after the part's last row.
        if (!distDone) {
            if (w.StatBlock(2, nullptr) != 0) return true;
            distDone = true;
        }
        return false;
    }

    // Grid row gr of the current column page, over as many pages as it takes; -1 when the run stops.
    int GridRow(int gr, PrPart* rowLead) {
        std::vector<PrPart*> parts;
        for (int gc = 0; gc < across; ++gc)
            if (PR_GridPart(pc, gr, gc) != nullptr) parts.push_back(PR_GridPart(pc, gr, gc));
        w.SetRow(parts);
        // The first grid row's flag was cleared before its column headings were composed.
        if (gr > 0) pc->tableListed = 0;
        if (pc->run != nullptr) RunStatusText(pc->run, 2, rowLead->outputAs);
        order.clear();
        for (int pass = 0; pass < 2; ++pass)
            for (int i = rowLead->firstRow; i < rowLead->lastRow; ++i) {
                bool total = pc->rows[(size_t)i].row == 1;
                if (!ttb ? pass == 0 : (pass == 0) != total) order.push_back((size_t)i);
            }
        totalsMarked = distDone = false;
        w.statNext = 0;
        repeated.clear();
        next = 0;
        while (true) {
            // Only a fresh page that takes no line of the table is an overflow; below the table before,
            // or after an earlier grid row, the table goes on on a new page.
            bool fresh = false;
            if (needHead) {
                fresh = !below;
                Head();
            }
            int startLine = pc->line;
            if (!Rows()) break;
            if (fresh && pc->line == startLine) {
                // Rows left unprinted fail the phase; its files are still written whole.
                PR_TableMessage(pc, rowLead, 422, "overflow");
                if (pc->errorLevel < 2) pc->errorLevel = 2;
                break;
            }
            w.EndPage(false);
            w.continuation = 1;
            needHead = true;
            if (pc->run != nullptr && PR_CheckStop(pc) != 0) return -1;
        }
        return 0;
    }
};

// The group's later parts with a footnote, kept for the page that the driver or the next table ends.
void KeepLaterNotes(PrComm* pc) {
    std::vector<PrPart> kept;
    if (!pc->parts.empty())
        for (PrPart* p : LaterNoteParts(pc, &pc->parts.front())) {
            kept.push_back(*p);
            kept.back().cells.clear();
        }
    pc->laterNotes.swap(kept);
}

} // namespace

int PR_PrintTable(PrComm* pc, int linesBefore) {
    pc->tooBig = pc->discarded = pc->horizontal = 0;
    if (pc->parts.empty()) return 0;
    TablePrint p(pc, linesBefore);
    snprintf(pc->tags.ident, sizeof pc->tags.ident, "%s", p.lead->ident);
    PR_LoadRow(pc, p.lead, 1);
    pc->tags.totalCell = pc->work[0][1];
    int lastCol = p.LastColumn();
    p.w.ts.nextLabel = p.lead->firstCol;
    int horizontalPart = 0;
    do {
        // The part's messages, its headings' too, follow its "output as" line.
        pc->tableListed = 0;
        ComposeHeadings(pc, p.lead, p.w.ts, lastCol);
        pc->tags.horizontalPart = horizontalPart++;
        p.w.continuation = 0;
        p.PlaceBelow();
        p.needHead = true;
        for (int gr = 0; gr < p.down; ++gr) {
            PrPart* rowLead = PR_GridPart(pc, gr, 0);
            if (rowLead == nullptr) break;
            if (p.GridRow(gr, rowLead) != 0) {
                KeepLaterNotes(pc);
                return -1;
            }
        }
        if (p.w.ts.nextLabel != 0) p.w.EndPage(true);
    } while (p.w.ts.nextLabel != 0);
    TableReports(pc);
    KeepLaterNotes(pc);
    return 0;
}
