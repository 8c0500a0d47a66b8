// The view options dialog driven for real, and the answer list of the call dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ads.h"
#include "datawindow/layout_support.h"
#include "datawindow/view_options.h"
#include "datawindow_ids.h"
#include "questionnaire/project.h"
#include "records/items.h"
#include "records/record_io.h"
#include "records/records_support.h"
#include "records/system_entries.h"
#include "support/box_host.h"
#include "support/file_box_again.h"
#include "telephone/call_lists.h"
#include "support/session_items.h"

using layouttest::Shown;
using layouttest::TestWindow;

namespace {

// The data window's controls over a session of the answers questionnaire.
class ViewSession : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(
            LoadMasterText(dir_, "answers.zdf", MasterFixtureText("tests/datawindow/fixtures/answers.zdf")));
        SetProgramKind(31);
        projset.bHideNumbers = 0;
        DDS* dds = w_.dds;
        BoxHost host;
        int n = LoadSessionItems(dds);
        ASSERT_GE(n, 0);
        ASSERT_EQ(host.Count(), 0u);
        dds->bInput = 1;
        dds->vovev.nVovevType = VOVEV_PAPER;
        dds->vovev.nSerialMethod = SERIAL_REMEMBER;
        RoutingOf(dds)->nItemsListed = n;
    }
    void TearDown() override {
        DDS* dds = w_.dds;
        if (dds->hglbVerbatim) GlobalFree(dds->hglbVerbatim);
        FreeSessionItems(dds);
        projset.bHideNumbers = 0;
    }
    int Item(const char* name) {
        for (int i = 0; i < w_.dds->nPdsAll; ++i)
            if (strcmp(w_.dds->pdsAll[i].szName, name) == 0) return i;
        ADD_FAILURE() << name;
        return 0;
    }
    unsigned char* Slot(const char* name) {
        return w_.dds->lpValues + w_.dds->pdsAll[Item(name)].nValueOffset;
    }
    template <typename T> void Put(const char* name, T v) {
        memcpy(Slot(name), &v, sizeof v);
        w_.dds->pdsAll[Item(name)].nState = 3;
    }
    void PutText(const char* name, const char* text) {
        strcpy((char*)Slot(name), text);
        w_.dds->pdsAll[Item(name)].nState = 3;
    }

    // Runs DataViewOptions while another thread drives the dialog; gives its result.
    int RunViewOptions(const std::function<void(HWND)>& drive) {
        std::atomic<bool> found{false};
        std::thread driver([&] {
            HWND box = nullptr;
            for (int i = 0; i < 6000 && box == nullptr; ++i) {
                box = FindWindowA("#32770", "ZARPO - view options for data");
                if (box != nullptr && !IsWindowVisible(box)) box = nullptr;
                if (box == nullptr) Sleep(10);
            }
            if (box == nullptr) return;
            found = true;
            drive(box);
        });
        int result = DataViewOptions(w_.hwnd, w_.dds);
        driver.join();
        EXPECT_TRUE(found);
        return result;
    }

    ScratchDir dir_{"view_options"};
    TestWindow w_;
};

void Click(HWND box, int id) {
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(box, id));
}
// Ticks or clears a check box as the operator would.
void Tick(HWND box, int id, bool on) {
    SendDlgItemMessageA(box, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    Click(box, id);
}
bool Ticked(HWND box, int id) {
    return SendDlgItemMessageA(box, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}
bool Enabled(HWND box, int id) {
    return IsWindowEnabled(GetDlgItem(box, id)) != FALSE;
}
std::vector<std::string> ComboItems(HWND box) {
    std::vector<std::string> items;
    int n = (int)SendDlgItemMessageA(box, IDD_ENTRYLIST, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        char text[64] = "";
        SendDlgItemMessageA(box, IDD_ENTRYLIST, CB_GETLBTEXT, i, (LPARAM)text);
        items.push_back(text);
    }
    return items;
}
std::string ComboSelection(HWND box) {
    int sel = (int)SendDlgItemMessageA(box, IDD_ENTRYLIST, CB_GETCURSEL, 0, 0);
    if (sel < 0) return "";
    char text[64] = "";
    SendDlgItemMessageA(box, IDD_ENTRYLIST, CB_GETLBTEXT, sel, (LPARAM)text);
    return text;
}
void ChooseEntry(HWND box, const char* name) {
    HWND combo = GetDlgItem(box, IDD_ENTRYLIST);
    SendMessageA(combo, CB_SELECTSTRING, (WPARAM)-1, (LPARAM)name);
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDD_ENTRYLIST, CBN_SELCHANGE), (LPARAM)combo);
}

} // namespace

