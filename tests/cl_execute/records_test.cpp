// Texts, data columns, temporary arrays, ZERO and the record forms of code lists: compiled scripts
// run over one record through the console host, and hand-made code for punch columns and faults.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../cl_run/cl_run_fixture.h"
#include "cl/execute/arith.h"
#include "cl/execute/faults.h"
#include "cl/execute/interp.h"
#include "cl/execute/opcode_routines.h"
#include "cl/execute/txcomm.h"
#include "cl_execute_fixture.h"
#include "support/child_process.h"

namespace {

// One record: serial 00001, ABCD in 6-9, four 2-column fields 03, blank, 01, 03 in 21-28, the
// flags 101 in 31-33.
const char kRecord[] = "00001ABCD           03  0103  101\r\n";

struct Step {
    const char* statements; // the statements before the punch, joined by CRLF
    const char* columns;    // columns 11-20 of the punched record
};

// Runs the statements, each followed by the punch of its record; the punched lines and the listing.
std::vector<std::string> RunSteps(const std::vector<Step>& items, std::string& listing) {
    std::vector<std::string> statements;
    for (const Step& s : items)
        statements.push_back(s.statements);
    return RunPunched("recs", kRecord, statements, "$1-40", listing);
}

void ExpectSteps(const std::vector<Step>& steps, std::string* listingOut = nullptr) {
    std::string listing;
    const std::vector<std::string> lines = RunSteps(steps, listing);
    ASSERT_EQ(lines.size(), steps.size()) << listing;
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string got = lines[i].size() > 10 ? lines[i].substr(10, 10) : std::string();
        got.resize(10, ' ');
        EXPECT_EQ(got, steps[i].columns) << steps[i].statements;
    }
    if (listingOut != nullptr) *listingOut = listing;
}

} // namespace

TEST(CompiledRecords, TextsIntoAndOutOfColumns) {
    ExpectSteps({
        {"DEFINE C $T1 = 'ABCD',\r\nDEFINE C $T2 = 'BC',\r\nDEFINE $11-20 = %INDEX($T1, $T2),", "0000000002"},
        {"DEFINE C $T3 = $T1 // '-' // $T2,\r\nDEFINE $11-20 = $T3,", "ABCD-BC   "},
        {"DEFINE C $T4 = $T1(2:3),\r\nDEFINE $11-20 = $T4,", "BC        "},
        {"DEFINE $11-20 = %CLEN($T1(2:4)) * 10 + %INDEX($T1(2:4), $T2),", "0000000031"},
        // Positions held in variables; one past the text's end is taken as its end.
        {"DEFINE I $P = 3,\r\nDEFINE C $T7 = $T1($P:4),\r\nDEFINE $11-20 = $T7,", "CD        "},
        {"DEFINE $P = 9,\r\nDEFINE C $T8 = $T1(2:$P),\r\nDEFINE $11-20 = $T8,", "BCD       "},
        {"DEFINE C $T5 = $6-9 // $6-7,\r\nDEFINE $11-20 = $T5,", "ABCDAB    "},
        {"DEFINE $11-20 = 'WXYZ012345',", "WXYZ012345"},
        {"DEFINE $11-20 = $1-10,", "00001ABCD "},
        {"DEFINE $11-20 = CT($1-10),", "0000000009"},
        {"ZERO $T1,\r\nDEFINE $11-20 = $T1,", "          "},
        {"DEFINE C $T6(8),\r\nDEFINE $T6 = %STR(12345),\r\nDEFINE $11-20 = $T6,", "12345     "},
        // Quoted texts as the arguments of %INDEX and %CLEN.
        {"DEFINE $11-20 = %INDEX($T5,'CD'),", "0000000003"},
        {"DEFINE $11-20 = %CLEN('xyz'),", "0000000003"},
        {"DEFINE $11-20 = %INDEX('XYABC', $T2) * 10 + %CLEN('a b'),", "0000000043"},
    });
}

TEST(CompiledRecords, IndexWithoutAMatchIsUndefined) {
    std::string listing;
    const std::vector<std::string> lines =
        RunSteps({{"DEFINE C $T1 = 'ABCD',\r\nDEFINE C $T2 = 'X',\r\nDEFINE $11-20 = %INDEX($T1, $T2),", ""}},
                 listing);
    ASSERT_EQ(lines.size(), 1u) << listing;
    ASSERT_GE(lines[0].size(), 20u);
    EXPECT_EQ(lines[0].substr(10, 10).find_first_of("0123456789"), std::string::npos) << lines[0];
}

