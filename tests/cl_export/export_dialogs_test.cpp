// EXPDATABOX and EXPDTVBOX driven under Xvfb with messages: defaults by mode, the option rules,
// Cancel, the save box of an interactive export, the DTV list made, selected or missing, and the
// error of a file box.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "cl/export/export_dialogs.h"
#include "export_fixture.h"
#include "resources/cl_export_ids.h"
#include "support/box_host.h"
#include "support/file_box_again.h"

namespace {

const char* const kDataBox = "Export data";
const char* const kDtvBox = "DTV file usage";
const char* const kFileBox = ""; // the system's save or open box

// One step: wait until the window is the active modal one, then act on it.
struct Step {
    const char* window;
    std::function<void(HWND)> act;
};
std::vector<Step> g_steps;
size_t g_next = 0;
int g_idle = 0;
bool g_stuck = false;

struct Finder {
    const char* title;
    HWND found;
};

BOOL CALLBACK FindOne(HWND h, LPARAM lp) {
    Finder* f = reinterpret_cast<Finder*>(lp);
    if (!IsWindowVisible(h) || !IsWindowEnabled(h)) return TRUE;
    char cls[64] = "", title[128] = "";
    GetClassNameA(h, cls, sizeof cls);
    GetWindowTextA(h, title, sizeof title);
    if (strcmp(cls, "#32770") != 0) return TRUE;
    const bool fileBox = GetDlgItem(h, 0x47C) != nullptr; // the file name box of the system's dialog
    if (f->title[0] == 0 ? fileBox : !fileBox && strcmp(title, f->title) == 0) {
        f->found = h;
        return FALSE;
    }
    return TRUE;
}

HWND Active(const char* title) {
    Finder f{title, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindOne, (LPARAM)&f);
    return f.found;
}

BOOL CALLBACK CancelAll(HWND h, LPARAM) {
    char cls[64] = "";
    GetClassNameA(h, cls, sizeof cls);
    if (strcmp(cls, "#32770") == 0) PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

// The file box pressed last, pressed again while it stays up idle.
FileBoxAgain g_pressed;

void CALLBACK Drive(HWND, UINT, UINT_PTR, DWORD) {
    if (g_pressed.Waiting()) {
        g_idle = 0;
        return;
    }
    if (g_next >= g_steps.size()) return;
    HWND w = Active(g_steps[g_next].window);
    if (w == nullptr) {
        // Nothing came for 20 s: close every dialog so that the test ends and fails.
        if (++g_idle > 200) {
            g_stuck = true;
            EnumThreadWindows(GetCurrentThreadId(), CancelAll, 0);
        }
        return;
    }
    g_idle = 0;
    const Step& s = g_steps[g_next++];
    s.act(w);
}

// Runs the call with the steps answering its dialogs.
void Driven(std::vector<Step> steps, const std::function<void()>& call) {
    g_steps = std::move(steps);
    g_next = 0;
    g_idle = 0;
    g_stuck = false;
    g_pressed.Forget();
    UINT_PTR timer = SetTimer(nullptr, 0, 100, Drive);
    call();
    KillTimer(nullptr, timer);
    g_pressed.Forget();
    EXPECT_FALSE(g_stuck) << "a dialog did not come; step " << g_next;
    EXPECT_EQ(g_steps.size(), g_next) << "steps left";
}

void Click(HWND dlg, int id) {
    SendMessageA(GetDlgItem(dlg, id), BM_CLICK, 0, 0);
}
// A button that opens a modal box: clicked after this step has returned.
void ClickLater(HWND dlg, int id) {
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id));
}
bool On(HWND dlg, int id) {
    return IsDlgButtonChecked(dlg, id) == BST_CHECKED;
}
bool Enabled(HWND dlg, int id) {
    return IsWindowEnabled(GetDlgItem(dlg, id)) != FALSE;
}
std::string Text(HWND dlg, int id) {
    char text[600] = "";
    GetDlgItemTextA(dlg, id, text, sizeof text);
    return text;
}
// Spread, one column, maximum sizes: "1" enabled, "0" disabled.
std::string Options(HWND dlg) {
    std::string s;
    for (int id : {IDD_SPREAD, IDD_ONEMV, IDD_MAXSIZES})
        s += Enabled(dlg, id) ? '1' : '0';
    return s;
}
// Types the name into the system's file box and presses its OK.
void Choose(HWND box, const std::string& path) {
    g_pressed.Press(box, path);
}

