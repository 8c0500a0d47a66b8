// Code emission, forward jumps, the label store, the directories and the reporter, driven inside a
// compiler work area of their own.
#include "backend_fixture.h"
#include "cl/compile/backend/emit.h"
#include "cl/compile/backend/jumps.h"
#include "cl/compile/backend/keywords.h"
#include "cl/compile/directories.h"
#include "cl/compile/finish.h"
#include "cl/compile/label_store.h"
#include "cl/compile/listing.h"
#include "cl/compile/reader.h"
#include "cl/compile/stage.h"
#include "cl/compile/startup.h"
#include "cl/compile/statement.h"
#include "cl/compile/xref.h"

#include <sstream>

namespace {

// A forward jump over k words: origin word 2, destination word 3 + k.
void JumpOver(int k) {
    rtposi(56, 1, 5);
    std::vector<int16_t> zeros((size_t)k, 0);
    OBJWORDS(zeros.data(), k);
    rtposi(0, 2, 5);
    rtfilljumps();
}

// The distance is destination minus origin. With 31,999 words between them it is 32,002 - 2 =
// 32,000, the largest accepted; one word more makes 32,001, which is reported and not stored.
TEST_F(Backend, JumpDistanceLimit) {
    Begin("X,\r\n");
    JumpOver(31999);
    EXPECT_EQ(CodeWord(2), 32000);
    EXPECT_EQ(rt->nStageFaults, 0);
    // The second jump reuses the same words, so the position and both jump lists go back to the
    // start. Word 2 still holds 32,000 and is cleared, so that a 0 there afterwards shows that no
    // distance was written.
    rt->nCodePos = 1;
    rt->nJumps = rt->nDests = 0;
    rtfill(2, 0);
    JumpOver(32000);
    EXPECT_EQ(CodeWord(2), 0);
    std::string log = Log();
    EXPECT_TRUE(Has(log, ">>F 396 IF/UL/FILTER block too big (jump too far)")) << log;
    EXPECT_TRUE(Has(log, "       2: Jump origin jump too far")) << log;
}

// HERE is label 1 and is defined before its jump, so the jump goes backward and only draws a
// warning. NOWHERE becomes label 2 and is never defined, which is a fault.
TEST_F(Backend, NamedJumps) {
    Begin("HERE, HERE, NOWHERE,\r\n");
    rtchar(1);
    ASSERT_EQ(rtposn(0, 2, 1), 0);  // definition: OP_NOP99 at word 1
    rtchar(1);                      // past ','
    ASSERT_EQ(rtposn(55, 1, 1), 0); // backward: warning in a DATA stage; words 2 to 4
    rtchar(1);
    ASSERT_EQ(rtposn(55, 1, 1), 0); // words 5 to 7
    rtfilljumps();
    EXPECT_EQ(CodeWord(1), 99);
    EXPECT_EQ(CodeWord(2), 55);
    EXPECT_EQ(CodeWord(3), 1); // the label's position, 32-bit
    EXPECT_EQ(CodeWord(4), 0);
    EXPECT_EQ(CodeWord(6), 3); // placeholder (label 2, plus 1) left as it was
    std::string log = Log();
    EXPECT_TRUE(Has(log, ">>W 329 Backward jump")) << log;
    EXPECT_TRUE(Has(log, ">>F 325 Label destination not found")) << log;
    EXPECT_TRUE(Has(log, "       6: Jump to NOWHERE")) << log;
}

// The first argument of RTPOSD picks the operation: 2 stores a label, 4 a reference, 0 finds a
// label by number, 1 by name, and 3 reads a reference. Labels and references both reach 1,001
// here, yet the disk file message must appear once.
TEST_F(Backend, LabelStoreSpillsPastAThousand) {
    Begin("X,\r\n");
    char name[9];
    for (int32_t n = 1; n <= 1001; ++n) {
        snprintf(name, sizeof name, "L%07ld", (long)n);
        rt->nLabels = n;
        int32_t number = n, dest = 10 * n;
        RTPOSD(2, &number, name, &dest);
        rt->nRefs = n;
        int32_t word = 7 * n;
        RTPOSD(4, &number, nullptr, &word);
    }
    EXPECT_EQ(Count(Log(), "Disk file being used for labels"), 1);
    int32_t number = 1001, dest = 0;
    RTPOSD(0, &number, name, &dest);
    EXPECT_EQ(std::string(name, 8), "L0001001");
    EXPECT_EQ(dest, 10010);
    number = 0;
    RTPOSD(1, &number, name, &dest);
    EXPECT_EQ(number, 1001);
    int32_t ref[2] = {0, 0};
    // The number goes in as that of the reference and comes back as its code word, 7 * 1001 =
    // 7007, while ref[0] receives the label number.
    number = 1001;
    RTPOSD(3, &number, nullptr, ref);
    EXPECT_EQ(number, 7007);
    EXPECT_EQ(ref[0], 1001);
    // Names are eight characters filled up with blanks. For an unknown name the number comes back
    // as 0.
    memcpy(name, "NONE    ", 8);
    RTPOSD(1, &number, name, &dest);
    EXPECT_EQ(number, 0);
}

// Values from -32,700 to 32,700 take code 83 and one word; the others take code 91 and four 16-bit
// words, the lowest first. For 1LL << 40 those four are 0, 0, 256 and 0.
TEST_F(Backend, IntegerConstantForms) {
    Begin("X,\r\n");
    const struct {
        int64_t value;
        int words;
    } cases[] = {{0, 2}, {32700, 2}, {-32700, 2}, {32701, 5}, {-32701, 5}, {1LL << 40, 5}};
    for (const auto& c : cases) {
        int32_t at = rt->nCodePos;
        OBJCONST(c.value, 3);
        EXPECT_EQ(rt->nCodePos - at, c.words) << c.value;
        EXPECT_EQ(CodeWord(at), c.words == 2 ? 83 : 91) << c.value;
        // A short constant is one signed word. A long one is put together by ORing, where the cast
        // to uint16_t stops a negative word, as in -32,701, from setting all the bits above it.
        int64_t back = c.words == 2 ? CodeWord(at + 1) : 0;
        if (c.words == 5)
            for (int i = 0; i < 4; ++i)
                back |= (int64_t)(uint16_t)CodeWord(at + 1 + i) << (16 * i);
        EXPECT_EQ(back, c.value);
    }
}

TEST_F(Backend, CrossReferenceOfALabel) {
    lpads->bXref = 1;
    Begin("X,\r\n");
    ASSERT_EQ(FLOPEN(lpads, UNIT_XREF, " ", 1, FL_TEMPORARY), 0);
    rt->nLabels = 1;
    int32_t number = 1, dest = 7;
    RTPOSD(2, &number, (char*)"LAB     ", &dest);
    // A reference is listed with the line before the current count, so 10 * i + 1 appears as 10 to
    // 110. Nine fit on the label's line; the last two go to a second line after blanks.
    for (int i = 1; i <= 11; ++i) {
        rt->nRefs = i;
        rt->nSourceLines = 10 * i + 1;
        int32_t word = 100 + i;
        number = 1;
        RTPOSD(4, &number, nullptr, &word);
    }
    rtxref();
    std::vector<std::string> lines = LogLines(log);
    size_t at = 0;
    while (at < lines.size() && !Has(lines[at], "LAB            7"))
        ++at;
    ASSERT_LT(at + 1, lines.size()) << Log();
    EXPECT_TRUE(
        Has(lines[at], "LAB            7     10     20     30     40     50     60     70     80     90"))
        << lines[at];
    EXPECT_TRUE(Has(lines[at + 1], std::string(16, ' ') + "    100    110")) << lines[at + 1];
}

TEST_F(Backend, DirectoryLimits) {
    Begin("X,\r\n");
    TABLEDIRENTRY t{};
    for (int n = 1; n <= RT_MAX_TABLES; ++n) {
        snprintf(t.cName, sizeof t.cName, "T%d", n);
        ASSERT_EQ(rttabf(2, &t, 0), 0) << n;
    }
    TABLEDIRENTRY find{};
    memcpy(find.cName, "t129", 5);
    EXPECT_EQ(rttabf(1, &find, -1), 1);
    EXPECT_EQ(memcmp(find.cName, "T129", 4), 0);
    // t still holds the name of the last table added, so the expected message shows that the full
    // directory is reported and not a repeated name.
    EXPECT_EQ(rttabf(2, &t, 0), -1);
    EXPECT_TRUE(Has(Log(), ">>A 407 Too many tables specified"));
    EXPECT_EQ(run->nStop, CL_FAILED);

    // The full table directory has stopped the run, so the stop is cleared before the variable
    // directory is tried.
    run->nStop = 0;
    VARENTRY v{};
    for (int n = 1; n <= RT_MAX_VARS; ++n) {
        v.nNumber = 0;
        snprintf(v.d.cName, sizeof v.d.cName, "V%d", n);
        ASSERT_EQ(rtvarf(&v, 0), 0) << n;
    }
    VARENTRY found{};
    EXPECT_EQ(rtvarfind("v32000", &found), RT_MAX_VARS);
    v.nNumber = 0;
    EXPECT_EQ(rtvarf(&v, 0), -1);
    EXPECT_TRUE(Has(Log(), ">>A 404 Too many variables specified"));
}

// Begin copies the start values over nSetfmtValue, so the switch has to be changed after it.
// Format numbers count from 1, hence the - 1. While it is off, the fault leaves log, count and
// level alone; once on, fault 29 is logged as 329.
TEST_F(Backend, WarningSwitchedOffLeavesNoTrace) {
    Begin("X,\r\n");
    lpads->nSetfmtValue[FMT_WBJ - 1] = 0;
    std::string before = Log();
    rterror(29);
    EXPECT_EQ(Log(), before);
    EXPECT_EQ(rt->nStageWarnings, 0);
    EXPECT_EQ(rt->nStageLevel, 0);
    lpads->nSetfmtValue[FMT_WBJ - 1] = 1;
    rterror(29);
    EXPECT_TRUE(Has(Log(), ">>W 329 Backward jump"));
    EXPECT_EQ(rt->nStageWarnings, 1);
    EXPECT_EQ(rt->nStageLevel, 1);
}

} // namespace

