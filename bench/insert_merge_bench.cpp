// Copy pass of an insert-file merge into a main data file of 40,000 records (serials 2, 4, ...), with
// the copied records' serials among those on file against the same number of serials above them all
// (rows added at the end of the index), in the same run.
//   insert_merge_bench [records copied] [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "../tests/records/fixtures/recio/session_fixture.h"
#include "questionnaire/project.h"
#include "records/insert_merge.h"
#include "records/record_io.h"
#include "records/serial_scan.h"

namespace {

using bench::Now;
using bench::ReadBytes;
using bench::Times;
using bench::WriteBytes;

// Lines of the record written for serial 1, with each serial put into its first five columns.
std::string Lines(const std::string& record, const std::vector<int>& serials) {
    std::string out;
    out.reserve(record.size() * serials.size());
    char text[8];
    for (int s : serials) {
        snprintf(text, sizeof text, "%05d", s);
        std::string r = record;
        memcpy(&r[0], text, 5);
        out += r;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const int copied = argc > 1 ? atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;
    const int records = 40000;
    recio::Session s(true, false);
    DDS* dds = s.dds;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = std::string(temp) + "zarpo_insert_bench_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    strcpy(lpads->szStartDir, dir.c_str());
    projset.szJobNumber[0] = 0;
    std::string data = dir + "\\Main.asc", insert = dir + "\\Insert.asc";

    // One record as the writer lays it out.
    strcpy(dds->szDataFile, data.c_str());
    dds->hDataFile = CreateFileA(data.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    s.NewKey(1);
    s.Set(recio::ValuesFor(1));
    if (PackRecord(nullptr, dds) != 0 || WriteRecord(nullptr, dds, SERIAL_FILE_MAIN, 0) != 0) {
        printf("could not write a record\n");
        return 2;
    }
    CloseHandle(dds->hDataFile);
    dds->hDataFile = INVALID_HANDLE_VALUE;
    std::string record = ReadBytes(data);

    std::vector<int> onFile(records);
    for (int i = 0; i < records; ++i)
        onFile[i] = 2 * (i + 1);
    const std::string mainBytes = Lines(record, onFile);
    std::vector<int> among(copied), above(copied);
    uint32_t seed = 7;
    for (int i = 0; i < copied; ++i) {
        seed = seed * 1664525u + 1013904223u;
        among[i] = 2 * (int)((seed >> 8) % records) + 1; // odd: not on file
        above[i] = 2 * records + 1 + i;
    }
    std::sort(among.begin(), among.end());
    among.erase(std::unique(among.begin(), among.end()), among.end());
    // Shuffled back into the order an insert file from elsewhere has.
    for (size_t i = among.size(); i > 1; --i) {
        seed = seed * 1664525u + 1013904223u;
        std::swap(among[i - 1], among[(seed >> 8) % i]);
    }
    above.resize(among.size());

    auto merge = [&](const std::vector<int>& serials) {
        WriteBytes(data, mainBytes);
        WriteBytes(insert, Lines(record, serials));
        strcpy(dds->szInsertFile, insert.c_str());
        dds->hDataFile = CreateFileA(data.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (SerialScanMain(nullptr, dds, 1) != 0) exit(3);
        if (dds->szScanReport[0]) DeleteFileA(dds->szScanReport);
        dds->bInsertNewSerial = 0;
        double t0 = Now();
        int rc = InsertDataFile(nullptr, dds, 12);
        double t1 = Now();
        DeleteFileA(dds->szInsertReport);
        if (rc != 0 || dds->nInsertCopied != (int64_t)serials.size() ||
            dds->nSerialMain != records + (int32_t)serials.size()) {
            printf("merge failed\n");
            exit(4);
        }
        CloseHandle(dds->hDataFile);
        dds->hDataFile = INVALID_HANDLE_VALUE;
        return t1 - t0;
    };

    Times end, mid;
    for (int r = 0; r < rounds; ++r) {
        end.Add(merge(above));
        mid.Add(merge(among));
    }
    printf(
        "insert merge (copy pass), %d records copied into a file of %d records, %d rounds, min and median\n",
        (int)among.size(), records, rounds);
    printf("  serials above those on file  min %9.1f ms  median %9.1f ms\n", end.Min(), end.Median());
    printf(
        "  serials among those on file  min %9.1f ms  median %9.1f ms   above x%.2f (min) x%.2f (median)\n",
        mid.Min(), mid.Median(), mid.Min() / end.Min(), mid.Median() / end.Median());
    DeleteFileA(data.c_str());
    DeleteFileA(insert.c_str());
    RemoveDirectoryA(dir.c_str());
    return 0;
}
