// The print style dialog STYLEBOX and its sub-dialogs.
#include "view/style_dialogs.h"

#include <commdlg.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/program.h"
#include "view_ids.h"

namespace {

const int kExtraButtons[PRS_EXTRA_FONTS] = {IDD_EXTRA1, IDD_EXTRA2, IDD_EXTRA3, IDD_EXTRA4, IDD_EXTRA5,
                                            IDD_EXTRA6, IDD_EXTRA7, IDD_EXTRA8, IDD_EXTRA9, IDD_EXTRA10};

// The job record a style dialog works on, kept from WM_INITDIALOG's parameter.
SDS* Record(HWND dlg, UINT msg, LPARAM lParam) {
    if (msg == WM_INITDIALOG) SetWindowLongPtrA(dlg, DWLP_USER, lParam);
    return (SDS*)GetWindowLongPtrA(dlg, DWLP_USER);
}

// A warning box titled "Print request".
void Warn(HWND owner, const char* text) {
    ShowMessageBox(owner, text, "Print request", MB_OK | MB_ICONEXCLAMATION);
}

// Shows a number with the given decimals in a field.
void SetDecimal(HWND dlg, int id, double value, int decimals) {
    char text[40];
    snprintf(text, sizeof text, "%5.*f", decimals, value);
    SetDlgItemTextA(dlg, id, text);
}

// A 16-bit field from an edit control; false (the field shows the old value again) when it does not fit.
bool ReadField(HWND dlg, int id, int16_t* field) {
    char text[40];
    GetDlgItemTextA(dlg, id, text, sizeof text);
    int16_t v;
    if (StyleFieldFromText(text, &v)) {
        *field = v;
        return true;
    }
    SetDlgItemInt(dlg, id, (uint16_t)*field, FALSE);
    return false;
}

// The path ends in ".prs" (any case).
bool HasPrsSuffix(const char* path) {
    size_t n = strlen(path);
    return n >= 4 && _stricmp(path + n - 4, ".prs") == 0;
}

// Forgets the chosen printer: its blocks and device context.
void ReleasePrinter(HWND dlg, SDS* sds) {
    PrinterReleaseSetup(dlg, sds);
    if (sds->hdcPrinter) DeleteDC(sds->hdcPrinter);
    sds->hdcPrinter = nullptr;
    sds->printerChosen = false;
}

// The face the printer gives for a font of this face.
std::string PrinterFaceOf(HDC printer, const LOGFONTA& font) {
    HFONT made = CreateFontIndirectA(&font);
    if (made == nullptr) return "";
    HGDIOBJ old = SelectObject(printer, made);
    char face[LF_FACESIZE] = "";
    GetTextFaceA(printer, sizeof face, face);
    SelectObject(printer, old);
    DeleteObject(made);
    return face;
}

// The font box lists the printer's fonts only: a face the printer lacks would leave the box on its
// first font and size, which need not print. Such a face becomes the printer's Courier, or else the face
// the printer gives for a fixed-pitch font.
void PrinterFace(HDC printer, LOGFONTA* font) {
    if (printer == nullptr || font->lfFaceName[0] == 0) return;
    if (lstrcmpiA(PrinterFaceOf(printer, *font).c_str(), font->lfFaceName) == 0) return;
    LOGFONTA courier = *font;
    lstrcpynA(courier.lfFaceName, "Courier", LF_FACESIZE);
    std::string use = PrinterFaceOf(printer, courier);
    if (lstrcmpiA(use.c_str(), "Courier") != 0) {
        LOGFONTA fixed = *font;
        fixed.lfFaceName[0] = 0;
        fixed.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        use = PrinterFaceOf(printer, fixed);
    }
    if (!use.empty()) lstrcpynA(font->lfFaceName, use.c_str(), LF_FACESIZE);
}

// The font box on the printer for a font and its size in tenths of a point; false when cancelled.
bool FontBox(HWND dlg, SDS* sds, LOGFONTA* font, int16_t* size) {
    PrinterFace(sds->hdcPrinter, font);
    font->lfHeight = -(int)std::floor((double)*size * sds->screenRes / 720 + 0.5);
    CHOOSEFONTA cf = {};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = dlg;
    cf.hDC = sds->hdcPrinter;
    cf.lpLogFont = font;
    cf.Flags = CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT;
    if (!ChooseFontA(&cf)) return false;
    *size = (int16_t)cf.iPointSize;
    return true;
}

// The page's metrics again after a change, and the dialog redrawn.
void Recompute(HWND dlg, SDS* sds) {
    if (sds->printerChosen) PrinterMetrics(dlg, sds);
    if (sds->printerChosen) PrintFontMetrics(dlg, sds);
    if (sds->printerChosen) PrintLinePositions(dlg, sds);
    InvalidateRect(dlg, nullptr, TRUE);
}

// Fills STYLEBOX's fields from the job's style and printer.
void ShowStyle(HWND dlg, SDS* sds) {
    const PrsStyleArea& a = sds->style.area;
    if (!sds->printerChosen || sds->style.devNames.size() < sizeof(DEVNAMES)) {
        SetDlgItemTextA(dlg, IDD_STYLEPRN, "");
        SetDlgItemTextA(dlg, IDD_STYLEPRP, "");
        SetDlgItemTextA(dlg, IDD_STYLEPRL, "");
        SetDlgItemTextA(dlg, IDD_STYLEPGW, "?");
        SetDlgItemTextA(dlg, IDD_STYLEPGL, "?");
    } else {
        const char* base = (const char*)sds->style.devNames.data();
        const DEVNAMES* dn = (const DEVNAMES*)base;
        SetDlgItemTextA(dlg, IDD_STYLEPRN, base + dn->wDeviceOffset);
        SetDlgItemTextA(dlg, IDD_STYLEPRP, base + dn->wOutputOffset);
        const char* orient = "";
        if (sds->style.devMode.size() >= sizeof(DEVMODEA) - 64) {
            const DEVMODEA* dm = (const DEVMODEA*)sds->style.devMode.data();
            orient = dm->dmOrientation == 1 ? "Portrait" : dm->dmOrientation == 2 ? "Landscape" : "";
        }
        SetDlgItemTextA(dlg, IDD_STYLEPRL, orient);
        SetDecimal(dlg, IDD_STYLEPGW, sds->geo.printableWidth / 1000.0, 3);
        SetDecimal(dlg, IDD_STYLEPGL, sds->geo.printableHeight / 1000.0, 3);
    }
    SetDlgItemTextA(dlg, IDD_STYLEBOW,
                    !a.borderWanted   ? "No border"
                    : a.roundedBorder ? "Rounded border"
                                      : "Square border");
    if (!sds->fontChosen) {
        SetDlgItemTextA(dlg, IDD_STYLEFNT, "");
        SetDlgItemTextA(dlg, IDD_STYLEPNT, "");
        SetDlgItemTextA(dlg, IDD_STYLESPL, "?");
        SetDlgItemTextA(dlg, IDD_STYLELPP, "?");
    } else {
        SetDlgItemTextA(dlg, IDD_STYLEFNT, sds->szFontFace);
        SetDecimal(dlg, IDD_STYLEPNT, a.fontSize / 10.0, 1);
        SetDlgItemInt(dlg, IDD_STYLESPL, a.spacesPerLine, TRUE);
        SetDlgItemInt(dlg, IDD_STYLELPP, a.linesPerPage, TRUE);
    }
    SetDecimal(dlg, IDD_STYLESPN, a.lineSpacing / 1000.0, 3);
    SetDecimal(dlg, IDD_STYLESPC, a.charSpacing / 1000.0, 3);
    SetDlgItemTextA(dlg, IDD_STYLELGN, a.printLogo ? a.logoBitmap : "");
}

// StyleBoxMargin: the page margins and the border.
INT_PTR CALLBACK StyleMarginProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    static const int ids[] = {IDD_STYLEMGT, IDD_STYLEMGB,  IDD_STYLEMGL, IDD_STYLEMGR,
                              IDD_STYLEBDW, IDD_STYLEBDL,  IDD_STYLEBDR, IDD_STYLEBDT,
                              IDD_STYLEBDB, IDD_STYLEBDRW, IDD_STYLEBDRH};
    SDS* sds = Record(dlg, msg, lParam);
    auto fields = [](SDS* s) {
        PrsStyleArea& a = s->style.area;
        return std::array<int16_t*, 11>{&a.topMargin,    &a.bottomMargin, &a.leftMargin,  &a.rightMargin,
                                        &a.borderWidth,  &a.borderLeft,   &a.borderRight, &a.borderTop,
                                        &a.borderBottom, &a.roundWidth,   &a.roundHeight};
    };
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowTextA(dlg, "Print Style Margins");
        CheckDlgButton(dlg, IDD_STYLEBDC, sds->style.area.borderWanted ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dlg, IDD_STYLEBDRC, sds->style.area.roundedBorder ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    case WM_PAINT: {
        auto f = fields(sds);
        for (int i = 0; i < 11; ++i)
            SetDlgItemInt(dlg, ids[i], (uint16_t)*f[i], FALSE);
        break;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDD_STYLEHELP) {
            ShowHelpTopic(dlg, 1004);
            return TRUE;
        }
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) break;
        [[fallthrough]];
    case WM_CLOSE: {
        auto f = fields(sds);
        bool ok = true;
        for (int i = 0; i < 11; ++i)
            ok = ReadField(dlg, ids[i], f[i]) && ok;
        sds->style.area.borderWanted = IsDlgButtonChecked(dlg, IDD_STYLEBDC) == BST_CHECKED;
        sds->style.area.roundedBorder = IsDlgButtonChecked(dlg, IDD_STYLEBDRC) == BST_CHECKED;
        if (ok) EndDialog(dlg, 0);
        return TRUE;
    }
    }
    return FALSE;
}

