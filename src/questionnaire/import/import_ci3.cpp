/*
 * Turns a Ci3 study, held in a .tab, an .alp and an .asc file of the same stem, into a master file
 * and a converted data file. The DATA LIST of the .tab file gives the variables and their columns,
 * a first run over its cases finds the highest codes, and the other two files add texts, labels
 * and roster marks. Types and the new column layout follow from these; then the master lines are
 * written and a second run over the cases writes the new records. The steps share one state object
 * and must keep their order, since grouping, types and layout build on what earlier steps stored
 * there.
 */
#include "questionnaire/import/import_ci3.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "questionnaire/import/import_area.h"

namespace {

// One variable of the DATA LIST. Variables of the same name form a group: the first carries type,
// counts and text, the others are parts linked behind it by their index in the vector. It must
// stay plain data, because ReadList clears it with memset.
struct Ci3Variable {
    int32_t text; // offset in the temporary file, -1 none
    // Greatest code found in the data over the whole group. It stays 0 when no code was above 0,
    // or when the type was already known and the scan passed the variable over.
    int32_t highest;
    // Which line of a case holds the field, counted from 1.
    int32_t record;
    int32_t column;
    int32_t width;
    int32_t type; // -1 undecided, 0 single, 1 multiple 0/1 fields, 3 integer, 4 character, 6 code fields
    // 1 for a later member of a group; such a variable gets no columns and no master entry of its
    // own.
    int32_t part;
    // Index of the next member. -1 ends a chain and 0 means there is none, which is unambiguous
    // because variable 0 cannot follow another.
    int32_t nextPart;
    int32_t furtherParts;
    int32_t labelCount;
    // Number of codes the entry offers; it sets the columns a choice question takes and the range
    // of codes Convert accepts.
    int32_t responses;
    // First column in the new record, counted from 1; 0 marks an entry that is not written.
    int32_t newStart;
    int32_t roster;
    int32_t at; // offset of its name's line in the .tab file
    char name[33];
};

// Most lines one case may take, checked once the list has been read.
constexpr int MAX_RECORDS = 100;
// ReadList refuses columns beyond this and ReadCases sizes its line buffer by it, so both must use
// the same value.
constexpr int kCaseLine = 8191;

// Lives outside the two lambdas of ImportCi3File, so that the handles opened by the work are still
// reachable when the cleanup runs.
struct Ci3 {
    HWND hwnd;
    ImportArea* area;
    int tab = -1;
    std::vector<Ci3Variable> vars;
    int records = 1;
    // Greatest end column over all records of the list; ReadCases brings every case line to this
    // length.
    int highestColumn = 0;
    // The case now being read, one string per record; the next case overwrites it.
    std::vector<std::string> buffers;
    // Length of a new data record without its line end.
    int total = 0;
    // Collected rather than acted on at once, so that one box tells of the failures at the end;
    // once set, nothing is committed.
    int diskError = 0;
    int masterFault = 0; // a line of the master file was not written
    HANDLE temp = INVALID_HANDLE_VALUE;
    HANDLE data = INVALID_HANDLE_VALUE;
    // Length of the temporary file, and so the offset at which the next text will start.
    int32_t tempEnd = 0;
};

void Plain(HWND hwnd, const char* text) {
    ShowMessageBox(hwnd, text, "ZARPO", MB_OK | MB_ICONWARNING);
}

// Compares the beginning of the line only, so "BEGIN DATA." matches as well, but a line with
// leading blanks does not.
bool StartsI(const char* text, const char* key) {
    return _strnicmp(text, key, strlen(key)) == 0;
}

void DiskErrors(HWND hwnd) {
    Plain(hwnd, "Disk errors, possible Disk Full");
}

// Splits a line into blank-separated tokens of at most 32 characters.
std::vector<std::string> Tokens(const char* line) {
    std::vector<std::string> out;
    const char* p = line;
    while (*p) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p) break;
        std::string t;
        // A longer word is not lost: its remainder becomes the next token, so 40 characters give
        // tokens of 32 and 8.
        while (*p && *p != ' ' && *p != '\t' && t.size() < 32)
            t += *p++;
        out.push_back(t);
    }
    return out;
}

