/*
 * Turns composed text into printed lines of the contents and tables files. Text is composed into
 * pc->compose, PR_EmitLine lays it on the one-line buffer pc->page, and PR_FlushPage trims that
 * buffer and hands it to PR_WriteOut. The shared pc->outMode decides which file receives a line
 * and which line counter moves, so code that switches it has to put it back. The contents pages
 * run their own page breaks and footings through the same buffer and compose area. A failed create
 * or write sets nStop in the run, which later opens and contents entries test first.
 */
#include "cl/print/pr_page.h"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "cl/run/cl_messages.h"
#include "cl/run/run_startup.h"
#include "cl/run/run_files.h"
#include "cl/run/work_store.h"
#include "common/numbers.h"
#include "common/paths.h"

namespace {
PrComm* g_area = nullptr;
const wchar_t kZwsp = 0x200B;

// A line written counts on the page of its file (the contents or the tables).
void CountLine(PrComm* pc) {
    if (pc->outMode == PR_OUT_CONTENTS)
        pc->contentsLine++;
    else
        pc->line++;
}
} // namespace

PrComm* PR_Area() {
    return g_area;
}
void PR_SetArea(PrComm* pc) {
    g_area = pc;
}

// Format numbers count from 1, the array from 0. A null part reads as 0, which lets callers
// without a table skip the check.
int PR_Format(const PrPart* part, int n) {
    return part != nullptr ? part->fmt[n - 1] : 0;
}

// A zero from FormatCharValue means no character is set, and the fallback is used.
wchar_t PR_FormatChar(const PrPart* part, int n, wchar_t fallback) {
    if (part == nullptr) return fallback;
    uint16_t v = FormatCharValue(lpads != nullptr ? lpads->bUnitext : 0, n, part->fmt[n - 1]);
    return v != 0 ? (wchar_t)v : fallback;
}

// The first message of a table is preceded by the table's name in the listing; tableListed keeps
// it from being repeated. The values -1 and -2 only count a warning or an error and report no
// text.
void PR_TableMessage(PrComm* pc, PrPart* part, int n, const char* text) {
    if (!pc->tableListed && part != nullptr) {
        pc->tableListed = 1;
        if (pc->run != nullptr) RunListLine(pc->run, LIST_NORMAL, part->outputAs);
    }
    if (n == -1) {
        pc->warnings++;
        return;
    }
    if (n == -2) {
        pc->errors++;
        return;
    }
    char line[100];
    ErrorLineCL(lpads, n, line, 80);
    line[80] = 0;
    // The message line itself tells the severity: a leading W is a warning, anything else counts
    // as an error.
    if (line[0] == 'W')
        pc->warnings++;
    else
        pc->errors++;
    ReportErrorCL(pc->owner, n, text, (int)strlen(text));
}

// Type 1 opens the tables file, any other type closes it. Opening an open file returns 0 and
// changes nothing; -1 means the run is stopped or the file could not be created.
int PR_OpenPrintFile(PrComm* pc, int type) {
    if (type != 1) {
        if (pc->tablesOpen) RunCloseOutput(pc->run, &pc->hTables);
        pc->hTables = INVALID_HANDLE_VALUE;
        pc->tablesOpen = 0;
        return 0;
    }
    if (pc->run != nullptr && pc->run->nStop != 0) return -1;
    if (pc->tablesOpen) return 0;
    // Written under a temporary name: the old file stays until the phase keeps the new one.
    HANDLE h = INVALID_HANDLE_VALUE;
    if (RunCreateOutput(pc->run, pc->szTables, TEXT_UTF8, FILE_SHARE_READ, &h) != 0) {
        MessageFileCL(pc->owner, 137, pc->szTables, MB_OK | MB_ICONEXCLAMATION);
        pc->errors++;
        pc->errorLevel = 3;
        if (pc->run != nullptr) pc->run->nStop = CL_FAILED;
        return -1;
    }
    pc->hTables = h;
    pc->tablesOpen = 1;
    // The opening page mark belongs to the tables file, so outMode is switched while it is
    // written. tablesOpen is already 1 here, which keeps PR_WriteOut from calling back into this
    // function.
    if (!pc->firstPageGiven) {
        int mode = pc->outMode;
        pc->outMode = PR_OUT_TEXT;
        if (pc->style == 'S') PR_WriteOut(pc, L"\f\r\n");
        if (pc->style == 'F') PR_WriteOut(pc, L"1\r\n");
        pc->outMode = mode;
    }
    return 0;
}

