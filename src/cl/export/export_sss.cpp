// The Triple-S and TSXE metadata writer.
#include "cl/export/export_sss.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cl/export/export_fields.h"
#include "cl/export/export_labels.h"
#include "cl/export/export_text.h"
#include "cl/run/cl_messages.h"
#include "common/numbers.h"

namespace {

// Writes a survey's metadata as Triple-S text, Triple-S XML or TSXE to an export file that is
// already open. WriteTripleSCL picks the form, writes the head, then takes each variable once from
// the field list through its head, labels, position and values, and last closes what the head
// opened. The functions share one SSSWRITER, whose form steers the markup and whose failure flag
// silences later output. Label and value texts come from one sequential reader in EXCOMM, so a
// function seeks before it reads. Reading also leaves the current entry's attributes in EXCOMM,
// where they must be used before the next reset.
enum : int {
    SSS_TEXT = 0,
    SSS_XML11 = 1,
    SSS_XML12 = 2,
    SSS_TSXE = 3,
    SSS_XML20 = 4,
};

// Passed by reference through the writing functions, so that a failure seen in one of them is
// known to all.
struct SSSWRITER {
    HWND owner;
    EXCOMM* ex;
    // One of the SSS_ forms, fixed for the whole export. The two text versions share SSS_TEXT, so
    // code that must tell them apart looks at ex->nVersion.
    int state;
    // Set by Put and not cleared again. The loops over variables and codes test it to stop early.
    bool failed;

