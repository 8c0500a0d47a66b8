// The RCP keyword parser: judges one word and records it in the RCP parameter record.
#include "cl/run/rcp_words.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "cl/run/cl_messages.h"
#include "cl/run/run_files.h"
#include "cl/run/run_phases.h"

namespace {

// Judges RCP words one at a time: comments, titles and preprocessor settings are dealt with at
// once, and other words are looked up in ordered keyword tables and recorded in the entry found.
// The first word recorded for an entry wins, so the order in which callers pass words decides
// precedence. Words that start as UTF-16 or UTF-8 go through a conversion that uses the same
// lookup to learn whether the value holds file names. The remaining functions read numbers, split
// lists and find a keyword's place in the script.
enum : int {
    CL_PP_UNSET = 506,
    CL_PP_NAME_LONG = 544,
    CL_FAULTY_RCP = 150,
    PP_NAME_MAX = 100,
    ENTRY_NONE = -1,
    ENTRY_IGNORED = -2,
};

// Needs no length test: compare takes at most the characters s has, so a shorter s is simply
// unequal.
bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, strlen(prefix), prefix) == 0;
}

int Faulty(const char* word) {
    LogErrorCL(lpads, CL_FAULTY_RCP, word, (int)strlen(word));
    return 1;
}

// A word too long to record is named by its keyword: the text before '=' (at most 64 characters).
int FaultyLong(const char* word) {
    const char* equals = strchr(word, '=');
    int length = equals != nullptr ? (int)(equals - word) : (int)strlen(word);
    LogErrorCL(lpads, CL_FAULTY_RCP, word, length < 64 ? length : 64);
    return 1;
}

// The length test keeps the pointer from going before the start of a short path.
bool ScriptWithoutPreprocessor(ADS* ads) {
    size_t length = strlen(ads->szScriptPath);
    return length >= 5 && _stricmp(ads->szScriptPath + length - 5, ".stpn") == 0;
}

// The deprecated PPname=value setting of a preprocessor variable.
int PreprocessorWord(HWND, int step, const char* word) {
    ADS* ads = lpads;
    clvars* run = CurrentRunCL(ads);
    // Accepted without effect in steps 0 and 1, so the same RCP text can be passed in those steps
    // without touching the preprocessor.
    if (ScriptWithoutPreprocessor(ads) || step == 0 || step == 1) return 0;
    const char* equals = strchr(word, '=');
    if (equals == nullptr) return Faulty(word);
    // Takes the text between PP and '=' in its own letter case. PPrate=3 has '=' at 6, which gives
    // 4 characters. The word is known to begin with PP, so '=' is at 2 or later and the count
    // cannot be negative.
    std::string name(word + 2, (size_t)(equals - word - 2));
    if (name.empty() || name.size() > PP_NAME_MAX) {
        LogErrorNumberCL(ads, CL_PP_NAME_LONG);
        return Faulty(word);
    }
    CLPHASES& pp = PhaseTableCL();
    // The tests run from left to right: both entries are checked before ppInit is called, and
    // ppInit has to succeed before a name is looked up.
    if (pp.ppInit == nullptr || pp.ppFindName == nullptr || pp.ppInit(run) != 0) return Faulty(word);
    int index = pp.ppFindName(run, name.c_str(), 0);
    if (index < 0) return Faulty(word);
    const char* value = equals + 1;
    if (strncmp(value, "<>", 2) == 0) {
        RunListLine(
            run, LIST_NORMAL,
            "RCP PP index=<> is deprecated. Please use PP command [*ASK] after control stage instead");
        // These background modes do not ask. The variable is left as it is and the word still
        // counts as handled.
        if (run->nBackground > 0 && run->nBackground != 3) return 0;
        // DialogBoxParam returns -1 when it fails, so a missing dialog procedure, a box that could
        // not be made and a negative answer all take the same path below.
        INT_PTR answer = -1;
        if (pp.ppAskDialog != nullptr) {
            // The box gets only the run record as its parameter, so the index must be set before
            // it opens.
            if (pp.ppSetAskIndex != nullptr) pp.ppSetAskIndex(run, index);
            answer = DialogBoxParamA(run->hResInstance, "CLASKPPBOX", RunBoxOwner(run), pp.ppAskDialog,
                                     (LPARAM)run);
        }
        if (answer < 0) {
            if (pp.ppSetIndexNumber != nullptr) pp.ppSetIndexNumber(run, index, 0, 0);
            LogErrorNumberCL(ads, CL_PP_UNSET);
            return Faulty(word);
        }
        return 0;
    }
    // A variable that already has a value keeps it, and the word is accepted without the
    // deprecation line.
    if (pp.ppIndexIsSet != nullptr && pp.ppIndexIsSet(run, index) > 0) return 0;
    RunListLine(run, LIST_NORMAL,
                "RCP PP index=value is deprecated. Please use PP command [*SET] after control stage instead");
    int32_t number = RCPNumberCL(value);
    if (pp.ppSetIndexNumber != nullptr) {
        // RCPNumberCL clamps to this value, so -2147483648 and anything below it is passed on with
        // zeros instead of as a number.
        if (number == INT32_MIN)
            pp.ppSetIndexNumber(run, index, 0, 0);
        else
            pp.ppSetIndexNumber(run, index, 1, number);
    }
    return 0;
}

