/*
 * Turns the label records of work-store unit 52 into a block of lines for the page. PR_ComposeItem
 * walks the words of one item and passes text records to PR_ComposeText and control groups to
 * ReadControls. Text is scanned for escapes and tags, appended to one shared text area, then cut
 * to the available width. A ComposedLine holds no characters, just a 1-based start and a length
 * into that area, so splitting copies no text. The state lives in the caller's PrCompose:
 * PR_ComposeReset must run before the first text, and width, formats and tags must be set by then.
 */
#include "cl/print/pr_compose.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "cl/print/pr_cells.h"
#include "cl/run/cl_words.h"
#include "cl/run/set_formats.h"
#include "cl/run/clvars.h"
#include "cl/run/icf_layout.h"
#include "cl/run/cl_messages.h"
#include "cl/run/work_store.h"
#include "common/numbers.h"

namespace {

// Fills the second column of a double-width character, so that a length in the text area is also a
// number of columns. PR_LineText takes it out again.
const wchar_t kZwsp = 0x200B;

// Format n of the composed item's table (0 without formats).
int Fmt(const PrCompose* c, int n) {
    // Formats are numbered from 1 and the table is indexed from 0; n must be at least 1.
    return c->formats != nullptr ? c->formats[n - 1] : 0;
}

// Format n as a character in the run's text mode; fallback when it is 0.
wchar_t FmtChar(const PrCompose* c, int n, wchar_t fallback) {
    if (c->formats == nullptr) return fallback;
    uint16_t v = FormatCharValue(c->unitext, n, c->formats[n - 1]);
    return v != 0 ? (wchar_t)v : fallback;
}

// CL message n with text, through the owner's receiver.
void Message(const PrCompose* c, int n, const char* text) {
    if (c->message != nullptr) c->message(c->messageOwner, n, text);
}

// The line being composed.
ComposedLine& Last(PrCompose* c) {
    // Valid after PR_ComposeReset, which leaves nLines at 1; with nLines 0 this would index before
    // the array.
    return c->line[c->nLines - 1];
}

// Appends a character to the current line; a double-width one is followed by a zero-width space.
void PutChar(PrCompose* c, wchar_t ch) {
    // A full text area drops the character without a message; PR_ComposeText reports the overflow
    // beforehand from the raw length.
    if (c->textLen >= PR_TEXT) return;
    c->text[c->textLen] = ch;
    c->attr[c->textLen] = c->underlining ? -1 : 0;
    c->textLen++;
    Last(c).length++;
    // Both slots count in the line's length: three wide characters give a length of 6, which the
    // width tests in PR_SplitLine rely on.
    if (PR_CharWidth(ch) == 2 && c->textLen < PR_TEXT) {
        c->text[c->textLen] = kZwsp;
        c->attr[c->textLen] = c->underlining ? -1 : 0;
        c->textLen++;
        Last(c).length++;
    }
}

// Appends at most max characters of a single-byte text.
void PutNarrow(PrCompose* c, const char* s, int max) {
    for (int i = 0; s[i] != 0 && i < max; ++i)
        PutChar(c, (wchar_t)(unsigned char)s[i]);
}

// Starts a new composed line; false (message 428) when the block is full.
bool NewLine(PrCompose* c) {
    if (c->nLines >= PR_LINES) {
        Message(c, 428, ">60 lines");
        return false;
    }
    ComposedLine& l = c->line[c->nLines++];
    // With 40 characters in the area the new line starts at 41 with length 0, so it already ends
    // at textLen, as PR_ComposeText requires of a line it appends to.
    l = ComposedLine{c->textLen + 1, 0, PR_JUST_NONE, 0, 0, 0};
    return true;
}

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Day of the week of a Gregorian date, 0 Sunday.
int WeekDay(int y, int m, int d) {
    static const int t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the year before, so that a leap day falls at the end
    // of the counted year. For 2024-03-01 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518
    // % 7 = 5, Friday.
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[(m - 1) % 12] + d) % 7;
}

// Reads a signed number with blanks after a tag name; returns the index after it.
int ReadNumber(const wchar_t* s, int i, int end, int* value) {
    while (i < end && s[i] == L' ')
        ++i;
    int sign = 1;
    if (i < end && (s[i] == L'+' || s[i] == L'-')) {
        if (s[i] == L'-') sign = -1;
        ++i;
    }
    // Without digits the value stays 0, so <ML> sets a left margin of 0.
    int v = 0;
    while (i < end && s[i] >= L'0' && s[i] <= L'9')
        v = v * 10 + (s[i++] - L'0');
    while (i < end && s[i] == L' ')
        ++i;
    *value = v * sign;
    return i;
}

