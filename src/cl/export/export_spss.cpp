// SPSS syntax and SAS program for the exported data file: data list, labels, value labels and
// scores, with SPSS 8-9 syntax split into continuation files.
#include "cl/export/export_spss.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cl/export/export_fields.h"
#include "cl/export/export_labels.h"
#include "cl/run/cl_messages.h"
#include "cl/run/run_files.h"
#include "common/numbers.h"

namespace {

constexpr int kLabelMax = 256;
constexpr int64_t kSplitWarn = 32000, kSplitAt = 27000;

struct SYNTAX {
    HWND owner;
    EXCOMM* ex;
    bool spss;
    bool failed;
    int section;
    bool anyScore;
    char mainPath[CL_PATH]; // the syntax file named first; the data file is named after it

    bool open; // the current line goes on: its CR LF is not written yet

    bool Put(const std::string& text, int kind) { return ExportPutCL(owner, ex, &failed, text, kind); }
    // Label and name texts are in the run's text encoding, paths and fixed texts in the locale's.
    bool Text(const std::string& text) { return Put(text, ex->nTextEncoding); }
    bool Line(const std::string& text) {
        End();
        return Put(text + "\r\n", TEXT_LOCALE);
    }
    // A line left open, so that what follows may go on it.
    bool Start(const std::string& text, int kind) {
        End();
        open = true;
        return Put(text, kind);
    }
    void End() {
        if (open) Put("\r\n", TEXT_LOCALE);
        open = false;
    }
};

// A name that PSPP takes as the start of a command (COMMENT, DOCUMENT, their short forms, DEFINE)
// wherever it begins a line, even indented, so ending the command it is written in.
bool StartsCommand(const char* name) {
    static const char* const kWords[] = {"COMM",  "COMME",  "COMMEN",  "COMMENT",  "DOC",   "DOCU",
                                         "DOCUM", "DOCUME", "DOCUMEN", "DOCUMENT", "DEFINE"};
    for (const char* w : kWords)
        if (_stricmp(name, w) == 0) return true;
    return false;
}

// The data file beside the syntax file.
std::string DataPath(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    const size_t dot = path.find_last_of('.');
    const bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has ? path.substr(0, dot) : path) + ".txt";
}

// Apostrophes doubled for a text in single quotes.
std::string Quoted(const char* text) {
    std::string out = "'";
    for (const char* c = text; *c; ++c) {
        out += *c;
        if (*c == '\'') out += '\'';
    }
    return out + "'";
}

// The script's name as an SAS name: letters, digits and '_', not starting with a digit, at most 32
// characters; every other character (a blank, a quote, an accented letter) becomes '_'. The names
// SAS keeps for data sets it makes none of (_NULL_ and the like) get one '_' more.
std::string SasName(const char* base) {
    std::string name;
    for (const char* c = base; *c && name.size() < 32; c = CharNextA(c)) {
        const unsigned char b = (unsigned char)*c;
        name += (b < 0x80 && (isalnum(b) || b == '_')) ? (char)b : '_';
    }
    if (name.empty() || isdigit((unsigned char)name[0])) name.insert(0, "_");
    if (name.size() > 32) name.resize(32);
    for (const char* special : {"_NULL_", "_DATA_", "_LAST_"})
        if (_stricmp(name.c_str(), special) == 0) name += "_";
    return name;
}

// Bytes a string variable needs for the field: a UTF-8 character of a UNITEXT text takes up to three
// (a pair of UTF-16 units four).
int32_t TextBytes(const EXCOMM* ex, const EXFIELD* f) {
    return f->nKind == VAR_TEXT && ex->nTextEncoding == TEXT_UTF8 ? 3 * f->nCount : f->nCount;
}

// Appends a text to the gathered label, one blank between, the whole kept to 256 characters.
void Gather(SYNTAX& s, std::string& gathered, const char* text) {
    std::string next = gathered + text + " ";
    if ((int)next.size() > kLabelMax) {
        const bool utf8 = s.ex->nTextEncoding == TEXT_UTF8;
        int n = ExportWholeCharsCL(next.data(), (int)next.size(), kLabelMax, utf8);
        // A doubled double quote cut in two: its first half becomes a blank.
        if (s.spss && n > 0 && next[(size_t)n - 1] == '"') {
            int run = 0;
            while (run < n && next[(size_t)(n - 1 - run)] == '"')
                ++run;
            if (run % 2 == 1) next[(size_t)n - 1] = ' ';
        }
        next.resize((size_t)n);
    }
    gathered = next;
}

