// Compiled snippets run over one record through the console host: each expression is stored
// into ten columns of the record and the record punched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cl_run/cl_run_fixture.h"
#include "cl_execute_fixture.h"
#include "support/child_process.h"

namespace {

struct Snippet {
    const char* statement;
    const char* columns; // the ten columns after the statement
};

// Runs the statements, each followed by the punch of its record; the punched lines and the listing.
std::vector<std::string> RunSnippets(const std::vector<Snippet>& items, std::string& listing) {
    std::vector<std::string> statements;
    for (const Snippet& s : items)
        statements.push_back(s.statement);
    return RunPunched("snip", "00001\r\n", statements, "$1-20", listing);
}

} // namespace

TEST(CompiledSnippets, ExpressionsAndFunctionsOverOneRecord) {
    const std::vector<Snippet> snippets = {
        {"DEFINE $11-20 = %ROUND(2.5),", "0000000003"},
        {"DEFINE $11-20 = %ROUND(-2.5),", "-000000003"},
        {"DEFINE $11-20 = %ROUND(2.49),", "0000000002"},
        {"DEFINE $11-20 = %TRUN(-2.7),", "-000000002"},
        {"DEFINE $11-20 = %FRP(-2.75) * 100,", "-000000075"},
        {"DEFINE $11-20 = 0 / 0,", "0000000000"},
        {"DEFINE $11-20 = %JUL(19000229),", "0000000060"},
        {"DEFINE $11-20 = %JUL(20991231),", "0000073050"},
        {"DEFINE $11-20 = %CAL(60),", "0019000229"},
        {"DEFINE $11-20 = %SIGE(100,20,100,80) * 10,", "0000000999"},
        {"DEFINE $11-20 = %SIGE(100,50,100,50),", "0000000000"},
        {"DEFINE $11-20 = %SIGI(95,100,50) * 1000,", "0000000098"},
        {"DEFINE $11-20 = %SIGI(60,100,50),", "0000000001"},
        {"DEFINE $11-20 = %MAX(3, 9, 4) - %MIN(8, 2),", "0000000007"},
        {"DEFINE $11-20 = %RAND(32767),", "0000000041"},
        {"DEFINE $11-20 = %RAND(32767),", "0000018467"},
        {"DEFINE $11-20 = %RAND(32767),", "0000006334"},
        {"DEFINE $11-20 = (7 - 2) * 3,", "0000000015"},
    };
    std::string listing;
    const std::vector<std::string> lines = RunSnippets(snippets, listing);
    ASSERT_EQ(lines.size(), snippets.size()) << listing;
    for (size_t i = 0; i < snippets.size(); ++i)
        EXPECT_EQ(lines[i].substr(10, 10), snippets[i].columns) << snippets[i].statement;
}

TEST(CompiledSnippets, UndefinedResultsAndTheirMessages) {
    const std::vector<Snippet> snippets = {
        {"DEFINE $11-20 = 5 / 0,", ""},
        {"DEFINE $11-20 = %SQRT(-4),", ""},
        {"DEFINE $11-20 = %JUL(19010229),", "-2147483648"},
    };
    std::string listing;
    const std::vector<std::string> lines = RunSnippets(snippets, listing);
    ASSERT_EQ(lines.size(), snippets.size()) << listing;
    EXPECT_NE(listing.find("F 459 Variable divide by zero, set to UNDEFINED"), std::string::npos) << listing;
    // An undefined value leaves the columns to the undefined character: not digits.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(lines[i].find_first_of("0123456789", 10), std::string::npos) << snippets[i].statement;
    // The invalid date gives the 32-bit undefined marker as a number: too big for ten columns.
    EXPECT_NE(listing.find("too big for $11-20"), std::string::npos) << listing;
}

// Code-count tests ($v/Cn, $v/Cn..m) of a multi-coded variable holding codes 1 and 3 and of the
// field 6-7 with one column filled; each statement leaves 1 in the columns when its test holds.
TEST(CompiledSnippets, CodeCountTests) {
    const std::vector<Snippet> snippets = {
        {"DEFINE M $M(5),\r\nMAKE $M/1.3,\r\nDEFINE $11-20 = 0,\r\nIF $M/C2,\r\nDEFINE $11-20 = 1,",
         "0000000001"},
        {"DEFINE $11-20 = 0,\r\nIF $M/C1,\r\nDEFINE $11-20 = 1,", "0000000000"},
        {"DEFINE $11-20 = 0,\r\nIF $M/C1..3,\r\nDEFINE $11-20 = 1,", "0000000001"},
        {"DEFINE $11-20 = 0,\r\nIF $M/C3..5,\r\nDEFINE $11-20 = 1,", "0000000000"},
        {"DEFINE $11-20 = 0,\r\nIF $M/S+C2,\r\nDEFINE $11-20 = 1,", "0000000001"},
        {"DEFINE $11-20 = 0,\r\nIF $M/C0+C1,\r\nDEFINE $11-20 = 1,", "0000000000"},
        {"DEFINE $11-20 = 0,\r\nIF $6-7/C1,\r\nDEFINE $11-20 = 1,", "0000000001"},
        {"DEFINE $11-20 = 0,\r\nIF $6-7/C2,\r\nDEFINE $11-20 = 1,", "0000000000"},
        {"DEFINE S $X = $M/C0, $M/C1, $M/C2, $M/C3,\r\nDEFINE $11-20 = $X,", "0000000003"},
    };
    std::vector<std::string> statements;
    for (const Snippet& s : snippets)
        statements.push_back(s.statement);
    std::string listing;
    const std::vector<std::string> lines = RunPunched("count", "000011\r\n", statements, "$1-20", listing);
    ASSERT_EQ(lines.size(), snippets.size()) << listing;
    for (size_t i = 0; i < snippets.size(); ++i)
        EXPECT_EQ(lines[i].substr(10, 10), snippets[i].columns) << snippets[i].statement;
}

// READ REWIND without a file letter means file A, which cannot be rewound: the script is refused.
TEST(CompiledSnippets, RewindOfTheMainFileIsRefused) {
    ClScratch dir("rewind");
    WriteFileBytes(dir.Path("data.asc"), "00001\r\n00002\r\n");
    for (const char* read : {"READ REWIND,", "READ REWIND(A),"}) {
        WriteFileBytes(dir.Path("s.stp"),
                       std::string("START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\n"
                                   "START DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN "
                                   "COLUMNS 1-5,\r\n") +
                           read + "\r\nFINISH DATA,\r\n");
        ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 30000, dir.Dir().c_str());
        EXPECT_FALSE(run.hung) << read;
        EXPECT_NE(run.exitCode, 0u) << read;
        EXPECT_NE(run.output.find("F 473 Faulty card file identifier"), std::string::npos)
            << read << run.output;
    }
}
