/*
 * Works out the figures and the layout of a printed table: it loads a part's row into work rows,
 * turns the figures into percentages and indices, sorts row and column labels, fits parts into a
 * grid, forms nets and reads column markers. Work rows share one slot order: slot 1 holds the
 * first cell column (the total), slot 0 repeats that total from the second work row, and the other
 * columns follow from slot 2. Loading comes first, since the percentage functions take rows in
 * this order. Running column sums live in the PrComm and carry over from call to call, so rows
 * must be passed in print order. Nets change a part's cells in place and must be formed before its
 * rows are loaded.
 */
#include "cl/print/pr_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cl/print/pr_page.h"
#include "common/numbers.h"

// Rows count from 1, and the cell sets of a part lie one after another, each part->values long.
// Work row 0 gets the main figure, row 1 the figure of the second set, row 2 the effective one and
// row 3 the sum the effective one is divided by. A cell beyond the stored ones reads as missing.
void PR_LoadRow(PrComm* pc, const PrPart* part, int row) {
    double* A = pc->work[0];
    double* B = pc->work[1];
    double* C = pc->work[2];
    double* D = pc->work[3];
    int stride = part->stride;
    // Leaves room for the five missing slots written behind the columns: at the limit the last of
    // them is slot PR_WORK - 2. The row offset below still uses the part's own stride, because
    // that is how the rows lie in the cells.
    if (stride + 1 > PR_WORK - 6) stride = PR_WORK - 7;
    size_t at = (size_t)(row - 1) * (size_t)part->stride;
    size_t set = (size_t)part->values;
    int kind = part->e.nCellKind;
    bool weighted = kind == 2 || kind == 4 || kind == 5;
    // With RWU the main figure is read from the second set, so work rows 0 and 1 then start out
    // with the same values.
    bool rwu = weighted && PR_Format(part, FMT_RWU) != 0;
    auto cell = [&](int s, int k) -> double {
        size_t i = at + set * (size_t)s + (size_t)k;
        return i < part->cells.size() ? part->cells[i] : MISSING_DOUBLE;
    };
    for (int k = 0; k < stride; ++k) {
        A[k + 1] = cell(rwu ? 1 : 0, k);
        B[k + 1] = weighted ? cell(1, k) : A[k + 1];
        D[k + 1] = kind == 5 ? cell(2, k) : 0;
        // The effective figure is the square of the main one divided by the third set's: 50 with
        // 100 gives 50 * 50 / 100 = 25. A divisor of 0 or less makes it missing.
        if (kind == 5)
            C[k + 1] = (D[k + 1] > 0 && A[k + 1] != MISSING_DOUBLE) ? A[k + 1] * A[k + 1] / D[k + 1]
                                                                    : MISSING_DOUBLE;
        else
            C[k + 1] = B[k + 1];
    }
    // Must follow the loop above, which works out C, and precede the copy into slot 0, so that
    // slot 0 gets the effective total too.
    if (kind == 5 && PR_Format(part, FMT_UNE) != 0)
        for (int k = 0; k < stride; ++k)
            B[k + 1] = C[k + 1];
    A[0] = B[0] = C[0] = B[1];
    D[0] = 0;
    for (int s = 0; s < 5; ++s)
        A[stride + 1 + s] = B[stride + 1 + s] = C[stride + 1 + s] = MISSING_DOUBLE;
    // Comes last because it overwrites work row 0 from slot 1 on with the MMC limits; slot 0 and
    // the other work rows keep what was loaded.
    PR_MinMaxRows(pc, part, 1, row);
}

// Each value is taken on the base of its own slot, or for type 3 on slot 0 of the bases. 30 on a
// base of 120 gives 25 with the default scale of 100; a base of 0 gives 0, while a missing value
// stays missing.
void PR_Percentages(PrComm* pc, const PrPart* part, const double* values, const double* bases, double* out,
                    int type, int columns) {
    double sfr = PR_Format(part, FMT_SFR);
    if (sfr == 0) sfr = 100;
    // Every call with CRV adds to pc->cumulative, so a row must pass through here once, in order,
    // with the sums cleared before the first. pc->suppress gives the plain percentages and leaves
    // the sums alone.
    bool crv = type == 1 && PR_Format(part, FMT_CRV) != 0 && !pc->suppress;
    for (int k = 0; k < columns; ++k) {
        double v = values[k];
        double b = type == 3 ? bases[0] : bases[k];
        if (v == MISSING_DOUBLE) {
            out[k] = MISSING_DOUBLE;
            continue;
        }
        out[k] = b > 0 ? sfr * v / b : 0;
        if (crv) {
            pc->cumulative[k] += out[k];
            out[k] = pc->cumulative[k];
        }
    }
}