// StyleBoxSpace: the line and character spacing.
INT_PTR CALLBACK StyleSpaceProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    SDS* sds = Record(dlg, msg, lParam);
    switch (msg) {
    case WM_INITDIALOG:
        SetDecimal(dlg, IDD_STYLESPN, sds->style.area.lineSpacing / 1000.0, 3);
        SetDecimal(dlg, IDD_STYLESPC, sds->style.area.charSpacing / 1000.0, 3);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            char text[33];
            int16_t v;
            GetDlgItemTextA(dlg, IDD_STYLESPN, text, sizeof text);
            if (!SpacingFromText(text, &v)) {
                SetDlgItemTextA(dlg, IDD_STYLESPN, "1.000");
                return TRUE;
            }
            sds->style.area.lineSpacing = v;
            GetDlgItemTextA(dlg, IDD_STYLESPC, text, sizeof text);
            if (!SpacingFromText(text, &v)) {
                SetDlgItemTextA(dlg, IDD_STYLESPC, "1.000");
                return TRUE;
            }
            sds->style.area.charSpacing = v;
            EndDialog(dlg, 0);
            return TRUE;
        }
        default:
            return DialogCancelOrHelp(dlg, LOWORD(wParam), IDD_STYLEHELP, 1005);
        }
        break;
    }
    return FALSE;
}

