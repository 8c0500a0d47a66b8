// The quota view: each line of the quota file with how far its count has come.
#include "telephone/quota_view.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "common/program.h"
#include "telephone_ids.h"

namespace {

const int kImageIcons[10] = {
    IDI_QUOTA_LOW,  IDI_QUOTA_QUARTER,   IDI_QUOTA_HALF, IDI_QUOTA_THREEQUARTERS, IDI_QUOTA_LIKELY,
    IDI_QUOTA_FULL, IDI_QUOTA_NOTWANTED, IDI_QUOTA_OFF,  IDI_QUOTA_ALL,           IDI_QUOTA_NONE};

struct Column {
    const char* title;
    int width;
    int alignment; // 0 left, 1 centre, 2 right
};
const Column kColumns[QUOTA_COLUMNS] = {{"Text", 120, 0},      {"Wanted", 70, 2},     {"Saved", 50, 2},
                                        {"Needed", 50, 2},     {"Finished", 80, 2},   {"Progress", 60, 2},
                                        {"Finished %", 70, 2}, {"Progress %", 70, 2}, {"Rejected", 60, 2},
                                        {"Entry", 60, 0},      {"Response", 60, 2}};

const char kNotCurrent[] = "VIEW NOT CURRENT - use refresh button to update";

// The value a line sorts by in a column (0 to 8).
int64_t SortValue(const QuotaLine* q, int place, int column) {
    switch (column) {
    case 0:
        return place;
    case 1:
        return q->nWanted;
    case 2:
        return q->nSaved;
    case 3:
        if (q->nKind == QUOTA_OFF) return -999999;
        if (q->nKind == QUOTA_NONE) return -999998;
        if (q->nKind == QUOTA_ALL) return -999997;
        if (q->nWanted == 0) return -999996;
        return (int64_t)q->nWanted - q->nSaved;
    case 4:
        return q->nFinished;
    case 5:
        return q->nProgress;
    case 6:
        return q->nFinishedPercent;
    case 7:
        return q->nProgressPercent;
    default:
        return q->nRejected;
    }
}

bool Special(const QuotaLine* q) {
    return q->nKind != QUOTA_TARGET || q->nWanted == 0;
}

struct SortContext {
    const QuotaLine* lines;
    int sort;
};

int CALLBACK CompareItems(LPARAM a, LPARAM b, LPARAM context) {
    const SortContext* c = (const SortContext*)context;
    return QuotaCompare(&c->lines[a], (int)a, &c->lines[b], (int)b, c->sort);
}

VovevDef* Def(HWND hdlg) {
    return (VovevDef*)GetWindowLongPtrA(hdlg, DWLP_USER);
}

void SortList(HWND hdlg) {
    VovevDef* def = Def(hdlg);
    if (def->hglbQuotaLines == nullptr) return;
    SortContext context{(const QuotaLine*)GlobalLock(def->hglbQuotaLines), def->nQuotaSort};
    SendDlgItemMessageA(hdlg, IDD_LIST, LVM_SORTITEMS, (WPARAM)&context, (LPARAM)CompareItems);
    GlobalUnlock(def->hglbQuotaLines);
}

void FillList(HWND hdlg) {
    VovevDef* def = Def(hdlg);
    HWND list = GetDlgItem(hdlg, IDD_LIST);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    if (def->hglbQuotaLines == nullptr) return;
    const QuotaLine* lines = (const QuotaLine*)GlobalLock(def->hglbQuotaLines);
    for (int i = 0; i < def->nQuotaLines; ++i) {
        char texts[QUOTA_COLUMNS][40];
        QuotaRowTexts(&lines[i], texts);
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        item.iItem = i;
        item.pszText = texts[0];
        item.lParam = i;
        item.iImage = QuotaRowImage(&lines[i]);
        int at = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
        for (int c = 1; c < QUOTA_COLUMNS; ++c) {
            LVITEMA sub{};
            sub.iSubItem = c;
            sub.pszText = texts[c];
            SendMessageA(list, LVM_SETITEMTEXTA, at, (LPARAM)&sub);
        }
    }
    GlobalUnlock(def->hglbQuotaLines);
}

// Reads the file afresh under its lock; false when it could not be read.
bool ReadLines(HWND hdlg) {
    VovevDef* def = Def(hdlg);
    if (QuotaFileLock(hdlg, def) != 0) return false;
    return QuotaFileRead(hdlg, def, 1) == 0;
}

void Refresh(HWND hdlg) {
    HWND list = GetDlgItem(hdlg, IDD_LIST);
    int top = (int)SendMessageA(list, LVM_GETTOPINDEX, 0, 0);
    if (!ReadLines(hdlg)) return;
    FillList(hdlg);
    SetDlgItemTextA(hdlg, IDD_OLD, "");
    SortList(hdlg);
    int count = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    int page = (int)SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0);
    int show = top + page - 1 < count - 1 ? top + page - 1 : count - 1;
    if (show >= 0) SendMessageA(list, LVM_ENSUREVISIBLE, show, FALSE);
}

