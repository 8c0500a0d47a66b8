// Whole stages through the execution phase: CSV and card-image data into the .IDF, WRITE files and
// the report, TABLES passes over the .IDF into the .ITF, and the faults that end a stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cl/execute/txcomm.h"
#include "cl/run/idf_file.h"
#include "cl/run/itf_cache.h"
#include "cl_execute_fixture.h"
#include "support/box_host.h"

namespace {

int32_t Le32(const std::string& b, size_t at) {
    return (int32_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 |
                     (uint32_t)(uint8_t)b[at + 3] << 24);
}
int16_t Le16(const std::string& b, size_t at) {
    return (int16_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8);
}

// The records of an .IDF file, unpacked.
std::vector<std::vector<int16_t>> IdfRecords(const std::string& bytes) {
    std::vector<std::vector<int16_t>> out;
    if (bytes.size() < IDF_HEADER_SIZE) return out;
    const int32_t count = Le32(bytes, 112), words = Le32(bytes, 120);
    std::vector<int16_t> previous((size_t)words), record((size_t)words);
    size_t at = IDF_HEADER_SIZE;
    for (int32_t r = 0; r < count && at + 4 <= bytes.size(); ++r) {
        const int32_t n = Le32(bytes, at);
        at += 4;
        std::vector<int16_t> stream((size_t)n);
        memcpy(stream.data(), bytes.data() + at, (size_t)n * 2);
        at += (size_t)n * 2;
        EXPECT_EQ(IdfUnpackRecord(stream.data(), n, words, IDF_LAYOUT, previous.data(), record.data()), 0);
        out.push_back(record);
    }
    return out;
}

int64_t Word64(const std::vector<int16_t>& r, int first) {
    uint64_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= (uint64_t)(uint16_t)r[first - 1 + i] << (16 * i);
    return (int64_t)v;
}

// DATA stage reading letter A and accepting every record: IOBS (J, words 1-4) and XCNTCA (I, 5-6).
StageSpec DataStage(bool cards = false) {
    StageSpec s("DATA");
    s.vars = {MakeVar("IOBS", VAR_INT64, 1, 1, 0, 64), MakeVar("xcntca", VAR_INTEGER, 5, 1, 0, 32)};
    s.sh.nWordsPerRecord = 6;
    s.sh.nIdfWords = 6;
    s.sh.nIdfVars = 2;
    s.sh.nRecordLength = cards ? 400 : 80;
    s.sh.nRecordMode = cards ? RECORD_CARDS : RECORD_LONG;
    s.sh.nWriteBack = 19999;
    s.code.Read(OP_READ2, 1).Op(OP_WRITEBACK).Op(OP_ENDRECORD);
    return s;
}

} // namespace

TEST(ExecuteStages, CsvDataIntoTheIdfThenATablesPass) {
    StageRun r("csv");
    WriteFileBytes(r.Path("data.csv"), "ID,Name,SERIAL\r\n1,Ann,1001\r\n2,Bob\r\n3,Cy,1003,extra\r\n,,\r\n"
                                       "4,Di,1004\r\n");
    r.SetDataA({"data.csv"});
    lpads->bCsvData = 1;
    std::vector<StageSpec> stages = {DataStage()};
    StageSpec t("TABLES");
    t.vars = {MakeVar("IOBS", VAR_INT64, 1, 1, 0, 64), MakeVar("XCNTCA", VAR_INTEGER, 5, 1, 0, 32, false)};
    t.sh.nWordsPerRecord = 6;
    t.sh.nDataWords = 6;
    t.sh.nTables = 1;
    t.sh.nTableSpaceStart = 1;
    t.sh.nTableSpaceEnd = 17;
    // One table block: the increment runs for every record in memory.
    t.code.Op(OP_BLOCKSTART).Long(12).Tabulate(1, 2, 2, 1, 3).Op(OP_BLOCKEND).Op(OP_ENDRECORD);
    stages.push_back(t);
    WriteCompiled(r.Dir(), "s.stp", stages, 1);

    EXPECT_EQ(r.Execute(), 0);
    EXPECT_TRUE(r.Listed("Now opening CSV file (A) number 1"));
    EXPECT_TRUE(r.Listed("F 550 Number of columns in data not the same as the header row"));
    EXPECT_TRUE(r.Listed(" Data lines read 4"));
    EXPECT_TRUE(r.Listed(" Blank data lines not read 1"));
    EXPECT_TRUE(r.Listed("Passes needed 1"));
    int errors550 = 0;
    for (const std::string& l : r.Listing())
        errors550 += l.find(" 550 ") != std::string::npos;
    EXPECT_EQ(errors550, 1);

    // The header: kind 1 at 100, layout 4 at 106, records at 112, words per record at 120.
    const std::string idf = r.Idf();
    ASSERT_GE(idf.size(), (size_t)IDF_HEADER_SIZE);
    EXPECT_EQ(idf.substr(0, 40), "ZZAARR........IIDDFF..SSEERRIIEESS..AA..");
    EXPECT_EQ(Le16(idf, 100), 1);
    EXPECT_EQ(Le16(idf, 102), 2);
    EXPECT_EQ(Le16(idf, 106), 4);
    EXPECT_EQ(Le32(idf, 108) * 2, (int32_t)idf.size());
    EXPECT_EQ(Le32(idf, 112), 4);
    EXPECT_EQ(Le32(idf, 120), 6);
    auto records = IdfRecords(idf);
    ASSERT_EQ(records.size(), 4u);
    const int64_t serials[] = {1001, 0, 1003, 1004};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Word64(records[i], 1), serials[i]) << i; // SERIAL from the third field
        EXPECT_EQ(records[i][4], (int16_t)(i + 1))
            << "XCNTCA counts data lines of A, kept from record to record";
    }

    // The TABLES pass added each record into cell (0,0) of the float table.
    const std::string itf = r.Itf();
    ASSERT_GE(itf.size(), (size_t)(ITF_HEADER_SIZE + ITF_PAGE_SIZE));
    EXPECT_EQ(itf.substr(14, 26), "IITTFF..SSEERRIIEESS..AA..");
    EXPECT_EQ(Le16(itf, 100), 1);
    EXPECT_EQ(Le16(itf, 102), 1);
    float cell = 0;
    memcpy(&cell, itf.data() + ITF_HEADER_SIZE, 4);
    EXPECT_FLOAT_EQ(cell, 4.0f);
}

