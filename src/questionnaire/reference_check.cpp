// Entry reference check: reads every entry's lines from the questionnaire image and lists the
// references that cannot work.
#include "questionnaire/reference_check.h"

#include <commctrl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "questionnaire/conditions.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/text_convert.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"
#include "reference_check_ids.h"
#include "common/program.h"
#include "shell_ids.h"

namespace {

// Line codes of ZWFNextCodedLine used here.
enum : int {
    CODE_X = 3,
    CODE_Q = 4,
    CODE_F = 5,
    CODE_G = 6,
    CODE_V = 8,
    CODE_B = 102,
    CODE_Y = 107,
    CODE_END = 99,
};

const int kHelpScanBox = 2120;
// Window-list kind of the faulty-references dialog: a modeless dialog the message loop serves.
const int kScanBoxKind = 100;
// Set on the dialog only after AddWindowToList succeeded, so that WM_DESTROY takes it off the
// window list only if it was put there.
const char kListedProp[] = "ZarpoWindowListed";

void Copy(char* dst, size_t size, const std::string& s) {
    snprintf(dst, size, "%s", s.c_str());
}

// Tables are shown with "#" before the name, which tells them apart from other entries in the
// fault list.
std::string HolderName(const EDS* e) {
    return e->nKind == KIND_TABLE ? std::string("#") + e->szName : std::string(e->szName);
}

// A filter counts as type 0 whatever its subtype holds, which puts it in the "vt <= 2" group of
// the checks below.
int ValueType(const EDS& e) {
    return e.nKind == KIND_FILTER ? 0 : e.nSubtype;
}

bool DigitOrMinus(char c) {
    return (c >= '0' && c <= '9') || c == '-';
}

// The variable's own value-list flag ("S V F"), read from the questionnaire image.
bool HasValueList(HWND hwnd, const EDS* holder) {
    // The flag is held in the QDS, so the holder's lines are read into a scratch entry. The line
    // position is a copy and the holder stays unchanged. If reading or locking fails the answer is
    // false, and the scratch storage is freed in each case.
    EDS work{};
    int32_t position = holder->nLineOffset;
    bool flag = false;
    if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &position, &work, holder, 0) == 0 && work.hglbQDS != nullptr) {
        const QDS* lpqds = static_cast<const QDS*>(GlobalLock(work.hglbQDS));
        if (lpqds != nullptr) {
            flag = lpqds->bValueList != 0;
            GlobalUnlock(work.hglbQDS);
        }
    }
    EntryStorageFree(hwnd, &work);
    return flag;
}

// Checks one condition in a single pass from left to right. Run alternates between Term, which
// reads one "name/test", and the connector after it; pos_ is the shared reading place. Faults
// about which entry is named are recorded and the scan goes on, while a fault in the form of the
// text goes through Stop and ends it.
class ConditionScan {
  public:
    ConditionScan(HWND hwnd, FaultList* list, const EDS* holder, int last)
        : hwnd_(hwnd), list_(list), holder_(holder), last_(last), entry_(HolderName(holder)) {}
    int Run(const char* text);

  private:
    // Gives 0 past the end, so looking one or two characters ahead needs no length test.
    char At(size_t i) const { return i < s_.size() ? s_[i] : 0; }
    // A fault that ends the scan.
    int Stop(int fault, const std::string& refersTo) {
        FaultListAdd(hwnd_, list_, fault, 2, entry_.c_str(), refersTo.c_str());
        // FaultListAdd raises nWorst to 3 when it runs out of memory. Passing 3 up, in place of 2,
        // makes the callers give up the whole check.
        return list_->nWorst >= 3 ? 3 : 2;
    }
    bool ReadWhole(long long& v);
    bool ReadDecimal(double& v);
    int Term();
    int Value(bool known, int vt, int responses, int width, const std::string& name);

    HWND hwnd_;
    FaultList* list_;
    const EDS* holder_;
    // Highest entry number the condition can reach back from: the entry with this very number
    // gives fault 60, a later one fault 61.
    int last_;
    std::string entry_;
    std::string s_;
    size_t pos_ = 0;
    // Opening brackets less closing ones, looked at only when the text ends. "(A/1" ends at 1 and
    // "A/1)" at -1, and both give fault 64.
    int open_ = 0;
};

bool ConditionScan::ReadWhole(long long& v) {
    return ReadWholeAt(s_, pos_, v);
}

bool ConditionScan::ReadDecimal(double& v) {
    return ReadDecimalAt(s_, pos_, v);
}

