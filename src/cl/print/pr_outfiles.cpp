// The CSV tables file and the XtabML tables file.
#include "cl/print/pr_outfiles.h"

#include <cstdio>
#include <cstring>
#include <cwctype>

#include "cl/run/cl_messages.h"
#include "cl/run/run_files.h"
#include "common/numbers.h"

namespace {

constexpr double M = MISSING_DOUBLE;

bool SameFile(const std::string& a, const std::string& b) {
    return !a.empty() && _stricmp(a.c_str(), b.c_str()) == 0;
}

// Creates an output file; refuses one that is a file of the run. -1 with a message naming the file.
int Create(PrOutFiles* f, const std::string& name, int kind, HANDLE* h) {
    for (const std::string& p : f->protectedFiles)
        if (SameFile(p, name)) {
            MessageTextCL(f->owner, 152, name.c_str(), MB_OK | MB_ICONEXCLAMATION);
            f->errors++;
            return -1;
        }
    DeleteFileA(name.c_str());
    if (RunCreateFile(f->run, name.c_str(), kind, FILE_SHARE_READ, h) != 0) {
        MessageFileCL(f->owner, 137, name.c_str(), MB_OK | MB_ICONEXCLAMATION);
        f->errors++;
        *h = INVALID_HANDLE_VALUE;
        return -1;
    }
    return 0;
}

int Write(PrOutFiles* f, HANDLE h, const std::string& name, int kind, const std::wstring& text) {
    if (h == INVALID_HANDLE_VALUE || text.empty()) return 0;
    if (RunWriteText(f->run, h, name.c_str(), TEXT_UTF16, kind, text.data(), (int)text.size()) != 0) {
        f->errors++;
        return -1;
    }
    return 0;
}

std::wstring Widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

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
    void Quoted(const std::wstring& s) {
        std::wstring q = L"\"";
        for (wchar_t c : s) {
            q += c;
            if (c == L'"') q += L'"';
        }
        Field(q + L"\"");
    }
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
        std::wstring q = L"\"";
        for (wchar_t c : Clean(text)) {
            q += c;
            if (c == L'"') q += L'"';
        }
        line += q + L"\"";
        return End();
    }
};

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

} // namespace

