// Condition and expression evaluation over the values of the current record.
#include "routing/conditions_eval.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "questionnaire/conditions.h"
#include "common/messages.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "records/items.h"

namespace {

// Differs from -1, which means unresolved, and from real item indexes, which start at 0. Code that
// needs a real item can therefore test for a negative number.
constexpr int ITEM_IOBS = -2;
// Marks a missing integer in the value store. Being the smallest 64-bit number, it sorts below
// every other integer.
constexpr int64_t MISS64 = INT64_MIN;

// Governs a value that was answered but stored as missing: true keeps it missing, false makes it
// count as 0. Entries without an answer follow UnansweredIsMissing instead.
bool MissingStaysMissing() {
    return lpads->cSwitch[9] == 'E';
}
bool UnansweredIsMissing() {
    return lpads->cSwitch[13] == 'F';
}

// A resolved entry reference.
struct Ref {
    // The serial has no place in the value store, so its slot stays null. Test item for ITEM_IOBS
    // before reading through slot.
    int item = -1; // ITEM_IOBS for the serial
    int kind = 0;
    int type = 0;
    int width = 0; // codes for code entries, characters otherwise
    bool answered = false;
    // Points into dds->lpValues and owns nothing, so a Ref must not outlive that buffer.
    const unsigned char* slot = nullptr;
};

// real tells which member holds the number: d when true, i when false.
struct Value {
    bool real = false;
    double d = 0;
    int64_t i = 0;
};

bool IsCodeType(int type) {
    return type == VALUE_SINGLE || type == VALUE_MULTIPLE;
}

// IOBS is tried before the listed items, so it hides an item of that name while a serial location
// is set. Without one, the name is looked up like any other.
bool ResolveName(DDS* dds, const std::string& name, Ref* ref) {
    if (lstrcmpiA(name.c_str(), "IOBS") == 0 && lpads->nSerialLocation > 0) {
        ref->item = ITEM_IOBS;
        ref->kind = KIND_QUESTION;
        ref->type = VALUE_INTEGER;
        ref->width = lpads->nSerialWidth;
        ref->answered = true;
        return true;
    }
    int item = FindListedItem(dds, name.c_str());
    if (item < 0) return false;
    const IDS& d = dds->pdsAll[item];
    // An item without storage, or a record without a value buffer, is reported as an unknown name,
    // so later code can read slot without a check.
    if (ItemSlotSize(d.nKind, d.nValueType, d.nWidth, d.nExtent) <= 0 || dds->lpValues == nullptr)
        return false;
    ref->item = item;
    ref->kind = d.nKind;
    ref->type = d.nValueType;
    ref->width = IsCodeType(d.nValueType) ? d.nExtent : d.nWidth;
    ref->answered = d.nState == 3 || d.nState == 4;
    ref->slot = dds->lpValues + d.nValueOffset;
    return true;
}

// Codes count from 1 and fill each byte from its low bit: code 1 is bit 0 of byte 0, code 10 is
// bit 1 of byte 1. A code below 1 must not be passed.
bool Bit(const unsigned char* slot, int code) {
    return (slot[(code - 1) / 8] >> ((code - 1) % 8)) & 1;
}

int CodesSet(const Ref& r) {
    int n = 0;
    for (int c = 1; c <= r.width; ++c)
        if (Bit(r.slot, c)) ++n;
    return n;
}

// Loads a value by the missing-value rules; false for types that have no such value.
bool LoadValue(DDS* dds, const Ref& r, bool right, Value* v) {
    *v = Value();
    // Must come before the type switch, because the serial is typed as an integer but has no slot
    // to copy from.
    if (r.item == ITEM_IOBS) {
        v->i = dds->key.nSerial;
        return true;
    }
    if (r.kind == KIND_FILTER) {
        v->i = r.answered ? r.slot[0] : 0;
        return true;
    }
    switch (r.type) {
    // An unanswered single code is 0 whatever the switches say, so 0 stands for no code chosen.
    case VALUE_SINGLE:
        v->i = r.answered ? SlotGet32(r.slot) : 0;
        return true;
    case VALUE_REAL:
        v->real = true;
        // A missing real is -DBL_MAX. The two switches act separately: one decides for an
        // unanswered entry, the other for an answered one that holds the missing mark.
        if (!r.answered) {
            v->d = UnansweredIsMissing() ? -DBL_MAX : 0;
        } else {
            memcpy(&v->d, r.slot, 8);
            if (v->d == -DBL_MAX && !MissingStaysMissing()) v->d = 0;
        }
        return true;
    case VALUE_INTEGER:
        if (!r.answered) {
            v->i = UnansweredIsMissing() ? MISS64 : 0;
        } else {
            memcpy(&v->i, r.slot, 8);
            if (v->i == MISS64 && !MissingStaysMissing()) v->i = 0;
        }
        return true;
    case VALUE_VERBATIM:
    case VALUE_DATE:
    case VALUE_TIME: {
        bool verbatim = r.type == VALUE_VERBATIM;
        // The missing mark depends on the side of the comparison: MISS64 on the left, INT32_MIN
        // widened on the right. Two missing dates therefore compare as less, not as equal.
        const int64_t missing = right ? (int64_t)INT32_MIN : MISS64;
        if (!r.answered) {
            v->i = verbatim || UnansweredIsMissing() ? missing : 0;
            // A verbatim entry ignores both switches and is missing whenever it has no answer or
            // holds INT32_MIN.
            return true;
        }
        int32_t raw = SlotGet32(r.slot);
        if (raw == INT32_MIN)
            v->i = verbatim || MissingStaysMissing() ? missing : 0;
        else
            v->i = raw;
        return true;
    }
    // Text and multiple-code entries end here; CompareEntries relies on the false result to refuse
    // them on its right side.
    default:
        return false;
    }
}

// Reads a reference at p: "[" name "]", "'" name "'", or a bare name ending at one of the stops.
// 0 read, -1 syntax fault, -2 unknown name (the name is returned).
int ReadReference(DDS* dds, const char* s, int* p, const char* stops, Ref* ref, std::string* name) {
    // Works on a copy of the position, so a syntax fault leaves *p where it was. An unknown name
    // does move *p past the reference.
    int at = *p;
    if (s[at] == '$') ++at;
    name->clear();
    if (s[at] == '[' || s[at] == '\'') {
        char close = s[at] == '[' ? ']' : '\'';
        int start = at + 1, end = start;
        // The limit stops a search for a lost closing mark. It still lets 31 characters through,
        // and the length test below then refuses anything over 30.
        while (s[end] != 0 && s[end] != close && end - at < 32)
            ++end;
        if (s[end] != close) return -1;
        name->assign(s + start, end - start);
        at = end + 1;
    } else {
        int end = at;
        // The end of the text is tested first because strchr would also find the terminating zero
        // in stops. With empty stops a bare name runs to the end of the text.
        while (s[end] != 0 && strchr(stops, s[end]) == nullptr)
            ++end;
        name->assign(s + at, end - at);
        at = end;
    }
    if (name->empty() || name->size() > 30) return -1;
    *p = at;
    // Reporting is left to the caller: Condition shows message 426 with the name, while Expression
    // only sets its fault flag.
    return ResolveName(dds, *name, ref) ? 0 : -2;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal floating-point number; a point directly after the digits belongs to it.
bool ReadReal(const char* s, int* p, double* out) {
    // On failure *p stays unchanged. For 1.0..2.5 the first call reads 1.0 and leaves both points
    // for the caller's range test.
    int at = *p;
    if (!(IsDigit(s[at]) || s[at] == '-' || s[at] == '+')) return false;
    int start = at;
    if (s[at] == '-' || s[at] == '+') ++at;
    int digits = 0;
    while (IsDigit(s[at]))
        ++at, ++digits;
    if (s[at] == '.') {
        ++at;
        while (IsDigit(s[at]))
            ++at, ++digits;
    }
    // Digits on either side of the point count, so -.5 is a number while a lone sign is not.
    if (digits == 0) return false;
    // The exponent is taken only if a digit follows; otherwise the E stays in the text for the
    // caller.
    if (s[at] == 'E' || s[at] == 'e') {
        int e = at + 1;
        if (s[e] == '-' || s[e] == '+') ++e;
        if (IsDigit(s[e])) {
            while (IsDigit(s[e]))
                ++e;
            at = e;
        }
    }
    *out = strtod(std::string(s + start, at - start).c_str(), nullptr);
    *p = at;
    return true;
}

// Takes a minus but, unlike ReadReal, no plus.
bool ReadInteger(const char* s, int* p, int64_t* out) {
    int at = *p;
    bool negative = false;
    if (s[at] == '-') negative = true, ++at;
    if (!IsDigit(s[at])) return false;
    uint64_t v = 0;
    while (IsDigit(s[at])) {
        uint64_t next = v * 10 + (uint64_t)(s[at] - '0');
        // The division detects a wrapped 64-bit product and the second test applies the signed
        // limit. The largest value is 9223372036854775807; with a minus the magnitude may be one
        // higher, which gives INT64_MIN, the same bits as MISS64.
        if (next / 10 != v || next > (uint64_t)INT64_MAX + (negative ? 1u : 0u)) return false;
        v = next;
        ++at;
    }
    *out = negative ? (int64_t)(0 - v) : (int64_t)v;
    *p = at;
    return true;
}

// Decides which entries may be compared by size. A filter passes whatever its type field holds,
// while text, verbatim and multiple-code entries do not.
bool NumericComparable(const Ref& r) {
    return r.type == VALUE_SINGLE || r.type == VALUE_REAL || r.type == VALUE_INTEGER ||
           r.type == VALUE_DATE || r.type == VALUE_TIME || r.kind == KIND_FILTER;
}

// A parser that evaluates as it reads. The methods share s and p, each moves p past what it used,
// and -1 from any of them ends the evaluation as faulty. The letters of tests and joiners are
// matched as capitals, so the text must go through Normalise first.
struct Condition {
    HWND hwnd;
    DDS* dds;
    const char* s;
    int p = 0;
    bool ignoreCase = false;

    // One term; 1 or 0, -1 faulty.
    int Term() {
        Ref ref;
        std::string name;
        // Has to be worked out before ReadReference moves p. A bare name ends only at a slash or
        // the end of the text, so a filter followed by a joiner must be in brackets or quotes.
        bool bare = s[p] != '[' && s[p] != '\'' && !(s[p] == '$' && (s[p + 1] == '[' || s[p + 1] == '\''));
        int r = ReadReference(dds, s, &p, "/", &ref, &name);
        if (r == -2) {
            MessageShowText(hwnd, 426, name.c_str(), MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        if (r < 0) return -1;
        bool negate = false;
        if (s[p] != '/') {
            // Only a filter can stand without a test; it is true when answered and its first byte
            // is not zero.
            if (ref.kind != KIND_FILTER) return -1;
            if (!bare) negate = Negation();
            int v = ref.answered && ref.slot[0] != 0 ? 1 : 0;
            return negate ? 1 - v : v;
        }
        ++p;
        negate = Negation();
        int v = Test(ref);
        if (v < 0) return -1;
        return negate ? 1 - v : v;
    }

    // Accepts N or NOT in either case. If OT does not follow, only the N is used and the rest is
    // left for the next step.
    bool Negation() {
        if (s[p] != 'N' && s[p] != 'n') return false;
        ++p;
        if ((s[p] == 'O' || s[p] == 'o') && (s[p + 1] == 'T' || s[p + 1] == 't')) p += 2;
        return true;
    }

    int Test(const Ref& ref) {
        char sign = 0;
        if (s[p] == '<' || s[p] == '>' || s[p] == '=') {
            sign = s[p];
            // A bracket after the sign means another entry, so [A]/<[B] compares two entries and
            // [A]/<5 compares with a number.
            if (s[p + 1] == '[') {
                ++p;
                return CompareEntries(ref, sign);
            }
            ++p;
            // Equality is the default test, so /=3 and /3 follow the same path from here on.
            if (sign == '=')
                sign = 0;
            else if (!NumericComparable(ref) || !(IsDigit(s[p]) || s[p] == '-'))
                return -1;
        }
        char c = s[p];
        if (sign == 0 && !IsDigit(c) && c != '-') return ValueTest(ref);
        if (!IsDigit(c) && c != '-') return -1;
        // Has to precede the type tests, because a filter's type field does not describe its
        // value.
        if (ref.kind == KIND_FILTER || IsCodeType(ref.type)) return CodeTest(ref, sign);
        if (ref.type == VALUE_REAL) {
            double a, b = 0;
            if (!ReadReal(s, &p, &a)) return -1;
            bool range = false;
            if (s[p] == '.' && s[p + 1] == '.') {
                p += 2;
                if (sign != 0 || !(IsDigit(s[p]) || s[p] == '-') || !ReadReal(s, &p, &b) || a > b) return -1;
                range = true;
            }
            // A value that loads as missing is -DBL_MAX, so it passes a < test against any larger
            // number. The integer branch behaves the same way with MISS64.
            Value v;
            LoadValue(dds, ref, false, &v);
            if (range) return a <= v.d && v.d <= b;
            if (sign == '<') return v.d < a;
            if (sign == '>') return v.d > a;
            return v.d == a;
        }
        if (ref.type == VALUE_INTEGER || ref.type == VALUE_DATE || ref.type == VALUE_TIME) {
            int64_t a, b = 0;
            if (!ReadInteger(s, &p, &a)) return -1;
            bool range = false;
            // Two points make a range and one point is the joiner "and": 3..7 is a range, while in
            // 3.[B]/4 the point is left for Joiner. A range takes no < or > and must not run
            // downwards.
            if (s[p] == '.' && s[p + 1] == '.') {
                p += 2;
                if (sign != 0 || !ReadInteger(s, &p, &b) || a > b) return -1;
                range = true;
            }
            Value v;
            LoadValue(dds, ref, false, &v);
            if (range) return a <= v.i && v.i <= b;
            if (sign == '<') return v.i < a;
            if (sign == '>') return v.i > a;
            return v.i == a;
        }
        return -1;
    }

    int CodeTest(const Ref& ref, char sign) {
        int64_t k, e = 0;
        if (!ReadInteger(s, &p, &k)) return -1;
        bool multi = ref.kind != KIND_FILTER && ref.type == VALUE_MULTIPLE;
        // A code above the entry's width is a fault in the condition, not a false result. Zero is
        // allowed for a single code, where it tests for no choice, but not for a multiple one.
        if (k > ref.width || (multi && k <= 0)) return -1;
        bool range = false;
        if (s[p] == '.' && s[p + 1] == '.') {
            p += 2;
            if (sign != 0 || !ReadInteger(s, &p, &e) || e < k || e > ref.width) return -1;
            range = true;
        }
        if (multi) {
            if (sign != 0) return -1;
            if (!ref.answered) return 0;
            // One set code inside the range is enough: with codes 2 and 5 set, 4..6 is true.
            for (int64_t c = k; c <= (range ? e : k); ++c)
                if (Bit(ref.slot, (int)c)) return 1;
            return 0;
        }
        Value v;
        LoadValue(dds, ref, false, &v);
        if (range) return k <= v.i && v.i <= e;
        if (sign == '<') return v.i < k;
        if (sign == '>') return v.i > k;
        return v.i == k;
    }

    int ValueTest(const Ref& ref) {
        char c = s[p];
        if (c == '\'') {
            if (ref.type != VALUE_TEXT || ref.kind == KIND_FILTER) return -1;
            // There is no escape for the quote, so the compared text cannot contain one.
            const char* end = strchr(s + p + 1, '\'');
            if (end == nullptr) return -1;
            std::string text(s + p + 1, end - (s + p + 1));
            p = (int)(end - s) + 1;
            // Text that could never fit the entry is a fault, even when the entry is unanswered.
            if ((int)text.size() > ref.width) return -1;
            if (!ref.answered) return 0;
            const char* stored = (const char*)ref.slot;
            return (ignoreCase ? lstrcmpiA(stored, text.c_str()) : strcmp(stored, text.c_str())) == 0;
        }
        ++p;
        Value v;
        switch (c) {
        case 'B':
            // B is true for zero or nothing stored. Numbers go through LoadValue, so one that
            // loads as missing is not zero and fails the test.
            if (ref.kind == KIND_FILTER || ref.type == VALUE_SINGLE) {
                LoadValue(dds, ref, false, &v);
                return v.i == 0;
            }
            switch (ref.type) {
            case VALUE_MULTIPLE:
                return !ref.answered || CodesSet(ref) == 0;
            case VALUE_REAL:
                LoadValue(dds, ref, false, &v);
                return v.d == 0;
            case VALUE_INTEGER:
            case VALUE_DATE:
            case VALUE_TIME:
                LoadValue(dds, ref, false, &v);
                return v.i == 0;
            case VALUE_TEXT:
                return !ref.answered || ref.slot[0] == 0;
            case VALUE_VERBATIM:
                // Read directly from the slot, because LoadValue would return the missing mark,
                // not 0, for an empty verbatim entry.
                return !ref.answered || SlotGet32(ref.slot) == INT32_MIN;
            default:
                return -1;
            }
        case 'M':
        case 'S':
            if (ref.kind == KIND_FILTER || ref.type != VALUE_MULTIPLE) return -1;
            if (!ref.answered) return 0;
            // With codes 1 and 4 set, M is true and S is false; with none set, both are false.
            return c == 'M' ? CodesSet(ref) > 1 : CodesSet(ref) == 1;
        case 'U':
            if (ref.kind == KIND_FILTER) return -1;
            if (ref.type == VALUE_REAL) {
                LoadValue(dds, ref, false, &v);
                return v.d == -DBL_MAX;
            }
            // U follows the switches: an unanswered integer counts only when UnansweredIsMissing
            // is true. Dates are loaded as a left side, so MISS64 is the mark to test for them
            // too.
            if (ref.type == VALUE_INTEGER || ref.type == VALUE_DATE || ref.type == VALUE_TIME) {
                LoadValue(dds, ref, false, &v);
                return v.i == MISS64;
            }
            return -1;
        default:
            return -1;
        }
    }

    int CompareEntries(const Ref& left, char sign) {
        if (!NumericComparable(left)) return -1;
        Ref right;
        std::string name;
        int r = ReadReference(dds, s, &p, "", &right, &name);
        if (r == -2) {
            MessageShowText(hwnd, 426, name.c_str(), MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        if (r < 0) return -1;
        Value a, b;
        if (!LoadValue(dds, left, false, &a) || !LoadValue(dds, right, true, &b)) return -1;
        // One real side turns both into doubles, so integers beyond 2 to the power 53 may lose
        // their last digits. Two whole numbers are compared exactly.
        if (a.real || b.real) {
            double x = a.real ? a.d : (double)a.i, y = b.real ? b.d : (double)b.i;
            return sign == '<' ? x < y : sign == '>' ? x > y : x == y;
        }
        return sign == '<' ? a.i < b.i : sign == '>' ? a.i > b.i : a.i == b.i;
    }

    // Joiner at p: 1 and, 2 or, 0 none.
    int Joiner() {
        if (s[p] == '.') return p += 1, 1;
        if (s[p] == '+') return p += 1, 2;
        if (strncmp(s + p, "AND", 3) == 0) return p += 3, 1;
        if (strncmp(s + p, "OR", 2) == 0) return p += 2, 2;
        return 0;
    }

    // No joiner yet means the first term of a level. Terms combine strictly from left to right,
    // with no precedence for "and": 1+0.0 is (1 or 0) and 0, which gives 0.
    static int Combine(int sofar, int joiner, int term) {
        if (joiner == 0) return term;
        return joiner == 1 ? (sofar && term) : (sofar || term);
    }

    // Brackets use an explicit stack. For A+(B.C) with values 0, 1, 1 the bracket saves result 0
    // and joiner 2, the inside gives 1, and the closing bracket combines 0 or 1 into 1. Each term
    // is read even when the result is already settled, so a fault further on is still found.
    int Run() {
        struct Frame {
            int result, joiner;
        };
        std::vector<Frame> stack;
        int result = 0, joiner = 0;
        for (;;) {
            while (s[p] == '(') {
                stack.push_back({result, joiner});
                result = 0;
                joiner = 0;
                ++p;
            }
            int t = Term();
            if (t < 0) return -1;
            result = Combine(result, joiner, t);
            while (s[p] == ')') {
                // A closing bracket without an opening one is a fault; the test at the end of the
                // text catches the reverse case.
                if (stack.empty()) return -1;
                Frame f = stack.back();
                stack.pop_back();
                result = Combine(f.result, f.joiner, result);
                ++p;
            }
            if (s[p] == 0) return stack.empty() ? result : -1;
            joiner = Joiner();
            // Two terms without a joiner, or a joiner with nothing after it, make the condition
            // faulty.
            if (joiner == 0 || s[p] == 0) return -1;
        }
    }
};

// Normalises the text in place and ends it where the kept characters end.
void Normalise(char* text) {
    // Changes the caller's buffer, which must be writable. The terminator is set from the returned
    // length so that parsing stops at the last kept character.
    int n = RemoveBlanksUpper(text, (int)strlen(text));
    text[n] = 0;
}

struct Expression {
    DDS* dds;
    const char* s;
    int p = 0;
    double def;
    bool fault = false;

    static bool Missing(double v) { return v == -DBL_MAX; }

    double EntryValue(const Ref& r) {
        if (r.item == ITEM_IOBS) return (double)dds->key.nSerial;
        // A filter without an answer can become def here, whereas LoadValue gives it 0. A single
        // code is 0 in both.
        if (!r.answered) {
            if (r.kind != KIND_FILTER && r.type == VALUE_SINGLE) return 0;
            return UnansweredIsMissing() || r.type == VALUE_VERBATIM ? def : 0;
        }
        // Entries of the variable kind keep a missing value whatever the switch says; for other
        // kinds, except verbatim, it decides.
        bool keep = r.kind == KIND_VARIABLE || r.type == VALUE_VERBATIM || MissingStaysMissing();
        if (r.kind == KIND_FILTER) return r.slot[0];
        switch (r.type) {
        case VALUE_SINGLE:
            return SlotGet32(r.slot);
        case VALUE_REAL: {
            double d;
            memcpy(&d, r.slot, 8);
            return Missing(d) ? (keep ? def : 0) : d;
        }
        case VALUE_INTEGER: {
            int64_t i;
            memcpy(&i, r.slot, 8);
            return i == MISS64 ? (keep ? def : 0) : (double)i;
        }
        case VALUE_DATE:
        case VALUE_TIME: {
            int32_t i = SlotGet32(r.slot);
            return i == INT32_MIN ? (keep ? def : 0) : (double)i;
        }
        // Text, multiple-code and verbatim entries have no number: they give def if missing is
        // kept, otherwise 0.
        default:
            return keep ? def : 0;
        }
    }

    // A failed reference only sets fault, without a message. Run checks the flag after each
    // operand and gives up with def.
    bool Ref_(const char* stops, Ref* r) {
        std::string name;
        if (ReadReference(dds, s, &p, stops, r, &name) != 0) {
            fault = true;
            return false;
        }
        return true;
    }

    bool Close() {
        if (s[p] != ')') {
            fault = true;
            return false;
        }
        ++p;
        return true;
    }

    // Scores are not in the record, so the entry's definition is read from the store on each call.
    // From EntryReadIn onwards, every way out must free the work copy, including the failed read.
    double Score(const Ref& r) {
        if (!r.answered || r.item < 0) return def;
        if (r.type != VALUE_SINGLE && r.type != VALUE_MULTIPLE) return def;
        int code = 0;
        if (r.type == VALUE_SINGLE) {
            code = SlotGet32(r.slot);
            if (code <= 0) return def;
        }
        EDS index{};
        if (EntryGetByNumber(dds->pdsAll[r.item].nEntry, &index) < 0) return def;
        EDS work{};
        int32_t position = index.nLineOffset;
        if (EntryReadIn(nullptr, SOURCE_ZWF, nullptr, &position, &work, &index, 1) != 0) {
            EntryStorageFree(nullptr, &work);
            return def;
        }
        double result = def;
        const RDS* rds = work.hglbRDS != nullptr ? (const RDS*)GlobalLock(work.hglbRDS) : nullptr;
        if (rds != nullptr) {
            if (r.type == VALUE_SINGLE) {
                // The stored code may exceed the number of responses now defined, so it is checked
                // before it indexes the array, which counts from 0.
                if (code <= work.nResponses && rds[code - 1].dScore != -DBL_MAX)
                    result = rds[code - 1].dScore;
            } else {
                // The lowest set code that has a score wins: if codes 2 and 5 are set and 2 has no
                // score, the result is that of 5.
                for (int c = 1; c <= r.width && c <= work.nResponses; ++c)
                    if (Bit(r.slot, c) && rds[c - 1].dScore != -DBL_MAX) {
                        result = rds[c - 1].dScore;
                        break;
                    }
            }
            GlobalUnlock(work.hglbRDS);
        }
        EntryStorageFree(nullptr, &work);
        return result;
    }

    double Operand() {
        // A minus can only start a number, so a minus in front of a reference is a fault.
        if (IsDigit(s[p]) || s[p] == '-') {
            double v;
            if (!ReadReal(s, &p, &v)) fault = true;
            return v;
        }
        Ref r;
        if (strncmp(s + p, "CT(", 3) == 0) {
            p += 3;
            if (!Ref_(")", &r) || !Close()) return def;
            return r.answered && r.kind != KIND_FILTER && r.type == VALUE_MULTIPLE ? CodesSet(r) : 0;
        }
        if (strncmp(s + p, "SCORE(", 6) == 0) {
            p += 6;
            if (!Ref_(")", &r) || !Close()) return def;
            return Score(r);
        }
        if (strncmp(s + p, "MAX(", 4) == 0 || strncmp(s + p, "MIN(", 4) == 0) {
            // Must be read before p moves past the function name.
            bool max = s[p + 1] == 'A';
            p += 4;
            bool any = false;
            double best = 0;
            for (;;) {
                if (!Ref_(",)", &r)) return def;
                double v = 0;
                // Unanswered and missing entries are left out whatever the switches say: for 3,
                // unanswered and 7, MAX gives 7 and MIN gives 3. If nothing usable is left, the
                // result is def.
                bool use = r.answered;
                if (use) {
                    if (r.item == ITEM_IOBS) {
                        v = (double)dds->key.nSerial;
                    } else if (r.kind != KIND_FILTER && r.type == VALUE_SINGLE) {
                        v = SlotGet32(r.slot);
                    } else if (r.type == VALUE_REAL && r.kind != KIND_FILTER) {
                        memcpy(&v, r.slot, 8);
                        use = !Missing(v);
                    } else if (r.type == VALUE_INTEGER) {
                        int64_t i;
                        memcpy(&i, r.slot, 8);
                        use = i != MISS64;
                        v = (double)i;
                    } else if (r.type == VALUE_DATE || r.type == VALUE_TIME) {
                        int32_t i = SlotGet32(r.slot);
                        use = i != INT32_MIN;
                        v = i;
                    } else {
                        use = false;
                    }
                }
                if (use && (!any || (max ? v > best : v < best))) best = v, any = true;
                if (s[p] == ',') {
                    ++p;
                    continue;
                }
                if (!Close()) return def;
                break;
            }
            return any ? best : def;
        }
        // A bare name ends at an operator or closing bracket, so a name that contains one of these
        // characters must be written in brackets or quotes.
        if (!Ref_("+-*/)", &r)) return def;
        return EntryValue(r);
    }

    static double Apply(double a, char op, double b, double def) {
        // A missing side makes the result missing. This happens only when def is itself -DBL_MAX:
        // with def 0, missing + 4 gives 4.
        if (Missing(a)) return a;
        if (Missing(b)) return b;
        switch (op) {
        case '+':
            return a + b;
        case '-':
            return a - b;
        case '*':
            return a * b;
        default:
            // Zero divided by zero counts as 0; any other division by zero gives def.
            if (b == 0) return a == 0 ? 0 : def;
            return a / b;
        }
    }

    // Operators apply from left to right without precedence: 2+3*4 gives 20, and 2+(3*4) gives 14.
    // An opening bracket saves the value and operator so far, and the closing one applies them to
    // the inner result.
    double Run() {
        struct Frame {
            double acc;
            char op;
        };
        std::vector<Frame> stack;
        double acc = 0;
        char op = 0;
        for (;;) {
            while (s[p] == '(') {
                stack.push_back({acc, op});
                acc = 0;
                op = 0;
                ++p;
            }
            double v = Operand();
            if (fault) return def;
            if (Missing(v)) v = def;
            acc = op == 0 ? v : Apply(acc, op, v, def);
            while (s[p] == ')') {
                if (stack.empty()) return def;
                Frame f = stack.back();
                stack.pop_back();
                // A saved operator of 0 means the bracket opened its level, so the inner value is
                // taken as it is.
                acc = f.op == 0 ? acc : Apply(f.acc, f.op, acc, def);
                ++p;
            }
            if (s[p] == 0) return stack.empty() ? acc : def;
            if (strchr("+-*/", s[p]) == nullptr) return def;
            op = s[p++];
            if (s[p] == 0) return def;
        }
    }
};

} // namespace

int FindListedItem(DDS* dds, const char* name) {
    RoutingState* rs = RoutingOf(dds);
    // Takes the smaller count so that the search stays inside pdsAll and leaves out items not yet
    // listed. Case is ignored, and the first of several equal names wins.
    int n = rs->nItemsListed < dds->nPdsAll ? rs->nItemsListed : dds->nPdsAll;
    for (int i = 0; i < n; ++i)
        if (lstrcmpiA(dds->pdsAll[i].szName, name) == 0) return i;
    return -1;
}

// Returns 1 or 0, or -1 for a faulty or empty condition. The caller's text is normalised in place.
int EvaluateCondition(HWND hwnd, DDS* dds, char* text, int ignoreCase) {
    Normalise(text);
    if (text[0] == 0) return -1;
    if (strcmp(text, "T") == 0) return 1;
    if (strcmp(text, "F") == 0) return 0;
    // R, like T and F, counts only as the whole condition. It returns the flag and then sets it,
    // so evaluating it twice from a cleared flag gives 0 and then 1.
    if (strcmp(text, "R") == 0) {
        RoutingState* rs = RoutingOf(dds);
        int r = rs->bRemainder ? 1 : 0;
        rs->bRemainder = 1;
        return r;
    }
    Condition c{hwnd, dds, text};
    c.ignoreCase = ignoreCase != 0;
    return c.Run();
}

// The window is unused because expression faults show no message. The caller cannot tell a fault
// from a result that equals defaultValue.
double EvaluateExpression(HWND, DDS* dds, char* text, double defaultValue) {
    Normalise(text);
    if (text[0] == 0) return defaultValue;
    Expression e{dds, text, 0, defaultValue, false};
    return e.Run();
}
