// Arithmetic definitions, new entry names and table format lists.
#include "questionnaire/definition_checks.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "questionnaire/conditions.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"

namespace {

// Holds three separate checkers for typed texts. ParseArithmetic runs an ArithmeticParser, which
// removes blanks, walks the definition once from left to right and writes its normal or execution
// form as it goes; a fault found in the text shows a message and ends the walk with -1. Entry
// names pass through ReadName, which looks the entry up and demands the value type that fits the
// place. EntryNameCheck cleans a new name in place, and CheckFormatList follows a slash-separated
// list against the settings tables in lpads.
const int kMaxDefinition = 2048;

bool StartsNoCase(const char* p, const char* word) {
    // The opening bracket belongs to the words passed in, so an entry named MINUTES is not taken
    // for min(.
    return _strnicmp(p, word, strlen(word)) == 0;
}

// Score values of an entry's responses, "(v1,v2,...)", from its lines in the questionnaire image.
std::string ScoreValues(HWND hwnd, const EDS& index) {
    EDS work{};
    int position = index.nLineOffset;
    std::string s = "(";
    // Scores of 1, -DBL_MAX and 2.5 give "(1,U,2.5)"; an entry that cannot be read gives "()".
    if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, &work, &index, 1) == 0 && work.hglbRDS != nullptr) {
        const RDS* lprds = static_cast<const RDS*>(GlobalLock(work.hglbRDS));
        if (lprds != nullptr) {
            for (int i = 0; i < work.nResponses; ++i) {
                if (i > 0) s += ",";
                double v = lprds[i].dScore;
                if (v == -DBL_MAX) {
                    s += "U";
                } else {
                    char buf[40];
                    snprintf(buf, sizeof buf, "%.15g", v);
                    s += buf;
                }
            }
            GlobalUnlock(work.hglbRDS);
        }
    }
    EntryStorageFree(hwnd, &work);
    return s + ")";
}

// One object serves one Run: neither pos_ nor out_ is set back.
class ArithmeticParser {
  public:
    ArithmeticParser(HWND hwnd, int exec, int outSize) : hwnd_(hwnd), exec_(exec), outSize_(outSize) {}
    int Run(const char* text);
    const std::string& Output() const { return out_; }