// Percentages run on the total in slot 1 until a base column takes over for itself and the columns
// after it. Returns 1 when such a column was found, else 0.
int PR_RowPercentages(PrComm* pc, const PrPart* part, const double* values, const unsigned char* baseColumn,
                      double* out, int columns) {
    (void)pc;
    double sfr = PR_Format(part, FMT_SFR);
    if (sfr == 0) sfr = 100;
    bool crh = PR_Format(part, FMT_CRH) != 0;
    double base = columns > 1 ? values[1] : 0;
    double sum = 0;
    int found = 0;
    for (int k = 0; k < columns; ++k) {
        // The base column is its own base and so shows the full scale. The CRH sum restarts here,
        // as the earlier percentages stood on another base.
        if (k >= 2 && baseColumn[k]) {
            base = values[k];
            sum = 0;
            found = 1;
        }
        double v = values[k];
        if (v == MISSING_DOUBLE || (k == 0 && part->unc)) {
            out[k] = MISSING_DOUBLE;
            continue;
        }
        out[k] = base != MISSING_DOUBLE && base > 0 ? sfr * v / base : 0;
        // With a total of 200, columns of 50 and 30 print as 25 and 40. The total slots and base
        // columns stay out of the sum.
        if (crh && k >= 2 && !baseColumn[k]) {
            sum += out[k];
            out[k] = sum;
        }
    }
    return found;
}

// An index compares a column's share with the total's share. With 50 of 200 in total (0.25) and 30
// of 60 in the column (0.5), the index is 100 * 0.5 / 0.25 = 200. Slot 0 has none, and without a
// usable total the others become 0.
void PR_Indices(const PrPart* part, const double* values, const double* bases, double* out, int columns,
                double scale) {
    (void)part;
    if (scale == 0) scale = 100;
    double total = columns > 1 && values[1] != MISSING_DOUBLE && bases[1] > 0 ? values[1] / bases[1] : 0;
    for (int k = 0; k < columns; ++k) {
        double v = values[k];
        if (v == MISSING_DOUBLE || k == 0) {
            out[k] = MISSING_DOUBLE;
            continue;
        }
        out[k] = bases[k] > 0 && total > 0 ? scale * (v / bases[k]) / total : 0;
    }
}

// Gives the print width for the scores of labels [first, last), or 0 when PSV is off.
int PR_ScoreWidth(const PrPart* part, const std::vector<RowLabel>& rows, int first, int last) {
    if (PR_Format(part, FMT_PSV) == 0) return 0;
    int psd = PR_Format(part, FMT_PSD);
    int width = psd > 0 ? psd + 6 : 5;
    bool psp = PR_Format(part, FMT_PSP) != 0;
    double largest = 0;
    for (int i = first; i < last; ++i)
        for (double v : {rows[(size_t)i].low, rows[(size_t)i].value, rows[(size_t)i].high}) {
            if (v == MISSING_DOUBLE) continue;
            // Ten times the size stands for one more character, the sign: -5 counts as 50 and so
            // needs the width of a two-digit number.
            double m = v < 0 || psp ? std::fabs(v) * 10 : v;
            if (m > largest) largest = m;
        }
    // The limit is 9.4 rather than 10 because 9.5 rounds up to two digits without decimals. With
    // PSD 1 and a largest score of 95 the width goes from 7 to 9.
    for (; largest > 9.4; largest /= 10)
        ++width;
    return width;
}

// Level 1 is the last decimal digit: control 213 gives 3 at level 1, 1 at level 2 and 2 at level
// 3. Levels past the first digit give 0, and the sign does not count.
int PR_RankDigit(int control, int level) {
    if (control < 0) control = -control;
    for (int i = 1; i < level; ++i)
        control /= 10;
    return control % 10;
}