namespace {

// Parts 1 to 3 of a compilation driven by hand, with a warning reported inside the stage: the
// compilation completes with level 1 in both headers.
TEST_F(Compile, WarningsOnlyCompleteWithLevelOne) {
    WriteFileBytes(lpads->szScriptPath,
                   "START CONTROL,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nFINISH DATA,\r\n");
    memcpy(lpads->nSetfmtValue, lpads->nSetfmtStartValue, sizeof lpads->nSetfmtValue);
    HGLOBAL area = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(rtcomm));
    rtcomm* rt = static_cast<rtcomm*>(GlobalLock(area));
    lpads->lprtcomm = rt;
    rtstart();
    rtmn0();
    rtchar(1);
    rtstmt();
    rtstage();
    rterror(29);
    ASSERT_EQ(rt->nCode, ST_FINISH);
    rtfinish();
    EXPECT_EQ(rt->nCode, ST_DONE);
    EXPECT_EQ(rt->nRunLevel, 1);
    EXPECT_EQ(run->nStop, 0);
    flclose(lpads, UNIT_ICF);
    flclose(lpads, UNIT_ILF);
    rtlist(2, nullptr, 0);
    // This test is built on Compile and not on Backend, so its work area and the four reserved
    // ranges have to be released by hand.
    for (void* p : {(void*)rt->lpJumps, (void*)rt->lpDests, (void*)rt->lpTables, (void*)rt->lpVars})
        VirtualFree(p, 0, MEM_RELEASE);
    RTPOSD(-1, nullptr, nullptr, nullptr);
    // Cleared before the block is freed, so that lpads does not keep a pointer to released memory.
    lpads->lprtcomm = nullptr;
    GlobalUnlock(area);
    GlobalFree(area);
    CloseInternalFileCL(run.get(), KFILE_ICF);
    CloseInternalFileCL(run.get(), KFILE_ILF);
    EXPECT_EQ(Word(Kfile("icf"), 256), 1);
    EXPECT_EQ(Word(Kfile("ilf"), 256), 1);
    EXPECT_TRUE(Has(Log(), " Warnings 1")) << Log();
}

} // namespace

