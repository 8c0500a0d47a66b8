// Data as users hand it over: number fields in forms other than decimal numbers, files with blank,
// short and CR-only lines, scripts with CR-only lines, and the numbers no statement gives a value
// under UNDEFINED. Runs clrun.exe as a user does; expected values by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cl_execute_fixture.h"

namespace {

struct Job {
    std::string listing; // the run's listing as written to the console
    std::string list;    // the LIST CSV output, without its byte-order mark
    DWORD exitCode = 0;
};

// Runs the script (its lines joined by `end`) over the data file in a scratch folder.
Job RunJob(const char* tag, const std::vector<std::string>& script, const char* end, const char* dataName,
           const std::string& data) {
    ClScratch dir(tag);
    WriteFileBytes(dir.Path(dataName), data);
    std::string text;
    for (const std::string& line : script)
        text += line + end;
    WriteFileBytes(dir.Path("s.stp"), text);
    ChildRun run = RunChild("\"" ZARPO_BINARY_DIR "/clrun.exe\" s.stp", 60000, dir.Dir().c_str());
    Job job;
    for (const std::string& l : run.Lines())
        job.listing += l + "\n";
    job.exitCode = run.exitCode;
    job.list = ReadFileBytes(dir.Path("s Report.csv"));
    if (job.list.compare(0, 3, "\xEF\xBB\xBF") == 0) job.list.erase(0, 3);
    return job;
}

bool Has(const Job& job, const std::string& line) {
    return job.listing.find("\n" + line + "\n") != std::string::npos ||
           job.listing.compare(0, line.size() + 1, line + "\n") == 0;
}

} // namespace

// A number field is read only as a decimal number: hexadecimal, nan and inf are faulty and take IFF
// (999 here, the missing value by default), as is a number beyond the doubles. Blank fields take IFB
// (0). Whole-number fields take no point or exponent (ADF off).
TEST(DataForms, NumberFieldsOfCsvTakeIffUnlessDecimal) {
    struct Case {
        const char* field;
        const char* withIff;   // $R,$I under IFF 999
        const char* byDefault; // the same with IFF missing: a blank cell
    } const cases[] = {
        {"12", "12.0,12", "12.0,12"}, {"-3.5", "-3.5,999", "-3.5,"}, {"1e3", "1000.0,999", "1000.0,"},
        {"0x10", "999.0,999", ","},   {"0x1A", "999.0,999", ","},    {"0x1p3", "999.0,999", ","},
        {"nan", "999.0,999", ","},    {"inf", "999.0,999", ","},     {"-INFINITY", "999.0,999", ","},
        {"1e999", "999.0,999", ","},  {"", "0.0,0", "0.0,0"},
    };
    std::string data = "SERIAL,R,I\r\n", withIff, byDefault;
    int serial = 0;
    for (const Case& c : cases) {
        data += std::to_string(++serial) + "," + c.field + "," + c.field + "\r\n";
        withIff += std::string(c.withIff) + "\r\n";
        byDefault += std::string(c.byDefault) + "\r\n";
    }
    for (bool iff : {true, false}) {
        const Job job =
            RunJob("csvnum",
                   {"START CONTROL,", "C(A)=d.csv,", "CSVDATA,", "FINISH CONTROL,", "START DATA,",
                    "SERIAL NUMBER,", iff ? "FORMAT=IFF 999," : "", "DEFINE W $R,", "DEFINE W $R = $*,",
                    "DEFINE I $I,", "DEFINE I $I = $*,", "LIST CSV $R.$I,", "FINISH DATA,"},
                   "\r\n", "d.csv", data);
        EXPECT_EQ(job.list, iff ? withIff : byDefault) << job.listing;
    }
}

// A codes field: its whole numbers above 0, each once, in ascending order; a field beginning with U
// has none. A number beyond the codes a variable can have (above 32,767) is no code: 65537 is not
// code 1.
TEST(DataForms, CodesOfCsvFields) {
    struct Case {
        const char* field;
        const char* codes; // as LIST CSV shows $M
    } const cases[] = {
        {"3;1;3;7", "1;3;7"}, {"U5", ""}, {"0;-4;9", "9"}, {"10;11", "10"}, {"65537", ""}, {"2;65540", "2"},
    };
    std::string data = "SERIAL,M\r\n", expected;
    int serial = 0;
    for (const Case& c : cases) {
        data += std::to_string(++serial) + "," + c.field + "\r\n";
        expected += std::string(c.codes) + "\r\n";
    }
    const Job job = RunJob("csvcodes",
                           {"START CONTROL,", "C(A)=d.csv,", "CSVDATA,", "FINISH CONTROL,", "START DATA,",
                            "SERIAL NUMBER,", "DEFINE M $M(10),", "DEFINE M $M = $*/1-10,", "LIST CSV $M,",
                            "FINISH DATA,"},
                           "\r\n", "d.csv", data);
    EXPECT_EQ(job.list, expected) << job.listing;
}

