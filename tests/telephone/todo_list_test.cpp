// The start dialog's to-do list and priority counts, the appointment list details and the partial
// interviews list, over a partial file with appointments set relative to now.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../records/fixtures/sample/sample_session.h"
#include "call_support.h"
#include "records/record_locks.h"
#include "records/users.h"
#include "common/settings.h"
#include "records/sample_index.h"
#include "support/lock_child.h"
#include "telephone/call_state.h"
#include "telephone/start_record.h"
#include "telephone/todo_list.h"

namespace {

using calltest::Click;
using calltest::DialogDriver;
using calltest::Enabled;
using calltest::Text;

// The sample project with the appointment entries in its last columns: ZZZPRI 85 (High, Medium,
// Low), ZZZUSA 86-88, ZZZDEL 89-92, ZZZCOM 93-100.
std::string Master() {
    std::string m = sample::kMaster;
    m.erase(m.rfind("Z \n"));
    m += "Q B\nQ [ZZZPRI] Priority\nT S\nL 85L0\nR High\nR Medium\nR Low\nQ E\n"
         "Q B\nQ [ZZZUSA] Appointment user\nT I\nL 86L3\nQ E\n"
         "Q B\nQ [ZZZDEL] Delay\nT I\nL 89L4\nQ E\n"
         "Q B\nQ [ZZZCOM] Comment\nT C\nL 93L8\nQ E\n"
         "Z \n";
    return m;
}

// A local time moved by whole minutes.
SYSTEMTIME Moved(const SYSTEMTIME& t, int64_t minutes) {
    FILETIME ft;
    SystemTimeToFileTime(&t, &ft);
    ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
    u.QuadPart += (ULONGLONG)(minutes * 600000000LL);
    ft = {u.LowPart, u.HighPart};
    SYSTEMTIME out;
    FileTimeToSystemTime(&ft, &out);
    return out;
}

struct Appt {
    int64_t serial;
    int minutes; // from now
    const char* forName;
    int priority, user, delay;
    const char* comment;
};

void Put(std::string& line, int column, const std::string& text) {
    line.replace(column - 1, text.size(), text);
}

std::string PartialLine(const Appt& a, const SYSTEMTIME& now) {
    std::string line = sample::RecordLine(sample::Row{a.serial, 1, "0207111222"});
    SYSTEMTIME at = Moved(now, a.minutes);
    char text[40];
    snprintf(text, sizeof text, "%04d%02d%02d", at.wYear, at.wMonth, at.wDay);
    Put(line, 29, text);
    snprintf(text, sizeof text, "%02d%02d00", at.wHour, at.wMinute);
    Put(line, 37, text);
    Put(line, 43, a.forName);
    if (a.priority > 0) line[84] = (char)('0' + a.priority);
    if (a.user > 0) {
        snprintf(text, sizeof text, "%3d", a.user);
        Put(line, 86, text);
    }
    snprintf(text, sizeof text, "%4d", a.delay);
    Put(line, 89, text);
    Put(line, 93, a.comment);
    return line;
}

std::string Blank() {
    return std::string(sample::kColumns, ' ') + "\r\n";
}

struct ListRow {
    std::vector<std::string> texts;
    int image;
};

std::vector<ListRow> ListRows(HWND list, int columns) {
    std::vector<ListRow> rows;
    int n = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        ListRow row{{}, -1};
        for (int c = 0; c < columns; ++c) {
            char text[200] = "";
            LVITEMA item{};
            item.iSubItem = c;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            SendMessageA(list, LVM_GETITEMTEXTA, i, (LPARAM)&item);
            row.texts.push_back(text);
        }
        LVITEMA item{};
        item.mask = LVIF_IMAGE;
        item.iItem = i;
        SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&item);
        row.image = item.iImage;
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> ComboItems(HWND dlg, int id) {
    std::vector<std::string> items;
    int n = (int)SendDlgItemMessageA(dlg, id, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        char text[256] = "";
        SendDlgItemMessageA(dlg, id, CB_GETLBTEXT, i, (LPARAM)text);
        items.push_back(text);
    }
    return items;
}

void Notify(HWND dlg, int id, UINT code, int row) {
    NMITEMACTIVATE hit{};
    hit.hdr.hwndFrom = GetDlgItem(dlg, id);
    hit.hdr.idFrom = id;
    hit.hdr.code = code;
    hit.iItem = row;
    SendMessageA(dlg, WM_NOTIFY, id, (LPARAM)&hit);
}

void SelectRow(HWND dlg, int id, int row) {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendDlgItemMessageA(dlg, id, LVM_SETITEMSTATE, row, (LPARAM)&item);
}

class ToDo : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(s.ok);
        projset.bNoAddSerial = 1;
        lpads->nUser = 12;
        ASSERT_EQ(s.dds->nUsers, 2);
        CallFlowState* cf = CallFlowOf(s.dds);
        cf->bListAny = cf->bListOther = 1;
        cf->nLookAhead = 13;
        cf->nAutoRefresh = 2;
    }
    void TearDown() override {
        CallFlowForget(s.dds);
        lpads->nUser = 0;
        memset(&projset, 0, sizeof projset);
    }
    INT_PTR Run(DialogDriver& driver) {
        return driver.Run([&] { return CallFlowDialog(nullptr, s.dds, "DATASTARTBOXS", DataStart); });
    }
    // The user list the project's ZZZUSA needs, in a projects folder of this test's own.
    struct UserList {
        ScratchDir dir{"todo_users"};
        UserList() {
            lstrcpynA(iniSettings.szProjectDir, dir.Dir().c_str(), sizeof iniSettings.szProjectDir);
            char p[MAX_PATH];
            UserListPath(p, sizeof p);
            WriteBytes(p, "7,asmith\r\n12,tester\r\n");
        }
        ~UserList() { iniSettings.szProjectDir[0] = 0; }
    } users_;
    sample::Session s{"todo", Master().c_str()};
};

