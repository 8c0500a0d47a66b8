// The data window's controls, status rows, toolbar and layout, created on a plain window and read back.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datawindow/entry/show_entry.h"
#include "datawindow/layout_support.h"
#include "datawindow_ids.h"
#include "shell/shell.h"
#include "support/box_host.h"
#include "telephone/call_state.h"

using layouttest::Shown;
using layouttest::TestWindow;

namespace {

// The right and bottom edges of a RECT lie just outside it, so the plain difference is the size:
// left 6 and right 106 give 100.
int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}

// The font is compared by handle, so a control passes only if it was given the very font object
// kept in the window state, not one that merely looks the same.
HFONT FontOf(HWND control) {
    return (HFONT)SendMessageA(control, WM_GETFONT, 0, 0);
}

} // namespace

// The expected left edge is built up in the order of the columns: it starts at the margin of 6,
// moves past the entry list if that is shown, then past the button column. The question area and
// nPanelLeft must both end up at the sum, so a column that is hidden but still takes room makes
// the test fail.
TEST(DataWindowLayout, PanelStartsAfterTheShownListToolbarAndButtonColumn) {
    struct Case {
        int list, toolbar, mouse;
    };
    // Five of the eight combinations: nothing, the list alone, toolbar with buttons, everything,
    // and the buttons alone. Each option is therefore met both on and off.
    const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 1}, {0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "list " << c.list << " toolbar " << c.toolbar << " mouse " << c.mouse);
        // A new window for each case keeps positions from the case before out of the comparison.
        // The options have to be set before Layout(), since the rectangles are read only once,
        // after it.
        TestWindow w;
        w.dds->bShowList = c.list;
        w.dds->bToolbar = c.toolbar;
        w.dds->bUpDown = c.mouse;
        w.Layout();
        const DataWindowState* st = w.st;
        RECT question = w.Rect(st->hwndQuestion);
        RECT client = w.Client();

        EXPECT_EQ(Shown(st->hwndToolbar), c.toolbar != 0);
        // The gap of 4 is kept below the toolbar or, without one, below the client area's upper
        // edge. A toolbar ending at 28 puts the panel at 32.
        int top = c.toolbar ? w.Rect(st->hwndToolbar).bottom + 4 : 4;
        EXPECT_EQ(question.top, top);
        EXPECT_EQ(st->nPanelTop, top);

        int left = 6;
        EXPECT_EQ(Shown(st->hwndNameList), c.list != 0);
        if (c.list) {
            RECT list = w.Rect(st->hwndNameList);
            EXPECT_EQ(list.left, 6);
            EXPECT_EQ(list.top, top);
            // From here on left is where the next column has to begin. A list from 6 to 126 moves
            // it to 130, and with the button column shown it moves once more, to 4 past the Up
            // button.
            left = list.right + 4;
        }
        for (HWND b : {st->hwndMoveUp, st->hwndMoveDown, st->hwndMoveLast})
            EXPECT_EQ(Shown(b), c.mouse != 0);
        if (c.mouse) {
            RECT up = w.Rect(st->hwndMoveUp), down = w.Rect(st->hwndMoveDown);
            EXPECT_EQ(up.left, left);
            EXPECT_EQ(up.top, top);
            // Up and Down share the question area's height.
            EXPECT_EQ(down.top, up.bottom + 2);
            // Up starts level with the question and Down ends level with it, with 2 between them,
            // so the two heights and the gap must add up to the question's height exactly, also
            // when that does not halve evenly.
            EXPECT_EQ(down.bottom, question.bottom);
            // The multi-code label sits in the column on the instruction line.
            EXPECT_EQ(w.Rect(st->hwndMultiFlag).left, left);
            EXPECT_EQ(w.Rect(st->hwndPuncher).left, up.right + 4);
            left = up.right + 4;
        } else {
            // Without the button column the multi-code label has no column to sit in. It takes one
            // button width at the start of the puncher's line, and the puncher begins 4 after it.
            // The puncher's right edge stays at the margin, so it gets narrower rather than moving
            // out of the window.
            EXPECT_FALSE(Shown(st->hwndEmpty));
            RECT flag = w.Rect(st->hwndMultiFlag), puncher = w.Rect(st->hwndPuncher);
            EXPECT_EQ(flag.left, left);
            EXPECT_EQ(Width(flag), st->nButtonWidth);
            EXPECT_EQ(puncher.left, flag.right + 4);
            EXPECT_EQ(puncher.right, client.right - 6);
        }
        EXPECT_EQ(question.left, left);
        EXPECT_EQ(st->nPanelLeft, left);
        EXPECT_EQ(question.right, client.right - 6);
    }
}