TEST(ExecuteStages, CardImagesAssembledCheckedAndWritten) {
    StageRun r("cards");
    std::string text;
    for (const char* line : {"010011AAA", "010012BBB", "010013CCC", "010021DDD", "010023FFF", "010031GGG",
                             "010031HHH", "010032III", " 12 31JJJ", " 123 1KKK", " 123 2LLL"})
        text += std::string(line) + "\r\n";
    WriteFileBytes(r.Path("cards.asc"), text);
    r.SetDataA({"cards.asc"});
    r.SetWriteFile(1, "card1.txt");
    r.SetWriteFile(2, "card2.txt");
    StageSpec d("DATA");
    d.vars = {MakeVar("XIERR", VAR_INTEGER, 1, 1, 0, 32), MakeVar("IOBS", VAR_INT64, 3, 1, 0, 64)};
    d.sh.nWordsPerRecord = 6;
    d.sh.nIdfWords = 6;
    d.sh.nIdfVars = 2;
    d.sh.nRecordLength = 400;
    d.sh.nRecordMode = RECORD_CARDS;
    d.sh.nWriteBack = 19999;
    d.sh.nSerialCount = 5;
    for (int i = 0; i < 5; ++i)
        d.sh.nSerialCol[i] = (int16_t)(i + 1);
    d.sh.nCardColCount = 1;
    d.sh.nCardCol[0] = 6;
    d.cardLetters = "FFO";
    d.code.Read(OP_READ, 1).Write(101, 1, 80).Write(201, 2, 80).Op(OP_WRITEBACK).Op(OP_ENDRECORD);
    std::vector<StageSpec> stages = {d};
    WriteCompiled(r.Dir(), "s.stp", stages);

    EXPECT_EQ(r.Execute(), 0);
    // Card 1 of each record went to columns 101-180, card 2 to 201-280; a blank card 2 writes nothing.
    EXPECT_EQ(LogLines(r.Path("card1.txt")),
              (std::vector<std::string>{"010011AAA", "010021DDD", "010031GGG", " 12 31JJJ", " 123 1KKK"}));
    EXPECT_EQ(LogLines(r.Path("card2.txt")),
              (std::vector<std::string>{"010012BBB", "010032III", " 123 2LLL"}));
    const std::vector<std::string> report = r.Report();
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], " ZARPO  Test run" + std::string(72, ' ') + "      Page 1");
    auto has = [&](const std::string& t) {
        for (const std::string& l : report)
            if (l.find(t) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("Missing card type 2"));
    EXPECT_TRUE(has("          Questionnaire rejected at line 6. Errors 1"));
    EXPECT_TRUE(has("F 278 Duplicate card number'010031HHH"));
    EXPECT_TRUE(has("F 277 Faulty serial number' 12 31JJJ"));
    EXPECT_TRUE(has("          Questionnaire rejected at line 9. Errors 1"));
    EXPECT_TRUE(has("          Questionnaire rejected at line 10. Errors 2"));
    EXPECT_TRUE(has(" End of data"));
    auto records = IdfRecords(r.Idf());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Word64(records[0], 3), 1001);
    EXPECT_EQ(Word64(records[1], 3), 123); // " 123 " is 123
    EXPECT_TRUE(r.Listed("Write commands rejected 3"));
}

TEST(ExecuteStages, ColumnBinaryCardsOfTheDataEntryProgram) {
    // Two questionnaires on card 1 keyed by the data-entry program: serial in columns 1-5, card
    // number in 6-7.
    StageRun r("cba");
    WriteFileBytes(r.Path("cards.cba"),
                   ReadFileBytes(std::string(ZARPO_SOURCE_DIR) + "/tests/keying/expected/cards.cba"));
    r.SetDataA({"cards.cba"});
    StageSpec d = DataStage(true);
    d.sh.nSerialCount = 5;
    for (int i = 0; i < 5; ++i)
        d.sh.nSerialCol[i] = (int16_t)(i + 1);
    d.sh.nCardColCount = 2;
    d.sh.nCardCol[0] = 6;
    d.sh.nCardCol[1] = 7;
    d.cardLetters = "F";
    d.code = Code();
    d.code.Read(OP_READ, 1).Op(OP_WRITEBACK).Op(OP_ENDRECORD);
    std::vector<StageSpec> stages = {d};
    WriteCompiled(r.Dir(), "s.stp", stages);
    EXPECT_EQ(r.Execute(), 0);
    EXPECT_TRUE(r.Listed(" Data lines read 2"));
    auto records = IdfRecords(r.Idf());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Word64(records[0], 1), 1);
    EXPECT_EQ(Word64(records[1], 1), 2);
    EXPECT_TRUE(r.Listed("Write commands rejected 0"));
}

TEST(ExecuteStages, FixedColumnLongRecordsOfTheDataEntryProgram) {
    StageRun r("asc");
    WriteFileBytes(r.Path("demo.asc"),
                   ReadFileBytes(std::string(ZARPO_SOURCE_DIR) + "/tests/keying/expected/demo.asc"));
    r.SetDataA({"demo.asc"});
    StageSpec d = DataStage();
    d.sh.nSerialCount = 5;
    for (int i = 0; i < 5; ++i)
        d.sh.nSerialCol[i] = (int16_t)(i + 1);
    d.code = Code();
    d.code.Read(OP_READ2, 1).Write(1, 1, 20).Op(OP_WRITEBACK).Op(OP_ENDRECORD);
    r.SetWriteFile(1, "copy.txt");
    std::vector<StageSpec> stages = {d};
    WriteCompiled(r.Dir(), "s.stp", stages);
    EXPECT_EQ(r.Execute(), 0);
    auto records = IdfRecords(r.Idf());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Word64(records[0], 1), 1);
    EXPECT_EQ(Word64(records[1], 1), 2);
    EXPECT_EQ(LogLines(r.Path("copy.txt")),
              (std::vector<std::string>{"00001    113 34Alice", "00002    22  57Bob"}));
}

