// vovev.exe started as an operator starts it, found by class and title, driven with messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_fixtures.h"

using shelltest::FileExists;
using shelltest::PumpUntil;
using shelltest::ReadFileText;
using shelltest::Scratch;
using shelltest::WriteFileText;

namespace {

struct Found {
    DWORD pid;
    const char* cls;
    const char* title; // null: any title
    HWND hwnd;
};

BOOL CALLBACK FindInProcess(HWND hwnd, LPARAM data) {
    Found* f = (Found*)data;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != f->pid) return TRUE;
    char cls[100] = "", title[200] = "";
    GetClassNameA(hwnd, cls, sizeof cls);
    GetWindowTextA(hwnd, title, sizeof title);
    if (strcmp(cls, f->cls) != 0 || (f->title && strcmp(title, f->title) != 0)) return TRUE;
    f->hwnd = hwnd;
    return FALSE;
}

HWND WaitForWindow(DWORD pid, const char* cls, const char* title, DWORD ms) {
    Found f = {pid, cls, title, nullptr};
    PumpUntil(
        [&] {
            f.hwnd = nullptr;
            EnumWindows(FindInProcess, (LPARAM)&f);
            return f.hwnd != nullptr;
        },
        ms);
    return f.hwnd;
}

// A program folder holding a copy of vovev.exe with its IniWhere.txt and pictures, and a project
// folder holding the demo project.
struct ProgramFixture : ::testing::Test {
    Scratch program{"exe dir"};
    Scratch project{"project"};
    std::string settings = program.Path("settings");
    PROCESS_INFORMATION pi = {};

    void SetUp() override {
        ASSERT_TRUE(CopyFileA(ZARPO_BINARY_DIR "/vovev.exe", program.Path("vovev.exe").c_str(), FALSE));
        WriteFileText(program.Path("IniWhere.txt"), settings + "\r\n");
        for (const char* f : {"Demo.zif", "Demo.zdf", "Demo.zsn", "Demo.asc"})
            ASSERT_TRUE(CopyFileA((std::string(ZARPO_SOURCE_DIR "/examples/demo/") + f).c_str(),
                                  project.Path(f).c_str(), FALSE))
                << f;
    }
    void TearDown() override {
        if (pi.hProcess) {
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    // waitPercent: the program's own waits (the first splash) at that share of their length.
    void Start(const std::string& args, const char* waitPercent = nullptr) {
        std::string exe = program.Path("vovev.exe");
        std::string line = "\"" + exe + "\" " + args;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        if (waitPercent) SetEnvironmentVariableA("ZARPO_WAIT_PERCENT", waitPercent);
        BOOL started = CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                      project.dir.c_str(), &si, &pi);
        if (waitPercent) SetEnvironmentVariableA("ZARPO_WAIT_PERCENT", nullptr);
        ASSERT_TRUE(started);
    }
    // Closes the program: its open box or dialog is cancelled first, then the data window closed.
    DWORD CloseProgram(HWND data, DWORD ms) {
        for (DWORD waited = 0; waited < ms; waited += 250) {
            if (WaitForSingleObject(pi.hProcess, 250) == WAIT_OBJECT_0) break;
            HWND box = WaitForWindow(pi.dwProcessId, "#32770", nullptr, 0);
            if (box != nullptr)
                PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
            else
                PostMessageA(data, WM_CLOSE, 0, 0);
        }
        return ExitCode(0);
    }

    DWORD ExitCode(DWORD ms) {
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return 12345;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
};

} // namespace

TEST_F(ProgramFixture, DemoOpensTheDataWindowAfterSplashAndStartPicture) {
    shelltest::WriteBitmapFile(program.Path("VovevS.bmp"), 120, 80);
    shelltest::WriteBitmapFile(program.Path("VovevF.bmp"), 60, 30);
    // The first splash stays a tenth of its 3 s from its first paint: it is looked for first.
    Start("Demo.zif", "10");
    HWND splash = WaitForWindow(pi.dwProcessId, "ZARPO32Splash25.1", "ZARPO Vovev 32 25.1h", 20000);
    ASSERT_NE(splash, nullptr);
    HWND owner = GetWindow(splash, GW_OWNER);

    HWND data = WaitForWindow(pi.dwProcessId, "ZARPODataWindow", nullptr, 20000);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(owner, data);
    EXPECT_TRUE(PumpUntil([&] { return IsZoomed(data) != 0; }, 3000));
    HWND full = WaitForWindow(pi.dwProcessId, "ZARPO32Full25.1", "ZARPO 32 full screen bitmap", 5000);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(GetWindow(full, GW_OWNER), data);
    EXPECT_TRUE(PumpUntil([&] { return IsZoomed(full) != 0; }, 3000));
    // Created as "ZARPO Data", then titled by the input definition.
    char title[300] = "";
    GetWindowTextA(data, title, sizeof title);
    EXPECT_STREQ(title, "ZARPO Data - demonstration survey");

    // Settings created at start: no settings folder before.
    std::string ini = ReadFileText(settings + "\\IniVovev.txt");
    EXPECT_EQ(ini.substr(0, ini.find('\r')), "ProjectDirectory=" + settings);

    PostMessageA(full, WM_CHAR, ' ', 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(full); }, 5000));
    EXPECT_TRUE(IsWindow(data));
    // The first splash closes by itself.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(splash); }, 8000));

    // The first record starts with the start-of-interview box; closing the window is refused while
    // it is open, and its Close ends the program.
    HWND start = WaitForWindow(pi.dwProcessId, "#32770", "ZARPO - start of interview", 10000);
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(IsWindowEnabled(data));
    PostMessageA(data, WM_CLOSE, 0, 0);
    PumpUntil([] { return false; }, 500);
    EXPECT_TRUE(IsWindow(start));
    PostMessageA(start, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(ExitCode(10000), 0u);
}

