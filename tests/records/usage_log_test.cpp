// Usage log lines and per-study record backups under the program-data folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "fixtures/recio/session_fixture.h"
#include "questionnaire/project.h"
#include "records/record_io.h"
#include "records/usage_log.h"
#include "support/box_host.h"
#include "support/scratch.h"

namespace {

// PROGRAMDATA points into a scratch folder while alive.
struct ProgramData {
    ScratchDir dir;
    // The earlier value is copied out before the variable is overwritten, so the destructor can
    // put it back for the tests that follow.
    std::string before;
    // False when the variable was absent or empty, as the call returns 0 for both; the destructor
    // then removes the variable instead of restoring it.
    bool had;
    explicit ProgramData(const char* name) : dir(name) {
        char buffer[MAX_PATH + 1] = "";
        had = GetEnvironmentVariableA("PROGRAMDATA", buffer, sizeof buffer) > 0;
        before = buffer;
        SetEnvironmentVariableA("PROGRAMDATA", dir.Dir().c_str());
    }
    // The destructor body runs before the members are destroyed, so the variable has stopped
    // pointing at the scratch folder by the time dir goes. A null value deletes the variable.
    ~ProgramData() { SetEnvironmentVariableA("PROGRAMDATA", had ? before.c_str() : nullptr); }
    std::string Backup(const std::string& rest) const { return dir.Path("Velto Ltd\\DataBackup\\" + rest); }
};

// The format decides how much of the date is used: "%04d %02d" takes year and month, such as "2026
// 02", and leaves the day argument unread, while a third field adds the day, such as "2026 02 09".
std::string Today(const char* format) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    snprintf(text, sizeof text, format, now.wYear, now.wMonth, now.wDay);
    return text;
}

// A verbatim entry added to the record session, with its text in the verbatim store.
void AddVerbatim(recio::Session& s, const wchar_t* text) {
    DDS* dds = s.dds;
    int n = dds->nPdsAll;
    // The array may move when it grows, so the reference to the new entry is taken only after this
    // call.
    dds->pdsAll = (IDS*)realloc(dds->pdsAll, (n + 1) * sizeof(IDS));
    IDS& d = dds->pdsAll[n];
    memset(&d, 0, sizeof d);
    strcpy(d.szName, "QV");
    d.nKind = 2;
    d.nValueType = VALUE_VERBATIM;
    d.nFirstLocation = -1;
    d.nState = 3;
    // The entry's four value bytes go at the old end of the value block: with nValueSize at 120
    // the offset is 120 and the block grows to 124.
    d.nValueOffset = dds->nValueSize;
    dds->nValueSize += 4;
    dds->lpValues = (unsigned char*)realloc(dds->lpValues, dds->nValueSize);
    // The value is the position of the text in the verbatim store. It is 0 because the store is
    // allocated below for this text alone, so the helper suits one call per session.
    int32_t at = 0;
    memcpy(dds->lpValues + d.nValueOffset, &at, 4);
    dds->nPdsAll = n + 1;
    // The terminating zero is counted: said "yes" has 10 characters, so 11 are allocated and both
    // verbatim counters become 11.
    size_t chars = wcslen(text) + 1;
    dds->hglbVerbatim = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, chars * sizeof(wchar_t));
    memcpy(GlobalLock(dds->hglbVerbatim), text, chars * sizeof(wchar_t));
    GlobalUnlock(dds->hglbVerbatim);
    dds->nVerbatimAlloc = dds->nVerbatimUsed = (int32_t)chars;
    dds->bHasVerbatim = 1;
}

// Packs the record of the serial into the record buffer.
void Pack(recio::Session& s, int64_t serial) {
    // The key and the values must be in the session before packing, because RecordBackup is called
    // afterwards without being given a serial or any values.
    s.NewKey(serial);
    s.Set(recio::ValuesFor(serial));
    ASSERT_EQ(PackRecord(nullptr, s.dds), 0);
}

} // namespace

