// Label texts: the text statements (rttext), text items with their delimiters, label controls and
// directives (rttxit), the tagged control records and the text literals of compiled code (rttlit).
#include "cl/compile/texts.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/backend/variables.h"
#include "cl/compile/directories.h"
#include "cl/compile/formats.h"
#include "cl/compile/label_file.h"
#include "cl/compile/listing.h"
#include "cl/compile/reader.h"
#include "cl/compile/rtcomm.h"
#include "cl/compile/statement.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_words.h"
#include "cl/run/work_store.h"

namespace {

// Slots of a table's texts beyond a variable's: the IT text.
const int SLOT_IT = 7;

// A delimiter setting; 0 (not loaded) gives the usual character, a blank turns it off.
char Delimiter(int format) {
    int16_t v = FMT(format);
    if (v != 0) return (char)v;
    switch (format) {
    case FMT_CDL:
        return '*';
    case FMT_CDI:
        return ';';
    case FMT_CDH:
        return '\\';
    case FMT_CDO:
        return '^';
    default:
        return ' ';
    }
}

bool UnicodeRun() {
    return RUN()->nOutputEncoding == 2;
}

// What a text being read is for.
struct TextUse {
    bool vText = false, hText = false, special = false;
    bool output = false;  // output and table statements: a backtick is dropped
    bool noLines = false; // COUNT, %TEX and table statements: no line breaks, no overlong lines
    bool endSet = true;   // close the set with "%E" (not on the scratch units of a DEFINE list)
    int width = 256;
};

struct Item {
    std::vector<std::pair<std::string, int>> lines; // text, break kind
    std::vector<int16_t> controls, kControls;       // tagged records
    bool seen[26] = {};
    int32_t rank = 0;
    bool ranked = false;
    bool notCode = false;
};

struct Reader {
    rtcomm* rt;
    TextUse use;
    std::string line;
    Item item;
    int itemNumber = 1;
    int lines = 0;
    int items = 0;
    bool marked = false;
    bool tooMany = false;
    int32_t position = 0;

