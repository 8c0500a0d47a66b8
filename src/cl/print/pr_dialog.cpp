/*
 * Runs the box that asks, during interactive printing, for the next page number and table.
 * PR_InteractivePrint shows it modally and returns a table index, or -1 when cancelled; the dialog
 * procedure keeps its state in an IntPrtState on that function's stack. The entries are checked by
 * PR_IntPrtAccept, which also sets the page numbering in the PrComm, while PR_IntPrtSkip looks for
 * the next table to offer.
 */
#include "cl/print/pr_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resources/cl_print_ids.h"
#include "cl/print/pr_page.h"
#include "cl/run/cl_messages.h"

namespace {

struct IntPrtState {
    PrComm* pc;
    int current;
};

} // namespace

// out needs at least 9 bytes. Names are stored blank-padded to 8 without relying on a terminator,
// so one is added and the padding cut.
void PR_IntPrtTableText(PrComm* pc, int current, char* out) {
    if (current < 0 || current >= pc->nTables) {
        strcpy(out, "{end}");
        return;
    }
    memcpy(out, pc->directory[(size_t)current].cName, 8);
    out[8] = 0;
    for (int i = 7; i >= 0 && out[i] == ' '; --i)
        out[i] = 0;
}

// Returns the next table whose PTB format is not 0, or nTables, shown as "{end}", when none is
// left. From the end it starts again at table 0. Formats are loaded into a temporary part for each
// table tested.
int PR_IntPrtSkip(PrComm* pc, int current) {
    if (current >= pc->nTables) return 0;
    for (int t = current + 1; t < pc->nTables; ++t) {
        PrPart part{};
        part.e = pc->directory[(size_t)t];
        PR_LoadTableFormats(pc, &part);
        if (PR_Format(&part, FMT_PTB) != 0) return t;
    }
    return pc->nTables;
}

// Returns the table's index, or the negated id of the control at fault, which the dialog uses to
// set the focus.
int PR_IntPrtAccept(PrComm* pc, const char* page, const char* table) {
    int p = atoi(page);
    if (p < 1) return -IDC_INTPRT_PAGE;
    char name[64];
    snprintf(name, sizeof name, "%s", table);
    size_t n = strlen(name);
    while (n > 0 && name[n - 1] == ' ')
        name[--n] = 0;
    if (strcmp(name, "{end}") == 0 || n == 0 || n > 8) return -IDC_INTPRT_TABLE;
    char padded[9];
    memset(padded, ' ', 8);
    memcpy(padded, name, n);
    for (int t = 0; t < pc->nTables; ++t)
        if (_strnicmp(pc->directory[(size_t)t].cName, padded, 8) == 0) {
            // Chosen so that pageBase + pageCount + 1 is the page entered: with 12 pages counted
            // and page 5 wanted the base is -8. It changes only once the table is found.
            pc->pageBase = p - 1 - pc->pageCount;
            return t;
        }
    return -IDC_INTPRT_TABLE;
}

INT_PTR CALLBACK DialogIntPrt(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    IntPrtState* st = reinterpret_cast<IntPrtState*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        // The state arrives with this message; st is null for messages sent earlier.
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        st = reinterpret_cast<IntPrtState*>(lParam);
        char text[32];
        snprintf(text, sizeof text, "%d", st->pc->pageBase + st->pc->pageCount + 1);
        SetDlgItemTextA(hwnd, IDC_INTPRT_PAGE, text);
        SendDlgItemMessageA(hwnd, IDC_INTPRT_TABLE, EM_LIMITTEXT, 8, 0);
        PR_IntPrtTableText(st->pc, st->current, text);
        SetDlgItemTextA(hwnd, IDC_INTPRT_TABLE, text);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            char page[32], table[32];
            GetDlgItemTextA(hwnd, IDC_INTPRT_PAGE, page, sizeof page);
            GetDlgItemTextA(hwnd, IDC_INTPRT_TABLE, table, sizeof table);
            int r = PR_IntPrtAccept(st->pc, page, table);
            // The box stays open on a bad entry.
            if (r < 0) {
                MessageBeep(MB_OK);
                SetFocus(GetDlgItem(hwnd, -r));
                return TRUE;
            }
            EndDialog(hwnd, r);
            return TRUE;
        }
        case IDC_INTPRT_SKIP: {
            st->current = PR_IntPrtSkip(st->pc, st->current);
            char text[32];
            PR_IntPrtTableText(st->pc, st->current, text);
            SetDlgItemTextA(hwnd, IDC_INTPRT_TABLE, text);
            return TRUE;
        }
        case IDC_INTPRT_HELP: {
            char path[600];
            int mode = lpads->nCLMode;
            snprintf(path, sizeof path, "%s%s", lpads->szProgramDir,
                     (mode == 'H' || mode == 'I') ? "\\kesCL.chm" : "\\CL.chm");
            typedef HWND(WINAPI * HtmlHelpFn)(HWND, LPCSTR, UINT, DWORD_PTR);
            // Loaded at the first request and kept for later ones; without the library or its
            // function the button does nothing.
            static HMODULE lib = LoadLibraryA("hhctrl.ocx");
            HtmlHelpFn fn = lib != nullptr ? (HtmlHelpFn)(void*)GetProcAddress(lib, "HtmlHelpA") : nullptr;
            const UINT HH_HELP_CONTEXT_ = 0x000F;
            if (fn != nullptr) fn(hwnd, path, HH_HELP_CONTEXT_, HELP_INTPRTBOX);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(hwnd, -1);
            return TRUE;
        }
        break;
    case WM_CLOSE:
        EndDialog(hwnd, -1);
        return TRUE;
    }
    return FALSE;
}

int PR_InteractivePrint(PrComm* pc, int current) {
    // May live on the stack because DialogBoxParamA returns only after the box has closed.
    IntPrtState st{pc, current};
    HINSTANCE module = pc->run != nullptr && pc->run->hResInstance != nullptr ? pc->run->hResInstance
                                                                              : GetModuleHandleA(nullptr);
    INT_PTR r = DialogBoxParamA(module, "INTPRTBOX", RunBoxOwner(pc->run), DialogIntPrt, (LPARAM)&st);
    return (int)r;
}
