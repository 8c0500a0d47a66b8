// The column statistics and significance markers of printed tables.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "cl/print/pr_distrib.h"

// -3 the no-value marker, -2 missing, -1 negative, 1 positive, 0 otherwise.
int PR_ValueClass(double v);
// Confidence level of a probability: 100 - 100p truncated, 100 from 99.9 on, 0 outside 0..100.
int PR_Level(double p);
// 100 - 100p truncated to one decimal when in 50..100, else missing.
double PR_LevelText(double p);

// The format settings the statistics read.
struct PrStatSettings {
    int chi = 0, kst = 0, mww = 0, ttt = 0, ttf = 0, ttv = 1, sig = 0, shg = 11;
    int mse = 0, pop = 0, ess = 0, mct = 30, mcm = 2;
    int sla = 95, slb = 99, slc = 101, sld = 101;
    wchar_t sma = L'+', smb = L'+';
    bool caseMarking = false;
    double sfx = 1;
    int med = 0, ile = 0, mod = 0, ill = 0, ilh = 0;
    bool weighted = false;  // statistics kinds 2 and above 3
    bool kind5 = false;     // cell kind 5: sums of squared weights present
    bool separator = false; // "." between two markers of a cell (MARKERSEP given)
};

// Marker of a test against the total; sign < 0 when the column lies below the total.
std::wstring PR_MarkerTotal(const PrStatSettings& s, int level, int sign);
// Marker of a test against another column with the given marker letters.
std::wstring PR_MarkerLetter(const PrStatSettings& s, int level, const std::wstring& letters);
// A value of a test for the run's memory report: its label and the value.
struct PrTestLine {
    const char* label;
    double value;
};
// Level (0..100) at which x1/W1 and x2/W2 differ; *sign -1 when p1 > p2, else 1. Levels of 90 and above
// add their test value (and probability) to *report when given.
int PR_PropTest(const PrStatSettings& s, bool oneSided, double n1, double n2, double overlap, double w1,
                double w2, double x1, double x2, int* sign, std::vector<PrTestLine>* report = nullptr);

// Fields of a column statistics record.
enum : int {
    ST_SUMSQW = 0,
    ST_BASE = 1,
    ST_WBASE = 2,
    ST_SUMX = 3,
    ST_SUMXX = 4,
    ST_MEAN = 5,
    ST_SD = 6,
    ST_SE = 7,
    ST_SS = 8,
    ST_VAR = 9,
    ST_ERRVAR = 10,
    ST_TMEAN = 11,
    ST_PMEAN = 12,
    ST_T = 13,
    ST_PT = 14,
    ST_CHI = 15,
    ST_CHIDF = 16,
    ST_PCHI = 17,
    ST_KSD = 18,
    ST_PKS = 19,
    ST_MWWZ = 20,
    ST_PMWW = 21,
    ST_MEDIAN = 22,
    ST_MODE = 23,
    ST_LOW = 24,
    ST_HIGH = 25,
    ST_QUANTILE = 26,
    ST_MARKER = 125,
    ST_FIELDS = 126
};
using PrColumnStats = std::array<double, ST_FIELDS>;

// A table's score rows and their cells, one value per row and column (weighted counts, unweighted
// counts and sums of squared weights).
struct PrScoreTable {
    std::vector<double> score, lower, upper;   // per score row
    std::vector<std::vector<double>> w, n, w2; // [row][column]
    int columns = 0;
    int totalColumn = 0;            // the column the others are tested against
    std::vector<int> groupStart;    // first column of each header group (besides the total)
    bool groupedStatistics = false; // tests within header groups asked for
    // Column sums given instead of score rows (fields ST_SUMSQW to ST_SUMXX of each column).
    std::vector<std::array<double, 5>> sums;
};

// Column sums, means, the tests against the total or within groups, and the score statistics.
std::vector<PrColumnStats> PR_ColumnStatistics(const PrStatSettings& s, const PrScoreTable& t);
// Pooled or Welch t of every ordered pair of columns: [i][j] = (t, probability). overlap[i][j]: the
// respondents in both columns, taken by TTV 3 (empty, or 0 for a pair, for none).
std::vector<std::vector<std::array<double, 2>>>
PR_PairTests(const PrStatSettings& s, const std::vector<PrColumnStats>& c,
             const std::vector<std::vector<double>>& overlap = {});
// Kolmogorov-Smirnov tests between the columns of each header group: [i][j] = (D, probability).
std::vector<std::vector<std::array<double, 2>>> PR_KSPairs(const PrScoreTable& t);
// Minimum and maximum rows (MMC). The two-sided 95 per cent t value for n (1.96 above 61), missing
// below 2.
double PR_MinMaxT(double n);
// One block of four cells A, B, C, D with the parallel values E and F becomes (missing, lower, estimate,
// upper) under MMC 1 to 5; all missing when the mode's conditions fail.
void PR_MinMaxBlock(int mmc, const double in[4], double e, double f, double out[4]);
// (lower, estimate, upper) as percentages of a base block's, crossed (lower over the base's upper,
// upper over its lower), at most 100, missing where a value does not count; all 0 when zeroIf is 0.
void PR_MinMaxPercent(double sfr, const double v[3], const double base[3], double zeroIf, double out[3]);
// The columns of a table that the tests between columns take, in print order.
struct PrMarkerColumns {
    int total = -1;                    // the total column; -1 when it is not printed (no test against it)
    std::vector<int> group;            // header group of each column (from 0); -1 for the total columns
    std::vector<std::wstring> letters; // marker letters ("" none)
    std::vector<std::string> against;  // comparison list ("?": every later column)
    // Respondents in both columns of a pair of the first header group ([i][j]); empty when not counted.
    std::vector<std::vector<double>> overlap;
    bool grouped = false; // tests within header groups asked for (the table has lettered columns)
};
// The columns column i is compared with by its comparison list: outside its own header group, lettered,
// a letter taking the columns whose first marker letter it is, "?" the later columns up to one whose own
// list holds a "?"; at most 50.
std::vector<int> PR_CompareList(const PrMarkerColumns& c, int i);
// Column-proportion markers of one row: x the row's cells, w and n the column bases (n effective with
// ESS; w2 then the columns' sums of squared weights, which give the rest of the total its own effective
// base). Against the total (SHG 0 or 10 and over), then by letters within header groups and comparison
// lists (SHG above 0 but 10). Cells whose markers would pass 600 characters keep those they have and count
// in *overflowed. The tests' values go to *report as PR_PropTest gives them.
std::vector<std::wstring> PR_RowMarkers(const PrStatSettings& s, const PrMarkerColumns& c,
                                        const std::vector<double>& x, const std::vector<double>& w,
                                        const std::vector<double>& n, int* overflowed = nullptr,
                                        std::vector<PrTestLine>* report = nullptr,
                                        const std::vector<double>* w2 = nullptr);
// Appends a marker to a cell's text ("." between two with the separator); false when the text would
// pass 600 characters, and it is left as it is.
bool PR_AppendMarker(const PrStatSettings& s, std::wstring* text, const std::wstring& marker);
