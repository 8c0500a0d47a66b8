#include "questionnaire/import/import_sss.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"

namespace {

struct SSSVariable {
    int32_t width;
    int32_t type; // 0 single, 1 multiple, 2 real, 3 integer, 4 character, 7 logical, -1 unknown
    int32_t start;
    int32_t positionGiven;
    int32_t widthApplies;
    int32_t subfields;
    char name[31];
};

struct SSSState {
    HWND hwnd;
    ImportArea* area;
    int file;
    int xml;
    int sssMark = 0;
    int version = -1;
    std::vector<SSSVariable> vars;
    // One pass.
    int pass = 0;
    int count = 0;   // variables met so far in this pass
    int running = 0; // last column taken
    int highestCode = 0;
    int written = 0; // responses written for the current variable
    int rangeBound = 0;
    int inValues = 0;
    int headWritten = 0;
    std::string label;
    int failed = 0; // a write failed
    int bomLength = 0;
};

bool StartsI(const char* text, const char* key) {
    return _strnicmp(text, key, strlen(key)) == 0;
}

// The variable type of a type word by its first four letters (SINGLE, MULTIPLE, QUANTITY, CHARACTER,
// LOGICAL); -1 for another word.
int TypeOfWord(const char* word) {
    static const struct {
        const char* start;
        int type;
    } kTypes[] = {{"SING", 0}, {"MULT", 1}, {"QUAN", 3}, {"CHAR", 4}, {"LOGI", 7}};
    for (const auto& t : kTypes)
        if (StartsI(word, t.start)) return t.type;
    return -1;
}

void Upper(char* s) {
    for (; *s; s++)
        *s = (char)toupper((unsigned char)*s);
}

SSSVariable* Current(SSSState& s) {
    if (s.count < 1 || s.count > (int)s.vars.size()) return nullptr;
    return &s.vars[s.count - 1];
}

void Rewind(SSSState& s) {
    ImportFile& f = s.area->files[s.file];
    f.position = f.lineStart = s.bomLength;
}

// Upper case, X to Y, and a suffix "_n" while an earlier variable has the name.
void NameRules(SSSState& s, char* name) {
    Upper(name);
    if (name[0] == 'X') name[0] = 'Y';
    int index = s.count - 1;
    std::string base = name;
    for (int n = 2; n <= 9999; n++) {
        bool clash = false;
        for (int i = 0; i < index; i++)
            if (lstrcmpiA(s.vars[i].name, name) == 0) {
                clash = true;
                break;
            }
        if (!clash) return;
        char suffix[8];
        snprintf(suffix, sizeof suffix, "_%d", n);
        std::string b = base;
        size_t sl = strlen(suffix);
        if (b.size() + sl > 30) b.resize(30 - sl);
        ImportCopy(name, 31, (b + suffix).c_str());
    }
}

int SingleWidth(int highest) {
    if (highest >= 10000) return 5;
    if (highest >= 1000) return 4;
    if (highest >= 100) return 3;
    if (highest >= 10) return 2;
    if (highest >= 1) return 1;
    return 0;
}

// Width and running column at the end of a variable without a position.
void EndWithoutPosition(SSSState& s, SSSVariable* v) {
    if (!v->positionGiven) {
        switch (v->type) {
        case 0:
            v->width = SingleWidth(s.highestCode);
            s.running += v->width;
            break;
        case 1:
            s.running += s.highestCode;
            break;
        case 2:
        case 3:
        case 4:
            s.running += v->width;
            break;
        case 7:
            s.running += 1;
            break;
        default:
            break;
        }
    }
    if (s.running > s.area->highestColumn) s.area->highestColumn = s.running;
}

int Write(SSSState& s, int result) {
    if (result != 0 && !s.failed) {
        s.failed = 1;
        if (!s.area->sourceFault)
            MessageShowText(s.hwnd, 114, s.area->masterPath, MB_OK | MB_ICONEXCLAMATION);
    }
    return result;
}

void Placeholder(SSSState& s, int code) {
    ImportResponse r{};
    snprintf(r.text, sizeof r.text, "<?> %d", code);
    Write(s, ImportWriteResponse(s.hwnd, s.area, &r));
    s.written = code;
}

// Placeholders after the last response written, below the code; then the response.
void ResponseAt(SSSState& s, int code, const char* text) {
    while (s.written + 1 < code && !s.failed)
        Placeholder(s, s.written + 1);
    if (s.failed) return;
    ImportResponse r{};
    ImportCopy(r.text, sizeof r.text, text);
    Write(s, ImportWriteResponse(s.hwnd, s.area, &r));
    s.written++;
}

bool Choice(const SSSVariable* v) {
    return v != nullptr && (v->type == 0 || v->type == 1);
}

void WriteHead(SSSState& s, SSSVariable* v, int type, int width, int repeat) {
    if (s.failed) return;
    Write(s,
          ImportWriteQuestion(s.hwnd, s.area, {v->name, s.label.c_str(), "", type, v->start, width, repeat}));
    s.headWritten = 1;
    s.written = 0;
}

void ChoiceHead(SSSState& s, SSSVariable* v) {
    WriteHead(s, v, v->type, v->widthApplies ? v->width : 0, v->subfields);
}

// The rest of a variable at its end (pass 2).
void EndVariable(SSSState& s, SSSVariable* v) {
    if (v == nullptr || s.failed) return;
    if (v->type == 2 || v->type == 3 || v->type == 4) {
        WriteHead(s, v, v->type, v->width, 0);
    } else if (v->type == 7) {
        WriteHead(s, v, 0, v->width, 0);
        ImportResponse r{};
        ImportCopy(r.text, sizeof r.text, s.label.c_str());
        Write(s, ImportWriteResponse(s.hwnd, s.area, &r));
    }
    if (s.headWritten) Write(s, ImportWriteQuestionEnd(s.hwnd, s.area));
    s.headWritten = 0;
}

// A name of blanks only is refused, naming the line: it would give an entry without a name.
bool Named(SSSState& s, const char* name) {
    for (const char* p = name; *p; ++p)
        if (*p != ' ' && *p != '\t') return true;
    s.area->lastFile = s.file;
    ImportSourceFault(s.hwnd, s.area, "The variable's name is empty.");
    s.failed = 1;
    return false;
}

// At the end of a variable (pass 1): one that was given no name is refused, naming the line.
bool Unnamed(SSSState& s, const SSSVariable* v) {
    if (v == nullptr || v->name[0] != 0) return false;
    s.area->lastFile = s.file;
    ImportSourceFault(s.hwnd, s.area, "The variable has no name.");
    s.failed = 1;
    return true;
}

void StartVariable(SSSState& s) {
    s.count++;
    s.inValues = 0;
    if (s.pass == 0) return;
    SSSVariable* v = Current(s);
    if (v == nullptr) return;
    if (s.pass == 1) {
        memset(v, 0, sizeof *v);
        v->type = -1;
        v->start = s.running + 1;
    } else {
        s.label.clear();
        s.headWritten = 0;
    }
    s.highestCode = 0;
    s.written = 0;
}

void Position(SSSState& s, SSSVariable* v, int start, int finish, bool hasFinish, const char* text) {
    v->positionGiven = 1;
    v->start = start;
    if (hasFinish) {
        v->width = finish - start + 1;
        s.running = finish;
    } else {
        v->width = 1;
        s.running = start;
    }
    if (s.running > s.area->highestColumn) s.area->highestColumn = s.running;
    if (v->width < 1) {
        // No location line can hold it: the entry would be refused at every load of the project.
        char what[160];
        snprintf(what, sizeof what, "The position %d to %d ends before it starts.", start, finish);
        s.area->lastFile = s.file;
        ImportSourceFault(s.hwnd, s.area, what);
        s.failed = 1;
        return;
    }
    if (v->width > 30000) MessageShowText(s.hwnd, 501, text, MB_OK | MB_ICONEXCLAMATION);
}

int Attr(SSSState& s, const char* tag, const char* name, bool* found = nullptr) {
    char buf[64];
    int n = ImportAttribute(s.hwnd, s.area, tag, name, buf, sizeof buf);
    if (found) *found = n >= 0;
    return n >= 0 ? TextToLong(buf) : 0;
}

std::string Element(SSSState& s, const char* name, int size) {
    std::vector<char> buf(size + 1);
    ImportFile& f = s.area->files[s.file];
    f.position = f.lineStart;
    if (ImportElementText(s.hwnd, s.area, s.file, name, buf.data(), size + 1) < 0) return std::string();
    return buf.data();
}

void XmlPass(SSSState& s) {
    char tag[2001];
    while (!s.failed && ImportTagIn(s.hwnd, s.area, s.file, tag, sizeof tag) >= 0) {
        SSSVariable* v = Current(s);
        if (StartsI(tag, "SSS")) {
            if (s.pass == 0) {
                s.sssMark = 1;
                s.version = 1;
            }
        } else if (StartsI(tag, "VARIABLE")) {
            StartVariable(s);
            v = Current(s);
            if (s.pass == 1 && v != nullptr) {
                char type[16];
                if (ImportAttribute(s.hwnd, s.area, tag, "TYPE", type, sizeof type) < 0) type[0] = 0;
                int code = TypeOfWord(type);
                if (code >= 0) v->type = code;
                if (code == 0) v->widthApplies = 1;
            }
        } else if (v == nullptr) {
            continue;
        } else if (StartsI(tag, "NAME")) {
            if (s.pass == 1) {
                std::string t = Element(s, "NAME", 2000);
                std::vector<char> b(t.begin(), t.end());
                b.push_back(0);
                RemoveBlanks(b.data());
                char name[31];
                ImportCopy(name, sizeof name, b.data());
                if (!Named(s, name)) continue;
                NameRules(s, name);
                memcpy(v->name, name, sizeof name);
            }
        } else if (StartsI(tag, "LABEL")) {
            if (s.pass == 2) s.label = Element(s, "LABEL", 1024);
        } else if (StartsI(tag, "POSITION")) {
            if (s.pass == 1) {
                bool hasFinish = false;
                int start = Attr(s, tag, "START");
                int finish = Attr(s, tag, "FINISH", &hasFinish);
                Position(s, v, start, finish, hasFinish, tag);
            }
        } else if (StartsI(tag, "SPREAD")) {
            if (s.pass == 1 && v->type == 1) {
                v->subfields = Attr(s, tag, "SUBFIELDS");
                v->widthApplies = 1;
                bool has = false;
                int w = Attr(s, tag, "WIDTH", &has);
                if (has)
                    v->width = w;
                else if (v->subfields > 0)
                    v->width = v->width / v->subfields;
            }
        } else if (StartsI(tag, "SIZE")) {
            int n = TextToLong(Element(s, "SIZE", 64).c_str());
            if (s.pass == 1) {
                if (Choice(v))
                    s.highestCode = n;
                else if (v->type == 4)
                    v->width = n;
            } else if (s.pass == 2 && Choice(v)) {
                ChoiceHead(s, v);
                for (int c = 1; c <= n && !s.failed; c++)
                    Placeholder(s, c);
            }
        } else if (StartsI(tag, "VALUES")) {
            if (s.pass >= 1) {
                s.highestCode = s.written = s.rangeBound = 0;
                if (s.pass == 2 && Choice(v)) ChoiceHead(s, v);
            }
        } else if (StartsI(tag, "RANGE")) {
            if (s.pass >= 1) s.rangeBound = Attr(s, tag, "TO");
        } else if (StartsI(tag, "VALUE")) {
            if (s.pass == 1) {
                int code = Attr(s, tag, "CODE");
                if (code > s.highestCode) s.highestCode = code;
                if (v->type == 0 && s.highestCode > 30000) v->type = 3;
            } else if (s.pass == 2 && Choice(v) && s.headWritten) {
                int code = Attr(s, tag, "CODE");
                ResponseAt(s, code, Element(s, "VALUE", 500).c_str());
            }
        } else if (StartsI(tag, "/VALUES")) {
            if (s.pass == 2 && Choice(v) && s.headWritten)
                while (s.written + 1 < s.rangeBound && !s.failed)
                    Placeholder(s, s.written + 1);
        } else if (StartsI(tag, "/VARIABLE")) {
            if (s.pass == 1 && Unnamed(s, v)) continue;
            if (s.pass == 1)
                EndWithoutPosition(s, v);
            else if (s.pass == 2)
                EndVariable(s, v);
        }
    }
}

// Number at p; p moves past it.
int NumberAt(const char*& p) {
    int v = TextToLong(p);
    if (*p == '-' || *p == '+') p++;
    while (isdigit((unsigned char)*p))
        p++;
    return v;
}

// The width pattern of an integer's SIZE line: characters that are digits, '-' or '.'.
int PatternCount(const char*& p, int* real) {
    int n = 0;
    while (isdigit((unsigned char)*p) || *p == '-' || *p == '.') {
        if (*p == '.') *real = 1;
        n++;
        p++;
    }
    return n;
}

void ValueLine(SSSState& s, SSSVariable* v, const char* packed, const char* raw) {
    const char* p = packed;
    int code = NumberAt(p);
    if (code > s.highestCode) s.highestCode = code;
    if (code == 0) s.highestCode++;
    // "TO" counts only as the range form right after the code, not inside a label.
    if (_strnicmp(p, "TO", 2) == 0) {
        const char* q = p + 2;
        int to = NumberAt(q);
        if (to > s.highestCode) s.highestCode = to;
    }
    if (s.pass == 1) {
        if (v->type == 3 && strchr(packed, '.') != nullptr) v->type = 2;
        if (v->type == 0 && s.highestCode > 30000) v->type = 3;
    } else if (s.pass == 2 && Choice(v) && s.headWritten) {
        char text[501];
        ImportQuotedText(s.hwnd, raw, text, sizeof text);
        ResponseAt(s, code, text);
    }
}

void PlainPass(SSSState& s) {
    char line[2001], packed[2001];
    while (!s.failed && ImportLineIn(s.hwnd, s.area, s.file, line, sizeof line) >= 0) {
        const char* raw = line;
        while (*raw == ' ' || *raw == '\t')
            raw++;
        ImportCopy(packed, sizeof packed, raw);
        RemoveBlanks(packed);
        SSSVariable* v = Current(s);
        if (StartsI(packed, "SSS")) {
            if (s.pass == 0) s.sssMark = 1;
        } else if (StartsI(packed, "VERSION")) {
            if (s.pass == 0) {
                if (strcmp(packed + 7, "1.0") == 0)
                    s.version = 0;
                else if (strcmp(packed + 7, "1.1") == 0)
                    s.version = 1;
            }
        } else if (StartsI(packed, "VARIABLE")) {
            StartVariable(s);
        } else if (v == nullptr) {
            continue;
        } else if (StartsI(packed, "NAME")) {
            if (s.pass == 1 && strlen(raw) > 5) {
                char name[31];
                ImportQuotedText(s.hwnd, raw, name, 30);
                if (!Named(s, name)) continue;
                NameRules(s, name);
                memcpy(v->name, name, sizeof name);
            }
        } else if (StartsI(packed, "LABEL")) {
            if (s.pass == 2 && strlen(raw) > 6) {
                char text[1025];
                ImportQuotedText(s.hwnd, raw, text, sizeof text);
                s.label = text;
            }
        } else if (StartsI(packed, "TYPE")) {
            if (s.pass == 1) {
                v->type = TypeOfWord(packed + 4);
                if (v->type == 0) v->widthApplies = 1;
            }
        } else if (StartsI(packed, "POSITION")) {
            if (s.pass == 1) {
                const char* p = packed + 8;
                int start = NumberAt(p);
                bool hasFinish = _strnicmp(p, "TO", 2) == 0;
                int finish = start;
                if (hasFinish) {
                    p += 2;
                    finish = NumberAt(p);
                }
                Position(s, v, start, finish, hasFinish, packed);
            }
        } else if (StartsI(packed, "SPREAD")) {
            if (s.pass == 1 && v->type == 1) {
                const char* p = packed + 6;
                v->subfields = NumberAt(p);
                v->widthApplies = 1;
                if (_strnicmp(p, "OF", 2) == 0) {
                    p += 2;
                    v->width = NumberAt(p);
                } else if (v->subfields > 0) {
                    v->width = v->width / v->subfields;
                }
            }
        } else if (StartsI(packed, "SIZE")) {
            const char* p = packed + 4;
            if (s.pass == 1) {
                if (Choice(v))
                    s.highestCode = TextToLong(p);
                else if (v->type == 4)
                    v->width = TextToLong(p);
                else if (v->type == 3 || v->type == 2) {
                    int real = 0;
                    int w = PatternCount(p, &real);
                    if (_strnicmp(p, "TO", 2) == 0) {
                        p += 2;
                        int w2 = PatternCount(p, &real);
                        if (w2 > w) w = w2;
                    }
                    v->width = w;
                    if (real) v->type = 2;
                }
            } else if (s.pass == 2 && Choice(v)) {
                int n = TextToLong(p);
                ChoiceHead(s, v);
                for (int c = 1; c <= n && !s.failed; c++)
                    Placeholder(s, c);
            }
        } else if (StartsI(packed, "VALUES")) {
            s.inValues = 1;
            if (s.pass >= 1) {
                s.highestCode = s.written = 0;
                if (s.pass == 2 && Choice(v)) ChoiceHead(s, v);
            }
        } else if (StartsI(packed, "ENDVALUE")) {
            s.inValues = 0;
        } else if (StartsI(packed, "ENDVARIABLE")) {
            s.inValues = 0;
            if (s.pass == 1 && Unnamed(s, v)) continue;
            if (s.pass == 1)
                EndWithoutPosition(s, v);
            else if (s.pass == 2)
                EndVariable(s, v);
        } else if (s.inValues && s.pass >= 1) {
            ValueLine(s, v, packed, raw);
        }
    }
}

// Whether the source is whole: every variable ended before the next begins, and the definition closed (an
// XML file's root element, a plain file's END SSS line after its last variable). nullptr, or what is wrong.
const char* const kXmlCut =
    "Its variables are not all closed, or the file ends before its closing </sss> tag: "
    "it has been cut short or damaged.";
const char* const kPlainCut =
    "A variable has no END VARIABLE, or the file ends inside a variable: it has been cut short or damaged.";
const char* const kPlainUnclosed =
    "The file ends without the END SSS line that closes the definition: it has been cut short or damaged.";

const char* SourceFault(ImportFile& f, bool xml) {
    const char* t = f.text.data();
    int n = f.length;
    bool open = false;
    if (xml) {
        bool closed = false;
        for (int i = 0; i + 1 < n; ++i) {
            if (t[i] != '<') continue;
            if (_strnicmp(t + i + 1, "variable", 8) == 0) {
                if (open) return kXmlCut;
                open = true;
            } else if (_strnicmp(t + i + 1, "/variable", 9) == 0) {
                if (!open) return kXmlCut;
                open = false;
            } else if (_strnicmp(t + i + 1, "/sss", 4) == 0) {
                closed = true;
            }
        }
        return closed && !open ? nullptr : kXmlCut;
    }
    bool closed = false;
    for (int i = 0; i < n;) {
        std::string packed;
        for (; i < n && t[i] != '\n'; ++i)
            if (t[i] != ' ' && t[i] != '\t' && t[i] != '\r' && packed.size() < 16) packed += t[i];
        ++i;
        if (StartsI(packed.c_str(), "ENDVARIABLE")) {
            if (!open) return kPlainCut;
            open = false;
        } else if (StartsI(packed.c_str(), "VARIABLE")) {
            if (open) return kPlainCut;
            open = true;
            closed = false;
        } else if (!open && StartsI(packed.c_str(), "ENDSSS")) {
            closed = true;
        }
    }
    if (open) return kPlainCut;
    if (closed) return nullptr;
    // Told at the file's last line.
    int32_t last = n;
    while (last > 0 && (t[last - 1] == '\n' || t[last - 1] == '\r'))
        --last;
    while (last > 0 && t[last - 1] != '\n')
        --last;
    f.lineStart = last;
    return kPlainUnclosed;
}

void RunPass(SSSState& s, int pass) {
    s.pass = pass;
    s.count = 0;
    s.running = 0;
    s.highestCode = s.written = s.rangeBound = s.inValues = s.headWritten = 0;
    s.label.clear();
    Rewind(s);
    if (s.xml)
        XmlPass(s);
    else
        PlainPass(s);
}

} // namespace

