// The project window around the open project: its state, the command checks, the status fields, the
// layout and the toolbar.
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

// The project named on the command line, made a full path against the working folder: 0 when its file
// is there, else -1 after message 135 naming it.
int CommandLineProject(HWND hwnd);
// Opens szFileToOpen as the project (reopen: only takes the new name, keeping the loaded image); 0 or -1.
int OpenProjectFile(HWND hwnd, int reopen);
// Back to no project: names cleared, the master file let go, the defaults set.
int ResetProject(HWND hwnd);
// Fills the status fields and the window's title.
void UpdateProjectStatus(HWND hwnd);
// Turns on the "data files exist" switch before data entry: 0 on already, 1 turned on, -1 not.
int SetDataFilesExist(HWND hwnd);
// Places the entry list and the status fields in the client area.
void LayoutProjectWindow(HWND hwnd);
// Creates the toolbar; 0 or -1.
int CreateProjectToolbar(HWND hwnd);
// The checks each command makes before it runs: 0 to go on, -1 refused (after saying why).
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
