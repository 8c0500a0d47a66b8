// The output statements: LIST, LIST CSV, ELIST, CHECK, SHOW, PRINT and COUNT in compiled scripts run
// through the console host, the report and list files they write, and the value formatting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../cl_run/cl_run_fixture.h"
#include "cl/execute/output.h"
#include "cl_execute_fixture.h"
#include "support/child_process.h"

namespace {

struct Outputs {
    std::string report, csv, listing;
};

std::string WithoutMark(std::string s) {
    if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
    return s;
}

// Runs clrun.exe over s.stp in the scratch folder.
ChildRun RunScript(const ClScratch& dir) {
    return RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
}

// Runs the DATA stage statements over the data lines (one record a line, serial in 1-5).
Outputs RunData(const std::string& statements, const std::string& data, const std::string& control = "") {
    ClScratch dir("outs");
    WriteFileBytes(dir.Path("data.asc"), data);
    const std::string script =
        "START CONTROL,\r\n*Output test,\r\nC(A)=data.asc,\r\n" + control +
        "FINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS "
        "1-5,\r\n" +
        statements + "FINISH DATA,\r\n";
    WriteFileBytes(dir.Path("s.stp"), script);
    ChildRun run = RunScript(dir);
    Outputs out;
    for (const std::string& l : run.Lines())
        out.listing += l + "\n";
    out.report = WithoutMark(ReadFileBytes(dir.Path("s Report.txt")));
    out.csv = WithoutMark(ReadFileBytes(dir.Path("s Report.csv")));
    return out;
}

} // namespace

const char kHead[] =
    "DEFINE S $Q = $6/1-3,\r\nV $Q='Yes;No;',\r\nDEFINE I $N = $7-9,\r\nDEFINE C $T = $6-9,\r\n";

// The report's lines, without the line ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

TEST(OutputStatements, ListLinesShowValuesAndLabels) {
    const std::string pad(20, ' ');
    Outputs o = RunData(std::string(kHead) +
                            "FORMAT=NVWL,\r\nLIST 'Fixed'.$Q.$N,\r\nFORMAT=VWL,\r\nLIST 'Free'.$Q.$N.$T,\r\n"
                            "LIST &$Q,\r\n",
                        "000013012\r\n000021003\r\n00003 x   \r\n000042   \r\n");
    const std::vector<std::string> r = Lines(o.report);
    ASSERT_GT(r.size(), 1u) << o.listing;
    // The run's default print style (STANDARD) begins the page with a form-feed line.
    EXPECT_EQ(r[0], "\f");
    EXPECT_EQ(r[1], " ZARPO  Output test," + std::string(68, ' ') + "      Page 1");
    const std::vector<std::string> expected = {
        " Record 00001",
        pad + " Fixed $Q is     3 $N is         12",
        pad + " Free $Q is 3 $N is 12 $T is 3012",
        pad + " $Q is 3 {3}", // a response without text
        " Record 00002",
        pad + " $Q is 1 Yes",
        " Record 00003",
        pad + " Free $Q is empty $N is undefined  $T is  x",
        " Record 00004",
        pad + " $Q is 2 No",
    };
    for (const std::string& line : expected)
        EXPECT_TRUE(Has(r, line)) << line << "\n" << o.report;
}

// An empty list hidden by BRS in the list summary is passed over whole: the lists after it are listed.
TEST(OutputStatements, ListSummaryGoesOnPastAListHiddenByBrs) {
    std::string data;
    for (int i = 1; i <= 120; ++i) {
        char line[40];
        snprintf(line, sizeof line, "%05d%d%03d\r\n", i, i % 4 == 0 ? 1 : 2, i);
        data += line;
    }
    // A statement first: a FORMAT before any would set the stage's own settings.
    Outputs o = RunData(std::string(kHead) +
                            "IF $Q/1,\r\nLIST 'First'.$N,\r\nFORMAT=BRS,\r\nIF $Q/3,\r\nLIST 'Hidden'.$N,\r\n"
                            "IF $Q/1,\r\nLIST 'Said yes'.$N,\r\n",
                        data);
    const std::vector<std::string> r = Lines(o.report);
    const std::string pad(20, ' ');
    EXPECT_TRUE(Has(r, " List summary")) << o.report;
    EXPECT_EQ(o.report.find("Hidden"), std::string::npos) << o.report;
    // $Q is 1 in every fourth of the 120 records.
    EXPECT_TRUE(Has(r, pad + " Occurrences 30 (25%). Tests 120 - First $N")) << o.report;
    EXPECT_TRUE(Has(r, pad + " Occurrences 30 (25%). Tests 120 - Said yes $N")) << o.report;
}

