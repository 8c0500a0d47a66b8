// [*ASK n], [*ASK n=list], [*ASK(M) r=list] and the value dialog CLASKPPBOX (also opened by the
// run control's PPname=<>): the command, the answer rules and the dialog procedure that calls them.
#include <windows.h>

#include <string>
#include <vector>

#include "cl/compile/pp/pp_lang.h"
#include "cl/compile/preprocessor.h"
#include "cl/run/cl_messages.h"
#include "resources/cl_run_ids.h"

namespace pplang {

// Reads the ASK commands and runs the dialog that supplies their answer. AskCommand parses the
// command and leaves mode, target and list in the PPLANG block, where the dialog code finds them
// through the run pointer; PPSetAskIndex fills the same fields for a plain number question. They
// must therefore be set before the box opens. InitAsk shows the control that fits the mode (0 a
// number, 1 one list item, 2 several), and AcceptAsk passes the entry to AskSetNumber,
// AskSetChoice or AskSetSelection, which write it to the target name.
bool AskNumber(const char* text, int32_t* value) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == 0) return false;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > (int64_t)INT32_MAX + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    *value = (int32_t)v;
    return true;
}

int AskSetNumber(clvars* run, int32_t value) {
    PPNAME* p = Name(run, Lang(run)->askIndex);
    if (p == nullptr) return -1;
    SetNumber(p, value);
    return 0;
}

// The position counts from 1, so the stored number can be used directly as an item number of the
// list.
int AskSetChoice(clvars* run, int position) {
    return AskSetNumber(run, position);
}

// Stores the answer as a data set as long as the list, with 1 for a chosen item and 0 for the
// others: positions 0 and 2 of a four-item list give 1, 0, 1, 0. Positions outside the list are
// dropped and a repeated one counts once.
int AskSetSelection(clvars* run, const int* positions, int count) {
    PPLANG* lang = Lang(run);
    if (count > PP_ASK_MAX_CHOSEN) count = PP_ASK_MAX_CHOSEN;
    PPNAME* list = Name(run, lang->askList);
    PPNAME* result = Name(run, lang->askResult);
    if (list == nullptr || result == nullptr) return -1;
    int32_t items = list->count;
    std::vector<char> chosen((size_t)items + 1, 0);
    for (int k = 0; k < count; ++k)
        if (positions[k] >= 0 && positions[k] < items) chosen[(size_t)positions[k]] = 1;
    // Taken before the loop adds anything: the result keeps only this start index and a count, so
    // its items must lie one after another.
    int32_t first = (int32_t)lang->items.size();
    for (int32_t k = 0; k < items; ++k) {
        PPPOS item{};
        // Each item points into the shared cFixed buffer and differs only in nRead and nLast, so
        // no text is allocated per item.
        item.lpText = PPV(run)->cFixed;
        item.nScript = -1;
        item.nRead = chosen[(size_t)k] ? 1 : 0;
        item.nLast = item.nRead;
        if (NewItem(run, item) != 0) return -1;
    }
    result = Name(run, lang->askResult);
    // Written only after every item exists; a failure in the loop leaves the result name's fields
    // as they were.
    result->number = first;
    result->count = items;
    result->set = 1;
    result->textLength = 0;
    result->text.clear();
    return 0;
}

int AskFillItems(clvars* run, std::vector<std::string>& texts) {
    PPNAME* list = Name(run, Lang(run)->askList);
    texts.clear();
    if (list == nullptr) return -1;
    int32_t count = list->count;
    for (int32_t n = 1; n <= count; ++n) {
        std::string text;
        if (DataSetItem(run, Lang(run)->askList, n, text) != 0) return -1;
        texts.push_back(text);
    }
    return 0;
}

