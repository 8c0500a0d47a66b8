// The figures of a printed table, worked out once for the text tables and the CSV and XtabML files:
// column bases, counts, percentages of each kind with their bases, and which cells and rows show them.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "cl/print/pr_comm.h"
#include "cl/print/pr_outfiles.h"

// The counts a cell's show limit is judged on: its column's bases and the unweighted counts of its
// row and of the cell.
struct PrShowCounts {
    double unweightedBase, weightedBase, rowUnweighted, cellUnweighted;
};
// The text that replaces a cell under the minimum-show setting ("<<", or the CMS character and a
// blank) or MCB ("**"); empty when the cell shows its figure. Bases of 0 fall back to the weighted one.
std::wstring PR_ShowLimitText(int minShow, int mcb, wchar_t cms, const PrShowCounts& counts, int kind);
// Cumulative reach of CUM insertions over the triples of columns from slot 2 of a work row.
void PR_CumulativeReach(double* row, int columns, int insertions);
// The label text at a position of the label file (a %TEX text) into out: at most 510 bytes of it.
void PR_TextLookup(PrComm* pc, PrPart* part, int32_t position, wchar_t* out, int size);
// The label text that a %TEX cell value refers to, without its trailing blanks; empty for other values.
std::wstring PR_CellText(PrComm* pc, PrPart* part, double v);
// The composer set up for the part's texts at width.
void PR_SetupCompose(PrComm* pc, PrPart* part, int width);
// The label item at a position of the table's labels composed (mode as the composer takes it).
void PR_ComposeAt(PrComm* pc, PrPart* part, int32_t position, int mode);
// Print code n composed into a reset block; false when the table has no text n.
bool PR_ComposeCode(PrComm* pc, PrPart* part, int n);

// Whether a column prints percentages of kind 4 to 7 (RTV, RTH, RTT, RTI): its own T= setting, else
// the table's.
bool PR_ColumnPrints(const PrPart* part, const ColumnLabel& cl, int kind);
// Whether the cell of column cl shows a percentage of kind 4 to 7: not "<R", not set off for the
// column, row percentages neither in a total column below 1, nor in the unweighted total column, nor
// in a base column unless RBL.
bool PR_PercentShown(const PrPart* part, const ColumnLabel& cl, int kind);
// Whether row label i (of the labels from first to last) is where the statistics block of its part
// goes: a text-only label with a text, or the closing label of a part without one.
bool PR_StatsAtLabel(const PrComm* pc, int first, int last, int i);

// Rows of PR_WORK slots kept from one table to the next (a block this large freed goes back to the
// system, and a new one pays for its pages again).
void PR_TakeWorkRows(std::vector<std::vector<double>>& rows, size_t n);
void PR_KeepWorkRows(std::vector<std::vector<double>>& rows);

// The figures of the parts of one grid row, by grid column: the column bases (from the total rows, a
// base-marked row taking over the weighted ones), the running sums of CRV, and the row loaded last
// with its percentages.
struct PrGridFigures {
    PrGridFigures() = default;
    PrGridFigures(const PrGridFigures&) = delete;
    PrGridFigures& operator=(const PrGridFigures&) = delete;
    ~PrGridFigures();

    // Begins the grid row: bases from each part's total row, sums cleared, the base columns ("<B").
    void Start(PrComm* comm, const std::vector<PrPart*>& gridParts);
    // Loads row r into w, u, e and, for each kind asked (RTV, RTH, RTT, RTI), pct. A base-marked row
    // first becomes the column bases; the total row takes its percentages against itself.
    void Load(const RowLabel& r, const bool kinds[PR_PCT_KINDS]);
    // The percentage kinds row r prints, for the text table and the tables files alike: those the grid
    // row's first part sets (RTV, RTH, RTT, RTI; a column's own setting only empties its cells), none
    // with "<R" or for unweighted and effective rows, RTV and RTI on a total or base-marked row only
    // with RBL.
    void Kinds(const RowLabel& r, bool out[PR_PCT_KINDS]) const;

    PrComm* pc = nullptr;
    std::vector<PrPart*> parts;
    std::vector<std::vector<double>> totals;            // weighted figures of the total rows
    std::vector<std::vector<double>> bases;             // weighted column bases
    std::vector<std::vector<double>> ubases;            // unweighted column bases (total rows)
    std::vector<std::vector<double>> sums;              // running sums of CRV
    std::vector<std::vector<double>> w, u, e;           // the row: weighted, unweighted, effective figures
    std::vector<std::vector<double>> pct[PR_PCT_KINDS]; // its percentages (missing where none)
    std::vector<std::vector<unsigned char>> baseCols;   // base columns by slot
    // Under MMC the column bases as lower limits, estimates and upper limits; of the total rows too.
    std::vector<std::array<std::vector<double>, 3>> baseBlocks, totalBlocks;
};
