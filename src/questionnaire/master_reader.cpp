// Master-file reader: control section into ADS and the project settings, entries into working records.
#include "questionnaire/master_reader.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/fill.h"
#include "common/location_check.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"

#include "questionnaire/project_settings.h"

// Parses a master file's text line by line. ReadControlSection takes the leading settings into
// lpads and projset; EntryReadIn and EntryIndexReadIn then read one entry per call through
// ReadEntry, which finds the opening line, prepares storage and hands over to a reader for that
// kind. Question, response and table lines are given to handlers by line tables. The parts share
// one offset, which Reader advances and can set back a line, so a line that ends one part is read
// again by the next. The control section must come first: its code order, switches and field
// places decide how response locations are read and advanced.
int32_t bLoadNoticesOff = 0;

namespace {

// Limits the numbers of a location line in ParseLocationLine, the record length of "C L" and the
// growth made by GrowRecordTo, so the three agree on the farthest place in a record.
const int kLongRecordMax = 350000;

// An index reading reads into scratch records, whose bytes past a text's end nobody reads: there the
// field readers end the text and leave the rest of the field as it is.
bool g_scratchFields = false;

// Fields read while it is held are whole again (zero to their end): a message box may start a reading of
// its own.
struct WholeFields {
    // The value found at construction. Nested holders unwind to what the outermost one found, so
    // an index reading goes on with short fields once its message box has closed.
    bool before = g_scratchFields;
    WholeFields() { g_scratchFields = false; }
    ~WholeFields() { g_scratchFields = before; }
    WholeFields(const WholeFields&) = delete;
};

// lstrcpynA without its exception frame: at most size - 1 characters, then the terminator.
void CopyN(char* dst, const char* src, int size) {
    // With size 4 and "ABCDE" the loop copies A, B and C while count falls from 4 to 1, and the
    // terminator takes the fourth byte. A size of 1 writes just the terminator, 0 writes nothing.
    // Bytes after the terminator stay as they were.
    unsigned count = (unsigned)size;
    while (count > 1 && *src != 0) {
        --count;
        *dst++ = *src++;
    }
    if (count != 0) *dst = 0;
}

// Takes off blanks and no other white space; a text of nothing but blanks becomes "".
void CutTrailing(char* s) {
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ')
        s[--n] = 0;
}

// Where an index reading puts an entry's details: one set of buffers for every entry, nothing allocated
// per entry. Only the index record is kept of what is read into them.
struct Scratch {
    // A grid's header and its first question share element 0, as in an allocated question block.
    // ReadGridEntry may resize the vector, so a pointer into it has to be fetched again
    // afterwards.
    std::vector<QDS> questions;
    // Grows to the largest room an entry has needed and keeps that size for the entries after it.
    // CheckRejects reads the first nResponses elements once the entry's responses are in.
    std::vector<RDS> responses;
    GDS grid;
    FDS filter;
    TDS table;
    const char* image = nullptr; // the ZWF image, locked for the reading
    // Starts at the full size because line is not initialised: the first Next then clears whatever
    // lies behind the first text.
    int used = LINE_SIZE;        // bytes of line that may not be zero
    char line[LINE_SIZE];
};

// Clears what a reading looks at of a response: its numbers and short fields, and the long texts to "".
void ClearResponse(RDS* p) {
    // Relies on RDS declaring its numbers and short fields ahead of szText. A number declared
    // after it, or a long text left out of the next line, would carry over from the response read
    // into this element before.
    ClearBytes(p, offsetof(RDS, szText));
    p->szText[0] = p->szDefinition[0] = p->szFilter[0] = p->szNote[0] = 0;
}

// The same for a question.
void ClearQuestion(QDS* q) {
    // Depends on the member order of QDS in the same way. cond lies outside the cleared front part
    // and is zeroed in full, so no code or name of a former question stays in its slots.
    ClearBytes(q, offsetof(QDS, szText));
    q->szText[0] = q->szInstruction[0] = q->szDefinition[0] = q->szDescription[0] = 0;
    q->szFile[0] = q->szNote[0] = 0;
    ClearBytes(q->cond, sizeof q->cond);
}

// Reads lines through EntryLineIn and can put the last one back.
struct Reader {
    HWND hwnd;
    int source;
    HGLOBAL hglb;
    // The caller's offset into the text. Next moves it on and PutBack sets it back, so after a
    // reading it stands where the following one has to begin.
    int32_t* pos;
    Scratch* scratch; // set for an index reading
    // Offset at which the line read last begins. ReadEntry also takes it as the entry's
    // nLineOffset.
    int32_t back = 0;
    char* line; // LINE_SIZE bytes: the scratch's for an index reading
    int* used;  // bytes of line that may not be zero
    int ownUsed = LINE_SIZE;
    char own[LINE_SIZE];

    Reader(HWND h, int src, HGLOBAL g, int32_t* p, Scratch* s = nullptr)
        : hwnd(h), source(src), hglb(g), pos(p), scratch(s), line(s ? s->line : own),
          used(s ? &s->used : &ownUsed) {}
    // line and used may point into this very object; a copy would go on using the buffers of the
    // reader it came from.
    Reader(const Reader&) = delete;

    // Reads the next line and cuts its trailing blanks. False leaves the offset where it was and
    // line empty, so a caller may still look at line[0] after a failure, as ReadEntry does when it
    // tests for "Z".
    bool Next() {
        back = *pos;
        int rc;
        if (source == SOURCE_ZWF) {
            // EntryLineIn clears the whole line first. Here the line's bytes and its terminator are written
            // over the last line, and what that line left past them is cleared: the same bytes.
            const int before = *used;
            // The image is taken directly when the caller holds it locked. The scratch of a nested
            // load has no image set and goes through ZWFLineIn, like a reading without scratch.
            int n = scratch != nullptr && scratch->image != nullptr
                        ? ZWFLineInLocked(scratch->image, pos, line, LINE_SIZE)
                        : ZWFLineIn(pos, line, LINE_SIZE);
            if (n < 0) {
                ClearBytes(line, LINE_SIZE);
                *used = 1;
            } else {
                *used = n + 1;
                // After a line of 30 characters before is 31. If the new one has 10, bytes 11 to
                // 30 still hold old text and 31 - 10 - 1 = 20 bytes are cleared.
                if (before > n + 1) FillBytes(line + n + 1, 0, (size_t)(before - n - 1));
                // The image's lines hold no zero byte: n is the line's length.
                while (n > 0 && line[n - 1] == ' ')
                    line[--n] = 0;
                return true;
            }
            rc = -1;
        } else {
            rc = EntryLineIn(hwnd, source, hglb, pos, line, LINE_SIZE);
        }
        if (rc != 0) {
            *pos = back;
            line[0] = 0;
            return false;
        }
        CutTrailing(line);
        return true;
    }
    // Goes back one line and no further: a second call without a Next between them changes
    // nothing. The text itself stays in line until the next read.
    void PutBack() { *pos = back; }
    bool IndexOnly() const { return scratch != nullptr; }
};

// The line starts with the code, followed by a blank or its end; *field is what follows the blank.
bool Code(const char* line, const char* code, const char** field = nullptr) {
    // "S D 2" fits the code "S D" and leaves "2" in *field, while "S DX" does not fit. A line that
    // ends with its code gives an empty field, not a null one. Without a match *field is left
    // untouched.
    size_t n = strlen(code);
    if (strncmp(line, code, n) != 0) return false;
    if (line[n] != ' ' && line[n] != 0) return false;
    if (field != nullptr) *field = line[n] == ' ' ? line + n + 1 : line + n;
    return true;
}

// Message 102, used here for blocks that could not be allocated or locked, is shown even while
// bLoadNoticesOff is set; the other numbers are dropped then.
void Warn(HWND hwnd, int n, const char* text) {
    WholeFields whole;
    if (!bLoadNoticesOff || n == 102) MessageShowText(hwnd, n, text, MB_OK | MB_ICONEXCLAMATION);
}

void Inform(HWND hwnd, int n, const char* text) {
    WholeFields whole;
    if (!bLoadNoticesOff) MessageShowText(hwnd, n, text, MB_OK | MB_ICONINFORMATION);
}

// Shortens first and trims afterwards, so a blank that the cut brings to the end goes as well.
void Copy(char* dst, int size, const char* src) {
    CopyN(dst, src, size);
    CutTrailing(dst);
}

// The end of a text counts as blank, which lets a code or option letter be the last thing on its
// line.
bool IsBlank(char c) {
    return c == ' ' || c == 0;
}

// strchr finds the list's own terminator when asked for 0, so an empty line has to be ruled out
// first.
bool StartsEntryLetter(char c) {
    return c != 0 && strchr("EFGKMPQRV", c) != nullptr;
}

// Without the test for 0 the end of a text would be found at the table's terminator and come back
// as an index one past its last letter.
int LetterIndex(const char* table, char c) {
    if (c == 0) return -1;
    const char* p = strchr(table, c);
    return p ? (int)(p - table) : -1;
}

// A one-letter option after a code: "S E B", "T S" ... The letter must end the line or be followed by a
// blank.
int OptionLetter(const char* field, const char* table, const char** rest = nullptr) {
    // From "V 1>9" this gives the index of V in the table and sets *rest to "1>9"; "VX" gives -1.
    // *rest is already set when the letter turns out not to be in the table, so the result has to
    // be tested before it is used.
    if (field[0] == 0 || !IsBlank(field[1])) return -1;
    if (rest != nullptr) *rest = field[1] == ' ' ? field + 2 : field + 1;
    return LetterIndex(table, field[0]);
}

bool ValidColumn(int column) {
    return ValidDataColumn(column) != 0;
}

// ReadSwitches keeps this switch across a "C U" line, so the control section cannot turn the mode
// on or off.
bool DatabaseMaster() {
    return lpads->cSwitch[2] == 'M';
}

// A full path from the project folder and a path as written in the file.
void ProjectPath(const char* file, char* out, int size) {
    // The name is built in a blank-padded field of size - 1 characters, then turned into a string
    // without its trailing blanks. When it cannot be built, the path is kept as the file has it.
    out[0] = 0;
    std::vector<char> field((size_t)size + 1, ' ');
    const char* base = lpads->szStartDir;
    if (BuildFileName(base, (int)strlen(base), file, (int)strlen(file), "", field.data(), size - 1) != 0) {
        CopyN(out, file, size);
        return;
    }
    FieldToString(out, field.data(), size - 1);
    CutTrailing(out);
}

// Conversion stops at the first character that is no digit, so "12>40" gives 12 and the caller
// looks for the ">" itself. A text starting with "U" gives MISSING64, and one without digits gives
// 0.
int64_t ReadInt64OrMissing(const char* text) {
    while (*text == ' ')
        ++text;
    if (*text == 'U' || *text == 'u') return MISSING64;
    return _strtoi64(text, nullptr, 10);
}

// The texts of message 102 when a growing block cannot be allocated, reallocated or locked.
struct BlockFaults {
    const char* alloc;
    const char* realloc;
    const char* lock;
};

// Appends one item to a growing block of items.
bool AppendItem(HWND hwnd, HGLOBAL* phglb, int32_t* count, size_t itemSize, const void* item,
                const BlockFaults& faults) {
    // Each call makes the block exactly one item larger, and the count is raised last, so a
    // failure leaves the count and the items before it as they were. The block may move, so no
    // pointer into it may be kept across a call.
    SIZE_T want = (SIZE_T)(*count + 1) * itemSize;
    if (*phglb == nullptr) {
        *phglb = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, want);
        if (*phglb == nullptr) {
            Warn(hwnd, 102, faults.alloc);
            return false;
        }
    } else {
        // The result goes into h first: when GlobalReAlloc fails the old block is still valid, and
        // *phglb must keep its handle.
        HGLOBAL h = GlobalReAlloc(*phglb, want, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (h == nullptr) {
            Warn(hwnd, 102, faults.realloc);
            return false;
        }
        *phglb = h;
    }
    char* p = (char*)GlobalLock(*phglb);
    if (p == nullptr) {
        Warn(hwnd, 102, faults.lock);
        return false;
    }
    memcpy(p + (size_t)*count * itemSize, item, itemSize);
    GlobalUnlock(*phglb);
    ++*count;
    return true;
}

bool AddText(HWND hwnd, HGLOBAL* phglb, int32_t* count, int kind, const char* text) {
    ADDITEM item{};
    item.nKind = kind;
    // The text is cut to 500 characters. item starts out zeroed because the whole struct is copied
    // into the block, including what lies behind the text.
    CopyN(item.szText, text, 501);
    return AppendItem(hwnd, phglb, count, sizeof item, &item,
                      {"New add text allocate", "New add text reallocate", "Add lock"});
}

// Reads a "B" filter-condition line into the question; 1 read, 0 not recognised.
int FilterConditionLine(const char* line, QDS* lpqds, bool variable) {
    // "B R F [AGE]" stores the code "RF" and the name AGE; "B [AGE]" has no letters and gets the
    // default "QT". A result of 0 makes the caller show the line as unknown, and nothing has been
    // stored then.
    if (line[0] != 'B' || line[1] != ' ') return 0;
    const char* f = line + 2;
    char code[3] = "QT";
    if ((f[0] == 'Q' || f[0] == 'R') && f[1] == ' ') {
        if ((f[2] != 'T' && f[2] != 'F') || f[3] != ' ') return 0;
        code[0] = f[0];
        code[1] = f[2];
        f += 4;
    }
    char name[NAME_SIZE];
    char rest[8];
    if (ParseBracketedName(f, name, sizeof name, rest, sizeof rest) != 0) return 0;
    if (variable && code[0] == 'R') return 1; // R conditions of variables are not kept
    // A full list refuses further lines; the conditions stored so far stay.
    if (lpqds->nConditions >= MAX_CONDITIONS) return 0;
    FilterCondition& c = lpqds->cond[lpqds->nConditions++];
    memcpy(c.szCode, code, 3);
    CopyN(c.szName, name, NAME_SIZE);
    return 1;
}

// Shows message 126 once per call.
struct Once {
    // The object belongs to one reading's state, so each question and each response of an entry
    // can show its own first unknown line, while the rest in that same reading pass silently.
    bool shown = false;
    void Unknown(HWND hwnd, const char* line) {
        if (shown) return;
        shown = true;
        Warn(hwnd, 126, line);
    }
};

// Message 127 when a line that may stand once in an entry comes again.
void Once127(HWND hwnd, bool& seen, const char* line) {
    // Reports without refusing: the callers go on to handle the repeated line.
    if (seen) Warn(hwnd, 127, line);
    seen = true;
}

// What a line's handler tells the entry's reading: read on, or the reading's result.
enum Step { kFaulty = -1, kDone = 0, kAnother = 1, kReadOn = 2 };

// How a line table's code is matched.
enum Match {
    kCode,        // the code, then a blank or the line's end
    kNamed,       // the same, and a bracketed name follows
    kLetterOf,    // the line starts with one of the code's letters
    kLetterBlank, // the code's letter, then a blank
};

// Whether the row can take a line that starts with c.
constexpr bool FirstLetterFits(const char* code, Match how, char c) {
    // For kLetterOf the code is a set of letters, otherwise its first character decides. LineTable
    // calls this while the table is built, so a line is not tried against rows of other letters.
    if (how != kLetterOf) return code[0] == c;
    for (; *code != 0; ++code)
        if (*code == c) return true;
    return false;
}

// The rest of the match once the first letter fits; *field is what the handler reads.
bool RestMatches(const char* line, const char* code, size_t size, Match how, const char** field) {
    // For "S D 2" and the code "S D", size is 3 and line[3] is the blank, so *field points at "2".
    // kNamed further asks for "[" there, which tells "Q [A1] Age" from the end line "Q E".
    switch (how) {
    case kCode:
    case kNamed:
        for (size_t k = 1; k < size; ++k) // the first letter fits already; a shorter line stops at its end
            if (line[k] != code[k]) return false;
        if (line[size] != ' ' && line[size] != 0) return false;
        *field = line[size] == ' ' ? line + size + 1 : line + size;
        return how == kCode || (*field)[0] == '[';
    case kLetterOf:
        *field = line;
        return true;
    case kLetterBlank:
        *field = line + 2;
        // The letter was matched when the row was listed, so the blank is all that is left to
        // test. A line of the letter alone fails here, and *field is then not used.
        return line[1] == ' ';
    }
    return false;
}

// One row of an entry's line table: the first row that serves the reading and matches the line takes it.
template <class Reading> struct LineRow {
    using Take = Step (*)(Reading& st, const char* line, const char* field);
    const char* code;
    size_t size; // of code
    Match how;
    int when; // the readings the row serves, Reading's kinds; 0 for all
    Take take;

    constexpr LineRow(const char* c, Match h, int w, Take t)
        : code(c), size(std::char_traits<char>::length(c)), how(h), when(w), take(t) {}
};

// A line table with its rows listed by the first letter of the lines they can take, in the table's order:
// a line is tried only against the rows of its letter.
template <class Reading, size_t N> struct LineTable {
    // A reference, not a copy: the array of rows has to live as long as the table does.
    const LineRow<Reading> (&rows)[N];
    // Holds up to 15 rows for a letter and the closing 0. In the question table the list of "Q" is
    // 15, 16, 23, 0: the named "Q", "Q E", and the row of letters that end a question.
    uint8_t byLetter[128][16] = {}; // row numbers + 1, ended by 0

    constexpr LineTable(const LineRow<Reading> (&table)[N]) : rows(table) {
        // Starts at 1 so that list 0 stays empty. TakeLine uses it for empty lines and for bytes
        // of 128 and above.
        for (int c = 1; c < 128; ++c) {
            int k = 0;
            for (size_t i = 0; i < N; ++i)
                if (FirstLetterFits(table[i].code, table[i].how, (char)c))
                    byLetter[c][k++] = (uint8_t)(i + 1);
        }
    }
};

// Hands the line to its row; a line no row takes is shown once as unknown.
template <class Reading, size_t N>
Step TakeLine(const LineTable<Reading, N>& table, Reading& st, const char* line) {
    unsigned char c = (unsigned char)line[0];
    const char* f = nullptr;
    // Bytes of 128 and above are sent to the empty list 0, as they would lie outside byLetter;
    // such a line goes straight to the unknown message.
    for (const uint8_t* k = c < 128 ? table.byLetter[c] : table.byLetter[0]; *k != 0; ++k) {
        // The first fitting row wins. A table therefore has to list "T N" ahead of "T" and "X Q"
        // ahead of "X", or the general row would take their lines.
        const LineRow<Reading>& row = table.rows[*k - 1];
        if ((row.when == 0 || (row.when & st.kinds) != 0) &&
            RestMatches(line, row.code, row.size, row.how, &f))
            return row.take(st, line, f);
    }
    st.once.Unknown(st.hwnd, line);
    return kReadOn;
}

} // namespace

