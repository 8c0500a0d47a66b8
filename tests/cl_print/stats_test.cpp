#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cl/print/pr_stats.h"
#include "common/numbers.h"

TEST(StatLevels, ProbabilitiesBecomeWholeLevels) {
    struct {
        double p;
        int level;
    } cases[] = {{0.0004, 100}, {0.001, 100}, {0.005, 99}, {0.03, 97},         {0.5, 50},
                 {1, 0},        {1.5, 0},     {-0.1, 0},   {MISSING_DOUBLE, 0}};
    for (auto& c : cases)
        EXPECT_EQ(PR_Level(c.p), c.level) << c.p;
    EXPECT_DOUBLE_EQ(PR_LevelText(0.0123), 98.7);
    EXPECT_EQ(PR_LevelText(0.6), MISSING_DOUBLE);
}

TEST(StatLevels, ValueClasses) {
    double noValue;
    const unsigned long long bits = 0xFFFF12345678FFFFull;
    static_assert(sizeof noValue == sizeof bits);
    memcpy(&noValue, &bits, sizeof bits);
    EXPECT_EQ(PR_ValueClass(noValue), -3);
    EXPECT_EQ(PR_ValueClass(MISSING_DOUBLE), -2);
    EXPECT_EQ(PR_ValueClass(-0.5), -1);
    EXPECT_EQ(PR_ValueClass(0.0), 0);
    EXPECT_EQ(PR_ValueClass(3.0), 1);
}

TEST(StatMarkers, TotalAndLetterMarkers) {
    PrStatSettings s; // SLA 95, SLB 99, SMA = SMB = "+"
    EXPECT_EQ(PR_MarkerTotal(s, 94, 1), L"");
    EXPECT_EQ(PR_MarkerTotal(s, 97, 1), L"+");
    EXPECT_EQ(PR_MarkerTotal(s, 99, 1), L"++");
    EXPECT_EQ(PR_MarkerTotal(s, 99, -1), L"--");
    s.slc = 99;
    s.sld = 100;
    EXPECT_EQ(PR_MarkerTotal(s, 100, 1), L"++++");
    PrStatSettings d;
    d.smb = L'*';
    EXPECT_EQ(PR_MarkerTotal(d, 99, 1), L"*");
    EXPECT_EQ(PR_MarkerTotal(d, 97, -1), L"-");
    d.caseMarking = true;
    EXPECT_EQ(PR_MarkerLetter(d, 97, L"b"), L"b");
    EXPECT_EQ(PR_MarkerLetter(d, 99, L"b"), L"B");
    EXPECT_EQ(PR_MarkerLetter(d, 90, L"b"), L"");
}

TEST(StatMarkers, ProportionTests) {
    PrStatSettings s;
    int sign = 0;
    // Equal proportions: no difference at all.
    EXPECT_EQ(PR_PropTest(s, false, 100, 100, 0, 100, 100, 30, 30, &sign), 0);
    // 30% against 50% of 100 each: z = 2.89, beyond 99% (2.5758) and below 99.9% (3.2905).
    EXPECT_EQ(PR_PropTest(s, false, 100, 100, 0, 100, 100, 30, 50, &sign), 99);
    EXPECT_EQ(sign, 1);
    EXPECT_EQ(PR_PropTest(s, false, 100, 100, 0, 100, 100, 50, 30, &sign), 99);
    EXPECT_EQ(sign, -1);
    // One-sided: only a first proportion above the second counts.
    EXPECT_EQ(PR_PropTest(s, true, 100, 100, 0, 100, 100, 30, 50, &sign), 0);
    EXPECT_EQ(PR_PropTest(s, true, 100, 100, 0, 100, 100, 50, 30, &sign), 99);
    // Variant 4's continuity correction swallows a difference of at most f/2.
    s.sig = 4;
    EXPECT_EQ(PR_PropTest(s, false, 100, 100, 0, 100, 100, 30, 31, &sign), 0);
    // Empty bases give nothing.
    EXPECT_EQ(PR_PropTest(s, false, 0, 100, 0, 0, 100, 0, 50, &sign), 0);
}

