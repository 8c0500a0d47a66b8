// The view window.
#include "view/view_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/toolbar_buttons.h"
#include "common/output_view.h"
#include "common/text_files.h"
#include "view/print_job.h"
#include "view/printing.h"
#include "view/style_dialogs.h"
#include "view/view_text.h"
#include "view_ids.h"

namespace {

// Shows a text file in a frame with menu and toolbar above a child area that paints the lines, and
// prints, copies or opens the file in outside programs from there. One VDS record per view holds
// text, line starts, font and scroll state; ViewFile allocates it, both windows reach it through
// GWLP_USERDATA, and the frame's WM_DESTROY deletes it. Creating the frame posts a set-up command,
// which builds toolbar, area and font and then loads the file. Metrics must be current before
// scroll bars are set, and the loaded flag holds back painting and scrolling until then. On
// closing, the close action decides which files are deleted.
const char kFrameClass[] = "ZARPO32View25.1";
const char kAreaClass[] = "ZARPO32ViewArea25.1";
HINSTANCE viewInstance;
int viewFontHeight;
UINT wheelMessage;
// Shared by the views: filled from the current font, changed by the font dialog and then read to
// create the new font.
LOGFONTA workFont;

// Copies a text (none as empty) into a 260-byte field.
void CopyText(char* out, const char* text) {
    // A longer text is cut to 259 characters and still ends with a zero; the target must really
    // have 260 bytes.
    snprintf(out, 260, "%s", text ? text : "");
}

// Lets go of the loaded text and its line list.
void FreeText(VDS* v) {
    if (v->text) FreeTextBuffer((void**)&v->text);
    v->text = nullptr;
    // The record keeps the locked pointer alone, so the handle has to be recovered from it.
    // Clearing the pointers afterwards lets the function run twice, as happens when Exit frees the
    // text and Destroyed does so again.
    if (v->lines) GlobalFree(GlobalHandle(v->lines));
    v->lines = nullptr;
    v->loaded = 0;
}

// Registers the frame and text area window classes.
void RegisterViewClasses(HINSTANCE inst, HICON icon) {
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS | CS_OWNDC | CS_BYTEALIGNCLIENT;
    wc.lpfnWndProc = ViewFrameProc;
    wc.cbWndExtra = 4;
    wc.hInstance = inst;
    wc.hIcon = icon;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = kFrameClass;
    // A second view with the same instance registers the same names again; that call fails and the
    // existing class stays in use, so the result is not looked at.
    RegisterClassA(&wc);
    // The area reuses the filled structure and differs just in procedure, icon and name.
    wc.lpfnWndProc = ViewAreaProc;
    wc.hIcon = nullptr;
    wc.lpszClassName = kAreaClass;
    RegisterClassA(&wc);
    wheelMessage = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    HDC dc = GetDC(nullptr);
    // Nine points in pixels, rounded: 12 at 96 dpi, 15 at 120. The minus sign makes CreateFont
    // take it as character height instead of cell height.
    viewFontHeight = -(int)std::floor(9.0 * GetDeviceCaps(dc, LOGPIXELSY) / 72 + 0.5);
    ReleaseDC(nullptr, dc);
}

// The frame's toolbar, its buttons by the window's close action.
void ViewCreateToolbar(HWND frame, VDS* v) {
    // Image, command; -1 stands for a separator. Exit with close action 0, Discard and Preserve with 2.
    static const int kButtons[][2] = {
        {-1, 0}, {0, IDR_VEXIT},     {1, IDR_VDISCARD},    {2, IDR_VPRESERVE}, {-1, 0}, {3, IDR_VFONT},
        {-1, 0}, {4, IDR_VCOPYTEXT}, {5, IDR_VCOPYSPREAD}, {6, IDR_VCOPYSPSS}, {-1, 0}, {7, IDR_VEDIT},
        {-1, 0}, {8, IDR_VPRINT},
    };
    std::vector<TBBUTTON> list;
    for (const auto& b : kButtons) {
        if (b[1] == IDR_VEXIT && v->closeAction != 0) continue;
        if ((b[1] == IDR_VDISCARD || b[1] == IDR_VPRESERVE) && v->closeAction != 2) continue;
        list.push_back(ToolbarButton(b[0], b[1]));
    }
    v->hwndToolbar =
        CreateToolbarEx(frame, WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS, IDR_ZARVIEW, 11, v->hInstance,
                        IDR_ZARVIEW, list.data(), (int)list.size(), 24, 22, 18, 16, sizeof(TBBUTTON));
}

// The toolbar's height (0 without one).
int ToolbarHeight(VDS* v) {
    if (v->hwndToolbar == nullptr) return 0;
    RECT r;
    GetWindowRect(v->hwndToolbar, &r);
    return r.bottom - r.top;
}

// Fits the text area below the toolbar in the frame.
void PlaceArea(HWND frame, VDS* v) {
    RECT c;
    GetClientRect(frame, &c);
    int top = ToolbarHeight(v);
    // The frame can be sized before Setup has made the area, hence the test. A frame lower than
    // its toolbar gives height 0, not a negative one.
    if (v->hwndArea) MoveWindow(v->hwndArea, 0, top, c.right, c.bottom - top > 0 ? c.bottom - top : 0, TRUE);
}

// Scrolls to a first line (kept within the text) and redraws.
void ScrollLines(HWND area, VDS* v, int newFirst) {
    // The upper limit is applied first: with no lines it gives -1, which the next test turns into
    // 0.
    if (newFirst > v->lineCount - 1) newFirst = v->lineCount - 1;
    if (newFirst < 0) newFirst = 0;
    // Must be set before the scroll bars, which derive their position from it.
    v->firstLine = newFirst;
    ViewSetScrollBars(area, v);
    InvalidateRect(area, nullptr, TRUE);
}

// The first line that puts the last line at the foot of the area.
int LastPageFirstLine(HWND area, const VDS* v) {
    RECT rc;
    GetClientRect(area, &rc);
    // Counts whole rows only: an area of 600 pixels with lines of 16 holds 37, so 100 lines give
    // 63 as the first line. A text shorter than the area gives 0.
    int rows = v->lineHeight > 0 ? rc.bottom / v->lineHeight : 1;
    if (rows < 1) rows = 1;
    int first = v->lineCount - rows;
    return first < 0 ? 0 : first;
}

// Copies the whole text to the clipboard, then says so.
void CopyText(HWND hwnd, VDS* v) {
    if (!v->loaded) return;
    ViewPutClipboard(hwnd, v->text, v->textLength); // a closed clipboard copies nothing; the hint follows
    MessageShow(hwnd, 261, MB_OK | MB_ICONINFORMATION);
}

// A hint message, until the operator says not to show hints again.
void AskHint(HWND hwnd, VDS* v, int n) {
    // The flag belongs to the caller of ViewFile, so an answer of No outlasts this view. Without a
    // flag the hint comes each time.
    if (v->hintFlags && *v->hintFlags) return;
    if (MessageShow(hwnd, n, MB_YESNO | MB_ICONINFORMATION) == IDNO && v->hintFlags) *v->hintFlags = 1;
}

// Copies the tables as spreadsheet (or SPSS) text; a CSV file as tab-separated text.
void CopyTables(HWND hwnd, VDS* v, int command) {
    if (!v->loaded) return;
    size_t len = strlen(v->szPath);
    // A shown .csv is converted as it stands, with no regard to record codes. The SPSS command
    // does not take this way, even for a .csv.
    if (command == IDM_VCOPYSPREAD && len >= 4 && _stricmp(v->szPath + len - 4, ".csv") == 0) {
        std::wstring tabs = CsvToTabs(v->text, v->textLength);
        ViewPutClipboard(hwnd, tabs.c_str(), tabs.size());
        AskHint(hwnd, v, 260);
        return;
    }
    // The extra bytes make room for the ending when the name has none to replace: 259 characters
    // plus 4 and the final zero.
    char kept[260], csv[270];
    strcpy(kept, v->szPath);
    strcpy(csv, kept);
    char* dot = strrchr(csv, '.');
    char* slash = strrchr(csv, '\\');
    // A dot counts as the start of an ending only behind the last backslash, so a folder such as
    // a.b keeps its dot.
    if (dot && (!slash || dot > slash)) *dot = 0;
    strcat(csv, ".csv");
    bool changed = false;
    if (GetFileAttributesA(csv) != INVALID_FILE_ATTRIBUTES) {
        // The CSV takes the place of the shown text in the same record, because loading and
        // converting both work on that record. The path is put back below; it also names the file
        // that Destroyed may delete.
        CopyText(v->szPath, csv);
        changed = true;
        ViewLoadFile(hwnd, v);
    } else {
        MessageShowText(hwnd, 376, csv, MB_OK | MB_ICONWARNING);
        // Without a CSV file, Yes goes on with the text already loaded; No is the default button.
        if (MessageShow(hwnd, 253, MB_YESNO | MB_DEFBUTTON2 | MB_ICONINFORMATION) != IDYES) return;
    }
    // Tested again because loading the CSV may have failed and left no text.
    if (v->loaded) ViewCopyTables(hwnd, v, command == IDM_VCOPYSPREAD ? 1 : 2);
    if (changed) {
        CopyText(v->szPath, kept);
        ViewLoadFile(hwnd, v);
        // Loading leaves firstLine alone, so the view comes back to the place it showed; the
        // ranges are worked out again from the reloaded lines.
        ViewSetScrollBars(v->hwndArea ? v->hwndArea : hwnd, v);
    }
}

// Chooses the fixed-pitch font of the text and lays the text out again.
void FontCommand(HWND hwnd, VDS* v) {
    // Starts the dialog on the font in use, which CF_INITTOLOGFONTSTRUCT makes it read from
    // workFont.
    GetObjectA(v->hFont, sizeof workFont, &workFont);
    CHOOSEFONTA cf = {};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = hwnd;
    cf.lpLogFont = &workFont;
    cf.Flags = CF_SCREENFONTS | CF_FIXEDPITCHONLY | CF_INITTOLOGFONTSTRUCT | CF_FORCEFONTEXIST;
    ChooseFontA(&cf);
    DeleteObject(v->hFont);
    v->hFont = CreateFontIndirectA(&workFont);
    // New character sizes change both scroll ranges, so the metrics come before the bars.
    ViewSetMetrics(v->hwndArea, v);
    ViewSetScrollBars(v->hwndArea, v);
    InvalidateRect(v->hwndArea, nullptr, TRUE);
}

// Creation: the toolbar, the text area, the font and the file loaded.
void Setup(HWND hwnd, VDS* v) {
    // The toolbar comes first because its height is the top of the text area.
    ViewCreateToolbar(hwnd, v);
    if (v->hwndToolbar) {
        SendMessageA(v->hwndToolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(18, 16));
        SendMessageA(v->hwndToolbar, TB_AUTOSIZE, 0, 0);
    }
    RECT c;
    GetClientRect(hwnd, &c);
    int top = ToolbarHeight(v);
    // The record goes along as the creation parameter; ViewAreaProc picks it up in WM_CREATE.
    v->hwndArea = CreateWindowA(kAreaClass, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, top,
                                c.right, c.bottom - top, hwnd, nullptr, v->hInstance, v);
    if (v->hwndArea == nullptr) {
        MessageShow(hwnd, 256, MB_OK | MB_ICONEXCLAMATION);
        // Sent, not posted: the frame is destroyed and the record deleted before this returns, so
        // v must not be used afterwards.
        SendMessageA(hwnd, WM_COMMAND, IDM_VEXIT, 0);
        return;
    }
    SetScrollRange(v->hwndArea, SB_HORZ, 0, 0, FALSE);
    SetScrollRange(v->hwndArea, SB_VERT, 0, 0, FALSE);
    // Matches the empty ranges just set. ViewSetScrollBars compares with these values and sets a
    // range only when it differs.
    v->hRangeSet = v->vRangeSet = 0;
    v->hFont = CreateFontA(viewFontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_DONTCARE, nullptr);
    // The loader measures lines against charWidth and widest, so these are set first. The second
    // call starts widest afresh and measures the loaded text again.
    ViewSetMetrics(v->hwndArea, v);
    ViewLoadFile(hwnd, v);
    ViewSetMetrics(v->hwndArea, v);
    ViewSetScrollBars(v->hwndArea, v);
    // Posted so that the copy runs from the message loop, after Setup has returned.
    if (v->copyAtOnce) PostMessageA(hwnd, WM_COMMAND, IDM_VCOPYSPREAD, 0);
}

// One command of the frame's menu or toolbar.
void Command(HWND hwnd, VDS* v, int id) {
    switch (id) {
    // Exit and Discard leave the close action as it is, so a temporary view (action 2) has its
    // files deleted in Destroyed. In each branch that calls DestroyWindow the record is gone
    // afterwards.
    case IDM_VEXIT:
    case IDR_VEXIT:
    case IDR_VDISCARD:
        FreeText(v);
        DestroyWindow(hwnd);
        break;
    case IDM_VPRESALL:
        // With 0, Destroyed deletes no file at all.
        v->closeAction = 0;
        DestroyWindow(hwnd);
        break;
    case IDM_VPRESERVE:
    case IDR_VPRESERVE:
        // With 1 the view file stays, but Destroyed still deletes its script and log.
        v->closeAction = 1;
        DestroyWindow(hwnd);
        break;
    case IDM_VPRINT:
    case IDR_VPRINT:
        PrintViewFile(hwnd, v->szHelpFile, v->szStyleDir, v->szStartDir, v->szPath);
        break;
    case IDM_VFONT:
    case IDR_VFONT:
        FontCommand(hwnd, v);
        break;
    case IDM_VEDIT:
    case IDR_VEDIT:
        StartProgramOnFile(v->szEditProgram, v->szPath);
        break;
    case IDM_VVIEW:
        StartProgramOnFile(v->szViewProgram, v->szPath);
        break;
    case IDM_VCOPYTEXT:
    case IDR_VCOPYTEXT:
        CopyText(hwnd, v);
        break;
    case IDM_VCOPYSPREAD:
    case IDR_VCOPYSPREAD:
        CopyTables(hwnd, v, IDM_VCOPYSPREAD);
        break;
    case IDM_VCOPYSPSS:
    case IDR_VCOPYSPSS:
        CopyTables(hwnd, v, IDM_VCOPYSPSS);
        break;
    case IDM_STYLES:
        DefinePrintStyle(hwnd, v->szHelpFile, v->szStyleDir, v->szStartDir);
        break;
    case IDM_VSETUP:
        Setup(hwnd, v);
        break;
    }
}

// End: the run files deleted by the close action, the font and text let go.
void Destroyed(HWND hwnd, VDS* v) {
    // ViewRunFiles does not list the view file itself, so action 2 deletes it here.
    if (v->closeAction == 2) DeleteFileA(v->szPath);
    if (v->closeAction == 1 || v->closeAction == 2) ViewDeleteRunFiles(hwnd, v->szPath, v->closeAction);
    if (v->hFont) DeleteObject(v->hFont);
    FreeText(v);
    // Read before the record is deleted, as it is needed after that.
    HWND owner = v->hwndOwner;
    // A parent gets WM_DESTROY while its children still exist. With the pointer cleared, later
    // messages to the area go to the default procedure and not to a deleted record.
    if (v->hwndArea) SetWindowLongPtrA(v->hwndArea, GWLP_USERDATA, 0);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    delete v;
    // A view without an owner ends its thread's message loop; with one, the loop goes on and the
    // owner comes to the front.
    if (owner) {
        BringWindowToTop(owner);
    } else {
        PostQuitMessage(0);
    }
}

} // namespace

