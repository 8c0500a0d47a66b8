// Statistics of the printed tables: column statistics of each part of a group, the lines that print
// them, and the column-proportion markers of the group's rows.
#include "cl/print/pr_tablestats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cl/print/pr_layout.h"
#include "cl/print/pr_page.h"
#include "cl/run/cl_messages.h"
#include "common/ads.h"
#include "common/numbers.h"
#include "common/seeds.h"

namespace {

constexpr double M = MISSING_DOUBLE;

// The index of a part in the group.
int PartIndex(const PrComm* pc, const PrPart* part) {
    return (int)(part - pc->parts.data());
}

// Grid row and column of part i of the group.
void GridOf(const PrComm* pc, int i, int* gr, int* gc) {
    int across = pc->across > 0 ? pc->across : 1, down = pc->down > 0 ? pc->down : 1;
    if (pc->groupMode == 1) {
        *gr = i % down;
        *gc = i / down;
    } else {
        *gr = i / across;
        *gc = i % across;
    }
}

// Whether the part asks for any statistic of the scores (mean, deviation, t tests, ...).
bool WantsRowStatistics(const PrPart* p) {
    for (int f : {FMT_AVG, FMT_BST, FMT_EVR, FMT_SDV, FMT_SER, FMT_SSQ, FMT_SUM, FMT_MSE, FMT_TTT, FMT_TTF})
        if (PR_Format(p, f) != 0) return true;
    return false;
}

// Whether the part asks for any distribution statistic (chi-square, quantiles, K-S, MWW, ...).
bool WantsDistributions(const PrPart* p) {
    for (int f : {FMT_CHI, FMT_ILE, FMT_KST, FMT_MED, FMT_ILL, FMT_ILH, FMT_MOD, FMT_MWW})
        if (PR_Format(p, f) != 0) return true;
    return false;
}

// Lists test values for the run's memory report (INFO): at most 100 lines of each kind (0 mean tests,
// 1 proportion tests) in a run.
void ReportTests(PrComm* pc, int kind, const std::vector<PrTestLine>& lines) {
    if (lpads == nullptr || !lpads->bInfo || pc->run == nullptr) return;
    for (const PrTestLine& line : lines) {
        if (lpads->nStatLines[kind] >= 100) return;
        lpads->nStatLines[kind]++;
        RunListDouble(pc->run, LIST_DETAIL, line.label, line.value);
    }
}

} // namespace

PrStatSettings PR_StatSettings(const PrPart* part) {
    PrStatSettings s;
    s.chi = PR_Format(part, FMT_CHI);
    s.kst = PR_Format(part, FMT_KST);
    s.mww = PR_Format(part, FMT_MWW);
    s.ttt = PR_Format(part, FMT_TTT);
    s.ttf = PR_Format(part, FMT_TTF);
    s.ttv = PR_Format(part, FMT_TTV);
    s.sig = PR_Format(part, FMT_SIG);
    s.shg = PR_Format(part, FMT_SHG);
    s.mse = PR_Format(part, FMT_MSE);
    s.pop = PR_Format(part, FMT_POP);
    s.ess = PR_Format(part, FMT_ESS);
    s.mct = PR_Format(part, FMT_MCT);
    s.mcm = PR_Format(part, FMT_MCM);
    s.sla = PR_Format(part, FMT_SLA);
    s.slb = PR_Format(part, FMT_SLB);
    s.slc = PR_Format(part, FMT_SLC);
    s.sld = PR_Format(part, FMT_SLD);
    s.sma = PR_FormatChar(part, FMT_SMA, L'+');
    s.smb = PR_FormatChar(part, FMT_SMB, L'+');
    s.caseMarking = true;
    s.sfx = part->sfx != 0 ? part->sfx : 1;
    s.med = PR_Format(part, FMT_MED);
    s.ile = PR_Format(part, FMT_ILE);
    s.mod = PR_Format(part, FMT_MOD);
    s.ill = PR_Format(part, FMT_ILL);
    s.ilh = PR_Format(part, FMT_ILH);
    int ck = part->e.nCellKind;
    s.weighted = ck == 2 || ck > 3;
    s.kind5 = ck == 5;
    s.separator = lpads != nullptr && lpads->bMarkerSepGiven != 0;
    return s;
}

