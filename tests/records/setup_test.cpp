// Session set-up: item descriptors, value-buffer slots with their missing markers, partial names.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "records/items.h"
#include "records/locations.h"
#include "records/setup.h"
#include "records/system_entries.h"
#include "records_support.h"

namespace {

// Takes a descriptor block when made and gives it back at the end of its scope, also when a failed
// ASSERT leaves the test early. FreshStore comes after the free, so the store is renewed only once
// nothing of this block is in use here.
struct Session {
    DDS* dds = DataStructureAlloc(nullptr);
    ~Session() {
        DataStructureFree(nullptr, dds);
        FreshStore();
    }
};

// Reads an item's slot by its value type and names the missing marker found there, or "WRONG" when
// the bytes differ. Only kinds 2 and 4 have markers of their own by type; what is left after those
// branches must be all zero bytes.
const char* MarkerText(const DDS* dds, const IDS& d) {
    const unsigned char* slot = dds->lpValues + d.nValueOffset;
    int bytes = ItemSlotSize(d.nKind, d.nValueType, d.nWidth, d.nExtent);
    // An item without a slot shares its offset with the next one, as Q6 and Q7 both do at 38, so
    // reading here would judge another item's bytes.
    if (bytes == 0) return "(no slot)";
    if (d.nKind == 2 || d.nKind == 4) {
        if (d.nValueType == VALUE_REAL) {
            double v;
            // Slots are packed without alignment (the eight bytes of Q3 start at offset 11), hence
            // a copy instead of a cast pointer.
            memcpy(&v, slot, 8);
            return v == -DBL_MAX ? "-DBL_MAX" : "WRONG";
        }
        if (d.nValueType == VALUE_INTEGER) {
            int64_t v;
            memcpy(&v, slot, 8);
            return v == INT64_MIN ? "0x8000000000000000" : "WRONG";
        }
        if (d.nValueType == VALUE_VERBATIM || d.nValueType == VALUE_DATE || d.nValueType == VALUE_TIME) {
            uint32_t v;
            memcpy(&v, slot, 4);
            return v == 0x80000000u ? "0x80000000" : "WRONG";
        }
        // An empty string is settled by its first byte; the rest of the slot is not looked at.
        if (d.nValueType == VALUE_TEXT) return slot[0] == 0 ? "empty text" : "WRONG";
    }
    for (int i = 0; i < bytes; ++i)
        if (slot[i] != 0) return "WRONG";
    return d.nValueType == VALUE_MULTIPLE ? "no bit set" : "0";
}

} // namespace