TEST(ExecuteStages, StoppedDataStageLeavesKindZeroThatTablesRefuses) {
    StageRun r("stopped");
    WriteFileBytes(r.Path("data.asc"), "00001 x\r\n00002 y\r\n");
    r.SetDataA({"data.asc"});
    StageSpec d = DataStage();
    d.code = Code();
    d.code.Read(OP_READ2, 1).Op(OP_WRITEBACK).Op(200); // a fault after the first record
    std::vector<StageSpec> stages = {d};
    WriteCompiled(r.Dir(), "s.stp", stages);
    EXPECT_EQ(r.Execute(), -1);
    EXPECT_TRUE(r.Listed("Faulty code at position 13, instruction is 200"));
    const std::string idf = r.Idf();
    ASSERT_GE(idf.size(), (size_t)IDF_HEADER_SIZE);
    EXPECT_EQ(Le16(idf, 100), 0) << "nothing half-written is taken as complete";

    // A later run that reads it refuses it.
    StageSpec t("TABLES");
    t.vars = {MakeVar("IOBS", VAR_INT64, 1, 1, 0, 64)};
    t.sh.nWordsPerRecord = 6;
    t.sh.nDataWords = 6;
    t.code.Op(OP_ENDRECORD);
    std::vector<StageSpec> later = {t};
    WriteCompiled(r.Dir(), "s.stp", later);
    r.run()->nStop = 0;
    EXPECT_EQ(r.Execute(), -1);
    EXPECT_TRUE(r.Listed("F 228 Disk file error"));
    EXPECT_TRUE(r.Listed(".IDF B"));

    // ADDWRT onto a complete file with other words per record is 456.
    std::string complete = idf;
    complete[100] = 1;
    WriteFileBytes(r.Path("kfile\\s.idf"), complete);
    StageSpec d2 = DataStage();
    d2.sh.nWordsPerRecord = d2.sh.nIdfWords = 8;
    std::vector<StageSpec> add = {d2};
    WriteCompiled(r.Dir(), "s.stp", add);
    lpads->bAddWrt = 1;
    r.run()->nStop = 0;
    EXPECT_EQ(r.Execute(), -1);
    EXPECT_TRUE(r.Listed("F 456 IDF not compatible"));
}

TEST(ExecuteStages, IdfCutInHalfStopsWithTheFileNamed) {
    StageRun r("cut");
    std::string data;
    for (int i = 1; i <= 40; ++i) {
        char line[32];
        snprintf(line, sizeof line, "%05d %d\r\n", i, i * 7);
        data += line;
    }
    WriteFileBytes(r.Path("data.asc"), data);
    r.SetDataA({"data.asc"});
    std::vector<StageSpec> stages = {DataStage()};
    WriteCompiled(r.Dir(), "s.stp", stages);
    ASSERT_EQ(r.Execute(), 0);
    std::string idf = r.Idf();
    // Cut in the middle of the records: the header still counts 40.
    WriteFileBytes(r.Path("kfile\\s.idf"),
                   idf.substr(0, IDF_HEADER_SIZE + (idf.size() - IDF_HEADER_SIZE) / 2));
    StageSpec t("TABLES");
    t.vars = {MakeVar("IOBS", VAR_INT64, 1, 1, 0, 64)};
    t.sh.nWordsPerRecord = 6;
    t.sh.nDataWords = 6;
    t.code.Op(OP_ENDRECORD);
    std::vector<StageSpec> later = {t};
    WriteCompiled(r.Dir(), "s.stp", later);
    EXPECT_EQ(r.Execute(), -1);
    EXPECT_TRUE(r.Listed("IDF"));
    EXPECT_TRUE(r.Listed("Unable to read from the file shown above"));

    // A record whose stream is corrupt inside the file is refused the same way.
    idf[IDF_HEADER_SIZE + 4] = (char)0xFF; // first control word: a literal run of 8,191 words
    idf[IDF_HEADER_SIZE + 5] = (char)0x1F;
    WriteFileBytes(r.Path("kfile\\s.idf"), idf);
    r.run()->nStop = 0;
    EXPECT_EQ(r.Execute(), -1);
    EXPECT_TRUE(r.Listed("F 228 Disk file error"));
}

TEST(ExecuteStages, PassPlanOfATablesStage) {
    for (int noLoop = 0; noLoop <= 1; ++noLoop) {
        StageRun r("plan");
        lpads->bInfo = 1;
        lpads->bNoLoop = noLoop;
        // Header of an .IDF of 250,000 records of 6 words, with no records behind it.
        IDFHEADER h;
        IdfNewHeader(&h, "25.1", 2, 0, 6);
        h.nKind = 1;
        h.nRecords = 250000;
        CreateDirectoryA(r.Path("kfile").c_str(), nullptr);
        WriteFileBytes(r.Path("kfile\\s.idf"), std::string((const char*)&h, sizeof h));
        StageSpec t("TABLES");
        t.vars = {MakeVar("a", VAR_INTEGER, 1, 1, 0, 32), MakeVar("b", VAR_INT64, 3, 1, 0, 64)};
        t.sh.nWordsPerRecord = 6;
        t.sh.nDataWords = 6;
        t.code.Op(OP_ENDRECORD);
        std::vector<StageSpec> stages = {t};
        WriteCompiled(r.Dir(), "s.stp", stages);
        EXPECT_EQ(r.Execute(), -1); // the records are missing
        lpads->bInfo = 0;
        EXPECT_TRUE(r.Listed("Words per record 10"));
        EXPECT_TRUE(r.Listed(noLoop ? "Records per pass 1" : "Records per pass 102400"));
        EXPECT_TRUE(r.Listed(noLoop ? "Passes needed 250000" : "Passes needed 3"));
        EXPECT_EQ(r.Listed("using NOLOOP"), noLoop == 1);
    }
}

