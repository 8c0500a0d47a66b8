// The data window's child controls, fonts, status rows and toolbar, placed from the fonts' text
// metrics and the system metrics.
#include "datawindow/layout.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "common/messages.h"
#include "common/toolbar_buttons.h"
#include "datawindow/entry/entry_texts.h"
#include "datawindow/window_state.h"
#include "routing/conditions_eval.h"
#include "datawindow_ids.h"
#include "common/program.h"
#include "shell_ids.h"
#include "telephone/call_state.h"

namespace {

// Builds the data window's controls and works out where each one goes. Controls are created
// without a size; StatusBarLayout and DataWindowLayout place them later from the text metrics
// taken when the fonts are made, so fonts come first, then controls, then layout. DataWindowLayout
// relies on the status height from StatusBarLayout and leaves the panel and response area
// positions in the window state, where the keypad and paging button layouts pick them up. The
// small helpers skip null handles, so a control that failed to be created or is already destroyed
// does not stop the rest.
HINSTANCE InstanceOf(HWND hwnd) {
    HINSTANCE h = (HINSTANCE)GetWindowLongPtrW(hwnd, GWLP_HINSTANCE);
    return h ? h : GetModuleHandleW(nullptr);
}

std::wstring Wide(const char* text) {
    // The length -1 makes the count include the terminating zero, which the resize below takes off
    // again. A failed conversion gives an empty string.
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring w(n > 0 ? n : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, w.data(), n);
    w.resize(wcslen(w.c_str()));
    return w;
}

void SetFont(HWND control, HFONT font) {
    if (control != nullptr && font != nullptr) SendMessageW(control, WM_SETFONT, (WPARAM)font, TRUE);
}

// Created without size or position; DataWindowLayout supplies them. For a child window the menu
// argument carries the control id.
HWND Child(HWND hwnd, const wchar_t* cls, DWORD style, int id, HFONT font) {
    HWND c = CreateWindowExW(0, cls, L"", WS_CHILD | style, 0, 0, 0, 0, hwnd, (HMENU)(INT_PTR)id,
                             InstanceOf(hwnd), nullptr);
    SetFont(c, font);
    return c;
}

// In a small window the subtractions of the layout can go below zero; such a size becomes 0.
void Place(HWND control, int x, int y, int w, int h) {
    if (control != nullptr) MoveWindow(control, x, y, std::max(w, 0), std::max(h, 0), TRUE);
}

void Show(HWND control, bool show) {
    if (control != nullptr) ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

// Clearing the handle lets the null tests elsewhere skip this control and makes a second call do
// nothing.
void Destroy(HWND* control) {
    if (*control != nullptr) DestroyWindow(*control);
    *control = nullptr;
}

// The system metrics the layout works from.
void TakeSystemMetrics(DataWindowState* st) {
    st->nGapY = 2;
    st->nGapX = 4;
    st->nScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    // Doubled because a frame takes up room on both sides of a control.
    st->nFrameWidth2 = 2 * GetSystemMetrics(SM_CXFRAME);
    st->nFrameHeight2 = 2 * GetSystemMetrics(SM_CYFRAME);
}

void MeasureFont(DataWindowState* st, int which) {
    HDC hdc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(hdc, st->hFont[which]);
    GetTextMetricsW(hdc, &st->tmFont[which]);
    // The former font goes back in before the release, so that the measured font is no longer
    // selected in a device context and can be deleted later.
    SelectObject(hdc, old);
    ReleaseDC(nullptr, hdc);
}

int LineHeight(const TEXTMETRICW& tm) {
    return tm.tmHeight + tm.tmExternalLeading;
}

// Status fields by row (bottom, middle, top) and column.
HWND StatusField(DataWindowState* st, int row, int column) {
    // Four fields to a row, with row 0 at the bottom: row 1, column 2 is field 1 * 4 + 2 = 6.
    return st->hwndStatus[row * 4 + column];
}

} // namespace

void CreateDataWindow(HWND hwndOwner, int startMode) {
    static int nStartModeParam; // read by the window's WM_CREATE
    nStartModeParam = startMode;
    HWND hwnd = CreateWindowExA(0, CLASS_DATA_WINDOW, "ZARPO Data",
                                WS_POPUP | WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MAXIMIZE, 4, 4, 630, 460,
                                hwndOwner, nullptr, shell.hInstShell, &nStartModeParam);
    if (hwnd == nullptr) MessageShow(hwndOwner, 118, MB_OK | MB_ICONEXCLAMATION);
}

// The button is created hidden, so whoever needs it has to show it as well as place it. Null is
// returned after the error message.
HWND CreateButton(HWND hwnd, DDS* dds, int id, const char* text) {
    DataWindowState* st = DataWindowOf(dds);
    HWND b = CreateWindowExW(0, L"BUTTON", Wide(text).c_str(), WS_CHILD | BS_PUSHBUTTON, 0, 0, 0, 0, hwnd,
                             (HMENU)(INT_PTR)id, InstanceOf(hwnd), nullptr);
    if (b == nullptr) {
        MessageShowText(hwnd, 102, "CreateButton", MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    SetFont(b, st->hFont[DWFONT_INFO]);
    return b;
}

// Unlike the buttons these fields are visible from the start. SS_NOPREFIX shows an "&" in a text
// as it is instead of underlining the next letter.
HWND CreateStatic(HWND hwnd, DDS* dds, DWORD extraStyle) {
    DataWindowState* st = DataWindowOf(dds);
    HWND s = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_SUNKEN | SS_NOPREFIX | extraStyle,
                             0, 0, 0, 0, hwnd, (HMENU)(INT_PTR)-1, InstanceOf(hwnd), nullptr);
    if (s == nullptr) {
        MessageShowText(hwnd, 102, "CreateStatic", MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    SetFont(s, st->hFont[DWFONT_INFO]);
    return s;
}

int CreateDataWindowFonts(HWND, DDS* dds) {
    DataWindowState* st = DataWindowOf(dds);
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0)) {
        // Systems before the padded border take the shorter record.
        ncm = {};
        // The size field tells Windows which form of the record is meant, so it has to end just
        // before the member that older systems do not know.
        ncm.cbSize = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0);
    }
    // Owned by the window state and deleted in DeleteDataWindowFonts together with the fonts.
    st->hbrWindow = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    HDC hdc = GetDC(nullptr);
    st->nPixelsPerInchY = GetDeviceCaps(hdc, LOGPIXELSY);
    ReleaseDC(nullptr, hdc);
    st->crQuestion = st->crQuestionWork = GetSysColor(COLOR_WINDOWTEXT);

    st->lfFont[DWFONT_CAPTION] = ncm.lfCaptionFont;
    st->lfFont[DWFONT_QUESTION] = ncm.lfMessageFont;
    st->lfFont[DWFONT_RESPONSE] = ncm.lfMenuFont;
    st->lfFont[DWFONT_INFO] = ncm.lfStatusFont;
    // Each font is measured as soon as it exists, since the layout functions read tmFont and not
    // the font itself. lfWork starts as a copy of the font in use.
    for (int f = 0; f < DWFONT_COUNT; ++f) {
        st->lfWork[f] = st->lfFont[f];
        st->hFont[f] = CreateFontIndirectW(&st->lfFont[f]);
        MeasureFont(st, f);
    }
    TakeSystemMetrics(st);
    return 0;
}

namespace {
// The record-lock field of the top status row.
void LockStatusShow(DDS* dds, const char* text) {
    // The field is null once DestroyStatusControls has run, and a lock message arriving then is
    // dropped.
    HWND field = DataWindowOf(dds)->hwndStatus[STATUS_LOCK];
    if (field != nullptr) SetWindowTextA(field, text);
}
} // namespace

int CreateStatusControls(HWND hwnd, DDS* dds) {
    DataWindowState* st = DataWindowOf(dds);
    for (int i = 0; i < STATUS_COUNT; ++i)
        st->hwndStatus[i] = CreateStatic(hwnd, dds, SS_LEFTNOWORDWRAP);
    // The session reports lock changes through this pointer, so it is set after the fields have
    // been created.
    dds->pfnLockShown = LockStatusShow;
    return 0;
}

namespace {
// The entry list control: one owner-drawn row per item row, the item as its data.
void EntryListShow(DDS* dds) {
    HWND list = DataWindowOf(dds)->hwndNameList;
    if (list == nullptr) return;
    // Redrawing is off during the refill so that the list does not repaint for each row. Switching
    // it on again paints nothing by itself, hence the InvalidateRect at the end.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // The list is owner-drawn and has no LBS_HASSTRINGS, so the value passed as text is kept as
    // the row's data.
    for (int32_t item : RoutingOf(dds)->rows)
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)item);
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}
} // namespace

