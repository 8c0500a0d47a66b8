// Condition parser: checks a condition text against the entry index and builds its normal form
// (short or CL form) and its reading in words.
#include "questionnaire/conditions.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/numbers.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"

namespace {

// Checks the text of a condition and rewrites it in a uniform form, without evaluating it.
// ParseCondition hands the text to a ConditionParser, whose Run strips blanks and then alternates
// between terms and connectors. ReadTerm reads one term through ReadName, CheckEntry and
// ReadValue; all of them move the shared position pos_ through s_ and add to normal_ and words_,
// which Run copies to the caller's buffers at the end. Errors go through Fail, whose -1 is passed
// up unchanged. The functions after the class read names and numbers from plain strings and need
// no parser.
const int kMaxCondition = 2048;

// What the parser needs to know of an entry.
struct EntryFacts {
    // CheckEntry takes numbers below -1 as not found, so this start value means no entry.
    int number = -2;
    int kind = 0;
    int valueType = 0;
    int width = 0;
    int responses = 0;
    int element = 0;
    char name[40] = "";
    EDS eds{};
};

// Looks a name up in the entry index; the result is that of EntryFindByName.
int FindEntryFacts(const char* name, EntryFacts& f) {
    f = EntryFacts();
    int n = EntryFindByName(name, &f.eds);
    f.number = n;
    if (n < -1) return n;
    f.kind = f.eds.nKind;
    // A filter gets value type 0 and a single response. ReadValue's limit for types below 3 then
    // accepts /0 and /1 on a filter and refuses /2 with message 375.
    f.valueType = f.eds.nKind == 3 ? 0 : f.eds.nSubtype;
    f.width = f.eds.nWidth;
    f.responses = f.eds.nKind == 3 ? 1 : f.eds.nResponses;
    f.element = f.eds.nElement;
    snprintf(f.name, sizeof f.name, "%s", f.eds.szName);
    return n;
}

bool IsDigitOrMinus(char c) {
    return (c >= '0' && c <= '9') || c == '-';
}

bool StartsNoCase(const char* p, const char* word) {
    return _strnicmp(p, word, strlen(word)) == 0;
}

// How a condition is read: the window for messages, whether they are shown, CL form, usage, last entry.
struct ConditionRules {
    HWND hwnd;
    int show, clForm, usage, last;
};

// Where the normal form, the words and the highest entry go; buffers may be null.
struct ConditionOutputs {
    char* normal;
    int normalSize;
    char* words;
    int wordsSize;
    int* highest;
};

class ConditionParser {
  public:
    ConditionParser(const ConditionRules& rules, const ConditionOutputs& out)
        : hwnd_(rules.hwnd), show_(rules.show), clForm_(rules.clForm), usage_(rules.usage), last_(rules.last),
          normalOut_(out.normal), normalSize_(out.normalSize), wordsOut_(out.words),
          wordsSize_(out.wordsSize), highest_(out.highest) {}

    int Run(const char* text);

  private:
    int Fail(int n, const std::string& extra);
    int FailFromFault(int n) { return Fail(n, FromFault()); }
    // The text from 50 characters before the current position to the end: at position 80 it starts
    // at 30, at position 20 it is the whole condition.
    std::string FromFault() const {
        size_t from = pos_ > 50 ? pos_ - 50 : 0;
        return from < s_.size() ? s_.substr(from) : std::string();
    }
    bool Normal(const std::string& piece);
    void Words(const std::string& piece) {
        if (wordsOut_ == nullptr) return;
        // One character is kept for the terminating zero. A piece that does not fit is left out
        // whole and does not fail the condition, unlike in Normal.
        if ((int)(words_.size() + piece.size()) <= wordsSize_ - 1) words_ += piece;
    }
    // Gives 0 past the end, so looking one or two characters ahead needs no length check.
    char At(size_t i) const { return i < s_.size() ? s_[i] : 0; }
    int ReadName(std::string& name, size_t& nameStart);
    int CheckEntry(const std::string& typed, EntryFacts& f, std::string& stored);
    std::string NameForm(const std::string& stored) const;
    int ReadTerm();
    int ReadValue(const EntryFacts& f, const std::string& stored, bool negated);
    bool ReadWhole(long long& v);
    bool ReadDecimal(double& v);
    std::string ResponseText(const EntryFacts& f, int code);