int PR_MarkerIntern(PrComm* pc, PrPart* part, const std::wstring& text) {
    if (text.empty()) return 0;
    auto found = pc->markerIndex.find(text);
    if (found != pc->markerIndex.end()) return found->second;
    if (pc->markerChars + (int)text.size() > 30000) {
        if (!pc->markersFull) {
            pc->markersFull = 1;
            RunErrorMessage(pc->run, 501, part->outputAs);
            pc->warnings++;
        }
        return 0;
    }
    pc->markerTexts.push_back(text);
    pc->markerChars += (int)text.size();
    int at = (int)pc->markerTexts.size();
    pc->markerIndex[text] = at;
    return at;
}

std::wstring PR_MarkerAt(const PrComm* pc, int position) {
    return position >= 1 && (size_t)position <= pc->markerTexts.size() ? pc->markerTexts[(size_t)position - 1]
                                                                       : std::wstring();
}

std::map<int, std::wstring> PR_MeanMarkers(const PrComm* pc, const PrPart* part, int gridColumn) {
    std::map<int, std::wstring> out;
    for (size_t i = 0; i < pc->cols.size(); ++i) {
        const ColumnLabel& cl = pc->cols[i];
        if (cl.part != gridColumn || cl.level != 0 || cl.col < 1 || (size_t)cl.col - 1 >= part->stats.size())
            continue;
        double m = part->stats[(size_t)cl.col - 1][ST_MARKER];
        if (m > 10) out[(int)i] = PR_MarkerAt(pc, (int)m - 10);
    }
    return out;
}

namespace {

// The mean markers of the part's columns: t tests against the total, or of each lettered column
// against the lower means of its comparison list and of its own header group.
void MeanMarkers(PrComm* pc, PrPart* part, const PrStatSettings& s, int gc,
                 const std::vector<int>& groupStart) {
    std::vector<PrColumnStats>& st = part->stats;
    const size_t n = st.size();
    std::vector<std::wstring> text(n);
    int shg = s.shg;
    if ((shg == 0 || shg > 9) && PR_Format(part, FMT_PTC) != 0) {
        for (size_t c = 2; c < n; ++c)
            if (st[c][ST_PT] != M && st[c][ST_T] != M) {
                int level = PR_Level(st[c][ST_PT]);
                text[c] = PR_MarkerTotal(s, level, st[c][ST_T] < 0 ? -1 : 1);
                if (level >= 90)
                    ReportTests(pc, 0,
                                {{"Mean t test against total, t value", st[c][ST_T]},
                                 {"Mean t test against total, probability", st[c][ST_PT]}});
            }
    }
    if (shg > 0 && shg != 10 && !part->ttest.empty()) {
        std::vector<const ColumnLabel*> bySlot(n, nullptr);
        for (const ColumnLabel& cl : pc->cols)
            if (cl.part == gc && cl.level == 0 && cl.col >= 3 && (size_t)cl.col - 1 < n)
                bySlot[(size_t)cl.col - 1] = &cl;
        // The lettered columns by statistics slot, each in its header group.
        PrMarkerColumns mc;
        mc.group.assign(n, -1);
        mc.letters.resize(n);
        mc.against.resize(n);
        for (size_t c = 2; c < n; ++c) {
            if (bySlot[c] == nullptr) continue;
            for (size_t k = 0; k < groupStart.size(); ++k)
                if ((int)c >= groupStart[k]) mc.group[c] = (int)k;
            mc.letters[c] = std::wstring(bySlot[c]->marker, bySlot[c]->marker + strlen(bySlot[c]->marker));
            mc.against[c] = bySlot[c]->against;
        }
        for (size_t i = 2; i < n; ++i) {
            if (mc.letters[i].empty() || mc.group[i] < 0 || st[i][ST_MEAN] == M) continue;
            // The comparison list (columns of other groups) first, then the own group.
            std::vector<int> list = PR_CompareList(mc, (int)i);
            std::vector<size_t> with(list.begin(), list.end());
            const size_t listed = with.size();
            for (size_t j = 2; j < n; ++j)
                if (j != i && mc.group[j] == mc.group[i] && !mc.letters[j].empty()) with.push_back(j);
            std::wstring own = text[i];
            for (size_t k = 0; k < with.size(); ++k) {
                size_t j = with[k];
                if (st[j][ST_MEAN] == M || !(st[j][ST_MEAN] < st[i][ST_MEAN])) continue;
                double p = part->ttest[i][j][1];
                if (p == M) continue;
                int level = PR_Level(p);
                if (level >= 90)
                    ReportTests(pc, 0,
                                {{"Mean t test against column, t value", part->ttest[i][j][0]},
                                 {k < listed ? "Mean t test against column, probability"
                                             : "Mean t test against column, probabilty",
                                  p}});
                if (!PR_AppendMarker(s, &own, PR_MarkerLetter(s, level, mc.letters[j]))) {
                    if (pc->run != nullptr)
                        RunListLine(pc->run, LIST_SUMMARY, "Too many markers for one cell");
                    break;
                }
            }
            text[i] = own;
        }
    }
    for (size_t c = 0; c < n; ++c) {
        int at = PR_MarkerIntern(pc, part, text[c]);
        st[c][ST_MARKER] = at > 0 ? at + 10 : 0;
    }
}

} // namespace

