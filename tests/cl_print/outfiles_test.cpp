#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cl_run/cl_run_fixture.h"
#include "common/numbers.h"
#include "outfiles_fixture.h"
#include "support/box_host.h"
#include "support/scratch.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";

struct OutRun {
    ScratchDir dir{"outfiles"};
    PrOutFiles f;
    OutRun() {
        f.csv = f.xml = true;
        f.csvName = dir.Path("run Tables.csv");
        f.xmlName = dir.Path("run Tables.xml");
    }
    void Write(const std::vector<PrOutTable>& tables) {
        for (const PrOutTable& t : tables) {
            EXPECT_EQ(PR_WriteCsvTable(&f, t), 0);
            EXPECT_EQ(PR_WriteXtabTable(&f, t), 0);
        }
        PR_CloseOutFiles(&f);
        RunKeepOutputs(f.run);
    }
    std::string Csv() { return GetFile(f.csvName); }
    std::string Xml() { return GetFile(f.xmlName); }
};

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        ++n;
    return n;
}

} // namespace

TEST(CsvTables, RecordsOfThreeTables) {
    OutRun run;
    run.Write(OutTables());
    const std::string csv = run.Csv();
    const std::string first = kBom + "\"BE\",\"ZARPO Tables 2.2\"\r\n"
                                     "\"JH\",\"Survey of 2026\"\r\n"
                                     "\"JF\",\"Confidential\"\r\n"
                                     "\"TB\",\"T1\"\r\n"
                                     "\"IT\",\"Question one\"\r\n"
                                     "\"CH\",,,\"Answer\",\r\n"
                                     "\"CL\",,\"Total\",\"Yes\",\"No\"\r\n"
                                     "\"RT\",\"Total\",100,60,40\r\n"
                                     "\"PV\",,100.0,100.0,100.0\r\n"
                                     "\"RW\",\"Often\",30,24,6\r\n"
                                     "\"PV\",,30.0,40.0,15.0\r\n"
                                     "\"MK\",,,\" ++\",\" --\"\r\n"
                                     "\"RW\",\"Tom & \"\"Jerry\"\" <b> 'x'\",70,36,34\r\n"
                                     "\"PV\",,70.0,60.0,85.0\r\n"
                                     "\"FT\",\"Levels 95 and 99\"\r\n"
                                     "\"TE\"\r\n"
                                     "\"TB\",\"T2\"\r\n";
    EXPECT_EQ(csv.substr(0, first.size()), first);
    EXPECT_EQ(Count(csv, "\"JH\""), 1u);
    EXPECT_EQ(Count(csv, "\"TB\""), 3u);
    EXPECT_EQ(Count(csv, "\"TE\"\r\n"), 3u);
    EXPECT_NE(csv.find("\"RS\",\"Mean\",1.6,1.4,1.8\r\n"), std::string::npos);
    EXPECT_EQ(csv.substr(csv.size() - 12), "\"TE\"\r\n\"EN\"\r\n");
}

TEST(CsvTables, IdentificationAlongsidePercentagesAndInformation) {
    auto tables = OutTables();
    tables.resize(1);
    tables[0].tid = false;
    tables[0].hal = true;
    {
        OutRun run;
        run.f.options[PR_OPT_I] = true;
        run.Write(tables);
        const std::string csv = run.Csv();
        EXPECT_NE(csv.find("\"TB\"\r\n"), std::string::npos);
        EXPECT_NE(csv.find("\"IN\",T1,3,3,1,1,DIS,/\r\n"), std::string::npos);
        // Count, then the column percentage, per column; no "PV" records.
        EXPECT_NE(csv.find("\"CL\",,\"Total\",,\"Yes\",,\"No\",\r\n"), std::string::npos);
        EXPECT_NE(csv.find("\"RW\",\"Often\",30,30.0,24,40.0,6,15.0\r\n"), std::string::npos);
        EXPECT_EQ(csv.find("\"PV\""), std::string::npos);
        // The markers have no field of their own: a record of their own follows.
        EXPECT_NE(csv.find("\"MK\",,,,\" ++\",,\" --\",\r\n"), std::string::npos);
    }
    {
        // Option M: a third field per column for the markers, written with the first record of the row.
        OutRun run;
        run.f.options[PR_OPT_M] = true;
        run.f.options[PR_OPT_E] = true;
        run.Write(tables);
        const std::string csv = run.Csv();
        EXPECT_NE(csv.find("\"RW\",\"Often\",30,30.0,\" \",24,40.0,\" ++\",6,15.0,\" --\"\r\n"),
                  std::string::npos);
        EXPECT_EQ(csv.find("\"MK\""), std::string::npos);
    }
}

