// 20 tables over 1,000,000 records of 20 variables, each table a row variable by a banner of two or
// three variables, read once from fixed columns and once from a CSV file with a header: the whole CL
// run of the console host (compile, data stage, tables stage, print) against PSPP's CROSSTABS of the
// same tables over the same file. The four runs take turns in every round; prints the min and median
// of each and the ratios (goals: PSPP at least 3 times the CL run from either file; the CSV run within
// 1.5 times the fixed-column run) and whether the two CL runs printed the same tables. Beside them, the
// reading alone (two variables defined and tabulated; from CSV every field read into its variable)
// shows how much of the CSV run's excess is the reading and how much the code lists of its definitions
// (a CSV code is a value test of an integer variable, a fixed-column code a punch of its column).
// A tight numpy program (bench/tables_numpy.py: the fixed-column file read, its columns decoded and
// each table counted with bincount) is the floor the CL run from fixed columns is set against; its
// time is its whole run, python's start included, as the CL run's is. The peak memory of the CL runs
// is the largest resident size (VmHWM) of clrun's process, taken by bench/peak_run.py (getrusage of
// the children it waited for), which starts the program from the host system through the Wine of its
// kind (wine for the 32-bit product, wine64 for the 64-bit build; WINELOADER names another).
// With "scale", the lines "records 100k -> 1M -> 4M" and "tables 20 -> 100 -> 400 -> 1,000" follow:
// time and peak memory of each, min and median over the rounds.
//   cl_tables_vs_pspp [records] [rounds] [folder] [scale]
// PSPP and python run as programs of the host system (start /unix), which signal their end with a
// file.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using bench::Now;
using bench::Times;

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

const int kVars = 20; // V1 .. V20, codes 1 .. 4 + v % 5; fixed: column 10 + v

int Codes(int v) {
    return 4 + v % 5;
}

// The banner of table t (1-based): the next two variables, and a third for odd tables.
std::vector<int> Banner(int t) {
    std::vector<int> b;
    for (int k = 1; k <= (t % 2 ? 3 : 2); ++k)
        b.push_back((t + k - 1) % kVars + 1);
    return b;
}

// One CL run of the script: seconds, or -1 when it failed.
double RunCl(const std::string& clrun, const std::string& dir, const std::string& name) {
    const std::string tables = dir + "\\" + name + " Tables.txt";
    DeleteFileA(tables.c_str());
    const double t0 = Now();
    const int rc = RunWait("\"" + clrun + "\" " + name + ".stp", dir);
    const double seconds = Now() - t0;
    if (rc != 0 || !Exists(tables)) {
        printf("CL run %s failed (%d); see %s\\%s Listing.txt\n", name.c_str(), rc, dir.c_str(),
               name.c_str());
        return -1;
    }
    return seconds;
}

// One PSPP run of the syntax file: seconds, or -1 when it did not run.
double RunPspp(const std::string& dir, const std::string& name) {
    const std::string done = dir + "\\" + name + ".done";
    DeleteFileA(done.c_str());
    const double t0 = Now();
    const int started =
        RunWait("start.exe /unix /bin/sh -c \"cd '" + UnixPath(dir) + "' && pspp -O format=csv -o " + name +
                    ".pspp.csv " + name + ".sps >" + name + ".log 2>&1; touch " + name + ".done\"",
                dir);
    while (started == 0 && !Exists(done) && Now() - t0 < 900)
        Sleep(5);
    const double seconds = Now() - t0;
    if (started != 0 || !Exists(done)) {
        printf("PSPP did not run %s (start: %d)\n", name.c_str(), started);
        return -1;
    }
    return seconds;
}

void Print(const char* what, const Times& t) {
    printf("  %-46s min %8.2f s  median %8.2f s\n", what, t.Min() / 1000, t.Median() / 1000);
}

void Ratio(const char* what, const Times& a, const Times& b, const char* goal) {
    printf("  %-46s x%.2f (min) x%.2f (median)   goal: %s\n", what, a.Min() / b.Min(),
           a.Median() / b.Median(), goal);
}

// The load averages of the host (1, 5 and 15 minutes).
std::string LoadAverage() {
    // /proc files tell no size: read to the end
    std::string l;
    HANDLE h =
        CreateFileA("Z:\\proc\\loadavg", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        char part[256];
        DWORD got = 0;
        while (ReadFile(h, part, sizeof part, &got, nullptr) && got > 0)
            l.append(part, got);
        CloseHandle(h);
    }
    const size_t at = l.find(' ', l.find(' ', l.find(' ') + 1) + 1);
    return at == std::string::npos ? "unknown" : l.substr(0, at);
}

