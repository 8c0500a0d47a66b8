// The preprocessor language: bracket commands, names and indexes, substitutions and arithmetic,
// loops and skips, data sets, subroutines, PP errors and the PP report.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cl/compile/directories.h"
#include "cl/compile/pp/pp.h"
#include "cl/compile/pp/pp_lang.h"
#include "cl/compile/preprocessor.h"
#include "cl/compile/rtcomm.h"
#include "cl/run/cl_messages.h"
#include "cl/run/run_files.h"
#include "common/paths.h"

namespace pplang {

// The language state is made on first use and kept in lpLang as an untyped pointer; PPLangEnd
// deletes it. A call after PPLangEnd would start a new, empty state. PPV(run) is used without a
// null test, so the caller must already have a preprocessor block.
PPLANG* Lang(clvars* run) {
    CLPPVARS* pp = PPV(run);
    if (pp->lpLang == nullptr) pp->lpLang = new PPLANG;
    return static_cast<PPLANG*>(pp->lpLang);
}

// PPError sets nStop. Functions that return a plain value, such as Arithmetic, have no failure
// result of their own, so their callers must test this afterwards.
bool Stopped(clvars* run) {
    return run->nStop != 0;
}

char Cur(clvars* run) {
    return (char)run->ppPos.nChar;
}

// The current character is neither a backtick nor escaped by one.
bool Plain(clvars* run) {
    return PPV(run)->nEscape == 0;
}

// Folds the results of PPNextChar into 0 or -1. ReadText calls PPNextChar itself because it must
// tell a result of 1, the end of its text, from an ordinary character.
int Next(clvars* run) {
    return PPNextChar(run, 0) < 0 ? -1 : 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes from 0x80 up count as letters, so names may hold national letters of a single-byte code
// page. The unsigned copy is needed because plain char may be signed, and such a byte would then
// compare as negative.
bool IsLetter(char c) {
    unsigned char u = (unsigned char)c;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || u >= 0x80;
}

// Folds a to z only; bytes from 0x80 up come back unchanged, so command words and options are
// matched on ASCII letters alone.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 32) : c;
}

// Names the offending character in the message. When the current one is the backtick itself
// (nEscape 1), the character after it is read too, so that the message shows the pair. The zeros
// in text end the string in both cases.
void CharError(clvars* run, int n) {
    char text[4] = {Cur(run), 0, 0, 0};
    if (PPV(run)->nEscape == 1 && PPNextChar(run, 0) == 0) text[1] = Cur(run);
    PPError(run, n, text);
}

// 0 and the character consumed when the current one equals c (any case).
int MatchChar(clvars* run, char c) {
    // A mismatch reports nothing and leaves the character in place, so Star can try one letter
    // after another. The escape state is not looked at. The result of Next is dropped here, which
    // is why callers test Stopped after a match.
    if (Stopped(run) || Upper(Cur(run)) != Upper(c)) return 1;
    Next(run);
    return 0;
}

// Matches the rest of a command word once its first letters have settled which command it is; from
// then on a different letter is PP error 304. For [*END i], Star has consumed the E and asks for
// "ND" here.
int MatchWord(clvars* run, const char* word) {
    for (; *word; ++word) {
        if (Stopped(run)) return -1;
        if (MatchChar(run, *word) != 0) {
            CharError(run, 304);
            return -1;
        }
    }
    return Stopped(run) ? -1 : 0;
}

// Stricter than MatchChar: the character must be unescaped and equal in case, and a mismatch is an
// error at once.
int Expect(clvars* run, char c) {
    if (Stopped(run)) return -1;
    if (Plain(run) && Cur(run) == c) return Next(run);
    CharError(run, 304);
    return -1;
}

// The pointer leads into the names vector and is good only until a name is added, since push_back
// may move the records. Code that reads further names in between keeps the index and calls this
// again. An index out of range gives null.
PPNAME* Name(clvars* run, int index) {
    PPLANG* lang = Lang(run);
    if (index < 0 || index >= (int)lang->names.size()) return nullptr;
    return &lang->names[index];
}

// A new name starts with set 0 and textLength 0, which is the NULL state. The returned index stays
// valid for the life of the language state, because names are appended and not removed.
int AddName(clvars* run, const char* name, int use) {
    PPLANG* lang = Lang(run);
    if ((int)lang->names.size() >= CLPPMAXINDEXES) {
        PPError(run, 121, "CLPPMAXINDEXES");
        return -1;
    }
    PPNAME record{};
    record.bound = -1; // no name bound: name 0 is a name like any other
    record.use = use;
    lstrcpynA(record.name, name, sizeof record.name);
    lang->names.push_back(record);
    return (int)lang->names.size() - 1;
}

// Declared early because names, arithmetic and argument texts can all hold brackets, and expanding
// one comes back through PPCommand to those same readers.
int ExpandNested(clvars* run, int quote, int floor);

// Keeps the digits beside the number so that the text forms and the report can use either.
// textLength counts the ending zero: 42 gives "42" and a length of 3.
void SetNumber(PPNAME* p, int32_t value) {
    p->set = 1;
    p->number = value;
    p->text = std::to_string(value);
    p->textLength = (int32_t)p->text.size() + 1;
}

// textLength 0 marks NULL, while an empty text set by SetText has length 1. PPReport and the
// [@name] form rely on that difference.
void ClearValue(PPNAME* p) {
    p->set = 0;
    p->number = 0;
    p->textLength = 0;
    p->text.clear();
}

// Text that reads as a whole number also becomes one, while the text stays as written: "007" gives
// number 7 and text "007". Other text leaves set at 0 with a textLength above 0. Empty text is
// excluded first, because PPParseInteger would take it for 0. Text beyond PP_TEXT_MAX characters
// is cut off.
void SetText(clvars* run, PPNAME* p, const std::string& text) {
    p->text = text.substr(0, PP_TEXT_MAX);
    p->textLength = (int32_t)p->text.size() + 1;
    int32_t value = 0;
    if (!p->text.empty() && PPParseInteger(run, p->text.c_str(), &value) == 0) {
        p->set = 1;
        p->number = value;
    } else {
        p->set = 0;
        p->number = 0;
    }
}

// Reads a name at the current character (a numeric one for a data set); 0 or -1.
int ReadNameText(clvars* run, int use, std::string& out) {
    // A name can be put together from brackets, at its start or further on: with i equal to 2,
    // a[i] reads as a2. Each bracket is expanded in place and reading goes on in its text, so the
    // loop sees only ordinary characters.
    CLPPVARS* pp = PPV(run);
    while (Plain(run) && Cur(run) == '[')
        if (ExpandNested(run, 0, 0) != 0) return -1;
    char c = Cur(run);
    // Data sets may have a number for a name. It starts with 1 to 9 and then takes digits only, so
    // 12a ends after 12.
    bool numeric = use == USE_DATASET && c >= '1' && c <= '9';
    if (!numeric && (!IsLetter(c) || !Plain(run))) {
        CharError(run, 316);
        return -1;
    }
    char name[PP_NAME_MAX + 2];
    int n = 0;
    for (;;) {
        if (Stopped(run)) return -1;
        c = Cur(run);
        if (pp->nEscape == 0 && c == '[') {
            if (ExpandNested(run, 0, 0) != 0) return -1;
            continue;
        }
        bool fits = numeric ? IsDigit(c) : (IsLetter(c) || IsDigit(c));
        // nEscape 2 marks a character that follows a backtick. It is plain text, so it ends the
        // name even when it is a letter or digit.
        if (!fits || pp->nEscape == 2) break;
        // The test comes before the store, so name holds at most PP_NAME_MAX characters and there
        // is room for the ending zero that the error message needs.
        if (n >= PP_NAME_MAX) {
            name[n] = 0;
            PPError(run, 317, name);
            return -1;
        }
        name[n++] = c;
        if (Next(run) != 0) return -1;
    }
    name[n] = 0;
    out = name;
    return 0;
}

// Reads a name at the current character and finds it with the use given.
int ReadName(clvars* run, int use) {
    // With a use of 0 or more, an unknown name is created with that use; with -1 it must exist
    // already and any use will do. A subroutine parameter yields the index of the name bound to
    // it, unless the parameter itself is asked for.
    std::string name;
    if (ReadNameText(run, use, name) != 0) return -1;
    return PPFindName(run, name.c_str(), use);
}

// The innermost loop driven by the index, or -1.
int LoopOf(clvars* run, int index) {
    // Searched from the top of the stack, as the same index may drive an outer loop as well once
    // *PUSH has saved it.
    PPLANG* lang = Lang(run);
    for (int i = (int)lang->loops.size() - 1; i >= 0; --i)
        if (lang->loops[i].index == index) return i;
    return -1;
}

// Looks only at push levels above pushLevel, those made after the loop was opened; -1 takes in the
// whole stack. A level covers the names that existed when it was pushed, hence the test against
// its n.
bool SavedSince(clvars* run, int pushLevel, int index) {
    PPLANG* lang = Lang(run);
    for (int q = pushLevel + 1; q < (int)lang->pushes.size(); ++q)
        if (index < lang->pushes[q].n && lang->pushes[q].flag[index] != 0) return true;
    return false;
}

// Access 0 asks to change the index: refused with 302 while it drives a loop, unless a *PUSH since
// the loop began has saved it, for then *POP brings the loop's value back. Access 1 asks for the
// loop itself, as *LAST does: refused with 319 when the index has been saved since, because its
// present value is not the loop's. Without a loop, since is -1 and any saving push level counts.
int LoopIndexCheck(clvars* run, int index, int access) {
    PPLANG* lang = Lang(run);
    int loop = LoopOf(run, index);
    int since = loop >= 0 ? lang->loops[loop].pushLevel : -1;
    if (access == 0) {
        if (loop < 0 || SavedSince(run, since, index)) return 0;
        PPError(run, 302, Name(run, index)->name);
        return -1;
    }
    if (SavedSince(run, since, index)) {
        PPError(run, 319, Name(run, index)->name);
        return -1;
    }
    return 0;
}

// The number of a plain index, or PP error 303.
int NumberOf(clvars* run, int index, const char* text, int32_t* value) {
    // The set state must be exactly 1: an index that is NULL or holds text that is no number
    // cannot take part in arithmetic. The caller's text tells in the message where the value was
    // wanted.
    PPNAME* p = Name(run, index);
    if (p == nullptr) return -1;
    if (p->set != 1 || p->use != USE_PLAIN) {
        std::string t = std::string(text) + " " + p->name;
        PPError(run, 303, t.c_str());
        return -1;
    }
    *value = p->number;
    return 0;
}

// Adding, subtracting and multiplying go through unsigned values, where overflow wraps instead of
// being undefined: 2147483647 + 1 gives -2147483648. Failure has its own flag because -1 is also a
// valid result.
int32_t Apply(clvars* run, int32_t a, char op, int32_t b, bool* failed) {
    uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
    switch (op) {
    case '+':
        return (int32_t)(ua + ub);
    case '-':
        return (int32_t)(ua - ub);
    case '*':
        return (int32_t)(ua * ub);
    case '/':
        // Zero divided by zero gives 0; any other number divided by zero is PP error 310.
        if (b == 0) {
            if (a == 0) return 0;
            PPError(run, 310, "/ 0");
            *failed = true;
            return -1;
        }
        // Dividing the smallest int32_t by -1 overflows and can trap in the processor, so the
        // value is negated in unsigned arithmetic instead.
        if (b == -1) return (int32_t)(0u - ua);
        // Division drops the fraction towards zero: 7/2 gives 3 and -7/2 gives -3.
        return a / b;
    default:
        return b;
    }
}

// Evaluates strictly from left to right, without operator precedence: 2+3*4 goes 2, 5, 20, while
// 2+(3*4) gives 14. When first is 0 or more, it is the index of a name the caller has already
// read, used as the first operand. Reading stops at the first character that cannot continue the
// expression and leaves it current. The result after an error means nothing, so callers test
// Stopped.
int32_t Arithmetic(clvars* run, int first) {
    // What waits outside an opened parenthesis: the value and operator before it, and whether a
    // minus stood in front. The array has one level more than the depth test lets in.
    struct Level {
        int32_t value;
        char op;
        bool negate;
    } stack[CLPPMAXPARENLEVEL + 1];
    int depth = 0;
    int32_t value = 0;
    char op = 0;
    bool failed = false;
    bool useFirst = first >= 0;
    bool negateNext = false; // a '-' read before a bracket applies to the operand its expansion gives
    for (;;) {
        if (Stopped(run)) return 0;
        int32_t operand = 0;
        if (useFirst) {
            useFirst = false;
            if (NumberOf(run, first, "In arithmetic", &operand) != 0) return 0;
        } else {
            bool negate = negateNext;
            negateNext = false;
            // Repeated minus signs cancel in pairs, so --5 is 5.
            while (Plain(run) && Cur(run) == '-') {
                negate = !negate;
                if (Next(run) != 0) return 0;
            }
            char c = Cur(run);
            if (Plain(run) && c == '[') {
                if (ExpandNested(run, 0, 0) != 0) return 0;
                // The expansion is now the text being read, so the operand is looked for again
                // with the sign carried over. For -[@a] where a holds "-5", the second minus turns
                // negate off and the operand is 5.
                negateNext = negate;
                continue;
            }
            if (Plain(run) && c == '(') {
                if (depth >= CLPPMAXPARENLEVEL) {
                    PPError(run, 121, "CLPPMAXPARENLEVEL");
                    return 0;
                }
                // In 10-(2+3) this saves value 10 and operator '-'. The inner sum starts afresh
                // and gives 5, and the ')' below then works out 10-5.
                stack[depth++] = {value, op, negate};
                value = 0;
                op = 0;
                if (Next(run) != 0) return 0;
                continue;
            }
            if (IsLetter(c) && Plain(run)) {
                int index = ReadName(run, USE_PLAIN);
                if (index < 0 || NumberOf(run, index, "In arithmetic", &operand) != 0) return 0;
            } else if (IsDigit(c) && Plain(run)) {
                uint32_t v = 0;
                while (IsDigit(Cur(run)) && PPV(run)->nEscape != 2) {
                    v = v * 10 + (uint32_t)(Cur(run) - '0');
                    if (Next(run) != 0) return 0;
                }
                operand = (int32_t)v;
            } else {
                CharError(run, 304);
                return 0;
            }
            if (negate) operand = (int32_t)(0u - (uint32_t)operand);
        }
        // op is 0 only before the first operand of the expression or of a parenthesis; there the
        // operand simply becomes the value.
        value = op != 0 ? Apply(run, value, op, operand, &failed) : operand;
        if (failed) return -1;
        // Closes as many parentheses as follow directly. A ')' with none open is not consumed but
        // ends the expression: in the data set option (L=5) it is left for ReadDataSetOptions to
        // match.
        while (Plain(run) && Cur(run) == ')' && depth > 0) {
            Level lv = stack[--depth];
            // A minus before the parenthesis applies to the whole inner result, before the saved
            // operator does: 10-(-(3)) first makes -3 and then 13.
            int32_t inner = lv.negate ? (int32_t)(0u - (uint32_t)value) : value;
            value = lv.op != 0 ? Apply(run, lv.value, lv.op, inner, &failed) : inner;
            if (failed) return -1;
            if (Next(run) != 0) return 0;
        }
        char c = Cur(run);
        if (Plain(run) && (c == '+' || c == '-' || c == '*' || c == '/')) {
            op = c;
            if (Next(run) != 0) return 0;
            continue;
        }
        break;
    }
    if (depth > 0) {
        PPError(run, 313, "");
        return 0;
    }
    return value;
}

// Argument text up to ']' or the terminator (quotes keep blanks and terminators).
int ReadText(clvars* run, std::string& out, int size, char terminator, int floor) {
    // size counts an ending zero, so 261 admits 260 characters. floor is the input level whose end
    // also ends the text; without it, that is the level reading starts at. Brackets are expanded
    // inside quotes as well, and an unescaped ']' ends the text even there, which then gives error
    // 315 for the open quote.
    CLPPVARS* pp = PPV(run);
    int start = floor >= 0 ? floor : pp->nLevel;
    out.clear();
    int32_t savedQuote = run->ppPos.bQuote;
    bool quoted = false;
    int quoteLevel = -1;
    for (;;) {
        if (Stopped(run)) return -1;
        char c = Cur(run);
        // The backtick is dropped. The character behind it arrives with nEscape 2, passes the
        // tests for brackets, quotes and the terminator, and is stored as it is.
        if (pp->nEscape == 1) {
            // the backtick itself
        } else if (pp->nEscape == 0 && run->ppPos.bSubst && c == '[') {
            if (ExpandNested(run, 1, start) != 0) return -1;
            continue;
        } else if (pp->nEscape == 0 && c == ']') {
            break;
        } else if (pp->nEscape == 0 && c == '\'' &&
                   (quoted ? pp->nLevel == quoteLevel : run->ppPos.bQuote == 0)) {
            // Only the text's own quotes: in an expansion or a data-set item, pushed with the quote
            // switch on, an apostrophe is a character like any other.
            quoted = !quoted;
            quoteLevel = pp->nLevel;
            // Inside quotes the switch is on so that blanks are delivered too; the closing quote
            // returns it to the caller's setting.
            run->ppPos.bQuote = quoted ? 1 : savedQuote;
        } else if (pp->nEscape == 0 && !quoted && terminator != 0 && c == terminator) {
            // A zero character marks a position whose character has been used up, so it adds
            // nothing to the text.
            break;
        } else if (c != 0) {
            if ((int)out.size() >= size - 1) {
                PPError(run, 121, "nLenText");
                return -1;
            }
            out += c;
        }
        int r = PPNextChar(run, start);
        if (r < 0) return -1;
        if (r == 1) break;
    }
    if (quoted) {
        PPError(run, 315, "");
        return -1;
    }
    run->ppPos.bQuote = savedQuote;
    return 0;
}

// Counts as spreadsheet columns do: 1 is a, 26 is z, 27 is aa. There is no zero digit, hence the
// minus 1 in both steps: for 28, 27 % 26 gives b, and 27 / 26 leaves 1, which gives a, so "ab".
// Values below 1 give an empty string; Substitutions refuses them beforehand.
std::string Letters(int32_t value, bool upper) {
    std::string s;
    while (value > 0) {
        int r = (value - 1) % 26;
        s.insert(s.begin(), (char)((upper ? 'A' : 'a') + r));
        value = (value - 1) / 26;
    }
    return s;
}

// Output of one bracket, bounded.
struct Output {
    // A part that does not fit is an error and is not cut short. PPCommand copies the whole text
    // and a zero into its caller's buffer without measuring it again, so this limit must stay
    // below the size of that buffer.
    std::string text;
    bool Add(clvars* run, const std::string& part) {
        if (text.size() + part.size() > PP_TEXT_MAX) {
            PPError(run, 121, "Bracket expansion over 3000 characters");
            return false;
        }
        text += part;
        return true;
    }
};

// The items of a set lie side by side in lang->items from ds->number on, and n counts from 1: with
// number 10, item 1 is items[10]. The caller must have checked n against the count.
int DataSetItem(clvars* run, int index, int n, std::string& out) {
    PPLANG* lang = Lang(run);
    PPNAME* ds = Name(run, index);
    const PPPOS& item = lang->items[ds->number + n - 1];
    std::string text;
    // nRead to nLast is an inclusive range in the item's source text, empty when nLast is below
    // nRead. Carriage returns go and line feeds become blanks, so an item written over several
    // lines comes out as one.
    for (int k = item.nRead; k <= item.nLast && (int)text.size() < PP_TEXT_MAX; ++k) {
        char c = item.lpText[k];
        if (c == 0 || c == '\r') continue;
        text += c == '\n' ? ' ' : c;
    }
    out.clear();
    if (text.empty()) return 0;
    // The item's own switch decides: with it on, brackets in the item are expanded at each use,
    // with the values that hold at that moment; with it off, they stay as text.
    if (item.bSubst) return EvaluateText(run, text, out);
    out = text;
    return 0;
}

// Expands the brackets in a text by pushing it as a new input level and reading it to its end with
// ReadText. Afterwards the levels it added are left, and the reading position and escape state are
// put back, so the command that asked goes on where it was. Text without '[' is returned
// untouched.
int EvaluateText(clvars* run, const std::string& text, std::string& out) {
    if (text.find('[') == std::string::npos) {
        out = text;
        return 0;
    }
    CLPPVARS* pp = PPV(run);
    int level = pp->nLevel;
    PPPOS here = run->ppPos;
    int escape = pp->nEscape;
    // The blank added gives a final bracket a character to move on to within this level;
    // ExpandNested would not pass on an end met there. One trailing blank is taken off again
    // below.
    if (PPPushText(run, (text + " ").c_str(), 1, 1) != 0) return -1;
    if (ReadText(run, out, PP_TEXT_MAX + 1, 0, level + 1) != 0) return -1;
    while (pp->nLevel > level)
        PPLeaveLevel(run);
    run->ppPos = here;
    pp->nEscape = escape;
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return 0;
}

// After a data set's name: '.' then '#' or an item number.
int DataSetRef(clvars* run, int index, std::string& out) {
    // The form name.# gives the number of items, name.n the item n from 1 to that number. The item
    // number may be an expression, such as d.i+1.
    if (Expect(run, '.') != 0) return -1;
    PPNAME* ds = Name(run, index);
    if (ds == nullptr || ds->set != 1) {
        PPError(run, 303, ds != nullptr ? ds->name : "");
        return -1;
    }
    if (Plain(run) && Cur(run) == '#') {
        out = std::to_string(ds->count);
        return Next(run);
    }
    int32_t n = Arithmetic(run, -1);
    if (Stopped(run)) return -1;
    if (n < 1 || n > ds->count) {
        std::string t = std::string(ds->name) + "." + std::to_string(n);
        PPError(run, 312, t.c_str());
        return -1;
    }
    return DataSetItem(run, index, n, out);
}

// A number followed by a dot names a data set: in 3.2 the set is called 3 and the item is 2. An
// unknown set is created here without being set, and DataSetRef then reports it with error 303.
int NumberedDataSet(clvars* run, int32_t value) {
    std::string name = std::to_string(value);
    return PPFindName(run, name.c_str(), USE_DATASET);
}

// The value forms shared by substitutions and *SET: a name or an expression (with a data-set item).
// kind: 0 text in out, 1 number in value.
int Value(clvars* run, std::string& out, int32_t* value, int* kind) {
    // What a leading name is used for picks the form: a data set needs an item, a table loop a
    // column, and a plain index is a number or text. The name must exist already, as the use of -1
    // does not create one.
    if (IsLetter(Cur(run)) && Plain(run)) {
        int index = ReadName(run, -1);
        if (index < 0) return -1;
        PPNAME* p = Name(run, index);
        if (p->use == USE_DATASET) {
            *kind = 0;
            return DataSetRef(run, index, out);
        }
        if (p->use == USE_TABLELOOP) {
            *kind = 0;
            return TableValue(run, index, ',', out);
        }
        if (p->use != USE_PLAIN) {
            PPError(run, 302, p->name);
            return -1;
        }
        // An index without a number stands for its text, or for nothing when it is NULL. No
        // arithmetic follows it.
        if (p->set != 1) {
            *kind = 0;
            out = p->textLength > 0 ? p->text : "";
            return 0;
        }
        *value = Arithmetic(run, index);
        if (Stopped(run)) return -1;
    } else {
        *value = Arithmetic(run, -1);
        if (Stopped(run)) return -1;
    }
    // The number just worked out is itself the name of a data set: with a equal to 3, a.2 is item
    // 2 of data set 3.
    if (Plain(run) && Cur(run) == '.') {
        int index = NumberedDataSet(run, *value);
        if (index < 0) return -1;
        *kind = 0;
        return DataSetRef(run, index, out);
    }
    *kind = 1;
    return 0;
}

// The first character picks the form, and values separated by commas are joined without anything
// between them. It stops at the first character it cannot use; PPCommand then checks that this is
// the closing ']'.
int Substitutions(clvars* run, Output& out) {
    for (;;) {
        if (Stopped(run)) return -1;
        char c = Cur(run);
        if (Plain(run) && c == ']') return 0;
        // '~' writes a number as lower-case letters and '&' as capitals, so [~3] gives c and [&3]
        // gives C.
        if (Plain(run) && (c == '~' || c == '&')) {
            if (Next(run) != 0) return -1;
            int32_t v = Arithmetic(run, -1);
            if (Stopped(run)) return -1;
            if (v < 1) {
                PPError(run, 310, std::to_string(v).c_str());
                return -1;
            }
            if (!out.Add(run, Letters(v, c == '&'))) return -1;
        } else if (Plain(run) && c == '+') {
            // Adds 1 first and then outputs the new value: with a equal to 4, [+a] sets a to 5 and
            // gives 5. The index of a running loop is refused, since changing it would upset the
            // loop. This form takes no list; a comma after it fails the ']' test.
            if (Next(run) != 0) return -1;
            int index = ReadName(run, USE_PLAIN);
            if (index < 0 || LoopIndexCheck(run, index, 0) != 0) return -1;
            int32_t v = 0;
            if (NumberOf(run, index, "In add 1", &v) != 0) return -1;
            SetNumber(Name(run, index), v + 1);
            if (!out.Add(run, std::to_string(v + 1))) return -1;
            return 0;
        } else if (Plain(run) && c == '@') {
            // '@' outputs the text of an index as stored, so it also gives what the number form
            // refuses or alters, such as "-5" or "007". A '~' or '&' after it folds the case.
            if (Next(run) != 0) return -1;
            int mode = 0;
            if (Plain(run) && (Cur(run) == '~' || Cur(run) == '&')) {
                mode = Cur(run) == '~' ? 1 : 2;
                if (Next(run) != 0) return -1;
            }
            int index = ReadName(run, USE_PLAIN);
            if (index < 0) return -1;
            PPNAME* p = Name(run, index);
            // Only NULL is an error here; an empty text has textLength 1 and gives nothing.
            if (p->textLength == 0) {
                PPError(run, 303, p->name);
                return -1;
            }
            std::string t = p->text;
            if (mode != 0 && !t.empty()) {
                // CharLowerA and CharUpperA change a zero-ended buffer in place, so the text is
                // copied into one first.
                std::vector<char> b(t.begin(), t.end());
                b.push_back(0);
                if (mode == 1)
                    CharLowerA(b.data());
                else
                    CharUpperA(b.data());
                t = b.data();
            }
            if (!out.Add(run, t)) return -1;
        } else {
            // Leading zeros ask for padding: the result gets at least zeros + 1 digits. With a
            // equal to 7, [00a] gives 007; with 1234 it gives 1234. Zeros with no value after
            // them, as in [0], are an error.
            int zeros = 0;
            while (Plain(run) && Cur(run) == '0') {
                ++zeros;
                if (Next(run) != 0) return -1;
            }
            if (zeros > 0 && Plain(run) && (Cur(run) == ']' || Cur(run) == ',')) {
                CharError(run, 304);
                return -1;
            }
            if (zeros > 8) {
                PPError(run, 310, "leading zeros");
                return -1;
            }
            std::string text;
            int32_t v = 0;
            int kind = 0;
            if (Value(run, text, &v, &kind) != 0) return -1;
            // Padding applies to numbers only. Text from an index, data set or table column goes
            // out unchanged, whatever zeros stood before it.
            if (kind == 1) {
                if (v < 0) {
                    PPError(run, 310, std::to_string(v).c_str());
                    return -1;
                }
                text = std::to_string(v);
                if ((int)text.size() < zeros + 1) text.insert(0, zeros + 1 - text.size(), '0');
            }
            if (!out.Add(run, text)) return -1;
        }
        if (Plain(run) && Cur(run) == ',') {
            if (Next(run) != 0) return -1;
            continue;
        }
        return 0;
    }
}

// *SET a=value,...
int SetCommand(clvars* run) {
    // Takes a list of assignments from left to right, so a later one sees the values set before
    // it. The target is kept as an index and looked up again when stored, because reading the
    // value may add names and move the records.
    for (;;) {
        int index = ReadName(run, USE_PLAIN);
        if (index < 0 || LoopIndexCheck(run, index, 0) != 0) return -1;
        if (Expect(run, '=') != 0) return -1;
        char c = Cur(run);
        // Quoted text runs to the ']' or to a comma outside the quotes. SetText still turns it
        // into a number when it reads as one, so a='12' can be used in arithmetic.
        if (Plain(run) && c == '\'') {
            std::string text;
            if (ReadText(run, text, PP_TEXT_MAX + 1, ',') != 0) return -1;
            SetText(run, Name(run, index), text);
        } else if (Plain(run) && c == '%') {
            if (Next(run) != 0) return -1;
            std::string word;
            while (IsLetter(Cur(run)) && Plain(run)) {
                word += Upper(Cur(run));
                if (Next(run) != 0) return -1;
            }
            int32_t v = 0;
            // The elements follow the order of C's struct tm: seconds, minutes, hours, day, month
            // from 0, and years since 1900. That is why only the month and the year need something
            // added.
            const int32_t* t = run->nRunTime;
            if (word == "ITEMS" || word == "ROWS" || word == "COLS") {
                if (Expect(run, '(') != 0) return -1;
                std::string item;
                if (ReadText(run, item, 33, ')') != 0 || Expect(run, ')') != 0) return -1;
                // The run-time data may be absent altogether. A null rt then takes the same error
                // path as a run without variables or tables.
                rtcomm* rt = lpads != nullptr ? RT() : nullptr;
                if (word == "ITEMS") {
                    if (rt == nullptr || rt->nVars <= 0) {
                        PPError(run, 328, item.c_str());
                        return -1;
                    }
                    VARENTRY entry;
                    // The '$' before a variable name is optional, as is the '#' before a table
                    // name below.
                    std::string bare = !item.empty() && item[0] == '$' ? item.substr(1) : item;
                    if (rtvarfind(bare.c_str(), &entry) <= 0) {
                        PPError(run, 329, item.c_str());
                        return -1;
                    }
                    v = entry.d.nCount;
                } else {
                    if (rt == nullptr || rt->nTables <= 0) {
                        PPError(run, 328, item.c_str());
                        return -1;
                    }
                    TABLEDIRENTRY entry;
                    memset(&entry, 0, sizeof entry);
                    // Table names are held in 8 characters padded with blanks, without an ending
                    // zero, so the field is blanked before the name is copied in. A longer name is
                    // refused further on rather than cut to match some other table.
                    memset(entry.cName, ' ', 8);
                    std::string bare = !item.empty() && item[0] == '#' ? item.substr(1) : item;
                    memcpy(entry.cName, bare.c_str(), bare.size() < 8 ? bare.size() : 8);
                    if (bare.size() > 8 || rttabf(1, &entry, 1) != 1) {
                        PPError(run, 329, item.c_str());
                        return -1;
                    }
                    v = word == "ROWS" ? entry.nRows : entry.nCols;
                }
                SetNumber(Name(run, index), v);
            } else if (word == "STARTYEAR") {
                SetNumber(Name(run, index), t[5] + 1900);
            } else if (word == "STARTMONTH") {
                SetNumber(Name(run, index), t[4] + 1);
            } else if (word == "STARTDAY") {
                SetNumber(Name(run, index), t[3]);
            } else if (word == "STARTHOUR") {
                SetNumber(Name(run, index), t[2]);
            } else if (word == "STARTMINUTE") {
                SetNumber(Name(run, index), t[1]);
            } else if (word == "STARTSECOND") {
                SetNumber(Name(run, index), t[0]);
            } else if (word == "STARTSETUPPATH") {
                SetText(run, Name(run, index), run->szScriptDir);
            } else if (word == "STARTSETUPFILE") {
                SetText(run, Name(run, index), run->szScriptName);
            } else {
                PPError(run, 327, ("%" + word).c_str());
                return -1;
            }
        } else {
            std::string text;
            int32_t v = 0;
            int kind = 0;
            if (Value(run, text, &v, &kind) != 0) return -1;
            // A number is stored directly. Text goes through SetText, so a data set item such as
            // "15" becomes a number too.
            if (kind == 1)
                SetNumber(Name(run, index), v);
            else
                SetText(run, Name(run, index), text);
        }
        if (Plain(run) && Cur(run) == ',') {
            if (Next(run) != 0) return -1;
            continue;
        }
        return 0;
    }
}

// Result of a command: 0 ends with the ']' test, 1 the reading position moved, -1 failed.
int IncludeCommand(clvars* run) {
    // Opening the file moves the reading position into it, so PPCommand cannot test for the
    // closing ']' afterwards. The test is made here on the position saved for the return.
    std::string name;
    if (ReadText(run, name, 261, 0) != 0) return -1;
    PPDefaultExtension(run, name, ".stp");
    CLPPVARS* pp = PPV(run);
    int level = pp->nLevel;
    int r = PPOpenScript(run, 1, name.c_str());
    if (r == -1) return -1;
    // No new level means that nothing was opened to read. The command then ends like any other,
    // with the usual ']' test.
    if (r == -2 || pp->nLevel == level) return 0;
    PPPOS& saved = pp->level[pp->nLevel].pos;
    if (saved.nChar != ']') {
        PPError(run, 311, name.c_str());
        return -1;
    }
    // The ']' counts as read, so that reading goes on behind the command when the included text
    // ends.
    saved.nChar = 0;
    return 1;
}

// Sets an index to the number of line feeds in a file, so "a", line feed, "b" counts 1. The index
// is cleared first and stays NULL when the file does not exist or cannot be had, which lets a
// script test for it with NULL.
int LinesCommand(clvars* run) {
    int index = ReadName(run, USE_PLAIN);
    if (index < 0 || LoopIndexCheck(run, index, 0) != 0) return -1;
    if (Expect(run, '=') != 0) return -1;
    std::string name;
    if (ReadText(run, name, 260, 0) != 0) return -1;
    char path[MAX_PATH + 1] = "";
    ComposePath(path, sizeof path, run->szScriptDir, name.c_str(), "");
    PPNAME* p = Name(run, index);
    p->set = 0;
    p->number = 0;
    p->textLength = 0;
    p->text.clear();
    if (!RunFileExists(path)) return 0;
    int n = PPFindScript(run, 1, path);
    if (n == -1) return -1;
    if (n < 0) return 0;
    CLPPVARS* pp = PPV(run);
    int32_t count = 0;
    const char* text = pp->script[n].lpText;
    for (int k = 0; text != nullptr && k < pp->script[n].nLength; ++k)
        if (text[k] == '\n') ++count;
    SetNumber(Name(run, index), count);
    return 0;
}

// Remembers the top push level, -1 for none, so that a later *PUSH of the index can be recognised
// and *END can check that pushes and pops balance. nLoopLevel mirrors the stack as its size minus
// 1 and must change along with it, here and in CloseLoop.
int OpenLoop(clvars* run, int index, int kind) {
    PPLANG* lang = Lang(run);
    if ((int)lang->loops.size() >= CLPPMAXLOOPLEVEL) {
        PPError(run, 121, "CLPPMAXLOOPLEVEL");
        return -1;
    }
    PPLOOP loop{};
    loop.index = index;
    loop.kind = kind;
    loop.pushLevel = (int32_t)lang->pushes.size() - 1;
    loop.pass = 1;
    lang->loops.push_back(loop);
    PPV(run)->nLoopLevel = (int32_t)lang->loops.size() - 1;
    return 0;
}

void CloseLoop(clvars* run) {
    PPLANG* lang = Lang(run);
    lang->loops.pop_back();
    PPV(run)->nLoopLevel = (int32_t)lang->loops.size() - 1;
}

// Each new round starts from this position. The zero in place of the ']' makes reading go on
// behind the bracket, and the quote switch is cleared because PPCommand does not restore it after
// a jump.
void TakeStart(clvars* run, PPLOOP& loop) {
    loop.start = run->ppPos;
    loop.start.nChar = 0;
    loop.start.bQuote = 0;
}

int DoCommand(clvars* run, int kind) {
    int index = ReadName(run, USE_PLAIN);
    if (index < 0 || LoopIndexCheck(run, index, 0) != 0) return -1;
    if (OpenLoop(run, index, kind) != 0) return -1;
    PPLOOP* loop = &Lang(run)->loops.back();
    if (Expect(run, '=') != 0) return -1;
    if (kind == LOOP_DO) {
        int32_t from = Arithmetic(run, -1);
        if (Stopped(run)) return -1;
        // The index has its first value before the end is read, so the end may use it: *DO i=1:i+4
        // runs from 1 to 5.
        SetNumber(Name(run, index), from);
        if (Expect(run, ':') != 0) return -1;
        int32_t to = Arithmetic(run, -1);
        int32_t step = 1;
        if (Plain(run) && Cur(run) == ':') {
            if (Next(run) != 0) return -1;
            step = Arithmetic(run, -1);
        }
        if (Stopped(run)) return -1;
        // A range that leads away from its end is an error, not a loop of no rounds. Equal bounds
        // give one round.
        if (step == 0 || (step > 0 && to < from) || (step < 0 && to > from)) {
            PPError(run, 306, "*DO");
            return -1;
        }
        loop->step = step;
        loop->end = to;
    } else {
        for (;;) {
            if ((int)loop->list.size() >= CLPPMAXFORLIST) {
                PPError(run, 121, "CLPPMAXFORLIST");
                return -1;
            }
            loop->list.push_back(Arithmetic(run, -1));
            if (Stopped(run)) return -1;
            if (!(Plain(run) && Cur(run) == ':')) break;
            if (Next(run) != 0) return -1;
        }
        // For a *FOR, step is the place in the list, from 0, and end is the length of the list;
        // EndCommand and LastPass read them that way.
        loop->step = 0;
        loop->end = (int32_t)loop->list.size();
        SetNumber(Name(run, index), loop->list[0]);
    }
    if (!(Plain(run) && Cur(run) == ']')) return 0; // the ']' test reports it
    TakeStart(run, *loop);
    return 0;
}

// Either starts the next round by going back to the loop's start, or clears the index and closes
// the loop. The first case returns 1 because the reading position has moved.
int EndCommand(clvars* run) {
    PPLANG* lang = Lang(run);
    int index = ReadName(run, USE_PLAIN);
    if (index < 0) return -1;
    // Loops close innermost first, so the name must be that of the last one opened.
    if (lang->loops.empty() || lang->loops.back().index != index) {
        PPError(run, 306, "*END");
        return -1;
    }
    PPLOOP& loop = lang->loops.back();
    if (loop.kind == LOOP_DB) {
        PPError(run, 302, Name(run, index)->name);
        return -1;
    }
    bool more = false;
    if (!loop.last) {
        if (loop.kind == LOOP_DO) {
            PPNAME* p = Name(run, index);
            // The sum is made in 64 bits, so a loop up to 2147483647 ends instead of wrapping to a
            // negative index. For 1:6:2 the index takes 1, 3 and 5; 7 is past the end and is not
            // stored.
            int64_t v = (int64_t)p->number + loop.step;
            if (loop.step > 0 ? v <= loop.end : v >= loop.end) {
                SetNumber(p, (int32_t)v);
                more = true;
            }
        } else if (loop.step + 1 < loop.end) {
            ++loop.step;
            SetNumber(Name(run, index), loop.list[loop.step]);
            more = true;
        }
    }
    if (more) {
        // PPCommand makes no ']' test after a jump, so it is done here, before the position is
        // changed.
        if (!(Plain(run) && Cur(run) == ']')) {
            PPError(run, 311, "*END");
            return -1;
        }
        ++loop.pass;
        // Progress is reported once in 65536 rounds; a result other than 0 breaks off the run of
        // the loop.
        if ((loop.pass & 0xFFFF) == 0 &&
            PPLoopProgress(run, loop.kind, Name(run, index)->name, loop.pass, 0x10000) != 0)
            return -1;
        run->ppPos = loop.start;
        return 1;
    }
    // After the last round the index is NULL. It does not keep the last value or the one after it.
    PPNAME* p = Name(run, index);
    p->set = 0;
    p->number = 0;
    p->textLength = 0;
    p->text.clear();
    // A *PUSH inside the loop must have been popped by its end, and the other way round. This is
    // looked at when the loop closes, not between rounds.
    if (loop.pushLevel != (int32_t)lang->pushes.size() - 1) {
        PPError(run, 307, "*END");
        return -1;
    }
    CloseLoop(run);
    return 0;
}

// Marks the loop so that its next *END does not go round again; the present round still runs to
// that *END. A name that drives no loop is accepted and nothing happens.
int LastCommand(clvars* run) {
    int index = ReadName(run, -1);
    if (index < 0) return -1;
    PPNAME* p = Name(run, index);
    if (p->use != USE_PLAIN && p->use != USE_TABLELOOP) {
        PPError(run, 302, p->name);
        return -1;
    }
    if (LoopIndexCheck(run, index, 1) != 0) return -1;
    int loop = LoopOf(run, index);
    if (loop >= 0) Lang(run)->loops[loop].last = 1;
    return 0;
}

bool LastPass(clvars* run, const PPLOOP& loop) {
    // The mark set by *LAST makes the present round the last one, whatever the bounds say. For a
    // table loop this mark is the only sign looked at here.
    if (loop.last) return true;
    if (loop.kind == LOOP_DO) return Name(run, loop.index)->number == loop.end;
    if (loop.kind == LOOP_FOR) return loop.step == loop.end - 1;
    return false;
}

int Skip(clvars* run, int32_t label, bool sle);

// Leaves out the rest of the innermost loop's body in its last round, for example a comma between
// list items. In other rounds it does nothing.
int SleCommand(clvars* run) {
    PPLANG* lang = Lang(run);
    if (lang->loops.empty()) {
        PPError(run, 306, "*SLE");
        return -1;
    }
    if (!LastPass(run, lang->loops.back())) return 0;
    return Skip(run, 0, true);
}

// Two-letter relation between two dots: 1 true, 0 false, -1 failed.
int Relation(clvars* run, int* op) {
    // The order of this table fixes the operator numbers that Holds switches on, so the two must
    // change together. The current character must be the first dot; the second is consumed as
    // well. The result is 0 with *op set, or -1; the truth of the relation is left to Holds.
    static const char* const kOps[] = {"LT", "GT", "EQ", "GE", "LE", "NE"};
    if (Expect(run, '.') != 0) return -1;
    char a = Upper(Cur(run));
    if (Next(run) != 0) return -1;
    char b = Upper(Cur(run));
    for (int k = 0; k < 6; ++k)
        if (kOps[k][0] == a && kOps[k][1] == b) {
            *op = k;
            if (Next(run) != 0) return -1;
            return Expect(run, '.');
        }
    CharError(run, 304);
    return -1;
}

// cmp is the sign of the comparison: negative when the left side is less, 0 when equal, positive
// when greater.
bool Holds(int op, int cmp) {
    switch (op) {
    case 0:
        return cmp < 0;
    case 1:
        return cmp > 0;
    case 2:
        return cmp == 0;
    case 3:
        return cmp >= 0;
    case 4:
        return cmp <= 0;
    default:
        return cmp != 0;
    }
}

// Condition after a label: 1 holds, 0 does not, -1 failed.
int Condition(clvars* run) {
    // A label without a condition counts as holding, so a plain *SKIP skips.
    if (Plain(run) && Cur(run) == ']') return 1;
    std::string word;
    while (IsLetter(Cur(run)) && Plain(run) && word.size() < 12) {
        word += Upper(Cur(run));
        // Blanks are not read inside a command, so the word runs straight into its operand: "ON a"
        // arrives as "ONa". Collecting therefore stops as soon as a known word is complete. Its
        // last letter is still the current character, which is why each branch starts with Next.
        if (word == "ON" || word == "NULL" || word == "STRING" || word == "EMPTY" || word == "INTEGER" ||
            word == "NOTINTEGER")
            break;
        if (Next(run) != 0) return -1;
    }
    if (word == "EMPTY" || word == "INTEGER" || word == "NOTINTEGER") {
        if (Next(run) != 0) return -1;
        int index = ReadName(run, USE_TABLELOOP);
        std::string value;
        if (index < 0 || TableValue(run, index, 0, value) != 0) return -1;
        int32_t v = 0;
        // An empty value is no integer here, although PPParseInteger would take it for 0, so
        // NOTINTEGER holds for an empty column.
        bool integer = !value.empty() && PPParseInteger(run, value.c_str(), &v) == 0;
        if (word == "EMPTY") return value.empty() ? 1 : 0;
        return (word == "INTEGER") == integer ? 1 : 0;
    }
    if (word == "ON") {
        if (Next(run) != 0) return -1;
        int32_t a = Arithmetic(run, -1);
        int op = 0;
        if (Stopped(run) || Relation(run, &op) != 0) return -1;
        int32_t b = Arithmetic(run, -1);
        if (Stopped(run)) return -1;
        // The numbers are compared rather than subtracted, as a difference could overflow and
        // change its sign.
        return Holds(op, a < b ? -1 : a > b ? 1 : 0) ? 1 : 0;
    }
    if (word == "NULL") {
        if (Next(run) != 0) return -1;
        int index = ReadName(run, USE_PLAIN);
        if (index < 0) return -1;
        // The test is on the number: an index holding text that is no number has set 0 and counts
        // as NULL here too.
        return Name(run, index)->set != 1 ? 1 : 0;
    }
    if (word == "STRING") {
        if (Next(run) != 0) return -1;
        std::string x, y;
        // A table loop's column (t.col), or a text up to '.'.
        if (IsLetter(Cur(run)) && Plain(run)) {
            // The letters are read as a name first, since only then is it known whether they name
            // a table loop. PPFindExisting reports no error for an unknown name; the letters are
            // then the start of plain text and are put back in front of the rest.
            std::string name;
            if (ReadNameText(run, -1, name) != 0) return -1;
            int index = PPFindExisting(run, name.c_str());
            if (index >= 0 && Name(run, index)->use == USE_TABLELOOP) {
                if (TableValue(run, index, '.', x) != 0) return -1;
            } else {
                if (ReadText(run, x, PP_TEXT_MAX + 1 - (int)name.size(), '.') != 0) return -1;
                x = name + x;
            }
        } else if (ReadText(run, x, PP_TEXT_MAX + 1, '.') != 0) {
            return -1;
        }
        int op = 0;
        // The relation's first dot is the current character.
        if (Relation(run, &op) != 0) return -1;
        if (ReadText(run, y, PP_TEXT_MAX + 1, 0) != 0) return -1;
        // CompareStringA returns 1, 2 or 3 for less, equal and greater; taking off 2 gives the
        // sign that Holds expects.
        int cmp = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, x.c_str(), -1, y.c_str(), -1) - 2;
        return Holds(op, cmp) ? 1 : 0;
    }
    PPError(run, 311, word.c_str());
    return -1;
}