    void Record(const char* tag, const int16_t* words, int n, std::vector<int16_t>* out) {
        out->push_back(IlfTag(tag[0], tag[1]));
        out->insert(out->end(), words, words + n);
    }
    void WriteGroup(const std::vector<int16_t>& records) {
        if (records.empty()) return;
        std::vector<int16_t> w;
        w.push_back(IlfTag('<', '>'));
        w.push_back((int16_t)records.size());
        w.insert(w.end(), records.begin(), records.end());
        int32_t next = 0;
        flputwords(lpads, rt->nIlfUnit, rt->nIlfPos, w.data(), (int32_t)w.size(), &next);
        rt->nIlfPos = next;
    }
    void Mark() {
        if (marked) return;
        marked = true;
        // On a scratch unit of a DEFINE list the set is opened once, by its first code text.
        if (rt->nIlfUnit != UNIT_ILF && rt->nIlfPos > 1) return;
        KATEXT(7, nullptr, 0, &position);
    }
    // Ends the current line with the break kind; items end at kinds 2 and above.
    void EndLine(int kind) {
        if (FMT(FMT_CAP)) {
            size_t i = line.find_first_not_of(' ');
            if (i != std::string::npos) line[i] = (char)toupper((unsigned char)line[i]);
        }
        item.lines.push_back({line, kind});
        line.clear();
        if (++lines > 20 && !tooMany) {
            tooMany = true;
            rterror(122);
        }
    }
    void FlushItem(int kind) {
        Mark();
        if (kind == 3 && !use.special)
            for (int l = 0; l < 26; ++l)
                if (item.seen[l] && !strchr("EGIPU", 'A' + l)) rterror(127);
        WriteGroup(item.kControls);
        for (const auto& l : item.lines)
            rtlabel(l.first.data(), (int)l.first.size(), l.second);
        if (item.ranked) {
            int16_t w[2] = {(int16_t)(item.rank & 0xFFFF), (int16_t)(item.rank >> 16)};
            if (item.rank > 31999)
                Record("2G", w, 2, &item.controls);
            else
                Record("<G", w, 1, &item.controls);
        }
        WriteGroup(item.controls);
        // Headers, overheaders and superheaders stand over the items: they are no code texts.
        if (!item.notCode && kind == 2) ++items;
        item = Item();
        ++itemNumber;
    }
    void Add(char c) {
        line += c;
        if ((int)line.size() > use.width) Split();
    }
    // An overlong line is cut after a punctuation mark followed by a blank, else after a blank, in
    // its second half; else at the width.
    void Split() {
        int width = use.width, half = width / 2, cut = -1;
        for (int i = width - 1; i >= half && cut < 0; --i)
            if (!isalnum((unsigned char)line[i]) && line[i] != '_' && line[i] != ' ' && line[i + 1] == ' ')
                cut = i + 1;
        for (int i = width - 1; i >= half && cut < 0; --i)
            if (line[i] == ' ') cut = i + 1;
        if (cut < 0) cut = width;
        std::string rest = line.substr(cut);
        line.resize(cut);
        rterror(use.noLines ? 37 : 247);
        EndLine(1);
        line = rest;
    }
    bool Warn(char letter, bool setting) {
        bool vh = use.vText || use.hText || use.special;
        if (!vh) return !(letter == 'U' || (letter == 'F' && setting));
        if (use.vText && !use.hText) return (letter == 'T' && setting) || letter == 'Y';
        if (use.hText && !use.vText) return strchr("ACEGHL", letter) != nullptr;
        return false;
    }
    // Passes over the rest of a faulty directive up to its '>'.
    void SkipDirective() {
        while (rt->cChar != '>' && rt->cChar != '\'' && rt->cChar != '"' && rt->cChar != 0x1A && !RtStopped())
            rtchar(0);
        if (rt->cChar == '>') rtchar(0);
    }
    bool Close() {
        if (rt->cChar == '>') {
            rtchar(0);
            return true;
        }
        rterror(192);
        SkipDirective();
        return false;
    }
    std::string Number() {
        std::string n;
        if (rt->cChar == '-' || rt->cChar == '+') {
            n += rt->cChar;
            rtchar(0);
        }
        while (isdigit((unsigned char)rt->cChar) || rt->cChar == '.') {
            n += rt->cChar;
            rtchar(0);
        }
        return n;
    }
    void Control(char letter) {
        bool setting = (letter == 'F' || letter == 'K' || letter == 'T') && rt->cChar == '=';
        if (letter != 'G' && item.seen[letter - 'A']) {
            rterror(130);
            SkipDirective();
            return;
        }
        if (letter == 'K' && (itemNumber > 1 || !(use.vText || use.hText))) {
            rterror(103);
            SkipDirective();
            return;
        }
        if (Warn(letter, setting)) rterror(127);
        item.seen[letter - 'A'] = true;
        if (letter == 'A' || letter == 'E') item.notCode = true;
        char tag[3] = {'<', letter, 0};
        if (setting) {
            rtchar(1);
            int32_t count = rt->nStmtFmtCount;
            int16_t saved[2 * SETFMT_COUNT];
            memcpy(saved, rt->nStmtFmt, sizeof saved);
            int16_t pending = rt->nError;
            rt->nError = 0;
            rtfmt(0);
            if (rt->nError != 0) {
                rterror(rt->nError);
                rt->nError = pending;
                SkipDirective();
            } else {
                rt->nError = pending;
                tag[0] = letter;
                tag[1] = '=';
                for (int i = 0; i + 1 < rt->nStmtFmtCount; i += 2) {
                    int f = rt->nStmtFmt[i];
                    if (letter == 'T' && (f == 6 || f == 41 || f == 111 || f == 112 || f == 186))
                        item.notCode = true;
                    Record(tag, rt->nStmtFmt + i, 2, letter == 'K' ? &item.kControls : &item.controls);
                }
                Close();
            }
            memcpy(rt->nStmtFmt, saved, sizeof saved);
            rt->nStmtFmtCount = count;
            return;
        }
        if (letter == 'G') {
            int p = rt->cChar - '0';
            rtchar(0);
            const char* values = " BENP";
            const char* at = rt->cUpper != 0 ? strchr(values + 1, rt->cUpper) : nullptr;
            if (p < 1 || p > 8 || at == nullptr) {
                rterror(126);
                SkipDirective();
                return;
            }
            rtchar(0);
            int32_t power = 1;
            for (int i = 1; i < p; ++i)
                power *= 10;
            item.rank += (int32_t)(at - values) * power;
            item.ranked = true;
            Close();
            return;
        }
        if (strchr("DIO", letter)) {
            std::string n = Number();
            int16_t w = (int16_t)atoi(n.c_str());
            if (n.empty()) rterror(18);
            Record(tag, &w, 1, &item.controls);
        } else if (strchr("HLV", letter)) {
            std::string n = Number();
            if (n.empty()) rterror(18);
            double d = atof(n.c_str());
            uint64_t bits;
            memcpy(&bits, &d, 8);
            int16_t w[4];
            for (int i = 0; i < 4; ++i)
                w[i] = (int16_t)(bits >> (16 * i));
            Record(tag, w, 4, &item.controls);
        } else {
            Record(tag, nullptr, 0, &item.controls);
        }
        Close();
    }
    // After '<': a literal '<', blanks, a repeated text, a print directive or a label control.
    void Directive() {
        rtchar(0);
        char c = rt->cChar;
        if (c == '<') {
            // Kept as written: the readers of label texts (print, export) take "<<" as a literal '<',
            // and a single '<' would start a directive there.
            Add('<');
            Add('<');
            rtchar(0);
            return;
        }
        if (isdigit((unsigned char)c)) {
            int n = atoi(Number().c_str());
            if (!Close()) return;
            if (n < 1) {
                rterror(18);
                return;
            }
            for (int i = 0; i < n; ++i)
                Add(' ');
            return;
        }
        if (c == '(') {
            std::string text;
            rtchar(0);
            while (rt->cChar != ')' && rt->cChar != 0x1A && !RtStopped()) {
                text += rt->cChar;
                rtchar(0);
            }
            rtchar(0);
            int n = atoi(Number().c_str());
            if (!Close()) return;
            if (text.size() > 48 || n < 1 || line.size() + text.size() * n > (size_t)use.width) {
                rterror(118);
                return;
            }
            for (int i = 0; i < n; ++i)
                line += text;
            return;
        }
        char upper = rt->cUpper;
        if (c == '&' || upper == 'J' || upper == 'M') {
            // Print directives stay in the text as written.
            std::string copy = "<";
            bool value = false;
            while (rt->cChar != '>' && rt->cChar != 0x1A && !RtStopped()) {
                if (rt->cChar == '=') value = true;
                copy += value ? rt->cChar : rt->cUpper;
                rtchar(0);
            }
            if (rt->cChar != '>') {
                rterror(192);
                return;
            }
            rtchar(0);
            for (char ch : copy + ">")
                Add(ch);
            return;
        }
        if (upper < 'A' || upper > 'Z' || upper == 'N' || upper == 'W' || upper == 'J' || upper == 'M') {
            rterror(119);
            SkipDirective();
            return;
        }
        rtchar(0);
        Control(upper);
    }
    // Reads the quoted text at the scanner. 0, or the fault left pending.
    int Read() {
        char quote = rt->cChar;
        if (quote != '\'' && quote != '"') return Pending(38);
        char cdl = Delimiter(FMT_CDL), cdi = Delimiter(FMT_CDI), cdh = Delimiter(FMT_CDH),
             cdo = Delimiter(FMT_CDO), cds = Delimiter(FMT_CDS);
        bool itemBreaks = use.vText || use.hText;
        bool empty = true;
        rtchar(0);
        for (;;) {
            if (RtStopped() || rt->cChar == 0x1A) return Pending(38);
            char c = rt->cChar;
            int kind = 0;
            if (c == quote) {
                rtchar(0);
                if (rt->cChar != quote) break;
                Add(quote);
                rtchar(0);
            } else if (c == '`') {
                if (!use.output) Add('`');
                rtchar(0);
                Add(rt->cChar);
                rtchar(0);
            } else if (!UnicodeRun() && IsDBCSLeadByte((BYTE)c)) {
                // The second byte of a double-byte character is never a delimiter.
                Add(c);
                rtchar(0);
                Add(rt->cChar);
                rtchar(0);
            } else if (c == '<') {
                Directive();
            } else if (c == cdl && c != ' ' && c != 0) {
                while (rt->cChar == cdl) {
                    ++kind;
                    rtchar(0);
                }
                if (kind > 5) {
                    rterror(274);
                    kind = 5;
                }
            } else if (c != ' ' && c != 0 && (c == cdi || c == cdh || c == cdo || c == cds)) {
                kind = c == cdi ? 2 : c == cdh ? 3 : c == cdo ? 4 : 5;
                rtchar(0);
            } else {
                Add(c);
                rtchar(0);
            }
            empty = empty && kind == 0 && line.empty() && item.lines.empty() && itemNumber == 1;
            if (kind == 0) continue;
            if (kind >= 2 && !itemBreaks) {
                rterror(123);
                kind = 1;
            }
            if (kind == 1 && use.noLines) {
                rterror(125);
                continue;
            }
            EndLine(kind);
            if (kind >= 2) FlushItem(kind);
        }
        if (rt->cChar == ' ') rtchar(1);
        if (empty && line.empty()) return Pending(38);
        EndLine(2);
        FlushItem(2);
        if (use.endSet) KATEXT(2, nullptr, 0, nullptr);
        rt->nTextLines = lines;
        rt->nTextItems = items;
        return 0;
    }
};

int ReadText(const TextUse& use, int32_t* position, int* items) {
    Reader r;
    r.rt = RT();
    r.use = use;
    if (r.Read() != 0) return RT()->nError;
    if (position != nullptr) *position = r.position;
    if (items != nullptr) *items = r.items;
    return 0;
}

// Walks a text set from its first record; returns the position of its closing "%E" (0 when the set
// is faulty) and counts its items.
int32_t WalkSet(int32_t at, int* items) {
    int unit = UNIT_ILF;
    int32_t next = 0;
    if (items) *items = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        int16_t tag = 0;
        if (flgetw(lpads, unit, at, &tag, &next) != 0) return 0;
        if (tag == ILF_TAG_SET || tag == ILF_TAG_RESERVED) {
            at = next;
        } else if (tag == ILF_TAG_END_SET) {
            int16_t after = 0;
            int32_t n2 = 0;
            if (flgetw(lpads, unit, next, &after, &n2) == 0 && after == ILF_TAG_RESERVED) {
                at = next;
                continue;
            }
            return at;
        } else if ((tag & 0xFF00) == ('*' << 8) && (tag & 0xFF) >= '0' && (tag & 0xFF) <= '5') {
            int16_t length = 0;
            flgetw(lpads, unit, next, &length, &next);
            if (items && (tag & 0xFF) == '2') ++*items;
            at = next + length + (length & 1);
        } else if (tag == IlfTag('<', '>')) {
            int16_t length = 0;
            flgetw(lpads, unit, next, &length, &next);
            at = next + 2 * length;
        } else {
            return 0;
        }
    }
    return 0;
}

