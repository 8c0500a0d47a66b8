// The CSV tables file and the XtabML tables file.
#include "cl/print/pr_outfiles.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include "cl/print/pr_cells.h"
#include "cl/run/cl_messages.h"
#include "common/numbers.h"
#include "common/text_convert.h"
#include "common/text_fields.h"

namespace {

constexpr double M = MISSING_DOUBLE;
constexpr uint64_t kBlankBits = 0x7FF8000000000B1Aull; // a quiet NaN no cell value carries

// Whether two names name one file (names of the run compare without regard to case).
bool SameFile(const std::string& a, const std::string& b) {
    return !a.empty() && _stricmp(a.c_str(), b.c_str()) == 0;
}

// Creates an output file; refuses one that is a file of the run. -1 with a message naming the file
// (a file that cannot be made is named once, with the system's reason, by RunCreateOutput).
int Create(PrOutFiles* f, const std::string& name, int kind, HANDLE* h) {
    for (const std::string& p : f->protectedFiles)
        if (SameFile(p, name)) {
            MessageTextCL(f->owner, 152, name.c_str(), MB_OK | MB_ICONEXCLAMATION);
            f->errors++;
            return -1;
        }
    if (RunCreateOutput(f->run, name.c_str(), kind, FILE_SHARE_READ, h) != 0) {
        f->errors++;
        *h = INVALID_HANDLE_VALUE;
        return -1;
    }
    return 0;
}

// Writes text in the file's encoding; -1 (counted) when it cannot.
int Write(PrOutFiles* f, HANDLE h, const std::string& name, int kind, const std::wstring& text) {
    if (h == INVALID_HANDLE_VALUE || text.empty()) return 0;
    if (RunWriteText(f->run, h, name.c_str(), TEXT_UTF16, kind, text.data(), (int)text.size()) != 0) {
        f->errors++;
        return -1;
    }
    return 0;
}

// A text of the locale code page (table identifiers, names) as UTF-16.
std::wstring Widen(const std::string& s) {
    std::vector<wchar_t> out(s.size() + 1, 0);
    LocaleStringToWide(s.c_str(), out.data(), (int)out.size());
    return out.data();
}

// A figure as text: rounded to decimals, or as it is; no trailing "." and no ".0" for 0 decimals.
std::wstring Number(double v, int decimals, bool rounded) {
    wchar_t buf[64];
    if (rounded)
        RoundToTextW(v, decimals, buf, 64);
    else
        DoubleToTextW(v, buf, 64);
    std::wstring s = buf;
    if (!s.empty() && s.back() == L'.') s.pop_back();
    if (decimals == 0 && s.size() > 2 && s.compare(s.size() - 2, 2, L".0") == 0) s.resize(s.size() - 2);
    return s;
}

} // namespace

double PR_OutBlank() {
    double v;
    memcpy(&v, &kBlankBits, sizeof v);
    return v;
}

bool PR_IsOutBlank(double v) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    return bits == kBlankBits;
}

namespace {

// ---- CSV ----

struct Csv {
    Csv(PrOutFiles* files, const PrOutTable& table) : f(files), t(table) {}
    PrOutFiles* f;
    const PrOutTable& t;
    std::wstring line;
    int kind() const { return f->unicode16 ? TEXT_UTF16 : TEXT_UTF8; }
    std::wstring Clean(const std::wstring& s) const {
        std::wstring out;
        for (wchar_t c : s)
            if (c != 0x200B) out += t.upc ? (wchar_t)std::towupper(c) : c;
        return out;
    }
    void Field(const std::wstring& s) {
        if (!line.empty()) line += f->separator;
        line += Clean(s);
        started = true;
    }
    bool started = false;
    void Quoted(const std::wstring& s) { Field(DoubleQuoted(s)); }
    int End() {
        line += L"\r\n";
        int r = Write(f, f->hCsv, f->csvName, kind(), line);
        line.clear();
        started = false;
        return r;
    }
    void Code(const wchar_t* code) {
        line.clear();
        started = false;
        line = code;
        started = true;
    }
    int Text(const wchar_t* code, const std::wstring& text) {
        Code(code);
        line += f->separator;
        line += DoubleQuoted(Clean(text));
        return End();
    }
};

// Fields per data column: the figure, a percentage beside it under HAL (*along its kind, else -1),
// and a marker field under option M.
int Layout(const PrOutTable& t, const PrOutFiles* f, int* along) {
    *along = -1;
    if (t.hal)
        for (int k = 0; k < PR_PCT_KINDS; ++k)
            if (t.pct[k]) {
                *along = k;
                break;
            }
    return 1 + (*along >= 0 ? 1 : 0) + (f->options[PR_OPT_M] ? 1 : 0);
}

// A setting character in quotes, with '%' after it when percent (and it is not blank).
std::wstring QuotedChar(wchar_t c, bool percent) {
    std::wstring s = L"\"";
    s += c;
    if (percent && c != L' ') s += L'%';
    return s + L"\"";
}

// Whether any of the texts is not empty.
bool AnyText(const std::vector<std::wstring>& texts) {
    for (const std::wstring& s : texts)
        if (!s.empty()) return true;
    return false;
}

// One table written to the CSV tables file: each step writes its records and returns 0, or -1 when the
// file could not be written.
struct CsvTable {
    CsvTable(PrOutFiles* files, const PrOutTable& table)
        : f(files), t(table), w(files, table), L(Layout(table, files, &along)), cols(table.columns.size()),
          optL(files->options[PR_OPT_L]), optM(files->options[PR_OPT_M]), optZ(files->options[PR_OPT_Z]),
          lettered(AnyText(table.letters)) {}
    PrOutFiles* f;
    const PrOutTable& t;
    Csv w;
    int along = -1; // the percentage kind written beside the counts (HAL), -1 none
    const int L;    // fields per data column
    const size_t cols;
    const bool optL, optM, optZ, lettered;
    // Writing the rows.
    int part = -1;
    bool percentSigns = false, statisticsBlock = false;

