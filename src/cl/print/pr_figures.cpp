// The figures of a printed table, worked out once for the text tables and the CSV and XtabML files.
#include "cl/print/pr_figures.h"

#include <cstdint>
#include <cstring>

#include "cl/print/pr_compose.h"
#include "cl/print/pr_layout.h"
#include "cl/print/pr_page.h"
#include "cl/print/pr_tablestats.h"
#include "cl/run/cl_messages.h"
#include "cl/run/run_files.h"
#include "cl/run/work_store.h"

// Prepares the compose block that the PrComm shares between parts. position and mode stay as they
// were until PR_ComposeAt sets them, so this has to run first, and c->tags points into pc rather
// than holding a copy.
void PR_SetupCompose(PrComm* pc, PrPart* part, int width) {
    PrCompose* c = pc->compose;
    c->formats = part->fmt;
    c->unitext = lpads->bUnitext;
    c->tags = &pc->tags;
    c->width = width;
    c->indent = 0;
    c->outMode = pc->outMode;
    c->ignoreMargins = 0;
    c->rowLabel = 0;
}

// position counts from the part's own label base, which is added here, so callers pass a
// part-relative value.
void PR_ComposeAt(PrComm* pc, PrPart* part, int32_t position, int mode) {
    PrCompose* c = pc->compose;
    c->position = part->e.nLabelBase + position;
    c->mode = mode;
    PR_ComposeItem(c, 0);
}

bool PR_ComposeCode(PrComm* pc, PrPart* part, int n) {
    PR_ComposeReset(pc->compose);
    return PR_RunPrintCode(pc, part, n) != 0;
}

// The column's own setting beats the part's format: 0 inherits from the part, 1 switches the
// figure off, and anything else switches it on. Kinds other than 4, 5 and 6 are treated as RTI.
bool PR_ColumnPrints(const PrPart* part, const ColumnLabel& cl, int kind) {
    int own = kind == 4 ? cl.rtv : kind == 5 ? cl.rth : kind == 6 ? cl.rtt : cl.rti;
    int f = kind == 4 ? FMT_RTV : kind == 5 ? FMT_RTH : kind == 6 ? FMT_RTT : FMT_RTI;
    return own != 0 ? own - 1 != 0 : PR_Format(part, f) != 0;
}

// Adds to PR_ColumnPrints the columns where a percentage is withheld. Kind 4 is the one kind
// allowed on a column with col below 1, and a base column shows its row percentage just when
// FMT_RBL is set.
bool PR_PercentShown(const PrPart* part, const ColumnLabel& cl, int kind) {
    if (cl.r != 0 || !PR_ColumnPrints(part, cl, kind)) return false;
    if (kind >= 5 && cl.col < 1) return false;
    if (kind == 5 && cl.base && PR_Format(part, FMT_RBL) == 0) return false;
    // The unweighted total column has no row percentage, wherever it stands.
    if (kind == 5 && part->unc && cl.col == 1) return false;
    return true;
}

// Labels are searched from first up to but not including last, so a kind 51 label with text takes
// the block from the kind 52 label even when it stands later in the range.
bool PR_StatsAtLabel(const PrComm* pc, int first, int last, int i) {
    const RowLabel& r = pc->rows[(size_t)i];
    if (r.kind == 51) return r.text != 0;
    if (r.kind != 52) return false;
    // The closing label, unless a text-only label of the part had the block.
    for (int j = first; j < last; ++j)
        if (pc->rows[(size_t)j].kind == 51 && pc->rows[(size_t)j].text != 0) return false;
    return true;
}

namespace {

// One pool for the whole process, so buffers given up by one PrGridFigures are reused by the next
// instead of being allocated again.
std::vector<std::vector<double>>& SpareWorkRows() {
    static std::vector<std::vector<double>> spare;
    return spare;
}

// Rows becomes n rows of PR_WORK slots holding value.
void FillWorkRows(std::vector<std::vector<double>>& rows, size_t n, double value) {
    PR_TakeWorkRows(rows, n);
    for (std::vector<double>& r : rows)
        r.assign(PR_WORK, value);
}

} // namespace

