// Printing on a real printer: Wine's PostScript driver writes the job to a file, Ghostscript reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "print_fixture.h"
#include "support/box_host.h"
#include "support/scratch.h"
#include "common/messages.h"
#include "common/output_view.h"
#include "common/settings.h"
#include "view/printing.h"
#include "view/view_window.h"
#include "view_ids.h"

using namespace printtest;

namespace {

const char kPort[] = "C:\\print\\job.ps";

// The print job of the print going on.
SDS* g_live = nullptr;

struct PrintingTest : ::testing::Test {
    ScratchDir dir{"printing"};
    HWND owner = nullptr;

    void SetUp() override {
        CreateDirectoryA("C:\\print", nullptr);
        DeleteFileA(kPort);
        std::string failed = InstallFilePrinter(kPort);
        ASSERT_EQ(failed, "");
        owner = CreateWindowA("STATIC", "print owner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
        PrintStyleReset(GetModuleHandleA(nullptr));
    }
    void TearDown() override { DestroyWindow(owner); }

    // Prints the text with the style on the file printer, the print box left out; the job's path or "".
    std::string Print(const std::string& text, const PrintStyle& style, int first = 1, int last = 9999,
                      DWORD wait = 30000) {
        std::string file = dir.Path("report.txt");
        PutFile(file, text);
        DeleteFileA(kPort);
        SDS* sds = PrintJobCreate(owner, "", dir.Dir().c_str(), dir.Dir().c_str());
        g_live = sds;
        sds->style = style;
        const char* names = (const char*)style.devNames.data();
        const DEVNAMES* dn = (const DEVNAMES*)names;
        sds->hdcPrinter = CreateDCA(names + dn->wDriverOffset, names + dn->wDeviceOffset,
                                    names + dn->wOutputOffset, (const DEVMODEA*)style.devMode.data());
        EXPECT_NE(sds->hdcPrinter, nullptr);
        PrinterMetrics(owner, sds);
        PrintFontMetrics(owner, sds);
        PrintLinePositions(owner, sds);
        sds->firstPage = first;
        sds->lastPage = last;
        strcpy(sds->szPrintFile, file.c_str());
        int r = PrintTextFile(owner, sds);
        EXPECT_EQ(r, 0);
        PrintJobFree(owner, sds);
        g_live = nullptr;
        return WaitForFile(kPort, wait) ? kPort : "";
    }

    static std::string Lines(int from, int to, const std::vector<int>& feeds = {}) {
        std::string t;
        for (int i = from; i <= to; ++i) {
            bool feed = false;
            for (int f : feeds)
                feed = feed || f == i;
            t += (feed ? "\f" : "") + std::string("Line ") + std::to_string(i) + "\r\n";
        }
        return t;
    }
    // Characters in lines of 40 (with their CR LF), count characters in all.
    static std::string Filler(char c, int count) {
        std::string t;
        while ((int)t.size() < count) {
            int n = std::min(38, count - (int)t.size() - 2);
            t += std::string(n > 0 ? n : 0, c) + "\r\n";
        }
        return t;
    }
    static bool Has(const std::string& text, const std::string& word) {
        return text.find(word) != std::string::npos;
    }
};

} // namespace

TEST_F(PrintingTest, FormFeedsStartPagesAndPageRangesChoosePages) {
    PrintStyle style = FilePrinterStyle();
    ASSERT_FALSE(style.devNames.empty());
    std::string text = Lines(1, 120, {1, 50, 100});
    std::string job = Print(text, style);
    ASSERT_NE(job, "");
    std::string ghost = GhostText(job, dir.Dir());
    EXPECT_EQ(GhostPages(job, dir.Dir(), "all"), 3);
    EXPECT_TRUE(Has(ghost, "Line 1\n") || Has(ghost, "Line 1 ") || Has(ghost, "Line 1\r"))
        << ghost.substr(0, 200);
    EXPECT_TRUE(Has(ghost, "Line 120"));
    EXPECT_FALSE(Has(ghost, "\f"));

    job = Print(text, style, 2, 2);
    ASSERT_NE(job, "");
    ghost = GhostText(job, dir.Dir());
    EXPECT_EQ(GhostPages(job, dir.Dir(), "two"), 1);
    EXPECT_TRUE(Has(ghost, "Line 50"));
    EXPECT_TRUE(Has(ghost, "Line 99"));
    EXPECT_FALSE(Has(ghost, "Line 49"));
    EXPECT_FALSE(Has(ghost, "Line 100"));
}

TEST_F(PrintingTest, OverflowSheetsOrDroppedLines) {
    PrintStyle style = FilePrinterStyle();
    std::string text = Lines(1, 200);
    struct Case {
        const char* answer;
        int pages;
        bool last;
    } cases[] = {{"Y", 3, true}, {"N", 1, false}};
    for (const Case& c : cases) {
        BoxHost host({c.answer});
        std::string job = Print(text, style);
        ASSERT_NE(job, "");
        ASSERT_EQ(host.Count(), 1u) << c.answer;
        EXPECT_NE(host.Text(0).find("more lines per page"), std::string::npos);
        std::string ghost = GhostText(job, dir.Dir());
        EXPECT_EQ(GhostPages(job, dir.Dir(), std::string("of") + c.answer), c.pages) << c.answer;
        EXPECT_TRUE(Has(ghost, "Line 2\n") || Has(ghost, "Line 2 ") || Has(ghost, "Line 2\r")) << c.answer;
        EXPECT_EQ(Has(ghost, "Line 200"), c.last) << c.answer;
    }
}

TEST_F(PrintingTest, DashLinesStyleLineAndLastLine) {
    PrintStyle style = FilePrinterStyle();
    struct Case {
        const char* name;
        std::string text;
        int dashWidth;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"dashes ruled", "Title\r\n------------\r\nEnd", 3, {"Title", "End"}, {"----"}},
        {"dashes as text", "Title\r\n------------\r\nEnd", 0, {"Title", "------------", "End"}, {}},
        {"PRS= of 200 characters printed", "PRS=styleA\r\n" + Filler('x', 188), 3, {"PRS=styleA"}, {}},
        {"PRS= of 300 characters left out", "PRS=styleB\r\n" + Filler('y', 288), 3, {"yyyy"}, {"PRS=styleB"}},
    };
    for (const Case& c : cases) {
        style.area.dashWidth = (int16_t)c.dashWidth;
        std::string job = Print(c.text, style);
        ASSERT_NE(job, "") << c.name;
        std::string ghost = GhostText(job, dir.Dir());
        for (const std::string& w : c.present)
            EXPECT_TRUE(Has(ghost, w)) << c.name << ": " << w << "\n" << ghost;
        for (const std::string& w : c.absent)
            EXPECT_FALSE(Has(ghost, w)) << c.name << ": " << w << "\n" << ghost;
    }
}

