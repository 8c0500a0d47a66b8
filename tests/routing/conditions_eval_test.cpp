// Condition and expression evaluation over a hand-made record.
#include <gtest/gtest.h>

#include "routing/conditions_eval.h"
#include "routing/routing_support.h"
#include "support/box_host.h"

namespace {

// Q1=1, Q2=3, Q3 unanswered, M codes 2 and 5 of 10, R=2.5, I=42, T="Yes", F1 true, F2 false,
// D=20240131, V unanswered, A=7, B unanswered, C=9, Z0=0, N1 unanswered real, U1 answered missing.
struct Record : RecordFixture {
    // The results of Add, by which the tests and the calls below address the entries.
    int q1, q2, q3, m, r, i, t, f1, f2, d, v, a, b, c, z0, n1, u1, x;
    Record() {
        q1 = Add("Q1", KIND_QUESTION, VALUE_SINGLE, 5);
        q2 = Add("Q2", KIND_QUESTION, VALUE_SINGLE, 5);
        q3 = Add("Q3", KIND_QUESTION, VALUE_SINGLE, 5);
        // For a coded entry the last argument is the number of codes: M accepts codes up to 10 and
        // M/11 is a fault, just as Q1, with 5, faults on Q1/6.
        m = Add("M", KIND_QUESTION, VALUE_MULTIPLE, 10);
        r = Add("R", KIND_QUESTION, VALUE_REAL, 6);
        i = Add("I", KIND_QUESTION, VALUE_INTEGER, 6);
        t = Add("T", KIND_QUESTION, VALUE_TEXT, 10);
        f1 = Add("F1", KIND_FILTER, 0, 1);
        f2 = Add("F2", KIND_FILTER, 0, 1);
        d = Add("D", KIND_QUESTION, VALUE_DATE, 8);
        v = Add("V", KIND_QUESTION, VALUE_VERBATIM, 0);
        a = Add("A", KIND_QUESTION, VALUE_INTEGER, 4);
        b = Add("B", KIND_QUESTION, VALUE_INTEGER, 4);
        c = Add("C", KIND_QUESTION, VALUE_INTEGER, 4);
        z0 = Add("Z0", KIND_QUESTION, VALUE_INTEGER, 4);
        n1 = Add("N1", KIND_QUESTION, VALUE_REAL, 4);
        u1 = Add("U1", KIND_QUESTION, VALUE_REAL, 4);
        x = Add("X", KIND_VARIABLE, VALUE_REAL, 4);
        // All entries are added before this call and values are put only after it.
        Build();
        // The casts choose the stored type: 32 bits for single codes and dates, 64 bits for
        // integers, while reals are passed as double.
        Put(q1, (int32_t)1);
        Put(q2, (int32_t)3);
        Codes(m, {2, 5});
        Put(r, 2.5);
        Put(i, (int64_t)42);
        Text(t, "Yes");
        Filter(f1, 1);
        Filter(f2, 0);
        Put(d, (int32_t)20240131);
        Put(a, (int64_t)7);
        Put(c, (int64_t)9);
        Put(z0, (int64_t)0);
        // -DBL_MAX marks a missing value. U1 therefore counts as answered but missing, unlike N1,
        // which is never put and stays unanswered.
        Put(u1, -DBL_MAX);
        Put(x, -DBL_MAX);
    }
};

// The text is copied because the evaluator rewrites it in place, which a string literal doesn't
// allow. It must stay under 256 characters.
int Eval(Record& rec, const char* text, int ignoreCase = 0) {
    char buffer[256];
    strcpy(buffer, text);
    return EvaluateCondition(nullptr, rec.dds(), buffer, ignoreCase);
}

// def is what a faulty or uncomputable expression returns, so in the table -1 stands for such a
// failure.
double Expr(Record& rec, const char* text, double def = -1) {
    char buffer[256];
    strcpy(buffer, text);
    return EvaluateExpression(nullptr, rec.dds(), buffer, def);
}

struct CondCase {
    const char* text;
    // 1 for true, 0 for false and -1 for a condition that is empty or faulty.
    int expected;
};

// Joiners have no precedence: Q1/1+Q2/1.Q2/1 is read as (true or false) and false, giving 0, where
// binding "." first would give 1. Ranges include both ends, so R/-1.0..2.5 holds for 2.5, while <
// and > are strict. A range whose ends are reversed, or that passes an entry's last code, is a
// fault and not simply false.
TEST(EvaluateCondition, TableOfConditions) {
    const CondCase cases[] = {
        {"T", 1},
        {"F", 0},
        {"", -1},
        {"   ", -1},
        // codes, ranges, negation
        {"Q1/1.Q2/2..4", 1},
        {"Q1/1.Q2/4..5", 0},
        {"Q1/1..3", 1},
        {"Q1/2..3", 0},
        {"Q1/N1", 0},
        {"Q1/NOT1", 0},
        {"Q1/N2", 1},
        {"Q1/not2", 1},
        {"Q3/N1", 1},
        {"Q3/NOT1", 1},
        {"Q1/<2", 1},
        {"Q1/>1", 0},
        {"Q1/=1", 1},
        {"Q1/0", 0},
        {"Q3/0", 1},
        {"Q1/6", -1},
        {"Q1/3..2", -1},
        {"Q1/1..6", -1},
        {"Q1/<1..3", -1},
        {"Q1/1,2", -1},
        {"$Q1/1", 1},
        {"[Q1]/1", 1},
        {"'Q1'/1", 1},
        {"$[Q1]/1", 1},
        // no precedence: joiners apply left to right, brackets group
        {"Q1/1+Q2/1.Q2/1", 0},
        {"Q2/1.Q2/1+Q1/1", 1},
        {"Q2/1.(Q2/1+Q1/1)", 0},
        {"(Q1/1+Q2/1).Q2/3", 1},
        {"((Q1/1))", 1},
        {"Q1/1ANDQ2/3", 1},
        {"Q1/2ORQ2/3", 1},
        {"Q1 / 1 OR Q2 / 1", 1},
        {"q1/1 and q2/3", 1},
        {"(Q1/1", -1},
        {"Q1/1)", -1},
        {"Q1/1.", -1},
        {"Q1/1+", -1},
        {"Q1/1X", -1},
        {"Q1/X", -1},
        {"Q1", -1},
        // filters
        {"[F1]", 1},
        {"'F1'", 1},
        {"F1", 1},
        {"[F2]", 0},
        {"[F1]NOT", 0},
        {"[F1]N", 0},
        {"[F2]NOT", 1},
        {"[F1].[F2]", 0},
        {"[F1]+[F2]", 1},
        {"[F1].[F2]N", 1},
        {"F1/1", 1},
        {"F1/0", 0},
        {"F2/1", 0},
        {"F2/0", 1},
        {"[F1]/0", 0},
        {"F1/2", -1},
        {"F1/N0", 1},
        // multi-code
        {"M/2", 1},
        {"M/3", 0},
        {"M/3..5", 1},
        {"M/6..10", 0},
        {"M/N3", 1},
        {"M/0", -1},
        {"M/11", -1},
        {"M/<3", -1},
        {"M/M", 1},
        {"M/S", 0},
        {"M/B", 0},
        {"Q1/M", -1},
        {"Q1/S", -1},
        // real: a point after the digits belongs to the number
        {"R/2.5", 1},
        {"R/=2.5", 1},
        {"R/<3", 1},
        {"R/>3", 0},
        {"R/1.0..5", 1},
        {"R/2.6..5", 0},
        {"R/-1.0..2.5", 1},
        {"R/25E-1", 1},
        {"R/5.0..1.0", -1},
        {"R/B", 0},
        {"R/U", 0},
        {"R/'A'", -1},
        // integer, date
        {"I/42", 1},
        {"I/40..50", 1},
        {"I/>41", 1},
        {"I/<42", 0},
        {"I/43..", -1},
        {"I/B", 0},
        {"I/U", 0},
        {"D/20240101..20241231", 1},
        {"D/>20240131", 0},
        {"D/B", 0},
        // comparisons with another entry
        {"I/<[Q2]", 0},
        {"Q2/<[I]", 1},
        {"Q2/=[Q2]", 1},
        {"R/>[Q1]", 1},
        {"A/<[C]", 1},
        {"C/>[A]", 1},
        {"T/<[Q1]", -1},
        {"M/=[Q1]", -1},
        // text
        {"T/'Yes'", 1},
        {"T/'YES'", 0},
        {"T/'No'", 0},
        {"T/'Yes", -1},
        {"T/'ABCDEFGHIJK'", -1},
        {"T/B", 0},
        {"T/1", -1},
        // unanswered
        {"Q3/B", 1},
        {"Q1/B", 0},
        {"B/B", 1},
        {"B/U", 0},
        {"N1/U", 0},
        {"U1/U", 0},
        {"V/B", 1},
        {"V/U", -1},
        {"$B/0", 1},
    };
    // One record serves all rows, so evaluating a condition must not change its values.
    Record rec;
    for (const CondCase& c : cases) {
        // A fresh host per row ties any box to its condition. Faults of form stay silent; only
        // unknown names show a box, and those are tested separately.
        BoxHost host;
        EXPECT_EQ(Eval(rec, c.text), c.expected) << c.text;
        EXPECT_EQ(host.Count(), 0u) << c.text;
    }
}

TEST(EvaluateCondition, IgnoreCaseAppliesToQuotedTextOnly) {
    Record rec;
    EXPECT_EQ(Eval(rec, "T/'YES'", 1), 1);
    EXPECT_EQ(Eval(rec, "T/'yes'", 1), 1);
    EXPECT_EQ(Eval(rec, "T/'yes'", 0), 0);
    // With the answer gone a quoted comparison is false, not a fault, and the test for blank
    // becomes true.
    rec.Clear(rec.t);
    EXPECT_EQ(Eval(rec, "T/'Yes'", 1), 0);
    EXPECT_EQ(Eval(rec, "T/B"), 1);
}

TEST(EvaluateCondition, TextIsNormalisedInPlace) {
    Record rec;
    char text[64] = "q1 / 1 or t/'a b'";
    Eval(rec, "T");
    // Called directly because Eval would throw away the rewritten copy. Letters outside quotes are
    // raised and blanks removed, while 'a b' keeps its case and its space.
    EvaluateCondition(nullptr, rec.dds(), text, 0);
    EXPECT_STREQ(text, "Q1/1ORT/'a b'");
}

// Unknown names give message 426 with the name; a bare name runs to the next "/" or the end.
TEST(EvaluateCondition, UnknownNamesShowMessage426) {
    Record rec;
    // In R/1..5 the first point belongs to the number "1.", the second is the joiner, and what
    // follows is looked up as an entry called "5". F1.F2 without brackets is taken as one name.
    const char* cases[][2] = {
        {"NOPE/1", "NOPE"}, {"F1.F2", "F1.F2"}, {"Q1/1.[NOPE]", "NOPE"}, {"R/1..5", "5"}, {"Q2/<[ZZ]", "ZZ"}};
    for (auto& c : cases) {
        BoxHost host({"O"});
        EXPECT_EQ(Eval(rec, c[0]), -1) << c[0];
        ASSERT_EQ(host.Count(), 1u) << c[0];
        EXPECT_NE(host.Text(0).find("The above entry is not available."), std::string::npos) << host.Text(0);
        EXPECT_NE(host.Text(0).find(c[1]), std::string::npos) << host.Text(0);
    }
    BoxHost host;
    EXPECT_EQ(Eval(rec, "[ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE]/1"), -1); // 31 characters: faulty, no box
    EXPECT_EQ(host.Count(), 0u);
}

TEST(EvaluateCondition, NamesOnlyAmongListedItems) {
    Record rec;
    // The count is an exclusive upper limit on entry indexes, so setting it to Q2's own index
    // hides Q2 and everything after it.
    RoutingOf(rec.dds())->nItemsListed = rec.q2; // Q1 only
    EXPECT_EQ(Eval(rec, "Q1/1"), 1);
    BoxHost host({"O"});
    // Q2 does hold 3, so only the look-up limit can make this fail.
    EXPECT_EQ(Eval(rec, "Q2/3"), -1);
    EXPECT_EQ(host.Count(), 1u);
}

// A bare R reads the remainder flag although the record has an entry called R; that entry is
// reached by forms such as R/2.5.
TEST(EvaluateCondition, RemainderFlag) {
    Record rec;
    RoutingState* rs = RoutingOf(rec.dds());
    rs->bRemainder = 1;
    EXPECT_EQ(Eval(rec, "R"), 1);
    rs->bRemainder = 0;
    EXPECT_EQ(Eval(rec, "R"), 0);
    EXPECT_EQ(rs->bRemainder, 1); // set again after reading
    // Nothing sets the flag here: the previous read returned 0 and left it at 1, so this one is
    // true.
    EXPECT_EQ(Eval(rec, " r "), 1);
}

// The two project switches: tenth letter E keeps missing markers, fourteenth F makes unanswered missing.
TEST(EvaluateCondition, MissingValueSwitches) {
    Record rec;
    struct {
        char e, f;
        const char* text;
        int expected;
    } cases[] = {
        {' ', ' ', "U1/U", 0}, {'E', ' ', "U1/U", 1}, {' ', ' ', "U1/B", 1}, {'E', ' ', "U1/B", 0},
        {' ', ' ', "N1/U", 0}, {' ', 'F', "N1/U", 1}, {' ', 'F', "B/U", 1},  {' ', 'F', "B/B", 0},
        {' ', ' ', "B/0", 1},  {' ', 'F', "B/0", 0},  {' ', 'F', "Q3/0", 1}, {' ', 'F', "A/<[B]", 0},
    };
    for (auto& c : cases) {
        // cSwitch counts from 0, so index 9 is the tenth letter and 13 the fourteenth. Without E
        // the marker in U1 passes as blank, and with E it is missing. F moves unanswered B from
        // blank to missing, so B/0 turns from 1 to 0, but Q3/0 stays 1 because Q3 is a single
        // code.
        lpads->cSwitch[9] = c.e;
        lpads->cSwitch[13] = c.f;
        EXPECT_EQ(Eval(rec, c.text), c.expected) << c.text << " E=" << c.e << " F=" << c.f;
    }
}

TEST(EvaluateCondition, SerialPseudoEntry) {
    Record rec;
    rec.dds()->key.nSerial = 1234;
    BoxHost host({"O"});
    // The serial is already set, so the fault comes only from the serial location being 0.
    EXPECT_EQ(Eval(rec, "IOBS/1234"), -1); // no serial location in the project
    lpads->nSerialLocation = 1;
    lpads->nSerialWidth = 5;
    EXPECT_EQ(Eval(rec, "iobs/1000..2000"), 1);
    // A is 7 and the serial 1234, so the pseudo entry works on the right of a comparison as well.
    EXPECT_EQ(Eval(rec, "A/<[IOBS]"), 1);
    EXPECT_EQ(Expr(rec, "IOBS+1"), 1235);
    lpads->nSerialLocation = 0;
}

struct ExprCase {
    const char* text;
    double expected;
};

// Multiplication binds tighter than addition, and equal operators run left to right: 10-4-3 is
// 6-3, and A*C/3 is 63/3. Dividing by zero gives the default unless the dividend is 0 too, which
// gives 0. MAX and MIN skip unanswered entries, so MIN(A,B,C) is 7, and return the default when
// none is left. CT counts the codes of a multiple entry and gives 0 for Q1.
TEST(EvaluateExpression, TableOfExpressions) {
    const ExprCase cases[] = {
        {"", -1},
        {"1+2*3", 9},
        {"(1+2)*3", 9},
        {"2*(1+2)", 6},
        {"10-4-3", 3},
        {"-2+5", 5 - 2},
        {"A+C", 16},
        {"(A+C)*2", 32},
        {"A-C", -2},
        {"A*C/3", 21},
        {"C/2", 4.5},
        {"a + c", 16},
        {"R*2", 5},
        {"Q1+Q2", 4},
        {"Q3", 0},
        {"[A]+$'C'", 16},
        {"A/Z0", -1},
        {"0/Z0", 0},
        {"Z0/Z0", 0},
        {"1/(A-7)", -1},
        {"MAX(A,B,C)", 9},
        {"MIN(A,B,C)", 7},
        {"max(B)", -1},
        {"MAX(B,N1)", -1},
        {"MAX(Q1,R)", 2.5},
        {"MIN([A],'C')", 7},
        {"MAX(A,C)+1", 10},
        {"CT(M)", 2},
        {"CT(Q1)", 0},
        {"CT(M)*10", 20},
        {"B", 0},
        {"B+1", 1},
        {"U1", 0},
        {"X", -1},
        {"V", -1},
        {"T", 0},
        // faults give the default
        {"NOPE+1", -1},
        {"1+", -1},
        {"1+2)", -1},
        {"(1+2", -1},
        {"MAX(A,C", -1},
        {"A*", -1},
        {"A B", -1},
        {"1,2", -1},
        {"CT(M", -1},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE", -1},
    };
    Record rec;
    BoxHost host;
    for (const ExprCase& c : cases)
        EXPECT_DOUBLE_EQ(Expr(rec, c.text), c.expected) << c.text;
    // Covers the whole table: an unknown name in an expression yields the default without the box
    // that a condition shows.
    EXPECT_EQ(host.Count(), 0u);
}

TEST(EvaluateExpression, MissingOperandsAndSwitches) {
    Record rec;
    // Unanswered numbers count 0, or the default with the F switch; a missing operand makes the result
    // missing.
    EXPECT_DOUBLE_EQ(Expr(rec, "B+1", 99), 1);
    lpads->cSwitch[13] = 'F';
    // B takes the default itself as its value, so the result is 99+1.
    EXPECT_DOUBLE_EQ(Expr(rec, "B+1", 99), 100);
    EXPECT_DOUBLE_EQ(Expr(rec, "B+1", -DBL_MAX), -DBL_MAX);
    // The missing operand stands on the right here, showing that either side makes the result
    // missing.
    EXPECT_DOUBLE_EQ(Expr(rec, "1+B", -DBL_MAX), -DBL_MAX);
    EXPECT_DOUBLE_EQ(Expr(rec, "Q3+1", -DBL_MAX), 1); // a single code counts 0
    // F is switched off first so that the checks below depend on E alone.
    lpads->cSwitch[13] = ' ';
    // An answered missing value counts 0 unless the E switch keeps it.
    EXPECT_DOUBLE_EQ(Expr(rec, "U1+1", -DBL_MAX), 1);
    lpads->cSwitch[9] = 'E';
    EXPECT_DOUBLE_EQ(Expr(rec, "U1+1", -DBL_MAX), -DBL_MAX);
    lpads->cSwitch[9] = ' ';
}

} // namespace