// The value of a test; 0 when accepted, else the scan's result after the fault.
// An entry that was not found has its value read without the checks of its value type.
int ConditionScan::Value(bool known, int vt, int responses, int width, const std::string& name) {
    char c = At(pos_);
    if (DigitOrMinus(c)) {
        // Type 3 takes decimals, types up to 2 and 4, 7, 8 and 9 whole numbers, and other types
        // refuse a bare number with 62. An unknown entry is read as whole because its type cannot
        // be told.
        bool whole = !known || vt <= 2 || vt == 4 || vt == 7 || vt == 8 || vt == 9;
        if (known && !whole && vt != 3) return Stop(62, name);
        if (whole) {
            long long low = 0;
            if (!ReadWhole(low)) return Stop(62, name);
            // For types up to 2 the number is a response number. With 5 responses, 6 gives fault
            // 63 for each of them, while 0 is refused only for type 2.
            if (known && vt <= 2 && (low > responses || (vt == 2 && low == 0))) return Stop(63, name);
            // Two dots make a range, as in "1..3". A single dot is left in place, because Run
            // takes it as a connector between terms.
            if (At(pos_) == '.' && At(pos_ + 1) == '.') {
                pos_ += 2;
                long long high = 0;
                if (!DigitOrMinus(At(pos_)) || !ReadWhole(high)) return Stop(62, name);
                if (known && vt <= 2 && (high > responses || (vt == 2 && high == 0))) return Stop(63, name);
                // The upper end may equal the lower one: "3..3" is accepted and "5..3" gives fault
                // 63.
                if (high < low) return Stop(63, name);
            }
        } else {
            double low = 0;
            if (!ReadDecimal(low)) return Stop(62, name);
            if (At(pos_) == '.' && At(pos_ + 1) == '.') {
                pos_ += 2;
                double high = 0;
                if (!DigitOrMinus(At(pos_)) || !ReadDecimal(high)) return Stop(62, name);
                if (low > high) return Stop(63, name);
            }
        }
        return 0;
    }
    if (c == 'B') {
        ++pos_;
        return 0;
    }
    if (c == 'S' || c == 'M') {
        if (known && vt != 2) return Stop(62, name);
        ++pos_;
        return 0;
    }
    if (c == 'U') {
        if (known && vt != 3 && vt != 4 && vt != 7 && vt != 8 && vt != 9) return Stop(62, name);
        ++pos_;
        return 0;
    }
    if (c == '\'') {
        if (known && vt != 5) return Stop(62, name);
        size_t end = s_.find('\'', pos_ + 1);
        if (end == std::string::npos) return Stop(63, name);
        // The text between the quotes may be as long as the entry's width. With width 3, 'ABC'
        // passes and 'ABCD' gives fault 62; a missing closing quote gives 63.
        if (known && (int)(end - pos_ - 1) > width) return Stop(62, name);
        pos_ = end + 1;
        return 0;
    }
    return Stop(62, name);
}