int CreatePanelControls(HWND hwnd, DDS* dds) {
    DataWindowState* st = DataWindowOf(dds);
    HFONT response = st->hFont[DWFONT_RESPONSE], question = st->hFont[DWFONT_QUESTION],
          info = st->hFont[DWFONT_INFO];
    const DWORD list = WS_VSCROLL | WS_BORDER | LBS_OWNERDRAWVARIABLE | LBS_WANTKEYBOARDINPUT |
                       LBS_NOINTEGRALHEIGHT | LBS_NOTIFY;
    st->hwndNameList = Child(hwnd, L"LISTBOX", WS_VISIBLE | list, IDDE_NAMELIST, response);
    // From here on a change of the rows refills the list through EntryListShow.
    RoutingOf(dds)->pfnRowsChanged = EntryListShow;
    st->hwndQuestion = Child(hwnd, L"EDIT", WS_VISIBLE | WS_BORDER | ES_MULTILINE, IDDE_QUESTION, question);
    st->hwndMultiFlag =
        Child(hwnd, L"STATIC", WS_VISIBLE | SS_SUNKEN | SS_CENTER | SS_NOPREFIX, IDDE_MULTIFLAG, response);
    // The controls created without WS_VISIBLE, here and below, stay hidden until something shows
    // them.
    st->hwndPuncher = Child(hwnd, L"EDIT", WS_BORDER | ES_MULTILINE, IDDE_PUNCHER, response);
    st->hwndRespList = Child(hwnd, L"LISTBOX", WS_VISIBLE | list | LBS_MULTIPLESEL | LBS_USETABSTOPS,
                             IDDE_RESPLIST, response);
    // The history list lacks the owner-draw style of the other two, so it keeps and draws its own
    // strings, with tab stops for columns.
    st->hwndHistory = Child(hwnd, L"LISTBOX",
                            WS_VSCROLL | WS_BORDER | LBS_USETABSTOPS | LBS_WANTKEYBOARDINPUT |
                                LBS_NOINTEGRALHEIGHT | LBS_NOTIFY,
                            IDDE_HISTORY, info);
    st->hwndRespEdit = Child(hwnd, L"EDIT", WS_BORDER | ES_AUTOHSCROLL, IDDE_RESPEDIT, response);
    st->hwndRespVerb = Child(hwnd, L"EDIT", WS_VSCROLL | WS_BORDER | ES_MULTILINE, IDDE_RESPVERB, response);
    // A missing control is reported, but the rest is still created.
    for (HWND c : {st->hwndNameList, st->hwndQuestion, st->hwndMultiFlag, st->hwndPuncher, st->hwndRespList,
                   st->hwndHistory, st->hwndRespEdit, st->hwndRespVerb})
        if (c == nullptr) MessageShowText(hwnd, 102, "CreatePanelControls", MB_OK | MB_ICONEXCLAMATION);

    // List box tab stops count in quarters of an average character width, so 20 is about five
    // characters.
    int respStops[1] = {20};
    int historyStops[5] = {50, 60, 70, 80, 90};
    if (st->hwndRespList) SendMessageW(st->hwndRespList, LB_SETTABSTOPS, 1, (LPARAM)respStops);
    if (st->hwndHistory) SendMessageW(st->hwndHistory, LB_SETTABSTOPS, 5, (LPARAM)historyStops);

    st->hwndMoveUp = CreateButton(hwnd, dds, IDDE_MOVEUP, "Up");
    st->hwndMoveDown = CreateButton(hwnd, dds, IDDE_MOVEDOWN, "Down");
    st->hwndMoveLast = CreateButton(hwnd, dds, IDDE_MOVELAST, "Next");
    st->hwndEmpty = CreateButton(hwnd, dds, IDDE_EMPTY, "None");
    st->hwndHangUp = CreateButton(hwnd, dds, IDDE_MAINHANGUP, "Hang up");
    st->hwndRedial = CreateButton(hwnd, dds, IDDE_MAINREDIAL, "Redial");
    // Relies on the ids of the ten digit buttons following each other from IDDE_NUMBER0.
    for (int d = 0; d < 10; ++d) {
        char text[2] = {(char)('0' + d), 0};
        st->hwndNumber[d] = CreateButton(hwnd, dds, IDDE_NUMBER0 + d, text);
    }
    st->hwndNumberDot = CreateButton(hwnd, dds, IDDE_NUMBERDOT, ".");
    st->hwndNumberClear = CreateButton(hwnd, dds, IDDE_NUMBERCLEAR, "Clear");
    st->hwndPageUp = CreateButton(hwnd, dds, IDDE_PAGEUP, "Pg Up");
    st->hwndPageDown = CreateButton(hwnd, dds, IDDE_PAGEDOWN, "Pg Dn");
    st->hwndHome = CreateButton(hwnd, dds, IDDE_HOME, "Home");
    st->hwndEnd = CreateButton(hwnd, dds, IDDE_END, "End");
    Show(st->hwndMoveUp, true);
    Show(st->hwndMoveDown, true);
    Show(st->hwndMoveLast, true);
    // These two are shown only while the dialler is in use; DataWindowLayout leaves room for them
    // in the button column under the same condition.
    Show(st->hwndHangUp, CallFlowOf(dds)->bDiallerInUse);
    Show(st->hwndRedial, CallFlowOf(dds)->bDiallerInUse);
    return 0;
}

