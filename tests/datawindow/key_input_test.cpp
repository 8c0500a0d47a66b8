// Key input: response keys, "/", "+" and "-", exclusive responses, the first key and the keypad of numbers,
// typed dates and times, the empty answer, select-all, pending input and the number normaliser.
#include <gtest/gtest.h>

#include <cfloat>

#include "common/numbers.h"
#include "datawindow/entry/key_input.h"
#include "datawindow/entry/validation.h"
#include "input_support.h"

TEST(CheckNumberText, TextsAndValues) {
    struct Case {
        const char* typed;
        int decimals, width;
        const char* shown; // the text afterwards
        double value;      // -DBL_MAX: missing
        bool beep;
    } cases[] = {
        {" -12.5", 1, 6, " -12.5", -12.5, false}, // fits: left as typed
        {"12a", 0, 5, "12", -DBL_MAX, true},      // a bad character cuts the text there
        {"12 ", 0, 5, "12", -DBL_MAX, true},      // a trailing blank is a bad character too
        {"1-2", 0, 5, "1", -DBL_MAX, true},
        {"1.2.3", 2, 6, "1.2", -DBL_MAX, true},
        {"", 0, 5, "", -DBL_MAX, false},
        {"U", 0, 5, "U", -DBL_MAX, false},
        {" -", 0, 5, " -", -DBL_MAX, false}, // no digit
        {"-.5", 1, 4, "-0.5", -0.5, false},
        {"5", 0, 1, "5", 5, false},
        {"123", 0, 3, "123", 123, false}, // a full field of whole digits stays as it is
        {"1234", 0, 4, "1234", 1234, false},
        {"12.5", 1, 4, "12.5", 12.5, false},
        {"01.50", 2, 4, "1.5", 1.5, false}, // wider than the field: tidied, same number
        {"99.96", 1, 4, "100", 100, true},  // rounded to fit: the text and the value both say 100
        {"9.96", 2, 3, "10", 10, true},
        {"12.345", 1, 8, "12.3", 12.3, true},     // more decimals than the entry has
        {"2.5", 0, 1, "3", 3, true},              // no room for the point
        {"999.96", 0, 3, "999.96", 999.96, true}, // the whole part cannot fit: left for the caller to refuse
        {"-1", 1, 2, "-1", -1, false},
    };
    for (const Case& c : cases) {
        DDS* dds = (DDS*)calloc(1, sizeof(DDS));
        dds->bQuiet = 1;
        char text[64];
        strcpy(text, c.typed);
        double v = CheckNumberText(nullptr, dds, text, c.decimals, c.width);
        EXPECT_EQ(v, c.value) << c.typed;
        EXPECT_STREQ(text, c.shown) << c.typed;
        EXPECT_EQ(dds->nBeeps > 0, c.beep) << c.typed;
        // What is shown is what is returned, and it fits the field.
        if (v != -DBL_MAX && strcmp(text, c.typed) != 0) {
            EXPECT_EQ(strtod(text, nullptr), v) << c.typed;
            EXPECT_LE((int)strlen(text), c.width) << c.typed;
        }
        RoutingForget(dds);
        free(dds);
    }
}

TEST(CodeBitTest, BitsCountFromZero) {
    const unsigned char bits[] = {0x05, 0x80};
    std::string on;
    for (int n = 0; n < 16; ++n)
        if (CodeBitTest(bits, n)) on += std::to_string(n) + " ";
    EXPECT_EQ(on, "0 2 15 ");
}

class KeyInput : public InputRecord {};

TEST_F(KeyInput, KeysMatchWholeResponseKeys) {
    // Without a key "1", typing 1 waits and 2 then takes "12".
    Show("Q1", {"2", "12", "3"});
    Type("1");
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(w->nTypedKeys, 1);
    EXPECT_FALSE(MovedOn());
    Type("2");
    EXPECT_EQ(Selected(), "1 ");
    EXPECT_EQ(w->nTypedKeys, 0);
    EXPECT_TRUE(MovedOn());
    EXPECT_EQ(dds->nChanged, RECORD_TYPED); // the first key marks the record changed

    // With a key "1" the first key chooses it; a single code replaces the choice.
    Show("Q1", {"1", "12", "3"});
    Select({2});
    Type("1");
    EXPECT_EQ(Selected(), "0 ");
    EXPECT_TRUE(MovedOn());

    // Keys are compared with their letter case; a text longer than the longest key starts again.
    Show("Q1", {"a", "B", "cd"});
    int beeps = Beeps();
    Type("b");
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(w->nTypedKeys, 1);
    Type("x");
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_EQ(w->nTypedKeys, 0);
    Type("B");
    EXPECT_EQ(Selected(), "1 ");

    // Grid rows are keyed like questions, and their answer is stored like a question's.
    int row = Item("G1%b");
    Show("G1%b", {"1", "2", "3"});
    Type("3");
    EXPECT_EQ(Selected(), "2 ");
    EXPECT_TRUE(MovedOn());
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    EXPECT_EQ(Value<int32_t>(row), 3);
    EXPECT_EQ(dds->pdsAll[row].nState, 3);
}