    HWND hwnd_;
    int show_, clForm_, usage_, last_;
    char* normalOut_;
    int normalSize_;
    char* wordsOut_;
    int wordsSize_;
    int* highest_;
    std::string s_;
    size_t pos_ = 0;
    std::string normal_;
    std::string words_;
    int opens_ = 0;
    int closes_ = 0;
};

// Returns -1 in every case so that callers can write "return Fail(...)". The normal form is
// emptied, but words_ is kept, and Run hands over the words read so far.
int ConditionParser::Fail(int n, const std::string& extra) {
    if (show_) MessageShowText(hwnd_, n, extra.c_str(), MB_OK | MB_ICONEXCLAMATION);
    normal_.clear();
    return -1;
}

// Adds to the normal form; false (after message 430) when it would not leave two characters free.
bool ConditionParser::Normal(const std::string& piece) {
    normal_ += piece;
    // With a buffer of 100 the form may reach 98 characters. Without a buffer there is no limit,
    // and the condition is only checked.
    if (normalOut_ != nullptr && (int)normal_.size() > normalSize_ - 2) {
        Fail(430, FromFault());
        return false;
    }
    return true;
}

std::string ConditionParser::NameForm(const std::string& stored) const {
    if (!clForm_) {
        std::string s(1, '$');
        return s.append(stored);
    }
    // Large enough: a stored name has at most 39 characters, a grid element adds "%" and a letter,
    // and the CL form adds "$", two quotes and the zero, 45 in all.
    char out[80];
    EntryNameCL(stored.c_str(), out);
    return out;
}

// Reads an entry reference's name after an optional "$"; 0, or -1 after message 365.
int ConditionParser::ReadName(std::string& name, size_t& nameStart) {
    if (At(pos_) == '$') ++pos_;
    nameStart = pos_;
    char open = At(pos_);
    if (open == '[' || open == '\'') {
        char close = open == '[' ? ']' : '\'';
        size_t end = std::string::npos;
        // The closing mark must come within 32 characters, so an unclosed name does not run on
        // into a later reference. A name of 31 characters still passes here and is refused by the
        // length test at the end.
        for (size_t i = pos_ + 1; i < s_.size() && i <= pos_ + 32; ++i)
            if (s_[i] == close) {
                end = i;
                break;
            }
        if (end == std::string::npos || end == pos_ + 1) return Fail(365, s_.substr(nameStart));
        name = s_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
    } else {
        // A name without brackets or quotes runs to the next "/" or to the end of the text. A
        // filter without a value can therefore be followed by a connector only when its name is
        // bracketed or quoted.
        size_t end = s_.find('/', pos_);
        if (end == std::string::npos) end = s_.size();
        if (end == pos_) return Fail(365, s_.substr(nameStart));
        name = s_.substr(pos_, end - pos_);
        pos_ = end;
    }
    if (name.size() > 30) return Fail(365, s_.substr(nameStart));
    return 0;
}

// Looks a referenced name up and checks it; fills its stored spelling.
int ConditionParser::CheckEntry(const std::string& typed, EntryFacts& f, std::string& stored) {
    int n = FindEntryFacts(typed.c_str(), f);
    if (n < -1) return Fail(368, typed);
    // Recorded before the limit is tested, so the caller learns the highest entry even when
    // message 703 refuses it.
    if (highest_ != nullptr && n > *highest_) *highest_ = n;
    if (n > last_) return Fail(703, typed);
    // A grid element must be named with its column, "%" and one letter at the end. The rest of the
    // spelling comes from the index and the letter is made lower case, so GRID%B is stored as
    // GRID%b.
    if (f.kind == 1) {
        if (typed.size() < 2 || typed[typed.size() - 2] != '%') return Fail(374, typed);
        char letter = (char)tolower((unsigned char)typed.back());
        stored = std::string(f.name) + "%" + letter;
    } else {
        stored = f.name;
    }
    return 0;
}

bool ConditionParser::ReadWhole(long long& v) {
    return ReadWholeAt(s_, pos_, v);
}

bool ConditionParser::ReadDecimal(double& v) {
    return ReadDecimalAt(s_, pos_, v);
}

std::string ConditionParser::ResponseText(const EntryFacts& f, int code) {
    // The texts serve only the reading in words, so nothing is looked up when no words are wanted.
    // A failed lookup gives an empty text and no error.
    if (wordsOut_ == nullptr) return std::string();
    char text[501] = "";
    if (GetResponseText(hwnd_, &f.eds, code, 0, text, sizeof text) != 0) return std::string();
    return text;
}

// The value of a test after "/", the negation and the operator have been read.
int ConditionParser::ReadValue(const EntryFacts& f, const std::string& stored, bool negated) {
    (void)negated;
    int vt = f.valueType;
    char c = At(pos_);
    if (IsDigitOrMinus(c)) {
        // A number is allowed here for every value type but 3, which takes decimals below, and 5
        // and 6, which end in message 403.
        if (vt < 3 || vt == 4 || vt == 7 || vt == 8 || vt == 9) {
            long long low = 0;
            if (!ReadWhole(low)) return FailFromFault(403);
            // Codes may not exceed the number of responses: with 5 responses 5 passes and 6 is
            // refused. Code 0 is refused for type 2 but accepted for types 0 and 1.
            if (vt < 3 && (low > f.responses || (vt == 2 && low == 0))) return Fail(375, stored);
            // Two points make a range, as in 1..3. A single point is left in place, because Run
            // reads it as AND.
            if (At(pos_) == '.' && At(pos_ + 1) == '.') {
                pos_ += 2;
                if (!IsDigitOrMinus(At(pos_))) return Fail(375, stored);
                long long high = 0;
                if (!ReadWhole(high)) return Fail(375, stored);
                if (vt < 3 && (high > f.responses || (vt == 2 && high == 0))) return Fail(375, stored);
                // Equal ends are accepted, so 3..3 is a valid range; 4..3 gives message 379.
                if (high < low) return Fail(379, stored);
            }
            return 0;
        }
        if (vt == 3) {
            // ReadDecimalAt takes a point only when a digit follows, so 1.5..2.5 splits into 1.5
            // and 2.5.
            double low = 0;
            if (!ReadDecimal(low)) return FailFromFault(403);
            if (At(pos_) == '.' && At(pos_ + 1) == '.') {
                pos_ += 2;
                if (!IsDigitOrMinus(At(pos_))) return Fail(375, stored);
                double high = 0;
                if (!ReadDecimal(high)) return Fail(375, stored);
                if (high < low) return Fail(379, stored);
            }
            return 0;
        }
        return FailFromFault(403);
    }
    char u = (char)toupper((unsigned char)c);
    // The one letter accepted for every value type, filters included.
    if (u == 'B') {
        ++pos_;
        return 0;
    }
    if (u == 'S' || u == 'M') {
        if (vt != 2) return Fail(375, stored);
        ++pos_;
        return 0;
    }
    if (u == 'U') {
        if (vt != 3 && vt != 4 && vt != 7 && vt != 8 && vt != 9) return Fail(375, stored);
        ++pos_;
        return 0;
    }
    if (c == '\'') {
        if (vt != 5) return FailFromFault(403);
        size_t end = s_.find('\'', pos_ + 1);
        if (end == std::string::npos) return FailFromFault(403);
        // The width is compared with the text between the quotes, not counting the quotes.
        if ((int)(end - pos_ - 1) > f.width) return Fail(375, stored);
        pos_ = end + 1;
        return 0;
    }
    return FailFromFault(403);
}

int ConditionParser::ReadTerm() {
    // Opening brackets are only counted here; Run compares the count with that of the closing ones
    // when the text ends.
    while (At(pos_) == '(') {
        ++pos_;
        ++opens_;
        if (!Normal("(")) return -1;
        Words("(");
    }
    std::string typed;
    size_t nameStart = 0;
    if (ReadName(typed, nameStart) != 0) return -1;
    EntryFacts f;
    std::string stored;
    if (CheckEntry(typed, f, stored) != 0) return -1;
    if (!Normal(NameForm(stored))) return -1;
    if (!words_.empty()) Words(" ");

    if (At(pos_) != '/') {
        // Only a filter may stand without a value, and it is then read as response 1: [ADULT]
        // gives $ADULT/1 in the short form.
        if (f.kind != 3) return FailFromFault(403);
        if (!Normal("/1")) return -1;
        Words(ResponseText(f, 1));
        return 0;
    }
    ++pos_;
    bool negated = false;
    // The full word has to be tried first: the test for a single N would match it too and leave
    // "OT" to be read as a value.
    if (StartsNoCase(s_.c_str() + pos_, "NOT")) {
        negated = true;
        pos_ += 3;
    } else if (toupper((unsigned char)At(pos_)) == 'N') {
        negated = true;
        ++pos_;
    }
    size_t testStart = pos_;
    char op = 0;
    if (At(pos_) == '<' || At(pos_) == '>' || At(pos_) == '=') {
        op = At(pos_);
        // An operator followed by "[" compares two entries; any other text after it is read as a
        // value further down.
        if (At(pos_ + 1) == '[') {
            // Entry comparison.
            int vt = f.valueType;
            if (vt != 1 && vt != 3 && vt != 4 && vt != 8 && vt != 9) return Fail(375, stored);
            // Moves to the "[" itself; the name is then found under the same limits as in
            // ReadName.
            pos_ += 1;
            size_t start = pos_;
            size_t end = std::string::npos;
            for (size_t i = pos_ + 1; i < s_.size() && i <= pos_ + 32; ++i)
                if (s_[i] == ']') {
                    end = i;
                    break;
                }
            if (end == std::string::npos || end == pos_ + 1) return Fail(365, s_.substr(start));
            std::string typed2 = s_.substr(pos_ + 1, end - pos_ - 1);
            pos_ = end + 1;
            if (typed2.size() > 30) return Fail(365, s_.substr(start));
            EntryFacts g;
            std::string stored2;
            if (CheckEntry(typed2, g, stored2) != 0) return -1;
            // The words and the CL form have no separate negation, so it is folded into the
            // operator: NOT < becomes >= or .GE., and NOT = becomes != or .NE. The short form
            // keeps the "n", as in /n<[B].
            const char* wordOp = op == '<'   ? (negated ? ">=" : "<")
                                 : op == '>' ? (negated ? "<=" : ">")
                                             : (negated ? "!=" : "=");
            if (clForm_) {
                const char* clOp = op == '<'   ? (negated ? ".GE." : ".LT.")
                                   : op == '>' ? (negated ? ".LE." : ".GT.")
                                               : (negated ? ".NE." : ".EQ.");
                if (!Normal(std::string(clOp) + NameForm(stored2))) return -1;
            } else {
                if (!Normal(std::string("/") + (negated ? "n" : "") + op + "[" + stored2 + "]")) return -1;
            }
            Words(stored + wordOp + stored2);
            return 0;
        }
        if (op == '=') {
            // An equals sign before a value adds nothing and is dropped: /=3 is treated as /3 and
            // may also open a range such as /=1..3.
            ++pos_;
            op = 0;
        } else {
            // "<" and ">" need a number after them; letters and quoted texts cannot be ordered
            // here.
            if (!IsDigitOrMinus(At(pos_ + 1))) return FailFromFault(403);
            int vt = f.valueType;
            if (vt != 1 && vt != 3 && vt != 4 && vt != 7 && vt != 8 && vt != 9) return Fail(375, stored);
            ++pos_;
        }
    }
    // Taken after the negation and the operator, which are added again in their uniform spelling
    // when the piece is built.
    size_t valueStart = pos_;
    int vt = f.valueType;
    bool numeric = IsDigitOrMinus(At(pos_));
    // No range may follow an operator: read a single number then.
    if (op != 0) {
        if (vt == 3) {
            double d = 0;
            if (!ReadDecimal(d)) return FailFromFault(403);
        } else {
            long long v = 0;
            if (!ReadWhole(v)) return FailFromFault(403);
            if (vt < 3 && v > f.responses) return Fail(375, stored);
        }
    } else if (ReadValue(f, stored, negated) != 0) {
        return -1;
    }
    std::string value = s_.substr(valueStart, pos_ - valueStart);
    std::string shown = value;
    char first = (char)toupper((unsigned char)shown[0]);
    // Letters get one spelling, U as a capital and the others small. Numbers and quoted texts stay
    // as typed.
    if (!numeric && shown[0] != '\'') shown = first == 'U' ? "U" : std::string(1, (char)tolower(first));
    // NOT<5 becomes /n<5, and =3 becomes /3.
    std::string piece = std::string("/") + (negated ? "n" : "") + (op ? std::string(1, op) : "") + shown;
    if (!Normal(piece)) return -1;

    if (negated) Words("NOT ");
    long long low = 0, high = 0;
    bool codeTest = false;
    // Plain codes of filters and of types 1 and 2 are put into words by their response texts. For
    // 2..4, low is 2 and high is 4, and the texts of both are joined by "..".
    if (op == 0 && numeric && (f.kind == 3 || vt == 1 || vt == 2)) {
        size_t dots = value.find("..");
        // atoll stops at the first character that is no digit, so the whole range text gives its
        // lower end.
        low = atoll(value.c_str());
        high = dots == std::string::npos ? low : atoll(value.c_str() + dots + 2);
        // Code 0 is not looked up as a response and appears as it was typed.
        codeTest = low >= 1;
        if (codeTest) {
            Words(ResponseText(f, (int)low));
            if (dots != std::string::npos) Words(".." + ResponseText(f, (int)high));
        }
    }
    if (!codeTest) {
        // Starts after the negation, which has already been added as "NOT ", but includes an
        // operator, so <5 is shown with its sign.
        std::string asTyped = s_.substr(testStart, pos_ - testStart);
        if (vt == 5 && asTyped.size() >= 2 && asTyped[0] == '\'')
            asTyped = asTyped.substr(1, asTyped.size() - 2);
        Words(asTyped);
    }
    return 0;
}

int ConditionParser::Run(const char* text) {
    // Stays -1 when no entry is found in the text, as with a lone T or F.
    if (highest_ != nullptr) *highest_ = -1;
    // The copy at the end writes no terminating zero of its own; it relies on the buffer being
    // zeroed here.
    if (normalOut_ != nullptr && normalSize_ > 0) memset(normalOut_, 0, normalSize_);
    if (wordsOut_ != nullptr && wordsSize_ > 0) memset(wordsOut_, 0, wordsSize_);
    // Zeroed and one byte longer than the limit, so the text stays terminated even when strncpy
    // fills all 2048 characters. Anything beyond that is not read.
    char buf[kMaxCondition + 1] = "";
    if (text != nullptr) strncpy(buf, text, kMaxCondition);
    RemoveBlanks(buf);
    s_ = buf;
    int result = 0;

    // A lone T or F, or R when usage is 2, is a constant and is never looked up as an entry. A
    // filter with such a name can still be reached as $T or [T].
    if (s_.size() == 1) {
        char u = (char)toupper((unsigned char)s_[0]);
        const char* word = u == 'T'                    ? "True"
                           : u == 'F'                  ? "False"
                           : (u == 'R' && usage_ == 2) ? "Reject"
                                                       : nullptr;
        if (word != nullptr) {
            normal_ = std::string(1, u);
            words_ = word;
            pos_ = 1;
            // Constants skip the loop but still pass the length check and the copying at the end.
            goto done;
        }
    }
    // A null text arrives here as an empty one and gets the same message.
    if (s_.empty()) {
        result = Fail(365, "");
        goto done;
    }
    // Each pass takes one term, the closing brackets after it and one connector. The only way out
    // without an error is the end of the text right after a term or its brackets.
    for (;;) {
        if (ReadTerm() != 0) {
            result = -1;
            break;
        }
        bool full = false;
        while (!full && At(pos_) == ')') {
            ++pos_;
            ++closes_;
            full = !Normal(")");
            Words(")");
        }
        if (full) {
            result = -1;
            break;
        }
        if (pos_ >= s_.size()) {
            if (opens_ != closes_) result = FailFromFault(327);
            break;
        }
        const char* p = s_.c_str() + pos_;
        // AND and "." mean the same, as do OR and "+" below; the normal form has only the signs,
        // the words only AND and OR.
        if (StartsNoCase(p, "AND") || *p == '.') {
            pos_ += *p == '.' ? 1 : 3;
            if (!Normal(".")) {
                result = -1;
                break;
            }
            Words(" AND ");
        } else if (StartsNoCase(p, "OR") || *p == '+') {
            pos_ += *p == '+' ? 1 : 2;
            if (!Normal("+")) {
                result = -1;
                break;
            }
            Words(" OR ");
        } else {
            result = FailFromFault(403);
            break;
        }
        // A connector must be followed by another term, so a condition ending in AND or OR is
        // refused.
        if (pos_ >= s_.size()) {
            result = Fail(365, "");
            break;
        }
    }
done:
    if (result == 0 && normalOut_ != nullptr) {
        // Needed for the constants, which were put into normal_ without going through Normal.
        if ((int)normal_.size() > normalSize_ - 2) {
            pos_ = s_.size();
            result = Fail(430, FromFault());
        } else {
            memcpy(normalOut_, normal_.data(), normal_.size());
        }
    }
    // Done for failed conditions too, which hand over the words read up to the fault. They are cut
    // to the buffer and always terminated.
    if (wordsOut_ != nullptr && wordsSize_ > 0) {
        size_t n = words_.size() < (size_t)(wordsSize_ - 1) ? words_.size() : (size_t)(wordsSize_ - 1);
        memcpy(wordsOut_, words_.data(), n);
        wordsOut_[n] = 0;
    }
    return result;
}

} // namespace

