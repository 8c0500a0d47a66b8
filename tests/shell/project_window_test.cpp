#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "project_support.h"
#include "questionnaire/entry_store.h"
#include "records/session.h"
#include "questionnaire/select_entries.h"
#include "support/box_host.h"

using namespace projecttest;

namespace {

std::string Fixture(const char* name) {
    return SourceFile(std::string("tests/questionnaire_import/fixtures/") + name);
}

} // namespace

// The demonstration project in the CATI edition: title, rows and columns, the status fields, and the
// selection count that leaves the closing row out.
TEST(ProjectWindow, DemoProjectRowsStatusAndSelection) {
    ScratchDir dir("project_demo");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    BoxHost host;
    ProjectWin win(10, dir.Path("Demo.zdf"));
    ASSERT_TRUE(IsWindow(win.hwnd));
    EXPECT_EQ(win.Title(), "Demo.zdf");
    ASSERT_EQ(ListRows(), 5);
    std::vector<std::string> names;
    for (int r = 0; r < 5; ++r)
        names.push_back(Cell(r, 0));
    EXPECT_EQ(names, (std::vector<std::string>{"Q1", "Q2", "AGE", "NAME", "{end}"}));
    EXPECT_EQ(Cell(0, 1), "2");
    EXPECT_EQ(Cell(0, 2), "Single");
    EXPECT_EQ(Cell(0, 3), "Are you male or female?");
    EXPECT_EQ(Cell(0, 7), "10"); // switch D is set: the start column shows
    EXPECT_EQ(ListColumns(), 9);
    EXPECT_EQ(win.Status(STATUS_MODE), "A D");
    EXPECT_EQ(win.Status(STATUS_SELECTION), "0 selected out of 4");
    EXPECT_EQ(win.Status(STATUS_PATH), " " + dir.Path("Demo.zdf"));
    EXPECT_EQ(win.Status(STATUS_TITLE), " ZARPO demonstration questionnaire");
    EXPECT_EQ(win.Status(STATUS_CHANGED), "");

    win.Command(IDM_ENTRYSELECTALL);
    EXPECT_EQ(win.Status(STATUS_SELECTION), "4 selected out of 4");
    SelectRow(4); // the closing row as well
    EXPECT_EQ(win.Status(STATUS_SELECTION), "4 selected out of 4");
    win.Command(IDM_ENTRYCLEAR);
    EXPECT_EQ(win.Status(STATUS_SELECTION), "0 selected out of 4");
    EXPECT_EQ(host.Count(), 0u);
}