namespace {

// What a command met while skipping does: the skip goes on (kSkipOn), ends (0) or fails (-1).
constexpr int kSkipOn = 1;

struct SkipState {
    int32_t label;
    int startLevel; // the loop level the skip must end at
};

// [*n: the label the skip looks for ends it (not an SLE skip), at the level it began.
int SkipLabel(clvars* run, SkipState& s) {
    // The label may be an expression and is worked out even while skipping. In an SLE skip any
    // label is passed over.
    PPLANG* lang = Lang(run);
    int32_t v = Arithmetic(run, -1);
    if (Stopped(run)) return -1;
    if (v != s.label || lang->sle) return kSkipOn;
    // A loop opened during the skip is still open, so the label lies inside a loop whose start was
    // skipped. Going on there would leave a loop without values.
    if ((int)lang->loops.size() - 1 > s.startLevel) {
        PPError(run, 309, std::to_string(s.label).c_str());
        return -1;
    }
    --PPV(run)->nSkip;
    // A 'D' after the label asks for a dump of the values, as it does when Star meets the label in
    // normal reading.
    if (MatchChar(run, 'D') == 0) PPReport(run, 1, v);
    return 0;
}

// *DBLOOP: the loop opened as skipped, to be closed by its *DBEND.
int SkipDbLoop(clvars* run) {
    // The loop is put on the stack only to pair it with its *DBEND; its options are passed over as
    // ordinary characters. The skipped mark tells SkipDbEnd that no table loop was really started.
    if (Next(run) != 0 || MatchWord(run, "OOP") != 0) return -1;
    int index = ReadName(run, USE_TABLELOOP);
    if (index < 0 || LoopIndexCheck(run, index, 0) != 0 || OpenLoop(run, index, LOOP_DB) != 0) return -1;
    PPLOOP& loop = Lang(run)->loops.back();
    loop.last = 1;
    loop.skipped = 1;
    TakeStart(run, loop);
    return kSkipOn;
}

// *DBEND: closes a loop opened in the skip, or ends the loop the skip began in (the end of an SLE
// skip).
int SkipDbEnd(clvars* run, SkipState& s) {
    PPLANG* lang = Lang(run);
    if (Next(run) != 0 || MatchWord(run, "ND") != 0) return -1;
    int index = ReadName(run, USE_TABLELOOP);
    if (index < 0) return -1;
    if (lang->loops.empty()) {
        PPError(run, 306, "*END in skip");
        return -1;
    }
    PPLOOP& inner = lang->loops.back();
    if (inner.index != index) {
        PPError(run, 306, "*DBEND in skip");
        return -1;
    }
    // Opened and closed within the skip: the entry goes, and nothing needs to be ended.
    if (inner.skipped) {
        CloseLoop(run);
        return kSkipOn;
    }
    // The loop was running before the skip began, so it is really ended, with no further round. If
    // it is the *SLE's own loop, the skip has reached its goal.
    bool sleEnd = lang->sle && index == lang->sleIndex;
    if (EndTableLoop(run, index, false) != 0) return -1;
    int level = (int)lang->loops.size() - 1;
    if (sleEnd) {
        lang->sle = 0;
        lang->sleIndex = -1;
        --PPV(run)->nSkip;
        return 0;
    }
    // The skip has left the loop it started in, so the label is now expected further out: begun at
    // level 1, it may end at level 0 once that loop is closed.
    if (level < s.startLevel) s.startLevel = level;
    return kSkipOn;
}

// *DO and *FOR (c): the loop opened for its last round, so that its *END closes it.
int SkipLoopStart(clvars* run, char c) {
    // The bounds are not read and the index gets no value; the entry only pairs the loop with its
    // *END. TakeStart gives the report a place to name.
    if (c == 'F' && MatchWord(run, "OR") != 0) return -1;
    if (c == 'D' && Next(run) != 0) return -1;
    int index = ReadName(run, USE_PLAIN);
    if (index < 0 || LoopIndexCheck(run, index, 0) != 0 || OpenLoop(run, index, c == 'D' ? 1 : 2) != 0)
        return -1;
    PPLOOP& loop = Lang(run)->loops.back();
    loop.last = 1;
    TakeStart(run, loop);
    return kSkipOn;
}

// *END: closes the innermost loop; the end of the SLE's loop ends an SLE skip.
int SkipEnd(clvars* run, SkipState& s) {
    PPLANG* lang = Lang(run);
    if (Next(run) != 0 || MatchWord(run, "ND") != 0) return -1;
    int index = ReadName(run, USE_PLAIN);
    if (index < 0) return -1;
    // Loops met in the skip were put on the stack as well, so the innermost-first rule holds here
    // as it does in EndCommand.
    if (lang->loops.empty() || lang->loops.back().index != index) {
        PPError(run, 306, "*END in skip");
        return -1;
    }
    CloseLoop(run);
    int level = (int)lang->loops.size() - 1;
    if (lang->sle && index == lang->sleIndex) {
        lang->sle = 0;
        lang->sleIndex = -1;
        // The loop the skip began in is closed now, so the level to end at lies one further out.
        --s.startLevel;
        if (level > s.startLevel) {
            PPError(run, 309, "*SLE");
            return -1;
        }
        --PPV(run)->nSkip;
        if (MatchChar(run, 'D') == 0) PPReport(run, 1, 0);
        return 0;
    }
    // As in SkipDbEnd, a skip to a label may lead out of loops, and the level the label must stand
    // at goes down with them.
    if (level < s.startLevel) s.startLevel = level;
    return kSkipOn;
}

// A star command met while skipping, from the character after "[*": only labels, *HOLD and the
// loop commands count.
int SkippedCommand(clvars* run, SkipState& s) {
    // Commands such as *SET or *INCLUDE are not carried out in a skip; their text is read over.
    // Loop commands must be followed so that the loop stack is right wherever the skip ends.
    char c = Upper(Cur(run));
    if (IsDigit(c) || c == '[') return SkipLabel(run, s);
    if (c == 'H') {
        if (Next(run) != 0 || MatchWord(run, "OLD") != 0) return -1;
        --PPV(run)->nLineEnds;
        return kSkipOn;
    }
    if (c == 'E') return SkipEnd(run, s);
    if (c != 'D' && c != 'F') return kSkipOn;
    if (Next(run) != 0) return -1;
    // *DBLOOP and *DBEND are told apart by their third letter; other *DB commands are passed over.
    if (c == 'D' && Upper(Cur(run)) == 'B') {
        if (Next(run) != 0) return -1;
        char d = Upper(Cur(run));
        if (d == 'L') return SkipDbLoop(run);
        if (d == 'E') return SkipDbEnd(run, s);
        return kSkipOn;
    }
    if (c == 'D' && Upper(Cur(run)) != 'O') return kSkipOn;
    return SkipLoopStart(run, c);
}

} // namespace

