// System entries filled for the current record, and its quota check against the quota file.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/messages.h"
#include "routing/conditions_eval.h"
#include "fixtures/record_end/life_session.h"
#include "records/items.h"
#include "datawindow/record_end.h"
#include "routing/record_system.h"
#include "records/system_entries.h"
#include "support/box_host.h"
#include "support/child_process.h"
#include "support/lock_child.h"

namespace {

struct Row {
    const char* name;
    int type, width;
};

// A session of hand-made item rows with their value slots.
struct Rows {
    DDS* dds = DataStructureAlloc(nullptr);
    explicit Rows(const std::vector<Row>& rows) {
        dds->nPdsAll = (int)rows.size();
        dds->pdsAll = (IDS*)calloc(rows.size() + 1, sizeof(IDS));
        int offset = 4;
        for (size_t i = 0; i < rows.size(); ++i) {
            IDS& d = dds->pdsAll[i];
            strcpy(d.szName, rows[i].name);
            d.nKind = 2;
            d.nValueType = rows[i].type;
            d.nWidth = rows[i].width;
            d.nExtent = rows[i].type <= 2 ? 5 : rows[i].width;
            d.nRow = (int)i + 1;
            d.nValueOffset = offset;
            offset += ItemSlotSize(d.nKind, d.nValueType, d.nWidth, d.nExtent);
        }
        dds->nValueSize = offset;
        dds->lpValues = (unsigned char*)calloc(offset, 1);
    }
    ~Rows() {
        RoutingForget(dds);
        DataStructureFree(nullptr, dds);
    }
    unsigned char* Slot(int row) { return dds->lpValues + dds->pdsAll[row].nValueOffset; }
    int64_t I64(int row) {
        int64_t v;
        memcpy(&v, Slot(row), 8);
        return v;
    }
    int32_t I32(int row) {
        int32_t v;
        memcpy(&v, Slot(row), 4);
        return v;
    }
};

int64_t Today() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t.wYear * 10000 + t.wMonth * 100 + t.wDay;
}

} // namespace

TEST(SetSystemEntry, EachNameTakesItsValueWhenItsTypeSuits) {
    strcpy(lpads->szLogin, "tester");
    strcpy(lpads->szComputer, "BENCH");
    strcpy(lpads->szVersion, "25.1h");
    lpads->nStation = 7;
    lpads->nUser = 12;
    struct Case {
        Row row;
        int result;
        const char* text; // text value wanted, or null
        int64_t number;   // number wanted (-1: today, -2: a time of day, -3: left alone)
    } cases[] = {
        {{"ZZZUNA", 5, 4}, 0, "ster", 0}, // the end of a long login is kept
        {{"ZZZCNA", 5, 10}, 0, "BENCH", 0},   {{"ZZZSTA", 4, 2}, 0, nullptr, 7},
        {{"ZZZUSE", 4, 4}, 0, nullptr, 12},   {{"ZZZVER", 4, 5}, 0, nullptr, 20251},
        {{"ZZZVER", 5, 10}, 0, "2025.1h", 0}, {{"ZZZVER", 5, 5}, 0, "2025.", 0}, // cut to the width
        {{"ZZZYMD", 4, 8}, 0, nullptr, -1},                                      // 64 bits
        {{"ZZZYMD", 8, 8}, 0, nullptr, -1},                                      // 32 bits
        {{"ZZZHMS", 4, 6}, 0, nullptr, -2},   {{"ZZZHMS", 9, 6}, 0, nullptr, -2},
        {{"ZZZUNA", 4, 4}, -1, nullptr, -3}, // wrong types receive nothing
        {{"ZZZYMD", 9, 6}, -1, nullptr, -3},  {{"ZZZSEC", 1, 0}, -1, nullptr, -3},
        {{"ZZZEND", 5, 4}, -1, nullptr, -3},  {{"ZZZQCC", 5, 4}, -1, nullptr, -3},
        {{"ZZZABC", 4, 4}, 0, nullptr, -3}, // other names are left alone
        {{"Q1", 1, 0}, 0, nullptr, -3},
    };
    for (const Case& c : cases) {
        Rows r({c.row});
        const int64_t marker = 424242;
        memcpy(r.Slot(0), &marker, c.row.type == 4 ? 8 : 4);
        if (c.row.type == 5) memset(r.Slot(0), 0, c.row.width + 1);
        BoxHost host;
        EXPECT_EQ(SetSystemEntry(nullptr, r.dds, 0), c.result) << c.row.name << " type " << c.row.type;
        EXPECT_EQ(r.dds->pdsAll[0].nState, 3) << c.row.name;
        if (c.text) {
            EXPECT_STREQ((const char*)r.Slot(0), c.text) << c.row.name;
            continue;
        }
        if (c.row.type == 5) {
            EXPECT_STREQ((const char*)r.Slot(0), "") << c.row.name;
            continue;
        }
        int64_t got = c.row.type == 4 ? r.I64(0) : r.I32(0);
        if (c.number == -3) {
            EXPECT_EQ(got, c.row.type == 4 ? marker : (int32_t)marker) << c.row.name;
        } else if (c.number == -1) {
            EXPECT_EQ(got, Today()) << c.row.name;
        } else if (c.number == -2) {
            EXPECT_TRUE(got >= 0 && got <= 235959 && got % 100 < 60) << c.row.name << " " << got;
        } else {
            EXPECT_EQ(got, c.number) << c.row.name;
        }
    }
    Rows r({{"ZZZSTA", 4, 2}});
    EXPECT_EQ(SetSystemEntry(nullptr, r.dds, -1), -1);
    EXPECT_EQ(SetSystemEntry(nullptr, r.dds, 1), -1);
}