// The response list, verbatim field and edit field share one width, so the history must narrow the
// three together. Running with the history off as well proves that they get the full panel width
// back.
TEST(DataWindowLayout, HistoryTakesTheLastQuarterOfTheResponseArea) {
    for (int history : {1, 0}) {
        SCOPED_TRACE(history);
        TestWindow w;
        w.dds->bHistory = history;
        w.Layout();
        const DataWindowState* st = w.st;
        RECT question = w.Rect(st->hwndQuestion), resp = w.Rect(st->hwndRespList);
        RECT verb = w.Rect(st->hwndRespVerb), edit = w.Rect(st->hwndRespEdit);
        int panel = Width(question);
        // The multiplication comes before the division, and the order matters to the pixel: a
        // panel of 702 gives 2106 / 4 = 526, while 702 / 4 * 3 would give 525.
        EXPECT_EQ(Width(resp), history ? panel * 3 / 4 : panel);
        EXPECT_EQ(Width(verb), Width(resp));
        EXPECT_EQ(Width(edit), Width(resp));
        EXPECT_EQ(resp.left, question.left);
        EXPECT_EQ(Shown(st->hwndHistory), history != 0);
        if (history) {
            RECT hist = w.Rect(st->hwndHistory);
            // The history fills what is left after the gap, so it absorbs the rounding. With a
            // panel of 702 the responses take 526, the gap 4 and the history 172.
            EXPECT_EQ(hist.left, resp.right + 4);
            EXPECT_EQ(hist.right, question.right);
            EXPECT_EQ(hist.top, resp.top);
            EXPECT_EQ(hist.bottom, resp.bottom);
        }
    }
}

// Follows one vertical chain from the question through the puncher line and the responses to the
// first status row. The expected sizes come from the metrics of the fonts in use, not from fixed
// pixels, so the test holds on systems with other fonts. The narrow window repeats the same checks
// with less room across.
TEST(DataWindowLayout, AreasStackDownToTheStatusRows) {
    for (int width : {900, 420}) {
        SCOPED_TRACE(width);
        TestWindow w(width, 600);
        w.dds->bShowList = 1;
        w.Layout();
        const DataWindowState* st = w.st;
        RECT question = w.Rect(st->hwndQuestion), puncher = w.Rect(st->hwndPuncher);
        RECT resp = w.Rect(st->hwndRespList), list = w.Rect(st->hwndNameList);
        RECT statusTop = w.Rect(st->hwndStatus[STATUS_ENTRY]);
        const TEXTMETRICW& info = st->tmFont[DWFONT_INFO];
        const TEXTMETRICW& response = st->tmFont[DWFONT_RESPONSE];

        EXPECT_EQ(puncher.top, question.bottom + 2);
        // A one-line field is a line of text with its leading, plus nFrameHeight2 for the frame.
        // The edit field below is held to the same height.
        EXPECT_EQ(Height(puncher), response.tmHeight + response.tmExternalLeading + st->nFrameHeight2);
        EXPECT_EQ(resp.top, puncher.bottom + 2);
        EXPECT_EQ(Height(w.Rect(st->hwndRespEdit)), Height(puncher));
        // The entry list runs down to the status rows; the response list leaves a row of buttons.
        EXPECT_EQ(list.bottom, statusTop.top - 2);
        // Read from the bottom up: status rows, gap 2, one button row, gap 2, response list. With
        // the status rows at 500 and buttons 24 high the list must end at 472.
        EXPECT_EQ(resp.bottom + 2 + st->nButtonHeight + 2, statusTop.top);
        EXPECT_EQ(st->nButtonHeight, info.tmHeight + info.tmExternalLeading + st->nFrameHeight2);
        // The question area is an even split plus 2, never above half the available height and never
        // below four frame heights and four information lines.
        int available = list.bottom - list.top;
        // The lower bound outranks the half: in a low window least is more than available / 2, and
        // std::max below then lets the question area take more than half.
        int least = 2 * st->nFrameHeight2 + 4 * (info.tmHeight + info.tmExternalLeading) + 2;
        EXPECT_EQ(Height(question) % 2, 0);
        // The halving rounds down, so the upper bound has 1 of slack. An available height of 401
        // allows up to 201.
        EXPECT_LE(Height(question), std::max(available / 2, least) + 1);
        EXPECT_GE(Height(question), least);
        EXPECT_EQ(st->nKeyColumn, 2 * (response.tmAveCharWidth + response.tmMaxCharWidth));
        // The list is sized by five characters, a scroll bar and two frames. The window's width
        // does not enter into it, so the same value is expected at 900 and at 420.
        EXPECT_EQ(Width(list), 5 * (info.tmMaxCharWidth + info.tmAveCharWidth) +
                                   GetSystemMetrics(SM_CXVSCROLL) + 2 * GetSystemMetrics(SM_CXFRAME));
    }
}