int CreateDataToolbar(HWND hwnd, DDS* dds) {
    DataWindowState* st = DataWindowOf(dds);
    // The toolbar window class has to be registered before a toolbar can be created.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    // Image, command; -1 stands for a separator.
    static const int kButtons[][2] = {
        {-1, 0},
        {0, IDTB_UPLIST},
        {1, IDTB_DOWNLIST},
        {-1, 0},
        {2, IDTB_ADD},
        {3, IDTB_VERIFY},
        {4, IDTB_UPDATE},
        {-1, 0},
        {5, IDTB_MOVEUP},
        {6, IDTB_MOVEDOWN},
        {7, IDTB_MOVELAST},
        {-1, 0},
        {8, IDTB_SAVE},
        {-1, 0},
        {9, IDTB_ABANDON},
        {-1, 0},
        {10, IDTB_OPTIONS},
        {-1, 0},
        {11, IDTB_HELPINPUT},
        {12, IDTB_HELPMENU},
    };
    // A constant expression, which lets it size the array below; a new row in the table needs no
    // other change here.
    const int n = (int)(sizeof kButtons / sizeof kButtons[0]);
    TBBUTTON buttons[n];
    for (int i = 0; i < n; ++i)
        buttons[i] = ToolbarButton(kButtons[i][0], kButtons[i][1]);
    st->hwndToolbar =
        CreateToolbarEx(hwnd, WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | TBSTYLE_WRAPABLE, 0, 20,
                        InstanceOf(hwnd), IDR_ZARDATA, buttons, n, 24, 22, 18, 16, sizeof(TBBUTTON));
    if (st->hwndToolbar == nullptr) {
        MessageShowText(hwnd, 102, "CreateDataToolbar", MB_OK | MB_ICONEXCLAMATION);
        // Failure also returns 0. The window then works without a toolbar, because
        // DataWindowLayout tests the handle.
        return 0;
    }
    SendMessageW(st->hwndToolbar, TB_SETBITMAPSIZE, 0, MAKELPARAM(18, 16));
    SendMessageW(st->hwndToolbar, TB_AUTOSIZE, 0, 0);
    return 0;
}

