// Real copies of the program killed at random moments while they issue serials and append records,
// rebuild the data file and save the master file, and copies that meet a full disk: nothing reported
// saved is lost, no serial is given twice, and no file is left incomplete under its own name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../records/fixtures/recio/session_fixture.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "records/project_files.h"
#include "records/record_io.h"
#include "records/serial_index.h"
#include "records/serial_scan.h"
#include "support/box_host.h"
#include "support/child_process.h"
#include "support/scratch.h"

namespace {

struct Counts {
    int rounds = 0, kills = 0;
    long reported = 0, intact = 0, duplicated = 0, incomplete = 0;
    long failedWrites = 0, leftovers = 0;
    std::string fullDiskMessage;
};

PROCESS_INFORMATION Start(const std::string& args) {
    std::string cmd = std::string("\"") + ZARPO_BINARY_DIR + "\\fault_child.exe\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    EXPECT_TRUE(StartProcess(&cmd[0], FALSE, 0, nullptr, &si, &pi))
        << cmd << " (error " << GetLastError() << ")";
    return pi;
}

// Kills the copy when it is still running; true when it was.
bool Kill(PROCESS_INFORMATION& pi) {
    if (WaitForSingleObject(pi.hProcess, 0) != WAIT_TIMEOUT) return false;
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 30000);
    return true;
}

void Finish(PROCESS_INFORMATION& pi) {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 180000), WAIT_OBJECT_0) << "a copy hangs";
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::string text = ReadBytes(path), line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return out; // a last line without its end was cut by the kill: not reported
}

std::string Quote(const std::string& s) {
    return "\"" + s + "\"";
}

// Scans the data file as a new copy of the program would and reads back every reported record.
// onFile: the records the scan finds (also those saved by a copy killed before it could log them).
void CheckData(const std::string& data, const std::set<int64_t>& reported, Counts& c, int* onFile = nullptr) {
    recio::Session s(true, false);
    DDS* dds = s.dds;
    strcpy(dds->szDataFile, data.c_str());
    VerbatimFileName(dds);
    HistoryFileName(nullptr, dds);
    BoxHost host({"O", "O", "O"});
    ASSERT_EQ(DataOpen(nullptr, dds), 0);
    dds->DataRead = (char*)malloc(DATA_READ_SIZE);
    ASSERT_EQ(SerialScanMain(nullptr, dds, 1), 0);
    std::string report = dds->szScanReport[0] ? ReadBytes(dds->szScanReport) : "";
    if (dds->szScanReport[0]) DeleteFileA(dds->szScanReport);
    for (size_t at = report.find("Duplicate serial"); at != std::string::npos;
         at = report.find("Duplicate serial", at + 1))
        c.duplicated++;
    long intact = 0;
    for (int64_t serial : reported) {
        int row = SerialFind(nullptr, dds, serial, -1);
        if (row < 0) continue;
        SerialIndexSelect(nullptr, dds, row);
        if (ReadRecord(nullptr, dds, SERIAL_FILE_MAIN) != 0) continue;
        UnpackRecord(nullptr, dds);
        if (s.Get() == recio::ValuesFor(serial)) ++intact;
    }
    if (onFile != nullptr) *onFile = intact == (long)reported.size() ? dds->nSerialMain : -1;
    c.intact = intact;
    std::string bytes = ReadBytes(data);
    EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << "the data file ends inside a line";
    DataClose(nullptr, dds, 0);
}

} // namespace

