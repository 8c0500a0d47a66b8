// Paged work-file store: positions, alignment, page cache, write-back and faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "cl/run/cl_messages.h"
#include "cl/run/work_store.h"
#include "cl_run_fixture.h"
#include "support/box_host.h"

namespace {

class WorkStore : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(flinit(lpads), 0); }
    void TearDown() override {
        for (int u = 4; u <= 64; ++u)
            if (lpads->flstore.unit[u].nMode != 0) flclose(lpads, u);
        flterm(lpads);
    }
    int Open(int unit, const std::string& name, int mode) {
        return FLOPEN(lpads, unit, name.c_str(), (int)name.size(), mode);
    }
    ClScratch dir{"store"};
};

TEST_F(WorkStore, WordsAndLongsAlignToEvenOffsets) {
    ASSERT_EQ(Open(4, dir.Path("a.wrk"), FL_CREATE), 0);
    int32_t next = 0;
    ASSERT_EQ(flputchars(lpads, 4, 1, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12, &next), 0);
    EXPECT_EQ(next, 13);
    int16_t w = 0;
    ASSERT_EQ(flgetw(lpads, 4, 4, &w, &next), 0);
    EXPECT_EQ(w, 0x0605); // bytes at positions 5 and 6
    EXPECT_EQ(next, 7);
    int32_t l = 0;
    ASSERT_EQ(flgetl(lpads, 4, 2, &l, &next), 0);
    EXPECT_EQ(l, 0x08070605);
    EXPECT_EQ(next, 9);
    ASSERT_EQ(flgetl(lpads, 4, 5, &l, &next), 0); // already of the form 4k+1
    EXPECT_EQ(next, 9);

    // A word or long never straddles a page: the last word of page 1 sits at 4095.
    ASSERT_EQ(flputw(lpads, 4, 4094, 0x1234, &next), 0);
    EXPECT_EQ(next, 4097);
    ASSERT_EQ(flputl(lpads, 4, 4094, 0x55667788, &next), 0);
    EXPECT_EQ(next, 4101);
    ASSERT_EQ(flclose(lpads, 4), 0);
    std::string bytes = ReadFileBytes(dir.Path("a.wrk"));
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(bytes.substr(4094, 2), std::string("\x34\x12", 2));
    EXPECT_EQ(bytes.substr(4096, 4), std::string("\x88\x77\x66\x55", 4));
}

TEST_F(WorkStore, ReadingBeyondTheEndByMode) {
    // Mode 1 gives zeros and leaves the file alone; mode 3 extends it with zero pages.
    WriteFileBytes(dir.Path("r.wrk"), "abc");
    WriteFileBytes(dir.Path("u.wrk"), "abc");
    ASSERT_EQ(Open(5, dir.Path("r.wrk"), FL_READ), 0);
    ASSERT_EQ(Open(6, dir.Path("u.wrk"), FL_OPEN_OR_CREATE), 0);
    char buf[4] = {1, 1, 1, 1};
    ASSERT_EQ(flgetchars(lpads, 5, 3 * 4096 + 10, buf, 4, nullptr), 0);
    EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
    ASSERT_EQ(flgetchars(lpads, 6, 3 * 4096 + 10, buf, 4, nullptr), 0);
    EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
    uint8_t c = 0;
    ASSERT_EQ(flgetc(lpads, 5, 2, &c, nullptr), 0);
    EXPECT_EQ(c, 'b');
    ASSERT_EQ(flclose(lpads, 5), 0);
    ASSERT_EQ(flclose(lpads, 6), 0);
    EXPECT_EQ(ReadFileBytes(dir.Path("r.wrk")), "abc");
    std::string grown = ReadFileBytes(dir.Path("u.wrk"));
    ASSERT_EQ(grown.size(), 4u * 4096);
    EXPECT_EQ(grown.substr(0, 3), "abc");
    EXPECT_EQ(grown.find_first_not_of('\0', 3), std::string::npos);
}

