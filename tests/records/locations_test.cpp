// Data-location table: layout checks, clashes, column extent and record length.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "records/locations.h"
#include "records/setup.h"
#include "records_support.h"

namespace {

// Wraps question lines in a heading that gives an 80-column record with the serial in columns 1 to
// 5, so a body's fields must start at column 6 or later unless a clash is wanted.
std::string Master(const std::string& body) {
    return "C Q [L] l\r\nC L 80\r\nC S 1L5\r\n" + body + "Z \r\n";
}

// Three responses share column 10 as rows 1, 2 and 3. kMultiRows differs only in its T line, so
// the pair shows that the question type decides whether sharing a column is a clash.
const char* kSingleRows =
    "Q B\r\nQ [QS] s\r\nT S\r\nL 10L0\r\nR a\r\nL 10/1\r\nR b\r\nL 10/2\r\nR c\r\nL 10/3\r\nQ E\r\n";
const char* kMultiRows =
    "Q B\r\nQ [QM] m\r\nT M\r\nL 10L0\r\nR a\r\nL 10/1\r\nR b\r\nL 10/2\r\nR c\r\nL 10/3\r\nQ E\r\n";

// One layout with its outcome: a null box means setup returns 0 silently, otherwise it returns -1
// after exactly one box.
struct Case {
    const char* what;
    std::string body;
    std::function<void()> adjust;
    const char* box; // expected text after the first line, or nullptr for none
};

} // namespace

TEST(DataLocations, LayoutAndClashCases) {
    // The columns decide the clashes: 10L4 covers 10 to 13 and so reaches the punch column 12, 4L5
    // covers 4 to 8 and meets the serial in 4 and 5, and 75L7 ends at 81, one past the record.
    const Case cases[] = {
        {"single-code responses in one column, ASCII", kSingleRows, [] {}, nullptr},
        {"multiple-code responses in one column, ASCII", kMultiRows, [] {}, "QM + QM"},
        {"multiple-code responses in one column, column-binary", kMultiRows, [] { lpads->cSwitch[6] = 'B'; },
         nullptr},
        {"number field over a punch column",
         "Q B\r\nQ [QN] n\r\nT I\r\nL 10L4\r\nQ E\r\nQ B\r\nQ [QP] p\r\nT S\r\nL 12L0\r\nR a\r\nQ E\r\n",
         [] {}, "QN + QP"},
        {"serial field and job number overlap", "Q B\r\nQ [QT] t\r\nT C\r\nL 20L5\r\nQ E\r\n",
         [] {
             // The serial takes columns 1 to 6 and the four letters of the job number 5 to 8, so
             // they share 5 and 6.
             lpads->nSerialLocation = 1, lpads->nSerialWidth = 6;
             lpads->nJobLocation = 5;
             strcpy(projset.szJobNumber, "ABCD");
         },
         "JOB + SERIAL"},
        {"field over the serial field", "Q B\r\nQ [QT] t\r\nT C\r\nL 4L5\r\nQ E\r\n", [] {},
         "QT + JOB/SERIAL/CARD"},
        {"field ending beyond the long record", "Q B\r\nQ [QT] t\r\nT C\r\nL 75L7\r\nQ E\r\n", [] {}, "QT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("locations_case");
        ASSERT_TRUE(LoadMasterText(dir, "L.zdf", Master(c.body)));
        // Must come after the load, which fills the same settings, and before the setup that
        // checks them.
        c.adjust();
        DDS* dds = DataStructureAlloc(nullptr);
        BoxHost host(c.box ? std::vector<std::string>{"O"} : std::vector<std::string>{});
        int result = DataStructureSetup(nullptr, dds, 2);
        if (c.box == nullptr) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(host.Count(), 0u);
        } else {
            EXPECT_EQ(result, -1);
            ASSERT_EQ(host.Count(), 1u);
            EXPECT_EQ(host.Text(0).substr(0, host.Text(0).find('\n')), c.box);
        }
        DataStructureFree(nullptr, dds);
    }
    FreshStore();
}

