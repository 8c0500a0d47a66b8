// Questionnaire-text master file (.zdf) rebuilt from the compiled script: control lines, then one
// question block per variable with its title, type, location and responses.
#include "cl/export/export_zdf.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cl/export/export_fields.h"
#include "cl/export/export_labels.h"
#include "cl/run/run_files.h"
#include "cl/run/cl_messages.h"
#include "common/numbers.h"

namespace {

// Output side of the writer. Put hands the address of failed to ExportPutCL, and the loops over
// fields and responses test that flag to stop early.
struct ZWRITER {
    HWND owner;
    EXCOMM* ex;
    bool failed;

    bool Put(const std::string& text, int kind) { return ExportPutCL(owner, ex, &failed, text, kind); }
    // Control lines go out in the locale's encoding, while Text uses the encoding chosen for the
    // export's texts. Both add the line end, so callers pass none.
    bool Line(const std::string& text) { return Put(text + "\r\n", TEXT_LOCALE); }
    bool Text(const std::string& text) { return Put(text + "\r\n", ex->nTextEncoding); }
};

// Placed between two texts of one title or response, by the kind of the text before.
const char* Separator(int kind) {
    switch (kind) {
    case 1:
        return "*";
    case 3:
        return "\\";
    case 4:
        return "^";
    default:
        return " ";
    }
}

std::string Printf(const char* format, long a, long b = 0, long c = 0) {
    char buffer[120];
    snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// A Yes/No question that stops asking once answered No.
bool Ask(ZWRITER& w, int number, int32_t* answer, const char* entry) {
    // The answer is kept in the work area, with one field for each message, so a No to one message
    // does not silence the other.
    if (*answer == IDNO) return false;
    *answer = MessageTextCL(w.owner, number, entry, MB_YESNO | MB_ICONQUESTION);
    return true;
}

// Takes the title texts the special record points to, and falls back on the fixed title in the
// file header when there are none. The failed flag tells a read error from a title that is merely
// empty.
std::string JobTitle(ZWRITER& w, bool* failed) {
    EXCOMM* ex = w.ex;
    clvars* run = CurrentRunCL(lpads);
    HANDLE ilf = run->hInternal[KFILE_ILF - 1];
    ILFHEADER h;
    *failed = false;
    if (!ExReadAt(ilf, 1, &h, sizeof h)) {
        *failed = true;
        return "";
    }
    int32_t titles = 0;
    if (h.nSpecials > 0) {
        char record[196];
        if (!ExReadAt(ilf, h.nSpecials, record, sizeof record)) {
            *failed = true;
            return "";
        }
        // The position sits at byte 80 of the 196-byte record and is copied out rather than read
        // through a cast pointer.
        memcpy(&titles, record + 4 + 76, 4);
    }
    if (titles > 0) {
        std::string joined;
        static char text[EX_CONVERTED_SIZE];
        ExReaderSeek(&ex->ilf, titles);
        ResetEntryAttributesCL(w.owner, ex);
        int kind, before = 0;
        bool check = true;
        while ((kind = ReadEntryTextCL(w.owner, ex, "JT", check ? 1 : 0, text)) > 0) {
            // The separator depends on the text before it, so it is added only once a further text
            // has arrived. The last text therefore gets none.
            if (!check) joined += Separator(before);
            check = false;
            joined += text;
            before = kind;
        }
        return joined;
    }
    // The header field may fill its whole size without a terminator, so the string is built by
    // length and then cut at the first null, if there is one.
    std::string title(h.cTitle, sizeof h.cTitle);
    title = title.substr(0, title.find('\0'));
    while (!title.empty() && title.back() == ' ')
        title.pop_back();
    return title;
}

// Collects texts from the given position until a text of kind 2 completes a response, then writes
// the "R" line and the "O" lines its attribute letters call for.
void Responses(ZWRITER& w, const VARDIRENTRY& v, int32_t position) {
    EXCOMM* ex = w.ex;
    static char text[EX_CONVERTED_SIZE];
    ExReaderSeek(&ex->ilf, position);
    ResetEntryAttributesCL(w.owner, ex);
    // Levels 1 to 8 that are open at the moment; slot 0 is unused. The marks live across
    // responses, since a level opened by one may be ended by a later one.
    int32_t marks[9] = {};
    std::string response;
    int kind, before = 0, count = 0;
    bool check = true;
    while (!w.failed && (kind = ReadEntryTextCL(w.owner, ex, v.cName, check ? 1 : 0, text)) > 0) {
        check = false;
        const bool a = ex->nLetter[0] != 0, e = ex->nLetter['E' - 'A'] != 0;
        // A text with both A and E set is left out entirely. With just one of them the response is
        // written, but without its "O" lines.
        if (a && e) continue;
        if (response.empty()) {
            // The count goes up when a response begins, so at most 29,999 are written.
            if (++count >= 30000) break;
            response = "R ";
        } else {
            response += Separator(before);
        }
        response += text;
        before = kind;
        if (kind != 2) continue;
        w.Text(response);
        response.clear();
        if (!a && !e) {
            const int32_t* L = ex->nLetter;
            if (L['B' - 'A']) w.Line("O B");
            if (L['C' - 'A']) w.Line("O C");
            for (int j = 1; j <= 8; ++j) {
                int32_t d = 0;
                // Digit j of the G value acts on level j: 1 opens it, 2 ends it, and 3 or more
                // refers back to the highest level still open. With levels 1 and 2 open, a 3
                // writes "O L 2"; once level 2 has ended, it writes "O L 1".
                DigitOfCL(L['G' - 'A'], j, &d);
                if (d == 1) {
                    w.Line(Printf("O L %ld", j));
                    w.Line("O R");
                    marks[j] = 1;
                } else if (d == 2) {
                    w.Line(Printf("O L %ld", j));
                    w.Line("O E");
                    marks[j] = 0;
                } else if (d >= 3) {
                    int top = 0;
                    for (int m = 1; m <= 8; ++m)
                        if (marks[m]) top = m;
                    if (top > 0) w.Line(Printf("O L %ld", top));
                }
            }
            if (L['P' - 'A']) w.Line("O P");
            if (L['Q' - 'A']) w.Line("O Q");
            if (L['S' - 'A']) w.Line("O S");
            // The letter alone is not enough: without a value in dV no line is written. The format
            // gives six decimals, as in "O V 2.500000".
            if (L['V' - 'A'] && ex->dV != MISSING_DOUBLE) {
                char value[80];
                snprintf(value, sizeof value, "O V %f", ex->dV);
                w.Line(value);
            }
            if (L['X' - 'A']) w.Line("O X");
            if (L['Z' - 'A']) w.Line("O Z");
        }
        // Clears the letters for the next response, which would otherwise inherit the attributes
        // of this one.
        ResetEntryAttributesCL(w.owner, ex);
    }
}

// The control lines after the job title: version, data file, switches, and where the serial stands.
void WriteControlLines(ZWRITER& w, bool corvane) {
    EXCOMM* ex = w.ex;
    clvars* run = CurrentRunCL(lpads);
    w.Line(std::string("C V ") + lpads->szVersion);
    w.Line("C O 1234567890");
    // The name as given (UTF-8), not a stand-in of the run for one the locale cannot hold.
    std::string file = RunNameUTF8(ex->szOutputPath);
    // The folder goes first, so that a dot in a folder name cannot cut the name short. Only the
    // last extension is removed: "C:\jobs\wave.1.dat" leaves "wave.1".
    const size_t slash = file.find_last_of("\\/:");
    if (slash != std::string::npos) file = file.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos) file = file.substr(0, dot);
    // A DOUBLE character set marks the eighth character of the "C U" line.
    std::string switches = corvane ? "C U   M      E   F" : "C U DL    AQ E S F";
    // Index 7 is a blank in both switch strings, so the D overwrites no other switch.
    if (run->nCharSet == 2) switches[7] = 'D';
    if (corvane) {
        // The line with the file name is UTF-8 whatever the encoding of the texts, to match the
        // name taken above.
        w.Put("C F " + file + "\r\n", TEXT_UTF8);
        w.Line(switches);
    } else {
        w.Put("C D " + file + ".asc\r\n", TEXT_UTF8);
        w.Line(switches);
        w.Line(Printf("C L %ld", ex->nLineLimit));
    }
    if (run->bUnitext) w.Line("C N (UNI)");
    if (ex->icf.nMinShow >= 1) w.Line(Printf("C M %ld", ex->icf.nMinShow));
    w.Line("C P S");
    // Only the first IOBS field counts. A serial at column 1 with width 8 gives "C S 1L8"; for
    // Corvane the loop does not run at all.
    for (int32_t k = 0; k < ex->nFields && !corvane; ++k) {
        const EXFIELD* f = &ex->lpFields[k];
        if (_stricmp(f->szBase, "IOBS") == 0) {
            w.Line(Printf("C S %ldL%ld", f->nStart, f->nWidth));
            break;
        }
    }
}

// The question's line: its name and its title texts ("Serial number" for the serial without one).
void WriteQuestionLine(ZWRITER& w, const VARDIRENTRY& v, int32_t titles) {
    EXCOMM* ex = w.ex;
    std::string line = std::string("Q [") + v.cName + "] ";
    // WriteQuestion lets only the serial come here without a title.
    if (titles <= 0) {
        line += "Serial number";
    } else {
        static char text[EX_CONVERTED_SIZE];
        ExReaderSeek(&ex->ilf, titles);
        ResetEntryAttributesCL(w.owner, ex);
        int kind, before = 0;
        bool check = true;
        while ((kind = ReadEntryTextCL(w.owner, ex, v.cName, check ? 1 : 0, text)) > 0) {
            if (!check) line += Separator(before);
            check = false;
            line += text;
            before = kind;
        }
    }
    w.Text(line);
}

// One variable as a question: its title, type, place and responses. A variable without a title, or
// a coded one without response texts, is asked about (messages 753 and 754) and left out.
void WriteQuestion(ZWRITER& w, const EXFIELD* f, const VARDIRENTRY& v, bool corvane) {
    // Indexed by the variable type, which starts at 1, so the leading blank only fills slot 0. A
    // type outside 1 to 8 is written as '?'.
    static const char kLetters[] = " SMWILFCI";
    EXCOMM* ex = w.ex;
    const bool iobs = _stricmp(f->szBase, "IOBS") == 0;
    // The first title present wins, in the order VT, HT, FT. A position of 0 or less means the
    // text does not exist.
    const int32_t titles = v.nText[VTEXT_VT] > 0   ? v.nText[VTEXT_VT]
                           : v.nText[VTEXT_HT] > 0 ? v.nText[VTEXT_HT]
                                                   : v.nText[VTEXT_FT];
    if (titles <= 0 && !iobs) {
        Ask(w, 753, &ex->nAnswer753, v.cName);
        return;
    }
    const bool coded = v.nType == VAR_SINGLE || v.nType == VAR_MULTI;
    const int32_t responses = v.nText[VTEXT_V] > 0 ? v.nText[VTEXT_V] : v.nText[VTEXT_H];
    // Both checks come before "Q B", so a variable that is left out leaves no half-written block.
    if (coded && responses <= 0) {
        Ask(w, 754, &ex->nAnswer754, v.cName);
        return;
    }
    w.Line("Q B");
    WriteQuestionLine(w, v, titles);
    w.Line(std::string("T ") + (v.nType >= 1 && v.nType <= 8 ? kLetters[v.nType] : '?'));
    // The order of the tests matters: a code list is caught before the general multi case, which
    // would write a width of 0. A code list at 12 with width 2 and largest 5 gives "L 12L2R5".
    // Corvane has no columns, so its start is 0 and only text variables carry a length.
    if (corvane)
        w.Line(Printf("L 0L%ld", v.nType == VAR_TEXT ? (long)v.nCount : 0L));
    else if (v.nType == VAR_SINGLE)
        w.Line(Printf("L %ldL%ld", f->nStart, f->nWidth));
    else if (f->nKind == KIND_CODE_LIST)
        w.Line(Printf("L %ldL%ldR%ld", f->nStart, f->nWidth, f->nLargest));
    else if (v.nType == VAR_MULTI)
        w.Line(Printf("L %ldL0", f->nStart));
    else
        w.Line(Printf("L %ldL%ld", f->nStart, f->nWidth));
    if (coded) Responses(w, v, responses);
    w.Line("Q E");
}

} // namespace