TEST_F(PrintingTest, StyleSavedInStyleBoxPrintsThroughThePrintBox) {
    std::string prs = dir.Path("house.prs");
    std::string shots = [] {
        char b[MAX_PATH] = "";
        GetEnvironmentVariableA("ZARPO_SHOT_DIR", b, sizeof b);
        return std::string(b);
    }();
    auto shot = [&](const char* name) {
        if (!shots.empty())
            RunUnix("xwd -root -silent | convert xwd:- png:" + UnixPath(shots + "\\" + name), dir.Dir());
    };
    {
        DialogDriver d({
            {"Print Style", [](HWND w) { Click(w, IDD_STYLEPRB); }},
            {"Print Setup", [](HWND w) { Click(w, IDOK); }},
            {"Print Style", [](HWND w) { Click(w, IDD_STYLEFNB); }},
            // The printer's own Courier, whose text Ghostscript reads back.
            {"Font",
             [](HWND w) {
                 HWND face = GetDlgItem(w, 0x470);
                 SendMessageA(face, CB_SELECTSTRING, (WPARAM)-1, (LPARAM) "Courier");
                 SendMessageA(w, WM_COMMAND, MAKEWPARAM(0x470, CBN_SELCHANGE), (LPARAM)face);
                 HWND size = GetDlgItem(w, 0x472);
                 SendMessageA(size, CB_SELECTSTRING, (WPARAM)-1, (LPARAM) "10");
                 SendMessageA(w, WM_COMMAND, MAKEWPARAM(0x472, CBN_SELCHANGE), (LPARAM)size);
                 Sleep(200);
                 Click(w, IDOK);
             }},
            {"Print Style",
             [&](HWND w) {
                 shot("issue-35-stylebox.png");
                 Click(w, IDD_STYLESAV);
             }},
            {"Save print style",
             [&](HWND w) {
                 SetText(w, 0x47c, prs);
                 Click(w, IDOK);
             }},
            {"Print Style", [](HWND w) { Click(w, IDCANCEL); }},
        });
        BoxHost host;
        DefinePrintStyle(owner, "", dir.Dir().c_str(), dir.Dir().c_str());
        EXPECT_TRUE(d.WaitDone()) << d.Seen();
        EXPECT_EQ(host.Count(), 0u);
    }
    PrintStyle saved;
    bool failed = true;
    ASSERT_EQ(PrsReadFile(prs.c_str(), false, &saved, &failed), PRS_OK);
    EXPECT_EQ(GetFile(prs).size(), 392 + saved.devNames.size() + saved.devMode.size() + 60);
    EXPECT_STREQ((const char*)saved.devNames.data() + ((DEVNAMES*)saved.devNames.data())->wDeviceOffset,
                 kPrinter);
    EXPECT_GT(saved.area.linesPerPage, 50);
    EXPECT_STREQ(saved.mainFont.lfFaceName, "Courier");
    EXPECT_EQ(saved.area.fontSize, 100);

    // Printing with it: the print box chooses pages 2 to 2.
    std::string file = dir.Path("pages.txt");
    PutFile(file, Lines(1, 120, {1, 50, 100}));
    SDS* sds = PrintJobCreate(owner, "", dir.Dir().c_str(), dir.Dir().c_str());
    strcpy(sds->szPrintFile, file.c_str());
    {
        DialogDriver d({{"Print", [](HWND w) {
                             Click(w, 0x422); // pages
                             SetText(w, 0x480, "2");
                             SetText(w, 0x481, "2");
                             Sleep(200);
                             Click(w, IDOK);
                         }}});
        ASSERT_EQ(ChooseStyleAndPrinter(owner, sds, prs.c_str()), 0);
        EXPECT_EQ(sds->firstPage, 2);
        EXPECT_EQ(sds->lastPage, 2);
    }
    EXPECT_EQ(PrintTextFile(owner, sds), 0);
    PrintJobFree(owner, sds);
    ASSERT_TRUE(WaitForFile(kPort, 30000));
    std::string ghost = GhostText(kPort, dir.Dir());
    EXPECT_TRUE(Has(ghost, "Line 50")) << ghost.substr(0, 400) << "\nface " << saved.mainFont.lfFaceName;
    EXPECT_FALSE(Has(ghost, "Line 49"));
    EXPECT_FALSE(Has(ghost, "Line 100"));
    EXPECT_EQ(GhostPages(kPort, dir.Dir(), "page"), 1);
    if (!shots.empty())
        CopyFileA(dir.Path("page1.png").c_str(), (shots + "\\issue-35-page2.png").c_str(), FALSE);
}

