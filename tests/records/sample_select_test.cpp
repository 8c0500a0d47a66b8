// Choosing the next sample record and retrieving a record by serial or number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/settings.h"
#include "fixtures/sample/sample_session.h"
#include "records/partial_file.h"
#include "records/record_locks.h"
#include "records/sample_index.h"
#include "records/sample_select.h"
#include "support/box_host.h"
#include "support/lock_child.h"

namespace {

// Rows with the given attempts, all free.
std::vector<sample::Row> WithAttempts(const std::vector<int>& attempts) {
    // Position i of the list becomes record i. Counts have to fit in one byte, so the -1 that
    // another test uses for a used record must not be passed here.
    auto rows = sample::Rows((int)attempts.size());
    for (size_t i = 0; i < attempts.size(); ++i)
        rows[i].attempts = (uint8_t)attempts[i];
    return rows;
}

} // namespace

// The Part's example: groups 0: 2, 1: 10, 2: 30 and W 5 give U 1, C 12, K 5, L 0. Over many seeds
// both never-tried records are always candidates, and 3 more come from a window over the 10 tried once.
TEST(SampleSelect, ExampleWindowOverManySeeds) {
    sample::Session s("select_example");
    ASSERT_TRUE(s.ok);
    std::vector<int> attempts;
    // Records 4 and 25 are never tried. Tried once are 1, 5, 9, 13, 17, 21, 29, 33, 37 and 41, as
    // 25 is already taken; the other 30 are tried twice. The groups lie mixed through the file, so
    // a candidate cannot be found by its position alone.
    for (int i = 0; i < 42; ++i)
        attempts.push_back(i % 21 == 4                                                          ? 0
                           : i % 4 == 1 && std::count(attempts.begin(), attempts.end(), 1) < 10 ? 1
                                                                                                : 2);
    ASSERT_EQ(std::count(attempts.begin(), attempts.end(), 0), 2);
    ASSERT_EQ(std::count(attempts.begin(), attempts.end(), 1), 10);
    ASSERT_TRUE(s.Sample(WithAttempts(attempts)));
    BoxHost host;
    ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
    ASSERT_EQ(SampleStatusRead(nullptr, s.dds), 0);
    SampleSelection sel{};
    SampleCounts counts;
    SampleCount(s.dds, &sel, &counts);
    EXPECT_EQ(counts.nTotal, 42);
    EXPECT_EQ(counts.nLeft, 42);
    std::vector<int> onceTried;
    for (int i = 0; i < 42; ++i)
        if (attempts[i] == 1) onceTried.push_back(i);
    std::set<int> starts;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        int32_t out[20];
        SampleWindow w;
        // Asks for 5 candidates with room for 20. The last two values change with each seed and
        // are what moves the window; 300 * 7919 is 2375700, well inside 32 bits.
        int n = SampleCandidates(nullptr, s.dds, &sel, &counts, {5, false, seed * 7919, seed}, {out, 20, &w});
        ASSERT_EQ(w.U, 1);
        ASSERT_EQ(w.C, 12);
        ASSERT_EQ(w.K, 5);
        ASSERT_EQ(w.L, 0);
        ASSERT_EQ(n, 5) << seed;
        std::vector<int> got(out, out + n), fresh, once;
        for (int r : got)
            (attempts[r] == 0 ? fresh : once).push_back(r);
        ASSERT_EQ(fresh.size(), 2u) << "both never-tried records, seed " << seed;
        ASSERT_EQ(once.size(), 3u) << "three tried once, seed " << seed;
        // The three are a window of consecutive once-tried records, wrapping round.
        std::vector<int> places;
        // Turns record numbers into places in onceTried: records 5, 9 and 13 give 1, 2 and 3.
        // Sorting then hides the order in which the candidates came, which this test leaves open.
        for (int r : once)
            places.push_back((int)(std::find(onceTried.begin(), onceTried.end(), r) - onceTried.begin()));
        std::sort(places.begin(), places.end());
        bool straight = places[1] == places[0] + 1 && places[2] == places[1] + 1;
        // A window that runs over the end of the ten comes back to place 0: from 8 it takes 8, 9
        // and 0, from 9 it takes 9, 0 and 1. Sorted, these are 0 8 9 and 0 1 9.
        bool wrapped = (places[0] == 0 && places[1] == 1 && places[2] == 9) ||
                       (places[0] == 0 && places[1] == 8 && places[2] == 9);
        EXPECT_TRUE(straight || wrapped) << places[0] << " " << places[1] << " " << places[2];
        starts.insert(straight ? places[0] : places[2] == 9 && places[1] == 8 ? 8 : 9);
    }
    printf("window starts seen over 300 seeds: %zu of 10\n", starts.size());
    // Ten starts are possible, 0 to 7 straight and 8 and 9 wrapped; asking for 8 leaves room for
    // starts the seeds happen not to reach.
    EXPECT_GE(starts.size(), 8u);
    EXPECT_EQ(host.Count(), 0u);
}