TEST(SetSystemEntry, FilledOnceAndTheSecondsClockRestartsOnlyThen) {
    Rows r({{"ZZZSTA", 4, 2}, {"ZZZSEC", 4, 6}});
    lpads->nStation = 7;
    ASSERT_EQ(SetSystemEntry(nullptr, r.dds, 0), 0);
    EXPECT_EQ(r.I64(0), 7);
    lpads->nStation = 9;
    ASSERT_EQ(SetSystemEntry(nullptr, r.dds, 0), 0);
    EXPECT_EQ(r.I64(0), 7) << "a value filled before is kept";

    // The clock started 30 seconds ago (within the same day).
    SYSTEMTIME now;
    GetLocalTime(&now);
    int secs = (now.wHour * 60 + now.wMinute) * 60 + now.wSecond;
    if (secs < 40) GTEST_SKIP() << "too close to midnight";
    secs -= 30;
    SYSTEMTIME start = now;
    start.wHour = (WORD)(secs / 3600);
    start.wMinute = (WORD)(secs / 60 % 60);
    start.wSecond = (WORD)(secs % 60);
    r.dds->stSeconds = start;
    ASSERT_EQ(SetSystemEntry(nullptr, r.dds, 1), 0);
    int64_t first = r.I64(1);
    EXPECT_GE(first, 30);
    EXPECT_LE(first, 32);
    SYSTEMTIME restarted = r.dds->stSeconds;
    EXPECT_NE(memcmp(&restarted, &start, sizeof start), 0) << "the clock restarts at the first fill";
    r.dds->stSeconds = start;
    ASSERT_EQ(SetSystemEntry(nullptr, r.dds, 1), 0);
    EXPECT_EQ(r.I64(1), first) << "ZZZSEC keeps its first value";
    EXPECT_EQ(memcmp(&r.dds->stSeconds, &start, sizeof start), 0) << "and the clock is not restarted";
}

TEST(SetSystemEntry, EndMarksTheRecordCompleteAndRemembersTheRowBefore) {
    Rows r({{"Q1", 1, 0}, {"ZZZEND", 1, 0}});
    RoutingOf(r.dds)->nPreviousItem = 1;
    struct {
        int before, after;
    } cases[] = {{0, 1}, {5, 1}, {3, 1}, {10, 10}};
    for (auto c : cases) {
        r.dds->nOutcome = c.before;
        r.dds->pdsAll[1].nState = 0;
        RoutingOf(r.dds)->nResumeRow = -5;
        EXPECT_EQ(SetSystemEntry(nullptr, r.dds, 1), 0);
        EXPECT_EQ(r.dds->nOutcome, c.after) << c.before;
        EXPECT_EQ(r.I32(1), c.after);
        EXPECT_EQ(RoutingOf(r.dds)->nResumeRow, c.before <= 5 ? 0 : -5);
    }
}