// Joins text sets into one new set at the end of the label file; returns its position.
int32_t JoinSets(rtcomm* rt, const std::vector<int32_t>& sets) {
    int32_t position = 0;
    KATEXT(7, nullptr, 0, &position);
    for (int32_t from : sets) {
        int32_t end = WalkSet(from, nullptr);
        if (end == 0) continue;
        int32_t at = from, next = 0;
        int16_t w = 0;
        flgetw(lpads, UNIT_ILF, at, &w, &next);
        if (w == ILF_TAG_SET) at = next;
        while (at < end) {
            flgetw(lpads, UNIT_ILF, at, &w, &at);
            flputw(lpads, UNIT_ILF, rt->nIlfPos, w, &next);
            rt->nIlfPos = next;
        }
    }
    KATEXT(2, nullptr, 0, nullptr);
    return position;
}

// Slots a text kind sets: variable slots 0..6 (VTEXT_), the table's IT slot 7.
std::vector<int> Slots(int kind) {
    switch (kind) {
    case 1:
        return {VTEXT_HT};
    case 2:
        return {VTEXT_BT};
    case 3:
        return {VTEXT_FT};
    case 4:
        return {VTEXT_H};
    case 5:
        return {VTEXT_VT};
    case 6:
        return {VTEXT_V, VTEXT_FL};
    case 7:
        return {VTEXT_V, VTEXT_H, VTEXT_FL};
    case 8:
        return {VTEXT_VT, VTEXT_HT};
    case 9:
        return {SLOT_IT};
    case 10:
        return {VTEXT_FL};
    default:
        return {};
    }
}