namespace {

// Bubble-sorts the units of labels [start, end) at one level: before(a, b) tells whether the unit of
// ranked label a goes ahead of that of ranked label b.
template <typename L, typename Before>
void SortUnits(std::vector<L>& rows, int start, int end, int level, Before before) {
    // A ranked label with the labels that move along with it: those of digit 3 directly ahead and
    // those of digit 4 directly behind. Digits 3, 1, 4, 0 make the units [0, 3) with key 1 and [3,
    // 4) with key 3.
    struct Unit {
        int from, to; // [from, to)
        int key;      // index of the ranked label
    };
    std::vector<Unit> units;
    int i = start;
    while (i < end) {
        int from = i;
        while (i < end && PR_RankDigit(rows[i].rank, level) == 3)
            ++i;
        // Labels of digit 3 with no ranked label after them join the last unit, or form one of
        // their own if there is none, so that no label is lost when the block is written back.
        if (i >= end) {
            if (!units.empty())
                units.back().to = end;
            else
                units.push_back({from, end, from});
            break;
        }
        int key = i++;
        while (i < end && PR_RankDigit(rows[i].rank, level) == 4)
            ++i;
        units.push_back({from, i, key});
    }
    // A stable sort: the order of a bubble sort that swaps neighbours only when the later goes ahead.
    std::stable_sort(units.begin(), units.end(),
                     [&](const Unit& a, const Unit& b) { return before(a.key, b.key); });
    // The labels are copied out before being written back, since units may differ in length and
    // would overwrite one another in place. The keys index the old order, so nothing may move
    // before the sort is done.
    std::vector<L> copy;
    for (const Unit& u : units)
        for (int k = u.from; k < u.to; ++k)
            copy.push_back(rows[k]);
    for (size_t k = 0; k < copy.size(); ++k)
        rows[start + (int)k] = copy[k];
}

// Largest sort value first (smallest with rna); a label without a value goes after those with one.
template <typename L> void SortBlock(std::vector<L>& rows, int start, int end, int level, int rna) {
    // The test on x comes first, so two labels without a value count as equal and keep their
    // order, as stable_sort requires of its comparison.
    SortUnits(rows, start, end, level, [&](int a, int b) {
        double x = rows[(size_t)a].sort, y = rows[(size_t)b].sort;
        if (x >= PR_NO_SORT) return false;
        if (y >= PR_NO_SORT) return true;
        return rna ? x < y : x > y;
    });
}

// Ranks labels [first, last) level by level; stop(label) marks the totals and text-only labels that
// bound the scans and take no part.
template <typename L, typename Stop>
void RankLabels(std::vector<L>& rows, int first, int last, int rna, Stop stop) {
    // The highest level with a digit in use decides the number of passes. Each pass reads the
    // digits again from the labels as the pass before left them.
    int levels = 0;
    for (int i = first; i < last; ++i)
        for (int l = 1; l <= 8; ++l)
            if (PR_RankDigit(rows[i].rank, l) != 0 && l > levels) levels = l;
    for (int level = 1; level <= levels; ++level) {
        int s = first;
        while (s < last) {
            // A segment between totals and text-only labels.
            while (s < last && stop(rows[s]))
                ++s;
            int e = s;
            while (e < last && !stop(rows[e]))
                ++e;
            int pos = s;
            while (pos < e) {
                // Looks for the next label that opens (digit 1) or closes (digit 2) a block;
                // without one, the rest of the segment keeps its order.
                int j = pos;
                while (j < e && PR_RankDigit(rows[j].rank, level) != 1 &&
                       PR_RankDigit(rows[j].rank, level) != 2)
                    ++j;
                if (j >= e) break;
                // A closing label with no opening one sorts everything from pos on. An opening
                // label also takes in the digit 3 labels directly ahead of it, but none from
                // before pos.
                int start = pos;
                if (PR_RankDigit(rows[j].rank, level) == 1) {
                    start = j;
                    while (start > pos && PR_RankDigit(rows[start - 1].rank, level) == 3)
                        --start;
                }
                int k = PR_RankDigit(rows[j].rank, level) == 2 ? j : j + 1;
                while (k < e && PR_RankDigit(rows[k].rank, level) != 2) {
                    int d = PR_RankDigit(rows[k].rank, level);
                    if (d == 1) break;
                    ++k;
                }
                // A block ends with its closing label and the digit 4 labels after it, otherwise
                // before the next opening label or at the segment's end. Digits 1, 0, 2, 0 sort
                // the first three labels and leave the fourth in place.
                int end;
                if (k < e && PR_RankDigit(rows[k].rank, level) == 2) {
                    end = k + 1;
                    while (end < e && PR_RankDigit(rows[end].rank, level) == 4)
                        ++end;
                } else {
                    end = k < e ? k : e;
                }
                if (end - start > 1) SortBlock(rows, start, end, level, rna);
                // Moves on by at least one label, so the loop ends.
                pos = end > pos ? end : pos + 1;
            }
            s = e;
        }
    }
}

} // namespace

