// The current table gathered for the CSV and XtabML writers: its texts, columns and rows, with the
// figures of each row taken from the table's figures.
#include "cl/print/pr_outrows.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cl/print/pr_figures.h"
#include "cl/print/pr_layout.h"
#include "cl/print/pr_page.h"
#include "cl/print/pr_tablestats.h"
#include "common/numbers.h"

namespace {

// Line k of the composed block without its outer blanks.
std::wstring TrimmedLine(PrCompose* c, int k) {
    wchar_t buf[PR_PAGE_WIDTH + 1];
    PR_LineText(c, k, buf, PR_PAGE_WIDTH);
    std::wstring s = buf;
    while (!s.empty() && s.back() == L' ')
        s.pop_back();
    size_t lead = s.find_first_not_of(L' ');
    return lead == std::wstring::npos ? std::wstring() : s.substr(lead);
}

// The PLM tags of a composed line's layout.
std::wstring LineTags(const ComposedLine& l) {
    std::wstring out;
    if (l.just == PR_JUST_LEFT) out += L"<JL>";
    if (l.just == PR_JUST_CENTRE) out += L"<JC>";
    if (l.just == PR_JUST_RIGHT) out += L"<JR>";
    if (l.join) out += L"<J+>";
    if (l.left > 0) out += L"<ML" + std::to_wstring(l.left) + L">";
    if (l.right > 0) out += L"<MR" + std::to_wstring(l.right) + L">";
    return out;
}

// The PLM tags of the block as a whole.
std::wstring BlockTags(PrCompose* c) {
    std::wstring out;
    if (c->counter['I' - 'A'] > 0) out += L"<I" + std::to_wstring(c->counter['I' - 'A']) + L">";
    if (c->counter['P' - 'A'] > 0) out += L"<P>";
    if (c->counter['U' - 'A'] > 0) out += L"<U>";
    return out;
}

// The composed lines of the block joined by blanks; with PLM joined by "*", each followed by the tags
// of its layout, and the block's own tags at the end.
std::wstring Joined(PrComm* pc, bool plm = false) {
    std::wstring out;
    PrCompose* c = pc->compose;
    for (int k = 0; k < c->nLines; ++k) {
        std::wstring s = TrimmedLine(c, k);
        if (s.empty()) continue;
        if (!out.empty()) out += plm ? L'*' : L' ';
        out += s;
        if (plm) out += LineTags(c->line[k]);
    }
    if (plm && !out.empty()) out += BlockTags(c);
    return out;
}

// The composed lines of the block as page lines, joined as above: a line with the join mark goes on
// with the next one; empty lines are left out.
std::vector<std::wstring> JoinedLines(PrComm* pc, bool plm) {
    std::vector<std::wstring> out;
    PrCompose* c = pc->compose;
    std::wstring blockTags = plm ? BlockTags(c) : std::wstring();
    std::wstring cur;
    for (int k = 0; k < c->nLines; ++k) {
        std::wstring s = TrimmedLine(c, k);
        const ComposedLine& l = c->line[k];
        if (!s.empty()) {
            if (!cur.empty()) cur += plm ? L'*' : L' ';
            cur += s;
            if (plm) cur += LineTags(l);
        }
        if (l.join && k + 1 < c->nLines) continue;
        if (!cur.empty()) out.push_back(cur + blockTags);
        cur.clear();
    }
    return out;
}

// The text of the label item at a position, its lines joined (PLM: kept apart).
std::wstring LabelAt(PrComm* pc, PrPart* part, int32_t position) {
    PR_SetupCompose(pc, part, PR_PAGE_WIDTH - 5);
    PR_ComposeAt(pc, part, position, 1);
    return Joined(pc, PR_Format(part, FMT_PLM) != 0);
}

// The text of print code n, its lines joined; empty when the table has none.
std::wstring CodeText(PrComm* pc, PrPart* part, int n) {
    PR_SetupCompose(pc, part, PR_PAGE_WIDTH - 5);
    if (!PR_ComposeCode(pc, part, n)) return std::wstring();
    return Joined(pc, PR_Format(part, FMT_PLM) != 0);
}

// A number five characters wide, the label of a row or column without a text.
std::wstring Number5(int n) {
    wchar_t num[16];
    swprintf(num, 16, L"%5d", n);
    return num;
}

// A label's score for the tables files under PSV: " (" + the value with PSD decimals + ")"; empty
// without PSV or without a score.
std::wstring ScoreSuffix(const PrPart* part, double value) {
    if (PR_Format(part, FMT_PSV) == 0 || value == MISSING_DOUBLE) return std::wstring();
    PrNumberStyle style;
    style.pnn = false;
    style.zbd = true;
    style.cit = false;
    PrNumberFlags flags;
    const int width = 40;
    wchar_t out[width + 2];
    out[width] = L' ';
    if (PR_NumberToText(style, &flags, value, out, width, PR_Format(part, FMT_PSD), 0, L'0', L'0', L' ', 0) !=
        0)
        return std::wstring();
    std::wstring text(out, (size_t)width);
    text.erase(0, text.find_first_not_of(L' '));
    return L" (" + text + L")";
}

// The statistics rows of block 1 or 2 of the grid row whose parts stand under the grid columns (own:
// the text-only label naming the mean).
void OutStatRows(PrComm* pc, const std::vector<PrPart*>& parts, const RowLabel* own, int block,
                 const std::vector<const ColumnLabel*>& cols, std::vector<PrOutRow>* rows) {
    PrPart* part = parts.empty() ? nullptr : parts[0];
    if (part == nullptr || part->stats.empty()) return;
    auto partOf = [&](const ColumnLabel* cl) -> PrPart* {
        return (size_t)cl->part < parts.size() ? parts[(size_t)cl->part] : nullptr;
    };
    for (const PrStatLine& sl : PR_StatLines(part, block, true)) {
        PrOutRow o;
        o.kind = PrOutRow::Statistic;
        o.label = sl.stat == 4 && own != nullptr ? LabelAt(pc, part, own->text)
                  : sl.code > 0                  ? CodeText(pc, part, sl.code)
                                                 : sl.text;
        // A label over several lines keeps them for the CSV file.
        if ((sl.stat == 4 && own != nullptr) || sl.code > 0) {
            o.lines = JoinedLines(pc, PR_Format(part, FMT_PLM) != 0);
            if (o.lines.size() < 2) o.lines.clear();
        }
        o.distribution = block == 2;
        o.decimals = sl.decimals >= 0 ? sl.decimals : sl.fallback;
        std::vector<std::vector<double>> v(parts.size());
        for (size_t g = 0; g < parts.size(); ++g)
            if (parts[g] != nullptr && !parts[g]->stats.empty()) {
                v[g].assign((size_t)parts[g]->e.nCols + 1, MISSING_DOUBLE);
                PR_StatisticRow(parts[g], sl.stat, v[g].data(), (int)v[g].size());
            }
        for (const ColumnLabel* cl : cols) {
            const std::vector<double>& w = v[(size_t)cl->part < v.size() ? (size_t)cl->part : 0];
            o.figures.push_back((size_t)cl->col - 1 < w.size() ? w[(size_t)cl->col - 1] : MISSING_DOUBLE);
        }
        if (sl.stat == 4) {
            bool any = false;
            for (const ColumnLabel* cl : cols) {
                PrPart* q = partOf(cl);
                size_t k = (size_t)cl->col - 1;
                double m = q != nullptr && k < q->stats.size() ? q->stats[k][ST_MARKER] : 0;
                o.markers.push_back(m > 10 ? PR_MarkerAt(pc, (int)m - 10) : std::wstring());
                any = any || !o.markers.back().empty();
            }
            if (!any) o.markers.clear();
        }
        // After the t of each mean over its standard error: its markers, then its probabilities (PRO 2 as
        // levels with one decimal and "%", PRO 1 those below 0.5).
        int sla = PR_Format(part, FMT_SLA), slb = PR_Format(part, FMT_SLB);
        bool levels = (sla >= 1 && sla <= 100) || (slb >= 1 && slb <= 100);
        if (sl.stat == 8 && levels) {
            bool any = false;
            for (const ColumnLabel* cl : cols) {
                PrPart* q = partOf(cl);
                size_t k = (size_t)cl->col - 1;
                std::wstring m;
                if (q != nullptr && k < q->stats.size()) {
                    double p = q->stats[k][ST_PMEAN], t = q->stats[k][ST_TMEAN];
                    if (p != MISSING_DOUBLE && p != 0 && t != MISSING_DOUBLE)
                        m = PR_MarkerTotal(PR_StatSettings(q), PR_Level(p), t < 0 ? -1 : 1);
                }
                o.markers.push_back(m);
                any = any || !m.empty();
            }
            if (!any) o.markers.clear();
        }
        int pro = PR_Format(part, FMT_PRO);
        rows->push_back(std::move(o));
        if (sl.stat == 8 && (pro == 1 || pro == 2)) {
            PrOutRow q;
            q.kind = PrOutRow::Statistic;
            q.label = CodeText(pc, part, 45);
            q.lines = JoinedLines(pc, PR_Format(part, FMT_PLM) != 0);
            if (q.lines.size() < 2) q.lines.clear();
            q.decimals = pro == 2 ? 1 : PR_Format(part, FMT_DPS);
            q.percent = pro == 2;
            for (const ColumnLabel* cl : cols) {
                PrPart* p = partOf(cl);
                std::vector<double> w(p != nullptr ? (size_t)p->e.nCols + 1 : 1, MISSING_DOUBLE);
                if (p != nullptr) PR_StatisticRow(p, pro == 2 ? 23 : 22, w.data(), (int)w.size());
                q.figures.push_back((size_t)cl->col - 1 < w.size() ? w[(size_t)cl->col - 1] : MISSING_DOUBLE);
            }
            rows->push_back(std::move(q));
        }
    }
}

} // namespace

