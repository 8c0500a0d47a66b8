// The sample index file: header checks, the areas in memory, the status written after a call, the
// index entry lock between processes and the record written back after a call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fixtures/sample/sample_session.h"
#include "records/record_io.h"
#include "records/record_locks.h"
#include "records/sample_index.h"
#include "support/box_host.h"
#include "support/lock_child.h"

// Each fault of a header gives its box and refuses the file; good version 2 and 3 files pass silently.
TEST(SampleIndex, HeaderFaultsGiveTheirBox) {
    sample::Session s("zsp_header");
    ASSERT_TRUE(s.ok);
    struct Case {
        const char* what;
        sample::Zsp zsp;
        const char* box; // nullptr: accepted without a box
    };
    // Starts each case from a default header, the one accepted in the first case, so a refusal can
    // be put down to the change the case makes.
    auto with = [](auto change) {
        sample::Zsp z;
        change(z);
        return z;
    };
    const Case cases[] = {
        {"version 3", sample::Zsp(), nullptr},
        {"version 2", with([](sample::Zsp& z) { z.version = 2; }), nullptr},
        {"version 1", with([](sample::Zsp& z) { z.version = 1; }),
         "The sample index file should be rebuilt\r\nOld sample index version number found"},
        {"version 4", with([](sample::Zsp& z) { z.version = 4; }),
         "You need to use a later version of this program\r\nNewer sample index version number found"},
        {"two TELNUM keys", with([](sample::Zsp& z) { z.telnums = 2; }),
         "Faulty sample index file, please rebuild\r\nNumber of TELNUM entries does not match project"},
        {"status size 5", with([](sample::Zsp& z) { z.statusSize = 5; }),
         "Faulty sample index file, please rebuild\r\nStatus size incorrect"},
        {"index size 9", with([](sample::Zsp& z) { z.indexSize = 9; }),
         "Faulty sample index file, please rebuild\r\nRecord size incorrect"},
        {"F 41 in version 3", with([](sample::Zsp& z) { z.fixedSize = 41; }),
         "Faulty sample index file, please rebuild\r\nFixed entry size incorrect"},
        {"F 40 in version 2", with([](sample::Zsp& z) {
             // A version 2 file stores 24-byte fixed entries, so 40, the width they get in memory,
             // is wrong here: the size check has to go by the version.
             z.version = 2;
             z.fixedSize = 40;
         }),
         "Faulty sample index file, please rebuild\r\nFixed entry size incorrect"},
        {"header size 100", with([](sample::Zsp& z) { z.headerSize = 100; }),
         "Faulty sample index file, please rebuild\r\nHeader too short"},
        {"N below 0", with([](sample::Zsp& z) { z.records = -1; }),
         "Faulty sample index file, please rebuild\r\nNumber of sample records incorrect"},
        {"file cut short", with([](sample::Zsp& z) { z.cut = 10; }),
         "Faulty sample index file, please rebuild\r\nThe file ends before its areas"},
        {"N past the end", with([](sample::Zsp& z) { z.records = 9; }),
         "Faulty sample index file, please rebuild\r\nThe file ends before its areas"},
        {"another entry than the marked one", with([](sample::Zsp& z) { z.pointNames = {"Q1"}; }),
         "sample point entries selected when it was built do not match"},
        {"two points, one marked", with([](sample::Zsp& z) {
             // Count and names change together so that the header agrees with itself; it is
             // refused because the project marks REGION alone.
             z.points = 2;
             z.pointNames = {"REGION", "Q1"};
         }),
         "sample point entries selected when it was built do not match"},
    };
    for (const Case& c : cases) {
        // Six rows are written whatever the header claims, so an N of 9 asks for three records
        // more than the areas hold.
        ASSERT_TRUE(s.Sample(sample::Rows(6), c.zsp)) << c.what;
        BoxHost host(c.box == nullptr ? std::vector<std::string>{} : std::vector<std::string>{"O"});
        int result = SampleIndexCheck(nullptr, s.dds);
        if (c.box == nullptr) {
            EXPECT_EQ(result, 0) << c.what;
            EXPECT_EQ(host.Count(), 0u) << c.what;
            EXPECT_EQ(s.dds->nSamplePoints, 1) << c.what;
            EXPECT_EQ(s.dds->nSamplePointRow[0], s.Row("REGION")) << c.what;
            EXPECT_EQ(SampleHeaderOf(s.dds)->nTelNums, 1) << c.what;
            continue;
        }
        EXPECT_EQ(result, -1) << c.what;
        ASSERT_EQ(host.Count(), 1u) << c.what;
        EXPECT_NE(host.Text(0).find(c.box), std::string::npos) << c.what << ": " << host.Text(0);
        printf("%-34s -> %s\n", c.what, host.Text(0).c_str());
    }
    // A file of 4 bytes holds no header at all.
    s.Close();
    // The bytes are written by hand, as Sample would build a whole file. Opening the 4 bytes still
    // succeeds; it is the check that refuses them, with the same message as a header size of 100.
    sample::WriteFileBytes(s.indexPath, std::string(4, '\3'));
    ASSERT_EQ(SampleIndexOpen(nullptr, &s.dds->vovev, 0, 1), 0);
    BoxHost host({"O"});
    EXPECT_EQ(SampleIndexCheck(nullptr, s.dds), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("Header too short"), std::string::npos);
}