TEST(CsvTables, ChangedSignificanceLevelStopsOnlyTheCsvUnderG) {
    BoxHost host({"OK"});
    OutRun run;
    run.f.options[PR_OPT_G] = true;
    auto tables = OutTables();
    tables[1].levels[0] = 90;
    run.Write(tables);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(
        host.Text(0).find("The CSV output has been stopped because a sig level has changed using RCP CSV2G"),
        std::string::npos);
    EXPECT_NE(host.Text(0).find("T2"), std::string::npos);
    const std::string csv = run.Csv();
    EXPECT_EQ(Count(csv, "\"TB\""), 1u);
    // The level note goes into the job footer, not into the table.
    EXPECT_NE(csv.find("\"JF\",\"Confidential (Levels 95 and 99)\"\r\n"), std::string::npos);
    EXPECT_EQ(csv.find("\"FT\""), std::string::npos);
    EXPECT_EQ(csv.substr(csv.size() - 6), "\"EN\"\r\n");
    EXPECT_EQ(Count(run.Xml(), " <table>"), 3u);
}

TEST(CsvTables, Unicode16UsesTabs) {
    OutRun run;
    run.f.unicode16 = true;
    run.f.separator = L'\t';
    auto tables = OutTables();
    tables.resize(1);
    run.Write(tables);
    const std::string csv = run.Csv();
    ASSERT_GE(csv.size(), 2u);
    EXPECT_EQ(csv.substr(0, 2), std::string("\xFF\xFE"));
    std::wstring text((const wchar_t*)(csv.data() + 2), (csv.size() - 2) / 2);
    EXPECT_EQ(text.substr(0, 25), L"\"BE\"\t\"ZARPO Tables 2.2\"\r\n");
    EXPECT_NE(text.find(L"\"RT\"\t\"Total\"\t100\t60\t40\r\n"), std::wstring::npos);
    // The XML file stays UTF-8 as it declares.
    EXPECT_EQ(run.Xml().substr(0, 8), kBom + "<?xml");
}

TEST(CsvTables, FileThatCannotBeCreatedFailsTheRunAndNamesIt) {
    // In a run in the foreground: one box, Retry or Cancel, naming the file with the system's reason.
    CurrentRun current(0);
    BoxHost host({"C"});
    OutRun run;
    run.f.run = current.get();
    HANDLE held = CreateFileA(run.f.csvName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(PR_WriteCsvTable(&run.f, OutTables()[0]), -1);
    CloseHandle(held);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Seen()[0].type & 0xF, (unsigned)MB_RETRYCANCEL);
    EXPECT_NE(host.Text(0).find("run Tables.csv"), std::string::npos);
    char reason[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   ERROR_SHARING_VIOLATION, 0, reason, sizeof reason, nullptr);
    std::string said = reason;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    ASSERT_FALSE(said.empty());
    EXPECT_NE(host.Text(0).find(said), std::string::npos) << host.Text(0);
    EXPECT_EQ(run.f.errors, 1);
}

TEST(CsvTables, RefusesToReplaceADataFileOfTheRun) {
    BoxHost host({"OK"});
    OutRun run;
    run.f.csvName = run.dir.Path("survey.csv");
    PutFile(run.f.csvName, "id,q1\r\n1,2\r\n");
    run.f.protectedFiles = {run.f.csvName};
    EXPECT_EQ(PR_WriteCsvTable(&run.f, OutTables()[0]), -1);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("survey.csv"), std::string::npos);
    EXPECT_EQ(GetFile(run.f.csvName), "id,q1\r\n1,2\r\n");
}

