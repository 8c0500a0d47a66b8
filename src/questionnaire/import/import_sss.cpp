#include "questionnaire/import/import_sss.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/text_files.h"

namespace {

struct SSSVariable {
    int32_t width;
    int32_t type; // 0 single, 1 multiple, 2 real, 3 integer, 4 character, 7 logical, -1 unknown
    int32_t start;
    int32_t positionGiven;
    int32_t widthApplies;
    int32_t subfields;
    int32_t leftOut;   // 1 a code below 1, 2 a code that is not a number: the master file cannot hold it
    int32_t hasCodes;  // a code of a values list, or a size of at least one code, was read
    int32_t posWidth;  // columns of the position (0 without one)
    int32_t blankName; // offset of a NAME line whose name is blank, -1 for none
    int32_t named;     // left out and named in the closing box
    int32_t done;      // written as an entry
    char name[31];
    char typeWord[16]; // the source's type, for the closing message
    char ident[16];    // the source's ident of the variable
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
    int records = 0;                    // record definitions (XML <record>, plain RECORD lines)
    int secondRecord = -1;              // offset of the second one
    std::string recordNames;            // their idents
    std::map<int, std::string> pending; // codes and texts of the values list being read (pass 2)
    std::vector<std::string> leftOut;   // variables not imported, with their type and why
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

// The responses of a values list in code order: the nth response of an entry is code n.
void FlushValues(SSSState& s) {
    for (const auto& value : s.pending) {
        if (s.failed) break;
        ResponseAt(s, value.first, value.second.c_str());
    }
    s.pending.clear();
    // A range includes its upper bound: codes without texts still become responses.
    while (s.written < s.rangeBound && !s.failed)
        Placeholder(s, s.written + 1);
}

// A code of a single or multiple (pass 1): one the master file cannot hold leaves the variable out. The
// whole text is the code (an XML attribute), or only its start (a plain-form value line).
void CheckCode(SSSVariable* v, const char* code, bool whole) {
    const char* p = code;
    while (*p == ' ')
        p++;
    if (*p == '-' || *p == '+') p++;
    bool number = isdigit((unsigned char)*p) != 0;
    while (isdigit((unsigned char)*p))
        p++;
    while (*p == ' ')
        p++;
    if (whole && *p != 0) number = false;
    if (v->leftOut) return;
    if (!number)
        v->leftOut = 2;
    else if (TextToLong(code) < 1)
        v->leftOut = 1;
}

// Refuses the source, naming the line that begins at the offset (the line last read for -1).
void Refuse(SSSState& s, int offset, const std::string& what) {
    if (offset >= 0) s.area->files[s.file].lineStart = offset;
    s.area->lastFile = s.file;
    ImportSourceFault(s.hwnd, s.area, what.c_str());
    s.failed = 1;
}

// Why a variable is written as no entry (pass 1, at its end), or nullptr. The text is kept in why.
bool LeftOutWhy(SSSState& s, const SSSVariable* v, char* why, size_t size) {
    why[0] = 0;
    if (v->type < 0)
        snprintf(why, size, "its type is not read");
    else if (v->type == 7)
        snprintf(why, size, "false (0) cannot be held (response n is code n)");
    else if (Choice(v) && v->leftOut == 1)
        snprintf(why, size, "a code below 1 cannot be held (response n is code n)");
    else if (Choice(v) && v->leftOut == 2)
        snprintf(why, size, "its codes are letters (literal), not numbers");
    else if (Choice(v) && !v->hasCodes)
        snprintf(why, size, "it has neither values nor a size");
    else if (v->type == 1 && v->posWidth > 0 && v->subfields > 0 &&
             (int64_t)v->subfields * v->width > v->posWidth)
        snprintf(why, size, "its spread of %d subfields of %d columns passes its %d columns", v->subfields,
                 v->width, v->posWidth);
    else if (v->type == 1 && v->posWidth > 0 && v->subfields == 0 && s.highestCode > v->posWidth)
        snprintf(why, size, "its codes up to %d pass its %d columns", s.highestCode, v->posWidth);
    return why[0] != 0;
}

// At the end of a variable (pass 1): one the project cannot hold as the source codes it is named for the
// closing message (by its ident when it has no name) and written as no entry. One that would be written
// needs a name and columns, or the source is refused.
void LeaveOut(SSSState& s, SSSVariable* v) {
    char why[160];
    if (LeftOutWhy(s, v, why, sizeof why)) {
        std::string word = v->typeWord[0] ? v->typeWord : "no type";
        for (char& c : word)
            c = (char)tolower((unsigned char)c);
        std::string name = v->name[0]    ? std::string(v->name)
                           : v->ident[0] ? "ident " + std::string(v->ident)
                                         : "variable " + std::to_string(s.count);
        s.leftOut.push_back(name + " (" + word + "): " + why);
        v->type = -1;
        v->named = 1;
    } else if (v->name[0] == 0) {
        Refuse(s, v->blankName,
               v->blankName >= 0 ? "The variable's name is empty." : "The variable has no name.");
    } else if ((v->type == 2 || v->type == 3 || v->type == 4) && v->width < 1) {
        Refuse(s, -1,
               std::string("The variable ") + v->name +
                   " has no position and no size: its columns are not known.");
    }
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
    if (Choice(v) && s.headWritten) FlushValues(s);
    s.pending.clear();
    if (v->type == 2 || v->type == 3 || v->type == 4) WriteHead(s, v, v->type, v->width, 0);
    if (s.headWritten) {
        Write(s, ImportWriteQuestionEnd(s.hwnd, s.area));
        v->done = 1;
    }
    s.headWritten = 0;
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
        v->blankName = -1;
    } else {
        s.label.clear();
        s.headWritten = 0;
        s.pending.clear();
    }
    s.highestCode = s.written = s.rangeBound = 0;
}

// The variable's name (pass 1); a blank one is refused at the variable's end unless it is left out.
void SetName(SSSState& s, SSSVariable* v, char* name) {
    bool blank = true;
    for (const char* p = name; *p; ++p)
        if (*p != ' ' && *p != '\t') blank = false;
    if (blank) {
        v->blankName = s.area->files[s.file].lineStart;
        return;
    }
    NameRules(s, name);
    memcpy(v->name, name, sizeof v->name);
}

void Position(SSSState& s, SSSVariable* v, int start, bool hasStart, int finish, bool hasFinish,
              const char* text) {
    if (!hasStart || start < 1) {
        // Column 0 holds nothing: every answer would read blank.
        Refuse(s, -1, "The position gives no start column: the variable's columns are not known.");
        return;
    }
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
        Refuse(s, -1, what);
        return;
    }
    v->posWidth = v->width;
    if (v->width > 30000) MessageShowText(s.hwnd, 501, text, MB_OK | MB_ICONEXCLAMATION);
}

