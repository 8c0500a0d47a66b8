// End-of-interview and failed-contact dialogs, and the quota notes of a record.
#include <gtest/gtest.h>

#include "call_support.h"
#include "questionnaire/project.h"
#include "telephone/dialers/trellan.h"
#include "telephone/end_interview.h"
#include "records/quota_file.h"
#include "routing/record_system.h"

using namespace calltest;

namespace {

class EndInterview : public CallSession {};

TEST_F(EndInterview, OutcomeTextsAndSerialInTitle) {
    struct Case {
        int outcome;
        const char* how;
        const char* fail;
    } cases[] = {
        {1, "Successful interview", ""},          {2, "*** OUT OF QUOTA ***", "Q1/2  Two"},
        {3, "*** NOT ELIGIBLE ***", "Q1/2  Two"}, {4, "*** ABORTED INTERVIEW ***", ""},
        {5, "*** PARTIAL INTERVIEW ***", ""},     {10, "*** ABANDONED INTERVIEW ***", ""},
        {6, "*** UNKNOWN STATUS***", ""},
    };
    strcpy(dds->vovev.szQuotaMessage, "Q1/2  Two");
    for (const Case& c : cases) {
        dds->nOutcome = c.outcome;
        std::string how, fail, title;
        DialogDriver driver;
        driver.Then("ZARPO - end of interview", [&](HWND h) {
            how = Text(h, IDD_HOW);
            fail = Text(h, IDD_FAIL);
            title = Text(h);
            Click(h, IDD_REVIEW);
        });
        int depth = nModalDepth;
        INT_PTR r = driver.Run([&] { return CallFlowDialog(nullptr, dds, "DATAENDBOX", DataEnd); });
        EXPECT_EQ(r, -1);
        EXPECT_EQ(how, c.how) << c.outcome;
        EXPECT_EQ(fail, c.fail) << c.outcome;
        EXPECT_EQ(title, "ZARPO - end of interview  [1234]");
        ASSERT_EQ(driver.depths.size(), 1u);
        EXPECT_EQ(driver.depths[0], depth + 1);
        EXPECT_EQ(nModalDepth, depth);
    }
}

TEST_F(EndInterview, EnterSavesOnlyWithThePaperLook) {
    dds->nOutcome = 1;
    for (int paper : {0, 1}) {
        dds->bPaperLook = paper;
        bool stillOpen = false;
        DialogDriver driver;
        driver.Then("ZARPO - end of interview", [&](HWND h) {
            SendMessageA(h, WM_COMMAND, IDOK, 0);
            stillOpen = IsWindow(h) && IsWindowVisible(h);
            if (stillOpen) Click(h, IDD_SAVE);
        });
        INT_PTR r = driver.Run([&] { return CallFlowDialog(nullptr, dds, "DATAENDBOX", DataEnd); });
        EXPECT_EQ(r, 0);
        // With the paper look Enter has already ended the dialog; otherwise Save did.
        EXPECT_EQ(stillOpen, paper == 0) << paper;
    }
}

// With the Trellan dialler, Finish off sends the completion code of the outcome before the operator
// finishes the questionnaire, and returns to it.
TEST_F(EndInterview, TrellanFinishOffSendsTheOutcomeCode) {
    CallFlowOf(dds)->bDiallerInUse = 1;
    projset.nDiallerKind = 2;
    TrellanLink& link = TrellanLinkOf();
    link.nCodes = 0;
    for (int code : {97, 98, 99})
        link.codes[link.nCodes++] = {code, "End", 1};
    LinkEnd end;
    ASSERT_TRUE(end.Open(dds));
    std::vector<std::string> sent;
    for (int outcome : {1, 2, 3}) {
        dds->nOutcome = outcome;
        link.bCompletionSent = 0;
        bool shown = false;
        DialogDriver driver;
        driver.Then("ZARPO - end of interview", [&](HWND h) {
            shown = IsWindowVisible(GetDlgItem(h, IDD_FINISHOFF)) != 0;
            Click(h, IDD_FINISHOFF);
        });
        EXPECT_EQ(driver.Run([&] { return CallFlowDialog(nullptr, dds, "DATAENDBOX", DataEnd); }), -1);
        EXPECT_TRUE(shown);
        for (const std::string& m : end.Sent())
            sent.push_back(m);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"Complete,99,\x04", "Complete,98,\x04", "Complete,97,\x04"}));
}

class FailedContact : public CallSession {
  protected:
    // Opens DATAFAILBOX and runs the action on it; the dialog's result.
    INT_PTR Fail(std::function<void(HWND)> act) {
        DialogDriver driver;
        driver.Then("ZARPO - failed contact", act);
        return driver.Run([&] { return CallFlowDialog(nullptr, dds, "DATAFAILBOX", DataFail); });
    }
};

