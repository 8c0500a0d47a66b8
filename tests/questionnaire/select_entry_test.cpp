/*
 * Tests the modal entry-selection dialog by running it for real against a small project written to
 * a temporary folder. SelectEntry does not return until its dialog closes, so the dialog is
 * steered from a thread timer that fires inside its own message loop and calls the current driver
 * function. The driver reads controls, picks a row and presses buttons by sending messages, and
 * the results are checked after the dialog has ended. The driver and its step counters are shared
 * globals that must be set before the timer starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/ads.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"
#include "datawindow/select_entry.h"
#include "support/box_host.h"

namespace {

// Writes, loads and finally removes the fixture project. The folder name holds the process id,
// which keeps separate processes apart, but two objects alive at once in one process would share
// the same file.
struct SelectProject {
    // extra: further entries, after the fixture's own.
    explicit SelectProject(const std::string& extra = "") {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        dir = std::string(temp) + "zarpo_sel_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir.c_str(), nullptr);
        path = dir + "\\Select.zdf";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the load opens it. Entries are numbered from 0 in file order, which
        // makes F1 number 2 and the grid Q5 number 5.
        std::ofstream(path, std::ios::binary)
            << "C Q [Select] Select fixture\r\nC S 1L5\r\nC V 25.1\r\n"
               "Q B\r\nQ [Q1] Sex\r\nT S\r\nL 10L0\r\nR Male\r\nR Female\r\nQ E\r\n"
               "Q B\r\nQ [Q2] Drinks\r\nT M\r\nL 11L0\r\nR Tea\r\nR Coffee\r\nQ E\r\n"
               "F B\r\nF [F1] Men\r\nY $Q1/1\r\nF E\r\n"
               "V B\r\nV [V1] Band\r\nT S\r\nR Young\r\nV E\r\n"
               "V B\r\nV [WT] Weight\r\nT W\r\nV E\r\n"
               "G B [Q5] Rate\r\nT V\r\nG Q\r\nQ [Q5A] Rate these\r\nT S\r\nL 20L0\r\nE Tea\r\nE Coffee\r\n"
               "G R\r\nR Good\r\nR Bad\r\nG E\r\n"
               "G B [GM] Pick\r\nT V\r\nG Q\r\nQ [GMA] Pick these\r\nT M\r\nL 30L0\r\nE Milk\r\nE Juice\r\n"
               "G R\r\nR Yes\r\nR No\r\nG E\r\n"
            << extra << "P R B [S1] Set begin\r\nP R E [S1] Set end\r\nZ \r\n";
        // MasterFileLoad is given no path, so these globals must name the project before the call.
        lstrcpynA(szProjectPath, path.c_str(), sizeof szProjectPath);
        lstrcpynA(szProjectName, "Select.zdf", sizeof szProjectName);
        BoxHost quiet;
        loaded = MasterFileLoad(nullptr, 0) == 0;
    }
    // The file goes before its folder, because RemoveDirectoryA removes only an empty one.
    ~SelectProject() {
        FreeProjectMemory(nullptr);
        DeleteFileA(path.c_str());
        RemoveDirectoryA(dir.c_str());
        szProjectPath[0] = 0;
    }
    std::string dir, path;
    // ASSERT macros cannot be used in a constructor, so the outcome is kept here for the test body
    // to assert.
    bool loaded = false;
};

// Drives the modal dialog from a timer inside its own message loop: one step a tick.
std::function<void(HWND, int)> driver;
// The number of driver calls a run may make; stepsDone counts them and also gives the next step
// number, from 0.
int steps = 0;
int stepsDone = 0;

// Ticks before the window exists or after the last step do nothing. The count goes up before the
// driver runs, so a tick that arrives during a step gets the next number instead of repeating this
// one.
void CALLBACK DriveDialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND dlg = FindWindowA(nullptr, "ZARPO - please select entry");
    if (dlg == nullptr || stepsDone >= steps) return;
    driver(dlg, stepsDone++);
}

// Allows a single driver call, so drive must close the dialog itself; otherwise SelectEntry would
// not return. The check at the end catches a dialog that the driver never reached.
int RunDialog(const char* letters, char* name, std::function<void(HWND)> drive) {
    driver = [drive](HWND dlg, int) { drive(dlg); };
    steps = 1;
    stepsDone = 0;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, DriveDialog);
    int r = SelectEntry(nullptr, "Select entry to view", letters, name);
    KillTimer(nullptr, timer);
    EXPECT_EQ(stepsDone, 1);
    return r;
}

std::vector<std::string> ListLines(HWND dlg) {
    HWND list = GetDlgItem(dlg, 25);
    std::vector<std::string> lines;
    int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        char text[64];
        SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        lines.push_back(text);
    }
    return lines;
}

// LB_SETCURSEL sends the parent no notification, so LBN_SELCHANGE is sent by hand to let the
// dialog update its description.
void Select(HWND dlg, int index) {
    HWND list = GetDlgItem(dlg, 25);
    SendMessageA(list, LB_SETCURSEL, index, 0);
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(25, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

using Lines = std::vector<std::string>;

} // namespace

TEST(SelectEntry, KindLettersListEveryEntryByName) {
    SelectProject p;
    ASSERT_TRUE(p.loaded);
    Lines seen;
    std::string prompt, description;
    char name[32] = "junk";
    int r = RunDialog("gqfv", name, [&](HWND dlg) {
        seen = ListLines(dlg);
        char text[200];
        GetDlgItemTextA(dlg, 22, text, sizeof text);
        prompt = text;
        Select(dlg, 2);
        GetDlgItemTextA(dlg, 124, text, sizeof text);
        description = text;
        SendMessageA(dlg, WM_COMMAND, IDOK, 0);
    });
    printf("    \"gqfv\": ");
    for (auto& l : seen)
        printf("%s ", l.c_str());
    printf("\n");
    // Rows come in index order whatever the order of the letters: g stands first in "gqfv", yet
    // the grids Q5 and GM are listed last.
    EXPECT_EQ(seen, (Lines{"Q1", "Q2", "F1", "V1", "WT", "Q5", "GM"}));
    EXPECT_EQ(prompt, "Select entry to view");
    EXPECT_EQ(description, "F1.  Men");
    EXPECT_EQ(r, 2);
    EXPECT_STREQ(name, "F1");
}

// Q5 is a grid with a single-coded question, so its elements Tea and Coffee appear as Q5%a and
// Q5%b, while the multiple grid GM stays out. The double-click closes the dialog without OK, and a
// null name is accepted.
TEST(SelectEntry, SingleCodeLetterListsGridElements) {
    SelectProject p;
    ASSERT_TRUE(p.loaded);
    Lines seen;
    int r = RunDialog("s", nullptr, [&](HWND dlg) {
        seen = ListLines(dlg);
        HWND list = GetDlgItem(dlg, 25);
        SendMessageA(list, LB_SETCURSEL, 3, 0);
        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(25, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
    });
    printf("    \"s\": ");
    for (auto& l : seen)
        printf("%s ", l.c_str());
    printf("\n");
    EXPECT_EQ(seen, (Lines{"Q1", "V1", "Q5%a", "Q5%b"}));
    EXPECT_EQ(r, 5); // Q5%b is found as the grid Q5
}

// The letter g lists Q5 by name alone, as its elements are not multiple. GM matches both letters
// and gives its elements first, then itself.
TEST(SelectEntry, MultipleGridElementsBeforeTheGridName) {
    SelectProject p;
    ASSERT_TRUE(p.loaded);
    Lines seen;
    RunDialog("mg", nullptr, [&](HWND dlg) {
        seen = ListLines(dlg);
        SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(seen, (Lines{"Q2", "Q5", "GM%a", "GM%b", "GM"}));
}

TEST(SelectEntry, OkWithNothingChosenShowsMessage204) {
    SelectProject p;
    ASSERT_TRUE(p.loaded);
    BoxHost host({"OK"});
    // Step 0 presses OK with nothing selected; step 1 runs only while the dialog is still up.
    driver = [](HWND dlg, int step) {
        if (step == 0) SendMessageA(dlg, WM_COMMAND, IDOK, 0);
        if (step == 1) {
            Select(dlg, 1);
            SendMessageA(dlg, WM_COMMAND, IDOK, 0);
        }
    };
    // RunDialog allows one step, so the timer is set up here for two. Had the first OK closed the
    // dialog, stepsDone would stay at 1.
    steps = 2;
    stepsDone = 0;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, DriveDialog);
    char name[32];
    int r = SelectEntry(nullptr, "Select entry to view", "gqfv", name);
    KillTimer(nullptr, timer);
    EXPECT_EQ(stepsDone, 2);
    EXPECT_EQ(r, 1);
    EXPECT_STREQ(name, "Q2");
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), "You must choose an entry before closing this dialog box.");
    EXPECT_EQ(host.Seen()[0].type, (unsigned)MB_ICONWARNING);
    printf("    OK with nothing chosen: M00204 \"%s\", the dialog stays\n", host.Text(0).c_str());
}

// No timer is set, because SelectEntry is expected to return before a dialog opens.
TEST(SelectEntry, EmptyQuestionnaireShowsMessage614) {
    FreeProjectMemory(nullptr);
    BoxHost host({"OK"});
    EXPECT_EQ(SelectEntry(nullptr, "Select entry to view", "gqfv", nullptr), -1);
    EXPECT_EQ(host.Count(), 1u);
}

// The 27th element of a grid has no letter the look-up knows: CL message 8 in its box, the name emptied.
TEST(SelectEntry, NameTheLookUpCannotFindShowsMessage8) {
    // Element letters count up from a, so number 26 gives z and number 27 gives the next
    // character, which is {.
    std::string grid = "G B [GX] Many\r\nT V\r\nG Q\r\nQ [GXA] Pick these\r\nT M\r\nL 40L0\r\n";
    for (int i = 1; i <= 27; ++i)
        grid += "E Item " + std::to_string(i) + "\r\n";
    grid += "G R\r\nR Yes\r\nR No\r\nG E\r\n";
    SelectProject p(grid);
    ASSERT_TRUE(p.loaded);
    BoxHost host({"OK"});
    Lines seen;
    char name[32] = "x";
    int r = RunDialog("m", name, [&](HWND dlg) {
        seen = ListLines(dlg);
        // The row is searched for by its text, since Q2 and the elements of GM stand before those
        // of GX.
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == "GX%{") Select(dlg, (int)i);
        SendMessageA(dlg, WM_COMMAND, IDOK, 0);
    });
    ASSERT_NE(std::find(seen.begin(), seen.end(), "GX%z"), seen.end()) << ::testing::PrintToString(seen);
    EXPECT_LT(r, 0);
    EXPECT_STREQ(name, "");
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), "F 008 Name not found in dictionary");
    EXPECT_EQ(host.Seen()[0].title, "ZARPO error");
    printf("    a name not found: \"%s\" in a box titled \"%s\"\n", host.Text(0).c_str(),
           host.Seen()[0].title.c_str());
}
