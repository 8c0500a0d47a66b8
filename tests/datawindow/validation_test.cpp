// Answer validation: the range refusals and their texts, empty and undefined answers, the none response,
// too many codes, and what each value type stores.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/numbers.h"
#include "datawindow/entry/entry_texts.h"
#include "datawindow/entry/validation.h"
#include "input_support.h"

namespace {
const char* const kNotValid = "The value entered for this entry  is not valid.";
}

class Validation : public InputRecord {
  protected:
    void Limits(int64_t low, int64_t high, std::vector<int64_t> allowed = {}) {
        w->bRangeCheck = 1;
        w->llLowLimit = low;
        w->llHighLimit = high;
        w->nAllowedValues = (int)allowed.size();
        for (size_t i = 0; i < allowed.size(); ++i)
            w->llAllowedValue[i] = allowed[i];
    }
    void Date(int32_t yyyymmdd) {
        SYSTEMTIME st{};
        st.wYear = (WORD)(yyyymmdd / 10000);
        st.wMonth = (WORD)(yyyymmdd / 100 % 100);
        st.wDay = (WORD)(yyyymmdd % 100);
        SendMessageA(w->hwndPicker, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&st);
    }
};

TEST_F(Validation, RangeRefusalsNameTheLimitsAndTheAllowedValues) {
    const int64_t none = MISSING_INT64;
    struct Case {
        int64_t low, high;
        std::vector<int64_t> allowed;
        const char* typed;
        const char* text; // nullptr: taken
    } cases[] = {
        {1, 5, {98, 99}, "0", "Value must be between 1 and 5 or 98 or 99"},
        {1, 5, {98, 99}, "98", nullptr},
        {1, 5, {98, 99}, "5", nullptr},
        {10, none, {}, "3", "Value must be 10 or more"},
        {none, 20, {}, "21", "Value must be up to 20"},
        {none, none, {1, 2}, "5", "Value must be 1 or 2"},
        {none, none, {1, 2}, "2", nullptr},
        {18, none, {-1}, "17", "Value must be 18 or more or -1"},
        {-5, -1, {}, "-6", "Value must be between -5 and -1"},
    };
    int q4 = Item("Q4");
    for (const Case& c : cases) {
        Show("Q4");
        Limits(c.low, c.high, c.allowed);
        SetWindowTextA(w->hwndRespEdit, c.typed);
        Put<int64_t>(q4, MISSING_INT64);
        BoxHost host(c.text != nullptr ? std::vector<std::string>{"O"} : std::vector<std::string>{});
        int result = AcceptResponse(hwnd, dds, 1);
        if (c.text == nullptr) {
            EXPECT_EQ(result, 0) << c.typed;
            EXPECT_EQ(Value<int64_t>(q4), _atoi64(c.typed));
            continue;
        }
        EXPECT_EQ(result, -2) << c.typed;
        ASSERT_EQ(host.Count(), 1u) << c.typed;
        printf("    box for %s: %s\n", c.typed, host.Text(0).c_str());
        EXPECT_EQ(host.Text(0).find(c.text), 0u) << host.Text(0);
        EXPECT_NE(host.Text(0).find(kNotValid), std::string::npos) << host.Text(0);
        EXPECT_EQ(Value<int64_t>(q4), MISSING_INT64); // a range refusal stores nothing
    }

    // Reals are read through the number normaliser, dates from the picker.
    Show("Q3");
    Limits(1, 100);
    SetWindowTextA(w->hwndRespEdit, "100.01");
    {
        BoxHost host({"O"});
        EXPECT_EQ(AcceptResponse(hwnd, dds, 1), -2);
        EXPECT_EQ(host.Text(0).find("Value must be between 1 and 100"), 0u);
    }
    Show("Q8");
    Limits(20260101, 20261231);
    Date(20270101);
    {
        BoxHost host({"O"});
        EXPECT_EQ(AcceptResponse(hwnd, dds, 1), -2);
        printf("    box for a date: %s\n", host.Text(0).c_str());
        EXPECT_EQ(host.Text(0).find("Value must be between 20260101 and 20261231"), 0u);
    }
    Date(20260704);
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    EXPECT_EQ(Value<int32_t>(Item("Q8")), 20260704);
}

