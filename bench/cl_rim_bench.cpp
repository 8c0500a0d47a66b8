// Rim weighting of 1,000,000 cases over three rim variables (2, 3 and 4 categories) against python
// with numpy (bench/rim_numpy.py) on the same cases, measured in the same run, min and median:
//  - in memory: the actual table tabulated case by case with the engine's table increment, loaded
//    as a table part, weighted by TXRIM, and a weight looked up for every case;
//  - whole runs of the console host on a fixed-column file: the floor (the actual table and a table
//    of A by B and C, unweighted), the same run raked (the rim weights made, the table unweighted)
//    and the same run weighted (the table weighted by the rim weights), their execution phases shown.
//  - the same run over one record: clrun's start, compile and print, against the start and end of
//    a program linked with user32 that does nothing (empty_program.exe).
// Goals: the whole weighted run within 2 times the numpy program, timed alike from the start of its
// process to its end (python started, numpy imported, the file read, raked, the weighted table made),
// and the rim weighting's cost within 2 times numpy's: the counted cells raked and a weight found for
// every case, each timed around that work in its own process. The whole run is also set
// against numpy's whole run inside its process and the same work in plain python, and the weighted run
// against its floor.
//   cl_rim_bench [cases] [rounds]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cl/execute/opcode_routines.h"
#include "cl/execute/rim.h"
#include "cl/execute/tables.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "cl/run/cl_opcodes.h"
#include "cl/run/clvars.h"
#include "common/ads.h"
#include "questionnaire/line_io.h"

namespace {

using bench::Now;
using bench::StartAndEnd;
using bench::UnixPath;

// Runs the numpy reference over the files through the host system; its output.
std::string NumpyTimes(const std::string& dir, const std::string& cases, const std::string& data,
                       int rounds) {
    // The script is in bench\ beside the build folder that holds this program.
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string folder = exe;
    folder = folder.substr(0, folder.find_last_of("\\/"));
    folder = UnixPath(folder.substr(0, folder.find_last_of("\\/")) + "\\bench") + "/";
    const std::string out = dir + "\\numpy.txt", done = dir + "\\numpy.done";
    DeleteFileA(done.c_str());
    std::string command = "start.exe /unix /bin/sh -c \"cd '" + UnixPath(dir) + "' && /usr/bin/python3 '" +
                          folder + "rim_numpy.py' '" + UnixPath(cases) + "' '" + UnixPath(data) + "' " +
                          std::to_string(rounds) + " >numpy.txt 2>&1; touch numpy.done\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, dir.c_str(),
                        &si, &pi))
        return "numpy not started\n";
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const double start = Now();
    while (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES && Now() - start < 600)
        Sleep(20);
    return bench::ReadBytes(out);
}

// "min X ms  median Y ms" of the line of the numpy output that holds the label; false when missing.
bool NumpyFigures(const std::string& text, const char* label, double* min, double* median) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return false;
    return sscanf(text.c_str() + text.find("min", at), "min %lf ms median %lf ms", min, median) == 2;
}

// The seconds of the execution phase that the run's log states; -1 when missing.
double ExecutionSeconds(const std::string& dir, const std::string& name) {
    const std::string log = bench::ReadBytes(dir + "\\" + name + " Log.txt");
    const size_t phase = log.find("execution phase completed");
    const size_t figure = log.find("= ", phase == std::string::npos ? log.size() : phase);
    double seconds = -1;
    if (figure == std::string::npos || sscanf(log.c_str() + figure, "= %lf seconds", &seconds) != 1)
        return -1;
    return seconds;
}

// Runs the console host on the script in the folder: seconds, or -1 when it failed; *execution, the
// seconds of its execution phase (reading the records and making the tables).
double RunCl(const std::string& dir, const std::string& name, double* execution) {
    const std::string tables = dir + "\\" + name + " Tables.txt";
    DeleteFileA(tables.c_str());
    DWORD code = 1;
    const double seconds = StartAndEnd(dir, "clrun.exe", name + ".stp", &code);
    if (seconds < 0) return -1;
    if (code != 0 || GetFileAttributesA(tables.c_str()) == INVALID_FILE_ATTRIBUTES) {
        printf("CL run %s failed (%lu); see %s\\%s Listing.txt\n", name.c_str(), code, dir.c_str(),
               name.c_str());
        return -1;
    }
    *execution = ExecutionSeconds(dir, name);
    return *execution < 0 ? -1 : seconds;
}

// The rims' target shares: A (2), B (3), C (4) categories.
const std::vector<std::vector<double>>& Shares() {
    static const std::vector<std::vector<double>> shares = {
        {0.45, 0.55}, {0.2, 0.3, 0.5}, {0.1, 0.2, 0.3, 0.4}};
    return shares;
}