int ParseCondition(HWND hwnd, int showMessages, int clForm, int usage, int lastEntryAllowed, const char* text,
                   char* normal, int normalSize, char* words, int wordsSize, int* highestEntry) {
    // An exception, such as one for lack of memory, becomes the ordinary error result and does not
    // reach the caller; no message is shown for it.
    try {
        ConditionParser parser({hwnd, showMessages, clForm, usage, lastEntryAllowed},
                               {normal, normalSize, words, wordsSize, highestEntry});
        return parser.Run(text);
    } catch (...) {
        return -1;
    }
}

// Writes the name with "$" in front, and in quotes unless it is an ASCII letter followed by ASCII
// letters and digits only: AGE2 gives $AGE2 and returns 5, Q%b gives $'Q%b' and returns 6.
// Trailing blanks are dropped. The buffer must hold the name and four more characters; a null or
// empty name gives an empty text and 0.
int EntryNameCL(const char* name, char* out) {
    out[0] = 0;
    if (name == nullptr || name[0] == 0) return 0;
    size_t len = strlen(name);
    while (len > 1 && name[len - 1] == ' ')
        --len;
    bool plain = isalpha((unsigned char)name[0]) && (unsigned char)name[0] < 128;
    for (size_t i = 1; plain && i < len; ++i)
        plain = (unsigned char)name[i] < 128 && isalnum((unsigned char)name[i]);
    std::string s(plain ? "$" : "$'");
    s.append(name, len);
    if (!plain) s.push_back('\'');
    memcpy(out, s.c_str(), s.size() + 1);
    return (int)s.size();
}

