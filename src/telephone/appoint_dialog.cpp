// DATAAPPOINTBOX: the date, time, delay, priority and user of an appointment, written into the
// record's appointment entries.
#include "telephone/appoint_dialog.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "common/program.h"
#include "common/text_fields.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "records/items.h"
#include "records/partial_file.h"
#include "records/system_entries.h"
#include "records/users.h"
#include "telephone/call_state.h"
#include "telephone/call_history.h"
#include "telephone/user_box.h"
#include "telephone_ids.h"

namespace {

int Sys(DDS* dds, int slot) {
    int row = dds->nSysRow[slot];
    return row >= 0 && row < dds->nPdsAll ? row : -1;
}

bool Kind(DDS* dds, int row, int type) {
    return row >= 0 && dds->pdsAll[row].nValueType == type;
}

void PutTail(DDS* dds, int row, const char* text) {
    if (!Kind(dds, row, VALUE_TEXT)) return;
    IDS& d = dds->pdsAll[row];
    unsigned char* slot = dds->lpValues + d.nValueOffset;
    memset(slot, 0, d.nWidth + 1);
    CopyTextTail((char*)slot, d.nWidth + 1, text);
    d.nState = 3;
}

// The login cut to the entry's width, its end kept.
std::string LoginFor(DDS* dds, int row) {
    char text[300] = "";
    int width = row >= 0 ? dds->pdsAll[row].nWidth : 256;
    CopyTextTail(text, width + 1 < (int)sizeof text ? width + 1 : (int)sizeof text, lpads->szLogin);
    return text;
}

bool OwnNumber(int32_t n) {
    return n > 0 && (n == lpads->nUser || n == lpads->nUserLookup);
}

int64_t NowUnits() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return TimeUnits(now);
}

int64_t MinuteOf(int64_t units) {
    return units - units % UNITS_MINUTE;
}

// Per open dialog: the appointment time and how it was set (0 nothing, 1 vague or picker, 2 fixed,
// 3 stepped).
struct AppointState {
    int64_t at;
    int setState;
    int quiet; // the pickers are being set from here: their notices are not the operator's
};

AppointState* StateOf(HWND hdlg) {
    return (AppointState*)GetPropA(hdlg, "ZarpoAppoint");
}

void PickersShow(HWND hdlg, int64_t at) {
    SYSTEMTIME t = TimeOfUnits(at);
    AppointState* st = StateOf(hdlg);
    if (st != nullptr) ++st->quiet;
    SendDlgItemMessageA(hdlg, IDD_DATE, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&t);
    SendDlgItemMessageA(hdlg, IDD_TIME, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&t);
    if (st != nullptr) --st->quiet;
}

// The pickers' date and time (seconds 0); a picker without a value gives the local time.
int64_t AppointTimeFromPickers(HWND hdlg) {
    SYSTEMTIME now, date, time;
    GetLocalTime(&now);
    if (SendDlgItemMessageA(hdlg, IDD_DATE, DTM_GETSYSTEMTIME, 0, (LPARAM)&date) != GDT_VALID) date = now;
    if (SendDlgItemMessageA(hdlg, IDD_TIME, DTM_GETSYSTEMTIME, 0, (LPARAM)&time) != GDT_VALID) time = now;
    SYSTEMTIME t{};
    t.wYear = date.wYear;
    t.wMonth = date.wMonth;
    t.wDay = date.wDay;
    t.wHour = time.wHour;
    t.wMinute = time.wMinute;
    return TimeUnits(t);
}

int DelayUnitChecked(HWND hdlg) {
    if (IsDlgButtonChecked(hdlg, IDD_ENDD) == BST_CHECKED) return 2;
    if (IsDlgButtonChecked(hdlg, IDD_ENDH) == BST_CHECKED) return 1;
    if (IsDlgButtonChecked(hdlg, IDD_ENDM) == BST_CHECKED) return 0;
    return -1;
}

void DelayShow(HWND hdlg, int32_t value, int unit) {
    SetDlgItemInt(hdlg, IDD_HOWLATE, (UINT)value, FALSE);
    CheckRadioButton(hdlg, IDD_ENDM, IDD_ENDD, unit == 2 ? IDD_ENDD : unit == 1 ? IDD_ENDH : IDD_ENDM);
}

std::string DayLong(const SYSTEMTIME& t) {
    char text[120] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, nullptr, text, sizeof text);
    return text;
}

std::string HourMinute(const SYSTEMTIME& t) {
    char text[40] = "";
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, "HH':'mm", text, sizeof text);
    return text;
}

