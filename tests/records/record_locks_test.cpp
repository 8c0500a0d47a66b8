#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/settings.h"
#include "records/record_locks.h"
#include "support/box_host.h"
#include "support/scratch.h"
#include "support/lock_child.h"

namespace {

HANDLE OpenShared(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct LockSession {
    DDS* dds;
    LockSession() { dds = DataStructureAlloc(nullptr); }
    ~LockSession() {
        for (HANDLE* h : {&dds->hDataFile, &dds->hVerbatimFile, &dds->hHistoryFile})
            if (*h != INVALID_HANDLE_VALUE) CloseHandle(*h);
        dds->hDataFile = dds->hVerbatimFile = dds->hHistoryFile = INVALID_HANDLE_VALUE;
        DataStructureFree(nullptr, dds);
    }
};

} // namespace

TEST(RecordLocks, KeysWithoutBytesOrFileAreLockedWithoutTouchingAFile) {
    LockSession s;
    ShowLockStatus(nullptr, s.dds, "before");
    struct Case {
        int32_t last, kind, locked;
        int wantFlag;
    } cases[] = {
        {100, SERIAL_FILE_MAIN, 1, 1}, // already locked
        {0, SERIAL_FILE_MAIN, 0, 0},   // no bytes yet
        {100, SERIAL_FILE_NONE, 0, 0}, // belongs to no file
        {100, SERIAL_FILE_SAMPLE, 0, 1},
    };
    for (const Case& c : cases) {
        SerialItem key = {};
        key.nLast = c.last;
        key.nFileKind = c.kind;
        key.bLocked = c.locked;
        EXPECT_EQ(LockDataRecord(nullptr, s.dds, &key, 0), 0);
        EXPECT_EQ(key.bLocked, c.wantFlag);
    }
    EXPECT_STREQ(LockStatusText(s.dds), "before"); // no range was taken

    SerialItem sample = {};
    sample.nLast = 10;
    sample.nFileKind = SERIAL_FILE_SAMPLE;
    sample.bLocked = 1;
    EXPECT_EQ(UnlockDataRecord(nullptr, s.dds, &sample), 0);
    EXPECT_EQ(sample.bLocked, 0);

    ShowLockStatus(nullptr, s.dds, "kept");
    SerialItem unlocked = {};
    unlocked.nFileKind = SERIAL_FILE_MAIN;
    EXPECT_EQ(UnlockDataRecord(nullptr, s.dds, &unlocked), 0);
    EXPECT_STREQ(LockStatusText(s.dds), "kept");

    BoxHost host({"O", "O"});
    SerialItem odd = {};
    odd.nLast = 10;
    odd.nFileKind = 7;
    EXPECT_EQ(LockDataRecord(nullptr, s.dds, &odd, 0), -1);
    odd.bLocked = 1;
    EXPECT_EQ(UnlockDataRecord(nullptr, s.dds, &odd), -1);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_NE(host.Text(0).find("LockDataRecord"), std::string::npos);
    EXPECT_NE(host.Text(1).find("UnlockDataRecord"), std::string::npos);
}

TEST(RecordLocks, MainRecordLockShowsStatusAndKeepsOtherHandlesOut) {
    ScratchDir dir("locks_main");
    std::string file = dir.Path("Main.asc");
    WriteBytes(file, std::string(300, 'x'));
    LockSession s;
    s.dds->hDataFile = OpenShared(file);
    strcpy(s.dds->szDataFile, file.c_str());
    SerialItem key = {};
    key.nFirst = 100;
    key.nLast = 199;
    key.nFileKind = SERIAL_FILE_MAIN;
    ASSERT_EQ(LockDataRecord(nullptr, s.dds, &key, 0), 0);
    EXPECT_EQ(key.bLocked, 1);
    EXPECT_STREQ(LockStatusText(s.dds), "Main locked");
    HANDLE other = OpenShared(file);
    EXPECT_FALSE(LockFile(other, 150, 0, 1, 0));
    EXPECT_TRUE(LockFile(other, 200, 0, 1, 0)); // the byte after the record is free
    UnlockFile(other, 200, 0, 1, 0);
    EXPECT_EQ(UnlockDataRecord(nullptr, s.dds, &key), 0);
    EXPECT_EQ(key.bLocked, 0);
    EXPECT_STREQ(LockStatusText(s.dds), "");
    EXPECT_TRUE(LockFile(other, 150, 0, 1, 0));
    CloseHandle(other);
}

// Another running copy holds the record: input work may retry, update work is told, appends are silent.
TEST(RecordLocks, RangeHeldByAnotherCopyByMode) {
    ScratchDir dir("locks_modes");
    std::string file = dir.Path("Main.asc");
    WriteBytes(file, std::string(1000, 'x'));
    PROCESS_INFORMATION child = HoldRange(dir, file, 0, 2000, 25000);
    SetWaitPercent(10); // the waits between tries at a tenth of their length
    LockSession s;
    s.dds->hDataFile = OpenShared(file);
    strcpy(s.dds->szDataFile, file.c_str());
    {
        BoxHost host({"R", "C"});
        DWORD t0 = GetTickCount();
        EXPECT_EQ(LockDataRange(nullptr, s.dds, 10, 99, 0), -1);
        DWORD took = GetTickCount() - t0;
        ASSERT_EQ(host.Count(), 2u); // Retry tried all six again
        EXPECT_EQ(host.Seen()[0].type & 0xF, (unsigned)MB_RETRYCANCEL);
        EXPECT_NE(host.Text(0).find("Unable to lock the file shown above"), std::string::npos);
        EXPECT_NE(host.Text(0).find("Main.asc"), std::string::npos);
        EXPECT_GE(took, 550u); // two rounds of 3 seconds at a tenth
    }
    {
        s.dds->bUpdate = 1;
        BoxHost host({"O"});
        EXPECT_EQ(LockDataRange(nullptr, s.dds, 10, 99, 0), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Seen()[0].type & 0xF, (unsigned)MB_OK);
        s.dds->bUpdate = 0;
    }
    {
        BoxHost host;
        s.dds->key.nFirst = 10;
        EXPECT_EQ(LockDataRange(nullptr, s.dds, 10, 99, 1), -1);
        EXPECT_EQ(host.Count(), 0u);
        EXPECT_EQ(s.dds->key.nFirst, 1000); // the range followed the file's end
        EXPECT_EQ(s.dds->key.nLast, 1089);
    }
    SetWaitPercent(100);
    TerminateProcess(child.hProcess, 0);
    EndChild(child);
}

TEST(RecordLocks, VerbatimHeaderLockIsTriedOnceAndHistoryLockNotesTheEnd) {
    ScratchDir dir("locks_side");
    std::string verbatim = dir.Path("Main Verbatim.csv");
    std::string history = dir.Path("Main asc History.csv");
    WriteBytes(verbatim, "abc");
    WriteBytes(history, std::string(77, 'h'));
    LockSession s;
    s.dds->bHasVerbatim = 1;
    s.dds->hVerbatimFile = OpenShared(verbatim);
    s.dds->hHistoryFile = OpenShared(history);
    strcpy(s.dds->szHistoryFile, history.c_str());
    PROCESS_INFORMATION child = HoldRange(dir, verbatim, 9999, 1, 20000);
    int32_t position = 0;
    DWORD t0 = GetTickCount();
    EXPECT_EQ(LockVerbatimRange(nullptr, s.dds, &position), -1);
    EXPECT_LT(GetTickCount() - t0, 150u);
    EXPECT_EQ(position, 0);
    TerminateProcess(child.hProcess, 0);
    EndChild(child);
    position = 3;
    EXPECT_EQ(LockVerbatimRange(nullptr, s.dds, &position), 0);
    EXPECT_EQ(UnlockVerbatimRange(nullptr, s.dds, position), 0);

    ASSERT_EQ(LockHistoryRange(nullptr, s.dds), 0);
    EXPECT_EQ(s.dds->nHistoryLock, 77);
    HANDLE other = OpenShared(history);
    EXPECT_FALSE(LockFile(other, 77 + 999, 0, 1, 0));
    EXPECT_TRUE(LockFile(other, 77 + 1000, 0, 1, 0));
    UnlockFile(other, 77 + 1000, 0, 1, 0);
    CloseHandle(other);
    EXPECT_EQ(UnlockHistoryRange(nullptr, s.dds), 0);
}