void PR_WriteOut(PrComm* pc, const std::wstring& text) {
    HANDLE h = pc->outMode == PR_OUT_CONTENTS ? pc->hContents : pc->hTables;
    const char* name = pc->outMode == PR_OUT_CONTENTS ? pc->szContents : pc->szTables;
    // The tables file is opened by its first write. The handle was read before that, so it must be
    // read again. The open comes ahead of the empty-text test, so even an empty text creates the
    // file.
    if (pc->outMode == PR_OUT_TEXT && !pc->tablesOpen) {
        if (PR_OpenPrintFile(pc, 1) != 0) return;
        h = pc->hTables;
    }
    if (h == INVALID_HANDLE_VALUE || text.empty()) return;
    if (RunWriteText(pc->run, h, name, TEXT_UTF16, TEXT_UTF8, text.data(), (int)text.size()) != 0) {
        if (pc->run != nullptr) pc->run->nStop = CL_FAILED;
    }
}

void PR_ClearPage(PrComm* pc) {
    for (int i = 0; i < PR_PAGE_WIDTH + 2; ++i) {
        pc->page[i] = L' ';
        pc->pageAttr[i] = 0;
    }
    pc->held = 0;
}

// Columns count from 1; characters falling outside the page are dropped. Underline attributes stay
// as they were.
void PR_PlaceText(PrComm* pc, int column, const wchar_t* text, int length) {
    for (int i = 0; i < length; ++i) {
        int at = column + i;
        if (at >= 1 && at <= PR_PAGE_WIDTH) pc->page[at] = text[i];
    }
}

// Lays up to count composed lines, starting at index first, on the page buffer. offset is the page
// column of a line with no left margin. A joined line stays in the buffer with held set, so the
// next one lands on the same printed line; whoever ends on a joined line must flush it.
void PR_EmitLine(PrComm* pc, const PrPart* part, int first, int count, int width, int offset) {
    PrCompose* c = pc->compose;
    int placed = 0;
    for (int i = first; i < c->nLines && placed < count; ++i, ++placed) {
        const ComposedLine& l = c->line[i];
        int room = width - l.left - l.right;
        if (room < 0) room = 0;
        int len = l.length < room ? l.length : room;
        int col = l.left + offset;
        // With width 60, left 2, right 0 and offset 1, a centred text of 20 has room 58 and starts
        // at 3 + 19 = column 22. Text longer than the room is cut.
        if (l.just == PR_JUST_CENTRE) col += (room - len) / 2;
        if (l.just == PR_JUST_RIGHT) col += room - len;
        for (int k = 0; k < len; ++k) {
            int at = col + k;
            if (at < 1 || at > PR_PAGE_WIDTH) continue;
            // l.start counts from 1, the text array from 0.
            pc->page[at] = c->text[l.start - 1 + k];
            pc->pageAttr[at] = c->attr[l.start - 1 + k] != 0 ? 1 : 0;
        }
        if (l.join) {
            pc->held = 1;
        } else {
            PR_FlushPage(pc, part);
        }
    }
}

