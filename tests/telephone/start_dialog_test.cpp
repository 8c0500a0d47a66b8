// The start dialog over a sample: sample-point choice, the counts shown, and Sample taking records.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../records/fixtures/sample/sample_session.h"
#include "call_support.h"
#include "common/settings.h"
#include "records/sample_index.h"
#include "records/side_files.h"
#include "telephone/call_state.h"
#include "telephone/dialers/dialler_view.h"
#include "telephone/dialers/trellan.h"
#include "telephone/start_record.h"

namespace {

using calltest::Click;
using calltest::DialogDriver;
using calltest::Enabled;
using calltest::Text;

const int kSel[4] = {IDD_POINTSEL1, IDD_POINTSEL2, IDD_POINTSEL3, IDD_POINTSEL4};

// 20 records, regions North, South, East in turn (7, 7, 6): 1001 used, 1004 tried twice, 1007 and
// 1010 once, 1003 dead.
std::vector<sample::Row> Fixture() {
    auto rows = sample::Rows(20);
    rows[0].state = SAMPLE_USED;
    rows[0].attempts = 1;
    rows[3].attempts = 2;
    rows[6].attempts = 1;
    rows[9].attempts = 1;
    rows[2].state = SAMPLE_DEAD;
    rows[2].attempts = 3;
    return rows;
}

std::vector<std::string> ComboItems(HWND dlg, int id) {
    std::vector<std::string> items;
    int n = (int)SendDlgItemMessageA(dlg, id, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        char text[256] = "";
        SendDlgItemMessageA(dlg, id, CB_GETLBTEXT, i, (LPARAM)text);
        items.push_back(text);
    }
    return items;
}

void ChoosePoint(HWND dlg, int j, int choice) {
    SendDlgItemMessageA(dlg, kSel[j], CB_SETCURSEL, choice, 0);
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(kSel[j], CBN_SELCHANGE), (LPARAM)GetDlgItem(dlg, kSel[j]));
}

std::string Counts(HWND dlg) {
    return Text(dlg, IDD_STOTAL) + " " + Text(dlg, IDD_SFRESH) + " " + Text(dlg, IDD_SREMAI);
}

class StartDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(s.ok);
        projset.bNoAddSerial = 1; // no serial file in this project
    }
    void TearDown() override {
        CallFlowForget(s.dds);
        memset(&projset, 0, sizeof projset);
    }
    INT_PTR Run(DialogDriver& driver) {
        return driver.Run([&] { return CallFlowDialog(nullptr, s.dds, "DATASTARTBOXS", DataStart); });
    }
    sample::Session s{"start_dialog"};
};

TEST_F(StartDialog, SamplePointCombosAndCounts) {
    ASSERT_TRUE(s.Sample(Fixture()));
    std::vector<std::string> items;
    std::vector<bool> enabled;
    std::vector<std::string> counts;
    std::string caption;
    // The key still holds the serial of the record before: no record is chosen yet, so the title has none.
    s.dds->key.nSerial = 1698;
    DialogDriver driver;
    driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
        char title[200] = "";
        GetWindowTextA(h, title, sizeof title);
        caption = title;
        items = ComboItems(h, IDD_POINTSEL1);
        items.push_back(std::to_string(SendDlgItemMessageA(h, IDD_POINTSEL1, CB_GETCURSEL, 0, 0)));
        for (int id :
             {IDD_POINTSEL1, IDD_POINTSEL2, IDD_POINTSEL4, IDD_POINTTODO1, IDD_POINTCURR1, IDD_SAMPLE})
            enabled.push_back(Enabled(h, id));
        counts.push_back(Counts(h));
        for (int choice : {1, 2, 3, 0}) {
            ChoosePoint(h, 0, choice);
            counts.push_back(Counts(h));
        }
        ChoosePoint(h, 0, 2);
        Click(h, IDD_CLOSE);
    });
    BoxHost host;
    EXPECT_EQ(Run(driver), START_CLOSE);
    EXPECT_EQ(host.Count(), 0u);
    EXPECT_EQ(caption, "ZARPO - start of interview with sample file");
    EXPECT_EQ(items, (std::vector<std::string>{"{any}", "North", "South", "East", "0"}));
    // One sample-point entry and no quota file: the other combos and the To do / Current pair are off.
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, false, false, true}));
    // Total, Fresh, Left: {any}, North, South, East, {any} again.
    EXPECT_EQ(counts, (std::vector<std::string>{"20 15 18", "7 3 6", "7 7 7", "6 5 5", "20 15 18"}));
    // The choice is kept for the next opening.
    EXPECT_EQ(CallFlowOf(s.dds)->nPointSel[0], 2);
}

