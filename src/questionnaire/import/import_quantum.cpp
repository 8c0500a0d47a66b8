/*
 * Reads a Quantum spec and writes its axes as questions, variables and base filters of a new
 * master file. ImportQuantumFile walks the spec twice: the first pass marks the data columns in
 * use, the second writes the header and then the entries. For an "l" statement, Axis reads the
 * options and WriteAxis rereads the same statements several times through QuantumElement, going
 * back with saved positions. The ImportArea carries the shared state: include stack, column
 * letters, names, the punch-to-response map, and phase, which decides whether reading a condition
 * may write entries.
 */
#include "questionnaire/import/import_quantum.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"

namespace {

// A punch is handled as its position in this string, 0 to 11: '1' is 0, '0' is 9, '-' is 10 and
// '&' is 11. kLabels runs parallel to it for names and texts, so position 10 is shown as X; both
// strings must keep the same order.
const char kPunches[] = "1234567890-&";
const char kLabels[] = "1234567890XV";

bool StartsI(const char* text, const char* key) {
    return _strnicmp(text, key, strlen(key)) == 0;
}

// Works on an offset rather than a pointer, so the readers can share one position and pass it on
// from call to call.
void SkipBlanks(const char* text, int* p) {
    while (text[*p] == ' ' || text[*p] == '\t')
        (*p)++;
}

bool Blank(const char* line) {
    for (; *line; line++)
        if (*line != ' ' && *line != '\t') return false;
    return true;
}

// Stops the import after a fixed limit was passed.
void Limit(HWND hwnd, ImportArea* area, const char* text) {
    // The box is shown once, for the first limit passed. The flag set below makes
    // QuantumReadStatement return -1, which ends the reading loops.
    if (!area->limitHit) ShowMessageBox(hwnd, text, "ZARPO", MB_OK | MB_ICONWARNING);
    area->limitHit = 1;
}

// Returns the place in the list plus one, so that 0 can mean "not found". The map of punches
// stores the same kind of number, which is why its users subtract 1 before indexing names. Case is
// ignored.
int FindName(ImportArea* area, const std::string& name) {
    for (size_t i = 0; i < area->names.size(); i++)
        if (lstrcmpiA(area->names[i].c_str(), name.c_str()) == 0) return (int)i + 1;
    return 0;
}

// Gives the new entry's number, counted from 1, or 0 when the list is full. It doesn't look for
// duplicates; a caller that may meet a name twice asks FindName first.
int AddName(HWND hwnd, ImportArea* area, const std::string& name) {
    if ((int)area->names.size() >= IMPORT_MAX_NAMES) {
        Limit(hwnd, area, "Too many entries for one Quantum spec import (at most 10,000)");
        return 0;
    }
    area->names.push_back(name);
    return (int)area->names.size();
}

// The second number may be left out: a format with a single %d ignores the extra argument. Results
// are cut at 199 characters.
std::string Fmt(const char* format, int a, int b = 0) {
    char buf[200];
    snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

std::string FmtS(const char* format, int a, const char* s) {
    char buf[200];
    snprintf(buf, sizeof buf, format, a, s);
    return buf;
}

// Writes a numeric entry for a run of columns, unless this is a read-only phase (0) or the name is
// already there. Column 12 with width 3 gives "_L12_I" with the text "Data location 12 width 3".
void IntegerEntry(HWND hwnd, ImportArea* area, int column, int width) {
    std::string name = Fmt("_L%d_I", column);
    if (area->phase == 0 || FindName(area, name)) return;
    if (!AddName(hwnd, area, name)) return;
    ImportWriteQuestion(
        hwnd, area,
        {name.c_str(), Fmt("Data location %d width %d", column, width).c_str(), "", 3, column, width, 0});
    ImportWriteQuestionEnd(hwnd, area);
}

// Letter value (optional) plus column number; -1 when no number.
int ReadColumn(ImportArea* area, const char* text, int* p, int* column) {
    // The letter is an offset set by "col(a)=...": with a at 100, "a5" gives column 105, while
    // plain "5" gives 5. The output is left untouched when no number follows.
    int letter = -1;
    QuantumReadLetter(text, p, &letter);
    int value = 0;
    if (QuantumReadNumber(text, p, &value) < 0) return -1;
    *column = value + (letter >= 0 ? area->letters[letter] : 0);
    return 0;
}

// Adds the text whole or not at all, so a condition that is full is not cut in the middle of a
// name. The strict comparison keeps a place for the closing zero.
void Append(ImportArea* area, const std::string& text) {
    size_t len = strlen(area->condition);
    if (len + text.size() < sizeof area->condition)
        memcpy(area->condition + len, text.c_str(), text.size() + 1);
}

} // namespace

// Case is ignored. On success the position stands behind the word; on failure the leading blanks
// have still been passed, which does no harm because the other readers skip them too.
int QuantumMatch(const char* text, int* position, const char* word) {
    SkipBlanks(text, position);
    if (StartsI(text + *position, word)) {
        *position += (int)strlen(word);
        return 1;
    }
    return 0;
}

// Takes the text up to the next ";" and steps over it, trimming blanks at both ends. An empty
// item, as between ";;", still returns 0 with an empty buffer; -1 comes when the text is used up,
// so callers can loop until then. An item longer than the buffer is cut, but the position moves
// past all of it.
int QuantumReadItem(const char* text, int* position, char* buffer, int size) {
    if (size > 0) buffer[0] = 0;
    SkipBlanks(text, position);
    if (text[*position] == 0) return -1;
    int start = *position;
    while (text[*position] != 0 && text[*position] != ';')
        (*position)++;
    int end = *position;
    if (text[*position] == ';') (*position)++;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        end--;
    int n = end - start;
    if (n > size - 1) n = size - 1;
    if (size > 0) {
        memcpy(buffer, text + start, n);
        buffer[n] = 0;
    }
    return 0;
}

// Gives 0 for "a" up to 25 for "z" in either case, the index into the area's letters. Without a
// letter the index is -1 and the position stays, so a plain number can be read next.
int QuantumReadLetter(const char* text, int* position, int* index) {
    SkipBlanks(text, position);
    char c = text[*position];
    if (isalpha((unsigned char)c)) {
        *index = tolower((unsigned char)c) - 'a';
        (*position)++;
        return 0;
    }
    *index = -1;
    return -1;
}

// Reads an unsigned number; a sign counts as no number and gives -1.
int QuantumReadNumber(const char* text, int* position, int* value) {
    SkipBlanks(text, position);
    *value = 0;
    if (!isdigit((unsigned char)text[*position])) return -1;
    long v = 0;
    while (isdigit((unsigned char)text[*position])) {
        // Keeps the value within an int: the last digit is taken while v is at most 99,999,999, so
        // the result can't pass 999,999,999. Further digits are stepped over but not added,
        // leaving the position behind the whole number.
        if (v < 100000000) v = v * 10 + (text[*position] - '0');
        (*position)++;
    }
    *value = (int)v;
    return 0;
}

// Accepts digits and points without a sign. With two points, as in "1.2.3", the position passes
// all of it, while atof stops at the second point and gives 1.2.
int QuantumReadDecimal(const char* text, int* position, double* value) {
    SkipBlanks(text, position);
    *value = 0;
    int start = *position;
    while (isdigit((unsigned char)text[*position]) || text[*position] == '.')
        (*position)++;
    if (*position == start) return -1;
    *value = atof(std::string(text + start, *position - start).c_str());
    return 0;
}

// Remembers the include stack as well as the place in the loaded files, because reading on can
// open an include or leave one. Restoring just the current file's position would not undo that.
void QuantumSavePosition(ImportArea* area, QuantumPosition* save) {
    save->stack = area->includes;
    save->positions.clear();
    for (int i = 0; i < area->fileCount; i++)
        save->positions.push_back(area->files[i].position);
}

// Files loaded after the save keep their positions; that is harmless, since OpenInclude sets a
// file back to its start when it is opened again. Column letters and the punch value are not part
// of the save: reading an include line again sets them again.
void QuantumRestorePosition(ImportArea* area, const QuantumPosition* save) {
    area->includes = save->stack;
    for (size_t i = 0; i < save->positions.size() && (int)i < area->fileCount; i++)
        area->files[i].position = area->files[i].lineStart = save->positions[i];
}

// Marks a column as used and returns 0 for one outside the record. In layout 2 a column is the
// card times 100 plus the place in the card: 512 is card 5, column 12, and 500 is refused because
// its place is 0. In the other layout the highest column seen is kept as well.
int QuantumUseColumn(ImportArea* area, int column) {
    if (area->recordLayout == 2) {
        int card = column / 100, inCard = column % 100;
        if (card < 1 || card > 999 || inCard < 1) return 0;
    } else {
        if (column < 1 || column > 350000) return 0;
        if (column > area->highestColumn) area->highestColumn = column;
    }
    area->columnMap[column].used = 1;
    return 1;
}

namespace {

// The next non-empty line across file ends; includes are opened when open is set.
int NextLine(HWND hwnd, ImportArea* area, char* line, int size) {
    for (;;) {
        if (area->includes.empty()) return -1;
        int file = area->includes.back();
        if (ImportLineIn(hwnd, area, file, line, size) < 0) {
            // The outermost file stays on the stack when it ends, so a later call finds it there
            // and returns -1 again. An included file is taken off, and reading goes on behind its
            // include line.
            if (area->includes.size() == 1) return -1;
            area->includes.pop_back();
            continue;
        }
        if (!Blank(line)) return 0;
    }
}

// A setting given on an include line or after a grid row: "col(a)=100", "punch(p)='5'", "tl1=", "tl2=".
// On include lines "{" is the punch of 0.
void ReadSettingItem(ImportArea* area, const char* item, bool braceIsZero) {
    // Items that match none of the forms are passed over. "col(a)=100" stores 100 for letter a,
    // which ReadColumn then adds to column numbers. A setting stays in force until another one
    // replaces it or a pass starts afresh.
    int q = 0;
    if (QuantumMatch(item, &q, "col(")) {
        int letter = -1, value = 0;
        if (QuantumReadLetter(item, &q, &letter) == 0 && QuantumMatch(item, &q, ")=") &&
            QuantumReadNumber(item, &q, &value) == 0)
            area->letters[letter] = value;
    } else if (QuantumMatch(item, &q, "punch(p)='")) {
        const char* c = strchr(kPunches, item[q]);
        if (braceIsZero && item[q] == '{') c = kPunches + 9;
        // strchr also finds the closing zero of the list, so an item that ends here must be ruled
        // out by itself. A letter that is no punch, or one without its closing quote, leaves -1,
        // and ReadPunches then refuses "p".
        area->punchValue = (c != nullptr && item[q] != 0 && item[q + 1] == '\'') ? (int)(c - kPunches) : -1;
    } else if (QuantumMatch(item, &q, "tl1=")) {
        lstrcpynA(area->tl1, item + q, sizeof area->tl1);
    } else if (QuantumMatch(item, &q, "tl2=")) {
        lstrcpynA(area->tl2, item + q, sizeof area->tl2);
    }
}

void OpenInclude(HWND hwnd, ImportArea* area, const char* line) {
    int p = 8; // "#include" or "*include"
    char item[1025];
    if (QuantumReadItem(line, &p, item, sizeof item) < 0) return;
    char folder[260], full[260], path[260];
    SplitPathName(area->sourcePath, folder, sizeof folder, nullptr, 0, nullptr, 0);
    ComposePath(path, sizeof path, folder, item, "");
    // A name with a drive or a leading backslash is used as it stands; other names are taken from
    // the folder of the spec.
    if (strchr(item, ':') != nullptr || item[0] == '\\') lstrcpynA(path, item, sizeof path);
    if (GetFullPathNameA(path, sizeof full, full, nullptr) == 0) lstrcpynA(full, path, sizeof full);
    int file = ImportLoadFile(hwnd, area, full);
    if (file < 0) return; // refused: the include line is passed over
    for (int f : area->includes)
        if (f == file) {
            // A file that includes itself, directly or through others, would never end.
            MessageShowText(hwnd, 200, full, MB_OK | MB_ICONEXCLAMATION);
            area->limitHit = 1;
            return;
        }
    // The stack also holds the spec itself, so this allows IMPORT_MAX_INCLUDES files to be open
    // below it.
    if ((int)area->includes.size() > IMPORT_MAX_INCLUDES) {
        MessageShowText(hwnd, 200, full, MB_OK | MB_ICONEXCLAMATION);
        area->limitHit = 1;
        return;
    }
    // The same file may be included many times, and its position is left at the end by the reading
    // before, so it has to start over here.
    area->files[file].position = area->files[file].lineStart = 0;
    area->includes.push_back(file);
    // The rest of the include line holds settings for the file, taken before its first line is
    // read.
    while (QuantumReadItem(line, &p, item, sizeof item) == 0)
        ReadSettingItem(area, item, true);
}

} // namespace

// Delivers one line as the statement and a look at the line after it. An include line is opened
// here but still returned as a statement; callers pass over it because it matches none of their
// keywords, and the next line then comes from the included file. Returns -1 at the end of the spec
// or once a limit was hit.
int QuantumReadStatement(HWND hwnd, ImportArea* area, char* statement, int size, char* next, int nextSize) {
    if (size > 0) statement[0] = 0;
    if (nextSize > 0) next[0] = 0;
    if (area->limitHit) return -1;
    if (NextLine(hwnd, area, statement, size) < 0) return -1;
    // The place is noted before the look-ahead below, which reads another line and may even change
    // files.
    area->statementFile = area->lastFile;
    area->statementStart = area->files[area->lastFile].lineStart;
    int p = 0;
    SkipBlanks(statement, &p);
    if (StartsI(statement + p, "#include") || StartsI(statement + p, "*include")) {
        OpenInclude(hwnd, area, statement + p);
        if (area->limitHit) return -1;
    }
    // The look-ahead is undone completely, so that the next call delivers that line as its
    // statement. It is saved after an include was opened, which lets "next" show the first line of
    // the included file. An include line seen in the look-ahead isn't opened.
    QuantumPosition save;
    QuantumSavePosition(area, &save);
    NextLine(hwnd, area, next, nextSize);
    QuantumRestorePosition(area, &save);
    return 0;
}

namespace {

// A condition's text and the place reached in it, shared by the helpers that read it.
struct ConditionCursor {
    const char* text;
    int p;
};

// "(", ")", ".and." or ".or." between the tests of a condition; false when none stands next.
bool ConditionJoiner(ImportArea* area, ConditionCursor& c) {
    // Copies the joiner into the condition in the master file's notation: ".and." becomes "." and
    // ".or." becomes "+", while brackets stay as they are.
    SkipBlanks(c.text, &c.p);
    char ch = c.text[c.p];
    if (ch == '(' || ch == ')') {
        Append(area, std::string(1, ch));
        c.p++;
        return true;
    }
    if (QuantumMatch(c.text, &c.p, ".and.")) {
        Append(area, ".");
        return true;
    }
    if (QuantumMatch(c.text, &c.p, ".or.")) {
        Append(area, "+");
        return true;
    }
    return false;
}

// "c12", "c(12)" or "c(a1,a5)": the first column and the width, 0 unless a last column is given.
bool ReadColumnTerm(ImportArea* area, ConditionCursor& c, int* first, int* width) {
    // With a at 100, "c(a1,a5)" gives first 101 and width 5. "c12" and "c(12)" leave the width at
    // the caller's 0, which tells QuantumCondition that a single column was named.
    if (c.text[c.p] != 'c' && c.text[c.p] != 'C') return false;
    c.p++;
    bool bracket = c.text[c.p] == '(';
    if (bracket) c.p++;
    if (ReadColumn(area, c.text, &c.p, first) < 0) return false;
    if (!bracket) return true;
    if (c.text[c.p] == ',') {
        c.p++;
        int last = 0;
        if (ReadColumn(area, c.text, &c.p, &last) < 0) return false;
        *width = last - *first + 1;
    }
    if (c.text[c.p] != ')') return false;
    c.p++;
    return true;
}

// The comparison after a column: 0 .eq. to 5 .in., -1 none.
int ReadOperator(ConditionCursor& c) {
    // The index is the result: ReadValueTest uses it to pick the form of the test, so the order
    // here must match its list, with ".in." last.
    static const char* const ops[] = {".eq.", ".gt.", ".lt.", ".ge.", ".le.", ".in."};
    for (int i = 0; i < 6; i++)
        if (QuantumMatch(c.text, &c.p, ops[i])) return i;
    return -1;
}

// The value after the comparison, as a test of the entry: "$name/5", "$name/>4", "$name/2..7".
bool ReadValueTest(ConditionCursor& c, int op, const std::string& name, std::string* test) {
    char buf[100];
    if (op < 5) {
        int v = 0;
        if (QuantumReadNumber(c.text, &c.p, &v) < 0) return false;
        static const char* const forms[] = {"$%s/%d", "$%s/>%d", "$%s/<%d", "$%s/>%d", "$%s/<%d"};
        // The target notation has ">" and "<" but the forms hold no "or equal", so the bound moves
        // by one: ".ge.4" becomes "/>3" and ".le.4" becomes "/<5". This is exact because the
        // values are whole numbers.
        int value = op == 3 ? v - 1 : op == 4 ? v + 1 : v;
        snprintf(buf, sizeof buf, forms[op], name.c_str(), value);
    } else {
        int a = 0, b = 0;
        // After ".in." one value or one range in brackets is accepted: "(2:7)" gives "2..7" and
        // "(5)" a plain test for 5.
        if (!QuantumMatch(c.text, &c.p, "(") || QuantumReadNumber(c.text, &c.p, &a) < 0) return false;
        if (QuantumMatch(c.text, &c.p, ":")) {
            if (QuantumReadNumber(c.text, &c.p, &b) < 0 || !QuantumMatch(c.text, &c.p, ")")) return false;
            snprintf(buf, sizeof buf, "$%s/%d..%d", name.c_str(), a, b);
        } else {
            if (!QuantumMatch(c.text, &c.p, ")")) return false;
            snprintf(buf, sizeof buf, "$%s/%d", name.c_str(), a);
        }
    }
    *test = buf;
    return true;
}

// A column or field read as a number: its integer entry, and the comparison as a test of it. false ends
// the condition.
bool ValueTest(HWND hwnd, ImportArea* area, ConditionCursor& c, int first, int width, int op) {
    // A single column comes with width 0, and its number is one digit wide.
    if (width <= 0) width = 1;
    for (int k = 0; k < width; k++)
        if (!QuantumUseColumn(area, first + k)) break;
    // The entry is made even when no comparison follows, since the column is then still wanted as
    // a number; the condition simply ends there without a test.
    IntegerEntry(hwnd, area, first, width);
    std::string test;
    if (op < 0 || !ReadValueTest(c, op, Fmt("_L%d_I", first), &test)) return false;
    // Stops adding tests near 1,000 characters, so that the condition ends behind a complete test.
    if (strlen(area->condition) >= 980) return false;
    Append(area, test);
    return true;
}

// The punches between the quotes ("1/4" a range, "p" the include's punch): their positions, at most 12.
// false when a letter is no punch.
bool ReadPunches(ImportArea* area, ConditionCursor& c, std::vector<int>* positions) {
    // Positions before a wrong letter stay in the list even though false is returned, and
    // PunchTest still uses them. For '1/4', prev is 0 when the slash is met; the 4 has position 3,
    // so 1 and 2 are filled in before 3 is added, giving 0, 1, 2, 3.
    int prev = -1;
    bool range = false;
    while (c.text[c.p] != 0 && c.text[c.p] != '\'' && positions->size() < 12) {
        char ch = c.text[c.p];
        int pos = -1;
        // A slash needs a punch before it; at the start it falls through, is found in no list and
        // ends the reading.
        if (ch == '/' && prev >= 0) {
            range = true;
            c.p++;
            continue;
        }
        if (ch == 'p' || ch == 'P')
            pos = area->punchValue;
        else if (ch == '{')
            pos = 9;
        else if (strchr(kPunches, ch) != nullptr)
            pos = (int)(strchr(kPunches, ch) - kPunches);
        if (pos < 0) return false;
        c.p++;
        if (range) {
            for (int k = prev + 1; k < pos && positions->size() < 12; k++)
                positions->push_back(k);
            range = false;
        }
        if (positions->size() < 12) positions->push_back(pos);
        prev = pos;
    }
    return true;
}

// The punches that already have a response, as tests of it; the others, not yet written, come back.
std::vector<int> AppendKnownPunches(ImportArea* area, int first, const std::vector<int>& positions) {
    // Several punches mean "one of them", hence the brackets and "+". A punch already held as
    // response 2 of entry Q5 gives "$Q5/2". Punches without a response add nothing now; once they
    // have been written, reading the condition again finds them. If none is known, just "()" is
    // left, which QuantumCondition turns into "F" when no other test stands beside it.
    std::vector<int> fresh;
    if (positions.size() > 1) Append(area, "(");
    QuantumColumn& col = area->columnMap[first];
    bool added = false;
    for (int pos : positions) {
        if (col.entry[pos] > 0) {
            if (strlen(area->condition) >= 980) break;
            if (added) Append(area, "+");
            Append(area, "$" + area->names[col.entry[pos] - 1] + "/" + std::to_string(col.response[pos]));
            added = true;
        } else {
            fresh.push_back(pos);
        }
    }
    if (positions.size() > 1) Append(area, ")");
    return fresh;
}

std::string CodeText(int column, int pos) {
    return FmtS("Data location %d code %s", column, std::string(1, kLabels[pos]).c_str());
}

// A question of the column with a response for each new punch; a single punch alone is written in the
// second phase only.
void WriteFreshPunches(HWND hwnd, ImportArea* area, int first, const std::vector<int>& fresh, bool simple) {
    // A lone punch is not written at once, because the axis itself can become the question that
    // holds it; newPunch tells WriteAxis so. Phase 2 is used for base filters, which have no such
    // axis. Punches in a group or a longer condition get their own question from phase 1 on.
    if (simple) area->newPunch = 1;
    bool write = simple ? area->phase == 2 : area->phase >= 1;
    if (!write) return;
    // The question is named after its first new punch. New positions 2 and 3 of column 12 give
    // "_L12_3" with two responses: code 3 as number 1 and code 4 as number 2.
    std::string name = FmtS("_L%d_%s", first, std::string(1, kLabels[fresh[0]]).c_str());
    int number = AddName(hwnd, area, name);
    if (number <= 0) return;
    ImportWriteQuestion(hwnd, area, {name.c_str(), CodeText(first, fresh[0]).c_str(), "", 1, first, 0, 0});
    int r = 0;
    for (int pos : fresh) {
        ImportResponse resp{};
        lstrcpynA(resp.text, CodeText(first, pos).c_str(), sizeof resp.text);
        resp.column = first;
        resp.punch = pos;
        ImportWriteResponse(hwnd, area, &resp);
        QuantumColumn& cm = area->columnMap[first];
        // From here on AppendKnownPunches finds the punch. The numbers must follow the order in
        // which the responses are written, counted from 1.
        cm.entry[pos] = number;
        cm.response[pos] = ++r;
    }
    ImportWriteQuestionEnd(hwnd, area);
}

// "='1/3'" after a column: tests of the punches' responses. false ends the condition.
bool PunchTest(HWND hwnd, ImportArea* area, ConditionCursor& c, int first, int* outPunch) {
    // Has to be noted before AppendKnownPunches adds to the condition, as it decides below whether
    // the punch stands alone.
    bool before = area->condition[0] != 0; // a bracket or joiner stands before it
    SkipBlanks(c.text, &c.p);
    if (c.text[c.p] == '=') c.p++;
    if (c.text[c.p] != '\'') {
        area->newPunch = 1;
        return false;
    }
    c.p++;
    std::vector<int> positions;
    bool ok = ReadPunches(area, c, &positions);
    if (c.text[c.p] == '\'') c.p++;
    // Exactly one punch is reported to the caller, so that ResponseOptions can tie the response to
    // that column and punch.
    if (positions.size() == 1) {
        *outPunch = positions[0];
        area->punchCount = 1;
    }
    // Tests come first, writing second: the condition built by this call lacks the punches written
    // just below, and a second reading is needed to get them.
    std::vector<int> fresh = AppendKnownPunches(area, first, positions);
    if (!fresh.empty()) WriteFreshPunches(hwnd, area, first, fresh, positions.size() == 1 && !before);
    return ok;
}

} // namespace

// Translates a "c=" condition into area->condition, test by test, until something can't be read;
// what was built so far is kept. With "c=c(12,13).ge.5" the column is 12, the width 2 and the
// condition "$_L12_I/>4". Text without "c=" or without a usable test gives "F". Depending on the
// phase, missing entries are written on the way.
int QuantumCondition(HWND hwnd, ImportArea* area, const char* text, int* outColumn, int* outWidth,
                     int* outPunch) {
    *outColumn = 0;
    *outWidth = 0;
    *outPunch = -1;
    area->punchCount = 0;
    area->condition[0] = 0;
    ConditionCursor cur{text, 0};
    if (!QuantumMatch(text, &cur.p, "c=")) {
        lstrcpyA(area->condition, "F");
        return 0;
    }
    bool compound = false;
    for (;;) {
        if (ConditionJoiner(area, cur)) {
            compound = true;
            continue;
        }
        int first = 0, width = 0;
        if (!ReadColumnTerm(area, cur, &first, &width)) break;
        *outColumn = first;
        *outWidth = width;
        if (!QuantumUseColumn(area, first)) break;
        int op = ReadOperator(cur);
        // A comparison or a width means the columns are read as a number; a single column without
        // a comparison is tested for punches.
        bool more = op >= 0 || width > 0 ? ValueTest(hwnd, area, cur, first, width, op)
                                         : PunchTest(hwnd, area, cur, first, outPunch);
        if (!more) break;
    }
    // With a bracket or joiner no single column or punch stands for the whole condition, so the
    // outputs are cleared and callers work with the text alone.
    if (compound) {
        *outColumn = 0;
        *outWidth = 0;
        *outPunch = -1;
        area->punchCount = 0;
    }
    // A "$" starts a test, so its absence means that just brackets or joiners were collected.
    if (strchr(area->condition, '$') == nullptr) lstrcpyA(area->condition, "F");
    return 0;
}

// Reads "c101,c110/c121,c130:2": ranges of columns holding codes of a common width, here 2. One
// range becomes the question "_L101_M". Several become the parts "_L101_P" and "_L121_P" plus a
// variable "_L101_M" that joins them, so later responses can use the same name in both cases.
// Returns -1 on a form or column it can't use.
int QuantumField(HWND hwnd, ImportArea* area, const char* text) {
    struct Range {
        int first, last;
    };
    std::vector<Range> ranges;
    int p = 0;
    for (;;) {
        int first = 0, last = 0;
        if (!QuantumMatch(text, &p, "c") || ReadColumn(area, text, &p, &first) < 0) return -1;
        last = first;
        if (QuantumMatch(text, &p, ",")) {
            if (!QuantumMatch(text, &p, "c") || ReadColumn(area, text, &p, &last) < 0) return -1;
        }
        if (ranges.size() < 10) ranges.push_back({first, last});
        if (!QuantumMatch(text, &p, "/")) break;
    }
    int width = 0;
    if (!QuantumMatch(text, &p, ":") || QuantumReadNumber(text, &p, &width) < 0 || width < 1 || width > 4)
        return -1;
    // The largest code that fits the width; one response is written for each code from 1 up to it.
    int largest = width == 1 ? 9 : width == 2 ? 99 : width == 3 ? 999 : 9999;
    for (auto& r : ranges)
        for (int c = r.first; c <= r.last; c++)
            if (!QuantumUseColumn(area, c)) return -1;
    std::string mname = Fmt("_L%d_M", ranges[0].first);
    // Set even in the reading phase: the "+" responses that follow build their conditions on this
    // name.
    lstrcpynA(area->fieldName, mname.c_str(), sizeof area->fieldName);
    if (area->phase == 0) return 0;
    bool several = ranges.size() > 1;
    std::vector<std::string> parts;
    for (auto& r : ranges) {
        std::string name = Fmt(several ? "_L%d_P" : "_L%d_M", r.first);
        parts.push_back(name);
        if (FindName(area, name)) continue;
        // Rounds up to whole fields: columns 101 to 110 with width 2 give (9 + 2) / 2 = 5, and so
        // do 101 to 109 with (8 + 2) / 2 = 5.
        int fields = (r.last - r.first + width) / width;
        ImportWriteQuestion(
            hwnd, area,
            {name.c_str(),
             Fmt(several ? "Data location %d multi field (part) " : "Data location %d multi field", r.first)
                 .c_str(),
             "", 1, r.first, width, fields});
        for (int k = 1; k <= largest; k++) {
            ImportResponse resp{};
            snprintf(resp.text, sizeof resp.text, "<?> %d", k);
            ImportWriteResponse(hwnd, area, &resp);
        }
        ImportWriteQuestionEnd(hwnd, area);
        if (!AddName(hwnd, area, name)) return 0;
    }
    if (several && !FindName(area, mname)) {
        ImportWriteVariable(hwnd, area, mname.c_str(),
                            Fmt("Data location %d multi field", ranges[0].first).c_str(), "", 1);
        for (int k = 1; k <= largest; k++) {
            ImportResponse resp{};
            snprintf(resp.text, sizeof resp.text, "<?> %d", k);
            // A code counts if it stands in one of the parts: code 3 gives
            // "$_L101_P/3+$_L121_P/3".
            std::string cond;
            for (auto& n : parts)
                cond += (cond.empty() ? "$" : "+$") + n + "/" + std::to_string(k);
            lstrcpynA(resp.condition, cond.c_str(), sizeof resp.condition);
            ImportWriteResponseCond(hwnd, area, &resp);
        }
        ImportWriteVariableEnd(hwnd, area);
        AddName(hwnd, area, mname);
    }
    return 0;
}

// Accepts "c12" or "c(101,103)"; the latter gives width 3 and the entry "_L101_I". The name is
// left in fieldName for the "+" responses after it, as QuantumField does. In phase 0 the columns
// are marked but no entry is written.
int QuantumValue(HWND hwnd, ImportArea* area, const char* text) {
    int p = 0;
    if (!QuantumMatch(text, &p, "c")) return -1;
    bool bracket = QuantumMatch(text, &p, "(");
    int first = 0, last = 0;
    if (ReadColumn(area, text, &p, &first) < 0) return -1;
    last = first;
    if (bracket) {
        if (QuantumMatch(text, &p, ",") && ReadColumn(area, text, &p, &last) < 0) return -1;
        QuantumMatch(text, &p, ")");
    }
    if (!QuantumUseColumn(area, first)) return -1;
    for (int c = first + 1; c <= last; c++)
        QuantumUseColumn(area, c);
    int width = last >= first ? last - first + 1 : 1;
    lstrcpynA(area->fieldName, Fmt("_L%d_I", first).c_str(), sizeof area->fieldName);
    if (area->phase >= 1) IntegerEntry(hwnd, area, first, width);
    return 0;
}

namespace {

// Must differ from the other results of a statement reader: 0 for a response, 2 for a net, 3 for a
// base and -1 for the end of the axis.
const int kNextStatement = 1; // a statement that gives no element: read on

// One statement of an axis, as QuantumElement reads it.
struct ElementStatement {
    HWND hwnd;
    ImportArea* area;
    int mode; // 1 the first pass, which only counts
    ImportResponse* r;
    // Points into QuantumElement's own buffer and is good until the next statement is read.
    const char* s; // the statement, from its first letter
};

// "n11": the base.
int BaseStatement(ElementStatement& st) {
    ImportArea* area = st.area;
    if (st.mode == 1) {
        // Records where the first base stands: 1 before the responses, 2 after at least one of
        // them. WriteAxis gives up sorting in the second case. While counting, a base is not
        // handed to the caller.
        if (area->baseFlag == 0) area->baseFlag = area->responsesSeen > 0 ? 2 : 1;
        return kNextStatement;
    }
    area->keptText.clear();
    char item[1025];
    int q = 3;
    QuantumReadItem(st.s, &q, item, sizeof item);
    if (QuantumReadItem(st.s, &q, item, sizeof item) == 0) {
        int c, w, pu;
        QuantumCondition(st.hwnd, area, item, &c, &w, &pu);
        lstrcpynA(st.r->condition, area->condition, sizeof st.r->condition);
    }
    lstrcpyA(st.r->text, "Base");
    st.r->flagB = 1;
    return 3;
}

// The digit is required so that other words beginning with "net" are not taken for a net.
bool IsNetStatement(const char* s) {
    return StartsI(s, "net") &&
           (isdigit((unsigned char)s[3]) || (StartsI(s + 3, "end") && isdigit((unsigned char)s[6])));
}

// "net1 text" starts a net, "netend1" ends it.
int NetStatement(ElementStatement& st) {
    ImportArea* area = st.area;
    const char* s = st.s;
    bool end = !isdigit((unsigned char)s[3]);
    // The level is a single digit, so "net1" and "netend1" both give 1, and the text starts at
    // offset 4. While counting, just the highest level is kept, which is how WriteAxis knows that
    // the axis has nets.
    int level = s[end ? 6 : 3] - '0';
    if (st.mode == 1) {
        if (level > area->highestNetLevel) area->highestNetLevel = level;
        return kNextStatement;
    }
    area->keptText.clear();
    area->netKind = end ? 2 : 1;
    area->netLevel = level;
    if (!end) {
        char item[1025];
        int q = 4;
        QuantumReadItem(s, &q, item, sizeof item);
        lstrcpynA(st.r->text, item, sizeof st.r->text);
        while (QuantumReadItem(s, &q, item, sizeof item) == 0) {
            if (_stricmp(item, "nz") == 0)
                st.r->flagZ = 1;
            else if (_stricmp(item, "nosort") == 0)
                area->noSortFlag = 1;
        }
    }
    return 2;
}

// "n03 text": a text kept for the next response.
int TextStatement(ElementStatement& st) {
    // Several such texts are joined with a blank, up to 500 characters, and an "n01" response then
    // puts them before its own text.
    char item[1025];
    int q = 3;
    QuantumReadItem(st.s, &q, item, sizeof item);
    std::string& kept = st.area->keptText;
    std::string t = kept.empty() ? std::string(item) : kept + " " + item;
    if (t.size() > 500) t.resize(500);
    kept = t;
    return kNextStatement;
}

// "+text=1,3-5": a response by the codes of the last field.
void CodesResponse(ElementStatement& st, int* q) {
    // With the field "_L101_M", "+Often=1,3-5" gives the text "Often" and the condition
    // "$_L101_M/1+$_L101_M/3..5". Without "=" the whole item is the text, and the condition stays
    // "F".
    char item[1025];
    QuantumReadItem(st.s, q, item, sizeof item);
    std::string it = item;
    size_t eq = it.find('=');
    lstrcpynA(st.r->text, it.substr(0, eq).c_str(), sizeof st.r->text);
    st.area->keptText.clear();
    if (eq == std::string::npos) return;
    std::string codes = it.substr(eq + 1), cond;
    const char* f = st.area->fieldName;
    int cp = 0, a = 0;
    while (QuantumReadNumber(codes.c_str(), &cp, &a) == 0) {
        char buf[100];
        int b = 0;
        if (codes[cp] == '-' && (cp++, QuantumReadNumber(codes.c_str(), &cp, &b) == 0))
            snprintf(buf, sizeof buf, "$%s/%d..%d", f, a, b);
        else
            snprintf(buf, sizeof buf, "$%s/%d", f, a);
        // Stops before a code that no longer fits, so the condition ends with a complete test.
        if (cond.size() + strlen(buf) + 1 >= 1000) break;
        cond += (cond.empty() ? "" : "+") + std::string(buf);
        if (codes[cp] != ',') break;
        cp++;
    }
    if (!cond.empty()) lstrcpynA(st.r->condition, cond.c_str(), sizeof st.r->condition);
}

// The options after a response's text; false when the response is dropped ("median").
bool ResponseOptions(ElementStatement& st, int* q, bool plus) {
    // A "+" response already has its condition from its codes, so "median" and "c=" are not looked
    // at for it. "c=-" must be tested before "c=", which would match it as well.
    ImportResponse* r = st.r;
    char item[1025];
    bool kept = true;
    while (QuantumReadItem(st.s, q, item, sizeof item) == 0) {
        int ip = 0;
        double v = 0;
        if (!plus && _stricmp(item, "median") == 0) {
            kept = false;
        } else if (!plus && StartsI(item, "c=-")) {
            r->flagU = 1;
            lstrcpyA(r->condition, "R");
        } else if (!plus && StartsI(item, "c=")) {
            int c, w, pu;
            QuantumCondition(st.hwnd, st.area, item, &c, &w, &pu);
            lstrcpynA(r->condition, st.area->condition, sizeof r->condition);
            // One punch of one column: the response is tied to it and may become a response of the
            // axis's own question. Otherwise column stays 0, and the response lives by its
            // condition alone.
            if (st.area->punchCount == 1 && w == 0) {
                r->column = c;
                r->punch = pu;
            }
        } else if (QuantumMatch(item, &ip, "fac=") && QuantumReadDecimal(item, &ip, &v) == 0) {
            r->flagV = 1;
            r->optionValue = v;
        } else if (_stricmp(item, "nz") == 0) {
            r->flagZ = 1;
        } else if (_stricmp(item, "nosort") == 0) {
            st.area->noSortFlag = 1;
        }
    }
    return kept;
}

// "n01 text;options", "n15 ..." or "+...": a response.
int ResponseStatement(ElementStatement& st) {
    ImportArea* area = st.area;
    ImportResponse* r = st.r;
    bool plus = st.s[0] == '+';
    int q = 3;
    if (plus) {
        q = 1;
        CodesResponse(st, &q);
    } else {
        char item[1025];
        QuantumReadItem(st.s, &q, item, sizeof item);
        std::string t = item;
        // Kept texts go to "n01" responses; other responses drop them, so they can't turn up
        // further down the axis.
        if (StartsI(st.s, "n01") && !area->keptText.empty()) t = area->keptText + " " + t;
        area->keptText.clear();
        lstrcpynA(r->text, t.c_str(), sizeof r->text);
    }
    if (!ResponseOptions(st, &q, plus)) return kNextStatement;
    for (char* c = r->text; *c; c++)
        if (*c == '\\') *c = '/';
    // Marks the first response that may be sorted as the start of the ranking. This serves the
    // question; for the variable, WriteAxis sets the marks anew with nets taken into account.
    if (area->sortFlag && !area->noSortFlag && !area->rankingFlag) {
        r->flagR = 1;
        area->rankingFlag = 1;
    }
    // Counted in the counting mode so that BaseStatement can tell whether a base comes after a
    // response.
    if (st.mode == 1) area->responsesSeen++;
    return 0;
}

// "fld" and "val": a field or a value read from columns; no element of their own.
int FieldStatement(ElementStatement& st) {
    QuantumField(st.hwnd, st.area, st.s + 3);
    return kNextStatement;
}

int ValueStatement(ElementStatement& st) {
    QuantumValue(st.hwnd, st.area, st.s + 3);
    return kNextStatement;
}

// The statements that give an axis's elements, tried in this order.
struct ElementKind {
    bool (*is)(const char* s);
    int (*read)(ElementStatement& st);
};

const ElementKind kElementKinds[] = {
    {[](const char* s) { return StartsI(s, "n11"); }, BaseStatement},
    {IsNetStatement, NetStatement},
    {[](const char* s) { return StartsI(s, "n03"); }, TextStatement},
    {[](const char* s) { return StartsI(s, "n01") || StartsI(s, "n15") || s[0] == '+'; }, ResponseStatement},
    {[](const char* s) { return StartsI(s, "fld"); }, FieldStatement},
    {[](const char* s) { return StartsI(s, "val"); }, ValueStatement},
};

// A statement of no element kind: the axis ends when the file or the next "l" statement follows.
bool AxisEndsAfter(const char* next) {
    // Asked just for statements of no known kind, which are otherwise skipped. An axis whose last
    // statement is an element ends on the next call, when QuantumElement meets the "l" line or the
    // end of the spec.
    int np = 0;
    SkipBlanks(next, &np);
    return next[0] == 0 || StartsI(next + np, "l ");
}

// The statement's element, kNextStatement when it gives none, -1 when the axis ends.
int ReadElementStatement(ElementStatement& st, const char* next) {
    for (const ElementKind& k : kElementKinds)
        if (k.is(st.s)) return k.read(st);
    return AxisEndsAfter(next) ? -1 : kNextStatement;
}

} // namespace

// Returns the next element of the axis: 0 response, 2 net, 3 base, -1 at its end. Net kind and
// level, the punch count and the nosort flag are left in the area and overwritten by the next
// call, so a caller that needs them must copy them first.
int QuantumElement(HWND hwnd, ImportArea* area, int mode, ImportResponse* r) {
    char stmt[2001], next[2001];
    for (;;) {
        // Cleared for each statement, as one that gives no element may have filled in part of the
        // response. "F" stands for no condition.
        memset(r, 0, sizeof *r);
        area->netKind = area->netLevel = area->punchCount = area->noSortFlag = 0;
        lstrcpyA(area->condition, "F");
        lstrcpyA(r->condition, "F");
        QuantumPosition save;
        QuantumSavePosition(area, &save);
        if (QuantumReadStatement(hwnd, area, stmt, sizeof stmt, next, sizeof next) < 0) return -1;
        int p = 0;
        SkipBlanks(stmt, &p);
        ElementStatement st{hwnd, area, mode, r, stmt + p};
        if (StartsI(st.s, "l ")) {
            // The "l" line belongs to the next axis and is given back, so that the main loop reads
            // it as a statement.
            QuantumRestorePosition(area, &save);
            return -1;
        }
        int result = ReadElementStatement(st, next);
        if (result != kNextStatement) return result;
    }
}

namespace {

// An element together with the area's flags that belong to it, kept because NetCondition and the
// ranking must look ahead over later elements.
struct Element {
    ImportResponse r;
    int kind; // 0 response, 2 net, 3 base
    int netKind, netLevel, punchCount, noSort;
};

void Upper(std::string& s) {
    for (auto& c : s)
        c = (char)toupper((unsigned char)c);
}

// Collects the "ttl" and "ttc" texts before the first statement that starts with "n" or the next
// axis, joined with blanks, then goes back to where it began. In the writing pass the first "&tl1"
// and "&tl2" are replaced by the texts set on the include line or grid row.
std::string Title(HWND hwnd, ImportArea* area, int pass) {
    char stmt[2001], next[2001];
    std::string title;
    QuantumPosition save;
    QuantumSavePosition(area, &save);
    for (;;) {
        QuantumPosition before;
        QuantumSavePosition(area, &before);
        if (QuantumReadStatement(hwnd, area, stmt, sizeof stmt, next, sizeof next) < 0) break;
        int p = 0;
        SkipBlanks(stmt, &p);
        const char* s = stmt + p;
        if (tolower((unsigned char)s[0]) == 'n' || StartsI(s, "l ")) break;
        if (StartsI(s, "ttc") || StartsI(s, "ttl")) {
            int q = 3;
            SkipBlanks(s, &q);
            std::string t = s + q;
            title += (title.empty() ? "" : " ") + t;
        }
    }
    QuantumRestorePosition(area, &save);
    if (pass == 1) {
        size_t at = title.find("&tl1");
        if (at != std::string::npos) title.replace(at, 4, area->tl1);
        at = title.find("&tl2");
        if (at != std::string::npos) title.replace(at, 4, area->tl2);
    }
    if (title.size() > 500) title.resize(500);
    return title;
}

// Builds a net's condition from the responses below it. The net ends at a start of the same level
// or at an end of the same or a lower level number; deeper nets in between are passed over and
// their responses count too. Responses 1, 2 and 3 of Q5 in a row become "$Q5/1..3"; others add
// their own condition with "+".
std::string NetCondition(ImportArea* area, const std::vector<Element>& els, size_t start) {
    std::string out;
    int level = els[start].netLevel;
    std::string runName;
    int runFirst = 0, runLast = 0;
    auto add = [&](const std::string& part) {
        // A part that would pass the length is left out whole, so the text stays readable as a
        // condition.
        if (out.size() + part.size() + 1 < 1000) out += (out.empty() ? "" : "+") + part;
    };
    auto flush = [&] {
        if (runName.empty()) return;
        add(runFirst == runLast
                ? "$" + runName + "/" + std::to_string(runFirst)
                : "$" + runName + "/" + std::to_string(runFirst) + ".." + std::to_string(runLast));
        runName.clear();
    };
    for (size_t j = start + 1; j < els.size(); j++) {
        const Element& e = els[j];
        if (e.kind == 2) {
            if (e.netKind == 1 && e.netLevel == level) break;
            if (e.netKind == 2 && e.netLevel <= level) break;
            continue;
        }
        if (e.kind != 0) continue;
        auto it = area->columnMap.find(e.r.column);
        if (e.punchCount == 1 && e.r.column > 0 && e.r.punch >= 0 && it != area->columnMap.end() &&
            it->second.entry[e.r.punch] > 0) {
            std::string name = area->names[it->second.entry[e.r.punch] - 1];
            int number = it->second.response[e.r.punch];
            // The run goes on while the same entry's numbers rise by one; a gap or another entry
            // closes it and starts a new one.
            if (name == runName && number == runLast + 1) {
                runLast = number;
                continue;
            }
            flush();
            runName = name;
            runFirst = runLast = number;
            continue;
        }
        flush();
        if (strcmp(e.r.condition, "F") != 0) add(e.r.condition);
    }
    flush();
    return out.empty() ? "F" : out;
}

// The responses a question of the axis would hold: user-located ones and single punches of a column.
int LocatedResponses(HWND hwnd, ImportArea* area, const QuantumPosition& start) {
    // Reads the axis once in counting mode and returns to the place it was called from. WriteAxis
    // calls it in phase 0, so this reading writes no entries.
    QuantumPosition here;
    QuantumSavePosition(area, &here);
    QuantumRestorePosition(area, &start);
    ImportResponse r;
    int kind, n = 0;
    while (!area->limitHit && (kind = QuantumElement(hwnd, area, 1, &r)) >= 0)
        if (kind == 0 && (r.flagU || (r.column > 0 && area->punchCount == 1 && r.punch >= 0))) n++;
    QuantumRestorePosition(area, &here);
    return n;
}

// Title, counting and writing of one axis (or grid row) from the saved position.
void WriteAxis(HWND hwnd, ImportArea* area, int pass, const QuantumPosition& start,
               const std::string& axisName, const std::string& suffix, const char* baseFilter) {
    // Reads the axis from the same start several times: for the title, for counting, for a
    // question when new punches need one, and for a variable when there are nets, a base or no
    // question. In the first pass it stops after the counting, which has then marked the columns.
    QuantumRestorePosition(area, &start);
    std::string title = Title(hwnd, area, pass) + suffix;
    if (title.size() > 500) title.resize(500);
    area->highestNetLevel = area->baseFlag = area->newPunch = area->responsesSeen = area->rankingFlag = 0;
    // In the writing pass this reading also writes the entries that the conditions need, such as
    // integer entries and fields. It has to happen now, before the axis's own question or variable
    // is begun.
    area->phase = pass == 1 ? 1 : 0;
    int firstColumn = 0;
    ImportResponse r;
    int kind;
    while (!area->limitHit && (kind = QuantumElement(hwnd, area, 1, &r)) >= 0)
        if (kind == 0 && !r.flagU && r.column > 0 && firstColumn == 0) firstColumn = r.column;
    QuantumPosition end;
    QuantumSavePosition(area, &end);
    std::string qname = axisName, vname = axisName;
    bool hasNets = area->highestNetLevel > 0, hasBase = area->baseFlag > 0;
    // A plain axis gives its name to the question. If it has nets or a base, a variable is written
    // as well and takes the name, and the question gets a leading "_": axis q5 gives "_Q5" and
    // "Q5".
    if (!(firstColumn > 0 && !hasNets && !hasBase)) qname = "_" + axisName;
    Upper(qname);
    Upper(vname);
    if (pass == 1 && !area->limitHit) {
        // From here on reading writes nothing by itself, so no other entry can land between the
        // start and the end of the one being written.
        area->phase = 0;
        bool question = area->newPunch && firstColumn > 0 && LocatedResponses(hwnd, area, start) > 0;
        bool variable = !question || hasNets || hasBase;
        if (question) {
            int number = AddName(hwnd, area, qname);
            ImportWriteQuestion(hwnd, area, {qname.c_str(), title.c_str(), baseFilter, 1, firstColumn, 0, 0});
            QuantumRestorePosition(area, &start);
            // The earlier readings have set this flag; without the reset, the first sortable
            // response of the question would not be marked.
            area->rankingFlag = 0;
            int n = 0;
            while (!area->limitHit && (kind = QuantumElement(hwnd, area, 1, &r)) >= 0) {
                if (kind != 0) continue;
                if (r.flagU) {
                    ImportWriteResponse(hwnd, area, &r);
                } else if (r.column > 0 && area->punchCount == 1 && r.punch >= 0) {
                    n++;
                    QuantumColumn& cm = area->columnMap[r.column];
                    // A punch keeps the response it was first given; a later axis on the same
                    // column refers to that one.
                    if (cm.entry[r.punch] == 0 && number > 0) {
                        cm.entry[r.punch] = number;
                        cm.response[r.punch] = n;
                    }
                    ImportWriteResponse(hwnd, area, &r);
                }
            }
            ImportWriteQuestionEnd(hwnd, area);
        }
        if (variable && !area->limitHit) {
            // Read again after the question was written, because its punches now have responses: a
            // condition that was "F" before can now read "$_Q5/1".
            QuantumRestorePosition(area, &start);
            std::vector<Element> els;
            while (!area->limitHit && (kind = QuantumElement(hwnd, area, 0, &r)) >= 0)
                els.push_back({r, kind, area->netKind, area->netLevel, area->punchCount, area->noSortFlag});
            // A variable without responses is an entry the load cannot read: the axis is named instead.
            if (std::none_of(els.begin(), els.end(),
                             [](const Element& e) { return e.kind != 2 || e.netKind == 1; })) {
                if (!question) area->leftOut.push_back(vname + ": the axis has no elements that can be read");
                QuantumRestorePosition(area, &end);
                return;
            }
            AddName(hwnd, area, vname);
            // A base that comes after a response turns sorting off for the axis.
            if (area->baseFlag == 2) area->sortFlag = 0;
            ImportWriteVariable(hwnd, area, vname.c_str(), title.c_str(), baseFilter, 1);
            // Ranked blocks: begun by the first sortable response, ended before a net or a "nosort" element.
            bool ranking = false;
            for (size_t i = 0; i < els.size(); i++) {
                Element& e = els[i];
                if (e.kind == 2) {
                    ranking = false;
                    continue;
                }
                if (e.kind != 0) continue;
                // Drops the mark set while reading, which took no account of nets; the loop sets
                // its own.
                e.r.flagR = 0;
                if (area->sortFlag && !e.noSort && !ranking) {
                    e.r.flagR = 1;
                    ranking = true;
                }
                // The next element decides whether a block ends here. A block of one response
                // keeps its start mark and gets no end mark.
                if (ranking && i + 1 < els.size() && (els[i + 1].kind == 2 || els[i + 1].noSort)) {
                    if (!e.r.flagR) e.r.flagE = 1;
                    ranking = false;
                }
            }
            for (size_t i = 0; i < els.size(); i++) {
                Element& e = els[i];
                if (e.kind == 2) {
                    // The end of a net has served its purpose in NetCondition and is not written;
                    // the start is written as a response with the condition collected from its
                    // members.
                    if (e.netKind != 1) continue;
                    lstrcpynA(e.r.condition, NetCondition(area, els, i).c_str(), sizeof e.r.condition);
                }
                ImportWriteResponseCond(hwnd, area, &e.r);
            }
            ImportWriteVariableEnd(hwnd, area);
        }
    }
    // Leaves the reading behind the axis, wherever the last reading stopped.
    QuantumRestorePosition(area, &end);
}

// The base filter of an axis's condition: the filter of the same condition, else (unless one is taken
// already) a new filter written for it. false when the limit of filters is passed.
bool TakeBaseFilter(HWND hwnd, ImportArea* area, const char* item, std::string* baseFilter) {
    int c, w, pu;
    // Two readings are needed. The first, in phase 2, writes questions for punches that have no
    // response yet, even lone ones; the second, in phase 0, finds them and gives the full
    // condition.
    area->phase = 2;
    QuantumCondition(hwnd, area, item, &c, &w, &pu);
    area->phase = 0;
    QuantumCondition(hwnd, area, item, &c, &w, &pu);
    std::string cond = area->condition;
    for (auto& f : area->filters)
        if (lstrcmpiA(f.condition.c_str(), cond.c_str()) == 0) *baseFilter = f.name;
    if (!baseFilter->empty()) return true;
    if ((int)area->filters.size() >= IMPORT_MAX_FILTERS) {
        Limit(hwnd, area, "Too many base filters for one Quantum spec import (at most 1,000)");
        return false;
    }
    char fname[16];
    // Numbered by the count of filters so far, so the first is "F_0000" and names don't repeat
    // within the import.
    snprintf(fname, sizeof fname, "F_%04d", (int)area->filters.size());
    ImportWriteFilter(hwnd, area, fname, "Base", cond.c_str());
    area->filters.push_back({fname, cond});
    *baseFilter = fname;
    return true;
}

// Looks ahead over the axis: the "n01" rows before "side" make a grid axis, read again from *side.
bool GridRows(HWND hwnd, ImportArea* area, std::vector<std::string>* rows, QuantumPosition* side) {
    // Reads to the end of the axis even after "side" was found, so the caller can note the place
    // where the next axis begins. The rows keep their text behind "n01", with the settings still
    // in it. Rows collected for an axis without "side" are ignored by the caller.
    char line[2001], next[2001];
    bool grid = false;
    for (;;) {
        QuantumPosition before;
        QuantumSavePosition(area, &before);
        if (QuantumReadStatement(hwnd, area, line, sizeof line, next, sizeof next) < 0) break;
        int q = 0;
        SkipBlanks(line, &q);
        if (StartsI(line + q, "l ")) {
            // Gives the next axis's "l" line back to the main loop.
            QuantumRestorePosition(area, &before);
            break;
        }
        if (!grid && StartsI(line + q, "n01")) rows->push_back(line + q + 3);
        if (!grid && StartsI(line + q, "side")) {
            grid = true;
            QuantumSavePosition(area, side);
        }
    }
    return grid;
}

// The letter that keeps the grid axes' names (axis_[letter]row) apart from the names taken; "Z" at last.
std::string GridSuffix(ImportArea* area, const std::string& name, size_t rows) {
    // Tries no letter first, then A to Z. If Q5_1 is taken, the rows become Q5_A1, Q5_A2 and so
    // on. The form with a leading "_" is checked too, since WriteAxis may name a question that
    // way.
    for (int s = 0; s <= 26; s++) {
        std::string letter = s == 0 ? "" : std::string(1, (char)('A' + s - 1));
        bool clash = false;
        for (size_t r = 1; r <= rows && !clash; r++) {
            std::string rn = name + "_" + letter + std::to_string(r);
            Upper(rn);
            if (FindName(area, rn) || FindName(area, "_" + rn)) clash = true;
        }
        if (!clash) return letter;
    }
    return "Z";
}

// Grid axis: one axis per row over the statements after "side", the row's settings taken first.
void WriteGridAxes(HWND hwnd, ImportArea* area, int pass, const QuantumPosition& side,
                   const std::string& name, const std::vector<std::string>& rows,
                   const std::string& baseFilter) {
    std::string suffix = GridSuffix(area, name, rows.size());
    char item[1025];
    for (size_t r = 0; r < rows.size() && !area->limitHit; r++) {
        // The first item is the row's text, the others are settings that move the columns. A row
        // "Tea;col(a)=110" makes "c=ca1'1'" in the statements after "side" mean column 111, so the
        // same statements serve for the different rows.
        int q = 0;
        QuantumReadItem(rows[r].c_str(), &q, item, sizeof item);
        std::string rowText = item;
        while (QuantumReadItem(rows[r].c_str(), &q, item, sizeof item) == 0)
            ReadSettingItem(area, item, false);
        std::string tail = "_" + suffix + std::to_string(r + 1);
        std::string base = name;
        // Shortens the axis name, not the tail, so the row number that tells the axes apart
        // survives: with the tail "_12" at most 26 characters of the name are kept.
        if (base.size() + tail.size() > 29) base.resize(29 - tail.size());
        WriteAxis(hwnd, area, pass, side, base + tail, " - " + rowText, baseFilter.c_str());
    }
}

void Axis(HWND hwnd, ImportArea* area, int pass, const char* stmt) {
    char item[1025];
    int p = 0;
    SkipBlanks(stmt, &p);
    p += 2;
    // The flags belong to one axis and must not carry over from the one before.
    area->sortFlag = area->rankingFlag = 0;
    std::string baseFilter;
    QuantumReadItem(stmt, &p, item, sizeof item);
    std::string name = item;
    if (name.size() > 29) name.resize(29);
    if (!name.empty() && (name[0] == 'X' || name[0] == 'x')) name[0] = 'Y';
    while (QuantumReadItem(stmt, &p, item, sizeof item) == 0) {
        if (_stricmp(item, "sort") == 0) {
            area->sortFlag = 1;
        } else if (StartsI(item, "c=")) {
            if (pass == 1) {
                // The filter, and the questions its condition needs, are written before the axis
                // that refers to the filter's name.
                if (!TakeBaseFilter(hwnd, area, item, &baseFilter)) return;
            } else {
                // The base's columns belong to the record as the axes' do.
                int c, w, pu;
                area->phase = 0;
                QuantumCondition(hwnd, area, item, &c, &w, &pu);
            }
        }
    }
    QuantumPosition start, side, after;
    // Taken behind the "l" line, where the title and elements begin. The look-ahead for a grid
    // moves the position, and WriteAxis goes back to this one.
    QuantumSavePosition(area, &start);
    std::vector<std::string> rows;
    bool grid = GridRows(hwnd, area, &rows, &side);
    QuantumSavePosition(area, &after);
    if (!grid) {
        WriteAxis(hwnd, area, pass, start, name, "", baseFilter.c_str());
        return;
    }
    WriteGridAxes(hwnd, area, pass, side, name, rows, baseFilter);
    // The last row's axis need not have left the position behind the whole grid, so it is set to
    // the end found by GridRows.
    QuantumRestorePosition(area, &after);
}

} // namespace

// Runs the import of one spec and returns 0 when the new files were committed, -1 otherwise. The
// order matters: the spec is checked before output is created, and the commit comes after the last
// write was checked for errors.
int ImportQuantumFile(HWND hwnd, const char* masterPath, const char* specPath, int dataKind) {
    return ImportRun(hwnd, [&](ImportArea* area, const std::function<void()>& busy) {
        ImportCopy(area->masterPath, sizeof area->masterPath, masterPath);
        SplitPathName(masterPath, area->projectFolder, sizeof area->projectFolder, area->projectName,
                      sizeof area->projectName, nullptr, 0);
        ImportCopy(area->sourcePath, sizeof area->sourcePath, specPath);
        if (GetFileAttributesA(specPath) == INVALID_FILE_ATTRIBUTES) {
            MessageShowText(hwnd, 107, specPath, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        if (ImportOutputCreate(hwnd, area) != 0) return -1;
        busy();
        int spec = ImportLoadFile(hwnd, area, specPath);
        if (spec < 0 || area->sourceFault) return -1;
        area->recordLayout = dataKind == 2 ? 2 : 1;
        ImportCopy(area->description, sizeof area->description, "From Quantum spec");
        ImportCopy(area->codeOrder, sizeof area->codeOrder, "1234567890XV");
        ImportCopy(area->switches, sizeof area->switches,
                   dataKind == 2 ? " L    B  E M F" : " L    A  E S F");
        area->serialLocation = 1;
        area->serialLength = 5;
        if (dataKind == 2) {
            // The card length fits the numbering in QuantumUseColumn, where the last two digits of
            // a column give its place, 1 to 99.
            area->cardLocation = 6;
            area->cardLength = 2;
            area->cardRecordLength = 99;
        } else {
            area->highestColumn = 1;
        }
        char stmt[2001], next[2001];
        // The first pass writes no entries and finds out which columns are used. Cards and highest
        // column are thus known when the header is written at the start of the second pass.
        for (int pass = 0; pass < 2 && !area->limitHit; pass++) {
            // Both passes must see the same spec, so the include stack, the file positions and the
            // settings made by include lines start afresh.
            area->includes.assign(1, spec);
            for (int i = 0; i < area->fileCount; i++)
                area->files[i].position = area->files[i].lineStart = 0;
            memset(area->letters, 0, sizeof area->letters);
            area->punchValue = 0;
            area->keptText.clear();
            if (pass == 1) {
                if (area->recordLayout == 2)
                    for (auto& c : area->columnMap)
                        if (c.second.used && c.first / 100 >= 1 && c.first / 100 <= 999)
                            area->cardFlags[c.first / 100] = 1;
                if (ImportWriteHeader(hwnd, area) != 0) {
                    MessageShowText(hwnd, 114, area->masterPath, MB_OK | MB_ICONEXCLAMATION);
                    area->limitHit = 1;
                    break;
                }
            }
            while (!area->limitHit &&
                   QuantumReadStatement(hwnd, area, stmt, sizeof stmt, next, sizeof next) == 0) {
                int p = 0;
                SkipBlanks(stmt, &p);
                // Statements outside an axis are passed over, but an include among them has
                // already been opened by the read.
                if (!StartsI(stmt + p, "l ")) continue;
                // The axis's entries are told by its line.
                area->entryFile = area->statementFile;
                // Copied because reading the axis overwrites the statement's place with each
                // further line.
                area->entryStart = area->statementStart;
                Axis(hwnd, area, pass, stmt);
                area->entryFile = -1;
            }
        }
        if (area->limitHit || area->sourceFault) return -1;
        ImportWriteEnd(hwnd, area);
        // A write error may have been noted at any point before, so it is checked once here, after
        // the last write and before the commit.
        if (area->writeFailed && !area->sourceFault) {
            MessageShowText(hwnd, 114, area->masterPath, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        if (ImportOutputCommit(hwnd, area) != 0) return -1;
        ImportClosingBox(hwnd, area, area->leftOut);
        return 0;
    });
}

void ImportQuantum(HWND hwnd, const char* masterPath, int dataKind) {
    std::string path;
    // If no file was chosen, nothing is imported. The result is not needed here.
    if (ImportChooseSource(hwnd, masterPath, 3, &path))
        ImportQuantumFile(hwnd, masterPath, path.c_str(), dataKind);
}
