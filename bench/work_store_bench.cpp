// Throughput of the paged work-file store: sequential word writes, a cached re-read, and random word
// reads over four units that together hold eight times as many pages as the cache.
#include <windows.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cl/run/work_store.h"
#include "common/ads.h"

namespace {
// The difference is taken in whole ticks and only then turned into a double, so large counter
// values lose no precision.
double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return (double)(b.QuadPart - a.QuadPart) / (double)f.QuadPart;
}
} // namespace

int main() {
    if (flinit(lpads) != 0) return 1;
    char temp[MAX_PATH + 1];
    GetTempPathA(sizeof temp, temp);
    const int units[4] = {15, 16, 17, 18};
    const int32_t pagesPerUnit = 128; // 4 x 128 pages against 64 slots
    // A page holds 2,048 words of 2 bytes, so a unit has 262,144 words, or 512 KB.
    const int32_t words = pagesPerUnit * 2048;
    std::vector<std::string> names;
    for (int u : units) {
        std::string name = std::string(temp) + "zar_bench_" + std::to_string(u) + ".wrk";
        names.push_back(name);
        if (FLOPEN(lpads, u, name.c_str(), (int)name.size(), FL_CREATE) != 0) return 1;
    }
    std::vector<int16_t> block(1000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (int16_t)i;

    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    for (int u : units) {
        int32_t pos = 1;
        // 262 full blocks and a last one of 144 words. A block is 2,000 bytes, so many of them
        // cross a page boundary; pos carries the place from call to call.
        for (int32_t done = 0; done < words; done += 1000) {
            int32_t n = words - done < 1000 ? words - done : 1000;
            flputwords(lpads, u, pos, block.data(), n, &pos);
        }
    }
    QueryPerformanceCounter(&t1);
    double mb = 4.0 * words * 2 / (1024.0 * 1024.0);
    std::printf("sequential write: %.1f MB in %.3f s, %.1f MB/s\n", mb, Seconds(t0, t1),
                mb / Seconds(t0, t1));

    // One unit's last 60 pages stay in the cache: re-reading them is lookups only.
    int16_t w = 0;
    // 60 pages stay below the 64 slots, and units[3] was written last. Raising this above 64 would
    // turn the lookups into page misses.
    const int32_t hot = 60 * 4096;
    const int32_t base = pagesPerUnit * 4096 - hot;
    QueryPerformanceCounter(&t0);
    long long n = 0;
    // Each pass reads 122,880 words, 2,457,600 in all.
    for (int rep = 0; rep < 20; ++rep)
        for (int32_t p = base + 1; p < base + hot; p += 2, ++n)
            flgetw(lpads, units[3], p, &w, nullptr);
    QueryPerformanceCounter(&t1);
    std::printf("cached word reads: %lld in %.3f s, %.1f million/s\n", n, Seconds(t0, t1),
                n / Seconds(t0, t1) / 1e6);

    // The fixed seed repeats the same positions in every run of a build.
    std::mt19937 rng(7);
    // Positions are bytes counted from 1; the upper bound leaves room for the second byte of the
    // last word.
    std::uniform_int_distribution<int32_t> pick(1, pagesPerUnit * 4096 - 1);
    QueryPerformanceCounter(&t0);
    const int reads = 200000;
    // Units take turns, so the reads spread over all 512 pages, of which the cache holds at most
    // an eighth.
    for (int i = 0; i < reads; ++i)
        flgetw(lpads, units[i % 4], pick(rng), &w, nullptr);
    QueryPerformanceCounter(&t1);
    std::printf("random word reads over %d pages: %d in %.3f s, %.0f per second (mostly page misses)\n",
                4 * pagesPerUnit, reads, Seconds(t0, t1), reads / Seconds(t0, t1));

    // The units are closed first because Windows does not normally delete a file that is still
    // open.
    for (int u : units)
        flclose(lpads, u);
    for (const std::string& name : names)
        DeleteFileA(name.c_str());
    flterm(lpads);
    return 0;
}
