// The entry logic over a small questionnaire: filters, computed variables, a closing response and a hold
// filter.
#include <gtest/gtest.h>

#include <cstdio>

#include "routing/conditions_eval.h"
#include "routing/entry_logic.h"
#include "routing/entry_order.h"
#include "records/items.h"
#include "records/records_support.h"
#include "records/system_entries.h"
#include "support/box_host.h"
#include "support/session_items.h"

namespace {

// Fixture that loads the questionnaire into a zeroed DDS and drives RunEntryLogic on it. Tests
// write answers into the shared value buffer with Answer and AnswerInt, run the logic with RunTo,
// then read back values, item states and the routing state kept for dds_.
class EntryLogic : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(
            LoadMasterText(dir_, "routing.zdf", MasterFixtureText("tests/datawindow/fixtures/routing.zdf")));
        SetProgramKind(31);
        // calloc leaves the mode flags and pointers zero, so what is set below is the starting
        // state. TearDown releases it with free, so the pair must stay matched.
        dds_ = (DDS*)calloc(1, sizeof(DDS));
        // The host exists before loading so that the count at the end of SetUp also covers message
        // boxes raised while loading and listing.
        BoxHost host;
        ASSERT_GE(LoadSessionItems(dds_), 0);
        dds_->bInput = 1;
        dds_->nMode = 2;
        // Builds the rows that RowOf and RunTo search, so it has to follow LoadSessionItems.
        EntryListFill(nullptr, dds_);
        ASSERT_EQ(host.Count(), 0u);
    }
    void TearDown() override {
        // Both clean-up calls take dds_ as their argument, so they run before the structure itself
        // is freed.
        RoutingForget(dds_);
        FreeSessionItems(dds_);
        free(dds_);
    }
    // Finds an item by exact name. An unknown name records a failure and yields 0, so the test
    // goes on with a valid index and later expectations may fail as a consequence.
    int Item(const char* name) {
        for (int i = 0; i < dds_->nPdsAll; ++i)
            if (strcmp(dds_->pdsAll[i].szName, name) == 0) return i;
        ADD_FAILURE() << name;
        return 0;
    }
    // Address of the item's value inside lpValues. The caller must copy the size that suits the
    // type: 4 bytes for a code, 8 for an integer, 1 for a filter.
    unsigned char* Slot(const char* name) { return dds_->lpValues + dds_->pdsAll[Item(name)].nValueOffset; }
    // Stores the code and sets state 3, the state these tests use for an answered question. memcpy
    // avoids relying on the alignment of the byte buffer.
    void Answer(const char* name, int32_t code) {
        memcpy(Slot(name), &code, 4);
        dds_->pdsAll[Item(name)].nState = 3;
    }
    void AnswerInt(const char* name, int64_t v) {
        memcpy(Slot(name), &v, 8);
        dds_->pdsAll[Item(name)].nState = 3;
    }
    int32_t Code(const char* name) {
        int32_t v;
        memcpy(&v, Slot(name), 4);
        return v;
    }
    // A variable without a usable result reads as INT64_MIN here, which Summary prints as U.
    int64_t Int(const char* name) {
        int64_t v;
        memcpy(&v, Slot(name), 8);
        return v;
    }
    int State(const char* name) { return dds_->pdsAll[Item(name)].nState; }
    // Turns a name into a list row. Rows hold item indexes and leave some items out, so row and
    // item numbers must not be mixed; an item without a row, such as SHOW, gives -1.
    int RowOf(const char* name) {
        RoutingState* rs = RoutingOf(dds_);
        for (int r = 0; r < (int)rs->rows.size(); ++r)
            if (rs->rows[r] == Item(name)) return r;
        return -1;
    }
    // Runs the logic from the start up to the item of the row, moving forward from the row before.
    int RunTo(const char* name, int move = MOVE_FORWARD) {
        RoutingState* rs = RoutingOf(dds_);
        rs->nCurrentRow = RowOf(name);
        rs->nMoveKind = move;
        // The last argument 1 switches checking on; ClosingResponseEndsTheRecord passes 0 to see
        // the logic without it.
        return RunEntryLogic(nullptr, dds_, 0, Item(name), 1);
    }
    std::string Summary() {
        std::string s;
        for (int i = 0; i < dds_->nPdsAll; ++i) {
            const IDS& d = dds_->pdsAll[i];
            char line[96];
            int32_t code = 0;
            // The kind is tested before the value type so that a filter is read as its single byte
            // and not as a four-byte code. Items that match no branch print 0.
            if (d.nKind == KIND_FILTER)
                code = dds_->lpValues[d.nValueOffset];
            else if (d.nValueType == VALUE_SINGLE)
                memcpy(&code, dds_->lpValues + d.nValueOffset, 4);
            if (d.nValueType == VALUE_INTEGER) {
                int64_t v;
                memcpy(&v, dds_->lpValues + d.nValueOffset, 8);
                snprintf(line, sizeof line, "%s=%s(state %d) ", d.szName,
                         v == INT64_MIN ? "U" : std::to_string(v).c_str(), d.nState);
            } else {
                snprintf(line, sizeof line, "%s=%d(state %d) ", d.szName, (int)code, d.nState);
            }
            s += line;
        }
        return s;
    }
    ScratchDir dir_{"routing_logic"};
    DDS* dds_ = nullptr;
};