TEST(FaultInjection, KilledCopiesAndAFullDiskLoseNothingReported) {
    ScratchDir dir("faults");
    strcpy(lpads->szStartDir, dir.Dir().c_str());
    srand(20);
    Counts c;
    std::string data = dir.Path("Main.asc"), zsn = dir.Path("Main.zsn");
    WriteBytes(data, "");
    WriteBytes(zsn, "LastIssuedSerial=0\r\n");
    std::set<int64_t> reported;
    std::map<int64_t, int> timesReported;
    int logNo = 0;

    auto collect = [&](const std::string& log) {
        for (const std::string& line : Lines(log)) {
            if (line.rfind("FAIL", 0) == 0) {
                c.failedWrites++;
                if (c.fullDiskMessage.empty()) c.fullDiskMessage = line;
                continue;
            }
            int64_t serial = atoll(line.c_str());
            if (serial <= 0) continue;
            if (++timesReported[serial] == 2) c.duplicated++;
            reported.insert(serial);
        }
    };

    // Appends and serial issue: four copies at once, two of them killed at a random moment.
    for (int round = 0; round < 6; ++round, ++c.rounds) {
        std::vector<PROCESS_INFORMATION> copies;
        std::vector<std::string> logs;
        for (int i = 0; i < 4; ++i) {
            logs.push_back(dir.Path("append" + std::to_string(logNo++) + ".log"));
            copies.push_back(Start("append " + Quote(data) + " " + Quote(zsn) + " 40 " + Quote(logs.back())));
        }
        Sleep(100 + rand() % 500);
        for (int i = 0; i < 2; ++i)
            if (Kill(copies[(round + i) % 4])) c.kills++;
        for (auto& pi : copies)
            Finish(pi);
        for (const std::string& log : logs)
            collect(log);
    }
    int records = 0;
    CheckData(data, reported, c, &records);
    EXPECT_EQ(c.intact, (long)reported.size());

    // Rebuilds killed part-way: the data file's name always holds the whole file.
    for (int round = 0; round < 5; ++round, ++c.rounds) {
        std::string log = dir.Path("rebuild" + std::to_string(round) + ".log");
        PROCESS_INFORMATION pi = Start("rebuild " + Quote(data) + " 20 " + Quote(log));
        Sleep(50 + rand() % 400);
        if (Kill(pi)) c.kills++;
        Finish(pi);
        {
            BoxHost host({"O"});
            c.leftovers += RebuildLeftoverCheck(nullptr, data.c_str());
        }
        int now = 0;
        CheckData(data, reported, c, &now);
        if (now != records) {
            printf("After rebuild round %d: %d records on file, %d before\n", round, now, records);
            c.incomplete++;
        }
    }

    // Master-file saves killed part-way: the master file is always the old or the new one.
    std::string master = dir.Path("Study.zdf");
    WriteBytes(master, "C Q [Study] A\r\nQ B\r\nQ [Q1] One\r\nT S\r\nL 10L0\r\nR Yes\r\nQ E\r\nZ \r\n");
    for (int round = 0; round < 5; ++round, ++c.rounds) {
        std::string log = dir.Path("save" + std::to_string(round) + ".log");
        PROCESS_INFORMATION pi = Start("save " + Quote(master) + " 30 " + Quote(log));
        Sleep(50 + rand() % 400);
        if (Kill(pi)) c.kills++;
        Finish(pi);
        lstrcpynA(szProjectPath, master.c_str(), sizeof szProjectPath);
        strcpy(szProjectName, "Study.zdf");
        strcpy(lpads->szStartDir, dir.Dir().c_str());
        BoxHost host({"O", "O"});
        bool ok =
            MasterFileLoad(nullptr, 0) == 0 && nEntries == 1 &&
            (strcmp(projset.szTitle, "A") == 0 || std::string(projset.szTitle) == std::string(200, 'B'));
        for (size_t i = 0; i < host.Count(); ++i) {
            if (host.Text(i).find("were found and removed") != std::string::npos) {
                c.leftovers++;
            } else {
                printf("After save round %d: %s\n", round, host.Text(i).c_str());
                ok = false;
            }
        }
        if (!ok) {
            printf("After save round %d: title [%.20s], %d entries\n", round, projset.szTitle, (int)nEntries);
            c.incomplete++;
        }
        FreeProjectMemory(nullptr);
    }

    // A full disk: a small volume that the copies fill. Each failed save names the file and the system's
    // reason, and nothing is left half-written at the end of the file.
    const char* small = getenv("ZARPO_SMALL_VOLUME");
    if (small != nullptr && small[0] != 0) {
        std::string full = std::string(small) + "\\Full.asc";
        DeleteFileA(full.c_str());
        std::string history = std::string(small) + "\\History";
        WriteBytes(full, "");
        std::set<int64_t> before = reported;
        reported.clear();
        for (int round = 0; round < 2; ++round, ++c.rounds) {
            std::vector<PROCESS_INFORMATION> copies;
            std::vector<std::string> logs;
            for (int i = 0; i < 2; ++i) {
                logs.push_back(dir.Path("full" + std::to_string(logNo++) + ".log"));
                copies.push_back(
                    Start("append " + Quote(full) + " " + Quote(zsn) + " 20000 " + Quote(logs.back())));
            }
            for (auto& pi : copies)
                Finish(pi);
            for (const std::string& log : logs)
                collect(log);
        }
        long intactBefore = c.intact;
        CheckData(full, reported, c);
        EXPECT_EQ(c.intact, (long)reported.size());
        EXPECT_GT(c.failedWrites, 0);
        EXPECT_NE(c.fullDiskMessage.find("Full.asc"), std::string::npos) << c.fullDiskMessage;
        EXPECT_EQ(c.fullDiskMessage.find("Success"), std::string::npos) << c.fullDiskMessage;
        c.intact += intactBefore;
        for (int64_t s : before)
            reported.insert(s);
        DeleteFileA(full.c_str());
    } else {
        printf("No small volume (ZARPO_SMALL_VOLUME): the full-disk rounds were not run.\n");
    }
    c.reported = (long)reported.size();

    printf(
        "Fault injection: rounds %d, kills %d, records reported written %ld, records found intact %ld, "
        "serials duplicated %ld, files left under the original name incomplete %ld, saves refused by a full "
        "disk %ld, leftovers reported %ld\n",
        c.rounds, c.kills, c.reported, c.intact, c.duplicated, c.incomplete, c.failedWrites, c.leftovers);
    if (!c.fullDiskMessage.empty())
        printf("A full disk as the operator saw it: %s\n", c.fullDiskMessage.c_str());
    EXPECT_GT(c.kills, 0);
    EXPECT_EQ(c.intact, c.reported);
    EXPECT_EQ(c.duplicated, 0);
    EXPECT_EQ(c.incomplete, 0);
}
