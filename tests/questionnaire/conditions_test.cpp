/*
 * Checks how condition texts are parsed into their normal form, a CL form and plain words, and
 * which message a refused text brings up. Each ConditionTest case starts from a small
 * questionnaire written to a temporary file and loaded as the project, so names, response counts
 * and entry numbers come from real loading. The tables go through Parse, which turns the box shown
 * into a message number; the other tests call ParseCondition directly to reach its output buffers,
 * silent mode and entry limit. Two tests at the end need no project and check name quoting and
 * blank removal alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ads.h"
#include "questionnaire/conditions.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"
#include "support/box_host.h"

namespace {

// The entries load in this order, counted from 0: F1, Q1, Q2, AGE, W1, G, NAME, R, Q 9. Tests
// below rely on those numbers and on the response counts (four in Q1, five in Q2), so a new entry
// or response belongs at the end or the expected values must change too.
const char* kFixture =
    "C Q [Cond] Condition fixture\r\nC S 1L5\r\nC V 25.1\r\n"
    "F B\r\nF [F1] Filter one\r\nY T\r\nF E\r\n"
    "Q B\r\nQ [Q1] Sex\r\nT S\r\nL 10L0\r\nR Male\r\nR Female\r\nR Other\r\nR Refused\r\nQ E\r\n"
    "Q B\r\nQ [Q2] Drinks\r\nT M\r\nL 11L0\r\nR Tea\r\nR Coffee\r\nR Water\r\nR Milk\r\nR Juice\r\nQ E\r\n"
    "Q B\r\nQ [AGE] Age\r\nT I\r\nL 20L3\r\nQ E\r\n"
    "V B\r\nV [W1] Weight\r\nT W\r\nV E\r\n"
    "G B [G] Rate\r\nT V\r\nG Q\r\nQ [GA] First\r\nT S\r\nL 30L0\r\nE One\r\nE Two\r\n"
    "G R\r\nR Good\r\nR Bad\r\nR Ugly\r\nG E\r\n"
    "Q B\r\nQ [NAME] Name\r\nT C\r\nL 40L5\r\nQ E\r\n"
    "F B\r\nF [R] Reject filter\r\nY T\r\nF E\r\n"
    "Q B\r\nQ [Q 9] Spaced\r\nT S\r\nL 50L0\r\nR A\r\nR B\r\nQ E\r\nZ \r\n";

// The fixture questionnaire loaded as the project, entries numbered as listed.
class ConditionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        // The process id keeps two test runs at the same time from sharing a directory.
        dir_ = std::string(temp) + "zarpo_cond_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir_.c_str(), nullptr);
        path_ = dir_ + "\\Cond.zdf";
        HANDLE h = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(h, kFixture, (DWORD)strlen(kFixture), &written, nullptr);
        CloseHandle(h);
        // The path must be in place before MasterFileLoad, which is given no file name of its own.
        lstrcpynA(szProjectPath, path_.c_str(), sizeof szProjectPath);
        BoxHost quiet;
        ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
        // Stops the test here if the fixture loads differently, because the entry numbers used
        // below would then mean something else.
        ASSERT_EQ(nEntries, 9);
    }
    void TearDown() override {
        // Memory goes first, then the file, then the directory, which Windows removes only when it
        // is empty.
        FreeProjectMemory(nullptr);
        DeleteFileA(path_.c_str());
        RemoveDirectoryA(dir_.c_str());
        szProjectPath[0] = 0;
    }
    std::string dir_, path_;
};

struct Case {
    const char* text;
    int message; // 0 accepted
    const char* normal;
};

// Parses with messages; returns the message number shown (0 none) and the normal form.
int Parse(const char* text, std::string& normal, int clForm = 0, int usage = 1, int last = 100) {
    // One answer is queued even for texts that should pass; an unexpected box then shows up in the
    // count below.
    BoxHost host({"OK"});
    char buf[600];
    int r = ParseCondition(nullptr, 1, clForm, usage, last, text, buf, sizeof buf, nullptr, 0, nullptr);
    // Read on refusal too, so ParseCondition has to leave a terminated string in buf in both
    // cases; the tables expect it to be empty after a refusal.
    normal = buf;
    if (r == 0) {
        EXPECT_EQ(host.Count(), 0u) << text;
        return 0;
    }
    if (host.Count() != 1) {
        ADD_FAILURE() << text << ": " << host.Count() << " boxes";
        host.Expect("OK");
        return -1;
    }
    const std::string& box = host.Text(0);
    EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_OK | MB_ICONEXCLAMATION));
    // The title is not recorded; the message text follows the extra text and a line break.
    struct {
        int n;
        const char* start;
    } known[] = {
        {365, "An entry name must be 1 to 30"},
        {368, "Entry not found"},
        {374, "Whole grids cannot"},
        {375, "There is a faulty test"},
        {379, "There is a faulty range"},
        {403, "The definition is faulty."},
        {430, "The definition you have"},
        {327, "Unbalanced parentheses"},
        {703, "Faulty reference"},
    };
    // The line break in front ties the match to the start of the message, so a typed name shown as
    // extra text cannot be mistaken for it.
    for (auto& k : known)
        if (box.find(std::string("\n") + k.start) != std::string::npos) return k.n;
    // No table expects -1, so the comparison in the caller fails as well and names the case.
    ADD_FAILURE() << text << ": unknown box " << box;
    return -1;
}

} // namespace

TEST_F(ConditionTest, TableOfConditions) {
    // What may follow "/" depends on the entry. Q1 has four responses, so 2..4 passes, 5 gives 375
    // and the reversed 3..2 gives 379. Q2 refuses 0 and "<3" but takes s, m and b, which Q1 does
    // not. NAME takes 'abc' but not the six characters of 'abcdef'. A grid needs its question
    // letter: G/1 gives 374, g%B/1 becomes $G%b/1. A plain name runs on to the "/", so F1.$Q1/2
    // looks for one long name and gives 368, while [F1] ends at its bracket and, being a filter,
    // gets /1.
    const Case cases[] = {
        {"t", 0, "T"},
        {"F", 0, "F"},
        {"R", 0, "$R/1"}, // usage 1: an entry named R, which is a filter
        {"", 365, ""},
        {"   ", 365, ""},
        {"$Q1/5", 375, ""},
        {"$Q1/0", 0, "$Q1/0"},
        {"$Q1/3..2", 379, ""},
        {"$Q1/2..4", 0, "$Q1/2..4"},
        {"$Q1/2..x", 375, ""},
        {"$Q2/0", 375, ""},
        {"$Q2/<3", 375, ""},
        {"$Q2/s", 0, "$Q2/s"},
        {"$Q2/M", 0, "$Q2/m"},
        {"$Q2/B", 0, "$Q2/b"},
        {"$Q1/s", 375, ""},
        {"$W1/1.5..2.5", 0, "$W1/1.5..2.5"},
        {"$W1/2.5..1.5", 379, ""},
        {"$W1/u", 0, "$W1/U"},
        {"$W1/'x'", 403, ""},
        {"$W1/-1e3", 0, "$W1/-1e3"},
        {"$Q1/U", 375, ""},
        {"G/1", 374, ""},
        {"g%B/1", 0, "$G%b/1"},
        {"F1.$Q1/2", 368, ""},
        {"[F1].$Q1/2", 0, "$F1/1.$Q1/2"},
        {"($Q1/1", 327, ""},
        {"$Q1/1and", 365, ""},
        {"$Q1/1x", 403, ""},
        {"$Q1/1)", 327, ""},
        {"(q1/not 2..4)or[Age]/>17", 0, "($Q1/n2..4)+$AGE/>17"},
        {"$AGE/<-5", 0, "$AGE/<-5"},
        {"$AGE/<x", 403, ""},
        {"$AGE/=17", 0, "$AGE/17"},
        {"$AGE/17..12", 379, ""},
        {"$NAME/'abc'", 0, "$NAME/'abc'"},
        {"$NAME/'abcdef'", 375, ""},
        {"$NAME/'abc", 403, ""},
        {"$NAME/3", 403, ""},
        {"$NAME/<3", 375, ""},
        {"$Q1", 403, ""},
        {"$NOPE/1", 368, ""},
        {"$[]/1", 365, ""},
        {"$[ABCDEFGHIJKLMNOPQRSTUVWXYZ12345]/1", 365, ""},
        {"$'Q 9'/2", 0, "$Q 9/2"},
        {"$AGE/<[Q1]", 0, "$AGE/<[Q1]"},
        {"$AGE/n=[W1]", 0, "$AGE/n=[W1]"},
        {"$Q2/<[Q1]", 375, ""},
        {"$AGE/>[NOPE]", 368, ""},
        {"$AGE/>[G]", 374, ""},
        {"$AGE/>[Q1", 365, ""},
        {"iobs/>100", 0, "$iobs/>100"},
        {"$Q1/1.AND$Q1/2", 368, ""}, // the plain name after "." runs to the next "/"
        {"$Q1/1AND$Q1/2", 0, "$Q1/1.$Q1/2"},
        {"$Q1/1 OR $Q1/2 + $Q1/3 . $Q1/4", 0, "$Q1/1+$Q1/2+$Q1/3.$Q1/4"},
    };
    for (const Case& c : cases) {
        std::string normal;
        EXPECT_EQ(Parse(c.text, normal), c.message) << c.text;
        EXPECT_EQ(normal, c.normal) << c.text;
    }
}

// In this form a comparison of two entries becomes a dotted operator, and a negation is folded
// into it: n< turns into .GE. and n> into .LE. Names holding a blank or a percent sign are quoted,
// where the normal form writes them bare.
TEST_F(ConditionTest, ClForm) {
    const Case cases[] = {
        {"$Q1/1+[F1]", 0, "$Q1/1+$F1/1"}, {"$'Q 9'/1", 0, "$'Q 9'/1"},
        {"$AGE/<[W1]", 0, "$AGE.LT.$W1"}, {"$AGE/n<[W1]", 0, "$AGE.GE.$W1"},
        {"$AGE/>[W1]", 0, "$AGE.GT.$W1"}, {"$AGE/n>[W1]", 0, "$AGE.LE.$W1"},
        {"$AGE/=[W1]", 0, "$AGE.EQ.$W1"}, {"$AGE/not=[W1]", 0, "$AGE.NE.$W1"},
        {"g%c/1", 0, "$'G%c'/1"},
    };
    for (const Case& c : cases) {
        std::string normal;
        EXPECT_EQ(Parse(c.text, normal, 1), c.message) << c.text;
        EXPECT_EQ(normal, c.normal) << c.text;
    }
}

// The same letter is the reject word under usage 2, even though a filter named R exists; under
// usage 1 it is looked up as that filter and gets /1.
TEST_F(ConditionTest, RejectOnlyForUsageTwo) {
    std::string normal;
    EXPECT_EQ(Parse("r", normal, 0, 2), 0);
    EXPECT_EQ(normal, "R");
    EXPECT_EQ(Parse("r", normal, 0, 1), 0);
    EXPECT_EQ(normal, "$R/1");
}

TEST_F(ConditionTest, WordsBesideTheNormalForm) {
    char words[501];
    // A null buffer of size 0 means the normal form is not wanted. The words use response texts
    // where there are any, so 2..4 of Q1 reads Female..Refused, while AGE has none and keeps >17.
    ASSERT_EQ(ParseCondition(nullptr, 0, 0, 1, 100, "(q1/not 2..4)or[Age]/>17", nullptr, 0, words,
                             sizeof words, nullptr),
              0);
    EXPECT_STREQ(words, "( NOT Female..Refused) OR  >17");
    ASSERT_EQ(
        ParseCondition(nullptr, 0, 0, 1, 100, "[F1]+$Q2/3+$Q1/0", nullptr, 0, words, sizeof words, nullptr),
        0);
    // The filter gives its title and response 3 of Q2 its text; 0 matches no response and stays a
    // digit. The double blanks are expected: the joiner ends in one and the value starts with
    // another.
    EXPECT_STREQ(words, "Filter one OR  Water OR  0");

    ASSERT_EQ(ParseCondition(nullptr, 0, 0, 1, 100, "t", nullptr, 0, words, sizeof words, nullptr), 0);
    EXPECT_STREQ(words, "True");
    ASSERT_EQ(ParseCondition(nullptr, 0, 0, 2, 100, "R", nullptr, 0, words, sizeof words, nullptr), 0);
    EXPECT_STREQ(words, "Reject");
    ASSERT_EQ(ParseCondition(nullptr, 0, 0, 1, 100, "$NAME/'ab'", nullptr, 0, words, sizeof words, nullptr),
              0);
    EXPECT_STREQ(words, "ab");
    ASSERT_EQ(ParseCondition(nullptr, 0, 0, 1, 100, "$AGE/n<[W1]", nullptr, 0, words, sizeof words, nullptr),
              0);
    // Comparing two entries keeps both names, and the negated "<" is written as its opposite.
    EXPECT_STREQ(words, "AGE>=W1");
    ASSERT_EQ(ParseCondition(nullptr, 0, 0, 1, 100, "$Q2/b.$AGE/u", nullptr, 0, words, sizeof words, nullptr),
              0);
    EXPECT_STREQ(words, "b AND  u");
    // A piece that does not fit is left out; the condition is still accepted.
    char small[6];
    ASSERT_EQ(ParseCondition(nullptr, 0, 0, 1, 100, "$AGE/<[W1]", nullptr, 0, small, sizeof small, nullptr),
              0);
    EXPECT_STREQ(small, "");
}

TEST_F(ConditionTest, NormalFormMustFit) {
    // The normal form $Q1/1+$Q2/1 takes 11 characters and a terminator, so 10 bytes are too few.
    // Unlike the words, a normal form that does not fit refuses the condition.
    char buf[10];
    {
        BoxHost host({"OK"});
        EXPECT_EQ(ParseCondition(nullptr, 1, 0, 1, 100, "$Q1/1+$Q2/1", buf, sizeof buf, nullptr, 0, nullptr),
                  -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("too long"), std::string::npos);
        EXPECT_STREQ(buf, ""); // complete or absent
    }
    // Without a buffer there is nothing to overflow, so the same text is accepted.
    EXPECT_EQ(ParseCondition(nullptr, 1, 0, 1, 100, "$Q1/1+$Q2/1", nullptr, 0, nullptr, 0, nullptr), 0);
    // Silent mode shows nothing.
    EXPECT_EQ(ParseCondition(nullptr, 0, 0, 1, 100, "$Q1/1+$Q2/1", buf, sizeof buf, nullptr, 0, nullptr), -1);
}

TEST_F(ConditionTest, HighestEntryAndLastAllowed) {
    // Starts at an unlikely value to prove that a condition without entries sets -1 and does not
    // just leave the variable alone.
    int highest = 99;
    EXPECT_EQ(ParseCondition(nullptr, 0, 0, 1, 100, "t", nullptr, 0, nullptr, 0, &highest), 0);
    EXPECT_EQ(highest, -1);
    EXPECT_EQ(ParseCondition(nullptr, 0, 0, 1, 100, "$Q2/1+$Q1/1", nullptr, 0, nullptr, 0, &highest), 0);
    // The largest number counts, not the last one met: Q2 is entry 2 and Q1, named after it, is
    // entry 1.
    EXPECT_EQ(highest, 2);
    {
        BoxHost host({"OK"});
        // G is entry 5, beyond the last allowed 4. The refusal still reports 5 as the highest
        // entry.
        EXPECT_EQ(ParseCondition(nullptr, 1, 0, 1, 4, "$Q1/1+$G%a/1", nullptr, 0, nullptr, 0, &highest), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0).substr(0, 4), "G%a\n");
        EXPECT_NE(host.Text(0).find("Faulty reference"), std::string::npos);
    }
    EXPECT_EQ(highest, 5);
}

TEST_F(ConditionTest, MessageExtraTexts) {
    BoxHost host({"OK", "OK", "OK", "OK"});
    char n[100];
    ParseCondition(nullptr, 1, 0, 1, 100, "$nope/1", n, sizeof n, nullptr, 0, nullptr);
    ParseCondition(nullptr, 1, 0, 1, 100, "$q1/5", n, sizeof n, nullptr, 0, nullptr);
    ParseCondition(nullptr, 1, 0, 1, 100, "$Q1/1 and", n, sizeof n, nullptr, 0, nullptr);
    ParseCondition(nullptr, 1, 0, 1, 100, "$Q1/1x", n, sizeof n, nullptr, 0, nullptr);
    ASSERT_EQ(host.Count(), 4u);
    EXPECT_EQ(host.Text(0).substr(0, 5), "nope\n"); // the name as typed
    EXPECT_EQ(host.Text(1).substr(0, 3), "Q1\n");   // the stored name
    EXPECT_EQ(host.Text(2).substr(0, 1), "\n");     // nothing after the joiner
    EXPECT_EQ(host.Text(3).substr(0, 7), "$Q1/1x\n");
}

TEST(EntryNameCL, Forms) {
    struct {
        const char* name;
        const char* want;
    } cases[] = {{"Q1", "$Q1"},    {"1Q", "$'1Q'"}, {"Q 1", "$'Q 1'"},
                 {"Q1   ", "$Q1"}, {"", ""},        {"Q_1", "$'Q_1'"}};
    // Quotes appear when a name starts with a digit or holds a blank or underscore. Trailing
    // blanks are dropped first, so they cause no quoting, and an empty name gives an empty result
    // without the dollar sign.
    for (auto& c : cases) {
        char out[80];
        EXPECT_EQ(EntryNameCL(c.name, out), (int)strlen(c.want)) << c.name;
        EXPECT_STREQ(out, c.want) << c.name;
    }
}

TEST(RemoveBlanksUpper, InPlaceOverAField) {
    char field[16] = "$q1/ 'a b' ";
    // The length covers the 11 characters and the terminator. Nine characters remain once blanks
    // outside quotes are gone, and the rest of the field is filled with blanks, so the terminator
    // inside it is overwritten and the field must be read by length.
    EXPECT_EQ(RemoveBlanksUpper(field, 12), 9);
    EXPECT_EQ(std::string(field, 12), "$Q1/'a b'   ");
    char two[8] = "ab'c d";
    // An open quote protects everything up to the end: the blank and the small letters after it
    // stay.
    EXPECT_EQ(RemoveBlanksUpper(two, 7), 6);
    EXPECT_EQ(std::string(two, 7), "AB'c d ");
}
