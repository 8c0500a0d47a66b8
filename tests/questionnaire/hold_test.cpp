// The master-file hold against a second running copy of the program (a real second process).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/ads.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_writer.h"
#include "questionnaire/project.h"
#include "questionnaire_support.h"
#include "support/box_host.h"

namespace {

const char kProject[] =
    "C Q [Held] Held\r\nC O 1234567890\r\nQ B\r\nQ [Q1] One\r\nT S\r\nL 10L0\r\nR Yes\r\nQ E\r\nZ \r\n";

struct ChildResult {
    int exitCode = -1;
    std::string output;
};

// Runs hold_child.exe (beside this test program) and collects what it prints.
ChildResult RunChild(const char* mode, const std::string& path) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string dir = exe;
    dir.resize(dir.find_last_of('\\') + 1);
    std::string cmd = "\"" + dir + "hold_child.exe\" " + mode + " \"" + path + "\"";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &sa, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    ChildResult r;
    std::string line = cmd;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        r.output = "cannot start " + cmd;
        return r;
    }
    CloseHandle(writeEnd);
    char buf[512];
    DWORD n = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0)
        r.output.append(buf, n);
    WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.exitCode = (int)code;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(readEnd);
    return r;
}

class Hold : public ::testing::Test {
  protected:
    void SetUp() override { FreshStore(); }
    void TearDown() override { FreshStore(); }
};

TEST_F(Hold, HoldsAgainstASecondRunningCopy) {
    QuestDir dir("hold");
    std::string path = dir.Path("Held.zdf");
    PutFile(path, kProject);
    UseProject(path);
    BoxHost host;
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);

    // Unsaved changes take the hold: the second copy can neither read the file nor hold it.
    ASSERT_EQ(SetProjectChanged(nullptr, 1, 1), 0);
    EXPECT_NE(hMasterFile, INVALID_HANDLE_VALUE);
    ChildResult locked = RunChild("lock", path);
    printf("second copy while held:\n%s", locked.output.c_str());
    EXPECT_EQ(locked.exitCode, 10 - 2) << locked.output;
    EXPECT_NE(locked.output.find("load=-1"), std::string::npos);
    ChildResult save = RunChild("save", path);
    EXPECT_EQ(save.exitCode, 10 - 1) << save.output;

    // Released: the other copy may hold it.
    ASSERT_EQ(SetProjectChanged(nullptr, 0, 1), 0);
    EXPECT_EQ(hMasterFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFile(path), std::string(kProject)); // the second copy's save changed nothing
    ChildResult free = RunChild("lock", path);
    printf("second copy after release:\n%s", free.output.c_str());
    EXPECT_EQ(free.exitCode, 10) << free.output;
    EXPECT_EQ(host.Count(), 0u);
}

TEST_F(Hold, FileSavedByAnotherCopyAfterLoadIsNotHeld) {
    QuestDir dir("hold306");
    std::string path = dir.Path("Held.zdf");
    PutFile(path, kProject);
    UseProject(path);
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    Sleep(50);
    ChildResult save = RunChild("save", path);
    ASSERT_EQ(save.exitCode, 10) << save.output;
    BoxHost host({"O"});
    EXPECT_EQ(SetProjectChanged(nullptr, 1, 1), -1);
    EXPECT_EQ(bProjectChanged, 0);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("changed by another program"), std::string::npos);
    EXPECT_EQ(hMasterFile, INVALID_HANDLE_VALUE);
    // Without prompting the same refusal comes silently.
    EXPECT_EQ(MasterFileLock(nullptr, 0), -1);
    EXPECT_EQ(host.Count(), 1u);
}

TEST_F(Hold, ChangedFlagAndHoldBookkeeping) {
    QuestDir dir("holdflags");
    std::string path = dir.Path("Held.zdf");
    PutFile(path, kProject);
    UseProject(path);
    BoxHost host;
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    nRefScan = 1;
    EXPECT_EQ(SetProjectChanged(nullptr, 0, 0), 0); // already clear: still marks the check as due
    EXPECT_EQ(nRefScan, 4);
    // A dialog's hold, then release.
    EXPECT_EQ(HoldProjectFile(nullptr, 1), 0);
    EXPECT_NE(hMasterFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(HoldProjectFile(nullptr, 0), 0);
    EXPECT_EQ(hMasterFile, INVALID_HANDLE_VALUE);
    // While changed, the hold stays through HoldProjectFile release.
    EXPECT_EQ(SetProjectChanged(nullptr, 1, 1), 0);
    EXPECT_EQ(HoldProjectFile(nullptr, 0), 0);
    EXPECT_NE(hMasterFile, INVALID_HANDLE_VALUE);
    // Loading again ends the hold and clears the flag.
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    EXPECT_EQ(bProjectChanged, 0);
    EXPECT_EQ(hMasterFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(host.Count(), 0u);
}

} // namespace
