// Showing entries of every value type: texts, response rows, input controls and stored values.
#include <gtest/gtest.h>

#include <algorithm>

#include "datawindow/entry/show_entry.h"
#include "show_support.h"

// The mode field's timing counts whole seconds since the record started; a loaded machine may
// pass a second before the entry is shown.
static bool IsSecondsText(const std::string& text) {
    // The digits must start the text and run up to the blank: "0 secs" and "12 secs" pass.
    // Position 0 is rejected separately because all_of holds for an empty range.
    size_t n = text.find(" secs");
    if (n == std::string::npos || n == 0) return false;
    return std::all_of(text.begin(), text.begin() + n, [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

using ShowEntryTest = ShowFixture;

TEST_F(ShowEntryTest, EveryValueTypeShowsItsTextsRowsAndControl) {
    struct Case {
        const char* name;
        int move;
        const char* question;
        const char* kind;
        const char* multi;
        const char* input;
        std::vector<std::string> rows;
        bool keypad;
    };
    // The kind text holds the entry kind, type, size and start position. NAME is L 6L10, giving Q
    // C 10 (6); Q1 has length 0 in L 16L0, and its three responses give the 3. The second element
    // of G1 starts one position after the first at 64, hence 65. NAME has no answer yet, which
    // leaves the gaps in the texts that quote it.
    const Case cases[] = {
        {"NAME", MOVE_FORWARD, "Your name", "Q C 10 (6)", "", "edit", {}, false},
        {"Q1",
         MOVE_FORWARD,
         "Which colour, ?",
         "Q S 3 (16)",
         "",
         "list",
         {"1 Red", "2 Green", "3 Blue"},
         false},
        {"Q2",
         MOVE_FORWARD,
         "Which fruits?",
         "Q M 4 (20)",
         "Multi",
         "list",
         {"1 Apple", "2 Pear", "3 Plum", "4 None of these"},
         false},
        {"Q3", MOVE_FORWARD, "Weight", "Q W 8 (30)", "", "edit", {}, true},
        {"Q4", MOVE_FORWARD, "Age", "Q I 3 (40)", "", "edit", {}, true},
        {"SHOW", MOVE_FORWARD, "Thanks , serial 4711", "Q T ", "", "none", {}, false},
        {"Q7", MOVE_FORWARD, "Comments on ", "Q V ", "", "verbatim", {}, false},
        {"Q8", MOVE_FORWARD, "Date", "Q Y 8 (44)", "", "picker", {}, false},
        {"Q9", MOVE_FORWARD, "Time", "Q H 6 (52)", "", "picker", {}, false},
        {"G1%b",
         MOVE_FORWARD,
         "First question - Element two",
         "G S 2 (65)",
         "",
         "list",
         {"1 Good", "2 Bad"},
         false},
        {"F1", MOVE_RESHOW, "Likes red", "F", "", "none", {}, false},
        {"V1", MOVE_RESHOW, "Colour group", "V S 2", "", "list", {"1 Warm", "2 Cool"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxHost host;
        ASSERT_EQ(ShowRow(c.name, c.move), 0);
        EXPECT_STREQ(w_->szCurrentName, c.name);
        // Equal rows prove that ShowEntry stopped at the row asked for and did not pass on to
        // another.
        EXPECT_EQ(rs_->nCurrentRow, Row(c.name));
        EXPECT_EQ(TextOf(w_->hwndQuestion), c.question);
        EXPECT_EQ(Field(STATUS_ENTRY), c.name);
        EXPECT_EQ(Field(STATUS_KIND), c.kind);
        EXPECT_EQ(TextOf(w_->hwndMultiFlag), c.multi);
        EXPECT_EQ(InputShown(), c.input);
        EXPECT_EQ(ListRows(), c.rows);
        EXPECT_EQ(w_->bKeypadShown != 0, c.keypad);
        EXPECT_EQ(host.Count(), 0u);
    }
}

TEST_F(ShowEntryTest, EntrySettingsComeFromTheQuestion) {
    ASSERT_EQ(ShowRow("Q1"), 0);
    EXPECT_EQ(TextOf(w_->hwndPuncher), "Pick one colour");
    EXPECT_TRUE(Visible(w_->hwndPuncher));
    EXPECT_TRUE(IsSecondsText(Field(STATUS_MODE))) << Field(STATUS_MODE);

    ASSERT_EQ(ShowRow("Q2"), 0);
    EXPECT_FALSE(Visible(w_->hwndPuncher));
    // T D marks the fourth response of Q2, which makes it both the default and exclusive; T F
    // marks the third, which holds its place.
    EXPECT_EQ(w_->nDefaultCode, 4);
    EXPECT_EQ(w_->bExclusive, (std::vector<int32_t>{0, 0, 0, 1}));
    EXPECT_EQ(w_->bFixedPlace, (std::vector<int32_t>{0, 0, 1, 0}));
    EXPECT_EQ(w_->nLongestKey, 1);
    EXPECT_EQ(w_->bRandomResponses, 0) << "response orders are random only with the CAPI look";

    ASSERT_EQ(ShowRow("Q4"), 0);
    // S E V 18<>99 0 gives the limits 18 and 99 and one allowed value outside them, 0.
    EXPECT_EQ(w_->bRangeCheck, 1);
    EXPECT_EQ(w_->llLowLimit, 18);
    EXPECT_EQ(w_->llHighLimit, 99);
    EXPECT_EQ(w_->nAllowedValues, 1);
    EXPECT_EQ(w_->llAllowedValue[0], 0);

    ASSERT_EQ(ShowRow("NAME"), 0);
    // S E U of NAME sets the case rule and the edit's style; the limit of 10 is the length in L
    // 6L10.
    EXPECT_EQ(w_->nCaseRule, 1);
    EXPECT_NE(GetWindowLongA(w_->hwndRespEdit, GWL_STYLE) & ES_UPPERCASE, 0);
    EXPECT_EQ(SendMessageA(w_->hwndRespEdit, EM_GETLIMITTEXT, 0, 0), 10);

    // With the None option and the mouse buttons the None button is offered.
    dds_->bNoneOption = 1;
    dds_->bUpDown = 1;
    ASSERT_EQ(ShowRow("Q1"), 0);
    EXPECT_EQ(w_->bEmptyAllowed, 1);
    EXPECT_TRUE(Visible(w_->hwndEmpty));
    dds_->bNameWithText = 1;
    ASSERT_EQ(ShowRow("Q3"), 0);
    EXPECT_EQ(TextOf(w_->hwndQuestion), "Q3. Weight");
}

TEST_F(ShowEntryTest, StoredValuesAreShownInTheControls) {
    Put("Q1", (int32_t)2);
    Codes("Q2", {1, 3});
    Put("Q3", 12.5);
    Put("Q4", (int64_t)42);
    Text("NAME", "Ann");
    Verbatim("Q7", L"He said \"hi\"");
    Put("Q8", (int32_t)20240315);
    Put("Q9", (int32_t)134500);
    struct Case {
        const char* name;
        std::vector<int> selected;
        const char* edit;
        const char* echo;
    };
    // Rows count from 0 and codes from 1, so codes 1 and 3 select rows 0 and 2. The edit shows
    // NAME in capitals while the echo keeps Ann as stored; a null echo is not compared.
    const Case cases[] = {
        {"Q1", {1}, "", nullptr}, {"Q2", {0, 2}, "", nullptr}, {"Q3", {}, "12.5", "12.5"},
        {"Q4", {}, "42", "42"},   {"NAME", {}, "ANN", "Ann"}, // the edit is upper case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ShowRow(c.name), 0);
        ShowEntryValue(hwnd_, dds_);
        EXPECT_EQ(SelectedRows(), c.selected);
        EXPECT_EQ(TextOf(w_->hwndRespEdit), c.edit);
        if (c.echo != nullptr) {
            EXPECT_EQ(Field(STATUS_ECHO), c.echo);
        }
    }

    ASSERT_EQ(ShowRow("Q7"), 0);
    ShowEntryValue(hwnd_, dds_);
    wchar_t verbatim[100];
    GetWindowTextW(w_->hwndRespVerb, verbatim, 100);
    EXPECT_STREQ(verbatim, L"He said \"hi\"");

    SYSTEMTIME st{};
    ASSERT_EQ(ShowRow("Q8"), 0);
    ShowEntryValue(hwnd_, dds_);
    ASSERT_EQ(SendMessageA(w_->hwndPicker, DTM_GETSYSTEMTIME, 0, (LPARAM)&st), GDT_VALID);
    // The date is stored as one number, year * 10000 + month * 100 + day: 2024, 3 and 15 give
    // 20240315. Times are packed alike, 13:45:00 as 134500.
    EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, 20240315);
    ASSERT_EQ(ShowRow("Q9"), 0);
    ShowEntryValue(hwnd_, dds_);
    ASSERT_EQ(SendMessageA(w_->hwndPicker, DTM_GETSYSTEMTIME, 0, (LPARAM)&st), GDT_VALID);
    EXPECT_EQ(st.wHour * 10000 + st.wMinute * 100 + st.wSecond, 134500);
    EXPECT_EQ(Field(STATUS_ECHO), "13:45:00");

    // An unanswered entry clears what the entry before left; a date picker holds no value.
    ASSERT_EQ(ShowRow("Q3"), 0);
    SetWindowTextA(w_->hwndRespEdit, "left over");
    // Only the state is reset; the slot still holds 12.5. The blank edit shows that the state
    // decides whether there is a value.
    dds_->pdsAll[Item("Q3")].nState = 0;
    ShowEntryValue(hwnd_, dds_);
    EXPECT_EQ(TextOf(w_->hwndRespEdit), "");
    dds_->pdsAll[Item("Q8")].nState = 0;
    ASSERT_EQ(ShowRow("Q8"), 0);
    ShowEntryValue(hwnd_, dds_);
    EXPECT_EQ(SendMessageA(w_->hwndPicker, DTM_GETSYSTEMTIME, 0, (LPARAM)&st), GDT_NONE);
}

TEST_F(ShowEntryTest, ResponseRowsRebuiltKeepTheirSelectionOnlyWhenAsked) {
    ASSERT_EQ(ShowRow("Q2"), 0);
    SendMessageA(w_->hwndRespList, LB_SETSEL, TRUE, 2);
    // The last argument chooses: 1 carries the selection over the rebuild, 0 drops it.
    ShowResponseControls(hwnd_, dds_, 1);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{2}));
    EXPECT_EQ(ListRows().size(), 4u);
    ShowResponseControls(hwnd_, dds_, 0);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{}));
}

