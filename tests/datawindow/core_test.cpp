// The data window created for real on small projects, driven by its posted commands; modes, title,
// status rows, start-up faults and teardown read back from the window and the files.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/ads.h"
#include "routing/conditions_eval.h"
#include "datawindow/data_window.h"
#include "datawindow/modes.h"
#include "datawindow/startup.h"
#include "datawindow/window_state.h"
#include "datawindow_ids.h"
#include "questionnaire/entry_store.h"
#include "records/items.h"
#include "records/session.h"
#include "records/system_entries.h"
#include "shell/shell.h"
#include "support/box_host.h"
#include "support/scratch.h"
#include "telephone_ids.h"
#include "telephone/call_state.h"

// The mode field's timing counts whole seconds since the record started; a loaded machine may
// pass a second before the entry is shown.
static bool IsSecondsText(const std::string& text) {
    size_t n = text.find(" secs");
    if (n == std::string::npos || n == 0) return false;
    return std::all_of(text.begin(), text.begin() + n, [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

bool g_quitSeen; // a quit message went through a pump loop

bool Pump(const std::function<bool()>& done, DWORD ms) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) g_quitSeen = true;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) return true;
        if (GetTickCount() - start > ms) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

std::string Text(HWND h) {
    char buf[600] = "";
    if (h != nullptr) GetWindowTextA(h, buf, sizeof buf);
    return buf;
}

struct DialogSearch {
    std::string caption;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND h, LPARAM p) {
    DialogSearch* s = (DialogSearch*)p;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    char cls[32] = "", title[300] = "";
    GetClassNameA(h, cls, sizeof cls);
    GetWindowTextA(h, title, sizeof title);
    if (pid != GetCurrentProcessId() || strcmp(cls, "#32770") != 0 || !IsWindowVisible(h)) return TRUE;
    if (strncmp(title, s->caption.c_str(), s->caption.size()) != 0) return TRUE;
    s->found = h;
    return FALSE;
}

// A visible dialog of this process whose caption begins with the text (call dialogs add the serial).
HWND FindDialog(const std::string& caption) {
    DialogSearch search{caption, nullptr};
    EnumWindows(MatchDialog, (LPARAM)&search);
    return search.found;
}

// Answers the next dialog with the given caption by posting it a command, from a thread of its own
// (the test's thread is inside the dialog's modal loop then).
class DialogAnswer {
  public:
    DialogAnswer(const char* caption, int command) {
        worker_ = std::thread([this, caption = std::string(caption), command] {
            for (int i = 0; i < 1000 && !stop_; ++i) {
                HWND box = FindDialog(caption);
                if (box != nullptr) {
                    PostMessageA(box, WM_COMMAND, command, 0);
                    answered_ = true;
                    return;
                }
                Sleep(20);
            }
        });
    }
    ~DialogAnswer() {
        stop_ = true;
        worker_.join();
    }
    bool Answered() const { return answered_; }

  private:
    std::thread worker_;
    std::atomic<bool> stop_{false}, answered_{false};
};

const char kStartCaption[] = "ZARPO - start of interview";

// A copy of the demo project in a scratch folder and a data window opened on it as the main window.
class DataWindowRun {
  public:
    explicit DataWindowRun(const char* name) : dir_(name) {
        for (const char* f : {"Demo.zif", "Demo.zdf", "Demo.zsn", "Demo.asc"})
            PutFile(dir_.Path(f), GetFile(std::string(ZARPO_SOURCE_DIR "/examples/demo/") + f));
    }
    ~DataWindowRun() {
        if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
        SwallowQuit();
    }
    const ScratchDir& Dir() const { return dir_; }

    // Creates the window; the start-up runs from the posted command.
    void Open() {
        SwallowQuit();
        memset(&shell, 0, sizeof shell);
        shell.hInstShell = GetModuleHandleA(nullptr);
        SetProgramKind(31);
        lpads->nProgramKind = 31;
        lpads->nStation = 0;
        lpads->nUser = 0;
        snprintf(lpads->szProgramDir, sizeof lpads->szProgramDir, "%s", dir_.Dir().c_str());
        snprintf(lpads->szStartDir, sizeof lpads->szStartDir, "%s", dir_.Dir().c_str());
        snprintf(szFileToOpen, sizeof szFileToOpen, "%s", dir_.Path("Demo.zif").c_str());
        ASSERT_EQ(RegisterShellClasses(GetModuleHandleA(nullptr), 31), 0);
        static int startMode = 0;
        hwnd_ = CreateWindowExA(0, CLASS_DATA_WINDOW, "ZARPO Data", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                1000, 720, nullptr, nullptr, GetModuleHandleA(nullptr), &startMode);
        ASSERT_NE(hwnd_, nullptr);
    }
    // Opens the window and answers the start dialog with Add new serial: the first record is keyed.
    void OpenOnFirstRecord() { OpenAnswering(IDD_ADDSERIAL, 2); }
    // Opens the window, answers the start dialog with the button and waits for a record in the mode.
    void OpenAnswering(int button, int mode) {
        DialogAnswer answer(kStartCaption, button);
        Open();
        ASSERT_TRUE(
            Pump([&] { return Dds() != nullptr && State()->bRecordActive && Dds()->nMode == mode; }, 20000));
        EXPECT_TRUE(answer.Answered());
    }
    HWND Hwnd() const { return hwnd_; }
    DDS* Dds() const {
        return hwnd_ != nullptr && IsWindow(hwnd_) ? (DDS*)GetWindowLongPtrA(hwnd_, GWLP_USERDATA) : nullptr;
    }
    DataWindowState* State() const { return DataWindowOf(Dds()); }
    std::string Field(int field) const { return Text(State()->hwndStatus[field]); }
    void Command(int id) { PostMessageA(hwnd_, WM_COMMAND, id, 0); }
    bool Gone(DWORD ms) {
        return Pump([&] { return !IsWindow(hwnd_); }, ms);
    }
    // The quit message a main window posts when it is destroyed; true when one was waiting.
    bool SwallowQuit() {
        MSG msg;
        bool quit = g_quitSeen;
        g_quitSeen = false;
        while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
            quit = true;
        return quit;
    }

  private:
    ScratchDir dir_;
    HWND hwnd_ = nullptr;
};

// The colour WM_ERASEBKGND leaves at a point of a small memory bitmap.
COLORREF ErasedColour(HWND hwnd) {
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT rc = {0, 0, 8, 8};
    FillRect(mem, &rc, (HBRUSH)GetStockObject(WHITE_BRUSH));
    SendMessageA(hwnd, WM_ERASEBKGND, (WPARAM)mem, 0);
    COLORREF c = GetPixel(mem, 3, 3);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return c;
}

bool FileFree(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

} // namespace

TEST(DataWindowCore, DemoStartsOnTheFirstRecordWithoutAMessageBox) {
    BoxHost host; // any box fails the test
    DataWindowRun run("core_demo");
    run.OpenOnFirstRecord();
    DDS* dds = run.Dds();
    ASSERT_NE(dds, nullptr);
    EXPECT_EQ(host.Count(), 0u);
    EXPECT_EQ(run.State()->nStartupStage, 4);
    // The mode field holds the entry's timing once an entry is shown; the mode text comes first.
    EXPECT_TRUE(IsSecondsText(run.Field(STATUS_MODE))) << run.Field(STATUS_MODE);
    EXPECT_EQ(Text(run.Hwnd()), "ZARPO Data - demonstration survey");
    EXPECT_TRUE(dds->bInput);
    EXPECT_EQ(dds->key.nSerial, 1);
    EXPECT_EQ(RoutingOf(dds)->nCurrentRow, 0);
    // Status rows: data file, serial, and an empty list of records on a new file.
    EXPECT_EQ(run.Field(STATUS_DATAFILE), dds->szDataFile);
    EXPECT_NE(run.Field(STATUS_DATAFILE).find("Demo.asc"), std::string::npos);
    EXPECT_EQ(run.Field(STATUS_SERIAL), "Serial 1");
    EXPECT_EQ(run.Field(STATUS_RECORDS), "EMPTY LIST");
    EXPECT_EQ(run.Field(STATUS_POSITION), "");
    // The first entry is listed and its question shown.
    EXPECT_NE(Text(run.State()->hwndQuestion).find("male or female"), std::string::npos);
    // The entry list holds the entries and the end row, drawn at the response font's height.
    HWND list = run.State()->hwndNameList;
    EXPECT_GE(SendMessageA(list, LB_GETCOUNT, 0, 0), 5);
    EXPECT_GT(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0), 0);
    // Not test mode: the background is not dark red.
    EXPECT_NE(ErasedColour(run.Hwnd()), RGB(128, 0, 0));
}