TEST_F(EntryLogic, DisplayEntryHasNoRowAndIsPassedOver) {
    RoutingState* rs = RoutingOf(dds_);
    EXPECT_EQ(RowOf("SHOW"), -1);
    EXPECT_EQ(rs->rows.size(), 6u); // Q1 Q2 Q3 Q4 Q5 {end}
    Answer("Q1", 2);
    Answer("Q2", 1);
    AnswerInt("Q3", 5);
    BoxHost host;
    // With Q1, Q2 and Q3 answered nothing stands in the way, and 0 means that Q4 itself may be
    // shown.
    EXPECT_EQ(RunTo("Q4"), 0);
    EXPECT_EQ(host.Count(), 0u);
    EXPECT_EQ(State("SHOW"), 0);
}

TEST_F(EntryLogic, FiltersVariablesAndSkips) {
    // V2 is half of Q3, with halves rounded away from zero. Q2 ends in state 3 when it counts as
    // answered, 2 when skipped with its value kept, and 1 when skipped without one.
    struct {
        int q1, q2;
        int64_t q3;
        int adult, q2state, v1;
        int64_t v2;
    } cases[] = {
        {2, 1, 5, 1, 3, 2, 3},   // working: V2 = 2.5 rounds to 3
        {3, 2, -5, 1, 3, 3, -3}, // no condition true but "R": Other; -2.5 rounds to -3
        {1, 1, 4, 0, 2, 1, 2},   // under 18: ADULT false, Q2 skipped keeping its value
        {1, 0, 0, 0, 1, 1, 0},   // Q2 never answered: skipped without a value
    };
    for (auto& c : cases) {
        // Values and states are reset separately. Without this the fourth case would still find
        // the Q2 answer that the third one stored and end in state 2 instead of 1.
        SetMissingValues(nullptr, dds_);
        for (int i = 0; i < dds_->nPdsAll; ++i)
            dds_->pdsAll[i].nState = 0;
        Answer("Q1", c.q1);
        // A zero stands for no answer, so Q2 keeps state 0 going into the run.
        if (c.q2 != 0) Answer("Q2", c.q2);
        AnswerInt("Q3", c.q3);
        BoxHost host;
        EXPECT_EQ(RunTo("Q4"), 0);
        printf("Q1=%d Q2=%d Q3=%lld -> %s\n", c.q1, c.q2, (long long)c.q3, Summary().c_str());
        EXPECT_EQ(dds_->lpValues[dds_->pdsAll[Item("ADULT")].nValueOffset], c.adult);
        // Computed items carry state 4 whatever the result, so a false ADULT is still marked as
        // computed.
        EXPECT_EQ(State("ADULT"), 4);
        EXPECT_EQ(State("Q2"), c.q2state);
        EXPECT_EQ(Code("V1"), c.v1);
        EXPECT_EQ(State("V1"), 4);
        EXPECT_EQ(Int("V2"), c.v2);
        EXPECT_EQ(host.Count(), 0u);
    }
    // When the filter turns true again the kept answer counts as answered again.
    Answer("Q2", 1);
    // Answer has just set state 3, so the skipped state 2 is put back by hand. Q1 = 2 then makes
    // ADULT true, as in the first case, and the run must restore 3.
    dds_->pdsAll[Item("Q2")].nState = 2;
    Answer("Q1", 2);
    EXPECT_EQ(RunTo("Q4"), 0);
    EXPECT_EQ(State("Q2"), 3);
}

