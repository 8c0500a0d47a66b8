// The project window of the menus and Corvane programs: its state, checks, status fields, toolbar,
// commands and dialogs.
#pragma once
#include <windows.h>

#include <string>

#include "project_ids.h"

// Counts of open windows that block commands, raised and lowered by the windows they count.
extern int nDataLists;
extern int nQuickTables;
extern int nTablesWindows;

// State of the one project window.
struct ProjectWindowState {
    HWND hwnd;
    HWND hwndToolbar;
    HWND hwndStatus[5]; // mode, selection, changed, path, title
    HMENU hMenu;
    int bAdvice[8];     // advice boxes shown this run
    int nLastRunResult; // result of the last report run, for RUNFAILBOX
};
extern ProjectWindowState projectWindow;

enum : int {
    STATUS_MODE = 0,
    STATUS_SELECTION = 1,
    STATUS_CHANGED = 2,
    STATUS_PATH = 3,
    STATUS_TITLE = 4,
};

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

LRESULT CALLBACK ProjectWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Project state and checks.
// The project named on the command line, made a full path against the working folder: 0 when its file
// is there, else -1 after message 135 naming it.
int CommandLineProject(HWND hwnd);
int OpenProjectFile(HWND hwnd, int reopen);
int ResetProject(HWND hwnd);
void UpdateProjectStatus(HWND hwnd);
int SetDataFilesExist(HWND hwnd);
void LayoutProjectWindow(HWND hwnd);
int CreateProjectToolbar(HWND hwnd);
int CheckProjectState(HWND hwnd, int needProject);
int CheckNoOpenWindows(HWND hwnd);
int CheckNoDefinitionDialogs(HWND hwnd);
int CheckNoDataList(HWND hwnd);
int CheckNoQuickTable(HWND hwnd);
int CheckNoTablesWindow(HWND hwnd);
int CheckNoDataWindow(HWND hwnd);
// The project file extension of the build kind for the file to open.
const char* ProjectExtension(const char* fileToOpen);
// Texts of the status fields.
std::string ProjectModeText();
std::string ProjectSelectionText(int selected, int entries);
// The text of one status field as shown.
std::string ProjectStatusText(int field);

// One command of the menus, the toolbar or the window's own posts.
void ProjectCommand(HWND hwnd, int command);
// The advice box of a group, once per run.
void ShowAdvice(HWND hwnd, int group, int variant = 0);
// Saving a changed project: the master file rewritten from its image and reloaded; 0 or -1.
int SaveChangedProject(HWND hwnd);

// Program starts: the command lines, quoted, and the start itself (reported when it fails).
std::string LaunchCommandLine(const char* program, const char* file);
std::string HarbinetCommandLine(const char* program, const char* projectPath);
int StartProgram(HWND hwnd, const std::string& commandLine, const char* program);
// The family program of a build kind ("zarcati.exe" ...).
const char* FamilyProgram(int kind);

// Dialogs of the project window.
INT_PTR CALLBACK QuestionnaireReport(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DataReports(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK RunProgress(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK RunFailure(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
// The phase text of RUNFAILBOX for a run result.
const char* RunFailureText(int result);
