// View window computations.
#include "view/view_text.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "common/output_view.h"
#include "common/paths.h"
#include "common/text_fields.h"

// Works out plain values and texts for the view window without touching a window itself: scroll
// steps, names of run files, a command line and clipboard texts. The two table converters share
// one path: Lines cuts the text into ranges, Fields splits a range into unquoted fields, and Code
// takes two letters from the first field to choose what is written. CsvToTabs works on single
// characters instead and knows nothing of records. Nothing is kept between calls.
void ViewScrollUnit(int lineCount, int* unit, int* maximum) {
    int u = 1;
    int d = lineCount - 1;
    if (d < 0) d = 0;
    while (d > 10000) {
        d /= 2;
        u *= 2;
    }
    *unit = u;
    *maximum = d;
}

namespace {

// The text from at on is tail (any case).
bool EndsWithNoCase(const std::string& s, size_t at, const char* tail) {
    // The length test comes first so that the pointer stays inside the string. The comparison runs
    // to the string's end, so anything after the tail makes it fail.
    return s.size() >= at + strlen(tail) && _stricmp(s.c_str() + at, tail) == 0;
}

// Three digits at at.
bool Digits3(const std::string& s, size_t at) {
    // There is no length check here: the caller must make sure that three characters stand at this
    // place. ViewRunFiles does so with its minimum of 19.
    for (size_t i = at; i < at + 3; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

} // namespace

std::vector<std::string> ViewRunFiles(const char* path, int closeAction) {
    std::vector<std::string> out;
    std::string p = path ? path : "";
    if (p.size() < 19 || (closeAction != 1 && closeAction != 2)) return out;
    char name[PATH_LENGTH + 40];
    // "quick" NNN " Tables.txt": 19 characters.
    size_t at = p.size() - 19;
    if (_strnicmp(p.c_str() + at, "quick", 5) == 0 && Digits3(p, at + 5) &&
        EndsWithNoCase(p, at + 8, " Tables.txt")) {
        // Dropping the 11 characters of the ending leaves the run's base name: quick007 Tables.txt
        // becomes quick007.stp in the same folder, and the other names are formed from that.
        std::string script = p.substr(0, p.size() - 11) + ".stp";
        out.push_back(script);
        LogFileName(nullptr, script.c_str(), 0, name);
        out.push_back(name);
        // Close action 1 stops at the script and the log; 2 adds the contents and tables CSV
        // files.
        if (closeAction == 2) {
            ContentsFileName(nullptr, script.c_str(), 0, name);
            out.push_back(name);
            TablesCSVFileName(nullptr, script.c_str(), 0, name);
            out.push_back(name);
        }
        return out;
    }
    if (_strnicmp(p.c_str() + at, "rdata", 5) == 0 && Digits3(p, at + 5) &&
        (EndsWithNoCase(p, at + 8, " Report.txt") || EndsWithNoCase(p, at + 8, " Report.csv"))) {
        std::string script = p.substr(0, p.size() - 11) + ".stp";
        out.push_back(script);
        LogFileName(nullptr, script.c_str(), 0, name);
        out.push_back(name);
    }
    return out;
}

std::string ViewOutsideCommand(const char* program, const char* path) {
    char line[1100];
    ProgramCommandLine(program, path, line, sizeof line);
    return line;
}

std::wstring CsvToTabs(const wchar_t* text, int length) {
    std::wstring out(text, length);
    bool quoted = false;
    for (wchar_t& c : out) {
        // A line end closes an open quote, so a missing quotation mark affects its own line and
        // not the rest. Doubled quotes switch the state twice and leave it as it was. In a,"b,c",d
        // the outer commas become tabs, while the inner comma and the quotes stay.
        if (c == L'\r' || c == L'\n')
            quoted = false;
        else if (c == L'"')
            quoted = !quoted;
        else if (c == L',' && !quoted)
            c = L'\t';
    }
    return out;
}

namespace {

const int FIELD = 257;

// The lines of a text: [start, end) without the line break.
struct Line {
    int start, end;
};

// The lines of a text, without their ends (CR LF, CR or LF).
std::vector<Line> Lines(const wchar_t* text, int length) {
    std::vector<Line> lines;
    int i = 0;
    while (i < length) {
        int s = i;
        while (i < length && text[i] != L'\r' && text[i] != L'\n')
            ++i;
        // Empty lines are kept as empty ranges, but a break at the very end adds none: a CR LF CR
        // LF b gives [0,1), [3,3) and [5,6).
        lines.push_back({s, i});
        if (i < length && text[i] == L'\r' && i + 1 < length && text[i + 1] == L'\n')
            i += 2;
        else if (i < length)
            i += 1;
    }
    return lines;
}

// Fields of one line, quotes removed and doubled quotes made single.
std::vector<std::wstring> Fields(const wchar_t* text, Line l) {
    std::vector<std::wstring> fields;
    if (l.end <= l.start) return fields;
    std::wstring line(text + l.start, l.end - l.start);
    int pos = 0, last = (int)line.size() - 1;
    wchar_t field[FIELD];
    while (pos <= last) {
        int was = pos;
        // The reader moves pos on; last is the index of the final character, not the length.
        CSVGetFieldW(nullptr, line.c_str(), &pos, last, field, FIELD);
        fields.push_back(field);
        if (pos == was) break; // a NUL inside the line ends it
    }
    return fields;
}

// The line's code: its first field's first two letters in capitals.
std::wstring Code(const std::vector<std::wstring>& f) {
    // An empty line or an empty first field gives an empty code, so a caller must test for that
    // before looking at its first letter.
    std::wstring c = f.empty() ? L"" : f[0].substr(0, 2);
    for (wchar_t& ch : c)
        ch = towupper(ch);
    return c;
}

} // namespace

std::wstring TablesSpreadsheetText(const wchar_t* text, int length) {
    std::wstring out;
    for (Line l : Lines(text, length)) {
        if (l.end - l.start < 2) continue;
        std::vector<std::wstring> f = Fields(text, l);
        std::wstring code = Code(f);
        if (code == L"SZ" || code == L"TF" || code == L"IN") {
            out += L"\r\n";
            continue;
        }
        if (code == L"TB") out += L"Table\t";
        // Field 0 is the record code and is left out. A tab follows each field, the last one too.
        for (size_t k = 1; k < f.size(); ++k) {
            // Fields took the quotes off, so a field that still holds one is quoted again; a comma
            // needs no quotes between tabs.
            if (f[k].find(L'"') != std::wstring::npos)
                out += DoubleQuoted(f[k]);
            else
                out += f[k];
            out += L'\t';
        }
        out += L"\r\n";
    }
    return out;
}

std::wstring TablesSpssText(const wchar_t* text, int length) {
    std::vector<Line> lines;
    // Empty lines go first, so the loops below step from record to record by index.
    for (Line l : Lines(text, length))
        if (l.end > l.start) lines.push_back(l);
    std::wstring out;
    auto add = [&](const std::wstring& s) { out += s + L"\r\n"; };
    size_t i = 0;
    while (i < lines.size()) {
        std::vector<std::wstring> f = Fields(text, lines[i]);
        std::wstring code = Code(f);
        std::wstring f2 = f.size() > 1 ? f[1] : L"";
        if (code == L"TB") {
            std::wstring title;
            for (wchar_t c : f2) {
                title += c;
                if (c == L'\'') title += L'\''; // apostrophes doubled inside the quoted title
            }
            add(L"title 'Table " + title + L"'.");
            add(L"data list free/");
            add(L"row col cellv.");
            add(L"variable labels");
        } else if (code == L"HT") {
            add(L"  col " + DoubleQuoted(f2));
        } else if (code == L"VT") {
            add(L"  row " + DoubleQuoted(f2));
        } else if (code == L"CL") {
            add(L"  cellv \"Cell value\".");
            add(L"value labels");
            add(L"  /col");
            // Column labels start at field 3 and are numbered k - 2, from 1. The cells further
            // down use the same sum, which ties a cell to its label.
            for (size_t k = 3; k < f.size(); ++k)
                add(L"  " + std::to_wstring(k - 2) + L" " + DoubleQuoted(f[k]));
        } else if (!code.empty() && code[0] == L'R') {
            // The first row record handles its whole block, up to TE or the end of the text. The
            // block is read twice because the row labels are written before the data begins.
            size_t end = i;
            while (end < lines.size() && Code(Fields(text, lines[end])) != L"TE")
                ++end;
            add(L"  /row");
            int r = 0;
            for (size_t k = i; k < end; ++k) {
                std::vector<std::wstring> g = Fields(text, lines[k]);
                std::wstring c = Code(g);
                if (c == L"RW" || c == L"RS")
                    add(L"  " + std::to_wstring(++r) + L" " + DoubleQuoted(g.size() > 1 ? g[1] : L""));
            }
            add(L".");
            add(L"begin data");
            // Counting restarts and skips the same records as the label pass, so both give a row
            // the same number. A second row RW,B,10,4,6 gives 2,1,4 and 2,2,6.
            r = 0;
            for (size_t k = i; k < end; ++k) {
                std::vector<std::wstring> g = Fields(text, lines[k]);
                std::wstring c = Code(g);
                if (c != L"RW" && c != L"RS") continue;
                ++r;
                for (size_t m = 3; m < g.size(); ++m)
                    add(std::to_wstring(r) + L"," + std::to_wstring(m - 2) + L"," + g[m]);
            }
            add(L".");
            add(L"end data.");
            add(L"weight by cellv.");
            add(L"crosstabs table = row by col.");
            add(L"");
            // Goes on behind the TE record; without one, end is already the number of lines and
            // the outer loop stops.
            i = end + 1;
            continue;
        }
        ++i;
    }
    return out;
}
