// Expressions, run-time functions, conditions and the checked indexes of the interpreter, run
// as hand-made code over a common area.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "cl/execute/arith.h"
#include "cl/execute/opcode_routines.h"
#include "cl/execute/faults.h"
#include "cl/execute/interp.h"
#include "cl/execute/txcomm.h"
#include "cl_execute_fixture.h"

namespace {

// The tests use the lowest finite double as the undefined value, so an ordinary comparison puts it
// below the other finite doubles. It is expected back unchanged from 3 + M, and it is what SQRT of
// -4 gives.
constexpr double M = -DBL_MAX;

// Sets up a common area small enough to inspect and lets a test run bare instruction words over
// it. A test presets lists, variables or settings through tx() and lpads, calls Run, then reads
// the registers, stacks and stage counts from tx() and the messages from run(). What a test puts
// in the lists or the variable block is not cleared by Run, so several runs on one object can
// build on each other.
class Interp {
  public:
    Interp() : r_("arith") {
        tx_.reset(new TXCOMM());
        lpads->lptxcomm = tx_.get();
        tx_->lpVars = block_;
        tx_->nVarBlockWords = 64;
        memset(block_, 0, sizeof block_);
        // An address n in the code goes through this index to word n + 1, counted from 1, which is
        // lpVars[n]. So Long(1) in a store instruction shows up in lpVars[1].
        tx_->index.resize(66);
        for (int w = 0; w < 66; ++w)
            tx_->index[w] = w + 1;
        tx_->nStageKind = STAGE_MANIP;
    }
    // The shared pointer is cleared before tx_ is freed. The members go afterwards, r_ last, and
    // its destructor puts the rest of lpads back.
    ~Interp() { lpads->lptxcomm = nullptr; }
    // Runs the code, ended by the end-of-record instruction; the fault count afterwards.
    int Run(Code c) {
        // The code is taken by value, so the added instruction does not end up in the caller's
        // copy.
        c.Op(OP_ENDRECORD);
        // lpCode points into this member, not into the parameter, so the words are still there
        // after Run returns.
        code_ = c.w;
        tx_->lpCode = code_.data();
        tx_->nCodeWords = (int32_t)code_.size();
        // Positions in the code count from 1, as in Code::Here.
        tx_->nPos = 1;
        // Without this, a second Run on the same object would start with whatever the first left
        // on the stacks.
        txResetStacks();
        txInterpret();
        return tx_->nFaults;
    }
    TXCOMM* tx() { return tx_.get(); }
    StageRun& run() { return r_; }

  private:
    // Declared first so that lpads is prepared before the constructor body hangs the common area
    // on it, and is restored only after tx_ is gone.
    StageRun r_;
    std::unique_ptr<TXCOMM> tx_;
    int16_t block_[64];
    std::vector<int16_t> code_;
};

// Appends an instruction of five words: the opcode, then the double's 64 bits.
Code& Real(Code& c, double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    c.Op(OP_LOADRK);
    // The low word goes first: 1.0 is 0x3FF0000000000000 and gives 0, 0, 0, 0x3FF0.
    for (int i = 0; i < 4; ++i)
        c.Word((int16_t)(bits >> (16 * i)));
    return c;
}

// f(x1, ..., xn) as the compiler writes a function call with its arguments.
Code Function(int f, std::vector<double> args) {
    Code c;
    c.Op(OP_FUNCTION).Word(f).Op(OP_OPEN);
    for (size_t i = 0; i < args.size(); ++i) {
        // The first argument uses the OPEN written after the function number, so only later ones
        // bring their own. One CLOSE then ends the whole list, however many arguments there are.
        if (i > 0) c.Op(OP_OPEN);
        Real(c, args[i]).Op(OP_OPERAND);
    }
    c.Op(OP_CLOSE).Op(OP_RESULT);
    return c;
}

// Operands and operator go in reading order, a, op, b. The RESULT at the end leaves the value in
// dR, where the tests look for it.
Code Binary(double a, int16_t op, double b) {
    Code c;
    Real(c, a).Op(OP_OPERAND).Op(op);
    Real(c, b).Op(OP_OPERAND).Op(OP_RESULT);
    return c;
}

} // namespace

