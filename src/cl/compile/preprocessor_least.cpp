// Stand-in until the preprocessor's value dialog is built: the dialog ends as cancelled.
#include "cl/compile/preprocessor.h"

void PPSetAskIndex(clvars*, int) {}

INT_PTR CALLBACK DialogPPAsk(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        EndDialog(hwnd, -1);
        return TRUE;
    }
    return FALSE;
}
