#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/ads.h"
#include "datawindow/data_file_dialogs.h"
#include "shell_fixtures.h"
#include "support/box_host.h"
#include "support/file_box_again.h"

using shelltest::FileExists;
using shelltest::ReadFileText;
using shelltest::Scratch;
using shelltest::WriteFileText;

namespace {

struct DataFilesFixture : ::testing::Test {
    Scratch dir{"data files"};
    void SetUp() override {
        memset(lpads->cSwitch, ' ', sizeof lpads->cSwitch);
        lpads->cSwitch[6] = 'B';
        strcpy(lpads->szStartDir, dir.dir.c_str());
        for (const char* f : {"a.cba", "b.cba", "c.cba", "t.asc"})
            WriteFileText(dir.Path(f), "x");
    }
    // A selection in the system's form: strings ended by zeros, one more zero at the end.
    static std::string Selection(std::initializer_list<std::string> parts) {
        std::string s;
        for (const std::string& p : parts)
            s += p + '\0';
        return s + '\0';
    }
};

// Answers the file box from a timer while it runs modally: types the name and presses OK (again while
// the box stays up idle).
struct FileBoxDriver {
    static std::string name, seenAtOpen;
    static FileBoxAgain pressed;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (pressed.Waiting()) return;
        HWND box = nullptr;
        for (const char* title : {"Open ZARPO Data file", "Save ZARPO Data file"})
            if (!box) box = FindOwnDialog(title);
        // Not before the box shows: one still setting itself up may drop the name or the OK.
        if (box == nullptr || !IsWindowVisible(box) || name.empty()) return;
        char text[300] = "";
        GetDlgItemTextA(box, 0x47C, text, sizeof text); // file name box of the explorer form
        seenAtOpen = text;
        pressed.Press(box, name);
        name.clear();
    }
    UINT_PTR timer;
    explicit FileBoxDriver(const std::string& typed) {
        name = typed;
        seenAtOpen = "<not opened>";
        pressed.Forget();
        timer = SetTimer(nullptr, 0, 100, Tick);
    }
    ~FileBoxDriver() {
        KillTimer(nullptr, timer);
        pressed.Forget();
    }
};
std::string FileBoxDriver::name, FileBoxDriver::seenAtOpen;
FileBoxAgain FileBoxDriver::pressed;

} // namespace

TEST_F(DataFilesFixture, SelectionCountedAndTheOpenDataFileRefusedAnywhere) {
    EXPECT_EQ(
        CheckDataFileSelection(nullptr, dir.Path("z.cba").c_str(), Selection({dir.Path("a.cba")}).c_str()),
        1);
    EXPECT_EQ(CheckDataFileSelection(nullptr, dir.Path("z.cba").c_str(),
                                     Selection({dir.dir, "a.cba", "b.cba", "c.cba"}).c_str()),
              3);
    for (int position = 0; position < 3; ++position) {
        std::string names[3] = {"a.cba", "b.cba", "c.cba"};
        std::string current = dir.Path(names[position]);
        BoxHost host({"O"});
        EXPECT_EQ(CheckDataFileSelection(nullptr, current.c_str(),
                                         Selection({dir.dir, names[0], names[1], names[2]}).c_str()),
                  -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), current + "\nYou cannot overwrite the above file, it is being used.");
    }
    // The wrong data kind is refused by the data-file check.
    BoxHost host({"O"});
    EXPECT_EQ(CheckDataFileSelection(nullptr, "", Selection({dir.dir, "a.cba", "t.asc"}).c_str()), -1);
    EXPECT_EQ(host.Count(), 1u);
}

TEST(DataFileSuffix, ByDataKind) {
    struct Case {
        int fixed;
        const char* path;
        int want;
    } cases[] = {
        {0, "C:\\d\\x.cba", 0}, {0, "C:\\d\\x.CBA", 0}, {0, "C:\\d\\x.dat", -1}, {0, "C:\\d\\x.asc", -1},
        {1, "C:\\d\\x.asc", 0}, {1, "C:\\d\\x.Uni", 0}, {1, "C:\\d\\x.cba", -1}, {1, "C:\\d\\x", -1},
    };
    for (const Case& c : cases) {
        BoxHost host(c.want ? std::vector<std::string>{"O"} : std::vector<std::string>{});
        EXPECT_EQ(CheckDataFileSuffix(nullptr, c.fixed, c.path), c.want) << c.path;
        if (c.want) {
            ASSERT_EQ(host.Count(), 1u);
            EXPECT_EQ(host.Text(0),
                      c.fixed ? "You must use the correct suffix for fixed format data files (.asc or .uni)"
                              : "You must use the correct suffix for binary data files (*.cba)");
        }
    }
}

TEST_F(DataFilesFixture, ChooseDataFileModes) {
    char path[261], title[261];
    {
        // Mode 0: a proposed name that does not exist is not offered; the open data file is refused.
        strcpy(path, dir.Path("gone.cba").c_str());
        FileBoxDriver driver(dir.Path("a.cba"));
        BoxHost host({"O"});
        EXPECT_EQ(ChooseDataFile(nullptr, 0, 0, dir.dir.c_str(), dir.Path("a.cba").c_str(), path, title), -1);
        EXPECT_EQ(FileBoxDriver::seenAtOpen, "");
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("it is being used"), std::string::npos);
    }
    {
        // Mode 1: a new file is created to check access.
        strcpy(path, "");
        FileBoxDriver driver(dir.Path("new.cba"));
        EXPECT_EQ(ChooseDataFile(nullptr, 0, 1, dir.dir.c_str(), "", path, title), 0);
        EXPECT_STREQ(path, dir.Path("new.cba").c_str());
        EXPECT_STREQ(title, "new.cba");
        EXPECT_TRUE(FileExists(dir.Path("new.cba")));
    }
    {
        // Mode 3: a wrong extension is refused with the binary suffix warning.
        strcpy(path, "");
        FileBoxDriver driver(dir.Path("out.dat"));
        BoxHost host({"O"});
        EXPECT_EQ(ChooseDataFile(nullptr, 0, 3, dir.dir.c_str(), "", path, title), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), "You must use the correct suffix for binary data files (*.cba)");
        EXPECT_FALSE(FileExists(dir.Path("out.dat")));
    }
    {
        // Mode 3: a name without extension gets cba from the box; nothing is created.
        strcpy(path, "");
        FileBoxDriver driver(dir.Path("plain"));
        EXPECT_EQ(ChooseDataFile(nullptr, 0, 3, dir.dir.c_str(), "", path, title), 0);
        EXPECT_STREQ(path, dir.Path("plain.cba").c_str());
        EXPECT_FALSE(FileExists(dir.Path("plain.cba")));
    }
}