TEST_F(FailedContact, ButtonsFollowTheReasonRanges) {
    // Appointment codes 4..5, dead codes 5..6: position p is reason p + 2.
    projset.nApptFrom = 4;
    projset.nApptTo = 5;
    projset.nDeadFrom = 5;
    projset.nDeadTo = 6;
    struct Case {
        int position, outcome, fileKind, typed;
        bool dead, appoint, sample;
    } cases[] = {
        {3, 0, 1, 0, true, true, false},   // reason 5: both ranges
        {2, 0, 1, 0, false, true, false},  // reason 4: appointment only
        {4, 0, 1, 0, true, false, false},  // reason 6: dead only
        {0, 0, 3, 0, true, true, true},    // reason 2: neither, untouched sample record
        {0, 0, 3, 1, true, true, false},   // typed into: not left as sample
        {0, 0, 1, 0, true, true, false},   // not a sample record
        {2, 1, 1, 0, false, false, false}, // completed interview: no appointment
        {3, 1, 1, 0, true, false, false},
    };
    for (const Case& c : cases) {
        dds->nOutcome = c.outcome;
        dds->key.nFileKind = c.fileKind;
        dds->nChanged = c.typed;
        bool dead = false, appoint = false, sample = false;
        int rows = 0;
        Fail([&](HWND h) {
            rows = (int)SendDlgItemMessageA(h, IDD_FAILLIST, LB_GETCOUNT, 0, 0);
            SelectReason(h, c.position);
            dead = Enabled(h, IDD_DEAD);
            appoint = Enabled(h, IDD_APPOINT);
            sample = Enabled(h, IDD_SAMPLE);
            Click(h, IDCANCEL);
        });
        EXPECT_EQ(rows, 5); // the first response of the reason entry is left out
        EXPECT_EQ(dead, c.dead) << c.position << "/" << c.outcome;
        EXPECT_EQ(appoint, c.appoint) << c.position << "/" << c.outcome;
        EXPECT_EQ(sample, c.sample) << c.position << "/" << c.outcome;
        // Cancel keeps the chosen reason.
        EXPECT_EQ(CallFlowOf(dds)->nContactResult, c.position + 2);
    }
}

TEST_F(FailedContact, OkPressesOnlyAnEnabledButton) {
    projset.nApptFrom = 4;
    projset.nApptTo = 5;
    projset.nDeadFrom = 5;
    projset.nDeadTo = 6;
    struct Case {
        int position, outcome;
        INT_PTR result;
    } cases[] = {
        {3, 0, 2},  // both ranges: the appointment
        {4, 0, 3},  // dead range
        {3, 1, 3},  // completed interview: no appointment, dead instead
        {2, 1, -1}, // completed interview, appointment range only: OK does nothing, Cancel ends
    };
    for (const Case& c : cases) {
        dds->nOutcome = c.outcome;
        dds->key.nFileKind = SERIAL_FILE_MAIN;
        INT_PTR r = Fail([&](HWND h) {
            SelectReason(h, c.position);
            SendMessageA(h, WM_COMMAND, IDOK, 0);
            if (IsWindow(h) && IsWindowVisible(h)) {
                // A command from the disabled Appointment button is refused as well.
                Click(h, IDD_APPOINT);
                if (IsWindow(h) && IsWindowVisible(h)) Click(h, IDCANCEL);
            }
        });
        EXPECT_EQ(r, c.result) << c.position << "/" << c.outcome;
        EXPECT_EQ(CallFlowOf(dds)->nContactResult, c.position + 2);
    }
}

// With the Trellan dialler the list holds the completion codes offered for the way the call ended:
// Continue later the appointment codes above 10, Terminate the failure codes above 10, a failed
// contact from the call dialog every code up to 94.
TEST_F(FailedContact, TrellanCodesFollowTheCallKind) {
    CallFlowOf(dds)->bDiallerInUse = 1;
    projset.nDiallerKind = 2;
    TrellanLink& link = TrellanLinkOf();
    const TrellanCode codes[] = {{3, "Busy", 1},         {11, "No answer", 1}, {12, "Call back", 2},
                                 {13, "Appointment", 3}, {14, "Refused", 0},   {99, "Complete", 1}};
    link.nCodes = 0;
    for (const TrellanCode& c : codes)
        link.codes[link.nCodes++] = c;
    struct Case {
        int kind;
        std::vector<std::string> rows;
    } cases[] = {
        {1, {"Call back", "Appointment"}},
        {2, {"No answer", "Refused"}},
        {3, {"Busy", "No answer", "Call back", "Appointment", "Refused"}},
    };
    for (const Case& c : cases) {
        CallFlowOf(dds)->nTrellanCallKind = c.kind;
        std::vector<std::string> rows;
        Fail([&](HWND h) {
            int n = (int)SendDlgItemMessageA(h, IDD_FAILLIST, LB_GETCOUNT, 0, 0);
            for (int i = 0; i < n; ++i) {
                char text[100] = "";
                SendDlgItemMessageA(h, IDD_FAILLIST, LB_GETTEXT, i, (LPARAM)text);
                rows.push_back(text);
            }
            Click(h, IDCANCEL);
        });
        EXPECT_EQ(rows, c.rows) << c.kind;
    }
    TrellanLinkClose();
}

