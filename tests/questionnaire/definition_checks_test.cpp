/*
 * Checks three validators used on typed definitions: arithmetic expressions, entry names and
 * format lists. The arithmetic tables run against entries put straight into the index, while the
 * score test loads a real project because it needs response values. EntryNameCheck and
 * CheckFormatList edit the text they are given, so those tests copy each case into a writable
 * buffer and compare what is left as well as the result. BoxHost stands in for the user and
 * records the messages shown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ads.h"
#include "questionnaire/definition_checks.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"
#include "cl/run/format_table.h"
#include "support/box_host.h"

namespace {

// Fields not set here stay zero, so such an entry has no blocks of its own. The name is copied
// unchecked and must fit szName.
EDS Entry(const char* name, int kind, int valueType, int responses) {
    EDS e{};
    e.nKind = kind;
    e.nSubtype = valueType;
    e.nResponses = responses;
    strcpy(e.szName, name);
    return e;
}

class ArithmeticTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The index is shared by the whole process, so entries left by an earlier test would shift
        // the positions or clash with these names.
        EntryIndexFree(nullptr);
        // The value types decide where a name may stand: score takes Q3 and Q4, ct takes Q4 but
        // not Q3, min refuses Q4, and T1 and F1 are refused as plain operands.
        const EDS entries[] = {
            Entry("Q1", KIND_QUESTION, 4, 0), Entry("Q2", KIND_QUESTION, 3, 0),
            Entry("Q3", KIND_QUESTION, 1, 3), Entry("Q4", KIND_QUESTION, 2, 4),
            Entry("T1", KIND_QUESTION, 5, 0), Entry("F1", KIND_FILTER, 0, 1),
            Entry("1Q", KIND_QUESTION, 4, 0),
        };
        // Passing nEntries as the position appends, which keeps the entries in the order listed.
        for (const EDS& e : entries)
            ASSERT_EQ(addent(nullptr, nEntries, &e), 0);
    }
    void TearDown() override { EntryIndexFree(nullptr); }
};

} // namespace

TEST_F(ArithmeticTest, TableOfDefinitions) {
    // A blank definition is not an error: it returns 1 and writes "0". After an error the output
    // holds what was accepted before it, so "Q1 + )" stops at "$Q1+" and an unknown first name
    // leaves nothing.
    struct {
        const char* text;
        int result;
        int message;
        const char* out; // normal form, or the output so far shown with the message
    } cases[] = {
        {"(Q1 + 2) * [Q2]", 0, 0, "($Q1+2)*$Q2"},
        {"", 1, 0, "0"},
        {" \t ", 1, 0, "0"},
        {"(Q1 + 2", -1, 327, "($Q1+2"},
        {"Q1 +", -1, 326, "$Q1+"},
        {"Q1 + )", -1, 326, "$Q1+"},
        {"Q1)", -1, 327, "$Q1"},
        {"ct(Q3)", -1, 326, "ct("},
        {"ct(Q4)+score(q3)", 0, 0, "ct($Q4)+score($Q3)"},
        {"score(Q4", -1, 327, "score($Q4"},
        {"MIN(Q1,$Q2,'Q3')/MAX([q1])", 0, 0, "min($Q1,$Q2,$Q3)/max($Q1)"},
        {"min(Q1;Q2)", -1, 326, "min("}, // the name runs to "," or ")": "Q1;Q2" is not found
        {"min(Q1", -1, 327, "min($Q1"},
        {"min(Q4)", -1, 326, "min("},
        {"T1*2", -1, 326, ""},
        {"F1*2", -1, 326, ""},
        {"NOPE", -1, 326, ""},
        {"[Q1", -1, 326, ""},
        {"-2.5e1*'1Q'", 0, 0, "-2.5e1*$'1Q'"},
        {"Q1 % 2", -1, 326, ""},
        {"[ABCDEFGHIJKLMNOPQRSTUVWXYZ12345]", -1, 326, ""},
    };
    for (auto& c : cases) {
        // An answer is queued only where a message is expected.
        BoxHost host(c.message ? std::vector<std::string>{"OK"} : std::vector<std::string>{});
        char out[200];
        EXPECT_EQ(ParseArithmetic(nullptr, c.text, 0, out, sizeof out), c.result) << c.text;
        if (c.message == 0) {
            EXPECT_STREQ(out, c.out) << c.text;
            EXPECT_EQ(host.Count(), 0u) << c.text;
        } else if (host.Count() == 1) {
            char head[16];
            snprintf(head, sizeof head, "M%05d", c.message);
            // The box shows the output so far, a line break and then the message, which tells the
            // user how far the parser got.
            EXPECT_EQ(host.Text(0), std::string(c.out) + "\n" +
                                        (c.message == 326   ? "Faulty arithmetic definition."
                                         : c.message == 327 ? "Unbalanced parentheses ( )."
                                                            : ""))
                << c.text;
            // 48 is MB_ICONEXCLAMATION with the plain OK button, whose value is 0.
            EXPECT_EQ(host.Seen()[0].type, 48u);
        } else {
            ADD_FAILURE() << c.text << ": " << host.Count() << " boxes";
        }
    }
}

TEST_F(ArithmeticTest, ExecutionFormWritesPercentBeforeMinAndMax) {
    char out[200];
    EXPECT_EQ(ParseArithmetic(nullptr, "max(Q1,Q2)-min(Q2)", 1, out, sizeof out), 0);
    EXPECT_STREQ(out, "%max($Q1,$Q2)-%min($Q2)");
}

TEST_F(ArithmeticTest, TooLongForTheOutput) {
    BoxHost host({"OK"});
    // "$Q1+$Q2" and its terminator fill the 8 bytes exactly, so the second plus sign is the first
    // piece that does not fit.
    char out[8];
    EXPECT_EQ(ParseArithmetic(nullptr, "Q1+Q2+Q1", 0, out, sizeof out), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("too long"), std::string::npos);
    EXPECT_EQ(host.Text(0).substr(0, 8), "$Q1+$Q2\n");
}

TEST(EntryNameCheck, CleansTheName) {
    // The result is -1 as soon as a message was shown, even though the cleaned name may be usable.
    // Blanks go and letters become capitals without a message, and so does anything beyond 30
    // characters: the 35 typed here end at 4. Setting the switch lets a percent sign through and
    // also changes the order of the two messages for "X$1".
    struct {
        const char* typed;
        bool corvane;
        std::vector<int> messages;
        const char* left;
    } cases[] = {
        {"x q1", false, {364}, "Q1"},
        {"Q(1)", false, {363}, "Q1"},
        {"q 1a", false, {}, "Q1A"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789", false, {}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"},
        {"   ", false, {365}, ""},
        {"Q%1", false, {363}, "Q1"},
        {"Q%1", true, {}, "Q%1"},
        {"X$1", false, {363, 364}, "1"},
        {"X$1", true, {364, 363}, "1"},
        {"'a b'", false, {363}, "ab"}, // quoted letters keep their case
    };
    // The switch lives in shared program data, so its value is kept and put back after the loop
    // for the tests that follow.
    char saved = lpads->cSwitch[2];
    for (auto& c : cases) {
        lpads->cSwitch[2] = c.corvane ? 'M' : ' ';
        BoxHost host(std::vector<std::string>(c.messages.size(), "OK"));
        char name[64];
        strcpy(name, c.typed);
        EXPECT_EQ(EntryNameCheck(nullptr, nullptr, name), c.messages.empty() ? 0 : -1) << c.typed;
        EXPECT_STREQ(name, c.left) << c.typed;
        ASSERT_EQ(host.Count(), c.messages.size()) << c.typed;
        for (size_t i = 0; i < c.messages.size(); ++i) {
            const char* start = c.messages[i] == 363   ? "contains special characters"
                                : c.messages[i] == 364 ? "begins with the letter  X."
                                                       : "An entry name must be 1 to 30";
            EXPECT_NE(host.Text(i).find(start), std::string::npos) << c.typed << " box " << i;
        }
    }
    lpads->cSwitch[2] = saved;
}

TEST(EntryNameCheck, PutsTheCleanedNameIntoTheEditControl) {
    // A popup needs no parent window, so the control can stand alone and is never made visible.
    HWND edit = CreateWindowExA(0, "EDIT", "", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    BoxHost host({"OK"});
    char name[64] = "x q1";
    EXPECT_EQ(EntryNameCheck(nullptr, edit, name), -1);
    char shown[64];
    GetWindowTextA(edit, shown, sizeof shown);
    // The control must show the same cleaned text as the buffer, although the call returned -1.
    EXPECT_STREQ(shown, "Q1");
    DestroyWindow(edit);
}

TEST(CheckFormatList, TableOfLists) {
    // Format names are looked up in this table, so it has to be loaded before the first check.
    LoadFormatTableCL();
    // An accepted list loses its trailing slashes and blanks; a refused one is expected back as
    // typed. DPT needs a number, with -32000 accepted and 32001 refused. A leading N suits some
    // formats only: NWFS and NCHI pass, NDPT2 and NCAZ'-' do not. Mode 2 is narrower than mode 1
    // and refuses DPT2.
    struct {
        const char* list;
        int mode;
        int result;
        const char* after;
    } cases[] = {
        {"CAZ'-'/ANC/DPT2//", 1, 0, "CAZ'-'/ANC/DPT2"},
        {"NDPT2", 1, -1, "NDPT2"},
        {"DPT", 1, -1, "DPT"},
        {"DPT40000", 1, -1, "DPT40000"},
        {"DPT-32000/DPRU", 1, 0, "DPT-32000/DPRU"},
        {"DPT32001", 1, -1, "DPT32001"},
        {"ITB/NWFS", 2, 0, "ITB/NWFS"},
        {"DPT2", 2, -1, "DPT2"},
        {"nitb", 1, -1, "nitb"},
        {"itb/NWFS / ", 1, 0, "itb/NWFS"},
        {"itb/nwfs", 1, -1, "itb/nwfs"}, // the N form takes a capital
        {"NCAZ'-'", 1, -1, "NCAZ'-'"},
        {"CAZ-", 1, -1, "CAZ-"},
        {"NCHI/PRO5/ANR", 1, 0, "NCHI/PRO5/ANR"},
        {"JUX", 1, -1, "JUX"}, // not loaded
        {"XYZ", 1, -1, "XYZ"},
        {"ITBITC", 1, -1, "ITBITC"},
        {"", 1, 0, ""},
    };
    for (auto& c : cases) {
        char list[64];
        strcpy(list, c.list);
        EXPECT_EQ(CheckFormatList(nullptr, c.mode, list), c.result) << c.list;
        EXPECT_STREQ(list, c.after) << c.list;
    }
}

TEST(ParseArithmetic, ScoreInTheExecutionFormWritesTheResponseValues) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = std::string(temp) + "zarpo_score_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string path = dir + "\\Score.zdf";
    // Only the first two responses carry a value. Three has no value line and Four has an empty
    // one, and both are expected to come out as U.
    const char text[] =
        "C Q [Score] Score fixture\r\nC V 25.1\r\n"
        "Q B\r\nQ [Q3] Pick\r\nT S\r\nL 10L0\r\nR One\r\nO V 1\r\nR Two\r\nO V 2.5\r\nR Three\r\n"
        "R Four\r\nO V\r\nQ E\r\nZ \r\n";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    // One byte less than the array, so the terminating null does not end up in the file.
    WriteFile(h, text, sizeof text - 1, &written, nullptr);
    CloseHandle(h);
    lstrcpynA(szProjectPath, path.c_str(), sizeof szProjectPath);
    {
        BoxHost quiet;
        ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    }
    char out[200];
    EXPECT_EQ(ParseArithmetic(nullptr, "score(Q3)*2", 1, out, sizeof out), 0);
    // The execution form replaces score by the entry name and one value per response in order; the
    // normal form below keeps the function as typed.
    EXPECT_STREQ(out, "$Q3(1,2.5,U,U)*2");
    EXPECT_EQ(ParseArithmetic(nullptr, "score(Q3)*2", 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "score($Q3)*2");
    // There is no fixture here, so the test releases the project itself and clears the path that
    // later tests would otherwise inherit.
    FreeProjectMemory(nullptr);
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
    szProjectPath[0] = 0;
}