int PR_TableStats(PrComm* pc, PrPart* part, int mode) {
    if (mode != 1) return 0;
    part->stats.clear();
    part->ttest.clear();
    part->kstest.clear();
    if (!WantsRowStatistics(part) && !WantsDistributions(part)) return 0;
    int gr = 0, gc = 0;
    GridOf(pc, PartIndex(pc, part), &gr, &gc);
    const PrPart* rowLead = PR_GridPart(pc, gr, 0);
    // Statistics need scored rows (row scores, or the values of a statistics table), or the sums of a
    // statistics variable.
    bool given = part->e.nKind == 2;
    if (rowLead == nullptr || !(given || rowLead->hasScores || part->e.nKind == 13 || part->e.nKind == 14))
        return 0;
    PrStatSettings s = PR_StatSettings(part);
    const int columns = part->e.nCols + 1; // column numbers 1 (unweighted total) to the last
    PrScoreTable t;
    t.columns = columns;
    t.totalColumn = 1;
    // A statistics variable's table holds its weighted base in row 2 (the unweighted one beside it), the
    // sum of its values in row 3 and of their squares in row 4: only means and their tests come from it.
    if (given && part->e.nRows >= 4) {
        std::vector<double> r2((size_t)columns), u2((size_t)columns), d2((size_t)columns);
        PR_LoadRow(pc, part, 2);
        for (int c = 0; c < columns; ++c) {
            r2[(size_t)c] = pc->work[0][c];
            u2[(size_t)c] = pc->work[1][c];
            d2[(size_t)c] = pc->work[3][c];
        }
        t.sums.assign((size_t)columns, {0, 0, 0, 0, 0});
        for (int c = 0; c < columns; ++c) {
            auto& x = t.sums[(size_t)c];
            x[ST_WBASE] = r2[(size_t)c];
            x[ST_SUMSQW] = d2[(size_t)c];
            x[ST_BASE] = s.kind5 && s.ess && d2[(size_t)c] > 0 ? r2[(size_t)c] * r2[(size_t)c] / d2[(size_t)c]
                                                               : u2[(size_t)c];
        }
        PR_LoadRow(pc, part, 3);
        for (int c = 0; c < columns; ++c)
            t.sums[(size_t)c][ST_SUMX] = pc->work[0][c];
        PR_LoadRow(pc, part, 4);
        for (int c = 0; c < columns; ++c)
            t.sums[(size_t)c][ST_SUMXX] = pc->work[0][c];
        for (auto& x : t.sums)
            for (double& v : x)
                if (v == M) v = 0;
        s.chi = s.kst = s.mww = s.med = s.ile = s.mod = s.ill = s.ilh = 0;
    }
    // TTV 3: the respondents in both columns of each pair, summed over the score rows like the bases.
    const int pairs = part->e.nPairTests;
    std::vector<double> both, bothW, bothW2;
    if (s.ttv == 3 && pairs > 1 && !given) {
        both.assign((size_t)PairCount(pairs), 0);
        bothW = bothW2 = both;
    }
    // Score rows: the part's table rows that have a score.
    for (int i = rowLead->firstRow; i < rowLead->lastRow && !given; ++i) {
        const RowLabel& r = pc->rows[(size_t)i];
        if (r.kind != 1 || r.row < 2 || r.row > part->e.nRows) continue;
        double score = r.value;
        if (score == M) continue;
        PR_LoadRow(pc, part, r.row);
        t.score.push_back(score);
        t.lower.push_back(r.low);
        t.upper.push_back(r.high);
        t.w.emplace_back(pc->work[0], pc->work[0] + columns);
        t.n.emplace_back(pc->work[1], pc->work[1] + columns);
        t.w2.emplace_back(pc->work[3], pc->work[3] + columns);
        for (size_t k = 0; k < both.size() && columns + k < (size_t)PR_WORK; ++k) {
            // Pair k's cell follows the table's columns (slot = columns + k).
            size_t slot = (size_t)columns + k;
            double w = pc->work[0][slot], u = pc->work[1][slot];
            if (PR_ValueClass(w) <= -2) continue;
            bothW[k] += w;
            both[k] += PR_ValueClass(u) > -2 ? u : w;
            if (s.kind5 && PR_ValueClass(pc->work[3][slot]) > -2) bothW2[k] += pc->work[3][slot];
        }
    }
    // Header groups: the table's columns, a heading label starting a new group.
    bool heading = true;
    for (const ColumnLabel& cl : pc->cols) {
        if (cl.part != gc) continue;
        if (cl.level != 0) {
            heading = true;
            continue;
        }
        if (cl.col >= 3 && cl.col <= part->e.nCols + 1 && heading) {
            t.groupStart.push_back(cl.col - 1);
            heading = false;
        }
        if (cl.marker[0] != 0) t.groupedStatistics = true;
    }
    std::sort(t.groupStart.begin(), t.groupStart.end());
    part->groupStart = t.groupStart;
    part->stats = PR_ColumnStatistics(s, t);
    // The unweighted total column tests nothing.
    if (!part->stats.empty())
        for (int f = ST_T; f <= ST_PMWW; ++f)
            part->stats[0][(size_t)f] = M;
    // The overlaps of the pairs of the first header group's columns, by statistics slot.
    std::vector<std::vector<double>> overlap;
    if (!both.empty() && !t.groupStart.empty()) {
        const int first = t.groupStart[0], end = t.groupStart.size() > 1 ? t.groupStart[1] : columns;
        overlap.assign((size_t)columns, std::vector<double>((size_t)columns, 0));
        for (int a = first; a < end; ++a)
            for (int b = first; b < end; ++b) {
                // Slot c is column number c + 1, the table's column c - 1 among the pairs' n.
                int k = PairNumber(pairs, a - 1, b - 1) - 1;
                if (k < 0 || (size_t)k >= both.size()) continue;
                double o = both[(size_t)k];
                if (s.kind5 && s.ess && bothW2[(size_t)k] > 0)
                    o = bothW[(size_t)k] * bothW[(size_t)k] / bothW2[(size_t)k];
                overlap[(size_t)a][(size_t)b] = o;
            }
    }
    if (s.ttt > 0 || (s.shg > 0 && s.shg != 10 && t.groupedStatistics))
        part->ttest = PR_PairTests(s, part->stats, overlap);
    if (s.kst && s.shg < 0) part->kstest = PR_KSPairs(t);
    int letter = lpads != nullptr ? lpads->nCLMode : 0;
    if (s.ttv != 0 || letter == 'H' || letter == 'I') MeanMarkers(pc, part, s, gc, t.groupStart);
    return 0;
}