TEST(DataWindowCore, TestModeHasItsTitleFieldsAndDarkRedBackground) {
    BoxHost host;
    DataWindowRun run("core_test_mode");
    // Test input from the start dialog: the window posts itself the paper test command.
    run.OpenAnswering(IDD_TEST, 1);
    EXPECT_EQ(host.Count(), 0u);
    EXPECT_TRUE(IsSecondsText(run.Field(STATUS_MODE)))
        << run.Field(STATUS_MODE); // the entry's timing follows the mode text
    EXPECT_EQ(Text(run.Hwnd()), "ZARPO Data - demonstration survey  [TEST - no data will be saved]");
    EXPECT_TRUE(run.Dds()->bTest);
    // The record key still holds a serial, but test mode shows none.
    EXPECT_EQ(run.Field(STATUS_SERIAL), "");
    EXPECT_EQ(ErasedColour(run.Hwnd()), RGB(128, 0, 0));
    EXPECT_TRUE(run.Dds()->bPaperLook);
}

TEST(DataWindowCore, ModeFieldTitleAndFlagsOfEveryMode) {
    BoxHost host;
    DataWindowRun run("core_modes");
    run.OpenOnFirstRecord();
    HWND hwnd = run.Hwnd();
    DDS* dds = run.Dds();
    struct Case {
        int mode;
        const char* text;
        int test, input, verify, update, view;
    } cases[] = {
        {0, "", 0, 0, 0, 0, 0},
        {1, "Mode TEST", 1, 0, 0, 0, 0},
        {2, "Mode input", 0, 1, 0, 0, 0},
        {3, "Mode verify", 0, 0, 1, 0, 0},
        {4, "Mode update", 0, 0, 0, 1, 0},
        {5, "Mode view", 0, 0, 0, 0, 1},
        {6, "Mode saving", 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        run.State()->bRecordActive = 1;
        run.State()->nFurthestAnswered = 7;
        dds->bQuiet = 1;
        SetVovevMode(hwnd, dds, c.mode);
        EXPECT_EQ(run.Field(STATUS_MODE), c.text) << c.mode;
        EXPECT_EQ(dds->nMode, c.mode);
        EXPECT_EQ(!!dds->bTest, !!c.test) << c.mode;
        EXPECT_EQ(!!dds->bInput, !!c.input) << c.mode;
        EXPECT_EQ(!!dds->bVerify, !!c.verify) << c.mode;
        EXPECT_EQ(!!dds->bUpdate, !!c.update) << c.mode;
        EXPECT_EQ(!!dds->bView, !!c.view) << c.mode;
        EXPECT_FALSE(dds->bQuiet);
        EXPECT_EQ(run.State()->bRecordActive, 0) << c.mode;
        EXPECT_EQ(run.State()->nFurthestAnswered, -1);
        EXPECT_EQ(IsWindowEnabled(run.State()->hwndNameList) != 0, c.mode > 0) << c.mode;

        SetDataWindowTitle(hwnd, dds);
        std::string want = "ZARPO Data - demonstration survey";
        if (c.test) want += "  [TEST - no data will be saved]";
        EXPECT_EQ(Text(hwnd), want) << c.mode;
    }
    // Without a data file the bracket says so; with one again it goes.
    dds->bDataOpen = 0;
    SetDataWindowTitle(hwnd, dds);
    EXPECT_EQ(Text(hwnd), "ZARPO Data - demonstration survey  [No data file open]");
    dds->bDataOpen = 1;
    SetDataWindowTitle(hwnd, dds);
    EXPECT_EQ(Text(hwnd), "ZARPO Data - demonstration survey");
}

TEST(DataWindowCore, RecordStatusRowsByFileListModeAndRecordSource) {
    BoxHost host;
    DataWindowRun run("core_status");
    run.OpenOnFirstRecord();
    HWND hwnd = run.Hwnd();
    DDS* dds = run.Dds();
    std::string file = dds->szDataFile;
    struct Case {
        const char* what;
        int open, mode, active, members, position, kind, partRow, samplePos;
        int64_t serial;
        const char* serialText;
        const char* count;
        const char* where;
    } cases[] = {
        {"no data file", 0, 2, 1, 5, 2, 1, 0, 0, 12, "Serial 12", "", ""},
        {"empty list", 1, 2, 1, 0, 0, 1, 0, 0, 12, "Serial 12", "EMPTY LIST", ""},
        {"input, new serial", 1, 2, 1, 5, 2, 1, 0, 0, 12, "Serial 12", "Records 5", "New serial"},
        {"input, partial", 1, 2, 1, 5, 2, 2, 3, 0, 12, "Serial 12", "Records 5", "Partial 4"},
        {"input, sample", 1, 2, 1, 5, 2, 3, 0, 6, 12, "Serial 12", "Records 5", "Sample 7"},
        {"view", 1, 5, 1, 5, 2, 1, 0, 0, 9876543210LL, "Serial 9876543210", "Records 5", "Position 2"},
        {"update", 1, 4, 1, 5, 4, 1, 0, 0, 12, "Serial 12", "Records 5", "Position 4"},
        {"no record active", 1, 5, 0, 5, 2, 1, 0, 0, 12, "", "Records 5", "Position 2"},
        {"serial 0", 1, 5, 1, 5, 2, 1, 0, 0, 0, "", "Records 5", "Position 2"},
        {"test mode", 1, 1, 1, 5, 2, 1, 0, 0, 12, "", "Records 5", "Position 2"},
    };
    for (const Case& c : cases) {
        SetVovevMode(hwnd, dds, c.mode);
        dds->bDataOpen = c.open;
        run.State()->bRecordActive = c.active;
        dds->nListCount = c.members;
        dds->nListPos = c.position;
        dds->key.nFileKind = c.kind;
        dds->key.nSerial = c.serial;
        dds->nPartRow = c.partRow;
        run.State()->nSamplePosition = c.samplePos;
        ShowRecordStatus(hwnd, dds);
        EXPECT_EQ(run.Field(STATUS_DATAFILE), c.open ? file : "") << c.what;
        EXPECT_EQ(run.Field(STATUS_SERIAL), c.serialText) << c.what;
        EXPECT_EQ(run.Field(STATUS_RECORDS), c.count) << c.what;
        EXPECT_EQ(run.Field(STATUS_POSITION), c.where) << c.what;
    }
    dds->bDataOpen = 1;
    dds->nListCount = 0;
}

TEST(DataWindowCore, TypedKeysStarGivesEmptyAnswerAndHighCodesAreNotKeys) {
    BoxHost host;
    DataWindowRun run("core_keys");
    run.OpenOnFirstRecord();
    HWND hwnd = run.Hwnd();
    DataWindowState* w = run.State();
    // A code of 128 or more is not a key.
    SendMessageA(hwnd, WM_CHAR, 0xE9, 0);
    EXPECT_EQ(w->nTypedKeys, 0);
    // "*" with nothing typed asks for the empty answer.
    MSG msg;
    while (PeekMessageA(&msg, hwnd, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
    }
    SendMessageA(hwnd, WM_CHAR, '*', 0);
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(LOWORD(msg.wParam), IDM_EMPTY);
    // Once a key is typed, "*" is an ordinary key and nothing is posted.
    w->nTypedKeys = 1;
    strcpy(w->szTypedKeys, "1");
    SendMessageA(hwnd, WM_CHAR, '*', 0);
    EXPECT_FALSE(PeekMessageA(&msg, hwnd, WM_COMMAND, WM_COMMAND, PM_NOREMOVE) &&
                 LOWORD(msg.wParam) == IDM_EMPTY);
    // Pending keys hold the window on the entry: dropped with a warning.
    w->nTypedKeys = 1;
    EXPECT_EQ(KeyVovevPending(hwnd, run.Dds()), -1);
    EXPECT_EQ(w->nTypedKeys, 0);
    EXPECT_EQ(w->szTypedKeys[0], 0);
    w->nSlashState = 1;
    EXPECT_EQ(KeyVovevPending(hwnd, run.Dds()), -1);
    EXPECT_EQ(w->nSlashState, 0);
    w->nPlusMinus = '+';
    EXPECT_EQ(KeyVovevPending(hwnd, run.Dds()), -1);
    EXPECT_EQ(w->nPlusMinus, 0);
    EXPECT_EQ(KeyVovevPending(hwnd, run.Dds()), 0);
}

// BackSpace drops the last typed key and the echo field shows the keys that are left, for the
// digits typed towards a date or time as for a number.
TEST(DataWindowCore, BackSpaceEchoesTheKeysLeft) {
    BoxHost host;
    DataWindowRun run("core_backspace");
    run.OpenOnFirstRecord();
    DataWindowState* w = run.State();
    for (int type : {VALUE_DATE, VALUE_TIME, VALUE_INTEGER}) {
        w->nCurrentType = type;
        strcpy(w->szTypedKeys, "2026");
        w->nTypedKeys = 4;
        SendMessageA(run.Hwnd(), WM_CHAR, VK_BACK, 0);
        EXPECT_EQ(w->nTypedKeys, 3) << type;
        EXPECT_EQ(run.Field(STATUS_ECHO), "202") << type;
        SendMessageA(run.Hwnd(), WM_CHAR, VK_BACK, 0);
        EXPECT_EQ(run.Field(STATUS_ECHO), "20") << type;
    }
}

TEST(DataWindowCore, CloseTearsDownFilesHistoryAndSessionAndQuits) {
    BoxHost host;
    DataWindowRun run("core_close");
    run.OpenAnswering(IDD_TEST, 1); // a test record: leaving it offers no save
    std::string history = run.Dds()->szHistoryFile;
    std::string data = run.Dds()->szDataFile;
    std::string serials = run.Dds()->vovev.szSerialFile;
    ASSERT_FALSE(history.empty());
    EXPECT_FALSE(FileFree(data)); // open while the window lives
    PostMessageA(run.Hwnd(), WM_CLOSE, 0, 0);
    // The quit message ends the pump loop's reason to wait: look for the window to go.
    DWORD start = GetTickCount();
    bool quit = false;
    while (IsWindow(run.Hwnd()) && GetTickCount() - start < 10000) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) quit = true;
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
    ASSERT_FALSE(IsWindow(run.Hwnd()));
    quit = quit || run.SwallowQuit();
    EXPECT_TRUE(quit);
    EXPECT_EQ(host.Count(), 0u);
    EXPECT_EQ(lpdds, nullptr);
    EXPECT_EQ(nDataWindows, 0);
    EXPECT_EQ(hwndAccel, nullptr);
    EXPECT_EQ(nModalDepth, 1);
    EXPECT_TRUE(FileFree(data));
    EXPECT_TRUE(FileFree(serials));
    std::string log = GetFile(history);
    EXPECT_NE(log.find("Data open"), std::string::npos);
    EXPECT_NE(log.find("Data close"), std::string::npos);
    EXPECT_GT(log.find("Data close"), log.find("Data open"));
}

TEST(DataWindowCore, MissingMasterFileEndsWithMessage135) {
    BoxHost host({"O"});
    DataWindowRun run("core_nomaster");
    DeleteFileA(run.Dir().Path("Demo.zdf").c_str());
    run.Open();
    ASSERT_TRUE(run.Gone(15000));
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("The above file could not be found."), std::string::npos);
    EXPECT_NE(host.Text(0).find("Demo.zdf"), std::string::npos);
    EXPECT_TRUE(run.SwallowQuit());
    EXPECT_EQ(nDataWindows, 0);
    EXPECT_EQ(lpdds, nullptr);
    // Nothing is left open: the serial number file can be taken whole.
    EXPECT_TRUE(FileFree(run.Dir().Path("Demo.zsn")));
}