int PR_WriteCsvTable(PrOutFiles* f, const PrOutTable& t) {
    if (!f->csv || f->csvStopped) return 0;
    if (f->run != nullptr && f->run->nStop != 0) return 0;
    Csv w(f, t);
    if (!f->csvStarted) {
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
        if (w.End() != 0) return -1;
    }
    if (f->options[PR_OPT_G] && memcmp(f->firstLevels, t.levels, sizeof f->firstLevels) != 0) {
        f->csvStopped = true;
        MessageTextCL(f->owner, 911, t.ident.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    bool firstTable = f->csvTables++ == 0;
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
    int along = -1;
    const int L = Layout(t, f, &along);
    const size_t cols = t.columns.size();
    // Table start and titles.
    w.Code(L"\"TB\"");
    if (t.tid) w.Quoted(Widen(t.ident));
    if (w.End() != 0) return -1;
    const struct {
        const wchar_t* code;
        const std::wstring& text;
    } titles[] = {{L"\"IT\"", t.it}, {L"\"VT\"", t.vt}, {L"\"HT\"", t.ht}, {L"\"BT\"", t.bt}};
    for (auto& ti : titles)
        if (!ti.text.empty() && w.Text(ti.code, ti.text) != 0) return -1;
    auto byColumns = [&](const wchar_t* code, const std::wstring* label, auto field) {
        w.Code(code);
        if (label != nullptr)
            w.Quoted(*label);
        else
            w.Field(L"");
        for (size_t c = 0; c < cols; ++c)
            for (int k = 0; k < L; ++k)
                w.Field(field(c, k));
        return w.End();
    };
    bool anyGroup = false;
    for (const std::wstring& g : t.groups)
        anyGroup = anyGroup || !g.empty();
    auto quote = [](const std::wstring& s) {
        std::wstring q = L"\"";
        for (wchar_t c : s) {
            q += c;
            if (c == L'"') q += L'"';
        }
        return q + L"\"";
    };
    if (anyGroup && byColumns(L"\"CH\"", nullptr, [&](size_t c, int k) {
                        return k == 0 && c < t.groups.size() && !t.groups[c].empty() ? quote(t.groups[c])
                                                                                     : std::wstring();
                    }) != 0)
        return -1;
    if (byColumns(L"\"CL\"", nullptr,
                  [&](size_t c, int k) { return k == 0 ? quote(t.columns[c]) : std::wstring(); }) != 0)
        return -1;
    bool infoDone = false;
    auto figure = [&](const std::vector<double>& v, size_t c, int decimals, bool percent) {
        double x = c < v.size() ? v[c] : M;
        if (x == M) return std::wstring();
        bool rounded = f->options[PR_OPT_R];
        std::wstring s = Number(x, decimals, rounded);
        if (percent && t.pcs) s += L"%";
        return s;
    };
    for (const PrOutRow& r : t.rows) {
        if (f->options[PR_OPT_I] && !infoDone) {
            infoDone = true;
            w.Code(L"\"IN\"");
            w.Field(Widen(t.infoName.empty() ? t.ident : t.infoName));
            w.Field(std::to_wstring(t.rows.size()));
            w.Field(std::to_wstring(cols));
            w.Field(L"1");
            w.Field(L"1");
            w.Field(L"1");
            if (w.End() != 0) return -1;
        }
        bool markersPending = true;
        auto markerField = [&](size_t c) {
            std::wstring m = c < r.markers.size() ? r.markers[c] : std::wstring();
            if (m.empty()) return f->options[PR_OPT_E] ? std::wstring(L"\" \"") : std::wstring();
            return L"\" " + m + L"\"";
        };
        bool labelled = false;
        auto label = [&]() -> const std::wstring* {
            static const std::wstring none;
            if (labelled) return &none;
            labelled = true;
            return &r.label;
        };
        if (r.kind == PrOutRow::Statistic) {
            if (byColumns(L"\"RS\"", label(), [&](size_t c, int k) {
                    return k == 0 ? figure(r.figures, c, r.decimals, false) : std::wstring();
                }) != 0)
                return -1;
            // The mean row's test markers.
            bool marked = false;
            for (const std::wstring& m : r.markers)
                marked = marked || !m.empty();
            if (marked && byColumns(L"\"MK\"", nullptr, [&](size_t c, int k) {
                              return k == 0 ? markerField(c) : std::wstring();
                          }) != 0)
                return -1;
            continue;
        }
        const wchar_t* code = r.kind == PrOutRow::Unweighted        ? L"\"RU\""
                              : r.kind == PrOutRow::Effective       ? L"\"RE\""
                              : r.kind == PrOutRow::Total || r.base ? L"\"RT\""
                                                                    : L"\"RW\"";
        bool countsWritten = false;
        if (r.counts && (t.prc || r.kind != PrOutRow::Data || r.base)) {
            countsWritten = true;
            if (byColumns(code, label(), [&](size_t c, int k) {
                    if (k == 0) return figure(r.figures, c, r.decimals, false);
                    if (k == 1 && along >= 0) return figure(r.pct[along], c, r.pctDecimals, true);
                    if (f->options[PR_OPT_M] && markersPending && k == L - 1) return markerField(c);
                    return std::wstring();
                }) != 0)
                return -1;
            if (f->options[PR_OPT_M]) markersPending = false;
        }
        static const wchar_t* const pctCodes[PR_PCT_KINDS] = {L"\"PV\"", L"\"PH\"", L"\"PT\"", L"\"PI\""};
        for (int p = 0; p < PR_PCT_KINDS; ++p) {
            if (r.pct[p].empty() || (p == along && countsWritten)) continue;
            const std::wstring empty;
            if (byColumns(pctCodes[p], countsWritten ? nullptr : label(), [&](size_t c, int k) {
                    if (k == 0) return figure(r.pct[p], c, r.pctDecimals, true);
                    if (f->options[PR_OPT_M] && markersPending && k == L - 1) return markerField(c);
                    return std::wstring();
                }) != 0)
                return -1;
            if (f->options[PR_OPT_M]) markersPending = false;
        }
        bool anyMarker = false;
        for (const std::wstring& m : r.markers)
            anyMarker = anyMarker || !m.empty();
        if (markersPending && anyMarker && byColumns(L"\"MK\"", nullptr, [&](size_t c, int k) {
                                               return k == 0 ? markerField(c) : std::wstring();
                                           }) != 0)
            return -1;
    }
    if (!t.ft.empty() && w.Text(L"\"FT\"", t.ft) != 0) return -1;
    if (!f->options[PR_OPT_G] && !t.levelNote.empty() && w.Text(L"\"FT\"", t.levelNote) != 0) return -1;
    w.Code(L"\"TE\"");
    return w.End();
}

// ---- XtabML ----

std::wstring PR_XmlEscape(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&apos;";
            break;
        default:
            // XML 1.0 allows no control characters but TAB, CR and LF, and no U+FFFE/U+FFFF.
            if ((c < 0x20 && c != 9 && c != 10 && c != 13) || c == 0xFFFE || c == 0xFFFF) break;
            out += c;
        }
    }
    return out;
}