TEST_F(WorkStore, PartialLastPage) {
    // Mode 3 writes a partial page back whole at once; read-only units (1, and 21 attached) do not.
    std::string text(5000, 'x');
    for (const char* file : {"p1.wrk", "p3.wrk", "p21.wrk"})
        WriteFileBytes(dir.Path(file), text);
    ASSERT_EQ(Open(7, dir.Path("p1.wrk"), FL_READ), 0);
    ASSERT_EQ(Open(8, dir.Path("p3.wrk"), FL_OPEN_OR_CREATE), 0);
    HANDLE h = CreateFileA(dir.Path("p21.wrk").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(flattach(lpads, 9, dir.Path("p21.wrk").c_str(), h, FL_ATTACH_READ), 0);
    for (int unit : {7, 8, 9}) {
        uint8_t c = 0;
        ASSERT_EQ(flgetc(lpads, unit, 5000, &c, nullptr), 0) << unit;
        EXPECT_EQ(c, 'x');
        ASSERT_EQ(flgetc(lpads, unit, 5001, &c, nullptr), 0) << unit;
        EXPECT_EQ(c, 0);
    }
    LARGE_INTEGER size{};
    GetFileSizeEx(lpads->flstore.unit[8].hFile, &size);
    EXPECT_EQ(size.QuadPart, 8192); // at once, before the close
    for (int unit : {7, 8, 9})
        ASSERT_EQ(flclose(lpads, unit), 0);
    CloseHandle(h); // the store never closes an attached handle
    EXPECT_EQ(ReadFileBytes(dir.Path("p1.wrk")).size(), 5000u);
    EXPECT_EQ(ReadFileBytes(dir.Path("p21.wrk")).size(), 5000u);
}

TEST_F(WorkStore, FirstWriteFarIntoANewUnit) {
    ASSERT_EQ(Open(10, dir.Path("far.wrk"), FL_CREATE), 0);
    uint8_t c = 1;
    ASSERT_EQ(flgetc(lpads, 10, 20000, &c, nullptr), 0);
    EXPECT_EQ(c, 0);
    const FLSTORE& st = lpads->flstore;
    EXPECT_EQ(st.page[st.nCurSlot].nPage, 5);
    EXPECT_EQ(st.page[st.nCurSlot].nState, FL_SLOT_ZERO);
    EXPECT_EQ(st.nHead, st.nCurSlot);
    EXPECT_EQ(st.unit[10].nPages, 5);
    LARGE_INTEGER size{};
    GetFileSizeEx(st.unit[10].hFile, &size);
    EXPECT_EQ(size.QuadPart, 5 * 4096); // zero pages 1 to 5 written at once
    ASSERT_EQ(flputc(lpads, 10, 20000, 'Z', nullptr), 0);
    EXPECT_EQ(st.page[st.nCurSlot].nState, FL_SLOT_CHANGED);
    ASSERT_EQ(flclose(lpads, 10), 0);
    std::string bytes = ReadFileBytes(dir.Path("far.wrk"));
    ASSERT_EQ(bytes.size(), 5u * 4096);
    EXPECT_EQ(bytes[19999], 'Z');
}

TEST_F(WorkStore, TemporaryUnitVanishesUnwritten) {
    ASSERT_EQ(FLOPEN(lpads, 56, " ", 1, FL_TEMPORARY), 0);
    std::string name = lpads->flstore.unit[56].szName;
    size_t slash = name.find_last_of('\\');
    EXPECT_EQ(name.substr(slash + 1, 3), "zar");
    ASSERT_TRUE(FileExists(name));
    ASSERT_EQ(flputchars(lpads, 56, 1, "scratch", 7, nullptr), 0);
    EXPECT_EQ(ReadFileBytes(name).find("scratch"), std::string::npos);
    ASSERT_EQ(flclose(lpads, 56), 0);
    EXPECT_FALSE(FileExists(name));
    EXPECT_EQ(lpads->flstore.unit[56].nMode, 0);
}

TEST_F(WorkStore, NumbersAndLines) {
    ASSERT_EQ(Open(11, dir.Path("n.wrk"), FL_CREATE), 0);
    int32_t next = 0;
    struct {
        int32_t width, value;
        const char* text;
    } nums[] = {{5, 42, "00042"}, {3, 123456, "456"}, {1, 7, "7"}, {4, 0, "0000"}};
    int32_t at = 1;
    for (const auto& n : nums) {
        ASSERT_EQ(flputnum(lpads, 11, at, n.width, n.value, &next), 0);
        char buf[16] = "";
        ASSERT_EQ(flgetchars(lpads, 11, at, buf, n.width, nullptr), 0);
        EXPECT_EQ(std::string(buf, (size_t)n.width), n.text);
        EXPECT_EQ(next, at + n.width);
        at = next;
    }
    ASSERT_EQ(flputline(lpads, 11, 100, "  123abc", 8, &next), 0);
    EXPECT_EQ(next, 110);
    ASSERT_EQ(flputchars(lpads, 11, next, "XYZ\n", 4, &next), 0);

    char line[12];
    ASSERT_EQ(flgetline(lpads, 11, 100, line, sizeof line, &next), 0);
    EXPECT_EQ(std::string(line, sizeof line), "  123abc    "); // CR became a blank, rest blanks
    EXPECT_EQ(next, 110);
    ASSERT_EQ(flgetline(lpads, 11, next, line, 2, &next), 0); // longer line: the rest passed over
    EXPECT_EQ(std::string(line, 2), "XY");
    EXPECT_EQ(next, 114);
    EXPECT_EQ(flgetline(lpads, 11, next, line, sizeof line, &next), -1); // zeros: no LF before a NUL

    int32_t value = 0;
    ASSERT_EQ(flgetnum(lpads, 11, 100, 0, &value, &next), 0);
    EXPECT_EQ(value, 123);
    EXPECT_EQ(next, 105); // the 'a'
    ASSERT_EQ(flgetnum(lpads, 11, 100, 4, &value, &next), 0);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(next, 104);
}

TEST_F(WorkStore, FaultsWithoutARun) {
    // No run record: each fault is a CL error box with 'Q' after the severity letter.
    ASSERT_EQ(lpads->lpclvars, nullptr);
    BoxHost host({"O", "O", "O", "O", "O", "O"});
    EXPECT_EQ(Open(3, dir.Path("x"), FL_CREATE), -1);
    EXPECT_EQ(Open(65, dir.Path("x"), FL_CREATE), -1);
    EXPECT_EQ(Open(12, dir.Path("x"), 4), -1);
    EXPECT_EQ(Open(12, std::string(260, 'n'), FL_CREATE), -1);
    uint8_t c;
    EXPECT_EQ(flgetc(lpads, 12, 1, &c, nullptr), -1); // unit not open
    EXPECT_EQ(flputc(lpads, 12, 0, 'a', nullptr), -1);
    ASSERT_EQ(host.Count(), 6u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(host.Text(i), "PQ235 Disk error, faulty call to FLOPEN") << i;
    EXPECT_EQ(host.Text(4), "PQ234 Disk error, faulty address (get)");
    EXPECT_EQ(host.Text(5), "PQ238 Disk error, faulty address (put)");
    EXPECT_FALSE(FileExists(dir.Path("x")));
}

TEST_F(WorkStore, FaultsGoToTheRunListingAndBox) {
    CurrentRun run(0);
    std::string log = dir.Path("faults.log");
    run->hLog = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    strcpy(run->szLogFile, log.c_str());
    {
        BoxHost host({"O", "C"});
        uint8_t c;
        EXPECT_EQ(flgetc(lpads, 20, 0, &c, nullptr), -1);
        EXPECT_EQ(run->nStop, CL_RUNNING);
        EXPECT_EQ(flgetchars(lpads, 20, -5, &c, 1, nullptr), -1);
        EXPECT_EQ(run->nStop, CL_STOPPED); // Cancel in the CL error box stops the run
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_EQ(host.Text(0), "PQ234 Disk error, faulty address (get)\r\n");
        EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_OKCANCEL | MB_ICONEXCLAMATION));
    }
    run->nBackground = 1; // background: no box, the log still has the line
    EXPECT_EQ(FLOPEN(lpads, 70, "x", 1, FL_CREATE), -1);
    std::vector<std::string> lines = LogLines(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], ">>PQ234 Disk error, faulty address (get)");
    EXPECT_EQ(lines[2], ">>PQ235 Disk error, faulty call to FLOPEN");
}