// A version 2 file's 24-byte fixed entries are read as 40-byte entries whose second and third keys
// are 0; searches find serials and numbers, and a key of 0 never matches.
TEST(SampleIndex, Version2EntriesWidenAndSearchesFindThem) {
    sample::Session s("zsp_v2");
    ASSERT_TRUE(s.ok);
    auto rows = sample::Rows(5);
    rows[3].phone = ""; // key 0
    sample::Zsp v2;
    v2.version = 2;
    // Both versions hold the same rows and face the same expected values: once loaded, nothing in
    // an entry tells its reader which version the file had.
    for (const sample::Zsp& zsp : {v2, sample::Zsp()}) {
        ASSERT_TRUE(s.Sample(rows, zsp));
        BoxHost host;
        ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
        ASSERT_EQ(SampleStatusRead(nullptr, s.dds), 0);
        // Sizes count the areas in memory: 5 status entries of 4 bytes are 20. The fixed area must
        // be 5 * 40 = 200 bytes even for version 2, whose file holds 5 * 24 = 120.
        EXPECT_EQ(s.dds->nSampleStatusSize, 5 * 4);
        ASSERT_EQ(s.dds->nSampleFixedSize, 5 * 40);
        for (int i = 0; i < 5; ++i) {
            const SampleFixed3* f = SampleFixedAt(s.dds, i);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->nSerial, rows[i].serial);
            EXPECT_EQ(f->nPoints[0], rows[i].region);
            EXPECT_EQ(f->nPoints[1], 0);
            EXPECT_EQ(f->nKeys[0], sample::PhoneKey(rows[i].phone));
            EXPECT_EQ(f->nKeys[1], 0);
            EXPECT_EQ(f->nKeys[2], 0);
            // SampleFixedAt hands out a pointer into a global memory block, so each call is paired
            // with an unlock, and f must not be used after it.
            GlobalUnlock(s.dds->hglbSampleFixed);
        }
        EXPECT_EQ(SampleFindBySerial(nullptr, s.dds, 1003), 2);
        EXPECT_EQ(SampleFindBySerial(nullptr, s.dds, 999), -1);
        EXPECT_EQ(SampleFindByPhone(nullptr, s.dds, sample::PhoneKey(rows[4].phone)), 4);
        // Row 3 does hold key 0, yet the answer is -1 and not 3; otherwise an empty number would
        // find whichever record has no phone.
        EXPECT_EQ(SampleFindByPhone(nullptr, s.dds, 0), -1);
        char text[41];
        // Turns the key back into digits; the text must equal the phone the key was made from, and
        // key 0 must give no digits instead of a 0.
        TelNumText(sample::PhoneKey(rows[4].phone), text, sizeof text);
        EXPECT_STREQ(text, rows[4].phone.c_str());
        TelNumText(0, text, sizeof text);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(host.Count(), 0u);
    }
}

// The status entry after each call result, as the file holds it; attempts stop at 100.
TEST(SampleIndex, StatusBytesAfterEachResult) {
    sample::Session s("zsp_status");
    ASSERT_TRUE(s.ok);
    // An interview and an appointment both leave the record used with outcome 1, while dead and
    // leave take their outcome from nContactResult. For CALL_LEAVE, 99 attempts become 100 and 100
    // stay 100, so the one-byte count does not get near wrapping at 255.
    struct Case {
        int result;
        uint8_t attemptsBefore;
        SampleStatusEntry after; // state, attempts, outcome, previous
    } cases[] = {
        {CALL_INTERVIEW, 0, {SAMPLE_USED, 1, 1, 7}}, {CALL_APPOINTMENT, 4, {SAMPLE_USED, 5, 1, 7}},
        {CALL_DEAD, 2, {SAMPLE_DEAD, 3, 3, 7}},      {CALL_LEAVE, 0, {SAMPLE_FREE, 1, 3, 7}},
        {CALL_LEAVE, 99, {SAMPLE_FREE, 100, 3, 7}},  {CALL_LEAVE, 100, {SAMPLE_FREE, 100, 3, 7}},
    };
    for (const Case& c : cases) {
        auto rows = sample::Rows(4);
        rows[2].attempts = c.attemptsBefore;
        // The outcome before the call has to end up in nPrevious: 7 moves there and, for a dead
        // call, the contact result 3 takes its place.
        rows[2].outcome = 7;
        ASSERT_TRUE(s.Sample(rows));
        BoxHost host;
        ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
        ASSERT_EQ(SampleStatusRead(nullptr, s.dds), 0);
        s.dds->nContactResult = 3;
        ASSERT_EQ(SampleStatusWrite(nullptr, s.dds, 2, c.result), 0);
        SampleStatusEntry got = s.FileStatus(2, 4);
        EXPECT_EQ(got.nState, c.after.nState) << c.result;
        EXPECT_EQ(got.nAttempts, c.after.nAttempts) << c.result;
        EXPECT_EQ(got.nOutcome, c.after.nOutcome) << c.result;
        EXPECT_EQ(got.nPrevious, c.after.nPrevious) << c.result;
        SampleStatusEntry other = s.FileStatus(1, 4);
        EXPECT_EQ(other.nAttempts, 0) << "the neighbour is untouched";
        printf("result %d, attempts %3d before -> state %d attempts %3d outcome %d previous %d\n", c.result,
               c.attemptsBefore, got.nState, got.nAttempts, got.nOutcome, got.nPrevious);
        EXPECT_EQ(host.Count(), 0u);
    }
}

