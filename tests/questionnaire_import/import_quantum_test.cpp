#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "import_support.h"
#include "questionnaire/import/import_quantum.h"
#include "support/box_host.h"

namespace {

std::string RunQ(const ImportDir& d, const std::string& spec, int kind = 1,
                 std::vector<std::string> replies = {}, int expect = 0,
                 std::vector<std::string>* texts = nullptr) {
    PutFile(d.Path("spec.q"), spec);
    BoxHost host(replies);
    EXPECT_EQ(ImportQuantumFile(nullptr, d.Path("proj.zdf").c_str(), d.Path("spec.q").c_str(), kind), expect);
    EXPECT_TRUE(host.AllAnswered());
    if (texts != nullptr)
        for (size_t i = 0; i < host.Count(); i++)
            texts->push_back(host.Text(i));
    return GetFile(d.Path("proj.zdf"));
}

} // namespace

// Axes with located punches, a second axis over a mapped punch, a base, bases shared as filters,
// field tests, a multi-punch code entry, a "fld" field with "+" lines, ranking, nets, "n03", "c=-",
// a grid axis and an include file with a letter value.
TEST(ImportQuantum, FixtureSpecGivesTheExpectedMasterFile) {
    ImportDir d("spec");
    PutFile(d.Path("sub.q"), Fixture("sub.q"));
    EXPECT_EQ(RunQ(d, Fixture("spec.q")), Fixture("spec_q.zdf"));
    LoadResult r = LoadAndCheck(d.Path("proj.zdf"));
    EXPECT_EQ(r.load, 0);
    EXPECT_LE(r.check, 1);
    EXPECT_EQ(r.summary,
              "SUB 2/1\nSEX 2/2\n_L20_1 2/1\nF_0000 3/1\nSEX2 4/1\nAXIS 4/2\n_L21_1 2/1\nF_0001 3/1\n"
              "_L30_I 2/0\n_L14_1 2/3\nY1 4/3\n_L40_M 2/99\nCOLOUR 4/3\n_BRANDS 2/4\nBRANDS 4/5\n"
              "Q5_1 2/2\nQ5_2 2/2\n");
    EXPECT_EQ(r.boxes.rfind("vIMP\n", 0), 0u) << r.boxes;
}

// An axis with a base whose punch no entry holds yet: question _AXIS and variable AXIS.
TEST(ImportQuantum, BaseBeforeResponsesMakesQuestionAndVariable) {
    ImportDir d("base");
    std::string out = RunQ(d, "l axis\nn11Base;c=c13'1'\nn01Yes;c=c12'1'\n");
    size_t p = out.find("S P N 0\r\n");
    ASSERT_NE(p, std::string::npos);
    EXPECT_EQ(out.substr(p + 9),
              "Q B\r\nQ [_AXIS] \r\nT M\r\nL 12L0\r\nR Yes\r\nL 12/1\r\nQ E\r\n"
              "V B\r\nV [AXIS] \r\nT M\r\nR Base\r\nY F\r\nO B\r\nR Yes\r\nY $_AXIS/1\r\nV E\r\nZ\r\n");
}

// In card layout a column 305 flags card 3: the control section lists cards 1 to 3.
TEST(ImportQuantum, CardLayoutListsTheCardsUsed) {
    ImportDir d("cards");
    std::string out = RunQ(d, "l a\nn01Yes;c=c305'1'\nn01Bad;c=c1200'1'\n", 2);
    EXPECT_EQ(out.substr(0, out.find("C V ")),
              "C Q [proj] From Quantum spec\r\nC S 1L5\r\nC C 6L2\r\nC R 1 O\r\n"
              "C R 2 O\r\nC R 3 O\r\nC O 1234567890XV\r\nC U  L    B  E M F\r\n"
              "C L 99\r\n");
    EXPECT_NE(out.find("Q [A] \r\nT M\r\nL 305L0\r\nR Yes\r\nL 305/1\r\nQ E\r\n"), std::string::npos);
}

// A "median" response gives no response; the axis reads on after it.
TEST(ImportQuantum, MedianResponseIsLeftOut) {
    ImportDir d("median");
    std::string out = RunQ(d, "l a\nn01Yes;c=c12'1'\nn01Middle;median\nn01No;c=c12'2'\n");
    EXPECT_EQ(out.find("Middle"), std::string::npos);
    EXPECT_NE(out.find("Q [A] \r\nT M\r\nL 12L0\r\nR Yes\r\nL 12/1\r\nR No\r\nL 12/2\r\nQ E\r\n"),
              std::string::npos)
        << out;
}