void PR_RankRows(std::vector<RowLabel>& rows, int first, int last, int rna) {
    RankLabels(rows, first, last, rna,
               [](const RowLabel& r) { return r.row == 1 || r.kind == 51 || r.kind == 52; });
}

void PR_RankColumns(std::vector<ColumnLabel>& cols, int first, int last, int rna) {
    RankLabels(cols, first, last, rna, [](const ColumnLabel& c) { return c.col == 1 || c.col == 2; });
}

// Sorts the labels as one block at level 1, by sort value, or by text when texts are given. Texts
// run from high to low, or from low to high with rna, and labels without a text go last.
void PR_RankValueRows(std::vector<RowLabel>& rows, int first, int last, int rna,
                      const std::vector<std::wstring>* texts) {
    if (last - first < 2) return;
    if (texts == nullptr) {
        SortBlock(rows, first, last, 1, rna);
        return;
    }
    // Texts compare character by character in capitals, over the table's text length.
    std::vector<std::wstring> upper(*texts);
    for (std::wstring& t : upper)
        if (!t.empty()) CharUpperBuffW(&t[0], (DWORD)t.size());
    auto text = [&](int label) -> const std::wstring* {
        // Row 1 is the total, so texts[0] belongs to row 2. For row 1 the index wraps to a huge
        // number and the label counts as having no text.
        size_t k = (size_t)(rows[(size_t)label].row - 2);
        return k < upper.size() ? &upper[k] : nullptr;
    };
    SortUnits(rows, first, last, 1, [&](int a, int b) {
        const std::wstring *x = text(a), *y = text(b);
        if (x == nullptr || y == nullptr) return x != nullptr && y == nullptr;
        int c = x->compare(*y);
        return rna ? c < 0 : c > 0;
    });
}

// Completes the low, value and high scores of labels [first, last) from each other and from their
// neighbours. Returns the first contradiction found as a text naming the two scores, or null.
const char* PR_FillScores(std::vector<RowLabel>& rows, int first, int last) {
    const double M = MISSING_DOUBLE;
    // Keeps the bounds as given, so that the passes below pass on only these and not bounds filled
    // in on the way.
    std::vector<double> lowGiven, highGiven;
    for (int i = first; i < last; ++i) {
        RowLabel& r = rows[i];
        if (r.value != M && r.low == M && r.high == M) r.low = r.high = r.value;
        lowGiven.push_back(r.low);
        highGiven.push_back(r.high);
    }
    double prevHigh = M;
    for (int i = first; i < last; ++i) {
        RowLabel& r = rows[i];
        double own = highGiven[(size_t)(i - first)];
        // An open lower bound takes the nearest earlier given high: after a high of 10, a label
        // with only high 20 gets low 10 and, further down, value 15. The first label has no such
        // neighbour and stays open.
        if (own != M && lowGiven[(size_t)(i - first)] == M) r.low = prevHigh;
        if (own != M) prevHigh = own;
    }
    double nextLow = M;
    // Runs backwards so that an open upper bound meets the nearest later given low.
    for (int i = last - 1; i >= first; --i) {
        RowLabel& r = rows[i];
        double own = lowGiven[(size_t)(i - first)];
        if (own != M && highGiven[(size_t)(i - first)] == M) r.high = nextLow;
        if (own != M) nextLow = own;
    }
    const char* warning = nullptr;
    for (int i = first; i < last; ++i) {
        RowLabel& r = rows[i];
        if (r.value == M && r.low != M && r.high != M) r.value = (r.low + r.high) / 2;
        if (warning == nullptr && r.low != M && r.value != M && r.low > r.value) warning = "<L><V>";
        if (warning == nullptr && r.high != M && r.value != M && r.value > r.high) warning = "<V><H>";
    }
    return warning;
}

