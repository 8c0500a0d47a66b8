#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_support.h"
#include "questionnaire/import/import_ci3.h"
#include "support/box_host.h"

namespace {

void PutSet(const ImportDir& d, const std::string& tab, const std::string& alp, const std::string& asc) {
    PutFile(d.Path("set.tab"), tab);
    PutFile(d.Path("set.alp"), alp);
    PutFile(d.Path("set.asc"), asc);
}

void PutFixtureSet(const ImportDir& d) {
    PutSet(d, Fixture("set.tab"), Fixture("set.alp"), Fixture("set.asc"));
}

int RunCi3(const ImportDir& d, std::vector<std::string> replies, std::vector<std::string>* texts = nullptr) {
    BoxHost host(replies);
    int r = ImportCi3File(nullptr, d.Path("proj.zdf").c_str(), d.Path("set.alp").c_str());
    EXPECT_TRUE(host.AllAnswered());
    if (texts != nullptr)
        for (size_t i = 0; i < host.Count(); i++)
            texts->push_back(host.Text(i));
    return r;
}

std::string Master(const ImportDir& d) {
    std::string m = GetFile(d.Path("proj.zdf"));
    std::string data = d.Path("proj.asc");
    size_t p = m.find(data);
    if (p != std::string::npos) m.replace(p, data.size(), "<data>");
    return m;
}

} // namespace

// Two record lines per case, a 0/1 group, a code group, a roster, 12 labels, integer and character
// fields; the master file loads and passes the reference check, and the data are converted.
TEST(ImportCi3, FixtureSetGivesMasterAndDataFiles) {
    ImportDir d("set");
    PutFixtureSet(d);
    EXPECT_EQ(RunCi3(d, {}), 0);
    EXPECT_EQ(Master(d), Fixture("set_ci3.zdf"));
    EXPECT_EQ(GetFile(d.Path("proj.asc")), Fixture("set_ci3.asc"));
    EXPECT_EQ(FolderList(d.Dir()), "proj.asc,proj.zdf,set.alp,set.asc,set.tab"); // the .tmp file is gone
    LoadResult r = LoadAndCheck(d.Path("proj.zdf"));
    EXPECT_EQ(r.load, 0);
    EXPECT_LE(r.check, 1);
    EXPECT_EQ(r.summary, "ID 2/0\nQ1 2/2\nQ5 2/3\nAGE 2/0\nR5 2/7\nSAT 2/12\nCITY 2/0\nT5.1 2/2\nT5.2 2/2\n");
    EXPECT_EQ(r.boxes.rfind("vIMP\n", 0), 0u) << r.boxes;
}

// The data section may begin "BEGIN DATA" without the full stop: the data are converted all the same.
TEST(ImportCi3, BeginDataWithoutFullStopStillConvertsTheData) {
    ImportDir d("nostop");
    std::string tab = Fixture("set.tab");
    tab.replace(tab.find("BEGIN DATA."), 11, "BEGIN DATA");
    PutSet(d, tab, Fixture("set.alp"), Fixture("set.asc"));
    EXPECT_EQ(RunCi3(d, {}), 0);
    EXPECT_EQ(GetFile(d.Path("proj.asc")), Fixture("set_ci3.asc"));
    EXPECT_EQ(Master(d), Fixture("set_ci3.zdf"));
}

// Faulty .tab files end the import with their box; the old master file stays.
TEST(ImportCi3, FaultyListsEndWithTheirBox) {
    std::string slashes;
    for (int i = 0; i < 100; i++)
        slashes += " / A" + std::to_string(i) + " 1";
    struct Case {
        std::string tab, text;
    } cases[] = {
        {"DATA LIST\r\n.\r\nBEGIN DATA.\r\n", "No variables found in SPSS file"},
        {"DATA LIST\r\n A 1\r\n", "End of variable list not found in SPSS file"},
        {"DATA LIST\r\n A 1\r\n.\r\n1\r\n", "Begin data not found in SPSS file"},
        {"DATA LIST\r\n A 1" + slashes + "\r\n.\r\nBEGIN DATA.\r\n", "Too much data"},
    };
    for (auto& c : cases) {
        ImportDir d("faulty");
        PutSet(d, c.tab, "", "");
        PutFile(d.Path("proj.zdf"), "old\r\n");
        std::vector<std::string> texts;
        EXPECT_EQ(RunCi3(d, {"OK"}, &texts), -1);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.text);
        EXPECT_EQ(GetFile(d.Path("proj.zdf")), "old\r\n");
        EXPECT_FALSE(FileThere(d.Path("proj.asc"))); // a refused import makes no data file
        EXPECT_FALSE(FileThere(d.Path("proj.tmp")));
    }
}