MyAppoint Item(const SYSTEMTIME& now, int minutes, int owner, int priority, int delay) {
    MyAppoint a{};
    SYSTEMTIME at = Moved(now, minutes);
    a.nSerial = 42;
    a.nDate = at.wYear * 10000 + at.wMonth * 100 + at.wDay;
    a.nTime = at.wHour * 10000 + at.wMinute * 100;
    a.nOwner = owner;
    a.nPriority = (int16_t)priority;
    a.nDelay = (int16_t)delay;
    return a;
}

} // namespace

// The texts of a to-do row at a fixed now, case by case, and with the project's entries taken away.
TEST_F(ToDo, RowTexts) {
    SYSTEMTIME now{};
    now.wYear = 2026;
    now.wMonth = 3;
    now.wDay = 10;
    now.wHour = 9;
    now.wMinute = 30;
    now.wSecond = 45; // seconds are dropped
    struct Case {
        const char* what;
        MyAppoint item;
        const char *when, *who, *priority;
        int image;
    } cases[] = {
        {"two days and more past its delay", Item(now, -(2 * 1440 + 100), -1, 1, 30), "LATE 2 days", "ME",
         "HIGH", 1},
        {"late by minutes", Item(now, -40, 0, 3, 30), "LATE 10 mins", "{any}", "low", 2},
        {"due exactly now", Item(now, 0, -2, 2, 30), "NOW 30 mins", "{other}", "2", 1},
        {"due, delay running out", Item(now, -30, 12, 0, 30), "NOW =", "ME", "", 1},
        {"15 minutes ahead: not raised", Item(now, 15, 7, 1, 5), "15 mins", "7 asmith", "HIGH", 3},
        {"2 hours ahead: raised", Item(now, 150, -1, 3, 5), "2 hours", "ME", "low", 4},
        {"due at midnight: a time of 0 with a date", Item(now, -570, -1, 1, 30), "LATE 9 hours", "ME", "HIGH",
         1},
        {"a user not on the list", Item(now, 3 * 1440, 99, 2, 5), "3 days", "99 ", "2", 6},
    };
    for (const Case& c : cases) {
        ToDoRow row = ToDoRowOf(nullptr, s.dds, &c.item, &now);
        EXPECT_EQ(row.serial, "00042") << c.what;
        EXPECT_EQ(row.when, c.when) << c.what;
        EXPECT_EQ(row.who, c.who) << c.what;
        EXPECT_EQ(row.priority, c.priority) << c.what;
        EXPECT_EQ(row.image, c.image) << c.what;
    }

    // Without ZZZUSA the name entry decides; without ZZZADT there is no When and no raise; without
    // either owner entry the image is 0.
    int* sys = s.dds->nSysRow;
    int usa = sys[SYS_ZZZUSA], adt = sys[SYS_ZZZADT], unf = sys[SYS_ZZZUNF];
    sys[SYS_ZZZUSA] = -1;
    MyAppoint ahead = Item(now, 150, 7, 1, 5);
    ToDoRow row = ToDoRowOf(nullptr, s.dds, &ahead, &now);
    EXPECT_EQ(row.who + " " + std::to_string(row.image), "{any} 5");
    sys[SYS_ZZZADT] = -1;
    row = ToDoRowOf(nullptr, s.dds, &ahead, &now);
    EXPECT_EQ(row.when + "|" + row.who + " " + std::to_string(row.image), "|{any} 2");
    sys[SYS_ZZZUNF] = -1;
    row = ToDoRowOf(nullptr, s.dds, &ahead, &now);
    EXPECT_EQ(row.who + "|" + std::to_string(row.image), "|0");
    sys[SYS_ZZZUSA] = usa;
    sys[SYS_ZZZADT] = adt;
    sys[SYS_ZZZUNF] = unf;

    struct Amount {
        int64_t minutes;
        const char *amount, *delay;
    } amounts[] = {{-5, "=", "-5 mins"},       {0, "=", "0 mins"},          {59, "59 mins", "59 mins"},
                   {90, "1 hours", "1 hours"}, {120, "2 hours", "2 hours"}, {1439, "23 hours", "23 hours"},
                   {2880, "2 days", "2 days"}};
    for (const Amount& a : amounts) {
        EXPECT_EQ(AppointAmountText(a.minutes), a.amount) << a.minutes;
        EXPECT_EQ(AppointDelayText((int32_t)a.minutes), a.delay) << a.minutes;
    }
    EXPECT_EQ(PartialWastedPercent(10, 4), 60);
    EXPECT_EQ(PartialWastedPercent(0, 0), 0);
}

