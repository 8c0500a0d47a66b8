// Column statistics, significance tests and markers of printed tables.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwctype>

#include "cl/print/pr_stats.h"
#include "common/numbers.h"

namespace {

// Turns the weighted counts of a score table into per-column statistics, tests columns against
// each other or against the rest of the total, and turns test levels into marker text.
// PR_ColumnStatistics runs the steps of ColumnStatsWork in a fixed order, since later steps read
// the sums, moments and live rows that earlier ones leave behind. PR_PairTests works on its kind
// of result, while PR_KSPairs goes back to the counts. PR_RowMarkers takes one row at a time
// through PR_PropTest and the marker functions. M, the missing value, stands throughout for a
// result that could not be worked out.
constexpr double M = MISSING_DOUBLE;

// Whether a cell value takes part in the sums (not missing, not the no-value marker).
bool counts(double v) {
    // Classes -2 and -3 are the missing value and the no-value marker; negative numbers and zero
    // do take part.
    return PR_ValueClass(v) > -2;
}

// The sum of squares about the mean, sumxx - sumx^2 / w. When every score is the same the two terms
// differ only by rounding: a remainder within 1e-12 of sumxx is taken as 0.
double SumOfSquares(double sumxx, double sumx, double w) {
    // The tolerance is relative to sumxx, so it works at any scale of scores or weights. Callers
    // rely on the exact 0 to recognise a column without spread.
    double ss = sumxx - sumx * sumx / w;
    return std::fabs(ss) <= 1e-12 * std::fabs(sumxx) ? 0 : ss;
}

// Two-sided normal critical values for 1 to 99 per cent, and 99.9 per cent as entry 100.
const double* confidenceTable() {
    // Built on the first call and kept for the rest of the run.
    static double table[101];
    static bool made = false;
    if (!made) {
        table[0] = 0;
        for (int i = 1; i <= 99; ++i) {
            // Each side holds half of what lies outside the level: for 95 per cent want is 0.025,
            // and the search ends at 1.96. The value is then rounded to four decimals, so a z is
            // compared with the printed form of the table.
            double want = (1 - i / 100.0) / 2, lo = 0, hi = 10;
            for (int k = 0; k < 200; ++k) {
                double mid = (lo + hi) / 2;
                (PR_NormalTail(mid) > want ? lo : hi) = mid;
            }
            table[i] = std::round(lo * 10000) / 10000;
        }
        // Entry 100 stands for 99.9 per cent, matching the 100 that PR_Level returns; 100 per cent
        // itself would have no finite critical value.
        table[100] = 3.2905;
        made = true;
    }
    return table;
}

// Whether the tests set each column against the rest of the total (SHG 0 or 10 and over).
bool againstTotal(const PrStatSettings& s) {
    // Values over 10 also let PR_RowMarkers run its tests between columns, so this is not the
    // opposite of testing within groups.
    return s.shg == 0 || s.shg >= 10;
}

// The weight scale SFX (1 when not set).
double scaleOf(const PrStatSettings& s) {
    // Weighted sums are divided by this scale before they enter a variance, so 0 must not get
    // through.
    return s.sfx == 0 ? 1 : s.sfx;
}

// The header groups of a table as [first, end) column ranges.
std::vector<std::pair<int, int>> groupsOf(const PrScoreTable& t) {
    std::vector<std::pair<int, int>> g;
    for (size_t i = 0; i < t.groupStart.size(); ++i) {
        // A group runs up to the next start, the last one up to the end of the table. Starts 0, 3,
        // 3 with 5 columns give [0, 3) and [3, 5); the empty middle range is dropped, so callers
        // can use first as a real column.
        int end = i + 1 < t.groupStart.size() ? t.groupStart[i + 1] : t.columns;
        if (t.groupStart[i] < end) g.push_back({t.groupStart[i], end});
    }
    return g;
}

// The significance of a Kolmogorov-Smirnov lambda, from its table of critical values.
double ksProbability(double lambda) {
    // The limits are strict and run from the highest down, so the first one passed gives the
    // smallest probability. A lambda of 1.4 passes 1.36 and gives 0.05; exactly 1.36 only passes
    // 1.22 and gives 0.1. The result 1 means not significant at 10 per cent.
    if (lambda > 1.95) return 0.001;
    if (lambda > 1.73) return 0.005;
    if (lambda > 1.63) return 0.01;
    if (lambda > 1.48) return 0.025;
    if (lambda > 1.36) return 0.05;
    if (lambda > 1.22) return 0.1;
    return 1;
}

// Chi-square of an R x k table of observed counts (rows with a positive total only); Yates's form
// when it has one degree of freedom; missing under CHI 1 when too many expected values are small.
void chiSquare(const PrStatSettings& s, const std::vector<std::vector<double>>& obs, double* stat, double* df,
               double* prob) {
    // The number of columns is taken from the first row, so all rows must have the same length.
    size_t rows = obs.size(), cols = rows ? obs[0].size() : 0;
    *stat = *df = *prob = M;
    // Every early return from here on leaves the three results missing.
    if (rows < 2 || cols < 2) return;
    std::vector<double> rt(rows, 0), ct(cols, 0);
    double n = 0;
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < cols; ++c) {
            rt[r] += obs[r][c];
            ct[c] += obs[r][c];
            n += obs[r][c];
        }
    if (n <= 0) return;
    double x = 0;
    int small = 0;
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < cols; ++c) {
            double e = rt[r] * ct[c] / n;
            // Cells with an expected value under 5 are counted for the CHI 1 rule; those under 1
            // also add nothing to the sum, which keeps a division by a tiny or zero expected value
            // out of it.
            if (e < 5) ++small;
            if (e >= 1) x += (obs[r][c] - e) * (obs[r][c] - e) / e;
        }
    double d = (double)(rows - 1) * (double)(cols - 1);
    // A 2 x 2 table replaces the sum above by the corrected form. Counts 30, 20 / 20, 30 give |900
    // - 400| - 50 = 450 and 100 * 450^2 / 50^4 = 3.24.
    if (d == 1) {
        double a = obs[0][0], b = obs[0][1], c = obs[1][0], e = obs[1][1];
        double den = (a + b) * (c + e) * (a + c) * (b + e);
        // A row or column with no counts makes the product 0, and there is nothing to test.
        if (den <= 0) return;
        double v = std::fabs(a * e - b * c) - n / 2;
        // The CHI 1 rule is the else branch, so it does not apply to a 2 x 2 table. For larger
        // ones the limit is a fifth of the cells: a 3 x 2 table has 6 / 5 = 1.2, so two small
        // cells are enough to suppress it.
        x = n * v * v / den;
    } else if (s.chi == 1 && small > (double)(rows * cols) / 5) {
        return;
    }
    *stat = x;
    *df = d;
    *prob = PR_ChiSquareTail(x, d);
}

} // namespace