// StyleBoxUnder: how underlined text is printed (underline, italic or bold), and the width of dashes.
INT_PTR CALLBACK StyleUnderProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    SDS* sds = Record(dlg, msg, lParam);
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowTextA(dlg, "Print Style Underline");
        CheckDlgButton(dlg, IDD_STYLEUUU, sds->style.area.underline ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dlg, IDD_STYLEUUB, sds->style.area.bold ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dlg, IDD_STYLEUUI, sds->style.area.italic ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemInt(dlg, IDD_STYLEDAW, (uint16_t)sds->style.area.dashWidth, FALSE);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDD_STYLEHELP) {
            ShowHelpTopic(dlg, 1006);
            return TRUE;
        }
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) break;
        [[fallthrough]];
    case WM_CLOSE:
        sds->style.area.underline = IsDlgButtonChecked(dlg, IDD_STYLEUUU) == BST_CHECKED;
        sds->style.area.bold = IsDlgButtonChecked(dlg, IDD_STYLEUUB) == BST_CHECKED;
        sds->style.area.italic = IsDlgButtonChecked(dlg, IDD_STYLEUUI) == BST_CHECKED;
        if (ReadField(dlg, IDD_STYLEDAW, &sds->style.area.dashWidth)) EndDialog(dlg, 0);
        return TRUE;
    }
    return FALSE;
}

