// The CL display window, the edit dialogs of ACCEPT and HOLD, and the hold command editor.
#include "cl/execute/display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cl/execute/output.h"
#include "cl/execute/txcomm.h"
#include "cl/execute/values.h"
#include "cl/run/cl_messages.h"
#include "common/numbers.h"
#include "common/punch_codes.h"
#include "cl_display_ids.h"

namespace {

const wchar_t kClass[] = L"ZARPODisplayWindow";

struct Display {
    HWND window = nullptr;
    HFONT font = nullptr;
    int lineHeight = 16;
    DisplayRing ring;
    int state = 3;
    HoldLocation at{1, 1};
    bool unshown = false;          // the last dialog could not be shown
    const void* stageOf = nullptr; // the stage the location belongs to
    int32_t stage = 0;
};

Display& D() {
    static Display d;
    return d;
}

HINSTANCE Module() {
    clvars* run = TxRun();
    if (run != nullptr && run->hResInstance != nullptr) return run->hResInstance;
    return lpads != nullptr && lpads->hInstance != nullptr ? lpads->hInstance : GetModuleHandleW(nullptr);
}

HFONT DisplayFont(HDC dc) {
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72);
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    wcscpy(lf.lfFaceName, L"Courier New");
    return CreateFontIndirectW(&lf);
}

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
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
        d.lineHeight = tm.tmHeight + tm.tmExternalLeading;
        RECT r{0, 0, DISPLAY_WIDTH * tm.tmAveCharWidth, 20 * d.lineHeight};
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
    case WM_DESTROY:
        if (d.font != nullptr) DeleteObject(d.font);
        d.font = nullptr;
        d.window = nullptr;
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// ---- Dialogs -----------------------------------------------------------------------------------

struct Ask {
    Ask(int k, std::wstring p, int m = 0) : kind(k), prompt(std::move(p)), most(m) {}
    int kind; // IDD_EDITB ... IDD_EDITY
    std::wstring prompt;
    int most = 0;
    std::wstring text;
    int32_t whole = 0;
    double real = 0;
    int32_t answer = 0;
};

void KeepPosition(HWND box) {
    RECT r;
    GetWindowRect(box, &r);
    lpads->nDialogX = r.left;
    lpads->nDialogY = r.top;
}

std::wstring ItemText(HWND box, int id) {
    wchar_t text[2048] = L"";
    GetDlgItemTextW(box, id, text, 2048);
    return text;
}

