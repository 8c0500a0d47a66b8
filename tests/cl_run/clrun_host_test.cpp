#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cl_run_fixture.h"
#include "support/child_process.h"

namespace {

// Runs the console host on the script with the RCP text in the folder.
ChildRun RunHost(const std::string& dir, const std::string& script, const std::string& rcp) {
    return RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" \"" + script + "\" " + rcp, 60000, dir.c_str());
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// A line as a console shows it: tabs to the next multiple of 8, no blanks at the end.
std::string AsShown(const std::string& line) {
    std::string shown;
    for (char c : line)
        if (c == '\t')
            shown.append(8 - shown.size() % 8, ' ');
        else
            shown += c;
    while (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    return shown;
}

// Runs the command line on a console of this program's own (its standard handles the console's) and
// returns the console's lines as shown, up to its cursor.
std::vector<std::string> ConsoleLines(const std::string& commandLine, const std::string& dir) {
    std::vector<std::string> lines;
    HANDLE saved[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                       GetStdHandle(STD_ERROR_HANDLE)};
    FreeConsole();
    if (!AllocConsole()) return lines;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr);
    SetConsoleScreenBufferSize(out, COORD{200, 1000});
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = si.hStdError = out;
    PROCESS_INFORMATION pi{};
    std::string command = commandLine;
    if (StartProcess(&command[0], TRUE, 0, dir.c_str(), &si, &pi)) {
        WaitForSingleObject(pi.hProcess, 60000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(out, &info);
        for (SHORT y = 0; y < info.dwCursorPosition.Y; ++y) {
            char text[256] = "";
            DWORD n = 0;
            ReadConsoleOutputCharacterA(out, text, info.dwSize.X < 256 ? info.dwSize.X : 256, COORD{0, y},
                                        &n);
            lines.push_back(AsShown(std::string(text, n)));
        }
    }
    CloseHandle(in);
    CloseHandle(out);
    FreeConsole();
    SetStdHandle(STD_INPUT_HANDLE, saved[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
    SetStdHandle(STD_ERROR_HANDLE, saved[2]);
    return lines;
}

// The listing without its time stamps and timings.
std::vector<std::string> Untimed(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (line.find("-----") == std::string::npos && line.find("seconds processing") == std::string::npos)
            kept.push_back(line);
    return kept;
}

} // namespace

TEST(ConsoleHost, ShowsOnAConsoleTheListingItWritesToAPipe) {
    ClScratch dir("console");
    WriteFileBytes(dir.Path("job.stp"),
                   "START CONTROL,\r\nCEP,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\n"
                   "START DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-4,\r\n"
                   "DEFINE S $A = $6/1-2,\r\nFINISH DATA,\r\nSTART TABLES,\r\n"
                   "TABULATE #T = $A * $A,\r\nFINISH TABLES,\r\n");
    WriteFileBytes(dir.Path("data.asc"), "0001 1\r\n0002 2\r\n");
    const std::string command = "\"" ZARPO_BINARY_DIR "/clrun.exe\" job.stp";
    ChildRun piped = RunChild(command, 60000, dir.Dir().c_str());
    ASSERT_EQ(piped.exitCode, 0u) << piped.output;
    std::vector<std::string> expected;
    for (const std::string& line : piped.Lines())
        expected.push_back(AsShown(line));
    while (!expected.empty() && expected.back().empty())
        expected.pop_back();
    ASSERT_GT(expected.size(), 30u);
    std::vector<std::string> shown = ConsoleLines(command, dir.Dir());
    while (!shown.empty() && shown.back().empty())
        shown.pop_back();
    EXPECT_EQ(Untimed(shown), Untimed(expected));
}

TEST(ConsoleHost, RunsWholeJobsWithTheListingOnStandardOutput) {
    ClScratch dir("host");
    WriteFileBytes(dir.Path("export.stp"),
                   "START CONTROL,\r\n*Export only\r\nX,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n");
    WriteFileBytes(dir.Path("tables.stp"),
                   "START CONTROL,\r\nCEP,\r\nC(A)=data.csv,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n");
    WriteFileBytes(dir.Path("data.csv"), "serial,q1\r\n1,2\r\n");

    // Nothing compiled or executed: the export has no files to read and the run fails in its export
    // phase.
    ChildRun exportRun = RunHost(dir.Dir(), "export.stp", "");
    EXPECT_EQ(exportRun.exitCode, 5u);
    ASSERT_FALSE(exportRun.Lines().empty());
    EXPECT_TRUE(Has(exportRun.Lines(), " \tX"));
    EXPECT_TRUE(Has(exportRun.Lines(), ">>\tCL run failed and aborted"));
    EXPECT_TRUE(FileExists(dir.Path("export Log.txt")));

    // Compilation is not in this build: the run fails in its compile phase. A quoted RCP word
    // keeps its blank.
    ChildRun tablesRun = RunHost(dir.Dir(), "tables", "\"OUTPUT=\\\"My tables\\\"\"");
    EXPECT_EQ(tablesRun.exitCode, 2u);
    EXPECT_TRUE(Has(tablesRun.Lines(), " \tOUTPUT=My tables"));
    EXPECT_TRUE(Has(tablesRun.Lines(), ">>\tCL run failed and aborted"));
    std::vector<std::string> log = LogLines(dir.Path("tables Log.txt"));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], ">>CL run failed and aborted");
}
