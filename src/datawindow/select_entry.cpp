// Select-entry dialog LISTBOX.
#include "datawindow/select_entry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/messages.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/entry_texts.h"
#include "select_entry_ids.h"
#include "common/cl_boxes.h"
#include "common/program.h"

namespace {

const int kHelpSelectEntry = 3003;

// Dialog state, held while the dialog runs.
struct SelectState {
    char szPrompt[80];
    char szLetters[16];
    char szChosen[32];
} selectState;

bool Allowed(char letter) {
    return strchr(selectState.szLetters, letter) != nullptr;
}

char TypeLetter(int valueType) {
    return valueType >= 1 && valueType <= 5 ? "smwic"[valueType - 1] : 0;
}

void AddLine(HWND list, const std::string& text) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void FillList(HWND list) {
    for (int n = 0; n < nEntries; ++n) {
        EDS e{};
        if (EntryGetByNumber(n, &e) < 0) continue;
        char typeLetter = TypeLetter(e.nSubtype);
        switch (e.nKind) {
        case KIND_GRID:
            if ((e.nSubtype == VTYPE_SINGLE && Allowed('s')) ||
                (e.nSubtype == VTYPE_MULTIPLE && Allowed('m')))
                for (int el = 0; el < e.nElements; ++el)
                    AddLine(list, std::string(e.szName) + "%" + (char)('a' + el));
            if (Allowed('g')) AddLine(list, e.szName);
            break;
        case KIND_FILTER:
            if (Allowed('f')) AddLine(list, e.szName);
            break;
        case KIND_QUESTION:
            if (Allowed('q') || (typeLetter && Allowed(typeLetter))) AddLine(list, e.szName);
            break;
        case KIND_VARIABLE:
            if (Allowed('v') || (typeLetter && Allowed(typeLetter))) AddLine(list, e.szName);
            break;
        default:
            break;
        }
    }
}

// Takes the selected line as the chosen name; false when nothing is selected.
bool TakeSelection(HWND hdlg) {
    HWND list = GetDlgItem(hdlg, IDC_SELECT_LIST);
    int sel = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (sel < 0) return false;
    char text[256] = "";
    if (SendMessageA(list, LB_GETTEXTLEN, sel, 0) < (LRESULT)sizeof text)
        SendMessageA(list, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(text));
    lstrcpynA(selectState.szChosen, text, sizeof selectState.szChosen);
    return true;
}

} // namespace

INT_PTR CALLBACK SelectEntryDialog(HWND hdlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        SetDlgItemTextA(hdlg, IDC_SELECT_PROMPT, selectState.szPrompt);
        HWND list = GetDlgItem(hdlg, IDC_SELECT_LIST);
        SendMessageA(list, LB_RESETCONTENT, 0, 0);
        SendMessageA(list, LB_SETCOLUMNWIDTH, 250, 0);
        if (nEntries <= 0) {
            MessageShow(hdlg, 614, MB_OK | MB_ICONWARNING);
            EndDialog(hdlg, -1);
            return TRUE;
        }
        FillList(list);
        SetDlgItemTextA(hdlg, IDC_SELECT_TEXT, "");
        SetFocus(list);
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_SELECT_LIST:
            if (HIWORD(wParam) == LBN_SELCHANGE) {
                char name[256] = "";
                HWND list = GetDlgItem(hdlg, IDC_SELECT_LIST);
                int sel = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
                if (sel >= 0 && SendMessageA(list, LB_GETTEXTLEN, sel, 0) < (LRESULT)sizeof name)
                    SendMessageA(list, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(name));
                char text[1037] = "";
                if (name[0] == 0 || GetEntryText(hdlg, 1, name, text, sizeof text) != 0) text[0] = 0;
                SetDlgItemTextA(hdlg, IDC_SELECT_TEXT, text);
            } else if (HIWORD(wParam) == LBN_DBLCLK) {
                if (TakeSelection(hdlg)) EndDialog(hdlg, 0);
            }
            return TRUE;
        case IDOK:
            if (!TakeSelection(hdlg)) {
                MessageShow(hdlg, 204, MB_OK | MB_ICONWARNING);
                return TRUE;
            }
            EndDialog(hdlg, 0);
            return TRUE;
        default:
            return DialogCancelOrHelp(hdlg, LOWORD(wParam), IDC_SELECT_HELP, kHelpSelectEntry);
        }
        return FALSE;
    }
    return FALSE;
}

int SelectEntry(HWND hwnd, const char* prompt, const char* letters, char* outName) {
    lstrcpynA(selectState.szPrompt, prompt ? prompt : "", sizeof selectState.szPrompt);
    lstrcpynA(selectState.szLetters, letters ? letters : "", sizeof selectState.szLetters);
    selectState.szChosen[0] = 0;
    ++nModalDepth;
    INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), "LISTBOX", hwnd, SelectEntryDialog, 0);
    --nModalDepth;
    if (r != 0) return -1;
    if (outName != nullptr) lstrcpynA(outName, selectState.szChosen, 32);
    int n = EntryFindByName(selectState.szChosen, nullptr);
    if (n < 0) {
        ShowErrorCL(hwnd, 8);
        if (outName != nullptr) outName[0] = 0;
    }
    return n;
}