TEST_F(Validation, EmptyAndUndefinedNumbers) {
    int q4 = Item("Q4");
    Show("Q4");
    Limits(1, 5);
    // An empty edit skips the range check but needs an answer.
    int beeps = Beeps();
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), -2);
    EXPECT_EQ(Beeps(), beeps + 1);
    w->bEmptyAllowed = 1;
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    EXPECT_EQ(dds->pdsAll[q4].nState, 0);
    // "U" is the missing value: taken when no answer is allowed, refused by the range otherwise.
    SetWindowTextA(w->hwndRespEdit, "u");
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    EXPECT_EQ(Value<int64_t>(q4), MISSING_INT64);
    EXPECT_EQ(dds->pdsAll[q4].nState, 3);
    w->bEmptyAllowed = 0;
    BoxHost host({"O"});
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), -2);
    EXPECT_EQ(host.Count(), 1u);
    // Without the check the answer is taken as it stands.
    SetWindowTextA(w->hwndRespEdit, "");
    EXPECT_EQ(AcceptResponse(hwnd, dds, 0), 0);
}

TEST_F(Validation, NoneResponseAndEmptyAnswerCommand) {
    int q1 = Item("Q1");
    Show("Q1", {"1", "2", "3"}, {2});
    w->nDefaultCode = 3;
    int beeps = Beeps();
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), -2);
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_EQ(Value<int32_t>(q1), 3); // read, though refused
    EXPECT_EQ(dds->pdsAll[q1].nState, 0);
    RoutingOf(dds)->nMoveKind = MOVE_EMPTY;
    w->bEmptyAllowed = 1;
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    EXPECT_EQ(dds->pdsAll[q1].nState, 3);
    RoutingOf(dds)->nMoveKind = MOVE_FORWARD;

    // A multi-code entry stores the none response's bit.
    int q2 = Item("Q2");
    Show("Q2", {"1", "2", "3", "4"}, {3});
    w->nDefaultCode = 4;
    w->bEmptyAllowed = 1;
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    EXPECT_EQ(Slot(q2)[0], 0x08);
}

TEST_F(Validation, TooManyCodesForTheCodeFields) {
    int q2 = Item("Q2");
    dds->pdsAll[q2].nNumberFields = 2;
    Show("Q2", {"1", "2", "3", "4"});
    Select({0, 1, 3});
    BoxHost host({"O"});
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), -2);
    ASSERT_EQ(host.Count(), 1u);
    printf("    box: %s\n", host.Text(0).c_str());
    EXPECT_EQ(host.Text(0).find("Only 2 responses allowed"), 0u);
    EXPECT_NE(host.Text(0).find("Too many values for this entry."), std::string::npos);
    Select({0, 3});
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    EXPECT_EQ(Slot(q2)[0], 0x09);
}

TEST_F(Validation, EachTypeStoresWhatIsShown) {
    // Real: the stored number is the one the edit shows afterwards.
    int q3 = Item("Q3");
    Show("Q3");
    SetWindowTextA(w->hwndRespEdit, "1.239");
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    EXPECT_EQ(Value<double>(q3), 1.24);
    EXPECT_EQ(EditText(), "1.24");

    // Text: cut to the width, trailing blanks dropped, the slot cleared first.
    int q5 = Item("Q5");
    memset(Slot(q5), 'z', 11);
    Show("Q5");
    SetWindowTextA(w->hwndRespEdit, "abc  ");
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    EXPECT_EQ(std::string((char*)Slot(q5), 11), std::string("abc\0\0\0\0\0\0\0\0", 11));

    // Verbatim: into the verbatim store.
    int q7 = Item("Q7");
    Show("Q7");
    SetWindowTextW(w->hwndRespVerb, L"said so  ");
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    wchar_t said[VERBATIM_TEXT_SIZE];
    w->nCurrentItem = q7;
    GetVerbatimTextWide(hwnd, dds, q7, said);
    EXPECT_STREQ(said, L"said so");

    // Time without a value, where none is needed: the missing value and no state.
    int q9 = Item("Q9");
    Show("Q9");
    w->bEmptyAllowed = 1;
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    EXPECT_EQ(Value<int32_t>(q9), MISSING_LONG);
    EXPECT_EQ(dds->pdsAll[q9].nState, 0);

    // How far the record got, the last question's name, and the history texts.
    int q1 = Item("Q1");
    Show("Q1", {"1", "2", "3"});
    Select({1});
    w->nFurthestAnswered = -1;
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    EXPECT_EQ(Value<int32_t>(q1), 2);
    EXPECT_EQ(w->nFurthestItem, q9);
    EXPECT_EQ(w->nFurthestAnswered, q1);
    EXPECT_STREQ((char*)Slot(Item("ZZZLQN")), "Q1");
    EXPECT_EQ(dds->pdsAll[Item("ZZZLQN")].nState, 3); // so that it is saved
    EXPECT_STREQ(w->szLastAnsweredName, "Q1");
    EXPECT_STREQ(w->szLastAnsweredText, "2");
}
