// The print phase over the internal files of a run: the text table pages and the phase's failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cl/run/cl_messages.h"
#include "cl/print/pr_print.h"
#include "print_phase_fixture.h"
#include "support/box_host.h"

namespace {

// Runs the whole print phase over written files and checks the text tables, the log and, in some
// tests, the index, contents and CSV files. A test describes its tables, changes their formats or
// cells, writes the files and calls Print, and reads the outputs after that. A second run in the
// same test either takes a fresh folder and opens the log again, since Print closes it, or goes
// through Again.
TEST_F(PrintPhase, OneTableByteForByte) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.formats = {{FMT_SPL, 60}};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    // SPL 60 makes the page 60 wide, so "Page 1" follows 54 blanks. Labels take 24 places and each
    // column 6. The percentages are of the column total and rounded: Four has 12 of 50, which is
    // 24%, and 8 of 30, which is 27%.
    std::string expected = "\f\r\n" + Line("                                                      Page 1") +
                           Line("Table T1") + Line("") + Line("Question 1") + Line("") +
                           Line("                         Total   Yes    No Maybe") + Line("") +
                           Line("Total                      100    50    30    20") + Line("") +
                           Line("One                         10     5     3     2") +
                           Line("                            10%   10%   10%   10%") + Line("") +
                           Line("Two                         20    10     6     4") +
                           Line("                            20%   20%   20%   20%") + Line("") +
                           Line("Three                       30    15     9     6") +
                           Line("                            30%   30%   30%   30%") + Line("") +
                           Line("Four                        25    12     8     5") +
                           Line("                            25%   24%   27%   25%") + Line("") +
                           Line("Five                        15     8     4     3") +
                           Line("                            15%   16%   13%   15%");
    EXPECT_EQ(Tables(), expected);
    EXPECT_NE(Log().find("print phase completed"), std::string::npos);
}

TEST_F(PrintPhase, FortranStyleAndContinuedPages) {
    lpads->cPrintStyle = 'F';
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    // LPP 14 is too short for five rows with their percentages, so the table must run on to a
    // second page.
    t.formats = {{FMT_SPL, 60}, {FMT_LPP, 14}};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::string b = Tables();
    // Style F puts a control character before each line: a bare 1 starts a page, and an ordinary
    // text line begins with a blank.
    EXPECT_EQ(b.substr(0, 3), "1\r\n");
    EXPECT_NE(b.find(" Table T1\r\n"), std::string::npos);
    // The second page repeats the headings with the continuation text.
    size_t second = b.find("1\r\n", 3);
    ASSERT_NE(second, std::string::npos) << b;
    EXPECT_NE(b.find(" Table T1 (continuation)\r\n", second), std::string::npos) << b;
    EXPECT_NE(b.find("Total   Yes    No Maybe", second), std::string::npos);
    for (size_t at = 0, lines = 0, page = 0; at < b.size(); ++at)
        if (b[at] == '\n') {
            ++lines;
            // A page ends before the next bare 1 or at the end of the text. Ordinary lines start
            // with a blank, so a figure in a row cannot pass for a page start.
            if (b.compare(at + 1, 3, "1\r\n") == 0 || at + 1 == b.size()) {
                EXPECT_LE(lines, 15u) << "page " << page; // the page start line and LPP lines
                lines = 0;
                ++page;
            }
        }
}

TEST_F(PrintPhase, ShortPagesMeanNoPageBreaks) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    // Five lines cannot hold the heading block and a row. The table must then come out whole on
    // one page instead of breaking again and again.
    t.formats = {{FMT_LPP, 5}};
    files.Write({t});
    ASSERT_EQ(Print(), 0);
    std::string b = Tables();
    // Searched from 1, because the first page's own form feed stands at 0.
    EXPECT_EQ(b.find('\f', 1), std::string::npos);
    EXPECT_NE(b.find("Five"), std::string::npos);
}

TEST_F(PrintPhase, OverflowAndDroppedDecimalsAreReported) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.formats = {{FMT_CLW, 5}, {FMT_RTV, 0}, {FMT_DPT, 1}, {FMT_DPL, 0}};
    // Each row has four cells, so row One starts at index 4, and 5 and 6 are its Yes and No.
    t.cells[5] = 123456; // two cells too wide
    t.cells[6] = 234567;
    files.Write({t});
    ASSERT_EQ(Print(), 0);
    std::string text = Log();
    EXPECT_NE(text.find("Table #T1 output as T1, value too big, 2 occurences"), std::string::npos) << text;
    EXPECT_NE(Tables().find("   >>"), std::string::npos);
    // Decimals dropped instead: counted once per shortened number.
    ClScratch other("print2");
    PrintRunFiles again(run.get(), other.Dir());
    // 123456.0 takes 8 places and the column has 7: without its decimal the number fits, and one
    // occurrence is counted. The other wide cell is set back to 6 so that it adds none.
    t.formats = {{FMT_CLW, 7}, {FMT_RTV, 0}, {FMT_DPT, 1}, {FMT_DPL, 1}};
    t.cells[6] = 6;
    again.Write({t});
    // Print has closed the log. CREATE_ALWAYS empties it, so what is found below comes from the
    // second run.
    run->hLog = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_EQ(Print(), 0);
    EXPECT_NE(Log().find("Table #T1 output as T1, decimal places discarded, 1 occurences"),
              std::string::npos);
}