void Open(HWND hdlg, VovevDef* def) {
    SetWindowLongPtrA(hdlg, DWLP_USER, (LONG_PTR)def);
    SetDlgItemTextA(hdlg, IDD_FILENAME, def->szQuotaFile);
    HWND list = GetDlgItem(hdlg, IDD_LIST);
    for (int c = 0; c < QUOTA_COLUMNS; ++c)
        QuotaListAddColumn(hdlg, list, c, kColumns[c].width, kColumns[c].alignment, kColumns[c].title);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR24, 10, 0);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    for (int id : kImageIcons)
        ImageList_AddIcon(images, LoadIconA(instance, MAKEINTRESOURCEA(id)));
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)images);
    if (!ReadLines(hdlg)) {
        EndDialog(hdlg, 0);
        return;
    }
    FillList(hdlg);
    SortList(hdlg);
    SetDlgItemTextA(hdlg, IDD_OLD, "");
    if (SetTimer(hdlg, QUOTAVIEW_TIMER, 60000, nullptr) == 0)
        ShowMessageBox(hdlg, "Windows is out of timers", "DialogQuotaView", MB_OK | MB_ICONEXCLAMATION);
    SetFocus(list);
}

void Close(HWND hdlg) {
    KillTimer(hdlg, QUOTAVIEW_TIMER);
    EndDialog(hdlg, 0);
}

UINT WheelMessage() {
    static UINT message = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    return message;
}

} // namespace

int QuotaRowImage(const QuotaLine* q) {
    switch (q->nKind) {
    case QUOTA_NONE:
        return 9;
    case QUOTA_ALL:
        return 8;
    case QUOTA_TARGET:
        break;
    default:
        return 7;
    }
    if (q->nWanted <= 0) return 6;
    if (q->nSaved >= q->nWanted) return 5;
    int64_t done = (int64_t)q->nFinished + q->nProgress + q->nSaved;
    if (done >= q->nWanted) return 4;
    int64_t p = done * 100 / q->nWanted;
    if (p >= 75) return 3;
    if (p >= 50) return 2;
    if (p >= 25) return 1;
    return 0;
}

void QuotaRowTexts(const QuotaLine* q, char texts[QUOTA_COLUMNS][40]) {
    for (int c = 0; c < QUOTA_COLUMNS; ++c)
        texts[c][0] = 0;
    lstrcpynA(texts[0], q->szDescription, 40);
    switch (q->nKind) {
    case QUOTA_NONE:
        strcpy(texts[1], "Ineligible");
        break;
    case QUOTA_ALL:
        strcpy(texts[1], "Accept all");
        break;
    case QUOTA_TARGET:
        snprintf(texts[1], 40, "%li", (long)q->nWanted);
        break;
    default:
        strcpy(texts[1], "Not in use");
    }
    if (q->nKind == QUOTA_TARGET) {
        snprintf(texts[2], 40, "%li", (long)q->nSaved);
        snprintf(texts[3], 40, "%li", (long)q->nWanted - (long)q->nSaved);
        snprintf(texts[4], 40, "%li", (long)q->nFinished);
        snprintf(texts[5], 40, "%li", (long)q->nProgress);
        snprintf(texts[6], 40, "%i", (int)q->nFinishedPercent);
        snprintf(texts[7], 40, "%i", (int)q->nProgressPercent);
    }
    if (q->nKind == QUOTA_TARGET || q->nKind == QUOTA_NONE) snprintf(texts[8], 40, "%li", (long)q->nRejected);
    lstrcpynA(texts[9], q->szEntry, 40);
    snprintf(texts[10], 40, "%i", (int)q->nResponse);
}

