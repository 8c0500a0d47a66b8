/*
 * Calls the shell's window list, message handling, second-copy check and main window creation
 * directly, inside the test process. They share global state such as shell, nDataWindows and
 * hwndAccel, so the list and accelerator tests begin with a LoopState that clears it. Key messages
 * are built by hand and given straight to LoopPreTranslate, and RecordProc notes which commands
 * reach a test window. BoxHost answers the message boxes from a list of letters and keeps their
 * text and type for checking.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/ads.h"
#include "shell/shell.h"
#include "shell_fixtures.h"
#include "support/box_host.h"

namespace {

// Makes distinct non-null handle values without creating windows: W(50) is 0x1032. They suit only
// tests that store and compare handles.
HWND W(int i) {
    return (HWND)(INT_PTR)(0x1000 + i);
}

std::vector<int> g_commands; // WM_COMMAND ids seen by the test window

LRESULT CALLBACK RecordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The low word is the command id; the high word is 1 when an accelerator sent it, so it is cut
    // off before the compare.
    if (msg == WM_COMMAND) g_commands.push_back(LOWORD(wParam));
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// With a parent the title is ignored and an EDIT child is made, which is destroyed along with its
// parent. Commands sent to that child are not recorded, as it does not use RecordProc.
HWND MakeWindow(const char* title, HWND parent = nullptr) {
    static bool registered = false;
    // A class name can be registered only once per process, while several tests call this.
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = RecordProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ShellTestWindow";
        RegisterClassA(&wc);
        registered = true;
    }
    if (parent)
        return CreateWindowA("EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent, nullptr, nullptr,
                             nullptr);
    return CreateWindowA("ShellTestWindow", title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

MSG KeyDown(HWND hwnd, WPARAM key) {
    MSG m = {};
    m.hwnd = hwnd;
    m.message = WM_KEYDOWN;
    m.wParam = key;
    // Repeat count 1, as for a single key press.
    m.lParam = 1;
    return m;
}

struct LoopState {
    LoopState() {
        memset(&shell, 0, sizeof shell);
        nDataWindows = 0;
        nModalDepth = 0;
        hwndAccel = nullptr;
        // Loaded from the test program's own resources, so ACCELINPUT must be linked into it.
        haccelVovev = LoadAcceleratorsA(GetModuleHandleA(nullptr), "ACCELINPUT");
        g_commands.clear();
    }
    ~LoopState() {
        nDataWindows = 0;
        hwndAccel = nullptr;
        memset(&shell, 0, sizeof shell);
    }
};

} // namespace

// The list holds 110 entries; kind and extra vary with the index so that a removal that shifts
// only the handles is noticed.
TEST(WindowList, RefusesThe111thWindowAndKeepsOrderOnRemoval) {
    LoopState state;
    for (int i = 0; i < 110; ++i)
        ASSERT_EQ(AddWindowToList(nullptr, W(i), 100 + i % 3, i % 2), 0);
    {
        BoxHost host({"O"});
        EXPECT_EQ(AddWindowToList(nullptr, W(110), 100, 0), -1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), "Unable to open another window because too many are open already.");
        EXPECT_EQ(host.Seen()[0].type & MB_ICONMASK, (unsigned)MB_ICONEXCLAMATION);
    }
    EXPECT_EQ(shell.nWindowList, 110);

    EXPECT_EQ(DelWindowFromList(nullptr, W(50)), 0);
    ASSERT_EQ(shell.nWindowList, 109);
    for (int i = 0; i < 109; ++i) {
        // Entries behind the removed one move down by one: index 49 still holds W(49), index 50
        // now holds W(51) with kind 100 and extra 1.
        int was = i < 50 ? i : i + 1;
        EXPECT_EQ(shell.windowList[i].hwnd, W(was)) << i;
        EXPECT_EQ(shell.windowList[i].nKind, 100 + was % 3);
        EXPECT_EQ(shell.windowList[i].nExtra, was % 2);
    }
    // There is room again.
    EXPECT_EQ(AddWindowToList(nullptr, W(200), 100, 0), 0);
    EXPECT_EQ(shell.windowList[109].hwnd, W(200));

    BoxHost host({"O"});
    EXPECT_EQ(DelWindowFromList(nullptr, W(50)), -1);
    ASSERT_EQ(host.Count(), 1u);
    // Only the first line of the message, 17 letters and the line break, is compared.
    EXPECT_EQ(host.Text(0).substr(0, 18), "DelWindowFromList\n");
    EXPECT_EQ(shell.nWindowList, 110);
}

TEST(MessageLoop, AcceleratorsApplyToTheDataWindowAndItsChildrenOnly) {
    LoopState state;
    ASSERT_NE(haccelVovev, nullptr);
    HWND data = MakeWindow("data");
    HWND child = MakeWindow(nullptr, data);
    HWND other = MakeWindow("other");

    struct Case {
        int dataWindows;
        int modal;
        HWND target;
        WPARAM key;
        int wantDone;
        int wantCommand;
    } cases[] = {
        {1, 0, data, VK_F5, 1, IDM_EMPTY},
        {1, 0, child, VK_F12, 1, IDM_SAVESERIAL}, // focus in a child: acts on the data window
        {1, 0, data, VK_ESCAPE, 1, IDCANCEL},
        {1, 1, data, VK_F5, 0, 0},  // a modal dialog is up
        {0, 0, data, VK_F5, 0, 0},  // no data window open
        {1, 0, other, VK_F5, 0, 0}, // not the data window
        {1, 0, data, 'Q', 0, 0},    // not an accelerator
    };
    for (const Case& c : cases) {
        nDataWindows = c.dataWindows;
        nModalDepth = c.modal;
        // The accelerator window is the data window in each case, so a key aimed at the child must
        // still be recorded there.
        hwndAccel = data;
        g_commands.clear();
        MSG m = KeyDown(c.target, c.key);
        EXPECT_EQ(LoopPreTranslate(&m), c.wantDone) << c.key << " modal " << c.modal;
        if (c.wantCommand) {
            // Read without pumping messages, so the command must have been sent directly and
            // exactly once.
            ASSERT_EQ(g_commands.size(), 1u);
            EXPECT_EQ(g_commands[0], c.wantCommand);
        } else {
            EXPECT_TRUE(g_commands.empty());
        }
    }
    DestroyWindow(other);
    DestroyWindow(data);
}

TEST(MessageLoop, ModelessDialogsOfTheListAreServedAndDestroyedOnesSkipped) {
    LoopState state;
    HWND gone = MakeWindow("gone");
    DestroyWindow(gone);
    HWND dialog = MakeWindow("dialog");
    HWND edit = MakeWindow(nullptr, dialog);
    // The destroyed window is listed first, so the live dialog is reached only if the search goes
    // on past it.
    ASSERT_EQ(AddWindowToList(nullptr, gone, 100, 0), 0);
    ASSERT_EQ(AddWindowToList(nullptr, dialog, 100, 0), 0);
    MSG m = KeyDown(edit, 'A');
    EXPECT_EQ(LoopPreTranslate(&m), 1); // taken by the dialog handling of the live window

    // Kind below 100 is not a modeless dialog.
    memset(&shell, 0, sizeof shell);
    // Same window and same key as before; only the kind differs, so the changed result comes from
    // the kind alone.
    ASSERT_EQ(AddWindowToList(nullptr, dialog, 5, 0), 0);
    EXPECT_EQ(LoopPreTranslate(&m), 0);
    DestroyWindow(dialog);
}

TEST(MessageLoop, EndsWithTheQuitValue) {
    // Requested before the loop runs, so the loop ends by itself and hands back the 7.
    PostQuitMessage(7);
    EXPECT_EQ(RunMessageLoop(GetModuleHandleA(nullptr)), 7);
}

TEST(SecondCopy, Kind32AsksAndNoEndsWithoutWindow) {
    memset(&shell, 0, sizeof shell);
    ASSERT_EQ(CheckSecondCopy(), 1); // first copy holds the mutex
    // Kept aside because the field is reused below; while this handle stays open the mutex exists
    // and later calls count as second copies.
    HANDLE first = shell.hMutexSecond;
    {
        BoxHost host({"N"});
        EXPECT_EQ(CheckSecondCopy(), 0);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(host.Text(0), "You are already running ZARPO Fonra, do you want to run a second copy?");
        // No is the default button, so pressing Enter does not start a second copy.
        EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    }
    // Cleared so that the non-null check below proves the Yes answer stored a handle of its own.
    shell.hMutexSecond = nullptr;
    {
        BoxHost host({"Y"});
        EXPECT_EQ(CheckSecondCopy(), 1);
        EXPECT_NE(shell.hMutexSecond, nullptr);
        ReleaseSecondCopy();
    }
    // Puts the first handle back so that ReleaseSecondCopy can let go of it.
    shell.hMutexSecond = first;
    ReleaseSecondCopy();
    EXPECT_EQ(shell.hMutexSecond, nullptr);
    // Released: a new first copy runs without asking.
    EXPECT_EQ(CheckSecondCopy(), 1);
    ReleaseSecondCopy();
}

TEST(MainWindow, KindWithoutMainClassEndsAfterMessage118) {
    // The kind outlasts this test, so it is saved here and restored at the end.
    int saved = GetProgramKind();
    SetProgramKind(15);
    BoxHost host({"O"});
    EXPECT_EQ(CreateMainWindow(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOW), 0);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_EQ(host.Text(0), "Unable to open the requested window.  Please close other windows and retry.");
    EXPECT_EQ(lpads->hwndMain, nullptr);
    SetProgramKind(saved);
}