TEST_F(PrintPhase, BlankTableUnderBtsWritesNothing) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    // The totals are cleared as well, so no cell is left that differs from 0.
    t.cells.assign(t.cells.size(), 0);
    t.formats = {{FMT_BTS, 1}};
    files.Write({t});
    ASSERT_EQ(Print(), 0);
    EXPECT_NE(Log().find("Table #T1 suppressed under BTS"), std::string::npos);
    EXPECT_EQ(Tables().find("Table T1"), std::string::npos);
}

TEST_F(PrintPhase, ColumnPagesRepeatTheTotalColumn) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t;
    t.name = "WIDE";
    t.rows = {"Row"};
    for (int c = 1; c <= 12; ++c)
        t.cols.push_back("C" + std::to_string(c));
    t.cols[4] = "Five+?+";
    // Two rows by 13 columns, the totals among them. One page cannot take them at SPL 60: 24 for
    // the label and 13 x 6 make 102.
    t.cells.assign(2 * 13, 1);
    t.formats = {{FMT_SPL, 60}, {FMT_RTV, 0}};
    files.Write({t});
    ASSERT_EQ(Print(), 0);
    std::string b = Tables();
    size_t second = b.find('\f', 1);
    ASSERT_NE(second, std::string::npos);
    // The total column opens the second page again and Five follows it directly; its +?+ mark must
    // not show on either page.
    EXPECT_NE(b.find("Total  Five", second), std::string::npos) << b;
    EXPECT_EQ(b.find("+?+"), std::string::npos);
    // "<P" starts a column page at once.
    ClScratch other("print3");
    PrintRunFiles again(run.get(), other.Dir());
    TableSpec p = T1();
    p.cols.clear();
    // With 'P' on No the first page ends after Yes, and Total heads both pages.
    p.colItems = {{"Yes", {}}, {"No", {Ctl('P')}}, {"Maybe", {}}};
    again.Write({p});
    run->hLog = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_EQ(Print(), 0);
    std::string q = ReadFileBytes(other.Path("t1 Tables.txt"));
    EXPECT_NE(q.find("Total   Yes\r\n"), std::string::npos) << q;
    EXPECT_NE(q.find("Total    No Maybe\r\n"), std::string::npos);
}

// One way to spoil the internal files, with the log text that must answer it. The values are
// handed to the matching switches of PrintRunFiles before Write; noTables writes an empty table
// list instead.
struct Failure {
    const char* what;
    int errorLevel;
    int itfDelta;
    bool magic;
    size_t cut;
    bool noTables;
    const char* logged;
};

TEST_F(PrintPhase, BadInternalFilesFailTheRun) {
    // Each case departs from good files in one point. The cut at 100 bytes leaves the 40-byte tag
    // whole, so that failure comes from reading on and not from the tag.
    Failure cases[] = {
        {"compile level", 2, 0, true, 0, false, "142 Cannot proceed, compilation failed"},
        {"itf count", 0, 1, true, 0, false, ".ITF (#)"},
        {"itf magic", 0, 0, false, 0, false, "Unable to read the above file"},
        {"itf cut", 0, 0, true, 100, false, "Unable to read from the file shown above"},
        {"no tables", 0, 0, true, 0, true, "216 No tables with selected CL script"},
    };
    int i = 0;
    for (const Failure& f : cases) {
        // A folder for each case keeps the files and outputs of the one before out of its way.
        ClScratch d(("fail" + std::to_string(i++)).c_str());
        // The case before left CL_FAILED here. Without the reset the check below could pass on the
        // old value.
        run->nStop = 0;
        if (run->hLog != INVALID_HANDLE_VALUE) CloseHandle(run->hLog);
        run->hLog =
            CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        PrintRunFiles files(run.get(), d.Dir());
        files.errorLevel = (int16_t)f.errorLevel;
        files.itfTablesDelta = f.itfDelta;
        files.itfMagic = f.magic;
        files.itfCut = f.cut;
        std::vector<TableSpec> tables;
        if (!f.noTables) tables.push_back(T1());
        files.Write(tables);
        EXPECT_EQ(Print(), -1) << f.what;
        EXPECT_EQ(run->nStop, CL_FAILED) << f.what;
        EXPECT_NE(Log().find(f.logged), std::string::npos) << f.what << "\n" << Log();
        std::string b = ReadFileBytes(d.Path("t1 Tables.txt"));
        // A failed run must not leave the table's title in the tables file.
        EXPECT_EQ(b.find("Table T1"), std::string::npos) << f.what;
    }
    // The last case left the run marked as failed; the mark is taken back before TearDown.
    run->nStop = 0;
}

TEST_F(PrintPhase, ControlFileWithoutItsTag) {
    PrintRunFiles files(run.get(), dir.Dir());
    files.Write({T1()});
    // Opened only to learn the .ICF name, and closed again before the file is changed on disk.
    OpenInternalFileCL(run.get(), KFILE_ICF, 0);
    std::string name = run->szInternal[0];
    CloseInternalFileCL(run.get(), KFILE_ICF);
    std::string icf = ReadFileBytes(name);
    // Overwrites four bytes inside the 16-byte tag and keeps the length, so the tag alone is
    // wrong.
    icf.replace(8, 4, "XXXX");
    PutFile(name, icf);
    EXPECT_EQ(Print(), -1);
    EXPECT_NE(Log().find("Unable to read the above file"), std::string::npos);
    EXPECT_NE(Log().find("t1.icf"), std::string::npos);
}