// Counting and windows by case: few free records, attempts past 10, the selection and the quota to-do.
TEST(SampleSelect, CountsAndWindows) {
    sample::Session s("select_cases");
    ASSERT_TRUE(s.ok);
    BoxHost host;
    // Position 0 is region 1, so the 0 in the middle belongs to region 2. Six rows hold two
    // records of that region, and leaving them out gives the 4 of the last case.
    int32_t needed[3] = {4, 0, 1}; // region 2 has no interviews left to do
    SampleToDo todo{};
    todo.nRows = 3;
    todo.bControlled[0] = 1;
    todo.nResponses[0] = 3;
    todo.pNeeded[0] = needed;
    struct Case {
        const char* what;
        std::vector<int> attempts; // -1: used
        SampleSelection sel;
        // Total counts the records that fit the selection, used ones too; left counts the free
        // ones among them. With one of four used that is 4 and 3.
        int total, left;
        SampleWindow w;
        int group10;
    } cases[] = {
        {"3 free, never tried", {0, 0, 0}, {}, 3, 3, {5, 99, 3, 3, -1}, 0},
        {"one used", {0, -1, 0, 0}, {}, 4, 3, {5, 99, 3, 3, -1}, 0},
        {"tried 15 times", {15, 0, 3, 0, 0, 0, 0}, {}, 7, 7, {5, 0, 5, 5, -1}, 1},
        {"region 1 chosen", {0, 0, 0, 0, 0, 0}, {{1, 0, 0, 0}, nullptr}, 2, 2, {5, 99, 2, 2, -1}, 0},
        {"any region, to-do leaves out region 2",
         {0, 0, 0, 0, 0, 0},
         {{0, 0, 0, 0}, &todo},
         4,
         4,
         {5, 99, 4, 4, -1},
         0},
    };
    for (const Case& c : cases) {
        auto rows = sample::Rows((int)c.attempts.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].attempts = (uint8_t)(c.attempts[i] < 0 ? 1 : c.attempts[i]);
            rows[i].state = c.attempts[i] < 0 ? SAMPLE_USED : SAMPLE_FREE;
        }
        ASSERT_TRUE(s.Sample(rows)) << c.what;
        ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
        ASSERT_EQ(SampleStatusRead(nullptr, s.dds), 0);
        SampleCounts counts;
        SampleCount(s.dds, &c.sel, &counts);
        EXPECT_EQ(counts.nTotal, c.total) << c.what;
        EXPECT_EQ(counts.nLeft, c.left) << c.what;
        EXPECT_EQ(counts.nGroup[10], c.group10) << c.what;
        int32_t out[20];
        SampleWindow w;
        int n = SampleCandidates(nullptr, s.dds, &c.sel, &counts, {5, false, 11, 13}, {out, 20, &w});
        EXPECT_EQ(w.U, c.w.U) << c.what;
        EXPECT_EQ(w.C, c.w.C) << c.what;
        EXPECT_EQ(w.K, c.w.K) << c.what;
        EXPECT_EQ(w.L, c.w.L) << c.what;
        EXPECT_EQ(n, c.w.K) << c.what;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(SampleFits(s.dds, &c.sel, out[i])) << c.what;
            EXPECT_NE(rows[out[i]].attempts, 15) << c.what << ": the record tried 15 times is last in line";
        }
        if (c.group10 > 0) {
            // Grouping 15 under 10 must not change the stored count. The entry is read through a
            // pointer into global memory, hence the unlock after it.
            SampleStatusEntry* e = SampleStatusAt(s.dds, 0);
            EXPECT_EQ(e->nAttempts, 15) << "the count itself is kept";
            GlobalUnlock(s.dds->hglbSampleStatus);
        }
    }
    EXPECT_EQ(host.Count(), 0u);
}

