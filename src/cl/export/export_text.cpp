// Label-text conversion for the export formats: entities and the markup of print codes.

#include "cl/export/export_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cl/run/cl_messages.h"
#include "common/numbers.h"

namespace {

// TSXE is XML in every version, Triple-S only from version 3 on. Triple-S 1 and 2 take the brace
// escapes of ExportEscapeCL instead.
bool XmlForm(const EXCOMM* ex) {
    return ex->nType == EXPORT_TSXE || (ex->nType == EXPORT_SSS && ex->nVersion >= 3);
}

struct PRINTCODE {
    const char* code;
    int parameter; // 0 none, 1 one character, 2 text up to '>'
    const char* element;
};

// Searched from the top, and the first code that is a prefix of the text wins, so MLW and MRW must
// stay ahead of ML and MR. A null element marks a code that is recognised but has no markup, so it
// vanishes from the text.
const PRINTCODE kPrintCodes[] = {
    {"JL", 0, "left_justify"},
    {"JC", 0, "centre_line"},
    {"JR", 0, "right_justify"},
    {"J+", 0, "merge_text"},
    {"&PAG", 0, "page"},
    {"&TID", 0, nullptr},
    {"&DD", 0, "day"},
    {"&MM", 0, "month"},
    {"&YY", 0, "year2"},
    {"&MONTH", 0, "text_month"},
    {"&WEEKDAY", 0, nullptr},
    {"&HH", 0, "hour"},
    {"&NN", 0, "minutes"},
    {"&SS", 0, "seconds"},
    {"&CONTINUATION", 0, nullptr},
    {"&TOTALCELL", 0, "total_cell"},
    {"&L", 1, "print_ch"},
    {"&TPID", 0, nullptr},
    {"&PGT", 0, nullptr},
    {"&TABLEIDENTIFICATION", 0, nullptr},
    {"&TPHID", 0, nullptr},
    {"MLW", 2, "left_indent_overflow"},
    {"MRW", 2, "right_indent_overflow"},
    {"ML", 2, "left_indent"},
    {"MR", 2, "right_indent"},
    {"&YEAR", 0, "year4"},
    {"&TBLID", 0, nullptr},
};

// Blanks outside double quotes removed.
std::string WithoutBlanks(const std::string& text) {
    std::string out;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (c == ' ' && !quoted) continue;
        out.push_back(c);
    }
    return out;
}

} // namespace

// Appends one character to out in the escape of the export format and never clears out. Formats
// without a branch of their own get the character unchanged.
void ExportEscapeCL(HWND, EXCOMM* ex, char ch, std::string& out) {
    // Control characters: XML takes none but TAB, CR and LF; a line end or another control
    // character inside a quoted text of the other forms becomes a blank.
    if ((unsigned char)ch < 0x20) {
        if (!XmlForm(ex))
            out.push_back(' ');
        else if (ch == '\t' || ch == '\r' || ch == '\n')
            out.push_back(ch);
        return;
    }
    if (ex->nType == EXPORT_SPSS) {
        out.push_back(ch);
        if (ch == '"') out.push_back('"');
        return;
    }
    // These versions wrap the special character in braces, and only the quote and the opening
    // brace need it. A closing brace passes as it is.
    if (ex->nType == EXPORT_SSS && ex->nVersion <= 2) {
        if (ch == '"')
            out += "{\"}";
        else if (ch == '{')
            out += "{{}";
        else
            out.push_back(ch);
        return;
    }
    if (XmlForm(ex)) {
        switch (ch) {
        case '"':
            out += "&quot;";
            return;
        case '&':
            out += "&amp;";
            return;
        case '\'':
            out += "&apos;";
            return;
        case '<':
            out += "&lt;";
            return;
        case '>':
            out += "&gt;";
            return;
        default:
            break;
        }
    }
    out.push_back(ch);
}