// With the dialler off, None lies in the button row left free under the response list. With it on,
// Next gives up the height of two buttons so that None, Hang up and Redial can stack beneath it.
TEST(DataWindowLayout, ButtonColumnMakesRoomForTheDiallerButtons) {
    for (int dialler : {0, 1}) {
        SCOPED_TRACE(dialler);
        TestWindow w;
        w.dds->bUpDown = 1;
        CallFlowOf(w.dds)->bDiallerInUse = dialler;
        w.Layout();
        const DataWindowState* st = w.st;
        RECT resp = w.Rect(st->hwndRespList), next = w.Rect(st->hwndMoveLast), none = w.Rect(st->hwndEmpty);
        // One step is a button and the gap that follows it. Buttons 24 high make a step of 26, so
        // Next becomes 52 shorter than the response list when the dialler is in use.
        int step = st->nButtonHeight + 2;
        EXPECT_EQ(next.top, resp.top);
        EXPECT_EQ(Height(next), Height(resp) - (dialler ? 2 * step : 0));
        // This holds in both cases because None hangs from the bottom of Next. It moves up by
        // itself when Next is shortened.
        EXPECT_EQ(none.top, next.bottom + 2);
        EXPECT_EQ(Height(none), st->nButtonHeight);
        if (dialler) {
            RECT hang = w.Rect(st->hwndHangUp), redial = w.Rect(st->hwndRedial);
            EXPECT_EQ(hang.top, none.bottom + 2);
            EXPECT_EQ(redial.top, hang.bottom + 2);
            EXPECT_EQ(hang.left, next.left);
        }
    }
}

