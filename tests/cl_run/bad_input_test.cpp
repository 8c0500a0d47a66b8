// Bad input run through the console host as a user runs it: each run either gives the right tables or
// fails with a failing exit code and a message that says what is wrong and where.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cl_run_fixture.h"
#include "support/child_process.h"

namespace {

// Runs the console host as a child process in a scratch folder and checks its exit code, its
// messages and, for runs that should succeed, the table it wrote. The tests start from two base
// scripts and from generated data, change one detail, and hand the result as Case rows to
// RunCases, which writes the files, starts the host and compares. The clean data sets hold five 1s
// and five 2s, so one expected row, "Total 10 5 5", serves each successful run. The last two tests
// start the child themselves, because they need special script names or a run that does not end in
// time.
const char kCsvScript[] = "START CONTROL,\r\nCSVDATA,\r\nC(A)=data.csv,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                          "SERIAL NUMBER,\r\nDEFINE I $CQ1,\r\nDEFINE I $CQ1 = $*,\r\n"
                          "DEFINE S $Q1 = $CQ1/1, $CQ1/2,\r\nFINISH DATA,\r\nSTART TABLES,\r\n"
                          "TABULATE #T1 = $Q1 * $Q1,\r\nFINISH TABLES,\r\n";
// The columns here must agree with CardData: the serial number in columns 1-5 and the code in
// column 10. Tests edit this text by searching for "FINISH DATA," and "#T1 = $Q1 * $Q1", so those
// pieces must keep their spelling.
const char kCardScript[] = "START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
                           "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\nDEFINE S $Q1 = $10/1-2,\r\n"
                           "FINISH DATA,\r\nSTART TABLES,\r\nTABULATE #T1 = $Q1 * $Q1,\r\nFINISH TABLES,\r\n";

// Ten records, codes 1 and 2 in turn: 5 of each.
std::string CsvData() {
    std::string d = "serial,cq1\r\n";
    // Odd serials get code 2 and even ones code 1: the first two records are "1,2" and "2,1".
    for (int i = 1; i <= 10; ++i)
        d += std::to_string(i) + "," + std::to_string(i % 2 + 1) + "\r\n";
    return d;
}

// The same records with their fields padded or quoted in turn, and a third column of texts holding
// the separator, a line break and doubled quotes.
std::string FormedCsvData() {
    // These are printf formats for one number: bare, blank before, blank after, quoted. The serial
    // takes form (i + 1) % 4 and the code form i % 4, so the two fields of a record never share a
    // form. Record 1 starts "1 , 2".
    const char* const forms[] = {"%d", " %d", "%d ", "\"%d\""};
    // Chosen by i % 5, so each text occurs twice in ten records. The one with a line break falls
    // in records 2 and 7, which makes 13 physical lines for the heading and ten records.
    const char* const notes[] = {"plain", "\"a, b\"", "\"two\r\nlines\"", "\"say \"\"hi\"\"\"", ""};
    std::string d = "serial,cq1,note\r\n";
    for (int i = 1; i <= 10; ++i) {
        char serial[16], code[16];
        snprintf(serial, sizeof serial, forms[(i + 1) % 4], i);
        snprintf(code, sizeof code, forms[i % 4], i % 2 + 1);
        // The note goes in as it stands: its quotes are already part of the text, because the
        // separator, line break and quotes inside it are only data within them.
        d += std::string(serial) + "," + code + "," + notes[i % 5] + "\r\n";
    }
    return d;
}

// The same codes with leading zeros to nine digits and to ten in turn, lines ended by CR LF or LF
// alone, the last by the file's end.
std::string ZeroPaddedCsvData() {
    // The heading ends in LF alone, so mixed line ends start with the very first line.
    std::string d = "serial,cq1\n";
    for (int i = 1; i <= 10; ++i) {
        char code[16];
        // Even records hold code 1 in nine digits, "000000001", and odd ones code 2 in ten,
        // "0000000002". The value must come out the same whatever the width.
        snprintf(code, sizeof code, i % 2 == 0 ? "%09d" : "%010d", i % 2 + 1);
        // Record 10 gets no line end, records 3, 6 and 9 get LF, and the others CR LF. The last
        // record must still be counted, which the " 10 lines read from" check proves.
        d += std::to_string(i) + "," + code + (i == 10 ? "" : i % 3 == 0 ? "\n" : "\r\n");
    }
    return d;
}

// Builds fixed-column lines without a heading, so record n is on line n.
std::string CardData() {
    std::string d;
    for (int i = 1; i <= 10; ++i) {
        char line[40];
        // Five digits and four blanks put the code in column 10, where the script reads it: record
        // 1 is "00001    2".
        snprintf(line, sizeof line, "%05d    %d\r\n", i, i % 2 + 1);
        d += line;
    }
    return d;
}

// Widens each byte to two by adding a zero byte, which is right for ASCII text only. "A" becomes
// 41 00, or 00 41 when big-endian.
std::string Utf16(const std::string& s, bool bigEndian, bool mark) {
    // Neither mark contains a zero byte, so building the string from a plain literal keeps both of
    // its bytes.
    std::string out = !mark ? "" : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : s) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

// The bytes with a NUL put in at the given line (from 1) and column (from 1).
std::string WithNul(std::string s, int line, int column) {
    // Steps from one LF to the next until `at` is the offset of the line's first byte. The text
    // must have that many lines.
    size_t at = 0;
    for (int l = 1; l < line; ++l)
        at = s.find('\n', at) + 1;
    return s.insert(at + column - 1, 1, '\0');
}

// Changes the first occurrence only. If `from` is not found the text comes back as it was, so a
// misspelt search text would run the unchanged script.
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// One run of the host and what it must lead to. An exit code of 0 also selects the checks for a
// completed run in RunCases; other codes select those for an aborted one.
struct Case {
    std::string what;
    std::string script;                      // written as s.stp
    std::function<void(ClScratch&)> prepare; // the data files
    // Put on the command line after the script's name exactly as given, so it may hold several
    // words, such as "CX EXPORT=SPSS".
    std::string rcp;
    DWORD exitCode;
    std::vector<std::string> lines; // each somewhere in the output, also in the listing file
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The cells of T1's Total row in the tables file: "Total 10 5 5" for the whole of the data.
std::string TotalRow(const std::string& tables) {
    // The search for the row begins at the table's title, so a Total row of an earlier table is
    // not taken. A missing table or row gives an empty string, which then fails the comparison.
    size_t at = tables.find("Table T1");
    if (at == std::string::npos) return "";
    // The line feed in the search text ties "Total" to the start of a line; `at` is then the line
    // feed itself, hence the + 1 below.
    at = tables.find("\nTotal", at);
    if (at == std::string::npos) return "";
    std::string line = tables.substr(at + 1, tables.find('\n', at + 1) - at - 1);
    std::string squeezed;
    // Drops carriage returns and leading blanks and reduces runs of blanks to one, so the
    // comparison does not depend on column widths: "Total    10   5   5" becomes "Total 10 5 5".
    for (char c : line)
        if (c != '\r' && (c != ' ' || (!squeezed.empty() && squeezed.back() != ' '))) squeezed += c;
    return squeezed;
}

void RunCases(const std::vector<Case>& cases) {
    // Each case has a folder of its own, removed at the end of the round, so outputs of one run
    // cannot satisfy the checks of the next.
    for (const Case& c : cases) {
        ClScratch dir("badinput");
        WriteFileBytes(dir.Path("s.stp"), c.script);
        // A case may have no preparation: the device case passes nullptr because its data file is
        // named in the RCP text.
        if (c.prepare) c.prepare(dir);
        // The child starts in the scratch folder, so the bare names s.stp, data.csv and data.asc
        // are found there.
        ChildRun run =
            RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp " + c.rcp, 60000, dir.Dir().c_str());
        // Messages are looked for in the console output and the listing file together, so a case
        // need not say which of them carries its text.
        std::string all = run.output + ReadFileBytes(dir.Path("s Listing.txt"));
        EXPECT_FALSE(run.hung) << c.what;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Contains(all, line)) << c.what << ": no \"" << line << "\" in\n" << all;
        // The closing line must come from the console output itself, not from the listing. A
        // completed run must also have produced the right table, since an exit code of 0 alone
        // would hide wrong data.
        if (c.exitCode == 0) {
            EXPECT_TRUE(Contains(run.output, "CL run completed")) << c.what;
            EXPECT_EQ(TotalRow(ReadFileBytes(dir.Path("s Tables.txt"))), "Total 10 5 5") << c.what;
        } else {
            // Both are checked, so a run that reports completion and still returns a failing code
            // is caught.
            EXPECT_FALSE(Contains(run.output, "CL run completed")) << c.what << "\n" << run.output;
            EXPECT_TRUE(Contains(run.output, "CL run failed and aborted")) << c.what;
        }
    }
}

// Returns a preparation step that writes one file. It captures copies of the name and bytes, so it
// does not depend on the caller's strings when RunCases calls it later.
auto Data(const std::string& name, const std::string& bytes) {
    return [name, bytes](ClScratch& d) { WriteFileBytes(d.Path(name), bytes); };
}

} // namespace