// Returns -3 for the no-value marker, -2 for missing, otherwise the sign of the value.
int PR_ValueClass(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // The marker has the bit pattern of a NaN, which compares false with everything. It must be
    // recognised by its bits before the comparisons, or it would fall through them to 0 and count
    // as a real zero.
    if ((bits >> 48) == 0xFFFF && (bits & 0xFFFF) == 0xFFFF) return -3;
    if (v == M) return -2;
    if (v < 0) return -1;
    if (v > 0) return 1;
    return 0;
}

int PR_Level(double p) {
    if (p == M) return 0;
    double v = 100 - 100 * p;
    if (v < 0 || v > 100) return 0;
    if (v >= 99.9 - 1e-9) return 100; // p = 0.001 lands a hair below 99.9
    return (int)v;
}

// The level for printing, cut to one decimal: 0.0333 gives 96.67 and so 96.6. Below 50 per cent it
// is missing, unlike PR_Level, which returns 0 for a missing probability and keeps low levels.
double PR_LevelText(double p) {
    if (p == M) return M;
    double v = 100 - 100 * p;
    if (v < 50 || v > 100) return M;
    return std::trunc(v * 10) / 10;
}

// Builds the marker from four rising limits, sla to sld; below sla it is empty. With '+' for both
// characters and limits 90, 95, 99 and 100, level 99 gives "+++", or "---" when the sign is
// negative.
std::wstring PR_MarkerTotal(const PrStatSettings& s, int level, int sign) {
    std::wstring out;
    if (level < s.sla) return out;
    wchar_t c = s.sma;
    if (c == L'+' && sign < 0) c = L'-';
    out += c;
    if (level < s.slb) return out;
    // The two settings are compared, not c, because c may already have become a minus sign.
    if (s.sma == s.smb) {
        out += c;
        if (level >= s.slc) out += c;
        if (level >= s.sld) out += c;
    } else {
        // With two different characters the second replaces the first instead of following it, and
        // higher levels add plus signs.
        out = s.smb;
        // The higher limit is asked first, as a level that reaches sld normally reaches slc too.
        if (level >= s.sld)
            out += L"++";
        else if (level >= s.slc)
            out += L"+";
    }
    return out;
}

// With letters "b", case marking on and a level rising through sla, slb, slc and sld, the result
// goes "b", "B", "B+", "B++". Without case marking, levels sla and slb look the same.
std::wstring PR_MarkerLetter(const PrStatSettings& s, int level, const std::wstring& letters) {
    std::wstring out;
    if (level < s.sla) return out;
    out = letters;
    if (level >= s.slb && s.caseMarking)
        for (wchar_t& c : out)
            c = (wchar_t)std::towupper(c);
    if (level >= s.slc) out += L'+';
    if (level >= s.sld) out += L'+';
    return out;
}

// Compares the proportions x1 / w1 and x2 / w2 and returns the level reached, 0 when there is no
// result. Weighted bases w give the proportions, while n1 and n2 give the size of the error. The
// sign is -1 when the first proportion is the higher one. One-sided, only a higher first
// proportion is tested. The report gets a test's figures only from level 90 up.
int PR_PropTest(const PrStatSettings& s, bool oneSided, double n1, double n2, double overlap, double w1,
                double w2, double x1, double x2, int* sign, std::vector<PrTestLine>* report) {
    *sign = 1;
    if (w1 <= 1e-9 || w2 <= 1e-9 || n1 <= 1e-9 || n2 <= 1e-9) return 0;
    double p1 = x1 / w1, p2 = x2 / w2;
    if (p1 == p2) return 0;
    if (p1 > p2) *sign = -1;
    if (oneSided && !(p1 > p2)) return 0;
    // Settings outside 2 to 6 fall back to the pooled z test.
    int variant = s.sig >= 2 && s.sig <= 6 ? s.sig : 1;
    double p = (x1 + x2) / (w1 + w2), pq = p * (1 - p), f = 1 / n1 + 1 / n2, big = n1 + n2;
    double diff = std::fabs(p1 - p2), variance;
    // Worked out before the overlap is cleared below, but used by variants 5 and 6 only, whose
    // overlap is kept.
    double fo = f - 2 * overlap / (n1 * n2);
    // The degrees of freedom further down subtract the overlap, so it has to be 0 for variants
    // that do not use it.
    if (variant != 5 && variant != 6) overlap = 0;
    if (variant == 1) {
        // With bases of 100 and counts 60 and 45, p is 0.525, the variance 0.02 * 0.249375 =
        // 0.0049875 and z = 0.15 / 0.0706 = 2.12. That lies between the entries for 96 (2.0537)
        // and 97 (2.1701), so the level is 96.
        variance = f * pq;
    } else if (variant == 2) {
        // Here each proportion keeps its own variance instead of the pooled one.
        variance = p1 * (1 - p1) / n1 + p2 * (1 - p2) / n2;
    } else {
        // The t tests: 4 and 6 with the continuity correction, 5 and 6 with the overlap.
        if (variant == 4 || variant == 6) {
            // A difference no larger than the correction counts as none; subtracting would
            // otherwise turn it negative.
            if (diff <= f / 2) return 0;
            diff -= f / 2;
        }
        variance = (variant >= 5 ? fo : f) * pq / (1 - 1 / big);
    }
    // Guards the division by the root just below.
    if (variance <= 1e-9) return 0;
    double z = diff / std::sqrt(variance);
    if (variant >= 3) {
        double p = PR_StudentT2(z, big - overlap - 2);
        int level = PR_Level(p);
        if (report != nullptr && level >= 90) {
            report->push_back({"t test value", z});
            report->push_back({"probability", p});
        }
        return level;
    }
    const double* table = confidenceTable();
    int level = 0;
    // Climbs to the highest entry that z exceeds; the bound keeps the index within the table's
    // last entry, 100.
    while (level < 100 && z > table[level + 1])
        ++level;
    if (report != nullptr && level >= 90) report->push_back({"Z test value", z});
    return level;
}

