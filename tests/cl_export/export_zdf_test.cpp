// Questionnaire-text master file written beside its fixed-column data.
#include <gtest/gtest.h>

#include "cl/export/export_core.h"
#include "export_fixture.h"

namespace {

std::string DtvLine(const char* name, char type, int count, char kind, int width, int number, int location) {
    char line[120];
    snprintf(line, sizeof line, "%-30s,%c,%5d,%c,%5d,%5d,%5d,\r\n", name, type, count, kind, width, number,
             location);
    return line;
}

void ExportWithLocations(ExportFixture& fx) {
    EXCOMM* ex = static_cast<EXCOMM*>(calloc(1, sizeof(EXCOMM)));
    ex->hMap = ex->hOutput = INVALID_HANDLE_VALUE;
    ex->nRunEncoding = 3;
    ex->nTextEncoding = 1;
    ex->bTypeGiven = 1;
    strcpy(ex->szScriptBase, "job");
    snprintf(ex->szDtvPath, sizeof ex->szDtvPath, "%s", fx.Path("loc.dtv").c_str());
    ExportDataCL(nullptr, ex, EXPORT_ZDF, 1, 0, 4);
    free(ex);
}

} // namespace

TEST(ExportZdf, ControlLinesBlocksAndOptions) {
    ExportFixture fx("zdf");
    FxVar iobs{"IOBS", VAR_INTEGER};
    iobs.noTitle = true;
    FxVar q1{"Q1", VAR_SINGLE, 2, 2};
    q1.title = {{1, "Gender"}};
    q1.values = {{2, "Male"}, {2, "Female"}};
    FxVar q2{"Q2", VAR_MULTI, 3};
    q2.title = {{1, "Drinks"}, {2, "liked"}};
    int32_t g = 21;
    std::vector<int16_t> words = {IlfTag('2', 'G'), 0, 0};
    memcpy(&words[1], &g, 4);
    q2.values = {{1, "Tea"}, {2, "hot"}, FxText(0, "", words), {2, "Coffee"}, {2, "Milk"}};
    FxVar age{"AGE", VAR_INTEGER};
    age.title = {{1, "Age"}};
    fx.Layout({iobs, q1, q2, age});
    std::vector<int16_t> r = fx.Record();
    fx.SetInt(r, "IOBS", 17);
    fx.SetSingle(r, "Q1", 2);
    fx.SetMulti(r, "Q2", {1, 3});
    fx.SetInt(r, "AGE", 42);
    fx.Write({r});
    WriteFileBytes(fx.Path("loc.dtv"),
                   DtvLine("IOBS", 'I', 1, 'I', 5, 0, 1) + DtvLine("Q1", 'S', 2, 'S', 1, 0, 12) +
                       DtvLine("Q2", 'M', 3, 'M', 3, 0, 13) + DtvLine("AGE", 'I', 1, 'I', 3, 0, 16));
    ExportWithLocations(fx);
    const std::string expected =
        "C Q [job] \r\nC V 25.1h\r\nC O 1234567890\r\nC D Job ZARPO.asc\r\n"
        "C U DL    AQ E S F\r\nC L 18\r\nC P S\r\nC S 1L5\r\n"
        "Q B\r\nQ [Q1] Gender\r\nT S\r\nL 12L1\r\nR Male\r\nR Female\r\nQ E\r\n"
        "Q B\r\nQ [Q2] Drinks*liked\r\nT M\r\nL 13L0\r\nR Tea*hot\r\nO L 1\r\nO R\r\n"
        "O L 2\r\nO E\r\nR Coffee\r\nR Milk\r\nQ E\r\n"
        "Q B\r\nQ [AGE] Age\r\nT I\r\nL 16L3\r\nQ E\r\nZ\r\n";
    EXPECT_EQ(expected, fx.Read("Job ZARPO.zdf")) << fx.Log();
    const std::vector<std::string> data = fx.Lines("Job ZARPO.asc");
    ASSERT_EQ(1u, data.size());
    EXPECT_EQ("   17      2101 42", data[0]);
}

TEST(ExportZdf, FirstStageNotDataWritesOnlyTheTitleLine) {
    ExportFixture fx("zdfstage");
    FxVar q1{"Q1", VAR_SINGLE, 2, 2};
    q1.title = {{1, "Gender"}};
    q1.values = {{2, "Male"}, {2, "Female"}};
    fx.Layout({q1});
    fx.Write({fx.Record()});
    std::string icf = ReadFileBytes(fx.Run()->szInternal[KFILE_ICF - 1]);
    memcpy(&icf[ICF_HEADER_SIZE], "EDIT", 4);
    WriteFileBytes(fx.Run()->szInternal[KFILE_ICF - 1], icf);
    ASSERT_EQ(0, fx.Export(EXPORT_ZDF, 1));
    EXPECT_EQ("C Q [job] \r\n", fx.Read("Job ZARPO.zdf"));
    EXPECT_TRUE(fx.Logged("M00752")) << fx.Log();
}