int32_t* TableSlot(TABLEDIRENTRY* e, int slot) {
    switch (slot) {
    case VTEXT_V:
        return &e->nRowTexts;
    case VTEXT_H:
        return &e->nColTexts;
    case VTEXT_VT:
        return &e->nVT;
    case VTEXT_HT:
        return &e->nHT;
    case VTEXT_BT:
        return &e->nBT;
    case VTEXT_FT:
        return &e->nFT;
    case SLOT_IT:
        return &e->nIT;
    default:
        return nullptr;
    }
}

struct Target {
    int what = 0; // 0 variable, 1 table, 2 special text, 3 an ignored special text
    VARENTRY v{};
    TABLEDIRENTRY t{};
    int special = 0;
};

// One item after '=': a quoted text's set, or the texts of a table or variable by slot.
struct Source {
    int32_t pos[8] = {};
    int items = 0;
};

int ReadSource(rtcomm* rt, int kind, const std::vector<int>& slots, Source* s) {
    if (rt->cChar == '\'' || rt->cChar == '"') {
        TextUse use;
        use.vText = kind == 6 || kind == 7;
        use.hText = kind == 4 || kind == 7;
        use.special = kind == 11;
        if (UnicodeRun()) use.width = 1024;
        int32_t position = 0;
        if (ReadText(use, &position, &s->items) != 0) return rt->nError;
        for (int slot : slots)
            s->pos[slot] = position;
        return 0;
    }
    if (rt->cChar == '#') {
        rtchar(1);
        char name[9];
        if (rtnamep(name) != 0) return Pending(51);
        TABLEDIRENTRY e;
        memset(&e, 0, sizeof e);
        memset(e.cName, ' ', 8);
        memcpy(e.cName, name, strlen(name));
        if (rttabf(1, &e, 1) != 1) return Pending(65);
        for (int slot : slots) {
            int32_t* p = TableSlot(&e, slot == VTEXT_FL ? VTEXT_V : slot);
            if (p == nullptr || *p == 0) return Pending(108);
            s->pos[slot] = *p + e.nLabelBase;
        }
    } else if (rt->cChar == '$') {
        if (rtvarr(0) != 0) return rt->nError;
        if (rt->opnd.nClass != 0) return Pending(3);
        for (int slot : slots) {
            if (slot == SLOT_IT || rt->opnd.d.nText[slot] == 0) return Pending(108);
            s->pos[slot] = rt->opnd.d.nText[slot];
        }
    } else {
        return Pending(112);
    }
    int32_t first = s->pos[slots.empty() ? 0 : slots[0]];
    if (first > 0) WalkSet(first, &s->items);
    return 0;
}

