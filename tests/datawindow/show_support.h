// A small questionnaire loaded into a session, with the entry controls on a plain test window.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "routing/conditions_eval.h"
#include "datawindow/entry/show_entry.h"
#include "routing/entry_order.h"
#include "datawindow/window_state.h"
#include "records/data_files.h"
#include "records/items.h"
#include "records/locations.h"
#include "records/records_support.h"
#include "records/system_entries.h"
#include "support/box_host.h"
#include "support/session_items.h"
#include "datawindow/entry/entry_texts.h"

// Loads a small questionnaire, written here as master text, into a session and replaces the data
// window by a hidden window with plain controls. SetUp loads the items, allocates the value
// buffers, fills the entry list and then creates the controls. Tests write answers straight into
// the value slots, call ShowRow to run ShowEntry, and read the outcome back from the controls
// through the helpers. The expected texts, positions and row orders in the tests follow from this
// text, so a change to an entry here changes what they must expect.
inline const char* ShowFixtureText() {
    return "C Q [Show] Showing entries\r\n"
           "C L 100\r\n"
           "C S 1L5\r\n"
           "Q B\r\nQ [NAME] Your name\r\nT C\r\nL 6L10\r\nS E U\r\nQ E\r\n"
           "Q B\r\nQ [Q1] Which colour, [NAME]?\r\nX I 1 Pick one colour\r\nT S\r\nL 16L0\r\n"
           "R Red\r\nR Green\r\nR Blue\r\nQ E\r\n"
           "Q B\r\nQ [Q2] Which fruits?\r\nT M\r\nL 20L0\r\nS E R\r\nR Apple\r\nR Pear\r\nR Plum\r\nT F\r\n"
           "R None of these\r\nT D\r\nQ E\r\n"
           "Q B\r\nQ [Q3] Weight\r\nT W\r\nL 30L8\r\nS D 2\r\nQ E\r\n"
           "Q B\r\nQ [Q4] Age\r\nT I\r\nL 40L3\r\nS E V 18<>99 0\r\nQ E\r\n"
           "Q B\r\nQ [SHOW] Thanks [NAME], serial [SERIAL]\r\nT T\r\nQ E\r\n"
           "Q B\r\nQ [Q7] Comments on [NAME]\r\nX C [CODED]\r\nT V\r\nQ E\r\n"
           "Q B\r\nQ [Q8] Date\r\nT Y\r\nL 44L8\r\nQ E\r\n"
           "Q B\r\nQ [Q9] Time\r\nT H\r\nL 52L6\r\nQ E\r\n"
           "Q B\r\nQ [Q11] Pet\r\nT S\r\nL 60L0\r\nR Dog\r\nR Other\r\nX Q [NAME]\r\n"
           "R Unsure\r\nT U\r\nQ E\r\n"
           "Q B\r\nQ [Q12] Fruit liked most\r\nT S\r\nL 92L0\r\nB R T [Q2]\r\nR Apple\r\nR Pear\r\nR "
           "Plum\r\nQ E\r\n"
           "G B [G1] Rate these\r\nG Q\r\nQ [G1a] First question\r\nT S\r\nL 64L0\r\n"
           "E Element one\r\nE Element two\r\nG R\r\nR Good\r\nR Bad\r\nG E\r\n"
           "F B\r\nF [F1] Likes red\r\nY Q1/1\r\nF E\r\n"
           "V B\r\nV [V1] Colour group\r\nT S\r\nR Warm\r\nY Q1/1\r\nR Cool\r\nY Q1/2..3\r\nV E\r\n"
           "Q B\r\nQ [Q10] Marked responses\r\nT S\r\nL 70L0\r\nR Plain\r\nR Not in input\r\nT S\r\n"
           "R Never listed\r\nT R\r\nR Hidden two\r\nT P\r\nR Only when red\r\nB [F1]\r\n"
           "Q E\r\n"
           "Q B\r\nQ [C1] Copied colour\r\nT S\r\nL 76L0\r\nS E A [Q1]\r\nR Red\r\nR Green\r\nR Blue\r\nQ "
           "E\r\n"
           "Q B\r\nQ [C2] Fixed text\r\nT C\r\nL 80L5\r\nS E Y Hello\r\nQ E\r\n"
           "Q B\r\nQ [C3] Picked fruits\r\nT M\r\nL 86L0\r\nS E P [Q4]\r\nR Apple\r\nR Pear\r\nT R\r\nR "
           "Plum\r\n"
           "R Fig\r\nR Kiwi\r\nQ E\r\n"
           "Z\r\n";
}