TEST(BadInput, CleanRunsGiveTheTablesOfTheirData) {
    // Where " 10 lines read from" is expected, the number is of data records: the heading and line
    // breaks inside quoted texts are not counted.
    RunCases({
        {"CSV data", kCsvScript, Data("data.csv", CsvData()), "", 0, {}},
        {"CSV data padded, quoted, with texts over lines",
         kCsvScript,
         Data("data.csv", FormedCsvData()),
         "",
         0,
         {" 10 lines read from"}},
        {"CSV data with leading zeros, the last line unended",
         kCsvScript,
         Data("data.csv", ZeroPaddedCsvData()),
         "",
         0,
         {" 10 lines read from"}},
        {"card data", kCardScript, Data("data.asc", CardData()), "", 0, {}},
        // Read as the text it is, whatever its name: the mark tells.
        {"CSV data in UTF-16 with its mark",
         kCsvScript,
         Data("data.csv", Utf16(CsvData(), false, true)),
         "",
         0,
         {}},
        {"card data in UTF-16 with its mark",
         kCardScript,
         Data("data.asc", Utf16(CardData(), false, true)),
         "",
         0,
         {}},
        {"script in UTF-16 with its mark",
         Utf16(kCsvScript, false, true),
         Data("data.csv", CsvData()),
         "",
         0,
         {}},
    });
}