TEST(OutputStatements, ListSummaryPrintAndColumnCounts) {
    std::string data;
    for (int i = 1; i <= 120; ++i) {
        char line[40];
        snprintf(line, sizeof line, "%05d%d%03d\r\n", i, i % 4 == 0 ? 1 : 2, i);
        data += line;
    }
    Outputs o = RunData(std::string(kHead) + "IF $Q/1,\r\nLIST 'Said yes'.$N,\r\n", data);
    const std::vector<std::string> r = Lines(o.report);
    EXPECT_TRUE(Has(r, " List summary")) << o.report;
    EXPECT_TRUE(Has(r, std::string(20, ' ') + " Occurrences 30 (25%). Tests 120 - Said yes $N")) << o.report;
    EXPECT_EQ(o.listing.find("No list summary, no lists executed"), std::string::npos);

    // Without LIST: the listing says so; PRINT lines with their ruler; the column counts.
    o = RunData(std::string(kHead) + "PRINT $1-9,\r\nCOUNT $6-7 'Answers',\r\n", data.substr(0, 11 * 7));
    EXPECT_NE(o.listing.find("No list summary, no lists executed"), std::string::npos) << o.listing;
    const std::vector<std::string> p = Lines(o.report);
    const std::string ruler =
        "....+....1....+....2....+....3....+....4....+....5....+....6....+....7....+....8...."
        "+....9....+....0";
    std::vector<std::string> shown;
    for (const std::string& l : p)
        if (l == ruler || l.compare(0, 19, std::string(18, ' ') + "'") == 0) shown.push_back(l);
    const std::string q = std::string(18, ' ') + "'";
    EXPECT_EQ(shown, (std::vector<std::string>{ruler, q + "000012001'", q + "000022002'", q + "000032003'",
                                               q + "000041004'", q + "000052005'", ruler, q + "000062006'",
                                               q + "000072007'"}))
        << o.report;
    EXPECT_TRUE(Has(p, " Occurrences 7   Answers")) << o.report;
    EXPECT_TRUE(Has(
        p, "  COL     '+'   '-'    0     1     2     3     4     5     6     7     8     9    OTH   ANY   BL"
           "   COL"))
        << o.report;
    // Column 6 holds 1 once and 2 six times; column 7 holds 0 seven times.
    EXPECT_TRUE(
        Has(p, "     6     -     -     -     1     6     -     -     -     -     -     -     -     -     7"
               "     -     6"))
        << o.report;
    EXPECT_TRUE(
        Has(p, "     7     -     -     7     -     -     -     -     -     -     -     -     -     -     7"
               "     -     7"))
        << o.report;
}

TEST(OutputStatements, RecordErrorsMinshowAndStop) {
    const std::string data = "000011012\r\n000023003\r\n";
    // ELIST and a failed CHECK each count one record error.
    Outputs o = RunData(std::string(kHead) + "ELIST 'Look'.$N,\r\nCHECK 'Q is 1 or 2'. $Q/1..2,\r\n", data);
    std::vector<std::string> r = Lines(o.report);
    EXPECT_TRUE(Has(r, std::string(20, ' ') + " Look $N is 12")) << o.report;
    EXPECT_TRUE(Has(r, "          Questionnaire rejected at line 1. Errors 1")) << o.report;
    EXPECT_TRUE(Has(r, "          Questionnaire rejected at line 2. Errors 2")) << o.report;
    EXPECT_NE(o.listing.find("Write commands rejected 2"), std::string::npos) << o.listing;
    // Under NORPT they show nothing and count nothing.
    o = RunData(std::string(kHead) + "ELIST 'Look'.$N,\r\nCHECK 'Q is 1 or 2'. $Q/1..2,\r\n", data,
                "NORPT,\r\n");
    EXPECT_NE(o.listing.find("Write commands rejected 0"), std::string::npos) << o.listing;
    EXPECT_NE(o.listing.find("Write commands accepted 2"), std::string::npos) << o.listing;
    // Error 468's own line goes to the report, and nowhere under NORPT; the listing has it both ways.
    for (const char* control : {"", "NORPT,\r\n"}) {
        o = RunData(std::string(kHead) +
                        "FORMAT=EMS,\r\nDEFINE S $S2 = F, F, T, F, T,\r\nDEFINE $11-20 = $S2,\r\n",
                    "000011012\r\n", control);
        EXPECT_EQ(o.report.find("F More than one value in single coded question/variable") !=
                      std::string::npos,
                  *control == 0)
            << control << o.report;
        EXPECT_NE(o.listing.find("F 468 More than one value"), std::string::npos) << control << o.listing;
    }
    // Under MINSHOW a SHOW shows nothing and 405 comes once.
    o = RunData(std::string(kHead) + "SHOW 'Seen'.$N,\r\n", data, "MINSHOW=2,\r\n");
    EXPECT_EQ(o.report.find("Seen"), std::string::npos) << o.report;
    // (The scratch folder's name may hold the digits too: look for the message itself.)
    size_t first = o.listing.find("Data lists not allowed (MINSHOW).");
    ASSERT_NE(first, std::string::npos) << o.listing;
    EXPECT_EQ(o.listing.find("Data lists not allowed (MINSHOW).", first + 1), std::string::npos) << o.listing;
    EXPECT_NE(o.listing.find("Error number 0405"), std::string::npos) << o.listing;
    // STOP ends the stage with 436.
    o = RunData(std::string(kHead) + "LIST $N,\r\nSTOP,\r\n", data);
    EXPECT_NE(o.listing.find("W 436 Stage execution halted by STOP command"), std::string::npos) << o.listing;
    EXPECT_EQ(o.report.find("$N is 3"), std::string::npos) << o.report;
}

