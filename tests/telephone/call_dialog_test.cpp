// The retrieved-serial call dialog, the number choice and the appointment dialog.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "call_support.h"
#include "common/ads.h"
#include "questionnaire/project.h"
#include "telephone/appoint_dialog.h"
#include "telephone/call_dialog.h"
#include "telephone/dialers/trellan.h"
#include "telephone/suspended.h"

using namespace calltest;

namespace {

class CallDialogs : public CallSession {
  protected:
    const char* FixtureName() const override { return "dial.zdf"; }
    void SetUp() override {
        CallSession::SetUp();
        dds->vovev.nVovevType = VOVEV_TELEPHONE;
        strcpy(lpads->szLogin, "tester");
        lpads->nUser = 12;
    }
    void TearDown() override {
        lpads->nUser = 0;
        CallSession::TearDown();
    }
    INT_PTR Dial(DialogDriver& driver) {
        return driver.Run([&] { return CallFlowDialog(nullptr, dds, "DATADIALBOX", DataDial); });
    }
    INT_PTR Appoint(DialogDriver& driver) {
        return driver.Run([&] { return CallFlowDialog(nullptr, dds, "DATAAPPOINTBOX", DataAppoint); });
    }
    void Put(const char* name, int64_t value) { ItemPutCode(dds, Item(name), value); }
    int32_t Code(const char* name) { return ItemCode(dds, Item(name)); }
    std::string TextOf(const char* name) {
        char text[100] = "";
        ItemText(dds, Item(name), text, sizeof text);
        return text;
    }
};

// Other programs on the display (the station tests' dialogs) may hold the clipboard for a moment.
bool OpenClipboardSoon() {
    for (int i = 0; i < 50; ++i) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(20);
    }
    return false;
}

// Whether this process put the clipboard's text there: when another program replaced it meanwhile,
// its text says nothing of the dialog.
bool ClipboardOurs() {
    DWORD pid = 0;
    HWND owner = GetClipboardOwner();
    if (owner != nullptr) GetWindowThreadProcessId(owner, &pid);
    return owner == nullptr || pid == GetCurrentProcessId();
}

std::string Clipboard() {
    std::string text;
    if (!OpenClipboardSoon()) return "<closed>";
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        text = (const char*)GlobalLock(h);
        GlobalUnlock(h);
    }
    CloseClipboard();
    return text;
}

void ClipboardPut(const std::string& text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
    GlobalUnlock(h);
    ASSERT_TRUE(OpenClipboardSoon());
    EmptyClipboard();
    SetClipboardData(CF_TEXT, h);
    CloseClipboard();
}

SYSTEMTIME Picker(HWND dlg, int id) {
    SYSTEMTIME t{};
    SendDlgItemMessageA(dlg, id, DTM_GETSYSTEMTIME, 0, (LPARAM)&t);
    return t;
}

std::string Delay(HWND dlg) {
    const char* unit = IsDlgButtonChecked(dlg, IDD_ENDD)   ? "Days"
                       : IsDlgButtonChecked(dlg, IDD_ENDH) ? "Hours"
                       : IsDlgButtonChecked(dlg, IDD_ENDM) ? "Minutes"
                                                           : "none";
    return Text(dlg, IDD_HOWLATE) + " " + unit;
}

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

int64_t Minutes(const SYSTEMTIME& t) {
    return TimeUnits(t) / UNITS_MINUTE;
}

} // namespace

