// The CL display window and the edit dialogs of ACCEPT and HOLD.
#include "cl/execute/display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cl/execute/txcomm.h"
#include "cl/run/cl_messages.h"
#include "common/numbers.h"
#include "cl_display_ids.h"

namespace {

// Shows the run's output lines in a window and asks for replies in modal dialogs. TXDISPLAYLINE
// sends a line to the run listing and to a ring of lines, which DisplayProc paints from the bottom
// up. The TXASK functions fill an Ask, RunAsk runs it through AskProc, and the numeric and yes/no
// ones echo the reply with TXDISPLAYLINE. One Display object holds window, font and ring, while
// the place of the next dialog is kept in lpads. Lines are taken with the window closed too, but
// TXDISPLAYOPEN empties the ring when it makes a new window.
const wchar_t kClass[] = L"ZARPODisplayWindow";

// The ring outlives the window: WM_DESTROY drops font and handle, yet the lines can still be read
// through TxDisplayRing until the next open or clear.
struct Display {
    HWND window = nullptr;
    HFONT font = nullptr;
    int lineHeight = 16;
    DisplayRing ring;
    bool unshown = false; // the last dialog could not be shown
};

// Built at the first call and kept until the process ends, so the state carries over from one run
// to the next.
Display& D() {
    static Display d;
    return d;
}

// Resources are looked for in the run's own module first, then in the one lpads names, and at last
// in the executable.
HINSTANCE Module() {
    clvars* run = TxRun();
    if (run != nullptr && run->hResInstance != nullptr) return run->hResInstance;
    return lpads != nullptr && lpads->hInstance != nullptr ? lpads->hInstance : GetModuleHandleW(nullptr);
}

HFONT DisplayFont(HDC dc) {
    LOGFONTW lf{};
    // A negative height asks for character height without internal leading: 10 points at 96 dots
    // an inch give -13. The caller owns the font and must delete it.
    lf.lfHeight = -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72);
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    wcscpy(lf.lfFaceName, L"Courier New");
    return CreateFontIndirectW(&lf);
}