TEST(XtabTables, DocumentDeclarationsCellsAndEscapes) {
    OutRun run;
    run.Write(OutTables());
    const std::string xml = run.Xml();
    EXPECT_EQ(xml.substr(0, xml.find("\r\n")),
              kBom + "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>");
    EXPECT_NE(xml.find("<xtab version=\"1.1\""), std::string::npos);
    EXPECT_NE(xml.find("\r\n <origin>ZARPO CL 25.1h</origin>\r\n"), std::string::npos);
    EXPECT_EQ(Count(xml, "\r\n <controltype name="), 6u);
    EXPECT_EQ(Count(xml, "\r\n <statistictype name="), 7u);
    EXPECT_NE(xml.find(" <controltype name=\"jh\" status=\"primary\"><t>Job header</t></controltype>\r\n"),
              std::string::npos);
    EXPECT_NE(xml.find(" <statistictype name=\"rtv\"><t>Row %</t></statistictype>\r\n"), std::string::npos);
    // Table 2: counts and column percentages only; a row without percentages has an empty rtv cell.
    size_t t2 = xml.find("<t>T2</t>");
    size_t t3 = xml.find("<t>T3</t>");
    std::string two = xml.substr(t2, t3 - t2);
    EXPECT_EQ(Count(two, "<statistic type="), 2u);
    EXPECT_NE(two.find("<statistic type=\"prc\" datatype=\"decimal\"/>"), std::string::npos);
    EXPECT_NE(two.find("<statistic type=\"rtv\" datatype=\"percentage\"/>"), std::string::npos);
    EXPECT_NE(
        two.find("   <r i=\"2\">\r\n    <c><v>20</v><v>10</v><v>10</v></c>\r\n    <c><x/></c>\r\n   </r>"),
        std::string::npos);
    EXPECT_NE(xml.find("<t>Tom &amp; &quot;Jerry&quot; &lt;b&gt; &apos;x&apos;</t>"), std::string::npos);
    EXPECT_EQ(xml.substr(xml.size() - 9), "</xtab>\r\n");
    // Option R: no datatype attributes.
    OutRun rounded;
    rounded.f.xmlRounded = true;
    rounded.Write(OutTables());
    EXPECT_EQ(rounded.Xml().find("datatype="), std::string::npos);
    EXPECT_NE(rounded.Xml().find("<statistic type=\"prc\"/>"), std::string::npos);
}

TEST(XtabTables, ForbiddenCharactersAreLeftOut) {
    EXPECT_EQ(PR_XmlEscape(L"a\x01"
                           L"b\tc\x1F"
                           L"d\r\n"),
              L"ab\tcd\r\n");
}

namespace {

// One table of four data columns: an unweighted total, the total and two lettered columns under two
// levels of group headings, and a third level over the last one.
PrOutTable HeadedTable() {
    PrOutTable t;
    t.ident = "H1";
    t.columns = {L"Unweighted", L"Total", L"Male (A) +B+", L"Female (B)"};
    t.numbers = {1, 2, 3, 3};
    t.groups = {L"", L"", L"Gender", L""};
    t.groups2 = {L"", L"", L"Person+?+", L""};
    t.groups3 = {L"", L"", L"", L"Top"};
    t.letters = {L"", L"", L"A", L"B"};
    t.against = {L"", L"", L"B", L"A"};
    t.weightedBase = {200, 200, 120, 80};
    t.unc = true;
    return t;
}

} // namespace