// Reads on without output up to the label (or, for an SLE skip, the end of its loop).
int Skip(clvars* run, int32_t label, bool sle) {
    // nSkip is raised here and lowered by the handler that ends the skip; PPReport uses it to say
    // that a skip is in progress. For an SLE skip a loop must be open, which SleCommand checks.
    PPLANG* lang = Lang(run);
    ++PPV(run)->nSkip;
    lang->label = label;
    lang->sle = sle ? 1 : 0;
    lang->sleIndex = sle ? lang->loops.back().index : -1;
    SkipState s{label, (int)lang->loops.size() - 1};
    for (;;) {
        // The first characters read are the rest of the skip command itself. When the skip ends,
        // the current character belongs to the command that ended it, so the ']' test in PPCommand
        // falls on that command.
        if (Next(run) != 0 || Stopped(run)) return -1;
        if (!(Plain(run) && Cur(run) == '[' && run->ppPos.bSubst)) continue;
        if (Next(run) != 0) return -1;
        if (!(Plain(run) && Cur(run) == '*')) continue;
        if (Next(run) != 0) return -1;
        int r = SkippedCommand(run, s);
        if (r != kSkipOn) return r;
    }
}

int SkipCommand(clvars* run, bool block) {
    if (!(IsDigit(Cur(run)) && Plain(run))) {
        CharError(run, 308);
        return -1;
    }
    int32_t label = Arithmetic(run, -1);
    if (Stopped(run)) return -1;
    int holds = Condition(run);
    if (holds < 0) return -1;
    // *SKIP passes false and skips when the condition holds; *BLOCK passes true and skips when it
    // does not. Without a condition *SKIP therefore skips, and *BLOCK reads on.
    if ((holds == 1) != block) return Skip(run, label, false);
    return 0;
}