// Draws the logo named in the fields in the dialog's preview at its aspect (saying why it cannot).
void LogoView(HWND dlg) {
    char file[260], name[32];
    GetDlgItemTextA(dlg, IDD_STYLELFL, file, sizeof file);
    GetDlgItemTextA(dlg, IDD_STYLELBT, name, sizeof name);
    int w = GetDlgItemInt(dlg, IDD_STYLELGW, nullptr, FALSE),
        h = GetDlgItemInt(dlg, IDD_STYLELGH, nullptr, FALSE);
    int aspect = w > 0 ? (int)((long long)h * 1000 / w) : 1000;
    HDC dc = GetDC(dlg);
    HBITMAP bm = nullptr;
    int r = LoadLogoBitmap(file, name, dc, &bm);
    if (r == 1) {
        ShowMessageBox(dlg, "Logo file must be .bmp or .dll", file, MB_OK | MB_ICONEXCLAMATION);
    } else if (r == 2) {
        size_t n = strlen(file);
        bool bmp = n >= 3 && _stricmp(file + n - 3, "bmp") == 0;
        ShowMessageBox(dlg, bmp ? "Bitmap file error" : "Logo file open error", file,
                       MB_OK | MB_ICONEXCLAMATION);
    } else if (r == 3 || bm == nullptr) {
        ShowMessageBox(dlg, "Logo bitmap create error", file, MB_OK | MB_ICONEXCLAMATION);
    } else {
        RECT box = {80, 90, 150, 160};
        MapDialogRect(dlg, &box);
        SelectObject(dc, GetStockObject(NULL_PEN));
        Rectangle(dc, box.left, box.top, box.right + 1, box.bottom + 1);
        RECT pic = {80, 90, 80 + (aspect < 1000 ? 70 : 70 * 1000 / aspect),
                    90 + (aspect < 1000 ? 70 * aspect / 1000 : 70)};
        MapDialogRect(dlg, &pic);
        BITMAP info;
        GetObjectA(bm, sizeof info, &info);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bm);
        SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, pic.left, pic.top, pic.right - pic.left, pic.bottom - pic.top, mem, 0, 0, info.bmWidth,
                   info.bmHeight, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bm);
        CheckDlgButton(dlg, IDD_STYLELGC, BST_CHECKED);
    }
    ReleaseDC(dlg, dc);
}

