// Printing a text file with a print style.
#include "view/printing.h"

#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/bitmaps.h"
#include "common/messages.h"
#include "common/text_files.h"
#include "view/print_layout.h"
#include "view_ids.h"

namespace {

HINSTANCE printInstance;
char lastStyleFile[260];

void Copy260(char* out, const char* text) {
    snprintf(out, 260, "%s", text ? text : "");
}

void HexBox(HWND owner, const char* text, DWORD code) {
    char title[40];
    snprintf(title, sizeof title, "Hex error number %lx", (unsigned long)code);
    ShowMessageBox(owner, text, title, MB_OK | MB_ICONEXCLAMATION);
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

BOOL CALLBACK PrintAbortProc(HDC hdc, int code) {
    if (code != 0 && code != SP_OUTOFDISK) {
        ShowMessageBox(nullptr, "Print aborted", "Print request", MB_OK | MB_ICONINFORMATION);
        AbortDoc(hdc);
        return FALSE;
    }
    return TRUE;
}

void ShowPage(SDS* sds, int page) {
    if (sds->hwndProgress) SetDlgItemInt(sds->hwndProgress, IDD_ABORTPAGE, page, FALSE);
}

void PumpProgress(SDS* sds) {
    MSG msg;
    while (sds->hwndProgress && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageA(sds->hwndProgress, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

// The page's border (thousandths of an inch, y upwards) and logo, then the page's end.
int FinishPage(SDS* sds, PrintObjects& o) {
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
        if (o.rounded)
            RoundRect(dc, l, t, r, b, (uint16_t)a.roundWidth, (uint16_t)a.roundHeight);
        else
            Rectangle(dc, l, t, r, b);
        RestoreDC(dc, saved);
    }
    if (o.logoDC) {
        SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, o.logoRect.left, o.logoRect.top, o.logoRect.right, o.logoRect.bottom, o.logoDC, 0, 0,
                   o.logoW, o.logoH, SRCCOPY);
    }
    return EndPage(dc);
}

int Thou(int v, int res) {
    return (int)(((long long)(uint16_t)v * res + 500) / 1000);
}

} // namespace

HINSTANCE PrintInstance() {
    return printInstance ? printInstance : GetModuleHandleA(nullptr);
}

HGLOBAL BlockToGlobal(const std::vector<uint8_t>& block) {
    if (block.empty()) return nullptr;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, block.size());
    if (h == nullptr) return nullptr;
    memcpy(GlobalLock(h), block.data(), block.size());
    GlobalUnlock(h);
    return h;
}

std::vector<uint8_t> GlobalToBlock(HGLOBAL h) {
    std::vector<uint8_t> out;
    if (h == nullptr) return out;
    const uint8_t* p = (const uint8_t*)GlobalLock(h);
    if (p) out.assign(p, p + GlobalSize(h));
    GlobalUnlock(h);
    return out;
}

SDS* PrintJobCreate(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir) {
    SDS* sds = new (std::nothrow) SDS();
    if (sds == nullptr) {
        MessageShow(owner, 102, MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    PrintStyleDefaults(&sds->style);
    sds->firstPage = 1;
    sds->lastPage = 9999;
    Copy260(sds->szHelpFile, helpFile);
    Copy260(sds->szStyleDir, printStyleDir);
    Copy260(sds->szStartDir, startDir);
    return sds;
}

void PrintJobFree(HWND, SDS* sds) {
    if (sds == nullptr) return;
    if (sds->hdcPrinter) DeleteDC(sds->hdcPrinter);
    delete sds;
}

void PrintStyleReset(HINSTANCE hInstance) {
    printInstance = hInstance;
    lastStyleFile[0] = 0;
}

int PrintStyleRead(HWND owner, SDS* sds, char* stylePath, int* spacesPerLine, int* linesPerPage) {
    sds->style.devMode.clear();
    sds->style.devNames.clear();
    char path[260];
    Copy260(path, stylePath);
    if (path[0] == 0) {
        char title[260] = "";
        if (lastStyleFile[0] && GetFileAttributesA(lastStyleFile) != INVALID_FILE_ATTRIBUTES)
            Copy260(path, lastStyleFile);
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = "Print Style (prs)\0*.prs\0";
        ofn.lpstrFile = path;
        ofn.nMaxFile = 260;
        ofn.lpstrFileTitle = title;
        ofn.nMaxFileTitle = 260;
        ofn.lpstrInitialDir = sds->szStyleDir;
        ofn.lpstrTitle = "Select print style";
        ofn.lpstrDefExt = "prs";
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
        if (!GetOpenFileNameA(&ofn)) {
            DWORD err = CommDlgExtendedError();
            if (err) {
                char text[40];
                snprintf(text, sizeof text, "Hex error number %lx", (unsigned long)err);
                MessageShowText(owner, 106, text, MB_OK | MB_ICONEXCLAMATION);
            }
            return 1;
        }
    }
    PrintStyle style;
    bool readFailed = false;
    PrsReadResult r = PrsReadFile(path, false, &style, &readFailed);
    if (readFailed) {
        MessageShowText(owner, 107, path, MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    if (r != PRS_OK) {
        // A file whose lengths or printer blocks do not hold together is no style file either.
        MessageShowText(owner, r == PRS_OLD_LAYOUT ? 206 : 205, path, MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    sds->style = std::move(style);
    Copy260(stylePath, path);
    if (spacesPerLine) *spacesPerLine = sds->style.area.spacesPerLine;
    if (linesPerPage) *linesPerPage = sds->style.area.linesPerPage;
    Copy260(lastStyleFile, path);
    return 0;
}

int PrinterCreateDC(HWND owner, SDS* sds, HGLOBAL devMode, HGLOBAL devNames) {
    sds->style.devNames = GlobalToBlock(devNames);
    if (sds->style.devNames.empty())
        ShowMessageBox(owner, "No device names", "Print request", MB_OK | MB_ICONINFORMATION);
    sds->style.devMode = GlobalToBlock(devMode);
    if (sds->style.devMode.empty())
        ShowMessageBox(owner, "No device mode", "Print request", MB_OK | MB_ICONINFORMATION);
    if (devNames) GlobalFree(devNames);
    if (devMode) GlobalFree(devMode);
    HDC dc = nullptr;
    if (!sds->style.devNames.empty()) {
        const std::vector<uint8_t>& n = sds->style.devNames;
        const DEVNAMES* dn = (const DEVNAMES*)n.data();
        const char* base = (const char*)n.data();
        bool ok = n.size() >= sizeof(DEVNAMES);
        for (WORD off : {dn->wDriverOffset, dn->wDeviceOffset, dn->wOutputOffset})
            ok = ok && off < n.size() && memchr(base + off, 0, n.size() - off) != nullptr;
        if (ok)
            dc = CreateDCA(base + dn->wDriverOffset, base + dn->wDeviceOffset, base + dn->wOutputOffset,
                           sds->style.devMode.empty() ? nullptr : (const DEVMODEA*)sds->style.devMode.data());
    }
    if (dc == nullptr) {
        ShowMessageBox(owner, "Unable to create printer DC", "Print request", MB_OK | MB_ICONWARNING);
        return -1;
    }
    if (sds->hdcPrinter) DeleteDC(sds->hdcPrinter);
    sds->hdcPrinter = dc;
    return 0;
}

void PrinterReleaseSetup(HWND, SDS* sds) {
    sds->style.devMode.clear();
    sds->style.devNames.clear();
    sds->style.area.devModeLength = 0;
    sds->style.area.devNamesLength = 0;
}

void PrinterMetrics(HWND, SDS* sds) {
    HDC dc = sds->hdcPrinter;
    if (dc == nullptr) return;
    SetMapMode(dc, MM_TEXT);
    PrintPageMetrics(sds->style.area, GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY),
                     GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES), &sds->geo);
}

void PrintFontMetrics(HWND owner, SDS* sds) {
    HDC dc = sds->hdcPrinter;
    if (dc == nullptr) return;
    LOGFONTA f = sds->style.mainFont;
    f.lfHeight = FontHeightFor(sds->style.area.fontSize, sds->geo.vertRes);
    f.lfWidth = 0;
    HFONT font = CreateFontIndirectA(&f);
    if (font == nullptr) {
        MessageShowText(owner, 207, "CREATE(1)", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    HGDIOBJ old = SelectObject(dc, font);
    if (old == nullptr) {
        MessageShowText(owner, 207, "SELECT", MB_OK | MB_ICONEXCLAMATION);
        DeleteObject(font);
        return;
    }
    GetTextFaceA(dc, sizeof sds->szFontFace, sds->szFontFace);
    TEXTMETRICA tm = {};
    if (!GetTextMetricsA(dc, &tm)) MessageShowText(owner, 207, "SIZE(1)", MB_OK | MB_ICONEXCLAMATION);
    SIZE digits = {};
    if (!GetTextExtentPoint32A(dc, "0123456789", 10, &digits)) {
        MessageShowText(owner, 207, "SIZE(2)", MB_OK | MB_ICONEXCLAMATION);
        digits.cx = 0;
    }
    SelectObject(dc, old);
    DeleteObject(font);
    PrintFontSizes(sds->style.area, tm.tmHeight, tm.tmExternalLeading, digits.cx, tm.tmAveCharWidth,
                   &sds->geo);
}

void PrintLinePositions(HWND, SDS* sds) {
    PrintPageLines(sds->style, &sds->geo);
    sds->style.area.spacesPerLine = (int16_t)std::min(sds->geo.spacesPerLine, (int)PRS_FIELD_MAX);
    sds->style.area.linesPerPage = (int16_t)sds->geo.linesPerPage;
}

int LoadLogoBitmap(const char* file, const char* resource, HDC hdc, HBITMAP* out) {
    *out = nullptr;
    size_t n = strlen(file);
    const char* ext = n >= 3 ? file + n - 3 : "";
    if (_stricmp(ext, "bmp") == 0) {
        int w, h;
        return LoadBitmapFile(file, hdc, out, &w, &h) == 0 ? 0 : 2;
    }
    if (_stricmp(ext, "dll") != 0) return 1;
    // Only the file's resources are wanted: it is mapped as data, none of its code runs.
    HMODULE mod = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (mod == nullptr) return 2;
    int result = 3;
    HRSRC res = FindResourceA(mod, resource, MAKEINTRESOURCEA(2));
    HGLOBAL data = res ? LoadResource(mod, res) : nullptr;
    DWORD size = res ? SizeofResource(mod, res) : 0;
    const BITMAPINFO* bmi = data ? (const BITMAPINFO*)LockResource(data) : nullptr;
    if (bmi && size >= sizeof(BITMAPINFOHEADER) && bmi->bmiHeader.biSize >= sizeof(BITMAPINFOHEADER) &&
        bmi->bmiHeader.biSize < size) {
        const BITMAPINFOHEADER& h = bmi->bmiHeader;
        DWORD colours = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? 1u << h.biBitCount : 0);
        if (h.biCompression == BI_BITFIELDS) colours += 3;
        DWORD offset = h.biSize + colours * 4;
        long long rowBytes = ((long long)h.biWidth * h.biBitCount + 31) / 32 * 4;
        long long rows = h.biHeight < 0 ? -(long long)h.biHeight : h.biHeight;
        if (offset < size && h.biWidth > 0 &&
            (h.biCompression != BI_RGB || rowBytes * rows <= size - offset)) {
            *out = CreateDIBitmap(hdc, &h, CBM_INIT, (const uint8_t*)bmi + offset, bmi, DIB_RGB_COLORS);
            if (*out) result = 0;
        }
    }
    FreeLibrary(mod);
    return result;
}

int SelectFileToPrint(HWND owner, SDS* sds) {
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = "All files\0*.*\0Text files (txt)\0*.txt\0Tables files (Tables.txt)\0*Tables.txt\0"
                      "Contents files (Contents.txt)\0*Contents.txt\0Report files (Report.txt)\0*Report.txt\0"
                      "Log files (Log.txt)\0*Log.txt\0Old CL files (tab,toc,rpt,lst,log)\0"
                      "*.tab;*.toc;*.rpt;*.lst;*.log\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = sds->szPrintFile;
    ofn.nMaxFile = 260;
    ofn.lpstrFileTitle = sds->szPrintTitle;
    ofn.nMaxFileTitle = 260;
    ofn.lpstrInitialDir = sds->szStartDir;
    ofn.lpstrTitle = "Select file to print";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&ofn)) return 0;
    DWORD err = CommDlgExtendedError();
    if (err) {
        char text[40];
        snprintf(text, sizeof text, "Hex error number %lx", (unsigned long)err);
        MessageShowText(owner, 106, text, MB_OK | MB_ICONEXCLAMATION);
    }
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
        if (err) HexBox(owner, "Printer selection error", err);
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

int PrintTextFile(HWND owner, SDS* sds) {
    void* raw = nullptr;
    int kind = 0;
    int n = ReadWholeFileMB(owner, sds->szPrintFile, INVALID_HANDLE_VALUE, 2, &raw, &kind);
    if (n < 0) {
        // The reader has said why; this says the file was not printed.
        MessageShowText(owner, 115, sds->szPrintFile, MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    while (n > 0 && ((const wchar_t*)raw)[n - 1] == 0)
        --n; // converted texts count their terminator
    if (n == 0) {
        if (raw) FreeTextBuffer(&raw);
        MessageShowText(owner, 134, sds->szPrintFile, MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    const wchar_t* text = (const wchar_t*)raw;
    int from = PrintTextStart(text, n);
    std::vector<int32_t> starts = TextLineStarts(text + from, n - from);
    HDC dc = sds->hdcPrinter;
    const PrsStyleArea& a = sds->style.area;
    const PrintGeometry& g = sds->geo;
    PrintLineBlocks* blocks = new (std::nothrow) PrintLineBlocks();
    if (blocks == nullptr) {
        FreeTextBuffer(&raw);
        MessageShow(owner, 102, MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    PrintObjects o;
    auto fail = [&](int result) {
        o.Release();
        delete blocks;
        FreeTextBuffer(&raw);
        return result;
    };
    LOGFONTA mf = sds->style.mainFont;
    mf.lfHeight = FontHeightFor(a.fontSize, g.vertRes);
    mf.lfWidth = 0;
    o.main = CreateFontIndirectA(&mf);
    if (o.main == nullptr) {
        MessageShowText(owner, 207, "CREATE(2)", MB_OK | MB_ICONEXCLAMATION);
        return fail(1);
    }
    o.mainUnder = UnderlineVariant(mf, a);
    if (o.mainUnder == nullptr) {
        MessageShowText(owner, 207, "UNDERLINE(1)", MB_OK | MB_ICONEXCLAMATION);
        return fail(1);
    }
    for (int k = 0; k < PRS_EXTRA_FONTS; ++k) {
        if (a.extraFontLength[k] <= 0) continue;
        LOGFONTA ef = sds->style.extraFont[k];
        ef.lfHeight = FontHeightFor(sds->style.extra[k].size, g.vertRes);
        ef.lfWidth = 0;
        o.extra[k] = CreateFontIndirectA(&ef);
        if (o.extra[k] == nullptr) {
            MessageShowText(owner, 207, "EXTRA(1)", MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        o.usable[k] = true;
        o.extraUnder[k] = UnderlineVariant(ef, a);
        if (o.extraUnder[k] == nullptr) {
            MessageShowText(owner, 207, "EXTRA(2)", MB_OK | MB_ICONEXCLAMATION);
            o.extraUnder[k] = o.extra[k];
        }
    }
    o.nullBrush = (HBRUSH)GetStockObject(NULL_BRUSH);
    if (o.nullBrush == nullptr) MessageShowText(owner, 208, "BRUSH(1)", MB_OK | MB_ICONEXCLAMATION);
    o.borderPen = CreatePen(PS_INSIDEFRAME, (uint16_t)a.borderWidth, RGB(0, 0, 0));
    if (o.borderPen == nullptr) MessageShowText(owner, 208, "PEN(1)", MB_OK | MB_ICONEXCLAMATION);
    bool dashes = a.dashWidth >= 1;
    if (dashes) {
        o.dashPen = CreatePen(PS_INSIDEFRAME, a.dashWidth, RGB(0, 0, 0));
        if (o.dashPen == nullptr) {
            MessageShowText(owner, 208, "DASH PEN (1)", MB_OK | MB_ICONEXCLAMATION);
            dashes = false;
        }
    }
    DOCINFOA di = {};
    di.cbSize = sizeof di;
    di.lpszDocName = sds->szPrintFile;
    if (StartDocA(dc, &di) <= 0) {
        MessageShowText(owner, 210, "START DOC", MB_OK | MB_ICONEXCLAMATION);
        return fail(1);
    }
    SetBkMode(dc, TRANSPARENT);
    if (SelectObject(dc, o.main) == nullptr)
        MessageShowText(owner, 207, "CREATE(4)", MB_OK | MB_ICONEXCLAMATION);
    if (a.printLogo) {
        o.logoRect = {Thou(a.logoLeft, g.horzRes), Thou(a.logoTop, g.vertRes), Thou(a.logoWidth, g.horzRes),
                      Thou(a.logoHeight, g.vertRes)};
        int r = LoadLogoBitmap(a.logoFile, a.logoBitmap, dc, &o.logo);
        if (r == 1)
            ShowMessageBox(owner, "Logo file must be .bmp or .dll", a.logoFile, MB_OK | MB_ICONEXCLAMATION);
        else if (r == 2 && strlen(a.logoFile) >= 3 &&
                 _stricmp(a.logoFile + strlen(a.logoFile) - 3, "bmp") == 0)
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
            o.logoDC = CreateCompatibleDC(dc);
            o.logoOld = SelectObject(o.logoDC, o.logo);
        }
    }
    if (a.borderWanted && o.nullBrush && o.borderPen) {
        o.border = true;
        o.rounded = a.roundedBorder != 0;
    }
    SetAbortProc(dc, PrintAbortProc);
    sds->aborted = false;
    sds->hwndProgress = CreateDialogParamA(PrintInstance(), "ABORTDLG", owner, AbortDlgProc, (LPARAM)sds);
    if (sds->hwndProgress == nullptr) {
        MessageShowText(owner, 208, "CANCEL(2)", MB_OK | MB_ICONEXCLAMATION);
    } else {
        ShowWindow(sds->hwndProgress, SW_SHOWNORMAL);
        UpdateWindow(sds->hwndProgress);
        EnableWindow(sds->hwndProgress, TRUE);
        SetWindowPos(sds->hwndProgress, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetFocus(sds->hwndProgress);
    }
    auto abandon = [&]() {
        if (sds->hwndProgress) DestroyWindow(sds->hwndProgress);
        sds->hwndProgress = nullptr;
        if (!sds->aborted) AbortDoc(dc);
        DeleteDC(dc);
        sds->hdcPrinter = nullptr;
        return fail(0);
    };
    PageComposer pages(g, sds->firstPage, sds->lastPage);
    int shownPage = -1;
    bool pageOpen = false;
    bool widthWarned = false;
    const wchar_t* body = text + from;
    bool stopped = false;
    for (size_t li = 0; li + 1 < starts.size() && !stopped; ++li) {
        int len = starts[li + 1] - starts[li];
        const wchar_t* line = body + starts[li];
        if (len >= 2 && line[len - 2] == L'\r' && line[len - 1] == L'\n') len -= 2;
        if (len > PRINT_LINE_MAX) len = PRINT_LINE_MAX;
        bool feed = len > 0 && line[0] == 12;
        if (feed) {
            ++line;
            --len;
        }
        PumpProgress(sds);
        if (sds->aborted) return abandon();
        PageComposer::Step s = pages.Next(li == 0 || feed);
        if (s.action == PageComposer::SKIP) {
            if (s.page != shownPage) ShowPage(sds, shownPage = s.page);
            continue;
        }
        if (s.action == PageComposer::STOP) break;
        if (s.action == PageComposer::OVERFLOW) {
            int answer = MessageShow(owner, 209, MB_YESNOCANCEL | MB_ICONQUESTION);
            if (answer == IDCANCEL) return abandon();
            s = pages.Overflow(answer == IDYES ? 'Y' : 'N');
        }
        if (s.action == PageComposer::DROP) continue;
        if (s.newSheet) {
            if (pageOpen) {
                int r = FinishPage(sds, o);
                if (r <= 0) {
                    MessageShowValue(owner, 210, r, MB_OK | MB_ICONEXCLAMATION);
                    return abandon();
                }
            }
            sds->pageNumber = s.page;
            pageOpen = true;
            ShowPage(sds, s.page);
            if (StartPage(dc) <= 0) {
                MessageShow(owner, 210, MB_OK | MB_ICONEXCLAMATION);
                return abandon();
            }
            SetBkMode(dc, TRANSPARENT);
            if (SelectObject(dc, o.main) == nullptr) {
                MessageShowText(owner, 207, "CREATE(5)", MB_OK | MB_ICONEXCLAMATION);
                stopped = true;
                break;
            }
        }
        PrintSplitLine(blocks, line, len);
        int currentX = g.left;
        for (int j = 1; j <= blocks->count; ++j) {
            const wchar_t* bt = blocks->text + blocks->start[j - 1];
            int blen = blocks->length[j - 1];
            int leftEdge = g.left + blocks->start[j - 1] * g.charWidth;
            int rightEdge = leftEdge + blen * g.charWidth;
            if (rightEdge > g.deviceWidth - g.right && !widthWarned) {
                widthWarned = true;
                if (MessageShow(owner, 211, MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL) return abandon();
            }
            if (dashes && PrintIsDashBlock(bt, blen)) {
                HGDIOBJ old = SelectObject(dc, o.dashPen);
                if (old == nullptr) MessageShowText(owner, 208, "DASH PEN(2)", MB_OK | MB_ICONEXCLAMATION);
                int yLine = s.y - g.lineHeight / 2;
                MoveToEx(dc, std::max(leftEdge, currentX), yLine, nullptr);
                LineTo(dc, rightEdge, yLine);
                if (old) SelectObject(dc, old);
                currentX = rightEdge;
                continue;
            }
            int align = 0;
            int font = PrintBlockFont(sds->style, o.usable, s.lineOnPage, j, blocks->start[j - 1], &align);
            bool under = blocks->underlined[j - 1] != 0;
            HFONT use =
                font < 0 ? (under ? o.mainUnder : o.main) : (under ? o.extraUnder[font] : o.extra[font]);
            HGDIOBJ old = nullptr;
            if (use != o.main) {
                old = SelectObject(dc, use);
                if (old == nullptr) {
                    MessageShowText(owner, 207,
                                    font < 0 ? "UNDERLINE(3)"
                                    : under  ? "UNDERLINE(2)"
                                             : "EXTRA(3)",
                                    MB_OK | MB_ICONEXCLAMATION);
                    break;
                }
            }
            SIZE sz;
            if (!GetTextExtentPoint32W(dc, bt, blen, &sz)) {
                MessageShowText(owner, 207, "SIZE(3)", MB_OK | MB_ICONEXCLAMATION);
                if (old) SelectObject(dc, old);
                break;
            }
            int x = PrintBlockX(align, leftEdge, rightEdge, sz.cx, g.deviceWidth - g.right, currentX);
            TextOutW(dc, x, s.y - sz.cy, bt, blen);
            currentX = x + sz.cx;
            if (old) SelectObject(dc, old);
        }
    }
    if (sds->aborted) return abandon();
    delete blocks;
    blocks = nullptr;
    if (pageOpen) {
        int r = FinishPage(sds, o);
        if (r > 0)
            EndDoc(dc);
        else
            AbortDoc(dc);
    } else {
        EndDoc(dc);
    }
    if (sds->hwndProgress) DestroyWindow(sds->hwndProgress);
    sds->hwndProgress = nullptr;
    DeleteDC(dc);
    sds->hdcPrinter = nullptr;
    o.Release();
    FreeTextBuffer(&raw);
    return 0;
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
