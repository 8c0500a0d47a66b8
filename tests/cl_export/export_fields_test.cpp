// The export field list, the .dtv entry lists, the map file and the fixed, 80-column and CSV data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "cl/export/export_data.h"
#include "cl/export/export_driver.h"
#include "cl/export/export_fields.h"
#include "export_fixture.h"

namespace {

// Three records over the variables of every type.
std::vector<std::vector<int16_t>> ThreeRecords(const ExportFixture& fx) {
    // Many expected lines below are worked out from these values. Record a is the plain case; b
    // has a negative real, the first and last codes of Q5 and quotes in its text; c leaves Q1, Q5,
    // SCORE, AGE and BIG unset, to show how each format writes a gap. Changing a value here
    // changes measured widths and so the columns of several tests.
    std::vector<int16_t> a = fx.Record(), b = fx.Record(), c = fx.Record();
    fx.SetInt(a, "IOBS", 1);
    fx.SetSingle(a, "Q1", 2);
    fx.SetMulti(a, "Q5", {2, 5});
    fx.SetReal(a, "SCORE", 12.5);
    fx.SetInt(a, "AGE", 7);
    fx.SetInt64(a, "BIG", 1234567890123LL);
    fx.SetText(a, "NAME", "Ann");
    fx.SetReal(a, "WEIGHT", 1.25);
    fx.SetInt(b, "IOBS", 2);
    fx.SetSingle(b, "Q1", 1);
    fx.SetMulti(b, "Q5", {1, 12});
    fx.SetReal(b, "SCORE", -3.25);
    fx.SetInt(b, "AGE", 12345);
    fx.SetInt64(b, "BIG", -5);
    fx.SetText(b, "NAME", "Bob \"B\"");
    fx.SetReal(b, "WEIGHT", 0.5);
    fx.SetInt(c, "IOBS", 3);
    fx.SetText(c, "NAME", "");
    fx.SetReal(c, "WEIGHT", 2);
    return {a, b, c};
}

} // namespace

// Runs the whole export phase and checks three results of one call: the header and data lines, the
// byte order mark and the map. No sizes are given, so the widths come from the records.
TEST(ExportCsv, SpreadsMultiCodedAndMeasuresNumbers) {
    ExportFixture fx("csv");
    fx.Layout(ExportFixture::AllTypes());
    fx.Write(ThreeRecords(fx));
    ASSERT_EQ(0, fx.Export(3, 2));
    std::vector<std::string> lines = fx.Lines("Job CSV.csv");
    // One header line and three records.
    ASSERT_EQ(4u, lines.size()) << fx.Log();
    // Q5 has twelve codes and becomes twelve columns, so the eight variables give 7 + 12 = 19
    // names.
    EXPECT_EQ("\"IOBS\",\"Q1\",\"Q5_1\",\"Q5_2\",\"Q5_3\",\"Q5_4\",\"Q5_5\",\"Q5_6\",\"Q5_7\",\"Q5_8\",\"Q5_"
              "9\",\"Q5_10\","
              "\"Q5_11\",\"Q5_12\",\"SCORE\",\"AGE\",\"BIG\",\"NAME\",\"WEIGHT\"",
              lines[0]);
    // Codes 2 and 5 of Q5 put a 1 in the second and fifth of its twelve columns. Reals get four
    // decimals, so 12.5 is written 12.5000, and the line ends with a separator after its last
    // value.
    EXPECT_EQ("1,2,0,1,0,0,1,0,0,0,0,0,0,0,12.5000,7,1234567890123,\"Ann\",1.2500,", lines[1]);
    // Quotes inside a text don't survive in CSV: the one before B shows as a second blank, and
    // nothing remains of the one at the end. The fixed export keeps them, as the entry list test
    // shows.
    EXPECT_EQ("2,1,1,0,0,0,0,0,0,0,0,0,0,1,-3.2500,12345,-5,\"Bob  B\",0.5000,", lines[2]);
    // A missing single code or number is one blank, an unset multi-coded variable gives zeros, and
    // an empty text is a pair of quotes.
    EXPECT_EQ("3, ,0,0,0,0,0,0,0,0,0,0,0,0, , , ,\"\",2.0000,", lines[3]);
    // The file starts with the UTF-8 byte order mark. Read returns the raw bytes, while the header
    // compared above came from Lines without the mark.
    EXPECT_EQ(0, fx.Read("Job CSV.csv").compare(0, 3, "\xEF\xBB\xBF"));

    // The map: a header, then one line per field with its ordinal as location.
    std::vector<std::string> map = fx.Lines("Job CSV Map.txt");
    // An empty line, the heading and 19 fields make 21, so field n stands at map[n + 1]; NAME,
    // field 18, is at map[19].
    ASSERT_EQ(21u, map.size());
    EXPECT_EQ("", map[0]);
    EXPECT_EQ("field name                            type location width repeats", map[1]);
    EXPECT_EQ("    1 IOBS                               I        1      1", map[2]);
    EXPECT_EQ("    2 Q1                                 S        2      1", map[3]);
    EXPECT_EQ("    3 Q5_1                               M        3      1", map[4]);
    // The width is 12 here against 10 in the .dtv list of the same records, two more, as many as
    // the quotes around the text.
    EXPECT_EQ("   18 NAME                               C       18     12", map[19]);
}