TEST_F(KeyInput, MultiCodeSlashPlusAndMinus) {
    Show("Q2", {"1", "2", "3", "4", "9"}, {4});
    Select({0, 1});
    Type("3"); // a plain key replaces the selection and moves on
    EXPECT_EQ(Selected(), "2 ");
    EXPECT_TRUE(MovedOn());

    Type("/"); // "/" clears and then each key adds, staying on the entry
    EXPECT_EQ(Selected(), "");
    Type("1");
    Type("2");
    EXPECT_EQ(Selected(), "0 1 ");
    EXPECT_FALSE(MovedOn());
    EXPECT_EQ(w->nSlashState, 2);
    EXPECT_EQ(Echo(), "1 2");

    // "+" adds one and "-" takes one away, staying on the entry.
    Show("Q2", {"1", "2", "3", "4", "9"}, {4});
    Select({0, 1});
    Type("+4");
    EXPECT_EQ(Selected(), "0 1 3 ");
    EXPECT_FALSE(MovedOn());
    Type("-1");
    EXPECT_EQ(Selected(), "1 3 ");
    EXPECT_EQ(w->nPlusMinus, 0);

    // The exclusive response cannot join a selection.
    int beeps = Beeps();
    Type("+9");
    EXPECT_EQ(Selected(), "1 3 ");
    EXPECT_EQ(Beeps(), beeps + 1);
    // Adding to a selection that holds the exclusive one drops it with a beep.
    Select({4});
    Type("+2");
    EXPECT_EQ(Selected(), "1 ");
    EXPECT_EQ(Beeps(), beeps + 2);

    // "+" twice, and "/" on a single code, are refused.
    Type("++");
    EXPECT_EQ(w->nPlusMinus, 0);
    EXPECT_EQ(Beeps(), beeps + 3);
    Show("Q1", {"1", "2"});
    Type("/");
    EXPECT_EQ(Beeps(), beeps + 4);
}

TEST_F(KeyInput, HoldQuestionsKeepsTheEntryAndRefusesSlash) {
    dds->bHoldQuestions = 1;
    Show("Q2", {"1", "2", "3"});
    Type("1");
    Type("3");
    EXPECT_EQ(Selected(), "0 2 ");
    EXPECT_FALSE(MovedOn());
    int beeps = Beeps();
    Type("/");
    EXPECT_EQ(Beeps(), beeps + 1);
}

TEST_F(KeyInput, KeysThatCannotApplyBeepAndChangeNothing) {
    struct Case {
        const char* entry;
        int view, keep;
    } cases[] = {{"Q1", 1, 0}, {"Q1", 0, 2}, {"Q6", 0, 0}, {"V1", 0, 0}};
    for (const Case& c : cases) {
        Show(c.entry, {"1", "2"});
        dds->bView = c.view;
        w->bCopiedKeep = c.keep;
        dds->nChanged = RECORD_UNCHANGED;
        int beeps = Beeps();
        Type("1");
        EXPECT_EQ(Selected(), "") << c.entry;
        EXPECT_EQ(Beeps(), beeps + 1) << c.entry;
        EXPECT_EQ(dds->nChanged, RECORD_UNCHANGED) << c.entry;
        dds->bView = 0;
    }
    // A record that cannot be locked drops the key; the lock has said why.
    Show("Q1", {"1", "2"});
    dds->key.nFileKind = 99;
    dds->key.nLast = 100;
    BoxHost host({"O"});
    int beeps = Beeps();
    Type("1");
    EXPECT_EQ(host.Count(), 1u);
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(Beeps(), beeps);
    EXPECT_EQ(dds->nChanged, RECORD_UNCHANGED);
}

TEST_F(KeyInput, NumbersTextsAndTheKeypad) {
    Show("Q5");
    w->nCaseRule = 1;
    Type("x");
    EXPECT_EQ(EditText(), "X");
    EXPECT_EQ(Echo(), "X");
    EXPECT_EQ(w->nTypedKeys, 0);
    EXPECT_FALSE(MovedOn());
    w->nCaseRule = 0;

    // The keypad edits the text in place and normalises it.
    Show("Q3"); // real, 8 wide, 2 decimals
    Type("1.236", 1);
    EXPECT_EQ(EditText(), "1.24");
    Show("Q4"); // integer, 4 wide
    Type("123456", 1);
    EXPECT_EQ(EditText(), "1234");

    // A one-character field moves on after its digit.
    Show("Q4");
    w->nCurrentWidth = 1;
    Type("7", 1);
    EXPECT_EQ(EditText(), "7");
    EXPECT_TRUE(MovedOn());
}