TEST(ImportQuantum, ReadersAndColumns) {
    int p = 0, v = 0, letter = 0;
    char buf[32];
    EXPECT_EQ(QuantumReadItem("  Male ; c=c12'1';", &p, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Male");
    EXPECT_EQ(QuantumReadItem("  Male ; c=c12'1';", &p, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "c=c12'1'");
    EXPECT_EQ(QuantumReadItem("  Male ; c=c12'1';", &p, buf, sizeof buf), -1);
    p = 0;
    EXPECT_EQ(QuantumMatch("  SORT x", &p, "sort"), 1);
    EXPECT_EQ(p, 6);
    p = 0;
    EXPECT_EQ(QuantumMatch(" x", &p, "y"), 0);
    EXPECT_EQ(p, 1); // past the blanks only
    p = 0;
    EXPECT_EQ(QuantumReadLetter(" B7", &p, &letter), 0);
    EXPECT_EQ(letter, 1);
    EXPECT_EQ(QuantumReadNumber(" B7", &p, &v), 0);
    EXPECT_EQ(v, 7);
    p = 0;
    EXPECT_EQ(QuantumReadNumber("-5", &p, &v), -1);
    ImportArea* area = ImportAreaNew(nullptr);
    EXPECT_EQ(QuantumUseColumn(area, 0), 0);
    EXPECT_EQ(QuantumUseColumn(area, 350000), 1);
    EXPECT_EQ(QuantumUseColumn(area, 350001), 0);
    area->recordLayout = 2;
    EXPECT_EQ(QuantumUseColumn(area, 1200), 0);
    EXPECT_EQ(QuantumUseColumn(area, 1299), 1);
    ImportAreaFree(area);
}

// Conditions translated with no entries written (phase 0) and then with the punch entries made.
TEST(ImportQuantum, ConditionsByPhase) {
    ImportDir d("cond");
    ImportArea* area = ImportAreaNew(nullptr);
    lstrcpyA(area->masterPath, d.Path("c.zdf").c_str());
    lstrcpyA(area->codeOrder, "1234567890XV");
    ASSERT_EQ(ImportOutputCreate(nullptr, area), 0);
    int c, w, pu;
    struct Case {
        int phase;
        const char* text;
        const char* condition;
        int column, punch, count;
    } cases[] = {
        {1, "c=c12'1'", "F", 12, 0, 1},
        {2, "c=c12'1'", "F", 12, 0, 1},
        {0, "c=c12'1'", "$_L12_1/1", 12, 0, 1},
        {1, "c=c15'1/3'", "F", 15, -1, 0},
        {0, "c=c15'1/3'", "($_L15_1/1+$_L15_1/2+$_L15_1/3)", 15, -1, 0},
        {1, "c=c(20,22).ge.5", "$_L20_I/>4", 20, -1, 0},
        {0, "c=c16.in.(3:5)", "$_L16_I/3..5", 16, -1, 0},
        {0, "c=(c12'1'.or.c15'2')", "($_L12_1/1+$_L15_1/2)", 0, -1, 0},
        {0, "c=c0'1'", "F", 0, -1, 0},
        {0, "x=c12'1'", "F", 0, -1, 0},
        {0, "c=c17.eq.4", "$_L17_I/4", 17, -1, 0},
        {0, "c=c17.gt.4", "$_L17_I/>4", 17, -1, 0},
        {0, "c=c17.le.4", "$_L17_I/<5", 17, -1, 0},
        {0, "c=c17.in.(7)", "$_L17_I/7", 17, -1, 0},
        {0, "c=c12", "F", 12, -1, 0},                      // no punches: nothing to test
        {0, "c=c12'1x'.or.c15'2'", "$_L12_1/1", 12, 0, 1}, // "x" is no punch: the condition ends
    };
    for (auto& t : cases) {
        area->phase = t.phase;
        QuantumCondition(nullptr, area, t.text, &c, &w, &pu);
        EXPECT_STREQ(area->condition, t.condition) << t.text;
        EXPECT_EQ(c, t.column) << t.text;
        EXPECT_EQ(pu, t.punch) << t.text;
        EXPECT_EQ(area->punchCount, t.count) << t.text;
    }
    // "-" and "&" are the punch positions 10 and 11, labelled X and V.
    area->phase = 1;
    QuantumCondition(nullptr, area, "c=c18'-&'", &c, &w, &pu);
    ImportWriteEnd(nullptr, area);
    CloseHandle(area->output);
    area->output = INVALID_HANDLE_VALUE;
    std::string out = GetFile(area->tempPath);
    ImportAreaFree(area);
    EXPECT_EQ(
        out, "Q B\r\nQ [_L12_1] Data location 12 code 1\r\nT M\r\nL 12L0\r\nR Data location 12 code 1\r\n"
             "L 12/1\r\nQ E\r\n"
             "Q B\r\nQ [_L15_1] Data location 15 code 1\r\nT M\r\nL 15L0\r\nR Data location 15 code 1\r\n"
             "L 15/1\r\nR Data location 15 code 2\r\nL 15/2\r\nR Data location 15 code 3\r\nL 15/3\r\nQ E\r\n"
             "Q B\r\nQ [_L20_I] Data location 20 width 3\r\nT I\r\nL 20L3\r\nQ E\r\n"
             "Q B\r\nQ [_L18_X] Data location 18 code X\r\nT M\r\nL 18L0\r\nR Data location 18 code X\r\n"
             "L 18/X\r\nR Data location 18 code V\r\nL 18/V\r\nQ E\r\nZ\r\n");
}

TEST(ImportQuantum, FieldWithSeveralRanges) {
    ImportDir d("fld");
    std::string out = RunQ(d, "l f\nfld c20,c21/c40,c41:2\n+Red=3\n");
    EXPECT_NE(out.find("Q [_L20_P] Data location 20 multi field (part) \r\nT M\r\nL 20L2R1\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("Q [_L40_P] Data location 40 multi field (part) \r\nT M\r\nL 40L2R1\r\n"),
              std::string::npos);
    EXPECT_NE(
        out.find("V [_L20_M] Data location 20 multi field\r\nT M\r\nR <?> 1\r\nY $_L20_P/1+$_L40_P/1\r\n"),
        std::string::npos);
    EXPECT_NE(out.find("V [F] \r\nT M\r\nR Red\r\nY $_L20_M/3\r\nV E\r\n"), std::string::npos);
}

// A file that includes itself, directly or through another, is named in message 200 and the import
// stops; the old master file stays.
TEST(ImportQuantum, SelfIncludeIsReportedAndStopped) {
    struct Case {
        std::string spec, sub, named;
    } cases[] = {
        {"*include spec.q\nl a\nn01Yes;c=c12'1'\n", "", "spec.q"},
        {"#include sub.q\nl a\nn01Yes;c=c12'1'\n", "*include spec.q\n", "spec.q"},
        {"*include sub.q\n", "*include sub.q\n", "sub.q"},
    };
    for (auto& c : cases) {
        ImportDir d("self");
        PutFile(d.Path("proj.zdf"), "old\r\n");
        PutFile(d.Path("sub.q"), c.sub);
        std::vector<std::string> texts;
        EXPECT_EQ(RunQ(d, c.spec, 1, {"OK"}, -1, &texts), "old\r\n");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], d.Path(c.named) + "\nToo many files");
        EXPECT_EQ(FolderList(d.Dir()), "proj.zdf,spec.q,sub.q");
    }
}

// Includes nested deeper than the file table holds: the 101st file is refused with message 200 in
// each pass and its include line passed over.
TEST(ImportQuantum, IncludesBeyondTheFileTable) {
    ImportDir d("deep");
    for (int i = 0; i < 102; i++) {
        char name[16], text[32];
        snprintf(name, sizeof name, "f%d.q", i);
        snprintf(text, sizeof text, "*include f%d.q\n", i + 1);
        PutFile(d.Path(name), text);
    }
    std::vector<std::string> texts;
    RunQ(d, "*include f0.q\nl a\nn01Yes;c=c12'1'\n", 1, {"OK", "OK"}, 0, &texts);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], d.Path("f99.q") + "\nToo many files");
    EXPECT_NE(GetFile(d.Path("proj.zdf")).find("Q [A] "), std::string::npos);
}

