// Compiled TABLES and MANIP stages run through the console host over a small data file: table
// blocks over the records in memory, and tables made from tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../cl_run/cl_run_fixture.h"
#include "support/child_process.h"

namespace {

struct Job {
    std::string listing, tables;
};

Job RunScript(const std::string& body, const std::string& data) {
    ClScratch dir("blocks");
    WriteFileBytes(dir.Path("data.asc"), data);
    std::string script;
    std::istringstream in(body);
    for (std::string line; std::getline(in, line);)
        script += line + "\r\n";
    WriteFileBytes(dir.Path("s.stp"), script);
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    Job job;
    for (const std::string& l : run.Lines())
        job.listing += l + "\n";
    job.tables = ReadFileBytes(dir.Path("s Tables.txt"));
    return job;
}

// The numbers of the first line starting with `row` after "Table <name>".
std::vector<double> Row(const std::string& tables, const std::string& name, const std::string& row) {
    size_t at = tables.find("Table " + name + "\r");
    if (at == std::string::npos) return {};
    std::istringstream in(tables.substr(at));
    std::vector<double> values;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, row.size() + 1, row + " ") != 0) continue;
        std::istringstream fields(line.substr(row.size()));
        for (std::string f; fields >> f;)
            values.push_back(f == "-" ? 0 : std::stod(f));
        break;
    }
    return values;
}

const char* const kData = "00001 1\r\n00002 2\r\n00003 2\r\n00004 1\r\n00005 2\r\n00006 1\r\n00007 1\r\n";

const char* const kHead = "START CONTROL,\nC(A)=data.asc,\nFINISH CONTROL,\nSTART DATA,\nRECORD LENGTH 80,\n"
                          "SERIAL NUMBER IN COLUMNS 1-5,\nDEFINE S $Q = $7/1-2,\nX $Q='One;Two',\n"
                          "DEFINE S $R(200),\nFINISH DATA,\n";

} // namespace

// A big table gets a block of its own; records of code 1 jump over it to a label in the block after
// it, where they wait until that block runs.
TEST(CompiledTables, RecordsThatJumpOutOfABlockWaitForTheirLabel) {
    const Job job =
        RunScript(std::string(kHead) + "START TABLES,\nTABULATE #T1 = $Q * $Q,\nIF $Q/1, GOTO L1,\n"
                                       "TABULATE #BIG = $R * $R,\nTABULATE #T2 = $Q * $Q,\n@L1,\n"
                                       "TABULATE #T3 = $Q * $Q,\nFINISH TABLES,",
                  kData);
    EXPECT_EQ(Row(job.tables, "T1", "Total"), (std::vector<double>{7, 4, 3})) << job.listing;
    EXPECT_EQ(Row(job.tables, "T2", "Total"), (std::vector<double>{3, 0, 3})) << job.tables;
    EXPECT_EQ(Row(job.tables, "T3", "Total"), (std::vector<double>{7, 4, 3}));
    EXPECT_EQ(Row(job.tables, "BIG", "Total").at(0), 3) << "only the records of code 2 ran the big table";
}

// A MANIP stage: constants, a table combined with itself and divided by another, and rim weights of
// an actual table against target tables.
TEST(CompiledTables, ManipStageFromTablesAndConstants) {
    const Job job = RunScript(std::string(kHead) +
                                  "START TABLES,\nTABULATE #T1 = $Q * $Q,\nFINISH TABLES,\nSTART MANIP,\n"
                                  "MANIPTABLE #D = #T1 + #T1,\nMANIPTABLE #H = #D / #T1,\n"
                                  "MANIPTABLE #R = (7, 3.5, 3.5),\n"
                                  "MANIPTABLE #W = %RIM(#T1(C1-$,R1-$), #R, #R),\nFINISH MANIP,",
                              kData);
    EXPECT_EQ(Row(job.tables, "D", "Total"), (std::vector<double>{14, 8, 6})) << job.listing;
    // 0 divided by 0 stays 0; no divide-by-zero message.
    EXPECT_EQ(Row(job.tables, "H", "1"), (std::vector<double>{2, 2, 0})) << job.tables;
    EXPECT_EQ(job.listing.find(" 377 "), std::string::npos);
    EXPECT_NE(job.listing.find("Rim weighting iterations used"), std::string::npos) << job.listing;
    EXPECT_NE(job.listing.find("Rim weighting total ESS: "), std::string::npos);
    EXPECT_EQ(job.listing.find(" 469 "), std::string::npos) << "both rims ask for the same diagonal";
}

