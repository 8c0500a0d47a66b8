// Variable definitions and record space, data locations, punch lists and code counts.
#include "backend_fixture.h"
#include "cl/compile/backend/expressions.h"
#include "cl/compile/backend/locations.h"
#include "cl/compile/backend/variables.h"
#include "cl/compile/reader.h"

namespace {

TEST_F(Vars, SingleMultiAndWordVariablesPackTheRecord) {
    Data("S $A(15),S $B(16),S $C(16),S $D(16),S $E(16),"
         "S $F(1023),M $M(20),W $W,I $I,S $G(1),C $T(10),J $J,");
    const struct {
        const char* name;
        Space s;
    } cases[] = {
        {"A", {10001, 0, 4}},  {"B", {10001, 4, 5}},  {"C", {10001, 9, 5}},  {"D", {10002, 0, 5}},
        {"E", {10002, 5, 5}},  {"F", {10003, 0, 10}}, {"M", {10003, 10, 1}}, {"W", {10005, 0, 64}},
        {"I", {10009, 0, 32}}, {"G", {10011, 0, 1}},  {"T", {10012, 0, 96}}, {"J", {10018, 0, 64}},
    };
    for (const auto& c : cases) {
        Space s = Define();
        EXPECT_EQ(s.address, c.s.address) << c.name;
        EXPECT_EQ(s.bit, c.s.bit) << c.name;
        EXPECT_EQ(s.width, c.s.width) << c.name;
    }
    // M $M(20) took 6 bits of word 10003 and 14 of 10004; the W variable skipped the rest.
    EXPECT_EQ(rt->nWordsPerRecord, 10022);
    EXPECT_EQ(rt->nRecordBits, 0);
    EXPECT_EQ(rt->nVars, 12);
    EXPECT_EQ(rt->lpVars[0].d.nOrigin, 1);
}

TEST_F(Vars, SizeLimitsAndTemporaryVariables) {
    Data("C $T(2000),C $U(2001),S $S(32766),S $R(32767),M $N(-1),$Q,S $XA(3),C $V(10),");
    EXPECT_EQ(Define().width, 1001 * 16);
    const struct { int fault; } faults[] = {{7}, {0}, {7}, {7}};
    for (const auto& f : faults) {
        rtdefv(1, 0, nullptr);
        EXPECT_EQ(rt->nError, f.fault) << rt->targ.d.cName;
        if (f.fault == 0) {
            EXPECT_EQ(rt->targ.d.nWidth, 15);
        }
        Next();
    }
    // No type letter for a new name.
    rtdefv(1, 0, nullptr);
    EXPECT_EQ(rt->nError, 3);
    Next();
    // A name beginning with X in a DATA stage lives in the temporary area.
    Space x = Define();
    EXPECT_EQ(x.address, 1);
    EXPECT_EQ(rt->nTempBits, 2);
    // Texts of 10 characters: 6 words, or 11 when the run's texts are 16-bit (UNITEXT, as the
    // execution stores them; not UNICODE16, which only makes the outputs UTF-16).
    int32_t at = rt->nWordsPerRecord + (rt->nRecordBits > 0 ? 1 : 0);
    run->bUnitext = 1;
    Define();
    EXPECT_EQ(rt->nWordsPerRecord - at, 11);
}

TEST_F(Vars, SystemVariablesAndReferences) {
    lpads->bCsvData = 0;
    Data("$XRPTJH,$XIERR,$NOPE,$'a b',$ABCDEFGHIJABCDEFGHIJABCDEFGHIJK,");
    ASSERT_EQ(rtvarr(0), 0);
    EXPECT_EQ(rt->opnd.d.nType, VAR_TEXT);
    EXPECT_EQ(rt->opnd.d.nCount, 255);
    EXPECT_EQ(rt->opnd.d.nOrigin, -1);
    EXPECT_EQ(rt->opnd.d.nAddress, 1); // temporary area
    Next();
    ASSERT_EQ(rtvarr(0), 0);
    EXPECT_EQ(rt->opnd.d.nType, VAR_INTEGER);
    EXPECT_EQ(rt->opnd.d.nAddress, 129);
    Next();
    EXPECT_EQ(rtvarr(0), 2); // never defined
    Next();
    EXPECT_EQ(rtvarr(0), 2);
    Next();
    EXPECT_EQ(rtvarr(0), 1); // 31 characters
}

TEST_F(Vars, DataLocations) {
    Data("$180,$181,$0,$150-210,$105-103,$101-102*5,$101-110*10,$101-180,$305,$5,$5 BIN,");
    rt->nCards = 2;
    rt->nCardType[1] = rt->nCardType[2] = 1;
    rt->nRecordMode = 2;
    const struct {
        int fault;
        int32_t column, width, repeat;
        int16_t type;
    } cases[] = {
        {0, 180, 1, 0, VAR_FIELD},
        {82, 0, 0, 0, 0},
        {82, 0, 0, 0, 0},
        {10, 0, 0, 0, 0},
        {9, 0, 0, 0, 0},
        {0, 101, 2, 5, VAR_FIELD},
        {9, 0, 0, 0, 0},
        {0, 101, 80, 0, VAR_FIELD},
        {114, 305, 1, 0, VAR_FIELD},
        {0, 5, 1, 0, VAR_FIELD},
        {0, 5, 1, 0, VAR_SINGLE},
    };
    int i = 0;
    for (const auto& c : cases) {
        ++i;
        rtchar(1); // past '$'
        rt->nError = 0;
        rtdloc(1);
        EXPECT_EQ(rt->nError, c.fault == 114 ? 0 : c.fault) << i;
        if (c.fault == 0 || c.fault == 114) {
            EXPECT_EQ(rt->opnd.nColumn, c.column) << i;
            EXPECT_EQ(rt->opnd.nColWidth, c.width) << i;
            EXPECT_EQ(rt->opnd.nRepeat, c.repeat) << i;
            EXPECT_EQ(rt->opnd.d.nType, c.type) << i;
        }
        Next();
    }
    EXPECT_EQ(rt->opnd.d.nCount, 4095);
    EXPECT_EQ(rt->nStageFaults, 1); // the undefined card type is reported, reading went on
}

TEST_F(Vars, LongRecordsAndPunchColumns) {
    Data("$500,$501,$1-5*100,$1-5*101,$3,");
    rt->nRecordMode = -2;
    rt->nRecordLength = 500;
    const int faults[] = {0, 8, 0, 8, 0};
    for (int f : faults) {
        rtchar(1);
        rt->nError = 0;
        rtdloc(1);
        EXPECT_EQ(rt->nError, f);
        Next();
    }
    EXPECT_EQ(rt->opnd.d.nType, VAR_PUNCH);
    EXPECT_EQ(rt->opnd.d.nCount, 12);
}

TEST_F(Vars, PunchLists) {
    Data("1..4,V..0,3..1,11,X9,/,V..9,");
    const struct {
        int mask, fault;
    } cases[] = {{0x1E00, 0}, {0xE000, 0}, {0, 12}, {0, 194}, {0x4010, 0}, {0, 188}, {0xFFF0, 0}};
    for (const auto& c : cases) {
        int taken[12] = {};
        rt->nError = 0;
        int mask = rtpnch(taken);
        EXPECT_EQ(rt->nError, c.fault) << c.mask;
        if (c.fault == 0) {
            EXPECT_EQ(mask, c.mask);
        }
        Next();
    }
}

TEST_F(Vars, CodeCountOfAList) {
    lpads->bBinaryData = 1;
    Data("M $M(20),$M,$5:1..3,$6-7,$5)");
    Define();
    int32_t at = rt->nCodePos;
    EXPECT_EQ(rtcntl(), 20 + 3 + 24 + 12);
    const int16_t expect[] = {86, 32, 10001, 0, 0, 20, 169, 5, 0, 0x1C00, 80, 6, 0, 2, 0, 80, 5, 0, 1, 0};
    for (size_t i = 0; i < sizeof expect / sizeof expect[0]; ++i)
        EXPECT_EQ(CodeWord(at + (int32_t)i), expect[i]) << i;
    lpads->bBinaryData = 0;
}

} // namespace