TEST_F(KeyInput, DatesAndTimesAreTypedIntoThePicker) {
    Show("Q8");
    Type("2026121");
    EXPECT_EQ(Echo(), "2026121");
    EXPECT_EQ(EntryHasVovev(hwnd, dds), 1); // keys pending
    Type("4");
    SYSTEMTIME st{};
    ASSERT_EQ(SendMessageA(w->hwndPicker, DTM_GETSYSTEMTIME, 0, (LPARAM)&st), GDT_VALID);
    EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, 20261214);
    EXPECT_EQ(w->nTypedKeys, 0);

    struct Case {
        const char* entry;
        const char* keys;
    } refused[] = {{"Q8", "20260231"}, {"Q8", "2026/"}, {"Q9", "246000"}, {"Q9", "126070"}};
    for (const Case& c : refused) {
        Show(c.entry);
        int beeps = Beeps();
        Type(c.keys);
        EXPECT_GT(Beeps(), beeps) << c.keys;
        EXPECT_EQ(SendMessageA(w->hwndPicker, DTM_GETSYSTEMTIME, 0, (LPARAM)&st), GDT_NONE) << c.keys;
    }

    Show("Q9");
    Type("143005");
    ASSERT_EQ(SendMessageA(w->hwndPicker, DTM_GETSYSTEMTIME, 0, (LPARAM)&st), GDT_VALID);
    EXPECT_EQ(st.wHour * 10000 + st.wMinute * 100 + st.wSecond, 143005);
}

TEST_F(KeyInput, PendingInputByType) {
    Show("Q1", {"1", "2"});
    EXPECT_EQ(EntryHasVovev(hwnd, dds), 0);
    Select({1});
    EXPECT_EQ(EntryHasVovev(hwnd, dds), 1);
    Show("Q3");
    EXPECT_EQ(EntryHasVovev(hwnd, dds), 0);
    SetWindowTextA(w->hwndRespEdit, "1");
    EXPECT_EQ(EntryHasVovev(hwnd, dds), 1);
    Show("Q7");
    SetWindowTextW(w->hwndRespVerb, L"w");
    EXPECT_EQ(EntryHasVovev(hwnd, dds), 1);
    Show("Q9");
    EXPECT_EQ(EntryHasVovev(hwnd, dds), 0);
    SYSTEMTIME st;
    GetLocalTime(&st);
    SendMessageA(w->hwndPicker, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&st);
    EXPECT_EQ(EntryHasVovev(hwnd, dds), 1);
    Show("V1");
    SetWindowTextA(w->hwndRespEdit, "1");
    EXPECT_EQ(EntryHasVovev(hwnd, dds), 0);
}

TEST_F(KeyInput, EmptyAnswer) {
    int q4 = Item("Q4");
    Show("Q4");
    Put<int64_t>(q4, 42);
    dds->pdsAll[q4].nState = 3;
    Type("1");
    w->nTypedKeys = 1; // a key still pending
    int beeps = Beeps();
    EXPECT_EQ(SetEntryEmpty(hwnd, dds), -1);
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_EQ(w->nTypedKeys, 0);
    EXPECT_EQ(SetEntryEmpty(hwnd, dds), 0);
    EXPECT_EQ(Value<int64_t>(q4), MISSING_INT64);
    EXPECT_EQ(dds->pdsAll[q4].nState, 3);
    EXPECT_EQ(dds->nChanged, RECORD_TYPED);

    Show("V1");
    EXPECT_EQ(SetEntryEmpty(hwnd, dds), -1);
    Show("Q4");
    w->bCopiedKeep = 2;
    EXPECT_EQ(SetEntryEmpty(hwnd, dds), -1);
}

TEST_F(KeyInput, SelectAllLeavesOutExclusiveAndMarkedResponses) {
    Show("Q2", {"1", "---u", "3", "4", "5", "---b", "9"}, {6});
    EXPECT_EQ(SelectAllResponses(hwnd, dds), 0);
    EXPECT_EQ(Selected(), "0 2 3 4 ");
    EXPECT_EQ(dds->nChanged, RECORD_TYPED);
    int beeps = Beeps();
    Show("Q1", {"1", "2"});
    EXPECT_EQ(SelectAllResponses(hwnd, dds), -1);
    EXPECT_EQ(Selected(), "");
    dds->bView = 1;
    Show("Q2", {"1", "2"});
    EXPECT_EQ(SelectAllResponses(hwnd, dds), -1);
    EXPECT_EQ(Beeps(), beeps + 2);
}