// The counts of a record as it passes the quota check points, reaches its end and is saved.
TEST(QuotaCheck, CountsFollowTheRecordFromProgressToSaved) {
    life::Session s("quota_counts");
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.Quotas("TARGET,\"Q1\",1,\"North\",10,0,0,0,100,0,50\r\n"
                         "ALL,\"Q5\",1,\"Men\",0,0,0,0,0,0,0\r\n"
                         "TARGET,\"Q1\",2,\"South\",10,3,0,0,100,0,50\r\n"));
    DDS* dds = s.dds;
    s.NewRecord(31);
    s.Code("Q1", 1);
    s.Code("Q5", 1);
    int last = s.Row("ZZZEND");
    struct Step {
        int stage;
        const char* lines;
        int claims;
    } steps[] = {
        {0, "TARGET,\"Q1\",1,\"North\",10,0,0,0,100,0,50\r\nALL,\"Q5\",1,\"Men\",0,0,0,0,0,0,0\r\n", 0},
        {1, "TARGET,\"Q1\",1,\"North\",10,0,0,0,100,1,50\r\nALL,\"Q5\",1,\"Men\",0,0,0,0,0,1,0\r\n", 2},
        {1, "TARGET,\"Q1\",1,\"North\",10,0,0,0,100,1,50\r\nALL,\"Q5\",1,\"Men\",0,0,0,0,0,1,0\r\n", 2},
        {2, "TARGET,\"Q1\",1,\"North\",10,0,0,1,100,0,50\r\nALL,\"Q5\",1,\"Men\",0,0,0,1,0,0,0\r\n", 2},
        {1, "TARGET,\"Q1\",1,\"North\",10,0,0,1,100,0,50\r\nALL,\"Q5\",1,\"Men\",0,0,0,1,0,0,0\r\n", 2},
    };
    BoxHost host;
    for (const Step& step : steps) {
        EXPECT_EQ(QuotaCheckRecord(nullptr, dds, step.stage, last), QUOTA_FITS);
        std::string file = s.QuotaFile();
        printf("after a check at stage %d (record stage %d, %d claims):\n%s", step.stage, dds->nQuotaStage,
               dds->vovev.nQuotaClaims, file.c_str());
        EXPECT_EQ(file.substr(0, strlen(step.lines)), step.lines) << "stage " << step.stage;
        EXPECT_EQ(dds->vovev.nQuotaClaims, step.claims);
    }
    EXPECT_EQ(dds->nQuotaStage, 2);
    EXPECT_EQ(dds->vovev.hglbQuotaLines, nullptr) << "lines freed after each check";

    // Saved complete: the finished claims are withdrawn and the record counts as saved.
    dds->nChanged = 1;
    dds->nOutcome = OUTCOME_COMPLETE;
    ASSERT_EQ(RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED), 0);
    printf("after the save:\n%s", s.QuotaFile().c_str());
    EXPECT_EQ(s.QuotaFile(), "TARGET,\"Q1\",1,\"North\",10,1,0,0,100,0,50\r\n"
                             "ALL,\"Q5\",1,\"Men\",0,1,0,0,0,0,0\r\n"
                             "TARGET,\"Q1\",2,\"South\",10,3,0,0,100,0,50\r\n");
    EXPECT_EQ(dds->vovev.nQuotaClaims, 0);
    EXPECT_EQ(host.Count(), 0u);
}

