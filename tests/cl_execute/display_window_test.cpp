// The CL display window and the edit dialogs, created for real and read back; which runs may show
// them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "../cl_run/cl_run_fixture.h"
#include "cl/execute/display.h"
#include "cl/execute/output.h"
#include "cl/execute/txcomm.h"
#include "support/box_host.h"
#include "cl_display_ids.h"
#include "common/numbers.h"

namespace {

// Gives an empty string for a window without a caption and cuts a longer one at 511 characters.
std::wstring Text(HWND w) {
    wchar_t text[512] = L"";
    GetWindowTextW(w, text, 512);
    return text;
}

// Runs ask() while another thread drives the dialog with the caption; gives ask's result.
int Driven(const wchar_t* caption, const std::function<int()>& ask, const std::function<void(HWND)>& drive) {
    // The driver must start first, because ask() does not return while its dialog is open. It
    // looks every 10 ms, up to 3000 times, so it waits about 30 seconds before it reports a
    // failure. drive has to close the dialog, or ask() goes on waiting.
    std::thread driver([&] {
        for (int i = 0; i < 3000; ++i) {
            // #32770 is the window class of standard Windows dialogs. The dialog exists for a
            // moment before it is shown, so the visible check keeps drive from acting on one still
            // being set up.
            HWND box = FindWindowW(L"#32770", caption);
            if (box != nullptr && IsWindowVisible(box)) {
                drive(box);
                return;
            }
            Sleep(10);
        }
        ADD_FAILURE() << "no dialog";
    });
    const int result = ask();
    // Joined before returning, since the thread uses ask, drive and caption by reference; after
    // this the caller can also read what drive stored in its own variables.
    driver.join();
    return result;
}

// Sends the dialog the message a clicked button would send. SendMessage returns only after the
// dialog has handled it, so the result can be checked on the next line. It does not change the
// tick of a check box.
void Press(HWND box, int id) {
    SendMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(box, id));
}

std::wstring Item(HWND box, int id) {
    wchar_t text[512] = L"";
    GetDlgItemTextW(box, id, text, 512);
    return text;
}

const DisplayRing& Ring() {
    return TxDisplayRing();
}

} // namespace

TEST(DisplayWindow, OpensAtItsPlaceWithItsFontAndKeepsFiftyLines) {
    CurrentRun run(0);
    ASSERT_EQ(TXDISPLAYOPEN(), 0);
    HWND w = TxDisplayWindow();
    ASSERT_NE(w, nullptr);
    wchar_t cls[64] = L"";
    GetClassNameW(w, cls, 64);
    EXPECT_STREQ(cls, L"ZARPODisplayWindow");
    EXPECT_EQ(Text(w), L"CL Display");
    EXPECT_TRUE(IsWindowVisible(w));
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 40);
    // The dialogs open just below it.
    EXPECT_EQ(lpads->nDialogX, r.left);
    EXPECT_EQ(lpads->nDialogY, r.bottom);

    // Courier New of 10 points; the client area holds 100 characters by 20 lines.
    HFONT font = (HFONT)SendMessageW(w, WM_GETFONT, 0, 0);
    ASSERT_NE(font, nullptr);
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    EXPECT_STREQ(lf.lfFaceName, L"Courier New");
    HDC dc = GetDC(w);
    // A negative height asks for the character height without internal leading. 10 points at 96
    // dots per inch give MulDiv(10, 96, 72) = 13, so lfHeight is -13.
    EXPECT_EQ(lf.lfHeight, -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72));
    // The metrics are those of the font selected in the device context, so the window's font goes
    // in before measuring and the old one goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 100 * tm.tmAveCharWidth);
    EXPECT_EQ(client.bottom, 20 * (tm.tmHeight + tm.tmExternalLeading));
    printf("CL Display at (%ld, %ld), client %ld x %ld, %ls %ld\n", r.left, r.top, client.right,
           client.bottom, lf.lfFaceName, lf.lfHeight);

    for (int i = 1; i <= 51; ++i)
        TXDISPLAYLINE((L"line " + std::to_wstring(i)).c_str());
    ASSERT_EQ(Ring().Count(), 50);
    EXPECT_EQ(Ring().Line(0), L"line 2");
    TXDISPLAYLINE(std::wstring(250, L'x').c_str());
    EXPECT_EQ(Ring().Line(49), std::wstring(50, L'x'));
    EXPECT_EQ(Ring().Line(46), L"line 51");

    // A second open keeps the window and its lines.
    TXDISPLAYOPEN();
    EXPECT_EQ(TxDisplayWindow(), w);
    EXPECT_EQ(Ring().Count(), 50);
    DestroyWindow(w);
    EXPECT_EQ(TxDisplayWindow(), nullptr);
}

