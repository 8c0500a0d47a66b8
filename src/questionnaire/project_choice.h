// Choosing the main file of the build kind, and the list of recently opened projects.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// 0 with the chosen path in szFileToOpen, or -1. Type 31/32 zif, 21/22 zrfx, 14 or less zdf;
// mode 0 opens an existing file, 1 opens or offers to create, 2 saves.
int ChooseProjectFile(HWND hwnd, int type, int mode);
// The default extension of a type ("zif", "zrfx", "zdf"), or null for a type that has none.
const char* ProjectFileExtension(int type);
// Whether the path's extension starts with the first three letters of the default extension.
bool ProjectSuffixMatches(const char* path, const char* extension);
// Kind 21 saving: the path of an existing ".zdf" or ".ztf" file of the same name, or "".
std::string ProjectNameClash(const char* path);

// The recent-project list of the build kind (full path).
std::string RecentListPath();
// The lines of a list text (ended by CR LF, CR or LF), empty lines left out.
std::vector<std::string> RecentLines(const std::string& text);
// The lines the tidy buttons keep: 1 duplicates (the last of equal lines), 2 not found, 3 none.
std::vector<std::string> RecentTidy(const std::vector<std::string>& lines, int how);
// Rows of the recent list: name and folder of every line with the kind's extension.
struct RecentRow {
    std::string name, folder;
};
std::vector<RecentRow> RecentRows(const std::vector<std::string>& lines, int kind, bool extensionTest);
// Rewrites the list file by one of the tidy buttons; the kept lines, or -1 when it was not reached.
int RecentTidyFile(HWND hwnd, int how, std::vector<std::string>* kept);

// ZAROPENBOX: 0 with the chosen path in szFileToOpen, or -1.
int ChooseRecentProject(HWND hwnd);
INT_PTR CALLBACK OpenProject(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
