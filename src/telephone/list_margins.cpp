#include "telephone/list_margins.h"

namespace {

// Stored one more than the margin, so that a margin of 0 is told apart from none kept.
const char* const kMarginRight = "ZarpoListRight";
const char* const kMarginBottom = "ZarpoListBottom";

} // namespace

void ListMarginsKeep(HWND hdlg, int listId) {
    HWND list = GetDlgItem(hdlg, listId);
    if (list == nullptr) return;
    RECT client, rc;
    GetClientRect(hdlg, &client);
    GetWindowRect(list, &rc);
    MapWindowPoints(nullptr, hdlg, (POINT*)&rc, 2);
    SetPropA(hdlg, kMarginRight, (HANDLE)(INT_PTR)(client.right - rc.right + 1));
    SetPropA(hdlg, kMarginBottom, (HANDLE)(INT_PTR)(client.bottom - rc.bottom + 1));
}

void ListFollowSize(HWND hdlg, int listId, int width, int height) {
    HWND list = GetDlgItem(hdlg, listId);
    if (list == nullptr || GetPropA(hdlg, kMarginRight) == nullptr) return;
    RECT rc;
    GetWindowRect(list, &rc);
    MapWindowPoints(nullptr, hdlg, (POINT*)&rc, 2);
    int right = width - ((int)(INT_PTR)GetPropA(hdlg, kMarginRight) - 1);
    int bottom = height - ((int)(INT_PTR)GetPropA(hdlg, kMarginBottom) - 1);
    if (right > rc.left + 20 && bottom > rc.top + 20)
        MoveWindow(list, rc.left, rc.top, right - rc.left, bottom - rc.top, TRUE);
}

void ListMarginsForget(HWND hdlg) {
    RemovePropA(hdlg, kMarginRight);
    RemovePropA(hdlg, kMarginBottom);
}

bool ListMarginsMessage(HWND hdlg, UINT msg, LPARAM lParam, int listId) {
    if (msg == WM_SIZE)
        ListFollowSize(hdlg, listId, LOWORD(lParam), HIWORD(lParam));
    else if (msg == WM_DESTROY)
        ListMarginsForget(hdlg);
    else
        return false;
    return true;
}
