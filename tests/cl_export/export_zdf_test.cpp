// Questionnaire-text master file written beside its fixed-column data, loaded back as a questionnaire.
#include <gtest/gtest.h>

#include <iterator>

#include "cl/export/export_driver.h"
#include "datawindow/open_data_file.h"
#include "export_fixture.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/line_io.h"
#include "questionnaire/master_reader.h"
#include "questionnaire/project.h"
#include "questionnaire/reference_check.h"
#include "records/data_files.h"
#include "records/items.h"
#include "records/record_io.h"
#include "records/setup.h"
#include "support/box_host.h"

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

namespace {

// Appends a "%D" record whose job-title texts are the given set; the .ILF header points at it.
void AddJobTitle(ExportFixture& fx, const std::string& title) {
    std::string ilf = ReadFileBytes(fx.Run()->szInternal[KFILE_ILF - 1]);
    auto word = [&](int16_t w) { ilf.append(reinterpret_cast<const char*>(&w), 2); };
    const int32_t set = (int32_t)ilf.size() + 1;
    word(ILF_TAG_SET);
    word(IlfPartTag(1));
    word((int16_t)title.size());
    ilf += title;
    if (title.size() & 1) ilf += ' ';
    word(ILF_TAG_END_SET);
    word(0);
    const int32_t special = (int32_t)ilf.size() + 1;
    word(IlfTag('%', 'D'));
    word(0);
    std::string record(192, '\0');
    memcpy(&record[76], &set, 4);
    ilf += record;
    memcpy(&ilf[offsetof(ILFHEADER, nSpecials)], &special, 4);
    WriteFileBytes(fx.Run()->szInternal[KFILE_ILF - 1], ilf);
}

} // namespace

// The run's switches reach the control lines; entries without titles or responses are asked about
// (753, 754) until the answer is No, and left out.
TEST(ExportZdf, RunSwitchesJobTitleAndEntriesLeftOut) {
    ExportFixture fx("zdfswitch", 0);
    FxVar q1{"Q1", VAR_SINGLE, 2, 2};
    q1.title = {{1, "Gender"}};
    q1.values = {{2, "Male"}, {2, "Female"}};
    FxVar n1{"N1", VAR_INTEGER}, n2{"N2", VAR_INTEGER};
    n1.noTitle = n2.noTitle = true;
    FxVar s1{"S1", VAR_SINGLE, 2, 2}, s2{"S2", VAR_MULTI, 3};
    s1.title = {{1, "No codes"}};
    s2.title = {{1, "No codes either"}};
    s1.noValues = s2.noValues = true;
    fx.Layout({q1, n1, n2, s1, s2});
    std::vector<int16_t> r = fx.Record();
    fx.SetSingle(r, "Q1", 1);
    fx.Write({r});
    AddJobTitle(fx, "Drinks 2026");
    std::string icf = ReadFileBytes(fx.Run()->szInternal[KFILE_ICF - 1]);
    const int32_t minShow = 2;
    memcpy(&icf[offsetof(ICFHEADER, nMinShow)], &minShow, 4);
    WriteFileBytes(fx.Run()->szInternal[KFILE_ICF - 1], icf);
    fx.Run()->bUnitext = 1;
    fx.Run()->nCharSet = 2;
    BoxHost host({"N", "Y", "N"});
    ASSERT_EQ(0, fx.Export(EXPORT_ZDF, 1));
    ASSERT_EQ(3u, host.Count());
    EXPECT_EQ("M00753", host.Seen()[0].title);
    EXPECT_EQ(0u, host.Text(0).find("N1")) << host.Text(0);
    EXPECT_EQ("M00754", host.Seen()[1].title);
    EXPECT_EQ(0u, host.Text(1).find("S1")) << host.Text(1);
    EXPECT_EQ("M00754", host.Seen()[2].title);
    EXPECT_EQ(0u, host.Text(2).find("S2")) << host.Text(2);
    // UTF-8 texts (UNITEXT): the file is UTF-8 after its mark.
    const std::string zdf = fx.Read("Job ZARPO.zdf");
    EXPECT_EQ(0u, zdf.find("\xEF\xBB\xBF"
                           "C Q [job] Drinks 2026\r\nC V 25.1h\r\nC O 1234567890\r\nC D Job ZARPO.asc\r\n"
                           "C U DL D  AQ E S F\r\nC L "))
        << zdf;
    EXPECT_NE(std::string::npos, zdf.find("\r\nC N (UNI)\r\nC M 2\r\nC P S\r\nQ B\r\nQ [Q1] Gender\r\n"))
        << zdf;
    for (const char* left : {"[N1]", "[N2]", "[S1]", "[S2]"})
        EXPECT_EQ(std::string::npos, zdf.find(left)) << left;

    // A Corvane export of a DOUBLE run: the eighth character of its "C U" line too.
    BoxHost corvane({"N", "N", "O"});
    ASSERT_EQ(0, fx.Export(EXPORT_CORVANE, 1));
    EXPECT_NE(std::string::npos, fx.Read("Job Corvane.zrfx").find("\r\nC U   MD     E   F\r\n"));
}