TEST(ExecuteStages, PreparationAndCycleFaults) {
    {
        StageRun r("errors");
        std::vector<StageSpec> stages = {DataStage()};
        WriteCompiled(r.Dir(), "s.stp", stages, 0, 2);
        EXPECT_EQ(r.Execute(), -1);
        EXPECT_TRUE(r.Listed("Cannot proceed, see .LOG or .LST file for compile errors"));
    }
    {
        StageRun r("maxrec");
        WriteFileBytes(r.Path("data.asc"), "00001 a\r\n00002 b\r\n00003 c\r\n");
        r.SetDataA({"data.asc"});
        lpads->nMaxRec = 1;
        std::vector<StageSpec> stages = {DataStage()};
        WriteCompiled(r.Dir(), "s.stp", stages);
        EXPECT_EQ(r.Execute(), 0);
        EXPECT_TRUE(r.Listed("W 434 Stage execution halted by MAXREC"));
        EXPECT_EQ(IdfRecords(r.Idf()).size(), 1u);
    }
    {
        StageRun r("empty");
        WriteFileBytes(r.Path("data.asc"), "");
        r.SetDataA({"data.asc"});
        std::vector<StageSpec> stages = {DataStage()};
        WriteCompiled(r.Dir(), "s.stp", stages);
        EXPECT_EQ(r.Execute(), 0);
        EXPECT_TRUE(r.Listed(" Data lines read 0"));
        EXPECT_TRUE(r.Listed("Number of times reached finish data 1"));
        EXPECT_EQ(IdfRecords(r.Idf()).size(), 0u);
    }
    {
        StageRun r("missing");
        r.SetDataA({"nothere.csv"});
        lpads->bCsvData = 1;
        std::vector<StageSpec> stages = {DataStage()};
        WriteCompiled(r.Dir(), "s.stp", stages);
        r.Execute();
        EXPECT_TRUE(r.Listed("nothere.csv"));
        EXPECT_TRUE(r.Listed("The above file could not be found."));
    }
    {
        StageRun r("wrongtype");
        StageSpec d = DataStage();
        d.vars[1] = MakeVar("xcntca", VAR_SINGLE, 5, 3, 0, 2);
        std::vector<StageSpec> stages = {d};
        WriteCompiled(r.Dir(), "s.stp", stages);
        EXPECT_EQ(r.Execute(), -1);
        EXPECT_TRUE(r.Listed("F 466 Preserved variable is wrong type"));
    }
    {
        // Opcode 200: the faulty-code box, stage level 3.
        StageRun r("op200");
        r.run()->nBackground = 0;
        BoxHost host({"O"});
        StageSpec m("MANIP");
        m.code.Op(OP_NOP).Op(200);
        std::vector<StageSpec> stages = {m};
        WriteCompiled(r.Dir(), "s.stp", stages);
        EXPECT_EQ(r.Execute(), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("Faulty code at position 2, instruction is 200"), std::string::npos);
        EXPECT_NE(host.Text(0).find("Faulty compiled code"), std::string::npos);
    }
}

TEST(ExecuteStages, JumpsOutsideTheCodeEndTheStage) {
    struct Case {
        const char* what;
        Code code;
        int rc;
        const char* listed;
    };
    std::vector<Case> cases;
    {
        Code c;
        c.Op(OP_GOTO).Long(999);
        cases.push_back({"GOTO past the end", c, -1, "P 433 Program error"});
    }
    {
        Code c; // A = 3 with two destinations
        c.Op(OP_LOADK).Word(3).Op(OP_GOTOINDEX).Word(5).Long(8).Long(8).Op(OP_ENDRECORD);
        cases.push_back({"index above the destinations", c, -1, "GOTOINDEX"});
    }
    {
        Code c; // A = 0 goes on after the instruction; A = 2 takes the second destination
        c.Op(OP_CLEARA).Op(OP_GOTOINDEX).Word(5).Long(200).Long(200);
        c.Op(OP_LOADK).Word(2).Op(OP_GOTOINDEX).Word(5).Long(200).Long(c.Here() + 2);
        c.Op(OP_ENDRECORD);
        cases.push_back({"in range", c, 0, "execution phase completed"});
    }
    {
        Code c; // GO OUT, GO BACK, then GO BACK again with nothing to go back to
        c.Op(OP_GOOUT).Long(5).Op(OP_GOBACK).Op(OP_GOBACK).Op(OP_ENDRECORD);
        c.w[1] = 5 - 1 + 1; // destination: the GO BACK at position 4? recomputed below
        cases.push_back({"GO BACK without GO OUT", c, -1, "F 417 Illegal GO BACK"});
    }
    for (Case& c : cases) {
        StageRun r("jump");
        StageSpec m("MANIP");
        m.code = c.code;
        if (std::string(c.what) == "GO BACK without GO OUT") {
            m.code = Code();
            m.code.Op(OP_GOOUT).Long(4).Op(OP_GOBACK).Op(OP_ENDRECORD);
        }
        std::vector<StageSpec> stages = {m};
        WriteCompiled(r.Dir(), "s.stp", stages);
        EXPECT_EQ(r.Execute(), c.rc) << c.what;
        EXPECT_TRUE(r.Listed(c.listed)) << c.what;
    }
}

TEST(ExecuteStages, HeldRecordsReachTheIdfInOrderAndBlankWrites) {
    for (int brp = 0; brp <= 1; ++brp) {
        StageRun r("hold");
        WriteFileBytes(r.Path("data.asc"), "00001 a\r\n00002 b\r\n00003 c\r\n");
        r.SetDataA({"data.asc"});
        r.SetWriteFile(1, "blank.txt");
        lpads->bBrp = brp;
        StageSpec d = DataStage();
        d.sh.nSerialCount = 5;
        for (int i = 0; i < 5; ++i)
            d.sh.nSerialCol[i] = (int16_t)(i + 1);
        d.sh.nWriteMark = 4; // marks 1 to 3
        d.sh.nWriteBack = 2; // flush level 2
        d.code = Code();
        d.code.Read(OP_READ2, 1).Write(11, 1, 10).Op(OP_WRITEBACK).Op(OP_WRITEMARK).Word(3).Op(OP_ENDRECORD);
        std::vector<StageSpec> stages = {d};
        WriteCompiled(r.Dir(), "s.stp", stages);
        EXPECT_EQ(r.Execute(), 0);
        auto records = IdfRecords(r.Idf());
        ASSERT_EQ(records.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Word64(records[i], 1), i + 1);
        // Ten blank columns write nothing, and only CR LF under BRP.
        EXPECT_EQ(FileExists(r.Path("blank.txt")), brp == 1);
        if (brp) {
            EXPECT_EQ(ReadFileBytes(r.Path("blank.txt")), "\xEF\xBB\xBF\r\n\r\n\r\n");
        }
        EXPECT_EQ(r.Listed(" Blank data lines not punched 3"), brp == 0);
    }
}