void Print(const char* what, const bench::Times& t) {
    printf("  %-46s min %9.1f ms  median %9.1f ms\n", what, t.Min(), t.Median());
}

struct InMemory {
    bench::Times memory, counting, raking, weighing;
    bench::Times cost; // raking and weighting the cases: the rim weighting's own work
    std::vector<double> weights;
};

// The actual table tabulated case by case, raked by TXRIM and a weight looked up for every case, in
// rounds; 0, or 1 when a table operation failed.
int RunInMemory(long n, int rounds, clvars* run, TXCOMM* tx, const std::vector<uint8_t>& cases,
                InMemory* out) {
    // Table space: the actual table (7 rows, A by B, and 5 columns, C, with totals, double cells)
    // from word 1; the three target tables after it. Targets as check_rim.py --time sets them.
    const int32_t actualStart = 1, rows = 7, cols = 5;
    int32_t word = actualStart + rows * cols * 4;
    const std::vector<std::vector<double>>& shares = Shares();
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
    out->weights.assign((size_t)n, 0);

    for (int round = 0; round < rounds; ++round) {
        for (int32_t k = 0; k < rows * cols; ++k) {
            tx->cache.dReg64 = 0;
            ItfCacheAccess(&tx->cache, run, ITF_PUT_DOUBLE, actualStart + k * 4);
        }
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
        const double t1 = Now();
        tx->lpCode = part.data();
        tx->nCodeWords = (int32_t)part.size();
        for (tx->nPos = 1; tx->nPos <= (int32_t)part.size();) {
            const int16_t* w = part.data() + tx->nPos - 1;
            const int32_t len = ClInstructionLength(w, (int32_t)part.size() - tx->nPos + 1);
            if (txRunOp(w, w[0], tx->nPos + len) != TXC_GO) return 1;
        }
        TXRIM(0, 3);
        const double t2 = Now();
        for (long i = 0; i < n; ++i) {
            const uint8_t* c = &cases[(size_t)i * 3];
            out->weights[(size_t)i] = tx->work[(size_t)(c[0] * 12 + c[1] * 4 + c[2])];
        }
        const double t3 = Now();
        out->memory.Add(t3 - t0);
        out->cost.Add(t3 - t1);
        out->counting.Add(t1 - t0);
        out->raking.Add(t2 - t1);
        out->weighing.Add(t3 - t2);
    }
    return 0;
}

// The data file of the cases and the scripts of the whole runs; the data file's path.
std::string WriteRunFiles(const std::string& dir, long n, const std::vector<uint8_t>& cases) {
    const std::vector<std::vector<double>>& shares = Shares();
    // The whole run: the cases as fixed-column records, the categories plus one in columns 10-12.
    std::string data;
    data.reserve((size_t)n * 14);
    char line[32];
    for (long i = 0; i < n; ++i) {
        const uint8_t* c = &cases[(size_t)i * 3];
        snprintf(line, sizeof line, "%07ld  %c%c%c\r\n", i + 1, '1' + c[0], '1' + c[1], '1' + c[2]);
        data += line;
    }
    const std::string dataFile = dir + "\\rim.asc";
    bench::WriteBytes(dataFile, data);
    data.clear();
    const std::string defines =
        "START CONTROL,\r\nC(A)=rim.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
        "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-7,\r\n"
        "DEFINE S $A = $10/1-2,\r\nDEFINE S $B = $11/1-3,\r\nDEFINE S $C = $12/1-4,\r\n"
        "DEFINE S $AB = $A .BY. $B,\r\nDEFINE S $ABC = $AB .BY. $C,\r\nFINISH DATA,\r\n"
        "START TABLES,\r\nTABULATE #ACT = $AB * $C,\r\nTABULATE #W(F=DBL) = $AB * $C,\r\n"
        "FINISH TABLES,\r\n";
    std::string targets;
    const char* names[] = {"#RA", "#RB", "#RC"};
    for (size_t r = 0; r < shares.size(); ++r) {
        targets += "MANIPTABLE " + std::string(names[r]) + " = (" + std::to_string(n);
        for (double v : shares[r])
            targets += ", " + std::to_string((long long)(v * n + 0.5));
        targets += "),\r\n";
    }
    const std::string rake = "START MANIP,\r\n" + targets +
                             "MANIPTABLE #W(C1-$,R1-$) = %RIM(#ACT(C1-$,R1-$), #RA, #RB, #RC),\r\n"
                             "FINISH MANIP,\r\n";
    const std::string unweighted = "START TABLES,\r\nTABULATE #T(F=DPT 1) = $AB * $C,\r\nFINISH TABLES,\r\n";
    bench::WriteBytes(dir + "\\rim.stp", defines + rake +
                                             "START TABLES,\r\nDEFINE W $RW = $ABC(#W),\r\n"
                                             "TABULATE #T(F=DPT 1) = $AB * $C + $RW,\r\nFINISH TABLES,\r\n");
    bench::WriteBytes(dir + "\\rimrake.stp", defines + rake + unweighted);
    bench::WriteBytes(dir + "\\rimfloor.stp", defines + unweighted);
    // The same run over one record: the start of clrun, its compile and its print.
    bench::WriteBytes(dir + "\\rim1.asc", "0000001  123\r\n");
    std::string one = defines + unweighted;
    one.replace(one.find("rim.asc"), 7, "rim1.asc");
    bench::WriteBytes(dir + "\\rimstart.stp", one);
    return dataFile;
}