TEST(QuotaCheck, FullTargetsNoneLinesAndEmptyEntriesStopTheRecord) {
    // South is full: 90 + (100 % x 10 + 50 % x 20) / 100 = 110 >= 100.
    const char* lines = "TARGET,\"Q1\",2,\"South\",100,90,0,10,100,20,50\r\n"
                        "NONE,\"Q5\",2,\"Women\",0,0,0,0,0,0,0\r\n"
                        "TARGET,\"Q1\",3,\"East\",0,0,0,0,0,0,0\r\n"
                        "TARGET,\"Q1\",1,\"North\",111,90,0,10,100,20,50\r\n";
    struct Case {
        const char* what;
        int q1, q5, stage;
        const char* reply;
        bool test;
        int result;
        const char* message;
        const char* file; // lines expected afterwards
    } cases[] = {
        {"full target in progress", 2, 1, 1, nullptr, false, QUOTA_OUT, "Q1/2  South",
         "TARGET,\"Q1\",2,\"South\",100,90,1,10,100,20,50\r\n"},
        {"full target finishing, No", 2, 1, 2, "N", false, QUOTA_OUT, "Q1/2  South",
         "TARGET,\"Q1\",2,\"South\",100,90,1,10,100,20,50\r\n"},
        {"full target finishing, Yes", 2, 1, 2, "Y", false, QUOTA_FITS, "Q1/2  South",
         "TARGET,\"Q1\",2,\"South\",100,90,0,11,100,20,50\r\n"},
        {"NONE line", 1, 2, 1, nullptr, false, QUOTA_INELIGIBLE, "Q5/2  Women",
         "TARGET,\"Q1\",2,\"South\",100,90,0,10,100,20,50\r\nNONE,\"Q5\",2,\"Women\",0,0,1,0,0,0,0\r\n"},
        {"target wanting none", 3, 1, 1, nullptr, false, QUOTA_INELIGIBLE, "Q1/3  East",
         "TARGET,\"Q1\",2,\"South\",100,90,0,10,100,20,50\r\nNONE,\"Q5\",2,\"Women\",0,0,0,0,0,0,0\r\n"
         "TARGET,\"Q1\",3,\"East\",0,0,1,0,0,0,0\r\n"},
        {"quota entry empty", 0, 1, 1, nullptr, false, QUOTA_INELIGIBLE, "Q1 is empty", lines},
        {"one short of full", 1, 1, 1, nullptr, false, QUOTA_FITS, "",
         "TARGET,\"Q1\",2,\"South\",100,90,0,10,100,20,50\r\nNONE,\"Q5\",2,\"Women\",0,0,0,0,0,0,0\r\n"
         "TARGET,\"Q1\",3,\"East\",0,0,0,0,0,0,0\r\nTARGET,\"Q1\",1,\"North\",111,90,0,10,100,21,50\r\n"},
        {"full target in TEST mode", 2, 1, 1, nullptr, true, QUOTA_OUT, "Q1/2  South", lines},
        {"one short of full in TEST mode", 1, 1, 1, nullptr, true, QUOTA_FITS, "", lines},
    };
    for (const Case& c : cases) {
        life::Session s("quota_stops");
        ASSERT_TRUE(s.ok);
        ASSERT_TRUE(s.Quotas(lines));
        DDS* dds = s.dds;
        dds->bTest = c.test;
        dds->bInput = !c.test;
        s.NewRecord(40);
        s.Code("Q1", c.q1);
        s.Code("Q5", c.q5);
        RoutingOf(dds)->nPreviousItem = 4;
        BoxHost host;
        if (c.reply) host.Expect(c.reply);
        EXPECT_EQ(QuotaCheckRecord(nullptr, dds, c.stage, s.Row("ZZZEND")), c.result) << c.what;
        EXPECT_EQ(host.Count(), c.reply ? 1u : 0u) << c.what;
        if (c.reply && host.Count() == 1) {
            EXPECT_NE(host.Text(0).find("Q1/2  South"), std::string::npos) << host.Text(0);
            EXPECT_NE(host.Text(0).find("now out of quota"), std::string::npos) << host.Text(0);
        }
        EXPECT_STREQ(dds->vovev.szQuotaMessage, c.message) << c.what;
        EXPECT_EQ(s.QuotaFile().substr(0, strlen(c.file)), c.file) << c.what;
        EXPECT_EQ(dds->nOutcome, c.result == QUOTA_FITS ? 0 : c.result) << c.what;
        if (c.result != QUOTA_FITS) {
            EXPECT_EQ(RoutingOf(dds)->nResumeRow, 3) << c.what;
        }
        EXPECT_EQ(dds->vovev.nQuotaClaims, c.result == QUOTA_FITS && !c.test ? 1 : 0) << c.what;
    }
}