// WM_CREATE arrives while CreateWindowExW is still running, so d.window is not yet set there and
// the handler must work with hwnd.
LRESULT CALLBACK DisplayProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Display& d = D();
    switch (msg) {
    case WM_CREATE: {
        // A client area of 100 characters by 20 lines.
        HDC dc = GetDC(hwnd);
        d.font = DisplayFont(dc);
        HGDIOBJ old = SelectObject(dc, d.font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        // The old font goes back before the DC is released, since a font still selected into a DC
        // cannot be deleted later.
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
        d.lineHeight = tm.tmHeight + tm.tmExternalLeading;
        RECT r{0, 0, DISPLAY_WIDTH * tm.tmAveCharWidth, 20 * d.lineHeight};
        // Turns the wanted client size into an outer size by adding borders and title. The 500 by
        // 400 given at creation is replaced by this.
        AdjustWindowRectEx(&r, (DWORD)GetWindowLongW(hwnd, GWL_STYLE), FALSE,
                           (DWORD)GetWindowLongW(hwnd, GWL_EXSTYLE));
        SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        HGDIOBJ old = SelectObject(dc, d.font);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        // The newest line at the bottom, older ones above it.
        int y = client.bottom - d.lineHeight;
        // Stops once a line would lie wholly above the top, so a partly visible one is still
        // drawn. With a height of 50 and lines of 16, y runs 34, 18, 2, -14: four lines.
        for (int i = d.ring.Count() - 1; i >= 0 && y + d.lineHeight > 0; --i, y -= d.lineHeight) {
            const std::wstring& line = d.ring.Line(i);
            TextOutW(dc, 0, y, line.c_str(), (int)line.size());
        }
        SelectObject(dc, old);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_GETFONT:
        return (LRESULT)d.font;
    case WM_DESTROY: {
        if (d.font != nullptr) DeleteObject(d.font);
        d.font = nullptr;
        d.window = nullptr;
        clvars* run = TxRun();
        // The box owner is withdrawn just when it is this window; an owner set by someone else
        // stays.
        if (run != nullptr && run->hwndBoxOwner == hwnd) run->hwndBoxOwner = nullptr;
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// ---- Dialogs -----------------------------------------------------------------------------------

struct Ask {
    // The value given as m matters for IDD_EDITB alone, where it limits the length of the reply.
    Ask(int k, std::wstring p, int m = 0) : kind(k), prompt(std::move(p)), most(m) {}
    int kind; // IDD_EDITB ... IDD_EDITY
    std::wstring prompt;
    int most = 0;
    std::wstring text;
    int32_t whole = 0;
    double real = 0;
    // 1 for yes, 2 for no; it stays 0 when the box is cancelled.
    int32_t answer = 0;
};

// WM_INITDIALOG places the next box by these two values, so a box the user has moved is followed
// by one at the same place.
void KeepPosition(HWND box) {
    RECT r;
    GetWindowRect(box, &r);
    lpads->nDialogX = r.left;
    lpads->nDialogY = r.top;
}

// Takes up to 2047 characters, as the buffer also holds the closing zero; an empty or missing item
// gives an empty string.
std::wstring ItemText(HWND box, int id) {
    wchar_t text[2048] = L"";
    GetDlgItemTextW(box, id, text, 2048);
    return text;
}

INT_PTR CALLBACK AskProc(HWND box, UINT msg, WPARAM wp, LPARAM lp) {
    // Null until WM_INITDIALOG has stored the pointer. Messages that come earlier end in the
    // default branch, which does not touch it.
    Ask* a = reinterpret_cast<Ask*>(GetWindowLongPtrW(box, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        a = reinterpret_cast<Ask*>(lp);
        SetWindowLongPtrW(box, DWLP_USER, (LONG_PTR)a);
        SetWindowPos(box, nullptr, lpads->nDialogX, lpads->nDialogY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        SetDlgItemTextW(box, IDC_EDIT_PROMPT, a->prompt.c_str());
        if (a->kind == IDD_EDITB) {
            SendDlgItemMessageW(box, IDC_EDIT_REPLY, EM_LIMITTEXT, (WPARAM)a->most, 0);
            SetFocus(GetDlgItem(box, IDC_EDIT_REPLY));
            // FALSE tells the dialog manager that the focus is already set; TRUE would let it move
            // the focus to its own first choice.
            return FALSE;
        }
        if (a->kind == IDD_EDITI || a->kind == IDD_EDITW) {
            // Twelve characters are enough for the longest 32-bit number, -2147483648, which has
            // eleven.
            SendDlgItemMessageW(box, IDC_EDIT_VALUE, EM_LIMITTEXT, a->kind == IDD_EDITW ? 64 : 12, 0);
            SetFocus(GetDlgItem(box, IDC_EDIT_VALUE));
            return FALSE;
        }
        SetFocus(GetDlgItem(box, IDYES));
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_EDIT_UNDEFINED: {
            // Ticking locks the value field and shows U there; unticking opens it empty. IDOK goes
            // by the tick and not by the U.
            const bool ticked = IsDlgButtonChecked(box, IDC_EDIT_UNDEFINED) == BST_CHECKED;
            EnableWindow(GetDlgItem(box, IDC_EDIT_VALUE), !ticked);
            SetDlgItemTextW(box, IDC_EDIT_VALUE, ticked ? L"U" : L"");
            return TRUE;
        }
        case IDOK: {
            // Enter must not close a yes/no box without a choice, so IDOK is swallowed here.
            if (a->kind == IDD_EDITY) return TRUE;
            if (a->kind == IDD_EDITB) {
                a->text = ItemText(box, IDC_EDIT_REPLY);
            } else {
                const bool undefined = IsDlgButtonChecked(box, IDC_EDIT_UNDEFINED) == BST_CHECKED;
                const std::wstring text = ItemText(box, IDC_EDIT_VALUE);
                // The comma expressions store the missing value and yield true, so a ticked box
                // skips the number check. The kind decides whether whole or real is filled.
                const bool read =
                    a->kind == IDD_EDITI
                        ? (undefined ? (a->whole = MISSING_LONG, true) : ReadWhole(text, &a->whole))
                        : (undefined ? (a->real = MISSING_DOUBLE, true) : ReadDecimal(text, &a->real));
                if (!read) {
                    // Not a number: the box stays open.
                    MessageBeep(MB_ICONEXCLAMATION);
                    SetFocus(GetDlgItem(box, IDC_EDIT_VALUE));
                    // Selects the whole text, so that typing replaces the bad entry.
                    SendDlgItemMessageW(box, IDC_EDIT_VALUE, EM_SETSEL, 0, -1);
                    return TRUE;
                }
            }
            KeepPosition(box);
            EndDialog(box, 1);
            return TRUE;
        }
        case IDYES:
        case IDNO:
            a->answer = LOWORD(wp) == IDYES ? 1 : 2;
            KeepPosition(box);
            EndDialog(box, 1);
            return TRUE;
        case IDCANCEL:
            // After Cancel, just the text box remembers where it stood; the other kinds leave the
            // stored place as it was.
            if (a->kind == IDD_EDITB) KeepPosition(box);
            EndDialog(box, 0);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// Gives the dialog resource's name for a kind; a kind not listed gets the yes/no box.
const wchar_t* Template(int kind) {
    switch (kind) {
    case IDD_EDITB:
        return L"EDITBBOX";
    case IDD_EDITI:
        return L"EDITIBOX";
    case IDD_EDITW:
        return L"EDITWBOX";
    default:
        return L"EDITYBOX";
    }
}

// Runs a dialog over the display window (it asks about what the window shows); false on Cancel, and
// when it cannot be shown (noted for TXHOLD).
bool RunAsk(Ask& a) {
    // A stored handle may be stale, hence IsWindow; without a live display window the run's usual
    // box owner is taken.
    HWND owner = D().window != nullptr && IsWindow(D().window) ? D().window : RunBoxOwner(TxRun());
    const INT_PTR r = DialogBoxParamW(Module(), Template(a.kind), owner, AskProc, (LPARAM)&a);
    // DialogBoxParamW gives 1 after a reply, 0 after Cancel and -1 on failure. The last two both
    // come back as false, and this flag tells them apart.
    D().unshown = r == -1;
    return r == 1;
}

// While the display window is shown, the run's boxes stand over it, unless the run has a box of its own.
void OwnRunBoxes(HWND window) {
    clvars* run = TxRun();
    if (run != nullptr && run->hwndBoxOwner == nullptr) run->hwndBoxOwner = window;
}

std::wstring Widen(const char* text) {
    clvars* run = TxRun();
    wchar_t wide[3001] = L"";
    if (run != nullptr)
        RunStringToWide(run, text, wide, 3001);
    else
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 3001);
    return wide;
}

} // namespace

// ---- Window ------------------------------------------------------------------------------------

bool TxInteractive() {
    clvars* run = TxRun();
    // The pointers are tested first because the rest reads through them. A positive nBackground
    // other than 3 gives false even with bInteractive set.
    if (lpads == nullptr || run == nullptr || lpads->bNoDis || lpads->bHold) return false;
    return run->nBackground <= 0 || (run->nBackground == 3 && lpads->bInteractive);
}

HWND TxDisplayWindow() {
    return D().window;
}

const DisplayRing& TxDisplayRing() {
    return D().ring;
}

int TXDISPLAYOPEN() {
    Display& d = D();
    if (d.window != nullptr && IsWindow(d.window)) {
        // A new run may find the window still open from an earlier one, so the owner is set again
        // for the present run.
        OwnRunBoxes(d.window);
        return 0;
    }
    WNDCLASSW wc{};
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = DisplayProc;
    wc.hInstance = Module();
    wc.hIcon = LoadIconW(Module(), L"ZARCLBICON");
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc); // already registered by an earlier run: kept
    // Emptied before creation, because WS_VISIBLE can bring a first paint, which would show the
    // old lines.
    d.ring.Clear();
    d.window = CreateWindowExW(0, kClass, L"CL Display", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 40, 500, 400,
                               lpads->hwndMain, nullptr, Module(), nullptr);
    if (d.window == nullptr) {
        // The failure is reported but 0 is still returned: later lines go to the listing and the
        // ring alone.
        MessageCL(nullptr, 256, MB_ICONEXCLAMATION);
        return 0;
    }
    OwnRunBoxes(d.window);
    // Dialogs open just below the window.
    RECT r;
    GetWindowRect(d.window, &r);
    lpads->nDialogX = r.left;
    lpads->nDialogY = r.bottom;
    return 0;
}

void TxClearDisplay() {
    D().ring.Clear();
    // The test for null matters: InvalidateRect with a null window would redraw all windows on the
    // desktop.
    if (D().window != nullptr) InvalidateRect(D().window, nullptr, TRUE);
}

int TXDISPLAYLINE(const wchar_t* text) {
    Display& d = D();
    RunListLineW(TxRun(), LIST_NORMAL, text);
    d.ring.Add(text);
    if (d.window != nullptr) {
        InvalidateRect(d.window, nullptr, TRUE);
        // UpdateWindow paints at once. Waiting for WM_PAINT from the message queue would leave the
        // line unseen while the run is busy.
        UpdateWindow(d.window);
    }
    return 0;
}

int TXDISPLAYTEXT(const char* text) {
    return TXDISPLAYLINE(Widen(text).c_str());
}

// ---- Dialogs -----------------------------------------------------------------------------------

int TXASKTEXT(const char* prompt, std::wstring* reply, int most) {
    // The reply is written on success alone, and unlike the other three this dialog does not echo
    // it to the display.
    Ask a{IDD_EDITB, Widen(prompt), most};
    if (!RunAsk(a)) return -1;
    *reply = a.text;
    return 0;
}

// A reply of undefined returns 0 with MISSING_LONG, and Cancel returns -1 with the same value, so
// callers must look at the return code.
int TXASKINT(const char* prompt, int32_t* value) {
    Ask a{IDD_EDITI, Widen(prompt)};
    if (!RunAsk(a)) {
        *value = MISSING_LONG;
        TXDISPLAYLINE(L"ESC");
        return -1;
    }
    *value = a.whole;
    // The temporary string lives until the end of the full expression, so its pointer is still
    // good during the call.
    TXDISPLAYLINE(a.whole == MISSING_LONG ? L"U" : std::to_wstring(a.whole).c_str());
    return 0;
}

int TXASKREAL(const char* prompt, double* value) {
    Ask a{IDD_EDITW, Widen(prompt)};
    if (!RunAsk(a)) {
        *value = MISSING_DOUBLE;
        TXDISPLAYLINE(L"ESC");
        return -1;
    }
    *value = a.real;
    // The missing value is tested before formatting, so that the listing gets U and not the number
    // that stands for it.
    if (a.real == MISSING_DOUBLE) {
        TXDISPLAYLINE(L"U");
    } else {
        wchar_t text[64];
        DoubleToTextW(a.real, text, 64);
        TXDISPLAYLINE(text);
    }
    return 0;
}

// Cancel gives answer 0 and -1; otherwise the answer is 1 or 2 as the button set it.
int TXASKYESNO(const char* prompt, int32_t* answer) {
    Ask a{IDD_EDITY, Widen(prompt)};
    if (!RunAsk(a)) {
        *answer = 0;
        TXDISPLAYLINE(L"ESC");
        return -1;
    }
    *answer = a.answer;
    TXDISPLAYLINE(a.answer == 1 ? L"Y" : L"N");
    return 0;
}

// ---- TXHOLD ------------------------------------------------------------------------------------

bool TxDialogUnshown() {
    // Tells of the latest RunAsk call, each of which overwrites the flag; ask before another
    // dialog runs.
    return D().unshown;
}