// Calls BuildExportFieldsCL directly on a work area filled by hand, because marks and element
// numbers of the fields can't be read from an output file.
TEST(ExportCsv, FieldListOfSpreadAndOneColumnMultiCoded) {
    ExportFixture fx("spread");
    fx.Layout(ExportFixture::AllTypes());
    fx.Write(ThreeRecords(fx));
    clvars* run = fx.Run();
    // The reads below go through the run's internal file handles, so the files must be open before
    // them.
    for (int k = KFILE_ICF; k <= KFILE_IDF; ++k)
        ASSERT_EQ(0, OpenInternalFileCL(run, k, 0));
    EXCOMM ex{};
    ex.hMap = ex.hOutput = INVALID_HANDLE_VALUE;
    // The positions are followed in steps: the block at position 1 gives the place of the stage
    // header, and that header gives the place of the variable list. Swapping the two reads would
    // use a position not yet loaded.
    ExReadAt(run->hInternal[0], 1, &ex.icf, sizeof ex.icf);
    ExReadAt(run->hInternal[0], ex.icf.nStageHeader[0], &ex.stage, sizeof ex.stage);
    ex.nVarListPos = ex.stage.nIdfVarDir;
    ex.nType = EXPORT_CSV;
    ex.nLineLimit = EX_LINE_LIMIT;

    // Spread: Q5_1 .. Q5_12 of width 2 with run marks 1, 3 ... 3, 2.
    ex.nFields = ex.stage.nIdfVars;
    ASSERT_EQ(0, BuildExportFieldsCL(nullptr, &ex));
    ASSERT_EQ(19, ex.nFields);
    for (int i = 1; i <= 12; ++i) {
        // IOBS and Q1 take indexes 0 and 1, so element i of Q5 is at 1 + i, from index 2 to index
        // 13.
        const EXFIELD& f = ex.lpFields[1 + i];
        EXPECT_EQ("Q5_" + std::to_string(i), std::string(f.szName));
        // The mark is 1 on the first field of the spread variable, 3 on those inside and 2 on the
        // last, which lets a reader of the list see where the run begins and ends.
        EXPECT_EQ(i == 1 ? 1 : i == 12 ? 2 : 3, f.nRunMark);
        EXPECT_EQ(2, f.nWidth);
        EXPECT_EQ(1, f.nCount);
        EXPECT_EQ(i, f.nElement);
    }
    // One column: one field Q5 for the whole variable.
    ex.bOneColumn = 1;
    // Without this reset the second build would start from the 19 fields of the first instead of
    // the 8 variables.
    ex.nFields = ex.stage.nIdfVars;
    ASSERT_EQ(0, BuildExportFieldsCL(nullptr, &ex));
    ASSERT_EQ(8, ex.nFields);
    // Q5 keeps index 2, but now as a single field whose count of 12 covers the codes that were
    // separate fields before.
    EXPECT_STREQ("Q5", ex.lpFields[2].szName);
    EXPECT_EQ(1, ex.lpFields[2].bWhole);
    EXPECT_EQ(12, ex.lpFields[2].nCount);
    free(ex.lpFields);
}

// The one-column option can't be passed through the fixture's Export as used here, so the test
// fills a work area and calls the driver itself.
TEST(ExportCsv, OneColumnWritesTheCodeStringWithTilde) {
    ExportFixture fx("onecol");
    FxVar q{"Q6", VAR_MULTI, 6};
    fx.Layout({q});
    std::vector<int16_t> r = fx.Record();
    fx.SetMulti(r, "Q6", {2, 5});
    fx.Write({r});
    clvars* run = fx.Run();
    for (int k = KFILE_ICF; k <= KFILE_IDF; ++k)
        ASSERT_EQ(0, OpenInternalFileCL(run, k, 0));
    // The driver with the one-column option, as the export dialog sets it.
    EXCOMM* ex = static_cast<EXCOMM*>(calloc(1, sizeof(EXCOMM)));
    ex->hMap = ex->hOutput = INVALID_HANDLE_VALUE;
    ex->nRunEncoding = 3;
    ex->nTextEncoding = 1;
    ex->bOneColumn = 1;
    ex->bTypeGiven = 1;
    ExportDataCL(nullptr, ex, EXPORT_CSV, 1, 1, 1);
    free(ex);
    std::vector<std::string> lines = fx.Lines("Job CSV.csv");
    // No result of the driver is looked at, so a failed export shows up here, with the log as its
    // explanation.
    ASSERT_EQ(1u, lines.size()) << fx.Log();
    // One digit per code in code order: codes 2 and 5 of six give 010010, and the tilde closes the
    // string. Version 1 writes no header, so this is the first line.
    EXPECT_EQ("\"010010~\",", lines[0]);
}

TEST(ExportFixed, MeasuredWidthsAndColumns) {
    ExportFixture fx("fixed");
    FxVar n{"N", VAR_INTEGER};
    FxVar t{"T", VAR_TEXT, 4};
    fx.Layout({n, t});
    // Record c is written as Record() made it, so both its fields are missing.
    std::vector<int16_t> a = fx.Record(), b = fx.Record(), c = fx.Record();
    fx.SetInt(a, "N", 7);
    fx.SetInt(b, "N", 12345);
    fx.SetText(a, "T", "ab");
    fx.SetText(b, "T", "wxyz");
    fx.Write({a, b, c});
    ASSERT_EQ(0, fx.Export(2));
    // 7, 12345 and missing: width 5, so 7 is four blanks and 7, missing five blanks.
    std::vector<std::string> lines = fx.Lines("Job Fixed.asc");
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("    7ab  ", lines[0]);
    EXPECT_EQ("12345wxyz", lines[1]);
    // Missing fields still fill their columns: five for N and four for T, nine blanks in all.
    EXPECT_EQ("         ", lines[2]);
    std::vector<std::string> map = fx.Lines("Job Fixed Map.txt");
    ASSERT_EQ(4u, map.size());
    EXPECT_EQ("    1 N                                  I        1      5", map[2]);
    // N takes columns 1 to 5, so T starts at 6.
    EXPECT_EQ("    2 T                                  C        6      4", map[3]);
}

