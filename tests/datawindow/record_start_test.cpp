// The start loop of a record over the start-of-interview dialog, and the next-serial dialog.
#include <gtest/gtest.h>

#include "../telephone/call_support.h"
#include "common/ads.h"
#include "datawindow_ids.h"
#include "records/side_files.h"
#include "datawindow/record_start.h"
#include "telephone/start_record.h"

using namespace calltest;

namespace {

// Drives the dialogs that choose the next record and checks the state they leave in dds. The
// StartRecord tests run StartNextRecord through a DialogDriver, which is given the title of the
// window to expect and the action to take there, then compare the result, the commands posted to
// hwnd and the serial file. Tests of input mode open a serial file first, since the offered or
// issued number comes from it. The NextSerial tests open DATANEXTBOX directly and look at the mode
// and the serial it stores.
class StartRecord : public CallSession {
  protected:
    void SetUp() override {
        CallSession::SetUp();
        hwnd = CreateWindowA("STATIC", "data", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        dds->bInput = 1;
        dds->nMode = 2;
        dds->bMenu = dds->bToolbar = 1;
        lpads->nSerialWidth = 5;
    }
    void TearDown() override {
        SerialFileClose(nullptr, &dds->vovev, 0);
        DestroyWindow(hwnd);
        CallSession::TearDown();
    }
    void SerialFile(const char* text, int method) {
        path = dir_.Path("calls.zsn");
        WriteBytes(path, text);
        strcpy(dds->vovev.szSerialFile, path.c_str());
        dds->vovev.nSerialMethod = method;
        ASSERT_EQ(SerialFileOpen(nullptr, &dds->vovev, 0, 1), 0);
    }
    // Commands posted to the window.
    std::vector<int> Posted() {
        std::vector<int> ids;
        MSG msg;
        // Removing the messages empties the queue, so a later call in the same test returns only
        // commands posted since. The filter leaves other messages of the window alone.
        while (PeekMessageA(&msg, hwnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            ids.push_back(LOWORD(msg.wParam));
        return ids;
    }
    int Start(DialogDriver& driver) {
        return driver.Run([&] { return StartNextRecord(hwnd, dds); });
    }
    HWND hwnd = nullptr;
    std::string path;
};

TEST_F(StartRecord, IssuedSerialFromEnter) {
    SerialFile("LastIssuedSerial=41\r\n", SERIAL_ISSUE);
    std::string issue, title;
    // These begin with the values the test rejects, so a dialog that never appears cannot pass as
    // one with a locked field and no sample button.
    bool serialEdit = true, sampleButton = true;
    DialogDriver driver;
    driver.Then("ZARPO - start of interview", [&](HWND h) {
        issue = Text(h, IDD_ISSUE);
        title = Text(h);
        serialEdit = Enabled(h, IDD_SERIAL);
        sampleButton = GetDlgItem(h, IDD_SAMPLE) != nullptr;
        SendMessageA(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(Start(driver), 0);
    EXPECT_EQ(issue, "New serials issued");
    EXPECT_EQ(title, "ZARPO - start of interview"); // no record chosen yet: no serial in the title
    EXPECT_FALSE(serialEdit);
    EXPECT_FALSE(sampleButton); // the form without a sample
    // The file held 41, so 42 is issued, and the same number is written back for the next record.
    EXPECT_EQ(dds->key.nSerial, 42);
    EXPECT_EQ(dds->key.nFileKind, 0);
    EXPECT_EQ(dds->bSerialIssued, 1);
    EXPECT_EQ(ReadBytes(path), "LastIssuedSerial=42\r\n");
    EXPECT_TRUE(Posted().empty());
}

TEST_F(StartRecord, TypedSerialsAreCheckedAndRemembered) {
    SerialFile("LastSerialUsed=20\r\n", SERIAL_REMEMBER);
    // Serials 5 and 9 are on file, which makes 10 the proposal after a refusal, while the first
    // proposal, 21, is the remembered 20 plus 1.
    Index({5, 9});
    std::string offered, afterZero, afterOnFile;
    BoxHost host({"O", "O"});
    DialogDriver driver;
    driver.Then("ZARPO - start of interview", [&](HWND h) {
        offered = Text(h, IDD_SERIAL);
        SetDlgItemTextA(h, IDD_SERIAL, "0");
        Click(h, IDD_ADDSERIAL);
        afterZero = Text(h, IDD_SERIAL);
        SetDlgItemTextA(h, IDD_SERIAL, "9");
        Click(h, IDD_ADDSERIAL);
        afterOnFile = Text(h, IDD_SERIAL);
        SetDlgItemTextA(h, IDD_SERIAL, "25");
        Click(h, IDD_ADDSERIAL);
    });
    EXPECT_EQ(Start(driver), 0);
    EXPECT_EQ(offered, "21");
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_NE(host.Text(0).find("Serial number 0"), std::string::npos);
    EXPECT_NE(host.Text(0).find("You must set a serial number."), std::string::npos);
    EXPECT_NE(host.Text(1).find("Serial number 9"), std::string::npos);
    EXPECT_NE(host.Text(1).find("already present in the data file"), std::string::npos);
    EXPECT_EQ(afterZero, "10"); // highest serial on file plus 1
    EXPECT_EQ(afterOnFile, "10");
    EXPECT_EQ(dds->key.nSerial, 25);
    EXPECT_EQ(ReadBytes(path), "LastSerialUsed=25\r\n");
}

TEST_F(StartRecord, TestInputPostsTheTestCommand) {
    SerialFile("LastSerialUsed=20\r\n", SERIAL_REMEMBER);
    // Posted empties the queue on each pass, so the second type is judged by its own command.
    for (int type : {VOVEV_PAPER, VOVEV_CAPI}) {
        dds->vovev.nVovevType = type;
        DialogDriver driver;
        driver.Then("ZARPO - start of interview", [&](HWND h) { Click(h, IDD_TEST); });
        EXPECT_EQ(Start(driver), -1);
        EXPECT_EQ(Posted(), std::vector<int>{type == VOVEV_PAPER ? IDM_TESTPAPER : IDME_TESTCAI});
        EXPECT_EQ(dds->key.nSerial, 0);
    }
}

TEST_F(StartRecord, CloseLeavesViewModeAndEndsWithIssuedSerials) {
    struct Case {
        int method, menu;
        // True when closing must also post IDM_EXIT: with issued serials, or with neither menu nor
        // toolbar.
        bool exit;
    } cases[] = {{SERIAL_REMEMBER, 1, false}, {SERIAL_ISSUE, 1, true}, {SERIAL_REMEMBER, 0, true}};
    for (const Case& c : cases) {
        SerialFile(c.method == SERIAL_ISSUE ? "LastIssuedSerial=3\r\n" : "LastSerialUsed=3\r\n", c.method);
        // The pass before ended in mode 5, so the input state is set again.
        dds->bInput = 1;
        dds->nMode = 2;
        dds->bMenu = dds->bToolbar = c.menu;
        DialogDriver driver;
        driver.Then("ZARPO - start of interview", [&](HWND h) { Click(h, IDD_CLOSE); });
        EXPECT_EQ(Start(driver), -1);
        EXPECT_EQ(dds->nMode, 5);
        EXPECT_EQ(DataWindowOf(dds)->bRecordActive, 0);
        std::vector<int> posted = Posted();
        // Other commands may be posted first; the exit has to be the last one.
        EXPECT_EQ(!posted.empty() && posted.back() == IDM_EXIT, c.exit) << c.method << "/" << c.menu;
        // The next pass rewrites and reopens the same path, so the file is closed first.
        SerialFileClose(nullptr, &dds->vovev, 0);
    }
}

TEST_F(StartRecord, UpdateModeOffersTheNextSerialOnFile) {
    Index({5, 9, 12});
    dds->bInput = 0;
    dds->bUpdate = 1;
    dds->nMode = 4;
    // Rows count from 0: row 1 is serial 9, and the serial after it is 12.
    dds->nSerialRow = 1;
    dds->key.nSerial = 9;
    RoutingOf(dds)->bListExists = 1;
    RoutingOf(dds)->nListMode = 4;
    std::string offered;
    DialogDriver driver;
    driver.Then("ZARPO - which serial number", [&](HWND h) {
        offered = Text(h, IDD_SERIAL);
        Click(h, IDOK);
    });
    EXPECT_EQ(Start(driver), 0);
    EXPECT_EQ(offered, "12");
    EXPECT_EQ(dds->key.nSerial, 12);
    EXPECT_EQ(dds->nMode, 4);
}

// Runs the next-serial dialog alone. Next scripts one appearance of it and returns the dialog's
// own result, 0 for a serial to open and -1 for none.
class NextSerial : public CallSession {
  protected:
    INT_PTR Next(std::function<void(HWND)> act) {
        DialogDriver driver;
        driver.Then("ZARPO - which serial number", act);
        return driver.Run([&] { return CallFlowDialog(nullptr, dds, "DATANEXTBOX", DataNext); });
    }
};

TEST_F(NextSerial, OkSetsModeAndSerial) {
    Index({5, 9, 12});
    dds->nMode = 3;
    dds->nNextSerial = 9;
    std::string shown;
    bool verify = false;
    INT_PTR r = Next([&](HWND h) {
        shown = Text(h, IDD_SERIAL);
        verify = IsDlgButtonChecked(h, IDD_VERIFY) == BST_CHECKED;
        SetDlgItemTextA(h, IDD_SERIAL, "12");
        // CheckDlgButton changes just the button named, so Verify is cleared by hand before Update
        // is set.
        CheckDlgButton(h, IDD_VERIFY, BST_UNCHECKED);
        CheckDlgButton(h, IDD_UPDATE, BST_CHECKED);
        Click(h, IDOK);
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(shown, "9");
    EXPECT_TRUE(verify);
    EXPECT_EQ(dds->nMode, 4);
    EXPECT_EQ(dds->nNextSerial, 12);

    // A serial not on file keeps the dialog; Cancel then ends it with nothing chosen.
    BoxHost host({"O"});
    r = Next([&](HWND h) {
        // 7 is not among 5, 9 and 12, so OK is refused. It is still in the field at Cancel, which
        // therefore finds nothing to open and stores 0.
        SetDlgItemTextA(h, IDD_SERIAL, "7");
        Click(h, IDOK);
        Click(h, IDCANCEL);
    });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(host.Count(), 1u); // message 410: not on file
    EXPECT_EQ(dds->nNextSerial, 0);
    EXPECT_EQ(dds->nMode, 5);
}

TEST_F(NextSerial, CancelWithASerialOnFileStillOpensItInViewMode) {
    Index({5, 9});
    dds->nMode = 4;
    dds->nNextSerial = 5;
    std::string rewritten;
    INT_PTR r = Next([&](HWND h) {
        // The field keeps the digits before the first other character, so 9x1 becomes 9, and
        // Cancel takes that serial rather than the 5 set above.
        SetDlgItemTextA(h, IDD_SERIAL, "9x1");
        rewritten = Text(h, IDD_SERIAL);
        Click(h, IDCANCEL);
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(rewritten, "9");
    EXPECT_EQ(dds->nNextSerial, 9);
    EXPECT_EQ(dds->nMode, 5);
}

} // namespace
