// Four stations (separate processes) work one sample of 1,000 records at once, with its index, the
// partial, quota and main files shared under real byte-range locks; then all four take the
// appointments by serial at the same time.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../records/fixtures/sample/sample_session.h"
#include "common/settings.h"
#include "records/items.h"
#include "records/quota_file.h"
#include "records/record_io.h"
#include "records/partial_file.h"
#include "records/record_locks.h"
#include "records/sample_index.h"
#include "records/system_entries.h"
#include "telephone/appointments.h"

namespace {

const int kStations = 4, kCalls = 250, kRecords = kStations * kCalls;

PROCESS_INFORMATION StartOne(const std::string& folder, int station, const char* what,
                             const std::string& keying) {
    char cmd[1024];
    snprintf(cmd, sizeof cmd, "\"%s\\station_child.exe\" \"%s\" %d %s %s", ZARPO_BINARY_DIR, folder.c_str(),
             station, what, keying.c_str());
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    EXPECT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) << cmd;
    return pi;
}

std::vector<PROCESS_INFORMATION> Start(const std::string& folder, const char* what, int stations = kStations,
                                       const char* keying = "") {
    std::vector<PROCESS_INFORMATION> children;
    for (int station = 1; station <= stations; ++station)
        children.push_back(StartOne(folder, station, what, keying));
    return children;
}

void Wait(std::vector<PROCESS_INFORMATION>& children) {
    for (PROCESS_INFORMATION& pi : children) {
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 280000), WAIT_OBJECT_0);
        DWORD rc = 99;
        GetExitCodeProcess(pi.hProcess, &rc);
        EXPECT_EQ(rc, 0u);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
}

// The quota-lock boxes the stations retried (see station_child.cpp), over all reports read.
int g_quotaRetries = 0;

// The lines of a station's report, and apart from them the boxes it was shown ("# box ...").
std::vector<std::string> Lines(const std::string& path, std::vector<std::string>* boxes = nullptr) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (line == "# retried quota lock") {
            ++g_quotaRetries;
            continue;
        }
        if (line.rfind("# box ", 0) == 0) {
            if (boxes != nullptr) boxes->push_back(line.substr(6));
            continue;
        }
        out.push_back(line);
    }
    return out;
}

// Whether the station's report (as far as written) holds a line starting with `begins` (when given), or
// `calls` call lines ("serial result outcome"; when above 0).
bool Reported(const std::string& path, const char* begins, int calls) {
    std::istringstream in(ReadBytes(path));
    for (std::string line; std::getline(in, line);) {
        long long serial;
        int result, outcome;
        if (begins != nullptr && line.rfind(begins, 0) == 0) return true;
        if (calls > 0 && sscanf(line.c_str(), "%lld %d %d", &serial, &result, &outcome) == 3 && --calls == 0)
            return true;
    }
    return false;
}

// Once the stations are saving interviews, holds the quota file's lock, as a supervisor's quota view does,
// until a station that needs the file meanwhile has been told it is locked and retried.
void HoldQuotaFile(sample::Session& s) {
    DWORD start = GetTickCount();
    for (WIN32_FILE_ATTRIBUTE_DATA a;
         !GetFileAttributesExA(s.dataPath.c_str(), GetFileExInfoStandard, &a) || a.nFileSizeLow == 0;) {
        ASSERT_LT(GetTickCount() - start, 120000u) << "no station saved an interview in two minutes";
        Sleep(10);
    }
    HANDLE h = CreateFileA(s.quotaPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    bool locked = false;
    for (start = GetTickCount();
         !(locked = LockFile(h, 0, 0, 1000, 0) != 0) && GetTickCount() - start < 120000;)
        Sleep(1);
    EXPECT_TRUE(locked) << "the stations kept the quota file locked for two minutes";
    for (start = GetTickCount(); locked && GetTickCount() - start < 120000;) {
        bool retried = false;
        for (int station = 1; station <= kStations && !retried; ++station)
            retried = ReadBytes(s.dir.Path(("station" + std::to_string(station) + ".txt").c_str()))
                          .find("# retried quota lock") != std::string::npos;
        if (retried) break;
        Sleep(10);
    }
    if (locked) UnlockFile(h, 0, 0, 1000, 0);
    CloseHandle(h);
}

struct Call {
    int station;
    int result;
    int outcome;
};

} // namespace