// Returns the number of characters the print code takes up, both angle brackets included, or 0
// when the text is no known code. A positive result with empty markup means the code is to be
// dropped.
int ExportMarkupCL(HWND owner, EXCOMM* ex, int, const char* text, std::string& markup) {
    markup.clear();
    if (text == nullptr || text[0] != '<') return 0;
    const std::string head(text, strnlen(text, 1000));
    const std::string stripped = WithoutBlanks(head);
    const PRINTCODE* found = nullptr;
    for (const PRINTCODE& p : kPrintCodes) {
        const size_t n = strlen(p.code);
        // The extra 1 is the opening bracket. Blanks are already gone and case is ignored, so "< m
        // l 5>" matches ML.
        if (stripped.size() >= n + 1 && _strnicmp(stripped.c_str() + 1, p.code, n) == 0) {
            found = &p;
            break;
        }
    }
    if (found == nullptr) return 0;
    // Pass over the code's characters and the blanks after them in the text as written.
    size_t at = 1;
    // Counts off only non-blank characters, because positions in the stripped copy do not fit the
    // original. For "<M L 5>" it stops at 4, the blanks bring it to 5, and the function returns 7.
    for (size_t left = strlen(found->code); left > 0 && at < head.size(); ++at)
        if (head[at] != ' ') --left;
    while (at < head.size() && head[at] == ' ')
        ++at;
    std::string parameter;
    if (found->parameter == 1) {
        // Whatever follows is taken as the parameter, even '>', so a second '>' must still close
        // the code.
        if (at >= head.size()) return 0;
        parameter.push_back(head[at++]);
    } else if (found->parameter == 2) {
        while (at < head.size() && head[at] != '>') {
            if (head[at] != ' ') {
                if (parameter.size() >= 100) return 0;
                parameter.push_back(head[at]);
            }
            ++at;
        }
        if (at >= head.size()) return 0;
    }
    while (at < head.size() && head[at] == ' ')
        ++at;
    // The prefix match alone is not enough: "<JLX>" matches JL but fails here and stays ordinary
    // text.
    if (at >= head.size() || head[at] != '>') return 0;
    if (ex->nType == EXPORT_TSXE && found->element != nullptr) {
        markup = std::string("<") + found->element;
        if (!parameter.empty()) {
            markup += ">";
            for (char c : parameter)
                ExportEscapeCL(owner, ex, c, markup);
            markup += std::string("</") + found->element + ">";
        } else {
            markup += "/>";
        }
    }
    return (int)at + 1;
}

void ExportLabelTextCL(HWND owner, EXCOMM* ex, int, const char* text, std::string& out) {
    enum { NORMAL, ESCAPED, SECOND };
    int state = NORMAL;
    // The lead-byte test goes by the ANSI code page and would misread the bytes of UTF-8
    // characters, so it is used for locale text only.
    const bool unitext = ex->nTextEncoding == TEXT_UTF8;
    for (size_t i = 0; text[i] != 0; ++i) {
        const char c = text[i];
        if (state == ESCAPED) {
            ExportEscapeCL(owner, ex, c, out);
            state = NORMAL;
            continue;
        }
        if (state == SECOND) {
            // The second byte goes out untouched, since it can have the value of '`', '_' or '{'
            // without being that character.
            out.push_back(c);
            state = NORMAL;
            continue;
        }
        if (!unitext && IsDBCSLeadByte((BYTE)c)) {
            out.push_back(c);
            state = SECOND;
            continue;
        }
        // The backquote itself is dropped and the next character loses its special meaning, which
        // is how a literal '_' or '<' gets through.
        if (c == '`') {
            state = ESCAPED;
            continue;
        }
        if (c == '_') continue;
        if (c == '<') {
            if (text[i + 1] == '<') {
                ++i;
                ExportEscapeCL(owner, ex, '<', out);
                continue;
            }
            std::string markup;
            const int n = ExportMarkupCL(owner, ex, 0, text + i, markup);
            if (n > 0) {
                out += markup;
                // One less than the length, because the loop's own step passes the closing
                // bracket.
                i += (size_t)n - 1;
            } else {
                // Only the bracket is written here. The characters after it go through the loop as
                // ordinary text.
                ExportEscapeCL(owner, ex, '<', out);
            }
            continue;
        }
        if (c == '\'' && text[i + 1] == '\'') {
            ++i;
            ExportEscapeCL(owner, ex, '\'', out);
            continue;
        }
        ExportEscapeCL(owner, ex, c, out);
    }
}
