// User numbers and login names from "User Numbers.CSV".
#include "records/users.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/settings.h"
#include "records_ids.h"
#include "common/program.h"
#include "shell_ids.h"

namespace {

// A line's number part, its comma and its name share this length. A 3-character number leaves the
// name 252.
const int kLineChars = 256;
// Passed plus one to lstrcpynA, whose count includes the terminator, so szLogin must hold 101
// bytes.
const int kNameChars = 100;

bool LineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Leading blanks, a sign and digits, as the standard conversion reads them.
long ReadNumber(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool minus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
    long long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i++] - '0');
        // Capping at each digit keeps a long run of digits from overflowing v, and the result fits
        // a 32-bit long. Reading stops at the first other character: "12x" gives 12, while "x" or
        // an empty text gives 0, which ParseUserList drops.
        if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    }
    return (long)(minus ? -v : v);
}

} // namespace

// The project folder from the settings goes first; the settings folder is used only when that is
// empty.
void UserListPath(char* out, int size) {
    char folder[261];
    if (iniSettings.szProjectDir[0] != 0)
        lstrcpynA(folder, iniSettings.szProjectDir, sizeof folder);
    else
        GetSettingsFolder(folder, sizeof folder);
    ComposePath(out, size, folder, "User Numbers", "csv");
}

// Each turn of the outer loop takes one line with its line end. The text is bounded by length and
// needs no terminator. Repeated numbers and names are kept, and the two lookups below then use the
// first match.
std::vector<UserItem> ParseUserList(const char* text, int length) {
    std::vector<UserItem> users;
    int i = 0;
    while (i < length) {
        if (text[i] == '\n') { // a bare LF at a line start
            ++i;
            continue;
        }
        // The number part runs to the first comma or line end.
        int start = i;
        while (i < length && text[i] != ',' && !LineEnd(text[i]))
            ++i;
        std::string number(text + start, i - start);
        std::string name;
        bool comma = i < length && text[i] == ',';
        if (comma) {
            ++i;
            bool quoted = false;
            // The quoted reading advances j and leaves i on the opening quote, so the plain
            // reading can start again from there if this one fails.
            if (i < length && text[i] == '"') {
                // A quoted name may hold commas, doubled quotes and line breaks; it ends at the quote
                // before a line end or the end of the text.
                int j = i + 1;
                std::string value;
                bool closed = false;
                while (j < length) {
                    if (text[j] == '"') {
                        // A doubled quote stands for one: "Smith ""Al""" gives Smith "Al".
                        if (j + 1 < length && text[j + 1] == '"') {
                            value += '"';
                            j += 2;
                            continue;
                        }
                        // A lone quote inside is no CSV field: read the line the plain way.
                        closed = j + 1 >= length || LineEnd(text[j + 1]);
                        ++j;
                        break;
                    }
                    value += text[j++];
                }
                // Without a closing quote, value may have run over many lines. Dropping it and
                // keeping i costs only this line, and the users after it are still read.
                if (closed) {
                    quoted = true;
                    name = value;
                    i = j;
                }
            }
            if (!quoted) {
                // Unquoted, or an opening quote never closed: the rest of the line, one quote taken off each
                // end.
                int s = i;
                while (i < length && !LineEnd(text[i]))
                    ++i;
                name.assign(text + s, i - s);
                if (!name.empty() && name.front() == '"') name.erase(0, 1);
                if (!name.empty() && name.back() == '"') name.pop_back();
            }
        }
        while (i < length && text[i] != '\r' && text[i] != '\n')
            ++i;
        // A run of CRs with an optional LF is one line end, so CR CR LF makes no extra line and a
        // lone CR also ends one.
        if (i < length && text[i] == '\r') {
            while (i < length && text[i] == '\r')
                ++i;
            if (i < length && text[i] == '\n') ++i;
        } else if (i < length && text[i] == '\n') {
            ++i;
        }
        // Only the first 256 characters of a line count.
        if ((int)number.size() >= kLineChars) continue;
        int room = kLineChars - (int)number.size() - 1;
        if ((int)name.size() > room) name.resize(room > 0 ? room : 0);
        long n = ReadNumber(number);
        // This also drops a heading line, as words in the number column read as 0. Numbers are
        // therefore positive in the list, which lets DataFindUserLogin use 0 for "not found".
        if (!comma || n <= 0 || name.empty()) continue;
        UserItem item{};
        item.nUser = (int32_t)n;
        lstrcpynA(item.szLogin, name.c_str(), kNameChars + 1);
        users.push_back(item);
    }
    return users;
}

