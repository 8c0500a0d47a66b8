// The start of a station after another stopped mid-interview: sample records marked used with nothing
// saved are handed out again and named; quota claims left behind are withdrawn by a station that runs
// alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../records/fixtures/sample/sample_session.h"
#include "common/settings.h"
#include "records/quota_file.h"
#include "records/sample_index.h"
#include "telephone/station_recovery.h"

namespace {

// A main-file line of the sample project: serial in columns 1-5, Q1 in 27, ZZZEND in 53.
std::string MainLine(int64_t serial, int q1, int outcome) {
    std::string line(100, ' ');
    char digits[8];
    snprintf(digits, sizeof digits, "%05lld", (long long)serial);
    line.replace(0, 5, digits);
    line[26] = (char)('0' + q1);
    line[52] = (char)('0' + outcome);
    return line + "\r\n";
}

const char* kQuotaHead =
    "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,Progress,"
    "Progress %\r\n";

TEST(StationRecovery, UsedRecordsWithNothingSavedAreHandedOutAgain) {
    sample::Session s("recover_sample");
    ASSERT_TRUE(s.ok);
    auto rows = sample::Rows(6);
    // 1001 used and on the main file; 1002 and 1006 used with nothing saved; 1003 used with nothing saved
    // yet, its interview running here; 1004 free; 1005 dead.
    const uint8_t states[6] = {SAMPLE_USED, SAMPLE_USED, SAMPLE_USED, SAMPLE_FREE, SAMPLE_DEAD, SAMPLE_USED};
    for (int i = 0; i < 6; ++i) {
        rows[i].state = states[i];
        rows[i].attempts = 2;
        rows[i].outcome = 1;
    }
    ASSERT_TRUE(s.Sample(rows));
    ASSERT_TRUE(sample::WriteFileBytes(s.dataPath, MainLine(1001, 1, OUTCOME_COMPLETE)));
    ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
    ASSERT_EQ(SampleInterviewMark(s.dds, 2), 0);

    BoxHost host({"O"});
    StationRecovery found;
    ASSERT_EQ(StationStartRecover(nullptr, s.dds, &found), 0);
    EXPECT_EQ(found.handedBack, (std::vector<int64_t>{1002, 1006}));
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("2 sample record(s) were marked as called with no interview saved"),
              std::string::npos)
        << host.Text(0);
    EXPECT_NE(host.Text(0).find("Serials: 1002 1006"), std::string::npos) << host.Text(0);
    const uint8_t after[6] = {SAMPLE_USED, SAMPLE_FREE, SAMPLE_USED, SAMPLE_FREE, SAMPLE_DEAD, SAMPLE_FREE};
    for (int i = 0; i < 6; ++i) {
        SampleStatusEntry e = s.FileStatus(i, 6);
        EXPECT_EQ(e.nState, after[i]) << rows[i].serial;
        EXPECT_EQ(e.nAttempts, 2) << rows[i].serial << ": the calls made stay counted";
    }

    // The next start finds nothing more; the running interview is still left alone.
    BoxHost quiet;
    ASSERT_EQ(StationStartRecover(nullptr, s.dds, &found), 0);
    EXPECT_TRUE(found.handedBack.empty());
    EXPECT_EQ(quiet.Count(), 0u);
    EXPECT_EQ(s.FileStatus(2, 6).nState, SAMPLE_USED);
}

// Another station's handles on the sample index and the partial file (locks are per handle).
struct OtherStation {
    HANDLE index, partial;
    OtherStation(const sample::Session& s) : index(Open(s.indexPath)), partial(Open(s.partialPath)) {}
    ~OtherStation() {
        CloseHandle(index);
        CloseHandle(partial);
    }
    static HANDLE Open(const std::string& path) {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    }
    bool Mark(int n) { return LockFile(index, 0x80000000u + n, 0, 1, 0) != 0; }
    void LetGo(int n) { UnlockFile(index, 0x80000000u + n, 0, 1, 0); }
};

std::function<void()> g_between;

} // namespace