TEST(SessionSetup, EveryValueTypeGetsItsSlotAndMissingMarker) {
    ScratchDir dir("setup_types");
    ASSERT_TRUE(LoadMasterText(dir, "Types.zdf", RecordsFixture("every_type.zdf")));
    Session s;
    BoxHost host;
    ASSERT_EQ(DataStructureSetup(nullptr, s.dds, 2), 0);
    EXPECT_EQ(host.Count(), 0u);

    // Each offset is the previous offset plus the previous slot, starting at 4: F1 at 4 takes 1,
    // Q1 at 5 takes 4, Q2 starts at 9. Text takes one byte more than its width, so Q5 with 10
    // needs 11. The two S1 rows take no slot and keep offset 0, which leaves the run unbroken: V1
    // ends at 58, where G1%a begins.
    struct Want {
        const char* name;
        int kind, type, width, extent, offset, slot;
    } want[] = {
        {"F1", 3, 1, 1, 1, 4, 1},    {"Q1", 2, 1, 0, 3, 5, 4},    {"Q2", 2, 2, 0, 9, 9, 2},
        {"Q3", 2, 3, 8, 8, 11, 8},   {"Q4", 2, 4, 4, 4, 19, 8},   {"Q5", 2, 5, 10, 10, 27, 11},
        {"Q6", 2, 6, 0, 0, 38, 0},   {"Q7", 2, 7, 0, 9, 38, 4},   {"Q8", 2, 8, 8, 8, 42, 4},
        {"Q9", 2, 9, 6, 6, 46, 4},   {"V1", 4, 3, 0, 0, 50, 8},   {"S1", 5, 0, 0, 0, 0, 0},
        {"G1%a", 1, 1, 0, 3, 58, 4}, {"G1%b", 1, 1, 0, 3, 62, 4}, {"G1%c", 1, 1, 0, 3, 66, 4},
        {"S1", 5, 0, 0, 0, 0, 0},
    };
    const int rows = sizeof want / sizeof want[0];
    ASSERT_EQ(s.dds->nStatusAsZDF, rows);
    // The buffer ends with the last slot: G1%c at 66 plus 4 bytes.
    EXPECT_EQ(s.dds->nValueSize, 70);
    printf("row name  kind type width extent offset slot firstloc marker\n");
    for (int i = 0; i < rows; ++i) {
        const IDS& d = s.dds->StatusAsZDF[i];
        int slot = ItemSlotSize(d.nKind, d.nValueType, d.nWidth, d.nExtent);
        printf("%3d %-5s %4d %4d %5d %6d %6d %4d %8d %s\n", d.nRow, d.szName, d.nKind, d.nValueType, d.nWidth,
               d.nExtent, d.nValueOffset, slot, d.nFirstLocation, MarkerText(s.dds, d));
        EXPECT_STREQ(d.szName, want[i].name) << i;
        // nRow counts from 1, while the array index counts from 0.
        EXPECT_EQ(d.nRow, i + 1);
        EXPECT_EQ(d.nKind, want[i].kind) << d.szName;
        EXPECT_EQ(d.nValueType, want[i].type) << d.szName;
        EXPECT_EQ(d.nWidth, want[i].width) << d.szName;
        EXPECT_EQ(d.nExtent, want[i].extent) << d.szName;
        EXPECT_EQ(d.nValueOffset, want[i].offset) << d.szName;
        EXPECT_EQ(slot, want[i].slot) << d.szName;
        // Compares the characters, not the pointers. Q6 and the set rows pass with "(no slot)".
        EXPECT_STRNE(MarkerText(s.dds, d), "WRONG") << d.szName;
        if (d.nKind != 5) {
            EXPECT_EQ(d.nMinusOne, -1);
        }
    }
    EXPECT_EQ(s.dds->StatusAsZDF[3].nDecimals, 2);       // Q3
    EXPECT_EQ(s.dds->StatusAsZDF[11].nRespLocations, 0); // set begin
    EXPECT_EQ(s.dds->StatusAsZDF[15].nRespLocations, 1); // set end
    // A link is a row number counted from 1, so 2 means StatusAsZDF[1].
    EXPECT_EQ(s.dds->StatusAsZDF[11].nLinkedRow, 2);     // second name Q1
    // pdsAll: the rows without the two set rows.
    ASSERT_EQ(s.dds->nPdsAll, rows - 2);
    EXPECT_EQ(s.dds->nPds, s.dds->nPdsAll);
    // G1%a stands at index 12 of StatusAsZDF, but at 11 here, because the S1 begin row before it
    // was dropped. An index into one array must not be used in the other.
    EXPECT_STREQ(s.dds->pdsAll[11].szName, "G1%a");
    // The search ignores case and answers with nRow: G1%b has index 13 in StatusAsZDF and so gives
    // 14. As rows start at 1, 0 is free to mean not found, also for an empty name.
    EXPECT_EQ(FindItemByName(nullptr, s.dds, "g1%B"), 14);
    EXPECT_EQ(FindItemByName(nullptr, s.dds, ""), 0);
    EXPECT_EQ(FindItemByName(nullptr, s.dds, "nothing"), 0);
    // Counted: filter 1, Q1 3 punches, Q2 9 punches, 5 fields, Q6 and Q7 (counted, given none),
    // 3 grid elements of 3 punches.
    EXPECT_EQ(s.dds->nLocations, 1 + 3 + 9 + 5 + 2 + 9);
    const DataLocation* loc = reinterpret_cast<const DataLocation*>(s.dds->Locations);
    const IDS& q1 = s.dds->StatusAsZDF[1];
    // F1 holds location 0, so the three locations of Q1 are 1 to 3.
    EXPECT_EQ(q1.nFirstLocation, 1);
    EXPECT_EQ(q1.nRespLocations, 3);
    EXPECT_EQ(loc[1].nPosition, 10);
    EXPECT_EQ(loc[1].nRowOrWidth, 3); // code position 1 is row "1"
    EXPECT_EQ(loc[3].nRowOrWidth, 5);
    const IDS& q2 = s.dds->StatusAsZDF[2];
    // The ninth response lies at 19, so with one column for each response Q2 starts in column 11.
    EXPECT_EQ(loc[q2.nFirstLocation + 8].nPosition, 19); // ASCII multiple codes: a column each
    const IDS& q5 = s.dds->StatusAsZDF[5];
    EXPECT_EQ(loc[q5.nFirstLocation].nPosition, 32);
    // A field is told from a punch by the sign: a negative number is the width, here 10 columns
    // from column 32, while a punch has its row there.
    EXPECT_EQ(loc[q5.nFirstLocation].nRowOrWidth, -10);
    const IDS& g1b = s.dds->StatusAsZDF[13];
    EXPECT_EQ(loc[g1b.nFirstLocation].nPosition, 61); // second element of the first grid question
    const IDS& g1c = s.dds->StatusAsZDF[14];
    EXPECT_EQ(loc[g1c.nFirstLocation].nPosition, 64);
    EXPECT_EQ(s.dds->nColumnExtent, 80);
    // A record takes two bytes more than its 80 columns.
    EXPECT_EQ(s.dds->nRecordBytes, 82);
    EXPECT_EQ(s.dds->nMinLine, 5);
    EXPECT_NE(s.dds->DataRead, nullptr);
    EXPECT_NE(s.dds->lpOutside, nullptr);
    // Both pointers, of different types, look at one block, so it may be released through one of
    // them only.
    EXPECT_EQ((void*)s.dds->lpOutsidePunch, (void*)s.dds->lpOutside);
    EXPECT_NE(s.dds->hglbSerialMain, nullptr);
    EXPECT_EQ(s.dds->nSerialMainAlloc, 512);
    // Partial files follow the master file.
    EXPECT_EQ(std::string(s.dds->szPartialFile), dir.Path("Types Partial.asc"));
    EXPECT_EQ(std::string(s.dds->szPartialVerbatim), dir.Path("Types Partial Verbatim.csv"));
}