TEST(DataWindowCore, MissingDataFilesSwitchWarnsWith463AndGoesOn) {
    BoxHost host({"O"});
    DataWindowRun run("core_noswitch");
    std::string zdf = GetFile(run.Dir().Path("Demo.zdf"));
    size_t at = zdf.find("C U D");
    ASSERT_NE(at, std::string::npos);
    zdf[at + 4] = ' ';
    PutFile(run.Dir().Path("Demo.zdf"), zdf);
    run.OpenOnFirstRecord();
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("[Data files exist] switch"), std::string::npos);
    EXPECT_EQ(host.Seen()[0].type & MB_ICONMASK, (unsigned)MB_ICONEXCLAMATION);
    EXPECT_TRUE(run.Dds()->bInput);
}

TEST(DataWindowCore, NextRecordCommandByInputTypeSerialMethodModeAndLook) {
    struct Case {
        const char* what;
        int method, type, mode, capi, want;
    } cases[] = {
        {"issued, paper", SERIAL_ISSUE, VOVEV_PAPER, 5, 1, IDM_ADDSERIAL},
        {"issued, CAPI", SERIAL_ISSUE, VOVEV_CAPI, 1, 0, IDME_ADDCAI},
        {"issued, telephone", SERIAL_ISSUE, VOVEV_TELEPHONE, 2, 0, IDME_ADDCAI},
        {"issued, other type", SERIAL_ISSUE, 0, 2, 0, 0},
        {"test, CAPI look", SERIAL_REMEMBER, VOVEV_PAPER, 1, 1, IDME_TESTCAI},
        {"test", SERIAL_REMEMBER, VOVEV_CAPI, 1, 0, IDM_TESTPAPER},
        {"view", SERIAL_REMEMBER, VOVEV_PAPER, 5, 0, IDM_SERIALFIND},
        {"input, CAPI look", SERIAL_REMEMBER, VOVEV_PAPER, 2, 1, IDME_ADDCAI},
        {"input", SERIAL_REMEMBER, VOVEV_CAPI, 2, 0, IDM_ADDSERIAL},
        {"update", SERIAL_REMEMBER, VOVEV_PAPER, 4, 0, IDM_UPDATESERIAL},
        {"verify", SERIAL_REMEMBER, VOVEV_PAPER, 3, 0, IDM_VERIFYSERIAL},
        {"no mode", SERIAL_REMEMBER, VOVEV_PAPER, 0, 0, 0},
    };
    DDS* dds = (DDS*)calloc(1, sizeof(DDS));
    for (const Case& c : cases) {
        dds->vovev.nSerialMethod = c.method;
        dds->vovev.nVovevType = c.type;
        SetVovevMode(nullptr, dds, c.mode);
        RoutingOf(dds)->bCapiLook = c.capi;
        EXPECT_EQ(NextRecordCommand(dds), c.want) << c.what;
    }
    DataWindowForget(dds);
    RoutingForget(dds);
    free(dds);
}

