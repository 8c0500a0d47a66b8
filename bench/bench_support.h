// Shared helpers of the benchmark programs: a clock, the min and median of timed rounds, whole-file
// reads and writes, the host's load average, and a box answer for runs that should show none.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Seconds on the performance counter.
inline double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / (double)f.QuadPart;
}

// Seconds to allocate memory new to the process as a moving block with the flags and write each of its
// pages once; negative when it cannot be allocated.
inline double FirstUse(SIZE_T bytes, UINT flags) {
    const double t0 = Now();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | flags, bytes);
    if (h == nullptr) return -1;
    volatile char* p = (volatile char*)GlobalLock(h);
    for (SIZE_T i = 0; i < bytes; i += 4096)
        p[i] = 1;
    GlobalUnlock(h);
    const double t1 = Now();
    GlobalFree(h);
    return t1 - t0;
}

// Min and median of the timed rounds, in milliseconds.
struct Times {
    std::vector<double> ms;
    void Add(double seconds) { ms.push_back(seconds * 1000.0); }
    double Min() const { return *std::min_element(ms.begin(), ms.end()); }
    double Median() const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// Replaces the file with the bytes; false when it could not be written whole.
inline bool WriteBytes(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool ok =
        bytes.empty() || (WriteFile(h, bytes.data(), (DWORD)bytes.size(), &n, nullptr) && n == bytes.size());
    CloseHandle(h);
    return ok;
}

// The file's bytes; empty when it cannot be opened.
inline std::string ReadBytes(const std::string& path) {
    std::string bytes;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);
    bytes.resize((size_t)size.QuadPart);
    DWORD got = 0;
    for (size_t at = 0; at < bytes.size(); at += got)
        if (!ReadFile(h, &bytes[at], (DWORD)std::min<size_t>(bytes.size() - at, 1 << 24), &got, nullptr) ||
            got == 0)
            break;
    CloseHandle(h);
    return bytes;
}

// The host's load averages over 1, 5 and 15 minutes ("?" where /proc cannot be read through Z:).
inline std::string LoadAverage() {
    HANDLE h = CreateFileA("Z:\\proc\\loadavg", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "?";
    char text[128];
    DWORD got = 0;
    const BOOL read = ReadFile(h, text, sizeof text - 1, &got, nullptr);
    CloseHandle(h);
    if (!read || got == 0) return "?";
    std::string s(text, got);
    size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field)
        end = s.find(' ', end + (field > 0));
    return s.substr(0, end);
}

// Prints the load average with what it was taken at.
inline void PrintLoad(const char* when) {
    printf("load average (1, 5, 15 minutes) %s: %s\n", when, LoadAverage().c_str());
}

// Host box answer: a box in a benchmark run is a fault, so it is printed and cancelled.
inline const char* UnexpectedBox(const char* text, UINT) {
    printf("unexpected box: %s\n", text);
    return "C";
}

// The host's path of a Windows path under Wine (the path itself elsewhere).
inline std::string UnixPath(const std::string& path) {
    typedef char*(CDECL * ToUnix)(const WCHAR*);
    auto toUnix = (ToUnix)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (toUnix == nullptr) return path;
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* unix = toUnix(wide);
    if (unix == nullptr) return path;
    std::string p = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return p;
}

// Starts the program (a file beside this one) with the arguments in the folder and waits for its end:
// seconds, or -1 when it did not start; *code, its exit code.
inline double StartAndEnd(const std::string& dir, const char* program, const std::string& arguments, DWORD* code) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string command = exe;
    command = "\"" + command.substr(0, command.find_last_of("\\/") + 1) + program + "\" " + arguments;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const double t0 = Now();
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, dir.c_str(),
                        &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    const double seconds = Now() - t0;
    *code = 1;
    GetExitCodeProcess(pi.hProcess, code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return seconds;
}

} // namespace bench
