// The compilation phase end to end: scripts in, internal files and listing out.
#include "cl_compile_fixture.h"

namespace {

const char* const kSkeleton =
    "START CONTROL,\r\n*Skeleton,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
    "FINISH DATA,\r\nSTART TABLES,\r\nFINISH TABLES,\r\n";

TEST_F(Compile, SkeletonScriptBytes) {
    ASSERT_EQ(Run(kSkeleton), 0);
    std::string icf = Kfile("icf");
    ASSERT_GE(icf.size(), 2048u + 2 * 192);
    EXPECT_EQ(icf.substr(0, 16), "ZAR.....CODE....");
    EXPECT_EQ(icf.substr(16, 8), "2025.1..");
    EXPECT_EQ(icf.substr(24, 8), "0256....");
    EXPECT_EQ(icf.substr(144, 80), std::string("Test run") + std::string(72, ' '));
    EXPECT_EQ(Word(icf, 256), 0);
    EXPECT_EQ(Long(icf, 268), 0);
    EXPECT_EQ(Word(icf, 272), 0);
    EXPECT_EQ(Word(icf, 276), 4);
    EXPECT_EQ(Word(icf, 278), 2);
    int32_t data = Long(icf, 280), tables = Long(icf, 284);
    EXPECT_EQ(data, 2049);
    EXPECT_EQ(Long(icf, 288), 0);
    EXPECT_EQ(icf.substr(data - 1, 5), std::string("DATA\0", 5));
    EXPECT_EQ(icf.substr(data - 1 + 8, 7), std::string("2025.1\0", 7));
    EXPECT_EQ(icf.substr(tables - 1, 7), std::string("TABLES\0", 7));
    // DATA code: the 11-word read (column 1, file A, length 80), the stage's format set (none
    // changed), then WRITEBACK and end of stage.
    int32_t code = Long(icf, data - 1 + 16);
    EXPECT_EQ(code, data + 192);
    const int16_t expected[] = {65, 1, 0, 0, 1, 80, 0, 0, 0, 0, 0, 40, 1, 0, 66, 110};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Word(icf, code - 1 + 2 * i), expected[i]) << "word " << i + 1;
    EXPECT_EQ(Long(icf, data - 1 + 48), 17); // code end + 1
    EXPECT_EQ(Long(icf, data - 1 + 68), 80); // record length
    EXPECT_EQ(Word(icf, data - 1 + 120), 2); // long records
    EXPECT_EQ(Long(icf, data - 1 + 72), 10000);
    EXPECT_EQ(Long(icf, tables - 1 + 80), 30720);
    // Stage headers start where 32-bit values are read (4k + 1): the DATA stage's 16 code words
    // need no zero word after them.
    EXPECT_EQ(tables, code + 32);
    EXPECT_EQ(Long(icf, tables - 1 + 16), tables + 192);
    // TABLES code: one pass block with the formats (its length word: 6 words from the 105 to the
    // 106), end of stage.
    const int16_t pass[] = {105, 6, 0, 40, 1, 0, 106, 110};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Word(icf, tables + 192 - 1 + 2 * i), pass[i]) << "word " << i + 1;
    EXPECT_EQ(Long(icf, tables - 1 + 28), tables + 192 + 14); // its last word: the end-of-stage opcode

    std::string ilf = Kfile("ilf");
    EXPECT_EQ(ilf.substr(0, 16), "ZAR.....LABELS..");
    EXPECT_EQ(ilf.substr(16, 16), "2025.1..0256....");
    EXPECT_EQ(ilf.substr(32, 96), std::string(96, ' '));
    EXPECT_EQ(ilf.substr(128, 16), std::string(16, '\0'));
    EXPECT_EQ(Word(ilf, 256), 0);
    // The special texts: a set of text parts per text, then the record of their 50 positions.
    int32_t specials = Long(ilf, 276);
    ASSERT_GT(specials, 2048);
    EXPECT_EQ(ilf.substr(specials - 1, 2), "%D");
    EXPECT_EQ(Word(ilf, specials + 1), 100);
    int32_t ptr = Long(ilf, specials + 3), und = Long(ilf, specials + 3 + 49 * 4);
    EXPECT_EQ(ptr, 2049);
    EXPECT_EQ(ilf.substr(ptr - 1, 14), std::string("%H2*\x05\0Total %E", 14)); // odd length: one pad byte
    EXPECT_EQ(ilf.substr(und - 1, 12), std::string("%H2*\x03\0--- %E", 12));
    // %HTP='*by ': an empty part before the line break, then "by ".
    int32_t htp = Long(ilf, specials + 3 + 23 * 4);
    EXPECT_EQ(ilf.substr(htp - 1, 16), std::string("%H1*\0\0"
                                                   "2*\x03\0by \x20%E",
                                                   16));
    // End marker: -5 and header bytes 2 to 9; its position less 2 in the header.
    int32_t end = Long(ilf, 260) + 2;
    EXPECT_EQ(Word(ilf, end - 1), -5);
    EXPECT_EQ(ilf.substr(end + 1, 8), "R.....LA");
    EXPECT_EQ(ilf.substr(Long(ilf, 272) - 1, 2), "%O");
}

} // namespace