// Tells which of the two layouts switch 11 selects; after a "C U" line the switch holds either 'S'
// or 'M'.
int LongRecordLayout() {
    return lpads->cSwitch[11] == 'S' ? 1 : 0;
}

// ---- Field readers ----

namespace {

// The text's first n bytes into the field, then zero bytes to its end (or only the terminator).
void PutField(char* field, int size, const char* text, size_t n) {
    // n must be below size: the byte at n becomes the terminator in both branches.
    memcpy(field, text, n);
    if (g_scratchFields)
        field[n] = 0;
    else
        memset(field + n, 0, (size_t)size - n);
}

// At most limit bytes of the text, trailing blanks left out.
size_t TrimmedLength(const char* text, size_t limit) {
    // The limit comes before the trimming: "AB  CD" with limit 4 gives 2. ParseBracketedName
    // passes the distance to the closing bracket, so nothing behind it is looked at.
    size_t n = strnlen(text, limit);
    while (n > 0 && text[n - 1] == ' ')
        --n;
    return n;
}

} // namespace

// A null text is handled as "", and a null field or a size of 0 or less is left alone. Text beyond
// size - 1 characters is cut. The result is 0 in all of these cases.
int CopyFieldTrimmed(const char* text, char* field, int size) {
    if (field == nullptr || size <= 0) return 0;
    if (text == nullptr) text = "";
    PutField(field, size, text, TrimmedLength(text, (size_t)size - 1));
    return 0;
}

// "[Q1 ] Age of person" gives the name "Q1" and the rest "Age of person". Without a complete pair
// of brackets both outputs are emptied and the result is -1. A name is cut to NAME_SIZE - 1
// characters even in a larger buffer. Either output may be null when the caller has no use for it.
int ParseBracketedName(const char* text, char* name, int nameSize, char* rest, int restSize) {
    const char* open = strchr(text, '[');
    const char* close = open != nullptr ? strchr(open + 1, ']') : nullptr;
    if (close == nullptr) {
        if (name != nullptr && nameSize > 0) PutField(name, nameSize, "", 0);
        if (rest != nullptr && restSize > 0) PutField(rest, restSize, "", 0);
        return -1;
    }
    if (name != nullptr && nameSize > 0) {
        size_t n = TrimmedLength(open + 1, (size_t)(close - open - 1));
        if (n > NAME_SIZE - 1) n = NAME_SIZE - 1;
        if (n > (size_t)nameSize - 1) n = (size_t)nameSize - 1;
        PutField(name, nameSize, open + 1, n);
    }
    // One character after the bracket is dropped as the separator. When the bracket ends the text
    // there is none, and rest becomes "".
    const char* after = close[1] == 0 ? close + 1 : close + 2;
    if (rest != nullptr) CopyFieldTrimmed(after, rest, restSize);
    return 0;
}

// "101 L3 R2" gives location 101, width 3 and repeat 2. A number that is missing or 0 leaves its
// output as it was, so callers set the defaults beforehand. On -1 no output has been changed, and
// a null output is skipped.
int ParseLocationLine(const char* text, int32_t* location, int32_t* width, int32_t* repeat) {
    int32_t n = atol(text);
    const char* l = strchr(text, 'L');
    int32_t w = l ? atol(l + 1) : 0;
    const char* r = strchr(text, 'R');
    int32_t rep = r ? atol(r + 1) : 0;
    if (n < 0 || w < 0 || rep < 0) return -1;
    // Nothing lies beyond the longest record: such a number is a damaged line, not a place in a record.
    if (n > kLongRecordMax || w > kLongRecordMax || rep > kLongRecordMax) return -1;
    if (n != 0 && location) *location = n;
    if (w != 0 && width) *width = w;
    if (rep != 0 && repeat) *repeat = rep;
    return 0;
}

// Reads "105/5" for a question and "+2/5" or "/5" for a grid, where the column is an offset and
// counts as 0 when left out. *punch is the code's place in szCodeOrder counted from 1: with the
// order "1234567890", code 5 is found at index 4 and gives 5. Both outputs are 0 after a failure.
int ParseResponseLocation(HWND, const char* text, int kind, int32_t* column, int32_t* punch) {
    *column = 0;
    *punch = 0;
    const char* p = text;
    int32_t col = 0;
    if (kind == KIND_GRID) {
        if (*p == '+') {
            char* end = nullptr;
            long v = strtol(p + 1, &end, 10);
            if (end == p + 1 || v < 0) return -1;
            col = (int32_t)v;
            p = end;
        } else if (*p != '/') {
            return -1;
        }
    } else {
        char* end = nullptr;
        long v = strtol(p, &end, 10);
        if (end == p) return -1;
        if (DataLocationCheck((int32_t)v) != 0) return -1;
        col = (int32_t)v;
        p = end;
    }
    // The character after the slash must exist: strchr would find 0 at the end of the code order
    // and give a place behind the last code.
    if (*p != '/' || p[1] == 0) return -1;
    char c = p[1];
    const char* order = lpads->szCodeOrder;
    // Upper case is looked up first and lower case after it, so a code letter is found whichever
    // way the line or the code order writes it.
    char upper = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
    char lower = (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
    const char* at = strchr(order, upper);
    if (at == nullptr) at = strchr(order, lower);
    if (at == nullptr) return -1;
    *column = col;
    *punch = (int32_t)(at - order) + 1;
    return 0;
}

// Text behind the number is ignored. *out is 0 when the text does not start with a number, so the
// result tells a written 0 from a missing one.
int ParseWholeNumber(const char* text, int32_t* out) {
    *out = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text) return -1;
    *out = (int32_t)v;
    return 0;
}

// "12 Show card" gives 12 and "Show card". The text is taken from behind the first blank and
// stored even when the result is -1; field may be null if just the number is wanted.
int ParseNumberAndText(const char* text, int32_t* number, char* field, int size) {
    int rc = ParseWholeNumber(text, number);
    const char* blank = strchr(text, ' ');
    if (field != nullptr) CopyFieldTrimmed(blank != nullptr ? blank + 1 : "", field, size);
    return rc;
}

// ---- Control section ----

