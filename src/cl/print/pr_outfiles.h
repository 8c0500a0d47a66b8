// The CSV tables file and the XtabML tables file: tables as the text writer lays them out, written
// as typed CSV records or as an XtabML document.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "cl/run/clvars.h"

// Percentage kinds in their fixed order.
enum : int { PR_PCT_RTV = 0, PR_PCT_RTH = 1, PR_PCT_RTT = 2, PR_PCT_RTI = 3, PR_PCT_KINDS = 4 };

// A cell the table leaves empty whatever its value ("<X", "<R", a percentage a column does not print).
double PR_OutBlank();
// Whether v is that blank cell.
bool PR_IsOutBlank(double v);

// Cell limits of the minimum-show setting and MCB.
enum : unsigned char { PR_LIMIT_NONE = 0, PR_LIMIT_MINSHOW = 1, PR_LIMIT_MCB = 2 };

struct PrOutRow {
    // Heading: a row heading of kind 91 ("RH"); Subheading: kind 92 ("RI"); Closing: a text-only or
    // closing label, which writes nothing itself but ends the groups of the row headings.
    enum Kind { Data, Total, Unweighted, Effective, Statistic, Heading, Subheading, Closing };
    Kind kind = Data;
    bool base = false;     // "<B": a base-marked row
    int part = 0;          // grid row of the table the row belongs to
    bool heldBack = false; // the total row TTB holds back to the table's end: no "IN" of its own
    std::wstring label;
    std::wstring xmlLabel;                 // the XML file's own form of a value label; empty: label
    bool counts = true;                    // the row prints counts
    std::vector<double> figures;           // per data column (weighted, or the unweighted/effective bases)
    std::vector<double> pct[PR_PCT_KINDS]; // per data column; empty when the kind is not printed
    std::vector<std::wstring> markers;     // per data column; empty when none
    std::vector<double> unweighted;        // per data column (UC, check limits); may be empty
    std::vector<unsigned char> limit;      // per data column: PR_LIMIT_*; may be empty
    std::vector<std::wstring> texts;       // per data column: the label text of a %TEX cell; may be empty
    int decimals = 0, pctDecimals = 0;
    bool percent = false; // a statistic row of percentages ("%" after its figures)
    // A statistics label over several lines: its lines, the last one the row's own; the others go
    // first, as "RI" for a distribution statistic and "RH" otherwise.
    std::vector<std::wstring> lines;
    bool distribution = false;
};

// The "IN" details of one part of a table (a grid row of a CON/JUX group).
struct PrOutInfo {
    std::string name;            // table name
    std::string kind = "DIS";    // "STA", "DIS" or "VDT"
    std::wstring options = L"/"; // the options that differ from the run's
};

struct PrOutTable {
    std::string ident;   // table identification
    bool tid = true;     // TID
    std::wstring jh, jf; // job header and footer texts
    int jhPosition = -1, jfPosition = -1;
    std::wstring it, vt, ht, bt, ft;
    std::vector<std::wstring> columns;          // labels of the data columns in print order
    std::vector<std::wstring> columnScores;     // per data column: " (score)" the XML file adds (PSV)
    std::vector<std::wstring> groups;           // group heading over each data column ("" none or continued)
    std::vector<std::wstring> groups2, groups3; // the same for heading levels 2 and 3 (may be empty)
    std::vector<std::wstring> letters;          // per data column: its marker letters (may be empty)
    std::vector<std::wstring> against;          // per data column: its comparison list (may be empty)
    std::vector<double> weightedBase;           // per data column (MCF; may be empty)
    std::vector<int> numbers; // per data column: 1 unweighted total, 2 total, 3 on data (may be empty)
    std::vector<unsigned char> figureInPct; // per data column: "<Y", its percentages hold its figure
    std::vector<PrOutRow> rows;
    // Where the run was stopped while the table was gathered: 0 not, 1 at its titles and headings,
    // 2 at its rows, 3 at its footnotes. The CSV table ends at the next stop test, without "TE".
    int stopAt = 0;
    bool pct[PR_PCT_KINDS] = {}; // RTV, RTH, RTT, RTI printed
    bool prc = true;
    bool hal = false; // HAL: the first percentage kind beside the counts
    bool upc = false, pcs = false;
    int levels[4] = {95, 99, 101, 101};
    std::wstring levelNote;          // the significance-level footnote (option G: into the job footer)
    std::string infoName;            // "IN": table name
    int nextPages[2] = {1, 1};       // "IN": the page count and the printed page number of the table's page
    std::string infoKind = "DIS";    // "IN": "STA", "DIS" or "VDT"
    std::wstring infoOptions = L"/"; // "IN": the options that differ from the run's
    std::vector<PrOutInfo> infos;    // "IN" of each part by its grid row (PrOutRow::part); may be empty
    bool sigMarks = false;           // SIG on with SLA or SLB from 1 to 100: every row has an "MK" record
    bool unc = false;                // the table has an unweighted total column (the first data column)
    bool pcb = false;                // PCB: a "CP" record before the first row
    bool puc = false;                // PUC: "UC" records of the unweighted figures
    bool pct0 = false;               // PCT: percent signs with counts
    bool plm = false;                // PLM: texts keep their label controls as tags
    int lbr = 0, lbs = 0;            // LBR, LBS: "BL" records
    int mcf = 0;                     // MCF: "CF" record of the columns with smaller weighted bases
    int pns = 0;                     // PNS: counts as times (1 h:mm:ss, 2 h:mm)
    int lma = 0, lmb = 0;            // check limits
    wchar_t clm = L'<', cms = L'~';
    wchar_t caz = L'-', czp = L'-', cuv = L'-',
            cnz = L'*'; // zero, zero in percentages, undefined, nearly zero
};

struct PrOutFiles {
    clvars* run = nullptr;
    HWND owner = nullptr;
    char modeLetter = 'Z';
    // CSV
    bool csv = false;
    std::string csvName;
    HANDLE hCsv = INVALID_HANDLE_VALUE;
    bool csvStarted = false, csvStopped = false;
    bool options[7] = {}; // G, I, L, M, R, Z, E
    int firstLevels[4] = {};
    int lastJh = -1, lastJf = -1;
    int csvTables = 0;
    int decimals[3] = {}; // CSV2 F, P, O: decimals + 1, 0 not given
    bool unicode16 = false;
    wchar_t separator = L',';
    // XtabML
    bool xml = false, xmlRounded = false;
    std::string xmlName;
    HANDLE hXml = INVALID_HANDLE_VALUE;
    bool xmlStarted = false;
    std::string date = "2000:01:01", time = "00:00:00";
    // Files of the run that an output must never replace.
    std::vector<std::string> protectedFiles;
    int errors = 0;
};

enum : int { PR_OPT_G, PR_OPT_I, PR_OPT_L, PR_OPT_M, PR_OPT_R, PR_OPT_Z, PR_OPT_E };

// Writes one table to the CSV tables file, or to the XtabML one (each made with its first table); 0, or
// -1 when the file could not be created or written (a message names it).
int PR_WriteCsvTable(PrOutFiles* f, const PrOutTable& t);
int PR_WriteXtabTable(PrOutFiles* f, const PrOutTable& t);
// Ends the files: "EN" and "</xtab>".
void PR_CloseOutFiles(PrOutFiles* f);
// A text escaped for XML, characters XML 1.0 forbids left out.
std::wstring PR_XmlEscape(const std::wstring& text);