int PushCommand(clvars* run) {
    // Saves the state and number of the names listed, or of the whole table when no name is given.
    // The names keep their present values. In flag, 1 means a number was saved, -1 that there was
    // none, and 0 that the name is not part of this level.
    PPLANG* lang = Lang(run);
    if ((int)lang->pushes.size() >= CLPPMAXSTACKLEVEL) {
        PPError(run, 121, "CLPPMAXSTACKLEVEL");
        return -1;
    }
    PPPUSH level;
    level.n = (int32_t)lang->names.size();
    level.flag.assign(level.n, 0);
    level.value.assign(level.n, 0);
    auto save = [&](int index) {
        // A name made by this command lies beyond the block: nothing to save for it.
        if (index < 0 || index >= level.n) return;
        PPNAME& p = lang->names[index];
        level.flag[index] = p.set == 1 ? 1 : -1;
        level.value[index] = p.number;
    };
    if (Plain(run) && Cur(run) == ']') {
        for (int i = 0; i < level.n; ++i)
            save(i);
    } else {
        for (;;) {
            int index = ReadName(run, USE_PLAIN);
            if (index < 0) return -1;
            save(index);
            if (!(Plain(run) && Cur(run) == ',')) break;
            if (Next(run) != 0) return -1;
        }
    }
    // The level joins the stack only after the whole list has been read, so an error in the list
    // leaves no half-filled level.
    lang->pushes.push_back(std::move(level));
    PPV(run)->nStackLevel = (int32_t)lang->pushes.size() - 1;
    return 0;
}

