// The view options dialog DATAVIEWBOX.
#include "datawindow/view_options.h"

#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/numbers.h"
#include "routing/conditions_eval.h"
#include "datawindow/entry/entry_texts.h"
#include "datawindow/layout.h"
#include "datawindow/window_state.h"
#include "datawindow_ids.h"
#include "questionnaire/entry_texts.h"
#include "questionnaire/project.h"
#include "records/record_io.h"
#include "common/program.h"
#include "shell_ids.h"

namespace {

// Runs the view options dialog and applies its result to the data window. DataViewOptions copies
// the fonts and the question colour into working fields and runs the dialog on those copies, so
// only a dialog that ends with 0 changes the fonts and colour in use. The check boxes and the
// start entry go straight into the session record and its window block, some while the dialog is
// open and the full set in ViewBoxOk. FillViewEntryCombo rebuilds the start entry list whenever an
// option that filters it changes.
enum : int { HELP_VIEW_OPTIONS = 2508 };

// The check boxes and the options they stand for.
struct OptionBox {
    int id;
    // A pointer to the session's field, so one table serves both to tick the boxes in
    // WM_INITDIALOG and to store them in ViewBoxOk. A new option needs only a row here and its
    // control in the dialog.
    int32_t DDS::*option;
};
const OptionBox kBoxes[] = {
    {IDD_SHOWLIST, &DDS::bShowList},          {IDD_SHOWFILTER, &DDS::bShowFilters},
    {IDD_SHOWVARIABLE, &DDS::bShowVariables}, {IDD_SHOWMOUSE, &DDS::bUpDown},
    {IDD_QUESTNAME, &DDS::bNameWithText},     {IDD_ALLRESP, &DDS::bShowInvalid},
    {IDD_SHOWHISTORY, &DDS::bHistory},        {IDD_SHOWMENU, &DDS::bMenu},
    {IDD_SHOWTOOL, &DDS::bToolbar},           {IDD_DIALSHOW, &DDS::bShowDialStatus},
    {IDD_HOLD, &DDS::bHoldQuestions},         {IDD_SHOWEMPTY, &DDS::bNoneOption},
    {IDD_ASSUMEEMPTY, &DDS::bAssumeNone},
};

const char kDefaultEntry[] = "{default}";

bool Ticked(HWND hdlg, int id) {
    return IsDlgButtonChecked(hdlg, id) == BST_CHECKED;
}

// Filters and variables can be chosen only while the list itself is shown. The two boxes keep
// their ticks when disabled, so ViewBoxOk has to test the list box again.
void EnableListOptions(HWND hdlg) {
    BOOL on = Ticked(hdlg, IDD_SHOWLIST);
    EnableWindow(GetDlgItem(hdlg, IDD_SHOWFILTER), on);
    EnableWindow(GetDlgItem(hdlg, IDD_SHOWVARIABLE), on);
}

// True for names that begin with ZZZ in upper or lower case.
bool SystemName(const char* name) {
    return _strnicmp(name, "ZZZ", 3) == 0;
}

// The start entry from the combo's selection; "{default}" or no selection gives the empty text.
void TakeStartEntry(HWND hdlg, DDS* dds) {
    char* start = DataWindowOf(dds)->szStartEntry;
    const size_t size = sizeof DataWindowOf(dds)->szStartEntry;
    // Emptied first, so each early return below leaves "no start entry". An empty or disabled
    // combo has no selection and ends up here too.
    start[0] = 0;
    HWND combo = GetDlgItem(hdlg, IDD_ENTRYLIST);
    LRESULT sel = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (sel == CB_ERR) return;
    LRESULT len = SendMessageA(combo, CB_GETLBTEXTLEN, sel, 0);
    if (len == CB_ERR) return;
    // CB_GETLBTEXT also writes a terminating zero, which the length does not count; the resize
    // below cuts the string back to its real text.
    std::string text(len + 1, '\0');
    SendMessageA(combo, CB_GETLBTEXT, sel, (LPARAM)text.data());
    text.resize(strlen(text.c_str()));
    if (text == kDefaultEntry) return;
    lstrcpynA(start, text.c_str(), (int)size);
}

void ChooseWorkFont(HWND hdlg, DDS* dds, int which) {
    DataWindowState* st = DataWindowOf(dds);
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = hdlg;
    cf.lpLogFont = &st->lfWork[which];
    // CF_INITTOLOGFONTSTRUCT opens the font box on the working font, and CF_LIMITSIZE makes the
    // limits of 6 and 20 points below count.
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_LIMITSIZE;
    cf.nSizeMin = 6;
    cf.nSizeMax = 20;
    // Only the question font has a colour of its own, so only here does the font box offer the
    // effects that include colour.
    if (which == DWFONT_QUESTION) {
        cf.Flags |= CF_EFFECTS;
        cf.rgbColors = st->crQuestionWork;
    }
    // Raised for as long as the font box runs and lowered by the same amount after it.
    // DataViewOptions has already raised it once, so the calls nest.
    ++nModalDepth;
    BOOL ok = ChooseFontW(&cf);
    --nModalDepth;
    if (ok && which == DWFONT_QUESTION) st->crQuestionWork = cf.rgbColors;
}

// Stores every box and closes with 0, the result on which DataViewOptions goes on to apply fonts
// and layout. All options are cleared first; with the list box off, the filter and variable
// options stay 0 even if their disabled boxes are still ticked.
void ViewBoxOk(HWND hdlg, DDS* dds) {
    for (const OptionBox& b : kBoxes)
        dds->*b.option = 0;
    const bool list = Ticked(hdlg, IDD_SHOWLIST);
    for (const OptionBox& b : kBoxes) {
        if ((b.id == IDD_SHOWFILTER || b.id == IDD_SHOWVARIABLE) && !list) continue;
        if (Ticked(hdlg, b.id)) dds->*b.option = 1;
    }
    TakeStartEntry(hdlg, dds);
    EndDialog(hdlg, 0);
}

} // namespace