// Sample takes free records of the chosen region, each once, and ends with the record current and its
// index entry locked; when every fitting record is held the dialog says so and stays open.
TEST_F(StartDialog, SampleTakesEachFittingRecordOnce) {
    ASSERT_TRUE(s.Sample(Fixture()));
    CallFlowOf(s.dds)->nPointSel[0] = 3; // East: 1003 (dead), 1006, 1009, 1012, 1015, 1018
    std::set<int64_t> taken;
    std::vector<std::string> counts;
    for (int round = 0; round < 5; ++round) {
        DialogDriver driver;
        driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
            counts.push_back(Text(h, IDD_POINTSEL1) + " " + Counts(h));
            Click(h, IDD_SAMPLE);
        });
        BoxHost host;
        ASSERT_EQ(Run(driver), START_SAMPLE) << "round " << round;
        EXPECT_EQ(host.Count(), 0u);
        int64_t serial = s.dds->key.nSerial;
        EXPECT_EQ((serial - 1001) % 3, 2) << serial;
        EXPECT_NE(serial, 1003);
        EXPECT_EQ(s.dds->key.nFileKind, SERIAL_FILE_SAMPLE);
        EXPECT_EQ(s.dds->nSampleRecord, (int)(serial - 1001));
        EXPECT_TRUE(taken.insert(serial).second) << serial << " given twice";
    }
    EXPECT_EQ(taken, (std::set<int64_t>{1006, 1009, 1012, 1015, 1018}));
    // The status file is written by the call result, so the counts stay as they were.
    EXPECT_EQ(counts.front(), "East 6 5 5");

    // Every free East record is now held by this station: a box, and the dialog stays open.
    DialogDriver driver;
    std::string after;
    driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
        Click(h, IDD_SAMPLE);
        after = Counts(h);
        Click(h, IDD_CLOSE);
    });
    BoxHost host({"O"});
    EXPECT_EQ(Run(driver), START_CLOSE);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("None of the free sample records"), std::string::npos) << host.Text(0);
    EXPECT_EQ(after, "6 5 5");
    for (int64_t serial : taken)
        SampleIndexUnlock(nullptr, s.dds, (int)(serial - 1001));
}