TEST(CompiledRecords, ArrayElementsStoredReadAndTested) {
    ExpectSteps({
        {"ARRAYTEMP I $AI(3,4),\r\nDEFINE $AI(2,3) = 42,\r\nDEFINE $11-20 = $AI(2,3) + 1,", "0000000043"},
        {"DEFINE $11-20 = 0,\r\nIF $AI(2,3)/42,\r\nDEFINE $11-20 = 7,", "0000000007"},
        {"DEFINE $11-20 = 0,\r\nIF $AI(2,2)/42,\r\nDEFINE $11-20 = 7,", "0000000000"},
        {"ARRAYTEMP W $AW(5),\r\nDEFINE $AW(4) = 2.5,\r\nDEFINE $11-20 = $AW(4) * 2,", "0000000005"},
        {"ARRAYTEMP J $AJ(2),\r\nDEFINE $AJ(2) = 123456789012,\r\nDEFINE $11-20 = $AJ(2) / 1000,",
         "0123456789"},
        // A set of codes written by a DEFINE list, then tested code by code.
        {"ARRAYTEMP M $AM(2)(10),\r\nDEFINE $AM(2) = T, F, T, F, F, F, F, F, F, T,\r\nDEFINE $11-20 = 0,\r\n"
         "IF $AM(2)/10,\r\nDEFINE $11-20 = 10,",
         "0000000010"},
        // The element's codes 1-10 as a list, and tests of a range and of single codes.
        {"DEFINE M $MM = $AM(2)/1-10,\r\nDEFINE $11-12*5 = $MM,", "010310    "},
        {"DEFINE M $MB = $AM(2)/1..3, $AM(2)/2, $AM(2)/10,\r\nDEFINE $11-12*5 = $MB,", "0103      "},
        {"DEFINE $11-20 = 0,\r\nIF $AM(2)/3,\r\nDEFINE $11-20 = 3,", "0000000003"},
        {"DEFINE $11-20 = 0,\r\nIF $AM(2)/2,\r\nDEFINE $11-20 = 2,", "0000000000"},
        // An element after the first operand of a condition.
        {"DEFINE M $MK(5),\r\nMAKE $MK/2,\r\nDEFINE $11-20 = 0,\r\nIF $MK/3 + $AM(2)/3,\r\nDEFINE $11-20 = "
         "1,",
         "0000000001"},
        {"DEFINE $11-20 = 0,\r\nIF $MK/2 . $AM(2)/2,\r\nDEFINE $11-20 = 1,", "0000000000"},
        {"ZERO $AI.$AM,\r\nDEFINE $11-20 = $AI(2,3),\r\nIF $AM(2)/3,\r\nDEFINE $11-20 = 3,", "0000000000"},
    });
}

TEST(CompiledRecords, ZeroAndCodeBits) {
    std::string listing;
    ExpectSteps(
        {
            {"DEFINE I $ZI = 5,\r\nZERO $ZI,\r\nDEFINE $11-20 = $ZI + 1,", "0000000001"},
            {"DEFINE W $ZW = 2.5,\r\nZERO $ZW,\r\nDEFINE $11-20 = $ZW + 2,", "0000000002"},
            {"DEFINE M $MK(5),\r\nMAKE $MK/(1+1),\r\nMAKE $MK/(4),\r\nDEFINE $11-12*5 = $MK,", "0204      "},
            {"MAKE $MK/N(2),\r\nDEFINE $11-12*5 = $MK,", "04        "},
            // Code 9 of five: error 311, nothing set.
            {"MAKE $MK/(9),\r\nDEFINE $11-20 = 0,\r\nIF $MK/3..4,\r\nDEFINE $11-20 = 5,", "0000000005"},
            {"ZERO $MK,\r\nDEFINE $11-12*5 = $MK,", "          "},
        },
        &listing);
    EXPECT_NE(listing.find("F 311 Reference to variable value out of range"), std::string::npos) << listing;
}

// Comparisons of two variables by their types: whole numbers, reals, and code lists.
TEST(CompiledRecords, ComparisonsOfTypedVariables) {
    ExpectSteps({
        {"DEFINE S $CS(3),\r\nMAKE $CS/2,\r\nDEFINE W $CW = 2,\r\nDEFINE $11-20 = 0,\r\nIF $CS.EQ.$CW,\r\n"
         "DEFINE $11-20 = 1,",
         "0000000001"},
        {"DEFINE $11-20 = 0,\r\nIF $CW.GT.$CS,\r\nDEFINE $11-20 = 1,", "0000000000"},
        {"DEFINE W $CV = 2.5,\r\nDEFINE $11-20 = 0,\r\nIF $CW.LT.$CV,\r\nDEFINE $11-20 = 1,", "0000000001"},
        {"DEFINE $11-20 = 0,\r\nIF $CW.GE.2.5,\r\nDEFINE $11-20 = 1,", "0000000000"},
        {"DEFINE M $CM(4),\r\nMAKE $CM/1.3,\r\nDEFINE M $CN(4),\r\nMAKE $CN/1.3,\r\nDEFINE $11-20 = 0,\r\n"
         "IF $CM.EQ.$CN,\r\nDEFINE $11-20 = 1,",
         "0000000001"},
        {"MAKE $CN/2,\r\nDEFINE $11-20 = 0,\r\nIF $CM.NE.$CN,\r\nDEFINE $11-20 = 1,", "0000000001"},
    });
}

