// The user dialog USERBOX and the user lists of the call dialogs, over the list of records/users.
#include "telephone/user_box.h"

#include <cstring>
#include <new>

#include "common/ads.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/paths.h"
#include "common/program.h"
#include "records/users.h"
#include "records_ids.h"
#include "shell_ids.h"

// Fills the user lists and runs the dialog that puts a user number and name into lpads.
// DataGetUserNumber opens the box, and DataUser fills its list through DataFillUserList, then
// hands typing to NumberTyped and OK to UserOk. A user comes either from a selected row or from
// the typed number and name, and using one way clears the other. Each row stores its index into
// dds->pUsers as item data, which leads from a row back to its user.
int DataFillUserList(HWND, DDS* dds, int mode, int32_t* number, HWND control) {
    if (dds->pUsers == nullptr || dds->nUsers <= 0) return 0;
    UINT reset = mode == 1 ? LB_RESETCONTENT : CB_RESETCONTENT;
    UINT add = mode == 1 ? LB_ADDSTRING : CB_ADDSTRING;
    UINT data = mode == 1 ? LB_SETITEMDATA : CB_SETITEMDATA;
    bool fill = (mode == 1 || mode == 2) && control != nullptr;
    if (fill) SendMessageA(control, reset, 0, 0);
    int selected = -1;
    for (int i = 0; i < dds->nUsers; ++i) {
        const UserItem& u = dds->pUsers[i];
        // Without a control there are no rows, so the array index stands in; it only has to show
        // that *number was found.
        int item = i;
        if (fill) {
            char text[160];
            wsprintfA(text, mode == 1 ? "%d \t%s" : "%d  %s", u.nUser, u.szLogin);
            item = (int)SendMessageA(control, add, 0, (LPARAM)text);
            // A sorting control may put the row elsewhere than at i, so the array index is stored
            // on the row the control reported.
            SendMessageA(control, data, item, i);
        }
        if (number != nullptr && u.nUser == *number) selected = item;
    }
    if (number != nullptr) {
        if (selected < 0)
            *number = 0;
        else if (fill)
            SendMessageA(control, mode == 1 ? LB_SETCURSEL : CB_SETCURSEL, selected, 0);
    }
    return 0;
}

int DataGetUserNumber(HWND hwnd, DDS* dds) {
    // Closing the box without a positive number brings it up again. Only -1 ends the loop early,
    // from a box that could not open or from DataUser failing to allocate its state.
    while (lpads->nUser <= 0) {
        HINSTANCE hinst = lpads->hInstance != nullptr ? lpads->hInstance : GetModuleHandleA(nullptr);
        if (DialogBoxParamA(hinst, "USERBOX", hwnd, DataUser, (LPARAM)dds) == -1) return -1;
    }
    return 0;
}

namespace {

struct UserBoxState {
    DDS* dds;
    bool changing; // our own edits; no notifications acted on
};

void SetText(UserBoxState* s, HWND hdlg, int id, const char* text) {
    // SetDlgItemTextA sends EN_CHANGE before it returns, and DataUser ignores it while the flag is
    // set. The flag is false afterwards whatever it was before, so a guarded step that follows
    // must set it again.
    s->changing = true;
    SetDlgItemTextA(hdlg, id, text);
    s->changing = false;
}

// The list index of the first user with that number, or -1.
int ListIndexOf(HWND hdlg, DDS* dds, int32_t number) {
    HWND list = GetDlgItem(hdlg, IDC_USERLIST);
    int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        int u = (int)SendMessageA(list, LB_GETITEMDATA, i, 0);
        // A failed read gives LB_ERR, which is -1 and fails the range test.
        if (u >= 0 && u < dds->nUsers && dds->pUsers[u].nUser == number) return i;
    }
    return -1;
}

void NumberTyped(UserBoxState* s, HWND hdlg) {
    HWND edit = GetDlgItem(hdlg, IDC_USERNUMBER);
    char text[64];
    GetWindowTextA(edit, text, 33);
    DWORD caret = 0;
    // Writing the text back moves the caret to the front, so its place is kept here and restored
    // below; otherwise the next digit would land before the others.
    SendMessageA(edit, EM_GETSEL, (WPARAM)&caret, 0);
    int32_t number = TypedNumberValue(hdlg, text);
    SetText(s, hdlg, IDC_USERNUMBER, text);
    SendMessageA(edit, EM_SETSEL, caret, caret);
    s->changing = true;
    // A row left selected would win over the typed number, because UserOk looks at the list first.
    SendDlgItemMessageA(hdlg, IDC_USERLIST, LB_SETCURSEL, (WPARAM)-1, 0);
    s->changing = false;
    if (number <= 0 || number == MISSING_LONG || s->dds->nUsers <= 0) {
        SetText(s, hdlg, IDC_USERNAME, "");
        return;
    }
    int index = ListIndexOf(hdlg, s->dds, number);
    // An unknown number leaves the name alone: UserOk can add it as a new user under the name
    // typed there.
    if (index < 0) return;
    char name[104];
    DataGetUserName(hdlg, s->dds, number, name, sizeof name);
    SetText(s, hdlg, IDC_USERNAME, name);
    // The row is only scrolled to the top, not selected, so the typed number still decides.
    SendDlgItemMessageA(hdlg, IDC_USERLIST, LB_SETTOPINDEX, index, 0);
}