    // After one failure this returns at once, so callers can ignore the result and a bad write is
    // not attempted again for each following line.
    bool Put(const std::string& text) {
        if (failed) return false;
        clvars* run = CurrentRunCL(lpads);
        // A failed write is reported by RunWriteText, with the system's reason.
        if (RunWriteText(run, ex->hOutput, ex->szOutputPath, ex->nTextEncoding, ex->nFileEncoding,
                         text.data(), (int)text.size()) < 0)
            failed = true;
        return !failed;
    }
    // A text escaped for the form.
    std::string Escaped(const char* text) {
        std::string out;
        for (const char* c = text; *c; ++c)
            ExportEscapeCL(owner, ex, *c, out);
        return out;
    }
    // Goes between the texts of one label. The text form and XML 1.1 take a plain-text mark, the
    // other forms an element.
    const char* Separator() const { return state == SSS_TEXT || state == SSS_XML11 ? "{NL}" : "<br/>"; }
};

// Output is cut at 1199 characters. Labels and other long texts are therefore joined to the result
// with + and not passed through the format.
std::string Printf(const char* format, ...) {
    char buffer[1200];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Adds a text whole or not at all: one that would bring the label to EX_LABEL_MAX bytes or more is
// dropped, while a shorter one after it may still fit. The first text gets no separator.
void Append(std::string& gathered, const char* separator, const char* text) {
    std::string next = gathered.empty() ? std::string(text) : gathered + separator + text;
    if (next.size() < (size_t)EX_LABEL_MAX) gathered = next;
}

// Texts of a label set: kind-1 texts always, others only without attribute A or E.
std::string GatherLabel(SSSWRITER& w, int32_t position, const char* name) {
    EXCOMM* ex = w.ex;
    std::string gathered;
    if (position <= 0) return gathered;
    ExReaderSeek(&ex->ilf, position);
    ResetEntryAttributesCL(w.owner, ex);
    // Static, so one buffer serves all calls. Each text is copied into the string before the next
    // read overwrites it.
    static char text[EX_CONVERTED_SIZE];
    int kind;
    bool first = true;
    while ((kind = ReadEntryTextCL(w.owner, ex, name, first ? 1 : 0, text)) > 0) {
        first = false;
        // Letter A or E on a text of kind 2 or more discards everything gathered so far, kind-1
        // texts included, so that only what follows can reach the label.
        if (kind >= 2 && (ex->nLetter[0] || ex->nLetter['E' - 'A'])) {
            gathered.clear();
            continue;
        }
        Append(gathered, w.Separator(), text);
    }
    return gathered;
}

// The largest whole number of the given digit count, as text: 3 gives 999. The count is held to 1
// to 18, so the result is never empty and still fits a signed 64-bit integer.
std::string Nines(int count) {
    if (count < 1) count = 1;
    if (count > 18) count = 18;
    return std::string((size_t)count, '9');
}

// The value's attribute letters and format triples as TSXE elements.
std::string TsxeAttributes(EXCOMM* ex) {
    // Indexed by letter, A at 0. A letter whose slot is null has no element and is skipped even
    // when it is set.
    static const char* const kElements[26] = {
        "print_stats",     "rebase_table",   "print_cumrow",   "decimal",
        "header_stats",    "set_formats",    "rankgroup",      "high_value",
        "indent_figures",  nullptr,          "reset_formats",  "low_value",
        nullptr,           nullptr,          "carry_overflow", "page_throw",
        "exclude",         "wholenums_only", "hide",           "format_response",
        "underline",       "value_score",    nullptr,          "percentages_only",
        "percent_as_figs", "suppress_zero"};
    std::string out;
    for (int k = 0; k < 26; ++k) {
        const int32_t word = ex->nLetter[k];
        if (word == 0 || kElements[k] == nullptr) continue;
        const char* e = kElements[k];
        switch ('A' + k) {
        // The word holds the number of decimals plus one, because zero already means that the
        // letter is absent: a word of 3 gives 2, and a word of 1 gives 0.
        case 'D':
            out += Printf("<%s>%d</%s>", e, (int)(word - 1), e);
            break;
        case 'I':
        case 'O':
            out += Printf("<%s>%d</%s>", e, (int)word, e);
            break;
        // Four digits of the word each stand for one rank group level: 1 opens that level, 2
        // closes it, and other digits write nothing. The element name in the table only keeps G
        // from being skipped.
        case 'G':
            for (int d = 1; d <= 4; ++d) {
                int32_t digit = 0;
                DigitOfCL(word, d, &digit);
                if (digit == 1) out += Printf("<begin_rankgroup>%d</begin_rankgroup>", d);
                if (digit == 2) out += Printf("<end_rankgroup>%d</end_rankgroup>", d);
            }
            break;
        // For these three the word only shows that the letter is present. The value is a double of
        // its own, and a missing one writes no element.
        case 'H':
        case 'L':
        case 'V': {
            const double v = k == 'H' - 'A' ? ex->dH : k == 'L' - 'A' ? ex->dL : ex->dV;
            if (v != MISSING_DOUBLE) out += Printf("<%s>%f</%s>", e, v, e);
            break;
        }
        default:
            out += Printf("<%s/>", e);
            break;
        }
    }
    static const char* const kGroups[4] = {nullptr, "format_response", "reset_formats", "set_formats"};
    // Each triple belongs to one group by its kind, and a group is written only if it has items.
    // The order is set, reset, then response formats, with the triples in stored order inside
    // each.
    for (int kind = 3; kind >= 1; --kind) {
        std::string items;
        for (int32_t t = 0; t < ex->nTriples; ++t) {
            const EXTRIPLE& triple = ex->triples[t];
            if (triple.nKind != kind) continue;
            const int f = triple.nFirst;
            // Format numbers count from 1, so a number outside the table is passed over before it
            // can be used as an index.
            if (f < 1 || f > SETFMT_COUNT) continue;
            if (!items.empty()) items += "/";
            const int type = lpads->nSetfmtType[f - 1];
            // Type 1 carries a number and type 2 a character; other types are switches, where a
            // zero second value is shown by a leading n. A type 1 format named ABC with 2, then a
            // switch DEF with 0, give ABC2/nDEF.
            if (type != 1 && type != 2 && triple.nSecond == 0) items += "n";
            // The names lie end to end, three characters each with no terminator, hence the
            // explicit length. Format 2 starts at offset 3.
            items.append(lpads->cSetfmtName + (f - 1) * 3, 3);
            if (type == 1) items += std::to_string(triple.nSecond);
            if (type == 2) {
                const char c = (char)triple.nSecond;
                std::string escaped;
                ExportEscapeCL(nullptr, ex, c, escaped);
                items += escaped;
            }
        }
        if (!items.empty()) out += Printf("<%s>", kGroups[kind]) + items + Printf("</%s>", kGroups[kind]);
    }
    return out;
}

// The values of a coded variable with value texts.
void WriteValues(SSSWRITER& w, const VARDIRENTRY& v, int32_t position) {
    EXCOMM* ex = w.ex;
    const bool tsxe = w.state == SSS_TSXE;
    static char text[EX_CONVERTED_SIZE];
    ExReaderSeek(&ex->ilf, position);
    for (int c = 1; c <= v.nCount && !w.failed; ++c) {
        ResetEntryAttributesCL(w.owner, ex);
        // Indexed by kind: slots 3 to 5 hold the TSXE headers that stand before this code, and the
        // lower slots stay empty.
        std::string gathered, headers[6];
        int kind;
        // Only the first read of the whole set passes 1 to the reader; later codes continue the
        // same set.
        bool check = c == 1;
        while ((kind = ReadEntryTextCL(w.owner, ex, v.cName, check ? 1 : 0, text)) > 0) {
            check = false;
            if (kind >= 2 && (ex->nLetter[0] || ex->nLetter['E' - 'A'])) {
                // A heading: its text and attributes are dropped; the code's own texts follow.
                gathered.clear();
                ResetEntryAttributesCL(w.owner, ex);
                continue;
            }
            // A header takes the kind-1 lines gathered before it as its own opening lines. Kind 1
            // "Age" followed by kind 3 "group" gives the header Age<br/>group, and the code's own
            // text starts empty again.
            if (tsxe && kind >= 3) {
                headers[kind] = gathered.empty() ? std::string(text) : gathered + text;
                gathered.clear();
                continue;
            }
            if (tsxe) {
                if (gathered.size() + strlen(text) < (size_t)EX_LABEL_MAX) gathered += text;
                // A kind-1 text is a line with more to follow, so the break comes after it and not
                // before the next text as in Append. The 5 is the length of that break.
                if (kind == 1 && gathered.size() + 5 < (size_t)EX_LABEL_MAX) gathered += "<br/>";
            } else {
                Append(gathered, w.Separator(), text);
            }
            // Kind 2 is the last text of a code. Reading on would take the texts of the next one.
            if (kind == 2) break;
        }
        if (tsxe) {
            // Attributes follow the text inside the value element. The letters in ex are still
            // those of this code, as the next reset comes at the top of the loop.
            gathered += TsxeAttributes(ex);
            if (headers[3].empty() && headers[4].empty() && headers[5].empty()) {
                w.Put(Printf("          <value code=\"%d\">", c) + gathered + "</value>\r\n");
            } else {
                w.Put(Printf("          <value code=\"%d\">", c) + gathered + "\r\n");
                // Headers are nested in the value of the code they precede, from the outermost
                // kind 5 down to kind 3.
                if (!headers[5].empty()) w.Put("          <superheader>" + headers[5] + "</superheader>\r\n");
                if (!headers[4].empty()) w.Put("          <overheader>" + headers[4] + "</overheader>\r\n");
                if (!headers[3].empty()) w.Put("          <header>" + headers[3] + "</header>\r\n");
                w.Put("          </value>\r\n");
            }
        } else if (w.state == SSS_XML20) {
            std::string line = Printf("          <value code=\"%d\"", c);
            // The score attribute is left out when the code has none, so a missing value is not
            // written as a number.
            if (ex->dV != MISSING_DOUBLE) {
                char score[64];
                DoubleToText(ex->dV, score);
                line += std::string(" score=\"") + score + "\"";
            }
            w.Put(line + ">" + gathered + "</value>\r\n");
        } else if (w.state == SSS_TEXT) {
            w.Put(Printf("          %d \"", c) + gathered + "\"\r\n");
        } else {
            w.Put(Printf("          <value code=\"%d\">", c) + gathered + "</value>\r\n");
        }
    }
}

std::string LocalDateTime(EXCOMM* ex, bool time) {
    // Both buffers start empty, so a failed system call gives an empty text and not stray bytes.
    wchar_t wide[200] = L"";
    if (time)
        GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS | TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER,
                       nullptr, nullptr, wide, 200);
    else
        GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, nullptr, nullptr, wide, 200);
    char out[600] = "";
    // The result has to match the encoding the other texts are handed to RunWriteText in: UTF-8,
    // or else the system's ANSI code page.
    WideCharToMultiByte(ex->nTextEncoding == TEXT_UTF8 ? CP_UTF8 : CP_ACP, 0, wide, -1, out, sizeof out,
                        nullptr, nullptr);
    return out;
}