// Writes the buffer as one line and counts it. With suppress set nothing reaches the file, but the
// line still counts, so page arithmetic stays the same.
void PR_FlushPage(PrComm* pc, const PrPart* part) {
    pc->held = 0;
    int width = part != nullptr ? part->width : PR_PAGE_WIDTH;
    if (width > PR_PAGE_WIDTH) width = PR_PAGE_WIDTH;
    int last = width;
    // An underlined blank counts as content, so trailing underlines are not trimmed.
    while (last >= 1 && pc->page[last] == L' ' && pc->pageAttr[last] == 0)
        --last;
    if (last >= 1) {
        if (!pc->suppress) {
            int ibm = PR_Format(part, FMT_IBM);
            bool upc = PR_Format(part, FMT_UPC) != 0;
            std::wstring text(ibm > 0 ? (size_t)ibm : 0, L' ');
            std::wstring under = text;
            int lastUnder = -1;
            for (int i = 1; i <= last; ++i) {
                wchar_t ch = pc->page[i];
                // The space after a wide character is not written; the underline keeps its column.
                if (ch != kZwsp) text.push_back(upc ? (wchar_t)towupper(ch) : ch);
                under.push_back(pc->pageAttr[i] ? L'_' : L' ');
                if (pc->pageAttr[i]) lastUnder = (int)under.size();
            }
            std::wstring out;
            if (pc->style == 'F')
                out = L" " + text + L"\r\n";
            else
                out = text + L"\r\n";
            // Styles S and F print the underline over the text: S returns the carriage within the
            // line, F adds a record with the overprint control '+'. Other styles write the text
            // alone.
            if (lastUnder > 0) {
                under.resize((size_t)lastUnder);
                if (pc->style == 'S') out = text + L"\r" + under + L"\r\n";
                if (pc->style == 'F') out += L"+" + under + L"\r\n";
            }
            PR_WriteOut(pc, out);
        }
        // The whole buffer is blanked, since cells right of the part's width may be filled though
        // they were not written.
        for (int i = 1; i <= PR_PAGE_WIDTH; ++i) {
            pc->page[i] = L' ';
            pc->pageAttr[i] = 0;
        }
    } else {
        PR_WriteBlankLine(pc, part);
        return;
    }
    CountLine(pc);
}

void PR_WriteBlankLine(PrComm* pc, const PrPart*) {
    if (!pc->suppress) PR_WriteOut(pc, (pc->style == 'F' && pc->outMode == PR_OUT_TEXT) ? L" \r\n" : L"\r\n");
    CountLine(pc);
}

void PR_SkipLines(PrComm* pc, const PrPart* part, int n) {
    for (int i = 0; i < n; ++i)
        PR_WriteBlankLine(pc, part);
}

// Lines that carry a justification of their own keep it.
void PR_CentreLines(PrComm* pc) {
    PrCompose* c = pc->compose;
    for (int i = 0; i < c->nLines; ++i)
        if (c->line[i].just == PR_JUST_NONE) c->line[i].just = PR_JUST_CENTRE;
}

int PR_CheckStop(PrComm* pc) {
    return pc->run != nullptr ? CheckStopCL() : 0;
}

namespace {

// The footing of the contents page, at its end, when the page has job-footer lines.
void ContentsFooting(PrComm* pc, PrPart* part) {
    if (!pc->contentsOpen || pc->contentsPage < 1 || pc->footerLines < 1 || part->special[37] == 0) return;
    // Blank lines push the footing to the bottom: 60 lines a page, 50 used and 3 of footer give 7.
    // A page already too full gets none.
    int skip = PR_Format(part, FMT_LPP) - pc->contentsLine - pc->footerLines;
    PR_SkipLines(pc, part, skip > 0 ? skip : 0);
    PrCompose* c = pc->compose;
    PR_ComposeReset(c);
    c->width = part->width;
    c->outMode = PR_OUT_CONTENTS;
    if (PR_RunPrintCode(pc, part, 37) != 0) PR_EmitLine(pc, part, 0, 99, part->width, 1);
    if (pc->held) PR_FlushPage(pc, part);
}

} // namespace