void SetSpecials(rtcomm* rt) {
    int16_t words[100];
    for (int i = 0; i < ICF_SPECIAL_TEXTS; ++i) {
        ClPutLong(words + 2 * i, rt->nSpecialPos[i]);
    }
    // A new record: the tables defined so far keep the one that was in force for them.
    KATEXT(6, words, 100, &rt->nSpecialsRecord);
}

// The targets before '=' (none for "=" right after the keyword: the current definition).
int ReadTargets(rtcomm* rt, int kind, std::vector<Target>* targets) {
    if (rt->cChar == '=') {
        if (rt->targ.nNumber <= 0) return Pending(111);
        Target t;
        t.v = rt->lpVars[rt->targ.nNumber - 1];
        t.v.nNumber = rt->targ.nNumber;
        targets->push_back(t);
        return 0;
    }
    for (;;) {
        if ((int)targets->size() >= 100) return Pending(105);
        Target t;
        if (kind == 11) {
            char name[4] = "";
            if (rtnames(name) != 0) return Pending(74);
            t.what = 3;
            for (int i = 0; i < ICF_SPECIAL_TEXTS; ++i)
                if (_stricmp(rt->cSpecialName[i], name) == 0) {
                    t.what = 2;
                    t.special = i;
                }
            if (t.what == 3) {
                bool ignored = false;
                for (int i = 0; i < rt->nIgnore; ++i)
                    if (rt->cIgnore[i][0] == '%' && _stricmp(rt->cIgnore[i] + 1, name) == 0) ignored = true;
                if (!ignored) return Pending(74);
            }
        } else if (rt->cChar == '$') {
            if (rtvarr(0) != 0) return rt->nError;
            if (rt->opnd.nClass != 0) return Pending(101);
            if (kind == 9) return Pending(109);
            t.v = rt->opnd;
        } else if (rt->cChar == '#') {
            rtchar(1);
            char name[9];
            if (rtnamep(name) != 0) return Pending(51);
            memset(&t.t, 0, sizeof t.t);
            memset(t.t.cName, ' ', 8);
            memcpy(t.t.cName, name, strlen(name));
            if (rttabf(1, &t.t, 1) != 1) return Pending(65);
            if (kind == 7 || kind == 10) return Pending(109);
            t.what = 1;
        } else {
            return Pending(106);
        }
        targets->push_back(t);
        if (rt->cChar != ',') break;
        rtchar(1);
    }
    return 0;
}