TEST(Arith, SnippetsOfFunctionsAndOperators) {
    struct Case {
        const char* what;
        Code code;
        double expect;
        // Turns setting 200 on for the case. An undefined operand then counts as 0 in a sum (3 + M
        // is 3), and a product or quotient with one is 0, as is 5 / 0.
        bool uza;
    };
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Day 1 is 1 January 1900, and
    // 1900 counts as a leap year, so 29 February is day 60 and 1 March day 61. The last day of
    // 2099 is then 200 x 365 + 50 = 73050. A date or day number that does not exist gives
    // -2147483648, not M.
    const Case cases[] = {
        {"ROUND 2.5", Function(12, {2.5}), 3, false},
        {"ROUND -2.5", Function(12, {-2.5}), -3, false},
        {"ROUND 2.49", Function(12, {2.49}), 2, false},
        {"TRUN -2.7", Function(11, {-2.7}), -2, false},
        {"FRP -2.75", Function(10, {-2.75}), -0.75, false},
        {"SQRT -4", Function(5, {-4}), M, false},
        {"SQRT 0", Function(5, {0}), 0, false},
        {"JUL 19000101", Function(14, {19000101}), 1, false},
        {"JUL 19000229", Function(14, {19000229}), 60, false},
        {"JUL 19000301", Function(14, {19000301}), 61, false},
        {"JUL 20991231", Function(14, {20991231}), 73050, false},
        {"JUL 19010229", Function(14, {19010229}), -2147483648.0, false},
        {"CAL 60", Function(15, {60}), 19000229, false},
        {"CAL 0", Function(15, {0}), -2147483648.0, false},
        {"SIGE equal", Function(19, {100, 50, 100, 50}), 0, false},
        {"SIGE 20 of 100 against 80 of 100", Function(19, {100, 20, 100, 80}), 99.9, false},
        {"SIGE with M", Function(19, {100, M, 100, 80}), 0, false},
        {"SIGD rest empty", Function(18, {100, 20, 100, 20}), 0, false},
        {"SIGI level 60", Function(20, {60, 100, 50}), 1, false},
        {"0 / 0", Binary(0, OP_DIV, 0), 0, false},
        {"3 + M", Binary(3, OP_ADD, M), M, false},
        {"M * 0", Binary(M, OP_MUL, 0), M, false},
        {"3 + M with UZA", Binary(3, OP_ADD, M), 3, true},
        {"M * 5 with UZA", Binary(M, OP_MUL, 5), 0, true},
        {"5 / M with UZA", Binary(5, OP_DIV, M), 0, true},
        {"5 / 0 with UZA", Binary(5, OP_DIV, 0), 0, true},
        {"7 - 2", Binary(7, OP_SUB, 2), 5, false},
    };
    for (const Case& c : cases) {
        Interp in;
        // Settings are numbered from 1, hence the - 1. This comes after Interp is built because
        // the StageRun inside it initialises lpads.
        lpads->nSetfmtValue[200 - 1] = c.uza ? 1 : 0;
        EXPECT_EQ(in.Run(c.code), 0) << c.what;
        EXPECT_EQ(in.tx()->dR, c.expect) << c.what;
        // An undefined result is not an error in itself: SQRT of -4 gives M and leaves this at 0.
        EXPECT_EQ(in.tx()->nStageErrors, 0) << c.what;
        lpads->nSetfmtValue[200 - 1] = 0;
    }
    // SIGI(95, 100, 50) is 1.96 x 0.05.
    Interp in;
    in.Run(Function(20, {95, 100, 50}));
    // Checked with a tolerance, as 1.96 and 0.05 have no exact binary form.
    EXPECT_NEAR(in.tx()->dR, 0.098, 1e-12);
}