namespace {

struct ControlState {
    bool dupU = false, dupG = false, dupJ = false, dupO = false, dupQ = false, dupF = false;
    // Indexed by the card number itself, hence one element more than there are card types. "C R"
    // accepts numbers up to 999, so CARD_TYPE_COUNT must not be below that.
    std::vector<char> dupR = std::vector<char>(CARD_TYPE_COUNT + 1, 0);
};

// With the layout 'S' and a record length of 80, a serial number at 100 with width 5 ends at 104
// and raises the length to 104. The length is not lowered here. The switch counts as it stands
// when the line is read, so a "C U" line further down does not make up for growth passed over.
void GrowRecordTo(int32_t last) {
    if (lpads->cSwitch[11] == 'S' && last > lpads->nRecordLength && last <= kLongRecordMax)
        lpads->nRecordLength = last;
}

// Takes at most 12 characters and then removes the blanks. Fewer than 9 codes leave the former
// order in force; an unknown or repeated code shows message 701, and the order is stored all the
// same.
void ReadCodeOrder(HWND hwnd, const char* line, const char* field) {
    char order[13] = "";
    CopyN(order, field, 13);
    RemoveBlanks(order);
    if (strlen(order) < 9) {
        Warn(hwnd, 701, line);
        return;
    }
    const char* valid = "VX0123456789";
    for (size_t i = 0; order[i] != 0; ++i) {
        bool faulty = strchr(valid, order[i]) == nullptr;
        for (size_t j = 0; j < i && !faulty; ++j)
            if (order[j] == order[i]) faulty = true;
        if (faulty) Warn(hwnd, 701, line);
    }
    CopyN(lpads->szCodeOrder, order, sizeof lpads->szCodeOrder);
}

void ReadSwitches(const char* field) {
    // Remembered because the loops below overwrite all the switches, this one included.
    char old2 = lpads->cSwitch[2];
    size_t len = strlen(field);
    for (int i = 0; i < SWITCH_COUNT; ++i)
        lpads->cSwitch[i] = ' ';
    for (int i = 0; i <= 16; ++i)
        lpads->cSwitch[i] = (size_t)i < len ? field[i] : ' ';
    // Whatever the line has at this place is ignored; an 'M' set before it was read stays, and
    // anything else becomes blank. DatabaseMaster depends on this.
    lpads->cSwitch[2] = old2 == 'M' ? 'M' : ' ';
    if (lpads->cSwitch[6] != 'A') lpads->cSwitch[6] = 'B';
    // A letter other than 'S' or 'M' is replaced by one derived from switch 6. An empty "C U" line
    // leaves 'B' there and so gives 'M' here; with 'A' in switch 6 it would be 'S'.
    char s = lpads->cSwitch[11];
    if (s != 'S' && s != 'M') lpads->cSwitch[11] = lpads->cSwitch[6] == 'A' ? 'S' : 'M';
}

// "2025.2" is kept as "25.2". The first four characters are compared as text with "25.1", and a
// higher value shows notice 153 with those four. The version is stored either way.
void ReadVersion(HWND hwnd, const char* field) {
    const char* v = field;
    if (v[0] == '2' && v[1] == '0') v += 2;
    CopyN(lpads->szProjectVersion, v, sizeof lpads->szProjectVersion);
    if (_strnicmp(lpads->szProjectVersion, "25.1", 4) > 0) {
        char four[5] = "";
        CopyN(four, lpads->szProjectVersion, 5);
        Inform(hwnd, 153, four);
    }
}

// "S P W 80" arrives as "W 80" and stores 80 under the index of W. That index serves both the
// switch and nPage, so kPageLetters must follow the order of the PAGE_ constants. False means an
// unknown line; a number out of bounds gives true after its own message, and the setting keeps its
// former value.
bool PageSetting(HWND hwnd, const char* line, const char* field) {
    const char* rest = nullptr;
    int k = OptionLetter(field, kPageLetters, &rest);
    if (k < 0 || field[1] != ' ') return false;
    int32_t v = TextToLong(rest);
    int msg = 0;
    switch (k) {
    case PAGE_W:
    case PAGE_S:
        if (v < 20 || v > 1000) msg = 350;
        break;
    case PAGE_L:
    case PAGE_R:
        if (v < 20 || v > 255) msg = 351;
        break;
    case PAGE_C:
        if (v < 1 || v > 3) msg = 352;
        break;
    case PAGE_G:
        if (v < 3 || v > 15) msg = 353;
        break;
    default: // N is read but not kept
        return true;
    }
    if (msg != 0) {
        Inform(hwnd, msg, line);
        return true;
    }
    lpads->nPage[k] = v;
    return true;
}

// Without a blank the second number is 0. The result is true in each case, so a table row can
// return it directly.
bool TwoNumbers(const char* field, int32_t* a, int32_t* b) {
    *a = TextToLong(field);
    const char* blank = strchr(field, ' ');
    *b = blank ? TextToLong(blank + 1) : 0;
    return true;
}

// The control line codes, tried in this order; each handler gives false when the line does not fit.
struct ControlCode {
    const char* code;
    // False makes ReadControlSection show the line as unknown, so a handler that has shown its own
    // message returns true.
    bool (*handle)(HWND hwnd, const char* line, const char* field, ControlState& st);
};

// The record a setting belongs to: the project settings or ADS.
template <class M> PROJSETTINGS& HolderOf(M PROJSETTINGS::*) {
    // The class in the member pointer's type picks between the two overloads, so a table row needs
    // to name nothing but the field.
    return projset;
}
template <class M> ADS& HolderOf(M ADS::*) {
    return *lpads;
}

// Control lines that copy their text, set a switch, give a path or give a number within bounds.
template <auto Field> bool ControlText(HWND, const char*, const char* f, ControlState&) {
    // auto& keeps the array type, so sizeof gives the size of the field. A plain auto would decay
    // to a pointer and cut the text to a few characters.
    auto& text = HolderOf(Field).*Field;
    Copy(text, sizeof text, f);
    return true;
}

// The line's presence is the setting. No control line sets such a switch back to 0, so without the
// line the record keeps what it held before the reading.
template <auto Field> bool ControlSwitch(HWND, const char*, const char*, ControlState&) {
    HolderOf(Field).*Field = 1;
    return true;
}

// An empty path is refused, so a line without one is shown as unknown and the former path stays.
template <auto Field> bool ControlPath(HWND, const char*, const char* f, ControlState&) {
    if (*f == 0) return false;
    auto& path = HolderOf(Field).*Field;
    ProjectPath(f, path, sizeof path);
    return true;
}

// A number outside Low..High shows Message; the setting keeps the number plus Add.
template <auto Field, int32_t Low, int32_t High, int Message, int32_t Add = 0>
bool ControlNumber(HWND hwnd, const char* line, const char* f, ControlState&) {
    // A refused number leaves the setting as it was. "C T M" uses Add = 1: "C T M 30" stores 31,
    // and a written 0 is kept as 1.
    int32_t v = TextToLong(f);
    if (v < Low || v > High)
        Warn(hwnd, Message, line);
    else
        HolderOf(Field).*Field = v + Add;
    return true;
}

// Some handlers build on earlier lines: "C R" takes its highest card number from the width in "C
// C", "C G" measures the job number given by "C J", and "C G" and "C S" ask for the layout switch
// of "C U".
const ControlCode kControlCodes[] = {
    {"C Q",
     [](HWND hwnd, const char* line, const char* f, ControlState& st) {
         Once127(hwnd, st.dupQ, line);
         char rest[501];
         // A bracketed name ahead of the title is dropped; without brackets the whole field is the
         // title.
         if (ParseBracketedName(f, nullptr, 0, rest, sizeof rest) == 0)
             Copy(projset.szTitle, sizeof projset.szTitle, rest);
         else
             Copy(projset.szTitle, sizeof projset.szTitle, f);
         return true;
     }},
    {"C C",
     [](HWND hwnd, const char* line, const char* f, ControlState&) {
         int32_t n = 0, w = 0, r = 0;
         if (ParseLocationLine(f, &n, &w, &r) != 0) return false;
         // A width missing from the line is still 0 here and gets message 357. Location and width
         // are stored together or not at all.
         if (w < 1 || w > 3)
             Warn(hwnd, 357, line);
         else if (!ValidColumn(n) || !ValidColumn(n + w - 1))
             Warn(hwnd, 358, line);
         else {
             lpads->nCardLocation = n;
             lpads->nCardWidth = w;
         }
         return true;
     }},
    {"C D", ControlPath<&ADS::szLastDataFile>},
    {"C E", ControlNumber<&ADS::nControlELine, 0, 1000, 371>},
    {"C F", ControlText<&PROJSETTINGS::szFileF>},
    {"C G",
     [](HWND hwnd, const char* line, const char* f, ControlState& st) {
         Once127(hwnd, st.dupG, line);
         int32_t n = 0, w = 0, r = 0;
         if (ParseLocationLine(f, &n, &w, &r) != 0) return false;
         int len = (int)strlen(projset.szJobNumber);
         // The job number decides the length when it is known: "1234" at column 5 ends at 5 + 4 -
         // 1 = 8. Otherwise the width on the line counts, and without one a single column.
         int32_t last = n + (len > 0 ? len : (w > 0 ? w : 1)) - 1;
         if (!ValidColumn(n) || (len > 0 && !ValidColumn(last))) {
             Warn(hwnd, 354, line);
             return true;
         }
         lpads->nJobLocation = n;
         GrowRecordTo(last);
         return true;
     }},
    {"C I S", ControlText<&PROJSETTINGS::szInfoS>},
    {"C I U", ControlText<&PROJSETTINGS::szInfoU>},
    {"C J",
     [](HWND hwnd, const char* line, const char* f, ControlState& st) {
         Once127(hwnd, st.dupJ, line);
         char name[NAME_SIZE];
         char rest[501];
         if (ParseBracketedName(f, name, sizeof name, rest, sizeof rest) != 0) return false;
         Copy(projset.szJobNumber, sizeof projset.szJobNumber, name);
         Copy(projset.szJobTitle, sizeof projset.szJobTitle, rest);
         return true;
     }},
    {"C L", ControlNumber<&ADS::nRecordLength, 0, kLongRecordMax, 371>},
    {"C M", ControlNumber<&ADS::nMinShow, 0, INT32_MAX, 371>},
    {"C N",
     [](HWND, const char*, const char* f, ControlState&) {
         Copy(projset.szNote, sizeof projset.szNote, f);
         // The note doubles as a switch: this mark anywhere in the stored text turns bPAM on.
         if (strstr(projset.szNote, "(PAM)") != nullptr) projset.bPAM = 1;
         return true;
     }},
    {"C O",
     [](HWND hwnd, const char* line, const char* f, ControlState& st) {
         Once127(hwnd, st.dupO, line);
         ReadCodeOrder(hwnd, line, f);
         return true;
     }},
    {"C P", [](HWND, const char*, const char*, ControlState&) { return true; }},
    {"C R",
     [](HWND hwnd, const char* line, const char* f, ControlState& st) {
         int32_t n = TextToLong(f);
         // The card width limits the numbers: 1 digit allows up to 9, 2 up to 99, 3 up to 999.
         // Without an earlier "C C" line the limit depends on the width already held in lpads, and
         // a width of 0 counts like 1.
         int max = lpads->nCardWidth >= 3 ? 999 : lpads->nCardWidth == 2 ? 99 : 9;
         if (n < 1 || n > max) {
             Warn(hwnd, 359, line);
             return true;
         }
         if (st.dupR[n]) Warn(hwnd, 127, line);
         st.dupR[n] = 1;
         // An 'O' anywhere in the field makes the card optional. nCardType counts from 0, so card
         // 1 is kept at index 0, unlike in dupR.
         lpads->nCardType[n - 1] = strchr(f, 'O') != nullptr ? CARD_OPTIONAL : CARD_NEEDED;
         return true;
     }},
    {"C S",
     [](HWND hwnd, const char* line, const char* f, ControlState&) {
         int32_t n = 0, w = 0, r = 0;
         if (ParseLocationLine(f, &n, &w, &r) != 0) return false;
         if (w < 1 || w > 19) {
             Warn(hwnd, 355, line);
             return true;
         }
         if (!ValidColumn(n) || !ValidColumn(n + w - 1)) {
             Warn(hwnd, 356, line);
             return true;
         }
         // The last column is n + w - 1. From 31995 a width of 6 ends at 32000 and passes, while 7
         // shows message 356. The place is kept in both cases.
         if (n + w > 32001) Warn(hwnd, 356, line);
         lpads->nSerialLocation = n;
         lpads->nSerialWidth = w;
         GrowRecordTo(n + w - 1);
         return true;
     }},
    {"C T A", [](HWND, const char*, const char* f,
                 ControlState&) { return TwoNumbers(f, &projset.nApptFrom, &projset.nApptTo); }},
    {"C T B", ControlSwitch<&PROJSETTINGS::bRecordBackup>},
    {"C T D", [](HWND, const char*, const char* f,
                 ControlState&) { return TwoNumbers(f, &projset.nDeadFrom, &projset.nDeadTo); }},
    {"C T E", ControlSwitch<&PROJSETTINGS::bCallEndInfo>},
    {"C T H", ControlSwitch<&PROJSETTINGS::bHideNumbers>},
    {"C T K", ControlText<&PROJSETTINGS::szEncryptKey>},
    {"C T M", ControlNumber<&PROJSETTINGS::nTimeSpan, 0, 240, 371, 1>},
    {"C T P", ControlNumber<&PROJSETTINGS::nDiallerWait, 10, 300, 476>},
    {"C T S",
     [](HWND, const char*, const char* f, ControlState&) {
         if (f[0] == 'I' && IsBlank(f[1]))
             projset.nDiallerKind = 2;
         else if (f[0] == 'N' && IsBlank(f[1]))
             projset.nDiallerKind = 1;
         else
             return false;
         return true;
     }},
    {"C U",
     [](HWND hwnd, const char* line, const char* f, ControlState& st) {
         Once127(hwnd, st.dupU, line);
         ReadSwitches(f);
         return true;
     }},
    {"C V",
     [](HWND hwnd, const char*, const char* f, ControlState&) {
         ReadVersion(hwnd, f);
         return true;
     }},
    {"C W T", ControlPath<&PROJSETTINGS::szTemplateT>},
    {"C W Q", ControlPath<&PROJSETTINGS::szTemplateQ>},
    {"C X B A", ControlSwitch<&PROJSETTINGS::bNoAddSerial>},
    {"C X B N", ControlSwitch<&PROJSETTINGS::bNoNotTried>},
    {"C X B P", ControlSwitch<&PROJSETTINGS::bNoPDS>},
    {"C X B S", ControlSwitch<&PROJSETTINGS::bNoSample>},
    {"C X E A", ControlText<&PROJSETTINGS::szRecordProgram>},
    {"C X N", ControlText<&PROJSETTINGS::szTextN>},
    {"C X P", ControlText<&PROJSETTINGS::szDiallerPort>},
    {"C X Q", ControlText<&PROJSETTINGS::szDiallerHost>},
    {"C X S", ControlText<&PROJSETTINGS::szStudyName>},
    {"C X T", ControlText<&PROJSETTINGS::szTextT>},
    {"C Y Q", ControlText<&PROJSETTINGS::szReportQ>},
    {"C Y R", ControlText<&PROJSETTINGS::szReportR>},
    {"C Y T", ControlText<&PROJSETTINGS::szReportT>},
    {"S X F",
     [](HWND hwnd, const char* line, const char* f, ControlState& st) {
         Once127(hwnd, st.dupF, line);
         Copy(projset.szFootnote, sizeof projset.szFootnote, f);
         return true;
     }},
    {"S P",
     [](HWND hwnd, const char* line, const char* f, ControlState&) { return PageSetting(hwnd, line, f); }},
};

// One control line; false when it fits no code.
bool ControlLine(HWND hwnd, const char* line, ControlState& st) {
    // The first code that fits has the last word: when its handler gives false, no further rows
    // are tried.
    const char* f = nullptr;
    for (const ControlCode& c : kControlCodes)
        if (Code(line, c.code, &f)) return c.handle(hwnd, line, f, st);
    return false;
}

} // namespace

// Gives 0 when an entry line ends the section and 1 when the text ends, either at a "Z" line or by
// running out, which also shows message 125. The line that ends the section is put back, so
// *position is ready for the first entry.
int ReadControlSection(HWND hwnd, int source, HGLOBAL hglb, int32_t* position) {
    // The default has to be set ahead of the lines, as a "C T P" line may replace it.
    projset.nDiallerWait = 90;
    ControlState st;
    Reader r{hwnd, source, hglb, position};
    int unknown = 0;
    for (;;) {
        if (!r.Next()) {
            Warn(hwnd, 125, "Top (control) section");
            return 1;
        }
        char c = r.line[0];
        if (c == 'Z') {
            r.PutBack();
            return 1;
        }
        if (StartsEntryLetter(c)) {
            r.PutBack();
            return 0;
        }
        bool known = (c == 'C' || c == 'S') && ControlLine(hwnd, r.line, st);
        // Ten unknown lines are shown; the ones after them are skipped silently, so a text of
        // another kind does not bring up a box for each line.
        if (!known && unknown < 10) {
            ++unknown;
            Warn(hwnd, 126, r.line);
        }
    }
}

// ---- Entries ----