// Hands back n rows of length zero, some with capacity left from the pool. A caller must assign a
// row before indexing it, as FillWorkRows does.
void PR_TakeWorkRows(std::vector<std::vector<double>>& rows, size_t n) {
    std::vector<std::vector<double>>& spare = SpareWorkRows();
    while (rows.size() < n) {
        rows.emplace_back();
        if (spare.empty()) continue;
        rows.back().swap(spare.back());
        spare.pop_back();
    }
    rows.resize(n);
    for (std::vector<double>& r : rows)
        r.clear();
}

// Rows with less capacity than PR_WORK are not pooled, so a row taken from the pool can be filled
// without reallocating.
void PR_KeepWorkRows(std::vector<std::vector<double>>& rows) {
    for (std::vector<double>& r : rows)
        if (r.capacity() >= PR_WORK) SpareWorkRows().push_back(std::move(r));
    rows.clear();
}

PrGridFigures::~PrGridFigures() {
    for (auto* rows : {&totals, &bases, &ubases, &sums, &w, &u, &e, &pct[0], &pct[1], &pct[2], &pct[3]})
        PR_KeepWorkRows(*rows);
}

// Row 1 of each part becomes both its total and its first base. Null parts keep their index with
// the filler values, so g means the same part in every array.
void PrGridFigures::Start(PrComm* comm, const std::vector<PrPart*>& gridParts) {
    pc = comm;
    parts = gridParts;
    const size_t n = parts.size();
    for (auto* rows : {&totals, &bases, &ubases, &sums, &u})
        FillWorkRows(*rows, n, 0);
    for (auto* rows : {&w, &e, &pct[0], &pct[1], &pct[2], &pct[3]})
        FillWorkRows(*rows, n, MISSING_DOUBLE);
    baseCols.assign(n, std::vector<unsigned char>(PR_WORK, 0));
    baseBlocks.assign(n, {});
    totalBlocks.assign(n, {});
    // The cast turns a negative part number into a huge one, so the single comparison with n
    // rejects it as well.
    for (const ColumnLabel& cl : pc->cols)
        if (cl.level == 0 && cl.base && cl.col >= 1 && (size_t)cl.part < n)
            baseCols[(size_t)cl.part][(size_t)cl.col - 1] = 1;
    for (size_t g = 0; g < n; ++g) {
        if (parts[g] == nullptr) continue;
        PR_LoadRow(pc, parts[g], 1);
        memcpy(totals[g].data(), pc->work[0], sizeof pc->work[0]);
        memcpy(bases[g].data(), pc->work[0], sizeof pc->work[0]);
        memcpy(ubases[g].data(), pc->work[1], sizeof pc->work[1]);
        PR_MinMaxBaseBlock(parts[g], 1, bases[g], baseBlocks[g].data());
        // Load overwrites baseBlocks at base-marked rows, while row 1 must still be measured
        // against itself, hence the separate copy.
        totalBlocks[g] = baseBlocks[g];
    }
}

// The first part decides for the whole grid. Vertical percentages and indices are dropped on a
// base row unless FMT_RBL is set.
void PrGridFigures::Kinds(const RowLabel& r, bool out[PR_PCT_KINDS]) const {
    const PrPart* own = parts.empty() ? nullptr : parts[0];
    const int formats[PR_PCT_KINDS] = {FMT_RTV, FMT_RTH, FMT_RTT, FMT_RTI};
    const bool rbl = own != nullptr && PR_Format(own, FMT_RBL) != 0;
    const bool baseRow = r.row == 1 || r.base;
    for (int k = 0; k < PR_PCT_KINDS; ++k)
        out[k] = own != nullptr && PR_Format(own, formats[k]) != 0 && r.kind == 1 && r.row >= 1 && r.r == 0 &&
                 !((k == PR_PCT_RTV || k == PR_PCT_RTI) && baseRow && !rbl);
}