// The font box of a new style starts on a font the printer has, at 10 points (not on the first font
// it lists, at its smallest size, which printed nothing): taken as offered, the style prints the text.
TEST_F(PrintingTest, StyleBoxOffersAFontThatPrints) {
    std::string prs = dir.Path("offered.prs");
    std::string face, size;
    {
        DialogDriver d({
            {"Print Style", [](HWND w) { Click(w, IDD_STYLEPRB); }},
            {"Print Setup", [](HWND w) { Click(w, IDOK); }},
            {"Print Style", [](HWND w) { Click(w, IDD_STYLEFNB); }},
            {"Font",
             [&](HWND w) {
                 Sleep(200);
                 char text[LF_FACESIZE + 8] = "";
                 GetDlgItemTextA(w, 0x470, text, sizeof text);
                 face = text;
                 GetDlgItemTextA(w, 0x472, text, sizeof text);
                 size = text;
                 Click(w, IDOK);
             }},
            {"Print Style", [](HWND w) { Click(w, IDD_STYLESAV); }},
            {"Save print style",
             [&](HWND w) {
                 SetText(w, 0x47c, prs);
                 Click(w, IDOK);
             }},
            {"Print Style", [](HWND w) { Click(w, IDCANCEL); }},
        });
        BoxHost host;
        DefinePrintStyle(owner, "", dir.Dir().c_str(), dir.Dir().c_str());
        EXPECT_TRUE(d.WaitDone()) << d.Seen();
        EXPECT_EQ(host.Count(), 0u);
    }
    printf("the font box offered: %s %s\n", face.c_str(), size.c_str());
    EXPECT_FALSE(face.empty());
    EXPECT_EQ(size, "10");
    PrintStyle saved;
    bool failed = true;
    ASSERT_EQ(PrsReadFile(prs.c_str(), false, &saved, &failed), PRS_OK);
    EXPECT_EQ(std::string(saved.mainFont.lfFaceName), face);
    EXPECT_EQ(saved.area.fontSize, 100);
    std::string job = Print(Lines(1, 30), saved);
    ASSERT_FALSE(job.empty());
    std::string ghost = GhostText(job, dir.Dir());
    EXPECT_TRUE(Has(ghost, "Line 1")) << ghost.substr(0, 400);
    EXPECT_TRUE(Has(ghost, "Line 30")) << ghost.substr(0, 400);
}