namespace {

// Per-call state of one question's reading.
struct QuestionState {
    // These flags serve message 127 alone. Each question's reading has a state of its own, so the
    // questions of a grid may repeat each other's lines without a message.
    bool codeTo = false, instruction = false, route = false, location = false, type = false,
         definition = false;
    bool description = false, nameLine = false, orientation = false;
    bool option[OPTION_COUNT] = {};
    bool page[7] = {};
    Once once;
};

// Gives false for a letter not in kOptionLetters, before anything in q has changed. Otherwise
// nOption is set, and the letters handled below also take a value from what follows them.
bool ReadOption(HWND hwnd, const char* line, const char* f, QDS* q, QuestionState& st) {
    const char* rest = nullptr;
    int k = OptionLetter(f, kOptionLetters, &rest);
    if (k < 0) return false;
    Once127(hwnd, st.option[k], line);
    q->nOption[k] = 1;
    switch (k) {
    case OPT_R:
        if (ParseBracketedName(rest, q->szRandom, NAME_SIZE, nullptr, 0) != 0) q->szRandom[0] = 0;
        break;
    case OPT_V: {
        // Reset first, so a repeated line replaces the former range and does not mix with it; "S E
        // V" without numbers leaves both bounds missing.
        q->nMinimum = MISSING64;
        q->nMaximum = MISSING64;
        q->nFurtherCount = 0;
        memset(q->nFurther, 0, sizeof q->nFurther);
        if (*rest == 0) break;
        q->nMinimum = ReadInt64OrMissing(rest);
        const char* gt = strchr(rest, '>');
        const char* blank = strchr(rest, ' ');
        // In "1>10 98 99" the ">" stands before the first blank, so 10 is the maximum, and 98 and
        // 99 become further values. A ">" behind the first blank does not belong to the range and
        // is ignored.
        if (gt != nullptr && (blank == nullptr || gt < blank)) q->nMaximum = ReadInt64OrMissing(gt + 1);
        // Takes up to three further values; numbers after the third are dropped without a message.
        while (blank != nullptr && q->nFurtherCount < 3) {
            while (*blank == ' ')
                ++blank;
            if (*blank == 0) break;
            q->nFurther[q->nFurtherCount++] = ReadInt64OrMissing(blank);
            blank = strchr(blank, ' ');
        }
        break;
    }
    // P, A and Y share szSelect, so the last of these lines to be read decides its content. P and
    // A want a bracketed name and empty the field without one, while Y takes its text as it
    // stands.
    case OPT_P:
    case OPT_A:
        if (ParseBracketedName(rest, q->szSelect, NAME_SIZE, nullptr, 0) != 0) q->szSelect[0] = 0;
        break;
    case OPT_X:
        Copy(q->szProgram, sizeof q->szProgram, rest);
        break;
    case OPT_Y:
        Copy(q->szSelect, NAME_SIZE, rest);
        break;
    default:
        break;
    }
    return true;
}

// "X" lines of a question: code-to, instruction, routes and additional texts (only counted unless kept).
bool ReadQuestionX(HWND hwnd, const char* line, QDS* q, QuestionState& st, bool keep) {
    const char* f = nullptr;
    if (Code(line, "X C", &f)) {
        Once127(hwnd, st.codeTo, line);
        return ParseBracketedName(f, q->szCodeTo, NAME_SIZE, nullptr, 0) == 0;
    }
    if (Code(line, "X I", &f)) {
        Once127(hwnd, st.instruction, line);
        // The result is not asked for: a line without a number is accepted and leaves nInstruction
        // at 0.
        ParseNumberAndText(f, &q->nInstruction, q->szInstruction, sizeof q->szInstruction);
        return true;
    }
    // "X Q" and "X R" share one flag, because both write szRoute: a second line of either code
    // shows message 127 and replaces the first.
    if (Code(line, "X Q", &f)) {
        Once127(hwnd, st.route, line);
        if (ParseBracketedName(f, q->szRoute, NAME_SIZE, nullptr, 0) != 0) return false;
        q->nRoute = ROUTE_ENTRY;
        return true;
    }
    if (Code(line, "X R", &f)) {
        Once127(hwnd, st.route, line);
        Copy(q->szRoute, NAME_SIZE, f);
        q->nRoute = ROUTE_TEXT;
        return true;
    }
    for (int k = 0; k < 3; ++k) {
        char code[4] = {'X', ' ', kAddLetters[k], 0};
        if (Code(line, code, &f)) {
            // The stored kind counts from 1. An index reading passes keep as false and raises the
            // count without allocating a block.
            if (keep) return AddText(hwnd, &q->hglbADD, &q->nAdd, k + 1, f);
            ++q->nAdd;
            return true;
        }
    }
    return false;
}

// Reads one question (or the grid header) into q. Results: 1 another grid question follows, 0 done,
// -1 faulty.
// A question or variable without a name can be neither shown nor referred to: message 365 names its
// line once, when the entry index is read.
void NameGiven(HWND hwnd, const Reader& r, const char* name, const char* line) {
    if (name[0] == 0 && r.IndexOnly()) Warn(hwnd, 365, line);
}

// The readings of ReadInQuestion, as LineRow kinds.
enum QuestionKind { QK_HEADER = 1, QK_QUESTION = 2, QK_VARIABLE = 4, QK_GRID_QUESTION = 8 };

// One question's reading.
struct QuestionReading : QuestionState {
    Reader& r;
    HWND hwnd;
    QDS* q;
    // Set for the header's reading and null for the others. The two handlers that use it stand in
    // rows for QK_HEADER, which keeps them from running without a grid.
    GDS* g;
    int mode;
    // 0 outside a grid's questions, otherwise the question's number from 1.
    int gridQuestion;
    char* name;
    // A grid's question carries QK_QUESTION and QK_GRID_QUESTION together, so it takes the rows of
    // a plain question as well as those for elements and "G" lines.
    int kinds;

    QuestionReading(Reader& reader, QDS* question, GDS* grid, int m, int gq, char* n)
        : r(reader), hwnd(reader.hwnd), q(question), g(grid), mode(m), gridQuestion(gq), name(n),
          kinds((m == QMODE_HEADER     ? QK_HEADER
                 : m == QMODE_QUESTION ? QK_QUESTION
                                       : QK_VARIABLE) |
                (m == QMODE_QUESTION && gq > 0 ? QK_GRID_QUESTION : 0)) {}
    // A line that belongs to the next grid question once this one has elements.
    bool NextGridQuestion() const { return q->nElements > 0; }
    Step PutBack(Step step) {
        r.PutBack();
        return step;
    }
};

Step QuestionDecimals(QuestionReading& st, const char* line, const char* f) {
    int32_t v = TextToLong(f);
    if (v < 1 || v > 18)
        Warn(st.hwnd, 419, line);
    else
        st.q->nDecimals = v;
    return kReadOn;
}

Step QuestionNote(QuestionReading& st, const char*, const char* f) {
    Copy(st.q->szNote, sizeof st.q->szNote, f);
    return kReadOn;
}

// Unlike "S P" in the control section, this accepts any number above 0 for any page letter.
Step QuestionPage(QuestionReading& st, const char* line, const char* f) {
    const char* rest = nullptr;
    int k = OptionLetter(f, kPageLetters, &rest);
    int32_t v = k >= 0 ? TextToLong(rest) : 0;
    if (k < 0 || v <= 0) {
        st.once.Unknown(st.hwnd, line);
        return kReadOn;
    }
    Once127(st.hwnd, st.page[k], line);
    st.q->nPage[k] = v;
    return kReadOn;
}

// In a grid the elements close a question, so an option line after them opens the next one. It is
// put back, and kAnother makes ReadGridEntry add a question and read the line again. Outside grids
// nElements stays 0 and the test has no effect.
Step QuestionOption(QuestionReading& st, const char* line, const char* f) {
    if (st.NextGridQuestion()) return st.PutBack(kAnother);
    if (!ReadOption(st.hwnd, line, f, st.q, st)) st.once.Unknown(st.hwnd, line);
    return kReadOn;
}

Step QuestionFile(QuestionReading& st, const char*, const char* f) {
    ProjectPath(f, st.q->szFile, sizeof st.q->szFile);
    return kReadOn;
}

Step QuestionX(QuestionReading& st, const char* line, const char*) {
    if (st.NextGridQuestion()) return st.PutBack(kAnother);
    if (!ReadQuestionX(st.hwnd, line, st.q, st, !st.r.IndexOnly())) st.once.Unknown(st.hwnd, line);
    return kReadOn;
}

Step QuestionFilter(QuestionReading& st, const char* line, const char*) {
    if (!FilterConditionLine(line, st.q, st.mode == QMODE_VARIABLE)) st.once.Unknown(st.hwnd, line);
    return kReadOn;
}

Step QuestionDescription(QuestionReading& st, const char* line, const char* f) {
    Once127(st.hwnd, st.description, line);
    Copy(st.q->szDescription, sizeof st.q->szDescription, f);
    return kReadOn;
}

Step QuestionLocation(QuestionReading& st, const char* line, const char* f) {
    Once127(st.hwnd, st.location, line);
    QDS* q = st.q;
    // Set ahead of the numbers, so an "L" line counts as given even when its numbers are refused.
    q->bLocation = 1;
    if (ParseLocationLine(f, &q->nLocation, &q->nWidth, &q->nRepeat) != 0) st.once.Unknown(st.hwnd, line);
    return kReadOn;
}

Step QuestionType(QuestionReading& st, const char* line, const char* f) {
    int k = OptionLetter(f, kValueTypeLetters);
    if (k < 0) {
        st.once.Unknown(st.hwnd, line);
        return kReadOn;
    }
    Once127(st.hwnd, st.type, line);
    // The VTYPE_ values count from 1 in the order of kValueTypeLetters, so 0 belongs to none of
    // the letters.
    st.q->nType = k + 1;
    return kReadOn;
}

Step VariableDefinition(QuestionReading& st, const char* line, const char* f) {
    Once127(st.hwnd, st.definition, line);
    Copy(st.q->szDefinition, sizeof st.q->szDefinition, f);
    return kReadOn;
}

Step VariableValueList(QuestionReading& st, const char*, const char*) {
    st.q->bValueList = 1;
    return kReadOn;
}

// The "V [name] text" or "Q [name] text" line.
Step QuestionName(QuestionReading& st, const char* line, const char* f) {
    if (st.mode == QMODE_QUESTION && st.NextGridQuestion()) return st.PutBack(kAnother);
    QDS* q = st.q;
    Once127(st.hwnd, st.nameLine, line);
    // The row guarantees the opening bracket but not the closing one. Without that, name and text
    // both come out empty, and NameGiven reports the line during an index reading.
    ParseBracketedName(f, q->szName, NAME_SIZE, q->szText, sizeof q->szText);
    NameGiven(st.hwnd, st.r, q->szName, line);
    CopyN(st.name, q->szName, NAME_SIZE);
    return kReadOn;
}

Step GridElement(QuestionReading& st, const char*, const char* f) {
    QDS* q = st.q;
    // The index needs no more than the number of elements, which ReadGridEntry adds up; their
    // texts are read later with the details.
    if (st.r.IndexOnly()) {
        ++q->nElements;
        return kReadOn;
    }
    char element[TEXT_SIZE] = "";
    CopyN(element, f, TEXT_SIZE);
    if (!AppendItem(st.hwnd, &q->hglbGEDS, &q->nElements, TEXT_SIZE, element,
                    {"Element allocate", "Element reallocate", "Element lock"}))
        return kFaulty;
    return kReadOn;
}

Step GridName(QuestionReading& st, const char*, const char* f) {
    ParseBracketedName(f, st.g->szName, NAME_SIZE, st.g->szText, sizeof st.g->szText);
    CopyN(st.name, st.g->szName, NAME_SIZE);
    return kReadOn;
}

// "T H 5" sets orientation 2 and the grid's page setting PAGE_G to 5; "T V" sets orientation 1 and
// leaves that page setting alone. The letter must end the line or be followed by a blank.
Step GridOrientation(QuestionReading& st, const char* line, const char*) {
    if ((line[2] != 'V' && line[2] != 'H') || !IsBlank(line[3])) {
        st.once.Unknown(st.hwnd, line);
        return kReadOn;
    }
    Once127(st.hwnd, st.orientation, line);
    st.g->nOrientation = line[2] == 'V' ? 1 : 2;
    if (line[3] == ' ') st.g->nPage[PAGE_G] = TextToLong(line + 4);
    return kReadOn;
}

// The "G Q" or "G R" line is used up here, so the first question or the responses begin with the
// line after it.
Step QuestionDone(QuestionReading&, const char*, const char*) {
    return kDone;
}

// The line belongs to what follows: the question ends before it.
Step QuestionEndsBefore(QuestionReading& st, const char*, const char*) {
    return st.PutBack(kDone);
}

// An entry of another kind starts before the question's end line.
Step QuestionCut(QuestionReading& st, const char*, const char*) {
    // A header stays silent because the line is put back and met again by the first grid
    // question's reading, which then shows the message.
    if (st.mode != QMODE_HEADER) Warn(st.hwnd, 125, st.name);
    return st.PutBack(kDone);
}

Step QuestionFileEnd(QuestionReading& st, const char*, const char*) {
    if (st.gridQuestion == 0) Warn(st.hwnd, 125, st.name);
    return st.PutBack(kDone);
}

// In a header "T" gives the orientation, elsewhere the value type. Serving different kinds keeps
// the two "T" rows apart.
const int kNotHeader = QK_QUESTION | QK_VARIABLE;

// The rows of letters at the end catch what the exact codes above them leave over, so they must
// stay last. "Q E" and "V E" are put back on purpose: ReadQuestionEntry or the response reading
// takes the end line, because responses may stand before it.
constexpr LineRow<QuestionReading> kQuestionRows[] = {
    {"S D", kCode, 0, QuestionDecimals},
    {"S N", kCode, 0, QuestionNote},
    {"S P", kCode, 0, QuestionPage},
    {"S E", kCode, 0, QuestionOption},
    {"S F B", kCode, 0, QuestionFile},
    {"X", kLetterBlank, 0, QuestionX},
    {"B", kLetterBlank, 0, QuestionFilter},
    {"D", kCode, 0, QuestionDescription},
    {"L", kCode, kNotHeader, QuestionLocation},
    {"T", kLetterBlank, kNotHeader, QuestionType},
    {"Y", kCode, QK_VARIABLE, VariableDefinition},
    {"S V F", kCode, QK_VARIABLE, VariableValueList},
    {"V", kNamed, QK_VARIABLE, QuestionName},
    {"V E", kCode, QK_VARIABLE, QuestionEndsBefore},
    {"Q", kNamed, QK_QUESTION, QuestionName},
    {"Q E", kCode, QK_QUESTION, QuestionEndsBefore},
    {"E", kCode, QK_GRID_QUESTION, GridElement},
    {"G R", kCode, QK_GRID_QUESTION, QuestionDone},
    {"G", kLetterOf, QK_GRID_QUESTION, QuestionEndsBefore},
    {"G B", kNamed, QK_HEADER, GridName},
    {"G Q", kCode, QK_HEADER, QuestionDone},
    {"T", kLetterBlank, QK_HEADER, GridOrientation},
    {"QGER", kLetterOf, 0, QuestionEndsBefore},
    {"VFKPM", kLetterOf, 0, QuestionCut},
    {"Z", kLetterOf, 0, QuestionFileEnd},
};
constexpr LineTable kQuestionLines(kQuestionRows);

// Running out of lines counts as done, not as faulty, so what has been read is kept; an entry's
// own question shows message 125 then. kAnother comes from a grid question that has elements,
// kFaulty from an element that could not be stored.
int ReadInQuestion(Reader& r, QDS* q, GDS* g, int mode, int gridQuestion, char* name) {
    QuestionReading st(r, q, g, mode, gridQuestion, name);
    for (;;) {
        if (!r.Next()) {
            if (mode != QMODE_HEADER && gridQuestion == 0) Warn(r.hwnd, 125, name);
            return kDone;
        }
        Step step = TakeLine(kQuestionLines, st, r.line);
        if (step != kReadOn) return step;
    }
}

// One response's reading.
// What an entry's responses are read as: the entry's form and name, its question width and value type.
struct ResponseShape {
    int form;
    const char* name;
    // When this is not 0, the "L" lines of responses are shown as unknown and PlaceResponse gives
    // no places.
    int qWidth;
    int valueType;
};

struct ResponseReading {
    Reader& r;
    HWND hwnd;
    RDS* p;
    int form;
    const char* name;
    int qWidth;
    bool clip;           // the clipboard's responses: no entry around them
    const char* endCode; // the entry's end line
    bool* ended;
    // Read by TakeLine. The response rows serve every reading, so no kind has to be set.
    int kinds = 0;
    bool haveR = false, ownL = false, route = false, filter = false, def = false, shown125 = false;
    bool opt[TABLE_OPT_COUNT] = {}, flag[RESP_FLAG_COUNT] = {}, layout[LAYOUT_COUNT] = {};
    Once once;