// Controls keep just the font handle they were given, so when hFont gets new fonts this has to run
// for them to be used. The groups match the fonts given at creation.
int SetDataWindowFonts(HWND, DDS* dds) {
    DataWindowState* st = DataWindowOf(dds);
    HFONT response = st->hFont[DWFONT_RESPONSE], info = st->hFont[DWFONT_INFO];
    SetFont(st->hwndQuestion, st->hFont[DWFONT_QUESTION]);
    for (HWND c : {st->hwndNameList, st->hwndMultiFlag, st->hwndPuncher, st->hwndRespList, st->hwndRespEdit,
                   st->hwndRespVerb})
        SetFont(c, response);
    for (HWND c : {st->hwndHistory, st->hwndMoveUp, st->hwndMoveDown, st->hwndMoveLast, st->hwndEmpty,
                   st->hwndHangUp, st->hwndRedial, st->hwndNumberDot, st->hwndNumberClear, st->hwndPageUp,
                   st->hwndPageDown, st->hwndHome, st->hwndEnd})
        SetFont(c, info);
    for (HWND c : st->hwndNumber)
        SetFont(c, info);
    for (HWND c : st->hwndStatus)
        SetFont(c, info);
    // The picker is not created with the panel controls and may be missing; SetFont skips it then.
    SetFont(st->hwndPicker, st->hFont[DWFONT_CAPTION]);
    return 0;
}

