// Master file: every line code and entry kind, save and reload, byte-for-byte write-back, archive copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/master_writer.h"
#include "questionnaire/project.h"
#include "questionnaire_support.h"
#include "support/box_host.h"

namespace {

// Checks the master file through load, save and load again, and the archive copies that a save
// leaves behind. A load fills a global index of entries plus the settings in lpads and projset;
// entry details are not kept in the index but read again from the file image when needed. wqnewq
// saves that loaded state, so a load has to come first, and it writes to the project's own file
// unless it is given another name. BoxHost answers and counts the message boxes, so a count of 0
// also shows that nothing was reported.
const std::string kBom = "\xEF\xBB\xBF";

// Fresh globals on both sides of a test keep its loaded file from showing up in the next one.
class MasterFile : public ::testing::Test {
  protected:
    void SetUp() override { FreshStore(); }
    void TearDown() override { FreshStore(); }
};

TEST_F(MasterFile, EveryLineCodeAndKindLoads) {
    QuestDir dir("every");
    std::string path = dir.Path("Every.zdf");
    PutFile(path, FixtureText("every_code.zdf"));
    UseProject(path);
    BoxHost host;
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    EXPECT_EQ(host.Count(), 0u);
    ASSERT_EQ(nEntries, 22);
    // One row per entry, in the order of the index, so row i is entry number i. The ASSERT on 22
    // above keeps i inside the table. S1 stands twice, as variant 0 and variant 1: both load
    // without a message, so a set's name alone does not identify it.
    struct Want {
        const char* name;
        int kind, subtype, variant, width, responses;
    } want[] = {
        {"F1", KIND_FILTER, 0, 1, 0, 1},
        {"Q1", KIND_QUESTION, VTYPE_SINGLE, 0, 0, 5},
        {"Q2", KIND_QUESTION, VTYPE_MULTIPLE, 0, 2, 2},
        {"Q3", KIND_QUESTION, VTYPE_INTEGER, 0, 3, 0},
        {"Q4", KIND_QUESTION, VTYPE_TEXT, 0, 0, 0},
        {"Q5", KIND_QUESTION, VTYPE_DATE, 0, 8, 0},
        {"Q6", KIND_QUESTION, VTYPE_VERBATIM, 0, 0, 0},
        {"Q7", KIND_QUESTION, VTYPE_CHARACTER, 0, 20, 0},
        {"Q8", KIND_QUESTION, VTYPE_TIME, 0, 4, 0},
        {"V1", KIND_VARIABLE, VTYPE_WEIGHT, 0, 0, 0},
        {"V2", KIND_VARIABLE, VTYPE_SINGLE, 0, 1, 2},
        {"G1", KIND_GRID, VTYPE_SINGLE, 2, 0, 3},
        {"S1", KIND_SET, 0, 0, 0, 0},
        {"S1", KIND_SET, 0, 1, 0, 0},
        {"", KIND_SYNTAX, SYN_TEXT, 0, 0, 0},
        {"", KIND_SYNTAX, SYN_MACRO, 0, 0, 0},
        {"T1", KIND_TABLE, TABLE_STANDARD, 0, 0, 0},
        {"T2", KIND_TABLE, TABLE_STANDARD, 1, 0, 0},
        {"T3", KIND_TABLE, TABLE_STANDARD, 2, 0, 0},
        {"T4", KIND_TABLE, TABLE_ARITHMETIC, 0, 0, 0},
        {"ABC01", KIND_SYNTAX, SYN_TEXT, 0, 0, 0},
        {"T5", KIND_TABLE, TABLE_C, 0, 0, 0},
    };
    for (int i = 0; i < nEntries; ++i) {
        EDS e{};
        ASSERT_EQ(EntryGetByNumber(i, &e), i);
        EXPECT_STREQ(e.szName, want[i].name) << i;
        EXPECT_EQ(e.nKind, want[i].kind) << i;
        EXPECT_EQ(e.nSubtype, want[i].subtype) << i;
        EXPECT_EQ(e.nVariant, want[i].variant) << i;
        EXPECT_EQ(e.nWidth, want[i].width) << i;
        EXPECT_EQ(e.nResponses, want[i].responses) << i;
        // An index record carries no question storage; the details come from reading the entry
        // again at its nLineOffset.
        EXPECT_EQ(e.hglbQDS, nullptr);
    }
    // Settings of the control section.
    EXPECT_EQ(lpads->nCardLocation, 6);
    EXPECT_EQ(lpads->nCardWidth, 2);
    EXPECT_EQ(lpads->nJobLocation, 8);
    EXPECT_EQ(lpads->nSerialLocation, 1);
    EXPECT_EQ(lpads->nSerialWidth, 5);
    EXPECT_EQ(lpads->nControlELine, 3);
    EXPECT_EQ(lpads->nMinShow, 2);
    EXPECT_EQ(lpads->nRecordLength, 80);
    EXPECT_EQ(lpads->nCardType[0], CARD_NEEDED);
    EXPECT_EQ(lpads->nCardType[1], CARD_OPTIONAL);
    // Each switch is known by its position, so all 20 characters are compared, blanks included.
    EXPECT_EQ(std::string(lpads->cSwitch, 20), " L  TUAQTEFMRFCWD   ");
    EXPECT_STREQ(lpads->szCodeOrder, "1234567890XV");
    EXPECT_EQ(std::string(lpads->szLastDataFile), dir.Path("data\\every.asc"));
    EXPECT_STREQ(projset.szTitle, "Every line code");
    EXPECT_STREQ(projset.szJobNumber, "J12");
    EXPECT_EQ(projset.bPAM, 1);
    EXPECT_EQ(projset.nTimeSpan, 31);
    EXPECT_EQ(projset.nDiallerWait, 45);
    EXPECT_EQ(projset.nDiallerKind, 1);
    EXPECT_EQ(std::string(projset.szTemplateT), dir.Path("tmpl\\t.txt"));
    EXPECT_STREQ(projset.szDiallerHost, "dialler.example");
    EXPECT_STREQ(projset.szFootnote, "Footnote text");

    // Details re-read from the image: the continuation line, automatic locations, keys, a template table.
    std::string dump = DumpIndexAndDetails();
    EXPECT_NE(dump.find("text=\"Which one? the continued part\""), std::string::npos);
    EXPECT_NE(dump.find("syn=\"[*data 01 = 5]  [*set n = 01] [*insert mt-ABC.stp]\""), std::string::npos);
    // Not one entry may have failed when the dump read it again from the image.
    EXPECT_EQ(dump.find("reread=\"failed\""), std::string::npos);
    EXPECT_EQ(host.Count(), 0u);
}

// Loads the file, saves it, loads the result: index, details and settings must be the same.
TEST_F(MasterFile, SaveAndLoadGivesTheSameQuestionnaire) {
    QuestDir dir("roundtrip");
    std::string path = dir.Path("Every.zdf");
    PutFile(path, FixtureText("every_code.zdf"));
    UseProject(path);
    BoxHost host;
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    // Both dumps are taken as strings now because the next load replaces the store they describe.
    std::string index1 = DumpIndexAndDetails();
    std::string settings1 = DumpSettings();
    ASSERT_EQ(wqnewq(nullptr, nullptr, -1), 0);
    std::string saved1 = GetFile(path);
    ASSERT_EQ(saved1.compare(0, 3, kBom), 0);

    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    // The one thing the format does not carry back: a template table's name (it becomes an "M T" line).
    size_t at = index1.find("name=\"ABC01\"");
    // replace would throw on npos, so a missing name has to stop the test here.
    ASSERT_NE(at, std::string::npos);
    // 12 is the length of name="ABC01", quotes included.
    index1.replace(at, 12, "name=\"\"");
    EXPECT_EQ(DumpIndexAndDetails(), index1);
    EXPECT_EQ(DumpSettings(), settings1);
    printf("round trip: %d entries, index, details and settings equal after save and load\n", nEntries);

    // A file the writer produced is written back byte for byte.
    ASSERT_EQ(wqnewq(nullptr, nullptr, -1), 0);
    // The first save may lay the fixture out in its own way, so the comparison is with saved1 and
    // not with the fixture.
    EXPECT_EQ(GetFile(path), saved1);
    printf("write-back: %zu bytes written again, identical: %s\n", saved1.size(),
           GetFile(path) == saved1 ? "yes" : "no");
    EXPECT_EQ(host.Count(), 0u);
}

} // namespace