    ResponseReading(Reader& reader, RDS* response, int f, const char* n, int width, bool* e)
        : r(reader), hwnd(reader.hwnd), p(response), form(f), name(n), qWidth(width),
          clip(strcmp(n, "{clip}") == 0), endCode(f == RFORM_GRID       ? "G E"
                                                  : f == RFORM_QUESTION ? "Q E"
                                                                        : "V E"),
          ended(e) {}
    // Several causes can meet in one response, such as a foreign entry line and a missing "R"
    // line; the flag keeps that to one message.
    void Show125() {
        if (!shown125) Warn(hwnd, 125, name);
        shown125 = true;
    }
    Step Unknown(const char* line) {
        once.Unknown(hwnd, line);
        return kReadOn;
    }
};

// A one-letter option of a response, each once: its index, or -1 for a line shown as unknown.
template <int Count>
int ResponseLetter(ResponseReading& st, const char* line, const char* f, const char* letters,
                   bool (&seen)[Count], int32_t* set, const char** rest = nullptr) {
    // seen is for message 127 and set is the response's own field. One index serves both, so set
    // needs at least Count places, in the order of the letters.
    int k = OptionLetter(f, letters, rest);
    if (k < 0) {
        st.Unknown(line);
        return -1;
    }
    Once127(st.hwnd, seen[k], line);
    set[k] = 1;
    return k;
}

// The "R" line: the response's text, or the next response.
Step ResponseText(ResponseReading& st, const char* line, const char*) {
    // The row takes any line that begins with "R", so the blank is checked here; a line without it
    // ends the responses. A second "R" line belongs to the next response and is put back, which
    // gives kAnother.
    if (!IsBlank(line[1])) {
        st.r.PutBack();
        return kDone;
    }
    if (st.haveR) {
        st.r.PutBack();
        return kAnother;
    }
    st.haveR = true;
    Copy(st.p->szText, sizeof st.p->szText, line[1] == ' ' ? line + 2 : "");
    return kReadOn;
}

// What and where the table shows of the response; "O V" gives its score.
Step ResponseTableOption(ResponseReading& st, const char* line, const char* f) {
    const char* rest = nullptr;
    // "O V 2.5" stores the score 2.5. "O V" alone stores -DBL_MAX, the value ReadInResponse also
    // sets beforehand, so it stands for no score.
    if (ResponseLetter(st, line, f, kTableOptLetters, st.opt, st.p->nTableOpt, &rest) == TO_V)
        st.p->dScore = *rest != 0 ? atof(rest) : -DBL_MAX;
    return kReadOn;
}

Step ResponseNote(ResponseReading& st, const char*, const char* f) {
    Copy(st.p->szNote, sizeof st.p->szNote, f);
    return kReadOn;
}

Step ResponseFlag(ResponseReading& st, const char* line, const char* f) {
    ResponseLetter(st, line, f, kRespFlagLetters, st.flag, st.p->nFlag);
    return kReadOn;
}

Step ResponseLayout(ResponseReading& st, const char* line, const char* f) {
    ResponseLetter(st, line, f, kLayoutLetters, st.layout, st.p->nLayout);
    return kReadOn;
}

// "X Q [name]" routes to an entry, "X R" to a text or the interview's close.
Step ResponseRoute(ResponseReading& st, const char* line, const char* f) {
    RDS* p = st.p;
    // "X Q" and "X R" share this handler, and the third character tells them apart. The name is
    // parsed into target first, so a line refused for its brackets leaves an earlier route as it
    // was.
    bool toEntry = line[2] == 'Q';
    char target[NAME_SIZE] = "";
    if (toEntry && ParseBracketedName(f, target, NAME_SIZE, nullptr, 0) != 0) return st.Unknown(line);
    Once127(st.hwnd, st.route, line);
    p->szRoute[0] = 0;
    if (toEntry) {
        p->nRoute = ROUTE_ENTRY;
        CopyN(p->szRoute, target, NAME_SIZE);
    } else if (strcmp(f, "<close>") == 0) {
        p->nRoute = ROUTE_CLOSE;
    } else if (strcmp(f, "<ineligible>") == 0) {
        p->nRoute = ROUTE_INELIGIBLE;
    } else {
        p->nRoute = ROUTE_TEXT;
        Copy(p->szRoute, NAME_SIZE, f);
    }
    return kReadOn;
}

// The additional texts: only counted by an index reading.
Step ResponseAddText(ResponseReading& st, const char* line, const char*) {
    const char* f = nullptr;
    for (int k = 0; k < 3; ++k) {
        char code[4] = {'X', ' ', kAddLetters[k], 0};
        // "X Q" and "X R" have been taken by the rows before this one; a letter outside
        // kAddLetters ends up as an unknown line.
        if (!Code(line, code, &f)) continue;
        if (st.r.IndexOnly())
            ++st.p->nAdd;
        else if (!AddText(st.hwnd, &st.p->hglbADD, &st.p->nAdd, k + 1, f))
            return kFaulty;
        return kReadOn;
    }
    return st.Unknown(line);
}

Step ResponseFilter(ResponseReading& st, const char* line, const char* f) {
    char fname[NAME_SIZE];
    if (strchr(line, '[') == nullptr || ParseBracketedName(f, fname, NAME_SIZE, nullptr, 0) != 0)
        return st.Unknown(line);
    Once127(st.hwnd, st.filter, line);
    CopyN(st.p->szFilter, fname, NAME_SIZE);
    return kReadOn;
}

Step ResponseLocation(ResponseReading& st, const char* line, const char* f) {
    // With a database master the line is passed over and the place comes from PlaceResponse.
    // Variables have no locations: their line is unknown, except from the clipboard, where it is
    // dropped silently.
    if (DatabaseMaster()) return kReadOn;
    if (st.form == RFORM_VARIABLE) return st.clip ? kReadOn : st.Unknown(line);
    int32_t col = 0, pun = 0;
    if (st.qWidth != 0 ||
        ParseResponseLocation(st.hwnd, f, st.form == RFORM_GRID ? KIND_GRID : KIND_QUESTION, &col, &pun) != 0)
        return st.Unknown(line);
    Once127(st.hwnd, st.ownL, line);
    st.p->nColumn = col;
    st.p->nPunch = pun;
    return kReadOn;
}

// Definitions belong to variables. Responses from the clipboard may bring one along for another
// form; it is then dropped without a message.
Step ResponseDefinition(ResponseReading& st, const char* line, const char* f) {
    if (st.form == RFORM_VARIABLE) {
        Once127(st.hwnd, st.def, line);
        Copy(st.p->szDefinition, sizeof st.p->szDefinition, f);
        return kReadOn;
    }
    return st.clip ? kReadOn : st.Unknown(line);
}

// The entry's end line, or an entry that follows without it.
Step ResponseEntryLine(ResponseReading& st, const char* line, const char*) {
    // The end line is used up and reported through *ended. Any other line of these letters is put
    // back, so the entry after it can still be found.
    if (Code(line, st.endCode))
        *st.ended = true;
    else
        st.r.PutBack();
    return kDone;
}

// An entry of another kind starts before the end line.
Step ResponseCut(ResponseReading& st, const char*, const char*) {
    st.r.PutBack();
    st.Show125();
    return kDone;
}

Step ResponseFileEnd(ResponseReading& st, const char*, const char*) {
    st.r.PutBack();
    // Text from the clipboard has no entry around it, so running into "Z" is its regular end.
    if (!st.clip) st.Show125();
    return kDone;
}

constexpr LineRow<ResponseReading> kResponseRows[] = {
    {"R", kLetterOf, 0, ResponseText},      {"O", kLetterBlank, 0, ResponseTableOption},
    {"T N", kCode, 0, ResponseNote},        {"T", kLetterBlank, 0, ResponseFlag},
    {"S L", kCode, 0, ResponseLayout},      {"X Q", kCode, 0, ResponseRoute},
    {"X R", kCode, 0, ResponseRoute},       {"X", kLetterBlank, 0, ResponseAddText},
    {"B", kLetterBlank, 0, ResponseFilter}, {"L", kCode, 0, ResponseLocation},
    {"Y", kCode, 0, ResponseDefinition},    {"QGVE", kLetterOf, 0, ResponseEntryLine},
    {"FKPM", kLetterOf, 0, ResponseCut},    {"Z", kLetterOf, 0, ResponseFileEnd},
};
constexpr LineTable kResponseLines(kResponseRows);

// A response without its own location takes the next one; one with it sets where the next goes.
void PlaceResponse(const ResponseReading& st, int valueType, ResponsePlace* next) {
    RDS* p = st.p;
    // With next at column 10, code 1, a plain response takes 10/1 and leaves 10/2 for the
    // following one; a response with its own 10/5 moves next on to 10/6. Variables, questions with
    // a width and responses flagged RF_U or RF_P neither take a place nor move next.
    if (st.form == RFORM_VARIABLE || st.qWidth != 0 || p->nFlag[RF_U] || p->nFlag[RF_P]) return;
    if (!st.ownL) {
        p->nColumn = next->column;
        p->nPunch = next->punch;
    } else {
        next->column = p->nColumn;
        next->punch = p->nPunch;
    }
    NextResponseLocation(st.form == RFORM_GRID ? KIND_GRID : KIND_QUESTION, valueType, &next->column,
                         &next->punch);
}

// Reads one response. Results: 1 another response follows, 0 the responses end, -1 faulty.
// *gotR tells whether an "R" line was read; *ended whether the entry's end line was consumed.
int ReadInResponse(Reader& r, RDS* p, const ResponseShape& shape, ResponsePlace* next, bool* gotR,
                   bool* ended) {
    p->dScore = -DBL_MAX;
    *ended = false;
    ResponseReading st(r, p, shape.form, shape.name, shape.qWidth, ended);
    Step step;
    do {
        if (!r.Next()) {
            if (!st.clip) st.Show125();
            step = kDone;
            break;
        }
        step = TakeLine(kResponseLines, st, r.line);
    } while (step == kReadOn);
    if (step == kFaulty) return kFaulty;
    // A response exists through its "R" line. Without one *gotR is false, the caller does not
    // count the element, and message 125 names the entry.
    if (!st.haveR && step == kDone) st.Show125();
    *gotR = st.haveR;
    if (st.haveR) PlaceResponse(st, shape.valueType, next);
    return step;
}

// In a variable a reject is marked by the definition "r" in either case, and just for a
// single-coded one; in questions and grids the flags RF_R and RF_U mark it. p must hold at least
// e->nResponses elements.
int RejectCount(const EDS* e, const RDS* p) {
    int count = 0;
    for (int i = 0; i < e->nResponses; ++i) {
        if (e->nKind == KIND_VARIABLE) {
            if (e->nSubtype == VTYPE_SINGLE && lstrcmpiA(p[i].szDefinition, "r") == 0) ++count;
        } else if (p[i].nFlag[RF_R] || p[i].nFlag[RF_U]) {
            ++count;
        }
    }
    return count;
}

// Message 328 when more than one response is a reject category. 0 or -1.
int CheckRejects(HWND hwnd, const EDS* e, const RDS* p) {
    // The readers do not look at the result: the message warns, and the entry is kept.
    if (e->nResponses <= 0 || RejectCount(e, p) <= 1) return 0;
    Warn(hwnd, 328, e->szName);
    return -1;
}

// From 5 the room grows by 5 up to 50, then by 25 up to 300, by 100 up to 1000 and by 500 after
// that. The index reading counts with the same steps, so its nResponsesAlloc matches that of a
// real block.
int GrowStep(int count) {
    return count < 50 ? 5 : count < 300 ? 25 : count < 1000 ? 100 : 500;
}

// Reads the responses of an entry into its response block. An index reading reads them into the scratch
// responses and keeps the block's count and room as the block would have them. 0 or -1.
int ReadResponses(Reader& r, EDS* e, const EDS* expected, const ResponseShape& shape, int32_t column,
                  bool* ended) {
    // With an index record the block gets room for the known number at once. After the last
    // response the loop returns before it checks the room again, so an unchanged entry needs no
    // second allocation.
    int start = expected != nullptr && expected->nResponses > 0 ? expected->nResponses : 5;
    if (r.IndexOnly())
        e->nResponsesAlloc = start;
    else if (ResponseAllocate(r.hwnd, e, start) != 0)
        return -1;
    ResponsePlace next = {column, 1};
    *ended = false;
    for (;;) {
        // Checked ahead of the reading, since the response is read straight into the element at
        // nResponses.
        if (e->nResponses >= e->nResponsesAlloc) {
            int want = e->nResponsesAlloc + GrowStep(e->nResponsesAlloc);
            if (r.IndexOnly())
                e->nResponsesAlloc = want;
            else if (ResponseAllocate(r.hwnd, e, want) != 0)
                return -1;
        }
        RDS* lprds;
        if (r.IndexOnly()) {
            std::vector<RDS>& v = r.scratch->responses;
            // A resize may move the elements, so the pointer is taken from the vector again in
            // each round. The elements are reused from entry to entry, and therefore the next one
            // is cleared before it is read.
            if ((int)v.size() < e->nResponsesAlloc) v.resize((size_t)e->nResponsesAlloc);
            lprds = v.data();
            ClearResponse(&lprds[e->nResponses]);
        } else {
            // Locked for one response at a time: the block must be free to move when
            // ResponseAllocate enlarges it in the next round.
            lprds = (RDS*)GlobalLock(e->hglbRDS);
            if (lprds == nullptr) {
                Warn(r.hwnd, 121, "Response lock");
                return -1;
            }
        }
        bool gotR = false;
        int rc = ReadInResponse(r, &lprds[e->nResponses], shape, &next, &gotR, ended);
        if (!r.IndexOnly()) GlobalUnlock(e->hglbRDS);
        if (rc < 0) return -1;
        // An element without an "R" line is not counted; it stays outside the entry's responses.
        if (gotR) ++e->nResponses;
        if (rc == 0) return 0;
    }
}

// Consumes the entry's end line when it is next.
void TakeEndLine(Reader& r, const char* code) {
    // Another line is put back for the next entry. When no line is left, Next has already restored
    // the offset.
    if (r.Next() && !Code(r.line, code)) r.PutBack();
}

int ReadQuestionEntry(Reader& r, EDS* e, const EDS* expected, int withResponses, bool variable) {
    QDS* q = r.IndexOnly() ? r.scratch->questions.data() : (QDS*)GlobalLock(e->hglbQDS);
    if (q == nullptr) {
        Warn(r.hwnd, 121, "Question allocate");
        return -1;
    }
    char name[NAME_SIZE] = "";
    int rc = ReadInQuestion(r, q, nullptr, variable ? QMODE_VARIABLE : QMODE_QUESTION, 0, name);
    // In a database master a coded question without a repeat loses its width. Its responses then
    // count as placed one by one, and since their "L" lines are passed over, PlaceResponse numbers
    // them from the question's location.
    if (!variable && DatabaseMaster() && (q->nType == VTYPE_SINGLE || q->nType == VTYPE_MULTIPLE) &&
        q->nRepeat == 0)
        q->nWidth = 0;
    e->nSubtype = q->nType;
    // Text and verbatim questions are indexed with width 0; a variable keeps its width whatever
    // its type, through the next line.
    e->nWidth = (!variable && q->nType != VTYPE_TEXT && q->nType != VTYPE_VERBATIM) ? q->nWidth : 0;
    if (variable) e->nWidth = q->nWidth;
    CopyN(e->szName, q->szName, NAME_SIZE);
    // Copied out because q is not valid once the block is unlocked, and the response reading needs
    // both.
    int32_t width = q->nWidth, location = q->nLocation;
    if (!r.IndexOnly()) GlobalUnlock(e->hglbQDS);
    if (rc < 0) return -1;
    bool single = e->nSubtype == VTYPE_SINGLE || e->nSubtype == VTYPE_MULTIPLE;
    const char* endCode = variable ? "V E" : "Q E";
    if (withResponses && single) {
        bool ended = false;
        const ResponseShape shape = {variable ? RFORM_VARIABLE : RFORM_QUESTION, e->szName,
                                     variable ? 0 : width, e->nSubtype};
        if (ReadResponses(r, e, expected, shape, location, &ended) != 0) return -1;
        if (r.IndexOnly()) {
            CheckRejects(r.hwnd, e, r.scratch->responses.data());
        } else {
            CheckRejectCategories(r.hwnd, e);
            // Keys are assigned to a question's responses. Variables are left out here, and so are
            // grids in ReadGridEntry.
            if (!variable) AssignResponseKeys(r.hwnd, e);
        }
    } else if (!withResponses && single) {
        // Without responses the position stays at the first response line.
        if (r.Next()) {
            if (!Code(r.line, endCode)) r.PutBack();
        }
    } else {
        TakeEndLine(r, endCode);
    }
    return 0;
}

// The header is read into element 0, and the first question goes into the same element, so
// settings given in the header reach that question. Whenever a question's reading reports another
// one, the array grows by one element and the reading goes on there. nQuestions is thus at least
// 1.
int ReadGridEntry(Reader& r, EDS* e, const EDS* expected, int withResponses) {
    HWND hwnd = r.hwnd;
    const bool index = r.IndexOnly();
    std::vector<QDS>* scratchQ = index ? &r.scratch->questions : nullptr;
    GDS* g = index ? &r.scratch->grid : (GDS*)GlobalLock(e->hglbGDS);
    if (g == nullptr) {
        Warn(hwnd, 102, "Grid lock");
        return -1;
    }
    QDS* q;
    if (index) {
        q = scratchQ->data();
        ClearQuestion(q);
    } else {
        e->hglbQDS = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(QDS));
        if (e->hglbQDS == nullptr) {
            GlobalUnlock(e->hglbGDS);
            Warn(hwnd, 102, "Question allocate");
            return -1;
        }
        q = (QDS*)GlobalLock(e->hglbQDS);
    }
    e->nQuestions = 1;
    q->nType = VTYPE_MULTIPLE;
    q->nMinimum = q->nMaximum = MISSING64;
    char name[NAME_SIZE] = "";
    int rc = ReadInQuestion(r, q, g, QMODE_HEADER, 0, name);
    CopyN(e->szName, g->szName, NAME_SIZE);
    e->nVariant = g->nOrientation;
    if (!index) GlobalUnlock(e->hglbGDS);
    for (int n = 1; rc >= 0; ++n) {
        char qname[NAME_SIZE] = "";
        rc = ReadInQuestion(r, &q[n - 1], nullptr, QMODE_QUESTION, n, qname);
        if (rc != 1) break;
        if (index) {
            if (scratchQ->size() < (size_t)n + 1) scratchQ->resize((size_t)n + 1);
            q = scratchQ->data();
        } else {
            // The block may move as it grows, so it is unlocked first and q is fetched from the
            // new handle. After a failure the old handle is still in e->hglbQDS, where ReadEntry's
            // clean-up finds it.
            GlobalUnlock(e->hglbQDS);
            HGLOBAL h =
                GlobalReAlloc(e->hglbQDS, (SIZE_T)(n + 1) * sizeof(QDS), GMEM_MOVEABLE | GMEM_ZEROINIT);
            if (h == nullptr) {
                Warn(hwnd, 102, "Grid question reallocate");
                return -1;
            }
            e->hglbQDS = h;
            q = (QDS*)GlobalLock(h);
        }
        if (index)
            ClearQuestion(&q[n]);
        else
            memset(&q[n], 0, sizeof(QDS));
        // Later questions start with the type of the first, so a "T" line on the first question
        // serves the whole grid unless a later one has its own.
        q[n].nType = q[0].nType;
        q[n].nMinimum = q[n].nMaximum = MISSING64;
        e->nQuestions = n + 1;
    }
    if (rc < 0) {
        if (!index) GlobalUnlock(e->hglbQDS);
        return -1;
    }
    e->nElements = 0;
    for (int i = 0; i < e->nQuestions; ++i)
        e->nElements += q[i].nElements;
    // Type and width of the first question stand for the grid: they decide whether responses are
    // read and whether these carry places of their own.
    e->nSubtype = q[0].nType;
    e->nWidth = q[0].nWidth;
    int32_t repeat = q[0].nRepeat;
    if (!index) GlobalUnlock(e->hglbQDS);
    bool single = e->nSubtype == VTYPE_SINGLE || e->nSubtype == VTYPE_MULTIPLE;
    int32_t gridWidth = 0;
    if (withResponses && single) {
        bool ended = false;
        // Places start at column 0 because a grid's response columns are offsets within a
        // question's field, as in "+2/5".
        if (ReadResponses(r, e, expected, {RFORM_GRID, e->szName, e->nWidth, e->nSubtype}, 0, &ended) != 0)
            return -1;
        if (index) {
            // The grid width only goes into the question details.
            CheckRejects(hwnd, e, r.scratch->responses.data());
            return 0;
        }
        CheckRejectCategories(hwnd, e);
        if (e->nWidth > 0) {
            // A multiple question with width 2 and repeat 3 takes 2 * 3 = 6 columns, a single one
            // just 2.
            gridWidth = e->nWidth * (e->nSubtype == VTYPE_MULTIPLE && repeat > 0 ? repeat : 1);
        } else if (e->nResponses > 0) {
            RDS* lprds = (RDS*)GlobalLock(e->hglbRDS);
            // Without a width the highest response column decides: offsets 0 and 1 make 2 columns.
            // Responses flagged RF_U or RF_P have no place and are left out.
            for (int i = 0; lprds != nullptr && i < e->nResponses; ++i)
                if (!lprds[i].nFlag[RF_U] && !lprds[i].nFlag[RF_P] && lprds[i].nColumn + 1 > gridWidth)
                    gridWidth = lprds[i].nColumn + 1;
            if (lprds != nullptr) GlobalUnlock(e->hglbRDS);
        }
        q = (QDS*)GlobalLock(e->hglbQDS);
        for (int i = 0; q != nullptr && i < e->nQuestions; ++i)
            q[i].nGridWidth = gridWidth;
        if (q != nullptr) GlobalUnlock(e->hglbQDS);
    } else if (!withResponses && single) {
        if (r.Next() && !Code(r.line, "G E")) r.PutBack();
    } else {
        TakeEndLine(r, "G E");
    }
    return 0;
}