namespace {

// The column statistics of one score table, worked out step by step; each step fills its fields of
// every column.
struct ColumnStatsWork {
    // Keeps references to the settings and the table, so both must outlive the object. The
    // accumulating fields start at 0 and the others as missing, so a step that skips a column
    // leaves its results missing without further work.
    ColumnStatsWork(const PrStatSettings& settings, const PrScoreTable& table)
        : s(settings), t(table), cols(table.columns), rows((int)table.score.size()), k(scaleOf(settings)),
          T(table.totalColumn), st((size_t)table.columns) {
        for (PrColumnStats& c : st) {
            c.fill(M);
            for (int f : {ST_SUMSQW, ST_BASE, ST_WBASE, ST_SUMX, ST_SUMXX, ST_SS})
                c[(size_t)f] = 0;
            c[ST_MARKER] = 0;
        }
    }
    const PrStatSettings& s;
    const PrScoreTable& t;
    const int cols, rows;
    const double k; // the weight scale
    const int T;    // the total column
    std::vector<PrColumnStats> st;
    std::vector<int> live; // rows whose total is positive, for the tests over the score rows

    // Cell (r, c) of a matrix of the score table, missing outside it.
    double Cell(const std::vector<std::vector<double>>& m, int r, int c) const {
        // Matrices may be smaller than the table or empty; a negative index becomes a huge size_t
        // and is also treated as outside.
        return (size_t)r < m.size() && (size_t)c < m[(size_t)r].size() ? m[(size_t)r][(size_t)c] : M;
    }
    // Whether score row r has a score.
    bool Usable(int r) const { return t.score[(size_t)r] != M; }
    // The weighted count of row r in column c, 0 where there is none.
    double Count(int r, int c) const {
        double v = Cell(t.w, r, c);
        return counts(v) ? v : 0.0;
    }

    // Column sums: bases, sums of scores and of their squares; the table's own sums where given.
    void Sums() {
        for (int r = 0; r < rows; ++r) {
            if (!Usable(r)) continue;
            double x = t.score[(size_t)r];
            for (int c = 0; c < cols; ++c) {
                double w = Cell(t.w, r, c);
                // A cell without a weighted count adds nothing to the column, not even to its
                // unweighted base.
                if (!counts(w)) continue;
                PrColumnStats& o = st[(size_t)c];
                o[ST_WBASE] += w;
                double n = Cell(t.n, r, c);
                // Without an unweighted count the weighted one stands in for it.
                o[ST_BASE] += counts(n) ? n : w;
                double w2 = Cell(t.w2, r, c);
                if (s.kind5 && counts(w2)) o[ST_SUMSQW] += w2;
                o[ST_SUMX] += x * w;
                o[ST_SUMXX] += x * x * w;
            }
        }
        for (PrColumnStats& o : st)
            if (s.kind5 && s.ess && o[ST_SUMSQW] > 0) o[ST_BASE] = o[ST_WBASE] * o[ST_WBASE] / o[ST_SUMSQW];
        // Comes last so that given sums win over everything added up above. The loop relies on the
        // fields from ST_SUMSQW to ST_SUMXX being consecutive.
        for (size_t c = 0; c < t.sums.size() && c < st.size(); ++c)
            for (int f = ST_SUMSQW; f <= ST_SUMXX; ++f)
                st[c][(size_t)f] = t.sums[c][(size_t)f];
    }

    // Means, variances, standard errors (and the t test of the mean against 0 under MSE).
    void Moments() {
        for (PrColumnStats& o : st) {
            double w = o[ST_WBASE];
            if (w <= 0) continue;
            o[ST_MEAN] = o[ST_SUMX] / w;
            // The mean needs no scaling, since the scale cancels out, but the divisor d does.
            // Under POP the divisor is the full base, otherwise one less.
            double wk = w / k, sk = o[ST_SUMX] / k, d = s.pop ? wk : wk - 1;
            // The mean is already stored and stays; the variance and standard error remain
            // missing.
            if (d <= 0) continue;
            double ss = SumOfSquares(o[ST_SUMXX] / k, sk, wk);
            o[ST_SS] = ss;
            // No spread gives true zeros, not missing values, and no t test, which would divide by
            // a zero error.
            if (ss <= 0) {
                o[ST_SD] = o[ST_SE] = o[ST_VAR] = o[ST_ERRVAR] = 0;
                continue;
            }
            o[ST_VAR] = ss / d;
            o[ST_SD] = std::sqrt(o[ST_VAR]);
            double n = o[ST_BASE];
            // With a base under 1 the error variance stays missing, which MeansAgainstTotal takes
            // as a reason to skip the column.
            if (n >= 1) {
                o[ST_ERRVAR] = o[ST_VAR] / n;
                o[ST_SE] = std::sqrt(o[ST_ERRVAR]);
                if (s.mse > 0 && o[ST_SE] > 0) {
                    o[ST_TMEAN] = o[ST_MEAN] / o[ST_SE];
                    o[ST_PMEAN] = PR_StudentT2(std::fabs(o[ST_TMEAN]), n - 1);
                }
            }
        }
    }

