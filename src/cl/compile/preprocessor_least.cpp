// Stand-in until the preprocessor's names and its value dialog are built: each entry takes its
// callers' arguments and gives the fixed result its callers rely on: the preprocessor knows no
// variables, so a PPname=value run control parameter is reported as faulty; the value dialog ends
// as cancelled.
#include "cl/compile/preprocessor.h"

int PPFindName(clvars*, const char*, int) {
    return -1;
}

int PPIndexIsSet(clvars*, int) {
    return -1;
}

int PPSetIndexNumber(clvars*, int, int, int32_t) {
    return -1;
}

void PPSetAskIndex(clvars*, int) {}

INT_PTR CALLBACK DialogPPAsk(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        EndDialog(hwnd, -1);
        return TRUE;
    }
    return FALSE;
}