TEST(OutputStatements, BackgroundAndNodisAskNothing) {
    // HOLD, REPLY and ACCEPT open no window, leave the values as they are and the run completes;
    // HOLD lists the record and counts a record error, as ELIST does. INTERACTIVE with NODIS asks
    // nothing either.
    for (const char* control : {"", "NODIS,\r\n", "NODIS,\r\nINTERACTIVE,\r\n"}) {
        Outputs o =
            RunData(std::string(kHead) + "ACCEPT $Q. 'Which?',\r\nREPLY $N. 'Sure?',\r\nHOLD $Q. 'Look',\r\n"
                                         "LIST 'After'.$Q.$N,\r\n",
                    "000013012\r\n", control);
        const std::vector<std::string> r = Lines(o.report);
        EXPECT_TRUE(Has(r, std::string(20, ' ') + " After $Q is 3 $N is 12")) << control << o.report;
        EXPECT_TRUE(Has(r, std::string(20, ' ') + " $Q is 3 Look")) << control << o.report;
        EXPECT_NE(o.listing.find("Write commands rejected 1"), std::string::npos) << o.listing;
        EXPECT_NE(o.listing.find("execution phase completed"), std::string::npos) << o.listing;
    }
}

TEST(OutputStatements, ListCsvWritesHeaderAndRecords) {
    Outputs o =
        RunData(std::string(kHead) + "LIST CSV(H) $Q.&$Q.$N.$T.$6-7,\r\n", "000011012\r\n00002 \"x\"\r\n");
    EXPECT_EQ(o.csv, "$Q,\"Yes\",\"No\",\"\",$N,$T,6-7\r\n"
                     "1,\"Yes\",12,\"1012\",\"10\"\r\n"
                     ",,,\" \"\"x\"\"\",\" \"\"\"\r\n")
        << o.listing;
    EXPECT_NE(o.report.find("Occurrences 2 -"), std::string::npos) << o.report;
    // The serial variable heads its column "SERIAL".
    o = RunData("DEFINE J $IOBS = 7,\r\nLIST CSV(H) $IOBS,\r\n", "000011012\r\n");
    EXPECT_EQ(o.csv, "SERIAL\r\n7\r\n") << o.listing;
}

// Per response, a multi-coded variable's set codes are one quoted label cell each; none set is one
// blank cell.
TEST(OutputStatements, ListCsvOfTheResponsesOfAMultiCodedVariable) {
    Outputs o =
        RunData(std::string(kHead) + "DEFINE M $M(3),\r\nV $M='Aa;Bb;Cc',\r\nIF $Q/1,\r\nMAKE $M/1.3,\r\n"
                                     "LIST CSV &$M.$M,\r\n",
                "000011\r\n000012\r\n");
    EXPECT_EQ(o.csv, "\"Aa\",\"Cc\",1;3\r\n,\r\n") << o.listing;
}

