// CSV readers over whole texts, narrow and wide.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cl/run/csv_readers.h"
#include "cl_run_fixture.h"
#include "support/box_host.h"

namespace {

// Feeds whole texts to the CSV readers and checks the values, the result codes and the position
// they leave behind. The readers advance a position given by pointer, so repeated calls with the
// same variable walk through a text field by field or line by line until the result says it has
// ended. Row and line starts come back in arrays that the tests release with free.
struct Field {
    std::string text;
    int result;
};

// Walks one text to its end with the narrow field reader and keeps each field with its result
// code.
std::vector<Field> Fields(const char* text, int size = 64) {
    std::vector<Field> out;
    int pos = 0;
    for (;;) {
        // A new buffer full of 'q' for each call makes leftover characters visible if the reader
        // does not write and end its text.
        std::vector<char> buf((size_t)size, 'q');
        int r = CSVFileField(nullptr, text, &pos, buf.data(), size);
        out.push_back({buf.data(), r});
        // The limit stops the walk after 21 fields, so a reader that never reports the end fails
        // the count check and does not hang the test.
        if (r == CSV_END || out.size() > 20) break;
    }
    return out;
}

TEST(CsvReaders, FieldsAndResults) {
    // Result 1 means another field follows on the line, 2 that the line ended, 3 that the text
    // ended. A line end at the very end adds no empty field, a line break inside quotes becomes a
    // blank, and an empty text is one empty field.
    struct {
        const char* text;
        std::vector<Field> want;
    } cases[] = {
        {"a, \"b,c\" ,\"d\"\"e\"\nnext", {{"a", 1}, {"b,c", 1}, {"d\"e", 2}, {"next", 3}}},
        {"a, \"b,c\" ,\"d\"\"e\"", {{"a", 1}, {"b,c", 1}, {"d\"e", 3}}},
        {"x,y\n", {{"x", 1}, {"y", 3}}},
        {"\"two\nlines\",z", {{"two lines", 1}, {"z", 3}}},
        {"  lead,trail  \r\nq", {{"lead", 1}, {"trail", 2}, {"q", 3}}},
        {"", {{"", 3}}},
        {",,", {{"", 1}, {"", 1}, {"", 3}}},
    };
    for (const auto& c : cases) {
        std::vector<Field> got = Fields(c.text);
        // Must stop the test on a difference, because the loop below indexes both lists by the
        // same number.
        ASSERT_EQ(got.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.want[i].text) << c.text << " field " << i;
            EXPECT_EQ(got[i].result, c.want[i].result) << c.text << " field " << i;
        }
    }
}

TEST(CsvReaders, LongFieldIsCutButFullyPassed) {
    const char* text = "abcdefghij,k";
    int pos = 0;
    // Room for four characters and the terminator, so "abcdefghij" is cut to "abcd".
    char buf[5];
    EXPECT_EQ(CSVFileField(nullptr, text, &pos, buf, 5), CSV_FIELD);
    EXPECT_STREQ(buf, "abcd");
    // Ten letters and the comma: the position passes the whole field, not only the part that
    // fitted, so the next call starts at "k".
    EXPECT_EQ(pos, 11);
    // With no buffer the field is only passed over.
    EXPECT_EQ(CSVFileField(nullptr, text, &pos, nullptr, 0), CSV_END);
}

TEST(CsvReaders, WideFieldsWithTab) {
    const wchar_t* text = L"\u00e9t\u00e9\t\"a\tb\"\tc\nd";
    int pos = 0;
    wchar_t buf[16];
    EXPECT_EQ(CSVFileFieldW(nullptr, text, L'\t', &pos, buf, 16), CSV_FIELD);
    EXPECT_EQ(std::wstring(buf), L"\u00e9t\u00e9");
    EXPECT_EQ(CSVFileFieldW(nullptr, text, L'\t', &pos, buf, 16), CSV_FIELD);
    EXPECT_EQ(std::wstring(buf), L"a\tb");
    // The tab inside the quotes was data; this field is ended by the line feed, hence CSV_LINE.
    EXPECT_EQ(CSVFileFieldW(nullptr, text, L'\t', &pos, buf, 16), CSV_LINE);
    EXPECT_EQ(std::wstring(buf), L"c");
}

