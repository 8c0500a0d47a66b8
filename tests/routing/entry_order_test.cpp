// Per-record entry order: random blocks fixed by the record's seed, and the entry list rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "routing/entry_order.h"
#include "records/system_entries.h"
#include "routing/routing_support.h"
#include "support/box_host.h"

namespace {

// Q0, three blocks X (A1 A2 / B1 / C1 C2 C3), two blocks Y (D1 / E1), one block Z (Z1), ZZZRAN, LAST.
struct Blocks : RecordFixture {
    int zzzran;
    explicit Blocks(int seedRowOfY = 0) {
        Add("Q0", KIND_QUESTION, VALUE_SINGLE, 3);
        Set("X", 0), Add("A1", KIND_QUESTION, VALUE_SINGLE, 3), Add("A2", KIND_QUESTION, VALUE_SINGLE, 3);
        Set("X", 1);
        // The begin marker is lower case and its end marker upper case. ExpectBlocksKept counts B1
        // among the X blocks, so set names have to match without regard to case.
        Set("x", 0), Add("B1", KIND_QUESTION, VALUE_SINGLE, 3), Set("X", 1);
        Set("X", 0), Add("C1", KIND_QUESTION, VALUE_SINGLE, 3), Add("C2", KIND_QUESTION, VALUE_SINGLE, 3);
        Add("C3", KIND_QUESTION, VALUE_SINGLE, 3), Set("X", 1);
        // Just the first Y begin marker carries the seed row; the second passes none, yet
        // SeedEntryOfASetMarker expects the seed to hold for the whole set.
        Set("Y", 0, seedRowOfY), Add("D1", KIND_QUESTION, VALUE_SINGLE, 3), Set("Y", 1);
        Set("Y", 0), Add("E1", KIND_QUESTION, VALUE_SINGLE, 3), Set("Y", 1);
        Set("Z", 0), Add("Z1", KIND_QUESTION, VALUE_SINGLE, 3), Set("Z", 1);
        zzzran = Add("ZZZRAN", KIND_QUESTION, VALUE_TEXT, 8);
        Add("SEEDY", KIND_QUESTION, VALUE_TEXT, 8);
        Add("LAST", KIND_QUESTION, VALUE_SINGLE, 3);
        BuildLayout();
        BoxHost host;
        // Runs after BuildLayout, which creates the items and resets the system rows to -1.
        ScanSystemEntries(nullptr, dds());
        // With this flag at 0 the written order is kept, as PaperLookKeepsTheWrittenOrder checks,
        // so random order needs it on.
        RoutingOf(dds())->bCapiLook = 1;
    }
    // Place of the item in the present order. It changes when NameListCopy reorders the items, so
    // look it up again after each build.
    int Row(const char* name) {
        for (int i = 0; i < dds()->nPdsAll; ++i)
            if (strcmp(dds()->pdsAll[i].szName, name) == 0) return i;
        return -1;
    }
    // Looks the item up at the time of the call because earlier builds may have moved it. The text
    // has to fit the item's slot, as nothing checks its length.
    void SetText(const char* name, const char* text) {
        int i = Row(name);
        strcpy((char*)Slot(i), text);
        dds()->pdsAll[i].nState = 3;
    }
    // The order for a serial, built afresh.
    std::string OrderFor(int64_t serial) {
        dds()->key.nSerial = serial;
        // Clearing the remembered seed forces a rebuild; otherwise an unchanged seed would leave
        // the present order alone.
        RoutingOf(dds())->nOrderSeed = 0;
        BoxHost host;
        EXPECT_EQ(datawindow::NameListCopy(nullptr, dds()), 0);
        EXPECT_EQ(host.Count(), 0u);
        return Order();
    }
    std::string Order() {
        std::string s;
        for (int i = 0; i < dds()->nPdsAll; ++i)
            s += std::string(i ? " " : "") + dds()->pdsAll[i].szName;
        return s;
    }
};

// The thirteen items as written, places 0 to 12, without the set markers, in the form Order
// produces.
const char* kWritten = "Q0 A1 A2 B1 C1 C2 C3 D1 E1 Z1 ZZZRAN SEEDY LAST";

void ExpectBlocksKept(Blocks& b) {
    EXPECT_EQ(b.Row("A2"), b.Row("A1") + 1);
    EXPECT_EQ(b.Row("C2"), b.Row("C1") + 1);
    EXPECT_EQ(b.Row("C3"), b.Row("C1") + 2);
    EXPECT_EQ(b.Row("Q0"), 0);
    // The blocks hold 2, 1 and 3 questions. In the order C, A, B, for example, C1 lands on 1, A1
    // on 4 and B1 on 6; whichever block comes first must start at 1, right after Q0.
    std::set<int> x = {b.Row("A1"), b.Row("B1"), b.Row("C1")};
    EXPECT_EQ(*x.begin(), 1); // the X blocks share the places 1 to 6
    std::set<int> y = {b.Row("D1"), b.Row("E1")};
    EXPECT_EQ(y, (std::set<int>{7, 8}));
    EXPECT_EQ(b.Row("Z1"), 9); // a block alone keeps its place
    EXPECT_EQ(b.Row("LAST"), 12);
}

TEST(NameListCopy, SameSerialSameOrderOtherSerialOther) {
    Blocks b;
    std::string first = b.OrderFor(17);
    ExpectBlocksKept(b);
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(b.OrderFor(17), first);
    std::set<std::string> orders;
    for (int serial = 1; serial <= 20; ++serial) {
        orders.insert(b.OrderFor(serial));
        ExpectBlocksKept(b);
    }
    // Three X blocks and two Y blocks allow 6 x 2 = 12 orders, so twenty serials should give
    // clearly more than a handful.
    EXPECT_GT(orders.size(), 4u);
    std::string other = b.OrderFor(18);
    printf("serial 17: %s\nserial 17: %s\nserial 18: %s\n", first.c_str(), b.OrderFor(17).c_str(),
           other.c_str());
    EXPECT_NE(first, other);
}

TEST(NameListCopy, ZzzranSeedWinsOverSerial) {
    Blocks b;
    b.SetText("ZZZRAN", "1A2B");
    std::string a = b.OrderFor(5);
    EXPECT_EQ(b.OrderFor(99), a);
    // The text is read as hexadecimal: 1A2B becomes 6699, and neither serial used above plays a
    // part.
    EXPECT_EQ(RoutingOf(b.dds())->nRecordSeed, 0x1A2B);
    b.SetText("ZZZRAN", "00C0FFEE");
    std::string c = b.OrderFor(5);
    printf("ZZZRAN 1A2B: %s\nZZZRAN 00C0FFEE: %s\n", a.c_str(), c.c_str());
    EXPECT_EQ(b.OrderFor(123456), c);
    b.SetText("ZZZRAN", "");
    EXPECT_EQ(b.OrderFor(5), b.OrderFor(5));
    EXPECT_EQ(RoutingOf(b.dds())->nRecordSeed, 5);
}

TEST(NameListCopy, KeptWhileTheSeedIsUnchanged) {
    Blocks b;
    b.OrderFor(3);
    std::string kept = b.Order();
    // Same seed: not rebuilt, even when the rows were disturbed.
    std::swap(b.dds()->pdsAll[0], b.dds()->pdsAll[12]);
    std::string disturbed = b.Order();
    // Called directly because OrderFor would clear the remembered seed and force the rebuild this
    // test rules out.
    EXPECT_EQ(datawindow::NameListCopy(nullptr, b.dds()), 0);
    EXPECT_EQ(b.Order(), disturbed);
    std::swap(b.dds()->pdsAll[0], b.dds()->pdsAll[12]);
    EXPECT_EQ(b.Order(), kept);
}

TEST(NameListCopy, PaperLookKeepsTheWrittenOrder) {
    Blocks b;
    RoutingState* rs = RoutingOf(b.dds());
    rs->bCapiLook = 0;
    b.dds()->key.nSerial = 17;
    EXPECT_EQ(datawindow::NameListCopy(nullptr, b.dds()), 0);
    EXPECT_EQ(b.Order(), kWritten);
    // After a random order, a paper record with another seed gets the written order back.
    rs->bCapiLook = 1;
    b.OrderFor(17);
    rs->bCapiLook = 0;
    b.dds()->key.nSerial = 18;
    EXPECT_EQ(datawindow::NameListCopy(nullptr, b.dds()), 0);
    EXPECT_EQ(b.Order(), kWritten);
}

TEST(NameListCopy, SeedEntryOfASetMarker) {
    Blocks plain;
    // Layout numbers start at 1 and count markers too: the X blocks end at 13, the Y blocks at 19
    // and Z at 22, so ZZZRAN is 23 and SEEDY 24. An item added before SEEDY shifts this number.
    Blocks seeded(24); // layout number of SEEDY
    // Empty or 0: the record seed with the set name's hash, as without a seed entry.
    for (int serial : {4, 5, 6})
        EXPECT_EQ(seeded.OrderFor(serial), plain.OrderFor(serial));
    seeded.SetText("SEEDY", "0");
    EXPECT_EQ(seeded.OrderFor(4), plain.OrderFor(4));
    // A value above 0 fixes the Y blocks whatever the serial.
    seeded.SetText("SEEDY", "FF");
    // Collects the places D1 takes over twelve serials; a single member means that the Y blocks
    // stayed put while the record seed changed.
    std::set<int> d1;
    for (int serial = 1; serial <= 12; ++serial) {
        seeded.OrderFor(serial);
        d1.insert(seeded.Row("D1"));
    }
    EXPECT_EQ(d1.size(), 1u);
}

TEST(NameListCopy, UnbalancedMarkers) {
    {
        RecordFixture f;
        f.Add("Q0", KIND_QUESTION, VALUE_SINGLE, 3);
        f.Set("X", 0), f.Add("A1", KIND_QUESTION, VALUE_SINGLE, 3);
        // A second X begins while the first is still open, which is the missing end that the box
        // reports.
        f.Set("X", 0), f.Add("B1", KIND_QUESTION, VALUE_SINGLE, 3), f.Set("X", 1);
        f.BuildLayout();
        RoutingOf(f.dds())->bCapiLook = 1;
        f.dds()->key.nSerial = 9;
        BoxHost host({"O"});
        EXPECT_EQ(datawindow::NameListCopy(nullptr, f.dds()), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("missing an end random entry"), std::string::npos);
        EXPECT_NE(host.Text(0).find("X"), std::string::npos);
    }
    {
        RecordFixture f;
        f.Add("Q0", KIND_QUESTION, VALUE_SINGLE, 3), f.Set("W", 1);
        // The W end has no begin and the last X end is one too many, so two boxes are expected, in
        // layout order.
        f.Set("X", 0), f.Add("A1", KIND_QUESTION, VALUE_SINGLE, 3), f.Set("X", 1), f.Set("X", 1);
        f.BuildLayout();
        RoutingOf(f.dds())->bCapiLook = 1;
        f.dds()->key.nSerial = 9;
        BoxHost host({"O", "O"});
        EXPECT_EQ(datawindow::NameListCopy(nullptr, f.dds()), -1);
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_NE(host.Text(0).find("missing a begin random entry"), std::string::npos);
        EXPECT_NE(host.Text(0).find("W"), std::string::npos);
        EXPECT_NE(host.Text(1).find("missing a begin random entry"), std::string::npos);
        // The rows are still written.
        EXPECT_STREQ(f.dds()->pdsAll[1].szName, "A1");
    }
}

TEST(EntryListFill, RowsByTheViewOptions) {
    RecordFixture f;
    f.Add("Q1", KIND_QUESTION, VALUE_SINGLE, 3);
    f.Add("F1", KIND_FILTER, 0, 1);
    f.Add("V1", KIND_VARIABLE, VALUE_REAL, 4);
    f.Add("SHOW", KIND_QUESTION, VALUE_DISPLAY, 0);
    f.Add("ZZZEND", KIND_QUESTION, VALUE_SINGLE, 10);
    f.Add("Q2", KIND_QUESTION, VALUE_SINGLE, 3);
    f.Add("V2", KIND_VARIABLE, VALUE_REAL, 4);
    DDS* dds = f.Build();
    RoutingState* rs = RoutingOf(dds);
    SetProgramKind(31);
    struct {
        int filters, variables, display;
        // Item numbers follow the Add calls: Q1 is 0, F1 1, V1 2, SHOW 3, ZZZEND 4, Q2 5 and V2 6.
        // ZZZEND is absent even with all three options on.
        std::vector<int> rows;
        // One past the highest item listed: 6 when Q2 comes last, 7 when V2 does.
        int listed;
    } cases[] = {
        {0, 0, 0, {0, 5, END_ROW_DATA}, 6},
        {1, 0, 0, {0, 1, 5, END_ROW_DATA}, 6},
        {0, 1, 0, {0, 2, 5, 6, END_ROW_DATA}, 7},
        {1, 1, 1, {0, 1, 2, 3, 5, 6, END_ROW_DATA}, 7},
    };
    for (auto& c : cases) {
        dds->bShowFilters = c.filters;
        dds->bShowVariables = c.variables;
        rs->bShowDisplay = c.display;
        EntryListFill(nullptr, dds);
        EXPECT_EQ(rs->rows, c.rows);
        EXPECT_EQ(rs->nListRows, (int)c.rows.size());
        EXPECT_EQ(rs->nItemsListed, c.listed);
    }
}

} // namespace