// The display refresh; loud (3033) beeps at a time in the past and sets the pickers.
void AppointShow(HWND hdlg, bool loud) {
    AppointState* st = StateOf(hdlg);
    if (st == nullptr) return;
    st->at = AppointTimeFromPickers(hdlg);
    int64_t now = NowUnits();
    if (st->at < now) {
        st->at = MinuteOf(now) + UNITS_MINUTE;
        if (loud) {
            MessageBeep(MB_ICONHAND);
            PickersShow(hdlg, st->at);
        }
    }
    SYSTEMTIME at = TimeOfUnits(st->at), today = TimeOfUnits(now);
    int atDay = at.wYear * 10000 + at.wMonth * 100 + at.wDay;
    int nowDay = today.wYear * 10000 + today.wMonth * 100 + today.wDay;
    EnableWindow(GetDlgItem(hdlg, IDD_PREV), atDay > nowDay);
    SetDlgItemTextA(hdlg, IDD_SHOWDATE, (WeekdayLongDate(at) + "  " + HourMinute(at)).c_str());
    BOOL ok = FALSE;
    int64_t value = (int64_t)GetDlgItemInt(hdlg, IDD_HOWLATE, &ok, FALSE);
    int unit = DelayUnitChecked(hdlg);
    int64_t add = unit == 2 ? UNITS_DAY : unit == 1 ? UNITS_HOUR : unit == 0 ? UNITS_MINUTE : 0;
    SYSTEMTIME end = TimeOfUnits(st->at + (ok ? value : 0) * add);
    std::string text;
    if (end.wYear != at.wYear || end.wMonth != at.wMonth || end.wDay != at.wDay) text = DayLong(end) + "  ";
    SetDlgItemTextA(hdlg, IDD_SHOWDATEEND, (text + HourMinute(end)).c_str());
}

void SetTime(HWND hdlg, int64_t at, int state) {
    AppointState* st = StateOf(hdlg);
    st->at = at;
    if (state > 0 && (state != 3 || st->setState == 0)) st->setState = state;
    PickersShow(hdlg, at);
    AppointShow(hdlg, true);
}

void PartOfDay(HWND hdlg, int hour) {
    SYSTEMTIME t = TimeOfUnits(AppointTimeFromPickers(hdlg));
    t.wHour = (WORD)hour;
    t.wMinute = t.wSecond = t.wMilliseconds = 0;
    SetTime(hdlg, TimeUnits(t), 3);
}

void UserComboOff(HWND hdlg) {
    SendDlgItemMessageA(hdlg, IDD_USER, CB_RESETCONTENT, 0, 0);
    SetDlgItemTextA(hdlg, IDD_USER, "");
    EnableWindow(GetDlgItem(hdlg, IDD_USER), FALSE);
}

void UserOther(HWND hdlg, DDS* dds) {
    HWND combo = GetDlgItem(hdlg, IDD_USER);
    EnableWindow(combo, TRUE);
    int usa = Sys(dds, SYS_ZZZUSA);
    if (usa >= 0) {
        int32_t number = ItemCode(dds, usa);
        DataFillUserList(hdlg, dds, 2, &number, combo);
    } else {
        SendMessageA(combo, CB_RESETCONTENT, 0, 0);
        SetWindowTextA(
            combo,
            LoginFor(dds, Kind(dds, Sys(dds, SYS_ZZZUNF), VALUE_TEXT) ? Sys(dds, SYS_ZZZUNF) : -1).c_str());
    }
}

void TextToEdit(HWND hdlg, DDS* dds, int id, int slot) {
    int row = Sys(dds, slot);
    if (!Kind(dds, row, VALUE_TEXT)) {
        EnableWindow(GetDlgItem(hdlg, id), FALSE);
        return;
    }
    std::string text(dds->pdsAll[row].nWidth + 1, '\0');
    ItemText(dds, row, &text[0], (int)text.size());
    SendDlgItemMessageA(hdlg, id, EM_LIMITTEXT, dds->pdsAll[row].nWidth, 0);
    SetDlgItemTextA(hdlg, id, text.c_str());
}

void EditToText(HWND hdlg, DDS* dds, int id, int slot) {
    int row = Sys(dds, slot);
    if (!Kind(dds, row, VALUE_TEXT)) return;
    char text[2000] = "";
    GetDlgItemTextA(hdlg, id, text, sizeof text);
    ItemPutText(dds, row, text);
}

