// The print work area prcomm and the print table part: the records every routine of the print phase
// works on.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cl/print/pr_cells.h"
#include "cl/print/pr_compose.h"
#include "cl/run/set_formats.h"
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
    int kind;    // 1 column, 53 statistic, 91..93 headings
    int statRow; // a statistic column's row offset: 2 AVG, 3 SDV, 4 SER, 5 EVR, 6 MSE (0 none)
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
    // The later parts of the last printed group that have a footnote; its pages end with them too.
    std::vector<PrPart> laterNotes;
    PrOutFiles out; // the CSV and XtabML tables files
    // Column-proportion markers of the current group: by row label, then by column label.
    std::map<int, std::map<int, std::wstring>> rowMarkers;
    // Marker texts of the phase, each held once (at most 30,000 characters in all).
    std::vector<std::wstring> markerTexts;
    std::map<std::wstring, int> markerIndex;
    int markerChars = 0, markersFull = 0;
    int sigPrinted = 0; // a significance marker was printed on the page (the FSL footnote is due)
};