// Reads opening brackets, a name and its test, and leaves pos_ on what follows. 0 means that Run
// may go on; any other value is the result of the scan.
int ConditionScan::Term() {
    while (At(pos_) == '(') {
        ++pos_;
        ++open_;
    }
    if (At(pos_) == '$') ++pos_;
    std::string name;
    char first = At(pos_);
    // A name in brackets or quotes may hold "/" and connectors. A bare name runs up to the next
    // "/" or the end of the text, so a filter without a value needs brackets when anything follows
    // it.
    if (first == '[' || first == '\'') {
        size_t end = s_.find(first == '[' ? ']' : '\'', pos_ + 1);
        if (end == std::string::npos || end == pos_ + 1) return Stop(58, "");
        name = s_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
    } else {
        size_t end = s_.find('/', pos_);
        if (end == std::string::npos) end = s_.size();
        if (end == pos_) return Stop(58, "");
        name = s_.substr(pos_, end - pos_);
        pos_ = end;
    }
    if (name.size() > 30) return Stop(58, "");

    EDS e{};
    int n = EntryFindByName(name.c_str(), &e);
    // Only a result below -1 means not found. An entry found with -1 has no number to compare, so
    // it passes without the order checks.
    bool known = n >= -1;
    if (!known) {
        FaultListAdd(hwnd_, list_, 59, 2, entry_.c_str(), name.c_str());
    } else if (n >= 0 && n == last_) {
        FaultListAdd(hwnd_, list_, 60, 2, entry_.c_str(), name.c_str());
    } else if (n > last_) {
        // A later entry is allowed when the holder is a variable with a value list. HasValueList
        // reads the image, so it is asked last and only for a variable.
        if (!(holder_->nKind == KIND_VARIABLE && HasValueList(hwnd_, holder_)))
            FaultListAdd(hwnd_, list_, 61, 2, entry_.c_str(), name.c_str());
    }
    if (list_->nWorst >= 3) return 3;

    int vt = known ? ValueType(e) : 0;
    // A filter is treated as having one response, so 0 and 1 pass and 2 gives fault 63.
    int responses = known ? (e.nKind == KIND_FILTER ? 1 : e.nResponses) : 0;
    if (known && e.nKind == KIND_GRID) {
        // A grid cannot be tested as a whole. Its name must end in "%" and one more character, as
        // in "G%3", and that element is then checked like a type 2 entry.
        if (name.size() < 2 || name[name.size() - 2] != '%') return Stop(58, name);
        vt = 2;
    }
    if (At(pos_) != '/') {
        // Only a known filter may stand without "/" and a value.
        if (known && e.nKind == KIND_FILTER) return 0;
        return Stop(58, name);
    }
    ++pos_;
    // "NOT" has to be tried before "N"; otherwise the N alone would be taken and "OT" read as the
    // value.
    if (s_.compare(pos_, 3, "NOT") == 0)
        pos_ += 3;
    else if (At(pos_) == 'N')
        ++pos_;
    char op = At(pos_);
    if (op == '<' || op == '>' || op == '=') {
        // A comparison with another entry is checked for its form only: there must be a closing
        // bracket and something before it.
        if (At(pos_ + 1) == '[') {
            size_t end = s_.find(']', pos_ + 2);
            if (end == std::string::npos || end == pos_ + 2) return Stop(58, "");
            pos_ = end + 1;
            return 0;
        }
        ++pos_;
        // "=" goes on to Value, so "=1..3" is read just like "1..3". "<" and ">" need a single
        // number, and they are refused for filters and type 2.
        if (op != '=') {
            bool typeOk = !known || vt == 1 || vt == 3 || vt == 4 || vt == 7 || vt == 8 || vt == 9;
            if (!typeOk || !DigitOrMinus(At(pos_))) return Stop(62, name);
            // No range after an operator: a single number.
            if (known && vt == 3) {
                double d;
                if (!ReadDecimal(d)) return Stop(62, name);
            } else {
                long long v;
                if (!ReadWhole(v)) return Stop(62, name);
                // Only type 1 can get here with vt up to 2. With 5 responses "<5" passes and "<6"
                // gives fault 63.
                if (known && vt <= 2 && v > responses) return Stop(63, name);
            }
            return 0;
        }
    }
    return Value(known, vt, responses, known ? e.nWidth : 0, name);
}

int ConditionScan::Run(const char* text) {
    char field[LINE_SIZE];
    snprintf(field, sizeof field, "%s", text ? text : "");
    // Blanks go and letters become capitals before the scan, so keywords match however they were
    // typed. "A/1 and B/2" becomes "A/1ANDB/2", which splits into A/1, AND and B/2.
    int len = RemoveBlanksUpper(field, LINE_SIZE - 1);
    field[len] = 0;
    s_ = field;
    // These single letters are complete conditions; "R" is one only for a variable. An empty text
    // gets no such exception and ends in Term with fault 58.
    if (s_.size() == 1) {
        if (s_ == "T" || s_ == "F") return 0;
        if (s_ == "R" && holder_->nKind == KIND_VARIABLE) return 0;
    }
    for (;;) {
        int r = Term();
        if (r != 0) return r;
        while (At(pos_) == ')') {
            ++pos_;
            --open_;
        }
        if (pos_ >= s_.size()) {
            if (open_ != 0) FaultListAdd(hwnd_, list_, 64, 2, entry_.c_str(), "");
            // This is the worst level of the whole list, including faults that earlier entries
            // added, and not the result of this condition alone.
            return list_->nWorst;
        }
        if (s_.compare(pos_, 3, "AND") == 0)
            pos_ += 3;
        else if (s_.compare(pos_, 2, "OR") == 0)
            pos_ += 2;
        else if (At(pos_) == '.' || At(pos_) == '+')
            ++pos_;
        else
            return Stop(58, "");
        if (list_->nWorst >= 3) return 3;
    }
}

// Checks an expression as operands joined by + - * /. An operand is a number, a name, a min( or
// max( list, or a ct( or score( call. Brackets for grouping are stepped over and not matched. As
// in ConditionScan, bad names are recorded and the scan goes on, while bad form stops it.
class ArithmeticScan {
  public:
    ArithmeticScan(HWND hwnd, FaultList* list, int n, const std::string& entry)
        : hwnd_(hwnd), list_(list), n_(n), entry_(entry) {}
    int Run(const char* text);

