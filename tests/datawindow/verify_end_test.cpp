// The end of a verified record: question 473 with the serial and this pass's corrections, No back into
// the record, Yes writes the stored values with the decisions, the correction count and the verifier.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "datawindow/modes.h"
#include "datawindow/record_end.h"
#include "datawindow/record_reset.h"
#include "records/fixtures/record_end/life_session.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "routing/entry_logic.h"

namespace {

// Columns: serial 1-5, Q1 10, ZZZVFC 11-13, ZZZUNV 14-21, ZZZUSV 22-24, Q3 25-28, Q4 29-38 (last, so
// that a verified record keeps its length and its place).
const char* kVerifyMaster = "C Q [Life] Verified\n"
                            "C L 80\n"
                            "C S 1L5\n"
                            "C U D     AQ E S F      \n"
                            "Q B\nQ [Q1] Region\nT S\nL 10L0\nR North\nR South\nR East\nQ E\n"
                            "Q B\nQ [Q3] Age\nT I\nL 25L4\nQ E\n"
                            "Q B\nQ [Q4] Name\nT C\nL 29L10\nQ E\n"
                            "Q B\nQ [ZZZVFC] Corrections\nT I\nL 11L3\nQ E\n"
                            "Q B\nQ [ZZZUNV] Verifier\nT C\nL 14L8\nQ E\n"
                            "Q B\nQ [ZZZUSV] Verifier number\nT I\nL 22L3\nQ E\n"
                            "Z \n";

std::string Lines(const std::string& path) {
    return ReadBytes(path);
}

} // namespace

TEST(VerifyEnd, Question473AndItsTwoRoads) {
    life::Session s("verify_end", kVerifyMaster);
    ASSERT_TRUE(s.ok);
    DDS* dds = s.dds;
    strcpy(lpads->szLogin, "tester");
    lpads->nUser = 12;
    // Two records keyed in input mode, the first with a correction count from an earlier pass.
    const std::string stored = "00601    2002           0042Ann\r\n"
                               "00602    1              0007Bob\r\n";
    SerialItem keys[2];
    for (int n = 0; n < 2; ++n) {
        s.NewRecord(601 + n);
        s.Code("Q1", n == 0 ? 2 : 1);
        s.Integer("Q3", n == 0 ? 42 : 7);
        s.Text("Q4", n == 0 ? "Ann" : "Bob");
        if (n == 0) s.Integer("ZZZVFC", 2);
        dds->nChanged = RECORD_TYPED;
        dds->nOutcome = OUTCOME_COMPLETE;
        ASSERT_EQ(RecordSaveCheck(nullptr, dds, SAVE_REASON_DECIDED), 0);
        keys[n] = dds->key;
        ClearRecord(nullptr, dds);
    }
    ASSERT_EQ(Lines(s.dataPath), stored);

    struct Case {
        const char* what;
        int record;
        int32_t newQ1; // a New decision on Q1, 0 none
        const char* heading;
        const char* line; // the record on file after Yes
    } cases[] = {
        {"one correction", 0, 3, "Serial number 601, Changed entries = 1", "00601    3003tester  0120042Ann"},
        {"no difference", 1, 0, "Serial number 602, Changed entries = 0", "00602    1000tester  0120007Bob"},
    };
    std::string file = stored;
    dds->bInput = 0;
    SetVovevMode(nullptr, dds, 3);
    for (const Case& c : cases) {
        dds->key = keys[c.record];
        BeginRecordVovev(nullptr, dds);
        ASSERT_TRUE(DataWindowOf(dds)->bRecordActive) << c.what;
        EXPECT_EQ(dds->nChanged, RECORD_LOGIC_CHANGED) << c.what << ": the verify lock marks it for saving";
        EXPECT_EQ(dds->nDiffTotal, c.record == 0 ? 2 : 0) << c.what << ": the record's own count";
        // Keyed again to the end; a New decision is in both buffers and counted, as the compare leaves it.
        s.Code("Q1", c.newQ1 != 0 ? c.newQ1 : (c.record == 0 ? 2 : 1));
        s.Integer("Q3", c.record == 0 ? 42 : 7);
        s.Text("Q4", c.record == 0 ? "Ann" : "Bob");
        if (c.newQ1 != 0) {
            memcpy(dds->lpVerify + dds->pdsAll[s.Row("Q1")].nValueOffset, &c.newQ1, 4);
            dds->nDiffTotal++;
            dds->nDiffPass++;
        }
        RoutingState* rs = RoutingOf(dds);
        rs->nCurrentRow = (int)rs->rows.size() - 1;
        rs->nMoveKind = MOVE_FORWARD;
        RunEntryLogic(nullptr, dds, 0, rs->nItemsListed - 1, 1);

        // No: back at the last entry, the record still locked and unchanged on file.
        {
            BoxHost host;
            host.Expect("N");
            EXPECT_EQ(RecordEndCheck(nullptr, dds, SAVE_REASON_END), -1) << c.what;
            ASSERT_EQ(host.Count(), 1u) << c.what;
            EXPECT_EQ(host.Text(0).find(c.heading), 0u) << host.Text(0);
            EXPECT_NE(host.Text(0).find("Verify finished. Do you want to move on to another record?"),
                      std::string::npos)
                << host.Text(0);
            EXPECT_EQ(rs->nCurrentRow, (int)rs->rows.size() - 2) << c.what;
            EXPECT_TRUE(dds->key.bLocked) << c.what;
            EXPECT_EQ(Lines(s.dataPath), file) << c.what;
        }
        // Yes: written in place, counted as verified, unlocked.
        BoxHost host;
        host.Expect("Y");
        rs->nCurrentRow = (int)rs->rows.size() - 1;
        EXPECT_EQ(RecordEndCheck(nullptr, dds, SAVE_REASON_END), 0) << c.what;
        ASSERT_EQ(host.Count(), 1u) << c.what;
        EXPECT_EQ(host.Text(0).find(c.heading), 0u) << host.Text(0);
        printf("    %s: M00473 \"%s\"\n", c.what, host.Text(0).c_str());
        const size_t at = file.find(c.record == 0 ? "00601" : "00602");
        file.replace(at, file.find("\r\n", at) - at, c.line);
        EXPECT_EQ(Lines(s.dataPath), file) << c.what;
        EXPECT_EQ(dds->nSavedVerify, c.record + 1) << c.what;
        EXPECT_EQ(dds->nChanged, RECORD_UNCHANGED) << c.what;
        EXPECT_FALSE(dds->key.bLocked) << c.what;
        keys[0].bLocked = keys[1].bLocked = 0;
        ClearRecord(nullptr, dds);
    }
}