// Each card opens with seven columns, five for the record number and two for the card number,
// which leaves 73 for data. Seven fields of ten use 70 of them, and an eighth would need 80, so it
// moves to the next card whole instead of being split.
TEST(ExportFixed, Fixed80CardsAndNextCard) {
    ExportFixture fx("f80");
    // Eight text fields of ten columns: the eighth would end past column 80 and starts card 2.
    std::vector<FxVar> vars;
    for (int i = 1; i <= 8; ++i)
        vars.push_back(FxVar{"T" + std::to_string(i), VAR_TEXT, 10});
    fx.Layout(vars);
    std::vector<std::vector<int16_t>> records;
    for (int r = 0; r < 2; ++r) {
        std::vector<int16_t> rec = fx.Record();
        // The letter moves with both field and record: T1 is a in the first record and b in the
        // second, so a card with the wrong record's data would be noticed.
        for (int i = 1; i <= 8; ++i)
            fx.SetText(rec, "T" + std::to_string(i), std::string(10, (char)('a' + i - 1 + r)));
        records.push_back(rec);
    }
    fx.Write(records);
    ASSERT_EQ(0, fx.Export(1));
    std::vector<std::string> lines = fx.Lines("Job Fixed80.asc");
    ASSERT_EQ(4u, lines.size());
    // 7 columns of numbers, 70 of data and 3 blanks make 80.
    EXPECT_EQ("0000101aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeeffffffffffgggggggggg" +
                  std::string(3, ' '),
              lines[0]);
    // Card 2 has its own seven columns and then T8; 63 blanks fill it to 80.
    EXPECT_EQ("0000102hhhhhhhhhh" + std::string(63, ' '), lines[1]);
    EXPECT_EQ("0000201bbbbbbbbbb", lines[2].substr(0, 17));
    EXPECT_EQ("0000202", lines[3].substr(0, 7));
    for (const std::string& l : lines)
        EXPECT_EQ(80u, l.size());
    std::vector<std::string> map = fx.Lines("Job Fixed80 Map.txt");
    // In this format the location is the card times 100 plus the column: 108 is card 1, column 8,
    // and 208 is card 2, column 8.
    EXPECT_EQ("    1 T1                                 C      108     10", map[2]);
    EXPECT_EQ("    8 T8                                 C      208     10", map[9]);
}

// The text of 74 columns is one wider than the 73 a card has for data. Fields aren't split over
// cards, so the export is refused and no output file may remain.
TEST(ExportFixed, Fixed80RefusesWhatCardsCannotHold) {
    ExportFixture fx("f80wide");
    FxVar t{"WIDE", VAR_TEXT, 74};
    fx.Layout({t});
    fx.Write({fx.Record()});
    ASSERT_EQ(1, fx.Export(1)); // refused: the export phase fails
    EXPECT_FALSE(FileExists(fx.Path("Job Fixed80.asc")));
    // The field's name, then the message: no system text between (nothing failed in the system).
    std::vector<std::string> log = fx.Lines("listing.txt");
    auto wide = std::find_if(log.begin(), log.end(),
                             [](const std::string& l) { return l.find("WIDE") != std::string::npos; });
    // The line after the match is read next, so a match on the last line of the log must fail here
    // first.
    ASSERT_TRUE(wide != log.end() && wide + 1 != log.end()) << fx.Log();
    EXPECT_NE(std::string::npos, (wide + 1)->find("M00762")) << fx.Log();
}

TEST(ExportDtv, WritesAndReadsEntryLists) {
    ExportFixture fx("dtv");
    fx.Layout(ExportFixture::AllTypes());
    fx.Write(ThreeRecords(fx));
    ASSERT_EQ(0, fx.Export(8));
    std::vector<std::string> lines = fx.Lines("job.dtv");
    // One entry per variable, not per field: Q5 stays a single line although it is spread in the
    // data.
    ASSERT_EQ(8u, lines.size()) << fx.Log();
    for (const std::string& l : lines)
        EXPECT_EQ(59u, l.size()) << l;
    EXPECT_EQ("IOBS                          ,I,    1,I,    1,    0,    1,", lines[0]);
    EXPECT_EQ("Q1                            ,S,    3,S,    1,    0,    2,", lines[1]);
    EXPECT_EQ("Q5                            ,M,   12,M,    2,    2,    3,", lines[2]);
    // The last number is the start column, and each start follows from the widths before it. Q5
    // starts at 3 and takes 12 columns, so SCORE starts at 15. SCORE takes 7 for -3.2500, AGE 5
    // for 12345 and BIG 13 for 1234567890123, so NAME starts at 15 + 7 + 5 + 13 = 40.
    EXPECT_EQ("SCORE                         ,W,    1,W,    7,    4,   15,", lines[3]);
    EXPECT_EQ("NAME                          ,C,   10,C,   10,    0,   40,", lines[6]);
    EXPECT_EQ(std::string::npos, fx.Read("job.dtv").find("Ann")); // no data lines

    // Read back: a list in another order, with other case, one entry twice, a stray line and a
    // narrower width; order and sizes are taken, starts are laid out afresh.
    WriteFileBytes(fx.Path("pick.dtv"), "age                           ,I,    1,I,    6,    0,   99,\r\n"
                                        "nothing here\r\n"
                                        "NOSUCH                        ,I,    1,I,    6,    0,   99,\r\n"
                                        "Name                          ,C,   10,C,   10,    0,    1,\r\n"
                                        "age                           ,I,    1,I,    6,    0,   99,\r\n");
    ASSERT_EQ(0, fx.Export(2, 1, fx.Path("pick.dtv")));
    std::vector<std::string> data = fx.Lines("Job Fixed.asc");
    ASSERT_EQ(3u, data.size()) << fx.Log();
    // The fields follow the list, 6 + 10 + 6 = 22 columns, with age twice because it is listed
    // twice. The stray line and the unknown NOSUCH add nothing, and the start of 99 is ignored.
    EXPECT_EQ("     7Ann            7", data[0]);
    // Quotes are kept in fixed columns, where no separator or enclosing quote depends on them.
    EXPECT_EQ(" 12345Bob \"B\"    12345", data[1]);
    std::vector<std::string> map = fx.Lines("Job Fixed Map.txt");
    // The name appears as the list spells it, age and not AGE, though the match with the variable
    // ignores case.
    EXPECT_EQ("    1 age                                I        1      6", map[2]);
    EXPECT_EQ("    2 Name                               C        7     10", map[3]);
}