TEST(CsvTables, HeadingLevelsColumnLettersAndFlaggedColumns) {
    auto t = HeadedTable();
    t.mcf = 100;
    t.rows = {OutRow(PrOutRow::Total, L"Total", {200, 200, 120, 80})};
    {
        OutRun run;
        run.Write({t});
        const std::string csv = run.Csv();
        EXPECT_NE(csv.find("\"CJ\",,,,,\"Top\"\r\n\"CI\",,,,\"Person   \",\r\n\"CH\",,,,\"Gender\",\r\n"
                           "\"CL\",,\"Unweighted\",\"Total\",\"Male (A) +B+\",\"Female (B)\"\r\n"
                           "CF,,,,,***,\r\n"),
                  std::string::npos)
            << csv;
        EXPECT_EQ(csv.find("\"CM\""), std::string::npos);
    }
    {
        // Option L: the letters leave the labels for a record of their own; "+?+" stays.
        OutRun run;
        run.f.options[PR_OPT_L] = true;
        run.Write({t});
        const std::string csv = run.Csv();
        EXPECT_NE(csv.find("\"CI\",,,,\"Person+?+\",\r\n"), std::string::npos) << csv;
        EXPECT_NE(
            csv.find("\"CL\",,\"Unweighted\",\"Total\",\"Male\",\"Female\"\r\n\"CM\",,,,(A) +B,(B) +A\r\n"),
            std::string::npos)
            << csv;
    }
}

TEST(CsvTables, FigureFieldsUnderSpecialCharactersAndDecimals) {
    // A second column with "<Y" holds its count in the percentages: written as the count field.
    const double M = MISSING_DOUBLE;
    const struct {
        const char* options; // Z, R, F n (counts), P n (percentages)
        wchar_t caz, cuv;
        double count, percent;
        std::string want; // count field, then percentage field
    } cases[] = {
        {"", L'-', L'-', M, M, "0,0.0%"}, // missing is taken as 0 unless the undefined character is blank
        {"", L' ', L' ', M, M, ","},
        {"Z", L'-', L'-', M, M, "\"-\",\"-\""},
        {"Z", L'0', L'0', 0, 0, "0,\"-\""}, // "0" is quoted in percentages only (CZP stays "-")
        {"Z", L'-', L'-', 0.004, 0.004, "\"*\",\"*%\""},
        {"", L'-', L'-', 0.004, 0.004, "0.004,0.004%"},
        {"F2P3", L'-', L'-', 12.5, 33.33333, "12.50,33.333%"},
        {"R", L'-', L'-', 12.6, 33.33333, "13,33.3%"},
    };
    for (const auto& c : cases) {
        PrOutTable t;
        t.ident = "Z1";
        t.pcs = true;
        t.columns = {L"Total", L"Counted"};
        t.figureInPct = {0, 1};
        t.pct[PR_PCT_RTV] = true;
        t.caz = c.caz;
        t.cuv = c.cuv;
        t.rows = {OutRow(PrOutRow::Data, L"Row", {c.count, c.count}, {c.percent, c.count})};
        OutRun run;
        run.f.xml = false;
        run.f.options[PR_OPT_Z] = strchr(c.options, 'Z') != nullptr;
        run.f.options[PR_OPT_R] = strchr(c.options, 'R') != nullptr;
        if (strchr(c.options, 'F') != nullptr) run.f.decimals[0] = 3;
        if (strchr(c.options, 'P') != nullptr) run.f.decimals[1] = 4;
        run.Write({t});
        const std::string csv = run.Csv();
        size_t rw = csv.find("\"RW\",\"Row\","), pv = csv.find("\"PV\",,");
        ASSERT_NE(rw, std::string::npos) << csv;
        ASSERT_NE(pv, std::string::npos) << csv;
        std::string got = csv.substr(rw + 11, csv.find("\r\n", rw) - rw - 11) + "," +
                          csv.substr(pv + 6, csv.find("\r\n", pv) - pv - 6);
        const std::string count = c.want.substr(0, c.want.find(','));
        EXPECT_EQ(got, count + "," + count + "," + c.want.substr(c.want.find(',') + 1) + "," + count)
            << c.options << " " << c.count;
    }
}