// The dialog over a partial file: the rows in order with their texts and images, the priority counts,
// the entries' enabling, and the Details list (titled without a serial) whose double-click retrieves
// the serial.
TEST_F(ToDo, StartDialogListsTheAppointments) {
    ASSERT_TRUE(s.Sample(sample::Rows(20)));
    SYSTEMTIME now;
    GetLocalTime(&now);
    WriteBytes(s.partialPath, PartialLine({2001, -(2 * 1440 + 180), "tester", 1, 0, 30, "late"}, now) +
                                  PartialLine({2003, 150, "other", 2, 0, 10, "ahead"}, now) +
                                  PartialLine({2002, -30, "", 3, 0, 60, "due"}, now) +
                                  PartialLine({2004, -5, "", 3, 7, 30, "user 7"}, now) + Blank());
    std::vector<ListRow> rows, withoutDate, details;
    std::vector<std::string> counts, header;
    std::vector<bool> enabled, enabledWithoutDate;
    DialogDriver driver;
    driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
        rows = ListRows(GetDlgItem(h, IDD_APPLIST), 5);
        counts = ComboItems(h, IDD_APPCOUNTS);
        for (int id : {IDD_PARTIAL, IDD_APPCOUNTS, IDD_LISTANY, IDD_AHEAD, IDD_APPDETAILS, IDD_APPLIST})
            enabled.push_back(Enabled(h, id));
        // A project without ZZZADT: no When texts, nothing raised, no look-ahead or details.
        int adt = s.dds->nSysRow[SYS_ZZZADT];
        s.dds->nSysRow[SYS_ZZZADT] = -1;
        Click(h, IDD_REFRESH);
        withoutDate = ListRows(GetDlgItem(h, IDD_APPLIST), 5);
        for (int id : {IDD_AHEAD, IDD_APPDETAILS})
            enabledWithoutDate.push_back(Enabled(h, id));
        s.dds->nSysRow[SYS_ZZZADT] = adt;
        // Only the high priority: the list shrinks, the counts stay.
        SendDlgItemMessageA(h, IDD_APPCOUNTS, CB_SETCURSEL, 1, 0);
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDD_APPCOUNTS, CBN_SELCHANGE),
                     (LPARAM)GetDlgItem(h, IDD_APPCOUNTS));
        counts.push_back(std::to_string(SendDlgItemMessageA(h, IDD_APPLIST, LVM_GETITEMCOUNT, 0, 0)));
        SendDlgItemMessageA(h, IDD_APPCOUNTS, CB_SETCURSEL, 0, 0);
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDD_APPCOUNTS, CBN_SELCHANGE),
                     (LPARAM)GetDlgItem(h, IDD_APPCOUNTS));
        Click(h, IDD_APPDETAILS);
    });
    driver.Then("ZARPO - appointment list details", [&](HWND h) {
        HWND list = GetDlgItem(h, IDD_LIST);
        HWND head = (HWND)SendMessageA(list, LVM_GETHEADER, 0, 0);
        int columns = (int)SendMessageA(head, HDM_GETITEMCOUNT, 0, 0);
        for (int c = 0; c < columns; ++c) {
            char text[64] = "";
            HDITEMA hd{};
            hd.mask = HDI_TEXT;
            hd.pszText = text;
            hd.cchTextMax = sizeof text;
            SendMessageA(head, HDM_GETITEMA, c, (LPARAM)&hd);
            header.push_back(text);
        }
        details = ListRows(list, columns);
        header.push_back(IsZoomed(h) ? "maximised" : "not maximised");
        char title[100] = "";
        GetWindowTextA(h, title, sizeof title);
        header.push_back(title);
        Notify(h, IDD_LIST, NM_CLICK, 1);
        Notify(h, IDD_LIST, NM_DBLCLK, 1);
    });
    BoxHost host;
    EXPECT_EQ(Run(driver), START_PARTIAL);
    EXPECT_EQ(host.Count(), 0u) << (host.Count() ? host.Text(0) : "");
    // The double-clicked row's serial was retrieved from the partial file.
    EXPECT_EQ(s.dds->key.nSerial, 2002);
    EXPECT_EQ(s.dds->key.nFileKind, SERIAL_FILE_PARTIAL);
    UnlockDataRecord(nullptr, s.dds, &s.dds->key);

    ASSERT_EQ(rows.size(), 5u);
    auto show = [](const ListRow& r) {
        std::string t;
        for (const std::string& x : r.texts)
            t += x + "|";
        return t + std::to_string(r.image);
    };
    EXPECT_EQ(show(rows[0]), "02001|LATE 2 days|HIGH|late|ME|1");
    // Due 30 minutes ago with a delay of an hour: "NOW 30 mins" (29 when the minute turned meanwhile).
    EXPECT_TRUE(show(rows[1]) == "02002|NOW 30 mins|low|due|{any}|2" ||
                show(rows[1]) == "02002|NOW 29 mins|low|due|{any}|2")
        << show(rows[1]);
    EXPECT_EQ(show(rows[2]).substr(0, 10), "02004|NOW ");
    EXPECT_EQ(show(rows[2]).substr(show(rows[2]).find('|', 6)), "|low|user 7|7 asmith|3");
    EXPECT_EQ(show(rows[3]), "02003|2 hours|2|ahead|{other}|4");
    EXPECT_EQ(show(rows[4]), "{end}|||||0");
    EXPECT_EQ(counts, (std::vector<std::string>{"4  {all}", "1  High", "1  Medium", "2  Low", "2"}));
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, true, true, true}));

    // Without a date the rows are ordered by their times laid over today, so 02003 is looked for.
    ASSERT_EQ(withoutDate.size(), 5u);
    int ahead = 0;
    for (const ListRow& r : withoutDate) {
        EXPECT_EQ(r.texts[1], "") << show(r);
        if (r.texts[0] == "02003") ahead = r.image + 10;
    }
    EXPECT_EQ(ahead, 11);
    EXPECT_EQ(enabledWithoutDate, (std::vector<bool>{false, false}));

    EXPECT_EQ(header, (std::vector<std::string>{"Serial", "When", "Priority", "Comment", "Who", "Done",
                                                "Today", "Ever", "Last call", "REGION", "maximised",
                                                "ZARPO - appointment list details"}));
    ASSERT_EQ(details.size(), 5u);
    EXPECT_EQ(details[0].texts[1].substr(details[0].texts[1].size() - 9), "(30 mins)");
    SYSTEMTIME due = Moved(now, -30);
    if (due.wDay == now.wDay) {
        EXPECT_EQ(details[1].texts[1].substr(0, 7), "Today  ");
    }
    EXPECT_EQ(details[1].texts[1].substr(details[1].texts[1].size() - 9), "(1 hours)");
    EXPECT_EQ(details[0].texts[2] + "|" + details[0].texts[4] + "|" + details[0].texts[9], "High|ME|North");
    EXPECT_EQ(details[2].texts[4] + " " + std::to_string(details[2].image), "7 asmith 3");
    EXPECT_EQ(details[3].texts[4] + " " + std::to_string(details[3].image), "{other} 4");
    EXPECT_EQ(details[4].texts[0], "{end}");
    EXPECT_STREQ(CallFlowOf(s.dds)->szChosenSerial, "02002");
}