int PopCommand(clvars* run) {
    PPLANG* lang = Lang(run);
    if (lang->pushes.empty()) {
        PPError(run, 307, "*POP");
        return -1;
    }
    PPPUSH& level = lang->pushes.back();
    // Names made after the *PUSH lie beyond level.n and keep their values, as do names with flag
    // 0. A name that had no number becomes NULL again, whatever it was given in between.
    for (int i = 0; i < level.n && i < (int)lang->names.size(); ++i) {
        PPNAME& p = lang->names[i];
        if (level.flag[i] == 1) SetNumber(&p, level.value[i]);
        if (level.flag[i] == -1) {
            p.set = 0;
            p.number = 0;
            p.textLength = 0;
            p.text.clear();
        }
    }
    lang->pushes.pop_back();
    PPV(run)->nStackLevel = (int32_t)lang->pushes.size() - 1;
    return 0;
}

int NewItem(clvars* run, const PPPOS& item) {
    PPLANG* lang = Lang(run);
    if ((int)lang->items.size() >= CLPPMAXDSITEMS) {
        PPError(run, 121, "CLPPMAXDSITEMS");
        return -1;
    }
    lang->items.push_back(item);
    return 0;
}

namespace {

// The bracket options of a data set: T= separator, B= first item replaced, L= items, M=P, S= passed over.
struct DataSetOptions {
    // Zero stands for an option that was not given: the separator then comes from the reader's
    // default, and begin and length leave the set to be started in the usual way.
    char separator = 0;
    int32_t begin = 0, length = 0;
    int preprocess = 0;
};

// Passes an option's value up to the next ',' or ')'.
int SkipOption(clvars* run) {
    while (!(Plain(run) && (Cur(run) == ',' || Cur(run) == ')')))
        if (Next(run) != 0) return -1;
    return 0;
}

// The value of option c, after its '='.
int DataSetOption(clvars* run, char c, DataSetOptions& o) {
    if (c == 'T') {
        // The character is taken whatever it is, so T=, makes the comma the separator and does not
        // end the option.
        o.separator = Cur(run);
        return Next(run);
    }
    if (c == 'M') {
        if (Upper(Cur(run)) != 'P') {
            PPError(run, 203, "(M=) parameter in data set");
            return -1;
        }
        o.preprocess = 1;
        return Next(run);
    }
    if (c == 'S') return SkipOption(run);
    // B= and L= take an expression, which stops at the ',' or ')' after it. Both count items from
    // 1, so 0 and negative values are refused.
    int32_t v = Arithmetic(run, -1);
    if (Stopped(run)) return -1;
    if (v < 1) {
        PPError(run, 324, c == 'B' ? "(B=) parameter in data set" : "(L=) parameter in data set");
        return -1;
    }
    (c == 'B' ? o.begin : o.length) = v;
    return 0;
}

// The options in brackets after the name, from the '(' to the ')'; a lone letter is the separator.
int ReadDataSetOptions(clvars* run, DataSetOptions& o) {
    if (Next(run) != 0) return -1;
    for (;;) {
        // The character is taken first and the one after it decides: (T=;) sets the separator to
        // ';', while (T) alone makes T itself the separator. A lone S is the exception and is
        // passed over with what follows it.
        char raw = Cur(run), c = Upper(raw);
        if (Next(run) != 0) return -1;
        bool valued = Plain(run) && Cur(run) == '=';
        if (c == 'S' && !valued) {
            if (SkipOption(run) != 0) return -1;
        } else if ((c == 'T' || c == 'B' || c == 'L' || c == 'M' || c == 'S') && valued) {
            if (Next(run) != 0 || DataSetOption(run, c, o) != 0) return -1;
        } else {
            o.separator = raw; // as written: a lower-case letter is not its capital
        }
        if (!(Plain(run) && Cur(run) == ',')) return Expect(run, ')');
        if (Next(run) != 0) return -1;
    }
}

// Where the items read go: appended while the set is open, else over its items from next.
struct DataSetFill {
    int index;
    bool open = false;
    int32_t next = 0;
};

// Starts the set anew (L= gives it that many empty items), or keeps it for B=/L= replacement.
int StartDataSet(clvars* run, const DataSetOptions& o, DataSetFill& fill) {
    PPLANG* lang = Lang(run);
    PPNAME* ds = Name(run, fill.index);
    bool isNew = ds->set != 1;
    // A new set has no items before the one named by B=, so its size must be given with L=.
    if (isNew && o.begin > 1 && o.length == 0) {
        PPError(run, 324, "(B=) parameter without (L=) in data set");
        return -1;
    }
    // An existing set with B= or L= keeps its items and has them overwritten from B=, counted from
    // 1: B=3 starts at next 2. L= must then equal the present count. Without either option the set
    // starts anew at the end of lang->items, and its former items are no longer reached.
    if (!isNew && (o.begin != 0 || o.length != 0)) {
        if (o.length > 0 && o.length != ds->count) {
            PPError(run, 323, "(L=) parameter in data set");
            return -1;
        }
        fill.next = o.begin > 0 ? o.begin - 1 : 0;
        return 0;
    }
    ds->number = (int32_t)lang->items.size();
    ds->set = 1;
    ds->count = 0;
    if (o.length > 0) {
        PPPOS empty = run->ppPos;
        // Places the item where nLast is below nRead, which DataSetItem reads as empty text.
        empty.nRead = run->ppPos.nRead - 1;
        empty.nLast = empty.nRead - 1;
        empty.bSubst = o.preprocess;
        for (int32_t k = 0; k < o.length; ++k)
            if (NewItem(run, empty) != 0) return -1;
        ds->count = o.length;
    } else {
        fill.open = true;
    }
    ds->textLength = 0;
    return 0;
}

// An open set grows by one item. As a set's items must lie side by side, nothing else may be
// appended to lang->items while it is being filled. Otherwise items are overwritten in turn, and
// running past the count is an error.
int StoreDataSetItem(clvars* run, DataSetFill& fill, const PPPOS& item) {
    PPNAME* ds = Name(run, fill.index);
    if (fill.open) {
        if (NewItem(run, item) != 0) return -1;
        ++ds->count;
        return 0;
    }
    if (fill.next >= ds->count) {
        PPError(run, 323, "Data set item replacement");
        return -1;
    }
    Lang(run)->items[ds->number + fill.next++] = item;
    return 0;
}

// One item of the list after '=': up to the separator or the closing ']', brackets nesting.
int ReadListItem(clvars* run, char sep, int preprocess, PPPOS& item) {
    CLPPVARS* pp = PPV(run);
    while (Plain(run) && (Cur(run) == ' ' || Cur(run) == '\t'))
        if (Next(run) != 0) return -1;
    // An item keeps no text of its own, only a range in the buffer being read, so that buffer must
    // live as long as the set. nRead is one past the current character, hence the minus 1.
    item = run->ppPos;
    item.nRead = run->ppPos.nRead - 1;
    item.nLast = item.nRead - 1;
    item.bSubst = preprocess;
    const char* text = run->ppPos.lpText;
    int nesting = 0;
    for (;;) {
        char c = Cur(run);
        bool plain = pp->nEscape == 0;
        // Separators and ']' count only outside nested brackets, which are not expanded here: with
        // ',' as separator, d=[a,b],c gives the two items [a,b] and c. This test comes before the
        // nesting is lowered, so the ']' of an inner bracket does not end the item.
        if (plain && nesting == 0 && (c == sep || c == ']')) return 0;
        if (plain && c == '[') ++nesting;
        if (plain && c == ']') --nesting;
        // The range grows only while characters come from the buffer it started in, since
        // positions in another text would mean nothing here.
        if (run->ppPos.lpText == text) item.nLast = run->ppPos.nRead - 1;
        if (Next(run) != 0) return -1;
    }
}

// =item,item,...: the items written in the command, from the '='.
int ReadListItems(clvars* run, const DataSetOptions& o, DataSetFill& fill) {
    char sep = o.separator != 0 ? o.separator : PPV(run)->cSeparator;
    int32_t savedQuote = run->ppPos.bQuote;
    // Blanks are not delivered inside a command, so the switch is turned on for the items and put
    // back after them.
    run->ppPos.bQuote = 1;
    if (Next(run) != 0) return -1;
    for (;;) {
        PPPOS item;
        if (ReadListItem(run, sep, o.preprocess, item) != 0) return -1;
        if (StoreDataSetItem(run, fill, item) != 0) return -1;
        // The ']' stays current for the test in PPCommand.
        if (Cur(run) == ']') break;
        if (Next(run) != 0) return -1;
    }
    run->ppPos.bQuote = savedQuote;
    return 0;
}

// The fields of a CSV text one by one, counting its lines.
struct CsvFields {
    // Works on offsets into the loaded file, with len as the limit, and copies nothing. line and
    // lineStart go into each item so that a message can name its place in the file.
    const char* t;
    int len;
    int k = 0;
    int32_t line = 1, lineStart = 0;

