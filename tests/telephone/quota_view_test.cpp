// The quota view, created for real: its rows, images, sorting by Needed and the refresh timer.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../records/fixtures/sample/sample_session.h"
#include "records/quota_file.h"
#include "telephone/quota_view.h"
#include "telephone_ids.h"

namespace {

// The kRows lines follow this field order, which is not the view's: Entry and Response come first
// here but are columns 9 and 10 on screen.
const char kHeader[] =
    "Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,Progress,Progress %\r\n";

// Description, then what the view shows for it: image, Wanted and Needed texts.
struct Row {
    // One quota file line without its CR LF, which the test adds when it builds the file.
    const char* line;
    int image;
    const char* wanted;
    const char* needed;
};
// Needed is Wanted less Saved alone: South gives 4 - 1 = 3 although one interview is finished and
// one in progress. The image looks further: South and Likely have the same Wanted and Saved, but
// Likely's second finished interview moves it from image 3 to 4. ALL, NONE and OFF lines expect
// words for Wanted and an empty Needed.
const Row kRows[] = {
    {"TARGET,\"REGION\",1,\"North\",10,2,0,0,0,0,0", 0, "10", "8"},
    {"TARGET,\"REGION\",2,\"South\",4,1,0,1,0,1,0", 3, "4", "3"},
    {"ALL,\"REGION\",3,\"East\",0,0,0,0,0,0,0", 8, "Accept all", ""},
    {"NONE,\"Q1\",2,\"No\",0,0,4,0,0,0,0", 9, "Ineligible", ""},
    {"OFF,\"Q2\",1,\"Off\",5,0,0,0,0,0,0", 7, "Not in use", ""},
    {"TARGET,\"Q2\",2,\"Zero\",0,0,0,0,0,0,0", 6, "0", "0"},
    {"TARGET,\"Q2\",3,\"Full\",3,3,1,0,0,0,0", 5, "3", "0"},
    {"TARGET,\"Q2\",4,\"Likely\",4,1,0,2,0,1,0", 4, "4", "3"},
    {"TARGET,\"Q2\",5,\"Half\",10,5,0,0,0,0,0", 2, "10", "5"},
    {"TARGET,\"Q1\",1,\"Quarter\",8,2,0,0,0,0,0", 1, "8", "6"},
};

// The message takes the row as its wParam, so only the column and the buffer go in the structure.
// Text over 99 characters would be cut.
std::string ItemText(HWND list, int item, int column) {
    char text[100] = "";
    LVITEMA lv{};
    lv.iSubItem = column;
    lv.pszText = text;
    lv.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, item, (LPARAM)&lv);
    return text;
}

// The first column from top to bottom, which shows the order a sort has left.
std::vector<std::string> Column0(HWND list) {
    std::vector<std::string> out;
    int n = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < n; ++i)
        out.push_back(ItemText(list, i, 0));
    return out;
}

// Sends the dialog the notification a list view gives for a header click. SendMessage returns
// after the handler, so the new order can be read at once.
void ClickColumn(HWND dlg, HWND list, int column) {
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = list;
    nm.hdr.idFrom = IDD_LIST;
    nm.hdr.code = LVN_COLUMNCLICK;
    nm.iItem = -1;
    nm.iSubItem = column;
    SendMessageA(dlg, WM_NOTIFY, IDD_LIST, (LPARAM)&nm);
}

std::string DlgText(HWND dlg, int id) {
    char text[200] = "";
    GetDlgItemTextA(dlg, id, text, sizeof text);
    return text;
}

} // namespace