int ImportLineInPacked(HWND hwnd, ImportArea* area, int file, char* buffer, int size) {
    int n = ImportLineIn(hwnd, area, file, buffer, size);
    if (n < 0) return n;
    return RemoveBlanks(buffer);
}

int ImportTagIn(HWND hwnd, ImportArea* area, int file, char* buffer, int size) {
    char line[2001];
    if (size > 0) buffer[0] = 0;
    while (ImportLineInPacked(hwnd, area, file, line, sizeof line) >= 0) {
        char* open = strchr(line, '<');
        if (open == nullptr) continue;
        char* close = strchr(open + 1, '>');
        if (close == nullptr) continue;
        *close = 0;
        ImportCopy(buffer, size, open + 1);
        return (int)strlen(buffer);
    }
    return -1;
}

int ImportElementText(HWND, ImportArea* area, int file, const char* name, char* buffer, int size) {
    if (size > 0) buffer[0] = 0;
    ImportFile& f = area->files[file];
    const char* text = f.text.data();
    int end = f.length;
    size_t nl = strlen(name);
    int p = f.position;
    for (; p < end; p++)
        if (text[p] == '<' && p + 1 + (int)nl <= end && _strnicmp(text + p + 1, name, nl) == 0) break;
    if (p >= end) {
        f.position = end;
        return -1;
    }
    while (p < end && text[p] != '>')
        p++;
    if (p < end) p++;
    int n = 0;
    for (; p < end; p++) {
        if (text[p] == '<' && p + 2 + (int)nl <= end && text[p + 1] == '/' &&
            _strnicmp(text + p + 2, name, nl) == 0)
            break;
        if (text[p] == '\r' || text[p] == '\n') continue;
        if (n < size - 1) buffer[n++] = text[p];
    }
    if (size > 0) buffer[n] = 0;
    if (p >= end) {
        f.position = end;
        return -1;
    }
    while (p < end && text[p] != '>')
        p++;
    f.position = p;
    return n;
}