TEST(DisplayWindow, EditDialogsTakeTheirRepliesAndEcho) {
    CurrentRun run(0);
    TXDISPLAYOPEN();
    // Replaces the place that opening the display has just stored, so the dialog's corner can be
    // checked against known numbers.
    lpads->nDialogX = 30;
    lpads->nDialogY = 500;

    // EDITBBOX: the prompt, the reply; OK keeps the dialog's place for the next one.
    std::wstring reply;
    RECT placed{};
    int result = Driven(
        L"ZARPO CL - enter requested information", [&] { return TXASKTEXT("Which one?", &reply, 5); },
        [&](HWND box) {
            // Taken before the move below: it gives the corner where the dialog opened and the
            // size that MoveWindow has to keep.
            GetWindowRect(box, &placed);
            EXPECT_EQ(Item(box, IDC_EDIT_PROMPT), L"Which one?");
            // The limit is the 5 passed to TXASKTEXT.
            EXPECT_EQ(SendDlgItemMessageW(box, IDC_EDIT_REPLY, EM_GETLIMITTEXT, 0, 0), 5);
            SetDlgItemTextW(box, IDC_EDIT_REPLY, L"b");
            MoveWindow(box, 60, 520, placed.right - placed.left, placed.bottom - placed.top, TRUE);
            Press(box, IDOK);
        });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(reply, L"b");
    EXPECT_EQ(placed.left, 30);
    EXPECT_EQ(placed.top, 500);
    EXPECT_EQ(lpads->nDialogX, 60);
    EXPECT_EQ(lpads->nDialogY, 520);

    // EDITIBOX: "12a" keeps it open; ticking "&Undefined" disables the value and shows "U".
    int32_t value = 0;
    result = Driven(
        L"ZARPO CL - please enter a value without a decimal point",
        [&] { return TXASKINT("Give value for ivar $N", &value); },
        [&](HWND box) {
            SetDlgItemTextW(box, IDC_EDIT_VALUE, L"12a");
            Press(box, IDOK);
            // Still open after OK, as "12a" is no whole number.
            EXPECT_TRUE(IsWindow(box));
            // Both steps are needed: CheckDlgButton sets the tick without telling the dialog, and
            // Press tells it without setting the tick.
            CheckDlgButton(box, IDC_EDIT_UNDEFINED, BST_CHECKED);
            Press(box, IDC_EDIT_UNDEFINED);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(box, IDC_EDIT_VALUE)));
            EXPECT_EQ(Item(box, IDC_EDIT_VALUE), L"U");
            Press(box, IDOK);
        });
    EXPECT_EQ(result, 0);
    // An undefined value comes back as MISSING_LONG with result 0, so it counts as an answer,
    // unlike Cancel, which gives -1.
    EXPECT_EQ(value, MISSING_LONG);
    EXPECT_EQ(Ring().Line(Ring().Count() - 1), L"U");

    // EDITWBOX: a decimal value; Cancel leaves the kept place alone and echoes "ESC".
    double real = 0;
    result = Driven(
        L"ZARPO CL - please enter a value (may have a decimal point)",
        [&] { return TXASKREAL("Give value for wvar $W", &real); },
        [&](HWND box) {
            SetDlgItemTextW(box, IDC_EDIT_VALUE, L"-2.5");
            Press(box, IDOK);
        });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(real, -2.5);
    EXPECT_EQ(Ring().Line(Ring().Count() - 1), L"-2.5");
    result = Driven(
        L"ZARPO CL - please enter a value (may have a decimal point)",
        [&] { return TXASKREAL("Give value for wvar $W", &real); },
        [&](HWND box) {
            // Moved away first, so that a Cancel which stored the dialog's place would show:
            // nDialogX must still be the 60 kept by the first dialog.
            MoveWindow(box, 0, 0, 100, 100, TRUE);
            Press(box, IDCANCEL);
        });
    EXPECT_EQ(result, -1);
    // real still held -2.5 from the dialog before, so Cancel itself writes the missing value.
    EXPECT_EQ(real, MISSING_DOUBLE);
    EXPECT_EQ(Ring().Line(Ring().Count() - 1), L"ESC");
    EXPECT_EQ(lpads->nDialogX, 60);

    // EDITYBOX: Yes 1, No 2.
    for (int id : {IDYES, IDNO}) {
        // Starts at 0, which is neither answer, so a reply left from the other button cannot pass.
        int32_t answer = 0;
        result = Driven(
            L"ZARPO CL - please reply yes or no to the question",
            [&] { return TXASKYESNO("Proceed with requested action?", &answer); },
            [&](HWND box) {
                EXPECT_EQ(Item(box, IDC_EDIT_PROMPT), L"Proceed with requested action?");
                Press(box, id);
            });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(answer, id == IDYES ? 1 : 2);
        EXPECT_EQ(Ring().Line(Ring().Count() - 1), id == IDYES ? L"Y" : L"N");
    }
    DestroyWindow(TxDisplayWindow());
}