namespace {

const char* const kHead = "START CONTROL,\r\nFINISH CONTROL,\r\n";

struct CardCase {
    const char* preamble;
    const char* letters; // card-type letters, "" when none
    int16_t mode;        // stage header record mode
    int32_t length;      // record length
    int16_t opcode;      // automatic read
    int32_t readLength;
    std::vector<int16_t> columns;
};

TEST_F(Compile, CardLayouts) {
    const CardCase cases[] = {
        {"SERIAL NUMBER IN COLUMNS 1-5,\r\nCARD NUMBERS 1,(2),<3>,/4/ IN COLUMNS 79-80,\r\n",
         "FOTP",
         1,
         500,
         63,
         0,
         {79, 80}},
        {"CARD NUMBERS 1,3,\r\n", "FIFI", 1, 400, 65, 80, {}},
        {"", "", 1, 100, 65, 80, {}},
        {"CARD CHARACTERS 2000,\r\n", "", 2, 2000, 65, 2000, {}},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.preamble);
        ASSERT_EQ(Run(std::string(kHead) + "START DATA,\r\n" + c.preamble + "FINISH DATA,\r\n"), 0)
            << Listing();
        std::string icf = Kfile("icf");
        size_t h = (size_t)Long(icf, 280) - 1;
        EXPECT_EQ(Word(icf, h + 120), c.mode);
        EXPECT_EQ(Long(icf, h + 68), c.length);
        int32_t letters = Long(icf, h + 40);
        EXPECT_EQ(Word(icf, h + 110), (int16_t)strlen(c.letters));
        if (c.letters[0]) {
            EXPECT_EQ(icf.substr(letters - 1, strlen(c.letters)), c.letters);
        }
        EXPECT_EQ(Word(icf, h + 124), (int16_t)c.columns.size());
        for (size_t i = 0; i < c.columns.size(); ++i)
            EXPECT_EQ(Word(icf, h + 178 + 2 * i), c.columns[i]);
        size_t code = (size_t)Long(icf, h + 16) - 1;
        EXPECT_EQ(Word(icf, code), c.opcode);
        EXPECT_EQ(Long(icf, code + 10), c.readLength);
    }
}

TEST_F(Compile, CardNumberColumnsBeyondTheHeadersSeven) {
    EXPECT_EQ(Run(std::string(kHead) + "START DATA,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\nCARD NUMBERS 1 IN "
                                       "COLUMNS 71-78,\r\nFINISH DATA,\r\n"),
              -1);
    EXPECT_TRUE(Has(Listing(), ">>F 590 Too many card-number columns, at most 7 can be used")) << Listing();
}