// A record that falls into more quota lines than its claim list holds: the lines beyond are refused
// with a message and not counted, and nothing is written past the list.
TEST(QuotaCheck, MoreClaimsThanTheListHoldsAreRefused) {
    // 102 single-code entries, each with a quota line on its only response.
    const int entries = MAX_QUOTA_CLAIMS + 2;
    std::string master = "C Q [Many] Many quotas\nC L 200\nC S 1L5\nC U D     AQ E S F      \n";
    std::string lines;
    for (int i = 1; i <= entries; ++i) {
        master += "Q B\nQ [E" + std::to_string(i) + "] Entry\nT S\nL " + std::to_string(10 + i) +
                  "L0\nR Yes\nQ E\n";
        lines += "ALL,\"E" + std::to_string(i) + "\",1,\"Cell " + std::to_string(i) + "\",0,0,0,0,0,0,0\r\n";
    }
    master += "Z \n";
    life::Session s("quota_claims", master.c_str());
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.Quotas(lines));
    DDS* dds = s.dds;
    s.NewRecord(50);
    for (int i = 1; i <= entries; ++i)
        s.Code(("E" + std::to_string(i)).c_str(), 1);
    int e1 = dds->pdsAll[s.Row("E1")].nEntry;
    int lastRow = dds->nPdsAll - 1;
    BoxHost host({"O"});
    EXPECT_EQ(QuotaCheckRecord(nullptr, dds, QUOTA_STAGE_PROGRESS, lastRow), QUOTA_FITS);
    ASSERT_EQ(host.Count(), 1u) << "one message for the check";
    printf("%s\n", host.Text(0).c_str());
    EXPECT_NE(host.Text(0).find("E101/1 is not counted"), std::string::npos);
    EXPECT_EQ(dds->vovev.nQuotaClaims, MAX_QUOTA_CLAIMS);
    EXPECT_EQ(dds->vovev.nClaimEntry[0], e1) << "the claim list is intact";
    EXPECT_EQ(dds->vovev.nClaimStage[0], 1);
    EXPECT_EQ(dds->vovev.nClaimCode[0], 1);
    std::string file = s.QuotaFile();
    EXPECT_NE(file.find("\"Cell 100\",0,0,0,0,0,1,0"), std::string::npos);
    EXPECT_NE(file.find("\"Cell 101\",0,0,0,0,0,0,0"), std::string::npos) << "refused lines are not counted";
    EXPECT_NE(file.find("\"Cell 102\",0,0,0,0,0,0,0"), std::string::npos);

    // The next check replaces the claims: the counted lines move to finished, nothing is left over.
    host.Expect("O");
    EXPECT_EQ(QuotaCheckRecord(nullptr, dds, QUOTA_STAGE_FINISHED, lastRow), QUOTA_FITS);
    file = s.QuotaFile();
    EXPECT_NE(file.find("\"Cell 1\",0,0,0,1,0,0,0"), std::string::npos) << file;
    EXPECT_NE(file.find("\"Cell 100\",0,0,0,1,0,0,0"), std::string::npos);
    EXPECT_NE(file.find("\"Cell 101\",0,0,0,0,0,0,0"), std::string::npos);
    EXPECT_EQ(file.find(",-"), std::string::npos) << "no count below zero";
    EXPECT_EQ(dds->vovev.nQuotaClaims, MAX_QUOTA_CLAIMS);
}

TEST(QuotaCheck, WithoutQuotasOrWithoutTheFileTheRecordFits) {
    life::Session s("quota_none");
    ASSERT_TRUE(s.ok);
    s.NewRecord(60);
    BoxHost host;
    EXPECT_EQ(QuotaCheckRecord(nullptr, s.dds, QUOTA_STAGE_FINISHED, 3), QUOTA_FITS);
    EXPECT_EQ(s.dds->nQuotaStage, 0);
    EXPECT_EQ(host.Count(), 0u);
}

