// The print job record and its printer.
#include "view/print_job.h"

#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/bitmaps.h"
#include "common/messages.h"

namespace {

// Prepares a print job: reads its style, opens the printer and measures page, font and lines, with
// helpers for file boxes, global memory and logo bitmaps. The SDS record carries everything
// between the steps. The measures build on each other, so PrinterCreateDC comes first, then
// PrinterMetrics, PrintFontMetrics and PrintLinePositions. Two values are shared by all jobs, the
// instance for the dialogs and the last style path read; PrintStyleReset sets the one and clears
// the other.
HINSTANCE printInstance;
char lastStyleFile[260];

// Copies a text (none as empty) into a 260-byte field.
void Copy260(char* out, const char* text) {
    snprintf(out, 260, "%s", text ? text : "");
}

} // namespace

void PrintErrorBox(HWND owner, const char* text, DWORD code) {
    char title[40];
    // The code appears in hexadecimal without a prefix: 12 gives "Hex error number c".
    snprintf(title, sizeof title, "Hex error number %lx", (unsigned long)code);
    ShowMessageBox(owner, text, title, MB_OK | MB_ICONEXCLAMATION);
}

// Only fills in the structure; the caller opens the box with it. It holds the caller's pointers,
// so the buffers must outlive it, and file must already contain a path or an empty text because
// the box reads it as the first choice.
OPENFILENAMEA TextFileBox(HWND owner, const char* title, char* file, char* fileTitle, int fileTitleSize,
                          const char* folder) {
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = "All files\0*.*\0Text files (txt)\0*.txt\0Tables files (Tables.txt)\0*Tables.txt\0"
                      "Contents files (Contents.txt)\0*Contents.txt\0Report files (Report.txt)\0*Report.txt\0"
                      "Log files (Log.txt)\0*Log.txt\0Old CL files (tab,toc,rpt,lst,log)\0"
                      "*.tab;*.toc;*.rpt;*.lst;*.log\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrFileTitle = fileTitle;
    ofn.nMaxFileTitle = fileTitleSize;
    ofn.lpstrInitialDir = folder;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    return ofn;
}

void OpenBoxFailed(HWND owner) {
    DWORD err = CommDlgExtendedError();
    // Zero means the user cancelled the box, which needs no message.
    if (err == 0) return;
    char text[40];
    snprintf(text, sizeof text, "Hex error number %lx", (unsigned long)err);
    MessageShowText(owner, 106, text, MB_OK | MB_ICONEXCLAMATION);
}

HINSTANCE PrintInstance() {
    return printInstance ? printInstance : GetModuleHandleA(nullptr);
}

HGLOBAL BlockToGlobal(const std::vector<uint8_t>& block) {
    // An empty block becomes a null handle, and GlobalToBlock turns null back into an empty block.
    // Any other handle belongs to the caller.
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
    // GlobalSize may report more than was asked for at allocation, so the copy can end in surplus
    // bytes.
    if (p) out.assign(p, p + GlobalSize(h));
    GlobalUnlock(h);
    return out;
}

SDS* PrintJobCreate(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir) {
    // The parentheses zero the whole record, so the printer handle starts null and the paths
    // empty.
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
    // The record owns its device context, so it is released before the record that holds the
    // handle.
    if (sds->hdcPrinter) DeleteDC(sds->hdcPrinter);
    delete sds;
}

void PrintStyleReset(HINSTANCE hInstance) {
    printInstance = hInstance;
    lastStyleFile[0] = 0;
}

int PrintStyleRead(HWND owner, SDS* sds, char* stylePath, int* spacesPerLine, int* linesPerPage) {
    // The printer blocks go first, so they are gone even when the reading below fails or is
    // cancelled.
    sds->style.devMode.clear();
    sds->style.devNames.clear();
    char path[260];
    // The work is done on a copy; stylePath changes only after the file has been read and
    // accepted.
    Copy260(path, stylePath);
    if (path[0] == 0) {
        char title[260] = "";
        // The box opens on the last style read, provided that file still exists.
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
        // Cancelling and failing both give zero here; OpenBoxFailed tells them apart and speaks
        // only for a failure.
        if (!GetOpenFileNameA(&ofn)) {
            OpenBoxFailed(owner);
            return 1;
        }
    }
    PrintStyle style;
    bool readFailed = false;
    PrsReadResult r = PrsReadFile(path, false, &style, &readFailed);
    // This must be tested before r, because an unreadable file also comes back as PRS_NOT_STYLE.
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

int PrintStyleSize(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir,
                   char* stylePath, int* spacesPerLine, int* linesPerPage) {
    // The result is emptied first, so every return but a successful one leaves it empty.
    if (stylePath != nullptr) stylePath[0] = 0;
    SDS* sds = PrintJobCreate(owner, helpFile, printStyleDir, startDir);
    if (sds == nullptr) return -1;
    char path[260] = "";
    int rc = PrintStyleRead(owner, sds, path, spacesPerLine, linesPerPage);
    if (rc == 0 && stylePath != nullptr) Copy260(stylePath, path);
    PrinterReleaseSetup(owner, sds);
    PrintJobFree(owner, sds);
    return rc;
}

// Both handles are taken over: their bytes are copied into the style and the handles freed,
// whether or not a device context results. The caller must not use them afterwards.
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
        // An empty mode block passes null, which makes the driver use its default settings.
        // Missing names leave dc null and fail the call; a missing mode alone does not.
        if (ok)
            dc = CreateDCA(base + dn->wDriverOffset, base + dn->wDeviceOffset, base + dn->wOutputOffset,
                           sds->style.devMode.empty() ? nullptr : (const DEVMODEA*)sds->style.devMode.data());
    }
    if (dc == nullptr) {
        ShowMessageBox(owner, "Unable to create printer DC", "Print request", MB_OK | MB_ICONWARNING);
        return -1;
    }
    // The old device context is dropped only once the new one exists, so a failure keeps the
    // former printer.
    if (sds->hdcPrinter) DeleteDC(sds->hdcPrinter);
    sds->hdcPrinter = dc;
    return 0;
}