TEST_F(Compile, DeckStatementsAreFormChecked) {
    EXPECT_EQ(Run(std::string(kHead) +
                  "START DECK,\r\nDECK #T.FILENAME='x.pptx',\r\nSLIDE #T.LAYOUT=T2C,\r\nFINISH DECK,\r\n"),
              0)
        << Listing();
    for (const char* bad : {"SLIDE #T.FILENAME='x',", "SLIDE #T.LAYOUT=Q,"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(
            Run(std::string(kHead) + "START DECK,\r\n" + bad + "\r\nSLIDE #T.LAYOUT=TC,\r\nFINISH DECK,\r\n"),
            -1);
        std::string listing = Listing();
        EXPECT_TRUE(Has(listing, ">>F 591 Faulty DECK, SLIDE or SH statement")) << listing;
        EXPECT_EQ(Word(Kfile("icf"), 256), 2);
    }
}

TEST_F(Compile, ListingFileNamesAndMark) {
    ASSERT_EQ(Run(kSkeleton), 0);
    std::string listing = Listing();
    EXPECT_EQ(listing.substr(0, 3), "\xEF\xBB\xBF");
    std::vector<std::string> lines = ListingLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], lpads->szScriptPath);
    EXPECT_EQ(lines[1], "START DATA,");
    run->bOldNames = 1;
    ASSERT_EQ(Run(kSkeleton), 0);
    EXPECT_TRUE(FileExists(dir.Path("survey.lst")));
}

} // namespace

namespace {

// A run naming an earlier compilation's internal data file: its label data is copied to the new
// label file and the TABLES stage takes over its DATA stage's variables.
TEST_F(Compile, EarlierCompilationTakenOver) {
    ASSERT_EQ(Run(std::string(kHead) + "START DATA,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\nFINISH DATA,\r\n"), 0)
        << Listing();
    std::string first = Kfile("ilf");
    int32_t end = Long(first, 260) + 2;

    memcpy(lpads->cIdfFile[0], "survey", 6); // IDF=survey
    lpads->nIdfCount = 1;
    SetScript("second.stp");
    int r = Run(std::string(kHead) + "START TABLES,\r\nFINISH TABLES,\r\n");
    lpads->nIdfCount = 0;
    ASSERT_EQ(r, 0) << Listing();
    std::string ilf = Kfile("ilf");
    EXPECT_EQ(ilf.substr(2048, end - 1 - 2048), first.substr(2048, end - 1 - 2048));
    EXPECT_EQ(Long(ilf, 276), Long(first, 276)) << "special texts where they were";
    std::string icf = Kfile("icf");
    size_t h = (size_t)Long(icf, 280) - 1;
    EXPECT_EQ(icf.substr(h, 7), std::string("TABLES\0", 7));
    EXPECT_EQ(Word(icf, h + 182), 1); // variables taken over
    EXPECT_EQ(Word(icf, h + 102), 1);
    size_t vars = (size_t)Long(icf, h + 44) - 1;
    EXPECT_EQ(icf.substr(vars, 5), std::string("IOBS\0", 5));
    EXPECT_EQ(Word(icf, vars + 64), 8); // 64-bit integer
    EXPECT_EQ(Word(icf, vars + 74), 1); // taken over
}

} // namespace

namespace {

TEST_F(Compile, CrossReferenceAndObjectListings) {
    lpads->bXref = 1;
    SetFormat(FMT_OBJ, 1);
    ASSERT_EQ(Run(kSkeleton), 0);
    std::vector<std::string> lines = ListingLines();
    auto has = [&](const std::string& line) {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    };
    // Source lines carry their own line numbers in the script.
    EXPECT_TRUE(has("          4   START DATA,"));
    EXPECT_TRUE(has("          7   START TABLES,"));
    EXPECT_TRUE(has("Cross reference"));
    // The DATA stage's code: the room for the read, the stage's format set, WRITEBACK and the end.
    EXPECT_TRUE(
        has("       1:      0      0      0      0      0      0      0      0      0      0      0"));
    EXPECT_TRUE(has("      12:     40      1      0"));
    EXPECT_TRUE(has("      15:     66"));
    EXPECT_TRUE(has("      16:    110"));
}

} // namespace

