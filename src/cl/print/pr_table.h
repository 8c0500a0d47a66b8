// Text tables: page heads, headings, column pages, rows with their figure lines and page breaks; and the
// current table gathered for the CSV and XtabML writers.
#pragma once
#include <cstdint>
#include <string>

#include "cl/print/pr_comm.h"

// Text tables.
int PR_PrintTable(PrComm* pc, int linesBefore);
// The footnotes under a table (last: the table's last page).
void PR_TableFootnotes(PrComm* pc, PrPart* part, int last);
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
// The current table as the CSV and XtabML writers take it, every part of a CON/JUX grid.
void PR_CollectOutTable(PrComm* pc, PrOutTable* t);
