/*
 * Runs the record writer, reader, wiper and serial scan against real files in scratch directories
 * and checks the bytes on disk as well as the values read back. Data goes from a Values struct
 * into the session, through PackRecord and WriteRecord to the file, and returns through ReadRecord
 * and UnpackRecord. The byte range in dds->key ties the steps together: a save leaves the record's
 * place there, and a later rewrite, read or lock begins from a copy of it. Message boxes are
 * answered from a list given to BoxHost, so a test can count the boxes and check their wording.
 * Child processes supply the competition for appends and byte-range locks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/settings.h"
#include "fixtures/recio/session_fixture.h"
#include "questionnaire/project.h"
#include "records/data_files.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/serial_index.h"
#include "records/serial_scan.h"
#include "support/box_host.h"
#include "support/lock_child.h"
#include "support/scratch.h"

namespace {

// Joins a recio session to an empty data file in its own scratch directory. The destructor body
// runs before the members are destroyed, so the file handle is closed while dir and s still exist.
struct DataSession {
    recio::Session s;
    ScratchDir dir;
    std::string path;
    DataSession(bool ascii, bool cards, const char* name, const char* file = "Main.asc")
        : s(ascii, cards), dir(name) {
        path = dir.Path(file);
        // The file has to exist before CreateFileA, because OPEN_EXISTING does not create one.
        WriteBytes(path, "");
        strcpy(s.dds->szDataFile, path.c_str());
        // Sharing for both reading and writing lets ReadBytes and the child processes open the
        // same file while this handle stays open.
        s.dds->hDataFile =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        strcpy(lpads->szStartDir, dir.Dir().c_str());
        projset.szJobNumber[0] = 0;
    }
    ~DataSession() {
        CloseHandle(s.dds->hDataFile);
        s.dds->hDataFile = INVALID_HANDLE_VALUE;
    }
    // Packs the values and writes them at the place described by dds->key, of which just the
    // serial is set here. The caller prepares the rest: NewKey for a new record, or a key kept
    // from an earlier save to rewrite that one. A failed pack gives -1 before WriteRecord is
    // reached.
    int Save(int64_t serial, const recio::Values& v) {
        s.dds->key.nSerial = serial;
        s.Set(v);
        if (PackRecord(nullptr, s.dds) != 0) return -1;
        return WriteRecord(nullptr, s.dds, SERIAL_FILE_MAIN, 0);
    }
    // Reads through a copy of the key, so the caller's key keeps its range. The status comes back
    // in *result, and UnpackRecord runs just when that is 0.
    recio::Values Read(const SerialItem& key, int* result) {
        s.dds->key = key;
        s.dds->key.bLocked = 0;
        // Blanks the session first; otherwise values left by the previous save could make a failed
        // read look like a good one.
        s.Set(recio::Values());
        *result = ReadRecord(nullptr, s.dds, SERIAL_FILE_MAIN);
        if (*result == 0) UnpackRecord(nullptr, s.dds);
        return s.Get();
    }
};

// Makes line ends visible in test output. A line feed prints as a backslash and n followed by a
// real line break, so records still appear one to a line.
std::string Show(const std::string& bytes) {
    std::string out;
    for (char c : bytes)
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n\n") : std::string(1, c);
    return out;
}

} // namespace

// Every data-file type the data window keys: written, rewritten in place, appended when longer,
// old copy wiped, and read back equal.
TEST(RecordIO, RoundTripInEveryLayout) {
    struct Layout {
        bool ascii, cards;
        const char* name;
        const char* file;
    } layouts[] = {{true, false, "ASCII long record", "Main.asc"},
                   {true, true, "ASCII cards", "Cards.asc"},
                   {false, false, "column-binary long record", "Main.cba"},
                   {false, true, "column-binary cards", "Cards.cba"}};
    for (const Layout& l : layouts) {
        DataSession d(l.ascii, l.cards, "roundtrip", l.file);
        DDS* dds = d.s.dds;
        // The first copy is kept short, with a five-letter text and no date or time, so that a
        // later version can outgrow its range.
        recio::Values a = recio::ValuesFor(101);
        a.text = "short";
        a.date = MISSING_LONG;
        a.time = MISSING_LONG;
        d.s.NewKey(101);
        ASSERT_EQ(d.Save(101, a), 0) << l.name;
        SerialItem first = dds->key;
        EXPECT_EQ(first.nFirst, 0);
        recio::Values b = recio::ValuesFor(102);
        d.s.NewKey(102);
        ASSERT_EQ(d.Save(102, b), 0);
        SerialItem second = dds->key;
        // nLast is the offset of the record's last byte, not one past it, so the next record
        // begins at nLast + 1.
        EXPECT_EQ(second.nFirst, first.nLast + 1);
        int result;
        EXPECT_EQ(d.Read(first, &result), a) << l.name;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(d.Read(second, &result), b) << l.name;
        printf("%s after two records:\n%s", l.name, Show(ReadBytes(d.path)).c_str());

        // Shorter: in place, padded to the old length.
        size_t size = ReadBytes(d.path).size();
        recio::Values shorter = a;
        shorter.text = "s";
        shorter.integer = MISSING_INT64;
        shorter.time = MISSING_LONG;
        // Read left the second record's key in dds, so the first one's range has to be put back or
        // the save would land on record 102.
        dds->key = first;
        ASSERT_EQ(d.Save(101, shorter), 0);
        EXPECT_EQ(dds->key.nFirst, first.nFirst);
        EXPECT_EQ(dds->key.nLast, first.nLast);
        EXPECT_EQ(ReadBytes(d.path).size(), size);
        // The line end stays at the old last two bytes, nLast - 1 and nLast; the space freed by
        // the shorter values lies before it.
        EXPECT_EQ(ReadBytes(d.path).substr(first.nLast - 1, 2), "\r\n");
        EXPECT_EQ(d.Read(first, &result), shorter) << l.name;

        // Longer: appended, the old range wiped to blanks ending in CR LF.
        recio::Values longer = a;
        longer.text = "longtext";
        longer.time = 235959;
        longer.integer = -9998;
        // The key of the first save is still good here, because the shorter rewrite kept both ends
        // of the range.
        dds->key = first;
        dds->key.nFileKind = SERIAL_FILE_MAIN;
        // Make sure it grows: the old copy was written without the last fields.
        ASSERT_EQ(d.Save(101, longer), 0);
        SerialItem moved = dds->key;
        // Record 102 lies directly behind the old range, so the longer copy cannot spread in place
        // and begins after the end of 102.
        EXPECT_EQ(moved.nFirst, second.nLast + 1) << l.name;
        std::string bytes = ReadBytes(d.path);
        // With both ends inclusive the length is nLast - nFirst + 1. A range of 0 to 11 would be
        // 12 bytes: 10 blanks, then CR LF.
        std::string old = bytes.substr(first.nFirst, first.nLast - first.nFirst + 1);
        EXPECT_EQ(old, std::string(old.size() - 2, ' ') + "\r\n") << l.name;
        EXPECT_EQ(d.Read(moved, &result), longer) << l.name;
        {
            // The list gives the answer for one box. The read below uses the outdated key, as a
            // program copy would whose index predates the move.
            BoxHost host({"O"});
            d.Read(first, &result); // the wiped copy reads as not there
            EXPECT_EQ(result, 1);
            ASSERT_EQ(host.Count(), 1u);
            EXPECT_NE(host.Text(0).find("Serial number 101"), std::string::npos);
            EXPECT_NE(host.Text(0).find("updated or deleted by another process"), std::string::npos);
        }
        // The scan finds the two live records and counts the wiped bytes as wasted.
        ASSERT_EQ(SerialScanMain(nullptr, dds, 1), 0);
        // The two are 102 and the moved 101; the blanked range must not count as a record.
        EXPECT_EQ(dds->nSerialMain, 2) << l.name;
        if (dds->szScanReport[0]) DeleteFileA(dds->szScanReport);
        // Wipe the record: it reads as not there.
        SerialItem wipe = moved;
        EXPECT_EQ(WipeRecord(nullptr, dds, &wipe), 0);
        {
            BoxHost host({"O"});
            d.Read(moved, &result);
            EXPECT_EQ(result, 1);
        }
    }
}

// Checks exact columns of an ASCII long record. Offsets count from 0, so the five-digit serial
// fills 0 to 4 and the integer 33 to 37.
TEST(RecordIO, NumbersAreZeroPaddedWithTheMinusFirst) {
    DataSession d(true, false, "numbers");
    recio::Values v;
    v.integer = -42;
    v.real = -3.5;
    v.numSingle = 7;
    // Bit n stands for response code n + 1. Bits 0, 4 and 10 are therefore codes 1, 5 and 11,
    // written as three two-digit fields: 010511.
    v.numMulti = (1u << 0) | (1u << 4) | (1u << 10);
    d.s.NewKey(7);
    ASSERT_EQ(d.Save(7, v), 0);
    std::string line = ReadBytes(d.path);
    EXPECT_EQ(line.substr(33, 5), "-0042");
    // The real has seven columns with two decimals. The sign takes the first column and zeros fill
    // the gap, so -3.5 becomes -003.50.
    EXPECT_EQ(line.substr(26, 7), "-003.50");
    EXPECT_EQ(line.substr(17, 2), "07");
    EXPECT_EQ(line.substr(19, 6), "010511");
    EXPECT_EQ(line.substr(0, 5), "00007");
}

// A value or serial that does not fit its field, more chosen responses than number fields, or a code
// that no response has, is refused with the entry and value named, and nothing is written.
TEST(RecordIO, ValuesTooWideAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* what;
        int64_t serial;
        recio::Values v;
        const char* expect;
    } cases[8];
    // The minus sign counts towards the width: -12345 needs six characters and the integer field
    // has five.
    cases[0] = {"integer", 5, recio::Values(), "-12345"};
    cases[0].v.integer = -12345;
    cases[1] = {"real", 5, recio::Values(), "123456.78"};
    cases[1].v.real = 123456.78;
    cases[2] = {"date", 5, recio::Values(), "202601011"};
    cases[2].v.date = 202601011;
    cases[3] = {"multiple", 5, recio::Values(), "Q4"};
    // 0xF sets four bits, so four responses are chosen, while the entry has three two-digit fields
    // to hold them.
    cases[3].v.numMulti = 0xF;
    // Here the values are blank and the serial is at fault: six digits for a five-column serial.
    cases[4] = {"serial", 123456, recio::Values(), "123456"};
    cases[5] = {"time", 5, recio::Values(), "1234567"};
    cases[5].v.time = 1234567;
    cases[6] = {"punched code above the responses", 5, recio::Values(), "value 4 of entry Q1"};
    cases[6].v.single = 4;
    // 13 would fit the two columns, so this case shows that a code is checked against the
    // responses and not just against the field width.
    cases[7] = {"number-field code above the responses", 5, recio::Values(), "value 13 of entry Q3"};
    cases[7].v.numSingle = 13;
    for (const Case& c : cases) {
        // A new session and an empty file for each case mean that the final check for an empty
        // file concerns this case alone.
        DataSession d(true, false, "toowide");
        BoxHost host({"O"});
        d.s.NewKey(c.serial);
        EXPECT_EQ(d.Save(c.serial, c.v), -1) << c.what;
        ASSERT_EQ(host.Count(), 1u) << c.what;
        EXPECT_NE(host.Text(0).find(c.expect), std::string::npos) << host.Text(0);
        EXPECT_NE(host.Text(0).find("not been saved"), std::string::npos);
        EXPECT_EQ(ReadBytes(d.path), "") << c.what;
    }
}

// Follows how many cards a record takes in three situations. The saves append to one file, so the
// later checks cut the file at the new record's nFirst.
TEST(RecordIO, CardsOnlyWithDataAndFullWidthOnPartialData) {
    DataSession d(true, true, "cards");
    DDS* dds = d.s.dds;
    recio::Values v;
    v.single = 2; // card 1 only
    d.s.NewKey(3);
    ASSERT_EQ(d.Save(3, v), 0);
    // The line is serial 00003, card number 01, three blanks and then the punch 2. Trailing blanks
    // are dropped, and card 2 is left out because it has no data.
    EXPECT_EQ(ReadBytes(d.path), "0000301   2\r\n");
    // All used cards optional and blank: the first used card alone.
    lpads->nCardType[0] = CARD_OPTIONAL;
    d.s.NewKey(4);
    ASSERT_EQ(d.Save(4, recio::Values()), 0);
    EXPECT_EQ(ReadBytes(d.path).substr(dds->key.nFirst), "0000401\r\n");
    // Partial data keeps every used card at full width.
    dds->bPartialData = 1;
    // The same blank values as for serial 4 now give two lines. Serial and card number take 7
    // columns and 73 blanks fill each card up to 80.
    d.s.NewKey(5);
    ASSERT_EQ(d.Save(5, recio::Values()), 0);
    std::string tail = ReadBytes(d.path).substr(dds->key.nFirst);
    EXPECT_EQ(tail, "0000501" + std::string(73, ' ') + "\r\n" + "0000502" + std::string(73, ' ') + "\r\n");
}

namespace {

// One more item: a verbatim entry with its text in the store.
void AddVerbatimItem(DDS* dds, const wchar_t* text) {
    IDS* grown = (IDS*)realloc(dds->pdsAll, (dds->nPdsAll + 1) * sizeof(IDS));
    dds->pdsAll = grown;
    IDS& v = dds->pdsAll[dds->nPdsAll++];
    memset(&v, 0, sizeof v);
    v.nFirstLocation = -1;
    v.nValueType = VALUE_VERBATIM;
    v.nKind = 2;
    v.nState = 3;
    // The new value sits at the current end of the buffer, so its offset has to be taken before
    // nValueSize grows by 4.
    v.nValueOffset = dds->nValueSize;
    strcpy(v.szName, "Why");
    dds->lpValues = (unsigned char*)realloc(dds->lpValues, dds->nValueSize + 4);
    // The four value bytes hold the text's position in the store, not the text. It is 0 because
    // the text is copied to the start of the store below.
    int32_t at = 0;
    memcpy(dds->lpValues + dds->nValueSize, &at, 4);
    dds->nValueSize += 4;
    dds->hglbVerbatim = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10240);
    // Counted in wide characters: 5120 of two bytes each make the 10240 bytes allocated above.
    dds->nVerbatimAlloc = 5120;
    // A movable block is reached through a handle, and GlobalLock gives the pointer that is valid
    // until GlobalUnlock.
    wchar_t* store = (wchar_t*)GlobalLock(dds->hglbVerbatim);
    wcscpy(store, text);
    GlobalUnlock(dds->hglbVerbatim);
    dds->bHasVerbatim = 1;
    lpads->nUser = 0;
    // This login is what the tests look for in the user column of the verbatim lines.
    strcpy(lpads->szLogin, "jsmith");
}

} // namespace

// Starts with an empty verbatim file, so the heading line has to be written as well as the
// record's text. The text has quotes and an accented letter to exercise both the CSV quoting and
// the change from wide characters to UTF-8.
TEST(RecordIO, VerbatimLinesGoToTheVerbatimFileWithQuotesDoubled) {
    DataSession d(true, false, "verbatim");
    DDS* dds = d.s.dds;
    AddVerbatimItem(dds, L"He said \"fine\", caf\u00e9");
    std::string verbatimPath = d.dir.Path("Main Verbatim.csv");
    WriteBytes(verbatimPath, "");
    VerbatimFileName(dds);
    HistoryFileName(nullptr, dds);
    // Gives up the handle that DataSession opened, so that DataOpen starts without one.
    CloseHandle(dds->hDataFile);
    dds->hDataFile = INVALID_HANDLE_VALUE;
    ASSERT_EQ(DataOpen(nullptr, dds), 0);
    d.s.NewKey(42);
    d.s.Set(recio::ValuesFor(42));
    // Repeats the state given by AddVerbatimItem after Set has run, so that PackRecord sees the
    // item in state 3 whatever Set did to it.
    dds->pdsAll[dds->nPdsAll - 1].nState = 3;
    ASSERT_EQ(PackRecord(nullptr, dds), 0);
    // Pack and write are called directly because Save passes 0 as the last argument, and this test
    // needs 1.
    ASSERT_EQ(WriteRecord(nullptr, dds, SERIAL_FILE_MAIN, 1), 0);
    ASSERT_EQ(DataClose(nullptr, dds, 1), 0);
    // Opens the file again after DataClose so that the DataSession destructor has a live handle to
    // close.
    dds->hDataFile = CreateFileA(d.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string text = ReadBytes(verbatimPath);
    printf("Verbatim file:\n%s", text.c_str());
    std::string header =
        "\xEF\xBB\xBFSerial,<Date>,<Time>,<User>,<Which>,Entry,Value,<Verbatim>,<VerbatimEntry>\r\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    std::string line = text.substr(header.size());
    EXPECT_EQ(line.substr(0, 6), "00042,");
    EXPECT_NE(line.find(",\"jsmith\","), std::string::npos);
    // Quotes inside a quoted CSV field are written twice, and the accented e becomes the two UTF-8
    // bytes C3 A9.
    EXPECT_NE(line.find(", ,\"He said \"\"fine\"\", caf\xC3\xA9\",\"Why\"\r\n"), std::string::npos) << line;
    // RemoveDirectoryA removes just an empty directory, so the history file has to go first.
    DeleteFileA(dds->szHistoryFile);
    RemoveDirectoryA(d.dir.Path("History").c_str());
}

// Verbatim and History lines are never glued to a line that a write left cut short: the line is ended
// first (and a quoted text left open is closed), once, and told naming the file and the offset.
TEST(RecordIO, VerbatimAndHistoryLinesNeverGlueToACutLine) {
    // A complete start with an even number of quotes, so whether a quoted field is open depends on
    // the tail alone.
    const std::string verbatimHead =
        "\xEF\xBB\xBFSerial,<Date>,<Time>,<User>,<Which>,Entry,Value,<Verbatim>,<VerbatimEntry>\r\n"
        "00001,\"1/2/2026\",\"10:00:00\",\"jsmith\",\"\",\"Why\", ,\"He said \"\"no\"\"\",\"Why\"\r\n";
    const std::string historyHead = "Date,Time,User,Action,Serial,Value,Extra1,Extra2,Extra3\r\n";
    // An odd number of quotes in the tail means that a field is still open and needs a closing
    // quote before CR LF. The tail with the doubled quotes has 2 + 1 + 4 = 7, so it is open
    // although it ends in a quote. The last tail ends in CR LF but has 3, so looking at the final
    // bytes alone would take it for a whole line.
    struct Case {
        const char* name;
        const char* tail;    // what the cut write left
        const char* closing; // what must come before the new lines
    } cases[] = {
        {"whole", "", ""},
        {"cut after a field", "00002,\"1/2/2026\",x", "\r\n"},
        {"cut inside a quoted field", "00002,\"1/2/2026\",\"10:0", "\"\r\n"},
        {"cut after a doubled quote", "00002,\"1/2/2026\",\"a \"\"b\"\"", "\"\r\n"},
        {"cut inside a text of two lines", "00002,\"1/2/2026\",\"first\r\nsec", "\"\r\n"},
        {"cut just after a line break in a text", "00002,\"1/2/2026\",\"first\r\n", "\"\r\n"},
    };
    for (const Case& c : cases) {
        DataSession d(true, false, "verbatim_cut");
        DDS* dds = d.s.dds;
        AddVerbatimItem(dds, L"fine");
        // These two calls fill szVerbatimFile and szHistoryFile, which the writes below use as
        // paths.
        VerbatimFileName(dds);
        HistoryFileName(nullptr, dds);
        const std::string verbatimBefore = verbatimHead + c.tail;
        const std::string historyBefore = historyHead + c.tail;
        WriteBytes(dds->szVerbatimFile, verbatimBefore);
        WriteBytes(dds->szHistoryFile, historyBefore);
        CloseHandle(dds->hDataFile);
        dds->hDataFile = INVALID_HANDLE_VALUE;
        bool cut = c.closing[0] != 0;
        {
            // A cut tail is put in both files, so two boxes are due, the history file's first and
            // the verbatim file's second. The whole case supplies no answers and expects no box.
            BoxHost host(cut ? std::vector<std::string>{"O", "O"} : std::vector<std::string>{});
            ASSERT_EQ(DataOpen(nullptr, dds), 0) << c.name;
            d.s.NewKey(42);
            d.s.Set(recio::ValuesFor(42));
            dds->pdsAll[dds->nPdsAll - 1].nState = 3;
            ASSERT_EQ(PackRecord(nullptr, dds), 0);
            ASSERT_EQ(WriteRecord(nullptr, dds, SERIAL_FILE_MAIN, 1), 0) << c.name;
            ASSERT_EQ(DataClose(nullptr, dds, 1), 0);
            ASSERT_EQ(host.Count(), cut ? 2u : 0u) << c.name;
            if (cut) {
                // rfind with position 0 can match just at the start, so this tests that the box
                // text begins with the file name and offset. The offset is the file's size before
                // the repair, where the closing bytes are added.
                EXPECT_EQ(host.Text(0).rfind(std::string(dds->szHistoryFile) + "\nOffset " +
                                                 std::to_string(historyBefore.size()) + "\n",
                                             0),
                          0u)
                    << host.Text(0);
                EXPECT_EQ(host.Text(1).rfind(std::string(dds->szVerbatimFile) + "\nOffset " +
                                                 std::to_string(verbatimBefore.size()) + "\n",
                                             0),
                          0u)
                    << host.Text(1);
                EXPECT_NE(host.Text(1).find("incomplete line"), std::string::npos);
            }
        }
        dds->hDataFile = CreateFileA(d.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        std::string verbatim = ReadBytes(dds->szVerbatimFile);
        // The old bytes must stay as they were, followed by the closing bytes once and then
        // directly by the new line.
        std::string expectStart = verbatimBefore + c.closing + "00042,";
        EXPECT_EQ(verbatim.substr(0, expectStart.size()), expectStart) << c.name << "\n" << Show(verbatim);
        EXPECT_EQ(verbatim.substr(verbatim.size() - 8), ",\"Why\"\r\n") << c.name;
        std::string history = ReadBytes(dds->szHistoryFile);
        expectStart = historyBefore + c.closing + "\"";
        EXPECT_EQ(history.substr(0, expectStart.size()), expectStart) << c.name << "\n" << Show(history);
        // The open and close lines follow, each whole: the cut is ended once only.
        EXPECT_NE(history.find("\"Data open\""), std::string::npos);
        EXPECT_NE(history.find("\"Data close\""), std::string::npos);
        EXPECT_EQ(history.substr(history.size() - 2), "\r\n");
        // Doubled quotes add two, so an even total shows that no quoted field was left open.
        EXPECT_EQ(std::count(history.begin(), history.end(), '"') % 2, 0) << c.name;
        EXPECT_EQ(std::count(verbatim.begin(), verbatim.end(), '"') % 2, 0) << c.name;
        DeleteFileA(dds->szHistoryFile);
        RemoveDirectoryA(d.dir.Path("History").c_str());
    }
}

// Four real processes append 250 records each to one data file at the same time.
TEST(RecordIO, FourCopiesAppendWithoutLosingOrMixingRecords) {
    recio::Session s(true, false);
    ScratchDir dir("append4");
    std::string path = dir.Path("Main.asc");
    std::string history = dir.Path("Main asc History.csv");
    WriteBytes(path, "");
    strcpy(lpads->szStartDir, dir.Dir().c_str());
    const int kCopies = 4, kEach = 250;
    std::vector<PROCESS_INFORMATION> procs;
    DWORD t0 = GetTickCount();
    for (int i = 0; i < kCopies; ++i) {
        char cmd[1024];
        // The children start at serials 1, 251, 501 and 751 and take 250 each, which covers 1 to
        // 1000 without a shared serial.
        snprintf(cmd, sizeof cmd, "\"%s\\recio_append_child.exe\" \"%s\" \"%s\" %d %d", ZARPO_BINARY_DIR,
                 path.c_str(), history.c_str(), 1 + i * kEach, kEach);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            << cmd;
        procs.push_back(pi);
    }
    for (auto& pi : procs) {
        ASSERT_EQ(WaitForSingleObject(pi.hProcess, 300000), WAIT_OBJECT_0);
        // Starts at a value other than 0, so a failed GetExitCodeProcess cannot pass for success.
        DWORD code = 99;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    DWORD took = GetTickCount() - t0;
    DDS* dds = s.dds;
    strcpy(dds->szDataFile, path.c_str());
    dds->hDataFile = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(SerialScanMain(nullptr, dds, 1), 0);
    EXPECT_EQ(dds->szScanReport[0], 0) << "the scan found faults";
    ASSERT_EQ(dds->nSerialMain, 1000);
    std::vector<SerialItem> rows(1000);
    // The count was asserted to be 1000 just before, so the copy stays within the index. A private
    // copy is needed because the rows are sorted differently later.
    memcpy(rows.data(), GlobalLock(dds->hglbSerialMain), 1000 * sizeof(SerialItem));
    GlobalUnlock(dds->hglbSerialMain);
    int intact = 0;
    for (int i = 0; i < 1000; ++i) {
        // The index is in serial order, so row i must hold serial i + 1; a lost or doubled record
        // would shift the rows.
        ASSERT_EQ(rows[i].nSerial, i + 1);
        dds->key = rows[i];
        s.Set(recio::Values());
        ASSERT_EQ(ReadRecord(nullptr, dds, SERIAL_FILE_MAIN), 0);
        UnpackRecord(nullptr, dds);
        if (s.Get() == recio::ValuesFor(i + 1)) ++intact;
    }
    // Ordered by first byte, it is enough to compare neighbours: if two ranges overlap anywhere,
    // some neighbouring pair does too. Equality counts as overlap because nLast belongs to the
    // record.
    std::sort(rows.begin(), rows.end(),
              [](const SerialItem& a, const SerialItem& b) { return a.nFirst < b.nFirst; });
    int overlaps = 0;
    for (int i = 1; i < 1000; ++i)
        if (rows[i].nFirst <= rows[i - 1].nLast) ++overlaps;
    size_t size = ReadBytes(path).size();
    EXPECT_EQ(intact, 1000);
    EXPECT_EQ(overlaps, 0);
    // The file must end with the last byte of its last record, so no partial append is left behind
    // it.
    EXPECT_EQ((int32_t)size, rows.back().nLast + 1);
    std::string hist = ReadBytes(history);
    int opens = 0, closes = 0;
    // Counts by searching again from one byte past each hit. One open and one close line are
    // expected from each of the four children.
    for (size_t at = hist.find("\"Data open\""); at != std::string::npos;
         at = hist.find("\"Data open\"", at + 1))
        ++opens;
    for (size_t at = hist.find("\"Data close\""); at != std::string::npos;
         at = hist.find("\"Data close\"", at + 1))
        ++closes;
    EXPECT_EQ(opens, 4);
    EXPECT_EQ(closes, 4);
    printf("4 copies x 250 appends in %lu ms: file %zu bytes, %d records indexed by the scan, %d read back "
           "intact, "
           "%d overlapping ranges; History: %d \"Data open\" and %d \"Data close\" lines\n",
           (unsigned long)took, size, dds->nSerialMain, intact, overlaps, opens, closes);
    CloseHandle(dds->hDataFile);
    dds->hDataFile = INVALID_HANDLE_VALUE;
}

// Another copy holds the file's end past the append lock's tries: the box says the file could not be
// locked, with the system's reason, never that the connection was lost; Cancel leaves the file as it
// was, and the record is saved once the end is free.
TEST(RecordIO, AppendWhileAnotherCopyHoldsTheEndSaysTheFileIsLocked) {
    DataSession d(true, false, "append_busy");
    d.s.NewKey(1);
    ASSERT_EQ(d.Save(1, recio::ValuesFor(1)), 0);
    const std::string before = ReadBytes(d.path);
    char reason[300] = "";
    // Takes the lock error's wording from the system, so the expected text follows the language of
    // Windows on the test machine.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_LOCK_VIOLATION,
                   0, reason, sizeof reason, nullptr);
    std::string lockReason = reason;
    // System messages end in CR LF, which the box text does not carry at this point.
    while (!lockReason.empty() &&
           (lockReason.back() == '\n' || lockReason.back() == '\r' || lockReason.back() == ' '))
        lockReason.pop_back();
    SetWaitPercent(10);
    // Windows allows locks on bytes past the end of a file. Holding from the current size onwards
    // blocks an append while leaving record 1 unlocked.
    PROCESS_INFORMATION holder = HoldRange(d.dir, d.path, (long)before.size(), 1000000, 60000);
    {
        BoxHost host({"C"});
        d.s.NewKey(2);
        EXPECT_EQ(d.Save(2, recio::ValuesFor(2)), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Seen()[0].title, "M00146");
        EXPECT_EQ(host.Text(0), d.path + "\n" + lockReason +
                                    "\nUnable to lock the file shown above.  The system message that follows "
                                    "the file name gives the reason.  Please retry when ready.");
    }
    EXPECT_EQ(ReadBytes(d.path), before);
    // Windows releases a process's file locks when it ends, which frees the end of the file for
    // the second try.
    TerminateProcess(holder.hProcess, 0);
    EndChild(holder);
    {
        // No answers are supplied, and the count of 0 below shows that the save went through
        // without a box.
        BoxHost none;
        d.s.NewKey(2);
        ASSERT_EQ(d.Save(2, recio::ValuesFor(2)), 0);
        EXPECT_EQ(none.Count(), 0u);
    }
    SetWaitPercent(100);
    int result;
    EXPECT_EQ(d.Read(d.s.dds->key, &result), recio::ValuesFor(2));
    // The record begins exactly at the old size, so the refused try left no bytes or gap behind.
    EXPECT_EQ(d.s.dds->key.nFirst, (int32_t)before.size());
}

// A record held for updating that has grown while another copy holds the file's end: Cancel leaves it at
// its old place and still held (no other copy can take it), and the file as it was; once the end is free
// the record moves to the end and its old place is wiped.
TEST(RecordIO, GrownRecordNotAppendedKeepsItsPlaceAndItsLock) {
    DataSession d(true, false, "append_held");
    DDS* dds = d.s.dds;
    recio::Values a = recio::ValuesFor(101);
    a.text = "short";
    a.time = MISSING_LONG;
    d.s.NewKey(101);
    ASSERT_EQ(d.Save(101, a), 0);
    SerialItem first = dds->key;
    // A record behind 101 ensures that its longer version has to move to the end.
    d.s.NewKey(102);
    ASSERT_EQ(d.Save(102, recio::ValuesFor(102)), 0);
    const std::string before = ReadBytes(d.path);
    recio::Values longer = a;
    longer.text = "longtext";
    longer.time = 235959;
    longer.integer = -9998;

    dds->key = first;
    // LockDataRecord must find the key marked as not held; the mark is expected to be 1 from then
    // on, even after the refused save.
    dds->key.bLocked = 0;
    ASSERT_EQ(LockDataRecord(nullptr, dds, &dds->key, 0), 0);
    SetWaitPercent(10);
    PROCESS_INFORMATION end = HoldRange(d.dir, d.path, (long)before.size(), 1000000, 60000);
    {
        BoxHost host({"C"});
        // NewKey is not called here, since the save has to work on the held key of the existing
        // record.
        EXPECT_EQ(d.Save(101, longer), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Seen()[0].title, "M00146");
    }
    TerminateProcess(end.hProcess, 0);
    EndChild(end);
    EXPECT_EQ(ReadBytes(d.path), before);
    // The key must still describe the old copy. The retry below relies on it to find the range to
    // wipe and the lock it holds.
    EXPECT_EQ(dds->key.nFileKind, SERIAL_FILE_MAIN);
    EXPECT_EQ(dds->key.nFirst, 0);
    EXPECT_EQ(dds->key.nLast, first.nLast);
    EXPECT_EQ(dds->key.bLocked, 1);
    // Another copy is refused the record's bytes (the child ends with 4 when it cannot lock them).
    char cmd[1024];
    // The child is given offset 0 and a length of nLast + 1, which is exactly the old range of
    // record 101.
    snprintf(cmd, sizeof cmd, "\"%s\\recio_lock_child.exe\" \"%s\" 0 %ld 0 \"%s\"", ZARPO_BINARY_DIR,
             d.path.c_str(), (long)first.nLast + 1, d.dir.Path("other.txt").c_str());
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION other = {};
    ASSERT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &other))
        << cmd;
    ASSERT_EQ(WaitForSingleObject(other.hProcess, 120000), WAIT_OBJECT_0);
    // Starts at 0 so that the expected 4 can come just from the child.
    DWORD code = 0;
    GetExitCodeProcess(other.hProcess, &code);
    EndChild(other);
    EXPECT_EQ(code, 4u);

    {
        BoxHost none;
        ASSERT_EQ(d.Save(101, longer), 0);
        EXPECT_EQ(none.Count(), 0u);
    }
    SetWaitPercent(100);
    EXPECT_EQ(dds->key.nFirst, (int32_t)before.size());
    const std::string after = ReadBytes(d.path);
    // The range begins at 0 and is nLast + 1 bytes long. Taking off two for CR LF leaves nLast - 1
    // blanks.
    EXPECT_EQ(after.substr(0, first.nLast + 1), std::string(first.nLast - 1, ' ') + "\r\n");
    // Record 102 lies between the wiped range and the new copy and must be unchanged byte for
    // byte.
    EXPECT_EQ(after.substr(first.nLast + 1, before.size() - first.nLast - 1), before.substr(first.nLast + 1));
    int result;
    EXPECT_EQ(d.Read(dds->key, &result), longer);
}
