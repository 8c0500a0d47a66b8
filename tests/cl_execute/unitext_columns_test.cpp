// A UNITEXT run over a UTF-8 card file: a text written into byte columns is UTF-8 there (the whole
// characters that fit), reads back as written, and PUNCH writes back the bytes of the record. Runs
// clrun.exe as a user does; the expected bytes are written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "cl_execute_fixture.h"

namespace {

const char kScript[] = "START CONTROL,\r\nUNITEXT,\r\nCE,\r\nC(A)=d.asc,\r\nPUNCH(A)=p.asc,\r\nFINISH CONTROL,\r\n"
                       "START DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n"
                       "DEFINE C $T = $6-15,\r\nDEFINE $30-37 = $T,\r\nDEFINE C $U = $30-37,\r\n"
                       "LIST CSV $T.$U,\r\nPUNCH(A) ALL,\r\nFINISH DATA,\r\n";

// "Ångström" is 10 bytes (Å and ö two each); "東京タ" 9 bytes and a blank.
const std::string kAngstrom = "\xC3\x85ngstr\xC3\xB6m";
const std::string kTokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";
const std::string kTa = "\xE3\x82\xBF";

} // namespace

TEST(UnitextColumns, TextIntoByteColumnsIsUtf8AndPunchKeepsTheBytes) {
    ClScratch dir("ucols");
    WriteFileBytes(dir.Path("d.asc"), "00001" + kAngstrom + "\r\n00002" + kTokyo + kTa + " \r\n");
    WriteFileBytes(dir.Path("s.stp"), kScript);
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    ASSERT_EQ(run.exitCode, 0u) << run.output;

    // Eight columns take "Ångstr" (7 bytes: "Ångströ" would take 9) and "東京" (6 bytes: "東京タ" 9).
    std::string list = ReadFileBytes(dir.Path("s Report.csv"));
    if (list.compare(0, 3, "\xEF\xBB\xBF") == 0) list.erase(0, 3);
    EXPECT_NE(list.find(kAngstrom), std::string::npos) << list;
    EXPECT_NE(list.find("\xC3\x85ngstr"), std::string::npos) << list;
    EXPECT_NE(list.find(kTokyo + kTa), std::string::npos) << list;
    EXPECT_EQ(list.find('?'), std::string::npos) << list;

    // The records as read, columns 30 to 37 as written, trailing blanks cut; UTF-8 after its mark.
    const std::string blanks(14, ' ');
    const std::string want = "\xEF\xBB\xBF"
                             "00001" +
                             kAngstrom + blanks + "\xC3\x85ngstr\r\n" + "00002" + kTokyo + kTa + " " +
                             blanks + kTokyo + "\r\n";
    EXPECT_EQ(ReadFileBytes(dir.Path("p.asc")), want);
}