// Another process holding a record's index entry makes this station's lock fail at once, without a
// box; the records beside it lock, read their entry and become the current record.
TEST(SampleIndex, IndexEntryHeldByAnotherProcessFailsAtOnce) {
    sample::Session s("zsp_lock");
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.Sample(sample::Rows(5)));
    BoxHost host;
    ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
    ASSERT_EQ(SampleStatusRead(nullptr, s.dds), 0);
    // Index entries start at byte 160 and take 8 bytes each, so record 2 covers bytes 176 to 183;
    // record 3 begins at 184, just outside the held range.
    PROCESS_INFORMATION child = HoldRange(s.dir, s.indexPath, 160 + 2 * 8, 8, 4000);
    DWORD start = GetTickCount();
    EXPECT_EQ(SampleIndexLock(nullptr, s.dds, 2), -1);
    DWORD took = GetTickCount() - start;
    printf("lock of a held entry failed after %lu ms\n", (unsigned long)took);
    EXPECT_LT(took, 500u);
    EXPECT_EQ(host.Count(), 0u);
    // A lock that succeeds also fills the key: serial and phone key of the record, and its first
    // and last byte in the sample data file. Reading and saving the record go by this key.
    ASSERT_EQ(SampleIndexLock(nullptr, s.dds, 3), 0);
    EXPECT_EQ(s.dds->nSampleRecord, 3);
    EXPECT_EQ(s.dds->key.nSerial, 1004);
    EXPECT_EQ(s.dds->key.nSecond, sample::PhoneKey(sample::Rows(5)[3].phone));
    EXPECT_EQ(s.dds->key.nFirst, 3 * sample::kLine);
    EXPECT_EQ(s.dds->key.nLast, 4 * sample::kLine - 1);
    EXPECT_EQ(s.dds->key.nFileKind, SERIAL_FILE_SAMPLE);
    EXPECT_STREQ(LockStatusText(s.dds), "Index locked");
    EXPECT_EQ(SampleIndexUnlock(nullptr, s.dds, 3), 0);
    EndChild(child);
    EXPECT_EQ(SampleIndexLock(nullptr, s.dds, 2), 0) << "free again once the other process let go";
    EXPECT_EQ(SampleIndexUnlock(nullptr, s.dds, 2), 0);
    EXPECT_EQ(SampleIndexLock(nullptr, s.dds, 5), -1) << "past the last record";
    EXPECT_EQ(host.Count(), 0u);
}

