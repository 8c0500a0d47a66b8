// Export files for outside readers: the consumers check (check_exports.py) runs this case with
// ZARPO_EXPORT_OUT naming a folder and reads what it leaves there with python's csv module and
// xmllint. Run alone, it checks the list separator of the user's locale.
#include <gtest/gtest.h>

#include <cstdlib>

#include "export_fixture.h"
#include "support/box_host.h"

namespace {

// Fill and ExpectedJson both walk these rows, so the records and the JSON they are compared with
// can't drift apart. A q1 of 0 means no answer, and the MISSING_ constants mark the other gaps.
struct Row {
    int iobs, q1;
    std::vector<int> q5;
    double score;
    int32_t age;
    int64_t big;
    const char* name;
    double weight;
};

const Row kRows[] = {
    {1, 2, {2, 5}, 12.5, 7, 1234567890123LL, "Ann & Co", 1.25},
    {2, 1, {1, 12}, -3.25, 12345, -5, "Bob \"B\"", 0.5},
    {3, 0, {}, MISSING_DOUBLE, MISSING_LONG, MISSING_INT64, "", 2},
};

void Fill(ExportFixture& fx) {
    fx.Layout(ExportFixture::AllTypes());
    std::vector<std::vector<int16_t>> records;
    for (const Row& row : kRows) {
        std::vector<int16_t> r = fx.Record();
        fx.SetInt(r, "IOBS", row.iobs);
        // With q1 at 0 the field stays as Record() made it, and ExpectedJson writes null for it.
        // The third row takes this path.
        if (row.q1) fx.SetSingle(r, "Q1", row.q1);
        fx.SetMulti(r, "Q5", row.q5);
        fx.SetReal(r, "SCORE", row.score);
        fx.SetInt(r, "AGE", row.age);
        fx.SetInt64(r, "BIG", row.big);
        fx.SetText(r, "NAME", row.name);
        fx.SetReal(r, "WEIGHT", row.weight);
        records.push_back(r);
    }
    fx.Write(records);
}

// The rows as JSON, missing values as null.
std::string ExpectedJson() {
    std::string j = "[";
    for (const Row& row : kRows) {
        // The opening bracket alone is one character, so the comma is skipped for the first row
        // and put before each later one.
        if (j.size() > 1) j += ",";
        char num[64];
        j +=
            "{\"IOBS\":" + std::to_string(row.iobs) + ",\"Q1\":" + (row.q1 ? std::to_string(row.q1) : "null");
        j += ",\"Q5\":[";
        for (size_t i = 0; i < row.q5.size(); ++i)
            j += (i ? "," : "") + std::to_string(row.q5[i]);
        j += "]";
        // snprintf stops at the buffer's end whatever the value; for a missing score the text is
        // dropped on the next line in favour of null.
        snprintf(num, sizeof num, "%.4f", row.score);
        j += std::string(",\"SCORE\":") + (row.score == MISSING_DOUBLE ? "null" : num);
        j += ",\"AGE\":" + (row.age == MISSING_LONG ? std::string("null") : std::to_string(row.age));
        j += ",\"BIG\":" + (row.big == MISSING_INT64 ? std::string("null") : std::to_string(row.big));
        std::string name;
        for (const char* c = row.name; *c; ++c) {
            // Bob "B" becomes Bob \"B\" in the JSON. Control characters get no escape, so names in
            // kRows must not hold them.
            if (*c == '"' || *c == '\\') name += '\\';
            name += *c;
        }
        j += ",\"NAME\":\"" + name + "\"";
        snprintf(num, sizeof num, "%.4f", row.weight);
        j += std::string(",\"WEIGHT\":") + num + "}";
    }
    return j + "]";
}

// The user's list separator set for the life of the object.
class ListSeparator {
  public:
    // SetLocaleInfoA changes the setting of the user, not just of this process, so the old text is
    // read first for the destructor to put back.
    explicit ListSeparator(const char* sep) {
        GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, saved_, sizeof saved_);
        SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, sep);
    }
    // A failed ASSERT returns from the test, and the destructor still restores the separator on
    // that way out.
    ~ListSeparator() { SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, saved_); }

  private:
    char saved_[8] = ",";
};

} // namespace