TEST(CompiledRecords, CodeListsFromAndIntoFields) {
    std::string listing;
    ExpectSteps(
        {
            {"DEFINE M $FM = $21-22*4/1-3,\r\nDEFINE $11-12*5 = $FM,", "0103      "},
            // Columns holding 1 as codes, numbered on from the items before them.
            {"DEFINE M $GM = T, $31-33, $1/0,\r\nDEFINE $11-12*5 = $GM,", "01020405  "},
            {"DEFINE $11-20 = 0,\r\nIF $6-7.NE.$8-9,\r\nDEFINE $11-20 = 1,", "0000000001"},
            {"DEFINE $11-20 = 0,\r\nIF $21-22.EQ.$27-28,\r\nDEFINE $11-20 = 1,", "0000000001"},
            // Only the fields are blanked: the columns after them keep the 1 of the step before.
            {"DEFINE M $LM = T, F, T, F, F, F, F, F, F, T, F, T,\r\nDEFINE $11-12*2 = $LM,", "0103000001"},
            {"DEFINE $11-11*5 = $LM,", "13   00001"},
        },
        &listing);
    // Codes 10 and 12 find no field or no room in one column.
    EXPECT_NE(listing.find("No room left for value 10 in $11-12*2"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Value 10 too big for $11-11*5"), std::string::npos) << listing;
}

// ---- Hand-made code over a punch-column record ------------------------------------------------

namespace {

constexpr double M = -DBL_MAX;

// Rows as punch bits: V (row 12) is 0x8000, X 0x4000, 0 0x2000, 1 0x1000 ... 9 0x0010.
constexpr uint16_t Row(int k) {
    return (uint16_t)(0x8000u >> (k - 1));
}

class Machine {
  public:
    Machine() : r_("records") {
        tx_.reset(new TXCOMM());
        lpads->lptxcomm = tx_.get();
        memset(vars_, 0, sizeof vars_);
        memset(raw_, 0, sizeof raw_);
        memset(area_, 0, sizeof area_);
        tx_->lpVars = vars_;
        tx_->nVarBlockWords = 64;
        tx_->index.resize(66);
        for (int w = 0; w < 66; ++w)
            tx_->index[w] = w + 1;
        tx_->lpRaw = raw_;
        tx_->nRawCols = 40;
        tx_->nRecordKind = RK_PUNCH;
        tx_->nStageKind = STAGE_MANIP; // the code runs once, over the record as set up
        tx_->lpArray = area_;
        tx_->sh.nArrayTempBytes = sizeof area_;
    }
    ~Machine() { lpads->lptxcomm = nullptr; }
    // Runs the code up to its end: the fault count.
    int Run(Code c) {
        c.Op(OP_ENDRECORD);
        code_ = c.w;
        tx_->lpCode = code_.data();
        tx_->nCodeWords = (int32_t)code_.size();
        tx_->nPos = 1;
        txResetStacks();
        txInterpret();
        return tx_->nFaults;
    }
    TXCOMM* tx() { return tx_.get(); }
    uint16_t* raw() { return raw_; }
    BYTE* area() { return area_; }
    StageRun& run() { return r_; }

  private:
    StageRun r_;
    std::unique_ptr<TXCOMM> tx_;
    int16_t vars_[64];
    uint16_t raw_[44];
    BYTE area_[64];
    std::vector<int16_t> code_;
};

} // namespace

TEST(PunchColumns, TestsCountsAndUpdates) {
    Machine m;
    TXCOMM* tx = m.tx();
    uint16_t* raw = m.raw();
    raw[3] = Row(1) | Row(4) | Row(12); // V, 1, 9
    raw[4] = Row(3);                    // 0
    Code c;
    c.Op(OP_TESTCOL).Long(3).Word((int16_t)Row(4));          // 1 of $3: the bit itself
    c.Op(OP_OR).Op(OP_TESTCURCOL).Word((int16_t)Row(2));     // X of the same column: no
    c.Op(OP_AND).Op(OP_TESTCOLBITS).Long(4).Word(1).Word(2); // positions X..0 of $4
    m.Run(c);
    EXPECT_EQ(tx->truth, (std::vector<int16_t>{(int16_t)Row(4)}));
    EXPECT_EQ(tx->nCurrentColumn, 3);

    Code counts;
    counts.Op(OP_CLEARA).Op(OP_COUNTFILLED).Long(3).Long(3); // 3 + 1 + 0 punches
    counts.Op(OP_COUNTMASK).Long(3).Word((int16_t)(Row(1) | Row(2) | Row(12)));
    m.Run(counts);
    EXPECT_EQ(tx->llA, 6);

    Code load;
    load.Op(OP_LOADCODECOL).Long(4);
    m.Run(load);
    EXPECT_EQ(tx->llA, Row(3) >> 4);

    Code update;
    update.Op(OP_ORCOL).Long(5).Word((int16_t)Row(5)).Op(OP_ANDCOL).Long(3).Word((int16_t)~Row(1));
    m.Run(update);
    EXPECT_EQ(raw[5], Row(5));
    EXPECT_EQ(raw[3], Row(4) | Row(12));

    // The codes of the list in a column: the single-code rule's code shifted into the punch bits.
    tx->listA = {7};
    Code put;
    put.Op(OP_PUTCODECOL).Long(6);
    m.Run(put);
    EXPECT_EQ(raw[6], 7 << 4);
}

TEST(PunchColumns, PunchesIntoListsAndSpread) {
    struct Case {
        const char* what;
        int16_t s;
        int32_t n;
        std::vector<int16_t> codes;
        int32_t counter;
    } const cases[] = {
        // Column: V, 1, 9 (codes 1, 4, 12).
        {"V..9 upwards", 1, 12, {1, 4, 12}, 13},
        {"1..9 upwards", 4, 9, {1, 9}, 10},
        {"9..V downwards", 12, -12, {1, 9, 12}, 13},
        {"2..V downwards", 5, -5, {2, 5}, 6},
    };
    for (const Case& k : cases) {
        Machine m;
        m.raw()[2] = Row(1) | Row(4) | Row(12);
        Code c;
        c.Op(OP_NEWLIST).Op(OP_PUNCHESTOLIST).Long(2).Word(k.s).Long(k.n);
        EXPECT_EQ(m.Run(c), 0) << k.what;
        EXPECT_EQ(m.tx()->listA, k.codes) << k.what;
        EXPECT_EQ(m.tx()->nCounter, k.counter) << k.what;
    }

    // Three punches over four columns, then over two: error 446.
    Machine m;
    uint16_t* raw = m.raw();
    raw[1] = Row(2) | Row(5) | Row(11);
    raw[14] = 0x1230;
    // A DATA-stage instruction: run on its own over the record.
    Code spread;
    spread.Op(OP_SPREADPUNCHES).Long(1).Long(10).Long(4);
    EXPECT_EQ(txRunOp(spread.w.data(), OP_SPREADPUNCHES, 8), TXC_GO);
    EXPECT_EQ(std::vector<uint16_t>(raw + 10, raw + 15),
              (std::vector<uint16_t>{Row(2), Row(5), Row(11), 0, 0x1230}));
    EXPECT_EQ(m.tx()->nStageErrors, 0);
    Code short2;
    short2.Op(OP_SPREADPUNCHES).Long(1).Long(20).Long(2);
    EXPECT_EQ(txRunOp(short2.w.data(), OP_SPREADPUNCHES, 8), TXC_GO);
    EXPECT_EQ(raw[20], Row(2));
    EXPECT_EQ(raw[21], Row(5));
    EXPECT_EQ(raw[22], 0);
    EXPECT_EQ(m.tx()->nStageErrors, 1);
    EXPECT_TRUE(m.run().Listed("F 446 Too many values in expand"));

    // Columns punched 1, blank and 1 read as flags: codes 1 and 3.
    raw[30] = Row(4);
    raw[32] = Row(4);
    Code flags;
    flags.Op(OP_NEWLIST);
    EXPECT_EQ(txRunOp(flags.w.data(), OP_NEWLIST, 2), TXC_GO);
    flags.w.clear();
    flags.Op(OP_FLAGSTOLIST).Long(30).Long(3);
    EXPECT_EQ(txRunOp(flags.w.data(), OP_FLAGSTOLIST, 6), TXC_GO);
    EXPECT_EQ(m.tx()->listA, (std::vector<int16_t>{1, 3}));
    EXPECT_EQ(m.tx()->nCounter, 4);
}

TEST(RecordInstructions, BitTestsAndCodeTests) {
    // Variable 1 is word 2: a field of 6 bits from bit 14 runs into word 3.
    struct Case {
        const char* what;
        Code code;
        int16_t truth;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"bits 14..19, set in the next word", Code().Op(OP_TESTBITS).Long(1).Word(14).Word(6), 0x2000});
    cases.push_back({"bits 0..13, none set", Code().Op(OP_TESTBITS).Long(1).Word(0).Word(14), 0});
    cases.push_back({"list A 2, 5, 9 holds 5..7", Code().Op(OP_TESTBITS).Long(0).Word(5).Word(3), 1});
    cases.push_back({"list A 2, 5, 9 holds none of 6..8", Code().Op(OP_TESTBITS).Long(0).Word(6).Word(3), 0});
    cases.push_back({"code A = 3 from bit 16",
                     Code().Op(OP_LOADK).Word(3).Op(OP_TESTCODE).Long(1).Word(16).Word(8), 0x2000});
    for (Case& c : cases) {
        Machine m;
        m.tx()->lpVars[2] = 0x2000;
        m.tx()->listA = {2, 5, 9};
        EXPECT_EQ(m.Run(c.code), 0) << c.what;
        EXPECT_EQ(m.tx()->truth, std::vector<int16_t>{c.truth}) << c.what;
    }
    // A code outside 1..max: error 311, and a false test that still ends the condition.
    Machine m;
    Code c;
    c.Op(OP_LOADK).Word(9).Op(OP_TESTCODE).Long(1).Word(0).Word(8);
    const int32_t skip = c.Here();
    c.Op(OP_IFNOT).Word(0).Op(OP_LOADK).Word(77);
    c.w[skip] = (int16_t)(c.Here() - skip - 1); // IFNOT is relative to its operand word
    EXPECT_EQ(m.Run(c), 0);
    EXPECT_EQ(m.tx()->llA, 9);
    EXPECT_TRUE(m.run().Listed("F 311 Reference to variable value out of range"));
    EXPECT_EQ(m.tx()->nStageErrors, 1);
}

TEST(RecordInstructions, ArrayElementsAddressedAndChecked) {
    // A 3 x 4 array of 32-bit integers at byte 8: subscripts (2, 3) are element 6, byte 32.
    auto address = [](Code& c, int mode, double i, double j) {
        // As the compiler writes two subscripts: each after a mark of its own.
        c.Op(OP_OPEN).Op(OP_LOADRK16).Word((int16_t)i).Op(OP_OPERAND);
        c.Op(OP_OPEN).Op(OP_LOADRK16).Word((int16_t)j).Op(OP_OPERAND);
        c.Op(OP_ARRAY).Word(mode).Word(4).Long(8).Word(4).Word(2).Word(3).Word(4).Word(0);
    };
    {
        Machine m;
        Code c;
        address(c, 2, 2, 3);
        c.Op(OP_LOADRK16).Word(-7).Op(OP_ELEMENT).Word(2);
        address(c, 1, 2, 3);
        c.Op(OP_CLEARA).Op(OP_ELEMENT).Word(1);
        EXPECT_EQ(m.Run(c), 0);
        int32_t v;
        memcpy(&v, m.area() + 32, 4);
        EXPECT_EQ(v, -7);
        EXPECT_EQ(m.tx()->llA, -7);
        EXPECT_TRUE(m.tx()->operands.empty());
    }
    // A subscript out of its dimension: error 500, taken as 1.
    {
        Machine m;
        Code c;
        address(c, 1, 4, 0);
        EXPECT_EQ(m.Run(c), 0);
        EXPECT_EQ(m.tx()->nReadAt, 8);
        EXPECT_EQ(m.tx()->nStageErrors, 2);
        EXPECT_TRUE(m.run().Listed("F 500 Faulty array element"));
    }
    // Sets of codes: bytes of codes in a short element, a bitmap when the count reaches its size.
    struct Case {
        std::vector<int16_t> codes;
        int size;
        std::vector<BYTE> bytes;
    } const sets[] = {
        {{}, 3, {0, 0, 0}},
        {{2, 7}, 3, {2, 2, 7}},
        {{1, 2, 10}, 3, {255, 0xC0, 0x40}},
    };
    for (const Case& k : sets) {
        Machine m;
        m.tx()->listA = k.codes;
        Code c;
        c.Op(OP_OPEN).Op(OP_LOADRK16).Word(1).Op(OP_OPERAND);
        c.Op(OP_ARRAY).Word(2).Word(2).Long(0).Word(k.size).Word(1).Word(4).Word(0).Word(0);
        c.Op(OP_ELEMENT).Word(2);
        c.Op(OP_OPEN).Op(OP_LOADRK16).Word(1).Op(OP_OPERAND);
        c.Op(OP_ARRAY).Word(1).Word(2).Long(0).Word(k.size).Word(1).Word(4).Word(0).Word(0);
        c.Op(OP_NEWLIST).Op(OP_TESTELEMENT).Word(3).Word(1).Word(10);
        EXPECT_EQ(m.Run(c), 0);
        EXPECT_EQ(std::vector<BYTE>(m.area(), m.area() + k.size), k.bytes);
        EXPECT_EQ(m.tx()->listA, k.codes) << "read back";
    }
    // Program errors, each ending the stage: subscripts missing, an element outside the area.
    struct Fault {
        const char* what;
        Code code;
    };
    std::vector<Fault> faults;
    faults.push_back({"no subscripts",
                      Code().Op(OP_ARRAY).Word(1).Word(4).Long(0).Word(4).Word(1).Word(3).Word(0).Word(0)});
    {
        Code c;
        c.Op(OP_OPEN).Op(OP_LOADRK16).Word(3).Op(OP_OPERAND);
        c.Op(OP_ARRAY).Word(2).Word(3).Long(48).Word(8).Word(1).Word(3).Word(0).Word(0);
        faults.push_back({"past the area", c});
    }
    faults.push_back({"clear past the area", Code().Op(OP_CLEARARRAY).Long(60).Long(8)});
    for (Fault& f : faults) {
        Machine m;
        EXPECT_EQ(m.Run(f.code), 1) << f.what;
        EXPECT_TRUE(m.run().Listed("ARITH 140")) << f.what;
    }
}

TEST(RecordInstructions, PairCodesOfListB) {
    Machine m;
    TXCOMM* tx = m.tx();
    tx->listB = {1, 3, 4};
    tx->nListBCount = 3;
    Code c;
    c.Op(OP_EXPANDPAIRS).Word(10).Word(5);
    EXPECT_EQ(m.Run(c), 0);
    EXPECT_EQ(tx->listB, (std::vector<int16_t>{1, 3, 4, 11, 12, 17}));
    EXPECT_EQ(tx->nListBCount, 6);
    // A recorded count above the list's codes reads no further than the list.
    tx->listB = {1, 2};
    tx->nListBCount = 9;
    EXPECT_EQ(m.Run(c), 0);
    EXPECT_EQ(tx->listB, (std::vector<int16_t>{1, 2, 10}));
}

TEST(RecordInstructions, ZeroOfAColumnVariableIsAProgramError) {
    Machine m;
    m.tx()->vars = {MakeVar("P", 5, 3, 12, 0, 12)};
    Code c;
    c.Op(OP_ZERO).Word(1);
    EXPECT_EQ(m.Run(c), 1);
    EXPECT_TRUE(m.run().Listed("ZERO"));
}

TEST(CompiledRecords, NumbersIntoColumnsAndSingleCodedStores) {
    std::string listing;
    ExpectSteps(
        {
            {"FORMAT=OFD 2,\r\nDEFINE $11-16 = 3.14159,", "003.14    "},
            {"DEFINE $11-16 = -3.14159,", "-03.14    "},
            // Codes 3 and 5 of a DEFINE list: with an else code (9) it is stored; without, the first
            // code and error 468 naming the codes (EMS gives the list its variable).
            {"FORMAT=OFD 0,\r\nFORMAT=EMS,\r\nDEFINE S $S1 = F, F, T, F, T, F, F, F, E,\r\nDEFINE $11-20 = "
             "$S1,",
             "0000000009"},
            {"DEFINE S $S2 = F, F, T, F, T,\r\nDEFINE $11-20 = $S2,", "0000000003"},
        },
        &listing);
    EXPECT_NE(listing.find("F 468 More than one value in single coded question/variable"), std::string::npos)
        << listing;
}

// Number fields with blanks in them: leading blanks are passed over (ABF), trailing ones only when
// ATF cuts them, and a blank inside makes the field faulty: it takes IFF (999 here).
TEST(CompiledRecords, NumberFieldsWithBlanks) {
    // 21-23 "1 2", 24-26 "- 5", 27-29 "12 ", 30-32 " 12", 33-35 " -5".
    const std::string record = "00001" + std::string(15, ' ') + "1 2- 512  12 -5\r\n";
    const Step steps[] = {
        {"FORMAT=IFF 999,\r\nDEFINE $11-20 = $21-23 + 0,", "0000000999"},
        {"DEFINE $11-20 = $24-26 + 0,", "0000000999"},
        {"DEFINE $11-20 = $27-29 + 0,", "0000000999"},
        {"DEFINE $11-20 = $30-32 + 0,", "0000000012"},
        {"DEFINE $11-20 = $33-35 + 0,", "-000000005"},
        {"FORMAT=ATF,\r\nDEFINE $11-20 = $27-29 + 0,", "0000000012"},
        {"DEFINE $11-20 = $21-23 + 0,", "0000000999"},
        {"FORMAT=NABF,\r\nDEFINE $11-20 = $30-32 + 0,", "0000000999"},
        {"DEFINE $11-20 = $27-29 + 0,", "0000000012"},
    };
    std::vector<std::string> statements;
    for (const Step& s : steps)
        statements.push_back(s.statements);
    std::string listing;
    const std::vector<std::string> lines = RunPunched("blanks", record, statements, "$1-40", listing);
    ASSERT_EQ(lines.size(), statements.size()) << listing;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(10, 10), steps[i].columns) << steps[i].statements << "\n" << listing;
}