TEST(BadInput, DataNotReadWholeFailsTheRunNamingFileAndReason) {
    // The expected code is 3 where reading the data fails and 1 for the device, which is refused
    // when it is to be opened.
    RunCases({
        {"a folder of the data file's name",
         kCsvScript,
         [](ClScratch& d) { CreateDirectoryA(d.Path("data.csv").c_str(), nullptr); },
         "",
         3,
         {"Unable to read the following file for the reason given",
          "F 451 Disk error reading cards (a) file"}},
        {"a data file over 2 GB",
         kCsvScript,
         [](ClScratch& d) {
             HANDLE h = CreateFileA(d.Path("data.csv").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                    nullptr);
             LARGE_INTEGER size;
             // 2,306,867,200 bytes, above the 2,147,483,648 of 2 GB. The LL suffix keeps the
             // product in 64 bits; as int it would overflow.
             size.QuadPart = 2200LL * 1024 * 1024;
             // Moving the file pointer and setting the end there gives the file its size without
             // the test writing any data.
             SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
             SetEndOfFile(h);
             // The file was opened without sharing, so the handle must be closed before the host
             // can open it.
             CloseHandle(h);
         },
         "",
         3,
         {"larger than 2 GB: not supported", "DATA.CSV", "F 451 Disk error reading cards (a) file"}},
        // Refused by what it is, not as a file that could not be found.
        {"a device as the data file",
         kCsvScript,
         nullptr,
         "C(A)=Z:\\dev\\zero",
         1,
         {"Z:\\dev\\zero: a device, not a file on disk",
          "Unable to open the above file.  Please check that the file exists"}},
        {"a card data file that is a folder",
         kCardScript,
         [](ClScratch& d) { CreateDirectoryA(d.Path("data.asc").c_str(), nullptr); },
         "",
         3,
         {"Unable to read the following file for the reason given", "F 451"}},
    });
}