bool ItemsKind(int kind) {
    return kind == 4 || kind == 6 || kind == 7;
}

int Assign(rtcomm* rt, int kind, Target& t, const int32_t* pos, int items) {
    std::vector<int> slots = Slots(kind);
    char line[120];
    if (t.what == 0) {
        VARENTRY& v = t.v;
        bool coded = v.d.nType == VAR_SINGLE || v.d.nType == VAR_MULTI;
        if (ItemsKind(kind) && coded && items != v.d.nCount) {
            snprintf(line, sizeof line, "%d items, $%s has %ld", items, v.d.cName, (long)v.d.nCount);
            rtlistline(line);
            return Pending(242);
        }
        if (ItemsKind(kind) && !coded && items != 1) return Pending(102);
        for (int slot : slots)
            v.d.nText[slot] = pos[slot];
        rtvarf(&v, 0);
        if (v.nNumber == rt->targ.nNumber) rt->targ.d = v.d;
        return 0;
    }
    if (t.what == 1) {
        TABLEDIRENTRY& e = t.t;
        rttfmt(&e);
        if (kind == 6 && e.nKind == 2 && items != 1) {
            snprintf(line, sizeof line, "%d items, #%.8s has %d", items, e.cName, 0);
            rtlistline(line);
            return Pending(242);
        }
        if (kind == 6 && e.nKind != 2 && items != e.nRows - 1) {
            snprintf(line, sizeof line, "%d items, #%.8s has %dL", items, e.cName, e.nRows - 1);
            rtlistline(line);
            return Pending(242);
        }
        if (kind == 4 && items != e.nCols - 1) {
            snprintf(line, sizeof line, "%d items, #%.8s has %dL", items, e.cName, e.nCols - 1);
            rtlistline(line);
            return Pending(242);
        }
        for (int slot : slots) {
            int32_t* p = TableSlot(&e, slot);
            if (p != nullptr) *p = pos[slot] - e.nLabelBase;
        }
        rttabf(2, &e, 1);
        return 0;
    }
    if (items != 1) return Pending(102);
    if (t.what == 2) {
        rt->nSpecialPos[t.special] = pos[0];
        SetSpecials(rt);
    }
    return 0;
}