// Works in place on a field of fixed width: blanks outside quotes go, letters outside quotes
// become capitals, and the freed end is filled with blanks. In a field of 10, "a b 'c d'" becomes
// "AB'c d'" and three blanks, and 7 is returned. The function adds no terminating zero, so the
// caller must use the width or the returned length.
int RemoveBlanksUpper(char* field, int width) {
    int out = 0;
    bool quoted = false;
    for (int i = 0; i < width && field[i] != 0; ++i) {
        char c = field[i];
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == ' ') continue;
            c = (char)toupper((unsigned char)c);
        }
        field[out++] = c;
    }
    for (int i = out; i < width; ++i)
        field[i] = ' ';
    return out;
}

namespace {
char CharAt(const std::string& s, size_t i) {
    return i < s.size() ? s[i] : 0;
}
} // namespace

// Reads an optional minus and digits. The position and the value change only on success, so a
// caller can try something else at the same place.
bool ReadWholeAt(const std::string& s, size_t& pos, long long& v) {
    size_t p = pos;
    bool neg = CharAt(s, p) == '-';
    if (neg) ++p;
    if (!isdigit((unsigned char)CharAt(s, p))) return false;
    long long x = 0;
    while (isdigit((unsigned char)CharAt(s, p))) {
        // Keeps the value in range: below 10^17, ten times x plus 9 is still under 10^18. Further
        // digits are passed over without being added, so the position still ends after the whole
        // number.
        if (x < 100000000000000000LL) x = x * 10 + (CharAt(s, p) - '0');
        ++p;
    }
    v = neg ? -x : x;
    pos = p;
    return true;
}