int ReadInFilter(Reader& r, EDS* e) {
    HWND hwnd = r.hwnd;
    FDS* fd = r.IndexOnly() ? &r.scratch->filter : (FDS*)GlobalLock(e->hglbFDS);
    if (fd == nullptr) {
        Warn(hwnd, 102, "Filter lock");
        return -1;
    }
    bool name = false, horiz = false, def = false;
    Once once;
    for (;;) {
        if (!r.Next()) {
            Warn(hwnd, 125, fd->szName);
            break;
        }
        const char* line = r.line;
        const char* f = nullptr;
        if (Code(line, "F E")) break;
        if (Code(line, "F", &f) && f[0] == '[') {
            Once127(hwnd, name, line);
            ParseBracketedName(f, fd->szName, NAME_SIZE, fd->szText, sizeof fd->szText);
            continue;
        }
        if (Code(line, "T H")) {
            Once127(hwnd, horiz, line);
            fd->bHorizontal = 1;
            continue;
        }
        if (Code(line, "L", &f)) {
            fd->bLocation = 1;
            // The numbers are optional: bLocation is set by the line itself, and the width and
            // repeat are not wanted for a filter.
            ParseLocationLine(f, &fd->nLocation, nullptr, nullptr);
            continue;
        }
        if (Code(line, "Y", &f)) {
            Once127(hwnd, def, line);
            Copy(fd->szDefinition, sizeof fd->szDefinition, f);
            continue;
        }
        if (Code(line, "S N", &f)) {
            Copy(fd->szNote, sizeof fd->szNote, f);
            continue;
        }
        // The filter's own lines have been tried above, so a line with one of these letters opens
        // something else. It is put back for the next reading, and what the filter has so far is
        // kept.
        if (StartsEntryLetter(line[0])) {
            r.PutBack();
            Warn(hwnd, 125, fd->szName);
            break;
        }
        if (line[0] == 'Z') {
            r.PutBack();
            Warn(hwnd, 125, fd->szName);
            break;
        }
        once.Unknown(hwnd, line);
    }
    CopyN(e->szName, fd->szName, NAME_SIZE);
    e->nVariant = fd->bHorizontal;
    if (!r.IndexOnly()) GlobalUnlock(e->hglbFDS);
    // The name is required. Message 125 alone does not refuse a filter, but one without its "F
    // [name]" line gives -1, and ReadEntry releases it.
    return name ? 0 : -1;
}

int ReadInSyntax(Reader& r, EDS* e) {
    // ReadEntry has put the opening line back, so it is read again here. A syntax entry is this
    // one line and has no end line.
    if (!r.Next()) return -1;
    const char* f = nullptr;
    if (Code(r.line, "M T", &f))
        e->nSubtype = SYN_TEXT;
    else if (Code(r.line, "M M", &f))
        e->nSubtype = SYN_MACRO;
    else {
        Warn(r.hwnd, 126, r.line);
        return -1;
    }
    // An index reading leaves the text out, and an empty text leaves hglbSYN null.
    if (*f != 0 && !r.IndexOnly()) {
        char text[SYN_SIZE] = "";
        Copy(text, sizeof text, f);
        e->hglbSYN = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, strlen(text) + 1);
        char* p = e->hglbSYN ? (char*)GlobalLock(e->hglbSYN) : nullptr;
        if (p == nullptr) {
            Warn(r.hwnd, 102, "ReadInSyntax");
            FreeGlobalHandle(r.hwnd, &e->hglbSYN, "hglbSYN");
        } else {
            strcpy(p, text);
            GlobalUnlock(e->hglbSYN);
        }
    }
    return 0;
}