TEST(QuotaView, RowsImagesSortingAndTimer) {
    sample::Session s("quota_view");
    ASSERT_TRUE(s.ok);
    std::string file = kHeader;
    for (const Row& r : kRows)
        file += std::string(r.line) + "\r\n";
    WriteBytes(s.quotaPath, file);
    strcpy(s.dds->vovev.szQuotaFile, s.quotaPath.c_str());
    s.dds->vovev.bHasQuotas = 1;
    ASSERT_EQ(QuotaFileOpen(nullptr, &s.dds->vovev, 0, 1), 0);
    // Stands before the dialog is created, so that the count of 0 at the end covers its opening
    // too.
    BoxHost host;
    HWND dlg = CreateDialogParamA(GetModuleHandleA(nullptr), "QUOTAVIEWBOX", nullptr, DialogQuotaView,
                                  (LPARAM)&s.dds->vovev);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    HWND list = GetDlgItem(dlg, IDD_LIST);
    EXPECT_EQ(DlgText(dlg, IDD_FILENAME), s.quotaPath);
    EXPECT_EQ(DlgText(dlg, IDD_OLD), "");
    ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 10);
    const char* titles[] = {"Text",       "Wanted",     "Saved",    "Needed", "Finished", "Progress",
                            "Finished %", "Progress %", "Rejected", "Entry",  "Response"};
    for (int c = 0; c < 11; ++c) {
        char title[40] = "";
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT;
        col.pszText = title;
        col.cchTextMax = sizeof title;
        SendMessageA(list, LVM_GETCOLUMNA, c, (LPARAM)&col);
        EXPECT_STREQ(title, titles[c]);
    }
    // Nothing has been sorted yet, so row i of the list is still kRows[i].
    for (int i = 0; i < 10; ++i) {
        LVITEMA lv{};
        lv.mask = LVIF_IMAGE;
        lv.iItem = i;
        SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&lv);
        std::string name = ItemText(list, i, 0);
        EXPECT_EQ(lv.iImage, kRows[i].image) << name;
        EXPECT_EQ(ItemText(list, i, 1), kRows[i].wanted) << name;
        EXPECT_EQ(ItemText(list, i, 3), kRows[i].needed) << name;
    }
    EXPECT_EQ(ItemText(list, 3, 8), "4") << "Rejected of a NONE line";
    EXPECT_EQ(ItemText(list, 2, 8), "") << "no Rejected for ALL";
    EXPECT_EQ(ItemText(list, 9, 9), "Q1");
    EXPECT_EQ(ItemText(list, 9, 10), "1");
    // A list keeps an item's image index even with no image list attached, so the pictures need a
    // check of their own.
    EXPECT_NE(ImageList_GetImageCount((HIMAGELIST)SendMessageA(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0)), 0);

    // Needed, larger first, then smaller first: the lines with nothing to count stay last.
    ClickColumn(dlg, list, 3);
    EXPECT_EQ(Column0(list), (std::vector<std::string>{"North", "Quarter", "Half", "South", "Likely", "Full",
                                                       "Zero", "East", "No", "Off"}));
    // The second click on a column reverses it, kept as the column plus 100. Full and Zero both
    // need 0, but Zero wants nothing and so stays below the counted lines in either direction.
    // South and Likely tie at 3 and keep their file order both ways.
    ClickColumn(dlg, list, 3);
    EXPECT_EQ(s.dds->vovev.nQuotaSort, 103);
    EXPECT_EQ(Column0(list), (std::vector<std::string>{"Full", "South", "Likely", "Half", "Quarter", "North",
                                                       "Zero", "East", "No", "Off"}));
    ClickColumn(dlg, list, 0);
    EXPECT_EQ(Column0(list)[0], "North") << "file order";
    ClickColumn(dlg, list, 0);
    EXPECT_EQ(Column0(list)[0], "Quarter") << "reverse file order";
    ClickColumn(dlg, list, 9);
    EXPECT_EQ(s.dds->vovev.nQuotaSort, 100) << "Entry does not sort";

    // Another station counted: the timer refreshes a list with no row selected...
    std::string changed = ReadBytes(s.quotaPath);
    // Both strings are 12 characters long, so only the Saved digit changes: Needed becomes 10 - 9
    // = 1.
    changed.replace(changed.find("\"North\",10,2"), 12, "\"North\",10,9");
    ASSERT_TRUE(sample::WriteFileBytes(s.quotaPath, changed));
    SendMessageA(dlg, WM_TIMER, QUOTAVIEW_TIMER, 0);
    // The row is looked up by its text because the list is now in reverse file order.
    int north = -1;
    for (int i = 0; i < 10; ++i)
        if (ItemText(list, i, 0) == "North") north = i;
    ASSERT_GE(north, 0);
    EXPECT_EQ(ItemText(list, north, 3), "1");
    EXPECT_EQ(DlgText(dlg, IDD_OLD), "");
    EXPECT_EQ(Column0(list)[0], "Quarter") << "still sorted as chosen";
    // ...but not one with a row selected: it says the view is not current.
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, 2, (LPARAM)&state);
    changed.replace(changed.find("\"North\",10,9"), 12, "\"North\",10,3");
    ASSERT_TRUE(sample::WriteFileBytes(s.quotaPath, changed));
    SendMessageA(dlg, WM_TIMER, QUOTAVIEW_TIMER, 0);
    EXPECT_EQ(DlgText(dlg, IDD_OLD), "VIEW NOT CURRENT - use refresh button to update");
    // The file now gives 10 - 3 = 7, so the old 1 shows that the rows were left alone. The index
    // found earlier still holds for the same reason.
    EXPECT_EQ(ItemText(list, north, 3), "1");
    SendMessageA(dlg, WM_COMMAND, IDD_REFRESH, 0);
    EXPECT_EQ(DlgText(dlg, IDD_OLD), "");
    for (int i = 0; i < 10; ++i) {
        if (ItemText(list, i, 0) == "North") {
            EXPECT_EQ(ItemText(list, i, 3), "7");
        }
    }
    EXPECT_EQ(host.Count(), 0u);
    // The dialog was given a pointer into the session's data, so its window is destroyed before
    // the session goes out of scope.
    SendMessageA(dlg, WM_COMMAND, IDD_CLOSE, 0);
    DestroyWindow(dlg);
}
