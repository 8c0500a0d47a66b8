// The preprocessor's database commands through the driver manager and a real driver: worksheets
// are SQLite files (made by sqlite3 at build time from tests/cl_compile/odbc/survey.sql) that the
// test driver registered under the worksheet and database driver names hands to the SQLite driver.
// Each case is a script and the lines it expands to, or "E<n>" for the PP error that stopped it.
#include "pp_fixture.h"

namespace {

// Runs database scripts over worksheets and compares the expanded text, the run's log and the log
// written by the test driver. SetUp copies the built worksheet into the scratch folder and keeps
// its bytes, so that a test can compare the file afterwards. CheckCommands holds the cases shared
// by two tests that differ in nOutputEncoding. The driver's log outlives a single test, so callers
// of DriverLog select lines by their own folder or take the newest ones. The job tests run the
// console program in a folder of their own.
const std::string kOdbc = ZARPO_BINARY_DIR "/odbc";

// Lines of the test driver's log (every connection string and SQL text it was given) naming `part`.
std::vector<std::string> DriverLog(const std::string& part) {
    std::vector<std::string> lines;
    std::string log = ReadFileBytes(kOdbc + "/driver.log");
    size_t at = 0;
    // A last line without a line end is still taken: end becomes the log's size, and at then moves
    // past it and ends the loop.
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        if (Has(line, part)) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

class PPDatabase : public PPScript {
  protected:
    // The ODBC report 314 is named before its 326.
    PPDatabase() {
        // Message 326 is not in this list, so tests that expect it look for its text in lastLog
        // themselves.
        stopErrors = {110, 111, 119, 120, 121, 123, 301, 302, 303,
                      304, 306, 307, 309, 310, 311, 314, 318, 325};
    }
    void SetUp() override {
        Compile::SetUp();
        // With no buffer the call returns the size needed, or 0 when the variable does not exist,
        // so this tests only that it is set.
        ASSERT_NE(GetEnvironmentVariableA("ODBCSYSINI", nullptr, 0), 0u)
            << "ODBCSYSINI must name the tests' odbc folder (ctest sets it)";
        sheet = ReadFileBytes(kOdbc + "/survey.xls");
        ASSERT_FALSE(sheet.empty()) << "no " << kOdbc << "/survey.xls";
        // Scripts name the file without a folder and are themselves written to this folder, where
        // the name is then looked up.
        WriteFileBytes(dir.Path("survey.xls"), sheet);
    }
    // The commands and values over the worksheets (run in both text kinds).
    void CheckCommands() {
        const std::string open = "[*DBOPEN f=survey]";
        // Sheet1 has three rows: Ids 1, 42.00 and 7, names Jones, empty and smith. A number in
        // brackets before the handle is the first row to read: with r=2 the loop gives b2b3, while
        // row 4 stops with 318 and row 0 with 306. A column list limits the loop to those columns,
        // so t.C after A,B is 325; it also lets c1 and c257 of Wide be read although the whole
        // table is refused. *LAST lets the current round finish, which is why 1 is still printed.
        std::vector<std::pair<std::string, std::string>> cases = {
            {"[*DBLOOP t=f;Sheet1]<[t.Name]>[*DBEND t]", "<Jones><><smith>"},
            {"[*DBLOOP t=f;sheet1]\r\n[t.id] [T.NAME]\r\n[*DBEND t]", "1 Jones|42.00 |7 smith"},
            {"[*DBLOOP t=(3)f;Sheet1;A,B][t.A][t.B][*DBEND t]", "a3b3"},
            {"[*SET r=2][*DBLOOP t=(r)f;Sheet1;b][t.b][*DBEND t]", "b2b3"},
            {"[*DBLOOP t=(3)f;Sheet1;A,B][t.C][*DBEND t]", "E325"},
            {"[*DBLOOP t=(4)f;Sheet1][*DBEND t]", "E318"},
            {"[*DBLOOP t=(0)f;Sheet1][*DBEND t]", "E306"},
            {"[*DBLOOP t=f;Sheet2][*DBEND t]", "E318"},
            {"[*DBLOOP t=f;Missing][*DBEND t]", "E119"},
            {"[*DBLOOP t=f;Sheet1;A,Zed][*DBEND t]", "E120"},
            {"[*DBLOOP t=f;Sheet1][t.Id][*LAST t][*DBEND t]", "1"},
            {"[*DBLOOP t=f;Sheet1][*SET a=t.Id][a],[*DBEND t]", "1,42,7,"},
            {"[*DBLOOP t=f;Sheet1][*DBCLOSE f][*DBEND t]", "E306"},
            {"[*DBLOOP t=f;Sheet1][*DBEND u]", "E306"},
            {"[*DBLOOP t=f;Sheet1][*DBLOOP u=f;Odd][t.Id][u.x] [*DBEND u][*DBEND t]",
             "1plain 42.00plain 7plain "},
            {"[*DBLOOP t=f;Odd][t.a\"b]/[t.x][*DBEND t]", "quoted/plain"},
            {"[*DBLOOP t=f;Wide][*DBEND t]", "E121"},
            {"[*DBLOOP t=f;Wide;c1,c257][t.c257][*DBEND t]", "257"},
            {"[*SET n=5][*DBLINES n=f;Missing][*SKIP 1 NULL n]set[*1]end", "end"},
            {"[*DBLINES n=f;Sheet1][*DBLINES m=f;Sheet2][n][m]", "30"},
            {"[*DBFINDROW r=f;Sheet1;Id=42][r]", "2"},
            {"[*SET k=7][*DBFINDROW r=f;Sheet1;Id=[k]][r]", "3"},
            {"[*DBFINDROW r=f;Sheet1;Name='Smith'][r]", "3"},
            {"[*DBFINDROW r=f;Sheet1;Name='Jones'][r]", "1"},
            {"[*SET w='SMITH'][*DBFINDROW r=f;Sheet1;name=w][r]", "3"},
            {"[*DBFINDROW r=f;Sheet1;Id=99][r]", "0"},
            {"[*DBFINDROW r=f;Sheet1;Zed=1][r]", "E120"},
            {"[*DBCOLUMN c=f;Sheet1;name][c][*DBCOLUMN c=f;Sheet1;D][c]", "10"},
            {"[*SET k=5][*DBLOOP t=f;Code][t.v][*DBEND t]", "x5"},
            {"[*NOPPINDB][*SET k=5][*DBLOOP t=f;Code][t.v][*DBEND t][*PPINDB]", "x[k]"},
            {"[*DBLOOP s=f;Self][s.v][*DBEND s]", "E121"},
            {"[*DBOPEN f=survey]", "E303"},
            {"[*DBCLOSE f][*DBCLOSE f]", "E306"},
            {"[*DBCLOSE f][*DBLINES n=f;Sheet1]", "E303"},
            {"[*DBLOOP t=g;Sheet1]", "E303"},
            {"[*DBEND t]", "E306"},
            // Column conditions of *SKIP and *BLOCK, and skips that pass or leave a table loop.
            {"[*DBLOOP t=f;Sheet1][*SKIP 1 EMPTY t.Name][t.Id] [*1][*DBEND t]", "1 7 "},
            {"[*DBLOOP t=f;Sheet1][*BLOCK 1 INTEGER t.Id]i[*1][*SKIP 2 NOTINTEGER t.Name]n[*2][*DBEND t]",
             "iii"},
            {"[*DBLOOP t=f;Sheet1][*SKIP 1 STRING t.Name.EQ.SMITH]<[t.Id]>[*1][*DBEND t]", "<1><42.00>"},
            {"[*SKIP 1 EMPTY u.Name][*1]", "E303"},
            {"[*DBLOOP t=f;Sheet1][t.Id][*SKIP 5][*DBEND t][*5]on[*DBLOOP t=f;Sheet1][t.Id][*DBEND t]",
             "1on142.007"},
            {"[*SKIP 3][*DBLOOP t=f;Sheet1]x[*DBEND t][*3]y", "y"},
            {"[*DBLOOP t=f;Sheet1][t.Id][*LAST t][*SLE],[*DBEND t]z", "1z"},
            {"[*SKIP 4][*DBLOOP t=f;Sheet1][*4][*DBEND t]", "E309"},
        };
        // The handle f is open before each case starts, so a case that opens it again expects 303.
        // Expand closes the preprocessor after each one, and no handle or loop is carried over. In
        // the case giving 1on142.007, the skip leaves the loop after its first row, and the name t
        // can then be used for a second loop that prints 1, 42.00 and 7.
        for (const auto& c : cases)
            EXPECT_EQ(Expand(open + c.first), c.second) << c.first << "\n" << lastLog;
        // Rows fetched with information: each is listed with the driver's text, and the loop goes on.
        EXPECT_EQ(Expand(open + "[*DBLOOP t=f;Info][t.v][*DBEND t]"), "abc");
        // The first row is fetched by *DBLOOP and later ones by *DBEND, and each logs its own
        // label. lastLog covers only the latest expansion, so these checks must come before the
        // next Expand.
        for (const char* label :
             {"DBLOOP fetch(3)", "DBEND fetch (1)", "Note of the test driver for this row"})
            EXPECT_TRUE(Has(lastLog, label)) << label << "\n" << lastLog;
        EXPECT_TRUE(Has(lastLog, Text(326))) << lastLog;
        // The matching row is the second one, so the search also has to go on past a row fetched
        // with information.
        EXPECT_EQ(Expand(open + "[*DBFINDROW r=f;Info;v='b'][r]"), "2");
        EXPECT_TRUE(Has(lastLog, "DBFINDROW fetch(3)")) << lastLog;
        // Several limits share error 121. The number alone does not tell them apart, so the log is
        // checked for the name of the limit: the column count here, the nesting level for Self
        // below.
        EXPECT_EQ(Expand(open + "[*DBLOOP t=f;Wide]"), "E121");
        EXPECT_TRUE(Has(lastLog, "CLPPMAXDBCOLS")) << lastLog;
        EXPECT_EQ(Expand(open + "[*DBOPEN f=survey]"), "E303");
        EXPECT_TRUE(Has(lastLog, "The table file")) << lastLog;
        EXPECT_EQ(Expand(open + "[*DBLOOP s=f;Self][s.v][*DBEND s]"), "E121");
        EXPECT_TRUE(Has(lastLog, "CLPPMAXINSLEVEL")) << lastLog;
        // This script goes without the usual opening command, because the open itself is what
        // fails: there is no file of that name.
        EXPECT_EQ(Expand("[*DBOPEN f=nothere]"), "E123");
    }
    // The worksheet's bytes as built, both the source for copies under other names and the
    // reference for the unchanged check.
    std::string sheet;
};

TEST_F(PPDatabase, CommandsOverTheWorksheets) {
    CheckCommands();
    EXPECT_EQ(ReadFileBytes(dir.Path("survey.xls")), sheet) << "the worksheet file is read only";
}

TEST_F(PPDatabase, ReportNamesTheTableLoopAndItsRow) {
    // The condition skips the division while the Id is not 7, so rows 1 and 2 pass. In row 3 the
    // skip does not apply and 1/0 stops the run with 310, which is why the report must say that
    // round 3 was current.
    EXPECT_EQ(
        Expand("[*DBOPEN f=survey][*DBLOOP t=f;Sheet1][*SKIP 1 STRING t.Id.NE.7][*SET z=1/0][*1][*DBEND t]"),
        "E310");
    for (const char* line : {" *DBLOOP t, current time round is 3", " f is an open file handle (DBOPEN)",
                             " t is a table loop in progress (DBLOOP)"})
        EXPECT_TRUE(Has(lastLog, line)) << line << "\n" << lastLog;
}

TEST_F(PPDatabase, WideCallsGiveTheSameResults) {
    // The expected values in CheckCommands stay the same, so any result that depended on the
    // encoding would fail here.
    run->nOutputEncoding = 2;
    CheckCommands();
    EXPECT_EQ(ReadFileBytes(dir.Path("survey.xls")), sheet);
}

TEST_F(PPDatabase, ConnectionStringsAndSqlTexts) {
    // The same bytes are stored under three extensions, because the connection string is chosen by
    // extension: .xls gives Excel 8.0, .xlsx adds a provider and Excel 12.0 Xml, and .mdb goes to
    // the Access driver with no extended properties.
    WriteFileBytes(dir.Path("survey.xlsx"), sheet);
    WriteFileBytes(dir.Path("db.mdb"), sheet);
    // The result a33 is a3 from the loop that starts at row 3, followed by the line count 3. The
    // row found for r is not printed.
    EXPECT_EQ(Expand("[*DBOPEN f=survey][*DBOPEN g=survey.xlsx][*DBOPEN d=db.mdb]"
                     "[*DBFINDROW r=f;Sheet1;Name='Smith'][*DBLOOP t=(3)g;Sheet1;A,B][t.A][*DBEND t]"
                     "[*DBLINES n=d;Sheet1$][n]"),
              "a33")
        << lastLog;
    std::string base = dir.Dir() + "\\";
    // Every connection string holds the full path, so filtering by the scratch folder leaves out
    // connections made to other folders. The order is that of the three opens.
    EXPECT_EQ(DriverLog(dir.Dir()),
              (std::vector<std::string>{
                  "connect: DBQ=" + base +
                      "survey.xls;DRIVER={Microsoft Excel Driver (*.xls, *.xlsx, *.xlsm, *.xlsb)};Extended "
                      "Properties='Excel 8.0;HDR=Yes;IMEX=1;MAXSCANROWS=16'",
                  "connect: Provider=Microsoft.ACE.OLEDB.12.0;DBQ=" + base +
                      "survey.xlsx;DRIVER={Microsoft Excel Driver (*.xls, *.xlsx, *.xlsm, *.xlsb)};Extended "
                      "Properties='Excel 12.0 Xml;HDR=Yes;IMEX=1;MAXSCANROWS=16'",
                  "connect: DBQ=" + base + "db.mdb;DRIVER={Microsoft Access Driver (*.mdb)}",
              }));
    // SQL texts reach the driver as they are written (the log keeps every run's; these are the last).
    std::vector<std::string> sql = DriverLog("sql: ");
    // Keeps the subtractions below from wrapping round when fewer than three texts were logged.
    ASSERT_GE(sql.size(), 3u);
    // Only needed columns are selected: the search asks for the column of its condition, the loop
    // for its list, and the line count for Id, although the script names no column there. A table
    // name already written as Sheet1$ gets no second dollar sign.
    EXPECT_EQ(sql[sql.size() - 3], "sql: SELECT \"Name\" FROM \"Sheet1$\"");
    EXPECT_EQ(sql[sql.size() - 2], "sql: SELECT \"A\", \"B\" FROM \"Sheet1$\"");
    EXPECT_EQ(sql[sql.size() - 1], "sql: SELECT \"Id\" FROM \"Sheet1$\"");
}

TEST_F(PPDatabase, PathsThatWouldChangeTheConnectionStringAreBraced) {
    // A semicolon ends a value in a connection string, so such a path has to stand in braces,
    // where a closing brace is written twice. The second folder would otherwise read as a further
    // DRIVER entry.
    for (const char* folder : {"a;b", "x}y;DRIVER={SQLite3}"}) {
        std::string sub = dir.Path(folder);
        ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr)) << folder;
        WriteFileBytes(sub + "\\survey.xls", sheet);
        EXPECT_EQ(Expand(std::string("[*DBOPEN f='") + folder + "\\survey'][*DBLINES n=f;Sheet1][n]"), "3")
            << folder << "\n"
            << lastLog;
        std::string braced;
        // Builds the expected path with each closing brace doubled: x}y becomes x}}y.
        for (char c : sub + "\\survey.xls") {
            braced += c;
            if (c == '}') braced += '}';
        }
        // The search text has to be in the doubled form, as that is how the path is logged. The
        // newest matching line belongs to the open just made.
        std::vector<std::string> lines = DriverLog(folder[0] == 'a' ? "a;b" : "x}}y");
        ASSERT_FALSE(lines.empty()) << folder;
        EXPECT_EQ(lines.back(),
                  "connect: DBQ={" + braced +
                      "};DRIVER={Microsoft Excel Driver (*.xls, *.xlsx, *.xlsm, *.xlsb)};Extended "
                      "Properties='Excel 8.0;HDR=Yes;IMEX=1;MAXSCANROWS=16'");
    }
}