    // The t test of each column's mean against the rest of the total.
    void MeansAgainstTotal() {
        const PrColumnStats& tot = st[(size_t)T];
        for (int c = 0; c < cols; ++c) {
            if (c == T) continue;
            PrColumnStats& o = st[(size_t)c];
            if (!(tot[ST_WBASE] > 0 && o[ST_WBASE] > 0) || tot[ST_ERRVAR] == M || o[ST_ERRVAR] == M) continue;
            double wr = (tot[ST_WBASE] - o[ST_WBASE]) / k, nr = tot[ST_BASE] - o[ST_BASE];
            // Effective bases do not subtract. With weighted bases 100 and 40 and squared weights
            // 125 and 40, the rest has 60 * 60 / 85 = 42.4, while the difference 80 - 40 would
            // give 40.
            if (s.ess && s.kind5 && tot[ST_SUMSQW] - o[ST_SUMSQW] > 0)
                nr = (tot[ST_WBASE] - o[ST_WBASE]) * (tot[ST_WBASE] - o[ST_WBASE]) /
                     (tot[ST_SUMSQW] - o[ST_SUMSQW]);
            // More than one scaled respondent must remain, as wr - 1 is a divisor below.
            if (!(wr > 1 && nr > 0)) continue;
            double sr = (tot[ST_SUMX] - o[ST_SUMX]) / k, meanr = sr / wr;
            double ssr = SumOfSquares((tot[ST_SUMXX] - o[ST_SUMXX]) / k, sr, wr);
            double se2;
            // TTV 2 adds the separate error variances of the two sides; the other settings pool
            // both sums of squares into one variance.
            if (s.ttv == 2) {
                se2 = o[ST_ERRVAR];
                double extra = ssr / (wr - 1) / nr;
                if (extra > 0) se2 += extra;
            } else {
                double v = (o[ST_SS] + ssr) / (o[ST_WBASE] / k + wr - 2);
                se2 = v / o[ST_BASE] + v / nr;
            }
            if (!(se2 > 0)) continue;
            o[ST_T] = (o[ST_MEAN] - meanr) / std::sqrt(se2);
            o[ST_PT] = PR_StudentT2(std::fabs(o[ST_T]), nr + o[ST_BASE] - 2);
        }
    }

    // The F test of the means within each header group, on the group's first column.
    void MeansFTest() {
        for (auto [first, end] : groupsOf(t)) {
            double sumW = 0, sumS = 0, sumN = 0, sumW2 = 0, b = 0, e = 0;
            int kk = 0;
            for (int c = first; c < end; ++c) {
                const PrColumnStats& o = st[(size_t)c];
                double wk = o[ST_WBASE] / k;
                // Columns under one scaled respondent are left out of both the sums and the column
                // count kk.
                if (!(wk >= 1)) continue;
                double sk = o[ST_SUMX] / k;
                ++kk;
                sumW += wk;
                sumS += sk;
                sumN += o[ST_BASE];
                sumW2 += o[ST_SUMSQW];
                b += sk * sk / wk;
                e += SumOfSquares(o[ST_SUMXX] / k, sk, wk);
            }
            if (kk < 2 || sumW <= 0) continue;
            if (s.ess && s.kind5 && sumW2 > 0) sumN = sumW * sumW / sumW2;
            b -= sumS * sumS / sumW;
            if (!(sumN > kk)) continue;
            // The factor sumN / sumW brings the weighted sums of squares to the size of the base
            // that sets the degrees of freedom.
            double within = e * sumN / sumW / (sumN - kk);
            // Without spread inside the columns F is set to 0, hence not significant, instead of
            // dividing by 0.
            double f = within > 0 ? (b * sumN / sumW / (kk - 1)) / within : 0;
            st[(size_t)first][ST_T] = f;
            st[(size_t)first][ST_PT] = PR_FTail(f, kk - 1, sumN - kk);
        }
    }

    // The rows whose total is positive.
    void LiveRows() {
        for (int r = 0; r < rows; ++r)
            if (Usable(r) && counts(Cell(t.w, r, T)) && Cell(t.w, r, T) > 0) live.push_back(r);
    }

    // Chi-square of each column against the rest of the total (SHG 0 or 10), else of each header group.
    void ChiSquareTests() {
        const PrColumnStats& tot = st[(size_t)T];
        if (s.shg == 0 || s.shg == 10) {
            for (int c = 0; c < cols; ++c) {
                PrColumnStats& o = st[(size_t)c];
                // A column that holds the whole total leaves no rest to compare with.
                if (c == T || !(o[ST_WBASE] > 0 && o[ST_WBASE] < tot[ST_WBASE])) continue;
                std::vector<std::vector<double>> obs;
                for (int r : live)
                    obs.push_back({Count(r, c), Count(r, T) - Count(r, c)});
                chiSquare(s, obs, &o[ST_CHI], &o[ST_CHIDF], &o[ST_PCHI]);
            }
            return;
        }
        for (auto [first, end] : groupsOf(t)) {
            std::vector<int> in;
            // Empty columns are dropped here because each one would add to the degrees of freedom
            // without adding any data.
            for (int c = first; c < end; ++c)
                if (st[(size_t)c][ST_WBASE] > 0) in.push_back(c);
            if (in.size() < 2) continue;
            std::vector<std::vector<double>> obs;
            // The rows are chosen by the group's own sum, not through live: a row may have a total
            // and still be empty in this group.
            for (int r = 0; r < rows; ++r) {
                if (!Usable(r)) continue;
                std::vector<double> row;
                double sum = 0;
                for (int c : in)
                    sum += (row.push_back(Count(r, c)), row.back());
                if (sum > 0) obs.push_back(row);
            }
            PrColumnStats& o = st[(size_t)first];
            chiSquare(s, obs, &o[ST_CHI], &o[ST_CHIDF], &o[ST_PCHI]);
        }
    }