// The save of a complete record checks and counts its cells under one hold of the quota file's lock: a
// cell that other stations' saves filled since its end asks whether to complete it now out of quota
// (not again when the operator already chose to complete it at its end).
TEST(QuotaCheck, SaveChecksAndCountsUnderOneHold) {
    struct Case {
        const char* what;
        int saved;          // North's Saved when the record is saved (Wanted 10)
        const char* atEnd;  // the answer at the end of the record, when asked there
        const char* atSave; // the answer at the save, when asked there
        int outcome;        // saved with
        const char* file;   // North's line afterwards
    } cases[] = {
        {"room left", 9, nullptr, nullptr, OUTCOME_COMPLETE, "TARGET,\"Q1\",1,\"North\",10,10,0,0,0,0,0\r\n"},
        {"filled meanwhile, No", 10, nullptr, "N", OUTCOME_OUT_OF_QUOTA,
         "TARGET,\"Q1\",1,\"North\",10,10,1,0,0,0,0\r\n"},
        {"filled meanwhile, Yes", 10, nullptr, "Y", OUTCOME_COMPLETE,
         "TARGET,\"Q1\",1,\"North\",10,11,0,0,0,0,0\r\n"},
        {"full at its end, completed", 10, "Y", nullptr, OUTCOME_COMPLETE,
         "TARGET,\"Q1\",1,\"North\",10,11,0,0,0,0,0\r\n"},
    };
    for (const Case& c : cases) {
        life::Session s("quota_save");
        ASSERT_TRUE(s.ok);
        // At its end North had room, or was full (asked); at the save it holds c.saved.
        int savedAtEnd = c.atEnd ? c.saved : 0;
        ASSERT_TRUE(
            s.Quotas("TARGET,\"Q1\",1,\"North\",10," + std::to_string(savedAtEnd) + ",0,0,0,0,0\r\n"));
        DDS* dds = s.dds;
        s.NewRecord(52);
        s.Code("Q1", 1);
        BoxHost host;
        if (c.atEnd) host.Expect(c.atEnd);
        EXPECT_EQ(QuotaCheckRecord(nullptr, dds, QUOTA_STAGE_FINISHED, s.Row("ZZZEND")), QUOTA_FITS)
            << c.what;
        QuotaFileClose(nullptr, &dds->vovev, 0);
        ASSERT_TRUE(s.Quotas("TARGET,\"Q1\",1,\"North\",10," + std::to_string(c.saved) + ",0," +
                             std::to_string(dds->vovev.nQuotaClaims) + ",0,0,0\r\n"));
        if (c.atSave) host.Expect(c.atSave);
        dds->nChanged = 1;
        dds->nOutcome = OUTCOME_COMPLETE;
        int64_t serial = dds->key.nSerial;
        ASSERT_EQ(RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED), 0) << c.what;
        EXPECT_EQ(host.Count(), (c.atEnd ? 1u : 0u) + (c.atSave ? 1u : 0u)) << c.what;
        for (size_t i = 0; i < host.Count(); ++i)
            EXPECT_NE(host.Text(i).find("now out of quota"), std::string::npos) << host.Text(i);
        EXPECT_EQ(dds->nOutcome, c.outcome) << c.what;
        EXPECT_EQ(s.QuotaFile(), c.file) << c.what;
        EXPECT_EQ(serial, 52) << c.what;
    }
}

namespace {

// Answers the boxes of a save whose quota file another program holds: at the read prompt the holder is
// ended first when the answer is Retry.
struct HeldQuota {
    PROCESS_INFORMATION* holder = nullptr;
    const char* reply = "C";
    std::vector<SeenBox> seen;
} g_held;

const char* HeldQuotaBox(const char* text, UINT type) {
    g_held.seen.push_back({text, type, HostBoxTitle()});
    if (strstr(text, "Unable to read from the file") == nullptr) return "O";
    if (g_held.seen.size() > 3) return "C";
    if (g_held.reply[0] == 'R' && g_held.holder->hProcess != nullptr) {
        TerminateProcess(g_held.holder->hProcess, 0);
        WaitForSingleObject(g_held.holder->hProcess, 10000);
    }
    return g_held.reply;
}

} // namespace