  private:
    char At(size_t i) const { return i < s_.size() ? s_[i] : 0; }
    int Stop(int fault) {
        FaultListAdd(hwnd_, list_, fault, 2, entry_.c_str(), "");
        return list_->nWorst >= 3 ? 3 : 2;
    }
    // One name with its look-up; need 0 plain (1, 3, 4, 8, 9), 1 ct( (2), 2 score( (1, 2).
    int Name(const char* stops, int need);

    HWND hwnd_;
    FaultList* list_;
    int n_;
    std::string entry_;
    std::string s_;
    size_t pos_ = 0;
};

int ArithmeticScan::Name(const char* stops, int need) {
    if (At(pos_) == '$') ++pos_;
    std::string name;
    if (!ReadOperandNameAt(s_, pos_, stops, name)) return Stop(65);
    if (name.empty() || name.size() > 30) return Stop(65);
    EDS e{};
    int n = EntryFindByName(name.c_str(), &e);
    // Below -1 is not found (66), the entry's own number is a reference to itself (67) and a
    // higher number is an entry that comes later (68).
    if (n < -1)
        FaultListAdd(hwnd_, list_, 66, 2, entry_.c_str(), name.c_str());
    else if (n == n_)
        FaultListAdd(hwnd_, list_, 67, 2, entry_.c_str(), name.c_str());
    else if (n > n_)
        FaultListAdd(hwnd_, list_, 68, 2, entry_.c_str(), name.c_str());
    if (list_->nWorst >= 3) return 3;
    // The type is tested only for entries with a number. A type that does not fit the place gives
    // 69 without a name, and the scan goes on.
    if (n >= 0) {
        int vt = ValueType(e);
        bool ok = need == 1   ? vt == 2
                  : need == 2 ? (vt == 1 || vt == 2)
                              : (vt == 1 || vt == 3 || vt == 4 || vt == 8 || vt == 9);
        if (!ok) FaultListAdd(hwnd_, list_, 69, 2, entry_.c_str(), "");
    }
    return 0;
}

int ArithmeticScan::Run(const char* text) {
    char field[LINE_SIZE];
    snprintf(field, sizeof field, "%s", text ? text : "");
    // Case is kept here, unlike in conditions, which is why the function names below are compared
    // without regard to it.
    RemoveBlanks(field);
    s_ = field;
    for (;;) {
        while (At(pos_) == '(')
            ++pos_;
        // A decimal number is skipped.
        const char* start = s_.c_str() + pos_;
        char* end = nullptr;
        // strtod also accepts words such as "inf" and "nan". Testing the first character keeps an
        // entry whose name begins like that from being read as a number.
        bool number = DigitOrMinus(*start) || *start == '.';
        if (number) {
            strtod(start, &end);
            number = end != start && !isalpha((unsigned char)*start);
        }
        if (number) {
            pos_ += end - start;
        } else if (_strnicmp(start, "min(", 4) == 0 || _strnicmp(start, "max(", 4) == 0) {
            pos_ += 4;
            // Every argument is read as an entry name, also where a number stands. After each one
            // only a comma or the closing bracket may follow, else fault 64.
            for (;;) {
                int r = Name(" ,/)", 0);
                if (r != 0) return r;
                if (At(pos_) == ',') {
                    ++pos_;
                    continue;
                }
                if (At(pos_) == ')') {
                    ++pos_;
                    break;
                }
                return Stop(64);
            }
        } else if (_strnicmp(start, "ct(", 3) == 0 || _strnicmp(start, "score(", 6) == 0) {
            // Both calls take exactly one name. ct( needs an entry of type 2, score( one of type 1
            // or 2.
            bool score = _strnicmp(start, "score(", 6) == 0;
            pos_ += score ? 6 : 3;
            int r = Name(" +-*/)", score ? 2 : 1);
            if (r != 0) return r;
            if (At(pos_) != ')') return Stop(64);
            ++pos_;
        } else {
            int r = Name(" +-*/)", 0);
            if (r != 0) return r;
        }
        while (At(pos_) == ')')
            ++pos_;
        if (pos_ >= s_.size()) return list_->nWorst;
        // strchr would also find the zero that At gives at the end, so the test for the end just
        // before must stay first. An operator with nothing after it, as in "A+", gives fault 65.
        if (strchr("+-*/", At(pos_)) == nullptr || pos_ + 1 >= s_.size()) return Stop(65);
        ++pos_;
        if (list_->nWorst >= 3) return 3;
    }
}

