// Printing a text file with a print style.
#include "view/printing.h"

#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/bitmaps.h"
#include "common/messages.h"
#include "common/text_files.h"
#include "view/print_layout.h"
#include "view_ids.h"

namespace {

// Copies a text (none as empty) into a 260-byte field.
void Copy260(char* out, const char* text) {
    snprintf(out, 260, "%s", text ? text : "");
}

// The printer's blocks, created and selected for a print, released at its end.
struct PrintObjects {
    HFONT main = nullptr, mainUnder = nullptr;
    HFONT extra[PRS_EXTRA_FONTS] = {}, extraUnder[PRS_EXTRA_FONTS] = {};
    bool usable[PRS_EXTRA_FONTS] = {};
    HBRUSH nullBrush = nullptr;
    HPEN borderPen = nullptr, dashPen = nullptr;
    HDC logoDC = nullptr;
    HBITMAP logo = nullptr;
    HGDIOBJ logoOld = nullptr;
    RECT logoRect = {};
    int logoW = 0, logoH = 0;
    bool border = false, rounded = false;

    // Deletes what was created and forgets it all.
    void Release() {
        if (logoDC) {
            SelectObject(logoDC, logoOld);
            DeleteDC(logoDC);
        }
        if (logo) DeleteObject(logo);
        if (borderPen) DeleteObject(borderPen);
        if (dashPen) DeleteObject(dashPen);
        if (main) DeleteObject(main);
        if (mainUnder && mainUnder != main) DeleteObject(mainUnder);
        for (int k = 0; k < PRS_EXTRA_FONTS; ++k) {
            if (extraUnder[k] && extraUnder[k] != extra[k]) DeleteObject(extraUnder[k]);
            if (extra[k]) DeleteObject(extra[k]);
        }
        *this = PrintObjects();
    }
};

// The underlined form of a font by the style: underline, italic or bold (underlined when bold already).
HFONT UnderlineVariant(const LOGFONTA& plain, const PrsStyleArea& a) {
    LOGFONTA f = plain;
    if (a.underline) f.lfUnderline = 1;
    if (a.italic) f.lfItalic = 1;
    if (a.bold) {
        if (f.lfWeight == FW_BOLD)
            f.lfUnderline = 1;
        else
            f.lfWeight = FW_BOLD;
    }
    return CreateFontIndirectA(&f);
}

// ABORTDLG: the file and page printing; Cancel abandons the document.
INT_PTR CALLBACK AbortDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        SDS* sds = (SDS*)lParam;
        SetDlgItemTextA(hwnd, IDD_ABORTFILE, sds->szPrintFile);
        SetDlgItemTextA(hwnd, IDD_ABORTPAGE, "0");
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            SDS* sds = (SDS*)GetWindowLongPtrA(hwnd, DWLP_USER);
            if (sds && sds->hdcPrinter) AbortDoc(sds->hdcPrinter);
            if (sds) {
                sds->aborted = true;
                sds->hwndProgress = nullptr;
            }
            DestroyWindow(hwnd);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

// Shows the page in the progress box.
void ShowPage(SDS* sds, int page) {
    if (sds->hwndProgress) SetDlgItemInt(sds->hwndProgress, IDD_ABORTPAGE, page, FALSE);
}

// Lets the progress box take its messages; the rest of the program waits for the print.
void PumpProgress(SDS* sds) {
    MSG msg;
    while (sds->hwndProgress && PeekMessageA(&msg, sds->hwndProgress, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageA(sds->hwndProgress, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

// The print whose document is open (one at a time): its abort procedure serves its progress box.
SDS* g_printing = nullptr;

// The page's border (thousandths of an inch, y upwards) and logo, then the page's end. A border the
// printer cannot draw is told once and left off (a rounded one is drawn plain).
int FinishPage(HWND owner, SDS* sds, PrintObjects& o) {
    HDC dc = sds->hdcPrinter;
    const PrsStyleArea& a = sds->style.area;
    if (o.border) {
        int saved = SaveDC(dc);
        SetMapMode(dc, MM_HIENGLISH);
        SelectObject(dc, o.nullBrush);
        SelectObject(dc, o.borderPen);
        int l = (uint16_t)a.borderLeft, t = -(int)(uint16_t)a.borderTop;
        int r = sds->geo.pageWidth - (uint16_t)a.borderRight,
            b = (uint16_t)a.borderBottom - sds->geo.pageHeight;
        if (o.rounded && !RoundRect(dc, l, t, r, b, (uint16_t)a.roundWidth, (uint16_t)a.roundHeight)) {
            MessageShowText(owner, 208, "BORDER(1)", MB_OK | MB_ICONEXCLAMATION);
            o.rounded = false;
        }
        if (!o.rounded && !Rectangle(dc, l, t, r, b)) {
            MessageShowText(owner, 208, "BORDER(2)", MB_OK | MB_ICONEXCLAMATION);
            o.border = false;
        }
        RestoreDC(dc, saved);
    }
    if (o.logoDC) {
        SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, o.logoRect.left, o.logoRect.top, o.logoRect.right, o.logoRect.bottom, o.logoDC, 0, 0,
                   o.logoW, o.logoH, SRCCOPY);
    }
    return EndPage(dc);
}

// Thousandths of an inch in device pixels.
int Thou(int v, int res) {
    return (int)(((long long)(uint16_t)v * res + 500) / 1000);
}

} // namespace

int SelectFileToPrint(HWND owner, SDS* sds) {
    OPENFILENAMEA ofn =
        TextFileBox(owner, "Select file to print", sds->szPrintFile, sds->szPrintTitle, 260, sds->szStartDir);
    if (GetOpenFileNameA(&ofn)) return 0;
    OpenBoxFailed(owner);
    return 1;
}

int ChooseStyleAndPrinter(HWND owner, SDS* sds, const char* stylePath) {
    char path[260];
    Copy260(path, stylePath);
    int read = PrintStyleRead(owner, sds, path, nullptr, nullptr);
    if (read != 0 && stylePath && stylePath[0]) {
        path[0] = 0;
        read = PrintStyleRead(owner, sds, path, nullptr, nullptr);
    }
    if (read != 0) {
        RunStyleBox(owner, sds);
        if (!sds->printerChosen || !sds->fontChosen) {
            PrinterReleaseSetup(owner, sds);
            return 1;
        }
    }
    PRINTDLGA pd = {};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = owner;
    pd.hDevMode = BlockToGlobal(sds->style.devMode);
    pd.hDevNames = BlockToGlobal(sds->style.devNames);
    pd.Flags = PD_RETURNDC | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
    pd.nFromPage = 1;
    pd.nToPage = 9999;
    pd.nMinPage = 1;
    pd.nMaxPage = 9999;
    pd.nCopies = 1;
    BOOL ok = PrintDlgA(&pd);
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    if (!ok) {
        DWORD err = CommDlgExtendedError();
        if (err) PrintErrorBox(owner, "Printer selection error", err);
        if (pd.hDC) DeleteDC(pd.hDC);
        return 1;
    }
    if (sds->hdcPrinter) DeleteDC(sds->hdcPrinter);
    sds->hdcPrinter = pd.hDC;
    sds->firstPage = 1;
    sds->lastPage = 9999;
    if (pd.Flags & PD_PAGENUMS) {
        sds->firstPage = pd.nFromPage;
        sds->lastPage = pd.nToPage;
    }
    PrinterMetrics(owner, sds);
    PrintFontMetrics(owner, sds);
    PrintLinePositions(owner, sds);
    return 0;
}

namespace {

// One print of a text file: the text and its line starts, the printer's objects and the pages' progress.
struct PrintRun {
    HWND owner;
    SDS* sds;
    HDC dc;
    void* raw = nullptr;
    const wchar_t* body = nullptr;
    std::vector<int32_t> starts;
    PrintLineBlocks* blocks = nullptr;
    PrintObjects o;
    bool dashes = false;
    bool pageOpen = false;
    bool widthWarned = false;
    int shownPage = -1;
};

// What the print does after a line.
enum class LineEnd { NEXT, STOP, ABANDON };

// Lets go of what the print holds and gives the result.
int ReleaseRun(PrintRun& run, int result) {
    if (g_printing == run.sds) g_printing = nullptr;
    run.o.Release();
    delete run.blocks;
    run.blocks = nullptr;
    if (run.raw) FreeTextBuffer(&run.raw);
    return result;
}

// Abandons the document (unless the operator already did) and lets go of the printer.
int AbandonRun(PrintRun& run) {
    SDS* sds = run.sds;
    if (sds->hwndProgress) DestroyWindow(sds->hwndProgress);
    sds->hwndProgress = nullptr;
    if (!sds->aborted) AbortDoc(run.dc);
    DeleteDC(run.dc);
    sds->hdcPrinter = nullptr;
    return ReleaseRun(run, 0);
}

// The starts of the text's lines, each ended by CR LF, and the text's end. false (message 102) when no list
// can be made; a list that cannot grow keeps the lines found so far (message 102), and they are printed.
bool PrintLineStarts(HWND owner, const wchar_t* text, int length, std::vector<int32_t>* starts) {
    std::vector<int32_t>& v = *starts;
    try {
        v.reserve(1000);
    } catch (const std::bad_alloc&) {
        MessageShowText(owner, 102, "View line list", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    int i = 0;
    while (i < length) {
        // One slot is kept for the end.
        if (v.size() + 1 >= v.capacity()) {
            try {
                v.reserve(v.capacity() * 2);
            } catch (const std::bad_alloc&) {
                MessageShowText(owner, 102, "Print line list", MB_OK | MB_ICONEXCLAMATION);
                break;
            }
        }
        v.push_back(i);
        while (i < length && !(text[i] == L'\r' && i + 1 < length && text[i + 1] == L'\n'))
            ++i;
        if (i < length) i += 2;
    }
    v.push_back(i);
    return true;
}

// Reads the file to print as wide text and finds its lines; 1 (after saying why) when there is none, -1
// when its line list cannot be made.
int ReadPrintText(PrintRun& run) {
    SDS* sds = run.sds;
    int kind = 0;
    int n = ReadWholeFileMB(run.owner, sds->szPrintFile, INVALID_HANDLE_VALUE, 2, &run.raw, &kind);
    if (n < 0) {
        // The reader has said why; this says the file was not printed.
        MessageShowText(run.owner, 115, sds->szPrintFile, MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    while (n > 0 && ((const wchar_t*)run.raw)[n - 1] == 0)
        --n; // converted texts count their terminator
    if (n == 0) {
        if (run.raw) FreeTextBuffer(&run.raw);
        MessageShowText(run.owner, 134, sds->szPrintFile, MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    const wchar_t* text = (const wchar_t*)run.raw;
    int from = PrintTextStart(text, n);
    if (!PrintLineStarts(run.owner, text + from, n - from, &run.starts)) {
        FreeTextBuffer(&run.raw);
        return -1;
    }
    run.body = text + from;
    return 0;
}

// The main font and its underlined form, and each extra font of the style; false when the main fails.
bool CreatePrintFonts(PrintRun& run) {
    const PrsStyleArea& a = run.sds->style.area;
    const PrintGeometry& g = run.sds->geo;
    PrintObjects& o = run.o;
    LOGFONTA mf = run.sds->style.mainFont;
    mf.lfHeight = FontHeightFor(a.fontSize, g.vertRes);
    mf.lfWidth = 0;
    o.main = CreateFontIndirectA(&mf);
    if (o.main == nullptr) {
        MessageShowText(run.owner, 207, "CREATE(2)", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    o.mainUnder = UnderlineVariant(mf, a);
    if (o.mainUnder == nullptr) {
        MessageShowText(run.owner, 207, "UNDERLINE(1)", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    for (int k = 0; k < PRS_EXTRA_FONTS; ++k) {
        if (a.extraFontLength[k] <= 0) continue;
        LOGFONTA ef = run.sds->style.extraFont[k];
        ef.lfHeight = FontHeightFor(run.sds->style.extra[k].size, g.vertRes);
        ef.lfWidth = 0;
        o.extra[k] = CreateFontIndirectA(&ef);
        if (o.extra[k] == nullptr) {
            MessageShowText(run.owner, 207, "EXTRA(1)", MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        o.usable[k] = true;
        o.extraUnder[k] = UnderlineVariant(ef, a);
        if (o.extraUnder[k] == nullptr) {
            MessageShowText(run.owner, 207, "EXTRA(2)", MB_OK | MB_ICONEXCLAMATION);
            o.extraUnder[k] = o.extra[k];
        }
    }
    return true;
}

// The hollow brush, the border pen and the pen of dashed lines (dashes drawn only when it is made).
void CreatePrintPens(PrintRun& run) {
    const PrsStyleArea& a = run.sds->style.area;
    PrintObjects& o = run.o;
    o.nullBrush = (HBRUSH)GetStockObject(NULL_BRUSH);
    if (o.nullBrush == nullptr) MessageShowText(run.owner, 208, "BRUSH(1)", MB_OK | MB_ICONEXCLAMATION);
    o.borderPen = CreatePen(PS_INSIDEFRAME, (uint16_t)a.borderWidth, RGB(0, 0, 0));
    if (o.borderPen == nullptr) MessageShowText(run.owner, 208, "PEN(1)", MB_OK | MB_ICONEXCLAMATION);
    run.dashes = a.dashWidth >= 1;
    if (run.dashes) {
        o.dashPen = CreatePen(PS_INSIDEFRAME, a.dashWidth, RGB(0, 0, 0));
        if (o.dashPen == nullptr) {
            MessageShowText(run.owner, 208, "DASH PEN (1)", MB_OK | MB_ICONEXCLAMATION);
            run.dashes = false;
        }
    }
}

// Starts the document on the printer with the main font; false when the printer refuses it.
bool StartPrintDocument(PrintRun& run) {
    DOCINFOA di = {};
    di.cbSize = sizeof di;
    di.lpszDocName = run.sds->szPrintFile;
    if (StartDocA(run.dc, &di) <= 0) {
        MessageShowText(run.owner, 210, "START DOC", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    SetBkMode(run.dc, TRANSPARENT);
    if (SelectObject(run.dc, run.o.main) == nullptr)
        MessageShowText(run.owner, 207, "CREATE(4)", MB_OK | MB_ICONEXCLAMATION);
    return true;
}

// Loads the style's logo into a memory device context of its own, saying why when it cannot.
void PrepareLogo(PrintRun& run) {
    const PrsStyleArea& a = run.sds->style.area;
    const PrintGeometry& g = run.sds->geo;
    PrintObjects& o = run.o;
    HWND owner = run.owner;
    o.logoRect = {Thou(a.logoLeft, g.horzRes), Thou(a.logoTop, g.vertRes), Thou(a.logoWidth, g.horzRes),
                  Thou(a.logoHeight, g.vertRes)};
    int r = LoadLogoBitmap(a.logoFile, a.logoBitmap, run.dc, &o.logo);
    if (r == 1)
        ShowMessageBox(owner, "Logo file must be .bmp or .dll", a.logoFile, MB_OK | MB_ICONEXCLAMATION);
    else if (r == 2 && strlen(a.logoFile) >= 3 && _stricmp(a.logoFile + strlen(a.logoFile) - 3, "bmp") == 0)
        ShowMessageBox(owner, "Bitmap file error", a.logoFile, MB_OK | MB_ICONEXCLAMATION);
    else if (r == 2)
        MessageShowText(owner, 107, a.logoFile, MB_OK | MB_ICONEXCLAMATION);
    else if (r == 3)
        MessageShowText(owner, 208, "LOGO", MB_OK | MB_ICONEXCLAMATION);
    if (o.logo) {
        BITMAP bm;
        GetObjectA(o.logo, sizeof bm, &bm);
        o.logoW = bm.bmWidth;
        o.logoH = bm.bmHeight;
        o.logoDC = CreateCompatibleDC(run.dc);
        o.logoOld = SelectObject(o.logoDC, o.logo);
    }
}

// The border of every page: its brush and pen must go into the printer, else it is told and left off.
void PrepareBorder(PrintRun& run) {
    int saved = SaveDC(run.dc);
    if (SelectObject(run.dc, run.o.nullBrush) == nullptr) {
        MessageShowText(run.owner, 208, "BRUSH(2)", MB_OK | MB_ICONEXCLAMATION);
    } else if (SelectObject(run.dc, run.o.borderPen) == nullptr) {
        MessageShowText(run.owner, 208, "PEN(2)", MB_OK | MB_ICONEXCLAMATION);
    } else {
        run.o.border = true;
        run.o.rounded = run.sds->style.area.roundedBorder != 0;
    }
    RestoreDC(run.dc, saved);
}

// The abort procedure and the progress box ABORTDLG, whose Cancel abandons the print.
void OpenProgressBox(PrintRun& run) {
    SDS* sds = run.sds;
    g_printing = sds;
    if (SetAbortProc(run.dc, PrintAbortProc) <= 0)
        MessageShowText(run.owner, 208, "CANCEL PROC(2)", MB_OK | MB_ICONEXCLAMATION);
    sds->aborted = false;
    sds->hwndProgress = CreateDialogParamA(PrintInstance(), "ABORTDLG", run.owner, AbortDlgProc, (LPARAM)sds);
    if (sds->hwndProgress == nullptr) {
        MessageShowText(run.owner, 208, "CANCEL(2)", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    ShowWindow(sds->hwndProgress, SW_SHOWNORMAL);
    UpdateWindow(sds->hwndProgress);
    EnableWindow(sds->hwndProgress, TRUE);
    SetWindowPos(sds->hwndProgress, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus(sds->hwndProgress);
}

// Ends the page in progress and starts the next sheet with the main font.
LineEnd StartSheet(PrintRun& run, int page) {
    SDS* sds = run.sds;
    if (run.pageOpen) {
        int r = FinishPage(run.owner, sds, run.o);
        if (r <= 0) {
            MessageShowValue(run.owner, 210, r, MB_OK | MB_ICONEXCLAMATION);
            return LineEnd::ABANDON;
        }
    }
    sds->pageNumber = page;
    run.pageOpen = true;
    ShowPage(sds, page);
    if (StartPage(run.dc) <= 0) {
        MessageShow(run.owner, 210, MB_OK | MB_ICONEXCLAMATION);
        return LineEnd::ABANDON;
    }
    SetBkMode(run.dc, TRANSPARENT);
    if (SelectObject(run.dc, run.o.main) == nullptr) {
        MessageShowText(run.owner, 207, "CREATE(5)", MB_OK | MB_ICONEXCLAMATION);
        return LineEnd::STOP;
    }
    return LineEnd::NEXT;
}

// Draws a block of dashes as a line through the middle of the text line; gives its right edge.
int DrawDashBlock(PrintRun& run, int y, int leftEdge, int rightEdge, int currentX) {
    HGDIOBJ old = SelectObject(run.dc, run.o.dashPen);
    if (old == nullptr) MessageShowText(run.owner, 208, "DASH PEN(2)", MB_OK | MB_ICONEXCLAMATION);
    int yLine = y - run.sds->geo.lineHeight / 2;
    MoveToEx(run.dc, std::max(leftEdge, currentX), yLine, nullptr);
    LineTo(run.dc, rightEdge, yLine);
    if (old) SelectObject(run.dc, old);
    return rightEdge;
}

// Prints the blocks of one split line in their fonts and alignments; false when the operator cancels
// at the width warning.
bool PrintLineBlocksOut(PrintRun& run, const PageComposer::Step& s) {
    SDS* sds = run.sds;
    const PrintGeometry& g = sds->geo;
    PrintLineBlocks* blocks = run.blocks;
    PrintObjects& o = run.o;
    HDC dc = run.dc;
    int currentX = g.left;
    for (int j = 1; j <= blocks->count; ++j) {
        const wchar_t* bt = blocks->text + blocks->start[j - 1];
        int blen = blocks->length[j - 1];
        int leftEdge = g.left + blocks->start[j - 1] * g.charWidth;
        int rightEdge = leftEdge + blen * g.charWidth;
        if (rightEdge > g.deviceWidth - g.right && !run.widthWarned) {
            run.widthWarned = true;
            if (MessageShow(run.owner, 211, MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL) return false;
        }
        if (run.dashes && PrintIsDashBlock(bt, blen)) {
            currentX = DrawDashBlock(run, s.y, leftEdge, rightEdge, currentX);
            continue;
        }
        int align = 0;
        int font = PrintBlockFont(sds->style, o.usable, s.lineOnPage, j, blocks->start[j - 1], &align);
        bool under = blocks->underlined[j - 1] != 0;
        HFONT use = font < 0 ? (under ? o.mainUnder : o.main) : (under ? o.extraUnder[font] : o.extra[font]);
        HGDIOBJ old = nullptr;
        if (use != o.main) {
            old = SelectObject(dc, use);
            if (old == nullptr) {
                MessageShowText(run.owner, 207,
                                font < 0 ? "UNDERLINE(3)"
                                : under  ? "UNDERLINE(2)"
                                         : "EXTRA(3)",
                                MB_OK | MB_ICONEXCLAMATION);
                break;
            }
        }
        SIZE sz;
        if (!GetTextExtentPoint32W(dc, bt, blen, &sz)) {
            MessageShowText(run.owner, 207, "SIZE(3)", MB_OK | MB_ICONEXCLAMATION);
            if (old) SelectObject(dc, old);
            break;
        }
        int x = PrintBlockX(align, leftEdge, rightEdge, sz.cx, g.deviceWidth - g.right, currentX);
        TextOutW(dc, x, s.y - sz.cy, bt, blen);
        currentX = x + sz.cx;
        if (old) SelectObject(dc, old);
    }
    return true;
}

// One line of the text: its place on the pages (skipped, dropped, on a new sheet), then its blocks.
LineEnd PrintOneLine(PrintRun& run, PageComposer& pages, size_t li) {
    SDS* sds = run.sds;
    int len = run.starts[li + 1] - run.starts[li];
    const wchar_t* line = run.body + run.starts[li];
    if (len >= 2 && line[len - 2] == L'\r' && line[len - 1] == L'\n') len -= 2;
    if (len > PRINT_LINE_MAX) len = PRINT_LINE_MAX;
    bool feed = len > 0 && line[0] == 12;
    if (feed) {
        ++line;
        --len;
    }
    PumpProgress(sds);
    if (sds->aborted) return LineEnd::ABANDON;
    PageComposer::Step s = pages.Next(li == 0 || feed);
    if (s.action == PageComposer::SKIP) {
        if (s.page != run.shownPage) ShowPage(sds, run.shownPage = s.page);
        return LineEnd::NEXT;
    }
    if (s.action == PageComposer::STOP) return LineEnd::STOP;
    if (s.action == PageComposer::OVERFLOW) {
        int answer = MessageShow(run.owner, 209, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) return LineEnd::ABANDON;
        s = pages.Overflow(answer == IDYES ? 'Y' : 'N');
    }
    if (s.action == PageComposer::DROP) return LineEnd::NEXT;
    if (s.newSheet) {
        LineEnd e = StartSheet(run, s.page);
        if (e != LineEnd::NEXT) return e;
    }
    PrintSplitLine(run.blocks, line, len);
    return PrintLineBlocksOut(run, s) ? LineEnd::NEXT : LineEnd::ABANDON;
}

// Ends the last page and the document, closes the progress box and lets go of the printer.
int EndPrintDocument(PrintRun& run) {
    SDS* sds = run.sds;
    delete run.blocks;
    run.blocks = nullptr;
    if (run.pageOpen) {
        int r = FinishPage(run.owner, sds, run.o);
        if (r > 0)
            EndDoc(run.dc);
        else
            AbortDoc(run.dc);
    } else {
        EndDoc(run.dc);
    }
    if (sds->hwndProgress) DestroyWindow(sds->hwndProgress);
    sds->hwndProgress = nullptr;
    DeleteDC(run.dc);
    sds->hdcPrinter = nullptr;
    return ReleaseRun(run, 0);
}

} // namespace

BOOL CALLBACK PrintAbortProc(HDC hdc, int code) {
    SDS* sds = g_printing != nullptr && g_printing->hdcPrinter == hdc ? g_printing : nullptr;
    if (code != 0) {
        ShowMessageBox(sds != nullptr ? sds->hwndProgress : nullptr, "Print aborted", "Print request",
                       MB_OK | MB_ICONINFORMATION);
        if (sds == nullptr || !sds->aborted) AbortDoc(hdc);
        if (sds != nullptr) sds->aborted = true;
        return FALSE;
    }
    if (sds == nullptr) return TRUE;
    // The spooler waits here: the progress box's Cancel is pressed meanwhile.
    PumpProgress(sds);
    return sds->aborted ? FALSE : TRUE;
}

int PrintTextFile(HWND owner, SDS* sds) {
    PrintRun run;
    run.owner = owner;
    run.sds = sds;
    run.dc = sds->hdcPrinter;
    int read = ReadPrintText(run);
    if (read != 0) return read;
    run.blocks = new (std::nothrow) PrintLineBlocks();
    if (run.blocks == nullptr) {
        FreeTextBuffer(&run.raw);
        MessageShow(owner, 102, MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    if (!CreatePrintFonts(run)) return ReleaseRun(run, 1);
    CreatePrintPens(run);
    if (!StartPrintDocument(run)) return ReleaseRun(run, 1);
    const PrsStyleArea& a = sds->style.area;
    if (a.printLogo) PrepareLogo(run);
    if (a.borderWanted && run.o.nullBrush && run.o.borderPen) PrepareBorder(run);
    OpenProgressBox(run);
    PageComposer pages(sds->geo, sds->firstPage, sds->lastPage);
    for (size_t li = 0; li + 1 < run.starts.size(); ++li) {
        LineEnd e = PrintOneLine(run, pages, li);
        if (e == LineEnd::ABANDON) return AbandonRun(run);
        if (e == LineEnd::STOP) break;
    }
    if (sds->aborted) return AbandonRun(run);
    return EndPrintDocument(run);
}

void PrintFile(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir) {
    SDS* sds = PrintJobCreate(owner, helpFile, printStyleDir, startDir);
    if (sds == nullptr) return;
    if (SelectFileToPrint(owner, sds) == 0 && ChooseStyleAndPrinter(owner, sds, "") == 0)
        PrintTextFile(owner, sds);
    PrintJobFree(owner, sds);
}

void PrintViewFile(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir,
                   const char* path) {
    SDS* sds = PrintJobCreate(owner, helpFile, printStyleDir, startDir);
    if (sds == nullptr) return;
    Copy260(sds->szPrintFile, path);
    const char* title = strrchr(path, '\\');
    snprintf(sds->szPrintTitle, sizeof sds->szPrintTitle, "%s", title ? title + 1 : path);
    if (ChooseStyleAndPrinter(owner, sds, "") == 0) PrintTextFile(owner, sds);
    PrintJobFree(owner, sds);
}
