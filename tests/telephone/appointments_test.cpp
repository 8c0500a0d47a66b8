// The my-appointments list: which appointments are listed, their order, and the list built from a
// partial file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../records/fixtures/sample/sample_session.h"
#include "records/partial_file.h"
#include "records/record_locks.h"
#include "telephone/appointments.h"
#include "telephone/call_state.h"
#include "telephone/dialers/trellan.h"
#include "telephone/todo_list.h"
#include "questionnaire/project.h"

namespace {

// A fixed clock for the table cases, so that offsets such as 29 and 30 minutes fall exactly on
// either side of a limit whenever the test runs.
SYSTEMTIME Noon() {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 6;
    t.wDay = 15;
    t.wHour = 12;
    return t;
}

// An item due the given minutes from noon of 2026-06-15 (negative: overdue).
MyAppoint Item(int minutes, int owner, int priority = 1, int region = 1) {
    MyAppoint a{};
    // Minutes since midnight: Item(-180, ...) gives 720 - 180 = 540, which is 09:00. The loops
    // below carry whole days, so 720 minutes ahead becomes minute 0 of day 16. There is no month
    // carry: the offset must stay within June.
    int m = 12 * 60 + minutes;
    int day = 15;
    while (m < 0) {
        m += 1440;
        --day;
    }
    while (m >= 1440) {
        m -= 1440;
        ++day;
    }
    a.nDate = 20260600 + day;
    // Packs the time as HHMMSS with zero seconds: 29 minutes ahead is minute 749, so 12 * 10000 +
    // 29 * 100 = 122900.
    a.nTime = (m / 60) * 10000 + (m % 60) * 100;
    a.nOwner = owner;
    a.nPriority = (int16_t)priority;
    a.nPoints[0] = (int16_t)region;
    a.nSerial = 1;
    return a;
}

// The baseline each case starts from: no late value (-1), unowned items listed, other users' items
// not listed, and this station's user being 12. A case changes just the setting it is about.
AppointChoice Choice() {
    AppointChoice c{};
    c.nLookAhead = 13; // "Ever"
    c.bListAny = 1;
    c.nLateMinutes = -1;
    c.nUser = 12;
    c.stNow = Noon();
    return c;
}

} // namespace

// The listing test and the order of two items, case by case.
TEST(Appointments, ListingAndOrder) {
    // In these cases owner -2 is another login by name, -1 the own login, 0 nobody, and a positive
    // number a user number. The field counted is separate from listed: an item left out for its
    // owner, priority or time still counts as an appointment, while one of another sample point
    // does not.
    struct Listing {
        const char* what;
        MyAppoint item;
        void (*change)(AppointChoice&);
        bool hasDate;
        bool listed;
        int counted;
    } listing[] = {
        {"another by name, 3 hours late, late 2 hours", Item(-180, -2),
         [](AppointChoice& c) { c.nLateMinutes = 120; }, true, true, 1},
        {"another by name, 3 hours late, late 4 hours", Item(-180, -2),
         [](AppointChoice& c) { c.nLateMinutes = 240; }, true, false, 1},
        {"another by name, still to come, late set", Item(10, -2),
         [](AppointChoice& c) { c.nLateMinutes = 0; }, true, false, 1},
        {"another by name, overdue, no late value", Item(-1, -2), [](AppointChoice&) {}, true, true, 1},
        {"30 minutes ahead chosen, 29 ahead", Item(29, -1), [](AppointChoice& c) { c.nLookAhead = 2; }, true,
         true, 1},
        {"30 minutes ahead chosen, 30 ahead", Item(30, -1), [](AppointChoice& c) { c.nLookAhead = 2; }, true,
         false, 1},
        {"another sample point", Item(-5, -1, 1, 1), [](AppointChoice& c) { c.nPoint[0] = 2; }, true, false,
         0},
        {"priority above the limit", Item(-5, -1, 3), [](AppointChoice& c) { c.nPriorityLimit = 2; }, true,
         false, 1},
        {"priority at the limit", Item(-5, -1, 2), [](AppointChoice& c) { c.nPriorityLimit = 2; }, true, true,
         1},
        {"no owner, List any off", Item(10, 0), [](AppointChoice& c) { c.bListAny = 0; }, true, false, 1},
        {"no owner, List any on", Item(10, 0), [](AppointChoice&) {}, true, true, 1},
        {"another user, List others off", Item(10, 7), [](AppointChoice&) {}, true, false, 1},
        {"another user, List others on", Item(10, 7), [](AppointChoice& c) { c.bListOther = 1; }, true, true,
         1},
        {"this station's user", Item(10, 12), [](AppointChoice&) {}, true, true, 1},
        {"no appointment date entry", Item(600, -2), [](AppointChoice&) {}, false, true, 1},
    };
    for (const Listing& c : listing) {
        // A fresh choice and fresh counts for each case, so no change or count carries over to the
        // next one.
        AppointChoice choice = Choice();
        c.change(choice);
        AppointCounts counts{};
        EXPECT_EQ(AppointListed(&c.item, &choice, c.hasDate, &counts), c.listed) << c.what;
        EXPECT_EQ(counts.nAppoints, c.counted) << c.what;
    }

    // In each case a must sort before b. The times are often set against the expected order: in
    // the first case the item 5 minutes late precedes the one 50 minutes late because its owner is
    // user 12.
    struct Order {
        const char* what;
        MyAppoint a, b;
        int user;
    } order[] = {
        {"both due: this station's user first, whatever the times", Item(-5, 12), Item(-50, 7), 12},
        {"due before still to come", Item(-1, 7), Item(5, 12), 12},
        {"due now counts as due", Item(0, 7), Item(1, 12), 12},
        {"same owner: earlier first", Item(20, 12), Item(40, 12), 12},
        {"no user number: own login first", Item(-5, -1), Item(-50, 0), 0},
        {"no user number: any owner before another name", Item(-5, 0), Item(-50, -2), 0},
    };
    for (const Order& c : order) {
        AppointChoice choice = Choice();
        // With user number 0 the owner is judged by login, so -1 takes the place that 12 has in
        // the cases above.
        choice.nUser = c.user;
        // Both directions are checked, since a sort needs the comparison to change sign when its
        // arguments are swapped.
        EXPECT_LT(MyAppointsCompare(&c.a, &c.b, &choice), 0) << c.what;
        EXPECT_GT(MyAppointsCompare(&c.b, &c.a, &choice), 0) << c.what;
    }
    AppointChoice choice = Choice();
    MyAppoint same = Item(5, 12);
    EXPECT_EQ(MyAppointsCompare(&same, &same, &choice), 0);
}