TEST_F(WorkStore, FlopenOnAnOpenUnitIsRefusedAndKeepsItsPages) {
    ASSERT_EQ(Open(30, dir.Path("first.wrk"), FL_CREATE), 0);
    ASSERT_EQ(flputchars(lpads, 30, 1, "kept", 4, nullptr), 0);
    {
        BoxHost host({"O"});
        EXPECT_EQ(Open(30, dir.Path("second.wrk"), FL_CREATE), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), "PQ235 Disk error, faulty call to FLOPEN");
    }
    EXPECT_FALSE(FileExists(dir.Path("second.wrk")));
    EXPECT_EQ(lpads->flstore.unit[30].szName, dir.Path("first.wrk"));
    ASSERT_EQ(flputchars(lpads, 30, 5, "!", 1, nullptr), 0);
    ASSERT_EQ(flclose(lpads, 30), 0);
    EXPECT_EQ(ReadFileBytes(dir.Path("first.wrk")).substr(0, 6), std::string("kept!\0", 6));
    EXPECT_EQ(flclose(lpads, 30), -1); // not open
}

TEST_F(WorkStore, AttachOverAnOpenUnitWritesItBackFirst) {
    ASSERT_EQ(Open(50, dir.Path("old.icf"), FL_CREATE), 0);
    ASSERT_EQ(flputchars(lpads, 50, 1, "old data", 8, nullptr), 0);
    WriteFileBytes(dir.Path("new.icf"), "new data");
    HANDLE h = CreateFileA(dir.Path("new.icf").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    {
        BoxHost host({"O"});
        EXPECT_EQ(flattach(lpads, 50, dir.Path("new.icf").c_str(), h, FL_ATTACH_READ), 0);
        EXPECT_EQ(host.Count(), 1u);
    }
    char buf[9] = "";
    ASSERT_EQ(flgetchars(lpads, 50, 1, buf, 8, nullptr), 0);
    EXPECT_EQ(std::string(buf), "new data"); // no stale page of the old file
    EXPECT_EQ(ReadFileBytes(dir.Path("old.icf")).substr(0, 8), "old data");
    ASSERT_EQ(flclose(lpads, 50), 0);
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(h, &flags)); // still open: attached handles belong to the caller
    CloseHandle(h);
}