TEST(StatMarkers, ProportionTestValuesFromLevel90) {
    // 30 of 100 against x of 100 over levels on both sides of 90: z tests give their z, t tests (SIG 3)
    // their t and probability, and only from level 90 on.
    for (int variant : {1, 3}) {
        PrStatSettings s;
        s.sig = variant;
        bool below = false, above = false;
        for (int x = 35; x <= 45; ++x) {
            std::vector<PrTestLine> report;
            int sign = 0;
            int level = PR_PropTest(s, false, 100, 100, 0, 100, 100, 30, x, &sign, &report);
            double p = (30.0 + x) / 200, pq = p * (1 - p) * 0.02 / (variant == 3 ? 1 - 1 / 200.0 : 1);
            double z = (x - 30) / 100.0 / std::sqrt(pq);
            SCOPED_TRACE(testing::Message() << "variant " << variant << ", x " << x << ", level " << level);
            if (level < 90) {
                below = true;
                EXPECT_TRUE(report.empty());
                continue;
            }
            above = true;
            ASSERT_EQ(report.size(), variant == 1 ? 1u : 2u);
            EXPECT_STREQ(report[0].label, variant == 1 ? "Z test value" : "t test value");
            EXPECT_NEAR(report[0].value, z, 1e-12);
            if (variant == 3) {
                EXPECT_STREQ(report[1].label, "probability");
                EXPECT_NEAR(report[1].value, PR_StudentT2(z, 198), 1e-15);
                EXPECT_EQ(PR_Level(report[1].value), level);
            }
        }
        EXPECT_TRUE(below && above);
    }
}

TEST(StatMarkers, RowMarkersAgainstTheTotalAndWithinGroups) {
    PrStatSettings s;
    s.shg = 0;
    PrMarkerColumns c;
    c.total = 0;
    c.group = {-1, 0, 0, 0};
    c.letters = {L"", L"a", L"b", L"c"};
    c.against = {"", "", "", ""};
    // Total 300; column 1 30/100 like the rest, column 2 10/100 well below, column 3 50/100 above.
    std::vector<double> x = {90, 30, 10, 50}, w = {300, 100, 100, 100};
    auto m = PR_RowMarkers(s, c, x, w, w);
    EXPECT_EQ(m[0], L"");
    EXPECT_EQ(m[1], L"");
    EXPECT_EQ(m[2], L"--");
    EXPECT_EQ(m[3], L"++");
    // A base below MCT gets no marker.
    s.mct = 101;
    m = PR_RowMarkers(s, c, x, w, w);
    EXPECT_EQ(m[2], L"");
    // Within one header group: each column is marked with the letters of the columns it exceeds.
    PrStatSettings g;
    g.shg = 1;
    c.grouped = true;
    m = PR_RowMarkers(g, c, x, w, w);
    EXPECT_EQ(m[1], L"b");
    EXPECT_EQ(m[2], L"");
    EXPECT_EQ(m[3], L"ab");
}

TEST(StatMarkers, RowMarkersByHeaderGroupAndComparisonList) {
    // The total, then groups (a, b) and (c, d): a = c = 80/100, b = d = 20/100; the total 200/400.
    PrMarkerColumns c;
    c.group = {-1, 0, 0, 1, 1};
    c.letters = {L"", L"a", L"b", L"c", L"d"};
    c.against = {"", "", "", "", ""};
    c.grouped = true;
    std::vector<double> x = {200, 80, 20, 80, 20}, w = {400, 100, 100, 100, 100};
    struct {
        int shg, total;
        const char* againstA;
        bool separator;
        std::vector<std::wstring> want;
    } cases[] = {
        {1, 0, "", false, {L"", L"B", L"", L"D", L""}},           // each within its own group
        {1, 0, "cd", false, {L"", L"DB", L"", L"D", L""}},        // a's list first: d, not the equal c
        {0, 0, "cd", false, {L"", L"++", L"--", L"++", L"--"}},   // against the rest of the total only
        {10, -1, "", false, {L"", L"", L"", L"", L""}},           // no total column printed: no test
        {11, 0, "", false, {L"", L"++B", L"--", L"++D", L"--"}},  // both
        {11, 0, "", true, {L"", L"++.B", L"--", L"++.D", L"--"}}, // MARKERSEP
        {11, -1, "?", true, {L"", L"D.B", L"", L"D", L""}},       // "?": the later columns of other groups
    };
    for (auto& k : cases) {
        PrStatSettings s;
        s.shg = k.shg;
        s.separator = k.separator;
        s.caseMarking = true;
        c.total = k.total;
        c.against[1] = k.againstA;
        EXPECT_EQ(PR_RowMarkers(s, c, x, w, w), k.want) << k.shg << " " << k.againstA;
    }
}