// SampleGetNext takes a free record and holds its index entry; with none free it says 454; when every
// free record is held by other processes it stops after trying them all, with a message.
TEST(SampleSelect, GetNextTakesHoldsAndGivesUp) {
    sample::Session s("select_next");
    ASSERT_TRUE(s.ok);
    // The setting is made outside the session and would outlive it, so the end of the test puts
    // 100 back.
    SetWaitPercent(10);
    auto rows = sample::Rows(4);
    rows[0].state = SAMPLE_USED;
    rows[3].state = SAMPLE_DEAD;
    ASSERT_TRUE(s.Sample(rows));
    BoxHost host;
    ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
    SampleSelection sel{};
    int shownLeft = -1;
    // The lambda captures nothing, so it can be passed as a plain function; the address of
    // shownLeft travels through the context pointer and gets the count of free records.
    auto shown = [](void* context, const SampleCounts* counts) { *(int*)context = counts->nLeft; };
    ASSERT_EQ(SampleGetNext(nullptr, s.dds, &sel, shown, &shownLeft), 0);
    EXPECT_EQ(shownLeft, 2);
    int first = s.dds->nSampleRecord;
    EXPECT_TRUE(first == 1 || first == 2) << first;
    EXPECT_EQ(s.dds->key.nSerial, rows[first].serial);
    EXPECT_STREQ(s.dds->szTelNum, rows[first].phone.c_str()) << "the number to dial";
    EXPECT_EQ(TelNumCount(s.dds), 1);
    EXPECT_EQ(s.dds->nTelNumChosen, 1);
    // This station holds it: its next choice is the other one.
    int32_t firstSerial = (int32_t)s.dds->key.nSerial;
    // The first record is not unlocked before this call. Its status is still free, so the held
    // index entry alone has to keep it from being chosen twice.
    ASSERT_EQ(SampleGetNext(nullptr, s.dds, &sel, nullptr, nullptr), 0);
    EXPECT_EQ(s.dds->nSampleRecord, 3 - first);
    EXPECT_NE(s.dds->key.nSerial, firstSerial);
    EXPECT_EQ(host.Count(), 0u);
    // Both free records held: every one is tried, then the choice gives up.
    BoxHost mine({"O"});
    DWORD start = GetTickCount();
    // Records 1 and 2 are both held by now, so no candidate can be locked. The call must end with
    // a box instead of trying for ever.
    EXPECT_EQ(SampleGetNext(nullptr, s.dds, &sel, nullptr, nullptr), -1);
    printf("gave up after %lu ms\n", (unsigned long)(GetTickCount() - start));
    ASSERT_EQ(mine.Count(), 1u);
    EXPECT_NE(mine.Text(0).find("None of the free sample records"), std::string::npos) << mine.Text(0);
    EXPECT_EQ(SampleIndexUnlock(nullptr, s.dds, 1), 0);
    EXPECT_EQ(SampleIndexUnlock(nullptr, s.dds, 2), 0);

    // Held by another process instead: the same.
    PROCESS_INFORMATION a = HoldRange(s.dir, s.indexPath, 160 + 8, 8, 3000, "a.txt");
    // Bytes 168 to 175 and 176 to 183 are the entries of records 1 and 2, so each child holds one
    // record and no free one is left.
    PROCESS_INFORMATION b = HoldRange(s.dir, s.indexPath, 160 + 16, 8, 3000, "b.txt");
    BoxHost held({"O"});
    EXPECT_EQ(SampleGetNext(nullptr, s.dds, &sel, nullptr, nullptr), -1);
    EXPECT_EQ(held.Count(), 1u);
    EndChild(a);
    EndChild(b);

    // Nothing free at all.
    for (auto& r : rows)
        r.state = SAMPLE_USED;
    ASSERT_TRUE(s.Sample(rows));
    BoxHost none({"O"});
    ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
    EXPECT_EQ(SampleGetNext(nullptr, s.dds, &sel, nullptr, nullptr), -1);
    ASSERT_EQ(none.Count(), 1u);
    EXPECT_NE(none.Text(0).find("There are no sample records left for your sample point selections."),
              std::string::npos);
    SetWaitPercent(100);
}