TEST(Arith, DivideByZeroAndLargeIntegers) {
    Interp in;
    // With setting 200 off, a nonzero number over 0 is undefined and counts as an error, whereas 0
    // / 0 in the table above is 0 without one.
    in.Run(Binary(5, OP_DIV, 0));
    EXPECT_EQ(in.tx()->dR, M);
    EXPECT_EQ(in.tx()->nStageErrors, 1);
    EXPECT_TRUE(in.run().Listed("F 459 Variable divide by zero, set to UNDEFINED"));

    // Conversion to the whole-number register rounds halves away from zero. 1e19 is past the
    // 64-bit limit of about 9.22e18 and gives INT64_MIN with an error; M gives the same INT64_MIN
    // but no error.
    struct Case {
        double r;
        int64_t a;
        int errors;
    } const toA[] = {{2.5, 3, 0}, {-2.5, -3, 0}, {1e19, INT64_MIN, 1}, {M, INT64_MIN, 0}};
    for (const Case& c : toA) {
        Interp i2;
        Code code;
        Real(code, c.r).Op(OP_RTOA);
        i2.Run(code);
        EXPECT_EQ(i2.tx()->llA, c.a) << c.r;
        EXPECT_EQ(i2.tx()->nStageErrors, c.errors) << c.r;
    }
    Interp i3;
    Code store;
    // The limit for a stored integer is 1e9, not the 32-bit maximum: 1000000100 would fit in 32
    // bits and is still refused, while exactly 1e9 on the next line is accepted. The refused store
    // leaves INT32_MIN in the variable.
    Real(store, 1.0000001e9).Op(OP_STOREINT).Long(2).Word(4);
    Real(store, 1e9).Op(OP_STOREINT).Long(4).Word(4);
    i3.Run(store);
    EXPECT_EQ(i3.tx()->nStageErrors, 1);
    EXPECT_TRUE(i3.run().Listed("F 460 Attempt to store too large a value to an integer"));
    // Joins two words, low one first, with w counted from 1. The casts through uint16_t keep a
    // negative low word from spreading its sign over the high half.
    auto word32 = [&](int w) {
        return (int32_t)((uint16_t)i3.tx()->lpVars[w - 1] | (uint32_t)(uint16_t)i3.tx()->lpVars[w] << 16);
    };
    EXPECT_EQ(word32(3), INT32_MIN);
    EXPECT_EQ(word32(5), 1000000000);
}

TEST(Arith, DayNumbersRoundTrip) {
    for (double day = 1; day <= 73050; day += 1) {
        double v = day;
        // Way 2 turns the day number into a date and way 1 turns it back, for example 60 to
        // 19000229 to 60. The loop covers each day from the start of 1900 to the end of 2099.
        txJulCal(2, &v);
        txJulCal(1, &v);
        // ASSERT stops at the first day that differs instead of reporting thousands.
        ASSERT_EQ(v, day);
    }
}

TEST(Arith, RandomDrawsAndArrayFunctions) {
    Interp in;
    // These are the first three numbers of the Microsoft C runtime's rand() from its default seed
    // of 1, so they hold only for a generator that has not been drawn from.
    EXPECT_EQ(txRandDraw(), 41);
    EXPECT_EQ(txRandDraw(), 18467);
    EXPECT_EQ(txRandDraw(), 6334);

    TXCOMM* tx = in.tx();
    // Ranks run from the largest value down: 9 is 1, both 7s share 2, and 5 is 4 because the tie
    // uses up rank 3. The undefined cell keeps its place and takes no rank.
    tx->work = {9, M, 7, 7, 5};
    EXPECT_EQ(TXARRAYFN(5, 51, 1), TXC_GO);
    EXPECT_EQ(tx->work, (std::vector<double>{1, M, 2, 2, 4}));
    // These functions leave one value in dR and pass over undefined cells; with nothing but
    // undefined cells, 104 gives M. 106 is the median, so 1 and 3 give 2. 105 is the most frequent
    // value: a tie between 2 and 3 goes to 3, and with no repeated value the result is M.
    struct Case {
        std::vector<double> cells;
        int f;
        double expect;
    } const cases[] = {
        {{1, 2, 2, 4}, 106, 2},    {{1, 3}, 106, 2},     {{M, M, 5}, 106, 5}, {{1, 2, 3}, 105, M},
        {{1, 2, 2, 3, 3}, 105, 3}, {{4, M, 6}, 101, 10}, {{4, M, 6}, 103, 6}, {{M, M}, 104, M},
    };
    for (const Case& c : cases) {
        tx->work = c.cells;
        EXPECT_EQ(TXARRAYFN((int32_t)c.cells.size(), c.f, 1), TXC_GO);
        EXPECT_EQ(tx->dR, c.expect) << c.f;
    }
}

