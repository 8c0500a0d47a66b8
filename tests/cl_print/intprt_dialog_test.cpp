// INTPRTBOX driven under Xvfb: page and table fields, skipping, refusals, OK and Cancel.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cl/print/pr_dialog.h"
#include "cl/print/pr_print.h"
#include "resources/cl_print_ids.h"

namespace {

// Drive finds the box by this caption. If the dialog's title changes, no step runs and nothing
// presses OK or Cancel.
const char* kTitle = "ZARPO CL - interactive print";

// The timer callback has no argument for test data, so the steps, the next step's index and the
// texts read are globals. A test resets them before it opens a box.
std::vector<std::function<void(HWND)>> g_steps;
size_t g_step = 0;
std::vector<std::string> g_seen;

std::string Field(HWND dlg, int id) {
    char text[64] = "";
    GetDlgItemTextA(dlg, id, text, sizeof text);
    return text;
}

// Sends the notification a real button press would send. SendMessage returns after the dialog has
// handled it, so the fields can be read straight away.
void Click(HWND dlg, int id) {
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id));
}

// Runs one step per timer tick, called from the message loop of the open box. Ticks before the box
// exists or after the last step do nothing. The index moves on before the step starts, so a tick
// arriving during a step cannot run it again.
void CALLBACK Drive(HWND, UINT, UINT_PTR, DWORD) {
    HWND dlg = FindWindowA(nullptr, kTitle);
    if (dlg == nullptr || g_step >= g_steps.size()) return;
    g_steps[g_step++](dlg);
}

