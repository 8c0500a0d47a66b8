// The application record's line-code tables.
#include <gtest/gtest.h>

#include <set>

#include "common/ads.h"

TEST(LineCodes, EachCodeOnceAndFirstLettersLeadToTheirTables) {
    std::multiset<int> c(kLineCodeC, kLineCodeC + 26), k(kLineCodeK, kLineCodeK + 26);
    for (int code = 201; code <= 216; code++)
        EXPECT_EQ(c.count(code), 1u) << code;
    for (int code = 301; code <= 314; code++)
        EXPECT_EQ(k.count(code), 1u) << code;
    EXPECT_EQ(c.count(0), 26u - 16u);
    EXPECT_EQ(k.count(0), 26u - 14u);
    // A few letters by name: "C S" serial, "C U" switches, "K B", first letters C, K, A and I.
    EXPECT_EQ(kLineCodeC['S' - 'A'], 204);
    EXPECT_EQ(kLineCodeC['U' - 'A'], 213);
    EXPECT_EQ(kLineCodeK['B' - 'A'], 301);
    EXPECT_EQ(kLineCodeFirst['C' - 'A'], 1);
    EXPECT_EQ(kLineCodeFirst['K' - 'A'], 7);
    EXPECT_EQ(kLineCodeFirst['A' - 'A'], -1);
    EXPECT_EQ(kLineCodeFirst['I' - 'A'], -1);
    EXPECT_EQ(kLineCodeFirst['Z' - 'A'], 99);
}