void Open(HWND hdlg, DDS* dds) {
    AppointState* st = new AppointState{};
    SetPropA(hdlg, "ZarpoAppoint", (HANDLE)st);
    SYSTEMTIME now, at;
    GetLocalTime(&now);
    int32_t delay = 2;
    AppointOpening(dds, now, &at, &delay);
    st->at = TimeUnits(at);
    PickersShow(hdlg, st->at);
    int32_t value = 0;
    int unit = 0;
    AppointDelayShown(delay, &value, &unit);
    SendDlgItemMessageA(hdlg, IDD_HOWLATESPIN, UDM_SETRANGE32, 1, 32767);
    DelayShow(hdlg, value, unit);
    if (Sys(dds, SYS_ZZZADT) < 0) {
        for (int id : {IDD_SOON,   IDD_LATER,  IDD_TOMORROW, IDD_TODAY,     IDD_PREV,
                       IDD_NEXT,   IDD_NIGHT,  IDD_MORNING,  IDD_AFTERNOON, IDD_EVENING,
                       IDD_ADD1,   IDD_MINUS1, IDD_ADD15,    IDD_MINUS15,   IDD_ADD5,
                       IDD_MINUS5, IDD_DATE,   IDD_TIME,     IDD_HOWLATE,   IDD_HOWLATESPIN,
                       IDD_ENDM,   IDD_ENDH,   IDD_ENDD,     IDD_SHOWDATE,  IDD_SHOWDATEEND})
            EnableWindow(GetDlgItem(hdlg, id), FALSE);
    }
    EnableWindow(GetDlgItem(hdlg, IDD_HISTORY), CallHistoryPresent(dds));
    TextToEdit(hdlg, dds, IDD_SHORT, SYS_ZZZCOM);
    TextToEdit(hdlg, dds, IDD_LONG, SYS_ZZZDET);

    int pri = Sys(dds, SYS_ZZZPRI);
    HWND list = GetDlgItem(hdlg, IDD_PRIORITY);
    EDS e;
    if (pri >= 0 && EntryGetByNumber(dds->pdsAll[pri].nEntry, &e) >= 0) {
        for (int n = 1; n <= e.nResponses; ++n) {
            char text[256] = "";
            GetResponseText(hdlg, &e, n, 0, text, sizeof text);
            SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)text);
        }
        int code = ItemCode(dds, pri);
        SendMessageA(list, LB_SETCURSEL, code >= 1 && code <= e.nResponses ? code - 1 : e.nResponses - 1, 0);
    } else {
        EnableWindow(list, FALSE);
        ShowWindow(list, SW_HIDE);
    }

    int usa = Sys(dds, SYS_ZZZUSA), unf = Sys(dds, SYS_ZZZUNF);
    int32_t number = Kind(dds, usa, VALUE_INTEGER) ? ItemCode(dds, usa) : 0;
    char name[300] = "";
    if (Kind(dds, unf, VALUE_TEXT)) ItemText(dds, unf, name, sizeof name);
    if (OwnNumber(number) || (name[0] != 0 && lstrcmpiA(name, LoginFor(dds, unf).c_str()) == 0)) {
        CheckRadioButton(hdlg, IDD_ANY, IDD_OTHER, IDD_ME);
        UserComboOff(hdlg);
    } else if (number > 0) {
        CheckRadioButton(hdlg, IDD_ANY, IDD_OTHER, IDD_OTHER);
        EnableWindow(GetDlgItem(hdlg, IDD_USER), TRUE);
        DataFillUserList(hdlg, dds, 2, &number, GetDlgItem(hdlg, IDD_USER));
    } else if (name[0] != 0) {
        CheckRadioButton(hdlg, IDD_ANY, IDD_OTHER, IDD_OTHER);
        SendDlgItemMessageA(hdlg, IDD_USER, CB_RESETCONTENT, 0, 0);
        EnableWindow(GetDlgItem(hdlg, IDD_USER), TRUE);
        SetDlgItemTextA(hdlg, IDD_USER, name);
    } else {
        CheckRadioButton(hdlg, IDD_ANY, IDD_OTHER, IDD_ANY);
        UserComboOff(hdlg);
        if (usa < 0 && unf < 0)
            for (int id : {IDD_ANY, IDD_ME, IDD_OTHER})
                EnableWindow(GetDlgItem(hdlg, id), FALSE);
    }

    char text[200];
    if (int std = Sys(dds, SYS_ZZZSTD); std >= 0 && ItemCode(dds, std) >= 0) {
        snprintf(text, sizeof text, "%lld tries today", (long long)ItemCode(dds, std));
        SetDlgItemTextA(hdlg, IDD_TRIESTODAY, text);
    }
    if (int str = Sys(dds, SYS_ZZZSTR); str >= 0 && ItemCode(dds, str) >= 0) {
        snprintf(text, sizeof text, "%li tries altogether", (long)ItemCode(dds, str));
        SetDlgItemTextA(hdlg, IDD_TRIESEVER, text);
    }
    if (int lqn = Sys(dds, SYS_ZZZLQN); lqn >= 0) {
        char last[64] = "";
        ItemText(dds, lqn, last, sizeof last);
        SetDlgItemTextA(hdlg, IDD_PERCENT, last);
        bool countable = false;
        for (int i = 0; i < dds->nPdsAll && !countable; ++i)
            countable = _strnicmp(dds->pdsAll[i].szName, "ZZZ", 3) != 0 && dds->pdsAll[i].nKind < 3;
        if (countable) {
            snprintf(text, sizeof text, "%4.0f%% completed\r\n", PercentCompleted(dds, last));
            SetDlgItemTextA(hdlg, IDD_PERCENT, text);
        }
    }
    PostMessageA(hdlg, WM_COMMAND, IDDE_APPOINTSHOW, 0);
}

