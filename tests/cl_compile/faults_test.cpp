// Faulty scripts: the error block in the listing, the result and the level the .ICF header keeps.
#include "cl_compile_fixture.h"

namespace {

const char* const kHead = "START CONTROL,\r\nFINISH CONTROL,\r\n";

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

struct FaultCase {
    const char* name;
    std::string script;
    const char* line; // error line expected in the listing or the log
    int result;
    int16_t level; // .ICF header
    int origin;    // line number of ">>  Error at line n", 0 when no origin line
};

TEST_F(Compile, FaultyScripts) {
    const FaultCase cases[] = {
        {"no FINISH CONTROL", "START CONTROL,\r\nSTART DATA,\r\n", "A 139 Missing FINISH CONTROL", -1, 3, 0},
        {"end after FINISH CONTROL", kHead, ">>A 395 FINISH not found", -1, 3, 0},
        {"digit first", std::string(kHead) + "START DATA,\r\n1X = 2,\r\nFINISH DATA,\r\n",
         ">>F 343 Unrecognised statement", -1, 2, 4},
        {"THEN without IF", std::string(kHead) + "START DATA,\r\nTHEN,\r\nFINISH DATA,\r\n",
         ">>F 313 THEN found not following IF", -1, 2, 4},
        {"START inside a stage", std::string(kHead) + "START DATA,\r\nSTART TABLES,\r\nFINISH DATA,\r\n",
         ">>F 390 Statement out of order", -1, 2, 4},
        {"FINISH of another stage", std::string(kHead) + "START DATA,\r\nFINISH TABLES,\r\n",
         ">>F 439 Stage START/FINISH out of order", -1, 2, 4},
        {"unknown stage kind",
         std::string(kHead) + "START DATA,\r\nFINISH DATA,\r\nSTART FOO,\r\nFINISH FOO,\r\n",
         ">>F 343 Unrecognised statement", -1, 3, 5},
        {"443rd stage", std::string(kHead) + Repeat("START PRINT,\r\nFINISH PRINT,\r\n", 443),
         ">>A 499 Too many stages specified", -1, 3, 0},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.script), c.result);
        std::string listing = Listing(), log = Log();
        EXPECT_TRUE(Has(listing, c.line) || Has(log, c.line)) << listing;
        EXPECT_EQ(Word(Kfile("icf"), 256), c.level);
        if (c.origin > 0) {
            EXPECT_TRUE(
                Has(listing, ">>  Error at line " + std::to_string(c.origin) + " in " + lpads->szScriptPath))
                << listing;
            EXPECT_TRUE(Has(listing, ">>  Last few chars parsed were {")) << listing;
        }
        EXPECT_EQ(run->nStop, CL_FAILED);
    }
}

TEST_F(Compile, UnhandledStatementIsPassedOver) {
    EXPECT_EQ(Run(std::string(kHead) + "START DATA,\r\nWSHEET #X.A='b',\r\n2BAD,\r\nFINISH DATA,\r\n"), -1);
    std::string listing = Listing();
    size_t first = listing.find(">>F 390 Statement out of order");
    ASSERT_NE(first, std::string::npos) << listing;
    // The next statement is compiled (and reported) on its own.
    EXPECT_NE(listing.find(">>F 343 Unrecognised statement", first), std::string::npos) << listing;
    EXPECT_EQ(Word(Kfile("icf"), 278), 1);
}

TEST_F(Compile, LineLengthLimitInUtf8) {
    run->bUnitext = 1;
    // A comment line of 3,000 bytes ending in a two-byte character is whole; one byte more is cut.
    std::string ok = "!" + std::string(2997, 'a') + "\xC3\xA9";
    EXPECT_EQ(Run(std::string(kHead) + "START DATA,\r\n" + ok + "\r\nFINISH DATA,\r\n"), 0) << Listing();
    std::string tooLong = "!" + std::string(2998, 'a') + "\xC3\xA9";
    EXPECT_EQ(Run(std::string(kHead) + "START DATA,\r\n" + tooLong + "\r\nFINISH DATA,\r\n"), -1);
    std::string listing = Listing();
    EXPECT_TRUE(Has(listing, ">>F 428 Too much text")) << listing.substr(0, 300);
    EXPECT_TRUE(Has(listing, ">>  Error at line 4 in ")) << listing.substr(0, 300);
    EXPECT_EQ(Word(Kfile("icf"), 256), 2);
}

TEST_F(Compile, TooManyFaultsInAStage) {
    SetFormat(FMT_EMU, 2);
    EXPECT_EQ(Run(std::string(kHead) + "START DATA,\r\n1A,\r\n2B,\r\n3C,\r\n4D,\r\nFINISH DATA,\r\n"), -1);
    std::string listing = Listing(), log = Log();
    EXPECT_TRUE(Has(listing, ">>P 462 Too many errors found")) << listing;
    EXPECT_TRUE(Has(log, "A 147 Procedure aborted")) << log;
    EXPECT_FALSE(Has(listing, "4D")) << "the compilation stops";
    EXPECT_EQ(Word(Kfile("icf"), 256), 3);
}

} // namespace

namespace {

TEST_F(Compile, WithoutListingFileErrorsGoToTheRunListing) {
    lpads->bNoLst = 1;
    EXPECT_EQ(Run(std::string(kHead) + "START DATA,\r\n1X = 2,\r\nFINISH DATA,\r\n"), -1);
    EXPECT_FALSE(FileExists(dir.Path("survey Listing.txt")));
    std::string log = Log();
    EXPECT_TRUE(Has(log, "1X = 2, FINISH DATA,")) << log; // the statement text, once
    EXPECT_TRUE(Has(log, ">>  Error at line 4 in ")) << log;
    EXPECT_TRUE(Has(log, ">>F 343 Unrecognised statement")) << log;
}

} // namespace