int StatusBarLayout(HWND hwnd, DDS* dds) {
    DataWindowState* st = DataWindowOf(dds);
    TakeSystemMetrics(st);
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Text height plus the border above and below.
    const int h = LineHeight(st->tmFont[DWFONT_INFO]) + 2 * GetSystemMetrics(SM_CYBORDER);
    st->nStatusRowHeight = h;
    const int w25 = FieldPixelWidth(dds, 25), w17 = FieldPixelWidth(dds, 17);
    // The middle row is shown only while data is open; without it the top row moves down into its
    // place.
    const bool middle = dds->bDataOpen != 0;

    // Rows are placed from the bottom up, the first one ending 2 pixels above the window's lower
    // edge.
    int y = rc.bottom - 2 - h;
    int top = y;
    for (int row = 0; row < 3; ++row) {
        bool shown = row != 1 || middle;
        if (shown) {
            int x = 6;
            const int widths[3] = {w25, w17, w17};
            for (int c = 0; c < 3; ++c) {
                Place(StatusField(st, row, c), x, y, widths[c], h);
                x += widths[c] + 4;
            }
            // The fourth field takes what is left. With a client width of 800 and fields of 200,
            // 150 and 150, x reaches 518 and the field gets 800 - 6 - 518 = 276.
            Place(StatusField(st, row, 3), x, y, rc.right - 6 - x, h);
            top = y;
            y -= h + 2;
        }
        for (int c = 0; c < 4; ++c)
            Show(StatusField(st, row, c), shown);
    }
    // top is the y of the highest row shown. With a client height of 600 and rows of 20, three
    // rows end at y 534 and give 68; without the middle one it is 556 and gives 46.
    st->nStatusHeight = rc.bottom - top + 2;
    return 0;
}