// Every record jumps from the first block to a label in the third: the second block, where all of
// them wait outside, is passed through without running its body.
TEST(ExecuteStages, ABlockWhoseRecordsAllWaitOutsideIsPassedThrough) {
    StageRun r("blocks");
    WriteFileBytes(r.Path("data.csv"), "ID,Name\r\n1,Ann\r\n2,Bob\r\n3,Cy\r\n4,Di\r\n");
    r.SetDataA({"data.csv"});
    lpads->bCsvData = 1;
    std::vector<StageSpec> stages = {DataStage()};
    StageSpec t("TABLES");
    t.vars = {MakeVar("IOBS", VAR_INT64, 1, 1, 0, 64), MakeVar("XCNTCA", VAR_INTEGER, 5, 1, 0, 32, false)};
    t.sh.nWordsPerRecord = 6;
    t.sh.nDataWords = 6;
    t.sh.nTables = 2;
    t.sh.nTableSpaceStart = 1;
    t.sh.nTableSpaceEnd = 33;
    const int32_t label = 24; // the increment of the third block
    t.code.Op(OP_BLOCKSTART).Long(6).Op(OP_GOTO).Long(label).Op(OP_BLOCKEND);
    t.code.Op(OP_BLOCKSTART).Long(12).Tabulate(1, 2, 2, 1, 3).Op(OP_BLOCKEND);
    ASSERT_EQ(t.code.Here(), 21);
    t.code.Op(OP_BLOCKSTART).Long(12).Tabulate(17, 2, 2, 1, 3).Op(OP_BLOCKEND).Op(OP_ENDRECORD);
    stages.push_back(t);
    WriteCompiled(r.Dir(), "s.stp", stages, 2);

    EXPECT_EQ(r.Execute(), 0);
    const std::string itf = r.Itf();
    ASSERT_GE(itf.size(), (size_t)(ITF_HEADER_SIZE + 32));
    float skipped = -1, reached = -1;
    memcpy(&skipped, itf.data() + ITF_HEADER_SIZE, 4);
    memcpy(&reached, itf.data() + ITF_HEADER_SIZE + 16, 4);
    EXPECT_FLOAT_EQ(skipped, 0.0f);
    EXPECT_FLOAT_EQ(reached, 4.0f) << "each record resumed at the label";
}

TEST(ExecuteStages, ItfSeededFromAnotherScriptAndOwnBlockCleared) {
    StageRun r("seed");
    WriteFileBytes(r.Path("data.csv"), "ID,Name,SERIAL\r\n1,Ann,1001\r\n2,Bob,1002\r\n");
    r.SetDataA({"data.csv"});
    lpads->bCsvData = 1;
    lpads->bInfo = 1;

    // The other script's .ITF: a table space of 4,608 bytes (one page and one block).
    CreateDirectoryA(r.Path("other").c_str(), nullptr);
    CreateDirectoryA(r.Path("other\\kfile").c_str(), nullptr);
    std::string seed(ITF_HEADER_SIZE + 4608, '\0');
    ITFHEADER h;
    memset(&h, 0, sizeof h);
    memcpy(h.cMagic, kItfMagic, 40);
    h.nKind = ITF_KIND;
    h.nTables = 1;
    h.nSizeLow = (uint16_t)(seed.size() / 2);
    memcpy(&seed[0], &h, 512);
    const float ten = 10.0f, three = 3.0f, seven = 7.0f;
    memcpy(&seed[ITF_HEADER_SIZE + 0], &ten, 4);
    memcpy(&seed[ITF_HEADER_SIZE + 4], &three, 4);
    memcpy(&seed[ITF_HEADER_SIZE + 8], &seven, 4); // from byte 9 on: this stage's own tables
    seed[ITF_HEADER_SIZE + 520] = 0x34;            // next 512-byte block: left alone
    seed[ITF_HEADER_SIZE + 4100] = 0x56;           // page 1
    WriteFileBytes(r.Path("other\\kfile\\other.itf"), seed);
    memset(lpads->cItfFile, ' ', sizeof lpads->cItfFile);
    memcpy(lpads->cItfFile, "other\\other", 11);

    std::vector<StageSpec> stages = {DataStage()};
    StageSpec t("TABLES");
    t.vars = {MakeVar("IOBS", VAR_INT64, 1, 1, 0, 64), MakeVar("XCNTCA", VAR_INTEGER, 5, 1, 0, 32, false)};
    t.sh.nWordsPerRecord = 6;
    t.sh.nDataWords = 6;
    t.sh.nTables = 1;
    t.sh.nTablesEarlier = 0;
    t.sh.nTableSpaceStart = 9;
    t.sh.nTableSpaceEnd = 17;
    t.code.Op(OP_BLOCKSTART).Long(12).Tabulate(1, 2, 2, 1, 3).Op(OP_BLOCKEND).Op(OP_ENDRECORD);
    stages.push_back(t);
    WriteCompiled(r.Dir(), "s.stp", stages, 1);

    EXPECT_EQ(r.Execute(), 0);
    EXPECT_TRUE(r.Listed("Bytes already on ITF"));
    EXPECT_TRUE(r.Listed("6656"));
    EXPECT_TRUE(r.Listed("Clear ITF from byte"));
    const std::string itf = r.Itf();
    ASSERT_EQ(itf.size(), (size_t)(ITF_HEADER_SIZE + 2 * ITF_PAGE_SIZE)) << "the copied page 1 is made whole";
    float cell[3];
    memcpy(cell, itf.data() + ITF_HEADER_SIZE, sizeof cell);
    EXPECT_FLOAT_EQ(cell[0], 12.0f) << "seeded 10 plus two records";
    EXPECT_FLOAT_EQ(cell[1], 3.0f) << "before the stage's own tables: kept";
    EXPECT_FLOAT_EQ(cell[2], 0.0f) << "the stage's own tables start cleared";
    EXPECT_EQ(itf[ITF_HEADER_SIZE + 520], 0x34);
    EXPECT_EQ(itf[ITF_HEADER_SIZE + 4100], 0x56);
}