// Writes what the quoted branch of ParseUserList reads back: 7 and Smith, Al give 7,"Smith, Al". A
// name holding a quote must be quoted too, or the plain reading could strip a quote at its end. A
// null name gives an empty field, a line the parser skips.
std::string UserListLine(int32_t number, const char* name) {
    std::string line = std::to_string(number) + ",";
    std::string n = name != nullptr ? name : "";
    bool quote = n.find_first_of(",\"\r\n") != std::string::npos;
    if (quote) {
        line += '"';
        for (char c : n) {
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    } else {
        line += n;
    }
    return line + "\r\n";
}

// Every path returns 0, so the outcome shows only in pUsers and nUsers. A missing file, a
// cancelled box or a file without valid lines leaves the former list in place.
int DataGetUserList(HWND hwnd, DDS* dds) {
    char path[261];
    UserListPath(path, sizeof path);
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return 0;
    HANDLE h;
    for (;;) {
        // FILE_SHARE_WRITE lets this open succeed while AppendUserLine holds the file for writing;
        // that one in turn shares reading.
        h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return 0;
    }
    DWORD size = GetFileSize(h, nullptr);
    char* buffer = nullptr;
    for (;;) {
        // INVALID_FILE_SIZE plus 1 would wrap to 0, so it is tested before the sum. The extra byte
        // also makes an empty file ask for one byte, as calloc of 0 may return null.
        buffer = size != INVALID_FILE_SIZE ? (char*)calloc(size + 1, 1) : nullptr;
        if (buffer != nullptr) break;
        if (MessageShowText(hwnd, 102, "DataGetUserList", MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
            CloseHandle(h);
            return 0;
        }
    }
    DWORD got = 0;
    if (!ReadFile(h, buffer, size, &got, nullptr) || got < size)
        MessageShowFile(hwnd, MSG_FILE_READ, path, MB_OK | MB_ICONEXCLAMATION);
    CloseHandle(h);
    std::vector<UserItem> users = got > 0 ? ParseUserList(buffer, (int)got) : std::vector<UserItem>();
    free(buffer);
    if (users.empty()) return 0; // the old list stays
    // The session owns the array and frees it here, so it must come from the C allocator, not from
    // new. Pointer and count are cleared before the new allocation; if that fails, the session has
    // an empty list and no dangling pointer.
    free(dds->pUsers);
    dds->pUsers = nullptr;
    dds->nUsers = 0;
    UserItem* items = (UserItem*)calloc(users.size(), sizeof(UserItem));
    if (items == nullptr) {
        MessageShowText(hwnd, 102, "User List", MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    memcpy(items, users.data(), users.size() * sizeof(UserItem));
    dds->pUsers = items;
    dds->nUsers = (int32_t)users.size();
    return 0;
}

// Letter case is ignored.
int32_t DataFindUserLogin(HWND, DDS* dds, const char* login) {
    if (login == nullptr) return 0;
    for (int i = 0; dds->pUsers != nullptr && i < dds->nUsers; ++i)
        if (lstrcmpiA(dds->pUsers[i].szLogin, login) == 0) return dds->pUsers[i].nUser;
    return 0;
}

// -1 means there is no list at all. A number not in the list returns 0 with out empty, so a caller
// has to look at out to tell the two apart.
int DataGetUserName(HWND, DDS* dds, int32_t number, char* out, int size) {
    if (out != nullptr && size > 0) memset(out, 0, size);
    if (dds->pUsers == nullptr || dds->nUsers <= 0) return -1;
    for (int i = 0; i < dds->nUsers; ++i)
        if (dds->pUsers[i].nUser == number) {
            if (out != nullptr && size > 0) lstrcpynA(out, dds->pUsers[i].szLogin, size);
            break;
        }
    return 0;
}

// Returns 0 only when the whole line was written; cancelling the open box gives -1, as a failed
// write does.
int AppendUserLine(HWND hwnd, const char* path, int32_t number, const char* name) {
    HANDLE h;
    for (;;) {
        h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        const char* what = "Unable to open file";
        // The error must be read before any other API call can replace it. CREATE_NEW fails if
        // another station has made the file meanwhile, so its lines are not lost, and a retry then
        // opens that file.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) break;
            what = "Unable to create file";
        }
        if (ShowMessageBox(hwnd, what, path, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) return -1;
    }
    std::string line = UserListLine(number, name);
    // A last line without its line end would swallow the new line.
    DWORD size = GetFileSize(h, nullptr);
    if (size != INVALID_FILE_SIZE && size > 0) {
        char last = 0;
        DWORD got = 0;
        SetFilePointer(h, -1, nullptr, FILE_END);
        if (ReadFile(h, &last, 1, &got, nullptr) && got == 1 && last != '\n') line = "\r\n" + line;
    }
    // An opened file starts at position 0, where a write would overlay the first users.
    SetFilePointer(h, 0, nullptr, FILE_END);
    DWORD written = 0;
    int result = 0;
    if (!WriteFile(h, line.data(), (DWORD)line.size(), &written, nullptr) || written != line.size()) {
        ShowMessageBox(hwnd, "Unable to write file", path, MB_OK | MB_ICONEXCLAMATION);
        result = -1;
    }
    CloseHandle(h);
    return result;
}