TEST_F(PrintPhase, UnwritableTablesFile) {
    PrintRunFiles files(run.get(), dir.Dir());
    files.Write({T1()});
    // A directory of that name stands in the way, so the tables file cannot be created while the
    // internal files are all in order.
    CreateDirectoryA(dir.Path("t1 Tables.txt").c_str(), nullptr);
    EXPECT_EQ(Print(), -1);
    EXPECT_EQ(run->nStop, CL_FAILED);
    EXPECT_NE(Log().find("t1 Tables.txt"), std::string::npos);
    EXPECT_NE(Log().find("Unable to write to the file shown above"), std::string::npos) << Log();
    RemoveDirectoryA(dir.Path("t1 Tables.txt").c_str());
    run->nStop = 0;
}

TEST_F(PrintPhase, IndexLinesAndContents) {
    lpads->bInx = 1;
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec a = T1(), b = T1();
    b.name = "T2";
    files.Write({a, b});
    ASSERT_EQ(Print(), 0);
    std::string inx = ReadFileBytes(dir.Path("t1 Index.txt"));
    // The name is filled to 8 places and the identification to 20, so the blanks in the expected
    // text matter.
    EXPECT_NE(inx.find(" pt #T1       (id='T1                  ') (f=spn1),\r\n"), std::string::npos) << inx;
    EXPECT_NE(inx.find(" pt #T2       (id='T2                  ') (f=spn2),\r\n"), std::string::npos) << inx;
    std::string toc = ReadFileBytes(dir.Path("t1 Contents.txt"));
    EXPECT_NE(toc.find("Table of contents"), std::string::npos) << toc;
    EXPECT_NE(toc.find("Table T2"), std::string::npos);
    lpads->bInx = 0;
}

TEST_F(PrintPhase, HeadingMovesDownWithItsFirstRow) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.rows.clear();
    // Group is a heading of kind 3 and has no cells, so the five rows still match the cells of T1.
    t.rowItems = {{"One", {}}, {"Two", {}}, {"Three", {}}, {"Group", {}, 3}, {"Four", {}}, {"Five", {}}};
    t.formats = {{FMT_SPL, 60}, {FMT_LPP, 19}};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::string b = Tables();
    size_t second = b.find('\f', 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(b.find("Three"), second);
    EXPECT_GT(b.find("Group\r\n"), second) << b;
    EXPECT_GT(b.find("Four"), b.find("Group"));
}

TEST_F(PrintPhase, SeventeenHeadingLinesKeepSixteen) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    std::string tall;
    // Builds L01*L02 and so on up to L17, one heading of 17 lines. The leading zero keeps the
    // names equally long, so a search for one cannot hit part of another.
    for (int i = 1; i <= 17; ++i)
        tall += (i > 1 ? "*" : "") + std::string(i < 10 ? "L0" : "L") + std::to_string(i);
    t.cols[0] = tall;
    files.Write({t});
    ASSERT_EQ(Print(), 0);
    // The run goes on after the message: the first sixteen lines are printed and the last is left
    // out.
    EXPECT_NE(Log().find("422 Too many lines of text"), std::string::npos) << Log();
    std::string b = Tables();
    EXPECT_NE(b.find("L16\r\n"), std::string::npos);
    EXPECT_EQ(b.find("L17"), std::string::npos);
}

TEST_F(PrintPhase, OverflowValuesListedBelowCountAgainstThePage) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    for (double& v : t.cells)
        v *= 10000000; // every count overflows its five places
    // PNL lists the values that overflow below the row, and these extra lines must be counted
    // against the 20 of LPP. The total of 100 x 10000000 appears there as 1000000000.0.
    t.formats = {{FMT_SPL, 60}, {FMT_LPP, 20}, {FMT_PNL, 1}, {FMT_RTV, 0}};
    files.Write({t});
    ASSERT_EQ(Print(), 0);
    std::string b = Tables();
    EXPECT_NE(b.find("1000000000.0 500000000.0 300000000.0 200000000.0\r\n"), std::string::npos) << b;
    size_t lines = 0;
    for (size_t at = 0; at < b.size(); ++at) {
        // The count starts again at each form feed. The line that holds the form feed is counted
        // too, so a full page has 1 + 20 = 21.
        if (b[at] == '\f') lines = 0;
        if (b[at] == '\n') {
            EXPECT_LE(++lines, 21u) << "no page longer than LPP";
        }
    }
}

TEST_F(PrintPhase, PrintStageChoosesOrderIdentifiersAndFormats) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec a = T1(), b = T1();
    b.name = "T2";
    // Builds one table record: 201, the name in four words, the identification in ten, the number
    // of format words and then those words. Names are filled with blanks, as in the table
    // directory.
    auto record = [](const char* name, const char* ident, std::vector<int16_t> pairs) {
        std::vector<int16_t> w = {201};
        char n[8], id[20];
        memset(n, ' ', 8);
        memcpy(n, name, strlen(name));
        memset(id, ' ', 20);
        memcpy(id, ident, strlen(ident));
        for (int i = 0; i < 4; ++i)
            w.push_back((int16_t)((uint8_t)n[2 * i] | ((uint8_t)n[2 * i + 1] << 8)));
        for (int i = 0; i < 10; ++i)
            w.push_back((int16_t)((uint8_t)id[2 * i] | ((uint8_t)id[2 * i + 1] << 8)));
        w.push_back((int16_t)pairs.size());
        w.insert(w.end(), pairs.begin(), pairs.end());
        return w;
    };
    files.stageName = "PRINT";
    // The name is given in lower case and must still find T2. T2 comes first here and second in
    // the directory, so the printed order shows that the stage is followed.
    std::vector<int16_t> code = record("t2", "Second", {FMT_SPL, 60});
    std::vector<int16_t> more = record("T1", "First", {});
    code.insert(code.end(), more.begin(), more.end());
    // 110 stands once, after the last table record.
    code.push_back(110);
    files.printCode = code;
    files.Write({a, b});
    ASSERT_EQ(Print(), 0) << Log();
    std::string out = Tables();
    size_t second = out.find("Table Second\r\n"), first = out.find("Table First\r\n");
    ASSERT_NE(second, std::string::npos) << out;
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(second, first);
    EXPECT_NE(out.find(std::string(54, ' ') + "Page 1\r\n"), std::string::npos)
        << "SPL 60 from the print stage";
    // A table the directory does not hold.
    ClScratch other("stage2");
    PrintRunFiles again(run.get(), other.Dir());
    again.stageName = "PRINT";
    again.printCode = record("T9", "x", {});
    again.printCode.push_back(110);
    again.Write({a});
    run->hLog = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The missing table is reported in the log only; the phase itself still returns 0.
    ASSERT_EQ(Print(), 0);
    EXPECT_NE(Log().find("037 Table not found"), std::string::npos) << Log();
}

