// Fills and clears of every length to 70 at every alignment: exactly their bytes change.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/fill.h"

// Guard bytes of 'x' lie on both sides of the run, and the whole buffer is compared, so a write
// before the start shows up as well as one past the end.
TEST(Fill, RunsChangeTheirBytesAndNoOthers) {
    for (size_t at = 0; at < 4; ++at)
        for (size_t n = 0; n <= 70; ++n) {
            // The longest run ends at byte 3 + 70 = 73 of 100, and for words at 3 + 140 = 143 of
            // 200.
            std::string cleared(100, 'x'), bytes(100, 'x'), words(200, 'x');
            ClearBytes(&cleared[at], n);
            FillBytes(&bytes[at], 'b', n);
            // The count is in words but the offset in bytes, so odd offsets give unaligned words;
            // 0x4241 is stored low byte first, as "AB".
            FillWords(&words[at], 0x4241, n);
            std::string want = std::string(at, 'x') + std::string(n, '\0');
            want += std::string(100 - want.size(), 'x');
            ASSERT_EQ(cleared, want) << "ClearBytes at " << at << ", " << n << " bytes";
            for (char& c : want)
                if (c == 0) c = 'b';
            ASSERT_EQ(bytes, want) << "FillBytes at " << at << ", " << n << " bytes";
            std::string wantWords = std::string(at, 'x');
            for (size_t i = 0; i < n; ++i)
                wantWords += "AB";
            wantWords += std::string(200 - wantWords.size(), 'x');
            ASSERT_EQ(words, wantWords) << "FillWords at " << at << ", " << n << " words";
        }
}