// Works from top to bottom and left to right: each part placed moves nPanelTop, nPanelLeft or a y
// value on for the next. nStatusHeight must already be known, as StatusBarLayout is called here
// just when the menu changes.
int DataWindowLayout(HWND hwnd, DDS* dds) {
    DataWindowState* st = DataWindowOf(dds);
    TakeSystemMetrics(st);
    // The menu changes the client area: the status rows follow it.
    HMENU menu = dds->bMenu ? st->hMenu : nullptr;
    // Tested first because setting the menu resizes the client area; it is touched only when it
    // really differs.
    if (GetMenu(hwnd) != menu) {
        SetMenu(hwnd, menu);
        StatusBarLayout(hwnd, dds);
    }
    // Stays 0 for a hidden or missing toolbar, so the panel then starts near the top of the client
    // area.
    st->nToolbarHeight = 0;
    if (st->hwndToolbar != nullptr) {
        if (dds->bToolbar) {
            ShowWindow(st->hwndToolbar, SW_SHOW);
            // The toolbar fits itself to the window first and is measured afterwards, since it may
            // wrap to more than one row.
            SendMessageW(st->hwndToolbar, TB_AUTOSIZE, 0, 0);
            RECT tr;
            GetWindowRect(st->hwndToolbar, &tr);
            st->nToolbarHeight = tr.bottom - tr.top;
        } else {
            ShowWindow(st->hwndToolbar, SW_HIDE);
        }
    }
    RECT rc;
    GetClientRect(hwnd, &rc);
    const TEXTMETRICW& tmInfo = st->tmFont[DWFONT_INFO];
    const TEXTMETRICW& tmQuestion = st->tmFont[DWFONT_QUESTION];
    const TEXTMETRICW& tmResponse = st->tmFont[DWFONT_RESPONSE];
    const int frameH = st->nFrameHeight2 / 2;

    st->nPanelTop = st->nToolbarHeight + 4;
    const int available = rc.bottom - st->nStatusHeight - st->nPanelTop;

    // Entry list at the left.
    const int listWidth =
        5 * (tmInfo.tmMaxCharWidth + tmInfo.tmAveCharWidth) + st->nScrollWidth + st->nFrameWidth2;
    // Placed even when hidden; only nPanelLeft depends on whether it is shown.
    Place(st->hwndNameList, 6, st->nPanelTop, listWidth, available);
    const bool listShown = dds->bShowList || CallFlowOf(dds)->bTrellanSent;
    Show(st->hwndNameList, listShown);
    st->nPanelLeft = listShown ? 6 + listWidth + 4 : 6;

    // Button column.
    st->nButtonWidth = st->nFrameWidth2 + 6 * tmInfo.tmAveCharWidth;
    st->nButtonHeight = LineHeight(tmInfo) + st->nFrameHeight2;
    const bool mouse = dds->bUpDown != 0;
    // The column's x is saved before nPanelLeft moves past the buttons.
    const int columnX = st->nPanelLeft;
    if (mouse) st->nPanelLeft += st->nButtonWidth + 4;

    st->nPanelWidth = rc.right - st->nPanelLeft - 6;
    // The history takes the last quarter. With a panel of 800 the response area gets 600 and,
    // after the gap of 4, the history 196.
    st->nResponseWidth = dds->bHistory ? st->nPanelWidth * 3 / 4 : st->nPanelWidth;

    // Question area: room for 500 characters, at most half the height, at least four information lines.
    const int perLine = std::max(1, st->nPanelWidth / std::max(1, (int)tmQuestion.tmAveCharWidth));
    // Rounds up: with 80 characters to a line, (500 + 79) / 80 = 7 lines.
    const int lines = (500 + perLine - 1) / perLine;
    int question = std::min(available / 2, lines * LineHeight(tmQuestion) + st->nFrameHeight2);
    // The minimum is applied after the cap, so in a low window the question may take more than
    // half the height.
    question = std::max(question, 4 * frameH + 4 * LineHeight(tmInfo) + 2);
    // Up and Down share the question's height with 2 pixels between them, so the height is rounded
    // to twice half plus 2: 121 gives a half of 60 and a height of 122.
    const int half = (question - 1) / 2;
    st->nQuestionHeight = 2 * half + 2;
    Place(st->hwndQuestion, st->nPanelLeft, st->nPanelTop, st->nPanelWidth, st->nQuestionHeight);

    // Instruction line.
    st->nResponseRowHeight = LineHeight(tmResponse);
    st->nKeyColumn = 2 * (tmResponse.tmAveCharWidth + tmResponse.tmMaxCharWidth);
    const int lineY = st->nPanelTop + st->nQuestionHeight + 2;
    const int lineH = st->nResponseRowHeight + st->nFrameHeight2;
    // With the button column the flag moves into it and the instruction gets the whole panel
    // width; otherwise the two share the line.
    if (mouse) {
        Place(st->hwndPuncher, st->nPanelLeft, lineY, st->nPanelWidth, lineH);
        Place(st->hwndMultiFlag, columnX, lineY, st->nButtonWidth, lineH);
    } else {
        Place(st->hwndMultiFlag, st->nPanelLeft, lineY, st->nButtonWidth, lineH);
        Place(st->hwndPuncher, st->nPanelLeft + st->nButtonWidth + 4, lineY,
              st->nPanelWidth - st->nButtonWidth - 4, lineH);
    }

    // Response area and history.
    st->nResponseTop = lineY + lineH + 2;
    // Leaves one button height and a gap of 2 below the list. PagingButtonsLayout puts its row
    // there, ending just above the status area.
    st->nResponseListHeight = rc.bottom - st->nResponseTop - st->nButtonHeight - st->nStatusHeight - 2;
    // The list and the two edits share one place, as an entry uses one of them according to its
    // value type. The single-line edit gets the height of one row.
    Place(st->hwndRespList, st->nPanelLeft, st->nResponseTop, st->nResponseWidth, st->nResponseListHeight);
    Place(st->hwndRespEdit, st->nPanelLeft, st->nResponseTop, st->nResponseWidth, lineH);
    Place(st->hwndRespVerb, st->nPanelLeft, st->nResponseTop, st->nResponseWidth, st->nResponseListHeight);
    const int historyX = st->nPanelLeft + st->nResponseWidth + 4;
    // Without the history the response area is as wide as the panel, this width comes to -4, and
    // Place makes it 0.
    Place(st->hwndHistory, historyX, st->nResponseTop, st->nPanelLeft + st->nPanelWidth - historyX,
          st->nResponseListHeight);
    Show(st->hwndHistory, dds->bHistory != 0);

    // Mouse buttons.
    if (mouse) {
        const int step = st->nButtonHeight + 2;
        Place(st->hwndMoveUp, columnX, st->nPanelTop, st->nButtonWidth, half);
        Place(st->hwndMoveDown, columnX, st->nPanelTop + half + 2, st->nButtonWidth, half);
        // The last button gives up two steps for Hang up and Redial. With a list height of 300 and
        // a step of 26 it is 248 high, and the buttons start at 250, 276 and 302 below the
        // response top, so Redial ends level with the paging row.
        int nextH = st->nResponseListHeight - (CallFlowOf(dds)->bDiallerInUse ? 2 * step : 0);
        Place(st->hwndMoveLast, columnX, st->nResponseTop, st->nButtonWidth, nextH);
        int y = st->nResponseTop + nextH + 2;
        Place(st->hwndEmpty, columnX, y, st->nButtonWidth, st->nButtonHeight);
        if (CallFlowOf(dds)->bDiallerInUse) {
            Place(st->hwndHangUp, columnX, y + step, st->nButtonWidth, st->nButtonHeight);
            Place(st->hwndRedial, columnX, y + 2 * step, st->nButtonWidth, st->nButtonHeight);
        }
    } else {
        // With the mouse column this button is placed but not shown here; without it, it is
        // hidden.
        Show(st->hwndEmpty, false);
    }
    Show(st->hwndMoveUp, mouse);
    Show(st->hwndMoveDown, mouse);
    Show(st->hwndMoveLast, mouse);

    if (st->hwndNameList != nullptr) InvalidateRect(st->hwndNameList, nullptr, TRUE);
    return 0;
}