TEST(PrintCodes, MissingUnderlineTextPrintsDashes) {
    auto pc = std::make_unique<PrComm>();
    auto c = std::make_unique<PrCompose>();
    pc->compose = c.get();
    PrPart part{};
    c->width = 40;
    PR_ComposeReset(c.get());
    // No special texts have been loaded into pc, so code 50 has to come up with the dashes by
    // itself.
    EXPECT_EQ(PR_RunPrintCode(pc.get(), &part, 50), 0);
    wchar_t text[16];
    PR_LineText(c.get(), 0, text, 16);
    EXPECT_STREQ(text, L"---");
}

TEST_F(PrintPhase, ContinuedTablePrintsItsRowsUnderItsOwnFormats) {
    // The rows of a table continued below another take the continuation's own figure formats.
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec a = T1(), c = T1();
    a.formats = {{FMT_RTV, 1}, {FMT_DPR, 1}};
    c.name = "T3";
    c.rows = {"Six", "Seven"};
    c.cells = {9, 3, 3, 3, 4, 1, 1, 2, 5, 2, 2, 1};
    // Two decimals here against one in T1 make it visible whose formats a row was printed with.
    c.formats = {{FMT_CON, 1}, {FMT_RTV, 1}, {FMT_DPR, 2}};
    files.Write({a, c});
    // The tables CSV too, with its figures rounded to the decimals asked for (option R).
    lpads->nCsvTables = 3;
    lpads->bCsvOption[PR_OPT_R] = 1;
    ASSERT_EQ(Print(), 0) << Log();
    // Put back by hand, since the assignments in SetUp do not cover these two settings and later
    // tests use the same lpads.
    lpads->nCsvTables = 0;
    lpads->bCsvOption[PR_OPT_R] = 0;
    std::string csv = ReadFileBytes(dir.Path("t1 Tables.csv"));
    EXPECT_NE(csv.find("\"PV\",,10.0%,10.0%,10.0%,10.0%\r\n"), std::string::npos) << csv;
    // The percentages rest on T3's own totals, although its total row is not what T1 shows: 4 of 9
    // is 44.44%, 1 of 3 is 33.33% and 2 of 3 is 66.67%.
    EXPECT_NE(csv.find("\"PV\",,44.44%,33.33%,33.33%,66.67%\r\n"), std::string::npos) << csv;
    std::string out = Tables();
    size_t six = out.find("Six");
    ASSERT_NE(six, std::string::npos) << out;
    EXPECT_NE(out.substr(0, six).find("10.0%"), std::string::npos) << out;
    // Two decimals before Six would mean that T3's formats had reached the rows of T1.
    EXPECT_EQ(out.substr(0, six).find("10.00%"), std::string::npos) << out;
    EXPECT_NE(out.find("44.44%", six), std::string::npos) << out;
}