TEST(ExportConsumers, WritesFilesForOutsideReaders) {
    ExportFixture fx("consumers");
    strcpy(lpads->szTitle, "Drinks & \"more\" <it's>");
    Fill(fx);
    ASSERT_EQ(0, fx.Export(EXPORT_CSV, 2));
    {
        ListSeparator semicolon(";");
        char now[8] = "";
        GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, now, sizeof now);
        // Confirms that the change took effect; otherwise a comma in the file could be blamed on
        // the export.
        ASSERT_STREQ(";", now);
        ASSERT_EQ(0, fx.Export(EXPORT_CSV, 2));
        // The next CSV export writes to the same name, so the semicolon file is moved aside first.
        ASSERT_TRUE(MoveFileA(fx.Path("Job CSV.csv").c_str(), fx.Path("Semi CSV.csv").c_str()));
    }
    std::vector<std::string> semi = fx.Lines("Semi CSV.csv");
    ASSERT_EQ(4u, semi.size());
    EXPECT_EQ(0u, semi[0].find("\"IOBS\";\"Q1\";\"Q5_1\";"));
    // Q5 holds codes 2 and 5, so its first five columns read 0;1;0;0;1 after IOBS 1 and Q1 2.
    EXPECT_EQ(0u, semi[1].find("1;2;0;1;0;0;1;"));
    // The block has ended and the user's own separator is back; this run leaves a comma file
    // beside the semicolon one.
    ASSERT_EQ(0, fx.Export(EXPORT_CSV, 2));
    EXPECT_EQ(0u, fx.Lines("Job CSV.csv")[1].find("1,2,0,1,"));

    ASSERT_EQ(0, fx.Export(EXPORT_FIXED));
    ASSERT_EQ(0, fx.Export(EXPORT_FIXED80));
    ASSERT_EQ(0, fx.Export(EXPORT_TSXE));
    for (int version = 3; version <= 5; ++version) {
        ASSERT_EQ(0, fx.Export(EXPORT_SSS, version));
        const std::string v = std::to_string(version);
        // Each version writes the same two names, so both files are renamed before the next round.
        ASSERT_TRUE(MoveFileA(fx.Path("Job SSS.xml").c_str(), fx.Path("Job SSS" + v + ".xml").c_str()));
        ASSERT_TRUE(MoveFileA(fx.Path("Job SSS.asc").c_str(), fx.Path("Job SSS" + v + ".asc").c_str()));
    }
    // Written into the export folder so that the copy loop below takes it along with the exports.
    WriteFileBytes(fx.Path("expected.json"), ExpectedJson());

    const char* out = getenv("ZARPO_EXPORT_OUT");
    if (out == nullptr || *out == 0) return;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(fx.Path("*").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string to = std::string(out) + "\\" + found.cFileName;
        EXPECT_TRUE(CopyFileA(fx.Path(found.cFileName).c_str(), to.c_str(), FALSE)) << to;
    } while (FindNextFileA(h, &found));
    FindClose(h);
}

TEST(ExportConsumers, ForegroundRunAsksBeforeUsingTheLocalSeparator) {
    // Mode -1 shows boxes: message 761 is asked, Yes takes the semicolon, No keeps the comma.
    ExportFixture fx("ask", -1);
    fx.Layout({FxVar{"A", VAR_INTEGER}, FxVar{"B", VAR_INTEGER}});
    std::vector<int16_t> r = fx.Record();
    fx.SetInt(r, "A", 1);
    fx.SetInt(r, "B", 2);
    fx.Write({r});
    ListSeparator semicolon(";");
    for (const char* answer : {"Y", "N"}) {
        // A new host for each answer starts the count of boxes afresh, so exactly one question is
        // expected per export.
        BoxHost host({answer});
        ASSERT_EQ(0, fx.Export(EXPORT_CSV, 2));
        ASSERT_EQ(1u, host.Count());
        EXPECT_NE(std::string::npos, host.Text(0).find("local separator")) << host.Text(0);
        EXPECT_EQ(answer[0] == 'Y' ? "1;2;" : "1,2,", fx.Lines("Job CSV.csv")[1]);
    }
}