// The label of a data row without a text: the value of a table of values (the XML file with its own
// decimals and width), else the row's ordinal.
static void ValueLabels(PrComm* pc, PrPart* part, PrPart* lead, int row, PrOutRow* o) {
    int dpw = PR_Format(part, FMT_DPW);
    int found = PR_ValueLabel(lead, row, dpw >= 0 && dpw <= 10 ? dpw : 5, 15, &o->label);
    if (found == 0) o->label = Number5(row - 1);
    if (found < 0) o->label = CodeText(pc, lead, 50);
    if (found > 0 && lead->e.nKind < 17) PR_ValueLabel(lead, row, 5, 10, &o->xmlLabel);
}

namespace {

// Gathers the current table (every part of its CON/JUX grid) for the CSV and XtabML writers; each step
// fills its share of the table.
struct OutCollector {
    OutCollector(PrComm* comm, PrOutTable* table)
        : pc(comm), t(table), across(comm->across > 0 ? comm->across : 1),
          down(comm->down > 0 ? comm->down : 1),
          stoppedBefore(comm->run != nullptr && comm->run->nStop != 0) {
        part = At(0, 0);
        minShow = pc->run != nullptr ? pc->run->nMinShow : 0;
        ttb = PR_Format(part, FMT_TTB) != 0;
    }
    PrComm* pc;
    PrOutTable* t;
    const int across, down;
    // A stop while the table is gathered (Cancel in a box of its labels) is noted where it came.
    const bool stoppedBefore;
    PrPart* part; // the first part, whose settings the table takes
    int minShow;
    bool ttb;
    std::vector<const ColumnLabel*> cols; // the data columns in print order
    // Under TTB the first base row of the table, held back to its end.
    std::vector<PrOutRow> held;
    bool heldOne = false;
    const RowLabel* heldRow = nullptr;