TEST(StatMarkers, ComparisonListStopsAtTheNextQuestionMark) {
    PrMarkerColumns c;
    c.group = {-1, 0, 0, 1, 1, 2};
    c.letters = {L"", L"a", L"b", L"c", L"d", L"e"};
    c.against = {"", "?", "", "", "?", ""};
    EXPECT_EQ(PR_CompareList(c, 1), std::vector<int>({3})); // b is a's own group; d holds a "?"
    EXPECT_EQ(PR_CompareList(c, 4), std::vector<int>({5}));
    c.against[2] = "ec";
    EXPECT_EQ(PR_CompareList(c, 2), std::vector<int>({5, 3})); // letters in the list's order
    c.against[2] = "a";
    EXPECT_EQ(PR_CompareList(c, 2), std::vector<int>()); // a is in b's own group
}

TEST(StatMarkers, SeparatorAndTheSixHundredCharacterCell) {
    PrStatSettings s;
    std::wstring text;
    EXPECT_TRUE(PR_AppendMarker(s, &text, L"a"));
    EXPECT_TRUE(PR_AppendMarker(s, &text, L"b"));
    EXPECT_EQ(text, L"ab");
    s.separator = true;
    EXPECT_TRUE(PR_AppendMarker(s, &text, L"C+"));
    EXPECT_EQ(text, L"ab.C+");
    text.assign(598, L'x');
    EXPECT_TRUE(PR_AppendMarker(s, &text, L"y")); // 600 with its separator
    EXPECT_FALSE(PR_AppendMarker(s, &text, L"z"));
    EXPECT_EQ(text.size(), 600u);
    // A column that exceeds two others whose letters are 400 characters each keeps the first and counts
    // one cell over.
    PrStatSettings g;
    g.shg = 1;
    PrMarkerColumns t;
    t.group = {-1, 0, 0, 0};
    t.letters = {L"", L"a", std::wstring(400, L'b'), std::wstring(400, L'c')};
    t.against = {"", "", "", ""};
    t.grouped = true;
    std::vector<double> x = {110, 90, 10, 10}, w = {300, 100, 100, 100};
    const std::wstring& b = t.letters[2];
    int over = 0;
    auto m = PR_RowMarkers(g, t, x, w, w, &over);
    EXPECT_EQ(m[1], b);
    EXPECT_EQ(over, 1);
}

TEST(StatMarkers, KolmogorovSmirnovBetweenColumnsOfAGroup) {
    PrScoreTable t;
    t.columns = 4;
    t.groupStart = {2};
    t.score = {1, 2, 3};
    // Columns 2 and 3: 60/20/20 against 20/20/60 of 100 each; D = 0.4, lambda = 0.4 / sqrt(0.02) = 2.83.
    t.w = {{0, 80, 60, 20}, {0, 40, 20, 20}, {0, 80, 20, 60}};
    auto k = PR_KSPairs(t);
    EXPECT_NEAR(k[2][3][0], 0.4, 1e-12);
    EXPECT_EQ(k[2][3][1], 0.001);
    EXPECT_EQ(k[2][2][0], 0);
    EXPECT_EQ(k[0][1][0], MISSING_DOUBLE); // outside the group
    // 45/55 against 55/45 of 100: D = 0.1, lambda 0.71, probability 1.
    t.score = {1, 2};
    t.w = {{0, 0, 45, 55}, {0, 0, 55, 45}};
    k = PR_KSPairs(t);
    EXPECT_NEAR(k[3][2][0], 0.1, 1e-12);
    EXPECT_EQ(k[3][2][1], 1);
}