// The same for fields of columns (trailing blanks cut, points and exponents allowed), read as a real
// number in an expression and into a whole-number variable.
TEST(DataForms, NumberFieldsOfColumnsTakeIffUnlessDecimal) {
    struct Case {
        const char* field; // six columns from 21 on
        const char* value; // columns 11-20 punched from it
    } const cases[] = {
        {"0x10", "0000000999"},  {"0x1A", "0000000999"}, {"0x1p3", "0000000999"}, {"nan", "0000000999"},
        {"inf", "0000000999"},   {"-INF", "0000000999"}, {"12", "0000000012"},    {"1e3", "0000001000"},
        {"1e999", "0000000999"}, {"  -7", "-000000007"},
    };
    std::string record = "00001" + std::string(15, ' ');
    std::vector<std::string> statements = {
        "FORMAT=IFF 999,\r\nFORMAT=ATF,\r\nFORMAT=ADF,\r\nDEFINE $11-20 = 0,"};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const std::string field = std::string(cases[i].field) + std::string(6 - strlen(cases[i].field), ' ');
        record += field;
        const std::string columns = "$" + std::to_string(21 + 6 * i) + "-" + std::to_string(26 + 6 * i);
        statements.push_back("DEFINE $11-20 = " + columns + " + 0,");
        statements.push_back("DEFINE I $N" + std::to_string(i) + " = " + columns + ",\r\nDEFINE $11-20 = $N" +
                             std::to_string(i) + ",");
    }
    std::string listing;
    const std::vector<std::string> lines =
        RunPunched("colnum", record + "\r\n", statements, "$1-20", listing);
    ASSERT_EQ(lines.size(), statements.size()) << listing;
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(std::min<size_t>(10, lines[i].size()), 10), cases[(i - 1) / 2].value)
            << statements[i] << "\n"
            << listing;
}

// Every line read counts as a data line of a card-image file, the all-blank ones too; a CSV line of
// empty fields is a blank line apart. Lines end in CR LF, LF or a CR alone, in the data and in the
// script alike. The listing's counts and the values listed, by hand.
TEST(DataForms, LinesCountedWhateverTheirEnds) {
    const std::vector<std::string> cardScript = {
        "START CONTROL,",      "C(A)=d.asc,",           "FINISH CONTROL,",
        "START DATA,",         "RECORD LENGTH 80,",     "SERIAL NUMBER IN COLUMNS 1-5,",
        "DEFINE C $T = $6-7,", "DEFINE S $Q = $8/1-2,", "LIST CSV $T,",
        "FINISH DATA,",        "START TABLES,",         "TABULATE #T1 = $Q * $Q,",
        "FINISH TABLES,"};
    const std::vector<std::string> csvScript = {
        "START CONTROL,",    "UNITEXT,",         "C(A)=d.csv,",       "CSVDATA,",
        "FINISH CONTROL,",   "START DATA,",      "SERIAL NUMBER,",    "DEFINE I $A,",
        "DEFINE I $A = $*,", "DEFINE C $T(12),", "DEFINE C $T = $*,", "DEFINE S $Q = $A/11, $A/33,",
        "LIST CSV $A.$T,",   "FINISH DATA,",     "START TABLES,",     "TABULATE #T1 = $Q * $Q,",
        "FINISH TABLES,"};
    // UTF-16 with its mark, from UTF-8
    auto utf16 = [](const std::string& utf8) {
        std::wstring w(utf8.size(), L'\0');
        w.resize(
            (size_t)MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &w[0], (int)w.size()));
        return std::string("\xFF\xFE") + std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
    };
    // 1001: a line ended by a CR alone; then a line of blanks, a short one, a CR LF at the end.
    const std::string cards = "00001AB1\r     \r00002\r00003CD2\r\n";
    // a header, a line, a line of empty fields, a short line, a line with CJK text
    const std::string csv = "SERIAL,A,T\r1,11,\"ca\rf\xC3\xA9\"\r,,\r2\r3,33,\xE4\xB8\xAD\xE6\x96\x87\r\n";
    struct Case {
        const char* what;
        const std::vector<std::string>* script;
        const char* end; // the script's line end
        const char* dataName;
        std::string data;
        std::vector<std::string> listed; // whole lines of the listing
        std::string list;                // LIST CSV output
    } const cases[] = {
        {"cards",
         &cardScript,
         "\r\n",
         "d.asc",
         cards,
         {" \t 3 lines (plus 1 blank lines) read from D.ASC", "=\t Data lines read 4",
          "=\t Blank data lines not read 1", "=\t Records 3", " \tData lines read 4"},
         "\"AB\"\r\n\r\n\"CD\"\r\n"},
        {"cards, a script of CR-only lines",
         &cardScript,
         "\r",
         "d.asc",
         cards,
         {"=\t Data lines read 4", " \tData lines read 4"},
         "\"AB\"\r\n\r\n\"CD\"\r\n"},
        {"cards, a script of LF-only lines",
         &cardScript,
         "\n",
         "d.asc",
         cards,
         {"=\t Data lines read 4", " \tData lines read 4"},
         "\"AB\"\r\n\r\n\"CD\"\r\n"},
        {"CSV of UTF-8",
         &csvScript,
         "\r",
         "d.csv",
         csv,
         {" \t 3 lines (plus 1 blank lines) read from D.CSV", "=\t Data lines read 3",
          "=\t Blank data lines not read 1", "=\t Records 3", " \tData lines read 3"},
         "11,\"ca f\xC3\xA9\"\r\n0,\r\n33,\"\xE4\xB8\xAD\xE6\x96\x87\"\r\n"},
        {"CSV of UTF-16",
         &csvScript,
         "\r\n",
         "d.csv",
         utf16(csv),
         {" \t 3 lines (plus 1 blank lines) read from D.CSV", "=\t Data lines read 3",
          "=\t Blank data lines not read 1", "=\t Records 3"},
         "11,\"ca f\xC3\xA9\"\r\n0,\r\n33,\"\xE4\xB8\xAD\xE6\x96\x87\"\r\n"},
    };
    for (const Case& c : cases) {
        const Job job = RunJob("lines", *c.script, c.end, c.dataName, c.data);
        EXPECT_EQ(job.exitCode, 0u) << c.what << "\n" << job.listing;
        EXPECT_TRUE(Has(job, "=\tCL run completed")) << c.what << "\n" << job.listing;
        for (const std::string& l : c.listed)
            EXPECT_TRUE(Has(job, l)) << c.what << ": " << l << "\n" << job.listing;
        EXPECT_EQ(job.list, c.list) << c.what;
    }
}