    // Kolmogorov-Smirnov of each column against the rest of the total.
    void KSTests(double wt) {
        for (int c = 0; c < cols; ++c) {
            PrColumnStats& o = st[(size_t)c];
            double wc = o[ST_WBASE];
            if (c == T || !(wc > 0 && wc < wt)) continue;
            double cumC = 0, cumR = 0, d = 0;
            // d keeps the largest gap between the two cumulative shares.
            for (int r : live) {
                cumC += Count(r, c);
                cumR += Count(r, T) - Count(r, c);
                d = std::fmax(d, std::fabs(cumR / (wt - wc) - cumC / wc));
            }
            o[ST_KSD] = d;
            // With 100 of 200 in the column, the factor is sqrt(100 * 100 / 200) = 7.07; a gap of
            // 0.2 gives lambda 1.41 and probability 0.05.
            o[ST_PKS] = ksProbability(d * std::sqrt(wc * (wt - wc) / wt));
        }
    }

    // Mann-Whitney-Wilcoxon of each column against the rest of the total.
    void MWWTests(double wt) {
        for (int c = 0; c < cols; ++c) {
            PrColumnStats& o = st[(size_t)c];
            double wc = o[ST_WBASE];
            if (c == T || !(wc > 0 && wc < wt)) continue;
            double cum = 0, u = 0, ties = 0;
            for (int r : live) {
                double tr = Count(r, T);
                // Everyone in a row shares its middle rank: after 10 respondents, a row of 5
                // covers ranks 11 to 15, and 10 + (5 + 1) / 2 = 13.
                u += (cum + (tr + 1) / 2) * Count(r, c);
                if (tr > 1) ties += (tr * tr * tr - tr) / 12;
                cum += tr;
            }
            double sv = u - (wt + 1) * wc / 2;
            // The correction of a half pulls the deviation towards 0 but never across it.
            sv = sv > 0 ? std::fmax(0.0, sv - 0.5) : std::fmin(0.0, sv + 0.5);
            double var = (wt - wc) * wc / ((wt - 1) * wt) * ((wt * wt * wt - wt) / 12 - ties);
            // When all respondents sit in one row the ties use up the whole variance, and the
            // result stays missing.
            if (!(var > 0)) continue;
            o[ST_MWWZ] = sv / std::sqrt(var);
            o[ST_PMWW] = PR_StudentT2(std::fabs(o[ST_MWWZ]), wt - 2);
        }
    }

    // Quantile q of column c of grouped data, by interpolation within its score class.
    double Quantile(int c, double q) const {
        double target = st[(size_t)c][ST_WBASE] * q, cum = 0;
        for (int r = 0; r < rows; ++r) {
            if (!Usable(r)) continue;
            double v = Count(r, c);
            if (v <= 0) continue;
            if (cum + v >= target) {
                double lo = t.lower[(size_t)r], up = t.upper[(size_t)r];
                // An open upper end makes the quantile missing. An open lower end matters only
                // when the value lies inside the class, so it is checked later.
                if (up == M) return M;
                // Reached exactly: between this class's upper limit and the next counted class's lower one.
                if (cum + v == target) {
                    for (int n = r + 1; n < rows; ++n)
                        if (Usable(n) && Count(n, c) > 0)
                            return t.lower[(size_t)n] == M ? M : (up + t.lower[(size_t)n]) / 2;
                    return up;
                }
                if (lo == M) return M;
                return lo + (target - cum) / v * (up - lo);
            }
            cum += v;
        }
        return M;
    }

    // Median, quantiles, mode, lowest and highest score of grouped data.
    void Distribution() {
        for (int c = 0; c < cols; ++c) {
            PrColumnStats& o = st[(size_t)c];
            if (!(o[ST_WBASE] > 0)) continue;
            if (s.med) o[ST_MEDIAN] = Quantile(c, 0.5);
            // The count q runs to ile - 1, so quartiles fill three fields from ST_QUANTILE on; the
            // limit of 100 means at most 99 are written.
            if (s.ile >= 2 && s.ile <= 100)
                for (int q = 1; q < s.ile; ++q)
                    o[(size_t)(ST_QUANTILE + q - 1)] = Quantile(c, (double)q / s.ile);
            double best = -1, mode = M, low = M, high = M;
            bool shared = false;
            for (int r = 0; r < rows; ++r) {
                if (!Usable(r)) continue;
                double v = Count(r, c);
                if (v != 0) {
                    // Low keeps the first counted row and high the last, so both depend on the
                    // rows being in score order.
                    if (low == M) low = t.score[(size_t)r];
                    high = t.score[(size_t)r];
                }
                if (v > best) {
                    best = v;
                    mode = t.score[(size_t)r];
                    // A new highest count ends a tie between lower ones.
                    shared = false;
                } else if (v == best) {
                    shared = true;
                }
            }
            // Two scores with the same highest count leave no single mode, so it is missing.
            if (s.mod) o[ST_MODE] = shared ? M : mode;
            if (s.ill) o[ST_LOW] = low;
            if (s.ilh) o[ST_HIGH] = high;
        }
    }
};

} // namespace