TEST(ExecuteStages, IdfFilesOfTheListedScriptsReadInTurn) {
    StageRun r("list");
    // a.idf beside the script, b.idf only in the kfile folder; b's record follows a's last one.
    auto idfOf = [](const std::vector<std::vector<int16_t>>& records) {
        IDFHEADER h;
        IdfNewHeader(&h, "1.0", 2, 0, 6);
        std::string out(IDF_HEADER_SIZE, '\0');
        std::vector<int16_t> previous(6), packed((size_t)IdfPackedWords(6));
        for (const auto& rec : records) {
            const int32_t n = IdfPackRecord(rec.data(), 6, previous.data(), packed.data());
            out.append((const char*)packed.data(), (size_t)n * 2);
        }
        h.nKind = IDF_KIND_COMPLETE;
        h.nRecords = (int32_t)records.size();
        h.nTotalWords = (int32_t)(out.size() / 2);
        memcpy(&out[0], &h, sizeof h);
        return out;
    };
    CreateDirectoryA(r.Path("kfile").c_str(), nullptr);
    WriteFileBytes(r.Path("a.idf"), idfOf({{1, 0, 0, 0, 1, 0}, {2, 0, 0, 0, 2, 0}}));
    WriteFileBytes(r.Path("kfile\\b.idf"), idfOf({{2, 0, 0, 0, 7, 0}}));
    for (const char* name : {"a", "b"}) {
        memset(lpads->cIdfFile[lpads->nIdfCount], ' ', sizeof lpads->cIdfFile[0]);
        memcpy(lpads->cIdfFile[lpads->nIdfCount++], name, 1);
    }

    StageSpec t("TABLES");
    t.vars = {MakeVar("IOBS", VAR_INT64, 1, 1, 0, 64), MakeVar("XCNTCA", VAR_INTEGER, 5, 1, 0, 32, false)};
    t.sh.nWordsPerRecord = 6;
    t.sh.nDataWords = 6;
    t.sh.nTables = 1;
    t.sh.nTableSpaceStart = 1;
    t.sh.nTableSpaceEnd = 17;
    t.code.Op(OP_BLOCKSTART).Long(12).Tabulate(1, 2, 2, 1, 3).Op(OP_BLOCKEND).Op(OP_ENDRECORD);
    std::vector<StageSpec> stages = {t};
    WriteCompiled(r.Dir(), "s.stp", stages, 1);

    EXPECT_EQ(r.Execute(), 0);
    EXPECT_TRUE(r.Listed("Records to be read"));
    const std::string itf = r.Itf();
    ASSERT_GE(itf.size(), (size_t)(ITF_HEADER_SIZE + ITF_PAGE_SIZE));
    float cell = 0;
    memcpy(&cell, itf.data() + ITF_HEADER_SIZE, 4);
    EXPECT_FLOAT_EQ(cell, 3.0f) << "two records of a, one of b";
}

namespace {

// Where `words` first occur in the record (0-based), -1 when they do not.
int FindWords(const std::vector<int16_t>& record, const std::vector<uint16_t>& words) {
    for (size_t at = 0; at + words.size() <= record.size(); ++at) {
        bool same = true;
        for (size_t k = 0; k < words.size() && same; ++k)
            same = (uint16_t)record[at + k] == words[k];
        if (same) return (int)at;
    }
    return -1;
}

std::vector<uint16_t> WordsOf(const void* value, size_t bytes) {
    std::vector<uint16_t> w(bytes / 2);
    memcpy(w.data(), value, bytes);
    return w;
}

std::string Unmarked(std::string s) {
    if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
    return s;
}

void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = (char)(v & 0xFF);
    b[at + 1] = (char)(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    Put16(b, at, (uint16_t)v);
    Put16(b, at + 2, (uint16_t)(v >> 16));
}

// A layout-4 .IDF written again as the older layouts hold it: every record whole; in layouts 2 and 3
// the 32-bit integers and doubles (first word and word count) high word first with the older
// undefined markers; in layouts 1 and 2 the texts (first word and word count) with the two bytes of
// each word swapped; in layout 1 the header's 32-bit values high word first and each record led by
// its length word.
std::string OlderIdf(const std::string& idf, int layout, const std::vector<std::pair<int, int>>& numbers,
                     const std::vector<std::pair<int, int>>& texts) {
    const std::vector<std::vector<int16_t>> records = IdfRecords(idf);
    const int32_t words = Le32(idf, 120);
    std::string out = idf.substr(0, IDF_HEADER_SIZE);
    Put16(out, 106, (uint16_t)layout);
    std::string body;
    for (std::vector<int16_t> r : records) {
        if (layout == 2 || layout == 3) {
            for (const auto& n : numbers) {
                int16_t* p = r.data() + n.first;
                if (n.second == 2 && (uint16_t)p[0] == 0 && (uint16_t)p[1] == 0x8000) {
                    p[0] = (int16_t)0xFD2E;
                    p[1] = (int16_t)0xB669;
                } else if (n.second == 4) {
                    double d;
                    memcpy(&d, p, 8);
                    if (d == -DBL_MAX) d = -1.23456789e34;
                    memcpy(p, &d, 8);
                }
                std::reverse(p, p + n.second);
            }
        }
        if (layout <= 2)
            for (const auto& t : texts)
                for (int k = 0; k < t.second; ++k) {
                    const uint16_t w = (uint16_t)r[(size_t)(t.first + k)];
                    r[(size_t)(t.first + k)] = (int16_t)(w << 8 | w >> 8);
                }
        std::string rec;
        if (layout <= 1) {
            rec.resize(2);
            Put16(rec, 0, (uint16_t)(0x8000 | (words + 1)));
        } else {
            rec.resize(6);
            Put32(rec, 0, (uint32_t)(words + 1));
            Put16(rec, 4, (uint16_t)(0x8000 | words)); // one literal run of the whole record
        }
        rec.append((const char*)r.data(), (size_t)words * 2);
        body += rec;
    }
    if (layout <= 1) {
        Put16(out, 104, (uint16_t)words);
        Put32(out, 120, 0);
        for (size_t at : {108, 112, 116}) {
            const uint32_t v = (uint32_t)Le32(out, at);
            Put32(out, at, v << 16 | v >> 16);
        }
    }
    const uint32_t total = (uint32_t)(IDF_HEADER_SIZE + body.size()) / 2;
    Put32(out, 108, layout <= 1 ? (total << 16 | total >> 16) : total);
    return out + body;
}

} // namespace