std::string Finish(const SYNTAX& s, std::string gathered) {
    while (!gathered.empty() && gathered.back() == ' ')
        gathered.pop_back();
    if (!s.spss)
        for (char& c : gathered)
            if (c == '"') c = '\'';
    return gathered;
}

// A label that begins with "<?" is not written.
bool Writable(const std::string& label) {
    return label.compare(0, 2, "<?") != 0;
}

// The title: texts up to and including the first that is not of kind 1.
std::string Title(SYNTAX& s, int32_t position, const char* entry) {
    EXCOMM* ex = s.ex;
    std::string gathered;
    ExReaderSeek(&ex->ilf, position);
    ResetEntryAttributesCL(s.owner, ex);
    static char text[EX_CONVERTED_SIZE];
    int kind;
    bool check = true;
    while ((kind = ReadEntryTextCL(s.owner, ex, entry, check ? 1 : 0, text)) > 0) {
        check = false;
        if (kind >= 2 && (ex->nLetter[0] || ex->nLetter['E' - 'A'])) {
            gathered.clear();
            ResetEntryAttributesCL(s.owner, ex);
            continue;
        }
        Gather(s, gathered, text);
        if (kind != 1) break;
    }
    return Finish(s, gathered);
}

// One code's label from the value records at the reader's place; stops after a text of kind 2
// (an element title: after the first text not of kind 1). Leaves the code's attributes.
std::string CodeLabel(SYNTAX& s, const char* entry, bool check, bool element, bool* ended) {
    EXCOMM* ex = s.ex;
    std::string gathered;
    ResetEntryAttributesCL(s.owner, ex);
    static char text[EX_CONVERTED_SIZE];
    int kind;
    *ended = true;
    while ((kind = ReadEntryTextCL(s.owner, ex, entry, check ? 1 : 0, text)) > 0) {
        check = false;
        *ended = false;
        if (kind == 3 || (kind >= 2 && (ex->nLetter[0] || ex->nLetter['E' - 'A']))) {
            // A heading: what was gathered and its attributes are dropped; the code's texts follow.
            gathered.clear();
            ResetEntryAttributesCL(s.owner, ex);
            continue;
        }
        Gather(s, gathered, text);
        if (element ? kind != 1 : kind == 2) break;
    }
    return Finish(s, gathered);
}

// Places the label reader for a field's value records: elements of kind 2 after the first go on
// from where the element before ended. True when this is the start of the variable's records.
bool SeekValues(SYNTAX& s, const EXFIELD* f, int32_t position, int32_t lastVar, int64_t* carried) {
    if (f->nKind == VAR_MULTI && f->nRunMark >= 2 && f->nVarPos == lastVar && *carried > 0) {
        ExReaderSeek(&s.ex->ilf, *carried);
        return false;
    }
    ExReaderSeek(&s.ex->ilf, position);
    return true;
}

// The title of a field; a code of a multi-coded variable split by code adds its element's text,
// the label reader going on where the variable's last element ended.
std::string FieldTitle(SYNTAX& s, const EXFIELD* f, const VARDIRENTRY& v, int32_t* lastVar,
                       int64_t* carried) {
    std::string title = Title(s, v.nText[VTEXT_VT], v.cName);
    if (f->nKind != VAR_MULTI || f->bWhole || v.nText[VTEXT_V] <= 0) return title;
    const bool first = SeekValues(s, f, v.nText[VTEXT_V], *lastVar, carried);
    bool ended = false;
    const std::string element = CodeLabel(s, v.cName, first, true, &ended);
    *carried = ExReaderTell(&s.ex->ilf);
    *lastVar = f->nVarPos;
    return (title.size() <= 200 ? title + " - " : std::string()) + element;
}

// Passes each code's written label to put(code, label), from the reader's place: a multi-coded
// variable split by code has the values 0 ("Not" label) and 1.
template <typename Put>
void EachCodeLabel(SYNTAX& s, const EXFIELD* f, const VARDIRENTRY& v, bool check, Put put) {
    for (int c = 1; c <= f->nCount && !s.failed; ++c) {
        bool ended = false;
        const std::string label = CodeLabel(s, v.cName, check, false, &ended);
        check = false;
        if (ended) break;
        if (label.empty() || !Writable(label)) continue;
        if (f->nKind == VAR_MULTI && !f->bWhole) {
            put(0, "Not " + label);
            put(1, label);
        } else {
            put(c, label);
        }
    }
}

} // namespace

int SplitSpssSyntaxCL(HWND owner, EXCOMM* ex, int section, int allowed);

