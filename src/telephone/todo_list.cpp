// The to-do list of the start dialog, the appointment list details and the partial interviews list.
#include "telephone/todo_list.h"

#include <cstdio>
#include <cstring>

#include "common/ads.h"
#include "common/messages.h"
#include "common/program.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "records/items.h"
#include "records/partial_file.h"
#include "records/record_locks.h"
#include "records/sample_select.h"
#include "records/system_entries.h"
#include "records/users.h"
#include "telephone/call_notes.h"
#include "telephone/call_state.h"
#include "telephone/call_history.h"
#include "telephone/dialers/trellan.h"
#include "telephone_ids.h"
#include "telephone/list_margins.h"

namespace {

const int kImageIcons[7] = {IDI_APPOINT_NONE,      IDI_APPOINT_MINE,       IDI_APPOINT_ANY,
                            IDI_APPOINT_USER,      IDI_APPOINT_MINE_AHEAD, IDI_APPOINT_ANY_AHEAD,
                            IDI_APPOINT_USER_AHEAD};

int Sys(DDS* dds, int slot) {
    int row = dds->nSysRow[slot];
    return row >= 0 && row < dds->nPdsAll ? row : -1;
}

bool OwnUser(int32_t owner) {
    return owner > 0 && (owner == lpads->nUser || owner == lpads->nUserLookup);
}

// The response text of code n of the entry at row, or "".
std::string ResponseOf(HWND hwnd, DDS* dds, int row, int n) {
    EDS e;
    if (row < 0 || n < 1 || EntryGetByNumber(dds->pdsAll[row].nEntry, &e) < 0 || n > e.nResponses) return "";
    char text[256] = "";
    if (GetResponseText(hwnd, &e, n, 0, text, sizeof text) != 0) return "";
    return text;
}

int ResponseCount(DDS* dds, int row) {
    EDS e;
    if (row < 0 || EntryGetByNumber(dds->pdsAll[row].nEntry, &e) < 0) return 0;
    return e.nResponses;
}

std::string SerialText(const MyAppoint* item) {
    char text[40];
    snprintf(text, sizeof text, "%0*lld", SerialWidth(), (long long)item->nSerial);
    return text;
}

// Now with its seconds dropped: differences are whole minutes.
SYSTEMTIME WholeMinute(const SYSTEMTIME* now) {
    SYSTEMTIME t = *now;
    t.wSecond = 0;
    t.wMilliseconds = 0;
    return t;
}

// Who by the user number branch: the text and its image.
std::string WhoByNumber(HWND hwnd, DDS* dds, int32_t owner, int* image) {
    if (owner == 0) {
        *image = 2;
        return "{any}";
    }
    if (owner == -1 || OwnUser(owner)) {
        *image = 1;
        return "ME";
    }
    if (owner == -2) {
        *image = 1;
        return "{other}";
    }
    char name[110] = "";
    DataGetUserName(hwnd, dds, owner, name, sizeof name);
    char text[140];
    snprintf(text, sizeof text, "%d %s", owner, name);
    *image = 3;
    return text;
}

std::string HourMinute(int32_t hhmmss) {
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d", hhmmss / 10000 % 100, hhmmss / 100 % 100);
    return text;
}

// "Today", or the weekday and the long date.
std::string DayText(int32_t date, const SYSTEMTIME* now) {
    if (date <= 0 || date == now->wYear * 10000 + now->wMonth * 100 + now->wDay) return "Today";
    char text[200];
    CallHistoryWhen(date, 0, text, sizeof text);
    return text;
}

void SetRow(HWND list, int at, const std::vector<std::string>& texts) {
    for (size_t c = 1; c < texts.size(); ++c) {
        LVITEMA sub{};
        sub.iSubItem = (int)c;
        sub.pszText = (char*)texts[c].c_str();
        SendMessageA(list, LVM_SETITEMTEXTA, at, (LPARAM)&sub);
    }
}

int AddRow(HWND list, int at, const std::string& first, int image) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = at;
    item.pszText = (char*)first.c_str();
    item.iImage = image;
    return (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
}

std::vector<MyAppoint> Appointments(DDS* dds) {
    std::vector<MyAppoint> items;
    if (dds->hglbMyAppoints == nullptr || dds->nMyAppoints <= 0) return items;
    MyAppoint* p = (MyAppoint*)GlobalLock(dds->hglbMyAppoints);
    items.assign(p, p + dds->nMyAppoints);
    GlobalUnlock(dds->hglbMyAppoints);
    return items;
}

std::string RowText(HWND list, int row) {
    char text[33] = "";
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&item);
    return text;
}

} // namespace

