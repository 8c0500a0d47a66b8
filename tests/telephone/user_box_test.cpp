// The USERBOX dialog and the user lists of the call dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "records/users.h"
#include "records_ids.h"
#include "support/user_session.h"
#include "telephone/user_box.h"

// Number 5 stands twice in the file, and both entries keep a row of their own; with number set to
// 5 the later row is selected. The controls have no parent and no dialog, so the fill works from
// the bare window handle.
TEST(UserBox, FillsListAndComboWithTheChosenUser) {
    UserSession s;
    s.Write("5,First\r\n12,\"Ann Smith\"\r\n5,Second\r\n");
    ASSERT_EQ(DataGetUserList(nullptr, s.dds), 0);
    HWND list =
        CreateWindowA("LISTBOX", "", LBS_USETABSTOPS, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    HWND combo =
        CreateWindowA("COMBOBOX", "", CBS_DROPDOWNLIST, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    int32_t number = 5;
    // The third argument is 1 with the list box and 2 with the combo box. The row text differs to
    // match: the list box row has a tab before the name, the combo row only blanks.
    DataFillUserList(nullptr, s.dds, 1, &number, list);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2); // the last item with the number
    char text[64];
    SendMessageA(list, LB_GETTEXT, 1, (LPARAM)text);
    EXPECT_STREQ(text, "12 \tAnn Smith");
    // 77 is not in the file: the combo is still filled, and the caller's variable is set back to
    // 0.
    number = 77;
    DataFillUserList(nullptr, s.dds, 2, &number, combo);
    EXPECT_EQ(number, 0);
    SendMessageA(combo, CB_GETLBTEXT, 0, (LPARAM)text);
    EXPECT_STREQ(text, "5  First");
    DestroyWindow(list);
    DestroyWindow(combo);
}

namespace {

// Runs DataGetUserNumber while another thread drives the dialog.
int RunUserBox(DDS* dds, const std::function<void(HWND)>& drive) {
    // DataGetUserNumber holds this thread while the dialog is up, so the dialog has to be driven
    // from a second one. The driver must end by closing the dialog, or the call below does not
    // come back. Capturing by reference works because the thread is joined before the function
    // returns.
    std::thread driver([&] {
        HWND box = nullptr;
        for (int i = 0; i < 6000 && box == nullptr; ++i) { // up to a minute on a busy machine
            // Visible only once WM_INITDIALOG has filled it.
            box = FindWindowA("#32770", "User");
            if (box != nullptr && !IsWindowVisible(box)) box = nullptr;
            if (box == nullptr) Sleep(10);
        }
        // If no dialog shows up in time, drive is skipped and the variables it would set keep
        // their starting values.
        if (box != nullptr) drive(box);
    });
    int result = DataGetUserNumber(nullptr, dds);
    driver.join();
    return result;
}

std::string ItemText(HWND box, int id) {
    char text[128] = "";
    GetDlgItemTextA(box, id, text, sizeof text);
    return text;
}

// SendMessageA returns only after the dialog's thread has handled the click, so a driver can read
// the outcome on its next line. A posted message would let that read run too early.
void Click(HWND box, int id) {
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(box, id));
}

} // namespace

// Entering 12 brings up the listed name. The first OK, given with Anne, leaves the dialog open and
// puts Ann Smith back; the second OK accepts that name.
TEST(UserBox, ListedNumberWithOtherNameAsksToConfirm) {
    UserSession s;
    s.Write("12,\"Ann Smith\"\r\n30,Bo\r\n");
    DataGetUserList(nullptr, s.dds);
    std::string shown, afterFirstOk;
    int count = 0;
    int result = RunUserBox(s.dds, [&](HWND box) {
        count = (int)SendDlgItemMessageA(box, IDC_USERLIST, LB_GETCOUNT, 0, 0);
        SetDlgItemTextA(box, IDC_USERNUMBER, "12");
        shown = ItemText(box, IDC_USERNAME);
        SetDlgItemTextA(box, IDC_USERNAME, "Anne");
        Click(box, IDOK);
        afterFirstOk = ItemText(box, IDC_USERNAME);
        Click(box, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(shown, "Ann Smith");
    EXPECT_EQ(afterFirstOk, "Ann Smith");
    EXPECT_EQ(lpads->nUser, 12);
    EXPECT_STREQ(lpads->szUserName, "Ann Smith");
    EXPECT_EQ(ReadBytes(s.File()), "12,\"Ann Smith\"\r\n30,Bo\r\n"); // nothing appended
}

// 44 is not listed, so the name field is empty until the driver fills it. The name holds a comma
// and quotes, so it is stored in quotes with the inner ones doubled, and reading the file again
// gives the plain name back.
TEST(UserBox, NewNumberIsAppendedAsCsvField) {
    UserSession s;
    s.Write("12,\"Ann Smith\"\r\n");
    DataGetUserList(nullptr, s.dds);
    std::string nameAfterNumber;
    int result = RunUserBox(s.dds, [&](HWND box) {
        SetDlgItemTextA(box, IDC_USERNUMBER, "44");
        nameAfterNumber = ItemText(box, IDC_USERNAME);
        SetDlgItemTextA(box, IDC_USERNAME, "Lee, \"Jr\"");
        Click(box, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(nameAfterNumber, "");
    EXPECT_EQ(lpads->nUser, 44);
    EXPECT_EQ(ReadBytes(s.File()), "12,\"Ann Smith\"\r\n44,\"Lee, \"\"Jr\"\"\"\r\n");
    EXPECT_EQ(Names(s.dds), "12=Ann Smith;44=Lee, \"Jr\";"); // read again after the append
}

TEST(UserBox, ListChoiceCancelAndNumberRequired) {
    UserSession s;
    s.Write("30,Bo\r\n");
    DataGetUserList(nullptr, s.dds);
    {
        // One user: selected at opening; OK takes it.
        int selected = -2;
        // selected starts at -2, which is neither a row index nor LB_ERR (-1), so a driver that
        // never ran cannot pass for a result.
        int result = RunUserBox(s.dds, [&](HWND box) {
            selected = (int)SendDlgItemMessageA(box, IDC_USERLIST, LB_GETCURSEL, 0, 0);
            Click(box, IDOK);
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(selected, 0);
        EXPECT_EQ(lpads->nUser, 30);
        EXPECT_STREQ(lpads->szUserName, "Bo");
    }
    {
        // The first part left 30 here; clearing it lets the last check show that Cancel stores no
        // user.
        lpads->nUser = 0;
        std::string numberAfter;
        int result = RunUserBox(s.dds, [&](HWND box) {
            // With the selection cleared and 0 as the number, OK finds no user in the list or in
            // the number field.
            SendDlgItemMessageA(box, IDC_USERLIST, LB_SETCURSEL, (WPARAM)-1, 0);
            SetDlgItemTextA(box, IDC_USERNUMBER, "0");
            Click(box, IDOK); // no number above 0: the dialog stays
            numberAfter = ItemText(box, IDC_USERNUMBER);
            Click(box, IDCANCEL);
        });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(numberAfter, "0");
        EXPECT_EQ(lpads->nUser, 0);
    }
}