TEST_F(EntryLogic, IntegerVariableLimits) {
    Answer("Q1", 2);
    Answer("Q2", 1);
    AnswerInt("Q3", 20000000000000000LL); // 1e16 / 2 is above 1e15
    EXPECT_EQ(RunTo("Q4"), 0);
    // A result beyond the limit is stored as the missing marker, not clipped, and the run still
    // returns 0.
    EXPECT_EQ(Int("V2"), INT64_MIN);
}

TEST_F(EntryLogic, JumpAheadStopsAtFirstUnansweredQuestion) {
    Answer("Q1", 2);
    BoxHost host;
    // Result 2 reports a stop at an earlier unanswered entry. Q1 is answered and Q2 is not, so the
    // jump to Q5 ends at Q2 with the move still forward.
    EXPECT_EQ(RunTo("Q5"), 2);
    RoutingState* rs = RoutingOf(dds_);
    EXPECT_EQ(rs->nTargetRow, RowOf("Q2"));
    EXPECT_EQ(rs->nPreviousItem, Item("Q2"));
    EXPECT_EQ(rs->nMoveKind, MOVE_FORWARD);
    EXPECT_EQ(host.Count(), 0u);
}

TEST_F(EntryLogic, HoldFilterAsksTwice) {
    RoutingState* rs = RoutingOf(dds_);
    struct {
        std::vector<std::string> replies;
        // Cancel on the first box or No on the second sends the user back; OK followed by Yes
        // accepts the data and lets Q4 through.
        int result;
    } cases[] = {{{"C"}, 1}, {{"O", "N"}, 1}, {{"O", "Y"}, 0}};
    for (auto& c : cases) {
        Answer("Q1", 3);
        // Q1 = 3 with Q2 = 1 and Q3 = 2 raises the hold, whereas 3, 2 and -5 in
        // FiltersVariablesAndSkips pass without a box.
        Answer("Q2", 1);
        AnswerInt("Q3", 2);
        BoxHost host(c.replies);
        EXPECT_EQ(RunTo("Q4"), c.result);
        // The count must equal the number of replies, so both a missing second question and an
        // extra box fail here.
        ASSERT_EQ(host.Count(), c.replies.size());
        EXPECT_EQ(host.Text(0), "HOLD1. Age and work do not agree");
        EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_OKCANCEL | MB_ICONERROR | MB_DEFBUTTON2));
        if (c.replies.size() > 1) {
            EXPECT_EQ(host.Text(1), "Ignore warning of faulty data?");
        }
        if (c.result == 1) {
            EXPECT_EQ(rs->nTargetRow, RowOf("Q4") - 1); // the entry before the filter
            EXPECT_EQ(rs->nMoveKind, MOVE_BACK);
        }
    }
    // Moving back does not ask.
    BoxHost host;
    rs->nCurrentRow = RowOf("Q4");
    rs->nMoveKind = MOVE_BACK;
    EXPECT_EQ(RunEntryLogic(nullptr, dds_, 0, Item("Q3"), 1), 0);
    EXPECT_EQ(host.Count(), 0u);
}

TEST_F(EntryLogic, ClosingResponseEndsTheRecord) {
    Answer("Q1", 2);
    Answer("Q2", 1);
    AnswerInt("Q3", 2);
    Answer("Q4", 1); // "Stop here" closes the record
    Answer("Q5", 2);
    RoutingState* rs = RoutingOf(dds_);
    // The current row is the last one, {end}, and the item asked for below is the last item, so
    // the run covers the whole record.
    rs->nCurrentRow = rs->nListRows - 1;
    rs->nMoveKind = MOVE_FORWARD;
    BoxHost host;
    EXPECT_EQ(RunEntryLogic(nullptr, dds_, 0, dds_->nPdsAll - 1, 1), 1);
    printf("closing: %s\n", Summary().c_str());
    EXPECT_EQ(dds_->nOutcome, 1);
    EXPECT_EQ(Code("ZZZEND"), 1);
    EXPECT_EQ(State("ZZZEND"), 3);
    EXPECT_EQ(State("Q5"), 2); // later answers are kept but no longer count
    EXPECT_EQ(rs->nMoveKind, MOVE_END);
    EXPECT_EQ(rs->nTargetRow, rs->nListRows - 1);
    EXPECT_EQ(rs->nPreviousItem, Item("ZZZEND") + 1);
    EXPECT_EQ(host.Count(), 0u);
    // Without checking no end links apply.
    dds_->nOutcome = 0;
    // The outcome was cleared just before, so finding it still 0 afterwards shows that this run
    // did not close the record again.
    EXPECT_EQ(RunEntryLogic(nullptr, dds_, 0, dds_->nPdsAll - 1, 0), 0);
    EXPECT_EQ(dds_->nOutcome, 0);
}

} // namespace

