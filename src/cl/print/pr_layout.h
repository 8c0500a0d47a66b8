// Rows and columns of a table part: the work rows loaded from its cells, percentages, ranking, nets,
// brackets, column markers, the MMC blocks and the CON/JUX grid of a group.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "cl/print/pr_comm.h"

// Cells and rows: row `row` of the part into the work rows (A weighted, B unweighted, C effective, D
// squared weights) from slot 1.
void PR_LoadRow(PrComm* pc, const PrPart* part, int row);
// Percentages of values against bases (type 3: against bases[0] alone), scaled by SFR; type 1 with CRV
// cumulates them down the table.
void PR_Percentages(PrComm* pc, const PrPart* part, const double* values, const double* bases, double* out,
                    int type, int columns);
// Horizontal percentages against base columns: the base starts as the total column (slot 1); a base
// column (baseColumn[slot] set) makes its own value the base of itself and the columns after it. With
// CRH the columns after a base column cumulate across the page. 1 when a base column was met.
int PR_RowPercentages(PrComm* pc, const PrPart* part, const double* values, const unsigned char* baseColumn,
                      double* out, int columns);
// Indices: a column's percentage of its base over the total column's percentage of the table base, times
// the scale (SFR).
void PR_Indices(const PrPart* part, const double* values, const double* bases, double* out, int columns,
                double scale);
// The width of the row scores printed beside the row labels (PSV) for the scores of rows [first, last).
int PR_ScoreWidth(const PrPart* part, const std::vector<RowLabel>& rows, int first, int last);
// The digit of a ranking control for level (1 the units).
int PR_RankDigit(int control, int level);
// Ranks the labels [first, last) by their sort values (descending, or ascending with rna).
void PR_RankRows(std::vector<RowLabel>& rows, int first, int last, int rna);
// Ranks the data rows [first, last) of a table of values as one block: by their sort values, or, when
// texts are given (by row number less 2), by text without regard to case; largest first unless rna.
void PR_RankValueRows(std::vector<RowLabel>& rows, int first, int last, int rna,
                      const std::vector<std::wstring>* texts);
// Fills the derived low and high scores of rows [first, last); returns a warning text or null.
const char* PR_FillScores(std::vector<RowLabel>& rows, int first, int last);
// The label of data row `row` of a table of values into out: a real value with `decimals` decimals, 20
// characters wide; a 64-bit whole value `wholeWidth` characters wide (0: 10, or 15 when it lies outside
// -1,000,000,000 to 10,000,000,000); a text without its trailing blanks. 0 for other tables and rows,
// -1 for a missing value (the caller shows its undefined text).
int PR_ValueLabel(const PrPart* part, int row, int decimals, int wholeWidth, std::wstring* out);
// MPS suppression: 1 when a row with this ranking value is hidden under threshold (base known).
int PR_BelowMinPercent(double value, double base, int threshold);

// Net rows: rows (number, net code) in order; every row whose code is not 1 or 3 adds into running
// sums of every cell set, and a row of code 2 or 3 then takes the sums, which start again.
void PR_FormNets(PrPart* part, const std::vector<std::pair<int, int>>& rows);
// Hides a heading (kind 91) whose labels up to the next such heading are all suppressed.
void PR_CloseBrackets(std::vector<RowLabel>& rows, int first, int last);
// Hides a heading label whose columns, up to the next heading of its level or an outer one, are all
// suppressed.
void PR_CloseColumnBrackets(std::vector<ColumnLabel>& cols, int first, int last);
// The marker letters of a column label's last line: the letters in its last "(...)" (1 to m of them,
// none a digit, blank, '+', '-' or '.'), then the letters between the next pair of '+'.
void PR_ColumnMarker(const wchar_t* text, int m, ColumnLabel* cl);
// Passes the markers of columns [first, last) on to the later columns they are tested against.
void PR_PassMarkers(std::vector<ColumnLabel>& cols, int first, int last);
// Ranks the column labels [first, last) by their sort values (RNB).
void PR_RankColumns(std::vector<ColumnLabel>& cols, int first, int last, int rna);

// Group grid of CON and JUX: adds part n (con, jux flags); 0 joins, 805 or 806 refused.
struct PrGrid {
    int mode = 0, across = 0, down = 0, n = 0;
};
// Adds the next part to the grid.
int PR_GridAdd(PrGrid* g, int con, int jux);
// Closes the grid of n parts; 0 when across x down make n.
int PR_GridClose(PrGrid* g);
// The part at grid row gr and grid column gc of the current group (its parts fill the grid down the
// columns in group mode 1, else along the rows), or null.
PrPart* PR_GridPart(PrComm* pc, int gr, int gc);

// Minimum and maximum rows (MMC 1 to 5), mode 1: the rows of the part go in blocks of four from row 2;
// each column's four cells (weighted, with the unweighted cells of the first two as E and F) become
// (missing, lower limit, estimate, upper limit), and the loaded row takes its place in the block.
void PR_MinMaxRows(PrComm* pc, const PrPart* part, int mode, int row);
// The lower limits, estimates and upper limits of the MMC block that holds `row`, by work slot; false
// when MMC is off or the row lies in no whole block.
bool PR_MinMaxBlockOf(const PrPart* part, int row, std::vector<double> block[3]);
// The percentages of a row of an MMC block, crossed (its lower limit over the base's upper, its estimate
// over the base's estimate, its upper limit over the base's lower), into out by work slot from 1: mode 2
// against `base` (the lower limits, estimates and upper limits of the column bases, by slot), mode 3
// against the total column's block of the same row. false when the row lies in no block.
bool PR_MinMaxPercentages(const PrPart* part, int mode, int row, const std::vector<double>* base, double* out,
                          int columns);
// Under MMC, the base block of the column bases taken from `row`: the block that holds the row, else the
// bases themselves as lower limits, estimates and upper limits (the total row). Unchanged without MMC.
void PR_MinMaxBaseBlock(const PrPart* part, int row, const std::vector<double>& bases,
                        std::vector<double> block[3]);
