// Suspended input, call history and new serial information.
#include <gtest/gtest.h>

#include "call_support.h"
#include "common/numbers.h"
#include "questionnaire/project.h"
#include "telephone/suspended.h"

using namespace calltest;

namespace {

// Each test sets fields of dds or projset, queues one handler per expected window under its title,
// runs a dialog through CallFlowDialog, and then checks the return value and what was left in dds.
// Runs within one test use the same dds, so a later run starts from whatever the earlier one left
// there.
class Suspended : public CallSession {
  protected:
    // The results the tests expect from this dialog are -1 after Review, 2 for Continue later, 3
    // for Terminate and 10 for Discard.
    INT_PTR Abort(DialogDriver& driver) {
        return driver.Run([&] { return CallFlowDialog(nullptr, dds, "DATAABORTBOX", DataAbort); });
    }
};

TEST_F(Suspended, DiscardAndContinueLaterByOutcomeAndRecord) {
    // Discard is expected only for outcome 10 with file kind 0 or 1. Continue later is expected
    // for outcomes 10 and 4, and outcome 1 offers neither.
    struct Case {
        int outcome, fileKind;
        bool discard, later;
    } cases[] = {
        {10, 0, true, true},  {10, 1, true, true}, {10, 2, false, true},
        {10, 3, false, true}, {4, 1, false, true}, {1, 1, false, false},
    };
    for (const Case& c : cases) {
        dds->nOutcome = c.outcome;
        dds->key.nFileKind = c.fileKind;
        bool discard = false, later = false;
        std::string title;
        DialogDriver driver;
        driver.Then("ZARPO - suspended input", [&](HWND h) {
            discard = Enabled(h, IDD_DISCARD);
            later = Enabled(h, IDD_PARTIAL);
            title = Text(h);
            Click(h, IDD_DISCARD);
            // Where Discard is disabled its click does nothing and the dialog stays up, so Review
            // has to end the run. After a Discard that worked the window is gone or hidden, and
            // the second click is skipped.
            if (IsWindow(h) && IsWindowVisible(h)) Click(h, IDD_REVIEW);
        });
        INT_PTR r = Abort(driver);
        EXPECT_EQ(discard, c.discard) << c.outcome << "/" << c.fileKind;
        EXPECT_EQ(later, c.later) << c.outcome << "/" << c.fileKind;
        // Case 10/1 ends at the Discard click with 10, while case 4/1 falls through to Review and
        // gives -1.
        EXPECT_EQ(r, c.discard ? 10 : -1);
        EXPECT_EQ(title, "ZARPO - suspended input  [1234]");
    }
}

TEST_F(Suspended, ContinueLaterAndTerminate) {
    // Reasons 4 and 5 are appointments and 6 is dead. The position given to SelectReason below is
    // two less than the reason: 2 picks reason 4 and 4 picks reason 6.
    projset.nApptFrom = 4;
    projset.nApptTo = 5;
    projset.nDeadFrom = 6;
    projset.nDeadTo = 6;
    dds->nOutcome = 5;
    dds->key.nFileKind = SERIAL_FILE_MAIN;

    // Typed into: Continue later is a partial with contact result 1, no failed-contact dialog.
    dds->nChanged = RECORD_TYPED;
    DialogDriver typed;
    typed.Then("ZARPO - suspended input", [&](HWND h) { Click(h, IDD_PARTIAL); });
    EXPECT_EQ(Abort(typed), 2);
    EXPECT_EQ(CallFlowOf(dds)->nContactResult, 1);

    // Nothing typed: the failed-contact dialog gives the result; its Cancel leaves the dialog open.
    dds->nChanged = RECORD_UNCHANGED;
    // The suspended input handler is queued twice because cancelling the failed-contact dialog
    // must lead back to it, not end the run.
    DialogDriver fresh;
    fresh.Then("ZARPO - suspended input", [&](HWND h) { Click(h, IDD_PARTIAL); })
        .Then("ZARPO - failed contact", [&](HWND h) { Click(h, IDCANCEL); })
        .Then("ZARPO - suspended input", [&](HWND h) { Click(h, IDD_PARTIAL); })
        .Then("ZARPO - failed contact", [&](HWND h) {
            SelectReason(h, 4); // reason 6: dead
            Click(h, IDD_DEAD);
        });
    // Continue later was clicked, yet the result is Terminate's 3, since the dead reason chosen in
    // the failed-contact dialog decides how the call ends.
    EXPECT_EQ(Abort(fresh), 3);
    EXPECT_EQ(CallFlowOf(dds)->nTrellanCallKind, 1);

    // Terminate ending in an appointment becomes Continue later, which asks again.
    DialogDriver terminate;
    // The second failed-contact dialog follows the first directly, with no return to suspended
    // input between them. The run must therefore end with 2, although Terminate was the button
    // clicked.
    terminate.Then("ZARPO - suspended input", [&](HWND h) { Click(h, IDD_ABORT); })
        .Then("ZARPO - failed contact",
              [&](HWND h) {
                  SelectReason(h, 2); // reason 4: appointment
                  Click(h, IDD_APPOINT);
              })
        .Then("ZARPO - failed contact", [&](HWND h) {
            SelectReason(h, 2);
            Click(h, IDD_APPOINT);
        });
    EXPECT_EQ(Abort(terminate), 2);
    EXPECT_EQ(CallFlowOf(dds)->nTrellanCallKind, 1);
    EXPECT_EQ(CallFlowOf(dds)->nContactResult, 4);
}

TEST_F(Suspended, CompletedInterviewCannotBecomeAnAppointmentOrPartial) {
    projset.nApptFrom = 4;
    projset.nApptTo = 5;
    dds->nOutcome = 1;
    dds->key.nFileKind = SERIAL_FILE_MAIN;
    // Starts true so that the final check fails if the handler that reads the button's state never
    // runs.
    bool appoint = true;
    DialogDriver driver;
    driver.Then("ZARPO - suspended input", [&](HWND h) { Click(h, IDD_ABORT); })
        .Then("ZARPO - failed contact",
              [&](HWND h) {
                  SelectReason(h, 2); // appointment range
                  appoint = Enabled(h, IDD_APPOINT);
                  // Sent straight to the dialog, this command does not depend on a button being
                  // enabled. Neither it nor the Appointment click may close the dialog, because
                  // Cancel must still find it open and lead back to suspended input.
                  SendMessageA(h, WM_COMMAND, IDOK, 0);
                  Click(h, IDD_APPOINT);
                  Click(h, IDCANCEL);
              })
        .Then("ZARPO - suspended input", [&](HWND h) {
            Click(h, IDD_PARTIAL); // disabled for a completed interview
            Click(h, IDD_REVIEW);
        });
    // A Continue later click that took effect would have given 2, so -1 shows that Review ended
    // the dialog.
    EXPECT_EQ(Abort(driver), -1);
    EXPECT_FALSE(appoint);
}

TEST_F(Suspended, WithoutCallEntriesTerminateAndContinueEndAtOnce) {
    // A row of -1 stands for an entry the questionnaire does not have. With both gone no
    // failed-contact dialog is expected, so each run queues a single handler.
    dds->nSysRow[SYS_ZZZSR] = -1;
    dds->nSysRow[SYS_ZZZLR] = -1;
    dds->nOutcome = 5;
    for (int id : {IDD_ABORT, IDD_PARTIAL}) {
        DialogDriver driver;
        driver.Then("ZARPO - suspended input", [&](HWND h) { Click(h, id); });
        EXPECT_EQ(Abort(driver), id == IDD_ABORT ? 3 : 2);
    }
}

TEST_F(Suspended, HistoryListsCallsOldestFirstAndKeepsTheComment) {
    // The entry ending in 0 is the latest call and the one ending in 1 the call before it, so the
    // list must show them in reverse. Only the latest gets a date and time, which leaves the older
    // one to be listed as "Unknown".
    ItemPutText(dds, Item("ZZZLR0"), "Spoke to son");
    ItemPutText(dds, Item("ZZZLR1"), "No reply");
    ItemPutCode(dds, Item("ZZZDT0"), 20240315);
    ItemPutCode(dds, Item("ZZZTM0"), 143000);
    ItemPutText(dds, Item("ZZZCOM"), "Ring after six");
    std::vector<std::string> called, results;
    std::string comment;
    bool history = false;
    DialogDriver driver;
    driver
        .Then("ZARPO - suspended input",
              [&](HWND h) {
                  history = Enabled(h, IDD_HISTORY);
                  Click(h, IDD_HISTORY);
                  Click(h, IDD_REVIEW);
              })
        .Then("ZARPO - call history", [&](HWND h) {
            HWND list = GetDlgItem(h, IDD_LIST);
            int n = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
            for (int i = 0; i < n; ++i) {
                char text[200] = "";
                LVITEMA item{};
                item.pszText = text;
                item.cchTextMax = sizeof text;
                SendMessageA(list, LVM_GETITEMTEXTA, i, (LPARAM)&item);
                called.push_back(text);
                // The first request read column 0, when the call was made; this one reads column
                // 1, its result, into the same buffer. The earlier text has already been copied
                // into the vector.
                item.iSubItem = 1;
                SendMessageA(list, LVM_GETITEMTEXTA, i, (LPARAM)&item);
                results.push_back(text);
            }
            comment = Text(h, IDD_SHORT);
            SetDlgItemTextA(h, IDD_SHORT, "Ring after seven");
            Click(h, IDOK);
        });
    EXPECT_EQ(Abort(driver), -1);
    EXPECT_TRUE(history);
    // Stops the test here on a wrong count, since the checks below index both vectors.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], "No reply");
    EXPECT_EQ(results[1], "Spoke to son");
    EXPECT_EQ(called[0], "Unknown");
    char expected[200];
    CallHistoryWhen(20240315, 143000, expected, sizeof expected);
    EXPECT_EQ(called[1], expected);
    // The expected text comes from the program's own formatter, so these two checks pin the format
    // separately: 143000 must end the text as two spaces and 14:30, without seconds.
    EXPECT_NE(called[1].find("2024"), std::string::npos);
    EXPECT_EQ(called[1].substr(called[1].size() - 7), "  14:30");
    EXPECT_EQ(comment, "Ring after six");
    char text[40];
    ItemText(dds, Item("ZZZCOM"), text, sizeof text);
    // The edited comment is stored by the history dialog's OK, even though suspended input is then
    // left through Review.
    EXPECT_STREQ(text, "Ring after seven");
}

TEST_F(Suspended, NewSerialStoresTheTelephoneNumber) {
    dds->nNextSerial = 77;
    strcpy(dds->szTelNum, "0123");
    std::string shown;
    DialogDriver driver;
    driver.Then("New serial information", [&](HWND h) {
        shown = Text(h, IDD_NEWSERIAL) + "|" + Text(h, IDD_NEWTELNUM);
        SetDlgItemTextA(h, IDD_NEWTELNUM, "01632 9600012");
        Click(h, IDOK);
    });
    EXPECT_EQ(driver.Run([&] { return CallFlowDialog(nullptr, dds, "DATANEWSERIAL", DataNewSerial); }), 0);
    EXPECT_EQ(shown, "77|0123");
    char text[40];
    ItemText(dds, Item("TELNUM"), text, sizeof text);
    // The typed number has 13 characters and the entry keeps the first 12, dropping the final 2.
    // The copies in dds checked below keep all 13.
    EXPECT_STREQ(text, "01632 960001"); // the entry's width
    EXPECT_STREQ(dds->szTelNum, "01632 9600012");
    EXPECT_STREQ(dds->szTelNums[0], "01632 9600012");
}

} // namespace