TEST(ExportDtv, LocationsFromTheListAndAMissingList) {
    ExportFixture fx("dtvloc");
    fx.Layout(ExportFixture::AllTypes());
    fx.Write(ThreeRecords(fx));
    WriteFileBytes(fx.Path("loc.dtv"), "AGE                           ,I,    1,I,    3,    0,   10,\r\n");
    // The request names the list: usage 3 (order and sizes); the location comes with usage 4 only.
    ASSERT_EQ(0, fx.Export(2, 1, fx.Path("loc.dtv")));
    // The line is three characters long: the width of 3 was taken and the start of 10 was not.
    // Only the first record is compared, since the 12345 of the second doesn't fit this width.
    EXPECT_EQ("  7", fx.Lines("Job Fixed.asc")[0]);

    ASSERT_EQ(1, fx.Export(2, 1, fx.Path("none.dtv"))); // no list: the export phase fails
    EXPECT_TRUE(fx.Logged("none.dtv")) << fx.Log();
    EXPECT_TRUE(fx.Logged("M00107")) << fx.Log();
}

// Input list and output file have the same path here, so the entries must be read before the
// output replaces them. The starts already agree with a fresh layout, 1 and then 1 + 6 = 7, which
// is why the new list can be compared byte for byte with the old.
TEST(ExportDtv, ADtvExportOfItsOwnListKeepsTheList) {
    ExportFixture fx("dtvself");
    fx.Layout(ExportFixture::AllTypes());
    fx.Write(ThreeRecords(fx));
    const std::string list = "AGE                           ,I,    1,I,    6,    0,    1,\r\n"
                             "Q1                            ,S,    3,S,    1,    0,    7,\r\n";
    WriteFileBytes(fx.Path("job.dtv"), list);
    ASSERT_EQ(0, fx.Export(8, 1, fx.Path("job.dtv")));
    EXPECT_EQ(list, fx.Read("job.dtv")) << fx.Log();
}

TEST(ExportCsv, RealsAsRoundedText) {
    // The data pass formats reals itself; its text must be that of RoundToText at 4 decimals.
    ExportFixture fx("reals");
    fx.Layout({FxVar{"R", VAR_REAL}});
    // Chosen around the fourth decimal: values that round to zero from either side, halves such as
    // 0.00005, a carry through several digits in 9.99995, and magnitudes up to 1e20.
    std::vector<double> values = {
        0,          -0.00001,         0.00005,    -0.00005, 2.67455, 1.00015, 0.30000000000000004,
        12345.6789, -987654321.12345, 4e11 + 0.5, 4e12,     1e16,    -1e20,   123.45675,
        9.99995};
    uint32_t seed = 7;
    for (int i = 0; i < 200; ++i) {
        // Unsigned arithmetic wraps at 2^32, so this gives the same sequence on each run and a
        // failure can be repeated.
        seed = seed * 1103515245u + 12345u;
        // seed >> 4 is below 2^28, and taking away 2^27 centres it on zero, so both signs occur.
        // The divisor runs from 1 to 100000 and can't be zero.
        values.push_back(((double)(seed >> 4) - 134217728.0) / (double)(1 + (seed % 100000)));
    }
    std::vector<std::vector<int16_t>> records;
    for (double v : values) {
        std::vector<int16_t> r = fx.Record();
        fx.SetReal(r, "R", v);
        records.push_back(r);
    }
    fx.Write(records);
    ASSERT_EQ(0, fx.Export(EXPORT_CSV, 1));
    std::vector<std::string> lines = fx.Lines("Job CSV.csv");
    // Version 1 has no header, so line i belongs to value i.
    ASSERT_EQ(values.size(), lines.size());
    for (size_t i = 0; i < values.size(); ++i) {
        char want[64];
        RoundToText(values[i], 4, want);
        EXPECT_EQ(std::string(want) + ",", lines[i]) << values[i];
    }
}

// Calls ExportRealTextCL without an export around it, which makes it cheap to try each value at
// eleven numbers of decimals. RoundToText is the reference; if its rounding changes, the direct
// formatting has to change with it.
TEST(ExportCsv, RealTextIsRoundToTextAtEveryScale) {
    // The data pass's own real formatting against RoundToText: halves and their neighbours at each
    // scale, negatives, zeros, values about the limits of the direct formatting, and decimals that
    // go to RoundToText itself.
    std::vector<double> values = {0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  2.5,
                                  0.125,
                                  -0.125,
                                  0.0625,
                                  1.005,
                                  2.675,
                                  -2.675,
                                  8.345,
                                  1.45,
                                  -4.35,
                                  0.49999999999999994,
                                  1e-10,
                                  -1e-10,
                                  9.99995,
                                  99.995,
                                  123.45675,
                                  -987654321.123456789,
                                  4294967295.5,
                                  4294967296.49,
                                  2251799813685247.0 / 1e4,
                                  2251799813685249.0 / 1e4,
                                  3999999999999999.0 / 1e4,
                                  -4e15 / 1e4,
                                  1e16,
                                  -1e20};
    uint32_t seed = 11;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        // d runs from 1 to 9, so the halves lie at the second to the tenth decimal.
        const int d = 1 + (int)(seed % 9);
        seed = seed * 1103515245u + 12345u;
        const double scale = std::pow(10.0, d);
        // A half at the scale, and the doubles either side of it.
        const double half = ((double)(seed >> 6) + 0.5) / scale * ((seed & 1) ? -1 : 1);
        values.push_back(half);
        // One step up and one step down from the half: the smallest changes that can turn the
        // rounding, and so the likeliest to show a shortcut that differs from RoundToText.
        values.push_back(std::nextafter(half, 1e300));
        values.push_back(std::nextafter(half, -1e300));
        seed = seed * 1103515245u + 12345u;
        // The first factor runs from -2^31 to 2^31 - 1 and the exponent from -6 to 6, which mixes
        // small fractions with numbers in the thousands of millions of millions.
        values.push_back(((double)seed - 2147483648.0) * std::pow(10.0, (int)(seed % 13) - 6));
    }
    for (double v : values) {
        for (int decimals = 0; decimals <= 10; ++decimals) {
            char want[400], got[400];
            RoundToText(v, decimals, want);
            const int n = ExportRealTextCL(v, decimals, got);
            // The returned length sets the end of the text, so the comparison doesn't depend on a
            // closing zero in got.
            EXPECT_EQ(std::string(want), std::string(got, (size_t)n)) << v << " at " << decimals;
        }
    }
}