std::string AppointAmountText(int64_t minutes) {
    char text[40];
    if (minutes <= 0)
        return "=";
    else if (minutes < 60)
        snprintf(text, sizeof text, "%ld mins", (long)minutes);
    else if (minutes < 1440)
        snprintf(text, sizeof text, "%ld hours", (long)(minutes / 60));
    else
        snprintf(text, sizeof text, "%ld days", (long)(minutes / 1440));
    return text;
}

std::string AppointDelayText(int32_t minutes) {
    char text[40];
    if (minutes < 60)
        snprintf(text, sizeof text, "%d mins", minutes);
    else if (minutes < 1440)
        snprintf(text, sizeof text, "%ld hours", (long)(minutes / 60));
    else
        snprintf(text, sizeof text, "%ld days", (long)(minutes / 1440));
    return text;
}

ToDoRow ToDoRowOf(HWND hwnd, DDS* dds, const MyAppoint* item, const SYSTEMTIME* now) {
    ToDoRow row{};
    row.serial = SerialText(item);
    row.comment = item->szComment;
    bool usa = Sys(dds, SYS_ZZZUSA) >= 0, unf = Sys(dds, SYS_ZZZUNF) >= 0;
    if (usa) row.who = WhoByNumber(hwnd, dds, item->nOwner, &row.image);
    if (row.who.empty() && unf) {
        row.image = item->nOwner == -1 || item->nOwner == -2 ? 1 : 2;
        row.who = item->nOwner == -1 ? "ME" : item->nOwner == -2 ? "{other}" : "{any}";
    }
    if (Sys(dds, SYS_ZZZADT) >= 0) {
        SYSTEMTIME minute = WholeMinute(now);
        int64_t toGo = AppointMinutesToGo(item, &minute), delay = item->nDelay;
        if (-toGo > delay)
            row.when = "LATE " + AppointAmountText(-toGo - delay);
        else if (toGo <= 0)
            row.when = "NOW " + AppointAmountText(toGo + delay);
        else
            row.when = AppointAmountText(toGo);
        if (toGo > 15) row.image += 3;
    }
    if (int pri = Sys(dds, SYS_ZZZPRI); pri >= 0) {
        int last = ResponseCount(dds, pri);
        if (item->nPriority == 1)
            row.priority = "HIGH";
        else if (item->nPriority == last && last > 1)
            row.priority = "low";
        else if (item->nPriority > 1)
            row.priority = std::to_string(item->nPriority);
    }
    return row;
}

std::vector<std::string> AppListRowOf(HWND hwnd, DDS* dds, const MyAppoint* item, const SYSTEMTIME* now,
                                      int* image) {
    std::vector<std::string> cols;
    cols.push_back(SerialText(item));
    *image = 0;
    std::string who = WhoByNumber(hwnd, dds, item->nOwner, image);
    SYSTEMTIME minute = WholeMinute(now);
    if (AppointMinutesToGo(item, &minute) > 15) *image += 3;
    cols.push_back(DayText(item->nDate, now) + "  " + HourMinute(item->nTime) + "  (" +
                   AppointDelayText(item->nDelay) + ")");
    cols.push_back(ResponseOf(hwnd, dds, Sys(dds, SYS_ZZZPRI), item->nPriority));
    cols.push_back(item->szComment);
    cols.push_back(who);
    char text[40] = "";
    double share = item->szLastQuestion[0] != 0 ? PercentCompleted(dds, item->szLastQuestion) : 0;
    if (share > 0) snprintf(text, sizeof text, "%4.0f%%", share);
    cols.push_back(text);
    cols.push_back(item->nCallsToday > 0 ? std::to_string(item->nCallsToday) : "");
    cols.push_back(item->nCallsRecord > 0 ? std::to_string(item->nCallsRecord) : "");
    std::string last;
    if (item->nLastDate > 0 || item->nLastTime > 0) {
        char result[60] = "";
        if (!TrellanInUse(dds)) {
            OutcomeResponseText(hwnd, dds, item->nLastOutcome, result);
        } else {
            const TrellanLink& link = TrellanLinkOf();
            int k = item->nCodePosition;
            if (k >= 1 && k <= link.nCodes) lstrcpynA(result, link.codes[k - 1].szText, sizeof result);
        }
        last = DayText(item->nLastDate, now) + "  " + HourMinute(item->nLastTime) + "  " + result;
    }
    cols.push_back(last);
    for (int j = 0; j < dds->nSamplePoints && j < 4; ++j) {
        int row = dds->nSamplePointRow[j];
        cols.push_back(item->nPoints[j] > 0 && row >= 0 && row < dds->nPdsAll
                           ? ResponseOf(hwnd, dds, row, item->nPoints[j])
                           : "");
    }
    return cols;
}

HIMAGELIST AppointImageList() {
    HIMAGELIST images = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR24, 7, 0);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    for (int id : kImageIcons)
        ImageList_AddIcon(images, LoadIconA(instance, MAKEINTRESOURCEA(id)));
    return images;
}

