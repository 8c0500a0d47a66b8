#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "common/ads.h"
#include "common/settings.h"
#include "datawindow/station_box.h"
#include "datawindow_ids.h"
#include "shell/shell.h"
#include "shell_fixtures.h"
#include "support/box_host.h"

using shelltest::FileExists;
using shelltest::PumpUntil;
using shelltest::ReadFileText;
using shelltest::Scratch;
using shelltest::WriteFileText;

namespace {

const char kDefaultsText[] = "ProjectDirectory=%s\r\n"
                             "PrintStyleDirectory=%s\r\n"
                             "UseForEdit=notepad.exe\r\n"
                             "UseForView=notepad.exe\r\n"
                             "UseForCSV=notepad.exe\r\n"
                             "UseDirectEdit=No\r\n"
                             "UseTablesGlobal=Yes\r\n"
                             "UseDirectCSV=No\r\n"
                             "UseForHarbinet=\r\n";

// A program folder whose IniWhere.txt names a settings folder that does not exist yet; the program's
// kind, folder, station and settings are put back at the end, before the folder goes.
struct SettingsFixture : ::testing::Test {
    int savedKind = GetProgramKind();
    char savedProgramDir[sizeof lpads->szProgramDir];
    int savedStation = lpads->nStation;
    IniSettings savedSettings = iniSettings;
    Scratch program{"program"};
    std::string settings = program.Path("settings");
    void SetUp() override {
        memcpy(savedProgramDir, lpads->szProgramDir, sizeof savedProgramDir);
        SetProgramKind(31);
        strcpy(lpads->szProgramDir, program.dir.c_str());
        lpads->nStation = 0;
        memset(&iniSettings, 0, sizeof iniSettings);
        WriteFileText(program.Path("IniWhere.txt"), settings + "\r\n");
        nModalDepth = 0;
    }
    void TearDown() override {
        SetProgramKind(savedKind);
        memcpy(lpads->szProgramDir, savedProgramDir, sizeof savedProgramDir);
        lpads->nStation = savedStation;
        iniSettings = savedSettings;
    }
    std::string SettingsFile() { return settings + "\\IniVovev.txt"; }
    std::string Expected(const std::string& folder) {
        char text[2000];
        snprintf(text, sizeof text, kDefaultsText, folder.c_str(), folder.c_str());
        return text;
    }
};

// Drives the station dialog from a timer while it runs modally.
struct DialogDriver {
    static std::function<void(HWND)> step;
    static int fired;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        HWND dlg = FindWindowA("#32770", "ZARPO - station number");
        if (dlg == nullptr || step == nullptr) return;
        auto s = step;
        ++fired;
        s(dlg);
    }
    UINT_PTR timer;
    explicit DialogDriver(std::function<void(HWND)> s) {
        step = s;
        fired = 0;
        timer = SetTimer(nullptr, 0, 60, Tick);
    }
    ~DialogDriver() {
        KillTimer(nullptr, timer);
        step = nullptr;
    }
};
std::function<void(HWND)> DialogDriver::step;
int DialogDriver::fired;

void Type(HWND dlg, const char* keys) {
    HWND edit = GetDlgItem(dlg, IDD_STATION);
    for (const char* k = keys; *k; ++k)
        SendMessageA(edit, WM_CHAR, (WPARAM)(unsigned char)*k, 1);
}

std::string EditText(HWND dlg) {
    char text[64] = "";
    GetDlgItemTextA(dlg, IDD_STATION, text, sizeof text);
    return text;
}

} // namespace

TEST_F(SettingsFixture, NoSettingsFolderCreatesTheFileWithDefaultsInOrder) {
    ASSERT_FALSE(FileExists(settings));
    ProgramSettings(1);
    EXPECT_EQ(ReadFileText(SettingsFile()), Expected(settings));
    EXPECT_STREQ(iniSettings.szProjectDir, settings.c_str());
    EXPECT_STREQ(iniSettings.szUseForView, "notepad.exe");
    EXPECT_EQ(iniSettings.bUseTablesGlobal, 1);
    EXPECT_EQ(iniSettings.bUseDirectEdit, 0);
}

TEST_F(SettingsFixture, MissingIniWhereIsCreatedWithTheDefaultFolder) {
    DeleteFileA(program.Path("IniWhere.txt").c_str());
    char folder[261];
    GetSettingsFolder(folder, sizeof folder);
    EXPECT_STREQ(folder, "C:\\My Projects");
    EXPECT_EQ(ReadFileText(program.Path("IniWhere.txt")), "C:\\My Projects\r\n");
}