TEST_F(PPDatabase, DriverErrorsShowTheDriversText) {
    // Broken$ is a view of a table that was dropped: the driver refuses to read it.
    EXPECT_EQ(Expand("[*DBOPEN f=survey][*DBLOOP t=f;Broken][*DBEND t]"), "E314");
    // Error 314 names the stop, and 326 goes with the text that came from the driver.
    EXPECT_TRUE(Has(lastLog, Text(326))) << lastLog;
    EXPECT_TRUE(Has(lastLog, "Gone")) << lastLog;
    // A folder where the workbook should be: the driver cannot connect; the listing names the string.
    ASSERT_TRUE(CreateDirectoryA(dir.Path("folder.xls").c_str(), nullptr));
    // Something named folder.xls does exist, so the open gets as far as the driver and fails there
    // with 314, not with the 123 of a missing file. The path needs no braces and is expected
    // without them.
    EXPECT_EQ(Expand("[*DBOPEN f=folder]"), "E314");
    EXPECT_TRUE(Has(lastLog, "DBQ=" + dir.Path("folder.xls") + ";DRIVER={Microsoft Excel Driver")) << lastLog;
    EXPECT_TRUE(Has(lastLog, "DBOPEN driver connect")) << lastLog;
    EXPECT_TRUE(Has(lastLog, Text(326))) << lastLog;
}

