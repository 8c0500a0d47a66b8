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
#include "support/child_process.h"

namespace {

const char kProject[] =
    "C Q [Held] Held\r\nC O 1234567890\r\nQ B\r\nQ [Q1] One\r\nT S\r\nL 10L0\r\nR Yes\r\nQ E\r\nZ \r\n";

// Runs hold_child.exe (beside this test program) and collects what it prints.
ChildRun RunHoldChild(const char* mode, const std::string& path) {
    return RunChild(ChildProgram("hold_child.exe") + " " + mode + " \"" + path + "\"", 30000);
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
    ChildRun locked = RunHoldChild("lock", path);
    printf("second copy while held:\n%s", locked.output.c_str());
    EXPECT_EQ(locked.exitCode, 10u - 2) << locked.output;
    EXPECT_NE(locked.output.find("load=-1"), std::string::npos);
    ChildRun save = RunHoldChild("save", path);
    EXPECT_EQ(save.exitCode, 10u - 1) << save.output;

    // Released: the other copy may hold it.
    ASSERT_EQ(SetProjectChanged(nullptr, 0, 1), 0);
    EXPECT_EQ(hMasterFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFile(path), std::string(kProject)); // the second copy's save changed nothing
    ChildRun free = RunHoldChild("lock", path);
    printf("second copy after release:\n%s", free.output.c_str());
    EXPECT_EQ(free.exitCode, 10u) << free.output;
    EXPECT_EQ(host.Count(), 0u);
}

TEST_F(Hold, FileSavedByAnotherCopyAfterLoadIsNotHeld) {
    QuestDir dir("hold306");
    std::string path = dir.Path("Held.zdf");
    PutFile(path, kProject);
    UseProject(path);
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    Sleep(50);
    ChildRun save = RunHoldChild("save", path);
    ASSERT_EQ(save.exitCode, 10u) << save.output;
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
