// System-entry table: recognition, checks and slots; filling of identity, time and random entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "common/seeds.h"
#include "records/items.h"
#include "records/system_entries.h"
#include "support/box_host.h"

namespace {

// The defaults make an unmarked item of kind 2, so most rows need only name, type and width.
struct Row {
    const char* name;
    int type, width;
    int kind = 2;
    int marks = 0;
};

// A session whose pdsAll holds the rows, with a value buffer laid out as set-up does.
struct Rows {
    DDS* dds = DataStructureAlloc(nullptr);
    explicit Rows(const std::vector<Row>& rows) {
        dds->nPdsAll = (int)rows.size();
        // calloc leaves the fields not set below at zero, and there is one zeroed element more
        // than there are rows.
        dds->pdsAll = (IDS*)calloc(rows.size() + 1, sizeof(IDS));
        int offset = 4;
        for (size_t i = 0; i < rows.size(); ++i) {
            IDS& d = dds->pdsAll[i];
            strcpy(d.szName, rows[i].name);
            d.nKind = rows[i].kind;
            d.nValueType = rows[i].type;
            d.nWidth = rows[i].width;
            // Types 1 and 2 get three responses, the others their width. That is where the
            // nPriExtent of 3 for ZZZPRI comes from.
            d.nExtent = rows[i].type <= 2 ? 3 : rows[i].width;
            d.nMarks = (int16_t)rows[i].marks;
            d.nRow = (int)i + 1;
            d.nValueOffset = offset;
            offset += ItemSlotSize(d.nKind, d.nValueType, d.nWidth, d.nExtent);
        }
        dds->nValueSize = offset;
        // The buffer and its size must be in place before SetMissingValuesFor, which has the
        // markers written into it.
        dds->lpValues = (unsigned char*)calloc(offset, 1);
        dds->nStatusAsZDF = 0;
        SetMissingValuesFor();
    }
    void SetMissingValuesFor() {
        // SetMissingValues walks StatusAsZDF; give it the same rows.
        dds->StatusAsZDF = (IDS*)calloc(dds->nPdsAll + 1, sizeof(IDS));
        memcpy(dds->StatusAsZDF, dds->pdsAll, dds->nPdsAll * sizeof(IDS));
        dds->nStatusAsZDF = dds->nPdsAll;
        SetMissingValues(nullptr, dds);
    }
    ~Rows() { DataStructureFree(nullptr, dds); }
    // Takes the index from 0, not nRow. The pointer leads into the value buffer itself, so a test
    // can also write an entry's text through it.
    char* Text(int row) { return (char*)dds->lpValues + dds->pdsAll[row].nValueOffset; }
};

} // namespace

// A slot holds the entry's index in pdsAll, counted from 0, and -1 when it is empty. Numbered
// names such as ZZZSR3 take the base slot plus their number. Q1 is no system entry, but its marks
// of 3 make it both quota row and sample point.
TEST(SystemEntries, RecognisedNamesTakeTheirSlots) {
    Rows r({{"ZZZSEQ", 4, 8},
            {"ZZZUNS", 5, 20},
            {"ZZZDTS", 8, 8},
            {"ZZZRAN", 5, 8},
            {"ZZZGNS", 3, 10},
            {"ZZZPRI", 1, 0},
            {"ZZZSR3", 1, 0},
            {"ZZZUS7", 4, 4},
            {"ZZZYMD", 8, 8},
            {"ZZZSTA", 4, 2},
            {"Q1", 1, 0, 2, 3}});
    BoxHost host;
    ASSERT_EQ(ScanSystemEntries(nullptr, r.dds), 0);
    EXPECT_EQ(host.Count(), 0u);
    EXPECT_EQ(r.dds->nSysRow[SYS_ZZZSEQ], 0);
    EXPECT_EQ(r.dds->nSysRow[SYS_ZZZUNS], 1);
    EXPECT_EQ(r.dds->nSysRow[SYS_ZZZDTS], 2);
    EXPECT_EQ(r.dds->nSysRow[SYS_ZZZRAN], 3);
    EXPECT_EQ(r.dds->nSysRow[SYS_ZZZGNS], 4);
    EXPECT_EQ(r.dds->nSysRow[SYS_ZZZPRI], 5);
    EXPECT_EQ(r.dds->nPriExtent, 3);
    EXPECT_EQ(r.dds->nSysRow[SYS_ZZZSR + 3], 6);
    EXPECT_EQ(r.dds->nSysRow[SYS_ZZZUS + 7], 7);
    EXPECT_EQ(r.dds->nQuotaRow, 10);
    EXPECT_EQ(r.dds->nSamplePoints, 1);
    EXPECT_EQ(r.dds->nSamplePointRow[0], 10);
    // Checked but without a slot: nothing else was filled.
    int filled = 0;
    // Finds entries that landed in a wrong slot: the first eight rows fill one each, while ZZZYMD
    // and ZZZSTA are accepted without one.
    for (int s = 0; s < SYS_SLOT_COUNT; ++s)
        filled += r.dds->nSysRow[s] >= 0;
    EXPECT_EQ(filled, 8);
}