// OK: the entries written, the appointment made. Stays open (false) while something is missing.
bool Store(HWND hdlg, DDS* dds) {
    AppointState* st = StateOf(hdlg);
    int pri = Sys(dds, SYS_ZZZPRI);
    int code = 0;
    if (pri >= 0) {
        int sel = (int)SendDlgItemMessageA(hdlg, IDD_PRIORITY, LB_GETCURSEL, 0, 0);
        if (sel < 0) {
            MessageBeep(MB_ICONHAND);
            SendDlgItemMessageA(hdlg, IDD_PRIORITY, LB_SETCURSEL, 0, 0);
            SetFocus(GetDlgItem(hdlg, IDD_PRIORITY));
            return false;
        }
        code = sel + 1;
    }
    int64_t at = AppointTimeFromPickers(hdlg);
    if (at < NowUnits()) {
        MessageBeep(MB_ICONHAND);
        PickersShow(hdlg, MinuteOf(NowUnits()));
        AppointShow(hdlg, false);
        return false;
    }
    if (st->setState == 0 && Sys(dds, SYS_ZZZADT) >= 0 && Sys(dds, SYS_ZZZATM) >= 0) {
        if (MessageShow(hdlg, 465, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) != IDOK) return false;
        st->setState = 2;
    }
    SYSTEMTIME t = TimeOfUnits(at);
    CallFlowOf(dds)->nAppointDate = t.wYear * 10000 + t.wMonth * 100 + t.wDay;
    CallFlowOf(dds)->nAppointTime = t.wHour * 10000 + t.wMinute * 100 + t.wSecond;
    if (int row = Sys(dds, SYS_ZZZADT); row >= 0)
        ItemPutCode(dds, row, t.wYear * 10000 + t.wMonth * 100 + t.wDay);
    if (int row = Sys(dds, SYS_ZZZATM); row >= 0)
        ItemPutCode(dds, row, t.wHour * 10000 + t.wMinute * 100 + t.wSecond);
    if (int row = Sys(dds, SYS_ZZZDEL); row >= 0) {
        BOOL ok = FALSE;
        int32_t value = (int32_t)GetDlgItemInt(hdlg, IDD_HOWLATE, &ok, FALSE);
        int unit = DelayUnitChecked(hdlg);
        ItemPutCode(dds, row, (int64_t)(ok ? value : 0) * (unit == 2 ? 1440 : unit == 1 ? 60 : 1));
    }
    if (pri >= 0) ItemPutCode(dds, pri, code);
    PutTail(dds, Sys(dds, SYS_ZZZUNM), lpads->szLogin);
    if (int row = Sys(dds, SYS_ZZZUSM); Kind(dds, row, VALUE_INTEGER)) ItemPutCode(dds, row, lpads->nUser);
    int32_t user = 0;
    std::string name;
    if (IsDlgButtonChecked(hdlg, IDD_ME) == BST_CHECKED) {
        user = lpads->nUser >= 1 ? lpads->nUser : lpads->nUserLookup;
        name = lpads->szLogin;
    } else if (IsDlgButtonChecked(hdlg, IDD_OTHER) == BST_CHECKED) {
        char text[300] = "";
        int sel = (int)SendDlgItemMessageA(hdlg, IDD_USER, CB_GETCURSEL, 0, 0);
        if (sel >= 0) {
            SendDlgItemMessageA(hdlg, IDD_USER, CB_GETLBTEXT, sel, (LPARAM)text);
            user = atoi(text);
        }
        GetDlgItemTextA(hdlg, IDD_USER, text, sizeof text);
        name = text;
    }
    if (int row = Sys(dds, SYS_ZZZUSA); Kind(dds, row, VALUE_INTEGER)) ItemPutCode(dds, row, user);
    if (user >= 1) {
        // A number missing from the user list keeps the name chosen rather than leaving it empty.
        char login[120] = "";
        DataGetUserName(hdlg, dds, user, login, sizeof login);
        if (login[0] != 0) name = login;
    }
    PutTail(dds, Sys(dds, SYS_ZZZUNF), name.c_str());
    EditToText(hdlg, dds, IDD_SHORT, SYS_ZZZCOM);
    EditToText(hdlg, dds, IDD_LONG, SYS_ZZZDET);
    return true;
}