// Name of a bracketed reference: after the first "[", up to the next "]" or the end.
bool BracketedName(const char* text, std::string& name) {
    const char* open = strchr(text, '[');
    if (open == nullptr) return false;
    const char* close = strchr(open + 1, ']');
    name = close ? std::string(open + 1, close - open - 1) : std::string(open + 1);
    // An empty name counts as no reference, so ScanEntryText reports nothing for "[]".
    return !name.empty();
}

} // namespace

// Adds one fault and makes the block one item larger. The level is raised before anything is
// stored, so nWorst is right even when the item finds no room. Returns -1 only when memory fails,
// and nWorst is then 3.
int FaultListAdd(HWND hwnd, FaultList* list, int fault, int level, const char* entry, const char* refersTo) {
    if (level > list->nWorst) list->nWorst = level;
    if (list->hglbFaults == nullptr) {
        list->hglbFaults = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(FaultItem));
        if (list->hglbFaults == nullptr) {
            MessageShow(hwnd, 102, MB_OK | MB_ICONEXCLAMATION);
            list->nCount = 0;
            list->nWorst = 3;
            return -1;
        }
    } else {
        // A full list drops further faults without a message, and the check still goes on to find
        // the worst level.
        if (list->nCount >= FAULT_LIST_MAX) return 0;
        // If this fails the old block is still valid and still in the list, so the faults found so
        // far can be freed in the usual way.
        HGLOBAL grown = GlobalReAlloc(list->hglbFaults, (list->nCount + 1) * sizeof(FaultItem),
                                      GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (grown == nullptr) {
            MessageShow(hwnd, 102, MB_OK | MB_ICONEXCLAMATION);
            list->nWorst = 3;
            return -1;
        }
        list->hglbFaults = grown;
    }
    // The block is locked only while the item is written, because a later GlobalReAlloc may move
    // it.
    FaultItem* items = static_cast<FaultItem*>(GlobalLock(list->hglbFaults));
    if (items == nullptr) {
        MessageShow(hwnd, 102, MB_OK | MB_ICONEXCLAMATION);
        list->nWorst = 3;
        return -1;
    }
    FaultItem& item = items[list->nCount];
    memset(&item, 0, sizeof item);
    // The fault number is also the number of the string resource that FaultListShowText loads as
    // its explanation.
    item.nFault = fault;
    Copy(item.szEntry, sizeof item.szEntry, entry ? entry : "");
    Copy(item.szRefersTo, sizeof item.szRefersTo, refersTo ? refersTo : "");
    ++list->nCount;
    GlobalUnlock(list->hglbFaults);
    return 0;
}

int ScanCondition(HWND hwnd, FaultList* list, const EDS* holder, int lastAllowed, const char* text) {
    // The scans build strings, which can throw when memory runs out. That is turned into level 3,
    // so no exception leaves this function and the entry loops stop.
    try {
        ConditionScan scan(hwnd, list, holder, lastAllowed);
        return scan.Run(text);
    } catch (...) {
        list->nWorst = 3;
        return 3;
    }
}

int ScanArithmetic(HWND hwnd, FaultList* list, int n, const char* text) {
    try {
        // The entry is read only for the name shown with its faults; its number n is what decides
        // which names come too late.
        EDS e{};
        EntryGetByNumber(n, &e);
        ArithmeticScan scan(hwnd, list, n, e.szName);
        return scan.Run(text);
    } catch (...) {
        list->nWorst = 3;
        return 3;
    }
}