    // Passes blanks and line ends.
    void SkipEnds() {
        while (k < len && (t[k] == ' ' || t[k] == '\t' || t[k] == '\r' || t[k] == '\n')) {
            if (t[k] == '\n') {
                ++line;
                lineStart = k + 1;
            }
            ++k;
        }
    }
    // Places the next field in item (quotes taken off, a plain field's trailing blanks dropped);
    // true when the field ends its line.
    bool Field(char sep, PPPOS& item) {
        while (k < len && (t[k] == ' ' || t[k] == '\t'))
            ++k;
        item.nLine = line;
        item.nLineStart = lineStart;
        // In quotes the separator and line ends belong to the field. What stands between the
        // closing quote and the next separator is dropped. For a, "b,c" ,d the fields are a, then
        // b,c and then d.
        if (k < len && t[k] == '"') {
            item.nRead = ++k;
            while (k < len && t[k] != '"')
                ++k;
            item.nLast = k - 1;
            if (k < len) ++k;
            while (k < len && t[k] != sep && t[k] != '\n')
                ++k;
        } else {
            item.nRead = k;
            while (k < len && t[k] != sep && t[k] != '\n')
                ++k;
            int e = k - 1;
            // The carriage return of a line end goes together with the trailing blanks. A field of
            // blanks only ends with nLast below nRead and so is empty.
            while (e >= item.nRead && (t[e] == ' ' || t[e] == '\t' || t[e] == '\r'))
                --e;
            item.nLast = e;
        }
        bool lineEnd = k < len && t[k] == '\n';
        // Passes the separator or line feed, so the next call starts on a new field. At the end of
        // the text there is nothing to pass and k stays at len.
        if (k < len) ++k;
        if (lineEnd) {
            ++line;
            lineStart = k;
        }
        return lineEnd;
    }
};

// C[SV]=file: the fields of a CSV file, from the 'C' (past "dCSV" when glued to the name).
int ReadCsvItems(clvars* run, bool glued, const DataSetOptions& o, DataSetFill& fill) {
    if (!glued && (Next(run) != 0 || MatchWord(run, "SV") != 0)) return -1;
    if (Expect(run, '=') != 0) return -1;
    std::string name;
    if (ReadText(run, name, 260, 0) != 0) return -1;
    PPDefaultExtension(run, name, ".csv");
    int n = PPFindScript(run, 1, name.c_str());
    if (n < 0) {
        // Only -2 is given a message here; any other negative result just ends the command.
        if (n == -2) PPError(run, 117, name.c_str());
        return -1;
    }
    const PPSCRIPT& file = PPV(run)->script[n];
    char sep = o.separator != 0 ? o.separator : ',';
    CsvFields csv{file.lpText, file.nLength};
    // Blank lines before the first field, and after each line end below, are passed over and give
    // no items.
    csv.SkipEnds();
    while (csv.k < csv.len) {
        PPPOS item{};
        item.lpText = file.lpText;
        item.nScript = n;
        // Brackets in CSV fields are expanded unless *NOPPINCSV has set the switch; then M=P turns
        // expansion on for this set alone.
        item.bSubst = run->bNoPpInCsv ? o.preprocess : 1;
        bool lineEnd = csv.Field(sep, item);
        if (StoreDataSetItem(run, fill, item) != 0) return -1;
        if (lineEnd) csv.SkipEnds();
    }
    return 0;
}

} // namespace

int DataCommand(clvars* run) {
    // The name is read as text and looked up only once it is clear whether a glued "CSV" must come
    // off. An early lookup would create a set under the longer name.
    std::string dsName;
    if (ReadNameText(run, USE_DATASET, dsName) != 0) return -1;
    // Blanks are not read inside a command: "d CSV=" reaches here as the name "dCSV" before '='.
    bool csvGlued = dsName.size() > 3 && _stricmp(dsName.c_str() + dsName.size() - 3, "CSV") == 0 &&
                    Plain(run) && Cur(run) == '=';
    // The size test above asks for at least one character before "CSV", so a set may itself be
    // named CSV.
    if (csvGlued) dsName.resize(dsName.size() - 3);
    int index = PPFindName(run, dsName.c_str(), USE_DATASET);
    if (index < 0 || LoopIndexCheck(run, index, 0) != 0) return -1;
    DataSetOptions options;
    if (!csvGlued && Plain(run) && Cur(run) == '(' && ReadDataSetOptions(run, options) != 0) return -1;
    DataSetFill fill{index};
    if (StartDataSet(run, options, fill) != 0) return -1;
    int read = 0;
    if (!csvGlued && Plain(run) && Cur(run) == '=')
        read = ReadListItems(run, options, fill);
    else if (csvGlued || Upper(Cur(run)) == 'C')
        read = ReadCsvItems(run, csvGlued, options, fill);
    if (read != 0) return -1;
    PPV(run)->nLineEnds = 0;
    return 0;
}