// Saves the window as a 24-bit BMP.
void SaveWindow(HWND hwnd, const std::string& path) {
    RECT r;
    GetWindowRect(hwnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    // The copy is taken from the screen, so it includes the window frame, and also anything lying
    // over the window.
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // The bitmap must match the screen: a new memory DC is monochrome, and a bitmap made to match
    // it would lose the colours.
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GetDIBits needs a bitmap that is not selected into a DC, so the old one goes back first.
    SelectObject(mem, old);
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = w;
    bi.biHeight = h;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored as
    // 16.
    int stride = (w * 3 + 3) & ~3;
    std::vector<char> pixels((size_t)stride * h);
    GetDIBits(mem, bmp, 0, (UINT)h, pixels.data(), (BITMAPINFO*)&bi, DIB_RGB_COLORS);
    BITMAPFILEHEADER bf{};
    bf.bfType = 0x4D42;
    bf.bfOffBits = sizeof bf + sizeof bi;
    bf.bfSize = bf.bfOffBits + (DWORD)pixels.size();
    FILE* f = fopen(path.c_str(), "wb");
    if (f != nullptr) {
        fwrite(&bf, sizeof bf, 1, f);
        fwrite(&bi, sizeof bi, 1, f);
        fwrite(pixels.data(), 1, pixels.size(), f);
        fclose(f);
    }
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

// A print area with three tables, T1 to T3 at indexes 0 to 2; index 3 is the place past the last,
// shown as "{end}". It owns the composer that pc only points to.
struct Area {
    std::unique_ptr<PrComm> pc = std::make_unique<PrComm>();
    std::unique_ptr<PrCompose> c = std::make_unique<PrCompose>();
    Area() {
        pc->compose = c.get();
        const char* names[3] = {"T1      ", "T2      ", "T3      "};
        for (const char* n : names) {
            // The names are padded with blanks to eight characters, and exactly these eight are
            // copied, without a terminator.
            TABLEDIRENTRY e{};
            memcpy(e.cName, n, 8);
            pc->directory.push_back(e);
        }
        pc->nTables = 3;
        pc->defaults[FMT_PTB - 1] = 1;
    }
};

TEST(IntPrtBox, PageTableSkipOkAndCancel) {
    Area a;
    // Four pages are already printed, so the box opens with page 5.
    a.pc->pageCount = 4;
    g_step = 0;
    g_seen.clear();
    g_steps = {
        [](HWND d) {
            g_seen.push_back(Field(d, IDC_INTPRT_PAGE));
            g_seen.push_back(Field(d, IDC_INTPRT_TABLE));
            for (int i = 0; i < 3; ++i) {
                Click(d, IDC_INTPRT_SKIP);
                g_seen.push_back(Field(d, IDC_INTPRT_TABLE));
            }
        },
        [](HWND d) {
            // Page 0 is refused: the box stays open and the focus goes to the field at fault. Page
            // 9 then passes, so the second refusal falls on the table.
            SetDlgItemTextA(d, IDC_INTPRT_PAGE, "0");
            Click(d, IDOK);
            g_seen.push_back(GetFocus() == GetDlgItem(d, IDC_INTPRT_PAGE) ? "page focus" : "no focus");
            SetDlgItemTextA(d, IDC_INTPRT_PAGE, "9");
            SetDlgItemTextA(d, IDC_INTPRT_TABLE, "{end}");
            Click(d, IDOK);
            g_seen.push_back(GetFocus() == GetDlgItem(d, IDC_INTPRT_TABLE) ? "table focus" : "no focus");
            // OK waits for the next step, which also shows that a table name in small letters is
            // found.
            SetDlgItemTextA(d, IDC_INTPRT_TABLE, "t3");
        },
        [](HWND d) {
            SaveWindow(d, std::string(ZARPO_BINARY_DIR) + "/intprtbox.bmp");
            Click(d, IDOK);
        },
    };
    UINT_PTR timer = SetTimer(nullptr, 0, 150, Drive);
    // Blocks until a step closes the box, and returns the index of the chosen table: 2 for T3.
    int r = PR_InteractivePrint(a.pc.get(), 0);
    KillTimer(nullptr, timer);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(a.pc->pageBase + a.pc->pageCount + 1, 9) << "the next page prints as page 9";
    std::vector<std::string> expected = {"5", "T1", "T2", "T3", "{end}", "page focus", "table focus"};
    EXPECT_EQ(std::vector<std::string>(g_seen.begin(), g_seen.begin() + 4),
              std::vector<std::string>(expected.begin(), expected.begin() + 4));
    ASSERT_GE(g_seen.size(), 7u);
    EXPECT_EQ(g_seen[4], "{end}");
    EXPECT_EQ(g_seen[5], "page focus");
    EXPECT_EQ(g_seen[6], "table focus");

    // Past the last table the field shows "{end}"; Skip wraps to the first; Cancel gives -1.
    g_step = 0;
    g_seen.clear();
    g_steps = {[](HWND d) {
        g_seen.push_back(Field(d, IDC_INTPRT_TABLE));
        Click(d, IDC_INTPRT_SKIP);
        g_seen.push_back(Field(d, IDC_INTPRT_TABLE));
        Click(d, IDCANCEL);
    }};
    timer = SetTimer(nullptr, 0, 150, Drive);
    r = PR_InteractivePrint(a.pc.get(), 3);
    KillTimer(nullptr, timer);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"{end}", "T1"}));
}

TEST(IntPrtBox, AcceptAndSkipRules) {
    Area a;
    // A refusal returns the control id of the wrong field, negated; an accepted entry returns the
    // table's index.
    EXPECT_EQ(PR_IntPrtAccept(a.pc.get(), "0", "T1"), -IDC_INTPRT_PAGE);
    EXPECT_EQ(PR_IntPrtAccept(a.pc.get(), "2", "{end}"), -IDC_INTPRT_TABLE);
    EXPECT_EQ(PR_IntPrtAccept(a.pc.get(), "2", "T9"), -IDC_INTPRT_TABLE);
    EXPECT_EQ(PR_IntPrtAccept(a.pc.get(), "2", "t2"), 1);
    // The base is the page asked for, less the pages printed and less one: 2 - 0 - 1 = 1 here, and
    // 9 - 4 - 1 = 4 in the test above.
    EXPECT_EQ(a.pc->pageBase, 1);
    // Skip walks on to "{end}" and wraps from there.
    EXPECT_EQ(PR_IntPrtSkip(a.pc.get(), 0), 1);
    EXPECT_EQ(PR_IntPrtSkip(a.pc.get(), 2), 3);
    EXPECT_EQ(PR_IntPrtSkip(a.pc.get(), 3), 0);
}

} // namespace