namespace {

// A run control that loads the formats but leaves no starting values: the current ones are taken.
TEST_F(Compile, CurrentFormatsWhenNoStartingValues) {
    memcpy(lpads->nSetfmtValue, lpads->nSetfmtStartValue, sizeof lpads->nSetfmtValue);
    memset(lpads->nSetfmtStartValue, 0, sizeof lpads->nSetfmtStartValue);
    ASSERT_EQ(Run(kSkeleton), 0);
    std::vector<std::string> lines = ListingLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "START DATA,");
    EXPECT_EQ(lpads->nSetfmtStartValue[FMT_CPC - 1], '!');
}

// The sizes a DATA stage lists at its end: with INFO the bytes its ARRAYTEMP arrays take (12 whole
// numbers of 4 bytes, and 4 single codes of 1 byte); with or without INFO the words its X (temporary)
// variables take, the last word only when a bit of it is used, and no line when they take none:
// 3 codes take 2 bits of one word, 20 codes 20 bits after them, a whole number 2 fresh words, a real
// 4, 5 characters of text 3 words.
TEST(HostJobs, DataStageListsItsArrayBytesAndTemporaryWords) {
    struct Case {
        const char* rcp;
        const char* statements;
        const char* arrays;    // the listed line, or null when none may be listed
        const char* temporary; // likewise
    } cases[] = {
        {"INFO,", "ARRAYTEMP I $AI(3,4),", "Array temp bytes 48", nullptr},
        {"INFO,", "ARRAYTEMP I $AI(3,4),\r\nARRAYTEMP S $AS(4)(3),", "Array temp bytes 52", nullptr},
        {"INFO,", "", "Array temp bytes 0", nullptr},
        {"", "ARRAYTEMP I $AI(3,4),", nullptr, nullptr},
        {"", "TEMPORARY/20/,", nullptr, nullptr},
        {"", "DEFINE S $XA(3),", nullptr, "Temporary words used 1"},
        {"INFO,", "DEFINE S $XA(3),\r\nDEFINE I $XN,", "Array temp bytes 0", "Temporary words used 3"},
        {"", "DEFINE S $XA(3),\r\nDEFINE M $XM(20),", nullptr, "Temporary words used 2"},
        {"", "TEMPORARY/20/,\r\nDEFINE W $XW,\r\nDEFINE C $XT(5),", nullptr, "Temporary words used 7"},
        {"", "DEFINE S $XA(3),\r\nDEFINE W $XW,", nullptr, "Temporary words used 5"},
        {"XNOTTEMP,", "DEFINE I $XN,", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        HostJob job(std::string("START CONTROL,\r\nC,\r\n") + c.rcp +
                        "\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 10,\r\n" + c.statements +
                        "\r\nDEFINE S $Q = $6/1-2,\r\nFINISH DATA,\r\n",
                    {});
        const std::string& out = job.Output();
        EXPECT_TRUE(Has(out, "Stage 1 (data)")) << c.statements << "\n" << out;
        EXPECT_FALSE(Has(out, "Errors so far")) << c.statements << "\n" << out;
        if (c.arrays != nullptr)
            EXPECT_TRUE(Has(out, std::string("\t") + c.arrays + "\n")) << c.statements << "\n" << out;
        else
            EXPECT_FALSE(Has(out, "Array temp bytes")) << c.statements << "\n" << out;
        if (c.temporary != nullptr)
            EXPECT_TRUE(Has(out, std::string("\t") + c.temporary + "\n")) << c.statements << "\n" << out;
        else
            EXPECT_FALSE(Has(out, "Temporary words used")) << c.statements << "\n" << out;
    }
}

} // namespace
