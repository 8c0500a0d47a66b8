// Compile time of a generated 5,000-line CL script (definitions, texts, IF blocks and tables)
// against reading the same file whole.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cl/compile/compile.h"
#include "cl/compile/pp/pp.h"
#include "cl/run/cl_messages.h"
#include "cl/run/internal_files.h"
#include "cl/run/run_files.h"
#include "cl/run/work_store.h"
#include "common/ads.h"

namespace {

// Divides the tick difference by the counter's frequency, so a must be the earlier reading.
double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return (double)(b.QuadPart - a.QuadPart) / (double)f.QuadPart;
}

// Builds the script as one string with CRLF line ends. n starts at 5 for the five opening lines
// and grows by 5 a block, so with lines = 5000 the loop stops at n = 4995, after 998 blocks.
std::string Script(int lines) {
    std::string s = "START CONTROL,\r\n*Benchmark,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 2000,\r\n";
    int n = 5;
    int q = 0;
    while (n < lines - 8) {
        ++q;
        // Keeps col in 1 to 1990, so col + 1 below reaches 1991 at most, inside the record length
        // of 2000; q = 1 gives column 2.
        int col = q % 1990 + 1;
        s += "DEFINE S $Q" + std::to_string(q) + " = $" + std::to_string(col) + "/1-5,\r\n";
        s += "X $Q" + std::to_string(q) + "='One;Two;Three;Four;Five',\r\n";
        s += "IF $Q" + std::to_string(q) + "/1+2, THEN,\r\n";
        s += "DEFINE M $M" + std::to_string(q) + " = $Q" + std::to_string(q) + "/1-3, $" +
             std::to_string(col + 1) + "/4,\r\n";
        s += "ENDIF,\r\n";
        n += 5;
    }
    s += "FINISH DATA,\r\nSTART TABLES,\r\n";
    // Table t uses $Q(t) and $Q(t + 1), so three tables need the first four blocks to exist.
    for (int t = 1; t <= 3 && n < lines - 1; ++t, ++n)
        s += "TABULATE #T" + std::to_string(t) + " = $Q" + std::to_string(t) + " * $Q" + std::to_string(t + 1) +
             ",\r\n";
    s += "FINISH TABLES,\r\n";
    return s;
}

} // namespace

int main() {
    if (flinit(lpads) != 0) return 1;
    clvars* run = static_cast<clvars*>(calloc(1, sizeof(clvars)));
    // calloc leaves handles at 0, which differs from INVALID_HANDLE_VALUE, so each one is set by
    // hand.
    run->hLog = INVALID_HANDLE_VALUE;
    for (HANDLE& h : run->hInternal)
        h = INVALID_HANDLE_VALUE;
    run->nOutputEncoding = 3;
    run->cListSeparator = ',';
    run->nBackground = 3;
    strcpy(run->szVersion, "25.1");
    strcpy(run->szDialect, "ZARPO CL");
    lpads->lpclvars = run;

    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    // GetTempPathA ends its path with a backslash, so the folder name is appended directly.
    std::string dir = std::string(temp) + "zar_compile_bench";
    CreateDirectoryA(dir.c_str(), nullptr);
    if (MakeKfileFolderCL(dir.c_str()) != 0) return 1;
    std::string path = dir + "\\bench.stp";
    std::string text = Script(5000);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(h, text.data(), (DWORD)text.size(), &written, nullptr);
    // The file was opened with share mode 0, so it must be closed before the timed read and the
    // compile can open it.
    CloseHandle(h);
    strcpy(run->szScriptDir, dir.c_str());
    strcpy(run->szScriptName, "bench.stp");
    strcpy(lpads->szScriptPath, path.c_str());
    strcpy(lpads->szTitle, "Benchmark");
    strcpy(lpads->szVersion, "25.1h");
    strcpy(lpads->szShortVersion, "25.1");
    lpads->nCardCols = 80;
    lpads->bNoLst = 1;
    // Settings are numbered from 1 and the array from 0, so setting 27 is element 26.
    lpads->nSetfmtStartValue[27 - 1] = '!';   // CPC
    lpads->nSetfmtStartValue[40 - 1] = 10000; // EMU

    LARGE_INTEGER t0, t1, t2;
    QueryPerformanceCounter(&t0);
    void* whole = nullptr;
    ReadWholeFileCL(run, path.c_str(), 0, &whole);
    QueryPerformanceCounter(&t1);
    // Freed after t1, so this falls in the compile interval, while the cleanup after t2 is in
    // neither.
    FreeHeapCL(nullptr, &whole);
    int result = COMRTI(nullptr);
    QueryPerformanceCounter(&t2);
    PPEnd(run);
    for (int k = 1; k <= 4; ++k)
        CloseInternalFileCL(run, k);
    double read = Seconds(t0, t1), compile = Seconds(t1, t2);
    std::printf("script: 5000 lines, %zu bytes; compile result %d\n", text.size(), result);
    std::printf("read whole file: %.3f ms\ncompile: %.3f ms\nratio: %.1f\n", read * 1000, compile * 1000,
                read > 0 ? compile / read : 0.0);
    // The goal and the compile result are only printed; the exit code is 0 either way.
    std::printf("goal: compile under 100 ms: %s\n", compile < 0.1 ? "met" : "not met");
    flterm(lpads);
    return 0;
}