TEST_F(PrintPhase, JuxtaposedAndContinuedTables) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec a = T1(), b = T1(), c = T1();
    // RLW 10 makes the label 10 wide: with eight columns of 6, a line takes 58 of the 80 places.
    a.formats = {{FMT_SPL, 80}, {FMT_RTV, 0}, {FMT_RLW, 10}};
    b.name = "T2";
    b.formats = {{FMT_JUX, 1}};
    // Doubled so that the figures of T2 can be told from those of T1 in the joined line.
    for (double& v : b.cells)
        v *= 2;
    c.name = "T3";
    c.rows = {"Six", "Seven"};
    c.cells = {9, 3, 3, 3, 4, 1, 1, 2, 5, 2, 2, 1};
    files.Write({a, b, c});
    lpads->nCsvTables = 3;
    ASSERT_EQ(Print(), 0) << Log();
    lpads->nCsvTables = 0;
    std::string out = Tables();
    // The tables CSV holds both parts side by side as well.
    std::string csv = ReadFileBytes(dir.Path("t1 Tables.csv"));
    EXPECT_NE(csv.find("\"CL\",,\"Total\",\"Yes\",\"No\",\"Maybe\",\"Total\",\"Yes\",\"No\",\"Maybe\"\r\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\"RW\",\"One\",10,5,3,2,20,10,6,4\r\n"), std::string::npos) << csv;
    // T1 and T2 side by side; T3 starts its own group.
    EXPECT_NE(out.find("           Total   Yes    No Maybe Total   Yes    No Maybe\r\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("One           10     5     3     2    20    10     6     4\r\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Table T2"), std::string::npos);
    EXPECT_NE(out.find("Table T3"), std::string::npos);
    // A CON table after a JUX row begins a second grid row that nothing completes: message 99, and none
    // of the three is printed.
    ClScratch gap("gap");
    PrintRunFiles openRow(run.get(), gap.Dir());
    // b keeps its JUX, so the grid would have T1 and T2 above and T3 alone below.
    c.formats = {{FMT_CON, 1}};
    openRow.Write({a, b, c});
    run->hLog = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_EQ(Print(), 0);
    EXPECT_NE(Log().find("Internal error."), std::string::npos) << Log();
    EXPECT_EQ(ReadFileBytes(gap.Path("t1 Tables.txt")).find("Table T"), std::string::npos);
    // A table that continues another below it: its rows under the first, one title.
    ClScratch other("con");
    PrintRunFiles again(run.get(), other.Dir());
    // c still has the CON set above; only T1 gets a new format list, and b takes no part.
    a.formats = {{FMT_RTV, 0}};
    again.Write({a, c});
    run->hLog = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_EQ(Print(), 0);
    std::string con = ReadFileBytes(other.Path("t1 Tables.txt"));
    EXPECT_EQ(con.find("Table T3"), std::string::npos) << con;
    size_t five = con.find("Five"), six = con.find("Six");
    ASSERT_NE(six, std::string::npos);
    EXPECT_LT(five, six);
    EXPECT_EQ(con.find('\f', five), std::string::npos) << "one page";
    // Both CON and JUX on one table: refused with 805.
    ClScratch third("both");
    PrintRunFiles both(run.get(), third.Dir());
    // With both flags the table cannot be placed in the group. It is printed on its own, so its
    // title must appear and the phase must still return 0.
    b.formats = {{FMT_JUX, 1}, {FMT_CON, 1}};
    both.Write({a, b});
    run->hLog = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_EQ(Print(), 0);
    EXPECT_NE(Log().find("Faulty use of CON or JUX on the above table."), std::string::npos) << Log();
    EXPECT_NE(ReadFileBytes(third.Path("t1 Tables.txt")).find("Table T2"), std::string::npos);
}

TEST_F(PrintPhase, JobFooterAndFootnoteStayWithinThePage) {
    PrintRunFiles files(run.get(), dir.Dir());
    // Replaces special text 21, a blank by default, which supplies the footer line of each page
    // here.
    files.specials = {{21, "End of page"}};
    TableSpec t = T1();
    t.ft = "A note";
    t.formats = {{FMT_LPP, 16}, {FMT_SPL, 60}};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::string b = Tables();
    std::vector<std::string> pages;
    size_t from = 0;
    // Cuts the file at its form feeds. The search starts one past from, or it would find the same
    // page again.
    for (size_t at; (at = b.find('\f', from + 1)) != std::string::npos; from = at)
        pages.push_back(b.substr(from, at - from));
    pages.push_back(b.substr(from));
    ASSERT_GE(pages.size(), 2u) << b;
    for (const std::string& page : pages) {
        size_t lines = 0;
        for (char ch : page)
            lines += ch == '\n';
        EXPECT_EQ(lines, 17u) << page; // the page start and 16 lines, the footer on the last
        EXPECT_NE(page.find("A note\r\n"), std::string::npos) << page;
        // The 11 characters of the footer and the line end make 13, so nothing may follow it on
        // the page.
        EXPECT_EQ(page.substr(page.size() - 13), "End of page\r\n") << page;
    }
}

TEST_F(PrintPhase, TotalsAtTheBottomMarksAndFigureDescriptions) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.rows = {"One"};
    // Keeps the total row and One: 2 rows x 4 columns.
    t.cells.resize(8);
    // At SPL 60 the descriptions expected below end at the right edge: 44 blanks and 16
    // characters, then 42 and 18.
    t.formats = {{FMT_SPL, 60}, {FMT_TPC, 1}, {FMT_UCB, 1}, {FMT_PCB, 1}};
    files.Write({t});
    ASSERT_EQ(Print(), 0);
    std::string b = Tables();
    // The figure descriptions end the heading block; "-" under the totals, "%" at each column's end.
    EXPECT_NE(b.find("Question 1\r\n" + std::string(44, ' ') + "Absolute figures\r\n" + std::string(42, ' ') +
                     "Column percentages\r\n"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("Total                      100    50    30    20\r\n"
                     "                          ----  ----  ----  ----\r\n"
                     "                             %     %     %     %\r\n"),
              std::string::npos)
        << b;
    ClScratch other("ttb");
    PrintRunFiles again(run.get(), other.Dir());
    t.formats = {{FMT_SPL, 60}, {FMT_TTB, 1}};
    again.Write({t});
    run->hLog = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_EQ(Print(), 0);
    std::string ttb = ReadFileBytes(other.Path("t1 Tables.txt"));
    // The label is searched with six blanks after it, because the column heading Total has only
    // three before Yes and stands above the rows in either case.
    EXPECT_LT(ttb.find("One "), ttb.find("Total      "));
}

TEST_F(PrintPhase, TotalColumnNotRepeatedUnderTtr) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t;
    t.name = "WIDE";
    t.rows = {"Row"};
    for (int c = 1; c <= 12; ++c)
        t.cols.push_back("C" + std::to_string(c));
    t.cells.assign(2 * 13, 1);
    // TTR puts the total column behind C12, so it has to wait for the page that holds C12.
    t.formats = {{FMT_SPL, 60}, {FMT_RTV, 0}, {FMT_TTR, 1}};
    files.Write({t});
    ASSERT_EQ(Print(), 0);
    std::string b = Tables();
    size_t second = b.find('\f', 1);
    ASSERT_NE(second, std::string::npos);
    // The first and the last hit agree when there is just one Total up to the second page. That
    // one is the label of the total row.
    EXPECT_EQ(b.find("Total"), b.rfind("Total", second)) << b; // not on the first column page's front
    EXPECT_NE(b.find("   C12 Total\r\n", second), std::string::npos) << b;
    // A column heading would have a blank before it. The row label starts its line and is not
    // matched.
    EXPECT_EQ(b.substr(0, second).find(" Total "), std::string::npos);
}