TEST(ExportCsv, LongIntegersAtTheEdgesOfTheirDigitSplits) {
    // Nine digits at a time above 2^32: each side of 2^32, of 10^18 and of 10^9 * 2^32, and the
    // ends of the range.
    ExportFixture fx("bigints");
    fx.Layout({FxVar{"B", VAR_INT64}});
    // 4294967296000000000 is 10^9 * 2^32, and the value before it is one less. The range ends at
    // INT64_MIN + 1, because INT64_MIN itself stands for a missing value and would come out as a
    // blank.
    const std::vector<int64_t> values = {4294967295LL,           4294967296LL,
                                         -4294967296LL,          1000000000LL,
                                         999999999999999999LL,   1000000000000000000LL,
                                         4294967295999999999LL,  4294967296000000000LL,
                                         -4294967296000000001LL, INT64_MAX,
                                         INT64_MIN + 1};
    std::vector<std::vector<int16_t>> records;
    for (int64_t v : values) {
        std::vector<int16_t> r = fx.Record();
        fx.SetInt64(r, "B", v);
        records.push_back(r);
    }
    fx.Write(records);
    ASSERT_EQ(0, fx.Export(EXPORT_CSV, 1));
    const std::vector<std::string> lines = fx.Lines("Job CSV.csv");
    ASSERT_EQ(values.size(), lines.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(std::to_string(values[i]) + ",", lines[i]);
}

// The list fixes the width, so values can overflow it, which measured widths would not let happen.
// DoubleToField gives the expected text, and the same field is then checked in both formats:
// padded in the fixed file, trimmed in the CSV.
TEST(ExportFixed, RealsInTheirWidthsAsTheNumberFormatting) {
    // Width 6 with 2 decimals: texts that fit, that round up past the width, whose whole part alone
    // fits, that do not fit at all, and missing values; fixed and CSV.
    ExportFixture fx("realwidths");
    fx.Layout({FxVar{"R", VAR_REAL}});
    const std::vector<double> values = {1.005,    -12.345,   2.675,  999.995,       -99.995,
                                        123456.7, 1234567.0, -0.001, MISSING_DOUBLE};
    std::vector<std::vector<int16_t>> records;
    for (double v : values) {
        std::vector<int16_t> r = fx.Record();
        fx.SetReal(r, "R", v);
        records.push_back(r);
    }
    fx.Write(records);
    WriteFileBytes(fx.Path("r.dtv"), "R                             ,W,    1,W,    6,    2,    1,\r\n");
    ASSERT_EQ(0, fx.Export(EXPORT_FIXED, 1, fx.Path("r.dtv")));
    const std::vector<std::string> fixedLines = fx.Lines("Job Fixed.asc");
    ASSERT_EQ(0, fx.Export(EXPORT_CSV, 1, fx.Path("r.dtv")));
    const std::vector<std::string> csvLines = fx.Lines("Job CSV.csv");
    ASSERT_EQ(values.size(), fixedLines.size());
    ASSERT_EQ(values.size(), csvLines.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // The array starts as six blanks followed by zeros. A missing value leaves it so, which is
        // just what the fixed file holds for it, and for the others the zeros end the string after
        // the six columns.
        char field[16] = "      ";
        if (values[i] != MISSING_DOUBLE) DoubleToField(values[i], 6, 2, field);
        EXPECT_EQ(std::string(field), fixedLines[i]) << values[i];
        std::string trimmed(field);
        // For a field of blanks the search finds nothing and returns npos, so erase empties the
        // string; the next line then expects the single blank that CSV writes for a missing value.
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        EXPECT_EQ((trimmed.empty() ? " " : trimmed) + ",", csvLines[i]) << values[i];
    }
    // With two decimals 123456.7 needs nine columns. Its whole part fills the six exactly, so the
    // decimals are dropped and the number is cut, not rounded up to 123457.
    EXPECT_EQ("123456", fixedLines[5]);
    // 1234567 has seven digits, so not even the whole part fits and the field is filled with
    // marks.
    EXPECT_EQ(">>>>>>", fixedLines[6]);
}

TEST(ExportSpss, ALineReachingTheLimitEndsInsideASpreadVariable) {
    // Lines under 254 characters: a field that would reach the limit with its width (2 here) starts
    // the next line, so "7," and 125 codes of M fill the first line and the other 75 go on the next.
    ExportFixture fx("spsslimit");
    fx.Layout({FxVar{"A", VAR_INTEGER}, FxVar{"M", VAR_MULTI, 200}});
    std::vector<int16_t> r = fx.Record();
    fx.SetInt(r, "A", 7);
    // Codes 1 and 200 are the ends of the variable, while 126 and 127 are the first two after the
    // break. A code lost or repeated at the break would move their ones.
    fx.SetMulti(r, "M", {1, 126, 127, 200});
    fx.Write({r, r});
    ASSERT_EQ(0, fx.Export(EXPORT_SPSS, 1)) << fx.Log();
    // "7," and 125 codes of two characters make 252. One more would bring the line to 254, so code
    // 126 opens the second line.
    std::string first = "7,", second;
    for (int c = 1; c <= 200; ++c)
        (c <= 125 ? first : second) += (c == 1 || c == 126 || c == 127 || c == 200) ? "1," : "0,";
    // The record is written twice to show that the second starts on a new line and breaks at the
    // same place.
    EXPECT_EQ((std::vector<std::string>{first, second, first, second}), fx.Lines("Job SPSS.txt"));
}

TEST(ExportFixed, RecordsLongerThanTheLineLimitAreWrittenWhole) {
    // Eleven texts of 32,000 characters: 352,000 columns, past the limit of 350,000. Message 756 says
    // so and the export goes on with whole records.
    ExportFixture fx("long");
    std::vector<FxVar> vars;
    for (int i = 1; i <= 11; ++i)
        vars.push_back(FxVar{"T" + std::to_string(i), VAR_TEXT, 32000});
    fx.Layout(vars);
    std::vector<int16_t> r = fx.Record();
    fx.SetText(r, "T11", "end");
    fx.Write({r});
    // The message about the length is a notice, not a refusal, so the phase still returns 0.
    ASSERT_EQ(0, fx.Export(EXPORT_FIXED));
    EXPECT_TRUE(fx.Logged("M00756")) << fx.Log();
    std::vector<std::string> lines = fx.Lines("Job Fixed.asc");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(352000u, lines[0].size());
    // Ten texts of 32,000 stand before T11, so it starts at offset 320000. Finding its text there
    // shows that the end of the record was neither cut nor shifted.
    EXPECT_EQ("end", lines[0].substr(320000, 3));
}

TEST(ExportFixed, Fixed80RefusesMoreRecordsThanItsNumbersHold) {
    ExportFixture fx("f80many");
    fx.Layout({FxVar{"A", VAR_INTEGER}});
    // A card has five columns for the record number, which hold up to 99999; 100000 records is the
    // first count that doesn't fit.
    std::vector<std::vector<int16_t>> records(100000, fx.Record());
    fx.Write(records);
    ASSERT_EQ(1, fx.Export(EXPORT_FIXED80)); // refused: the export phase fails
    EXPECT_TRUE(fx.Logged("M00762")) << fx.Log();
    EXPECT_FALSE(fx.Logged("Success")) << fx.Log();
    // The refusal must leave no file behind that could be taken for a complete export.
    EXPECT_FALSE(FileExists(fx.Path("Job Fixed80.asc")));
    // Fixed columns take them all.
    ASSERT_EQ(0, fx.Export(EXPORT_FIXED));
    EXPECT_EQ(100000u, fx.Lines("Job Fixed.asc").size());
}

TEST(ExportDtv, LocationsOrderAndSizesInFixedOutput) {
    ExportFixture fx("dtvlocs");
    fx.Layout(ExportFixture::AllTypes());
    fx.Write(ThreeRecords(fx));
    WriteFileBytes(fx.Path("loc.dtv"), "AGE                           ,I,    1,I,    3,    0,   10,\r\n"
                                       "Q1                            ,S,    3,S,    1,    0,    2,\r\n"
                                       "NAME                          ,C,   10,C,   10,    0,   14,\r\n");
    // The driver called as the entry-select dialog leaves it: usage 4, locations from the list.
    clvars* run = fx.Run();
    EXCOMM* ex = static_cast<EXCOMM*>(calloc(1, sizeof(EXCOMM)));
    ex->hMap = ex->hOutput = INVALID_HANDLE_VALUE;
    ex->nRunEncoding = 3;
    ex->nTextEncoding = 1;
    ex->bTypeGiven = 1;
    snprintf(ex->szDtvPath, sizeof ex->szDtvPath, "%s", fx.Path("loc.dtv").c_str());
    (void)run;
    // The last argument is the usage of the list; 4 takes the start columns as well, which a list
    // named in the request doesn't do.
    ExportDataCL(nullptr, ex, EXPORT_FIXED, 1, 0, 4);
    free(ex);
    std::vector<std::string> lines = fx.Lines("Job Fixed.asc");
    ASSERT_EQ(3u, lines.size()) << fx.Log();
    // Each field stands where its start says, not where the list has it: Q1 in column 2, AGE in 10
    // to 12 and NAME from 14, although AGE is listed first. Columns that no field covers, 1, 3 to
    // 9 and 13, are blank.
    EXPECT_EQ(" 2         7 Ann       ", lines[0]);
    // NAME starts at 14 and is 10 wide, so the record ends at column 23.
    EXPECT_EQ(23u, lines[0].size());
}

TEST(ExportFixed, WholeNumbersAtTheEdgesOfTheirWidths) {
    // Widths 1, 3, 19 and 20: the largest numbers that fit, the smallest that do not, negatives,
    // numbers past 32 bits and the extremes of both sizes (the smallest of each is its missing value).
    ExportFixture fx("edges");
    fx.Layout(
        {FxVar{"A", VAR_INTEGER}, FxVar{"B", VAR_INTEGER}, FxVar{"C", VAR_INT64}, FxVar{"D", VAR_INT64}});
    // The lower end is -INT64_MAX, since INT64_MIN would be read as missing. It needs 20 columns
    // with its sign, one more than INT64_MAX, which is why C is 19 wide and D 20.
    const int64_t kMax = INT64_MAX, kLow = -INT64_MAX;
    struct Row {
        int32_t a, b;
        int64_t c, d;
        std::string line;
    };
    const std::string b9(9, ' ');
    // The sign counts as a column. In the third row -1 doesn't fit the width of 1, -99 fills the
    // width of 3, and 18 nines with a sign fill the 19 of C exactly. In the second row 10 and 1000
    // each overflow by one digit, so their marks run together as four.
    const std::vector<Row> rows = {
        {9, 999, kMax, kLow,
         "9999"
         "9223372036854775807"
         "-9223372036854775807"},
        {10, 1000, kLow, kMax, ">>>>" + std::string(19, '>') + " 9223372036854775807"},
        {-1, -99, -999999999999999999, -4294967296,
         ">-99"
         "-999999999999999999" +
             b9 + "-4294967296"},
        {0, -100, 1000000000, MISSING_INT64, "0>>>" + b9 + "1000000000" + std::string(20, ' ')},
        {MISSING_LONG, -INT32_MAX, 4294967295, 0, " >>>" + b9 + "4294967295" + std::string(19, ' ') + "0"},
    };
    std::vector<std::vector<int16_t>> records;
    for (const Row& row : rows) {
        std::vector<int16_t> r = fx.Record();
        fx.SetInt(r, "A", row.a);
        fx.SetInt(r, "B", row.b);
        fx.SetInt64(r, "C", row.c);
        fx.SetInt64(r, "D", row.d);
        records.push_back(r);
    }
    fx.Write(records);
    // Widths of 1, 3, 19 and 20 put the starts at 1, 2, 5 and 24, so the fields touch and a field
    // one column too long or short would shift the rest of the line.
    WriteFileBytes(fx.Path("e.dtv"), "A                             ,I,    1,I,    1,    0,    1,\r\n"
                                     "B                             ,I,    1,I,    3,    0,    2,\r\n"
                                     "C                             ,I,    1,I,   19,    0,    5,\r\n"
                                     "D                             ,I,    1,I,   20,    0,   24,\r\n");
    ASSERT_EQ(0, fx.Export(EXPORT_FIXED, 1, fx.Path("e.dtv")));
    const std::vector<std::string> lines = fx.Lines("Job Fixed.asc");
    ASSERT_EQ(rows.size(), lines.size()) << fx.Log();
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].line, lines[i]) << i;
}

