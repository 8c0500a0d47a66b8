// The export dialogs: EXPDATABOX asks for the type of an export and its options, EXPDTVBOX for how a
// DTV entry list is used; it also makes or selects the list.

#include "cl/export/export_dialogs.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>

#include "cl/export/export_driver.h"
#include "cl/run/run_files.h"
#include "common/file_boxes.h"
#include "common/messages.h"
#include "resources/cl_export_ids.h"

namespace {

// Ties a dialog button to the export type and version it stands for. The table below is searched
// in both directions, so each button id and each type and version pair should occur once; a search
// stops at the first match.
struct TypeButton {
    int id;
    int32_t type, version;
};

const TypeButton kTypeButtons[] = {
    {IDD_CORVANE, EXPORT_CORVANE, 1}, {IDD_ZARPO, EXPORT_ZDF, 1},    {IDD_SSS20XML, EXPORT_SSS, 5},
    {IDD_SSS12XML, EXPORT_SSS, 4},    {IDD_SSS11XML, EXPORT_SSS, 3}, {IDD_SSS11, EXPORT_SSS, 2},
    {IDD_SSS, EXPORT_SSS, 1},         {IDD_TSXE, EXPORT_TSXE, 1},    {IDD_SPSS12, EXPORT_SPSS, 4},
    {IDD_SPSS11, EXPORT_SPSS, 3},     {IDD_SPSS89, EXPORT_SPSS, 2},  {IDD_SPSSOLD, EXPORT_SPSS, 1},
    {IDD_SAS8, EXPORT_SAS, 2},        {IDD_SASOLD, EXPORT_SAS, 1},   {IDD_QUANTUM, EXPORT_QUANTUM, 1},
    {IDD_CSV, EXPORT_CSV, 2},         {IDD_CSVOLD, EXPORT_CSV, 1},   {IDD_FIXEDASC, EXPORT_FIXED, 1},
    {IDD_FIXED80, EXPORT_FIXED80, 1},
};

// The work area pointer is stored by WM_INITDIALOG in both dialogs. Messages that arrive before it
// get null here, so only cases that run after initialisation may use the result.
EXCOMM* Area(HWND dlg) {
    return reinterpret_cast<EXCOMM*>(GetWindowLongPtrA(dlg, DWLP_USER));
}

bool Checked(HWND dlg, int id) {
    return IsDlgButtonChecked(dlg, id) == BST_CHECKED;
}

// Returns the id of the first checked button in table order, or 0 when none is checked. No table
// entry has id 0, so the lookup that follows then finds nothing.
int CheckedTypeButton(HWND dlg) {
    for (const TypeButton& b : kTypeButtons)
        if (Checked(dlg, b.id)) return b.id;
    return 0;
}

void Enable(HWND dlg, int id, bool on) {
    EnableWindow(GetDlgItem(dlg, id), on ? TRUE : FALSE);
}

// Enables the options the checked type allows with the work area's DTV usage.
void ApplyRules(HWND dlg, EXCOMM* ex) {
    int32_t type = EXPORT_NONE, version = 1;
    // With no button checked the lookup fails and leaves both variables alone, so EXPORT_NONE and
    // version 1 set above go into the work area.
    ExportButtonTypeCL(CheckedTypeButton(dlg), &type, &version);
    ex->nReqType = type;
    ex->nReqVersion = version;
    const EXPORTOPTIONS allowed = ExportOptionsAllowedCL(type, version, ex->nReqDtvUsage);
    // Disabling a check box doesn't clear its mark. A mark can therefore outlive a change of type,
    // which is why ExportApplyChoiceCL tests the allowed options again.
    Enable(dlg, IDD_SPREAD, allowed.spread);
    Enable(dlg, IDD_ONEMV, allowed.oneColumn);
    Enable(dlg, IDD_MAXSIZES, allowed.maxSizes);
}

void Help(HWND dlg, const EXCOMM* ex, DWORD topic) {
    if (ex->szHelpFile[0] == 0) return;
    typedef HWND(WINAPI * HtmlHelpFn)(HWND, LPCSTR, UINT, DWORD_PTR);
    // Loaded at the first request for help and kept for the life of the process. A failed load is
    // kept as well: later requests then do nothing.
    static HMODULE lib = LoadLibraryA("hhctrl.ocx");
    HtmlHelpFn fn = lib != nullptr ? (HtmlHelpFn)(void*)GetProcAddress(lib, "HtmlHelpA") : nullptr;
    const UINT kHelpContext = 0x000F;
    if (fn != nullptr) fn(dlg, ex->szHelpFile, kHelpContext, topic);
}

// The dialog templates come from the current run's resource module when it has one, otherwise from
// the program's own executable.
HINSTANCE DialogModule() {
    clvars* run = CurrentRunCL(lpads);
    return run != nullptr && run->hResInstance != nullptr ? run->hResInstance : GetModuleHandleA(nullptr);
}

// The save or open box for the DTV file path; true when a file was chosen. A box error is shown
// and empties the path.
bool DtvFileBox(HWND dlg, EXCOMM* ex, bool save) {
    // The box edits a copy, so cancelling leaves the path in the work area as it was.
    char path[CL_PATH];
    snprintf(path, sizeof path, "%s", ex->szDtvPath);
    OPENFILENAMEA of{};
    of.lStructSize = sizeof of;
    of.hwndOwner = dlg;
    // The filter list must end in two null characters; the second is the literal's own terminator.
    of.lpstrFilter = "Export entry list (dtv)\0*.dtv\0";
    of.nFilterIndex = 1;
    of.lpstrFile = path;
    of.nMaxFile = CL_PATH - 1;
    of.lpstrInitialDir = ex->szScriptDir;
    of.lpstrDefExt = "dtv";
    of.Flags = OFN_HIDEREADONLY | (save ? OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST);
    const BOOL chosen = save ? SaveFileBox(&of) : OpenFileBox(&of);
    if (!chosen) {
        // A false return means either a cancel or a failure. Error 0 is the plain cancel, which
        // keeps the old path and shows no message.
        const DWORD error = FileBoxError();
        if (error != 0) {
            char title[40];
            snprintf(title, sizeof title, "Hex error number %lx", (unsigned long)error);
            ShowMessageBox(dlg, "File name error", title, MB_OK | MB_ICONEXCLAMATION);
            ex->szDtvPath[0] = 0;
            SetDlgItemTextA(dlg, IDD_DTVNAME, "");
        }
        return false;
    }
    snprintf(ex->szDtvPath, sizeof ex->szDtvPath, "%s", path);
    SetDlgItemTextA(dlg, IDD_DTVNAME, ex->szDtvPath);
    return true;
}

// Ends the DTV box with the list in use. A missing file brings a message but doesn't keep the box
// open. Both usages set here, 3 and 4, are above 2, so ExportOptionsAllowedCL then refuses all
// three options.
void EndDtv(HWND dlg, EXCOMM* ex) {
    if (!RunFileExists(ex->szDtvPath))
        ShowMessageBox(dlg, "Entry list file not available", ex->szDtvPath, MB_OK | MB_ICONEXCLAMATION);
    ex->nReqDtvUsage = Checked(dlg, IDD_DTVLOCATIONS) ? 4 : 3;
    EndDialog(dlg, IDOK);
}

} // namespace