// Type 2 ends the contents with a footing, closes the file and leaves outMode on the tables; other
// types add one entry for the table and restore outMode.
void PR_ContentsEntry(PrComm* pc, PrPart* part, int type) {
    if (pc->run != nullptr && pc->run->nStop != 0) return;
    // A held line must go out before outMode changes, or it would land in the contents file.
    if (pc->held) PR_FlushPage(pc, part);
    int saved = pc->outMode;
    pc->outMode = PR_OUT_CONTENTS;
    if (!pc->contentsOpen && type != 2) {
        HANDLE h = INVALID_HANDLE_VALUE;
        if (RunCreateOutput(pc->run, pc->szContents, TEXT_UTF8, FILE_SHARE_READ, &h) != 0) {
            MessageFileCL(pc->owner, 137, pc->szContents, MB_OK | MB_ICONEXCLAMATION);
            pc->errors++;
            if (pc->run != nullptr) pc->run->nStop = CL_FAILED;
            pc->outMode = saved;
            return;
        }
        pc->hContents = h;
    }
    if (type == 2) {
        if (pc->contentsOpen) {
            ContentsFooting(pc, part);
            RunCloseOutput(pc->run, &pc->hContents);
            pc->contentsOpen = 0;
        }
        pc->outMode = PR_OUT_TEXT;
        return;
    }
    PrCompose* c = pc->compose;
    int width = part->width;
    int body = PR_Format(part, FMT_LPP);
    // A page length under 10 is taken as no paging at all.
    if (body < 10) body = 32000;
    bool begun = false;
    // The first pass tries the current page. If the entry does not fit, the second pass starts a
    // new page and composes the titles again, because footing and heading reuse the compose area.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!pc->contentsOpen || attempt == 1 || pc->contentsLine >= body) {
            ContentsFooting(pc, part);
            if (pc->contentsPage > 0 || !pc->firstPageGiven) {
                if (pc->style == 'S') PR_WriteOut(pc, L"\f\r\n");
                if (pc->style == 'F') PR_WriteOut(pc, L"1\r\n");
            }
            pc->contentsPage++;
            pc->tags.contentsPage = pc->contentsPage;
            pc->contentsOpen = 1;
            pc->contentsLine = 0;
            PR_SkipLines(pc, part, PR_Format(part, FMT_LBJ));
            PR_ComposeReset(c);
            c->width = width;
            c->outMode = PR_OUT_CONTENTS;
            if (PR_RunPrintCode(pc, part, 36) != 0) PR_EmitLine(pc, part, 0, 99, width, 1);
            if (pc->held) PR_FlushPage(pc, part);
            begun = true;
        }
        // The entry: its item line, then the titles, placed whole on one page.
        int ibt = PR_Format(part, FMT_IBT), iat = PR_Format(part, FMT_IAT);
        PR_ComposeReset(c);
        c->width = width - ibt - iat > 1 ? width - ibt - iat : width;
        c->outMode = PR_OUT_CONTENTS;
        // Pairs of the label's print code and the title's text position; a position of 0 means the
        // table has no such title.
        const int32_t titles[4][2] = {
            {39, part->e.nIT}, {40, part->e.nVT}, {41, part->e.nHT}, {42, part->e.nBT}};
        const int shown[4] = {1, PR_Format(part, FMT_PVT), PR_Format(part, FMT_PHT),
                              PR_Format(part, FMT_PBT)};
        bool any = false;
        for (int t = 0; t < 4; ++t) {
            if (titles[t][1] == 0 || !shown[t]) continue;
            if (part->special[titles[t][0]] != 0) {
                c->position = part->e.nLabelBase + part->special[titles[t][0]];
                c->mode = any ? 2 : 0;
                PR_ComposeItem(c, 0);
                any = true;
            }
            c->position = part->e.nLabelBase + titles[t][1];
            c->mode = any ? 2 : 0;
            PR_ComposeItem(c, 0);
            any = true;
            PR_SplitLastLine(c);
        }
        // The 2 stands for the blank line and the item line. With body 60, 55 lines used, 4 title
        // lines and no footer, 55 + 6 passes 60 and a new page begins. On a page just begun the
        // test is skipped, so an entry taller than a page is still printed.
        int need = 2 + (any ? c->nLines : 0);
        if (!begun && pc->contentsLine + need + pc->footerLines > body) continue;
        // Copy the titles aside while the item line is composed.
        std::vector<ComposedLine> lines(c->line, c->line + c->nLines);
        std::wstring text(c->text, (size_t)c->textLen);
        std::vector<int16_t> attr(c->attr, c->attr + c->textLen);
        int n = c->nLines;
        PR_WriteBlankLine(pc, part);
        PR_ComposeReset(c);
        c->width = width;
        if (PR_RunPrintCode(pc, part, 38) != 0) PR_EmitLine(pc, part, 0, 99, width, 1);
        if (pc->held) PR_FlushPage(pc, part);
        if (any) {
            // The text goes back to the start of the area, so the start positions in the saved
            // lines still hold.
            PR_ComposeReset(c);
            memcpy(c->text, text.data(), text.size() * sizeof(wchar_t));
            memcpy(c->attr, attr.data(), attr.size() * sizeof(int16_t));
            c->textLen = (int)text.size();
            for (int i = 0; i < n; ++i)
                c->line[i] = lines[(size_t)i];
            c->nLines = n;
            PR_EmitLine(pc, part, 0, 99, width - ibt - iat, ibt + 1);
        }
        break;
    }
    c->outMode = saved;
    pc->outMode = saved;
}

