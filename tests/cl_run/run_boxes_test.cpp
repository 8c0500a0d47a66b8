/*
 * Tests the dialog boxes of a CL run by working them from within the thread that runs the job.
 * Since job.Run blocks while a box is up, a Driver built beforehand gets its timer ticks from the
 * box's own message loop and clicks there. Steps only record what they see into locals, which the
 * test compares once Run has returned. The progress box needs no clicks, so a compile phase hook
 * looks at it instead, and the file test has its message boxes answered from a list held by
 * BoxHost.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cl/run/run_driver.h"
#include "cl_run_ids.h"
#include "run_job.h"
#include "support/box_host.h"
#include "support/file_box_again.h"

namespace {

// Runs steps on a window of the given title from a timer while the run waits in its modal loop;
// one step per tick once the window is there.
struct Driver {
    // Static because a timer callback receives no user pointer, so only one Driver may be alive at
    // a time.
    static std::string title;
    static std::vector<std::function<void(HWND)>> steps;
    static size_t done;
    static FileBoxAgain pressed; // a file box pressed by a step, pressed again while it stays up idle
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        // Consecutive file boxes share a title. Without this wait the next step could act on the
        // box that the previous step has already pressed.
        if (pressed.Waiting()) return;
        // Only this process's box: clrun -f of another folder's tests shows boxes of the same titles.
        HWND box = FindOwnDialog(title.c_str());
        if (box == nullptr || done >= steps.size()) return;
        // The count goes up before the step runs. If a step opens a nested message loop, a tick
        // arriving there moves on to the next step instead of repeating this one.
        steps[done++](box);
    }
    UINT_PTR timer;
    Driver(const std::string& windowTitle, std::vector<std::function<void(HWND)>> todo) {
        title = windowTitle;
        steps = std::move(todo);
        done = 0;
        pressed.Forget();
        // With no window the timer belongs to this thread and gets a new id, which must be kept
        // for KillTimer. Build the Driver before job.Run, or nothing will answer the box.
        timer = SetTimer(nullptr, 0, 60, Tick);
    }
    ~Driver() {
        KillTimer(nullptr, timer);
        pressed.Forget();
    }
    // False when the run ended before each step had its turn, for instance because a box closed
    // early or never appeared.
    bool AllDone() const { return done == steps.size(); }
};
std::string Driver::title;
std::vector<std::function<void(HWND)>> Driver::steps;
size_t Driver::done;
FileBoxAgain Driver::pressed;

bool Checked(HWND box, int id) {
    return IsDlgButtonChecked(box, id) == BST_CHECKED;
}

void Click(HWND box, int id) {
    SendMessageA(GetDlgItem(box, id), BM_CLICK, 0, 0);
}

const char kRcpBox[] = "ZARPO CL - Run Control Parameters";

} // namespace

TEST(RcpBox, OkNeedsAStepAndCancelEndsTheRun) {
    Engine engine;
    Job job("CEP,\r\nCSV2,\r\n", "START DATA(NOREAD),");
    std::vector<bool> seen;
    bool stayed = false;
    Driver driver(kRcpBox, {
                               [&](HWND box) {
                                   // These seven states and the enabled flag after them are the
                                   // first eight values of the expected list: the steps CEP and
                                   // CSV2 come up checked, the other three boxes unchecked.
                                   for (int id : {IDD_RCPCOMP, IDD_RCPEXEC, IDD_RCPPRIN, IDD_RCPEXPO,
                                                  IDD_RCPINTPRT, IDD_RCPSPREAD, IDD_RCPCSVIN})
                                       seen.push_back(Checked(box, id));
                                   seen.push_back(IsWindowEnabled(GetDlgItem(box, IDD_RCPCSVIN)) != FALSE);
                                   // INTPRT checks Print; unchecking Print unchecks INTPRT.
                                   Click(box, IDD_RCPPRIN);
                                   // Print was just unchecked, so finding it checked next can only
                                   // come from this click.
                                   Click(box, IDD_RCPINTPRT);
                                   seen.push_back(Checked(box, IDD_RCPPRIN));
                                   Click(box, IDD_RCPPRIN);
                                   seen.push_back(Checked(box, IDD_RCPINTPRT));
                                   // CSV2 had this box checked, so the click clears it and CSVIN
                                   // becomes disabled, the last false in the list.
                                   Click(box, IDD_RCPSPREAD);
                                   seen.push_back(IsWindowEnabled(GetDlgItem(box, IDD_RCPCSVIN)) != FALSE);
                                   // No step: OK beeps and the box stays.
                                   Click(box, IDD_RCPCOMP);
                                   // Print is already off and Expo was never on, so clearing Comp
                                   // and Exec leaves no step chosen.
                                   Click(box, IDD_RCPEXEC);
                                   SendMessageA(box, WM_COMMAND, IDOK, 0);
                               },
                               [&](HWND box) {
                                   // This step runs on a later tick and only if the box is still
                                   // found. Had OK closed it, stayed would remain false and
                                   // AllDone would fail too.
                                   stayed = IsWindowVisible(box) != FALSE;
                                   SendMessageA(box, WM_COMMAND, IDCANCEL, 0);
                               },
                           });
    EXPECT_EQ(job.Run("", 0), RUN_FAILED_CONTROL);
    EXPECT_TRUE(driver.AllDone());
    EXPECT_EQ(seen,
              (std::vector<bool>{true, true, true, false, false, true, false, true, true, false, false}));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(lpads->bStepC + lpads->bStepE + lpads->bStepP + lpads->bStepX, 0);
    EXPECT_FALSE(FileExists(job.Path("job Log.txt")));
}

TEST(RcpBox, OkSetsTheStepsAndSwitchesOfTheRun) {
    Engine engine;
    Job job("C,\r\n", "START DATA(NOREAD),");
    Driver driver(kRcpBox, {[](HWND box) {
                      Click(box, IDD_RCPINFO);
                      // Must come before CSVIN, which is enabled only while this box is checked.
                      // The job asks for C alone, so one click turns it on.
                      Click(box, IDD_RCPSPREAD);
                      Click(box, IDD_RCPCSVIN);
                      SendMessageA(box, WM_COMMAND, IDOK, 0);
                  }});
    EXPECT_EQ(job.Run("", 0), RUN_FINISHED);
    EXPECT_TRUE(driver.AllDone());
    EXPECT_EQ(lpads->bStepC, 1);
    EXPECT_EQ(lpads->bStepE + lpads->bStepP + lpads->bStepX, 0);
    EXPECT_EQ(lpads->bInfo, 1);
    EXPECT_EQ(lpads->nCsvTables, 3);
    EXPECT_EQ(lpads->bCsvOption[1], 1);
    // The control step echoes what the box left.
    EXPECT_TRUE(job.Logged("  INFO"));
    EXPECT_TRUE(job.Logged("  CSV 2002 style + Information lines"));
}

namespace {
struct BoxTexts {
    std::string caption, progress, script;
    bool shownInCompile = false;
} g_box;

// Runs as the compile phase, while the box is still up. It reaches the box as the parent of the
// progress control, and its return of 0 lets the run go on to finish.
int LookAtTheBox(HWND) {
    clvars* run = CurrentRunCL(lpads);
    g_box.shownInCompile = run->hwndProgress != nullptr && IsWindowVisible(GetParent(run->hwndProgress));
    char text[300] = "";
    GetWindowTextA(GetParent(run->hwndProgress), text, sizeof text);
    g_box.caption = text;
    GetWindowTextA(run->hwndProgress, text, sizeof text);
    g_box.progress = text;
    GetDlgItemTextA(GetParent(run->hwndProgress), IDD_RUNSCRIPT, text, sizeof text);
    g_box.script = text;
    return 0;
}
} // namespace

TEST(RunBox, ShownWhileTheRunGoesInModesBelowZeroAndFour) {
    CLPHASES phases = QuietPhases();
    phases.compile = LookAtTheBox;
    struct {
        int mode;
        int kind;
        const char* caption;
        bool script;
    } cases[] = {{-1, 10, "ZARPO CL run in progress", false}, {4, 70, "Harbinet CL run in progress", true}};
    for (const auto& c : cases) {
        Engine engine(phases);
        lpads->nProgramKind = c.kind;
        Job job("C,\r\n");
        // Cleared for each case so that values from an earlier box can't satisfy the checks.
        g_box = BoxTexts();
        EXPECT_EQ(job.Run("", c.mode), RUN_FINISHED) << c.mode;
        EXPECT_TRUE(g_box.shownInCompile) << c.mode;
        EXPECT_EQ(g_box.caption, c.caption) << c.mode;
        EXPECT_EQ(g_box.progress, "Checking CL script") << c.mode;
        EXPECT_EQ(g_box.script, c.script ? job.ScriptPath() : "") << c.mode;
        EXPECT_EQ(engine.Run()->hwndProgress, nullptr) << c.mode;
        // #32770 is the window class of system dialogs, so a hit here would mean the box outlived
        // its run.
        EXPECT_EQ(FindWindowA("#32770", c.caption), nullptr) << c.mode;
    }
    // Other modes show no box.
    Engine engine(phases);
    Job job("C,\r\n");
    g_box = BoxTexts();
    EXPECT_EQ(job.Run("", 1), RUN_FINISHED);
    EXPECT_FALSE(g_box.shownInCompile);
}

TEST(DataFileChooser, ForegroundDataRunAsksForTheFilesOfStreamA) {
    Engine engine;
    Job job("CE,\r\n");
    for (const char* name : {"a.asc", "data.xyz"})
        WriteFileBytes(job.Path(name), "1\r\n");
    auto choose = [&](const char* name) {
        // The name is captured by value because the step runs long after choose has returned; job
        // outlives the run, so a reference will do.
        return [&job, name](HWND box) { Driver::pressed.Press(box, job.Path(name)); };
    };
    // The second file has no known suffix: it is taken as fixed ASCII after a warning.
    BoxHost host({"Y", "OK", "N"});
    Driver driver("CL - data file name - C(A)", {choose("a.asc"), choose("data.xyz")});
    EXPECT_EQ(job.Run("", -1), RUN_FINISHED);
    EXPECT_TRUE(driver.AllDone());
    ASSERT_EQ(host.Count(), 3u);
    EXPECT_EQ(host.Text(0), "Another input data file?");
    EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    EXPECT_NE(host.Text(1).find("will be treated as fixed format ASCII"), std::string::npos);
    EXPECT_EQ(lpads->nDataCountA, 2);
    EXPECT_TRUE(job.Logged("  C(A)=" + job.Path("a.asc")));
    EXPECT_TRUE(job.Logged("  C(A)=" + job.Path("data.xyz")));
    EXPECT_TRUE(job.Logged("  M00801 Another input data file?"));
}