// Closing the data file takes the middle of the three status rows away. The test checks that only
// that row is hidden, that the other two keep their columns, and that the total height given to
// the status rows shrinks with them.
TEST(DataWindowLayout, MiddleStatusRowOnlyWithAnOpenDataFile) {
    for (int open : {1, 0}) {
        SCOPED_TRACE(open);
        TestWindow w;
        w.dds->bDataOpen = open;
        w.Layout();
        const DataWindowState* st = w.st;
        RECT client = w.Client();
        const TEXTMETRICW& info = st->tmFont[DWFONT_INFO];
        // A row is one line of the information font plus a border above and below. Other checks
        // here use this value, so a wrong nStatusRowHeight shows up first.
        int h = info.tmHeight + info.tmExternalLeading + 2 * GetSystemMetrics(SM_CYBORDER);
        EXPECT_EQ(st->nStatusRowHeight, h);
        // The middle row is the index range from STATUS_SERIAL to STATUS_DATAFILE. Fields outside
        // the range have to be shown in both cases, so the order of the STATUS_ values matters to
        // this test.
        for (int i = 0; i < STATUS_COUNT; ++i)
            EXPECT_EQ(Shown(st->hwndStatus[i]), open || i < STATUS_SERIAL || i > STATUS_DATAFILE) << i;

        // hwndStatus is read as rows of four: row 2, column 1 is index 9. The middle row is passed
        // over while it is hidden, because where a hidden field lies is not specified here.
        for (int row : {0, 1, 2}) {
            if (row == 1 && !open) continue;
            RECT f[4];
            for (int c = 0; c < 4; ++c)
                f[c] = w.Rect(st->hwndStatus[row * 4 + c]);
            EXPECT_EQ(f[0].left, 6);
            // The first three fields have fixed widths worked out by FieldPixelWidth. The fourth
            // has none: it stretches from the third to the right margin and takes up changes in
            // the window's width.
            EXPECT_EQ(Width(f[0]), FieldPixelWidth(w.dds, 25));
            EXPECT_EQ(Width(f[1]), FieldPixelWidth(w.dds, 17));
            EXPECT_EQ(Width(f[2]), FieldPixelWidth(w.dds, 17));
            EXPECT_EQ(f[1].left, f[0].right + 4);
            EXPECT_EQ(f[2].left, f[1].right + 4);
            EXPECT_EQ(f[3].left, f[2].right + 4);
            EXPECT_EQ(f[3].right, client.right - 6);
            for (const RECT& r : f)
                EXPECT_EQ(Height(r), h);
        }
        RECT bottom = w.Rect(st->hwndStatus[STATUS_MODE]), top = w.Rect(st->hwndStatus[STATUS_ENTRY]);
        EXPECT_EQ(bottom.bottom, client.bottom - 2);
        if (open) {
            EXPECT_EQ(w.Rect(st->hwndStatus[STATUS_SERIAL]).bottom, bottom.top - 2);
        }
        // Without the middle row the top row moves down next to the bottom one.
        EXPECT_EQ(top.top, bottom.top - (open ? 2 : 1) * (h + 2));
        // The height counts the gap of 2 above the top row and the one below the bottom row. Rows
        // 20 high give 3 * 22 + 2 = 68 with a data file open and 2 * 22 + 2 = 46 without.
        EXPECT_EQ(st->nStatusHeight, client.bottom - top.top + 2);
    }
}

// Attaching or removing a menu changes the height of the client area. Layout must therefore settle
// the menu before it measures, or the status rows would be placed for the old height and miss the
// foot of the window.
TEST(DataWindowLayout, MenuOptionAttachesTheMenuAndKeepsStatusRowsAtTheFoot) {
    TestWindow w;
    w.st->hMenu = CreateMenu();
    AppendMenuA(w.st->hMenu, MF_STRING, 102, "&File");
    // One window goes through all three rounds, unlike in the tests above. The last round shows
    // that the menu handle is still usable after it was taken off the window and can be put back.
    for (int menu : {1, 0, 1}) {
        SCOPED_TRACE(menu);
        w.dds->bMenu = menu;
        w.Layout();
        EXPECT_EQ(GetMenu(w.hwnd), menu ? w.st->hMenu : nullptr);
        EXPECT_EQ(w.Rect(w.st->hwndStatus[STATUS_MODE]).bottom, w.Client().bottom - 2);
        EXPECT_EQ(w.Rect(w.st->hwndNameList).bottom, w.Rect(w.st->hwndStatus[STATUS_ENTRY]).top - 2);
    }
    // Windows destroys a menu together with the window it is attached to. Detaching it first
    // leaves the handle in st->hMenu valid when the window goes.
    SetMenu(w.hwnd, nullptr);
}