// Leaves type and version untouched when the id is not a type button; callers rely on this to keep
// their defaults.
bool ExportButtonTypeCL(int id, int32_t* type, int32_t* version) {
    for (const TypeButton& b : kTypeButtons)
        if (b.id == id) {
            *type = b.type;
            *version = b.version;
            return true;
        }
    return false;
}

int ExportTypeButtonCL(int type, int version) {
    for (const TypeButton& b : kTypeButtons)
        if (b.type == type && b.version == version) return b.id;
    return 0;
}

// Example: EXPORT_SSS version 1 with usage 1 allows maxSizes but not spread, while version 2
// allows both. The spread test uses a range, so it depends on the order of the EXPORT_ constants
// from EXPORT_FIXED80 to EXPORT_QUANTUM.
EXPORTOPTIONS ExportOptionsAllowedCL(int type, int version, int dtvUsage) {
    EXPORTOPTIONS o{false, false, false};
    if (dtvUsage > 2) return o;
    o.spread = (type >= EXPORT_FIXED80 && type <= EXPORT_QUANTUM) || type == EXPORT_ZDF ||
               type == EXPORT_TSXE || (type == EXPORT_SSS && version > 1);
    o.oneColumn = type == EXPORT_CSV;
    o.maxSizes = type == EXPORT_FIXED80 || type == EXPORT_FIXED || type == EXPORT_QUANTUM ||
                 type == EXPORT_ZDF || type == EXPORT_SSS || type == EXPORT_TSXE;
    return o;
}

// Example: button IDD_SSS20XML, usage 1, spread and maxSizes checked. bSpread becomes 1,
// bOneColumn 0, and bMeasureWanted is first 1, then 0 as maxSizes moves the usage to 2.
void ExportApplyChoiceCL(EXCOMM* ex, const EXPORTCHOICE& choice) {
    ex->bLowerNames = choice.lower ? 1 : 0;
    int32_t type = EXPORT_NONE, version = 1;
    ExportButtonTypeCL(choice.button, &type, &version);
    ex->nReqType = type;
    ex->nReqVersion = version;
    ex->bMeasureWanted = ex->nReqDtvUsage == 1 ? 1 : 0;
    // Must be worked out before the usage is changed below, as it depends on the usage chosen in
    // the DTV box.
    const EXPORTOPTIONS allowed = ExportOptionsAllowedCL(type, version, ex->nReqDtvUsage);
    ex->bSpread = allowed.spread && choice.spread ? 1 : 0;
    ex->bOneColumn = allowed.oneColumn && choice.oneColumn ? 1 : 0;
    if (allowed.maxSizes && choice.maxSizes) {
        ex->bMeasureWanted = 0;
        ex->nReqDtvUsage = 2;
    }
}