// The last call and the calls so far; no numbers leaves Dial off; Interview ends with 1.
TEST_F(CallDialogs, LastCallCallsSoFarAndInterview) {
    Put("ZZZSR0", 2); // "No answer"
    Put("ZZZDT0", 20260310);
    Put("ZZZTM0", 140500);
    ItemPutText(dds, Item("ZZZUNM"), "jsmith");
    Put("ZZZSTR", 3);
    Put("ZZZSTD", 1);
    std::string last, calls;
    bool dial = true, dialWait = true, history = false, tabs = false;
    DialogDriver driver;
    driver.Then("ZARPO - retrieved serial information", [&](HWND h) {
        last = Text(h, IDD_LASTCALL);
        calls = Text(h, IDD_NUMCALLS);
        dial = Enabled(h, IDD_DIAL);
        dialWait = Enabled(h, IDD_DIALWAIT);
        history = Enabled(h, IDD_HISTORY);
        HWND list = GetDlgItem(h, IDD_SOFARLIST);
        tabs = (GetWindowLongA(list, GWL_STYLE) & LBS_USETABSTOPS) != 0;
        Click(h, IDD_SUCCESS);
    });
    BoxHost host;
    EXPECT_EQ(Dial(driver), 1);
    SYSTEMTIME day{};
    day.wYear = 2026;
    day.wMonth = 3;
    day.wDay = 10;
    day.wDayOfWeek = 2;
    char weekday[40] = "", longDate[80] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, &day, "dddd", weekday, sizeof weekday);
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &day, nullptr, longDate, sizeof longDate);
    // The weekday once, also where the locale's long date names it already.
    EXPECT_EQ(last.rfind("Last call  ", 0), 0u) << last;
    EXPECT_NE(last.find(longDate), std::string::npos) << last;
    EXPECT_EQ(Occurrences(last, weekday), 1) << last;
    const std::string tail = "  14:05  No answer  by jsmith";
    EXPECT_EQ(last.substr(last.size() - std::min(last.size(), tail.size())), tail) << last;
    EXPECT_TRUE(tabs) << "the answers list lays its tabs out";
    EXPECT_EQ(calls, "3 calls so far (1 today)");
    EXPECT_FALSE(dial);
    EXPECT_FALSE(dialWait);
    EXPECT_TRUE(history);
    EXPECT_EQ(dds->nCallsInterview, 1);
}

// Two numbers: the number dialog shows them (or "{hidden}"), the chosen one becomes the number to
// dial; the clipboard gets the first only when numbers are shown. Closing the dialog is a Failure.
TEST_F(CallDialogs, NumberChoiceHiddenNumbersAndClosing) {
    projset.nDeadFrom = 5;
    projset.nDeadTo = 6;
    for (int hide : {0, 1}) {
        projset.bHideNumbers = hide;
        strcpy(dds->szTelNums[0], "0207 111");
        strcpy(dds->szTelNums[1], "0207 222");
        dds->szTelNums[2][0] = 0;
        dds->nTelNumChosen = 0;
        dds->szTelNum[0] = 0;
        ClipboardPut("untouched");
        std::vector<std::string> shown;
        std::vector<bool> buttons;
        std::string clipboard;
        bool ours = true;
        DialogDriver driver;
        driver.Then("ZARPO - retrieved serial information", [&](HWND h) {
            clipboard = Clipboard();
            ours = ClipboardOurs();
            Click(h, IDD_DIAL);
        });
        driver.Then("Choose number to dial", [&](HWND h) {
            for (int id : {IDD_NUMBER1, IDD_NUMBER2, IDD_NUMBER3})
                shown.push_back(Text(h, id));
            for (int id : {IDD_DIAL1, IDD_DIAL2, IDD_DIAL3})
                buttons.push_back(Enabled(h, id));
            Click(h, IDD_DIAL2);
        });
        driver.Then("ZARPO - retrieved serial information", [&](HWND h) {
            buttons.push_back(Enabled(h, IDD_DROP));
            buttons.push_back(Enabled(h, IDD_DIAL));
            PostMessageA(h, WM_CLOSE, 0, 0);
        });
        driver.Then("ZARPO - failed contact", [&](HWND h) {
            SelectReason(h, 3); // reason 5: dead
            Click(h, IDD_DEAD);
        });
        // This machine's TAPI offers no lines: the dial reports it and the call goes on to its failure.
        BoxHost host({"O", "O"});
        EXPECT_EQ(Dial(driver), 3) << hide;
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_EQ(host.Text(0), "No lines available\nUnable to make a call.");
        const char* number = hide ? "{hidden}" : "0207111";
        EXPECT_EQ(shown, (std::vector<std::string>{number, hide ? "{hidden}" : "0207222", ""})) << hide;
        EXPECT_EQ(buttons, (std::vector<bool>{true, true, false, true, false})) << hide;
        EXPECT_STREQ(dds->szTelNum, "0207222");
        EXPECT_EQ(dds->nTelNumChosen, 2);
        // Other test programs on this X display may use the clipboard meanwhile: a hidden number is
        // checked by its absence, a shown one while the dialog is up.
        if (hide) {
            EXPECT_NE(clipboard, "0207111\r\n");
            EXPECT_NE(Clipboard(), "0207111\r\n");
        } else if (ours) {
            EXPECT_EQ(clipboard, "0207111\r\n");
        }
        EXPECT_EQ(CallFlowOf(dds)->nContactResult, 5);
        EXPECT_EQ(dds->nCallsFailed, hide + 1);
    }
}