enum TagKind {
    T_JL = 1,
    T_JC,
    T_JR,
    T_JPLUS,
    T_PAG,
    T_TID,
    T_DD,
    T_MM,
    T_YY,
    T_MONTH,
    T_WEEKDAY,
    T_HH,
    T_NN,
    T_SS,
    T_CONT,
    T_TOTAL,
    T_L,
    T_TPID,
    T_PGT,
    T_TABLEID,
    T_TPHID,
    T_MLW,
    T_MRW,
    T_ML,
    T_MR,
    T_YEAR,
    T_TBLID,
    T_SHEET
};

struct TagName {
    const char* name;
    int kind;
};
// Names are compared whole and in upper case, so <jc> equals <JC>, and the order of ML and MLW
// does not matter.
const TagName kTags[] = {
    {"JL", T_JL},
    {"JC", T_JC},
    {"JR", T_JR},
    {"J+", T_JPLUS},
    {"&PAG", T_PAG},
    {"&TID", T_TID},
    {"&DD", T_DD},
    {"&MM", T_MM},
    {"&YY", T_YY},
    {"&MONTH", T_MONTH},
    {"&WEEKDAY", T_WEEKDAY},
    {"&HH", T_HH},
    {"&NN", T_NN},
    {"&SS", T_SS},
    {"&CONTINUATION", T_CONT},
    {"&TOTALCELL", T_TOTAL},
    {"&L", T_L},
    {"&TPID", T_TPID},
    {"&PGT", T_PGT},
    {"&TABLEIDENTIFICATION", T_TABLEID},
    {"&TPHID", T_TPHID},
    {"MLW", T_MLW},
    {"MRW", T_MRW},
    {"ML", T_ML},
    {"MR", T_MR},
    {"&YEAR", T_YEAR},
    {"&TBLID", T_TBLID},
    {"&SHEET", T_SHEET},
};

// Characters of a tag name.
bool NameChar(wchar_t ch) {
    // A digit, blank or '=' ends the name: <ML5> and <ML 5> both give the name ML, with the number
    // left for ReadNumber.
    return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z') || ch == L'&' || ch == L'+';
}

// A tag read from a label text: its kind, the number of a margin tag, the text given after '=' of
// &CONTINUATION and &SHEET.
struct LabelTag {
    int kind = 0;
    int number = 0;
    std::wstring given;
    bool hasGiven = false;
};

// Reads the tag at s[i] ('<'); returns the index after its '>', or -1 (message 419) when it is no
// known tag or has no '>'.
int ReadLabelTag(PrCompose* c, const wchar_t* s, int i, int end, LabelTag* tag) {
    int j = i + 1;
    int nameStart = j;
    while (j < end && NameChar(s[j]))
        ++j;
    std::string name;
    for (int k = nameStart; k < j; ++k)
        name.push_back((char)towupper(s[k]));
    for (const TagName& t : kTags)
        if (name == t.name) {
            tag->kind = t.kind;
            break;
        }
    if (tag->kind == 0) {
        char four[5] = "";
        for (int k = 0; k < 4 && i + 1 + k < end; ++k) {
            four[k] = (char)s[i + 1 + k];
            four[k + 1] = 0;
        }
        Message(c, 419, four);
        return -1;
    }
    const int kind = tag->kind;
    if (kind == T_MLW || kind == T_MRW || kind == T_ML || kind == T_MR) {
        j = ReadNumber(s, j, end, &tag->number);
    } else if ((kind == T_CONT || kind == T_SHEET) && j < end && s[j] == L'=') {
        ++j;
        tag->hasGiven = true;
        while (j < end && s[j] != L'>') {
            // A backquote takes the next character as it is, which lets the given text contain
            // '>'.
            if (s[j] == L'`' && j + 1 < end) ++j;
            // Characters past the fiftieth are dropped but still read, so that the scan reaches
            // the closing '>'.
            if (tag->given.size() < 50) tag->given.push_back(s[j]);
            ++j;
        }
    }
    // The '>' must follow directly: <JC > is refused, while blanks around a margin number were
    // already passed by ReadNumber. The kind may be set by now, so the caller must go by the -1.
    if (j >= end || s[j] != L'>') {
        Message(c, 419, "<..");
        return -1;
    }
    return j + 1;
}

