/*
 * Tests the small text file that keeps the last serial number, from opening and locking to
 * issuing, writing and closing. A VovevDef carries the path, the method and the open handle from
 * call to call. Most tests write the file's bytes first, run the calls, and then compare the
 * return value, the message boxes or the bytes left on disk. A BoxHost has to exist before a call
 * that may open a box, since it supplies the replies and records the texts. The last test lets
 * separate processes share one file and looks for serials given out twice.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "records/side_files.h"
#include "support/box_host.h"
#include "support/scratch.h"

namespace {

// The caller owns the handle in the returned copy and has to close it. The zeroed struct and the
// copy limit of size minus one keep the path terminated. EXPECT is used because ASSERT returns
// without a value and cannot stand in a function that returns one.
VovevDef OpenDef(const std::string& path, int method) {
    VovevDef def = {};
    def.hSerialFile = INVALID_HANDLE_VALUE;
    def.nSerialMethod = method;
    strncpy(def.szSerialFile, path.c_str(), sizeof def.szSerialFile - 1);
    EXPECT_EQ(SerialFileOpen(nullptr, &def, 0, 1), 0);
    return def;
}

} // namespace

TEST(SerialFile, IssueReadsAddsOneAndRewrites) {
    ScratchDir dir("serial_issue");
    std::string path = dir.Path("Demo.zsn");
    WriteBytes(path, "LastIssuedSerial=41\r\n");
    VovevDef def = OpenDef(path, SERIAL_ISSUE);
    // Issuing needs no lock call from the test. It returns the new number, 42, and stores that
    // same number, so the file names the last serial given out, not the next one.
    EXPECT_EQ(SerialFileIssue(nullptr, &def), 42);
    EXPECT_EQ(SerialFileClose(nullptr, &def, 1), 0);
    // Closing resets the handle, so the def does not keep a stale one.
    EXPECT_EQ(def.hSerialFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadBytes(path), "LastIssuedSerial=42\r\n");
}

TEST(SerialFile, ShorterNumberLeavesNoOldTail) {
    ScratchDir dir("serial_tail");
    std::string path = dir.Path("s.zsn");
    WriteBytes(path, "LastSerialUsed=100\r\n");
    VovevDef def = OpenDef(path, SERIAL_REMEMBER);
    ASSERT_EQ(SerialFileLock(nullptr, &def), 0);
    // The new line is one byte shorter than the old. If the file were only overwritten and not
    // cut, the last "\n" of the old line would stay behind.
    EXPECT_EQ(SerialFileWrite(nullptr, &def, 99), 99);
    EXPECT_EQ(SerialFileUnlock(nullptr, &def), 0);
    EXPECT_EQ(SerialFileRead(nullptr, &def), 99);
    SerialFileClose(nullptr, &def, 0);
    EXPECT_EQ(ReadBytes(path), std::string("LastSerialUsed=99\r\n"));
}

// Each content is read once under the given method. The key must belong to the method, the line
// must have its end, and the number must fit 64 bits; blanks around it are allowed. A stored -5 is
// reported and still returned, so a result below zero is not always -1. A stored 0 is valid and
// brings no box.
TEST(SerialFile, FaultyFilesAreReported) {
    struct Case {
        const char* content;
        int method;
        int64_t want;
        std::vector<int> messages;
    } cases[] = {
        {"LastIssuedSerial=41\r\n", SERIAL_REMEMBER, -1, {445, 905}},
        {"Nothing=1\r\n", SERIAL_ISSUE, -1, {905}},
        {"LastIssuedSerial=41", SERIAL_ISSUE, -1, {905}},
        {"LastIssuedSerial=-5\r\n", SERIAL_ISSUE, -5, {905}},
        {"Last", SERIAL_ISSUE, -1, {141}},
        {"LastIssuedSerial=0\r\n", SERIAL_ISSUE, 0, {}},
        {"LastIssuedSerial= 17 \r\n", SERIAL_ISSUE, 17, {}},
        // Not a number: refused, where reading it as 0 or a cut number would issue a serial twice.
        {"LastIssuedSerial=  17xyz\r\n", SERIAL_ISSUE, -1, {960}},
        {"LastIssuedSerial=abc\r\n", SERIAL_ISSUE, -1, {960}},
        {"LastIssuedSerial=\r\n", SERIAL_ISSUE, -1, {960}},
        {"LastIssuedSerial=-\r\n", SERIAL_ISSUE, -1, {960}},
        {"LastIssuedSerial=99999999999999999999\r\n", SERIAL_ISSUE, -1, {960}},
    };
    ScratchDir dir("serial_faults");
    for (const Case& c : cases) {
        std::string path = dir.Path("f.zsn");
        WriteBytes(path, c.content);
        VovevDef def = OpenDef(path, c.method);
        // One reply for each expected message; a case without messages gets none.
        std::vector<std::string> replies(c.messages.size(), "O");
        BoxHost host(replies);
        EXPECT_EQ(SerialFileRead(nullptr, &def), c.want) << c.content;
        // Has to stop the test on a mismatch, because the loop below reads a box text for each
        // expected message.
        ASSERT_EQ(host.Count(), c.messages.size()) << c.content;
        for (size_t i = 0; i < c.messages.size(); ++i) {
            char num[8];
            snprintf(num, sizeof num, "%d", c.messages[i]);
            // The box text ends with the message's own text.
            char text[1001];
            extern int MessageGetText(int, char*, int);
            MessageGetText(c.messages[i], text, sizeof text);
            EXPECT_NE(host.Text(i).find(text), std::string::npos) << c.content << " box " << num;
        }
        SerialFileClose(nullptr, &def, 0);
    }
}

// The file holds the largest signed 64-bit number, so adding one would overflow. Issuing refuses
// with -1 and leaves the file as it was.
TEST(SerialFile, HighestSerialIsNotPassed) {
    ScratchDir dir("serial_top");
    std::string path = dir.Path("top.zsn");
    WriteBytes(path, "LastIssuedSerial=9223372036854775807\r\n");
    VovevDef def = OpenDef(path, SERIAL_ISSUE);
    BoxHost host({"O"});
    EXPECT_EQ(SerialFileIssue(nullptr, &def), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0).rfind(path, 0), 0u);
    EXPECT_NE(host.Text(0).find("highest serial number"), std::string::npos);
    SerialFileClose(nullptr, &def, 0);
    EXPECT_EQ(ReadBytes(path), "LastIssuedSerial=9223372036854775807\r\n");
}

TEST(SerialFile, MissingFileAsksRetryCancel) {
    ScratchDir dir("serial_missing");
    VovevDef def = {};
    // Filled by hand because OpenDef expects the open to succeed.
    def.hSerialFile = INVALID_HANDLE_VALUE;
    strcpy(def.szSerialFile, dir.Path("none.zsn").c_str());
    // The reply "C" cancels; the open then gives up with -1 after a single box.
    BoxHost host({"C"});
    EXPECT_EQ(SerialFileOpen(nullptr, &def, 0, 1), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_RETRYCANCEL | MB_ICONEXCLAMATION));
    EXPECT_EQ(host.Text(0).rfind(def.szSerialFile, 0), 0u);
}

TEST(SerialFile, LockHeldElsewhereIsWaitedForThenReported) {
    ScratchDir dir("serial_lock");
    std::string path = dir.Path("l.zsn");
    WriteBytes(path, "LastIssuedSerial=1\r\n");
    VovevDef holder = OpenDef(path, SERIAL_ISSUE);
    // A second handle on the same file, within the same process, is enough to be shut out by the
    // holder's lock.
    VovevDef def = OpenDef(path, SERIAL_ISSUE);
    ASSERT_EQ(SerialFileLock(nullptr, &holder), 0);
    {
        // The host lives in this block only, so its single reply serves the blocked attempt and
        // not the calls after it.
        BoxHost host({"C"});
        DWORD start = GetTickCount();
        EXPECT_EQ(SerialFileLock(nullptr, &def), -1);
        // The limit lies below 300 because GetTickCount moves in steps of some 10 to 16 ms. The
        // unsigned difference stays right when the counter wraps.
        EXPECT_GE(GetTickCount() - start, 250u); // four tries over about 300 ms
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("Unable to lock the file shown above."), std::string::npos);
    }
    EXPECT_EQ(SerialFileUnlock(nullptr, &holder), 0);
    // The failed attempt leaves def usable: the same handle gets the lock once the holder lets go.
    EXPECT_EQ(SerialFileLock(nullptr, &def), 0);
    EXPECT_EQ(SerialFileUnlock(nullptr, &def), 0);
    SerialFileClose(nullptr, &holder, 0);
    SerialFileClose(nullptr, &def, 0);
}

// Four real processes take 250 serials each from one file at the same time.
TEST(SerialFile, SeveralCopiesNeverIssueTheSameSerial) {
    ScratchDir dir("serial_multi");
    std::string path = dir.Path("multi.zsn");
    WriteBytes(path, "LastIssuedSerial=0\r\n");
    const int kCopies = 4, kEach = 250;
    std::vector<PROCESS_INFORMATION> procs;
    for (int i = 0; i < kCopies; ++i) {
        char cmd[1024];
        // The child is given the serial file, the number of serials to take and its own output
        // file. The quotes keep paths with blanks together.
        snprintf(cmd, sizeof cmd, "\"%s\\serial_issue_child.exe\" \"%s\" %d \"%s\"", ZARPO_BINARY_DIR,
                 path.c_str(), kEach, dir.Path("out" + std::to_string(i) + ".txt").c_str());
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            << cmd;
        procs.push_back(pi);
    }
    // Waiting starts only after all the processes were created; waiting inside the first loop
    // would run them one after another and test nothing.
    for (auto& pi : procs) {
        ASSERT_EQ(WaitForSingleObject(pi.hProcess, 120000), WAIT_OBJECT_0);
        // Preset to a value other than 0, so a failed query cannot pass for a clean exit.
        DWORD code = 99;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    std::set<long long> seen;
    size_t total = 0;
    for (int i = 0; i < kCopies; ++i) {
        FILE* f = fopen(dir.Path("out" + std::to_string(i) + ".txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        long long v;
        while (fscanf(f, "%lld", &v) == 1) {
            seen.insert(v);
            ++total;
        }
        fclose(f);
    }
    EXPECT_EQ(total, 1000u);
    // 4 times 250 numbers, all distinct, with 1 as the lowest and 1000 as the highest, leave room
    // for neither a duplicate nor a gap.
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 1000);
    EXPECT_EQ(ReadBytes(path), "LastIssuedSerial=1000\r\n");
    printf("4 copies issued %zu serials, %zu distinct, from %lld to %lld; file: %s", total, seen.size(),
           *seen.begin(), *seen.rbegin(), ReadBytes(path).c_str());
}