TEST_F(PrintPhase, ContentsEntriesAreNeverSplit) {
    PrintRunFiles files(run.get(), dir.Dir());
    std::vector<TableSpec> tables;
    for (int i = 1; i <= 6; ++i) {
        TableSpec t = T1();
        t.name = "T" + std::to_string(i);
        // The stars split the title into three lines, so each contents entry has several lines
        // that a page break could separate.
        t.it = "Title of table " + std::to_string(i) + "*second line*third line";
        // A page of 16 lines holds the heading block, the total row, one row and the notes' room.
        t.formats = {{FMT_LPP, 16}};
        tables.push_back(t);
    }
    files.Write(tables);
    ASSERT_EQ(Print(), 0) << Log();
    std::string toc = ReadFileBytes(dir.Path("t1 Contents.txt"));
    std::vector<std::string> pages;
    size_t from = 0;
    for (size_t at; (at = toc.find('\f', from + 1)) != std::string::npos; from = at)
        pages.push_back(toc.substr(from, at - from));
    pages.push_back(toc.substr(from));
    // On a single page nothing could be split, and the checks below would pass without testing
    // anything.
    ASSERT_GE(pages.size(), 2u) << toc;
    int entries = 0;
    for (const std::string& page : pages) {
        size_t lines = 0;
        for (char ch : page)
            lines += ch == '\n';
        EXPECT_LE(lines, 17u) << page;
        for (size_t at = 0; (at = page.find("Table T", at)) != std::string::npos; ++at) {
            ++entries;
            // Searches from the entry to the end of its page. A split entry would be the last on
            // its page, so no third line would follow it.
            EXPECT_NE(page.find("third line", at), std::string::npos) << "entry split:\n" << page;
        }
    }
    // Six over all pages: no entry may be lost or repeated at a page break.
    EXPECT_EQ(entries, 6);
}

TEST_F(PrintPhase, UnweightedRowAndColumnOfAWeightedTable) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.rows = {"One"};
    t.cells = {100, 50, 30, 20, 10, 5, 3, 2};
    t.sets2 = {80, 40, 25, 15, 9, 4, 3, 2}; // unweighted counts
    t.cellKind = 4;
    // UNC 1 adds the Unweighted column, which is filled from sets2 while the other columns come
    // from cells, so One shows 9 and then 10. With CLW 10 a column takes 11 places, its gap
    // included.
    t.formats = {{FMT_SPL, 90}, {FMT_CLW, 10}, {FMT_UNC, 1}, {FMT_RTV, 0}};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::string b = Tables();
    EXPECT_NE(b.find("                         Unweighted      Total        Yes         No      Maybe\r\n"),
              std::string::npos)
        << b;
    // This row is taken from sets2 throughout: 80, 40, 25 and 15. Its total of 80 stands both in
    // the Unweighted column and under Total.
    EXPECT_NE(b.find("Unweighted row                   80         80         40         25         15\r\n"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("Total                            80        100         50         30         20\r\n"),
              std::string::npos);
    EXPECT_NE(b.find("One                               9         10          5          3          2\r\n"),
              std::string::npos);
}