// Returns one set of statistics per column. The total column must be a valid index, since its sums
// are read whatever the settings.
std::vector<PrColumnStats> PR_ColumnStatistics(const PrStatSettings& s, const PrScoreTable& t) {
    ColumnStatsWork w(s, t);
    w.Sums();
    w.Moments();
    // The t test against the total takes precedence; the F test runs only for the other SHG
    // values.
    if (againstTotal(s))
        w.MeansAgainstTotal();
    else if (s.ttf)
        w.MeansFTest();
    w.LiveRows();
    if (s.chi) w.ChiSquareTests();
    const double wt = w.st[(size_t)w.T][ST_WBASE];
    if (s.kst && s.shg >= 0) w.KSTests(wt);
    if (s.mww && wt > 2) w.MWWTests(wt);
    w.Distribution();
    return w.st;
}

// Gives {t, probability} for each ordered pair, with t positive when column j has the higher mean,
// so [i][j] and [j][i] differ in sign. The diagonal is {0, 0}; pairs not tested stay missing. The
// columns must already have their sums and moments.
std::vector<std::vector<std::array<double, 2>>>
PR_PairTests(const PrStatSettings& s, const std::vector<PrColumnStats>& c,
             const std::vector<std::vector<double>>& overlap) {
    const size_t n = c.size();
    const double k = scaleOf(s);
    std::vector<std::vector<std::array<double, 2>>> out(n, std::vector<std::array<double, 2>>(n, {M, M}));
    for (size_t i = 0; i < n; ++i) {
        out[i][i] = {0, 0};
        for (size_t j = 0; j < n; ++j) {
            if (i == j) continue;
            const PrColumnStats &a = c[i], &b = c[j];
            double ni = a[ST_BASE], nj = b[ST_BASE];
            // Both columns need a standard deviation and at least MCM respondents.
            if (a[ST_SD] == M || b[ST_SD] == M || ni < s.mcm || nj < s.mcm) continue;
            double wi = a[ST_WBASE] / k, wj = b[ST_WBASE] / k;
            // With all weights 1, wi equals ni and the weighted form reduces to ni + nj - 2.
            double dfw = s.weighted ? (wi - wi / ni) + (wj - wj / nj) : ni + nj - 2;
            double f = 1 / ni + 1 / nj, se = M, df = M;
            if (s.ttv == 1 || s.ttv == 3) {
                // TTV 3: respondents in both columns make the two means depend on each other.
                double o = 0;
                if (s.ttv == 3 && i < overlap.size() && j < overlap[i].size() && overlap[i][j] > 0)
                    o = overlap[i][j];
                // Each shared respondent reduces the error of the difference, and the degrees of
                // freedom fall by the same overlap.
                f -= 2 * o / (ni * nj);
                // For sums of squares 2 and 2 with three respondents each, v = 4 / 4 = 1 and se =
                // sqrt(2 / 3) = 0.816; means 2 and 4 then give t = 2.45 on 4 degrees of freedom.
                double v = (a[ST_SS] + b[ST_SS]) / dfw;
                se = std::sqrt(v) * std::sqrt(f);
                df = ni + nj - o - 2;
            } else if (s.ttv == 2) {
                double sx = a[ST_SUMX] + b[ST_SUMX];
                // The spread is taken about the joint mean of both columns, so the difference
                // between the means is itself part of this variance.
                double v = SumOfSquares(a[ST_SUMXX] + b[ST_SUMXX], sx, a[ST_WBASE] + b[ST_WBASE]) / dfw;
                se = std::sqrt(v) * std::sqrt(f);
                df = ni + nj - 2;
            } else if (s.ttv == 5) {
                // Each column keeps its own variance here, and the degrees of freedom are
                // estimated from the two; a result under 1 leaves the pair missing.
                double vi = SumOfSquares(a[ST_SUMXX], a[ST_SUMX], a[ST_WBASE]) / (a[ST_WBASE] - 1);
                double vj = SumOfSquares(b[ST_SUMXX], b[ST_SUMX], b[ST_WBASE]) / (b[ST_WBASE] - 1);
                se = std::sqrt(vi / ni + vj / nj);
                df = std::pow(se, 4) / (vj * vj / (nj * nj * (nj + 1)) + vi * vi / (ni * ni * (ni + 1))) - 2;
                if (std::isnan(df) || df < 1) continue;
            }
            // Other TTV values set no error and end here, as do pairs with practically no spread,
            // which would give an enormous t.
            if (se == M || std::isnan(se) || se < 1e-6) continue;
            double tv = (b[ST_MEAN] - a[ST_MEAN]) / se;
            out[i][j] = {tv, PR_StudentT2(std::fabs(tv), df)};
        }
    }
    return out;
}

