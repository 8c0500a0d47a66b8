// The print phase of clrun (text tables, CSV and XtabML tables files) over 20, 100, 400 and 1,000 tables
// of one data file (2,000 records of 20
// single-coded questions, each table a question by another), the runs taking turns in every round.
// The print phase's seconds are those the run's log states for it; each table count is set against the
// 20-table run of the same rounds (min and median), where a phase linear in its tables gives its
// multiple of 20 tables: 1,000 tables at most 50 times 20.
//   print_phase_bench [rounds]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using bench::Now;
using bench::Times;

const int kQuestions = 20;
const int kRecords = 2000;

// Seconds of the print phase in the run's log (the "seconds processing" line after "print phase
// completed"); -1 when missing.
double PrintSeconds(const std::string& dir, const std::string& name) {
    const std::string log = bench::ReadBytes(dir + "\\" + name + " Log.txt");
    const size_t phase = log.find("print phase completed");
    if (phase == std::string::npos) return -1;
    const size_t figure = log.find("seconds processing", phase);
    if (figure == std::string::npos) return -1;
    size_t start = log.rfind('\n', figure);
    start = start == std::string::npos ? 0 : start + 1;
    double seconds = -1;
    if (sscanf(log.c_str() + start, "%*[^0-9]%lf", &seconds) != 1 &&
        sscanf(log.c_str() + start, "%lf", &seconds) != 1)
        return -1;
    return seconds;
}

// Runs clrun.exe (beside this program) on the script in the folder: its print phase's seconds, or -1.
double RunCl(const std::string& dir, const std::string& name, double* whole) {
    DWORD code = 1;
    *whole = bench::StartAndEnd(dir, "clrun.exe", name + ".stp", &code);
    if (*whole < 0) return -1;
    if (code != 0) {
        printf("CL run %s failed (%lu); see %s\\%s Listing.txt\n", name.c_str(), code, dir.c_str(),
               name.c_str());
        return -1;
    }
    return PrintSeconds(dir, name);
}

// The data file and one script a table count, named t<count>.stp.
void WriteFiles(const std::string& dir, const std::vector<int>& counts) {
    std::string data;
    uint32_t seed = 4242;
    char line[64];
    for (int r = 1; r <= kRecords; ++r) {
        snprintf(line, sizeof line, "%07d  ", r);
        std::string rec = line;
        for (int q = 0; q < kQuestions; ++q) {
            seed = seed * 1664525u + 1013904223u;
            rec += (char)('1' + (seed >> 8) % 9);
        }
        data += rec + "\r\n";
    }
    bench::WriteBytes(dir + "\\print.asc", data);
    std::string defines =
        "START CONTROL,\r\nC(A)=print.asc,\r\nCSV2,\r\nXTABML,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
        "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-7,\r\n";
    for (int q = 1; q <= kQuestions; ++q)
        defines += "DEFINE S $Q" + std::to_string(q) + " = $" + std::to_string(9 + q) + "/1-9,\r\n";
    defines += "FINISH DATA,\r\n";
    for (int count : counts) {
        std::string script = defines + "START TABLES,\r\n";
        for (int k = 0; k < count; ++k)
            script += "TABULATE #T" + std::to_string(k + 1) + " = $Q" + std::to_string(1 + k % kQuestions) +
                      " * $Q" + std::to_string(1 + (k / kQuestions + 1 + k) % kQuestions) + ",\r\n";
        bench::WriteBytes(dir + "\\t" + std::to_string(count) + ".stp", script + "FINISH TABLES,\r\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    bench::PrintLoad("at the start");
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string dir = std::string(temp) + "print_phase_bench";
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::vector<int> counts = {20, 100, 400, 1000};
    WriteFiles(dir, counts);
    std::vector<Times> print(counts.size()), whole(counts.size());
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < counts.size(); ++k) {
            // Each round begins with another of the runs.
            const size_t i = (k + (size_t)round) % counts.size();
            double wall = 0;
            const double seconds = RunCl(dir, "t" + std::to_string(counts[i]), &wall);
            if (seconds < 0) {
                printf("no print phase figure for %d tables\n", counts[i]);
                return 1;
            }
            print[i].Add(seconds);
            whole[i].Add(wall);
        }
    printf(
        "print phase of clrun (the run's log, whole milliseconds), %d records, %d rounds, min and median\n",
        kRecords, rounds);
    for (size_t i = 0; i < counts.size(); ++i) {
        const std::string tables = bench::ReadBytes(dir + "\\t" + std::to_string(counts[i]) + " Tables.txt");
        printf(
            "  %5d tables: print phase min %8.1f ms  median %8.1f ms (%.3f ms a table), whole run min %8.1f "
            "ms; / 20 tables x%.2f (min) x%.2f (median)%s; tables file %zu bytes\n",
            counts[i], print[i].Min(), print[i].Median(), print[i].Min() / counts[i], whole[i].Min(),
            print[i].Min() / print[0].Min(), print[i].Median() / print[0].Median(),
            counts[i] == 1000 ? " (goal: at most 50)" : "", tables.size());
    }
    bench::PrintLoad("at the end");
    return 0;
}