// The threshold is in hundredths of a percent: 3 on a base of 1000 is 30, which is below a
// threshold of 50. Zero counts as below; negative values and shares above 100 percent do not.
int PR_BelowMinPercent(double value, double base, int threshold) {
    if (threshold <= 0 || !(base > 0) || value == MISSING_DOUBLE) return 0;
    if (value == 0) return 1;
    if (value < 0) return 0;
    double share = value * 10000.0 / base;
    if (share > 10000.0) return 0;
    // Rounds to a whole hundredth first, so 49.5 becomes 50 and is not below 50.
    return std::floor(share + 0.5) < threshold ? 1 : 0;
}

// Adds a part to the grid, placed down with con or along with jux; the first part needs neither.
// Returns 0 when it was added, 805 when it does not fit and 1 when no direction was given; n grows
// only on 0.
int PR_GridAdd(PrGrid* g, int con, int jux) {
    int n = g->n;
    if (n == 0) {
        g->n = 1;
        return 0;
    }
    if (con && jux) return 805;
    if (!con && !jux) return 1;
    // A part placed down (mode 1) or along (mode 2): in the grid's own mode a full column or row may
    // not be passed; in the other mode the first turn fixes the other side's length.
    const int mode = con ? 1 : 2;
    int& length = con ? g->down : g->across;
    int& other = con ? g->across : g->down;
    if (g->mode == 0) g->mode = mode;
    if (g->mode == mode) {
        if (length > 0 && n % length == 0) return 805;
    } else {
        // After three parts down, the first one along fixes down at 3 and becomes part 4. Parts 5
        // and 6 then go down, a seventh down gives 805, and one along begins the third column.
        if (other == 0) other = n;
        if (n % other != 0) return 805;
    }
    g->n = n + 1;
    return 0;
}

// Parts are stored in the order they were added: column by column in mode 1, otherwise row by row.
// With 3 down in mode 1, row 1 of column 1 (from 0) is part 4. Null when the index is past the
// last part.
PrPart* PR_GridPart(PrComm* pc, int gr, int gc) {
    int across = pc->across > 0 ? pc->across : 1, down = pc->down > 0 ? pc->down : 1;
    size_t i = (size_t)(pc->groupMode == 1 ? gc * down + gr : gr * across + gc);
    return i < pc->parts.size() ? &pc->parts[i] : nullptr;
}

// Works out the side lengths still open once the last part is in. Returns 99 when the parts do not
// fill a rectangle: 5 parts with 3 down give 1 across, and 1 * 3 is not 5.
int PR_GridClose(PrGrid* g) {
    int n = g->n;
    if (n <= 1) {
        g->across = g->down = 1;
        return 0;
    }
    if (g->mode == 1 && g->down == 0) {
        g->across = 1;
        g->down = n;
    } else if (g->mode == 2 && g->across == 0) {
        g->across = n;
        g->down = 1;
    } else if (g->across == 0) {
        g->across = n / g->down;
    } else if (g->down == 0) {
        g->down = n / g->across;
    }
    return g->across * g->down == n ? 0 : 99;
}