std::string g_bench;  // the host's path of the bench folder of the sources (peak_run.py, tables_numpy.py)
std::string g_loader; // the host's Wine loader of this build's kind

// A host command run through peak_run.py in the folder: its seconds and peak kilobytes, false when it
// did not run or failed.
bool RunPeak(const std::string& dir, const std::string& command, double* seconds, double* kb) {
    const std::string result = dir + "\\peak.result";
    DeleteFileA(result.c_str());
    const double t0 = Now();
    const int started =
        RunWait("start.exe /unix /bin/sh -c \"cd '" + UnixPath(dir) + "' && /usr/bin/python3 '" + g_bench +
                    "/peak_run.py' peak.result " + command + "\"",
                dir);
    while (started == 0 && !Exists(result) && Now() - t0 < 900)
        Sleep(5);
    const std::string r = bench::ReadBytes(result);
    int code = -1;
    if (started != 0 || sscanf(r.c_str(), "%lf %lf %d", seconds, kb, &code) != 3 || code != 0) {
        printf("%s did not run (start %d, result '%s')\n", command.c_str(), started, r.c_str());
        return false;
    }
    return true;
}

// One CL run through peak_run.py: time and peak memory added to the two.
bool ClPeak(const std::string& dir, const std::string& clrun, const std::string& name, Times& time,
            Times& mb) {
    double seconds = 0, kb = 0;
    DeleteFileA((dir + "\\" + name + " Tables.txt").c_str());
    if (!RunPeak(dir, "'" + g_loader + "' '" + UnixPath(clrun) + "' " + name + ".stp", &seconds, &kb) ||
        !Exists(dir + "\\" + name + " Tables.txt"))
        return false;
    time.Add(seconds);
    mb.Add(kb / 1024.0 / 1000.0); // Times keeps thousandths: MB
    return true;
}

void Line(const char* what, const std::vector<Times>& t, const char* unit, double scale) {
    printf("  %-48s", what);
    for (size_t i = 0; i < t.size(); ++i)
        printf("%s%.2f / %.2f", i ? "  ->  " : "", t[i].Min() / scale, t[i].Median() / scale);
    printf(" %s (min / median)\n", unit);
}

// The data: serial in columns 1-7, V1 .. V20 one digit each from column 11; the same records as
// CSV with the header SERIAL,C1,...,C20.
bool MakeData(const std::string& dir, long records) {
    std::string fixed, csv = "SERIAL";
    fixed.reserve((size_t)records * 32);
    csv.reserve((size_t)records * 50);
    for (int v = 1; v <= kVars; ++v)
        csv += ",C" + std::to_string(v);
    csv += "\r\n";
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    char line[64], row[96];
    for (long r = 1; r <= records; ++r) {
        memset(line, ' ', 30);
        int at = snprintf(row, sizeof row, "%ld", r);
        snprintf(line, sizeof line, "%07ld", r);
        line[7] = ' ';
        for (int v = 1; v <= kVars; ++v) {
            const char code = (char)('1' + (int)(next() % (4 + v % 5)));
            line[10 + v - 1] = code;
            row[at++] = ',';
            row[at++] = code;
        }
        line[30] = '\r';
        line[31] = '\n';
        fixed.append(line, 32);
        row[at++] = '\r';
        row[at++] = '\n';
        csv.append(row, at);
    }
    return WriteAll(dir + "\\bench.asc", fixed) && WriteAll(dir + "\\benchcsv.csv", csv);
}