TEST_F(SettingsFixture, SettingsFolderFromIniWhere) {
    struct Case {
        std::string text;
        const char* want;
        const char* box; // expected box, or null
    } cases[] = {
        {"D:\\Surveys\\\r\n", "D:\\Surveys", nullptr},
        {"D:\\Surveys\r\nsecond line\r\n", "D:\\Surveys", nullptr},
        {"D:\\Surveys", "D:\\Surveys", nullptr},
        {"", "C:\\My Projects", "Faulty path in file"},
        {"\r\nD:\\Later\r\n", "C:\\My Projects", "Faulty path in file"},
    };
    for (const Case& c : cases) {
        WriteFileText(program.Path("IniWhere.txt"), c.text);
        BoxHost host(c.box ? std::vector<std::string>{"O"} : std::vector<std::string>{});
        char folder[261];
        GetSettingsFolder(folder, sizeof folder);
        EXPECT_STREQ(folder, c.want) << c.text;
        if (c.box) {
            ASSERT_EQ(host.Count(), 1u);
            EXPECT_EQ(host.Text(0), c.box);
            EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_OK | MB_ICONINFORMATION));
        }
    }
}

TEST_F(SettingsFixture, ValuesReadFromTheSettingsFile) {
    CreateDirectoryA(settings.c_str(), nullptr);
    struct Case {
        std::string text;
        std::function<void()> check;
    } cases[] = {
        {"UseForView=C:\\Tools\\Viewer.exe\r\n",
         [] {
             EXPECT_STREQ(iniSettings.szUseForView, "C:\\Tools\\Viewer.exe");
             EXPECT_STREQ(iniSettings.szUseForEdit, "notepad.exe");
             EXPECT_EQ(iniSettings.bUseTablesGlobal, 1);
         }},
        {"UseForView=C:\\Tools\\Viewer.exe", [] { EXPECT_STREQ(iniSettings.szUseForView, "notepad.exe"); }},
        {"UseDirectEdit=yes\r\nUseTablesGlobal=NO\r\n",
         [] {
             EXPECT_EQ(iniSettings.bUseDirectEdit, 1);
             EXPECT_EQ(iniSettings.bUseTablesGlobal, 0);
         }},
        {"UseTablesGlobal=False\r\nUseDirectCSV=YES please\r\n",
         [] {
             EXPECT_EQ(iniSettings.bUseTablesGlobal, 1);
             EXPECT_EQ(iniSettings.bUseDirectCSV, 1);
         }},
        {"ProjectDirectory=D:\\Jobs\r\nProjectDirectory=D:\\Ignored\r\nPrintStyleDirectory=D:\\Styles\r\n",
         [] {
             EXPECT_STREQ(iniSettings.szProjectDir, "D:\\Jobs");
             EXPECT_STREQ(iniSettings.szPrintStyleDir, "D:\\Styles");
         }},
        {"useforview=lower.exe\r\n", [] { EXPECT_STREQ(iniSettings.szUseForView, "notepad.exe"); }},
    };
    for (const Case& c : cases) {
        WriteFileText(SettingsFile(), c.text);
        ProgramSettings(1);
        c.check();
        EXPECT_EQ(ReadFileText(SettingsFile()), c.text) << "reading must not rewrite the file";
    }
}

TEST_F(SettingsFixture, WriteKeepsTheOrderAndValues) {
    CreateDirectoryA(settings.c_str(), nullptr);
    ProgramSettings(1);
    strcpy(iniSettings.szUseForEdit, "C:\\Program Files\\Editor\\ed.exe");
    iniSettings.bUseDirectEdit = 1;
    iniSettings.bUseTablesGlobal = 0;
    strcpy(iniSettings.szUseForHarbinet, "H.exe");
    ProgramSettings(2);
    std::string want =
        "ProjectDirectory=" + settings + "\r\nPrintStyleDirectory=" + settings +
        "\r\nUseForEdit=C:\\Program Files\\Editor\\ed.exe\r\nUseForView=notepad.exe\r\n"
        "UseForCSV=notepad.exe\r\nUseDirectEdit=Yes\r\nUseTablesGlobal=No\r\nUseDirectCSV=No\r\n"
        "UseForHarbinet=H.exe\r\n";
    EXPECT_EQ(ReadFileText(SettingsFile()), want);
    memset(&iniSettings, 0, sizeof iniSettings);
    ProgramSettings(1);
    EXPECT_STREQ(iniSettings.szUseForEdit, "C:\\Program Files\\Editor\\ed.exe");
    EXPECT_STREQ(iniSettings.szUseForHarbinet, "H.exe");
    EXPECT_EQ(iniSettings.bUseDirectEdit, 1);
    EXPECT_EQ(iniSettings.bUseTablesGlobal, 0);
    ProgramSettings(3); // does nothing
    EXPECT_EQ(ReadFileText(SettingsFile()), want);
}

TEST_F(SettingsFixture, SettingsFileThatCannotBeWrittenIsReported) {
    // The settings folder lies under a file, so neither it nor the file can be created.
    WriteFileText(program.Path("blocker"), "x");
    settings = program.Path("blocker\\settings");
    WriteFileText(program.Path("IniWhere.txt"), settings + "\r\n");
    BoxHost host({"O"});
    ProgramSettings(1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), "Unable to create file");
    EXPECT_STREQ(iniSettings.szUseForView, "notepad.exe"); // defaults hold for the run
}