TEST(UsageLog, LinesGoToTheDayFileOfTheLoginWithASingleLineFeed) {
    recio::Session s(true, false);
    ProgramData pd("usage_log");
    // Set before the first log call, as the login becomes part of the file name.
    strcpy(lpads->szLogin, "tester");
    BoxHost host;
    ASSERT_EQ(VovevLogWrite("Started", "T"), 0);
    std::string folder = pd.dir.Path("Velto Ltd\\VovevLogs\\" + Today("%04d %02d"));
    std::string file = folder + "\\" + Today("%04d %02d %02d") + " tester.log";
    EXPECT_EQ(std::string(s.dds->szUsageFile), file);
    ASSERT_EQ(VovevLogWrite("Record 12 saved", "Save"), 0);
    s.dds->bDiallerLogoff = 1; // nothing while the dialler logs off
    ASSERT_EQ(VovevLogWrite("not written", "X"), 0);
    std::string bytes = ReadBytes(file);
    printf("%s", bytes.c_str());
    // regex_match must cover the whole content, so a third line or a carriage return before a line
    // feed fails the test. The first group holds the time stamp of the first line.
    std::regex lines("(\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d) \\[T\\] Started\n"
                     "\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d \\[Save\\] Record 12 saved\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(bytes, m, lines)) << bytes;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char date[16];
    snprintf(date, sizeof date, "%02d/%02d/%02d", now.wYear % 100, now.wMonth, now.wDay);
    EXPECT_EQ(m[1].str().substr(0, 8), date);
    EXPECT_EQ(host.Count(), 0u);
}

TEST(UsageLog, NoSessionWritesNothingAndAMissingProgramDataIsAWarning) {
    ProgramData pd("usage_nosession");
    ASSERT_EQ(lpdds, nullptr);
    EXPECT_EQ(VovevLogWrite("x", "T"), 0);
    // From here a session exists, so the same call gets past the case that returned 0 and reaches
    // the folder look-up. The variable is removed only now, and pd restores it at the end.
    recio::Session s(true, false);
    SetEnvironmentVariableA("PROGRAMDATA", nullptr);
    BoxHost host({"O"});
    EXPECT_EQ(VovevLogWrite("x", "T"), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), "Unable to get Program Data folder");
    // The mask leaves only the icon bits, so the box's button flags don't affect the comparison.
    EXPECT_EQ(host.Seen()[0].type & MB_ICONMASK, (unsigned)MB_ICONWARNING);
}

// The third argument picks the file pair, 1 for Main and 2 for Appt, and the fourth asks for the
// verbatim file. Two main records show that lines are appended and the header isn't repeated.
TEST(RecordBackup, MainAndAppointmentFilesWithSerialJobAndVerbatimHeaderOnce) {
    recio::Session s(true, false);
    ProgramData pd("backup_files");
    memset(&projset, 0, sizeof projset);
    strcpy(projset.szStudyName, "Study 7");
    strcpy(projset.szJobNumber, "J9");
    // Columns count from 1, so location 58 is string index 57, and the two characters of "J9" fill
    // columns 58 and 59.
    lpads->nJobLocation = 58;
    AddVerbatim(s, L"said \"yes\"");
    BoxHost host;
    Pack(s, 42);
    ASSERT_EQ(RecordBackup(nullptr, s.dds, 1, 1), 0);
    Pack(s, 43);
    ASSERT_EQ(RecordBackup(nullptr, s.dds, 1, 1), 0);
    Pack(s, 44);
    ASSERT_EQ(RecordBackup(nullptr, s.dds, 2, 0), 0);
    EXPECT_EQ(host.Count(), 0u);

    std::string main = ReadBytes(pd.Backup("Study 7\\Main.asc"));
    printf("Main.asc:\n%s", main.c_str());
    // Each line is 60 columns plus CR and LF, 62 bytes, so the second record starts at index 62.
    ASSERT_EQ(main.size(), 2u * 62);
    EXPECT_EQ(main.substr(0, 5), "00042");
    EXPECT_EQ(main.substr(57, 2), "J9");   // job number at 58
    EXPECT_EQ(main.substr(60, 2), "\r\n"); // full width: all 60 columns
    EXPECT_EQ(main.substr(62, 5), "00043");
    std::string verbatim = ReadBytes(pd.Backup("Study 7\\Main Verbatim.csv"));
    printf("Main Verbatim.csv:\n%s", verbatim.c_str());
    const std::string header =
        "Serial,<Date>,<Time>,<User>,<Which>,Entry,Value,<Verbatim>,<VerbatimEntry>\r\n";
    ASSERT_EQ(verbatim.substr(0, header.size()), header);
    // The search starts at 1 to pass over the header at position 0; a hit would be a second
    // header.
    EXPECT_EQ(verbatim.find(header, 1), std::string::npos);
    EXPECT_NE(verbatim.find("00042,"), std::string::npos);
    EXPECT_NE(verbatim.find("00043,"), std::string::npos);
    // As a CSV field the text is wrapped in quotes and each quote inside it is doubled.
    EXPECT_NE(verbatim.find("\"said \"\"yes\"\"\""), std::string::npos);
    // A record saved as partial goes to the appointment files; no verbatim file without the flag.
    EXPECT_EQ(ReadBytes(pd.Backup("Study 7\\Appt.asc")).substr(0, 5), "00044");
    EXPECT_FALSE(FileThere(pd.Backup("Study 7\\Appt Verbatim.csv")));
    // projset and lpads are shared with other tests, so the job location and study name are
    // cleared again.
    lpads->nJobLocation = 0;
    memset(&projset, 0, sizeof projset);
}

