// Master files that cannot be loaded as they are, and the files an interrupted save or import leaves.
#include <gtest/gtest.h>

#include <string>

#include "questionnaire/entry_store.h"
#include "questionnaire/leftovers.h"
#include "questionnaire/project.h"
#include "questionnaire_support.h"
#include "support/box_host.h"

namespace {

const char kTwoNames[] = "C Q [Two] Two\r\nQ B\r\nQ [Q1] One\r\nT S\r\nL 10L0\r\nR Yes\r\nQ E\r\n"
                         "Q B\r\nQ [Q1] Again\r\nT S\r\nL 11L0\r\nR Yes\r\nQ E\r\nZ \r\n";

// The store and settings are globals, so they are reset before each test and again after it;
// otherwise one test's entries would be seen by the next.
class LoadFaults : public ::testing::Test {
  protected:
    void SetUp() override { FreshStore(); }
    void TearDown() override { FreshStore(); }
};

} // namespace

TEST_F(LoadFaults, OneMessageNamesTheFileAndStopsTheLoad) {
    std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
    for (char c : std::string(kTwoNames)) {
        utf16le += c, utf16le += '\0';
        utf16be += '\0', utf16be += c;
    }
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"two entries of one name", kTwoNames, "Entry Q1, line 8\n"},
        {"UTF-16 little-endian without its mark", utf16le.substr(2),
         "Encoding found: binary (zero bytes), line "},
        {"UTF-16 big-endian", utf16be, "Encoding found: UTF-16 (big-endian)\n"},
        {"zero bytes", std::string("C Q [Z] Z\r\n\0\0\0Q B\r\n", 18),
         "Encoding found: binary (zero bytes), line "},
        {"UTF-8 mark, a byte that is not UTF-8",
         "\xEF\xBB\xBF" + std::string(kTwoNames).replace(27, 3, "Caf\xE9"),
         "Encoding found: UTF-8 with bytes that are not UTF-8, line 3\n"},
        {"a line of 2,049 characters",
         "C Q [Long] Long\r\nQ B\r\nQ [Q1] " + std::string(2042, 'x') + "\r\nZ \r\n",
         "Line 3 is longer than 2,048 characters\n"},
        {"UTF-8 mark, no end line", "\xEF\xBB\xBF" + std::string(kTwoNames).substr(0, 52),
         "The file does not end with its end line (Z): it has been cut short\n"},
        {"a zero byte far into the file",
         "C Q [Z] Z\r\n" + std::string(80, '\n') + std::string("Q B\0\r\nZ \r\n", 9),
         "Encoding found: binary (zero bytes), line 82\n"},
    };
    for (const Case& c : cases) {
        QuestDir dir("load_fault");
        std::string path = dir.Path("Two.zdf");
        PutFile(path, c.bytes);
        UseProject(path);
        BoxHost host({"O"});
        EXPECT_EQ(MasterFileLoad(nullptr, 0), -1) << c.name;
        ASSERT_EQ(host.Count(), 1u) << c.name;
        // rfind with position 0 can only match at the start, so the message must open with the
        // full path.
        EXPECT_EQ(host.Text(0).rfind(path + "\n", 0), 0u) << host.Text(0);
        EXPECT_NE(host.Text(0).find(c.says), std::string::npos) << host.Text(0);
        printf("%s:\n%s\n\n", c.name, host.Text(0).c_str());
        EXPECT_EQ(GetFile(path), c.bytes);
    }
}