int Attr(SSSState& s, const char* tag, const char* name, bool* found = nullptr) {
    char buf[64];
    int n = ImportAttribute(s.hwnd, s.area, tag, name, buf, sizeof buf);
    if (found) *found = n >= 0;
    return n >= 0 ? TextToLong(buf) : 0;
}

// The text of the element whose tag was read last. The search stays inside the current variable: an
// element not closed there is refused, naming its line.
std::string Element(SSSState& s, const char* name, int size) {
    std::vector<char> buf(size + 1);
    ImportFile& f = s.area->files[s.file];
    f.position = f.lineStart;
    int whole = f.length, bound = f.length, tagAt = f.lineStart;
    if (s.count > 0) {
        const char* t = f.text.data();
        static const char kEnd[] = "</variable";
        const char* e = std::search(t + tagAt, t + whole, kEnd, kEnd + sizeof kEnd - 1, [](char a, char b) {
            return tolower((unsigned char)a) == tolower((unsigned char)b);
        });
        bound = (int)(e - t);
    }
    f.length = bound;
    int n = ImportElementText(s.hwnd, s.area, s.file, name, buf.data(), size + 1);
    f.length = whole;
    if (n < 0) {
        std::string lower = name;
        for (char& c : lower)
            c = (char)tolower((unsigned char)c);
        Refuse(s, tagAt,
               "The <" + lower + "> element is not closed inside its variable: the file is damaged.");
        return std::string();
    }
    return buf.data();
}

// Pass 0 of the XML form: the SSS mark, the variables and the record definitions.
void XmlCount(SSSState& s, const char* tag) {
    if (StartsI(tag, "SSS")) {
        s.sssMark = 1;
        s.version = 1;
    } else if (StartsI(tag, "HIERARCHY")) {
        Refuse(s, -1,
               "It holds a hierarchy definition (records of a hierarchical file): only a file of one record "
               "can be imported.");
    } else if (StartsI(tag, "RECORD")) {
        char format[16], ident[32];
        if (ImportAttribute(s.hwnd, s.area, tag, "FORMAT", format, sizeof format) >= 0 &&
            lstrcmpiA(format, "csv") == 0) {
            // Its positions are field numbers, not columns: no layout of this project reads the data.
            Refuse(s, -1, "Its data is declared format=\"csv\": CSV-format data is not read.");
            return;
        }
        if (ImportAttribute(s.hwnd, s.area, tag, "IDENT", ident, sizeof ident) < 0) ident[0] = 0;
        if (++s.records == 2) s.secondRecord = s.area->files[s.file].lineStart;
        s.recordNames += (s.records > 1 ? ", " : "") + std::string(ident);
    } else if (StartsI(tag, "VARIABLE")) {
        StartVariable(s);
    }
}

void XmlVariable(SSSState& s, const char* tag) {
    StartVariable(s);
    SSSVariable* v = Current(s);
    if (s.pass == 1 && v != nullptr) {
        char type[16];
        if (ImportAttribute(s.hwnd, s.area, tag, "TYPE", type, sizeof type) < 0) type[0] = 0;
        ImportCopy(v->typeWord, sizeof v->typeWord, type);
        if (ImportAttribute(s.hwnd, s.area, tag, "IDENT", v->ident, sizeof v->ident) < 0) v->ident[0] = 0;
        int code = TypeOfWord(type);
        if (code >= 0) v->type = code;
        if (code == 0) v->widthApplies = 1;
    }
}