// More base filters than the list holds: reported and stopped.
TEST(ImportQuantum, FilterListLimit) {
    ImportDir d("filters");
    std::string spec;
    for (int i = 1; i <= 1001; i++)
        spec += "l a" + std::to_string(i) + ";c=c" + std::to_string(i) + "'1'\n";
    std::vector<std::string> texts;
    RunQ(d, spec, 1, {"OK"}, -1, &texts);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Too many base filters for one Quantum spec import (at most 1,000)");
    EXPECT_FALSE(FileThere(d.Path("proj.zdf")));
}

TEST(ImportQuantum, MissingSpecShows107) {
    ImportDir d("missing");
    BoxHost host({"OK"});
    EXPECT_EQ(ImportQuantumFile(nullptr, d.Path("proj.zdf").c_str(), d.Path("none.q").c_str(), 1), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0).find(d.Path("none.q") + "\nUnable to open the above file."), 0u);
}

// A spec that an old editor ended with Ctrl-Z, with form-feed page breaks at line starts and inside a
// line: the fixture's master file all the same.
TEST(ImportQuantum, PageBreaksAndFinalCtrlZ) {
    std::string spec = Fixture("spec.q");
    size_t axis = spec.find("l sex2");
    ASSERT_NE(axis, std::string::npos);
    spec.insert(axis, "\f");
    size_t n01 = spec.find("n01Female");
    ASSERT_NE(n01, std::string::npos);
    spec.insert(n01, "\f\f");
    size_t sort = spec.find("l colour;sort");
    ASSERT_NE(sort, std::string::npos);
    spec.insert(sort + 9, "\f");
    ImportDir d("ctrlz");
    PutFile(d.Path("sub.q"), "\f" + Fixture("sub.q") + "\x1A");
    EXPECT_EQ(RunQ(d, spec + "\x1A"), Fixture("spec_q.zdf"));
}