TEST(CsvReaders, LinesWithPositions) {
    const char* text = "a, b,\"c,d\"\nxy,z";
    int pos = 0;
    int count = 0;
    int32_t* starts = nullptr;
    EXPECT_EQ(CSVFileLine(nullptr, ',', text, &pos, &count, &starts), CSV_LINE);
    EXPECT_EQ(count, 3);
    // Ten characters and the line feed, so the next call begins at "xy".
    EXPECT_EQ(pos, 11);
    ASSERT_NE(starts, nullptr);
    // Offsets of the fields, closed by -1. The second is 2, the blank before "b", because starts
    // are taken before blanks are trimmed.
    EXPECT_EQ(std::vector<int32_t>(starts, starts + 4), (std::vector<int32_t>{0, 2, 5, -1}));
    free(starts);
    starts = nullptr;
    // Without an array to fill, the fields are only counted.
    EXPECT_EQ(CSVFileLine(nullptr, ',', text, &pos, &count, nullptr), CSV_END);
    EXPECT_EQ(count, 2);

    const wchar_t* wtext = L"p;q\nr";
    int32_t* wstarts = static_cast<int32_t*>(malloc(8)); // the wide form frees the old array
    pos = 0;
    EXPECT_EQ(CSVFileLineW(nullptr, wtext, L';', &pos, &count, &wstarts), CSV_LINE);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::vector<int32_t>(wstarts, wstarts + 3), (std::vector<int32_t>{0, 2, -1}));
    free(wstarts);
}

TEST(CsvReaders, Rows) {
    int width = 0, rows = 0;
    int32_t* starts = nullptr;
    EXPECT_EQ(CSVFileRows(nullptr, "a,b\nc,d\ne,f\n", &width, &rows, &starts), 0);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(rows, 3);
    // Offsets of the row starts, closed by -1. The final line feed does not begin a fourth row.
    EXPECT_EQ(std::vector<int32_t>(starts, starts + 4), (std::vector<int32_t>{0, 4, 8, -1}));
    free(starts);

    // Stands ready with an answer for each of the two boxes the calls below raise: one row has a
    // column too many, the other one too few.
    BoxHost host({"O", "O"});
    EXPECT_EQ(CSVFileRows(nullptr, "a,b\nc,d,x\ne,f", &width, &rows, nullptr), -1);
    EXPECT_EQ(CSVFileRowsW(nullptr, L"a\tb\nc\td\ne", L'\t', &width, &rows, nullptr), -1);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_EQ(host.Text(0),
              "Row 2\nThe above line contains the wrong number of columns compared to the first line.");
    EXPECT_EQ(host.Text(1).substr(0, 12), "Row 3 (W)\nTh");
}

TEST(CsvReaders, SeparatorAndFixedLength) {
    // The second line has more commas than the first has tabs, yet tab (9) is expected: the first
    // line decides. A tie or no separator at all gives comma (44).
    EXPECT_EQ(CSVFileSeparator(nullptr, "a\tb\tc\td\nx,y,z,w,v"), 9);
    EXPECT_EQ(CSVFileSeparator(nullptr, "a\tb,c"), 44);
    EXPECT_EQ(CSVFileSeparator(nullptr, "plain"), 44);
    EXPECT_EQ(CSVFileSeparatorW(nullptr, L"a\tb"), 9);

    // The name is shortened in place, so it must be a writable array. The suffix alone is left as
    // it is, since nothing would remain of the name.
    char name[40] = "C:\\data\\wave.asc(fixedlen)";
    EXPECT_EQ(StripFixedLenCL(name), 1);
    EXPECT_STREQ(name, "C:\\data\\wave.asc");
    char bare[20] = "(FIXEDLEN)";
    EXPECT_EQ(StripFixedLenCL(bare), 0);
    EXPECT_STREQ(bare, "(FIXEDLEN)");
    char other[20] = "wave.asc";
    EXPECT_EQ(StripFixedLenCL(other), 0);
}

} // namespace