TEST_F(ShowEntryTest, SubstitutionsOfNamesSerialAndThisQuestion) {
    Text("NAME", "Ann");
    Codes("Q2", {1, 3});
    // [ThisQuestion] is the entry on show, so Q1 is shown before any text is substituted.
    ASSERT_EQ(ShowRow("Q1"), 0);
    struct Case {
        const char* text;
        int valuesOnly;
        const char* out;
    };
    // Names match without regard to case and end at the first blank. An answered multi-code entry
    // gives its texts joined by a plus sign, and an unanswered entry gives nothing. Unknown,
    // empty, unclosed or 31-letter names leave the text as it stands. With valuesOnly set, just
    // the values found are returned, joined by a dash: Q4 has no answer and NOSUCH no entry, so
    // Ann and 4711 remain.
    const Case cases[] = {
        {"Hello [NAME]!", 0, "Hello Ann!"},
        {"Hello [name and more]!", 0, "Hello Ann!"},
        {"Serial [serial] at [ThisQuestion]", 0, "Serial 4711 at Q1"},
        {"Unanswered [Q4] stays empty", 0, "Unanswered  stays empty"},
        {"Fruits [Q2]", 0, "Fruits Apple + Plum"},
        {"Unknown [NOSUCH] and [] and [a b", 0, "Unknown [NOSUCH] and [] and [a b"},
        {"[ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE] is too long", 0, "[ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE] is too long"},
        {"Which [NAME] of [SERIAL] and [Q4] [NOSUCH]", 1, "Ann - 4711"},
    };
    for (const Case& c : cases) {
        char out[200];
        TextSubstitute(hwnd_, dds_, c.text, c.valuesOnly, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.text;
    }
    // Eight bytes hold seven characters and the terminating zero: the text is cut to Hello A, and
    // 7, the stored length, is returned.
    char small[8];
    EXPECT_EQ(TextSubstitute(hwnd_, dds_, "Hello [NAME]!", 0, small, sizeof small), 7);
    EXPECT_STREQ(small, "Hello A");

    // A value that names itself is substituted once more, not for ever.
    Text("NAME", "[NAME]");
    char out[200];
    TextSubstitute(hwnd_, dds_, "Hi [NAME]", 0, out, sizeof out);
    EXPECT_STREQ(out, "Hi [NAME]");
}

TEST_F(ShowEntryTest, MarkedResponsesAreListedByTheViewOption) {
    struct Case {
        int q1; // the colour; F1 holds for red
        int mode;
        int showInvalid;
        std::vector<std::string> rows;
    };
    // Q10 has five responses: 1 is plain, 2 carries T S, 3 T R, 4 T P and 5 the condition F1. In
    // input mode 2 drops out, in view mode it is listed; 5 is listed when F1 holds. Listing
    // invalid ones adds them with a letter for the reason in place of the key, but response 3
    // appears in no case. Keys are codes, not row numbers, so 5 can follow 1.
    const Case cases[] = {
        {2, 2, 0, {"1 Plain"}},
        {1, 2, 0, {"1 Plain", "5 Only when red"}},
        {2, 2, 1, {"1 Plain", "---s Not in input", "---p Hidden two", "---b Only when red"}},
        {1, 5, 0, {"1 Plain", "2 Not in input", "5 Only when red"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.q1 << " mode " << c.mode << " invalid " << c.showInvalid);
        Put("Q1", (int32_t)c.q1);
        // The filter's result is written to agree with Q1, since response 5 depends on F1 and not
        // on Q1 directly.
        Slot("F1")[0] = c.q1 == 1;
        dds_->pdsAll[Item("F1")].nState = 4;
        dds_->bInput = c.mode == 2;
        dds_->bView = c.mode == 5;
        dds_->bShowInvalid = c.showInvalid;
        ASSERT_EQ(ShowRow("Q10", MOVE_RESHOW), 0);
        EXPECT_EQ(ListRows(), c.rows);
    }
    dds_->bShowInvalid = 1;
    ASSERT_EQ(ShowRow("Q11"), 0);
    EXPECT_EQ(ListRows(), (std::vector<std::string>{"1 Dog", "2 Other", "---u Unsure"}));
}

TEST_F(ShowEntryTest, ResponseLinksShowTheResponsesChosenInTheLinkedEntry) {
    // B R T [Q2] links the responses of Q12 to those chosen in Q2. Codes 1 and 3 leave Pear out,
    // and listing invalid ones brings it back in its own place.
    Codes("Q2", {1, 3});
    ASSERT_EQ(ShowRow("Q12"), 0);
    EXPECT_EQ(ListRows(), (std::vector<std::string>{"1 Apple", "3 Plum"}));
    dds_->bShowInvalid = 1;
    ASSERT_EQ(ShowRow("Q12"), 0);
    EXPECT_EQ(ListRows(), (std::vector<std::string>{"1 Apple", "---b Pear", "3 Plum"}));
}

TEST_F(ShowEntryTest, ChosenResponseNoLongerValidLeavesTheValue) {
    Put("Q1", (int32_t)2);
    Slot("F1")[0] = 0;
    dds_->pdsAll[Item("F1")].nState = 4;
    // Code 5 is valid only while F1 holds. With F1 at 0 the row is shown with a message, the
    // stored code becomes 0 and the record counts as changed.
    Put("Q10", (int32_t)5);
    BoxHost host({"O"});
    ASSERT_EQ(ShowRow("Q10", MOVE_RESHOW), 0);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("Q10"), std::string::npos);
    EXPECT_NE(host.Text(0).find("no longer valid"), std::string::npos);
    int32_t code;
    memcpy(&code, Slot("Q10"), 4);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dds_->nChanged, RECORD_TYPED);
    EXPECT_EQ(ListRows(), (std::vector<std::string>{"1 Plain"}));
}

