// The partial file's serial list: its order, the scan that follows the file as other stations change
// it, the loading of one partial record and the share of a questionnaire reached.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/settings.h"
#include "fixtures/sample/sample_session.h"
#include "records/partial_file.h"
#include "records/record_locks.h"
#include "support/box_host.h"
#include "support/lock_child.h"

namespace {

std::vector<int64_t> Serials(DDS* dds) {
    std::vector<int64_t> out;
    if (dds->hglbSerialPart == nullptr) return out;
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
    for (int r = 0; r < dds->nSerialPart; ++r)
        out.push_back(rows[r].nSerial);
    GlobalUnlock(dds->hglbSerialPart);
    return out;
}

std::string Line(int64_t serial) {
    return sample::RecordLine(sample::Row{serial, 1, "0555"});
}

std::string Blank() {
    return std::string(sample::kColumns, ' ') + "\r\n";
}

} // namespace

// Inserting keeps descending serial order with unread rows (below 0) at the end; a serial already
// listed returns 1 and changes nothing.
TEST(PartialList, InsertOrder) {
    sample::Session s("partial_insert");
    ASSERT_TRUE(s.ok);
    struct Case {
        std::vector<int64_t> inserts;
        std::vector<int> results;
        std::vector<int64_t> rows;
        int64_t high;
    } cases[] = {
        {{5, 9, 7}, {0, 0, 0}, {9, 7, 5}, 9},
        {{5, 9, 7, 7}, {0, 0, 0, 1}, {9, 7, 5}, 9},
        {{3, -1, 6, -1, 2}, {0, 0, 0, 0, 0}, {6, 3, 2, -1, -1}, 6},
        {{-1, 4, 8}, {0, 0, 0}, {8, 4, -1}, 8},
    };
    for (const Case& c : cases) {
        s.dds->nSerialPart = 0;
        s.dds->nHighPartial = 0;
        for (size_t i = 0; i < c.inserts.size(); ++i) {
            s.dds->key = SerialItem{};
            s.dds->key.nSerial = c.inserts[i];
            EXPECT_EQ(SerialInsertPart(nullptr, s.dds), c.results[i]) << i;
        }
        EXPECT_EQ(Serials(s.dds), c.rows);
        EXPECT_EQ(s.dds->nHighPartial, c.high);
    }
    EXPECT_EQ(s.dds->nSerialPartAlloc, 512);
}

// The scan lists the file's records as other stations append, finish, hold and cut it.
TEST(PartialList, ScanFollowsTheFile) {
    sample::Session s("partial_scan");
    ASSERT_TRUE(s.ok);
    SetWaitPercent(10);
    BoxHost host;
    ASSERT_EQ(PartialRecordSize(s.dds), sample::kLine);
    WriteBytes(s.partialPath, Line(30) + Line(10) + Line(20));
    ASSERT_EQ(SerialScanPart(nullptr, s.dds), 0);
    EXPECT_EQ(Serials(s.dds), (std::vector<int64_t>{30, 20, 10}));
    EXPECT_EQ(s.dds->nPartScanned, 3);

    // Appended: a new record and a finished (blanked) one, which is not listed.
    ASSERT_EQ(PartialFileClose(nullptr, s.dds, 0), 0);
    WriteBytes(s.partialPath, Line(30) + Line(10) + Line(20) + Line(40) + Blank());
    ASSERT_EQ(SerialScanPart(nullptr, s.dds), 0);
    EXPECT_EQ(Serials(s.dds), (std::vector<int64_t>{40, 30, 20, 10}));
    EXPECT_EQ(s.dds->nPartScanned, 5);

    // A record held by another process while it is scanned: listed as -1, read at the next scan.
    ASSERT_EQ(PartialFileClose(nullptr, s.dds, 0), 0);
    WriteBytes(s.partialPath, Line(30) + Line(10) + Line(20) + Line(40) + Blank() + Line(50));
    PROCESS_INFORMATION child = HoldRange(s.dir, s.partialPath, 5 * sample::kLine, sample::kLine, 2500);
    ASSERT_EQ(SerialScanPart(nullptr, s.dds), 0);
    EXPECT_EQ(Serials(s.dds), (std::vector<int64_t>{40, 30, 20, 10, -1}));
    EXPECT_EQ(s.dds->nPartUnusable, 1);
    EndChild(child);
    ASSERT_EQ(SerialScanPart(nullptr, s.dds), 0);
    EXPECT_EQ(Serials(s.dds), (std::vector<int64_t>{50, 40, 30, 20, 10}));
    EXPECT_EQ(s.dds->nPartUnusable, 0);
    EXPECT_EQ(s.dds->nHighPartial, 50);

    // Cut shorter than what was scanned: the list starts again from the file.
    ASSERT_EQ(PartialFileClose(nullptr, s.dds, 0), 0);
    WriteBytes(s.partialPath, Line(30) + Line(10));
    ASSERT_EQ(SerialScanPart(nullptr, s.dds), 0);
    EXPECT_EQ(Serials(s.dds), (std::vector<int64_t>{30, 10}));
    EXPECT_EQ(s.dds->nPartScanned, 2);
    EXPECT_EQ(host.Count(), 0u);
    SetWaitPercent(100);
}

// Loading one partial record: each result.
TEST(PartialList, LoadResults) {
    sample::Session s("partial_load");
    ASSERT_TRUE(s.ok);
    SetWaitPercent(10);
    WriteBytes(s.partialPath, Line(30) + Blank() + Line(20) + Line(60));
    BoxHost host;
    ASSERT_EQ(PartialFileOpen(nullptr, s.dds, 0), 0);
    auto load = [&](int64_t serial, int record) {
        s.dds->key = SerialItem{};
        s.dds->key.nSerial = serial;
        s.dds->key.nFirst = record * sample::kLine;
        s.dds->key.nLast = record * sample::kLine + sample::kLine - 1;
        s.dds->key.nFileKind = SERIAL_FILE_PARTIAL;
        return PartialRecordLoad(nullptr, s.dds);
    };
    EXPECT_EQ(load(0, 0), -1) << "serial 0";
    EXPECT_EQ(load(10, 1), -4) << "a finished partial";
    EXPECT_EQ(load(20, 3), -5) << "another record at the place";
    PROCESS_INFORMATION child = HoldRange(s.dir, s.partialPath, 2 * sample::kLine, sample::kLine, 2500);
    EXPECT_EQ(load(20, 2), -2) << "held by another process";
    EXPECT_EQ(s.dds->key.nSerial, -1);
    EndChild(child);
    ASSERT_EQ(load(20, 2), 0);
    EXPECT_EQ(s.dds->key.nSerial, 20);
    EXPECT_TRUE(s.dds->key.bLocked);
    EXPECT_EQ(UnlockDataRecord(nullptr, s.dds, &s.dds->key), 0);
    EXPECT_EQ(host.Count(), 0u);
    SetWaitPercent(100);
}

// The share of the questions up to an entry: a sample-point entry starts the count, system entries
// are not counted, the end entry ends it.
TEST(PartialList, PercentCompleted) {
    sample::Session s("partial_percent");
    ASSERT_TRUE(s.ok);
    struct Case {
        const char* name;
        double percent;
    } cases[] = {{"REGION", 100.0 / 3}, {"TELNUM", 200.0 / 3}, {"Q1", 100},
                 {"ZZZSST", 100},       {"NOSUCH", 0},         {"ZZZLQN", 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(PercentCompleted(s.dds, c.name), c.percent, 1e-9) << c.name;
}