// Stores where the subroutine's parameter list and body lie in the source; nothing in the body is
// carried out. SubCall later reads from that place. The name counts as defined only when the whole
// definition, up to its final ']', has been read.
int SubDefine(clvars* run) {
    CLPPVARS* pp = PPV(run);
    PPLANG* lang = Lang(run);
    int level = pp->nLevel, loops = (int)lang->loops.size(), pushes = (int)lang->pushes.size();
    int s = ReadName(run, USE_SUB);
    if (s < 0) return -1;
    // Taken just after the name, with the '=' or ']' still the current character, because SubCall
    // reads the parameter list again from here.
    PPPOS place = run->ppPos;
    place.nLast = place.nRead - 1 - 1;
    int count = 0;
    if (!(Plain(run) && Cur(run) == ']')) {
        if (Expect(run, '=') != 0) return -1;
        for (;;) {
            int p = ReadName(run, USE_PARAM);
            if (p < 0) return -1;
            if (++count > PP_PARAM_MAX) {
                PPError(run, 322, Name(run, s)->name);
                return -1;
            }
            PPNAME* param = Name(run, p);
            // A parameter belongs to one subroutine, whose index is kept in its number. The same
            // parameter name in a second subroutine is refused.
            if (param->set == 1 && param->number != s) {
                PPError(run, 302, param->name);
                return -1;
            }
            param->set = 1;
            param->number = s;
            if (!(Plain(run) && Cur(run) == ',')) break;
            if (Next(run) != 0) return -1;
        }
    }
    Name(run, s)->count = count;
    // The body is passed over up to [*SBEND s].
    for (;;) {
        if (Next(run) != 0) return -1;
        // The body must end in the text it began in and at the same loop and push depth, since a
        // call plays it back as one piece.
        if (pp->nLevel != level || (int)lang->loops.size() != loops || (int)lang->pushes.size() != pushes) {
            PPError(run, 320, Name(run, s)->name);
            return -1;
        }
        if (!(Plain(run) && Cur(run) == '[')) continue;
        if (Next(run) != 0 || MatchChar(run, '*') != 0 || MatchChar(run, 'S') != 0 ||
            MatchChar(run, 'B') != 0 || MatchChar(run, 'E') != 0)
            continue;
        if (MatchWord(run, "ND") != 0) return -1;
        int end = ReadName(run, USE_SUB);
        if (end < 0) return -1;
        // Definitions do not nest: the first *SBEND met must name this subroutine.
        if (end != s) {
            PPError(run, 320, Name(run, s)->name);
            return -1;
        }
        break;
    }
    if (!(Plain(run) && Cur(run) == ']')) return 0;
    // The range includes the ']' of *SBEND, so a call runs that command last, and then its text is
    // used up.
    place.nLast = run->ppPos.nRead - 1;
    PPNAME* sub = Name(run, s);
    sub->place = place;
    sub->set = 1;
    sub->number = 1;
    return 0;
}

// Checks the arguments, saves the place to return to, jumps to the stored place and binds the
// parameters by reading their list there. It ends on the ']' of the definition's head, so the test
// in PPCommand falls on that one.
int SubCall(clvars* run) {
    CLPPVARS* pp = PPV(run);
    int s = ReadName(run, USE_SUB);
    if (s < 0) return -1;
    if (Name(run, s)->set != 1) {
        PPError(run, 303, "The subroutine name");
        return -1;
    }
    std::vector<int> args;
    if (!(Plain(run) && Cur(run) == ']')) {
        if (Expect(run, '=') != 0) return -1;
        for (;;) {
            // Arguments are existing names, not values. Each is kept as an index, so a change the
            // subroutine makes to a parameter changes the caller's name.
            int a = ReadName(run, -1);
            if (a < 0) return -1;
            if ((int)args.size() >= PP_PARAM_MAX) {
                PPError(run, 322, Name(run, s)->name);
                return -1;
            }
            args.push_back(a);
            if (!(Plain(run) && Cur(run) == ',')) break;
            if (Next(run) != 0) return -1;
        }
    }
    if ((int)args.size() != Name(run, s)->count) {
        PPError(run, 321, "parameters in call");
        return -1;
    }
    if (pp->nLevel >= CLPPMAXINSLEVEL) {
        PPError(run, 121, "CLPPMAXINSLEVEL");
        return -1;
    }
    // The call's own ']' has to be tested before the jump. The zero put into the saved position
    // below makes reading go on behind it after the return.
    if (!(Plain(run) && Cur(run) == ']')) {
        PPError(run, 311, "*SBCALL");
        return -1;
    }
    ++pp->nLevel;
    pp->level[pp->nLevel].pos = run->ppPos;
    pp->level[pp->nLevel].pos.nChar = 0;
    pp->level[pp->nLevel].lpOwned = nullptr;
    // Marks the jump in the ring of recent characters that PPReport prints, so a reader can see
    // where the call took place.
    for (const char* h = " --> "; *h; ++h) {
        pp->cHistory[pp->nHistory] = *h;
        pp->nHistory = (pp->nHistory + 1) % PP_HISTORY;
    }
    run->ppPos = Name(run, s)->place;
    pp->nEscape = 0;
    size_t n = 0;
    if (!(Plain(run) && Cur(run) == ']')) {
        if (Expect(run, '=') != 0) return -1;
        for (;;) {
            int p = ReadName(run, USE_PARAM);
            if (p < 0) return -1;
            PPNAME* param = Name(run, p);
            if (param->number != s) {
                PPError(run, 302, param->name);
                return -1;
            }
            // Parameters are bound in the order of the definition, the first to the first
            // argument. SubEnd does not undo this, so a binding stays until a later call replaces
            // it. The guard keeps the read within args; the counts are compared after the loop.
            if (n < args.size()) param->bound = args[n];
            ++n;
            if (!(Plain(run) && Cur(run) == ',')) break;
            if (Next(run) != 0) return -1;
        }
    }
    if (n != args.size()) {
        PPError(run, 321, "parameters set");
        return -1;
    }
    return 0;
}

int SubEnd(clvars* run) {
    int s = ReadName(run, USE_SUB);
    if (s < 0) return -1;
    if (Name(run, s)->set != 1) {
        PPError(run, 303, "*SBEND");
        return -1;
    }
    // The return is not made here: the stored range ends with this command, so the reader runs out
    // of text and goes back to the saved level.
    return 0;
}

int Star(clvars* run) {
    char c = Upper(Cur(run));
    // A label reached in normal reading does nothing but mark its place, apart from the dump a 'D'
    // asks for. The '[' lets a label be computed.
    if (IsDigit(c) || c == '[') {
        int32_t label = Arithmetic(run, -1);
        if (Stopped(run)) return -1;
        if (MatchChar(run, 'D') == 0) PPReport(run, 1, label);
        return 0;
    }
    if (Next(run) != 0) return -1;
    switch (c) {
    case 'A':
        return AskCommand(run);
    case 'B':
        return MatchWord(run, "LOCK") != 0 ? -1 : SkipCommand(run, true);
    case 'D':
        // Where several words share a letter, MatchChar tries the alternatives, since it leaves a
        // mismatch unread, and MatchWord then demands the rest.
        if (MatchChar(run, 'S') == 0) {
            if (MatchWord(run, "EP=") != 0) return -1;
            // The next character becomes the default item separator for later *DATA lists,
            // whatever it is.
            PPV(run)->cSeparator = Cur(run);
            return Next(run);
        }
        if (MatchChar(run, 'A') == 0) return MatchWord(run, "TA") != 0 ? -1 : DataCommand(run);
        if (MatchChar(run, 'O') == 0) return DoCommand(run, LOOP_DO);
        if (MatchChar(run, 'B') == 0) return DbCommand(run);
        CharError(run, 304);
        return -1;
    case 'E':
        return MatchWord(run, "ND") != 0 ? -1 : EndCommand(run);
    case 'F':
        return MatchWord(run, "OR") != 0 ? -1 : DoCommand(run, LOOP_FOR);
    case 'H':
        if (MatchWord(run, "OLD") != 0) return -1;
        --PPV(run)->nLineEnds;
        return 0;
    // *IN, *INCLUDE and *INSERT are the same command.
    case 'I':
        if (MatchWord(run, "N") != 0) return -1;
        if (MatchChar(run, 'C') == 0) {
            if (MatchWord(run, "LUDE") != 0) return -1;
        } else if (MatchChar(run, 'S') == 0) {
            if (MatchWord(run, "ERT") != 0) return -1;
        }
        return IncludeCommand(run);
    case 'L':
        if (MatchChar(run, 'I') == 0) return MatchWord(run, "NES") != 0 ? -1 : LinesCommand(run);
        if (MatchChar(run, 'A') == 0) return MatchWord(run, "ST") != 0 ? -1 : LastCommand(run);
        CharError(run, 304);
        return -1;
    case 'N':
    case 'P': {
        if (c == 'P' && MatchChar(run, 'O') == 0) return MatchWord(run, "P") != 0 ? -1 : PopCommand(run);
        if (c == 'P' && MatchChar(run, 'U') == 0) return MatchWord(run, "SH") != 0 ? -1 : PushCommand(run);
        if (MatchWord(run, c == 'N' ? "OPPIN" : "PIN") != 0) return -1;
        // PPIN and NOPPIN share this branch: on is 1 for PPIN. Two of the run's switches are
        // worded as "no", so *PPINDB stores 0 in bNoPpInDb, while bInfo takes the value as it is.
        int32_t on = c == 'P' ? 1 : 0;
        if (MatchChar(run, 'D') == 0) {
            if (MatchWord(run, "B") != 0) return -1;
            run->bNoPpInDb = 1 - on;
        } else if (MatchChar(run, 'C') == 0) {
            if (MatchWord(run, "SV") != 0) return -1;
            run->bNoPpInCsv = 1 - on;
        } else if (MatchChar(run, 'F') == 0) {
            if (MatchWord(run, "O") != 0) return -1;
            run->bInfo = on;
        } else {
            CharError(run, 304);
            return -1;
        }
        return 0;
    }
    case 'S':
        if (MatchChar(run, 'E') == 0) return MatchWord(run, "T") != 0 ? -1 : SetCommand(run);
        if (MatchChar(run, 'K') == 0) {
            // The word may be cut short to SK or SKI. A label begins with a digit, so these
            // letters cannot be mistaken for it.
            if (MatchChar(run, 'I') == 0) MatchChar(run, 'P');
            return Stopped(run) ? -1 : SkipCommand(run, false);
        }
        if (MatchChar(run, 'L') == 0) return MatchWord(run, "E") != 0 ? -1 : SleCommand(run);
        if (MatchChar(run, 'B') == 0) {
            if (MatchChar(run, 'D') == 0) return MatchWord(run, "EF") != 0 ? -1 : SubDefine(run);
            if (MatchChar(run, 'C') == 0) {
                if (MatchWord(run, "ALL") != 0) return -1;
                return SubCall(run) != 0 ? -1 : 0;
            }
            if (MatchChar(run, 'E') == 0) return MatchWord(run, "ND") != 0 ? -1 : SubEnd(run);
        }
        CharError(run, 304);
        return -1;
    default:
        // Not a command word: the letter read is named.
        char text[2] = {c, 0};
        PPError(run, 304, text);
        return -1;
    }
}

// Expands the bracket at the current character and puts its result in front of what is still to be
// read. The reader moves past the ']' before the push, so that when the pushed text runs out,
// reading goes on behind the bracket. An empty result pushes nothing.
int ExpandNested(clvars* run, int quote, int floor) {
    int count = 0;
    char text[PP_CARRY_SIZE];
    PPCommand(run, &count, text);
    if (Stopped(run)) return -1;
    CLPPVARS* pp = PPV(run);
    if (pp->nCarry == 1) {
        pp->nCarry = 0;
    } else {
        int r = PPNextChar(run, floor);
        if (r < 0) return -1;
    }
    if (count > 0 && PPPushText(run, text, 0, quote) != 0) return -1;
    return 0;
}

// Text that does not come from a script has no lines, so only its position is given. In a script
// the position is counted from the start of the line: nRead 105 with nLineStart 100 gives position
// 5.
std::string PosText(clvars* run, const char* opening, const PPPOS& pos, bool inSubst) {
    char line[CL_PATH + 200];
    if (pos.nScript < 1)
        snprintf(line, sizeof line, "%s %ld", inSubst ? opening : opening, (long)pos.nRead);
    else
        snprintf(line, sizeof line, "%s %ld, position %ld in %s", opening, (long)pos.nLine,
                 (long)(pos.nRead - pos.nLineStart), PPScriptName(run, pos.nScript));
    return line;
}

} // namespace pplang

using namespace pplang;