namespace {

// With filters and variables listed, moving onto their rows skips them in the direction of the move.
TEST_F(EntryLogic, FilterAndVariableRowsAreSkipped) {
    dds_->bShowFilters = dds_->bShowVariables = 1;
    // SetUp filled the list with both options off, which left ADULT, V1 and V2 without rows. The
    // refill is needed before RowOf can find them.
    EntryListFill(nullptr, dds_);
    Answer("Q1", 2);
    Answer("Q2", 1);
    AnswerInt("Q3", 4);
    RoutingState* rs = RoutingOf(dds_);
    struct {
        const char* name;
        // The target is an offset from the row moved onto: +1 passes over it going forward, -1
        // going back.
        int move, target;
    } cases[] = {
        {"ADULT", MOVE_FORWARD, 1}, {"ADULT", MOVE_BACK, -1}, {"V1", MOVE_FORWARD, 1}, {"V2", MOVE_BACK, -1}};
    for (auto& c : cases) {
        BoxHost host;
        EXPECT_EQ(RunTo(c.name, c.move), 1) << c.name;
        EXPECT_EQ(rs->nTargetRow, RowOf(c.name) + c.target) << c.name;
    }
}

} // namespace

// "Not asked in input" is the option letter D (suspend): such a question is passed over in input,
// verify and test modes and asked in update mode; the letter I (case) has nothing to do with it.
TEST(EntryLogicOptions, SuspendedQuestionIsNotAskedInInput) {
    ScratchDir dir("routing_suspend");
    ASSERT_TRUE(LoadMasterText(dir, "suspend.zdf",
                               "C Q [Suspend] Options\r\nC L 80\r\nC S 1L5\r\n"
                               "Q B\r\nQ [Q1] First\r\nT S\r\nL 10L0\r\nR A\r\nR B\r\nQ E\r\n"
                               "Q B\r\nQ [QD] Suspended\r\nT S\r\nL 11L0\r\nS E D\r\nR A\r\nR B\r\nQ E\r\n"
                               "Q B\r\nQ [QI] Case\r\nT S\r\nL 12L0\r\nS E I\r\nR A\r\nR B\r\nQ E\r\nZ\r\n"));
    SetProgramKind(31);
    DDS* dds = (DDS*)calloc(1, sizeof(DDS));
    ASSERT_GE(LoadSessionItems(dds), 0);
    const struct {
        const char* mode;
        // A pointer to member lets one loop switch on a different mode flag for each case.
        int32_t DDS::*flag;
        int skipsD;
    } cases[] = {{"input", &DDS::bInput, 1},
                 {"verify", &DDS::bVerify, 1},
                 {"test", &DDS::bTest, 1},
                 {"update", &DDS::bUpdate, 0}};
    for (const auto& c : cases) {
        dds->bInput = dds->bVerify = dds->bTest = dds->bUpdate = 0;
        dds->*c.flag = 1;
        EntryListFill(nullptr, dds);
        RoutingState* rs = RoutingOf(dds);
        int32_t one = 1;
        // Q1 gets code 1 and state 3 because the logic stops at the first unanswered question on
        // the way forward.
        memcpy(dds->lpValues + dds->pdsAll[0].nValueOffset, &one, 4);
        dds->pdsAll[0].nState = 3;
        // Rows: Q1 QD QI {end}; each question in turn is the entry asked for, coming forward.
        for (int item = 1; item <= 2; ++item) {
            dds->pdsAll[item].nState = 0;
            rs->nCurrentRow = item;
            rs->nMoveKind = MOVE_FORWARD;
            BoxHost host;
            // Result 1 alone can also mean a hold or a closed record, so the target must be the
            // next row as well before the question counts as skipped.
            int skipped = RunEntryLogic(nullptr, dds, 0, item, 1) == 1 && rs->nTargetRow == item + 1;
            EXPECT_EQ(skipped, item == 1 ? c.skipsD : 0) << c.mode << " " << dds->pdsAll[item].szName;
        }
    }
    RoutingForget(dds);
    FreeSessionItems(dds);
    free(dds);
}