TEST(MinMaxRows, CriticalValuesAndTheFiveModes) {
    struct {
        double n, t;
    } ts[] = {{1.4, MISSING_DOUBLE}, {2, 12.706f}, {10, 2.262f}, {29.6, 2.045f}, {33, 2.042f}, {40, 2.030f},
              {45, 2.021f},          {55, 2.010f}, {61, 1.96f},  {61.4, 1.96f},  {100, 1.96f}};
    for (auto& c : ts)
        EXPECT_EQ(PR_MinMaxT(c.n), c.t) << c.n;
    const double M = MISSING_DOUBLE;
    double out[4];
    // MMC 1: C = 50 over B = 10 answers with D = 300: sd = sqrt(50 / 9), h = t(10) sqrt(10) sd.
    double in[4] = {20, 10, 50, 300};
    double h = (double)2.262f * std::sqrt(10.0) * std::sqrt(50.0 / 9);
    PR_MinMaxBlock(1, in, 20, 10, out);
    EXPECT_EQ(out[0], M);
    EXPECT_NEAR(out[1], 50 - h, 1e-12);
    EXPECT_EQ(out[2], 50);
    EXPECT_NEAR(out[3], 50 + h, 1e-12);
    // MMC 2 and 3: B or A with t(E) B / sqrt(E).
    PR_MinMaxBlock(2, in, 20, 10, out);
    EXPECT_NEAR(out[1], 10 - (double)2.093f * 10 / std::sqrt(20.0), 1e-12);
    EXPECT_EQ(out[2], 10);
    PR_MinMaxBlock(3, in, 20, 10, out);
    EXPECT_NEAR(out[3], 20 + (double)2.093f * 20 / std::sqrt(20.0), 1e-12);
    // MMC 4: C/A with g = t(E) A / sqrt(E); MMC 5: (C +- h) / A.
    double g = (double)2.093f * 20 / std::sqrt(20.0);
    PR_MinMaxBlock(4, in, 20, 10, out);
    EXPECT_NEAR(out[1], (50 - h) / (20 + g), 1e-12);
    EXPECT_EQ(out[2], 2.5);
    EXPECT_NEAR(out[3], (50 + h) / (20 - g), 1e-12);
    PR_MinMaxBlock(5, in, 20, 10, out);
    EXPECT_NEAR(out[1], (50 - h) / 20, 1e-12);
    EXPECT_NEAR(out[3], (50 + h) / 20, 1e-12);
    // A lower limit at or below 0 becomes 0; A - g not above 0 leaves the upper limit missing.
    double small[4] = {2, 10, 50, 300};
    PR_MinMaxBlock(3, small, 2, 10, out);
    EXPECT_EQ(out[1], 0);
    PR_MinMaxBlock(4, small, 2, 10, out);
    EXPECT_EQ(out[3], M);
    // Conditions not met: the whole block is missing.
    PR_MinMaxBlock(2, in, 0, 10, out);
    EXPECT_EQ(out[2], M);
    PR_MinMaxBlock(1, in, 20, 0, out);
    EXPECT_EQ(out[1], M);
    // Percentages of a base block, crossed and at most 100.
    double v[3] = {10, 20, 30}, base[3] = {40, 50, 60}, pct[3];
    PR_MinMaxPercent(100, v, base, 20, pct);
    EXPECT_NEAR(pct[0], 100.0 * 10 / 60, 1e-12);
    EXPECT_EQ(pct[1], 40);
    EXPECT_EQ(pct[2], 75);
    double big[3] = {10, 60, 45};
    PR_MinMaxPercent(100, big, base, 60, pct);
    EXPECT_EQ(pct[1], 100);
    PR_MinMaxPercent(100, v, base, 0, pct);
    EXPECT_EQ(pct[0], 0);
    double none[3] = {M, 50, 60};
    PR_MinMaxPercent(100, v, none, 20, pct);
    EXPECT_EQ(pct[2], M);
}