namespace {

TEST_F(Compile, DeclarationsEnterTheVarDirectory) {
    const std::string head =
        "START CONTROL,\r\n*Vars,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n";
    EXPECT_EQ(Run(head + "DEFINE S $Q(5),\r\nDEFINE W $W,\r\nD C $T(10),\r\nFINISH DATA,\r\n"), 0);
    std::string icf = Kfile("icf");
    int32_t stage = Long(icf, 280);
    int32_t dir = Long(icf, stage - 1 + 20);
    ASSERT_GT(dir, 0);
    const char* names[] = {"Q", "W", "T"};
    const int16_t types[] = {VAR_SINGLE, VAR_REAL, VAR_TEXT};
    for (int i = 0; i < 3; ++i) {
        size_t at = (size_t)dir - 1 + 80 * (size_t)i;
        EXPECT_EQ(icf.substr(at, strlen(names[i])), names[i]);
        EXPECT_EQ(Word(icf, at + 64), types[i]);
    }
    // A new S variable without its code count, a text without its length.
    EXPECT_EQ(Run(head + "DEFINE S $R,\r\nDEFINE C $U,\r\nFINISH DATA,\r\n"), -1);
    std::string list = Listing();
    EXPECT_TRUE(Has(list, ">>F 306 Variable wrong length")) << list;
    EXPECT_TRUE(Has(list, ">>F 381 First definition of cvar must fix length")) << list;
}

} // namespace
