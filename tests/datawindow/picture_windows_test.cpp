/*
 * Opens the full-screen picture and the splash and about windows on the real screen and checks how
 * they are painted and closed. A test owner window counts the IDME_STARTUP2 commands that reach it
 * in g_startup2. These commands are posted, so a test has to pump messages before it reads the
 * count. A PictureRecord carries a bitmap and device context into the full-screen window, which
 * releases both when it closes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/ads.h"
#include "common/settings.h"
#include "shell/shell.h"
#include "shell/shell_fixtures.h"
#include "support/box_host.h"

using shelltest::PumpUntil;

namespace {

int g_startup2; // IDME_STARTUP2 commands received by the owner

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && LOWORD(wParam) == IDME_STARTUP2) ++g_startup2;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeOwner() {
    static bool registered = false;
    // A class can be registered only once in a process, while this runs for every test, so the
    // flag outlives the fixture.
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ShellTestOwner";
        RegisterClassA(&wc);
        registered = true;
    }
    return CreateWindowA("ShellTestOwner", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

struct PictureFixture : ::testing::Test {
    void SetUp() override {
        // The shell record is global, so clearing it removes window handles left by an earlier
        // test.
        memset(&shell, 0, sizeof shell);
        shell.hInstShell = GetModuleHandleA(nullptr);
        strcpy(lpads->szVersion, "25.1h");
        SetProgramKind(31);
        // The window classes must exist before a test opens a window. A failure here keeps the
        // test body from running.
        ASSERT_EQ(RegisterShellClasses(GetModuleHandleA(nullptr), 31), 0);
        owner = MakeOwner();
        g_startup2 = 0;
    }
    void TearDown() override { DestroyWindow(owner); }

    // A picture record as the start-up fills it: screen device context and a bitmap for it.
    void FillPicture(PictureRecord* pic, int w, int h) {
        // The caller does not free these: the full-screen window takes over both the bitmap and
        // the device context.
        pic->hwndOwner = owner;
        pic->hdc = GetDC(nullptr);
        pic->hbmp = CreateCompatibleBitmap(pic->hdc, w, h);
        pic->nWidth = w;
        pic->nHeight = h;
    }
    HWND owner = nullptr;
};

} // namespace

TEST_F(PictureFixture, ClosingTheFullScreenPicturePostsExactlyOneStartup2) {
    struct Way {
        const char* name;
        UINT msg;
        WPARAM wParam;
    } ways[] = {
        {"typed character", WM_CHAR, 'x'}, {"double click", WM_LBUTTONDBLCLK, MK_LBUTTON},
        {"OK", WM_COMMAND, IDOK},          {"Cancel", WM_COMMAND, IDCANCEL},
        {"close request", WM_CLOSE, 0},
    };
    for (const Way& way : ways) {
        g_startup2 = 0;
        PictureRecord pic = {};
        FillPicture(&pic, 64, 32);
        HWND full = CreateFullScreenWindow(owner, &pic);
        ASSERT_NE(full, nullptr) << way.name;
        // Class and title read from the window itself: a running program may show its own.
        char text[64] = "";
        GetClassNameA(full, text, sizeof text);
        EXPECT_STREQ(text, "ZARPO32Full25.1");
        GetWindowTextA(full, text, sizeof text);
        EXPECT_STREQ(text, "ZARPO 32 full screen bitmap");
        EXPECT_TRUE(IsZoomed(full));
        EXPECT_EQ(GetWindow(full, GW_OWNER), owner);
        // The condition is never true, so this pumps messages for the full 100 milliseconds.
        PumpUntil([] { return false; }, 100); // paints
        EXPECT_EQ(g_startup2, 0) << way.name;

        // The message is sent and not posted, so the window must already be gone when the call
        // returns.
        SendMessageA(full, way.msg, way.wParam, 0);
        EXPECT_FALSE(IsWindow(full)) << way.name;
        // Waits the whole time instead of stopping at the first command, so that a second one
        // would be counted too.
        PumpUntil([] { return false; }, 150);
        EXPECT_EQ(g_startup2, 1) << way.name;
        // The window released the bitmap and the device context it was given.
        EXPECT_EQ(pic.hbmp, nullptr);
        EXPECT_EQ(pic.hdc, nullptr);
    }
}

TEST_F(PictureFixture, OtherKeysAndClicksLeaveThePictureUp) {
    PictureRecord pic = {};
    FillPicture(&pic, 16, 16);
    HWND full = CreateFullScreenWindow(owner, &pic);
    ASSERT_NE(full, nullptr);
    SendMessageA(full, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageA(full, WM_COMMAND, 5, 0);
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(IsWindow(full));
    EXPECT_EQ(g_startup2, 0);
    // Destroying the window directly also has to tell the owner, so the start-up goes on however
    // the picture ends.
    DestroyWindow(full);
    PumpUntil([] { return g_startup2 > 0; }, 1000);
    EXPECT_EQ(g_startup2, 1);
}

TEST_F(PictureFixture, PictureLargerThanTheScreenIsCentredAndCutEqually) {
    // Paint a bitmap with a marked centre pixel, bigger than the window, and read the screen back.
    HDC screen = GetDC(nullptr);
    PictureRecord pic = {};
    pic.hwndOwner = owner;
    pic.hdc = screen;
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // The bitmap is 200 wider and 100 higher than the screen, so 100 is cut off on the left and
    // right and 50 at the top and bottom. The red corner of 100 by 50 is exactly the part that
    // must disappear, and pixel 0, 0 of the window shows the blue at 100, 50.
    int w = sw + 200, h = sh + 100;
    pic.hbmp = CreateCompatibleBitmap(screen, w, h);
    pic.nWidth = w;
    pic.nHeight = h;
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, pic.hbmp);
    RECT all = {0, 0, w, h};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(mem, &all, blue);
    RECT centre = {w / 2 - 2, h / 2 - 2, w / 2 + 2, h / 2 + 2};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(mem, &centre, red);
    RECT corner = {0, 0, 100, 50}; // top-left corner: cut away
    FillRect(mem, &corner, red);
    // A bitmap can be selected into only one device context at a time, so it is taken out here
    // before the window paints it.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(blue);
    DeleteObject(red);

    HWND full = CreateFullScreenWindow(owner, &pic);
    ASSERT_NE(full, nullptr);
    UpdateWindow(full);
    PumpUntil([] { return false; }, 200);
    RECT rc;
    GetClientRect(full, &rc);
    HDC dc = GetDC(full);
    EXPECT_EQ(GetPixel(dc, rc.right / 2, rc.bottom / 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255)); // the red corner lies outside
    ReleaseDC(full, dc);
    DestroyWindow(full);
}

TEST_F(PictureFixture, FirstSplashClosesItselfAboutWindowsStay) {
    SetWaitPercent(10); // its 3 seconds at a tenth
    DWORD start = GetTickCount();
    HWND splash = CreateSplashWindow(owner, 0);
    HWND about1 = CreateSplashWindow(owner, 1);
    HWND about2 = CreateSplashWindow(owner, 1);
    ASSERT_NE(splash, nullptr);
    ASSERT_NE(about1, nullptr);
    char title[100];
    GetWindowTextA(splash, title, sizeof title);
    EXPECT_STREQ(title, "ZARPO Vovev 32 25.1h");
    EXPECT_TRUE(GetWindowLongA(splash, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(GetWindowLongA(about1, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongA(about1, GWL_STYLE) & WS_MAXIMIZEBOX);
    RECT r;
    GetWindowRect(splash, &r);
    EXPECT_EQ(r.right - r.left, 606);
    EXPECT_EQ(r.bottom - r.top, 490);
    // The about windows were created later, yet the record must still hold the splash.
    EXPECT_EQ(shell.hwndSplash, splash);

    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(splash); }, 8000));
    DWORD took = GetTickCount() - start;
    SetWaitPercent(100);
    // A tenth of 3 seconds is 300 milliseconds. The bound is 10 lower because GetTickCount
    // advances in coarse steps.
    EXPECT_GE(took, 290u);
    EXPECT_EQ(shell.hwndSplash, nullptr);
    PumpUntil([] { return false; }, 500);
    EXPECT_TRUE(IsWindow(about1));
    EXPECT_TRUE(IsWindow(about2));

    // Escape (Cancel) and the close request end an about window.
    SendMessageA(about1, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(about1));
    SendMessageA(about2, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(about2));
    EXPECT_EQ(g_startup2, 0); // the splash posts nothing to its owner
}