void PR_StatisticRow(const PrPart* part, int k, double* out, int n) {
    static const int fields[22] = {ST_BASE,   ST_WBASE,  ST_SUMX,  ST_SUMXX, ST_MEAN, ST_SD,
                                   ST_SE,     ST_ERRVAR, ST_TMEAN, ST_T,     ST_PT,   ST_CHI,
                                   ST_CHIDF,  ST_PCHI,   ST_KSD,   ST_PKS,   ST_MWWZ, ST_PMWW,
                                   ST_MEDIAN, ST_MODE,   ST_LOW,   ST_HIGH};
    for (int c = 0; c < n; ++c) {
        double v = M;
        if ((size_t)c < part->stats.size()) {
            const PrColumnStats& st = part->stats[(size_t)c];
            if (k >= 0 && k <= 21) {
                v = st[(size_t)fields[k]];
            } else if (k == 22) {
                v = st[ST_PMEAN] != M && st[ST_PMEAN] < 0.5 ? st[ST_PMEAN] : M;
            } else if (k == 23) {
                v = st[ST_PMEAN] != M ? PR_LevelText(st[ST_PMEAN]) : M;
            } else if (k >= 101 && k <= 199) {
                v = st[(size_t)(ST_QUANTILE + k - 101)];
            }
        }
        out[c] = v;
    }
}

