// Comma-separated fields and fitting a text into a field.
#include "common/text_fields.h"

#include <cstdint>
#include <cstring>

namespace {

// One CSV field from the position; the position ends past the ending comma or at the end.
template <typename Ch> int CSVField(const Ch* line, int* position, int last, Ch* field, int size) {
    int i = *position;
    int n = 0;
    bool taken = false, quoted = false;
    auto more = [&](int k) { return k <= last && line[k] != 0; };
    while (more(i)) {
        Ch c = line[i];
        // Leading spaces are skipped even inside quotes, because taken stays false until a
        // character is accepted.
        if (c == ' ' && !taken) {
            i++;
            continue;
        }
        if (c == '"') {
            if (!quoted) {
                quoted = true;
                i++;
                continue;
            }
            if (more(i + 1) && line[i + 1] == '"') {
                if (n < size - 1) field[n++] = '"';
                taken = true;
                i += 2;
                continue;
            }
            quoted = false;
            i++;
            continue;
        }
        if (c == ',' && !quoted) {
            i++;
            break;
        }
        if (n < size - 1) field[n++] = c;
        taken = true;
        i++;
    }
    *position = i;
    // n never exceeds size - 1, so the terminator fits.
    if (size > 0) field[n] = 0;
    // Trailing spaces go too, quoted or not; a field of spaces alone comes back empty with length
    // 0.
    while (n > 0 && field[n - 1] == ' ')
        field[--n] = 0;
    return n;
}

} // namespace

int CSVGetField(HWND, const char* line, int* position, char* field, int size) {
    // With this limit only the terminating zero ends the line.
    return CSVField(line, position, INT32_MAX, field, size);
}

void CSVGetFieldW(HWND, const wchar_t* line, int* position, int last, wchar_t* field, int size) {
    CSVField(line, position, last, field, size);
}

void CopyTextTail(char* field, int size, const char* text) {
    if (size <= 0) return;
    memset(field, 0, size);
    size_t len = strlen(text);
    if (len < static_cast<size_t>(size)) {
        memcpy(field, text, len);
    } else {
        // With size 5, "abcdefg" is copied from offset 3 and leaves "defg"; the last byte stays
        // zero from the memset.
        memcpy(field, text + len - (size - 1), size - 1);
    }
}

// Turns a"b into "a""b", and an empty text into two quotes. CSVGetFieldW undoes the doubling, but
// strips spaces at either end of the text.
std::wstring DoubleQuoted(const std::wstring& text) {
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        out += c;
        if (c == L'"') out += L'"';
    }
    return out + L"\"";
}
