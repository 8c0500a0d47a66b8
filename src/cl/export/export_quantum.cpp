// Quantum spec for the fixed-column data file: declarations, edit section, one table per coded
// variable against a dummy axis, the axes from the label records, and the three include files.
#include "cl/export/export_quantum.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cl/export/export_fields.h"
#include "cl/export/export_labels.h"
#include "cl/export/export_spss.h"
#include "cl/run/cl_messages.h"
#include "cl/run/run_files.h"
#include "common/numbers.h"

namespace {

struct QWRITER {
    HWND owner;
    EXCOMM* ex;
    bool failed;

    bool Put(const std::string& text, int kind) { return ExportPutCL(owner, ex, &failed, text, kind); }
    bool Line(const std::string& text) { return Put(text, TEXT_LOCALE); }
    bool Text(const std::string& text) { return Put(text, ex->nTextEncoding); }
};

std::string Printf(const char* format, long a, long b = 0, long c = 0) {
    char buffer[200];
    snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// A label text with ';' made '/', cut to at most limit bytes on a whole character.
std::string Cut(const EXCOMM* ex, const char* text, int limit) {
    std::string s = text;
    for (char& c : s)
        if (c == ';') c = '/';
    s.resize((size_t)ExportWholeCharsCL(s.data(), (int)s.size(), limit, ex->nTextEncoding == TEXT_UTF8));
    return s;
}

bool Quantity(int type) {
    return type == VAR_REAL || type == VAR_INTEGER || type == VAR_INT64;
}

bool Coded(const EXFIELD* f) {
    return f->nType == VAR_SINGLE || f->nType == VAR_MULTI;
}

std::string Columns(const char* form1, const char* form2, const EXFIELD* f) {
    const long start = f->nStart, end = f->nStart + f->nWidth - 1;
    return f->nWidth <= 1 ? Printf(form1, start) : Printf(form2, start, end);
}

std::string Condition(const EXFIELD* f, int code) {
    const long start = f->nStart, width = f->nWidth < 1 ? 1 : f->nWidth;
    if (f->nKind == KIND_CODE_LIST) {
        std::string c = ";C=";
        const int slots = f->nLargest < 1 ? 1 : f->nLargest;
        for (int s = 0; s < slots; ++s) {
            if (s > 0) c += ".or.";
            const long at = start + s * width;
            c += Printf("c(%ld,%ld).eq.%ld", at, at + width - 1, code);
        }
        return c;
    }
    if (f->nType == VAR_MULTI) return Printf(";C=c%ld'1'", start + code - 1);
    if (width == 1) return Printf(";C=c%ld'%ld'", start, code);
    return Printf(";C=c(%ld,%ld).eq.%ld", start, start + width - 1, code);
}

// The axis of one coded field.
void Axis(QWRITER& w, const EXFIELD* f, const VARDIRENTRY& v) {
    EXCOMM* ex = w.ex;
    static char text[EX_CONVERTED_SIZE];
    w.Text(std::string("L ") + f->szName + "\r\n");
    const int32_t titles = v.nText[VTEXT_VT];
    if (titles > 0) {
        ExReaderSeek(&ex->ilf, titles);
        ResetEntryAttributesCL(w.owner, ex);
        bool check = true;
        while (!w.failed && ReadEntryTextCL(w.owner, ex, v.cName, check ? 1 : 0, text) > 0) {
            check = false;
            w.Text(Cut(ex, (std::string("TTC") + text).c_str(), 200) + "\r\n");
        }
    } else {
        w.Line("TTC\r\n");
    }
    w.Line("*include base.run\r\n");

    const int32_t values = v.nText[VTEXT_V];
    const int codes = f->nKind == KIND_CODE_LIST || f->bWhole ? v.nCount : f->nCount;
    bool factor = false;
    if (values > 0) ExReaderSeek(&ex->ilf, values);
    for (int c = 1; c <= codes && !w.failed; ++c) {
        std::string element;
        bool ended = values <= 0;
        if (values > 0) {
            ResetEntryAttributesCL(w.owner, ex);
            int kind;
            bool check = c == 1;
            bool any = false;
            while ((kind = ReadEntryTextCL(w.owner, ex, v.cName, check ? 1 : 0, text)) > 0) {
                check = false;
                any = true;
                if (ex->nLetter[0] || ex->nLetter['E' - 'A']) {
                    // A heading: its text is dropped and the code's own texts follow.
                    ResetEntryAttributesCL(w.owner, ex);
                    continue;
                }
                if (kind == 1) {
                    w.Text("N03" + Cut(ex, text, 200) + "\r\n");
                } else if (kind >= 3) {
                    w.Text("N23" + Cut(ex, text, 195) + ";UNL1\r\n");
                } else {
                    element = Cut(ex, text, 200);
                    ended = true;
                    break;
                }
            }
            if (!any) break;
        }
        if (!ended) continue;
        std::string rest = Condition(f, c);
        if (values > 0 && ex->dV != MISSING_DOUBLE) {
            char score[64];
            RoundToText(ex->dV, 6, score);
            rest += std::string(";FAC=") + score;
            factor = true;
        }
        if (values > 0 && ex->nLetter['Z' - 'A']) rest += ";nz";
        const std::string head = "N01" + element;
        // A long element line goes on in a continuation line from its condition.
        if (head.size() + rest.size() > 180)
            w.Text(head + "\r\n+" + rest + "\r\n");
        else
            w.Text(head + rest + "\r\n");
    }
    w.Line(factor ? "*include mean.run\r\n\r\n" : "\r\n");
}

} // namespace

void WriteQuantumCL(HWND owner, EXCOMM* ex) {
    QWRITER w{owner, ex, false};
    const char* origin = ex->nModeLetter == 'I' ? "TenvaleCL" : ex->nModeLetter == 'H' ? "KESCL" : "ZARPO";
    w.Line(std::string("C ") + origin + " export\r\n\r\n" +
           Printf("struct;read=0;reclen=%ld\r\n", ex->nLineLimit));
    w.Line("data c 2000s\r\n\r\n");

    for (int32_t k = 0; k < ex->nFields; ++k) {
        const EXFIELD* f = &ex->lpFields[k];
        if (Quantity(f->nType))
            w.Text(std::string(f->nType == VAR_REAL ? "real " : "int ") + f->szName + " 1\r\n");
    }
    w.Line("ED\r\n");
    long weightStart = 0, weightEnd = 0;
    for (int32_t k = 0; k < ex->nFields; ++k) {
        const EXFIELD* f = &ex->lpFields[k];
        if (!Quantity(f->nType)) continue;
        const bool real = f->nType == VAR_REAL;
        w.Text(f->szName + Columns(real ? "=cx(%ld)" : "=c(%ld)", real ? "=cx(%ld,%ld)" : "=c(%ld,%ld)", f) +
               "\r\n");
        if (_stricmp(f->szName, "WEIGHT") == 0) {
            weightStart = f->nStart;
            weightEnd = f->nStart + f->nWidth - 1;
        }
    }
    w.Line("END\r\n\r\n*include acard.run\r\n");
    if (weightStart > 0)
        w.Line(Printf(";wm=1\r\nWM1 axdum; PRE=cx(%ld,%ld);factor;1\r\n", weightStart, weightEnd));
    else
        w.Line("\r\n");
    int32_t lastVar = -1;
    for (int32_t k = 0; k < ex->nFields; ++k) {
        const EXFIELD* f = &ex->lpFields[k];
        if (!Coded(f) || (f->nType == VAR_MULTI && f->nVarPos == lastVar)) continue;
        lastVar = f->nVarPos;
        w.Text(std::string("TAB ") + (f->nType == VAR_MULTI ? f->szBase : f->szName) + " axdum\r\n");
    }
    w.Line("\nL axdum\nN01\r\n");
    if (w.failed) return;

    lastVar = -1;
    for (int32_t k = 0; k < ex->nFields && !w.failed; ++k) {
        const EXFIELD* f = &ex->lpFields[k];
        if (!Coded(f)) continue;
        VARDIRENTRY v;
        if (!ExReadFieldEntryCL(owner, f, &v)) break;
        Axis(w, f, v);
    }
    if (w.failed) return;

    // The include files beside the axes file.
    std::string folder = ex->szOutputPath;
    const size_t slash = folder.find_last_of("\\/:");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    static const char* const kIncludes[3][2] = {
        {"base.run", "N10Base\r\n"},
        {"mean.run", "N12Mean;dec=1\r\n"},
        {"acard.run",
         "A;decp=0;flush;op=12;nopc;spechar=-*;side=29;pagwid=80;\r\n+nopage;topc;nsw;clevel=95\r\n"},
    };
    clvars* run = CurrentRunCL(lpads);
    // Kept with the export's other files.
    for (const auto& include : kIncludes) {
        const std::string name = folder + include[0];
        HANDLE h = INVALID_HANDLE_VALUE;
        // Read by their columns: no mark (their text is ASCII).
        if (RunCreateOutput(run, name.c_str(), TEXT_LOCALE, 0, &h) != 0) continue;
        RunWriteText(run, h, name.c_str(), TEXT_LOCALE, ex->nFileEncoding, include[1], -1);
        RunCloseOutput(run, &h);
    }
}
