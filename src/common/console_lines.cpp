// Standard output's lines written by a thread of their own.
#include "common/console_lines.h"

#include <cstdio>
#include <string>

namespace {

// Passes lines from callers to one writer thread through a shared text buffer guarded by a lock.
// ConsoleLinesStart must succeed before ConsoleLinesAdd accepts lines; the thread then takes all
// waiting text at once and writes it with the lock released. The same condition variable signals
// both new text and a finished write, which ConsoleLinesDrain waits for. The thread never ends by
// itself, so lines still queued at process exit are lost unless the caller drains first.
struct Writer {
    HANDLE out = nullptr;
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    std::string pending; // lines, each ending with '\n'
    // True from taking the text until it is written, when pending alone would look finished.
    bool writing = false;
};

Writer* g_writer = nullptr;

bool Ascii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// The lines: ASCII on a console in one console write (the C runtime writes to a console a character
// at a time); anything else, or what the console refuses, through the C runtime.
void WriteLines(HANDLE out, bool console, const std::string& text) {
    if (console && Ascii(text)) {
        std::wstring wide;
        wide.reserve(text.size() + text.size() / 16);
        for (char c : text) {
            // This path bypasses the C runtime, which would otherwise turn a line feed into a
            // carriage return and line feed.
            if (c == '\n') wide += L'\r';
            wide += (wchar_t)c;
        }
        DWORD written = 0;
        if (WriteConsoleW(out, wide.data(), (DWORD)wide.size(), &written, nullptr)) return;
    }
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

DWORD WINAPI WriterThread(void* parameter) {
    Writer* w = static_cast<Writer*>(parameter);
    DWORD mode = 0;
    const bool console = GetConsoleMode(w->out, &mode) != 0;
    std::string text;
    for (;;) {
        EnterCriticalSection(&w->lock);
        // The condition is tested again after each wake, because wakes can be spurious or meant
        // for a draining caller.
        while (w->pending.empty())
            SleepConditionVariableCS(&w->changed, &w->lock, INFINITE);
        // The swap empties the queue in one step, so callers can add lines during the slow write.
        text.swap(w->pending);
        w->writing = true;
        LeaveCriticalSection(&w->lock);
        WriteLines(w->out, console, text);
        text.clear();
        EnterCriticalSection(&w->lock);
        w->writing = false;
        WakeAllConditionVariable(&w->changed);
        LeaveCriticalSection(&w->lock);
    }
}

} // namespace

bool ConsoleLinesStart(HANDLE out) {
    if (g_writer != nullptr) return true;
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_CHAR) return false;
    Writer* w = new Writer();
    w->out = out;
    InitializeCriticalSection(&w->lock);
    HANDLE thread = CreateThread(nullptr, 0, WriterThread, w, 0, nullptr);
    if (thread == nullptr) {
        DeleteCriticalSection(&w->lock);
        delete w;
        return false;
    }
    // Closing the handle does not stop the thread.
    CloseHandle(thread);
    // Set last, so a failed start leaves it null and ConsoleLinesAdd goes on returning false.
    g_writer = w;
    return true;
}

bool ConsoleLinesAdd(const char* line) {
    Writer* w = g_writer;
    if (w == nullptr) return false;
    EnterCriticalSection(&w->lock);
    w->pending += line;
    w->pending += '\n';
    // Wakes all waiters, since a single wake could reach a draining caller instead of the writer.
    WakeAllConditionVariable(&w->changed);
    LeaveCriticalSection(&w->lock);
    return true;
}

void ConsoleLinesDrain() {
    Writer* w = g_writer;
    if (w == nullptr) return;
    EnterCriticalSection(&w->lock);
    while (!w->pending.empty() || w->writing)
        SleepConditionVariableCS(&w->changed, &w->lock, INFINITE);
    LeaveCriticalSection(&w->lock);
}