// Commands that would do nothing show grey as their menu opens: Delete entry always (deleting entries is
// not in this build), Selected entries while no entry is selected (the closing row does not count).
TEST(ProjectWindow, CommandsThatWouldDoNothingAreGrey) {
    ScratchDir dir("project_grey");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    BoxHost host;
    ProjectWin win(12, dir.Path("Demo.zdf"));
    ASSERT_TRUE(IsWindow(win.hwnd));
    HMENU menu = GetMenu(win.hwnd);
    auto grey = [&](int id) {
        for (int i = 0; i < GetMenuItemCount(menu); ++i)
            SendMessageA(win.hwnd, WM_INITMENUPOPUP, (WPARAM)GetSubMenu(menu, i), i);
        return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    EXPECT_TRUE(grey(IDM_ENTRYD));
    EXPECT_TRUE(grey(IDM_PDVS));
    SelectRow(4); // the closing row alone
    EXPECT_TRUE(grey(IDM_PDVS));
    SelectRow(1);
    EXPECT_FALSE(grey(IDM_PDVS));
    EXPECT_TRUE(grey(IDM_ENTRYD));
    win.Command(IDM_ENTRYCLEAR);
    EXPECT_TRUE(grey(IDM_PDVS));
    EXPECT_EQ(host.Count(), 0u);
}

// The Corvane window: six columns, a wide text column, and the file's own extension kept.
TEST(ProjectWindow, CorvaneFileSixColumnsAndExtension) {
    ScratchDir dir("project_corvane");
    PutFile(dir.Path("Demo.zrfx"), SourceFile("examples/demo/Demo.zdf"));
    PutFile(dir.Path("Old.ZRF"), SourceFile("examples/demo/Demo.zdf"));
    BoxHost host({"O", "O", "O", "O"});
    {
        ProjectWin win(21, dir.Path("Demo.zrfx"));
        ASSERT_TRUE(IsWindow(win.hwnd));
        EXPECT_EQ(win.Title(), "Demo.zrfx");
        EXPECT_EQ(ListColumns(), 6);
        EXPECT_EQ(ColumnWidth(3), 450);
        EXPECT_EQ(Cell(0, 3), "Are you male or female?");
        EXPECT_EQ(win.Status(STATUS_MODE), "Corvane");
    }
    {
        ProjectWin win(21, dir.Path("Old.ZRF"));
        EXPECT_EQ(std::string(szProjectName), "Old.zrf");
    }
}

// Each menu import into a new project, named in the save box, writes the master file its importer
// gives; a project with entries is refused before any file box.
TEST(ProjectWindow, MenuImportsIntoANewNamedProject) {
    struct Case {
        int command;
        const char* boxTitle;
        const char* source;
        std::vector<std::string> extra; // further fixture files beside the source
        const char* expected;
    } cases[] = {
        {IDM_IMPORTSSS, "ZARPO - select SSS file for import", "survey.sss", {}, "survey_sss.zdf"},
        {IDM_IMPORTQUSA, "ZARPO - select Quantum spec file for import", "spec.q", {"sub.q"}, "spec_q.zdf"},
        {IDM_IMPORTCI3,
         "ZARPO - select Ci3 file for import",
         "set.alp",
         {"set.tab", "set.asc"},
         "set_ci3.zdf"},
    };
    for (const Case& c : cases) {
        ScratchDir dir("project_import");
        PutFile(dir.Path(c.source), Fixture(c.source));
        for (const std::string& f : c.extra)
            PutFile(dir.Path(f), Fixture(f.c_str()));
        BoxHost host({"O", "O", "O", "O", "O", "O"});
        ProjectWin win(10, "");
        FileBoxes boxes(
            {{"Save ZARPO Project file", dir.Path("proj.zdf")}, {c.boxTitle, dir.Path(c.source)}});
        win.Command(c.command);
        EXPECT_EQ(boxes.Left(), 0u) << c.source;
        std::string master = GetFile(dir.Path("proj.zdf"));
        std::string data = dir.Path("proj.asc");
        size_t p = master.find(data);
        if (p != std::string::npos) master.replace(p, data.size(), "<data>");
        EXPECT_EQ(master, Fixture(c.expected)) << c.source;
        EXPECT_EQ(win.Title(), "proj.zdf");
        EXPECT_GT(nEntries, 0);
        EXPECT_EQ(ListRows(), nEntries + 1);

        // Now the project has entries: refused at once.
        FileBoxes none({{"Save ZARPO Project file", dir.Path("other.zdf")}});
        BoxHost refuse({"O"});
        win.Command(c.command);
        ASSERT_EQ(refuse.Count(), 1u);
        EXPECT_EQ(refuse.Text(0), "You may only import into an empty project (no entries).");
        EXPECT_EQ(none.Left(), 1u);
    }
}

// Test paper input opens the data window over the project window; meanwhile the project commands
// refuse with 302; closing the data window leaves the project window.
TEST(ProjectWindow, TestPaperInputOpensTheDataWindowOver) {
    ScratchDir dir("project_data");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    BoxHost host({"O", "O", "O", "O", "O", "O", "O", "O"});
    ProjectWin win(10, dir.Path("Demo.zdf"));
    win.Command(IDM_TESTPAPER);
    ASSERT_EQ(host.Count(), 1u); // the data-entry advice, once per run
    EXPECT_EQ(host.Text(0),
              "We recommend that ZARPO Harbinet [Answers] menu is used for data testing and input");
    EXPECT_EQ(nDataWindows, 1);
    HWND data = FindWindowA(CLASS_DATA_WINDOW, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GetWindow(data, GW_OWNER), win.hwnd);
    size_t before = host.Count();
    win.Command(IDM_PDS);
    ASSERT_EQ(host.Count(), before + 1);
    EXPECT_EQ(host.Text(before), "Please close the data window before using this option.");
    PostMessageA(data, WM_CLOSE, 0, 0);

    for (int i = 0; i < 100 && IsWindow(data); ++i) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        Sleep(20);
    }
    EXPECT_FALSE(IsWindow(data));
    EXPECT_EQ(nDataWindows, 0);
    EXPECT_TRUE(IsWindow(win.hwnd));
}

// Test CAPI and telephone input and "Open data window" open the data window over the project window,
// each in its start mode.
TEST(ProjectWindow, TestCapiAndTelephoneInputOpenTheDataWindow) {
    ScratchDir dir("project_modes");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    struct Case {
        int command;
        int mode;
    } cases[] = {{IDM_TESTCAPI, 2}, {IDM_TESTTEL, 3}, {IDM_DATI, 4}};
    for (const Case& c : cases) {
        BoxHost host({"O", "O", "O", "O", "O", "O", "O", "O"});
        ProjectWin win(10, dir.Path("Demo.zdf"));
        win.Command(c.command);
        EXPECT_EQ(nDataWindows, 1) << c.command;
        HWND data = FindWindowA(CLASS_DATA_WINDOW, nullptr);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(GetWindow(data, GW_OWNER), win.hwnd);
        const DDS* dds = reinterpret_cast<const DDS*>(GetWindowLongPtrA(data, GWLP_USERDATA));
        ASSERT_NE(dds, nullptr);
        EXPECT_EQ(dds->nStartMode, c.mode);
        DestroyWindow(data);
        EXPECT_EQ(nDataWindows, 0);
        EXPECT_TRUE(IsWindow(win.hwnd));
    }
}