// PEC ("Print effective base") is kept for cell kind 5 only: kinds 2 and 4 hold no sums of squared weights,
// and their second set (unweighted counts) must not be printed as an effective base.
TEST_F(PrintPhase, EffectiveBaseOnlyForCellKindFive) {
    // Row One's first line: its counts, or for kind 5 its effective base, (sum of weights)^2 / sum of squared
    // weights: 100/12, 25/6, 9/4 and 4/2.
    const struct {
        int kind;
        bool shown;
        // The text starts where the tens digit of the first column stands, so a single digit has a
        // blank before it and the 30 blanks after the label hold for every case.
        const char* one;
    } cases[] = {{2, false, "10          5          3          2"},
                 {4, false, "10          5          3          2"},
                 {5, true, " 8          4          2          2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        PrintRunFiles files(run.get(), dir.Dir());
        TableSpec t = T1();
        t.rows = {"One"};
        t.cells = {100, 50, 30, 20, 10, 5, 3, 2};
        t.sets2 = {80, 40, 25, 15, 9, 4, 3, 2};
        // Sums of squared weights, written for kind 5 alone. In row One, 10 squared over 12 is
        // 8.33 and prints as 8, and 3 squared over 4 is 2.25 and prints as 2.
        t.sets3 = {120, 60, 40, 20, 12, 6, 4, 2};
        t.cellKind = c.kind;
        t.formats = {{FMT_SPL, 90}, {FMT_CLW, 10}, {FMT_PEC, 1}, {FMT_TPC, 1}, {FMT_RTV, 0}};
        files.Write({t});
        ASSERT_EQ(Print(), 0) << Log();
        const std::string b = Tables();
        EXPECT_EQ(b.find("Effective sample size") != std::string::npos, c.shown) << b;
        EXPECT_NE(b.find(std::string("One") + std::string(30, ' ') + c.one + "\r\n"), std::string::npos) << b;
        // Gives the next kind a new log; its files then replace these in the same folder.
        Again();
    }
}

TEST_F(PrintPhase, SixTablesFormAGridOfThreeAcrossAndTwoDown) {
    PrintRunFiles files(run.get(), dir.Dir());
    std::vector<TableSpec> tables;
    // JUX puts a table beside the one before it and CON starts the next grid row, which gives T1
    // T2 T3 above T4 T5 T6.
    const int flags[6] = {0, FMT_JUX, FMT_JUX, FMT_CON, FMT_JUX, FMT_JUX};
    for (int i = 0; i < 6; ++i) {
        TableSpec t = T1();
        t.name = "T" + std::to_string(i + 1);
        t.rows = {"Row" + std::to_string(i + 1)};
        // The total row, then one row. The first figure of each differs from table to table, so
        // every part can be recognised in the joined line; the zeros print as dashes.
        t.cells = {10.0 * (i + 1), 1, 2, 3, 1.0 * (i + 1), 1, 0, 0};
        t.formats = {{FMT_RTV, 0}};
        if (flags[i] != 0) t.formats.push_back({flags[i], 1});
        // The width is given on the first table of the group. The label of 24 and twelve columns
        // of 6 need 96 of the 120 places.
        if (i == 0) t.formats.push_back({FMT_SPL, 120});
        tables.push_back(t);
    }
    files.Write(tables);
    ASSERT_EQ(Print(), 0) << Log();
    std::string b = Tables();
    EXPECT_EQ(b.find('\f', 1), std::string::npos) << "one group, one page:\n" << b;
    EXPECT_EQ(b.find("Table T2"), std::string::npos);
    EXPECT_EQ(b.find("Table T4"), std::string::npos);
    // The first grid row: T1, T2 and T3 side by side; the second (T4, T5, T6) below it, without totals.
    EXPECT_NE(b.find("Total   Yes    No Maybe Total   Yes    No Maybe Total   Yes    No Maybe\r\n"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("Total                       10     1     2     3    20     1     2     3    30     1   "
                     "  2     3"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("Row1                         1     1     -     -     2     1     -     -     3     1   "
                     "  -     -"),
              std::string::npos);
    EXPECT_NE(b.find("Row4                         4     1     -     -     5     1     -     -     6     1   "
                     "  -     -"),
              std::string::npos);
    // 40 is the total of T4. It would appear if the second grid row brought its own total row
    // along.
    EXPECT_EQ(b.find("40     1     2     3"), std::string::npos) << "no total row for the continued tables";
}

// A grid row of its own length: T4 (CON) agrees with T1 in its columns only, T5 and T6 with T4 in their
// rows and with T2 and T3 in their columns.
TEST_F(PrintPhase, SecondGridRowWithRowsOfItsOwn) {
    PrintRunFiles files(run.get(), dir.Dir());
    std::vector<TableSpec> tables;
    const int flags[6] = {0, FMT_JUX, FMT_JUX, FMT_CON, FMT_JUX, FMT_JUX};
    for (int i = 0; i < 6; ++i) {
        TableSpec t = T1();
        t.name = "T" + std::to_string(i + 1);
        t.rows = {"Row" + std::to_string(i + 1)};
        t.cells = {10.0 * (i + 1), 1, 2, 3, 1.0 * (i + 1), 1, 0, 0};
        // The lower three tables get one more row, so they have 12 cells each against 8 in the
        // upper three.
        if (i >= 3) {
            t.rows.push_back("Extra");
            t.cells.insert(t.cells.end(), {2, 0, 2, 0});
        }
        t.formats = {{FMT_RTV, 0}};
        if (flags[i] != 0) t.formats.push_back({flags[i], 1});
        if (i == 0) t.formats.push_back({FMT_SPL, 120});
        tables.push_back(t);
    }
    files.Write(tables);
    ASSERT_EQ(Print(), 0) << Log();
    std::string b = Tables();
    EXPECT_EQ(Log().find("Wrong number of columns or rows"), std::string::npos) << Log();
    EXPECT_EQ(b.find("Table T4"), std::string::npos) << b;
    EXPECT_NE(b.find("Row4                         4     1     -     -     5     1     -     -     6     1   "
                     "  -     -"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("Extra                        2     -     2     -     2     -     2     -     2     -   "
                     "  2     -\r\n"),
              std::string::npos)
        << b;
}

TEST_F(PrintPhase, NetsBracketsAndRowControls) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.rows.clear();
    // Rows 2 to 8: A, B (no percentages), Q (kept out of nets), Net, Hidden (the only row under its
    // heading), Base (its counts are the bases after it), After (no counts).
    t.rowItems = {{"A", {}},           {"B", {Ctl('R')}},    {"Q", {Ctl('Q')}},
                  {"Net", {Ctl('C')}}, {"Group", {}, 3},     {"Hidden", {Ctl('S')}},
                  {"Other", {}, 3},    {"Base", {Ctl('B')}}, {"After", {Ctl('X')}}};
    // One line for each row, total first and headings left out. Net is stored as zeros, because
    // its printed figures are sums of the rows above it.
    t.cells = {100, 50, 30, 20, //
               10,  5,  3,  2,  //
               20,  10, 6,  4,  //
               7,   7,  0,  0,  //
               0,   0,  0,  0,  //
               1,   1,  0,  0,  //
               40,  20, 10, 10, //
               10,  5,  5,  0};
    t.formats = {{FMT_SPL, 60}};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::string b = Tables();
    // The empty line right after the counts shows that no percentage line was printed for B.
    EXPECT_NE(b.find("B                           20    10     6     4\r\n\r\n"), std::string::npos) << b;
    // A and B add up to it: 10 + 20 = 30 and 5 + 10 = 15. With the 7 of Q the first figure would
    // be 37.
    EXPECT_NE(b.find("Net                         30    15     9     6\r\n"), std::string::npos) << b;
    EXPECT_EQ(b.find("Group"), std::string::npos) << "a heading over hidden rows is hidden";
    EXPECT_EQ(b.find("Hidden"), std::string::npos);
    EXPECT_NE(b.find("Other\r\n"), std::string::npos);
    EXPECT_NE(b.find("Base                        40    20    10    10\r\n\r\n"), std::string::npos) << b;
    // These are percentages of the Base row and not of the total row: 10 of 40 is 25%, 5 of 10 is
    // 50%, and 0 prints as a dash.
    EXPECT_NE(b.find("After                       25%   25%   50%    -%\r\n"), std::string::npos) << b;
}

TEST_F(PrintPhase, LowBasesFlaggedUnderTheHeadings) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    // MCF 25 flags the columns whose base is below 25. Of the totals 100, 50, 30 and 20 only the
    // last is, so the stars stand under Maybe alone.
    t.formats = {{FMT_SPL, 60}, {FMT_MCF, 25}, {FMT_UCL, 1}};
    files.Write({t});
    ASSERT_EQ(Print(), 0);
    std::string b = Tables();
    EXPECT_NE(b.find("                         Total   Yes    No Maybe\r\n"
                     "                          ----  ----  ----  ----\r\n"
                     "\r\n"
                     "                                             ***\r\n"),
              std::string::npos)
        << b;
}

TEST_F(PrintPhase, DecimalsOfRowsAndColumns) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.rows.clear();
    t.rowItems = {{"One", {}}, {"Two", {Ctl('D'), 1}}, {"Three", {}}, {"Four", {}}, {"Five", {}}};
    t.cols.clear();
    // 'T=' is followed by a format number and its value, which then hold for this column alone.
    t.colItems = {{"Yes", {}}, {"No", {Ctl('D'), 2}}, {"Maybe", {TagWord('T', '='), FMT_DPR, 1}}};
    t.formats = {{FMT_SPL, 60}, {FMT_CLW, 7}};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::string b = Tables();
    // The row asks for 1 decimal, the column "No" for 2 (its own wins), "Maybe" for 1 in percentages.
    EXPECT_NE(b.find("One                           10       5    3.00       2\r\n"), std::string::npos) << b;
    EXPECT_NE(b.find("Two                         20.0    10.0    6.00     4.0\r\n"), std::string::npos) << b;
    EXPECT_NE(b.find("                              10%     10%     10%   10.0%\r\n"), std::string::npos)
        << b;
}

TEST_F(PrintPhase, RankedRowsAndTheRowsThatMoveWithThem) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.rows.clear();
    // Ranked block One..Four; "with Two" moves with the row before it and is indented by RNI.
    t.rowItems = {{"One", {Ctl('G'), 1}},
                  {"Two", {Ctl('G'), 0}},
                  {"with Two", {Ctl('G'), 4}},
                  {"Four", {Ctl('G'), 2}},
                  {"Five", {}}};
    t.formats = {{FMT_SPL, 60}, {FMT_RTV, 0}, {FMT_RNI, 2}};
    // One 10, Two 20, with Two 30, Four 25 in the ranking column (the total).
    t.cells = {100, 50, 30, 20, 10, 5, 3, 2, 20, 10, 6, 4, 30, 15, 9, 6, 25, 12, 8, 5, 15, 8, 4, 3};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::string b = Tables();
    size_t four = b.find("Four "), two = b.find("Two "), with = b.find("  with Two "), one = b.find("One ");
    ASSERT_NE(with, std::string::npos) << b;
    // Ranked by their totals the order is Four 25, Two 20, One 10. The row "with Two" has 30 and
    // would come first if it were ranked itself, and Five stays last because it is outside the
    // block.
    EXPECT_LT(four, two);
    EXPECT_LT(two, with);
    EXPECT_LT(with, one);
    EXPECT_LT(one, b.find("Five "));
}

