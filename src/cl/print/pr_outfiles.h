// The CSV tables file and the XtabML tables file: tables as the text writer lays them out, written
// as typed CSV records or as an XtabML document.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "cl/run/clvars.h"

// Percentage kinds in their fixed order.
enum : int { PR_PCT_RTV = 0, PR_PCT_RTH = 1, PR_PCT_RTT = 2, PR_PCT_RTI = 3, PR_PCT_KINDS = 4 };

struct PrOutRow {
    enum Kind { Data, Total, Unweighted, Effective, Statistic };
    Kind kind = Data;
    bool base = false; // "<B": a base-marked row
    std::wstring label;
    bool counts = true;                    // the row prints counts
    std::vector<double> figures;           // per data column (weighted, or the unweighted/effective bases)
    std::vector<double> pct[PR_PCT_KINDS]; // per data column; empty when the kind is not printed
    std::vector<std::wstring> markers;     // per data column; empty when none
    int decimals = 0, pctDecimals = 0;
};

struct PrOutTable {
    std::string ident;   // table identification
    bool tid = true;     // TID
    std::wstring jh, jf; // job header and footer texts
    int jhPosition = -1, jfPosition = -1;
    std::wstring it, vt, ht, bt, ft;
    std::vector<std::wstring> columns; // labels of the data columns in print order
    std::vector<std::wstring> groups;  // group heading over each data column ("" none or continued)
    std::vector<PrOutRow> rows;
    bool pct[PR_PCT_KINDS] = {}; // RTV, RTH, RTT, RTI printed
    bool prc = true;
    bool hal = false; // HAL: the first percentage kind beside the counts
    bool upc = false, pcs = false;
    int levels[4] = {95, 99, 101, 101};
    std::wstring levelNote; // the significance-level footnote (option G: into the job footer)
    std::string infoName;   // "IN": table name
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

// Writes one table; 0, or -1 when the file could not be created or written (a message names it).
int PR_WriteCsvTable(PrOutFiles* f, const PrOutTable& t);
int PR_WriteXtabTable(PrOutFiles* f, const PrOutTable& t);
// Ends the files: "EN" and "</xtab>".
void PR_CloseOutFiles(PrOutFiles* f);
// A text escaped for XML, characters XML 1.0 forbids left out.
std::wstring PR_XmlEscape(const std::wstring& text);