// Each row breaks one rule: ZZZRAN and ZZZGNS have a wrong width, ZZZSEQ a wrong type, ZZZEND a
// wrong kind, and ZZZXYZ is no known name. One box must appear and all slots must stay at -1.
TEST(SystemEntries, FaultyEntriesAreReportedAndLeftOut) {
    struct Case {
        Row row;
        const char* box; // first line (608 and 470 name the entry) or the box's own text
        int slot;
    } cases[] = {
        {{"ZZZRAN", 5, 10}, "ZZZRAN", SYS_ZZZRAN},
        {{"ZZZGNS", 3, 9}, "ZZZGNS", SYS_ZZZGNS},
        {{"ZZZSEQ", 5, 8}, "ZZZSEQ", SYS_ZZZSEQ},
        {{"ZZZEND", 1, 0, 4}, "ZZZEND", SYS_ZZZEND}, // a variable, not a question
        {{"ZZZXYZ", 5, 8}, "ZARPO ZZZ entry name not recognised", -1},
    };
    for (const Case& c : cases) {
        // Adds the entry name to failures, since the checks below do not print it.
        SCOPED_TRACE(c.row.name);
        Rows r({c.row});
        BoxHost host({"O"});
        ScanSystemEntries(nullptr, r.dds);
        ASSERT_EQ(host.Count(), 1u);
        // Cuts the text at the first line break; without one, find gives npos and substr keeps the
        // whole text.
        EXPECT_EQ(host.Text(0).substr(0, host.Text(0).find('\n')), c.box);
        for (int s = 0; s < SYS_SLOT_COUNT; ++s)
            EXPECT_EQ(r.dds->nSysRow[s], -1);
    }
}

TEST(SystemEntries, Message470OnlyOncePerRun) {
    // The memory of warnings already given outlasts a single DDS, so an earlier test could have
    // used up the message.
    ResetSystemEntryWarnings();
    Rows r({{"ZZZQFE", 5, 20}, {"ZZZQFE2", 5, 20}});
    {
        BoxHost host({"O"});
        ScanSystemEntries(nullptr, r.dds);
        EXPECT_EQ(host.Count(), 1u);
    }
    BoxHost again;
    ScanSystemEntries(nullptr, r.dds); // a second scan of the run brings no more
    EXPECT_EQ(again.Count(), 0u);
    EXPECT_EQ(r.dds->nSysRow[SYS_ZZZQFE], 1); // both recorded; the later one holds the slot
}

// TELNUM and TELNUM1 both mean index 0, and a higher number n means index n - 1. When both names
// for index 0 occur, TELNUM1 keeps it and TELNUM is ignored with a box.
TEST(SystemEntries, TelephoneNumberSlots) {
    {
        Rows r({{"TELNUM", 5, 20}, {"TELNUM2", 5, 20}});
        BoxHost host;
        ScanSystemEntries(nullptr, r.dds);
        EXPECT_EQ(r.dds->nTelNumRow[0], 0);
        EXPECT_EQ(r.dds->nTelNumRow[1], 1);
        EXPECT_EQ(r.dds->nTelNums, 2);
    }
    {
        Rows r({{"TELNUM1", 5, 20}, {"TELNUM", 5, 20}});
        BoxHost host({"O"});
        ScanSystemEntries(nullptr, r.dds);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), "ZARPO TELNUM ignored");
        EXPECT_EQ(r.dds->nTelNumRow[0], 0);
    }
    {
        Rows r({{"TELNUM4", 5, 20}});
        BoxHost host;
        ScanSystemEntries(nullptr, r.dds);
        EXPECT_EQ(r.dds->nTelNumRow[3], 0);
        // TELNUM4 is recorded at index 3, yet the count stays 0 while the slots before it are
        // empty.
        EXPECT_EQ(r.dds->nTelNums, 0);
    }
    {
        Rows r({{"TELNUM3", 5, 40}});
        BoxHost host({"O"});
        ScanSystemEntries(nullptr, r.dds);
        EXPECT_EQ(host.Count(), 1u); // wider than 32: message 608
        EXPECT_EQ(r.dds->nTelNumRow[2], -1);
    }
}

