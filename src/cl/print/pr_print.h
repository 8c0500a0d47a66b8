// The print work area prcomm, the print table part, and the routines of the print phase that work on
// them: page buffer and print files, table loading, label layout, rows and the text table writer.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cl/print/pr_cells.h"
#include "cl/print/pr_compose.h"
#include "cl/print/pr_formats.h"
#include "cl/print/pr_outfiles.h"
#include "cl/print/pr_stats.h"
#include "cl/run/clvars.h"
#include "cl/run/icf_layout.h"
#include "common/numbers.h"

enum : int {
    PR_PAGE_WIDTH = 1005, // page buffer columns
    PR_WORK = 5007,       // slots of a work row
    PR_NOVALUE = 0,
};
constexpr double PR_NO_SORT = 1e25;

using PrTableEntry = TABLEDIRENTRY;

// One printable row of a group.
struct RowLabel {
    double low, value, high;
    double sort;
    int32_t text; // .ILF position of the label item (0 none)
    int part, row;
    int rank;
    int mps;
    int kind; // 1 row, 2 unweighted, 3 effective, 51 text only, 52 closing, 91/92 headings
    int base, net, blankSupp, state, d, o, r, x;
};

// One printable column of a group.
struct ColumnLabel {
    double score;
    double sort;
    int32_t text;
    int part, col, rank;
    int kind; // 1 column, 53 statistic, 91..93 headings
    int width;
    int base, blankSupp, state, pageBreak;
    int dpt, dpr; // the column's own decimals of counts and of percentages, plus 1 (0 none)
    int mrc, pct, rth, rti, rtt, rtv; // the column's own MRC, PCT and RT* settings, plus 1 (0 none)
    int first; // a total column placed in front of the table's columns on every column page
    int last;
    int level;     // 3 to 5 for a heading label (record kind of its item), 0 for a column
    int indent;    // "<I" of a heading
    int underline; // "<U" of the item
    int q, r, x, y;
    char marker[5];   // significance-test marker letters
    int upper;        // a marker letter is upper case
    char against[21]; // the letters of the columns it is tested against
    double values[3]; // base figures: weighted, unweighted, effective
};

// The value that a row of a table of values stands for (tables of real, 64-bit whole and text values).
struct PrRowValue {
    double real = MISSING_DOUBLE;
    int64_t whole = 0;
    std::wstring text;
};

struct PrPart {
    PrTableEntry e;
    int stride, values;
    int64_t itfOffset;
    int cellSets;              // 1 to 3
    std::vector<double> cells; // every set, as doubles; missing as MISSING_DOUBLE
    int blank, belowMin, index;
    int16_t fmt[220], saved[220];
    int32_t special[51];
    double sfx;
    int width;
    int unr, esr, unc;
    char nameText[10];
    char ident[21];
    char outputAs[80];
    int firstRow, lastRow; // row label range [first, last)
    int firstCol, lastCol; // column label range
    int hasScores;
    int psvWidth; // the row scores beside the labels (PSV), 0 when none
    int con, jux;
    // Column statistics by column number less 1, and the pairwise t tests of means ([i][j] = t, p);
    // empty when the table has none.
    std::vector<PrColumnStats> stats;
    std::vector<std::vector<std::array<double, 2>>> ttest;
    std::vector<std::vector<std::array<double, 2>>> kstest; // K-S between columns (SHG below 0)
    std::vector<int> groupStart;                            // first statistics column of each header group
    std::vector<PrRowValue> rowValues; // a table of values: the value of each data row, from row 2
};

struct PrComm {
    HWND owner;
    clvars* run;
    int16_t defaults[220];
    int rlw;
    int nTables, current, first;
    int errorLevel, errors, warnings;
    int tableListed;
    // Print files.
    HANDLE hTables, hContents, hIndex, hItf;
    int tablesOpen, contentsOpen;
    char szTables[261], szContents[261], szIndex[261], szItf[261];
    char style;
    int firstPageGiven;
    int outMode;
    int suppress;
    // Page state.
    int pageBase, pageCount, lpp, line, contentsLine, contentsPage, room;
    int held;
    int pageOpen; // a page of the tables file is begun and not finished
    wchar_t page[PR_PAGE_WIDTH + 2];
    int16_t pageAttr[PR_PAGE_WIDTH + 2];
    int footerLines;
    int undefinedPrinted, zeroPrinted, nearlyZeroPrinted;
    // Numbering.
    int autoNumber;
    char lastIdent[21];
    // Per-table counts.
    int tooBig, discarded, horizontal;
    int askTooBig, askEmpty;
    int askOverflow; // 1 once the operator has said no to the message about a full list of values
    // Composer and table state.
    PrCompose* compose;
    PrTagContext tags;
    std::vector<PrTableEntry> directory;
    std::vector<int16_t> code;
    int codePos, printStage;
    std::vector<RowLabel> rows;
    std::vector<ColumnLabel> cols;
    double work[4][PR_WORK]; // A weighted, B unweighted, C effective, D squared weights
    double bases[PR_WORK];
    double cumulative[PR_WORK];
    std::vector<PrPart> parts;
    int across, down, groupMode;
    int icfTablesTaken;
    int printOnly, itfByName, labelsAttached;
    PrPart lastPrinted; // the page and contents trailers use it
    PrOutFiles out;     // the CSV and XtabML tables files
    // Column-proportion markers of the current group: by row label, then by column label.
    std::map<int, std::map<int, std::wstring>> rowMarkers;
    // Marker texts of the phase, each held once (at most 30,000 characters in all).
    std::vector<std::wstring> markerTexts;
    std::map<std::wstring, int> markerIndex;
    int markerChars = 0, markersFull = 0;
    int sigPrinted = 0; // a significance marker was printed on the page (the FSL footnote is due)
};

