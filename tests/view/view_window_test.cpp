#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "print_fixture.h"
#include "shell/shell_fixtures.h"
#include "support/box_host.h"
#include "view/view_text.h"
#include "view/view_window.h"
#include "view_ids.h"

using shelltest::FileExists;
using shelltest::PumpUntil;
using shelltest::Scratch;
using shelltest::WriteFileText;

namespace {

struct ViewWindowTest : ::testing::Test {
    Scratch dir{"view window"};
    HWND owner = nullptr;
    int32_t hints = 0;

    void SetUp() override {
        owner = CreateWindowA("STATIC", "view owner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
    }
    void TearDown() override {
        for (HWND w; (w = FindWindowA("ZARPO32View25.1", nullptr)) != nullptr;)
            DestroyWindow(w);
        DestroyWindow(owner);
    }
    HWND Open(const std::string& path, int kind) {
        const ViewPlaces places = {"C:\\prog", "", dir.dir.c_str(), dir.dir.c_str(), "", ""};
        HWND frame = ViewFile(owner, GetModuleHandleA(nullptr), kind, places, path.c_str(), &hints);
        if (frame)
            PumpUntil([&] { return ViewRecord(frame) && ViewRecord(frame)->hwndArea != nullptr; }, 5000);
        PumpUntil([] { return false; }, 100);
        return frame;
    }
    static std::wstring Clipboard() {
        std::wstring out;
        bool open = false;
        for (int i = 0; i < 50 && !(open = OpenClipboard(nullptr)); ++i)
            Sleep(100);
        if (!open) return L"<closed>";
        HANDLE h = GetClipboardData(CF_UNICODETEXT);
        if (h) {
            out = (const wchar_t*)GlobalLock(h);
            GlobalUnlock(h);
        }
        CloseClipboard();
        return out;
    }
};

} // namespace

TEST(ViewText, ScrollUnits) {
    struct Case {
        int lines, unit, max;
    } cases[] = {{0, 1, 0},        {1, 1, 0},        {10001, 1, 10000},
                 {10002, 2, 5000}, {25000, 4, 6249}, {100000, 16, 6249}};
    for (const Case& c : cases) {
        int unit, max;
        ViewScrollUnit(c.lines, &unit, &max);
        EXPECT_EQ(unit, c.unit) << c.lines;
        EXPECT_EQ(max, c.max) << c.lines;
    }
}

TEST(ViewText, OutsideCommandQuotesBoth) {
    EXPECT_EQ(ViewOutsideCommand("C:\\Tools\\ed.exe", "C:\\out\\a.txt"),
              "\"C:\\Tools\\ed.exe\" \"C:\\out\\a.txt\"");
    EXPECT_EQ(ViewOutsideCommand("C:\\Program Files\\ed.exe", "C:\\my out\\a b.txt"),
              "\"C:\\Program Files\\ed.exe\" \"C:\\my out\\a b.txt\"");
}

TEST(ViewText, SpreadsheetAndCsvCopies) {
    struct Case {
        const char* name;
        std::wstring in;
        std::wstring want;
        bool csv;
    } cases[] = {
        {"csv: commas outside quotes become tabs", L"a,\"b,c\",d\r\ne,f", L"a\t\"b,c\"\td\r\ne\tf", true},
        {"csv: a line break ends an open quote", L"\"a,b\r\nc,d", L"\"a,b\r\nc\td", true},
        {"TB", L"TB,12,Age\r\n", L"Table\t12\tAge\t\r\n", false},
        {"SZ TF IN give empty lines; short lines nothing", L"SZ,1,2\r\nTF,x\r\nin,y\r\nX\r\n",
         L"\r\n\r\n\r\n", false},
        {"quoted fields", L"RW,\"He said \"\"hi\"\"\",,5\r\n", L"\"He said \"\"hi\"\"\"\t\t5\t\r\n", false},
        {"other codes give fields 2 on", L"CL,,,Yes,No\r\n", L"\t\tYes\tNo\t\r\n", false},
    };
    for (const Case& c : cases) {
        std::wstring got = c.csv ? CsvToTabs(c.in.c_str(), (int)c.in.size())
                                 : TablesSpreadsheetText(c.in.c_str(), (int)c.in.size());
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(ViewText, SpssSyntaxOfATable) {
    std::wstring csv = L"TB,7,Owner's table\r\nHT,Answer\r\nVT,\"Group \"\"A\"\"\"\r\nCL,,,Yes,No\r\n"
                       L"RW,Men,,10,20\r\nRS,\"Women \"\"all\"\"\",,30,40\r\nTE\r\n";
    std::wstring want = L"title 'Table 7'.\r\n"
                        L"data list free/\r\nrow col cellv.\r\nvariable labels\r\n"
                        L"  col \"Answer\"\r\n  row \"Group \"\"A\"\"\"\r\n  cellv \"Cell value\".\r\n"
                        L"value labels\r\n  /col\r\n  1 \"Yes\"\r\n  2 \"No\"\r\n"
                        L"  /row\r\n  1 \"Men\"\r\n  2 \"Women \"\"all\"\"\"\r\n.\r\nbegin data\r\n"
                        L"1,1,10\r\n1,2,20\r\n2,1,30\r\n2,2,40\r\n.\r\nend data.\r\nweight by cellv.\r\n"
                        L"crosstabs table = row by col.\r\n\r\n";
    EXPECT_EQ(TablesSpssText(csv.c_str(), (int)csv.size()), want);
    // The title's apostrophes are doubled.
    std::wstring t = L"TB,Owner's\r\n";
    EXPECT_EQ(TablesSpssText(t.c_str(), (int)t.size()).substr(0, 26), L"title 'Table Owner''s'.\r\nd");
    // Without TE the row passes run to the end of the text.
    std::wstring open = L"CL,,,A\r\nRW,R1,,5\r\nRW,R2,,6";
    std::wstring got = TablesSpssText(open.c_str(), (int)open.size());
    EXPECT_NE(got.find(L"1,1,5\r\n2,1,6\r\n.\r\nend data."), std::wstring::npos)
        << std::string(got.begin(), got.end());
}

TEST_F(ViewWindowTest, RefusesEmptyAndMissingPaths) {
    BoxHost host({"O", "O"});
    const ViewPlaces none = {"", "", "", "", "", ""};
    EXPECT_EQ(ViewFile(owner, nullptr, 0, none, "", &hints), nullptr);
    std::string missing = dir.Path("none.txt");
    EXPECT_EQ(ViewFile(owner, nullptr, 0, none, missing.c_str(), &hints), nullptr);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_NE(host.Text(0).find("The view file name is missing"), std::string::npos);
    EXPECT_EQ(host.Text(1).substr(0, missing.size()), missing);
    EXPECT_NE(host.Text(1).find("could not be found"), std::string::npos);
}

TEST_F(ViewWindowTest, LongFileScrollsInUnitsOfFour) {
    std::string text;
    for (int i = 0; i < 25000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    std::string path = dir.Path("long.txt");
    WriteFileText(path, text);
    HWND frame = Open(path, 0);
    ASSERT_NE(frame, nullptr);
    char title[100];
    GetWindowTextA(frame, title, sizeof title);
    EXPECT_STREQ(title, "long.txt");
    VDS* v = ViewRecord(frame);
    ASSERT_TRUE(v->loaded);
    EXPECT_EQ(v->lineCount, 25000);
    EXPECT_EQ(v->scrollUnit, 4);
    EXPECT_EQ(v->vMax, 6249);
    int lo, hi;
    GetScrollRange(v->hwndArea, SB_VERT, &lo, &hi);
    EXPECT_EQ(hi, 6249);
    // Up at the first line changes nothing; the thumb at step 100 shows line 400 on top.
    SendMessageA(frame, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(v->firstLine, 0);
    SendMessageA(v->hwndArea, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 100), 0);
    EXPECT_EQ(v->firstLine, 400);
    EXPECT_EQ(GetScrollPos(v->hwndArea, SB_VERT), 100);
    SendMessageA(frame, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(v->firstLine, 401);
    SendMessageA(v->hwndArea, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(v->firstLine, 6249 * 4);
    SendMessageA(frame, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-120), 0);
    SendMessageA(frame, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-120), 0);
    EXPECT_EQ(v->firstLine, 24999);
    SendMessageA(frame, WM_COMMAND, IDM_VEXIT, 0);
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_TRUE(FileExists(path)); // kind 0 deletes nothing
}

// Ctrl+End shows the last line at the foot of the area and Ctrl+Home the first line, as the key state says
// while the keys arrive; Home and End alone still scroll sideways and leave the lines where they are.
TEST_F(ViewWindowTest, CtrlHomeAndCtrlEndGoToTheFirstAndLastLine) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "line " + std::to_string(i) + (i == 7 ? std::string(400, 'x') : "") + "\r\n";
    std::string path = dir.Path("lines.txt");
    WriteFileText(path, text);
    HWND frame = Open(path, 0);
    ASSERT_NE(frame, nullptr);
    VDS* v = ViewRecord(frame);
    ASSERT_TRUE(v->loaded);
    RECT area;
    GetClientRect(v->hwndArea, &area);
    int rows = area.bottom / v->lineHeight;
    ASSERT_GT(rows, 5);
    ASSERT_LT(rows, 300);
    BYTE keys[256];
    GetKeyboardState(keys);
    auto press = [&](int key, bool ctrl) {
        keys[VK_CONTROL] = keys[VK_LCONTROL] = ctrl ? 0x80 : 0;
        SetKeyboardState(keys);
        SendMessageA(frame, WM_KEYDOWN, key, 0);
    };
    press(VK_END, true);
    EXPECT_EQ(v->firstLine + rows, 300) << "the last line, 299, is the last whole row";
    EXPECT_EQ(v->hPos, 0);
    press(VK_HOME, true);
    EXPECT_EQ(v->firstLine, 0);
    press(VK_END, false);
    EXPECT_EQ(v->firstLine, 0);
    EXPECT_GT(v->hPos, 0);
    EXPECT_EQ(GetScrollPos(v->hwndArea, SB_HORZ), v->hPos);
    press(VK_HOME, false);
    EXPECT_EQ(v->hPos, 0);
    keys[VK_CONTROL] = keys[VK_LCONTROL] = 0;
    SetKeyboardState(keys);
    SendMessageA(frame, WM_COMMAND, IDM_VEXIT, 0);
}

TEST_F(ViewWindowTest, ClosingARunViewDeletesItsRunFiles) {
    const char* files[] = {"quick012 Tables.txt", "quick012.stp", "quick012 Log.txt", "quick012 Contents.txt",
                           "quick012 Tables.csv"};
    struct Case {
        const char* name;
        int kind;
        int command;
        std::vector<bool> left; // per file, after closing
    } cases[] = {
        {"exit", 1, IDM_VEXIT, {false, false, false, false, false}},
        {"preserve", 1, IDM_VPRESERVE, {true, false, false, true, true}},
        {"preserve all", 1, IDM_VPRESALL, {true, true, true, true, true}},
        {"kind 0", 0, IDM_VEXIT, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        for (const char* f : files)
            WriteFileText(dir.Path(f), "x\r\n");
        HWND frame = Open(dir.Path(files[0]), c.kind);
        ASSERT_NE(frame, nullptr) << c.name;
        HMENU menu = GetMenu(frame);
        char item[80] = "";
        GetMenuStringA(menu, 0, item, sizeof item, MF_BYPOSITION);
        EXPECT_STREQ(item, "ZARPO View window");
        // The run output's menu offers the preserve commands.
        EXPECT_EQ(GetMenuState(menu, IDM_VPRESERVE, MF_BYCOMMAND) != (UINT)-1, c.kind == 1) << c.name;
        SendMessageA(frame, WM_COMMAND, c.command, 0);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(FileExists(dir.Path(files[i])), c.left[i]) << c.name << " " << files[i];
    }
    // Other names keep their files; rdata reports lose their script and log either way.
    std::vector<std::string> r = ViewRunFiles("C:\\p\\rdata004 Report.csv", 1);
    EXPECT_EQ(r, (std::vector<std::string>{"C:\\p\\rdata004.stp", "C:\\p\\rdata004 Log.txt"}));
    EXPECT_TRUE(ViewRunFiles("C:\\p\\quickABC Tables.txt", 2).empty());
    EXPECT_TRUE(ViewRunFiles("C:\\p\\quick001 Tables.txt", 0).empty());
}

// The toolbar, left to right (image and command, -1 and 0 for a separator): Exit for a file kept, Discard
// and Preserve for run output.
TEST_F(ViewWindowTest, ToolbarButtonsByKind) {
    using Buttons = std::vector<std::pair<int, int>>;
    const Buttons tail = {{-1, 0},  {3, 224}, {-1, 0},  {4, 112}, {5, 220},
                          {6, 221}, {-1, 0},  {7, 222}, {-1, 0},  {8, 223}};
    struct Case {
        int kind;
        Buttons head;
    } cases[] = {{0, {{-1, 0}, {0, 111}}}, {1, {{-1, 0}, {1, 113}, {2, 217}}}};
    for (const Case& c : cases) {
        std::string path = dir.Path("bar" + std::to_string(c.kind) + ".txt");
        WriteFileText(path, "x\r\n");
        HWND frame = Open(path, c.kind);
        ASSERT_NE(frame, nullptr) << c.kind;
        HWND bar = ViewRecord(frame)->hwndToolbar;
        Buttons shown;
        int n = (int)SendMessageA(bar, TB_BUTTONCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            TBBUTTON b{};
            SendMessageA(bar, TB_GETBUTTON, i, (LPARAM)&b);
            if (b.fsStyle & BTNS_SEP)
                shown.push_back({-1, 0});
            else
                shown.push_back({b.iBitmap, b.idCommand});
        }
        Buttons expected = c.head;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(shown, expected) << c.kind;
        SendMessageA(frame, WM_COMMAND, IDM_VEXIT, 0);
    }
}

TEST_F(ViewWindowTest, EmptyFileGives134Then115AndWaits) {
    std::string path = dir.Path("empty.txt");
    WriteFileText(path, "");
    BoxHost host({"O", "O"});
    HWND frame = Open(path, 0);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_NE(host.Text(0).find("completely empty"), std::string::npos);
    EXPECT_NE(host.Text(1).find("Unable to open the file shown above"), std::string::npos);
    EXPECT_EQ(host.Text(1).substr(0, path.size()), path);
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_FALSE(ViewRecord(frame)->loaded);
}

TEST_F(ViewWindowTest, CopiesTextSpreadsheetAndSpss) {
    std::string text = "Report line \xc2\xa3 1\r\n\r\n  last line";
    std::string path = dir.Path("quick001 Tables.txt");
    WriteFileText(path, "\xef\xbb\xbf" + text);
    WriteFileText(dir.Path("quick001 Tables.csv"), "TB,1,Age\r\nCL,,,Yes,No\r\nRW,Men,,10,20\r\nTE\r\n");
    HWND frame = Open(path, 0);
    ASSERT_NE(frame, nullptr);
    VDS* v = ViewRecord(frame);
    {
        BoxHost host({"O"});
        SendMessageA(frame, WM_COMMAND, IDM_VCOPYTEXT, 0);
        EXPECT_EQ(Clipboard(), L"Report line \u00a3 1\r\n\r\n  last line");
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("word processor"), std::string::npos);
    }
    {
        // SPSS: the CSV beside the view is read, the view shows its own file again; No stops the hints.
        BoxHost host({"N"});
        SendMessageA(frame, WM_COMMAND, IDM_VCOPYSPSS, 0);
        EXPECT_EQ(Clipboard().substr(0, 17), L"title 'Table 1'.\r");
        EXPECT_NE(Clipboard().find(L"1,2,20"), std::wstring::npos);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("open SPSS"), std::string::npos);
        EXPECT_STREQ(v->szPath, path.c_str());
        EXPECT_EQ(std::wstring(v->text, v->textLength), L"Report line \u00a3 1\r\n\r\n  last line");
        EXPECT_EQ(hints, 1);
    }
    {
        BoxHost host; // the shared hint flag: no question 260 now
        SendMessageA(frame, WM_COMMAND, IDM_VCOPYSPREAD, 0);
        EXPECT_EQ(Clipboard(), L"Table\t1\tAge\t\r\n\t\tYes\tNo\t\r\nMen\t\t10\t20\t\r\n\r\n");
        EXPECT_EQ(host.Count(), 0u);
    }
    {
        // No CSV beside the file: 376, then 253; No copies nothing.
        DeleteFileA(dir.Path("quick001 Tables.csv").c_str());
        BoxHost host({"O", "N"});
        SendMessageA(frame, WM_COMMAND, IDM_VCOPYSPREAD, 0);
        ASSERT_EQ(host.Count(), 2u);
        EXPECT_NE(host.Text(0).find("quick001 Tables.csv"), std::string::npos);
        EXPECT_NE(host.Text(1).find("no CSV file available"), std::string::npos);
        EXPECT_NE(Clipboard().find(L"Table\t1"), std::wstring::npos);
    }
}

TEST_F(ViewWindowTest, PsppRunsTheCopiedSyntax) {
    std::string path = dir.Path("quick002 Tables.txt");
    WriteFileText(path, "Table 1\r\n");
    WriteFileText(dir.Path("quick002 Tables.csv"),
                  "TB,Owner's 1,Age\r\nHT,Answer\r\nVT,Group\r\nCL,,,Yes,No\r\n"
                  "RW,\"Men \"\"all\"\"\",,10,20\r\nRW,Women,,30,40\r\nTE\r\n");
    HWND frame = Open(path, 0);
    ASSERT_NE(frame, nullptr);
    {
        BoxHost host({"Y"});
        SendMessageA(frame, WM_COMMAND, IDM_VCOPYSPSS, 0);
    }
    std::wstring syntax = Clipboard();
    ASSERT_NE(syntax.find(L"  1 \"Men \"\"all\"\"\""), std::wstring::npos);
    int n = WideCharToMultiByte(CP_UTF8, 0, syntax.c_str(), (int)syntax.size(), nullptr, 0, nullptr, nullptr);
    std::string utf8(n, 0);
    WideCharToMultiByte(CP_UTF8, 0, syntax.c_str(), (int)syntax.size(), utf8.data(), n, nullptr, nullptr);
    std::string sps = dir.Path("copy.sps"), out = dir.Path("copy.txt");
    WriteFileText(sps, utf8);
    ASSERT_TRUE(printtest::RunUnix("pspp -O format=txt -o '" + printtest::UnixPath(out) + "' '" +
                                       printtest::UnixPath(sps) + "'",
                                   dir.dir));
    std::string listing = shelltest::ReadFileText(out);
    // The crosstab: the four counts in their rows, the label with its double quotes intact.
    EXPECT_NE(listing.find("Men \"all\" Count|10.00|20.00|"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Women     Count|30.00|40.00|"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("error"), std::string::npos) << listing;
}