// Takes pairs of row and net code in order, keeping one running sum for each cell set and column.
// Must run once per part, as a row with code 2 would otherwise add its own net again.
void PR_FormNets(PrPart* part, const std::vector<std::pair<int, int>>& rows) {
    int cols = part->stride;
    std::vector<double> sums((size_t)part->cellSets * (size_t)cols, 0);
    for (const auto& rn : rows) {
        int row = rn.first, net = rn.second;
        if (row < 1 || row > part->e.nRows) continue;
        // Code 1 leaves a row out of the sums. Code 3 replaces the row by the sum of those before
        // it, code 2 by that sum with its own figure included: after 10 and 20, a row of 5 becomes
        // 30 with code 3 and 35 with code 2.
        if (net != 1 && net != 3) {
            for (int s = 0; s < part->cellSets; ++s)
                for (int k = 0; k < cols; ++k) {
                    double v = part->cells[(size_t)s * part->values + (size_t)(row - 1) * cols + (size_t)k];
                    if (v != MISSING_DOUBLE) sums[(size_t)s * cols + (size_t)k] += v;
                }
        }
        if (net == 2 || net == 3) {
            for (int s = 0; s < part->cellSets; ++s)
                for (int k = 0; k < cols; ++k)
                    part->cells[(size_t)s * part->values + (size_t)(row - 1) * cols + (size_t)k] =
                        sums[(size_t)s * cols + (size_t)k];
            // The next net starts from nothing, so nets do not include each other.
            std::fill(sums.begin(), sums.end(), 0.0);
        }
    }
}

// Gives a label of kind 91 state 2 when the labels under it, up to the next of kind 91, have a
// state other than 0. Kind 52 is passed over, and a heading with nothing under it is closed too.
void PR_CloseBrackets(std::vector<RowLabel>& rows, int first, int last) {
    for (int i = first; i < last; ++i) {
        if (rows[(size_t)i].kind != 91 || rows[(size_t)i].state != 0) continue;
        bool all = true;
        for (int j = i + 1; j < last && rows[(size_t)j].kind != 91 && all; ++j)
            if (rows[(size_t)j].kind != 52) all = rows[(size_t)j].state != 0;
        if (all) rows[(size_t)i].state = 2;
    }
}

// A heading covers the columns up to the next heading of its own or a higher level. Only plain
// columns from col 3 on decide; lower headings are passed over, so the order in which headings are
// closed does not matter.
void PR_CloseColumnBrackets(std::vector<ColumnLabel>& cols, int first, int last) {
    for (int i = first; i < last; ++i) {
        ColumnLabel& h = cols[(size_t)i];
        if (h.level == 0 || h.state != 0) continue;
        bool all = true;
        for (int j = i + 1; j < last && all; ++j) {
            const ColumnLabel& c = cols[(size_t)j];
            if (c.level >= h.level) break;
            if (c.level == 0 && c.col >= 3) all = c.state != 0;
        }
        if (all) h.state = 2;
    }
}

// Reads the marker in the last brackets of a label and the list between plus signs after it: "Men
// (A) +BC+" gives marker A and against BC. Both are cleared first, so an early return leaves them
// empty, or the marker alone when the list is not usable. The marker field must hold m characters
// and a closing zero.
void PR_ColumnMarker(const wchar_t* text, int m, ColumnLabel* cl) {
    cl->marker[0] = 0;
    cl->against[0] = 0;
    cl->upper = 0;
    if (m <= 0 || text == nullptr) return;
    const wchar_t* open = wcsrchr(text, L'(');
    if (open == nullptr) return;
    const wchar_t* close = wcschr(open + 1, L')');
    if (close == nullptr) return;
    int n = (int)(close - open - 1);
    if (n < 1 || n > m) return;
    for (int k = 0; k < n; ++k) {
        wchar_t ch = open[1 + k];
        // Digits, blanks and signs mean ordinary text, such as (18-24), and not a marker.
        // Characters above 0x7F would not survive the copy into char.
        if ((ch >= L'0' && ch <= L'9') || ch == L' ' || ch == L'+' || ch == L'-' || ch == L'.' || ch > 0x7F)
            return;
    }
    for (int k = 0; k < n; ++k) {
        cl->marker[k] = (char)open[1 + k];
        if (open[1 + k] >= L'A' && open[1 + k] <= L'Z') cl->upper = 1;
    }
    cl->marker[n] = 0;
    const wchar_t* plus = wcschr(close + 1, L'+');
    if (plus == nullptr) return;
    const wchar_t* end = wcschr(plus + 1, L'+');
    if (end == nullptr) return;
    int len = (int)(end - plus - 1);
    if (len > 20) return;
    for (int k = 0; k < len; ++k)
        if (plus[1 + k] == L' ' || plus[1 + k] > 0x7F) return;
    for (int k = 0; k < len; ++k)
        cl->against[k] = (char)plus[1 + k];
    cl->against[len] = 0;
}

