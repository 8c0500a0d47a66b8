/*
 * Drives whole runs with fake phases and checks which phases were called, the result code and the
 * log left behind. A test usually builds an Engine, which installs a phase table, then a Job,
 * which writes a script to its own folder, and Job.Run passes that script to RunCL. The fakes
 * share g_phases: TestPhases clears it, a test may then order a failure or stop in it, and the
 * phases record into it during the run. Failures must therefore be set after the table is made,
 * and records read before another is made.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "cl/run/internal_files.h"
#include "cl/run/run_startup.h"
#include "cl/run/run_driver.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "run_job.h"
#include "support/box_host.h"

namespace {

// What the test phases saw and do.
struct PhaseLog {
    // Phase names in call order; the tests compare the whole vector, so a skipped, repeated or
    // reordered phase shows up.
    std::vector<std::string> calls;
    std::vector<std::vector<int32_t>> requests;
    int failIn = 0;   // 1 compile, 2 execute, 3 print, 4 export: returns 1
    int stopIn = 0;   // phase that sets the stop flag: 1 user stop, 2 failure
    int stopFlag = 0; // the flag it sets
} g_phases;

// The two orders are independent: the flag is set first, then the return value is decided, so a
// phase can do either or both. With failIn 2 and stopIn 2, Execute sets the flag and also returns
// 1. Phases count from 1, so 0 in either field matches none.
bool Fails(int phase) {
    clvars* run = CurrentRunCL(lpads);
    if (g_phases.stopIn == phase) run->nStop = g_phases.stopFlag;
    return g_phases.failIn == phase;
}

int Compile(HWND) {
    g_phases.calls.push_back("compile");
    return Fails(1) ? 1 : 0;
}

int Execute(HWND) {
    g_phases.calls.push_back("execute");
    // An internal file left open by the phase is closed by the driver.
    OpenInternalFileCL(CurrentRunCL(lpads), KFILE_IDF, 1);
    // Set inside the phase because counts stored before the run do not reach the log, as
    // EndCountsOfZeroAreLeftOut shows. They come back as the two lines ending in 2000.
    lpads->nDataLinesRead = 2000;
    lpads->nIdfRecords = 2000;
    return Fails(2) ? 1 : 0;
}

int Print(HWND) {
    g_phases.calls.push_back("print");
    lpads->nTablePages = 3;
    // This count is expected in the log only under mode letter H, whereas the page count is
    // expected in both modes.
    lpads->nTotalTables = 7;
    return Fails(3) ? 1 : 0;
}

int Export(HWND, int, const int32_t* request, int) {
    g_phases.calls.push_back("export");
    // The words are copied out, so the tests can look at a request after the call that passed it
    // has returned.
    g_phases.requests.emplace_back(request, request + CL_EXPORT_WORDS);
    return Fails(4) ? 1 : 0;
}

// Clears g_phases as a side effect, so anything set there earlier is lost. Starting from
// QuietPhases keeps the preprocessor entries filled, which the fakes here do not replace.
CLPHASES TestPhases() {
    g_phases = PhaseLog();
    CLPHASES p = QuietPhases();
    p.compile = Compile;
    p.execute = Execute;
    p.print = Print;
    p.exportData = Export;
    return p;
}

const std::regex kStamp("= ----- .+");
const std::regex kSeconds("= [0-9]+\\.[0-9]{3} seconds processing");

// The log with its stamp and timing lines replaced by markers.
std::vector<std::string> Marked(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        // regex_match has to cover the whole line, so a text line such as "= CL run completed"
        // stays as it is. Each line gives exactly one entry, which keeps positions and the number
        // of lines comparable.
        if (std::regex_match(line, kStamp))
            out.push_back("<stamp>");
        else if (std::regex_match(line, kSeconds))
            out.push_back("<seconds>");
        else
            out.push_back(line);
    }
    return out;
}

// Share mode 0 makes Windows refuse the open while another handle to the file exists, so success
// proves the run let go of it. A file that does not exist also gives false, because OPEN_EXISTING
// creates nothing.
bool Closed(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

} // namespace

TEST(RunDriver, CompleteRunLogsEveryStepAndTheEndCounts) {
    for (int letter : {0, (int)'H'}) {
        Engine engine(TestPhases(), letter);
        // The controls are deliberately not in the order in which the log lists them: CEPX stands
        // second here but is echoed first, and CARDCOLS comes before ADDTAB. The data file name is
        // echoed with its folder and in capitals.
        Job job("*Drinks survey\r\nEXPORT=SPSS,\r\nCEPX,\r\nC(A)=data.csv,\r\nADDTAB,\r\nCARDCOLS=40,\r\n");
        WriteFileBytes(job.Path("data.csv"), "serial,q1\r\n1,2\r\n");
        EXPECT_EQ(job.Run(), RUN_FINISHED);
        EXPECT_EQ(g_phases.calls, (std::vector<std::string>{"compile", "execute", "print", "export"}));
        // After the start-up block come four groups of blank, stamp and seconds, one for each of
        // the four phases called.
        std::vector<std::string> expected = {
            "  ",
            "<stamp>",
            "= Running in background mode",
            "= ZARPO CL 32 version 25.1h startup",
            "= " + job.ScriptPath(),
            "  CEPX",
            "  CARDCOLS=40",
            "  ADDTAB",
            "  EXPORT=SPSS",
            "  C(A)=" + job.Dir() + "\\DATA.CSV",
            "= ZARPO CL 32 version 25.1h startup completed",
            "  ",
            "<stamp>",
            "<seconds>",
            "  ",
            "<stamp>",
            "<seconds>",
            "  ",
            "<stamp>",
            "<seconds>",
            "  ",
            "<stamp>",
            "<seconds>",
            "= CL run completed",
            "  Data lines read 2000",
            "  IDF data records 2000",
            "  Table pages 3",
        };
        if (letter == 'H') {
            // Entries 3 and 10 are the two start-up lines that carry the program name; adding a
            // line above them in the list shifts these indexes.
            expected[3] = "= KESCL 32 version 25.1h startup";
            expected[10] = "= KESCL 32 version 25.1h startup completed";
            // Added before the closing blank and stamp below, since the total follows the page
            // count in the log.
            expected.push_back("  Total tables 7");
        }
        expected.push_back("  ");
        expected.push_back("<stamp>");
        EXPECT_EQ(Marked(job.Log()), expected) << letter;
        // Setting ZARPO_SHOW_LOG prints the log with its real stamps and times; it changes no
        // check.
        if (getenv("ZARPO_SHOW_LOG") != nullptr)
            for (const std::string& line : job.Log())
                std::cout << line << "\n";
        EXPECT_EQ(engine.Run()->hLog, INVALID_HANDLE_VALUE);
        // Execute left this file open, so an invalid handle here shows that the driver closed it.
        // The array index is the file number less one.
        EXPECT_EQ(engine.Run()->hInternal[KFILE_IDF - 1], INVALID_HANDLE_VALUE);
    }
}

TEST(RunDriver, EndCountsOfZeroAreLeftOut) {
    Engine engine(QuietPhases(), 'I');
    // If the run did not reset this count, the log would show "Data lines read 5" and the search
    // below would find it.
    lpads->nDataLinesRead = 5; // from an earlier run
    Job job("C,\r\n");
    EXPECT_EQ(job.Run(), RUN_FINISHED);
    std::vector<std::string> log = job.Log();
    ASSERT_GE(log.size(), 3u);
    // Third from the end means that only the closing blank and stamp follow, with no count line in
    // between.
    EXPECT_EQ(log[log.size() - 3], "= CL run completed");
    EXPECT_EQ(job.Find("  Data lines read"), -1);
    EXPECT_EQ(job.Find("  Total tables"), -1);
}

TEST(RunDriver, FailingRunsEndWithThePhaseOfTheirFailure) {
    struct Case {
        const char* what;
        int failIn, stopIn, stopFlag;
        int result;
        const char* line;
        std::vector<std::string> calls;
    } cases[] = {
        {"compile returns 1", 1, 0, 0, RUN_FAILED_COMPILE, ">>CL run failed and aborted", {"compile"}},
        {"execute fails by its flag",
         0,
         2,
         CL_FAILED,
         RUN_FAILED_EXECUTE,
         ">>CL run failed and aborted",
         {"compile", "execute"}},
        {"print returns 1",
         3,
         0,
         0,
         RUN_FAILED_PRINT,
         ">>CL run failed and aborted",
         {"compile", "execute", "print"}},
        {"export returns 1",
         4,
         0,
         0,
         RUN_FAILED_EXPORT,
         ">>CL run failed and aborted",
         {"compile", "execute", "print", "export"}},
        {"user stop in execution",
         0,
         2,
         CL_STOPPED,
         RUN_STOPPED,
         ">>CL run stopped by user",
         {"compile", "execute"}},
        {"user stop and failure",
         2,
         2,
         CL_STOPPED,
         RUN_STOPPED,
         ">>CL run stopped by user",
         {"compile", "execute"}},
    };
    // The stop flag and the return value are tried apart and together. In the last case the phase
    // both sets CL_STOPPED and returns 1, and the user stop decides the result and the log line.
    for (const Case& c : cases) {
        Engine engine(TestPhases());
        // These must follow the Engine line, where TestPhases() has just cleared g_phases.
        g_phases.failIn = c.failIn;
        g_phases.stopIn = c.stopIn;
        g_phases.stopFlag = c.stopFlag;
        Job job("CEPX,\r\nC(A)=data.csv,\r\n");
        WriteFileBytes(job.Path("data.csv"), "a,b\r\n");
        EXPECT_EQ(job.Run(), c.result) << c.what;
        EXPECT_EQ(g_phases.calls, c.calls) << c.what;
        EXPECT_TRUE(job.Logged(c.line)) << c.what;
        EXPECT_EQ(job.Find("= CL run completed"), -1) << c.what;
        // The internal file and the log have to be closed on the failing paths as well, not just
        // after a completed run.
        EXPECT_EQ(engine.Run()->hInternal[KFILE_IDF - 1], INVALID_HANDLE_VALUE) << c.what;
        EXPECT_TRUE(Closed(job.Path("job Log.txt"))) << c.what;
    }
}

TEST(RunDriver, StartFailuresEndWithResultOneBeforeAnyPhase) {
    Engine engine(TestPhases());
    {
        // A PRINT stage never executes: E alone leaves no step.
        Job job("E,\r\nITF=other,\r\n", "START PRINT,");
        // Both files named after the ITF value exist, so the refusal expected below concerns the
        // steps.
        WriteFileBytes(job.Path("other.icf"), "x");
        WriteFileBytes(job.Path("other.ilf"), "x");
        EXPECT_EQ(job.Run(), RUN_FAILED_CONTROL);
        EXPECT_TRUE(job.Logged(">>A 141 Faulty run steps"));
        EXPECT_TRUE(job.Logged(">>CL run failed and aborted"));
    }
    {
        Job job("C,\r\n");
        // Job's constructor has written the script, so it is deleted again to make the start-up
        // fail on the file itself.
        DeleteFileA(job.ScriptPath().c_str());
        EXPECT_EQ(job.Run(), RUN_FAILED_CONTROL);
        std::vector<std::string> log = job.Log();
        int at = job.Find(">>F 059 File not found");
        // Stops the test here when the message is absent or is the first line, since the line
        // before it is read next.
        ASSERT_GT(at, 0);
        // The log shows at most the first 64 characters of the path; substr leaves a shorter path
        // whole.
        EXPECT_EQ(log[at - 1], ">>" + job.ScriptPath().substr(0, 64));
    }
    EXPECT_TRUE(g_phases.calls.empty());
}

// The script path given to the run is the run's: its log, its output base and its start-up's script,
// whatever script the application record named before.
TEST(RunDriver, TheRunsOwnScriptPathNamesItsFiles) {
    Engine engine;
    Job job("C,\r\n");
    strcpy(lpads->szScriptPath, job.Path("other.stp").c_str());
    // RunCL is called directly because Job.Run would first copy the job's own path into the
    // application record and hide the difference under test.
    EXPECT_EQ(RunCL(lpads, 1, nullptr, 0, "", job.ScriptPath().c_str()), RUN_FINISHED);
    EXPECT_TRUE(job.Logged("= CL run completed"));
    EXPECT_EQ(GetFileAttributesA(job.Path("other Log.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(std::string(engine.Run()->szScriptPath), job.ScriptPath());
    EXPECT_EQ(std::string(engine.Run()->szOutputBase), job.ScriptPath());
    // the application record follows the run (the export phase names its files from it)
    EXPECT_EQ(std::string(lpads->szScriptPath), job.ScriptPath());
    EXPECT_EQ(std::string(lpads->szOutputBase), job.ScriptPath());
}

TEST(RunDriver, ExportRequestsReachTheExportPhaseInOrder) {
    {
        Engine engine(TestPhases());
        Job job("X,\r\nEXPORT=SPSS;SAS,\r\n");
        EXPECT_EQ(job.Run(), RUN_FINISHED);
        // An assertion that ends the test, since the lines below index both requests.
        ASSERT_EQ(g_phases.requests.size(), 2u);
        EXPECT_EQ(g_phases.requests[0][0], 4);
        EXPECT_EQ(g_phases.requests[0][1], 4);
        // SPSS was written first and gives the request starting 4, 4; SAS follows as a second call
        // starting 5, 2.
        EXPECT_EQ(g_phases.requests[1][0], 5);
        EXPECT_EQ(g_phases.requests[1][1], 2);
    }
    // Export only: one all-zero request, whatever was asked for, and no other phase.
    for (const char* control : {"C,\r\n", "C,\r\nEXPORT=SPSS;SAS,\r\n"}) {
        Engine engine(TestPhases());
        Job job(control);
        // The script asks for C, yet the option leaves the compile phase out.
        EXPECT_EQ(job.Run("", 1, RUN_OPTION_EXPORT_ONLY), RUN_FINISHED) << control;
        EXPECT_EQ(g_phases.calls, std::vector<std::string>{"export"}) << control;
        ASSERT_EQ(g_phases.requests.size(), 1u);
        EXPECT_EQ(g_phases.requests[0], std::vector<int32_t>(CL_EXPORT_WORDS, 0)) << control;
    }
}

TEST(RunDriver, LogIsAppendedBelowModeZeroAndReplacedOtherwise) {
    Engine engine;
    // One job serves all three runs, so they share a log file. Mode 1 starts it, mode -1 adds a
    // second completion line, and mode 2 replaces it, leaving one.
    Job job("C,\r\n");
    EXPECT_EQ(job.Run("", 1), RUN_FINISHED);
    EXPECT_EQ(job.Run("", -1), RUN_FINISHED);
    int completed = 0;
    for (const std::string& line : job.Log())
        completed += line == "= CL run completed";
    EXPECT_EQ(completed, 2);
    EXPECT_EQ(job.Run("", 2), RUN_FINISHED);
    completed = 0;
    for (const std::string& line : job.Log())
        completed += line == "= CL run completed";
    EXPECT_EQ(completed, 1);
}

TEST(RunDriver, SilentModesNeverAsk) {
    for (int mode : {1, 2}) {
        Engine engine;
        BoxHost none;
        // CE needs a data file, but no C(A) line names one. In these modes the question goes to
        // the log and the run fails in control instead of opening a box.
        Job job("CE,\r\n");
        EXPECT_EQ(job.Run("", mode), RUN_FAILED_CONTROL) << mode;
        EXPECT_EQ(none.Count(), 0u) << mode;
        EXPECT_TRUE(job.Logged(">>CL - data file name - C(A)")) << mode;
        EXPECT_GE(job.Find("  M00810 "), 0) << mode;
    }
}

TEST(RunDriver, ConvertOptionCallsTheConvertEntryOnly) {
    // Static because a lambda converted to a plain function pointer cannot capture a local
    // variable.
    static std::string seen;
    CLPHASES p = TestPhases();
    p.dataConvert = [](HWND, int kind, const char* help, const char* folder) {
        seen = std::to_string(kind) + "|" + help + "|" + folder;
        return 0;
    };
    Engine engine(p);
    // Written to the run record, so the engine must exist first; this folder is expected as the
    // last argument of the convert entry.
    strcpy(engine.Run()->szScriptDir, "C:\\jobs");
    EXPECT_EQ(RunCL(lpads, 0, nullptr, RUN_OPTION_CONVERT, "help.chm"), 0);
    EXPECT_EQ(seen, "71|help.chm|C:\\jobs");
    EXPECT_TRUE(g_phases.calls.empty());
}

namespace {
LRESULT CALLBACK StopButton(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The flag changes only when the message is dispatched, which lets the test tell a waiting
    // message from a handled one.
    if (msg == WM_APP) CurrentRunCL(lpads)->nStop = CL_STOPPED;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
} // namespace

TEST(RunServices, StopTestTitleAndRelease) {
    Engine engine;
    clvars* run = engine.Run();
    // The stop test dispatches waiting messages, which may stop the run.
    WNDCLASSA wc{};
    wc.lpfnWndProc = StopButton;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ClRunStopButton";
    RegisterClassA(&wc);
    HWND button =
        CreateWindowA("ClRunStopButton", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(CheckStopCL(), CL_RUNNING);
    // PostMessage just queues the message and returns, so the stop can only take effect inside the
    // next CheckStopCL.
    PostMessageA(button, WM_APP, 0, 0);
    EXPECT_EQ(CheckStopCL(), CL_STOPPED);
    // Once stopped nothing more is dispatched.
    run->nStop = CL_RUNNING;
    PostMessageA(button, WM_APP, 0, 0);
    // The flag is forced while a message waits. Setting it back to running afterwards proves the
    // message was left in the queue, because only its dispatch can then produce CL_STOPPED.
    run->nStop = CL_STOPPED;
    EXPECT_EQ(CheckStopCL(), CL_STOPPED);
    run->nStop = CL_RUNNING;
    EXPECT_EQ(CheckStopCL(), CL_STOPPED); // the waiting message is handled now
    DestroyWindow(button);

    // The run title shows as UTF-16 in the title window.
    HWND title = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    run->hwndTitle = title;
    // With this flag the title bytes are read as UTF-8, so C3 A9 becomes the single character
    // 00E9.
    run->bUnitext = 1;
    ShowRunTitleCL(nullptr, "Caf\xC3\xA9 tables");
    wchar_t shown[64] = L"";
    GetWindowTextW(title, shown, 64);
    EXPECT_STREQ(shown, L"Caf\x00e9 tables");
    // Cleared before the window is destroyed, so the run does not keep a dead handle.
    run->hwndTitle = nullptr;
    DestroyWindow(title);

    // A block still locked is reported before it is freed.
    BoxHost host({"OK"});
    // Movable memory is needed here because Windows keeps a lock count only for such blocks; the
    // lock below is left in place on purpose.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
    GlobalLock(block);
    run->nBackground = 0;
    EXPECT_EQ(FreeGlobalCL(nullptr, &block, "hglbTest"), 0);
    EXPECT_EQ(block, nullptr);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("Possible internal error, unable to free global object."), std::string::npos);
    // The first call set the handle to null, and freeing a null handle succeeds.
    EXPECT_EQ(FreeGlobalCL(nullptr, &block, "hglbTest"), 0);

    // An empty text does not close the engine.
    EXPECT_EQ(CloseCL(""), 0);
    EXPECT_EQ(CurrentRunCL(lpads), run);
}

namespace {

// A compile phase that reads the master-file image's coded lines, as the questionnaire reports do.
int ReadImageLines(HWND) {
    int32_t pos = 0;
    char text[LINE_SIZE];
    // The call moves pos forward itself, so the body is empty; 99 ends the loop.
    while (ZWFNextCodedLine(&pos, text, sizeof text) != 99) {
    }
    return 0;
}

} // namespace

// An engine started as the programs start it lists a master-file line without a line code as CL message 2,
// with the line.
TEST(RunDriver, MasterFileLineWithoutACodeIsListedAsMessageTwo) {
    // Cleared before the engine starts, so a listing routine used below must have been installed
    // after this point.
    pfnCodedLineLog = nullptr;
    const std::string image = "?? stray line\r\nC Q [P] Title\r\nQ B\r\nQ E\r\nZ \r\n";
    FreeGlobalHandle(nullptr, &hglbZWF, "hglbZWF");
    // The block is two bytes longer than the text, while nZWFLength below gives the text alone.
    ZWFAllocate((int)image.size() + 2);
    memcpy(GlobalLock(hglbZWF), image.data(), image.size());
    GlobalUnlock(hglbZWF);
    lpads->nZWFLength = (int32_t)image.size();
    CLPHASES phases = QuietPhases();
    phases.compile = ReadImageLines;
    {
        Engine engine(phases);
        Job job("C,\r\n");
        EXPECT_EQ(job.Run(), RUN_FINISHED);
        const std::vector<std::string> log = job.Log();
        int at = job.Find(">>F 002");
        // Requires a line before the message, because the stray line itself is read from there.
        ASSERT_GE(at, 1) << ::testing::PrintToString(log);
        EXPECT_EQ(log[at], ">>F 002 Unrecognised statement type");
        EXPECT_EQ(log[at - 1], ">>?? stray line");
    }
    // Freed after the inner block, so the engine is closed before its image goes. Handle, length
    // and hook are global and are cleared for the tests that follow.
    FreeGlobalHandle(nullptr, &hglbZWF, "hglbZWF");
    lpads->nZWFLength = 0;
    pfnCodedLineLog = nullptr;
}