TEST(PPDatabaseJob, TablesFromAWorksheetOfQuestionNames) {
    std::string sheet = ReadFileBytes(kOdbc + "/survey.xls");
    std::string head =
        "START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
        "SERIAL NUMBER IN COLUMNS 1-5,\r\n";
    // Q1 to Q4 sit in columns 6 to 9, straight after the five serial digits: in the record
    // 0000112345 the serial is 00001 and Q1 to Q4 are 1, 2, 3 and 4.
    for (int v = 1; v <= 4; ++v)
        head += "DEFINE S $Q" + std::to_string(v) + " = $" + std::to_string(5 + v) + "/1-5,\r\n";
    std::string hand = head + "TABULATE #T1 = $Q1 * $Q4,\r\nTABULATE #T2 = $Q2 * $Q4,\r\n"
                              "TABULATE #T3 = $Q3 * $Q4,\r\nFINISH DATA,\r\n";
    // The rows of Questions supply the names and n supplies the table numbers, so the generated
    // statements match the handwritten ones only if the rows come in the order Q1, Q2, Q3.
    std::string made = head + "[*DBOPEN q=survey][*SET n=1][*DBLOOP t=q;Questions]\r\n"
                              "TABULATE #T[n] = $[t.Name] * $Q4,[*SET n=n+1]\r\n"
                              "[*DBEND t][*DBCLOSE q]FINISH DATA,\r\n";
    const std::string data = "0000112345\r\n0000223451\r\n0000334512\r\n0000445123\r\n0000551234\r\n";
    std::string byHand = TablesOfJob(hand, data, sheet);
    // TablesOfJob returns the listing when there is no tables file. Without this check two jobs
    // that failed alike could compare as equal.
    ASSERT_TRUE(Has(byHand, "Table T3")) << byHand;
    EXPECT_EQ(TablesOfJob(made, data, sheet), byHand);
}