// Justification, joining and margin tags: they set the current line; false for other tags.
bool LineTag(PrCompose* c, const LabelTag& tag) {
    // These tags set the whole line wherever they stand in it, and a later tag of the same sort
    // replaces an earlier one. PR_SplitLastLine copies the result to the continuation pieces.
    ComposedLine& line = Last(c);
    switch (tag.kind) {
    case T_JL:
        line.just = PR_JUST_LEFT;
        return true;
    case T_JC:
        line.just = PR_JUST_CENTRE;
        return true;
    case T_JR:
        line.just = PR_JUST_RIGHT;
        return true;
    case T_JPLUS:
        line.join = 1;
        return true;
    case T_MLW:
        // The W forms give the column to leave free from the other side: with width 80, <MLW 60>
        // sets a left margin of 20. A number not below the width is ignored, which keeps the
        // margin above zero.
        if (!c->ignoreMargins && tag.number < c->width) line.left = c->width - tag.number;
        return true;
    case T_MRW:
        if (!c->ignoreMargins && tag.number < c->width) line.right = c->width - tag.number;
        return true;
    case T_ML:
        if (!c->ignoreMargins) line.left = tag.number;
        return true;
    case T_MR:
        if (!c->ignoreMargins) line.right = tag.number;
        return true;
    default:
        return false;
    }
}

// Tags that put a field of the context as it is: a number (page, part of page, contents page), the
// table identifier at a width, or two characters of the date or time. false for other tags.
bool FieldTag(PrCompose* c, const PrTagContext* tc, int kind) {
    static const struct {
        int kind;
        int PrTagContext::*field;
    } numbers[] = {{T_PAG, &PrTagContext::page},
                   {T_TPID, &PrTagContext::partOfPage},
                   {T_PGT, &PrTagContext::contentsPage}};
    static const struct { int kind, width; } idents[] = {{T_TID, 6}, {T_TABLEID, 20}, {T_TBLID, 8}};
    static const struct {
        int kind;
        bool time;
        // Offsets into "yyyy:mm:dd" and "hh:mm:ss": for "2024:03:01" &DD gives "01", &MM "03" and
        // &YY "24".
        int at;
    } pairs[] = {{T_DD, false, 8}, {T_MM, false, 5}, {T_YY, false, 2},
                 {T_HH, true, 0},  {T_NN, true, 3},  {T_SS, true, 6}};
    char buf[64];
    for (const auto& n : numbers)
        if (n.kind == kind) {
            snprintf(buf, sizeof buf, "%d", tc->*n.field);
            PutNarrow(c, buf, 20);
            return true;
        }
    for (const auto& d : idents)
        if (d.kind == kind) {
            PutNarrow(c, tc->ident, d.width);
            return true;
        }
    for (const auto& p : pairs)
        if (p.kind == kind) {
            const char* from = p.time ? tc->time : tc->date;
            buf[0] = from[p.at];
            buf[1] = from[p.at + 1];
            buf[2] = 0;
            // An empty date or time puts nothing; the second character is cleared too, so that
            // nothing after the terminator is used.
            if (buf[0] == 0) buf[1] = 0;
            PutNarrow(c, buf, 2);
            return true;
        }
    return false;
}

// Tags whose text is worked out: year, month and weekday names, the continuation text, the total cell,
// the horizontal part letters and the CSV sheet name.
void TextTag(PrCompose* c, const PrTagContext* tc, const LabelTag& tag) {
    char buf[64];
    switch (tag.kind) {
    case T_YEAR:
        PutNarrow(c, tc->date, 4);
        break;
    case T_MONTH: {
        // atoi stops at the ':' after the month. An empty date gives 0 here, and the range check
        // then leaves the name out.
        int m = atoi(tc->date + 5);
        if (m >= 1 && m <= 12) PutNarrow(c, kMonths[m - 1], 20);
        break;
    }
    case T_WEEKDAY: {
        int y = atoi(tc->date), m = atoi(tc->date + 5), d = atoi(tc->date + 8);
        if (y > 0 && m >= 1 && m <= 12 && d >= 1) PutNarrow(c, kDays[WeekDay(y, m, d)], 20);
        break;
    }
    case T_CONT:
        // On the table's first part the tag disappears. An empty given text, <&CONTINUATION=>,
        // puts nothing, whereas the tag without '=' puts the default wording.
        if (c->continuation) {
            if (tag.hasGiven)
                for (wchar_t ch : tag.given)
                    PutChar(c, ch);
            else
                PutNarrow(c, "(continuation)", 20);
        }
        break;
    case T_TOTAL: {
        DoubleToText(tc->totalCell, buf);
        size_t n = strlen(buf);
        // A point left at the end is cut, so "120." is put as "120".
        if (n > 0 && buf[n - 1] == '.') buf[n - 1] = 0;
        PutNarrow(c, buf, 40);
        break;
    }
    case T_TPHID: {
        int n = tc->horizontalPart;
        if (n < 0) n = 0;
        // Parts 0 to 25 take one letter, 0 being "a". From 26 on the number is written as two
        // base-26 digits with a as zero: 26 gives "ba" and 27 "bb".
        if (n <= 25) {
            buf[0] = (char)('a' + n);
            buf[1] = 0;
        } else {
            buf[0] = (char)('a' + (n / 26) % 26);
            buf[1] = (char)('a' + n % 26);
            buf[2] = 0;
        }
        PutNarrow(c, buf, 2);
        break;
    }
    case T_SHEET:
        if (c->outMode == PR_OUT_CSV) {
            // In CSV output the tag is written back into the text as characters, so it survives
            // composing; in the other modes it vanishes. Its backquotes are gone by then, since
            // ReadLabelTag resolved them.
            PutNarrow(c, "<&SHEET=", 8);
            for (wchar_t ch : tag.given)
                PutChar(c, ch);
            PutChar(c, L'>');
        }
        break;
    // A known tag without a case here, such as &L, is consumed and puts no text.
    default:
        break;
    }
}