// Under UNDEFINED a number the record's statements give no value is undefined in that record (a blank
// cell), and so is what is worked out from it; without it, 0. Temporary arrays beside coded and text
// variables leave those empty.
TEST(DataForms, UnassignedNumbersUndefinedUnderUndefined) {
    const std::string data = "00001 1\r\n00002 2\r\n";
    for (bool undefined : {true, false}) {
        const Job job = RunJob("undef",
                               {"START CONTROL,",
                                undefined ? "UNDEFINED," : "",
                                "C(A)=d.asc,",
                                "FINISH CONTROL,",
                                "START DATA,",
                                "RECORD LENGTH 80,",
                                "SERIAL NUMBER IN COLUMNS 1-5,",
                                "DEFINE S $Q = $7/1-2,",
                                "DEFINE W $X,",
                                "DEFINE I $N,",
                                "DEFINE J $B,",
                                "DEFINE W $Y,",
                                "DEFINE M $XP(20),",
                                "DEFINE C $XT(8),",
                                "ARRAYTEMP W $AW(5),",
                                "ARRAYTEMP I $AI(3),",
                                "IF $Q/1,",
                                "DEFINE $X = 2.5,",
                                "IF $Q/1,",
                                "DEFINE $N = 7,",
                                "IF $Q/1,",
                                "DEFINE $B = 8,",
                                "DEFINE $Y = $X + 1,",
                                "LIST CSV $X.$N.$B.$Y.$XP.$XT,",
                                "FINISH DATA,",
                                "START TABLES,",
                                "TABULATE #T1 = $Q * $Q,",
                                "FINISH TABLES,"},
                               "\r\n", "d.asc", data);
        EXPECT_EQ(job.list, undefined ? "2.5,7,8,3.5,,\r\n,,,,,\r\n" : "2.5,7,8,3.5,,\r\n0.0,0,0,1.0,,\r\n")
            << job.listing;
    }
}

// Under UNDEFINED the first temporary number (position 1) is undefined in a record that gives it no
// value whatever the type of the first temporary array beside it (whose place in the array area is
// also 1): every pair of W, I and J numbers with S, M, W, I and J arrays. Three records, the second
// sets nothing; what is worked out from it is undefined too.
TEST(DataForms, TemporaryNumbersBesideArraysUndefinedUnderUndefined) {
    const std::string data = "00001 1\r\n00002 2\r\n00003 1\r\n";
    struct Number {
        const char* type;
        const char* list; // $XV.$XY as LIST CSV shows them
    } const numbers[] = {{"W", "5.0,6.0"}, {"I", "5,6"}, {"J", "5,6"}};
    const char* const arrays[] = {"S $AR(3)(5)", "M $AR(3)(20)", "W $AR(2)", "I $AR(3)", "J $AR(2)"};
    for (const Number& n : numbers) {
        for (const char* array : arrays) {
            const Job job =
                RunJob("xarray",
                       {"START CONTROL,", "UNDEFINED,", "C(A)=d.asc,", "FINISH CONTROL,", "START DATA,",
                        "RECORD LENGTH 80,", "SERIAL NUMBER IN COLUMNS 1-5,", "DEFINE S $Q = $7/1-2,",
                        std::string("DEFINE ") + n.type + " $XV,", std::string("DEFINE ") + n.type + " $XY,",
                        std::string("ARRAYTEMP ") + array + ",", "IF $Q/1,", "DEFINE $XV = 5,",
                        "DEFINE $XY = $XV + 1,", "LIST CSV $XV.$XY,", "FINISH DATA,"},
                       "\r\n", "d.asc", data);
            const std::string set = std::string(n.list) + "\r\n";
            EXPECT_EQ(job.list, set + ",\r\n" + set) << n.type << " beside " << array << "\n" << job.listing;
        }
    }
}
