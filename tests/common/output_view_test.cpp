/*
 * Checks whether an output file goes to an outside program or to the view window. ViewOutputFile
 * decides from the kind of file, the switches in iniSettings and the edit program passed in its
 * ViewPlaces. The outside programs are copies of one child that records its command line in a
 * file, and RecordView takes the place of the window and keeps the path it was given. The fixture
 * sets up settings, environment and view services before each test, so a test sets its switches
 * first, then calls Show and looks at which record was made.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/settings.h"
#include "common/output_view.h"
#include "shell/shell_fixtures.h"
#include "support/box_host.h"

using shelltest::FileExists;
using shelltest::PumpUntil;
using shelltest::ReadFileText;
using shelltest::Scratch;
using shelltest::WriteFileText;

namespace {

// Kept outside the fixture because RecordView is handed over as a plain function and has no access
// to fixture members.
std::string viewedPath;
HWND RecordView(HWND, HINSTANCE, int, const ViewPlaces&, const char* path, int32_t*) {
    viewedPath = path;
    return nullptr;
}

// Three outside programs in a folder with blanks; each start is recorded in one file.
struct ViewFixture : ::testing::Test {
    // Has to stay the first member: the paths below are initialised from it, in order of
    // declaration.
    Scratch dir{"view progs"};
    std::string csv = dir.Path("Program Files\\csv tool.exe");
    std::string edit = dir.Path("Program Files\\edit tool.exe");
    std::string view = dir.Path("Program Files\\view tool.exe");
    std::string seen = dir.Path("seen.txt");
    std::string report = dir.Path("Report.CSV");
    std::string text = dir.Path("Report.txt");

    void SetUp() override {
        CreateDirectoryA(dir.Path("Program Files").c_str(), nullptr);
        // The three copies behave alike; the program path in the recorded line tells which one was
        // started.
        for (const std::string& p : {csv, edit, view})
            ASSERT_TRUE(CopyFileA(ZARPO_BINARY_DIR "/record_args_child.exe", p.c_str(), FALSE));
        // The child inherits the environment when it starts, so this must be set before any
        // program is run.
        SetEnvironmentVariableA("ZARPO_ARGS_OUT", seen.c_str());
        WriteFileText(report, "a,b\r\n");
        WriteFileText(text, "text\r\n");
        memset(&iniSettings, 0, sizeof iniSettings);
        strcpy(iniSettings.szUseForCSV, csv.c_str());
        strcpy(iniSettings.szUseForView, view.c_str());
        SetViewServices(RecordView, nullptr);
        viewedPath.clear();
    }
    void TearDown() override {
        SetEnvironmentVariableA("ZARPO_ARGS_OUT", nullptr);
        SetViewServices(nullptr, nullptr);
    }

    // The command line of the one program started.
    std::string Started() {
        // The file can exist before its line is complete, so the wait is for the newline too. It
        // is bounded: if nothing starts, the comparison in the test fails instead of hanging.
        PumpUntil([&] { return FileExists(seen) && ReadFileText(seen).find('\n') != std::string::npos; },
                  10000);
        std::string s = ReadFileText(seen);
        // Without this the next case would find the old line and return at once.
        DeleteFileA(seen.c_str());
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    std::string Quoted(const std::string& program, const std::string& file) {
        return "\"" + program + "\" \"" + file + "\"";
    }
    void Show(const std::string& path, const char* editProgram) {
        const ViewPlaces places = {"C:\\prog",  "C:\\prog\\Vovev.chm", "C:\\styles",
                                   "C:\\start", editProgram,           view.c_str()};
        ViewOutputFile(nullptr, GetModuleHandleA(nullptr), 0, places, path.c_str(), 0);
    }
};

} // namespace

// The edit switch does not apply to CSV files: one that is not opened directly goes to the view
// window even with direct edit on. An empty edit program also leads there, whatever the switch
// says.
TEST_F(ViewFixture, ProgramChosenByKindAndSwitches) {
    struct Case {
        const char* name;
        int directCSV;
        int directEdit;
        bool csvFile;
        const char* editProgram; // null: the edit tool
        int want;                // 0 csv tool, 1 edit tool, 2 the view window
    } cases[] = {
        {"CSV direct", 1, 0, true, nullptr, 0},
        {"CSV not direct, edit set", 0, 1, true, nullptr, 2},
        {"text, direct edit", 0, 1, false, nullptr, 1},
        {"text, direct edit, empty edit program", 0, 1, false, "", 2},
        {"text, not direct", 1, 0, false, nullptr, 2},
    };
    for (const Case& c : cases) {
        iniSettings.bUseDirectCSV = c.directCSV;
        iniSettings.bUseDirectEdit = c.directEdit;
        const std::string& file = c.csvFile ? report : text;
        Show(file, c.editProgram ? c.editProgram : edit.c_str());
        // RecordView has already run when Show returns, so its path can be checked at once,
        // whereas a started program has to be waited for. Clearing the path keeps it from
        // satisfying a later case.
        if (c.want == 2) {
            EXPECT_EQ(viewedPath, file) << c.name;
            viewedPath.clear();
            continue;
        }
        const std::string& program = c.want == 0 ? csv : edit;
        EXPECT_EQ(Started(), Quoted(program, file)) << c.name;
    }
}

// The CSV switch is on but its program does not exist, so the failed start must still end with the
// report in the view window.
TEST_F(ViewFixture, ProgramThatCannotStartFallsBackToTheViewWindow) {
    iniSettings.bUseDirectCSV = 1;
    strcpy(iniSettings.szUseForCSV, dir.Path("Program Files\\missing.exe").c_str());
    Show(report, "");
    EXPECT_EQ(viewedPath, report);
}

TEST_F(ViewFixture, WithoutAViewWindowMessage256) {
    // Takes back the RecordView set by SetUp. Both direct switches are still 0 there, so the view
    // window is the only way left, and a message must be shown.
    SetViewServices(nullptr, nullptr);
    BoxHost host({"O"});
    Show(text, "");
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("Unable to load view menu or window"), std::string::npos);
}

// The folders on both sides contain blanks; without the quotes the started program would see each
// path as several arguments.
TEST(ProgramCommandLine, QuotesProgramAndFile) {
    char line[600];
    ProgramCommandLine("C:\\Program Files\\Tool\\tool.exe", "D:\\My Data\\Report 1.csv", line, sizeof line);
    EXPECT_STREQ(line, "\"C:\\Program Files\\Tool\\tool.exe\" \"D:\\My Data\\Report 1.csv\"");
}