TEST(DataWindowCore, StudyNameAndPartialDataFileNames) {
    struct Case {
        const char* path;
        int width;
        const char* want;
    } cases[] = {
        {"C:\\Jobs\\Wave3 Holiday.zif", 10, "Wave3 Hol"}, // ZZZSTU 10 wide: 9 characters
        {"C:\\Jobs\\Wave3.zif", 0, "Wave3"},              // no ZZZSTU entry
        {"C:\\Jobs\\Wave.3.zif", 100, "Wave.3"},
        {"Short.zif", 120, "Short"},
    };
    for (const Case& c : cases) {
        char out[101];
        StudyNameFromPath(c.path, c.width, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.path;
    }
    std::string longName = "C:\\" + std::string(150, 'n') + ".zif";
    char out[101];
    StudyNameFromPath(longName.c_str(), 200, out, sizeof out);
    EXPECT_EQ(strlen(out), 100u);

    EXPECT_TRUE(PartialDataFileName("C:\\Jobs\\Wave3 Partial.asc"));
    EXPECT_TRUE(PartialDataFileName("C:\\Jobs\\Wave3partial.CBA"));
    EXPECT_FALSE(PartialDataFileName("C:\\Jobs\\Wave3 Partial.ascx"));
    EXPECT_FALSE(PartialDataFileName("C:\\Jobs\\Wave3.asc"));
    EXPECT_FALSE(PartialDataFileName("tial.asc"));
}

// A session with hand-made items for the record-level routines.
class ItemsSession {
  public:
    ItemsSession() {
        dds_ = (DDS*)calloc(1, sizeof(DDS));
        for (int& r : dds_->nSysRow)
            r = -1;
    }
    ~ItemsSession() {
        DataWindowForget(dds_);
        RoutingForget(dds_);
        if (dds_->hglbVerbatim) GlobalFree(dds_->hglbVerbatim);
        free(dds_);
    }
    int Add(const char* name, int type, int bytes) {
        IDS d{};
        lstrcpynA(d.szName, name, 32);
        d.nKind = KIND_QUESTION;
        d.nValueType = type;
        d.nValueOffset = size_;
        size_ += bytes;
        items_.push_back(d);
        return (int)items_.size() - 1;
    }
    DDS* Build() {
        values_.assign(size_ + 8, 0);
        dds_->pdsAll = items_.data();
        dds_->nPdsAll = (int)items_.size();
        dds_->lpValues = values_.data();
        dds_->nValueSize = size_;
        return dds_;
    }
    int32_t Value32(int item) const {
        int32_t v;
        memcpy(&v, values_.data() + items_[item].nValueOffset, 4);
        return v;
    }
    int64_t Value64(int item) const {
        int64_t v;
        memcpy(&v, values_.data() + items_[item].nValueOffset, 8);
        return v;
    }
    void Set32(int item, int32_t v) { memcpy(values_.data() + items_[item].nValueOffset, &v, 4); }
    void Set64(int item, int64_t v) { memcpy(values_.data() + items_[item].nValueOffset, &v, 8); }
    std::wstring Verbatim(int item) const {
        int32_t at = Value32(item);
        const wchar_t* store = (const wchar_t*)GlobalLock(dds_->hglbVerbatim);
        std::wstring s = store + at;
        GlobalUnlock(dds_->hglbVerbatim);
        return s;
    }

  private:
    DDS* dds_;
    std::vector<IDS> items_;
    std::vector<unsigned char> values_;
    int size_ = 0;
};

TEST(DataWindowCore, TriesTodayClearedOnANewDayOnly) {
    ItemsSession s;
    int date = s.Add("ZZZDT0", VALUE_DATE, 4);
    int tries = s.Add("ZZZSTD", VALUE_INTEGER, 8);
    DDS* dds = s.Build();
    dds->nSysRow[SYS_ZZZDT] = date;
    dds->nSysRow[SYS_ZZZSTD] = tries;
    SYSTEMTIME now;
    GetLocalTime(&now);
    int32_t today = now.wYear * 10000 + now.wMonth * 100 + now.wDay;

    // Called before today: the count starts again.
    s.Set32(date, 20200101);
    s.Set64(tries, 3);
    DataWindowOf(dds)->nDialTries[0] = DataWindowOf(dds)->nDialTries[1] = 2;
    EXPECT_EQ(TriesTodayCheck(nullptr, dds), 0);
    EXPECT_EQ(s.Value64(tries), 0);
    EXPECT_TRUE(DataWindowOf(dds)->bCallTimeTaken);
    EXPECT_EQ(DataWindowOf(dds)->nDialTries[0], 0);
    EXPECT_EQ(DataWindowOf(dds)->nDialTries[1], 0);

    // Called today already: the count stays; the call time is taken once per record.
    SYSTEMTIME first = DataWindowOf(dds)->stCallTime;
    s.Set32(date, today);
    s.Set64(tries, 2);
    Sleep(20);
    EXPECT_EQ(TriesTodayCheck(nullptr, dds), 0);
    EXPECT_EQ(s.Value64(tries), 2);
    EXPECT_EQ(memcmp(&DataWindowOf(dds)->stCallTime, &first, sizeof first), 0);
    EXPECT_EQ(memcmp(&dds->stRecord, &first, sizeof first), 0);

    // Without a ZZZDT0 entry the count is cleared.
    dds->nSysRow[SYS_ZZZDT] = -1;
    EXPECT_EQ(TriesTodayCheck(nullptr, dds), 0);
    EXPECT_EQ(s.Value64(tries), 0);
}

TEST(DataWindowCore, VerbatimStoreKeepsShorterTextsInPlaceAndMovesLongerOnes) {
    ItemsSession s;
    int a = s.Add("V1", VALUE_VERBATIM, 4);
    int b = s.Add("V2", VALUE_VERBATIM, 4);
    DDS* dds = s.Build();
    dds->nVerbatimAlloc = 8; // small, so that the store has to grow
    dds->hglbVerbatim = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8 * sizeof(wchar_t));
    s.Set32(a, (int32_t)0x80000000u);
    s.Set32(b, (int32_t)0x80000000u);

    StoreVerbatimText(nullptr, dds, a, L"hello there");
    EXPECT_EQ(s.Value32(a), 0);
    EXPECT_EQ(s.Verbatim(a), L"hello there");
    EXPECT_EQ(dds->nVerbatimUsed, 12);
    EXPECT_EQ(dds->nVerbatimAlloc, 8 + 5120);

    StoreVerbatimText(nullptr, dds, b, L"x");
    EXPECT_EQ(s.Value32(b), 12);

    StoreVerbatimText(nullptr, dds, a, L"hi"); // shorter: same place
    EXPECT_EQ(s.Value32(a), 0);
    EXPECT_EQ(s.Verbatim(a), L"hi");
    EXPECT_EQ(dds->nVerbatimUsed, 14);

    StoreVerbatimText(nullptr, dds, b, L"longer"); // longer: end of the store
    EXPECT_EQ(s.Value32(b), 14);
    EXPECT_EQ(s.Verbatim(b), L"longer");
    EXPECT_EQ(dds->nVerbatimUsed, 21);

    StoreVerbatimText(nullptr, dds, a, L""); // empty: missing
    EXPECT_EQ(s.Value32(a), (int32_t)0x80000000u);
}