// Writes the whole file for both formats: title line, control lines, one question block per
// variable and the closing "Z". Any other export type returns at once.
void WriteQuestionnaireTextCL(HWND owner, EXCOMM* ex) {
    const bool corvane = ex->nType == EXPORT_CORVANE;
    if (!corvane && ex->nType != EXPORT_ZDF) return;
    clvars* run = CurrentRunCL(lpads);
    ZWRITER w{owner, ex, false};
    bool readFailed = false;
    // Read before the first line is put out, so a failed read leaves nothing written here.
    const std::string title = JobTitle(w, &readFailed);
    if (readFailed) {
        MessageFileCL(owner, 141, run->szInternal[KFILE_ILF - 1], MB_OK | MB_ICONSTOP);
        MessageFileCL(owner, 752, run->szInitialScript, MB_OK | MB_ICONSTOP);
        return;
    }
    w.Text(std::string("C Q [") + ex->szScriptBase + "] " + title);
    // Accepts the stage name DATA in either case, ended by a null or a blank; "DATA1" is refused.
    if (_strnicmp(ex->stage.cName, "DATA", 4) != 0 ||
        (ex->stage.cName[4] != 0 && ex->stage.cName[4] != ' ')) {
        MessageFileCL(owner, 752, run->szInitialScript, MB_OK | MB_ICONSTOP);
        return;
    }
    WriteControlLines(w, corvane);
    int32_t lastVar = -1;
    for (int32_t k = 0; k < ex->nFields && !w.failed; ++k) {
        const EXFIELD* f = &ex->lpFields[k];
        const bool iobs = _stricmp(f->szBase, "IOBS") == 0;
        // Neighbouring fields of one variable share a single question, which relies on them
        // standing together in the list. The serial is passed over outside Corvane, where the "C
        // S" line gives its place.
        if ((iobs && !corvane) || f->nVarPos == lastVar) continue;
        lastVar = f->nVarPos;
        VARDIRENTRY v;
        if (!ExReadFieldEntryCL(owner, f, &v)) break;
        WriteQuestion(w, f, v, corvane);
    }
    if (!w.failed) w.Line("Z");
    if (corvane) MessageFileCL(owner, 156, ex->szOutputPath, MB_OK | MB_ICONINFORMATION);
}
