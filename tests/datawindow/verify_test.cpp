// Verify compare: a record keyed a second time, its differences settled in DATADIFFERBOX and DATAVERIFYBOX,
// driven for real.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "datawindow/entry/validation.h"
#include "datawindow/entry/verify.h"
#include "input_support.h"
#include "questionnaire/entry_texts.h"
#include "verify_ids.h"

class Verify : public InputRecord {
  protected:
    void SetUp() override {
        InputRecord::SetUp();
        dds->bInput = 0;
        dds->bVerify = 1;
        dds->nMode = 3;
        dds->nChanged = RECORD_LOGIC_CHANGED; // the verified record is locked from the start
        RoutingOf(dds)->nMoveKind = MOVE_FORWARD;
    }
    unsigned char* Stored(int item) { return (unsigned char*)dds->lpVerify + dds->pdsAll[item].nValueOffset; }

    // Runs the call while another thread finds the dialog of that title and drives it.
    int Drive(const char* title, const std::function<int()>& call, const std::function<void(HWND)>& drive) {
        std::string full = std::string(title) + "  [1234]";
        std::thread driver([&] {
            HWND box = nullptr;
            for (int i = 0; i < 6000 && box == nullptr; ++i) {
                box = FindWindowA("#32770", full.c_str());
                if (box != nullptr && !IsWindowVisible(box)) box = nullptr;
                if (box == nullptr) Sleep(10);
            }
            ASSERT_NE(box, nullptr) << full;
            drive(box);
        });
        int result = call();
        driver.join();
        return result;
    }
    static std::string Text(HWND box, int id) {
        char text[512] = "";
        GetDlgItemTextA(box, id, text, sizeof text);
        return text;
    }
    static void Click(HWND box, int id) {
        SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(box, id));
    }
    static bool Enabled(HWND box, int id) { return IsWindowEnabled(GetDlgItem(box, id)) != 0; }
    // The entry's name and text as the questionnaire store gives them.
    static std::string EntryText(const char* name) {
        char text[512] = "";
        GetEntryText(nullptr, 1, name, text, sizeof text);
        return text;
    }
};