TEST(Arith, WmaxSelectsTheCodesOfTheLargestValue) {
    // WMAX over 4, 9, 9, 2 as the compiler writes it: each candidate pushed with 86.
    Interp in;
    Code c;
    c.Op(OP_OPEN).Op(OP_FUNCTION).Word(88).Op(OP_OPEN);
    Real(c, 4).Op(OP_OPERAND).Op(OP_CLOSE);
    // The first candidate came inside function 88 itself; each further one is a function 86 with
    // its own brackets.
    for (double v : {9.0, 9.0, 2.0}) {
        c.Op(OP_FUNCTION).Word(86).Op(OP_OPEN);
        Real(c, v).Op(OP_OPERAND).Op(OP_CLOSE);
    }
    in.Run(c);
    // Candidates are numbered from 1 in the order pushed, and both 9s are kept.
    EXPECT_EQ(in.tx()->listA, (std::vector<int16_t>{2, 3}));
}

TEST(Arith, ConditionsCombineTruthValues) {
    struct Case {
        const char* what;
        Code code;
        // What is left on the truth stack. A single entry shows that all the operators were
        // reduced; its value can be any nonzero word, not just 1.
        std::vector<int16_t> truth;
    };
    std::vector<Case> cases;
    {
        Code c; // NOT NOT true
        c.Op(OP_NOT).Op(OP_NOT).Op(OP_TRUE);
        cases.push_back({"NOT NOT true", c, {1}});
    }
    {
        Code c; // A = 5: A = 3 OR (A > 4 AND A < 9)
        // 5 = 3 is false, 5 > 4 and 5 < 9 are both true, so the bracket gives 1 and the OR keeps
        // it.
        c.Op(OP_LOADK).Word(5).Op(OP_TESTEQ).Word(3).Op(OP_OR).Op(OP_LPAREN).Op(OP_TESTGT).Word(4);
        c.Op(OP_AND).Op(OP_TESTLT).Word(9).Op(OP_RPAREN);
        cases.push_back({"A = 3 OR (A > 4 AND A < 9)", c, {1}});
    }
    {
        Code c; // masked word 4 kept by OR
        c.Op(OP_TESTWORD).Long(1).Word(4).Op(OP_OR).Op(OP_FALSE);
        cases.push_back({"TESTWORD 4 OR false", c, {4}});
    }
    {
        Code c; // w = 1 x 256 + 100 with A = 100; B > A for B 5, A 3
        // 356 holds the lower bound 1 in its high byte and the upper bound 100 in its low byte; A
        // = 100 passes, so the upper bound is included. ATOB saves the 5 before 3 is loaded over
        // it.
        c.Op(OP_LOADK).Word(100).Op(OP_TESTRANGE8).Word(356).Op(OP_AND).Op(OP_LOADK).Word(5).Op(OP_ATOB);
        c.Op(OP_LOADK).Word(3).Op(OP_CMPGT);
        cases.push_back({"range 1..100 AND B > A", c, {1}});
    }
    {
        Code c; // an undefined R is below any defined bound
        Real(c, M);
        Real(c, -1e300);
        // Each Real takes five words, so the second one's opcode is at w[5].
        c.w[5] = OP_TESTRLT; // the bound's load becomes the test with the same double
        cases.push_back({"M < -1e300", c, {1}});
    }
    for (Case& c : cases) {
        Interp in;
        in.tx()->lpVars[1] = 0x0004; // variable 1: word 2
        EXPECT_EQ(in.Run(c.code), 0) << c.what;
        EXPECT_EQ(in.tx()->truth, c.truth) << c.what;
    }
}

