// User list "User Numbers.CSV": reading, look-ups, list filling, appending, and the USERBOX dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "common/ads.h"
#include "common/settings.h"
#include "records/users.h"
#include "records_ids.h"
#include "support/box_host.h"
#include "support/scratch.h"

namespace {

// A session with the projects folder pointing at a scratch folder.
struct UserSession {
    ScratchDir dir{"users"};
    DDS* dds = DataStructureAlloc(nullptr);
    UserSession() {
        lstrcpynA(iniSettings.szProjectDir, dir.Dir().c_str(), sizeof iniSettings.szProjectDir);
        lpads->nUser = 0;
        lpads->szUserName[0] = 0;
    }
    ~UserSession() {
        DataStructureFree(nullptr, dds);
        iniSettings.szProjectDir[0] = 0;
    }
    std::string File() const { return dir.Path("User Numbers.csv"); }
    void Write(const std::string& text) const { WriteBytes(File(), text); }
};

std::string Names(const DDS* dds) {
    std::string s;
    for (int i = 0; i < dds->nUsers; ++i)
        s += std::to_string(dds->pUsers[i].nUser) + "=" + dds->pUsers[i].szLogin + ";";
    return s;
}

} // namespace

TEST(UserList, LinesThatCountAndLinesThatDoNot) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"12,\"Ann Smith\"\r\n", "12=Ann Smith;"},
        {"0,Zero\r\n12,\r\n-3,Neg\r\nabc,Text\r\nNoComma\r\n", ""},
        {" +7,Bob\r\n\n8,Cy\n9,Di", "7=Bob;8=Cy;9=Di;"},
        {"5,First\r\n5,Second\r\n", "5=First;5=Second;"},
        {"3,O\"Brien\r\n4,\"Half\r\n", "3=O\"Brien;4=Half;"},           // old files: one quote off each end
        {"6,\"Ann \"Big\" Smith\"\r\n", "6=Ann \"Big\" Smith;"},        // a lone quote inside: read plainly
        {"2,\"Lee, \"\"Jr\"\"\"\r\n", "2=Lee, \"Jr\";"},                // a CSV field with comma and quotes
        {"2,\"Two\r\nLines\"\r\n3,Next\r\n", "2=Two\r\nLines;3=Next;"}, // a line break inside a CSV field
    };
    for (const Case& c : cases) {
        std::string got;
        for (const UserItem& u : ParseUserList(c.text, (int)strlen(c.text)))
            got += std::to_string(u.nUser) + "=" + u.szLogin + ";";
        EXPECT_EQ(got, c.want) << c.text;
    }
    // Only the first 256 characters of a line count, and names keep at most 100.
    std::string longLine = "1," + std::string(300, 'x') + "\r\n";
    auto users = ParseUserList(longLine.c_str(), (int)longLine.size());
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(strlen(users[0].szLogin), 100u);
}

TEST(UserList, ReadFindNameAndFill) {
    UserSession s;
    EXPECT_EQ(DataGetUserList(nullptr, s.dds), 0); // no file: no list
    EXPECT_EQ(s.dds->nUsers, 0);
    char name[32] = "junk";
    EXPECT_EQ(DataGetUserName(nullptr, s.dds, 5, name, sizeof name), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(DataFindUserLogin(nullptr, s.dds, "x"), 0);

    s.Write("5,First\r\n12,\"Ann Smith\"\r\n5,Second\r\n");
    EXPECT_EQ(DataGetUserList(nullptr, s.dds), 0);
    EXPECT_EQ(Names(s.dds), "5=First;12=Ann Smith;5=Second;");
    EXPECT_EQ(DataFindUserLogin(nullptr, s.dds, "ann smith"), 12);
    EXPECT_EQ(DataGetUserName(nullptr, s.dds, 5, name, sizeof name), 0);
    EXPECT_STREQ(name, "First");
    EXPECT_EQ(DataGetUserName(nullptr, s.dds, 5, name, 4), 0);
    EXPECT_STREQ(name, "Fir");
    EXPECT_EQ(DataGetUserName(nullptr, s.dds, 99, name, sizeof name), 0);
    EXPECT_STREQ(name, "");

    HWND list =
        CreateWindowA("LISTBOX", "", LBS_USETABSTOPS, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    HWND combo =
        CreateWindowA("COMBOBOX", "", CBS_DROPDOWNLIST, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    int32_t number = 5;
    DataFillUserList(nullptr, s.dds, 1, &number, list);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2); // the last item with the number
    char text[64];
    SendMessageA(list, LB_GETTEXT, 1, (LPARAM)text);
    EXPECT_STREQ(text, "12 \tAnn Smith");
    number = 77;
    DataFillUserList(nullptr, s.dds, 2, &number, combo);
    EXPECT_EQ(number, 0);
    SendMessageA(combo, CB_GETLBTEXT, 0, (LPARAM)text);
    EXPECT_STREQ(text, "5  First");
    DestroyWindow(list);
    DestroyWindow(combo);

    // A file of only invalid lines leaves the list as it was.
    s.Write("0,Zero\r\n");
    DataGetUserList(nullptr, s.dds);
    EXPECT_EQ(s.dds->nUsers, 3);
}

TEST(UserList, AppendedNamesStayOneFieldAndReadBack) {
    UserSession s;
    s.Write("1,Old"); // a last line without its line end
    const char* names[] = {"Plain Name", "Lee, Jr", "Say \"hi\"", "Two\r\nLines"};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(AppendUserLine(nullptr, s.File().c_str(), 40 + i, names[i]), 0);
    EXPECT_EQ(ReadBytes(s.File()), "1,Old\r\n40,Plain Name\r\n41,\"Lee, Jr\"\r\n42,\"Say \"\"hi\"\"\"\r\n"
                                   "43,\"Two\r\nLines\"\r\n");
    DataGetUserList(nullptr, s.dds);
    EXPECT_EQ(Names(s.dds), "1=Old;40=Plain Name;41=Lee, Jr;42=Say \"hi\";43=Two\r\nLines;");
    // A missing file is created.
    DeleteFileA(s.File().c_str());
    ASSERT_EQ(AppendUserLine(nullptr, s.File().c_str(), 7, "New"), 0);
    EXPECT_EQ(ReadBytes(s.File()), "7,New\r\n");
}

namespace {

// Runs DataGetUserNumber while another thread drives the dialog.
int RunUserBox(DDS* dds, const std::function<void(HWND)>& drive) {
    std::thread driver([&] {
        HWND box = nullptr;
        for (int i = 0; i < 6000 && box == nullptr; ++i) { // up to a minute on a busy machine
            // Visible only once WM_INITDIALOG has filled it.
            box = FindWindowA("#32770", "User");
            if (box != nullptr && !IsWindowVisible(box)) box = nullptr;
            if (box == nullptr) Sleep(10);
        }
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

void Click(HWND box, int id) {
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(box, id));
}

} // namespace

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
        lpads->nUser = 0;
        std::string numberAfter;
        int result = RunUserBox(s.dds, [&](HWND box) {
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