int DataViewOptions(HWND hwnd, DDS* dds, HWND owner) {
    DataWindowState* st = DataWindowOf(dds);
    const int fonts[3] = {DWFONT_QUESTION, DWFONT_RESPONSE, DWFONT_INFO};
    // Fresh copies at each run, so choices left over from a cancelled dialog do not come back.
    for (int f : fonts)
        st->lfWork[f] = st->lfFont[f];
    st->crQuestionWork = st->crQuestion;

    HINSTANCE inst = (HINSTANCE)GetWindowLongPtrA(hwnd, GWLP_HINSTANCE);
    ++nModalDepth;
    INT_PTR rc = DialogBoxParamA(inst ? inst : GetModuleHandleA(nullptr), "DATAVIEWBOX",
                                 owner != nullptr ? owner : hwnd, DataViewBox, (LPARAM)dds);
    --nModalDepth;
    // Any result but 0 leaves the fonts, the colour and the layout as they were.
    if (rc != 0) return (int)rc;

    bool changed = false;
    for (int f : fonts) {
        // Compares the whole structure with the copy made above; a font nobody touched is equal
        // byte for byte and keeps its handle and metrics.
        if (memcmp(&st->lfWork[f], &st->lfFont[f], sizeof(LOGFONTW)) == 0) continue;
        changed = true;
        if (st->hFont[f] != nullptr) DeleteObject(st->hFont[f]);
        st->lfFont[f] = st->lfWork[f];
        // A negative lfHeight asks for a character height, a positive one for a cell height. The
        // response font is kept with the positive form, so -16 becomes 16 before the font is made.
        if (f == DWFONT_RESPONSE && st->lfFont[f].lfHeight < 0)
            st->lfFont[f].lfHeight = -st->lfFont[f].lfHeight;
        st->hFont[f] = CreateFontIndirectW(&st->lfFont[f]);
        // The metrics are measured on a screen device context with the new font selected. The old
        // object goes back in before the release, so the new font is not left selected there.
        HDC hdc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(hdc, st->hFont[f]);
        GetTextMetricsW(hdc, &st->tmFont[f]);
        SelectObject(hdc, old);
        ReleaseDC(nullptr, hdc);
    }
    if (changed) SetDataWindowFonts(hwnd, dds);
    if (st->crQuestionWork != st->crQuestion) st->crQuestion = st->crQuestionWork;
    // Done after every OK, even with no font changed, because the check boxes may have altered
    // what is shown.
    StatusBarLayout(hwnd, dds);
    DataWindowLayout(hwnd, dds);
    return 0;
}