TEST(DisplayWindow, OnlyRunsWithAnOperatorMayShowIt) {
    // The first three rows may show the window: modes 0 and -1 without bInteractive, mode 3 only
    // with it, as the fourth row proves. Modes 1, 2 and 4 may not even with it. The last two rows
    // are mode 0 again, where bNoDis or bHold alone is enough to forbid it.
    struct Case {
        int mode;
        int interactive, nodis, hold;
        bool shown;
    } cases[] = {
        {0, 0, 0, 0, true},  {-1, 0, 0, 0, true}, {3, 1, 0, 0, true},
        {3, 0, 0, 0, false}, {1, 1, 0, 0, false}, {2, 1, 0, 0, false},
        {4, 1, 0, 0, false}, {0, 0, 1, 0, false}, {0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        CurrentRun run(c.mode);
        lpads->bInteractive = c.interactive;
        lpads->bNoDis = c.nodis;
        lpads->bHold = c.hold;
        EXPECT_EQ(TxInteractive(), c.shown) << c.mode << " " << c.interactive << c.nodis << c.hold;
    }
    // lpads outlives each run of the loop and is used by other tests, so the flags go back to 0.
    lpads->bInteractive = lpads->bNoDis = lpads->bHold = 0;
}

TEST(DisplayWindow, ADialogThatCannotBeShownEndsTheHolds) {
    // A module without the dialogs: REPLY cannot ask, says so once (256) and the run goes on
    // without holds instead of asking again and again.
    CurrentRun run(0);
    // kernel32 is loaded in every Windows process, so this is a valid module handle, but one
    // without these dialog templates.
    run->hResInstance = GetModuleHandleW(L"kernel32.dll");
    TXCOMM tx;
    // tx is a local variable, so the old pointer must be back in lpads before the test returns.
    // The checks in between are EXPECT and not ASSERT, because a failed ASSERT would leave the
    // test before the restore.
    void* saved = lpads->lptxcomm;
    lpads->lptxcomm = &tx;
    tx.nVarKind = SK_INT32;
    BoxHost host({"O"});
    EXPECT_EQ(TXHOLD(4, 0, 0), 0);
    EXPECT_EQ(TxHoldState(), 4);
    // The failed dialog sets bHold, and that flag alone makes TxInteractive false in mode 0, so no
    // later hold asks again.
    EXPECT_EQ(lpads->bHold, 1);
    EXPECT_FALSE(TxInteractive());
    EXPECT_EQ(host.Count(), 1u);
    lpads->lptxcomm = saved;
    lpads->bHold = 0;
    // Destroyed only if the hold opened it, so that the next test starts without a window.
    if (TxDisplayWindow() != nullptr) DestroyWindow(TxDisplayWindow());
}
