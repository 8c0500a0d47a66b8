// Master-file writer: the whole questionnaire composed in memory, then written in one go.
#include "questionnaire/master_writer.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/text_files.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"

namespace {

// Writes one line through EntryLineOut.
struct Writer {
    HWND hwnd;
    int target;
    HGLOBAL* phglb;
    int32_t* pos;
    // Goes false at the first line that EntryLineOut refuses and stays false, so Line does nothing
    // from then on. A caller can therefore send a run of lines without checks and ask Result once
    // at the end.
    bool ok = true;

    void Line(const std::string& s) {
        if (ok && EntryLineOut(hwnd, target, phglb, pos, s.c_str()) != 0) ok = false;
    }
    int Result() const { return ok ? 0 : -1; }
};

// The locked block, or null after message 102 naming the place.
void* LockShown(HWND hwnd, HGLOBAL block, const char* where) {
    // A non-null result leaves the block locked, and the caller has to unlock it on its own way
    // out. After a null there is nothing to unlock, and the message has already been shown.
    void* p = GlobalLock(block);
    if (p == nullptr) MessageShowText(hwnd, 102, where, MB_OK | MB_ICONEXCLAMATION);
    return p;
}

std::string Str(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Str(const char* fmt, ...) {
    // The buffer bounds the result: vsnprintf cuts longer text at LINE_SIZE + 63 characters. The
    // format attribute on the declaration lets the compiler check the arguments against the format
    // string.
    char buf[LINE_SIZE + 64];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Gives code, name and text in the form "F [name] text". The blank after the bracket stays when
// the text is empty.
std::string Bracketed(const char* code, const char* name, const char* text) {
    std::string s = std::string(code) + " [" + name + "] ";
    return s + text;
}

std::string Relative(const char* path) {
    char out[PATH_LENGTH + 1] = "";
    RelativeFileName(out, sizeof out, path, lpads->szStartDir);
    return out;
}

// Both a blank and a zero byte count as not set, so test a switch through this function when any
// letter will do and compare cSwitch directly only for a particular letter.
bool SwitchSet(int i) {
    return lpads->cSwitch[i] != ' ' && lpads->cSwitch[i] != 0;
}

// MISSING64 stands for no value and is written as U, so a range with no lower limit and an upper
// limit of 99 comes out as "U<>99".
std::string Int64Text(int64_t v) {
    if (v == MISSING64) return "U";
    return Str("%lld", (long long)v);
}

void AdditionalTexts(Writer& w, HGLOBAL hglbADD, int count) {
    if (hglbADD == nullptr || count <= 0) return;
    ADDITEM* a = (ADDITEM*)GlobalLock(hglbADD);
    if (a == nullptr) return;
    for (int i = 0; i < count; ++i) {
        // Kinds count from 1 while kAddLetters counts from 0, hence the k - 1 below. A kind
        // outside 1 to 7 would index past the letters and is passed over. Kind 5 is the one whose
        // text goes in brackets.
        int k = a[i].nKind;
        if (k < 1 || k > 7) continue;
        if (k == 5)
            w.Line(Str("X %c [%s]", kAddLetters[k - 1], a[i].szText));
        else
            w.Line(Str("X %c %s", kAddLetters[k - 1], a[i].szText));
    }
    GlobalUnlock(hglbADD);
}

void PageLines(Writer& w, const int32_t* page) {
    static const int which[] = {PAGE_W, PAGE_L, PAGE_C, PAGE_G, PAGE_N};
    // An entry's page value is written only when it is positive and differs from the project's own
    // in lpads->nPage. With a project value of 60, an entry value of 60 or 0 gives no line and 50
    // gives one.
    for (int k : which)
        if (page[k] > 0 && page[k] != lpads->nPage[k]) w.Line(Str("S P %c %d", kPageLetters[k], page[k]));
}

} // namespace

// punch is a position in szCodeOrder counted from 1, and a position outside it shows as '?'. If
// the order is "1234567890", column 5 and punch 10 give "5/0" for a question and "+5/0" for a
// grid. Without a column a grid still gives "/0", but other kinds give "?/?" and the punch is
// lost. The caller provides the room in out; nothing here checks its size.
int ResponseLocationText(int kind, int column, int punch, char* out) {
    const char* order = lpads->szCodeOrder;
    char x = punch > 0 && punch <= (int)strlen(order) ? order[punch - 1] : '?';
    if (kind == KIND_GRID) {
        if (column <= 0)
            sprintf(out, "/%c", x);
        else
            sprintf(out, "+%d/%c", column, x);
    } else {
        if (column <= 0)
            strcpy(out, "?/?");
        else
            sprintf(out, "%d/%c", column, x);
    }
    return 0;
}

int WriteOutControl(HWND hwnd, int target, HGLOBAL* phglb, int32_t* position) {
    Writer w{hwnd, target, phglb, position};
    const PROJSETTINGS& ps = projset;
    std::string project = szProjectName;
    // Drops the last four characters, the length of an extension such as ".zdf", so "survey.zdf"
    // is written as "survey". A name shorter than four characters is kept whole.
    if (project.size() >= 4) project.resize(project.size() - 4);
    w.Line(Bracketed("C Q", project.c_str(), ps.szTitle));
    if (lpads->nCardWidth != 0) w.Line(Str("C C %dL%d", lpads->nCardLocation, lpads->nCardWidth));
    if (lpads->szLastDataFile[0] != 0) w.Line("C D " + Relative(lpads->szLastDataFile));
    if (lpads->nControlELine > 0) w.Line(Str("C E %d", lpads->nControlELine));
    if (ps.szFileF[0] != 0) w.Line("C F " + Relative(ps.szFileF));
    // The width is not stored; it is the length of the job number itself. Location 10 with the
    // number "AB1234" gives "C G 10L6".
    if (lpads->nJobLocation > 0) w.Line(Str("C G %dL%d", lpads->nJobLocation, (int)strlen(ps.szJobNumber)));
    if (ps.szInfoS[0] != 0) w.Line(std::string("C I S ") + ps.szInfoS);
    if (ps.szInfoU[0] != 0) w.Line(std::string("C I U ") + ps.szInfoU);
    if (ps.szJobNumber[0] != 0 || ps.szJobTitle[0] != 0)
        w.Line(Bracketed("C J", ps.szJobNumber, ps.szJobTitle));
    if (lpads->cSwitch[11] == 'S' || lpads->nRecordLength != 80) w.Line(Str("C L %d", lpads->nRecordLength));
    if (lpads->nMinShow > 0) w.Line(Str("C M %d", lpads->nMinShow));
    // The pair of switch 2 = 'M' and switch 6 = 'A' travels as "(UNI)" at the end of the note
    // instead of as a switch letter. The note "Wave 2" becomes "Wave 2 (UNI)", and an empty note
    // becomes "(UNI)" alone.
    bool uni = lpads->cSwitch[2] == 'M' && lpads->cSwitch[6] == 'A';
    if (ps.szNote[0] != 0 || uni) {
        std::string note = ps.szNote;
        if (uni) note += note.empty() ? "(UNI)" : " (UNI)";
        w.Line("C N " + note);
    }
    // Has to come before the switches are gathered for the C U line, or the file would carry the
    // 'A' there as well as in the note.
    if (uni) lpads->cSwitch[6] = ' ';
    w.Line(std::string("C O ") + lpads->szCodeOrder);
    if (lpads->nCardWidth != 0) {
        for (int n = 1; n <= CARD_TYPE_COUNT; ++n) {
            // Card numbers start at 1 in the file and at 0 in the array. A card that is neither
            // needed nor optional gets no line.
            int t = lpads->nCardType[n - 1];
            if (t == CARD_NEEDED) w.Line(Str("C R %d", n));
            if (t == CARD_OPTIONAL) w.Line(Str("C R %d O", n));
        }
    }
    if (lpads->nSerialWidth != 0) w.Line(Str("C S %dL%d", lpads->nSerialLocation, lpads->nSerialWidth));
    // The range is written only when it starts above 0 and ends later than it starts, so an unset
    // or reversed pair leaves no line. The C T D range below follows the same rule.
    if (ps.nApptFrom > 0 && ps.nApptFrom < ps.nApptTo) w.Line(Str("C T A %d %d", ps.nApptFrom, ps.nApptTo));
    if (ps.bRecordBackup) w.Line("C T B");
    if (ps.nDeadFrom > 0 && ps.nDeadFrom < ps.nDeadTo) w.Line(Str("C T D %d %d", ps.nDeadFrom, ps.nDeadTo));
    if (ps.bCallEndInfo) w.Line("C T E");
    if (ps.bHideNumbers) w.Line("C T H");
    if (ps.szEncryptKey[0] != 0) w.Line(std::string("C T K ") + ps.szEncryptKey);
    // nTimeSpan is held one higher than the number in the file, which leaves 0 free to mean that
    // none is set. A held 1 is written as "C T M 0" and a held 16 as "C T M 15".
    if (ps.nTimeSpan > 0) w.Line(Str("C T M %d", ps.nTimeSpan - 1));
    if (ps.nDiallerKind != 0 && ps.nDiallerWait > 0) w.Line(Str("C T P %d", ps.nDiallerWait));
    if (ps.nDiallerKind == 2) w.Line("C T S I");
    if (ps.nDiallerKind == 1) w.Line("C T S N");
    bool anySwitch = false;
    for (int i = 0; i < 16; ++i)
        anySwitch = anySwitch || SwitchSet(i);
    if (anySwitch) {
        // The switches are told apart by position: each letter stands at its own index in a field
        // of 20 blanks, and an unset switch keeps its blank. Closing up the blanks would move
        // later letters onto other switches.
        std::string s(20, ' ');
        for (int i = 0; i < SWITCH_COUNT; ++i)
            s[i] = SwitchSet(i) ? lpads->cSwitch[i] : ' ';
        w.Line("C U " + s);
    }
    w.Line(std::string("C V ") + (lpads->szShortVersion[0] != 0 ? lpads->szShortVersion : "25.1"));
    if (ps.szTemplateT[0] != 0) w.Line("C W T " + Relative(ps.szTemplateT));
    if (ps.szTemplateQ[0] != 0) w.Line("C W Q " + Relative(ps.szTemplateQ));
    if (ps.bNoAddSerial) w.Line("C X B A");
    if (ps.szRecordProgram[0] != 0) w.Line(std::string("C X E A ") + ps.szRecordProgram);
    if (ps.bNoNotTried) w.Line("C X B N");
    if (ps.bNoPDS) w.Line("C X B P");
    if (ps.bNoSample) w.Line("C X B S");
    // Settings that are plain text share one rule, an empty one gets no line, so a further setting
    // of this sort needs only a row here with its code and trailing blank.
    struct {
        const char* code;
        const char* text;
    } texts[] = {{"C X N ", ps.szTextN},     {"C X P ", ps.szDiallerPort}, {"C X Q ", ps.szDiallerHost},
                 {"C X S ", ps.szStudyName}, {"C X T ", ps.szTextT},       {"C Y Q ", ps.szReportQ},
                 {"C Y R ", ps.szReportR},   {"C Y T ", ps.szReportT},     {"S X F ", ps.szFootnote}};
    for (const auto& t : texts)
        if (t.text[0] != 0) w.Line(std::string(t.code) + t.text);
    // Unlike PageLines, this writes zero values too, so the control section has a line for every
    // page setting. PAGE_N goes out as 0 whatever lpads holds.
    for (int k = 0; k < PAGE_SETTING_COUNT; ++k)
        w.Line(Str("S P %c %d", kPageLetters[k], k == PAGE_N ? 0 : lpads->nPage[k]));
    return w.Result();
}

int WriteOutElement(HWND hwnd, const char* element, int target, HGLOBAL* phglb, int32_t* position) {
    Writer w{hwnd, target, phglb, position};
    w.Line(std::string("E ") + element);
    return w.Result();
}

int WriteOutQuestion(HWND hwnd, int kind, int valueType, QDS* q, int target, HGLOBAL* phglb,
                     int32_t* position) {
    // Serves single questions, variables and the questions of a grid. The begin and end lines such
    // as "Q B" and "Q E" belong to the caller, and so do the responses.
    Writer w{hwnd, target, phglb, position};
    bool variable = kind == KIND_VARIABLE;
    w.Line(Bracketed(variable ? "V" : "Q", q->szName, q->szText));
    if (!variable) {
        if (q->szCodeTo[0] != 0) w.Line(Str("X C [%s]", q->szCodeTo));
        if (q->nInstruction != 0 || q->szInstruction[0] != 0)
            w.Line(Str("X I %d %s", q->nInstruction, q->szInstruction));
        // The bracketed X Q form names an entry, while X R carries free text. A route of any other
        // value writes neither line.
        if (q->nRoute == ROUTE_ENTRY) w.Line(Str("X Q [%s]", q->szRoute));
        if (q->nRoute == ROUTE_TEXT) w.Line(Str("X R %s", q->szRoute));
        AdditionalTexts(w, q->hglbADD, q->nAdd);
    }
    if (q->szNote[0] != 0) w.Line(std::string("S N ") + q->szNote);
    // A type outside 1 to 9 would index beyond the letter table, so it is written as multiple. The
    // rest of the method uses vt rather than valueType for the same reason.
    int vt = valueType >= 1 && valueType <= 9 ? valueType : VTYPE_MULTIPLE;
    w.Line(Str("T %c", kValueTypeLetters[vt - 1]));
    // Text and verbatim types have no location line, and a variable has one only when bLocation is
    // set. Location 101, width 2 and repeat 5 give "L 101L2R5" for a multiple and "L 101L2" for
    // other types. Without a width the line still goes out, as "L 101L0".
    if (vt != VTYPE_TEXT && vt != VTYPE_VERBATIM && (!variable || q->bLocation)) {
        if (vt == VTYPE_MULTIPLE && q->nWidth > 0)
            w.Line(Str("L %dL%dR%d", q->nLocation, q->nWidth, q->nRepeat));
        else if (q->nWidth > 0)
            w.Line(Str("L %dL%d", q->nLocation, q->nWidth));
        else
            w.Line(Str("L %dL0", q->nLocation));
    }
    if (q->nDecimals > 0) w.Line(Str("S D %d", q->nDecimals));
    // Questions of a grid write no page lines of their own, because WriteOutGrid has already
    // written those of the grid as a whole.
    if (kind == KIND_QUESTION) PageLines(w, q->nPage);
    for (int k = 0; k < OPTION_COUNT; ++k) {
        if (!q->nOption[k]) continue;
        // The line starts with the option's letter, and the cases below add what that option
        // needs. Options that fall to default are complete with the letter alone.
        std::string s = Str("S E %c", kOptionLetters[k]);
        switch (k) {
        case OPT_R:
            if (q->szRandom[0] != 0) s += Str(" [%s]", q->szRandom);
            break;
        case OPT_V:
            // Limits apply to the number, date and time types only. A minimum of 1, a maximum of
            // 99 and one further value of 998 add " 1<>99 998". No more than three further values
            // are written, whatever nFurtherCount says.
            if (vt == VTYPE_WEIGHT || vt == VTYPE_INTEGER || vt == VTYPE_DATE || vt == VTYPE_TIME) {
                s += " " + Int64Text(q->nMinimum) + "<>" + Int64Text(q->nMaximum);
                for (int i = 0; i < q->nFurtherCount && i < 3; ++i)
                    s += " " + Int64Text(q->nFurther[i]);
            }
            break;
        case OPT_P:
        case OPT_A:
            s += Str(" [%s]", q->szSelect);
            break;
        case OPT_X:
            if (vt == VTYPE_TEXT) s += Str(" %s", q->szProgram);
            break;
        case OPT_Y:
            s += Str(" %s", q->szSelect);
            break;
        default:
            break;
        }
        w.Line(s);
    }
    if (vt == VTYPE_TEXT && q->szFile[0] != 0) w.Line("S F B " + Relative(q->szFile));
    if (variable && q->bValueList) w.Line("S V F");
    for (int i = 0; i < q->nConditions && i < MAX_CONDITIONS; ++i) {
        const FilterCondition& c = q->cond[i];
        if (variable && c.szCode[0] == 'R') continue;
        // Code QT has the short form with the name alone; other codes are written as two separate
        // letters. For variables, conditions whose code starts with R have already been passed
        // over.
        if (strcmp(c.szCode, "QT") == 0)
            w.Line(Str("B [%s]", c.szName));
        else
            w.Line(Str("B %c %c [%s]", c.szCode[0], c.szCode[1], c.szName));
    }
    if (q->szDescription[0] != 0) w.Line(std::string("D ") + q->szDescription);
    // Weight and integer variables have a single definition, written here. Variables with
    // responses have one definition for each response, and WriteOutResponse writes those.
    if (variable && (vt == VTYPE_WEIGHT || vt == VTYPE_INTEGER)) w.Line(std::string("Y ") + q->szDefinition);
    if (kind == KIND_GRID && q->hglbGEDS != nullptr && q->nElements > 0) {
        const char* e = (const char*)GlobalLock(q->hglbGEDS);
        if (e == nullptr) {
            MessageShowText(hwnd, 121, "WriteOutQuestion lpgeds", MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        // The block holds nElements slots of TEXT_SIZE bytes each, so element 2 starts at 2 *
        // TEXT_SIZE. WriteOutElement works through a Writer of its own, so its failure must be
        // copied into this one, or Result would report success.
        for (int i = 0; i < q->nElements && w.ok; ++i)
            if (WriteOutElement(hwnd, e + (size_t)i * TEXT_SIZE, target, phglb, position) != 0) w.ok = false;
        GlobalUnlock(q->hglbGEDS);
    }
    return w.Result();
}

namespace {

// Writes one response's lines into the entry's writer.
int WriteOutResponse(Writer& w, int kind, int valueType, int questionWidth, const RDS* p,
                     ResponsePlace* next) {
    bool variable = kind == KIND_VARIABLE;
    w.Line(std::string("R ") + p->szText);
    if (variable) w.Line(std::string("Y ") + p->szDefinition);
    if (p->szNote[0] != 0) w.Line(std::string("T N ") + p->szNote);
    // Responses with either of these flags take no location: they get no L line and leave the
    // running place in next as it was for the response after them.
    bool unnumbered = p->nFlag[RF_U] || p->nFlag[RF_P];
    if (!variable) {
        for (int k = 0; k < RESP_FLAG_COUNT; ++k)
            if (p->nFlag[k]) w.Line(Str("T %c", kRespFlagLetters[k]));
        if (p->szFilter[0] != 0) w.Line(Str("B [%s]", p->szFilter));
        // A location is written only where it breaks the run. If next is column 5, punch 1, a
        // response at that place gets no line, while one at column 5, punch 7 does. A question
        // with a width has no location per response, and the whole step depends on switch 0 or 1
        // being set.
        if ((SwitchSet(0) || SwitchSet(1)) && questionWidth == 0 && !unnumbered && p->nPunch > 0 &&
            (p->nColumn != next->column || p->nPunch != next->punch)) {
            char loc[40];
            ResponseLocationText(kind == KIND_GRID ? KIND_GRID : KIND_QUESTION, p->nColumn, p->nPunch, loc);
            w.Line(std::string("L ") + loc);
        }
        for (int k = 0; k < LAYOUT_COUNT; ++k)
            if (p->nLayout[k]) w.Line(Str("S L %c", kLayoutLetters[k]));
        switch (p->nRoute) {
        case ROUTE_CLOSE:
            w.Line("X R <close>");
            break;
        case ROUTE_INELIGIBLE:
            w.Line("X R <ineligible>");
            break;
        case ROUTE_ENTRY:
            w.Line(Str("X Q [%s]", p->szRoute));
            break;
        case ROUTE_TEXT:
            w.Line(Str("X R %s", p->szRoute));
            break;
        default:
            break;
        }
        AdditionalTexts(w, p->hglbADD, p->nAdd);
        // Carries the place forward from where this response really is, not from where it was
        // expected, so after one explicit location the following responses run on from there
        // without lines. With a width there is no running place and it is reset to zero.
        if (questionWidth != 0) {
            *next = {0, 0};
        } else if (!unnumbered) {
            *next = {p->nColumn, p->nPunch};
            NextResponseLocation(kind == KIND_GRID ? KIND_GRID : KIND_QUESTION, valueType, &next->column,
                                 &next->punch);
        }
    }
    for (int k = 0; k < TABLE_OPT_COUNT; ++k) {
        if (!p->nTableOpt[k]) continue;
        // -DBL_MAX marks an option that is set but has no score. It falls to the branch below and
        // is written as the letter alone, whereas a score of 2.5 gives "O V 2.5".
        if (k == TO_V && p->dScore != -DBL_MAX) {
            char num[64];
            DoubleToText(p->dScore, num);
            w.Line(std::string("O V ") + num);
        } else {
            w.Line(Str("O %c", kTableOptLetters[k]));
        }
    }
    return w.Result();
}

} // namespace

int WriteOutFilter(HWND hwnd, EDS* e, int target, HGLOBAL* phglb, int32_t* position) {
    Writer w{hwnd, target, phglb, position};
    // The lock comes before the first line, so a filter whose block cannot be locked leaves
    // nothing half written in the target.
    FDS* f = (FDS*)LockShown(hwnd, e->hglbFDS, "WriteOutFilter lpfds");
    if (f == nullptr) return -1;
    w.Line("F B");
    w.Line(Bracketed("F", f->szName, f->szText));
    if (f->bHorizontal) w.Line("T H");
    if (f->bLocation) w.Line(Str("L %d", f->nLocation));
    w.Line(std::string("Y ") + f->szDefinition);
    if (f->szNote[0] != 0) w.Line(std::string("S N ") + f->szNote);
    w.Line("F E");
    GlobalUnlock(e->hglbFDS);
    return w.Result();
}

namespace {

int WriteResponses(Writer& w, EDS* e, int kind, int width, int32_t column) {
    // An entry without responses is a normal case and counts as success, with no message.
    if (e->nResponses <= 0 || e->hglbRDS == nullptr) return 0;
    RDS* p = (RDS*)LockShown(w.hwnd, e->hglbRDS, "EntryWriteTo lprds");
    if (p == nullptr) return -1;
    // The first response is expected at the entry's own column, punch 1, so one that sits there
    // needs no location line. Grids pass 0 as the column because their response locations are
    // offsets, the "+n/x" form of ResponseLocationText.
    ResponsePlace next = {column, 1};
    int rc = 0;
    for (int i = 0; i < e->nResponses && rc == 0; ++i)
        rc = WriteOutResponse(w, kind, e->nSubtype, width, &p[i], &next);
    GlobalUnlock(e->hglbRDS);
    return rc;
}

bool SingleOrMultiple(int t) {
    return t == VTYPE_SINGLE || t == VTYPE_MULTIPLE;
}

} // namespace

int WriteOutGrid(HWND hwnd, EDS* e, int target, HGLOBAL* phglb, int32_t* position) {
    Writer w{hwnd, target, phglb, position};
    GDS* g = (GDS*)GlobalLock(e->hglbGDS);
    QDS* q = (QDS*)GlobalLock(e->hglbQDS);
    if (g == nullptr || q == nullptr) {
        // One of the two locks may have succeeded, and that one has to be released before leaving.
        if (g) GlobalUnlock(e->hglbGDS);
        if (q) GlobalUnlock(e->hglbQDS);
        MessageShowText(hwnd, 102, "EntryWriteTo lpqds", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    w.Line(Bracketed("G B", g->szName, g->szText));
    PageLines(w, g->nPage);
    std::string t = g->nOrientation == 2 ? "T H" : "T V";
    if (g->nPage[PAGE_G] != 0) t += Str(" %d", g->nPage[PAGE_G]);
    w.Line(t);
    w.Line("G Q");
    for (int i = 0; i < e->nQuestions && w.ok; ++i) {
        // In a grid the type and width belong to the entry and the repeat to the first question,
        // so they are stamped on each question before it is written. This changes the entry's own
        // block, not a copy. Question 0 must be handled first, since the others take its repeat.
        q[i].nType = e->nSubtype;
        q[i].nWidth = e->nWidth;
        if (i > 0) q[i].nRepeat = q[0].nRepeat;
        if (WriteOutQuestion(hwnd, KIND_GRID, e->nSubtype, &q[i], target, phglb, position) != 0) w.ok = false;
    }
    GlobalUnlock(e->hglbQDS);
    GlobalUnlock(e->hglbGDS);
    w.Line("G R");
    // Only single and multiple types have response lines. The "G R" line above goes out for the
    // other types as well, followed directly by "G E".
    if (w.ok && SingleOrMultiple(e->nSubtype) && WriteResponses(w, e, KIND_GRID, e->nWidth, 0) != 0)
        w.ok = false;
    w.Line("G E");
    return w.Result();
}

int WriteOutTable(HWND hwnd, EDS* e, int target, HGLOBAL* phglb, int32_t* position) {
    Writer w{hwnd, target, phglb, position};
    TDS* t = (TDS*)LockShown(hwnd, e->hglbTDS, "WriteOutTable lptds");
    if (t == nullptr) return -1;
    w.Line("K B B");
    w.Line(Bracketed("K N", e->szName, TableText(t, TT_TITLE)));
    // D is the letter for a standard table of any variant but 1 and 2, and also for a subtype not
    // named below. The variant plays no part for arithmetic tables or for TABLE_C.
    char type = 'D';
    if (e->nSubtype == TABLE_STANDARD) type = e->nVariant == 1 ? 'S' : e->nVariant == 2 ? 'G' : 'D';
    if (e->nSubtype == TABLE_ARITHMETIC) type = 'M';
    if (e->nSubtype == TABLE_C) type = 'C';
    w.Line(Str("K T %c", type));
    // The file counts levels one higher than the block: a held 1 is written as "K L 02", and a
    // held 0 gives no line.
    if (t->nLevel >= 1) w.Line(Str("K L %02d", t->nLevel + 1));
    if (t->nColFilter == 2) w.Line("K U F C S");
    if (t->nColFilter == 1) w.Line("K U F C");
    if (t->nRowFilter == 2) w.Line("K U F R S");
    if (t->nRowFilter == 1) w.Line("K U F R");
    bool standard = e->nSubtype == TABLE_STANDARD;
    std::string h = Str("K H [%s] ", t->szRowEntry);
    // The number goes between the entry name and the title, padded with zeros: row number 7 gives
    // "(#0007) " for variants 0 and 1. The column count below is for variant 1 only and has five
    // digits, so 12 gives "(00012) ".
    if (standard && (e->nVariant == 0 || e->nVariant == 1) && t->nRowNumber > 0)
        h += Str("(#%04d) ", t->nRowNumber);
    w.Line(h + TableText(t, TT_ROW_TITLE));
    std::string v = Str("K V [%s] ", t->szColEntry);
    if (standard && e->nVariant == 1 && t->nColumnCount > 0) v += Str("(%05d) ", t->nColumnCount);
    w.Line(v + TableText(t, TT_COL_TITLE));
    if (e->nSubtype == TABLE_ARITHMETIC && *TableText(t, TT_ARITHMETIC))
        w.Line(std::string("K A ") + TableText(t, TT_ARITHMETIC));
    if (*TableText(t, TT_OPTIONS)) w.Line(std::string("K O ") + TableText(t, TT_OPTIONS));
    // Base definition, base text and weight are written for standard tables only. Texts of this
    // kind present in another table are left out of the file.
    if (standard) {
        if (*TableText(t, TT_BASE_DEF)) w.Line(std::string("K Y ") + TableText(t, TT_BASE_DEF));
        if (*TableText(t, TT_BASE_TEXT)) w.Line(std::string("K D ") + TableText(t, TT_BASE_TEXT));
        if (t->szWeight[0] != 0) w.Line(Str("K W [%s]", t->szWeight));
    }
    if (*TableText(t, TT_FOOTNOTE)) w.Line(std::string("K F ") + TableText(t, TT_FOOTNOTE));
    w.Line("K E E");
    GlobalUnlock(e->hglbTDS);
    return w.Result();
}

int EntryWriteTo(HWND hwnd, EDS* e, int target, HGLOBAL* phglb, int32_t* position) {
    // Must be taken before the first line is written: it is the place in the ZWF text where this
    // entry begins, and wqnewq later starts EntryReadIn at that offset. Taken afterwards, it would
    // point behind the entry.
    if (target == SOURCE_ZWF) e->nLineOffset = lpads->nZWFLength;
    Writer w{hwnd, target, phglb, position};
    switch (e->nKind) {
    case KIND_GRID:
        return WriteOutGrid(hwnd, e, target, phglb, position);
    case KIND_QUESTION:
    case KIND_VARIABLE: {
        bool variable = e->nKind == KIND_VARIABLE;
        QDS* q = (QDS*)LockShown(hwnd, e->hglbQDS, "EntryWriteTo lpqds");
        if (q == nullptr) return -1;
        w.Line(variable ? "V B" : "Q B");
        if (w.ok && WriteOutQuestion(hwnd, e->nKind, e->nSubtype, q, target, phglb, position) != 0)
            w.ok = false;
        // Copied while the block is still locked, because q must not be used after the unlock and
        // WriteResponses needs both values.
        int32_t location = q->nLocation, width = q->nWidth;
        GlobalUnlock(e->hglbQDS);
        // A variable passes width 0 whatever its block holds. For questions the width decides in
        // WriteOutResponse whether responses may have locations of their own.
        if (w.ok && SingleOrMultiple(e->nSubtype) &&
            WriteResponses(w, e, e->nKind, variable ? 0 : width, location) != 0)
            w.ok = false;
        w.Line(variable ? "V E" : "Q E");
        return w.Result();
    }
    case KIND_FILTER:
        return WriteOutFilter(hwnd, e, target, phglb, position);
    case KIND_SET:
        // The begin and the end of a set are two separate entries; variant 0 is the begin, any
        // other the end. Only the begin line can carry the second name.
        if (e->nVariant == 0) {
            std::string s = Str("P R B [%s] ", e->szName);
            if (e->szName2[0] != 0) s += Str("[%s] ", e->szName2);
            w.Line(s + "Set begin");
        } else {
            w.Line(Str("P R E [%s] Set end", e->szName));
        }
        return w.Result();
    case KIND_SYNTAX: {
        // Other syntax subtypes have no line form here; they leave the switch and end in message
        // 99 with -1, like an unknown kind.
        if (e->nSubtype != SYN_TEXT && e->nSubtype != SYN_MACRO) break;
        std::string s = e->nSubtype == SYN_TEXT ? "M T " : "M M ";
        if (e->hglbSYN != nullptr) {
            const char* p = (const char*)LockShown(hwnd, e->hglbSYN, "EntryWriteTo lpsyn");
            if (p == nullptr) return -1;
            s += p;
            GlobalUnlock(e->hglbSYN);
        }
        w.Line(s);
        return w.Result();
    }
    case KIND_TABLE:
        return WriteOutTable(hwnd, e, target, phglb, position);
    default:
        break;
    }
    MessageShowText(hwnd, 99, "EntryWriteTo", MB_OK | MB_ICONEXCLAMATION);
    return -1;
}

// ---- Archive copies ----

namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    // Both kinds of slash are recognised, and the result has no trailing one: "C:\jobs\tel.zdf"
    // gives "C:\jobs". A bare file name gives an empty string, which callers treat as the current
    // folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Writes all bytes, asking message 137 while the write fails. False when the operator cancels.
bool WriteAll(HWND hwnd, HANDLE h, const char* name, const char* data, DWORD size) {
    DWORD done = 0;
    while (done < size) {
        DWORD n = 0;
        // A write may take only part of the data, so the loop goes on from done, and a retry after
        // a failure also resumes there. A successful call that wrote nothing is treated as a
        // failure, since otherwise the loop could run for ever.
        if (WriteFile(h, data + done, size - done, &n, nullptr) && n > 0) {
            done += n;
            continue;
        }
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, name, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return false;
    }
    return true;
}

} // namespace

int CopyToArchive(HWND hwnd, const char* path, char* copyName, HANDLE hFile) {
    if (copyName != nullptr) copyName[0] = 0;
    std::vector<char> contents;
    // The handle decides the method. With a valid one the contents are read and written to a new
    // file, and the original stays where it is. With INVALID_HANDLE_VALUE the file itself is moved
    // into the archive and is gone from its old place.
    bool haveContents = hFile != INVALID_HANDLE_VALUE;
    if (haveContents) {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(hFile, &size)) {
            MessageShowFile(hwnd, MSG_FILE_READ, path, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        // An empty file is not archived. The caller gets 0 and an empty copyName.
        if (size.QuadPart == 0) return 0;
        for (;;) {
            // resize throws when there is not enough memory; the exception is caught here so that
            // the operator can free some and try again.
            try {
                contents.resize((size_t)size.QuadPart);
                break;
            } catch (...) {
                if (MessageShowText(hwnd, 102, "CopyToArchive", MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
                    IDRETRY)
                    return -1;
            }
        }
        // The handle belongs to the caller and may stand anywhere in the file, so reading starts
        // from the beginning explicitly. Its position is not restored afterwards.
        SetFilePointer(hFile, 0, nullptr, FILE_BEGIN);
        DWORD got = 0;
        BOOL ok = ReadFile(hFile, contents.data(), (DWORD)contents.size(), &got, nullptr);
        if (!ok || got != contents.size()) {
            MessageShowText(hwnd, 107, path, MB_OK | MB_ICONEXCLAMATION);
            if (got == 0) return -1;
            contents.resize(got);
        }
    }
    std::string file = path;
    std::string folder = FolderOf(file);
    // Splits the path so the number can go before the extension. "C:\jobs\tel.zdf" gives the base
    // "tel" and the extension ".zdf" with its dot, and a first copy is named
    // "C:\jobs\Archive\tel_0001.zdf".
    std::string base = file.substr(folder.empty() ? 0 : folder.size() + 1);
    std::string ext;
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) {
        ext = base.substr(dot);
        base.resize(dot);
    }
    std::string archive = (folder.empty() ? std::string() : folder + "\\") + "Archive";
    // If there is no Archive folder and none can be created, the copies go beside the file itself.
    if (GetFileAttributesA(archive.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !CreateDirectoryA(archive.c_str(), nullptr))
        archive = folder.empty() ? "." : folder;

    // Numbers already in use.
    std::vector<char> used(10000, 0);
    int highest = 0, count = 0;
    WIN32_FIND_DATAA fd;
    std::string pattern = archive + "\\" + base + "_????" + ext;
    HANDLE hf = FindFirstFileA(pattern.c_str(), &fd);
    if (hf != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            // The wildcard can also bring up names that do not fit, so length, start and digits
            // are each checked. For "tel" and ".zdf" the length must be 3 + 5 + 4 = 12, as in
            // "tel_0012.zdf".
            if (n.size() != base.size() + 5 + ext.size()) continue;
            if (_strnicmp(n.c_str(), (base + "_").c_str(), base.size() + 1) != 0) continue;
            std::string digits = n.substr(base.size() + 1, 4);
            if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
            int v = atoi(digits.c_str());
            if (v < 1 || v > 9999 || used[v]) continue;
            used[v] = 1;
            ++count;
            if (v > highest) highest = v;
        } while (FindNextFileA(hf, &fd));
        FindClose(hf);
    }
    // Gives notice when the search finds 20, 30, 40 copies and so on, not at every save in
    // between. The copy about to be made is not in the count.
    if (count >= 20 && count % 10 == 0)
        MessageShowText(hwnd, 154, pattern.c_str(), MB_OK | MB_ICONINFORMATION);

    auto tryNumber = [&](int v) -> bool {
        char num[16];
        snprintf(num, sizeof num, "_%04li", (long)v);
        std::string name = archive + "\\" + base + num + ext;
        bool ok = false;
        if (haveContents) {
            // CREATE_NEW fails when the name exists, and so does MoveFileA below, so a number
            // taken since the search cannot overwrite an earlier copy; the caller just tries
            // another.
            HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
            if (h == INVALID_HANDLE_VALUE) return false;
            WriteAll(hwnd, h, name.c_str(), contents.data(), (DWORD)contents.size());
            CloseHandle(h);
            ok = true;
        } else {
            ok = MoveFileA(path, name.c_str()) != 0;
        }
        // copyName needs room for MAX_PATH + 1 characters. It is filled only on success and
        // otherwise keeps the empty string set at the start.
        if (ok && copyName != nullptr) lstrcpynA(copyName, name.c_str(), MAX_PATH + 1);
        return ok;
    };
    // New copies go after the highest number found, so a higher number normally means a later
    // copy. With 12 as the highest, 13 to 17 are tried. At 9999 the loop does not run at all.
    for (int v = highest + 1; v <= highest + 5 && v <= 9999; ++v)
        if (tryNumber(v)) return 0;
    std::string shown = archive + "\\" + base + "_" + ext;
    MessageShowText(hwnd, 155, shown.c_str(), MB_OK | MB_ICONEXCLAMATION);
    int tries = 0;
    // Second attempt, after the notice: gaps in the numbering, from 1 upwards. Only numbers the
    // search found free count as tries, and after five failures the copy is given up.
    for (int v = 1; v <= 9999 && tries < 5; ++v) {
        if (used[v]) continue;
        ++tries;
        if (tryNumber(v)) return 0;
    }
    MessageShowText(hwnd, 155, shown.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return -1;
}

// ---- Saving the questionnaire ----

namespace {

// Writes the image to a new file beside the target and puts it in place only when all of it is written.
int WriteImageFile(HWND hwnd, const char* target, const char* image) {
    std::string folder = FolderOf(target);
    char temp[MAX_PATH + 1] = "";
    for (;;) {
        // The temporary file lies in the target's own folder so that the final move stays on one
        // volume and is a mere rename. With 0 as its number argument the call also creates the
        // file, so every later way out that gives up has to delete it.
        if (GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "zdf", 0, temp) != 0) break;
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, target, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return -1;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    for (;;) {
        h = CreateFileA(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        if (MessageShowFile(hwnd, MSG_FILE_WRITE, temp, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
            DeleteFileA(temp);
            return -1;
        }
    }
    if (WriteTextMark(hwnd, temp, TEXT_UTF8, h) != 0) {
        DeleteFileA(temp);
        return -1;
    }
    // The image is in the locale's character set and is converted to UTF-8 on the way out.
    // Flushing comes before the move so that the old file is not replaced by one whose data has
    // yet to reach the disk.
    bool ok = WriteTextMB(hwnd, h, temp, TEXT_LOCALE, TEXT_UTF8, image, (int)strlen(image)) == 0;
    ok = ok && SetEndOfFile(h) && FlushFileBuffers(h);
    // The file was opened without sharing, so it can be neither moved nor deleted while this
    // handle is open.
    CloseHandle(h);
    if (!ok) {
        DeleteFileA(temp);
        return -1;
    }
    for (;;) {
        // Replaces the old file in a single step; until then the target is untouched. A retry
        // helps when another program is holding the target for a moment.
        if (MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
        if (MessageShowFile(hwnd, MSG_FILE_MOVE, target, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
            DeleteFileA(temp);
            return -1;
        }
    }
}

} // namespace

int wqnewq(HWND hwnd, const char* newFile, int count) {
    // A file name selects the Corvane form: entries up to KIND_VARIABLE only, written to that file
    // with no archive copy. Without a name the whole questionnaire replaces the project's master
    // file.
    bool corvane = newFile != nullptr && newFile[0] != 0;
    int opened = RebuildBoxOpen(hwnd, corvane || lpads->cSwitch[2] == 'M' ? "Saving new Corvane file"
                                                                          : "Saving new master file (zdf)");
    RebuildBoxStage("Startup");
    HGLOBAL hglbOut = nullptr;
    for (;;) {
        hglbOut = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)nEntries * 20 + 8192);
        if (hglbOut != nullptr) break;
        // Nothing on disk has been touched at this point, so giving up only has to close the box.
        if (MessageShowText(hwnd, 102, "wqnewq", MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
            RebuildBoxClose(opened);
            return -1;
        }
    }
    int32_t pos = 0;
    bool faulty = false;
    RebuildBoxStage("Global");
    if (WriteOutControl(hwnd, SOURCE_MEMORY, &hglbOut, &pos) != 0) faulty = true;
    // The serial number is known from the control settings, not from an entry, so a question for
    // it is made up here. Its begin and end lines are written by hand because EntryWriteTo, which
    // normally adds them, works from an entry.
    if (!faulty && corvane && lpads->nSerialWidth > 0) {
        RebuildBoxStage("IOBS");
        QDS* q = new QDS();
        q->nType = VTYPE_INTEGER;
        q->nWidth = lpads->nSerialWidth;
        q->nMinimum = q->nMaximum = MISSING64;
        strcpy(q->szName, "IOBS");
        strcpy(q->szText, "Serial number");
        if (EntryLineOut(hwnd, SOURCE_MEMORY, &hglbOut, &pos, "Q B") != 0 ||
            WriteOutQuestion(hwnd, KIND_QUESTION, VTYPE_INTEGER, q, SOURCE_MEMORY, &hglbOut, &pos) != 0 ||
            EntryLineOut(hwnd, SOURCE_MEMORY, &hglbOut, &pos, "Q E") != 0)
            faulty = true;
        delete q;
    }
    for (int i = 0; i < nEntries && !faulty; ++i) {
        EDS index{};
        EntryGetByNumber(i, &index);
        RebuildBoxEntry(index.szName);
        // Goes by the numeric order of the kinds, so the number given to a new kind also decides
        // whether it appears in this file.
        if (corvane && index.nKind > KIND_VARIABLE) continue;
        EDS work{};
        // The index holds where the entry starts, and the full entry is read back from the ZWF
        // text. The offset is copied because EntryReadIn takes the position by address and the
        // index's value should stay at the entry's start.
        int32_t at = index.nLineOffset;
        if (EntryReadIn(hwnd, SOURCE_ZWF, nullptr, &at, &work, nullptr, 1) != 0) {
            // An entry that cannot be read back must not vanish from the saved file: give up the save.
            MessageShowText(hwnd, 128, index.szName, MB_OK | MB_ICONEXCLAMATION);
            faulty = true;
            break;
        }
        // Writes a variable whose entry number does not exceed count in the question form, with "Q
        // B" and "Q E". With count 5 this covers entries 0 to 5, and a negative count turns it
        // off. Only the working copy changes its kind.
        if (work.nKind == KIND_VARIABLE && i <= count) work.nKind = KIND_QUESTION;
        if (EntryWriteTo(hwnd, &work, SOURCE_MEMORY, &hglbOut, &pos) != 0) faulty = true;
        // Runs after a failed write as well, before the loop condition ends the loop, so the
        // entry's blocks are released in both cases.
        EntryStorageFree(hwnd, &work);
    }
    if (!faulty && EntryLineOut(hwnd, SOURCE_MEMORY, &hglbOut, &pos, "Z ") != 0) faulty = true;

    int result = faulty ? -1 : 0;
    if (faulty) {
        // Nothing is written: the file on disk stays as it was.
        std::string note = std::string("The master file was not saved and is unchanged:\n") +
                           (corvane ? newFile : szProjectPath);
        ShowMessageBox(hwnd, note.c_str(), "ZARPO", MB_OK | MB_ICONEXCLAMATION);
    } else {
        const char* image = (const char*)GlobalLock(hglbOut);
        std::string text(image != nullptr ? image : "", image != nullptr ? (size_t)pos : 0);
        if (image != nullptr) GlobalUnlock(hglbOut);
        if (corvane) {
            result = WriteImageFile(hwnd, newFile, text.c_str());
        } else {
            int held = MasterFileLock(hwnd, 1);
            if (held < 0) {
                result = -1;
            } else {
                // A negative result has already ended the save; 0 asks for an archive copy and a
                // positive result goes on without one. The copy is read through hMasterFile, so it
                // has to be made before that handle is closed below.
                if (held == 0) CopyToArchive(hwnd, szProjectPath, nullptr, hMasterFile);
                // The new file takes the old one's place, so the hold must end first.
                if (hMasterFile != INVALID_HANDLE_VALUE) {
                    CloseHandle(hMasterFile);
                    hMasterFile = INVALID_HANDLE_VALUE;
                }
                result = WriteImageFile(hwnd, szProjectPath, text.c_str());
                if (result == 0) {
                    WIN32_FILE_ATTRIBUTE_DATA fa;
                    // The file on disk now has a new write time. Without this, ftAtLoad would
                    // still hold the time of the file that was replaced.
                    if (GetFileAttributesExA(szProjectPath, GetFileExInfoStandard, &fa))
                        ftAtLoad = fa.ftLastWriteTime;
                }
            }
        }
    }
    // Reached after success and failure alike, since every failure after the allocation only sets
    // faulty or result and runs on to here.
    FreeGlobalHandle(hwnd, &hglbOut, "hglbOut");
    RebuildBoxStage(result == 0 ? "All done" : "Errors");
    RebuildBoxClose(opened);
    return result;
}