// With "No auto refresh" the dialog opens again on the list it had, re-reading only its items: the
// priority counts are those of the rows listed, not "0  {all}" over a list of rows.
TEST_F(ToDo, PlainRefreshCountsTheRowsItLists) {
    ASSERT_TRUE(s.Sample(sample::Rows(20)));
    SYSTEMTIME now;
    GetLocalTime(&now);
    WriteBytes(s.partialPath, PartialLine({2001, -(2 * 1440 + 180), "tester", 1, 0, 30, "late"}, now) +
                                  PartialLine({2002, -30, "", 3, 0, 60, "due"}, now) +
                                  PartialLine({2004, -5, "", 3, 7, 30, "user 7"}, now) + Blank());
    std::vector<std::string> first, again;
    size_t rowsAgain = 0;
    bool plain = false;
    BoxHost host;
    {
        DialogDriver driver;
        driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
            first = ComboItems(h, IDD_APPCOUNTS);
            CheckDlgButton(h, IDD_NOREFRESH, BST_CHECKED);
            Click(h, IDD_NOREFRESH);
            Click(h, IDD_CLOSE);
        });
        EXPECT_EQ(Run(driver), START_CLOSE);
    }
    {
        DialogDriver driver;
        driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
            plain = IsDlgButtonChecked(h, IDD_NOREFRESH) == BST_CHECKED;
            again = ComboItems(h, IDD_APPCOUNTS);
            rowsAgain = ListRows(GetDlgItem(h, IDD_APPLIST), 5).size();
            Click(h, IDD_CLOSE);
        });
        EXPECT_EQ(Run(driver), START_CLOSE);
    }
    EXPECT_EQ(host.Count(), 0u) << (host.Count() ? host.Text(0) : "");
    EXPECT_TRUE(plain);
    EXPECT_EQ(first, (std::vector<std::string>{"3  {all}", "1  High", "0  Medium", "2  Low"}));
    EXPECT_EQ(rowsAgain, 4u); // three rows and "{end}"
    EXPECT_EQ(again, first);
}