    // A record of code, the label (or an empty field), then L fields per column (one for the first
    // column when narrowFirst) from field(column, k).
    template <typename F>
    int ByColumns(const wchar_t* code, const std::wstring* label, F field, bool narrowFirst = false) {
        w.Code(code);
        if (label != nullptr && !label->empty())
            w.Quoted(*label);
        else
            w.Field(L"");
        for (size_t c = 0; c < cols; ++c)
            for (int k = 0; k < (narrowFirst && c == 0 ? 1 : L); ++k)
                w.Field(field(c, k));
        return w.End();
    }

    // The "BE" record that opens the file, before its first table.
    int FileStart() {
        if (Create(f, f->csvName, w.kind(), &f->hCsv) != 0) {
            f->csv = false; // the text tables go on; the run ends as failed
            return -1;
        }
        f->csvStarted = true;
        const char* mode = f->modeLetter == 'I'   ? "TenvaleCL Tables"
                           : f->modeLetter == 'H' ? "KESCL Tables"
                           : f->modeLetter == 'F' ? "Harbinet Tables"
                                                  : "ZARPO Tables 2.2";
        memcpy(f->firstLevels, t.levels, sizeof f->firstLevels);
        w.Code(L"\"BE\"");
        w.Quoted(Widen(mode));
        return w.End();
    }

    // The job header and footer ("JH", "JF") where they change.
    int JobTexts(bool firstTable) {
        if (t.jhPosition != f->lastJh) {
            f->lastJh = t.jhPosition;
            if (!t.jh.empty() && w.Text(L"\"JH\"", t.jh) != 0) return -1;
        }
        if (firstTable || t.jfPosition != f->lastJf) {
            f->lastJf = t.jfPosition;
            std::wstring jf = t.jf;
            if (f->options[PR_OPT_G] && !t.levelNote.empty())
                jf = jf.empty() ? t.levelNote : jf + L" (" + t.levelNote + L")";
            if (!jf.empty() && w.Text(L"\"JF\"", jf) != 0) return -1;
        }
        return 0;
    }

    // The table start ("TB") and its titles.
    int Titles() {
        w.Code(L"\"TB\"");
        if (t.tid) w.Quoted(Widen(t.ident));
        if (w.End() != 0) return -1;
        const struct {
            const wchar_t* code;
            const std::wstring& text;
        } titles[] = {{L"\"IT\"", t.it}, {L"\"VT\"", t.vt}, {L"\"HT\"", t.ht}, {L"\"BT\"", t.bt}};
        for (auto& ti : titles)
            if (!ti.text.empty() && w.Text(ti.code, ti.text) != 0) return -1;
        return 0;
    }

    // A column heading quoted, its closing "+?+" blanked unless the letters go in "CM".
    std::wstring Heading(std::wstring s) const {
        if (!optL && s.size() > 3 && s.compare(s.size() - 3, 3, L"+?+") == 0)
            s.replace(s.size() - 3, 3, L"   ");
        return DoubleQuoted(s);
    }
    // The marker letters of column c, and the letters of the columns it is tested against.
    std::wstring LetterOf(size_t c) const { return c < t.letters.size() ? t.letters[c] : std::wstring(); }
    std::wstring ListOf(size_t c) const { return c < t.against.size() ? t.against[c] : std::wstring(); }

    // Group headings, highest level first ("CJ", "CI", "CH").
    int GroupHeadings() {
        const struct {
            const wchar_t* code;
            const std::vector<std::wstring>& texts;
        } levels[] = {{L"\"CJ\"", t.groups3}, {L"\"CI\"", t.groups2}, {L"\"CH\"", t.groups}};
        for (auto& lv : levels)
            if (AnyText(lv.texts) && ByColumns(lv.code, nullptr, [&](size_t c, int k) {
                                         return k == 0 && c < lv.texts.size() && !lv.texts[c].empty()
                                                    ? Heading(lv.texts[c])
                                                    : std::wstring();
                                     }) != 0)
                return -1;
        return 0;
    }

