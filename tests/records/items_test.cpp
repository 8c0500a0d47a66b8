// Value slots: the bytes a value becomes in the record's value buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "records/items.h"

namespace {

// A session of three items: a 32-bit code, a 64-bit integer and a text of width 4, with the buffer
// filled with 0xEE so that every byte written shows.
struct Slots {
    std::unique_ptr<DDS> dds{new DDS()};
    IDS items[3] = {};
    unsigned char values[32];
    Slots() {
        memset(values, 0xEE, sizeof values);
        items[0].nValueType = VALUE_SINGLE;
        items[0].nValueOffset = 0;
        items[1].nValueType = VALUE_INTEGER;
        items[1].nValueOffset = 8;
        items[2].nValueType = VALUE_TEXT;
        items[2].nValueOffset = 16;
        items[2].nWidth = 4;
        dds->pdsAll = items;
        dds->nPdsAll = 3;
        dds->lpValues = values;
        dds->nValueSize = sizeof values;
    }
    std::vector<unsigned char> Bytes(int from, int n) const { return {values + from, values + from + n}; }
};

} // namespace

TEST(ValueSlots, NumbersTextsAndResponsesBecomeTheirBytes) {
    Slots s;
    // The missing marker narrows into a 32-bit slot as 0x80000000; a number into a 64-bit slot stays
    // whole; both mark their item answered.
    ItemSetNumber(s.dds.get(), 0, INT64_MIN);
    EXPECT_EQ(s.Bytes(0, 5), (std::vector<unsigned char>{0x00, 0x00, 0x00, 0x80, 0xEE}));
    EXPECT_EQ(ItemGetNumber(s.dds.get(), 0), INT64_MIN);
    ItemSetNumber(s.dds.get(), 1, 5000000000LL); // 0x12A05F200
    EXPECT_EQ(s.Bytes(8, 8), (std::vector<unsigned char>{0x00, 0xF2, 0x05, 0x2A, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(ItemGetNumber(s.dds.get(), 1), 5000000000LL);
    EXPECT_EQ(s.items[0].nState, 3);
    EXPECT_EQ(s.items[1].nState, 3);

    // A text fills its width + 1 bytes: cut at the width, zeros after a short one, nothing past the slot.
    ItemSetText(s.dds.get(), 2, "Zoë!xyz");
    EXPECT_EQ(s.Bytes(16, 6), (std::vector<unsigned char>{'Z', 'o', 0xC3, 0xAB, 0x00, 0xEE}));
    ItemSetText(s.dds.get(), 2, "a");
    EXPECT_EQ(s.Bytes(16, 6), (std::vector<unsigned char>{'a', 0, 0, 0, 0, 0xEE}));

    // Responses 0, 9 and 10 of 11 set bits 0, 9 and 10 of two bytes; ones outside the extent are left out.
    SlotPutResponses(s.values + 24, 11, {9, 0, 11, -1, 10});
    EXPECT_EQ(s.Bytes(24, 3), (std::vector<unsigned char>{0x01, 0x06, 0xEE}));
}