TEST(RecordInstructions, TextsOfColumnsAndCells) {
    Machine m;
    TXCOMM* tx = m.tx();
    char narrow[48];
    memset(narrow, ' ', sizeof narrow);
    tx->lpRaw = (uint16_t*)narrow;
    tx->nRecordKind = RK_NARROW;
    // Valid UTF-8 bytes read as UTF-8; other bytes in the locale code page.
    memcpy(narrow + 1, "caf\xC3\xA9", 5);
    memcpy(narrow + 11, "caf\xE9", 4);
    wchar_t locale[8] = {};
    MultiByteToWideChar(CP_ACP, 0, "caf\xE9", 4, locale, 8);
    Code c;
    c.Op(OP_COLSTOTEXT).Long(1).Long(5);
    ASSERT_EQ(txRunOp(c.w.data(), OP_COLSTOTEXT, 6), TXC_GO);
    EXPECT_EQ(std::wstring(tx->text1), L"caf\u00e9");
    c.w.clear();
    c.Op(OP_COLSTOTEXT).Long(11).Long(6);
    ASSERT_EQ(txRunOp(c.w.data(), OP_COLSTOTEXT, 6), TXC_GO);
    EXPECT_EQ(std::wstring(tx->text1), std::wstring(locale) + L"  ");
    // Line ends become blanks; the columns after the text are blanked.
    wcscpy(tx->text1, L"A\r\nB");
    memset(narrow + 21, 'x', 8);
    c.w.clear();
    c.Op(OP_TEXTTOCOLS).Long(21).Long(6);
    ASSERT_EQ(txRunOp(c.w.data(), OP_TEXTTOCOLS, 6), TXC_GO);
    EXPECT_EQ(std::string(narrow + 21, 8), "A  B  xx");
    tx->lpRaw = m.raw();
    tx->nRecordKind = RK_PUNCH;

    // Eight characters through the first cell of the work array, and back.
    wcscpy(tx->text1, L"ABCDEFGHIJ");
    Code cell;
    cell.Op(OP_TEXTTOCELL).Op(OP_LOADTEXT).Word(1).Word(1).Word('Z').Op(OP_CELLTOTEXT);
    EXPECT_EQ(m.Run(cell), 0);
    EXPECT_EQ(std::wstring(tx->text1), L"ABCDEFGH");
    wcscpy(tx->text1, L"AB");
    cell.w.resize(1);
    cell.Op(OP_CELLTOTEXT);
    EXPECT_EQ(m.Run(cell), 0);
    EXPECT_EQ(std::wstring(tx->text1), L"AB");
}