// Checks one reference of entry n and returns the worst level of the whole list. Conditions and
// arithmetic go to their own scans. For the other kinds the first bracketed name is looked up, and
// its place, kind and type must suit the use.
int ScanEntryText(HWND hwnd, FaultList* list, int kind, int n, const char* text) {
    EDS self{};
    EntryGetByNumber(n, &self);
    if (kind == SCAN_CONDITION) return ScanCondition(hwnd, list, &self, n, text);
    if (kind == SCAN_ARITHMETIC) return ScanArithmetic(hwnd, list, n, text);
    std::string name;
    if (!BracketedName(text, name)) return list->nWorst;
    EDS e{};
    // A name over 30 characters cannot name an entry: it is reported as not found.
    int found = name.size() <= 30 ? EntryFindByName(name.c_str(), &e) : -2;
    bool element = false;
    // If the full name is unknown, a name ending in "%" and one character is tried without those
    // two: "G%3" is looked up as "G". That is why up to 32 characters are let through here.
    if (found < -1 && name.size() >= 3 && name.size() <= 32 && name[name.size() - 2] == '%') {
        found = EntryFindByName(name.substr(0, name.size() - 2).c_str(), &e);
        element = found >= 0;
    }
    const char* entry = self.szName;
    if (kind == SCAN_ROUTING) {
        int fault = 0;
        // Routing must lead forward to a whole entry of a kind below KIND_FILTER. From entry 5 a
        // jump to 7 is fine, to 5 gives 53 and to 3 gives 54.
        if (found < 0 || e.nKind >= KIND_FILTER)
            fault = 51;
        else if (element)
            fault = 52;
        else if (found == n)
            fault = 53;
        else if (found < n)
            fault = 54;
        // Routing faults have level 1 and all others level 2; CheckReportFaults chooses its
        // question by this.
        if (fault) FaultListAdd(hwnd, list, fault, 1, entry, name.c_str());
        return list->nWorst;
    }
    int fault = 0;
    // A filter reference has to point the other way from routing: an entry after n gives 57. The
    // kind and type are tested last, when the entry is known to exist and to stand early enough.
    if (found < 0)
        fault = 55;
    else if (found > n)
        fault = 57;
    else if (element)
        fault = 56;
    else if (kind == SCAN_FILTER && e.nKind != KIND_FILTER)
        fault = 56;
    else if (kind == SCAN_RESPONSE_FILTER && ValueType(e) > 2)
        fault = 56;
    if (fault) FaultListAdd(hwnd, list, fault, 2, entry, name.c_str());
    return list->nWorst;
}

// Reads on from the entry's first line until a line that ends the entry or the end of the image.
// What it finds goes into list and the return value is 0 in all cases, so callers have to look at
// nWorst.
int ScanEntryLines(HWND hwnd, FaultList* list, int n, const EDS* lpeds) {
    int position = lpeds->nLineOffset;
    char text[LINE_SIZE];
    int vt = ValueType(*lpeds);
    for (;;) {
        // Tested before each line, so that level 3 from any scan stops the reading at once.
        if (list->nWorst >= 3) return 0;
        int code = ZWFNextCodedLine(&position, text, sizeof text);
        if (code == CODE_END) return 0;
        switch (code) {
        case CODE_Q:
        case CODE_F:
        case CODE_G:
        case CODE_V:
            // On these four codes an "E" at the start of the text closes the entry. Without this
            // stop the lines of the next entry would be checked under this one's name.
            if (text[0] == 'E') return 0;
            break;
        case CODE_B:
            if (text[0] == '[' || text[0] == 'Q')
                ScanEntryText(hwnd, list, SCAN_FILTER, n, text);
            else if (text[0] == 'R')
                ScanEntryText(hwnd, list, SCAN_RESPONSE_FILTER, n, text);
            else if (text[0] == 'E')
                return 0;
            break;
        case CODE_Y:
            // The value type decides how the text is read: above 2 it is an expression, else a
            // condition.
            ScanEntryText(hwnd, list, vt > 2 ? SCAN_ARITHMETIC : SCAN_CONDITION, n, text);
            break;
        case CODE_X:
            if (text[0] == 'Q') ScanEntryText(hwnd, list, SCAN_ROUTING, n, text);
            break;
        default:
            break;
        }
    }
}

// A null list, an index outside the list or a missing string clears the text, so no explanation of
// another fault stays on show.
void FaultListShowText(HWND hdlg, const FaultList* list, int index) {
    char text[256] = "";
    if (list != nullptr && index >= 0 && index < list->nCount) {
        const FaultItem* items = static_cast<const FaultItem*>(GlobalLock(list->hglbFaults));
        if (items != nullptr) {
            if (LoadStringA(GetModuleHandleA(nullptr), items[index].nFault, text, sizeof text) <= 0)
                text[0] = 0;
            GlobalUnlock(list->hglbFaults);
        }
    }
    SetDlgItemTextA(hdlg, IDC_SCAN_TEXT, text);
}

