// The verbatim file's line.
#include "records/verbatim_line.h"

#include <cstring>
#include <string>

#include "common/ads.h"
#include "records/data_files.h"
#include "records/value_text.h"

namespace {

// The reverse of WideToCodePage, with the same terminator counting.
std::wstring CodePageToWide(const std::string& text, UINT codePage) {
    int n = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring out(n - 1, 0);
    MultiByteToWideChar(codePage, 0, text.c_str(), -1, out.data(), n);
    return out;
}

std::wstring QuotedWide(const std::wstring& text) {
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        if (c == L'"') out += L'"';
        out += c;
    }
    return out + L"\"";
}

} // namespace

// Gets the verbatim text, lets the hook fill Which and Entry, then joins head, quoted text and
// tail. serial must not be null, as it goes straight into a string, and it is written without
// quotes.
int VerbatimLineBuild(HWND hwnd, DDS* dds, int item, const char* serial, const char* date, const char* time,
                      char* out, int size) {
    if (out != nullptr && size > 0) out[0] = 0;
    if (item < 0 || item >= dds->nPdsAll || dds->pdsAll == nullptr || dds->lpValues == nullptr ||
        out == nullptr)
        return 0;
    // Shared by all calls, so calls must not overlap between threads.
    static wchar_t verbatim[VERBATIM_TEXT_SIZE];
    GetVerbatimTextWide(hwnd, dds, item, verbatim);
    if (verbatim[0] == 0) return 0;
    const IDS& d = dds->pdsAll[item];

    // Which: the values named in the question text; Entry: the coding link, else the item.
    char which[VERBATIM_WHICH_SIZE] = "";
    char entry[sizeof d.szName > 64 ? sizeof d.szName : 64] = "";
    // The default is set before the hook runs, so it remains where the hook is absent or leaves
    // entry alone.
    lstrcpynA(entry, d.szName, sizeof entry);
    if (dds->pfnVerbatimQuestion != nullptr)
        dds->pfnVerbatimQuestion(hwnd, dds, item, which, sizeof which, entry, sizeof entry);

    // Every quoted field has its inner quotes doubled, or a quote in it would end the field early.
    std::string head = serial;
    head += "," + CsvQuoted(date) + "," + CsvQuoted(time);
    // A positive user number is written bare; otherwise the login name identifies the user.
    if (lpads->nUser <= 0)
        head += "," + CsvQuoted(lpads->szLogin);
    else
        head += "," + std::to_string(lpads->nUser);
    head += "," + CsvQuoted(which) + "," + CsvQuoted(entry);
    head += ", ,";
    std::string tail = "," + CsvQuoted(d.szName) + "\r\n";
    std::wstring quoted = QuotedWide(verbatim);
    std::string line;
    // Head and tail are in the ANSI code page and the verbatim text is wide, so they are converted
    // apart. Taking the text directly to UTF-8 keeps characters the ANSI page lacks.
    if (dds->bVerbatimUtf8) {
        line = WideToCodePage(CodePageToWide(head, CP_ACP), CP_UTF8);
        line += WideToCodePage(quoted, CP_UTF8);
        line += WideToCodePage(CodePageToWide(tail, CP_ACP), CP_UTF8);
    } else {
        line = head + WideToCodePage(quoted, CP_ACP) + tail;
    }
    // The terminator needs a byte too: size 100 takes a line of 99. A longer line is left out
    // whole, with out still empty from the start.
    if ((int)line.size() >= size) return 0;
    memcpy(out, line.c_str(), line.size() + 1);
    return (int)line.size();
}