// Uses nPanelLeft and nResponseTop, so DataWindowLayout must have run before the keypad is shown,
// and again after a resize.
int KeypadLayout(HWND, DDS* dds, int show) {
    DataWindowState* st = DataWindowOf(dds);
    if (!show) {
        for (HWND c : st->hwndNumber)
            Show(c, false);
        Show(st->hwndNumberDot, false);
        Show(st->hwndNumberClear, false);
        st->bKeypadShown = 0;
        return 0;
    }
    const int x = st->nPanelLeft + 40, y = st->nResponseTop + 40;
    for (int d = 1; d <= 9; ++d) {
        // Ordered like a numeric keypad, with 7 8 9 at the top: digit 1 gives column 0, row 2;
        // digit 5 gives column 1, row 1; digit 9 gives column 2, row 0.
        int column = (d - 1) % 3, row = 2 - (d - 1) / 3;
        Place(st->hwndNumber[d], x + 30 * column, y + 30 * row, 25, 25);
        Show(st->hwndNumber[d], true);
    }
    // One row below the digits, 40 + 3 * 30 = 130. The width of 55 spans two keys of 25 and the
    // gap of 5.
    Place(st->hwndNumber[0], x, st->nResponseTop + 130, 55, 25);
    Show(st->hwndNumber[0], true);
    Place(st->hwndNumberDot, st->nPanelLeft + 100, st->nResponseTop + 130, 25, 25);
    // A decimal point makes sense for real numbers only. The current type must be set before the
    // keypad is laid out.
    Show(st->hwndNumberDot, st->nCurrentType == VALUE_REAL);
    Place(st->hwndNumberClear, x, st->nResponseTop + 160, 85, 25);
    Show(st->hwndNumberClear, true);
    st->bKeypadShown = 1;
    return 0;
}