// The form the export type and version ask for.
int SssState(const EXCOMM* ex) {
    // Tested first, so the version number plays no part for TSXE. Below version 3 the form is
    // text.
    if (ex->nType == EXPORT_TSXE) return SSS_TSXE;
    return ex->nVersion == 3   ? SSS_XML11
           : ex->nVersion == 4 ? SSS_XML12
           : ex->nVersion >= 5 ? SSS_XML20
                               : SSS_TEXT;
}

// The survey's head: version, date and time, origin and title, up to the record.
void WriteSurveyHead(SSSWRITER& w, const char* origin) {
    EXCOMM* ex = w.ex;
    // One field name longer than 8 bytes is enough to withdraw the standardnames option from the
    // XML root.
    bool standard = true;
    for (int32_t k = 0; k < ex->nFields; ++k)
        if (strlen(ex->lpFields[k].szName) > 8) standard = false;
    const std::string date = w.Escaped(LocalDateTime(ex, false).c_str());
    const std::string time = w.Escaped(LocalDateTime(ex, true).c_str());
    if (w.state == SSS_TEXT) {
        w.Put("SSS\r\n");
        w.Put(ex->nVersion == 1 ? "  VERSION 1.0\r\n\r\n" : "  VERSION 1.1\r\n\r\n");
        w.Put("  DATE \"" + date + "\"\r\n  TIME \"" + time + "\"\r\n");
        w.Put(std::string("  ORIGIN \"") + origin + "\"\r\n  USER \"unknown\"\r\n\r\n");
        // Leaves survey and record open, as the XML branch below does; WriteTripleSCL closes them
        // after the last variable.
        w.Put(std::string("  SURVEY \r\n    TITLE \"From ") + origin + "\"\r\n    RECORD V\r\n");
        return;
    }
    w.Put("<?xml version=\"1.0\"?>\r\n");
    if (w.state == SSS_XML12)
        w.Put("<!DOCTYPE sss PUBLIC \"-//triple-s//DTD Survey Interchange v1.2//EN\" "
              "\"http://www.triple-s.org/dtd/sss_v12.dtd\">\r\n");
    if (w.state == SSS_XML20)
        w.Put("<!DOCTYPE sss PUBLIC \"-//triple-s//DTD Survey Interchange v2.0//EN\" "
              "\"http://www.triple-s.org/dtd/sss_v20.dtd\">\r\n");
    std::string root = w.state == SSS_TSXE    ? "<TSXE version=\"1.2\""
                       : w.state == SSS_XML11 ? "<sss version=\"1.1\""
                       : w.state == SSS_XML12 ? "<sss version=\"1.2\""
                                              : "<sss version=\"2.0\"";
    if (standard) root += " options=\"standardnames\"";
    w.Put(root + ">\r\n");
    w.Put("  <date>" + date + "</date>\r\n  <time>" + time + "</time>\r\n");
    w.Put(std::string("  <origin>") + origin + "</origin>\r\n  <user>unknown</user>\r\n\r\n");
    w.Put("  <survey>\r\n    <title>" + w.Escaped(lpads->szTitle) + "</title>\r\n");
    w.Put("    <record ident=\"A\">\r\n");
}