// Each test gets its own session. The pointers start as null and are set as loading goes on, which
// lets TearDown cope with a SetUp that stopped at an ASSERT.
class ShowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(LoadMasterText(dir_, "show.zdf", ShowFixtureText()));
        SetProgramKind(31);
        dds_ = (DDS*)calloc(1, sizeof(DDS));
        BoxHost host;
        // Starts at -1 so that the check below fails if the callback never runs.
        int scanned = -1;
        ASSERT_GE(LoadSessionItems(dds_,
                                   [&](int) {
                                       int locations = CountDataLocations(nullptr, dds_);
                                       // The array must exist before the scan, so the locations
                                       // are counted first. At least one element is allocated, as
                                       // calloc of zero elements may return null.
                                       dds_->Locations = (int32_t*)calloc(locations > 0 ? locations : 1,
                                                                          sizeof(DataLocation));
                                       scanned = ScanDataLocations(nullptr, dds_);
                                   }),
                  0);
        ASSERT_EQ(scanned, 0);
        ASSERT_EQ(DataBuffersAlloc(nullptr, dds_), 0);
        dds_->bInput = 1;
        dds_->nMode = 2;
        dds_->bShowFilters = 1;
        dds_->bShowVariables = 1;
        dds_->key.nSerial = 4711;
        GetLocalTime(&dds_->stRecord);
        rs_ = RoutingOf(dds_);
        rs_->bShowDisplay = 1;
        // Runs after the two show flags are set, so that the filter F1 and the variable V1 get
        // rows of their own.
        EntryListFill(nullptr, dds_);
        ASSERT_EQ(host.Count(), 0u);
        dds_->pfnVerbatimQuestion = VerbatimQuestion;
        w_ = DataWindowOf(dds_);
        w_->bRecordActive = 1;
        MakeWindow();
    }
    void TearDown() override {
        if (dds_ == nullptr) return;
        if (hwnd_ != nullptr) DestroyWindow(hwnd_);
        if (w_ != nullptr && w_->RespOrder.pItems != nullptr)
            GetRandomList(nullptr, RANDOM_FREE, &w_->RespOrder);
        // Both Forget calls come before dds_ is freed, since they find their state through it. The
        // window is already gone by then, so no control outlives the state that refers to it.
        DataWindowForget(dds_);
        RoutingForget(dds_);
        if (dds_->hglbVerbatim) GlobalFree(dds_->hglbVerbatim);
        if (dds_->hglbRespAllText) GlobalFree(dds_->hglbRespAllText);
        free(dds_->Locations);
        free(dds_->lpVerify);
        free(dds_->lpOutput);
        FreeSessionItems(dds_);
        free(dds_);
    }

    // The panel controls the data window has, on a plain window.
    void MakeWindow() {
        // The date class has to be registered before a date picker can be created; the entry code
        // makes the picker, as it is not among the controls below.
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_DATE_CLASSES};
        InitCommonControlsEx(&icc);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ShowEntryTest";
        // Registering again for a later test fails because the class exists already; the result is
        // ignored and CreateWindowA uses the first registration.
        RegisterClassA(&wc);
        hwnd_ = CreateWindowA("ShowEntryTest", "Show", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                              wc.hInstance, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        auto child = [&](const char* cls, DWORD style, int y, int h) {
            return CreateWindowA(cls, "", WS_CHILD | style, 10, y, 600, h, hwnd_, nullptr, wc.hInstance,
                                 nullptr);
        };
        DWORD list = WS_VSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY;
        w_->hwndNameList = child("LISTBOX", WS_VISIBLE | list, 0, 100);
        w_->hwndQuestion = child("EDIT", WS_VISIBLE | WS_BORDER | ES_MULTILINE, 100, 60);
        w_->hwndMultiFlag = child("STATIC", WS_VISIBLE, 160, 20);
        w_->hwndPuncher = child("EDIT", WS_BORDER | ES_MULTILINE, 180, 20);
        // Owner drawn without LBS_HASSTRINGS, so the list stores item data and no texts; ListRows
        // has to build the texts itself. LBS_EXTENDEDSEL allows several rows to be selected.
        w_->hwndRespList =
            child("LISTBOX", WS_VISIBLE | list | LBS_OWNERDRAWVARIABLE | LBS_EXTENDEDSEL, 200, 200);
        w_->hwndHistory = child("LISTBOX", list, 400, 50);
        w_->hwndRespEdit = child("EDIT", WS_BORDER | ES_AUTOHSCROLL, 200, 24);
        w_->hwndRespVerb = child("EDIT", WS_BORDER | WS_VSCROLL | ES_MULTILINE, 200, 100);
        w_->hwndEmpty = child("BUTTON", 0, 460, 24);
        for (int f = 0; f < STATUS_COUNT; ++f)
            w_->hwndStatus[f] = child("STATIC", WS_VISIBLE, 500, 20);
        w_->nResponseTop = 200;
        w_->nPanelLeft = 10;
    }

    int Item(const char* name) {
        // Names compare without case. A missing name is reported as a failure and 0 returned, so
        // the test goes on with the first item instead of an index out of range.
        for (int i = 0; i < dds_->nPdsAll; ++i)
            if (lstrcmpiA(dds_->pdsAll[i].szName, name) == 0) return i;
        ADD_FAILURE() << "no item " << name;
        return 0;
    }
    // Rows and items are numbered apart: rs_->rows holds the item index of each row, so the row is
    // found by searching it.
    int Row(const char* name) {
        int item = Item(name);
        for (int r = 0; r < (int)rs_->rows.size(); ++r)
            if (rs_->rows[r] == item) return r;
        ADD_FAILURE() << "no row " << name;
        return 0;
    }
    unsigned char* Slot(const char* name) { return dds_->lpValues + dds_->pdsAll[Item(name)].nValueOffset; }
    // Writes exactly sizeof v bytes, so the argument type must be the entry's own: int32_t for
    // codes, dates and times, double for Q3, int64_t for Q4. State 3 marks the entry as answered.
    template <typename T> void Put(const char* name, T v) {
        memcpy(Slot(name), &v, sizeof v);
        dds_->pdsAll[Item(name)].nState = 3;
    }
    // Code c is bit (c - 1) % 8 of byte (c - 1) / 8: 1 and 3 give 0x05, and 9 would be bit 0 of
    // the second byte. The bytes for all nExtent codes are cleared first; Q2 with 4 codes uses (4
    // - 1) / 8 + 1 = 1 byte.
    void Codes(const char* name, std::vector<int> codes) {
        const IDS& d = dds_->pdsAll[Item(name)];
        memset(Slot(name), 0, (d.nExtent - 1) / 8 + 1);
        for (int c : codes)
            Slot(name)[(c - 1) / 8] |= (unsigned char)(1 << ((c - 1) % 8));
        dds_->pdsAll[Item(name)].nState = 3;
    }
    void Text(const char* name, const char* text) {
        strcpy((char*)Slot(name), text);
        dds_->pdsAll[Item(name)].nState = 3;
    }
    // Puts the text into the verbatim store at offset 10 and points the item at it.
    void Verbatim(const char* name, const wchar_t* text) {
        // The 10 counts wchar_t units from the start of the store. A second call in one test would
        // overwrite the first text, as both use the same place.
        wchar_t* store = (wchar_t*)GlobalLock(dds_->hglbVerbatim);
        wcscpy(store + 10, text);
        GlobalUnlock(dds_->hglbVerbatim);
        Put(name, (int32_t)10);
    }

    // Shows the row, moving forward unless told; returns ShowEntry's result.
    int ShowRow(const char* name, int move = MOVE_FORWARD) {
        rs_->nMoveKind = move;
        rs_->nPreviousItem = Item(name); // the entry logic runs over the entry itself
        return ShowEntry(hwnd_, dds_, Row(name));
    }
    static std::string TextOf(HWND h) {
        char text[2048] = "";
        GetWindowTextA(h, text, sizeof text);
        return text;
    }
    std::string Field(int f) { return TextOf(w_->hwndStatus[f]); }
    // The response list as "key text" rows, in list order.
    std::vector<std::string> ListRows() {
        std::vector<std::string> rows;
        int n = (int)SendMessageA(w_->hwndRespList, LB_GETCOUNT, 0, 0);
        for (int r = 0; r < n; ++r) {
            // The item data is an index into nListResponse, not a code; at throws if that index is
            // out of range.
            int row = (int)SendMessageA(w_->hwndRespList, LB_GETITEMDATA, r, 0);
            std::string key, text;
            EXPECT_TRUE(ResponseLineTexts(dds_, w_->nListResponse.at(row), &key, &text));
            rows.push_back(key + " " + text);
        }
        return rows;
    }
    std::vector<int> SelectedRows() {
        std::vector<int> rows;
        int n = (int)SendMessageA(w_->hwndRespList, LB_GETCOUNT, 0, 0);
        // LB_GETSEL returns -1 for a bad row, so only results above 0 count as selected.
        for (int r = 0; r < n; ++r)
            if (SendMessageA(w_->hwndRespList, LB_GETSEL, r, 0) > 0) rows.push_back(r);
        return rows;
    }
    // Which input control is shown: "list", "edit", "verbatim", "picker" or "none".
    std::string InputShown() {
        // The first visible control in this order wins. hwndPicker can be null, which Visible
        // takes as hidden.
        if (Visible(w_->hwndPicker)) return "picker";
        if (Visible(w_->hwndRespList)) return "list";
        if (Visible(w_->hwndRespEdit)) return "edit";
        if (Visible(w_->hwndRespVerb)) return "verbatim";
        return "none";
    }
    // Shown by its own style (the test window itself stays hidden).
    static bool Visible(HWND h) { return h != nullptr && (GetWindowLongA(h, GWL_STYLE) & WS_VISIBLE) != 0; }

    ScratchDir dir_{"show_entry"};
    DDS* dds_ = nullptr;
    RoutingState* rs_ = nullptr;
    DataWindowState* w_ = nullptr;
    HWND hwnd_ = nullptr;
};
