// A record of every value type with an entry on show in real controls, for the key input, validation
// and verify tests.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "routing/conditions_eval.h"
#include "datawindow/entry/key_input.h"
#include "routing/entry_order.h"
#include "datawindow/window_state.h"
#include "records/data_files.h"
#include "records/items.h"
#include "records/records_support.h"
#include "records/system_entries.h"
#include "shell_ids.h"
#include "support/session_items.h"

// Loads a record, builds a window with the response controls and shows one entry at a time, so
// that tests can type keys and watch what follows. Show has to come before Type, because it fills
// the current-entry fields and the response list that key input works from. Typed keys go straight
// to EntryKeyTyped; their effects are read back from the list selection, the edit and echo texts,
// the beep count and the commands waiting in the window's queue. Slot, Value and Put bypass the
// controls and touch the record's own bytes.
class InputRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every value type, and the last-question system entry.
        std::string text = RecordsFixture("every_type.zdf");
        text.insert(text.rfind("Z"), "Q B\r\nQ [ZZZLQN] Last question\r\nT C\r\nL 81L30\r\nQ E\r\n");
        // The added entry at 81L30 reaches past 80, so this figure has to grow with it. If the
        // fixture lacks the text, find gives npos and replace throws.
        text.replace(text.find("C L 80"), 6, "C L 120");
        ASSERT_TRUE(LoadMasterText(dir_, "every_type.zdf", text));
        // Registers the date picker class, without which Show could not create a picker for date
        // and time entries.
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_DATE_CLASSES};
        InitCommonControlsEx(&icc);
        dds = DataStructureAlloc(nullptr);
        // Stands by while the items load; the count checked further down proves that no message
        // box came up.
        BoxHost host;
        ASSERT_GE(LoadSessionItems(dds), 0);
        ASSERT_EQ(DataBuffersAlloc(nullptr, dds), 0);
        dds->bInput = 1;
        dds->nMode = 2;
        dds->key.nSerial = 1234;
        dds->key.nFileKind = SERIAL_FILE_NONE; // a new record: nothing to lock on file
        EntryListFill(nullptr, dds);
        ASSERT_EQ(host.Count(), 0u);

        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "InputTestWindow";
        // Runs for each test. Once the class exists a repeat call fails harmlessly, and the window
        // is created from the class already registered.
        RegisterClassA(&wc);
        hwnd = CreateWindowA("InputTestWindow", "input", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr,
                             nullptr, wc.hInstance, nullptr);
        w = DataWindowOf(dds);
        // Multiple selection is used even for single-code entries because LB_SETSEL works only on
        // such lists. Replacing an earlier choice is therefore up to the key input code.
        w->hwndRespList = Child("LISTBOX", LBS_MULTIPLESEL | LBS_NOTIFY | WS_VSCROLL | LBS_HASSTRINGS, 0);
        w->hwndRespEdit = Child("EDIT", ES_AUTOHSCROLL, 40);
        w->hwndRespVerb = Child("EDIT", ES_MULTILINE | WS_VSCROLL, 80);
        w->hwndStatus[STATUS_ECHO] = Child("STATIC", 0, 120);
        w->bRecordActive = 1;
    }
    void TearDown() override {
        DestroyWindow(hwnd);
        // Both states are looked up through dds, so they are dropped before it is freed.
        RoutingForget(dds);
        DataWindowForget(dds);
        DataStructureFree(nullptr, dds);
    }

    HWND Child(const char* cls, DWORD style, int y) {
        return CreateWindowA(cls, "", WS_CHILD | WS_VISIBLE | WS_BORDER | style, 0, y, 300, 36, hwnd, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    }

    int Item(const char* name) {
        // Names match without regard to letter case. An unknown name records a failure and yields
        // item 0, so the test runs on.
        for (int i = 0; i < dds->nPdsAll; ++i)
            if (_stricmp(dds->pdsAll[i].szName, name) == 0) return i;
        ADD_FAILURE() << "no item " << name;
        return 0;
    }

    // Shows the item as ShowEntry leaves it; code entries get the given keys ("---" lines for markers).
    void Show(const char* name, std::vector<std::string> keys = {}, std::vector<int> exclusive = {}) {
        int item = Item(name);
        const IDS& d = dds->pdsAll[item];
        RoutingState* rs = RoutingOf(dds);
        rs->nCurrentRow = 0;
        for (int r = 0; r < rs->nListRows; ++r)
            if (rs->rows[r] == item) rs->nCurrentRow = r;
        w->nCurrentItem = item;
        w->CurrentItem = d;
        lstrcpynA(w->szCurrentName, d.szName, sizeof w->szCurrentName);
        w->nCurrentKind = d.nKind;
        w->nCurrentType = d.nValueType;
        // Code entries take their width from nExtent, the others from nWidth. The comparison
        // relies on the code types coming first, up to VALUE_MULTIPLE.
        w->nCurrentWidth = d.nValueType <= VALUE_MULTIPLE ? d.nExtent : d.nWidth;
        w->nCurrentDecimals = d.nDecimals;
        w->nTypedKeys = 0;
        w->szTypedKeys[0] = 0;
        w->nSlashState = w->nPlusMinus = 0;
        w->bCopiedKeep = 0;
        SendMessageA(w->hwndRespList, LB_RESETCONTENT, 0, 0);
        SetWindowTextA(w->hwndRespEdit, "");
        SetWindowTextW(w->hwndRespVerb, L"");
        // The block holds a key and its text for each row, both zero-terminated, and nRespLine
        // keeps where each row starts. With keys "2" and "12" the first row takes 2 + 11 bytes
        // ("Response 1" and its zero), so the second starts at 13.
        char* all = (char*)GlobalLock(dds->hglbRespAllText);
        int at = 0;
        w->nRespLine.clear();
        w->nListResponse.clear();
        w->bExclusive.assign(keys.size(), 0);
        w->nLongestKey = 0;
        for (size_t r = 0; r < keys.size(); ++r) {
            w->nRespLine.push_back(at);
            std::string text = "Response " + std::to_string(r + 1);
            memcpy(all + at, keys[r].c_str(), keys[r].size() + 1);
            at += (int)keys[r].size() + 1;
            memcpy(all + at, text.c_str(), text.size() + 1);
            at += (int)text.size() + 1;
            // Marker lines are left out, or "---u" would raise the longest key to 4 and typed keys
            // would be held longer than the real keys need.
            if (keys[r].compare(0, 3, "---") != 0 && (int)keys[r].size() > w->nLongestKey)
                w->nLongestKey = (int)keys[r].size();
            w->nListResponse.push_back((int)r);
            SendMessageA(w->hwndRespList, LB_ADDSTRING, 0, (LPARAM)keys[r].c_str());
        }
        GlobalUnlock(dds->hglbRespAllText);
        // These are row indexes into keys, counted from 0, not response keys.
        for (int e : exclusive)
            w->bExclusive[e] = 1;
        w->nResponses = w->nShownResponses = (int)keys.size();
        if (w->hwndPicker != nullptr) DestroyWindow(w->hwndPicker);
        w->hwndPicker = nullptr;
        if (d.nValueType == VALUE_DATE || d.nValueType == VALUE_TIME) {
            w->hwndPicker =
                CreateWindowA(DATETIMEPICK_CLASSA, d.szName,
                              WS_CHILD | WS_VISIBLE | DTS_SHOWNONE |
                                  (d.nValueType == VALUE_DATE ? DTS_LONGDATEFORMAT : DTS_TIMEFORMAT),
                              310, 0, 280, 30, hwnd, nullptr, GetModuleHandleA(nullptr), nullptr);
            // The picker starts without a date, which DTS_SHOWNONE permits, so a new entry has no
            // pending input.
            SendMessageA(w->hwndPicker, DTM_SETSYSTEMTIME, GDT_NONE, 0);
        }
        // Discards commands left from an earlier entry, which would otherwise make MovedOn report
        // a move that this entry did not cause.
        DrainCommands();
    }

    void Type(const char* keys, int keypad = 0) {
        for (const char* p = keys; *p != 0; ++p)
            EntryKeyTyped(hwnd, dds, (unsigned char)*p, L' ', keypad);
    }

    // Rows selected in the response list.
    std::string Selected() {
        std::string out;
        int n = (int)SendMessageA(w->hwndRespList, LB_GETCOUNT, 0, 0);
        // LB_GETSEL gives a negative value on error, so only a positive one counts. Rows 0 and 2
        // come back as "0 2 ", with the trailing blank.
        for (int i = 0; i < n; ++i)
            if (SendMessageA(w->hwndRespList, LB_GETSEL, i, 0) > 0) out += std::to_string(i) + " ";
        return out;
    }
    void Select(std::vector<int> rows) {
        // Row -1 addresses the whole list, clearing it before the given rows are selected.
        SendMessageA(w->hwndRespList, LB_SETSEL, FALSE, -1);
        for (int r : rows)
            SendMessageA(w->hwndRespList, LB_SETSEL, TRUE, r);
    }

    // Commands posted to the window since the last call.
    std::vector<int> DrainCommands() {
        std::vector<int> ids;
        MSG msg;
        // Takes only WM_COMMAND and never dispatches it, so the window does not act on the
        // commands.
        while (PeekMessageA(&msg, hwnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            ids.push_back(LOWORD(msg.wParam));
        return ids;
    }
    bool MovedOn() {
        // The whole queue is emptied before the search, so a second call returns false until
        // another move is posted.
        for (int id : DrainCommands())
            if (id == IDM_MOVEDOWN) return true;
        return false;
    }

    std::string Echo() {
        char text[512] = "";
        GetWindowTextA(w->hwndStatus[STATUS_ECHO], text, sizeof text);
        return text;
    }
    std::string EditText() {
        char text[256] = "";
        GetWindowTextA(w->hwndRespEdit, text, sizeof text);
        return text;
    }
    int Beeps() { return dds->nBeeps; }

    unsigned char* Slot(int item) { return dds->lpValues + dds->pdsAll[item].nValueOffset; }
    // T must have the size of the stored value, such as int64_t for Q4 and int32_t for a single
    // code. Copying bytes avoids any need for the slot to be aligned.
    template <typename T> T Value(int item) {
        T v;
        memcpy(&v, Slot(item), sizeof v);
        return v;
    }
    template <typename T> void Put(int item, T v) { memcpy(Slot(item), &v, sizeof v); }

    ScratchDir dir_{"input"};
    DDS* dds = nullptr;
    DataWindowState* w = nullptr;
    HWND hwnd = nullptr;
};
