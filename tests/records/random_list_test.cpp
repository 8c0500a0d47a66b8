#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "records/session.h"
#include "support/box_host.h"

namespace {
std::vector<int> Order(uint32_t a, uint32_t b, int n, int reads) {
    RandomList list = {};
    list.nSeed1 = a;
    list.nSeed2 = b;
    list.nItems = n;
    list.nPermute = 1;
    EXPECT_EQ(GetRandomList(nullptr, RANDOM_CREATE, &list), 0);
    std::vector<int> out;
    for (int i = 0; i < reads; ++i) out.push_back(GetRandomList(nullptr, RANDOM_NEXT, &list));
    GetRandomList(nullptr, RANDOM_FREE, &list);
    EXPECT_EQ(list.pItems, nullptr);
    return out;
}
} // namespace

TEST(GetRandomList, SameSeedSameOrder) {
    EXPECT_EQ(Order(3, 4, 10, 10), Order(7, 0, 10, 10));
    EXPECT_EQ(Order(0, 1, 10, 10), Order(1, 1, 10, 10));
    EXPECT_NE(Order(3, 4, 10, 10), Order(3, 5, 10, 10));
    EXPECT_EQ(Order(9, 9, 1, 1), std::vector<int>{0});
    // The generator is fixed: seed 7 over 10 items always gives this order (worked out by hand from
    // the generator and the placement rule).
    EXPECT_EQ(Order(3, 4, 10, 10), (std::vector<int>{5, 2, 1, 9, 4, 7, 6, 3, 0, 8}));
}

TEST(GetRandomList, IsAPermutationAndWraps) {
    for (int n : {2, 5, 17, 100}) {
        std::vector<int> got = Order(12345, 678, n, n + 2);
        std::vector<int> perm(got.begin(), got.begin() + n);
        std::vector<int> sorted = perm;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < n; ++i) EXPECT_EQ(sorted[i], i);
        EXPECT_EQ(got[n], perm[0]);
        EXPECT_EQ(got[n + 1], perm[1]);
    }
}

TEST(GetRandomList, WithoutPermutationDrawsInRange) {
    RandomList list = {};
    list.nSeed1 = 5;
    list.nItems = 7;
    ASSERT_EQ(GetRandomList(nullptr, RANDOM_CREATE, &list), 0);
    EXPECT_EQ(list.pItems, nullptr);
    for (int i = 0; i < 200; ++i) {
        int r = GetRandomList(nullptr, RANDOM_NEXT, &list);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 7);
    }
}

TEST(GetRandomList, EmptyListAndUnknownOperationAreReported) {
    RandomList list = {};
    list.nPermute = 1;
    BoxHost host({"O", "O", "O"});
    EXPECT_EQ(GetRandomList(nullptr, RANDOM_CREATE, &list), -1);
    EXPECT_EQ(GetRandomList(nullptr, RANDOM_NEXT, &list), -1);
    EXPECT_EQ(GetRandomList(nullptr, 7, &list), -1);
    EXPECT_EQ(host.Count(), 3u);
    EXPECT_EQ(host.Text(2).rfind("GetRandomList\n", 0), 0u);
}