// Built from a partial file: finished records are left out, the appointments come with their times
// and owners, due ones first.
TEST(Appointments, BuiltFromThePartialFile) {
    sample::Session s("appoint_build");
    ASSERT_TRUE(s.ok);
    // Overwrites fixed columns of a sample record, counted from 0: the date at 28, the time at 36
    // and the name at 42. Each replacement has the length of what it covers, so the record length
    // stays the same; an empty name leaves the columns as they were.
    auto line = [](int64_t serial, const char* date, const char* time, const char* who) {
        std::string l = sample::RecordLine(sample::Row{serial, 2, "0777"});
        l.replace(28, 8, date);
        l.replace(36, 6, time);
        l.replace(42, strlen(who), who);
        return l;
    };
    // The records lie in the file as 503, 502, a blank one and 501, so the expected 501, 502, 503
    // can come only from sorting. The blank record stands for a finished interview.
    WriteBytes(s.partialPath, line(503, "20991231", "120000", "") + line(502, "20200101", "090000", "other") +
                                  std::string(sample::kColumns, ' ') + "\r\n" +
                                  line(501, "20200101", "100000", "TESTER"));
    AppointChoice choice = Choice();
    // The real clock serves here because the dates are far from it on both sides: 2020 is overdue
    // and 2099 still to come.
    GetLocalTime(&choice.stNow);
    choice.nUser = 0;
    choice.bListOther = 1;
    AppointCounts counts{};
    BoxHost host;
    ASSERT_EQ(MyAppointsBuild(nullptr, s.dds, &choice, &counts), 0);
    EXPECT_EQ(host.Count(), 0u);
    EXPECT_EQ(counts.nAppoints, 3);
    ASSERT_EQ(s.dds->nMyAppoints, 3);
    MyAppoint* items = (MyAppoint*)GlobalLock(s.dds->hglbMyAppoints);
    struct Want {
        int64_t serial;
        // 501 comes before 502 although it is due an hour later, because both are overdue and 501
        // carries the own login (-1). 503 is not due yet and comes last.
        int32_t date, time, owner;
    } want[] = {{501, 20200101, 100000, -1}, {502, 20200101, 90000, -2}, {503, 20991231, 120000, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].nSerial, want[i].serial) << i;
        EXPECT_EQ(items[i].nDate, want[i].date) << i;
        EXPECT_EQ(items[i].nTime, want[i].time) << i;
        EXPECT_EQ(items[i].nOwner, want[i].owner) << i;
        EXPECT_EQ(items[i].nPoints[0], 2) << i;
        EXPECT_EQ(items[i].nDelay, 1) << i;
        // nFirst and nLast are both inclusive, hence the + 1 to get the length of a whole record
        // with its line end.
        EXPECT_EQ(items[i].nLast - items[i].nFirst + 1, sample::kLine) << i;
    }
    GlobalUnlock(s.dds->hglbMyAppoints);

    // Another station finishes 502: the refresh drops it.
    ASSERT_EQ(PartialFileClose(nullptr, s.dds, 0), 0);
    std::string bytes = ReadBytes(s.partialPath);
    // 502 is the second record, so it starts at offset kLine. Blanking kColumns characters leaves
    // its line end in place and the records after it where they were.
    bytes.replace(sample::kLine, sample::kColumns, std::string(sample::kColumns, ' '));
    WriteBytes(s.partialPath, bytes);
    ASSERT_EQ(PartialFileOpen(nullptr, s.dds, 0), 0);
    ASSERT_EQ(MyAppointsRefresh(nullptr, s.dds, &choice), 0);
    ASSERT_EQ(s.dds->nMyAppoints, 2);
    // Locked anew, as the pointer from before the refresh must not be used after its unlock.
    items = (MyAppoint*)GlobalLock(s.dds->hglbMyAppoints);
    EXPECT_EQ(items[0].nSerial, 501);
    EXPECT_EQ(items[1].nSerial, 503);
    GlobalUnlock(s.dds->hglbMyAppoints);
    EXPECT_EQ(host.Count(), 0u);
}

