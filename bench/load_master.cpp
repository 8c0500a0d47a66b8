// Loads master files of 2,000 and 20,000 entries and compares each load with a ReadWholeFile and a bare
// ReadFile of the same bytes in the same run (min and median of the rounds), and the two loads with
// each other (a linear load takes about ten times as long for ten times the entries). The progress box
// every load opens and closes is also timed alone, and the load is shown without it; the floor of a load
// is the bare read plus the box. A load again of the same project (a reload) uses the blocks of the load
// before; a first load (after the project's memory was freed, as at a program's start) writes memory new
// to the process, whose first use is timed alone and shown as a floor line of its own.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/ads.h"
#include "common/messages.h"
#include "common/text_files.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"

namespace {

using bench::Now;
using bench::Times;
using bench::UnexpectedBox;

// A questionnaire of 2,000 entries: single and multiple questions with responses, grids, filters,
// variables and tables.
std::string MakeMasterFile(int entries) {
    std::string s = "\xEF\xBB\xBF"
                    "C Q [Bench] Benchmark questionnaire\r\nC O 1234567890\r\nC S 1L5\r\nC L " +
                    std::to_string(entries) + "\r\nC V 25.1\r\n";
    int column = 10;
    for (int i = 0; i < entries; ++i) {
        char name[32];
        switch (i % 5) {
        case 0:
        case 1:
            snprintf(name, sizeof name, "Q%d", i);
            s += "Q B\r\nQ [" + std::string(name) + "] Question text of " + name + "\r\nT " +
                 (i % 5 ? "M" : "S") + "\r\nL " + std::to_string(column) + "L0\r\nS E B\r\n";
            for (int r = 1; r <= 8; ++r)
                s += "R Response " + std::to_string(r) + "\r\n";
            s += "Q E\r\n";
            column += 2;
            break;
        case 2:
            snprintf(name, sizeof name, "G%d", i);
            s += "G B [" + std::string(name) + "] Grid text\r\nT V\r\nG Q\r\nQ [" + name +
                 "a] Part one\r\nT S\r\nL " + std::to_string(column) + "L0\r\nE First\r\nE Second\r\nQ [" +
                 name + "b] Part two\r\nE Third\r\nG R\r\nR Yes\r\nR No\r\nG E\r\n";
            column += 4;
            break;
        case 3:
            snprintf(name, sizeof name, "F%d", i);
            s += "F B\r\nF [" + std::string(name) + "] Filter\r\nY Q" + std::to_string(i - 3) +
                 "/1\r\nF E\r\n";
            break;
        default:
            snprintf(name, sizeof name, "T%d", i);
            s += "K B B\r\nK N [" + std::string(name) + "] Table\r\nK T D\r\nK H [Q" + std::to_string(i - 4) +
                 "] Rows\r\nK V [Q" + std::to_string(i - 3) + "] Columns\r\nK E E\r\n";
            break;
        }
    }
    return s + "Z \r\n";
}

// Memory new to the process, allocated as the load allocates it and each page written once: the first
// use of as much memory as the load's image and entry index take.
double FirstUse(SIZE_T bytes) {
    return std::max(0.0, bench::FirstUse(bytes, 0));
}

struct Result {
    Times load, read, bare, box, firstUse, first;
    int entries = 0;
};

// Writes the file, then times the load, ReadWholeFile and a bare read in turn.
bool Measure(const std::string& dir, int entries, int rounds, Result* out) {
    std::string path = dir + "\\Bench.zdf";
    std::string text = MakeMasterFile(entries);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(h, text.data(), (DWORD)text.size(), &n, nullptr);
    CloseHandle(h);
    strcpy(szProjectPath, path.c_str());
    strcpy(szProjectName, "Bench.zdf");
    strcpy(lpads->szStartDir, dir.c_str());
    std::vector<char> bytes(text.size() + 16);
    for (int r = 0; r <= rounds; ++r) {
        double t0 = Now();
        if (MasterFileLoad(nullptr, 0) != 0) {
            printf("load failed\n");
            return false;
        }
        double t1 = Now();
        out->entries = nEntries;
        HGLOBAL hglb = nullptr;
        int found = 0;
        FILETIME ft;
        double t2 = Now();
        int len =
            ReadWholeFile(nullptr, path.c_str(), 0, TEXT_LOCALE, &found, INVALID_HANDLE_VALUE, &hglb, &ft);
        double t3 = Now();
        if (hglb) GlobalFree(hglb);
        if (len < 0) return false;
        double t4 = Now();
        HANDLE f =
            CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD got = 0;
        ReadFile(f, bytes.data(), (DWORD)bytes.size(), &got, nullptr);
        CloseHandle(f);
        double t5 = Now();
        if (got != text.size()) return false;
        // The progress box as the load shows it.
        int opened = RebuildBoxOpen(nullptr, "Loading from the master file (zdf)");
        for (const char* stage : {"Startup", "Global", "Entries", "All done"})
            RebuildBoxStage(stage);
        RebuildBoxClose(opened);
        double t6 = Now();
        const double touch = FirstUse(text.size() + (SIZE_T)nEntries * sizeof(EDS));
        FreeProjectMemory(nullptr);
        double t7 = Now();
        if (MasterFileLoad(nullptr, 0) != 0) return false;
        double t8 = Now();
        if (r == 0) continue; // the first round warms the cache
        out->first.Add(t8 - t7);
        out->firstUse.Add(touch);
        out->load.Add(t1 - t0);
        out->read.Add(t3 - t2);
        out->bare.Add(t5 - t4);
        out->box.Add(t6 - t5);
    }
    FreeProjectMemory(nullptr);
    printf("master file of %d entries (%zu bytes), %d entries loaded\n", entries, text.size(), out->entries);
    printf("  MasterFileLoad, reload   min %8.2f ms  median %8.2f ms   (the blocks of the load before used "
           "again)\n",
           out->load.Min(), out->load.Median());
    printf(
        "  ReadWholeFile            min %8.2f ms  median %8.2f ms   load / ReadWholeFile x%.2f (min) x%.2f "
        "(median)\n",
        out->read.Min(), out->read.Median(), out->load.Min() / out->read.Min(),
        out->load.Median() / out->read.Median());
    printf("  bare ReadFile            min %8.2f ms  median %8.2f ms   load / bare read x%.1f (min), "
           "ReadWholeFile / bare read x%.1f (min) x%.1f (median)\n",
           out->bare.Min(), out->bare.Median(), out->load.Min() / out->bare.Min(),
           out->read.Min() / out->bare.Min(), out->read.Median() / out->bare.Median());
    printf("  progress box alone       min %8.2f ms  median %8.2f ms   load less the box / ReadWholeFile "
           "x%.2f (min) "
           "x%.2f (median)\n",
           out->box.Min(), out->box.Median(), (out->load.Min() - out->box.Min()) / out->read.Min(),
           (out->load.Median() - out->box.Median()) / out->read.Median());
    Times withBox, bareBox;
    for (size_t i = 0; i < out->read.ms.size(); ++i) {
        withBox.ms.push_back(out->read.ms[i] + out->box.ms[i]);
        bareBox.ms.push_back(out->bare.ms[i] + out->box.ms[i]);
    }
    printf(
        "  ReadWholeFile + box      min %8.2f ms  median %8.2f ms   load / (ReadWholeFile + box) x%.2f (min) "
        "x%.2f (median)\n",
        withBox.Min(), withBox.Median(), out->load.Min() / withBox.Min(),
        out->load.Median() / withBox.Median());
    printf(
        "  floor: bare read + box   min %8.2f ms  median %8.2f ms   load / floor x%.2f (min) x%.2f (median)"
        "   goal: at most 3\n",
        bareBox.Min(), bareBox.Median(), out->load.Min() / bareBox.Min(),
        out->load.Median() / bareBox.Median());
    // The first load in a process uses memory new to it: the image and the index are written page by page.
    Times withMemory;
    for (size_t i = 0; i < bareBox.ms.size(); ++i)
        withMemory.ms.push_back(bareBox.ms[i] + out->firstUse.ms[i]);
    printf(
        "  first use of %.1f MB     min %8.2f ms  median %8.2f ms   (as much new memory as the image and the "
        "index hold)\n",
        (text.size() + (double)out->entries * sizeof(EDS)) / 1048576.0, out->firstUse.Min(),
        out->firstUse.Median());
    printf("  floor of a first load    min %8.2f ms  median %8.2f ms   (floor + first use)\n",
           withMemory.Min(), withMemory.Median());
    printf(
        "  MasterFileLoad, first    min %8.2f ms  median %8.2f ms   first load / its floor x%.2f (min) x%.2f "
        "(median); / floor (bare read + box) x%.2f (min)\n",
        out->first.Min(), out->first.Median(), out->first.Min() / withMemory.Min(),
        out->first.Median() / withMemory.Median(), out->first.Min() / bareBox.Min());
    DeleteFileA(path.c_str());
    return out->entries == entries;
}

} // namespace

int main(int argc, char** argv) {
    SetHostCallbacks(nullptr, UnexpectedBox);
    strcpy(lpads->szShortVersion, "25.1");
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string dir = std::string(tmp) + "zq_bench_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    bench::PrintLoad("at the start");
    Result small, large;
    bool ok = Measure(dir, 2000, rounds, &small) && Measure(dir, 20000, rounds, &large);
    if (ok)
        printf("20,000 entries / 2,000 entries: x%.1f (min) x%.1f (median)\n",
               large.load.Min() / small.load.Min(), large.load.Median() / small.load.Median());
    bench::PrintLoad("at the end");
    RemoveDirectoryA(dir.c_str());
    return ok ? 0 : 1;
}
