// Serial scan of a large ASCII data file (1,000,000 records of 60 bytes by default) against two reads
// of the same pieces in the same run: a plain read, and a read under the per-piece range locks the
// scan takes. The scan runs with a fresh index (as start-up runs it) and with the index kept from the
// round before; then on files with 1% late serials, 1% re-appended serials and shuffled serials.
// A fresh index is memory new to the process: the first use of as much memory is shown beside them.
// The scan reads and takes lines on threads of its own while its progress box is made, so its floor is
// the slower of the locked read and the box (not their sum); each scan is also set against the locked
// read alone. Those threads are made by the first scan of the process and kept: that scan is shown apart.
// The box's destruction, which comes after the read, is shown alone too.
// Last, silent and positioning SerialFind look-ups on the full index, and the peak memory.
//   serial_scan_bench [records] [shuffled records] [rounds]
#define PSAPI_VERSION 2
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/ads.h"
#include "common/messages.h"
#include "common/punch_codes.h"
#include "questionnaire/project.h"
#include "records/record_locks.h"
#include "records/serial_index.h"
#include "records/serial_scan.h"
#include "records/session.h"

namespace {

using bench::Now;
using bench::Times;

uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The file's serials in file order.
std::vector<int> Ordered(int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = i + 1;
    return v;
}

// 1% of the records saved late: taken out of their place and written at the end.
std::vector<int> Late(int n) {
    std::vector<int> v, late;
    uint32_t seed = 11;
    for (int i = 1; i <= n; ++i)
        (Next(seed) % 100 == 0 ? late : v).push_back(i);
    v.insert(v.end(), late.begin(), late.end());
    return v;
}

// 1% of the records appended again after an update (the earlier copy stays on file).
std::vector<int> Again(int n) {
    std::vector<int> v = Ordered(n);
    uint32_t seed = 13;
    for (int i = 1; i <= n && (int)v.size() < n + n / 100; ++i)
        if (Next(seed) % 100 == 0) v.push_back(i);
    return v;
}

std::vector<int> Shuffled(int n) {
    std::vector<int> v = Ordered(n);
    uint32_t seed = 17;
    for (int i = n - 1; i > 0; --i)
        std::swap(v[i], v[Next(seed) % (uint32_t)(i + 1)]);
    return v;
}

void WriteDataFile(const std::string& path, const std::vector<int>& serials) {
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::string block;
    char line[80];
    for (size_t i = 0; i < serials.size(); ++i) {
        snprintf(line, sizeof line, "%07d%051d\r\n", serials[i], (int)i);
        block += line;
        if (block.size() > (1 << 20) || i + 1 == serials.size()) {
            DWORD w;
            WriteFile(out, block.data(), (DWORD)block.size(), &w, nullptr);
            block.clear();
        }
    }
    CloseHandle(out);
}

struct Bench {
    DDS* dds = nullptr;
    std::string dir, path;
    int rounds = 5;