void Command(HWND hdlg, DDS* dds, int id, int code) {
    AppointState* st = StateOf(hdlg);
    int64_t now = MinuteOf(NowUnits());
    switch (id) {
    case IDD_SOON:
        DelayShow(hdlg, 10, 0);
        SetTime(hdlg, now + 10 * UNITS_MINUTE, 1);
        return;
    case IDD_LATER:
        DelayShow(hdlg, 1, 1);
        SetTime(hdlg, now + UNITS_HOUR, 1);
        return;
    case IDD_TOMORROW:
        DelayShow(hdlg, 1, 2);
        SetTime(hdlg, now + UNITS_DAY, 1);
        PartOfDay(hdlg, 6);
        return;
    case IDD_TODAY:
        DelayShow(hdlg, 1, 0);
        SetTime(hdlg, now + UNITS_MINUTE, 2);
        if (Sys(dds, SYS_ZZZPRI) >= 0) {
            int count = (int)SendDlgItemMessageA(hdlg, IDD_PRIORITY, LB_GETCOUNT, 0, 0);
            int sel = (int)SendDlgItemMessageA(hdlg, IDD_PRIORITY, LB_GETCURSEL, 0, 0);
            if (sel < 0 || sel == count - 1) SendDlgItemMessageA(hdlg, IDD_PRIORITY, LB_SETCURSEL, 0, 0);
            SetFocus(GetDlgItem(hdlg, IDD_PRIORITY));
        }
        return;
    case IDD_PREV:
    case IDD_NEXT:
        SetTime(hdlg, AppointTimeFromPickers(hdlg) + (id == IDD_PREV ? -UNITS_DAY : UNITS_DAY), 3);
        return;
    case IDD_ADD1:
    case IDD_MINUS1:
        SetTime(hdlg, AppointTimeFromPickers(hdlg) + (id == IDD_ADD1 ? UNITS_HOUR : -UNITS_HOUR), 3);
        return;
    case IDD_ADD15:
    case IDD_MINUS15:
        SetTime(hdlg, AppointTimeFromPickers(hdlg) + (id == IDD_ADD15 ? 15 : -15) * UNITS_MINUTE, 3);
        return;
    case IDD_ADD5:
    case IDD_MINUS5:
        SetTime(hdlg, AppointTimeFromPickers(hdlg) + (id == IDD_ADD5 ? 5 : -5) * UNITS_MINUTE, 3);
        return;
    case IDD_NIGHT:
    case IDD_MORNING:
    case IDD_AFTERNOON:
    case IDD_EVENING:
        PartOfDay(hdlg, id == IDD_NIGHT ? 0 : id == IDD_MORNING ? 6 : id == IDD_AFTERNOON ? 12 : 18);
        return;
    case IDD_HOWLATE:
        if (code == EN_CHANGE && st != nullptr) AppointShow(hdlg, false);
        return;
    case IDD_ENDM:
    case IDD_ENDH:
    case IDD_ENDD:
        AppointShow(hdlg, false);
        return;
    case IDDE_APPOINTSHOW:
        AppointShow(hdlg, true);
        return;
    case IDDE_APPOINTSHOWQUIET:
        AppointShow(hdlg, false);
        return;
    case IDD_ANY:
    case IDD_ME:
        UserComboOff(hdlg);
        return;
    case IDD_OTHER:
        UserOther(hdlg, dds);
        return;
    case IDD_HISTORY:
        CallFlowDialog(hdlg, dds, "DATAHISTORYBOX", DataHistory);
        TextToEdit(hdlg, dds, IDD_SHORT, SYS_ZZZCOM);
        TextToEdit(hdlg, dds, IDD_LONG, SYS_ZZZDET);
        return;
    case IDD_HELP:
        ShowHelpTopic(hdlg, HELP_DATAAPPOINTBOX);
        return;
    case IDOK:
        if (Store(hdlg, dds)) {
            CallFlowOf(dds)->bAppointmentMade = 1;
            EndDialog(hdlg, 2);
        }
        return;
    case IDCANCEL:
        // No appointment: the record's entries stay as they were.
        EndDialog(hdlg, -1);
        return;
    }
}

} // namespace