TEST_F(ProgramFixture, QuotedProgramAndProjectPathsWithBlanks) {
    Scratch spaced{"with blanks"};
    ASSERT_TRUE(CopyFileA(project.Path("Demo.zif").c_str(), (spaced.dir + "\\My Demo.zif").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(project.Path("Demo.zsn").c_str(), (spaced.dir + "\\Demo.zsn").c_str(), FALSE));
    Start("\"" + spaced.dir + "\\My Demo.zif\"  ");
    HWND data = WaitForWindow(pi.dwProcessId, "ZARPODataWindow", nullptr, 20000);
    ASSERT_NE(data, nullptr);
    // No start picture: the start-up goes straight on, and no picture window appears.
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(WaitForWindow(pi.dwProcessId, "ZARPO32Full25.1", nullptr, 100), nullptr);
    EXPECT_EQ(CloseProgram(data, 10000), 0u);
}

TEST_F(ProgramFixture, MissingInputDefinitionEndsTheProgramAfterItsMessages) {
    Start("Nothing.zif");
    // Each box is cancelled (the file-open Retry/Cancel box) or closed, and its title kept.
    std::vector<std::string> titles;
    DWORD start = GetTickCount();
    while (titles.size() < 5 && GetTickCount() - start < 30000 &&
           WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        HWND box = WaitForWindow(pi.dwProcessId, "#32770", nullptr, 500);
        if (box == nullptr) continue;
        // The box gets its title while it initialises: wait until it is shown.
        char title[100] = "";
        PumpUntil([&] { return IsWindowVisible(box) && GetWindowTextA(box, title, sizeof title) > 0; }, 3000);
        titles.push_back(title);
        PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
        PumpUntil([&] { return !IsWindow(box); }, 3000);
    }
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), "M00107");
    EXPECT_EQ(ExitCode(10000), 0u);
    EXPECT_EQ(WaitForWindow(pi.dwProcessId, "ZARPODataWindow", nullptr, 100), nullptr);
}