TEST_F(PrintPhase, ContinuedPagesRepeatTotalsAndMarkedRows) {
    PrintRunFiles files(run.get(), dir.Dir());
    TableSpec t = T1();
    t.rows.clear();
    // 'O' with 1 marks Two as a row to be repeated on a continued page.
    t.rowItems = {{"One", {}}, {"Two", {Ctl('O'), 1}}, {"Three", {}}, {"Four", {}}, {"Five", {}}};
    t.formats = {{FMT_SPL, 60}, {FMT_LPP, 15}, {FMT_RTV, 0}};
    files.Write({t});
    ASSERT_EQ(Print(), 0) << Log();
    std::string b = Tables();
    size_t second = b.find('\f', 1);
    ASSERT_NE(second, std::string::npos) << b;
    // Searched together with its figure, so that the column heading Total on the second page is
    // not taken for the row.
    size_t total = b.find("Total                      100", second), two = b.find("Two ", second);
    ASSERT_NE(total, std::string::npos) << b;
    ASSERT_NE(two, std::string::npos) << b;
    EXPECT_LT(total, two);
    EXPECT_LT(two, b.find("Five", second));
    // One carries no mark, so it must not come back on the second page as Two does.
    EXPECT_EQ(b.find("One", second), std::string::npos);
}
} // namespace