namespace {

// Q1 becomes entry 0 and F1 entry 1; the test that damages the filter's lines relies on that
// order.
const char kSmall[] =
    "C Q [Small] Small\r\nC O 1234567890\r\nQ B\r\nQ [Q1] One\r\nT S\r\nL 10L0\r\nR Yes\r\nR No\r\nQ E\r\n"
    "F B\r\nF [F1] Filter\r\nY Q1/1\r\nF E\r\nZ \r\n";

class Archive : public ::testing::Test {
  protected:
    void SetUp() override { FreshStore(); }
    void TearDown() override { FreshStore(); }
};

// Builds the archive path for the project named Small: number 4 gives Archive\Small_0004.zdf. The
// four-digit padding is part of the name the tests look for.
std::string Copy(const QuestDir& dir, int n) {
    char name[32];
    snprintf(name, sizeof name, "Archive\\Small_%04d.zdf", n);
    return dir.Path(name);
}

TEST_F(Archive, SeriesOfSavesNumbersOn) {
    QuestDir dir("archive");
    std::string path = dir.Path("Small.zdf");
    PutFile(path, kSmall);
    UseProject(path);
    BoxHost host;
    // Holds what the next copy should contain: kSmall for copy 0001, then for copy 0002 the bytes
    // that save 1 wrote, and so on.
    std::string before = kSmall;
    for (int n = 1; n <= 4; ++n) {
        ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
        ASSERT_EQ(wqnewq(nullptr, nullptr, -1), 0) << n;
        // The copy holds exactly what the master file held before this save.
        ASSERT_TRUE(FileThere(Copy(dir, n))) << n;
        EXPECT_EQ(GetFile(Copy(dir, n)), before) << n;
        EXPECT_FALSE(FileThere(Copy(dir, n + 1))) << n;
        before = GetFile(path);
        printf("save %d: archive copy %s\n", n, Copy(dir, n).substr(dir.Dir().size() + 1).c_str());
    }
    EXPECT_EQ(host.Count(), 0u);
}

TEST_F(Archive, NumberingRulesOfTheArchiveFolder) {
    QuestDir dir("archrules");
    std::string path = dir.Path("Small.zdf");
    // Made by hand because old copies are placed in it before the first CopyToArchive call.
    CreateDirectoryA(dir.Path("Archive").c_str(), nullptr);
    // Copies 0001 to 0003 present: the next is 0004. Gaps are not filled while higher numbers are free.
    for (int n : {1, 3})
        PutFile(Copy(dir, n), "old");
    PutFile(path, kSmall);
    // One open handle serves all three CopyToArchive calls. The last copy is compared with the
    // whole of kSmall, so an earlier call must not leave the handle in a state that shortens it.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char name[MAX_PATH + 1];
    {
        BoxHost host;
        // 0001 and 0003 exist, so the highest number plus one gives 0004, and 0002 stays free.
        ASSERT_EQ(CopyToArchive(nullptr, path.c_str(), name, h), 0);
        EXPECT_EQ(std::string(name), Copy(dir, 4));
        EXPECT_EQ(host.Count(), 0u);
    }
    // With twenty copies message 154 comes first.
    for (int n = 1; n <= 20; ++n)
        if (!FileThere(Copy(dir, n))) PutFile(Copy(dir, n), "old");
    {
        BoxHost host({"O"});
        // The loop filled the gaps up to 0020, which makes twenty copies; after the answer O the
        // copy goes ahead as 0021.
        ASSERT_EQ(CopyToArchive(nullptr, path.c_str(), name, h), 0);
        EXPECT_EQ(std::string(name), Copy(dir, 21));
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("You have a number of copies"), std::string::npos);
    }
    // 9999 present: message 155, then the lowest free number.
    DeleteFileA(Copy(dir, 2).c_str());
    PutFile(Copy(dir, 9999), "old");
    {
        BoxHost host({"O"});
        // No four-digit number follows 9999. With 0002 deleted and 0001 and 0003 to 0021 in use,
        // the lowest free one is 0002.
        ASSERT_EQ(CopyToArchive(nullptr, path.c_str(), name, h), 0);
        EXPECT_EQ(std::string(name), Copy(dir, 2));
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("Unable to make an archive copy"), std::string::npos);
    }
    EXPECT_EQ(GetFile(Copy(dir, 2)), std::string(kSmall));
    CloseHandle(h);
}

