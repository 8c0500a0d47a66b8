// The whole-text line passes and the line-end search against a byte-by-byte reading of the same
// texts, across the sixteen-byte blocks they take at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/line_scan.h"

namespace {

// Texts of every length to 70 with LFs, a long line and a zero byte placed around block edges.
std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (size_t n = 0; n <= 70; ++n) {
        std::string t(n, 'a');
        for (size_t i = 3; i < n; i += 1 + (i % 7))
            t[i] = i % 5 == 0 ? '\r' : '\n';
        texts.push_back(t);
        for (size_t z : {0u, 15u, 16u, 31u, 47u})
            if (z < n) {
                std::string u = t;
                u[z] = 0;
                texts.push_back(u);
            }
    }
    for (size_t at : {0u, 1u, 15u, 16u, 17u, 40u})
        for (size_t length : {39u, 40u, 41u}) {
            std::string t(at, 'b');
            t += '\n' + std::string(length, 'c') + "\n" + std::string(20, 'd');
            texts.push_back(t);
        }
    return texts;
}

bool PlainByBytes(const std::string& t, size_t longest) {
    size_t start = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == 0) return false;
        if (t[i] != '\n') continue;
        if (i - start > longest) return false;
        start = i + 1;
    }
    return true;
}

int RunEndByBytes(const std::string& t, int p) {
    while (p < (int)t.size() && t[p] != '\r' && t[p] != '\n' && t[p] != 0)
        ++p;
    return p;
}

std::vector<uint32_t> StartsByBytes(const std::string& t, size_t from) {
    std::vector<uint32_t> v;
    for (size_t i = from; i < t.size() && t[i] != 0; ++i)
        if (t[i] == '\n') v.push_back((uint32_t)(i + 1));
    return v;
}

} // namespace

#if defined(__SSE2__) || defined(__i386__)
// The copy of a line as its end is found: the line's bytes then zeros to the block's end, or -1 where
// a zero byte comes first, no end lies within the text, or the copy would not fit its room.
TEST(LineScan, LineCopyGivesTheLineThenZeros) {
    if (!g_sse2) GTEST_SKIP() << "no SSE2 here";
    for (const std::string& t : Texts())
        for (size_t p = 0; p < t.size(); ++p)
            for (size_t room : {15u, 16u, 31u, 32u, 48u, 1000u}) {
                size_t e = (size_t)RunEndByBytes(t, (int)p);
                size_t blocks = (e - p) / 16 + 1;
                bool fits = e < t.size() && t[e] != 0 && p + blocks * 16 <= t.size() && blocks * 16 <= room;
                std::vector<char> out(1100, 'x');
                int n = LineCopyWide(t.data() + p, t.data() + t.size(), out.data(), room);
                ASSERT_EQ(n, fits ? (int)(e - p) : -1)
                    << "length " << t.size() << ", from " << p << ", room " << room;
                if (!fits) continue;
                std::string want = t.substr(p, e - p) + std::string(blocks * 16 - (e - p), '\0');
                ASSERT_EQ(std::string(out.data(), blocks * 16), want) << "from " << p;
                ASSERT_EQ(out[blocks * 16], 'x') << "written past the block";
            }
}
#endif

TEST(LineScan, PassesAgreeWithAByteByByteReading) {
    for (const std::string& t : Texts()) {
        const unsigned char* b = (const unsigned char*)t.data();
        for (size_t longest : {0u, 5u, 40u})
            EXPECT_EQ(LinesPlain(b, t.size(), longest), PlainByBytes(t, longest))
                << "length " << t.size() << ", longest " << longest;
        for (int p = 0; p <= (int)t.size(); ++p)
            ASSERT_EQ(RunEndOfLine(t.data(), p, (int)t.size()), RunEndByBytes(t, p))
                << "length " << t.size() << ", from " << p;
        for (size_t from : {0u, 1u, 17u})
            for (size_t room : {1u, 5u, 16u, 17u, 1024u}) {
                if (from > t.size()) continue;
                std::vector<uint32_t> got;
                size_t next = from;
                uint32_t at[1024];
                while (next < t.size()) {
                    size_t was = next;
                    size_t k = LineStarts(b, next, t.size(), at, room, &next);
                    ASSERT_TRUE(k > 0 || next > was || next >= t.size()) << "no progress";
                    got.insert(got.end(), at, at + k);
                }
                EXPECT_EQ(got, StartsByBytes(t, from))
                    << "length " << t.size() << ", from " << from << ", room " << room;
            }
    }
}