    void Open(const std::vector<int>& serials) {
        Close();
        WriteDataFile(path, serials);
        strcpy(dds->szDataFile, path.c_str());
        dds->hDataFile = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    void Close() {
        if (dds->hDataFile != INVALID_HANDLE_VALUE) CloseHandle(dds->hDataFile);
        dds->hDataFile = INVALID_HANDLE_VALUE;
    }
    void FreeIndex() {
        if (dds->hglbSerialMain) GlobalFree(dds->hglbSerialMain);
        dds->hglbSerialMain = nullptr;
        dds->nSerialMainAlloc = 0;
        dds->nSerialMain = 0;
    }
    // One scan; the report file is not kept.
    double Scan(bool fresh) {
        if (fresh) FreeIndex();
        double t0 = Now();
        int rc = SerialScanMain(nullptr, dds, 1);
        double t1 = Now();
        if (dds->szScanReport[0]) DeleteFileA(dds->szScanReport);
        if (rc != 0) {
            printf("scan failed\n");
            exit(2);
        }
        return t1 - t0;
    }
    // Memory as large as the index of rows records, allocated as the scan does and each page written once.
    double FirstUse(int rows) {
        const double t = bench::FirstUse((SIZE_T)rows * sizeof(SerialItem), GMEM_ZEROINIT);
        if (t < 0) exit(5);
        return t;
    }
    // The scan's progress box made, given its first stage and destroyed (nothing without a display);
    // *destroyed: the destruction alone.
    double Box(double* destroyed) {
        double t0 = Now();
        int opened = RebuildBoxOpen(nullptr, "Scanning data file for serial numbers");
        RebuildBoxStage("Start scan");
        double t1 = Now();
        RebuildBoxClose(opened);
        double t2 = Now();
        *destroyed = t2 - t1;
        return t2 - t0;
    }
    // The locked read on a thread of its own while the box is made here, as the scan overlaps them, then
    // the box destroyed: both contend for the same server. *readMs: the read alone in that time.
    double ReadBesideBox(double* readMs) {
        struct Job {
            Bench* b;
            double ms;
            static DWORD WINAPI Run(void* p) {
                Job& j = *(Job*)p;
                long long total = 0;
                j.ms = j.b->Read(true, &total) * 1000;
                return 0;
            }
        } job{this, 0};
        double t0 = Now();
        HANDLE reader = CreateThread(nullptr, 0, Job::Run, &job, 0, nullptr);
        if (reader == nullptr) exit(8);
        int opened = RebuildBoxOpen(nullptr, "Scanning data file for serial numbers");
        RebuildBoxStage("Start scan");
        WaitForSingleObject(reader, INFINITE);
        CloseHandle(reader);
        RebuildBoxClose(opened);
        *readMs = job.ms;
        return Now() - t0;
    }
    // Reads of the scan's pieces, with or without its range locks: each piece from where the lines of
    // the one before end (past its last LF, in this file of CR LF lines), as the scan reads them.
    double Read(bool locked, long long* total) {
        double t0 = Now();
        *total = 0;
        int32_t offset = 0;
        for (;;) {
            if (locked && LockDataRange(nullptr, dds, offset, offset + SCAN_PIECE - 1, 0) != 0) exit(4);
            LARGE_INTEGER at;
            at.QuadPart = offset;
            SetFilePointerEx(dds->hDataFile, at, nullptr, FILE_BEGIN);
            DWORD got = 0;
            ReadFile(dds->hDataFile, dds->DataRead, SCAN_PIECE, &got, nullptr);
            if (locked) UnlockDataRange(nullptr, dds, offset, offset + SCAN_PIECE - 1);
            *total += got;
            if (got < (DWORD)SCAN_PIECE) break;
            int32_t used = (int32_t)got;
            while (used > 0 && dds->DataRead[used - 1] != '\n')
                --used;
            if (used == 0) exit(6);
            offset += used;
        }
        return Now() - t0;
    }
    // The index's rows written once: as many bytes as the rows of `rows` records, in memory already in
    // use (as a kept index is); freed before the scan.
    double WriteRows(int rows) {
        const size_t bytes = (size_t)rows * sizeof(SerialItem);
        // Given back to the system after, so the fresh index is not laid in memory already used.
        char* block = (char*)VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (block == nullptr) exit(5);
        memset(block, 1, bytes);
        double t0 = Now();
        memset(block, 2, bytes);
        double t1 = Now();
        if (((volatile char*)block)[bytes / 2] != 2) exit(7);
        VirtualFree(block, 0, MEM_RELEASE);
        return t1 - t0;
    }
};

void Print(const char* what, const Times& t, double refMin, double refMedian, const char* refName) {
    printf("  %-34s min %9.1f ms  median %9.1f ms   %s x%.2f (min) x%.2f (median)\n", what, t.Min(),
           t.Median(), refName, t.Min() / refMin, t.Median() / refMedian);
}

} // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? atoi(argv[1]) : 1000000;
    const int shuffled = argc > 2 ? atoi(argv[2]) : records;
    SetHostCallbacks(nullptr, [](const char* text, UINT) -> const char* {
        fprintf(stderr, "box: %s\n", text);
        return "C";
    });
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    Bench b;
    if (argc > 3) b.rounds = atoi(argv[3]);
    b.dir = std::string(tmp) + "zarpo_scan_bench_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(b.dir.c_str(), nullptr);
    b.path = b.dir + "\\Bench.asc";
    PunchTableInit(lpads);
    memset(lpads->cSwitch, ' ', sizeof lpads->cSwitch);
    lpads->cSwitch[6] = 'A';
    lpads->cSwitch[11] = 'S';
    lpads->nSerialLocation = 1;
    lpads->nSerialWidth = 7;
    lpads->nRecordLength = 58;
    strcpy(lpads->szStartDir, b.dir.c_str());
    b.dds = DataStructureAlloc(nullptr);
    b.dds->bAsciiData = 1;
    b.dds->nMinLine = 7;
    b.dds->nColumnExtent = 58;
    b.dds->hDataFile = INVALID_HANDLE_VALUE;
    b.dds->DataRead = (char*)malloc(DATA_READ_SIZE);