// Pairs from different header groups stay missing; within a group each gets {largest gap,
// probability}, the same both ways round. Unlike KSTests, this sets two columns directly against
// each other.
std::vector<std::vector<std::array<double, 2>>> PR_KSPairs(const PrScoreTable& t) {
    const size_t n = (size_t)t.columns;
    std::vector<std::vector<std::array<double, 2>>> out(n, std::vector<std::array<double, 2>>(n, {M, M}));
    auto count = [&](size_t r, size_t c) {
        double v = r < t.w.size() && c < t.w[r].size() ? t.w[r][c] : M;
        return counts(v) ? v : 0.0;
    };
    for (auto [first, end] : groupsOf(t))
        for (int i = first; i < end; ++i)
            for (int j = first; j < end; ++j) {
                if (i == j) {
                    out[(size_t)i][(size_t)j] = {0, 0};
                    continue;
                }
                // Both totals must be known before the second pass can turn running counts into
                // shares.
                double wi = 0, wj = 0;
                for (size_t r = 0; r < t.score.size(); ++r) {
                    if (t.score[r] == M) continue;
                    wi += count(r, (size_t)i);
                    wj += count(r, (size_t)j);
                }
                // An empty column has no shares to compare.
                if (!(wi > 0 && wj > 0)) continue;
                double ci = 0, cj = 0, d = 0;
                for (size_t r = 0; r < t.score.size(); ++r) {
                    if (t.score[r] == M) continue;
                    ci += count(r, (size_t)i);
                    cj += count(r, (size_t)j);
                    d = std::fmax(d, std::fabs(ci / wi - cj / wj));
                }
                // Dividing by the root of (wi + wj) / (wi * wj) is the same as the factor used in
                // KSTests.
                out[(size_t)i][(size_t)j] = {d, ksProbability(d / std::sqrt((wi + wj) / (wi * wj)))};
            }
    return out;
}

// Takes the number of answers, not the degrees of freedom, and rounds it: 10 uses entry 8, 2.262.
// Above 30 the value falls in steps to 1.96. Missing or fewer than 2 answers give missing.
double PR_MinMaxT(double n) {
    // The 95 per cent values of Student's t for n - 1 degrees of freedom, n from 2 to 30.
    static const float t[29] = {12.706f, 4.303f, 3.182f, 2.776f, 2.571f, 2.447f, 2.365f, 2.306f,
                                2.262f,  2.228f, 2.201f, 2.179f, 2.160f, 2.145f, 2.131f, 2.120f,
                                2.110f,  2.101f, 2.093f, 2.086f, 2.080f, 2.074f, 2.069f, 2.064f,
                                2.060f,  2.056f, 2.052f, 2.048f, 2.045f};
    if (n == M || std::isnan(n)) return M;
    // Asked before the conversion to int, so a very large n is never converted.
    if (n > 61) return (double)1.96f;
    int k = (int)(n + 0.5);
    if (k < 2) return M;
    if (k <= 30) return (double)t[k - 2];
    if (k <= 35) return (double)2.042f;
    if (k <= 40) return (double)2.030f;
    if (k <= 50) return (double)2.021f;
    if (k <= 60) return (double)2.010f;
    return (double)1.96f;
}

// Fills out[1] to out[3] with the lower limit, estimate and upper limit for mode mmc; out[0] is
// always missing. An unusable input or unknown mode leaves all four missing.
void PR_MinMaxBlock(int mmc, const double in[4], double e, double f, double out[4]) {
    out[0] = out[1] = out[2] = out[3] = M;
    const double a = in[0], b = in[1], c = in[2], d = in[3];
    auto ok = [](double v) { return v != M && v > 0; };
    // The spread of the mean C/B over F answers (modes 1, 4 and 5).
    double h = M;
    // The bound of 1.1 keeps the divisor b - 1 clear of 0.
    if (ok(f) && b != M && b > 1.1 && ok(c) && ok(d)) {
        double var = (d - c * c / b) / (b - 1);
        double tf = PR_MinMaxT(f);
        // With f = b = 25, c = 100 and d = 496, var = (496 - 400) / 24 = 4 and h = 2.064 * 5 * 2 =
        // 20.64, so mode 1 gives 79.36, 100 and 120.64.
        if (var >= 0 && tf != M) h = tf * std::sqrt(f) * std::sqrt(var);
    }
    double est = M, lo = M, hi = M;
    switch (mmc) {
    case 1:
        if (h == M) return;
        est = c, lo = c - h, hi = c + h;
        break;
    case 2:
    case 3: {
        double v = mmc == 2 ? b : a, te = PR_MinMaxT(e);
        if (!ok(e) || !ok(v) || te == M) return;
        // The half width is t * v / sqrt(e): a value of 100 with e = 25 gets 2.064 * 100 / 5 =
        // 41.28 on either side.
        double k = te * v / std::sqrt(e);
        est = v, lo = v - k, hi = v + k;
        break;
    }
    case 4: {
        double te = PR_MinMaxT(e);
        if (h == M || !ok(e) || !ok(a) || te == M) return;
        double g = te * a / std::sqrt(e);
        // Both parts of the ratio are uncertain, so the low end divides by the largest base and
        // the high end by the smallest. If the smallest base is not positive there is no upper
        // limit, and it is missing.
        est = c / a, lo = (c - h) / (a + g), hi = a - g > 0 ? (c + h) / (a - g) : M;
        break;
    }
    case 5:
        if (h == M || !ok(a)) return;
        // Mode 5 takes the base a as exact, so only c varies.
        est = c / a, lo = (c - h) / a, hi = (c + h) / a;
        break;
    default:
        return;
    }
    // A lower limit below zero is cut to 0; the estimate and upper limit are left as they are.
    if (lo != M && lo <= 0) lo = 0;
    out[1] = lo;
    out[2] = est;
    out[3] = hi;
}