// The same master text is set up for both data kinds. The field 11L6 ends in column 16 (11 + 6 -
// 1), the minimum wanted for 'A'; 'B' wants twice that, 32, and another file extension.
TEST(SessionSetup, MinimumLineAndPartialNameFollowDataKind) {
    ScratchDir dir("setup_minline");
    std::string text = "C Q [T] t\r\nC L 80\r\nC S 11L6\r\nQ B\r\nQ [Q1] q\r\nT C\r\nL 20L5\r\nQ E\r\nZ \r\n";
    struct Case {
        char dataKind;
        int minLine;
        const char* partial;
    } cases[] = {{'A', 16, "P Partial.asc"}, {'B', 32, "P Partial.cba"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(LoadMasterText(dir, "P.zdf", text));
        // Must come before DataStructureSetup, whose minimum line and partial name depend on it.
        lpads->cSwitch[6] = c.dataKind;
        // Made inside the loop, so one pass's block is freed before the next pass loads its text.
        Session s;
        ASSERT_EQ(DataStructureSetup(nullptr, s.dds, 1), 0);
        EXPECT_EQ(s.dds->nMinLine, c.minLine);
        EXPECT_EQ(std::string(s.dds->szPartialFile), dir.Path(c.partial));
        EXPECT_EQ(s.dds->hglbSerialMain, nullptr); // only mode 2 makes the serial index
    }
}

TEST(SessionSetup, NoEntriesGivesMessage413) {
    ScratchDir dir("setup_empty");
    ASSERT_TRUE(LoadMasterText(dir, "E.zdf", "C Q [E] e\r\nZ \r\n"));
    Session s;
    // The list holds one reply for each box that is expected to open.
    BoxHost host({"O"});
    EXPECT_EQ(DataStructureSetup(nullptr, s.dds, 2), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("no entries"), std::string::npos);
}

// Sets without questions are no error: set-up returns 0, unlike a text without any entries, which
// gives -1. Both set rows stay in StatusAsZDF and pdsAll is left empty.
TEST(SessionSetup, OnlySetsGiveNoDescriptors) {
    ScratchDir dir("setup_sets");
    ASSERT_TRUE(LoadMasterText(dir, "S.zdf", "C Q [S] s\r\nP R B [S1] b\r\nP R E [S1] e\r\nZ \r\n"));
    Session s;
    ASSERT_EQ(DataStructureSetup(nullptr, s.dds, 2), 0);
    EXPECT_EQ(s.dds->nStatusAsZDF, 2);
    EXPECT_EQ(s.dds->nPdsAll, 0);
    // S1 has no second name in this text, so its link stays 0, which no real row number can be.
    EXPECT_EQ(s.dds->StatusAsZDF[0].nLinkedRow, 0);
}

// A multiple code needs one bit for each response, rounded up to whole bytes and never less than
// one byte: 8 responses fit in 1 byte, 9 need 2, 17 need 3, and 0 still take 1.
TEST(SessionSetup, MultipleCodeSlotSizes) {
    struct Case {
        int responses, bytes;
    } cases[] = {{0, 1}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(ItemSlotSize(2, VALUE_MULTIPLE, 0, c.responses), c.bytes) << c.responses;
    EXPECT_EQ(ItemSlotSize(2, VALUE_TEXT, 30, 30), 31);
    EXPECT_EQ(ItemSlotSize(1, VALUE_TEXT, 30, 30), 0); // grid elements of other types have no slot
    // Kind 3 keeps a single code in one byte, where a question of kind 2 takes four.
    EXPECT_EQ(ItemSlotSize(3, VALUE_SINGLE, 1, 1), 1);
}

// The misplaced mark costs one box, but set-up goes on and returns 0; only the mark of QM is lost.
TEST(SessionSetup, SampleMarkOnMultipleCodeIsDropped) {
    ScratchDir dir("setup_marks");
    std::string text =
        "C Q [M] m\r\nC L 80\r\nQ B\r\nQ [QM] multi\r\nT M\r\nL 20L0\r\nS E S\r\nR a\r\nR b\r\nQ E\r\n"
        "Q B\r\nQ [QS] single\r\nT S\r\nL 30L0\r\nS E S\r\nS E Q\r\nR a\r\nR b\r\nQ E\r\nZ \r\n";
    ASSERT_TRUE(LoadMasterText(dir, "M.zdf", text));
    Session s;
    BoxHost host({"O"});
    ASSERT_EQ(DataStructureSetup(nullptr, s.dds, 2), 0);
    ASSERT_EQ(host.Count(), 1u);
    // Searching backwards from position 0 can match at the start only, so this tests that the box
    // begins with the entry name.
    EXPECT_EQ(host.Text(0).rfind("QM\n", 0), 0u);
    EXPECT_EQ(s.dds->pdsAll[0].nMarks, 0);
    // QS carries both marks: 1 for the sample point and 2 for the quota make 3. Its index in
    // pdsAll, 1, is what nQuotaRow holds.
    EXPECT_EQ(s.dds->pdsAll[1].nMarks, 3);
    EXPECT_EQ(s.dds->nQuotaRow, 1);
    EXPECT_EQ(s.dds->nSamplePoints, 1);
}

TEST(SessionSetup, FreeAfterHalfwayFailureReleasesWhatWasTaken) {
    ScratchDir dir("setup_fail");
    // A field beyond the record: the location scan fails after StatusAsZDF, values and DataRead were taken.
    ASSERT_TRUE(LoadMasterText(dir, "F.zdf",
                               "C Q [F] f\r\nC L 80\r\nQ B\r\nQ [Q1] q\r\nT C\r\nL 75L7\r\nQ E\r\nZ \r\n"));
    // No Session here: the test frees the block itself to check the result, and a destructor would
    // free it a second time.
    DDS* dds = DataStructureAlloc(nullptr);
    BoxHost host({"O"});
    // 75L7 covers columns 75 to 81, one beyond the 80 of the record.
    EXPECT_EQ(DataStructureSetup(nullptr, dds, 2), -1);
    EXPECT_NE(dds->StatusAsZDF, nullptr);
    EXPECT_NE(dds->DataRead, nullptr);
    // Steps after the failed scan have not run, so their pointers are still null and
    // DataStructureFree must cope with a half-filled block.
    EXPECT_EQ(dds->pdsAll, nullptr);
    EXPECT_EQ(dds->lpOutside, nullptr);
    EXPECT_EQ(dds->hglbSerialMain, nullptr);
    EXPECT_EQ(DataStructureFree(nullptr, dds), 0);
    // Freeing also clears the global pointer, so it does not go on pointing at released memory.
    EXPECT_EQ(lpdds, nullptr);
    FreshStore();
}