TEST(CsvTables, RowHeadingsBlankLinesUnweightedFiguresAndCheckLimits) {
    auto t = HeadedTable();
    t.pcb = true;
    t.puc = true;
    t.lbr = 1;
    t.lma = 50;
    t.lmb = 20;
    t.pct[PR_PCT_RTH] = true;
    PrOutRow heading;
    heading.kind = PrOutRow::Heading;
    heading.label = L"Coast";
    PrOutRow sub = heading;
    sub.kind = PrOutRow::Subheading;
    sub.label = L"North";
    PrOutRow row = OutRow(PrOutRow::Data, L"Often", {60, 60, 45, 15});
    row.unweighted = {60, 60, 45, 15};
    row.pct[PR_PCT_RTH] = {PR_OutBlank(), 100, 75, 25};
    row.limit = {PR_LIMIT_NONE, PR_LIMIT_NONE, PR_LIMIT_NONE, PR_LIMIT_MCB};
    PrOutRow text = OutRow(PrOutRow::Data, L"Timed", {3725, 3725, 3725, 0});
    text.texts = {L"", L"", L"n/a", L""};
    PrOutRow closing;
    closing.kind = PrOutRow::Closing;
    t.rows = {OutRow(PrOutRow::Total, L"Total", {200, 200, 120, 80}), sub, heading, row, closing, text};
    OutRun run;
    run.Write({t});
    const std::string csv = run.Csv(), xml = run.Xml();
    EXPECT_NE(csv.find("\"RT\",\"Total\",200,200,120,80\r\n"
                       "CP,,%,%,%,%\r\n"
                       "\"RI\",\"North\"\r\n"
                       "\"RH\",\"Coast\"\r\n"
                       "\"BL\"\r\n"
                       "\"UC\",\"Often\",60,60,45,15\r\n"
                       "\"RW\",,60,60,45,**\r\n"
                       // With an unweighted total column "PH" gives that column one field only.
                       "\"PH\",,,100.0,75.0,**\r\n"
                       "\"MK\",,,,\" < \",\" << \"\r\n"
                       "\"BL\"\r\n"),
              std::string::npos)
        << csv;
    // A %TEX cell shows its text, bare; PNS 1 writes seconds as a time.
    EXPECT_NE(csv.find("\"RW\",\"Timed\",3725,3725,n/a,0\r\n"), std::string::npos) << csv;
    t.pns = 1;
    t.rows = {text};
    t.puc = false;
    OutRun timed;
    timed.Write({t});
    EXPECT_NE(timed.Csv().find("\"RW\",\"Timed\",\"1:02:05\",\"1:02:05\",n/a,"), std::string::npos)
        << timed.Csv();
    // The XML file: the headings open groups of the row edge, the column headings three levels of
    // groups; the first two columns are summaries.
    EXPECT_NE(xml.find("   <group>\r\n    <t></t>\r\n    <summary type=\"total\"><t>Total</t></summary>\r\n"
                       "    <group>     <t>North</t>\r\n     <group>      <t>Coast</t>\r\n"
                       "      <group>    <t></t>\r\n    <element><t>Often</t></element>\r\n"
                       // A text-only or closing label ends the headings' groups.
                       "      </group>\r\n     </group>\r\n    </group>\r\n    <group>    <t></t>\r\n"
                       "     <group>    <t></t>\r\n      <group>    <t></t>\r\n    <element><t>Timed</t>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("    <summary type=\"unweighted\"><t>Unweighted</t></summary>\r\n"
                       "    <summary type=\"total\"><t>Total</t></summary>\r\n"
                       "    <group>    <t></t>\r\n     <group>      <t>Person+?+</t>\r\n"
                       "      <group>       <t>Gender</t>\r\n    <element><t>Male (A) +B+</t></element>\r\n"
                       "      </group>\r\n     </group>\r\n    </group>\r\n"
                       "    <group>     <t>Top</t>\r\n"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<c><v></v><v>100.0</v><v>75.0</v><v>**</v></c>"), std::string::npos) << xml;
}