TEST_F(ViewSession, BoxesFollowTheOptionsAndListOffClearsFiltersAndVariables) {
    DDS* dds = w_.dds;
    dds->bShowList = 0;
    dds->bShowFilters = dds->bShowVariables = 1;
    dds->bHistory = dds->bToolbar = dds->bAssumeNone = 1;
    dds->bMenu = 0;
    bool filterEnabled = true, historyTicked = false, menuTicked = true, enabledAfterList = false;
    int result = RunViewOptions([&](HWND box) {
        filterEnabled = Enabled(box, IDD_SHOWFILTER) || Enabled(box, IDD_SHOWVARIABLE);
        historyTicked =
            Ticked(box, IDD_SHOWHISTORY) && Ticked(box, IDD_ASSUMEEMPTY) && Ticked(box, IDD_SHOWTOOL);
        menuTicked = Ticked(box, IDD_SHOWMENU);
        Tick(box, IDD_SHOWLIST, true);
        enabledAfterList = Enabled(box, IDD_SHOWFILTER) && Enabled(box, IDD_SHOWVARIABLE);
        Tick(box, IDD_SHOWLIST, false);
        Tick(box, IDD_SHOWHISTORY, false);
        Tick(box, IDD_SHOWMOUSE, true);
        Click(box, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(filterEnabled);
    EXPECT_TRUE(historyTicked);
    EXPECT_FALSE(menuTicked);
    EXPECT_TRUE(enabledAfterList);
    EXPECT_EQ(dds->bShowList, 0);
    EXPECT_EQ(dds->bShowFilters, 0);
    EXPECT_EQ(dds->bShowVariables, 0);
    EXPECT_EQ(dds->bHistory, 0);
    EXPECT_EQ(dds->bUpDown, 1);
    EXPECT_EQ(dds->bToolbar, 1);
    EXPECT_EQ(dds->bAssumeNone, 1);
    // The window is laid out again with the new options.
    EXPECT_TRUE(Shown(w_.st->hwndMoveUp));
    EXPECT_FALSE(Shown(w_.st->hwndHistory));
    EXPECT_TRUE(Shown(w_.st->hwndToolbar));
}

TEST_F(ViewSession, StartAtComboListsEntriesAndSetsTheStartEntryAtOnce) {
    DDS* dds = w_.dds;
    dds->bShowList = 1;
    std::vector<std::string> first, withFilters;
    int result = RunViewOptions([&](HWND box) {
        first = ComboItems(box);
        Tick(box, IDD_SHOWFILTER, true);
        withFilters = ComboItems(box);
        ChooseEntry(box, "Q4");
        Click(box, IDCANCEL);
    });
    EXPECT_EQ(result, -1);
    // System entries, filters, variables and display entries are left out while not shown.
    const std::vector<std::string> entries = {"{default}", "Q1", "Q2", "Q3",     "Q4",         "Q5",
                                              "Q7",        "Q8", "Q9", "TELNUM", "Encrypt_Key"};
    EXPECT_EQ(first, entries);
    std::vector<std::string> expected = entries;
    expected.insert(expected.begin() + 3, "F1");
    EXPECT_EQ(withFilters, expected);
    // Both took effect at once and stay after Cancel.
    EXPECT_STREQ(w_.st->szStartEntry, "Q4");
    EXPECT_EQ(dds->bShowFilters, 1);

    // The start entry is selected again whatever its case; "{default}" empties it.
    strcpy(w_.st->szStartEntry, "q4");
    dds->bShowVariables = 1;
    RoutingOf(dds)->bShowDisplay = 1;
    std::string selected;
    std::vector<std::string> all;
    result = RunViewOptions([&](HWND box) {
        selected = ComboSelection(box);
        all = ComboItems(box);
        ChooseEntry(box, "{default}");
        Click(box, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(selected, "Q4");
    EXPECT_NE(std::find(all.begin(), all.end(), "V1"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "SHOW"), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), "ZZZEND"), all.end());
    EXPECT_STREQ(w_.st->szStartEntry, "");
}

TEST_F(ViewSession, IssuedSerialsGreyTheStartAtCombo) {
    w_.dds->vovev.nSerialMethod = SERIAL_ISSUE;
    strcpy(w_.st->szStartEntry, "Q1");
    bool enabled = true;
    size_t count = 99;
    int result = RunViewOptions([&](HWND box) {
        enabled = Enabled(box, IDD_ENTRYLIST);
        count = ComboItems(box).size();
        Click(box, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(count, 0u);
    EXPECT_STREQ(w_.st->szStartEntry, "");
}

TEST_F(ViewSession, NoneOptionIsGreyForCapiInputAndClosingCountsAsOk) {
    w_.dds->vovev.nVovevType = VOVEV_CAPI;
    w_.dds->bNoneOption = 1;
    bool enabled = true, ticked = true;
    int result = RunViewOptions([&](HWND box) {
        enabled = Enabled(box, IDD_SHOWEMPTY);
        ticked = Ticked(box, IDD_SHOWEMPTY);
        Tick(box, IDD_HOLD, true);
        SendMessageA(box, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(ticked);
    EXPECT_EQ(w_.dds->bNoneOption, 0);
    EXPECT_EQ(w_.dds->bHoldQuestions, 1);
}

TEST_F(ViewSession, ChosenFontsApplyOnOkOnly) {
    DataWindowState* st = w_.st;
    HFONT before[DWFONT_COUNT];
    LOGFONTW lfBefore[DWFONT_COUNT];
    for (int f = 0; f < DWFONT_COUNT; ++f) {
        before[f] = st->hFont[f];
        lfBefore[f] = st->lfFont[f];
    }
    auto change = [st](HWND) {
        st->lfWork[DWFONT_RESPONSE].lfHeight = -30;
        st->lfWork[DWFONT_INFO].lfHeight = -24;
        st->crQuestionWork = RGB(0, 0, 200);
    };
    // Cancel after changing only fonts leaves every font as it was.
    int result = RunViewOptions([&](HWND box) {
        change(box);
        Click(box, IDCANCEL);
    });
    EXPECT_EQ(result, -1);
    for (int f = 0; f < DWFONT_COUNT; ++f) {
        EXPECT_EQ(st->hFont[f], before[f]) << f;
        EXPECT_EQ(memcmp(&st->lfFont[f], &lfBefore[f], sizeof(LOGFONTW)), 0) << f;
    }
    EXPECT_NE(st->crQuestion, RGB(0, 0, 200));

    result = RunViewOptions([&](HWND box) {
        change(box);
        Click(box, IDOK);
    });
    EXPECT_EQ(result, 0);
    // The response font takes a negative height as a cell height; the information font keeps it.
    EXPECT_EQ(st->lfFont[DWFONT_RESPONSE].lfHeight, 30);
    EXPECT_EQ(st->tmFont[DWFONT_RESPONSE].tmHeight, 30);
    EXPECT_EQ(st->lfFont[DWFONT_INFO].lfHeight, -24);
    EXPECT_GT(st->tmFont[DWFONT_INFO].tmHeight, 24);
    EXPECT_EQ(st->hFont[DWFONT_QUESTION], before[DWFONT_QUESTION]);
    EXPECT_EQ(st->crQuestion, RGB(0, 0, 200));
    // Set on the controls and laid out with the new metrics.
    EXPECT_EQ((HFONT)SendMessageA(st->hwndRespList, WM_GETFONT, 0, 0), st->hFont[DWFONT_RESPONSE]);
    EXPECT_EQ((HFONT)SendMessageA(st->hwndStatus[0], WM_GETFONT, 0, 0), st->hFont[DWFONT_INFO]);
    const TEXTMETRICW& info = st->tmFont[DWFONT_INFO];
    RECT r;
    GetWindowRect(st->hwndStatus[0], &r);
    EXPECT_EQ(r.bottom - r.top, info.tmHeight + info.tmExternalLeading + 2 * GetSystemMetrics(SM_CYBORDER));
    EXPECT_EQ(GetObjectType(before[DWFONT_RESPONSE]), 0u); // the old font is deleted
}

namespace {

// A parent window with the call dialogs' answer list (id 1252).
struct AnswerList {
    HWND parent, list;
    AnswerList() {
        parent = CreateWindowExA(0, layouttest::TestClass(), "Answers", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | LBS_USETABSTOPS, 0, 0, 300, 200, parent,
                               (HMENU)(INT_PTR)1252, GetModuleHandleA(nullptr), nullptr);
    }
    ~AnswerList() { DestroyWindow(parent); }
    std::vector<std::wstring> Lines() const {
        std::vector<std::wstring> lines;
        int n = (int)SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            std::wstring t(SendMessageW(list, LB_GETTEXTLEN, i, 0) + 1, L'\0');
            SendMessageW(list, LB_GETTEXT, i, (LPARAM)t.data());
            t.resize(wcslen(t.c_str()));
            lines.push_back(t);
        }
        return lines;
    }
    int Selected() const { return (int)SendMessageW(list, LB_GETCURSEL, 0, 0); }
};

std::wstring W(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

} // namespace

TEST_F(ViewSession, AnswerListWithoutAnswers) {
    AnswerList a;
    Put<int32_t>("ZZZEND", 1); // a system entry's answer is never listed
    ASSERT_EQ(RecordDataListFill(a.parent, w_.dds), 0);
    EXPECT_EQ(a.Lines(), std::vector<std::wstring>{L"{no data so far for this serial}"});
    EXPECT_EQ(a.Selected(), 0);
}

TEST_F(ViewSession, AnswerListShowsEachAnswerAndHidesNumbersAndKeys) {
    DDS* dds = w_.dds;
    Put<int32_t>("Q1", 2);
    Slot("Q2")[0] = 0x01 | 0x04 | 0x08; // Apple, Cherry, Damson
    dds->pdsAll[Item("Q2")].nState = 3;
    Put<double>("Q3", 2.5);
    Put<int64_t>("Q4", 42);
    PutText("Q5", "hello");
    Put<int32_t>("Q8", 20260302);
    Put<int32_t>("Q9", 134500);
    Put<double>("V1", 5.0); // variables are not listed
    PutText("TELNUM", "0123456");
    PutText("Encrypt_Key", "secret key");
    Put<int32_t>("ZZZEND", 1);
    // The verbatim text store with one UTF-16 text at offset 0.
    const wchar_t verbatim[] = L"Gr\u00fc\u00dfe \u4e16\u754c";
    dds->hglbVerbatim = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 256);
    memcpy(GlobalLock(dds->hglbVerbatim), verbatim, sizeof verbatim);
    GlobalUnlock(dds->hglbVerbatim);
    dds->nVerbatimAlloc = 128;
    Put<int32_t>("Q7", 0);

    char date[200] = "", time[200] = "";
    DateTimeText(nullptr, dds, 1, 20260302, date, sizeof date, nullptr);
    DateTimeText(nullptr, dds, 2, 134500, time, sizeof time, nullptr);
    ASSERT_NE(date[0], 0);

    struct Case {
        int projectHides;
        const char* telnum;
    };
    for (Case c : {Case{0, "0123456"}, Case{1, "NOT SHOWN"}}) {
        SCOPED_TRACE(c.projectHides);
        projset.bHideNumbers = c.projectHides;
        AnswerList a;
        ASSERT_EQ(RecordDataListFill(a.parent, dds), 0);
        std::vector<std::wstring> expected = {L"Q1 \tTwo",
                                              L"Q2 \tApple",
                                              L"..... \tCherry",
                                              L"..... \tDamson",
                                              L"Q3 \t2.5",
                                              L"Q4 \t42",
                                              L"Q5 \thello",
                                              std::wstring(L"Q7 \t") + verbatim,
                                              W(std::string("Q8 \t") + date),
                                              W(std::string("Q9 \t") + time),
                                              W(std::string("TELNUM \t") + c.telnum),
                                              L"Encrypt_Key \tNOT SHOWN"};
        EXPECT_EQ(a.Lines(), expected);
        // The first telephone number's line is selected.
        EXPECT_EQ(a.Selected(), 10);
    }

    // A blank key is shown as it is.
    projset.bHideNumbers = 0;
    PutText("Encrypt_Key", "   ");
    PutText("TELNUM", "");
    AnswerList a;
    RecordDataListFill(a.parent, dds);
    std::vector<std::wstring> lines = a.Lines();
    EXPECT_EQ(lines.back(), L"Encrypt_Key \t   ");
    EXPECT_EQ(a.Selected(), 0);
}

TEST_F(ViewSession, FontButtonOpensTheChooserOnTheWorkingFont) {
    DataWindowState* st = w_.st;
    std::string chooserTitle;
    int result = RunViewOptions([&](HWND box) {
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDD_FONTRESP, BN_CLICKED),
                     (LPARAM)GetDlgItem(box, IDD_FONTRESP));
        HWND chooser = nullptr;
        for (int i = 0; i < 3000 && chooser == nullptr; ++i) {
            chooser = FindWindowExA(nullptr, nullptr, "#32770", nullptr);
            // Only the chooser this box opened: other test programs share the display.
            while (chooser != nullptr &&
                   (chooser == box || !IsWindowVisible(chooser) || GetWindow(chooser, GW_OWNER) != box))
                chooser = FindWindowExA(nullptr, chooser, "#32770", nullptr);
            if (chooser == nullptr) Sleep(10);
        }
        if (chooser == nullptr) return;
        char title[64] = "";
        GetWindowTextA(chooser, title, sizeof title);
        chooserTitle = title;
        // Size 14 points, then OK in the chooser (again while it stays up idle: one still setting
        // itself up under load may drop it) and in the view options.
        for (int again = 0; again < 5 && (again == 0 || FileBoxAgain::Idle(chooser)); ++again) {
            HWND size = GetDlgItem(chooser, 0x472);
            SendMessageA(size, CB_SELECTSTRING, (WPARAM)-1, (LPARAM) "14");
            SendMessageA(chooser, WM_COMMAND, MAKEWPARAM(0x472, CBN_SELCHANGE), (LPARAM)size);
            SendMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         (LPARAM)GetDlgItem(chooser, IDOK));
            for (int i = 0; i < (again == 0 ? 500 : 200) && IsWindow(chooser); ++i)
                Sleep(10);
        }
        Click(box, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(chooserTitle.empty());
    // The chosen size arrives as a cell height.
    EXPECT_EQ(st->lfFont[DWFONT_RESPONSE].lfHeight, MulDiv(14, st->nPixelsPerInchY, 72));
    EXPECT_EQ((HFONT)SendMessageA(st->hwndRespList, WM_GETFONT, 0, 0), st->hFont[DWFONT_RESPONSE]);
}