// Interprets the tag starting at s[i] ('<'); returns the index after its '>', or -1 when the '<'
// starts no known tag (it then stays a literal).
int LabelControl(PrCompose* c, const wchar_t* s, int i, int end) {
    LabelTag tag;
    int j = ReadLabelTag(c, s, i, end, &tag);
    if (j < 0) return -1;
    const PrTagContext* tc = c->tags;
    PrTagContext none;
    // Without a context the tags read the defaults of PrTagContext: page 1, an empty date and
    // time, a total of 0.
    if (tc == nullptr) tc = &none;
    // Each step returns false for kinds it does not handle, so the tag falls through from line
    // settings to plain fields to worked-out texts.
    if (!LineTag(c, tag) && !FieldTag(c, tc, tag.kind)) TextTag(c, tc, tag);
    return j;
}

// Appends raw text to the last line, interpreting escapes, underline switches and tags.
void ScanInto(PrCompose* c, const wchar_t* s, int n) {
    bool uau = Fmt(c, FMT_UAU) != 0;
    for (int i = 0; i < n;) {
        wchar_t ch = s[i];
        // The escape comes first, so that `_ and `< lose their special meaning. A backquote that
        // ends the text has nothing to escape and is put as a character.
        if (ch == L'`' && i + 1 < n) {
            PutChar(c, s[i + 1]);
            i += 2;
        } else if (ch == L'_' && uau) {
            // The switch is kept in the block and not in this call, so underlining runs on into
            // the item's next record until another '_' or PR_ComposeReset.
            c->underlining = !c->underlining;
            // "<<" must be tested before the single '<', or the first of the two would be tried as
            // a tag and reported with message 419.
            ++i;
        } else if (ch == L'<' && i + 1 < n && s[i + 1] == L'<') {
            PutChar(c, L'<');
            i += 2;
        } else if (ch == L'<') {
            int next = LabelControl(c, s, i, n);
            if (next < 0) {
                PutChar(c, L'<');
                ++i;
            } else {
                i = next;
            }
        } else {
            PutChar(c, ch);
            ++i;
        }
    }
}

// Removes every occurrence of what from s.
void RemoveAll(std::wstring& s, const wchar_t* what) {
    size_t len = wcslen(what);
    // The search resumes at the place of the cut, so a tag formed by joining the text before and
    // after it is not removed.
    for (size_t at = 0; (at = s.find(what, at)) != std::wstring::npos;)
        s.erase(at, len);
}

} // namespace

void PR_ComposeReset(PrCompose* c) {
    // One empty line exists from the start, which keeps Last valid. fresh marks it as unused, so
    // the first text fills it instead of adding a second line. Position, mode, width, formats and
    // tags are left alone: they belong to the caller.
    c->nLines = 1;
    c->line[0] = ComposedLine{1, 0, PR_JUST_NONE, 0, 0, 0};
    c->textLen = 0;
    memset(c->counter, 0, sizeof c->counter);
    c->low = c->value = c->high = MISSING_DOUBLE;
    c->hasLow = c->hasValue = c->hasHigh = 0;
    c->nets = c->ranking = 0;
    c->nPairs = 0;
    c->underlining = 0;
    c->kind = 0;
    c->fresh = 1;
}