// Texts at the limits the load refuses at: they load without a message.
TEST_F(LoadFaults, TextsAtTheLimitsLoad) {
    // 7 characters of prefix and 2041 more make exactly 2,048, one less than the line that is
    // refused.
    const std::string entry = "Q B\r\nQ [Q1] " + std::string(2041, 'x') + "\r\nT S\r\nL 10L0\r\nR Yes\r\nQ E\r\n";
    // The UTF-8 mark is a literal of its own before "C Q" because C is a hex digit and would be
    // read as part of the last escape.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a line of 2,048 characters", "C Q [Long] Long\r\n" + entry + "Z \r\n"},
        {"UTF-8 mark, accented and CJK texts, blank lines after the end line",
         "\xEF\xBB\xBF" "C Q [Caf\xC3\xA9] \xE8\xAA\xBF\xE6\x9F\xBB\r\n" + entry + "Z \r\n\r\n   \r\n\r\n"},
        {"UTF-8 mark, the end line without its line end", "\xEF\xBB\xBF" "C Q [A] A\r\n" + entry + "Z"},
    };
    for (const Case& c : cases) {
        QuestDir dir("load_limits");
        std::string path = dir.Path("Limits.zdf");
        PutFile(path, c.bytes);
        UseProject(path);
        BoxHost none;
        EXPECT_EQ(MasterFileLoad(nullptr, 0), 0) << c.name;
        EXPECT_EQ(none.Count(), 0u) << c.name << ": " << (none.Count() ? none.Text(0) : "");
        EXPECT_EQ(nEntries, 1) << c.name;
    }
}

TEST_F(LoadFaults, LeftoversOfASaveOrImportAreRemovedAndNamed) {
    QuestDir dir("leftovers");
    std::string path = dir.Path("Study.zdf");
    PutFile(path, "C Q [Study] Study\r\nQ B\r\nQ [Q1] One\r\nT S\r\nL 10L0\r\nR Yes\r\nQ E\r\nZ \r\n");
    PutFile(dir.Path("zdf1A2B.tmp"), "half a master file");
    PutFile(dir.Path("Study.zdf.new"), "Q B\r\n");
    // The explicit length of 11 keeps the zero bytes, which a plain literal would lose. The
    // content is what sets this work file apart from the "my notes" file of the same name further
    // down.
    PutFile(dir.Path("Study.tmp"), std::string("text\0label\0", 11));
    PutFile(dir.Path("Study.asc.new"), "00001\r\n");
    // Not ours: another program's temporary file, and a text file that only shares the name.
    PutFile(dir.Path("zdfnotes.tmp"), "keep");
    PutFile(dir.Path("Other.tmp"), "keep");
    UseProject(path);
    {
        BoxHost host({"O"});
        ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0).rfind(path + "\n", 0), 0u) << host.Text(0);
        for (const char* name : {"zdf1A2B.tmp", "Study.zdf.new", "Study.tmp", "Study.asc.new"})
            EXPECT_NE(host.Text(0).find(dir.Path(name)), std::string::npos) << name;
        EXPECT_NE(host.Text(0).find("were found and removed"), std::string::npos);
    }
    EXPECT_FALSE(FileThere(dir.Path("zdf1A2B.tmp")));
    EXPECT_FALSE(FileThere(dir.Path("Study.zdf.new")));
    EXPECT_FALSE(FileThere(dir.Path("Study.tmp")));
    EXPECT_FALSE(FileThere(dir.Path("Study.asc.new")));
    EXPECT_TRUE(FileThere(dir.Path("zdfnotes.tmp")));
    EXPECT_TRUE(FileThere(dir.Path("Other.tmp")));
    // A text file of the project's name is not taken for the import's work file.
    PutFile(dir.Path("Study.tmp"), "my notes");
    EXPECT_TRUE(MasterLeftovers(path.c_str()).empty());
    // One still open in a running save stays.
    HANDLE busy =
        CreateFileA(dir.Path("zdf0001.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // Share mode 0 keeps others from deleting the file while this handle is open, so the removal
    // has to pass over it without a message.
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    BoxHost none;
    EXPECT_EQ(MasterLeftoversRemove(nullptr, path.c_str()), 0);
    EXPECT_EQ(none.Count(), 0u);
    CloseHandle(busy);
    EXPECT_TRUE(FileThere(dir.Path("zdf0001.tmp")));
}