    printf("serial scan, %d records of 60 bytes, %d rounds, min and median\n", records, b.rounds);
    bench::PrintLoad("at the start");
    b.Open(Ordered(records));
    LARGE_INTEGER size;
    GetFileSizeEx(b.dds->hDataFile, &size);
    printf("  file %lld bytes in pieces of %d bytes\n", (long long)size.QuadPart, (int)SCAN_PIECE);

    // Warm the cache, then time the two references and the two scans in turn.
    long long total = 0;
    b.Read(false, &total);
    if (total < size.QuadPart) return 1;
    Times plain, locked, fresh, kept, firstUse, box, floor, rowsWritten, destroyed, after, beside, besideRead;
    for (int r = 0; r < b.rounds; ++r) {
        plain.Add(b.Read(false, &total));
        locked.Add(b.Read(true, &total));
        b.FreeIndex(); // not beside the index, which would count in the peak
        firstUse.Add(b.FirstUse(records));
        double gone = 0;
        const double made = b.Box(&gone);
        box.Add(made);
        destroyed.Add(gone);
        // The scan reads on its own thread while the box is made: the slower of the two bounds it.
        floor.Add(std::max(locked.ms.back() / 1000, made));
        // The box is destroyed only once the file is read.
        after.Add(std::max(locked.ms.back() / 1000, made - gone) + gone);
        double readMs = 0;
        beside.Add(b.ReadBesideBox(&readMs));
        besideRead.Add(readMs / 1000);
        rowsWritten.Add(b.WriteRows(records));
        fresh.Add(b.Scan(true));
        kept.Add(b.Scan(false));
        if (b.dds->nSerialMain != records) {
            printf("scan found %d records\n", b.dds->nSerialMain);
            return 3;
        }
    }
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    printf("  %-34s min %9.1f ms  median %9.1f ms\n", "plain read of the pieces", plain.Min(),
           plain.Median());
    printf("  %-34s min %9.1f ms  median %9.1f ms   plain x%.2f (min)\n", "locked read of the pieces",
           locked.Min(), locked.Median(), locked.Min() / plain.Min());
    Print("first use of the index's memory", firstUse, locked.Min(), locked.Median(), "locked");
    printf("  %-34s min %9.1f ms  median %9.1f ms   (%s)\n", "progress box made and destroyed", box.Min(),
           box.Median(),
           hwndRebuild == nullptr && box.Min() < 1 ? "no display: no box" : "as the scan makes it");
    printf("  %-34s min %9.1f ms  median %9.1f ms\n", "  of which destroyed", destroyed.Min(),
           destroyed.Median());
    // Work the scan does beside its reading, shown alone: not added to the floor.
    Print("rows written once (memset)", rowsWritten, locked.Min(), locked.Median(), "locked");
    Print("floor: max(locked read, box)", floor, locked.Min(), locked.Median(), "locked");
    Print("scan, kept index (goal x1.3)", kept, floor.Min(), floor.Median(), "floor ");
    Print("scan, kept index", kept, locked.Min(), locked.Median(), "locked");
    // Not the goal's floor: the box's destruction after the read, which no scan can overlap.
    Print("max(locked, box made) + destroyed", after, locked.Min(), locked.Median(), "locked");
    Print("scan, kept index", kept, after.Min(), after.Median(), "that  ");
    // The machine's floor for the work as the scan overlaps it: the locked read and the box's making at
    // once, on the same server, then the destruction.
    Print("locked read beside the box made", beside, locked.Min(), locked.Median(), "locked");
    Print("  of which the read", besideRead, locked.Min(), locked.Median(), "locked");
    Print("scan, kept index", kept, beside.Min(), beside.Median(), "beside");
    Print("scan, fresh index", fresh, floor.Min(), floor.Median(), "floor ");
    Print("scan, fresh index", fresh, locked.Min(), locked.Median(), "locked");
    printf("  %-34s     %9.1f ms                      fresh  x%.2f (median; its threads made)\n",
           "scan, first of the process", fresh.ms[0], fresh.ms[0] / fresh.Median());
    printf("  peak working set %.1f MB, peak private bytes %.1f MB (index %d rows allocated, %.1f MB)\n",
           pmc.PeakWorkingSetSize / 1048576.0, pmc.PeakPagefileUsage / 1048576.0, b.dds->nSerialMainAlloc,
           b.dds->nSerialMainAlloc * (double)sizeof(SerialItem) / 1048576.0);