namespace {

TEST_F(Backend, ObjectListingJoinsALongFirstOperand) {
    // This must come before Begin, which copies the start values into the values in use.
    lpads->nSetfmtStartValue[FMT_OBJ - 1] = 1;
    Begin("X,\r\n");
    rtlist(1, nullptr, 0);
    int32_t operands[4] = {20000, 1, 7, -1}; // 20,000 + 65,536 as two words
    OBJECT(31, 4, operands);
    int16_t block[25];
    for (int i = 0; i < 25; ++i)
        block[i] = (int16_t)i;
    OBJWORDS(block, 25);
    // A count of 0 adds no code: the position ends at 1 + 5 + 25 = 31, the 5 being the code and
    // its four operand words.
    OBJWORDS(block, 0);
    rtlist(2, nullptr, 0);
    std::vector<std::string> lines = ListingLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "       1:     31         85536      7     -1");
    EXPECT_EQ(lines[1].substr(0, 16), std::string(16, ' '));
    // Data words are listed ten to a line, seven characters each, after 16 blanks, so 25 words
    // make lines of 70, 70 and 35 characters.
    EXPECT_EQ(lines[1].size(), 16u + 70u);
    EXPECT_EQ(lines[3].size(), 16u + 35u);
    EXPECT_EQ(rt->nCodePos, 1 + 5 + 25);
}

} // namespace