TEST_F(ShowEntryTest, MovesThroughTheEntryList) {
    // A record keyed so far: every question answered, so the entry logic lets every row be shown.
    for (int i = 0; i < dds_->nPdsAll; ++i)
        if (dds_->pdsAll[i].nKind == KIND_QUESTION || dds_->pdsAll[i].nKind == KIND_GRID)
            dds_->pdsAll[i].nState = 3;
    // The list ends with a row that holds no entry, after the last one, C3.
    int end = rs_->nListRows - 1;
    // Passed over backwards below row 0: forward from row 0.
    dds_->pdsAll[Item("NAME")].nState = 1;
    rs_->nMoveKind = MOVE_BACK;
    ASSERT_EQ(ShowEntry(hwnd_, dds_, 0), 0);
    EXPECT_EQ(rs_->nCurrentRow, 0);
    EXPECT_EQ(rs_->nMoveKind, MOVE_FORWARD);
    EXPECT_STREQ(w_->szCurrentName, "NAME");
    dds_->pdsAll[Item("NAME")].nState = 3;

    // Re-showing the end row goes back to the last entry.
    rs_->nMoveKind = MOVE_RESHOW;
    ASSERT_EQ(ShowEntry(hwnd_, dds_, end), 0);
    EXPECT_EQ(rs_->nCurrentRow, end - 1);
    EXPECT_STREQ(w_->szCurrentName, "C3");

    // Past the last entry is the end.
    rs_->nMoveKind = MOVE_FORWARD;
    EXPECT_EQ(ShowEntry(hwnd_, dds_, end - 1 + 1), 1);
    EXPECT_EQ(rs_->nCurrentRow, end);

    // A copied entry is passed over both ways; a fixed text only forward.
    struct Case {
        const char* target;
        int move;
        const char* shown;
    };
    // The rows run Q10, C1, C2, C3, with C1 a copy and C2 a fixed text. Forward from C1 passes
    // both and stops at C3; backwards C2 is shown, but C1 gives way to Q10. MOVE_RESHOW stays on
    // C1.
    const Case cases[] = {
        {"C1", MOVE_FORWARD, "C3"}, {"C2", MOVE_FORWARD, "C3"}, {"C2", MOVE_BACK, "C2"},
        {"C1", MOVE_BACK, "Q10"},   {"C1", MOVE_RESHOW, "C1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " move " << c.move);
        BoxHost host;
        rs_->nMoveKind = c.move;
        ASSERT_EQ(ShowEntry(hwnd_, dds_, Row(c.target)), 0);
        EXPECT_STREQ(w_->szCurrentName, c.shown);
    }
    // State 3 was set for every question at the top, so it is the text in the slot that proves C2
    // was filled.
    EXPECT_STREQ((const char*)Slot("C2"), "Hello");
    EXPECT_EQ(dds_->pdsAll[Item("C2")].nState, 3);

    // Without an active record the display is cleared.
    w_->bRecordActive = 0;
    EXPECT_EQ(ShowEntry(hwnd_, dds_, 0), -1);
    EXPECT_EQ(TextOf(w_->hwndQuestion), "");
    EXPECT_EQ(Field(STATUS_ENTRY), "");
    EXPECT_EQ(InputShown(), "none");
}

TEST_F(ShowEntryTest, ValuesFilledFromOtherEntries) {
    // Copy of a single code.
    Put("Q1", (int32_t)2);
    // C1 is shown with MOVE_RESHOW because a forward move would pass over a copied entry.
    ASSERT_EQ(ShowRow("C1", MOVE_RESHOW), 0);
    int32_t code;
    memcpy(&code, Slot("C1"), 4);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(dds_->pdsAll[Item("C1")].nState, 3);

    // Preset of a multi-code entry from a number: the first listed responses, passing the unlisted one.
    Put("Q4", (int64_t)3);
    ASSERT_EQ(ShowRow("C3"), 0);
    // C3 lists Apple (1), Plum (3), Fig (4) and Kiwi (5); Pear (2) carries T R. The first three
    // listed set bits 0, 2 and 3: 1 + 4 + 8 = 0x0D.
    const unsigned char picked = Slot("C3")[0];
    EXPECT_EQ(picked, 0x0D) << "Apple, Plum and Fig";
    ShowEntryValue(hwnd_, dds_);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2}));

    // A preset is not applied again once the entry has a value.
    Put("Q4", (int64_t)1);
    ASSERT_EQ(ShowRow("C3"), 0);
    // A second preset from 1 would give 0x01.
    EXPECT_EQ(Slot("C3")[0], 0x0D);
}