// Without the result entries Failure is an appointment with contact code 1, with no reason asked.
TEST_F(CallDialogs, FailureWithoutResultEntries) {
    dds->nSysRow[SYS_ZZZSR] = dds->nSysRow[SYS_ZZZLR] = -1;
    std::string last;
    DialogDriver driver;
    driver.Then("ZARPO - retrieved serial information", [&](HWND h) {
        last = Text(h, IDD_LASTCALL);
        Click(h, IDD_FAILURE);
    });
    BoxHost host;
    EXPECT_EQ(Dial(driver), 2);
    EXPECT_EQ(last, "Last call unknown");
    EXPECT_EQ(dds->nContactResult, 1);
    EXPECT_EQ(CallFlowOf(dds)->nContactResult, 1);
}

// With the Trellan dialler, Failure before the call connected asks first (No keeps the dialog); once
// connected it hangs up and sends the completion code, over the pipe to the link's end held here.
TEST_F(CallDialogs, TrellanFailureAsksUntilConnected) {
    dds->nSysRow[SYS_ZZZSR] = dds->nSysRow[SYS_ZZZLR] = -1;
    CallFlowOf(dds)->bDiallerInUse = 1;
    projset.nDiallerKind = 2;
    TrellanLink& link = TrellanLinkOf();
    link.codes[0] = {11, "No answer", 1};
    link.nCodes = 1;
    dds->nTrellanCode = 11;
    LinkEnd end;
    ASSERT_TRUE(end.Open(dds));
    bool stayed = false;
    DialogDriver driver;
    driver.Then("ZARPO - retrieved serial information", [&](HWND h) {
        Click(h, IDD_FAILURE); // not connected: asked, No
        stayed = IsWindowVisible(h) != 0;
        link.bConnected = 1;
        Click(h, IDD_FAILURE);
    });
    BoxHost host({"N"});
    EXPECT_EQ(Dial(driver), 2);
    EXPECT_TRUE(stayed);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), "Do you want to fail this record before contact?");
    std::vector<std::string> sent = end.Sent();
    EXPECT_EQ(sent, (std::vector<std::string>{"HangUp,\x04", "Complete,11,\x04"}));
}

// The opening time and delay: a stored time in the past gives now + 2 minutes and 2; the delays'
// units.
TEST_F(CallDialogs, AppointmentOpeningAndDelays) {
    SYSTEMTIME now{};
    now.wYear = 2026;
    now.wMonth = 3;
    now.wDay = 10;
    now.wHour = 9;
    now.wMinute = 30;
    now.wSecond = 40;
    struct Case {
        int32_t date, time, delay;
        int64_t minutesFromNow; // of the appointment opened, from now truncated
        int32_t delayOpened;
    } cases[] = {
        {20260309, 120000, 30, 2, 2}, // past
        {20260310, 93200, 30, 2, 2},  // exactly 2 minutes ahead: not later, so now + 2
        {20260310, 93300, 0, 3, 1},   // kept; a delay below 1 becomes 1
        {20260311, 60000, 90, 1230, 90},
    };
    for (const Case& c : cases) {
        Put("ZZZADT", c.date);
        Put("ZZZATM", c.time);
        Put("ZZZDEL", c.delay);
        SYSTEMTIME at;
        int32_t delay = 0;
        AppointOpening(dds, now, &at, &delay);
        SYSTEMTIME minute = now;
        minute.wSecond = 0;
        EXPECT_EQ(Minutes(at) - Minutes(minute), c.minutesFromNow) << c.date << " " << c.time;
        EXPECT_EQ(delay, c.delayOpened) << c.date << " " << c.time;
    }
    struct Shown {
        int32_t minutes, value, unit;
    } shown[] = {{90, 90, 0}, {120, 2, 1}, {2880, 2, 2}, {1440, 1, 2}, {2, 2, 0}};
    for (const Shown& s : shown) {
        int32_t value = 0;
        int unit = -1;
        AppointDelayShown(s.minutes, &value, &unit);
        EXPECT_EQ(value, s.value) << s.minutes;
        EXPECT_EQ(unit, s.unit) << s.minutes;
    }
}