TEST_F(Verify, CodesKeyedTwiceWithOneDifference) {
    int q1 = Item("Q1"), q4 = Item("Q4");
    memcpy(Stored(q1), "\3\0\0\0", 4);
    int64_t stored42 = 42;
    memcpy(Stored(q4), &stored42, 8);

    // Equal answers open no dialog.
    Show("Q4");
    SetWindowTextA(w->hwndRespEdit, "42");
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
    EXPECT_EQ(dds->nDiffPass, 0);

    // 2 keyed against a stored 3: the new answer is right. A record not yet locked for change is locked
    // now and marked for saving at its end.
    dds->nChanged = RECORD_UNCHANGED;
    Show("Q1", {"1", "2", "3"});
    Select({1});
    std::string title, entry, oldText, newText;
    bool useOld = false;
    int result = Drive(
        "verify difference options", [&] { return AcceptResponse(hwnd, dds, 1); },
        [&](HWND box) {
            char t[256];
            GetWindowTextA(box, t, sizeof t);
            title = t;
            entry = Text(box, IDD_TEXT);
            oldText = Text(box, IDD_RESPTEXTOLD);
            newText = Text(box, IDD_RESPTEXTNEW);
            useOld = Enabled(box, IDD_USEOLD);
            Click(box, IDD_USENEW);
        });
    printf("    DATADIFFERBOX \"%s\": text \"%s\", old \"%s\", new \"%s\"\n", title.c_str(), entry.c_str(),
           oldText.c_str(), newText.c_str());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(title, "verify difference options  [1234]");
    EXPECT_EQ(entry, EntryText("Q1"));
    EXPECT_EQ(entry.find("Q1."), 0u);
    EXPECT_EQ(oldText, "3");
    EXPECT_EQ(newText, "2");
    EXPECT_TRUE(useOld);
    EXPECT_EQ(Value<int32_t>(q1), 2);
    EXPECT_EQ(Stored(q1)[0], 2);
    EXPECT_EQ(dds->nDiffTotal, 1);
    EXPECT_EQ(dds->nDiffPass, 1);
    EXPECT_EQ(dds->pdsAll[q1].nState, 3);
    EXPECT_EQ(dds->nChanged, RECORD_LOGIC_CHANGED);

    // The old answer is right: it goes back into the keyed value, nothing counted.
    memcpy(Stored(q1), "\3\0\0\0", 4);
    Select({0});
    result = Drive(
        "verify difference options", [&] { return AcceptResponse(hwnd, dds, 1); },
        [&](HWND box) { Click(box, IDD_USEOLD); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Value<int32_t>(q1), 3);
    EXPECT_EQ(dds->nDiffTotal, 1);

    // Cancel (and closing the box) leaves both values and keeps the operator on the entry.
    for (int how : {IDCANCEL, 0}) {
        Select({0});
        result = Drive(
            "verify difference options", [&] { return AcceptResponse(hwnd, dds, 1); },
            [&](HWND box) {
                if (how == IDCANCEL)
                    Click(box, IDCANCEL);
                else
                    SendMessageA(box, WM_CLOSE, 0, 0);
            });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(Value<int32_t>(q1), 1);
        EXPECT_EQ(Stored(q1)[0], 3);
    }

    // No new answer: the old answer cannot be chosen from the box.
    memset(Slot(q1), 0, 4);
    result = Drive(
        "verify difference options", [&] { return VerifyCompare(hwnd, dds); },
        [&](HWND box) {
            useOld = Enabled(box, IDD_USEOLD);
            Click(box, IDCANCEL);
        });
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(useOld);

    // Moving back does not compare.
    RoutingOf(dds)->nMoveKind = MOVE_BACK;
    Select({1});
    EXPECT_EQ(AcceptResponse(hwnd, dds, 1), 0);
}

TEST_F(Verify, TextsAreSettledSideBySide) {
    int q5 = Item("Q5");
    strcpy((char*)Stored(q5), "Smith");

    // A difference in letter case is a difference; editing the new text to match shows none.
    Show("Q5");
    SetWindowTextA(w->hwndRespEdit, "smith");
    std::string title, entry, oldDiff, newDiff, afterEdit;
    bool both = true, quick = false, bothAfter = false;
    int result = Drive(
        "verify difference correct", [&] { return AcceptResponse(hwnd, dds, 1); },
        [&](HWND box) {
            char t[256];
            GetWindowTextA(box, t, sizeof t);
            title = t;
            entry = Text(box, IDD_TEXT);
            oldDiff = Text(box, IDD_OLDDIFFERENCE);
            newDiff = Text(box, IDD_NEWDIFFERENCE);
            both = Enabled(box, IDD_BOTHCORRECT);
            quick = Enabled(box, IDD_NEWCORRECT) && Enabled(box, IDD_OLDCORRECT);
            SetDlgItemTextA(box, IDD_NEWTEXT, "Smith");
            afterEdit = Text(box, IDD_OLDDIFFERENCE) + "|" + Text(box, IDD_NEWDIFFERENCE);
            bothAfter = Enabled(box, IDD_BOTHCORRECT);
            Click(box, IDD_BOTHCORRECT);
        });
    printf("    DATAVERIFYBOX \"%s\": text \"%s\", differences \"%s\" / \"%s\", after the edit \"%s\"\n",
           title.c_str(), entry.c_str(), oldDiff.c_str(), newDiff.c_str(), afterEdit.c_str());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(title, "verify difference correct  [1234]");
    EXPECT_EQ(entry, EntryText("Q5"));
    EXPECT_EQ(entry.find("Q5."), 0u);
    EXPECT_EQ(oldDiff, "Smith");
    EXPECT_EQ(newDiff, "smith");
    EXPECT_FALSE(both);
    EXPECT_TRUE(quick);
    EXPECT_EQ(afterEdit, "{NO DIFFERENCES}|{NO DIFFERENCES}");
    EXPECT_TRUE(bothAfter);
    EXPECT_STREQ((char*)Slot(q5), "Smith"); // same as stored: nothing counted
    EXPECT_EQ(dds->nDiffTotal, 0);

    // A blank that was keyed once: excerpts show blanks as "^"; the new text is taken as right.
    strcpy((char*)Stored(q5), "big  red");
    SetWindowTextA(w->hwndRespEdit, "big red");
    result = Drive(
        "verify difference correct", [&] { return AcceptResponse(hwnd, dds, 1); },
        [&](HWND box) {
            oldDiff = Text(box, IDD_OLDDIFFERENCE);
            newDiff = Text(box, IDD_NEWDIFFERENCE);
            Click(box, IDD_NEWCORRECT);
        });
    EXPECT_EQ(oldDiff, "^red");
    EXPECT_EQ(newDiff, "red");
    EXPECT_EQ(result, 0);
    EXPECT_STREQ((char*)Stored(q5), "big red");
    EXPECT_EQ(dds->nDiffTotal, 1);
    EXPECT_EQ(dds->nDiffPass, 1);

    // A wide difference can only be settled by editing; "Old is all correct" keeps the stored text.
    strcpy((char*)Stored(q5), "x12345678y");
    SetWindowTextA(w->hwndRespEdit, "xabcdey");
    DWORD selStart = 0, selEnd = 0;
    result = Drive(
        "verify difference correct", [&] { return AcceptResponse(hwnd, dds, 1); },
        [&](HWND box) {
            quick = Enabled(box, IDD_NEWCORRECT) || Enabled(box, IDD_OLDCORRECT);
            SendDlgItemMessageA(box, IDD_OLDTEXT, EM_GETSEL, (WPARAM)&selStart, (LPARAM)&selEnd);
            SetDlgItemTextA(box, IDD_NEWTEXT, "x1234y");
            both = Enabled(box, IDD_OLDCORRECT);
            Click(box, IDD_OLDCORRECT);
        });
    EXPECT_FALSE(quick);
    EXPECT_EQ(selStart, 1u); // the differing middle is selected in the old text
    EXPECT_EQ(selEnd, 9u);
    EXPECT_TRUE(both);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ((char*)Slot(q5), "x12345678y");
    EXPECT_EQ(dds->nDiffTotal, 1);

    // Cancel keeps both.
    result = Drive(
        "verify difference correct", [&] { return AcceptResponse(hwnd, dds, 1); },
        [&](HWND box) { Click(box, IDCANCEL); });
    EXPECT_EQ(result, -1);
    EXPECT_STREQ((char*)Stored(q5), "x12345678y");
}