// One list of sizes is used for three formats, so the same two records show where they differ: in
// how a gap is written and in whether numbers are padded.
TEST(ExportFixed, NegativeTooWideAndMissingNumbersInEveryLayout) {
    ExportFixture fx("numbers");
    fx.Layout({FxVar{"A", VAR_INTEGER}, FxVar{"B", VAR_INT64}, FxVar{"Q1", VAR_SINGLE, 3, 2},
               FxVar{"Q3", VAR_MULTI, 3}});
    std::vector<int16_t> r1 = fx.Record(), r2 = fx.Record();
    fx.SetInt(r1, "A", -12);
    fx.SetInt64(r1, "B", 123456);
    fx.SetSingle(r1, "Q1", 2);
    fx.SetMulti(r1, "Q3", {1, 3});
    fx.SetInt64(r2, "B", -7);
    fx.Write({r1, r2});
    WriteFileBytes(fx.Path("w.dtv"), "A                             ,I,    1,I,    3,    0,    1,\r\n"
                                     "B                             ,I,    1,I,    4,    0,    4,\r\n"
                                     "Q1                            ,S,    3,S,    1,    0,    8,\r\n"
                                     "Q3                            ,M,    3,M,    1,    2,    9,\r\n");
    ASSERT_EQ(0, fx.Export(EXPORT_FIXED, 1, fx.Path("w.dtv")));
    // The first line is -12, four marks for 123456 in a width of 4, code 2, and 101 for codes 1
    // and 3. In the second the unset Q3 is three blanks, where CSV and SPSS write zeros for it.
    EXPECT_EQ((std::vector<std::string>{"-12>>>>2101", "     -7    "}), fx.Lines("Job Fixed.asc"))
        << fx.Log();
    ASSERT_EQ(0, fx.Export(EXPORT_CSV, 1, fx.Path("w.dtv")));
    // The width still applies in CSV: 123456 gives four marks although no columns have to line up.
    // The padding of -7 is dropped.
    EXPECT_EQ((std::vector<std::string>{"-12,>>>>,2,1,0,1,", " ,-7, ,0,0,0,"}), fx.Lines("Job CSV.csv"));
    ASSERT_EQ(0, fx.Export(EXPORT_SPSS, 1, fx.Path("w.dtv")));
    // SPSS differs from CSV here only in the gap of a number or a single code, a point instead of
    // a blank.
    EXPECT_EQ((std::vector<std::string>{"-12,>>>>,2,1,0,1,", ".,-7,.,0,0,0,"}), fx.Lines("Job SPSS.txt"));
}