// Digits, a point only when a digit follows it, and an exponent.
bool ReadDecimalAt(const std::string& s, size_t& pos, double& v) {
    size_t p = pos;
    if (CharAt(s, p) == '-') ++p;
    size_t digits = 0;
    while (isdigit((unsigned char)CharAt(s, p)))
        ++p, ++digits;
    // Without the look at the next character, the first point of a range or an AND point after a
    // number would be taken as a decimal point. In 1..5 this reads 1 and leaves "..5".
    if (CharAt(s, p) == '.' && isdigit((unsigned char)CharAt(s, p + 1))) {
        ++p;
        while (isdigit((unsigned char)CharAt(s, p)))
            ++p, ++digits;
    }
    // Digits on either side of the point are enough, so .5 is a number and a lone minus is not.
    if (digits == 0) return false;
    if (CharAt(s, p) == 'e' || CharAt(s, p) == 'E') {
        size_t q = p + 1;
        if (CharAt(s, q) == '+' || CharAt(s, q) == '-') ++q;
        // An "e" belongs to the number only with a digit after it or after its sign. From 2e+ this
        // takes 2 and leaves "e+" unread.
        if (isdigit((unsigned char)CharAt(s, q))) {
            while (isdigit((unsigned char)CharAt(s, q)))
                ++q;
            p = q;
        }
    }
    v = strtod(s.substr(pos, p - pos).c_str(), nullptr);
    pos = p;
    return true;
}

// Reads a name in brackets or quotes, or else up to the first character found in stops: with "+-"
// as stops, AGE+1 gives AGE and leaves the position on the plus. It fails only when a closing mark
// is missing. An empty name is returned as a success, so the caller must test for it.
bool ReadOperandNameAt(const std::string& s, size_t& pos, const char* stops, std::string& name) {
    char open = CharAt(s, pos);
    if (open == '[' || open == '\'') {
        size_t end = s.find(open == '[' ? ']' : '\'', pos + 1);
        if (end == std::string::npos) return false;
        name = s.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        return true;
    }
    size_t end = pos;
    while (end < s.size() && strchr(stops, s[end]) == nullptr)
        ++end;
    name = s.substr(pos, end - pos);
    pos = end;
    return true;
}