// The progress notes of the start dialog's opening, its refresh and the appointments' reading, in the
// order they are shown in the data window's note field.
std::vector<std::string> g_notes;
TEST_F(ToDo, OpeningShowsItsProgressNotes) {
    ASSERT_TRUE(s.Sample(sample::Rows(20)));
    SYSTEMTIME now;
    GetLocalTime(&now);
    WriteBytes(s.partialPath, PartialLine({2001, -30, "", 3, 0, 60, "due"}, now));
    g_notes.clear();
    CallFlowOf(s.dds)->view.pfnMessage = [](DDS*, const char* text) { g_notes.push_back(text); };
    DialogDriver driver;
    driver.Then("ZARPO - start of interview with sample file", [&](HWND h) { Click(h, IDD_CLOSE); });
    BoxHost host;
    EXPECT_EQ(Run(driver), START_CLOSE);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"@SI start", "@SR start", "@PG start", "&PG end", "@SR end",
                                                 "@SI end", "@"}));
    CallFlowOf(s.dds)->view.pfnMessage = nullptr;
}

// An empty partial file: only "{end}", the list disabled, no appointments counted.
TEST_F(ToDo, EmptyListShowsEnd) {
    ASSERT_TRUE(s.Sample(sample::Rows(20)));
    WriteBytes(s.partialPath, Blank());
    std::vector<ListRow> rows;
    std::vector<std::string> counts;
    bool listEnabled = true;
    DialogDriver driver;
    driver.Then("ZARPO - start of interview with sample file", [&](HWND h) {
        rows = ListRows(GetDlgItem(h, IDD_APPLIST), 5);
        counts = ComboItems(h, IDD_APPCOUNTS);
        listEnabled = Enabled(h, IDD_APPLIST);
        Click(h, IDD_CLOSE);
    });
    BoxHost host;
    EXPECT_EQ(Run(driver), START_CLOSE);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].texts[0], "{end}");
    EXPECT_FALSE(listEnabled);
    EXPECT_EQ(counts, (std::vector<std::string>{"0  {all}", "0  High", "0  Medium", "0  Low"}));
}