TEST(Arith, UncheckedIndexesEndTheStage) {
    struct Case {
        const char* what;
        Code code;
        const char* label;
    };
    std::vector<Case> cases;
    {
        Code c; // A = 3 with two constants
        // The word 5 counts itself and the four words of the two constants, so a third constant
        // would lie past the instruction's end.
        c.Op(OP_LOADK).Word(3).Op(OP_PICKK).Word(5).Long(10).Long(20);
        cases.push_back({"PICKK", c, "PICKK"});
    }
    {
        Code c; // A = 2 with one double
        // Here too the 5 counts itself and four words, which hold just one double.
        c.Op(OP_LOADK).Word(2).Op(OP_VALUEOF).Word(5).Word(0).Word(0).Word(0).Word(0);
        cases.push_back({"VALUEOF", c, "VALUEOF"});
    }
    {
        Code c; // list A holds code 4, one double
        c.Op(OP_VALUEOFMULTI).Word(5).Word(0).Word(0).Word(0).Word(0);
        cases.push_back({"VALUEOFMULTI", c, "VALUEOFMULTI"});
    }
    {
        Code c; // 300 operator pushes
        for (int i = 0; i < 300; ++i)
            c.Op(OP_LPAREN);
        cases.push_back({"operator stack", c, "STACK OPERATOR"});
    }
    {
        Code c; // truth pushes that never reduce: AND before each keeps one more value
        for (int i = 0; i < 300; ++i)
            c.Op(OP_LPAREN).Op(OP_LPAREN).Op(OP_TRUE);
        cases.push_back({"truth stack", c, "STACK"});
    }
    for (Case& c : cases) {
        Interp in;
        // Only the VALUEOFMULTI case reads this list. It can be set before Run because Run resets
        // the stacks and not the lists.
        in.tx()->listA = {4};
        in.tx()->nListACount = 1;
        // Exactly one fault is counted, as the stage ends at the first one.
        EXPECT_EQ(in.Run(c.code), 1) << c.what;
        EXPECT_EQ(in.tx()->nStageLevel, 3) << c.what;
        EXPECT_TRUE(in.run().Listed("P 433 Program error")) << c.what;
        // The label tells which check stopped the run; the P 433 text is the same for all cases.
        EXPECT_TRUE(in.run().Listed(c.label)) << c.what;
    }
    // Array index 0 through the reduction itself.
    Interp in;
    TXCOMM* tx = in.tx();
    // The stacks are filled by hand and the reduction called directly, so here the fault shows in
    // the return value and not through Run.
    tx->operands = {3, 0, 8, 3, 0};
    tx->operators = {0, 1, 17};
    EXPECT_EQ(ARITH(), TXC_FAULT);
    EXPECT_TRUE(in.run().Listed("ARITH ARRAY 2"));
}