// Call in row order after Start: a base-marked row replaces the base for later rows, and sums
// carries each part's cumulative state from one call to the next.
void PrGridFigures::Load(const RowLabel& r, const bool kinds[PR_PCT_KINDS]) {
    const PrPart* lead = PR_GridPart(pc, 0, 0);
    const double sfr = lead != nullptr ? PR_Format(lead, FMT_SFR) : 100;
    const bool total = r.row == 1;
    for (size_t g = 0; g < parts.size(); ++g) {
        PrPart* q = parts[g];
        if (q == nullptr) continue;
        PR_LoadRow(pc, q, r.row);
        // A base-marked row is the base of its own percentages and of the rows after it.
        if (r.base && !total) {
            // Taken before PR_CumulativeReach rewrites work[0], so the base keeps the figures as
            // loaded.
            memcpy(bases[g].data(), pc->work[0], sizeof pc->work[0]);
            PR_MinMaxBaseBlock(q, r.row, bases[g], baseBlocks[g].data());
        }
        int cum = PR_Format(q, FMT_CUM);
        if (cum > 2) PR_CumulativeReach(pc->work[0], q->stride, cum);
        memcpy(w[g].data(), pc->work[0], sizeof pc->work[0]);
        memcpy(u[g].data(), pc->work[1], sizeof pc->work[1]);
        memcpy(e[g].data(), pc->work[2], sizeof pc->work[2]);
        const int cols = q->stride + 1;
        const std::vector<double>& base = total ? totals[g] : bases[g];
        const std::array<std::vector<double>, 3>& block = total ? totalBlocks[g] : baseBlocks[g];
        for (int k = 0; k < PR_PCT_KINDS; ++k) {
            double* out = pct[k][g].data();
            // Cleared before the kinds test, so a kind not wanted for this row reads as missing
            // instead of showing the previous row's figures.
            for (int s = 0; s < cols + 8 && s < PR_WORK; ++s)
                out[s] = MISSING_DOUBLE;
            if (!kinds[k]) continue;
            if (k == PR_PCT_RTV) {
                // pc->cumulative is a single buffer, so each part's running sums are swapped in
                // before the call and saved after it.
                memcpy(pc->cumulative, sums[g].data(), sizeof pc->cumulative);
                PR_Percentages(pc, q, w[g].data(), base.data(), out, 1, cols);
                PR_MinMaxPercentages(q, 2, r.row, block.data(), out, cols);
                memcpy(sums[g].data(), pc->cumulative, sizeof pc->cumulative);
            } else if (k == PR_PCT_RTH) {
                PR_RowPercentages(pc, q, w[g].data(), baseCols[g].data(), out, cols);
                PR_MinMaxPercentages(q, 3, r.row, nullptr, out, cols);
            } else if (k == PR_PCT_RTT) {
                double all[1] = {base[1]};
                PR_Percentages(pc, q, w[g].data(), all, out, 3, cols);
            } else {
                PR_Indices(q, w[g].data(), base.data(), out, cols, sfr);
            }
        }
    }
}

// Gives the text that replaces a figure resting on too few cases, or an empty string when the
// figure may print. The minShow test comes first and is strict, the mcb test is inclusive: a base
// of 50 passes a minShow of 50 but gets ** at an mcb of 50.
std::wstring PR_ShowLimitText(int minShow, int mcb, wchar_t cms, const PrShowCounts& counts, int kind) {
    const double unweightedBase = counts.unweightedBase, weightedBase = counts.weightedBase;
    const double rowUnweighted = counts.rowUnweighted, cellUnweighted = counts.cellUnweighted;
    double base = unweightedBase;
    if (base == 0 || base == MISSING_DOUBLE) base = weightedBase;
    bool known = base != 0 && base != MISSING_DOUBLE;
    if (minShow > 0) {
        bool below = known && base < minShow;
        // Row and cell counts are tested even when no base is known, and here a count of 0 is
        // below the limit, whereas a base of 0 counts as unknown.
        if (!below && kind <= 7) {
            below = (rowUnweighted != MISSING_DOUBLE && rowUnweighted < minShow) ||
                    (cellUnweighted != MISSING_DOUBLE && cellUnweighted < minShow);
        }
        if (below) return cms == L'D' ? std::wstring(L"<<") : std::wstring{cms, L' '};
    }
    if (mcb > 0 && known && base <= mcb) return L"**";
    return L"";
}