namespace {

bool Split(SYNTAX& s, int allowed) {
    if (allowed) s.End();
    if (SplitSpssSyntaxCL(s.owner, s.ex, s.section, allowed) != 0) s.failed = true;
    return !s.failed;
}

bool AnyKind(const EXFIELD* f) {
    return f->nKind != 0;
}

// Passes each field with a title to put(f, title); split: the SPSS syntax may go on in a new file
// before each.
template <typename Put> void EachFieldTitle(SYNTAX& s, bool split, Put put) {
    EXCOMM* ex = s.ex;
    int32_t lastVar = -1;
    int64_t carried = 0;
    for (int32_t k = 0; k < ex->nFields && !s.failed; ++k) {
        const EXFIELD* f = &ex->lpFields[k];
        VARDIRENTRY v;
        if (f->nKind == 0) continue;
        if (!ExReadFieldEntryCL(s.owner, f, &v)) break;
        if (v.nText[VTEXT_VT] <= 0) continue;
        // (a name that goes on the line before keeps its command in the same file)
        if (split && !Split(s, StartsCommand(f->szName) ? 0 : 1)) break;
        const std::string title = FieldTitle(s, f, v, &lastVar, &carried);
        if (Writable(title)) put(f, title);
    }
}

// Runs body(k, f, v, check) for each wanted field that has value texts, the label reader placed at
// its codes (check: at the start of the variable's records); split as for EachFieldTitle.
template <typename Wanted, typename Body>
void EachValueField(SYNTAX& s, bool split, Wanted wanted, Body body) {
    EXCOMM* ex = s.ex;
    int32_t lastVar = -1;
    int64_t carried = 0;
    for (int32_t k = 0; k < ex->nFields && !s.failed; ++k) {
        EXFIELD* f = &ex->lpFields[k];
        VARDIRENTRY v;
        if (!wanted(f)) continue;
        if (!ExReadFieldEntryCL(s.owner, f, &v)) break;
        if (v.nText[VTEXT_V] <= 0) continue;
        if (split && !Split(s, 1)) break;
        body(k, f, v, SeekValues(s, f, v.nText[VTEXT_V], lastVar, &carried));
        carried = ExReaderTell(&ex->ilf);
        lastVar = f->nVarPos;
    }
}

void SpssDataList(SYNTAX& s) {
    EXCOMM* ex = s.ex;
    s.section = 1;
    std::string free = "FREE";
    if (ex->cSeparator != ',') free += std::string(" (\"") + ex->cSeparator + "\")";
    s.Start("DATA LIST FILE=", TEXT_LOCALE);
    s.Put(Quoted(RunNameUTF8(DataPath(s.mainPath).c_str()).c_str()), TEXT_UTF8);
    s.Put(" " + free + " /", TEXT_LOCALE);
    for (int32_t k = 0; k < ex->nFields && !s.failed; ++k) {
        const EXFIELD* f = &ex->lpFields[k];
        if (f->nKind == 0) continue;
        char format[40];
        if (f->nKind == VAR_MULTI && !f->bWhole)
            snprintf(format, sizeof format, "(n1)");
        else if (f->nKind == VAR_TEXT || (f->nKind == VAR_MULTI && ex->bOneColumn))
            snprintf(format, sizeof format, "(a%ld)", (long)TextBytes(ex, f));
        else
            snprintf(format, sizeof format, "(f10.0)");
        // A leading blank: a name in the first column would start a command (WEIGHT, LIST ...); a
        // name that starts a command even so goes on the line before.
        const std::string item = std::string(" ") + f->szName + " " + format;
        if (StartsCommand(f->szName))
            s.Text(item);
        else
            s.Start(item, ex->nTextEncoding);
    }
    s.Line(".");
    s.Line("EXECUTE.");
    Split(s, 0);
}

// The command is written only with a label to give: without one it is a syntax error.
void SpssVariableLabels(SYNTAX& s) {
    bool any = false;
    EachFieldTitle(s, true, [&](const EXFIELD* f, const std::string& title) {
        if (!any) {
            s.Start("VARIABLE LABELS", TEXT_LOCALE);
            s.section = 2;
            any = true;
        }
        const std::string item = std::string(" ") + f->szName + " \"" + title + "\"";
        if (StartsCommand(f->szName))
            s.Text(item);
        else
            s.Start(item, s.ex->nTextEncoding);
    });
    if (!any) return;
    s.Line(".");
    s.Line("EXECUTE.");
}

void SpssValueLabels(SYNTAX& s) {
    bool any = false;
    EachValueField(s, true, AnyKind, [&](int32_t, const EXFIELD* f, const VARDIRENTRY& v, bool check) {
        bool named = false;
        EachCodeLabel(s, f, v, check, [&](int code, const std::string& label) {
            if (!any) {
                s.Line("VALUE LABELS");
                s.section = 3;
                any = true;
            }
            if (!named) s.Text(std::string(" /") + f->szName + "\r\n");
            named = true;
            s.Text("   " + std::to_string(code) + " \"" + label + "\"\r\n");
        });
    });
    if (!any) return;
    s.Line(".");
    s.Line("EXECUTE.");
}

bool Coded(const EXFIELD* f) {
    return f->nKind == VAR_SINGLE || f->nKind == VAR_MULTI || f->nKind == KIND_CODE_LIST;
}

// The scores of a field's codes: a RECODE into its score variable, or for a multi-coded variable
// split by code one IF a code.
void SpssFieldScores(SYNTAX& s, const EXFIELD* f, const VARDIRENTRY& v, bool check) {
    EXCOMM* ex = s.ex;
    const int codes = f->nKind == KIND_CODE_LIST ? v.nCount : f->nCount;
    std::string recode;
    for (int c = 1; c <= codes && !s.failed; ++c) {
        bool ended = false;
        CodeLabel(s, v.cName, check, false, &ended);
        check = false;
        if (ended) break;
        if (!ex->nLetter['V' - 'A'] || ex->dV == MISSING_DOUBLE) continue;
        char score[64];
        DoubleToText(ex->dV, score);
        s.anyScore = true;
        if (f->nRunMark == 0) {
            if (recode.empty()) recode = std::string("\r\nRECODE ") + f->szName + " ";
            recode += "(" + std::to_string(c) + "=" + score + ") ";
        } else {
            if (c == 1 && f->nRunMark == 1) s.Line("");
            s.Text(std::string("IF (") + f->szName + " = " + std::to_string(c) + ") " + f->szBase +
                   "SCORE = " + score + " .\r\n");
        }
    }
    if (!recode.empty()) s.Text(recode + "(ELSE = SYSMIS) INTO " + f->szName + "SCORE.\r\n");
}

void SpssScores(SYNTAX& s) {
    s.section = 4;
    EachValueField(s, true, Coded, [&](int32_t, const EXFIELD* f, const VARDIRENTRY& v, bool check) {
        SpssFieldScores(s, f, v, check);
    });
    if (s.anyScore) {
        s.Line("");
        s.Line("EXECUTE.");
    }
}

void WriteSpss(SYNTAX& s) {
    if (s.ex->nVersion == 2) s.Line("SET MXMEMORY=64000.");
    s.Line("TITLE " + Quoted(s.ex->szScriptBase) + ".");
    SpssDataList(s);
    SpssVariableLabels(s);
    SpssValueLabels(s);
    SpssScores(s);
}

void WriteSas(SYNTAX& s) {
    EXCOMM* ex = s.ex;
    const std::string dataPath = DataPath(s.mainPath);

    // Value formats.
    s.section = 3;
    s.Line("PROC FORMAT;");
    EachValueField(s, false, AnyKind, [&](int32_t k, EXFIELD* f, const VARDIRENTRY& v, bool check) {
        char head[40];
        snprintf(head, sizeof head, "  VALUE ff%04df", (int)k + 1);
        s.Line(head);
        f->cValueFormat = 1;
        EachCodeLabel(s, f, v, check, [&](int code, const std::string& label) {
            s.Text("   " + std::to_string(code) + "= " + Quoted(label.c_str()) + "\r\n");
        });
        s.Line("   ;");
    });
    s.Line("run;");

    // Data step.
    s.section = 1;
    s.Line("DATA " + SasName(ex->szScriptBase) + ";");
    // List input with DSD: fields end at the separator, quotes are taken off and an empty field is
    // missing. A line is as long as its longest text field, past 512 bytes.
    s.Start("INFILE ", TEXT_LOCALE);
    s.Put(Quoted(RunNameUTF8(dataPath.c_str()).c_str()), TEXT_UTF8);
    s.Put(" lrecl=32767 dlm=" + Quoted(std::string(1, ex->cSeparator).c_str()) + " dsd;", TEXT_LOCALE);
    s.End();
    s.Line("  FORMAT");
    for (int32_t k = 0; k < ex->nFields && !s.failed; ++k) {
        const EXFIELD* f = &ex->lpFields[k];
        if (f->nKind == 0 || !f->cValueFormat) continue;
        char format[40];
        snprintf(format, sizeof format, " ff%04df.", (int)k + 1);
        s.Text(std::string("   ") + f->szName + format + "\r\n");
    }
    s.Line("  ;");
    s.Line("INPUT");
    for (int32_t k = 0; k < ex->nFields && !s.failed; ++k) {
        const EXFIELD* f = &ex->lpFields[k];
        if (f->nKind == 0) continue;
        std::string line = std::string("   ") + f->szName + " ";
        // Quoted fields (texts, a whole multi-coded variable) are read as characters; ':' keeps
        // the informat's width from reading past the field's end.
        const bool whole = f->nKind == VAR_MULTI && f->bWhole;
        if (f->nKind == VAR_TEXT || whole || (f->nKind == KIND_CODE_LIST && f->bWhole)) {
            const long width = f->nKind == VAR_TEXT ? (long)TextBytes(ex, f) + 2
                               : whole              ? (long)f->nCount + 3
                                                    : (long)f->nWidth * (f->nLargest + 1) + f->nLargest + 2;
            char informat[24];
            snprintf(informat, sizeof informat, ":$%03ld.", width);
            line += informat;
        }
        s.Text(line + "\r\n");
    }
    s.Line(";");

    // Labels.
    s.section = 2;
    s.Line("LABEL");
    EachFieldTitle(s, false, [&](const EXFIELD* f, const std::string& title) {
        s.Text(std::string("   ") + f->szName + "=" + Quoted(title.c_str()) + "\r\n");
    });
    s.Line(";");
}

} // namespace