    // The part at grid row gr and grid column gc, or null.
    PrPart* At(int gr, int gc) const { return PR_GridPart(pc, gr, gc); }

    // Notes where a stop that came while the table was gathered ends it: 1 after the headings, 2 after
    // the rows, 3 at the end.
    void NoteStop(int point) {
        if (!stoppedBefore && t->stopAt == 0 && pc->run != nullptr && pc->run->nStop != 0) t->stopAt = point;
    }

    // The table's settings from the first part's formats.
    void Settings() {
        t->ident = part->ident[0] != 0 ? part->ident : part->outputAs;
        t->tid = PR_Format(part, FMT_TID) != 0;
        t->upc = PR_Format(part, FMT_UPC) != 0;
        t->pcs = PR_Format(part, FMT_PCS) != 0;
        // The files' count records follow PRC alone (FTC only shapes the text table).
        t->prc = PR_Format(part, FMT_PRC) != 0;
        t->hal = PR_Format(part, FMT_HAL) != 0 && (t->prc || PR_Format(part, FMT_FTC) != 0);
        t->pcb = PR_Format(part, FMT_PCB) != 0;
        t->puc = PR_Format(part, FMT_PUC) != 0;
        t->pct0 = PR_Format(part, FMT_PCT) != 0;
        t->plm = PR_Format(part, FMT_PLM) != 0;
        t->lbr = PR_Format(part, FMT_LBR);
        t->lbs = PR_Format(part, FMT_LBS);
        t->mcf = PR_Format(part, FMT_MCF);
        t->pns = PR_Format(part, FMT_PNS);
        const int ck = part->e.nCellKind;
        t->lma = ck != 1 && ck != 3 ? PR_Format(part, FMT_LMA) : 0;
        t->lmb = ck != 1 && ck != 3 ? PR_Format(part, FMT_LMB) : 0;
        t->clm = PR_FormatChar(part, FMT_CLM, L'<');
        t->cms = PR_FormatChar(part, FMT_CMS, L'D');
        t->caz = PR_FormatChar(part, FMT_CAZ, L'-');
        t->czp = PR_FormatChar(part, FMT_CZP, L'-');
        t->cuv = PR_FormatChar(part, FMT_CUV, L'-');
        t->cnz = PR_FormatChar(part, FMT_CNZ, L'*');
        const int rt[PR_PCT_KINDS] = {FMT_RTV, FMT_RTH, FMT_RTT, FMT_RTI};
        for (int k = 0; k < PR_PCT_KINDS; ++k)
            t->pct[k] = PR_Format(part, rt[k]) != 0;
        const int sl[4] = {FMT_SLA, FMT_SLB, FMT_SLC, FMT_SLD};
        for (int k = 0; k < 4; ++k)
            t->levels[k] = PR_Format(part, sl[k]);
        auto inRange = [](int level) { return level >= 1 && level <= 100; };
        t->sigMarks = PR_Format(part, FMT_SIG) != 0 && (inRange(t->levels[0]) || inRange(t->levels[1]));
    }

