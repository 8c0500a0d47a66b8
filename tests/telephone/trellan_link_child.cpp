// A Trellan link program for the tests, copied beside the program as TrellanLink.exe. It takes the
// link's 4 arguments (host, port, pipe suffix, Yes/No), opens the pipe in message mode and plays the
// script named by ZARPO_TRELLAN_SCRIPT, one step a line:
//   read       waits for the next message
//   send TEXT  sends TEXT as one message
//   sleep MS
// Then it reads on until a "Logoff," message, after which it ends. Every message read is checked to
// end in 0x04 and to hold no zero byte, and is written to ZARPO_TRELLAN_LOG without the 0x04, one a
// line; the arguments are its first line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

FILE* g_log = nullptr;

void Log(const std::string& line) {
    fprintf(g_log, "%s\n", line.c_str());
    fflush(g_log);
}

// One message; false when the pipe is gone.
bool Read(HANDLE pipe, std::string* out) {
    std::string message;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        BOOL ok = ReadFile(pipe, buffer, sizeof buffer, &got, nullptr);
        message.append(buffer, got);
        if (ok) break;
        if (GetLastError() != ERROR_MORE_DATA) return false;
    }
    if (message.find('\0') != std::string::npos) Log("FAULT: zero byte in a message");
    if (message.empty() || message.back() != '\x04')
        Log("FAULT: message without 0x04");
    else
        message.pop_back();
    Log(message);
    *out = message;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const char* logPath = getenv("ZARPO_TRELLAN_LOG");
    const char* scriptPath = getenv("ZARPO_TRELLAN_SCRIPT");
    if (logPath == nullptr || scriptPath == nullptr) return 3;
    g_log = fopen(logPath, "ab");
    if (argc != 5) {
        Log("FAULT: " + std::to_string(argc - 1) + " arguments");
        return 2;
    }
    Log(std::string("args ") + argv[1] + "|" + argv[2] + "|" + argv[3] + "|" + argv[4]);
    std::string name = std::string("\\\\.\\pipe\\VeltoTrellan") + argv[3];
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 500 && pipe == INVALID_HANDLE_VALUE; ++i) {
        pipe = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) Sleep(20);
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        Log("FAULT: no pipe");
        return 4;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    std::ifstream script(scriptPath);
    std::string step, message;
    while (std::getline(script, step)) {
        if (!step.empty() && step.back() == '\r') step.pop_back();
        if (step == "read") {
            if (!Read(pipe, &message)) return 5;
        } else if (step.rfind("send ", 0) == 0) {
            std::string text = step.substr(5);
            DWORD written = 0;
            WriteFile(pipe, text.data(), (DWORD)text.size(), &written, nullptr);
        } else if (step.rfind("sleep ", 0) == 0) {
            Sleep(atoi(step.c_str() + 6));
        }
    }
    while (Read(pipe, &message))
        if (message == "Logoff,") break;
    CloseHandle(pipe);
    return 0;
}
