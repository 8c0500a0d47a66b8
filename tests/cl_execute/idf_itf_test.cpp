// Packed .IDF records and the .ITF page cache.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "cl/run/idf_file.h"
#include "cl/run/itf_cache.h"
#include "cl_execute_fixture.h"

namespace {

std::vector<uint16_t> Pack(const std::vector<int16_t>& record, std::vector<int16_t>& previous) {
    std::vector<int16_t> out((size_t)IdfPackedWords((int32_t)record.size()));
    const int32_t n = IdfPackRecord(record.data(), (int32_t)record.size(), previous.data(), out.data());
    EXPECT_EQ((uint32_t)(uint16_t)out[0] | (uint32_t)(uint16_t)out[1] << 16, (uint32_t)(n - 2));
    return std::vector<uint16_t>(out.begin() + 2, out.begin() + n);
}

std::vector<int16_t> Unpack(const std::vector<uint16_t>& stream, int32_t count,
                            std::vector<int16_t>& previous, int* rc) {
    std::vector<int16_t> out((size_t)count, -1);
    *rc = IdfUnpackRecord(reinterpret_cast<const int16_t*>(stream.data()), (int32_t)stream.size(), count,
                          IDF_LAYOUT, previous.data(), out.data());
    return out;
}

} // namespace