// Makes comparisons mutual: when column A names B and a later column has marker B, that column's
// list gains A in front. Only plain columns from col 3 on take part, and markers pass only to
// later columns.
void PR_PassMarkers(std::vector<ColumnLabel>& cols, int first, int last) {
    for (int i = first; i < last; ++i) {
        const ColumnLabel& from = cols[(size_t)i];
        if (from.level != 0 || from.col < 3 || from.marker[0] == 0 || from.against[0] == 0) continue;
        std::string list = from.against;
        for (char letter : list) {
            for (int j = i + 1; j < last; ++j) {
                ColumnLabel& to = cols[(size_t)j];
                if (to.level != 0 || to.col < 3) continue;
                // A question mark stands for each later marked column, up to the next one with a
                // question mark of its own.
                if (letter == '?') {
                    if (strchr(to.against, '?') != nullptr) break;
                } else if (to.marker[0] != letter) {
                    continue;
                }
                if (to.marker[0] == 0) continue;
                size_t have = strlen(to.against);
                if (have >= 10) continue;
                bool holds = false;
                for (const char* m = from.marker; *m != 0; ++m)
                    holds = holds || strchr(to.against, *m) != nullptr;
                // A column that already names one of the marker's letters is left alone, so no
                // pair is entered twice.
                if (holds) continue;
                std::string joined = std::string(from.marker) + to.against;
                if (joined.size() > 20) joined.resize(20);
                memcpy(to.against, joined.c_str(), joined.size() + 1);
            }
        }
    }
}

// Writes the label of a value row into out and returns 1; returns -1 for a missing value and 0
// when the kind or row has no value label. Row 2 is the first value row. Texts lose their trailing
// blanks, while numbers are padded on the left.
int PR_ValueLabel(const PrPart* part, int row, int decimals, int wholeWidth, std::wstring* out) {
    int kind = part->e.nKind;
    if ((kind != 13 && kind != 14 && kind < 17) || row < 2 || (size_t)(row - 2) >= part->rowValues.size())
        return 0;
    const PrRowValue& v = part->rowValues[(size_t)(row - 2)];
    if (kind >= 17) {
        size_t end = v.text.find_last_not_of(L' ');
        *out = end == std::wstring::npos ? std::wstring() : v.text.substr(0, end + 1);
        return 1;
    }
    if (kind == 13 ? v.real == MISSING_DOUBLE || std::isnan(v.real) : v.whole == MISSING_INT64) return -1;
    wchar_t buf[400];
    if (kind == 13) {
        swprintf(buf, 400, L"%20.*f", decimals, v.real);
    } else {
        // Ten places hold -999999999 to 9999999999; numbers beyond that get 15. The width is a
        // minimum, so longer numbers are not cut.
        int width = wholeWidth > 0                                       ? wholeWidth
                    : v.whole > -1000000000LL && v.whole < 10000000000LL ? 10
                                                                         : 15;
        swprintf(buf, 400, L"%*lld", width, (long long)v.whole);
    }
    *out = buf;
    return 1;
}