int QuotaCompare(const QuotaLine* a, int placeA, const QuotaLine* b, int placeB, int sortColumn) {
    bool other = sortColumn >= 100;
    int column = other ? sortColumn - 100 : sortColumn;
    int64_t va = SortValue(a, placeA, column), vb = SortValue(b, placeB, column);
    // The lines with no count needed stay last in either direction.
    if (column == 3 && other) {
        if (Special(a)) va = -va;
        if (Special(b)) vb = -vb;
    }
    if (va != vb) {
        bool aFirst = other ? va < vb : va > vb;
        if (column == 0) aFirst = other ? va > vb : va < vb;
        return aFirst ? -1 : 1;
    }
    return placeA < placeB ? -1 : placeA > placeB ? 1 : 0;
}

int QuotaSortClick(int stored, int column) {
    if (column < 0 || column > 8) return -1;
    return stored == column ? column + 100 : column;
}

int QuotaListAddColumn(HWND hdlg, HWND list, int column, int width, int alignment, const char* title) {
    LVCOLUMNA col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = alignment == 1 ? LVCFMT_CENTER : alignment == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    col.cx = width;
    col.pszText = (char*)title;
    col.iSubItem = column;
    if (SendMessageA(list, LVM_INSERTCOLUMNA, column, (LPARAM)&col) < 0) {
        MessageShowText(hdlg, 102, "QuotaListAddColumn", MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    return 0;
}

int ShowQuotaView(HWND hwnd, VovevDef* def) {
    ++nModalDepth;
    DialogBoxParamA(GetModuleHandleA(nullptr), "QUOTAVIEWBOX", hwnd, DialogQuotaView, (LPARAM)def);
    --nModalDepth;
    return 0;
}

INT_PTR CALLBACK DialogQuotaView(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WheelMessage() && msg != 0) {
        SetFocus(GetDlgItem(hdlg, IDD_LIST));
        return FALSE;
    }
    switch (msg) {
    case WM_INITDIALOG:
        Open(hdlg, (VovevDef*)lParam);
        return FALSE;
    case WM_TIMER:
        if (wParam != QUOTAVIEW_TIMER) return FALSE;
        if (SendDlgItemMessageA(hdlg, IDD_LIST, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED) >= 0)
            SetDlgItemTextA(hdlg, IDD_OLD, kNotCurrent);
        else
            Refresh(hdlg);
        return TRUE;
    case WM_MOUSEWHEEL:
        SetFocus(GetDlgItem(hdlg, IDD_LIST));
        return FALSE;
    case WM_NOTIFY: {
        NMHDR* hdr = (NMHDR*)lParam;
        if (hdr->idFrom != IDD_LIST || hdr->code != LVN_COLUMNCLICK) return FALSE;
        VovevDef* def = Def(hdlg);
        int sort = QuotaSortClick(def->nQuotaSort, ((NMLISTVIEW*)lParam)->iSubItem);
        if (sort < 0) {
            MessageBeep(MB_ICONHAND);
            return TRUE;
        }
        def->nQuotaSort = sort;
        SortList(hdlg);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDD_REFRESH:
            Refresh(hdlg);
            return TRUE;
        case IDD_CLOSE:
        case IDOK:
        case IDCANCEL:
            Close(hdlg);
            return TRUE;
        case IDD_HELP:
            ShowHelpTopic(hdlg, HELP_QUOTAVIEWBOX);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        Close(hdlg);
        return TRUE;
    }
    return FALSE;
}