// The numeric types, which are described by a range and not by codes or a size.
bool Quantity(const VARDIRENTRY& v) {
    return v.nType == VAR_REAL || v.nType == VAR_INTEGER || v.nType == VAR_INT64;
}

const char* TypeName(const VARDIRENTRY& v) {
    return v.nType == VAR_SINGLE  ? "single"
           : v.nType == VAR_MULTI ? "multiple"
           : Quantity(v)          ? "quantity"
           : v.nType == VAR_TEXT  ? "character"
                                  : "unknown";
}

// The variable's opening: its number, type and use, its name and (TSXE) its select levels.
void WriteVariableHead(SSSWRITER& w, const EXFIELD* f, const VARDIRENTRY& v, int number) {
    const std::string name = w.Escaped(f->szBase);
    if (w.state == SSS_TEXT) {
        w.Put(Printf("      VARIABLE %d\r\n", number));
        w.Put("        NAME \"" + name + "\"\r\n");
        return;
    }
    std::string use;
    // The names iobs and weight, in upper or lower case, mark the serial number and the weight.
    // XML 1.1 is written without the use attribute.
    if (w.state != SSS_XML11 && _stricmp(f->szBase, "iobs") == 0) use = " use=\"serial\"";
    if (w.state != SSS_XML11 && _stricmp(f->szBase, "weight") == 0) use = " use=\"weight\"";
    w.Put(Printf("      <variable ident=\"%d\" type=\"%s\"", number, TypeName(v)) + use + ">\r\n");
    w.Put("        <name>" + name + "</name>\r\n");
    if (w.state == SSS_TSXE && v.nSelectLevel != 0) {
        std::string levels;
        // Level 0 is the top bit of the 16, so 0xA000 gives 0,2. The cast keeps a sign bit from
        // spreading into the wider type.
        for (int j = 0; j < 16; ++j)
            if ((uint16_t)v.nSelectLevel & (0x8000u >> j))
                levels += (levels.empty() ? "" : ",") + std::to_string(j);
        w.Put("        <levels>" + levels + "</levels>\r\n");
    }
}

