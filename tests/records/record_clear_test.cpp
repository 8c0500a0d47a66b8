// Clearing the current record, resetting the window's record state, and taking up a partial record
// again where the interview stopped.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "routing/conditions_eval.h"
#include "datawindow/window_state.h"
#include "fixtures/record_end/life_session.h"
#include "datawindow/record_reset.h"
#include "records/record_clear.h"
#include "datawindow/record_end.h"
#include "records/record_io.h"
#include "routing/record_system.h"
#include "support/box_host.h"
#include "telephone/call_state.h"

namespace {

void KeyAll(life::Session& s) {
    s.Code("Q1", 2);
    s.Multi("Q2", {3, 9, 12});
    s.Integer("Q3", 77);
    s.Text("Q4", "Rosalind");
    s.Code("Q5", 1);
}

bool AllBytes(const unsigned char* p, int n, unsigned char v) {
    for (int i = 0; i < n; ++i)
        if (p[i] != v) return false;
    return true;
}

// Saves the keyed record as a partial interview with an appointment, as the telephone flow does,
// and reads it back from the partial file as a retrieved record.
bool SavePartialAndRetrieve(life::Session& s) {
    DDS* dds = s.dds;
    CallFlowOf(dds)->bAppointmentMade = 1;
    dds->nChanged = 1;
    BoxHost host;
    if (RecordEndCheck(nullptr, dds, SAVE_REASON_END) != 0 || host.Count() != 0) return false;
    if (dds->nSerialPart != 1) return false;
    ResetRecord(nullptr, dds);
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
    dds->key = rows[0];
    GlobalUnlock(dds->hglbSerialPart);
    return ReadRecord(nullptr, dds, SERIAL_FILE_PARTIAL) == 0;
}

} // namespace

TEST(ClearRecord, EveryValueGoesBackToItsMissingMarker) {
    life::Session s("clear_values");
    ASSERT_TRUE(s.ok);
    DDS* dds = s.dds;
    s.NewRecord(800);
    KeyAll(s);
    s.Text("ZZZLQN", "Q5");
    dds->pdsAll[s.Row("Q3")].nMinusOne = 42; // reached 42 seconds into the record

    // One item.
    ClearEntryValue(nullptr, dds, s.Row("Q4"));
    EXPECT_TRUE(AllBytes(s.Slot("Q4"), 11, 0)) << "text cleared over its width and terminator";
    EXPECT_EQ(dds->pdsAll[s.Row("Q4")].nState, 0);
    EXPECT_EQ(s.Code("Q1"), 2) << "the others keep their values";

    ClearRecord(nullptr, dds);
    EXPECT_EQ(s.Code("Q1"), 0);
    EXPECT_TRUE(AllBytes(s.Slot("Q2"), 2, 0)) << "12 responses: two bytes of bits";
    EXPECT_EQ(s.Integer("Q3"), INT64_MIN);
    EXPECT_EQ(s.Text("ZZZLQN"), "");
    EXPECT_EQ(s.Code("ZZZADT"), (int32_t)0x80000000);
    for (int i = 0; i < dds->nPdsAll; ++i) {
        EXPECT_EQ(dds->pdsAll[i].nState, 0) << dds->pdsAll[i].szName;
        EXPECT_EQ(dds->pdsAll[i].nMinusOne, -1)
            << dds->pdsAll[i].szName << ": no time carried to the next record";
    }
}