TEST(Stations, FourStationsShareOneSample) {
    sample::Session s("soak");
    ASSERT_TRUE(s.ok);
    const std::string folder = s.dir.Dir();
    auto rows = sample::Rows(kRecords);
    ASSERT_TRUE(sample::WriteFileBytes(s.samplePath, sample::SampleData(rows)));
    ASSERT_TRUE(sample::WriteFileBytes(s.indexPath, sample::Zsp().Bytes(rows)));
    const int wanted1 = 100;
    WriteBytes(s.quotaPath,
               "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,Progress,"
               "Progress %\r\nTARGET,\"Q1\",1,\"Yes\"," +
                   std::to_string(wanted1) + ",0,0,0,0,0,0\r\nTARGET,\"Q1\",2,\"No\",100000,0,0,0,0,0,0\r\n");
    SetEnvironmentVariableA("ZARPO_WAIT_PERCENT", "10");
    SetWaitPercent(10);

    DWORD start = GetTickCount();
    auto children = Start(folder, std::to_string(kCalls).c_str());
    HoldQuotaFile(s);
    Wait(children);
    printf("%d stations x %d calls took %.1f s\n", kStations, kCalls, (GetTickCount() - start) / 1000.0);

    // Each serial taken exactly once.
    std::map<int64_t, Call> calls;
    int duplicates = 0, askedOutOfQuota = 0;
    for (int station = 1; station <= kStations; ++station) {
        std::vector<std::string> boxes;
        auto lines = Lines(s.dir.Path(("station" + std::to_string(station) + ".txt").c_str()), &boxes);
        ASSERT_EQ(lines.size(), (size_t)kCalls + 1) << "station " << station;
        // The one question a station may meet: a cell filled by another station while this interview ran.
        for (const std::string& box : boxes) {
            EXPECT_NE(box.find("Do you wish to complete this interview which is now out of quota?"),
                      std::string::npos)
                << "station " << station << ": " << box;
            ++askedOutOfQuota;
        }
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            long long serial;
            Call c{station, 0, 0};
            ASSERT_EQ(sscanf(lines[i].c_str(), "%lld %d %d", &serial, &c.result, &c.outcome), 3) << lines[i];
            if (calls.count(serial)) ++duplicates;
            calls[serial] = c;
        }
    }
    printf("serials taken: %zu distinct of %d calls, taken twice: %d; asked to finish a full cell: %d; "
           "quota lock retried: %d\n",
           calls.size(), kRecords, duplicates, askedOutOfQuota, g_quotaRetries);
    EXPECT_EQ(duplicates, 0);
    EXPECT_GT(g_quotaRetries, 0) << "no station met the held quota file";
    ASSERT_EQ(calls.size(), (size_t)kRecords);

    // 1,000 status entries with attempts 1 and their result's state.
    int statusRight = 0;
    for (int n = 0; n < kRecords; ++n) {
        SampleStatusEntry e = s.FileStatus(n, kRecords);
        const Call& c = calls[rows[n].serial];
        uint8_t state = c.result == CALL_DEAD ? SAMPLE_DEAD : SAMPLE_USED;
        if (e.nAttempts == 1 && e.nState == state && e.nOutcome == (c.result == CALL_DEAD ? 6 : 1))
            ++statusRight;
    }
    printf("status entries with attempts 1 and their result's state: %d of %d\n", statusRight, kRecords);
    EXPECT_EQ(statusRight, kRecords);

    // The main file holds exactly the interviews, and each reads back.
    std::string main = ReadBytes(s.dataPath);
    std::set<int64_t> interviews, onMain;
    std::map<int, int> saved, rejected; // by Q1 code
    for (const auto& [serial, c] : calls)
        if (c.result == CALL_INTERVIEW) interviews.insert(serial);
    int readBack = 0;
    BoxHost host;
    for (size_t at = 0; at < main.size();) {
        size_t end = main.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        int64_t serial = _atoi64(main.substr(at, 5).c_str());
        onMain.insert(serial);
        s.dds->key = SerialItem{};
        s.dds->key.nSerial = serial;
        s.dds->key.nFirst = (int32_t)at;
        s.dds->key.nLast = (int32_t)end + 1;
        s.dds->key.nFileKind = SERIAL_FILE_MAIN;
        if (ReadRecord(nullptr, s.dds, SERIAL_FILE_MAIN) == 0) {
            UnpackRecord(nullptr, s.dds);
            int q1 = ItemCode(s.dds, s.Row("Q1")), outcome = ItemCode(s.dds, s.Row("ZZZEND"));
            if (q1 == 1 + serial % 2 && outcome == calls[serial].outcome) ++readBack;
            (outcome == OUTCOME_COMPLETE ? saved : rejected)[q1]++;
        }
        at = end + 2;
    }
    printf("main file: %zu records, interviews %zu, read back with their answers %d\n", onMain.size(),
           interviews.size(), readBack);
    EXPECT_EQ(onMain, interviews);
    EXPECT_EQ(readBack, (int)interviews.size());

    // A fresh station lists exactly the appointments, with their times.
    std::set<int64_t> appointments;
    for (const auto& [serial, c] : calls)
        if (c.result == CALL_APPOINTMENT) appointments.insert(serial);
    AppointChoice choice{};
    choice.nLookAhead = 13;
    choice.bListAny = choice.bListOther = 1;
    choice.nLateMinutes = -1;
    GetLocalTime(&choice.stNow);
    ASSERT_EQ(MyAppointsBuild(nullptr, s.dds, &choice, nullptr), 0);
    std::set<int64_t> listed;
    int timesRight = 0;
    MyAppoint* items = (MyAppoint*)GlobalLock(s.dds->hglbMyAppoints);
    for (int i = 0; i < s.dds->nMyAppoints; ++i) {
        listed.insert(items[i].nSerial);
        if (items[i].nDate == 20990101 + items[i].nSerial % 28 &&
            items[i].nTime == 90000 + items[i].nSerial % 60 * 100)
            ++timesRight;
    }
    if (s.dds->hglbMyAppoints) GlobalUnlock(s.dds->hglbMyAppoints);
    printf("appointments made %zu, listed by a fresh station %zu, with their times %d\n", appointments.size(),
           listed.size(), timesRight);
    EXPECT_EQ(listed, appointments);
    EXPECT_EQ(timesRight, (int)appointments.size());
    ASSERT_EQ(PartialFileClose(nullptr, s.dds, 0), 0);

    // Each quota cell's Saved and Rejected match the records; nothing left finished or in progress.
    strcpy(s.dds->vovev.szQuotaFile, s.quotaPath.c_str());
    ASSERT_EQ(QuotaFileOpen(nullptr, &s.dds->vovev, 0, 1), 0);
    ASSERT_EQ(QuotaFileRead(nullptr, &s.dds->vovev, 0), 0);
    QuotaLine* q = (QuotaLine*)GlobalLock(s.dds->vovev.hglbQuotaLines);
    for (int code = 1; code <= 2; ++code) {
        const QuotaLine& line = q[code - 1];
        printf("quota Q1/%d: wanted %ld saved %ld (records %d) rejected %ld (records %d) finished %ld "
               "progress %ld\n",
               code, (long)line.nWanted, (long)line.nSaved, saved[code], (long)line.nRejected, rejected[code],
               (long)line.nFinished, (long)line.nProgress);
        EXPECT_EQ(line.nSaved, saved[code]);
        EXPECT_LE(line.nSaved, line.nWanted);
        EXPECT_EQ(line.nRejected, rejected[code]);
        EXPECT_EQ(line.nFinished, 0);
        EXPECT_EQ(line.nProgress, 0);
    }
    EXPECT_GT(rejected[1], 0) << "the small cell turned some away";
    GlobalUnlock(s.dds->vovev.hglbQuotaLines);
    QuotaFileClose(nullptr, &s.dds->vovev, 0);
    EXPECT_EQ(host.Count(), 0u);

    // All four take the appointments by serial at once: each is completed once, the others are told.
    children = Start(folder, "appointments");
    Wait(children);
    std::map<int64_t, int> completed;
    std::map<std::string, int> told;
    int other = 0;
    for (int station = 1; station <= kStations; ++station) {
        auto lines = Lines(s.dir.Path(("station" + std::to_string(station) + "a.txt").c_str()));
        ASSERT_FALSE(lines.empty());
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            long long serial;
            char what[16];
            ASSERT_EQ(sscanf(lines[i].c_str(), "%lld %15s", &serial, what), 2) << lines[i];
            if (strcmp(what, "done") == 0) {
                completed[serial]++;
                EXPECT_EQ(lines[i], std::to_string(serial) + " done 1");
            } else if (lines[i].find("partial locked") != std::string::npos) {
                told["partial locked"]++;
            } else if (lines[i].find("partial done") != std::string::npos) {
                told["partial done"]++;
            } else {
                ++other;
                ADD_FAILURE() << lines[i];
            }
        }
    }
    int once = 0;
    for (int64_t serial : appointments)
        if (completed[serial] == 1) ++once;
    printf("appointments completed once: %d of %zu; others told \"partial locked\" %d, \"partial done\" %d, "
           "otherwise %d\n",
           once, appointments.size(), told["partial locked"], told["partial done"], other);
    EXPECT_EQ(once, (int)appointments.size());
    EXPECT_EQ(completed.size(), appointments.size());
    SetWaitPercent(100);
    SetEnvironmentVariableA("ZARPO_WAIT_PERCENT", nullptr);
}