TEST(SystemEntries, FifthSamplePointIsRefused) {
    Rows r({{"A", 1, 0, 2, 1}, {"B", 1, 0, 2, 1}, {"C", 1, 0, 2, 1}, {"D", 1, 0, 2, 1}, {"E", 1, 0, 2, 1}});
    BoxHost host({"O"});
    ScanSystemEntries(nullptr, r.dds);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0).rfind("SAMPLE POINT ENTRIES (max 4)\n", 0), 0u);
    // The count stops at 4 and the entries already stored are kept: index 3 still holds D, the
    // fourth row.
    EXPECT_EQ(r.dds->nSamplePoints, 4);
    EXPECT_EQ(r.dds->nSamplePointRow[3], 3);
}

// Everything but digits is dropped and a 1 is put in front, so that leading zeros survive in a
// number: 01234567890 becomes 101234567890. The limit of 18 digits keeps the key at 19 digits
// starting with 1, which fits a signed 64-bit integer. Text without digits leaves just the 1.
TEST(SystemEntries, TelNumKeyDigitsBehindALeadingOne) {
    EXPECT_EQ(TelNumKey(nullptr, nullptr, "01234 567 890"), 101234567890LL);
    // 25 digits: the last 18 stay behind the leading 1.
    EXPECT_EQ(TelNumKey(nullptr, nullptr, "1234567890123456789012345"), 1890123456789012345LL);
    EXPECT_EQ(TelNumKey(nullptr, nullptr, "no digits"), 1);
}

TEST(SystemEntries, FillSetsIdentityTimeSerialAndRandom) {
    strcpy(lpads->szLogin, "a.very.long.login.name");
    strcpy(lpads->szComputer, "BENCH");
    Rows r({{"ZZZUNS", 5, 8},
            {"ZZZCNS", 5, 10},
            {"ZZZDTS", 8, 8},
            {"ZZZTMS", 9, 6},
            {"ZZZSEQ", 4, 8},
            {"ZZZRAN", 5, 8},
            {"ZZZRANX", 5, 6},
            {"TELNUM1", 5, 20}});
    BoxHost host({"O"});
    ScanSystemEntries(nullptr, r.dds);
    EXPECT_EQ(host.Count(), 1u); // ZZZRANX is not 8 wide: message 608, no slot, still derived below
    // The serial and the record time must be set before FillSystemEntries, which copies them into
    // the entries.
    r.dds->key.nSerial = 77;
    // The third member of SYSTEMTIME is the day of the week, so this is 14 December 2026,
    // 09:05:07.
    r.dds->stRecord = SYSTEMTIME{2026, 12, 1, 14, 9, 5, 7, 0};
    ASSERT_EQ(FillSystemEntries(nullptr, r.dds), 0);
    EXPECT_STREQ(r.Text(0), "gin.name"); // the end of a name too long
    EXPECT_STREQ(r.Text(1), "BENCH");
    int32_t date, time;
    memcpy(&date, r.Text(2), 4);
    memcpy(&time, r.Text(3), 4);
    EXPECT_EQ(date, 20261214);
    // The time is stored as a number, hours * 10000 + minutes * 100 + seconds, so the zero of 09
    // is lost: 90507.
    EXPECT_EQ(time, 90507);
    int64_t serial;
    memcpy(&serial, r.Text(4), 8);
    EXPECT_EQ(serial, 77);
    uint32_t random = r.dds->nRandomValue;
    // The random value is at least 2 when read as signed, so 0, 1 and negative values do not
    // occur.
    EXPECT_GE((int32_t)random, 2);
    char hex[16];
    snprintf(hex, sizeof hex, "%08X", random);
    EXPECT_STREQ(r.Text(5), hex);
    // Repeats the rule for further random entries: the hash of the name is mixed by XOR with the
    // record's random value, and a result negative as signed is negated. The same name and random
    // value thus give the same text again.
    uint32_t derived = TextHash("ZZZRANX") ^ random;
    if ((int32_t)derived < 0) derived = 0u - derived;
    snprintf(hex, sizeof hex, "%08X", derived);
    EXPECT_STREQ(r.Text(6), hex + 2); // narrower than 8 keeps the last characters
    // The six entries with a slot reach state 3. ZZZRANX got its text but keeps state 0. TELNUM1
    // at index 7 is not checked here.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(r.dds->pdsAll[i].nState, i == 6 ? 0 : 3) << i;
    // A record that already has its ZZZRAN text keeps it and the random value.
    std::string before = r.Text(5);
    FillSystemEntries(nullptr, r.dds);
    EXPECT_EQ(r.Text(5), before);
    EXPECT_EQ(r.dds->nRandomValue, random);
    // Telephone numbers without blanks.
    strcpy(r.Text(7), " 0123 456 ");
    TelNumsFromRecord(nullptr, r.dds);
    EXPECT_STREQ(r.dds->szTelNums[0], "0123456");
    // Entries count from 1 here, while szTelNums counts from 0. The key is 1 followed by 0123456.
    // An entry that does not exist gives 0, which differs from the 1 for a text without digits.
    EXPECT_EQ(TelNumKeyOfEntry(nullptr, r.dds, 1), 10123456);
    EXPECT_EQ(TelNumKeyOfEntry(nullptr, r.dds, 2), 0);
}