  private:
    int Fail(int n) {
        // The text shown is the output so far, which tells how far the parse came. The fixed -1
        // lets callers return the result directly.
        MessageShowText(hwnd_, n, out_.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    // Appends to the output; false after message 430 when it would fill the buffer.
    bool Put(const std::string& piece) {
        if ((int)(out_.size() + piece.size()) > outSize_ - 1) {
            Fail(430);
            return false;
        }
        out_ += piece;
        return true;
    }
    char At(size_t i) const { return i < s_.size() ? s_[i] : 0; }
    int ReadName(const char* stops, int need, EDS& eds);
    bool ReadNumber(std::string& number);

    HWND hwnd_;
    int exec_;
    int outSize_;
    std::string s_;
    size_t pos_ = 0;
    std::string out_;
};

bool ArithmeticParser::ReadNumber(std::string& number) {
    size_t p = pos_;
    if (At(p) == '-') ++p;
    size_t digits = 0;
    while (isdigit((unsigned char)At(p)))
        ++p, ++digits;
    if (At(p) == '.') {
        ++p;
        while (isdigit((unsigned char)At(p)))
            ++p, ++digits;
    }
    if (digits == 0) return false;
    if (At(p) == 'e' || At(p) == 'E') {
        // An exponent needs at least one digit: in "2e" the e stays unread and Run then refuses it
        // with 326. pos_ moves on success alone.
        size_t q = p + 1;
        if (At(q) == '+' || At(q) == '-') ++q;
        if (isdigit((unsigned char)At(q))) {
            while (isdigit((unsigned char)At(q)))
                ++q;
            p = q;
        }
    }
    number = s_.substr(pos_, p - pos_);
    pos_ = p;
    return true;
}

// Reads one entry name, looks it up and checks its value type against need:
// 0 a plain operand (1, 3, 4, 8, 9), 1 ct( (2), 2 score( (1, 2). Writes its normal form.
int ArithmeticParser::ReadName(const char* stops, int need, EDS& eds) {
    // Skipping the $ lets names already in CL form be read again.
    if (At(pos_) == '$') ++pos_;
    std::string name;
    if (!ReadOperandNameAt(s_, pos_, stops, name)) return Fail(326);
    if (name.empty() || name.size() > 30) return Fail(326);
    int n = EntryFindByName(name.c_str(), &eds);
    if (n < -1) return Fail(326);
    // Type 0 fits none of the needs below, so a filter is refused in every place.
    int vt = eds.nKind == KIND_FILTER ? 0 : eds.nSubtype;
    bool ok = need == 1   ? vt == 2
              : need == 2 ? (vt == 1 || vt == 2)
                          : (vt == 1 || vt == 3 || vt == 4 || vt == 8 || vt == 9);
    if (!ok) return Fail(326);
    char cl[80];
    EntryNameCL(eds.szName, cl);
    return Put(cl) ? 0 : -1;
}

int ArithmeticParser::Run(const char* text) {
    char buf[kMaxDefinition + 1] = "";
    if (text != nullptr) strncpy(buf, text, kMaxDefinition);
    RemoveBlanks(buf);
    s_ = buf;
    if (s_.empty()) {
        out_.assign(1, '0');
        return 1;
    }
    // Counts grouping brackets; those of min(, max(, ct( and score( are used up inside their own
    // branches. A turn of the loop takes opening brackets, one operand, closing brackets and an
    // operator: in "(A+2)*3" open goes to 1, back to 0 after the 2, and the text ends validly
    // after the 3.
    int open = 0;
    for (;;) {
        while (At(pos_) == '(') {
            ++pos_;
            ++open;
            if (!Put("(")) return -1;
        }
        if (pos_ >= s_.size()) return Fail(326);
        const char* p = s_.c_str() + pos_;
        EDS eds{};
        // Where an operand is due, a minus can begin a number and nothing else: "5--3" is
        // accepted, "-A" is refused with 326.
        if (isdigit((unsigned char)*p) || *p == '-') {
            std::string number;
            if (!ReadNumber(number)) return Fail(326);
            if (!Put(number)) return -1;
        } else if (StartsNoCase(p, "min(") || StartsNoCase(p, "max(")) {
            std::string word = std::string(exec_ ? "%" : "") + (StartsNoCase(p, "min(") ? "min(" : "max(");
            pos_ += 4;
            if (!Put(word)) return -1;
            for (;;) {
                // Arguments are entry names throughout, so the 2 in min(A,2) is looked up as a
                // name. Unlike elsewhere, operators are not stop characters here.
                if (ReadName(",)", 0, eds) != 0) return -1;
                if (At(pos_) == ',') {
                    ++pos_;
                    if (!Put(",")) return -1;
                } else if (At(pos_) == ')') {
                    ++pos_;
                    if (!Put(")")) return -1;
                    break;
                } else {
                    return Fail(327);
                }
            }
        } else if (StartsNoCase(p, "ct(") || StartsNoCase(p, "score(")) {
            bool score = StartsNoCase(p, "score(");
            pos_ += score ? 6 : 3;
            // The execution form replaces the call by the name and its score values: score(Q1)
            // with scores 1 and 2 becomes $Q1(1,2).
            if (!Put(score ? (exec_ ? "" : "score(") : "ct(")) return -1;
            if (ReadName("+-*/)", score ? 2 : 1, eds) != 0) return -1;
            if (score && exec_ && !Put(ScoreValues(hwnd_, eds))) return -1;
            if (At(pos_) != ')') return Fail(327);
            ++pos_;
            // The execution form of score( has no opening bracket to close.
            if (!(score && exec_) && !Put(")")) return -1;
        } else {
            if (ReadName("+-*/)", 0, eds) != 0) return -1;
        }
        while (At(pos_) == ')') {
            ++pos_;
            if (--open < 0) return Fail(327);
            if (!Put(")")) return -1;
        }
        // The end has to be tested before strchr, which also finds the zero closing its string and
        // would take it for an operator. A bracket still open, as in "(A", gives 327.
        if (pos_ >= s_.size()) return open == 0 ? 0 : Fail(327);
        char c = At(pos_);
        if (strchr("+-*/", c) == nullptr) return Fail(326);
        ++pos_;
        if (!Put(std::string(1, c))) return -1;
    }
}

bool IsSpecial(char c, bool percent) {
    // c must not be 0, since strchr would find the closing zero; the caller's loop stays below
    // len.
    return strchr("$/[]()'\"", c) != nullptr || (percent && c == '%');
}

void DropBlanks(char* name) {
    int out = 0;
    for (int i = 0; name[i] != 0; ++i)
        if (name[i] != ' ') name[out++] = name[i];
    name[out] = 0;
}

} // namespace

int ParseArithmetic(HWND hwnd, const char* text, int executionForm, char* out, int outSize) {
    try {
        if (out != nullptr && outSize > 0) memset(out, 0, outSize);
        ArithmeticParser parser(hwnd, executionForm, outSize);
        int r = parser.Run(text);
        if (out != nullptr && outSize > 0) {
            const std::string& s = parser.Output();
            size_t n = s.size() < (size_t)(outSize - 1) ? s.size() : (size_t)(outSize - 1);
            memcpy(out, s.data(), n);
            out[n] = 0;
        }
        return r;
    } catch (...) {
        return -1;
    }
}

int EntryNameCheck(HWND hwnd, HWND hwndEdit, char* name) {
    int len = (int)strlen(name);
    len = RemoveBlanksUpper(name, len);
    if (len > 30) len = 30;
    // The field was blank-filled to its old width, so its end is set anew here; the cut to 30 also
    // makes it fit typed.
    name[len] = 0;
    char typed[31];
    strcpy(typed, name);
    bool corvane = lpads != nullptr && lpads->cSwitch[2] == 'M';
    bool fault = false;
    if (len == 0) {
        MessageShow(hwnd, 365, MB_OK | MB_ICONEXCLAMATION);
        fault = true;
    }
    auto specials = [&](bool percent) {
        bool found = false;
        for (int i = 0; i < len; ++i)
            if (IsSpecial(name[i], percent)) {
                // A blank keeps len and the positions unchanged while the checks run; DropBlanks
                // closes the gaps at the end.
                name[i] = ' ';
                found = true;
            }
        if (found) {
            MessageShowText(hwnd, 363, typed, MB_OK | MB_ICONEXCLAMATION);
            fault = true;
        }
    };
    if (!corvane) specials(true);
    if (len > 0 && name[0] == 'X') {
        name[0] = ' ';
        MessageShowText(hwnd, 364, typed, MB_OK | MB_ICONEXCLAMATION);
        fault = true;
    }
    if (corvane) specials(false);
    if (!fault) return 0;
    DropBlanks(name);
    if (hwndEdit != nullptr) {
        SetWindowTextA(hwndEdit, name);
        SetFocus(hwndEdit);
    }
    return -1;
}

int CheckFormatList(HWND, int mode, char* list) {
    if (list == nullptr || lpads == nullptr) return -1;
    int len = (int)strlen(list);
    // A list of nothing but slashes and blanks becomes empty and counts as valid.
    while (len > 0 && (list[len - 1] == '/' || list[len - 1] == ' '))
        list[--len] = 0;
    int p = 0;
    bool first = true;
    while (p < len) {
        if (!first) {
            if (list[p] != '/') return -1;
            ++p;
        }
        first = false;
        bool notForm = false;
        if (list[p] == 'N') {
            notForm = true;
            ++p;
        }
        if (p + 3 > len) return -1;
        int f = -1;
        // Names lie side by side, three characters each, so setting i starts at 3 * i. Slots of
        // type 0 are passed over.
        for (int i = 0; i < SETFMT_COUNT; ++i)
            if (lpads->nSetfmtType[i] != 0 && _strnicmp(lpads->cSetfmtName + 3 * i, list + p, 3) == 0) {
                f = i;
                break;
            }
        if (f < 0) return -1;
        const char* setting = lpads->cSetfmtName + 3 * f;
        if (mode == 2 && strncmp(setting, "ITB", 3) != 0 && strncmp(setting, "ITC", 3) != 0 &&
            strncmp(setting, "ITR", 3) != 0 && strncmp(setting, "WFS", 3) != 0)
            return -1;
        p += 3;
        int type = lpads->nSetfmtType[f];
        if (type == SETFMT_NUMERIC) {
            bool optional = strncmp(setting, "ANC", 3) == 0 || strncmp(setting, "ANR", 3) == 0 ||
                            strncmp(setting, "CHI", 3) == 0 || strncmp(setting, "PRO", 3) == 0;
            // These settings may stand without a number. "NANC5" also leaves here, but its 5 then
            // stands where the next turn wants a slash, which gives -1.
            if (optional && (p >= len || list[p] == '/' || notForm)) continue;
            if (notForm) return -1;
            if (list[p] == 'U') {
                ++p;
                continue;
            }
            int q = p;
            if (list[q] == '-') ++q;
            int digits = 0;
            long v = 0;
            while (q < len && isdigit((unsigned char)list[q])) {
                // v stops growing once above 32000, so long digit strings cannot overflow it;
                // 32000 passes and 32001 is refused below.
                if (v <= 32000) v = v * 10 + (list[q] - '0');
                ++q;
                ++digits;
            }
            if (digits == 0 || v > 32000) return -1;
            p = q;
        } else if (type == SETFMT_CHARACTER) {
            if (notForm) return -1;
            // The value is one character in quotes; stepping over all three at once lets a slash
            // between the quotes be the value.
            if (p + 3 > len || list[p] != '\'' || list[p + 2] != '\'') return -1;
            p += 3;
        }
        // Logical settings take no value; the N form is allowed.
    }
    return 0;
}