INT_PTR CALLBACK DataViewBox(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    DDS* dds = (DDS*)GetWindowLongPtrA(hdlg, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG: {
        dds = (DDS*)lParam;
        SetWindowLongPtrA(hdlg, DWLP_USER, (LONG_PTR)dds);
        for (const OptionBox& b : kBoxes)
            CheckDlgButton(hdlg, b.id, dds->*b.option ? BST_CHECKED : BST_UNCHECKED);
        EnableListOptions(hdlg);
        int kind = GetProgramKind();
        if ((kind == 31 || kind == 32) && dds->vovev.nVovevType >= VOVEV_CAPI) {
            // Unticked as well as disabled, so that ViewBoxOk stores 0 for bNoneOption in this
            // case.
            CheckDlgButton(hdlg, IDD_SHOWEMPTY, BST_UNCHECKED);
            EnableWindow(GetDlgItem(hdlg, IDD_SHOWEMPTY), FALSE);
        }
        FillViewEntryCombo(hdlg, dds);
        SetFocus(GetDlgItem(hdlg, IDD_SHOWLIST));
        // FALSE tells Windows that the focus has been set here, so it does not move it to the
        // first control.
        return FALSE;
    }
    case WM_CLOSE:
        // Closing the box by its title bar counts as OK and stores the options.
        if (dds != nullptr) ViewBoxOk(hdlg, dds);
        return TRUE;
    case WM_COMMAND:
        // Commands can arrive before WM_INITDIALOG has stored the session.
        if (dds == nullptr) break;
        switch (LOWORD(wParam)) {
        case IDOK:
            ViewBoxOk(hdlg, dds);
            return TRUE;
        case IDD_SHOWLIST:
            EnableListOptions(hdlg);
            return TRUE;
        case IDD_SHOWFILTER:
            // Written at once because FillViewEntryCombo reads the session's flags and not the
            // boxes.
            dds->bShowFilters = Ticked(hdlg, IDD_SHOWFILTER);
            FillViewEntryCombo(hdlg, dds);
            return TRUE;
        case IDD_SHOWVARIABLE:
            dds->bShowVariables = Ticked(hdlg, IDD_SHOWVARIABLE);
            FillViewEntryCombo(hdlg, dds);
            return TRUE;
        case IDD_ENTRYLIST:
            // Stored at each selection, so that a refill after a filter or variable click can find
            // the entry and select it again.
            if (HIWORD(wParam) == CBN_SELCHANGE) TakeStartEntry(hdlg, dds);
            return TRUE;
        case IDD_FONTREAD:
            ChooseWorkFont(hdlg, dds, DWFONT_QUESTION);
            return TRUE;
        case IDD_FONTRESP:
            ChooseWorkFont(hdlg, dds, DWFONT_RESPONSE);
            return TRUE;
        case IDD_FONTINFO:
            ChooseWorkFont(hdlg, dds, DWFONT_INFO);
            return TRUE;
        default:
            return DialogCancelOrHelp(hdlg, LOWORD(wParam), IDD_VIEWHELP, HELP_VIEW_OPTIONS);
        }
        break;
    }
    return FALSE;
}

int FillViewEntryCombo(HWND hdlg, DDS* dds) {
    HWND combo = GetDlgItem(hdlg, IDD_ENTRYLIST);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    // With this serial method there is no choice of start entry: the combo stays empty and
    // disabled.
    if (dds->vovev.nSerialMethod == SERIAL_ISSUE) {
        EnableWindow(combo, FALSE);
        return 0;
    }
    SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)kDefaultEntry);
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    if (dds->pdsAll == nullptr) return 0;
    const int kind = GetProgramKind();
    const bool dropSystem = kind == 31 || kind == 32 || dds->bInput || dds->bVerify || dds->bTest;
    const RoutingState* rs = RoutingOf(dds);
    const char* start = DataWindowOf(dds)->szStartEntry;
    // Both limits are needed: the count of listed items and the size of the array.
    for (int i = 0; i < rs->nItemsListed && i < dds->nPdsAll; ++i) {
        const IDS& d = dds->pdsAll[i];
        if (dropSystem && SystemName(d.szName)) continue;
        if (d.nKind == KIND_FILTER && !dds->bShowFilters) continue;
        if (d.nKind == KIND_VARIABLE && !dds->bShowVariables) continue;
        if (d.nValueType == VALUE_DISPLAY && !rs->bShowDisplay) continue;
        LRESULT at = SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)d.szName);
        // CB_ADDSTRING returns the place the name got, which holds even in a sorted combo. If the
        // start entry was left out above, "{default}" stays selected and OK then empties
        // szStartEntry.
        if (start[0] != 0 && at >= 0 && lstrcmpiA(d.szName, start) == 0)
            SendMessageA(combo, CB_SETCURSEL, at, 0);
    }
    return 0;
}
