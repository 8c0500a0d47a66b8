// Splash and about window, and the full-screen start picture.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/ads.h"
#include "common/messages.h"
#include "common/bitmaps.h"
#include "common/program.h"
#include "common/settings.h"
#include "datawindow/splash.h"
#include "shell_ids.h"

namespace {

// Runs two kinds of window: a splash or about box, and a full-screen picture. SplashWndProc sets
// the box's title on creation and paints it through SplashPaint, whose first paint starts the
// timer that closes the loading splash. CreateFullScreenWindow hands a PictureRecord to
// FullScreenWndProc, which keeps it in GWLP_USERDATA for FullScreenPaint; on destruction the
// record's handles are released and IDME_STARTUP2 is posted to the owner, so start-up goes on only
// then. shell.hwndSplash and shell.nSplashDelay carry the splash's state between creation,
// painting and destruction.
void SplashPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
    SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));

    if (hbmpLogo != nullptr) {
        HDC mem = CreateCompatibleDC(hdc);
        if (mem != nullptr) {
            HGDIOBJ old = SelectObject(mem, hbmpLogo);
            // The logo is tied to the bottom right corner: 148 is its width of 140 plus a margin
            // of 8, and 60 its height of 54 plus 6.
            BitBlt(hdc, rc.right - 148, rc.bottom - 60, 140, 54, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
    }

    const KindInfo* info = GetKindInfo(GetProgramKind());
    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "MS Shell Dlg");
    HGDIOBJ oldFont = font ? SelectObject(hdc, font) : nullptr;
    char line[300];
    snprintf(line, sizeof line, "%s %s\nSurvey questionnaire data entry\nProgram folder: %s", info->szEdition,
             lpads->szVersion, lpads->szProgramDir);
    // The text starts 6 pixels under the 300 pixel picture area and ends 4 pixels left of the
    // logo.
    RECT info1 = {4, 306, rc.right - 152, rc.bottom - 58};
    DrawTextA(hdc, line, -1, &info1, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    snprintf(line, sizeof line, "Build kind %d.  Login %s on %s.", GetProgramKind(), lpads->szLogin,
             lpads->szComputer);
    RECT info2 = {4, rc.bottom - 54, rc.right - 152, rc.bottom};
    DrawTextA(hdc, line, -1, &info2, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);

    // The picture is read from disk at every repaint.
    char path[300];
    snprintf(path, sizeof path, "%s%s", lpads->szProgramDir, info->szSplashFile);
    RECT pic = {0, 0, rc.right, 300};
    RECT text = pic;
    // The path is drawn before the load is tried: a loaded picture covers it, and after a failure
    // it stays readable with the error text placed under it, at the height returned here.
    int height = DrawTextA(hdc, path, -1, &text, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    HBITMAP bmp = nullptr;
    int w = 0, h = 0;
    if (LoadBitmapFile(path, hdc, &bmp, &w, &h) != 0) {
        RECT below = {0, height, rc.right, 300};
        DrawTextA(hdc, "Splash bitmap file open error", -1, &below, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    } else {
        HDC mem = CreateCompatibleDC(hdc);
        if (mem != nullptr) {
            HGDIOBJ old = SelectObject(mem, bmp);
            // COLORONCOLOR drops surplus rows and columns when shrinking; the default mode would
            // combine their colours and darken the picture.
            SetStretchBltMode(hdc, COLORONCOLOR);
            StretchBlt(hdc, 0, 0, rc.right, 300, mem, 0, 0, w, h, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
        // Each repaint loads its own bitmap, so it must be deleted here, after it has been
        // selected out of the memory context.
        DeleteObject(bmp);
    }
    if (font) {
        SelectObject(hdc, oldFont);
        DeleteObject(font);
    }
    EndPaint(hwnd, &ps);

    // The delay starts with the first paint, so loading time before it does not shorten the
    // display. It is set to 0 before any message box can let another paint in, so later repaints
    // start no second timer.
    if (shell.nSplashDelay > 0) {
        UINT delay = ScaledWait((DWORD)shell.nSplashDelay);
        shell.nSplashDelay = 0;
        if (SetTimer(hwnd, SPLASH_TIMER, delay, nullptr) == 0) {
            ShowMessageBox(hwnd, "Windows is out of timers", "ZARPO Splash", MB_OK | MB_ICONEXCLAMATION);
            DestroyWindow(hwnd);
        }
    }
}

void DrawFailure(HDC hdc, const RECT& rc, const char* text) {
    RECT r = rc;
    DrawTextA(hdc, text, -1, &r, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
}

void FullScreenPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    PictureRecord* pic = (PictureRecord*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    // WM_DESTROY clears the window's pointer and the record's bitmap, so a paint without a picture
    // ends here with a text.
    if (pic == nullptr || pic->hbmp == nullptr) {
        DrawFailure(hdc, rc, "Bitmap structure error");
    } else {
        HDC mem = CreateCompatibleDC(hdc);
        if (mem == nullptr) {
            DrawFailure(hdc, rc, "Bitmap load error");
        } else {
            HGDIOBJ old = SelectObject(mem, pic->hbmp);
            if (old == nullptr) {
                DrawFailure(hdc, rc, "Bitmap select error");
            } else {
                // Centres the picture without scaling. One larger than the window gets a negative
                // offset and is cropped equally on both sides: 2000 pixels in a width of 1920
                // start at -40.
                int x = (rc.right - pic->nWidth) / 2;
                int y = (rc.bottom - pic->nHeight) / 2;
                if (!BitBlt(hdc, x, y, pic->nWidth, pic->nHeight, mem, 0, 0, SRCCOPY))
                    DrawFailure(hdc, rc, "Bitmap draw error");
                SelectObject(mem, old);
            }
            DeleteDC(mem);
        }
    }
    EndPaint(hwnd, &ps);
}

} // namespace

LRESULT CALLBACK SplashWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: {
        char title[100];
        snprintf(title, sizeof title, "%s 32 %s", GetKindInfo(GetProgramKind())->szEdition, lpads->szVersion);
        SetWindowTextA(hwnd, title);
        // Only the first window of this class in a run takes the delay. An about window opened
        // later finds nSplashDelay at 0 and stays until it is closed.
        if (!shell.bSplashShown) {
            shell.bSplashShown = 1;
            shell.nSplashDelay = GetKindInfo(GetProgramKind())->nSplashDelay;
        }
        return 0;
    }
    case WM_PAINT:
        SplashPaint(hwnd);
        return 0;
    case WM_MOUSEACTIVATE:
        // The loading splash only shows: offered the keyboard (a click, or a window manager's
        // offer), it leaves it with the window that has it.
        if (hwnd == shell.hwndSplash) return MA_NOACTIVATE;
        break;
    case WM_TIMER:
        if (wParam != SPLASH_TIMER) break;
        // A window timer repeats until it is killed, so it is stopped before the window goes.
        KillTimer(hwnd, SPLASH_TIMER);
        DestroyWindow(hwnd);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) != IDCANCEL) break;
        DestroyWindow(hwnd);
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        // The handle is compared first, so that closing an about window does not clear the handle
        // of a splash still on show.
        if (shell.hwndSplash == hwnd) shell.hwndSplash = nullptr;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK FullScreenWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        // Stored during creation, so the record is in place before the first WM_PAINT.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)((CREATESTRUCTA*)lParam)->lpCreateParams);
        break;
    case WM_PAINT:
        FullScreenPaint(hwnd);
        return 0;
    case WM_CHAR:
    case WM_LBUTTONDBLCLK:
        DestroyWindow(hwnd);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) break;
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY: {
        PictureRecord* pic = (PictureRecord*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
        // The pointer is cleared before the handles are released, so nothing reaches the record
        // through this window afterwards. The record itself belongs to its creator and is not
        // freed.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        if (pic != nullptr) {
            if (pic->hbmp) DeleteObject(pic->hbmp);
            if (pic->hdc) ReleaseDC(nullptr, pic->hdc);
            pic->hbmp = nullptr;
            pic->hdc = nullptr;
            // Posted, not sent: the owner handles it from its message queue, after this handler
            // has returned.
            PostMessageA(pic->hwndOwner, WM_COMMAND, IDME_STARTUP2, 0);
        }
        return 0;
    }
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Makes the loading splash (about is 0) or the about box. The splash is topmost, and only its
// handle is kept in shell.hwndSplash, which is how SplashWndProc tells them apart. Both are
// centred: on a 1920 by 1080 desktop the corner is at 657, 295.
HWND CreateSplashWindow(HWND hwndOwner, int about) {
    RECT desk;
    GetClientRect(GetDesktopWindow(), &desk);
    int x = (desk.right - 606) / 2, y = (desk.bottom - 490) / 2;
    DWORD style = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_DLGFRAME | WS_VISIBLE | (about ? WS_MAXIMIZEBOX : 0);
    HWND hwnd = CreateWindowExA(about ? 0 : WS_EX_TOPMOST, CLASS_SPLASH_WINDOW,
                                about ? "About this ZARPO program" : "ZARPO " ZARPO_VERSION " loading...",
                                style, x, y, 606, 490, hwndOwner, nullptr, shell.hInstShell, nullptr);
    if (hwnd != nullptr && !about) shell.hwndSplash = hwnd;
    return hwnd;
}

// Only the pointer to the picture is passed on, so the record must outlive the window. The size of
// 600 by 400 is provisional, as the window is maximized at once and then repainted whole to centre
// the picture in the final size.
HWND CreateFullScreenWindow(HWND hwndOwner, PictureRecord* picture) {
    HWND hwnd = CreateWindowExA(0, CLASS_FULL_WINDOW, "ZARPO 32 full screen bitmap",
                                WS_POPUP | WS_BORDER | WS_SYSMENU | WS_VISIBLE, 0, 0, 600, 400, hwndOwner,
                                nullptr, shell.hInstShell, picture);
    if (hwnd == nullptr) return nullptr;
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    InvalidateRect(hwnd, nullptr, TRUE);
    return hwnd;
}