int PagingButtonsLayout(HWND, DDS* dds, int show) {
    DataWindowState* st = DataWindowOf(dds);
    HWND order[4] = {st->hwndHome, st->hwndPageUp, st->hwndPageDown, st->hwndEnd};
    // A request to show is also turned down while the list fits its area, so bListOverflow has to
    // be up to date before this call.
    if (!show || !st->bListOverflow) {
        for (HWND c : order)
            Show(c, false);
        st->bPagingShown = 0;
        return 0;
    }
    const int w = st->nFrameWidth2 + 6 * st->tmFont[DWFONT_INFO].tmAveCharWidth;
    // The row ends left of the list's scroll bar and frame.
    const int right = st->nPanelLeft + st->nResponseWidth - st->nScrollWidth - st->nFrameWidth2;
    const int y = st->nResponseTop + st->nResponseListHeight + 2;
    // Goes back from the right edge by four buttons and three gaps. With right at 600 and a width
    // of 50, x starts at 388 and the last button ends at 600.
    int x = right - 4 * w - 3 * 4;
    for (HWND c : order) {
        Place(c, x, y, w, st->nButtonHeight);
        Show(c, true);
        x += w + 4;
    }
    st->bPagingShown = 1;
    return 0;
}

int DestroyPanelControls(HWND, DDS* dds) {
    DataWindowState* st = DataWindowOf(dds);
    for (HWND* c :
         {&st->hwndNameList,    &st->hwndQuestion, &st->hwndMultiFlag, &st->hwndPuncher, &st->hwndRespList,
          &st->hwndHistory,     &st->hwndRespEdit, &st->hwndRespVerb,  &st->hwndMoveUp,  &st->hwndMoveDown,
          &st->hwndMoveLast,    &st->hwndEmpty,    &st->hwndHangUp,    &st->hwndRedial,  &st->hwndNumberDot,
          &st->hwndNumberClear, &st->hwndPageUp,   &st->hwndPageDown,  &st->hwndHome,    &st->hwndEnd,
          &st->hwndToolbar})
        Destroy(c);
    for (HWND& c : st->hwndNumber)
        Destroy(&c);
    // The keypad and paging buttons are gone, so neither may still count as shown.
    st->bKeypadShown = st->bPagingShown = 0;
    return 0;
}

int DestroyStatusControls(HWND, DDS* dds) {
    DataWindowState* st = DataWindowOf(dds);
    for (HWND& c : st->hwndStatus)
        Destroy(&c);
    return 0;
}

// Has to come after the controls using these fonts are destroyed or given others, as a control
// does not own its font.
int DeleteDataWindowFonts(HWND, DDS* dds) {
    DataWindowState* st = DataWindowOf(dds);
    for (HFONT& f : st->hFont) {
        if (f != nullptr) DeleteObject(f);
        f = nullptr;
    }
    // Brushes that were never made are null and skipped. Clearing the pointers lets the function
    // run twice without deleting anything again.
    for (HBRUSH* b :
         {&st->hbrDarkRed, &st->hbrRed, &st->hbrGreen, &st->hbrYellow, &st->hbrWindow, &st->hbrInstruction}) {
        if (*b != nullptr) DeleteObject(*b);
        *b = nullptr;
    }
    return 0;
}

// Pixel width of a status field for about n characters. The division drops its remainder, so the
// result equals a + a % 40 - 4 and is even. For n = 25 with an average width of 7 and a border of
// 1, a is 181, 181 / 40 is 4, and 2 * (181 - 80) - 4 = 198.
int FieldPixelWidth(DDS* dds, int n) {
    int a = n * DataWindowOf(dds)->tmFont[DWFONT_INFO].tmAveCharWidth + 2 * GetSystemMetrics(SM_CXBORDER) + 4;
    return 2 * (a - 20 * (a / 40)) - 4;
}