void SaveWindow(HWND hwnd, const std::string& path) {
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT r;
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(mem, old);
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = w;
    bi.biHeight = h;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    const int stride = (w * 3 + 3) & ~3;
    std::vector<char> pixels((size_t)stride * h);
    GetDIBits(mem, bmp, 0, (UINT)h, pixels.data(), (BITMAPINFO*)&bi, DIB_RGB_COLORS);
    BITMAPFILEHEADER bf{};
    bf.bfType = 0x4D42;
    bf.bfOffBits = sizeof bf + sizeof bi;
    bf.bfSize = bf.bfOffBits + (DWORD)pixels.size();
    std::string bytes(reinterpret_cast<const char*>(&bf), sizeof bf);
    bytes.append(reinterpret_cast<const char*>(&bi), sizeof bi);
    bytes.append(pixels.data(), pixels.size());
    WriteFileBytes(path, bytes);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

// A work area set up as the export phase sets it up before its dialog.
void Prepare(EXCOMM* ex, ExportFixture& fx, int modeLetter = 0) {
    *ex = EXCOMM{};
    ex->hMap = ex->hOutput = INVALID_HANDLE_VALUE;
    ex->nRunEncoding = 3;
    ex->nTextEncoding = 1;
    ex->nReqVersion = 1;
    ex->bMeasureWanted = 1;
    ex->nReqDtvUsage = 1;
    ex->nModeLetter = modeLetter;
    snprintf(ex->szScriptDir, sizeof ex->szScriptDir, "%s", fx.Dir().c_str());
    snprintf(ex->szDtvPath, sizeof ex->szDtvPath, "%s", fx.Path("job.dtv").c_str());
}

// An integer and a multi-coded variable of six codes; one record.
void Small(ExportFixture& fx) {
    fx.Layout({FxVar{"AGE", VAR_INTEGER}, FxVar{"Q6", VAR_MULTI, 6}});
    std::vector<int16_t> r = fx.Record();
    fx.SetInt(r, "AGE", 7);
    fx.SetMulti(r, "Q6", {2, 5});
    fx.Write({r});
}

std::string Shot(const char* name) {
    return std::string(ZARPO_BINARY_DIR) + "/" + name;
}

} // namespace

TEST(ExportDialogs, OptionRules) {
    struct Case {
        int type, version, dtv;
        const char* allowed; // spread, one column, maximum sizes
    };
    const Case cases[] = {
        {EXPORT_FIXED80, 1, 1, "101"}, {EXPORT_FIXED, 1, 2, "101"},   {EXPORT_CSV, 2, 1, "110"},
        {EXPORT_CSV, 1, 1, "110"},     {EXPORT_SPSS, 4, 1, "100"},    {EXPORT_SAS, 1, 1, "100"},
        {EXPORT_QUANTUM, 1, 1, "101"}, {EXPORT_CORVANE, 1, 1, "000"}, {EXPORT_ZDF, 1, 1, "101"},
        {EXPORT_SSS, 1, 1, "001"},     {EXPORT_SSS, 2, 1, "101"},     {EXPORT_SSS, 5, 1, "101"},
        {EXPORT_TSXE, 1, 1, "101"},    {EXPORT_CSV, 2, 3, "000"},     {EXPORT_FIXED, 1, 4, "000"},
        {EXPORT_SSS, 5, 3, "000"},
    };
    for (const Case& c : cases) {
        const EXPORTOPTIONS o = ExportOptionsAllowedCL(c.type, c.version, c.dtv);
        std::string got =
            std::string(o.spread ? "1" : "0") + (o.oneColumn ? "1" : "0") + (o.maxSizes ? "1" : "0");
        EXPECT_EQ(c.allowed, got) << "type " << c.type << " version " << c.version << " usage " << c.dtv;
    }
    // OK: a disabled option never takes effect; maximum sizes means no measuring and usage 2.
    struct Ok {
        EXPORTCHOICE choice;
        int dtv;
        int type, version, spread, oneColumn, measure, usage;
    };
    const Ok oks[] = {
        {{IDD_CSV, true, true, true, true}, 1, EXPORT_CSV, 2, 1, 1, 1, 1},
        {{IDD_FIXEDASC, false, false, true, true}, 1, EXPORT_FIXED, 1, 0, 0, 0, 2},
        {{IDD_CORVANE, false, true, true, true}, 1, EXPORT_CORVANE, 1, 0, 0, 1, 1},
        {{IDD_SPSS89, false, true, false, false}, 4, EXPORT_SPSS, 2, 0, 0, 0, 4},
        {{IDD_SSS, false, true, false, true}, 1, EXPORT_SSS, 1, 0, 0, 0, 2},
    };
    for (const Ok& k : oks) {
        EXCOMM ex{};
        ex.nReqDtvUsage = k.dtv;
        ExportApplyChoiceCL(&ex, k.choice);
        EXPECT_EQ(k.type, ex.nReqType);
        EXPECT_EQ(k.version, ex.nReqVersion);
        EXPECT_EQ(k.spread, ex.bSpread) << k.choice.button;
        EXPECT_EQ(k.oneColumn, ex.bOneColumn) << k.choice.button;
        EXPECT_EQ(k.measure, ex.bMeasureWanted) << k.choice.button;
        EXPECT_EQ(k.usage, ex.nReqDtvUsage) << k.choice.button;
        EXPECT_EQ(k.choice.lower ? 1 : 0, ex.bLowerNames);
    }
}