TEST_F(SettingsFixture, StationNumberReadFromFile) {
    CreateDirectoryA(settings.c_str(), nullptr);
    WriteFileText(settings + "\\IniStn.txt", "12\r\n");
    EXPECT_EQ(GetStationNumber(nullptr), 0);
    EXPECT_EQ(lpads->nStation, 12);
    WriteFileText(settings + "\\IniStn.txt", "  +7 tail");
    EXPECT_EQ(GetStationNumber(nullptr), 0);
    EXPECT_EQ(lpads->nStation, 7);
}

TEST_F(SettingsFixture, FaultyStationNumberAsksWithStationBox) {
    CreateDirectoryA(settings.c_str(), nullptr);
    WriteFileText(settings + "\\IniStn.txt", "0\r\n");
    std::string seenAtOpen, afterLetter;
    int modalInside = -1;
    int stage = 0;
    DialogDriver driver([&](HWND dlg) {
        if (stage == 0) {
            seenAtOpen = EditText(dlg);
            modalInside = nModalDepth;
            SendMessageA(GetDlgItem(dlg, IDD_STATION), EM_SETSEL, 0, -1);
            Type(dlg, "1a");
            afterLetter = EditText(dlg);
            SendMessageA(GetDlgItem(dlg, IDD_STATION), EM_SETSEL, 0, -1);
            Type(dlg, "0");
            SendMessageA(dlg, WM_COMMAND, IDOK, 0); // 0 keeps the dialog open
            stage = 1;
        } else if (stage == 1) {
            SendMessageA(GetDlgItem(dlg, IDD_STATION), EM_SETSEL, 0, -1);
            Type(dlg, "5");
            SendMessageA(dlg, WM_COMMAND, IDOK, 0);
            stage = 2;
        }
    });
    BoxHost host({"O"});
    EXPECT_EQ(GetStationNumber(nullptr), 0);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), "Faulty station number in file");
    EXPECT_EQ(seenAtOpen, "0");
    EXPECT_EQ(afterLetter, "1");
    EXPECT_EQ(modalInside, 1);
    EXPECT_EQ(nModalDepth, 0);
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(lpads->nStation, 5);
    EXPECT_EQ(ReadFileText(settings + "\\IniStn.txt"), "5\r\n");
}

TEST_F(SettingsFixture, MissingStationFileAsksAndCancelGivesMinusOne) {
    CreateDirectoryA(settings.c_str(), nullptr);
    DialogDriver driver([](HWND dlg) { SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(GetStationNumber(nullptr), -1);
    EXPECT_FALSE(FileExists(settings + "\\IniStn.txt"));
    EXPECT_EQ(nModalDepth, 0);
}

TEST_F(SettingsFixture, ClosingTheStationBoxCountsAsOk) {
    CreateDirectoryA(settings.c_str(), nullptr);
    DialogDriver driver([](HWND dlg) {
        SendMessageA(GetDlgItem(dlg, IDD_STATION), EM_SETSEL, 0, -1);
        Type(dlg, "31");
        SendMessageA(dlg, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(GetStationNumber(nullptr), 0);
    EXPECT_EQ(lpads->nStation, 31);
    EXPECT_EQ(ReadFileText(settings + "\\IniStn.txt"), "31\r\n");
}

TEST_F(SettingsFixture, RecentProjectsAppendNewestLast) {
    CreateDirectoryA(settings.c_str(), nullptr);
    AddRecentProject("C:\\Jobs\\One.zif");
    AddRecentProject("C:\\Jobs\\Two.zif");
    EXPECT_EQ(ReadFileText(settings + "\\IniZIF.txt"), "C:\\Jobs\\One.zif\r\nC:\\Jobs\\Two.zif\r\n");
}

TEST_F(SettingsFixture, RecentProjectListHeldByAnotherCopyIsWrittenOnceFree) {
    CreateDirectoryA(settings.c_str(), nullptr);
    std::string list = settings + "\\IniZIF.txt";
    WriteFileText(list, "C:\\Old.zif\r\n");
    HANDLE other =
        CreateFileA(list.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    std::thread release([&] {
        Sleep(300);
        CloseHandle(other);
    });
    DWORD start = GetTickCount();
    AddRecentProject("C:\\New.zif"); // no box: the list frees up within the ten tries
    DWORD took = GetTickCount() - start;
    release.join();
    EXPECT_GE(took, 250u);
    EXPECT_EQ(ReadFileText(list), "C:\\Old.zif\r\nC:\\New.zif\r\n");
}

TEST_F(SettingsFixture, RecentProjectListHeldTooLongAsksMessage123) {
    CreateDirectoryA(settings.c_str(), nullptr);
    std::string list = settings + "\\IniZIF.txt";
    WriteFileText(list, "C:\\Old.zif\r\n");
    HANDLE other =
        CreateFileA(list.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    {
        BoxHost host({"R", "C"});
        AddRecentProject("C:\\New.zif");
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_EQ(host.Text(0),
                  list + "\nThe action you have requested is not permitted.  This project may be being "
                         "accessed by another user. ");
        EXPECT_EQ(host.Seen()[0].type & MB_TYPEMASK, (unsigned)MB_RETRYCANCEL);
    }
    CloseHandle(other);
    EXPECT_EQ(ReadFileText(list), "C:\\Old.zif\r\n");
}