int ExportWholeCharsCL(const char* text, int length, int limit, bool utf8) {
    if (length <= limit) return length;
    if (utf8) {
        int n = limit;
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80)
            --n;
        return n;
    }
    int n = 0;
    while (n < limit) {
        const int step = IsDBCSLeadByte((BYTE)text[n]) ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    return n;
}

int SplitSpssSyntaxCL(HWND owner, EXCOMM* ex, int section, int allowed) {
    if (ex->nType != EXPORT_SPSS || ex->nVersion != 2) return 0;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(ex->hOutput, &size)) return 0;
    if (size.QuadPart > kSplitWarn) MessageFileCL(owner, 635, ex->szOutputPath, MB_OK | MB_ICONEXCLAMATION);
    if (!allowed || size.QuadPart <= kSplitAt) return 0;
    clvars* run = CurrentRunCL(lpads);
    RunWriteText(run, ex->hOutput, ex->szOutputPath, TEXT_LOCALE, ex->nFileEncoding, ".\r\n", -1);
    RunCloseOutput(run, &ex->hOutput);
    std::string name = ex->szOutputPath;
    ++ex->nSplitCount;
    if (ex->nSplitCount == 1) ex->nSplitNameLength = (int32_t)(name.size() >= 4 ? name.size() - 4 : 0);
    name = name.substr(0, (size_t)ex->nSplitNameLength) + " part " + std::to_string(ex->nSplitCount + 1) +
           ".sps";
    if (name.size() >= sizeof ex->szOutputPath) return -1;
    strcpy(ex->szOutputPath, name.c_str());
    MessageFileCL(owner, 636, ex->szOutputPath, MB_OK | MB_ICONINFORMATION);
    if (RunCreateOutput(run, ex->szOutputPath, ex->nFileEncoding, FILE_SHARE_READ, &ex->hOutput) != 0)
        return -1;
    const char* head = section == 2 ? "VARIABLE LABELS\r\n" : section == 3 ? "VALUE LABELS\r\n" : nullptr;
    // A failed write has been reported with its reason.
    if (head != nullptr &&
        RunWriteText(run, ex->hOutput, ex->szOutputPath, TEXT_LOCALE, ex->nFileEncoding, head, -1) < 0)
        return -1;
    return 0;
}

void WriteSpssSasCL(HWND owner, EXCOMM* ex) {
    if (ex->nType != EXPORT_SPSS && ex->nType != EXPORT_SAS) return;
    SYNTAX s{};
    s.owner = owner;
    s.ex = ex;
    s.spss = ex->nType == EXPORT_SPSS;
    snprintf(s.mainPath, sizeof s.mainPath, "%s", ex->szOutputPath);
    if (s.spss)
        WriteSpss(s);
    else
        WriteSas(s);
    // Continuation files: the data file and the map keep the first file's name.
    strcpy(ex->szOutputPath, s.mainPath);
}