// The keypad is placed relative to the panel, so Layout() has to run first to set nPanelLeft and
// nResponseTop. The entry type is also set before KeypadLayout, which reads it to decide whether
// the decimal point is offered.
TEST(DataWindowLayout, KeypadGridAndDotOnlyForRealEntries) {
    struct Case {
        int type;
        bool dot;
    };
    for (Case c : {Case{VALUE_REAL, true}, Case{VALUE_INTEGER, false}}) {
        SCOPED_TRACE(c.type);
        TestWindow w;
        w.Layout();
        DataWindowState* st = w.st;
        st->nCurrentType = c.type;
        KeypadLayout(w.hwnd, w.dds, 1);
        EXPECT_EQ(st->bKeypadShown, 1);
        // Positions are compared as distances from this corner, so the table below does not depend
        // on the font sizes or on the columns to the left.
        const int x = st->nPanelLeft, y = st->nResponseTop;
        // Digit, left and top from the panel's left edge and the response area's top.
        const int places[10][2] = {{40, 130}, {40, 100}, {70, 100}, {100, 100}, {40, 70},
                                   {70, 70},  {100, 70}, {40, 40},  {70, 40},   {100, 40}};
        // Keys are 25 square with gaps of 5, a step of 30, and 7 8 9 form the top row. The 0
        // covers two columns, 2 * 25 + 5 = 55, so it reaches from 40 to 95 and leaves 100 for the
        // point.
        for (int d = 0; d < 10; ++d) {
            RECT r = w.Rect(st->hwndNumber[d]);
            EXPECT_EQ(r.left - x, places[d][0]) << d;
            EXPECT_EQ(r.top - y, places[d][1]) << d;
            EXPECT_EQ(Width(r), d == 0 ? 55 : 25) << d;
            EXPECT_EQ(Height(r), 25);
            EXPECT_TRUE(Shown(st->hwndNumber[d])) << d;
        }
        RECT dot = w.Rect(st->hwndNumberDot), clear = w.Rect(st->hwndNumberClear);
        // The point's place is checked for both types, so it is laid out even when it stays hidden
        // for an integer entry.
        EXPECT_EQ(dot.left - x, 100);
        EXPECT_EQ(dot.top - y, 130);
        EXPECT_EQ(clear.left - x, 40);
        EXPECT_EQ(clear.top - y, 160);
        // Clear runs under the whole grid: three keys and two gaps, 3 * 25 + 2 * 5 = 85.
        EXPECT_EQ(Width(clear), 85);
        EXPECT_EQ(Shown(st->hwndNumberDot), c.dot);
        EXPECT_TRUE(Shown(st->hwndNumberClear));

        KeypadLayout(w.hwnd, w.dds, 0);
        EXPECT_EQ(st->bKeypadShown, 0);
        for (HWND b : st->hwndNumber)
            EXPECT_FALSE(Shown(b));
        EXPECT_FALSE(Shown(st->hwndNumberDot));
        EXPECT_FALSE(Shown(st->hwndNumberClear));
    }
}

// Asking for the buttons is not enough: bListOverflow has the last word. The three steps are a
// request without overflow, a request with it, and hiding while the overflow still stands. The
// flag is set by hand, so no responses have to be loaded.
TEST(DataWindowLayout, PagingButtonsOnlyWhileTheResponsesOverflow) {
    TestWindow w;
    // The history makes the response list end well before the panel does. A row of buttons wrongly
    // aligned to the panel's right edge would therefore be noticed.
    w.dds->bHistory = 1;
    w.Layout();
    DataWindowState* st = w.st;
    // The order is that on the screen, from left to right, and the gap check below relies on it.
    HWND order[4] = {st->hwndHome, st->hwndPageUp, st->hwndPageDown, st->hwndEnd};

    st->bListOverflow = 0;
    PagingButtonsLayout(w.hwnd, w.dds, 1);
    EXPECT_EQ(st->bPagingShown, 0);
    for (HWND b : order)
        EXPECT_FALSE(Shown(b));

    st->bListOverflow = 1;
    PagingButtonsLayout(w.hwnd, w.dds, 1);
    EXPECT_EQ(st->bPagingShown, 1);
    RECT resp = w.Rect(st->hwndRespList);
    RECT end = w.Rect(st->hwndEnd);
    // End fixes the row on the right, a scroll bar and two frames in from the list's edge. The
    // other three are then placed by the gaps of 4 between neighbours.
    EXPECT_EQ(end.right, resp.right - GetSystemMetrics(SM_CXVSCROLL) - 2 * GetSystemMetrics(SM_CXFRAME));
    for (int i = 0; i < 4; ++i) {
        RECT r = w.Rect(order[i]);
        EXPECT_TRUE(Shown(order[i])) << i;
        EXPECT_EQ(r.top, resp.bottom + 2) << i;
        EXPECT_EQ(Height(r), st->nButtonHeight) << i;
        EXPECT_EQ(Width(r), 2 * GetSystemMetrics(SM_CXFRAME) + 6 * st->tmFont[DWFONT_INFO].tmAveCharWidth);
        if (i > 0) {
            EXPECT_EQ(r.left, w.Rect(order[i - 1]).right + 4) << i;
        }
    }

    PagingButtonsLayout(w.hwnd, w.dds, 0);
    EXPECT_EQ(st->bPagingShown, 0);
    for (HWND b : order)
        EXPECT_FALSE(Shown(b));
}