    // The job header and footer, the titles and the next page numbers.
    void Texts() {
        t->jhPosition = part->special[20];
        t->jfPosition = part->special[21];
        if (part->special[20]) t->jh = CodeText(pc, part, 20);
        if (part->special[21]) t->jf = CodeText(pc, part, 21);
        // A title's position is that of its text set: its item follows the set's "%H".
        if (part->e.nIT != 0) t->it = LabelAt(pc, part, part->e.nIT + 2);
        if (PR_Format(part, FMT_PVT) != 0 && part->e.nVT != 0) t->vt = LabelAt(pc, part, part->e.nVT + 2);
        if (PR_Format(part, FMT_PHT) != 0 && part->e.nHT != 0) t->ht = LabelAt(pc, part, part->e.nHT + 2);
        if (PR_Format(part, FMT_PBT) != 0 && part->e.nBT != 0) t->bt = LabelAt(pc, part, part->e.nBT + 2);
        t->nextPages[0] = pc->pageCount + 1;
        t->nextPages[1] = pc->pageBase + pc->pageCount + 1;
    }

    // The data columns of every grid column in print order, with the group headings of levels 1 to 3
    // (kinds 91 to 93) that open over each.
    void Columns() {
        std::wstring pending[3];
        for (const ColumnLabel& cl : pc->cols) {
            PrPart* owner = At(0, cl.part);
            if (cl.state != 0 || owner == nullptr) continue;
            if (cl.level >= 3 && cl.level <= 5) {
                pending[cl.level - 3] = cl.text > 0 ? LabelAt(pc, owner, cl.text) : Number5(0);
                continue;
            }
            if (cl.level != 0 || cl.col <= 0) continue;
            cols.push_back(&cl);
            std::wstring label;
            if (cl.text < 0)
                label = CodeText(pc, owner, -cl.text);
            else if (cl.text > 0)
                label = LabelAt(pc, owner, cl.text);
            else
                label = Number5(cl.col - 2);
            t->columns.push_back(label);
            t->columnScores.push_back(cl.col >= 3 ? ScoreSuffix(owner, cl.score) : std::wstring());
            t->groups.push_back(pending[0]);
            t->groups2.push_back(pending[1]);
            t->groups3.push_back(pending[2]);
            for (std::wstring& p : pending)
                p.clear();
            t->letters.push_back(std::wstring(cl.marker, cl.marker + strlen(cl.marker)));
            t->against.push_back(std::wstring(cl.against, cl.against + strlen(cl.against)));
            t->numbers.push_back(cl.col < 3 ? cl.col : 3);
            t->figureInPct.push_back(cl.y != 0 ? 1 : 0);
            if (cl.col == 1) t->unc = t->columns.size() == 1;
        }
    }

