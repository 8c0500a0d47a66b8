// 20 tables over a fixed-column file of 1,000,000 records: the whole CL run of the console host
// (compile, data stage, tables stage, print) against PSPP's CROSSTABS of the same 20 tables over the
// same file, timed in one run; prints both times and their ratio (goal: CL at least 2 times faster).
//   cl_tables_vs_pspp [records] [folder]
// PSPP runs as a program of the host system (start /unix), which signals its end with a file.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)f.QuadPart;
}

bool WriteAll(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += put)
        ok = WriteFile(h, bytes.data() + at, (DWORD)std::min<size_t>(bytes.size() - at, 1 << 24), &put,
                       nullptr) &&
             put > 0;
    CloseHandle(h);
    return ok;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Runs a command line in the folder and waits for it: its exit code, or -1.
int RunWait(const std::string& command, const std::string& folder) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = command;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, folder.c_str(),
                        &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code;
}

// The host system's path of a Windows path (Wine's own conversion; the Z: drive as a fallback).
std::string UnixPath(const std::string& path) {
    typedef char*(CDECL * ToUnix)(const WCHAR*);
    auto toUnix = (ToUnix)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (toUnix != nullptr) {
        WCHAR wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
        if (char* unix = toUnix(wide)) {
            std::string p = unix;
            HeapFree(GetProcessHeap(), 0, unix);
            return p;
        }
    }
    std::string p = path;
    if (p.size() >= 2 && p[1] == ':') p = p.substr(2);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

const int kVars = 10; // V1 .. V10, codes 1 .. 4 + v % 5 in columns 10 + 2v

} // namespace

int main(int argc, char** argv) {
    const long records = argc > 1 ? atol(argv[1]) : 1000000;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = argc > 2 ? argv[2] : std::string(temp) + "cl_tables_bench";
    CreateDirectoryA(dir.c_str(), nullptr);
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string clrun = exe;
    clrun = clrun.substr(0, clrun.find_last_of("\\/") + 1) + "clrun.exe";

    // The data: serial in columns 1-7, V1 .. V10 one digit every other column from column 12.
    std::string data;
    data.reserve((size_t)records * 42);
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    char line[64];
    for (long r = 1; r <= records; ++r) {
        memset(line, ' ', 40);
        snprintf(line, sizeof line, "%07ld", r);
        line[7] = ' ';
        for (int v = 1; v <= kVars; ++v) {
            const int codes = 4 + v % 5;
            line[10 + 2 * v - 1] = (char)('1' + (int)(next() % codes));
        }
        line[40] = '\r';
        line[41] = '\n';
        data.append(line, 42);
    }
    if (!WriteAll(dir + "\\bench.asc", data)) {
        printf("cannot write %s\\bench.asc\n", dir.c_str());
        return 1;
    }
    // 20 tables: each V against the next two.
    std::vector<std::pair<int, int>> tables;
    for (int v = 1; v <= kVars; ++v)
        for (int d = 1; d <= 2; ++d)
            tables.push_back({v, (v + d - 1) % kVars + 1});
    std::string script =
        "START CONTROL,\r\nC(A)=bench.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
        "SERIAL NUMBER IN COLUMNS 1-7,\r\n";
    std::string pspp = "DATA LIST FIXED FILE='bench.asc' /SERIAL 1-7";
    for (int v = 1; v <= kVars; ++v) {
        const int column = 10 + 2 * v, codes = 4 + v % 5;
        script += "DEFINE S $V" + std::to_string(v) + " = $" + std::to_string(column) + "/1-" +
                  std::to_string(codes) + ",\r\n";
        pspp += " V" + std::to_string(v) + " " + std::to_string(column);
    }
    pspp += ".\nCROSSTABS";
    script += "FINISH DATA,\r\nSTART TABLES,\r\n";
    int t = 0;
    for (const auto& p : tables) {
        script += "TABULATE #T" + std::to_string(++t) + " = $V" + std::to_string(p.first) + " * $V" +
                  std::to_string(p.second) + ",\r\n";
        pspp += " /TABLES=V" + std::to_string(p.first) + " BY V" + std::to_string(p.second);
    }
    script += "FINISH TABLES,\r\n";
    pspp += " /CELLS=COUNT.\n";
    WriteAll(dir + "\\bench.stp", script);
    WriteAll(dir + "\\bench.sps", pspp);
    DeleteFileA((dir + "\\bench Tables.txt").c_str());

    const double c0 = Now();
    const int rc = RunWait("\"" + clrun + "\" bench.stp", dir);
    const double cl = Now() - c0;
    if (rc != 0 || !Exists(dir + "\\bench Tables.txt")) {
        printf("CL run failed (%d); see %s\\bench Listing.txt\n", rc, dir.c_str());
        return 1;
    }

    const std::string done = dir + "\\pspp.done";
    DeleteFileA(done.c_str());
    const std::string unixDir = UnixPath(dir);
    const double p0 = Now();
    const int started =
        RunWait("start.exe /unix /bin/sh -c \"cd '" + unixDir +
                    "' && pspp -O format=csv -o bench.pspp.csv bench.sps >pspp.log 2>&1; touch pspp.done\"",
                dir);
    while (started == 0 && !Exists(done) && Now() - p0 < 900)
        Sleep(5);
    const double ps = Now() - p0;
    if (started != 0 || !Exists(done)) {
        printf("PSPP did not run (start: %d)\n", started);
        return 1;
    }
    printf("%ld records, %zu tables\n", records, tables.size());
    printf("CL run (compile, data, tables, print): %.2f s\n", cl);
    printf("PSPP CROSSTABS of the same tables:     %.2f s\n", ps);
    printf("PSPP time / CL time: %.2f (goal: at least 2)\n", ps / cl);
    return 0;
}