// The scripts of the CL runs (20 tables; 100, 400 and 1,000; the reading alone) and PSPP's syntax.
void WriteScripts(const std::string& dir) {
    std::string defineFixed = "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-7,\r\n",
                defineCsv = "SERIAL NUMBER,\r\n";
    std::string psppFixed = "DATA LIST FIXED FILE='bench.asc' /SERIAL 1-7";
    std::string psppCsv = "GET DATA /TYPE=TXT /FILE='benchcsv.csv' /ARRANGEMENT=DELIMITED /DELCASE=LINE "
                          "/FIRSTCASE=2 /DELIMITERS=',' /VARIABLES=SERIAL F7.0";
    // The reading alone: every CSV field read into its variable, and from either file the first two
    // variables defined and tabulated.
    std::string readFixed = defineFixed, readCsv = defineCsv;
    for (int v = 1; v <= kVars; ++v) {
        const std::string n = std::to_string(v), codes = std::to_string(Codes(v));
        defineFixed += "DEFINE S $V" + n + " = $" + std::to_string(10 + v) + "/1-" + codes + ",\r\n";
        defineCsv += "DEFINE I $C" + n + ",\r\nDEFINE I $C" + n + " = $*,\r\n";
        readCsv += "DEFINE I $C" + n + ",\r\nDEFINE I $C" + n + " = $*,\r\n";
        std::string list = "DEFINE S $V" + n + " =";
        for (int c = 1; c <= Codes(v); ++c)
            list += std::string(c > 1 ? "," : "") + " $C" + n + "/" + std::to_string(c);
        defineCsv += list + ",\r\n";
        if (v <= 2) {
            readFixed += "DEFINE S $V" + n + " = $" + std::to_string(10 + v) + "/1-" + codes + ",\r\n";
            readCsv += list + ",\r\n";
        }
        psppFixed += " V" + n + " " + std::to_string(10 + v);
        psppCsv += " V" + n + " F1.0";
    }
    // Each banner a multiple variable of the codes of its two or three variables, in turn.
    std::string tablesCl = "START TABLES,\r\n", tablesPspp = "CROSSTABS";
    for (int t = 1; t <= kVars; ++t) {
        const std::string n = std::to_string(t);
        std::string fixedCodes, csvCodes;
        tablesPspp += " /TABLES=V" + n + " BY";
        for (int v : Banner(t)) {
            for (int c = 1; c <= Codes(v); ++c) {
                const std::string sep = fixedCodes.empty() ? " " : ", ";
                fixedCodes += sep + "$" + std::to_string(10 + v) + "/" + std::to_string(c);
                csvCodes += sep + "$C" + std::to_string(v) + "/" + std::to_string(c);
            }
            tablesPspp += " V" + std::to_string(v);
        }
        defineFixed += "DEFINE M $B" + n + " =" + fixedCodes + ",\r\n";
        defineCsv += "DEFINE M $B" + n + " =" + csvCodes + ",\r\n";
        tablesCl += "TABULATE #T" + n + " = $V" + n + " * $B" + n + ",\r\n";
    }
    defineFixed += "FINISH DATA,\r\n";
    defineCsv += "FINISH DATA,\r\n";
    tablesCl += "FINISH TABLES,\r\n";
    tablesPspp += " /CELLS=COUNT.\n";
    // The count cells of all tables, those the text tables print as ">>" too, in the CSV2 file.
    auto script = [&](bool csv, const std::string& tables) {
        return std::string("START CONTROL,\r\nCSV2,\r\n") +
               (csv ? "CSVDATA,\r\nC(A)=benchcsv.csv,\r\n" : "C(A)=bench.asc,\r\n") +
               "FINISH CONTROL,\r\nSTART DATA,\r\n" + (csv ? defineCsv : defineFixed) + tables;
    };
    WriteAll(dir + "\\bench.stp", script(false, tablesCl));
    WriteAll(dir + "\\benchcsv.stp", script(true, tablesCl));
    // 100, 400 and 1,000 tables: the 20 again and again (banner t is banner t - 20).
    for (int n : {100, 400, 1000}) {
        std::string many = "START TABLES,\r\n";
        for (int t = 1; t <= n; ++t)
            many += "TABULATE #T" + std::to_string(t) + " = $V" + std::to_string((t - 1) % kVars + 1) +
                    " * $B" + std::to_string((t - 1) % kVars + 1) + ",\r\n";
        WriteAll(dir + "\\bench" + std::to_string(n) + ".stp", script(false, many + "FINISH TABLES,\r\n"));
    }
    const std::string readTables =
        "FINISH DATA,\r\nSTART TABLES,\r\nTABULATE #T1 = $V1 * $V2,\r\nFINISH TABLES,\r\n";
    WriteAll(dir + "\\benchread.stp",
             "START CONTROL,\r\nC(A)=bench.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n" + readFixed +
                 readTables);
    WriteAll(dir + "\\benchcsvread.stp",
             "START CONTROL,\r\nCSVDATA,\r\nC(A)=benchcsv.csv,\r\nFINISH CONTROL,\r\n"
             "START DATA,\r\n" +
                 readCsv + readTables);
    WriteAll(dir + "\\bench.sps", psppFixed + ".\n" + tablesPspp);
    WriteAll(dir + "\\benchcsv.sps", psppCsv + ".\n" + tablesPspp);
}