// Rewrites each triple X, Y, Z, starting at slot 2, as the reach after one, two and the given
// number of insertions. With 60, 20, 20 and three insertions, g is 30, h is 40 and f is 100; a is
// 10/11 and b is 7/11, so the third figure is 0.5625 * 10 + 40 and the triple becomes 30, 40,
// 45.625.
void PR_CumulativeReach(double* row, int columns, int insertions) {
    if (insertions < 1 || insertions > 5) return;
    int triples = (columns - 1) / 3;
    for (int t = 0; t < triples; ++t) {
        double* x = row + 2 + 3 * t;
        double X = x[0], Y = x[1], Z = x[2];
        double g = Y / 2 + Z, h = Z + Y, f = X + Y + Z;
        double fig[6] = {0, 0, 0, 0, 0, 0};
        // The second slot needs fig[2] even when one insertion is asked for.
        int count = insertions < 2 ? 2 : insertions;
        for (int m = 1; m <= count; ++m) {
            double v;
            // No growth from the first to the second insertion keeps the reach flat. An all-zero
            // triple also ends here, before the division by f.
            if (h <= g) {
                v = g;
            } else if (h >= 2 * g) {
                // With no overlap between insertions the reach grows by g each time, until it
                // meets the ceiling f.
                v = m * g;
                if (v > f) v = f;
            } else if (m == 1) {
                v = g;
            } else if (m == 2) {
                v = h;
            } else {
                double a = (h - g) / (2 * g - h - g * g / f);
                double b = (1 - g / f) * a;
                v = (m + b - 2) / (m + a - 1) * (fig[m - 1] - fig[m - 2]) + fig[m - 1];
                if (v > f) v = f;
            }
            fig[m] = v;
        }
        double first = fig[1], second = fig[2];
        x[0] = first;
        x[1] = second;
        x[2] = fig[insertions];
    }
}

// A value of class -3 carries a text position in bits 16 to 47 of its double; other values give an
// empty string.
std::wstring PR_CellText(PrComm* pc, PrPart* part, double v) {
    if (PR_ValueClass(v) != -3) return std::wstring();
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    wchar_t text[600];
    // PR_TextLookup returns without writing to the buffer when a read or tag check fails, so this
    // makes such a cell empty.
    text[0] = 0;
    PR_TextLookup(pc, part, (int32_t)(uint32_t)(bits >> 16), text, 256);
    text[255] = 0;
    std::wstring s = text;
    while (!s.empty() && s.back() == L' ')
        s.pop_back();
    return s;
}

void PR_TextLookup(PrComm* pc, PrPart* part, int32_t position, wchar_t* out, int size) {
    char work[1024];
    // Spaces stand in for bytes that are never read. A length of 600 needs 300 words, 255 are
    // read, and the 90 bytes after the first 510 convert as blanks.
    memset(work, ' ', sizeof work);
    int32_t next = 0;
    int16_t tag = 0;
    if (flgetw(lpads, PR_UNIT_LABELS, position + 2, &tag, &next) != 0) {
        PR_TableMessage(pc, part, 228, "%TEX");
        return;
    }
    // The tag's low byte is its first character; a digit 1 to 5 followed by * marks a usable text.
    char a = (char)(tag & 0xFF), b = (char)((tag >> 8) & 0xFF);
    if (a == '<' && b == '>') {
        PR_TableMessage(pc, part, 427, "%TEX");
        return;
    }
    if (b != '*' || a < '1' || a > '5') {
        PR_TableMessage(pc, part, 228, "%TEX");
        return;
    }
    int16_t length = 0;
    if (flgetw(lpads, PR_UNIT_LABELS, next, &length, &next) != 0) {
        PR_TableMessage(pc, part, 228, "%TEX");
        return;
    }
    // The unsigned cast keeps lengths above 32767 positive, and an odd length rounds up to a whole
    // word, so 7 bytes take 4 words.
    int n = (uint16_t)length, words = (n + 1) / 2;
    // An overlong text is reported but still returned, cut to 255 words.
    if (words >= 256) PR_TableMessage(pc, part, 337, "%TEX");
    int take = words > 255 ? 255 : words;
    if (take > 0) flgetchars(lpads, PR_UNIT_LABELS, next, work, take * 2, &next);
    RunTextToWide(pc->run, work, n > 1024 ? 1024 : n, out, size);
}