namespace {

// Statement codes of a run of statements, each passed over after its keyword.
std::vector<int> Codes(rtcomm* rt, int count) {
    std::vector<int> codes;
    rtchar(1);
    for (int i = 0; i < count; ++i) {
        rtstmt();
        codes.push_back(rt->nCode);
        // 0x1A ends the text; testing for it stops the loop when no comma follows.
        while (rt->cChar != ',' && rt->cChar != 0x1A)
            rtchar(1);
        if (rt->cChar == ',') rtchar(1);
    }
    return codes;
}

TEST_F(Backend, StatementRecogniser) {
    Begin("ELSE,UNLESS X,ELSE,GLOBALHT 'a',GLOBALH 'b',g l o b a l x t 'c',GLOBALX 'd',\r\n"
          "CARD CHARACTERS BINARY 80,RECORD LENGTH 80,SERIAL IDENTIFIER IN 1-3,S #T,ABC=1,\r\n"
          "$X,1Y,ZERO,PRINT TABLE P,PRINT,TCH #X,\r\n");
    // The 18 items between commas give 15 codes: ELSE followed by UNLESS counts as one statement,
    // and $X and 1Y are reported and passed over inside rtstmt. Blanks and case in a keyword do
    // not matter, as g l o b a l x t shows.
    std::vector<int> expected = {110, 108, 251, 254, 258, 257, -9, -9, -2, 502, 1, 24, 301, 15, 411};
    EXPECT_EQ(Codes(rt, (int)expected.size()), expected);
    std::string log = Log();
    EXPECT_TRUE(Has(log,
                    "You must use RCP BINARYDATA to set binary mode, BINARY ignored on the CARD CHARACTERS "
                    "command, "))
        << log;
    // Each fault: the listing's error line and the run listing's message line.
    EXPECT_EQ(Count(log, ">>F 343 Unrecognised statement"), 2 * 2) << log;
}

TEST_F(Backend, BinaryDataAndPrintStage) {
    // With binary mode set, CARD CHARACTERS BINARY and the RECORD LENGTH after it both give -10;
    // without it, as in the test before, both give -9.
    lpads->bBinaryData = 1;
    Begin("CARD CHARACTERS BINARY 80,RECORD LENGTH 80,TABULATE T,HT 'a',PT P,FT 'b',V 'c',FINISH,\r\n");
    rtchar(1);
    rtstmt();
    EXPECT_EQ(rt->nCode, -10);
    while (rt->cChar != ',')
        rtchar(1);
    rtchar(1);
    rtstmt();
    EXPECT_EQ(rt->nCode, -10);
    while (rt->cChar != ',')
        rtchar(1);
    rtchar(1);
    rt->nStageKind = STAGE_PRINT;
    // TABULATE and HT are refused in a PRINT stage; PRINTTABLE, FT and V are taken.
    std::vector<int> expected = {301, 203, 206, 401};
    // rtstmt goes on past a refused statement, so the six that are left give four codes, the first
    // being 301 for PT.
    EXPECT_EQ(Codes(rt, 4), expected);
    EXPECT_EQ(Count(Log(), ">>F 347 Statement type not allowed in this stage"), 2 * 2);
}

} // namespace