// The dialog: opened on a stored appointment with a delay of 90, 120 and 2,880 minutes; Tomorrow;
// Previous while today; OK with a time in the past; an untouched time asks 465; the entries written.
TEST_F(CallDialogs, AppointmentDialog) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    SYSTEMTIME ahead = TimeOfUnits(TimeUnits(now) + 3 * UNITS_DAY);
    std::vector<std::string> delays;
    for (int minutes : {90, 120, 2880}) {
        Put("ZZZADT", ahead.wYear * 10000 + ahead.wMonth * 100 + ahead.wDay);
        Put("ZZZATM", 100000);
        Put("ZZZDEL", minutes);
        DialogDriver driver;
        driver.Then("ZARPO - appointment", [&](HWND h) {
            delays.push_back(Delay(h));
            Click(h, IDCANCEL);
        });
        BoxHost host;
        EXPECT_EQ(Appoint(driver), -1);
    }
    EXPECT_EQ(delays, (std::vector<std::string>{"90 Minutes", "2 Hours", "2 Days"}));
    // Cancel left the entries as they were.
    EXPECT_EQ(Code("ZZZDEL"), 2880);
    EXPECT_EQ(Code("ZZZPRI"), 0);

    // A stored time in the past: now + 2 minutes, delay 2, Previous off.
    Put("ZZZADT", 20200101);
    Put("ZZZATM", 90000);
    Put("ZZZPRI", 0);
    std::string opened, afterTomorrow, stayed, shownDate;
    SYSTEMTIME shownDay{};
    bool prevToday = true, prevTomorrow = false, openAfterPast = false;
    int64_t pastFixed = 0, tomorrowAt = 0;
    DialogDriver driver;
    driver.Then("ZARPO - appointment", [&](HWND h) {
        SYSTEMTIME t = Picker(h, IDD_TIME), d = Picker(h, IDD_DATE);
        SYSTEMTIME minute = now;
        minute.wSecond = minute.wMilliseconds = 0;
        d.wHour = t.wHour;
        d.wMinute = t.wMinute;
        d.wSecond = d.wMilliseconds = 0;
        pastFixed = Minutes(d) - Minutes(minute);
        shownDay = d;
        opened = Delay(h);
        shownDate = Text(h, IDD_SHOWDATE);
        prevToday = Enabled(h, IDD_PREV);
        Click(h, IDD_TOMORROW);
        afterTomorrow = Delay(h);
        SYSTEMTIME td = Picker(h, IDD_DATE), tt = Picker(h, IDD_TIME);
        tomorrowAt = (td.wYear * 10000 + td.wMonth * 100 + td.wDay) * 10000LL + tt.wHour * 100 + tt.wMinute;
        prevTomorrow = Enabled(h, IDD_PREV);
        // A time in the past: OK beeps and stays, the time set to now.
        SYSTEMTIME past = TimeOfUnits(TimeUnits(now) - 2 * UNITS_DAY);
        SendDlgItemMessageA(h, IDD_DATE, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&past);
        Click(h, IDOK);
        openAfterPast = IsWindow(h) && IsWindowVisible(h);
        SYSTEMTIME back = Picker(h, IDD_DATE);
        stayed = std::to_string(back.wYear * 10000 + back.wMonth * 100 + back.wDay);
        Click(h, IDD_LATER);
        CheckRadioButton(h, IDD_ANY, IDD_OTHER, IDD_ME);
        Click(h, IDD_ME);
        SetDlgItemTextA(h, IDD_SHORT, "call back");
        Click(h, IDOK);
    });
    BoxHost host;
    EXPECT_EQ(Appoint(driver), 2);
    EXPECT_EQ(host.Count(), 0u);
    // The dialog opens a little after the test took now: the minute may have turned meanwhile.
    EXPECT_TRUE(pastFixed == 2 || pastFixed == 3) << pastFixed;
    EXPECT_EQ(opened, "2 Minutes");
    {
        char weekday[40] = "", longDate[80] = "";
        // Near midnight now + 2 minutes falls on the next day, and Previous is then on.
        GetDateFormatA(LOCALE_USER_DEFAULT, 0, &shownDay, "dddd", weekday, sizeof weekday);
        GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &shownDay, nullptr, longDate, sizeof longDate);
        EXPECT_EQ(Occurrences(shownDate, weekday), 1) << shownDate;
        EXPECT_NE(shownDate.find(longDate), std::string::npos) << shownDate;
    }
    EXPECT_EQ(prevToday, shownDay.wDay != now.wDay) << prevToday;
    SYSTEMTIME tomorrow = TimeOfUnits(TimeUnits(now) + UNITS_DAY);
    EXPECT_EQ(tomorrowAt, (tomorrow.wYear * 10000 + tomorrow.wMonth * 100 + tomorrow.wDay) * 10000LL + 600);
    EXPECT_EQ(afterTomorrow, "1 Days");
    EXPECT_TRUE(prevTomorrow);
    EXPECT_TRUE(openAfterPast);
    EXPECT_EQ(stayed, std::to_string(now.wYear * 10000 + now.wMonth * 100 + now.wDay));
    // Later: an hour from now with a delay of 1 hour, for this interviewer.
    SYSTEMTIME later = TimeOfUnits(TimeUnits(now) + UNITS_HOUR);
    EXPECT_EQ(Code("ZZZADT"), later.wYear * 10000 + later.wMonth * 100 + later.wDay);
    int32_t at = Code("ZZZATM");
    EXPECT_LE(std::abs((at / 10000 * 60 + at / 100 % 100) - (later.wHour * 60 + later.wMinute)) % 1439, 1)
        << at;
    EXPECT_EQ(Code("ZZZDEL"), 60);
    EXPECT_EQ(Code("ZZZPRI"), 3); // the last response, selected at opening
    EXPECT_EQ(Code("ZZZUSA"), 12);
    EXPECT_EQ(TextOf("ZZZUNF"), "tester");
    EXPECT_EQ(TextOf("ZZZUNM"), "tester");
    EXPECT_EQ(TextOf("ZZZCOM"), "call back");
    EXPECT_EQ(CallFlowOf(dds)->bAppointmentMade, 1);

    // Untouched: OK asks 465; Cancel there keeps the dialog, OK makes the appointment.
    CallFlowOf(dds)->bAppointmentMade = 0;
    int rounds = 0;
    DialogDriver untouched;
    untouched.Then("ZARPO - appointment", [&](HWND h) {
        Click(h, IDOK);
        rounds += IsWindowVisible(h) ? 1 : 0;
        Click(h, IDOK);
    });
    BoxHost asked({"C", "O"});
    EXPECT_EQ(Appoint(untouched), 2);
    EXPECT_EQ(rounds, 1);
    ASSERT_EQ(asked.Count(), 2u);
    EXPECT_NE(asked.Text(0).find("You have not set a time for the appointment."), std::string::npos);
    EXPECT_EQ(CallFlowOf(dds)->bAppointmentMade, 1);
}

