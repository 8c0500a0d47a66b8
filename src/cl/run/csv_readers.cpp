// CSV readers of the CL engine.
#include "cl/run/csv_readers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cl/run/cl_messages.h"

namespace {

// Splits CSV text held in memory into fields, lines and rows, for narrow and UTF-16 text through
// the same templates. ReadField does the parsing and moves the caller's position; ReadLine repeats
// it until a line ends, and ReadRows repeats ReadLine until the text ends. Counting and listing
// are separate passes, so arrays are allocated at their exact size. The exported functions choose
// the character type, separator and message label.
enum : int { MSG_NO_MEMORY = 102, MSG_RAGGED_ROW = 443 };

// Reads one field from *position and leaves the position after its separator or line feed. With a
// null buffer the field is only skipped, which is how ReadLine counts.
template <typename Ch> int ReadField(const Ch* text, Ch separator, int* position, Ch* buffer, int size) {
    if (buffer != nullptr && size > 0) memset(buffer, 0, (size_t)size * sizeof(Ch));
    int pos = *position;
    int stored = 0;
    bool quoted = false;
    bool begun = false;
    int result = CSV_END;
    auto store = [&](Ch c) {
        // The last element stays zero as the terminator. Characters beyond size - 1 are dropped,
        // but parsing goes on to the end of the field.
        if (buffer != nullptr && stored < size - 1) buffer[stored] = c;
        if (stored < size - 1) ++stored;
    };
    for (;;) {
        Ch c = text[pos];
        if (c == 0) {
            result = CSV_END;
            break;
        }
        // Carriage returns are dropped everywhere, even inside quotes, so CR LF counts as a single
        // LF.
        if (c == (Ch)'\r') {
            ++pos;
            continue;
        }
        if (c == (Ch)'\n') {
            // A line feed inside quotes belongs to the field and is stored as a space.
            if (quoted) {
                store((Ch)' ');
                begun = true;
                ++pos;
                continue;
            }
            ++pos;
            // A line feed that is the last character ends the text, so a closing newline adds no
            // empty row.
            result = text[pos] != 0 ? CSV_LINE : CSV_END;
            break;
        }
        // Only spaces before the field's first character or quote are skipped; an opening quote
        // sets begun, so spaces after it are stored.
        if (!quoted && c == (Ch)' ' && !begun) {
            ++pos;
            continue;
        }
        if (!quoted && c == separator) {
            ++pos;
            result = CSV_FIELD;
            break;
        }
        begun = true;
        if (c == (Ch)'"') {
            // A doubled quote inside quotes stands for one quote: "a""b" is stored as a"b. Any
            // other quote switches quoting on or off and is not stored.
            if (quoted && text[pos + 1] == (Ch)'"') {
                store((Ch)'"');
                pos += 2;
            } else {
                quoted = !quoted;
                ++pos;
            }
            continue;
        }
        store(c);
        ++pos;
    }
    if (buffer != nullptr && size > 0) {
        // Trailing spaces are cut whether or not they stood in quotes.
        int len = stored < size - 1 ? stored : size - 1;
        while (len > 0 && buffer[len - 1] == (Ch)' ')
            buffer[--len] = 0;
    }
    *position = pos;
    return result;
}

// A CSV text, its separator and the window its messages are owned by.
template <typename Ch> struct CsvText {
    HWND hwnd;
    const Ch* text;
    Ch separator;
};

// Counts the fields of one line and, if positions is given, lists their starts in a second pass.
// For "a,b" the count is 2 and the list is 0, 2, -1. If memory runs out the result is -1 and the
// caller's position and count are unchanged.
template <typename Ch>
int ReadLine(const CsvText<Ch>& csv, int* position, int* count, int32_t** positions, const char* label) {
    const HWND hwnd = csv.hwnd;
    const Ch* text = csv.text;
    const Ch separator = csv.separator;
    int start = *position;
    int pos = start;
    int n = 0;
    int result;
    do {
        result = ReadField<Ch>(text, separator, &pos, nullptr, 0);
        ++n;
    } while (result == CSV_FIELD);
    if (positions != nullptr) {
        int32_t* list = static_cast<int32_t*>(malloc(((size_t)n + 1) * sizeof(int32_t)));
        if (list == nullptr) {
            MessageTextCL(hwnd, MSG_NO_MEMORY, label, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        int p = start;
        for (int i = 0; i < n; ++i) {
            list[i] = p;
            ReadField<Ch>(text, separator, &p, nullptr, 0);
        }
        list[n] = -1;
        *positions = list;
    }
    *position = pos;
    *count = n;
    return result;
}

// Counts the rows and requires each to have as many fields as the first. An empty line counts as
// one field, so it is refused in a wider table; an empty text gives one row of one field.
template <typename Ch>
int ReadRows(const CsvText<Ch>& csv, int* width, int* rows, int32_t** rowStarts, bool wide) {
    const HWND hwnd = csv.hwnd;
    int pos = 0;
    int first = 0;
    int n = 0;
    int result;
    do {
        int count = 0;
        result = ReadLine<Ch>(csv, &pos, &count, nullptr, nullptr);
        ++n;
        if (n == 1) {
            first = count;
        } else if (count != first) {
            char row[48];
            snprintf(row, sizeof row, wide ? "Row %li (W)" : "Row %li", (long)n);
            MessageTextCL(hwnd, MSG_RAGGED_ROW, row, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
    } while (result == CSV_LINE);
    *width = first;
    *rows = n;
    // The width and row count are already set here, so they hold even if this allocation fails.
    if (rowStarts != nullptr) {
        int32_t* list = static_cast<int32_t*>(malloc(((size_t)n + 1) * sizeof(int32_t)));
        if (list == nullptr) {
            MessageTextCL(hwnd, MSG_NO_MEMORY, wide ? "CSV file rows (W)" : "CSV file rows",
                          MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
        int p = 0;
        for (int i = 0; i < n; ++i) {
            list[i] = p;
            int count = 0;
            ReadLine<Ch>(csv, &p, &count, nullptr, nullptr);
        }
        list[n] = -1;
        *rowStarts = list;
    }
    return 0;
}

// Parses the first line once with each separator and takes the one giving more fields.
// "a<tab>b,c<tab>d" has 3 fields by tab and 2 by comma, so the result is 9, the tab; a tie gives
// 44, the comma.
template <typename Ch> int Separator(const Ch* text) {
    int pos = 0;
    int commas = 0;
    ReadLine<Ch>({nullptr, text, (Ch)','}, &pos, &commas, nullptr, nullptr);
    pos = 0;
    int tabs = 0;
    ReadLine<Ch>({nullptr, text, (Ch)'\t'}, &pos, &tabs, nullptr, nullptr);
    return tabs > commas ? 9 : 44;
}

} // namespace

int CSVFileField(HWND, const char* text, int* position, char* buffer, int size) {
    return ReadField<char>(text, ',', position, buffer, size);
}

int CSVFileFieldW(HWND, const wchar_t* text, wchar_t separator, int* position, wchar_t* buffer, int size) {
    return ReadField<wchar_t>(text, separator, position, buffer, size);
}

int CSVFileLine(HWND hwnd, char separator, const char* text, int* position, int* count, int32_t** positions) {
    return ReadLine<char>({hwnd, text, separator}, position, count, positions, "CSV file line");
}

int CSVFileLineW(HWND hwnd, const wchar_t* text, wchar_t separator, int* position, int* count,
                 int32_t** positions) {
    // *positions must be null or an earlier array from malloc when this is called. It is cleared
    // at once, so a failed read leaves no dangling pointer.
    if (positions != nullptr) {
        free(*positions);
        *positions = nullptr;
    }
    return ReadLine<wchar_t>({hwnd, text, separator}, position, count, positions, "CSV file line (W)");
}

int CSVFileRows(HWND hwnd, const char* text, int* width, int* rows, int32_t** rowStarts) {
    return ReadRows<char>({hwnd, text, ','}, width, rows, rowStarts, false);
}

int CSVFileRowsW(HWND hwnd, const wchar_t* text, wchar_t separator, int* width, int* rows,
                 int32_t** rowStarts) {
    return ReadRows<wchar_t>({hwnd, text, separator}, width, rows, rowStarts, true);
}

int CSVFileSeparator(HWND, const char* text) {
    return Separator<char>(text);
}

int CSVFileSeparatorW(HWND, const wchar_t* text) {
    return Separator<wchar_t>(text);
}

// Cuts a closing "(FIXEDLEN)", in either case, off the name in place and returns 1. The suffix has
// 10 characters, and a name consisting of nothing else is left alone.
int StripFixedLenCL(char* name) {
    if (name == nullptr) return 0;
    size_t len = strlen(name);
    if (len <= 10 || lstrcmpiA(name + len - 10, "(FIXEDLEN)") != 0) return 0;
    name[len - 10] = 0;
    return 1;
}