// One keyword and the index of its entry in the parameter record, or ENTRY_IGNORED for a word
// accepted without effect. Only the whole-word table has its prefix flag tested; the value table
// is matched on the start of the word in every case.
struct WholeWord {
    const char* word;
    int entry;
    bool prefix; // any word beginning with it
};

// Whole-word keywords, tested in order; the 'B' fallback follows them.
const WholeWord kWholeWords[] = {
    {"ADDINI", RCP_ADDINI, false},
    {"ADDTAB", RCP_ADDTAB, false},
    {"ADDWRT", RCP_ADDWRT, false},
    {"BIG", RCP_BIG, false},
    {"BINARYDATA", RCP_BINARYDATA, false},
    {"BRA", RCP_BRA, false},
    {"BRP", RCP_BRP, false},
    {"C", RCP_STEPS, false},
    {"CX", RCP_STEPS, false},
    {"CE", RCP_STEPS, false},
    {"CEX", RCP_STEPS, false},
    {"CEP", RCP_STEPS, false},
    {"CEPX", RCP_STEPS, false},
    {"CP", RCP_STEPS, false},
    {"CPX", RCP_STEPS, false},
    {"CSVDATA", RCP_CSVDATA, false},
    {"CSV", RCP_CSV, true},
    {"DIS", RCP_DIS, false},
    {"E", RCP_STEPS, false},
    {"EX", RCP_STEPS, false},
    {"EP", RCP_STEPS, false},
    {"EPX", RCP_STEPS, false},
    {"FIRSTPAGE", RCP_FIRSTPAGE, false},
    {"FIXEDREAD", RCP_FIXEDREAD, false},
    {"H", RCP_HERE, false},
    {"HERE", RCP_HERE, false},
    {"INFO", RCP_INFO, false},
    {"INTED", RCP_INTED, false},
    {"INTERACTIVE", RCP_INTERACTIVE, false},
    {"INTPRT", RCP_INTPRT, false},
    {"INX", RCP_INX, false},
    {"LST", RCP_LST, false},
    {"LSUM", RCP_LSUM, false},
    {"LOOP", RCP_LOOP, false},
    {"MARKERSEP", RCP_MARKERSEP, true},
    {"NEWTAB", RCP_NEWTAB, false},
    {"OLDNAMES", RCP_OLDNAMES, false},
    {"OLDWQ", RCP_OLDWQ, false},
    {"P", RCP_STEPS, false},
    {"PX", RCP_STEPS, false},
    {"PPONLY", RCP_PPONLY, false},
    {"PPONLY(STRIP)", RCP_PPONLY, false},
    {"PRINTITF", RCP_PRINTITF, false},
    {"PPINCSV", RCP_PPINCSV, false},
    {"PPINDB", RCP_PPINDB, false},
    {"ROUNDTOEVEN", RCP_ROUNDTOEVEN, false},
    {"RPT", RCP_RPT, false},
    {"SHORTCHARTEST", RCP_SHORTCHARTEST, false},
    {"STRIPRPT", RCP_STRIPRPT, false},
    {"STRIPLST", RCP_STRIPLST, false},
    {"TAB", RCP_TAB, false},
    {"TERSE", RCP_TERSE, false},
    {"TIDY", RCP_TIDY, false},
    {"TOC", RCP_TOC, false},
    {"UNITEXT", RCP_UNITEXT, false},
    {"UNICODE", RCP_UNICODE, false},
    {"UNICODE16", RCP_UNICODE, false},
    {"UPC", RCP_UPC, false},
    {"UNDEFINED", RCP_UNDEFINED, false},
    {"WRITE", RCP_WRITE, false},
    {"X", RCP_STEPS, false},
    {"XNOTTEMP", RCP_XNOTTEMP, false},
    {"XREF", RCP_XREF, false},
    {"XTABML", RCP_XTABML, true},
    {"Y", ENTRY_IGNORED, false},
};