// A <value> or <range> of a values list (pass 1): codes, and a quantity with decimals made a real.
void XmlCodes(SSSState& s, SSSVariable* v, const char* tag, bool range) {
    if (!s.inValues) {
        Refuse(s, -1, "A <value> or <range> stands outside the <values> list of its variable.");
        return;
    }
    char code[64], to[64];
    bool hasCode = ImportAttribute(s.hwnd, s.area, tag, range ? "FROM" : "CODE", code, sizeof code) >= 0;
    if (!hasCode) code[0] = 0;
    bool hasTo = ImportAttribute(s.hwnd, s.area, tag, "TO", to, sizeof to) >= 0 && range;
    if (!hasTo) to[0] = 0;
    if (!range && !hasCode && Choice(v)) {
        Refuse(s, -1, "The <value> has no code attribute: its code is not known.");
        return;
    }
    if (range && (!hasCode || !hasTo) && Choice(v)) {
        Refuse(s, -1, "The <range> lacks its from or to attribute: its codes are not known.");
        return;
    }
    if (v->type == 3 && (strchr(code, '.') != nullptr || strchr(to, '.') != nullptr)) v->type = 2;
    if (Choice(v) && (hasCode || range) && code[0] != 0) CheckCode(v, code, true);
    if (Choice(v) && (code[0] != 0 || to[0] != 0)) v->hasCodes = 1;
    int high = std::max(TextToLong(code), TextToLong(to));
    if (high > s.highestCode) s.highestCode = high;
    if (v->type == 0 && s.highestCode > 30000) v->type = 3;
}

