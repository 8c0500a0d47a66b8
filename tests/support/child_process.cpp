/*
 * Runs a child program and gathers what it writes under a time limit. RunChild makes a pipe,
 * starts the child through StartProcess, then alternates between draining the pipe and short waits
 * until the process ends or the limit passes. The result is a ChildRun, whose Lines splits the
 * gathered text afterwards.
 */
#include "support/child_process.h"

#include <mutex>

std::vector<std::string> ChildRun::Lines() const {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // Steps over the line feed. In "a\r\n\r\nb\n" this gives "a", "" and "b": blank lines are
        // kept, but the final line feed adds no empty line.
        at = end + 1;
    }
    return lines;
}

namespace {

// Reads what the pipe holds now, without waiting.
void ReadAvailable(HANDLE pipe, std::string* out) {
    DWORD avail = 0;
    // Peeking first matters because ReadFile on an empty pipe blocks while a write end is open,
    // and the time limit would then go unchecked.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
        char buf[4096];
        DWORD n = 0;
        if (!ReadFile(pipe, buf, avail < sizeof buf ? avail : sizeof buf, &n, nullptr) || n == 0) return;
        out->append(buf, n);
    }
}

} // namespace

ChildRun RunChild(const std::string& commandLine, DWORD timeoutMs, const char* folder, DWORD creationFlags) {
    ChildRun run;
    // A pipe's inheritable end must not leak into a child another thread starts meanwhile.
    static std::mutex starting;
    std::unique_lock<std::mutex> lock(starting);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return run;
    // Both ends were created inheritable. The child needs the write end alone, so the read end is
    // taken back out of inheritance.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::string line = commandLine;
    run.started = StartProcess(&line[0], TRUE, creationFlags, folder, &si, &pi) != 0;
    // Read before CloseHandle, which may change the last error.
    if (!run.started) run.startError = GetLastError();
    // This process's copy of the write end goes before the lock is released, so the next child
    // started here cannot inherit it.
    CloseHandle(writeEnd);
    lock.unlock();
    if (!run.started) {
        CloseHandle(readEnd);
        return run;
    }
    // The pipe is emptied while the child runs, so a child that writes much never waits on it.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        ReadAvailable(readEnd, &run.output);
        if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) break;
        if (GetTickCount64() >= deadline) {
            run.hung = true;
            // A child ended at the limit reports 99 as its exit code, beside hung. The wait that
            // follows lets the termination finish before the last read.
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 10000);
            break;
        }
    }
    // Picks up what the child wrote between the last read and its end.
    ReadAvailable(readEnd, &run.output);
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(readEnd);
    return run;
}

BOOL StartProcess(char* commandLine, BOOL inherit, DWORD creationFlags, const char* folder, STARTUPINFOA* si,
                  PROCESS_INFORMATION* pi) {
    for (int attempt = 0;; ++attempt) {
        if (CreateProcessA(nullptr, commandLine, nullptr, nullptr, inherit, creationFlags, nullptr, folder,
                           si, pi))
            return TRUE;
        DWORD error = GetLastError();
        // Attempts 0, 1 and 2 make three tries with two pauses of 200 ms. Errors that a retry
        // cannot cure return at once.
        if (attempt == 2 || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_BAD_EXE_FORMAT || error == ERROR_DIRECTORY) {
            SetLastError(error);
            return FALSE;
        }
        Sleep(200);
    }
}

std::string ChildProgram(const char* exeName) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string dir = exe;
    // Keeps the trailing backslash, so the name can be appended directly.
    dir.resize(dir.find_last_of('\\') + 1);
    return "\"" + dir + exeName + "\"";
}

std::string SystemText(DWORD error) {
    char text[300] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                   sizeof text, nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}
