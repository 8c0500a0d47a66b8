// Dialogs of the project window: create questionnaire, data reports, run progress and run failure, and
// the upgrade advice boxes.
#pragma once
#include <windows.h>

enum : int {
    ADVICE_QUESTIONNAIRES,
    ADVICE_TABLES,
    ADVICE_EASYQUICK,
    ADVICE_SAMPLE,
    ADVICE_QUOTA,
    ADVICE_DATAENTRY,
    ADVICE_EXPORT,
    ADVICE_TOPLINE,
};

// The advice box of a group, once per run.
void ShowAdvice(HWND hwnd, int group, int variant = 0);
// Shows an output file of the project in the view window (or the program chosen for it).
void ShowProjectFile(HWND owner, const char* path);

// QUESTPBOX: the questionnaire report's choices; the report made and shown.
INT_PTR CALLBACK QuestionnaireReport(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// REPORTBOX: the data reports' choices and their run.
INT_PTR CALLBACK DataReports(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// RUNCLBOX, the modeless box shown while a report runs.
INT_PTR CALLBACK RunProgress(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// RUNFAILBOX: the phase of a failed run, with the log and report to show.
INT_PTR CALLBACK RunFailure(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// The phase text of RUNFAILBOX for a run result.
const char* RunFailureText(int result);