TEST(BadInput, NulAndUtf16AreRefusedWithFileAndLine) {
    const std::string utf16 = "UTF-16 text without its byte-order mark, not read";
    const std::string bigEndian = "UTF-16 big-endian text, not read";
    // The same faults are put into data, script and included script. The expected code tells them
    // apart: 3 for data, 1 for the main script, 2 for the included one. Big-endian text is refused
    // even with its mark.
    RunCases({
        {"NUL in CSV record 2",
         kCsvScript,
         Data("data.csv", WithNul(CsvData(), 3, 3)),
         "",
         3,
         {"DATA.CSV line 3, column 3: a NUL byte, not read", "F 451"}},
        {"NUL in card record 2",
         kCardScript,
         Data("data.asc", WithNul(CardData(), 2, 4)),
         "",
         3,
         {"DATA.ASC line 2, column 4: a NUL byte, not read"}},
        {"CSV data in UTF-16 without its mark",
         kCsvScript,
         Data("data.csv", Utf16(CsvData(), false, false)),
         "",
         3,
         {"DATA.CSV line 1: " + utf16}},
        {"CSV data in UTF-16 big-endian",
         kCsvScript,
         Data("data.csv", Utf16(CsvData(), true, true)),
         "",
         3,
         {"DATA.CSV line 1: " + bigEndian}},
        {"card data in UTF-16 big-endian",
         kCardScript,
         Data("data.asc", Utf16(CardData(), true, true)),
         "",
         3,
         {"DATA.ASC line 1: " + bigEndian}},
        {"NUL in the script",
         WithNul(kCsvScript, 5, 4),
         Data("data.csv", CsvData()),
         "",
         1,
         {"s.stp line 5, column 4: a NUL byte, not read"}},
        {"script in UTF-16 without its mark",
         Utf16(kCsvScript, false, false),
         Data("data.csv", CsvData()),
         "",
         1,
         {"s.stp line 1: " + utf16}},
        {"script in UTF-16 big-endian",
         Utf16(kCsvScript, true, true),
         Data("data.csv", CsvData()),
         "",
         1,
         {"s.stp line 1: " + bigEndian}},
        {"NUL in an included script",
         Replaced(kCsvScript, "FINISH TABLES,", "[*INCLUDE t.stp]\r\nFINISH TABLES,"),
         [](ClScratch& d) {
             WriteFileBytes(d.Path("data.csv"), CsvData());
             const char include[] = "TABULATE #T2 = $Q1 * \0$Q1,\r\n";
             // The length is given because the text holds a NUL, where a string built from the
             // bare pointer would end. The 21 characters before it, "TABULATE #T2 = $Q1 * ", put
             // the NUL in column 22.
             WriteFileBytes(d.Path("t.stp"), std::string(include, sizeof include - 1));
         },
         "",
         2,
         {"t.stp line 1, column 22: a NUL byte, not read"}},
    });
}

TEST(BadInput, EmptyAndNegativeRangesAreRefused) {
    // Adds the definition as the last of the data section and lets T1 use $V, so the script is
    // otherwise complete and the definition is its only fault.
    auto with = [](const std::string& definition) {
        return Replaced(Replaced(kCardScript, "FINISH DATA,", definition + "\r\nFINISH DATA,"),
                        "#T1 = $Q1 * $Q1", "#T1 = $V * $Q1");
    };
    RunCases({
        {"$9-7",
         with("DEFINE I $V = $9-7,"),
         Data("data.asc", CardData()),
         "",
         2,
         {"F 309 Data location defined in wrong order"}},
        {"$7--1",
         with("DEFINE I $V = $7--1,"),
         Data("data.asc", CardData()),
         "",
         2,
         {"F 309 Data location defined in wrong order"}},
        {"$6/-1-2",
         with("DEFINE S $V = $6/-1-2,"),
         Data("data.asc", CardData()),
         "",
         2,
         {"F 311 Reference to variable value out of range"}},
        {"$6/-1", with("DEFINE S $V = $6/-1,"), Data("data.asc", CardData()), "", 2, {"F 311"}},
        {"S of no codes",
         with("DEFINE S $V(0),"),
         Data("data.asc", CardData()),
         "",
         2,
         {"F 307 Variable definition too long"}},
        {"M of no codes", with("DEFINE M $V(0),"), Data("data.asc", CardData()), "", 2, {"F 307"}},
    });
}