int AskCommand(clvars* run) {
    PPLANG* lang = Lang(run);
    if (MatchWord(run, "SK") != 0) return -1;
    int mode = 0, target = -1;
    if (Plain(run) && Cur(run) == '(') {
        if (Next(run) != 0 || MatchWord(run, "M") != 0 || Expect(run, ')') != 0) return -1;
        mode = 2;
        target = ReadName(run, USE_DATASET);
        if (target < 0 || LoopIndexCheck(run, target, 0) != 0) return -1;
        if (Expect(run, '=') != 0) return -1;
    } else {
        target = ReadName(run, USE_PLAIN);
        if (target < 0 || LoopIndexCheck(run, target, 0) != 0) return -1;
        if (Plain(run) && Cur(run) == '=') {
            if (Next(run) != 0) return -1;
            mode = 1;
        }
    }
    int list = -1;
    if (mode != 0) {
        std::string name;
        // The list is given by name or as an expression whose value becomes the name: a result of
        // 3 looks up the data set called "3".
        if (IsLetter(Cur(run)) && Plain(run)) {
            if (ReadNameText(run, -1, name) != 0) return -1;
        } else {
            int32_t v = Arithmetic(run, -1);
            // Any number is a valid result of Arithmetic, so a failure shows only in the stop
            // flag.
            if (Stopped(run)) return -1;
            name = std::to_string(v);
        }
        list = PPFindName(run, name.c_str(), USE_DATASET);
        if (list < 0) return -1;
        if (Name(run, list)->set != 1) {
            PPError(run, 303, name.c_str());
            return -1;
        }
    }
    // Tested after parsing, so a faulty command still fails in these modes; a correct one succeeds
    // without a box and without an answer being stored.
    if (run->nBackground == 2 || run->nBackground > 3) return 0;
    lang->askMode = mode;
    // Modes 0 and 1 answer through askIndex, mode 2 through askResult; the one not in use is -1.
    lang->askIndex = mode == 2 ? -1 : target;
    lang->askResult = mode == 2 ? target : -1;
    lang->askList = list;
    // The dialog's return value is not used. Cancelling stores no answer, and the command fails
    // only if the run has been stopped.
    DialogBoxParamA(run->hResInstance, "CLASKPPBOX", RunBoxOwner(run), DialogPPAsk, (LPARAM)run);
    return Stopped(run) ? -1 : 0;
}

} // namespace pplang

using namespace pplang;

void PPSetAskIndex(clvars* run, int index) {
    if (run == nullptr || run->lpPP == nullptr) return;
    PPLANG* lang = Lang(run);
    // The fields keep the values of the last ASK command, so mode, list and result are reset along
    // with the index.
    lang->askMode = 0;
    lang->askIndex = index;
    lang->askList = lang->askResult = -1;
}