// Keywords with a value, tested in order on the start of the word.
const WholeWord kValueWords[] = {
    {"CARDS=", RCP_C_A, true},       {"CARDS(A)=", RCP_C_A, true},
    {"CARDS(B)=", RCP_C_B, true},    {"CARDS(C)=", RCP_C_C, true},
    {"CARDS(D)=", RCP_C_D, true},    {"CARDCOLS=", RCP_CARDCOLS, true},
    {"CC=", RCP_CC, true},           {"C=", RCP_C_A, true},
    {"C(A)=", RCP_C_A, true},        {"C(B)=", RCP_C_B, true},
    {"C(C)=", RCP_C_C, true},        {"C(D)=", RCP_C_D, true},
    {"CHARSET=", RCP_CHARSET, true}, {"EXPORT=", RCP_EXPORT, true},
    {"I=", RCP_C_A, true},           {"IC=", RCP_IC, true},
    {"IDF=", RCP_IDF, true},         {"ITF=", RCP_ITF, true},
    {"MAXIDF=", RCP_MAXIDF, true},   {"MAXPPOUT=", RCP_MAXPPOUT, true},
    {"MAXREC=", RCP_MAXREC, true},   {"MINSHOW=", RCP_MINSHOW, true},
    {"O=", RCP_OUTPUT, true},        {"OUTPUT=", RCP_OUTPUT, true},
    {"PUNCH=", RCP_PUNCH_A, true},
};

// The entries that may be switched off with NO in front. NO before a word of another recorded
// entry makes the word faulty, so a new keyword with a NO form must be added here as well.
bool AcceptsNo(int entry) {
    switch (entry) {
    case RCP_DIS:
    case RCP_RPT:
    case RCP_PPINDB:
    case RCP_WRITE:
    case RCP_LST:
    case RCP_TAB:
    case RCP_LSUM:
    case RCP_LOOP:
    case RCP_PRINTITF:
    case RCP_PPINCSV:
    case RCP_ADDINI:
        return true;
    default:
        return false;
    }
}