    // The column labels ("CL"); with option L the letters and comparison lists go in "CM" instead.
    int ColumnLabels() {
        if (ByColumns(L"\"CL\"", nullptr, [&](size_t c, int k) {
                if (k != 0) return std::wstring();
                std::wstring s = t.columns[c];
                if (optL && lettered && !LetterOf(c).empty()) {
                    // The letter "(A)" and the comparison list "+BC+" are written in "CM".
                    if (!ListOf(c).empty())
                        for (int n = 0; n < 2; ++n) {
                            size_t plus = s.rfind(L'+');
                            if (plus != std::wstring::npos) s.resize(plus);
                        }
                    size_t open = s.rfind(L'(');
                    if (open != std::wstring::npos) s.resize(open);
                    while (!s.empty() && s.back() == L' ')
                        s.pop_back();
                }
                return Heading(s);
            }) != 0)
            return -1;
        if (!optL || !lettered) return 0;
        std::wstring reference = L" ";
        return ByColumns(L"\"CM\"", nullptr, [&](size_t c, int k) {
            if (k != 0) return std::wstring();
            std::wstring s, own = LetterOf(c), list = ListOf(c);
            if (!own.empty()) s = L"(" + own + L")";
            if (list == L"?") {
                if (!own.empty()) reference = own.substr(0, 1);
            } else if (list.find_first_not_of(reference) != std::wstring::npos) {
                s += L" +" + list;
            }
            return s;
        });
    }

    // The check flags ("CF") of the columns whose weighted base is below MCF.
    int CheckFlags() {
        if (t.mcf <= 0 || t.weightedBase.empty()) return 0;
        w.Code(L"CF");
        w.Field(L"");
        for (size_t c = 0; c < cols; ++c)
            w.Field(c < t.weightedBase.size() && t.weightedBase[c] < t.mcf ? L"***" : L"");
        w.Field(L"");
        return w.End();
    }

    // A figure with the row's decimals, or those given for the file (slot: 0 counts, 1 percentages,
    // 2 statistics), rounded or as it is.
    std::wstring Figure(double x, int decimals, int slot) const {
        const int given = f->decimals[slot] - 1;
        if (f->options[PR_OPT_R]) return Number(x, decimals, true);
        if (given >= 0 && given <= 15) return Number(x, given > decimals ? given : decimals, true);
        return Number(x, decimals, false);
    }

    // The minimum-show or MCB text of column c of row r; empty when its figure shows.
    std::wstring LimitText(const PrOutRow& r, size_t c) const {
        unsigned char limit = c < r.limit.size() ? r.limit[c] : (unsigned char)PR_LIMIT_NONE;
        if (limit == PR_LIMIT_MINSHOW) return t.cms == L'D' ? L"<<" : std::wstring(1, t.cms);
        if (limit == PR_LIMIT_MCB) return L"**";
        return std::wstring();
    }

    // A count (kind -1) or a percentage of kind 0 to 3 in column c of row r. A "<Y" column's
    // percentages hold its figure, which is written as a count.
    std::wstring Cell(const PrOutRow& r, size_t c, int kind) const {
        const bool figure = kind >= 0 && c < t.figureInPct.size() && t.figureInPct[c] != 0;
        const bool percentage = kind >= 0 && !figure;
        const std::vector<double>& v = kind >= 0 ? r.pct[kind] : r.figures;
        double x = c < v.size() ? v[c] : M;
        if (PR_IsOutBlank(x)) return std::wstring();
        const std::wstring limit = LimitText(r, c);
        if (!limit.empty()) return limit;
        if (!percentage && c < r.texts.size() && !r.texts[c].empty()) {
            // A %TEX text; quoted only where it would otherwise break the record.
            const std::wstring& s = r.texts[c];
            bool plain = s.find_first_of(std::wstring(L"\"\r\n") + f->separator) == std::wstring::npos;
            return plain ? s : DoubleQuoted(s);
        }
        const bool signs = percentage ? t.pcs : t.pct0;
        const wchar_t undefined = t.cuv, zero = percentage ? t.czp : t.caz;
        bool missing = x == M || std::isnan(x) || x == -HUGE_VAL;
        if (missing) {
            if (undefined == L' ') return std::wstring();
            if (optZ && (undefined != L'0' || percentage)) return QuotedChar(undefined, false);
            x = 0;
        } else if (x == 0) {
            if (zero == L' ') return std::wstring();
            if (optZ && (zero != L'0' || percentage)) return QuotedChar(zero, false);
        }
        if (!percentage && (t.pns == 1 || t.pns == 2)) return StyledNumber(x);
        const int decimals = percentage ? r.pctDecimals : r.decimals;
        std::wstring s = Figure(x, decimals, percentage ? 1 : 0);
        if (optZ && !missing && x != 0 && t.cnz != L'0' &&
            Number(x, decimals, true).find_first_of(L"123456789") == std::wstring::npos)
            return QuotedChar(t.cnz, signs);
        if (signs) s += L"%";
        return s;
    }

    // A count in the number style of PNS, quoted.
    std::wstring StyledNumber(double x) const {
        PrNumberStyle style;
        style.page = false;
        PrNumberFlags flags;
        wchar_t buf[40];
        buf[30] = L' ';
        PR_NumberToText(style, &flags, x, buf, 30, 0, 0, L'0', L'0', L'0', t.pns);
        std::wstring s(buf, 30);
        s.erase(0, s.find_first_not_of(L' '));
        return L"\"" + s + L"\"";
    }