    // The "IN" details of each grid row's own part: its name, kind and the options that differ from the
    // run's ("/" name, "N" before a logical one that is off, a number's value, "U" undefined, a character
    // in quotes).
    void Infos() {
        for (int gr = 0; gr < down; ++gr) {
            PrPart* q = At(gr, 0);
            if (q == nullptr) break;
            PrOutInfo info;
            info.name = q->nameText[0] == '#' ? q->nameText + 1 : q->nameText;
            info.kind = q->e.nKind == 2 ? "STA" : q->e.nKind <= 10 ? "DIS" : "VDT";
            for (int k = 0; lpads != nullptr && k < SETFMT_COUNT; ++k) {
                int16_t v = q->fmt[k];
                int type = lpads->nSetfmtType[k];
                if (v == pc->defaults[k] || type == 0 || (k + 1 == FMT_UNC && !t->unc)) continue;
                std::wstring name(lpads->cSetfmtName + 3 * k, lpads->cSetfmtName + 3 * k + 3);
                if (type == 1)
                    info.options += name + (v == -12345 ? std::wstring(L"U") : std::to_wstring(v));
                else if (type == 2)
                    info.options += name + L"'" + std::wstring(1, PR_FormatChar(q, k + 1, L' ')) + L"'";
                else
                    info.options += (v == 0 ? L"N" : L"") + name;
                info.options += L"/";
            }
            t->infos.push_back(std::move(info));
        }
        if (!t->infos.empty()) {
            t->infoName = t->infos[0].name;
            t->infoKind = t->infos[0].kind;
            t->infoOptions = t->infos[0].options;
        }
    }

    // The parts of grid row gr and their column bases (the weighted ones of the first grid row go to
    // the table).
    void LoadBases(int gr, PrGridFigures& g) {
        std::vector<PrPart*> parts((size_t)across, nullptr);
        for (int gc = 0; gc < across; ++gc)
            parts[(size_t)gc] = At(gr, gc);
        g.Start(pc, parts);
        if (gr != 0) return;
        t->weightedBase.assign(cols.size(), 0);
        for (size_t c = 0; c < cols.size(); ++c)
            if (parts[(size_t)cols[c]->part] != nullptr)
                t->weightedBase[c] = g.bases[(size_t)cols[c]->part][(size_t)cols[c]->col - 1];
    }

    // The figures of row r in every column, with their unweighted counts, show limits and %TEX texts.
    void Figures(const RowLabel& r, const PrGridFigures& g, PrOutRow& o) {
        for (size_t c = 0; c < cols.size(); ++c) {
            const ColumnLabel* cl = cols[c];
            size_t gc = (size_t)cl->part, slot = (size_t)cl->col - 1;
            PrPart* q = gc < g.parts.size() ? g.parts[gc] : nullptr;
            if (q == nullptr) {
                o.figures.push_back(PR_OutBlank());
                o.unweighted.push_back(MISSING_DOUBLE);
                o.limit.push_back(PR_LIMIT_NONE);
                o.texts.emplace_back();
                continue;
            }
            const std::vector<double>& from = r.kind == 2 ? g.u[gc] : r.kind == 3 ? g.e[gc] : g.w[gc];
            double v = from[slot];
            double sfx = q->sfx != 0 ? q->sfx : 1;
            o.texts.push_back(PR_CellText(pc, q, v));
            o.figures.push_back(cl->x != 0                             ? PR_OutBlank()
                                : v == MISSING_DOUBLE || std::isnan(v) ? v
                                                                       : v / sfx);
            o.unweighted.push_back(g.u[gc][slot]);
            o.limit.push_back(LimitOf(g, gc, slot, g.u[gc][0], g.u[gc][slot], 1));
        }
    }