int PR_LineText(const PrCompose* c, int index, wchar_t* out, int size) {
    int n = 0;
    const ComposedLine& l = c->line[index];
    // Stops at size - 1 to leave room for the terminator, so size must be at least 1. The return
    // value counts the characters written, which is less than the line's length when it holds wide
    // characters.
    for (int i = 0; i < l.length && n < size - 1; ++i) {
        wchar_t ch = c->text[l.start - 1 + i];
        if (ch != kZwsp) out[n++] = ch;
    }
    out[n] = 0;
    return n;
}

void PR_ComposeText(PrCompose* c, const wchar_t* text, int length, int append, int noSplit) {
    if (length < 0) length = (int)wcslen(text);
    std::wstring s(text, (size_t)length);
    // These tags are unknown to kTags and would otherwise be reported and printed literally. They
    // are removed in text output alone, and in lower case alone.
    if (c->outMode == PR_OUT_TEXT && s.find(L'<') != std::wstring::npos) {
        RemoveAll(s, L"<br>");
        RemoveAll(s, L"<b>");
        RemoveAll(s, L"<i>");
        RemoveAll(s, L"<ul>");
        if (s.find(L'/') != std::wstring::npos) {
            RemoveAll(s, L"</b>");
            RemoveAll(s, L"</i>");
            RemoveAll(s, L"</ul>");
        }
    }
    if (!append) {
        if (c->fresh) {
            // the reset line is the first line
        } else if (!NewLine(c)) {
            return;
        }
    }
    // The check uses the raw length, before tags are replaced, so text with long tags can be cut
    // although its result would fit. Tags that expand are held back by the limit in PutChar.
    if (c->textLen + (int)s.size() > PR_TEXT) {
        Message(c, 428, " ");
        s.resize((size_t)(PR_TEXT - c->textLen > 0 ? PR_TEXT - c->textLen : 0));
    }
    // The last line must end at the end of the text area to be appended to.
    ComposedLine& l = Last(c);
    // Splitting trims blanks, so the last line may end before textLen, and characters put now
    // would land outside it. Its characters are then copied to the end of the area and its start
    // is moved. Example: start 11, length 20, textLen 33 ends at 30, so the copy starts at 34 and
    // textLen becomes 53.
    if (l.start + l.length - 1 != c->textLen) {
        int from = l.start - 1, n = l.length;
        if (c->textLen + n <= PR_TEXT) {
            memmove(c->text + c->textLen, c->text + from, (size_t)n * sizeof(wchar_t));
            memmove(c->attr + c->textLen, c->attr + from, (size_t)n * sizeof(int16_t));
            l.start = c->textLen + 1;
            c->textLen += n;
        }
    }
    ScanInto(c, s.data(), (int)s.size());
    c->fresh = 0;
    // Without the split the line stays whole, so that a later append can still join it before it
    // is broken.
    if (!noSplit) PR_SplitLastLine(c);
}