TEST(DataWindowCore, AbandonShowsSuspendedInputAndReturnKeepsTheRecord) {
    BoxHost host;
    DataWindowRun run("core_abandon");
    run.OpenOnFirstRecord();
    DDS* dds = run.Dds();
    {
        DialogAnswer answer("ZARPO - suspended input", IDD_REVIEW);
        run.Command(IDM_ABANDONSERIAL);
        ASSERT_TRUE(Pump([&] { return answer.Answered(); }, 10000));
        Pump([] { return false; }, 300);
    }
    EXPECT_TRUE(run.State()->bRecordActive);
    EXPECT_EQ(dds->nOutcome, 0);
    EXPECT_EQ(dds->nMode, 2);
    EXPECT_EQ(dds->key.nSerial, 1);
    EXPECT_EQ(nModalDepth, 0); // raised only while the dialog was up
    EXPECT_EQ(host.Count(), 0u);
}

TEST(DataWindowCore, ClosingAnIssuedRecordOffersTheSaveAndReturnKeepsTheWindow) {
    BoxHost host;
    DataWindowRun run("core_close_back");
    run.OpenOnFirstRecord();
    {
        DialogAnswer answer("ZARPO - end of interview", IDD_REVIEW);
        PostMessageA(run.Hwnd(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(Pump([&] { return answer.Answered(); }, 10000));
        Pump([] { return false; }, 300);
    }
    EXPECT_TRUE(IsWindow(run.Hwnd()));
    EXPECT_TRUE(run.State()->bRecordActive);
    EXPECT_EQ(nDataWindows, 1);
}

TEST(DataWindowCore, EndOfRecordCommandsOnlyBeepInViewMode) {
    BoxHost host;
    DataWindowRun run("core_view_end");
    run.OpenOnFirstRecord();
    DDS* dds = run.Dds();
    SetVovevMode(run.Hwnd(), dds, 5);
    run.State()->bRecordActive = 1;
    for (int command : {IDM_ABANDONSERIAL, IDM_SAVESERIAL, IDME_ABANDONQUICKLY}) {
        MSG msg;
        while (PeekMessageA(&msg, run.Hwnd(), WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
        }
        dds->nOutcome = 0;
        SendMessageA(run.Hwnd(), WM_COMMAND, command, 0);
        EXPECT_FALSE(PeekMessageA(&msg, run.Hwnd(), WM_COMMAND, WM_COMMAND, PM_NOREMOVE)) << command;
        EXPECT_EQ(dds->nOutcome, 0) << command;
        EXPECT_TRUE(run.State()->bRecordActive) << command;
    }
    EXPECT_EQ(host.Count(), 0u);
}

TEST(DataWindowCore, ShrinkingGrowsBackToTheSmallestSizeAndMinimisingLeavesTheLayout) {
    BoxHost host;
    DataWindowRun run("core_size");
    run.OpenOnFirstRecord();
    HWND hwnd = run.Hwnd();
    DataWindowState* w = run.State();
    SetWindowPos(hwnd, nullptr, 0, 0, 120, 100, SWP_NOMOVE | SWP_NOZORDER);
    Pump([] { return false; }, 200);
    RECT rc;
    GetClientRect(hwnd, &rc);
    EXPECT_GE(rc.right, w->nPanelLeft + 240);
    EXPECT_GE(rc.bottom, w->nStatusHeight + 240);

    SetWindowPos(hwnd, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
    Pump([] { return false; }, 200);
    RECT before, after;
    GetWindowRect(w->hwndQuestion, &before);
    SendMessageA(hwnd, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(10, 10));
    GetWindowRect(w->hwndQuestion, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
}

TEST(DataWindowCore, DiscardedRecordIsClearedAndTheNextIssuedRecordStartsByItself) {
    BoxHost host;
    DataWindowRun run("core_discard");
    run.OpenOnFirstRecord();
    DDS* dds = run.Dds();
    {
        // The chain clears the record and asks for the next one with the start dialog.
        DialogAnswer discard("ZARPO - suspended input", IDD_DISCARD);
        DialogAnswer next(kStartCaption, IDD_ADDSERIAL);
        run.Command(IDM_ABANDONSERIAL);
        ASSERT_TRUE(Pump(
            [&] { return next.Answered() && run.State()->bRecordActive && dds->key.nSerial == 2; }, 10000));
    }
    EXPECT_EQ(dds->nMode, 2);
    EXPECT_EQ(run.Field(STATUS_SERIAL), "Serial 2");
    EXPECT_EQ(RoutingOf(dds)->nCurrentRow, 0);
    // Nothing was written for the discarded record.
    EXPECT_EQ(GetFile(run.Dir().Path("Demo.asc")), "");
    EXPECT_EQ(host.Count(), 0u);
}

TEST(DataWindowCore, RememberedSerialsOpenInViewModeOnTheLastRecordOfTheFile) {
    BoxHost host;
    DataWindowRun run("core_view_last");
    std::string zif = GetFile(run.Dir().Path("Demo.zif"));
    size_t at = zif.find("VovevSerialMethod=ISSUE");
    ASSERT_NE(at, std::string::npos);
    zif.replace(at, strlen("VovevSerialMethod=ISSUE"), "VovevSerialMethod=REMEMBER");
    PutFile(run.Dir().Path("Demo.zif"), zif);
    // Two records: serial in columns 1 to 5, card 01, Q1 code in column 10.
    std::string data;
    for (const char* head : {"00004011  1", "00007011  2"}) {
        std::string line = head;
        line.resize(80, ' ');
        data += line + "\r\n";
    }
    PutFile(run.Dir().Path("Demo.asc"), data);
    run.Open();
    // One message at a time: stop once start-up has made its controls, before the first action.
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 15000) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
            if (run.Dds() != nullptr && run.State()->nStartupStage == 3) break;
        } else {
            Sleep(5);
        }
    }
    ASSERT_NE(run.Dds(), nullptr);
    ASSERT_EQ(run.State()->nStartupStage, 3);
    DDS* dds = run.Dds();
    EXPECT_EQ(dds->nMode, 5);
    EXPECT_TRUE(run.State()->bRecordActive);
    EXPECT_EQ(dds->key.nSerial, 7);
    EXPECT_EQ(run.Field(STATUS_SERIAL), "Serial 7");
    EXPECT_EQ(run.Field(STATUS_RECORDS), "Records 2");
    EXPECT_EQ(run.Field(STATUS_POSITION), "Position 2");
    EXPECT_FALSE(run.State()->bNoInsertWarning);
    EXPECT_EQ(host.Count(), 0u);
}

// A damaged data file is told once at start-up, naming the file, the count of faults, the first fault
// and the report file; the window then goes on with the records that are whole.
TEST(DataWindowCore, DamagedDataFileIsToldAtStartUpAndTheWindowGoesOn) {
    BoxHost host({"O"});
    DataWindowRun run("core_damaged");
    PutFile(run.Dir().Path("Demo.zsn"), "LastIssuedSerial=7\r\n");
    std::string data;
    for (const char* head : {"00001011  1", "00002011  2", "0000X011  1", "00002011  3"}) {
        std::string line = head;
        line.resize(80, ' ');
        data += line + "\r\n";
    }
    const size_t cut = data.size();
    data += "00005011  2"; // a write cut short
    PutFile(run.Dir().Path("Demo.asc"), data);
    run.OpenOnFirstRecord();
    DDS* dds = run.Dds();
    ASSERT_NE(dds, nullptr);
    ASSERT_EQ(host.Count(), 1u);
    const std::string report = dds->szScanReport;
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(host.Text(0).rfind(
                  run.Dir().Path("Demo.asc") +
                      "\nFaults found: 3\nFirst: Faulty serial [0000X] ignored at line 3\nReport: " + report +
                      "\n",
                  0),
              0u)
        << host.Text(0);
    EXPECT_NE(host.Text(0).find("It has been opened"), std::string::npos);
    std::string lines = GetFile(report);
    EXPECT_NE(lines.find("Duplicate serial 2 at line 4 - earlier ignored"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Line 5 at offset " + std::to_string(cut) + " has no line end"), std::string::npos)
        << lines;
    EXPECT_EQ(dds->nSerialMain, 2) << "the record cut short is left out of the index";
    EXPECT_EQ(dds->key.nSerial, 8);
    EXPECT_TRUE(dds->bInput);
    DeleteFileA(report.c_str());
}

TEST(DataWindowCore, CallStateColoursTheModeFieldAndAClickOnItHangsUp) {
    BoxHost host;
    DataWindowRun run("core_call_state");
    run.OpenOnFirstRecord();
    HWND hwnd = run.Hwnd();
    DataWindowState* w = run.State();
    CallFlowState* call = CallFlowOf(run.Dds());
    HWND field = w->hwndStatus[STATUS_MODE];
    HDC hdc = GetDC(field);
    struct Case {
        int state;
        HBRUSH brush;
        COLORREF back;
    } cases[] = {
        {1, w->hbrYellow, RGB(255, 255, 0)},
        {2, w->hbrGreen, RGB(0, 255, 0)},
        {3, w->hbrRed, RGB(255, 0, 0)},
    };
    for (const Case& c : cases) {
        call->nCallState = c.state;
        LRESULT brush = SendMessageA(hwnd, WM_CTLCOLORSTATIC, (WPARAM)hdc, (LPARAM)field);
        EXPECT_EQ((HBRUSH)brush, c.brush) << c.state;
        EXPECT_EQ(GetBkColor(hdc), c.back) << c.state;
        EXPECT_EQ(GetTextColor(hdc), RGB(0, 0, 0)) << c.state;
    }
    ReleaseDC(field, hdc);

    // A click beside the field leaves the call; a click on it hangs up and clears the call words.
    RECT rc;
    GetWindowRect(field, &rc);
    MapWindowPoints(nullptr, hwnd, (POINT*)&rc, 2);
    call->nCallState = 2;
    run.Dds()->nTrellanCode = 5;
    SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.right + 30, rc.top + 2));
    EXPECT_EQ(call->nCallState, 2);
    SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    EXPECT_EQ(call->nCallState, 0);
    EXPECT_EQ(run.Dds()->nTrellanCode, 0);
}

namespace {

// Answers every box with one of the captions by posting it the button, from a thread of its own; counts
// the boxes (each window once) and the most shown at one time.
class BoxesAnswered {
  public:
    BoxesAnswered(std::vector<std::pair<std::string, int>> answers) : answers_(std::move(answers)) {
        seen_.resize(answers_.size());
        worker_ = std::thread([this] {
            while (!stop_) {
                for (size_t k = 0; k < answers_.size(); ++k) {
                    std::vector<HWND> open = FindAll(answers_[k].first);
                    if ((int)open.size() > most_) most_ = (int)open.size();
                    for (HWND box : open) {
                        if (std::find(seen_[k].begin(), seen_[k].end(), box) != seen_[k].end()) continue;
                        seen_[k].push_back(box);
                        PostMessageA(box, WM_COMMAND, answers_[k].second, 0);
                    }
                }
                Sleep(20);
            }
        });
    }
    ~BoxesAnswered() { Stop(); }
    void Stop() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
    }
    size_t Seen(size_t k) const { return seen_[k].size(); }
    int Most() const { return most_; }

  private:
    struct Search {
        std::string caption;
        std::vector<HWND> found;
    };
    static BOOL CALLBACK Match(HWND h, LPARAM p) {
        Search* s = (Search*)p;
        DialogSearch one{s->caption, nullptr};
        MatchDialog(h, (LPARAM)&one);
        if (one.found != nullptr) s->found.push_back(h);
        return TRUE;
    }
    static std::vector<HWND> FindAll(const std::string& caption) {
        Search s{caption, {}};
        EnumWindows(Match, (LPARAM)&s);
        return s.found;
    }
    std::vector<std::pair<std::string, int>> answers_;
    std::vector<std::vector<HWND>> seen_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<int> most_{0};
};

// Every message waiting for this thread, and those they post in turn.
void Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) g_quitSeen = true;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace

// Commands and keys posted to the window (a dialler's or a timer's, keys queued on a busy machine) reach
// it through the message loop of the end-of-interview box. They wait until the record has ended: the
// box is never opened over itself (it was, and the record ending in the inner box was packed again by
// the outer one from a cleared record: an access violation), the record is saved once and whole, and
// the next record's start box comes once (Close on it ends the program, serials being issued).
TEST(DataWindowCore, CommandsPostedWhileARecordEndsWaitForIt) {
    BoxHost host;
    DataWindowRun run("core_set_aside");
    run.OpenOnFirstRecord();
    HWND h = run.Hwnd();
    // Typed keys go to the answer's edit box when it is shown, else to the window.
    auto keys = [&](const char* text) {
        HWND edit = run.State()->hwndRespEdit;
        HWND to = edit != nullptr && IsWindowVisible(edit) ? edit : h;
        for (const char* c = text; *c; ++c)
            PostMessageA(to, WM_CHAR, (unsigned char)*c, 0);
    };
    // The demo's questions as its keying scenario answers them, each taken before the next is posted.
    keys("1");
    Drain();
    keys("/13");
    run.Command(IDM_MOVEDOWN);
    Drain();
    keys("34");
    run.Command(IDM_MOVEDOWN);
    Drain();
    BoxesAnswered boxes({{"ZARPO - end of interview", IDD_SAVE}, {kStartCaption, IDD_CLOSE}});
    keys("Alice");
    for (int i = 0; i < 3; ++i)
        run.Command(IDM_MOVEDOWN);
    run.Command(IDME_NEXTDO);
    keys("7");
    run.Command(IDME_NEXTDO);
    EXPECT_TRUE(run.Gone(30000));
    boxes.Stop();
    printf("end-of-interview boxes %zu, start boxes %zu, most boxes open at once %d\n", boxes.Seen(0),
           boxes.Seen(1), boxes.Most());
    EXPECT_EQ(boxes.Seen(0), 1u);
    EXPECT_EQ(boxes.Seen(1), 1u);
    EXPECT_EQ(boxes.Most(), 1);
    // The first record of the demo's keying scenario.
    std::string expected = GetFile(std::string(ZARPO_SOURCE_DIR "/tests/keying/expected/demo.asc"));
    expected = expected.substr(0, expected.find("\r\n") + 2);
    EXPECT_EQ(GetFile(run.Dir().Path("Demo.asc")), expected);
    EXPECT_EQ(host.Count(), 0u);
}