namespace {

// The first row of the whole MMC block of four that holds `row`, or 0 when there is none.
int MinMaxFirst(const PrPart* part, int row) {
    int mmc = PR_Format(part, FMT_MMC);
    if (mmc < 1 || mmc > 5 || row < 2) return 0;
    // Blocks start at rows 2, 6, 10 and so on: row 7 gives 7 - 5 % 4 = 6.
    int first = row - (row - 2) % 4;
    return first + 3 > part->e.nRows ? 0 : first; // rows after the last whole block stay as they are
}

// Cell column k of the block from row `first`: (missing, lower, estimate, upper).
void MinMaxCells(const PrPart* part, int first, int k, double out[4]) {
    // The block's four rows are read from the main set, or from the second with RWU. The first two
    // rows of the second set go along separately, as the block computation needs them besides the
    // main figures.
    int kind = part->e.nCellKind;
    bool weighted = kind == 2 || kind == 4 || kind == 5;
    bool rwu = weighted && PR_Format(part, FMT_RWU) != 0;
    auto cell = [&](int r, int set) {
        size_t i = (size_t)(r - 1) * (size_t)part->stride + (size_t)part->values * (size_t)set + (size_t)k;
        return i < part->cells.size() ? part->cells[i] : MISSING_DOUBLE;
    };
    double in[4];
    for (int b = 0; b < 4; ++b)
        in[b] = cell(first + b, rwu ? 1 : 0);
    double e = weighted ? cell(first, 1) : in[0], f = weighted ? cell(first + 1, 1) : in[1];
    PR_MinMaxBlock(PR_Format(part, FMT_MMC), in, e, f, out);
}

} // namespace

// Replaces work row 0 by this row's share of its block. Does nothing for modes other than 1 or for
// a row outside a whole block, so the figures loaded before remain.
void PR_MinMaxRows(PrComm* pc, const PrPart* part, int mode, int row) {
    int first = MinMaxFirst(part, row);
    if (mode != 1 || first == 0) return;
    for (int k = 0; k < part->e.nCols && k + 1 < PR_WORK; ++k) {
        double out[4];
        MinMaxCells(part, first, k, out);
        pc->work[0][k + 1] = out[row - first];
    }
}

// Fills the lower limits, estimates and upper limits by slot, with slot 0 left missing. Returns
// false and leaves block untouched when the row is in no whole block.
bool PR_MinMaxBlockOf(const PrPart* part, int row, std::vector<double> block[3]) {
    int first = MinMaxFirst(part, row);
    if (first == 0) return false;
    for (int b = 0; b < 3; ++b)
        block[b].assign((size_t)std::min(part->e.nCols + 1, (int)PR_WORK), MISSING_DOUBLE);
    for (int k = 0; k < part->e.nCols && k + 1 < PR_WORK; ++k) {
        double out[4];
        MinMaxCells(part, first, k, out);
        for (int b = 0; b < 3; ++b)
            block[b][(size_t)k + 1] = out[b + 1];
    }
    return true;
}

// A base row outside a whole block has no limits of its own, so its plain bases serve as all
// three. With MMC off, block stays as it was.
void PR_MinMaxBaseBlock(const PrPart* part, int row, const std::vector<double>& bases,
                        std::vector<double> block[3]) {
    int mmc = PR_Format(part, FMT_MMC);
    if (mmc < 1 || mmc > 5 || (row > 1 && PR_MinMaxBlockOf(part, row, block))) return;
    for (int k = 0; k < 3; ++k)
        block[k] = bases;
}

// Mode 2 takes each column on its own base, mode 3 on the row's total in slot 1, where base is not
// used. On false, out is unchanged and the caller's percentages stand; slot 0 is not written in
// either case.
bool PR_MinMaxPercentages(const PrPart* part, int mode, int row, const std::vector<double>* base, double* out,
                          int columns) {
    std::vector<double> own[3];
    if ((mode != 2 && mode != 3) || !PR_MinMaxBlockOf(part, row, own)) return false;
    // Row 2 gives -1 and prints as missing; rows 3, 4 and 5 give 0, 1 and 2.
    int at = (row - 2) % 4 - 1; // lower 0, estimate 1, upper 2; the block's first row holds none
    double sfr = PR_Format(part, FMT_SFR);
    if (sfr == 0) sfr = 100;
    for (int slot = 1; slot < columns && slot <= part->e.nCols && slot < PR_WORK; ++slot) {
        size_t from = mode == 2 ? (size_t)slot : 1;
        double v[3], b[3], pct[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = own[k].size() > (size_t)slot ? own[k][(size_t)slot] : MISSING_DOUBLE;
            b[k] = mode == 3                                  ? own[k][from]
                   : base != nullptr && base[k].size() > from ? base[k][from]
                                                              : MISSING_DOUBLE;
        }
        PR_MinMaxPercent(sfr, v, b, b[1], pct);
        out[slot] = at < 0 ? MISSING_DOUBLE : pct[at];
    }
    return true;
}