int PR_SplitLine(PrCompose* c, int start, int length, int width, int indent) {
    c->splitCount = 0;
    const wchar_t* t = c->text + start;
    // An overlong line is returned as one piece of its full length, not cut to the width.
    if (length > PR_SPLIT_MAX) {
        Message(c, 428, ">2048");
        c->splitCount = 1;
        c->splitStart[0] = start;
        c->splitLength[0] = length;
        return 1;
    }
    if (width < 1) width = 1;
    // A line of one repeated character is taken as a rule and shortened, not wrapped: 100 dashes
    // at width 60 give one piece of 60.
    if (length > width && length > 0 && t[0] != L' ') {
        bool same = true;
        for (int i = 1; i < length && same; ++i)
            same = t[i] == t[0];
        if (same) {
            c->splitCount = 1;
            c->splitStart[0] = start;
            c->splitLength[0] = width;
            return 1;
        }
    }
    // Unless format PBL keeps blanks, the ends are trimmed first, so outer blanks neither use up
    // width nor cause a split.
    int from = 0, to = length;
    if (Fmt(c, FMT_PBL) == 0) {
        while (from < to && t[from] == L' ')
            ++from;
        while (to > from && t[to - 1] == L' ')
            --to;
    }
    // Cuts from..to at width w and returns the number of pieces, at most PR_PIECES. It writes to
    // the arrays it is given, so that narrower widths can be tried without losing the current
    // result.
    auto cut = [&](int w, int* starts, int* lengths) -> int {
        int count = 0;
        int at = from;
        while (at < to && count < PR_PIECES) {
            int room = count == 0 ? w : w - indent;
            if (room < 1) room = 1;
            int end = at + room;
            if (end >= to) {
                end = to;
            } else {
                int brk = -1;
                // Looks backwards for the last blank, comma or slash within the room and breaks
                // after it, so a comma or slash stays on its piece. "North, South and West" at
                // width 12 gives "North,", "South and" and "West".
                for (int k = end; k > at; --k) {
                    wchar_t ch = t[k - 1];
                    if ((ch == L' ' || ch == L',' || ch == L'/') && t[k] != kZwsp) {
                        brk = k;
                        break;
                    }
                }
                if (brk > at)
                    end = brk;
                else if (t[end] == kZwsp && end - 1 > at)
                    --end; // keep a wide character with its zero-width space
            }
            int s = at, e = end;
            if (Fmt(c, FMT_PBL) == 0) {
                while (e > s && t[e - 1] == L' ')
                    --e;
            }
            starts[count] = start + s;
            lengths[count] = e - s;
            ++count;
            at = end;
            // Blanks at the break are skipped, so that a continuation piece starts with text.
            if (Fmt(c, FMT_PBL) == 0)
                while (at < to && t[at] == L' ')
                    ++at;
        }
        return count;
    };
    int count = cut(width, c->splitStart, c->splitLength);
    // A last piece under half the width is evened out by trying narrower widths while the number
    // of pieces stays the same. In the example above "West" has 4 < 6; widths 11 and 10 change
    // nothing, and width 9 gives "North,", "South" and "and West", where 8 >= 4 ends the search.
    if (width >= 6 && count >= 2 && c->splitLength[count - 1] < width / 2) {
        int bestStarts[PR_PIECES], bestLengths[PR_PIECES];
        for (int w = width - 1; w >= width / 2 && w > 1; --w) {
            int s2[PR_PIECES], l2[PR_PIECES];
            int n2 = cut(w, s2, l2);
            if (n2 != count) break;
            memcpy(bestStarts, s2, sizeof s2);
            memcpy(bestLengths, l2, sizeof l2);
            memcpy(c->splitStart, bestStarts, sizeof bestStarts);
            memcpy(c->splitLength, bestLengths, sizeof bestLengths);
            if (l2[count - 1] >= w / 2) break;
        }
    }
    // An empty or blank line still gives one piece, of length 0, because PR_SplitLastLine reads
    // piece 0 unconditionally.
    if (count == 0) {
        count = 1;
        c->splitStart[0] = start + from;
        c->splitLength[0] = 0;
    }
    c->splitCount = count;
    return count;
}

void PR_SplitLastLine(PrCompose* c) {
    ComposedLine& l = Last(c);
    // Added to the margin on every call, so a line should be split once; a second call would
    // indent it again.
    l.left += c->indent;
    int width = c->width - l.left - l.right;
    // Margins that leave at most one column are disregarded for the split, though they remain set
    // on the line.
    if (width <= 1) width = c->width;
    if (width < 1) return;
    int iro = Fmt(c, FMT_IRO);
    int indent = (c->rowLabel && iro < width) ? iro : 0;
    int count = PR_SplitLine(c, l.start - 1, l.length, width, indent);
    // PR_SplitLine works with 0-based starts, the lines with 1-based ones.
    l.start = c->splitStart[0] + 1;
    l.length = c->splitLength[0];
    if (count > 1 && Fmt(c, FMT_WST) != 0) {
        char first[61];
        int n = 0;
        for (int i = 0; i < c->splitLength[0] && n < 60; ++i)
            first[n++] = (char)c->text[c->splitStart[0] + i];
        first[n] = 0;
        Message(c, 429, first);
    }
    // Taken after the indent was added, so the further pieces inherit the same justification, join
    // flag and margins. Only the row-label indent comes on top, matching the narrower room the
    // split gave them.
    ComposedLine model = l;
    for (int p = 1; p < count; ++p) {
        if (c->nLines >= PR_LINES) {
            Message(c, 428, ">60 lines");
            break;
        }
        ComposedLine& nl = c->line[c->nLines++];
        nl = model;
        nl.start = c->splitStart[p] + 1;
        nl.length = c->splitLength[p];
        if (indent > 0) nl.left += indent;
    }
}

void PR_ComposePlainLine(PrCompose* c, const wchar_t* text, int length, const ComposedLine& model) {
    if (!c->fresh && !NewLine(c)) return;
    c->fresh = 0;
    ComposedLine& l = Last(c);
    // The margins are set before the characters go in and before the split, which takes its width
    // from them.
    l.just = model.just;
    l.join = model.join;
    l.left = model.left;
    l.right = model.right;
    for (int i = 0; i < length; ++i)
        PutChar(c, text[i]);
    PR_SplitLastLine(c);
}

