// The preprocessor's line supply: long lines, .stpn scripts, the VEDAVU folder, formspec.stp and the
// pre-process-only run.
#include <algorithm>

#include "cl_compile_fixture.h"

namespace {

const char* const kHead = "START CONTROL,\r\nFINISH CONTROL,\r\n";

std::vector<std::string> Lines(clvars* run) {
    std::vector<std::string> lines;
    char line[PP_LINE_SIZE + 8];
    for (int end = 0; end == 0;) {
        end = PPNextLine(run, nullptr, line);
        if (line[0] != 0 || end == 0) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Supply(clvars* run, const std::string& path) {
    EXPECT_EQ(PPInit(run), 0);
    EXPECT_EQ(PPOpenScript(run, 1, path.c_str()), 0);
    std::vector<std::string> lines = Lines(run);
    PPEnd(run);
    return lines;
}

TEST_F(Compile, LongLinesAreCut) {
    WriteFileBytes(lpads->szScriptPath, std::string(7000, 'x') + "\r\nnext\r\n");
    std::vector<std::string> lines = Supply(run.get(), lpads->szScriptPath);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 3000u);
    EXPECT_EQ(lines[1].size(), 3000u);
    EXPECT_EQ(lines[2].size(), 1000u);
    EXPECT_EQ(lines[3], "next");

    // UTF-8: the two-byte character at the cut comes whole with the first part.
    run->bUnitext = 1;
    std::string text = std::string(2999, 'a') + "\xC3\xA9" + std::string(3999, 'b');
    WriteFileBytes(lpads->szScriptPath, text + "\r\n");
    lines = Supply(run.get(), lpads->szScriptPath);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 3001u);
    EXPECT_EQ(lines[0].substr(2999), "\xC3\xA9");
    EXPECT_EQ(lines[1] + lines[2], std::string(3999, 'b'));
}

TEST_F(Compile, StpnScriptKeepsItsBrackets) {
    SetScript("plain.stpn");
    WriteFileBytes(lpads->szScriptPath, "A [B] C,\r\n\r\nD,");
    std::vector<std::string> lines = Supply(run.get(), lpads->szScriptPath);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "A [B] C,");
    EXPECT_EQ(lines[1], "D,");
}

TEST_F(Compile, ScriptFoundInTheVedavuFolder) {
    ClScratch other{"vedavu"};
    WriteFileBytes(other.Path("only.stp"), "FROM VEDAVU,\r\n");
    ASSERT_EQ(PPInit(run.get()), 0);
    EXPECT_EQ(PPOpenScript(run.get(), 1, "only.stp"), -1) << "not in the script folder";
    PPEnd(run.get());
    run->nStop = 0;
    SetEnvironmentVariableA("VEDAVU", other.Dir().c_str());
    std::vector<std::string> lines = Supply(run.get(), "only.stp");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "FROM VEDAVU,");
}

TEST_F(Compile, FormspecOnlyInFrontOfStartData) {
    ClScratch program{"program"};
    strcpy(lpads->szProgramDir, program.Dir().c_str());
    WriteFileBytes(program.Path("formspec.stp"), "! from the program folder\r\n");
    WriteFileBytes(dir.Path("formspec.stp"), "! from the script folder\r\n");
    ASSERT_EQ(Run(std::string(kHead) + "START DATA,\r\nFINISH DATA,\r\n"), 0) << Listing();
    std::vector<std::string> lines = ListingLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "! from the program folder");
    EXPECT_EQ(lines[2], "! from the script folder");
    EXPECT_EQ(lines[3], "START DATA,");

    ASSERT_EQ(Run(std::string(kHead) + "START TABLES,\r\nFINISH TABLES,\r\n"), -1) << "no DATA stage";
    EXPECT_FALSE(Has(Listing(), "formspec")) << Listing();
    EXPECT_FALSE(Has(Listing(), "folder")) << Listing();

    // A first stage that only an included script shows.
    WriteFileBytes(dir.Path("stages.stp"), "START DATA,\r\nFINISH DATA,\r\n");
    ASSERT_EQ(Run(std::string(kHead) + "[*INCLUDE stages]\r\n"), 0) << Listing();
    lines = ListingLines();
    auto at = [&](const char* text) { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
    ASSERT_LT(at("START DATA,"), (std::ptrdiff_t)lines.size()) << Listing();
    EXPECT_LT(at("! from the program folder"), at("START DATA,")) << Listing();
    EXPECT_LT(at("! from the script folder"), at("START DATA,")) << Listing();
}

TEST_F(Compile, PreprocessOnly) {
    const std::string script = "START CONTROL,\r\nPPONLY,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nA`!B,\r\n";
    WriteFileBytes(lpads->szScriptPath, script);
    run->nPpOnly = 1;
    ASSERT_EQ(COMRTI(nullptr), 0);
    std::string out = ReadFileBytes(dir.Path("survey Output.txt"));
    EXPECT_EQ(out, "\xEF\xBB\xBF" + script);
    EXPECT_FALSE(FileExists(dir.Path("kfile\\survey.icf")));

    run->nPpOnly = 2;
    ASSERT_EQ(COMRTI(nullptr), 0);
    out = ReadFileBytes(dir.Path("survey Output.txt"));
    EXPECT_EQ(out, "\xEF\xBB\xBF"
                   "START DATA,\r\nA!B,\r\n");
}

} // namespace

namespace {

TEST_F(Compile, InputLevels) {
    WriteFileBytes(lpads->szScriptPath, "SELF,\r\n");
    WriteFileBytes(dir.Path("empty.stp"), "");
    clvars* r = run.get();
    ASSERT_EQ(PPInit(r), 0);
    ASSERT_EQ(PPOpenScript(r, 1, lpads->szScriptPath), 0);
    EXPECT_EQ(PPOpenScript(r, 1, "empty.stp"), -2) << "an empty script is reported and yields nothing";
    EXPECT_EQ(PPOpenScript(r, 1, "empty.stp"), 0) << "the second time it is passed over in silence";
    EXPECT_EQ(PPV(r)->nLevel, 0);
    // A script opened inside itself is read three times over; the fourth opening fails.
    EXPECT_EQ(PPOpenScript(r, 1, lpads->szScriptPath), 0);
    EXPECT_EQ(PPOpenScript(r, 1, lpads->szScriptPath), 0);
    EXPECT_EQ(PPOpenScript(r, 1, lpads->szScriptPath), -1);
    EXPECT_EQ(r->nStop, CL_FAILED);
    EXPECT_TRUE(Has(Log(), "Possible PP infinite run caused by self reference.")) << Log();
    PPEnd(r);
}

} // namespace
