// Print phase driver: the internal files of the run, the table loop with its print groups, and the
// close of every output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cl/print/pr_dialog.h"
#include "cl/print/pr_layout.h"
#include "cl/print/pr_page.h"
#include "cl/print/pr_table.h"
#include "cl/print/pr_tablestats.h"
#include "cl/print/print.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_words.h"
#include "cl/run/internal_files.h"
#include "cl/run/run_files.h"
#include "cl/run/work_store.h"
#include "common/file_bytes.h"
#include "common/numbers.h"
#include "common/paths.h"

namespace {

const int kUnitHeadings = 49;

// CL message n with text; counts an error.
void ClMessage(PrComm* pc, int n, const char* text) {
    ReportErrorCL(pc->owner, n, text, (int)strlen(text));
    pc->errors++;
}

// The phase fails (error level 3); -1.
int Fail(PrComm* pc) {
    pc->errorLevel = 3;
    return -1;
}

// Reads size bytes at offset; false unless all of them came.
bool ReadAt(HANDLE h, int64_t offset, void* buffer, DWORD size) {
    DWORD got = 0;
    return ReadUpToAt(h, offset, buffer, size, &got) && got == size;
}

// Whether s holds nothing but blanks.
bool Blank(const char* s) {
    for (; *s; ++s)
        if (*s != ' ') return false;
    return true;
}

// Message n naming a file of the run (141 unreadable, 108 not of its kind); the phase fails.
int FileFail(PrComm* pc, int n, const char* name) {
    MessageFileCL(pc->owner, n, name, MB_OK | MB_ICONEXCLAMATION);
    pc->errors++;
    return Fail(pc);
}

// The area's starting settings, the headings work unit and the tables file.
int PrStartArea(PrComm* pc, const char* base) {
    clvars* run = pc->run;
    pc->contentsLine = 999;
    pc->tableListed = 1;
    pc->outMode = PR_OUT_TEXT;
    pc->hItf = pc->hTables = pc->hContents = pc->hIndex = INVALID_HANDLE_VALUE;
    pc->lpp = 60;
    memcpy(pc->defaults, lpads->nSetfmtValue, sizeof pc->defaults);
    pc->rlw = pc->defaults[FMT_RLW - 1];
    pc->style = lpads->cPrintStyle;
    pc->firstPageGiven = run->bFirstPage;
    FLOPEN(lpads, kUnitHeadings, " ", 1, FL_TEMPORARY);
    TablesFileName(pc->owner, base, run->bOldNames, pc->szTables);
    ContentsFileName(pc->owner, base, run->bOldNames, pc->szContents);
    if (!lpads->bNoTab && PR_OpenPrintFile(pc, 1) != 0) return Fail(pc);
    return 0;
}

// The settings of the CSV and XtabML tables files, which are created with their first table, and the
// files of the run they must not overwrite.
void PrSetOutFiles(PrComm* pc, const char* base) {
    clvars* run = pc->run;
    PrOutFiles& out = pc->out;
    out.run = run;
    out.owner = pc->owner;
    out.modeLetter = (char)lpads->nCLMode;
    out.csv = lpads->nCsvTables != 0;
    out.xml = run->bXtabml != 0;
    out.xmlRounded = run->nXtabmlRounding != 0;
    for (int i = 0; i < 7; ++i)
        out.options[i] = lpads->bCsvOption[i] != 0;
    for (int i = 0; i < 3; ++i)
        out.decimals[i] = lpads->nDecimals[i];
    out.unicode16 = run->nOutputEncoding == 2;
    out.separator = run->cListSeparator != 0 ? (wchar_t)run->cListSeparator : L',';
    char name[PATH_LENGTH + 32];
    TablesCSVFileName(pc->owner, base, run->bOldNames, name);
    out.csvName = name;
    TablesXMLFileName(pc->owner, base, run->bOldNames, name);
    out.xmlName = name;
    SYSTEMTIME now;
    GetLocalTime(&now);
    snprintf(name, sizeof name, "%04d:%02d:%02d", now.wYear, now.wMonth, now.wDay);
    out.date = name;
    snprintf(name, sizeof name, "%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
    out.time = name;
    for (int i = 0; i < lpads->nDataCountA && i < CL_DATA_NAMES; ++i)
        out.protectedFiles.push_back(lpads->cDataNameA[i]);
    for (int i = 0; i < lpads->nDataCountB && i < CL_DATA_NAMES; ++i)
        out.protectedFiles.push_back(lpads->cDataNameB[i]);
    if (lpads->cDataNameC[0]) out.protectedFiles.push_back(lpads->cDataNameC);
    if (lpads->cDataNameD[0]) out.protectedFiles.push_back(lpads->cDataNameD);
    // Under the old names the list output of LIST CSV has the tables CSV's name: it is kept.
    if (run->bListCsvMade) {
        ReportCSVFileName(pc->owner, base, run->bOldNames, name);
        out.protectedFiles.push_back(name);
    }
}

// INX: the index file, new; the phase goes on without it when it cannot be made.
void PrOpenIndex(PrComm* pc, const char* base) {
    if (!lpads->bInx) return;
    IndexFileName(pc->owner, base, pc->run->bOldNames, pc->szIndex);
    if (RunCreateOutput(pc->run, pc->szIndex, TEXT_UTF8, FILE_SHARE_READ, &pc->hIndex) != 0) {
        MessageFileCL(pc->owner, 137, pc->szIndex, MB_OK | MB_ICONEXCLAMATION);
        pc->errors++;
        pc->hIndex = INVALID_HANDLE_VALUE;
    }
}

// The code of a PRINT stage (when the run prints through it), ended by code 110.
int PrTakePrintStage(PrComm* pc, HANDLE icf, const char* icfName, const uint8_t* stage, int stages) {
    if (lpads->bIntprt) {
        MessageCL(pc->owner, 803, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    lpads->bNoPrintItf = 0;
    pc->first = 0;
    pc->printStage = 1;
    if (stages == 1) {
        if (Blank(lpads->szPrintSource)) {
            ClMessage(pc, 228, ".ITF (control stage)");
            return Fail(pc);
        }
        pc->printOnly = 1;
        RunListLine(pc->run, LIST_SUMMARY, "Using print stage");
    }
    int32_t codeStart = ClGet32(stage, 16);
    int32_t words = ClGet32(stage, 48) - 1;
    if (words < 0) words = 0;
    try {
        pc->code.assign((size_t)words + 1, 0);
    } catch (...) {
        MessageTextCL(pc->owner, 102, "print stage code buffer", MB_OK | MB_ICONEXCLAMATION);
        pc->errors++;
        return Fail(pc);
    }
    if (words > 0 && !ReadAt(icf, codeStart - 1, pc->code.data(), (DWORD)words * 2))
        return FileFail(pc, 141, icfName);
    pc->code[(size_t)words] = 110;
    pc->codePos = 0;
    return 0;
}

// The control file: header, last stage, table directory.
int PrReadControlFile(PrComm* pc) {
    clvars* run = pc->run;
    if (OpenInternalFileCL(run, KFILE_ICF, 0) != 0) return Fail(pc);
    HANDLE icf = run->hInternal[KFILE_ICF - 1];
    const char* icfName = run->szInternal[KFILE_ICF - 1];
    uint8_t head[2048];
    if (!ReadAt(icf, 0, head, sizeof head)) return FileFail(pc, 141, icfName);
    if (memcmp(head + 8, kIcfTag + 8, 8) != 0) return FileFail(pc, 108, icfName);
    if (ClGet16(head, 256) > 1) {
        ClMessage(pc, 142, "");
        return Fail(pc);
    }
    pc->icfTablesTaken = ClGet16(head, 274);
    pc->first = lpads->bNoPrintItf ? pc->icfTablesTaken : 0;
    int stages = ClGet16(head, 278);
    int32_t stagePos = stages >= 1 && stages <= 442 ? ClGet32(head, 280 + 4 * (stages - 1)) : 0;
    uint8_t stage[192];
    if (stagePos < 1 || !ReadAt(icf, stagePos - 1, stage, sizeof stage)) return FileFail(pc, 141, icfName);
    if (strncmp((const char*)stage, "PRINT", 8) == 0 &&
        PrTakePrintStage(pc, icf, icfName, stage, stages) != 0)
        return -1;
    pc->nTables = ClGet16(stage, 104);
    if (pc->nTables < 1) {
        ClMessage(pc, 216, "");
        return Fail(pc);
    }
    pc->directory.assign((size_t)pc->nTables, PrTableEntry{});
    if (!ReadAt(icf, ClGet32(stage, 24) - 1, pc->directory.data(), (DWORD)(80 * pc->nTables)))
        return FileFail(pc, 141, icfName);
    return 0;
}

// The label file on its work unit.
int PrAttachLabels(PrComm* pc) {
    clvars* run = pc->run;
    if (OpenInternalFileCL(run, KFILE_ILF, 0) != 0) return Fail(pc);
    const char* ilfName = run->szInternal[KFILE_ILF - 1];
    flattach(lpads, PR_UNIT_LABELS, ilfName, run->hInternal[KFILE_ILF - 1], FL_ATTACH_READ);
    pc->labelsAttached = 1;
    char ilfHead[256];
    int32_t next = 0;
    if (flgetchars(lpads, PR_UNIT_LABELS, 1, ilfHead, sizeof ilfHead, &next) != 0 ||
        memcmp(ilfHead + 8, kIlfTag + 8, 8) != 0) {
        ClMessage(pc, 228, ilfName);
        return Fail(pc);
    }
    return 0;
}

// A print-only run: the tables file beside the print source (kfile\<name>.itf), opened by name with
// Retry and Cancel.
int PrOpenItfByName(PrComm* pc) {
    char dir[261] = "";
    snprintf(dir, sizeof dir, "%s", lpads->szPrintSource);
    char* slash = strrchr(dir, '\\');
    std::string stem = slash != nullptr ? slash + 1 : dir;
    if (slash != nullptr)
        slash[1] = 0;
    else
        dir[0] = 0;
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos) stem.resize(dot);
    snprintf(pc->szItf, sizeof pc->szItf, "%skfile\\%s.itf", dir, stem.c_str());
    for (;;) {
        pc->hItf = CreateFileA(pc->szItf, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pc->hItf != INVALID_HANDLE_VALUE) break;
        pc->errors++;
        if (MessageFileCL(pc->owner, 136, pc->szItf, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return Fail(pc);
    }
    pc->itfByName = 1;
    return 0;
}

// The tables file (.ITF): opened, its header checked against the directory; its minimum-show setting
// raises the run's.
int PrOpenTablesFile(PrComm* pc) {
    clvars* run = pc->run;
    if (pc->printOnly) {
        if (PrOpenItfByName(pc) != 0) return -1;
    } else {
        if (OpenInternalFileCL(run, KFILE_ITF, 0) != 0) return Fail(pc);
        pc->hItf = run->hInternal[KFILE_ITF - 1];
        snprintf(pc->szItf, sizeof pc->szItf, "%s", run->szInternal[KFILE_ITF - 1]);
    }
    uint8_t itf[2048];
    if (!ReadAt(pc->hItf, 0, itf, sizeof itf)) return FileFail(pc, 141, pc->szItf);
    if (memcmp(itf + 14, kItfMagic + 14, 26) != 0) return FileFail(pc, 108, pc->szItf);
    int32_t minShow = ClGet32(itf, 104);
    if (minShow > run->nMinShow) run->nMinShow = minShow;
    int kind = ClGet16(itf, 100);
    if (!(kind == 1 || (kind == 11 && minShow > 0))) {
        ClMessage(pc, 228, ".ITF");
        return Fail(pc);
    }
    if (ClGet16(itf, 102) != pc->nTables) {
        ClMessage(pc, 228, ".ITF (#)");
        return Fail(pc);
    }
    return 0;
}

// Opens every file of the phase, in order; 0, or -1 with the phase failed.
int PrOpenInternalFiles(PrComm* pc) {
    const char* base = OutputBaseCL(pc->run);
    if (PrStartArea(pc, base) != 0) return -1;
    PrSetOutFiles(pc, base);
    PrOpenIndex(pc, base);
    if (PrReadControlFile(pc) != 0 || PrAttachLabels(pc) != 0 || PrOpenTablesFile(pc) != 0) return -1;
    PR_ClearPage(pc);
    return 0;
}

// The next table of the print stage code, or -1.
int NextTableCode(PrComm* pc, char ident[21], std::vector<int16_t>& pairs) {
    auto word = [&]() -> int16_t {
        return pc->codePos < (int)pc->code.size() ? pc->code[(size_t)pc->codePos++] : (int16_t)110;
    };
    int16_t w = word();
    if (w == 110) return -1;
    if (w != 201) {
        ClMessage(pc, 228, ".ICF PT");
        return -1;
    }
    char name[9];
    for (int i = 0; i < 4; ++i) {
        int16_t v = word();
        name[2 * i] = (char)(v & 0xFF);
        name[2 * i + 1] = (char)((v >> 8) & 0xFF);
    }
    name[8] = 0;
    for (int i = 0; i < 10; ++i) {
        int16_t v = word();
        ident[2 * i] = (char)(v & 0xFF);
        ident[2 * i + 1] = (char)((v >> 8) & 0xFF);
    }
    ident[20] = 0;
    int n = word();
    if (n > 220) {
        ClMessage(pc, 463, "PT");
        return -1;
    }
    pairs.clear();
    for (int i = 0; i < n; ++i)
        pairs.push_back(word());
    for (int t = 0; t < pc->nTables; ++t)
        if (_strnicmp(pc->directory[(size_t)t].cName, name, 8) == 0) return t;
    ClMessage(pc, 37, name);
    return -1;
}

// The label positions of the table's special texts 1 to 50 (its %D record), none when it has none.
void LoadSpecialPositions(PrPart* part) {
    memset(part->special, 0, sizeof part->special);
    if (part->e.nSpecials == 0) return;
    int32_t pos = part->e.nLabelBase + part->e.nSpecials, next = 0;
    int16_t tag = 0, count = 0;
    if (flgetw(lpads, PR_UNIT_LABELS, pos, &tag, &next) != 0 || tag != ILF_TAG_SPECIALS) return;
    flgetw(lpads, PR_UNIT_LABELS, next, &count, &next);
    int16_t words[100] = {};
    flgetwords(lpads, PR_UNIT_LABELS, next, words, count < 100 ? count : 100, &next);
    for (int n = 1; n <= 50; ++n)
        part->special[n] = ClJoin32(words[2 * n - 2], words[2 * n - 1]);
}

// Reads the items of the text set at pos; calls add(item position, kind, compose block) for each.
template <typename F> void EachItem(PrComm* pc, PrPart* part, int32_t pos, F add) {
    if (pos == 0) return;
    PrCompose* c = pc->compose;
    c->formats = part->fmt;
    c->position = part->e.nLabelBase + pos;
    int16_t w = 0;
    int32_t next = 0;
    if (flgetw(lpads, PR_UNIT_LABELS, c->position, &w, &next) != 0 || w != ILF_TAG_SET) return;
    c->position = next;
    for (int guard = 0; guard < 32000; ++guard) {
        int32_t start = c->position;
        c->mode = 1;
        c->width = 200;
        int kind = PR_ComposeItem(c, 0);
        if (kind >= 6 || c->position == start) break;
        add(start - part->e.nLabelBase, kind, c);
    }
}

// The row offset of the statistic a label's "T=" pair for AVG, EVR, SDV, SER or MSE names; 0 for other
// formats.
int StatisticRowOffset(int format) {
    switch (format) {
    case FMT_AVG:
        return 2;
    case FMT_EVR:
        return 5;
    case FMT_SDV:
        return 3;
    case FMT_SER:
        return 4;
    case FMT_MSE:
        return 6;
    default:
        return 0;
    }
}

// The column labels of a part in grid column gridColumn, appended to pc->cols with their settings.
void LayoutColumns(PrComm* pc, PrPart* part, int gridColumn) {
    part->firstCol = (int)pc->cols.size();
    int clw = PR_Format(part, FMT_CLW);
    auto make = [&](int col, int32_t text) {
        ColumnLabel cl{};
        cl.score = MISSING_DOUBLE;
        cl.sort = PR_NO_SORT;
        cl.text = text;
        cl.col = col;
        cl.kind = 1;
        cl.width = clw;
        cl.part = gridColumn;
        return cl;
    };
    bool ttr = PR_Format(part, FMT_TTR) != 0;
    bool ptc = PR_Format(part, FMT_PTC) != 0;
    bool unc = part->unc != 0, ucr = PR_Format(part, FMT_UCR) != 0, ucs = PR_Format(part, FMT_UCS) != 0;
    auto front = [&](int col, int32_t code) {
        ColumnLabel cl = make(col, code);
        cl.first = 1;
        pc->cols.push_back(cl);
    };
    if (!ttr) {
        if (unc && !ucr && !ucs) front(1, -35);
        if (ptc) front(2, -34);
        if (unc && ucs && !ucr) front(1, -35);
    }
    int col = 3;
    bool ranked = false;
    int markers = lpads->nMarkerSep;
    if (markers < 0 || markers > 4) markers = 1;
    EachItem(pc, part, part->e.nColTexts, [&](int32_t at, int kind, PrCompose* c) {
        if (kind >= 3 && kind <= 5) {
            ColumnLabel h = make(0, at);
            h.kind = 88 + kind;
            h.level = kind;
            h.width = 0;
            h.indent = c->counter['I' - 'A'];
            h.underline = c->counter['U' - 'A'];
            if (c->counter['S' - 'A']) h.state = 2;
            pc->cols.push_back(h);
            return;
        }
        if (kind != 2) return;
        // A label of a statistic ("T=" AVG, EVR, SDV, SER or MSE) is no code text: it takes no column of
        // the cells, so the columns after it keep theirs; with the statistic set to 0 it has no label.
        bool named = false;
        for (int p = 0; p < c->nPairs; ++p) {
            int stat = StatisticRowOffset(c->pair[p][0]);
            named = named || stat != 0;
            if (stat != 0 && c->pair[p][1] != 0) {
                ColumnLabel s = make(0, at);
                s.kind = 53;
                s.statRow = stat;
                s.state = 2;
                pc->cols.push_back(s);
                return;
            }
        }
        // Items marked "<A" or "<E" are no code texts: they take no column.
        if (named || c->counter['A' - 'A'] || c->counter['E' - 'A']) return;
        if (col > part->e.nCols + 1) return;
        ColumnLabel cl = make(col++, at);
        cl.width = clw + c->counter['I' - 'A'];
        cl.pageBreak = c->counter['P' - 'A'] != 0;
        cl.base = c->counter['B' - 'A'] != 0;
        cl.blankSupp = c->counter['Z' - 'A'] != 0 || PR_Format(part, FMT_BCS) != 0;
        cl.rank = c->counter['G' - 'A'];
        if (cl.rank != 0) ranked = true;
        cl.underline = c->counter['U' - 'A'];
        cl.q = c->counter['Q' - 'A'];
        cl.r = c->counter['R' - 'A'];
        cl.x = c->counter['X' - 'A'];
        cl.y = c->counter['Y' - 'A'];
        if (c->hasValue) cl.score = c->value;
        if (c->counter['S' - 'A']) cl.state = cl.base || c->hasValue ? 1 : 2;
        if (c->counter['D' - 'A'] > 0) cl.dpt = c->counter['D' - 'A']; // "<D" n is kept as n + 1
        for (int p = 0; p < c->nPairs; ++p) {
            int f = c->pair[p][0], v = c->pair[p][1] + 1;
            if (f == FMT_DPT) cl.dpt = v;
            if (f == FMT_DPR) cl.dpr = v;
            if (f == FMT_MRC) cl.mrc = v;
            if (f == FMT_PCT) cl.pct = v;
            if (f == FMT_RTH) cl.rth = v;
            if (f == FMT_RTI) cl.rti = v;
            if (f == FMT_RTT) cl.rtt = v;
            if (f == FMT_RTV) cl.rtv = v;
            if (f == FMT_CLW) cl.width = c->pair[p][1] + c->counter['I' - 'A'];
        }
        if (markers > 0 && c->nLines > 0) {
            wchar_t last[PR_PAGE_WIDTH + 1];
            PR_LineText(c, c->nLines - 1, last, PR_PAGE_WIDTH);
            PR_ColumnMarker(last, markers, &cl);
        }
        pc->cols.push_back(cl);
    });
    for (; col <= part->e.nCols + 1; ++col)
        pc->cols.push_back(make(col, 0));
    if (ptc && ttr) pc->cols.push_back(make(2, -34));
    if (unc && (ucr || ttr)) pc->cols.push_back(make(1, -35));
    part->lastCol = (int)pc->cols.size();
    // Base figures of each column: the total row under PTR, else summed over the rows.
    bool ptr = PR_Format(part, FMT_PTR) != 0;
    int mcs = PR_Format(part, FMT_MCS);
    std::vector<double> w((size_t)part->stride + 2, 0), u((size_t)part->stride + 2, 0);
    std::vector<int> used((size_t)part->stride + 2, 0), known((size_t)part->stride + 2, 0);
    for (int r = 1; r <= part->e.nRows; ++r) {
        if (ptr && r > 1) break;
        if (!ptr && r == 1) continue;
        PR_LoadRow(pc, part, r);
        for (int k = 1; k <= part->stride && k < PR_WORK; ++k) {
            double a = pc->work[0][k], b = pc->work[1][k];
            if (a != MISSING_DOUBLE && a != 0) used[(size_t)k] = 1;
            if (a != MISSING_DOUBLE) known[(size_t)k] = 1;
            if (a != MISSING_DOUBLE) w[(size_t)k] += a;
            if (b != MISSING_DOUBLE && (ptr || b > 0)) u[(size_t)k] += b;
        }
    }
    for (int i = part->firstCol; i < part->lastCol; ++i) {
        ColumnLabel& cl = pc->cols[(size_t)i];
        if (cl.level != 0 || cl.col < 2) continue;
        size_t k = (size_t)cl.col - 1;
        cl.values[0] = w[k];
        cl.values[1] = u[k];
        cl.values[2] = u[k];
        if (known[k]) cl.sort = w[k];
        if (cl.col < 3 || cl.state != 0) continue;
        // Blank-suppressible columns with nothing in them, and columns of too few answers (MCS).
        bool hide = cl.blankSupp && !used[k];
        if (mcs > 0 && u[k] < mcs) hide = true;
        if (hide) cl.state = cl.base || cl.score != MISSING_DOUBLE ? 1 : 2;
    }
    if (ranked && PR_Format(part, FMT_RNB) != 0)
        PR_RankColumns(pc->cols, part->firstCol, part->lastCol, PR_Format(part, FMT_RNA) != 0);
    PR_CloseColumnBrackets(pc->cols, part->firstCol, part->lastCol);
    PR_PassMarkers(pc->cols, part->firstCol, part->lastCol);
}

// The values of a table of values, from the list in front of its cells: a count, a count of the values
// that found no room, then the values. -1 when the list cannot be read or the table kind is unknown.
int ReadRowValues(PrComm* pc, PrPart* part) {
    int kind = part->e.nKind;
    int width = kind == 13 || kind == 14 ? 8 : kind == 17 ? 40 : kind == 18 ? 200 : kind == 19 ? 500 : 0;
    part->rowValues.clear();
    if (width == 0) {
        MessageFileCL(pc->owner, 108, pc->szItf, MB_OK | MB_ICONEXCLAMATION);
        pc->errors++;
        return -1;
    }
    int stats = part->e.nStats > 0 ? part->e.nStats : 0;
    int64_t at = part->itfOffset - ((int64_t)width * stats + 8);
    int32_t head[2] = {0, 0};
    int n = 0;
    std::vector<uint8_t> raw;
    if (at >= 2048 && ReadAt(pc->hItf, at, head, sizeof head)) {
        n = std::min(std::max(head[0], 0), std::min(stats, part->e.nRows - 1));
        raw.resize((size_t)n * (size_t)width);
    }
    if (at < 2048 || (n > 0 && !ReadAt(pc->hItf, at + 8, raw.data(), (DWORD)raw.size()))) {
        MessageFileCL(pc->owner, 141, pc->szItf, MB_OK | MB_ICONEXCLAMATION);
        pc->errors++;
        return -1;
    }
    if (head[1] > 0) {
        pc->errors++;
        if (!pc->askOverflow && !RunInBackground(pc->run) &&
            MessageCL(pc->owner, 804, MB_YESNO | MB_ICONQUESTION) == IDNO)
            pc->askOverflow = 1;
    }
    part->rowValues.resize((size_t)n);
    for (int i = 0; i < n; ++i) {
        const uint8_t* p = raw.data() + (size_t)i * (size_t)width;
        PrRowValue& v = part->rowValues[(size_t)i];
        if (kind == 13) {
            memcpy(&v.real, p, 8);
        } else if (kind == 14) {
            memcpy(&v.whole, p, 8);
            if (v.whole != MISSING_INT64) v.real = (double)v.whole;
        } else {
            v.text.resize((size_t)width / 2);
            for (int c = 0; c < width / 2; ++c)
                v.text[(size_t)c] = (wchar_t)(uint16_t)(p[2 * c] | p[2 * c + 1] << 8);
            size_t end = v.text.find(L'\0');
            if (end != std::wstring::npos) v.text.resize(end);
        }
    }
    return 0;
}

// The rows [first, last) of a part: their sort values in the ranking column (RNC), blank rows suppressed
// (BRS, "<Z") and rows under the minimum percentage (MPS) hidden.
void RowValues(PrComm* pc, PrPart* part, int first, int last, bool ranking, bool values) {
    int rnc = PR_Format(part, FMT_RNC) + 1;
    if (rnc > part->stride) rnc = 1;
    auto cell = [&](int r, int c) { return part->cells[(size_t)(r - 1) * part->stride + (size_t)(c - 1)]; };
    double base = cell(1, rnc);
    for (int i = first; i < last; ++i) {
        RowLabel& r = pc->rows[(size_t)i];
        if (r.kind != 1 || r.row < 2) continue;
        if (r.base && cell(r.row, rnc) > 0) base = cell(r.row, rnc);
        double v = cell(r.row, rnc);
        if ((ranking || (values && PR_Format(part, FMT_RNK) == 2)) && v != MISSING_DOUBLE) r.sort = v;
        if (r.blankSupp) {
            bool all = true;
            for (int k = 1; k <= part->stride && all; ++k) {
                double x = cell(r.row, k);
                all = x == 0 || x == MISSING_DOUBLE;
            }
            if (all) r.state = 1;
        }
        if (r.state == 0 && PR_BelowMinPercent(v, base, r.mps)) r.state = 1;
    }
}

// Ranks the rows [first, last) of a part under RNK: by their labels' ranking controls, or a table of
// values as one block.
void RankRows(PrComm* pc, PrPart* part, int first, int last, bool ranking, bool values) {
    int rnk = PR_Format(part, FMT_RNK), rna = PR_Format(part, FMT_RNA) != 0;
    if (ranking && rnk != 0) {
        PR_RankRows(pc->rows, first, last, rna);
    } else if (values && rnk != 0) {
        // A table of values: its rows in the order of their values (texts without regard to case), or of
        // their figures in the ranking column under RNK 2.
        std::vector<std::wstring> texts;
        if (part->e.nKind > 16 && rnk != 2) {
            int length = part->e.nKind == 17 ? 20 : part->e.nKind == 18 ? 100 : 250;
            for (const PrRowValue& v : part->rowValues)
                texts.push_back(
                    v.text + std::wstring(v.text.size() < (size_t)length ? length - v.text.size() : 0, L' '));
        }
        PR_CheckStop(pc); // window messages are served before the block is sorted
        PR_RankValueRows(pc->rows, first, last, rna, texts.empty() ? nullptr : &texts);
    }
}

// The row labels of a part; pass 2 lays them out again after a summary sort, without forming the nets
// again. 0, or -1 when the group must be dropped (reported).
int LayoutRows(PrComm* pc, PrPart* part, bool continuation, int pass) {
    part->firstRow = (int)pc->rows.size();
    auto make = [&](int row, int32_t text, int kind) {
        RowLabel r{};
        r.low = r.value = r.high = MISSING_DOUBLE;
        r.sort = PR_NO_SORT;
        r.text = text;
        r.row = row;
        r.kind = kind;
        r.mps = PR_Format(part, FMT_MPS);
        r.blankSupp = PR_Format(part, FMT_BRS) != 0;
        return r;
    };
    if (!continuation) {
        bool urs = PR_Format(part, FMT_URS) != 0;
        if (part->unr && !urs) pc->rows.push_back(make(1, -2, 2));
        if (part->esr) pc->rows.push_back(make(1, 0, 3));
        // The total row: labelled by the base title under BTR, else by print code 1.
        if (PR_Format(part, FMT_PTR) != 0) {
            bool bt = PR_Format(part, FMT_BTR) != 0 && part->e.nBT != 0;
            pc->rows.push_back(make(1, bt ? part->e.nBT + 2 : -1, 1));
        }
        if (part->unr && urs) pc->rows.push_back(make(1, -2, 2));
    }
    int first = (int)pc->rows.size();
    int row = 2;
    bool ranking = false, scores = false, nets = false;
    // DIS off keeps the items marked "<E" and the rows, and shows the first row and the "<E" rows only;
    // DIS on leaves out the items marked "<E".
    bool dis = PR_Format(part, FMT_DIS) != 0;
    // A statistics variable's table (kind 2) keeps sums in its rows: it prints its statistics only.
    bool sums = part->e.nKind == 2;
    if (sums) row = part->e.nRows + 1;
    bool values = part->e.nKind > 10 && !sums;
    if (!sums && !values)
        EachItem(pc, part, part->e.nRowTexts, [&](int32_t at, int kind, PrCompose* c) {
            // A label of a statistic ("T=" AVG, EVR, SDV, SER or MSE, set or not) is no code text: it
            // shows no row and takes no row number.
            for (int p = 0; p < c->nPairs; ++p)
                if (StatisticRowOffset(c->pair[p][0]) != 0) return;
            RowLabel r = make(0, at, 0);
            // An item marked "<E" is no code text either: it takes no row number, and without DIS it
            // shows as a label without figures.
            bool e = c->counter['E' - 'A'] != 0;
            if ((dis && e) || (!dis && !e && kind != 2)) return;
            if (c->counter['A' - 'A']) {
                r.kind = 51;
            } else if (kind == 2 && !e) {
                if (row > part->e.nRows) return;
                if (!dis && !e && row > 2) r.state = 2;
                r.row = row++;
                r.kind = 1;
            } else {
                r.kind = kind == 3 && dis ? 91 : 92;
            }
            r.rank = c->counter['G' - 'A'];
            if (c->ranking) ranking = true;
            r.base = c->counter['B' - 'A'] != 0;
            r.net = c->counter['C' - 'A'] ? 2 : c->counter['Q' - 'A'] ? 1 : 0;
            if (r.net == 2) nets = true;
            r.x = c->counter['X' - 'A'];
            r.r = c->counter['R' - 'A'];
            r.o = c->counter['O' - 'A'];
            r.d = c->counter['D' - 'A'];
            if (c->counter['Z' - 'A']) r.blankSupp = 1;
            if (c->counter['S' - 'A']) r.state = 1;
            r.low = c->low;
            r.value = c->value;
            r.high = c->high;
            if (c->hasLow || c->hasValue || c->hasHigh) scores = true;
            for (int p = 0; p < c->nPairs; ++p) {
                if (c->pair[p][0] == FMT_MPS) r.mps = c->pair[p][1];
                if (c->pair[p][0] == FMT_BRS) r.blankSupp = c->pair[p][1] != 0;
            }
            pc->rows.push_back(r);
        });
    // A table of values: a row label for each value its list holds, shown only with DIS; a number is the
    // row's score and sort value (unless RNK 2 ranks by the figures).
    if (values && ReadRowValues(pc, part) != 0) return -1;
    if (values) {
        bool byFigures = PR_Format(part, FMT_RNK) == 2;
        for (const PrRowValue& v : part->rowValues) {
            RowLabel r = make(row++, 0, 1);
            if (!dis) r.state = 2;
            if (part->e.nKind == 13 || part->e.nKind == 14) {
                scores = true;
                if (!byFigures && v.real != MISSING_DOUBLE) r.value = r.sort = v.real;
            } else if (!byFigures) {
                r.sort = 0;
            }
            pc->rows.push_back(r);
        }
    } else {
        for (; row <= part->e.nRows; ++row)
            pc->rows.push_back(make(row, 0, 1));
    }
    int last = (int)pc->rows.size();
    pc->rows.push_back(make(0, 0, 52));
    // Scores come from the labels' neighbours as written, so they are filled before any ranking.
    if (scores) {
        part->hasScores = 1;
        part->psvWidth = PR_ScoreWidth(part, pc->rows, first, last);
        const char* warning = PR_FillScores(pc->rows, first, last);
        if (warning != nullptr) PR_TableMessage(pc, part, 475, warning);
    }
    // Net rows receive the sums of the rows before them.
    if (nets && pass == 1) {
        std::vector<std::pair<int, int>> order;
        for (int i = first; i < last; ++i)
            if (pc->rows[(size_t)i].kind == 1 && pc->rows[(size_t)i].row >= 2)
                order.push_back({pc->rows[(size_t)i].row, pc->rows[(size_t)i].net});
        PR_FormNets(part, order);
    }
    RowValues(pc, part, first, last, ranking, values);
    PR_CloseBrackets(pc->rows, first, last);
    RankRows(pc, part, first, last, ranking, values);
    part->lastRow = (int)pc->rows.size();
    return 0;
}

// The part's cells from the tables file, every cell set, as doubles; 0, or -1 when they cannot be read.
int ReadCells(PrComm* pc, PrPart* part) {
    int kind = part->e.nCellKind;
    bool isFloat = kind == 1 || kind == 2;
    part->cellSets = kind == 1 || kind == 3 ? 1 : kind == 5 ? 3 : 2;
    size_t count = (size_t)part->values * (size_t)part->cellSets;
    std::vector<uint8_t> raw;
    try {
        raw.resize(count * (isFloat ? 4 : 8));
        part->cells.assign(count, 0);
    } catch (...) {
        MessageTextCL(pc->owner, 102, part->nameText, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    if (!raw.empty() && !ReadAt(pc->hItf, part->itfOffset, raw.data(), (DWORD)raw.size())) {
        MessageFileCL(pc->owner, 141, pc->szItf, MB_OK | MB_ICONEXCLAMATION);
        pc->errors++;
        return -1;
    }
    part->blank = 1;
    for (size_t i = 0; i < count; ++i) {
        double v;
        if (isFloat) {
            float f;
            memcpy(&f, raw.data() + 4 * i, 4);
            v = std::isinf(f) && f < 0 ? MISSING_DOUBLE : (double)f;
        } else {
            memcpy(&v, raw.data() + 8 * i, 8);
            if (std::isinf(v) && v < 0) v = MISSING_DOUBLE;
        }
        part->cells[i] = v;
        if (v != 0 && v != MISSING_DOUBLE && !std::isnan(v)) part->blank = 0;
    }
    // Below the minimum-show setting unless some unweighted figure reaches it.
    int minShow = pc->run->nMinShow;
    if (minShow > 0 && !part->blank) {
        size_t from = (kind == 2 || kind == 4) ? (size_t)part->values : 0;
        part->belowMin = 1;
        for (size_t i = from; i < from + (size_t)part->values && i < count; ++i)
            if (part->cells[i] > 0 && part->cells[i] >= minShow) {
                part->belowMin = 0;
                break;
            }
    }
    return 0;
}

// Table `index` of the directory as a part of the group: its formats (with a print stage's pairs),
// name and identifier.
void LoadPart(PrComm* pc, PrPart* part, int index, const char* stageIdent,
              const std::vector<int16_t>* pairs) {
    *part = PrPart{};
    part->e = pc->directory[(size_t)index];
    PR_LoadTableFormats(pc, part);
    char name[9];
    memcpy(name, part->e.cName, 8);
    name[8] = 0;
    for (int i = 7; i >= 0 && name[i] == ' '; --i)
        name[i] = 0;
    snprintf(part->nameText, sizeof part->nameText, "#%s", name);
    if (stageIdent != nullptr) {
        strncpy(part->ident, stageIdent, 20);
        for (int i = 19; i >= 0 && (part->ident[i] == ' ' || part->ident[i] == 0); --i)
            part->ident[i] = 0;
    } else if (part->e.nId == 0) {
        strncpy(part->ident, name, 20);
    } else {
        PrCompose* c = pc->compose;
        c->formats = part->fmt;
        c->position = part->e.nLabelBase + part->e.nId;
        c->mode = 0;
        c->width = 200;
        PR_ComposeItem(c, 0);
        wchar_t wide[64];
        PR_LineText(c, 0, wide, 64);
        WideCharToMultiByte(CP_ACP, 0, wide, -1, part->ident, 21, nullptr, nullptr);
        part->ident[20] = 0;
    }
    if (pairs != nullptr)
        for (size_t i = 0; i + 1 < pairs->size(); i += 2)
            if ((*pairs)[i] >= 1 && (*pairs)[i] <= 220) part->fmt[(*pairs)[i] - 1] = (*pairs)[i + 1];
    part->con = PR_Format(part, FMT_CON) != 0;
    part->jux = PR_Format(part, FMT_JUX) != 0;
}

// Part i of a group made ready to print: its identifier (AID, ATN, HTN, STN), special texts, the row and
// column settings of its cell kind, page width and scale; an empty part is reported (message 818).
void PrepareGroupPart(PrComm* pc, size_t i) {
    PrPart& p0 = pc->parts[0];
    PrPart& part = pc->parts[i];
    part.index = (int)i;
    // Identifiers: letters out unless AID; automatic numbers under ATN.
    if (PR_Format(&part, FMT_AID) == 0) {
        std::string kept;
        for (int k = 0; k < 20 && part.ident[k]; ++k)
            if (!isalpha((unsigned char)part.ident[k])) kept.push_back(part.ident[k]);
        snprintf(part.ident, sizeof part.ident, "%s", kept.c_str());
    }
    if (i > 0) {
        memcpy(part.ident, p0.ident, sizeof part.ident);
    } else if (PR_Format(&part, FMT_ATN) == 0) {
        memcpy(pc->lastIdent, part.ident, sizeof pc->lastIdent);
    } else {
        if (PR_Format(&part, FMT_HTN) == 0 && strcmp(part.ident, pc->lastIdent) != 0) pc->autoNumber++;
        if (PR_Format(&part, FMT_STN) != 0) pc->autoNumber = PR_Format(&part, FMT_STN);
        memcpy(pc->lastIdent, part.ident, sizeof pc->lastIdent);
        snprintf(part.ident, sizeof part.ident, "%d", pc->autoNumber);
    }
    snprintf(part.outputAs, sizeof part.outputAs, "Table %s output as %s", part.nameText, part.ident);
    LoadSpecialPositions(&part);
    if (part.e.nColVarTexts == 0) part.e.nColVarTexts = part.e.nColTexts;
    int ck = part.e.nCellKind;
    part.unr = ck == 5 || ck == 2 || ck == 4 ? PR_Format(&part, FMT_UNR) : 0;
    part.unc = ck == 5 || ck == 2 || ck == 4 ? PR_Format(&part, FMT_UNC) : 0;
    part.esr = ck == 5 ? PR_Format(&part, FMT_ESR) : 0;
    // Only kind 5 holds the sums an effective base is made of.
    if (ck == 2 || ck == 4) part.fmt[FMT_PEC - 1] = 0;
    if (ck == 1 || ck == 3) {
        part.fmt[FMT_PUC - 1] = part.fmt[FMT_PEC - 1] = 0;
        if (PR_Format(&part, FMT_PRC)) part.fmt[FMT_LMA - 1] = part.fmt[FMT_LMB - 1] = 0;
    }
    int spl = PR_Format(&part, FMT_SPL);
    if (spl < 20) spl = 20;
    if (spl > 1001) spl = 1001;
    part.fmt[FMT_SPL - 1] = (int16_t)spl;
    int ibm = PR_Format(&part, FMT_IBM);
    if (ibm > spl - 20) part.fmt[FMT_IBM - 1] = (int16_t)(spl - 20);
    part.width = spl - PR_Format(&part, FMT_IBM);
    if (part.width < 20) part.width = 20;
    part.sfx = PR_Format(&part, FMT_SFX) != 0 ? PR_Format(&part, FMT_SFX) : 1;
    if (part.blank) {
        pc->warnings++;
        if (!pc->askEmpty && !RunInBackground(pc->run) &&
            MessageCL(pc->owner, 818, MB_YESNO | MB_ICONQUESTION) == IDNO)
            pc->askEmpty = 1;
    }
    memcpy(part.saved, part.fmt, sizeof part.fmt);
}

// The part at a grid position of the group.
PrPart& GroupPart(PrComm* pc, const PrGrid& grid, int gr, int gc) {
    size_t i = (size_t)(grid.mode == 1 ? gc * grid.down + gr : gr * grid.across + gc);
    return pc->parts[i];
}

// Lays the group out: its column labels (when columns is set), its row labels, then its statistics. 0, or
// -1 when the group must be dropped (a failure of memory is reported naming the step).
int LayoutGroup(PrComm* pc, const PrGrid& grid, bool columns, int pass) {
    const char* step = "print col label buffer";
    try {
        if (columns) {
            step = "print col label buffer";
            pc->cols.clear();
            for (int gc = 0; gc < grid.across; ++gc) {
                PrPart& part = GroupPart(pc, grid, 0, gc);
                memcpy(part.fmt, part.saved, sizeof part.fmt);
                LayoutColumns(pc, &part, gc);
            }
        }
        step = "print row label buffer";
        pc->rows.clear();
        for (int gr = 0; gr < grid.down; ++gr) {
            PrPart& part = GroupPart(pc, grid, gr, 0);
            memcpy(part.fmt, part.saved, sizeof part.fmt);
            if (LayoutRows(pc, &part, gr > 0, pass) != 0) return -1;
        }
        step = "statistics";
        for (PrPart& part : pc->parts)
            if (PR_TableStats(pc, &part, 1) != 0) return -1;
        PR_GroupRowMarkers(pc);
    } catch (const std::bad_alloc&) {
        MessageTextCL(pc->owner, 102, step, MB_OK | MB_ICONEXCLAMATION);
        pc->errors++;
        return -1;
    }
    return 0;
}

// Prints the group of parts gathered (one table, or a CON/JUX grid) as text, CSV and XtabML; 0, or -1
// when the phase fails.
int PrintGroup(PrComm* pc, PrGrid& grid) {
    if (PR_Format(&pc->parts[0], FMT_PTB) == 0) return 0;
    if (PR_GridClose(&grid) != 0) {
        MessageTextCL(pc->owner, 99, pc->parts[0].nameText, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    bool allBlank = true;
    for (PrPart& part : pc->parts) {
        if (part.e.nCellKind < 1 || part.e.nCellKind > 5) {
            MessageTextCL(pc->owner, 807, part.nameText, MB_OK | MB_ICONEXCLAMATION);
            return 0;
        }
        if (ReadCells(pc, &part) != 0) return -1;
        if (!part.blank) allBlank = false;
    }
    PrPart& p0 = pc->parts[0];
    if (PR_Format(&p0, FMT_BTS) != 0 && allBlank) {
        char line[120];
        snprintf(line, sizeof line, "Table %s suppressed under BTS", p0.nameText);
        RunListLine(pc->run, LIST_NORMAL, line);
        pc->warnings++;
        return 0;
    }
    if (PR_Format(&p0, FMT_SPN) != 0) pc->pageBase = PR_Format(&p0, FMT_SPN) - 1 - pc->pageCount;
    for (size_t i = 0; i < pc->parts.size(); ++i)
        PrepareGroupPart(pc, i);
    // Columns of the first grid row side by side, rows of the first grid column one below the other.
    pc->across = grid.across;
    pc->down = grid.down;
    pc->groupMode = grid.mode;
    pc->rows.clear();
    pc->cols.clear();
    // Labels, then statistics; a failure drops the group and the loop goes on (the run ends as failed).
    auto drop = [&]() {
        if (pc->errorLevel < 2) pc->errorLevel = 2;
        return 0;
    };
    if (LayoutGroup(pc, grid, true, 1) != 0) return drop();
    // Rank summary: the parts after the first in the order of their ranking values, laid out again.
    if (pc->parts.size() >= 2 && PR_Format(&p0, FMT_RNS) >= 1 && PR_SortSummaryParts(pc) == 1 &&
        LayoutGroup(pc, grid, grid.across > 1, 2) != 0)
        return drop();
    lpads->nTotalTables++;
    if (pc->out.csv || pc->out.xml) {
        PrOutTable t;
        PR_CollectOutTable(pc, &t);
        // A file that cannot be written stops only that file; the run still ends as failed.
        int csv = PR_WriteCsvTable(&pc->out, t);
        int xml = PR_WriteXtabTable(&pc->out, t);
        if (csv != 0 || xml != 0) {
            pc->errors++;
            pc->errorLevel = 3;
        }
        if (pc->run != nullptr && pc->run->nStop != 0) return -1;
    }
    if (!lpads->bNoTab) {
        int lbt = PR_Format(&p0, FMT_LBT);
        if (pc->pageOpen && lbt == 0) {
            PR_TableFootnotes(pc, &pc->lastPrinted, 1);
            pc->pageOpen = 0;
        }
        int r = PR_PrintTable(pc, lbt);
        // The pages of a group end with the footnotes of its first part, which shapes them.
        pc->lastPrinted = pc->parts.front();
        pc->lastPrinted.cells.clear();
        if (r < 0) return -1;
    }
    return 0;
}

// The table loop: the tables in print order gathered into their groups, each group printed.
void PrPrintTables(PrComm* pc) {
    int carried = -1;
    int nextIndex = pc->first;
    char ident[21];
    std::vector<int16_t> pairs;
    for (;;) {
        if (PR_CheckStop(pc) != 0) break;
        pc->parts.clear();
        int index;
        const char* stageIdent = nullptr;
        if (carried >= 0 && !lpads->bIntprt) {
            index = carried;
        } else if (pc->printStage) {
            index = NextTableCode(pc, ident, pairs);
            stageIdent = ident;
        } else if (lpads->bIntprt) {
            int mode = lpads->nCLMode;
            if ((mode == 'H' || mode == 'I') && pc->run->nBackground == 3) break;
            index = PR_InteractivePrint(pc, nextIndex);
            if (index >= 0) nextIndex = index + 1;
        } else {
            index = nextIndex < pc->nTables ? nextIndex++ : -1;
        }
        carried = -1;
        if (index < 0) break;
        pc->parts.emplace_back();
        LoadPart(pc, &pc->parts[0], index, stageIdent, stageIdent ? &pairs : nullptr);
        pc->parts[0].con = pc->parts[0].jux = 0;
        PrGrid grid;
        PR_GridAdd(&grid, 0, 0);
        // Gather the tables printed with it.
        for (;;) {
            int t;
            std::vector<int16_t> morePairs;
            char moreIdent[21];
            int32_t savePos = pc->codePos;
            if (pc->printStage)
                t = NextTableCode(pc, moreIdent, morePairs);
            else
                t = nextIndex < pc->nTables ? nextIndex : -1;
            if (t < 0) break;
            PrPart part;
            LoadPart(pc, &part, t, pc->printStage ? moreIdent : nullptr,
                     pc->printStage ? &morePairs : nullptr);
            // A table not to be printed is passed over; it does not end the group.
            if (PR_Format(&part, FMT_PTB) == 0) {
                if (!pc->printStage) nextIndex++;
                continue;
            }
            int r = PR_GridAdd(&grid, part.con, part.jux);
            if (r == 0) {
                // The parts it must agree with: the grid row it joins for its rows, the grid column for
                // its columns; while the other side's length is open only one of them, with part 0.
                const int n = (int)pc->parts.size();
                int rowsWith = -1, colsWith = -1;
                if (part.con && grid.mode == 1) {
                    colsWith = grid.down > 0 ? n - n % grid.down : 0;
                    if (grid.down > 0) rowsWith = n % grid.down;
                } else if (part.con) {
                    colsWith = 0;
                } else if (grid.mode == 2) {
                    rowsWith = grid.across > 0 ? n - n % grid.across : 0;
                    if (grid.across > 0) colsWith = n % grid.across;
                } else {
                    rowsWith = 0;
                }
                if (rowsWith >= 0) {
                    const PrPart& o = pc->parts[(size_t)rowsWith];
                    if (part.e.nRows != o.e.nRows || part.e.nKind != o.e.nKind || part.e.nStats != o.e.nStats)
                        r = 806;
                }
                if (colsWith >= 0) {
                    const PrPart& o = pc->parts[(size_t)colsWith];
                    if (part.e.nCols != o.e.nCols || part.e.nPairTests != o.e.nPairTests) r = 806;
                }
            }
            if (r != 0) {
                if (r == 805 || r == 806)
                    MessageTextCL(pc->owner, r, part.nameText, MB_OK | MB_ICONEXCLAMATION);
                grid.n = (int)pc->parts.size();
                if (pc->printStage) {
                    pc->codePos = savePos;
                } else {
                    carried = t;
                    nextIndex++;
                }
                break;
            }
            if (!pc->printStage) nextIndex++;
            pc->parts.push_back(std::move(part));
        }
        if (carried >= 0 && pc->printStage) carried = -1;
        // The table that ended the group starts the next one; under INTPRT the box opens on it.
        if (!pc->printStage && carried >= 0) nextIndex = lpads->bIntprt ? carried : carried + 1;
        int r = PrintGroup(pc, grid);
        for (PrPart& part : pc->parts)
            std::vector<double>().swap(part.cells);
        if (r < 0 || pc->run->nStop != 0) break;
    }
    if (pc->pageOpen && pc->lastPrinted.outputAs[0] != 0) {
        PR_TableFootnotes(pc, &pc->lastPrinted, 1);
        pc->pageOpen = 0;
    }
}

// Closes every file of the phase, lists its counts and ends its work units.
void PrClosePrint(PrComm* pc) {
    PR_OpenPrintFile(pc, 0);
    PR_CloseOutFiles(&pc->out);
    if (pc->contentsOpen) PR_ContentsEntry(pc, &pc->lastPrinted, 2);
    RunCloseOutput(pc->run, &pc->hContents);
    RunCloseOutput(pc->run, &pc->hIndex);
    lpads->nTablePages += pc->pageCount;
    if (pc->errors > 0) ListLongCL(pc->owner, LIST_NORMAL, "Errors", pc->errors);
    if (pc->itfByName && pc->hItf != INVALID_HANDLE_VALUE) CloseHandle(pc->hItf);
    pc->hItf = INVALID_HANDLE_VALUE;
    if (pc->labelsAttached) flclose(lpads, PR_UNIT_LABELS);
    if (lpads->flstore.unit[kUnitHeadings].nMode != 0) flclose(lpads, kUnitHeadings);
}

} // namespace

int COMPRI(HWND owner) {
    clvars* run = CurrentRunCL(lpads);
    if (run == nullptr) return -1;
    std::string start = std::string(run->szDialect) + " version " + run->szVersion + " print phase startup";
    RunListLine(run, LIST_SUMMARY, start.c_str());
    PrComm* pc = new (std::nothrow) PrComm();
    PrCompose* compose = pc != nullptr ? new (std::nothrow) PrCompose() : nullptr;
    if (pc == nullptr || compose == nullptr) {
        delete pc;
        ReportErrorCL(owner, 299, "COMPRI", 6);
        run->nStop = CL_FAILED;
        return -1;
    }
    pc->owner = owner;
    pc->run = run;
    pc->compose = compose;
    PR_ComposeReset(compose);
    compose->message = [](void* owner, int n, const char* text) {
        PrComm* area = static_cast<PrComm*>(owner);
        PR_TableMessage(area, area->parts.empty() ? nullptr : &area->parts[0], n, text);
    };
    compose->messageOwner = pc;
    compose->outMode = PR_OUT_TEXT;
    compose->tags = &pc->tags;
    memcpy(pc->tags.date, lpads->cRunDate, 10);
    pc->tags.date[10] = 0;
    memcpy(pc->tags.time, lpads->cRunTime, 8);
    pc->tags.time[8] = 0;
    lpads->lpprcomm = pc;
    PR_SetArea(pc);
    bool toTheEnd = false;
    if (run->nStop == 0) {
        if (PrOpenInternalFiles(pc) != 0) {
            if (pc->errorLevel >= 2) run->nStop = CL_FAILED;
        } else if (run->nStop == 0) {
            PrPrintTables(pc);
        }
        PrClosePrint(pc);
        toTheEnd = run->nStop == 0;
        // A group dropped on the way (its layout or statistics failed) or a tables CSV or XML file
        // that could not be made or written fails the run; the phase's other files are whole.
        if ((pc->errorLevel >= 2 || pc->out.errors > 0) && run->nStop == 0) run->nStop = CL_FAILED;
    }
    // The tables files replace the old ones when the phase wrote them to their end, also where a
    // group was dropped or one file failed (that one is left as it was); a stopped phase keeps none.
    if (toTheEnd) {
        if (RunKeepEachOutput(run) != 0) run->nStop = CL_FAILED;
    } else {
        RunDropOutputs(run);
    }
    lpads->lpprcomm = nullptr;
    PR_SetArea(nullptr);
    delete compose;
    delete pc;
    std::string done = std::string(run->szDialect) + " version " + run->szVersion + " print phase completed";
    RunListLine(run, LIST_SUMMARY, done.c_str());
    StatusTextCL(nullptr, 1, nullptr);
    StatusTextCL(nullptr, 2, nullptr);
    return run->nStop != 0 ? -1 : 0;
}