void TextStatement(rtcomm* rt) {
    int16_t code = rt->nCode;
    bool global = code >= 251;
    int kind = global ? code - 250 : code - 200;
    std::vector<int> slots = Slots(kind);
    if (kind == 11) slots = {0};
    bool forTables = false;
    std::vector<Target> targets;
    if (global) {
        if (rt->cChar != '$' && rt->cChar != '#') {
            Pending(106);
            return;
        }
        forTables = rt->cChar == '#';
        rtchar(1);
        if (rt->cUpper == 'U' && rtkeyw("UNSET")) {
            for (int slot : slots) {
                (forTables ? rt->nGlobalTab : rt->nGlobalVar)[slot] = 0;
                (forTables ? rt->nGlobalTabItems : rt->nGlobalVarItems)[slot] = 0;
            }
            return;
        }
        if (forTables ? (kind == 7 || kind == 10) : kind == 9) {
            Pending(109);
            return;
        }
    } else if (ReadTargets(rt, kind, &targets) != 0) {
        return;
    }
    if (!Want(rt, '=', 182)) return;
    std::vector<Source> sources;
    int items = 0;
    for (;;) {
        if (sources.size() >= 40) {
            Pending(124);
            return;
        }
        Source s;
        if (ReadSource(rt, kind, slots, &s) != 0) return;
        sources.push_back(s);
        items += s.items;
        if (rt->cChar != '+') break;
        rtchar(1);
    }
    int32_t pos[8] = {};
    if (sources.size() == 1) {
        memcpy(pos, sources[0].pos, sizeof pos);
    } else {
        // Each kind gets one joined set; kinds with the same items share it.
        std::map<std::vector<int32_t>, int32_t> joined;
        for (int slot : slots) {
            std::vector<int32_t> sets;
            for (const Source& s : sources)
                sets.push_back(s.pos[slot]);
            auto at = joined.find(sets);
            pos[slot] = at != joined.end() ? at->second : (joined[sets] = JoinSets(rt, sets));
        }
    }
    if (global) {
        for (int slot : slots) {
            (forTables ? rt->nGlobalTab : rt->nGlobalVar)[slot] = pos[slot];
            (forTables ? rt->nGlobalTabItems : rt->nGlobalVarItems)[slot] = items;
        }
        return;
    }
    for (Target& t : targets)
        if (Assign(rt, kind, t, pos, items) != 0) return;
}

} // namespace

int rttxit(int use, int32_t* position) {
    TextUse u;
    u.output = use == 1 || use == 2 || use == 4;
    u.noLines = use == 2 || use == 4;
    u.width = use == 4 ? (UnicodeRun() ? 80 : 20) : (UnicodeRun() ? 1024 : 256);
    if (use == 3) {
        // A code text of a DEFINE list: items allowed, the set stays open on its scratch unit.
        u.vText = true;
        u.endSet = false;
    }
    return ReadText(u, position, nullptr);
}

int rttlit() {
    rtcomm* rt = RT();
    if (rt->cChar != '\'') return -Pending(38);
    std::string text;
    bool unicode = UnicodeRun();
    rtchar(0);
    for (;;) {
        if (RtStopped() || rt->cChar == 0x1A) return -Pending(38);
        char c = rt->cChar;
        if (c == '\'') {
            rtchar(0);
            if (rt->cChar != '\'') break;
        } else if (c == '`' && !unicode) {
            rtchar(0);
            c = rt->cChar;
        }
        text += c;
        rtchar(0);
    }
    if (rt->cChar == ' ') rtchar(1);
    if (text.size() > 2000) return -Pending(37);
    std::vector<wchar_t> wide(text.size() + 1);
    int characters =
        text.empty() ? 0 : RunTextToWide(RUN(), text.data(), (int)text.size(), wide.data(), (int)wide.size());
    if (characters < 0) characters = (int)text.size();
    rt->nLitChars = characters;
    if (rt->nStageKind == STAGE_PRINT) return characters;
    int words = ((int)text.size() + 1) / 2;
    OBJECT2(OP_LOADTEXT, words, (int32_t)text.size());
    std::vector<int16_t> block(words, 0);
    if (!text.empty()) memcpy(block.data(), text.data(), text.size());
    OBJWORDS(block.data(), words);
    return characters;
}

void rttext(int) {
    rtcomm* rt = RT();
    for (;;) {
        // A table's texts load its formats; the formats in force come back after the statement.
        int16_t formats[SETFMT_COUNT];
        memcpy(formats, lpads->nSetfmtValue, sizeof formats);
        TextStatement(rt);
        memcpy(lpads->nSetfmtValue, formats, sizeof formats);
        if (rt->nError == 0) {
            if (rt->cChar != ',')
                Pending(44);
            else
                rtchar(1);
        }
        rtstmt();
        if (RtStopped() || rt->nCode < 201 || rt->nCode > 299) return;
    }
}