TEST(ClearRecord, TheEntryListIsRepaintedUnlessQuiet) {
    life::Session s("clear_quiet");
    ASSERT_TRUE(s.ok);
    HWND list = CreateWindowExA(0, "LISTBOX", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(list, nullptr);
    DataWindowOf(s.dds)->hwndNameList = list;
    for (int quiet : {1, 0}) {
        ValidateRect(list, nullptr);
        s.dds->bQuiet = quiet;
        ClearRecord(nullptr, s.dds);
        RECT r;
        EXPECT_EQ(GetUpdateRect(list, &r, FALSE) != 0, quiet == 0) << "quiet " << quiet;
    }
    DataWindowOf(s.dds)->hwndNameList = nullptr;
    DestroyWindow(list);
}

TEST(ResetRecord, ClearsTheRecordStateAndWithdrawsItsQuotaClaims) {
    life::Session s("reset");
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.Quotas("ALL,\"Q1\",2,\"South\",0,0,0,0,0,0,0\r\n"));
    DDS* dds = s.dds;
    s.NewRecord(900);
    KeyAll(s);
    BoxHost host;
    ASSERT_EQ(QuotaCheckRecord(nullptr, dds, QUOTA_STAGE_PROGRESS, s.Row("ZZZEND")), QUOTA_FITS);
    EXPECT_EQ(s.QuotaFile(), "ALL,\"Q1\",2,\"South\",0,0,0,0,0,1,0\r\n");
    DataWindowState* dw = DataWindowOf(dds);
    dds->nRecordStatus = RECORD_STATUS_BACK;
    CallFlowOf(dds)->bAppointmentMade = 1;
    dw->nTypedKeys = 2;
    strcpy(dw->szTypedKeys, "12");
    dds->nChanged = 1;
    dds->nOutcome = OUTCOME_PARTIAL;
    dds->bSerialIssued = 1;
    RoutingOf(dds)->nCurrentRow = 3;
    EXPECT_EQ(ResetRecord(nullptr, dds), 0);
    EXPECT_EQ(s.QuotaFile(), "ALL,\"Q1\",2,\"South\",0,0,0,0,0,0,0\r\n") << "the record no longer counts";
    EXPECT_EQ(dds->vovev.nQuotaClaims, 0);
    EXPECT_EQ(dds->nQuotaStage, 0);
    EXPECT_EQ(dds->nRecordStatus, 0);
    EXPECT_EQ(CallFlowOf(dds)->bAppointmentMade, 0);
    EXPECT_EQ(dw->nTypedKeys, 0);
    EXPECT_STREQ(dw->szTypedKeys, "");
    EXPECT_EQ(dds->nChanged, 0);
    EXPECT_EQ(dds->nOutcome, 0);
    EXPECT_EQ(dds->bSerialIssued, 0);
    EXPECT_EQ(RoutingOf(dds)->nCurrentRow, 0);
    EXPECT_EQ(s.Code("Q1"), 0);
    EXPECT_EQ(host.Count(), 0u);
}

// A partial interview saved to the partial file and taken up again goes on at the entry after the
// last one answered, whatever ZZZLQN says, with its stored answers back.
TEST(RecordResume, APartialRecordGoesOnWhereItStopped) {
    struct Case {
        const char* what;
        bool q1, q2, q3;
        const char* lqn;
        const char* resumeAt; // entry shown first
        const char* lqnAfter;
    } cases[] = {
        {"stopped after Q3", true, true, true, "", "Q4", "Q3"},
        {"ZZZLQN names an earlier entry", true, true, true, "Q1", "Q4", "Q3"},
        {"ZZZLQN names a later entry", true, false, false, "Q3", "Q4", "Q3"},
        {"stopped after Q1", true, false, false, "", "Q2", "Q1"},
        {"nothing answered", false, false, false, "", "Q1", ""},
    };
    for (const Case& c : cases) {
        life::Session s("resume");
        ASSERT_TRUE(s.ok);
        DDS* dds = s.dds;
        s.NewRecord(1001);
        if (c.q1) s.Code("Q1", 3);
        if (c.q2) s.Multi("Q2", {2, 4});
        if (c.q3) s.Integer("Q3", 35);
        if (c.lqn[0]) s.Text("ZZZLQN", c.lqn);
        ASSERT_TRUE(SavePartialAndRetrieve(s)) << c.what;
        printf("%-30s partial file [%s]\n", c.what, ReadBytes(s.partialPath).substr(0, 40).c_str());

        BoxHost host;
        EXPECT_EQ(RecordResume(nullptr, dds), 0) << c.what;
        EXPECT_EQ(host.Count(), 0u);
        RoutingState* rs = RoutingOf(dds);
        int row = rs->nCurrentRow;
        ASSERT_GE(row, 0);
        ASSERT_LT(row, (int)rs->rows.size());
        const char* shown = rs->rows[row] < dds->nPdsAll ? dds->pdsAll[rs->rows[row]].szName : "{end}";
        printf("%-30s resumes at %s (row %d), ZZZLQN \"%s\"\n", c.what, shown, row, s.Text("ZZZLQN").c_str());
        EXPECT_STREQ(shown, c.resumeAt) << c.what;
        EXPECT_EQ(rs->nResumeRow, s.Row(c.resumeAt)) << c.what;
        EXPECT_EQ(s.Text("ZZZLQN"), c.lqnAfter) << c.what;
        EXPECT_EQ(s.Code("Q1"), c.q1 ? 3 : 0) << "stored answers back";
        EXPECT_EQ(s.Integer("Q3"), c.q3 ? 35 : INT64_MIN);
        EXPECT_EQ(dds->nOutcome, 0);
        EXPECT_EQ(dds->nRecordStatus, RECORD_STATUS_RESUME);
        if (c.q3) {
            EXPECT_EQ(dds->pdsAll[s.Row("Q1")].nState, 3) << "answered rows before the resume point are set";
        }
    }
}