    // A statistic of column c of row r.
    std::wstring Statistic(const PrOutRow& r, size_t c) const {
        const std::wstring limit = LimitText(r, c);
        if (!limit.empty()) return limit;
        double x = c < r.figures.size() ? r.figures[c] : M;
        if (x == M || PR_IsOutBlank(x)) return std::wstring();
        return Figure(x, r.decimals, 2);
    }

    // The marker field of column c of row r: the check-limit marks and the test markers, quoted.
    std::wstring MarkerField(const PrOutRow& r, size_t c) const {
        std::wstring s = L"\" ";
        bool any = false;
        double u = c < r.unweighted.size() ? r.unweighted[c] : M;
        if ((t.lma > 0 || t.lmb > 0) && u != M && u > 0) {
            if (u - 0.000001 < t.lmb) {
                s += std::wstring(2, t.clm) + L" ";
                any = true;
            } else if (u - 0.000001 < t.lma) {
                s += std::wstring(1, t.clm) + L" ";
                any = true;
            }
        }
        if (c < r.markers.size() && !r.markers[c].empty()) {
            s += r.markers[c];
            any = true;
        }
        if (!any) return f->options[PR_OPT_E] ? std::wstring(L"\" \"") : std::wstring();
        return s + L"\"";
    }

    // Option I: the "IN" details of the part a row starts.
    int PartInfo(const PrOutRow& r) {
        if (!f->options[PR_OPT_I] || r.heldBack || r.part == part) return 0;
        part = r.part;
        int shown = 0;
        for (const PrOutRow& o : t.rows)
            if (o.part == part && o.kind != PrOutRow::Heading && o.kind != PrOutRow::Subheading &&
                o.kind != PrOutRow::Closing)
                ++shown;
        // The part's own details; a table without them names its first part.
        const bool own = part >= 0 && (size_t)part < t.infos.size();
        const std::string& name = own ? t.infos[(size_t)part].name : t.infoName;
        w.Code(L"\"IN\"");
        w.Field(Widen(name.empty() ? t.ident : name));
        w.Field(std::to_wstring(shown));
        w.Field(std::to_wstring(cols));
        w.Field(std::to_wstring(t.nextPages[0]));
        w.Field(std::to_wstring(t.nextPages[1]));
        w.Field(Widen(own ? t.infos[(size_t)part].kind : t.infoKind));
        w.Field(own ? t.infos[(size_t)part].options : t.infoOptions);
        return w.End();
    }

    // PCB: the percent signs ("CP") once, before the first data row or heading.
    int PercentSigns(const PrOutRow& r) {
        if (!t.pcb || percentSigns ||
            (r.kind != PrOutRow::Data && r.kind != PrOutRow::Heading && r.kind != PrOutRow::Subheading))
            return 0;
        percentSigns = true;
        w.Code(L"CP");
        w.Field(L"");
        for (size_t c = 0; c < cols; ++c) {
            if (along >= 0) w.Field(L"");
            w.Field(L"%");
            if (optM) w.Field(L"");
        }
        return w.End();
    }

    // A statistics row ("RS"), the lines of its label before it and its test markers ("MK") after.
    int StatisticRow(const PrOutRow& r) {
        if (t.lbs > 0 && !statisticsBlock) {
            w.Code(L"\"BL\"");
            if (w.End() != 0) return -1;
        }
        statisticsBlock = true;
        // A label over several lines: the lines before its last go first.
        for (size_t k = 0; k + 1 < r.lines.size(); ++k)
            if (w.Text(r.distribution ? L"\"RI\"" : L"\"RH\"", r.lines[k]) != 0) return -1;
        const std::wstring own = r.lines.size() > 1 ? r.lines.back() : r.label;
        if (ByColumns(L"\"RS\"", &own, [&](size_t c, int k) {
                std::wstring x = k == 0 ? Statistic(r, c) : std::wstring();
                return r.percent && !x.empty() && (c >= r.limit.size() || r.limit[c] == PR_LIMIT_NONE)
                           ? x + L"%"
                           : x;
            }) != 0)
            return -1;
        // The mean row's test markers.
        if (AnyText(r.markers) && ByColumns(L"\"MK\"", nullptr, [&](size_t c, int k) {
                                      return k == 0 ? MarkerField(r, c) : std::wstring();
                                  }) != 0)
            return -1;
        return 0;
    }