void AppCountsFill(HWND hwnd, DDS* dds, HWND combo, const AppointCounts* counts, int choice) {
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    int pri = Sys(dds, SYS_ZZZPRI);
    char text[300];
    snprintf(text, sizeof text, pri >= 0 ? "%ld  {all}" : "%ld", (long)counts->nAppoints);
    SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)text);
    if (pri >= 0) {
        int n = ResponseCount(dds, pri);
        for (int code = 1; code <= n && code <= 99; ++code) {
            snprintf(text, sizeof text, "%ld  %s", (long)counts->nPriority[code],
                     ResponseOf(hwnd, dds, pri, code).c_str());
            SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)text);
        }
    }
    SendMessageA(combo, CB_SETCURSEL, pri >= 0 ? choice : 0, 0);
}

void ToDoListFill(HWND hwnd, DDS* dds, HWND list, const SYSTEMTIME* now) {
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    std::vector<MyAppoint> items = Appointments(dds);
    int at = 0;
    for (const MyAppoint& item : items) {
        ToDoRow row = ToDoRowOf(hwnd, dds, &item, now);
        int put = AddRow(list, at++, row.serial, row.image);
        SetRow(list, put, {row.serial, row.when, row.priority, row.comment, row.who});
    }
    AddRow(list, at, "{end}", 0);
    EnableWindow(list, !items.empty());
}

long PartialWastedPercent(long records, long listed) {
    return records > 0 ? (records - listed) * 100 / records : 0;
}

// DATAAPPLISTBOX.

namespace {

const struct {
    int width, alignment;
    const char* title;
} kAppListColumns[] = {{80, 1, "Serial"},  {130, 0, "When"}, {50, 0, "Priority"},
                       {60, 0, "Comment"}, {50, 0, "Who"},   {40, 2, "Done"},
                       {50, 2, "Today"},   {40, 2, "Ever"},  {80, 0, "Last call"}};

void AppListOpen(HWND hdlg, DDS* dds) {
    HWND list = GetDlgItem(hdlg, IDD_LIST);
    ListMarginsKeep(hdlg, IDD_LIST);
    int c = 0;
    for (const auto& col : kAppListColumns)
        ViewAddColumn(hdlg, list, c++, col.width, col.alignment, col.title);
    for (int j = 0; j < dds->nSamplePoints && j < 4; ++j) {
        int row = dds->nSamplePointRow[j];
        ViewAddColumn(hdlg, list, c++, 80, 0, row >= 0 && row < dds->nPdsAll ? dds->pdsAll[row].szName : "");
    }
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)AppointImageList());
    SYSTEMTIME now;
    GetLocalTime(&now);
    int at = 0;
    for (const MyAppoint& item : Appointments(dds)) {
        int image = 0;
        std::vector<std::string> cols = AppListRowOf(hdlg, dds, &item, &now, &image);
        int put = AddRow(list, at++, cols[0], image);
        SetRow(list, put, cols);
    }
    AddRow(list, at, "{end}", 0);
    ShowWindow(hdlg, SW_MAXIMIZE);
}

} // namespace