TEST(RecordResume, QuotasAreCheckedAgainWithoutCounting) {
    struct Case {
        const char* what;
        const char* lines;
        const char* reply;
        int result, outcome;
        const char* box; // text in the box shown
    } cases[] = {
        {"fits", "ALL,\"Q1\",3,\"West\",0,0,0,0,0,0,0\r\n", nullptr, 0, 0, nullptr},
        {"not eligible", "NONE,\"Q1\",3,\"Nobody\",0,0,0,0,0,0,0\r\n", "O", -1, 3,
         "Serial number 1101  Q1/3  Nobody"},
        {"full target, No", "TARGET,\"Q1\",3,\"West\",5,5,0,0,0,0,0\r\n", "N", -1, 2, "Q1/3  West"},
        {"full target, Yes", "TARGET,\"Q1\",3,\"West\",5,5,0,0,0,0,0\r\n", "Y", 0, 0, "now out of quota"},
    };
    for (const Case& c : cases) {
        life::Session s("resume_quota");
        ASSERT_TRUE(s.ok);
        DDS* dds = s.dds;
        s.NewRecord(1101);
        s.Code("Q1", 3);
        ASSERT_TRUE(SavePartialAndRetrieve(s));
        ASSERT_TRUE(s.Quotas(c.lines));
        BoxHost host;
        if (c.reply) host.Expect(c.reply);
        EXPECT_EQ(RecordResume(nullptr, dds), c.result) << c.what;
        EXPECT_EQ(dds->nOutcome, c.outcome) << c.what;
        ASSERT_EQ(host.Count(), c.reply ? 1u : 0u) << c.what;
        if (c.box) {
            EXPECT_NE(host.Text(0).find(c.box), std::string::npos) << host.Text(0);
        }
        EXPECT_EQ(s.QuotaFile(), c.lines) << c.what << ": nothing counted";
    }
    // The entry to resume at is a quota entry not answered yet: the record goes on.
    life::Session s("resume_quota_next");
    ASSERT_TRUE(s.ok);
    s.NewRecord(1102);
    s.Code("Q1", 3);
    s.Text("Q4", "Ann");
    ASSERT_TRUE(SavePartialAndRetrieve(s));
    ASSERT_TRUE(s.Quotas("TARGET,\"Q5\",1,\"Men\",5,0,0,0,0,0,0\r\n"));
    BoxHost host;
    EXPECT_EQ(RecordResume(nullptr, s.dds), 0);
    EXPECT_EQ(host.Count(), 0u);
    EXPECT_EQ(s.dds->nOutcome, 0);
}
