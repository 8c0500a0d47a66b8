// Dialogs of the project window: create questionnaire, data reports, run progress and run failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "cl/run/run_driver.h"
#include "common/ads.h"
#include "common/messages.h"
#include "common/output_view.h"
#include "common/paths.h"
#include "common/program.h"
#include "common/settings.h"
#include "datawindow/absent_modules.h"
#include "datawindow/data_file_dialogs.h"
#include "questionnaire/entry_store.h"
#include "questionnaire/project.h"
#include "shell/project_dialogs.h"
#include "shell/project_state.h"

namespace {

enum : int {
    REPORT_BLOCK_SIZE = 12404,
    REPORT_PATH_OFFSET = 8243,
};

// Enables (or disables) a data file field and its button.
void EnableData(HWND hdlg, int textId, BOOL on) {
    EnableWindow(GetDlgItem(hdlg, textId), on);
    EnableWindow(GetDlgItem(hdlg, IDD_DATAFILEBUTTON), on);
}

// A check box is checked.
bool Checked(HWND hdlg, int id) {
    return IsDlgButtonChecked(hdlg, id) == BST_CHECKED;
}

// The data file button of both report dialogs: 0 with the chosen file shown.
int ChooseReportDataFile(HWND hdlg, int textId) {
    char path[261] = "", title[261] = "";
    GetDlgItemTextA(hdlg, textId, path, sizeof path);
    if (ChooseDataFile(hdlg, lpads->cSwitch[6] == 'A', 0, lpads->szStartDir, "", path, title) != 0) return -1;
    SetDlgItemTextA(hdlg, textId, path);
    return 0;
}

// Back to response numbers only, without a data file.
void BackToResponseNumbers(HWND hdlg) {
    CheckDlgButton(hdlg, IDD_QPDATALOC, BST_UNCHECKED);
    CheckDlgButton(hdlg, IDD_QPTOPLINE, BST_UNCHECKED);
    CheckDlgButton(hdlg, IDD_QPCODES, BST_UNCHECKED);
    CheckDlgButton(hdlg, IDD_QPRESPNUM, BST_CHECKED);
    EnableData(hdlg, IDD_QPDATAFILE, FALSE);
}

// The project's data file, for a report dialog that has no last data file: the project's name with
// the extension of its data kind.
std::string ProjectDataFile() {
    if (lpads->szLastDataFile[0] != 0 || szProjectPath[0] == 0) return lpads->szLastDataFile;
    char path[300];
    snprintf(path, sizeof path, "%s", szProjectPath);
    RemoveExtension(path);
    return std::string(path) + (lpads->cSwitch[6] == 'A' ? ".asc" : ".cba");
}

// A file's last write time (zero when it is not there).
FILETIME WriteTime(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA fa;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &fa)) return FILETIME{};
    return fa.ftLastWriteTime;
}

// Has the report writer make the questionnaire (or data) report and the main window show it. A build
// without the writer makes no file: then nothing is shown, rather than a file that is not there.
void MakeAndShowReport(HWND hdlg, bool questionnaire) {
    char path[300] = "";
    if (questionnaire)
        QuestionnaireFileName(hdlg, szProjectPath, path);
    else
        ReportFileName(hdlg, szProjectPath, 1, path);
    FILETIME before = WriteTime(path);
    MakeReportFile(hdlg);
    FILETIME after = WriteTime(path);
    bool made = (after.dwLowDateTime | after.dwHighDateTime) != 0 && CompareFileTime(&before, &after) != 0;
    if (made) PostMessageA(lpads->hwndMain, WM_COMMAND, questionnaire ? IDME_VIEWQPR : IDME_VIEWRPT, 0);
}

// The project's script file: its path with the extension stp.
std::string ScriptPathOfProject() {
    char path[300];
    snprintf(path, sizeof path, "%s", szProjectPath);
    RemoveExtension(path);
    return std::string(path) + ".stp";
}

} // namespace

void ShowProjectFile(HWND owner, const char* path) {
    ViewOutputFile(owner, lpads->hInstance, 0, ProgramViewPlaces(lpads), path, 0);
}

void ShowAdvice(HWND hwnd, int group, int variant) {
    static const char* const texts[8][2] = {
        {"We recommend that ZARPO Harbinet is used to set up questionnaires. Existing ZDFs will work without "
         "change in Harbinet",
         nullptr},
        {"We recommend that ZARPO Harbinet is used to set up tables. Existing ZTFs including grids will work "
         "without change in Harbinet",
         nullptr},
        {"We recommend that ZARPO Harbinet Drill Down is used for easy tables",
         "We recommend that ZARPO Harbinet Drill Down is used for quick tables"},
        {"Use ZARPO Harbinet [CATI] menu for sample files", nullptr},
        {"Use ZARPO Harbinet [CATI] menu for quota files", "Use ZARPO Harbinet [CATI] menu quota files"},
        {"We recommend that ZARPO Harbinet [Answers] menu is used for data testing and input", nullptr},
        {"We recommend that ZARPO Harbinet is used for exporting.", nullptr},
        {"Topline count does not work with some new style questions. Use ZARPO Harbinet [Analysi] [Summary "
         "report] or [Analysis] [Data drill down] instead.",
         nullptr},
    };
    if (group < 0 || group >= 8 || projectWindow.bAdvice[group]) return;
    projectWindow.bAdvice[group] = 1;
    const char* text = variant == 1 && texts[group][1] != nullptr ? texts[group][1] : texts[group][0];
    ShowMessageBox(hwnd, text, "ZARPO upgrade advice", MB_OK | MB_ICONINFORMATION);
}