// Retrieval by serial and by number: what each case shows and gives back.
TEST(SampleSelect, RetrievalMessages) {
    sample::Session s("select_retrieve");
    ASSERT_TRUE(s.ok);
    SetWaitPercent(10);
    auto rows = sample::Rows(4);
    rows[1].state = SAMPLE_USED;
    rows[2].state = SAMPLE_DEAD;
    ASSERT_TRUE(s.Sample(rows));
    // A partial record of serial 2002 that another station has since finished (blanked).
    sample::Row partial{2002, 1, "0123"};
    WriteBytes(s.partialPath, sample::RecordLine(partial));
    {
        BoxHost host;
        ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
        // Puts serial 2002 in the list of partial serials while its record still exists. The list
        // stays in memory after the file is closed.
        ASSERT_EQ(SerialScanPart(nullptr, s.dds), 0);
        ASSERT_EQ(s.dds->nSerialPart, 1);
        ASSERT_EQ(PartialFileClose(nullptr, s.dds, 0), 0);
        // Blanks the record after the scan, so the list still names 2002 but the place it points
        // to holds no serial. That difference is what leads to the message that the partial is
        // done.
        WriteBytes(s.partialPath, std::string(sample::kColumns, ' ') + "\r\n");
    }
    struct Case {
        const char* what;
        int64_t serial; // 0: by number
        const char* number;
        std::vector<std::string> replies;
        // A result of -4 means the sample record is retrieved and its index entry held; 0 means
        // nothing was retrieved.
        int result;
        const char* box; // nullptr: none
        // A serial found nowhere gives 95, one that is known but cannot be had gives 96, and a
        // failed search by number leaves 0.
        int code;        // completion code for the Trellan link after it
    } cases[] = {
        {"free sample record", 1001, nullptr, {}, -4, nullptr, 0},
        {"used sample record", 1002, nullptr, {"O"}, 0, "Serial 1002 sample record not found or busy", 96},
        {"dead, not taken",
         1003,
         nullptr,
         {"N"},
         0,
         "This serial is marked as a failed contact, do you still want to retrieve it?",
         96},
        {"dead, taken", 1003, nullptr, {"Y"}, -4, "Serial 1003", 0},
        {"not anywhere", 999, nullptr, {"O"}, 0, "Serial 999 is not found or busy", 95},
        {"partial done", 2002, nullptr, {"O"}, 0, "Serial 2002 partial done", 96},
        {"number of a free record", 0, "0207 0000003", {}, -4, nullptr, 0},
        {"number without digits", 0, "abc", {"O"}, 0, "Number abc was not found", 0},
        {"unknown number", 0, "0999", {"O"}, 0, "Number 0999 was not found", 0},
    };
    for (const Case& c : cases) {
        BoxHost host(c.replies);
        // Cleared each time, or a case that expects 0 would see the code of the case before.
        s.dds->nTrellanCode = 0;
        int result = c.serial != 0 ? RecordRetrieveBySerial(nullptr, s.dds, c.serial)
                                   : RecordRetrieveByNumber(nullptr, s.dds, c.number);
        EXPECT_EQ(result, c.result) << c.what;
        if (c.box == nullptr) {
            EXPECT_EQ(host.Count(), 0u) << c.what;
        } else {
            ASSERT_GE(host.Count(), 1u) << c.what;
            EXPECT_NE(host.Text(0).find(c.box), std::string::npos) << c.what << ": " << host.Text(0);
            printf("%-26s -> %s\n", c.what, host.Text(0).c_str());
            EXPECT_TRUE(host.AllAnswered()) << c.what;
        }
        EXPECT_EQ(s.dds->nTrellanCode, c.code) << c.what;
        if (result == -4) {
            EXPECT_EQ(s.dds->key.nFileKind, SERIAL_FILE_SAMPLE) << c.what;
            EXPECT_EQ(SampleIndexUnlock(nullptr, s.dds, s.dds->nSampleRecord), 0) << c.what;
        }
    }
    SetWaitPercent(100);
}