INT_PTR CALLBACK CheckProgress(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// The old cursor goes back to the caller, who must hand it to CheckProgressClose. A box that could
// not be created gives null, which the step and close functions accept, so the check runs without
// it.
HWND CheckProgressOpen(HWND hwnd, const char* title, HCURSOR* oldCursor) {
    *oldCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    HWND progress = CreateDialogParamA(GetModuleHandleA(nullptr), "PROGRESSBOX", hwnd, CheckProgress, 0);
    if (progress != nullptr) {
        SetDlgItemTextA(progress, IDC_PROGRESS_TEXT, title);
        SendDlgItemMessageA(progress, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        SendDlgItemMessageA(progress, IDC_PROGRESS_BAR, PBM_SETPOS, 0, 0);
    }
    return progress;
}

void CheckProgressStep(HWND progress, int* shown, int n, int count, const char* name) {
    // The product is made in 64 bits so that it cannot overflow. Entry 7 of 250 gives 700 / 250 =
    // 2 percent. count must not be 0, which holds for a call from inside a loop over the entries.
    int percent = (int)((int64_t)n * 100 / count);
    // The box is redrawn only when the whole percentage changes, which keeps a long check from
    // spending its time on it.
    if (percent != *shown && progress != nullptr) {
        *shown = percent;
        SendDlgItemMessageA(progress, IDC_PROGRESS_BAR, PBM_SETPOS, percent, 0);
        SetDlgItemTextA(progress, IDC_PROGRESS_TEXT2, name);
    }
}

void CheckProgressClose(HWND progress, HCURSOR oldCursor) {
    if (progress != nullptr) {
        SetDlgItemTextA(progress, IDC_PROGRESS_TEXT2, "{end}");
        SendDlgItemMessageA(progress, IDC_PROGRESS_BAR, PBM_SETPOS, 100, 0);
        DestroyWindow(progress);
    }
    SetCursor(oldCursor);
}

// Takes over both memory blocks: they go to the dialog if it opens and are freed here if not. The
// caller must not use hglbFD or the list's faults afterwards.
int CheckReportFaults(HWND hwnd, HGLOBAL hglbFD, FaultList* list, const char* name, int show) {
    int worst = list->nWorst;
    // The list is copied into global memory because the dialog is modeless and outlives the
    // caller's local variable.
    FaultList* stored = static_cast<FaultList*>(GlobalLock(hglbFD));
    if (stored != nullptr) {
        *stored = *list;
        GlobalUnlock(hglbFD);
    }
    bool open = false;
    if (worst == 0) {
        if (show) MessageShowText(hwnd, 313, name, MB_OK | MB_ICONINFORMATION);
    } else if (worst <= 2) {
        // With show set the list opens without a question; otherwise the user is asked first.
        // Level 3 never opens it, since the check was not completed.
        open = show != 0 ||
               MessageShowText(hwnd, worst == 1 ? 314 : 315, name, MB_YESNO | MB_ICONQUESTION) == IDYES;
    } else {
        MessageShowText(hwnd, 323, name, MB_OK | MB_ICONINFORMATION);
    }
    // The early return leaves both blocks alone, as the dialog now owns them and frees them in
    // WM_DESTROY.
    if (open && stored != nullptr && FaultListOpen(hwnd, hglbFD) != nullptr) return worst;
    FreeGlobalHandle(hwnd, &list->hglbFaults, "hglbFaults");
    FreeGlobalHandle(hwnd, &hglbFD, "hglbFD");
    return worst;
}

INT_PTR CALLBACK FaultListDialog(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    // This is null until WM_INITDIALOG has stored the handle, so WM_DESTROY tests it before
    // freeing.
    HGLOBAL hglbFD = reinterpret_cast<HGLOBAL>(GetWindowLongPtrA(hdlg, GWLP_USERDATA));
    switch (msg) {
    case WM_INITDIALOG: {
        hglbFD = reinterpret_cast<HGLOBAL>(lParam);
        SetWindowLongPtrA(hdlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hglbFD));
        HWND listBox = GetDlgItem(hdlg, IDC_SCAN_LIST);
        INT tab = 70;
        SendMessageA(listBox, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tab));
        FaultList* list = static_cast<FaultList*>(GlobalLock(hglbFD));
        if (list != nullptr) {
            const FaultItem* items =
                list->hglbFaults ? static_cast<const FaultItem*>(GlobalLock(list->hglbFaults)) : nullptr;
            // Lines are added in the order of the array, and the selected index is later used
            // directly as the array index. The list box must therefore not sort.
            for (int i = 0; items != nullptr && i < list->nCount; ++i) {
                std::string line = std::string(items[i].szEntry) + "\t" + items[i].szRefersTo;
                SendMessageA(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
            }
            if (items != nullptr) GlobalUnlock(list->hglbFaults);
            // Selecting a line by message sends no LBN_SELCHANGE, so the text for the first fault
            // is set here.
            FaultListShowText(hdlg, list, 0);
            GlobalUnlock(hglbFD);
        }
        SendMessageA(listBox, LB_SETCURSEL, 0, 0);
        SetFocus(listBox);
        // FALSE tells Windows to keep the focus that was just set on the list box.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_SCAN_LIST:
            if (HIWORD(wParam) == LBN_SELCHANGE) {
                int sel = (int)SendDlgItemMessageA(hdlg, IDC_SCAN_LIST, LB_GETCURSEL, 0, 0);
                FaultList* list = static_cast<FaultList*>(GlobalLock(hglbFD));
                FaultListShowText(hdlg, list, sel);
                if (list != nullptr) GlobalUnlock(hglbFD);
            }
            return TRUE;
        case IDOK:
        case IDCANCEL:
            // The dialog is modeless, so it is closed with DestroyWindow and not with EndDialog.
            DestroyWindow(hdlg);
            return TRUE;
        case IDC_SCAN_HELP:
            ShowHelpTopic(hdlg, kHelpScanBox);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        DestroyWindow(hdlg);
        return TRUE;
    case WM_DESTROY:
        if (RemovePropA(hdlg, kListedProp) != nullptr) DelWindowFromList(GetWindow(hdlg, GW_OWNER), hdlg);
        if (hglbFD != nullptr) {
            FaultList* list = static_cast<FaultList*>(GlobalLock(hglbFD));
            if (list != nullptr) {
                HGLOBAL faults = list->hglbFaults;
                // The inner handle is taken out of the list while that is still locked. The faults
                // must be freed first, as their handle is stored inside the outer block.
                list->hglbFaults = nullptr;
                GlobalUnlock(hglbFD);
                FreeGlobalHandle(hdlg, &faults, "hglbFaults");
            }
            FreeGlobalHandle(hdlg, &hglbFD, "hglbFD");
            SetWindowLongPtrA(hdlg, GWLP_USERDATA, 0);
        }
        return FALSE;
    }
    return FALSE;
}

// Null means that no dialog took the memory, and hglbFD still belongs to the caller.
HWND FaultListOpen(HWND hwnd, HGLOBAL hglbFD) {
    HWND dlg = CreateDialogWide(GetModuleHandleA(nullptr), "SCANBOX", hwnd, FaultListDialog,
                                reinterpret_cast<LPARAM>(hglbFD));
    // Without a place in the window list the dialog still works, only without dialog keys.
    if (dlg != nullptr && AddWindowToList(hwnd, dlg, kScanBoxKind, 0) == 0)
        SetPropA(dlg, kListedProp, (HANDLE)1);
    return dlg;
}

// Runs the same scan as ScanEntryReferences without progress box, question or fault dialog. Only
// the level is wanted, so the collected faults are freed before it is returned.
int EntryReferenceLevel(HWND hwnd) {
    FaultList list{};
    for (int n = 0; n < nEntries && list.nWorst < 3; ++n) {
        EDS e{};
        if (EntryGetByNumber(n, &e) < 0) continue;
        if (e.nKind >= KIND_GRID && e.nKind <= KIND_VARIABLE) ScanEntryLines(hwnd, &list, n, &e);
    }
    FreeGlobalHandle(hwnd, &list.hglbFaults, "hglbFaults");
    return list.nWorst;
}

int ScanEntryReferences(HWND hwnd, int show) {
    // The block for the dialog is allocated before the scan, so a lack of memory shows at once and
    // not after a long check.
    HGLOBAL hglbFD = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(FaultList));
    if (hglbFD == nullptr) {
        MessageShow(nullptr, 102, MB_OK | MB_ICONEXCLAMATION);
        return 3;
    }
    HCURSOR oldCursor = nullptr;
    HWND progress = CheckProgressOpen(hwnd, "Checking entry references", &oldCursor);
    FaultList list{};
    int shown = 0;
    for (int n = 0; n < nEntries; ++n) {
        EDS e{};
        // Entries that cannot be read are passed over without a fault and without a progress step.
        if (EntryGetByNumber(n, &e) < 0) continue;
        CheckProgressStep(progress, &shown, n, nEntries, e.szName);
        if (e.nKind >= KIND_GRID && e.nKind <= KIND_VARIABLE) ScanEntryLines(hwnd, &list, n, &e);
        if (list.nWorst >= 3) break;
    }
    CheckProgressClose(progress, oldCursor);

    // From here on CheckReportFaults is responsible for the memory, so nothing is freed in this
    // function.
    return CheckReportFaults(hwnd, hglbFD, &list, szProjectName, show);
}
