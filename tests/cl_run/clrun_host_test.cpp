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

} // namespace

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