    // The percentages of row r in every column, each kind it prints.
    void Percentages(const bool kinds[PR_PCT_KINDS], const PrGridFigures& g, PrOutRow& o) {
        for (int k = 0; k < PR_PCT_KINDS; ++k) {
            if (!kinds[k]) continue;
            for (const ColumnLabel* cl : cols) {
                size_t gc = (size_t)cl->part;
                const PrPart* q = gc < g.parts.size() ? g.parts[gc] : nullptr;
                bool off = q == nullptr || !PR_PercentShown(part, *cl, 4 + k);
                double v = off ? PR_OutBlank() : g.pct[k][gc][(size_t)cl->col - 1];
                if (!off && cl->y != 0) { // "<Y": the weighted figure instead
                    v = g.w[gc][(size_t)cl->col - 1];
                    if (v != MISSING_DOUBLE && !std::isnan(v)) v /= q->sfx != 0 ? q->sfx : 1;
                }
                o.pct[k].push_back(v);
            }
        }
    }

    // The column-proportion markers of a data row: those the text tables print beside its cells.
    void Markers(const RowLabel& r, PrOutRow& o) {
        auto found = pc->rowMarkers.find((int)(&r - pc->rows.data()));
        if (found == pc->rowMarkers.end()) return;
        o.markers.assign(cols.size(), std::wstring());
        for (size_t c = 0; c < cols.size(); ++c) {
            auto m = found->second.find((int)(cols[c] - pc->cols.data()));
            if (m != found->second.end()) o.markers[c] = m->second;
        }
    }

    // A figure row (kinds 1 to 3) of grid row gr: its kind, label, figures, percentages and markers (hold:
    // the row TTB puts at the table's end).
    void FigureRow(const RowLabel& r, PrPart* lead, int gr, PrGridFigures& g, bool hold = false) {
        PrOutRow o;
        o.part = gr;
        o.kind = r.kind == 2   ? PrOutRow::Unweighted
                 : r.kind == 3 ? PrOutRow::Effective
                 : r.row == 1  ? PrOutRow::Total
                               : PrOutRow::Data;
        o.base = r.base != 0;
        if (r.text > 0)
            o.label = LabelAt(pc, lead, r.text);
        else if (r.text < 0)
            o.label = CodeText(pc, lead, -r.text);
        else if (r.kind == 3)
            o.label = L"Effective sample size";
        else
            ValueLabels(pc, part, lead, r.row, &o);
        if (r.row >= 2) {
            std::wstring score = ScoreSuffix(lead, r.value);
            o.label += score;
            if (!o.xmlLabel.empty()) o.xmlLabel += score;
        }
        o.counts = r.x == 0;
        o.decimals = r.d > 0 ? r.d - 1 : PR_Format(lead, FMT_DPT);
        o.pctDecimals = PR_Format(lead, FMT_DPR);
        bool kinds[PR_PCT_KINDS] = {};
        g.Kinds(r, kinds);
        g.Load(r, kinds);
        Figures(r, g, o);
        if (r.kind == 1 && r.r == 0) {
            Percentages(kinds, g, o);
            if (r.row != 1) Markers(r, o);
        }
        if (hold) {
            o.heldBack = true;
            held.push_back(std::move(o));
            return;
        }
        t->rows.push_back(std::move(o));
    }