std::vector<PrStatLine> PR_StatLines(const PrPart* part, int block, bool csv) {
    std::vector<PrStatLine> out;
    auto on = [&](int f) { return PR_Format(part, f) != 0; };
    int dps = PR_Format(part, FMT_DPS), dpt = PR_Format(part, FMT_DPT), dpa = PR_Format(part, FMT_DPA);
    bool pro = on(FMT_PRO);
    if (block == 1) {
        if (on(FMT_BST)) out.push_back({8, L"", 1, 8, dpt, 0});
        if (on(FMT_SUM)) out.push_back({9, L"", 2, 8, dpt, 0});
        if (on(FMT_SSQ)) out.push_back({10, L"", 3, 8, dpt, 0});
        if (on(FMT_AVG)) out.push_back({11, L"", 4, 8, dpa, 0});
        if (on(FMT_SDV)) out.push_back({12, L"", 5, 8, dps, 0});
        if (on(FMT_SER)) out.push_back({13, L"", 6, 8, dps, 0});
        if (on(FMT_EVR)) out.push_back({14, L"", 7, 8, dps, 0});
        if (on(FMT_MSE)) out.push_back({48, L"", 8, 8, dps, 0});
        if (!csv && on(FMT_TTF)) {
            int shg = PR_Format(part, FMT_SHG);
            out.push_back({shg == 0 || shg == 10 ? 16 : 46, L"", 9, 11, dps, 0});
            if (pro) out.push_back({45, L"", 10, 10, 4, 0});
        }
        if (!csv && PR_Format(part, FMT_TTT) > 0) out.push_back({16, L"", PR_STAT_TTEST, 15, -1, 1});
        return out;
    }
    if (!WantsDistributions(part) || part->e.nKind == 2) return out;
    if (on(FMT_MED)) out.push_back({15, L"", 18, 12, dps, 0});
    bool spread = on(FMT_ILL) || on(FMT_ILH) || on(FMT_ILE) || on(FMT_MOD);
    if (!csv || spread) {
        if (on(FMT_ILL)) out.push_back({43, L"", 20, 12, dps, 0});
        int ile = PR_Format(part, FMT_ILE);
        if (ile >= 2 && ile <= 100)
            for (int j = 1; j < ile; ++j) {
                const char* name = PR_QuantileName(ile);
                std::wstring text(name, name + strlen(name));
                out.push_back({0, text + std::to_wstring(j), 100 + j, 12, dps, 0});
            }
        if (on(FMT_ILH)) out.push_back({44, L"", 21, 12, dps, 0});
        if (on(FMT_MOD)) out.push_back({0, L"Mode", 19, 12, dps, 0});
    }
    if (!csv && on(FMT_MWW)) {
        out.push_back({47, L"", 16, 13, 2, 0});
        if (pro) out.push_back({45, L"", 17, 10, 4, 0});
    }
    if (!csv && on(FMT_KST) && PR_Format(part, FMT_SHG) >= 0) {
        out.push_back({17, L"", 14, 11, -1, 3});
        if (pro) out.push_back({45, L"", 15, 10, 4, 0});
    }
    if (!csv && on(FMT_KST) && PR_Format(part, FMT_SHG) < 0) out.push_back({17, L"", PR_STAT_KS, 14, -1, 1});
    if (on(FMT_CHI)) {
        out.push_back({18, L"", 11, 11, csv ? dps : 2, 0});
        out.push_back({19, L"", 12, 11, 0, 0});
        if (pro) out.push_back({45, L"", 13, 10, csv ? dps : 4, 0});
    }
    return out;
}