// The label from the first of the titles (and the text form's TYPE); TSXE adds base and footnote.
void WriteVariableLabels(SSSWRITER& w, const EXFIELD* f, const VARDIRENTRY& v) {
    // Only the first title present is used, in the order VT, HT, FT. If none is, the label is a
    // fixed text; a title that is present but gathers nothing gives an empty label.
    const int32_t titles = v.nText[VTEXT_VT] > 0   ? v.nText[VTEXT_VT]
                           : v.nText[VTEXT_HT] > 0 ? v.nText[VTEXT_HT]
                                                   : v.nText[VTEXT_FT];
    const bool iobs = _stricmp(f->szBase, "iobs") == 0;
    std::string label = titles > 0 ? GatherLabel(w, titles, v.cName) : iobs ? "Serial Number" : "Unknown";
    if (w.state != SSS_TEXT) {
        w.Put("        <label>" + label + "</label>\r\n");
    } else {
        std::string type = TypeName(v);
        // The text form writes its type words in capitals, but unknown stays in small letters.
        if (type != "unknown")
            for (char& c : type)
                c = (char)toupper((unsigned char)c);
        w.Put("        LABEL \"" + label + "\"\r\n");
        w.Put("        TYPE " + type + "\r\n");
    }
    if (w.state == SSS_TSXE) {
        if (v.nText[VTEXT_BT] > 0)
            w.Put("        <base_title>" + GatherLabel(w, v.nText[VTEXT_BT], v.cName) + "</base_title>\r\n");
        if (v.nText[VTEXT_FT] > 0)
            w.Put("        <footnote_title>" + GatherLabel(w, v.nText[VTEXT_FT], v.cName) +
                  "</footnote_title>\r\n");
    }
}

