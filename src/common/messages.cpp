// Numbered messages: texts from the string table (30000 + n), titles "M%05u", one message box.
#include "common/messages.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

OutputLineCallback g_outputLine = nullptr;
MessageBoxCallback g_messageBox = nullptr;
std::string g_hostTitle;

// Copies at most max characters of src onto the end of dst (limit counts dst's length too).
void AppendLimited(std::string& dst, const char* src, size_t limit) {
    if (dst.size() >= limit) return;
    size_t room = limit - dst.size();
    size_t len = strlen(src);
    dst.append(src, len < room ? len : room);
}

// The system's text for an error code, without its trailing line break.
std::string SystemText(DWORD code) {
    char buf[1024] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buf, sizeof buf, nullptr);
    if (n == 0) snprintf(buf, sizeof buf, "System error %lu", (unsigned long)code);
    std::string s(buf);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

void Title(int n, char* title) {
    snprintf(title, 16, "M%05u", (unsigned)n);
}

bool Is(const char* a, const char* b) {
    return lstrcmpiA(a, b) == 0;
}

} // namespace

int MessageGetText(int n, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = 0;
    int len = 0;
    if (n >= 1 && n <= 9999) len = LoadStringA(GetModuleHandleA(nullptr), 30000 + n, buffer, size);
    if (len > 0) return len;
    if (size >= 50)
        snprintf(buffer, size, "M%05u !!!Message not found!!!", (unsigned)n);
    else if (size >= 10)
        snprintf(buffer, size, "M%05u !!!", (unsigned)n);
    else if (size >= 2)
        strcpy(buffer, "!");
    else
        return 0;
    return (int)strlen(buffer);
}

int MessageShow(HWND hwnd, int n, UINT type) {
    char text[1001];
    char title[16];
    MessageGetText(n, text, sizeof text);
    Title(n, title);
    return ShowMessageBox(hwnd, text, title, type);
}

int MessageShowText(HWND hwnd, int n, const char* extra, UINT type) {
    std::string text;
    AppendLimited(text, extra ? extra : "", 1000);
    text += "\n";
    char msg[1501];
    MessageGetText(n, msg, sizeof msg);
    AppendLimited(text, msg, 1500);
    char title[16];
    Title(n, title);
    return ShowMessageBox(hwnd, text.c_str(), title, type);
}

int MessageShowValue(HWND hwnd, int n, int64_t value, UINT type) {
    char extra[32];
    snprintf(extra, sizeof extra, "%lld", (long long)value);
    return MessageShowText(hwnd, n, extra, type);
}

int MessageShowFile(HWND hwnd, int n, const char* file, UINT type) {
    DWORD err = GetLastError(); // first, before any other call can change it
    std::string text;
    AppendLimited(text, file ? file : "", 260);
    text += "\n";
    // No error behind the message (the system's text for 0 is "Success."): no system line.
    if (err != ERROR_SUCCESS) {
        AppendLimited(text, SystemText(err).c_str(), 992);
        AppendLimited(text, "\n", 992);
    }
    char msg[1001];
    MessageGetText(n, msg, sizeof msg);
    AppendLimited(text, msg, 992);
    char title[16];
    Title(n, title);
    return ShowMessageBox(hwnd, text.c_str(), title, type);
}

int SystemErrorBox(HWND hwnd, const char* extra) {
    DWORD err = GetLastError();
    std::string text;
    if (err != ERROR_SUCCESS) AppendLimited(text, SystemText(err).c_str(), 1000);
    if (extra != nullptr) {
        if (!text.empty()) text += "\n";
        AppendLimited(text, extra, 1100);
    }
    return ShowMessageBox(hwnd, text.c_str(),
                          "The program received this message from the system, please take note",
                          MB_OK | MB_ICONEXCLAMATION);
}

const char* HostBoxTitle() {
    return g_hostTitle.c_str();
}