TEST(RecordInstructions, ResetOfTheLaterVariables) {
    // A after the mark is not reset; B and C are (C to undefined under UNDEFINED); S is a
    // system variable.
    for (int undefined : {0, 1}) {
        Machine m;
        TXCOMM* tx = m.tx();
        tx->vars = {MakeVar("A", VAR_INTEGER, 1, 1, 0, 32), MakeVar("B", VAR_SINGLE, 3, 5, 4, 3),
                    MakeVar("C", VAR_REAL, 4, 1, 0, 64), MakeVar("S", VAR_INTEGER, 8, 1, 0, 32)};
        for (VARDIRENTRY& v : tx->vars)
            v.nOrigin = 1;
        tx->vars[3].nOrigin = -1;
        for (int w = 1; w <= 10; ++w)
            tx->lpVars[w] = 0x7777;
        lpads->bUndefined = undefined;
        Code c;
        c.Op(OP_RESETVARS).Word(1);
        EXPECT_EQ(txRunOp(c.w.data(), OP_RESETVARS, 3), TXC_GO);
        lpads->bUndefined = 0;
        EXPECT_EQ((uint16_t)tx->lpVars[1], 0x7777);           // A
        EXPECT_EQ((uint16_t)tx->lpVars[3], 0x7777 & ~0x0E00); // B: bits 4..6 of its word
        const double c0 = undefined ? -DBL_MAX : 0.0;
        double got;
        memcpy(&got, &tx->lpVars[4], 8);
        EXPECT_EQ(got, c0);
        EXPECT_EQ((uint16_t)tx->lpVars[8], 0x7777); // S
    }
}

