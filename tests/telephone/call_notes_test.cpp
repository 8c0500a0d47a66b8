// Call notes: the ten call slots of a record, its counters and the outcome texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "../records/fixtures/sample/sample_session.h"
#include "records/items.h"
#include "records/record_clear.h"
#include "records/system_entries.h"
#include "telephone/call_notes.h"

namespace {

// A questionnaire with all ten call slots; ZZZLR0 is 10 wide, the other texts 20.
std::string Master() {
    std::string m = "C Q [Notes] Call notes\nC L 900\nC S 1L5\nC U D     AQ E S F      \n";
    // Each add places its item right behind the one before, so no two overlap: slot 0 takes 43
    // columns from 10, each later slot 53, which puts slot k at 53 * k for k from 1 (slot 9 at
    // 477), ZZZSTR at 530 and ZZZSTD at 531.
    int column = 10;
    auto add = [&](const std::string& name, const char* type, int width, const char* responses = "") {
        // Must hold the whole question block including the six outcome lines; snprintf would cut a
        // longer one short and lose its closing Q E.
        char line[200];
        snprintf(line, sizeof line, "Q B\nQ [%s] %s\nT %s\nL %dL%d\n%sQ E\n", name.c_str(), name.c_str(),
                 type, column, width == 1 ? 0 : width, responses);
        m += line;
        column += width;
    };
    // The order gives the codes the cases rely on: Interview 1, No answer 2, Busy 3, Refused 4,
    // Call back 5, Wrong number 6.
    const char* outcomes = "R Interview\nR No answer\nR Busy\nR Refused\nR Call back\nR Wrong number\n";
    for (int k = 0; k <= 9; ++k) {
        std::string d = std::to_string(k);
        add("ZZZSR" + d, "S", 1, outcomes);
        add("ZZZLR" + d, "C", k == 0 ? 10 : 20);
        add("ZZZDT" + d, "Y", 8);
        add("ZZZTM" + d, "H", 6);
        add("ZZZUN" + d, "C", 12);
        add("ZZZUS" + d, "I", 6);
    }
    // Five responses make 5 the top code, which the case that starts from 5 needs.
    add("ZZZSTR", "S", 1, "R 1\nR 2\nR 3\nR 4\nR 5\n");
    add("ZZZSTD", "I", 4);
    return m + "Z \n";
}

// The local date as yyyymmdd digits, the form ZZZDT holds, so that it compares with the code
// turned into text.
std::string Today() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[16];
    snprintf(text, sizeof text, "%04d%02d%02d", t.wYear, t.wMonth, t.wDay);
    return text;
}

struct Notes : sample::Session {
    Notes() : sample::Session("call_notes", MasterText().c_str()) {}
    static const std::string& MasterText() {
        // Built once and kept for the whole run, so the pointer the constructor passes on stays
        // valid.
        static std::string m = Master();
        return m;
    }
    int Item(const std::string& name) { return Row(name.c_str()); }
    int32_t Code(const std::string& name) { return ItemCode(dds, Item(name)); }
    int64_t Integer(const std::string& name) { return ItemInteger(dds, Item(name)); }
    std::string Text(const std::string& name) {
        char text[100] = "";
        ItemText(dds, Item(name), text, sizeof text);
        return text;
    }
    // A fresh record whose ten slots hold calls 1 to 10 (slot k: outcome 1 + k % 6, date 202001(k+1)).
    void Filled() {
        // Clears what the case before left in the items, since all cases share one session;
        // nContactResult is not set here, so a case that depends on it sets it itself.
        ClearRecordValues(nullptr, dds);
        for (int k = 0; k <= 9; ++k) {
            std::string d = std::to_string(k);
            // The codes wrap after six: slot 5 gets 6, slot 6 gets 1 again and slot 9 gets 4.
            ItemPutCode(dds, Item("ZZZSR" + d), 1 + k % 6);
            ItemPutText(dds, Item("ZZZLR" + d), ("call " + d).c_str());
            ItemPutCode(dds, Item("ZZZDT" + d), 20200101 + k);
            ItemPutCode(dds, Item("ZZZTM" + d), 100000 + k);
            ItemPutText(dds, Item("ZZZUN" + d), ("user" + d).c_str());
            ItemPutCode(dds, Item("ZZZUS" + d), 100 + k);
        }
        // The counters start at 2 and 7, so one counted call must leave 3 and 8.
        ItemPutCode(dds, Item("ZZZSTR"), 2);
        ItemPutCode(dds, Item("ZZZSTD"), 7);
    }
};

} // namespace