// The print area of the running phase (null outside it).
PrComm* PR_Area();
void PR_SetArea(PrComm* pc);

// Per-table messages: -1 counts a warning, -2 an error, other numbers CL message n with text.
void PR_TableMessage(PrComm* pc, PrPart* part, int n, const char* text);
int PR_Format(const PrPart* part, int n);
wchar_t PR_FormatChar(const PrPart* part, int n, wchar_t fallback);

// Serves waiting window messages; returns the run's stop flag.
int PR_CheckStop(PrComm* pc);

// Page buffer and print files.
int PR_OpenPrintFile(PrComm* pc, int type);
void PR_WriteOut(PrComm* pc, const std::wstring& text); // raw text to the current output file
void PR_EmitLine(PrComm* pc, const PrPart* part, int first, int count, int width, int offset);
void PR_FlushPage(PrComm* pc, const PrPart* part);
void PR_WriteBlankLine(PrComm* pc, const PrPart* part);
void PR_SkipLines(PrComm* pc, const PrPart* part, int n);
void PR_CentreLines(PrComm* pc);
void PR_ClearPage(PrComm* pc);
void PR_PlaceText(PrComm* pc, int column, const wchar_t* text, int length);
void PR_ContentsEntry(PrComm* pc, PrPart* part, int type);
void PR_TableFootnotes(PrComm* pc, PrPart* part, int last);
int PR_RunPrintCode(PrComm* pc, PrPart* part, int n);
// The significance-level footnote with its levels and marker characters put in.
std::wstring PR_EditLevelFootnote(std::wstring text, const int levels[4], wchar_t sma, wchar_t smb);
// The text that replaces a cell under the minimum-show setting ("<<", or the CMS character and a
// blank) or MCB ("**"); empty when the cell shows its figure. Bases of 0 fall back to the weighted one.
std::wstring PR_ShowLimitText(int minShow, int mcb, wchar_t cms, double unweightedBase, double weightedBase,
                              double rowUnweighted, double cellUnweighted, int kind);
// Cumulative reach of CUM insertions over the triples of columns from slot 2 of a work row.
void PR_CumulativeReach(double* row, int columns, int insertions);

// Cells and rows.
void PR_LoadRow(PrComm* pc, const PrPart* part, int row);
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
int PR_RankDigit(int control, int level);
// Ranks the labels [first, last) by their sort values (descending, or ascending with rna).
void PR_RankRows(std::vector<RowLabel>& rows, int first, int last, int rna);
// Ranks the data rows [first, last) of a table of values as one block: by their sort values, or, when
// texts are given (by row number less 2), by text without regard to case; largest first unless rna.
void PR_RankValueRows(std::vector<RowLabel>& rows, int first, int last, int rna,
                      const std::vector<std::wstring>* texts);
// Ranks the parts after the first of a summary group (RNS) by their value in the ranking column; 1 when
// their order changed.
int PR_SortSummaryParts(PrComm* pc);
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
int PR_GridAdd(PrGrid* g, int con, int jux);
// Closes the grid of n parts; 0 when across x down make n.
int PR_GridClose(PrGrid* g);

// Text tables.
int PR_PrintTable(PrComm* pc, int linesBefore);
void PR_LoadTableFormats(PrComm* pc, PrPart* part);
// The label text at a position of the label file (a %TEX text) into out: at most 510 bytes of it.
void PR_TextLookup(PrComm* pc, PrPart* part, int32_t position, wchar_t* out, int size);
// The label text that a %TEX cell value refers to, without its trailing blanks; empty for other values.
std::wstring PR_CellText(PrComm* pc, PrPart* part, double v);
// The current table as the CSV and XtabML writers take it, every part of a CON/JUX grid.
void PR_CollectOutTable(PrComm* pc, PrOutTable* t);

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
// The column-proportion markers of every row of every part of the group into pc->rowMarkers.
void PR_GroupRowMarkers(PrComm* pc);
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