// The end column is inclusive: start 10 and width 3 give 10 TO 12. A width below 2 is written as a
// single column.
void WriteTextPosition(SSSWRITER& w, long start, int32_t width) {
    if (width < 2)
        w.Put(Printf("        POSITION %ld\r\n", start));
    else
        w.Put(Printf("        POSITION %ld TO %ld\r\n", start, start + width - 1));
}

// Version 1.0 of the text form: a quantity or text with position and size only.
void WriteVersion1Field(SSSWRITER& w, const VARDIRENTRY& v, long start, int32_t width) {
    // Without its position a reader cannot find the value in the data file.
    WriteTextPosition(w, start, width);
    // A real gives up 5 columns to the point and four decimals. Width 10 leaves 5 nines, so the
    // size reads 0.0000 to 99999.9999; at width 6 or less one nine is kept.
    const int nines = v.nType == VAR_REAL ? width - 5 : width;
    const std::string m = Nines(v.nType == VAR_REAL && width <= 6 ? 1 : nines);
    if (v.nType == VAR_REAL)
        w.Put("        SIZE 0.0000 to " + m + ".9999\r\n");
    else if (v.nType == VAR_TEXT)
        w.Put(Printf("        SIZE %ld\r\n", (long)v.nCount));
    else
        w.Put("        SIZE 0 to " + m + "\r\n");
    w.Put("      END VARIABLE\r\n");
}

// A quantity's range: all nines of its width, less one digit for the sign below zero.
void WriteRange(SSSWRITER& w, const VARDIRENTRY& v, int32_t width) {
    const bool xml = w.state != SSS_TEXT;
    const bool real = v.nType == VAR_REAL;
    std::string m = real ? Nines(width <= 6 ? 1 : width - 5) : Nines(width < 2 ? 1 : width);
    std::string b = m.substr(1);
    const char* dec = real ? ".9999" : "";
    w.Put(xml ? "        <values>\r\n" : "        VALUES\r\n");
    std::string range;
    // With a single digit there is no room for a sign, so the range starts at zero: an integer of
    // width 1 runs from 0 to 9.
    if (!b.empty())
        range = "-" + b + dec;
    else
        range = real ? "0.0000" : "0";
    if (xml)
        w.Put("          <range from=\"" + range + "\" to=\"" + m + dec + "\" />\r\n");
    else
        w.Put("          " + range + " to " + m + dec + "\r\n");
    w.Put(xml ? "        </values>\r\n" : "        END VALUES\r\n");
}

// A coded variable's values: their texts, or the range of codes.
void WriteCodes(SSSWRITER& w, const VARDIRENTRY& v) {
    const bool xml = w.state != SSS_TEXT;
    w.Put(xml ? "        <values>\r\n" : "        VALUES\r\n");
    // The V texts are preferred and the H texts stand in for them. Without either, the codes are
    // given as 1 to nCount in XML and in version 2 of the text form.
    const int32_t values = v.nText[VTEXT_V] > 0 ? v.nText[VTEXT_V] : v.nText[VTEXT_H];
    if (values > 0)
        WriteValues(w, v, values);
    else if (xml)
        w.Put(Printf("        <range from=\"1\" to=\"%d\" />\r\n", (int)v.nCount));
    else if (w.ex->nVersion == 2)
        w.Put(Printf("        1 TO %d\r\n", (int)v.nCount));
    w.Put(xml ? "        </values>\r\n" : "        END VALUES\r\n");
}

