// 20 tables over 1,000,000 records of 20 variables, each table a row variable by a banner of two or
// three variables, read once from fixed columns and once from a CSV file with a header: the whole CL
// run of the console host (compile, data stage, tables stage, print) against PSPP's CROSSTABS of the
// same tables over the same file. The four runs take turns in every round; prints the min and median
// of each and the ratios (goals: PSPP at least 3 times the CL run from either file; the CSV run within
// 1.5 times the fixed-column run) and whether the two CL runs printed the same tables. Beside them, the
// reading alone (two variables defined and tabulated; from CSV every field read into its variable)
// shows how much of the CSV run's excess is the reading and how much the code lists of its definitions
// (a CSV code is a value test of an integer variable, a fixed-column code a punch of its column).
//   cl_tables_vs_pspp [records] [rounds] [folder]
// PSPP runs as a program of the host system (start /unix), which signals its end with a file.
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

    // The data: serial in columns 1-7, V1 .. V20 one digit each from column 11; the same records as
    // CSV with the header SERIAL,C1,...,C20.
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
            const char code = (char)('1' + (int)(next() % Codes(v)));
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
    if (!WriteAll(dir + "\\bench.asc", fixed) || !WriteAll(dir + "\\benchcsv.csv", csv)) {
        printf("cannot write the data files in %s\n", dir.c_str());
        return 1;
    }
    fixed.clear();
    csv.clear();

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
    WriteAll(dir + "\\bench.stp", "START CONTROL,\r\nC(A)=bench.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n" +
                                      defineFixed + tablesCl);
    WriteAll(dir + "\\benchcsv.stp", "START CONTROL,\r\nCSVDATA,\r\nC(A)=benchcsv.csv,\r\nFINISH CONTROL,\r\n"
                                     "START DATA,\r\n" +
                                         defineCsv + tablesCl);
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

    printf("%ld records of %d variables, %d tables of a row variable by 2-3 banner variables, %d rounds\n",
           records, kVars, kVars, rounds);
    Times clFixed, clCsv, psFixed, psCsv, readFixedT, readCsvT;
    for (int r = 0; r < rounds; ++r) {
        const double a = RunCl(clrun, dir, "bench"), b = RunCl(clrun, dir, "benchcsv");
        const double c = RunPspp(dir, "bench"), d = RunPspp(dir, "benchcsv");
        const double e = RunCl(clrun, dir, "benchread"), f = RunCl(clrun, dir, "benchcsvread");
        if (a < 0 || b < 0 || c < 0 || d < 0 || e < 0 || f < 0) return 1;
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