TEST(RecordInstructions, ColumnMovesAndTheCardPlaced) {
    struct Case {
        const char* what;
        int16_t op;
        std::vector<int32_t> operands;
        const char* record; // columns 1-16 afterwards
    } const cases[] = {
        {"forward over itself", OP_MOVECOLS, {1, 3, 4}, "ABABCDGHIJKLMNOP"},
        {"backward over itself", OP_MOVECOLS, {3, 1, 4}, "CDEFEFGHIJKLMNOP"},
        {"the card read to column 9", OP_PLACECARD, {9}, "ABCDEFGHABCDMNOP"},
    };
    for (const Case& k : cases) {
        Machine m;
        TXCOMM* tx = m.tx();
        char narrow[48];
        memset(narrow, ' ', sizeof narrow);
        memcpy(narrow + 1, "ABCDEFGHIJKLMNOP", 16);
        tx->lpRaw = (uint16_t*)narrow;
        tx->nRecordKind = RK_NARROW;
        const int32_t cards = lpads->nCardCols;
        lpads->nCardCols = 4;
        Code c;
        c.Op(k.op);
        for (int32_t v : k.operands)
            c.Long(v);
        EXPECT_EQ(txRunOp(c.w.data(), k.op, c.Here()), TXC_GO) << k.what;
        lpads->nCardCols = cards;
        EXPECT_EQ(std::string(narrow + 1, 16), k.record) << k.what;
        tx->lpRaw = m.raw();
    }
    // Columns outside the record end the stage.
    Machine m;
    Code c;
    c.Op(OP_COUNTFILLED).Long(38).Long(4);
    EXPECT_EQ(m.Run(c), 1);
    EXPECT_TRUE(m.run().Listed("COLUMNS"));
}

