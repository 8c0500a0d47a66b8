// Faulty internal files and label records, record unpacking, export names, and the Corvane export
// of a console run.
#include <gtest/gtest.h>

#include "cl/export/export_data.h"
#include "cl/export/export_fields.h"
#include "cl/export/export_labels.h"
#include "export_fixture.h"

namespace {

// Two integers and a record or two.
void Small(ExportFixture& fx) {
    fx.Layout({FxVar{"A", VAR_INTEGER}, FxVar{"B", VAR_INTEGER}});
}

std::vector<int16_t> Packed(std::initializer_list<int> words) {
    std::vector<int16_t> p;
    const int32_t n = (int32_t)words.size();
    p.push_back((int16_t)(n & 0xFFFF));
    p.push_back((int16_t)(n >> 16));
    for (int w : words)
        p.push_back((int16_t)w);
    return p;
}

} // namespace

TEST(ExportInput, FaultyFilesEndTheExportWithAMessage) {
    struct Case {
        const char* what;
        int16_t layout, kind;
        int records; // header count
        int packed;  // 0 good records, 1 a count of 0, 2 cut short, 3 runs past the record, 4 longer than its
                     // block
        int type;
        const char* message;
        const char* names; // the file or script the message names
        bool outputMade;   // the export's file begun before the fault
    };
    const Case cases[] = {
        {"layout 3", 3, 1, 2, 0, EXPORT_FIXED, "M00159", "job.stp", false},
        {"layout 5", 5, 1, 2, 0, EXPORT_FIXED, "M00158", "job.stp", false},
        {"kind 11 for CSV", 4, 11, 2, 0, EXPORT_CSV, "M00751", "job.stp", false},
        {"no records", 4, 1, 0, 0, EXPORT_FIXED, "M00752", "job.stp", false},
        {"word count 0", 4, 1, 2, 1, EXPORT_FIXED, "M00751", "job.idf", true},
        {"truncated", 4, 1, 3, 2, EXPORT_CSV, "M00141", "job.idf", true},
        {"run past the record", 4, 1, 2, 3, EXPORT_FIXED, "M00113", "job.idf", true},
        {"record longer than its block", 4, 1, 2, 4, EXPORT_FIXED, "M00113", "job.idf", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportFixture fx("bad");
        Small(fx);
        std::vector<int16_t> r = fx.Record();
        fx.SetInt(r, "A", 1);
        fx.SetInt(r, "B", 2);
        fx.Write({r, r});
        // Record 1 is good; record 2 as the case asks.
        std::vector<std::vector<int16_t>> packed = {Packed({(int)0x8000, 1, 0, 2, 0})};
        if (c.packed == 0) packed.push_back(Packed({0x6004}));
        if (c.packed == 1) packed.push_back({0, 0});
        if (c.packed == 2) packed.push_back(Packed({0x6004}));
        if (c.packed == 3) packed.push_back(Packed({0x6003, 0x4002}));
        if (c.packed == 4) packed.push_back(Packed({0x6004, 0, 0, 0, 0, 0, 0, 0, 0}));
        fx.WriteIdf(packed, c.records, c.layout, c.kind);
        if (c.packed == 2) {
            std::string idf = ReadFileBytes(fx.Run()->szInternal[KFILE_IDF - 1]);
            WriteFileBytes(fx.Run()->szInternal[KFILE_IDF - 1], idf.substr(0, idf.size() - 1));
        }
        // Sizes from a list, so that no measuring pass reads the records first.
        WriteFileBytes(fx.Path("ab.dtv"), "A,I,1,I,1,0,0,\r\nB,I,1,I,1,0,0,\r\n");
        // Where the output is begun, an old export of the same name is there before.
        const std::string out = c.type == EXPORT_CSV ? "Job CSV.csv" : "Job Fixed.asc";
        const std::string old = "old export \xC3\xA9\r\n";
        if (c.outputMade) WriteFileBytes(fx.Path(out), old);
        ASSERT_EQ(1, fx.Export(c.type, 2, fx.Path("ab.dtv"))); // the export phase fails
        const std::string log = fx.Log();
        EXPECT_NE(std::string::npos, log.find(c.message)) << log;
        EXPECT_NE(std::string::npos, log.find(c.names)) << log;
        // No part of an export is kept: the old file as it was, or none; no temporary.
        if (c.outputMade) {
            EXPECT_EQ(old, fx.Read(out));
            EXPECT_NE(std::string::npos, log.find("Export file not completed: " + fx.Path(out))) << log;
        } else {
            EXPECT_FALSE(FileExists(fx.Path(out)));
        }
        EXPECT_EQ(0, fx.Temporaries());
        EXPECT_NE(std::string::npos, log.find("export phase completed"));
    }
}

TEST(ExportInput, UnpacksRunsOfEveryKind) {
    // W = 8,195: one run of 8,191 unchanged words, a last run of two zeros, then a literal tail.
    const int32_t W = 8195;
    EXCOMM ex{};
    std::vector<int16_t> previous((size_t)W + 8), current((size_t)W + 8), packed(16);
    for (int32_t i = 0; i < W; ++i)
        previous[(size_t)i] = (int16_t)(i + 1);
    ex.lpPrevious = previous.data();
    ex.lpCurrent = current.data();
    ex.lpPacked = packed.data();
    packed[0] = (int16_t)0x7FFF;                // 8,191 unchanged
    packed[1] = (int16_t)(0x8000 | 0x4000 | 2); // last run: two zeros, then the rest literal
    packed[2] = 77;
    packed[3] = 88;
    ASSERT_EQ(0, UnpackIdfRecordCL(nullptr, &ex, W, 4));
    EXPECT_EQ(1, current[0]);
    EXPECT_EQ(8191, current[8190]);
    EXPECT_EQ(0, current[8191]);
    EXPECT_EQ(0, current[8192]);
    EXPECT_EQ(77, current[8193]);
    EXPECT_EQ(88, current[8194]);
    EXPECT_EQ(88, previous[8194]); // the record becomes the previous one

    // Literal runs, and records whose runs do not fit.
    struct Case {
        std::vector<int16_t> words;
        int32_t W;
        int result;
    };
    const Case cases[] = {
        {{3, 5, 6, 7}, 3, 0},
        {{2, 5, 6, 0x4001}, 3, 0},
        {{3, 5, 6}, 3, -1},            // literal words beyond those read
        {{0x4004}, 3, -1},             // a run past W
        {{(int16_t)0x8001, 9}, 3, -1}, // the tail is missing
        {{0x4001}, 3, -1},             // control words run out
    };
    for (const Case& c : cases) {
        std::vector<int16_t> in = c.words;
        ex.lpPacked = in.data();
        EXPECT_EQ(c.result, UnpackIdfRecordCL(nullptr, &ex, c.W, (int32_t)in.size()));
    }
}

TEST(ExportInput, LabelRecordsInTurnAndBadOnes) {
    ExportFixture fx("labels");
    FxVar q{"Q", VAR_SINGLE, 2, 2};
    q.title = {{1, " one "}, {0, "", {IlfTag('<', 'A')}}, {2, "two"}};
    q.values = {{2, std::string(1100, 'x') + "\xC3\xA9"}, {2, "ok"}};
    FxVar bad{"BAD", VAR_SINGLE, 2, 2};
    bad.title = {{1, "Fine"}};
    fx.Layout({q, bad});
    fx.Write({fx.Record()});
    // A tag no reader knows in the second variable's title records.
    std::string ilf = ReadFileBytes(fx.Run()->szInternal[KFILE_ILF - 1]);
    const size_t at = ilf.find("Fine");
    ASSERT_NE(std::string::npos, at);
    ilf.replace(at - 4, 2, "%Q");
    WriteFileBytes(fx.Run()->szInternal[KFILE_ILF - 1], ilf);

    clvars* run = fx.Run();
    ASSERT_EQ(0, OpenInternalFileCL(run, KFILE_ILF, 0));
    ASSERT_EQ(0, OpenInternalFileCL(run, KFILE_ICF, 0));
    EXCOMM ex{};
    ex.nType = EXPORT_CSV;
    ex.nTextEncoding = 1;
    ASSERT_TRUE(ExReaderInit(&ex.ilf, run->hInternal[KFILE_ILF - 1], 512));
    VARDIRENTRY v;
    ASSERT_TRUE(
        ExReadAt(run->hInternal[KFILE_ICF - 1], ICF_HEADER_SIZE + ICF_STAGE_HEADER_SIZE + 1, &v, sizeof v));
    static char text[EX_CONVERTED_SIZE];
    ExReaderSeek(&ex.ilf, v.nText[VTEXT_VT]);
    ResetEntryAttributesCL(nullptr, &ex);
    EXPECT_EQ(1, ReadEntryTextCL(nullptr, &ex, "Q", 1, text));
    EXPECT_STREQ("one", text); // a blank dropped at each end
    EXPECT_EQ(2, ReadEntryTextCL(nullptr, &ex, "Q", 0, text));
    EXPECT_STREQ("two", text);
    EXPECT_EQ(1, ex.nLetter[0]); // the attribute before it
    EXPECT_EQ(0, ReadEntryTextCL(nullptr, &ex, "Q", 0, text));

    // A text over 1,024 bytes keeps 1,024 without splitting a character, and the next record follows.
    ex.nTextEncoding = 3;
    ExReaderSeek(&ex.ilf, v.nText[VTEXT_V]);
    EXPECT_EQ(2, ReadEntryTextCL(nullptr, &ex, "Q", 1, text));
    EXPECT_EQ(1024u, strlen(text));
    EXPECT_EQ(2, ReadEntryTextCL(nullptr, &ex, "Q", 0, text));
    EXPECT_STREQ("ok", text);
    EXPECT_TRUE(fx.Logged("a label text over 1,024 bytes was cut")) << fx.Log();

    // The unknown tag: message 757 naming the entry, no text.
    ASSERT_TRUE(
        ExReadAt(run->hInternal[KFILE_ICF - 1], ICF_HEADER_SIZE + ICF_STAGE_HEADER_SIZE + 81, &v, sizeof v));
    ExReaderSeek(&ex.ilf, v.nText[VTEXT_VT]);
    EXPECT_EQ(0, ReadEntryTextCL(nullptr, &ex, "BAD", 1, text));
    EXPECT_STREQ("", text);
    EXPECT_TRUE(fx.Logged("BAD")) << fx.Log();
    EXPECT_TRUE(fx.Logged("M00757"));
    ExReaderFree(&ex.ilf);

    // The Triple-S writer goes on past it: both variables are written.
    ASSERT_EQ(0, fx.Export(EXPORT_SSS, 4));
    const std::string xml = fx.Read("Job SSS.xml");
    EXPECT_NE(std::string::npos, xml.find("<name>BAD</name>"));
    EXPECT_NE(std::string::npos, xml.find("</sss>"));
}

TEST(ExportNames, SpssAndSasNames) {
    struct Case {
        int type, version;
        const char* name;
        int16_t valueType, count;
        const char* result;
        bool renamed;
    };
    const Case cases[] = {
        {EXPORT_SPSS, 4, "BY", VAR_SINGLE, 2, "@1", true},
        {EXPORT_SPSS, 4, "1st", VAR_SINGLE, 2, "@1", true},
        {EXPORT_SPSS, 4, "Q.", VAR_SINGLE, 2, "Q#", false},
        {EXPORT_SPSS, 4, "A%B/C", VAR_SINGLE, 2, "A#B#C", false},
        {EXPORT_SPSS, 4, "LONGNAME1", VAR_MULTI, 12, "LONGNAME1", false},
        {EXPORT_SPSS, 2, "LONGNAME1", VAR_MULTI, 12, "@1", true},
        {EXPORT_SPSS, 2, "SHORT", VAR_MULTI, 9, "SHORT", false},
        {EXPORT_SAS, 2, "A/B", VAR_SINGLE, 2, "A_B", false},
        {EXPORT_SAS, 2, "by", VAR_SINGLE, 2, "by", false},
        {EXPORT_SAS, 2, "ALL", VAR_SINGLE, 2, "_1", true},
        {EXPORT_SAS, 2, "A$", VAR_SINGLE, 2, "_1", true},
        {EXPORT_CSV, 2, "BY", VAR_SINGLE, 2, "BY", false},
    };
    for (const Case& c : cases) {
        EXCOMM ex{};
        ex.hMap = INVALID_HANDLE_VALUE;
        ex.nType = c.type;
        ex.nVersion = c.version;
        ex.nCurType = c.valueType;
        ex.nCurCount = c.count;
        strcpy(ex.szCurName, c.name);
        ExportNameCL(nullptr, &ex);
        EXPECT_STREQ(c.result, ex.szCurName) << c.name;
        EXPECT_EQ(c.renamed ? 1 : 0, ex.nRenames) << c.name;
    }
    int32_t digit = 0;
    DigitOfCL(12345, 2, &digit);
    EXPECT_EQ(4, digit);
}

TEST(ExportInput, EmptyRequestInConsoleModeIsCorvane) {
    // Console mode without a type: the Corvane file beside byte-identical copies of the internal
    // files, and message 156; mode letters 'H' and 'I' name it Tenvale.
    ExportFixture fx("corvane", 3);
    FxVar a{"A", VAR_INTEGER};
    a.title = {{1, "Age"}};
    fx.Layout({a});
    fx.Write({fx.Record()});
    ASSERT_EQ(0, fx.Export(0, 0));
    const std::string zrfx = fx.Read("Job Corvane.zrfx");
    EXPECT_EQ(0u, zrfx.find("\xEF\xBB\xBF"
                            "C Q [job] "))
        << zrfx;
    EXPECT_NE(std::string::npos, zrfx.find("\r\nC F Job Corvane\r\nC U   M      E   F\r\n")) << zrfx;
    EXPECT_EQ("Z\r\n", zrfx.substr(zrfx.size() - 3));
    EXPECT_NE(std::string::npos, zrfx.find("Q B\r\nQ [A] Age\r\nT I\r\nL 0L0\r\nQ E\r\nZ\r\n")) << zrfx;
    static const char* const kExt[3] = {"icf", "ilf", "idf"};
    for (int k = 0; k < 3; ++k) {
        const std::string copy = fx.Read(std::string("Job Corvane.") + kExt[k]);
        EXPECT_FALSE(copy.empty()) << kExt[k];
        EXPECT_EQ(ReadFileBytes(fx.Run()->szInternal[k]), copy) << kExt[k];
    }
    EXPECT_TRUE(fx.Logged("M00156")) << fx.Log();
    for (int letter : {'H', 'I'}) {
        ASSERT_EQ(0, fx.Export(0, 0, "", letter));
        EXPECT_TRUE(FileExists(fx.Path("Job Tenvale.zrfx")));
        EXPECT_TRUE(FileExists(fx.Path("Job Tenvale.idf")));
        DeleteFileA(fx.Path("Job Tenvale.zrfx").c_str());
    }
}

TEST(ExportNames, RenameLinesGoToTheMap) {
    ExportFixture fx("renames");
    EXCOMM ex{};
    ex.nType = EXPORT_SPSS;
    ex.nVersion = 4;
    ex.nTextEncoding = 1;
    ex.nFileEncoding = 1;
    snprintf(ex.szMapPath, sizeof ex.szMapPath, "%s", fx.Path("map.txt").c_str());
    ex.hMap = CreateFileA(ex.szMapPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    for (const char* name : {"BY", "1st", "Q."}) {
        strcpy(ex.szCurName, name);
        ex.nCurType = VAR_SINGLE;
        ExportNameCL(nullptr, &ex);
    }
    CloseHandle(ex.hMap);
    EXPECT_EQ("BY Renamed @1\r\n1st Renamed @2\r\n", fx.Read("map.txt"));
    EXPECT_STREQ("Q#", ex.szCurName);
}