// One reading of the DATA LIST. Fills the records in the second pass. Returns 0, or -1 after its box.
int ReadList(Ci3& c, int pass, bool* stoppedAtBegin) {
    // Both passes start at the top of the file. Pass 1 counts the names so that the vector can be
    // sized, pass 2 fills it; the checks run in both.
    ImportFile& f = c.area->files[c.tab];
    f.position = f.lineStart = 0;
    char line[2001];
    bool started = false, ended = false;
    *stoppedAtBegin = false;
    int count = 0, record = 1;
    // True between a name and its columns. The next token must then begin with a digit, otherwise
    // the name is reported as having no columns.
    bool afterName = false;
    std::string lastName;
    int32_t lastNameAt = 0;
    // A name not followed by its columns has no place in the record: named at its line.
    auto columnsMissing = [&]() {
        if (!afterName) return false;
        char what[200];
        snprintf(what, sizeof what, "The variable %.60s has no columns.", lastName.c_str());
        ImportSourceFaultAt(c.hwnd, c.area, c.tab, ImportLineNumberAt(c.area, c.tab, lastNameAt), what);
        return true;
    };
    c.highestColumn = 0;
    while (!ended && ImportLineIn(c.hwnd, c.area, c.tab, line, sizeof line) >= 0) {
        if (StartsI(line, "BEGIN DATA")) {
            *stoppedAtBegin = true;
            break;
        }
        if (!started) {
            // The rest of the DATA LIST line is not read; names are taken from the following line
            // on.
            if (StartsI(line, "DATA LIST")) started = true;
            continue;
        }
        for (const std::string& t : Tokens(line)) {
            if (!(afterName && isdigit((unsigned char)t[0])) && columnsMissing()) return -1;
            if (t == ".") {
                ended = true;
                break;
            }
            // A slash moves on to the next line of the case, so the variables after it belong to
            // the next record.
            if (t == "/") {
                record++;
                afterName = false;
                continue;
            }
            if (t[0] == '(') {
                // The format follows the columns, so "(A)" overrides the type that the width has
                // just suggested.
                if (pass == 2 && t.size() > 1 && t[1] == 'A' && count > 0) c.vars[count - 1].type = 4;
                afterName = false;
                continue;
            }
            if (afterName && (isdigit((unsigned char)t[0]))) {
                afterName = false;
                // The list's full stop may close its last field ("AGE 10-13.").
                std::string col = t;
                if (col.size() > 1 && col.back() == '.') col.pop_back();
                size_t digits = strspn(col.c_str(), "0123456789");
                // Accepted are plain digits or digits, a dash and digits. "10-13" passes, while
                // "10-" and "10,13" are refused.
                if (col.size() > digits &&
                    (col[digits] != '-' || digits + 1 == col.size() ||
                     strspn(col.c_str() + digits + 1, "0123456789") != col.size() - digits - 1)) {
                    char what[200];
                    snprintf(what, sizeof what,
                             "The column field %.40s is not a column or a range of columns.", t.c_str());
                    ImportSourceFault(c.hwnd, c.area, what);
                    return -1;
                }
                int start = TextToLong(col.c_str());
                int end = start, width = 1;
                size_t dash = col.find('-');
                if (dash != std::string::npos) {
                    end = TextToLong(col.c_str() + dash + 1);
                    // A descending range such as "13-10" is read as the single column 13.
                    if (end >= start)
                        width = end - start + 1;
                    else
                        end = start;
                }
                // A case's lines are read up to kCaseLine characters: a field beyond cannot hold data.
                if (start < 1 || end > kCaseLine) {
                    char what[200];
                    snprintf(what, sizeof what, "The column field %s lies outside columns 1 to %d.",
                             t.c_str(), kCaseLine);
                    ImportSourceFault(c.hwnd, c.area, what);
                    return -1;
                }
                if (end > c.highestColumn) c.highestColumn = end;
                if (pass == 2 && count > 0) {
                    Ci3Variable& v = c.vars[count - 1];
                    v.column = start;
                    v.width = width;
                    // "AGE 10-13" gives column 10, width 4 and type 3. Fields of one or two
                    // columns stay undecided (-1), because they may hold codes; DecideTypes
                    // settles them after the data and the labels have been read.
                    if (width > 32)
                        v.type = 4;
                    else if (width > 2)
                        v.type = 3;
                }
                continue;
            }
            // A variable name.
            std::string name = t;
            // Digits straight after a leading "@" are dropped and the sign stays: "@12Q5" becomes
            // "@Q5".
            if (name[0] == '@') {
                size_t k = 1;
                while (k < name.size() && isdigit((unsigned char)name[k]))
                    k++;
                name.erase(1, k - 1);
            }
            // The bound keeps the filling inside the vector that pass 1 sized.
            if (pass == 2 && count < (int)c.vars.size()) {
                Ci3Variable& v = c.vars[count];
                memset(&v, 0, sizeof v);
                v.text = -1;
                v.type = -1;
                v.record = record;
                v.at = f.lineStart;
                lstrcpynA(v.name, name.c_str(), sizeof v.name);
            }
            count++;
            afterName = true;
            lastName = name;
            lastNameAt = f.lineStart;
        }
    }
    if (columnsMissing()) return -1;
    if (count == 0) {
        Plain(c.hwnd, "No variables found in SPSS file");
        return -1;
    }
    if (pass == 1) {
        try {
            c.vars.assign(count, Ci3Variable{});
        } catch (...) {
            MessageShow(c.hwnd, 102, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
    }
    if (!ended && !*stoppedAtBegin) {
        Plain(c.hwnd, "End of variable list not found in SPSS file");
        return -1;
    }
    c.records = record;
    return 0;
}

// Cuts each name at its last dot and chains the variables whose names are then equal, ignoring
// case. With Q5.1, Q5.2 and Q5.3 at indexes 4 to 6, variable 4 becomes Q5 with two further parts
// and the links run 4, 5, 6, -1. A name whose last dot is its first character is kept whole.
void Group(Ci3& c) {
    int n = (int)c.vars.size();
    for (auto& v : c.vars) {
        char* dot = strrchr(v.name, '.');
        if (dot != nullptr && dot != v.name) *dot = 0;
    }
    for (int i = 0; i < n; i++) {
        // Already chained behind an earlier variable, so it cannot head a group.
        if (c.vars[i].part) continue;
        int last = i;
        for (int j = i + 1; j < n; j++) {
            if (c.vars[j].part || lstrcmpiA(c.vars[j].name, c.vars[i].name) != 0) continue;
            c.vars[j].part = 1;
            c.vars[i].furtherParts++;
            c.vars[last].nextPart = j;
            last = j;
        }
        if (last != i) c.vars[last].nextPart = -1;
    }
}

// The number in a variable's field of the current case. A variable without a valid place gives 0,
// which no caller counts as a code, as codes start at 1.
long Field(const Ci3& c, const Ci3Variable& v) {
    if (v.record < 1 || v.record > c.records || v.column < 1) return 0;
    const std::string& b = c.buffers[v.record - 1];
    // The start is held to the string's length because substr throws when it lies beyond the end.
    std::string f = b.substr(std::min<size_t>(v.column - 1, b.size()), v.width);
    return TextToLong(f.c_str());
}

// The result is exactly the variable's width, padded with blanks; Convert relies on this, since
// replacing a field by a shorter text would shift the columns after it.
std::string FieldText(const Ci3& c, const Ci3Variable& v) {
    if (v.record < 1 || v.record > c.records || v.column < 1) return std::string(v.width, ' ');
    const std::string& b = c.buffers[v.record - 1];
    std::string f = b.substr(std::min<size_t>(v.column - 1, b.size()), v.width);
    f.resize(v.width, ' ');
    return f;
}

// The first variable of a group and its parts, in order.
std::vector<int> Members(const Ci3& c, const Ci3Variable& v) {
    // The index comes from the address, so the variable passed in must be the element of the
    // vector itself, not a copy.
    std::vector<int> out{(int)(&v - &c.vars[0])};
    for (int j = v.nextPart; j > 0; j = c.vars[j].nextPart)
        out.push_back(j);
    return out;
}

// Reads the cases after the BEGIN DATA line and calls each complete case.
template <class F> void ReadCases(Ci3& c, F onCase) {
    char line[kCaseLine + 1];
    int r = 0;
    while (ImportLineIn(c.hwnd, c.area, c.tab, line, sizeof line) >= 0) {
        if (StartsI(line, "END DATA")) break;
        std::string& b = c.buffers[r];
        // Short lines are filled with blanks and long ones cut to the highest column, so fields
        // can be taken by position whatever the line's length.
        b.assign(c.highestColumn, ' ');
        size_t n = std::min<size_t>(strlen(line), c.highestColumn);
        memcpy(&b[0], line, n);
        // The case is handed over when its last record is in; lines left over at the end that do
        // not fill a case are dropped.
        if (++r == c.records) {
            r = 0;
            onCase();
        }
    }
}

// Rewinds the .tab file to just after its BEGIN DATA line (with or without the full stop).
bool ToData(Ci3& c) {
    ImportFile& f = c.area->files[c.tab];
    f.position = f.lineStart = 0;
    char line[2001];
    while (ImportLineIn(c.hwnd, c.area, c.tab, line, sizeof line) >= 0)
        if (StartsI(line, "BEGIN DATA")) return true;
    return false;
}

// Appends a text with its closing zero byte. The caller notes the offset from tempEnd before the
// call, and a failed write leaves tempEnd as it was.
int TempWrite(Ci3& c, const char* text) {
    DWORD n = (DWORD)strlen(text) + 1, written = 0;
    // TempRead moves the same file pointer, so the end is sought before each write.
    SetFilePointer(c.temp, 0, nullptr, FILE_END);
    if (!WriteFile(c.temp, text, n, &written, nullptr) || written != n) return -1;
    c.tempEnd += (int32_t)n;
    return 0;
}

// Reads a zero-ended text at the offset, at most 255 bytes; moves the offset past it.
std::string TempRead(Ci3& c, int32_t* offset) {
    char buf[256] = {};
    SetFilePointer(c.temp, *offset, nullptr, FILE_BEGIN);
    DWORD got = 0;
    ReadFile(c.temp, buf, 255, &got, nullptr);
    buf[got < 256 ? got : 255] = 0;
    std::string s = buf;
    *offset += (int32_t)s.size() + 1;
    return s;
}

// The name part before the first '.'.
std::string Stem(const char* name) {
    std::string s = name;
    size_t dot = s.find('.');
    return dot == std::string::npos ? s : s.substr(0, dot);
}

// Each question of the .alp file is its quoted line, a line with its label count and that many label
// lines (the text after the blank that follows a label's first double quote, or the whole line).
void ReadQuestions(Ci3& c, int alp) {
    char line[2001];
    while (ImportLineIn(c.hwnd, c.area, alp, line, sizeof line) >= 0) {
        // Only a line that begins with a double quote is a question; others are passed over.
        if (line[0] != '"') continue;
        std::string name;
        const char* p = line + 1;
        while (*p && *p != ' ' && name.size() < 29)
            name += *p++;
        Ci3Variable* v = nullptr;
        for (auto& x : c.vars) {
            if (x.part) continue;
            // Names have already lost their last dot part in Group; the stem also drops what
            // earlier dots left, so "Q5.A.1" became "Q5.A" and is matched here as "Q5".
            std::string stem = Stem(x.name);
            if (stem.size() <= 29 && lstrcmpiA(stem.c_str(), name.c_str()) == 0) {
                v = &x;
                break;
            }
        }
        // A question that matches no variable is passed over like any other line.
        if (v == nullptr) continue;
        // The question text and its labels are stored one after another from here, so this one
        // offset is enough to read them back in order. A second question for the same variable
        // replaces the first.
        v->text = c.tempEnd;
        size_t len = strlen(line);
        std::string text;
        // For the line "Q1 Your age" with its quotes, 13 characters long, the text starts at
        // offset 4 and takes 8 characters, leaving out the closing quote. When nothing follows the
        // name, the name serves as the text.
        if (len <= name.size() + 3)
            text = name;
        else
            text = std::string(line + 1 + name.size() + 1, len - (name.size() + 2) - 1);
        if (TempWrite(c, text.c_str())) c.diskError = 1;
        // The label count is the number the next line begins with (words after it are not read).
        char count[33];
        if (ImportLineIn(c.hwnd, c.area, alp, count, sizeof count) < 0) {
            ImportSourceFault(c.hwnd, c.area, "The file ends after a question, before its label count.");
            return;
        }
        long claimed = TextToLong(count);
        if (claimed < 0) {
            ImportSourceFault(c.hwnd, c.area, "The label count is below 0.");
            return;
        }
        // The count is only believed as far as the file has lines for it.
        v->labelCount = 0;
        for (long i = 0; i < claimed; i++) {
            if (ImportLineIn(c.hwnd, c.area, alp, line, sizeof line) < 0) {
                char what[200];
                snprintf(what, sizeof what, "The file ends after %ld of the %ld labels of %s.", i, claimed,
                         name.c_str());
                ImportSourceFault(c.hwnd, c.area, what);
                return;
            }
            v->labelCount++;
            std::string label;
            const char* q = strchr(line, '"');
            // From "1 Yes" in quotes the first blank after the quote leads to Yes and its closing
            // quote, which is then removed. Without a quote or a blank after it, the whole line
            // becomes the label.
            const char* b = q ? strchr(q, ' ') : nullptr;
            if (b != nullptr) {
                while (*b == ' ')
                    b++;
                label = b;
                if (!label.empty()) label.pop_back();
            }
            if (label.empty()) label = line;
            if (TempWrite(c, label.c_str())) c.diskError = 1;
        }
    }
}

// Marks the group named by the last word of each ROSTER line. Group must have run before, since
// the comparison is with the names without their dot part.
void ReadRosters(Ci3& c, int asc) {
    char line[2001];
    while (ImportLineIn(c.hwnd, c.area, asc, line, sizeof line) >= 0) {
        if (line[0] == 0 || !StartsI(line, "ROSTER")) continue;
        std::vector<std::string> words = Tokens(line);
        std::string name = words.empty() ? "" : words.back();
        if (name.size() > 29) name.resize(29);
        for (auto& v : c.vars)
            if (!v.part && lstrcmpiA(v.name, name.c_str()) == 0) {
                v.roster = 1;
                break;
            }
    }
}

// Undoes the grouping for rosters: each member becomes a variable of its own with the group's
// text, labels and highest code. A roster Q7 with three members becomes Q7.1, Q7.2 and Q7.3. This
// comes before DecideTypes, so that the members are judged as single questions.
void SplitRosters(Ci3& c) {
    for (size_t i = 0; i < c.vars.size(); i++) {
        Ci3Variable& first = c.vars[i];
        if (!first.roster || first.part || first.furtherParts == 0) continue;
        // Copied, because the loop below renames the first member as well.
        std::string group = first.name;
        // The list is complete before the loop starts, since the loop clears the links it was made
        // from.
        std::vector<int> members = Members(c, first);
        for (size_t k = 0; k < members.size(); k++) {
            Ci3Variable& m = c.vars[members[k]];
            char name[40];
            snprintf(name, sizeof name, "%s.%d", group.c_str(), (int)k + 1);
            lstrcpynA(m.name, name, sizeof m.name);
            m.part = m.nextPart = m.furtherParts = 0;
            if (k > 0) {
                m.text = first.text;
                m.highest = first.highest;
                m.labelCount = first.labelCount;
                m.responses = first.responses;
            }
        }
    }
}

// Settles the types that the DATA LIST left open; 3 and 4 stay as they are. Labels, where there
// are any, set the number of responses, otherwise the data does.
void DecideTypes(Ci3& c) {
    for (auto& v : c.vars) {
        if (v.part || v.type == 3 || v.type == 4) continue;
        bool parts = v.furtherParts > 0;
        if (v.labelCount > 0) {
            // With labels, a group whose highest code is 0 or 1 has one yes/no field per response
            // (1); a higher code means that the fields hold code numbers (6).
            v.type = !parts ? 0 : (v.highest <= 1 ? 1 : 6);
            v.responses = v.labelCount;
        } else if (!parts) {
            v.type = 0;
            v.responses = v.highest;
        } else if (v.highest < 2) {
            v.type = 1;
            // In a 0/1 group without labels each member stands for one response, hence the first
            // plus its further parts.
            v.responses = v.furtherParts + 1;
        } else {
            v.type = 6;
            v.responses = v.highest;
        }
    }
}

// Gives the written variables consecutive columns in list order. A single question takes one
// column for ten codes, so 23 codes need (23 + 9) / 10 = 3 columns; multiple questions take one
// column per response, and the others keep their old width.
void Layout(Ci3& c) {
    c.total = 0;
    for (auto& v : c.vars) {
        if (v.part) continue;
        v.newStart = c.total + 1;
        if ((v.type == 0 || v.type == 1 || v.type == 6) && v.responses < 1) {
            // Neither labels nor a code in the data: an entry without responses, which no load reads.
            c.area->leftOut.push_back(std::string(v.name) + ": it has neither labels nor codes in the data");
            v.newStart = 0;
        } else if (v.type == 0)
            c.total += (v.responses + 9) / 10;
        else if (v.type == 1 || v.type == 6)
            c.total += v.responses;
        else if (v.type == 3 || v.type == 4)
            c.total += v.width;
        else
            v.newStart = 0;
    }
}

// WriteMaster and Convert both select by this test, so the entries described and the columns
// filled are the same.
bool Written(const Ci3Variable& v) {
    return !v.part && v.newStart > 0 &&
           (v.type == 0 || v.type == 1 || v.type == 3 || v.type == 4 || v.type == 6);
}

// Writes the master file's lines. Returns -1 when a head, "Q E", the control section or the end failed.
int WriteMaster(Ci3& c) {
    ImportArea* a = c.area;
    ImportCopy(a->description, sizeof a->description, "From Ci3");
    a->serialLocation = 1;
    a->serialLength = 9;
    a->highestColumn = c.total;
    if (ImportWriteHeader(c.hwnd, a)) return -1;
    for (auto& v : c.vars) {
        if (!Written(v)) continue;
        int32_t offset = v.text;
        // TempRead moves the local offset on to the first label, so the labels below are read in
        // sequence. Split roster members share one stored text, and each starts again from its own
        // copy of the offset.
        std::string text = offset >= 0 ? TempRead(c, &offset) : std::string(v.name);
        std::string name = v.name;
        // The end of the name is kept rather than its beginning, so that the number of a split
        // roster member survives.
        if (name.size() > 30) name = name.substr(name.size() - 30);
        bool choice = v.type == 0 || v.type == 1 || v.type == 6;
        // A fault in the entry's name is told at the variable's line of the DATA LIST.
        a->entryFile = c.tab;
        a->entryStart = v.at;
        int head = ImportWriteQuestion(
            c.hwnd, a, {name.c_str(), text.c_str(), "", v.type, v.newStart, choice ? 0 : v.width, 0});
        // Set back to -1, so that later messages refer to the line last read again.
        a->entryFile = -1;
        if (head) return -1;
        if (choice) {
            int labels = v.text >= 0 ? v.labelCount : 0;
            for (int code = 1; code <= v.responses; code++) {
                ImportResponse r{};
                if (code <= labels)
                    ImportCopy(r.text, sizeof r.text, TempRead(c, &offset).c_str());
                else
                    snprintf(r.text, sizeof r.text, "CODE %d", code);
                // In a multiple question each response has its own column: with newStart 21, code
                // 3 lies in column 23. For a single question the column stays 0.
                if (v.type != 0) r.column = v.newStart + code - 1;
                // Writing goes on after a failed response line, but the fault keeps the master
                // file from being committed.
                if (ImportWriteResponse(c.hwnd, a, &r)) c.diskError = c.masterFault = 1;
            }
        }
        if (ImportWriteQuestionEnd(c.hwnd, a)) return -1;
    }
    return ImportWriteEnd(c.hwnd, a);
}

void Convert(Ci3& c) {
    std::string out;
    try {
        out.assign(c.total + 3, ' ');
    } catch (...) {
        MessageShow(c.hwnd, 102, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!ToData(c)) return;
    ReadCases(c, [&] {
        // Every case starts from a blank record, so what is not answered or out of range stays
        // blank.
        out.assign(c.total, ' ');
        for (auto& v : c.vars) {
            if (!Written(v)) continue;
            int s = v.newStart - 1;
            if (v.type == 0) {
                long n = Field(c, v);
                // Code 13 puts a "3" in the second column, code 10 a "0" in the first. Codes
                // outside 1 to the number of responses are left out, which also keeps the write
                // inside the question's columns.
                if (n >= 1 && n <= v.responses) out[s + (n - 1) / 10] = (char)('0' + n % 10);
            } else if (v.type == 1 || v.type == 6) {
                int k = 0;
                for (int j : Members(c, v)) {
                    long n = Field(c, c.vars[j]);
                    // In a 0/1 group the member's position chooses the column: a 1 in the third
                    // field marks the third column. In a code group the code itself does, so code
                    // 5 marks the fifth column whichever field holds it.
                    if (v.type == 1) {
                        if (n == 1 && k < v.responses) out[s + k] = '1';
                    } else if (n >= 1 && n <= v.responses) {
                        out[s + n - 1] = '1';
                    }
                    k++;
                }
            } else if (v.type == 3) {
                std::string f = FieldText(c, v);
                size_t k = 0;
                while (k < f.size() && f[k] == ' ')
                    f[k++] = '0';
                // The leading blanks are zeros by now, so the minus sign moves to the front: "
                // -5" became "00-5" and ends as "-005".
                if (k < f.size() && f[k] == '-') {
                    f[k] = '0';
                    f[0] = '-';
                }
                out.replace(s, v.width, f);
            } else if (v.type == 4) {
                out.replace(s, v.width, FieldText(c, v));
            }
        }
        std::string rec = out + "\r\n";
        DWORD written = 0;
        if (!WriteFile(c.data, rec.data(), (DWORD)rec.size(), &written, nullptr) || written != rec.size())
            c.diskError = 1;
    });
}

} // namespace

int ImportCi3File(HWND hwnd, const char* masterPath, const char* alpPath) {
    // Declared out here, with the two path buffers, because the cleanup still needs them after the
    // work has returned.
    Ci3 c;
    c.hwnd = hwnd;
    char dataPath[260] = {};
    char dataTemp[270] = {};
    auto work = [&](ImportArea* area, const std::function<void()>& busy) {
        c.area = area;
        char name[260], ext[8];
        SplitPathName(masterPath, area->projectFolder, sizeof area->projectFolder, area->projectName,
                      sizeof area->projectName, nullptr, 0);
        // Only the folder and the stem of the chosen path are used; the three source files are
        // looked up beside each other with their own extensions.
        SplitPathName(alpPath, area->sourceFolder, sizeof area->sourceFolder, name, sizeof name, ext,
                      sizeof ext);
        static const char* const exts[3] = {"tab", "alp", "asc"};
        bool missing = false;
        for (int i = 0; i < 3 && !missing; i++) {
            ComposePath(area->derived[i], sizeof area->derived[i], area->sourceFolder, name, exts[i]);
            if (GetFileAttributesA(area->derived[i]) == INVALID_FILE_ATTRIBUTES) {
                MessageShowText(hwnd, 107, area->derived[i], MB_OK | MB_ICONEXCLAMATION);
                missing = true;
            }
        }
        if (missing) return -1;
        ComposePath(dataPath, sizeof dataPath, area->projectFolder, area->projectName, "asc");
        if (GetFileAttributesA(dataPath) != INVALID_FILE_ATTRIBUTES) {
            MessageShowText(hwnd, 758, dataPath, MB_OK | MB_ICONEXCLAMATION);
            if (MessageShowText(hwnd, 759, dataPath, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES)
                return -1;
        }
        ImportCopy(area->dataFile, sizeof area->dataFile, dataPath);
        // The data is converted beside its file and takes its name only with the new master file, so
        // that a refused import leaves the old data file as it was.
        snprintf(dataTemp, sizeof dataTemp, "%s.new", dataPath);
        c.data = CreateFileA(dataTemp, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (c.data == INVALID_HANDLE_VALUE) {
            MessageShowText(hwnd, 109, dataPath, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        ComposePath(area->masterPath, sizeof area->masterPath, area->projectFolder, area->projectName, "zdf");
        if (ImportOutputCreate(hwnd, area) != 0) return -1;
        ComposePath(area->derived[3], sizeof area->derived[3], area->projectFolder, area->projectName, "tmp");
        c.temp = CreateFileA(area->derived[3], GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (c.temp == INVALID_HANDLE_VALUE) {
            MessageShowText(hwnd, 107, area->derived[3], MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        // The order in which Convert writes single codes: 1 to 9, then 0 for the tenth.
        ImportCopy(area->codeOrder, sizeof area->codeOrder, "1234567890");
        ImportCopy(area->switches, sizeof area->switches, "DL    A  E S F");
        area->cardRecordLength = 80;
        busy();
        c.tab = ImportLoadFile(hwnd, area, area->derived[0]);
        if (c.tab < 0 || area->sourceFault) return -1;
        bool atBegin = false;
        // The second call needs the vector sized by the first, and its value of atBegin is the one
        // that counts.
        if (ReadList(c, 1, &atBegin) || ReadList(c, 2, &atBegin)) return -1;
        Group(c);
        if (c.records > MAX_RECORDS) {
            Plain(hwnd, "Too much data");
            return -1;
        }
        c.buffers.assign(c.records, std::string());
        // When the list ended at BEGIN DATA the reader already stands at the first case; after a
        // lone full stop the line must still be found.
        if (!atBegin && !ToData(c)) {
            Plain(hwnd, "Begin data not found in SPSS file");
            return -1;
        }
        // Finds the highest code of each undecided group over all its members. DecideTypes needs
        // it to tell 0/1 fields from code fields and to count responses where there are no labels.
        ReadCases(c, [&] {
            for (auto& v : c.vars) {
                if (v.part || v.type != -1) continue;
                for (int j : Members(c, v)) {
                    long n = Field(c, c.vars[j]);
                    if (n > v.highest) v.highest = (int32_t)n;
                }
            }
        });
        int alp = ImportLoadFile(hwnd, area, area->derived[1]);
        if (alp < 0 || area->sourceFault) return -1;
        ReadQuestions(c, alp);
        if (area->sourceFault) return -1;
        int asc = ImportLoadFile(hwnd, area, area->derived[2]);
        if (asc < 0 || area->sourceFault) return -1;
        ReadRosters(c, asc);
        SplitRosters(c);
        DecideTypes(c);
        Layout(c);
        if (WriteMaster(c) != 0) {
            // A source fault has already had its own message, so the disk message is left out.
            if (!area->sourceFault) DiskErrors(hwnd);
            return -1;
        }
        Convert(c);
        if (!FlushFileBuffers(c.data)) c.diskError = 1;
        // The handle must be closed before the file can be moved below, and the marker keeps the
        // cleanup from closing it a second time.
        CloseHandle(c.data);
        c.data = INVALID_HANDLE_VALUE;
        if (c.diskError) DiskErrors(hwnd);
        // The master file is committed first; if that fails or is refused, the old data file has
        // not been touched.
        if (c.masterFault || c.diskError || ImportOutputCommit(hwnd, area) != 0) return -1;
        while (!MoveFileExA(dataTemp, dataPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            if (MessageShowFile(hwnd, MSG_FILE_MOVE, dataPath, MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
                IDRETRY)
                break;
        }
        // A .new file that still exists means that the move did not succeed; the import then
        // reports failure and the cleanup deletes the file.
        if (GetFileAttributesA(dataTemp) != INVALID_FILE_ATTRIBUTES) return -1;
        ImportClosingBox(hwnd, area, area->leftOut);
        return 0;
    };
    // Runs after success and failure alike, so each item is released only if it was made. After a
    // successful move there is no .new file left to delete.
    auto done = [&](ImportArea* area) {
        if (c.data != INVALID_HANDLE_VALUE) CloseHandle(c.data);
        if (dataTemp[0] != 0) DeleteFileA(dataTemp);
        if (c.temp != INVALID_HANDLE_VALUE) {
            CloseHandle(c.temp);
            DeleteFileA(area->derived[3]);
        }
    };
    return ImportRun(hwnd, work, done);
}

// Does nothing when the operator chooses no source.
void ImportCi3(HWND hwnd, const char* masterPath) {
    std::string path;
    if (ImportChooseSource(hwnd, masterPath, 1, &path)) ImportCi3File(hwnd, masterPath, path.c_str());
}