// One variable: head, labels, position and spread, values or size.
void WriteVariable(SSSWRITER& w, const EXFIELD* f, const VARDIRENTRY& v, int number) {
    const bool xml = w.state != SSS_TEXT;
    WriteVariableHead(w, f, v, number);
    WriteVariableLabels(w, f, v);
    int32_t width = f->nWidth;
    // A whole field stands for all columns of its variable: nCount columns for a multi, otherwise
    // nWidth for each of nLargest entries. Width 2 with nLargest 5 makes 10 columns, so from start
    // 11 the finish is 20.
    if (f->bWhole) width = f->nKind == VAR_MULTI ? f->nCount : f->nWidth * f->nLargest;
    const long start = f->nStart;
    // Coded variables do not take this short path, even in version 1. WriteVersion1Field writes
    // END VARIABLE itself, hence the return.
    if (!xml && w.ex->nVersion == 1 && (Quantity(v) || v.nType == VAR_TEXT)) {
        WriteVersion1Field(w, v, start, width);
        return;
    }
    if (xml)
        w.Put(Printf("        <position start=\"%ld\" finish=\"%ld\" />\r\n", start, start + width - 1));
    else
        WriteTextPosition(w, start, width);
    // The position above covers all the subfields together; this tells a reader how many equal
    // parts to cut it into.
    if (f->nKind == KIND_CODE_LIST)
        w.Put(xml ? Printf("        <spread subfields=\"%ld\" />\r\n", (long)f->nLargest)
                  : Printf("        SPREAD %ld\r\n", (long)f->nLargest));
    // Just one description follows, chosen by the type. A variable of unknown type gets none and
    // is only closed.
    if (Quantity(v))
        WriteRange(w, v, width);
    else if (v.nType == VAR_TEXT)
        w.Put(Printf(xml ? "        <size>%ld</size>\r\n" : "        SIZE %ld\r\n", (long)v.nCount));
    else if (v.nType == VAR_SINGLE || v.nType == VAR_MULTI)
        WriteCodes(w, v);
    w.Put(xml ? "      </variable>\r\n" : "      END VARIABLE\r\n");
}

} // namespace

void WriteTripleSCL(HWND owner, EXCOMM* ex) {
    SSSWRITER w{owner, ex, SssState(ex), false};
    const char* origin = ex->nModeLetter == 'I' ? "TenvaleCL" : ex->nModeLetter == 'H' ? "KESCL" : "ZARPO";
    WriteSurveyHead(w, origin);
    int number = 0;
    // Starts at a value that is not expected as a position, so the first field is taken.
    int32_t lastVar = -1;
    // A variable spread over several fields is written once.
    for (int32_t k = 0; k < ex->nFields && !w.failed; ++k) {
        const EXFIELD* f = &ex->lpFields[k];
        // Compares with the previous field only, so the fields of one variable must stand next to
        // each other in the list. Otherwise the variable would be written again under a new
        // number.
        if (f->nVarPos == lastVar) continue;
        lastVar = f->nVarPos;
        VARDIRENTRY v;
        if (!ExReadFieldEntryCL(owner, f, &v)) break;
        // An entry of type 0 is passed over before the number is raised, so the numbers written
        // run 1, 2, 3 without gaps.
        if (v.nType == 0) continue;
        WriteVariable(w, f, v, ++number);
    }
    // Closes record, survey and root in the reverse of the order in which WriteSurveyHead opened
    // them. After a failed write these calls do nothing.
    if (w.state == SSS_TSXE)
        w.Put("    </record>\r\n  </survey>\r\n</TSXE>\r\n");
    else if (w.state != SSS_TEXT)
        w.Put("    </record>\r\n  </survey>\r\n</sss>\r\n");
    else
        w.Put("    END RECORD\r\n  END SURVEY\r\nEND SSS\r\n");
}