TEST_F(PrintingTest, BadStyleFilesNamedAndNothingPrinted) {
    PrintStyle good = FilePrinterStyle();
    std::vector<uint8_t> bytes = PrsBuild(good);
    std::vector<uint8_t> a2(bytes.begin(), bytes.begin() + 16);
    memcpy(a2.data() + 10, "A2    ", 6);
    a2.insert(a2.end(), bytes.begin() + 18, bytes.begin() + 18 + 349);
    a2.insert(a2.end(), bytes.begin() + 392, bytes.end());
    std::vector<uint8_t> overrun = bytes;
    WORD extra = 4000;
    memcpy(overrun.data() + 392 + good.devNames.size() + offsetof(DEVMODEA, dmDriverExtra), &extra, 2);
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"text.prs", "not a style at all", "not a valid PRS file"},
        {"old.prs", std::string(a2.begin(), a2.end()), "old PRS file"},
        {"cut.prs", std::string(bytes.begin(), bytes.begin() + 300), "not a valid PRS file"},
        {"overrun.prs", std::string(overrun.begin(), overrun.end()), "not a valid PRS file"},
    };
    for (const Case& c : cases) {
        std::string path = dir.Path(c.name);
        PutFile(path, c.bytes);
        SDS* sds = PrintJobCreate(owner, "", dir.Dir().c_str(), dir.Dir().c_str());
        char stylePath[260];
        strcpy(stylePath, path.c_str());
        BoxHost host({"O"});
        EXPECT_EQ(PrintStyleRead(owner, sds, stylePath, nullptr, nullptr), 1) << c.name;
        ASSERT_EQ(host.Count(), 1u) << c.name;
        EXPECT_EQ(host.Text(0).substr(0, path.size()), path) << c.name;
        EXPECT_NE(host.Text(0).find(c.message), std::string::npos) << c.name << ": " << host.Text(0);
        EXPECT_TRUE(sds->style.devMode.empty());
        PrintJobFree(owner, sds);
    }
    // Through the print command: the style is refused, the style box closed unused: nothing printed.
    SDS* sds = PrintJobCreate(owner, "", dir.Dir().c_str(), dir.Dir().c_str());
    strcpy(sds->szPrintFile, dir.Path("cut.prs").c_str());
    {
        DialogDriver d({{"Select print style", [](HWND w) { Click(w, IDCANCEL); }},
                        {"Print Style", [](HWND w) { Click(w, IDCANCEL); }}});
        BoxHost host({"O"});
        EXPECT_EQ(ChooseStyleAndPrinter(owner, sds, dir.Path("overrun.prs").c_str()), 1);
        EXPECT_TRUE(d.WaitDone()) << d.Seen();
    }
    PrintJobFree(owner, sds);
    Sleep(500);
    EXPECT_FALSE(FileThere(kPort));
}