const char* RunFailureText(int result) {
    switch (result) {
    case 1:
        return "The failure appears to have been in the startup phase";
    case 2:
        return "The failure appears to have been in the compilation phase";
    case 3:
        return "The failure appears to have been in the execution phase";
    case 4:
        return "The failure appears to have been in the tables print phase";
    case 5:
        return "The failure appears to have been in the data export phase";
    }
    return "The failure location is unknown";
}

INT_PTR CALLBACK QuestionnaireReport(HWND hdlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        CheckDlgButton(hdlg, IDD_QPBLANKS, BST_CHECKED);
        CheckDlgButton(hdlg, IDD_QPUNDERLINE, BST_CHECKED);
        CheckDlgButton(hdlg, IDD_QPFILTERTEXT, BST_CHECKED);
        CheckDlgButton(hdlg, IDD_QPRESPNUM, BST_CHECKED);
        SetDlgItemTextA(hdlg, IDD_QPDATAFILE, ProjectDataFile().c_str());
        EnableData(hdlg, IDD_QPDATAFILE, FALSE);
        return TRUE;
    case WM_CLOSE:
        EndDialog(hdlg, -1);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDD_QPTOPLINE:
            EnableData(hdlg, IDD_QPDATAFILE, TRUE);
            return TRUE;
        case IDD_QPRESPNUM:
        case IDD_QPDATALOC:
        case IDD_QPCODES:
            EnableData(hdlg, IDD_QPDATAFILE, FALSE);
            return TRUE;
        case IDD_DATAFILEBUTTON:
            if (ChooseReportDataFile(hdlg, IDD_QPDATAFILE) != 0) BackToResponseNumbers(hdlg);
            return TRUE;
        case IDOK: {
            lpads->bReportBlankLines = Checked(hdlg, IDD_QPBLANKS);
            lpads->bReportUnderline = Checked(hdlg, IDD_QPUNDERLINE);
            lpads->bReportFilterText = Checked(hdlg, IDD_QPFILTERTEXT);
            lpads->bReportPercent = Checked(hdlg, IDD_QPPERCENT);
            lpads->nReportKind = Checked(hdlg, IDD_QPCODES)     ? 1
                                 : Checked(hdlg, IDD_QPDATALOC) ? 2
                                 : Checked(hdlg, IDD_QPTOPLINE) ? 4
                                                                : 3;
            if (lpads->nReportKind == 4) {
                ShowAdvice(hdlg, ADVICE_TOPLINE);
                char path[261] = "";
                GetDlgItemTextA(hdlg, IDD_QPDATAFILE, path, sizeof path);
                if (DataFilePath(hdlg, path) != 0) {
                    BackToResponseNumbers(hdlg);
                    return TRUE;
                }
                snprintf(lpads->szLastDataFile, sizeof lpads->szLastDataFile, "%s", path);
            }
            std::string script = ScriptPathOfProject();
            snprintf(lpads->szScriptPath, sizeof lpads->szScriptPath, "%s", script.c_str());
            MakeAndShowReport(hdlg, true);
            EndDialog(hdlg, 0);
            return TRUE;
        }
        default:
            return DialogCancelOrHelp(hdlg, LOWORD(wParam), IDD_QPHELP, 2003);
        }
        break;
    }
    return FALSE;
}