// Returns an entry index, ENTRY_IGNORED or ENTRY_NONE. It expects capitals, with any NO already
// removed by the caller. The order of the tests is part of the result, since several of them look
// only at the start of the word.
int FindEntry(const std::string& u) {
    for (const WholeWord& w : kWholeWords)
        if (w.prefix ? StartsWith(u, w.word) : u == w.word) return w.entry;
    // BIG, BINARYDATA, BRA and BRP have matched above; any other word with B in front, such as
    // BIGGER, counts as HERE.
    if (!u.empty() && u[0] == 'B') return RCP_HERE;
    for (const WholeWord& w : kValueWords)
        if (StartsWith(u, w.word)) return w.entry;
    // PUNCH( and P( with a letter A to L.
    for (const char* head : {"PUNCH(", "P("}) {
        if (!StartsWith(u, head)) continue;
        size_t at = strlen(head);
        // Relies on the punch entries for A to L being twelve consecutive indexes: PUNCH(C)= gives
        // RCP_PUNCH_A + 2.
        if (u.size() > at && u[at] >= 'A' && u[at] <= 'L') return RCP_PUNCH_A + (u[at] - 'A');
        return ENTRY_NONE;
    }
    if (StartsWith(u, "P=")) return RCP_PUNCH_A;
    if (StartsWith(u, "RPTLPP=")) return RCP_RPTLPP;
    if (StartsWith(u, "RPTSPL=")) return RCP_RPTSPL;
    // Such a word without '=' is recorded whole, so V80 puts the text V80 in the CARDCOLS entry.
    if (!u.empty() && u[0] == 'V') return RCP_CARDCOLS;
    return ENTRY_NONE;
}

} // namespace

// Reading stops at the first character that is not a digit, so 12abc gives 12. Null text and text
// without digits give 0.
int32_t RCPNumberCL(const char* text) {
    if (text == nullptr) return 0;
    while (*text == ' ')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        // Held at 2 to the power 32 so that a long row of digits cannot overflow. That is still
        // outside the 32-bit range on both sides, so the final clamp gives the right limit:
        // 99999999999 becomes INT32_MAX.
        if (value > 1LL << 32) value = 1LL << 32;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return (int32_t)value;
}

int RCPWordCL(HWND owner, int step, CLPENTRY* clp, const char* word) {
    if (word == nullptr) return 0;
    // Tested before the word is copied or examined, so even an overlong comment or title is
    // reported as faulty.
    if (strlen(word) > RCP_WORD_MAX) return FaultyLong(word);
    std::string upper(word);
    for (char& c : upper)
        c = (char)toupper((unsigned char)c);

    // Words handled before the keyword tests.
    if (upper.empty() || upper[0] == '!') return 0;
    // The title is taken from the original word, as the copy has lost its letter case.
    if (upper[0] == '*') {
        ShowRunTitleCL(owner, word + 1);
        return 0;
    }
    if (StartsWith(upper, "FINISHCONTROL")) return 0;
    if (StartsWith(upper, "PP") && !StartsWith(upper, "PPONLY")) return PreprocessorWord(owner, step, word);
    if (StartsWith(upper, "PRECEDE=") || StartsWith(upper, "APPEND=")) return 0;
    // NO is cut off before the lookup, so a keyword that itself began with NO could not be found
    // in the tables.
    bool no = StartsWith(upper, "NO");
    std::string u = no ? upper.substr(2) : upper;

    int entry = FindEntry(u);
    // Tested before the NO rule, so NOY is accepted like Y.
    if (entry == ENTRY_IGNORED) return 0;
    if (entry == ENTRY_NONE || (no && !AcceptsNo(entry))) return Faulty(word);

    if (entry == RCP_PPINCSV && no)
        RunListLine(
            CurrentRunCL(lpads), LIST_NORMAL,
            "RCP NOPPINCSV is deprecated. Please use PP command [*NOPPINCSV] after control stage instead");
    if (entry == RCP_PPINDB && no)
        RunListLine(
            CurrentRunCL(lpads), LIST_NORMAL,
            "RCP NOPPINDB is deprecated. Please use PP command [*NOPPINDB] after control stage instead");
    if (entry == RCP_PPONLY && lpads->nCLMode <= 71)
        RunListLine(CurrentRunCL(lpads), LIST_NORMAL,
                    "RCP PPONLY is deprecated. Please use Harbinet [CL] [Preprocessor run] instead");

    CLPENTRY& e = clp[entry];
    // A repeat is accepted silently and changes nothing, even when one word has NO and the other
    // does not.
    if (e.nState != 0) return 0;
    // Code that tests nState against 0 sees both forms as given; only the sign tells NOTAB from
    // TAB.
    e.nState = no ? -1 : 1;
    const char* equals = strchr(word, '=');
    // A value comes from the original word and keeps its letter case: Output=Run1 records Run1. A
    // word without '=' is recorded in capitals and without its NO, so nolst gives state -1 and the
    // text LST.
    snprintf(e.szText, sizeof e.szText, "%s", equals != nullptr ? equals + 1 : u.c_str());
    return 0;
}

