// Expressions and conditions: the code emitted for them and their faults.
#include <cmath>

#include "backend_fixture.h"
#include "cl/compile/backend/conditions.h"
#include "cl/compile/backend/expressions.h"
#include "common/numbers.h"

namespace {

using Words = std::vector<int16_t>;

Words Double(double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    Words w;
    for (int i = 0; i < 4; ++i)
        w.push_back((int16_t)(bits >> (16 * i)));
    return w;
}
Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// S variable load: 31, address (two words), first bit, 16 - width.
Words LoadS(int32_t address, int bit, int width) {
    return {31, (int16_t)address, 0, (int16_t)bit, (int16_t)(16 - width)};
}

class Expr : public Vars {
  protected:
    // Compiles one expression or condition per comma-separated item after the definitions.
    Words Compile(bool condition) {
        rt->nError = 0;
        rtcondreset();
        memset(&rt->targ, 0, sizeof rt->targ);
        rt->nCode = code;
        int32_t at = rt->nCodePos;
        if (condition)
            rtcond();
        else
            rtexpr(0);
        Words w = Code(at);
        fault = rt->nError;
        Next();
        return w;
    }
    int fault = 0;
    int16_t code = 102; // IF; 101 for the items of a DEFINE list
};

TEST_F(Expr, FunctionsLiteralsAndLevels) {
    Data("%MAX(1,2,3),31999,32000,2.5,U,%SIGD(1,2,3),%SIGI(1,2,3),%NOPE(1),(1)),%EXP(1,2),");
    Words max = {182, 188, 13,  182, 137, 1,   189, 190, 188, 16,  182, 137,
                 2,   189, 190, 188, 16,  182, 137, 3,   189, 190, 190};
    EXPECT_EQ(Compile(false), max);
    EXPECT_EQ(Compile(false), (Words{137, 31999, 189}));
    EXPECT_EQ(Compile(false), (Words{135} + Double(32000) + Words{189}));
    EXPECT_EQ(Compile(false), (Words{135} + Double(2.5) + Words{189}));
    EXPECT_EQ(Compile(false), (Words{135} + Double(MISSING_DOUBLE) + Words{189}));
    const int faults[] = {161, 0, 193, 40, 40};
    for (int f : faults) {
        Compile(false);
        EXPECT_EQ(fault, f);
    }
}

TEST_F(Expr, NestingAndLiteralEnds) {
    std::string hundred(100, '('), closes(100, ')');
    Data(hundred + "1" + closes + "," + hundred + "(1" + closes + ")," + "1.5.AND.,3.X,");
    Compile(false);
    EXPECT_EQ(fault, 0);
    Compile(false);
    EXPECT_EQ(fault, 40);
    EXPECT_DOUBLE_EQ(rtnumb(), 1.5);
    EXPECT_EQ(rt->cChar, '.');
    Next();
    EXPECT_DOUBLE_EQ(rtnumb(), 3.0);
    EXPECT_EQ(rt->cChar, '.');
}

TEST_F(Expr, TruncatedIntegerArithmetic) {
    Data("I $I,$I/2,($I)/2,");
    Space i = Define();
    Words load = {159, (int16_t)i.address, 0, 4};
    rt->bIntArith = 1;
    EXPECT_EQ(Compile(false), (load + Words{189, 191, 187, 137, 2, 189, 191}));
    EXPECT_EQ(rt->nStageWarnings, 1); // warning 100
    rt->bIntArith = 1;
    EXPECT_EQ(Compile(false), (Words{182} + load + Words{189, 190, 187, 137, 2, 189}));
    EXPECT_EQ(rt->nStageWarnings, 1);
}

TEST_F(Expr, CodeTestsAndLogic) {
    Data("S $Q1(5),S $A(3),S $B(3),$Q1/1+2,N($A/1.$B/2),$Q1/5..3,$Q1/6,$A.EQ5,$A.XX.5,$A/1 $B,$A/1),");
    Space q = Define(), a = Define(), b = Define();
    EXPECT_EQ(Compile(true), (LoadS(q.address, q.bit, q.width) + Words{6, 1, 24, 6, 2}));
    EXPECT_EQ(Compile(true), (Words{23, 22} + LoadS(a.address, a.bit, a.width) + Words{6, 1, 25} +
                              LoadS(b.address, b.bit, b.width) + Words{6, 2, 28}));
    const int faults[] = {12, 11, 272, 190, 191, 40};
    for (int f : faults) {
        Compile(true);
        EXPECT_EQ(fault, f);
    }
}

TEST_F(Expr, ComparisonsAndRanges) {
    Data("J $J,$1-9.EQ.5,$1-10.EQ.5,$J/1..100,$J/1..200,$J/-1..5,$J.NE.$J,");
    rt->nRecordMode = -1;
    rt->nRecordLength = 80;
    Space j = Define();
    Words loadJ = {82, (int16_t)j.address, 0, 8};
    EXPECT_EQ(Compile(true), (Words{90, 1, 0, 9, 0, 87, 83, 5, 9}));
    EXPECT_EQ(Compile(true), (Words{90, 1, 0, 10, 0, 136, 135} + Double(5) + Words{165}));
    EXPECT_EQ(Compile(true), (loadJ + Words{16, 1 * 256 + 100}));
    EXPECT_EQ(Compile(true), (loadJ + Words{17, 1, 200}));
    EXPECT_EQ(Compile(true), (loadJ + Words{18, -1, -1, -1, -1, 5, 0, 0, 0}));
    EXPECT_EQ(Compile(true), (loadJ + Words{87} + loadJ + Words{23, 9}));
}

TEST_F(Expr, DefineListShorters) {
    Data("S $Q(5),M $M(8),$Q/5-3,$M/2-4,$Q/1..2,");
    Define();
    Define();
    code = 101;
    Compile(true);
    EXPECT_EQ(fault, 0);
    EXPECT_EQ(rt->nCondStatus, 2);
    EXPECT_EQ(rt->nCodeLow, 5);
    EXPECT_EQ(rt->nCodeHigh, 3);
    Compile(true);
    EXPECT_EQ(rt->nCondStatus, 4);
    EXPECT_EQ(rt->nPosFirst, 2);
    EXPECT_EQ(rt->nPosCount, 3);
    // Outside a shorter a test item ends with 21.
    Words w = Compile(true);
    EXPECT_EQ(rt->nCondStatus, 1);
    EXPECT_EQ(w.back(), 21);
}

} // namespace