void PR_ComposeUnderline(PrCompose* c) {
    if (c->counter['U' - 'A'] == 0) return;
    if (c->outMode != PR_OUT_TEXT && c->outMode != PR_OUT_CONTENTS) return;
    if (c->width < 0 || c->mode == 3) return;
    wchar_t ctu = FmtChar(c, FMT_CTU, L'-');
    ComposedLine& l = Last(c);
    // With '_' as the underline character no line is added; the characters of the last line are
    // marked in attr instead.
    if (ctu == L'_') {
        for (int i = 0; i < l.length; ++i)
            c->attr[l.start - 1 + i] = -1;
        return;
    }
    // These limits are tighter than PR_LINES and PR_TEXT; beyond them the item goes without its
    // underline.
    if (c->nLines >= 20 || c->textLen + l.length > 4096) {
        Message(c, 428, "<U>");
        return;
    }
    // Copying the line gives the underline the same length, margins and justification, so it falls
    // exactly below the text. After a split that is the last piece alone.
    ComposedLine model = l;
    ComposedLine& nl = c->line[c->nLines++];
    nl = model;
    nl.start = c->textLen + 1;
    for (int i = 0; i < model.length; ++i) {
        c->text[c->textLen] = ctu;
        c->attr[c->textLen] = 0;
        c->textLen++;
    }
}

namespace {

// The label-file word at *pos, *pos moved past it; -1 when it cannot be read.
int GetWord(int32_t* pos, int16_t* w) {
    int32_t next = 0;
    // On failure *pos and *w's use are left to the caller, and the position does not move.
    if (flgetw(lpads, PR_UNIT_LABELS, *pos, w, &next) != 0) return -1;
    *pos = next;
    return 0;
}

// Reads a "<>" group at pos (after its tag).
void ReadControls(PrCompose* c, int32_t* pos, bool settingsOnly) {
    int16_t count = 0;
    if (GetWord(pos, &count) != 0) return;
    // The count covers operand words too, so each branch must subtract what it reads; otherwise
    // the loop would run on into the words after the group.
    int n = count;
    while (n > 0) {
        int16_t w = 0;
        if (GetWord(pos, &w) != 0) return;
        --n;
        // Two characters share a word, the first in the low byte: "<U" is 0x553C.
        char a = (char)(w & 0xFF), b = (char)((w >> 8) & 0xFF);
        if ((a == 'K' || a == 'F' || a == 'T') && b == '=') {
            int16_t f = 0, v = 0;
            GetWord(pos, &f);
            GetWord(pos, &v);
            n -= 2;
            if (a == 'T') {
                if (!settingsOnly && c->nPairs < PR_TPAIRS) {
                    c->pair[c->nPairs][0] = f;
                    c->pair[c->nPairs][1] = v;
                    c->nPairs++;
                }
            } else if (a == 'F' || settingsOnly) {
                if (c->formats != nullptr && f >= 1 && f <= 220) c->formats[f - 1] = v;
            }
        } else if (a == '2' && b == 'G') {
            int16_t lo = 0, hi = 0;
            GetWord(pos, &lo);
            GetWord(pos, &hi);
            n -= 2;
            c->counter['G' - 'A'] = ClJoin32(lo, hi);
            c->ranking = 1;
        } else if (a == '<' && b >= 'A' && b <= 'Z') {
            int k = b - 'A';
            if (b == 'D' || b == 'G' || b == 'I' || b == 'O') {
                int16_t v = 0;
                GetWord(pos, &v);
                --n;
                // "<D" is stored plus one, so that 0 still means absent: a value of 0 gives 1.
                c->counter[k] = b == 'D' ? v + 1 : v;
                if (b == 'G') c->ranking = 1;
            } else if (b == 'H' || b == 'L' || b == 'V') {
                int16_t words[4] = {0, 0, 0, 0};
                for (int16_t& x : words)
                    GetWord(pos, &x);
                n -= 4;
                double d = 0;
                // The four words are the eight bytes of a double in storage order, copied and not
                // converted.
                memcpy(&d, words, sizeof d);
                if (b == 'H') {
                    c->high = d;
                    c->hasHigh = 1;
                } else if (b == 'L') {
                    c->low = d;
                    c->hasLow = 1;
                } else {
                    c->value = d;
                    c->hasValue = 1;
                }
                c->counter[k]++;
            } else {
                c->counter[k]++;
                if (b == 'C' || b == 'Q') c->nets = 1;
            }
        }
    }
}

} // namespace