struct WholeRuns {
    bench::Times whole, raked, bare, wholeRun, start, startFloor, consoleFloor;
};

// The runs take turns in every round; their execution phases as the runs' logs state them, and the
// whole runs' times. 0, or 1 when a run failed.
int RunWhole(const std::string& dir, int rounds, WholeRuns* out) {
    for (int round = 0; round < rounds; ++round) {
        // Each round begins with another of the runs, so no run is always the first after the others.
        const char* names[] = {"rimfloor", "rimrake", "rim", "rimstart"};
        double phase[4] = {}, wall[4] = {};
        for (int k = 0; k < 4; ++k) {
            const int i = (k + round) % 4;
            wall[i] = RunCl(dir, names[i], &phase[i]);
            if (wall[i] < 0) return 1;
        }
        // The floors of the one-record run: a program linked with user32 started the same way, and
        // the same writing one line to its standard output (a console of its own, started with it).
        DWORD code = 1, lineCode = 1;
        const double empty = StartAndEnd(dir, "empty_program.exe", "", &code);
        const double line = StartAndEnd(dir, "empty_program.exe", "line", &lineCode);
        if (empty < 0 || code != 0 || line < 0 || lineCode != 0) return 1;
        out->startFloor.Add(empty);
        out->consoleFloor.Add(line);
        out->start.Add(wall[3]);
        out->wholeRun.Add(wall[2]);
        out->whole.Add(phase[2]);
        out->raked.Add(phase[1]);
        out->bare.Add(phase[0]);
    }
    return 0;
}

// The numpy reference's figures, by the labels of its lines.
struct Numpy {
    double memMin = 0, memMedian = 0, cellsMin = 0, cellsMedian = 0, weightMin = 0, weightMedian = 0,
           rakeMin = 0, rakeMedian = 0, wholeMin = 0, wholeMedian = 0, plainMin = 0, plainMedian = 0,
           programMin = 0, programMedian = 0, pythonMin = 0, pythonMedian = 0;
    bool Read(const std::string& text) {
        return NumpyFigures(text, "in memory", &memMin, &memMedian) &&
               NumpyFigures(text, "rake the counted cells", &cellsMin, &cellsMedian) &&
               NumpyFigures(text, "numpy   weight a case", &weightMin, &weightMedian) &&
               NumpyFigures(text, "raking", &rakeMin, &rakeMedian) &&
               NumpyFigures(text, "numpy whole", &wholeMin, &wholeMedian) &&
               NumpyFigures(text, "python whole", &plainMin, &plainMedian) &&
               NumpyFigures(text, "numpy program", &programMin, &programMedian) &&
               NumpyFigures(text, "python started", &pythonMin, &pythonMedian);
    }
};

void Ratio(const char* what, double a, double b, double c, double d, const char* goal) {
    printf("  %-50s x%6.2f (min) x%6.2f (median)%s\n", what, a / b, c / d, goal);
}