// After a call the record goes back to its place in the sample data file with ZZZSST set; a record
// that grew is appended, and the index entry then names its new place.
TEST(SampleIndex, RecordSavedBackAndIndexEntryRewritten) {
    sample::Session s("zsp_save");
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(s.Sample(sample::Rows(3)));
    BoxHost host;
    ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
    ASSERT_EQ(SampleStatusRead(nullptr, s.dds), 0);
    // The order matters: the lock sets the key to record 1, ReadRecord fetches the bytes the key
    // names, and UnpackRecord works on what was read.
    ASSERT_EQ(SampleIndexLock(nullptr, s.dds, 1), 0);
    ASSERT_EQ(ReadRecord(nullptr, s.dds, SERIAL_FILE_SAMPLE), 0);
    UnpackRecord(nullptr, s.dds);
    SerialItem before = s.dds->key;
    ASSERT_EQ(SampleRecordSave(nullptr, s.dds, CALL_DEAD), 0);
    std::string data = ReadBytes(s.samplePath);
    // An append would give 4 * kLine. The assertion also keeps the offsets read below inside the
    // data.
    ASSERT_EQ(data.size(), 3u * sample::kLine) << "rewritten in place";
    EXPECT_EQ(data.substr(sample::kLine, 5), "01002");
    EXPECT_EQ(data[sample::kLine + 27], '2') << "ZZZSST 2 for a dead record";
    EXPECT_EQ(s.dds->key.nFirst, before.nFirst);

    // Moved elsewhere: the index entry follows the key.
    s.dds->key.nFirst = 9000;
    // nLast is the last byte itself, so 9000 to 9081 is 82 bytes. No data moves; changing the key
    // is enough, since SampleIndexWrite takes the place from it.
    s.dds->key.nLast = 9081;
    ASSERT_EQ(SampleIndexWrite(nullptr, s.dds, 1), 0);
    std::string index = s.Index();
    SampleIndexEntry e;
    // Record 1's entry lies at 160 + 8 = 168. It is copied out because a character buffer need not
    // be aligned for the struct.
    memcpy(&e, index.data() + 160 + 8, 8);
    EXPECT_EQ(e.nFirst, 9000);
    EXPECT_EQ(e.nLast, 9081);
    memcpy(&e, index.data() + 160 + 16, 8);
    EXPECT_EQ(e.nFirst, 2 * sample::kLine) << "the neighbour is untouched";
    EXPECT_EQ(SampleIndexUnlock(nullptr, s.dds, 1), 0);
    EXPECT_EQ(host.Count(), 0u);
}

// The sample-point entries of the header against those the project marks: the same entries in the
// same order pass; another order gives message 464; an entry of the wrong type gives 608 and is left out.
TEST(SampleIndex, SamplePointEntriesFollowTheProject) {
    std::string master = sample::kMaster;
    size_t q2 = master.find("Q [Q2] Rating\nT S\nL 84L0\n");
    // Without this stop the length would be added to npos and wrap round to a small number, and
    // the line would go in at the wrong place.
    ASSERT_NE(q2, std::string::npos);
    // An S E S line after its list marks Q2 as the second sample point, after REGION. The text
    // changed is a copy, so other tests keep the shared master.
    master.insert(q2 + strlen("Q [Q2] Rating\nT S\nL 84L0\n"), "S E S\n");
    sample::Session s("zsp_points", master.c_str());
    ASSERT_TRUE(s.ok);
    struct Case {
        std::vector<std::string> names;
        int result;
        const char* box;
    } cases[] = {
        {{"REGION", "Q2"}, 0, nullptr},
        {{"Q2", "REGION"}, -1, "sample point entries selected when it was built do not match"},
        {{"REGION"}, -1, "sample point entries selected when it was built do not match"},
    };
    for (const Case& c : cases) {
        sample::Zsp zsp;
        // Taking the count from the names makes the REGION-only header valid in itself: it fails
        // because the project marks one point more.
        zsp.points = (int)c.names.size();
        zsp.pointNames = c.names;
        ASSERT_TRUE(s.Sample(sample::Rows(3), zsp));
        BoxHost host(c.box ? std::vector<std::string>{"O"} : std::vector<std::string>{});
        EXPECT_EQ(SampleIndexCheck(nullptr, s.dds), c.result) << c.names[0];
        ASSERT_EQ(host.Count(), c.box ? 1u : 0u) << c.names[0];
        if (c.box) {
            EXPECT_NE(host.Text(0).find(c.box), std::string::npos) << host.Text(0);
        }
        if (c.result == 0) {
            EXPECT_EQ(s.dds->nSamplePoints, 2);
            EXPECT_EQ(s.dds->nSamplePointRow[1], s.Row("Q2"));
        }
    }
}

// A project that marks none takes the header's entries; an entry that is not single-coded is told
// (608) and left out.
TEST(SampleIndex, UnmarkedProjectTakesTheHeadersEntries) {
    std::string master = sample::kMaster;
    // Takes the mark off REGION, so the project names no points. If the line were not there, erase
    // would throw rather than leave the master unchanged.
    master.erase(master.find("S E S\n"), strlen("S E S\n"));
    sample::Session s("zsp_unmarked", master.c_str());
    ASSERT_TRUE(s.ok);
    sample::Zsp zsp;
    zsp.points = 2;
    zsp.pointNames = {"TELNUM", "Q2"};
    ASSERT_TRUE(s.Sample(sample::Rows(3), zsp));
    BoxHost host({"O"});
    EXPECT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("TELNUM"), std::string::npos) << host.Text(0);
    EXPECT_EQ(s.dds->nSamplePoints, 2);
    // The left-out entry keeps its place with row -1 and the count stays 2, so Q2 remains point 1
    // and does not move up. Code that walks the points has to allow for a row of -1.
    EXPECT_EQ(s.dds->nSamplePointRow[0], -1);
    EXPECT_EQ(s.dds->nSamplePointRow[1], s.Row("Q2"));
}