// Quota lines on REGION: North full, South needs 10 - 2 - (4 x 50 + 2 x 100) / 100 = 4, East's expected
// 4 exceeds 3 - 1 and adds 0. To do and Current follow the choice; {any} leaves out the records of the
// cells that need nothing; Sample on a full cell gives 452, on one with others in progress asks 453.
TEST_F(StartDialog, QuotaToDoCurrentAndCheck) {
    ASSERT_TRUE(s.Sample(Fixture()));
    WriteBytes(s.quotaPath, "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,"
                            "Progress,Progress %\r\n"
                            "TARGET,\"REGION\",1,\"North\",5,5,0,0,0,0,0\r\n"
                            "TARGET,\"REGION\",2,\"South\",10,2,0,4,50,2,100\r\n"
                            "TARGET,\"REGION\",3,\"East\",3,1,0,4,100,0,0\r\n");
    strcpy(s.dds->vovev.szQuotaFile, s.quotaPath.c_str());
    s.dds->vovev.bHasQuotas = 1;
    ASSERT_EQ(QuotaFileOpen(nullptr, &s.dds->vovev, 0, 1), 0);
    std::vector<std::string> shown;
    auto show = [&](HWND h) {
        shown.push_back(Text(h, IDD_POINTSEL1) + ": " + Text(h, IDD_POINTTODO1) + " " +
                        Text(h, IDD_POINTCURR1) + " | " + Counts(h));
    };
    bool pairOn = false;
    DialogDriver driver;
    driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
        pairOn = Enabled(h, IDD_POINTTODO1) && Enabled(h, IDD_POINTCURR1) && !Enabled(h, IDD_POINTTODO2);
        show(h);
        for (int choice : {1, 2, 3}) {
            ChoosePoint(h, 0, choice);
            show(h);
        }
        ChoosePoint(h, 0, 1);
        Click(h, IDD_SAMPLE); // 452
        ChoosePoint(h, 0, 3);
        Click(h, IDD_SAMPLE); // 453, No
        Click(h, IDD_SAMPLE); // 453, Yes: a record is taken
    });
    BoxHost host({"O", "N", "Y"});
    EXPECT_EQ(Run(driver), START_SAMPLE);
    EXPECT_TRUE(pairOn);
    EXPECT_EQ(shown, (std::vector<std::string>{"{any}: 4 8 | 7 7 7", "North: 0 0 | 7 3 6",
                                               "South: 4 4 | 7 7 7", "East: 0 4 | 6 5 5"}));
    ASSERT_EQ(host.Count(), 3u);
    EXPECT_EQ(host.Text(0).find("No more interviews are needed according to the quota file."), 0u)
        << host.Text(0);
    EXPECT_NE(host.Text(1).find("Other interviews are in progress for this quota cell"), std::string::npos);
    EXPECT_EQ(host.Text(2), host.Text(1));
    EXPECT_EQ((s.dds->key.nSerial - 1001) % 3, 2) << s.dds->key.nSerial;
    SampleIndexUnlock(nullptr, s.dds, s.dds->nSampleRecord);
}

// A region with no free record: 454, and nothing taken.
TEST_F(StartDialog, SampleWithNothingLeftSaysSo) {
    auto rows = Fixture();
    for (size_t i = 1; i < rows.size(); i += 3)
        rows[i].state = SAMPLE_USED; // every South record
    ASSERT_TRUE(s.Sample(rows));
    CallFlowOf(s.dds)->nPointSel[0] = 2;
    std::string shown;
    DialogDriver driver;
    driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
        Click(h, IDD_SAMPLE);
        shown = Counts(h);
        Click(h, IDD_CLOSE);
    });
    BoxHost host({"O"});
    EXPECT_EQ(Run(driver), START_CLOSE);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("There are no sample records left for your sample point selections."),
              std::string::npos)
        << host.Text(0);
    EXPECT_EQ(shown, "7 0 0");
}

// A sample index the program cannot use is reported at opening and the dialog cancels itself.
TEST_F(StartDialog, FaultySampleIndexCancelsTheDialog) {
    sample::Zsp zsp;
    zsp.version = 4;
    ASSERT_TRUE(s.Sample(Fixture(), zsp));
    DialogDriver driver;
    BoxHost host({"O"});
    EXPECT_EQ(driver.Run([&] { return CallFlowDialog(nullptr, s.dds, "DATASTARTBOXS", DataStart); }),
              START_CLOSE);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("Newer sample index version number found"), std::string::npos)
        << host.Text(0);
}