// Through the console host: the rows that the driver fetches with information are listed with its
// text, and the run goes on with each of them.
TEST(PPDatabaseJob, RowsFetchedWithInformationAreListedAndUsed) {
    ClScratch dir("ppinfo");
    WriteFileBytes(dir.Path("survey.xls"), ReadFileBytes(kOdbc + "/survey.xls"));
    WriteFileBytes(dir.Path("data.asc"), "000011\r\n000022\r\n");
    // Info gives the values a, b and c, one per row, so the loop writes three TABULATE statements.
    WriteFileBytes(dir.Path("job.stp"),
                   "START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                   "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n"
                   "DEFINE S $Q = $6/1-2,\r\n[*DBOPEN q=survey][*DBLOOP t=q;Info]\r\n"
                   "TABULATE #T[t.v] = $Q * $Q,\r\n[*DBEND t][*DBCLOSE q]FINISH DATA,\r\n");
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" job.stp", 120000, dir.Dir().c_str());
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    std::string tables = ReadFileBytes(dir.Path("job Tables.txt"));
    // Upper case makes the search independent of how the table names are printed. The cast is
    // needed because toupper is undefined for negative char values.
    for (char& c : tables)
        c = (char)toupper((unsigned char)c);
    for (const char* table : {"TABLE TA", "TABLE TB", "TABLE TC"})
        EXPECT_TRUE(Has(tables, table)) << table << "\n" << run.output;
    for (const char* line : {"DBLOOP fetch(3)", "DBEND fetch (1)", "Note of the test driver for this row"})
        EXPECT_TRUE(Has(run.output, line)) << line << "\n" << run.output;
}

} // namespace
