// The view window's spreadsheet and SPSS copies of a tables CSV file, written out for the readers of
// the cross-check.   view_copy_child <tables csv> <spreadsheet out> <spss out>
#include <windows.h>

#include <cstdio>
#include <string>

#include "view/view_text.h"

static std::string Utf8(const std::wstring& w) {
    // This call only measures. With an explicit length the count includes no closing 0, so s gets
    // exactly the n bytes of the text.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    FILE* in = fopen(argv[1], "rb");
    if (in == nullptr) return 2;
    std::string bytes;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;)
        bytes.append(buf, n);
    fclose(in);
    // The byte order mark has to go before the conversion, or the text would start with U+FEFF.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::wstring text((size_t)MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), nullptr, 0),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), &text[0], (int)text.size());
    const std::wstring outs[2] = {TablesSpreadsheetText(text.data(), (int)text.size()),
                                  TablesSpssText(text.data(), (int)text.size())};
    // The spreadsheet text goes to argv[2] and the SPSS text to argv[3]; binary mode keeps their
    // line ends as they were produced.
    for (int i = 0; i < 2; ++i) {
        FILE* out = fopen(argv[2 + i], "wb");
        if (out == nullptr) return 2;
        std::string s = Utf8(outs[i]);
        fwrite(s.data(), 1, s.size(), out);
        fclose(out);
    }
    return 0;
}