// Serials of nine digits or fewer, of more, with blanks about them and faulty (0), as $IOBS lists
// them, one record a line (a repeated serial too).
TEST(OutputStatements, SerialsFromTheirColumns) {
    struct Case {
        const char* columns;
        const char* data;
        const char* csv;
    };
    const Case cases[] = {
        {"1-9", "123456789\r\n000000012\r\n000000012\r\n   4567  \r\n1 2      \r\n000000009\r\n",
         "SERIAL\r\n123456789\r\n12\r\n12\r\n4567\r\n0\r\n9\r\n"},
        {"1-11", "12345678901\r\n  987654321\r\n09876543210\r\n",
         "SERIAL\r\n12345678901\r\n987654321\r\n9876543210\r\n"},
        {"1-1", "7\r\nx\r\n0\r\n", "SERIAL\r\n7\r\n0\r\n0\r\n"},
    };
    for (const Case& c : cases) {
        ClScratch dir("serials");
        WriteFileBytes(dir.Path("data.asc"), c.data);
        WriteFileBytes(dir.Path("s.stp"),
                       std::string("START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\n"
                                   "START DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS ") +
                           c.columns + ",\r\nLIST CSV(H) $IOBS,\r\nFINISH DATA,\r\n");
        ChildRun run = RunScript(dir);
        std::string listing;
        for (const std::string& l : run.Lines())
            listing += l + "\n";
        EXPECT_EQ(WithoutMark(ReadFileBytes(dir.Path("s Report.csv"))), c.csv) << c.columns << "\n"
                                                                               << listing;
    }
}

TEST(OutputStatements, ValueFormatting) {
    struct Case {
        double value;
        int width, decimals, time;
        int cit, pnn, zbd;
        wchar_t cnz;
        const wchar_t* cells; // the field and the cell after it
    };
    const Case cases[] = {
        {1234.567, 10, 2, 0, 1, 0, 0, L'*', L"  1,234.57 "},
        {-0.5, 6, 1, 0, 0, 1, 1, L'*', L"  (0.5)"},
        {-0.5, 6, 1, 0, 0, 1, 0, L'*', L"   (.5)"},
        {0.004, 6, 2, 0, 0, 0, 0, L'*', L"     * "},
        {0.004, 6, 2, 0, 0, 0, 0, L'0', L"   .00 "},
        {0.004, 6, 2, 0, 0, 0, 1, L'0', L"  0.00 "},
        {3725, 10, 0, 1, 1, 0, 0, L'*', L"   1:02:05 "},
        {3725, 10, 0, 2, 1, 0, 0, L'*', L"      1:02 "},
        {123456, 4, 0, 0, 0, 0, 0, L'*', L"  >> "},
        {2.5, 3, 2, 0, 0, 0, 0, L'*', L"2.5 "}, // a decimal fewer to fit
    };
    int16_t* f = lpads->nSetfmtValue;
    const int16_t cit = f[19], pnn = f[89], zbd = f[146];
    for (const Case& c : cases) {
        f[19] = (int16_t)c.cit;
        f[89] = (int16_t)c.pnn;
        f[146] = (int16_t)c.zbd;
        std::wstring cells;
        const int rc = TXFORMATVALUE(c.value, &cells, c.width, c.decimals, false, L'-', c.cnz, L'?', c.time);
        EXPECT_EQ(cells, c.cells) << c.value;
        EXPECT_EQ(rc, cells.find(L">>") != std::wstring::npos ? 1 : 0) << c.value;
    }
    f[19] = cit;
    f[89] = pnn;
    f[146] = zbd;
    // Quotes doubled in place, cut to the buffer.
    wchar_t text[6] = L"a\"b\"c";
    EXPECT_EQ(TXQUOTEDOUBLE(text, 6), 5);
    EXPECT_STREQ(text, L"a\"\"b\"");
}