// An appointment whose interview mark another station holds (its interview runs there, or a station's
// start is checking it) is busy: its partial record is left alone. Once the mark is free it is taken,
// and marked here.
TEST(SampleSelect, AnAppointmentMarkedElsewhereIsBusy) {
    sample::Session s("select_marked");
    ASSERT_TRUE(s.Sample(sample::Rows(2)));
    // Serial 1002 now stands in both files, as sample record 1 and as a partial record, so a
    // retrieval has to go through the partial one.
    WriteBytes(s.partialPath, sample::RecordLine(sample::Rows(2)[1]));
    ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
    // Windows file locks belong to the handle that took them, so a second handle in this process
    // meets the session's locks as another station's would. The sharing flags are needed because
    // the session has the file open.
    HANDLE other = CreateFileA(s.indexPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // The mark is one byte at 0x80000000 plus the record number. Windows lets a range past the end
    // of a file be locked, so the mark does not touch the index entries.
    const DWORD mark = 0x80000001u; // record 1's mark
    ASSERT_TRUE(LockFile(other, mark, 0, 1, 0));
    {
        BoxHost host({"O"});
        s.dds->nTrellanCode = 0;
        EXPECT_EQ(RecordRetrieveBySerial(nullptr, s.dds, 1002), 0);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("Serial 1002 partial locked"), std::string::npos) << host.Text(0);
        EXPECT_EQ(s.dds->nTrellanCode, 96);
    }
    HANDLE partial = CreateFileA(s.partialPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // Taking the lock succeeds only if the refused retrieval left none on the partial record; it
    // is given back so that the next try can have it.
    EXPECT_TRUE(LockFile(partial, 0, 0, sample::kLine, 0)) << "the partial record was held";
    UnlockFile(partial, 0, 0, sample::kLine, 0);
    UnlockFile(other, mark, 0, 1, 0);

    BoxHost quiet;
    EXPECT_EQ(RecordRetrieveBySerial(nullptr, s.dds, 1002), -3);
    EXPECT_EQ(quiet.Count(), 0u);
    EXPECT_FALSE(LockFile(other, mark, 0, 1, 0)) << "marked by this station";
    EXPECT_FALSE(LockFile(partial, 0, 0, sample::kLine, 0)) << "held by this station";
    UnlockDataRecord(nullptr, s.dds, &s.dds->key);
    SampleInterviewMark(s.dds, -1);
    CloseHandle(partial);
    CloseHandle(other);
}