// Continue later in the telephone program (kind 32) after typing: the appointment dialog runs once
// no appointment is made yet; its Cancel keeps the suspended-input dialog open.
TEST_F(CallDialogs, ContinueLaterAsksForTheAppointment) {
    int kind = GetProgramKind();
    SetProgramKind(32);
    dds->nChanged = 1;
    dds->nOutcome = 0;
    int appointments = 0;
    DialogDriver driver;
    driver.Then("ZARPO - suspended input", [&](HWND h) { Click(h, IDD_PARTIAL); });
    driver.Then("ZARPO - appointment", [&](HWND h) {
        ++appointments;
        Click(h, IDCANCEL);
    });
    driver.Then("ZARPO - suspended input", [&](HWND h) { Click(h, IDD_PARTIAL); });
    driver.Then("ZARPO - appointment", [&](HWND h) {
        ++appointments;
        Click(h, IDD_SOON);
        Click(h, IDOK);
    });
    BoxHost host;
    INT_PTR result = driver.Run([&] { return CallFlowDialog(nullptr, dds, "DATAABORTBOX", DataAbort); });
    SetProgramKind(kind);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(appointments, 2);
    EXPECT_EQ(host.Count(), 0u);
    EXPECT_EQ(dds->nContactResult, 1);
    EXPECT_EQ(Code("ZZZDEL"), 10);
    EXPECT_EQ(CallFlowOf(dds)->bAppointmentMade, 1);
}
