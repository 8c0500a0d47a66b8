// Value texts, response texts, verbatim lines and record texts.
#include <gtest/gtest.h>

#include <functional>

#include "common/punch_codes.h"
#include "datawindow/entry/entry_texts.h"
#include "show_support.h"
#include "telephone/call_lists.h"

namespace {

using EntryTextsTest = ShowFixture;

// Checks how a stored answer becomes text: the delimited verbatim line, value texts, the keys of
// the current entry, responses found or listed by text, and text written into a raw record. The
// fixture tests put answers into one record and then compare both the return code and the buffer,
// since the two can differ in meaning. The case tables run in order against that same record, so
// an answer stored by one row is still there for the next. The final test needs no window, only a
// zeroed DDS with two buffers of its own.
TEST_F(EntryTextsTest, VerbatimLineQuotesEveryQuotedField) {
    struct Case {
        const char* login;
        int user;
        int utf8;
        const wchar_t* verbatim;
        const char* line;
    };
    // A user number of 0 writes the login in quotes, while 12 is written bare in its place. Quotes
    // inside a field are doubled, so o"neil becomes "o""neil".
    const Case cases[] = {
        {"o\"neil", 0, 0, L"He said \"hi\"",
         "4711,\"20240315\",\"101500\",\"o\"\"neil\",\"Ann \"\"A\"\"\",\"CODED\", ,\"He said "
         "\"\"hi\"\"\",\"Q7\"\r\n"},
        {"tester", 12, 0, L"plain",
         "4711,\"20240315\",\"101500\",12,\"Ann \"\"A\"\"\",\"CODED\", ,\"plain\",\"Q7\"\r\n"},
        {"tester", 0, 1, L"Caf\u00e9",
         "4711,\"20240315\",\"101500\",\"tester\",\"Ann \"\"A\"\"\",\"CODED\", ,\"Caf\xC3\xA9\",\"Q7\"\r\n"},
    };
    Text("NAME", "Ann \"A\"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        strcpy(lpads->szLogin, c.login);
        lpads->nUser = c.user;
        dds_->bVerbatimUtf8 = c.utf8;
        Verbatim("Q7", c.verbatim);
        char line[VERBATIM_LINE_SIZE];
        int n = VerbatimLineBuild(hwnd_, dds_, Item("Q7"), "4711", "20240315", "101500", line, sizeof line);
        EXPECT_STREQ(line, c.line);
        EXPECT_EQ(n, (int)strlen(c.line));
    }

    // No text: no line.
    Put("Q7", (int32_t)INT32_MIN);
    // The buffer starts as "x" so that the empty string below proves the builder writes to it even
    // when it returns 0.
    char line[VERBATIM_LINE_SIZE] = "x";
    EXPECT_EQ(VerbatimLineBuild(hwnd_, dds_, Item("Q7"), "4711", "d", "t", line, sizeof line), 0);
    EXPECT_STREQ(line, "");
}

TEST_F(EntryTextsTest, LongestVerbatimFitsTheLineInUtf8) {
    // Each euro sign takes three UTF-8 bytes and the leading quote is doubled, so the text alone
    // needs 2 + 4999 * 3 = 14999 bytes, and the fields around it carry the line past 15000.
    std::wstring text(5000, L'\u20ac');
    text[0] = L'"';
    Verbatim("Q7", text.c_str());
    dds_->bVerbatimUtf8 = 1;
    std::vector<char> line(VERBATIM_LINE_SIZE);
    int n = VerbatimLineBuild(hwnd_, dds_, Item("Q7"), "1", "d", "t", line.data(), VERBATIM_LINE_SIZE);
    std::string got(line.data());
    EXPECT_EQ(n, (int)got.size());
    EXPECT_GT(n, 15000);
    EXPECT_EQ(got.substr(0, 20), "1,\"d\",\"t\",\"tester\",\"");
    // Three quotes in a row: one opens the field and two stand for the quote in the text.
    EXPECT_NE(got.find(", ,\"\"\"\xE2\x82\xAC\xE2\x82\xAC"), std::string::npos);
    EXPECT_EQ(got.substr(got.size() - 7), ",\"Q7\"\r\n");
}

TEST_F(EntryTextsTest, ValueTextsByValueType) {
    Codes("Q2", {1, 3});
    Put("Q3", 2.5);
    Put("Q4", (int64_t)INT64_MIN);
    Text("NAME", "Ann");
    // Times are stored as hhmmss in one number: 80501 is 8 * 10000 + 5 * 100 + 1, shown as
    // 08:05:01.
    Put("Q9", (int32_t)80501);
    Put("Q1", (int32_t)0);
    // Response 2 of Q11 is linked to NAME, so its value text is NAME's answer, "Ann".
    Put("Q11", (int32_t)2);
    Verbatim("Q7", L"words");
    struct Case {
        const char* name;
        int result;
        const char* text;
    };
    // INT64_MIN in Q4 counts as missing and reads "U". Q8 gets no answer in this test and returns
    // 1 with "?", while SHOW has no value text and returns -1.
    const Case cases[] = {
        {"Q2", 0, "Apple + Plum"}, {"Q3", 0, "2.50"},  {"Q4", 0, "U"}, {"NAME", 0, "Ann"},
        {"Q9", 0, "08:05:01"},     {"Q1", 0, ""},      {"Q8", 1, "?"}, {"SHOW", -1, ""},
        {"Q11", 0, "Ann"},         {"Q7", 0, "words"},
    };
    for (const Case& c : cases) {
        char out[VALUE_TEXT_SIZE];
        EXPECT_EQ(EntryValueText(hwnd_, dds_, Item(c.name), out, sizeof out), c.result) << c.name;
        EXPECT_STREQ(out, c.text) << c.name;
    }
    // Filters by their value byte.
    char out[20];
    Slot("F1")[0] = 1;
    EXPECT_EQ(EntryValueText(hwnd_, dds_, Item("F1"), out, sizeof out), 0);
    EXPECT_STREQ(out, "TRUE");
    // The response text of a linked response names the linked entry.
    EXPECT_EQ(ResponseCodeText(hwnd_, dds_, Item("Q11"), 2, out, sizeof out), 1);
    EXPECT_STREQ(out, "NAME");
    EXPECT_EQ(ResponseCodeText(hwnd_, dds_, Item("Q11"), 1, out, sizeof out), 0);
    EXPECT_STREQ(out, "Dog");
    // No active record, no texts.
    w_->bRecordActive = 0;
    // NAME still holds "Ann", yet the call returns -1 and empties the buffer.
    EXPECT_EQ(EntryValueText(hwnd_, dds_, Item("NAME"), out, sizeof out), -1);
    EXPECT_STREQ(out, "");
}

TEST_F(EntryTextsTest, CurrentResponseTextsGiveKeysOrValues) {
    struct Case {
        const char* name;
        std::function<void()> set;
        int result;
        const char* text;
    };
    // The first Q1 row depends on nothing being stored there yet. Several codes are listed with a
    // blank after each key, "1 3 ", but a single code has none. Numbers come without padding: 12.5
    // stays "12.5", where a value text would have two decimals.
    const Case cases[] = {
        {"Q1", [] {}, 0, "*NO RESPONSES*"},
        {"Q1", [&] { Put("Q1", (int32_t)2); }, 1, "2"},
        {"Q2",
         [&] {
             Codes("Q2", {1, 3});
         },
         1, "1 3 "},
        {"Q2", [&] { Codes("Q2", {}); }, 0, "*NO RESPONSES*"},
        {"Q3", [] {}, 0, "U"},
        {"Q3", [&] { Put("Q3", 12.5); }, 1, "12.5"},
        {"Q4", [&] { Put("Q4", (int64_t)7); }, 1, "7"},
        {"NAME", [] {}, 0, ""},
        {"Q9", [&] { Put("Q9", (int32_t)235959); }, 1, "23:59:59"},
        {"SHOW", [] {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        // CurrentResponseTexts takes no item, so the row must be shown first to choose the entry.
        ASSERT_EQ(ShowRow(c.name), 0);
        char out[RESPONSE_TEXTS_SIZE];
        EXPECT_EQ(CurrentResponseTexts(hwnd_, dds_, 0, out), c.result);
        EXPECT_STREQ(out, c.text);
    }
    // From the verify copy of the record.
    Put("Q1", (int32_t)1);
    // The copy is taken while Q1 is 1 and the record then moves on to 3, so the two reads below
    // can only agree with their own source.
    memcpy(dds_->lpVerify, dds_->lpValues, dds_->nValueSize);
    Put("Q1", (int32_t)3);
    ASSERT_EQ(ShowRow("Q1"), 0);
    char out[RESPONSE_TEXTS_SIZE];
    CurrentResponseTexts(hwnd_, dds_, 1, out);
    EXPECT_STREQ(out, "1");
    CurrentResponseTexts(hwnd_, dds_, 0, out);
    EXPECT_STREQ(out, "3");
}

TEST_F(EntryTextsTest, ResponsesFoundAndListedByText) {
    struct Case {
        const char* text;
        int skipFirst;
        int found;
    };
    // Matching ignores letter case and returns the response code, with 0 for no match. Skipping
    // the first response hides "RED" but does not renumber the others, so "Blue" is still 3.
    const Case cases[] = {{"green", 0, 2}, {"RED", 0, 1}, {"RED", 1, 0}, {"Blue", 1, 3}, {"Purple", 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ResponseFindText(hwnd_, dds_, Item("Q1"), c.skipFirst, c.text), c.found) << c.text;
    EXPECT_EQ(ResponseFindText(hwnd_, dds_, -1, 0, "Red"), 0);

    HWND list =
        CreateWindowA("LISTBOX", "", WS_CHILD | LBS_NOTIFY, 0, 0, 100, 100, hwnd_, nullptr, nullptr, nullptr);
    EXPECT_EQ(ResponseListFill(hwnd_, dds_, Item("Q1"), 1, list), 2);
    char row[50];
    SendMessageA(list, LB_GETTEXT, 0, (LPARAM)row);
    EXPECT_STREQ(row, "Green");
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);

    // Entries without responses are not code entries: message 607.
    BoxHost host({"O", "O"});
    EXPECT_EQ(ResponseFindText(hwnd_, dds_, Item("Q3"), 0, "Red"), 0);
    EXPECT_EQ(ResponseListFill(hwnd_, dds_, Item("Q3"), 0, list), 0);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_NE(host.Text(0).find("could not be located"), std::string::npos);
    EXPECT_NE(host.Text(0).find("Q3"), std::string::npos);
    // The two rows from the Q1 fill are gone: a refused fill still empties the list.
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
}

TEST(PutRecordText, TextOrPunchCodesFromTheColumn) {
    DDS& dds = *(DDS*)calloc(1, sizeof(DDS));
    char text[20];
    memset(text, ' ', sizeof text);
    uint16_t punch[20] = {};
    dds.lpOutside = text;
    dds.lpOutsidePunch = punch;
    dds.bAsciiData = 1;
    // The column counts from zero and the width cuts the text: "12345" at 3 with width 3 fills
    // indexes 3 to 5 with "123" and leaves the blanks around them.
    PutRecordText(&dds, 3, "12345", 3);
    EXPECT_EQ(std::string(text, 8), "   123  ");
    // Clearing the flag sends the output to the punch buffer, one code per column.
    dds.bAsciiData = 0;
    PutRecordText(&dds, 2, "9A", 2);
    EXPECT_EQ(punch[1], 0);
    EXPECT_EQ(punch[2], kPunchCode[(unsigned char)'9']);
    EXPECT_EQ(punch[3], kPunchCode[(unsigned char)'A']);
    EXPECT_EQ(punch[4], 0);
    free(&dds);
}

} // namespace