int ImportAttribute(HWND, ImportArea*, const char* tag, const char* name, char* buffer, int size) {
    if (size > 0) buffer[0] = 0;
    size_t nl = strlen(name), tl = strlen(tag);
    for (size_t i = 0; i + nl <= tl; i++) {
        if (_strnicmp(tag + i, name, nl) != 0) continue;
        const char* p = tag + i + nl;
        for (int k = 0; k < 2 && *p; k++)
            p++;
        int n = 0;
        while (*p && *p != '"') {
            if (n < size - 1) buffer[n++] = *p;
            p++;
        }
        if (size > 0) buffer[n] = 0;
        return n;
    }
    return -1;
}

int ImportQuotedText(HWND, const char* text, char* buffer, int size) {
    if (size > 0) buffer[0] = 0;
    const char* p = text;
    bool quoted = strchr(text, '"') != nullptr;
    if (quoted) p = strchr(text, '"') + 1;
    int n = 0;
    while (*p) {
        char c = *p;
        if (c == '{' && p[1] != 0 && p[2] == '}') {
            c = p[1];
            p += 3;
        } else {
            if (quoted && c == '"') break;
            p++;
        }
        if (n < size - 1) buffer[n++] = c;
    }
    if (size > 0) buffer[n] = 0;
    return n;
}