TEST(Arith, CodeListsBuiltCombinedAndStored) {
    // Range 5..7 with A = 6 and descending 7..5 with A = 7, numbered from the counter.
    {
        Interp in;
        Code c;
        // The first range numbers 5, 6, 7 as codes 1 to 3, so A = 6 adds code 2. The second
        // numbers 7, 6, 5 as 4 to 6, so A = 7 adds 4. The counter is left at 7, the next free
        // code.
        c.Op(OP_NEWLIST).Op(OP_LOADK).Word(6).Op(OP_RANGECODE).Word(5).Word(7);
        c.Op(OP_LOADK).Word(7).Op(OP_RANGECODE).Word(7).Word(5).Op(OP_ENDLIST);
        EXPECT_EQ(in.Run(c), 0);
        EXPECT_EQ(in.tx()->listA, (std::vector<int16_t>{2, 4}));
        EXPECT_EQ(in.tx()->nCounter, 7);
    }
    // LISTPRODUCT (10; B 1, 2; A 3, 4) and LISTNOT (4; A 2, 4).
    {
        Interp in;
        TXCOMM* tx = in.tx();
        tx->listB = {1, 2};
        tx->nListBCount = 2;
        tx->listA = {3, 4};
        Code p;
        p.Op(OP_LISTPRODUCT).Word(10);
        in.Run(p);
        // Each pair gives (b - 1) x 10 + a: B = 1 yields 3 and 4, B = 2 yields 13 and 14.
        EXPECT_EQ(tx->listA, (std::vector<int16_t>{3, 4, 13, 14}));
        tx->listA = {2, 4};
        Code n;
        n.Op(OP_LISTNOT).Word(4);
        in.Run(n);
        // The codes from 1 to 4 that were not in the list.
        EXPECT_EQ(tx->listA, (std::vector<int16_t>{1, 3}));
    }
    // STORESINGLE of 3, 5: with else code 9 stores 9; without, 3 and error 468.
    struct Case {
        int32_t elseCode;
        int16_t stored;
        int errors;
    } const cases[] = {{9, 9, 0}, {0, 3, 1}};
    for (const Case& k : cases) {
        Interp in;
        TXCOMM* tx = in.tx();
        Code c;
        c.Op(OP_NEWLISTFOR).Word(1).Op(OP_STORESINGLE).Long(1).Word(0).Word(0);
        in.Run(c); // empty list, no else code: 0
        // The list and the else code are set between the two runs, so that the first run stores
        // from an empty list.
        tx->listA = {3, 5};
        tx->nElseCode = k.elseCode;
        Code s;
        s.Op(OP_STORESINGLE).Long(1).Word(0).Word(0);
        in.Run(s);
        EXPECT_EQ(tx->lpVars[1], k.stored) << k.elseCode;
        EXPECT_EQ(tx->nStageErrors, k.errors) << k.elseCode;
        if (k.errors) {
            EXPECT_TRUE(in.run().Listed("F 468 More than one value in single coded question/variable"));
        }
    }
    // A code too big for its field (3 bits from bit 4: shift 9, keep 0xF1FF) stays in the field's
    // bits, on the plain path (a constant's range) and on the product's (3 and 2 of 7: code 16).
    {
        Code plain;
        // The constant 12 lies in the range 1 to 20 and becomes code 12.
        plain.Op(OP_NEWLIST).Op(OP_LOADK64).Word(12).Word(0).Word(0).Word(0);
        plain.Op(OP_RANGECODE32).Long(1).Long(20);
        Code product;
        // Word 0x3200 is read four bits at a time: 3 goes to B and 2 stays in A. GRIDCODE then
        // makes (3 - 1) x 7 + 2 = 16.
        product.Op(OP_NEWLIST).Op(OP_LOADFIELD).Long(2).Word(0).Word(12).Op(OP_ATOB);
        product.Op(OP_LOADFIELD).Long(2).Word(4).Word(12).Op(OP_GRIDCODE).Word(0).Word(7);
        product.Op(OP_RANGECODE).Word(1).Word(49);
        struct Big {
            const char* what;
            Code ops;
            int16_t code;
        } const bigs[] = {{"plain", plain, 12}, {"product", product, 16}};
        for (const Big& b : bigs) {
            Interp in;
            in.tx()->lpVars[2] = 0x3200; // 3 and 2
            Code c = b.ops;
            c.Op(OP_STORESINGLE).Long(1).Word(9).Word((int16_t)0xF1FF);
            EXPECT_EQ(in.Run(c), 0) << b.what;
            EXPECT_EQ(in.tx()->listA, (std::vector<int16_t>{b.code})) << b.what;
            // The list keeps the full code and only the stored bits are cut. For 12 that is 12 & 7
            // = 4, stored as 0x0800; uncut, 12 << 9 would be 0x1800 and set a bit outside the
            // field. For 16 nothing is left and the field is 0.
            EXPECT_EQ((uint16_t)in.tx()->lpVars[1], (uint16_t)((b.code & 7) << 9)) << b.what;
        }
    }
    // STOREMULTI of codes 1, 3 into 4 bits from bit 2: 0x2800.
    {
        Interp in;
        in.tx()->listA = {1, 3};
        Code c;
        c.Op(OP_STOREMULTI).Long(1).Word(2).Word(4);
        EXPECT_EQ(in.Run(c), 0);
        // Bits count from 0 at the top of the word. Code 1 sets bit 2 (0x2000) and code 3 sets bit
        // 4 (0x0800).
        EXPECT_EQ((uint16_t)in.tx()->lpVars[1], 0x2800);
    }
}