TEST(IdfPacking, ControlWordsOfTheTable) {
    struct Case {
        const char* what;
        std::vector<int16_t> previous, record;
        std::vector<uint16_t> packed;
    };
    std::vector<int16_t> big(20000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (int16_t)(i % 97 + 1);
    // 40 words against fives: literal runs of odd lengths that end before two zeros and before two
    // fives, near misses (5 0, 5 23) inside them, and a literal tail after a copy run.
    const std::vector<int16_t> wide = {1,  2,  3,  0,  0,  0, 0,  4,  0,  5,  0,  6,  0,  7,
                                       5,  5,  5,  5,  5,  8, 9,  10, 11, 12, 13, 14, 15, 16,
                                       17, 18, 19, 20, 21, 0, 22, 5,  23, 24, 25, 26};
    std::vector<uint16_t> widePacked = {0x0003, 1, 2, 3, 0x4004, 0x0007, 4, 0, 5, 0, 6, 0, 7, 0xE005};
    widePacked.insert(widePacked.end(), wide.begin() + 19, wide.end());
    // 8,200 words unlike the previous zeros: a literal run of 8,191, then a literal tail of 9.
    std::vector<uint16_t> longPacked = {0x9FFF};
    longPacked.insert(longPacked.end(), big.begin(), big.begin() + 8200);
    const Case cases[] = {
        {"20,000 words equal to the previous", big, big, {0x7FFF, 0x7FFF, 0x6E22}},
        {"40 words of every run", std::vector<int16_t>(40, 5), wide, widePacked},
        {"8,200 literal words", std::vector<int16_t>(8200),
         std::vector<int16_t>(big.begin(), big.begin() + 8200), longPacked},
        {"ten zeros", std::vector<int16_t>(10), std::vector<int16_t>(10), {0x400A}},
        {"7 0 0 5 against zeros", {0, 0, 0, 0}, {7, 0, 0, 5}, {0x0001, 7, 0xC002, 5}},
        {"a first one-word record", {0}, {9}, {0x8001, 9}},
        {"literal run then copies", {1, 2, 3, 4}, {9, 2, 3, 4}, {0x0001, 9, 0x6003}},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> previous = c.previous;
        EXPECT_EQ(Pack(c.record, previous), c.packed) << c.what;
        EXPECT_EQ(previous, c.record) << c.what;
        // And back.
        std::vector<int16_t> prev2 = c.previous;
        int rc = 0;
        EXPECT_EQ(Unpack(c.packed, (int32_t)c.record.size(), prev2, &rc), c.record) << c.what;
        EXPECT_EQ(rc, 0) << c.what;
    }
}

TEST(IdfPacking, RoundTripOfASequenceStartedAnywhere) {
    // Records packed one after another decode the same; the first one never holds a copy run.
    std::vector<std::vector<int16_t>> records = {{1, 0, 0, 0, 5, 5, 5, 0, 0, 9},
                                                 {1, 0, 0, 0, 5, 5, 6, 0, 0, 9},
                                                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                 {3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
                                                 {3, 3, 0, 3, 3, 0, 3, 3, 0, 1}};
    std::vector<int16_t> previous(10), readBack(10), inPlace(10);
    std::vector<std::vector<uint16_t>> streams;
    for (const auto& r : records)
        streams.push_back(Pack(r, previous));
    for (uint16_t w : streams[0])
        EXPECT_NE(w & 0x6000, 0x6000);
    for (size_t i = 0; i < records.size(); ++i) {
        int rc = 0;
        EXPECT_EQ(Unpack(streams[i], 10, readBack, &rc), records[i]) << i;
        EXPECT_EQ(rc, 0);
        // Unpacked over the previous record itself, as the tables passes read.
        rc = IdfUnpackRecord(reinterpret_cast<const int16_t*>(streams[i].data()), (int32_t)streams[i].size(),
                             10, IDF_LAYOUT, inPlace.data(), inPlace.data());
        EXPECT_EQ(inPlace, records[i]) << i;
        EXPECT_EQ(rc, 0);
    }
    // The same streams one after another, each behind its count, as a tables pass reads a buffer of
    // them: every record whole before the stream's cut, none after a faulty one.
    std::vector<int16_t> stream;
    std::vector<int32_t> ends;
    for (const auto& s : streams) {
        stream.push_back((int16_t)s.size());
        stream.push_back(0);
        stream.insert(stream.end(), s.begin(), s.end());
        ends.push_back((int32_t)stream.size());
    }
    const std::vector<int16_t> zeros(10);
    struct Cut {
        int32_t words, most, records, done;
    };
    const Cut cuts[] = {{ends[4], 13, 5, 5},
                        {ends[4] - 1, 13, 5, 4},
                        {ends[2] + 1, 13, 5, 3},
                        {ends[4], 13, 2, 2},
                        {ends[4], 2, 5, 0}};
    for (const Cut& c : cuts) {
        std::vector<int16_t> out(50, -1);
        int32_t used = -1;
        EXPECT_EQ(
            IdfUnpackRecords(stream.data(), c.words, 10, c.most, zeros.data(), out.data(), c.records, &used),
            c.done)
            << c.words;
        EXPECT_EQ(used, c.done == 0 ? 0 : ends[(size_t)c.done - 1]) << c.words;
        for (int32_t k = 0; k < c.done; ++k)
            EXPECT_EQ(std::vector<int16_t>(out.begin() + k * 10, out.begin() + k * 10 + 10),
                      records[(size_t)k]);
    }
    std::vector<int16_t> faulty = stream;
    faulty[(size_t)ends[1] + 2] = 0x2003; // the third record's first control word: no run kind
    std::vector<int16_t> out(50, -1);
    int32_t used = -1;
    EXPECT_EQ(IdfUnpackRecords(faulty.data(), ends[4], 10, 13, zeros.data(), out.data(), 5, &used), 2);
    EXPECT_EQ(used, ends[1]);
}

TEST(IdfPacking, CorruptStreamsAreRefusedWithoutOverrun) {
    std::vector<int16_t> previous(8, 0);
    const std::vector<std::vector<uint16_t>> bad = {
        {},                // nothing at all
        {0x0009, 1, 2, 3}, // literal run longer than the record
        {0x0004, 1, 2},    // stream ends inside a literal run
        {0x4002},          // ends before the record is whole
        {0x2003, 0x4005},  // bit 13 alone is no run kind
        {0x0000, 0x4008},  // a run of length 0
        {0x8002, 1, 2, 3}, // the tail after the last control word is missing
        {0x7FFF},          // copy run far past the record
    };
    for (const auto& stream : bad) {
        int rc = 0;
        std::vector<int16_t> out = Unpack(stream, 8, previous, &rc);
        EXPECT_EQ(rc, -1) << stream.size();
    }
    EXPECT_EQ(previous, std::vector<int16_t>(8, 0)) << "a refused record is not taken as the previous one";
}

TEST(IdfPacking, HeaderLayout) {
    IDFHEADER h;
    IdfNewHeader(&h, "25.1", 12, 0, 345);
    const auto* b = reinterpret_cast<const uint8_t*>(&h);
    EXPECT_EQ(std::string((const char*)b, 40), "ZZAARR........IIDDFF..SSEERRIIEESS..AA..");
    EXPECT_EQ(std::string((const char*)b + 80, 8), "2025.1..");
    EXPECT_EQ(b[100], 0); // kind 0 while writing
    EXPECT_EQ(b[102], 12);
    EXPECT_EQ(b[106], 4);
    EXPECT_EQ(b[108], 100); // total words: the header alone
    EXPECT_EQ(b[120] | b[121] << 8, 345);
    EXPECT_TRUE(IdfMagicGood(&h));
}

class ItfCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = scratch_.Path("t.itf");
        file_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file_, INVALID_HANDLE_VALUE);
        std::vector<char> header(ITF_HEADER_SIZE, 0);
        DWORD done = 0;
        WriteFile(file_, header.data(), (DWORD)header.size(), &done, nullptr);
        memset(&cache_, 0, sizeof cache_);
    }
    void TearDown() override {
        ItfCacheFree(&cache_);
        CloseHandle(file_);
    }
    std::vector<uint8_t> Bytes() {
        FlushFileBuffers(file_);
        std::string s = ReadFileBytes(path_);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    ClScratch scratch_{"itf"};
    CurrentRun run_;
    std::string path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    ITFCACHE cache_;
};