VDS* ViewRecord(HWND hwnd) {
    // Null before WM_CREATE has stored the record and again after Destroyed; both window
    // procedures test for this.
    return (VDS*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
}

HWND ViewFile(HWND owner, HINSTANCE inst, int kind, const ViewPlaces& places, const char* path,
              int32_t* hintFlags) {
    if (inst == nullptr) inst = GetModuleHandleA(nullptr);
    PrintStyleReset(inst);
    viewInstance = inst;
    if (path == nullptr || path[0] == 0) {
        MessageShow(owner, 255, MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        MessageShowText(owner, 135, path, MB_OK | MB_ICONEXCLAMATION);
        // The view file is gone, but a temporary run's other files may remain, so the full set of
        // action 2 is deleted.
        if (kind == 1 || kind == 2) ViewDeleteRunFiles(owner, path, 2);
        return nullptr;
    }
    // Once the frame exists the record belongs to it and Destroyed deletes it. Until then the
    // failing paths here have to.
    VDS* v = new (std::nothrow) VDS();
    if (v == nullptr) {
        MessageShowText(owner, 102, "View file", MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    HICON icon = LoadIconA(inst, "VIEWICON");
    RegisterViewClasses(inst, icon);
    v->hintFlags = hintFlags;
    v->hInstance = inst;
    v->hwndOwner = owner;
    CopyText(v->szPath, path);
    CopyText(v->szProgramDir, places.programDir);
    CopyText(v->szHelpFile, places.helpFile);
    CopyText(v->szStyleDir, places.printStyleDir);
    CopyText(v->szStartDir, places.startDir);
    CopyText(v->szEditProgram, places.editProgram);
    CopyText(v->szViewProgram, places.viewProgram);
    HMENU menu;
    if (kind == 1 || kind == 2) {
        // Kinds 1 and 2 are temporary views: closing deletes their files unless the operator
        // preserves them. Kind 2 also copies the tables as soon as Setup is done.
        v->closeAction = 2;
        v->copyAtOnce = kind == 2;
        menu = LoadMenuA(inst, "WQVDMENU");
    } else {
        menu = LoadMenuA(inst, "WQVMENU");
    }
    if (menu == nullptr) {
        MessageShow(owner, 256, MB_OK | MB_ICONEXCLAMATION);
        delete v;
        return nullptr;
    }
    const char* title = strrchr(path, '\\');
    title = title ? title + 1 : path;
    int x = 25, y = 25, w = 600, h = 500;
    if (owner) {
        RECT r;
        GetWindowRect(owner, &r);
        x = r.left + 10;
        y = r.top + 25;
        w = h = CW_USEDEFAULT;
    }
    // The parent is null even with an owner: the view is an independent top-level window, and the
    // owner is merely remembered in the record.
    HWND frame = CreateWindowA(kFrameClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MAXIMIZE, x, y, w, h,
                               nullptr, menu, inst, v);
    if (frame == nullptr) {
        // Only a menu attached to a window is destroyed with it, so after a failure it has to be
        // done here.
        DestroyMenu(menu);
        MessageShow(owner, 256, MB_OK | MB_ICONEXCLAMATION);
        delete v;
        return nullptr;
    }
    ShowWindow(frame, SW_SHOWMAXIMIZED);
    return frame;
}

int SelectFileToView(HWND owner, const char* startFolder, char* outPath) {
    char title[30] = "";
    outPath[0] = 0;
    OPENFILENAMEA ofn = TextFileBox(owner, "Select file to view", outPath, title, sizeof title, startFolder);
    // The result is 0 for a chosen file and 1 for a cancelled or failed dialog, the reverse of
    // what the dialog call returns.
    if (GetOpenFileNameA(&ofn)) return 0;
    OpenBoxFailed(owner);
    return 1;
}

void ViewLoadFile(HWND owner, VDS* v) {
    // The old text goes first, with loaded at 0, so each early return below leaves the record
    // marked as not loaded.
    FreeText(v);
    void* text = nullptr;
    int kindFound = 0;
    int n = ReadWholeFileMB(owner, v->szPath, INVALID_HANDLE_VALUE, 2, &text, &kindFound);
    if (n < 0) return; // the reader has reported; the scroll-bar set-up reports 115
    while (n > 0 && ((wchar_t*)text)[n - 1] == 0)
        --n; // converted texts count their terminator
    if (n == 0) {
        // The buffer is not yet in the record, so FreeText would miss it.
        if (text) FreeTextBuffer(&text);
        MessageShowText(owner, 134, v->szPath, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // From here on FreeText looks after the buffer, and a later failure need not free it.
    v->text = (wchar_t*)text;
    v->textLength = n;
    std::vector<int32_t> starts;
    int i = 0;
    v->lineCount = 0;
    while (i < n) {
        starts.push_back(i);
        // Only the pair CR LF ends a line; a single CR or LF stays part of the line.
        while (i < n && !(v->text[i] == L'\r' && i + 1 < n && v->text[i + 1] == L'\n'))
            ++i;
        if (i < n) i += 2;
    }
    // One extra entry marks the end of the text, so line i runs from lines[i] to lines[i + 1], its
    // break included. For ab CR LF c the list is 0, 4, 5 and the line count 2.
    starts.push_back(n);
    // Rounds up to whole thousands with at least three entries to spare: 997 starts give 1000, 998
    // give 2000.
    v->linesCapacity = (int32_t)((starts.size() + 3 + 999) / 1000 * 1000);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, v->linesCapacity * sizeof(int32_t));
    if (h == nullptr) {
        MessageShowText(owner, 102, "View line list", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The block stays locked while the text is loaded, since the record works with the bare
    // pointer.
    v->lines = (int32_t*)GlobalLock(h);
    memcpy(v->lines, starts.data(), starts.size() * sizeof(int32_t));
    v->lineCount = (int32_t)starts.size() - 1;
    ViewMeasureLines(v->hwndArea ? v->hwndArea : owner, v);
    // Set last, so that painting and scrolling never see a half-built line list.
    v->loaded = 1;
}

void ViewSetMetrics(HWND hwnd, VDS* v) {
    // The record's client size is refreshed here and nowhere else, so a resize must come through
    // this before the scroll ranges are worked out.
    if (hwnd) GetClientRect(hwnd, &v->client);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, v->hFont ? (HGDIOBJ)v->hFont : GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    v->lineHeight = tm.tmHeight + tm.tmExternalLeading;
    v->charWidth = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 1;
    // ViewMeasureLines only ever raises widest; without this reset a smaller font would keep the
    // old width.
    v->widest = 10 * v->charWidth;
    ViewMeasureLines(hwnd, v);
    // No computed range is negative, so -1 makes the next ViewSetScrollBars set the horizontal
    // range in any case.
    v->hRangeSet = -1;
}

void ViewMeasureLines(HWND, VDS* v) {
    if (v->text && v->lines) {
        HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        HDC dc = GetDC(nullptr);
        HGDIOBJ oldFont = SelectObject(dc, v->hFont ? (HGDIOBJ)v->hFont : GetStockObject(SYSTEM_FIXED_FONT));
        for (int i = 0; i < v->lineCount; ++i) {
            int len = v->lines[i + 1] - v->lines[i];
            if (len >= 2 && v->text[v->lines[i] + len - 2] == L'\r' &&
                v->text[v->lines[i] + len - 1] == L'\n')
                len -= 2;
            // A line counts with its first 2000 characters at most, which also limits the
            // horizontal range.
            if (len > 2000) len = 2000;
            SIZE sz = {};
            if (len > 0 && GetTextExtentPoint32W(dc, v->text + v->lines[i], len, &sz) && sz.cx > v->widest)
                v->widest = sz.cx;
        }
        SelectObject(dc, oldFont);
        ReleaseDC(nullptr, dc);
        SetCursor(old);
    }
    int m = v->charWidth > 0 ? (v->widest - v->client.right) / v->charWidth : 0;
    if (m < 0) m = 0;
    v->hMax = m + 2;
}

void ViewSetScrollBars(HWND hwnd, VDS* v) {
    if (!v->loaded) {
        MessageShowText(hwnd, 115, v->szPath, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Showing or hiding a scroll bar changes the client area and sends WM_SIZE to the window at
    // once. While busy is set, ViewAreaProc ignores sizing and scrolling, which would otherwise
    // lead back in here.
    v->busy++;
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // The two extra columns are added before the limit at 0. Widest 1200, client 800 and
    // characters of 8 give 52; widest 320 gives -58 and so 0. The result replaces the hMax of
    // ViewMeasureLines, which is never below 2.
    int m = v->charWidth > 0 ? (v->widest - v->client.right) / v->charWidth + 2 : 2;
    if (m < 0) m = 0;
    v->hMax = m;
    if (v->hPos > m) v->hPos = m;
    if (m != v->hRangeSet) {
        SetScrollRange(hwnd, SB_HORZ, 0, m, FALSE);
        v->hRangeSet = m;
    }
    SetScrollPos(hwnd, SB_HORZ, v->hPos, TRUE);
    int unit, vmax;
    ViewScrollUnit(v->lineCount, &unit, &vmax);
    v->scrollUnit = unit;
    v->vMax = vmax;
    v->vPos = v->firstLine / unit;
    if (v->vPos > vmax) v->vPos = vmax;
    if (vmax != v->vRangeSet) {
        SetScrollRange(hwnd, SB_VERT, 0, vmax, FALSE);
        v->vRangeSet = vmax;
    }
    SetScrollPos(hwnd, SB_VERT, v->vPos, TRUE);
    InvalidateRect(hwnd, nullptr, TRUE);
    SetCursor(old);
    v->busy--;
}

void ViewDeleteRunFiles(HWND, const char* path, int closeAction) {
    for (const std::string& f : ViewRunFiles(path, closeAction))
        DeleteFileA(f.c_str());
}

bool ViewPutClipboard(HWND hwnd, const wchar_t* text, size_t length) {
    // The clipboard needs a movable block, and CF_UNICODETEXT a closing zero, hence the extra
    // character.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (length + 1) * sizeof(wchar_t));
    if (h == nullptr) return false;
    wchar_t* p = (wchar_t*)GlobalLock(h);
    memcpy(p, text, length * sizeof(wchar_t));
    p[length] = 0;
    GlobalUnlock(h);
    if (!OpenClipboard(hwnd)) {
        GlobalFree(h);
        return false;
    }
    EmptyClipboard();
    // After success the system owns the block and it must not be freed; only a refused one is
    // still ours. The function returns true either way, since false stands for no memory or a
    // clipboard that would not open.
    if (SetClipboardData(CF_UNICODETEXT, h) == nullptr) GlobalFree(h);
    CloseClipboard();
    return true;
}

void ViewCopyTables(HWND hwnd, VDS* v, int type) {
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    std::wstring out =
        type == 1 ? TablesSpreadsheetText(v->text, v->textLength) : TablesSpssText(v->text, v->textLength);
    if (!ViewPutClipboard(hwnd, out.c_str(), out.size())) SystemErrorBox(hwnd, "Clipboard open");
    SetCursor(old);
    AskHint(hwnd, v, type == 1 ? 260 : 263);
}

LRESULT CALLBACK ViewFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    VDS* v = ViewRecord(hwnd);
    if (msg == WM_CREATE) {
        v = (VDS*)((CREATESTRUCTA*)lParam)->lpCreateParams;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)v);
        // Posted so that the window is complete before toolbar, area and text are made; until then
        // hwndArea is null and loaded is 0.
        PostMessageA(hwnd, WM_COMMAND, IDM_VSETUP, 0);
        return 0;
    }
    if (v == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    // The registered message has a number known only at run time, so it cannot be a case label
    // below.
    if (msg == wheelMessage || msg == WM_MOUSEWHEEL) {
        // Only the sign counts: each message moves three lines, however far the wheel was turned.
        short delta = (short)HIWORD(wParam);
        if (v->hwndArea && v->loaded) ScrollLines(v->hwndArea, v, v->firstLine + (delta < 0 ? 3 : -3));
        return 0;
    }
    switch (msg) {
    case WM_COMMAND:
        Command(hwnd, v, LOWORD(wParam));
        return 0;
    case WM_NOTIFY: {
        NMHDR* n = (NMHDR*)lParam;
        // The tip's text is the string resource with the same number as the button's command. Both
        // the ANSI and the wide form of the request are answered.
        if (n->code == TTN_GETDISPINFOA) {
            NMTTDISPINFOA* d = (NMTTDISPINFOA*)lParam;
            d->hinst = v->hInstance;
            d->lpszText = MAKEINTRESOURCEA(d->hdr.idFrom);
            return 0;
        }
        if (n->code == TTN_GETDISPINFOW) {
            NMTTDISPINFOW* d = (NMTTDISPINFOW*)lParam;
            d->hinst = v->hInstance;
            d->lpszText = MAKEINTRESOURCEW(d->hdr.idFrom);
            return 0;
        }
        break;
    }
    case WM_SIZE:
        if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
            // The toolbar is resized first because PlaceArea reads its height.
            if (v->hwndToolbar) SendMessageA(v->hwndToolbar, TB_AUTOSIZE, 0, 0);
            PlaceArea(hwnd, v);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        // The area handles no keys itself, so the frame turns them into scroll messages for it.
        if (v->hwndArea == nullptr) break;
        switch (wParam) {
        case VK_PRIOR:
            SendMessageA(v->hwndArea, WM_VSCROLL, SB_PAGEUP, 0);
            return 0;
        case VK_NEXT:
            SendMessageA(v->hwndArea, WM_VSCROLL, SB_PAGEDOWN, 0);
            return 0;
        case VK_HOME:
        case VK_END: {
            // With Ctrl: the first or the last line; alone: the left or the right end.
            bool home = wParam == VK_HOME;
            if (GetKeyState(VK_CONTROL) < 0) {
                if (v->loaded) ScrollLines(v->hwndArea, v, home ? 0 : LastPageFirstLine(v->hwndArea, v));
            } else
                SendMessageA(v->hwndArea, WM_HSCROLL, home ? SB_LEFT : SB_RIGHT, 0);
            return 0;
        }
        case VK_LEFT:
            SendMessageA(v->hwndArea, WM_HSCROLL, SB_LINELEFT, 0);
            return 0;
        case VK_RIGHT:
            SendMessageA(v->hwndArea, WM_HSCROLL, SB_LINERIGHT, 0);
            return 0;
        case VK_UP:
        case VK_DOWN:
            // Moves by exactly one line; a scroll bar step would move by scrollUnit lines in a
            // long text.
            if (v->loaded) ScrollLines(v->hwndArea, v, v->firstLine + (wParam == VK_UP ? -1 : 1));
            return 0;
        }
        break;
    case WM_CLOSE:
        // Goes through the exit command, so closing by the title bar follows the same close
        // action.
        SendMessageA(hwnd, WM_COMMAND, IDM_VEXIT, 0);
        return 0;
    case WM_DESTROY:
        Destroyed(hwnd, v);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

namespace {

// The new scroll position of a scroll bar code (the same codes serve both bars), kept within 0 to the
// maximum; false for codes that move nothing.
bool ScrollTarget(int code, int thumb, int pos, int page, int maximum, int* out) {
    switch (code) {
    case SB_LINEUP:
        pos -= 1;
        break;
    case SB_LINEDOWN:
        pos += 1;
        break;
    case SB_PAGEUP:
        pos -= page;
        break;
    case SB_PAGEDOWN:
        pos += page;
        break;
    // Acts when the thumb is let go; tracking while it is dragged falls to the default. The
    // position arrives in 16 bits, which the 10,000 steps of ViewScrollUnit fit into.
    case SB_THUMBPOSITION:
        pos = thumb;
        break;
    case SB_TOP:
        pos = 0;
        break;
    case SB_BOTTOM:
        pos = maximum;
        break;
    default:
        // Leaves out unset, so callers must not use it after false.
        return false;
    }
    if (pos > maximum) pos = maximum;
    if (pos < 0) pos = 0;
    *out = pos;
    return true;
}

// Paints the lines from the first shown, or "PLEASE WAIT ..." before the text is loaded.
void PaintArea(HWND hwnd, VDS* v) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    SetBkMode(dc, TRANSPARENT);
    if (!v->loaded) {
        TextOutA(dc, 0, 0, "PLEASE WAIT ...", 15);
    } else {
        HGDIOBJ old = SelectObject(dc, v->hFont);
        RECT c;
        GetClientRect(hwnd, &c);
        // At position 0 the text has a left margin of one character; at position 5 with characters
        // of 8 it starts at -32.
        int x = (1 - v->hPos) * v->charWidth, y = 0;
        // The loop also draws a last row that is only partly visible.
        for (int i = v->firstLine; i < v->lineCount && y <= c.bottom; ++i) {
            int len = v->lines[i + 1] - v->lines[i];
            const wchar_t* p = v->text + v->lines[i];
            if (len >= 2 && p[len - 2] == L'\r' && p[len - 1] == L'\n') len -= 2;
            if (len > 0) TextOutW(dc, x, y, p, len);
            y += v->lineHeight;
        }
        // The area class keeps its own device context, so the view's font must be taken out again
        // before FontCommand or Destroyed deletes it.
        SelectObject(dc, old);
    }
    EndPaint(hwnd, &ps);
}

// Scrolls across by characters (a page is a quarter of the area); false for codes that move nothing.
bool ScrollAcross(HWND hwnd, VDS* v, WPARAM wParam) {
    // In characters: a width of 800 with characters of 8 gives a page of 25.
    int page = v->charWidth > 0 ? v->client.right / 4 / v->charWidth : 1;
    int pos;
    if (!ScrollTarget(LOWORD(wParam), HIWORD(wParam), v->hPos, page, v->hMax, &pos)) return false;
    ScrollWindow(hwnd, (v->hPos - pos) * v->charWidth, 0, nullptr, nullptr);
    v->hPos = pos;
    SetScrollPos(hwnd, SB_HORZ, pos, TRUE);
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

// Scrolls down by scroll units of lines (a page is half the area); false for codes that move nothing.
bool ScrollDown(HWND hwnd, VDS* v, WPARAM wParam) {
    // In scroll steps, not lines: height 800 and line height 16 give 25 steps with a unit of 1,
    // and 6 steps, or 24 lines, with a unit of 4.
    int page = v->lineHeight > 0 ? v->client.bottom / v->scrollUnit / 2 / v->lineHeight : 1;
    // A large unit can bring the division to 0, and paging would then not move at all.
    if (page < 1) page = 1;
    int pos;
    if (!ScrollTarget(LOWORD(wParam), HIWORD(wParam), v->vPos, page, v->vMax, &pos)) return false;
    ScrollWindow(hwnd, 0, (v->vPos - pos) * v->lineHeight * v->scrollUnit, nullptr, nullptr);
    v->vPos = pos;
    // Set before ViewSetScrollBars, which works vPos out again from it and also has the area
    // repainted.
    v->firstLine = pos * v->scrollUnit;
    ViewSetScrollBars(hwnd, v);
    return true;
}

} // namespace

LRESULT CALLBACK ViewAreaProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    VDS* v = ViewRecord(hwnd);
    if (msg == WM_CREATE) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)((CREATESTRUCTA*)lParam)->lpCreateParams);
        return 0;
    }
    if (v == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT:
        PaintArea(hwnd, v);
        return 0;
    case WM_HSCROLL:
        if (v->busy || !v->loaded) return 0;
        // False means a code that moves nothing, which is left to the default procedure.
        if (!ScrollAcross(hwnd, v, wParam)) break;
        return 0;
    case WM_VSCROLL:
        if (v->busy || !v->loaded) return 0;
        if (!ScrollDown(hwnd, v, wParam)) break;
        return 0;
    case WM_SIZE:
        if (!v->busy && v->loaded) {
            // A new size changes the client width used for the horizontal range, so metrics come
            // first here too.
            ViewSetMetrics(hwnd, v);
            ViewSetScrollBars(hwnd, v);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void RegisterViewServices() {
    // Hands both functions over as pointers, so their signatures must keep to what SetViewServices
    // takes.
    SetViewServices(ViewFile, DefinePrintStyle);
}