// Another station takes up 1001's appointment from the partial file once the first check found its mark
// free, and while the data files are read: it saves the interview to the main file, blanks its partial
// record and goes on to the next record. 1003's appointment is taken up then and still being keyed. Only
// 1002, on neither file and held by nobody, is handed back.
TEST(StationRecovery, ARecordTakenUpWhileTheFilesAreReadIsNotHandedBack) {
    sample::Session s("recover_race");
    ASSERT_TRUE(s.ok);
    auto rows = sample::Rows(3);
    for (auto& r : rows)
        r.state = SAMPLE_USED;
    ASSERT_TRUE(s.Sample(rows));
    WriteBytes(s.partialPath, sample::RecordLine(rows[0]) + sample::RecordLine(rows[2]));
    ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
    OtherStation other(s);
    ASSERT_NE(other.index, INVALID_HANDLE_VALUE);
    ASSERT_NE(other.partial, INVALID_HANDLE_VALUE);
    // Both partial records held while the files are first read.
    ASSERT_TRUE(LockFile(other.partial, 0, 0, 2 * sample::kLine, 0));
    bool marked = false;
    g_between = [&] {
        marked = other.Mark(0) && other.Mark(2);
        ASSERT_TRUE(sample::WriteFileBytes(s.dataPath, MainLine(1001, 1, OUTCOME_COMPLETE)));
        std::string blank = std::string(sample::kColumns, ' ') + "\r\n";
        DWORD put = 0;
        SetFilePointer(other.partial, 0, nullptr, FILE_BEGIN);
        WriteFile(other.partial, blank.data(), (DWORD)blank.size(), &put, nullptr);
        other.LetGo(0);
    };
    g_stationRecoveryBetweenScans = [] { g_between(); };
    SetWaitPercent(10);
    BoxHost host({"O"});
    StationRecovery found;
    EXPECT_EQ(StationStartRecover(nullptr, s.dds, &found), 0);
    g_stationRecoveryBetweenScans = nullptr;
    SetWaitPercent(100);
    UnlockFile(other.partial, 0, 0, 2 * sample::kLine, 0);
    EXPECT_TRUE(marked);
    EXPECT_EQ(found.handedBack, (std::vector<int64_t>{1002}));
    const uint8_t after[3] = {SAMPLE_USED, SAMPLE_FREE, SAMPLE_USED};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.FileStatus(i, 3).nState, after[i]) << rows[i].serial;
    // The marks held for the check were let go; the one of the interview running stays its station's.
    EXPECT_FALSE(SampleInterviewLive(s.dds, 0));
    EXPECT_FALSE(SampleInterviewLive(s.dds, 1));
    EXPECT_TRUE(SampleInterviewLive(s.dds, 2));
    other.LetGo(2);
}

// A station alone withdraws only the Finished and Progress claims a stopped station left. Saved and
// Rejected stay as the file holds them, whatever the data file says: counts kept by hand (interviews
// from elsewhere), a rejection counted on a cell before its target was lowered. A file without claims is
// not written (its own spellings, which a rewrite would change, stay byte for byte).
TEST(StationRecovery, AStationAloneWithdrawsOnlyClaimsLeftBehind) {
    // The main file: 1001 complete on Yes, 1003 out of quota on Yes, 1004 complete on No.
    const std::string main = MainLine(1001, 1, OUTCOME_COMPLETE) + MainLine(1003, 1, OUTCOME_OUT_OF_QUOTA) +
                             MainLine(1004, 2, OUTCOME_COMPLETE);
    // Hand-set: Yes saved 3 (1 on file), rejected 0 (1 on file); No rejected 1 (none on file). Kind words
    // as a person types them (a rewrite spells them TARGET).
    const std::string handSet = "target,\"Q1\",1,\"Yes\",5,3,0,0,0,0,0\r\n"
                                "Yes,\"Q1\",2,\"No\",1,1,1,0,0,0,0\r\n";
    struct Case {
        const char* what;
        std::string data, before, after;
        int told; // lines named as set right
    } cases[] = {
        {"hand-set counts, no claims", main, handSet, handSet, 0},
        {"hand-set counts over an empty data file", "", handSet, handSet, 0},
        {"a finished interview left by a stopped station", main,
         "TARGET,\"Q1\",1,\"Yes\",2,7,4,1,50,0,0\r\nTARGET,\"Q1\",2,\"No\",10,1,0,0,0,0,0\r\n",
         "TARGET,\"Q1\",1,\"Yes\",2,7,4,0,50,0,0\r\nTARGET,\"Q1\",2,\"No\",10,1,0,0,0,0,0\r\n", 1},
        {"interviews in progress on both lines", "",
         "TARGET,\"Q1\",1,\"Yes\",2,2,1,0,0,3,80\r\nALL,\"Q1\",2,\"No\",10,1,0,2,0,1,0\r\n",
         "TARGET,\"Q1\",1,\"Yes\",2,2,1,0,0,0,80\r\nALL,\"Q1\",2,\"No\",10,1,0,0,0,0,0\r\n", 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder of each case's own: the station stays present at the quota file it started with.
        sample::Session s(("recover_quota" + std::to_string(++n)).c_str());
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(sample::WriteFileBytes(s.dataPath, c.data));
        WriteBytes(s.quotaPath, std::string(kQuotaHead) + c.before);
        VovevDef* def = &s.dds->vovev;
        strcpy(def->szQuotaFile, s.quotaPath.c_str());
        def->bHasQuotas = 1;
        ASSERT_EQ(QuotaFileOpen(nullptr, def, 0, 1), 0);
        BoxHost host(std::vector<std::string>(c.told ? 1 : 0, "O"));
        StationRecovery found;
        ASSERT_EQ(StationStartRecover(nullptr, s.dds, &found), 0) << c.what;
        EXPECT_TRUE(found.bAlone) << c.what;
        EXPECT_EQ((int)found.quotaFixed.size(), c.told) << c.what;
        EXPECT_EQ(host.Count(), c.told ? 1u : 0u) << c.what;
        if (c.told && host.Count() == 1) {
            EXPECT_NE(host.Text(0).find("Quota claims of interviews in progress were left on the quota file"),
                      std::string::npos)
                << host.Text(0);
            EXPECT_NE(host.Text(0).find("Q1/1: Finished 0, Progress 0 (were "), std::string::npos)
                << host.Text(0);
        }
        QuotaFileClose(nullptr, def, 0);
        EXPECT_EQ(ReadBytes(s.quotaPath), std::string(kQuotaHead) + c.after) << c.what;
    }
}