// The whole runs and their floors, then every ratio to the numpy reference.
void Report(const InMemory& m, const WholeRuns& w, const Numpy& np) {
    printf("whole runs (clrun), in turn, each round beginning with another; their execution phases (read, "
           "tabulate):\n");
    Print("whole run of clrun, rim-weighted", w.wholeRun);
    Print("  its start, compile and print (one record)", w.start);
    Print("  floor: a program linked with user32 started and ended", w.startFloor);
    Print("  floor: the same writing one line to its console", w.consoleFloor);
    printf("  %-46s x%6.2f (min) x%6.2f (median); over the one writing a line x%.2f (min) x%.2f (median)\n",
           "  one-record run / the floor", w.start.Min() / w.startFloor.Min(),
           w.start.Median() / w.startFloor.Median(), w.start.Min() / w.consoleFloor.Min(),
           w.start.Median() / w.consoleFloor.Median());
    Print("floor: the run without the rim weighting", w.bare);
    Print("the run raked, its table unweighted", w.raked);
    Print("the run raked, its table weighted", w.whole);
    Ratio("engine in memory / numpy in memory", m.memory.Min(), np.memMin, m.memory.Median(), np.memMedian,
          "");
    Ratio("raking: TXRIM / numpy raking the counted cells", m.raking.Min(), np.cellsMin, m.raking.Median(),
          np.cellsMedian, "");
    // The rim weighting's own cost, as the difference of the weighted run and its floor was meant to
    // show it: the counted cells raked and a weight found for every case, timed around that work in
    // each process (the engine's in its rounds, numpy's in its own). The difference of two clrun runs'
    // execution phases is no such figure: the logs give whole milliseconds, and the runs' noise is
    // larger than the cost.
    const double npMin = np.cellsMin + np.weightMin, npMedian = np.cellsMedian + np.weightMedian;
    Ratio("rim weighting's cost: TXRIM + weight a case / numpy's", m.cost.Min(), npMin, m.cost.Median(),
          npMedian, "   goal: at most 2");
    Ratio("weighted run / its floor (execution phases)", w.whole.Min(), w.bare.Min(), w.whole.Median(),
          w.bare.Median(), "");
    Ratio("whole run of clrun / numpy whole", w.wholeRun.Min(), np.wholeMin, w.wholeRun.Median(),
          np.wholeMedian, "");
    Ratio("whole run of clrun / numpy program", w.wholeRun.Min(), np.programMin, w.wholeRun.Median(),
          np.programMedian, "   goal: at most 2 (both started and ended)");
    Ratio("floors: a user32 program / python, started and ended", w.startFloor.Min(), np.pythonMin,
          w.startFloor.Median(), np.pythonMedian, "");
    Ratio("whole run of clrun / python whole", w.wholeRun.Min(), np.plainMin, w.wholeRun.Median(),
          np.plainMedian, "");
    Ratio("the same less clrun's start, compile and print", w.wholeRun.Min() - w.start.Min(), np.plainMin,
          w.wholeRun.Median() - w.start.Median(), np.plainMedian, "");
    const double wholeOver = w.wholeRun.Min() / np.programMin;
    printf("whole run: x%.2f the numpy program, each started and ended (goal: at most 2): %s; x%.2f numpy's "
           "whole run inside its process; clrun's start, compile and print over one record take %.1f ms "
           "alone, and the run without the rim weighting reads and tabulates the records in %.1f ms (its "
           "execution phase)\n",
           wholeOver, wholeOver <= 2 ? "met" : "over", w.wholeRun.Min() / np.wholeMin, w.start.Min(),
           w.bare.Min());
    const double over = m.cost.Min() / npMin;
    printf(
        "rim weighting: its cost %.1f ms (TXRIM %.1f ms, weighting the cases %.1f ms; mins), x%.2f / x%.2f "
        "numpy's rake and weight a case (%.1f ms; goal: at most 2): %s\n",
        m.cost.Min(), m.raking.Min(), m.weighing.Min(), over, m.cost.Median() / npMedian, npMin,
        over <= 2 ? "met" : "over");
}

} // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? atol(argv[1]) : 1000000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;
    bench::PrintLoad("at the start");
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string dir = std::string(temp) + "cl_rim_bench";
    CreateDirectoryA(dir.c_str(), nullptr);

    clvars* run = static_cast<clvars*>(calloc(1, sizeof(clvars)));
    for (HANDLE& h : run->hInternal)
        h = INVALID_HANDLE_VALUE;
    run->nOutputEncoding = 3;
    run->nBackground = 1; // the listing to rim.log only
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

    InMemory m;
    if (RunInMemory(n, rounds, run, tx, cases, &m) != 0) return 1;
    double sum = 0;
    for (double w : m.weights)
        sum += w;
    printf("%ld cases, rims of 2, 3 and 4 categories, %d rounds, min and median\n", n, rounds);
    Print("engine in memory (tabulate, TXRIM, weight a case)", m.memory);
    Print("  tabulate the actual table case by case", m.counting);
    Print("  rake: load the actual table, TXRIM", m.raking);
    Print("  weight a case", m.weighing);
    printf("  engine weights sum to %.6f; faults %ld (listing in %s\\rim.log)\n", sum, (long)tx->nFaults,
           dir.c_str());

    const std::string dataFile = WriteRunFiles(dir, n, cases);
    WholeRuns w;
    if (RunWhole(dir, rounds, &w) != 0) return 1;
    const std::string numpy = NumpyTimes(dir, casesFile, dataFile, rounds);
    printf("%s", numpy.c_str());
    Numpy np;
    if (!np.Read(numpy)) {
        printf("no numpy figures\n");
        return 1;
    }
    Report(m, w, np);
    bench::PrintLoad("at the end");
    ItfCacheFree(&tx->cache);
    CloseHandle(file);
    CloseHandle(run->hLog);
    return 0;
}