TEST(Arith, ListsOutOfOrderEndTheStage) {
    for (int16_t op : {OP_STOREMULTI, OP_LISTAND, OP_LISTOR, OP_LISTEOR, OP_LISTNOT}) {
        Interp in;
        // These instructions need their lists in ascending order. List B is in order, so list A is
        // what stops the stage.
        in.tx()->listA = {3, 1};
        in.tx()->listB = {1, 2};
        in.tx()->nListBCount = 2;
        Code c;
        c.Op(op);
        if (op == OP_STOREMULTI)
            c.Long(1).Word(0).Word(4);
        else
            c.Word(4);
        EXPECT_EQ(in.Run(c), 1) << op;
        EXPECT_TRUE(in.run().Listed("LIST ORDER")) << op;
        // The order is checked before anything reaches the variable, so a refused list leaves no
        // partial store.
        EXPECT_EQ(in.tx()->lpVars[1], 0) << op;
    }
}

TEST(Arith, NumbersIntoAndOutOfColumns) {
    struct Case {
        double r;
        int width, decimals;
        const char* columns;
    } const cases[] = {
        {3.14159, 6, 2, "003.14"}, {-3.14159, 6, 2, "-03.14"}, {42, 4, 0, "0042"},
        {12345, 4, 0, "****"},     {M, 3, 0, "   "},
    };
    for (const Case& k : cases) {
        Interp in;
        TXCOMM* tx = in.tx();
        char raw[40];
        // The filler shows up any write outside the field: the columns on both sides must still
        // hold x afterwards.
        memset(raw, 'x', sizeof raw);
        tx->lpRaw = (uint16_t*)raw;
        tx->nRawCols = 30;
        tx->nRecordKind = RK_NARROW;
        tx->nStageKind = STAGE_DATA;
        // Setting 149 gives the decimals, 80 the character that fills a field too narrow for the
        // number, and 81 the one for an undefined value. Other numbers are padded with zeros after
        // the sign, as in -03.14.
        lpads->nSetfmtValue[149 - 1] = (int16_t)k.decimals;
        lpads->nSetfmtValue[80 - 1] = '*';
        lpads->nSetfmtValue[81 - 1] = ' ';
        tx->dR = k.r;
        Code c;
        c.Op(OP_REALTOCOLS).Long(3).Long(k.width);
        // The instruction over the record, without the record cycle.
        ASSERT_EQ(txRunOp(c.w.data(), OP_REALTOCOLS, 6), TXC_GO);
        EXPECT_EQ(std::string(raw + 3, k.width), k.columns) << k.r;
        EXPECT_EQ(raw[2], 'x');
        EXPECT_EQ(raw[3 + k.width], 'x');
        // raw goes out of scope before the interpreter does, so the pointer to it is dropped
        // first.
        tx->lpRaw = nullptr;
    }
}