TEST_F(ShowEntryTest, RandomResponseOrderKeepsFixedPlaces) {
    rs_->bCapiLook = 1;
    std::vector<std::string> first;
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(ShowRow("Q2"), 0);
        EXPECT_EQ(w_->bRandomResponses, 1);
        std::vector<std::string> rows = ListRows();
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[2], "3 Plum") << "Plum keeps its place";
        // Sorting removes the shuffle, so this checks that no row was lost or doubled.
        std::vector<std::string> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"1 Apple", "2 Pear", "3 Plum", "4 None of these"}));
        if (pass == 0)
            first = rows;
        else
            EXPECT_EQ(rows, first) << "the same record gives the same order";
    }
}

TEST_F(ShowEntryTest, HistoryOfInputGetsTheEntryAnsweredLast) {
    strcpy(w_->szLastAnsweredName, "Q1");
    strcpy(w_->szLastAnsweredText, "2");
    // Q1 is itself the entry answered last, so showing it adds no line; the line comes when
    // another entry is shown.
    ASSERT_EQ(ShowRow("Q1"), 0);
    EXPECT_EQ(SendMessageA(w_->hwndHistory, LB_GETCOUNT, 0, 0), 0);
    ASSERT_EQ(ShowRow("Q2"), 0);
    ASSERT_EQ(SendMessageA(w_->hwndHistory, LB_GETCOUNT, 0, 0), 1);
    char line[100];
    SendMessageA(w_->hwndHistory, LB_GETTEXT, 0, (LPARAM)line);
    EXPECT_STREQ(line, "Q1 \t2");
    EXPECT_EQ(SendMessageA(w_->hwndHistory, LB_GETCURSEL, 0, 0), 0);
    // Showing entries again (after a refusal, an empty answer, a return from the save) adds no copy.
    ASSERT_EQ(ShowRow("Q2"), 0);
    ASSERT_EQ(ShowRow("Q3"), 0);
    EXPECT_EQ(SendMessageA(w_->hwndHistory, LB_GETCOUNT, 0, 0), 1);
    // A new answer is a new line, even to the same entry.
    strcpy(w_->szLastAnsweredName, "Q1");
    strcpy(w_->szLastAnsweredText, "3");
    ASSERT_EQ(ShowRow("Q2"), 0);
    ASSERT_EQ(SendMessageA(w_->hwndHistory, LB_GETCOUNT, 0, 0), 2);
    // Lines are appended, so the older answer stays at index 0.
    SendMessageA(w_->hwndHistory, LB_GETTEXT, 1, (LPARAM)line);
    EXPECT_STREQ(line, "Q1 \t3");
}

TEST(FieldPixelWidth, FollowsTheStatusFieldRule) {
    DDS& dds = *(DDS*)calloc(1, sizeof(DDS));
    DataWindowOf(&dds)->tmFont[DWFONT_INFO].tmAveCharWidth = 7;
    int border = 2 * GetSystemMetrics(SM_CXBORDER);
    for (int n : {17, 25}) {
        // With a border of 2 and n = 17, a is 119 + 2 + 4 = 125. 125 / 40 is 3 in whole numbers,
        // so the width is 2 * (125 - 60) - 4 = 126; n = 25 gives a = 181 and a width of 198.
        int a = n * 7 + border + 4;
        EXPECT_EQ(FieldPixelWidth(&dds, n), 2 * (a - 20 * (a / 40)) - 4) << n;
    }
    // The window state is kept apart from the DDS and found through it, so it has to be released
    // before the DDS is freed.
    DataWindowForget(&dds);
    free(&dds);
}

} // namespace