TEST_F(FailedContact, NoReasonRefusesTheButtonsAndCallsAreCounted) {
    int str = Item("ZZZSTR"), std_ = Item("ZZZSTD");
    struct Case {
        int64_t before, today;
        const char* text;
    } cases[] = {
        {0, 0, "No previous calls"}, {3, 0, "3 previous calls"}, {3, 2, "3 previous calls (2 today)"}};
    for (const Case& c : cases) {
        ItemPutCode(dds, str, c.before);
        ItemPutCode(dds, std_, c.today);
        std::string calls;
        bool history = true;
        INT_PTR r = Fail([&](HWND h) {
            calls = Text(h, IDD_NUMCALLSBEFORE);
            history = Enabled(h, IDD_HISTORY);
            for (int id : {IDD_DEAD, IDD_APPOINT, IDD_SAMPLE, IDOK})
                Click(h, id);
            Click(h, IDCANCEL);
        });
        EXPECT_EQ(r, -1);
        EXPECT_EQ(calls, c.text);
        EXPECT_FALSE(history);
    }
}

class QuotaNotes : public CallSession {};

TEST_F(QuotaNotes, NoteAndQuotaEntry) {
    int qfe = Item("ZZZQFE");
    QuotaFailNote(nullptr, dds, "Q1", 2, "Two");
    EXPECT_STREQ(dds->vovev.szQuotaMessage, "Q1/2  Two");
    char text[32];
    ItemText(dds, qfe, text, sizeof text);
    EXPECT_STREQ(text, "Q1");
    EXPECT_EQ(dds->pdsAll[qfe].nState, 3);
    const char* longName = "AGEBAND_OF_THE_HOUSEHOLD_MEMBERS_2";
    QuotaFailNote(nullptr, dds, longName, 0, nullptr);
    EXPECT_EQ(std::string(dds->vovev.szQuotaMessage), std::string(longName) + " is empty");
    char cut[64];
    ItemText(dds, qfe, cut, sizeof cut);
    EXPECT_EQ(std::string(cut), std::string(longName).substr(0, 30)); // the entry's width
}

TEST_F(QuotaNotes, WithdrawTakesClaimsOffTheLinesInUse) {
    VovevDef* def = &dds->vovev;
    def->bHasQuotas = 1;
    QuotaLine lines[3] = {};
    const int kinds[3] = {QUOTA_TARGET, QUOTA_NONE, QUOTA_ALL};
    for (int i = 0; i < 3; ++i) {
        lines[i].nKind = kinds[i];
        lines[i].nEntry = 0;
        lines[i].nResponse = i + 1;
        lines[i].nProgress = 5;
        lines[i].nFinished = 5;
    }
    def->hglbQuotaLines = GlobalAlloc(GMEM_MOVEABLE, sizeof lines);
    memcpy(GlobalLock(def->hglbQuotaLines), lines, sizeof lines);
    GlobalUnlock(def->hglbQuotaLines);
    def->nQuotaLines = 3;
    // Claims: in progress on code 1, finished on code 1, in progress on the NONE line, finished on code 3,
    // one on another entry.
    const int stage[5] = {1, 2, 1, 2, 1}, entry[5] = {0, 0, 0, 0, 7}, code[5] = {1, 1, 2, 3, 1};
    for (int c = 0; c < 5; ++c) {
        def->nClaimStage[c] = stage[c];
        def->nClaimEntry[c] = entry[c];
        def->nClaimCode[c] = code[c];
    }
    def->nQuotaClaims = 5;
    EXPECT_EQ(QuotaWithdrawRecord(nullptr, dds, 0), 0);
    QuotaLine* after = (QuotaLine*)GlobalLock(def->hglbQuotaLines);
    EXPECT_EQ(after[0].nProgress, 4);
    EXPECT_EQ(after[0].nFinished, 4);
    EXPECT_EQ(after[1].nProgress, 5); // NONE lines keep their counts
    EXPECT_EQ(after[2].nProgress, 5);
    EXPECT_EQ(after[2].nFinished, 4);
    GlobalUnlock(def->hglbQuotaLines);
    EXPECT_EQ(def->nQuotaClaims, 0);

    // Without lines in memory: message 102 and the claims stay.
    GlobalFree(def->hglbQuotaLines);
    def->hglbQuotaLines = nullptr;
    def->nQuotaLines = 0;
    def->nQuotaClaims = 2;
    BoxHost host({"O"});
    QuotaWithdrawRecord(nullptr, dds, 0);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("Quota line details"), std::string::npos);
    EXPECT_EQ(def->nQuotaClaims, 2);
}

} // namespace