int64_t TimeUnits(const SYSTEMTIME& t) {
    FILETIME ft{};
    SystemTimeToFileTime(&t, &ft);
    return (int64_t)(((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
}

SYSTEMTIME TimeOfUnits(int64_t units) {
    FILETIME ft{(DWORD)(uint64_t)units, (DWORD)((uint64_t)units >> 32)};
    SYSTEMTIME t{};
    FileTimeToSystemTime(&ft, &t);
    return t;
}

void AppointOpening(DDS* dds, const SYSTEMTIME& now, SYSTEMTIME* at, int32_t* delay) {
    SYSTEMTIME t = now;
    int adt = Sys(dds, SYS_ZZZADT), atm = Sys(dds, SYS_ZZZATM), del = Sys(dds, SYS_ZZZDEL);
    int32_t date = adt >= 0 ? ItemCode(dds, adt) : 0, time = atm >= 0 ? ItemCode(dds, atm) : 0;
    if (date > 0) {
        t.wYear = (WORD)(date / 10000);
        t.wMonth = (WORD)(date / 100 % 100);
        t.wDay = (WORD)(date % 100);
    }
    if (time > 0 || (atm >= 0 && ItemPresent(dds, atm))) {
        t.wHour = (WORD)(time / 10000);
        t.wMinute = (WORD)(time / 100 % 100);
        t.wSecond = (WORD)(time % 100);
        t.wMilliseconds = 0;
    }
    int64_t soonest = MinuteOf(TimeUnits(now)) + 2 * UNITS_MINUTE;
    int64_t stored = TimeUnits(t);
    if (stored > soonest) {
        *at = TimeOfUnits(stored);
        *delay = del < 0 ? 2 : ItemCode(dds, del) < 1 ? 1 : ItemCode(dds, del);
    } else {
        *at = TimeOfUnits(soonest);
        *delay = 2;
    }
}

void AppointDelayShown(int32_t minutes, int32_t* value, int* unit) {
    if (minutes % 1440 == 0) {
        *value = minutes / 1440;
        *unit = 2;
    } else if (minutes % 60 == 0) {
        *value = minutes / 60;
        *unit = 1;
    } else {
        *value = minutes;
        *unit = 0;
    }
}

bool AppointEntriesPresent(DDS* dds) {
    for (int slot : {SYS_ZZZADT, SYS_ZZZPRI, SYS_ZZZUSA, SYS_ZZZUNF, SYS_ZZZCOM, SYS_ZZZDET})
        if (Sys(dds, slot) >= 0) return true;
    return false;
}

INT_PTR CALLBACK DataAppoint(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        Open(hdlg, CallFlowDialogOpen(hdlg, lParam, true));
        return TRUE;
    case WM_DESTROY:
        delete StateOf(hdlg);
        RemovePropA(hdlg, "ZarpoAppoint");
        return FALSE;
    case WM_NOTIFY: {
        NMHDR* hdr = (NMHDR*)lParam;
        AppointState* st = StateOf(hdlg);
        if (st == nullptr || (hdr->idFrom != IDD_DATE && hdr->idFrom != IDD_TIME)) return FALSE;
        if (st->quiet > 0) return TRUE;
        if (hdr->code == DTN_DATETIMECHANGE) {
            st->setState = 1;
            AppointShow(hdlg, false);
        } else if (hdr->code == DTN_CLOSEUP) {
            AppointShow(hdlg, false);
        }
        return TRUE;
    }
    case WM_COMMAND: {
        DDS* dds = CallFlowDialogSession(hdlg);
        if (dds == nullptr) return FALSE;
        Command(hdlg, dds, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    }
    return FALSE;
}