void PR_GroupRowMarkers(PrComm* pc) {
    pc->rowMarkers.clear();
    int across = pc->across > 0 ? pc->across : 1, down = pc->down > 0 ? pc->down : 1;
    for (int gr = 0; gr < down; ++gr) {
        PrPart* rowLead = PR_GridPart(pc, gr, 0);
        if (rowLead == nullptr) continue;
        for (int gc = 0; gc < across; ++gc) {
            PrPart* part = PR_GridPart(pc, gr, gc);
            if (part == nullptr || PR_Format(part, FMT_SIG) == 0) continue;
            PrStatSettings s = PR_StatSettings(part);
            // The printed columns of grid column gc in print order; a heading starts a header group at the
            // next of the table's columns.
            std::vector<const ColumnLabel*> cols;
            PrMarkerColumns mc;
            int group = -1;
            bool heading = true;
            for (const ColumnLabel& cl : pc->cols) {
                if (cl.part != gc) continue;
                if (cl.level != 0) {
                    heading = true;
                    continue;
                }
                if (cl.col < 1 || cl.col > part->e.nCols + 1) continue;
                if (cl.col >= 3 && heading) {
                    ++group;
                    heading = false;
                }
                if (cl.state != 0) continue;
                if (cl.col == 2 && PR_Format(part, FMT_PTC) != 0) mc.total = (int)cols.size();
                cols.push_back(&cl);
                mc.group.push_back(cl.col >= 3 ? group : -1);
                mc.letters.push_back(std::wstring(cl.marker, cl.marker + strlen(cl.marker)));
                mc.against.push_back(cl.col >= 3 ? cl.against : "");
                if (cl.col >= 3 && cl.marker[0] != 0) mc.grouped = true;
            }
            const int slots = part->stride + 1;
            std::vector<double> bases((size_t)slots, M), ubases = bases, squares = bases;
            auto takeBases = [&]() {
                memcpy(bases.data(), pc->work[0], sizeof(double) * (size_t)slots);
                memcpy(ubases.data(), pc->work[1], sizeof(double) * (size_t)slots);
                memcpy(squares.data(), pc->work[3], sizeof(double) * (size_t)slots);
            };
            // SIG 5 and 6: the respondents in both columns of a pair of the first header group, from the
            // pair's cell of the base row.
            const int pairs = part->e.nPairTests;
            auto overlaps = [&]() {
                if (!(s.sig == 5 || s.sig == 6) || pairs < 2) return;
                mc.overlap.clear();
                for (size_t i = 0; i < cols.size(); ++i) {
                    std::vector<double> row(cols.size(), 0);
                    for (size_t j = 0; j < cols.size(); ++j) {
                        if (mc.group[i] != 0 || mc.group[j] != 0) continue;
                        int k = PairNumber(pairs, cols[i]->col - 2, cols[j]->col - 2);
                        size_t slot = (size_t)part->e.nCols + (size_t)k;
                        if (k < 1 || slot >= (size_t)slots) continue;
                        double o = ubases[slot] != M ? ubases[slot] : bases[slot];
                        row[j] = o != M && o > 0 ? o : 0;
                    }
                    mc.overlap.push_back(std::move(row));
                }
            };
            PR_LoadRow(pc, part, 1);
            takeBases();
            overlaps();
            for (int i = rowLead->firstRow; i < rowLead->lastRow; ++i) {
                const RowLabel& r = pc->rows[(size_t)i];
                if (r.row < 1 || r.kind != 1 || r.row > part->e.nRows) continue;
                PR_LoadRow(pc, part, r.row);
                if (r.base && r.row != 1) {
                    takeBases();
                    overlaps();
                }
                if (r.state != 0 || r.r != 0 || r.row == 1) continue;
                std::vector<double> x, w, n, w2;
                const bool ess = s.ess && s.kind5;
                for (const ColumnLabel* cl : cols) {
                    size_t k = (size_t)cl->col - 1;
                    x.push_back(pc->work[0][k]);
                    w.push_back(bases[k]);
                    w2.push_back(squares[k]);
                    double b = ubases[k] != M ? ubases[k] : bases[k];
                    // ESS: the effective base W^2 / sum of squared weights.
                    if (s.ess && s.kind5 && squares[k] != M && squares[k] > 0 && bases[k] != M)
                        b = bases[k] * bases[k] / squares[k];
                    n.push_back(b);
                }
                int overflowed = 0;
                std::vector<PrTestLine> report;
                std::vector<std::wstring> m =
                    PR_RowMarkers(s, mc, x, w, n, &overflowed, &report, ess ? &w2 : nullptr);
                ReportTests(pc, 1, report);
                for (int k = 0; k < overflowed && pc->run != nullptr; ++k)
                    RunListLine(pc->run, LIST_SUMMARY, "Too many markers for one cell");
                for (size_t c = 0; c < cols.size() && c < m.size(); ++c)
                    if (!m[c].empty()) pc->rowMarkers[i][(int)(cols[c] - pc->cols.data())] = m[c];
            }
        }
    }
}

