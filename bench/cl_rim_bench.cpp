// Rim weighting of 1,000,000 cases in memory over three rim variables (2, 3 and 4 categories):
// the actual table tabulated case by case with the engine's table increment, loaded as a table
// part, weighted by TXRIM, and a weight looked up for every case. Prints the time, its ratio to
// 126 ms (a published figure of a python rim-weighting library at this size; goal: under it) and
// the time of the test's python implementation (tests/cl_execute/check_rim.py) on the same cases.
//   cl_rim_bench [cases]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cl/execute/txcomm.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/clvars.h"
#include "common/ads.h"
#include "questionnaire/line_io.h"

namespace {

using bench::Now;

std::string UnixPath(const std::string& path) {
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

// Runs the test's python implementation over the cases file through the host system; its line.
std::string PythonTime(const std::string& dir, const std::string& cases) {
    std::string source = __FILE__;
    for (char& c : source)
        if (c == '\\') c = '/';
    const std::string root = source.substr(0, source.rfind("/bench/"));
    const std::string out = dir + "\\python.txt", done = dir + "\\python.done";
    DeleteFileA(done.c_str());
    std::string command = "start.exe /unix /bin/sh -c \"cd '" + UnixPath(dir) + "' && python3 '" + root +
                          "/tests/cl_execute/check_rim.py' --time '" + UnixPath(cases) +
                          "' >python.txt 2>&1; touch python.done\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, dir.c_str(),
                        &si, &pi))
        return "python not started";
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const double start = Now();
    while (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES && Now() - start < 600)
        Sleep(20);
    FILE* f = fopen(out.c_str(), "r");
    if (f == nullptr) return "python gave no output";
    char line[300] = "";
    std::string text;
    while (fgets(line, sizeof line, f))
        text += line;
    fclose(f);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? atol(argv[1]) : 1000000;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string dir = std::string(temp) + "cl_rim_bench";
    CreateDirectoryA(dir.c_str(), nullptr);

    clvars* run = static_cast<clvars*>(calloc(1, sizeof(clvars)));
    for (HANDLE& h : run->hInternal)
        h = INVALID_HANDLE_VALUE;
    run->nOutputEncoding = 3;
    run->nBackground = 3;
    run->hLog = CreateFileA((dir + "\\rim.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
    lpads->lpclvars = run;
    pfnCodedLineLog = LogErrorCL;
    TXCOMM* tx = new TXCOMM();
    lpads->lptxcomm = tx;
    HANDLE file = CreateFileA((dir + "\\rim.itf").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    if (ItfCacheSetUp(&tx->cache, run, file, 8, false, false) != 0) return 1;

    // The cases: rims A (2), B (3), C (4) with uneven shares.
    std::vector<uint8_t> cases((size_t)n * 3);
    uint32_t seed = 2718;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (long i = 0; i < n; ++i) {
        const uint32_t a = next() % 100, b = next() % 100, c = next() % 100;
        cases[(size_t)i * 3] = a < 40 ? 0 : 1;
        cases[(size_t)i * 3 + 1] = b < 25 ? 0 : b < 60 ? 1 : 2;
        cases[(size_t)i * 3 + 2] = c < 10 ? 0 : c < 35 ? 1 : c < 65 ? 2 : 3;
    }
    const std::string casesFile = dir + "\\cases.bin";
    FILE* cf = fopen(casesFile.c_str(), "wb");
    fwrite(cases.data(), 1, cases.size(), cf);
    fclose(cf);

    // Table space: the actual table (7 rows, A by B, and 5 columns, C, with totals, double cells)
    // from word 1; the three target tables after it. Targets as check_rim.py --time sets them.
    const int32_t actualStart = 1, rows = 7, cols = 5;
    int32_t word = actualStart + rows * cols * 4;
    const std::vector<std::vector<double>> shares = {{0.45, 0.55}, {0.2, 0.3, 0.5}, {0.1, 0.2, 0.3, 0.4}};
    for (const std::vector<double>& s : shares) {
        tx->rimStarts.push_back(word * 2 - 1);
        tx->rimCounts.push_back((int32_t)s.size());
        tx->cache.dReg64 = (double)n;
        ItfCacheAccess(&tx->cache, run, ITF_PUT_DOUBLE, word);
        word += 4;
        for (double v : s) {
            tx->cache.dReg64 = v * n;
            ItfCacheAccess(&tx->cache, run, ITF_PUT_DOUBLE, word);
            word += 4;
        }
    }
    std::vector<int16_t> tabulate = {OP_TABULATE, (int16_t)(actualStart * 2 - 1), 0, cols, rows, 3, 0, 0, 0};
    std::vector<int16_t> part = {
        OP_TABLEREF, (int16_t)(actualStart * 2 - 1), 0, cols, rows, 3, OP_PARTRANGE, 2, 0, 2, 0, cols, rows,
        OP_LOADPART};
    tx->listA.assign(1, 0);
    tx->listB.assign(1, 0);
    std::vector<double> weights((size_t)n);

    const double t0 = Now();
    tx->lpCode = tabulate.data();
    tx->nCodeWords = (int32_t)tabulate.size();
    for (long i = 0; i < n; ++i) {
        const uint8_t* c = &cases[(size_t)i * 3];
        tx->listA[0] = (int16_t)(c[0] * 3 + c[1] + 1);
        tx->listB[0] = (int16_t)(c[2] + 1);
        tx->nListACount = tx->nListBCount = 1;
        tx->nPos = 1;
        txIncrementTable();
    }
    tx->lpCode = part.data();
    tx->nCodeWords = (int32_t)part.size();
    for (tx->nPos = 1; tx->nPos <= (int32_t)part.size();) {
        const int16_t* w = part.data() + tx->nPos - 1;
        const int32_t len = ClInstructionLength(w, (int32_t)part.size() - tx->nPos + 1);
        if (txTableOp(w, w[0], tx->nPos + len) != TXC_GO) return 1;
    }
    TXRIM(0, 3);
    for (long i = 0; i < n; ++i) {
        const uint8_t* c = &cases[(size_t)i * 3];
        weights[(size_t)i] = tx->work[(size_t)(c[0] * 12 + c[1] * 4 + c[2])];
    }
    const double seconds = Now() - t0;

    double sum = 0;
    for (double w : weights)
        sum += w;
    printf("%ld cases, rims of 2, 3 and 4 categories: %.1f ms from tabulating to a weight for every case\n",
           n, seconds * 1000);
    printf("weights sum to %.6f; faults %ld (listing in %s\\rim.log)\n", sum, (long)tx->nFaults, dir.c_str());
    printf("ratio to 126 ms: %.3f (goal: under 1)\n", seconds * 1000 / 126.0);
    printf("%s", PythonTime(dir, casesFile).c_str());
    ItfCacheFree(&tx->cache);
    CloseHandle(file);
    CloseHandle(run->hLog);
    return 0;
}
