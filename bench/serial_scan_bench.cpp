// Serial scan of a 1,000,000-record data file against a plain sequential read of the same file.
#define PSAPI_VERSION 2
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "common/punch_codes.h"
#include "records/serial_scan.h"
#include "records/session.h"

namespace {
double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return (double)(b.QuadPart - a.QuadPart) / (double)f.QuadPart;
}
} // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? atoi(argv[1]) : 1000000;
    SetHostCallbacks(nullptr, [](const char* text, UINT) -> const char* {
        fprintf(stderr, "box: %s\n", text);
        return "C";
    });
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string dir = std::string(tmp) + "zarpo_scan_bench_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string path = dir + "\\Bench.asc";
    {
        // Records of 60 columns: serial, then filler.
        HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        std::string block;
        char line[80];
        for (int i = 1; i <= records; ++i) {
            snprintf(line, sizeof line, "%07d%051d\r\n", i, i);
            block += line;
            if (block.size() > (1 << 20) || i == records) {
                DWORD w;
                WriteFile(out, block.data(), (DWORD)block.size(), &w, nullptr);
                block.clear();
            }
        }
        CloseHandle(out);
    }
    PunchTableInit(lpads);
    memset(lpads->cSwitch, ' ', sizeof lpads->cSwitch);
    lpads->cSwitch[6] = 'A';
    lpads->cSwitch[11] = 'S';
    lpads->nSerialLocation = 1;
    lpads->nSerialWidth = 7;
    lpads->nRecordLength = 58;
    strcpy(lpads->szStartDir, dir.c_str());
    DDS* dds = DataStructureAlloc(nullptr);
    dds->bAsciiData = 1;
    dds->nMinLine = 7;
    dds->nColumnExtent = 58;
    strcpy(dds->szDataFile, path.c_str());
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    dds->hDataFile = h;
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);

    // Plain sequential read in the same piece size, for comparison (the file is in the cache for both).
    std::vector<char> buffer(SCAN_PIECE);
    double plain = 1e9;
    for (int round = 0; round < 3; ++round) {
        LARGE_INTEGER a, b, zero = {};
        QueryPerformanceCounter(&a);
        SetFilePointerEx(h, zero, nullptr, FILE_BEGIN);
        DWORD got = 0;
        long long total = 0;
        while (ReadFile(h, buffer.data(), SCAN_PIECE, &got, nullptr) && got > 0)
            total += got;
        QueryPerformanceCounter(&b);
        if (Seconds(a, b) < plain) plain = Seconds(a, b);
        if (total != size.QuadPart) return 1;
    }
    double scan = 1e9;
    for (int round = 0; round < 3; ++round) {
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        if (SerialScanMain(nullptr, dds, 1) != 0) return 2;
        QueryPerformanceCounter(&b);
        if (Seconds(a, b) < scan) scan = Seconds(a, b);
        if (dds->nSerialMain != records) {
            printf("scan found %d records\n", dds->nSerialMain);
            return 3;
        }
    }
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    printf("serial scan of %d records (%lld bytes): %.3f s, %.0f records/s\n", records,
           (long long)size.QuadPart, scan, records / scan);
    printf("plain ReadFile of the same file: %.3f s; scan / plain read = %.2f\n", plain, scan / plain);
    printf("peak working set %.1f MB (index %d rows x %d bytes = %.1f MB)\n",
           pmc.PeakWorkingSetSize / 1048576.0, dds->nSerialMainAlloc, (int)sizeof(SerialItem),
           dds->nSerialMainAlloc * 40.0 / 1048576.0);
    CloseHandle(h);
    dds->hDataFile = INVALID_HANDLE_VALUE;
    DataStructureFree(nullptr, dds);
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
    return 0;
}