// Fills the level names and the marks M and MM into the legend. An unset level cuts the text from
// two characters before its name to the end: a name at index 10 leaves 8 characters, and any later
// levels go with it.
std::wstring PR_EditLevelFootnote(std::wstring text, const int levels[4], wchar_t sma, wchar_t smb) {
    const wchar_t* names[4] = {L"SLA", L"SLB", L"SLC", L"SLD"};
    for (int k = 0; k < 4; ++k) {
        size_t at = text.find(names[k]);
        if (at == std::wstring::npos) continue;
        char level[8];
        if (PR_SigLevelText(levels[k], level) == 0) {
            text.resize(at >= 2 ? at - 2 : 0); // the level not set and its separator go
            continue;
        }
        text.replace(at, 3, std::wstring(level, level + strlen(level)));
    }
    // MM is replaced before M, or the single-mark loop would consume the pairs. With marks + and +
    // it becomes "++"; with * and # it becomes "#", while M becomes "*". Stepping past the
    // inserted text ends the loops even if a mark is itself M.
    std::wstring mm = sma == smb ? std::wstring(2, sma) : std::wstring(1, smb);
    for (size_t at = 0; (at = text.find(L"MM", at)) != std::wstring::npos; at += mm.size())
        text.replace(at, 2, mm);
    for (size_t at = 0; (at = text.find(L'M', at)) != std::wstring::npos; ++at)
        text[at] = sma;
    return text;
}

// Composes the text of print code n and returns the label position after it, or 0 when the table
// has none. Code 50 then still leaves "---" in the compose area although the result is 0.
int PR_RunPrintCode(PrComm* pc, PrPart* part, int n) {
    PrCompose* c = pc->compose;
    if (n < 1 || n > 50 || part->special[n] == 0) {
        if (n == 50) {
            PR_ComposeReset(c);
            PR_ComposeText(c, L"---", 3, 0, 1);
        } else {
            PR_TableMessage(pc, part, 228, ".ILF special");
        }
        return 0;
    }
    c->position = part->e.nLabelBase + part->special[n];
    // These three codes explain a cell mark, so the table's own character goes in front, as in "
    // - = ", and the item is composed after it.
    if (n == 27 || n == 28 || n == 29) {
        int f = n == 27 ? FMT_CUV : n == 28 ? FMT_CAZ : FMT_CNZ;
        wchar_t prefix[7] = L"  ? = ";
        prefix[2] = PR_FormatChar(part, f, L'-');
        PR_ComposeText(c, prefix, 6, !c->fresh, 1);
        c->mode = 2;
    } else {
        c->mode = 0;
    }
    if (n != 49) {
        PR_ComposeItem(c, 0);
        return c->position;
    }
    // The level legend is edited as one text: composed unsplit (one line for each of its own lines),
    // edited whole, and only then split to the width.
    int width = c->width;
    c->width = PR_SPLIT_MAX;
    PR_ComposeItem(c, 0);
    c->width = width;
    int32_t after = c->position;
    std::vector<ComposedLine> models;
    std::wstring whole;
    wchar_t text[952];
    // Lines are joined with newlines so that a cut for an unset level can remove everything behind
    // it, across lines. Each line's layout is kept in models for the split back.
    for (int i = 0; i < c->nLines && whole.size() < 951; ++i) {
        if (i > 0) whole.push_back(L'\n');
        int got = PR_LineText(c, i, text, 952);
        whole.append(text, (size_t)got);
        ComposedLine model = c->line[i];
        model.left -= c->indent;
        models.push_back(model);
    }
    if (whole.size() > 951) whole.resize(951);
    int levels[4] = {PR_Format(part, FMT_SLA), PR_Format(part, FMT_SLB), PR_Format(part, FMT_SLC),
                     PR_Format(part, FMT_SLD)};
    std::wstring edited = PR_EditLevelFootnote(whole, levels, PR_FormatChar(part, FMT_SMA, L'+'),
                                               PR_FormatChar(part, FMT_SMB, L'+'));
    PR_ComposeReset(c);
    size_t from = 0;
    // After a cut there may be fewer lines than models; the loop then ends with the text.
    for (size_t k = 0; k < models.size() && from <= edited.size(); ++k) {
        size_t end = edited.find(L'\n', from);
        if (end == std::wstring::npos) end = edited.size();
        PR_ComposePlainLine(c, edited.c_str() + from, (int)(end - from), models[k]);
        if (end == edited.size()) break;
        from = end + 1;
    }
    return after;
}