TEST_F(PrintingTest, LogoLibraryIsReadAsDataOnly) {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string dll = std::string(exe).substr(0, std::string(exe).rfind('\\')) + "\\logo_dll.dll";
    std::string marker = dir.Path("marker.txt");
    SetEnvironmentVariableA("ZARPO_LOGO_MARKER", marker.c_str());
    HDC dc = GetDC(nullptr);
    HBITMAP bm = nullptr;
    EXPECT_EQ(LoadLogoBitmap(dll.c_str(), "ZLOGO", dc, &bm), 0);
    ASSERT_NE(bm, nullptr);
    BITMAP info;
    GetObjectA(bm, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 198);
    EXPECT_EQ(info.bmHeight, 16);
    DeleteObject(bm);
    EXPECT_EQ(LoadLogoBitmap(dll.c_str(), "NOSUCH", dc, &bm), 3);
    EXPECT_EQ(LoadLogoBitmap(dir.Path("logo.gif").c_str(), "X", dc, &bm), 1);
    ReleaseDC(nullptr, dc);
    EXPECT_FALSE(FileThere(marker));
    // The marker is real: loading the library to run it leaves one.
    HMODULE m = LoadLibraryA(dll.c_str());
    ASSERT_NE(m, nullptr);
    FreeLibrary(m);
    EXPECT_TRUE(FileThere(marker));
    SetEnvironmentVariableA("ZARPO_LOGO_MARKER", nullptr);
}

TEST_F(PrintingTest, PrintStylesCommandOpensTheStyleBox) {
    RegisterViewServices();
    std::string width;
    DialogDriver d({{"Print Style", [&](HWND w) {
                         char text[40] = "";
                         GetDlgItemTextA(w, IDD_STYLEPGW, text, sizeof text);
                         width = text;
                         Click(w, IDCANCEL);
                     }}});
    ChoosePrintStyle(owner);
    EXPECT_TRUE(d.WaitDone()) << d.Seen();
    EXPECT_EQ(width, "?"); // no printer chosen yet
    SetViewServices(nullptr, nullptr);
}