INT_PTR CALLBACK ExpData(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    EXCOMM* ex = Area(dlg);
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dlg, DWLP_USER, lParam);
        // Area returned null for this message, so the local pointer has to be set from lParam too.
        ex = reinterpret_cast<EXCOMM*>(lParam);
        if (ex->nModeLetter == 'G' || ex->nModeLetter == 'H') {
            ex->nReqType = EXPORT_CORVANE;
            ex->nReqVersion = 1;
            CheckDlgButton(dlg, IDD_CORVANE, BST_CHECKED);
            Enable(dlg, IDD_SPREAD, false);
            Enable(dlg, IDD_MAXSIZES, false);
            Enable(dlg, IDD_ONEMV, false);
        } else {
            if (ex->nModeLetter == 10 || ex->nModeLetter == 11) Enable(dlg, IDD_CORVANE, false);
            ex->nReqType = EXPORT_SSS;
            ex->nReqVersion = 5;
            CheckDlgButton(dlg, IDD_SSS20XML, BST_CHECKED);
            // These states match what ExportOptionsAllowedCL gives for EXPORT_SSS version 5 with a
            // usage of 2 or less.
            Enable(dlg, IDD_SPREAD, true);
            Enable(dlg, IDD_MAXSIZES, true);
            Enable(dlg, IDD_ONEMV, false);
        }
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        int32_t type, version;
        // Type buttons are handled before the switch. The values found are not used here, as
        // ApplyRules reads the checked button itself.
        if (ExportButtonTypeCL(id, &type, &version)) {
            if (HIWORD(wParam) == BN_CLICKED) ApplyRules(dlg, ex);
            return TRUE;
        }
        switch (id) {
        case IDOK: {
            EXPORTCHOICE choice{CheckedTypeButton(dlg), Checked(dlg, IDD_LOWER), Checked(dlg, IDD_SPREAD),
                                Checked(dlg, IDD_ONEMV), Checked(dlg, IDD_MAXSIZES)};
            ExportApplyChoiceCL(ex, choice);
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            // EXPORT_NONE is what tells the caller of a cancel; ExportDialogCL doesn't look for
            // IDCANCEL.
            ex->nReqType = EXPORT_NONE;
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        case IDD_EXPHELP:
            Help(dlg, ex, HELP_EXPDATABOX);
            return TRUE;
        case IDD_DTV: {
            // The DTV box can start an export by itself, so the current choices go into the work
            // area before it opens. A disabled spread box may still be checked, hence the test for
            // enabled.
            ex->bLowerNames = Checked(dlg, IDD_LOWER) ? 1 : 0;
            ex->bSpread = IsWindowEnabled(GetDlgItem(dlg, IDD_SPREAD)) && Checked(dlg, IDD_SPREAD) ? 1 : 0;
            DialogBoxParamA(DialogModule(), "EXPDTVBOX", dlg, ExpDtv, (LPARAM)ex);
            // The usage may have changed in the box, for example from 1 to 3, which disables the
            // options.
            ApplyRules(dlg, ex);
            return TRUE;
        }
        }
        break;
    }
    case WM_CLOSE:
        ex->nReqType = EXPORT_NONE;
        EndDialog(dlg, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK ExpDtv(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    EXCOMM* ex = Area(dlg);
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dlg, DWLP_USER, lParam);
        ex = reinterpret_cast<EXCOMM*>(lParam);
        SetDlgItemTextA(dlg, IDD_DTVNAME, ex->szDtvPath);
        CheckDlgButton(dlg, IDD_DTVORDER, BST_CHECKED);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDtv(dlg, ex);
            return TRUE;
        case IDCANCEL:
            // Cancel returns to usage 1, dropping a list chosen earlier, though its path stays in
            // szDtvPath.
            ex->nReqDtvUsage = 1;
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        case IDD_EXPHELP:
            Help(dlg, ex, HELP_EXPDTVBOX);
            return TRUE;
        // The box stays open afterwards with the new path in place, so OK then uses the list.
        case IDD_DTVMAKE:
            // The entry list of the whole script, written at once.
            if (DtvFileBox(dlg, ex, true)) ExportDataCL(dlg, ex, EXPORT_DTV, 1, 1, 1);
            return TRUE;
        case IDD_DTVSELECT:
            DtvFileBox(dlg, ex, false);
            return TRUE;
        }
        break;
    // Closing the window counts as OK here, unlike in ExpData, where it cancels.
    case WM_CLOSE:
        EndDtv(dlg, ex);
        return TRUE;
    }
    return FALSE;
}

void ExportDialogCL(HWND owner, EXCOMM* ex) {
    // Zero or less means that the box could not be shown. IDOK and IDCANCEL are both positive, and
    // ExpData has then set nReqType itself.
    if (DialogBoxParamA(DialogModule(), "EXPDATABOX", owner, ExpData, (LPARAM)ex) <= 0)
        ex->nReqType = EXPORT_NONE;
}
