// DATAHISTORYBOX and the call history texts.
#include "telephone/call_history.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "records/partial_file.h"
#include "records/system_entries.h"
#include "telephone/call_state.h"
#include "telephone_ids.h"

BOOL CallHistoryPresent(DDS* dds) {
    char text[300];
    if (ItemText(dds, dds->nSysRow[SYS_ZZZLR], text, sizeof text) > 0) return TRUE;
    return ItemCode(dds, dds->nSysRow[SYS_ZZZSR]) > 0;
}

std::string WeekdayLongDate(const SYSTEMTIME& day) {
    char weekday[80] = "", longDate[120] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, &day, "dddd", weekday, sizeof weekday);
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &day, nullptr, longDate, sizeof longDate);
    if (weekday[0] != 0 && strstr(longDate, weekday) != nullptr) return longDate;
    return std::string(weekday) + "  " + longDate;
}

void CallHistoryWhen(int32_t date, int32_t time, char* out, int size) {
    out[0] = 0;
    if (date <= 0 && time <= 0) {
        snprintf(out, size, "Unknown");
        return;
    }
    SYSTEMTIME st{};
    st.wYear = 2000;
    st.wMonth = 1;
    st.wDay = 1;
    YmdHmsToSystemTime(nullptr, date > 0 ? date : -1, time > 0 ? time : -1, &st);
    FILETIME ft;
    if (SystemTimeToFileTime(&st, &ft)) FileTimeToSystemTime(&ft, &st); // sets the weekday
    std::string text;
    if (date > 0) {
        text = WeekdayLongDate(st);
    }
    if (time > 0) {
        char hm[40] = "";
        GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, "HH':'mm", hm, sizeof hm);
        text += std::string("  ") + hm;
    }
    snprintf(out, size, "%s", text.c_str());
}

INT_PTR CALLBACK DataHistory(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        DDS* dds = CallFlowDialogOpen(hdlg, lParam, true);
        HWND list = GetDlgItem(hdlg, IDD_LIST);
        ViewAddColumn(hdlg, list, 0, 200, 0, "Called");
        ViewAddColumn(hdlg, list, 1, 200, 0, "Result");
        EDS reasons{};
        bool haveReasons = false;
        int sr0 = dds->nSysRow[SYS_ZZZSR];
        if (ItemPresent(dds, sr0)) haveReasons = EntryGetByNumber(dds->pdsAll[sr0].nEntry, &reasons) >= 0;
        int row = 0;
        for (int call = 9; call >= 0; --call) {
            char result[600] = "";
            if (ItemText(dds, dds->nSysRow[SYS_ZZZLR + call], result, sizeof result) == 0) {
                int code = ItemCode(dds, dds->nSysRow[SYS_ZZZSR + call]);
                if (code >= 1 && haveReasons) GetResponseText(hdlg, &reasons, code, 0, result, sizeof result);
            }
            if (result[0] == 0) continue;
            char when[200];
            CallHistoryWhen(ItemCode(dds, dds->nSysRow[SYS_ZZZDT + call]),
                            ItemCode(dds, dds->nSysRow[SYS_ZZZTM + call]), when, sizeof when);
            LVITEMA item{};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            item.pszText = when;
            int at = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
            item.iItem = at;
            item.iSubItem = 1;
            item.pszText = result;
            SendMessageA(list, LVM_SETITEMTEXTA, at, (LPARAM)&item);
            ++row;
        }
        char name[300];
        if (ItemText(dds, dds->nSysRow[SYS_ZZZLQN], name, sizeof name) > 0) {
            double share = PercentCompleted(dds, name);
            char text[400];
            if (share > 0)
                snprintf(text, sizeof text, "%4.0f%% completed\r\n", share);
            else
                snprintf(text, sizeof text, "%s", name);
            SetDlgItemTextA(hdlg, IDD_PERCENT, text);
        }
        const int edits[2] = {IDD_SHORT, IDD_LONG};
        const int slots[2] = {SYS_ZZZCOM, SYS_ZZZDET};
        for (int k = 0; k < 2; ++k) {
            int item = dds->nSysRow[slots[k]];
            if (!ItemPresent(dds, item) || dds->pdsAll[item].nValueType != VALUE_TEXT) {
                EnableWindow(GetDlgItem(hdlg, edits[k]), FALSE);
                continue;
            }
            SendDlgItemMessageA(hdlg, edits[k], EM_LIMITTEXT, dds->pdsAll[item].nWidth, 0);
            std::string text(dds->pdsAll[item].nWidth + 1, '\0');
            ItemText(dds, item, text.data(), (int)text.size());
            SetDlgItemTextA(hdlg, edits[k], text.c_str());
        }
        return TRUE;
    }
    case WM_COMMAND: {
        DDS* dds = CallFlowDialogSession(hdlg);
        if (dds == nullptr) return FALSE;
        int id = LOWORD(wParam);
        if (id != IDOK && id != IDCANCEL) return FALSE;
        const int edits[2] = {IDD_SHORT, IDD_LONG};
        const int slots[2] = {SYS_ZZZCOM, SYS_ZZZDET};
        for (int k = 0; k < 2; ++k) {
            int item = dds->nSysRow[slots[k]];
            if (!ItemPresent(dds, item) || dds->pdsAll[item].nValueType != VALUE_TEXT) continue;
            std::string text(dds->pdsAll[item].nWidth + 1, '\0');
            GetDlgItemTextA(hdlg, edits[k], text.data(), (int)text.size());
            char old[2];
            // An empty edit leaves an entry without a value as it was.
            if (text.c_str()[0] == 0 && dds->pdsAll[item].nState == 0 && ItemText(dds, item, old, 2) == 0)
                continue;
            ItemPutText(dds, item, text.c_str());
        }
        EndDialog(hdlg, 0);
        return TRUE;
    }
    }
    return FALSE;
}