    // Look-ups on the full index: silent (as the insert merge calls it) and positioning.
    {
        uint32_t seed = 5;
        const int lookups = 20000;
        int found = 0;
        double t0 = Now();
        for (int i = 0; i < lookups; ++i)
            found += SerialFind(nullptr, b.dds, 1 + Next(seed) % (uint32_t)records, -1) >= 0;
        double t1 = Now();
        for (int i = 0; i < lookups; ++i)
            found += SerialFind(nullptr, b.dds, 1 + Next(seed) % (uint32_t)records, 0) >= 0;
        double t2 = Now();
        printf("  SerialFind on %d rows: silent %.2f us, positioning %.2f us a look-up (%d found)\n",
               b.dds->nSerialMain, (t1 - t0) / lookups * 1e6, (t2 - t1) / lookups * 1e6, found);
    }

    // Files whose serials are not in order; ratios against the ordered scan with a fresh index.
    struct Variant {
        const char* name;
        std::vector<int> (*make)(int);
        int n;
    } variants[] = {{"1% late serials", Late, records},
                    {"1% serials appended again", Again, records},
                    {"shuffled serials", Shuffled, shuffled}};
    for (const Variant& v : variants) {
        if (v.n <= 0) continue;
        b.Open(v.make(v.n));
        Times t;
        double spent = 0;
        for (int r = 0; r < b.rounds && (r < 1 || spent < 20.0); ++r) {
            double s = b.Scan(true);
            spent += s;
            t.Add(s);
        }
        char what[80];
        snprintf(what, sizeof what, "scan, %s (%d)", v.name, v.n);
        // The ordered reference at another size is taken as linear in the records.
        double scale = (double)v.n / records;
        Print(what, t, fresh.Min() * scale, fresh.Median() * scale, "ordered");
    }

    bench::PrintLoad("at the end");
    b.Close();
    b.FreeIndex();
    DataStructureFree(nullptr, b.dds);
    DeleteFileA(b.path.c_str());
    RemoveDirectoryA(b.dir.c_str());
    return 0;
}
