// The entries-in-words report: each coded line of an entry described in plain words.
#include <cstring>
#include <string>

#include "common/ads.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/reports.h"

namespace {

// Line codes of ZWFNextCodedLine.
enum : int {
    CODE_S = 2,
    CODE_X = 3,
    CODE_Q = 4,
    CODE_F = 5,
    CODE_G = 6,
    CODE_V = 8,
    CODE_D = 101,
    CODE_B = 102,
    CODE_T = 103,
    CODE_L = 104,
    CODE_R = 105,
    CODE_E = 106,
    CODE_Y = 107,
    CODE_O = 108,
    CODE_P = 109,
    CODE_END = 99,
};

// Pairs a code letter with the words reported for it. The same letter has different words from
// table to table ('R' is a routing instruction in one, a reject category in another), so the
// caller must choose the table that belongs to the line code.
struct Label {
    char letter;
    const char* text;
};

// Linear search that stops at the entry with letter 0, so a table without that closing entry would
// be read past its end. An empty line passes letter 0, which matches nothing and yields the
// otherwise text.
const char* Find(const Label* table, char letter, const char* otherwise) {
    for (; table->letter != 0; ++table)
        if (table->letter == letter) return table->text;
    return otherwise;
}

const Label kTextLabels[] = {{'B', "Text before"},
                             {'A', "Text after"},
                             {'P', "Punching instruction"},
                             {'R', "Routing instruction"},
                             {'Q', "Question routing"},
                             {'I', "Interviewer instructions"},
                             {'C', "Code to"},
                             {0, nullptr}};

const Label kPageLabels[] = {{'W', "Width of questionnaire page (characters)"},
                             {'L', "Length of questionnaire page (lines)"},
                             {'C', "Columns on questionnaire page"},
                             {'S', "Width of report or table page (characters)"},
                             {'R', "Length of report or table page (lines)"},
                             {'G', "Grid column width (characters)"},
                             {'N', "Empty lines before entry"},
                             {0, nullptr}};

const Label kResponseTypes[] = {{'S', "Single response only if present"},
                                {'R', "Reject category"},
                                {'U', "User defined reject category"},
                                {'P', "Print only, no data"},
                                {'F', "Fixed position, no randomise"},
                                {'I', "Ignore response filter"},
                                {'K', "Refuse input"},
                                {'D', "Suspend input"},
                                {0, nullptr}};

const Label kQuestionTypes[] = {{'S', "Single code only"},
                                {'M', "Multiple coding allowed"},
                                {'W', "Weight with decimal point"},
                                {'I', "Integer without decimal point"},
                                {'C', "Character"},
                                {'T', "Text for interviewer"},
                                {'V', "Verbatim"},
                                {'Y', "Date"},
                                {'H', "Time"},
                                {0, nullptr}};

// Words for CODE_O lines. The letter is followed by an optional blank and the value, which
// DescribeLine puts after the label.
const Label kOptions[] = {{'B', "Base for following response"},
                          {'R', "Row ranking begins"},
                          {'E', "End row ranking"},
                          {'P', "New page"},
                          {'V', "Score value"},
                          {'Z', "Suppress if zero"},
                          {'S', "Suppress always"},
                          {'C', "Sum"},
                          {'Q', "Ignore"},
                          {'X', "No figures"},
                          {0, nullptr}};

// Lines whose label is composed here go out under text number 0, while the other calls in this
// report give ReportLine the number of a text and pass just the value.
void Labelled(const std::string& label, const char* text) {
    ReportLine(lpads, 0, (label + ": " + text).c_str());
}

// Text after a letter and its blank.
const char* AfterLetter(const char* text) {
    // Without this test an empty string would be stepped over and the result would point behind
    // its terminator.
    if (text[0] == 0) return text;
    // Both "B Hello" and "BHello" give "Hello"; "B" alone gives an empty string.
    return text[1] == ' ' ? text + 2 : text + 1;
}

// Name line: "[" name "] " text.
void NameLine(const char* text, int nameText, int titleText) {
    // "[Q1] Age" reports the name "Q1" and the title "Age". Both lines are reported even when the
    // title is empty.
    std::string name, title;
    const char* open = strchr(text, '[');
    const char* close = open != nullptr ? strchr(open + 1, ']') : nullptr;
    if (open != nullptr && close != nullptr) {
        name.assign(open + 1, close);
        // close + 2 skips the bracket and the blank after it. For "[Q1]" nothing follows the
        // bracket, so the title is set empty instead of being read from behind the terminator.
        title = close[1] != 0 ? close + 2 : "";
    } else {
        // With no closing bracket the rest of the line is taken as the name and the title stays
        // empty.
        name = open != nullptr ? open + 1 : text;
    }
    ReportLine(lpads, nameText, name.c_str());
    ReportLine(lpads, titleText, title.c_str());
}

// Skips blanks, then reads digits up to the first other character: " 12 L3" gives 12. Text without
// digits gives 0, just like a written 0, and the callers use the result merely to tell zero from
// non-zero.
long long LeadingNumber(const char* text) {
    long long v = 0;
    while (*text == ' ')
        ++text;
    while (*text >= '0' && *text <= '9')
        v = v * 10 + (*text++ - '0');
    return v;
}

// Reports a location line in up to two parts: the text under 70 and what follows the letter L
// under 71. "12 L3" can give 70 with "12 L3" and 71 with "3", while "0 L3" gives just 71.
void LocationLine(const char* text) {
    // The part under 70 depends on the project switches: one of the first two must be set, where
    // blank and 0 both count as unset, and the third must not be 'M'. The part under 71 does not
    // depend on them.
    bool locationShown = (lpads->cSwitch[0] != ' ' && lpads->cSwitch[0] != 0) ||
                         (lpads->cSwitch[1] != ' ' && lpads->cSwitch[1] != 0);
    locationShown = locationShown && lpads->cSwitch[2] != 'M';
    const char* letter = nullptr;
    // The search for L covers the first 30 characters; an L further on is treated as absent.
    for (int i = 0; i < 30 && text[i] != 0; ++i)
        if (text[i] == 'L') {
            letter = text + i;
            break;
        }
    if (letter == nullptr) {
        // Without an L the text is reported as it stands, even when its number is zero.
        if (locationShown) ReportLine(lpads, 70, text);
        return;
    }
    if (locationShown && LeadingNumber(text) != 0) ReportLine(lpads, 70, text);
    if (LeadingNumber(letter + 1) != 0) ReportLine(lpads, 71, letter + 1);
}

// What has been seen so far in one entry. DescribeLine needs it because a CODE_T line means
// different things depending on the lines before it. The flags are set and not cleared again, so a
// new entry must start with a fresh state.
struct EntryState {
    int responses = 0;
    int elements = 0;
    bool inResponse = false;
    bool named = false;
    bool filter = false;
};

// One coded line; false when it ends the entry.
bool DescribeLine(int code, const char* text, EntryState& s) {
    // Each case turns one code into report lines. The order of the tests inside a case matters,
    // since several of them look at the same first letter.
    switch (code) {
    case CODE_END:
        return false;
    case CODE_S:
        // A layout letter counts when it stands alone or before a blank. Other text starting with
        // the same letter falls through to the last branch and is reported as it is, with "S " in
        // front.
        if (text[0] == 'L' && (text[1] == ' ' || text[1] == 0)) {
            char c = text[1] ? text[2] : 0;
            ReportLine(lpads, 0,
                       c == 'B'   ? "Blank line"
                       : c == 'D' ? "Dashes line"
                       : c == 'U' ? "Underlines line"
                                  : "Unknown layout");
        } else if (text[0] == 'P' && (text[1] == ' ' || text[1] == 0)) {
            // Two letters are peeled off in turn: "P W 80" leaves "W 80", which selects the width
            // label, and then "80", which becomes its value.
            const char* rest = AfterLetter(text);
            Labelled(Find(kPageLabels, rest[0], "Unknown layout"), AfterLetter(rest));
        } else if (text[0] == 'X' && (text[1] == ' ' || text[1] == 0)) {
            ReportLine(lpads, 57, AfterLetter(text));
        } else if (text[0] == 'E' && (text[1] == ' ' || text[1] == 0)) {
            char c = text[1] ? text[2] : 0;
            if (c == 'B') ReportLine(lpads, 0, "Blank allowed");
            if (c == 'R') ReportLine(lpads, 0, "Randomise responses");
        } else {
            ReportLine(lpads, 31, (std::string("S ") + text).c_str());
        }
        return true;
    case CODE_X:
        Labelled(Find(kTextLabels, text[0], "Unknown text"), AfterLetter(text));
        return true;
    case CODE_Q:
    case CODE_V:
    case CODE_F:
    case CODE_G: {
        char letter = code == CODE_Q ? 'Q' : code == CODE_V ? 'V' : code == CODE_F ? 'F' : 'G';
        bool alone = text[1] == 0 || text[1] == ' ';
        // A lone E ends the entry for all four letters, so DescribeEntry reads no further lines
        // after it.
        if (text[0] == 'E' && alone) return false;
        // The opening B of Q, V and F adds nothing to the report. For G it goes on to the test
        // below, because there it carries text to show.
        if (text[0] == 'B' && alone && letter != 'G') return true;
        if (text[0] == '[' && letter != 'G') {
            if (letter == 'F') {
                NameLine(text, 62, 63);
                // Remembered for a later CODE_T line, which then describes the type of filter and
                // not the head of a grid.
                s.filter = true;
            } else {
                NameLine(text, letter == 'Q' ? 58 : 60, letter == 'Q' ? 59 : 61);
                s.named = true;
            }
            return true;
        }
        if (letter == 'G' && alone && (text[0] == 'B' || text[0] == 'Q' || text[0] == 'R')) {
            ReportLine(lpads, 0, "");
            if (text[0] == 'B') ReportLine(lpads, 152, AfterLetter(text));
            if (text[0] == 'Q') ReportLine(lpads, 64, nullptr);
            if (text[0] == 'R') ReportLine(lpads, 65, AfterLetter(text));
            return true;
        }
        // Lines that fit none of the forms above are reported with their letter put back in front,
        // so their content is not lost.
        ReportLine(lpads, 31, (std::string(1, letter) + " " + text).c_str());
        return true;
    }
    case CODE_D:
        ReportLine(lpads, 25, text);
        return true;
    case CODE_B:
        ReportLine(lpads, 62, text);
        return true;
    case CODE_Y:
        ReportLine(lpads, 24, text);
        return true;
    case CODE_T:
        // Most specific state first: once a response has begun, a type line belongs to it although
        // named is still set. With none of the flags set, the line is read as a grid head.
        if (s.inResponse) {
            ReportLine(lpads, 66, Find(kResponseTypes, text[0], "Unknown special"));
        } else if (s.named) {
            ReportLine(lpads, 67, Find(kQuestionTypes, text[0], "Unknown type"));
        } else if (s.filter) {
            // A filter's hold line has words of its own, not a grid head's.
            ReportLine(lpads, 0, text[0] == 'H' ? "Type of filter: Hold" : "Type of filter: Unknown type");
        } else {
            size_t n = strlen(text);
            // The third character starts the number in a grid head. "H 5" reports 69 with "5" and
            // then "Horizontal"; "V 0" reports just "Vertical". A line shorter than three
            // characters reports 69 with an empty value.
            if (n < 3 || text[2] != '0') ReportLine(lpads, 69, n >= 3 ? text + 2 : "");
            ReportLine(lpads, 68, text[0] == 'H' ? "Horizontal" : "Vertical");
        }
        return true;
    case CODE_L:
        LocationLine(text);
        return true;
    case CODE_R:
        // From here to the end of the entry, CODE_T lines are taken as response specials.
        s.inResponse = true;
        ++s.responses;
        ReportLine(lpads, 0, "");
        // The number shown is counted here and not read from the line: the second response "Yes"
        // appears as "2 Yes".
        ReportLine(lpads, 72, (std::to_string(s.responses) + " " + text).c_str());
        return true;
    case CODE_E:
        ++s.elements;
        ReportLine(lpads, 0, "");
        ReportLine(lpads, 73, (std::to_string(s.elements) + " " + text).c_str());
        return true;
    case CODE_O:
        Labelled(Find(kOptions, text[0], "Unknown type"), AfterLetter(text));
        return true;
    case CODE_P:
        ReportLine(lpads, 0, text);
        return true;
    default:
        ReportLine(lpads, 31, text);
        return true;
    }
}

// Walks the coded lines from the entry's offset. ZWFNextCodedLine gets the address of position, so
// the place in the lines is kept between calls, and the loop ends when DescribeLine returns false.
void DescribeEntry(const EDS& e) {
    int position = e.nLineOffset;
    char text[LINE_SIZE];
    EntryState state;
    for (;;) {
        int code = ZWFNextCodedLine(&position, text, sizeof text);
        if (!DescribeLine(code, text, state)) break;
    }
}

} // namespace

// which selects the entries: 0 or more is a single entry number, -1 takes them all in index order,
// and -2 takes the count numbers in rows. Other negative values give a report without entries.
void ViewEntryDetails(int which, const int32_t* rows, int count) {
    // The call with -1 comes before the other lines and the one with -2 after them. If the first
    // returns non-zero, nothing is reported and the closing call is left out too.
    if (ReportLine(lpads, -1, nullptr) != 0) return;
    bool first = true;
    auto report = [&](int n) {
        EDS e{};
        if (n < 0 || n >= nEntries || EntryGetByNumber(n, &e) < 0) return;
        // The blank line separates two entries. first is cleared after the checks above, so a
        // skipped number leaves no stray blank line at the top.
        if (!first) ReportLine(lpads, 0, "");
        first = false;
        DescribeEntry(e);
    };
    if (hglbZWF != nullptr && nEntries > 0) {
        if (which >= 0) {
            report(which);
        } else if (which == -1) {
            for (int n = 0; n < nEntries; ++n)
                report(n);
        } else if (which == -2) {
            for (int i = 0; rows != nullptr && i < count; ++i)
                report(rows[i]);
        }
    }
    ReportLine(lpads, -2, nullptr);
}