void UserOk(UserBoxState* s, HWND hdlg) {
    DDS* dds = s->dds;
    HWND list = GetDlgItem(hdlg, IDC_USERLIST);
    int sel = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (sel != LB_ERR) {
        int u = (int)SendMessageA(list, LB_GETITEMDATA, sel, 0);
        if (u >= 0 && u < dds->nUsers) {
            lpads->nUser = dds->pUsers[u].nUser;
            lstrcpynA(lpads->szUserName, dds->pUsers[u].szLogin, sizeof lpads->szUserName);
            EndDialog(hdlg, 0);
            return;
        }
    }
    char text[64];
    GetDlgItemTextA(hdlg, IDC_USERNUMBER, text, 33);
    int32_t number = TypedNumberValue(hdlg, text);
    if (number == MISSING_LONG) number = 0;
    lpads->nUser = number;
    // Without a positive number the dialog stays open, with the number field marked for retyping.
    if (number <= 0) {
        SendDlgItemMessageA(hdlg, IDC_USERNUMBER, EM_SETSEL, 0, -1);
        SetFocus(GetDlgItem(hdlg, IDC_USERNUMBER));
        return;
    }
    GetDlgItemTextA(hdlg, IDC_USERNAME, lpads->szUserName, sizeof lpads->szUserName);
    if (ListIndexOf(hdlg, dds, number) >= 0) {
        char listed[104];
        DataGetUserName(hdlg, dds, number, listed, sizeof listed);
        // For a listed number the name must match exactly, case included. On a difference the
        // listed name replaces the typed one and the dialog stays open.
        if (strcmp(listed, lpads->szUserName) != 0) {
            SetText(s, hdlg, IDC_USERNAME, listed);
            SendDlgItemMessageA(hdlg, IDC_USERNAME, EM_SETSEL, 0, -1);
            SetFocus(GetDlgItem(hdlg, IDC_USERNAME));
            return;
        }
        EndDialog(hdlg, 0);
        return;
    }
    char path[261];
    UserListPath(path, sizeof path);
    // An unlisted number is added to the user file, and the list in dds is read again only if that
    // gave 0. The dialog closes in both cases, keeping the typed number and name.
    if (AppendUserLine(hdlg, path, number, lpads->szUserName) == 0) DataGetUserList(hdlg, dds);
    EndDialog(hdlg, 0);
}

} // namespace

INT_PTR CALLBACK DataUser(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    UserBoxState* s = (UserBoxState*)GetWindowLongPtrA(hdlg, GWLP_USERDATA);
    switch (msg) {
    case WM_INITDIALOG: {
        s = new (std::nothrow) UserBoxState{(DDS*)lParam, false};
        if (s == nullptr) {
            // This -1 becomes the result of DialogBoxParamA, which stops the loop in
            // DataGetUserNumber.
            EndDialog(hdlg, -1);
            return TRUE;
        }
        SetWindowLongPtrA(hdlg, GWLP_USERDATA, (LONG_PTR)s);
        HWND list = GetDlgItem(hdlg, IDC_USERLIST);
        s->changing = true;
        DataFillUserList(hdlg, s->dds, 1, nullptr, list);
        // With a single user the row is selected at once, so OK alone is enough.
        if (SendMessageA(list, LB_GETCOUNT, 0, 0) == 1) SendMessageA(list, LB_SETCURSEL, 0, 0);
        s->changing = false;
        SetText(s, hdlg, IDC_USERNUMBER, "");
        SetText(s, hdlg, IDC_USERNAME, "");
        SetFocus(list);
        // FALSE keeps the focus just set; TRUE would let the dialog manager move it to its default
        // control.
        return FALSE;
    }
    case WM_COMMAND: {
        // Controls can send notifications during creation, before WM_INITDIALOG has stored the
        // state.
        if (s == nullptr) return FALSE;
        int id = LOWORD(wParam), code = HIWORD(wParam);
        switch (id) {
        case IDC_USERLIST:
            if (s->changing) return TRUE;
            if (code == LBN_SELCHANGE) {
                SetText(s, hdlg, IDC_USERNUMBER, "");
                SetText(s, hdlg, IDC_USERNAME, "");
            } else if (code == LBN_DBLCLK) {
                UserOk(s, hdlg);
            }
            return TRUE;
        case IDC_USERNUMBER:
            if (code == EN_CHANGE && !s->changing) NumberTyped(s, hdlg);
            return TRUE;
        case IDC_USERNAME:
            if (code == EN_CHANGE && !s->changing) {
                s->changing = true;
                SendDlgItemMessageA(hdlg, IDC_USERLIST, LB_SETCURSEL, (WPARAM)-1, 0);
                s->changing = false;
            }
            return TRUE;
        case IDOK:
            UserOk(s, hdlg);
            return TRUE;
        default:
            return DialogCancelOrHelp(hdlg, id, IDC_USERHELP, HELP_USERBOX);
        }
    }
    case WM_CLOSE:
        // Closing the window counts as OK, so it stays open as long as UserOk finds no acceptable
        // user.
        if (s != nullptr) UserOk(s, hdlg);
        return TRUE;
    case WM_DESTROY:
        // The window owns its state from WM_INITDIALOG to here; deleting null is harmless if the
        // allocation failed.
        delete s;
        SetWindowLongPtrA(hdlg, GWLP_USERDATA, 0);
        return FALSE;
    default:
        return FALSE;
    }
}