namespace {

// What the files hold, read apart from the program: the main file's lines (serial, Q1 and outcome of
// each record, a last line without its end left out), the partial file's records and the quota lines.
struct Files {
    std::map<int64_t, int> onMain;      // serial: copies
    std::map<int64_t, int> q1, outcome; // of the last copy
    std::set<int64_t> onPartial;
    int partialTwice = 0;
    int torn = 0;
    std::map<int, QuotaLine> quota; // by Q1 code

    Files(sample::Session& s) {
        std::string main = ReadBytes(s.dataPath);
        BoxHost host;
        for (size_t at = 0; at < main.size();) {
            size_t end = main.find("\r\n", at);
            if (end == std::string::npos) {
                ++torn;
                break;
            }
            std::string line = main.substr(at, end - at);
            if (line.find_first_not_of(' ') != std::string::npos) {
                int64_t serial = _atoi64(line.substr(0, 5).c_str());
                onMain[serial]++;
                s.dds->key = SerialItem{};
                s.dds->key.nSerial = serial;
                s.dds->key.nFirst = (int32_t)at;
                s.dds->key.nLast = (int32_t)end + 1;
                s.dds->key.nFileKind = SERIAL_FILE_MAIN;
                if (ReadRecord(nullptr, s.dds, SERIAL_FILE_MAIN) == 0) {
                    UnpackRecord(nullptr, s.dds);
                    q1[serial] = ItemCode(s.dds, s.Row("Q1"));
                    outcome[serial] = ItemCode(s.dds, s.Row("ZZZEND"));
                }
                UnlockDataRecord(nullptr, s.dds, &s.dds->key);
            }
            at = end + 2;
        }
        if (GetFileAttributesA(s.partialPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
            s.dds->nSerialPart = s.dds->nPartScanned = 0;
            EXPECT_EQ(SerialScanPart(nullptr, s.dds), 0);
            SerialItem* rows = (SerialItem*)GlobalLock(s.dds->hglbSerialPart);
            for (int r = 0; r < s.dds->nSerialPart; ++r)
                if (rows[r].nSerial > 0 && !onPartial.insert(rows[r].nSerial).second) ++partialTwice;
            GlobalUnlock(s.dds->hglbSerialPart);
            PartialFileClose(nullptr, s.dds, 0);
        }
        strcpy(s.dds->vovev.szQuotaFile, s.quotaPath.c_str());
        EXPECT_EQ(QuotaFileOpen(nullptr, &s.dds->vovev, 0, 1), 0);
        EXPECT_EQ(QuotaFileRead(nullptr, &s.dds->vovev, 0), 0);
        QuotaLine* q = (QuotaLine*)GlobalLock(s.dds->vovev.hglbQuotaLines);
        for (int i = 0; q != nullptr && i < s.dds->vovev.nQuotaLines; ++i)
            quota[q[i].nResponse] = q[i];
        GlobalUnlock(s.dds->vovev.hglbQuotaLines);
        QuotaFileClose(nullptr, &s.dds->vovev, 0);
        s.dds->vovev.nQuotaLines = 0;
    }
    // Records of a Q1 code with an outcome.
    int Count(int code, int withOutcome) const {
        int n = 0;
        for (const auto& [serial, o] : outcome)
            if (o == withOutcome && q1.at(serial) == code) ++n;
        return n;
    }
    // The quota lines that disagree with the records (Finished and Progress must be 0: nobody runs).
    std::string QuotaDisagrees() const {
        std::string out;
        for (const auto& [code, line] : quota) {
            int saved = Count(code, OUTCOME_COMPLETE), rejected = Count(code, OUTCOME_OUT_OF_QUOTA);
            if (line.nSaved != saved || line.nRejected != rejected || line.nFinished != 0 ||
                line.nProgress != 0)
                out += "Q1/" + std::to_string(code) + " saved " + std::to_string(line.nSaved) + " (records " +
                       std::to_string(saved) + ") rejected " + std::to_string(line.nRejected) + " (records " +
                       std::to_string(rejected) + ") finished " + std::to_string(line.nFinished) +
                       " progress " + std::to_string(line.nProgress) + "; ";
        }
        return out;
    }
};

void WriteQuota(const std::string& path, int wanted1, int wanted2) {
    WriteBytes(path, "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,Progress,"
                     "Progress %\r\nTARGET,\"Q1\",1,\"Yes\"," +
                         std::to_string(wanted1) + ",0,0,0,0,0,0\r\nTARGET,\"Q1\",2,\"No\"," +
                         std::to_string(wanted2) + ",0,0,0,0,0,0\r\n");
}

// Starts the stations for a round of kills and ends each by force. Half the stations, in turn, are ended
// while keying an interview of their own (the n-th that fits its cell; `keyed` gets its serial); the others
// at a moment of their own once they have made calls of their own count.
void EndStations(sample::Session& s, int round, int* kills, std::set<int64_t>* keyed) {
    std::vector<PROCESS_INFORMATION> children;
    std::vector<std::string> reports;
    std::vector<int> calls; // 0: held
    for (int station = 1; station <= kStations; ++station) {
        reports.push_back(s.dir.Path(("station" + std::to_string(station) + ".txt").c_str()));
        DeleteFileA(reports.back().c_str());
        bool held = (station + round) % 2 == 0;
        children.push_back(
            StartOne(s.dir.Dir(), station, "100000", held ? "40 " + std::to_string(1 + rand() % 5) : "40"));
        calls.push_back(held ? 0 : 1 + rand() % 10);
    }
    auto gone = [&](int i) { return WaitForSingleObject(children[i].hProcess, 0) == WAIT_OBJECT_0; };
    std::string late;
    bool allCalling = false;
    for (DWORD start = GetTickCount(), ended = 0; ended < children.size(); Sleep(10)) {
        bool timedOut = GetTickCount() - start >= 120000;
        // None is ended before all are calling: a station's start hands back what an ended one left.
        int calling = 0;
        for (int i = 0; i < kStations && !allCalling; ++i)
            if (Reported(reports[i], "keying ", 1) || gone(i)) ++calling;
        allCalling = allCalling || calling == kStations;
        for (int i = 0; i < kStations && (allCalling || timedOut); ++i) {
            if (children[i].hProcess == nullptr) continue;
            if (!Reported(reports[i], calls[i] == 0 ? "keying " : nullptr, calls[i])) {
                if (!timedOut && !gone(i)) continue;
                late += "station " + std::to_string(i + 1) + ":\n" + ReadBytes(reports[i]);
            }
            Sleep(rand() % 150);
            if (TerminateProcess(children[i].hProcess, 9)) ++*kills;
            long long serial;
            std::istringstream in(ReadBytes(reports[i]));
            for (std::string line; std::getline(in, line);)
                if (sscanf(line.c_str(), "keying %lld", &serial) == 1) keyed->insert(serial);
            EXPECT_EQ(WaitForSingleObject(children[i].hProcess, 60000), WAIT_OBJECT_0);
            CloseHandle(children[i].hProcess);
            CloseHandle(children[i].hThread);
            children[i].hProcess = nullptr;
            ++ended;
        }
    }
    ASSERT_EQ(late, "") << "round " << round << ": stations that ended, or did not get there in two minutes";
}

} // namespace

// Four stations save interviews at once into two small cells: the check and the count of each save go
// under one hold of the quota file's lock, so no cell passes its target; the others are asked to finish
// an interview now out of quota (No) and count it rejected.
TEST(Stations, QuotaTargetsHoldWhileFourStationsSave) {
    const int calls = 40, records = kStations * calls, wanted = 10;
    sample::Session s("soak_quota");
    ASSERT_TRUE(s.ok);
    auto rows = sample::Rows(records);
    ASSERT_TRUE(sample::WriteFileBytes(s.samplePath, sample::SampleData(rows)));
    ASSERT_TRUE(sample::WriteFileBytes(s.indexPath, sample::Zsp().Bytes(rows)));
    WriteQuota(s.quotaPath, wanted, wanted);
    SetEnvironmentVariableA("ZARPO_WAIT_PERCENT", "10");
    // The end of each interview reached up to 250 ms before its save: saves meet cells filled meanwhile.
    auto children = Start(s.dir.Dir(), std::to_string(calls).c_str(), kStations, "250");
    Wait(children);
    SetEnvironmentVariableA("ZARPO_WAIT_PERCENT", nullptr);
    int asked = 0;
    for (int station = 1; station <= kStations; ++station) {
        std::vector<std::string> boxes;
        Lines(s.dir.Path(("station" + std::to_string(station) + ".txt").c_str()), &boxes);
        for (const std::string& box : boxes) {
            EXPECT_NE(box.find("Do you wish to complete this interview which is now out of quota?"),
                      std::string::npos)
                << box;
            ++asked;
        }
    }
    Files f(s);
    for (int code = 1; code <= 2; ++code) {
        const QuotaLine& q = f.quota[code];
        printf("Q1/%d: wanted %ld saved %ld (complete records %d) rejected %ld (out-of-quota records %d)\n",
               code, (long)q.nWanted, (long)q.nSaved, f.Count(code, OUTCOME_COMPLETE), (long)q.nRejected,
               f.Count(code, OUTCOME_OUT_OF_QUOTA));
        EXPECT_LE(q.nSaved, q.nWanted) << "Q1/" << code;
        EXPECT_EQ(q.nSaved, wanted) << "Q1/" << code << ": interviews enough to fill it";
        EXPECT_EQ(f.Count(code, OUTCOME_COMPLETE), q.nSaved) << "Q1/" << code;
        EXPECT_EQ(f.Count(code, OUTCOME_OUT_OF_QUOTA), q.nRejected) << "Q1/" << code;
    }
    EXPECT_EQ(f.QuotaDisagrees(), "");
    printf("asked to finish an interview now out of quota: %d\n", asked);
}

// Stations ended by force (TerminateProcess, as kill -9) in the middle of their interviews, round after
// round, each working in the program's order (the call's result on the sample first). After each round
// the next start finds what they left: every sample record marked used is on exactly one data file, or
// handed out again and named; no serial is on the files twice; no claim of an interview in progress is
// left, and Saved and Rejected are as the stations counted them: a kill between a record's write and its
// count (or between a rejection's count and its record's write) leaves them at most one a kill apart from
// the data files.
TEST(Stations, StationsKilledMidInterviewLeaveNothingUnfound) {
    const int rounds = 6, records = 2000;
    sample::Session s("soak_kill");
    ASSERT_TRUE(s.ok);
    auto rows = sample::Rows(records);
    ASSERT_TRUE(sample::WriteFileBytes(s.samplePath, sample::SampleData(rows)));
    ASSERT_TRUE(sample::WriteFileBytes(s.indexPath, sample::Zsp().Bytes(rows)));
    WriteQuota(s.quotaPath, 60, 100000);
    const std::string folder = s.dir.Dir();
    srand(55);
    int kills = 0, leftMidInterview = 0, handedBack = 0, quotaWrong = 0, quotaFixed = 0, torn = 0;
    int claimsLeft = 0;
    DWORD start = GetTickCount();
    for (int round = 1; round <= rounds; ++round) {
        std::set<int64_t> keyed; // the serials the held stations were keying
        ASSERT_NO_FATAL_FAILURE(EndStations(s, round, &kills, &keyed));
        // What they left: used records on no file, quota counts apart from the records.
        std::set<int64_t> orphans;
        std::map<int, QuotaLine> counted; // the quota lines as the killed stations left them
        {
            Files before(s);
            torn += before.torn;
            for (int n = 0; n < records; ++n)
                if (s.FileStatus(n, records).nState == SAMPLE_USED && !before.onMain.count(rows[n].serial) &&
                    !before.onPartial.count(rows[n].serial))
                    orphans.insert(rows[n].serial);
            if (!before.QuotaDisagrees().empty()) ++quotaWrong;
            for (const auto& [code, line] : before.quota)
                if (line.nFinished != 0 || line.nProgress != 0) ++claimsLeft;
            counted = before.quota;
        }
        leftMidInterview += (int)orphans.size();
        for (int64_t serial : keyed)
            EXPECT_TRUE(orphans.count(serial))
                << "round " << round << ": serial " << serial << " was being keyed";

        // The next start.
        auto next = Start(folder, "recover", 1);
        Wait(next);
        std::set<int64_t> told;
        for (const std::string& line : Lines(s.dir.Path("station1r.txt"))) {
            long long serial;
            if (sscanf(line.c_str(), "handed back %lld", &serial) == 1) told.insert(serial);
            if (line.rfind("quota ", 0) == 0) ++quotaFixed;
        }
        handedBack += (int)told.size();
        EXPECT_EQ(told, orphans) << "round " << round;

        Files f(s);
        int twice = f.partialTwice, usedRight = 0, freeRight = 0;
        for (const auto& [serial, copies] : f.onMain)
            if (copies > 1 || f.onPartial.count(serial)) ++twice;
        for (int n = 0; n < records; ++n) {
            SampleStatusEntry e = s.FileStatus(n, records);
            int files = (int)f.onMain.count(rows[n].serial) + (int)f.onPartial.count(rows[n].serial);
            if (e.nState == SAMPLE_USED && files == 1) ++usedRight;
            if (e.nState != SAMPLE_USED && files == 0) ++freeRight;
        }
        EXPECT_EQ(twice, 0) << "round " << round;
        EXPECT_EQ(usedRight + freeRight, records) << "round " << round;
        for (const auto& [code, line] : f.quota) {
            const std::string cell = "round " + std::to_string(round) + " Q1/" + std::to_string(code);
            EXPECT_LE(line.nSaved, line.nWanted) << cell;
            EXPECT_EQ(line.nFinished, 0) << cell;
            EXPECT_EQ(line.nProgress, 0) << cell;
            EXPECT_EQ(line.nSaved, counted[code].nSaved) << cell << ": the start changed Saved";
            EXPECT_EQ(line.nRejected, counted[code].nRejected) << cell << ": the start changed Rejected";
            int saved = f.Count(code, OUTCOME_COMPLETE), rejected = f.Count(code, OUTCOME_OUT_OF_QUOTA);
            EXPECT_TRUE(line.nSaved <= saved && saved <= line.nSaved + kills)
                << cell << ": saved " << line.nSaved << ", complete records " << saved << ", kills " << kills;
            EXPECT_TRUE(rejected <= line.nRejected && line.nRejected <= rejected + kills)
                << cell << ": rejected " << line.nRejected << ", records " << rejected << ", kills " << kills;
        }
        printf("round %d: used records on one file %d, others on none %d, of %d; serials twice %d; left "
               "mid-interview %zu, handed back %zu; quota: %s\n",
               round, usedRight, freeRight, records, twice, orphans.size(), told.size(),
               f.QuotaDisagrees().empty() ? "equal to the files" : f.QuotaDisagrees().c_str());
    }
    printf(
        "%d rounds, %d stations killed, %d sample records left mid-interview and handed back %d, quota file "
        "apart from the data in %d rounds, lines with claims left %d (withdrawn %d), torn main-file tails "
        "%d; "
        "%.1f s\n",
        rounds, kills, leftMidInterview, handedBack, quotaWrong, claimsLeft, quotaFixed, torn,
        (GetTickCount() - start) / 1000.0);
    EXPECT_GT(leftMidInterview, 0) << "no kill came mid-interview";
    EXPECT_GT(claimsLeft, 0) << "no kill left a quota claim";
    EXPECT_EQ(quotaFixed, claimsLeft);
}