void PrinterReleaseSetup(HWND, SDS* sds) {
    sds->style.devMode.clear();
    sds->style.devNames.clear();
    // The lengths in the area are zeroed with the blocks so that the two agree.
    sds->style.area.devModeLength = 0;
    sds->style.area.devNamesLength = 0;
}

void PrinterMetrics(HWND, SDS* sds) {
    HDC dc = sds->hdcPrinter;
    if (dc == nullptr) return;
    // In MM_TEXT one unit is one device pixel, the unit of all geometry values taken from here on.
    SetMapMode(dc, MM_TEXT);
    PrintPageMetrics(sds->style.area, GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY),
                     GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES), &sds->geo);
}

void PrintFontMetrics(HWND owner, SDS* sds) {
    HDC dc = sds->hdcPrinter;
    if (dc == nullptr) return;
    LOGFONTA f = sds->style.mainFont;
    // The height needs geo.vertRes, so PrinterMetrics must have run. Width 0 lets GDI choose the
    // width that suits the height.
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
        // With no digit width, PrintFontSizes falls back on the average character width.
        digits.cx = 0;
    }
    // A font cannot be deleted while selected, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(font);
    PrintFontSizes(sds->style.area, tm.tmHeight, tm.tmExternalLeading, digits.cx, tm.tmAveCharWidth,
                   &sds->geo);
}

void PrintLinePositions(HWND, SDS* sds) {
    PrintPageLines(sds->style, &sds->geo);
    // The area's field has 16 bits and a tiny character width could give more, hence the cap.
    // Lines need none, as PrintPageLines stops at 200.
    sds->style.area.spacesPerLine = (int16_t)std::min(sds->geo.spacesPerLine, (int)PRS_FIELD_MAX);
    sds->style.area.linesPerPage = (int16_t)sds->geo.linesPerPage;
}

int LoadLogoBitmap(const char* file, const char* resource, HDC hdc, HBITMAP* out) {
    *out = nullptr;
    size_t n = strlen(file);
    // A name shorter than three characters gets an empty extension and ends in result 1.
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
    // Type 2 is RT_BITMAP. Such a resource starts at the info header, without the file header that
    // would give the offset of the pixels, so the offset is worked out below.
    HRSRC res = FindResourceA(mod, resource, MAKEINTRESOURCEA(2));
    HGLOBAL data = res ? LoadResource(mod, res) : nullptr;
    DWORD size = res ? SizeofResource(mod, res) : 0;
    const BITMAPINFO* bmi = data ? (const BITMAPINFO*)LockResource(data) : nullptr;
    if (bmi && size >= sizeof(BITMAPINFOHEADER) && bmi->bmiHeader.biSize >= sizeof(BITMAPINFOHEADER) &&
        bmi->bmiHeader.biSize < size) {
        const BITMAPINFOHEADER& h = bmi->bmiHeader;
        // Zero colours used means a full table up to 8 bits per pixel: 8 bits give 256 entries, so
        // behind a 40-byte header the pixels start at 40 + 256 * 4 = 1064. Deeper bitmaps have
        // none.
        DWORD colours = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? 1u << h.biBitCount : 0);
        if (h.biCompression == BI_BITFIELDS) colours += 3;
        DWORD offset = h.biSize + colours * 4;
        // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
        // words, so 32 bytes.
        long long rowBytes = ((long long)h.biWidth * h.biBitCount + 31) / 32 * 4;
        // A negative height marks a bitmap stored top row first; only its size counts here.
        // Widening before the sign change avoids overflow at the lowest int.
        long long rows = h.biHeight < 0 ? -(long long)h.biHeight : h.biHeight;
        if (offset < size && h.biWidth > 0 &&
            (h.biCompression != BI_RGB || rowBytes * rows <= size - offset)) {
            *out = CreateDIBitmap(hdc, &h, CBM_INIT, (const uint8_t*)bmi + offset, bmi, DIB_RGB_COLORS);
            if (*out) result = 0;
        }
    }
    // CreateDIBitmap has copied the pixels, so the bitmap outlives the mapping. It belongs to the
    // caller.
    FreeLibrary(mod);
    return result;
}