// One table's reading.
struct TableReading {
    Reader& r;
    HWND hwnd;
    bool index;
    EDS* e;
    // Changes with Add, so a handler must use st.t each time and not keep the pointer across a
    // call of Add.
    TDS* t;
    int kinds = 0;
    // Places in use: 0 the name, 1 and 2 the axes, 3 to 7 the texts of TableText, 8 the kind, 9
    // the level, 10 the weight. A new line that may stand once needs a number of its own.
    bool seen[16] = {};
    bool gotName = false;
    std::string tmpl; // what a template table's lines make of its syntax
    Once once;

    TableReading(Reader& reader, EDS* entry, TDS* table)
        : r(reader), hwnd(reader.hwnd), index(reader.IndexOnly()), e(entry), t(table) {}
    // The texts go into the table detail only.
    Step Add(int kind, const char* text) {
        // TableTextAdd gives the table detail to go on with, so its result replaces t; null ends
        // the reading as faulty.
        if (!index) t = TableTextAdd(hwnd, e, t, kind, text);
        return t != nullptr ? kReadOn : kFaulty;
    }
};

Step TableEnd(TableReading&, const char*, const char*) {
    return kDone;
}

Step TableName(TableReading& st, const char* line, const char* f) {
    Once127(st.hwnd, st.seen[0], line);
    char title[LINE_SIZE];
    ParseBracketedName(f, st.e->szName, NAME_SIZE, title, sizeof title);
    st.gotName = true;
    return st.Add(TT_TITLE, title);
}

// The number in brackets that may open an axis's title, "(#n)" on rows, "(n)" on columns: what follows it.
const char* RowNumber(const char* text, TDS* t) {
    // "(#3) Age" stores 3 and gives back "Age"; a text without "(#" comes back unchanged. When the
    // closing bracket is missing, the whole text counts as part of the number and the title is
    // empty.
    if (text[0] != '(' || text[1] != '#') return text;
    t->nRowNumber = atol(text + 2);
    const char* close = strchr(text, ')');
    text = close ? close + 1 : text + strlen(text);
    return *text == ' ' ? text + 1 : text;
}

const char* ColumnCount(const char* text, TDS* t) {
    // "(5) Region" stores 5 and gives back "Region". Here a missing closing bracket leaves the
    // text as the title. The number later decides in TableSetDimensions between -1 and -2 columns.
    const char* close = strchr(text, ')');
    if (text[0] != '(' || close == nullptr) return text;
    t->nColumnCount = atol(text + 1);
    text = close + 1;
    return *text == ' ' ? text + 1 : text;
}

// "K H [entry] (#n) title" and "K V [entry] (n) title": the axis's entry, its number when given, its title.
Step TableAxis(TableReading& st, const char* line, const char* f, bool rows) {
    // The number is taken off the title before the title is stored, and Add comes last because it
    // may replace st.t.
    Once127(st.hwnd, st.seen[rows ? 1 : 2], line);
    char title[LINE_SIZE];
    ParseBracketedName(f, rows ? st.t->szRowEntry : st.t->szColEntry, NAME_SIZE, title, sizeof title);
    const char* text = rows ? RowNumber(title, st.t) : ColumnCount(title, st.t);
    return st.Add(rows ? TT_ROW_TITLE : TT_COL_TITLE, text);
}

Step TableRows(TableReading& st, const char* line, const char* f) {
    return TableAxis(st, line, f, true);
}

Step TableColumns(TableReading& st, const char* line, const char* f) {
    return TableAxis(st, line, f, false);
}

// A line that only gives one of the table's texts.
template <int Seen, int Kind> Step TableText(TableReading& st, const char* line, const char* f) {
    Once127(st.hwnd, st.seen[Seen], line);
    return st.Add(Kind, f);
}

// D, S and G are one subtype told apart by nVariant 0, 1 and 2. An unlisted letter leaves the
// subtype that was set when the entry was prepared.
Step TableKind(TableReading& st, const char* line, const char* f) {
    Once127(st.hwnd, st.seen[8], line);
    EDS* e = st.e;
    switch (f[0]) {
    case 'D':
    case 'S':
    case 'G':
        e->nSubtype = TABLE_STANDARD;
        e->nVariant = f[0] == 'D' ? 0 : f[0] == 'S' ? 1 : 2;
        break;
    case 'M':
        e->nSubtype = TABLE_ARITHMETIC;
        break;
    case 'C':
        e->nSubtype = TABLE_C;
        break;
    case 'T':
        e->nSubtype = TABLE_TEMPLATE;
        break;
    default:
        break;
    }
    return kReadOn;
}

Step TableLevel(TableReading& st, const char* line, const char* f) {
    Once127(st.hwnd, st.seen[9], line);
    int32_t v = TextToLong(f);
    // Kept from 0: "K L 1" gives 0. Numbers below 1 leave the level as it is.
    if (v >= 1) st.t->nLevel = v - 1;
    return kReadOn;
}

Step TableWeight(TableReading& st, const char* line, const char* f) {
    Once127(st.hwnd, st.seen[10], line);
    ParseBracketedName(f, st.t->szWeight, NAME_SIZE, nullptr, 0);
    return kReadOn;
}

// "K U F C" or "K U F R", "S" after it for the second kind.
Step TableFilter(TableReading& st, const char* line, const char* f) {
    // "K U F C" sets nColFilter to 1, "K U F R S" sets nRowFilter to 2.
    int32_t v = (f[1] == ' ' && f[2] == 'S') ? 2 : 1;
    if (f[0] == 'C')
        st.t->nColFilter = v;
    else if (f[0] == 'R')
        st.t->nRowFilter = v;
    else
        Warn(st.hwnd, 127, line);
    return kReadOn;
}

bool StartsAvg(const char* name) {
    return _strnicmp(name, "AVG", 3) == 0;
}

// "K M kk  value": one setting of a template table.
Step TableTemplateLine(TableReading& st, const char* line, const char*) {
    // The places are fixed: the key is the two characters at offsets 4 and 5, the value starts at
    // offset 9, and a shorter line gives empty ones. Key ab with value 7 adds "[*data ab = 7] ",
    // or "%avg = '7'," for a name beginning with AVG. The name decides, so "K N" has to come
    // before these lines.
    size_t len = strlen(line);
    std::string key = len >= 6 ? std::string(line + 4, 2) : std::string();
    std::string value = len >= 10 ? std::string(line + 9) : std::string();
    if (!StartsAvg(st.e->szName))
        st.tmpl += "[*data " + key + " = " + value + "] ";
    else
        st.tmpl += "%avg = '" + value + "',";
    return kReadOn;
}

// Another entry, or the file's end, before "K E E".
Step TableCut(TableReading& st, const char*, const char*) {
    // The line goes back for the next entry. The table counts as done after message 125 and is
    // kept if it has its name.
    st.r.PutBack();
    Warn(st.hwnd, 125, st.e->szName);
    return kDone;
}

constexpr LineRow<TableReading> kTableRows[] = {
    {"K E E", kCode, 0, TableEnd},
    {"K N", kCode, 0, TableName},
    {"K H", kCode, 0, TableRows},
    {"K V", kCode, 0, TableColumns},
    {"K A", kCode, 0, TableText<3, TT_ARITHMETIC>},
    {"K O", kCode, 0, TableText<4, TT_OPTIONS>},
    {"K Y", kCode, 0, TableText<5, TT_BASE_DEF>},
    {"K D", kCode, 0, TableText<6, TT_BASE_TEXT>},
    {"K F", kCode, 0, TableText<7, TT_FOOTNOTE>},
    {"K T", kCode, 0, TableKind},
    {"K L", kCode, 0, TableLevel},
    {"K W", kCode, 0, TableWeight},
    {"K U F", kCode, 0, TableFilter},
    {"K M", kCode, 0, TableTemplateLine},
    {"EFGMPQRVZ", kLetterOf, 0, TableCut},
};
constexpr LineTable kTableLines(kTableRows);

// A template table becomes a syntax entry of the lines' settings. 0 or -1.
int TemplateToSyntax(TableReading& st) {
    EDS* e = st.e;
    std::string& tmpl = st.tmpl;
    size_t n = strlen(e->szName);
    if (!StartsAvg(e->szName) && n >= 2) {
        // The last two characters of the name become the number: "SUM12" adds "[*set n = 12]" and
        // inserts "mt-SUM.stp". Names that begin with AVG or have fewer than two characters get no
        // such ending.
        tmpl += " [*set n = " + std::string(e->szName + n - 2) + "] [*insert mt-" +
                std::string(e->szName, n - 2) + ".stp]";
    }
    // Done for an index reading as well, so the index lists the entry as syntax although the file
    // holds a table. ReadEntry accepts that difference in kind when it reads the details.
    e->nKind = KIND_SYNTAX;
    e->nSubtype = SYN_TEXT;
    e->nVariant = 0;
    if (st.index) return 0;
    // From here on the table detail is gone, so st.t must not be used any more.
    GlobalUnlock(e->hglbTDS);
    FreeGlobalHandle(st.hwnd, &e->hglbTDS, "hglbTDS (2)");
    // Cut so that text and terminator fit into SYN_SIZE, the limit ReadInSyntax keeps too.
    if (tmpl.size() > SYN_SIZE - 1) tmpl.resize(SYN_SIZE - 1);
    e->hglbSYN = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, tmpl.size() + 1);
    char* p = e->hglbSYN ? (char*)GlobalLock(e->hglbSYN) : nullptr;
    if (p == nullptr) {
        Warn(st.hwnd, 102, "ReadInSyntax");
        return -1;
    }
    memcpy(p, tmpl.c_str(), tmpl.size() + 1);
    GlobalUnlock(e->hglbSYN);
    return 0;
}

int ReadInTable(Reader& r, EDS* e) {
    TDS* t = r.IndexOnly() ? &r.scratch->table : (TDS*)GlobalLock(e->hglbTDS);
    if (t == nullptr) {
        Warn(r.hwnd, 102, "Table lock");
        return -1;
    }
    TableReading st(r, e, t);
    Step step;
    do {
        if (!r.Next()) {
            Warn(r.hwnd, 125, e->szName);
            step = kDone;
            break;
        }
        step = TakeLine(kTableLines, st, r.line);
    } while (step == kReadOn);
    if (step == kFaulty) return -1;
    // The name is required; without a "K N" line the table is refused, whatever else was read.
    if (!st.gotName) {
        if (!st.index) GlobalUnlock(e->hglbTDS);
        Warn(r.hwnd, 125, e->szName);
        return -1;
    }
    if (e->nSubtype == TABLE_TEMPLATE) return TemplateToSyntax(st);
    if (st.index) return 0; // the dimensions go into the table detail only
    TableSetDimensions(r.hwnd, e, st.t);
    GlobalUnlock(e->hglbTDS);
    return 0;
}

int ReadInSet(Reader& r, EDS* e) {
    if (!r.Next()) return -1;
    const char* f = nullptr;
    if (Code(r.line, "P R B", &f)) {
        char rest[LINE_SIZE];
        ParseBracketedName(f, e->szName, NAME_SIZE, rest, sizeof rest);
        // "P R B [A1] [A2]" leaves "[A2]" as the rest, which gives the second name. When something
        // else follows the first name, szName2 is not written.
        if (rest[0] == '[') ParseBracketedName(rest, e->szName2, NAME_SIZE, nullptr, 0);
        e->nVariant = 0;
        return 0;
    }
    if (Code(r.line, "P R E", &f)) {
        ParseBracketedName(f, e->szName, NAME_SIZE, nullptr, 0);
        e->nVariant = 1;
        return 0;
    }
    Warn(r.hwnd, 126, r.line);
    return -1;
}

} // namespace

// Takes the sizes from the entries that the table names, looked up by name, so those must already
// be known: an axis whose entry is not found stays 0. A filter counts as 1, a single or multiple
// entry as its number of responses.
int TableSetDimensions(HWND, EDS* e, TDS* t) {
    t->nRows = 0;
    t->nColumns = 0;
    EDS f{};
    auto singleOrMultiple = [](const EDS& x) {
        return (x.nKind == KIND_GRID || x.nKind == KIND_QUESTION || x.nKind == KIND_VARIABLE) &&
               (x.nSubtype == VTYPE_SINGLE || x.nSubtype == VTYPE_MULTIPLE);
    };
    // "{grid}" is a mark that this function sets further down, not an entry's name. Skipping it
    // leaves nRows at 0, so a repeated call counts the grid's elements again.
    if (t->szRowEntry[0] != 0 && strcmp(t->szRowEntry, "{grid}") != 0 &&
        EntryFindByName(t->szRowEntry, &f) >= 0) {
        if (f.nKind == KIND_FILTER)
            t->nRows = 1;
        else if (singleOrMultiple(f))
            t->nRows = f.nResponses;
    }
    if (t->szColEntry[0] != 0 && EntryFindByName(t->szColEntry, &f) >= 0) {
        if (f.nKind == KIND_FILTER) {
            t->nColumns = 1;
            return 0;
        }
        // A whole grid as the column entry, with no rows found, supplies both axes: its elements
        // become the rows and its responses the columns.
        if (f.nKind == KIND_GRID && f.nElement == 0 && t->nRows == 0) {
            CopyN(t->szRowEntry, "{grid}", NAME_SIZE);
            t->nRows = f.nElements;
        }
        switch (f.nSubtype) {
        case VTYPE_SINGLE:
        case VTYPE_MULTIPLE:
            t->nColumns = f.nResponses;
            break;
        case VTYPE_WEIGHT:
        case VTYPE_INTEGER:
            // Negative numbers mark columns that come from values instead of responses: -2 with a
            // column count given, -1 without. The types in the next cases get a count of 100 when
            // none was given, and so have -2 throughout.
            t->nColumns = t->nColumnCount <= 0 ? -1 : -2;
            break;
        case VTYPE_CHARACTER:
        case VTYPE_DATE:
        case VTYPE_TIME:
            if (t->nColumnCount <= 0) t->nColumnCount = 100;
            t->nColumns = -2;
            break;
        default:
            break;
        }
    }
    (void)e;
    return 0;
}