void PR_MinMaxPercent(double sfr, const double v[3], const double base[3], double zeroIf, double out[3]) {
    if (zeroIf == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // Crossed: the lower limit over the base's upper, the estimate over its estimate, the upper over its
    // lower.
    for (int k = 0; k < 3; ++k) {
        // With sfr 100, values 10, 20, 30 and bases 40, 50, 60 the result is 10 / 60 = 16.7, 20 /
        // 50 = 40 and 30 / 40 = 75 per cent. Results are capped at 100, and a missing part or zero
        // base gives missing.
        double x = v[k], y = base[2 - k];
        out[k] = counts(x) && counts(y) && y != 0 ? std::fmin(100.0, sfr * x / y) : M;
    }
}

// Returns false, with the text untouched, when the addition would take it past 600 characters. An
// empty marker counts as success. The separator goes between markers only, never before the first.
bool PR_AppendMarker(const PrStatSettings& s, std::wstring* text, const std::wstring& marker) {
    if (marker.empty()) return true;
    std::wstring add = s.separator && !text->empty() ? L"." + marker : marker;
    if (text->size() + add.size() > 600) return false;
    *text += add;
    return true;
}

// Lists the columns of other groups that column i asks to be compared with, at most 50, in the
// order of its against characters. Its own group is left out because PR_RowMarkers adds that
// itself.
std::vector<int> PR_CompareList(const PrMarkerColumns& c, int i) {
    std::vector<int> out;
    const int cols = (int)c.group.size();
    if (i < 0 || i >= cols || (size_t)i >= c.against.size()) return out;
    auto lettered = [&](int j) {
        return c.group[(size_t)j] >= 0 && (size_t)j < c.letters.size() && !c.letters[(size_t)j].empty();
    };
    for (char a : c.against[(size_t)i]) {
        // '?' looks only to the right of i: if column 0 has '?' and so does column 3, column 0
        // gets the lettered columns 1 and 2 of other groups and stops at 3.
        for (int j = a == '?' ? i + 1 : 0; j < cols && out.size() < 50; ++j) {
            if (c.group[(size_t)j] == c.group[(size_t)i] || !lettered(j)) continue;
            if (a == '?') {
                if ((size_t)j < c.against.size() && c.against[(size_t)j].find('?') != std::string::npos)
                    break;
                out.push_back(j);
            } else if (c.letters[(size_t)j][0] == (wchar_t)(unsigned char)a) {
                out.push_back(j);
            }
        }
        if (out.size() >= 50) break;
    }
    return out;
}

// Builds the marker text of each column for one row from its counts x, weighted bases w and bases
// n. SHG decides which tests run: 0 or 10 against the total, 1 to 9 between columns, over 10 both,
// with the letters added after the total's marker; a negative value gives no markers.
std::vector<std::wstring> PR_RowMarkers(const PrStatSettings& s, const PrMarkerColumns& c,
                                        const std::vector<double>& x, const std::vector<double>& w,
                                        const std::vector<double>& n, int* overflowed,
                                        std::vector<PrTestLine>* report, const std::vector<double>* w2) {
    const int cols = (int)c.group.size(), T = c.total;
    std::vector<std::wstring> out((size_t)cols);
    auto at = [](const std::vector<double>& v, int k) {
        return k >= 0 && (size_t)k < v.size() ? v[(size_t)k] : M;
    };
    // Each column against the rest of the total.
    if (againstTotal(s) && T >= 0 && T < cols && counts(at(x, T))) {
        double wt = at(w, T), nt = at(n, T), xt = at(x, T);
        for (int k = 0; k < cols; ++k) {
            double xc = at(x, k);
            if (k == T || c.group[(size_t)k] < 0 || !counts(xc)) continue;
            double nc = at(n, k), nr = nt - nc;
            // Effective bases: the rest's own, (W_T - W_c)^2 / (sum w^2_T - sum w^2_c).
            if (w2 != nullptr && at(*w2, T) != M && at(*w2, k) != M) {
                double d = at(*w2, T) - at(*w2, k), wr = wt - at(w, k);
                nr = d > 0 ? wr * wr / d : 0;
            }
            // Both sides need at least MCT respondents.
            if (!(nc >= s.mct && nr >= s.mct)) continue;
            int sign = 1;
            // The rest goes first and the column second, so the sign is -1 when the column is
            // below the rest.
            int level = PR_PropTest(s, false, nr, nc, 0, wt - at(w, k), at(w, k), xt - xc, xc, &sign, report);
            out[(size_t)k] = PR_MarkerTotal(s, level, sign);
        }
    }
    if (!(s.shg > 0 && s.shg != 10 && c.grouped)) return out;
    // Each lettered column against the lower proportions of its comparison list, then of its own group.
    auto lettered = [&](int j) {
        return c.group[(size_t)j] >= 0 && (size_t)j < c.letters.size() && !c.letters[(size_t)j].empty();
    };
    const bool overlaps = s.sig == 5 || s.sig == 6;
    for (int i = 0; i < cols; ++i) {
        if (!lettered(i) || !counts(at(x, i))) continue;
        // Listed columns come before those of the column's own group, and the letters in the text
        // follow that order.
        std::vector<int> with = PR_CompareList(c, i);
        for (int j = 0; j < cols; ++j)
            if (j != i && c.group[(size_t)j] == c.group[(size_t)i] && lettered(j)) with.push_back(j);
        for (int j : with) {
            if (!counts(at(x, j)) || !(at(n, i) >= s.mct && at(n, j) >= s.mct)) continue;
            double o = 0;
            if (overlaps && (size_t)i < c.overlap.size() && (size_t)j < c.overlap[(size_t)i].size() &&
                c.overlap[(size_t)i][(size_t)j] > 0)
                o = c.overlap[(size_t)i][(size_t)j];
            int sign = 1;
            // One-sided with i first, so i gets the letters of j only where its own proportion is
            // higher. Within a group the pair comes up again from the other side, and at most one
            // of the two is marked.
            int level = PR_PropTest(s, true, at(n, i), at(n, j), o, at(w, i), at(w, j), at(x, i), at(x, j),
                                    &sign, report);
            if (!PR_AppendMarker(s, &out[(size_t)i], PR_MarkerLetter(s, level, c.letters[(size_t)j]))) {
                // An overflow is counted once per column; the letters already placed stay and the
                // remaining comparisons are dropped.
                if (overflowed != nullptr) ++*overflowed;
                break;
            }
        }
    }
    return out;
}
