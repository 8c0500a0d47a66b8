/*
 * Drives the project window by its menu commands, posted messages and a few direct calls, then
 * reads back message boxes, status fields, titles and files on disk. A case usually makes a
 * scratch folder, scripts the box answers with a BoxHost and then opens a ProjectWin, in that
 * order, because opening a project can itself raise a box. Modal dialogs and file boxes are worked
 * from timers, so their drivers must be set up before the command that opens them. The cases share
 * process-wide state such as lpads, iniSettings, projectWindow and the window counters, so what a
 * case changes there can reach the next one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "project_support.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project_choice.h"
#include "support/box_host.h"

using namespace projecttest;

namespace {

// Cuts the path of the running executable at its last backslash, so the result ends without one:
// C:\t\run.exe gives C:\t. Callers add the separator themselves.
std::string ProgramFolder() {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string dir = exe;
    dir.resize(dir.find_last_of('\\'));
    return dir;
}

// Runs this thread's messages until done() holds or ms has passed. The condition is tested before
// the first round, so one that already holds dispatches nothing. A timeout is not reported, so
// callers check the condition again afterwards. The unsigned subtraction stays right when the tick
// count wraps.
void Pump(const std::function<bool()>& done, DWORD ms) {
    DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < ms) {
        MSG m;
        // A WM_QUIT is taken off the queue and dropped: closing a program's main window commonly
        // posts one, and the test process has to go on after it.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        // Without the pause the loop would keep a processor busy while it waits for another
        // process or a timer.
        Sleep(20);
    }
}

// Keeps the program folder and the settings of a test.
struct Keep {
    // Both copies move the full 261 bytes of this array, so szProgramDir must be at least that
    // long.
    char programDir[261];
    IniSettings settings;
    Keep() {
        memcpy(programDir, lpads->szProgramDir, sizeof programDir);
        settings = iniSettings;
        // For the life of this object the program folder is the one the test executable runs from.
        snprintf(lpads->szProgramDir, sizeof lpads->szProgramDir, "%s", ProgramFolder().c_str());
    }
    // Locals are destroyed in reverse order, so a Keep declared before the ProjectWin puts the
    // settings back after the window has gone.
    ~Keep() {
        memcpy(lpads->szProgramDir, programDir, sizeof programDir);
        iniSettings = settings;
    }
};

// A small project with one ordinary question and a single entry whose name starts with ZZZ, few
// enough for the warning. Its C U line has blanks where the switch later puts a D.
const char kOneZZZ[] = "C Q [zz] Switch fixture\r\nC S 1L5\r\nC U       A    S\r\nC V 25.1\r\n"
                       "Q B\r\nQ [Q1] First\r\nT S\r\nL 10L0\r\nR a\r\nR b\r\nQ E\r\n"
                       "Q B\r\nQ [ZZZEND] End\r\nT I\r\nL 12L1\r\nQ E\r\nZ \r\n";

} // namespace

// The data-files switch: too few ZZZ entries are told, the project is saved and the switch reported;
// a second call finds it on.
TEST(ProjectWindow, DataFilesSwitchTurnedOnOnce) {
    ScratchDir dir("project_switch");
    PutFile(dir.Path("zz.zdf"), kOneZZZ);
    BoxHost host({"O", "O", "O", "O"});
    ProjectWin win(10, dir.Path("zz.zdf"));
    // Opening the project may already have raised boxes, so the counts below are relative to this
    // point.
    size_t before = host.Count();
    // Returns 1 when the switch was turned on by this call and 0 when it was on before, which the
    // second call below relies on.
    EXPECT_EQ(SetDataFilesExist(win.hwnd), 1);
    ASSERT_EQ(host.Count(), before + 2);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test and
    // the rest of the message is left open.
    EXPECT_EQ(host.Text(before).rfind("There are not many ZZZ entries in this project.", 0), 0u);
    EXPECT_EQ(host.Text(before + 1).rfind("The Data files exist switch has been turned on.", 0), 0u);
    // The switch must be in the file itself, not just in memory: C U D replaces the blank after C
    // U in the text written above.
    EXPECT_NE(GetFile(dir.Path("zz.zdf")).find("C U D"), std::string::npos);
    EXPECT_EQ(win.Status(STATUS_MODE), "A D");
    EXPECT_EQ(SetDataFilesExist(win.hwnd), 0);
    EXPECT_EQ(host.Count(), before + 2);
}

// Open definition dialogs are asked about again while any stays open.
TEST(ProjectWindow, DefinitionDialogQuestionRepeats) {
    // Starts from an empty window list, so that a window left in it by an earlier case cannot be
    // counted as open.
    memset(&shell, 0, sizeof shell);
    HWND stubborn =
        CreateWindowA("STATIC", "definition", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(AddWindowToList(nullptr, stubborn, 100, 1), 0);
    {
        // After each of the two Yes answers the window is still in the list, so the question
        // returns; No ends the loop with -1. That makes three boxes for three answers.
        BoxHost host({"Y", "Y", "N"});
        EXPECT_EQ(CheckNoDefinitionDialogs(nullptr), -1);
        ASSERT_EQ(host.Count(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(host.Text(i), "Definition windows are still open.  Do you wish to close them all now?");
    }
    // Taken off the list before it is destroyed, so the list does not keep a dead handle. The
    // checks below then expect no question and a result of 0.
    DelWindowFromList(nullptr, stubborn);
    DestroyWindow(stubborn);
    BoxHost none;
    EXPECT_EQ(CheckNoDefinitionDialogs(nullptr), 0);
    EXPECT_EQ(CheckNoOpenWindows(nullptr), 0);
    // Pairs a window counter with the message it must lead to. The counters are set by hand, so no
    // real data list, quick tables, tables or data window is needed.
    struct Case {
        int* count;
        const char* text;
    } counts[] = {{&nDataLists, "Please close the data list window before using this option."},
                  {&nQuickTables, "Please close the quick tables window before using this option."},
                  {&nTablesWindows, "Please close the tables window before using this option."},
                  {&nDataWindows, "Please close the data window before using this option."}};
    // One counter at a time is 1 and goes back to 0 before the next round. With two of them set,
    // the single message could not be tied to its counter.
    for (const Case& c : counts) {
        *c.count = 1;
        BoxHost host({"O"});
        EXPECT_EQ(CheckNoOpenWindows(nullptr), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), c.text);
        *c.count = 0;
    }
}

// Closing with unsaved changes: No to saving, Yes to discarding ends the program without saving.
TEST(ProjectWindow, ExitWithChangesNoThenYesEndsUnsaved) {
    ScratchDir dir("project_exit");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    BoxHost host({"N", "Y"});
    ProjectWin win(10, dir.Path("Demo.zdf"));
    ASSERT_EQ(SetProjectChanged(win.hwnd, 1, 0), 0);
    // The mark alone is not what the user sees; this call brings the status field and the title in
    // line with it before they are read.
    UpdateProjectStatus(win.hwnd);
    EXPECT_EQ(win.Status(STATUS_CHANGED), "Changes not saved");
    EXPECT_EQ(win.Title(), "Demo.zdf  [Changes not saved]");
    // Posted, not sent, so the close and its two questions run from the message loop in Pump, as
    // they would for a user.
    PostMessageA(win.hwnd, WM_CLOSE, 0, 0);
    Pump([&] { return !IsWindow(win.hwnd); }, 5000);
    EXPECT_FALSE(IsWindow(win.hwnd));
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_EQ(host.Text(0),
              "This project has changes that have not been saved.  Do you wish to save them now?");
    EXPECT_EQ(host.Text(1), "Do you wish to abandon the changes made to this project?");
    // The file must equal its source byte for byte, and with no Archive folder made either,
    // nothing was saved on the way out.
    EXPECT_EQ(GetFile(dir.Path("Demo.zdf")), SourceFile("examples/demo/Demo.zdf"));
    EXPECT_FALSE(FileThere(dir.Path("Archive")));
}

// Saving a changed project writes it with an archive copy of the old file and clears the mark.
TEST(ProjectWindow, SaveOfAChangedProjectWritesWithArchiveCopy) {
    ScratchDir dir("project_save");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    BoxHost host({"O", "O"});
    ProjectWin win(10, dir.Path("Demo.zdf"));
    ASSERT_EQ(SetProjectChanged(win.hwnd, 1, 0), 0);
    // A value the demo file did not have from this test: finding it in the file afterwards shows
    // that the project was written anew, not merely unmarked.
    strcpy(lpads->szLastDataFile, "Wave2.asc");
    win.Command(IDM_PDS);
    EXPECT_EQ(bProjectChanged, 0);
    EXPECT_EQ(win.Status(STATUS_CHANGED), "");
    EXPECT_EQ(win.Title(), "Demo.zdf");
    EXPECT_NE(GetFile(dir.Path("Demo.zdf")).find("Wave2.asc"), std::string::npos);
    WIN32_FIND_DATAA fd;
    // The archive copy's name is not fixed here, so a wildcard is used and one .zdf in the Archive
    // folder is enough.
    HANDLE h = FindFirstFileA(dir.Path("Archive\\*.zdf").c_str(), &fd);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

// Each advice box once per run, however often its commands are used.
TEST(ProjectWindow, AdviceOncePerRun) {
    ScratchDir dir("project_advice");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    BoxHost host({"O"});
    ProjectWin win(10, dir.Path("Demo.zdf"));
    // Three commands but one box in all: the second command shares the advice of the first, and
    // repeating the first does not bring it back.
    win.Command(IDM_FILTER);
    win.Command(IDM_VARIABLE);
    win.Command(IDM_FILTER);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0),
              "We recommend that ZARPO Harbinet is used to set up questionnaires. Existing ZDFs will "
              "work without change in Harbinet");
    EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_OK | MB_ICONINFORMATION));
}

// Program and file are quoted on the command lines; a program that cannot start is reported and the
// window stays; one that starts gets the project and the window closes.
TEST(ProjectWindow, HarbinetQuotedReportedAndKept) {
    EXPECT_EQ(LaunchCommandLine("C:\\Program Files\\Z\\zarcati.exe", "C:\\My Jobs\\a b.zdf"),
              "\"C:\\Program Files\\Z\\zarcati.exe\" \"C:\\My Jobs\\a b.zdf\"");
    // With no project file the program stands alone, without an empty pair of quotes after it that
    // the program would take as an argument.
    EXPECT_EQ(HarbinetCommandLine("C:\\Program Files\\H\\h.exe", ""), "\"C:\\Program Files\\H\\h.exe\"");
    EXPECT_EQ(HarbinetCommandLine("C:\\Program Files\\H\\h.exe", "C:\\My Jobs\\a.zdf"),
              "\"C:\\Program Files\\H\\h.exe\" \"C:\\My Jobs\\a.zdf\"");

    Keep keep;
    // The space in the folder name is needed: it puts a blank into the real paths used below, so
    // an unquoted command line would be split at it.
    ScratchDir dir("project harbinet");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    PutFile(dir.Path("not a program.txt"), "text");
    {
        BoxHost host({"O"});
        ProjectWin win(10, dir.Path("Demo.zdf"));
        // Set once the window is open and before the command is sent, so the command has to read
        // the setting at the time it is used.
        snprintf(iniSettings.szUseForHarbinet, sizeof iniSettings.szUseForHarbinet, "%s",
                 dir.Path("not a program.txt").c_str());
        win.Command(IDM_HARBINET);
        ASSERT_EQ(host.Count(), 1u);
        // A text file cannot be started as a program. The message must begin with its path on a
        // line of its own, and the window must survive.
        EXPECT_EQ(host.Text(0).rfind(dir.Path("not a program.txt") + "\n", 0), 0u) << host.Text(0);
        EXPECT_TRUE(IsWindow(win.hwnd));
    }
    {
        std::string out = dir.Path("args.txt");
        // A started process inherits a copy of this environment, so the variable has to be set
        // before the command that starts the child.
        SetEnvironmentVariableA("ZARPO_ARGS_OUT", out.c_str());
        BoxHost host;
        ProjectWin win(10, dir.Path("Demo.zdf"));
        std::string program = ProgramFolder() + "\\record_args_child.exe";
        snprintf(iniSettings.szUseForHarbinet, sizeof iniSettings.szUseForHarbinet, "%s", program.c_str());
        win.Command(IDM_HARBINET);
        // Command sends its message and waits for the handler, so the window is already destroyed
        // here without any pumping.
        EXPECT_FALSE(IsWindow(win.hwnd));
        // The child makes the file before it writes its line.
        Pump([&] { return FileThere(out) && GetFile(out).find('\n') != std::string::npos; }, 10000);
        // Removed so that children started by later cases do not inherit it. The one above has its
        // own copy and has written its line by now.
        SetEnvironmentVariableA("ZARPO_ARGS_OUT", nullptr);
        // The child records the command line as it received it, so this also proves that the
        // quotes reached the new process.
        EXPECT_EQ(GetFile(out), "\"" + program + "\" \"" + dir.Path("Demo.zdf") + "\"\n");
    }
}

// A second project chosen while one is open starts a second copy of the program with it.
TEST(ProjectWindow, SecondProjectStartsASecondCopy) {
    Keep keep;
    ScratchDir dir("project_second");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    PutFile(dir.Path("Other.zdf"), SourceFile("examples/demo/Demo.zdf"));
    BoxHost host;
    ProjectWin win(10, dir.Path("Demo.zdf"));
    {
        // The inner block ends the timer of the file boxes before the long wait below, which pumps
        // messages and would keep it ticking.
        FileBoxes boxes({{"Open ZARPO Project file", dir.Path("Other.zdf")}});
        win.Command(IDM_OPENMY);
        EXPECT_EQ(boxes.Left(), 0u);
    }
    EXPECT_EQ(win.Title(), "Demo.zdf"); // this window keeps its project
    HWND other = nullptr;
    // A new process has to start and open the project before its window carries this title, hence
    // the long limit of 20 seconds.
    Pump([&] { return (other = FindWindowA(CLASS_MENUS_WINDOW, "Other.zdf")) != nullptr; }, 20000);
    ASSERT_NE(other, nullptr);
    DWORD pid = 0;
    GetWindowThreadProcessId(other, &pid);
    EXPECT_NE(pid, GetCurrentProcessId());
    // The handle is opened before the window is asked to close: while it is held, the exit code
    // can still be read after the process has ended.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    PostMessageA(other, WM_CLOSE, 0, 0);
    if (process != nullptr) {
        EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
        // Starts at 1 so that a failing GetExitCodeProcess cannot pass for a clean exit with code
        // 0.
        DWORD code = 1;
        GetExitCodeProcess(process, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(process);
    }
}

// The create-questionnaire box: its defaults, and a topline report with an unusable data file falls back
// to response numbers and stays open.
TEST(ProjectWindow, CreateQuestionnaireToplineFallsBack) {
    ScratchDir dir("project_questp");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    BoxHost host({"O", "O", "O"});
    ProjectWin win(10, dir.Path("Demo.zdf"));
    int rounds = 0;
    // Used in both rounds: response numbers with the data file controls disabled is the default,
    // and also the state the box must fall back to after the refused file.
    auto check = [&](HWND d) {
        ++rounds;
        EXPECT_TRUE(IsChecked(d, IDD_QPRESPNUM));
        EXPECT_FALSE(IsChecked(d, IDD_QPTOPLINE));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDD_QPDATAFILE)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDD_DATAFILEBUTTON)));
    };
    DialogDriver driver({{"ZARPO - create questionnaire",
                          [&](HWND d) {
                              check(d);
                              EXPECT_TRUE(IsChecked(d, IDD_QPBLANKS));
                              EXPECT_TRUE(IsChecked(d, IDD_QPUNDERLINE));
                              EXPECT_TRUE(IsChecked(d, IDD_QPFILTERTEXT));
                              EXPECT_FALSE(IsChecked(d, IDD_QPPERCENT));
                              // CheckDlgButton touches just the one button: it neither clears the
                              // others of a group nor tells the dialog. So the old choice is
                              // cleared by hand and the click is sent, which makes the dialog
                              // enable the data file field.
                              CheckDlgButton(d, IDD_QPRESPNUM, BST_UNCHECKED);
                              CheckDlgButton(d, IDD_QPTOPLINE, BST_CHECKED);
                              SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDD_QPTOPLINE, BN_CLICKED), 0);
                              EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDD_QPDATAFILE)));
                              // No such file is put in the scratch folder, so the topline report
                              // has no data to count.
                              SetDlgItemTextA(d, IDD_QPDATAFILE, "missing.asc");
                              Snapshot(d, "issue-37-create-questionnaire");
                              Press(d, IDOK);
                          }},
                         {"ZARPO - create questionnaire", [&](HWND d) {
                              check(d);
                              Press(d, IDCANCEL);
                          }}});
    // Returns once the dialog has been closed by the Cancel of the second step, so both rounds are
    // over when they are counted.
    win.Command(IDM_PROC);
    EXPECT_EQ(rounds, 2);
    ASSERT_GE(host.Count(), 2u);
    EXPECT_EQ(host.Text(0).rfind("Topline count does not work with some new style questions.", 0), 0u);
    EXPECT_EQ(lpads->nReportKind, 4); // stored before the data file was refused
}

// The data-reports box: edit report chosen, its group shown only for it; the writer of this build
// fails, so the box stays and the progress box is gone again.
TEST(ProjectWindow, DataReportsBox) {
    ScratchDir dir("project_reports");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    PutFile(dir.Path("Demo.asc"), SourceFile("examples/demo/Demo.asc"));
    BoxHost host({"O", "O"});
    ProjectWin win(10, dir.Path("Demo.zdf"));
    int rounds = 0;
    DialogDriver driver({{"ZARPO - data reports",
                          [&](HWND d) {
                              ++rounds;
                              EXPECT_TRUE(IsChecked(d, IDD_RPEDIT));
                              EXPECT_TRUE(IsChecked(d, IDD_RPCOMPLETE));
                              EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, IDD_RPCONSIST)));
                              Snapshot(d, "issue-37-data-reports");
                              CheckDlgButton(d, IDD_RPEDIT, BST_UNCHECKED);
                              CheckDlgButton(d, IDD_RPHOLECOUNT, BST_CHECKED);
                              // The click must be sent after the buttons are set, because the
                              // dialog shows or hides the edit group in answer to it.
                              SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDD_RPHOLECOUNT, BN_CLICKED), 0);
                              EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, IDD_RPCONSIST)));
                              CheckDlgButton(d, IDD_RPHOLECOUNT, BST_UNCHECKED);
                              CheckDlgButton(d, IDD_RPEDIT, BST_CHECKED);
                              SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDD_RPEDIT, BN_CLICKED), 0);
                              SetDlgItemTextA(d, IDD_RPDATAFILE, dir.Path("Demo.asc").c_str());
                              Press(d, IDOK);
                          }},
                         {"ZARPO - data reports", [&](HWND d) {
                              ++rounds;
                              // The first OK has run the writer and failed by now. A handle still
                              // set here would mean that the progress box outlived the run.
                              EXPECT_EQ(lpads->hwndRunProgress, nullptr);
                              Press(d, IDCANCEL);
                          }}});
    win.Command(IDM_DATR);
    EXPECT_EQ(rounds, 2);
    // The path typed into the box is kept as the last data file although the run failed.
    EXPECT_STREQ(lpads->szLastDataFile, dir.Path("Demo.asc").c_str());
}

// The run-failure box names the phase and puts the focus on the report after an execution failure.
TEST(ProjectWindow, RunFailureBox) {
    const char* want[] = {"The failure location is unknown",
                          "The failure appears to have been in the startup phase",
                          "The failure appears to have been in the compilation phase",
                          "The failure appears to have been in the execution phase",
                          "The failure appears to have been in the tables print phase",
                          "The failure appears to have been in the data export phase",
                          "The failure location is unknown"};
    // Indexes 0 to 5 are passed as they are, while 6 stands for a result of -1. So 3 must give the
    // execution phase, and both 0 and -1 the unknown location.
    for (int r = 0; r <= 6; ++r)
        EXPECT_STREQ(RunFailureText(r == 6 ? -1 : r), want[r]);
    strcpy(lpads->szScriptPath, "C:\\Jobs\\Demo.stp");
    // One result from each side of the focus rule: 3, an execution failure, puts the focus on the
    // report, while 2, a compilation failure, puts it on the log.
    for (int result : {3, 2}) {
        projectWindow.nLastRunResult = result;
        bool seen = false;
        DialogDriver driver({{"ZARPO - run failed", [&](HWND d) {
                                  seen = true;
                                  char text[200] = "";
                                  GetDlgItemTextA(d, IDD_RFPHASE, text, sizeof text);
                                  EXPECT_STREQ(text, RunFailureText(result));
                                  // GetFocus answers for this thread's active window, so the
                                  // dialog is made active first in case another one was when the
                                  // timer fired.
                                  SetActiveWindow(d);
                                  EXPECT_EQ(GetFocus(),
                                            GetDlgItem(d, result == 3 ? IDD_RFREPORT : IDD_RFLOG));
                                  if (result == 3) Snapshot(d, "issue-37-run-failure");
                                  Press(d, IDD_RFCLOSE);
                              }}});
        DialogBoxParamA(GetModuleHandleA(nullptr), "RUNFAILBOX", nullptr, RunFailure, 0);
        // The checks above sit in a callback; without this one a dialog that was never found by
        // its title would leave them silently unrun.
        EXPECT_TRUE(seen);
    }
}

// Commands that need a named project say so; commands that are not for Corvane do nothing there.
TEST(ProjectWindow, NamedProjectNeededAndCorvaneCommandsSilent) {
    {
        BoxHost host({"O", "O"});
        ProjectWin win(10, "");
        win.Command(IDM_PROC);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), "You need to open a project file first before using this option.");
        // Still without a name, but now with changes: the advice turns from opening a project to
        // saving and naming this one.
        ASSERT_EQ(SetProjectChanged(win.hwnd, 1, 0), 0);
        win.Command(IDM_DATR);
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_EQ(host.Text(1),
                  "You need to save (and name) the project file first before using this option.");
    }
    ScratchDir dir("project_corvane_silent");
    PutFile(dir.Path("Demo.zrfx"), SourceFile("examples/demo/Demo.zdf"));
    BoxHost host({"O", "O", "O"});
    ProjectWin win(21, dir.Path("Demo.zrfx"));
    // Opening the file may raise boxes of its own, so the silence of the commands is measured from
    // here.
    size_t before = host.Count();
    for (int command :
         {IDM_PROC, IDM_TESTPAPER, IDM_DATI, IDM_DATANAME, IDM_PDG, IDM_DATR, IDM_NUMBER, IDM_DATDC})
        win.Command(command);
    EXPECT_EQ(host.Count(), before);
    EXPECT_EQ(nDataWindows, 0);
    // No dialog of this process left open (other test programs may share the desktop).
    HWND box = nullptr;
    // Passing the last box found makes the search go on behind it, so the loop visits the dialogs
    // one after another and ends on null.
    while ((box = FindWindowExA(nullptr, box, "#32770", nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(box, &pid);
        if (pid == GetCurrentProcessId()) {
            EXPECT_FALSE(IsWindowVisible(box));
        }
    }
}

// A click on the selection field clears the selection; on the changed field while changed it saves.
TEST(ProjectWindow, StatusFieldClicks) {
    ScratchDir dir("project_clicks");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    BoxHost host({"O", "O"});
    ProjectWin win(10, dir.Path("Demo.zdf"));
    // Sends the click to the project window, not to the field: the middle of the field is taken in
    // screen coordinates and converted to the window's client area. A field from 100 to 200 across
    // and 600 to 620 down gives the screen point 150, 610.
    auto click = [&](int field) {
        RECT r;
        GetWindowRect(projectWindow.hwndStatus[field], &r);
        POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(win.hwnd, &p);
        SendMessageA(win.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    };
    win.Command(IDM_ENTRYSELECTALL);
    EXPECT_EQ(win.Status(STATUS_SELECTION), "4 selected out of 4");
    click(STATUS_SELECTION);
    EXPECT_EQ(win.Status(STATUS_SELECTION), "0 selected out of 4");
    ASSERT_EQ(SetProjectChanged(win.hwnd, 1, 0), 0);
    // The click below is meant for a field that shows unsaved changes, so the display is brought
    // up to date first.
    UpdateProjectStatus(win.hwnd);
    click(STATUS_CHANGED);
    EXPECT_EQ(bProjectChanged, 0);
    EXPECT_EQ(win.Status(STATUS_CHANGED), "");
}

// A project named on the command line relative to the working folder opens from that folder; a name
// that is not there is told, with its full path, and no project is open.
TEST(ProjectWindow, CommandLineProjectRelativeToTheWorkingFolder) {
    ScratchDir dir("project_relative");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    // Must come before the window is made, since the relative name is resolved while the project
    // opens.
    SetCurrentDirectoryA(dir.Dir().c_str());
    {
        BoxHost host;
        ProjectWin win(10, "Demo.zdf");
        EXPECT_EQ(win.Title(), "Demo.zdf");
        EXPECT_EQ(win.Status(STATUS_PATH), " " + dir.Path("Demo.zdf"));
        EXPECT_EQ(nEntries, 4);   // Q1, Q2, AGE and NAME of the demo
        EXPECT_EQ(ListRows(), 5); // and the list's last row
        EXPECT_EQ(host.Count(), 0u);
    }
    SetCurrentDirectoryA(dir.Dir().c_str());
    {
        BoxHost host({"O"});
        ProjectWin win(10, "Missing.zdf");
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Seen()[0].title, "M00135");
        // The text up to the first line break is the path. It must be the full one although just a
        // bare name was given.
        EXPECT_EQ(host.Text(0).substr(0, host.Text(0).find('\n')), dir.Path("Missing.zdf"));
        EXPECT_NE(host.Text(0).find("The above file could not be found."), std::string::npos);
        EXPECT_EQ(win.Title(), "{unknown}");
        EXPECT_EQ(nEntries, 0);
        // With no entries the list still has its last row, as it had 5 rows for 4 entries above.
        EXPECT_EQ(ListRows(), 1);
    }
    // Windows refuses to remove a folder that is a process's working folder, so it is left before
    // the scratch folder goes out of scope.
    SetCurrentDirectoryA(before);
}

// The report writer is absent from this build: Create questionnaire and a frequency count make no file,
// and nothing says that the file they never made cannot be found. The data reports box offers the
// project's own data file.
TEST(ProjectWindow, AbsentReportWriterLeavesNoFalseMessage) {
    ScratchDir dir("project_absent_writer");
    PutFile(dir.Path("Demo.zdf"), SourceFile("examples/demo/Demo.zdf"));
    PutFile(dir.Path("Demo.asc"), SourceFile("examples/demo/Demo.asc"));
    BoxHost host;
    ProjectWin win(10, dir.Path("Demo.zdf"));
    std::string offered;
    // The steps are taken in the order of the two commands below, and each must close its dialog
    // or the command would not return.
    DialogDriver driver({{"ZARPO - create questionnaire", [&](HWND d) { Press(d, IDOK); }},
                         {"ZARPO - data reports", [&](HWND d) {
                              char text[300] = "";
                              GetDlgItemTextA(d, IDD_RPDATAFILE, text, sizeof text);
                              offered = text;
                              CheckDlgButton(d, IDD_RPEDIT, BST_UNCHECKED);
                              CheckDlgButton(d, IDD_RPFREQUENCY, BST_CHECKED);
                              SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDD_RPFREQUENCY, BN_CLICKED), 0);
                              Press(d, IDOK);
                          }}});
    win.Command(IDM_PROC);
    win.Command(IDM_DATR);
    // An empty queue shows that both dialogs did open; otherwise the absence of messages would
    // prove nothing.
    EXPECT_EQ(driver.Left(), 0u);
    // The main window's posted commands, had any been posted, run here.
    Pump([] { return false; }, 500);
    EXPECT_EQ(offered, dir.Path("Demo.asc"));
    EXPECT_EQ(host.Count(), 0u) << (host.Count() ? host.Text(0) : "");
    EXPECT_EQ(FindWindowA("ZARPO32View25.1", nullptr), nullptr);
}