TEST(OutputStatements, CardImageRunReportsErrorsAndCounts) {
    // 1,000 records of two cards: record 28 fails both CHECKs, record 40 lacks card 2, record 500's
    // serial is faulty.
    std::string data;
    for (int i = 1; i <= 1000; ++i) {
        char line[100];
        const int q = i == 28 ? 3 : 1 + i % 2, r = i == 28 ? 2 : 1;
        if (i == 500)
            snprintf(line, sizeof line, " 5 0 1%d\r\n 5 0 2x%d\r\n", q, r);
        else if (i == 40)
            snprintf(line, sizeof line, "%05d1%d\r\n", i, q);
        else
            snprintf(line, sizeof line, "%05d1%d\r\n%05d2x%d\r\n", i, q, i, r);
        data += line;
    }
    ClScratch dir("deck");
    WriteFileBytes(dir.Path("deck.asc"), data);
    WriteFileBytes(dir.Path("s.stp"),
                   "START CONTROL,\r\n*Deck,\r\nC(A)=deck.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                   "SERIAL NUMBER IN COLUMNS 1-5,\r\nCARD NUMBERS 1,2 IN COLUMN 6,\r\n"
                   "DEFINE S $Q = $107/1-3,\r\nDEFINE S $R = $208/1-3,\r\n"
                   "CHECK 'Q is 1 or 2'. $Q/1..2,\r\nCHECK 'R is 1'. $R/1,\r\nFINISH DATA,\r\n");
    ChildRun run = RunScript(dir);
    std::string listing;
    for (const std::string& l : run.Lines())
        listing += l + "\n";
    const std::string report = WithoutMark(ReadFileBytes(dir.Path("s Report.txt")));
    const std::vector<std::string> r = Lines(report);
    ASSERT_GT(r.size(), 1u) << listing;
    EXPECT_EQ(r[0], "\f");
    EXPECT_EQ(r[1], " ZARPO  Deck," + std::string(75, ' ') + "      Page 1");
    const std::string pad(20, ' ');
    for (const std::string& line :
         {std::string(" Record 00028"), pad + " Q is 1 or 2 $Q is 3", pad + " R is 1 $R is 2",
          std::string("          Questionnaire rejected at line 57. Errors 2"), std::string(" Record 00040"),
          std::string(" End of data"), std::string(" Data lines read 1999"), std::string(" Records 1000")})
        EXPECT_TRUE(Has(r, line)) << line << "\n" << report;
    EXPECT_NE(report.find("F 277 Faulty serial number' 5 0 1"), std::string::npos) << report;
    EXPECT_NE(report.find("' position="), std::string::npos) << report;
    EXPECT_NE(listing.find("Write commands rejected 3"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Write commands accepted 997"), std::string::npos) << listing;
}

TEST(OutputStatements, OldNamesListFileNeverReplacesTheData) {
    // Under OLDNAMES the list output file of s.stp is s.csv: a run reading s.csv is refused and the
    // data file is left as it was.
    ClScratch dir("oldn");
    const std::string data = "000011012\r\n";
    WriteFileBytes(dir.Path("s.csv"), data);
    WriteFileBytes(dir.Path("s.stp"),
                   "START CONTROL,\r\nOLDNAMES,\r\nC(A)=s.csv,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                   "RECORD LENGTH 80,\r\nDEFINE I $N = $7-9,\r\nLIST CSV $N,\r\nFINISH DATA,\r\n");
    ChildRun run = RunScript(dir);
    std::string listing;
    for (const std::string& l : run.Lines())
        listing += l + "\n";
    EXPECT_NE(listing.find("152"), std::string::npos) << listing;
    EXPECT_EQ(ReadFileBytes(dir.Path("s.csv")), data);
}

// A record error met inside an output statement empties its pending line: the report and the list
// file get no half line, and the next statement shows as usual.
TEST(OutputStatements, RecordErrorInsideAStatementEmptiesItsLine) {
    for (int kind : {1, 7}) {
        StageRun r("pend");
        WriteFileBytes(r.Path("data.asc"), "00001\r\n");
        r.SetDataA({"data.asc"});
        lpads->nSetfmtStartValue[136 - 1] = 1; // VNL
        lpads->nSetfmtStartValue[137 - 1] = 1; // VWL
        StageSpec d("DATA");
        d.vars = {MakeVar("IOBS", VAR_INT64, 1, 1, 0, 64), MakeVar("xcntca", VAR_INTEGER, 5, 1, 0, 32)};
        d.sh.nWordsPerRecord = 6;
        d.sh.nIdfWords = 6;
        d.sh.nIdfVars = 2;
        d.sh.nRecordLength = 80;
        d.sh.nRecordMode = RECORD_LONG;
        d.sh.nWriteBack = 19999;
        d.sh.nDisplaySlots = 16;
        const double big = 1e19;
        int16_t bits[4];
        memcpy(bits, &big, 8);
        d.code.Read(OP_READ2, 1);
        d.code.Op(OP_OUTSTART)
            .Long(1)
            .Word(kind)
            .Word(0)
            .Word(0)
            .Word(0)
            .Op(OP_SHOWVAR)
            .Word(1)
            .Word(0)
            .Word(0);
        d.code.Op(OP_LOADRK).Word(bits[0]).Word(bits[1]).Word(bits[2]).Word(bits[3]).Op(OP_RTOA).Op(
            OP_OUTEND);
        d.code.Op(OP_OUTSTART)
            .Long(5)
            .Word(kind)
            .Word(0)
            .Word(0)
            .Word(0)
            .Op(OP_SHOWVAR)
            .Word(1)
            .Word(0)
            .Word(0);
        d.code.Op(OP_OUTEND).Op(OP_WRITEBACK).Op(OP_ENDRECORD);
        std::vector<StageSpec> stages = {d};
        WriteCompiled(r.Dir(), "s.stp", stages);
        EXPECT_EQ(r.Execute(), 0);
        EXPECT_TRUE(r.Listed("460")) << kind;
        std::string report;
        for (const std::string& l : r.Report())
            report += l + "\n";
        if (kind == 1) {
            size_t first = report.find("$IOBS is 0");
            ASSERT_NE(first, std::string::npos) << report;
            EXPECT_EQ(report.find("$IOBS is 0", first + 1), std::string::npos) << report;
        } else {
            EXPECT_EQ(WithoutMark(ReadFileBytes(r.Path("s Report.csv"))), "0\r\n") << report;
        }
    }
}

// Column counts and card pictures of column-binary cards: record 1 has 1 in column 10 and 1 and 3
// in column 11, record 2 has 2 in both.
TEST(OutputStatements, PunchColumnCountsAndCardPictures) {
    ClScratch dir("punch");
    WriteFileBytes(dir.Path("cards.cba"),
                   ReadFileBytes(std::string(ZARPO_SOURCE_DIR) + "/tests/keying/expected/cards.cba"));
    WriteFileBytes(dir.Path("s.stp"), "START CONTROL,\r\n*Cards,\r\nC(A)=cards.cba,\r\nFINISH CONTROL,\r\n"
                                      "START DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n"
                                      "PRINT B $10-11,\r\nCOUNT $10-11 'Punches',\r\nFINISH DATA,\r\n");
    ChildRun run = RunScript(dir);
    const std::string report = WithoutMark(ReadFileBytes(dir.Path("s Report.txt")));
    const std::vector<std::string> r = Lines(report);
    ASSERT_GT(r.size(), 1u) << run.output;
    const std::string pad(19, ' ');
    // One line per picture row: the punch rows of each column from the top down.
    std::vector<std::string> picture;
    for (const std::string& l : r)
        if (l.compare(0, 19, pad) == 0 && l.size() <= 21) picture.push_back(l);
    EXPECT_EQ(picture, (std::vector<std::string>{pad + "11", pad + " 3", pad + "22"})) << report;
    EXPECT_TRUE(Has(r, " Occurrences 2   Punches")) << report;
    EXPECT_TRUE(
        Has(r, "  COL      V     X     0     1     2     3     4     5     6     7     8     9    C0    C1"
               "    C2   C3+    SUM    NB   COL"))
        << report;
    const std::string z = "     -";
    EXPECT_TRUE(Has(r, "    10" + z + z + z + "     1     1" + z + z + z + z + z + z + z + z + "     2" + z +
                           z + "      2     2    10"))
        << report;
    EXPECT_TRUE(Has(r, "    11" + z + z + z + "     1     1     1" + z + z + z + z + z + z + z +
                           "     1     1" + z + "      3     2    11"))
        << report;
}

// LIST of a table after the tables are made: the cells by rows, and the values a list table found.
TEST(OutputStatements, ListOfATableShowsItsCellsAndValues) {
    ClScratch dir("ltab");
    WriteFileBytes(dir.Path("data.asc"), "000011012\r\n000022003\r\n000031012\r\n000042007\r\n");
    WriteFileBytes(dir.Path("s.stp"),
                   "START CONTROL,\r\n*Tables,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                   "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\nDEFINE S $Q = $6/1-2,\r\n"
                   "DEFINE I $N = $7-9,\r\nFINISH DATA,\r\nSTART TABLES,\r\nTABULATE #T1 = $Q * $Q,\r\n"
                   "TABULATE #TN = $N(5) *,\r\nFINISH TABLES,\r\nSTART MANIP,\r\nLIST #T1.#TN,\r\n"
                   "FINISH MANIP,\r\n");
    ChildRun run = RunScript(dir);
    const std::string report = WithoutMark(ReadFileBytes(dir.Path("s Report.txt")));
    const std::vector<std::string> r = Lines(report);
    const std::string pad(20, ' ');
    auto v = [](const char* text) { return std::string(14 - strlen(text), ' ') + text; };
    // Q is 1, 2, 1, 2: the total row and column first, 3 x 3 cells.
    const std::vector<std::string> expected = {
        pad + "  #T1",
        pad + "( " + v("4.000") + ", " + v("2.000") + ", " + v("2.000") + "),",
        pad + "( " + v("2.000") + ", " + v("2.000") + ", " + v(".000") + "),",
        pad + "( " + v("2.000") + ", " + v(".000") + ", " + v("2.000") + "),",
        pad + "  #TN",
        pad + "( " + v("12.000") + ", " + v("3.000") + ", " + v("7.000") + "),",
    };
    size_t at = 0;
    for (const std::string& line : expected) {
        while (at < r.size() && r[at] != line)
            ++at;
        EXPECT_LT(at, r.size()) << line << "\n" << report << run.output;
    }
    // A list of two rows met three values: the two it kept, and 188 for the one it had no room for.
    WriteFileBytes(dir.Path("t.stp"),
                   "START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                   "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\nDEFINE I $N = $7-9,\r\n"
                   "FINISH DATA,\r\nSTART TABLES,\r\nTABULATE #TN = $N(2) *,\r\nFINISH TABLES,\r\n"
                   "START MANIP,\r\nLIST #TN,\r\nFINISH MANIP,\r\n");
    run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" t.stp", 60000, dir.Dir().c_str());
    const std::vector<std::string> t = Lines(WithoutMark(ReadFileBytes(dir.Path("t Report.txt"))));
    EXPECT_TRUE(Has(t, pad + "( " + v("12.000") + ", " + v("3.000") + "),")) << run.output;
    EXPECT_NE(run.output.find("F 188 Too many values, too much data"), std::string::npos) << run.output;
}

// Codes of a multi-coded variable go on on the next line when the report's width is reached.
TEST(OutputStatements, LongMultiCodedValuesWrap) {
    std::string make = "MAKE $MM/1";
    for (int c = 2; c <= 30; ++c)
        make += "." + std::to_string(c);
    Outputs o = RunData("DEFINE M $MM(40),\r\n" + make + ",\r\nFORMAT=VWL,\r\nLIST $MM,\r\n", "00001\r\n",
                        "RPTSPL=60,\r\n");
    const std::vector<std::string> r = Lines(o.report);
    const std::string pad(20, ' ');
    size_t at = 0;
    while (at < r.size() && r[at] != pad + " $MM is 1;2;3;4;5;6;7;8;9;10;11;12;13;")
        ++at;
    ASSERT_LT(at + 2, r.size()) << o.report << o.listing;
    EXPECT_EQ(r[at + 1], pad + "14;15;16;17;18;19;20;21;22;23;24;25;26;");
    EXPECT_EQ(r[at + 2], pad + "27;28;29;30");
}

// Response texts read back from the label file: a text of two lines is one group of two items,
// shown joined.
TEST(OutputStatements, LabelItemsOfTwoLinesAreOneGroup) {
    Outputs o = RunData("DEFINE S $Q = $6/1-2,\r\nV $Q='Very*good;Poor',\r\nFORMAT=VWL,\r\nLIST &$Q,\r\n",
                        "000011\r\n000022\r\n");
    const std::vector<std::string> r = Lines(o.report);
    const std::string pad(20, ' ');
    EXPECT_TRUE(Has(r, pad + " $Q is 1 Very good")) << o.report << o.listing;
    EXPECT_TRUE(Has(r, pad + " $Q is 2 Poor")) << o.report;
}

// A label item of 600 bytes in the label file keeps its first 512.
TEST(OutputStatements, OverlongLabelItemIsCut) {
    StageRun r("item");
    WriteFileBytes(r.Path("data.asc"), "00001\r\n");
    r.SetDataA({"data.asc"});
    StageSpec d("DATA");
    d.vars = {MakeVar("IOBS", VAR_INT64, 1, 1, 0, 64), MakeVar("xcntca", VAR_INTEGER, 5, 1, 0, 32)};
    d.sh.nWordsPerRecord = 6;
    d.sh.nIdfWords = 6;
    d.sh.nIdfVars = 2;
    d.sh.nRecordLength = 80;
    d.sh.nRecordMode = RECORD_LONG;
    d.sh.nWriteBack = 19999;
    d.sh.nDisplaySlots = 8;
    const int32_t at = ILF_HEADER_SIZE + 1;
    d.code.Read(OP_READ2, 1).Op(OP_OUTSTART).Long(1).Word(1).Word(0).Word(0).Word(0);
    d.code.Op(OP_LISTLABELS).Long(at).Op(OP_OUTEND).Op(OP_WRITEBACK).Op(OP_ENDRECORD);
    std::vector<StageSpec> stages = {d};
    WriteCompiled(r.Dir(), "s.stp", stages);
    // The set: "%H", one item of 512 a's and 88 b's, the end of the set.
    std::string set = "%H2*";
    set += std::string("\x58\x02", 2) + std::string(512, 'a') + std::string(88, 'b') + "%E";
    const std::string ilf = r.Path("kfile\\s.ilf");
    WriteFileBytes(ilf, ReadFileBytes(ilf) + set);
    EXPECT_EQ(r.Execute(), 0);
    const std::vector<std::string> report = r.Report();
    EXPECT_TRUE(Has(report, std::string(20, ' ') + " " + std::string(512, 'a'))) << report.size();
}

// Under OLDNAMES the tables CSV of s.stp would be s.csv, the list output of its LIST CSV: the print
// phase leaves the list output as it is and names the file.
TEST(OutputStatements, OldNamesTablesCsvKeepsTheListOutput) {
    ClScratch dir("oldl");
    WriteFileBytes(dir.Path("data.asc"), "000011012\r\n000022003\r\n");
    WriteFileBytes(dir.Path("s.stp"),
                   "START CONTROL,\r\nOLDNAMES,\r\nCSV2,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\n"
                   "START DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n"
                   "DEFINE S $Q = $6/1-2,\r\nDEFINE I $N = $7-9,\r\nLIST CSV $N,\r\n"
                   "FINISH DATA,\r\nSTART TABLES,\r\nTABULATE #T1 = $Q * $Q,\r\n"
                   "FINISH TABLES,\r\n");
    ChildRun run = RunScript(dir);
    EXPECT_EQ(WithoutMark(ReadFileBytes(dir.Path("s.csv"))), "12\r\n3\r\n") << run.output;
    EXPECT_NE(run.output.find("duplicate usage"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("s.csv"), std::string::npos) << run.output;
}

// Under INFO the memory plan lists each block of a stage: for W .IDF words a record (5 in this run,
// the write-back buffer's 14 bytes less 4, halved) idf buffers of (W + W / 8191 + 3) x 2 bytes, a third of W
// x 2 + 4 in TABLES; with WRITE MARK(3) four hold levels of 4 bytes in each write mark and a write-back
// buffer of W x 2 + 4; a hold area of 80 columns x 2 for each data file named.
TEST(OutputStatements, MemoryPlanUnderInfo) {
    ClScratch dir("info");
    std::string data;
    for (int i = 1; i <= 8; ++i) {
        char line[40];
        snprintf(line, sizeof line, "%05d%d%03d\r\n", i, i % 2 + 1, i);
        data += line;
    }
    WriteFileBytes(dir.Path("data.asc"), data);
    WriteFileBytes(
        dir.Path("s.stp"),
        "START CONTROL,\r\n*Info run,\r\nINFO,\r\nC(A)=data.asc,\r\nC(B)=data.asc,\r\nFINISH CONTROL,\r\n"
        "START DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\nDEFINE S $Q = $6/1-3,\r\n"
        "WRITE MARK(3),\r\nWRITE BACK,\r\nFINISH DATA,\r\nSTART TABLES,\r\nTABULATE #T1 = $Q * $Q,\r\n"
        "FINISH TABLES,\r\n");
    ChildRun run = RunScript(dir);
    std::vector<std::string> plan;
    for (const std::string& l : run.Lines()) {
        size_t at = l.find("Bytes allocated to ");
        if (at == std::string::npos) continue;
        const std::string what = l.substr(at + 19);
        if (what.find("hold area") != std::string::npos || what.find("idf buffer") != std::string::npos ||
            what.find("write") != std::string::npos)
            plan.push_back(what);
    }
    EXPECT_EQ(plan, (std::vector<std::string>{"idf buffer 1 16", "idf buffer 2 16", "write mark 1 16",
                                              "write mark 2 16", "write back buffer 14",
                                              "data (A) hold area 160", "data (B) hold area 160",
                                              "idf buffer 1 16", "idf buffer 2 16", "idf buffer 3 14"}))
        << run.output;
}