// Derives the table's sizes and builds its formats in layers, where later ones win: the defaults,
// the table's own pairs, then the settings of the first items.
void PR_LoadTableFormats(PrComm* pc, PrPart* part) {
    part->stride = part->e.nCols;
    // Pair tests add a column for each pair: 5 columns and 4 tests give 5 + 6 = 11 values a row.
    if (part->e.nPairTests > 1) part->stride += part->e.nPairTests * (part->e.nPairTests - 1) / 2;
    part->values = part->e.nRows * part->stride;
    // nStart counts from 1, so a start of 1 lies at offset 2048.
    part->itfOffset = 2048 + (int64_t)part->e.nStart - 1;
    memcpy(part->fmt, pc->defaults, sizeof part->fmt);
    if (part->e.nFormats != 0) {
        int32_t pos = part->e.nLabelBase + part->e.nFormats, next = 0;
        int16_t tag = 0, count = 0;
        if (flgetw(lpads, PR_UNIT_LABELS, pos, &tag, &next) == 0 && tag == ILF_TAG_FORMATS) {
            flgetw(lpads, PR_UNIT_LABELS, next, &count, &next);
            // The words are pairs of format number and value, at most 200 pairs. Numbers outside 1
            // to 220 are ignored, as is an odd last word: of 5 words, two pairs are used.
            int n = count > 400 ? 400 : count;
            std::vector<int16_t> words((size_t)(n > 0 ? n : 1));
            if (n > 0) flgetwords(lpads, PR_UNIT_LABELS, next, words.data(), n, &next);
            for (int i = 0; i + 1 < n; i += 2)
                if (words[(size_t)i] >= 1 && words[(size_t)i] <= 220)
                    part->fmt[words[(size_t)i] - 1] = words[(size_t)i + 1];
        }
    }
    // Settings of the first column and row items.
    PrCompose* c = pc->compose;
    // The compose area refers to this table's formats from here on, so it has to be pointed here
    // before the items below are composed.
    c->formats = part->fmt;
    int32_t sets[2] = {part->e.nColTexts, part->e.nRowTexts};
    for (int32_t s : sets) {
        if (s == 0) continue;
        c->position = part->e.nLabelBase + s + 2;
        c->mode = 1;
        PR_ComposeItem(c, 4);
    }
    int spl = PR_Format(part, FMT_SPL);
    if (spl > 1001) part->fmt[FMT_SPL - 1] = 1001;
    // The copy is taken last, so it holds the finished formats, with the item settings and the SPL
    // limit in them.
    memcpy(part->saved, part->fmt, sizeof part->fmt);
}