// Reads the controls without a call of Layout() here, so the visibility column describes the
// window before the options of a questionnaire are applied.
TEST(DataWindowControls, IdsTextsFontsAndStyles) {
    TestWindow w;
    const DataWindowState* st = w.st;
    struct Control {
        HWND hwnd;
        int id;
        const char* text;
        // An index into st->hFont, not a font handle.
        int font;
        bool shown;
    };
    const Control controls[] = {
        {st->hwndNameList, IDDE_NAMELIST, "", DWFONT_RESPONSE, true},
        {st->hwndQuestion, IDDE_QUESTION, "", DWFONT_QUESTION, true},
        {st->hwndMultiFlag, IDDE_MULTIFLAG, "", DWFONT_RESPONSE, true},
        {st->hwndPuncher, IDDE_PUNCHER, "", DWFONT_RESPONSE, false},
        {st->hwndRespList, IDDE_RESPLIST, "", DWFONT_RESPONSE, true},
        {st->hwndHistory, IDDE_HISTORY, "", DWFONT_INFO, false},
        {st->hwndRespEdit, IDDE_RESPEDIT, "", DWFONT_RESPONSE, false},
        {st->hwndRespVerb, IDDE_RESPVERB, "", DWFONT_RESPONSE, false},
        {st->hwndMoveUp, IDDE_MOVEUP, "Up", DWFONT_INFO, true},
        {st->hwndMoveDown, IDDE_MOVEDOWN, "Down", DWFONT_INFO, true},
        {st->hwndMoveLast, IDDE_MOVELAST, "Next", DWFONT_INFO, true},
        {st->hwndEmpty, IDDE_EMPTY, "None", DWFONT_INFO, false},
        {st->hwndHangUp, IDDE_MAINHANGUP, "Hang up", DWFONT_INFO, false},
        {st->hwndRedial, IDDE_MAINREDIAL, "Redial", DWFONT_INFO, false},
        {st->hwndNumber[0], IDDE_NUMBER0, "0", DWFONT_INFO, false},
        {st->hwndNumber[9], IDDE_NUMBER9, "9", DWFONT_INFO, false},
        {st->hwndNumberDot, IDDE_NUMBERDOT, ".", DWFONT_INFO, false},
        {st->hwndNumberClear, IDDE_NUMBERCLEAR, "Clear", DWFONT_INFO, false},
        {st->hwndPageUp, IDDE_PAGEUP, "Pg Up", DWFONT_INFO, false},
        {st->hwndPageDown, IDDE_PAGEDOWN, "Pg Dn", DWFONT_INFO, false},
        {st->hwndHome, IDDE_HOME, "Home", DWFONT_INFO, false},
        {st->hwndEnd, IDDE_END, "End", DWFONT_INFO, false},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.id);
        // A null handle ends the test here, since the checks that follow would only report errors
        // caused by it.
        ASSERT_NE(c.hwnd, nullptr);
        EXPECT_EQ(GetDlgCtrlID(c.hwnd), c.id);
        // The look-up by id must lead back to the same control. GetDlgItem returns one window for
        // an id, so two controls sharing an id would fail here although GetDlgCtrlID is satisfied.
        EXPECT_EQ(GetDlgItem(w.hwnd, c.id), c.hwnd);
        char text[32] = "";
        GetWindowTextA(c.hwnd, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(FontOf(c.hwnd), st->hFont[c.font]);
        EXPECT_EQ(Shown(c.hwnd), c.shown);
    }
    // Owner-drawn variable rows in both lists; several responses can be chosen.
    LONG names = GetWindowLongA(st->hwndNameList, GWL_STYLE),
         resp = GetWindowLongA(st->hwndRespList, GWL_STYLE);
    EXPECT_TRUE(names & LBS_OWNERDRAWVARIABLE);
    EXPECT_TRUE(resp & LBS_OWNERDRAWVARIABLE);
    EXPECT_TRUE(resp & LBS_MULTIPLESEL);
    EXPECT_TRUE(GetWindowLongA(st->hwndRespVerb, GWL_STYLE) & ES_MULTILINE);
    for (HWND s : st->hwndStatus) {
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(Shown(s));
        EXPECT_EQ(FontOf(s), st->hFont[DWFONT_INFO]);
        // The kind of a static control is a number in the low bits of the style and not a set of
        // flags. It has to be masked out and compared as a whole; testing a single bit would also
        // accept other kinds.
        EXPECT_EQ(GetWindowLongA(s, GWL_STYLE) & SS_TYPEMASK, (LONG)SS_LEFTNOWORDWRAP);
    }

    // The four fonts come from the system's caption, message, menu and status fonts.
    NONCLIENTMETRICSW ncm{};
    // The call uses cbSize to tell which form of the structure it gets, so it must be filled in
    // beforehand.
    ncm.cbSize = sizeof ncm;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0));
    // The order follows the font indexes used for hFont, lfFont and tmFont, because the loop below
    // compares by position.
    const LOGFONTW* from[4] = {&ncm.lfCaptionFont, &ncm.lfMessageFont, &ncm.lfMenuFont, &ncm.lfStatusFont};
    for (int f = 0; f < DWFONT_COUNT; ++f) {
        // Every byte is compared, including those behind the end of the face name, so the stored
        // structure has to be an unaltered copy of the system's.
        EXPECT_EQ(memcmp(&st->lfFont[f], from[f], sizeof(LOGFONTW)), 0) << f;
        EXPECT_GT(st->tmFont[f].tmHeight, 0) << f;
    }
    EXPECT_GT(st->nPixelsPerInchY, 0);
}