TEST(CallNotes, SlotsCountersAndTexts) {
    Notes s;
    ASSERT_TRUE(s.ok);
    // The update is expected to put this number into ZZZUS0; it is set back to 0 at the end
    // because lpads outlives the test.
    lpads->nUser = 42;
    BoxHost host;
    struct Case {
        const char* what;
        std::function<void(Notes&)> calls;
        std::function<void(Notes&)> check;
    } cases[] = {
        {"a failed contact: slot 9 lost, slot 0 the new call",
         [](Notes& n) {
             n.dds->nContactResult = 2;
             CallNotesUpdate(nullptr, n.dds, 0);
         },
         [](Notes& n) {
             // Slot k must now hold what Filled gave slot k - 1: slot 1 has date 20200101 and slot
             // 9 has 20200109, while 20200110 from the old slot 9 is gone.
             for (int k = 1; k <= 9; ++k) {
                 std::string d = std::to_string(k), was = std::to_string(k - 1);
                 EXPECT_EQ(n.Code("ZZZDT" + d), 20200101 + k - 1) << d;
                 EXPECT_EQ(n.Code("ZZZSR" + d), 1 + (k - 1) % 6) << d;
                 EXPECT_EQ(n.Text("ZZZLR" + d), "call " + was) << d;
                 EXPECT_EQ(n.Text("ZZZUN" + d), "user" + was) << d;
                 EXPECT_EQ(n.Integer("ZZZUS" + d), 100 + k - 1) << d;
             }
             EXPECT_EQ(std::to_string(n.Code("ZZZDT0")), Today());
             EXPECT_EQ(n.Code("ZZZSR0"), 2);
             EXPECT_EQ(n.Text("ZZZLR0"), "No answer");
             EXPECT_EQ(n.Text("ZZZUN0"), "tester");
             EXPECT_EQ(n.Integer("ZZZUS0"), 42);
             EXPECT_EQ(n.Code("ZZZSTR"), 3);
             EXPECT_EQ(n.Integer("ZZZSTD"), 8);
         }},
        {"a start then a failed contact: the slots move once",
         [](Notes& n) {
             // The start already moves the slots and counts the call; the result that follows only
             // rewrites slot 0. A second move would push 20200101 on to slot 2 and make the
             // counters 4 and 9.
             CallNotesUpdate(nullptr, n.dds, 1);
             n.dds->nContactResult = 4;
             CallNotesUpdate(nullptr, n.dds, 0);
         },
         [](Notes& n) {
             EXPECT_EQ(n.Code("ZZZDT1"), 20200101);
             EXPECT_EQ(n.Code("ZZZDT2"), 20200102);
             EXPECT_EQ(n.Code("ZZZSR0"), 4);
             EXPECT_EQ(n.Text("ZZZLR0"), "Refused");
             EXPECT_EQ(n.Code("ZZZSTR"), 3);
             EXPECT_EQ(n.Integer("ZZZSTD"), 8);
         }},
        {"a single-code ZZZSTR of 5 stays 5",
         [](Notes& n) {
             ItemPutCode(n.dds, n.Item("ZZZSTR"), 5);
             CallNotesUpdate(nullptr, n.dds, 1);
         },
         [](Notes& n) { EXPECT_EQ(n.Code("ZZZSTR"), 5); }},
        {"a start: outcome 1, a 10-wide text holds the tail",
         [](Notes& n) { CallNotesUpdate(nullptr, n.dds, 1); },
         [](Notes& n) {
             EXPECT_EQ(n.Code("ZZZSR0"), 1);
             // Only the last ten characters fit the narrow ZZZLR0, while a short text such as "No
             // answer" is held whole.
             EXPECT_EQ(n.Text("ZZZLR0"), "n progress");
             EXPECT_EQ(n.Text("ZZZLR1"), "call 0");
         }},
        {"code 3 without the Trellan link",
         [](Notes& n) {
             n.dds->nContactResult = 3;
             CallNotesUpdate(nullptr, n.dds, 0);
         },
         [](Notes& n) {
             EXPECT_EQ(n.Code("ZZZSR0"), 3);
             EXPECT_EQ(n.Text("ZZZLR0"), "Busy");
         }},
        {"a code without a response text empties the text",
         [](Notes& n) {
             // The outcomes end at 6, so 9 finds no text: the code is still stored, and the text
             // is emptied rather than left at "call 0".
             n.dds->nContactResult = 9;
             CallNotesUpdate(nullptr, n.dds, 0);
         },
         [](Notes& n) {
             EXPECT_EQ(n.Code("ZZZSR0"), 9);
             EXPECT_EQ(n.Text("ZZZLR0"), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Refilled before every case, so the expected numbers hold whatever the order of the
        // cases.
        s.Filled();
        c.calls(s);
        c.check(s);
    }
    char text[31];
    // Looks up the text by code alone: 1 for the last outcome, 6, and 0 for 7, one past the end.
    EXPECT_EQ(OutcomeResponseText(nullptr, s.dds, 6, text), 1);
    EXPECT_STREQ(text, "Wrong number");
    EXPECT_EQ(OutcomeResponseText(nullptr, s.dds, 7, text), 0);
    EXPECT_EQ(host.Count(), 0u);
    lpads->nUser = 0;
}