// The save of a complete interview while another program holds part of the quota file, so that it
// cannot be read: message 141 with Retry and Cancel. Released before Retry, the interview is counted
// once; on Cancel it is saved uncounted, and a box names it and its cell.
TEST(QuotaCheck, SaveAsksAgainForAQuotaFileThatCannotBeRead) {
    struct Case {
        const char* reply;
        const char* north; // North's line afterwards
        bool named;
    } cases[] = {
        {"R", "TARGET,\"Q1\",1,\"Nord \xCEle-de-France\",10,1,0,0,100,0,50\r\n", false},
        {"C", "TARGET,\"Q1\",1,\"Nord \xCEle-de-France\",10,0,0,1,100,0,50\r\n", true},
    };
    for (const Case& c : cases) {
        life::Session s("quota_held");
        ASSERT_TRUE(s.ok);
        // Two long lines take the file past the lock's 1,000 bytes; the other program holds bytes past them.
        std::string filler(470, 'x');
        ASSERT_TRUE(s.Quotas("TARGET,\"Q1\",1,\"Nord \xCEle-de-France\",10,0,0,0,100,0,50\r\n"
                             "TARGET,\"Q1\",2,\"Sud " +
                             filler +
                             "\",10,0,0,0,100,0,50\r\n"
                             "TARGET,\"Q1\",3,\"Est " +
                             filler + "\",10,0,0,0,100,0,50\r\n"));
        ASSERT_GT(s.QuotaFile().size(), 1000u);
        DDS* dds = s.dds;
        s.NewRecord(52);
        s.Code("Q1", 1);
        {
            BoxHost none;
            ASSERT_EQ(QuotaCheckRecord(nullptr, dds, QUOTA_STAGE_FINISHED, s.Row("ZZZEND")), QUOTA_FITS);
        }
        ASSERT_EQ(s.QuotaFile().substr(0, strlen(cases[1].north)), cases[1].north) << "counted finished";

        PROCESS_INFORMATION holder = HoldRange(s.dir, s.quotaPath, 1010, 100, 60000);
        g_held = HeldQuota{&holder, c.reply, {}};
        SetHostCallbacks(nullptr, HeldQuotaBox);
        dds->nChanged = 1;
        dds->nOutcome = OUTCOME_COMPLETE;
        int saved = RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED);
        InstallTestHost();
        TerminateProcess(holder.hProcess, 0);
        EndChild(holder);
        ASSERT_EQ(saved, 0) << c.reply;

        ASSERT_EQ(g_held.seen.size(), c.named ? 2u : 1u) << c.reply;
        const SeenBox& asked = g_held.seen[0];
        EXPECT_EQ(asked.title, "M00141");
        EXPECT_EQ(asked.type, (unsigned)(MB_RETRYCANCEL | MB_ICONEXCLAMATION));
        EXPECT_EQ(asked.text, s.quotaPath + "\n" + SystemText(ERROR_LOCK_VIOLATION) +
                                  "\nUnable to read from the file shown above.  The system message that "
                                  "follows the file name gives the reason.");
        if (c.named) {
            const SeenBox& named = g_held.seen[1];
            printf("%s\n", named.text.c_str());
            EXPECT_EQ(named.title, "ZARPO quotas");
            EXPECT_NE(named.text.find("Serial number 52 "), std::string::npos) << named.text;
            EXPECT_NE(named.text.find(": Q1/1"), std::string::npos) << named.text;
        }
        const std::string quota = s.QuotaFile();
        EXPECT_EQ(quota.substr(0, strlen(c.north)), c.north) << c.reply;
        const std::string data = ReadBytes(s.dataPath);
        EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 1) << "the record saved once: " << data;
    }
}