TEST(RecordInstructions, CodeOfAnElementTestedByTheRegister) {
    // Element codes 2 and 7; mode 5 tests code A, which must lie in 1..k (10).
    struct Case {
        int16_t a;
        int16_t truth;
        int errors;
    } const cases[] = {{7, 1, 0}, {3, 0, 0}, {11, 0, 1}};
    for (const Case& k : cases) {
        Machine m;
        m.area()[0] = 2;
        m.area()[1] = 2;
        m.area()[2] = 7;
        Code c;
        c.Op(OP_OPEN).Op(OP_LOADRK16).Word(1).Op(OP_OPERAND);
        c.Op(OP_ARRAY).Word(1).Word(2).Long(0).Word(3).Word(1).Word(4).Word(0).Word(0);
        c.Op(OP_LOADK).Word(k.a).Op(OP_TESTELEMENT).Word(5).Word(10).Word(1);
        EXPECT_EQ(m.Run(c), 0) << k.a;
        EXPECT_EQ(m.tx()->truth, std::vector<int16_t>{k.truth}) << k.a;
        EXPECT_EQ(m.tx()->nStageErrors, k.errors) << k.a;
    }
}

// Products of multi-coded and single-coded operands: the code of a and b is
// (a - 1) * n + b, n the codes of b.
TEST(CompiledRecords, ProductsOfListsIntoAMultiCodedVariable) {
    ExpectSteps({
        {"DEFINE M $BA(3),\r\nMAKE $BA/1.3,\r\nDEFINE M $BB(4),\r\nMAKE $BB/2.4,\r\n"
         "DEFINE M $BP = $BA .BY. $BB,\r\nDEFINE $11-12*5 = $BP,",
         "02041012  "},
        {"DEFINE S $SC(3),\r\nMAKE $SC/2,\r\nDEFINE M $BQ = $SC .BY. $BA,\r\nDEFINE $11-12*5 = $BQ,",
         "0406      "},
        {"DEFINE M $BR = $BA .BY. $BB .BY. $SC,\r\nDEFINE $11-12*5 = $BR,", "05112935  "},
        // An empty operand empties the product.
        {"DEFINE M $BE(2),\r\nDEFINE M $BT = $BA .BY. $BE,\r\nDEFINE $11-12*5 = $BT,", "          "},
    });
}

TEST(CompiledRecords, ProductsTooLongOrOfWrongTypesAreRefused) {
    const struct {
        const char* statements;
        const char* message;
    } cases[] = {
        {"DEFINE M $BA(200),\r\nDEFINE M $BB(151),\r\nDEFINE M $BP = $BA .BY. $BB,",
         "F 307 Variable definition too long"},
        {"DEFINE M $BA(3),\r\nDEFINE I $BI = 4,\r\nDEFINE M $BP = $BA .BY. $BI,",
         "F 303 Variable wrong type"},
    };
    for (const auto& c : cases) {
        std::string listing;
        RunSteps({{c.statements, ""}}, listing);
        EXPECT_NE(listing.find(c.message), std::string::npos) << c.statements << "\n" << listing;
        EXPECT_NE(listing.find("CL run failed and aborted"), std::string::npos) << c.statements;
    }
}