// The style another program's pages are sized by, chosen in the "Select print style" box: a style file
// hands back its path and its stored spaces per line and lines per page; Cancel or a file that is no style
// leaves the path empty.
TEST_F(PrintingTest, StyleSizeHandsBackTheChosenStyle) {
    PrintStyle good = FilePrinterStyle();
    good.area.spacesPerLine = 123;
    good.area.linesPerPage = 77;
    ASSERT_EQ(PrsWriteFile(dir.Path("wide.prs").c_str(), PrsBuild(good)), 0u);
    PutFile(dir.Path("text.prs"), "not a style at all");
    struct Case {
        const char* what;
        std::string chosen; // empty: Cancel
        int result;
        std::string path;
        int spaces, lines;
        const char* message; // in the box shown, or none
    } cases[] = {
        {"a style file", dir.Path("wide.prs"), 0, dir.Path("wide.prs"), 123, 77, nullptr},
        {"cancelled", "", 1, "", -1, -1, nullptr},
        {"no style file", dir.Path("text.prs"), 1, "", -1, -1, "not a valid PRS file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrintStyleReset(GetModuleHandleA(nullptr));
        char path[260] = "old";
        int spaces = -1, lines = -1, result;
        {
            std::string chosen = c.chosen;
            DialogDriver d({{"Select print style", [chosen](HWND w) {
                                 if (chosen.empty()) {
                                     Click(w, IDCANCEL);
                                 } else {
                                     SetText(w, 0x47c, chosen);
                                     Click(w, IDOK);
                                 }
                             }}});
            BoxHost host(c.message ? std::vector<std::string>{"O"} : std::vector<std::string>{});
            result = PrintStyleSize(owner, "", dir.Dir().c_str(), dir.Dir().c_str(), path, &spaces, &lines);
            EXPECT_TRUE(d.WaitDone()) << d.Seen();
            ASSERT_EQ(host.Count(), c.message ? 1u : 0u);
            if (c.message) {
                EXPECT_NE(host.Text(0).find(c.message), std::string::npos) << host.Text(0);
            }
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(path), c.path);
        EXPECT_EQ(spaces, c.spaces);
        EXPECT_EQ(lines, c.lines);
        printf("    %s: result %d, path \"%s\", %d spaces a line, %d lines a page\n", c.what, result, path,
               spaces, lines);
    }
}

namespace {

// The spooler's calls of the abort procedure, made while the print asks its overflow question: an
// error code (a full disk), or none while the operator presses the progress box's Cancel.
struct MidPrint {
    bool cancel = false;
    BOOL goesOn = FALSE, afterwards = TRUE;
    bool progressGone = false;
    std::vector<SeenBox> seen;
} g_mid;

const char* MidPrintBox(const char* text, UINT type) {
    g_mid.seen.push_back({text, type, HostBoxTitle()});
    if (strstr(text, "more lines per page") == nullptr) return nullptr;
    SDS* sds = g_live;
    if (g_mid.cancel) {
        g_mid.goesOn = PrintAbortProc(sds->hdcPrinter, 0);
        PostMessageA(GetDlgItem(sds->hwndProgress, IDCANCEL), BM_CLICK, 0, 0);
        g_mid.afterwards = PrintAbortProc(sds->hdcPrinter, 0);
        g_mid.progressGone = sds->hwndProgress == nullptr;
    } else {
        g_mid.afterwards = PrintAbortProc(sds->hdcPrinter, SP_OUTOFDISK);
    }
    // No: the overflow lines are dropped, so the print stops at its next line, with no page ended.
    return "N";
}

} // namespace

TEST_F(PrintingTest, AbortProcedureCancelsOnASpoolerErrorAndServesTheProgressBox) {
    PrintStyle style = FilePrinterStyle();
    for (bool cancel : {false, true}) {
        g_mid = MidPrint{};
        g_mid.cancel = cancel;
        SetHostCallbacks(nullptr, MidPrintBox);
        std::string job = Print(Lines(1, 200), style, 1, 9999, 5000);
        InstallTestHost();
        EXPECT_EQ(job, "") << "the job is cancelled, nothing printed (cancel " << cancel << ")";
        EXPECT_EQ(g_mid.afterwards, FALSE) << cancel;
        ASSERT_GE(g_mid.seen.size(), 1u);
        EXPECT_EQ(g_mid.seen[0].title, "M00209");
        if (cancel) {
            EXPECT_EQ(g_mid.goesOn, TRUE);
            EXPECT_TRUE(g_mid.progressGone);
            EXPECT_EQ(g_mid.seen.size(), 1u);
        } else {
            ASSERT_EQ(g_mid.seen.size(), 2u);
            EXPECT_EQ(g_mid.seen[1].text, "Print aborted");
            EXPECT_EQ(g_mid.seen[1].title, "Print request");
            EXPECT_EQ(g_mid.seen[1].type, (unsigned)(MB_OK | MB_ICONINFORMATION));
        }
    }
}

namespace {

// A window of the program's that gets a message while the print runs.
bool g_otherServed = false, g_servedWhilePrinting = false;
HWND g_other = nullptr;
LRESULT CALLBACK OtherWindow(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_APP) {
        g_otherServed = true;
        g_servedWhilePrinting = g_live != nullptr;
    }
    return DefWindowProcA(h, msg, w, l);
}
const char* PostToOtherBox(const char* text, UINT) {
    if (strstr(text, "more lines per page") == nullptr) return nullptr;
    PostMessageA(g_other, WM_APP, 0, 0);
    return "N";
}

} // namespace

// Between lines the print serves its progress box only: another window's message waits for its end.
TEST_F(PrintingTest, OtherWindowsWaitForThePrint) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = OtherWindow;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PrintOtherWindow";
    RegisterClassA(&wc);
    g_other = CreateWindowA("PrintOtherWindow", "other", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                            wc.hInstance, nullptr);
    ASSERT_NE(g_other, nullptr);
    g_otherServed = g_servedWhilePrinting = false;
    SetHostCallbacks(nullptr, PostToOtherBox);
    EXPECT_NE(Print(Lines(1, 200), FilePrinterStyle()), "");
    InstallTestHost();
    MSG msg;
    while (PeekMessageA(&msg, g_other, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_TRUE(g_otherServed);
    EXPECT_FALSE(g_servedWhilePrinting);
    DestroyWindow(g_other);
}
