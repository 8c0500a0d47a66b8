// Page-line composer: label items of the .ILF turned into composed lines (text, justification, margins,
// underlining) with their tags and print codes.
#pragma once
#include <windows.h>
#include <cstdint>

enum : int {
    PR_LINES = 60,       // composed lines of one block
    PR_TEXT = 16016,     // characters of the text area
    PR_RECORD = 2000,    // bytes of one text record
    PR_PIECES = 20,      // pieces of one split line
    PR_TPAIRS = 40,      // "T=" pairs of one item
    PR_CONTROLS = 27,    // "<A" .. "<Z", then "2G"
    PR_SPLIT_MAX = 2048, // longest line that is split
    PR_UNIT_LABELS = 52, // the work-store unit the .ILF is attached as
};

enum : int {
    PR_JUST_NONE = 0,
    PR_JUST_LEFT = 1,
    PR_JUST_CENTRE = 2,
    PR_JUST_RIGHT = 3,
};

enum : int {
    PR_OUT_TEXT = 1,
    PR_OUT_CONTENTS = 2,
    PR_OUT_CSV = 3,
};

struct ComposedLine {
    int start;  // 1-based index of the first character in the text area
    int length; // characters
    int just;   // PR_JUST_*
    int join;   // J+: the next line goes on the same page line
    int left;   // margins in characters
    int right;
};

// What the inserting tags read: page and table numbering, the run's date and time.
struct PrTagContext {
    int page = 1;           // printed page number (&PAG)
    int contentsPage = 1;   // contents page number (&PGT)
    int partOfPage = 1;     // &TPID
    int horizontalPart = 0; // &TPHID
    char ident[21] = "";    // table identifier
    double totalCell = 0;   // &TOTALCELL
    char date[11] = "";     // "yyyy:mm:dd"
    char time[9] = "";      // "hh:mm:ss"
};

struct PrCompose;
// Receives the composer's CL messages (number, text) for the table being printed.
typedef void (*PrMessageFn)(void* owner, int n, const char* text);

struct PrCompose {
    int nLines;
    ComposedLine line[PR_LINES];
    int textLen;
    wchar_t text[PR_TEXT + 8];
    int16_t attr[PR_TEXT + 8]; // -1 underlined, 0 plain
    int32_t position;          // reading position in the .ILF (work unit 52)
    int mode;                  // compose mode
    int kind;                  // record kind of the item read
    int counter[PR_CONTROLS];  // "<A" .. "<Z" counters; [26] unused ("2G" goes to "<G")
    double low, value, high;   // "<L", "<V", "<H"
    int hasLow, hasValue, hasHigh;
    int nets, ranking;
    int nPairs;
    int16_t pair[PR_TPAIRS][2]; // "T=" pairs
    int indent;                 // added to a split line's left margin
    int width;                  // available width
    int ignoreMargins;          // IMB
    int continuation;           // the table continues from an earlier page
    int outMode;                // PR_OUT_*
    int rowLabel;               // continuation pieces indented by IRO
    int underlining;            // "_" switched underlining on (UAU)
    int fresh;                  // the block holds only its reset line
    // Settings the composer reads (the table's formats at [n - 1]); may be null.
    int16_t* formats;
    int unitext;
    const PrTagContext* tags;
    PrMessageFn message;
    void* messageOwner;
    int splitCount; // result list of PR_SplitLine
    int splitStart[PR_PIECES];
    int splitLength[PR_PIECES];
};

// Resets the block: one empty line, counters cleared, the score slots missing.
void PR_ComposeReset(PrCompose* c);
// Appends one text record (wide text) as a new line, or onto the last line when append is set, and
// scans its tags; the line is then split to the available width unless noSplit.
void PR_ComposeText(PrCompose* c, const wchar_t* text, int length, int append, int noSplit);
// Splits the last line to the available width (margins and indent applied).
void PR_SplitLastLine(PrCompose* c);
// Appends text as a new line with model's justification, join flag and margins, its characters taken
// as they stand (no tags), then split to the available width.
void PR_ComposePlainLine(PrCompose* c, const wchar_t* text, int length, const ComposedLine& model);
// Adds the underline of the last line when the item counted "<U".
void PR_ComposeUnderline(PrCompose* c);
// Splits text[0 .. length - 1] of the block into pieces of at most width characters (continuation
// pieces at most width - indent); the pieces go to c->splitStart / splitLength (0-based in text).
int PR_SplitLine(PrCompose* c, int start, int length, int width, int indent);
// Reads one label item from the .ILF at c->position (type 0 compose, 4 settings only, 2 continue).
// Returns the record kind read (1 to 5), 6 when the item has no text.
int PR_ComposeItem(PrCompose* c, int type);
// The characters of a composed line as a wide string without its zero-width spaces.
int PR_LineText(const PrCompose* c, int index, wchar_t* out, int size);