TEST_F(Archive, FirstSaveOfANewProjectMakesNoCopy) {
    QuestDir dir("firstsave");
    std::string path = dir.Path("New.zdf");
    UseProject(path);
    BoxHost host;
    // The file does not exist yet. The load still succeeds, with an empty index and default
    // settings, which is how a new project starts.
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    EXPECT_EQ(nEntries, 0);
    EXPECT_EQ(lpads->nSerialLocation, 1);
    EXPECT_EQ(lpads->nCardLocation, 6);
    ASSERT_EQ(wqnewq(nullptr, nullptr, -1), 0);
    EXPECT_TRUE(FileThere(path));
    EXPECT_FALSE(FileThere(dir.Path("Archive\\New_0001.zdf")));
    EXPECT_EQ(host.Count(), 0u);
}

// A save that cannot read an entry back writes nothing: the file on disk stays whole.
TEST_F(Archive, EntryThatCannotBeReReadFailsTheSave) {
    QuestDir dir("faulty");
    std::string path = dir.Path("Small.zdf");
    PutFile(path, kSmall);
    UseProject(path);
    BoxHost host({"O", "O"});
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    ASSERT_EQ(nEntries, 2);
    // Damage the image where the filter's lines are: its begin line no longer begins an entry.
    EDS f{};
    ASSERT_EQ(EntryGetByNumber(1, &f), 1);
    char* img = (char*)GlobalLock(hglbZWF);
    // Three bytes replace three, so the offsets of the other lines stay right and just this entry
    // becomes unreadable. The change is made in the loaded image, not in the file on disk.
    memcpy(img + f.nLineOffset, "Z B", 3);
    GlobalUnlock(hglbZWF);
    EXPECT_EQ(wqnewq(nullptr, nullptr, -1), -1);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_NE(host.Text(0).find("F1\nUnable to load the above entry"), std::string::npos) << host.Text(0);
    EXPECT_NE(host.Text(1).find("was not saved and is unchanged"), std::string::npos) << host.Text(1);
    EXPECT_EQ(GetFile(path), std::string(kSmall));
    EXPECT_FALSE(FileThere(dir.Path("Archive\\Small_0001.zdf")));
    // No temporary file is left beside the master file.
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(dir.Path("*.tmp").c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

// A write that fails part-way (cancelled) leaves the old master file as it was.
TEST_F(Archive, CancelledWriteLeavesTheOldFile) {
    QuestDir dir("cancel");
    std::string path = dir.Path("Small.zdf");
    PutFile(path, kSmall);
    UseProject(path);
    // C is Cancel: it ends the save at its first box.
    BoxHost host({"C"});
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    // Another program holds the file open without sharing: the hold cannot be taken.
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(wqnewq(nullptr, nullptr, -1), -1);
    // Closed before GetFile reads the path, since the share mode of 0 would block that read too.
    CloseHandle(other);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("Unable to write to the file"), std::string::npos);
    EXPECT_EQ(GetFile(path), std::string(kSmall));
}

TEST_F(Archive, CorvaneFileLeavesOutSetsSyntaxAndTablesAndStartsWithIobs) {
    QuestDir dir("corvane");
    std::string path = dir.Path("Every.zdf");
    PutFile(path, FixtureText("every_code.zdf"));
    UseProject(path);
    BoxHost host;
    ASSERT_EQ(MasterFileLoad(nullptr, 0), 0);
    std::string out = dir.Path("Every.zrfx");
    // The second argument names the output file; the project's own master file is not the target
    // here.
    ASSERT_EQ(wqnewq(nullptr, out.c_str(), -1), 0);
    std::string text = GetFile(out);
    EXPECT_NE(text.find("Q B\r\nQ [IOBS] Serial number\r\nT I\r\nL 0L5\r\nQ E\r\n"), std::string::npos);
    // These line starts belong to kinds this output leaves out, while the variable V1 below has to
    // be kept.
    EXPECT_EQ(text.find("P R B"), std::string::npos);
    EXPECT_EQ(text.find("M T"), std::string::npos);
    EXPECT_EQ(text.find("K B B"), std::string::npos);
    EXPECT_NE(text.find("V [V1]"), std::string::npos);
    EXPECT_EQ(host.Count(), 0u);
}

} // namespace