    // A data, total or base row: its unweighted counts ("UC"), counts, percentages and markers, the
    // row label on the first record of them. With option M the markers go in the first record's last
    // field of each column, else in a record of their own.
    int FigureRows(const PrOutRow& r) {
        const bool dataRow = r.kind == PrOutRow::Data;
        bool markersPending = true, labelled = false;
        auto label = [&]() -> const std::wstring* {
            static const std::wstring none;
            if (labelled) return &none;
            labelled = true;
            return &r.label;
        };
        auto marker = [&](size_t c, int k) {
            return optM && markersPending && k == L - 1 ? MarkerField(r, c) : std::wstring();
        };
        if (dataRow && t.lbr > 0) {
            w.Code(L"\"BL\"");
            if (w.End() != 0) return -1;
        }
        if (dataRow && t.puc && !r.unweighted.empty()) {
            if (ByColumns(L"\"UC\"", label(), [&](size_t c, int k) {
                    if (k != 0) return marker(c, k);
                    double u = c < r.unweighted.size() ? r.unweighted[c] : M;
                    return u == M || PR_IsOutBlank(u) ? std::wstring() : Number(u, 0, true);
                }) != 0)
                return -1;
            if (optM) markersPending = false;
        }
        const wchar_t* code = r.kind == PrOutRow::Unweighted        ? L"\"RU\""
                              : r.kind == PrOutRow::Effective       ? L"\"RE\""
                              : r.kind == PrOutRow::Total || r.base ? L"\"RT\""
                                                                    : L"\"RW\"";
        bool countsWritten = false;
        if (r.counts && (t.prc || r.kind != PrOutRow::Data || r.base)) {
            countsWritten = true;
            if (ByColumns(code, label(), [&](size_t c, int k) {
                    if (k == 0) return Cell(r, c, -1);
                    // A base row without RBL has no column percentages or indices beside its counts.
                    if (k == 1 && along >= 0)
                        return r.pct[along].empty() ? std::wstring() : Cell(r, c, along);
                    return marker(c, k);
                }) != 0)
                return -1;
            if (optM) markersPending = false;
        }
        static const wchar_t* const pctCodes[PR_PCT_KINDS] = {L"\"PV\"", L"\"PH\"", L"\"PT\"", L"\"PI\""};
        for (int p = 0; p < PR_PCT_KINDS; ++p) {
            if (r.pct[p].empty() || (p == along && countsWritten)) continue;
            // With an unweighted total column, "PH" gives that column one empty field only.
            bool narrow = p == PR_PCT_RTH && t.unc;
            if (ByColumns(
                    pctCodes[p], countsWritten ? nullptr : label(),
                    [&](size_t c, int k) {
                        if (narrow && c == 0) return std::wstring();
                        // Under HAL a percentage stands in the alongside field, the first left empty.
                        if (k == (along >= 0 ? 1 : 0)) return Cell(r, c, p);
                        if (k == 0) return std::wstring();
                        return marker(c, k);
                    },
                    narrow) != 0)
                return -1;
            if (optM) markersPending = false;
        }
        bool marks = AnyText(r.markers) || (dataRow && (t.sigMarks || t.lma > 0 || t.lmb > 0));
        // The row's label goes with its first record, also when that is the markers'.
        if (markersPending && marks && ByColumns(L"\"MK\"", label(), [&](size_t c, int k) {
                                           return k == 0 ? MarkerField(r, c) : std::wstring();
                                       }) != 0)
            return -1;
        return 0;
    }

    // One row of the table: headings as "RH"/"RI", statistics and figure rows as above.
    int Row(const PrOutRow& r) {
        if (PartInfo(r) != 0 || PercentSigns(r) != 0) return -1;
        if (r.kind == PrOutRow::Closing) return 0;
        if (r.kind == PrOutRow::Heading || r.kind == PrOutRow::Subheading) {
            statisticsBlock = false;
            return w.Text(r.kind == PrOutRow::Heading ? L"\"RH\"" : L"\"RI\"", r.label);
        }
        if (r.kind == PrOutRow::Statistic) return StatisticRow(r);
        statisticsBlock = false;
        return FigureRows(r);
    }

    // The footnotes ("FT") and the table end ("TE").
    int TableEnd() {
        if (!t.ft.empty() && w.Text(L"\"FT\"", t.ft) != 0) return -1;
        if (!f->options[PR_OPT_G] && !t.levelNote.empty() && w.Text(L"\"FT\"", t.levelNote) != 0) return -1;
        w.Code(L"\"TE\"");
        return w.End();
    }
};

} // namespace