// Asks for the logo file (.bmp or .dll).
void LogoFile(HWND dlg, SDS* sds) {
    char file[260], title[260] = "";
    GetDlgItemTextA(dlg, IDD_STYLELFL, file, sizeof file);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dlg;
    ofn.lpstrFilter = "Bitmap File (bmp)\0*.bmp\0Resource File (dll)\0*.dll\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrInitialDir = sds->szStyleDir;
    ofn.lpstrTitle = "Select logo file";
    ofn.lpstrDefExt = "bmp";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (!GetOpenFileNameA(&ofn)) {
        DWORD err = CommDlgExtendedError();
        if (err) PrintErrorBox(dlg, "Logo file name error", err);
        return;
    }
    size_t n = strlen(file);
    const char* ext = n >= 3 ? file + n - 3 : "";
    if (_stricmp(ext, "bmp") == 0) {
        if (GetFileAttributesA(file) == INVALID_FILE_ATTRIBUTES) {
            ShowMessageBox(dlg, "Bitmap file open error", file, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
    } else if (_stricmp(ext, "dll") == 0) {
        HMODULE m = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (m == nullptr) {
            ShowMessageBox(dlg, "Logo file open error", file, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        FreeLibrary(m);
    } else {
        ShowMessageBox(dlg, "Logo file must be .bmp or .dll", file, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const char* slash = strrchr(file, '\\');
    char name[31];
    snprintf(name, sizeof name, "%s", slash ? slash + 1 : file);
    SetDlgItemTextA(dlg, IDD_STYLELBT, name);
    SetDlgItemTextA(dlg, IDD_STYLELFL, file);
}

// StyleBoxLogo: the logo file, its bitmap, place and size.
INT_PTR CALLBACK StyleLogoProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    SDS* sds = Record(dlg, msg, lParam);
    static const int ids[] = {IDD_STYLELGL, IDD_STYLELGT, IDD_STYLELGW, IDD_STYLELGH};
    switch (msg) {
    case WM_INITDIALOG: {
        PrsStyleArea& a = sds->style.area;
        SetWindowTextA(dlg, "Print Style Logo");
        CheckDlgButton(dlg, IDD_STYLELGC, a.printLogo ? BST_CHECKED : BST_UNCHECKED);
        int16_t* f[] = {&a.logoLeft, &a.logoTop, &a.logoWidth, &a.logoHeight};
        for (int i = 0; i < 4; ++i)
            SetDlgItemInt(dlg, ids[i], (uint16_t)*f[i], FALSE);
        SetDlgItemTextA(dlg, IDD_STYLELFL, a.logoFile);
        SetDlgItemTextA(dlg, IDD_STYLELBT, a.logoBitmap);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            PrsStyleArea& a = sds->style.area;
            int16_t v[4] = {a.logoLeft, a.logoTop, a.logoWidth, a.logoHeight};
            bool ok = true;
            for (int i = 0; i < 4; ++i)
                ok = ReadField(dlg, ids[i], &v[i]) && ok;
            if (!ok) return TRUE;
            a.logoLeft = v[0];
            a.logoTop = v[1];
            a.logoWidth = v[2];
            a.logoHeight = v[3];
            GetDlgItemTextA(dlg, IDD_STYLELFL, a.logoFile, sizeof a.logoFile);
            GetDlgItemTextA(dlg, IDD_STYLELBT, a.logoBitmap, sizeof a.logoBitmap);
            a.printLogo = IsDlgButtonChecked(dlg, IDD_STYLELGC) == BST_CHECKED;
            EndDialog(dlg, 0);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dlg, -1);
            return TRUE;
        case IDD_STYLELGF:
            LogoFile(dlg, sds);
            return TRUE;
        case IDD_STYLELGV:
            LogoView(dlg);
            return TRUE;
        case IDD_STYLEHELP:
            ShowHelpTopic(dlg, 1003);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

// Shows the fields of the current extra font.
void ExtraFontShow(HWND dlg, SDS* sds) {
    sds->dialogBusy++;
    int k = sds->currentExtra;
    SetDlgItemInt(dlg, IDD_STYLENUM, k + 1, FALSE);
    static const int fields[] = {IDD_STYLESPN, IDD_EXTRAS, IDD_EXTRAF, IDD_EXTRAB, IDD_EXTRAE};
    bool used = sds->style.area.extraFontLength[k] > 0;
    if (used) {
        PrsExtraFont& e = sds->style.extra[k];
        sds->style.mainFont = sds->style.extraFont[k];
        sds->style.area.fontSize = e.size;
        sds->style.area.lineSpacing = e.lineSpacing;
        PrintFontMetrics(dlg, sds);
        e.lineHeight = (int16_t)sds->geo.lineHeight;
        SetDlgItemTextA(dlg, IDD_STYLEFNT, sds->szFontFace);
        SetDecimal(dlg, IDD_STYLEPNT, e.size / 10.0, 1);
        SetDecimal(dlg, IDD_STYLESPN, e.lineSpacing / 1000.0, 3);
        SetDlgItemInt(dlg, IDD_EXTRAS, e.firstLine, TRUE);
        SetDlgItemInt(dlg, IDD_EXTRAF, e.lastLine, TRUE);
        SetDlgItemInt(dlg, IDD_EXTRAB, e.firstBlock, TRUE);
        SetDlgItemInt(dlg, IDD_EXTRAE, e.lastBlock, TRUE);
        CheckDlgButton(dlg, IDD_LEFT, e.alignment < 0);
        CheckDlgButton(dlg, IDD_CENTRE, e.alignment == 0);
        CheckDlgButton(dlg, IDD_RIGHT, e.alignment > 0);
    } else {
        sds->style.mainFont = sds->savedMainFont;
        sds->style.area.fontSize = (int16_t)sds->savedFontSize;
        sds->style.area.lineSpacing = sds->savedLineSpacing;
        SetDlgItemTextA(dlg, IDD_STYLEFNT, "NOT SELECTED");
        SetDlgItemTextA(dlg, IDD_STYLEPNT, "");
        for (int id : fields)
            SetDlgItemTextA(dlg, id, "N/A");
        for (int id : {IDD_LEFT, IDD_CENTRE, IDD_RIGHT})
            CheckDlgButton(dlg, id, BST_UNCHECKED);
    }
    for (int id : fields)
        EnableWindow(GetDlgItem(dlg, id), used);
    for (int id : {IDD_LEFT, IDD_CENTRE, IDD_RIGHT})
        EnableWindow(GetDlgItem(dlg, id), used);
    sds->dialogBusy--;
}

// One command of StyleBoxExtra: an extra font chosen, changed or deleted, its alignment and its lines.
INT_PTR ExtraFontCommand(HWND dlg, SDS* sds, WPARAM wParam) {
    int id = LOWORD(wParam);
    for (int k = 0; k < PRS_EXTRA_FONTS; ++k) {
        if (id == kExtraButtons[k]) {
            sds->currentExtra = sds->editedExtra = k;
            ExtraFontShow(dlg, sds);
            return TRUE;
        }
    }
    if (sds->dialogBusy) return FALSE;
    int k = sds->editedExtra;
    PrsExtraFont& e = sds->style.extra[k];
    switch (id) {
    case IDD_EXTRAFONT: {
        LOGFONTA f = sds->style.area.extraFontLength[k] > 0 ? sds->style.extraFont[k] : sds->savedMainFont;
        int16_t size = sds->style.area.extraFontLength[k] > 0 ? e.size : (int16_t)sds->savedFontSize;
        if (!FontBox(dlg, sds, &f, &size)) return TRUE;
        if (sds->style.area.extraFontLength[k] <= 0) e = PrsExtraFont{size, 1, 1, 1, 1, 0, 0, 1000};
        sds->style.area.lineSpacing = e.lineSpacing;
        sds->style.mainFont = f;
        sds->style.area.fontSize = size;
        PrintFontMetrics(dlg, sds);
        sds->style.extraFont[k] = f;
        e.size = size;
        e.lineHeight = (int16_t)sds->geo.lineHeight;
        sds->style.area.extraFontLength[k] = PRS_FONT_LENGTH;
        ExtraFontShow(dlg, sds);
        return TRUE;
    }
    case IDD_EXTRADEL:
        sds->style.area.extraFontLength[k] = 0;
        ExtraFontShow(dlg, sds);
        return TRUE;
    case IDD_LEFT:
        e.alignment = -1;
        return TRUE;
    case IDD_CENTRE:
        e.alignment = 0;
        return TRUE;
    case IDD_RIGHT:
        e.alignment = 1;
        return TRUE;
    case IDD_STYLESPN:
        if (HIWORD(wParam) == EN_KILLFOCUS) {
            char text[33];
            GetDlgItemTextA(dlg, IDD_STYLESPN, text, sizeof text);
            int16_t v;
            if (SpacingFromText(text, &v)) e.lineSpacing = v;
            ExtraFontShow(dlg, sds);
        }
        return TRUE;
    case IDD_EXTRAS:
    case IDD_EXTRAF:
    case IDD_EXTRAB:
    case IDD_EXTRAE:
        if (HIWORD(wParam) == EN_CHANGE) {
            int16_t* f = id == IDD_EXTRAS   ? &e.firstLine
                         : id == IDD_EXTRAF ? &e.lastLine
                         : id == IDD_EXTRAB ? &e.firstBlock
                                            : &e.lastBlock;
            char text[40];
            GetDlgItemTextA(dlg, id, text, sizeof text);
            StyleFieldFromText(text, f);
        }
        return TRUE;
    case IDD_STYLEHELP:
        ShowHelpTopic(dlg, 1007);
        return TRUE;
    case IDOK:
    case IDCANCEL:
        EndDialog(dlg, 0);
        return TRUE;
    }
    return FALSE;
}

// StyleBoxExtra: the extra fonts, each for a range of lines and blocks.
INT_PTR CALLBACK StyleExtraProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    SDS* sds = Record(dlg, msg, lParam);
    switch (msg) {
    case WM_INITDIALOG:
        sds->savedMainFont = sds->style.mainFont;
        sds->savedFontSize = sds->style.area.fontSize;
        sds->savedLineSpacing = sds->style.area.lineSpacing;
        sds->currentExtra = sds->editedExtra = 0;
        sds->dialogBusy = 0;
        CheckDlgButton(dlg, IDD_EXTRA1, BST_CHECKED);
        CheckDlgButton(dlg, IDD_CENTRE, BST_CHECKED);
        ExtraFontShow(dlg, sds);
        return TRUE;
    case WM_COMMAND:
        return ExtraFontCommand(dlg, sds, wParam);
    case WM_CLOSE:
        EndDialog(dlg, 0);
        return TRUE;
    case WM_DESTROY:
        if (sds) {
            sds->style.mainFont = sds->savedMainFont;
            sds->style.area.lineSpacing = sds->savedLineSpacing;
            sds->style.area.fontSize = (int16_t)sds->savedFontSize;
        }
        break;
    }
    return FALSE;
}

// The print setup box (preset from the style's blocks), then the printer's device context; false when none.
bool ChoosePrinter(HWND dlg, SDS* sds, bool preset) {
    PRINTDLGA pd = {};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = dlg;
    pd.Flags = PD_PRINTSETUP;
    if (preset) {
        pd.hDevMode = BlockToGlobal(sds->style.devMode);
        pd.hDevNames = BlockToGlobal(sds->style.devNames);
    }
    if (!PrintDlgA(&pd)) {
        DWORD err = CommDlgExtendedError();
        if (pd.hDevMode) GlobalFree(pd.hDevMode);
        if (pd.hDevNames) GlobalFree(pd.hDevNames);
        if (err && preset) {
            PrintErrorBox(dlg, "Printer select error", err);
            PrinterReleaseSetup(dlg, sds);
            return ChoosePrinter(dlg, sds, false);
        }
        return false;
    }
    if (PrinterCreateDC(dlg, sds, pd.hDevMode, pd.hDevNames) != 0) return false;
    PrinterMetrics(dlg, sds);
    sds->printerChosen = true;
    return true;
}

// Opens a style file into the dialog, then its printer and its font are chosen again.
void OpenStyle(HWND dlg, SDS* sds) {
    sds->fontChosen = false;
    ReleasePrinter(dlg, sds);
    sds->szStyleFile[0] = sds->szStyleTitle[0] = 0;
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dlg;
    ofn.lpstrFilter = "Print Style (prs)\0*.prs\0";
    ofn.lpstrDefExt = "prs";
    ofn.lpstrFile = sds->szStyleFile;
    ofn.nMaxFile = 260;
    ofn.lpstrFileTitle = sds->szStyleTitle;
    ofn.nMaxFileTitle = 260;
    ofn.lpstrInitialDir = sds->szStyleDir;
    ofn.lpstrTitle = "Open print style";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameA(&ofn)) {
        DWORD err = CommDlgExtendedError();
        if (err) PrintErrorBox(dlg, "File name load error", err);
        return;
    }
    const char* path = sds->szStyleFile;
    if (!HasPrsSuffix(path)) {
        ShowMessageBox(dlg, "You must use the correct suffix for print style files (*.prs)", path,
                       MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    PrintStyle style;
    bool readFailed = false;
    PrsReadResult r = PrsReadFile(path, true, &style, &readFailed);
    if (readFailed) {
        ShowMessageBox(dlg, "File name open error", path, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (r != PRS_OK) {
        ShowMessageBox(dlg, r == PRS_OLD_LAYOUT ? "Old .PRS file cannot be loaded" : "Not a valid .PRS File",
                       path, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    sds->style = std::move(style);
    SetWindowTextA(dlg, sds->szStyleTitle);
    if (!ChoosePrinter(dlg, sds, true)) return;
    sds->fontChosen = FontBox(dlg, sds, &sds->style.mainFont, &sds->style.area.fontSize);
    PrintFontMetrics(dlg, sds);
    PrintLinePositions(dlg, sds);
    InvalidateRect(dlg, nullptr, TRUE);
}

// Saves the style to a file chosen now, once a printer and a font are chosen.
void SaveStyle(HWND dlg, SDS* sds) {
    if (!sds->printerChosen) {
        Warn(dlg, "Choose printer first");
        return;
    }
    if (!sds->fontChosen) {
        Warn(dlg, "Choose font first");
        return;
    }
    char path[260] = "";
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dlg;
    ofn.lpstrFilter = "Print Style (prs)\0*.prs\0";
    ofn.lpstrDefExt = "prs";
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrInitialDir = sds->szStyleDir;
    ofn.lpstrTitle = "Save print style";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameA(&ofn)) {
        if (CommDlgExtendedError())
            ShowMessageBox(dlg, "File name output error", sds->szStyleFile, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!HasPrsSuffix(path)) {
        ShowMessageBox(dlg, "You must use the correct suffix for print style files (*.prs)", path,
                       MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (sds->style.devNames.empty())
        ShowMessageBox(dlg, "No device names", "Print request", MB_OK | MB_ICONINFORMATION);
    if (sds->style.devMode.empty())
        ShowMessageBox(dlg, "No device mode", "Print request", MB_OK | MB_ICONINFORMATION);
    std::vector<uint8_t> bytes = PrsBuild(sds->style);
    if (bytes.empty() || PrsWriteFile(path, bytes) != 0) {
        ShowMessageBox(dlg, "File name open error", path, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    snprintf(sds->szStyleFile, sizeof sds->szStyleFile, "%s", path);
}

// StyleBox opening: the default style with Courier New at 10 points on the screen, no printer or font chosen.
void StyleBoxInit(HWND dlg, SDS* sds) {
    SetWindowTextA(dlg, "Print Style");
    sds->printerChosen = sds->fontChosen = false;
    PrintStyleDefaults(&sds->style);
    HDC dc = GetDC(nullptr);
    sds->screenRes = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    LOGFONTA& f = sds->style.mainFont;
    memset(&f, 0, sizeof f);
    strcpy(f.lfFaceName, "Courier New");
    f.lfOutPrecision = OUT_TT_PRECIS;
    f.lfQuality = PROOF_QUALITY;
    f.lfHeight = -(int)std::floor(100.0 * sds->screenRes / 720 + 0.5);
    memset(sds->style.extraFont, 0, sizeof sds->style.extraFont);
}

// One command of StyleBox: the printer, the margins, the fonts, the sub-dialogs, open and save.
INT_PTR StyleBoxCommand(HWND dlg, SDS* sds, int id) {
    switch (id) {
    case IDD_STYLEPRB:
        sds->fontChosen = false;
        ReleasePrinter(dlg, sds);
        ChoosePrinter(dlg, sds, false);
        InvalidateRect(dlg, nullptr, TRUE);
        return TRUE;
    case IDD_STYLEMAB:
        DialogBoxParamA(PrintInstance(), "StyleBoxMargin", dlg, StyleMarginProc, (LPARAM)sds);
        if (sds->printerChosen) PrinterMetrics(dlg, sds);
        if (sds->fontChosen) {
            PrintFontMetrics(dlg, sds);
            PrintLinePositions(dlg, sds);
        }
        InvalidateRect(dlg, nullptr, TRUE);
        return TRUE;
    case IDD_STYLEFNB:
        if (!sds->printerChosen) {
            Warn(dlg, "Choose printer first");
            return TRUE;
        }
        sds->fontChosen = FontBox(dlg, sds, &sds->style.mainFont, &sds->style.area.fontSize);
        PrintFontMetrics(dlg, sds);
        PrintLinePositions(dlg, sds);
        InvalidateRect(dlg, nullptr, TRUE);
        return TRUE;
    case IDD_STYLELOA:
        OpenStyle(dlg, sds);
        return TRUE;
    case IDD_STYLESAV:
        SaveStyle(dlg, sds);
        return TRUE;
    case IDD_STYLEUNB:
        DialogBoxParamA(PrintInstance(), "StyleBoxUnder", dlg, StyleUnderProc, (LPARAM)sds);
        return TRUE;
    case IDD_STYLELGB:
        DialogBoxParamA(PrintInstance(), "StyleBoxLogo", dlg, StyleLogoProc, (LPARAM)sds);
        InvalidateRect(dlg, nullptr, TRUE);
        return TRUE;
    case IDD_STYLEEXT:
        if (!sds->printerChosen) {
            Warn(dlg, "Choose printer first");
            return TRUE;
        }
        if (!sds->fontChosen) {
            Warn(dlg, "Choose main font first");
            return TRUE;
        }
        PrinterMetrics(dlg, sds);
        PrintFontMetrics(dlg, sds);
        DialogBoxParamA(PrintInstance(), "StyleBoxExtra", dlg, StyleExtraProc, (LPARAM)sds);
        Recompute(dlg, sds);
        return TRUE;
    case IDD_STYLESPB:
        DialogBoxParamA(PrintInstance(), "StyleBoxSpace", dlg, StyleSpaceProc, (LPARAM)sds);
        if (sds->printerChosen) {
            PrintFontMetrics(dlg, sds);
            PrintLinePositions(dlg, sds);
        }
        InvalidateRect(dlg, nullptr, TRUE);
        return TRUE;
    case IDD_STYLEHELP:
        ShowHelpTopic(dlg, 1002);
        return TRUE;
    case IDCANCEL:
        EndDialog(dlg, 0);
        return TRUE;
    }
    return FALSE;
}

// StyleBox: the print style with its printer, main font and sub-dialogs.
INT_PTR CALLBACK StyleBoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    SDS* sds = Record(dlg, msg, lParam);
    switch (msg) {
    case WM_INITDIALOG:
        StyleBoxInit(dlg, sds);
        return TRUE;
    case WM_PAINT:
        ShowStyle(dlg, sds);
        break;
    case WM_COMMAND:
        return StyleBoxCommand(dlg, sds, LOWORD(wParam));
    case WM_CLOSE:
        EndDialog(dlg, 0);
        return TRUE;
    case WM_DESTROY:
        if (sds) {
            if (sds->releaseOnClose) PrinterReleaseSetup(dlg, sds);
            if (sds->printerChosen && sds->hdcPrinter) {
                DeleteDC(sds->hdcPrinter);
                sds->hdcPrinter = nullptr;
            }
        }
        break;
    }
    return FALSE;
}

} // namespace

INT_PTR RunStyleBox(HWND owner, SDS* sds) {
    return DialogBoxParamA(PrintInstance(), "StyleBox", owner, StyleBoxProc, (LPARAM)sds);
}

void DefinePrintStyle(HWND owner, const char* helpFile, const char* printStyleDir, const char* startDir) {
    SDS* sds = PrintJobCreate(owner, helpFile, printStyleDir, startDir);
    if (sds == nullptr) return;
    sds->releaseOnClose = 1;
    RunStyleBox(owner, sds);
    PrintJobFree(owner, sds);
}