TEST(ImportCi3, SmallCases) {
    struct Case {
        std::string list, data, alp;
        std::string entries; // the entry lines of the master file
        std::string converted;
    } cases[] = {
        // A field of more than 32 columns is character; a field of 3 is an integer; a name of '@'
        // loses its digits.
        {" @12X 1-33 N 34-36", std::string(33, 'a') + " 12", "",
         "Q B\r\nQ [@X] @X\r\nT C\r\nL 1L33\r\nQ E\r\nQ B\r\nQ [N] N\r\nT I\r\nL 34L3\r\nQ E\r\n",
         std::string(33, 'a') + "012\r\n"},
        // Codes up to 7 in three one-column fields: a multiple of 7 code fields.
        {" G.1 1 G.2 2 G.3 3", "172", "",
         "Q B\r\nQ [G] G\r\nT M\r\nL 1L0\r\nR CODE 1\r\nL 1/1\r\nR CODE 2\r\nL 2/1\r\nR CODE 3\r\nL 3/1\r\nR "
         "CODE 4\r\n"
         "L 4/1\r\nR CODE 5\r\nL 5/1\r\nR CODE 6\r\nL 6/1\r\nR CODE 7\r\nL 7/1\r\nQ E\r\n",
         "11    1\r\n"},
        // The first question of the .alp file; a short question line gives the name as text.
        {" S 1 T 2", "21", "\"S Pick one\"\r\n2\r\n\"1 One\"\r\n\"2 Two\"\r\n\"T \"\r\n0\r\n",
         "Q B\r\nQ [S] Pick one\r\nT S\r\nL 1L0\r\nR One\r\nR Two\r\nQ E\r\nQ B\r\nQ [T] T\r\nT S\r\nL "
         "2L0\r\n"
         "R CODE 1\r\nQ E\r\n",
         "21\r\n"},
    };
    for (auto& c : cases) {
        ImportDir d("small");
        PutSet(d, "DATA LIST\r\n" + c.list + "\r\n.\r\nBEGIN DATA.\r\n" + c.data + "\r\nEND DATA.\r\n", c.alp,
               "");
        EXPECT_EQ(RunCi3(d, {}), 0);
        std::string m = Master(d);
        size_t p = m.find("S P N 0\r\n");
        ASSERT_NE(p, std::string::npos);
        EXPECT_EQ(m.substr(p + 9), c.entries + "Z\r\n") << c.list;
        EXPECT_EQ(GetFile(d.Path("proj.asc")), c.converted) << c.list;
    }
}

// An existing data file is named (758) and the operator asked (759): No ends the import untouched.
TEST(ImportCi3, ExistingDataFileIsAskedAbout) {
    ImportDir d("exists");
    PutFixtureSet(d);
    PutFile(d.Path("proj.asc"), "keep\r\n");
    std::vector<std::string> texts;
    EXPECT_EQ(RunCi3(d, {"OK", "N"}, &texts), -1);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].find(d.Path("proj.asc") + "\nThe above output data file"), 0u);
    EXPECT_EQ(texts[1],
              d.Path("proj.asc") + "\nDo you wish to proceed and replace the contents of the above file?");
    EXPECT_EQ(GetFile(d.Path("proj.asc")), "keep\r\n");
    EXPECT_FALSE(FileThere(d.Path("proj.zdf")));
    texts.clear();
    EXPECT_EQ(RunCi3(d, {"OK", "Y"}, &texts), 0);
    EXPECT_EQ(GetFile(d.Path("proj.asc")), Fixture("set_ci3.asc"));
}

TEST(ImportCi3, MissingFileOfTheSetShows107) {
    ImportDir d("missing");
    PutFile(d.Path("set.alp"), "");
    PutFile(d.Path("set.asc"), "");
    std::vector<std::string> texts;
    EXPECT_EQ(RunCi3(d, {"OK"}, &texts), -1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].find(d.Path("set.tab") + "\nUnable to open the above file."), 0u);
    EXPECT_FALSE(FileThere(d.Path("proj.asc")));
}

// Listings as old programs write them: form-feed page breaks, a stray escape byte, a final Ctrl-Z, label
// counts followed by words or a tab, a quoted line that names no variable. They import to the fixture's
// master file.
TEST(ImportCi3, PageBreaksCtrlZAndCountLinesWithWords) {
    auto replace = [](std::string s, const std::string& from, const std::string& to) {
        size_t p = s.find(from);
        EXPECT_NE(p, std::string::npos) << from;
        return p == std::string::npos ? s : s.replace(p, from.size(), to);
    };
    std::string alp = Fixture("set.alp");
    alp =
        replace(alp, "\"Q1 Which is your gender?\"\r\n2\r\n", "\"Q1 Which is your gender?\"\r\n2 labels\r\n");
    alp = replace(alp, "\"SAT How satisfied are you?\"\r\n12\r\n",
                  "\f\"SAT How satisfied are you?\"\r\n12\t\r\n");
    alp = replace(alp, "\"T5 Team rating\"\r\n",
                  "\"NOSUCH Not in the list\"\r\n\f\x1B[page 2]\r\n\"T5 Team rating\"\r\n");
    std::string asc = "\f" + Fixture("set.asc") + "\x1A";
    std::string tab = Fixture("set.tab") + "\x1A\x1A";
    ImportDir d("pages");
    PutSet(d, tab, alp + "\x1A", asc);
    EXPECT_EQ(RunCi3(d, {}), 0);
    EXPECT_EQ(Master(d), Fixture("set_ci3.zdf"));
    EXPECT_EQ(GetFile(d.Path("proj.asc")), Fixture("set_ci3.asc"));
}
