/*
 * Tests an index of record serials held in a global memory block of SerialItem rows. Each test
 * fills dds->key and hands it to SerialListUpdate, then checks the rows, the current row and the
 * counts that the calls leave in the shared DDS. Rows are numbered from 0, list positions from 1,
 * and a row can be on file without being on the list. BoxHost supplies the operator's answers
 * where a look-up asks a question.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datawindow/modes.h"
#include "records/serial_index.h"
#include "support/box_host.h"

namespace {

// Owns one DDS for a test, so an ASSERT that leaves the test early still frees it.
struct IndexSession {
    DDS* dds;
    IndexSession() { dds = DataStructureAlloc(nullptr); }
    ~IndexSession() { DataStructureFree(nullptr, dds); }
    int Add(int64_t serial, int32_t first = 0) {
        dds->key = SerialItem{};
        dds->key.nSerial = serial;
        dds->key.nFirst = first;
        // The range includes its last byte: first 500 gives 500 to 509.
        dds->key.nLast = first + 9;
        return SerialListUpdate(nullptr, dds);
    }
    std::vector<int64_t> Serials() {
        std::vector<int64_t> out;
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
        for (int i = 0; i < dds->nSerialMain; ++i)
            out.push_back(rows[i].nSerial);
        GlobalUnlock(dds->hglbSerialMain);
        return out;
    }
    void SetOnList(int row, int on) {
        SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialMain);
        // The count drops only when the row was on the list, so clearing a row twice takes off
        // one.
        if (rows[row].bOnList && !on) dds->nListCount--;
        rows[row].bOnList = on;
        GlobalUnlock(dds->hglbSerialMain);
    }
};

} // namespace

TEST(SerialIndex, UpdateKeepsSerialOrderAndRefusesDuplicates) {
    IndexSession s;
    EXPECT_EQ(s.Add(10), 0);
    EXPECT_EQ(s.Add(30), 0);
    EXPECT_EQ(s.dds->nSerialRow, 1);
    EXPECT_EQ(s.Add(20), 0);
    EXPECT_EQ(s.dds->nSerialRow, 1);
    // After an insertion nListPos is the number of listed rows, 3, although the new serial went
    // into row 1.
    EXPECT_EQ(s.dds->nListPos, 3);
    EXPECT_EQ(s.Add(5), 0);
    EXPECT_EQ(s.Add(20, 500), 1);
    // The refused duplicate still makes its existing row current, which is where SerialListStore
    // writes below.
    EXPECT_EQ(s.dds->nSerialRow, 2);
    EXPECT_EQ(s.Serials(), (std::vector<int64_t>{5, 10, 20, 30}));
    EXPECT_EQ(s.dds->nHighSerial, 30);
    EXPECT_EQ(s.dds->nListCount, 4);
    // A rewritten record's new range goes into the current row.
    s.dds->key.nFirst = 500;
    s.dds->key.nLast = 520;
    EXPECT_EQ(SerialListStore(nullptr, s.dds), 0);
    ASSERT_EQ(SerialIndexSelect(nullptr, s.dds, 2), 0);
    EXPECT_EQ(s.dds->key.nSerial, 20);
    EXPECT_EQ(s.dds->key.nFirst, 500);
    EXPECT_EQ(s.dds->key.nFileKind, SERIAL_FILE_MAIN);
    // Rows run from 0 to 3, so 4 fails, and the failure clears the key.
    EXPECT_EQ(SerialIndexSelect(nullptr, s.dds, 4), -1);
    EXPECT_EQ(s.dds->key.nSerial, 0);
}

TEST(SerialIndex, GrowsBy512Rows) {
    IndexSession s;
    for (int i = 1; i <= 512; ++i)
        ASSERT_EQ(s.Add(i), 0);
    EXPECT_EQ(s.dds->nSerialMainAlloc, 512);
    ASSERT_EQ(s.Add(513), 0);
    EXPECT_EQ(s.dds->nSerialMainAlloc, 1024);
    EXPECT_EQ(s.dds->nSerialMain, 513);
    EXPECT_EQ(s.Serials().back(), 513);
}

TEST(SerialIndex, FindAndSelectByListPosition) {
    IndexSession s;
    for (int64_t serial : {3, 7, 9, 12})
        s.Add(serial);
    s.SetOnList(1, 0); // 7 is on file but not on the list
    {
        BoxHost host;
        EXPECT_EQ(SerialFind(nullptr, s.dds, 9, -1), 2);
        EXPECT_EQ(SerialFind(nullptr, s.dds, 100, -1), -2);
        EXPECT_EQ(SerialFind(nullptr, s.dds, 12, 0), 3);
        EXPECT_EQ(s.dds->nSerialRow, 3);
        // Serial 12 is in row 3 but third on the list, because row 1 is skipped.
        EXPECT_EQ(s.dds->nListPos, 3);
        EXPECT_EQ(host.Count(), 0u);
    }
    {
        BoxHost host({"O", "O"});
        EXPECT_EQ(SerialFind(nullptr, s.dds, 100, 1), -2); // above the highest: no walk
        EXPECT_EQ(SerialFind(nullptr, s.dds, 8, 1), -2);
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_NE(host.Text(0).find("Serial number 100"), std::string::npos);
    }
    {
        BoxHost host({"N"});
        // -1 means on file but declined by the operator; -2 above means not on file.
        EXPECT_EQ(SerialFind(nullptr, s.dds, 7, 1), -1);
        EXPECT_EQ(s.dds->nListCount, 3);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("Serial number 7"), std::string::npos);
    }
    {
        BoxHost host({"Y"});
        EXPECT_EQ(SerialFind(nullptr, s.dds, 7, 1), 1);
        EXPECT_EQ(s.dds->nListCount, 4);
        EXPECT_EQ(s.dds->nListPos, 2);
    }
    // A marker value: a failed list selection must leave the key alone, unlike SerialIndexSelect.
    s.dds->key.nSerial = 55;
    EXPECT_EQ(SerialListSelect(nullptr, s.dds, 0), -1);
    EXPECT_EQ(SerialListSelect(nullptr, s.dds, 5), -1);
    EXPECT_EQ(s.dds->key.nSerial, 55);
    ASSERT_EQ(SerialListSelect(nullptr, s.dds, 2), 0);
    EXPECT_EQ(s.dds->key.nSerial, 7);
    EXPECT_EQ(s.dds->nListPos, 2);
    EXPECT_EQ(SerialIndexReset(nullptr, s.dds), 0);
    EXPECT_EQ(s.dds->nSerialMain, 0);
    EXPECT_EQ(s.dds->nHighSerial, 0);
}

// A serial changed in place can leave the rows out of order: look-ups and insertions still find what
// a walk through the rows finds.
TEST(SerialIndex, ChangedSerialOutOfOrder) {
    IndexSession s;
    for (int64_t serial : {10, 20, 30, 40})
        s.Add(serial);
    ASSERT_EQ(SerialFind(nullptr, s.dds, 20, 0), 1);
    s.dds->key.nSerial = 50;
    ASSERT_EQ(SerialListStore(nullptr, s.dds), 0);
    // Raised by hand, since a serial above the highest is taken as missing without a walk.
    s.dds->nHighSerial = 50;
    EXPECT_EQ(SerialFind(nullptr, s.dds, 50, -1), 1);
    EXPECT_EQ(SerialFind(nullptr, s.dds, 30, -1), 2);
    EXPECT_EQ(SerialFind(nullptr, s.dds, 40, -1), 3);
    EXPECT_EQ(SerialFind(nullptr, s.dds, 20, -1), -2);
    EXPECT_EQ(s.Add(35), 0);
    // 35 goes in after 30, the last smaller serial, not ahead of 50, the first larger one.
    EXPECT_EQ(s.Serials(), (std::vector<int64_t>{10, 50, 30, 35, 40}));
    EXPECT_EQ(s.Add(50), 1);
    EXPECT_EQ(s.dds->nSerialRow, 1);
    // A scan or a reset puts the rows back in order.
    SerialIndexReset(nullptr, s.dds);
    for (int64_t serial : {5, 15, 25})
        s.Add(serial);
    EXPECT_EQ(SerialFind(nullptr, s.dds, 15, -1), 1);
}