    // The rows of grid row gr: its parts' rows, the statistics at their closing labels and after them.
    void GridRow(int gr, PrPart* lead) {
        PrGridFigures g;
        LoadBases(gr, g);
        size_t statsFrom = t->rows.size();
        for (int i = lead->firstRow; i < lead->lastRow; ++i) {
            const RowLabel& r = pc->rows[(size_t)i];
            if (r.kind == 51 || r.kind == 52) {
                if (r.state == 0) {
                    PrOutRow closing;
                    closing.kind = PrOutRow::Closing;
                    closing.part = gr;
                    t->rows.push_back(std::move(closing));
                }
                if (PR_StatsAtLabel(pc, lead->firstRow, lead->lastRow, i))
                    OutStatRows(pc, g.parts, r.kind == 51 ? &r : nullptr, 1, cols, &t->rows);
                continue;
            }
            if (r.state != 0) continue;
            if (r.kind == 91 || r.kind == 92) {
                PrOutRow o;
                o.part = gr;
                o.kind = r.kind == 91 ? PrOutRow::Heading : PrOutRow::Subheading;
                o.label = r.text > 0 ? LabelAt(pc, lead, r.text) : Number5(0);
                t->rows.push_back(std::move(o));
                continue;
            }
            if (r.row < 1 || r.kind > 3) continue;
            // Under TTB the first base row of the table goes to its end, its figures taken there.
            if (ttb && r.row == 1 && !heldOne) {
                heldOne = true;
                heldRow = &r;
                continue;
            }
            FigureRow(r, lead, gr, g);
        }
        if (heldRow != nullptr && held.empty()) FigureRow(*heldRow, lead, gr, g, true);
        OutStatRows(pc, g.parts, nullptr, 2, cols, &t->rows);
        for (size_t k = statsFrom; k < t->rows.size(); ++k) {
            t->rows[k].part = gr;
            if (t->rows[k].kind == PrOutRow::Statistic) StatLimits(g, t->rows[k]);
        }
    }

    // The show limit of a cell (PR_LIMIT_*) in column slot of grid column gc: the table as a whole, the
    // column's bases, and for figures up to kind 7 the row's and the cell's unweighted counts.
    unsigned char LimitOf(const PrGridFigures& g, size_t gc, size_t slot, double rowU, double cellU,
                          int kind) const {
        if (g.parts[gc]->belowMin && minShow > 0) return PR_LIMIT_MINSHOW;
        std::wstring text = PR_ShowLimitText(minShow, PR_Format(part, FMT_MCB), t->cms,
                                             {g.ubases[gc][slot], g.bases[gc][slot], rowU, cellU}, kind);
        return text.empty() ? PR_LIMIT_NONE : text == L"**" ? PR_LIMIT_MCB : PR_LIMIT_MINSHOW;
    }

    // The show limits of a statistics row: the column's bases alone decide, as in the text table.
    void StatLimits(const PrGridFigures& g, PrOutRow& o) {
        o.limit.assign(cols.size(), PR_LIMIT_NONE);
        for (size_t c = 0; c < cols.size(); ++c) {
            size_t gc = (size_t)cols[c]->part;
            if (gc < g.parts.size() && g.parts[gc] != nullptr)
                o.limit[c] = LimitOf(g, gc, (size_t)cols[c]->col - 1, MISSING_DOUBLE, MISSING_DOUBLE, 8);
        }
    }

    // The held row, the footnote and the significance-level note.
    void Close() {
        // The row held back under TTB comes after the stop test that ends a table after its rows.
        if (t->stopAt != 2)
            for (PrOutRow& o : held)
                t->rows.push_back(std::move(o));
        if (part->e.nFT != 0) t->ft = LabelAt(pc, part, part->e.nFT + 2);
        if (PR_Format(part, FMT_SIG) != 0 && part->special[49]) t->levelNote = CodeText(pc, part, 49);
    }
};

} // namespace

void PR_CollectOutTable(PrComm* pc, PrOutTable* t) {
    if (pc->parts.empty()) return;
    int mode = pc->outMode;
    OutCollector c(pc, t);
    c.Settings();
    c.Texts();
    c.Columns();
    c.Infos();
    c.NoteStop(1);
    // Rows: the grid rows one below the other; a row's figures come from the part of its grid row
    // under each column's grid column.
    for (int gr = 0; gr < c.down; ++gr) {
        PrPart* lead = c.At(gr, 0);
        if (lead == nullptr) break;
        c.GridRow(gr, lead);
    }
    c.NoteStop(2);
    c.Close();
    c.NoteStop(3);
    pc->outMode = mode;
}