// .IDF files of the older layouts, made from one the engine wrote, read by a later run's TABLES
// stage: an integer the stage does not use lies before the text, so the stage's compacted record
// puts its words elsewhere than the file does.
TEST(ExecuteStages, OlderIdfLayoutsGiveTheValuesTheyHold) {
    ClScratch dir("oldidf");
    // U 6-14, T 15-18, N 19-27 (faulty in the third record: undefined), R = N / 8.
    WriteFileBytes(dir.Path("data.asc"), "00001168496141ABCD305419896\r\n"
                                         "00002000000001WXYZ000000123\r\n"
                                         "00003000000002Q   x\r\n");
    const std::string list = "START TABLES,\r\nLIST CSV $T.$N.$R,\r\nFINISH TABLES,\r\n";
    WriteFileBytes(dir.Path("s.stp"), "START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                                      "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n"
                                      "DEFINE I $U = $6-14,\r\nDEFINE C $T = $15-18,\r\n"
                                      "DEFINE I $N = $19-27,\r\nDEFINE W $R = $N / 8,\r\nFINISH DATA,\r\n" +
                                          list);
    WriteFileBytes(dir.Path("t.stp"), "START CONTROL,\r\nIDF=s,\r\nFINISH CONTROL,\r\n" + list);
    // 305419896 / 8 and 123 / 8; undefined values are blank cells.
    const std::string expected = "\"ABCD\",305419896,38177487.0\r\n\"WXYZ\",123,15.375\r\n\"Q\",,\r\n";
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    ASSERT_EQ(Unmarked(ReadFileBytes(dir.Path("s Report.csv"))), expected) << run.output;
    const std::string idf = ReadFileBytes(dir.Path("kfile\\s.idf"));
    const std::vector<std::vector<int16_t>> records = IdfRecords(idf);
    ASSERT_EQ(records.size(), 3u);
    // The variables' words, found by the first record's values.
    const int32_t u = 168496141, n = 305419896;
    const double r = 38177487;
    const int atU = FindWords(records[0], WordsOf(&u, 4)), atN = FindWords(records[0], WordsOf(&n, 4)),
              atR = FindWords(records[0], WordsOf(&r, 8)), atT = FindWords(records[0], WordsOf("ABCD", 4));
    ASSERT_TRUE(atU >= 0 && atN >= 0 && atR >= 0 && atT >= 0);
    ASSERT_LT(atU, atT);
    for (int layout : {4, 3, 2, 1}) {
        WriteFileBytes(dir.Path("kfile\\s.idf"),
                       OlderIdf(idf, layout, {{atU, 2}, {atN, 2}, {atR, 4}}, {{atT, 2}}));
        DeleteFileA(dir.Path("t Report.csv").c_str());
        run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" t.stp", 60000, dir.Dir().c_str());
        EXPECT_EQ(Unmarked(ReadFileBytes(dir.Path("t Report.csv"))), expected) << "layout " << layout << "\n"
                                                                               << run.output;
    }
}

// A CSV line read from file B stores its serial in IOBS as a line of file A does.
TEST(ExecuteStages, CsvSerialsOfBothFilesReachIobs) {
    ClScratch dir("csvab");
    WriteFileBytes(dir.Path("a.csv"), "SERIAL,X\r\n11,1\r\n12,2\r\n");
    WriteFileBytes(dir.Path("b.csv"), "Y,IOBS\r\n5,91\r\n6,92\r\n");
    WriteFileBytes(dir.Path("s.stp"),
                   "START CONTROL,\r\nCSVDATA,\r\nC(A)=a.csv,\r\nC(B)=b.csv,\r\nFINISH CONTROL,\r\n"
                   "START DATA,\r\nSERIAL NUMBER,\r\nDEFINE J $IOBS = 0,\r\nREAD(A) $1-80,\r\n"
                   "LIST CSV $IOBS,\r\nREAD(B) $1-80,\r\nLIST CSV $IOBS,\r\nFINISH DATA,\r\n");
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    EXPECT_EQ(Unmarked(ReadFileBytes(dir.Path("s Report.csv"))), "11\r\n91\r\n12\r\n92\r\n") << run.output;
}