TEST(ExportDialogs, DataBoxDefaultsAndRulesOnEveryClick) {
    ExportFixture fx("dlgdefaults", 0);
    EXCOMM ex;
    // Mode letters 'G' and 'H': Corvane, no options.
    for (int letter : {(int)'G', (int)'H'}) {
        Prepare(&ex, fx, letter);
        std::string seen;
        Driven({{kDataBox,
                 [&](HWND d) {
                     seen = std::string(On(d, IDD_CORVANE) ? "corvane " : "") + Options(d);
                     Click(d, IDCANCEL);
                 }}},
               [&] { ExportDialogCL(nullptr, &ex); });
        EXPECT_EQ("corvane 000", seen);
        EXPECT_EQ(EXPORT_NONE, ex.nReqType) << "Cancel";
    }
    // Mode values 10 and 11 disable Corvane; others keep it. Triple-S 2.0 is checked.
    for (int mode : {10, 11, 0, (int)'F'}) {
        Prepare(&ex, fx, mode);
        std::string seen;
        Driven({{kDataBox,
                 [&](HWND d) {
                     seen = std::string(On(d, IDD_SSS20XML) ? "sss2 " : "") + Options(d) +
                            (Enabled(d, IDD_CORVANE) ? " corvane" : "");
                     Click(d, IDCANCEL);
                 }}},
               [&] { ExportDialogCL(nullptr, &ex); });
        EXPECT_EQ(mode == 10 || mode == 11 ? "sss2 101" : "sss2 101 corvane", seen) << mode;
    }

    // Every type button sets the options it allows.
    struct ClickCase {
        int button;
        const char* options;
    };
    const ClickCase clicks[] = {
        {IDD_CSV, "110"},    {IDD_CORVANE, "000"}, {IDD_SSS, "001"},     {IDD_SSS11, "101"},
        {IDD_SPSS12, "100"}, {IDD_SASOLD, "100"},  {IDD_FIXED80, "101"}, {IDD_QUANTUM, "101"},
        {IDD_ZARPO, "101"},  {IDD_CSVOLD, "110"},  {IDD_TSXE, "101"},    {IDD_FIXEDASC, "101"},
    };
    Prepare(&ex, fx);
    std::vector<std::string> seen;
    Driven({{kDataBox,
             [&](HWND d) {
                 for (const ClickCase& c : clicks) {
                     Click(d, c.button);
                     seen.push_back(std::to_string(c.button) + (On(d, c.button) ? " on " : " off ") +
                                    Options(d));
                 }
                 // CSV with header, one column and lower-case names.
                 Click(d, IDD_CSV);
                 Click(d, IDD_ONEMV);
                 Click(d, IDD_LOWER);
                 SaveWindow(d, Shot("expdatabox.bmp"));
                 Click(d, IDOK);
             }}},
           [&] { ExportDialogCL(nullptr, &ex); });
    ASSERT_EQ(std::size(clicks), seen.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(std::to_string(clicks[i].button) + " on " + clicks[i].options, seen[i]);
    EXPECT_EQ(EXPORT_CSV, ex.nReqType);
    EXPECT_EQ(2, ex.nReqVersion);
    EXPECT_EQ(1, ex.bOneColumn);
    EXPECT_EQ(1, ex.bLowerNames);
    EXPECT_EQ(1, ex.bMeasureWanted);

    // Spread checked for CSV, then Corvane: disabled, it does not take effect. Maximum sizes for
    // Fixed: no measuring pass, DTV usage 2.
    Prepare(&ex, fx);
    Driven({{kDataBox,
             [&](HWND d) {
                 Click(d, IDD_CSV);
                 Click(d, IDD_SPREAD);
                 Click(d, IDD_CORVANE);
                 Click(d, IDOK);
             }}},
           [&] { ExportDialogCL(nullptr, &ex); });
    EXPECT_EQ(EXPORT_CORVANE, ex.nReqType);
    EXPECT_EQ(0, ex.bSpread);
    Prepare(&ex, fx);
    Driven({{kDataBox,
             [&](HWND d) {
                 Click(d, IDD_FIXEDASC);
                 Click(d, IDD_MAXSIZES);
                 Click(d, IDD_SPREAD);
                 Click(d, IDOK);
             }}},
           [&] { ExportDialogCL(nullptr, &ex); });
    EXPECT_EQ(EXPORT_FIXED, ex.nReqType);
    EXPECT_EQ(1, ex.bSpread);
    EXPECT_EQ(0, ex.bMeasureWanted);
    EXPECT_EQ(2, ex.nReqDtvUsage);
}

TEST(ExportDialogs, CancelMakesNoExportAndThePhaseCompletes) {
    ExportFixture fx("dlgcancel", 0);
    Small(fx);
    int result = -2;
    Driven({{kDataBox, [](HWND d) { PostMessageA(d, WM_CLOSE, 0, 0); }}}, [&] { result = fx.Export(0, 0); });
    EXPECT_EQ(0, result);
    EXPECT_TRUE(fx.Logged("export phase completed")) << fx.Log();
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(fx.Path("Job*").c_str(), &fd);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h) << "an output file was made: " << fd.cFileName;
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

// CSV with header and one column for multi-coded, through the save box: a name that clashes with
// the script (760), then an existing file (758, 759 No), then a new name.
TEST(ExportDialogs, CsvOneColumnThroughTheSaveBox) {
    ExportFixture fx("dlgcsv", 0);
    Small(fx);
    WriteFileBytes(fx.Path("old.csv"), "keep\r\n");
    BoxHost host({"O", "O", "N"});
    Driven({{kDataBox,
             [](HWND d) {
                 Click(d, IDD_CSV);
                 Click(d, IDD_ONEMV);
                 Click(d, IDOK);
             }},
            {kFileBox, [&](HWND b) { Choose(b, fx.Path("job.csv")); }},
            {kFileBox, [&](HWND b) { Choose(b, fx.Path("old.csv")); }},
            {kFileBox, [&](HWND b) { Choose(b, fx.Path("Out.csv")); }}},
           [&] { EXPECT_EQ(0, fx.Export(0, 0)); });
    ASSERT_EQ(3u, host.Count());
    EXPECT_NE(std::string::npos, host.Text(0).find("job.stp")) << host.Text(0);
    EXPECT_EQ("M00760", host.Seen()[0].title);
    EXPECT_NE(std::string::npos, host.Text(1).find("old.csv")) << host.Text(1);
    EXPECT_EQ("M00758", host.Seen()[1].title);
    EXPECT_EQ("M00759", host.Seen()[2].title);
    EXPECT_EQ("keep\r\n", fx.Read("old.csv"));
    const std::vector<std::string> lines = fx.Lines("Out.csv");
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("\"AGE\",\"Q6\"", lines[0]);
    EXPECT_EQ("7,\"010010~\",", lines[1]);
    EXPECT_TRUE(FileExists(fx.Path("Out Map.txt")));
}

// Entry select: locations, order and sizes with a list that does not exist. The warning names it,
// the usage is still taken (the options become disabled) and the export stops with 107.
TEST(ExportDialogs, MissingDtvFileWarnsAndTheExportStops) {
    ExportFixture fx("dlgdtvmissing", 0);
    Small(fx);
    BoxHost host({"O", "O", "O"});
    std::string edit, options;
    Driven({{kDataBox, [](HWND d) { ClickLater(d, IDD_DTV); }},
            {kDtvBox,
             [&](HWND d) {
                 edit = Text(d, IDD_DTVNAME);
                 EXPECT_TRUE(On(d, IDD_DTVORDER));
                 Click(d, IDD_DTVLOCATIONS);
                 EXPECT_TRUE(On(d, IDD_DTVLOCATIONS) && !On(d, IDD_DTVORDER));
                 SaveWindow(d, Shot("expdtvbox.bmp"));
                 Click(d, IDOK);
             }},
            {kDataBox,
             [&](HWND d) {
                 options = Options(d);
                 Click(d, IDD_FIXEDASC);
                 options += " " + Options(d);
                 Click(d, IDOK);
             }},
            {kFileBox, [&](HWND b) { Choose(b, fx.Path("Out.asc")); }}},
           [&] { EXPECT_EQ(1, fx.Export(0, 0)); }); // the export asked for is not made: the phase fails
    EXPECT_EQ(fx.Path("job.dtv"), edit);
    EXPECT_EQ("000 000", options);
    // The warning, the reader's own box, then 107, each naming the list.
    ASSERT_EQ(3u, host.Count());
    EXPECT_EQ("Entry list file not available", host.Text(0));
    EXPECT_EQ(fx.Path("job.dtv"), host.Seen()[0].title);
    EXPECT_EQ("M00107", host.Seen()[2].title);
    EXPECT_NE(std::string::npos, host.Text(2).find("job.dtv")) << host.Text(2);
    EXPECT_FALSE(FileExists(fx.Path("Out.asc")));
    EXPECT_TRUE(fx.Logged("export phase completed"));
}

// Make a DTV file writes the list of the whole script at once; Select shows the chosen file; a
// file box error shows its code in hex and empties the path.
TEST(ExportDialogs, MakeSelectAndAFileBoxError) {
    ExportFixture fx("dlgdtvmake", 0);
    Small(fx);
    for (int k = KFILE_ICF; k <= KFILE_ITF; ++k)
        CloseInternalFileCL(fx.Run(), k);
    EXCOMM ex;
    Prepare(&ex, fx);
    BoxHost host({"O"});
    const std::string made = fx.Path("made.dtv");
    // A name longer than the box's buffer.
    const std::string tooLong = fx.Dir() + "\\" + std::string(258 - fx.Dir().size(), 'a') + ".dtv";
    std::vector<std::string> edits;
    Driven({{kDataBox, [](HWND d) { ClickLater(d, IDD_DTV); }},
            {kDtvBox, [](HWND d) { ClickLater(d, IDD_DTVMAKE); }},
            {kFileBox, [&](HWND b) { Choose(b, tooLong); }},
            {kDtvBox,
             [&](HWND d) {
                 edits.push_back(Text(d, IDD_DTVNAME));
                 ClickLater(d, IDD_DTVMAKE);
             }},
            {kFileBox, [&](HWND b) { Choose(b, made); }},
            {kDtvBox,
             [&](HWND d) {
                 edits.push_back(Text(d, IDD_DTVNAME));
                 ClickLater(d, IDD_DTVSELECT);
             }},
            {kFileBox, [&](HWND b) { Choose(b, made); }},
            {kDtvBox,
             [&](HWND d) {
                 edits.push_back(Text(d, IDD_DTVNAME));
                 Click(d, IDOK);
             }},
            {kDataBox,
             [&](HWND d) {
                 edits.push_back(Options(d));
                 Click(d, IDD_QUANTUM);
                 Click(d, IDOK);
             }}},
           [&] { ExportDialogCL(nullptr, &ex); });
    EXPECT_EQ((std::vector<std::string>{"", made, made, "000"}), edits);
    ASSERT_EQ(1u, host.Count());
    EXPECT_EQ("File name error", host.Text(0));
    EXPECT_EQ("Hex error number 3003", host.Seen()[0].title);
    const std::vector<std::string> lines = fx.Lines("made.dtv");
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("AGE                           ,I,    1,I,    1,    0,    1,", lines[0]);
    EXPECT_EQ(59u, lines[1].size());
    EXPECT_EQ("Q6", lines[1].substr(0, 2));
    EXPECT_EQ(EXPORT_QUANTUM, ex.nReqType);
    EXPECT_EQ(3, ex.nReqDtvUsage);
    EXPECT_EQ(0, ex.bMeasureWanted);
}
