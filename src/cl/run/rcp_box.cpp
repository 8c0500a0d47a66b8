// RCPBOX: the run steps and a few switches confirmed before a foreground run goes on.
#include "cl/run/rcp_box.h"

#include "cl/run/cl_messages.h"
#include "cl/run/clvars.h"
#include "cl_run_ids.h"

namespace {

// Shows a modal dialog over the shared application record lpads. The boxes are filled from its
// fields when the dialog opens and written back when OK is pressed. Cancel or closing clears the
// four run steps, so the record then asks for none of them. The caller gets just 0 or -1 and finds
// the choices in the record.
enum : int { HELP_TOPIC_RCPBOX = 7002 };

bool Checked(HWND box, int id) {
    return IsDlgButtonChecked(box, id) == BST_CHECKED;
}

void Check(HWND box, int id, bool on) {
    CheckDlgButton(box, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void Init(HWND box, ADS* ads) {
    Check(box, IDD_RCPCOMP, ads->bStepC != 0);
    Check(box, IDD_RCPEXEC, ads->bStepE != 0);
    // Interactive printing implies the print step, so its box is checked even when bStepP is 0.
    // The command cases keep the same tie.
    Check(box, IDD_RCPPRIN, ads->bStepP != 0 || ads->bIntprt != 0);
    Check(box, IDD_RCPEXPO, ads->bStepX != 0);
    Check(box, IDD_RCPINTPRT, ads->bIntprt != 0);
    Check(box, IDD_RCPINFO, ads->bInfo != 0);
    Check(box, IDD_RCPSPREAD, ads->nCsvTables != 0);
    Check(box, IDD_RCPCSVIN, ads->bCsvOption[1] != 0);
    EnableWindow(GetDlgItem(box, IDD_RCPCSVIN), ads->nCsvTables != 0);
}

// OK: the switches from the boxes; false while no run step is checked.
bool Accept(HWND box, ADS* ads) {
    // Cleared first, so a tick left in the disabled box counts for nothing once IDD_RCPSPREAD is
    // unchecked.
    ads->bCsvOption[1] = 0;
    ads->bStepC = Checked(box, IDD_RCPCOMP);
    ads->bStepE = Checked(box, IDD_RCPEXEC);
    ads->bStepP = Checked(box, IDD_RCPPRIN);
    ads->bStepX = Checked(box, IDD_RCPEXPO);
    ads->bIntprt = Checked(box, IDD_RCPINTPRT);
    ads->bInfo = Checked(box, IDD_RCPINFO);
    if (Checked(box, IDD_RCPSPREAD)) {
        ads->nCsvTables = 3;
        if (Checked(box, IDD_RCPCSVIN)) ads->bCsvOption[1] = 1;
    } else {
        ads->nCsvTables = 0;
    }
    return ads->bStepC || ads->bStepE || ads->bStepP || ads->bStepX;
}

void HelpTopic(HWND box) {
    clvars* run = CurrentRunCL(lpads);
    if (run == nullptr || run->szHelpFile[0] == 0) return;
    typedef HWND(WINAPI * HtmlHelpFn)(HWND, LPCSTR, UINT, DWORD_PTR);
    // Loaded on the first call for help and kept; a failed load is remembered too, and help then
    // does nothing.
    static HMODULE lib = LoadLibraryA("hhctrl.ocx");
    HtmlHelpFn fn = lib != nullptr ? (HtmlHelpFn)(void*)GetProcAddress(lib, "HtmlHelpA") : nullptr;
    const UINT kHelpContext = 0x000F;
    if (fn != nullptr) fn(box, run->szHelpFile, kHelpContext, HELP_TOPIC_RCPBOX);
}

} // namespace

INT_PTR CALLBACK RcpBoxProc(HWND box, UINT msg, WPARAM wParam, LPARAM) {
    ADS* ads = lpads;
    switch (msg) {
    case WM_INITDIALOG:
        Init(box, ads);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDD_RCPPRIN:
            // CheckDlgButton sends no click notice, so this case and the next cannot set each
            // other off.
            if (!Checked(box, IDD_RCPPRIN)) Check(box, IDD_RCPINTPRT, false);
            return TRUE;
        case IDD_RCPINTPRT:
            if (Checked(box, IDD_RCPINTPRT)) Check(box, IDD_RCPPRIN, true);
            return TRUE;
        case IDD_RCPSPREAD:
            EnableWindow(GetDlgItem(box, IDD_RCPCSVIN), Checked(box, IDD_RCPSPREAD));
            return TRUE;
        case IDD_RCPHELP:
            HelpTopic(box);
            return TRUE;
        case IDOK:
            if (Accept(box, ads))
                EndDialog(box, 0);
            else
                MessageBeep(MB_OK);
            return TRUE;
        case IDCANCEL:
            // The steps are cleared as well as -1 returned, so code that looks only at the record
            // sees nothing to run.
            ads->bStepC = ads->bStepE = ads->bStepP = ads->bStepX = 0;
            EndDialog(box, -1);
            return TRUE;
        }
        break;
    case WM_CLOSE:
        ads->bStepC = ads->bStepE = ads->bStepP = ads->bStepX = 0;
        EndDialog(box, -1);
        return TRUE;
    }
    return FALSE;
}

int RcpBoxCL() {
    ADS* ads = lpads;
    clvars* run = CurrentRunCL(ads);
    HINSTANCE module =
        run != nullptr && run->hResInstance != nullptr ? run->hResInstance : GetModuleHandleA(nullptr);
    // A dialog that cannot be created, as when its template is not found, gives -1 like Cancel,
    // but the run steps then stay as they were.
    INT_PTR r = DialogBoxParamA(module, "RCPBOX", RunBoxOwner(run), RcpBoxProc, 0);
    return r == 0 ? 0 : -1;
}