// The result has at least one name: A;;B gives A, an empty name and B, and an empty value gives
// one empty name.
std::vector<std::string> SplitRCPListCL(const std::string& value) {
    std::vector<std::string> names;
    size_t at = 0;
    for (;;) {
        size_t semi = value.find(';', at);
        names.push_back(value.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
        if (semi == std::string::npos) break;
        at = semi + 1;
    }
    return names;
}

void ListRcpPlaceCL(const char* keyword) {
    ADS* ads = lpads;
    clvars* run = CurrentRunCL(ads);
    if (run == nullptr || run->lpScript == nullptr || keyword == nullptr || *keyword == 0) return;
    std::string word(keyword);
    for (char& c : word)
        c = (char)toupper((unsigned char)c);
    std::string line;
    int number = 1;
    // Goes one step past the text and supplies a line end there, so that a last line without one
    // is tested too.
    for (int i = 0; i <= run->nScriptLength; ++i) {
        const char c = i < run->nScriptLength ? run->lpScript[i] : '\n';
        if (c != '\r' && c != '\n') {
            // Blanks are dropped and letters made capitals, so Output = x is found by the keyword
            // OUTPUT=.
            if (c != ' ' && c != '\t') line += (char)toupper((unsigned char)c);
            continue;
        }
        // The control section ends here, so a match further down would not be an RCP.
        if (StartsWith(line, "FINISHCONTROL")) return;
        // A keyword counts at the start of a line or straight after a comma. Only the first place
        // found is listed.
        if (StartsWith(line, word.c_str()) || line.find("," + word) != std::string::npos) {
            char where[40];
            snprintf(where, sizeof where, " line %d: ", number);
            RunListLine(run, LIST_MESSAGE, (std::string(ads->szScriptPath) + where + keyword).c_str());
            return;
        }
        line.clear();
        // A CR LF pair must count as one line end: the CR is passed over when an LF follows, and
        // the LF then adds 1. A CR on its own adds 1 itself.
        if (c == '\n' || i + 1 >= run->nScriptLength || run->lpScript[i + 1] != '\n') ++number;
    }
}

namespace {

bool EndsNoCase(const std::wstring& s, const wchar_t* tail) {
    const size_t n = wcslen(tail);
    // The text must be longer than the ending, so a piece that is only (ADD) stays a name.
    return s.size() > n && _wcsicmp(s.c_str() + s.size() - n, tail) == 0;
}

// One name of a list value: its quotes or list-file brackets and its ending kept.
std::string PieceName(const char* folder, std::wstring piece, bool base) {
    std::wstring head, tail;
    // Each pair is tried once, quotes before brackets: a list file inside quotes loses both, while
    // quotes inside brackets stay in the name.
    for (const wchar_t* ends : {L"\"\"", L"<>"})
        if (piece.size() > 2 && piece.front() == ends[0] && piece.back() == ends[1]) {
            head += ends[0];
            tail = ends[1] + tail;
            piece = piece.substr(1, piece.size() - 2);
        }
    // Tried once each in this order, working inwards from the end: a(NEW)(ADD) loses both endings,
    // but a(ADD)(NEW) loses only (NEW).
    for (const wchar_t* ending : {L"(ADD)", L"(NEW)", L"(FIXEDLEN)"})
        if (EndsNoCase(piece, ending)) {
            // Copied before the cut and put in front of what was taken earlier, which keeps the
            // letter case and the order.
            tail = piece.substr(piece.size() - wcslen(ending)) + tail;
            piece.resize(piece.size() - wcslen(ending));
        }
    char name[MAX_PATH + 1];
    RunNameFromWide(folder, piece.c_str(), name, sizeof name, base);
    std::string h, t;
    RunLocaleText(head, h);
    RunLocaleText(tail, t);
    return h + name + t;
}

// The DTV= file of an EXPORT= request, a ".dtv" file when it has no extension of its own.
std::string ExportPiece(const char* folder, const std::wstring& piece) {
    std::string out;
    const size_t at =
        piece.find(L"(DTV=") != std::wstring::npos ? piece.find(L"(DTV=") : piece.find(L"(dtv=");
    // When (DTV= is not found, end takes the same npos, so the one test below covers a missing
    // start and a missing bracket.
    const size_t end = at == std::wstring::npos ? at : piece.find(L')', at);
    if (end == std::wstring::npos) {
        RunLocaleText(piece, out);
        return out;
    }
    std::wstring name = piece.substr(at + 5, end - at - 5);
    const size_t slash = name.find_last_of(L"\\/"), point = name.find_last_of(L'.');
    // A point before the last slash belongs to a folder: a.b\run becomes a.b\run.dtv, while
    // a.b\run.x is left alone.
    if (point == std::wstring::npos || (slash != std::wstring::npos && point < slash)) name += L".dtv";
    std::string head, tail;
    RunLocaleText(piece.substr(0, at + 5), head);
    RunLocaleText(piece.substr(end), tail);
    char local[MAX_PATH + 1];
    RunNameFromWide(folder, name.c_str(), local, sizeof local);
    return head + local + tail;
}

} // namespace

std::string RCPWordFromWideCL(const char* folder, const wchar_t* word) {
    std::string out;
    const std::wstring w = word != nullptr ? word : L"";
    const size_t eq = w.find(L'=');
    // When the conversion of the whole word returns true, its text is used as it is. Only
    // otherwise, and only with a value present, is the word taken apart.
    if (RunLocaleText(w, out) || eq == std::wstring::npos) return out;
    std::string key;
    // The '=' is kept in the key because the value keywords are stored with it.
    RunLocaleText(w.substr(0, eq + 1), key);
    std::string upper = key;
    for (char& c : upper)
        c = (char)toupper((unsigned char)c);
    const int entry = FindEntry(upper);
    const bool names = entry == RCP_C_A || entry == RCP_C_B || entry == RCP_C_C || entry == RCP_C_D ||
                       entry == RCP_OUTPUT || (entry >= RCP_PUNCH_A && entry < RCP_PUNCH_A + 12);
    if (!names && entry != RCP_EXPORT) return out;
    out = key;
    const std::wstring value = w.substr(eq + 1);
    // The test includes the size itself so that an empty last piece is handled: for a; the second
    // pass starts at 2 with an empty piece, and at then becomes 3 and ends the loop.
    for (size_t at = 0; at <= value.size();) {
        size_t end = value.find(L';', at);
        if (end == std::wstring::npos) end = value.size();
        const std::wstring piece = value.substr(at, end - at);
        out += names ? PieceName(folder, piece, entry == RCP_OUTPUT) : ExportPiece(folder, piece);
        if (end < value.size()) out += ';';
        at = end + 1;
    }
    return out;
}

std::string RCPWordFromUTF8CL(const char* folder, const char* word) {
    // With -1 as the length, the count includes the closing null, so 0 can only mean failure. The
    // result is then an empty word.
    const int n = MultiByteToWideChar(CP_UTF8, 0, word, -1, nullptr, 0);
    std::wstring wide(n > 0 ? (size_t)n : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, word, -1, &wide[0], n);
    return RCPWordFromWideCL(folder, wide.c_str());
}