namespace {

struct Xml {
    explicit Xml(PrOutFiles* files) : f(files) {}
    PrOutFiles* f;
    std::wstring buf;
    void Line(const std::wstring& s) { buf += s + L"\r\n"; }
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

} // namespace

int PR_WriteXtabTable(PrOutFiles* f, const PrOutTable& t) {
    if (!f->xml) return 0;
    if (f->run != nullptr && f->run->nStop != 0 && !f->xmlStarted) return 0;
    Xml x(f);
    if (!f->xmlStarted) {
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
    }
    auto up = [&](std::wstring s) {
        if (t.upc)
            for (wchar_t& c : s)
                c = (wchar_t)std::towupper(c);
        return PR_XmlEscape(s);
    };
    x.Line(L"");
    x.Line(L" <table>");
    x.Line(L"  <t>" + PR_XmlEscape(Widen(t.ident)) + L"</t>");
    const struct {
        const wchar_t* type;
        const std::wstring& text;
    } controls[] = {{L"jh", t.jh}, {L"jf", t.jf}, {L"it", t.it}, {L"vt", t.vt}, {L"ht", t.ht}, {L"bt", t.bt}};
    for (auto& c : controls)
        if (!c.text.empty())
            x.Line(std::wstring(L" <control type=\"") + c.type + L"\"><t>" + up(c.text) + L"</t></control>");
    // Declared statistic types.
    bool declared[7] = {};
    for (const PrOutRow& r : t.rows) {
        if (r.kind == PrOutRow::Statistic) {
            declared[5] = true;
            for (const std::wstring& m : r.markers)
                if (!m.empty()) declared[6] = true;
            continue;
        }
        if (r.counts && (t.prc || r.kind != PrOutRow::Data || r.base)) declared[0] = true;
        for (int p = 0; p < PR_PCT_KINDS; ++p)
            if (!r.pct[p].empty()) declared[1 + p] = true;
        for (const std::wstring& m : r.markers)
            if (!m.empty()) declared[6] = true;
    }
    // Row edge: one group of the data rows, each heading opening a group of its own.
    x.Line(L"  <edge axis=\"r\">");
    x.Line(L"   <group>");
    x.Line(L"    <t></t>");
    bool inGroup = false;
    for (const PrOutRow& r : t.rows) {
        if (r.kind == PrOutRow::Data) {
            if (!inGroup) {
                x.Line(L"    <group>    <t></t>");
                inGroup = true;
            }
            x.Line(L"    <element><t>" + up(r.label) + L"</t></element>");
            continue;
        }
        if (inGroup) {
            x.Line(L"    </group>");
            inGroup = false;
        }
        if (r.kind == PrOutRow::Statistic)
            x.Line(L"    <element><t>" + up(r.label) + L"</t></element>");
        else
            x.Line(std::wstring(L"    <summary type=\"") +
                   (r.kind == PrOutRow::Unweighted  ? L"unweighted"
                    : r.kind == PrOutRow::Effective ? L"ess"
                                                    : L"total") +
                   L"\"><t>" + up(r.label) + L"</t></summary>");
    }
    if (inGroup) x.Line(L"    </group>");
    x.Line(L"   </group>");
    x.Line(L"  </edge>");
    // Column edge, with each group heading opening a group.
    x.Line(L"  <edge axis=\"c\">");
    x.Line(L"   <group>");
    x.Line(L"    <t></t>");
    inGroup = false;
    for (size_t c = 0; c < t.columns.size(); ++c) {
        if (c < t.groups.size() && !t.groups[c].empty()) {
            if (inGroup) x.Line(L"    </group>");
            x.Line(L"    <group>    <t>" + up(t.groups[c]) + L"</t>");
            inGroup = true;
        }
        x.Line(L"    <element><t>" + up(t.columns[c]) + L"</t></element>");
    }
    if (inGroup) x.Line(L"    </group>");
    x.Line(L"   </group>");
    x.Line(L"  </edge>");
    for (int i = 0; i < 7; ++i)
        if (declared[i])
            x.Line(f->xmlRounded ? std::wstring(L"<statistic type=\"") + kStatNames[i] + L"\"/>"
                                 : std::wstring(L"<statistic type=\"") + kStatNames[i] + L"\" datatype=\"" +
                                       kStatTypes[i] + L"\"/>");
    x.Line(L"  <data>");
    int n = 0;
    for (const PrOutRow& r : t.rows) {
        x.Line(L"   <r i=\"" + std::to_wstring(++n) + L"\">");
        int last = -1;
        auto cell = [&](int type, const std::vector<double>* v, const std::vector<std::wstring>* marks,
                        int dec, bool percent) {
            for (int k = last + 1; k < type; ++k)
                if (declared[k]) x.Line(L"    <c><x/></c>");
            last = type;
            std::wstring line = L"    <c>";
            for (size_t c = 0; c < t.columns.size(); ++c) {
                std::wstring value;
                if (v != nullptr) {
                    double d = c < v->size() ? (*v)[c] : M;
                    if (d != M) {
                        value = Number(d, dec, f->xmlRounded);
                        if (percent && t.pcs) value += L"%";
                    }
                } else if (marks != nullptr) {
                    value = c < marks->size() && !(*marks)[c].empty() ? (*marks)[c] : L" ";
                }
                line += L"<v>" + PR_XmlEscape(value) + L"</v>";
            }
            x.Line(line + L"</c>");
        };
        if (r.kind == PrOutRow::Statistic) {
            cell(5, &r.figures, nullptr, r.decimals, false);
            bool anyMarker = false;
            for (const std::wstring& m : r.markers)
                anyMarker = anyMarker || !m.empty();
            if (anyMarker) cell(6, nullptr, &r.markers, 0, false);
        } else {
            if (r.counts && (t.prc || r.kind != PrOutRow::Data || r.base))
                cell(0, &r.figures, nullptr, r.decimals, false);
            for (int p = 0; p < PR_PCT_KINDS; ++p)
                if (!r.pct[p].empty()) cell(1 + p, &r.pct[p], nullptr, r.pctDecimals, true);
            bool anyMarker = false;
            for (const std::wstring& m : r.markers)
                anyMarker = anyMarker || !m.empty();
            if (anyMarker) cell(6, nullptr, &r.markers, 0, false);
        }
        for (int k = last + 1; k < 7; ++k)
            if (declared[k]) x.Line(L"    <c><x/></c>");
        x.Line(L"   </r>");
    }
    x.Line(L"  </data>");
    x.Line(L" </table>");
    return x.Flush();
}

void PR_CloseOutFiles(PrOutFiles* f) {
    if (f->hCsv != INVALID_HANDLE_VALUE) {
        Write(f, f->hCsv, f->csvName, f->unicode16 ? TEXT_UTF16 : TEXT_UTF8, L"\"EN\"\r\n");
        CloseHandle(f->hCsv);
        f->hCsv = INVALID_HANDLE_VALUE;
    }
    if (f->hXml != INVALID_HANDLE_VALUE) {
        Write(f, f->hXml, f->xmlName, TEXT_UTF8, L"</xtab>\r\n");
        CloseHandle(f->hXml);
        f->hXml = INVALID_HANDLE_VALUE;
    }
}