TEST_F(ItfCacheTest, SlotCounts) {
    EXPECT_EQ(ItfCacheSlots(1, false), 200);
    EXPECT_EQ(ItfCacheSlots(4097, false), 500);
    EXPECT_EQ(ItfCacheSlots(4097, true), 516);
    EXPECT_EQ(ItfCacheSlots(100000, true), 2000);
}

TEST_F(ItfCacheTest, PositionsAndPages) {
    ASSERT_EQ(ItfCacheSetUp(&cache_, run_.get(), file_, 80, false, false), 0);
    // Position 2,049 is word 0 of page 1: its bytes lie at 2048 + 4096.
    cache_.nReg16 = 0x1234;
    ASSERT_EQ(ItfCacheAccess(&cache_, run_.get(), ITF_PUT_16, 2049), 0);
    cache_.nReg16 = 0x5678;
    ASSERT_EQ(ItfCacheAccess(&cache_, run_.get(), ITF_PUT_16, 2048), 0);
    ASSERT_EQ(ItfCacheFlush(&cache_, run_.get()), 0);
    std::vector<uint8_t> b = Bytes();
    ASSERT_GE(b.size(), (size_t)(2048 + 2 * 4096));
    EXPECT_EQ(b[2048 + 4096], 0x34);
    EXPECT_EQ(b[2048 + 4096 + 1], 0x12);
    EXPECT_EQ(b[2048 + 4094], 0x78); // last word of page 0
    // Flush wrote the table space's tail up to page 80 * 512 / 4096 = 10.
    EXPECT_EQ(b.size(), (size_t)(2048 + 11 * 4096));
}

TEST_F(ItfCacheTest, FileGrowsContiguously) {
    ASSERT_EQ(ItfCacheSetUp(&cache_, run_.get(), file_, 40, false, false), 0);
    // Pages 5 and 2 cached and changed; 5 forced out first writes 0, 1, zero pages, 2 from its slot,
    // 3 and 4 zero pages.
    cache_.nReg32 = 0x0A0B0C0D;
    ItfCacheAccess(&cache_, run_.get(), ITF_PUT_32, 5 * 2048 + 1);
    cache_.nReg32 = 0x01020304;
    ItfCacheAccess(&cache_, run_.get(), ITF_PUT_32, 2 * 2048 + 1);
    ASSERT_EQ(ItfCacheFlush(&cache_, run_.get()), 0);
    std::vector<uint8_t> b = Bytes();
    ASSERT_EQ(b.size(), (size_t)(2048 + 6 * 4096));
    EXPECT_EQ(b[2048 + 2 * 4096], 0x04);
    EXPECT_EQ(b[2048 + 5 * 4096], 0x0D);
    for (int p : {0, 1, 3, 4})
        EXPECT_EQ(b[2048 + p * 4096], 0) << p;
}

TEST_F(ItfCacheTest, WritingPageFiveFirstWritesZeroPagesBelowIt) {
    ASSERT_EQ(ItfCacheSetUp(&cache_, run_.get(), file_, 1, false, false), 0);
    // 200 slots: 50 per column. Fill page 5's column (pages 1, 5, 9, ...) so that page 5 is evicted.
    cache_.nReg16 = 7;
    ItfCacheAccess(&cache_, run_.get(), ITF_PUT_16, 5 * 2048 + 1);
    for (int k = 0; k < 50; ++k)
        ItfCacheAccess(&cache_, run_.get(), ITF_GET_16, (9 + 4 * k) * 2048 + 1);
    std::vector<uint8_t> b = Bytes();
    ASSERT_EQ(b.size(), (size_t)(2048 + 6 * 4096)) << "zero pages 0 to 4, then page 5";
    EXPECT_EQ(b[2048 + 5 * 4096], 7);
    EXPECT_EQ(cache_.nHighest, 5);
}

