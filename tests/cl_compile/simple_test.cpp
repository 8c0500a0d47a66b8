// Simple statements and formats compiled from scripts: the code they leave in the .ICF and their faults.
#include <algorithm>

#include "cl/run/format_table.h"
#include "cl_compile_fixture.h"

namespace {

using Words = std::vector<int16_t>;

// Compiles short scripts and compares the words they leave in the first stage of the .ICF, or the
// faults and warnings in the listing, with expected values. Most tests loop over a table of
// statement bodies, put each between an opening and FINISH DATA, run it, and only then read the
// code or listing it left. The opening below defines $A and then $W, so they are variables 1 and 2
// of the stage, and several expected words rest on that order. Fixture helpers turn the file's
// 1-based addresses into string offsets.
const std::string kHead =
    "START CONTROL,\r\n*Simple,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
    "DEFINE S $A = $5/1-3,\r\nDEFINE W $W = 1,\r\n";

class Simple : public Compile {
  protected:
    void SetUp() override {
        Compile::SetUp();
        LoadFormatTableCL(); // the format names and phases; the starting values stay the fixture's
    }
    // The code words of the first stage.
    Words Code() {
        std::string icf = Kfile("icf");
        // Addresses in the file count from 1, so each loses 1 before it serves as an offset into
        // the string.
        int32_t stage = Long(icf, 280) - 1;
        int32_t start = Long(icf, stage + 16), end = Long(icf, stage + 48);
        Words w;
        // The end value is the 1-based number of the word after the last one: with end = 4 the
        // loop takes words 1 to 3, at offsets start - 1, start + 1 and start + 3. Word k of the
        // file is therefore element k - 1 of the result.
        for (int32_t i = 1; i < end; ++i)
            w.push_back(Word(icf, start - 1 + 2 * (i - 1)));
        return w;
    }
    // Data address of the first stage's n-th variable.
    int32_t Address(int n) {
        std::string icf = Kfile("icf");
        int32_t stage = Long(icf, 280) - 1;
        int32_t dir = Long(icf, stage + 20) - 1;
        // Entries are 80 bytes apart and n counts from 1, so n = 2 reads the long 80 + 60 = 140
        // bytes into the directory.
        return Long(icf, dir + 80 * (n - 1) + 60);
    }
};

// Where the words occur in the code, -1 when they do not.
int Find(const Words& code, const Words& part) {
    // Matches a contiguous run of words and gives the 0-based index of its first occurrence. It
    // knows nothing of instruction boundaries, so a longer run pins an instruction down better
    // than a single opcode.
    auto at = std::search(code.begin(), code.end(), part.begin(), part.end());
    return at == code.end() ? -1 : (int)(at - code.begin());
}

std::string Show(const Words& w) {
    std::string s;
    for (int16_t v : w)
        s += std::to_string(v) + " ";
    return s;
}

TEST_F(Simple, StatementsLeaveTheirInstructions) {
    // A run of the opening alone yields the addresses of $A and $W. They hold for the cases too,
    // since each case starts with the same definitions and adds its statements after them.
    ASSERT_EQ(Run(kHead + "FINISH DATA,\r\n"), 0) << Listing();
    const int16_t a = (int16_t)Address(1), w = (int16_t)Address(2);
    // Addresses count 16-bit words from 1 and bit positions count from 0: address 3 gives (3 - 1)
    // * 16 = 32.
    const int32_t aBits = (a - 1) * 16, wBits = (w - 1) * 16;
    // A 32-bit operand lies in the code as two words, the low half first.
    auto lo = [](int32_t v) { return (int16_t)(v & 0xFFFF); };
    auto hi = [](int32_t v) { return (int16_t)(v >> 16); };
    // Operands are not always the number written: WRITE MARK(9999) leaves 10000, and WRITE MARK
    // without a number leaves 2, as for one mark. After FORMAT's 40 comes the number of words that
    // follow, 5 for 1, 20, 1, 38, 2, with the options in the order of their numbers, not of the
    // script. WRITE BACK likewise puts $A's range before $W's although $W is named first.
    const struct {
        std::string body;
        Words words;
    } cases[] = {
        {"STOP,", {98}},
        {"GOBACK,", {59}},
        {"CHECKPOINT,", {150}},
        {"WRITE MARK(9999),", {157, 10000}},
        {"WRITE MARK,", {157, 2}},
        {"READ REWIND(B),", {62, 2}},
        {"PRINT $11-20,", {64, 11, 0, 10, 0, 0}},
        {"PRINT B $11-20,", {64, 11, 0, 10, 0, 1}},
        {"PUNCH(C) $11-20,", {68, 11, 0, 3, 10, 0}},
        {"PUNCH ALL,", {68, 1, 0, 1, 80, 0}},
        {"READ NEXT(C) 0,", {65, 1, 0, 1, 3, 80, 0, 0, 0, 0, 0}},
        {"ZERO,", {67}},
        {"ZERO $A.$W.$7-8,", {52, 1, 52, 2, 81, 7, 0, 2, 0}},
        {"ZERO TOFINISH,", {51, 2}},
        {"GOTO $A(L1,L2,L3),\r\n@L1,\r\n@L2,\r\n@L3,", {31, a, 0, 0, 14, 60, 7}},
        {"LIST CSV(T,Q) $A.&*$W.BELL.CLEAR.SERIAL,",
         {141, 1, 0, 7, 1, 0, 1, 148, 1, 0, 0, 148, 2, 1, 1, 144, 1, 144, 2, 144, 3, 142}},
        {"SHOW $5.$6-9,", {141, 1, 0, 2, 0, 0, 0, 146, 4, 5, 0, 1, 0, 146, 4, 6, 0, 4, 0, 142}},
        {"ELIST $A,", {141, 1, 0, 6, 0, 0, 0, 148, 1, 0, 0, 142}},
        // BACK(3): 158, 4, four words per range (first bit, bits); $A takes 2 bits, $W 64.
        {"WRITE BACK(3) $W.$A,", {158, 4, 8, lo(aBits), hi(aBits), 2, 0, lo(wBits), hi(wBits), 64, 0}},
        {"SELECT WR $W,\r\nCOUNT $11-12 'Columns',", {112, 133, w, 0, 194, 116, 11, 0, 2, 0, 1, 0}},
        // Formats in force are sent before the next statement: CIT (20) on, DPT (38) 2.
        {"FORMAT=DPT 2/CIT,\r\nSTOP,", {40, 5, 1, 20, 1, 38, 2, 98}},
        // U is the undefined value; a blank separates it from the name.
        {"FORMAT=IFB U,\r\nSTOP,", {40, 3, 1, 56, -12345, 98}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run(kHead + c.body + "\r\nFINISH DATA,\r\n"), 0) << c.body << "\n" << Listing();
        Words code = Code();
        EXPECT_GE(Find(code, c.words), 0) << c.body << "\n" << Show(code);
    }
}

TEST_F(Simple, DisplayTextsAndDialogues) {
    ASSERT_EQ(Run(kHead + "SHOW 'Value'.$A,\r\nHOLD $A. 'Which?',\r\nACCEPT S $N(3). 'Name',\r\n"
                          "REPLY I $R. 'Number',\r\nFINISH DATA,\r\n"),
              0)
        << Listing();
    Words code = Code();
    // Each statement takes four display items: 1, 5, 9, 13.
    int show = Find(code, {141, 1, 0, 2, 0, 0, 0, 145});
    ASSERT_GE(show, 0) << Show(code);
    // The text item takes three words, 145 at show + 7 and two more, so the item for $A begins at
    // show + 10.
    EXPECT_EQ(code[show + 10], 148);
    EXPECT_GE(Find(code, {141, 5, 0, 3, 0, 0, 0, 148, 1, 0, 0, 145}), 0) << Show(code);
    // ACCEPT and REPLY define their own variables, which become 3 and 4 after $A and $W. The
    // fourth word tells the statements apart: 2 for SHOW, 3 for HOLD, 5 for ACCEPT, 4 for REPLY.
    EXPECT_GE(Find(code, {141, 9, 0, 5, 0, 0, 0, 148, 3, 0, 0, 145}), 0) << Show(code);
    EXPECT_GE(Find(code, {141, 13, 0, 4, 0, 0, 0, 148, 4, 0, 0, 145}), 0) << Show(code);
    std::string ilf = Kfile("ilf");
    EXPECT_TRUE(Has(ilf, "Value"));
    EXPECT_TRUE(Has(ilf, "Which?"));
}

TEST_F(Simple, JumpsReachTheirLabels) {
    ASSERT_EQ(Run(kHead + "GOTO L2,\r\n@L1,\r\nSTOP,\r\n@L2,\r\nGOOUTTO L1,\r\nFINISH DATA,\r\n"), 0)
        << Listing();
    Words code = Code();
    int go = Find(code, {55});
    ASSERT_GE(go, 0);
    // The target is a 32-bit word number, low half first. The unsigned casts keep a low half of
    // 0x8000 or more from spreading its sign over the high half.
    int32_t target = (uint16_t)code[go + 1] | ((uint16_t)code[go + 2] << 16);
    // The GOTO lands on the label's NOP 99, which comes after the STOP.
    int stop = Find(code, {98});
    ASSERT_GE(stop, 0);
    // The index of STOP counts from 0 and the target from 1, so STOP itself is word stop + 1 and
    // the forward jump must land beyond it.
    ASSERT_GT(target, stop + 1);
    EXPECT_EQ(code[target - 1], 99);
    int out = Find(code, {58});
    ASSERT_GE(out, 0) << Show(code);
    int32_t back = (uint16_t)code[out + 1] | ((uint16_t)code[out + 2] << 16);
    EXPECT_EQ(code[back - 1], 99);
    // L1 stands before STOP in the script, so GOOUTTO has to lead back to a smaller word number.
    EXPECT_LT(back, stop + 1);
}

TEST_F(Simple, Faults) {
    // Several bodies are near misses of forms that compile: REWIND takes file B but neither A nor
    // no file at all, DPTU lacks the blank before U, and 10000 has one digit more than the 9999
    // accepted for WRITE MARK.
    const struct {
        std::string body, line;
    } cases[] = {
        {"WRITE MARK(10000),", ">>F 336 Too many digits in number"},
        {"READ REWIND(A),", ">>F 473 Faulty card file identifier"},
        {"READ REWIND,", ">>F 473 Faulty card file identifier"},
        {"READ(E),", ">>F 473 Faulty card file identifier"},
        {"PUNCH(1) ALL,", ">>F 472 Faulty punch file identifier"},
        {"FORMAT=XYZ 1,", ">>F 371 Faulty format option name"},
        {"FORMAT=NDPT 3,", ">>F 371 Faulty format option name"},
        {"FORMAT=DPTU,", ">>F 371 Faulty format option name"},
        {"FORMAT=CIT U,", ">>F 371 Faulty format option name"},
        {"FORMAT=DPT -1,", ">>F 372 Faulty setting in FORMAT statement"},
        {"FORMAT=LMA 1/LMB 2,", ">>F 375 Limit A less than limit B"},
        {"FORMAT=DPT 1 CIT,", ">>F 487 Expected '/' not found"},
        {"GOTO $A(L1,L1),\r\n@L1,", ">>F 332 Wrong number of positions in parentheses"},
        {"GOTO $W(L1),\r\n@L1,", ">>F 303 Variable wrong type"},
        {"SELECT WR 2,", ">>F 342 Faulty weight specification"},
        {"SELECT WR $A,", ">>F 303 Variable wrong type"},
        {"SELECT STUB $W,", ">>F 303 Variable wrong type"},
        {"SELECT COLOUR,", ">>F 335 Parameter error"},
        {"SELECT BUFFER 2,", ">>F 308 Data location reference outside card buffer"},
        {"SHOW $A 'x',", ">>F 344 Statement not terminated properly"},
        {"SHOW #T1,", ">>F 335 Parameter error"},
        {"HOLD $A 'No dot',", ">>F 335 Parameter error"},
        {"HOLD $A.,", ">>F 338 Text string empty or missing"},
        {"ACCEPT S $B(27). 'Too many',", ">>F 307 Variable definition too long"},
        {"REPLY $W. 'Weight',", ">>F 303 Variable wrong type"},
        {"PRINT $A,", ">>F 303 Variable wrong type"},
        {"COUNT $1-3,", ">>F 338 Text string empty or missing"},
        {"UNLOADTO 1,", ">>F 308 Data location reference outside card buffer"},
        {"IGNORE AB,", ">>F 371 Faulty format option name"},
        {"IGNORE %A,", ">>F 374 Faulty special text name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(kHead + c.body + "\r\nFINISH DATA,\r\n"), -1) << c.body;
        EXPECT_TRUE(Has(Listing(), c.line)) << c.body << "\n" << Listing();
    }
    // DATA-only statements elsewhere.
    for (const char* body : {"WRITE,", "READ,", "PRINT ALL,", "ZERO,", "COUNT 'x',", "HOLD $A. 'x',"}) {
        EXPECT_EQ(Run(kHead + "FINISH DATA,\r\nSTART TABLES,\r\n" + body + "\r\nFINISH TABLES,\r\n"), -1)
            << body;
        EXPECT_TRUE(Has(Listing(), ">>F 347 Statement type not allowed in this stage")) << body << "\n"
                                                                                        << Listing();
    }
}

TEST_F(Simple, CardBuffers) {
    // These scripts need an opening of their own: the shared one sets a record length and no card
    // numbers, and with it even UNLOADTO 1 is fault 308.
    const std::string cards = "START CONTROL,\r\n*Cards,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n";
    ASSERT_EQ(Run(cards + "CARD NUMBERS 1,3,\r\nPRINT ALL,\r\nPRINT 3,\r\nUNLOADTO 2,\r\nSELECT BUFFER 0,\r\n"
                          "FINISH DATA,\r\n"),
              0)
        << Listing();
    Words code = Code();
    // ALL: one instruction per card up to the card count, each card at n × 100 + 1.
    EXPECT_GE(
        Find(code, {64, 101, 0, 80, 0, 0, 64, 201, 0, 80, 0, 0, 64, 301, 0, 80, 0, 0, 64, 301, 0, 80, 0, 0}),
        0)
        << Show(code);
    EXPECT_GE(Find(code, {69, 201, 0}), 0) << Show(code);
    EXPECT_TRUE(Has(Listing(), ">>W 339 Buffer 0 referenced in multi-card job")) << Listing();

    // Card 2 lies inside the buffer but is not a listed card, so READ and SELECT BUFFER refuse it
    // with 414, and so does UNLOADTO once the card number is read from columns. Card 4 lies beyond
    // the buffer and gives 308 instead.
    const struct {
        std::string body, line;
    } cases[] = {
        {"CARD NUMBERS 1,3 IN COLUMNS 79-80,\r\nUNLOADTO 2,", ">>F 414 Card type not defined"},
        {"CARD NUMBERS 1,3,\r\nUNLOADTO 4,", ">>F 308 Data location reference outside card buffer"},
        {"CARD NUMBERS 1,3,\r\nREAD 2,", ">>F 414 Card type not defined"},
        {"CARD NUMBERS 1,3,\r\nSELECT BUFFER 2,", ">>F 414 Card type not defined"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(cards + c.body + "\r\nFINISH DATA,\r\n"), -1) << c.body;
        EXPECT_TRUE(Has(Listing(), c.line)) << c.body << "\n" << Listing();
    }
}

TEST_F(Simple, WarningsLeaveTheCompileGood) {
    // DPT 0 draws the warning only because the fixture's starting value is already 0; a change of
    // that value would break this case.
    const struct {
        std::string body, line;
    } cases[] = {
        {"FORMAT=DPT 0,", ">>W 360 Format already set to this value"},
        {"WRITE BACK $A.$A,", ">>W 329"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(kHead + c.body + "\r\nFINISH DATA,\r\n"), 0) << c.body << "\n" << Listing();
        EXPECT_TRUE(Has(Listing(), c.line)) << c.body << "\n" << Listing();
    }
    // IGNORE passes a format option over; IGNORE OFF takes it back.
    EXPECT_EQ(Run(kHead + "IGNORE XYZ,\r\nFORMAT=XYZ 1/DPT 2,\r\nIGNORE OFF XYZ,\r\nFINISH DATA,\r\n"), 0)
        << Listing();
    // The same statements in another order: the option is taken back before FORMAT uses it, so XYZ
    // is a fault again.
    EXPECT_EQ(Run(kHead + "IGNORE XYZ,\r\nIGNORE OFF XYZ,\r\nFORMAT=XYZ 1,\r\nFINISH DATA,\r\n"), -1)
        << Listing();
}

} // namespace

TEST_F(Simple, ColumnFieldValuesBeyondTheWidthOnlyAsIfbOrIff) {
    // A value too wide for its columns is fault 11, unless it is the value a blank (IFB) or faulty (IFF)
    // field is given.
    const struct {
        const char* format;
        const char* test;
        bool fault;
    } cases[] = {
        {"", "IF $10-11/998, THEN,\r\n", true},
        {"FORMAT=IFB 998,\r\n", "IF $10-11/998, THEN,\r\n", false},
        {"FORMAT=IFF 997,\r\n", "IF $10-11/997, THEN,\r\n", false},
        {"FORMAT=IFB 998,\r\n", "IF $10-11/997, THEN,\r\n", true},
        {"FORMAT=IFB 998,\r\n", "IF $10-11/99, THEN,\r\n", false},
    };
    // Two columns hold at most 99. With IFB 998 the value 998 passes but 997 is still a fault, as
    // the exemption covers that one value and not everything too wide; 99 fits in any case.
    for (const auto& c : cases) {
        // The result of the run is left unchecked because some cases must fail; the listing alone
        // decides.
        Run(kHead + c.format + c.test + "ENDIF,\r\nFINISH DATA,\r\n");
        EXPECT_EQ(Has(Listing(), ">>F 311 "), c.fault) << c.format << c.test << Listing();
        // Fault 371 would mean that IFB or IFF was not known as an option, and the missing 311
        // would then prove nothing.
        EXPECT_FALSE(Has(Listing(), ">>F 371 ")) << Listing();
    }
}