// The partial interviews list: the space wasted, a record another process holds, one finished after
// the listing, and a record taken.
TEST_F(ToDo, PartialListPicksARecord) {
    ASSERT_TRUE(s.Sample(sample::Rows(20)));
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string bytes;
    for (int64_t serial : {3001, 3002, 3003, 3004})
        bytes += PartialLine({serial, -5, "", 2, 0, 30, ""}, now);
    for (int i = 0; i < 6; ++i)
        bytes += Blank();
    WriteBytes(s.partialPath, bytes);
    // 3002 (the third record) is held by another process while the list is read.
    SetWaitPercent(10);
    PROCESS_INFORMATION child = HoldRange(s.dir, s.partialPath, 1 * sample::kLine, sample::kLine, 4000);
    std::vector<std::string> before, after;
    DialogDriver driver;
    driver.Then("ZARPO - start of interview with sample file", [&](HWND h) { Click(h, IDD_PARTIAL); });
    driver.Then("ZARPO - partial interviews", [&](HWND h) {
        before = {Text(h, IDD_TOTAL), Text(h, IDD_LOCKED), Text(h, IDD_WASTED)};
        for (const ListRow& r : ListRows(GetDlgItem(h, IDD_LIST), 1))
            before.push_back(r.texts[0]);
        // 3004 is finished at another station: OK on it shows "{done}" and the dialog stays.
        HANDLE f = CreateFileA(s.partialPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        SetFilePointer(f, 3 * sample::kLine, nullptr, FILE_BEGIN);
        std::string blank = Blank();
        DWORD put = 0;
        WriteFile(f, blank.data(), (DWORD)blank.size(), &put, nullptr);
        CloseHandle(f);
        SelectRow(h, IDD_LIST, 0);
        Click(h, IDOK);
        // Nothing chosen on "{end}": a beep, the dialog stays.
        SelectRow(h, IDD_LIST, 4);
        Click(h, IDOK);
        for (const ListRow& r : ListRows(GetDlgItem(h, IDD_LIST), 1))
            after.push_back(r.texts[0]);
        SelectRow(h, IDD_LIST, 1);
        Click(h, IDOK);
    });
    BoxHost host;
    EXPECT_EQ(Run(driver), START_PARTIAL);
    EndChild(child);
    SetWaitPercent(100);
    EXPECT_EQ(host.Count(), 0u) << (host.Count() ? host.Text(0) : "");
    EXPECT_EQ(before,
              (std::vector<std::string>{"4", "1", "60%", "03004", "03003", "03001", "{locked}", "{end}"}));
    EXPECT_EQ(after, (std::vector<std::string>{"{done}", "03003", "03001", "{locked}", "{end}"}));
    EXPECT_EQ(s.dds->key.nSerial, 3003);
    EXPECT_EQ(s.dds->key.nFileKind, SERIAL_FILE_PARTIAL);
    UnlockDataRecord(nullptr, s.dds, &s.dds->key);
}

// An appointment from the sample whose interview mark another station holds stays "{locked}" in the
// partial list; once the mark is free it is taken, and marked here. The list's title is its own (no
// serial of the record before).
TEST_F(ToDo, PartialListLeavesARecordMarkedElsewhere) {
    ASSERT_TRUE(s.Sample(sample::Rows(20)));
    ASSERT_EQ(SampleIndexCheck(nullptr, s.dds), 0);
    SYSTEMTIME now;
    GetLocalTime(&now);
    WriteBytes(s.partialPath, PartialLine({1005, -5, "", 2, 0, 30, ""}, now));
    HANDLE other = CreateFileA(s.indexPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    const DWORD mark = 0x80000004u; // 1005's mark
    ASSERT_TRUE(LockFile(other, mark, 0, 1, 0));
    std::vector<std::string> seen;
    char title[100] = "";
    DialogDriver driver;
    driver.Then("ZARPO - start of interview with sample file", [&](HWND h) { Click(h, IDD_PARTIAL); });
    driver.Then("ZARPO - partial interviews", [&](HWND h) {
        GetWindowTextA(h, title, sizeof title);
        SelectRow(h, IDD_LIST, 0);
        Click(h, IDOK);
        for (const ListRow& r : ListRows(GetDlgItem(h, IDD_LIST), 1))
            seen.push_back(r.texts[0]);
        UnlockFile(other, mark, 0, 1, 0);
        SelectRow(h, IDD_LIST, 0);
        Click(h, IDOK);
    });
    BoxHost host;
    EXPECT_EQ(Run(driver), START_PARTIAL);
    EXPECT_EQ(seen, (std::vector<std::string>{"{locked}", "{end}"}));
    EXPECT_STREQ(title, "ZARPO - partial interviews");
    EXPECT_EQ(s.dds->key.nSerial, 1005);
    EXPECT_FALSE(LockFile(other, mark, 0, 1, 0)) << "marked by this station";
    UnlockDataRecord(nullptr, s.dds, &s.dds->key);
    SampleInterviewMark(s.dds, -1);
    CloseHandle(other);
}