// The table is the toolbar from left to right, and position counts: an added or moved button
// shifts the ones after it. The command id does double duty, as it is also the id of the string
// resource with the button's tip.
TEST(DataWindowControls, ToolbarButtonsAndTooltips) {
    TestWindow w;
    HWND tb = w.st->hwndToolbar;
    ASSERT_NE(tb, nullptr);
    // Command id, image and tooltip text; 0 is a separator.
    struct Button {
        int command, image;
        const char* tip;
    };
    const Button buttons[] = {
        {0, 0, nullptr},
        {40043, 0, "Move up to previous questionnaire"},
        {40014, 1, "Move down to next questionnaire"},
        {0, 0, nullptr},
        {40025, 2, "Add new questionnaire"},
        {40042, 3, "Verify questionnaire"},
        {40041, 4, "Update questionnaire"},
        {0, 0, nullptr},
        {40045, 5, "Move up to previous entry"},
        {40046, 6, "Move down to next entry"},
        {40044, 7, "Move to fresh entry"},
        {0, 0, nullptr},
        {40011, 8, "Save changes to questionnaire"},
        {0, 0, nullptr},
        {40040, 9, "Abandon changes to questionnaire"},
        {0, 0, nullptr},
        {40008, 10, "View options"},
        {0, 0, nullptr},
        {40028, 11, "Help for this window"},
        {40020, 12, "Help contents"},
    };
    const int n = (int)(sizeof buttons / sizeof buttons[0]);
    ASSERT_EQ(SendMessageA(tb, TB_BUTTONCOUNT, 0, 0), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        TBBUTTON b{};
        ASSERT_TRUE(SendMessageA(tb, TB_GETBUTTON, i, (LPARAM)&b));
        // A separator is recognised by its missing tip. Only its style is checked, and its command
        // and image are not compared.
        if (buttons[i].tip == nullptr) {
            EXPECT_TRUE(b.fsStyle & TBSTYLE_SEP);
            continue;
        }
        EXPECT_FALSE(b.fsStyle & TBSTYLE_SEP);
        EXPECT_EQ(b.idCommand, buttons[i].command);
        EXPECT_EQ(b.iBitmap, buttons[i].image);
        EXPECT_TRUE(b.fsState & TBSTATE_ENABLED);
        char tip[100] = "";
        // The tip is read from the resources of the running test program, not from the tooltip
        // window. If the string is missing, LoadStringA leaves the buffer empty and the comparison
        // fails.
        LoadStringA(GetModuleHandleA(nullptr), buttons[i].command, tip, sizeof tip);
        EXPECT_STREQ(tip, buttons[i].tip);
    }
    EXPECT_TRUE(GetWindowLongA(tb, GWL_STYLE) & TBSTYLE_TOOLTIPS);
    EXPECT_NE(SendMessageA(tb, TB_GETTOOLTIPS, 0, 0), 0);
    // Twenty images of 18 by 16 in the strip.
    HBITMAP strip = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_ZARDATA));
    ASSERT_NE(strip, nullptr);
    BITMAP bm{};
    GetObjectA(strip, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 20 * 18);
    EXPECT_EQ(bm.bmHeight, 16);
    DeleteObject(strip);
}