// Random reads and writes over several units, far more pages than the cache holds, checked against
// a plain in-memory copy of every file, before and after flushing and reopening.
struct Model {
    std::string bytes;
    int32_t pages = 0; // pages the file reaches

    void Touch(int32_t pos, int32_t len) {
        int32_t last = (pos + len - 2) / 4096 + 1;
        if (last > pages) pages = last;
        if ((int32_t)bytes.size() < pages * 4096) bytes.resize((size_t)pages * 4096, '\0');
    }
};

int32_t AlignW(int32_t p) {
    return (p & 1) ? p : p + 1;
}
int32_t AlignL(int32_t p) {
    return p + (5 - p % 4) % 4;
}

struct RandomRun {
    std::mt19937 rng{20261214};
    int64_t compared = 0;
    int ops = 0;

    int32_t Pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

    void Step(int unit, Model& m, int32_t span, bool allowWrite) {
        ++ops;
        int32_t pos = Pick(1, span);
        int op = allowWrite ? Pick(0, 9) : Pick(5, 9);
        int32_t next = 0;
        switch (op) {
        case 0: { // bytes across pages
            int32_t len = Pick(1, 9000);
            std::string data((size_t)len, '\0');
            for (char& ch : data)
                ch = (char)Pick(0, 255);
            ASSERT_EQ(flputchars(lpads, unit, pos, data.data(), len, &next), 0);
            m.Touch(pos, len);
            m.bytes.replace((size_t)pos - 1, (size_t)len, data);
            break;
        }
        case 1: {
            int32_t p = AlignW(pos);
            int16_t w = (int16_t)Pick(-32768, 32767);
            ASSERT_EQ(flputw(lpads, unit, pos, w, &next), 0);
            ASSERT_EQ(next, p + 2);
            m.Touch(p, 2);
            memcpy(&m.bytes[(size_t)p - 1], &w, 2);
            break;
        }
        case 2: {
            int32_t p = AlignL(pos);
            int32_t count = Pick(1, 3000);
            std::vector<int32_t> v((size_t)count);
            for (int32_t& x : v)
                x = Pick(INT32_MIN, INT32_MAX);
            ASSERT_EQ(flputlongs(lpads, unit, pos, v.data(), count, &next), 0);
            ASSERT_EQ(next, p + count * 4);
            m.Touch(p, count * 4);
            memcpy(&m.bytes[(size_t)p - 1], v.data(), (size_t)count * 4);
            break;
        }
        case 3: {
            int32_t p = AlignW(pos);
            int32_t count = Pick(1, 5000);
            std::vector<int16_t> v((size_t)count);
            for (int16_t& x : v)
                x = (int16_t)Pick(-32768, 32767);
            ASSERT_EQ(flputwords(lpads, unit, pos, v.data(), count, &next), 0);
            m.Touch(p, count * 2);
            memcpy(&m.bytes[(size_t)p - 1], v.data(), (size_t)count * 2);
            break;
        }
        case 4: {
            int32_t p = AlignW(pos);
            int32_t count = Pick(1, 3000);
            ASSERT_EQ(flzerowords(lpads, unit, pos, count, &next), 0);
            m.Touch(p, count * 2);
            memset(&m.bytes[(size_t)p - 1], 0, (size_t)count * 2);
            break;
        }
        case 5:
        case 6: {
            int32_t len = Pick(1, 12000);
            std::string got((size_t)len, '\x55');
            ASSERT_EQ(flgetchars(lpads, unit, pos, got.data(), len, &next), 0);
            m.Touch(pos, len);
            ASSERT_EQ(got, m.bytes.substr((size_t)pos - 1, (size_t)len)) << "unit " << unit << " pos " << pos;
            compared += len;
            break;
        }
        case 7: {
            int32_t p = AlignL(pos);
            int32_t v = 0;
            ASSERT_EQ(flgetl(lpads, unit, pos, &v, &next), 0);
            m.Touch(p, 4);
            int32_t want;
            memcpy(&want, &m.bytes[(size_t)p - 1], 4);
            ASSERT_EQ(v, want);
            compared += 4;
            break;
        }
        case 8: {
            int32_t p = AlignW(pos);
            int32_t count = Pick(1, 4000);
            std::vector<int16_t> v((size_t)count);
            ASSERT_EQ(flgetwords(lpads, unit, pos, v.data(), count, &next), 0);
            m.Touch(p, count * 2);
            ASSERT_EQ(memcmp(v.data(), &m.bytes[(size_t)p - 1], (size_t)count * 2), 0);
            compared += count * 2;
            break;
        }
        default: {
            uint8_t c = 0;
            ASSERT_EQ(flgetc(lpads, unit, pos, &c, &next), 0);
            m.Touch(pos, 1);
            ASSERT_EQ(c, (uint8_t)m.bytes[(size_t)pos - 1]);
            compared += 1;
            break;
        }
        }
    }
};