// The start dialog with the Trellan link, this test at the link's end of the pipe. PDS asks Ready; the
// first overdue report of the ready wait is only shown, the second cancels the request; a sample-point
// change goes to the link; a preview of a sample serial retrieves that record.
TEST_F(StartDialog, TrellanReadyWaitAndPreview) {
    ASSERT_TRUE(s.Sample(Fixture()));
    CallFlowState* cf = CallFlowOf(s.dds);
    cf->bDiallerInUse = 1;
    cf->bLogonDone = 1;
    projset.nDiallerKind = 2;
    projset.nDiallerWait = 10;
    TrellanLink& link = TrellanLinkOf();
    calltest::LinkEnd end;
    ASSERT_TRUE(end.Open(s.dds));
    std::vector<std::string> caption, sampleOn, message;
    DialogDriver driver;
    driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
        Click(h, IDD_PDS);
        caption.push_back(Text(h, IDD_PDS));
        sampleOn.push_back(Enabled(h, IDD_SAMPLE) ? "on" : "off");
        for (int report = 0; report < 2; ++report) {
            link.nReadyWait = 12; // as the timer leaves it at its report
            SendMessageA(h, WM_COMMAND, IDM_WAITINGFORTRELLAN, 0);
            caption.push_back(Text(h, IDD_PDS));
            sampleOn.push_back(Enabled(h, IDD_SAMPLE) ? "on" : "off");
            message.push_back(DiallerMessageText());
        }
        ChoosePoint(h, 0, 2);
        link.nCallKind = 2;
        link.nCallSerial = 1006;
        SendMessageA(h, WM_COMMAND, IDM_READYDONETRELLAN, 0);
    });
    BoxHost host({"O"});
    EXPECT_EQ(Run(driver), START_SAMPLE);
    std::vector<std::string> sent = end.Sent();
    EXPECT_EQ(sent, (std::vector<std::string>{"Ready,\x04", "Unready,\x04", "HangUp,\x04",
                                              "SamplePoint,1,2,South,\x04"}));
    EXPECT_EQ(caption, (std::vector<std::string>{"Cancel PDS", "Cancel PDS", "&PDS..."}));
    EXPECT_EQ(sampleOn, (std::vector<std::string>{"off", "off", "on"}));
    EXPECT_EQ(message[0], ">> Waiting for Trellan Ready reply");
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), "PDS request cancelled");
    EXPECT_EQ(host.Seen()[0].title, "PDS took too long");
    // The previewed serial is the record taken, marked as offered by the dialler.
    EXPECT_EQ(s.dds->key.nSerial, 1006);
    EXPECT_EQ(cf->nTrellanProcess, 2);
    EXPECT_EQ(std::string(DiallerStatusText()), "Preview");
    SampleIndexUnlock(nullptr, s.dds, s.dds->nSampleRecord);
}

} // namespace

// Two sample-point entries, REGION and AGE (Young, Old, in place of Q2): both combos are filled and
// the counts follow both choices.
TEST(StartDialogTwoPoints, CountsFollowBothChoices) {
    std::string master = sample::kMaster;
    size_t q2 = master.find("Q B\nQ [Q2]");
    master.replace(q2, master.find("Q E\n", q2) + 4 - q2,
                   "Q B\nQ [AGE] Age\nT S\nL 84L0\nS E S\nR Young\nR Old\nQ E\n");
    sample::Session s("start_two_points", master.c_str());
    ASSERT_TRUE(s.ok);
    // 20 records: regions 1-3 in turn, ages 1 and 2 in turn; 1001 used.
    auto rows = Fixture();
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].point2 = (int16_t)(1 + i % 2);
    sample::Zsp zsp;
    zsp.points = 2;
    zsp.pointNames = {"REGION", "AGE"};
    ASSERT_TRUE(s.Sample(rows, zsp));
    projset.bNoAddSerial = 1;
    std::vector<std::string> ages, counts;
    bool second = false, third = true;
    DialogDriver driver;
    driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
        ages = ComboItems(h, IDD_POINTSEL2);
        second = Enabled(h, IDD_POINTSEL2);
        third = Enabled(h, IDD_POINTSEL3);
        counts.push_back(Counts(h));
        ChoosePoint(h, 1, 2); // Old
        counts.push_back(Counts(h));
        ChoosePoint(h, 0, 1); // North and Old: 1004 and 1010 (tried), 1016
        counts.push_back(Counts(h));
        Click(h, IDD_CLOSE);
    });
    BoxHost host;
    EXPECT_EQ(driver.Run([&] { return CallFlowDialog(nullptr, s.dds, "DATASTARTBOXS", DataStart); }),
              START_CLOSE);
    EXPECT_EQ(host.Count(), 0u) << (host.Count() ? host.Text(0) : "");
    EXPECT_EQ(ages, (std::vector<std::string>{"{any}", "Young", "Old"}));
    EXPECT_TRUE(second);
    EXPECT_FALSE(third);
    // Total Fresh Left: all; Old (the even serials, 1004 and 1010 tried); North and Old.
    EXPECT_EQ(counts, (std::vector<std::string>{"20 15 18", "10 8 10", "3 1 3"}));
    CallFlowForget(s.dds);
    memset(&projset, 0, sizeof projset);
}