int ShowMessageBox(HWND hwnd, const char* text, const char* title, UINT type) {
    if (g_messageBox == nullptr) return MessageBoxA(hwnd, text, title, type);
    std::string copy(text ? text : "");
    const std::string saved = g_hostTitle;
    g_hostTitle = title ? title : "";
    const char* reply = g_messageBox(copy.c_str(), type);
    g_hostTitle = saved;
    if (reply == nullptr) return IDOK;
    return ReplyToButton(reply, type);
}

// Maps a host's reply to a button of the box: the reply must name one of the box's buttons
// (by letter, word or button value); anything else is the box's refusal.
int ReplyToButton(const char* reply, UINT type) {
    if (reply == nullptr) return IDOK;
    int named = 0;
    if (Is(reply, "Y") || Is(reply, "YES"))
        named = IDYES;
    else if (Is(reply, "N") || Is(reply, "NO"))
        named = IDNO;
    else if (Is(reply, "R") || Is(reply, "RETRY"))
        named = IDRETRY;
    else if (Is(reply, "C") || Is(reply, "CANCEL"))
        named = IDCANCEL;
    else if (Is(reply, "O") || Is(reply, "OK"))
        named = IDOK;
    else if (Is(reply, "A") || Is(reply, "ABORT"))
        named = IDABORT;
    else if (Is(reply, "I") || Is(reply, "IGNORE"))
        named = IDIGNORE;
    else if (*reply != 0) {
        char* end = nullptr;
        long v = strtol(reply, &end, 10);
        if (end != nullptr && *end == 0) named = (int)v;
    }
    auto has = [&](std::initializer_list<int> buttons) {
        for (int b : buttons)
            if (b == named) return true;
        return false;
    };
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_OKCANCEL:
        return has({IDOK, IDCANCEL}) ? named : IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return has({IDABORT, IDRETRY, IDIGNORE}) ? named : IDABORT;
    case MB_YESNOCANCEL:
        return has({IDYES, IDNO, IDCANCEL}) ? named : IDCANCEL;
    case MB_YESNO:
        return has({IDYES, IDNO}) ? named : IDCANCEL;
    case MB_RETRYCANCEL:
        return has({IDRETRY, IDCANCEL}) ? named : IDCANCEL;
    default:
        return named != 0 ? named : IDCANCEL;
    }
}

int OutputLine(const char* line) {
    if (g_outputLine != nullptr) {
        g_outputLine(line);
        return 1;
    }
    printf("%s\n", line);
    fflush(stdout);
    return 0;
}

void SetHostCallbacks(OutputLineCallback output, MessageBoxCallback box) {
    if (output != nullptr) g_outputLine = output;
    if (box != nullptr) g_messageBox = box;
}

int ConsolePrompt(char* reply, int kind) {
    reply[0] = 0;
    int len = 0;
    for (int keys = 0; keys < 100; ++keys) {
        int c = fgetc(stdin);
        if (c == EOF) return 0;
        if (c == '\n' || c == '\r') return 10;
        if (c == 'C') {
            if (kind == 5)
                strcpy(reply, "2");
            else
                reply[0] = 0;
            return 27;
        }
        if (c == 'Y' || c == 'N') {
            if (kind == 4)
                strcpy(reply, c == 'Y' ? "6" : "7");
            else
                OutputLine("Invalid key");
            continue;
        }
        if (c == 'R') {
            if (kind == 5)
                strcpy(reply, "4");
            else
                OutputLine("Invalid key");
            continue;
        }
        if (kind == 4)
            OutputLine("Valid values: Y (Yes) or N (No)");
        else if (kind == 5)
            OutputLine("Valid values: R (Retry) or C (Cancel)");
        else if (len < 99) {
            reply[len++] = (char)c;
            reply[len] = 0;
        }
    }
    return 0;
}

int OpenForReadRetry(HWND hwnd, const char* file, HANDLE* out) {
    for (;;) {
        HANDLE h = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        *out = h;
        if (h != INVALID_HANDLE_VALUE) return 0;
        if (MessageShowFile(hwnd, MSG_FILE_OPEN, file, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
            return -1;
    }
}