void XmlPass(SSSState& s) {
    char tag[2001];
    bool inside = false; // between a <variable> and its </variable>
    while (!s.failed && ImportTagIn(s.hwnd, s.area, s.file, tag, sizeof tag) >= 0) {
        SSSVariable* v = Current(s);
        if (s.pass == 0) {
            XmlCount(s, tag);
        } else if (StartsI(tag, "SSS") || StartsI(tag, "RECORD")) {
            continue;
        } else if (StartsI(tag, "VARIABLE")) {
            XmlVariable(s, tag);
            inside = true;
        } else if (v == nullptr || !inside) {
            // An element after a variable's end belongs to no variable.
            continue;
        } else if (StartsI(tag, "NAME")) {
            if (s.pass == 1) {
                std::string t = Element(s, "NAME", 2000);
                std::vector<char> b(t.begin(), t.end());
                b.push_back(0);
                RemoveBlanks(b.data());
                char name[31];
                ImportCopy(name, sizeof name, b.data());
                if (!s.failed) SetName(s, v, name);
            }
        } else if (StartsI(tag, "LABEL")) {
            if (s.pass == 2) s.label = Element(s, "LABEL", 1024);
        } else if (StartsI(tag, "POSITION")) {
            if (s.pass == 1) {
                bool hasStart = false, hasFinish = false;
                int start = Attr(s, tag, "START", &hasStart);
                int finish = Attr(s, tag, "FINISH", &hasFinish);
                Position(s, v, start, hasStart, finish, hasFinish, tag);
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
                if (Choice(v)) {
                    s.highestCode = n;
                    v->hasCodes = n > 0;
                } else if (v->type == 4 && !v->positionGiven) {
                    // A position gives the columns: a larger size would read the next variable's.
                    v->width = n;
                }
            } else if (s.pass == 2 && Choice(v)) {
                ChoiceHead(s, v);
                for (int c = 1; c <= n && !s.failed; c++)
                    Placeholder(s, c);
            }
        } else if (StartsI(tag, "VALUES")) {
            s.highestCode = s.written = s.rangeBound = 0;
            s.inValues = 1;
            if (s.pass == 2 && Choice(v)) ChoiceHead(s, v);
        } else if (StartsI(tag, "RANGE") || StartsI(tag, "VALUE")) {
            bool range = StartsI(tag, "RANGE");
            // A range reaches the larger of its bounds.
            if (range) s.rangeBound = std::max({s.rangeBound, Attr(s, tag, "FROM"), Attr(s, tag, "TO")});
            if (s.pass == 1) {
                XmlCodes(s, v, tag, range);
            } else if (!range && Choice(v) && s.headWritten) {
                int code = Attr(s, tag, "CODE");
                std::string text = Element(s, "VALUE", 500);
                if (s.pending.count(code) == 0) s.pending[code] = text;
            }
        } else if (StartsI(tag, "/VALUES")) {
            s.inValues = 0;
            if (s.pass == 2 && Choice(v) && s.headWritten) FlushValues(s);
        } else if (StartsI(tag, "/VARIABLE")) {
            s.inValues = 0;
            inside = false;
            if (s.pass == 1) {
                EndWithoutPosition(s, v);
                LeaveOut(s, v);
            } else if (s.pass == 2) {
                EndVariable(s, v);
            }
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

// "TO" and a number at p, the range form right after a code: the upper bound, or -1. p moves past it.
int RangeTo(const char*& p) {
    if (_strnicmp(p, "TO", 2) != 0) return -1;
    const char* q = p + 2;
    if (!isdigit((unsigned char)*q) && !((*q == '-' || *q == '+') && isdigit((unsigned char)q[1]))) return -1;
    p = q;
    return NumberAt(p);
}

// A range "n TO m" read as codes: the highest code and the bound that the responses reach.
void TakeRange(SSSState& s, int from, int to) {
    int high = std::max(from, to);
    if (high > s.highestCode) s.highestCode = high;
    if (high > s.rangeBound) s.rangeBound = high;
}

void ValueLine(SSSState& s, SSSVariable* v, const char* packed, const char* raw) {
    const char* p = packed;
    int code = NumberAt(p);
    if (code > s.highestCode) s.highestCode = code;
    if (code == 0) s.highestCode++;
    // "TO" counts only as the range form right after the code, not inside a label.
    int to = RangeTo(p);
    if (to >= 0) TakeRange(s, code, to);
    // A range without texts ("1 TO 5 WITH") gives its codes no text of its own.
    bool textless = to >= 0 && strchr(raw, '"') == nullptr && (*p == 0 || lstrcmpiA(p, "WITH") == 0);
    if (s.pass == 1) {
        if (Choice(v)) {
            CheckCode(v, packed, false);
            v->hasCodes = 1;
        }
        if (v->type == 3 && strchr(packed, '.') != nullptr) v->type = 2;
        if (v->type == 0 && s.highestCode > 30000) v->type = 3;
    } else if (s.pass == 2 && Choice(v) && s.headWritten && !textless) {
        char text[501];
        ImportQuotedText(s.hwnd, raw, text, sizeof text);
        if (s.pending.count(code) == 0) s.pending[code] = text;
    }
}

// A POSITION line (pass 1): its columns, each a number.
void PlainPosition(SSSState& s, SSSVariable* v, const char* packed) {
    const char* p = packed + 8;
    bool hasStart = isdigit((unsigned char)*p) != 0;
    int start = NumberAt(p);
    bool hasFinish = _strnicmp(p, "TO", 2) == 0;
    int finish = start;
    if (hasFinish) {
        p += 2;
        if (!isdigit((unsigned char)*p)) {
            Refuse(s, -1,
                   "The position gives no finish column after TO: the variable's columns are not known.");
            return;
        }
        finish = NumberAt(p);
    }
    Position(s, v, start, hasStart, finish, hasFinish, packed);
}

// A SIZE line (pass 1).
void PlainSize(SSSState& s, SSSVariable* v, const char* p) {
    // A position gives the columns: the size does not change them.
    if (Choice(v)) {
        s.highestCode = TextToLong(p);
        v->hasCodes = s.highestCode > 0;
    } else if (v->type == 4) {
        if (!v->positionGiven) v->width = TextToLong(p);
    } else if (v->type == 3 || v->type == 2) {
        int real = 0;
        int w = PatternCount(p, &real);
        if (_strnicmp(p, "TO", 2) == 0) {
            p += 2;
            int w2 = PatternCount(p, &real);
            if (w2 > w) w = w2;
        }
        if (!v->positionGiven) v->width = w;
        if (real) v->type = 2;
    }
}

// A VALUES line: the list begins; a range on the line itself ("VALUES 1 TO 5 WITH") gives codes too.
void PlainValues(SSSState& s, SSSVariable* v, const char* packed) {
    s.inValues = 1;
    if (s.pass == 0) return;
    s.highestCode = s.written = s.rangeBound = 0;
    const char* p = packed + 6;
    if (isdigit((unsigned char)*p) || *p == '-') {
        const char* q = p;
        int from = NumberAt(q);
        int to = RangeTo(q);
        if (to >= 0 && Choice(v)) {
            TakeRange(s, from, to);
            if (s.pass == 1) {
                CheckCode(v, p, false);
                v->hasCodes = 1;
            }
        }
    }
    if (s.pass == 1) {
        // A quantity's range on the VALUES line itself ("VALUES 0.00 TO 999.99"): decimals make a real.
        if (v->type == 3 && strchr(p, '.') != nullptr) v->type = 2;
    }
    if (s.pass == 2 && Choice(v)) ChoiceHead(s, v);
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
        } else if (StartsI(packed, "RECORD") && !s.inValues) {
            if (s.pass == 0 && ++s.records == 2) s.secondRecord = s.area->files[s.file].lineStart;
            if (s.pass == 0) s.recordNames += (s.records > 1 ? ", " : "") + std::string(packed + 6);
        } else if (StartsI(packed, "VARIABLE")) {
            StartVariable(s);
            if (s.pass == 1 && Current(s) != nullptr)
                ImportCopy(Current(s)->ident, sizeof v->ident, packed + 8);
        } else if (v == nullptr) {
            continue;
        } else if (StartsI(packed, "NAME")) {
            if (s.pass == 1 && strlen(raw) > 5) {
                char name[31];
                ImportQuotedText(s.hwnd, raw, name, 30);
                SetName(s, v, name);
            } else if (s.pass == 1) {
                v->blankName = s.area->files[s.file].lineStart;
            }
        } else if (StartsI(packed, "LABEL")) {
            if (s.pass == 2 && strlen(raw) > 6) {
                char text[1025];
                ImportQuotedText(s.hwnd, raw, text, sizeof text);
                s.label = text;
            }
        } else if (StartsI(packed, "TYPE")) {
            if (s.pass == 1) {
                ImportCopy(v->typeWord, sizeof v->typeWord, packed + 4);
                v->type = TypeOfWord(packed + 4);
                if (v->type == 0) v->widthApplies = 1;
            }
        } else if (StartsI(packed, "POSITION")) {
            if (s.pass == 1) PlainPosition(s, v, packed);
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
            if (s.pass == 1) {
                PlainSize(s, v, packed + 4);
            } else if (s.pass == 2 && Choice(v)) {
                int n = TextToLong(packed + 4);
                ChoiceHead(s, v);
                for (int c = 1; c <= n && !s.failed; c++)
                    Placeholder(s, c);
            }
        } else if (StartsI(packed, "VALUES")) {
            PlainValues(s, v, packed);
        } else if (StartsI(packed, "ENDVALUE")) {
            s.inValues = 0;
            if (s.pass == 2 && Choice(v) && s.headWritten) FlushValues(s);
        } else if (StartsI(packed, "ENDVARIABLE")) {
            s.inValues = 0;
            if (s.pass == 1) {
                EndWithoutPosition(s, v);
                LeaveOut(s, v);
            } else if (s.pass == 2) {
                EndVariable(s, v);
            }
        } else if (s.inValues && s.pass >= 1 && packed[0] != 0) {
            ValueLine(s, v, packed, raw);
        } else if (s.pass == 1 && isdigit((unsigned char)packed[0])) {
            // A code whose list has ended: its responses would miss it.
            Refuse(s, -1, "A value line stands outside the VALUES list of its variable.");
        }
    }
}

// Whether the source is whole: every variable ended before the next begins, and an XML file's root element
// closed. nullptr, or what is wrong.
const char* const kXmlCut =
    "Its variables are not all closed, or the file ends before its closing </sss> tag: "
    "it has been cut short or damaged.";
const char* const kPlainCut =
    "A variable has no END VARIABLE, or the file ends inside a variable: it has been cut short or damaged.";
const char* const kPlainEnd =
    "The file ends after a variable without the END lines that close the definition: "
    "it has been cut short or damaged.";

const char* SourceFault(ImportFile& f, bool xml) {
    const char* t = f.text.data();
    int n = f.length;
    bool open = false;
    if (xml) {
        bool closed = false;
        for (int i = 0; i + 1 < n; ++i) {
            if (t[i] != '<') continue;
            // Comments and CDATA sections hold no markup.
            const char* skipTo = strncmp(t + i, "<!--", 4) == 0        ? "-->"
                                 : strncmp(t + i, "<![CDATA[", 9) == 0 ? "]]>"
                                                                       : nullptr;
            if (skipTo != nullptr) {
                const char* e = std::search(t + i + 4, t + n, skipTo, skipTo + 3);
                i = (int)(e - t) + 2;
                continue;
            }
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
    // Offsets of the last line and of the last line that holds something; the blocks a plain file opens.
    int lastAt = 0, lastFilled = -1;
    bool variables = false, endSss = false, survey = false, surveyEnd = false, record = false,
         recordEnd = false;
    for (int i = 0; i < n;) {
        std::string packed;
        int at = i;
        for (; i < n && t[i] != '\n'; ++i)
            if (t[i] != ' ' && t[i] != '\t' && t[i] != '\r' && packed.size() < 16) packed += t[i];
        ++i;
        lastAt = at;
        if (!packed.empty()) lastFilled = at;
        if (StartsI(packed.c_str(), "ENDVARIABLE")) {
            if (!open) return kPlainCut;
            open = false;
        } else if (StartsI(packed.c_str(), "VARIABLE")) {
            if (open) return kPlainCut;
            open = variables = true;
        } else if (!open) {
            endSss |= StartsI(packed.c_str(), "ENDSSS");
            survey |= lstrcmpiA(packed.c_str(), "SURVEY") == 0;
            surveyEnd |= StartsI(packed.c_str(), "ENDSURVEY");
            record |= StartsI(packed.c_str(), "RECORD");
            recordEnd |= StartsI(packed.c_str(), "ENDRECORD");
        }
    }
    if (open) return kPlainCut;
    if (!variables || endSss) return nullptr;
    // Without END SSS: the blocks it opened still open, or a last line that is the start of a keyword.
    std::string last;
    for (int i = lastFilled; i >= 0 && i < n && t[i] != '\n'; ++i)
        if (t[i] != ' ' && t[i] != '\t' && t[i] != '\r') last += (char)toupper((unsigned char)t[i]);
    bool fragment = false;
    for (const char* word : {"VARIABLE", "ENDVARIABLE", "ENDRECORD", "ENDSURVEY", "ENDSSS"})
        fragment |= last.size() < strlen(word) && strncmp(word, last.c_str(), last.size()) == 0;
    if ((survey && !surveyEnd) || (record && !recordEnd) || fragment) {
        f.lineStart = lastFilled >= 0 ? lastFilled : lastAt;
        return kPlainEnd;
    }
    return nullptr;
}

// Whether a source without its SSS mark was cut before it: an XML file whose last markup is not closed
// or that holds no element after its declaration, a plain file holding no more than the start of "SSS".
bool CutBeforeMark(ImportFile& f, int mark, bool xml) {
    const char* t = f.text.data() + mark;
    std::string packed;
    for (int i = 0; i < f.length - mark; ++i)
        if (t[i] != ' ' && t[i] != '\t' && t[i] != '\r' && t[i] != '\n') packed += t[i];
    bool cut;
    if (packed.empty()) {
        cut = true;
    } else if (xml) {
        size_t decl = packed.find("?>");
        cut =
            packed.back() != '>' || decl == std::string::npos || packed.find('<', decl) == std::string::npos;
    } else {
        cut = packed.size() < 3 && _strnicmp(packed.c_str(), "SSS", packed.size()) == 0;
    }
    if (cut) {
        int last = f.length;
        while (last > mark && (f.text[last - 1] == '\n' || f.text[last - 1] == '\r'))
            --last;
        while (last > mark && f.text[last - 1] != '\n')
            --last;
        f.lineStart = last;
    }
    return cut;
}

// The code page of the source's texts: the encoding an XML declaration names, UTF-8 for a file with the
// UTF-8 mark or one without a declaration that is valid UTF-8 (and not plain ASCII), otherwise 0: the bytes
// are read as they are, in the locale code page.
UINT SourceCodePage(const ImportFile& f, int mark) {
    const char* t = f.text.data() + mark;
    int n = f.length - mark;
    if (mark == 3) return CP_UTF8;
    if (n > 5 && strncmp(t, "<?", 2) == 0) {
        std::string head(t, (size_t)std::min(n, 400));
        size_t close = head.find("?>");
        std::string decl = head.substr(0, close == std::string::npos ? 0 : close);
        for (char& c : decl)
            c = (char)tolower((unsigned char)c);
        size_t at = decl.find("encoding");
        if (at != std::string::npos) {
            size_t q = decl.find_first_of("\"'", at);
            size_t e = q == std::string::npos ? q : decl.find(decl[q], q + 1);
            std::string name = e == std::string::npos ? "" : decl.substr(q + 1, e - q - 1);
            if (name == "utf-8" || name == "utf8") return CP_UTF8;
            if (name == "iso-8859-1" || name == "latin1" || name == "latin-1" || name == "iso_8859-1" ||
                name == "l1")
                return 28591;
            if (name == "us-ascii" || name == "ascii") return 20127;
            if (name.rfind("windows-", 0) == 0) return (UINT)atoi(name.c_str() + 8);
            if (name.rfind("cp", 0) == 0) return (UINT)atoi(name.c_str() + 2);
            if (name.rfind("iso-8859-", 0) == 0) return 28590 + (UINT)atoi(name.c_str() + 9);
            return 0;
        }
    }
    int ascii = 0;
    if (CheckUTF8Text(t, n, &ascii) && !ascii) return CP_UTF8;
    return 0;
}

// The source's text (after any mark) turned into the locale code page that the master file is read in.
// Returns the mark's length still before the text: 0 once converted.
int SourceToLocale(ImportFile& f, int mark) {
    UINT cp = SourceCodePage(f, mark);
    if (cp == 0 || cp == 20127 || cp == GetACP()) return mark;
    const char* t = f.text.data() + mark;
    int n = f.length - mark;
    std::wstring wide;
    if (cp == 28591) {
        wide.assign(n, 0);
        for (int i = 0; i < n; i++)
            wide[i] = (wchar_t)(unsigned char)t[i];
    } else {
        int w = MultiByteToWideChar(cp, 0, t, n, nullptr, 0);
        if (w <= 0) return mark;
        wide.assign(w, 0);
        MultiByteToWideChar(cp, 0, t, n, &wide[0], w);
    }
    std::string local = ImportWideToLocale(wide.data(), (int)wide.size());
    int len = (int)local.size();
    std::vector<char> text(local.begin(), local.end());
    text.resize((size_t)len + 2, 0);
    f.text.swap(text);
    f.length = len;
    f.position = f.lineStart = 0;
    return 0;
}

// After pass 2: every variable counted was written or named; a source that gives nothing but variables
// left out is refused naming them.
bool AllAccounted(SSSState& s) {
    s.area->lastFile = -1;
    for (size_t i = 0; i < s.vars.size(); i++) {
        const SSSVariable& v = s.vars[i];
        if (v.done || v.named) continue;
        std::string what = "Variable " + std::to_string(i + 1) + " (ident " + v.ident +
                           ") was neither imported nor named as left out: the file is damaged.";
        ImportSourceFault(s.hwnd, s.area, what.c_str());
        return false;
    }
    if (s.area->entriesWritten == 0 && !s.leftOut.empty()) {
        std::string what = "None of its variables can be imported:";
        for (const std::string& line : s.leftOut)
            what += "\n" + line;
        ImportSourceFault(s.hwnd, s.area, what.c_str());
        return false;
    }
    return true;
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

namespace {

// The end of the markup that begins at p ('<'): past "-->" of a comment, "]]>" of a CDATA section, or the
// '>' that closes a tag (a '>' inside a quoted attribute does not). The file's end when it is not closed.
int MarkupEnd(const char* t, int p, int end, bool* special) {
    *special = true;
    if (p + 4 <= end && memcmp(t + p, "<!--", 4) == 0) {
        const char* e = std::search(t + p + 4, t + end, "-->", "-->" + 3);
        return e == t + end ? end : (int)(e - t) + 3;
    }
    if (p + 9 <= end && memcmp(t + p, "<![CDATA[", 9) == 0) {
        const char* e = std::search(t + p + 9, t + end, "]]>", "]]>" + 3);
        return e == t + end ? end : (int)(e - t) + 3;
    }
    *special = false;
    char quote = 0;
    for (int i = p + 1; i < end; i++) {
        if (quote != 0) {
            if (t[i] == quote) quote = 0;
        } else if (t[i] == '"' || t[i] == '\'') {
            quote = t[i];
        } else if (t[i] == '>') {
            return i + 1;
        }
    }
    return end;
}

// Whether the tag at p (after '<' and an optional '/') has the name, ending there.
bool TagNamed(const char* t, int p, int end, const char* name) {
    int nl = (int)strlen(name);
    if (p + nl > end || _strnicmp(t + p, name, nl) != 0) return false;
    if (p + nl == end) return true;
    char c = t[p + nl];
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A character reference as locale text.
std::string CharInLocale(unsigned long code) {
    wchar_t w[2];
    int n = 1;
    if (code == 0 || code > 0x10FFFF) return "?";
    if (code > 0xFFFF) {
        code -= 0x10000;
        w[0] = (wchar_t)(0xD800 + (code >> 10));
        w[1] = (wchar_t)(0xDC00 + (code & 0x3FF));
        n = 2;
    } else {
        w[0] = (wchar_t)code;
    }
    return ImportWideToLocale(w, n);
}

// Character data as text: references decoded, each run of white space holding a line break made one
// blank, and the white space at both ends dropped.
std::string CharacterData(const std::string& raw) {
    std::string decoded;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] != '&') {
            decoded += raw[i];
            continue;
        }
        size_t semi = raw.find(';', i);
        if (semi == std::string::npos || semi - i > 10) {
            decoded += raw[i];
            continue;
        }
        std::string ref = raw.substr(i + 1, semi - i - 1);
        static const struct {
            const char* name;
            char c;
        } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (const auto& k : kNamed)
            if (ref == k.name) {
                decoded += k.c;
                done = true;
            }
        if (!done && ref.size() > 1 && ref[0] == '#') {
            bool hex = ref[1] == 'x' || ref[1] == 'X';
            const char* digits = ref.c_str() + (hex ? 2 : 1);
            char* stop = nullptr;
            unsigned long code = strtoul(digits, &stop, hex ? 16 : 10);
            if (*digits != 0 && stop != nullptr && *stop == 0) {
                decoded += CharInLocale(code);
                done = true;
            }
        }
        if (!done) {
            decoded += raw[i];
            continue;
        }
        i = semi;
    }
    std::string out;
    for (size_t i = 0; i < decoded.size();) {
        char c = decoded[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            size_t j = i;
            bool lineBreak = false;
            while (j < decoded.size() &&
                   (decoded[j] == ' ' || decoded[j] == '\t' || decoded[j] == '\r' || decoded[j] == '\n')) {
                if (decoded[j] == '\r' || decoded[j] == '\n') lineBreak = true;
                j++;
            }
            if (i > 0 && j < decoded.size()) out += lineBreak ? std::string(" ") : decoded.substr(i, j - i);
            i = j;
        } else {
            out += c;
            i++;
        }
    }
    return out;
}

} // namespace

int ImportTagIn(HWND, ImportArea* area, int file, char* buffer, int size) {
    if (size > 0) buffer[0] = 0;
    ImportFile& f = area->files[file];
    area->lastFile = file;
    const char* t = f.text.data();
    int end = f.length;
    int p = f.position;
    for (;;) {
        while (p < end && t[p] != '<')
            p++;
        if (p >= end) {
            f.position = end;
            return -1;
        }
        bool special = false;
        int close = MarkupEnd(t, p, end, &special);
        if (special) {
            p = close;
            continue;
        }
        if (close >= end && t[end - 1] != '>') {
            f.position = end;
            return -1;
        }
        // The tag's text packed: line breaks are blanks, and no blank stays outside quotes.
        std::string tag(t + p + 1, t + close - 1);
        for (char& c : tag)
            if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        std::vector<char> packed(tag.begin(), tag.end());
        packed.push_back(0);
        RemoveBlanks(packed.data());
        f.lineStart = p;
        f.position = close;
        ImportCopy(buffer, size, packed.data());
        return (int)strlen(buffer);
    }
}

// The element's own text, or, when it has none, the text of its first <text> child (a language or mode
// alternative); the markup of child elements is never part of it.
int ImportElementText(HWND, ImportArea* area, int file, const char* name, char* buffer, int size) {
    if (size > 0) buffer[0] = 0;
    ImportFile& f = area->files[file];
    const char* t = f.text.data();
    int end = f.length;
    int p = f.position;
    for (; p < end; p++)
        if (t[p] == '<' && TagNamed(t, p + 1, end, name)) break;
    if (p >= end) {
        f.position = end;
        return -1;
    }
    bool special = false;
    int i = MarkupEnd(t, p, end, &special);
    if (i >= end && t[end - 1] != '>') {
        f.position = end;
        return -1;
    }
    if (t[i - 2] == '/') { // an empty element
        f.position = i - 1;
        return 0;
    }
    std::string own, child;
    int depth = 0;
    bool inText = false, hadText = false;
    int closeAt = -1;
    while (i < end) {
        if (t[i] != '<') {
            if (depth == 0)
                own += t[i];
            else if (inText)
                child += t[i];
            i++;
            continue;
        }
        int next = MarkupEnd(t, i, end, &special);
        if (special) {
            if (t[i + 1] == '!' && t[i + 2] == '[') { // CDATA: its text as it stands, escaped for decoding
                std::string raw(t + i + 9, t + std::max(i + 9, next - 3));
                std::string escaped;
                for (char c : raw)
                    escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
                if (depth == 0)
                    own += escaped;
                else if (inText)
                    child += escaped;
            }
        } else if (t[i + 1] == '/') {
            if (depth == 0 && TagNamed(t, i + 2, end, name)) {
                closeAt = next - 1;
                break;
            }
            if (depth > 0) depth--;
            if (depth == 0 && inText) {
                inText = false;
                hadText = true;
            }
        } else if (t[i + 1] != '?' && t[i + 1] != '!' && t[next - 2] != '/') {
            depth++;
            if (depth == 1 && !hadText && TagNamed(t, i + 1, end, "text")) inText = true;
        }
        i = next;
    }
    if (closeAt < 0) {
        f.position = end;
        return -1;
    }
    std::string text = CharacterData(own);
    if (text.empty()) text = CharacterData(child);
    ImportCopy(buffer, size, text.c_str());
    f.position = closeAt;
    return (int)strlen(buffer);
}

int ImportAttribute(HWND, ImportArea*, const char* tag, const char* name, char* buffer, int size) {
    if (size > 0) buffer[0] = 0;
    size_t nl = strlen(name), tl = strlen(tag);
    for (size_t i = 0; i + nl <= tl; i++) {
        if (_strnicmp(tag + i, name, nl) != 0) continue;
        const char* p = tag + i + nl;
        for (int k = 0; k < 2 && *p; k++)
            p++;
        // A value in single quotes ends at the next single quote.
        char quote = p > tag + i + nl + 1 && p[-1] == '\'' ? '\'' : '"';
        int n = 0;
        while (*p && *p != quote) {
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
        ImportFile& f = area->files[s.file];
        // A byte-order mark before the first line is not part of the text.
        if (f.length >= 3 && memcmp(f.text.data(), "\xEF\xBB\xBF", 3) == 0) s.bomLength = 3;
        s.bomLength = SourceToLocale(f, s.bomLength);
        Rewind(s);
        char first[2001];
        s.xml =
            ImportLineInPacked(hwnd, area, s.file, first, sizeof first) >= 0 && strncmp(first, "<?", 2) == 0;
        RunPass(s, 0);
        if (s.failed) return -1;
        if (!s.sssMark) {
            area->lastFile = s.file;
            if (CutBeforeMark(area->files[s.file], s.bomLength, s.xml != 0))
                ImportSourceFault(hwnd, area,
                                  "The file ends before its SSS mark: it has been cut short or damaged.");
            else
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
        if (s.records > 1) {
            // The variables of each record lie over the same columns of records of their own.
            Refuse(s, s.secondRecord,
                   "It holds " + std::to_string(s.records) + " records: " + s.recordNames +
                       ". Only a file of one record can be imported.");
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
        if (s.failed || !AllAccounted(s)) return -1;
        if (Write(s, ImportWriteEnd(hwnd, area)) != 0) return -1;
        int done = ImportOutputCommit(hwnd, area);
        if (done == 0) ImportClosingBox(hwnd, area, s.leftOut);
        return done;
    });
}

void ImportSSS(HWND hwnd, const char* masterPath) {
    std::string path;
    if (ImportChooseSource(hwnd, masterPath, 2, &path)) ImportSSSFile(hwnd, masterPath, path.c_str());
}