INT_PTR CALLBACK AskProc(HWND box, UINT msg, WPARAM wp, LPARAM lp) {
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
            return FALSE;
        }
        if (a->kind == IDD_EDITI || a->kind == IDD_EDITW) {
            SendDlgItemMessageW(box, IDC_EDIT_VALUE, EM_LIMITTEXT, a->kind == IDD_EDITW ? 64 : 12, 0);
            SetFocus(GetDlgItem(box, IDC_EDIT_VALUE));
            return FALSE;
        }
        SetFocus(GetDlgItem(box, IDYES));
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_EDIT_UNDEFINED: {
            const bool ticked = IsDlgButtonChecked(box, IDC_EDIT_UNDEFINED) == BST_CHECKED;
            EnableWindow(GetDlgItem(box, IDC_EDIT_VALUE), !ticked);
            SetDlgItemTextW(box, IDC_EDIT_VALUE, ticked ? L"U" : L"");
            return TRUE;
        }
        case IDOK: {
            if (a->kind == IDD_EDITY) return TRUE;
            if (a->kind == IDD_EDITB) {
                a->text = ItemText(box, IDC_EDIT_REPLY);
            } else {
                const bool undefined = IsDlgButtonChecked(box, IDC_EDIT_UNDEFINED) == BST_CHECKED;
                const std::wstring text = ItemText(box, IDC_EDIT_VALUE);
                const bool read =
                    a->kind == IDD_EDITI
                        ? (undefined ? (a->whole = MISSING_LONG, true) : ReadWhole(text, &a->whole))
                        : (undefined ? (a->real = MISSING_DOUBLE, true) : ReadDecimal(text, &a->real));
                if (!read) {
                    // Not a number: the box stays open.
                    MessageBeep(MB_ICONEXCLAMATION);
                    SetFocus(GetDlgItem(box, IDC_EDIT_VALUE));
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

// Runs a dialog; false on Cancel, and when it cannot be shown (noted for TXHOLD).
bool RunAsk(Ask& a) {
    const INT_PTR r = DialogBoxParamW(Module(), Template(a.kind), lpads->hwndMain, AskProc, (LPARAM)&a);
    D().unshown = r == -1;
    return r == 1;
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

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out.push_back(c < 256 ? (char)c : '?');
    return out;
}

} // namespace

// ---- Window ------------------------------------------------------------------------------------

bool TxInteractive() {
    clvars* run = TxRun();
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
    if (d.window != nullptr && IsWindow(d.window)) return 0;
    WNDCLASSW wc{};
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = DisplayProc;
    wc.hInstance = Module();
    wc.hIcon = LoadIconW(Module(), L"ZARCLBICON");
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc); // already registered by an earlier run: kept
    d.ring.Clear();
    d.window = CreateWindowExW(0, kClass, L"CL Display", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 40, 500, 400,
                               lpads->hwndMain, nullptr, Module(), nullptr);
    if (d.window == nullptr) {
        MessageCL(nullptr, 256, MB_ICONEXCLAMATION);
        return 0;
    }
    // Dialogs open just below the window.
    RECT r;
    GetWindowRect(d.window, &r);
    lpads->nDialogX = r.left;
    lpads->nDialogY = r.bottom;
    return 0;
}

void TxClearDisplay() {
    D().ring.Clear();
    if (D().window != nullptr) InvalidateRect(D().window, nullptr, TRUE);
}

int TXDISPLAYLINE(const wchar_t* text) {
    Display& d = D();
    RunListLineW(TxRun(), LIST_NORMAL, text);
    d.ring.Add(text);
    if (d.window != nullptr) {
        InvalidateRect(d.window, nullptr, TRUE);
        UpdateWindow(d.window);
    }
    return 0;
}

int TXDISPLAYTEXT(const char* text) {
    return TXDISPLAYLINE(Widen(text).c_str());
}

// ---- Dialogs -----------------------------------------------------------------------------------

int TXASKTEXT(const char* prompt, std::wstring* reply, int most) {
    Ask a{IDD_EDITB, Widen(prompt), most};
    if (!RunAsk(a)) return -1;
    *reply = a.text;
    return 0;
}

int TXASKINT(const char* prompt, int32_t* value) {
    Ask a{IDD_EDITI, Widen(prompt)};
    if (!RunAsk(a)) {
        *value = MISSING_LONG;
        TXDISPLAYLINE(L"ESC");
        return -1;
    }
    *value = a.whole;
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
    if (a.real == MISSING_DOUBLE) {
        TXDISPLAYLINE(L"U");
    } else {
        wchar_t text[64];
        DoubleToTextW(a.real, text, 64);
        TXDISPLAYLINE(text);
    }
    return 0;
}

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

namespace {

std::string VarName(TXCOMM* tx) {
    if (tx->nVarNumber < 1 || tx->nVarNumber > (int)tx->vars.size()) return "";
    return tx->vars[tx->nVarNumber - 1].cName;
}

// The hold switches after the HOLD program error and a confirmed F.
void EndHolds() {
    lpads->bHold = 1;
    lpads->bHoldError = 0;
}

// A dialog answered with Cancel: 1 (the escape). One that could not be shown ends the holds and
// the run goes on, so that nothing asks again in a loop.
int Cancelled() {
    if (!D().unshown) return 1;
    MessageCL(nullptr, 256, MB_ICONEXCLAMATION);
    EndHolds();
    D().state = 4;
    return 0;
}

void Reject(int n) {
    TXDISPLAYLINE(AcceptRejection(n));
    D().state = 2;
}

// The responses of a coded variable, one "[A] " line each.
void ListResponses(TXCOMM* tx) {
    if (tx->nVarNumber < 1 || tx->nVarNumber > (int)tx->vars.size()) return;
    const VARDIRENTRY& v = tx->vars[tx->nVarNumber - 1];
    const int32_t position = v.nText[0] > 0 ? v.nText[0] : v.nText[1];
    if (position <= 0) return;
    const size_t cut = std::min<size_t>(77, lpads->nCardCols >= 10 ? (size_t)lpads->nCardCols : 80);
    int letter = 0;
    for (const TxLabelGroup& g : TxLabelGroups(position, 1000)) {
        if (letter >= tx->nVarCount) break;
        if (g.state == 3 || g.state == 4) continue;
        std::wstring line = L"[";
        line.push_back((wchar_t)(L'A' + letter++));
        line += L"] ";
        std::wstring texts;
        for (size_t i = 0; i < g.items.size(); ++i)
            texts += (i ? L"*" : L"") + g.items[i];
        line += texts.substr(0, cut);
        TXDISPLAYLINE(line.c_str());
    }
}

int Reply(TXCOMM* tx) {
    Display& d = D();
    d.state = 3;
    TXDISPLAYOPEN();
    if (tx->nVarKind != SK_INT32 && tx->nVarKind != SK_INT64 && tx->nVarKind != SK_FIELD) {
        LogErrorCL(lpads, 433, "HOLD", 4);
        EndHolds();
        return 0;
    }
    tx->llA = 0;
    int32_t answer = 0;
    if (TXASKYESNO(("Give reply for $" + VarName(tx)).c_str(), &answer) != 0) return Cancelled();
    tx->llA = answer;
    if (tx->nVarKind == SK_FIELD) tx->nCounter = answer;
    TXSTV();
    return 0;
}

int Accept(TXCOMM* tx, int32_t first, int32_t last) {
    Display& d = D();
    d.state = 3;
    TXDISPLAYOPEN();
    const std::string name = VarName(tx), location = std::to_string(first);
    int kind = tx->nVarKind;
    if (kind < SK_INT32 || kind > SK_INT64) {
        LogErrorCL(lpads, 433, "ACCEPT", 6);
        kind = SK_FIELD;
    }
    std::wstring reply;
    switch (kind) {
    case SK_INT32:
    case SK_INT64: {
        int32_t value = 0;
        if (TXASKINT(("Give value for ivar $" + name).c_str(), &value) != 0) return Cancelled();
        tx->llA = value == MISSING_LONG ? MISSING_INT64 : value;
        break;
    }
    case SK_FIELD: {
        ListResponses(tx);
        if (TXASKTEXT(("Give response letter for svar $" + name).c_str(), &reply, 2000) != 0)
            return Cancelled();
        int code = 0;
        if (const int n = AcceptLetter(TrimUpper(reply), tx->nVarCount, &code)) {
            Reject(n);
            return 0;
        }
        tx->nCounter = code;
        break;
    }
    case SK_PUNCH: {
        if (TXASKTEXT(("Give col codes for $" + location).c_str(), &reply, 2000) != 0) return Cancelled();
        std::vector<int> rows;
        if (const int n = AcceptPunches(TrimUpper(reply), &rows)) {
            Reject(n);
            return 0;
        }
        tx->listA.assign(rows.begin(), rows.end());
        tx->nListACount = (int32_t)rows.size();
        tx->nVarFirst = first;
        break;
    }
    case SK_COLTEXT: {
        if (TXASKTEXT(("Give field values for $" + location).c_str(), &reply, 2000) != 0) return Cancelled();
        reply = TrimUpper(reply);
        if ((int32_t)reply.size() > last - first + 1) {
            LogErrorCL(lpads, 188, nullptr, 0);
            d.state = 2;
            return 0;
        }
        wcsncpy(tx->text1, reply.c_str(), TX_TEXT1 - 1);
        tx->text1[TX_TEXT1 - 1] = 0;
        tx->nVarFirst = first;
        tx->nVarLast = last;
        break;
    }
    case SK_REAL: {
        double value = 0;
        if (TXASKREAL(("Give value for wvar $" + name).c_str(), &value) != 0) return Cancelled();
        tx->dR = value;
        break;
    }
    case SK_MULTI: {
        ListResponses(tx);
        if (TXASKTEXT(("Give response letter(s) for mvar $" + name).c_str(), &reply, 2000) != 0)
            return Cancelled();
        std::vector<int> codes;
        if (const int n = AcceptLetters(TrimUpper(reply), tx->nVarCount, &codes)) {
            Reject(n);
            return 0;
        }
        tx->listA.assign(codes.begin(), codes.end());
        tx->nListACount = (int32_t)codes.size();
        break;
    }
    default: { // text
        if (TXASKTEXT(("Give text for cvar $" + name).c_str(), &reply, tx->nVarCount) != 0)
            return Cancelled();
        wcsncpy(tx->text1, reply.c_str(), TX_TEXT1 - 1);
        tx->text1[TX_TEXT1 - 1] = 0;
        break;
    }
    }
    TXSTV();
    return 0;
}

// The current record as the hold commands see it.
HoldRecord CurrentRecord(TXCOMM* tx) {
    HoldRecord r;
    r.cards = tx->sh.nRecordMode == RECORD_CARDS;
    r.cardWidth = lpads->nCardCols >= 10 ? lpads->nCardCols : 80;
    r.cardCount = tx->nRawCols / 100;
    r.length = tx->nRawCols;
    for (int i = 0; i < tx->nSerialCount && i < ICF_SERIAL_COLUMNS; ++i)
        r.rColumns.push_back(tx->serialCols[i]);
    for (int i = 0; i < tx->nCardCols && i < ICF_CARD_COLUMNS; ++i)
        r.cColumns.push_back(tx->cardCols[i]);
    r.get = [tx](int32_t c) -> uint16_t {
        if (tx->lpRaw == nullptr || c < 1 || c > tx->nRawCols) return 0;
        if (tx->nRecordKind == RK_PUNCH) return tx->lpRaw[c];
        const unsigned ch = tx->nRecordKind == RK_WIDE ? tx->lpRaw[c] : (uint8_t)((char*)tx->lpRaw)[c];
        return ch < 256 ? kPunchCode[ch] : 0;
    };
    r.set = [tx](int32_t c, uint16_t code) {
        if (tx->lpRaw == nullptr || c < 1 || c > tx->nRawCols) return false;
        if (tx->nRecordKind == RK_PUNCH) {
            tx->lpRaw[c] = code;
            return true;
        }
        const char ch = code == 0 ? ' ' : lpads->cPunchInverse[(code >> 4) & 0xFFF];
        if (ch == 0 || kPunchCode[(uint8_t)ch] != code) return false;
        if (tx->nRecordKind == RK_WIDE)
            tx->lpRaw[c] = (uint8_t)ch;
        else
            ((char*)tx->lpRaw)[c] = ch;
        return true;
    };
    r.character = [](uint16_t code) -> wchar_t {
        const char ch = lpads->cPunchInverse[(code >> 4) & 0xFFF];
        return ch != 0 ? (wchar_t)(uint8_t)ch : L'?';
    };
    r.showVariable = [tx](const std::wstring& name) {
        const std::string wanted = Narrow(name);
        for (size_t v = 0; v < tx->vars.size(); ++v) {
            if (_stricmp(tx->vars[v].cName, wanted.c_str()) != 0) continue;
            txLoadVar((int)v + 1);
            tx->nLineLength = 0;
            TXSHOWVAR(true, 0);
            TXDISPLAYLINE(std::wstring(tx->lpLine, (size_t)tx->nLineLength).c_str());
            tx->nLineLength = 0;
            tx->lpLine[0] = 0;
            return true;
        }
        return false;
    };
    return r;
}

int HoldEditor(TXCOMM* tx) {
    Display& d = D();
    if (d.stageOf != tx || d.stage != tx->nStage) {
        TxHoldReset();
        d.stageOf = tx;
        d.stage = tx->nStage;
    }
    for (;;) {
        TXDISPLAYOPEN();
        d.state = 1;
        HoldRecord record = CurrentRecord(tx);
        std::wstring reply;
        const std::string prompt =
            "Enter hold command, current data location is $" + Narrow(HoldLocationText(record, d.at));
        if (TXASKTEXT(prompt.c_str(), &reply, 2000) != 0) return Cancelled();
        reply = TrimUpper(reply);
        reply.erase(0, reply.find_first_not_of(L' ') == std::wstring::npos ? reply.size()
                                                                           : reply.find_first_not_of(L' '));
        if (reply.empty()) {
            d.state = 2;
            return 0;
        }
        const HoldOutcome o = HoldCommandLine(reply, record, d.at, tx->nCheckpoint != 0);
        for (const std::wstring& line : o.shown)
            TXDISPLAYLINE(line.c_str());
        if (o.message != 0) {
            LogErrorCL(lpads, o.message, o.messageText.c_str(), (int)o.messageText.size());
            d.state = 1;
            return 0;
        }
        d.state = o.state;
        if (o.finish) d.state = lpads->bIntEd || lpads->bInteractive ? 4 : 6;
        if (o.toCheckpoint) tx->nPos = tx->nCheckpoint;
        if (!o.confirm) return 0;
        int32_t answer = 0;
        const int asked = TXASKYESNO("Proceed with requested action?", &answer);
        if (asked != 0 && D().unshown) return Cancelled();
        if (asked == 0 && answer == 1) {
            if (o.finish) EndHolds();
            return 0;
        }
        d.at.card = 0;
    }
}

} // namespace

int TXHOLD(int kind, int32_t first, int32_t last) {
    TXCOMM* tx = TxComm();
    if (kind == 4) return Reply(tx);
    if (kind == 5) return Accept(tx, first, last);
    return HoldEditor(tx);
}

int TxHoldState() {
    return D().state;
}

void TxHoldReset() {
    TXCOMM* tx = TxComm();
    D().at = tx != nullptr && tx->sh.nRecordMode == RECORD_CARDS ? HoldLocation{1, 1} : HoldLocation{0, 1};
    D().state = 3;
}