// A position is the card number followed by a two-digit column: 310 is column 10 of card 3, 210
// column 10 of card 2. Only cards 1 and 2 are declared, so QC is the question refused.
TEST(DataLocations, UnusedCardIsFaulty) {
    ScratchDir dir("locations_card");
    std::string text =
        "C Q [L] l\r\nC C 6L2\r\nC L 80\r\nC R 1\r\nC R 2\r\nC S 1L5\r\n"
        "Q B\r\nQ [QC] c\r\nT C\r\nL 310L5\r\nQ E\r\nQ B\r\nQ [QD] d\r\nT C\r\nL 210L5\r\nQ E\r\nZ \r\n";
    ASSERT_TRUE(LoadMasterText(dir, "C.zdf", text));
    lpads->cSwitch[11] = ' '; // cards
    DDS* dds = DataStructureAlloc(nullptr);
    BoxHost host({"O"});
    EXPECT_EQ(DataStructureSetup(nullptr, dds, 2), -1);
    ASSERT_EQ(host.Count(), 1u);
    // Searching backwards from position 0 can match only at the very start, so QC has to be the
    // whole first line.
    EXPECT_EQ(host.Text(0).rfind("QC\n", 0), 0u);
    DataStructureFree(nullptr, dds);
    FreshStore();
}

// Each card takes its columns plus two bytes: 2 * (80 + 2) = 164 for kind A, and 2 * (160 + 2) =
// 324 for kind B, where a column takes two bytes.
TEST(DataLocations, CardLayoutRecordLengthAndExtent) {
    ScratchDir dir("locations_cards");
    std::string text = "C Q [L] l\r\nC C 6L2\r\nC L 80\r\nC R 1\r\nC R 2\r\nC S 1L5\r\n"
                       "Q B\r\nQ [QD] d\r\nT C\r\nL 210L5\r\nQ E\r\nZ \r\n";
    struct Want {
        char kind;
        int bytes;
    } wants[] = {{'A', 164}, {'B', 324}};
    for (const Want& w : wants) {
        ASSERT_TRUE(LoadMasterText(dir, "C.zdf", text));
        lpads->cSwitch[11] = ' ';
        lpads->cSwitch[6] = w.kind;
        DDS* dds = DataStructureAlloc(nullptr);
        BoxHost host;
        ASSERT_EQ(DataStructureSetup(nullptr, dds, 2), 0);
        EXPECT_EQ(dds->nRecordBytes, w.bytes);
        // Column 80 of card 2, the end of the last card and not of the last field, which stops at
        // 214.
        EXPECT_EQ(dds->nColumnExtent, 280);
        const DataLocation* loc = reinterpret_cast<const DataLocation*>(dds->Locations);
        EXPECT_EQ(loc[0].nPosition, 210);
        // A field's width is stored negated, here for 210L5.
        EXPECT_EQ(loc[0].nRowOrWidth, -5);
        DataStructureFree(nullptr, dds);
    }
    FreshStore();
}

// The question ends at column 20, yet the extent is the full 80 columns, giving 80 + 2 = 82 bytes
// or 2 * 80 + 2 = 162.
TEST(DataLocations, OnlyTextQuestionGivesRecordLengthExtent) {
    ScratchDir dir("locations_text");
    struct Want {
        char kind;
        int bytes;
    } wants[] = {{'A', 82}, {'B', 162}};
    for (const Want& w : wants) {
        ASSERT_TRUE(LoadMasterText(
            dir, "T.zdf", "C Q [T] t\r\nC L 80\r\nQ B\r\nQ [QT] t\r\nT C\r\nL 1L20\r\nQ E\r\nZ \r\n"));
        // The text starts at column 1, so no serial or card field may claim columns there.
        lpads->nSerialLocation = lpads->nSerialWidth = 0;
        lpads->nCardLocation = lpads->nCardWidth = 0;
        lpads->cSwitch[6] = w.kind;
        DDS* dds = DataStructureAlloc(nullptr);
        BoxHost host;
        ASSERT_EQ(DataStructureSetup(nullptr, dds, 2), 0);
        EXPECT_EQ(dds->nColumnExtent, 80);
        EXPECT_EQ(dds->nRecordBytes, w.bytes);
        EXPECT_EQ(dds->nMinLine, 0);
        DataStructureFree(nullptr, dds);
    }
    FreshStore();
}