TEST_F(ItfCacheTest, LeastRecentlyUsedCleanSlotIsReusedWithoutWrite) {
    ASSERT_EQ(ItfCacheSetUp(&cache_, run_.get(), file_, 1, false, false), 0);
    // Column 0 (pages 0, 4, 8 ...): 50 slots, all loaded as zero pages of a file that has none.
    for (int k = 0; k < 50; ++k)
        ItfCacheAccess(&cache_, run_.get(), ITF_GET_16, 4 * k * 2048 + 1);
    ItfCacheFlush(&cache_, run_.get());
    ASSERT_EQ(ItfCacheSetUp(&cache_, run_.get(), file_, 1, false, false), 0);
    cache_.nHighest = 196;
    for (int k = 0; k < 50; ++k)
        ItfCacheAccess(&cache_, run_.get(), ITF_GET_16, 4 * k * 2048 + 1);
    const int writes = cache_.nPageWrites;
    ItfCacheAccess(&cache_, run_.get(), ITF_GET_16, 1); // page 0 used again: page 4 is now the oldest
    ItfCacheAccess(&cache_, run_.get(), ITF_GET_16, 200 * 2048 + 1);
    EXPECT_EQ(cache_.nPageWrites, writes);
    int holder = -1;
    for (int s = 0; s < cache_.nSlots; ++s)
        if (cache_.lpPage[s] == 200) holder = s;
    ASSERT_GE(holder, 0);
    EXPECT_EQ(holder, 4) << "the slot that held page 4";
}

// A cell found in the page used last or the one before it, at either side of a page's end; a page
// used earlier is left to the cache, the slot used last unchanged.
TEST_F(ItfCacheTest, NearSlotFindsTheLastTwoPages) {
    ASSERT_EQ(ItfCacheSetUp(&cache_, run_.get(), file_, 1, false, false), 0);
    const double lastOfPage0 = 1.25, firstOfPage1 = 2.5;
    const int32_t end0 = 2045, start1 = 2049; // the last double of page 0, the first of page 1
    cache_.dReg64 = lastOfPage0;
    ItfCacheAccess(&cache_, run_.get(), ITF_ADD_DOUBLE, end0);
    cache_.dReg64 = firstOfPage1;
    ItfCacheAccess(&cache_, run_.get(), ITF_ADD_DOUBLE, start1);
    auto cellAt = [&](int32_t slot, int32_t pos) {
        double d;
        memcpy(&d, cache_.lpSlots + (size_t)slot * ITF_PAGE_SIZE + ((pos - 1) % ITF_PAGE_WORDS) * 2, 8);
        return d;
    };
    for (int round = 0; round < 2; ++round) {
        const int32_t s0 = ItfCacheNearSlot(&cache_, end0);
        ASSERT_GE(s0, 0);
        EXPECT_EQ(cache_.nLastSlot, s0);
        EXPECT_EQ(cellAt(s0, end0), lastOfPage0);
        const int32_t s1 = ItfCacheNearSlot(&cache_, start1);
        ASSERT_GE(s1, 0);
        EXPECT_NE(s1, s0);
        EXPECT_EQ(cellAt(s1, start1), firstOfPage1);
    }
    ItfCacheAccess(&cache_, run_.get(), ITF_GET_DOUBLE, 2 * 2048 + 1); // page 2
    const int32_t last = cache_.nLastSlot;
    EXPECT_EQ(ItfCacheNearSlot(&cache_, end0), -1) << "page 0 was used before the last two";
    EXPECT_EQ(cache_.nLastSlot, last);
    EXPECT_EQ(ItfCacheNearSlot(&cache_, 3 * 2048 + 1), -1) << "page 3 is not held";
}

TEST_F(ItfCacheTest, AccessCodes) {
    ASSERT_EQ(ItfCacheSetUp(&cache_, run_.get(), file_, 1, false, false), 0);
    cache_.fReg32 = 1.5f;
    ItfCacheAccess(&cache_, run_.get(), ITF_ADD_FLOAT, 11);
    ItfCacheAccess(&cache_, run_.get(), ITF_ADD_FLOAT, 11);
    ItfCacheAccess(&cache_, run_.get(), ITF_GET_32, 11);
    EXPECT_FLOAT_EQ(cache_.fReg32, 3.0f);
    cache_.llReg64 = INT64_MIN;
    ItfCacheAccess(&cache_, run_.get(), ITF_PUT_NARROW, 21);
    ItfCacheAccess(&cache_, run_.get(), ITF_GET_32, 21);
    EXPECT_EQ((uint32_t)cache_.nReg32, 0x80000000u);
    cache_.llReg64 = 0;
    ItfCacheAccess(&cache_, run_.get(), ITF_GET_WIDEN, 21);
    EXPECT_EQ(cache_.llReg64, INT64_MIN);
    cache_.dReg64 = 2.25;
    ItfCacheAccess(&cache_, run_.get(), ITF_ADD_DOUBLE, 31);
    ItfCacheAccess(&cache_, run_.get(), ITF_GET_DOUBLE, 31);
    EXPECT_DOUBLE_EQ(cache_.dReg64, 2.25);
    EXPECT_EQ(ItfCacheAccess(&cache_, run_.get(), 43, 31), -1) << "unknown access code";
}