int PR_ComposeItem(PrCompose* c, int type) {
    clvars* run = CurrentRunCL(lpads);
    // Mode 4 and above reads nothing: it makes the split that was put off when a mode 3 call kept
    // its last line whole.
    if (c->mode >= 4 && type == 0) {
        PR_SplitLastLine(c);
        return c->kind;
    }
    bool append = false;
    // A position that cannot be read is reported once: the item is then left empty.
    bool unreadable = false;
    if (type == 0) {
        if (c->mode == -1) {
            PR_ComposeReset(c);
            return 6;
        }
        int16_t first = 0;
        // Modes 0 and 2 start in front of one leading word, which is read and dropped. The mode
        // then moves on to 1 or 3, so the word is skipped once.
        if (c->mode == 0 || c->mode == 2) unreadable = GetWord(&c->position, &first) != 0;
        if (c->mode == 0) c->mode = 1;
        if (c->mode == 2) {
            c->mode = 3;
            append = true;
        } else {
            PR_ComposeReset(c);
        }
    } else if (type == 4) {
        memset(c->counter, 0, sizeof c->counter);
    }
    int kind = 0;
    bool anyText = false, trailing = false;
    while (!unreadable) {
        int32_t at = c->position;
        int16_t w = 0;
        if (GetWord(&c->position, &w) != 0) break;
        char a = (char)(w & 0xFF), b = (char)((w >> 8) & 0xFF);
        if (a == '<' && b == '>') {
            // The compiler writes an item's controls after its lines: the first group after the last
            // line is the item's own, a further one belongs to the next item.
            if (kind > 1) {
                if (trailing) {
                    c->position = at;
                    break;
                }
                trailing = true;
            }
            ReadControls(c, &c->position, type == 4);
            continue;
        }
        if (b == '*' && a >= '0' && a <= '5') {
            if (a == '0') {
                int16_t skip = 0;
                GetWord(&c->position, &skip);
                continue;
            }
            int k = a - '0';
            // Kind 1 means more lines of the same item follow; a higher kind closes the item. A
            // record after that belongs to the next one, so the position goes back to its tag.
            if (kind > 1) {
                c->position = at;
                break;
            }
            kind = k;
            if (type == 4) {
                c->kind = kind;
                return kind;
            }
            int16_t len = 0;
            GetWord(&c->position, &len);
            // Read as unsigned, so lengths above 32767 do not turn negative.
            int n = (uint16_t)len;
            int take = n > PR_RECORD ? PR_RECORD : n;
            char bytes[PR_RECORD + 2];
            int32_t next = 0;
            if (take > 0) flgetchars(lpads, PR_UNIT_LABELS, c->position, bytes, take, &next);
            bytes[take] = 0;
            // Moves by the full stored length even when fewer bytes were taken, plus a pad byte
            // after an odd length: 5 bytes advance 6, which keeps the next word aligned.
            c->position += n + (n & 1);
            wchar_t wide[PR_RECORD + 2];
            if (run != nullptr)
                RunStringToWide(run, bytes, wide, PR_RECORD + 1);
            else
                MultiByteToWideChar(CP_ACP, 0, bytes, -1, wide, PR_RECORD + 1);
            // The record is dropped but reading goes on, so the position still ends behind the
            // item. The first record of an append needs no new line and is let through.
            if (c->nLines >= PR_LINES && !(append && !anyText)) {
                Message(c, 428, ">60 lines");
                anyText = true;
                continue;
            }
            bool noSplit = (c->mode == 3 && kind > 1);
            // Only the first record joins the existing line; later ones start lines of their own.
            PR_ComposeText(c, wide, (int)wcslen(wide), append && !anyText, noSplit);
            anyText = true;
            continue;
        }
        // Any other word ends the item; "%C" then "%H" after it are passed over.
        int32_t look = c->position;
        int16_t w2 = 0, w3 = 0;
        GetWord(&look, &w2);
        if (w2 == ILF_TAG_RESERVED) {
            GetWord(&look, &w3);
            if (w3 == ILF_TAG_SET) {
                c->position = look;
                continue;
            }
            Message(c, 411, "+ +");
            c->kind = 6;
            return 6;
        }
        // The word is left unread for the caller.
        c->position = at;
        break;
    }
    if (!anyText) {
        c->kind = 6;
        return 6;
    }
    // An item that ends on kind 1, without a closing record, is reported as kind 2.
    if (kind == 1) kind = 2;
    c->kind = kind;
    if (type == 0) PR_ComposeUnderline(c);
    return kind;
}