int NextResponseLocation(int kind, int valueType, int32_t* column, int32_t* punch) {
    // Here a response has a column to itself: 10/1 is followed by 11/1. In the other branch the
    // codes of a column are used up first: with 12 codes 10/12 is followed by 11/1.
    if (lpads->cSwitch[6] == 'A' && valueType == VTYPE_MULTIPLE) {
        if (*punch > 0) ++*column;
        *punch = 1;
    } else {
        ++*punch;
        if (*punch > (int32_t)strlen(lpads->szCodeOrder)) {
            ++*column;
            *punch = 1;
        }
    }
    // In this layout a column number holds the card in its hundreds, so 205 is column 5 of card 2.
    // The fields for job number, serial number and card repeat on each card, which is why they are
    // compared by column % 100.
    if (kind == KIND_QUESTION && lpads->cSwitch[11] != 'S') {
        int jobLen = (int)strlen(projset.szJobNumber);
        auto inField = [](int c, int loc, int width) {
            if (loc <= 0 || width <= 0) return false;
            int start = loc % 100;
            return c >= start && c < start + width;
        };
        // Tests again after each step, because stepping out of one field may lead into the next or
        // past the record's end. The bound ends the loop even when the fields leave no free
        // column.
        for (int guard = 0; guard < 400; ++guard) {
            int c = *column % 100;
            if (inField(c, lpads->nJobLocation, jobLen) ||
                inField(c, lpads->nSerialLocation, lpads->nSerialWidth) ||
                inField(c, lpads->nCardLocation, lpads->nCardWidth)) {
                ++*column;
                continue;
            }
            // With a record length of 80, column 181 goes to (181 / 100 + 1) * 100 + 1 = 201, the
            // first column of the next card. The limit keeps this step from going beyond card 999.
            // The new column is tested again, as a field may begin there.
            if (c > lpads->nRecordLength && *column <= 99899) {
                *column = (*column / 100 + 1) * 100 + 1;
                continue;
            }
            break;
        }
    }
    return 0;
}

int AssignResponseKeys(HWND, EDS* e) {
    if (e->hglbRDS == nullptr || e->nResponses <= 0) return 0;
    RDS* p = (RDS*)GlobalLock(e->hglbRDS);
    if (p == nullptr) return -1;
    int fromZero = 0;
    if (e->hglbQDS != nullptr) {
        QDS* q = (QDS*)GlobalLock(e->hglbQDS);
        if (q != nullptr) {
            fromZero = q->nOption[OPT_O];
            GlobalUnlock(e->hglbQDS);
        }
    }
    // Finds the number of the last response that gets a key, which sets the width for all of them:
    // 12 responses give "01" to "12". With option O the count starts at 0, and 10 responses need
    // one digit. Responses flagged RF_U or RF_P get no key but still use up a number.
    int highest = -1;
    for (int i = 0; i < e->nResponses; ++i)
        if (!p[i].nFlag[RF_U] && !p[i].nFlag[RF_P]) highest = i + (fromZero ? 0 : 1);
    int digits = 1;
    for (int v = highest; v >= 10; v /= 10)
        ++digits;
    // Switch 15 may widen the keys to the question's width but not narrow them. The cut to five
    // digits goes with the % 100000 below.
    if (lpads->cSwitch[15] == 'W' && e->nWidth > digits) digits = e->nWidth;
    if (digits > 5) digits = 5;
    for (int i = 0; i < e->nResponses; ++i) {
        memset(p[i].szKey, 0, sizeof p[i].szKey);
        if (p[i].nFlag[RF_U] || p[i].nFlag[RF_P]) continue;
        snprintf(p[i].szKey, sizeof p[i].szKey, "%0*d", digits, (i + (fromZero ? 0 : 1)) % 100000);
    }
    GlobalUnlock(e->hglbRDS);
    return 0;
}

// The block is unlocked before the message is shown. An entry without responses, or a block that
// cannot be locked, gives 0 like one without a conflict.
int CheckRejectCategories(HWND hwnd, EDS* e) {
    if (e->hglbRDS == nullptr || e->nResponses <= 0) return 0;
    RDS* p = (RDS*)GlobalLock(e->hglbRDS);
    if (p == nullptr) return 0;
    int count = RejectCount(e, p);
    GlobalUnlock(e->hglbRDS);
    if (count > 1) {
        Warn(hwnd, 328, e->szName);
        return -1;
    }
    return 0;
}

// Looks for a line to go on from after a faulty entry: kind 1 for questionnaire entries, 2 for
// tables and syntax, 3 for responses, 4 for the lines that open a grid question. On 0 *position is
// the start of the line found; on -1 from the search it is where the text ended.
int SkipToNextEntry(HWND, HGLOBAL hglb, int32_t* position, int kind) {
    if (hglb == nullptr || *position < 0) return -1;
    const char* img = (const char*)GlobalLock(hglb);
    if (img == nullptr) return -1;
    // nZWFSize is -1 while the file is being read; the block's own size is the limit then, as it
    // is for other blocks.
    int limit = hglb == hglbZWF && nZWFSize > 0 ? nZWFSize : (int)GlobalSize(hglb);
    int p = *position;
    int result = -1;
    // Move to the start of the next physical line first: the current one belongs to the faulty entry.
    bool atStart = p == 0 || img[p - 1] == '\r' || img[p - 1] == '\n';
    while (p < limit && img[p] != 0) {
        if (!atStart) {
            // Goes to the end of the line and then over the whole run of line ends, so "\r\n" and
            // empty lines are passed in one go.
            while (p < limit && img[p] != '\r' && img[p] != '\n' && img[p] != 0)
                ++p;
            while (p < limit && (img[p] == '\r' || img[p] == '\n'))
                ++p;
            atStart = true;
            continue;
        }
        const char* s = img + p;
        auto at = [&](const char* code) { return strncmp(s, code, strlen(code)) == 0; };
        bool hit = false;
        switch (kind) {
        case 1:
            // Compares the beginnings of lines, without asking what follows; "P R" therefore finds
            // both "P R B" and "P R E".
            hit = at("Q B") || at("F B") || at("G B") || at("V B") || at("P R");
            break;
        case 2:
            hit = at("K B") || at("M T") || at("M M");
            break;
        case 3:
            hit = at("R ");
            break;
        case 4:
            hit = at("E ") || at("S E") || at("X ") || at("Q [");
            break;
        default:
            break;
        }
        if (hit) {
            result = 0;
            break;
        }
        atStart = false;
    }
    *position = p;
    GlobalUnlock(hglb);
    return result;
}

namespace {

// EntryStorageInit for an index reading: the same record, its details set up in the scratch buffers.
void ScratchInit(EDS* e, int kind, Scratch* s) {
    ClearBytes(e, sizeof *e);
    e->nKind = kind;
    // The question readers take element 0 without a check, so one has to exist before the first of
    // them runs.
    if (s->questions.empty()) s->questions.resize(1);
    switch (kind) {
    case KIND_GRID:
        e->nSubtype = VTYPE_MULTIPLE;
        e->nVariant = 1;
        ClearBytes(&s->grid, sizeof s->grid);
        s->grid.nOrientation = 1;
        break;
    case KIND_QUESTION:
    case KIND_VARIABLE: {
        e->nSubtype = VTYPE_MULTIPLE;
        QDS& q = s->questions[0];
        ClearQuestion(&q);
        q.nType = VTYPE_MULTIPLE;
        if (kind == KIND_QUESTION) q.nMinimum = q.nMaximum = MISSING64;
        e->nQuestions = 1;
        break;
    }
    case KIND_FILTER:
        e->nResponses = 1;
        // Same approach as ClearResponse: the front of the record is zeroed and the long texts are
        // emptied by their first byte. The fields of FDS ahead of szText have to include its name
        // and flags for this to hold.
        ClearBytes(&s->filter, offsetof(FDS, szText));
        s->filter.szText[0] = s->filter.szDefinition[0] = s->filter.szNote[0] = 0;
        break;
    case KIND_SYNTAX:
        e->nSubtype = SYN_TEXT;
        break;
    case KIND_TABLE:
        e->nSubtype = TABLE_STANDARD;
        ClearBytes(&s->table, sizeof s->table);
        break;
    default:
        break;
    }
}

// Skips lines up to one that opens an entry, prepares the record and calls the reader for its
// kind. Gives 0 when the entry was read, -1 when it is faulty, and -2 at the end of the text if no
// index record was passed. Details come from scratch when it is set, otherwise from blocks of the
// entry's own.
int ReadEntry(HWND hwnd, int source, HGLOBAL hglb, int32_t* position, EDS* e, const EDS* expected,
              int withResponses, Scratch* scratch) {
    Reader r{hwnd, source, hglb, position, scratch};
    bool shown124 = false;
    int kind = 0;
    int32_t begin = 0;
    bool putBack = false;
    for (;;) {
        if (!r.Next() || r.line[0] == 'Z') {
            if (r.line[0] == 'Z') r.PutBack();
            // Releases e although this call has not prepared it yet, so the caller has to pass a
            // record that is zeroed or holds handles of its own.
            EntryStorageFree(hwnd, e);
            if (expected == nullptr) return -2;
            if (!shown124) Warn(hwnd, 124, "{end}");
            return -1;
        }
        const char* line = r.line;
        // Kept now because each further Next changes back; it becomes the offset from which the
        // entry can be read again.
        begin = r.back;
        if (line[0] == 'P' && line[1] == ' ') {
            kind = KIND_SET;
            putBack = true;
        } else if (line[0] == 'M' && line[1] == ' ') {
            kind = KIND_SYNTAX;
            putBack = true;
        } else if (strlen(line) >= 3 && line[1] == ' ' && line[2] == 'B') {
            switch (line[0]) {
            case 'F':
                kind = KIND_FILTER;
                break;
            case 'G':
                // The "G B" line also carries the grid's name, so it is put back for the header's
                // reading. "P" and "M" lines hold data too, while the other opening lines say
                // nothing but the kind and stay used up.
                kind = KIND_GRID, putBack = true;
                break;
            case 'K':
                kind = KIND_TABLE;
                break;
            case 'Q':
                kind = KIND_QUESTION;
                break;
            case 'V':
                kind = KIND_VARIABLE;
                break;
            default:
                break;
            }
        }
        if (kind != 0) break;
        // Shown once, for the first line that opens nothing; the remaining lines up to the next
        // opening line are skipped silently.
        if (!shown124) Warn(hwnd, 124, line);
        shown124 = true;
    }
    if (putBack) r.PutBack();
    if (expected != nullptr && expected->nKind != kind) {
        // A table may have become CL syntax at its first reading.
        if (!(expected->nKind == KIND_SYNTAX && kind == KIND_TABLE)) Warn(hwnd, 128, expected->szName);
    }
    if (scratch != nullptr)
        ScratchInit(e, kind, scratch);
    else if (EntryStorageInit(hwnd, e, kind) != 0)
        return -1;
    // Set after the preparation, because ScratchInit clears the whole record.
    e->nLineOffset = begin;
    int rc = -1;
    switch (kind) {
    case KIND_GRID:
        rc = ReadGridEntry(r, e, expected, withResponses);
        break;
    case KIND_QUESTION:
        rc = ReadQuestionEntry(r, e, expected, withResponses, false);
        break;
    case KIND_VARIABLE:
        rc = ReadQuestionEntry(r, e, expected, withResponses, true);
        break;
    case KIND_FILTER:
        rc = ReadInFilter(r, e);
        break;
    case KIND_SET:
        rc = ReadInSet(r, e);
        break;
    case KIND_SYNTAX:
        rc = ReadInSyntax(r, e);
        break;
    case KIND_TABLE:
        rc = ReadInTable(r, e);
        break;
    default:
        break;
    }
    // A refused entry leaves no storage behind. The offset stays where the reader stopped, from
    // which SkipToNextEntry can look for the next opening line.
    if (rc != 0) {
        if (expected != nullptr) Warn(hwnd, 128, expected->szName);
        EntryStorageFree(hwnd, e);
        return -1;
    }
    if (expected != nullptr) {
        // Each difference from the index record is reported.
        bool differs[] = {e->nVariant != expected->nVariant, lstrcmpiA(e->szName, expected->szName) != 0,
                          e->nSubtype != expected->nSubtype, e->nWidth != expected->nWidth,
                          withResponses && e->nResponses != expected->nResponses};
        for (bool d : differs)
            if (d) Warn(hwnd, 128, expected->szName);
    }
    return 0;
}

} // namespace

// Reads an entry with its details into blocks whose handles e then holds. expected is the index
// record to compare with, or null; withResponses 0 leaves the responses unread, with the offset at
// the first of them.
int EntryReadIn(HWND hwnd, int source, HGLOBAL hglb, int32_t* position, EDS* e, const EDS* expected,
                int withResponses) {
    return ReadEntry(hwnd, source, hglb, position, e, expected, withResponses, nullptr);
}

// Reads the index record of one entry with its responses counted, and nothing for the caller to
// release. image must stay locked throughout. The buffers are shared by the calls one after
// another and guarded just by a plain flag, so the calls have to come from one thread.
int EntryIndexReadIn(HWND hwnd, const char* image, int32_t* position, EDS* e) {
    static Scratch shared;
    static bool busy = false;
    // The outer call's record and buffers are still in use while its message box is open, so the
    // inner reading needs its own. Its image is null, so it reads through ZWFLineIn, and
    // WholeFields has switched short fields off for it.
    if (busy) {
        // A load started from a message box of this one.
        Scratch own;
        return ReadEntry(hwnd, SOURCE_ZWF, nullptr, position, e, nullptr, 1, &own);
    }
    busy = true;
    shared.image = image;
    // Set for this reading alone and cleared straight after: field readers called from elsewhere
    // fill records whose fields must be zero to their end.
    g_scratchFields = true;
    int rc = ReadEntry(hwnd, SOURCE_ZWF, nullptr, position, e, nullptr, 1, &shared);
    g_scratchFields = false;
    shared.image = nullptr;
    busy = false;
    return rc;
}
