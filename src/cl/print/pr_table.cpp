// Text tables: page heads, headings, column pages, rows with their figure lines and page breaks.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cl/print/pr_print.h"
#include "cl/run/cl_messages.h"
#include "cl/run/run_files.h"
#include "cl/run/work_store.h"
#include "common/numbers.h"

namespace {

void ComposeAt(PrComm* pc, PrPart* part, int32_t position, int mode) {
    PrCompose* c = pc->compose;
    c->position = part->e.nLabelBase + position;
    c->mode = mode;
    PR_ComposeItem(c, 0);
}

void SetupCompose(PrComm* pc, PrPart* part, int width) {
    PrCompose* c = pc->compose;
    c->formats = part->fmt;
    c->unitext = lpads->bUnitext;
    c->tags = &pc->tags;
    c->width = width;
    c->indent = 0;
    c->outMode = pc->outMode;
    c->ignoreMargins = 0;
    c->rowLabel = 0;
}

void Place(PrComm* pc, PrPart* part, int width, int offset, bool centre) {
    if (centre) PR_CentreLines(pc);
    PR_EmitLine(pc, part, 0, 99, width, offset);
}

// Composes print code n (mode 0) into a reset block; false when the table has no text n.
bool Code(PrComm* pc, PrPart* part, int n) {
    PR_ComposeReset(pc->compose);
    return PR_RunPrintCode(pc, part, n) != 0;
}

struct Column {
    int label; // index in pc->cols
    int first, last;
};

struct TableState {
    std::vector<Column> page; // columns of the current column page
    int nextLabel = 0;        // first column label of the next column page
    int headingLines = 0;
    std::vector<std::vector<std::pair<int, std::wstring>>> headings; // per heading line: (column, text)
    // The unweighted figures of the row and the column bases of the grid row's parts, by grid column.
    std::vector<const double*> unweighted, ubases, wbases;
    int belowMinAll = 0; // the table as a whole is below the minimum-show setting
};

// Places one figure line of the row into the page buffer at the page's columns.
// With measure set nothing is placed or counted; the values of the cells that overflow go to overflow.
void FormatCell(PrComm* pc, PrPart* part, TableState& ts, const std::vector<const double*>& values, int kind,
                int lineDecimals, bool measure = false, std::vector<double>* overflow = nullptr,
                int rowD = 0) {
    PrNumberStyle style;
    style.pnn = PR_Format(part, FMT_PNN) != 0;
    style.pcz = PR_Format(part, FMT_PCZ) != 0;
    style.cit = PR_Format(part, FMT_CIT) != 0;
    style.zbd = PR_Format(part, FMT_ZBD) != 0;
    style.dpl = PR_Format(part, FMT_DPL) != 0;
    PrNumberFlags flags;
    bool pct = kind >= 4 && kind <= 6;
    bool percent = PR_Format(part, FMT_PCS) != 0 && PR_Format(part, FMT_SFR) == 100 &&
                   ((kind <= 2 && PR_Format(part, FMT_PCT) != 0) || pct);
    double sfx = part->sfx != 0 ? part->sfx : 1;
    int mrc = PR_Format(part, FMT_MRC);
    int ibm = 0;
    (void)ibm;
    for (const Column& col : ts.page) {
        const ColumnLabel& cl = pc->cols[(size_t)col.label];
        if (kind == 5 && cl.col < 1) continue;
        if (cl.part < 0 || cl.part >= (int)values.size()) continue;
        double v = values[(size_t)cl.part][cl.col - 1];
        if (kind <= 3 && v != MISSING_DOUBLE) v /= sfx;
        int width = col.last - col.first + 1 - mrc;
        if (width < 1) width = 1;
        // Decimals: the row's "<D" for all but percentages, then the column's own for counts or
        // percentages.
        int decimals = lineDecimals;
        if (rowD > 0 && !(kind >= 4 && kind <= 7)) decimals = rowD - 1;
        if (kind <= 3 && cl.dpt > 0) decimals = cl.dpt - 1;
        if (kind >= 4 && kind <= 7 && cl.dpr > 0) decimals = cl.dpr - 1;
        // Cells under the minimum-show setting or MCB show a mark instead of their figure.
        std::wstring limit;
        int minShow = pc->run != nullptr ? pc->run->nMinShow : 0;
        if (ts.belowMinAll && minShow > 0) {
            limit = L"<<";
        } else if ((size_t)cl.part < ts.ubases.size() && (size_t)cl.part < ts.unweighted.size()) {
            int c = cl.col - 1;
            limit =
                PR_ShowLimitText(minShow, PR_Format(part, FMT_MCB), PR_FormatChar(part, FMT_CMS, L'D'),
                                 ts.ubases[(size_t)cl.part][c], ts.wbases[(size_t)cl.part][c],
                                 ts.unweighted[(size_t)cl.part][0], ts.unweighted[(size_t)cl.part][c], kind);
        }
        if (!limit.empty()) {
            if (measure) continue;
            wchar_t mark[PR_PAGE_WIDTH + 2];
            for (int k = 0; k < width; ++k)
                mark[k] = L' ';
            for (size_t k = 0; k < limit.size() && (int)k < width; ++k)
                mark[width - limit.size() + k] = limit[k];
            PR_PlaceText(pc, col.first, mark, width);
            continue;
        }
        wchar_t out[PR_PAGE_WIDTH + 2];
        out[width] = L' ';
        wchar_t zero = pct ? PR_FormatChar(part, FMT_CZP, L'-') : PR_FormatChar(part, FMT_CAZ, L'-');
        int r = PR_NumberToText(style, &flags, v, out, width, decimals, percent ? 1 : 0, zero,
                                PR_FormatChar(part, FMT_CNZ, L'*'), PR_FormatChar(part, FMT_CUV, L'-'), 0);
        bool after = out[width] != L' ' && (out[width] == L'%' || out[width] == L')');
        if (r == 1 && overflow != nullptr) overflow->push_back(v);
        if (measure) continue;
        if (r == 1) pc->tooBig++;
        PR_PlaceText(pc, col.first, out, width);
        if (after && col.first + width <= PR_PAGE_WIDTH) pc->page[col.first + width] = out[width];
    }
    if (measure) return;
    pc->discarded += flags.decimalsDiscarded;
    if (flags.undefinedPrinted) pc->undefinedPrinted = 1;
    if (flags.zeroPrinted) pc->zeroPrinted = 1;
    if (flags.nearlyZeroPrinted) pc->nearlyZeroPrinted = 1;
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

} // namespace

std::wstring PR_ShowLimitText(int minShow, int mcb, wchar_t cms, double unweightedBase, double weightedBase,
                              double rowUnweighted, double cellUnweighted, int kind) {
    double base = unweightedBase;
    if (base == 0 || base == MISSING_DOUBLE) base = weightedBase;
    bool known = base != 0 && base != MISSING_DOUBLE;
    if (minShow > 0) {
        bool below = known && base < minShow;
        if (!below && kind <= 7) {
            below = (rowUnweighted != MISSING_DOUBLE && rowUnweighted < minShow) ||
                    (cellUnweighted != MISSING_DOUBLE && cellUnweighted < minShow);
        }
        if (below) return cms == L'D' ? std::wstring(L"<<") : std::wstring{cms, L' '};
    }
    if (mcb > 0 && known && base <= mcb) return L"**";
    return L"";
}

std::wstring PR_EditLevelFootnote(std::wstring text, const int levels[4], wchar_t sma, wchar_t smb) {
    const wchar_t* names[4] = {L"SLA", L"SLB", L"SLC", L"SLD"};
    for (int k = 0; k < 4; ++k) {
        size_t at = text.find(names[k]);
        if (at == std::wstring::npos) continue;
        char level[8];
        if (PR_SigLevelText(levels[k], level) == 0) {
            text.resize(at >= 2 ? at - 2 : 0); // the level not set and its separator go
            continue;
        }
        text.replace(at, 3, std::wstring(level, level + strlen(level)));
    }
    std::wstring mm = sma == smb ? std::wstring(2, sma) : std::wstring(1, smb);
    for (size_t at = 0; (at = text.find(L"MM", at)) != std::wstring::npos; at += mm.size())
        text.replace(at, 2, mm);
    for (size_t at = 0; (at = text.find(L'M', at)) != std::wstring::npos; ++at)
        text[at] = sma;
    return text;
}

void PR_CumulativeReach(double* row, int columns, int insertions) {
    if (insertions < 1 || insertions > 5) return;
    int triples = (columns - 1) / 3;
    for (int t = 0; t < triples; ++t) {
        double* x = row + 2 + 3 * t;
        double X = x[0], Y = x[1], Z = x[2];
        double g = Y / 2 + Z, h = Z + Y, f = X + Y + Z;
        double fig[6] = {0, 0, 0, 0, 0, 0};
        int count = insertions < 2 ? 2 : insertions;
        for (int m = 1; m <= count; ++m) {
            double v;
            if (h <= g) {
                v = g;
            } else if (h >= 2 * g) {
                v = m * g;
                if (v > f) v = f;
            } else if (m == 1) {
                v = g;
            } else if (m == 2) {
                v = h;
            } else {
                double a = (h - g) / (2 * g - h - g * g / f);
                double b = (1 - g / f) * a;
                v = (m + b - 2) / (m + a - 1) * (fig[m - 1] - fig[m - 2]) + fig[m - 1];
                if (v > f) v = f;
            }
            fig[m] = v;
        }
        double first = fig[1], second = fig[2];
        x[0] = first;
        x[1] = second;
        x[2] = fig[insertions];
    }
}

int PR_RunPrintCode(PrComm* pc, PrPart* part, int n) {
    PrCompose* c = pc->compose;
    if (n < 1 || n > 50 || part->special[n] == 0) {
        if (n == 50) {
            PR_ComposeReset(c);
            PR_ComposeText(c, L"---", 3, 0, 1);
        } else {
            PR_TableMessage(pc, part, 228, ".ILF special");
        }
        return 0;
    }
    c->position = part->e.nLabelBase + part->special[n];
    if (n == 27 || n == 28 || n == 29) {
        int f = n == 27 ? FMT_CUV : n == 28 ? FMT_CAZ : FMT_CNZ;
        wchar_t prefix[7] = L"  ? = ";
        prefix[2] = PR_FormatChar(part, f, L'-');
        PR_ComposeText(c, prefix, 6, !c->fresh, 1);
        c->mode = 2;
    } else {
        c->mode = 0;
    }
    PR_ComposeItem(c, 0);
    int32_t after = c->position;
    if (n == 49) {
        wchar_t text[952];
        PR_LineText(c, 0, text, 952);
        int levels[4] = {PR_Format(part, FMT_SLA), PR_Format(part, FMT_SLB), PR_Format(part, FMT_SLC),
                         PR_Format(part, FMT_SLD)};
        std::wstring edited = PR_EditLevelFootnote(text, levels, PR_FormatChar(part, FMT_SMA, L'+'),
                                                   PR_FormatChar(part, FMT_SMB, L'+'));
        PR_ComposeReset(c);
        PR_ComposeText(c, edited.c_str(), (int)edited.size(), 0, 0);
    }
    return after;
}

namespace {

// Lays the column labels of the part out on one column page from ts.nextLabel on.
void ComposeHeadings(PrComm* pc, PrPart* part, TableState& ts, int lastCol) {
    ts.page.clear();
    ts.headings.clear();
    int rlw = PR_Format(part, FMT_RLW);
    int clg = PR_Format(part, FMT_CLG);
    int avail = part->width - rlw - 2 * clg;
    int at = rlw; // last used page column
    int firstData = ts.nextLabel;
    std::vector<int> order;
    // Totals on every column page unless TTR.
    for (int i = part->firstCol; i < part->lastCol; ++i)
        if (pc->cols[(size_t)i].first && pc->cols[(size_t)i].state == 0) order.push_back(i);
    int i = firstData;
    ts.nextLabel = 0;
    std::vector<int> dataCols;
    for (; i < lastCol; ++i) {
        const ColumnLabel& cl = pc->cols[(size_t)i];
        if (cl.first && cl.part == 0) continue; // repeated at the front of every column page
        if (cl.state != 0) continue;
        if (cl.pageBreak && !dataCols.empty()) {
            ts.nextLabel = i;
            break;
        }
        dataCols.push_back(i);
    }
    std::vector<std::vector<std::wstring>> texts;
    int maxLines = 0;
    int dataPlaced = 0;
    auto place = [&](int label, bool data) -> bool {
        const ColumnLabel& cl = pc->cols[(size_t)label];
        int first = at + clg + 1;
        int last = first + cl.width - 1;
        if (last - rlw > avail && data && dataPlaced > 0) return false;
        ts.page.push_back({label, first, last});
        at = last;
        if (data) ++dataPlaced;
        // Compose the label whole, blank a closing "+?+", then split it to the column width.
        std::vector<std::wstring> lines;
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
        std::vector<std::wstring> whole;
        for (int k = 0; k < c->nLines; ++k) {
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
        c->width = cl.width;
        for (size_t k = 0; k < whole.size(); ++k)
            PR_ComposeText(c, whole[k].c_str(), (int)whole[k].size(), 0, 0);
        if (c->nLines > 1 && PR_Format(part, FMT_WSH) != 0) PR_TableMessage(pc, part, 429, "H=");
        for (int k = 0; k < c->nLines; ++k) {
            wchar_t buf[PR_PAGE_WIDTH + 1];
            PR_LineText(c, k, buf, PR_PAGE_WIDTH);
            std::wstring s2 = buf;
            if ((int)s2.size() > cl.width) s2.resize((size_t)cl.width);
            lines.push_back(s2);
        }
        while (lines.size() > 1 && lines.back().find_first_not_of(L' ') == std::wstring::npos)
            lines.pop_back();
        texts.push_back(lines);
        if ((int)lines.size() > maxLines) maxLines = (int)lines.size();
        return true;
    };
    for (int label : order)
        place(label, false);
    for (size_t k = 0; k < dataCols.size(); ++k)
        if (!place(dataCols[k], true)) {
            ts.nextLabel = dataCols[k];
            break;
        }
    if (maxLines > 16) {
        PR_TableMessage(pc, part, 422, "H=");
        maxLines = 16;
    }
    ts.headingLines = maxLines;
    ts.headings.assign((size_t)maxLines, {});
    for (size_t k = 0; k < ts.page.size(); ++k) {
        const std::vector<std::wstring>& lines = texts[k];
        int n = (int)lines.size() < maxLines ? (int)lines.size() : maxLines;
        int top = PR_Format(part, FMT_BAL) != 0 ? maxLines - n : 0;
        for (int l = 0; l < n; ++l) {
            const std::wstring& s = lines[(size_t)l];
            int col = ts.page[k].last - (int)s.size() + 1; // right-aligned at the column's end
            ts.headings[(size_t)(top + l)].push_back({col, s});
        }
    }
}

struct Writer {
    PrComm* pc = nullptr;
    PrPart* part = nullptr; // the part whose settings shape the pages: the first of the group
    TableState ts;
    int continuation = 0;
    std::vector<PrPart*> rowParts;           // the parts of the grid row being printed, by grid column
    std::vector<std::vector<double>> bases;  // their column bases (total rows)
    std::vector<std::vector<double>> sums;   // their running sums of CRV
    std::vector<std::vector<double>> ubases; // their unweighted column bases
    std::vector<std::vector<double>> urow;   // the unweighted figures of the row being printed

    // Starts grid row: its parts, their bases from their total rows, running sums cleared.
    void SetRow(const std::vector<PrPart*>& parts) {
        rowParts = parts;
        bases.assign(parts.size(), std::vector<double>(PR_WORK, 0));
        sums.assign(parts.size(), std::vector<double>(PR_WORK, 0));
        ubases.assign(parts.size(), std::vector<double>(PR_WORK, 0));
        urow.assign(parts.size(), std::vector<double>(PR_WORK, 0));
        ts.wbases.clear();
        ts.ubases.clear();
        ts.unweighted.clear();
        for (size_t g = 0; g < parts.size(); ++g) {
            PR_LoadRow(pc, parts[g], 1);
            memcpy(bases[g].data(), pc->work[0], sizeof pc->work[0]);
            memcpy(ubases[g].data(), pc->work[1], sizeof pc->work[1]);
            ts.wbases.push_back(bases[g].data());
            ts.ubases.push_back(ubases[g].data());
            ts.unweighted.push_back(urow[g].data());
        }
        ts.belowMinAll = parts.empty() ? 0 : parts[0]->belowMin;
    }

    int Width() { return part->width; }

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

    // The last line the body may use: LPP less the job footer and the footnotes the page may need.
    void Room() {
        int lpp = PR_Format(part, FMT_LPP);
        pc->lpp = lpp;
        PrCompose* c = pc->compose;
        int width = Width() - PR_Format(part, FMT_IBF);
        pc->footerLines = 0;
        if (part->special[21] != 0) {
            SetupCompose(pc, part, width);
            Code(pc, part, 21);
            bool blank = c->nLines == 1 && c->line[0].length == 0;
            if (!blank) pc->footerLines = c->nLines;
        }
        int notes = 0;
        if (PR_Format(part, FMT_FUV) != 0 || PR_Format(part, FMT_FAZ) != 0 || PR_Format(part, FMT_FNZ) != 0)
            ++notes;
        if (part->e.nFT != 0) {
            SetupCompose(pc, part, width);
            PR_ComposeReset(c);
            if (part->special[26]) PR_RunPrintCode(pc, part, 26);
            c->position = part->e.nLabelBase + part->e.nFT;
            c->mode = part->special[26] ? 2 : 0;
            PR_ComposeItem(c, 0);
            notes += c->nLines;
        }
        int room = lpp - pc->footerLines - notes;
        if (notes > 0 || pc->footerLines > 0) room -= PR_Format(part, FMT_LBF);
        pc->room = lpp < 10 ? 32000 : room;
    }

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

    void ColumnHeadings() {
        PR_SkipLines(pc, part, PR_Format(part, FMT_LBH));
        for (const auto& line : ts.headings) {
            for (const auto& piece : line)
                PR_PlaceText(pc, piece.first, piece.second.data(), (int)piece.second.size());
            PR_FlushPage(pc, part);
        }
        if (PR_Format(part, FMT_UCL) != 0) ColumnMarks(L'-');
        // Low bases flagged: "***" ending at the column's end where its base is at most MCF.
        int mcf = PR_Format(part, FMT_MCF);
        if (mcf > 0) {
            PR_WriteBlankLine(pc, part);
            for (const Column& col : ts.page) {
                const ColumnLabel& cl = pc->cols[(size_t)col.label];
                if (cl.col < 2 || (size_t)cl.part >= bases.size()) continue;
                double base = bases[(size_t)cl.part][cl.col - 1];
                if (base == MISSING_DOUBLE || base <= mcf)
                    for (int k = 0; k < 3; ++k)
                        if (col.last - k >= 1) pc->page[col.last - k] = L'*';
            }
            PR_FlushPage(pc, part);
        }
        PR_SkipLines(pc, part, PR_Format(part, FMT_LAH));
    }

    int LabelLines(const RowLabel& r, std::vector<std::wstring>& lines) {
        PrCompose* c = pc->compose;
        int w = (r.row == 0 ? PR_Format(part, FMT_RHW) : PR_Format(part, FMT_RLW)) - PR_Format(part, FMT_IBR);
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
            wchar_t num[16];
            swprintf(num, 16, L"%5d", r.row - 1);
            PR_ComposeText(c, num, -1, 0, 0);
        }
        lines.clear();
        int rmx = PR_Format(part, FMT_RMX);
        for (int k = 0; k < c->nLines && (rmx <= 0 || k < rmx); ++k) {
            wchar_t buf[PR_PAGE_WIDTH + 1];
            PR_LineText(c, k, buf, PR_PAGE_WIDTH);
            int left = c->line[k].left > 0 && c->line[k].left < w ? c->line[k].left : 0;
            lines.push_back(std::wstring((size_t)left, L' ') + buf);
        }
        c->indent = 0;
        return (int)lines.size();
    }

    // Prints one row; 1 when it does not fit on the page.
    int Row(const RowLabel& r, bool totalRow, bool check = false, int extra = 0) {
        std::vector<std::wstring> label;
        int k = LabelLines(r, label);
        bool heading = r.row == 0;
        int s = totalRow ? PR_Format(part, FMT_LBB) : PR_Format(part, FMT_LBR);
        if (k < PR_Format(part, FMT_RMN)) s += PR_Format(part, FMT_RMN) - k;
        // Figure kinds of the lines; 90 the unweighted and 91 the effective figures.
        std::vector<int> lines;
        if (r.kind == 2 || r.kind == 3) {
            lines.push_back(r.kind == 2 ? 90 : 91);
        } else if (!heading) {
            if (PR_Format(part, FMT_PUC) != 0) lines.push_back(90);
            if (PR_Format(part, FMT_PEC) != 0) lines.push_back(91);
            // "<X": no counts; "<R": no percentages. A base row ("<B") prints its counts too.
            bool counts =
                totalRow || r.base || PR_Format(part, FMT_PRC) != 0 || PR_Format(part, FMT_FTC) != 0;
            if (counts && r.x == 0) lines.push_back(totalRow ? 1 : 0);
            if (r.r == 0) {
                bool baseRow = totalRow || r.base;
                if (PR_Format(part, FMT_RTV) != 0 && (!baseRow || PR_Format(part, FMT_RBL) != 0))
                    lines.push_back(4);
                if (PR_Format(part, FMT_RTH) != 0) lines.push_back(5);
                if (PR_Format(part, FMT_RTT) != 0) lines.push_back(6);
            }
        }
        int f = (int)lines.size();
        // The figures of each line and grid column; the running sums of CRV are kept back until the
        // row is printed.
        size_t parts = rowParts.size();
        std::vector<std::vector<std::vector<double>>> figures((size_t)f,
                                                              std::vector<std::vector<double>>(parts));
        std::vector<int> decimals;
        std::vector<std::vector<double>> savedSums = sums;
        for (int kind : lines)
            decimals.push_back(kind <= 3 || kind >= 90 ? PR_Format(part, FMT_DPT) : PR_Format(part, FMT_DPR));
        for (size_t g = 0; g < parts && f > 0; ++g) {
            PrPart* q = rowParts[g];
            PR_LoadRow(pc, q, r.row);
            int cols = q->stride + 1;
            int cum = PR_Format(q, FMT_CUM);
            if (cum > 2) PR_CumulativeReach(pc->work[0], q->stride, cum);
            memcpy(urow[g].data(), pc->work[1], sizeof pc->work[1]);
            memcpy(pc->cumulative, sums[g].data(), sizeof pc->cumulative);
            for (int i = 0; i < f; ++i) {
                int kind = lines[(size_t)i];
                std::vector<double> values((size_t)cols + 8, MISSING_DOUBLE);
                if (kind <= 3 || kind >= 90) {
                    const double* from = kind == 90 ? pc->work[1] : kind == 91 ? pc->work[2] : pc->work[0];
                    for (int k2 = 0; k2 < cols; ++k2)
                        values[(size_t)k2] = from[k2];
                } else if (kind == 4) {
                    PR_Percentages(pc, q, pc->work[0], bases[g].data(), values.data(), 1, cols);
                } else if (kind == 5) {
                    double rowBase[1] = {pc->work[0][1]};
                    PR_Percentages(pc, q, pc->work[0], rowBase, values.data(), 3, cols);
                } else {
                    double all[1] = {bases[g][1]};
                    PR_Percentages(pc, q, pc->work[0], all, values.data(), 3, cols);
                }
                figures[(size_t)i][g] = std::move(values);
            }
            memcpy(sums[g].data(), pc->cumulative, sizeof pc->cumulative);
        }
        auto byPart = [&](int i) {
            std::vector<const double*> v;
            for (size_t g = 0; g < parts; ++g)
                v.push_back(figures[(size_t)i][g].data());
            return v;
        };
        // Lines of full values under the figure lines (PNL) count against the page's room.
        std::vector<std::vector<std::wstring>> extraLines((size_t)f);
        int pnl = 0;
        if (PR_Format(part, FMT_PNL) != 0)
            for (int i = 0; i < f; ++i) {
                std::vector<double> over;
                int kind = lines[(size_t)i] >= 90 ? 9 : lines[(size_t)i];
                FormatCell(pc, part, ts, byPart(i), kind, decimals[(size_t)i], true, &over, r.d);
                extraLines[(size_t)i] = OverflowLines(over, Width());
                pnl += (int)extraLines[(size_t)i].size();
            }
        int end = pc->line + extra + s + (f > 0 ? f + k - 1 : k) + pnl;
        if (end > pc->room || check) {
            sums = savedSums;
            if (end > pc->room) return 1;
            return 10 + end - pc->line; // 10 and more: it fits
        }
        PR_SkipLines(pc, part, s);
        int offset = PR_Format(part, FMT_IBR) + 1;
        for (int i = 0; i < k - 1; ++i) {
            PR_PlaceText(pc, offset, label[(size_t)i].data(), (int)label[(size_t)i].size());
            PR_FlushPage(pc, part);
        }
        if (k > 0) PR_PlaceText(pc, offset, label[(size_t)k - 1].data(), (int)label[(size_t)k - 1].size());
        if (f == 0) {
            PR_FlushPage(pc, part);
            return 0;
        }
        // A base row's figures are the column bases of the rows after it.
        if (r.base && !totalRow)
            for (size_t g = 0; g < parts; ++g) {
                PR_LoadRow(pc, rowParts[g], r.row);
                memcpy(bases[g].data(), pc->work[0], sizeof pc->work[0]);
            }
        for (int i = 0; i < f; ++i) {
            FormatCell(pc, part, ts, byPart(i), lines[(size_t)i] >= 90 ? 9 : lines[(size_t)i],
                       decimals[(size_t)i], false, nullptr, r.d);
            PR_FlushPage(pc, part);
            for (const std::wstring& x : extraLines[(size_t)i]) {
                PR_PlaceText(pc, 1, x.data(), (int)x.size());
                PR_FlushPage(pc, part);
            }
        }
        return 0;
    }

    void EndPage(bool last) {
        PR_TableFootnotes(pc, part, last ? 1 : 0);
        pc->pageOpen = 0;
    }
};

} // namespace

void PR_TableFootnotes(PrComm* pc, PrPart* part, int last) {
    if (pc->held) PR_FlushPage(pc, part);
    bool due = false;
    if (last || PR_Format(part, FMT_FTL) == 0) {
        PrCompose* c = pc->compose;
        int width = part->width - PR_Format(part, FMT_IBF);
        bool centre = PR_Format(part, FMT_CNF) != 0;
        PR_ComposeReset(c);
        c->width = width;
        bool any = false;
        if (PR_Format(part, FMT_FUV) != 0 && pc->undefinedPrinted && part->special[27]) {
            PR_RunPrintCode(pc, part, 27);
            any = true;
        }
        if (PR_Format(part, FMT_FAZ) != 0 && pc->zeroPrinted && part->special[28]) {
            PR_RunPrintCode(pc, part, 28);
            any = true;
        }
        if (PR_Format(part, FMT_FNZ) != 0 && pc->nearlyZeroPrinted && part->special[29]) {
            PR_RunPrintCode(pc, part, 29);
            any = true;
        }
        if (any) {
            PR_SkipLines(pc, part, PR_Format(part, FMT_LBF));
            due = true;
            PR_SplitLastLine(c);
            if (centre) PR_CentreLines(pc);
            PR_EmitLine(pc, part, 0, 99, width, PR_Format(part, FMT_IBF) + 1);
        }
        if (part->e.nFT != 0) {
            if (!due) PR_SkipLines(pc, part, PR_Format(part, FMT_LBF));
            PR_ComposeReset(c);
            c->width = width;
            if (part->special[26]) PR_RunPrintCode(pc, part, 26);
            c->position = part->e.nLabelBase + part->e.nFT;
            c->mode = part->special[26] ? 2 : 0;
            PR_ComposeItem(c, 0);
            if (centre) PR_CentreLines(pc);
            PR_EmitLine(pc, part, 0, 99, width, PR_Format(part, FMT_IBF) + 1);
        }
    }
    if (pc->footerLines > 0 && part->special[21] != 0) {
        int skip = PR_Format(part, FMT_LPP) - pc->line - pc->footerLines;
        PR_SkipLines(pc, part, skip > 0 ? skip : 0);
        PrCompose* c = pc->compose;
        PR_ComposeReset(c);
        c->width = part->width - PR_Format(part, FMT_IBF);
        PR_RunPrintCode(pc, part, 21);
        if (PR_Format(part, FMT_CNF) != 0) PR_CentreLines(pc);
        PR_EmitLine(pc, part, 0, 99, c->width, PR_Format(part, FMT_IBF) + 1);
        if (pc->held) PR_FlushPage(pc, part);
    }
    pc->undefinedPrinted = pc->zeroPrinted = pc->nearlyZeroPrinted = 0;
}

int PR_PrintTable(PrComm* pc, int linesBefore) {
    pc->tooBig = pc->discarded = pc->horizontal = 0;
    if (pc->parts.empty()) return 0;
    int across = pc->across > 0 ? pc->across : 1, down = pc->down > 0 ? pc->down : 1;
    auto at = [&](int gr, int gc) -> PrPart* {
        size_t i = (size_t)(pc->groupMode == 1 ? gc * down + gr : gr * across + gc);
        return i < pc->parts.size() ? &pc->parts[i] : nullptr;
    };
    PrPart* lead = at(0, 0);
    Writer w;
    w.pc = pc;
    w.part = lead;
    snprintf(pc->tags.ident, sizeof pc->tags.ident, "%s", lead->ident);
    PR_LoadRow(pc, lead, 1);
    pc->tags.totalCell = pc->work[0][1];
    int lastCol = lead->lastCol;
    for (int gc = 0; gc < across; ++gc)
        if (at(0, gc) != nullptr && at(0, gc)->lastCol > lastCol) lastCol = at(0, gc)->lastCol;
    w.ts.nextLabel = lead->firstCol;
    int horizontalPart = 0;
    bool firstPage = true;
    do {
        ComposeHeadings(pc, lead, w.ts, lastCol);
        pc->tags.horizontalPart = horizontalPart++;
        w.continuation = 0;
        bool below = firstPage && linesBefore > 0 && pc->pageOpen;
        if (below) {
            w.Room();
            if (pc->line + linesBefore + 2 <= pc->room)
                PR_SkipLines(pc, lead, linesBefore);
            else {
                w.EndPage(true);
                below = false;
            }
        }
        bool needHead = true;
        for (int gr = 0; gr < down; ++gr) {
            PrPart* rowLead = at(gr, 0);
            if (rowLead == nullptr) break;
            std::vector<PrPart*> parts;
            for (int gc = 0; gc < across; ++gc)
                if (at(gr, gc) != nullptr) parts.push_back(at(gr, gc));
            w.SetRow(parts);
            pc->tableListed = 0;
            if (pc->run != nullptr) RunStatusText(pc->run, 2, rowLead->outputAs);
            // Total rows first, or last under TTB.
            bool ttb = PR_Format(lead, FMT_TTB) != 0;
            std::vector<size_t> order;
            for (int pass = 0; pass < 2; ++pass)
                for (int i = rowLead->firstRow; i < rowLead->lastRow; ++i) {
                    bool total = pc->rows[(size_t)i].row == 1;
                    if (!ttb ? pass == 0 : (pass == 0) != total) order.push_back((size_t)i);
                }
            bool totalsMarked = false;
            std::vector<size_t> repeated; // rows marked "<O" n, printed again on later pages
            size_t next = 0;
            while (true) {
                if (needHead) {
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
                    // A continued page repeats the total rows, then the "<O" rows printed so far.
                    if (w.continuation && !ttb && totalsMarked) {
                        for (size_t i : order)
                            if (pc->rows[i].row == 1 && pc->rows[i].state == 0) w.Row(pc->rows[i], true);
                        if (PR_Format(lead, FMT_UCB) != 0) w.ColumnMarks(L'-');
                        if (PR_Format(lead, FMT_PCB) != 0) w.ColumnMarks(L'%');
                        for (int n = 1; n <= 5; ++n)
                            for (size_t i : repeated)
                                if (pc->rows[i].o == n) w.Row(pc->rows[i], false);
                    }
                }
                int startLine = pc->line;
                bool full = false;
                for (; next < order.size(); ++next) {
                    const RowLabel& r = pc->rows[order[next]];
                    if (!totalsMarked && r.row != 1 && !ttb) {
                        totalsMarked = true;
                        if (PR_Format(lead, FMT_UCB) != 0) w.ColumnMarks(L'-');
                        if (PR_Format(lead, FMT_PCB) != 0) w.ColumnMarks(L'%');
                    }
                    if (r.state != 0 || r.kind == 52) continue;
                    if (r.kind >= 91) {
                        // A heading stays on the page of the row after it.
                        size_t after = next + 1;
                        while (after < order.size() && pc->rows[order[after]].state != 0)
                            ++after;
                        if (after < order.size() && pc->rows[order[after]].kind < 51) {
                            int need = w.Row(r, false, true);
                            if (need == 1 || w.Row(pc->rows[order[after]], false, true, need - 10) == 1) {
                                full = true;
                                break;
                            }
                        }
                    }
                    if (w.Row(r, r.row == 1) != 0) {
                        full = true;
                        break;
                    }
                    if (r.o >= 1 && r.o <= 5) repeated.push_back(order[next]);
                }
                if (!full) break;
                if (pc->line == startLine) {
                    PR_TableMessage(pc, rowLead, 422, "overflow");
                    break;
                }
                w.EndPage(false);
                w.continuation = 1;
                needHead = true;
                if (pc->run != nullptr && PR_CheckStop(pc) != 0) return -1;
            }
        }
        if (w.ts.nextLabel != 0) w.EndPage(true);
    } while (w.ts.nextLabel != 0);
    // Reports of the table.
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
    return 0;
}