TEST_F(WorkStore, RandomTrafficMatchesAMemoryModel) {
    const int units[] = {4, 15, 33, 47, 50, 64};
    const int32_t span = 90 * 4096; // each unit up to about 92 pages; six units against 64 slots
    Model model[6];
    HANDLE attached = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 6; ++i) {
        std::string name = dir.Path("unit" + std::to_string(units[i]) + ".wrk");
        if (units[i] == 50) {
            attached = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                   nullptr);
            ASSERT_EQ(flattach(lpads, 50, name.c_str(), attached, FL_ATTACH_WRITE), 0);
        } else {
            ASSERT_EQ(Open(units[i], name, FL_CREATE), 0);
        }
    }
    RandomRun r;
    for (int k = 0; k < 12000; ++k) {
        int i = r.Pick(0, 5);
        r.Step(units[i], model[i], span, true);
        if (HasFatalFailure()) return;
    }
    int64_t pagesTotal = 0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(flclose(lpads, units[i]), 0);
        pagesTotal += model[i].pages;
    }
    CloseHandle(attached);
    int64_t fileBytes = 0;
    for (int i = 0; i < 6; ++i) {
        std::string disk = ReadFileBytes(dir.Path("unit" + std::to_string(units[i]) + ".wrk"));
        ASSERT_EQ(disk.size(), (size_t)model[i].pages * 4096) << units[i];
        ASSERT_TRUE(disk == model[i].bytes) << "unit " << units[i] << " differs after close";
        fileBytes += (int64_t)disk.size();
    }
    std::printf("[ store ] 6 units, %lld pages in use against 64 slots, %d operations, %lld bytes read back "
                "and compared\n",
                (long long)pagesTotal, r.ops, (long long)r.compared);
    std::printf("[ store ] after close: %lld file bytes equal to the model, byte for byte\n",
                (long long)fileBytes);

    // Reopen: read-only units and read-write units, more traffic, close, compare again.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(Open(units[i], dir.Path("unit" + std::to_string(units[i]) + ".wrk"),
                       i % 2 == 0 ? FL_READ : FL_OPEN_OR_CREATE),
                  0);
    int64_t before = r.compared;
    for (int k = 0; k < 8000; ++k) {
        int i = r.Pick(0, 5);
        // Reads on read-only units stay within the file (no growth in mode 1).
        r.Step(units[i], model[i], i % 2 == 0 ? model[i].pages * 4096 - 12000 : span, i % 2 == 1);
        if (HasFatalFailure()) return;
    }
    fileBytes = 0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(flclose(lpads, units[i]), 0);
        std::string disk = ReadFileBytes(dir.Path("unit" + std::to_string(units[i]) + ".wrk"));
        ASSERT_EQ(disk.size(), (size_t)model[i].pages * 4096) << units[i];
        ASSERT_TRUE(disk == model[i].bytes) << "unit " << units[i] << " differs after reopening";
        fileBytes += (int64_t)disk.size();
    }
    std::printf("[ store ] reopened (modes 1 and 3): 8000 more operations, %lld bytes compared; after close "
                "%lld file bytes equal to the model\n",
                (long long)(r.compared - before), (long long)fileBytes);
}

} // namespace
