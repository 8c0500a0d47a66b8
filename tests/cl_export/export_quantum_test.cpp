// Quantum spec written beside the fixed-column data, with its include files.
#include <gtest/gtest.h>

#include "cl/export/export_driver.h"
#include "export_fixture.h"

namespace {

std::string DtvLine(const char* name, char type, int count, char kind, int width, int number, int location) {
    char line[120];
    snprintf(line, sizeof line, "%-30s,%c,%5d,%c,%5d,%5d,%5d,\r\n", name, type, count, kind, width, number,
             location);
    return line;
}

} // namespace

TEST(ExportQuantum, SpecAxesAndIncludeFiles) {
    ExportFixture fx("quantum");
    FxVar q1{"Q1", VAR_SINGLE, 2, 2};
    q1.title = {{1, "Gender; sex"}};
    q1.values = {{2, "Yes"}, {2, "No"}};
    FxVar age{"AGE", VAR_INTEGER};
    FxVar n1{"N1", VAR_INTEGER};
    FxVar weight{"WEIGHT", VAR_REAL};
    FxVar q9{"Q9", VAR_MULTI, 5};
    q9.title = {{1, "Brands"}, {2, "all named"}};
    q9.values = {{2, "C1"}, {2, "C2"}, {2, "C3"}, {2, "C4"}, FxText(0, "", AttrV(1.5)), {2, "C5"}};
    FxVar q5{"Q5", VAR_MULTI, 4};
    // "Gone", marked A, is a heading: left out, and D is code 3.
    q5.values = {
        {1, "Pre"},  {2, std::string(190, 'z')},        {3, "Head"}, {2, "B;c"},
        {2, "Gone"}, FxText(0, "", {IlfTag('<', 'A')}), {2, "D"},    FxText(0, "", {IlfTag('<', 'Z')})};
    FxVar t{"T", VAR_SINGLE, 2, 2};
    t.noTitle = true;
    t.noValues = true;
    fx.Layout({q1, age, n1, weight, q9, q5, t});
    std::vector<int16_t> r = fx.Record();
    fx.SetSingle(r, "Q1", 2);
    fx.SetInt(r, "AGE", 42);
    fx.SetInt(r, "N1", 7);
    fx.SetReal(r, "WEIGHT", 1.5);
    fx.SetMulti(r, "Q9", {2, 4});
    fx.SetMulti(r, "Q5", {3});
    fx.Write({r});
    WriteFileBytes(fx.Path("loc.dtv"),
                   DtvLine("Q1", 'S', 2, 'S', 1, 0, 15) + DtvLine("AGE", 'I', 1, 'I', 3, 0, 20) +
                       DtvLine("N1", 'I', 1, 'I', 1, 0, 30) + DtvLine("WEIGHT", 'W', 1, 'W', 6, 2, 40) +
                       DtvLine("Q9", 'M', 5, 'F', 2, 3, 50) + DtvLine("Q5", 'M', 4, 'M', 4, 0, 60) +
                       DtvLine("T", 'S', 2, 'S', 1, 0, 70));
    // Locations from the list, as the entry-select dialog leaves the driver.
    EXCOMM* ex = static_cast<EXCOMM*>(calloc(1, sizeof(EXCOMM)));
    ex->hMap = ex->hOutput = INVALID_HANDLE_VALUE;
    ex->nRunEncoding = 3;
    ex->nTextEncoding = 1;
    ex->bTypeGiven = 1;
    snprintf(ex->szDtvPath, sizeof ex->szDtvPath, "%s", fx.Path("loc.dtv").c_str());
    ExportDataCL(nullptr, ex, EXPORT_QUANTUM, 1, 0, 4);
    free(ex);
    // A ';' in a text becomes '/'; a text with attribute A gives no line (code 3); an element line
    // over 180 characters goes on after "+".
    const std::string expected =
        "C ZARPO export\r\n\r\nstruct;read=0;reclen=70\r\ndata c 2000s\r\n\r\n"
        "int AGE 1\r\nint N1 1\r\nreal WEIGHT 1\r\n"
        "ED\r\nAGE=c(20,22)\r\nN1=c(30)\r\nWEIGHT=cx(40,45)\r\nEND\r\n\r\n"
        "*include acard.run\r\n;wm=1\r\nWM1 axdum; PRE=cx(40,45);factor;1\r\n"
        "TAB Q1 axdum\r\nTAB Q9 axdum\r\nTAB Q5 axdum\r\nTAB T axdum\r\n"
        "\nL axdum\nN01\r\n"
        "L Q1\r\nTTCGender/ sex\r\n*include base.run\r\n"
        "N01Yes;C=c15'1'\r\nN01No;C=c15'2'\r\n\r\n"
        "L Q9\r\nTTCBrands\r\nTTCall named\r\n*include base.run\r\n"
        "N01C1;C=c(50,51).eq.1.or.c(52,53).eq.1.or.c(54,55).eq.1\r\n"
        "N01C2;C=c(50,51).eq.2.or.c(52,53).eq.2.or.c(54,55).eq.2\r\n"
        "N01C3;C=c(50,51).eq.3.or.c(52,53).eq.3.or.c(54,55).eq.3\r\n"
        "N01C4;C=c(50,51).eq.4.or.c(52,53).eq.4.or.c(54,55).eq.4;FAC=1.500000\r\n"
        "N01C5;C=c(50,51).eq.5.or.c(52,53).eq.5.or.c(54,55).eq.5\r\n"
        "*include mean.run\r\n\r\n"
        "L Q5\r\nTTC\r\n*include base.run\r\nN03Pre\r\n"
        "N01" +
        std::string(190, 'z') +
        "\r\n+;C=c60'1'\r\nN23Head;UNL1\r\nN01B/c;C=c61'1'\r\nN01D;C=c62'1';nz\r\n\r\n"
        "L T\r\nTTC\r\n*include base.run\r\nN01;C=c70'1'\r\nN01;C=c70'2'\r\n\r\n";
    EXPECT_EQ(expected, fx.Read("Job Quantum.run"));
    EXPECT_EQ("N10Base\r\n", fx.Read("base.run"));
    EXPECT_EQ("N12Mean;dec=1\r\n", fx.Read("mean.run"));
    EXPECT_EQ("A;decp=0;flush;op=12;nopc;spechar=-*;side=29;pagwid=80;\r\n+nopage;topc;nsw;clevel=95\r\n",
              fx.Read("acard.run"));
    const std::vector<std::string> data = fx.Lines("Job Quantum.asc");
    ASSERT_EQ(1u, data.size());
    // The columns the axes file names: c15, c(20,22), c30, cx(40,45), c(50,55) in slots of two, c60-c63.
    EXPECT_EQ(std::string(14, ' ') + "2     42       7           1.50     2 4      0010" +
                  std::string(7, ' '),
              data[0]);
}
