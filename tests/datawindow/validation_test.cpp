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

// The whole value buffer (with the slack past its end) and the verbatim store, to see that nothing
// was written anywhere.
struct ValueSnapshot {
    std::vector<unsigned char> values, verbatim;
    int used;
    explicit ValueSnapshot(DDS* dds) : values(dds->lpValues, dds->lpValues + dds->nValueSize + 8) {
        used = dds->nVerbatimUsed;
        if (dds->hglbVerbatim != nullptr) {
            const unsigned char* store = (const unsigned char*)GlobalLock(dds->hglbVerbatim);
            verbatim.assign(store, store + dds->nVerbatimAlloc * sizeof(wchar_t));
            GlobalUnlock(dds->hglbVerbatim);
        }
    }
    bool operator==(const ValueSnapshot& o) const {
        return values == o.values && verbatim == o.verbatim && used == o.used;
    }
};

class ForeignSlot : public Validation {
  protected:
    // Shows the entry with an answer in its control, as it stands when the entry is left.
    void ShowAnswered(const char* name) {
        const IDS& d = dds->pdsAll[Item(name)];
        switch (d.nValueType) {
        case VALUE_SINGLE:
        case VALUE_MULTIPLE:
            Show(name, {"1", "2", "3"});
            Select({2});
            break;
        case VALUE_VERBATIM:
            Show(name);
            SetWindowTextW(w->hwndRespVerb, L"said so");
            break;
        case VALUE_DATE:
            Show(name);
            Date(20260704);
            break;
        case VALUE_TIME: {
            Show(name);
            SYSTEMTIME st{};
            st.wYear = 2026, st.wMonth = 7, st.wDay = 4, st.wHour = 9, st.wMinute = 30;
            SendMessageA(w->hwndPicker, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&st);
            break;
        }
        default:
            Show(name);
            SetWindowTextA(w->hwndRespEdit, "4242");
            break;
        }
    }
    // The entry list and current item move to another item; the controls stay as they are.
    void MoveTo(int row, int item) {
        RoutingOf(dds)->nCurrentRow = row;
        w->nCurrentItem = item;
        w->CurrentItem = dds->pdsAll[item];
        lstrcpynA(w->szCurrentName, dds->pdsAll[item].szName, sizeof w->szCurrentName);
    }
    int RowOf(int item) {
        const std::vector<int32_t>& rows = RoutingOf(dds)->rows;
        for (int r = 0; r < (int)rows.size(); ++r)
            if (rows[r] == item) return r;
        ADD_FAILURE() << "no row for item " << item;
        return 0;
    }
    void StoreEarlierVerbatim() {
        Show("Q7");
        SetWindowTextW(w->hwndRespVerb, L"an earlier comment");
        ASSERT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    }
};

// On the end row the current item is the last listed one while the controls still hold the entry
// left last: no answer is taken, by any caller, with or without the checks.
TEST_F(ForeignSlot, TheEndRowTakesNoAnswer) {
    StoreEarlierVerbatim();
    const RoutingState* rs = RoutingOf(dds);
    const int endRow = (int)rs->rows.size() - 1;
    ASSERT_EQ(rs->rows[endRow], END_ROW_DATA);
    const int last = rs->rows[endRow - 1];
    for (const char* name : {"Q7", "Q4", "Q1", "Q5"}) {
        ShowAnswered(name);
        MoveTo(endRow, last);
        ValueSnapshot before(dds);
        const int state = dds->pdsAll[last].nState;
        BoxHost host;
        for (int check : {0, 1})
            EXPECT_EQ(AcceptResponse(hwnd, dds, check), 0) << name;
        EXPECT_EQ(host.Count(), 0u) << name;
        EXPECT_TRUE(ValueSnapshot(dds) == before) << name;
        EXPECT_EQ(dds->pdsAll[last].nState, state) << name;
    }
}

// Controls of one value type over an item of another (or of another size): refused with an internal
// error naming the entry, and not a byte written, in the value buffer or the verbatim store.
TEST_F(ForeignSlot, EachTypeIntoAnotherTypesSlotIsRefused) {
    StoreEarlierVerbatim();
    const char* names[] = {"Q1", "Q2", "Q3", "Q4", "Q5", "Q7", "Q8", "Q9"};
    int refused = 0;
    for (const char* shown : names) {
        for (const char* target : names) {
            const int item = Item(target);
            if (dds->pdsAll[item].nValueType == dds->pdsAll[Item(shown)].nValueType) continue;
            ShowAnswered(shown);
            MoveTo(RowOf(item), item);
            ValueSnapshot before(dds);
            BoxHost host({"O"});
            EXPECT_EQ(AcceptResponse(hwnd, dds, 0), -2) << shown << " into " << target;
            ASSERT_EQ(host.Count(), 1u) << shown << " into " << target;
            EXPECT_NE(host.Text(0).find("Entry " + std::string(target) + ":"), std::string::npos)
                << host.Text(0);
            EXPECT_NE(host.Text(0).find("Internal error."), std::string::npos) << host.Text(0);
            EXPECT_TRUE(ValueSnapshot(dds) == before) << shown << " into " << target;
            ++refused;
        }
    }
    EXPECT_EQ(refused, 8 * 7);
    printf("    %d stores into another type's slot refused\n", refused);

    // The same type with another size: a text wider than its slot, a multi-code with more codes.
    struct Size {
        const char* name;
        int width;
    } sizes[] = {{"Q5", 30}, {"Q2", 17}};
    for (const Size& s : sizes) {
        ShowAnswered(s.name);
        w->nCurrentWidth = s.width;
        SetWindowTextA(w->hwndRespEdit, "a text of thirty characters...");
        ValueSnapshot before(dds);
        BoxHost host({"O"});
        EXPECT_EQ(AcceptResponse(hwnd, dds, 0), -2) << s.name;
        EXPECT_EQ(host.Count(), 1u) << s.name;
        EXPECT_TRUE(ValueSnapshot(dds) == before) << s.name;
    }
}