TEST(DataWindowControls, TeardownDestroysControlsAndReleasesFontsAndBrushes) {
    TestWindow w;
    DataWindowState* st = w.st;
    // The two coloured brushes are made by hand so that the teardown has something to release. The
    // window brush must already exist at this point, which is asserted below.
    st->hbrDarkRed = CreateSolidBrush(RGB(128, 0, 0));
    st->hbrYellow = CreateSolidBrush(RGB(255, 255, 0));
    // Teardown sets the fields in the state to null, so the handles are copied first. Only the
    // copies can show that the windows themselves are gone.
    std::vector<HWND> before = {st->hwndNameList, st->hwndRespList,  st->hwndNumber[5], st->hwndEnd,
                                st->hwndToolbar,  st->hwndStatus[0], st->hwndStatus[11]};
    HFONT info = st->hFont[DWFONT_INFO];
    ASSERT_NE(st->hbrWindow, nullptr);
    // Controls go before the fonts, so no control is left holding a deleted font.
    EXPECT_EQ(DestroyPanelControls(w.hwnd, w.dds), 0);
    EXPECT_EQ(DestroyStatusControls(w.hwnd, w.dds), 0);
    EXPECT_EQ(DeleteDataWindowFonts(w.hwnd, w.dds), 0);
    for (HWND h : before)
        EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(st->hwndNameList, nullptr);
    EXPECT_EQ(st->hwndStatus[11], nullptr);
    EXPECT_EQ(st->hwndToolbar, nullptr);
    for (HFONT f : st->hFont)
        EXPECT_EQ(f, nullptr);
    // GetObjectType returns 0 for a handle that no longer names a GDI object, which shows that the
    // font was deleted and not just forgotten.
    EXPECT_EQ(GetObjectType(info), 0u); // deleted
    EXPECT_EQ(st->hbrWindow, nullptr);
    EXPECT_EQ(st->hbrDarkRed, nullptr);
    EXPECT_EQ(st->hbrYellow, nullptr);
    // Layout and teardown pass over the missing controls.
    EXPECT_EQ(StatusBarLayout(w.hwnd, w.dds), 0);
    EXPECT_EQ(DataWindowLayout(w.hwnd, w.dds), 0);
    EXPECT_EQ(KeypadLayout(w.hwnd, w.dds, 1), 0);
}

TEST(DataWindowControls, CreateDataWindowReportsAWindowThatCannotBeMade) {
    // Without its window class the data window cannot be made; the class comes back afterwards.
    HINSTANCE inst = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    // The class may or may not be registered, depending on what ran before in this process. Its
    // description is saved so that it can be registered again; if there is none, there is nothing
    // to put back.
    bool registered = GetClassInfoExA(inst, CLASS_DATA_WINDOW, &wc) != FALSE;
    if (registered) {
        // Windows refuses to unregister a class while a window of it still exists, so a data
        // window left open elsewhere stops the test here.
        ASSERT_TRUE(UnregisterClassA(CLASS_DATA_WINDOW, inst));
    }
    {
        BoxHost host({"O"});
        CreateDataWindow(nullptr, 1);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("Unable to open the requested window."), std::string::npos);
    }
    if (registered) {
        // The name is set again so that the class returns under the constant the rest of the
        // program uses. Tests that create a data window later in the same process depend on it.
        wc.lpszClassName = CLASS_DATA_WINDOW;
        EXPECT_NE(RegisterClassExA(&wc), 0);
    }
}