// An .IDF larger than its volume: the write of the .IDF's writer thread fails, whether met while
// records are still gathered or at the stage's end, and the run stops with the file named and the
// system's reason (met on that thread); nothing half-written is taken as complete.
TEST(ExecuteStages, IdfOnAFullVolumeFailsTheRunWithTheReason) {
    const char* small = getenv("ZARPO_SMALL_VOLUME");
    if (small == nullptr || small[0] == 0) {
        printf("No small volume (ZARPO_SMALL_VOLUME): not run.\n");
        return;
    }
    const std::string full = SystemText(ERROR_DISK_FULL);
    ClScratch data("idffull");
    std::string script = "START CONTROL,\r\nCSVDATA,\r\nC(A)=" + data.Path("d.csv") +
                         ",\r\nFINISH CONTROL,\r\nSTART DATA,\r\nSERIAL NUMBER,\r\n";
    for (int c = 1; c <= 20; ++c)
        script += "DEFINE I $C" + std::to_string(c) + ",\r\nDEFINE I $C" + std::to_string(c) + " = $*,\r\n";
    script += "FINISH DATA,\r\n";
    // 20 whole numbers a line, about 90 bytes a packed record: 2,000 lines are one batch of the writer
    // (handed at the stage's end), 40,000 lines several (the first fails while more are gathered).
    for (int lines : {2000, 40000}) {
        std::string csv = "SERIAL";
        for (int c = 1; c <= 20; ++c)
            csv += ",C" + std::to_string(c);
        csv += "\r\n";
        for (int i = 1; i <= lines; ++i) {
            csv += std::to_string(i);
            for (int c = 1; c <= 20; ++c)
                csv += "," + std::to_string((i * 7 + c * 13) % 1000);
            csv += "\r\n";
        }
        WriteFileBytes(data.Path("d.csv"), csv);
        const std::string dir = std::string(small) + "\\idf" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir.c_str(), nullptr);
        WriteFileBytes(dir + "\\s.stp", script);
        ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 120000, dir.c_str());
        EXPECT_FALSE(run.hung) << lines;
        EXPECT_NE(run.exitCode, 0u) << lines << "\n" << run.output;
        const std::string log = ReadFileBytes(dir + "\\s Log.txt");
        EXPECT_NE(log.find(">>IDF\r\n>>" + full + "\r\n>>M00137 Unable to write"), std::string::npos)
            << lines << "\n" << log;
        EXPECT_NE(log.find("CL run failed and aborted"), std::string::npos) << lines;
        const std::string idf = ReadFileBytes(dir + "\\kfile\\s.idf");
        if (idf.size() >= (size_t)IDF_HEADER_SIZE) {
            EXPECT_EQ(Le16(idf, 100), 0) << lines;
        }
        ClScratch::Remove(dir);
    }
}

// ADDWRT: a second run adds its records to the .IDF of the run before, after the records already on it,
// and its TABLES stage reads all of them in file order. Only the run that created the .IDF lists
// "IDF records"; the adding run lists the records it found on the file.
TEST(ExecuteStages, AddWrtAddsRecordsAfterThoseOfTheRunBefore) {
    ClScratch dir("addwrt");
    auto script = [](const char* control) {
        return std::string("START CONTROL,\r\nCSVDATA,\r\nC(A)=d.csv,\r\n") + control +
               "FINISH CONTROL,\r\nSTART DATA,\r\nSERIAL NUMBER,\r\nDEFINE I $A,\r\nDEFINE I $A = $*,\r\n"
               "FINISH DATA,\r\nSTART TABLES,\r\nLIST CSV $A,\r\nFINISH TABLES,\r\n";
    };
    WriteFileBytes(dir.Path("d.csv"), "SERIAL,A\r\n1,37\r\n2,74\r\n3,111\r\n");
    WriteFileBytes(dir.Path("s.stp"), script(""));
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    ASSERT_EQ(Unmarked(ReadFileBytes(dir.Path("s Report.csv"))), "37\r\n74\r\n111\r\n") << run.output;
    std::string log = ReadFileBytes(dir.Path("s Log.txt"));
    EXPECT_NE(log.find("IDF records 3"), std::string::npos) << log;

    WriteFileBytes(dir.Path("d.csv"), "SERIAL,A\r\n4,500\r\n5,6\r\n");
    WriteFileBytes(dir.Path("s.stp"), script("ADDWRT,\r\n"));
    run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    EXPECT_EQ(Unmarked(ReadFileBytes(dir.Path("s Report.csv"))), "37\r\n74\r\n111\r\n500\r\n6\r\n")
        << run.output;
    log = ReadFileBytes(dir.Path("s Log.txt"));
    EXPECT_NE(log.find("Records already on IDF 3"), std::string::npos) << log;
    EXPECT_EQ(log.find("IDF records"), std::string::npos) << log;
    const std::string idf = ReadFileBytes(dir.Path("kfile\\s.idf"));
    ASSERT_GE(idf.size(), (size_t)IDF_HEADER_SIZE);
    EXPECT_EQ(Le16(idf, 100), 1);
    EXPECT_EQ(Le32(idf, 112), 5);
    EXPECT_EQ(IdfRecords(idf).size(), 5u);
}

// A run's .IDF written over a larger one left by the run before: it ends where its own records end,
// and it holds them alone, also when it has none.
TEST(ExecuteStages, IdfWrittenOverALargerOneEndsWithItsOwnRecords) {
    ClScratch dir("idfover");
    WriteFileBytes(dir.Path("s.stp"), "START CONTROL,\r\nCSVDATA,\r\nC(A)=d.csv,\r\nFINISH CONTROL,\r\n"
                                      "START DATA,\r\nSERIAL NUMBER,\r\nDEFINE I $A,\r\nDEFINE I $A = $*,\r\n"
                                      "FINISH DATA,\r\n");
    struct Run {
        int lines;
        size_t records; // in the .IDF after the run
        int16_t kind;   // its header's
    };
    for (const Run& r : {Run{5000, 5000, 1}, Run{3, 3, 1}, Run{5000, 5000, 1}, Run{0, 0, 1}}) {
        std::string csv = "SERIAL,A\r\n";
        for (int i = 1; i <= r.lines; ++i)
            csv += std::to_string(i) + "," + std::to_string(i * 37 % 1000) + "\r\n";
        WriteFileBytes(dir.Path("d.csv"), csv);
        ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
        const std::string idf = ReadFileBytes(dir.Path("kfile\\s.idf"));
        ASSERT_GE(idf.size(), (size_t)IDF_HEADER_SIZE) << r.lines << "\n" << run.output;
        EXPECT_EQ(Le16(idf, 100), r.kind) << r.lines;
        EXPECT_EQ(idf.size(), (size_t)Le32(idf, 108) * 2) << r.lines << ": the file ends with its words";
        const std::vector<std::vector<int16_t>> records = IdfRecords(idf);
        ASSERT_EQ(records.size(), r.records) << r.lines;
        if (r.lines == 3) {
            // the serial and A of each record, as the data give them
            for (int i = 0; i < 3; ++i) {
                const int32_t a = (i + 1) * 37;
                EXPECT_NE(FindWords(records[(size_t)i], WordsOf(&a, 4)), -1) << i;
            }
        }
    }
}