// A record weighted by the cell of its code in a table made before: $QQ(#T1) is the cell of T1 for
// the code of $QQ, the totals passed over.
TEST(CompiledTables, RecordsWeightedByTheCellOfTheirCode) {
    std::string head = kHead;
    head.replace(head.find("FINISH DATA,"), 12, "DEFINE S $QQ = $Q .BY. $Q,\nFINISH DATA,");
    Job job = RunScript(head + "START TABLES,\nTABULATE #T1 = $Q * $Q,\nFINISH TABLES,\nSTART TABLES,\n"
                               "DEFINE W $CW = $QQ(#T1),\nTABULATE #T2 = $Q * $Q + $CW,\nFINISH TABLES,",
                        kData);
    // Four records of code 1 weigh 4 each, three of code 2 weigh 3 each.
    EXPECT_EQ(Row(job.tables, "T1", "Total"), (std::vector<double>{7, 4, 3})) << job.listing;
    EXPECT_EQ(Row(job.tables, "T2", "Total"), (std::vector<double>{25, 16, 9})) << job.tables;
    // A table whose cells are not the variable's codes.
    job = RunScript(std::string(kHead) +
                        "START TABLES,\nTABULATE #T1 = $Q * $Q,\nFINISH TABLES,\nSTART TABLES,\n"
                        "DEFINE W $CW = $Q(#T1),\nFINISH TABLES,",
                    kData);
    EXPECT_NE(job.listing.find("F 353 Table wrong size"), std::string::npos) << job.listing;
}

// The same over records that need more than one pass (a multi-coded variable of 1,000 codes makes
// them long): records of code 1 wait in every pass.
TEST(CompiledTables, RecordsWaitForTheirLabelInEveryPass) {
    const int n = 60000;
    std::string data;
    int ones = 0;
    for (int i = 1; i <= n; ++i) {
        const int code = i % 3 == 0 || i % 7 == 0 ? 1 : 2;
        ones += code == 1;
        char line[24];
        snprintf(line, sizeof line, "%07d %d\r\n", i, code);
        data += line;
    }
    const std::string head =
        "START CONTROL,\nC(A)=data.asc,\nFINISH CONTROL,\nSTART DATA,\nRECORD LENGTH 80,\n"
        "SERIAL NUMBER IN COLUMNS 1-7,\nDEFINE S $Q = $9/1-2,\nDEFINE S $R(200),\n"
        "DEFINE M $P(1000),\nFINISH DATA,\n";
    const Job job = RunScript(head + "START TABLES,\nTABULATE #T1 = $Q * $Q,\nIF $Q/1, GOTO L1,\n"
                                     "TABULATE #BIG = $R * $R,\nTABULATE #T2 = $Q * $Q,\n@L1,\n"
                                     "TABULATE #T3 = $Q * $Q,\nTABULATE #P = $P * $Q,\nFINISH TABLES,",
                              data);
    ASSERT_NE(job.listing.find("Passes needed"), std::string::npos) << job.listing;
    EXPECT_EQ(job.listing.find("Passes needed 1\n"), std::string::npos) << job.listing;
    const double all = n, one = ones, two = n - ones;
    EXPECT_EQ(Row(job.tables, "T1", "Total"), (std::vector<double>{all, one, two})) << job.listing;
    EXPECT_EQ(Row(job.tables, "T2", "Total"), (std::vector<double>{two, 0, two}));
    EXPECT_EQ(Row(job.tables, "T3", "Total"), (std::vector<double>{all, one, two}));
}