// The count of a saved interview that cannot be written to the quota file (message 137, Cancel): the
// record stays saved, the file as it was, and a box names the record and its cell.
TEST(QuotaCheck, SaveWhoseCountCannotBeWrittenNamesTheRecord) {
    life::Session s("quota_unwritten");
    ASSERT_TRUE(s.ok);
    const char north[] = "TARGET,\"Q1\",1,\"Nord \xCEle-de-France\",10,0,0,1,100,0,50\r\n";
    ASSERT_TRUE(s.Quotas("TARGET,\"Q1\",1,\"Nord \xCEle-de-France\",10,0,0,0,100,0,50\r\n"
                         "TARGET,\"Q1\",2,\"Sud \xE5\x8C\x97\xE4\xBA\xAC\",10,0,0,0,100,0,50\r\n"));
    DDS* dds = s.dds;
    s.NewRecord(52);
    s.Code("Q1", 1);
    {
        BoxHost none;
        ASSERT_EQ(QuotaCheckRecord(nullptr, dds, QUOTA_STAGE_FINISHED, s.Row("ZZZEND")), QUOTA_FITS);
    }
    const std::string before = s.QuotaFile();
    ASSERT_EQ(before.substr(0, strlen(north)), north);
    // The station's handle can read the file but no longer write it.
    CloseHandle(dds->vovev.hQuotaFile);
    dds->vovev.hQuotaFile = CreateFileA(s.quotaPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(dds->vovev.hQuotaFile, INVALID_HANDLE_VALUE);
    dds->nChanged = 1;
    dds->nOutcome = OUTCOME_COMPLETE;
    BoxHost host({"C", "O"});
    ASSERT_EQ(RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED), 0);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_EQ(host.Seen()[0].title, "M00137");
    EXPECT_NE(host.Text(0).find("Unable to write to the file shown above."), std::string::npos);
    EXPECT_EQ(host.Seen()[1].title, "ZARPO quotas");
    EXPECT_NE(host.Text(1).find("Serial number 52 is saved but not counted"), std::string::npos)
        << host.Text(1);
    EXPECT_NE(host.Text(1).find(": Q1/1"), std::string::npos) << host.Text(1);
    EXPECT_EQ(s.QuotaFile(), before);
    const std::string data = ReadBytes(s.dataPath);
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 1) << "the record saved once: " << data;
}

namespace {

// At the out-of-quota question another program takes the quota file's lock, and the answer is No.
struct LockedAtAnswer {
    ScratchDir* dir = nullptr;
    std::string path;
    PROCESS_INFORMATION holder = {};
    std::vector<SeenBox> seen;
} g_locked;

const char* LockedAtAnswerBox(const char* text, UINT type) {
    g_locked.seen.push_back({text, type, HostBoxTitle()});
    if (strstr(text, "now out of quota") == nullptr) return "C";
    g_locked.holder = HoldRange(*g_locked.dir, g_locked.path, 0, 1000, 60000);
    return "N";
}

} // namespace

// The operator's No to completing a record out of quota holds when the quota file cannot then be locked
// (message 146, Cancel): the record is saved out of quota, not as a complete interview left uncounted.
TEST(QuotaCheck, OutOfQuotaChosenHoldsWhenTheFileCannotBeLocked) {
    life::Session s("quota_no_locked");
    ASSERT_TRUE(s.ok);
    const std::string north = "TARGET,\"Q1\",1,\"Nord \xCEle-de-France\",10,10,0,0,0,0,0\r\n";
    ASSERT_TRUE(s.Quotas(north));
    DDS* dds = s.dds;
    s.NewRecord(52);
    s.Code("Q1", 1);
    dds->nChanged = 1;
    dds->nOutcome = OUTCOME_COMPLETE;
    g_locked = LockedAtAnswer{&s.dir, s.quotaPath, {}, {}};
    SetHostCallbacks(nullptr, LockedAtAnswerBox);
    int saved = RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED);
    InstallTestHost();
    if (g_locked.holder.hProcess != nullptr) {
        TerminateProcess(g_locked.holder.hProcess, 0);
        EndChild(g_locked.holder);
    }
    ASSERT_EQ(saved, 0);
    ASSERT_EQ(g_locked.seen.size(), 2u) << g_locked.seen.back().text;
    EXPECT_EQ(g_locked.seen[0].title, "M00439");
    EXPECT_EQ(g_locked.seen[1].title, "M00146");
    EXPECT_EQ(dds->nOutcome, OUTCOME_OUT_OF_QUOTA);
    EXPECT_EQ(s.QuotaFile(), north);
    const std::string data = ReadBytes(s.dataPath);
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 1) << "the record saved once: " << data;
}