// The lines "records 100k -> 1M -> 4M" and "tables 20 -> 100 -> 400 -> 1,000": false when a run
// failed.
bool Scaling(const std::string& dir, const std::string& clrun, int rounds) {
    // Records: the same scripts over 100,000, 1,000,000 and 4,000,000 records.
    const long counts[] = {100000, 1000000, 4000000};
    std::vector<Times> tf(3), tc(3), mf(3), mc(3);
    for (int i = 0; i < 3; ++i) {
        const std::string sub = dir + "\\scale" + std::to_string(i);
        CreateDirectoryA(sub.c_str(), nullptr);
        if (!MakeData(sub, counts[i]) ||
            !CopyFileA((dir + "\\bench.stp").c_str(), (sub + "\\bench.stp").c_str(), FALSE) ||
            !CopyFileA((dir + "\\benchcsv.stp").c_str(), (sub + "\\benchcsv.stp").c_str(), FALSE))
            return false;
        for (int r = 0; r < rounds; ++r)
            if (!ClPeak(sub, clrun, "bench", tf[i], mf[i]) || !ClPeak(sub, clrun, "benchcsv", tc[i], mc[i]))
                return false;
        DeleteFileA((sub + "\\bench.asc").c_str());
        DeleteFileA((sub + "\\benchcsv.csv").c_str());
    }
    // Tables: 20, 100, 400 and 1,000 over the records of the run above.
    std::vector<Times> tt(4), tm(4);
    const char* names[] = {"bench", "bench100", "bench400", "bench1000"};
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < 4; ++i)
            if (!ClPeak(dir, clrun, names[i], tt[i], tm[i])) return false;
    printf("scaling (started from the host; load average %s)\n", LoadAverage().c_str());
    Line("records 100k -> 1M -> 4M, fixed: time", tf, "s", 1000);
    Line("records 100k -> 1M -> 4M, fixed: peak memory", mf, "MB", 1);
    Line("records 100k -> 1M -> 4M, CSV: time", tc, "s", 1000);
    Line("records 100k -> 1M -> 4M, CSV: peak memory", mc, "MB", 1);
    Line("tables 20 -> 100 -> 400 -> 1,000: time", tt, "s", 1000);
    Line("tables 20 -> 100 -> 400 -> 1,000: peak memory", tm, "MB", 1);
    printf("  peak memory 4M / 100k: fixed x%.2f, CSV x%.2f (median; goal: at most 1.3)\n",
           mf[2].Median() / mf[0].Median(), mc[2].Median() / mc[0].Median());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const long records = argc > 1 ? atol(argv[1]) : 1000000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = argc > 3 ? argv[3] : std::string(temp) + "cl_tables_bench";
    CreateDirectoryA(dir.c_str(), nullptr);
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string clrun = exe;
    clrun = clrun.substr(0, clrun.find_last_of("\\/") + 1) + "clrun.exe";

    const bool scale = argc > 4 && strcmp(argv[4], "scale") == 0;
    {
        std::string here = exe;
        here = here.substr(0, here.find_last_of("\\/"));
        // the build folder's source folder: the bench folder beside it
        g_bench = UnixPath(here);
        g_bench = g_bench.substr(0, g_bench.find_last_of('/')) + "/bench";
        char loader[MAX_PATH] = "";
        const char* own = sizeof(void*) == 4 ? "/usr/lib/wine/wine" : "/usr/lib/wine/wine64";
        g_loader = GetEnvironmentVariableA("WINELOADER", loader, sizeof loader) > 0 ? loader : own;
        if (GetEnvironmentVariableA("ZARPO_BENCH_SOURCES", loader, sizeof loader) > 0) g_bench = loader;
    }
    if (!MakeData(dir, records)) {
        printf("cannot write the data files in %s\n", dir.c_str());
        return 1;
    }

    WriteScripts(dir);

    printf("%ld records of %d variables, %d tables of a row variable by 2-3 banner variables, %d rounds\n",
           records, kVars, kVars, rounds);
    printf("load average at the start: %s\n", LoadAverage().c_str());
    Times clFixed, clCsv, psFixed, psCsv, readFixedT, readCsvT, numpyT, memFixedT, memCsvT, peakFixed,
        peakCsv;
    const std::string numpy = "/usr/bin/python3 '" + g_bench + "/tables_numpy.py' bench.asc";
    for (int r = 0; r < rounds; ++r) {
        const double a = RunCl(clrun, dir, "bench"), b = RunCl(clrun, dir, "benchcsv");
        const double c = RunPspp(dir, "bench"), d = RunPspp(dir, "benchcsv");
        const double e = RunCl(clrun, dir, "benchread"), f = RunCl(clrun, dir, "benchcsvread");
        if (a < 0 || b < 0 || c < 0 || d < 0 || e < 0 || f < 0) return 1;
        double np = 0, kb = 0;
        if (!RunPeak(dir, numpy, &np, &kb) || !ClPeak(dir, clrun, "bench", memFixedT, peakFixed) ||
            !ClPeak(dir, clrun, "benchcsv", memCsvT, peakCsv))
            return 1;
        numpyT.Add(np);
        readFixedT.Add(e);
        readCsvT.Add(f);
        clFixed.Add(a);
        clCsv.Add(b);
        psFixed.Add(c);
        psCsv.Add(d);
        printf("  round %d: CL fixed %.2f s, CL CSV %.2f s, PSPP fixed %.2f s, PSPP CSV %.2f s\n", r + 1, a,
               b, c, d);
        fflush(stdout);
    }
    Print("CL run from fixed columns", clFixed);
    Print("CL run from CSV", clCsv);
    Print("PSPP CROSSTABS from fixed columns", psFixed);
    Print("PSPP CROSSTABS from CSV", psCsv);
    Ratio("PSPP fixed / CL fixed", psFixed, clFixed, "at least 3");
    Ratio("PSPP CSV / CL CSV", psCsv, clCsv, "at least 3");
    Ratio("CL CSV / CL fixed", clCsv, clFixed, "at most 1.5");
    Print("CL reading alone from fixed columns (2 vars)", readFixedT);
    Print("CL reading alone from CSV (20 fields read)", readCsvT);
    printf("  %-46s %.2f s (min) %.2f s (median)\n", "CSV reading's own share (CSV less fixed)",
           (readCsvT.Min() - readFixedT.Min()) / 1000, (readCsvT.Median() - readFixedT.Median()) / 1000);
    printf("  %-46s %.2f s (min) %.2f s (median)\n", "the rest of CL CSV less CL fixed",
           (clCsv.Min() - clFixed.Min() - readCsvT.Min() + readFixedT.Min()) / 1000,
           (clCsv.Median() - clFixed.Median() - readCsvT.Median() + readFixedT.Median()) / 1000);
    Print("numpy program (read, decode, bincount)", numpyT);
    Ratio("CL fixed / numpy program", clFixed, numpyT, "at most 1.5");
    Ratio("CL CSV / CL fixed (again)", clCsv, clFixed, "at most 1.3");
    Print("CL fixed started from the host (peak_run)", memFixedT);
    Print("CL CSV started from the host (peak_run)", memCsvT);
    Ratio("the same: CL fixed / numpy program", memFixedT, numpyT, "at most 1.5");
    printf("  %-46s %.1f / %.1f MB (min / median)\n", "CL fixed peak memory (VmHWM)", peakFixed.Min(),
           peakFixed.Median());
    printf("  %-46s %.1f / %.1f MB (min / median)\n", "CL CSV peak memory (VmHWM)", peakCsv.Min(),
           peakCsv.Median());
    // numpy's counts for check_bench_cells.py
    double np0 = 0, kb0 = 0;
    RunPeak(dir, numpy + " numpy.counts", &np0, &kb0);
    printf("load average at the end: %s\n", LoadAverage().c_str());

    if (scale && !Scaling(dir, clrun, rounds)) return 1;

    // The two CL runs' tables after their first line (which names the run).
    std::string a = bench::ReadBytes(dir + "\\bench Tables.txt"),
                b = bench::ReadBytes(dir + "\\benchcsv Tables.txt");
    auto body = [](const std::string& s) {
        const size_t at = s.find('\n');
        return at == std::string::npos ? s : s.substr(at);
    };
    printf("  CL tables from fixed columns and from CSV: %s (%zu bytes)\n",
           !a.empty() && body(a) == body(b) ? "the same" : "DIFFERENT", a.size());
    return 0;
}