// Logical combinations into a multi-coded variable, left to right; an operand of one code stands
// for all codes of the other side when it is set.
TEST(CompiledRecords, LogicalCombinationsIntoAMultiCodedVariable) {
    ExpectSteps({
        {"DEFINE M $LA(4),\r\nMAKE $LA/1.3,\r\nDEFINE M $LB(4),\r\nMAKE $LB/3.4,\r\n"
         "DEFINE M $L1 = $LA .AND. $LB,\r\nDEFINE $11-12*5 = $L1,",
         "03        "},
        {"DEFINE M $L2 = $LA .OR. $LB,\r\nDEFINE $11-12*5 = $L2,", "010304    "},
        {"DEFINE M $L3 = $LA .EOR. $LB,\r\nDEFINE $11-12*5 = $L3,", "0104      "},
        {"DEFINE M $L4 = .NOT.$LA .AND. $LB,\r\nDEFINE $11-12*5 = $L4,", "04        "},
        {"DEFINE M $L5 = $LA .OR. .NOT.$LB,\r\nDEFINE $11-12*5 = $L5,", "010203    "},
        {"DEFINE M $LC(4),\r\nMAKE $LC/2,\r\nDEFINE M $L6 = $LA .AND. $LB .OR. $LC,\r\n"
         "DEFINE $11-12*5 = $L6,",
         "0203      "},
        // A single-coded operand of the same count takes part with its code.
        {"DEFINE S $SQ(4),\r\nMAKE $SQ/2,\r\nDEFINE M $L7 = $SQ .OR. $LA,\r\nDEFINE $11-12*5 = $L7,",
         "010203    "},
        // One code against four: set, it keeps the other side; empty, nothing is left.
        {"DEFINE S $SF(1),\r\nMAKE $SF/1,\r\nDEFINE M $L8 = $SF .AND. $LB,\r\nDEFINE $11-12*5 = $L8,",
         "0304      "},
        {"DEFINE S $SE(1),\r\nDEFINE M $L9 = $LA .AND. $SE,\r\nDEFINE $11-12*5 = $L9,", "          "},
        {"DEFINE M $LN = $LA .EOR. .NOT.$SE,\r\nDEFINE $11-12*5 = $LN,", "0204      "},
    });
}

TEST(CompiledRecords, LogicalCombinationsOfOtherLengthsOrTypesAreRefused) {
    const struct {
        const char* statements;
        const char* message;
    } cases[] = {
        {"DEFINE M $LA(4),\r\nDEFINE M $LB(3),\r\nDEFINE M $LX = $LA .AND. $LB,",
         "F 306 Variable wrong length"},
        {"DEFINE M $LA(4),\r\nDEFINE I $LI = 4,\r\nDEFINE M $LX = $LA .OR. $LI,",
         "F 303 Variable wrong type"},
        {"DEFINE M $LA(4),\r\nDEFINE M $LB(4),\r\nDEFINE M $LX(3),\r\nDEFINE M $LX = $LA .EOR. $LB,",
         "F 304 Faulty variable redefinition"},
    };
    for (const auto& c : cases) {
        std::string listing;
        RunSteps({{c.statements, ""}}, listing);
        EXPECT_NE(listing.find(c.message), std::string::npos) << c.statements << "\n" << listing;
        EXPECT_NE(listing.find("CL run failed and aborted"), std::string::npos) << c.statements;
    }
}

// Each record's columns are its own line's: lines of every length up to past the record width (the
// copy to the record goes by fours and eights), each after a longer one and a shorter one, and after
// a record whose last columns a statement set.
TEST(CompiledRecords, RecordColumnsAreTheirLineOnly) {
    ClScratch dir("columns");
    std::vector<std::string> lines;
    const std::string tail = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij";
    for (int n : {36, 0, 1, 35, 2, 3, 4, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 5, 6})
        lines.push_back("0" + std::to_string(1000 + (int)lines.size()) + tail.substr(0, (size_t)n));
    std::string data;
    for (const std::string& l : lines)
        data += l + "\r\n";
    WriteFileBytes(dir.Path("data.asc"), data);
    WriteFileBytes(dir.Path("s.stp"),
                   "START CONTROL,\r\nC(A)=data.asc,\r\nP(A)=out.txt,\r\nFINISH CONTROL,\r\n"
                   "START DATA,\r\nRECORD LENGTH 38,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n"
                   "PUNCH $1-38,\r\nDEFINE $36-38 = 777,\r\nFINISH DATA,\r\n");
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    std::vector<std::string> out = LogLines(dir.Path("OUT.TXT"));
    ASSERT_EQ(out.size(), lines.size()) << run.output;
    if (out[0].compare(0, 3, "\xEF\xBB\xBF") == 0) out[0].erase(0, 3);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(out[i], lines[i].substr(0, 38)) << i;
}

// Temporary variables of every kind start each record cleared, the last one defined included.
TEST(CompiledRecords, TemporaryVariablesAreClearedForEveryRecord) {
    ClScratch dir("temps");
    WriteFileBytes(dir.Path("data.asc"), "00001\r\n00002\r\n");
    WriteFileBytes(dir.Path("s.stp"),
                   "START CONTROL,\r\nC(A)=data.asc,\r\nP(A)=out.txt,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                   "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\nDEFINE W $XW,\r\nDEFINE I $XA,\r\n"
                   "DEFINE J $XJ,\r\nDEFINE C $XT(10),\r\nDEFINE M $XM(100),\r\n"
                   "DEFINE $11-20 = $XW * 100 + $XA * 10 + $XJ,\r\nDEFINE $21-22 = 0,\r\nIF $XM/100,\r\n"
                   "DEFINE $21-22 = 99,\r\nDEFINE $31-40 = $XT,\r\nPUNCH $1-40,\r\nDEFINE $XW = 7,\r\n"
                   "DEFINE $XA = 3,\r\nDEFINE $XJ = 5,\r\nMAKE $XM/100,\r\nDEFINE $XT = 'ZZZZZZZZZZ',\r\n"
                   "FINISH DATA,\r\n");
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    std::vector<std::string> lines = LogLines(dir.Path("OUT.TXT"));
    ASSERT_EQ(lines.size(), 2u) << run.output;
    if (lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0) lines[0].erase(0, 3);
    for (const std::string& l : lines) {
        ASSERT_GE(l.size(), 22u);
        EXPECT_EQ(l.substr(10, 12), "000000000000") << l;
        EXPECT_EQ(l.find('Z'), std::string::npos) << l;
    }
}