INT_PTR CALLBACK DataAppList(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = CallFlowDialogOpen(hdlg, lParam, false);
        AppListOpen(hdlg, dds);
        return TRUE;
    }
    case WM_SIZE:
        ListFollowSize(hdlg, IDD_LIST, LOWORD(lParam), HIWORD(lParam));
        return FALSE;
    case WM_DESTROY: {
        HIMAGELIST images = (HIMAGELIST)SendDlgItemMessageA(hdlg, IDD_LIST, LVM_GETIMAGELIST, LVSIL_SMALL, 0);
        if (images != nullptr) ImageList_Destroy(images);
        ListMarginsForget(hdlg);
        return FALSE;
    }
    case WM_NOTIFY: {
        DDS* dds = CallFlowDialogSession(hdlg);
        NMHDR* hdr = (NMHDR*)lParam;
        if (dds == nullptr || hdr->idFrom != IDD_LIST) return FALSE;
        if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK) {
            NMITEMACTIVATE* hit = (NMITEMACTIVATE*)lParam;
            if (hit->iItem < 0) return TRUE;
            lstrcpynA(CallFlowOf(dds)->szChosenSerial, RowText(hdr->hwndFrom, hit->iItem).c_str(), 33);
            if (hdr->code == NM_DBLCLK) EndDialog(hdlg, 1);
        }
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            EndDialog(hdlg, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        SendMessageA(hdlg, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    return FALSE;
}

// DATAPARTIALBOX.

namespace {

// Scans the partial file and lists its serials; false when the scan failed.
bool PartialListFill(HWND hdlg, DDS* dds) {
    HWND list = GetDlgItem(hdlg, IDD_LIST);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    for (int id : {IDD_TOTAL, IDD_LOCKED, IDD_WASTED})
        SetDlgItemTextA(hdlg, id, "");
    if (SerialScanPart(hdlg, dds) != 0) return false;
    std::vector<SerialItem> rows = SerialPartRows(dds);
    long locked = 0;
    for (const SerialItem& r : rows)
        locked += r.nSerial < 0;
    char text[40];
    snprintf(text, sizeof text, "%ld%%", PartialWastedPercent(dds->nPartScanned, (long)rows.size()));
    SetDlgItemTextA(hdlg, IDD_WASTED, text);
    SetDlgItemInt(hdlg, IDD_TOTAL, (UINT)rows.size(), FALSE);
    SetDlgItemInt(hdlg, IDD_LOCKED, (UINT)locked, FALSE);
    int at = 0;
    for (const SerialItem& r : rows) {
        if (r.nSerial < 0)
            snprintf(text, sizeof text, "{locked}");
        else if (r.nSerial == 0)
            snprintf(text, sizeof text, "{done}");
        else
            snprintf(text, sizeof text, "%0*lld", SerialWidth(), (long long)r.nSerial);
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = at;
        item.pszText = text;
        item.lParam = at;
        SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
        ++at;
    }
    LVITEMA end{};
    end.mask = LVIF_TEXT | LVIF_PARAM;
    end.iItem = at;
    end.pszText = (char*)"{end}";
    end.lParam = -1;
    SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&end);
    return true;
}

void SetRowText(HWND list, int at, const char* text) {
    LVITEMA sub{};
    sub.iSubItem = 0;
    sub.pszText = (char*)text;
    SendMessageA(list, LVM_SETITEMTEXTA, at, (LPARAM)&sub);
}

// OK or a double-click: loads the selected row's record.
void PartialChoose(HWND hdlg, DDS* dds, bool doubleClick) {
    HWND list = GetDlgItem(hdlg, IDD_LIST);
    int at = (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = at;
    if (at < 0 || !SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&item) || item.lParam < 0 ||
        item.lParam >= dds->nSerialPart) {
        if (doubleClick && at >= 0 && item.lParam == -1)
            PartialListFill(hdlg, dds);
        else
            MessageBeep(MB_ICONHAND);
        return;
    }
    int r = (int)item.lParam;
    SerialItem* rows = (SerialItem*)GlobalLock(dds->hglbSerialPart);
    SerialItem row = rows[r];
    GlobalUnlock(dds->hglbSerialPart);
    if (row.nSerial <= 0) {
        MessageBeep(MB_ICONHAND);
        return;
    }
    if (!SamplePartialMark(hdlg, dds, row.nSerial)) {
        SetRowText(list, at, "{locked}");
        return;
    }
    dds->key = row;
    switch (PartialRecordLoad(hdlg, dds)) {
    case 0:
        dds->nPartRow = r;
        EndDialog(hdlg, 0);
        return;
    case -1:
        MessageBeep(MB_ICONHAND);
        break;
    case -2:
        SetRowText(list, at, "{locked}");
        break;
    case -4:
        SetRowText(list, at, "{done}");
        break;
    case -5:
        SetRowText(list, at, "{error}");
        break;
    }
    memset(&dds->key, 0, sizeof dds->key);
}

} // namespace

INT_PTR CALLBACK DataPartial(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = CallFlowDialogOpen(hdlg, lParam, false);
        SetDlgItemTextA(hdlg, IDD_FILENAME, dds->szPartialFile);
        HWND list = GetDlgItem(hdlg, IDD_LIST);
        ViewAddColumn(hdlg, list, 0, 100, 0, "Serial");
        if (PartialFileOpen(hdlg, dds, 0) != 0 || !PartialListFill(hdlg, dds)) {
            EndDialog(hdlg, -1);
            return TRUE;
        }
        SetFocus(list);
        return FALSE;
    }
    case WM_NOTIFY: {
        DDS* dds = CallFlowDialogSession(hdlg);
        NMHDR* hdr = (NMHDR*)lParam;
        if (dds == nullptr || hdr->idFrom != IDD_LIST || hdr->code != NM_DBLCLK) return FALSE;
        PartialChoose(hdlg, dds, true);
        return TRUE;
    }
    case WM_COMMAND: {
        DDS* dds = CallFlowDialogSession(hdlg);
        if (dds == nullptr) return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK:
            PartialChoose(hdlg, dds, false);
            return TRUE;
        case IDCANCEL:
            PartialFileClose(hdlg, dds, 0);
            EndDialog(hdlg, -1);
            return TRUE;
        case IDD_REFRESH:
            PartialListFill(hdlg, dds);
            return TRUE;
        case IDD_HELP:
            ShowHelpTopic(hdlg, HELP_DATAPARTIALBOX);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}