TEST(BadInput, StatementCutAtTheEndOfTheScriptIsReported) {
    // Everything up to the tables stage, so the script ends after "FINISH DATA," and its line end.
    const std::string noTables =
        std::string(kCsvScript).substr(0, std::string(kCsvScript).find("START TABLES"));
    // The cut statements lack their closing comma. The last case is the counterpart: a remark and
    // a blank line after the last stage must not be taken for such a statement.
    RunCases({
        {"STA after the last stage",
         std::string(kCsvScript) + "STA",
         Data("data.csv", CsvData()),
         "",
         2,
         {"F 344 Statement not terminated properly", "Error at line"}},
        {"STA in place of the tables stage",
         noTables + "STA",
         Data("data.csv", CsvData()),
         "",
         2,
         {"F 344 Statement not terminated properly"}},
        {"FINISH cut",
         Replaced(kCsvScript, "FINISH TABLES,\r\n", "FINISH TAB"),
         Data("data.csv", CsvData()),
         "",
         2,
         {"F 344 Statement not terminated properly"}},
        {"a remark after the last stage",
         std::string(kCsvScript) + "! the end\r\n\r\n",
         Data("data.csv", CsvData()),
         "",
         0,
         {}},
    });
}

TEST(BadInput, FaultyRcpStopsTheRun) {
    // Overlong values and an unknown control word must end in the same message and code 1, before
    // any table is made.
    RunCases({
        {"OUTPUT= of 250 characters",
         kCsvScript,
         Data("data.csv", CsvData()),
         "OUTPUT=" + std::string(250, 'o'),
         1,
         {"A 150 Faulty RCP"}},
        {"OUTPUT= of 5,000 characters",
         kCsvScript,
         Data("data.csv", CsvData()),
         "OUTPUT=" + std::string(5000, 'o'),
         1,
         {"A 150 Faulty RCP"}},
        {"PRS= of 400 characters",
         kCsvScript,
         Data("data.csv", CsvData()),
         "PRS=" + std::string(400, 'p'),
         1,
         {"A 150 Faulty RCP"}},
        {"a misspelt word in the control section",
         Replaced(kCsvScript, "CSVDATA,", "CSVDATA,\r\nNOLOOPS,"),
         Data("data.csv", CsvData()),
         "",
         1,
         {"NOLOOPS", "A 150 Faulty RCP"}},
    });
}

TEST(BadInput, ExportThatCannotBeMadeFailsTheRun) {
    RunCases({
        // Steps C and X: nothing was executed, so there is no data file to export.
        {"an export without its executed data",
         kCsvScript,
         Data("data.csv", CsvData()),
         "CX EXPORT=SPSS",
         5,
         {"File not found"}},
    });
}

TEST(BadInput, ScriptsNamedLikeDevicesAreRefusedByThatName) {
    ClScratch dir("device");
    WriteFileBytes(dir.Path("data.csv"), CsvData());
    // Only data.csv is written to the folder; no script file exists under these names. The list
    // mixes upper and lower case and has one name without an extension.
    for (const char* name : {"CON.stp", "NUL.stp", "COM1.stp", "lpt1.stp", "aux"}) {
        // Without a dot, find gives npos and substr keeps the whole name, as for "aux".
        std::string device = std::string(name).substr(0, std::string(name).find('.'));
        // The message is expected in capitals: "lpt1.stp" must be reported as LPT1. The cast is
        // needed because toupper is undefined for negative values.
        for (char& c : device)
            c = (char)toupper((unsigned char)c);
        ChildRun run =
            RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" " + std::string(name), 60000, dir.Dir().c_str());
        EXPECT_EQ(run.exitCode, 1u) << name;
        EXPECT_TRUE(Contains(run.output,
                             "The script is named " + device + ", a name the system reserves for a device"))
            << name << "\n"
            << run.output;
        // The refusal must give the reserved name as the reason, not the missing file.
        EXPECT_FALSE(Contains(run.output, "File not found")) << name;
    }
}

TEST(BadInput, LongPreprocessorLoopShowsItsTimeRound) {
    ClScratch dir("pploop");
    // The empty loop is placed between the control and data sections. Its upper bound still fits a
    // signed 32-bit integer.
    WriteFileBytes(dir.Path("s.stp"),
                   Replaced(kCsvScript, "START DATA,", "[*DO i=1:2000000000][*END i]\r\nSTART DATA,"));
    WriteFileBytes(dir.Path("data.csv"), CsvData());
    // The loop takes minutes: the first line comes after 5 seconds.
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 9000, dir.Dir().c_str());
    // Unlike in RunCases, running out of time is the expected result: it shows the loop was still
    // going when the progress line was read.
    EXPECT_TRUE(run.hung);
    EXPECT_TRUE(Contains(run.output, "PP loop *DO i, current time round is ")) << run.output;
}
