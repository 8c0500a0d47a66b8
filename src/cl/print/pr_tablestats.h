// Statistics of the printed tables: column statistics of each part of a group, the lines that print
// them, the phase's marker texts, the column-proportion markers of the group's rows and the ranking of
// a summary group's parts.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "cl/print/pr_comm.h"

// The statistics settings of a part's formats.
PrStatSettings PR_StatSettings(const PrPart* part);
// Statistics of printed tables. Mode 1 fills the part's column statistics and pairwise tests; 0, or -1
// when they cannot be allocated. Other modes do nothing.
int PR_TableStats(PrComm* pc, PrPart* part, int mode);
// Statistic k of every column of the part into out (by column number less 1, n slots).
void PR_StatisticRow(const PrPart* part, int k, double* out, int n);
// Position (from 1) of a marker text in the phase's table, 0 for an empty text or when the table is
// full (run message 501 the first time).
int PR_MarkerIntern(PrComm* pc, PrPart* part, const std::wstring& text);
// The marker text at a position of the table ("" for 0 or one out of range).
std::wstring PR_MarkerAt(const PrComm* pc, int position);
// The mean markers of a part's columns (field ST_MARKER) by column label, for the given grid column.
std::map<int, std::wstring> PR_MeanMarkers(const PrComm* pc, const PrPart* part, int gridColumn);
// The column-proportion markers of every row of every part of the group into pc->rowMarkers.
void PR_GroupRowMarkers(PrComm* pc);
// Ranks the parts after the first of a summary group (RNS) by their value in the ranking column; 1 when
// their order changed.
int PR_SortSummaryParts(PrComm* pc);

// One statistics line: the label of print code `code` (or text when code is 0), statistic `stat` of
// every column, in cell kind `kind` with `decimals` (-1: the label's decimals, else `fallback`).
// Statistic PR_STAT_TTEST is the block of t tests between columns, PR_STAT_KS the K-S matrix.
enum : int { PR_STAT_TTEST = -1, PR_STAT_KS = -2 };
struct PrStatLine {
    int code;
    std::wstring text;
    int stat, kind, decimals, fallback;
};
// The statistics lines of a part: block 1 the rows at its text-only or closing label, block 2 the
// distribution statistics after its last row. csv: the lines the CSV tables file writes.
std::vector<PrStatLine> PR_StatLines(const PrPart* part, int block, bool csv);