// With the Trellan link, an appointment keeps the place of its last call's result text (ZZZLR0) among
// the link's completion codes, and the list's Last call column shows that code's text.
TEST(Appointments, LastCallResultOfTheTrellanLink) {
    // The sample project with the last call's result text, date and time where ZZZLQN and Q2 were.
    std::string master = sample::kMaster;
    // Replaces everything from that question to the end of the script, so the new text has to
    // bring its own closing Z line. The L lines count columns from 1: 54L30 is offset 53 in the
    // record, and 84L8 is offset 83.
    master.replace(master.find("Q B\nQ [ZZZLQN]"), std::string::npos,
                   "Q B\nQ [ZZZLR0] Last result\nT C\nL 54L30\nQ E\n"
                   "Q B\nQ [ZZZDT0] Last call date\nT Y\nL 84L8\nQ E\n"
                   "Q B\nQ [ZZZTM0] Last call time\nT H\nL 92L6\nQ E\nZ \n");
    sample::Session s("appoint_trellan", master.c_str());
    ASSERT_TRUE(s.ok);
    auto line = [](int64_t serial, const char* result) {
        std::string l = sample::RecordLine(sample::Row{serial, 1, "0777"});
        l.replace(28, 14, "20200101100000");
        l.replace(53, strlen(result), result);
        // Fourteen characters fill two neighbouring entries: the date takes offsets 83 to 90 and
        // the time 91 to 96.
        l.replace(83, 14, "20200101093000");
        return l;
    };
    // One result that matches a code's text, one that matches none, and one left blank.
    WriteBytes(s.partialPath, line(501, "Busy") + line(502, "Engaged") + line(503, ""));
    TrellanLink& link = TrellanLinkOf();
    const TrellanCode codes[] = {{11, "No answer", 1}, {12, "Busy", 2}, {13, "Fax", 0}};
    for (int i = 0; i < 3; ++i)
        link.codes[i] = codes[i];
    link.nCodes = 3;
    projset.nDiallerKind = 2;
    // Positions and results are indexed by serial - 501. A position counts from 1, with 0 for no
    // match: "Busy" is the second code, so 2. With the dialler not in use even "Busy" gets 0 and
    // shows no text.
    const struct {
        int inUse;
        int positions[3];
        const char* results[3];
    } cases[] = {{1, {2, 0, 0}, {"  Busy", "  ", "  "}}, {0, {0, 0, 0}, {"  ", "  ", "  "}}};
    for (const auto& c : cases) {
        CallFlowOf(s.dds)->bDiallerInUse = c.inUse;
        AppointChoice choice = Choice();
        GetLocalTime(&choice.stNow);
        choice.nUser = 0;
        choice.bListOther = 1;
        BoxHost host;
        ASSERT_EQ(MyAppointsBuild(nullptr, s.dds, &choice, nullptr), 0);
        ASSERT_EQ(s.dds->nMyAppoints, 3);
        MyAppoint* items = (MyAppoint*)GlobalLock(s.dds->hglbMyAppoints);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(items[i].nCodePosition, c.positions[items[i].nSerial - 501]) << items[i].nSerial;
            int image = 0;
            std::vector<std::string> row = AppListRowOf(nullptr, s.dds, &items[i], &choice.stNow, &image);
            ASSERT_GT(row.size(), 8u);
            const std::string& last = row[8];
            std::string want = "09:30" + std::string(c.results[items[i].nSerial - 501]);
            // Compares just the end of the column, so whatever precedes the time is not checked.
            // "09:30  Busy" is 11 characters, so the last 11 are taken; the min keeps substr in
            // range when the column is shorter than that.
            EXPECT_EQ(last.substr(last.size() - std::min(last.size(), want.size())), want)
                << c.inUse << " " << items[i].nSerial << ": " << last;
        }
        GlobalUnlock(s.dds->hglbMyAppoints);
    }
    // The link and the project settings outlive this test, so they are put back for the tests that
    // follow.
    CallFlowOf(s.dds)->bDiallerInUse = 0;
    projset.nDiallerKind = 0;
    link.nCodes = 0;
}