namespace {

void ShowAskHelp(HWND hwnd, clvars* run) {
    typedef HWND(WINAPI * HtmlHelpFn)(HWND, LPCSTR, UINT, DWORD_PTR);
    // Static, so the library is loaded at the first help request and stays loaded. If it or its
    // entry point is not found, the button does nothing.
    static HMODULE lib = LoadLibraryA("hhctrl.ocx");
    HtmlHelpFn fn = lib != nullptr ? (HtmlHelpFn)(void*)GetProcAddress(lib, "HtmlHelpA") : nullptr;
    if (fn != nullptr && run->szHelpFile[0] != 0)
        fn(hwnd, run->szHelpFile, 0x000F /* HH_HELP_CONTEXT */, 7001);
}

void InitAsk(HWND hwnd, clvars* run) {
    // Only WM_INITDIALOG carries the run pointer in lParam; later messages fetch it from this
    // slot.
    SetWindowLongPtrA(hwnd, DWLP_USER, (LONG_PTR)run);
    PPLANG* lang = Lang(run);
    int mode = lang->askMode;
    PPNAME* shown = Name(run, mode == 2 ? lang->askResult : lang->askIndex);
    SetDlgItemTextA(hwnd, IDDE_CLPPASKNAME, shown != nullptr ? shown->name : "");
    static const char* const kPrompts[] = {"Please enter a number in the box",
                                           "Please choose one item from the list below",
                                           "Please choose one or more items from the list below"};
    SetDlgItemTextA(hwnd, IDDE_CLPPASKTYPE, kPrompts[mode]);
    ShowWindow(GetDlgItem(hwnd, IDDE_CLPPASKVALUE), mode == 0 ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(hwnd, IDDE_CLPPASKLIST), mode == 1 ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(hwnd, IDDE_CLPPASKLIST2), mode == 2 ? SW_SHOW : SW_HIDE);
    if (mode == 0) {
        // 32 characters and the terminating null make the 33 that AcceptAsk asks for when it reads
        // the box.
        SendDlgItemMessageA(hwnd, IDDE_CLPPASKVALUE, EM_LIMITTEXT, 32, 0);
        if (shown != nullptr && shown->set == 1)
            SetDlgItemInt(hwnd, IDDE_CLPPASKVALUE, (UINT)shown->number, TRUE);
        SetFocus(GetDlgItem(hwnd, IDDE_CLPPASKVALUE));
        return;
    }
    int box = mode == 1 ? IDDE_CLPPASKLIST : IDDE_CLPPASKLIST2;
    std::vector<std::string> texts;
    AskFillItems(run, texts);
    for (const std::string& t : texts)
        SendDlgItemMessageA(hwnd, box, LB_ADDSTRING, 0, (LPARAM)t.c_str());
    // Stored choices count from 1 and list box rows from 0, so a value of 3 selects row 2.
    if (mode == 1 && shown != nullptr && shown->set == 1 && shown->number >= 1)
        SendDlgItemMessageA(hwnd, box, LB_SETCURSEL, (WPARAM)(shown->number - 1), 0);
    SetFocus(GetDlgItem(hwnd, box));
}

// OK: the answer is taken and the dialog ends, or it stays with the focus where the answer goes.
void AcceptAsk(HWND hwnd, clvars* run) {
    int mode = Lang(run)->askMode;
    if (mode == 0) {
        char text[40] = "";
        GetDlgItemTextA(hwnd, IDDE_CLPPASKVALUE, text, 33);
        int32_t value = 0;
        if (AskNumber(text, &value)) {
            AskSetNumber(run, value);
            EndDialog(hwnd, 0);
            return;
        }
        // The entry stays, selected, so that typing replaces it.
        HWND edit = GetDlgItem(hwnd, IDDE_CLPPASKVALUE);
        SetFocus(edit);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    if (mode == 1) {
        LRESULT sel = SendDlgItemMessageA(hwnd, IDDE_CLPPASKLIST, LB_GETCURSEL, 0, 0);
        // With no row selected the box stays open.
        if (sel == LB_ERR) {
            SetFocus(GetDlgItem(hwnd, IDDE_CLPPASKLIST));
            MessageBeep(MB_ICONEXCLAMATION);
            return;
        }
        AskSetChoice(run, (int)sel + 1);
        EndDialog(hwnd, 0);
        return;
    }
    int positions[PP_ASK_MAX_CHOSEN];
    LRESULT n =
        SendDlgItemMessageA(hwnd, IDDE_CLPPASKLIST2, LB_GETSELITEMS, PP_ASK_MAX_CHOSEN, (LPARAM)positions);
    // Choosing nothing is a valid answer here: a count of 0 gives a data set of zeros.
    AskSetSelection(run, positions, n > 0 ? (int)n : 0);
    EndDialog(hwnd, Stopped(run) ? -1 : 0);
}

} // namespace

INT_PTR CALLBACK DialogPPAsk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    clvars* run = (clvars*)GetWindowLongPtrA(hwnd, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG:
        InitAsk(hwnd, (clvars*)lParam);
        // FALSE keeps the focus InitAsk has set; TRUE would let the dialog manager move it.
        return FALSE;
    // Closing the window counts as OK, so an unacceptable entry keeps the box open; only Cancel
    // leaves without an answer.
    case WM_CLOSE:
        AcceptAsk(hwnd, run);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            AcceptAsk(hwnd, run);
            return TRUE;
        case IDCANCEL:
            EndDialog(hwnd, -1);
            return TRUE;
        case IDDE_CLASKPPHELP:
            ShowAskHelp(hwnd, run);
            return TRUE;
        case IDDE_CLPPASKLIST:
            // The double click has already selected the row, so it can be accepted at once.
            if (HIWORD(wParam) == LBN_DBLCLK) AcceptAsk(hwnd, run);
            return TRUE;
        }
        break;
    }
    return FALSE;
}