TEST(RecordBackup, NothingWithoutStudyNameForColumnBinaryOrAnotherTarget) {
    ProgramData pd("backup_none");
    memset(&projset, 0, sizeof projset);
    {
        recio::Session s(true, false);
        Pack(s, 5);
        EXPECT_EQ(RecordBackup(nullptr, s.dds, 1, 0), -1); // no study name
        strcpy(projset.szStudyName, "S");
        EXPECT_EQ(RecordBackup(nullptr, s.dds, 3, 0), -1);
    }
    {
        // The study name set in the block above is still in place, so this refusal comes from the
        // kind of session and not from a missing name.
        recio::Session s(false, false);
        Pack(s, 5);
        EXPECT_EQ(RecordBackup(nullptr, s.dds, 1, 0), -1);
    }
    // A refused backup must not even create the company folder.
    EXPECT_FALSE(FileThere(pd.dir.Path("Velto Ltd")));
    memset(&projset, 0, sizeof projset);
}

// The study name is one folder inside DataBackup whatever the master file says.
TEST(RecordBackup, StudyNameNeverLeavesTheBackupFolder) {
    struct Case {
        const char* study;
        const char* folder; // nullptr: refused with a warning
    } cases[] = {
        {"Wave 3", "Wave 3"},
        {"..", nullptr},
        {" . . ", nullptr},
        {"..\\..\\Windows", ".._.._Windows"},
        {"../x", ".._x"},
        {"C:\\Temp", "C__Temp"},
        {"D:", "D_"},
        {"Jan/Feb 2026.", "Jan_Feb 2026"},
        {"\\\\server\\share", "__server_share"},
    };
    // Every case gets its own scratch folder and session, so a folder made for one name can't
    // satisfy the check of the next.
    for (const Case& c : cases) {
        ProgramData pd("backup_study");
        recio::Session s(true, false);
        memset(&projset, 0, sizeof projset);
        strcpy(projset.szStudyName, c.study);
        Pack(s, 8);
        BoxHost host({"O"});
        int result = RecordBackup(nullptr, s.dds, 1, 0);
        // Names of only dots and spaces end here with one warning. In the others each separator or
        // colon becomes an underscore, so "C:\Temp" gives "C__Temp", and a final dot is dropped.
        if (c.folder == nullptr) {
            EXPECT_EQ(result, -1) << c.study;
            ASSERT_EQ(host.Count(), 1u) << c.study;
            EXPECT_EQ(host.Text(0), "Unable to create backup study folder in Program Data");
            continue;
        }
        EXPECT_EQ(result, 0) << c.study;
        EXPECT_EQ(host.Count(), 0u) << c.study;
        EXPECT_EQ(std::string(s.dds->szBackupFolder), pd.Backup(c.folder)) << c.study;
        EXPECT_TRUE(FileThere(pd.Backup(std::string(c.folder) + "\\Main.asc"))) << c.study;
        // Nothing outside DataBackup but the folders of the path itself.
        EXPECT_FALSE(FileThere(pd.dir.Path("Windows"))) << c.study;
        EXPECT_FALSE(FileThere(pd.dir.Path("Velto Ltd\\x"))) << c.study;
    }
    memset(&projset, 0, sizeof projset);
}