// The master file written by the export loads into the questionnaire store with the variables'
// names, types, locations and responses, has no faulty references, and its data file reads back
// through the data-file services to the exported values.
TEST(ExportZdf, MasterFileLoadsAndItsDataReadBack) {
    ExportFixture fx("zdfload");
    FxVar iobs{"IOBS", VAR_INTEGER};
    iobs.noTitle = true;
    FxVar q1{"Q1", VAR_SINGLE, 3, 2};
    q1.title = {{1, "Gender"}};
    q1.values = {{2, "Male"}, {2, "Female"}, {2, "Other"}};
    FxVar q2{"Q2", VAR_MULTI, 4};
    q2.title = {{1, "Drinks"}, {2, "liked"}};
    q2.values = {{2, "Tea"}, {2, "Coffee"}, {2, "Milk"}, {2, "Water"}};
    FxVar age{"AGE", VAR_INTEGER};
    age.title = {{1, "Age"}};
    FxVar name{"NAME", VAR_TEXT, 8};
    name.title = {{1, "Name"}};
    fx.Layout({iobs, q1, q2, age, name});
    std::vector<int16_t> a = fx.Record(), b = fx.Record();
    fx.SetInt(a, "IOBS", 17);
    fx.SetSingle(a, "Q1", 2);
    fx.SetMulti(a, "Q2", {1, 3});
    fx.SetInt(a, "AGE", 42);
    fx.SetText(a, "NAME", "Ann");
    fx.SetInt(b, "IOBS", 5);
    fx.SetSingle(b, "Q1", 3);
    fx.SetMulti(b, "Q2", {4});
    fx.SetInt(b, "AGE", 7);
    fx.SetText(b, "NAME", "Bob Lee");
    fx.Write({a, b});
    ASSERT_EQ(0, fx.Export(EXPORT_ZDF, 1));
    const std::string zdfPath = fx.Path("Job ZARPO.zdf");
    ASSERT_TRUE(FileExists(zdfPath)) << fx.Log();

    FreeProjectMemory(nullptr);
    snprintf(szProjectPath, sizeof szProjectPath, "%s", zdfPath.c_str());
    strcpy(szProjectName, "Job ZARPO.zdf");
    snprintf(lpads->szStartDir, sizeof lpads->szStartDir, "%s", fx.Dir().c_str());
    BoxHost host;
    ASSERT_EQ(0, MasterFileLoad(nullptr, 0)) << fx.Read("Job ZARPO.zdf");
    EXPECT_EQ(0u, host.Count());
    struct Want {
        const char* name;
        int subtype, responses;
        const char* title;
        int location, width;
        std::vector<std::string> codes;
    };
    const Want want[] = {
        {"Q1", VTYPE_SINGLE, 3, "Gender", 3, 1, {"Male", "Female", "Other"}},
        {"Q2", VTYPE_MULTIPLE, 4, "Drinks*liked", 4, 0, {"Tea", "Coffee", "Milk", "Water"}},
        {"AGE", VTYPE_INTEGER, 0, "Age", 8, 2, {}},
        {"NAME", VTYPE_CHARACTER, 0, "Name", 10, 8, {}},
    };
    ASSERT_EQ((int)std::size(want), nEntries);
    for (int i = 0; i < nEntries; ++i) {
        const Want& w = want[i];
        EDS index{};
        ASSERT_EQ(i, EntryGetByNumber(i, &index));
        EXPECT_STREQ(w.name, index.szName);
        EXPECT_EQ(KIND_QUESTION, index.nKind) << w.name;
        EXPECT_EQ(w.subtype, index.nSubtype) << w.name;
        EXPECT_EQ(w.responses, index.nResponses) << w.name;
        EDS e{};
        int32_t position = index.nLineOffset;
        ASSERT_EQ(0, EntryReadIn(nullptr, SOURCE_ZWF, nullptr, &position, &e, &index, 1)) << w.name;
        const QDS* q = static_cast<const QDS*>(GlobalLock(e.hglbQDS));
        ASSERT_NE(nullptr, q);
        EXPECT_STREQ(w.title, q->szText);
        EXPECT_EQ(w.location, q->nLocation) << w.name;
        EXPECT_EQ(w.width, q->nWidth) << w.name;
        GlobalUnlock(e.hglbQDS);
        const RDS* r = e.hglbRDS != nullptr ? static_cast<const RDS*>(GlobalLock(e.hglbRDS)) : nullptr;
        for (size_t c = 0; c < w.codes.size(); ++c)
            EXPECT_EQ(w.codes[c], r != nullptr ? std::string(r[c].szText) : "") << w.name;
        if (r != nullptr) GlobalUnlock(e.hglbRDS);
        EntryStorageFree(nullptr, &e);
    }
    EXPECT_EQ(0, EntryReferenceLevel(nullptr));

    DDS* dds = DataStructureAlloc(nullptr);
    ASSERT_EQ(0, DataStructureSetup(nullptr, dds, 2));
    ASSERT_EQ(0, OpenChosenDataFile(nullptr, dds, fx.Path("Job ZARPO.asc").c_str()));
    ASSERT_EQ(2, dds->nSerialMain);
    struct Record {
        int64_t serial;
        int32_t q1;
        unsigned q2;
        int64_t age;
        const char* name;
    };
    const Record records[] = {{5, 3, 0x8, 7, "Bob Lee"}, {17, 2, 0x5, 42, "Ann"}};
    // Items by name: the row found is 1-based.
    auto item = [&](const char* n) { return FindItemByName(nullptr, dds, n) - 1; };
    const SerialItem* keys = static_cast<const SerialItem*>(GlobalLock(dds->hglbSerialMain));
    std::vector<SerialItem> list(keys, keys + dds->nSerialMain);
    GlobalUnlock(dds->hglbSerialMain);
    for (const Record& want : records) {
        SCOPED_TRACE(want.serial);
        bool found = false;
        for (const SerialItem& k : list)
            if (k.nSerial == want.serial) {
                dds->key = k;
                found = true;
            }
        ASSERT_TRUE(found);
        ASSERT_EQ(0, ReadRecord(nullptr, dds, SERIAL_FILE_MAIN));
        UnpackRecord(nullptr, dds);
        EXPECT_EQ(want.q1, ItemCode(dds, item("Q1")));
        const IDS& q2 = dds->pdsAll[item("Q2")];
        EXPECT_EQ(want.q2, (unsigned)dds->lpValues[q2.nValueOffset]);
        EXPECT_EQ(want.age, ItemInteger(dds, item("AGE")));
        char text[40] = "";
        ItemText(dds, item("NAME"), text, sizeof text);
        EXPECT_STREQ(want.name, text);
    }
    DataClose(nullptr, dds, 0);
    DataStructureFree(nullptr, dds);
    FreeProjectMemory(nullptr);
}