int PR_WriteCsvTable(PrOutFiles* f, const PrOutTable& t) {
    if (!f->csv || f->csvStopped) return 0;
    // A stop that came while this table was gathered ends it at the next stop test below.
    if (f->run != nullptr && f->run->nStop != 0 && t.stopAt == 0) return 0;
    CsvTable w(f, t);
    if (!f->csvStarted && w.FileStart() != 0) return -1;
    if (f->options[PR_OPT_G] && memcmp(f->firstLevels, t.levels, sizeof f->firstLevels) != 0) {
        f->csvStopped = true;
        MessageTextCL(f->owner, 911, t.ident.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    bool firstTable = f->csvTables++ == 0;
    if (w.JobTexts(firstTable) != 0 || w.Titles() != 0 || w.GroupHeadings() != 0 || w.ColumnLabels() != 0)
        return -1;
    if (t.stopAt == 1) return 0;
    if (w.CheckFlags() != 0) return -1;
    for (const PrOutRow& r : t.rows)
        if (w.Row(r) != 0) return -1;
    if (t.stopAt == 2) return 0;
    return w.TableEnd();
}

// ---- XtabML ----

std::wstring PR_XmlEscape(const std::wstring& text) {
    static const struct {
        wchar_t c;
        const wchar_t* entity;
    } entities[] = {
        {L'&', L"&amp;"}, {L'<', L"&lt;"}, {L'>', L"&gt;"}, {L'"', L"&quot;"}, {L'\'', L"&apos;"}};
    std::wstring out;
    for (wchar_t c : text) {
        const wchar_t* entity = nullptr;
        for (const auto& e : entities)
            if (e.c == c) entity = e.entity;
        if (entity != nullptr) {
            out += entity;
            continue;
        }
        // XML 1.0 allows no control characters but TAB, CR and LF, and no U+FFFE/U+FFFF.
        if ((c < 0x20 && c != 9 && c != 10 && c != 13) || c == 0xFFFE || c == 0xFFFF) continue;
        out += c;
    }
    return out;
}

namespace {

struct Xml {
    explicit Xml(PrOutFiles* files) : f(files) {}
    PrOutFiles* f;
    std::wstring buf;
    void Line(const std::wstring& s) { buf += s + L"\r\n"; }
    // Writes the buffered lines.
    int Flush() {
        int r = Write(f, f->hXml, f->xmlName, TEXT_UTF8, buf);
        buf.clear();
        return r;
    }
};

const wchar_t* const kStatNames[7] = {L"prc", L"rtv", L"rth", L"rtt", L"rti", L"sta", L"mrk"};
const wchar_t* const kStatTexts[7] = {L"Count",   L"Row %",      L"Column %", L"Total %",
                                      L"Index %", L"Statistics", L"Markers"};
const wchar_t* const kStatTypes[7] = {L"decimal",    L"percentage", L"percentage", L"percentage",
                                      L"percentage", L"decimal",    L"string"};

// One table written to the XtabML tables file, step by step: its texts, the statistic types it
// declares, its row and column edges and its data.
struct XtabTable {
    XtabTable(PrOutFiles* files, const PrOutTable& table) : f(files), t(table), x(files) {}
    PrOutFiles* f;
    const PrOutTable& t;
    Xml x;
    bool declared[7] = {}; // the statistic types (kStatNames) the table's rows hold
    int depth = 0;         // groups open on the current edge

    // The document start, before the first table: declaration, date, origin and the types.
    int DocumentStart() {
        // Always UTF-8, whatever the run's output encoding: the declaration says so.
        if (Create(f, f->xmlName, TEXT_UTF8, &f->hXml) != 0) {
            f->xml = false;
            return -1;
        }
        f->xmlStarted = true;
        x.Line(L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>");
        x.Line(L"<xtab version=\"1.1\" xmlns=\"http://www.xtabml.org/2004/xtab\" "
               L"xmlns:xt=\"http://www.xtabml.org/2004/xtab\">");
        x.Line(L" <date>" + Widen(f->date) + L"</date>");
        x.Line(L" <time>" + Widen(f->time) + L"</time>");
        const wchar_t* product = f->modeLetter == 'I'   ? L"TenvaleCL "
                                 : f->modeLetter == 'H' ? L"KESCL "
                                                        : L"ZARPO CL ";
        x.Line(std::wstring(L" <origin>") + product + L"25.1h</origin>");
        x.Line(L"");
        static const wchar_t* const controls[6][2] = {{L"jh", L"Job header"},   {L"jf", L"Job footer"},
                                                      {L"it", L"Table title"},  {L"vt", L"Row title"},
                                                      {L"ht", L"Column title"}, {L"bt", L"Base title"}};
        for (auto& c : controls)
            x.Line(std::wstring(L" <controltype name=\"") + c[0] + L"\" status=\"primary\"><t>" + c[1] +
                   L"</t></controltype>");
        x.Line(L"");
        for (int i = 0; i < 7; ++i)
            x.Line(std::wstring(L" <statistictype name=\"") + kStatNames[i] + L"\"><t>" + kStatTexts[i] +
                   L"</t></statistictype>");
        return 0;
    }

    // A text of the table escaped, in capitals under UPC.
    std::wstring Up(std::wstring s) const {
        if (t.upc)
            for (wchar_t& c : s)
                c = (wchar_t)std::towupper(c);
        return PR_XmlEscape(s);
    }

    // The table's name and its control texts.
    void Controls() {
        x.Line(L"");
        x.Line(L" <table>");
        x.Line(L"  <t>" + PR_XmlEscape(Widen(t.ident)) + L"</t>");
        const struct {
            const wchar_t* type;
            const std::wstring& text;
        } controls[] = {{L"jh", t.jh}, {L"jf", t.jf}, {L"it", t.it},
                        {L"vt", t.vt}, {L"ht", t.ht}, {L"bt", t.bt}};
        for (auto& c : controls)
            if (!c.text.empty())
                x.Line(std::wstring(L" <control type=\"") + c.type + L"\"><t>" + Up(c.text) +
                       L"</t></control>");
    }

    // Whether a row has data (headings and closing labels have none).
    static bool Shown(const PrOutRow& r) {
        return r.kind != PrOutRow::Heading && r.kind != PrOutRow::Subheading && r.kind != PrOutRow::Closing;
    }
    // Whether a row shows its counts (PRC, or a total, base, unweighted or effective row).
    bool CountsShown(const PrOutRow& r) const {
        return r.counts && (t.prc || r.kind != PrOutRow::Data || r.base);
    }

    // Whether a row has a markers cell: one with markers, and under SIG every data row (blank values
    // where it has none), as the CSV file has its "MK" records.
    bool Marked(const PrOutRow& r) const {
        return AnyText(r.markers) || (r.kind == PrOutRow::Data && t.sigMarks);
    }

    // The statistic types the rows hold.
    void Declare() {
        for (const PrOutRow& r : t.rows) {
            if (!Shown(r)) continue;
            if (Marked(r)) declared[6] = true;
            if (r.kind == PrOutRow::Statistic) {
                declared[5] = true;
                continue;
            }
            if (CountsShown(r)) declared[0] = true;
            for (int p = 0; p < PR_PCT_KINDS; ++p)
                if (!r.pct[p].empty()) declared[1 + p] = true;
        }
    }

    // Opens groups down to depth d, the last with title (the others untitled).
    void Open(int d, const std::wstring* title) {
        static const wchar_t* const starts[5] = {L"", L"   <group>", L"    <group>", L"     <group>",
                                                 L"      <group>"};
        static const wchar_t* const indents[5] = {L"", L"    <t>", L"     <t>", L"      <t>", L"       <t>"};
        while (depth < d && depth < 4) {
            ++depth;
            std::wstring head = depth == d && title != nullptr && !title->empty()
                                    ? indents[depth] + Up(*title) + L"</t>"
                                    : std::wstring(L"    <t></t>");
            if (depth == 1) {
                x.Line(starts[1]);
                x.Line(head);
            } else {
                x.Line(starts[depth] + head);
            }
        }
    }

    // Closes the groups deeper than d.
    void Close(int d) {
        static const wchar_t* const ends[5] = {L"", L"   </group>", L"    </group>", L"     </group>",
                                               L"      </group>"};
        while (depth > d) {
            x.Line(ends[depth]);
            --depth;
        }
    }

    // The row edge. Data rows and columns sit at the deepest depth, 2 plus the highest heading level; a
    // heading of level k opens the group at depth 2 + highest - k with its text as title; summaries
    // and statistics sit at depth 1.
    void RowEdge() {
        int rowLevels = 0;
        for (const PrOutRow& r : t.rows) {
            if (r.kind == PrOutRow::Heading && rowLevels < 1) rowLevels = 1;
            if (r.kind == PrOutRow::Subheading) rowLevels = 2;
        }
        x.Line(L"  <edge axis=\"r\">");
        Open(1, nullptr);
        int rowPart = 0;
        for (const PrOutRow& r : t.rows) {
            if (r.part != rowPart) { // the headings of a part end with it
                rowPart = r.part;
                Close(1);
            }
            if (r.kind == PrOutRow::Data) {
                Open(2 + rowLevels, nullptr);
                x.Line(L"    <element><t>" + Up(r.xmlLabel.empty() ? r.label : r.xmlLabel) +
                       L"</t></element>");
            } else if (r.kind == PrOutRow::Heading || r.kind == PrOutRow::Subheading) {
                int at = 2 + rowLevels - (r.kind == PrOutRow::Heading ? 1 : 2);
                Close(at - 1);
                Open(at, &r.label);
            } else if (r.kind == PrOutRow::Closing) {
                Close(1);
            } else {
                Close(1);
                if (r.kind == PrOutRow::Statistic)
                    x.Line(L"    <element><t>" + Up(r.label) + L"</t></element>");
                else
                    x.Line(std::wstring(L"    <summary type=\"") +
                           (r.kind == PrOutRow::Unweighted  ? L"unweighted"
                            : r.kind == PrOutRow::Effective ? L"ess"
                                                            : L"total") +
                           L"\"><t>" + Up(r.label) + L"</t></summary>");
            }
        }
        Close(0);
        x.Line(L"  </edge>");
    }

    // The column edge, with the group headings of levels 1 to 3 and the total columns as summaries.
    void ColumnEdge() {
        const std::vector<std::wstring>* heads[3] = {&t.groups, &t.groups2, &t.groups3};
        int colLevels = 0;
        for (int k = 0; k < 3; ++k)
            if (AnyText(*heads[k])) colLevels = k + 1;
        x.Line(L"  <edge axis=\"c\">");
        Open(1, nullptr);
        for (size_t c = 0; c < t.columns.size(); ++c) {
            int number = c < t.numbers.size() ? t.numbers[c] : 3;
            if (number == 1 || number == 2) {
                Close(1);
                x.Line(std::wstring(L"    <summary type=\"") + (number == 1 ? L"unweighted" : L"total") +
                       L"\"><t>" + Up(t.columns[c]) + L"</t></summary>");
                continue;
            }
            for (int k = colLevels; k >= 1; --k) {
                const std::vector<std::wstring>& g = *heads[k - 1];
                if (c >= g.size() || g[c].empty()) continue;
                int at = 2 + colLevels - k;
                Close(at - 1);
                Open(at, &g[c]);
            }
            Open(2 + colLevels, nullptr);
            std::wstring score = c < t.columnScores.size() ? t.columnScores[c] : std::wstring();
            x.Line(L"    <element><t>" + Up(t.columns[c] + score) + L"</t></element>");
        }
        Close(0);
        x.Line(L"  </edge>");
    }

    // The declared statistic types.
    void Statistics() {
        for (int i = 0; i < 7; ++i)
            if (declared[i])
                x.Line(f->xmlRounded ? std::wstring(L"<statistic type=\"") + kStatNames[i] + L"\"/>"
                                     : std::wstring(L"<statistic type=\"") + kStatNames[i] +
                                           L"\" datatype=\"" + kStatTypes[i] + L"\"/>");
    }

    // The value of column c of statistic type `type` from v (with the row's show limits), in dec
    // decimals.
    std::wstring Value(const PrOutRow& r, int type, const std::vector<double>& v, size_t c, int dec,
                       bool percent) const {
        double d = c < v.size() ? v[c] : M;
        unsigned char limit = c < r.limit.size() ? r.limit[c] : (unsigned char)PR_LIMIT_NONE;
        // "<Y": the column's figure in place of its percentages.
        const bool figure = percent && c < t.figureInPct.size() && t.figureInPct[c] != 0;
        const bool signs = percent && !figure && t.pcs;
        wchar_t zero = type >= 1 && type <= 4 && !figure ? t.czp : t.caz;
        if (PR_IsOutBlank(d)) return std::wstring();
        if (limit != PR_LIMIT_NONE) return limit == PR_LIMIT_MCB ? L"**" : L"<<";
        if (type == 0 && c < r.texts.size() && !r.texts[c].empty())
            return r.texts[c]; // a %TEX cell shows its text as in the other tables
        if (d == M || std::isnan(d) || d == -HUGE_VAL)
            return t.cuv != L' ' && type != 5 ? std::wstring(signs ? L"0%" : L"0") : std::wstring();
        if (d == 0 && zero == L' ') return std::wstring();
        std::wstring value = Number(d, figure ? r.decimals : dec, f->xmlRounded);
        if (signs) value += L"%";
        return value;
    }

    // The cells of one statistic type of a row (figures from v, or marker texts), after an empty cell
    // for each declared type it passes over.
    void Cells(const PrOutRow& r, int& last, int type, const std::vector<double>* v,
               const std::vector<std::wstring>* marks, int dec, bool percent) {
        for (int k = last + 1; k < type; ++k)
            if (declared[k]) x.Line(L"    <c><x/></c>");
        last = type;
        std::wstring line = L"    <c>";
        for (size_t c = 0; c < t.columns.size(); ++c) {
            std::wstring value;
            if (v != nullptr)
                value = Value(r, type, *v, c, dec, percent);
            else if (marks != nullptr)
                value = c < marks->size() && !(*marks)[c].empty() ? (*marks)[c] : L" ";
            line += L"<v>" + PR_XmlEscape(value) + L"</v>";
        }
        x.Line(line + L"</c>");
    }

    // The data of every shown row, one cell per declared statistic type.
    void Data() {
        x.Line(L"  <data>");
        int n = 0;
        for (const PrOutRow& r : t.rows) {
            if (!Shown(r)) continue;
            x.Line(L"   <r i=\"" + std::to_wstring(++n) + L"\">");
            int last = -1;
            if (r.kind == PrOutRow::Statistic) {
                Cells(r, last, 5, &r.figures, nullptr, r.decimals, false);
            } else {
                if (CountsShown(r)) Cells(r, last, 0, &r.figures, nullptr, r.decimals, false);
                for (int p = 0; p < PR_PCT_KINDS; ++p)
                    if (!r.pct[p].empty()) Cells(r, last, 1 + p, &r.pct[p], nullptr, r.pctDecimals, true);
            }
            if (Marked(r)) Cells(r, last, 6, nullptr, &r.markers, 0, false);
            for (int k = last + 1; k < 7; ++k)
                if (declared[k]) x.Line(L"    <c><x/></c>");
            x.Line(L"   </r>");
        }
        x.Line(L"  </data>");
    }
};

} // namespace

int PR_WriteXtabTable(PrOutFiles* f, const PrOutTable& t) {
    if (!f->xml) return 0;
    XtabTable w(f, t);
    if (!f->xmlStarted && w.DocumentStart() != 0) return -1;
    // The user's stop ends the writer after the document start or between tables.
    if (f->run != nullptr && f->run->nStop != 0) return w.x.Flush();
    w.Controls();
    w.Declare();
    w.RowEdge();
    w.ColumnEdge();
    w.Statistics();
    w.Data();
    w.x.Line(L" </table>");
    return w.x.Flush();
}

void PR_CloseOutFiles(PrOutFiles* f) {
    if (f->hCsv != INVALID_HANDLE_VALUE) {
        Write(f, f->hCsv, f->csvName, f->unicode16 ? TEXT_UTF16 : TEXT_UTF8, L"\"EN\"\r\n");
        RunCloseOutput(f->run, &f->hCsv);
    }
    if (f->hXml != INVALID_HANDLE_VALUE) {
        Write(f, f->hXml, f->xmlName, TEXT_UTF8, L"</xtab>\r\n");
        RunCloseOutput(f->run, &f->hXml);
    }
}