INT_PTR CALLBACK RunProgress(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

INT_PTR CALLBACK RunFailure(HWND hdlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        int result = projectWindow.nLastRunResult;
        SetDlgItemTextA(hdlg, IDD_RFPHASE, RunFailureText(result));
        SetDlgItemTextA(hdlg, IDD_RFSCRIPT, lpads->szScriptPath);
        // Through the dialog manager, so that the box gives the focus back there when it is activated.
        PostMessageA(hdlg, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(hdlg, result == 3 ? IDD_RFREPORT : IDD_RFLOG),
                     TRUE);
        return FALSE;
    }
    case WM_CLOSE:
        EndDialog(hdlg, 0);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDD_RFLOG:
        case IDD_RFREPORT: {
            char path[300] = "";
            if (LOWORD(wParam) == IDD_RFLOG)
                LogFileName(hdlg, lpads->szScriptPath, 1, path);
            else
                ReportFileName(hdlg, lpads->szScriptPath, 1, path);
            ShowProjectFile(hdlg, path);
            return TRUE;
        }
        case IDD_RFCLOSE:
        case IDOK:
        case IDCANCEL:
            EndDialog(hdlg, 0);
            return TRUE;
        case IDD_RFHELP:
            ShowHelpTopic(hdlg, 2213);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

namespace {

// Shows (or hides) the data edit checks of the data reports.
void ShowEditGroup(HWND hdlg, bool show) {
    for (int id : {IDD_RPCOMPGROUP, IDD_RPCOMPLETE, IDD_RPUNALLOC, IDD_RPCONSIST})
        ShowWindow(GetDlgItem(hdlg, id), show ? SW_SHOW : SW_HIDE);
}

// Closes the run progress box.
void CloseProgressBox() {
    if (lpads->hwndRunProgress != nullptr) DestroyWindow(lpads->hwndRunProgress);
    lpads->hwndRunProgress = nullptr;
}

// OK of the data-reports dialog: 1 when the dialog ends.
int DataReportsOK(HWND hdlg) {
    char path[261] = "";
    GetDlgItemTextA(hdlg, IDD_RPDATAFILE, path, sizeof path);
    if (DataFilePath(hdlg, path) != 0) return 0;
    snprintf(lpads->szLastDataFile, sizeof lpads->szLastDataFile, "%s", path);
    if (Checked(hdlg, IDD_RPMISSING)) {
        ListData(lpads->hwndMain, 2, GetProgramKind() == 21, szProjectPath);
        return 1;
    }
    std::vector<char> block(REPORT_BLOCK_SIZE, 0);
    int32_t* words = reinterpret_cast<int32_t*>(block.data());
    words[17] = 1;
    snprintf(block.data() + REPORT_PATH_OFFSET, REPORT_BLOCK_SIZE - REPORT_PATH_OFFSET, "%s", path);
    bool edit = Checked(hdlg, IDD_RPEDIT);
    if (edit) {
        words[4] = 5;
        words[5] = Checked(hdlg, IDD_RPCONSIST);
        words[6] = Checked(hdlg, IDD_RPUNALLOC);
    } else if (Checked(hdlg, IDD_RPHOLECOUNT)) {
        words[4] = 1;
        lpads->nReportKind = 5;
    } else if (Checked(hdlg, IDD_RPFREQUENCY)) {
        words[4] = 2;
        lpads->nReportKind = 6;
    } else {
        MessageShow(hdlg, 203, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    if (!edit) {
        MakeAndShowReport(hdlg, false);
        return 1;
    }
    std::string script = ScriptPathOfProject();
    char logFile[300] = "", reportFile[300] = "";
    LogFileName(hdlg, script.c_str(), 1, logFile);
    ReportFileName(hdlg, script.c_str(), 1, reportFile);
    DeleteFileA(logFile);
    DeleteFileA(reportFile);
    HWND progress =
        CreateDialogParamA(GetModuleHandleA(nullptr), "RUNCLBOX", lpads->hwndMain, RunProgress, 0);
    lpads->hwndRunProgress = progress;
    if (progress != nullptr) SetDlgItemTextA(progress, 275, "Starting");
    words[3] = nEntries - 1;
    words[0] = (int32_t)(INT_PTR)progress;
    HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    if (WriteReportScript(lpads->hwndMain, reinterpret_cast<ReportRequest*>(block.data()), 0) != 0) {
        CloseProgressBox();
        SetCursor(old);
        return 0;
    }
    snprintf(lpads->szScriptPath, sizeof lpads->szScriptPath, "%s", script.c_str());
    CloseProgressBox();
    SetForegroundWindow(hdlg);
    int result = RunCL(lpads, -1, hdlg, 0, "");
    SetCursor(old);
    if (result == 0) {
        ShowProjectFile(lpads->hwndMain, reportFile);
        return 1;
    }
    projectWindow.nLastRunResult = result;
    ++nModalDepth;
    DialogBoxParamA(GetModuleHandleA(nullptr), "RUNFAILBOX", hdlg, RunFailure, 0);
    --nModalDepth;
    return 0;
}

} // namespace

INT_PTR CALLBACK DataReports(HWND hdlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        CheckDlgButton(hdlg, IDD_RPEDIT, BST_CHECKED);
        CheckDlgButton(hdlg, IDD_RPCOMPLETE, BST_CHECKED);
        SetDlgItemTextA(hdlg, IDD_RPDATAFILE, ProjectDataFile().c_str());
        return TRUE;
    case WM_CLOSE:
        EndDialog(hdlg, -1);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDD_RPEDIT:
            ShowEditGroup(hdlg, true);
            return TRUE;
        case IDD_RPFREQUENCY:
        case IDD_RPHOLECOUNT:
        case IDD_RPMISSING:
            ShowEditGroup(hdlg, false);
            return TRUE;
        case IDD_DATAFILEBUTTON:
            ChooseReportDataFile(hdlg, IDD_RPDATAFILE);
            return TRUE;
        case IDOK:
            if (DataReportsOK(hdlg)) EndDialog(hdlg, 0);
            return TRUE;
        default:
            return DialogCancelOrHelp(hdlg, LOWORD(wParam), IDD_RPHELP, 2150);
        }
        break;
    }
    return FALSE;
}