int PR_SortSummaryParts(PrComm* pc) {
    std::vector<PrPart>& parts = pc->parts;
    if (parts.size() < 2) return 0;
    const int rns = PR_Format(&parts[0], FMT_RNS), rna = PR_Format(&parts[0], FMT_RNA) != 0;
    // Each part after the first: the figure of its first data row, or its mean (statistic 4), in the
    // ranking column.
    std::vector<double> value(parts.size(), MISSING_DOUBLE);
    for (size_t i = 1; i < parts.size(); ++i) {
        PrPart& part = parts[i];
        int slot = PR_Format(&part, FMT_RNC) + 1;
        if (slot > part.stride) slot = 1;
        double v = MISSING_DOUBLE;
        if (rns == 1 && part.e.nRows > 1) {
            PR_LoadRow(pc, &part, 2);
            v = pc->work[0][slot];
        } else if (rns == 2 && (size_t)slot < part.stats.size()) {
            std::vector<double> out(part.stats.size());
            PR_StatisticRow(&part, 4, out.data(), (int)out.size());
            v = out[(size_t)slot];
        }
        if (std::isnan(v) || PR_ValueClass(v) <= -2) v = MISSING_DOUBLE;
        value[i] = v;
    }
    size_t last = 0;
    for (size_t i = 1; i < parts.size(); ++i)
        if (value[i] != MISSING_DOUBLE) last = i;
    if (last < 2) return 0;
    // Parts 1 to the last with a value: largest first, or smallest first with RNA; those without a value
    // go last when descending and first when ascending. Equal values keep their order.
    std::vector<size_t> order;
    for (size_t i = 1; i <= last; ++i)
        order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        double x = value[a], y = value[b];
        bool mx = x == MISSING_DOUBLE, my = y == MISSING_DOUBLE;
        if (mx || my) return rna ? mx && !my : !mx && my;
        return rna ? x < y : x > y;
    });
    bool moved = false;
    for (size_t k = 0; k < order.size(); ++k)
        moved = moved || order[k] != k + 1;
    if (!moved) return 0;
    std::vector<PrPart> sorted;
    sorted.reserve(parts.size());
    sorted.push_back(std::move(parts[0]));
    for (size_t i : order)
        sorted.push_back(std::move(parts[i]));
    for (size_t i = last + 1; i < parts.size(); ++i)
        sorted.push_back(std::move(parts[i]));
    for (size_t i = 0; i < parts.size(); ++i) { // element by element: the callers hold on to parts[0]
        parts[i] = std::move(sorted[i]);
        parts[i].index = (int)i;
    }
    return 1;
}