TEST(ExportFixed, ManyRecordsInOrderAndCutShortByATruncatedFile) {
    // Enough records for the data pass's batches to come round several times (a long text left out
    // of the export makes the records long), with numbers kept over runs of records (unchanged words
    // across batch ends); then the same file cut short, which leaves the whole export in place.
    ExportFixture fx("many");
    fx.Layout({FxVar{"A", VAR_INTEGER}, FxVar{"PAD", VAR_TEXT, 400}, FxVar{"B", VAR_INTEGER}});
    const int32_t records = 40003, kept = 30000;
    std::vector<std::vector<int16_t>> packed;
    std::vector<std::string> expected;
    // Kept outside the loop, because each record is packed against it; a new one per record would
    // lose the runs of unchanged words that this test needs.
    std::vector<int16_t> previous((size_t)fx.Words(), 0);
    for (int32_t r = 1; r <= records; ++r) {
        std::vector<int16_t> rec = fx.Record();
        // r / 7 is a whole number, so B keeps its value for up to seven records, and each fifth
        // such group is missing. Records 1 to 6 are missing, and 7 to 13 hold 37 - 100000 =
        // -99963. The lowest value possible, -100000, still fits the width of 7.
        const int32_t b = r / 7 % 5 == 0 ? MISSING_LONG : r / 7 * 37 % 200001 - 100000;
        fx.SetInt(rec, "A", r);
        fx.SetInt(rec, "B", b);
        std::vector<int16_t> words((size_t)IdfPackedWords(fx.Words()) + 2, 0);
        // The buffer is made for the largest packed record and then cut to the length returned, so
        // that just the words in use reach the file.
        words.resize((size_t)IdfPackRecord(rec.data(), fx.Words(), previous.data(), words.data()));
        packed.push_back(words);
        char line[32];
        // 6 and 7 are the widths in the list below, and PAD isn't in that list, so it adds nothing
        // to the line. A missing B prints as seven blanks.
        snprintf(line, sizeof line, "%6d%7s", (int)r, b == MISSING_LONG ? "" : std::to_string(b).c_str());
        expected.push_back(line);
    }
    WriteFileBytes(fx.Path("m.dtv"), "A                             ,I,    1,I,    6,    0,    1,\r\n"
                                     "B                             ,I,    1,I,    7,    0,    7,\r\n");
    fx.WriteIcfIlf();
    // The order matters: the full run makes the file that the shortened run must leave alone.
    for (const int32_t written : {records, kept}) {
        SCOPED_TRACE(written);
        for (int k = KFILE_ICF; k <= KFILE_ITF; ++k)
            CloseInternalFileCL(fx.Run(), k);
        // The number of records stays 40003 even when just 30000 are written, so the file promises
        // more than it holds and the data pass meets its end too soon.
        fx.WriteIdf(std::vector<std::vector<int16_t>>(packed.begin(), packed.begin() + written), records);
        // A file cut short makes an incomplete export: the phase fails and the whole export of the
        // pass before stays in place, byte for byte, with no temporary beside it.
        const std::string before = FileExists(fx.Path("Job Fixed.asc")) ? fx.Read("Job Fixed.asc") : "";
        ASSERT_EQ(written < records ? 1 : 0, fx.Export(EXPORT_FIXED, 1, fx.Path("m.dtv")));
        const std::vector<std::string> lines = fx.Lines("Job Fixed.asc");
        // 40003 lines are expected in both rounds: in the second they are those of the round
        // before.
        ASSERT_EQ((size_t)records, lines.size()) << fx.Log();
        for (size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(expected[i], lines[i]) << "record " << i + 1;
        const std::string log = fx.Log();
        const bool cut = written < records;
        if (cut) {
            EXPECT_EQ(before, fx.Read("Job Fixed.asc"));
        }
        // The failed run must also clear away its unfinished output, not just keep it from
        // replacing the old file.
        EXPECT_EQ(0, fx.Temporaries());
        EXPECT_EQ(cut, log.find("M00141") != std::string::npos) << log;
        EXPECT_EQ(cut,
                  log.find("Export file not completed: " + fx.Path("Job Fixed.asc")) != std::string::npos)
            << log;
    }
}

// The four cases cover both ways to get sizes in both formats, first on a good file and then with
// one bad record. Unlike the test before, the old output is deleted ahead of each run, so a failed
// export must leave no file at all.
TEST(ExportFixed, WordsUnchangedSinceEarlierBatches) {
    // K never changes after the first record and L changes once, so that their words come from
    // records batches before; the records measured first and taken from a list of sizes, fixed and
    // CSV. Then a record far into the file that runs past the record ends the export.
    ExportFixture fx("unchanged");
    fx.Layout({FxVar{"A", VAR_INTEGER}, FxVar{"K", VAR_INTEGER}, FxVar{"L", VAR_INTEGER}});
    const int32_t records = 40003, bad = 30001;
    std::vector<std::vector<int16_t>> packed;
    std::vector<int16_t> previous((size_t)fx.Words(), 0);
    for (int32_t r = 1; r <= records; ++r) {
        std::vector<int16_t> rec = fx.Record();
        fx.SetInt(rec, "A", r);
        fx.SetInt(rec, "K", 4242);
        fx.SetInt(rec, "L", r < 25000 ? 5 : 777);
        std::vector<int16_t> words((size_t)IdfPackedWords(fx.Words()) + 2, 0);
        words.resize((size_t)IdfPackRecord(rec.data(), fx.Words(), previous.data(), words.data()));
        packed.push_back(words);
    }
    WriteFileBytes(fx.Path("u.dtv"), "A                             ,I,    1,I,    6,    0,    1,\r\n"
                                     "K                             ,I,    1,I,    5,    0,    7,\r\n"
                                     "L                             ,I,    1,I,    4,    0,   12,\r\n");
    fx.WriteIcfIlf();
    struct Case {
        int type;
        bool listed;        // sizes from the list
        const char* format; // of a record's line: A, K, L
        const char* file;
    };
    const Case cases[] = {
        {EXPORT_FIXED, false, "%5d%4d%3d", "Job Fixed.asc"},
        {EXPORT_FIXED, true, "%6d%5d%4d", "Job Fixed.asc"},
        {EXPORT_CSV, false, "%d,%d,%d,", "Job CSV.csv"},
        {EXPORT_CSV, true, "%d,%d,%d,", "Job CSV.csv"},
    };
    for (const bool good : {true, false}) {
        std::vector<std::vector<int16_t>> file = packed;
        // The count in the last word is one more than a record has words. The bad record is number
        // 30001, so many good ones have been handled before the error is met.
        if (!good) file[bad - 1] = {1, 0, (int16_t)(0x4000 | (fx.Words() + 1))};
        for (int k = KFILE_ICF; k <= KFILE_ITF; ++k)
            CloseInternalFileCL(fx.Run(), k);
        fx.WriteIdf(file, records);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.file << (c.listed ? " listed" : " measured") << (good ? "" : " bad record"));
            // Without this a file from an earlier case could pass for the output of this one, or
            // look like a leftover of a failed run.
            DeleteFileA(fx.Path(c.file).c_str());
            ASSERT_EQ(good ? 0 : 1, fx.Export(c.type, 1, c.listed ? fx.Path("u.dtv") : ""));
            EXPECT_EQ(0, fx.Temporaries());
            if (!good) {
                EXPECT_TRUE(fx.Logged("M00113")) << fx.Log();
                EXPECT_FALSE(FileExists(fx.Path(c.file)));
                // A failed export has no lines to compare.
                continue;
            }
            const std::vector<std::string> lines = fx.Lines(c.file);
            ASSERT_EQ((size_t)records, lines.size()) << fx.Log();
            for (int32_t r = 1; r <= records; ++r) {
                char line[40];
                snprintf(line, sizeof line, c.format, (int)r, 4242, r < 25000 ? 5 : 777);
                // K is written in the first record and then never changes, so a batch that doesn't
                // take over the last state of the one before would show a wrong K here; L tests
                // the same around record 25000.
                ASSERT_EQ(line, lines[(size_t)r - 1]) << "record " << r;
            }
        }
    }
}