// Without a ZZZRAN slot the random value is the low 32 bits of the serial: 0x100000005 leaves 5.
TEST(SystemEntries, NoRandomEntryTakesTheSerial) {
    Rows r({{"ZZZRAN", 5, 10}});
    BoxHost host({"O"}); // width 10: message 608, no slot
    ScanSystemEntries(nullptr, r.dds);
    r.dds->key.nSerial = 0x100000005LL;
    FillSystemEntries(nullptr, r.dds);
    EXPECT_EQ(r.dds->nRandomValue, 5u);
}

TEST(SystemEntries, RecordRandomRule) {
    // g = serial mod 20 picks the mix; the values are fixed by the rule.
    struct Case {
        // For serial 20, g is 0 and the sum is 2 * 11005 + 3 * 300009 + 133 = 922170; XOR with 20
        // gives 922158. Other values of g use other factors. hl and hc are mixed in by XOR at the
        // end.
        int32_t serial;
        int m, c, ms;
        uint32_t hl, hc, want;
    } cases[] = {
        {20, 1, 2, 3, 0, 0, (uint32_t)(2 * 11005 + 3 * 300009 + 1 * 133) ^ 20u},
        {6, 1, 2, 3, 0x10, 0, (uint32_t)(3 * 900007 + 1 * 10701 + 2 * 117) ^ 6u ^ 0x10u},
        {17, 4, 5, 6, 0, 0x100, (uint32_t)(4 * 10003 + 6 * 2000007 + 5 * 109) ^ 17u ^ 0x100u},
        {14, 0, 0, 0, 1, 2, (14u + 30030030u) ^ 0u ^ 2u ^ 1u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeRecordRandom(c.serial, c.m, c.c, c.ms, c.hl, c.hc, 99), c.want) << c.serial;
    // In C++ the remainder takes the sign of the dividend, so -3 % 20 is -3 and no mix applies;
    // the last argument, 99, comes back unchanged.
    EXPECT_EQ(MakeRecordRandom(-3, 1, 2, 3, 0, 0, 99), 99u); // negative g keeps the value
    // With all inputs 0 the mix is 0 as well, and the replacement by 2 keeps the lower limit that
    // the fill test checks.
    EXPECT_EQ(MakeRecordRandom(0, 0, 0, 0, 0, 0, 99), 2u);   // 0 becomes 2
}