int ImportSSSFile(HWND hwnd, const char* masterPath, const char* sourcePath) {
    return ImportRun(hwnd, [&](ImportArea* area, const std::function<void()>& busy) {
        ImportCopy(area->masterPath, sizeof area->masterPath, masterPath);
        SplitPathName(masterPath, area->projectFolder, sizeof area->projectFolder, area->projectName,
                      sizeof area->projectName, nullptr, 0);
        char name[260], ext[4];
        SplitPathName(sourcePath, area->sourceFolder, sizeof area->sourceFolder, name, sizeof name, ext,
                      sizeof ext);
        ComposePath(area->sourcePath, sizeof area->sourcePath, area->sourceFolder, name, ext);
        if (GetFileAttributesA(area->sourcePath) == INVALID_FILE_ATTRIBUTES) {
            MessageShowText(hwnd, 107, area->sourcePath, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        snprintf(area->dataFile, sizeof area->dataFile, "%s.asc", name);
        ImportCopy(area->codeOrder, sizeof area->codeOrder, "1234567890");
        ImportCopy(area->switches, sizeof area->switches, "DL    A  E S F");
        area->cardRecordLength = 80;
        if (ImportOutputCreate(hwnd, area) != 0) return -1;
        busy();
        SSSState s;
        s.hwnd = hwnd;
        s.area = area;
        s.file = ImportLoadFile(hwnd, area, area->sourcePath);
        if (s.file < 0 || area->sourceFault) return -1;
        const ImportFile& f = area->files[s.file];
        // A byte-order mark before the first line is not part of the text.
        if (f.length >= 3 && memcmp(f.text.data(), "\xEF\xBB\xBF", 3) == 0) s.bomLength = 3;
        Rewind(s);
        char first[2001];
        s.xml =
            ImportLineInPacked(hwnd, area, s.file, first, sizeof first) >= 0 && strncmp(first, "<?", 2) == 0;
        RunPass(s, 0);
        if (!s.sssMark) {
            MessageShowText(hwnd, 501, "SSS", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        if (s.version == 0) {
            MessageShowText(hwnd, 501, "VERSION", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        // A file cut short would otherwise give a questionnaire that silently lacks its end.
        if (const char* fault = SourceFault(area->files[s.file], s.xml != 0)) {
            area->lastFile = s.file;
            ImportSourceFault(hwnd, area, fault);
            return -1;
        }
        try {
            s.vars.assign(s.count, SSSVariable{});
        } catch (...) {
            MessageShow(hwnd, 102, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        RunPass(s, 1);
        ImportCopy(area->description, sizeof area->description, s.xml ? "From SSS XML" : "From SSS");
        if (Write(s, ImportWriteHeader(hwnd, area)) != 0) return -1;
        RunPass(s, 2);
        if (s.failed) return -1;
        if (Write(s, ImportWriteEnd(hwnd, area)) != 0) return -1;
        return ImportOutputCommit(hwnd, area);
    });
}

void ImportSSS(HWND hwnd, const char* masterPath) {
    std::string path;
    if (ImportChooseSource(hwnd, masterPath, 2, &path)) ImportSSSFile(hwnd, masterPath, path.c_str());
}
