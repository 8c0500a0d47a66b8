#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cl_run_fixture.h"

namespace {

struct HostRun {
    DWORD exitCode = 0xFFFF;
    std::vector<std::string> lines;
};

// Runs the console host on the script with the RCP text; its standard output split into lines.
HostRun RunHost(const std::string& dir, const std::string& script, const std::string& rcp) {
    HostRun out;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return out;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string command = "\"" ZARPO_BINARY_DIR "/clrun.exe\" \"" + script + "\" " + rcp;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                  dir.c_str(), &si, &pi);
    CloseHandle(writeEnd);
    std::string text;
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            text.append(buffer, got);
        WaitForSingleObject(pi.hProcess, 60000);
        GetExitCodeProcess(pi.hProcess, &out.exitCode);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(readEnd);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.lines.push_back(line);
        at = end + 1;
    }
    return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

} // namespace

TEST(ConsoleHost, RunsWholeJobsWithTheListingOnStandardOutput) {
    ClScratch dir("host");
    WriteFileBytes(dir.Path("export.stp"),
                   "START CONTROL,\r\n*Export only\r\nX,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n");
    WriteFileBytes(dir.Path("tables.stp"),
                   "START CONTROL,\r\nCEP,\r\nC(A)=data.csv,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n");
    WriteFileBytes(dir.Path("data.csv"), "serial,q1\r\n1,2\r\n");

    HostRun exportRun = RunHost(dir.Dir(), "export.stp", "");
    EXPECT_EQ(exportRun.exitCode, 0u);
    ASSERT_FALSE(exportRun.lines.empty());
    EXPECT_TRUE(Has(exportRun.lines, " \tX"));
    EXPECT_TRUE(Has(exportRun.lines, "=\tCL run completed"));
    EXPECT_TRUE(FileExists(dir.Path("export Log.txt")));

    // Compilation is not in this build: the run fails in its compile phase. A quoted RCP word
    // keeps its blank.
    HostRun tablesRun = RunHost(dir.Dir(), "tables", "\"OUTPUT=\\\"My tables\\\"\"");
    EXPECT_EQ(tablesRun.exitCode, 2u);
    EXPECT_TRUE(Has(tablesRun.lines, " \tOUTPUT=My tables"));
    EXPECT_TRUE(Has(tablesRun.lines, ">>\tCL run failed and aborted"));
    std::vector<std::string> log = LogLines(dir.Path("tables Log.txt"));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], ">>CL run failed and aborted");
}