// Handles one bracket, with the '[' as the current character on entry. A star command does its
// work and yields no text, and anything else is a substitution whose result goes to text. If all
// went well, the ']' is current at the end. After an error, count is 0 and text is empty.
void PPCommand(clvars* run, int* count, char* text) {
    *count = 0;
    text[0] = 0;
    CLPPVARS* pp = PPV(run);
    if (Stopped(run) || pp == nullptr) return;
    // entered keeps the place of the outermost bracket while nested ones run; enteredCommand
    // follows each bracket. PPReport prints both when they differ.
    if (pp->nDepth == 0) pp->entered = run->ppPos;
    pp->enteredCommand = run->ppPos;
    ++pp->nDepth;
    int32_t quote = run->ppPos.bQuote;
    Output out;
    int r = Next(run);
    // Brackets right after the '[' are expanded first, so the command or the name itself can come
    // from an index.
    while (r == 0 && !Stopped(run) && Plain(run) && Cur(run) == '[')
        r = ExpandNested(run, 0, 0);
    if (r == 0 && !Stopped(run)) {
        if (Plain(run) && Cur(run) == '*') {
            run->ppPos.bQuote = 0;
            r = Next(run);
            if (r == 0) r = Star(run);
        } else {
            r = Substitutions(run, out);
        }
    }
    // A result of 1 means that the position has moved to another place: the command has made its
    // own ']' test, and the quote switch of the old place must not be carried over.
    if (r == 0 && !Stopped(run)) {
        if (!(Plain(run) && Cur(run) == ']'))
            CharError(run, 311);
        else
            run->ppPos.bQuote = quote;
    }
    --pp->nDepth;
    if (Stopped(run)) return;
    memcpy(text, out.text.data(), out.text.size());
    text[out.text.size()] = 0;
    *count = (int)out.text.size();
}

// Only the first error counts: once nStop is set, later calls return at once. This lets callers
// simply pass failure outwards without adding messages. The report is written before nStop is set
// and needs the preprocessor block to exist.
void PPError(clvars* run, int n, const char* text) {
    if (run == nullptr || run->nStop != 0) return;
    RunErrorMessage(run, n, text);
    if (run->lpPP != nullptr) PPReport(run, 0, 0);
    run->nStop = CL_FAILED;
}

// Kind 0 is the report after an error, any other kind a dump asked for by a label, with dump as
// its number. It changes no values, so a dump can be taken in the middle of a run.
void PPReport(clvars* run, int kind, int32_t dump) {
    CLPPVARS* pp = PPV(run);
    if (pp == nullptr) return;
    std::string history;
    for (int k = 0; k < PP_HISTORY; ++k) {
        // nHistory is the slot written next and so the oldest one; starting there puts the
        // characters in the order they were read. Slots not yet used hold 0 and are left out.
        char c = pp->cHistory[(pp->nHistory + k) % PP_HISTORY];
        if (c != 0) history += c;
    }
    size_t keep = run->bInfo ? 300 : 100;
    if (history.size() > keep) history = history.substr(history.size() - keep);
    RunListLine(run, LIST_MESSAGE, ("The last few characters parsed by PP were {" + history + "}").c_str());
    // Read directly and not through Lang, so a report does not create an empty language state.
    PPLANG* lang = static_cast<PPLANG*>(pp->lpLang);
    if (pp->nSkip > 0 && lang != nullptr) {
        if (lang->sle)
            RunListLine(run, LIST_MESSAGE, "SLE in progress");
        else
            RunListLine(
                run, LIST_MESSAGE,
                ("Skip in progress searching for position [*" + std::to_string(lang->label) + "]").c_str());
    }
    if (!pp->bEnd) {
        auto opening = [&](bool isFirst, bool inSubst) -> std::string {
            if (!isFirst)
                return inSubst ? "      Called from substituted text at position" : "      Called from line";
            std::string o = kind == 0 ? "Error occurred" : " Dump occurred";
            return o + (inSubst ? " in substituted text at position" : " at line");
        };
        const PPPOS& cur = run->ppPos;
        RunListLine(run, LIST_MESSAGE,
                    PosText(run, opening(true, cur.nScript < 1).c_str(), cur, false).c_str());
        // From the innermost level outwards, which gives the chain of includes, calls and
        // substitutions that led here. Levels without a text are passed over.
        for (int i = pp->nLevel; i >= 0; --i) {
            const PPPOS& pos = pp->level[i].pos;
            if (pos.lpText == nullptr) continue;
            RunListLine(run, LIST_MESSAGE,
                        PosText(run, opening(false, pos.nScript < 1).c_str(), pos, false).c_str());
        }
    }
    if (kind == 0)
        RunListLine(run, LIST_NORMAL, "PP values are as follows");
    else
        RunListLong(run, LIST_NORMAL, "PP values are as follows for dump request", dump);
    if (pp->entered.nScript > 0)
        RunListLine(run, LIST_NORMAL, PosText(run, " Entered PP code at line", pp->entered, false).c_str());
    if (pp->enteredCommand.nScript > 0 && memcmp(&pp->enteredCommand, &pp->entered, sizeof(PPPOS)) != 0)
        RunListLine(run, LIST_NORMAL,
                    PosText(run, " Entered command at line", pp->enteredCommand, false).c_str());
    if (lang == nullptr) return;
    for (const PPLOOP& loop : lang->loops) {
        std::string line = loop.kind == LOOP_DB ? " *DBLOOP " : loop.kind == LOOP_FOR ? " *FOR " : " *DO ";
        line += lang->names[loop.index].name;
        line += ", current time round is " + std::to_string(loop.pass);
        if (loop.start.nScript > 0)
            line += PosText(run, ", started at line", loop.start, false);
        else
            line += ", started in substituted text at position " + std::to_string(loop.start.nRead);
        RunListLine(run, LIST_NORMAL, line.c_str());
    }
    for (const PPNAME& p : lang->names) {
        std::string line = std::string(" ") + p.name;
        switch (p.use) {
        case USE_DBFILE:
            line += p.set == 1 ? " is an open file handle (DBOPEN)" : " is a closed file handle (DBOPEN)";
            break;
        case USE_TABLELOOP:
            line +=
                p.set == 1 ? " is a table loop in progress (DBLOOP)" : " is a table loop not in use (DBLOOP)";
            break;
        case USE_SUB:
            line += " is a subroutine name with " + std::to_string(p.count) + " parameters";
            break;
        case USE_PARAM:
            line += " is a subroutine parameter";
            // The number of a parameter is the index of its subroutine, and bound is the name
            // given by the latest call. Both are checked against the table before they are used as
            // indexes.
            if (p.set == 1 && p.number >= 0 && p.number < (int)lang->names.size())
                line += std::string(" for ") + lang->names[p.number].name;
            if (p.bound >= 0 && p.bound < (int)lang->names.size())
                line += std::string(" currently set to ") + lang->names[p.bound].name;
            break;
        default:
            if (p.use == USE_DATASET && p.set == 1) {
                line += " is a data set with " + std::to_string(p.count) + " items";
            } else if (p.use == USE_PLAIN && p.set == 1) {
                line += " = " + std::to_string(p.number);
                // The text is added only when it says more than the digits: an index set from
                // '007' shows = 7 "007".
                if (p.textLength > 0 && p.text != std::to_string(p.number)) line += " \"" + p.text + "\"";
            } else if (p.textLength == 1) {
                line += " is empty";
            } else if (p.textLength == 0) {
                line += " is NULL";
            } else {
                line += " = \"" + p.text + "\"";
            }
        }
        RunListLine(run, LIST_NORMAL, line.c_str());
    }
}

// Accepts blanks, a sign, digits, a dot followed by zeros only, and blanks again; the result is 0
// on success and -1 otherwise. Empty or blank text succeeds with the value 0, so callers for whom
// empty is no number must test that first.
int PPParseInteger(clvars*, const char* text, int32_t* value) {
    *value = 0;
    const char* p = text;
    while (*p == ' ')
        ++p;
    if (*p == 0) return 0;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!IsDigit(*p)) return -1;
    int64_t v = 0;
    while (IsDigit(*p)) {
        // Tested before each further digit, so the value cannot outgrow int32_t: 1000000009 still
        // passes, while 1000000010 is refused because 100000001 is already over the limit.
        if (v > 100000000) return -1;
        v = v * 10 + (*p++ - '0');
    }
    // "12." and "12.00" are the whole number 12; "12.5" stops at the 5 and is refused below.
    if (*p == '.') {
        ++p;
        while (*p == '0')
            ++p;
    }
    while (*p == ' ')
        ++p;
    if (*p != 0) return -1;
    *value = (int32_t)(negative ? -v : v);
    return 0;
}

void PPLangEnd(clvars* run) {
    CLPPVARS* pp = PPV(run);
    if (pp == nullptr) return;
    // DbEnd runs while the language state still exists. Clearing the pointer afterwards makes a
    // second call harmless.
    if (pp->lpLang != nullptr) DbEnd(run);
    delete static_cast<PPLANG*>(pp->lpLang);
    pp->lpLang = nullptr;
}

namespace {

bool PlainName(const char* s) {
    for (; *s; ++s)
        if (!((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z') || (*s >= '0' && *s <= '9') || *s == '_'))
            return false;
    return true;
}

// Names compare as the locale does; two names of ASCII letters, digits and '_' only are equal exactly
// when they are equal ignoring case, which is decided here without the locale's cost.
bool SameName(const char* a, bool aPlain, const char* b) {
    if (aPlain && PlainName(b)) {
        for (; *a && *b; ++a, ++b)
            if ((*a | 0x20) != (*b | 0x20)) return false;
        return *a == *b;
    }
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

} // namespace

// A quiet lookup: an unknown name or an unbound parameter gives -1 without an error, and nothing
// is created. A bound parameter gives the name it stands for.
int pplang::PPFindExisting(clvars* run, const char* name) {
    PPLANG* lang = Lang(run);
    bool plain = PlainName(name);
    for (int i = 0; i < (int)lang->names.size(); ++i) {
        const PPNAME& p = lang->names[i];
        if (!SameName(name, plain, p.name)) continue;
        return p.use == USE_PARAM ? (p.bound >= 0 ? p.bound : -1) : i;
    }
    return -1;
}

// A name has one use, fixed when it is created; asking for it under another is error 302. A use of
// -1 takes any existing name and reports 301 for an unknown one, while a use of 0 or more creates
// what is missing, so a lookup can lengthen the table and move its records.
int PPFindName(clvars* run, const char* name, int use) {
    if (run == nullptr || run->lpPP == nullptr) return -1;
    if (strlen(name) > PP_NAME_MAX) {
        PPError(run, 317, name);
        return -1;
    }
    PPLANG* lang = Lang(run);
    bool plain = PlainName(name);
    for (int i = 0; i < (int)lang->names.size(); ++i) {
        PPNAME& p = lang->names[i];
        if (!SameName(name, plain, p.name)) continue;
        if (p.use == USE_PARAM && use != USE_PARAM) {
            PPNAME* bound = p.bound >= 0 ? Name(run, p.bound) : nullptr;
            if (bound == nullptr || (use >= 0 && bound->use != use)) {
                PPError(run, 302, name);
                return -1;
            }
            // One step is enough: SubCall reads its arguments through this function, so an
            // argument that is itself a parameter has already been replaced by the name behind it.
            return p.bound;
        }
        if (use < 0 || use == p.use) return i;
        PPError(run, 302, name);
        return -1;
    }
    if (use < 0) {
        PPError(run, 301, name);
        return -1;
    }
    return AddName(run, name, use);
}

int PPIndexIsSet(clvars* run, int index) {
    if (run == nullptr || run->lpPP == nullptr) return -1;
    PPNAME* p = Name(run, index);
    return p != nullptr ? p->set : -1;
}

// State 0 makes the index NULL; any other state is stored as given along with the number. NumberOf
// accepts only state 1, so a number stored under another state cannot be used in arithmetic. The
// result is the index, or -1 when there is no such name.
int PPSetIndexNumber(clvars* run, int index, int state, int32_t value) {
    if (run == nullptr || run->lpPP == nullptr) return -1;
    PPNAME* p = Name(run, index);
    if (p == nullptr) return -1;
    if (state != 0) {
        SetNumber(p, value);
        p->set = state;
    } else {
        p->set = 0;
        p->number = 0;
        p->textLength = 0;
        p->text.clear();
    }
    return index;
}
